// The chord voicing editor's text operations, headless: an inversion built
// from a random key set, put into a random universal text, the "Show:"
// extension, the removal of an extra note and the renaming of "Save..." and
// of a concrete edit. Every inversion written has the note count asked for.
//
// Input: byte 0 the "Show:" value, byte 1 the key count k, then k pairs of
// note and label, then the universal text.
#include "BasicChord.h"
#include "FuzzSupport.h"
#include "VoicingEditorText.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace voicing_text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int show = data[0] % 5;
    const size_t keyCount = std::min<size_t>(data[1], (size - 2) / 2);
    std::vector<PressedKey> keys;
    for (size_t i = 0; i < keyCount; i++)
    {
        const uint8_t note = data[2 + 2 * i] & 0x7F;
        const uint8_t label = data[3 + 2 * i] % 16;
        if (std::none_of(keys.begin(), keys.end(),
                         [&](const PressedKey& k) { return k.note == note; }))
            keys.push_back(PressedKey{note, label});
    }
    std::sort(keys.begin(), keys.end(),
              [](const PressedKey& a, const PressedKey& b) { return a.note < b.note; });
    const size_t used = 2 + 2 * keyCount;
    PString universal(fuzz::Text(data + used, size - used).c_str());
    const int n = show + 3;

    int bases[7];
    for (int t = 0; t < 7; t++)
        bases[t] = 60 + kReferenceOffsets[t];
    PString inversion = BuildInversion(keys.data(), int(keys.size()), bases, 7, show);
    fuzz::Require(NoteCount(inversion) == n, "a built inversion has another note count");

    PString concrete = universal;
    BasicChord::ReplaceInversionInUniversalInv(concrete, inversion);
    const PString renamed = RenameCustom(concrete);
    fuzz::Require(BasicChord::GetInversionName(renamed) == PString("Custom"),
                  "a concrete edit is not named Custom");

    PString extended = universal;
    const PString added = ExtendForNoteCount(extended, n);
    fuzz::Require(NoteCount(added) == n, "the Show extension has another note count");
    fuzz::Require(BasicChord::GetInversionForNoteCount(extended, n).Length() > 0,
                  "the Show extension left no inversion for the note count");
    BasicChord::ReplaceInversionInUniversalInv(extended, inversion);
    for (int extension : {7, 9, 11, 13})
        BasicChord::RemoveExtraNoteFromInversionInUniversalInv(extended, extension, n);

    const std::string typed = fuzz::Text(data + used, std::min<size_t>(size - used, 24));
    const PString saved = SavedText(typed.c_str(), extended);
    std::string expected = typed;
    std::replace(expected.begin(), expected.end(), '@', '_');
    fuzz::Require(BasicChord::GetInversionName(saved) == PString(expected.c_str()),
                  "a saved name keeps an \"@\"");
    ProposedSaveName(extended);
    InitialShowValue(extended);
    return 0;
}
