#include "BassGenerator.h"

#include "AllowedNotes.h"
#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TArray.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace
{

constexpr int kRowNotes = 0;
constexpr int kRowGlobalMove = 1;
constexpr int kRowNoteMove = 2;
constexpr int kRowTranspose = 3;
constexpr int kMaxTranspose = 5;

enum GlobalMove
{
    kUp = 0,
    kDown = 1,
    kUpDown = 2,
    kDownUp = 3,
    kRandom = 4,
};

// Room for n ints; false when the storage could not be had.
bool Sized(TArray<int>& a, int n)
{
    if (n < 1)
        n = 1;
    if (!a.check_if_resizing_is_needed_and_resize(n))
        return false;
    a.SetSize(n);
    return a.CountItems() == n;
}

// The groups of one JoinEvents call. Each join is chosen by the numbered
// steps of ChooseJoin; the two forms below answer what those steps ask of
// the groups, the scan by walking group numbers, the linked form from its
// list.
class JoinGroups
{
public:
    // Steps 1 and 2: the start of the lightest pair of neighbouring groups
    // (a), of the lightest but a (b) and of the lightest but a and b (c),
    // each -1 when there is none; b and c are -1 with onlyA.
    virtual void FindShortest(bool onlyA, int& a, int& b, int& c) = 0;
    // Step 3: of three pair starts whose groups are consecutive numbers,
    // the one in the middle group; -1 when the groups are not consecutive.
    virtual int MiddleOfConsecutive(int a, int b, int c) const = 0;
    // Step 4: some position after hi lies in a group more than one above
    // the group of hi.
    virtual bool GroupsBeyondNext(int hi) const = 0;
    // Step 4: S1, the length of the groups from that of lo up to three above
    // it, and S2, from the group before lo's up to two above lo's.
    virtual int64_t LengthS1(int lo) const = 0;
    virtual int64_t LengthS2(int lo) const = 0;
    // Joins the group of s with the next one, or the last group with the
    // one before it when s lies in the last group.
    virtual void Merge(int s) = 0;

    virtual ~JoinGroups() = default;
};

// The join position of one join.
int ChooseJoin(JoinGroups& groups, bool lastJoin)
{
    // 1, 2: the shortest candidates; the last join takes the shortest.
    int a = -1;
    int b = -1;
    int c = -1;
    groups.FindShortest(lastJoin, a, b, c);
    if (lastJoin || a < 0)
        return a;
    // 3: three candidates in consecutive groups: not the middle one.
    if (b >= 0 && c >= 0)
    {
        const int middle = groups.MiddleOfConsecutive(a, b, c);
        if (middle >= 0)
            return middle == a ? b : a;
    }
    // 4: two neighbouring candidates.
    if (b >= 0 && std::abs(a - b) == 1)
    {
        const int lo = a < b ? a : b;
        const int hi = a > b ? a : b;
        if (!groups.GroupsBeyondNext(hi))
            return b;
        if (lo == 0)
            return a;
        return groups.LengthS2(lo) < groups.LengthS1(lo) ? b : a;
    }
    // 5
    return a;
}

void JoinDown(JoinGroups& groups, int joins)
{
    for (int left = joins; left > 0; left--)
    {
        const int s = ChooseJoin(groups, left == 1);
        if (s < 0)
            return;
        groups.Merge(s);
    }
}

// The groups as numbers per position: every question is a scan, so a join
// costs O(n). Used for short phrases and when the linked form cannot have
// its storage.
class ScannedGroups final : public JoinGroups
{
public:
    ScannedGroups(int n, int* lengths, int* groups) : m_n(n), m_lengths(lengths), m_groups(groups)
    {
    }

    void FindShortest(bool onlyA, int& a, int& b, int& c) override
    {
        b = c = -1;
        a = FindShortestTwoEventsJoined(m_n, m_lengths, 0, m_groups, 0, nullptr);
        if (onlyA || a < 0)
            return;
        int excluded[2] = {a, -1};
        b = FindShortestTwoEventsJoined(m_n, m_lengths, 0, m_groups, 1, excluded);
        excluded[1] = b;
        if (b >= 0)
            c = FindShortestTwoEventsJoined(m_n, m_lengths, 0, m_groups, 2, excluded);
    }

    int MiddleOfConsecutive(int a, int b, int c) const override
    {
        const int ga = m_groups[a];
        const int gb = m_groups[b];
        const int gc = m_groups[c];
        if (ga == gb || gb == gc || ga == gc)
            return -1;
        const int lo = std::min({ga, gb, gc});
        const int hi = std::max({ga, gb, gc});
        if (hi - lo != 2)
            return -1;
        return ga == lo + 1 ? a : (gb == lo + 1 ? b : c);
    }

    bool GroupsBeyondNext(int hi) const override
    {
        for (int p = hi + 1; p < m_n; p++)
        {
            if (m_groups[p] > m_groups[hi] + 1)
                return true;
        }
        return false;
    }

    int64_t LengthS1(int lo) const override { return LengthUpTo(lo, m_groups[lo] + 3); }

    int64_t LengthS2(int lo) const override
    {
        int from = lo;
        while (from > 0 && m_groups[from - 1] >= m_groups[lo] - 1)
            from--;
        return LengthUpTo(from, m_groups[lo] + 2);
    }

    void Merge(int s) override
    {
        const int g = m_groups[s];
        if (g == m_groups[m_n - 1])
        {
            for (int p = s; p < m_n; p++)
                m_groups[p]--;
            return;
        }
        for (int p = 0; p < m_n; p++)
        {
            if (m_groups[p] > g)
                m_groups[p]--;
        }
    }

private:
    // The length of the positions from on whose group is at most lastGroup.
    int64_t LengthUpTo(int from, int lastGroup) const
    {
        int64_t sum = 0;
        for (int p = from; p < m_n; p++)
        {
            if (m_groups[p] <= lastGroup)
                sum += m_lengths[p];
        }
        return sum;
    }

    int m_n;
    int* m_lengths;
    int* m_groups;
};

// The groups as a linked list of their first positions with the pair
// weights in a tournament tree over the positions, so each join costs
// O(log n) and a long phrase stays near linear. A pair is keyed by its first
// position; the tree yields the lightest pair, the earliest of equal ones,
// as the scan does.
class LinkedGroups final : public JoinGroups
{
public:
    bool Setup(int n, const int* lengths)
    {
        m_n = n;
        m_size = 1;
        while (m_size < n)
            m_size <<= 1;
        if (!Grow(m_nextStore, n) || !Grow(m_prevStore, n) || !Grow(m_weightStore, n) ||
            !Grow(m_treeStore, 2 * m_size) || !Grow(m_keyStore, 2 * m_size))
            return false;
        m_next = m_nextStore.Items();
        m_prev = m_prevStore.Items();
        m_weight = m_weightStore.Items();
        m_tree = m_treeStore.Items();
        m_key = m_keyStore.Items();
        for (int p = 0; p < n; p++)
        {
            m_next[p] = p + 1 < n ? p + 1 : -1;
            m_prev[p] = p - 1;
            m_weight[p] = lengths[p];
        }
        for (int i = 0; i < 2 * m_size; i++)
        {
            m_tree[i] = kNone;
            m_key[i] = -1;
        }
        for (int p = 0; p < n; p++)
            SetLeaf(p, PairWeight(p));
        return true;
    }

    void WriteGroups(int* groups) const
    {
        int g = -1;
        int start = 0;
        for (int p = 0; p < m_n; p++)
        {
            if (p == start)
            {
                g++;
                start = m_next[p] >= 0 ? m_next[p] : m_n;
            }
            groups[p] = g;
        }
    }

    // The next lightest pairs come from the tree with the lighter ones
    // taken out for a moment.
    void FindShortest(bool onlyA, int& a, int& b, int& c) override
    {
        b = c = -1;
        a = Lightest();
        if (onlyA || a < 0)
            return;
        const int64_t wa = m_tree[m_size + a];
        SetLeaf(a, kNone);
        b = Lightest();
        if (b >= 0)
        {
            const int64_t wb = m_tree[m_size + b];
            SetLeaf(b, kNone);
            c = Lightest();
            SetLeaf(b, wb);
        }
        SetLeaf(a, wa);
    }

    int MiddleOfConsecutive(int a, int b, int c) const override
    {
        int x = a;
        int y = b;
        int z = c;
        if (x > y)
            std::swap(x, y);
        if (y > z)
            std::swap(y, z);
        if (x > y)
            std::swap(x, y);
        return m_next[x] == y && m_next[y] == z ? y : -1;
    }

    bool GroupsBeyondNext(int hi) const override
    {
        return m_next[hi] >= 0 && m_next[m_next[hi]] >= 0;
    }

    int64_t LengthS1(int lo) const override { return Span(lo, 4); }
    int64_t LengthS2(int lo) const override { return Span(m_prev[lo], 4); }

    void Merge(int s) override
    {
        int q = m_next[s];
        if (q < 0)
        {
            q = s;
            s = m_prev[s];
            if (s < 0)
                return;
        }
        m_weight[s] += m_weight[q];
        m_next[s] = m_next[q];
        if (m_next[q] >= 0)
            m_prev[m_next[q]] = s;
        SetLeaf(q, kNone);
        SetLeaf(s, PairWeight(s));
        if (m_prev[s] >= 0)
            SetLeaf(m_prev[s], PairWeight(m_prev[s]));
    }

private:
    static constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

    template <class T> static bool Grow(TArray<T>& a, int n)
    {
        if (!a.check_if_resizing_is_needed_and_resize(n))
            return false;
        a.SetSize(n);
        return a.CountItems() == n;
    }

    int64_t PairWeight(int p) const
    {
        const int q = m_next[p];
        return q >= 0 ? m_weight[p] + m_weight[q] : kNone;
    }

    void SetLeaf(int p, int64_t w)
    {
        int i = m_size + p;
        m_tree[i] = w;
        m_key[i] = w == kNone ? -1 : p;
        for (i >>= 1; i >= 1; i >>= 1)
        {
            const int l = 2 * i;
            const int r = l + 1;
            // Equal weights: the left (earlier) pair wins.
            const bool right = m_key[l] < 0 || (m_key[r] >= 0 && m_tree[r] < m_tree[l]);
            m_tree[i] = right ? m_tree[r] : m_tree[l];
            m_key[i] = right ? m_key[r] : m_key[l];
        }
    }

    int Lightest() const { return m_key[1]; }

    // Total length of count groups from the group starting at p on.
    int64_t Span(int p, int count) const
    {
        int64_t sum = 0;
        for (int i = 0; i < count && p >= 0; i++, p = m_next[p])
            sum += m_weight[p];
        return sum;
    }

    int m_n = 0;
    int m_size = 1;
    TArray<int> m_nextStore;
    TArray<int> m_prevStore;
    TArray<int64_t> m_weightStore;
    TArray<int64_t> m_treeStore;
    TArray<int> m_keyStore;
    int* m_next = nullptr;
    int* m_prev = nullptr;
    int64_t* m_weight = nullptr;
    int64_t* m_tree = nullptr;
    int* m_key = nullptr;
};

// Below this many positions the scan is as quick as building the tree.
constexpr int kScanJoinLimit = 32;

void TakeAllowed(PhraseNoteEvent& note, const TArray<PhraseNoteEvent>& allowed, int j)
{
    const int k = allowed.CountItems();
    j = j < 0 ? 0 : (j >= k ? k - 1 : j);
    const PhraseNoteEvent& a = allowed.ItemAt(j);
    note.flags = a.flags;
    note.noteValue = a.noteValue;
    note.scaleSteps = a.scaleSteps;
    note.semitoneOffset = a.semitoneOffset;
    note.octave = a.octave;
}

void TakePitchOf(PhraseNoteEvent& note, const PhraseNoteEvent& from)
{
    note.flags = from.flags;
    note.noteValue = from.noteValue;
    note.scaleSteps = from.scaleSteps;
    note.semitoneOffset = from.semitoneOffset;
    note.octave = from.octave;
}

// Fills index[0..n) for n notes over k pitches rising from 0 (the caller
// mirrors it for falling): one pitch each, pitches dropped at random, or
// notes joined into k groups. False when the storage could not be had.
bool Spread(int n, const int* lengths, int k, rnd_context* rnd, TArray<int>& index)
{
    if (!Sized(index, n > k ? n : k))
        return false;
    int* out = index.Items();
    if (n == k)
    {
        for (int i = 0; i < n; i++)
            out[i] = i;
    }
    else if (n < k)
    {
        RemoveExtraNotes(n, nullptr, k, out, rnd);
    }
    else
    {
        JoinEvents(n, const_cast<int*>(lengths), k, out);
    }
    return true;
}

// Swaps the pitches of each pair of neighbouring runs of equal notes after
// the leading run of note 0.
void Alternate(PhraseNoteList& notes)
{
    const int n = notes.CountEvents();
    PhraseNoteEvent* e = notes.events.Items();
    int pos = 1;
    while (pos < n && e[pos].SameNoteAs(e[0]))
        pos++;
    while (n - 1 - pos >= 2)
    {
        int xEnd = pos + 1;
        while (xEnd < n && e[xEnd].SameNoteAs(e[pos]))
            xEnd++;
        if (xEnd >= n)
            break;
        int yEnd = xEnd + 1;
        while (yEnd < n && e[yEnd].SameNoteAs(e[xEnd]))
            yEnd++;
        PhraseNoteEvent x;
        TakePitchOf(x, e[pos]);
        PhraseNoteEvent y;
        TakePitchOf(y, e[xEnd]);
        for (int i = pos; i < xEnd; i++)
            TakePitchOf(e[i], y);
        for (int i = xEnd; i < yEnd; i++)
            TakePitchOf(e[i], x);
        pos = yEnd;
    }
}

} // namespace

void InitializeBassGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Bass Generator";
    c->flags = 0x20000;
    c->work = bass_generator_function;
    AddGeneratorRow(
        c, {"notesel", "Allowed Notes:", "Set which notes the phrase generator uses as bass notes.",
            "B,B+IV,B+VI,B+1oct", 32, 0.0f, 15.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"gmove", "Global Movement|Up|Down|Up-Down|Down-Up|Random",
                        "Select global note movement that\nis valid for the whole phrase", "", 15,
                        0.0f, 5.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"lmove", "Note Movement|None|Alternating",
                        "Specify how the successive notes relate to each other", "", 15, 0.0f, 2.0f,
                        0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"transpose", "Transpose (Octaves)|None| -1 | -2 | -3 | -4 | -5 ",
                        "Specify the number of octaves to transpose the notes.", "", 15, 0.0f, 5.0f,
                        2.0f, 0x3900000001ull});
}

void RemoveExtraNotes(int keep, int*, int count, int* out, rnd_context* rnd)
{
    if (out == nullptr || count < 1)
        return;
    for (int i = 0; i < count; i++)
        out[i] = i;
    for (int remaining = count; remaining > keep; remaining--)
    {
        const float x = rndflt_local(rnd);
        const int c = remaining - 1;
        if (c < 1)
            continue;
        const int removed = 1 + index_by_percent(c, x);
        for (int p = removed; p < c; p++)
            out[p] = out[p + 1];
    }
}

int FindShortestTwoEventsJoined(int n, int* lengths, int, int* groups, int excludedCount,
                                int* excluded)
{
    if (n < 2 || lengths == nullptr || groups == nullptr)
        return -1;
    int best = -1;
    int64_t bestWeight = 0;
    int pos = 0;
    for (;;)
    {
        const int g = groups[pos];
        int64_t weight = 0;
        int q = pos;
        while (q < n && (groups[q] == g || groups[q] == g + 1))
            weight += lengths[q++];
        bool skip = false;
        for (int i = 0; i < excludedCount && excluded != nullptr; i++)
            skip = skip || excluded[i] == pos;
        if (!skip && (best < 0 || weight < bestWeight))
        {
            best = pos;
            bestWeight = weight;
        }
        if (q >= n)
            break;
        int next = pos + 1;
        while (next < n && groups[next] == g)
            next++;
        if (next >= n - 1)
            break;
        pos = next;
    }
    return best;
}

void JoinEvents(int n, int* lengths, int k, int* groups)
{
    if (n < 1 || lengths == nullptr || groups == nullptr)
        return;
    for (int i = 0; i < n; i++)
        groups[i] = i;
    if (k < 1)
        k = 1;
    if (k >= n)
        return;
    if (n > kScanJoinLimit)
    {
        LinkedGroups linked;
        if (linked.Setup(n, lengths))
        {
            JoinDown(linked, n - k);
            linked.WriteGroups(groups);
            return;
        }
    }
    ScannedGroups scanned(n, lengths, groups);
    JoinDown(scanned, n - k);
}

void bass_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    const int position = inst->Position();
    const int length = inst->Length();
    int chordSize = 3;
    if (bag != nullptr)
    {
        const BasicChord* chord = bag->GetChord(position);
        if (chord != nullptr && chord->renderedCount != 0)
            chordSize = chord->renderedCount;
        else if (chord != nullptr && chord->noteCount != 0)
            chordSize = chord->noteCount;
    }

    TArray<PhraseNoteEvent> allowed;
    InitializeAllowedNotes(allowed, c->rows.ItemAt(kRowNotes).format);
    RemoveUnusedChordNotes(allowed, chordSize);
    const int k = allowed.CountItems();

    const int global = RowInt(c, kRowGlobalMove, position);
    const int noteMove = RowInt(c, kRowNoteMove, position);
    int transpose = RowInt(c, kRowTranspose, position);
    // The menu ends at five octaves; the octave byte could not take more.
    if (transpose > kMaxTranspose)
        transpose = kMaxTranspose;
    rnd_context rnd = RowRandomCopy(c, kRowNotes);

    // Notes starting together become one note, but the single-pitch rule
    // below counts the rhythm as given: two notes struck together still
    // walk the movement.
    const int rhythmCount = inst->def.rhythmList.CountEvents();
    PhraseNoteList& notes = inst->def.noteList;
    notes = inst->def.rhythmList;
    notes.ConvertToRhythm();
    const int n = notes.CountEvents();
    if (k == 0 || n == 0)
        return;
    PhraseNoteEvent* e = notes.events.Items();

    auto transposeAll = [&]()
    {
        if (transpose <= 0)
            return;
        for (int i = 0; i < n; i++)
            e[i].octave = static_cast<signed char>(e[i].octave - transpose);
    };

    if (k == 1 || rhythmCount <= 1)
    {
        for (int i = 0; i < n; i++)
            TakeAllowed(e[i], allowed, 0);
        transposeAll();
        return;
    }

    TArray<int> lengthArray;
    TArray<int> index;
    if (!Sized(lengthArray, n))
        return;
    int* lengths = lengthArray.Items();
    for (int i = 0; i < n; i++)
        lengths[i] = e[i].length;

    // The turning note: nearest to the middle, the earliest on ties.
    const int64_t middle = length >= 0 ? length / 2 : -((1 - static_cast<int64_t>(length)) / 2);
    int turn = 0;
    int64_t nearest = std::numeric_limits<int64_t>::max();
    for (int i = 0; i < n; i++)
    {
        const int64_t d = std::llabs(static_cast<int64_t>(e[i].start) - middle);
        if (d < nearest)
        {
            nearest = d;
            turn = i;
        }
    }

    switch (global)
    {
    case kUp:
    case kDown:
        if (!Spread(n, lengths, k, &rnd, index))
            return;
        for (int i = 0; i < n; i++)
        {
            const int j = index.Items()[i];
            TakeAllowed(e[i], allowed, global == kUp ? j : k - 1 - j);
        }
        break;
    case kUpDown:
    case kDownUp:
    {
        const bool up = global == kUpDown;
        const int p1 = turn + 1;
        const int p2 = n - 1 - turn;
        if (!Spread(p1, lengths, k, &rnd, index))
            return;
        const int top = index.Items()[turn];
        for (int i = 0; i < p1; i++)
        {
            const int j = index.Items()[i];
            TakeAllowed(e[i], allowed, up ? j : k - 1 - j);
        }
        // Rising to a peak e, the second half falls below it; falling to a
        // trough t, it rises above it with k - 1 - t pitches.
        const int peak = up ? top : k - 1 - top;
        const int room = up ? peak : k - 1 - peak;
        if (p2 == 0)
            break;
        if (room <= 0)
        {
            for (int j = 0; j < p2; j++)
                TakeAllowed(e[p1 + j], allowed, up ? 0 : k - 1);
            break;
        }
        if (!Spread(p2, lengths + p1, room, &rnd, index))
            return;
        for (int j = 0; j < p2; j++)
        {
            const int g = index.Items()[j];
            TakeAllowed(e[p1 + j], allowed, up ? peak - 1 - g : peak + 1 + g);
        }
        break;
    }
    case kRandom:
    {
        TakeAllowed(e[0], allowed, 0);
        int previous = 0;
        for (int i = 1; i < n; i++)
        {
            int j = index_by_percent(k, rndflt_local(&rnd));
            if (noteMove == 1)
            {
                // k >= 2 here, so a different index comes soon; the bound
                // only guards a context that keeps drawing the same value.
                for (int tries = 0; j == previous && tries < 10000; tries++)
                    j = index_by_percent(k, rndflt_local(&rnd));
                if (j == previous)
                    j = (previous + 1) % k;
            }
            TakeAllowed(e[i], allowed, j);
            previous = j;
        }
        break;
    }
    default:
        // Nothing assigned: the notes keep the rhythm's pitch.
        break;
    }

    if (noteMove == 1 && global != kRandom)
        Alternate(notes);
    transposeAll();
}
