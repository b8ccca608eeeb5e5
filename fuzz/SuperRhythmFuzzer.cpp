// Combined rhythm records ('SupR') as the 'ctrl' records of "Rhythm Lab"
// carry them. An accepted record is written anew; that must read back, and
// from the next writing on the bytes must stay the same. A record of modest
// size is also generated from, grown and cut, which must end without a
// fault.
#include "FuzzSupport.h"
#include "SuperRhythm.h"

namespace
{
// Room for the generation step: the weighted pick walks the whole combined
// rhythm for every note it keeps.
constexpr int kMaxGeneratedLength = 64 * 1024;
constexpr int kMaxGeneratedNotes = 4096;

fuzz::Bytes ReadAndWrite(const fuzz::Bytes& bytes, bool mustRead, SuperRhythm& rhythm)
{
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    if (rhythm.Unflatten(input) != 0)
    {
        fuzz::Require(!mustRead, "a combined rhythm written anew does not read");
        return {};
    }
    PBuffer written;
    if (rhythm.Flatten(written) != 0)
        return {};
    return fuzz::WrittenBytes(written);
}

void Exercise(SuperRhythm rhythm)
{
    if (rhythm.length < 0 || rhythm.length > kMaxGeneratedLength)
        return;
    for (int row = 0; row < SuperRhythm::kRows; row++)
    {
        if (rhythm.baseRhythms[row].CountEvents() > kMaxGeneratedNotes ||
            rhythm.sourceRhythms[row].CountEvents() > kMaxGeneratedNotes)
            return;
    }
    rhythm.rnd = rnd_context{0x1234, 0x5678};
    PhraseNoteList out;
    rhythm.Generate(out);
    rhythm.SetLength(rhythm.length + 512);
    rhythm.Generate(out);
    rhythm.SetLength(rhythm.length / 2);
    rhythm.Generate(out);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SuperRhythm first;
    const fuzz::Bytes once = ReadAndWrite(fuzz::Bytes(data, data + size), false, first);
    if (once.empty())
        return 0;
    Exercise(first);
    SuperRhythm second;
    const fuzz::Bytes twice = ReadAndWrite(once, true, second);
    if (twice.empty())
        return 0;
    SuperRhythm third;
    fuzz::Require(ReadAndWrite(twice, true, third) == twice,
                  "a combined rhythm reads back changed");
    return 0;
}
