// The chord fingering searches and the duplicate rule of fingering lists.
//
// Both searches enumerate, per base fret and pass, every combination of the
// strings' candidates inside the window, in a fixed order (ascending base,
// then pass, then candidates by ascending fret, the last string fastest).
// Every filter and the finger count depend only on the strings and frets of
// a fingering, so a found fingering is judged and checked against those kept
// so far at once: the kept list is the one that filtering the whole found list
// after removing its repeats would give, without holding a million repeats.
#include "GuitarChordSearch.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

constexpr int kMaxStrings = guitar_fingering::kMaxPositions;
constexpr int kMaxFrets = 128; // frets are signed 8-bit: 0..127
constexpr guitar_note kEmptyPattern{-1, -1, -1, 0};

int PositionsCounted(const guitar_fingering& f)
{
    return f.count < 0 ? 0 : (f.count > kMaxStrings ? kMaxStrings : f.count);
}

uint64_t HashPositions(const guitar_fingering& f)
{
    // FNV-1a over the count and the (string, fret) pairs SamePositions compares.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t byte)
    {
        h ^= byte;
        h *= 1099511628211ull;
    };
    mix(static_cast<uint8_t>(f.count));
    for (int i = 0; i < PositionsCounted(f); i++)
    {
        mix(static_cast<uint8_t>(f.positions[i].string));
        mix(static_cast<uint8_t>(f.positions[i].fret));
    }
    return h;
}

// Open addressing over indices into a fingering array that only grows at its
// end; the array itself holds the keys.
class FingeringSet
{
public:
    // True when items[index] equals none of the items inserted before; it is
    // then inserted.
    bool InsertIfNew(const guitar_fingering* items, int index)
    {
        if ((m_used + 1) * 2 > static_cast<int64_t>(m_slots.size()))
            Grow(items);
        const guitar_fingering& f = items[index];
        const size_t mask = m_slots.size() - 1;
        for (size_t at = HashPositions(f) & mask;; at = (at + 1) & mask)
        {
            const int32_t held = m_slots[at];
            if (held < 0)
            {
                m_slots[at] = index;
                m_used++;
                return true;
            }
            if (items[held].SamePositions(f))
                return false;
        }
    }

private:
    void Grow(const guitar_fingering* items)
    {
        std::vector<int32_t> old;
        old.swap(m_slots);
        m_slots.assign(old.empty() ? 64 : old.size() * 2, -1);
        const size_t mask = m_slots.size() - 1;
        for (int32_t held : old)
        {
            if (held < 0)
                continue;
            size_t at = HashPositions(items[held]) & mask;
            while (m_slots[at] >= 0)
                at = (at + 1) & mask;
            m_slots[at] = held;
        }
    }

    std::vector<int32_t> m_slots;
    int64_t m_used = 0;
};

struct Search
{
    // Set up by the entry points.
    bool pitchClasses = false;
    int strings = 0;
    int capo = 0;
    int openNotes[kMaxStrings]{}; // with the capo, in int
    int spread = 0;
    int minPlayed = 0;
    int minInterval = 0;
    int maxFingers = 4;
    uint64_t wanted[2]{}; // bit per pitch class or MIDI note

    // Candidates per string, ascending fret (capo-relative).
    guitar_note candidates[kMaxStrings][kMaxFrets];
    int candidateCount[kMaxStrings]{};

    guitar_note work[kMaxStrings];
    int base = 0;
    TArray<guitar_fingering> found;
    FingeringSet seen;

    Search()
    {
        for (auto& position : work)
            position = kEmptyPattern;
    }

    static bool Has(const uint64_t* bits, int value)
    {
        return (bits[value >> 6] >> (value & 63)) & 1u;
    }

    // Notes outside the MIDI range never sound.
    void BuildCandidates(int firstFret, int lastFret)
    {
        for (int s = 0; s < strings; s++)
        {
            candidateCount[s] = 0;
            for (int f = firstFret; f <= lastFret; f++)
            {
                const int sounding = openNotes[s] + f;
                if (sounding < 0 || sounding > 127)
                    continue;
                const int note = pitchClasses ? sounding % 12 : sounding;
                if (!Has(wanted, note))
                    continue;
                candidates[s][candidateCount[s]++] =
                    guitar_note{static_cast<signed char>(s), static_cast<signed char>(f), -1,
                                static_cast<signed char>(note)};
            }
        }
    }

    // What the strings placed so far already decide. A fingering that breaks
    // a rule at the first strings breaks it with any later ones: fingers only
    // grow as strings are added, a silent string after a played one leaves a
    // gap as soon as another plays, close pairs stay close. Such branches are
    // cut; every fingering they hold would be removed by the filters anyway.
    struct Partial
    {
        int played = 0;
        int lowest = 1000; // neck fret
        int atLowest = 0;
        bool closed = false; // a silent string follows a played one
    };

    void Place(int s, Partial partial)
    {
        const int top = base + spread;
        bool any = false;
        for (int i = 0; i < candidateCount[s]; i++)
        {
            const int fret = candidates[s][i].fret;
            if (fret < base)
                continue;
            if (fret > top)
                break;
            any = true;
            if (partial.closed)
                return;
            Partial next = partial;
            const int neck = fret + capo;
            if (neck < next.lowest)
            {
                next.lowest = neck;
                next.atLowest = 1;
            }
            else if (neck == next.lowest)
                next.atLowest++;
            next.played++;
            if (next.played - next.atLowest + (next.lowest > 0 ? 1 : 0) > maxFingers)
                continue;
            if (TooClose(s, openNotes[s] + fret))
                continue;
            work[s] = candidates[s][i];
            Next(s, next);
        }
        if (!any)
        {
            work[s].string = static_cast<signed char>(s);
            work[s].fret = -1;
            if (partial.played > 0)
                partial.closed = true;
            Next(s, partial);
        }
    }

    // The played strings before s are the ones right below it.
    bool TooClose(int s, int sounding) const
    {
        if (!pitchClasses || minInterval <= 0)
            return false;
        for (int a = s - 1; a >= 0 && work[a].fret >= 0; a--)
        {
            const int d = sounding - (openNotes[a] + work[a].fret);
            if ((d < 0 ? -d : d) < minInterval)
                return true;
        }
        return false;
    }

    void Next(int s, const Partial& partial)
    {
        if (s + 1 < strings)
            Place(s + 1, partial);
        else
            Judge();
    }

    void Judge()
    {
        int played = 0;
        int first = -1;
        int last = -1;
        for (int s = 0; s < strings; s++)
        {
            if (work[s].fret < 0)
                continue;
            played++;
            if (first < 0)
                first = s;
            last = s;
        }
        if (played == 0)
            return;
        if (pitchClasses && work[0].fret < 0 && work[strings - 1].fret < 0)
            return;
        if (last - first + 1 != played) // a silent string between played ones
            return;
        if (played < minPlayed)
            return;
        if (pitchClasses && strings >= 2 && minInterval > 0)
        {
            for (int a = first; a <= last; a++)
                for (int b = a + 1; b <= last; b++)
                {
                    const int d = (openNotes[a] + work[a].fret) - (openNotes[b] + work[b].fret);
                    if ((d < 0 ? -d : d) < minInterval)
                        return;
                }
        }
        int lowest = 1000;
        for (int s = first; s <= last; s++)
            lowest = std::min(lowest, work[s].fret + capo);
        int fingers = lowest > 0 ? 1 : 0;
        uint64_t sounded[2]{};
        for (int s = first; s <= last; s++)
        {
            if (work[s].fret + capo > lowest)
                fingers++;
            sounded[work[s].note >> 6] |= uint64_t{1} << (work[s].note & 63);
        }
        if (fingers > maxFingers)
            return;
        if ((wanted[0] & ~sounded[0]) != 0 || (wanted[1] & ~sounded[1]) != 0)
            return;

        guitar_fingering* f = found.AddItemDirect();
        if (f == nullptr)
            return;
        for (int s = 0; s < kMaxStrings; s++)
            f->positions[s] = s < strings ? work[s] : kEmptyPattern;
        for (int s = 0; s < strings; s++)
            if (f->positions[s].fret >= 0)
                f->positions[s].fret = static_cast<signed char>(f->positions[s].fret + capo);
        f->count = static_cast<signed char>(strings);
        f->fingers = static_cast<signed char>(fingers);
        f->status = 0;
        if (!seen.InsertIfNew(found.Items(), found.CountItems() - 1))
            found.RemoveLast();
    }

    // Base frets ascending; per base the full pass, then the passes that
    // leave the first one, two or three strings silent.
    void Run(int firstFret, int lastFret, int extraPasses)
    {
        BuildCandidates(firstFret, lastFret);
        for (base = firstFret; base <= lastFret; base++)
        {
            Place(0, Partial{});
            for (int pass = 1; pass <= extraPasses; pass++)
            {
                work[pass - 1].string = static_cast<signed char>(pass - 1);
                work[pass - 1].fret = -1;
                // With every string silent nothing would pass the filters.
                if (pass < strings)
                    Place(pass, Partial{});
            }
        }
    }
};

bool UsableTuning(const guitar_tuning& tuning)
{
    return tuning.string_count >= 1 && tuning.string_count <= kMaxStrings;
}

// Working frets count from the capo; a negative capo counts as none.
void Prepare(Search& search, const guitar_tuning& tuning, int fromFret, int toFret,
             int& firstFret, int& lastFret)
{
    search.strings = tuning.string_count;
    search.capo = tuning.capo > 0 ? tuning.capo : 0;
    for (int s = 0; s < search.strings; s++)
        search.openNotes[s] = tuning.notes[s] + search.capo;
    firstFret = std::max(fromFret, search.capo) - search.capo;
    lastFret = toFret - search.capo;
}

bool LowestFretFirst(const guitar_fingering& a, const guitar_fingering& b)
{
    if (a.LowestFret() != b.LowestFret())
        return a.LowestFret() < b.LowestFret();
    if (a.ActiveStrings() != b.ActiveStrings())
        return a.ActiveStrings() > b.ActiveStrings();
    return a.fingers < b.fingers;
}

bool FewestFingersFirst(const guitar_fingering& a, const guitar_fingering& b)
{
    if (a.fingers != b.fingers)
        return a.fingers < b.fingers;
    if (a.ActiveStrings() != b.ActiveStrings())
        return a.ActiveStrings() > b.ActiveStrings();
    return a.LowestFret() < b.LowestFret();
}

bool MostStringsFirst(const guitar_fingering& a, const guitar_fingering& b)
{
    if (a.ActiveStrings() != b.ActiveStrings())
        return a.ActiveStrings() > b.ActiveStrings();
    if (a.LowestFret() != b.LowestFret())
        return a.LowestFret() < b.LowestFret();
    return a.fingers < b.fingers;
}

bool BestScoreFirst(const guitar_fingering& a, const guitar_fingering& b)
{
    const float sa = a.CalculateScore();
    const float sb = b.CalculateScore();
    if (sa != sb)
        return sa < sb;
    if (a.LowestFret() != b.LowestFret())
        return a.LowestFret() < b.LowestFret();
    if (a.ActiveStrings() != b.ActiveStrings())
        return a.ActiveStrings() > b.ActiveStrings();
    return a.fingers < b.fingers;
}

// Stable: fingerings that tie on every key keep the order they were found in.
void SortFingerings(TArray<guitar_fingering>& list, guitar_fingering_sorting sorting,
                    bool withScore)
{
    switch (sorting)
    {
    case sort_by_lowest_fret:
        std::stable_sort(list.begin(), list.end(), LowestFretFirst);
        break;
    case sort_by_fingers:
        std::stable_sort(list.begin(), list.end(), FewestFingersFirst);
        break;
    case sort_by_played_strings:
        std::stable_sort(list.begin(), list.end(), MostStringsFirst);
        break;
    case sort_by_score:
        if (withScore)
            std::stable_sort(list.begin(), list.end(), BestScoreFirst);
        break;
    default:
        break;
    }
}

} // namespace

template <>
int TArray<guitar_fingering>::RemoveDuplicateItems()
{
    if (m_count < 2)
        return 0;
    FingeringSet seen;
    int kept = 0;
    for (int i = 0; i < m_count; i++)
    {
        if (kept != i)
            m_data[kept] = m_data[i];
        if (seen.InsertIfNew(m_data, kept))
            kept++;
    }
    const int removed = m_count - kept;
    m_count = kept;
    return removed;
}

guitar_error_t FindPossibleFingerings2(TArray<int>& notes, TArray<guitar_fingering>& result,
                                       guitar_tuning tuning, signed char from_fret,
                                       signed char to_fret, signed char max_spread,
                                       signed char max_fingers, guitar_fingering_sorting sorting,
                                       signed char minimum_notes, signed char minimum_interval)
{
    result.MakeEmpty();
    if (!UsableTuning(tuning))
        return -1;

    // The search is large (candidate tables and the found list).
    auto search = std::make_unique<Search>();
    search->pitchClasses = true;

    // Pitch classes in list order, repeats dropped, cut to the string count.
    guitar_error_t code = 0;
    int classes = 0;
    for (int note : notes)
    {
        const int pc = ((note % 12) + 12) % 12;
        if (Search::Has(search->wanted, pc))
            continue;
        if (classes == tuning.string_count)
        {
            code = -2;
            break;
        }
        search->wanted[0] |= uint64_t{1} << pc;
        classes++;
    }
    if (classes == 0)
        return -1;

    const int minNotes = minimum_notes >= 3 && minimum_notes <= 6 ? minimum_notes : 6;
    search->minPlayed = minNotes;
    search->minInterval = minimum_interval;
    search->spread = max_spread;
    search->maxFingers = max_fingers >= 1 && max_fingers <= 5 ? max_fingers : 4;
    int firstFret = 0;
    int lastFret = 0;
    Prepare(*search, tuning, from_fret, to_fret, firstFret, lastFret);
    search->Run(firstFret, lastFret, 6 - minNotes);

    SortFingerings(search->found, sorting, true);
    result = std::move(search->found);
    return result.IsEmpty() ? -1 : code;
}

void FindPossibleFingeringsForAbsoluteNotes(TArray<int>& notes, TArray<guitar_fingering>& result,
                                            guitar_tuning tuning, signed char from_fret,
                                            signed char to_fret, signed char max_spread,
                                            signed char max_fingers,
                                            guitar_fingering_sorting sorting)
{
    result.MakeEmpty();
    const int entries = notes.CountItems();
    if (!UsableTuning(tuning) || entries == 0 || entries > tuning.string_count)
        return;

    auto search = std::make_unique<Search>();
    for (int note : notes)
    {
        // A note no string can sound leaves every fingering incomplete.
        if (note < 0 || note > 127)
            return;
        search->wanted[note >> 6] |= uint64_t{1} << (note & 63);
    }
    search->minPlayed = entries;
    search->spread = max_spread;
    search->maxFingers = max_fingers >= 1 && max_fingers <= 4 ? max_fingers : 4;
    int firstFret = 0;
    int lastFret = 0;
    Prepare(*search, tuning, from_fret, to_fret, firstFret, lastFret);
    const int extraPasses = entries <= 3 ? 3 : (entries <= 4 ? 2 : (entries <= 5 ? 1 : 0));
    search->Run(firstFret, lastFret, extraPasses);

    SortFingerings(search->found, sorting, false);
    result = std::move(search->found);
}
