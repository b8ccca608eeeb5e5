#include "PModifiers.h"
