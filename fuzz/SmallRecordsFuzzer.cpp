// The fixed-size values stored without a tag of their own inside larger
// records: a time signature word, the random generator's state and an HCL
// colour. Each reads the input from its start.
#include "FuzzSupport.h"
#include "PColorSpace.h"
#include "Signature.h"
#include "rnd_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto signature = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<Signature>(); },
        [](Signature& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const Signature& value, PBuffer& buffer) { value.Flatten(buffer); });
    if (signature != nullptr)
    {
        signature->AsString();
        signature->DenominatorAsIndex();
    }
    // These two take any bytes; a short record reads as zeros.
    auto random = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<rnd_context>(); },
        [](rnd_context& value, PBuffer& buffer) {
            value.Unflatten(buffer);
            return true;
        },
        [](const rnd_context& value, PBuffer& buffer) { value.Flatten(buffer); });
    random->GetUInt64();
    random->GetFloat();
    auto colour = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<ui_hcl_color>(); },
        [](ui_hcl_color& value, PBuffer& buffer) {
            value.Unflatten(buffer);
            return true;
        },
        [](const ui_hcl_color& value, PBuffer& buffer) { value.Flatten(buffer); });
    ui_hcl_color::HCLToRGB(*colour);
    return 0;
}
