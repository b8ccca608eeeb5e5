#include "RetroRhythm.h"
