// Markov model records ('MARK') as the 'ctrl' records of "MIDI Transformer"
// carry them. An accepted record is written anew; that must read back, and
// from the next writing on the bytes must stay the same. The pitch
// conversions and the structure pattern run over whatever scale and text
// the record brought.
#include "FuzzSupport.h"
#include "MarkovState.h"

namespace
{
fuzz::Bytes ReadAndWrite(const fuzz::Bytes& bytes, bool mustRead, MarkovState& model)
{
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    if (model.Unflatten(input) != 0)
    {
        fuzz::Require(!mustRead, "a Markov model written anew does not read");
        return {};
    }
    PBuffer written;
    if (model.Flatten(written) != 0)
        return {};
    return fuzz::WrittenBytes(written);
}

void Exercise(const MarkovState& model)
{
    MarkovState copy = model;
    copy.Reset();
    for (int pitch = -2; pitch < 131; pitch += 7)
    {
        const auto p = static_cast<int16_t>(pitch);
        int8_t adjust = 0;
        const int step = copy.ConvertAbsoluteToMarkovScaleRelative(p, &adjust);
        copy.GetAbsoluteNoteFromScaleNote(static_cast<int16_t>(step), adjust);
        copy.GetScaleNoteDistance(p, 60);
    }
    MarkovState::StructureToString(copy.pattern);
    copy.DumpDecisions(nullptr);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MarkovState first;
    const fuzz::Bytes once = ReadAndWrite(fuzz::Bytes(data, data + size), false, first);
    if (once.empty())
        return 0;
    Exercise(first);
    MarkovState second;
    const fuzz::Bytes twice = ReadAndWrite(once, true, second);
    if (twice.empty())
        return 0;
    fuzz::Require(twice == once, "a Markov model reads back changed");
    return 0;
}
