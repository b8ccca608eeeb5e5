#include "SmoothRhythm.h"
