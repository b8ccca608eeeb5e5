// Chord progressions typed as text ("Am7 D7 Gmaj7"): the chords parsed are
// named as the chord track lists them, and that list must parse into the
// same chords. The list names the first kMaxListedNames chords only.
#include "ChordProgression.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseFactoryDatabases();
    // Names joined by one blank, the separator the parse below splits at.
    chord_list_separator = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    ChordProgression progression(PString(text.c_str()), ' ');
    ChordProgression commas(PString(text.c_str()), ',');
    commas.GetLength();
    const PString names = progression.GetChordNameList(kChordNamingNoteName, nullptr);
    progression.GetChordNameListStyled();
    for (int i = 0; i < progression.CountChords(); i++)
    {
        if (!progression.ChordAt(i)->IsValid() || progression.ChordAt(i)->degreeForm != 0)
            return 0;
    }
    ChordProgression again(names, ' ');
    const int listed = std::min(progression.CountChords(), ChordProgression::kMaxListedNames);
    fuzz::Require(again.CountChords() == listed,
                  "a progression's own chord list parses into another count");
    for (int i = 0; i < again.CountChords(); i++)
    {
        const BasicChord* a = progression.ChordAt(i);
        const BasicChord* b = again.ChordAt(i);
        // Of an ambiguous name only the parse is checked.
        fuzz::Require(b->IsValid(), "a progression's own chord list holds a chord that fails");
        if (!fuzz::HasAmbiguousSuffix(*a) && !fuzz::SameNamedChord(*a, *b))
        {
            std::fprintf(stderr, "list \"%s\": chord %d %s/%d/%d became %s/%d/%d\n",
                         names.String(), i, a->name.String(), a->root, a->bass, b->name.String(),
                         b->root, b->bass);
            fuzz::Fail("a progression's own chord list parses into other chords");
        }
    }
    return 0;
}
