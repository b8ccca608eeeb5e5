#include "ModernRandomRhythm.h"

#include "GeneratorRows.h"
#include "NoteList.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmLength.h"
#include "rnd_context.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

// Shuffle pairs examined before a shuffle gives up.
constexpr int kShufflePairs = 200;

// The pick rule of this generator: the last entry only above 0.999.
int PickIndex(int count, float x)
{
    if (x < 0.0f)
        return 0;
    if (x > 0.999f)
        return count - 1;
    return static_cast<int>(x * static_cast<float>(count));
}

bool IsNote(int8_t cell)
{
    return cell != kCellRest;
}

// Positions p whose cell and the next are both notes.
void AdjacentNotes(const TArray<int8_t>& pattern, TArray<int>& out)
{
    out.MakeEmpty();
    const int8_t* cells = pattern.Items();
    for (int p = 0; p + 1 < pattern.CountItems(); p++)
    {
        if (IsNote(cells[p]) && IsNote(cells[p + 1]))
            out.Add(p);
    }
}

// x * 2^k, as std::ldexp gives it; by multiplying with the power of two,
// which is exact whenever the result is normal (or zero), so the library
// call is left for the rare rest.
double ScaleByPow2(double x, int k)
{
    if (k >= -1022 && k <= 1023)
    {
        const double r = x * std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
        if (r == 0.0 || std::isnormal(r))
            return r;
    }
    return std::ldexp(x, k);
}

// The exponent std::frexp gives v, read from its bits when v is normal.
int FloatExponent(float v)
{
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    if (biased != 0 && biased != 0xFF)
        return biased - 126;
    int e = 0;
    std::frexp(v, &e);
    return e;
}

// The running sums of the rest runs' weights, formed in float one run after
// the other as the pick rule forms them, so that a pick is the same to the
// last bit; but without adding up every run for every rest.
//
// Within one binade [2^(e-1), 2^e) floats lie u = 2^(e-24) apart, so adding a
// weight w to a sum there adds round(w / u) units as long as the sum stays in
// the binade and w / u is no tie. A node of the tree over the runs keeps that
// count of units for the binade it was last asked about, and the sum jumps
// over the whole node when it is sure to stay in the binade; elsewhere the
// runs are added one by one. Weights only shrink as runs grow, so the sums
// at a node's start seldom change binade, and a count stays good until a run
// below the node changes.
//
// A node also keeps the running sum at its start, which holds until a run
// before the node changes: walks go down from the root and carry the latest
// change to their left, so a kept start is used without walking up to it.
class RunWeightSums
{
public:
    explicit RunWeightSums(std::vector<float> weights) : m_weights(std::move(weights))
    {
        const size_t leaves = (m_weights.size() + kLeaf - 1) / kLeaf;
        while (m_size < leaves)
            m_size <<= 1;
        m_nodes.assign(2 * m_size, Node());
        for (size_t i = 0; i < m_weights.size(); i++)
            m_nodes[m_size + i / kLeaf].sum += m_weights[i];
        for (size_t node = m_size - 1; node > 0; node--)
            m_nodes[node].sum = m_nodes[2 * node].sum + m_nodes[2 * node + 1].sum;
    }

    void Set(int run, float weight)
    {
        const float before = m_weights[static_cast<size_t>(run)];
        m_weights[static_cast<size_t>(run)] = weight;
        m_clock++;
        size_t node = m_size + static_cast<size_t>(run) / kLeaf;
        m_lastSet = node;
        m_nodes[node].sum = LeafSum(node);
        UnitsChange change{before, weight};
        Recount(node, change);
        for (node >>= 1; node > 0; node >>= 1)
        {
            m_nodes[node].sum = m_nodes[2 * node].sum + m_nodes[2 * node + 1].sum;
            Recount(node, change);
        }
    }

    // The sums before the last changed run are the same as before: resumed
    // from the start of its leaf.
    float Total()
    {
        // Mostly the run changed is the one just found, in a leaf whose start
        // its own change leaves alone.
        float sum = m_lastSet == m_foundLeaf && m_clock == m_foundClock + 1 ? m_foundStart
                                                                            : StartOf(m_lastSet);
        Fold(m_lastSet, sum);
        // On along the path up: the right sibling of each left child.
        for (size_t node = m_lastSet;;)
        {
            node >>= std::countr_one(node);
            if (node == 0)
                break;
            Fold(node + 1, sum);
            node >>= 1;
        }
        return sum;
    }

    // The first run whose running sum exceeds target; -1 when none does.
    int FirstAbove(float target)
    {
        float sum = 0.0f;
        return Find(1, sum, 0, target);
    }

private:
    static constexpr size_t kLeaf = 16;
    static constexpr int64_t kUnitsPerBinade = int64_t{1} << 24;

    struct Node
    {
        double sum = 0.0; // of the weights, near enough to rule out a jump
        int64_t units = 0;
        float start = 0.0f;   // the running sum before the node's runs
        uint32_t noted = 0;   // the clock when start was formed; 0: never
        uint32_t changed = 0; // the clock of the last change of a run below
        int16_t exponent = 0; // the binade the units are counted for
        bool known = false;
        bool exact = false;
    };

    // The change of one weight's units, kept for the last binade asked:
    // nodes along a path mostly share their start.
    struct UnitsChange
    {
        float before;
        float after;
        int exponent = INT_MIN;
        bool exact = false;
        int64_t delta = 0;
    };

    // A count of units stays good with the one weight's units swapped, when
    // both round without a tie.
    void Recount(size_t node, UnitsChange& change)
    {
        Node& n = m_nodes[node];
        n.changed = m_clock;
        if (!n.known || !n.exact)
        {
            n.known = false;
            return;
        }
        if (change.exponent != n.exponent)
        {
            int64_t unitsBefore = 0;
            int64_t unitsAfter = 0;
            change.exponent = n.exponent;
            change.exact = WeightUnits(change.before, n.exponent, unitsBefore) &&
                           WeightUnits(change.after, n.exponent, unitsAfter);
            change.delta = unitsAfter - unitsBefore;
        }
        if (change.exact)
            n.units += change.delta;
        else
            n.known = false;
    }

    // A start formed after every change to the node's left still holds.
    bool Holds(size_t node, uint32_t leftChanged) const
    {
        const uint32_t noted = m_nodes[node].noted;
        return noted != 0 && noted >= leftChanged;
    }

    void NoteStart(size_t node, float sum)
    {
        m_nodes[node].start = sum;
        m_nodes[node].noted = m_clock;
    }

    // The running sum before the node's runs.
    float StartOf(size_t target)
    {
        const int depth = std::bit_width(target) - 1;
        size_t node = 1;
        float sum = 0.0f;
        uint32_t leftChanged = 0;
        for (int level = depth - 1; level >= 0; level--)
        {
            const size_t left = 2 * node;
            if (((target >> level) & 1) == 0)
            {
                node = left;
                continue;
            }
            node = left + 1;
            leftChanged = std::max(leftChanged, m_nodes[left].changed);
            if (Holds(node, leftChanged))
            {
                sum = m_nodes[node].start;
                continue;
            }
            Fold(left, sum);
            NoteStart(node, sum);
        }
        return sum;
    }

    double LeafSum(size_t node) const
    {
        double sum = 0.0;
        const size_t first = (node - m_size) * kLeaf;
        for (size_t i = first; i < first + kLeaf && i < m_weights.size(); i++)
            sum += m_weights[i];
        return sum;
    }

    // The units weight w adds to a sum in the binade of exponent e, rounded
    // to nearest; false on a tie or when w fills the binade.
    static bool WeightUnits(float w, int e, int64_t& units)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(w);
        const int wBiased = static_cast<int>(bits >> 23);
        const int sumBiased = e + 126;
        if (wBiased == 0 || wBiased >= 0xFF || sumBiased <= 0 || sumBiased >= 0xFF)
            return WeightUnitsSlow(w, e, units);
        // w = mantissa * 2^(wBiased - 150), a unit 2^(sumBiased - 150).
        const uint32_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
        const int shift = sumBiased - wBiased;
        if (shift < 0)
            return false; // 2^24 units or more
        if (shift == 0)
        {
            units = mantissa;
            return true;
        }
        if (shift > 24)
        {
            units = 0; // below half a unit
            return true;
        }
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t half = 1u << (shift - 1);
        if (rest == half)
            return false;
        units = static_cast<int64_t>(mantissa >> shift) + (rest > half ? 1 : 0);
        return true;
    }

    static bool WeightUnitsSlow(float w, int e, int64_t& units)
    {
        const double y = ScaleByPow2(static_cast<double>(w), 24 - e);
        const double whole = std::floor(y);
        const double part = y - whole;
        if (part == 0.5 || y >= static_cast<double>(kUnitsPerBinade))
            return false;
        units = static_cast<int64_t>(whole) + (part > 0.5 ? 1 : 0);
        return true;
    }

    // The units the node's weights add in the binade of exponent e, and
    // whether each rounds without a tie.
    const Node& Count(size_t node, int e)
    {
        Node& n = m_nodes[node];
        if (n.known && n.exponent == e)
            return n;
        n.units = 0;
        n.exact = true;
        if (node >= m_size)
        {
            const size_t first = (node - m_size) * kLeaf;
            for (size_t i = first; i < first + kLeaf && i < m_weights.size(); i++)
            {
                int64_t units = 0;
                if (!WeightUnits(m_weights[i], e, units))
                {
                    n.exact = false;
                    break;
                }
                n.units += units;
            }
        }
        else
        {
            const Node& left = Count(2 * node, e);
            const bool leftExact = left.exact;
            const int64_t leftUnits = left.units;
            const Node& right = Count(2 * node + 1, e);
            n.exact = leftExact && right.exact;
            n.units = leftUnits + right.units;
        }
        n.known = true;
        n.exponent = static_cast<int16_t>(e);
        return n;
    }

    // The sum after the node's runs when it surely stays in its binade.
    bool Jump(size_t node, float sum, float& after)
    {
        if (!(sum > 0.0f))
            return false;
        const uint32_t bits = std::bit_cast<uint32_t>(sum);
        const uint32_t biased = bits >> 23;
        if (biased == 0 || biased == 0xFF)
            return JumpSlow(node, sum, after);
        // A normal sum counts its mantissa in units of its binade.
        const int e = static_cast<int>(biased) - 126;
        if (sum + m_nodes[node].sum >= std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52))
            return false;
        const Node& n = Count(node, e);
        const int64_t units = static_cast<int64_t>((bits & 0x7FFFFFu) | 0x800000u);
        if (!n.exact || units + n.units >= kUnitsPerBinade)
            return false;
        after = std::bit_cast<float>((biased << 23) |
                                     (static_cast<uint32_t>(units + n.units) & 0x7FFFFFu));
        return true;
    }

    bool JumpSlow(size_t node, float sum, float& after)
    {
        const int e = FloatExponent(sum);
        if (sum + m_nodes[node].sum >= ScaleByPow2(1.0, e))
            return false;
        const Node& n = Count(node, e);
        const int64_t units = static_cast<int64_t>(ScaleByPow2(static_cast<double>(sum), 24 - e));
        if (!n.exact || units + n.units >= kUnitsPerBinade)
            return false;
        after = static_cast<float>(ScaleByPow2(static_cast<double>(units + n.units), e - 24));
        return true;
    }

    void Fold(size_t node, float& sum)
    {
        NoteStart(node, sum);
        float after = 0.0f;
        if (Jump(node, sum, after))
        {
            sum = after;
            return;
        }
        if (node >= m_size)
        {
            const size_t first = (node - m_size) * kLeaf;
            for (size_t i = first; i < first + kLeaf && i < m_weights.size(); i++)
                sum += m_weights[i];
            return;
        }
        Fold(2 * node, sum);
        Fold(2 * node + 1, sum);
    }

    // Down from a node whose start sum holds, leftChanged the latest change
    // to its left. Running sums only grow: when the right half starts at or
    // below target, no run of the left half passes it, and a node entered
    // starts at or below target. On -1, sum is the running sum after the node.
    int Find(size_t node, float& sum, uint32_t leftChanged, float target)
    {
        for (;;)
        {
            NoteStart(node, sum);
            if (node >= m_size)
            {
                m_foundLeaf = node;
                m_foundStart = sum;
                m_foundClock = m_clock;
                const size_t first = (node - m_size) * kLeaf;
                for (size_t i = first; i < first + kLeaf && i < m_weights.size(); i++)
                {
                    sum += m_weights[i];
                    if (sum > target)
                        return static_cast<int>(i);
                }
                return -1;
            }
            const size_t left = 2 * node;
            const size_t right = left + 1;
            const uint32_t rightChanged = std::max(leftChanged, m_nodes[left].changed);
            if (!Holds(right, rightChanged))
            {
                float after = 0.0f;
                if (!Jump(left, sum, after))
                {
                    const int found = Find(left, sum, leftChanged, target);
                    if (found >= 0)
                        return found;
                    node = right;
                    leftChanged = rightChanged;
                    continue;
                }
                NoteStart(right, after);
            }
            // Chosen without a branch: either way is as likely.
            const float rightStart = m_nodes[right].start;
            const bool toRight = !(rightStart > target);
            node = toRight ? right : left;
            sum = toRight ? rightStart : sum;
            leftChanged = toRight ? rightChanged : leftChanged;
        }
    }

    std::vector<float> m_weights;
    size_t m_size = 1;
    std::vector<Node> m_nodes;
    uint32_t m_clock = 1; // one tick per change; rests stay below 2^31
    size_t m_lastSet = 1; // the leaf of the last changed run
    // The leaf the last search ended in, its start, and the clock then.
    size_t m_foundLeaf = 0;
    float m_foundStart = 0.0f;
    uint32_t m_foundClock = 0;
};

bool HasRest(const TArray<int8_t>& pattern)
{
    for (const int8_t cell : pattern)
    {
        if (!IsNote(cell))
            return true;
    }
    return false;
}

// The remaining rests, one after the other, each into a run of rests picked
// by weight: each maximal run weighs 4 / its length, so short gaps grow
// first. A pattern without rests takes its first one in front, without a
// draw. Adding a rest to a run leaves the runs as they are, so they are
// found once and grown in place.
void PlaceRestsByWeight(TArray<int8_t>& pattern, int rests, rnd_context* ctx)
{
    for (; rests > 0 && !HasRest(pattern); rests--)
        pattern.Add(kCellRest, 0);
    if (rests <= 0)
        return;
    std::vector<int> starts;
    std::vector<int> lengths;
    const int8_t* cells = pattern.Items();
    const int n = pattern.CountItems();
    for (int p = 0; p < n;)
    {
        if (IsNote(cells[p]))
        {
            p++;
            continue;
        }
        int end = p;
        while (end < n && !IsNote(cells[end]))
            end++;
        starts.push_back(p);
        lengths.push_back(end - p);
        p = end;
    }
    auto weightOf = [](int length) { return 4.0f / static_cast<float>(length); };
    std::vector<float> weights;
    for (const int length : lengths)
        weights.push_back(weightOf(length));
    RunWeightSums sums(std::move(weights));
    std::vector<int> added(starts.size(), 0);
    const int last = static_cast<int>(starts.size()) - 1;
    for (; rests > 0; rests--)
    {
        const float total = sums.Total();
        int run = 0;
        if (total != 0.0f)
        {
            const float x = rndflt_local(ctx);
            run = sums.FirstAbove(x * total);
            if (run < 0)
                run = last;
        }
        added[static_cast<size_t>(run)]++;
        lengths[static_cast<size_t>(run)]++;
        sums.Set(run, weightOf(lengths[static_cast<size_t>(run)]));
    }
    TArray<int8_t> grown;
    size_t next = 0;
    for (int p = 0; p < n; p++)
    {
        if (next < starts.size() && starts[next] == p)
        {
            for (int k = 0; k < added[next]; k++)
                grown.Add(kCellRest);
            next++;
        }
        grown.Add(cells[p]);
    }
    pattern = std::move(grown);
}

} // namespace

void modern_random_pattern(int cells, int notes, int cellValue, int shuffles, rnd_context* ctx,
                           TArray<int8_t>& pattern)
{
    pattern.MakeEmpty();
    if (notes < 1)
        notes = 1;
    const int8_t note = cellValue == kCellEighth ? kCellEighth : kCellSixteenth;

    // Step 1: spread the notes evenly.
    int rests = cells - notes * (note == kCellEighth ? 2 : 1);
    if (rests < notes)
    {
        // Too few rests to give every note one: the notes alone, and no rest
        // is placed at all.
        for (int i = 0; i < notes; i++)
            pattern.Add(note);
        rests = 0;
    }
    else
    {
        const int gap = rests / notes;
        for (int i = 0; i < notes; i++)
        {
            pattern.Add(note);
            for (int g = 0; g < gap; g++)
                pattern.Add(kCellRest);
        }
        rests %= notes;
    }

    // Step 2: the remaining rests go between crowded notes, then into the
    // shortest gaps.
    if (rests > 0)
    {
        const float x = rndflt_local(ctx);
        if (x < 0.3f)
        {
            pattern.Add(kCellRest, 0);
            rests--;
        }
        TArray<int> places;
        for (; rests > 0; rests--)
        {
            AdjacentNotes(pattern, places);
            if (places.IsEmpty())
                break;
            const int p = places.Items()[PickIndex(places.CountItems(), rndflt_local(ctx))];
            pattern.Add(kCellRest, p + 1);
        }
        PlaceRestsByWeight(pattern, rests, ctx);
    }

    // Step 3: rotate, then move rests about.
    if (shuffles > 0 && !pattern.IsEmpty())
    {
        const int v = GetRandomValueBetween(0, 3, ctx);
        for (int i = 0; i < v; i++)
        {
            const int8_t last = pattern.Items()[pattern.CountItems() - 1];
            pattern.RemoveLast();
            pattern.Add(last, 0);
        }
        TArray<int> restCells;
        for (int p = 0; p < pattern.CountItems(); p++)
        {
            if (!IsNote(pattern.Items()[p]))
                restCells.Add(p);
        }
        const int count = restCells.CountItems();
        for (int s = 0; count > 0 && s < shuffles; s++)
        {
            int lo = -1;
            int hi = -1;
            for (int pair = 0; pair < kShufflePairs && lo < 0; pair++)
            {
                const int a = restCells.Items()[PickIndex(count, rndflt_local(ctx))];
                const int b = restCells.Items()[PickIndex(count, rndflt_local(ctx))];
                if (a - b > 1 || b - a > 1)
                {
                    lo = a < b ? a : b;
                    hi = a < b ? b : a;
                }
            }
            if (lo < 0)
            {
                // No pair qualified: one more pair is drawn and changes nothing.
                rndflt_local(ctx);
                rndflt_local(ctx);
                continue;
            }
            const int8_t moving = pattern.Items()[lo];
            pattern.RemoveItem(lo);
            pattern.Add(moving, hi - 1);
        }
    }
}

namespace
{

constexpr int kRowDensity = 0;
constexpr int kRowComplexity = 1;
constexpr int kRowNotes = 2;
constexpr int kRowShuffle = 3;

// Notes of a pattern from density: G x (density / 2 + 1/2), within 1..G.
int NotesFromDensity(int g, float density)
{
    const int n = rnd_context::TruncateToInt32(static_cast<float>(g) * (density * 0.5f + 0.5f));
    return n < 1 ? 1 : (n > g ? g : n);
}

// Reads the pattern from time 0 over length, repeating it, and hands each
// note to emit(start, length, cell index).
template <class Emit> void ReadPattern(const TArray<int8_t>& pattern, int length, Emit emit)
{
    const int n = pattern.CountItems();
    if (n == 0)
        return;
    const int8_t* cells = pattern.Items();
    int64_t time = 0;
    for (int i = 0; time < length; i = i + 1 < n ? i + 1 : 0)
    {
        const int8_t cell = cells[i];
        if (cell == kCellRest)
        {
            time += 64;
            continue;
        }
        const bool eighth = cell == kCellEighth;
        emit(static_cast<int>(time), eighth ? 96 : 64, i);
        time += eighth ? 128 : 64;
    }
}

} // namespace

void InitializeModernRandomRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Modern Random Rhythm";
    c->flags = 0x20000;
    c->work = modern_random_rhythm_generator_function;
    AddGeneratorRow(c, {"density", "Density",
                        "Density is proportional to the number of events; the actual number "
                        "also depends on the other parameters.",
                        "%0F", 0, 0.0f, 1.0f, 0.5f, 0x3b00000001ull, "MIN", "MAX"});
    AddGeneratorRow(c, {"complexity", "Rhythm|Simple (4/4)|Complex (8/4)",
                        "Select if the pattern consists of 4 or 8 quarter notes.", "", 15, 0.0f,
                        1.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"notes", "Notes|8th|16th",
                        "Select if the rhythm is based on 8th or 16th notes.", "", 15, 0.0f, 1.0f,
                        0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"shuffle", "Shuffle|None|Once|Twice|3 Times",
                        "Select if additional randomization is needed, for example when the "
                        "notes are placed too regularly.",
                        "", 15, 0.0f, 3.0f, 2.0f, 0x3900000001ull});
}

void modern_random_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                             controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    const float density = c->FindValue(kRowDensity, tick, nullptr);
    const bool complex = RowInt(c, kRowComplexity, tick) == 1;
    const int cellValue = RowInt(c, kRowNotes, tick) == 0 ? kCellEighth : kCellSixteenth;
    const int shuffles = RowInt(c, kRowShuffle, tick);
    rnd_context ctx = RowRandomCopy(c, kRowDensity);

    TArray<int8_t> pattern;
    modern_random_pattern(complex ? 32 : 16, NotesFromDensity(complex ? 16 : 8, density), cellValue,
                          shuffles, &ctx, pattern);

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);
    ReadPattern(pattern, length,
                [&](int start, int noteLength, int)
                {
                    PhraseNoteEvent event;
                    event.start = start;
                    event.startOffset = 0;
                    event.length = noteLength;
                    event.expression = 1.0f;
                    event.flags = 0;
                    event.velocityLevel = static_cast<signed char>(255);
                    event.noteValue = 0;
                    // Starts only grow, so appending keeps the start order.
                    rhythm.AddEvent(event);
                });
}

void modern_random_rhythm_generator_function(PhraseController* c, NoteList& list, int noteCount,
                                             float density, int wide, int sixteenths, int shuffles)
{
    const int length = list.length;
    if (c == nullptr || length <= 0)
        return;
    const int cellValue = sixteenths != 0 ? kCellSixteenth : kCellEighth;
    int notes = noteCount;
    if (noteCount == 0)
        notes = 1;
    else if (noteCount < 0)
        notes = NotesFromDensity(wide != 0 ? 16 : 8, density);
    rnd_context ctx = RowRandomCopy(c, kRowDensity);

    TArray<int8_t> pattern;
    modern_random_pattern((length / 256) * 4, notes, cellValue, shuffles, &ctx, pattern);

    list.Reset();
    ReadPattern(pattern, length,
                [&](int start, int noteLength, int index)
                {
                    BasicNote note;
                    note.position = start;
                    note.length = noteLength;
                    note.velocity = 1.0f;
                    note.id = index + 1;
                    list.notes.Add(note);
                });
}
