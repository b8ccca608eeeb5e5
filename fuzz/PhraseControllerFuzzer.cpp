// Controller records ('ctrl' versions 1 to 3, 'ctrp'), read over a fresh
// controller: what our writer makes of a record that read must read again
// and write the same bytes a second time.
#include "FuzzSupport.h"
#include "PhraseController.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::RoundTrip(
        data, size, [] { return std::make_unique<PhraseController>(); },
        [](PhraseController& value, PBuffer& buffer) { return value.UnflattenBinary(&buffer) == 0; },
        [](const PhraseController& value, PBuffer& buffer) { value.FlattenBinary(&buffer); });
    return 0;
}
