// Phrase instance records ('phrs' with its 'hist' block) as songs, presets
// and the plug-in state carry them. An accepted record is written anew; that
// must read back, and from the next writing on the bytes must stay the same.
// One step of normalisation is allowed: the embedded definition reader gives
// a nameless generated definition the name "Dummy".
#include "FuzzSupport.h"
#include "PhraseInstance.h"

namespace
{
// The record written from bytes, or empty when they are refused.
fuzz::Bytes ReadAndWrite(const fuzz::Bytes& bytes, bool mustRead)
{
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    PhraseInstance instance(nullptr);
    if (instance.UnflattenBinary(&input) != 0)
    {
        fuzz::Require(!mustRead, "a phrase instance written anew does not read");
        return {};
    }
    PBuffer written;
    if (instance.FlattenBinary(&written) != 0)
        return {};
    return fuzz::WrittenBytes(written);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Bytes first = ReadAndWrite(fuzz::Bytes(data, data + size), false);
    if (first.empty())
        return 0;
    const fuzz::Bytes second = ReadAndWrite(first, true);
    if (second.empty())
        return 0;
    fuzz::Require(ReadAndWrite(second, true) == second, "a phrase instance reads back changed");
    return 0;
}
