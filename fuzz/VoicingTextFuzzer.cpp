// Voicing texts ("name@1;0;0$1;0;0;0"), as voicing records and chord records
// hold them: the inversions are picked, converted into the inversion array
// and back (which must give the same array), and applied to a chord.
#include "BasicChord.h"
#include "FuzzSupport.h"
#include "Scale.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// What the callers of ConvertInversionToText provide.
constexpr int kTextBuffer = 128;

// Takes a voicing text through text to array, array to text and text to array again. The first
// array may lose whatever the parser ignores in the text, so the two arrays are compared and not
// the two texts.
void CheckInversion(const char* text)
{
    signed char inversion[BasicChord::kInversionSize];
    BasicChord::ConvertTextToInversion(text, inversion);
    BasicChord::GetInversionSize(inversion);
    char written[kTextBuffer];
    BasicChord::ConvertInversionToText(inversion, written);
    fuzz::Require(std::strlen(written) < sizeof(written), "an inversion text overflows");
    // A text cut at the buffer's end cannot give the same array.
    const int size = BasicChord::GetInversionSize(inversion);
    // A length of 127 just fills the 128 bytes with its terminator, so a complete text of that
    // length looks the same as a cut one. Both leave here without the comparison.
    if (std::strlen(written) + 1 >= sizeof(written))
        return;
    signed char again[BasicChord::kInversionSize];
    BasicChord::ConvertTextToInversion(written, again);
    // Comparing the sizes first keeps memcmp within the entries that both arrays count. An entry
    // is one signed char, so the size is also the number of bytes.
    if (BasicChord::GetInversionSize(again) != size ||
        std::memcmp(again, inversion, static_cast<size_t>(size)) != 0)
    {
        std::fprintf(stderr, "\"%s\" written as \"%s\"\n", text, written);
        fuzz::Fail("an inversion written as text reads back changed");
    }
    // The results of these two conversions are not compared with anything. The calls are made so
    // that a crash or a bad memory access on the raw text shows.
    signed char single[BasicChord::kInversionSize];
    BasicChord::ConvertTextToInversionWithoutDuplicatedNotes(text, single);
    signed char duplicated[BasicChord::kInversionSize];
    BasicChord::GetDuplicatedNotesInInversion(text, duplicated);
}

} // namespace

// libFuzzer calls this once before the first input, so the database setup is not repeated for each
// text.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseFactoryDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string raw = fuzz::Text(data, size);
    PString text(raw.c_str());
    CheckInversion(raw.c_str());
    // Whatever is picked for 1 to 8 notes must survive the same round trip as the raw input.
    for (int count = 1; count <= 8; count++)
        CheckInversion(BasicChord::GetInversionForNoteCount(text, count).String());
    BasicChord::GetInversionName(text);
    PString shortest(text);
    BasicChord::GetShortestInversion(shortest);
    PString counted(text);
    BasicChord::GetNumberOfNotesInInversionText(counted);
    BasicChord::GetNumberOfNotesInInversionTextWithoutExtraNotes(counted);
    for (int extension : {7, 9, 11, 13})
        BasicChord::InversionIncludesExtraNote(text, extension);
    // A well-formed voicing text with inversions of three, four and five numbers, so the fuzzed
    // text is the replacement here and not the text being edited.
    PString universal("Test@1;0;0$1;0;0;0$1;0;0;0;0");
    PString inversion(text);
    BasicChord::ReplaceInversionInUniversalInv(universal, inversion);
    PString reduced(text);
    BasicChord::RemoveExtraNoteFromInversionInUniversalInv(reduced, 9, 4);

    Scale major("Major", 0, nullptr);
    BasicChord chord;
    // Five notes given in semitones above the root: third 4, fifth 7, seventh 11 and ninth 14. The
    // voicing has to be set before ApplyInversion and RenderNotes for the fuzzed text to reach
    // them.
    chord.SetTo("Major 9th", 0, 4, 7, 11, 14);
    chord.SetUniversalVoicing(text);
    chord.ApplyInversion();
    chord.RenderNotes(&major);
    int octaves[BasicChord::kMaxVoicedNotes];
    for (int i = 0; i < chord.noteCount; i++)
        chord.GetDuplicatedOctavesForChordNote(i, octaves);
    chord.GetLongName(kChordNamingNoteName, nullptr);
    // A second chord with three notes, so that the setter for duplicated notes starts from a fresh
    // object and not from the voicing applied above.
    BasicChord doubled;
    doubled.SetTo("Major", 0, 4, 7);
    doubled.SetUniversalVoicingButRenderDuplicatedNotes(text);
    doubled.RenderNotes(&major);
    return 0;
}
