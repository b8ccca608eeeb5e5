// Guitar fingering records ('gfng') inside chord records.
#include "FuzzSupport.h"
#include "GuitarFingering.h"

// Sends the input through the shared round trip using the fingering's own Unflatten and Flatten;
// the value returned is dropped, refused or not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::RoundTrip(
        data, size, [] { return std::make_unique<guitar_fingering>(); },
        [](guitar_fingering& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const guitar_fingering& value, PBuffer& buffer) { value.Flatten(buffer); });
    return 0;
}
