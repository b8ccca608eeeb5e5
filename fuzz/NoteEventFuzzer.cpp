// Phrase note records ('PhNo'), with their curve lists.
#include "FuzzSupport.h"
#include "PhraseNoteEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto note = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<PhraseNoteEvent>(); },
        [](PhraseNoteEvent& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const PhraseNoteEvent& value, PBuffer& buffer) { value.Flatten(buffer); });
    // A refused record leaves no note to copy. The copy is destroyed at once while the original
    // lives on, so each must release its own data.
    if (note != nullptr)
        PhraseNoteEvent copy(*note);
    return 0;
}
