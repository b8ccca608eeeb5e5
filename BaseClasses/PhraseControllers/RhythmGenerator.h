#pragma once
// Rhythm generators held inside controllers: creating them by name, and
// converting between a controller's stored rhythm and a phrase's notes. The
// operations are members of PhraseController (declared with the class and
// defined in RhythmGenerator.cpp); this header adds the note comparison the
// instance's transposition sorts with.
#include "PhraseController.h"

// Orders two 16-bit note numbers ascending (for qsort over short).
int cmp_notes(const void* a, const void* b);
