// Allowed-notes texts as generator records store them and users type them
// ("#1,#3+II,B+1oct,(#5),C-1"): read, written, read again. The written text
// must read back to itself, and every field must lie in its range.
#include "AllowedNotes.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <string>

namespace
{

void CheckRanges(TArray<PhraseNoteEvent>& entries, const std::string& text)
{
    for (const PhraseNoteEvent& e : entries)
    {
        const NoteFlag kinds = e.flags & (kNoteChord | kNoteScale | kNoteBass | kNoteAbsolute);
        const bool oneKind = kinds != 0 && (kinds & (kinds - 1)) == 0;
        const bool inRange = (kinds != kNoteAbsolute || (e.noteValue >= 0)) &&
                             (kinds != kNoteScale || (e.noteValue >= 0 && e.noteValue < 24));
        if (!oneKind || !inRange)
        {
            std::fprintf(stderr, "\"%s\": entry with flags 0x%x and value %d\n", text.c_str(),
                         unsigned(e.flags), e.noteValue);
            fuzz::Fail("an allowed-notes entry out of range");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    TArray<PhraseNoteEvent> entries;
    InitializeAllowedNotes(entries, PString(text.c_str()));
    CheckRanges(entries, text);
    const PString written = AllowedNotesAsString(entries);
    // A text of nothing but stray characters reads as no entries.
    if (entries.CountItems() == 0)
        return 0;
    TArray<PhraseNoteEvent> again;
    InitializeAllowedNotes(again, written);
    CheckRanges(again, written.String());
    const PString rewritten = AllowedNotesAsString(again);
    if (std::string(written.String()) != rewritten.String())
    {
        std::fprintf(stderr, "\"%s\" is written \"%s\", which is written \"%s\"\n", text.c_str(),
                     written.String(), rewritten.String());
        fuzz::Fail("an allowed-notes text does not read back to itself");
    }
    return 0;
}
