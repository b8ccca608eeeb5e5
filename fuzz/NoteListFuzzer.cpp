// Plain note lists ('NLst'). The list read is sorted and measured, as the
// rhythm and melody algorithms start.
#include "FuzzSupport.h"
#include "NoteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto list = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<NoteList>(); },
        [](NoteList& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const NoteList& value, PBuffer& buffer) { value.Flatten(buffer); });
    if (list == nullptr)
        return 0;
    list->Sort();
    list->HighestNote();
    list->LowestNote();
    list->LastNoteEnd();
    list->Dump();
    return 0;
}
