// Controller curve lists ('MCCs') of tracks, phrases and notes, rendered
// into an event list over four bars.
#include "FuzzSupport.h"
#include "MIDICCCurveList.h"
#include "TAMIDIEventList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto list = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<MIDICCCurveList>(); },
        [](MIDICCCurveList& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](MIDICCCurveList& value, PBuffer& buffer) { value.Flatten(buffer); });
    if (list == nullptr)
        return 0;
    list->IsEmpty();
    TAMIDIEventList events;
    list->RenderMIDI(0, 0, 4 * 1024, &events);
    MIDICCCurveList copy(*list);
    return 0;
}
