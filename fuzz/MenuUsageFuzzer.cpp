// The instrument menus' statistics record: a refused record changes
// nothing; an accepted one writes and reads back to the same bytes with
// finite, positive counts.
#include "FuzzSupport.h"
#include "MenuUsage.h"
#include "PBuffer.h"

#include <cmath>

namespace
{
// Copies just the bytes written, so that two states can be compared with ==.
fuzz::Bytes Flat(const MenuUsage& usage)
{
    PBuffer buffer;
    usage.Flatten(buffer);
    return fuzz::Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MenuUsage usage;
    // Starts from statistics that are not empty, so that a refused read which cleared or partly
    // filled the object would show in the comparison below.
    usage.ItemSelected("Seed", 2);
    const fuzz::Bytes before = Flat(usage);
    PBuffer input(data, static_cast<int>(size));
    if (usage.Unflatten(input) != 0)
    {
        fuzz::Require(Flat(usage) == before, "a refused record changed the statistics");
        return 0;
    }
    for (int slot = 0; slot < MenuUsage::kKinds; ++slot)
    {
        fuzz::Require(std::isfinite(usage.KindScore(slot)), "a kind score is not a number");
        // The finite test is needed beside the sign test, since infinity is greater than zero too.
        for (const ItemUsage& item : usage.Items(slot))
            fuzz::Require(std::isfinite(item.count) && item.count > 0, "an item count out of range");
    }
    const fuzz::Bytes first = Flat(usage);
    MenuUsage again;
    PBuffer reread(first.data(), static_cast<int>(first.size()));
    fuzz::Require(again.Unflatten(reread) == 0, "a written record is refused");
    fuzz::Require(Flat(again) == first, "the re-read record writes other bytes");
    // An object filled from the input must still take a further selection; the outcome is not
    // compared.
    usage.ItemSelected("Seed", 0);
    return 0;
}
