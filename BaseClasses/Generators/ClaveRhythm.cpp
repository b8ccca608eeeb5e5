#include "ClaveRhythm.h"
