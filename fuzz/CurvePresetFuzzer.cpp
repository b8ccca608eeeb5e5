// Controller curve presets ('CrvP'), one per preset file.
#include "CurvePresetDB.h"
#include "FuzzSupport.h"

// Passes the bytes to the shared round trip with the preset's own Unflatten and Flatten; a refused
// input is no failure and returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::RoundTrip(
        data, size, [] { return std::make_unique<MIDICCCurvePreset>(); },
        [](MIDICCCurvePreset& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const MIDICCCurvePreset& value, PBuffer& buffer) { value.Flatten(buffer); });
    return 0;
}
