// Scale records ('scal') of songs and fragments. The scale read is asked for
// its degrees and note names.
#include "FuzzSupport.h"
#include "Scale.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseFactoryDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto scale = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<Scale>(); },
        [](Scale& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const Scale& value, PBuffer& buffer) { value.Flatten(buffer); });
    if (scale == nullptr)
        return 0;
    scale->PrepareMapping();
    scale->Dump();
    scale->IsFlatOrSharp();
    scale->GetMajorOrMinor();
    for (short note = 48; note < 72; note++)
    {
        signed char accidental = 0;
        scale->GetDegreeOf(note, &accidental);
        scale->GetDegreeLabel(note);
        scale->FindNearestScaleNote(note);
        scale->AddScaleSteps(note, 3);
    }
    return 0;
}
