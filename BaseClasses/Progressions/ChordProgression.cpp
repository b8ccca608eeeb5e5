#include "ChordProgression.h"
