// Markov model records ('MARK') as the 'ctrl' records of "MIDI Transformer"
// carry them. An accepted record is written anew; that must read back, and
// from the next writing on the bytes must stay the same. The pitch
// conversions, the structure pattern and a short generation with its
// rendering run over whatever notes, scale and text the record brought.
#include "FuzzSupport.h"
#include "MarkovState.h"
#include "PhraseDef.h"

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

    // Each step scores every learnt note: keep the runs short.
    if (copy.notes.CountItems() > 512)
        return;
    copy.rnd = rnd_context{0x9E3779B97F4A7C15u, 0xBF58476D1CE4E5B9u};
    TArray<MarkovState::MarkovNote> out;
    copy.BeginWithRandomNote(out);
    copy.GenerateLength(2048, out);
    const int generated = out.CountItems();
    fuzz::Require(generated <= (1 << 16) + 1, "a Markov generation runs away");
    PhraseDef def;
    copy.ConvertArrayToPhrase2(out, def, 2048, 0, 0);
    for (const PhraseNoteEvent& e : def.noteList.events)
    {
        fuzz::Require(e.renderedNote >= 1 && e.renderedNote <= 127,
                      "a rendered pitch outside MIDI");
        fuzz::Require(e.start >= 0 && e.length > 0 && e.End() <= 2048,
                      "a rendered note outside the phrase");
    }
    TArray<MarkovState::MarkovNote> more;
    copy.BeginWithRandomNote(more);
    copy.Generate(0, more);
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
