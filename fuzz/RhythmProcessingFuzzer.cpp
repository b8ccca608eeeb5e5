// Rhythm post-processing blocks ('!rhy'): a block that reads must write the
// bytes it was read from, and the pass it sets up must end on a rhythm,
// whatever grids, divisions and shares the block holds.
#include "FuzzSupport.h"
#include "NewRhythmProcessing.h"
#include "PhraseNoteList.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto settings = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<NewRhythmProcessing>(); },
        [](NewRhythmProcessing& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const NewRhythmProcessing& value, PBuffer& buffer) { value.Flatten(buffer); });
    if (settings == nullptr)
        return 0;
    // Two bars of eighths with a rest and an overlap.
    PhraseNoteList rhythm(2048);
    for (int i = 0; i < 16; i++)
    {
        if (i == 5)
            continue;
        PhraseNoteEvent note(i * 128, i == 9 ? 200 : 120, 60, -1);
        rhythm.AddEvent(&note);
    }
    settings->Apply(rhythm);
    return 0;
}
