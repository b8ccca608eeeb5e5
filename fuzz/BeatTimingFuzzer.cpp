// Beat timing records ('Tmng'): the groove read maps positions across two
// bars both ways.
#include "BeatTiming.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto timing = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<BeatTiming>(); },
        [](BeatTiming& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const BeatTiming& value, PBuffer& buffer) { value.Flatten(buffer); });
    if (timing == nullptr)
        return 0;
    const int bar = BeatTiming::BarLengthOf(timing->GetSignature());
    // Starts one bar before zero. The + 1 keeps the step above zero for bars shorter than 8, where
    // bar / 8 is 0 and the loop would never end; a bar of 80 steps by 11.
    for (int position = -bar; position <= 2 * bar; position += bar / 8 + 1)
    {
        timing->MapNormalToTransformed(position);
        timing->MapTransformedToNormal(position);
    }
    // Goes below zero and past kMaxBeats on purpose, to try indices outside the beats.
    for (int k = -1; k <= BeatTiming::kMaxBeats + 1; k++)
        timing->GetAdjustmentIn1024th(k);
    return 0;
}
