// Motive note generators.
#include "MotiveNoteGenerators.h"
