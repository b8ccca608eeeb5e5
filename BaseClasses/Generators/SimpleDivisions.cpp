#include "SimpleDivisions.h"
