#include "RhythmGenerator.h"
