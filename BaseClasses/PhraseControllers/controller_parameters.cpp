/*
 * Holds what a phrase is generated from: extra values under keys, and chords and scales looked up
 * by tick. Reads of chords and scales go to the external list while one is set and otherwise to
 * the bag's own, whereas adding and clearing touch the own lists alone. When a lookup finds
 * nothing, the answer is built in a member of the bag, so even a Get call can change it. The
 * lookups stop at the first item that starts too late and so need lists sorted by position.
 */
#include "controller_parameters.h"

#include <cstring>

controller_parameters::controller_parameters() = default;

controller_parameters::controller_parameters(const controller_parameters& other)
    : entries(other.entries), external_chords(other.external_chords),
      external_scales(other.external_scales), signature(other.signature),
      signature_start(other.signature_start), tempo(other.tempo),
      phrase_position(other.phrase_position), phrase_length(other.phrase_length),
      default_chord(other.default_chord), default_scale(other.default_scale)
{
    // The own chords and scales are cloned, while the external list pointers are copied as they
    // are: both bags then read the same outside list.
    CopyOwnedLists(other);
}

controller_parameters& controller_parameters::operator=(const controller_parameters& other)
{
    // Without this test, assigning a bag to itself would empty the very lists it is about to
    // clone.
    if (this == &other)
        return *this;
    entries = other.entries;
    chords.MakeEmpty();
    scales.MakeEmpty();
    CopyOwnedLists(other);
    external_chords = other.external_chords;
    external_scales = other.external_scales;
    signature = other.signature;
    signature_start = other.signature_start;
    tempo = other.tempo;
    phrase_position = other.phrase_position;
    phrase_length = other.phrase_length;
    default_chord = other.default_chord;
    default_scale = other.default_scale;
    return *this;
}

controller_parameters::~controller_parameters() = default;

void controller_parameters::CopyOwnedLists(const controller_parameters& other)
{
    // Appends without emptying first, which is why the assignment clears its lists beforehand.
    // Null entries are copied as null, so the counts and indexes of both bags agree.
    for (BasicChord* chord : other.chords)
        chords.AddItem(chord != nullptr ? new BasicChord(*chord) : nullptr);
    for (Scale* scale : other.scales)
        scales.AddItem(scale != nullptr ? new Scale(*scale) : nullptr);
}

const controller_parameters::single_controller_parameter*
controller_parameters::Find(uint32_t key) const
{
    // The first match wins: after adding 5 and then 7 under one key, GetInt32 still returns 5.
    for (const single_controller_parameter& entry : entries)
    {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

void controller_parameters::AddInt32(uint32_t key, int v)
{
    // Going through uint32_t keeps the sign out of the high half: -1 is stored as
    // 0x00000000FFFFFFFF, which GetInt32 reads as -1 but GetInt64 as 4294967295.
    entries.AddItem({key, static_cast<uint64_t>(static_cast<uint32_t>(v))});
}

void controller_parameters::AddInt64(uint32_t key, long long v)
{
    entries.AddItem({key, static_cast<uint64_t>(v)});
}

void controller_parameters::AddFloat(uint32_t key, float v)
{
    uint32_t bits = 0;
    // The bits are stored, not the number: 1.0f becomes 0x3F800000. An entry does not record its
    // type, so the getter has to match the call that added it.
    std::memcpy(&bits, &v, sizeof(bits));
    entries.AddItem({key, static_cast<uint64_t>(bits)});
}

bool controller_parameters::HasParameter(uint32_t key) const
{
    return Find(key) != nullptr;
}

int controller_parameters::GetInt32(uint32_t key) const
{
    const single_controller_parameter* entry = Find(key);
    // A missing key and a stored 0 look alike here; HasParameter tells them apart.
    return entry != nullptr ? static_cast<int>(static_cast<uint32_t>(entry->value)) : 0;
}

long long controller_parameters::GetInt64(uint32_t key) const
{
    const single_controller_parameter* entry = Find(key);
    return entry != nullptr ? static_cast<long long>(entry->value) : 0;
}

float controller_parameters::GetFloat(uint32_t key) const
{
    const single_controller_parameter* entry = Find(key);
    if (entry == nullptr)
        return 0.0f;
    const uint32_t bits = static_cast<uint32_t>(entry->value);
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

void controller_parameters::AddChord(BasicChord* chord)
{
    // Chords have to be added in order of position. While an external list is set, the lookups do
    // not see them.
    chords.AddItem(chord);
}

void controller_parameters::AddScale(Scale* scale)
{
    scales.AddItem(scale);
}

int controller_parameters::CountChords() const
{
    return external_chords != nullptr ? external_chords->CountItems() : chords.CountItems();
}

namespace
{

// The last item starting at or before tick, scanning from the front; the
// first when all start later; null for an empty list.
template <class P> P InForceAt(const TList<P>& list, int tick)
{
    P found = nullptr;
    for (P item : list)
    {
        if (item == nullptr)
            continue;
        // With starts at 0, 256 and 512, tick 300 passes the first two and stops at 512, giving
        // the one at 256. Lengths play no part, so an item stays in force through a gap after it.
        // Of several with the same start the last one wins.
        if (item->position > tick)
            break;
        found = item;
    }
    // This may itself be a null entry, so both callers test the result before they use it.
    if (found == nullptr)
        found = list.FirstItem();
    return found;
}

} // namespace

BasicChord* controller_parameters::GetChord(int tick)
{
    const TList<BasicChord*>& list = external_chords != nullptr ? *external_chords : chords;
    BasicChord* chord = list.CountItems() > 0 ? InForceAt(list, tick) : nullptr;
    if (chord != nullptr)
        return chord;
    // Rebuilt on each such call, so changes a caller made to an earlier default chord are lost.
    default_chord = BasicChord("tmp");
    Scale major("Major", 0, nullptr);
    default_chord.RenderNotes(&major);
    return &default_chord;
}

Scale* controller_parameters::GetScale(int tick)
{
    const TList<Scale*>& list = external_scales != nullptr ? *external_scales : scales;
    Scale* scale = list.CountItems() > 0 ? InForceAt(list, tick) : nullptr;
    if (scale != nullptr)
        return scale;
    default_scale = Scale("tmp", 0, nullptr);
    return &default_scale;
}

void controller_parameters::GetAllChords(int start, int end, TList<BasicChord*>& out)
{
    const TList<BasicChord*>& list = external_chords != nullptr ? *external_chords : chords;
    for (BasicChord* chord : list)
    {
        if (chord == nullptr)
            continue;
        // For the range 256 to 512, a chord at 512 ends the scan. One that started before 256 is
        // left out even if it still sounds. The chords remain property of their list, and out is
        // not emptied first.
        if (chord->position >= end)
            break;
        if (chord->position >= start)
            out.AddItem(chord);
    }
}

void controller_parameters::Clear()
{
    entries.MakeEmpty();
    chords.MakeEmpty();
    scales.MakeEmpty();
}

void controller_parameters::SetupAsDefault()
{
    // External lists stay set and still take precedence over the chord and scale added below.
    Clear();
    auto* scale = new Scale("Major", 0, nullptr);
    auto* chord = new BasicChord("tmp");
    // The notes are rendered before AddChord and AddScale hand both objects to the bag.
    chord->RenderNotes(scale);
    chord->position = 0;
    chord->length = 1024;
    AddChord(chord);
    AddScale(scale);
    signature = Signature(4, 4);
    signature_start = 0;
}
