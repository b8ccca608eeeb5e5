// Legacy controller records ('mctr') of older track records. Nothing writes
// them any more: the curve read is written as a curve record, which must
// read back as the same curve.
#include "FuzzSupport.h"
#include "MIDICCCurve.h"
#include "MIDIControllerRecord.h"
#include "TAMIDIEventList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PBuffer input(data, static_cast<int>(size));
    MIDIController controller;
    if (controller.UnflattenBinary(&input) != 0)
        return 0;
    PBuffer written;
    controller.Curve().Flatten(written);
    const fuzz::Bytes bytes = fuzz::WrittenBytes(written);
    PBuffer reread(bytes.data(), static_cast<int>(bytes.size()));
    MIDICCCurve curve(0);
    fuzz::Require(curve.Unflatten(reread) == 0, "a legacy curve written anew does not read");
    PBuffer rewritten;
    curve.Flatten(rewritten);
    fuzz::Require(fuzz::WrittenBytes(rewritten) == bytes, "a legacy curve reads back changed");
    TAMIDIEventList events;
    controller.Curve().RenderMIDI(0, 0, 4 * 1024, &events);
    return 0;
}
