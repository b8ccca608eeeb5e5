#include "EuclideanRhythm.h"
