#include "RunGenerators.h"
