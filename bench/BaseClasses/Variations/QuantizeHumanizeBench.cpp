// Quantize and Humanize on a 1,000-note phrase, and Quantize over a range of
// 256 phrases of 16 notes (see PitchQuantizeBenchKit.h).
#include "QuantizeHumanize.h"

#include "PitchQuantizeBenchKit.h"

namespace
{
using pitch_quantize_bench::Entry;

const Entry kEntries[] = {
    {"Quantize/Sixteenth", InitializeQuantize, {{0, 2}, {1, 100}}},
    {"Quantize/Triplets", InitializeQuantize, {{0, 6}, {1, 50}}},
    {"Quantize/Curves", InitializeQuantize, {{0, 2}, {1, 100}, {2, 1}}},
    {"Humanize", InitializeHumanize, {{0, 100}, {1, 100}, {2, 100}}},
};

const bool kRegistered = pitch_quantize_bench::RegisterAll("BM_QuantizeHumanize/", kEntries);
} // namespace
