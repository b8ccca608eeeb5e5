// Pitch variations on a 1,000-note phrase and, where track-capable, over a
// range of 256 phrases of 16 notes (see PitchQuantizeBenchKit.h).
#include "PitchVariations.h"

#include "PitchQuantizeBenchKit.h"

namespace
{
using pitch_quantize_bench::Entry;

const Entry kEntries[] = {
    {"Transpose", InitTransposeController, {{0, 2}, {1, -1}, {2, 3}}},
    {"LimitNoteRange/Transpose", InitLimitNoteRangeController, {{0, 48}, {1, 72}, {2, 1}}},
    {"LimitNoteRange/Remove", InitLimitNoteRangeController, {{0, 48}, {1, 72}, {2, 0}}},
    {"AddInterval/Poly12", InitAddIntervalController, {{0, 1}, {1, 12}}},
    {"AddChordNotes/Poly2", InitAddIntervalChordController, {{0, 2}, {1, 2}}},
    {"AddChordNotes/Poly12", InitAddIntervalChordController, {{0, 0}, {1, 12}}},
    {"SpreadOutChordNotes", InitSpreadOutChordNotesController, {{0, 6}}},
};

const bool kRegistered = pitch_quantize_bench::RegisterAll("BM_PitchVariations/", kEntries);
} // namespace
