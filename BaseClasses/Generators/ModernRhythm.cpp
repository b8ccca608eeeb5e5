#include "ModernRhythm.h"
