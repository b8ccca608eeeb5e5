/*
 * Flattens the tempo and signature settings of a song fragment tree into a list of stretches, each
 * with a start and length in ticks and in samples, and converts positions between the two units.
 * Generate builds the new stretches in a separate list, merges and measures them, and only then
 * swaps them in, so a failed run leaves the old map in force. UpdateOrder copies the starts into
 * flat arrays that the look-ups search, so it must run after the stretches change. Entries travel
 * between the live list, the build list and a pool of spares, which lets a later run work without
 * allocating. TempoChanged and SampleRateChanged rebuild the map of a song; the former also renews
 * the change markers and the tick lengths of audio clips.
 */
#include "TempoMap.h"

#include "AudioEngine.h"
#include "InstrumentDB.h"
#include "PhraseInstance.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// The map and the change markers look up tempo, signature and scale with this same value, so both
// resolve a fragment in the same way.
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;
constexpr float kFallbackTempo = 120.0f;

int32_t ClampToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Cut toward zero; values beyond the int64 range (or not a number) saturate
// instead of being undefined.
int64_t TruncToInt64(double value)
{
    // Not a number fails both range tests below, so it has to be caught first.
    if (std::isnan(value))
        return 0;
    // The constant is 2 to the power of 63, one above the largest int64, which a double cannot
    // hold exactly. The test therefore has to include equality: casting that very value would
    // already be undefined.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int32_t TruncToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// A tempo that follows a host reporting nothing usable (0, negative, not a
// number) would stop time; such stretches play at 120.
float UsableTempo(float tempo)
{
    // Not a number fails the comparison with 0, infinity passes it and is stopped by isfinite.
    return tempo > 0.0f && std::isfinite(tempo) ? tempo : kFallbackTempo;
}

// Positions far outside a song (or at absurd tempos) saturate instead of
// wrapping.
int64_t AddSaturated(int64_t a, int64_t b)
{
    int64_t sum;
    // A sum can only overflow when both operands have the same sign, so the sign of b alone tells
    // which limit was crossed.
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t SubtractSaturated(int64_t a, int64_t b)
{
    int64_t difference;
    // Here the direction is reversed: taking away a negative b moves upward, so that overflow ends
    // at the maximum.
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool Contains(const tempomapentry* entry, int32_t tick)
{
    // The end is exclusive, so a tick on a border belongs to the later stretch. The sum is widened
    // because start plus length may pass the int32 range.
    return entry->start <= tick && tick < static_cast<int64_t>(entry->start) + entry->length;
}

bool ContainsSample(const tempomapentry* entry, int64_t sample)
{
    // Sample positions stay far below the int64 limit; the sum cannot wrap.
    return entry->sampleStart <= sample &&
           sample < AddSaturated(entry->sampleStart, entry->sampleLength);
}

// Whole bars for beats, a broken bar counted whole.
int32_t CeilDivide(int32_t beats, int32_t perBar)
{
    // Division cuts toward zero, so only a remainder with a positive result needs one more: 5
    // beats at 4 per bar give 1 and become 2, 8 beats stay at 2, and -5 stays at -1. perBar must
    // not be 0.
    const int32_t quotient = beats / perBar;
    return (beats % perBar != 0 && (beats > 0) == (perBar > 0)) ? quotient + 1 : quotient;
}

// Resets the whole entry before setting it, because a reused spare still carries the sample values
// of its former map. Those values stay at their defaults until CalculateSamples runs.
void Fill(tempomapentry* entry, SongFragment* fragment, float tempo, Signature signature)
{
    *entry = tempomapentry{};
    entry->start = fragment->position;
    entry->length = fragment->length;
    entry->tempo = tempo;
    entry->signature = signature;
    entry->fragment = fragment;
}

void DeleteEntries(TList<tempomapentry*>& list)
{
    // The list owns the entries it points to, so they are freed before MakeEmpty drops the
    // pointers.
    for (tempomapentry* entry : list)
        delete entry;
    list.MakeEmpty();
}

// Items the list holds before it must grow.
int Slots(const TList<tempomapentry*>& list)
{
    // A capacity of 0 stands for a list that still lives in its inline slots.
    return list.Capacity() > 0 ? list.Capacity() : TList<tempomapentry*>::kInlineSlots;
}

// Grows the list's storage to hold wanted items; the items stay.
void Reserve(TList<tempomapentry*>& list, int wanted)
{
    const int count = list.CountItems();
    // Null placeholders force the growth. An unchanged count after AddItem means that the list
    // could not grow, and the loop gives up instead of running forever; callers may then have less
    // room than they asked for.
    while (Slots(list) < wanted)
    {
        const int before = list.CountItems();
        list.AddItem(nullptr);
        if (list.CountItems() == before)
            break;
    }
    // Takes the placeholders off the end again, so that no null pointer is left among the entries.
    // This relies on RemoveItem leaving the storage as it is.
    while (list.CountItems() > count)
        list.RemoveItem(list.CountItems() - 1);
}
// What Scale::SameAs compares, held without a Scale copy (whose name and
// automatic chord may allocate), so that the markers can be rewritten on
// the audio thread. A name too long for the buffer is never taken as equal.
class ScaleKey
{
public:
    void Take(const Scale& scale)
    {
        m_empty = IsEmpty(scale);
        m_baseNote = scale.baseNote;
        // The clamp keeps the copy inside m_notes. A scale whose count was out of range then
        // differs from m_count in Same, so it is not taken as equal.
        m_count = std::clamp<int32_t>(scale.noteCount, 0, Scale::kMaxNotes);
        std::copy(scale.notes, scale.notes + m_count, m_notes);
        const char* name = scale.name.String();
        const size_t length = name != nullptr ? std::strlen(name) : 0;
        // One byte is left for the terminator: a name of 63 characters fits, one of 64 does not.
        m_nameFits = length < sizeof(m_name);
        const size_t kept = m_nameFits ? length : 0;
        if (kept > 0)
            std::memcpy(m_name, name, kept);
        m_name[kept] = 0;
    }
    bool Same(const Scale& scale) const
    {
        // Two empty scales are equal whatever their remaining fields hold, so this comes before
        // the test of the name length and the field comparison.
        if (m_empty && IsEmpty(scale))
            return true;
        const char* name = scale.name.String();
        if (!m_nameFits || scale.baseNote != m_baseNote || scale.noteCount != m_count ||
            std::strcmp(name != nullptr ? name : "", m_name) != 0)
            return false;
        // The counts are known to match here, and m_count was clamped, so the comparison stays
        // inside both note arrays.
        return std::equal(m_notes, m_notes + m_count, scale.notes);
    }

private:
    static bool IsEmpty(const Scale& scale)
    {
        return scale.name.Length() == 0 || scale.noteCount == 0 || !scale.valid;
    }

    bool m_empty = true;
    bool m_nameFits = true;
    short m_baseNote = 0;
    int32_t m_count = 0;
    short m_notes[Scale::kMaxNotes] = {};
    char m_name[64] = {};
};
} // namespace

// An entry belongs to exactly one of the three lists at a time, so each is deleted once.
TempoMap::~TempoMap()
{
    DeleteEntries(m_entries);
    DeleteEntries(m_spare);
    DeleteEntries(m_building);
    FreeIndex();
}

void TempoMap::Clear()
{
    // The index still describes the deleted entries at this point; UpdateOrder brings its count
    // down to 0 and keeps the arrays for the next map.
    DeleteEntries(m_entries);
    UpdateOrder();
}

void TempoMap::FreeIndex()
{
    // The capacity goes to 0 together with the pointers, because UpdateOrder decides by the
    // capacity alone whether it may write to the arrays.
    delete[] m_startIndex;
    delete[] m_sampleIndex;
    m_startIndex = nullptr;
    m_sampleIndex = nullptr;
    m_indexCount = 0;
    m_indexCapacity = 0;
}

// Hands the caller an entry to own, spares first. Without mayAllocate the result is null once the
// spares run out. A spare still holds old values, so it has to go through Fill before use.
tempomapentry* TempoMap::TakeEntry(bool mayAllocate)
{
    if (!m_spare.IsEmpty())
        return m_spare.RemoveItem(m_spare.CountItems() - 1);
    return mayAllocate ? new (std::nothrow) tempomapentry : nullptr;
}

// Moves the entries of a list to the spares and leaves the list empty but usable. The list must
// not be m_spare itself, since that one grows while the loop reads the other.
void TempoMap::RecycleEntries(TList<tempomapentry*>& list)
{
    for (tempomapentry* entry : list)
    {
        const int before = m_spare.CountItems();
        m_spare.AddItem(entry);
        if (m_spare.CountItems() == before)
            delete entry; // only when the spares could not grow
    }
    list.MakeEmpty();
}

void TempoMap::ReserveForReuse(int appended)
{
    // As many spares as the last generation took before merging: one of the
    // same structure then takes all its entries from them.
    while (m_spare.CountItems() < appended)
    {
        tempomapentry* entry = new (std::nothrow) tempomapentry;
        if (entry == nullptr)
            break;
        const int before = m_spare.CountItems();
        m_spare.AddItem(entry);
        if (m_spare.CountItems() == before)
        {
            delete entry;
            break;
        }
    }
    // The build list is empty at this point, so these two lists hold all entries the map owns.
    // With room for that total, a later run can recycle everything and refill the build list
    // without growing either.
    const int owned = m_entries.CountItems() + m_spare.CountItems();
    Reserve(m_spare, owned);
    Reserve(m_building, owned);
}

// A multiplier above 1 divides the rate, a negative one multiplies it: 44100 becomes 22050 with 2
// and 88200 with -2. With 0 the result is 0, which TicksForSamples checks for before it divides.
int32_t TempoMap::EffectiveSampleRate(int32_t baseRate, int32_t multiplier)
{
    if (multiplier == 1)
        return baseRate;
    if (multiplier > 1)
        return baseRate / multiplier;
    // 64 bits: a large negative multiplier must not wrap the product.
    return ClampToInt32(-(static_cast<int64_t>(baseRate) * multiplier));
}

// The fixed rate applies only outside vst_mode and when just MIDI tracks are involved; otherwise
// the rate of the audio engine counts.
int32_t TempoMap::BaseRate(bool onlyMidiTracks)
{
    if (vst_mode.load(std::memory_order_relaxed) || !onlyMidiTracks)
        return AudioEngineSampleRate();
    return kMidiOnlyBaseRate;
}

// Samples are rate * 15 * ticks / (tempo * 64), cut toward zero. At 44100 and tempo 120, 256 ticks
// give 44100 * 3840 / 7680 = 22050, half a second, so 256 ticks are one quarter note.
int64_t TempoMap::SamplesForTicks(int64_t ticks, float tempo, int32_t rate)
{
    // The product is exact in 64 bits for every distance a map holds; 128
    // bits keep the extreme ones defined.
    const __int128 product = static_cast<__int128>(rate) * 15 * ticks;
    const float divisor = tempo * 64.0f;
    // Written as a negated comparison so that a tempo that is not a number also ends here, as 0
    // and negative ones do.
    if (!(divisor > 0.0f))
        return 0;
    return TruncToInt64(static_cast<double>(product) / static_cast<double>(divisor));
}

// The inverse of SamplesForTicks, with half a tick added before the cut: samples were cut downward
// on the way there, and a plain cut here could land one tick short. 22050 samples at 44100 and
// tempo 120 give 256.5, cut to 256.
int32_t TempoMap::TicksForSamples(int64_t samples, float tempo, int32_t rate)
{
    if (rate == 0 || !(tempo > 0.0f))
        return 0;
    return TruncToInt32(static_cast<double>(samples) * 64.0 * static_cast<double>(tempo) /
                            (static_cast<double>(rate) * 15.0) +
                        0.5);
}

// The result is a divisor in the bar counting, so a beat without a positive length is replaced by
// the default.
int32_t TempoMap::BeatLength(Signature signature)
{
    const int beat = signature.TicksPerBeat();
    return beat > 0 ? beat : kDefaultBeatLength;
}

// Works in the order collect, merge, measure, compute samples, swap. The steps that can fail and
// return false come before the swap, so on false m_entries and its index are unchanged. The caller
// has to keep the tree from changing meanwhile; the overload for songs does so with the song's
// lock.
bool TempoMap::Generate(SongFragment* root, int32_t baseRate, bool mayAllocate)
{
    if (root == nullptr)
        return false;
    TList<tempomapentry*>& list = m_building;
    RecycleEntries(list);
    // Without mayAllocate the build list must not grow: it holds at most
    // what its storage takes.
    const int limit = mayAllocate ? std::numeric_limits<int>::max() : Slots(list);
    auto append = [&](SongFragment* fragment, float tempo, Signature signature)
    {
        if (list.CountItems() >= limit)
            return false;
        tempomapentry* entry = TakeEntry(mayAllocate);
        if (entry == nullptr)
            return false;
        Fill(entry, fragment, tempo, signature);
        const int before = list.CountItems();
        list.AddItem(entry);
        if (list.CountItems() == before)
        {
            // The entry is in no list yet, so nothing else would free it.
            delete entry;
            return false;
        }
        return true;
    };
    // The root always gets an entry, so the list is not empty after a successful collection, and
    // LastItem below can be used without a check.
    bool ok = append(root, UsableTempo(root->FindTempo(kUsage)), root->FindSignature(kUsage));

    // Parts, each followed by its lines, each followed by its chord
    // fragments; a new entry wherever tempo or signature change.
    auto visit = [&](SongFragment* fragment)
    {
        const float tempo = UsableTempo(fragment->FindTempo(kUsage));
        const Signature signature = fragment->FindSignature(kUsage);
        const tempomapentry* last = list.LastItem();
        // Compared with the entry appended last, not with the parent: a part that returns to the
        // root's tempo after a different one still starts a new stretch.
        const bool change = last == nullptr || tempo != last->tempo || signature != last->signature;
        if (change)
            ok = ok && append(fragment, tempo, signature);
    };
    for (int p = 0; ok && p < root->CountChildren(); ++p)
    {
        SongFragment* part = root->ChildAt(p);
        visit(part);
        for (int l = 0; ok && l < part->CountChildren(); ++l)
        {
            SongFragment* line = part->ChildAt(l);
            visit(line);
            for (int c = 0; ok && c < line->CountChildren(); ++c)
                visit(line->ChildAt(c));
        }
    }
    // Gives the partly built list back to the spares, so that the next attempt finds the entries
    // there.
    if (!ok)
    {
        RecycleEntries(list);
        return false;
    }

    const int appended = list.CountItems();
    // Merge entries at the same tick (the later one wins) and measure. The
    // spares have room for every entry owned (ReserveForReuse), so giving
    // one back never grows them.
    int index = 0;
    // Root, part, line and chord fragment can start at the same tick. With the root at 0 in tempo
    // 120 and the first part at 0 in 90, the root's entry is removed and the part's stays. The
    // index is not advanced after a removal, because the next pair now sits at the same place.
    while (index < list.CountItems() - 1)
    {
        tempomapentry* current = list.ItemAtFast(index);
        const tempomapentry* next = list.ItemAtFast(index + 1);
        if (next->start == current->start)
        {
            tempomapentry* merged = list.RemoveItem(index);
            const int before = m_spare.CountItems();
            m_spare.AddItem(merged);
            if (m_spare.CountItems() == before)
                delete merged;
            continue;
        }
        // A stretch lasts until the next one starts: starts 0 and 1024 give a length of 1024. A
        // next start that lies earlier gives a negative length, which UpdateOrder notices and
        // answers by switching the indexed look-up off.
        current->length = ClampToInt32(static_cast<int64_t>(next->start) - current->start);
        ++index;
    }
    // The index must hold the new map before it replaces the old one.
    if (!mayAllocate && list.CountItems() + 1 > m_indexCapacity)
    {
        RecycleEntries(list);
        return false;
    }
    // No entry follows the last one, so its end comes from the length of the root.
    tempomapentry* last = list.LastItem();
    last->length = ClampToInt32(static_cast<int64_t>(root->length) - last->start);

    CalculateSamples(list, baseRate, m_multiplier);
    // The old entries become spares; the build list keeps the old map's
    // storage for the next run. Moves hand storage over without allocating.
    RecycleEntries(m_entries);
    TList<tempomapentry*> old(std::move(m_entries));
    m_entries = std::move(list);
    m_building = std::move(old);
    // Has to follow both CalculateSamples and the swap, as it copies the tick and sample starts
    // out of m_entries.
    UpdateOrder(mayAllocate);
    // The count from before merging matters, since the next run takes that many entries at once
    // before it gives any back.
    if (mayAllocate)
        ReserveForReuse(appended);
    return true;
}

bool TempoMap::Generate(Song& song, bool onlyMidiTracks)
{
    // The reservation is tested first, so a song held by another thread is not even tried for its
    // lock.
    if (song.IsReservedToOtherThread() || !song.Lock())
        return false;
    const bool ok = Generate(song.TopFragment(), BaseRate(onlyMidiTracks));
    song.Unlock();
    return ok;
}

void TempoMap::CalculateSamples(TList<tempomapentry*>& list, int32_t rate, int32_t multiplier)
{
    const tempomapentry* first = list.FirstItem();
    if (first == nullptr)
        return;
    const int32_t effective = EffectiveSampleRate(rate, multiplier);
    // The sample scale is anchored at tick 0: a first stretch that starts at tick 256 with tempo
    // 120 and rate 44100 begins at sample 22050.
    int64_t running = SamplesForTicks(first->start, first->tempo, effective);
    for (tempomapentry* entry : list)
    {
        entry->sampleRate = effective;
        entry->sampleStart = running;
        entry->sampleLength = SamplesForTicks(entry->length, entry->tempo, effective);
        // Adding up the already cut lengths makes each stretch begin exactly where the one before
        // it ends, with no gap or overlap from rounding.
        running = AddSaturated(running, entry->sampleLength);
    }
}

// A null list means the map's own entries. Those need UpdateOrder afterwards because the index
// holds copies of their sample starts; another list has no index and is only recalculated.
void TempoMap::CalculateTempoMapSamples(TList<tempomapentry*>* list, int32_t rate)
{
    if (list != nullptr && list != &m_entries)
    {
        CalculateSamples(*list, rate, m_multiplier);
        return;
    }
    CalculateSamples(m_entries, rate, m_multiplier);
    UpdateOrder();
}

bool TempoMap::UpdateOrder(bool mayAllocate)
{
    const int count = m_entries.CountItems();
    m_ticksOrdered = true;
    m_samplesOrdered = true;
    // One more than the entries: the end of the last one. The arrays only
    // ever grow, so maps of a size seen before need no new ones.
    if (count > 0 && count + 1 > m_indexCapacity && mayAllocate)
    {
        // The old arrays go first, and their contents are not needed, as the loop below fills the
        // new ones completely. If either allocation fails, both are dropped and the look-ups fall
        // back to reading entries.
        FreeIndex();
        m_startIndex = new (std::nothrow) int64_t[count + 1];
        m_sampleIndex = new (std::nothrow) int64_t[count + 1];
        if (m_startIndex == nullptr || m_sampleIndex == nullptr)
            FreeIndex();
        else
            m_indexCapacity = count + 1;
    }
    m_indexCount = count + 1 <= m_indexCapacity ? count : 0;
    if (m_indexCount != count)
    {
        // Without an index the lookups read the entries one by one.
        m_ticksOrdered = false;
        m_samplesOrdered = false;
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        const tempomapentry* entry = m_entries.ItemAtFast(i);
        // Sample starts are running sums, so they can only step backward where a length is
        // negative.
        if (entry->sampleLength < 0)
            m_samplesOrdered = false;
        const int64_t end = static_cast<int64_t>(entry->start) + entry->length;
        // Ticks count as ordered only if each entry ends where the next begins. The last entry is
        // left out: its end is compared separately by IndexAt and is not part of the searched
        // range.
        if (i + 1 < count && (entry->length < 0 || m_entries.ItemAtFast(i + 1)->start != end))
            m_ticksOrdered = false;
        m_startIndex[i] = entry->start;
        m_sampleIndex[i] = entry->sampleStart;
        // Writes the end of this entry into the slot after it. The next round overwrites it with
        // the next start, so after the loop only the end of the last entry remains there.
        m_startIndex[i + 1] = end;
        m_sampleIndex[i + 1] = AddSaturated(entry->sampleStart, entry->sampleLength);
    }
    return true;
}

int32_t TempoMap::TempoMapSampleRate() const
{
    // The entries hold the rate after the multiplier was applied; an empty map has none and
    // reports the engine's rate.
    const tempomapentry* first = m_entries.FirstItem();
    return first != nullptr ? first->sampleRate : AudioEngineSampleRate();
}

namespace
{
// The first index in from..count-1 whose value is greater than value (count
// when none is). Without data-dependent branches: random look-ups would
// mispredict half of them.
int UpperBound(const int64_t* values, int from, int count, int64_t value)
{
    int length = count - from;
    if (length <= 0)
        return from;
    // With the values 0, 256, 512 and a search for 300, base moves to 256, then stays since 512 is
    // greater, and the result is 1 + 1 = 2. Callers subtract 1 and get entry 1, the last one
    // starting at or before 300.
    const int64_t* base = values + from;
    while (length > 1)
    {
        const int half = length / 2;
        base = base[half] <= value ? base + half : base;
        length -= half;
    }
    return static_cast<int>(base - values) + (*base <= value ? 1 : 0);
}
} // namespace

// Returns an entry's index, or kBeforeFirst or kAfterLast. Both of these must be negative, since
// the callers recognise a hit by index >= 0.
int TempoMap::IndexAt(int32_t tick) const
{
    const int count = m_entries.CountItems();
    if (count == 0)
        return kAfterLast;
    if (m_ticksOrdered)
    {
        // Consecutive look-ups mostly stay in one stretch.
        const int hint = m_tickHint.load(std::memory_order_relaxed);
        // The hint may stem from an earlier map or another look-up, so its range is checked
        // against the current count and starts before it counts. That is why relaxed ordering is
        // enough.
        if (hint >= 0 && hint < count && m_startIndex[hint] <= tick &&
            tick < m_startIndex[hint + 1])
            return hint;
        // Entries follow each other: the last one starting at or before the
        // tick is the only one that can hold it.
        const int index = UpperBound(m_startIndex, 0, count, tick) - 1;
        if (index >= 0 && tick < m_startIndex[index + 1])
        {
            m_tickHint.store(index, std::memory_order_relaxed);
            return index;
        }
        return index < 0 ? kBeforeFirst : kAfterLast;
    }
    for (int i = 0; i < count; ++i)
    {
        if (Contains(m_entries.ItemAtFast(i), tick))
            return i;
    }
    return tick < m_entries.ItemAtFast(0)->start ? kBeforeFirst : kAfterLast;
}

// Outside the map the time line goes on in the tempo of the nearest end: backward from the first
// stretch, forward from the end of the last. An empty map gives 0.
int64_t TempoMap::SampleAt(int32_t tick) const
{
    if (m_entries.IsEmpty())
        return 0;
    const int index = IndexAt(tick);
    if (index >= 0)
    {
        const tempomapentry* entry = m_entries.ItemAtFast(index);
        return AddSaturated(entry->sampleStart,
                            SamplesForTicks(static_cast<int64_t>(tick) - entry->start, entry->tempo,
                                            entry->sampleRate));
    }
    if (index == kBeforeFirst)
    {
        const tempomapentry* first = m_entries.ItemAtFast(0);
        return SubtractSaturated(first->sampleStart,
                                 SamplesForTicks(static_cast<int64_t>(first->start) - tick,
                                                 first->tempo, first->sampleRate));
    }
    const tempomapentry* last = m_entries.LastItem();
    return AddSaturated(AddSaturated(last->sampleStart, last->sampleLength),
                        SamplesForTicks(static_cast<int64_t>(tick) -
                                            (static_cast<int64_t>(last->start) + last->length),
                                        last->tempo, last->sampleRate));
}

// Returns -1 both before the first and after the last stretch; BeatAt tells the two apart itself.
int TempoMap::FindSampleFrom(int64_t sample, int from) const
{
    const int count = m_entries.CountItems();
    if (from < 0)
        from = 0;
    if (m_samplesOrdered)
    {
        const int index = UpperBound(m_sampleIndex, from, count, sample) - 1;
        // The comparison with from matters when from equals count: UpperBound then returns count,
        // the index is count - 1, and without the check an entry before the search range would be
        // looked at.
        return index >= from && sample < m_sampleIndex[index + 1] ? index : -1;
    }
    for (int i = from; i < count; ++i)
    {
        if (ContainsSample(m_entries.ItemAtFast(i), sample))
            return i;
    }
    return -1;
}

bool TempoMap::SampleInEntry(int index, int64_t sample) const
{
    if (m_samplesOrdered)
        return m_sampleIndex[index] <= sample && sample < m_sampleIndex[index + 1];
    return ContainsSample(m_entries.ItemAtFast(index), sample);
}

int64_t TempoMap::SampleStartOf(int index) const
{
    return m_samplesOrdered ? m_sampleIndex[index] : m_entries.ItemAtFast(index)->sampleStart;
}

// Returns a tick position, not a beat number. Playback mostly moves forward in small steps, so the
// stretch found last and its neighbours are tried before the full search.
int32_t TempoMap::BeatAt(int64_t sample)
{
    const int count = m_entries.CountItems();
    if (count == 0)
        return 0;
    int found = -1;
    int from = 0;
    int cursor = m_cursor.load(std::memory_order_relaxed);
    if (cursor >= 0 && cursor < count)
    {
        if (sample < SampleStartOf(cursor))
        {
            --cursor;
            // The sample is already known to lie before the next stretch, so testing the start is
            // enough here.
            if (cursor >= 0 && SampleStartOf(cursor) <= sample)
                found = cursor;
        }
        else if (!SampleInEntry(cursor, sample))
        {
            ++cursor;
            if (cursor < count && SampleInEntry(cursor, sample))
                found = cursor;
            // The stretches up to the old cursor are ruled out, so the search starts behind them.
            // This may equal count, which FindSampleFrom accepts.
            from = cursor;
        }
        else
        {
            found = cursor;
        }
    }
    if (found < 0)
        found = FindSampleFrom(sample, from);
    if (found >= 0)
    {
        m_cursor.store(found, std::memory_order_relaxed);
        const tempomapentry* entry = m_entries.ItemAtFast(found);
        return ClampToInt32(static_cast<int64_t>(entry->start) +
                            TicksForSamples(SubtractSaturated(sample, entry->sampleStart),
                                            entry->tempo, entry->sampleRate));
    }
    const tempomapentry* last = m_entries.ItemAtFast(count - 1);
    // Past the end the last stretch simply goes on, counted from its start so that rounding
    // happens once.
    if (sample >= AddSaturated(last->sampleStart, last->sampleLength))
    {
        m_cursor.store(count - 1, std::memory_order_relaxed);
        return ClampToInt32(static_cast<int64_t>(last->start) +
                            TicksForSamples(SubtractSaturated(sample, last->sampleStart),
                                            last->tempo, last->sampleRate));
    }
    // Reached for samples before the map, which give tick 0. A cursor of -1 makes the next call
    // search from the beginning.
    m_cursor.store(-1, std::memory_order_relaxed);
    return 0;
}

int64_t TempoMap::SampleAt(double position) const
{
    const tempomapentry* first = m_entries.FirstItem();
    if (first == nullptr)
        return 0;
    double x = position;
    // The factor comes from the signature of the first stretch, even if the position falls into a
    // later one with another signature. Denominators not listed, 4 among them, leave the position
    // as it is.
    switch (first->signature.denominator)
    {
    case 1:
        x *= 0.25;
        break;
    case 2:
        x *= 0.5;
        break;
    case 8:
        x *= 2.0;
        break;
    case 16:
        x *= 4.0;
        break;
    case 32:
        x *= 8.0;
        break;
    default:
        break;
    }
    // The cut tick only selects the stretch. The offset below is computed from x itself, so the
    // fraction is kept: x = 1.5 in a stretch from tick 256 is 0.5 quarters in, 11025 samples at
    // rate 44100 and tempo 120.
    const int32_t tick = TruncToInt32(x * 256.0);
    const int index = IndexAt(tick);
    auto scaled = [](double quarters, const tempomapentry* entry)
    {
        if (!(entry->tempo > 0.0f))
            return int64_t{0};
        return TruncToInt64(quarters * entry->sampleRate * 60.0 / entry->tempo);
    };
    if (index >= 0)
    {
        const tempomapentry* entry = m_entries.ItemAtFast(index);
        return AddSaturated(entry->sampleStart, scaled(x - entry->start / 256.0, entry));
    }
    if (index == kBeforeFirst)
        return SubtractSaturated(first->sampleStart, scaled(first->start / 256.0 - x, first));
    const tempomapentry* last = m_entries.LastItem();
    return AddSaturated(
        AddSaturated(last->sampleStart, last->sampleLength),
        scaled(x - (static_cast<int64_t>(last->start) + last->length) / 256.0, last));
}

// The range includes a and excludes b, so a sample on the border of two neighbouring ranges
// belongs to just one of them.
bool TempoMap::IsSampleBetween(int64_t sample, int32_t a, int32_t b) const
{
    return SampleAt(a) <= sample && sample < SampleAt(b);
}

// Ticks outside the map take the tempo of the nearest end. Only an empty map returns 0, so callers
// that divide by the result have to expect it.
float TempoMap::TempoAt(int32_t tick) const
{
    if (m_entries.IsEmpty())
        return 0.0f;
    const int index = IndexAt(tick);
    if (index >= 0)
        return m_entries.ItemAtFast(index)->tempo;
    return (index == kBeforeFirst ? m_entries.FirstItem() : m_entries.LastItem())->tempo;
}

Signature TempoMap::SignatureAt(int32_t tick) const
{
    if (m_entries.IsEmpty())
        return Signature(4, 4);
    const int index = IndexAt(tick);
    if (index >= 0)
        return m_entries.ItemAtFast(index)->signature;
    return (index == kBeforeFirst ? m_entries.FirstItem() : m_entries.LastItem())->signature;
}

// Counts the bars before the signature run that holds the tick and reports where that run starts.
// The map must have entries. A tick past the end uses the last entry.
void TempoMap::WalkSignatures(int32_t tick, Signature* inForce, int32_t* runStart,
                              int32_t* barsBefore) const
{
    const int count = m_entries.CountItems();
    const int index = IndexAt(tick);
    const int stop = index >= 0 ? index : count - 1;
    Signature current(0, 0);
    int32_t start = m_entries.ItemAtFast(0)->start;
    int32_t bars = 0;
    for (int i = 0; i <= stop; ++i)
    {
        const tempomapentry* entry = m_entries.ItemAtFast(i);
        // True at the start, and after a stretch whose signature is not valid. Such a stretch adds
        // no bars, which also keeps an invalid numerator out of the division.
        if (!current.IsValid())
        {
            current = entry->signature;
            start = entry->start;
        }
        else if (entry->signature != current)
        {
            // Entries that differ only in tempo do not end a run. When a run ends, its broken bar
            // counts whole: 1280 ticks of 4/4 with 256 ticks per beat are 5 beats, so the new
            // signature begins at bar 2.
            const int64_t beats =
                (static_cast<int64_t>(entry->start) - start) / BeatLength(current);
            bars += CeilDivide(ClampToInt32(beats), current.numerator);
            current = entry->signature;
            start = entry->start;
        }
    }
    *inForce = current;
    *runStart = start;
    *barsBefore = bars;
}

// The bar written to the pointer counts from the beginning, while the return value counts from the
// start of the current signature. Each output pointer may be null. Bars and beats start at 0.
int32_t TempoMap::GetBarAndBeat(int32_t tick, int32_t* bar, int32_t* beat, Signature* signature,
                                int32_t* signatureStart, Signature rootSignature) const
{
    int32_t barValue = 0;
    int32_t beatValue = 0;
    int32_t result = 0;
    Signature inForce = rootSignature;
    int32_t start = 0;
    if (m_entries.IsEmpty())
    {
        // Counting in a signature that is not valid (numerator 0) would
        // divide by zero: bar 0, beat 0.
        if (rootSignature.IsValid())
        {
            const int32_t q = tick / BeatLength(rootSignature);
            barValue = q / rootSignature.numerator;
            beatValue = q % rootSignature.numerator;
            result = barValue;
        }
    }
    else if (tick < m_entries.ItemAtFast(0)->start)
    {
        inForce = m_entries.ItemAtFast(0)->signature;
        if (inForce.numerator > 0)
        {
            // 100 bars of offset make the division count bars before the
            // start downward.
            const int32_t q = tick / BeatLength(inForce) + 100 * inForce.numerator;
            barValue = q / inForce.numerator - 100;
            beatValue = q % inForce.numerator;
            result = barValue;
        }
    }
    else
    {
        int32_t bars = 0;
        WalkSignatures(tick, &inForce, &start, &bars);
        barValue = bars;
        if (inForce.numerator > 0)
        {
            const int32_t d =
                ClampToInt32((static_cast<int64_t>(tick) - start) / BeatLength(inForce));
            // With 2 bars before a 3/4 run that starts at tick 1280, tick 2304 lies 4 beats of 256
            // ticks in: the result is 1, the bar is 2 + 1 = 3 and the beat is 1.
            result = d / inForce.numerator;
            barValue = bars + result;
            beatValue = d % inForce.numerator;
        }
    }
    if (bar != nullptr)
        *bar = barValue;
    if (beat != nullptr)
        *beat = beatValue;
    if (signature != nullptr)
        *signature = inForce;
    if (signatureStart != nullptr)
        *signatureStart = start;
    return result;
}

int32_t TempoMap::GetFirstSignaturePosition(int32_t tick) const
{
    // WalkSignatures reads the first entry unchecked, so an empty map has to be turned away here.
    if (m_entries.IsEmpty() || tick < m_entries.ItemAtFast(0)->start)
        return 0;
    Signature inForce;
    int32_t start = 0;
    int32_t bars = 0;
    WalkSignatures(tick, &inForce, &start, &bars);
    return start;
}

// Marks the fragments on the third level where scale, tempo or signature change, and notes which
// fragment the new value comes from. The first fragment visited is always marked, so that a
// starting value is on record.
void TempoMap::RegenerateScaleTempoSignatureChanges(SongFragment* root, bool scales)
{
    if (root == nullptr)
        return;
    bool scaleRecorded = false;
    bool tempoRecorded = false;
    bool signatureRecorded = false;
    SongFragment* scaleSource = nullptr;
    SongFragment* tempoSource = nullptr;
    SongFragment* signatureSource = nullptr;
    bool hasPrevious = false;
    ScaleKey previousScale;
    float previousTempo = 0.0f;
    Signature previousSignature;
    for (int p = 0; p < root->CountChildren(); ++p)
    {
        SongFragment* part = root->ChildAt(p);
        for (int l = 0; l < part->CountChildren(); ++l)
        {
            SongFragment* line = part->ChildAt(l);
            for (int c = 0; c < line->CountChildren(); ++c)
            {
                SongFragment* fragment = line->ChildAt(c);
                SongFragment* s = nullptr;
                SongFragment* t = nullptr;
                SongFragment* g = nullptr;
                // Scale lookups may allocate (an "Auto" scale prepares its
                // chord); a tempo change leaves the scale markers as they are.
                const Scale* scale = scales ? fragment->FindScale(kUsage, &s) : nullptr;
                const float tempo = fragment->FindTempo(kUsage, &t);
                const Signature signature = fragment->FindSignature(kUsage, &g);

                if (scales)
                {
                    fragment->scaleChange = false;
                    fragment->scaleChangeSource = nullptr;
                }
                fragment->tempoChange = false;
                fragment->tempoChangeSource = nullptr;
                fragment->signatureChange = false;
                fragment->signatureChangeSource = nullptr;

                // A different source is not enough: two parts that both set tempo 120 on their own
                // produce no second marker. The scale pointer is null when scales is false, so
                // that flag has to be tested before it is read.
                if (scales && (!scaleRecorded || (s != scaleSource &&
                                                  (!hasPrevious || !previousScale.Same(*scale)))))
                {
                    fragment->scaleChange = true;
                    fragment->scaleChangeSource = s;
                    scaleRecorded = true;
                    scaleSource = s;
                }
                if (!tempoRecorded || (t != tempoSource && tempo != previousTempo))
                {
                    fragment->tempoChange = true;
                    fragment->tempoChangeSource = t;
                    tempoRecorded = true;
                    tempoSource = t;
                }
                if (!signatureRecorded || (g != signatureSource && signature != previousSignature))
                {
                    fragment->signatureChange = true;
                    fragment->signatureChangeSource = g;
                    signatureRecorded = true;
                    signatureSource = g;
                }
                // Kept by value: an "Auto" scale lives in a per-thread slot
                // the next lookup overwrites.
                if (scales)
                    previousScale.Take(*scale);
                // The previous value is renewed for every fragment, marked or not, whereas the
                // source is only renewed with a marker.
                previousTempo = tempo;
                previousSignature = signature;
                hasPrevious = true;
            }
        }
    }
}

// Returns whether the song has audio clips that were adjusted, not whether the map was rebuilt;
// regenerated reports that. The lock is held to the end, because markers and clips are written to
// the song after the map is done.
bool TempoMap::TempoChanged(Song& song, bool onlyMidiTracks, bool mayAllocate, bool* regenerated)
{
    if (regenerated != nullptr)
        *regenerated = false;
    if (song.IsReservedToOtherThread() || !song.Lock())
        return false;
    const bool generated = Generate(song.TopFragment(), BaseRate(onlyMidiTracks), mayAllocate);
    if (regenerated != nullptr)
        *regenerated = generated;
    if (!generated && !mayAllocate)
    {
        // Markers and clips follow the map: all of it waits for the next
        // regeneration that may allocate.
        song.Unlock();
        return false;
    }
    // Without permission to allocate, the scale markers are left out, since looking up a scale may
    // allocate.
    RegenerateScaleTempoSignatureChanges(song.TopFragment(), mayAllocate);
    bool clips = false;
    for (int t = 0; t < song.CountTracks(); ++t)
    {
        Track* track = song.TrackAt(t);
        if (track == nullptr || track->GetTrackType() != kTrackAudio)
            continue;
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* instance = track->PhraseAt(p);
            if (instance == nullptr)
                continue;
            // The clip's length in ticks depends on the tempo: 88200 frames from tick 0 at rate
            // 44100 are 1024 ticks at tempo 120 and 512 at tempo 60. The new map must already be
            // in place, as both conversions read it.
            clips = true;
            // The clip keeps its duration in samples.
            const int64_t end =
                AddSaturated(SampleAt(instance->position), instance->def.audioFrames);
            const int32_t length =
                ClampToInt32(static_cast<int64_t>(BeatAt(end)) - instance->position);
            instance->def.length = length;
            instance->SetLength(length);
        }
    }
    song.Unlock();
    return clips;
}

bool TempoMap::SampleRateChanged(Song& song, bool onlyMidiTracks)
{
    bool clips = false;
    // One audio track with a phrase settles the answer, so the search stops there.
    for (int t = 0; t < song.CountTracks() && !clips; ++t)
    {
        const Track* track = song.TrackAt(t);
        clips =
            track != nullptr && track->GetTrackType() == kTrackAudio && track->CountPhrases() > 0;
    }
    // The outcome does not affect the return value, which only tells whether audio clips exist.
    // Unlike TempoChanged, this leaves clip lengths and markers as they are.
    Generate(song, onlyMidiTracks);
    return clips;
}
