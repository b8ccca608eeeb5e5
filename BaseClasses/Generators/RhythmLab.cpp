#include "RhythmLab.h"
