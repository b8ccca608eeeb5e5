#include "GenericRhythm.h"
