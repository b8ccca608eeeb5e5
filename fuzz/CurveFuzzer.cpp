// Controller curve records ('Mcrv'). The curve read must keep to the bounds
// of a stored curve; it is sampled on the control side, evaluated, and
// rendered into an event list over four bars from its first point, as a
// track render does.
#include "FuzzSupport.h"
#include "MIDICCCurve.h"
#include "TAMIDIEventList.h"

#include <algorithm>
#include <climits>

namespace
{

struct CurveRef
{
    // Curves are reference counted; Release deletes.
    void operator()(MIDICCCurve* curve) const { curve->Release(); }
};

using CurvePtr = std::unique_ptr<MIDICCCurve, CurveRef>;

constexpr int kRenderSpan = 4 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto curve = fuzz::RoundTrip(
        data, size, [] { return CurvePtr(new MIDICCCurve(7)); },
        [](MIDICCCurve& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const MIDICCCurve& value, PBuffer& buffer) { value.Flatten(buffer); });
    if (curve == nullptr)
        return 0;
    // What a stored curve may claim, and the most sampling may make of it.
    int earliest = 0;
    int latest = 0;
    for (int i = 0; i < curve->CountPoints(); i++)
    {
        const int time = curve->PointAt(i).time;
        fuzz::Require(time >= -MIDICCCurve::kMaxStoredTick && time <= MIDICCCurve::kMaxStoredTick,
                      "a curve read holds a point beyond the stored range");
        earliest = i == 0 ? time : std::min(earliest, time);
        latest = i == 0 ? time : std::max(latest, time);
    }
    fuzz::Require(static_cast<long long>(latest) - earliest <= MIDICCCurve::kMaxStoredTick,
                  "a curve read spans more than the stored range");
    TArray<BeatAndValue> samples;
    curve->RenderMIDI(0, samples);
    fuzz::Require(samples.CountItems() <= curve->CountPoints() + MIDICCCurve::kMaxCacheSamples,
                  "sampling a curve outgrows its bound");
    curve->CheckConsistency();
    curve->GetEventDensityLabel();
    const int from = curve->CountPoints() > 0 ? curve->PointAt(0).time : 0;
    const int to = static_cast<int>(std::min<long long>(INT_MAX, 1LL * from + kRenderSpan));
    for (int t = from; t < to; t += 97)
        curve->GetValue(t);
    TAMIDIEventList events;
    curve->RenderMIDI(0, from, to, &events);
    return 0;
}
