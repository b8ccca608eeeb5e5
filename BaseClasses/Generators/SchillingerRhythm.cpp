#include "SchillingerRhythm.h"
