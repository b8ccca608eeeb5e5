// Chord text as users type it and as progressions spell it ("Am7/G",
// "bVII7", "C#m(2)"), parsed against the factory chord library. A chord that
// parses is named, and its own short name must parse into the same chord.
#include "BasicChord.h"
#include "FuzzSupport.h"
#include "Scale.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseFactoryDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    const char* raw = text.c_str();
    BasicChord::ParseRomanNumeral(raw);
    BasicChord::ParseAbsoluteNote(raw);
    BasicChord::IsValidMIDINote(raw);
    signed char octave = 0;
    BasicChord::GetNote(raw, &octave);
    BasicChord::ConvertShortNameToLowercase(raw);

    BasicChord chord;
    chord.SetTo(raw);
    if (!chord.IsValid())
        return 0;
    Scale major("Major", 0, nullptr);
    chord.HasShortName(raw);
    chord.GetLongName(kChordNamingNoteName, nullptr);
    chord.GetLongName(kChordNamingAnalysis | kChordNamingWithOctave, &major);
    chord.GetShortName(kChordNamingDegree, &major, true, true);
    chord.GetRootPlusStepsName(true);
    chord.RenderNotes(&major);
    if (chord.degreeForm != 0)
        return 0;

    const PString name = chord.GetShortName(kChordNamingNoteName, nullptr, true, true);
    BasicChord again;
    again.SetTo(name.String());
    // Of an ambiguous name only the parse is checked.
    if (!again.IsValid() || (!fuzz::HasAmbiguousSuffix(chord) && !fuzz::SameNamedChord(chord, again)))
    {
        std::fprintf(stderr, "\"%s\" is %s/%d/%d, named \"%s\", which parses as %s/%d/%d\n", raw,
                     chord.name.String(), chord.root, chord.bass, name.String(),
                     again.name.String(), again.root, again.bass);
        fuzz::Fail("a chord's own name does not parse into the same chord");
    }
    return 0;
}
