#pragma once
// MenuUsage: how often instrument menu items were chosen, per instrument
// kind, with a slow decay so that old choices fade. Kept process-wide in
// instrument_menu_usage; only recorded, never read back by the menus.
//
// Stored form ('Iusg', little-endian): int32 tag, uint8 version 1, four
// float32 kind scores, then per kind a uint32 count and count x (float32
// count, NUL-terminated name). Kinds in the order VST3, VSTi, SF2, MIDI.
//
// Single-threaded: the interface thread records and stores it.
#include "PString.h"
#include "TArray.h"
#include "TList.h"

#include <cstdint>

class PBuffer;
using InstrumentKind = int32_t;

struct ItemUsage
{
    PString name;
    float count = 0;
};

class MenuUsage
{
public:
    static constexpr int32_t kTag = 0x49757367; // 'Iusg'
    static constexpr uint8_t kVersion = 1;
    static constexpr int kKinds = 4;

    MenuUsage();

    // Records one choice of a kind 0, 1, 2 or 4; other kinds are ignored.
    void ItemSelected(const char* name, InstrumentKind kind);
    // True when the kind has at least one item.
    bool HasMostUsedItems(InstrumentKind kind) const;
    // Sorts the kind's items by increasing count and appends a copy of each
    // name, least used first; the caller owns the strings.
    void GetMostUsedItems(InstrumentKind kind, TList<PString*>& out);

    void Flatten(PBuffer& buffer) const;
    // Appends the stored items. -1 with nothing changed when the record is
    // not whole: wrong tag or version, a truncation anywhere, a count past
    // the bytes left or an unterminated name.
    int Unflatten(PBuffer& buffer);
    // Per kind: later items named like an earlier counted one lose their
    // count; then every item with a count of 0 or less goes.
    void CheckAndRemoveMultipleItemsv555();

    // Slot of a kind in the arrays, or -1 for a kind without statistics.
    static int KindSlot(InstrumentKind kind);
    float KindScore(int slot) const { return slot >= 0 && slot < kKinds ? kindScores[slot] : 0; }
    const TArray<ItemUsage>& Items(int slot) const { return items[slot < 0 ? 0 : slot >= kKinds ? kKinds - 1 : slot]; }

private:
    float kindScores[kKinds] = {0, 0, 0, 0};
    float kindDecay = 0.05f;
    float itemDecay = 0.025f;
    TArray<ItemUsage> items[kKinds];
};

// The process-wide statistics of the instrument menus.
extern MenuUsage instrument_menu_usage;
