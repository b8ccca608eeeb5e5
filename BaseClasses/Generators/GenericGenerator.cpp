#include "GenericGenerator.h"
