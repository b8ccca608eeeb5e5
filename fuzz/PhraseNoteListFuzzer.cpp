// Phrase note lists ('nlst'), the notes of every phrase. The list read is
// sorted and turned into a plain note list, as the algorithms take it.
#include "FuzzSupport.h"
#include "NoteList.h"
#include "PhraseNoteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto list = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<PhraseNoteList>(); },
        [](PhraseNoteList& value, PBuffer& buffer) { return value.UnflattenBinary(buffer) == 0; },
        [](const PhraseNoteList& value, PBuffer& buffer) { value.FlattenBinary(buffer); });
    if (list == nullptr)
        return 0;
    PhraseNoteList copy(*list);
    copy.SortEvents();
    NoteList plain = copy.AsNoteList();
    plain.Sort();
    return 0;
}
