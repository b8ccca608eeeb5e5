// Chord records ('chrd'), as progressions, song fragments and chord tracks
// store them. The chord read is also rendered and named, which is where a
// hostile octave, root or note count would do harm.
#include "BasicChord.h"
#include "FuzzSupport.h"
#include "Scale.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseFactoryDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto chord = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<BasicChord>(); },
        [](BasicChord& value, PBuffer& buffer) { return value.UnflattenBinary(&buffer) == 0; },
        [](const BasicChord& value, PBuffer& buffer) { value.FlattenBinary(&buffer); });
    if (chord == nullptr)
        return 0;
    Scale major("Major", 0, nullptr);
    chord->RenderNotes(&major);
    chord->GetLongName(kChordNamingNoteName, nullptr);
    chord->GetLongName(kChordNamingDegree | kChordNamingWithOctave, &major);
    chord->GetShortName(kChordNamingNoteName, &major, true, true);
    chord->GetShortName(kChordNamingAnalysis, &major, true, false);
    chord->GetAbsoluteNoteList(&major, false);
    chord->ComputeHarmony();
    return 0;
}
