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

#include <cstdint>
#include <cstdlib>
#include <limits>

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

int64_t SumFrom(const int* lengths, int n, const int* groups, int from, int lastGroup)
{
    int64_t sum = 0;
    for (int p = from; p < n; p++)
    {
        if (groups[p] <= lastGroup)
            sum += lengths[p];
    }
    return sum;
}

// One join of the scanning form: what every step costs O(n), used for short
// phrases and when the linked form cannot have its storage.
int ChooseJoinByScan(int n, int* lengths, int* groups, bool lastJoin)
{
    const int a = FindShortestTwoEventsJoined(n, lengths, 0, groups, 0, nullptr);
    if (lastJoin || a < 0)
        return a;
    int excluded[2] = {a, -1};
    const int b = FindShortestTwoEventsJoined(n, lengths, 0, groups, 1, excluded);
    excluded[1] = b;
    const int c = b >= 0 ? FindShortestTwoEventsJoined(n, lengths, 0, groups, 2, excluded) : -1;
    if (b >= 0 && c >= 0)
    {
        const int ga = groups[a];
        const int gb = groups[b];
        const int gc = groups[c];
        int lo = ga < gb ? ga : gb;
        lo = lo < gc ? lo : gc;
        int hi = ga > gb ? ga : gb;
        hi = hi > gc ? hi : gc;
        if (hi - lo == 2 && ga != gb && gb != gc && ga != gc)
            return ga == lo + 1 ? b : a;
    }
    if (b >= 0 && std::abs(a - b) == 1)
    {
        const int lo = a < b ? a : b;
        const int hi = a > b ? a : b;
        bool farGroupAfter = false;
        for (int p = hi + 1; p < n && !farGroupAfter; p++)
            farGroupAfter = groups[p] > groups[hi] + 1;
        if (!farGroupAfter)
            return b;
        if (lo == 0)
            return a;
        const int s1From = lo;
        int s2From = lo;
        while (s2From > 0 && groups[s2From - 1] >= groups[lo] - 1)
            s2From--;
        const int64_t s1 = SumFrom(lengths, n, groups, s1From, groups[lo] + 3);
        const int64_t s2 = SumFrom(lengths, n, groups, s2From, groups[lo] + 2);
        return s2 < s1 ? b : a;
    }
    return a;
}

void MergeAt(int n, int* groups, int s)
{
    const int g = groups[s];
    if (g == groups[n - 1])
    {
        // The last group goes into the one before it.
        for (int p = s; p < n; p++)
            groups[p]--;
        return;
    }
    for (int p = 0; p < n; p++)
    {
        if (groups[p] > g)
            groups[p]--;
    }
}

void JoinByScan(int n, int* lengths, int joins, int* groups)
{
    for (int left = joins; left > 0; left--)
    {
        const int s = ChooseJoinByScan(n, lengths, groups, left == 1);
        if (s < 0)
            return;
        MergeAt(n, groups, s);
    }
}

// The joins with the groups as a linked list and the pair weights in a
// tournament tree over the positions, so each join costs O(log n) and a long
// phrase stays near linear. A pair is keyed by its first position; the tree
// yields the lightest pair, the earliest of equal ones, as the scan does.
class PairJoiner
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

    void Join(int joins)
    {
        for (int left = joins; left > 0; left--)
        {
            const int s = Choose(left == 1);
            if (s < 0)
                return;
            Merge(s);
        }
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

    int Choose(bool lastJoin)
    {
        const int a = Lightest();
        if (lastJoin || a < 0)
            return a;
        const int64_t wa = m_tree[m_size + a];
        SetLeaf(a, kNone);
        const int b = Lightest();
        int c = -1;
        int64_t wb = kNone;
        if (b >= 0)
        {
            wb = m_tree[m_size + b];
            SetLeaf(b, kNone);
            c = Lightest();
            SetLeaf(b, wb);
        }
        SetLeaf(a, wa);

        if (b >= 0 && c >= 0)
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
            if (m_next[x] == y && m_next[y] == z)
                return a == y ? b : a;
        }
        if (b >= 0 && std::abs(a - b) == 1)
        {
            const int lo = a < b ? a : b;
            const int hi = a > b ? a : b;
            if (m_next[hi] < 0 || m_next[m_next[hi]] < 0)
                return b;
            if (lo == 0)
                return a;
            const int64_t s1 = Span(lo, 4);
            const int64_t s2 = Span(m_prev[lo], 4);
            return s2 < s1 ? b : a;
        }
        return a;
    }

    // Total length of count groups from the group starting at p on.
    int64_t Span(int p, int count) const
    {
        int64_t sum = 0;
        for (int i = 0; i < count && p >= 0; i++, p = m_next[p])
            sum += m_weight[p];
        return sum;
    }

    void Merge(int s)
    {
        int q = m_next[s];
        if (q < 0)
        {
            // The last group goes into the one before it.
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
        PairJoiner joiner;
        if (joiner.Setup(n, lengths))
        {
            joiner.Join(n - k);
            joiner.WriteGroups(groups);
            return;
        }
    }
    JoinByScan(n, lengths, n - k, groups);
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

    if (k == 1 || n <= 1)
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
