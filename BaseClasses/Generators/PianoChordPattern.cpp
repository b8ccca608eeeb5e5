#include "PianoChordPattern.h"
