// The seven group-editing steps of the rhythm pass. Each parses the list into
// note groups (notes starting within 16 ticks of each other move, stretch,
// split and join as one), edits the picked groups' numbers and rebuilds the
// list from the groups. Sums are formed in 64 bits and pinned back into the
// groups' 32-bit fields, so damaged settings cannot overflow.
#include "NewRhythmProcessing.h"

#include "IntegerMath.h"
#include "SplitGrid.h"
#include "TickSnapping.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <queue>
#include <type_traits>
#include <vector>

using Group = NewRhythmProcessing::Group;
using Groups = TArray<Group>;

namespace
{

// The shortest note and rest the length steps leave.
constexpr int kMinimumLength = 32;
// Most notes one note-split step adds.
constexpr int kMaxSplits = 16384;
// Notes starting this close together form one group.
constexpr int kGroupTolerance = 16;

int64_t Span(const Group& g)
{
    return static_cast<int64_t>(g.end) - g.referenceStart;
}

bool Eligible(const Group& g)
{
    return !g.excluded && !g.locked;
}

// trunc(n x share), never more than n (a damaged share may be huge).
int CountByShare(int n, float share)
{
    if (n <= 0 || !(share > 0.0f))
        return 0;
    const float product = static_cast<float>(n) * share;
    if (product >= static_cast<float>(n))
        return n;
    return static_cast<int>(product);
}

// The groups' starts while a step shifts "every group after this one": a
// pending shift per position kept in a Fenwick tree, so that a shift costs
// log n instead of touching every later group. Commit writes the starts back.
class GroupLine
{
public:
    explicit GroupLine(Groups& groups)
        : m_groups(groups), m_tree(static_cast<size_t>(groups.CountItems()) + 1, 0)
    {
    }

    Group& operator[](int index) { return m_groups.ItemAt(index); }
    const Groups& All() const { return m_groups; }
    int Count() const { return m_groups.CountItems(); }

    int64_t Start(int index) const
    {
        return static_cast<int64_t>(m_groups.ItemAt(index).start) + Pending(index);
    }
    void SetStart(int index, int64_t start)
    {
        m_groups.ItemAt(index).start = ClampToInt(start - Pending(index));
    }
    // Adds delta to the start of every group after index.
    void ShiftFollowing(int index, int64_t delta)
    {
        if (delta == 0)
            return;
        for (size_t i = static_cast<size_t>(index) + 2; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += delta;
    }
    void Commit()
    {
        for (int i = 0; i < Count(); i++)
        {
            Group& g = m_groups.ItemAt(i);
            g.start = ClampToInt(g.start + Pending(i));
        }
        std::fill(m_tree.begin(), m_tree.end(), 0);
    }

private:
    int64_t Pending(int index) const
    {
        int64_t sum = 0;
        for (size_t i = static_cast<size_t>(index) + 1; i > 0; i -= i & (~i + 1))
            sum += m_tree[i];
        return sum;
    }

    Groups& m_groups;
    std::vector<int64_t> m_tree;
};

// A working set kept for the process between calls, so that a step on a
// list of the same size takes no new memory. One step at a time borrows it;
// a step that finds it taken (another thread) works with a set of its own.
// Trim caps what the set keeps when it comes back.
template <class Set, void (*Trim)(Set&)>
class KeptSet
{
public:
    KeptSet() = default;
    // Once gone (the module unloading), later steps use sets of their own.
    ~KeptSet() { m_busy.store(true, std::memory_order_release); }
    KeptSet(const KeptSet&) = delete;
    KeptSet& operator=(const KeptSet&) = delete;

    class Borrowed
    {
    public:
        explicit Borrowed(KeptSet& kept)
            : m_kept(kept), m_taken(!kept.m_busy.exchange(true, std::memory_order_acquire))
        {
        }
        ~Borrowed()
        {
            if (!m_taken)
                return;
            Trim(m_kept.m_set);
            m_kept.m_busy.store(false, std::memory_order_release);
        }
        Borrowed(const Borrowed&) = delete;
        Borrowed& operator=(const Borrowed&) = delete;

        Set& operator*() { return m_taken ? m_kept.m_set : m_own; }

    private:
        KeptSet& m_kept;
        bool m_taken;
        Set m_own;
    };

private:
    Set m_set;
    std::atomic<bool> m_busy{false};
};

// The groups array of the steps, kept with the index array of each place.
constexpr int kKeptGroups = 1 << 14;

void TrimGroups(Groups& groups)
{
    if (groups.Capacity() > kKeptGroups)
        groups.freemem();
    else
        groups.MakeEmpty();
}

using KeptGroups = KeptSet<Groups, TrimGroups>;
KeptGroups keptGroups;

// Shared frame of steps 1 to 5 and the parse/rebuild of steps 6 and 7: a
// share of 0 or less returns before anything changes; every draw comes from
// a copy of the stored state.
template <class Body>
void RunStep(PhraseNoteList& list, float share, const rnd_context& stored, Body body)
{
    if (!(share > 0.0f))
        return;
    KeptGroups::Borrowed borrowed(keptGroups);
    Groups& groups = *borrowed;
    groups.MakeEmpty();
    // At most one group per note: one allocation instead of regrowing.
    groups.check_if_resizing_is_needed_and_resize(list.CountEvents());
    TArray<int> rests;
    list.ParseNotesAndRests(groups, rests, 1, kGroupTolerance);
    rnd_context local = stored;
    if constexpr (std::is_same_v<decltype(body(groups, local)), void>)
    {
        body(groups, local);
        GenerateOutput(groups, list);
    }
    else
    {
        // The body has rebuilt the list from its own order of the groups.
        body(groups, local);
    }
}

// The same for the steps that move later groups.
template <class Body>
void RunLineStep(PhraseNoteList& list, float share, const rnd_context& stored, Body body)
{
    RunStep(list, share, stored,
            [&](Groups& groups, rnd_context& rnd)
            {
                GroupLine line(groups);
                body(line, rnd);
                line.Commit();
            });
}

// Candidates in increasing index order, then a random subset of them in
// draw order (every candidate in order, without a draw, when the share
// covers them all).
TArray<int> PickGroups(const Groups& groups, int firstIndex, float share, rnd_context& rnd)
{
    TArray<int> candidates;
    for (int i = std::max(firstIndex, 0); i < groups.CountItems(); i++)
    {
        if (Eligible(groups.ItemAt(i)))
            candidates.AddItem(i);
    }
    TArray<int> picks;
    candidates.GetRandomSubset(CountByShare(candidates.CountItems(), share), picks, &rnd);
    return picks;
}

enum class StartStep
{
    RandomDirection,
    BySelection
};

// Moves group b's start from s to moved, with what happens around it.
void MoveStart(const NewRhythmProcessing& settings, GroupLine& line, int b, int64_t s,
               int64_t moved, StartStep step)
{
    const int64_t delta = moved - s;
    if (b > 0)
    {
        Group& p = line[b - 1];
        const int64_t pStart = line.Start(b - 1);
        if (settings.note_start_keep_gap_before_note)
        {
            p.end = ClampToInt(p.end + delta);
            p.length = ClampToInt(p.length + delta);
        }
        else if (moved < pStart + p.length)
        {
            const int64_t a = moved - pStart;
            if (a < Span(p))
                p.end = ClampToInt(p.referenceStart + a);
            p.length = ClampToInt(a);
        }
    }
    Group& g = line[b];
    line.SetStart(b, moved);
    const int64_t span = Span(g);
    switch (settings.note_start_options)
    {
    case NewRhythmProcessing::kKeepEndPosition:
        g.length = ClampToInt(g.length - delta);
        break;
    case NewRhythmProcessing::kKeepLengthAndRest:
        line.ShiftFollowing(b, delta);
        break;
    default: // kKeepLength; unknown codes of a damaged block act the same
        if (step == StartStep::RandomDirection)
        {
            const bool hasNext = b + 1 < line.Count();
            const int64_t over = hasNext ? moved + span - line.Start(b + 1) : 0;
            if (moved < s)
            {
                g.length = ClampToInt(g.length - delta);
            }
            else if (hasNext && over > 0)
            {
                g.length = ClampToInt(span);
                line.ShiftFollowing(b, over);
            }
            else
            {
                g.length = ClampToInt(g.length - delta);
            }
        }
        else
        {
            // The following groups stay; a group moved right is cut.
            const int64_t left = s + g.length - moved;
            if (left < g.length && left < span)
                g.end = ClampToInt(g.referenceStart + left);
            g.length = ClampToInt(left);
        }
        break;
    }
}

// The rest after group b becomes rest (was current), by moving the groups
// after it or by changing the group's own length.
void SetRest(const NewRhythmProcessing& settings, GroupLine& line, int b, int64_t current,
             int64_t rest)
{
    Group& g = line[b];
    if (settings.note_gap_adjust_mode)
    {
        g.length = ClampToInt(g.length + (rest - current));
        line.ShiftFollowing(b, rest - current);
    }
    else
    {
        const int64_t length = std::max<int64_t>(kMinimumLength, g.length - rest);
        g.end = ClampToInt(g.referenceStart + length);
    }
}

int64_t RestAfter(const Group& g)
{
    return g.length - Span(g);
}

// Offsets of 32 x (k+1) ticks for the set bits k of a mask; left ones
// negative. An empty selection means one move of 64 ticks.
TArray<int> OffsetsFromMasks(uint32_t left, uint32_t right, int fallback)
{
    TArray<int> offsets;
    for (int k = 0; k < 32; k++)
    {
        if ((left >> k) & 1u)
            offsets.AddItem(-32 * (k + 1));
        if ((right >> k) & 1u)
            offsets.AddItem(32 * (k + 1));
    }
    if (offsets.IsEmpty())
        offsets.AddItem(fallback);
    return offsets;
}

// Copies of g's notes (its own copies when it has any, else the list's).
void CopyNotes(const Group& g, Group& target, const PhraseNoteList& list)
{
    target.noteCopies.MakeEmpty();
    if (!g.noteCopies.IsEmpty())
    {
        target.noteCopies = g.noteCopies;
        return;
    }
    // Exactly as many places as notes: the array's usual growth step would
    // build and destroy 128 notes for every split.
    target.noteCopies.SetSize(g.notes.CountItems());
    for (int k = 0; k < g.notes.CountItems(); k++)
        target.noteCopies.ItemAt(k) = list.EventAt(g.notes.ItemAt(k));
}

// Cuts group g in two at point; r becomes the part from point on. r may be a
// place kept from an earlier call: every field is set, and its arrays keep
// their storage.
void SplitGroup(Group& g, int point, PhraseNoteList& list, Group& r)
{
    r.start = point;
    r.referenceStart = point;
    r.lastStart = point;
    r.length = ClampToInt(static_cast<int64_t>(g.start) + g.length - point);
    r.end = g.end;
    r.previousLength = g.previousLength;
    r.locked = g.locked;
    r.last = g.last;
    r.previousLocked = g.previousLocked;
    r.averageLevel = g.averageLevel;
    r.first = false;
    r.excluded = false;
    r.notes.MakeEmpty();
    CopyNotes(g, r, list);
    for (PhraseNoteEvent& note : r.noteCopies)
    {
        const int64_t end = note.End();
        note.start = point;
        note.length = ClampToInt(end - point);
    }
    // The first part's notes end at the point.
    auto cut = [point](PhraseNoteEvent& note)
    {
        if (note.End() > point)
            note.length = ClampToInt(static_cast<int64_t>(point) - note.start);
    };
    if (!g.noteCopies.IsEmpty())
    {
        for (PhraseNoteEvent& note : g.noteCopies)
            cut(note);
    }
    else
    {
        for (int index : g.notes)
            cut(list.EventAt(index));
    }
    g.end = point;
    g.length = ClampToInt(static_cast<int64_t>(point) - g.start);
    g.last = false;
}

} // namespace

namespace
{

// Rebuilds the list from the groups in the order given (group pointers of a
// sequence, or the array's items).
template <class Range> void BuildOutput(const Range& groups, PhraseNoteList& list)
{
    auto group = [](const auto& item) -> const Group&
    {
        if constexpr (std::is_pointer_v<std::decay_t<decltype(item)>>)
            return *item;
        else
            return item;
    };
    PhraseNoteList out(list.phraseLength);
    int notes = 0;
    for (const auto& item : groups)
    {
        const Group& g = group(item);
        notes += g.noteCopies.IsEmpty() ? g.notes.CountItems() : g.noteCopies.CountItems();
    }
    // A group's note moved with its group and stretched to its span.
    const auto fit = [](PhraseNoteEvent& note, int64_t move, int length)
    {
        note.start = ClampToInt(note.start + move);
        note.length = length;
    };
    // Each note of a group that has length, with its group's move and span.
    auto forEachNote = [&](auto visit)
    {
        for (const auto& item : groups)
        {
            const Group& g = group(item);
            if (g.length <= 0 || g.end <= g.referenceStart)
                continue;
            const int64_t move = static_cast<int64_t>(g.start) - g.referenceStart;
            const int length = ClampToInt(Span(g));
            if (!g.noteCopies.IsEmpty())
            {
                for (const PhraseNoteEvent& note : g.noteCopies)
                    visit(note, move, length);
            }
            else
            {
                for (int index : g.notes)
                    visit(list.EventAt(index), move, length);
            }
        }
    };
    // Each note made once at its place, in storage as large as appending
    // them one by one after making room for all would have given; the places
    // left over hold default notes.
    const int places = notes > 0 ? std::max(notes, std::max(out.events.Step(), 1)) : 0;
    int added = 0;
    const bool built =
        out.events.BuildInPlace(places,
                                [&](PhraseNoteEvent* at)
                                {
                                    forEachNote(
                                        [&](const PhraseNoteEvent& note, int64_t move, int length)
                                        {
                                            fit(*new (at + added++) PhraseNoteEvent(note),
                                                  move, length);
                                        });
                                    for (int k = added; k < places; k++)
                                        new (at + k) PhraseNoteEvent;
                                });
    if (built)
    {
        out.events.SetSize(added);
    }
    else
    {
        forEachNote(
            [&](const PhraseNoteEvent& note, int64_t move, int length)
            {
                PhraseNoteEvent copy(note);
                fit(copy, move, length);
                out.AddEvent(copy);
            });
    }
    out.SortEvents();
    out.CheckOverlappingNotesAndSetLengths2();
    // The phrase length is the same: the notes move over without a copy.
    list.events = std::move(out.events);
}

} // namespace

void GenerateOutput(Groups& groups, PhraseNoteList& list)
{
    BuildOutput(groups, list);
}

void NewRhythmProcessing::NoteStartDoOffsetToRandomDirection(PhraseNoteList& list) const
{
    const float share = note_start_offset_to_random_direction_number_of_notes_percent;
    RunLineStep(list, share, note_start_offset_to_random_direction_number_of_notes_rnd,
                [&](GroupLine& line, rnd_context& rnd)
                {
                    const int first = note_start_apply_to_first_note ? 0 : 1;
                    const TArray<int> picks = PickGroups(line.All(), first, share, rnd);
                    const int32_t a = note_start_offset_to_random_direction;
                    const int32_t grid = note_start_snap_option;
                    for (int b : picks)
                    {
                        const Group& g = line[b];
                        if (g.end == g.referenceStart)
                            continue;
                        const int64_t s = line.Start(b);
                        int64_t e = a != 0 ? rnd.GetRandomValueBetween(1, a) : 0;
                        if (note_start_set_direction == kDirectionLeft)
                        {
                            e = -std::llabs(e);
                        }
                        else if (note_start_set_direction == kDirectionRandom)
                        {
                            // Drawn even without an amount, so the draws stay in step.
                            if (rnd.GetFloat() > 0.5f)
                                e = -std::llabs(e);
                        }
                        int64_t moved = std::max<int64_t>(0, s + e);
                        if (grid != 0)
                        {
                            moved = Snap(ClampToInt(moved), grid);
                            // A move the grid swallows becomes one whole grid step.
                            if (moved == s && a != 0)
                                moved = std::max<int64_t>(0, e > 0 ? s + grid : s - grid);
                        }
                        MoveStart(*this, line, b, s, moved, StartStep::RandomDirection);
                    }
                });
}

void NewRhythmProcessing::NoteStartDoRandomizeBySelection(PhraseNoteList& list) const
{
    const float share = note_start_apply_random_offset_number_of_notes_percent;
    RunLineStep(list, share, note_start_apply_random_offset_number_of_notes_rnd,
                [&](GroupLine& line, rnd_context& rnd)
                {
                    const int first = note_start_apply_to_first_note ? 0 : 1;
                    const TArray<int> picks = PickGroups(line.All(), first, share, rnd);
                    const TArray<int> offsets = OffsetsFromMasks(
                        note_start_selection_bits_left, note_start_selection_bits_right, 64);
                    for (int b : picks)
                    {
                        const Group& g = line[b];
                        if (g.end == g.referenceStart)
                            continue;
                        const int64_t s = line.Start(b);
                        const int offset =
                            offsets.ItemAt(TArray<int>::RandomIndex(offsets.CountItems(), &rnd));
                        const int64_t moved = std::max<int64_t>(0, s + offset);
                        MoveStart(*this, line, b, s, moved, StartStep::BySelection);
                    }
                });
}

void NewRhythmProcessing::NoteEndDoRandomizeBySelection(PhraseNoteList& list) const
{
    const float share = note_end_offset_number_of_notes_percent;
    RunLineStep(list, share, note_end_offset_number_of_notes_rnd,
                [&](GroupLine& line, rnd_context& rnd)
                {
                    const TArray<int> picks = PickGroups(line.All(), 0, share, rnd);
                    const int32_t offset = note_end_offset;
                    const int32_t grid = note_end_offset_snap_option;
                    for (int b : picks)
                    {
                        Group& g = line[b];
                        if (g.end == g.referenceStart)
                            continue;
                        const int64_t end = g.end;
                        if (note_end_set_mode == kEndLegato)
                        {
                            // Up to the next group; nothing moves, whatever "Keep rests" says.
                            g.end = b + 1 < line.Count() ? ClampToInt(line.Start(b + 1))
                                                         : list.phraseLength;
                            continue;
                        }
                        int64_t d;
                        if (note_end_set_mode == kEndSet)
                            d = static_cast<int64_t>(g.referenceStart) + offset - end;
                        else if (note_end_set_mode == kEndChange)
                            d = offset;
                        else if (note_end_set_mode == kEndRandomize)
                            d = offset != 0 ? rnd.GetRandomValueBetween(1, offset) : 0;
                        else
                            continue; // unknown mode of a damaged block
                        int64_t newEnd = end + d;
                        if (grid != 0)
                        {
                            newEnd = Snap(ClampToInt(newEnd), grid);
                            if (newEnd == end && offset != 0)
                                newEnd = d > 0 ? end + grid : end - grid;
                            if (newEnd - g.referenceStart < grid)
                                newEnd = static_cast<int64_t>(g.referenceStart) + grid;
                        }
                        else if (newEnd - g.referenceStart < kMinimumLength)
                        {
                            newEnd = static_cast<int64_t>(g.referenceStart) + kMinimumLength;
                        }
                        g.end = ClampToInt(newEnd);
                        d = static_cast<int64_t>(g.end) - end;
                        if (note_end_keep_rests)
                        {
                            g.length = ClampToInt(g.length + d);
                            line.ShiftFollowing(b, d);
                        }
                    }
                });
}

void NewRhythmProcessing::NoteGapDoSetGaps(PhraseNoteList& list) const
{
    const float share = note_gap_offset_number_of_notes_percent;
    RunLineStep(list, share, note_gap_offset_number_of_notes_rnd,
                [&](GroupLine& line, rnd_context& rnd)
                {
                    const TArray<int> picks = PickGroups(line.All(), 0, share, rnd);
                    const int32_t offset = note_gap_offset;
                    const int32_t grid = note_gap_offset_snap_option;
                    for (int b : picks)
                    {
                        const int64_t rest = RestAfter(line[b]);
                        int64_t newRest;
                        if (note_gap_set_mode == kGapSet)
                            newRest = offset;
                        else if (note_gap_set_mode == kGapChange)
                            newRest = std::max<int64_t>(0, rest + offset);
                        else if (note_gap_set_mode == kGapRandomize)
                            newRest = std::max<int64_t>(
                                0, rest + (offset != 0 ? rnd.GetRandomValueBetween(1, offset) : 0));
                        else
                            continue; // unknown mode of a damaged block
                        if (grid != 0)
                        {
                            newRest = Snap(ClampToInt(newRest), grid);
                            // A change the grid swallows goes towards a shorter rest.
                            if (newRest == rest && offset != 0)
                                newRest = rest - grid;
                        }
                        SetRest(*this, line, b, rest, newRest);
                    }
                });
}

void NewRhythmProcessing::NoteGapDoSetGapsBySelection(PhraseNoteList& list) const
{
    const float share = note_gap_set_gaps_number_of_notes_percent;
    RunLineStep(list, share, note_gap_set_gaps_number_of_notes_rnd,
                [&](GroupLine& line, rnd_context& rnd)
                {
                    const TArray<int> picks = PickGroups(line.All(), 0, share, rnd);
                    const TArray<int> rests = OffsetsFromMasks(0, note_gap_set_gaps_bits, 64);
                    for (int b : picks)
                    {
                        const int64_t newRest =
                            rests.ItemAt(TArray<int>::RandomIndex(rests.CountItems(), &rnd));
                        SetRest(*this, line, b, RestAfter(line[b]), newRest);
                    }
                });
}

namespace
{

// The groups of the split step, each with the numbers a repetition needs:
// its span, its grid points and whether it may be split. Groups keep their
// id (the split parts live in a pool that never moves them); their order is
// kept by SplitOrder. Kept from call to call like the groups array: a step
// splits thousands of groups, and a part made anew each time (with its
// copied notes) took that many allocations a call, whose memory the heap
// gave back and took again as fresh pages.
struct SplitGroups
{
    std::vector<Group*> groups;
    std::deque<Group> pool; // the first poolUsed places hold this call's parts
    size_t poolUsed = 0;
    std::vector<int64_t> spans;
    std::vector<int64_t> counts;
    std::vector<uint8_t> eligible;
    std::vector<Group*> ordered;

    void Clear()
    {
        groups.clear();
        poolUsed = 0;
        spans.clear();
        counts.clear();
        eligible.clear();
        ordered.clear();
    }

    // A place for a new part; its fields are the caller's to set.
    Group& NewPart()
    {
        if (poolUsed == pool.size())
            pool.emplace_back();
        return pool[poolUsed++];
    }

    int Add(Group* g, int64_t span, int64_t count)
    {
        groups.push_back(g);
        spans.push_back(span);
        counts.push_back(count);
        eligible.push_back(Eligible(*g) ? 1 : 0);
        return static_cast<int>(groups.size()) - 1;
    }
};

// The groups in their order with a weight each: the k-th point over all
// groups, weighed in order, is found without walking the groups before it.
// The order is cut into blocks of a few dozen groups, whose weights a
// Fenwick tree sums; a split inserts into one block, and a block grown to
// twice its size is cut in two (the tree is then rebuilt, which the
// insertions since the last cut pay for). Reset starts over with the
// storage of the last use: blocks past the count are kept as spares.
class SplitOrder
{
public:
    void Reset(int groups)
    {
        m_blockCount = 0;
        m_order.clear();
        m_blockOf.clear();
        m_weights.clear();
        for (int id = 0; id < groups; id++)
        {
            if (m_blockCount == 0 || static_cast<int>(m_blocks[m_blockCount - 1].size()) >= kBlock)
                NewBlock();
            m_blocks[m_blockCount - 1].push_back(id);
            m_blockOf.push_back(static_cast<int>(m_blockCount) - 1);
            m_weights.push_back(0);
        }
        for (size_t b = 0; b < m_blockCount; b++)
            m_order.push_back(static_cast<int>(b));
        m_blockWeights.assign(m_blockCount, 0);
        Rebuild();
    }

    void SetWeight(int id, int64_t weight)
    {
        const int64_t delta = weight - m_weights[static_cast<size_t>(id)];
        if (delta == 0)
            return;
        m_weights[static_cast<size_t>(id)] = weight;
        const int block = m_blockOf[static_cast<size_t>(id)];
        m_blockWeights[static_cast<size_t>(block)] += delta;
        for (size_t i = static_cast<size_t>(m_position[static_cast<size_t>(block)]) + 1;
             i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += delta;
    }

    // The group holding the pick-th point (from 0) when each group holds as
    // many as its weight, and the pick within it; -1 past the last point.
    int Find(int64_t& pick) const
    {
        if (pick < 0)
            return -1;
        // The last tree position whose prefix is at most pick.
        size_t at = 0;
        for (size_t step = m_top; step > 0; step >>= 1)
        {
            if (at + step < m_tree.size() && m_tree[at + step] <= pick)
            {
                at += step;
                pick -= m_tree[at];
            }
        }
        if (at >= m_order.size())
            return -1;
        for (const int id : m_blocks[static_cast<size_t>(m_order[at])])
        {
            const int64_t weight = m_weights[static_cast<size_t>(id)];
            if (pick < weight)
                return id;
            pick -= weight;
        }
        return -1; // cannot happen: the block's weight covers the pick
    }

    // Places group id (weight 0) right after group after.
    void InsertAfter(int after, int id)
    {
        const int block = m_blockOf[static_cast<size_t>(after)];
        std::vector<int>& ids = m_blocks[static_cast<size_t>(block)];
        ids.insert(std::find(ids.begin(), ids.end(), after) + 1, id);
        if (static_cast<size_t>(id) >= m_weights.size())
        {
            m_weights.resize(static_cast<size_t>(id) + 1, 0);
            m_blockOf.resize(static_cast<size_t>(id) + 1, 0);
        }
        m_weights[static_cast<size_t>(id)] = 0;
        m_blockOf[static_cast<size_t>(id)] = block;
        if (static_cast<int>(ids.size()) >= 2 * kBlock)
            Cut(block);
    }

    // The groups in order.
    template <class Visit> void ForEach(Visit visit) const
    {
        for (const int block : m_order)
        {
            for (const int id : m_blocks[static_cast<size_t>(block)])
                visit(id);
        }
    }

private:
    static constexpr int kBlock = 32;

    // A block id past the used ones, empty.
    int NewBlock()
    {
        if (m_blockCount == m_blocks.size())
            m_blocks.emplace_back();
        m_blocks[m_blockCount].clear();
        return static_cast<int>(m_blockCount++);
    }

    void Cut(int block)
    {
        const int added = NewBlock();
        std::vector<int>& ids = m_blocks[static_cast<size_t>(block)];
        std::vector<int>& back = m_blocks[static_cast<size_t>(added)];
        back.assign(ids.begin() + kBlock, ids.end());
        ids.resize(kBlock);
        int64_t moved = 0;
        for (const int id : back)
        {
            m_blockOf[static_cast<size_t>(id)] = added;
            moved += m_weights[static_cast<size_t>(id)];
        }
        m_blockWeights[static_cast<size_t>(block)] -= moved;
        m_blockWeights.push_back(moved);
        m_order.insert(m_order.begin() + m_position[static_cast<size_t>(block)] + 1, added);
        Rebuild();
    }

    void Rebuild()
    {
        m_position.assign(m_blockCount, 0);
        for (size_t at = 0; at < m_order.size(); at++)
            m_position[static_cast<size_t>(m_order[at])] = static_cast<int>(at);
        m_tree.assign(m_order.size() + 1, 0);
        for (size_t at = 0; at < m_order.size(); at++)
        {
            const size_t i = at + 1;
            m_tree[i] += m_blockWeights[static_cast<size_t>(m_order[at])];
            const size_t parent = i + (i & (~i + 1));
            if (parent < m_tree.size())
                m_tree[parent] += m_tree[i];
        }
        m_top = 1;
        while (m_top * 2 < m_tree.size())
            m_top *= 2;
    }

    // By block id; the first m_blockCount are in use, the rest spares.
    std::vector<std::vector<int>> m_blocks;
    size_t m_blockCount = 0;
    std::vector<int> m_order;               // block ids in order
    std::vector<int> m_position;            // per block id, its place in m_order
    std::vector<int64_t> m_blockWeights;    // per block id
    std::vector<int64_t> m_tree;            // Fenwick tree over m_order
    size_t m_top = 1;
    std::vector<int> m_blockOf; // per group id
    std::vector<int64_t> m_weights;
};

// The split step's work, kept for the process like the groups array.
struct SplitWork
{
    SplitGroups seq;
    SplitOrder order;
};

void TrimSplit(SplitWork& work)
{
    // The parts are at most kMaxSplits; a list of more groups than the
    // groups array keeps lets its numbers go.
    if (work.seq.groups.capacity() > static_cast<size_t>(kKeptGroups + kMaxSplits))
        work = SplitWork();
}

using KeptSplit = KeptSet<SplitWork, TrimSplit>;
KeptSplit keptSplit;

// Per span, how many groups have it and the points of those that may be
// split, for the "Longest" mode's threshold; with the ids filed under it
// (an id whose span has changed since is skipped).
struct SpanLevel
{
    int groups = 0;
    int64_t points = 0;
    std::vector<int> ids;
};

} // namespace

void NewRhythmProcessing::NoteSplit(PhraseNoteList& list) const
{
    RunStep(list, note_split_number_of_notes_percent, note_split_number_of_notes_rnd,
            [&](Groups& groups, rnd_context& rnd)
            {
                const int division = note_split_division_option;
                KeptSplit::Borrowed borrowed(keptSplit);
                SplitGroups& seq = (*borrowed).seq;
                seq.Clear();
                SplitGrid points;
                int64_t total = 0;
                for (Group& g : groups)
                {
                    points.Reset(g.start, Span(g), division);
                    seq.Add(&g, Span(g), points.Count());
                    if (Eligible(g))
                        total += points.Count();
                }
                // A damaged block (a 1-tick grid over notes stretched to millions
                // of ticks) would ask for millions of notes: the step adds at
                // most kMaxSplits, far more than any phrase has.
                int n = std::min(CountByShare(ClampToInt(total), note_split_number_of_notes_percent),
                                 kMaxSplits);
                // "Longest": only the groups as long as the longest of all (locked
                // ones included) take part; "Random": every group (threshold 0).
                // A group's weight in the order is its points while it takes
                // part, else 0. The groups per span are kept up to date, so a
                // new threshold is found without scanning the groups.
                const bool longest = note_split_mode == kSplitLongest;
                SplitOrder& order = (*borrowed).order;
                order.Reset(static_cast<int>(seq.groups.size()));
                std::map<int64_t, SpanLevel> levels;
                auto file = [&](int id, int sign)
                {
                    const auto at = levels.try_emplace(seq.spans[static_cast<size_t>(id)]).first;
                    SpanLevel& level = at->second;
                    level.groups += sign;
                    if (seq.eligible[static_cast<size_t>(id)])
                        level.points += sign * seq.counts[static_cast<size_t>(id)];
                    if (sign > 0)
                        level.ids.push_back(id);
                    else if (level.groups == 0)
                        levels.erase(at); // its ids have all moved on
                };
                int64_t threshold = 0;
                int atThreshold = 0;
                int64_t candidates = total;
                auto weigh = [&](int id)
                {
                    const size_t k = static_cast<size_t>(id);
                    order.SetWeight(id, seq.eligible[k] && seq.spans[k] >= threshold ? seq.counts[k]
                                                                                     : 0);
                };
                auto findLongest = [&]()
                {
                    const int64_t previous = threshold;
                    threshold = levels.empty() ? 0 : std::max<int64_t>(0, levels.rbegin()->first);
                    const auto found = levels.find(threshold);
                    atThreshold = found != levels.end() ? found->second.groups : 0;
                    candidates = found != levels.end() ? found->second.points : 0;
                    if (threshold > previous)
                    {
                        for (int id = 0; id < static_cast<int>(seq.groups.size()); id++)
                            weigh(id);
                    }
                    else if (found != levels.end())
                    {
                        // No group is longer than the new threshold, so only
                        // those at it come to weigh.
                        for (const int id : found->second.ids)
                        {
                            if (seq.spans[static_cast<size_t>(id)] == threshold)
                                weigh(id);
                        }
                    }
                };
                if (longest)
                {
                    for (int id = 0; id < static_cast<int>(seq.groups.size()); id++)
                        file(id, 1);
                    findLongest();
                }
                else
                {
                    for (int id = 0; id < static_cast<int>(seq.groups.size()); id++)
                        weigh(id);
                }
                for (; n > 0; n--)
                {
                    if (longest && atThreshold == 0)
                        findLongest();
                    // Nothing to split now means nothing in the repetitions left.
                    if (candidates <= 0)
                        break;
                    int64_t pick = TArray<int>::RandomIndex(ClampToInt(candidates), &rnd);
                    const int i = order.Find(pick);
                    if (i < 0)
                        break; // counts out of step: cannot happen, but never read past
                    const size_t k = static_cast<size_t>(i);
                    Group& g = *seq.groups[k];
                    const int64_t oldCount = seq.counts[k];
                    points.Reset(g.start, Span(g), division);
                    const int point = points.At(pick);
                    Group& second = seq.NewPart();
                    SplitGroup(g, point, list, second);
                    if (longest)
                        file(i, -1);
                    points.Reset(g.start, Span(g), division);
                    seq.spans[k] = Span(g);
                    seq.counts[k] = points.Count();
                    const int64_t firstCount = seq.counts[k];
                    points.Reset(second.start, Span(second), division);
                    const int64_t secondCount = points.Count();
                    const int added = seq.Add(&second, Span(second), secondCount);
                    order.InsertAfter(i, added);
                    if (longest)
                    {
                        file(i, 1);
                        file(added, 1);
                    }
                    weigh(i);
                    weigh(added);
                    if (longest)
                    {
                        // Both parts are shorter than the group they came from.
                        atThreshold--;
                        candidates -= oldCount;
                    }
                    else
                    {
                        candidates += firstCount + secondCount - oldCount;
                    }
                }
                std::vector<Group*>& ordered = seq.ordered;
                ordered.reserve(seq.groups.size());
                order.ForEach([&](int id)
                              { ordered.push_back(seq.groups[static_cast<size_t>(id)]); });
                BuildOutput(ordered, list);
                return true;
            });
}

namespace
{

// Counts of marked places with the k-th marked place found in log n.
class MarkCounter
{
public:
    explicit MarkCounter(int n) : m_tree(static_cast<size_t>(n) + 1, 0)
    {
        while ((m_top << 1) <= static_cast<size_t>(n))
            m_top <<= 1;
    }
    void Add(int index, int delta)
    {
        m_total += delta;
        for (size_t i = static_cast<size_t>(index) + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += delta;
    }
    void Clear()
    {
        std::fill(m_tree.begin(), m_tree.end(), 0);
        m_total = 0;
    }
    int Total() const { return m_total; }
    // The index of the k-th marked place, k from 0.
    int Find(int k) const
    {
        size_t at = 0;
        for (size_t step = m_top; step > 0; step >>= 1)
        {
            if (at + step < m_tree.size() && m_tree[at + step] <= k)
            {
                at += step;
                k -= m_tree[at];
            }
        }
        return static_cast<int>(at);
    }

private:
    std::vector<int> m_tree;
    size_t m_top = 1;
    int m_total = 0;
};

} // namespace

// The groups stay where the parse put them, chained in order; joining only
// unlinks. The smallest counted pair comes from a heap (entries go stale when
// a pair changes), and the candidates of the current choice are marked in a
// counter over the parse order, which is also the chain's order, so a pick
// costs log n. The marks are rebuilt only when the smallest pair changes.
void NewRhythmProcessing::NoteJoin(PhraseNoteList& list) const
{
    RunStep(list, note_join_number_of_notes_percent, note_join_number_of_notes_rnd,
            [&](Groups& groups, rnd_context& rnd)
            {
                const int count = groups.CountItems();
                std::vector<int> prev(static_cast<size_t>(count));
                std::vector<int> next(static_cast<size_t>(count));
                std::vector<int64_t> steps(static_cast<size_t>(count));
                std::vector<uint8_t> eligible(static_cast<size_t>(count));
                std::vector<uint8_t> opensPair(static_cast<size_t>(count));
                std::vector<uint8_t> notRest(static_cast<size_t>(count));
                std::vector<uint8_t> marked(static_cast<size_t>(count), 0);
                std::vector<uint32_t> version(static_cast<size_t>(count), 0);
                for (int i = 0; i < count; i++)
                {
                    const Group& g = groups.ItemAt(i);
                    prev[i] = i - 1;
                    next[i] = i + 1 < count ? i + 1 : -1;
                    steps[i] = g.length;
                    eligible[i] = Eligible(g) ? 1 : 0;
                    // A pair (i-1, i) counts when neither is a rest and the first
                    // holds no locked note.
                    opensPair[i] = !g.excluded && !g.locked ? 1 : 0;
                    notRest[i] = !g.excluded ? 1 : 0;
                }
                auto counted = [&](int i)
                { return prev[i] >= 0 && opensPair[prev[i]] && notRest[i]; };
                auto pairSum = [&](int i) { return steps[prev[i]] + steps[i]; };

                struct Entry
                {
                    int64_t sum;
                    int index;
                    uint32_t version;
                    bool operator>(const Entry& o) const
                    {
                        return sum != o.sum ? sum > o.sum : index > o.index;
                    }
                };
                std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> smallest;
                int pairs = 0;
                for (int i = 1; i < count; i++)
                {
                    if (!counted(i))
                        continue;
                    pairs++;
                    smallest.push({pairSum(i), i, 0});
                }
                int n = CountByShare(pairs, note_join_number_of_notes_percent);

                // Which candidates the marks stand for: every eligible group after
                // the first, or those whose pair is at most `limit` as well.
                bool marksForAll = false;
                int64_t limit = 0;
                bool marksBuilt = false;
                MarkCounter marks(count);
                auto candidate = [&](int i)
                { return prev[i] >= 0 && eligible[i] && (marksForAll || pairSum(i) <= limit); };
                auto remark = [&](int i)
                {
                    const uint8_t now = candidate(i) ? 1 : 0;
                    if (now != marked[i])
                    {
                        marks.Add(i, now ? 1 : -1);
                        marked[i] = now;
                    }
                };
                int head = count > 0 ? 0 : -1;
                while (n > 0)
                {
                    bool all = note_join_mode != kJoinShortest;
                    int64_t shortest = 0;
                    if (!all)
                    {
                        while (!smallest.empty())
                        {
                            const Entry& top = smallest.top();
                            if (top.version == version[top.index] && counted(top.index))
                                break;
                            smallest.pop();
                        }
                        if (smallest.empty())
                            break; // no pair left to measure: no candidate
                        shortest = smallest.top().sum;
                        all = shortest == 0;
                    }
                    if (!marksBuilt || all != marksForAll || (!all && shortest != limit))
                    {
                        marksForAll = all;
                        limit = shortest;
                        marksBuilt = true;
                        marks.Clear();
                        std::fill(marked.begin(), marked.end(), 0);
                        for (int i = head; i >= 0; i = next[i])
                            remark(i);
                    }
                    if (marks.Total() == 0)
                        break;
                    const int i = marks.Find(TArray<int>::RandomIndex(marks.Total(), &rnd));
                    const float x = rnd.GetFloat();
                    const int a = prev[i];
                    Group& ga = groups.ItemAt(a);
                    Group& gb = groups.ItemAt(i);
                    int survivor;
                    int gone;
                    if (x > 0.5f)
                    {
                        // The later group takes the earlier one's place.
                        gb.start = ga.start;
                        gb.length = ClampToInt(static_cast<int64_t>(gb.length) + ga.length);
                        gb.end = ClampToInt(static_cast<int64_t>(gb.end) + ga.length);
                        survivor = i;
                        gone = a;
                    }
                    else
                    {
                        ga.end = ClampToInt(static_cast<int64_t>(ga.length) + ga.referenceStart +
                                            Span(gb));
                        ga.length = ClampToInt(static_cast<int64_t>(ga.length) + gb.length);
                        survivor = a;
                        gone = i;
                    }
                    steps[survivor] = groups.ItemAt(survivor).length;
                    // Unlink the group that went.
                    if (prev[gone] >= 0)
                        next[prev[gone]] = next[gone];
                    else
                        head = next[gone];
                    if (next[gone] >= 0)
                        prev[next[gone]] = prev[gone];
                    version[gone]++; // its heap entries go stale
                    if (marked[gone])
                    {
                        marks.Add(gone, -1);
                        marked[gone] = 0;
                    }
                    // The survivor's pair and the next group's pair have changed.
                    for (int j : {survivor, next[survivor]})
                    {
                        if (j < 0)
                            continue;
                        version[j]++;
                        if (counted(j))
                            smallest.push({pairSum(j), j, version[j]});
                        remark(j);
                    }
                    n--;
                }
                std::vector<const Group*> chain;
                chain.reserve(static_cast<size_t>(count));
                for (int i = head; i >= 0; i = next[i])
                    chain.push_back(&groups.ItemAt(i));
                BuildOutput(chain, list);
                return true;
            });
}
