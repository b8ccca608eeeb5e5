#include "RhythmMapper.h"
