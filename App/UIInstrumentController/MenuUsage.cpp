/*
 * Counts how often menu items are chosen, per instrument kind, and lets older choices fade.
 * ItemSelected adds 1 to the chosen item and kind after taking a little from others, Flatten
 * writes the state to a PBuffer, and Unflatten reads it back and merges it. Scores and item lists
 * share one slot index, which KindSlot derives from the kind. Flatten and Unflatten must keep the
 * same field order and widths.
 */
#include "MenuUsage.h"

#include "PBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MenuUsage instrument_menu_usage;

namespace
{
// Kind order of the arrays and of the stored form.
constexpr InstrumentKind kSlotKinds[MenuUsage::kKinds] = {4, 1, 2, 0};

// A stored count or score that is not a finite number counts as unused.
float Sane(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}
} // namespace

MenuUsage::MenuUsage() = default;

// Kinds 4, 1, 2 and 0 map to slots 0, 1, 2 and 3; any other kind, such as 3, gives -1, which
// callers must test before indexing.
int MenuUsage::KindSlot(InstrumentKind kind)
{
    for (int slot = 0; slot < kKinds; ++slot)
        if (kSlotKinds[slot] == kind)
            return slot;
    return -1;
}

void MenuUsage::ItemSelected(const char* name, InstrumentKind kind)
{
    const int slot = KindSlot(kind);
    if (slot < 0)
        return;
    // The other kinds lose 0.05 per choice and stop at 0; the chosen kind does not fade.
    for (int other = 0; other < kKinds; ++other)
    {
        if (other == slot)
            continue;
        kindScores[other] -= kindDecay;
        if (kindScores[other] < 0)
            kindScores[other] = 0;
    }
    kindScores[slot] += 1;

    TArray<ItemUsage>& list = items[slot];
    // All items of the kind fade before the chosen one gains, so choosing an item with count 1
    // again gives 0.975 + 1 = 1.975. An item chosen once lasts for about 40 further choices of its
    // kind. Going backwards keeps a removal from shifting items not yet visited.
    for (int i = list.CountItems() - 1; i >= 0; --i)
    {
        list.ItemAt(i).count -= itemDecay;
        if (list.ItemAt(i).count <= 0)
            list.RemoveItem(i);
    }
    // A null name is counted under the empty name.
    const char* text = name != nullptr ? name : "";
    for (ItemUsage& item : list)
    {
        if (item.name == text)
        {
            item.count += 1;
            return;
        }
    }
    ItemUsage added;
    added.name = text;
    added.count = 1;
    list.AddItem(std::move(added));
}

bool MenuUsage::HasMostUsedItems(InstrumentKind kind) const
{
    const int slot = KindSlot(kind);
    return slot >= 0 && items[slot].CountItems() > 0;
}

void MenuUsage::GetMostUsedItems(InstrumentKind kind, TList<PString*>& out)
{
    const int slot = KindSlot(kind);
    if (slot < 0)
        return;
    TArray<ItemUsage>& list = items[slot];
    // Sorts the stored list itself, so the order stays changed after the call. Items with equal
    // counts may come out in any order.
    std::sort(list.begin(), list.end(),
              [](const ItemUsage& a, const ItemUsage& b) { return a.count < b.count; });
    for (const ItemUsage& item : list)
        out.AddItem(new PString(item.name));
}

void MenuUsage::Flatten(PBuffer& buffer) const
{
    buffer += kTag;
    // The cast fixes the width at one byte, matching the unsigned char that Unflatten reads.
    buffer += static_cast<unsigned char>(kVersion);
    for (float score : kindScores)
        buffer += score;
    for (const TArray<ItemUsage>& list : items)
    {
        buffer += static_cast<unsigned int>(list.CountItems());
        for (const ItemUsage& item : list)
        {
            buffer += item.count;
            buffer.AddString(item.name);
        }
    }
}

int MenuUsage::Unflatten(PBuffer& buffer)
{
    const int start = buffer.Cursor();
    auto fail = [&buffer, start]() {
        buffer.SetCursor(start);
        return -1;
    };
    // Four bytes of tag and one of version.
    if (buffer.BytesLeft() < 5)
        return fail();
    int32_t tag = 0;
    unsigned char version = 0;
    buffer -= tag;
    buffer -= version;
    if (tag != kTag || version != kVersion)
        return fail();
    if (buffer.BytesLeft() < kKinds * 4)
        return fail();
    float scores[kKinds];
    for (float& score : scores)
        buffer -= score;

    // Read whole into a copy first, so a bad record changes nothing.
    TArray<ItemUsage> read[kKinds];
    for (TArray<ItemUsage>& list : read)
    {
        if (buffer.BytesLeft() < 4)
            return fail();
        unsigned int count = 0;
        buffer -= count;
        // Each item takes at least five bytes: its count and the name's NUL.
        if (count > static_cast<unsigned int>(buffer.BytesLeft()) / 5)
            return fail();
        for (unsigned int i = 0; i < count; ++i)
        {
            // Checked again for each item, since earlier names may have used far more than the
            // minimum of five bytes.
            if (buffer.BytesLeft() < 5)
                return fail();
            ItemUsage item;
            buffer -= item.count;
            const int left = buffer.BytesLeft();
            const unsigned char* at = buffer.Data() + buffer.Cursor();
            const void* end = std::memchr(at, 0, static_cast<size_t>(left));
            if (end == nullptr)
                return fail();
            const int length = static_cast<int>(static_cast<const unsigned char*>(end) - at);
            item.name.SetText(reinterpret_cast<const char*>(at), length);
            buffer.SetCursor(buffer.Cursor() + length + 1);
            // A count that is not finite becomes 0, and the clean-up at the end then drops the
            // item.
            item.count = Sane(item.count);
            list.AddItem(std::move(item));
        }
    }

    for (int slot = 0; slot < kKinds; ++slot)
    {
        kindScores[slot] = Sane(scores[slot]);
        // Scores are replaced but items are appended behind those already held. With "Piano" at 1
        // in memory and at 3 in the record, the clean-up keeps the earlier entry, so the count
        // stays 1.
        for (ItemUsage& item : read[slot])
            items[slot].AddItem(std::move(item));
    }
    CheckAndRemoveMultipleItemsv555();
    return 0;
}

void MenuUsage::CheckAndRemoveMultipleItemsv555()
{
    for (TArray<ItemUsage>& list : items)
    {
        const int n = list.CountItems();
        for (int i = 0; i < n; ++i)
        {
            // An item without a count must not clear a later one of the same name: counts 0 and 2
            // leave the 2.
            if (list.ItemAt(i).count == 0)
                continue;
            for (int j = i + 1; j < n; ++j)
                if (list.ItemAt(j).name == list.ItemAt(i).name)
                    list.ItemAt(j).count = 0;
        }
        for (int i = n - 1; i >= 0; --i)
            if (list.ItemAt(i).count <= 0)
                list.RemoveItem(i);
    }
}
