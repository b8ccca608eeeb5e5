// Chord detection from notes. Two strategies: block chords (notes struck
// together) are cut wherever a new group starts and named with the forced
// lookup; anything else is cut into bars weighted by how long each pitch
// class sounds, with crowded bars re-examined beat by beat and unrecognised
// bars joined to their neighbours.
//
// The notes need not be sorted and every scan keeps list order, since the
// first-seen order of pitch classes decides ties. To stay linear in the
// number of bars, the notes are indexed once by start tick; a section's fill
// asks the index for the notes that can count and then visits them in list
// order, which gives the same entries, weights and sums as a full scan.
// Bars where no note starts or ends fill alike, so each run of them is
// filled once, and the passes name spans from a cache keyed by the ticks
// their notes reach: the fills follow the notes, and each bar costs only a
// small list entry. The result keeps one chord per bar; DetectChordRuns gives
// each run of equal bars once, so that its callers allocate by the notes.
#include "ChordDetection.h"

#include "ChordDB.h"
#include "Scale.h"
#include "Signature.h"
#include "TList.h"
#include "TickSnapping.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

constexpr int kBlockTolerance = 24;
constexpr int kStaggerTicks = 13;
constexpr int kBlockGrid = 64;
// The block-chord test compares each note with the later notes that start
// while it sounds. Input where every note overlaps every other would need
// n^2 / 2 comparisons; past this many the input counts as not block chords.
constexpr int64_t kMaxBlockTestPairs = int64_t(1) << 25;

bool IsValidNote(const noteinfo& n)
{
    return n.note >= 0 && n.note <= 127;
}

int PitchClassOf(int value)
{
    const int pc = value % 12;
    return pc < 0 ? pc + 12 : pc;
}

int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int MaskOf(TArray<notequality>& notes, int count)
{
    int mask = 0;
    const int n = std::min(count, notes.CountItems());
    for (int i = 0; i < n; i++)
        mask |= 2048 >> PitchClassOf(notes.ItemAt(i).note);
    return mask;
}

bool TotalPresent(const long long* totals, int pitchClass)
{
    return totals != nullptr && totals[PitchClassOf(pitchClass)] > 0;
}

void ResetSection(chordsection& section, int start, int length)
{
    section.start = start;
    section.length = length;
    section.found = false;
    section.chord.SetToCMajor();
    section.lowest = -1;
    section.total = 0;
    // Refilled sections start empty, so they name what a fresh one would.
    section.notes.MakeEmpty();
    // Room for the twelve pitch classes at most, rather than the default
    // step of 128: a long range holds tens of thousands of sections.
    section.notes.resize(12, false);
}

void NoteLowest(chordsection& section, int note)
{
    if (section.lowest == -1 || section.lowest > note)
        section.lowest = static_cast<int16_t>(note);
}

// Heaviest first; equal weights keep their order (insertion sort, at most
// twelve entries).
void SortByWeight(TArray<notequality>& notes)
{
    const int n = notes.CountItems();
    for (int i = 1; i < n; i++)
    {
        const notequality item = notes.ItemAt(i);
        int j = i;
        while (j > 0 && notes.ItemAt(j - 1).weight < item.weight)
        {
            notes.ItemAt(j) = notes.ItemAt(j - 1);
            j--;
        }
        notes.ItemAt(j) = item;
    }
}

float SumWeights(TArray<notequality>& notes)
{
    float total = 0;
    for (int i = 0; i < notes.CountItems(); i++)
        total += notes.ItemAt(i).weight;
    return total;
}

// Removes entries from the end while lighter than limit, keeping three.
void PruneBelow(TArray<notequality>& notes, float limit)
{
    while (notes.CountItems() > 3 && notes.ItemAt(notes.CountItems() - 1).weight < limit)
        notes.RemoveItem(notes.CountItems() - 1);
}

// The notes sorted by start with a segment tree of the greatest and least end
// below each node. Answers, in list order, the notes that may overlap a span
// or fit a quantized span; the callers apply the exact rules.
class NoteIndex
{
public:
    explicit NoteIndex(const TArray<noteinfo>& notes)
    {
        const int n = notes.CountItems();
        m_order.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; i++)
            m_order[static_cast<size_t>(i)] = i;
        const noteinfo* items = notes.Items();
        std::stable_sort(m_order.begin(), m_order.end(),
                         [items](int a, int b) { return items[a].start < items[b].start; });
        m_starts.resize(static_cast<size_t>(n));
        m_leaves = 1;
        while (m_leaves < n)
            m_leaves *= 2;
        m_maxEnd.assign(static_cast<size_t>(2 * m_leaves), INT32_MIN);
        m_minEnd.assign(static_cast<size_t>(2 * m_leaves), INT32_MAX);
        for (int k = 0; k < n; k++)
        {
            const noteinfo& note = items[m_order[static_cast<size_t>(k)]];
            m_starts[static_cast<size_t>(k)] = note.start;
            m_maxEnd[static_cast<size_t>(m_leaves + k)] = note.end;
            m_minEnd[static_cast<size_t>(m_leaves + k)] = note.end;
        }
        for (int i = m_leaves - 1; i >= 1; i--)
        {
            const size_t l = static_cast<size_t>(2 * i);
            m_maxEnd[static_cast<size_t>(i)] = std::max(m_maxEnd[l], m_maxEnd[l + 1]);
            m_minEnd[static_cast<size_t>(i)] = std::min(m_minEnd[l], m_minEnd[l + 1]);
        }
    }

    // Notes with start < spanEnd and end >= spanStart.
    void Overlapping(int64_t spanStart, int64_t spanEnd, std::vector<int>& out) const
    {
        out.clear();
        const int count = static_cast<int>(
            std::lower_bound(m_starts.begin(), m_starts.end(), spanEnd, Less) - m_starts.begin());
        CollectMaxEnd(1, 0, m_leaves, count, spanStart, out);
        std::sort(out.begin(), out.end());
    }

    // Notes with start >= from and end <= endAtMost.
    void StartingFrom(int64_t from, int64_t endAtMost, std::vector<int>& out) const
    {
        out.clear();
        const int first = static_cast<int>(
            std::lower_bound(m_starts.begin(), m_starts.end(), from, Less) - m_starts.begin());
        CollectMinEnd(1, 0, m_leaves, first, endAtMost, out);
        std::sort(out.begin(), out.end());
    }

private:
    static bool Less(int32_t value, int64_t key) { return value < key; }

    // Leaves [lo, hi) of node; collects those below `count` whose end >= atLeast.
    void CollectMaxEnd(int node, int lo, int hi, int count, int64_t atLeast,
                       std::vector<int>& out) const
    {
        if (lo >= count || m_maxEnd[static_cast<size_t>(node)] < atLeast)
            return;
        if (hi - lo == 1)
        {
            out.push_back(m_order[static_cast<size_t>(lo)]);
            return;
        }
        const int mid = (lo + hi) / 2;
        CollectMaxEnd(2 * node, lo, mid, count, atLeast, out);
        CollectMaxEnd(2 * node + 1, mid, hi, count, atLeast, out);
    }

    // Leaves [lo, hi) of node; collects those from `first` on whose end <= atMost.
    void CollectMinEnd(int node, int lo, int hi, int first, int64_t atMost,
                       std::vector<int>& out) const
    {
        if (hi <= first || m_minEnd[static_cast<size_t>(node)] > atMost)
            return;
        if (hi - lo == 1)
        {
            if (lo < static_cast<int>(m_order.size()))
                out.push_back(m_order[static_cast<size_t>(lo)]);
            return;
        }
        const int mid = (lo + hi) / 2;
        CollectMinEnd(2 * node, lo, mid, first, atMost, out);
        CollectMinEnd(2 * node + 1, mid, hi, first, atMost, out);
    }

    std::vector<int> m_order;
    std::vector<int32_t> m_starts;
    std::vector<int32_t> m_maxEnd;
    std::vector<int32_t> m_minEnd;
    int m_leaves = 1;
};

// Sections filled from notes by detection on this thread.
thread_local int64_t t_sectionFills = 0;

// The weighted fill over the notes at the given indexes (all notes when null).
void FillWeighted(TArray<noteinfo>& notes, chordsection& section, int start, int length,
                  const std::vector<int>* indexes)
{
    ResetSection(section, start, length);
    const int64_t s = start;
    const int64_t e = s + length;
    const int count = indexes != nullptr ? static_cast<int>(indexes->size()) : notes.CountItems();
    for (int k = 0; k < count; k++)
    {
        const noteinfo& note = notes.ItemAt(indexes != nullptr ? (*indexes)[size_t(k)] : k);
        if (!IsValidNote(note) || note.end < s || note.start >= e)
            continue;
        float weight;
        if (note.start < s)
            weight = note.end < e ? static_cast<float>(note.end - s) / 2.0f
                                  : static_cast<float>(length) / 2.0f;
        else if (note.end > e)
            weight = static_cast<float>(e - note.start) / 2.0f;
        else
            weight = static_cast<float>(int64_t(note.end) - note.start);
        const int pc = note.note % 12;
        int i = 0;
        while (i < section.notes.CountItems() && section.notes.ItemAt(i).note != pc)
            i++;
        if (i < section.notes.CountItems())
            section.notes.ItemAt(i).weight += weight;
        else
            section.notes.AddItem(notequality{pc, weight});
        NoteLowest(section, note.note);
    }
    SortByWeight(section.notes);
    section.total = SumWeights(section.notes);
    PruneBelow(section.notes, section.total * 0.01f);
}

void FillQuantized(TArray<noteinfo>& notes, chordsection& section, int start, int length,
                   int tolerance, const std::vector<int>* indexes)
{
    ResetSection(section, start, length);
    const int64_t s = start;
    const int64_t e = s + length;
    const int64_t t = tolerance;
    const int count = indexes != nullptr ? static_cast<int>(indexes->size()) : notes.CountItems();
    for (int k = 0; k < count; k++)
    {
        const noteinfo& note = notes.ItemAt(indexes != nullptr ? (*indexes)[size_t(k)] : k);
        if (!IsValidNote(note))
            continue;
        const int64_t ns = note.start;
        if (ns < s - t || ns == e || (ns - e <= t && e - ns <= t) || note.end > e + t)
            continue;
        const int pc = note.note % 12;
        int i = 0;
        while (i < section.notes.CountItems() && section.notes.ItemAt(i).note != pc)
            i++;
        if (i == section.notes.CountItems())
            section.notes.AddItem(notequality{pc, 1.0f});
        NoteLowest(section, note.note);
    }
}

// One detection call's notes (the valid ones) and their index.
struct DetectionInput
{
    TArray<noteinfo>& notes;
    NoteIndex index;
    int64_t greatestEnd = 0;
    std::vector<int> scratch;
    // The exact look-up depends only on the mask and the lowest note's class,
    // so each pair is asked of the database once per call.
    std::unordered_map<int, std::unique_ptr<BasicChord>> named;

    // What a span names, by the span cut down to the ticks its notes reach
    // (see NameSpan).
    std::map<std::pair<int64_t, int64_t>, const BasicChord*> spans;
    chordsection spanScratch;

    // The exact look-up's chord for the section, null for none.
    const BasicChord* Lookup(chordsection& section)
    {
        const int mask = MaskOf(section.notes, section.notes.CountItems());
        const int key = mask * 16 + (section.lowest >= 0 ? section.lowest % 12 + 1 : 0);
        auto it = named.find(key);
        if (it == named.end())
        {
            std::unique_ptr<BasicChord> chord(new (std::nothrow) BasicChord());
            if (chord != nullptr &&
                !FindChordForNotes(section.notes, section.notes.CountItems(), section.lowest, *chord))
                chord.reset();
            it = named.emplace(key, std::move(chord)).first;
        }
        return it->second.get();
    }

    bool Name(chordsection& section)
    {
        const BasicChord* chord = Lookup(section);
        if (chord == nullptr)
            return false;
        section.chord = *chord;
        return true;
    }

    // The exact look-up over the weighted fill of [start, start + length).
    // Ticks at either end that no note of the span reaches change neither
    // which notes count nor their weights, so a span that grows over empty
    // bars is named from the cache: absorbing a run of empty bars one by one
    // fills one section, not one per bar.
    const BasicChord* NameSpan(int start, int length)
    {
        const int64_t s = start;
        const int64_t e = s + length;
        index.Overlapping(s, e, scratch);
        int64_t lo = e;
        int64_t hi = s;
        for (int i : scratch)
        {
            const noteinfo& note = notes.ItemAt(i);
            lo = std::min<int64_t>(lo, std::min(note.start, note.end));
            hi = std::max<int64_t>(hi, int64_t(std::max(note.start, note.end)) + 1);
        }
        const std::pair<int64_t, int64_t> key =
            scratch.empty() ? std::make_pair(int64_t(1), int64_t(0))
                            : std::make_pair(std::max(s, lo), std::min(e, hi));
        auto it = spans.find(key);
        if (it == spans.end())
        {
            Fill(spanScratch, start, length);
            it = spans.emplace(key, Lookup(spanScratch)).first;
        }
        return it->second;
    }

    explicit DetectionInput(TArray<noteinfo>& valid) : notes(valid), index(valid)
    {
        for (int i = 0; i < valid.CountItems(); i++)
            greatestEnd = i == 0 ? valid.ItemAt(i).end
                                 : std::max<int64_t>(greatestEnd, valid.ItemAt(i).end);
    }

    void Weighted(chordsection& section, int start, int length)
    {
        index.Overlapping(start, int64_t(start) + length, scratch);
        Fill(section, start, length);
    }

    // The weighted fill over the notes in `scratch`.
    void Fill(chordsection& section, int start, int length)
    {
        t_sectionFills++;
        FillWeighted(notes, section, start, length, &scratch);
    }

    void Quantized(chordsection& section, int start, int length, int tolerance)
    {
        const int64_t e = int64_t(start) + length;
        index.StartingFrom(int64_t(start) - tolerance, e + tolerance, scratch);
        t_sectionFills++;
        FillQuantized(notes, section, start, length, tolerance, &scratch);
    }
};

// The limit of a call: the greatest note end, or an end argument below it.
int64_t LimitFor(const DetectionInput& input, int end)
{
    if (end > 0 && end < input.greatestEnd)
        return end;
    return input.greatestEnd;
}

chordsection* AppendSection(TArray<chordsection>& sections)
{
    return sections.AddItemDirect();
}

chordsection& LastSection(TArray<chordsection>& sections)
{
    return sections.ItemAt(sections.CountItems() - 1);
}

void AppendChords(TArray<chordsection>& sections, TList<BasicChord*>& result)
{
    for (int i = 0; i < sections.CountItems(); i++)
    {
        chordsection& section = sections.ItemAt(i);
        auto* chord = new (std::nothrow) BasicChord(section.chord);
        if (chord == nullptr)
            return;
        chord->position = section.start;
        chord->length = section.length;
        result.AddItem(chord);
    }
}

void DetectBlocks(DetectionInput& input, int start, int end, TList<BasicChord*>& result,
                  long long* totals)
{
    TArray<noteinfo>& notes = input.notes;
    const int n = notes.CountItems();
    const int64_t limit = LimitFor(input, end);
    TArray<chordsection> sections;
    int64_t p = start;
    // The first note starting more than 24 ticks after p: p only grows, so
    // the notes passed over never qualify again.
    int next = 0;
    for (;;)
    {
        while (next < n && int64_t(notes.ItemAt(next).start) <= p + kBlockTolerance)
            next++;
        const bool last = next >= n;
        int64_t spanEnd;
        if (last)
        {
            if (p >= limit)
                break;
            spanEnd = limit;
        }
        else
        {
            spanEnd = notes.ItemAt(next).start;
        }
        chordsection* section = AppendSection(sections);
        if (section == nullptr)
            break;
        const int32_t at = ClampToInt32(p);
        input.Quantized(*section, at, ClampToInt32(spanEnd - p), kBlockTolerance);
        if (section->notes.CountItems() == 0)
        {
            if (last)
            {
                sections.RemoveItem(sections.CountItems() - 1);
                break;
            }
            int64_t refillEnd = notes.ItemAt(next).end;
            // A note that ends before it starts must not move p backwards.
            if (refillEnd <= spanEnd)
                refillEnd = spanEnd;
            input.Quantized(*section, at, ClampToInt32(refillEnd - p), kBlockTolerance);
            if (section->notes.CountItems() == 0)
            {
                const int32_t length = section->length;
                sections.RemoveItem(sections.CountItems() - 1);
                if (sections.CountItems() > 0)
                {
                    chordsection& before = LastSection(sections);
                    before.length = ClampToInt32(int64_t(before.length) + length);
                }
                p += length;
                continue;
            }
        }
        section->start = Snap(section->start, kBlockGrid);
        section->length = Snap(section->length, kBlockGrid);
        if (section->length <= 0)
            break;
        if (p >= limit)
        {
            sections.RemoveItem(sections.CountItems() - 1);
            break;
        }
        p += section->length;
    }

    for (int i = 0; i < sections.CountItems(); i++)
    {
        chordsection& section = sections.ItemAt(i);
        if (!FindChordForNotesForce(section.notes, section.notes.CountItems(), section.lowest,
                                    totals, section.chord))
            section.chord.SetToCMajor();
    }
    TArray<chordsection> merged;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        chordsection& section = sections.ItemAt(i);
        if (merged.CountItems() > 0 && LastSection(merged).chord.SameAs(&section.chord))
        {
            chordsection& before = LastSection(merged);
            before.length = ClampToInt32(int64_t(before.length) + section.length);
            continue;
        }
        merged.AddItem(std::move(section));
    }
    AppendChords(merged, result);
}

// Notes struck together: no later note enters 13 or more ticks apart while
// the earlier one sounds on for 13 or more, and at least three sound at once.
bool IsBlockChordInput(TArray<noteinfo>& notes)
{
    const int n = notes.CountItems();
    int greatest = 0;
    int64_t pairs = 0;
    for (int i = 0; i < n; i++)
    {
        const noteinfo& a = notes.ItemAt(i);
        int simultaneity = 1;
        for (int k = i + 1; k < n; k++)
        {
            const noteinfo& b = notes.ItemAt(k);
            if (b.start >= a.end)
                break;
            if (++pairs > kMaxBlockTestPairs)
                return false;
            const int64_t apart = int64_t(b.start) - a.start;
            if ((apart >= kStaggerTicks || apart <= -kStaggerTicks) &&
                int64_t(a.end) - b.start >= kStaggerTicks)
                return false;
            const bool overlaps = a.start == a.end ? (b.start <= a.start && b.end > a.start)
                                                   : (b.start >= a.start || b.end > a.start);
            if (overlaps)
                simultaneity++;
        }
        greatest = std::max(greatest, simultaneity);
    }
    return greatest >= 3;
}

int BarTicks(Signature signature)
{
    if (!signature.IsValid())
        return 256;
    return signature.numerator * 1024 / signature.denominator;
}

// The beat of a signature: its denominator, or a quarter when that is no
// valid beat.
uint8_t BeatDenominator(Signature signature)
{
    return Signature(1, signature.denominator).IsValid() ? signature.denominator : uint8_t(4);
}

bool SamePitchClasses(TArray<notequality>& a, TArray<notequality>& b)
{
    if (a.CountItems() != b.CountItems())
        return false;
    int maskA = 0;
    int maskB = 0;
    for (int i = 0; i < a.CountItems(); i++)
    {
        maskA |= 1 << a.ItemAt(i).note;
        maskB |= 1 << b.ItemAt(i).note;
    }
    return maskA == maskB;
}

// Names the section from all its entries; marks it found on success.
void NameSection(DetectionInput& input, chordsection& section)
{
    section.found = input.Name(section);
}

// One entry of the general detection's list. Bars with the same contents
// share one filled section (`content`); a found entry points at its chord,
// which the call's caches or pools own.
struct Span
{
    int32_t start = 0;
    int32_t length = 0;
    bool found = false;
    int content = -1;
    const BasicChord* chord = nullptr;
};

// Names the span over both entries; true when a chord was found.
bool NameJoined(DetectionInput& input, const Span& first, const Span& second,
                const BasicChord*& chord)
{
    chord = input.NameSpan(first.start, ClampToInt32(int64_t(first.length) + second.length));
    return chord != nullptr;
}

// Absorbing: an unrecognised section joins a recognised neighbour when the
// two together name a chord of as many notes as the neighbour's. Passes walk
// the list from the first section and repeat until one changes nothing; a
// merge skips the section after it for the rest of the pass. A section whose
// neighbours did not change since it last failed to merge fails again, so
// each pass visits only the sections touched since (in list order), which
// keeps a long run absorbed one bar per pass linear rather than quadratic.
void Absorb(DetectionInput& input, std::vector<Span>& sections)
{
    const int n = static_cast<int>(sections.size());
    std::vector<int> prev(static_cast<size_t>(n));
    std::vector<int> next(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
    {
        prev[size_t(i)] = i - 1;
        next[size_t(i)] = i + 1 < n ? i + 1 : -1;
    }
    std::vector<bool> removed(static_cast<size_t>(n), false);
    auto unlink = [&](int i) {
        const int before = prev[size_t(i)];
        const int after = next[size_t(i)];
        if (before >= 0)
            next[size_t(before)] = after;
        if (after >= 0)
            prev[size_t(after)] = before;
        removed[size_t(i)] = true;
    };
    // Indexes grow along the list (a merge keeps the earlier index), so the
    // sets hold the sections to visit in walking order.
    std::set<int> pass;
    std::set<int> later;
    for (int i = 0; i < n; i++)
    {
        if (!sections[size_t(i)].found)
            pass.insert(i);
    }
    const BasicChord* chord = nullptr;
    while (!pass.empty())
    {
        while (!pass.empty())
        {
            const int j = *pass.begin();
            pass.erase(pass.begin());
            if (removed[size_t(j)] || sections[size_t(j)].found)
                continue;
            Span& current = sections[size_t(j)];
            const int before = prev[size_t(j)];
            const int after = next[size_t(j)];
            int changed = -1; // the section that took in its neighbour
            if (before >= 0 && sections[size_t(before)].found)
            {
                Span& back = sections[size_t(before)];
                if (NameJoined(input, back, current, chord) &&
                    chord->noteCount == back.chord->noteCount)
                {
                    back.length = ClampToInt32(int64_t(back.length) + current.length);
                    back.chord = chord;
                    unlink(j);
                    changed = before;
                }
            }
            if (changed < 0 && after >= 0 && sections[size_t(after)].found)
            {
                Span& forward = sections[size_t(after)];
                if (NameJoined(input, current, forward, chord) &&
                    chord->noteCount == forward.chord->noteCount)
                {
                    current.length = ClampToInt32(int64_t(current.length) + forward.length);
                    current.found = true;
                    current.chord = chord;
                    unlink(after);
                    changed = j;
                }
            }
            if (changed < 0)
                continue;
            // A back match passes over the section after j for this pass; a
            // forward match has taken it in. Whatever lies before the next
            // section the walk visits waits for the next pass.
            const int following = next[size_t(changed)];
            const bool back = changed != j;
            const int resume = !back ? following : following >= 0 ? next[size_t(following)] : -1;
            while (!pass.empty() && (resume < 0 || *pass.begin() < resume))
            {
                later.insert(*pass.begin());
                pass.erase(pass.begin());
            }
            for (int touched : {prev[size_t(changed)], following})
            {
                if (touched < 0 || sections[size_t(touched)].found)
                    continue;
                if (resume >= 0 && touched >= resume)
                    pass.insert(touched);
                else
                    later.insert(touched);
            }
        }
        std::swap(pass, later);
    }

    int kept = 0;
    for (int i = 0; i < n; i++)
    {
        if (removed[size_t(i)])
            continue;
        if (kept != i)
            sections[size_t(kept)] = sections[size_t(i)];
        kept++;
    }
    sections.resize(static_cast<size_t>(kept));
}

// The bars from `start` to `limit` whose contents may differ from the bar
// before: those where a note starts or ends. Between two of them every note
// that sounds covers each bar whole, so the bars fill alike.
std::vector<int64_t> ChangingBars(const DetectionInput& input, int64_t start, int64_t bars, int bar)
{
    std::vector<int64_t> changing;
    for (int i = 0; i < input.notes.CountItems(); i++)
    {
        const noteinfo& note = input.notes.ItemAt(i);
        for (int64_t tick : {int64_t(note.start), int64_t(note.end)})
        {
            if (tick < start)
                continue;
            const int64_t b = (tick - start) / bar;
            if (b < bars)
                changing.push_back(b);
        }
    }
    std::sort(changing.begin(), changing.end());
    changing.erase(std::unique(changing.begin(), changing.end()), changing.end());
    return changing;
}

void DetectGeneral(DetectionInput& input, int start, int64_t limit, Signature signature,
                   chord_detection_options options, long long* totals, TList<BasicChord*>& result,
                   TArray<int32_t>* repeats = nullptr)
{
    const int bar = BarTicks(signature);
    const int64_t bars = limit > start ? (limit - start + bar - 1) / bar : 1;
    // One filled section for each bar where a note starts or ends and one for
    // each run of bars between them; the list holds light entries.
    std::deque<chordsection> contents;
    std::vector<Span> sections;
    {
        const std::vector<int64_t> changing = ChangingBars(input, start, bars, bar);
        size_t c = 0;
        int64_t b = 0;
        while (b < bars)
        {
            // Bars [b, runEnd) fill alike.
            int64_t runEnd = b + 1;
            while (c < changing.size() && changing[c] < b)
                c++;
            if (c >= changing.size() || changing[c] != b)
                runEnd = c < changing.size() ? changing[c] : bars;
            const int32_t at = ClampToInt32(int64_t(start) + b * bar);
            contents.emplace_back();
            chordsection& content = contents.back();
            input.Weighted(content, at, bar);
            const int id = static_cast<int>(contents.size()) - 1;
            if (signature.numerator == 1)
            {
                // Equal neighbours merge as the bars are cut.
                if (!sections.empty() &&
                    SamePitchClasses(contents[size_t(sections.back().content)].notes,
                                     content.notes))
                {
                    Span& before = sections.back();
                    before.length = ClampToInt32(int64_t(before.length) + (runEnd - b) * bar);
                }
                else
                {
                    sections.push_back(Span{at, ClampToInt32((runEnd - b) * bar), false, id});
                }
            }
            else
            {
                for (int64_t k = b; k < runEnd; k++)
                {
                    const int32_t from = ClampToInt32(int64_t(start) + k * bar);
                    sections.push_back(Span{from, bar, false, id});
                }
            }
            b = runEnd;
        }
    }

    const bool twoSuffice = (options & (kDetectTwoNotes | kDetectTwoNotesFix)) != 0;
    const int minimum = twoSuffice ? 2 : 3;
    std::unique_ptr<Scale> beatScale;
    std::deque<BasicChord> beatChords;
    // What each content came to: -1 not yet examined, 0 kept, 1 replaced by
    // its beats.
    std::vector<int> outcome(contents.size(), -1);
    std::vector<Span> named;
    named.reserve(sections.size());
    for (const Span& entry : sections)
    {
        chordsection& section = contents[size_t(entry.content)];
        int& decided = outcome[size_t(entry.content)];
        if (decided < 0)
        {
            decided = 0;
            SortByWeight(section.notes);
            section.total = SumWeights(section.notes);
            int n = section.notes.CountItems();
            const int mode = static_cast<int>(options & kDetectPruneMask);
            if (n < minimum)
            {
            }
            else if (n == 3 || (n == 2 && twoSuffice))
            {
                NameSection(input, section);
                BasicChord& chord = section.chord;
                if (section.found && (options & kDetectTwoNotesFix) && totals != nullptr &&
                    chord.name == "5th" && chord.noteCount == 2 && chord_database != nullptr)
                {
                    const short root = chord.root;
                    const char* triad = TotalPresent(totals, root + 4)   ? "Major"
                                        : TotalPresent(totals, root + 3) ? "Minor"
                                                                         : nullptr;
                    if (triad != nullptr && chord_database->FindChord(triad, &chord) == 0)
                        chord.SetBaseNote(root);
                }
            }
            else
            {
                if (mode != 0)
                {
                    static const float kFactors[] = {0.0f, 0.02f, 0.05f, 0.2f};
                    PruneBelow(section.notes, section.total * kFactors[mode]);
                    n = section.notes.CountItems();
                }
                if ((mode != 0 && n == 3) || !(options & kDetectByBeats) ||
                    signature.numerator < 2)
                {
                    NameSection(input, section);
                }
                else
                {
                    // Every bar of a run sounds the same notes whole, so its
                    // beats are those of the first bar moved along.
                    const int64_t sectionEnd = int64_t(entry.start) + entry.length;
                    TObjectList<BasicChord*> beats;
                    DetectGeneral(input, entry.start, std::min(sectionEnd, input.greatestEnd),
                                  Signature(1, BeatDenominator(signature)), options, totals, beats);
                    bool wholeFits = false;
                    for (BasicChord* chord : beats)
                        wholeFits = wholeFits || chord->noteCount >= n;
                    if (wholeFits)
                        NameSection(input, section);
                    else
                        decided = 1;
                }
            }
        }
        if (decided == 0)
        {
            Span kept = entry;
            kept.found = section.found;
            kept.chord = section.found ? &section.chord : nullptr;
            named.push_back(kept);
            continue;
        }
        const int64_t sectionEnd = int64_t(entry.start) + entry.length;
        TObjectList<BasicChord*> beats;
        DetectGeneral(input, entry.start, std::min(sectionEnd, input.greatestEnd),
                      Signature(1, BeatDenominator(signature)), options, totals, beats);
        if (beatScale == nullptr)
            beatScale = std::make_unique<Scale>(1);
        BasicChord* previous = nullptr;
        for (BasicChord* chord : beats)
        {
            if (previous != nullptr && chord->EqualsTo(previous, beatScale.get()))
            {
                Span& before = named.back();
                before.length = ClampToInt32(int64_t(before.length) + chord->length);
            }
            else
            {
                beatChords.push_back(*chord);
                named.push_back(Span{chord->position, chord->length, true, -1, &beatChords.back()});
            }
            previous = chord;
        }
    }
    sections = std::move(named);

    Absorb(input, sections);

    // Joining: two unrecognised neighbours become one when together they name
    // a chord. The list is rewritten in place, each kept or joined section
    // moving down to the next free place.
    const BasicChord* chord = nullptr;
    for (bool changed = true; changed;)
    {
        changed = false;
        const size_t count = sections.size();
        size_t w = 0;
        for (size_t r = 0; r < count; w++)
        {
            Span& current = sections[r];
            if (!current.found && r + 1 < count && !sections[r + 1].found &&
                NameJoined(input, current, sections[r + 1], chord))
            {
                Span joined{current.start,
                            ClampToInt32(int64_t(current.length) + sections[r + 1].length), true,
                            -1, chord};
                sections[w] = joined;
                changed = true;
                r += 2;
                continue;
            }
            if (w != r)
                sections[w] = current;
            r++;
        }
        sections.resize(w);
    }

    std::unordered_map<int, BasicChord> simplest;
    for (Span& entry : sections)
    {
        if (entry.found)
            continue;
        chordsection& section = contents[size_t(entry.content)];
        const int mask = MaskOf(section.notes, section.notes.CountItems());
        const int key = mask * 16 + (section.lowest >= 0 ? section.lowest % 12 + 1 : 0);
        auto it = simplest.find(key);
        if (it == simplest.end())
        {
            BasicChord found;
            if (chord_database == nullptr ||
                chord_database->FindSimplestChordByMaskIncludingNotes(mask, section.lowest,
                                                                      &found) != 0)
                found.SetToCMajor();
            it = simplest.emplace(key, found).first;
        }
        entry.chord = &it->second;
    }
    // Entries that share a chord, follow one another without a gap and are
    // equally long name the same chord at each place: with repeats asked
    // for, each such run is one chord over the run.
    for (size_t i = 0; i < sections.size();)
    {
        const Span& entry = sections[i];
        size_t next = i + 1;
        int64_t runEnd = int64_t(entry.start) + entry.length;
        if (repeats != nullptr && entry.length > 0)
        {
            while (next < sections.size() && sections[next].chord == entry.chord &&
                   sections[next].length == entry.length && sections[next].start == runEnd &&
                   runEnd + entry.length - entry.start <= INT32_MAX)
            {
                runEnd += entry.length;
                next++;
            }
        }
        auto* made = new (std::nothrow) BasicChord(*entry.chord);
        if (made == nullptr)
            return;
        made->position = entry.start;
        made->length = static_cast<int32_t>(runEnd - entry.start);
        result.AddItem(made);
        if (repeats != nullptr)
            repeats->AddItem(static_cast<int32_t>(next - i));
        i = next;
    }
}

// The notes within 0..127 (a pitch outside gives a negative pitch class);
// the list itself when all are.
TArray<noteinfo>& ValidNotes(TArray<noteinfo>& notes, TArray<noteinfo>& copy)
{
    bool allValid = true;
    for (int i = 0; i < notes.CountItems() && allValid; i++)
        allValid = IsValidNote(notes.ItemAt(i));
    if (allValid)
        return notes;
    for (int i = 0; i < notes.CountItems(); i++)
    {
        if (IsValidNote(notes.ItemAt(i)))
            copy.AddItem(notes.ItemAt(i));
    }
    return copy;
}

} // namespace

int64_t ChordDetectionSectionFills()
{
    return t_sectionFills;
}

void PrepareChordSection(TArray<noteinfo>& notes, chordsection& section, int start, int length)
{
    FillWeighted(notes, section, start, length, nullptr);
}

void PrepareChordSectionQuantized(TArray<noteinfo>& notes, chordsection& section, int start,
                                  int length, int tolerance)
{
    FillQuantized(notes, section, start, length, tolerance, nullptr);
}

bool FindChordForNotes(TArray<notequality>& notes, int count, short lowest, BasicChord& chord)
{
    if (chord_database == nullptr)
        return false;
    const int mask = MaskOf(notes, count);
    BasicChord first;
    if (chord_database->FindChordByMask(mask, lowest, &first) != 0)
        return false;
    BasicChord second;
    if (chord_database->FindChordByMask(mask, -1, &second) == 0 &&
        second.noteCount < first.noteCount)
        chord = second;
    else
        chord = first;
    return true;
}

bool FindChordForNotesForce(TArray<notequality>& notes, int count, short lowest,
                            long long* totals, BasicChord& chord)
{
    if (FindChordForNotes(notes, count, lowest, chord))
        return true;
    count = std::min(count, notes.CountItems());
    if (count <= 0)
        return false;
    if (count == 1)
    {
        struct Step
        {
            int interval;
            int then[3];
            const char* names[3];
        };
        static const Step kSteps[] = {
            {4, {7, 8, 6}, {"Major", "Augmented", "Flat 5th"}},
            {3, {7, 6, 5}, {"Minor", "Diminished", "Minor Add 4th"}},
            {2, {7, 6, -1}, {"Sus 2", "Sus 2 b5", nullptr}},
            {5, {7, 6, -1}, {"Sus 4", "Sus 4 b5", nullptr}},
        };
        const int root = PitchClassOf(notes.ItemAt(0).note);
        const char* name = nullptr;
        for (const Step& step : kSteps)
        {
            if (name != nullptr || !TotalPresent(totals, root + step.interval))
                continue;
            for (int k = 0; k < 3 && name == nullptr; k++)
            {
                if (step.then[k] >= 0 && TotalPresent(totals, root + step.then[k]))
                    name = step.names[k];
            }
        }
        if (chord_database != nullptr)
            chord_database->FindChord(name != nullptr ? name : "Major", &chord);
        chord.SetBaseNote(static_cast<short>(root));
        return true;
    }
    if (chord_database == nullptr)
        return false;

    const int mask = MaskOf(notes, count);
    TObjectList<BasicChord*> candidates;
    static const struct
    {
        const char* name;
        int third;
    } kTriads[] = {{"Major", 4}, {"Minor", 3}};
    for (const auto& triad : kTriads)
    {
        for (int root = 0; root < 12; root++)
        {
            const int fits = (2048 >> root) | (2048 >> ((root + triad.third) % 12)) |
                             (2048 >> ((root + 7) % 12));
            if ((mask & ~fits) != 0)
                continue;
            auto* candidate = new (std::nothrow) BasicChord();
            if (candidate == nullptr || chord_database->FindChord(triad.name, candidate) != 0)
            {
                delete candidate;
                continue;
            }
            candidate->SetBaseNote(static_cast<short>(root));
            candidate->RenderNotes(nullptr);
            candidates.AddItem(candidate);
        }
    }
    chord_database->FindAllChordsByMaskIncludingNotes(mask, &candidates, true);
    if (candidates.CountItems() == 0)
        return false;

    // The lowest score wins; among equals the first collected, as a stable
    // sort by score would order them.
    const int lowestClass = lowest >= 0 ? lowest % 12 : -1;
    BasicChord* best = nullptr;
    int bestScore = INT_MAX;
    for (BasicChord* candidate : candidates)
    {
        int present = 0;
        for (int i = 0; i < candidate->renderedCount && i < BasicChord::kMaxRenderedNotes; i++)
            present += TotalPresent(totals, candidate->renderedNotes[i]) ? 1 : 0;
        const int root = PitchClassOf(candidate->root);
        const int score = 3 * candidate->noteCount - 2 * present + (root != lowestClass ? 1 : 0) +
                          ((mask & (2048 >> root)) == 0 ? 1 : 0);
        if (score < bestScore)
        {
            bestScore = score;
            best = candidate;
        }
    }
    chord = *best;
    return true;
}

void BasicChord::DetectChordsInChordsOnlyMIDI(TArray<noteinfo>& notes, int start, int end,
                                              TList<BasicChord*>& result, long long* totals)
{
    TArray<noteinfo> copy;
    DetectionInput input(ValidNotes(notes, copy));
    DetectBlocks(input, start, end, result, totals);
}

namespace
{

void Detect(TArray<noteinfo>& notes, int start, int end, TList<BasicChord*>& result,
            TArray<int32_t>* repeats, Signature signature, chord_detection_options options,
            long long* totals)
{
    TArray<noteinfo> copy;
    DetectionInput input(ValidNotes(notes, copy));
    if (input.notes.CountItems() > 0 && IsBlockChordInput(input.notes))
    {
        // Block chords merge equal neighbours already.
        const int before = result.CountItems();
        DetectBlocks(input, start, end, result, totals);
        for (int i = before; repeats != nullptr && i < result.CountItems(); i++)
            repeats->AddItem(1);
        return;
    }
    const int64_t bar = BarTicks(signature);
    const int64_t limit = std::min(LimitFor(input, end), int64_t(start) + kMaxDetectionBars * bar);
    DetectGeneral(input, start, limit, signature, options, totals, result, repeats);
}

} // namespace

void BasicChord::DetectChords(TArray<noteinfo>& notes, int start, int end,
                              TList<BasicChord*>& result, Signature signature,
                              chord_detection_options options, long long* totals)
{
    Detect(notes, start, end, result, nullptr, signature, options, totals);
}

void DetectChordRuns(TArray<noteinfo>& notes, int start, int end, TList<BasicChord*>& result,
                     TArray<int32_t>& repeats, Signature signature, chord_detection_options options,
                     long long* totals)
{
    // Entries already in the result stand for one chord each.
    while (repeats.CountItems() < result.CountItems())
        repeats.AddItem(1);
    Detect(notes, start, end, result, &repeats, signature, options, totals);
}

int32_t ChordRunRepeat(const TArray<int32_t>& repeats, int index)
{
    return index >= 0 && index < repeats.CountItems() && repeats.ItemAt(index) > 0
               ? repeats.ItemAt(index)
               : 1;
}

int32_t ChordRunPartLength(const BasicChord& run, int32_t repeat)
{
    return repeat > 1 ? run.length / repeat : run.length;
}
