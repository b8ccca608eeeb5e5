// Both chord fingering searches on a tuning, limits and notes made from the
// bytes: any string count, capo, fret range, spread and note.
#include "GuitarChordSearch.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // 1 string count, 12 open notes, 1 capo, 7 limits, then notes.
    constexpr size_t kHead = 21;
    if (size < kHead)
        return 0;
    guitar_tuning tuning;
    tuning.string_count = static_cast<signed char>(data[0]);
    for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
        tuning.notes[i] = static_cast<signed char>(data[1 + i]);
    tuning.capo = static_cast<signed char>(data[13]);
    const auto limit = [&](int i) { return static_cast<signed char>(data[14 + i]); };
    // Wide spreads over the whole neck make the exhaustive search large by
    // design; the fuzzer looks for faults, not for slowness.
    const signed char spread = static_cast<signed char>(limit(2) % 5);
    const signed char toFret = static_cast<signed char>(limit(1) % 30);
    TArray<int> notes;
    for (size_t i = kHead; i + 1 < size && notes.CountItems() < 16; i += 2)
        notes.Add(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));

    TArray<guitar_fingering> found;
    const guitar_error_t code = FindPossibleFingerings2(
        notes, found, tuning, limit(0), toFret, spread, limit(3),
        static_cast<guitar_fingering_sorting>(limit(4)), limit(5), limit(6));
    if ((code == -1) != found.IsEmpty())
        __builtin_trap();
    found.RemoveDuplicateItems();
    for (const guitar_fingering& f : found)
        (void)f.CalculateScore();
    FindPossibleFingeringsForAbsoluteNotes(notes, found, tuning, limit(0), toFret, spread,
                                           limit(3),
                                           static_cast<guitar_fingering_sorting>(limit(4)));
    return 0;
}
