#pragma once
// Set-up and reading helpers the generator initialisers and work functions
// share: appending a described parameter row, and the private random copy a
// work function draws from.
#include "rnd_context.h"

#include <cstdint>

class PhraseController;
class PhraseDef;

// What an initialiser states about one row; texts may be null (empty).
struct generator_row_desc
{
    const char* key;
    const char* label;
    const char* tooltip;
    const char* format;
    int kind;
    float min;
    float max;
    float value;
    uint64_t flags;
    const char* low_text = nullptr;
    const char* high_text = nullptr;
    float value2 = 0.0f;
    float value3 = 0.0f;
};

// Appends a row (seed 0: seeded on first use) and returns its index.
int AddGeneratorRow(PhraseController* c, const generator_row_desc& desc);

// The definition's generator controller, made when it has none, without rows.
PhraseController* DefinitionController(PhraseDef* def);

// Row n's value at tick truncated toward zero, as counts and menu indexes
// are read; values beyond the int range (an envelope may hold any) saturate.
int RowInt(PhraseController* c, int n, int tick);

// A copy of row n's random context (n clamped into the rows), the row first
// seeded from the clock when its first word is 0. Drawing from the copy
// leaves the stored seed as it is, so the same seed repeats its result. A
// controller without rows gives a fresh clock seed.
rnd_context RowRandomCopy(PhraseController* c, int n);
