#include "ModernIrregularRhythm.h"
