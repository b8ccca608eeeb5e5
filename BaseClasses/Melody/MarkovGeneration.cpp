// Generation from a learnt MarkovState: the opening note, the scoring of
// every learnt position against the end of the output, the choice among the
// best ten, structure replay and the rendering into a phrase definition.
//
// Songs store seeds, not notes: every draw, and every float operation that
// decides a draw or a choice, stays in single precision and in a fixed order.
#include "MarkovState.h"

#include "IntegerMath.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "TickSnapping.h"

#include <cmath>
#include <cstdint>

namespace
{

using MarkovNote = MarkovState::MarkovNote;
using IndexAndGoodness = MarkovState::IndexAndGoodness;

// Only the best ten candidates can be chosen.
constexpr int kBestCandidates = 10;
// Step count of Generate, which goes by steps; GenerateLength goes by ticks instead.
constexpr int kGenerateSteps = 100;
// Learnt distances of 0 or less (a damaged record, a grouping threshold of 0)
// would keep time from reaching the length: a generation also ends after
// this many steps without a new latest time, or at this many notes.
constexpr int kStepsWithoutProgress = 256;
constexpr int kMaxGeneratedNotes = 1 << 16;

// powf(1.8f, -k) for every distance two 8-bit movements can have; the same
// bits as calling powf each time.
struct MovementWeights
{
    // Index k is a distance in scale steps: value[0] is 1, value[1] about 0.556, value[2] about
    // 0.309.
    float value[256];
    MovementWeights()
    {
        for (int k = 0; k < 256; k++)
            value[k] = powf(1.8f, static_cast<float>(-k));
    }
};

const MovementWeights& Weights()
{
    // Built once, on the first call; the language makes that first call safe from several threads
    // at once.
    static const MovementWeights weights;
    return weights;
}

// The addition is done in 64 bits before ClampToInt narrows it, so a damaged distance cannot
// overflow the 32-bit time.
int32_t AddTicks(int32_t a, int64_t b)
{
    return ClampToInt(static_cast<int64_t>(a) + b);
}

// The remainder keeps the sign of a negative pitch, hence the correction: -1 gives 11, not -1, and
// the result can always index a table of twelve.
int PitchClass(int pitch)
{
    const int c = pitch % 12;
    return c < 0 ? c + 12 : c;
}

// Candidates in the order the choice reads them: higher goodness first,
// equal scores in ascending index. A NaN score (from NaN settings) ranks
// below every number so that the order stays total.
bool Better(const IndexAndGoodness& a, const IndexAndGoodness& b)
{
    const bool aNaN = std::isnan(a.goodness);
    const bool bNaN = std::isnan(b.goodness);
    if (aNaN != bNaN)
        return bNaN;
    // Both or neither are NaN here. Two NaN scores skip this test and are ordered by index alone.
    if (!aNaN && a.goodness != b.goodness)
        return a.goodness > b.goodness;
    return a.index < b.index;
}

// The K best of the list in choice order, without sorting all of it: the
// cost stays linear in the learnt notes.
int SelectBest(const TArray<IndexAndGoodness>& list, IndexAndGoodness* best)
{
    // An insertion sort into a fixed array; best must have room for kBestCandidates entries.
    // Scores 3, 5, 4 arrive and end up as 5, 4, 3. The return value is the number of filled slots,
    // 0 for an empty list.
    int count = 0;
    for (const IndexAndGoodness& candidate : list)
    {
        if (count == kBestCandidates && !Better(candidate, best[count - 1]))
            continue;
        // While there is room the list grows by one; once full, the worst entry's slot is reused
        // and that entry drops out.
        int place = count < kBestCandidates ? count++ : kBestCandidates - 1;
        while (place > 0 && Better(candidate, best[place - 1]))
        {
            best[place] = best[place - 1];
            place--;
        }
        best[place] = candidate;
    }
    return count;
}

} // namespace

// Compares two tick values by ratio, so the tolerance grows with the length. 256 against 240 gives
// r = 0.067 and a result of 0.933; 256 against 192 gives r = 0.333 and therefore 0. Zero matches
// only zero, which also keeps the division below from dividing by zero.
float MarkovState::CalcLengthGoodness(int a, int b)
{
    if (a == b)
        return 1.0f;
    if (a == 0 || b == 0)
        return 0.0f;
    const float larger = static_cast<float>(a > b ? a : b);
    const float smaller = static_cast<float>(a > b ? b : a);
    const float r = larger / smaller - 1.0f;
    return r < 0.2f ? 1.0f - r : 0.0f;
}

float MarkovState::CompareMovementsLast4(MelodyMovement a, MelodyMovement b)
{
    static constexpr float kWeight[4] = {0.8f, 0.6f, 0.5f, 0.4f};
    float sum = 0.0f;
    for (int k = 0; k < 4; k++)
    {
        const int x = a.back[k];
        const int y = b.back[k];
        // 127 marks an entry without a movement. A zero movement is compatible with either
        // direction. Because opposite signs stop here, the distance below stays inside the weight
        // table.
        if (x == 127 || y == 127 || (x < 0 && y > 0) || (x > 0 && y < 0))
            break;
        const int distance = x > y ? x - y : y - x;
        sum += kWeight[k] * Weights().value[distance];
    }
    return sum;
}

void MarkovState::CalculateMatchGoodnessDelta2(int index, TArray<MarkovNote>& out,
                                               IndexAndGoodness& result)
{
    result = IndexAndGoodness();
    result.index = index;
    const int n = notes.CountItems();
    const int count = out.CountItems();
    const int degrees = scale.CountItems();
    if (n == 0 || count == 0 || degrees == 0)
        return;
    const int last = count - 1;
    const MarkovNote& o = out.ItemAt(last);
    const MarkovNote& s = notes.ItemAt(index);
    const MarkovNote& s1 = notes.ItemAt(index + 1);

    result.rhythm_match =
        (CalcLengthGoodness(o.length, s.length) + CalcLengthGoodness(o.distance, s.distance)) *
        0.5f;
    // With seven degrees, steps 2 and 9 are the same degree in different octaves: same_degree is
    // 1, same_step is 0.
    result.same_step = s.note == o.note ? 1.0f : 0.0f;
    result.same_degree = s.note % degrees == o.note % degrees ? 1.0f : 0.0f;

    // Each entry is the distance from the current note to the one k + 1 places before it, not the
    // interval between neighbours. Near the start of either list the remaining entries keep their
    // defaults.
    MelodyMovement own;
    for (int k = 0; k < 4 && index - 1 - k >= 0; k++)
        result.movement.back[k] = static_cast<int8_t>(s.note - notes.ItemAt(index - 1 - k).note);
    for (int k = 0; k < 4 && last - 1 - k >= 0; k++)
        own.back[k] = static_cast<int8_t>(o.note - out.ItemAt(last - 1 - k).note);
    result.movement_match = CompareMovementsLast4(own, result.movement);

    // The learnt interval is applied to the last output step: learnt 4 to 6 with an output ending
    // on 9 gives 11. InsertNoteIntoOutput transposes the same way, so the pitch checked here is
    // the one that would be played; change both together.
    const auto step = static_cast<int16_t>(s1.note + o.note - s.note);
    const int pitch = GetAbsoluteNoteFromScaleNote(step, s1.adjust);
    const int lastPitch = GetAbsoluteNoteFromScaleNote(o.note, o.adjust);
    const int lo = lowest_note;
    const int hi = highest_note;
    // The upper bound is exclusive, except that equal bounds allow exactly that one pitch.
    const auto inside = [lo, hi](int p) { return lo == hi ? p == lo : (lo <= p && p < hi); };
    float leap = -100.0f;
    if (!inside(pitch))
    {
        // Leaving the range while still moving outwards costs 6, while being outside but heading
        // back costs only 1, so a melody that strayed is drawn back in.
        const bool away = (pitch < lo && s1.note < s.note) || (pitch > hi && s1.note >= s.note);
        result.range_penalty = away ? -6.0f : -1.0f;
        leap = away ? -106.0f : -101.0f;
    }
    const int jump = pitch > lastPitch ? pitch - lastPitch : lastPitch - pitch;
    // Measured on absolute pitches, not scale steps. The leap value replaces the range penalty
    // because it already includes it: -100 alone, -101 or -106 when the pitch is also outside the
    // range.
    if (jump > biggest_jump_allowed)
        result.range_penalty = leap;
    // Group notes are stored as offsets from the main pitch. Each one outside the range costs one
    // more point, on top of any leap penalty.
    if (s1.sub_notes != nullptr)
    {
        for (const MarkovNote& t : *s1.sub_notes)
        {
            if (!inside(pitch + t.note))
                result.range_penalty -= 1.0f;
        }
    }

    // Compares the rhythm of up to three earlier notes; entry 0 is unused because rhythm_match
    // already covers the current note. Unlike the movement comparison, a mismatch does not end the
    // loop. history_depth counts the notes compared, the current one included, from 1 to 4.
    static constexpr float kHistoryWeight[4] = {0.0f, 0.9f, 0.7f, 0.5f};
    float lengths = 0.0f;
    float distances = 0.0f;
    result.history_depth = 1;
    for (int k = 1; k <= 3 && index >= k && count > k; k++)
    {
        const MarkovNote& x = out.ItemAt(last - k);
        const MarkovNote& y = notes.ItemAt(index - k);
        lengths += kHistoryWeight[k] * CalcLengthGoodness(x.length, y.length);
        distances += kHistoryWeight[k] * CalcLengthGoodness(x.distance, y.distance);
        result.history_depth = k + 1;
    }
    result.history_match = (lengths + distances) * 0.5f;
}

// Appends one candidate per learnt position that has a successor, so the last note is left out and
// a single learnt note yields no candidates. The list is not emptied here; a caller that scores
// again must do that first.
void MarkovState::LookUpLastDeltas(TArray<MarkovNote>& out, TArray<IndexAndGoodness>& list)
{
    const int n = notes.CountItems();
    for (int i = 0; i + 1 < n; i++)
    {
        IndexAndGoodness candidate;
        CalculateMatchGoodnessDelta2(i, out, candidate);
        list.AddItem(candidate);
    }
}

// Puts the learnt note after index into new_notes, not into the output, and moves time on to where
// the next note starts. Index -1 yields the first learnt note, and an index at the end yields the
// last one again. Appending the result is left to the caller.
void MarkovState::InsertNoteIntoOutput(int index, TArray<MarkovNote>& new_notes,
                                       TArray<MarkovNote>* previous)
{
    new_notes.MakeEmpty();
    const int n = notes.CountItems();
    if (n == 0)
        return;
    int j = (index > -1 ? index : -1) + 1;
    if (j > n - 1)
        j = n - 1;
    const MarkovNote& learnt = notes.ItemAt(j);
    MarkovNote copy(learnt);
    // Without a previous output the learnt step is kept as it is; otherwise the learnt interval
    // continues from the last output step.
    if (previous != nullptr && !previous->IsEmpty())
    {
        const int from = index > 0 ? index : 0;
        copy.note =
            static_cast<int16_t>(copy.note + previous->ItemAt(previous->CountItems() - 1).note -
                                 notes.ItemAt(from).note);
    }
    // A negative last_velocity means there is no earlier note to compare with. With a last
    // velocity of 80, a fall of 10 and a rise of 5, a learnt 100 becomes 85 and a learnt 60
    // becomes 70.
    if (velocity_equalization != 0 && last_velocity >= 0)
    {
        int v = copy.velocity;
        const int lowest = last_velocity - velocity_fall;
        const int highest = last_velocity + velocity_rise;
        if (v < lowest)
            v = lowest;
        if (v > highest)
            v = highest;
        copy.velocity = static_cast<int8_t>(v);
    }
    // Must come before time is advanced, as the group sounds from the start of this note. A span
    // already running is not replaced by a later group.
    if (learnt.sub_notes != nullptr && span_end == 0)
        span_end = AddTicks(time, copy.group_length);
    // The limited velocity is remembered, not the learnt one, so the next limit starts from what
    // was put out.
    last_velocity = copy.velocity;
    time = AddTicks(time, copy.distance);
    new_notes.AddItem(std::move(copy));
}

// Opens the output with a note from the first three quarters of the learnt material, preferring
// positions on a beat. Ten learnt notes give m = 7, so positions 0 to 6 are looked at. The output
// is emptied first and then holds just this note.
void MarkovState::BeginWithRandomNote(TArray<MarkovNote>& out)
{
    // Without notes or scale degrees there is nothing to open with (and a
    // step could not be turned into a pitch).
    const int n = notes.CountItems();
    if (n == 0 || scale.IsEmpty())
        return;
    const int m = 3 * n / 4;
    // Used only when no position is on a beat, but drawn in every case: skipping it would shift
    // every later draw and change what a stored seed produces.
    int r = rnd.GetRandomValueBetween(0, m);
    int count = 0;
    int picked = -1;
    // Only the count and the k-th position on a beat matter: the positions
    // are walked again once k is known, so nothing is allocated.
    for (int i = 0; i < m && i < n; i++)
    {
        const int32_t start = notes.ItemAt(i).start;
        if (Snap(start, 256) == start)
            count++;
    }
    if (count > 0)
    {
        int k = rnd.GetRandomValueBetween(0, count - 1);
        if (k < 0)
            k = 0;
        if (k > count - 1)
            k = count - 1;
        for (int i = 0; i < m && i < n; i++)
        {
            const int32_t start = notes.ItemAt(i).start;
            // k is counted down only at positions that pass the beat test, since the right side is
            // not evaluated otherwise. The test must match the one in the counting loop.
            if (Snap(start, 256) == start && k-- == 0)
            {
                picked = i;
                break;
            }
        }
        r = picked;
    }
    // InsertNoteIntoOutput takes the position before the wanted note, hence r - 1; position 0
    // becomes -1.
    InsertNoteIntoOutput(r - 1, out, nullptr);
}

// Finds one more note, either by replaying an earlier decision of the structure pattern or by
// scoring every learnt position. The note goes to new_notes for the caller to append, but the last
// note in out may have its distance extended. Returns false when nothing is learnt, the scale or
// output is empty, or no candidate exists.
bool MarkovState::FindNextNote(TArray<MarkovNote>& out, TArray<MarkovNote>& new_notes)
{
    new_notes.MakeEmpty();
    const int n = notes.CountItems();
    if (n == 0 || scale.IsEmpty() || out.IsEmpty())
        return false;
    // Keeps the generator's state from before the first decision's draw.
    if (decisions.IsEmpty())
        start_rnd = rnd;

    int choice = -1;
    bool replay = false;
    if (pattern_count > 0 && pattern[0].numerator != 0 && pattern[0].denominator != 0)
    {
        // Unit length in ticks, with 256 to the quarter note: one whole note is 1024, two thirds
        // of a whole note are 682.
        const auto unitLength = [](const rep_pattern& unit) -> int64_t
        {
            const int64_t count = unit.numerator;
            switch (unit.denominator)
            {
            case 0:
            case 4:
                return count * 256;
            case 1:
                return count * 1024;
            case 2:
                return count * 512;
            case 3:
                // Thirds of a whole note.
                return count * 1024 / 3;
            default:
                // Shorter note values, calculated in 16 bits: three eighths are 768 / 2 = 384
                // ticks.
                return static_cast<uint16_t>(static_cast<uint16_t>(count * 256) /
                                             static_cast<uint16_t>(unit.denominator / 4));
            }
        };
        const int units = pattern_count < kMaxPatternUnits ? pattern_count : kMaxPatternUnits;
        if (unit_index < 0 || unit_index >= units)
            unit_index = 0;
        const int count = decisions.CountItems();
        if (time >= unit_start + unitLength(pattern[unit_index]))
        {
            // Letters after P have no slot: they are generated afresh each time.
            const int ended = pattern[unit_index].letter;
            // unit_durations doubles as the state of a letter: negative is not yet started, 0 is
            // being generated for the first time, positive is finished and ready for replay. Only
            // the first run of a letter is recorded.
            if (ended < kUnitSlots && unit_durations[ended] == 0)
            {
                unit_durations[ended] =
                    ClampToInt(static_cast<int64_t>(time) - static_cast<int64_t>(unit_start));
                unit_last_decision[ended] = count - 1;
            }
            unit_index = unit_index + 1 < units ? unit_index + 1 : 0;
            // The new unit starts at the actual time, not at the nominal end, so a note that
            // overran the boundary delays the units after it.
            unit_start = time;
            const int letter = pattern[unit_index].letter;
            if (letter < kUnitSlots)
            {
                if (unit_durations[letter] < 0)
                {
                    unit_durations[letter] = 0;
                    replay_position = count;
                    unit_first_decision[letter] = count;
                }
                else
                {
                    // A letter seen before rewinds to its first decision.
                    replay_position = unit_first_decision[letter];
                }
            }
        }
        const int letter = pattern[unit_index].letter;
        if (letter < kUnitSlots)
        {
            // Covers a letter entered without crossing a boundary, such as the first unit of the
            // pattern.
            if (unit_durations[letter] < 0)
            {
                unit_durations[letter] = 0;
                replay_position = count;
                unit_first_decision[letter] = count;
            }
            else if (unit_durations[letter] > 0 && count > 0)
            {
                // Replay repeats learnt positions, not pitches: the same intervals are applied to
                // wherever the melody now stands. No candidate is scored and no random number is
                // drawn.
                int at = replay_position;
                if (at > count - 1)
                    at = count - 1;
                if (at < 0)
                    at = 0;
                choice = decisions.ItemAt(at);
                replay_position++;
                replay = true;
            }
        }
    }

    if (!replay)
    {
        TArray<IndexAndGoodness> list;
        LookUpLastDeltas(out, list);
        const int c = decisions.CountItems();
        // Excluded candidates are pushed down by 100 rather than removed, so they can still be
        // chosen when too few others exist.
        const auto exclude = [&list](int32_t index)
        {
            for (IndexAndGoodness& candidate : list)
            {
                if (candidate.index == index)
                    candidate.exclusion = -100.0f;
            }
        };
        // d(1) is the latest decision, d(2) the one before; every use is guarded by a test that c
        // is large enough.
        const auto d = [this, c](int back) { return decisions.ItemAt(c - back); };
        // A cleared bit forbids its kind of repetition. Bit 1: the same position twice running.
        // Bit 2: a third time after two. Bit 4: after A B A, another B. Bit 8: after 7 8 3 7 8,
        // another 3.
        if ((allow_repetition & 1) == 0 && c >= 1)
            exclude(d(1));
        if ((allow_repetition & 2) == 0 && c >= 2 && d(1) == d(2))
            exclude(d(1));
        if ((allow_repetition & 4) == 0 && c >= 3 && d(1) == d(3))
            exclude(d(2));
        if ((allow_repetition & 8) == 0 && c >= 5 && d(1) == d(4) && d(2) == d(5))
            exclude(d(3));
        if (time >= span_end)
            span_end = 0;

        // Rhythm counts with a fixed weight of 1 and the other matches with their settings;
        // penalties and exclusions are added unweighted.
        const auto score = [this](TArray<IndexAndGoodness>& candidates)
        {
            for (IndexAndGoodness& g : candidates)
            {
                float sum = 0.0f + g.rhythm_match;
                sum = sum + g.history_match * matching_rhythm_priority;
                sum = sum + g.movement_match * matching_movement_priority;
                sum = sum + g.same_degree * matching_scale_note_priority;
                sum = sum + g.same_step * same_step_weight;
                sum = sum + g.range_penalty;
                g.goodness = sum + g.exclusion;
            }
        };
        score(list);
        IndexAndGoodness best[kBestCandidates];
        int count = SelectBest(list, best);

        if (span_end > 0 && (count == 0 || best[0].goodness == 0.0f))
        {
            // Nothing fits while the group still sounds: wait for its end.
            MarkovNote& lastNote = out.ItemAt(out.CountItems() - 1);
            // With time at 512, a span end of 768 and a distance of 128, the distance becomes 384
            // and time 768. The scores must then be worked out again because they compare this
            // very distance.
            lastNote.distance = AddTicks(lastNote.distance, static_cast<int64_t>(span_end) - time);
            time = span_end;
            span_end = 0;
            list.MakeEmpty();
            LookUpLastDeltas(out, list);
            score(list);
            count = SelectBest(list, best);
        }
        if (count == 0)
            return false;

        // Expectedness 1 gives 10 and takes the best candidate without a draw. With 0.5 and ten
        // candidates the draw runs from 0 to 5, so lower values reach further down the ranking.
        int e = rnd_context::TruncateToInt32(expectedness * 10.0f);
        // Beyond this every span below is K anyway; kept small so 10 - e cannot overflow.
        if (e < -100)
            e = -100;
        if (e > 100)
            e = 100;
        int drawn = 0;
        if (e != 10)
        {
            const int span = 10 - e < count ? 10 - e : count;
            drawn = rnd.GetRandomValueBetween(0, span);
        }
        // The span may equal count, one past the last entry, so the draw is held inside the filled
        // part of best.
        const int k = drawn < 0 ? 0 : (drawn > count - 1 ? count - 1 : drawn);
        choice = best[k].index;

        // Choosing the position right after the previous decision means the learnt melody is being
        // copied on. With longest_chain at 3, the third such step in a row is swapped for the next
        // candidate in the ranking, if there is more than one.
        if (c > 0 && choice == decisions.ItemAt(c - 1) + 1)
        {
            chain_count++;
            if (chain_count >= longest_chain)
            {
                if (count >= 2)
                {
                    const int next = (drawn < 0 ? -1 : drawn) + 1;
                    choice = best[next < count - 1 ? next : count - 1].index;
                }
                chain_count = 0;
            }
        }
        else
        {
            chain_count = 0;
            if (c == 0)
                first_choice = choice;
        }
    }

    // Replayed choices are recorded too, so decisions gains one entry per generated note. The
    // opening note has none.
    decisions.AddItem(choice);
    InsertNoteIntoOutput(choice, new_notes, &out);
    return true;
}

// Extends an output that already holds its opening note until time reaches length in ticks. Empty
// input leaves everything untouched.
void MarkovState::GenerateLength(int length, TArray<MarkovNote>& out)
{
    if (notes.IsEmpty() || scale.IsEmpty() || out.IsEmpty())
        return;
    Reset();
    TArray<MarkovNote> next;
    int32_t latest = time;
    int stalled = 0;
    while (time < length)
    {
        if (!FindNextNote(out, next))
            break;
        // time already stands after the new note here. A note that brings it to the length or
        // beyond is not appended: at 896 of 1024 ticks, a note with distance 128 is dropped.
        if (time >= length || next.IsEmpty())
            break;
        out.AddItem(std::move(next.ItemAt(0)));
        // Only a new maximum counts as progress, so times that move back and forth still use up
        // the stall limit.
        if (time > latest)
        {
            latest = time;
            stalled = 0;
        }
        else if (++stalled >= kStepsWithoutProgress)
        {
            break;
        }
        if (out.CountItems() >= kMaxGeneratedNotes)
            break;
    }
}

// The unnamed argument is ignored: up to kGenerateSteps notes are added, however many ticks they
// cover.
void MarkovState::Generate(int, TArray<MarkovNote>& out)
{
    if (notes.IsEmpty() || scale.IsEmpty() || out.IsEmpty())
        return;
    Reset();
    TArray<MarkovNote> next;
    for (int i = 0; i < kGenerateSteps; i++)
    {
        if (!FindNextNote(out, next))
            break;
        if (!next.IsEmpty())
            out.AddItem(std::move(next.ItemAt(0)));
    }
}

// Compares notes backwards from index and from the end of the output. The first pair always
// counts; earlier pairs count only while their steps agree. depth returns how many pairs were
// used, 0 if either list is empty. Identical notes score 2.2 each, so four pairs give at most
// 5.72.
float MarkovState::CalculateMatchGoodness(int index, TArray<MarkovNote>& out, int& depth)
{
    depth = 0;
    if (notes.IsEmpty() || out.IsEmpty())
        return 0.0f;
    const auto similarity = [](const MarkovNote& x, const MarkovNote& y)
    {
        // Taken in 64 bits so that the difference of two extreme tick values cannot overflow.
        const auto apart = [](int64_t a, int64_t b)
        { return static_cast<float>(a > b ? a - b : b - a); };
        float g = 1.0f;
        g += 0.4f / (apart(x.velocity, y.velocity) * 0.05f + 1.0f);
        g += 0.6f / (apart(x.length, y.length) * 0.01f + 1.0f);
        g += 0.2f / (apart(x.distance, y.distance) * 0.01f + 1.0f);
        return g;
    };
    static constexpr float kWeight[4] = {0.0f, 0.8f, 0.5f, 0.3f};
    const int last = out.CountItems() - 1;
    float result = similarity(out.ItemAt(last), notes.ItemAt(index));
    depth = 1;
    for (int k = 1; k <= 3 && index >= k && last + 1 > k; k++)
    {
        const MarkovNote& learnt = notes.ItemAt(index - k);
        const MarkovNote& own = out.ItemAt(last - k);
        if (learnt.note != own.note)
            break;
        result += kWeight[k] * similarity(own, learnt);
        depth = k + 1;
    }
    return result;
}

// A note belongs to a chord when the gap after it or the gap before it is below the threshold; the
// latter is stored as the previous note's distance. An index outside the list is moved to its
// nearest end.
bool MarkovState::IsPartOfChord(int index)
{
    const int n = notes.CountItems();
    if (n == 0)
        return false;
    if (index < 0)
        index = 0;
    if (index > n - 1)
        index = n - 1;
    return notes.ItemAt(index).distance < grouping_threshold ||
           (index > 0 && notes.ItemAt(index - 1).distance < grouping_threshold);
}

// Renders the notes from first_index on, the first of them at start_time, and keeps that many
// events already in the list. A length of 0 or less means the phrase length follows from the
// notes. The steps in out are overwritten with pitches, so a note must not be rendered twice.
void MarkovState::ConvertArrayToPhrase2(TArray<MarkovNote>& out, PhraseDef& def, int length,
                                        int first_index, int start_time)
{
    // Without scale degrees no step has a pitch.
    const int degrees = scale.CountItems();
    if (degrees == 0)
        return;
    PhraseNoteList& list = def.noteList;
    if (first_index <= 0)
    {
        first_index = 0;
        list.MakeEmpty();
    }
    else
    {
        while (list.CountEvents() > first_index)
            list.events.RemoveLast();
    }
    if (out.CountItems() <= first_index)
        return;

    // An event the phrase end cuts to nothing, a pitch outside MIDI or a
    // start before the phrase (only damaged distances get there) is not added.
    const auto add = [&list, length](int64_t start, int64_t noteLength, int pitch, int level)
    {
        // In a phrase of 1024 ticks, a note of 128 at 960 is cut to 64; one starting at 1024 or
        // later is left with nothing.
        if (length > 0 && start + noteLength > length)
            noteLength = static_cast<int64_t>(length) - start;
        if (noteLength <= 0 || pitch < 1 || pitch > 127 || start < 0 || start > INT32_MAX)
            return;
        PhraseNoteEvent event;
        event.InitAsAbsoluteNote(static_cast<int>(start), ClampToInt(noteLength),
                                 static_cast<short>(pitch), static_cast<signed char>(level));
        list.AddEvent(event);
    };

    // Where a group note sounds: its pitch moved to the nearest scale class
    // under chord_notes_option 1, with the move remembered when another
    // scale class lies equally near (it may be turned over).
    struct Placed
    {
        int pitch;
        int turn;
        bool remembered;
    };
    // In C major, pitch 61 is one semitone from both C and D. The scale class met first wins, so
    // with C listed first it moves to 60 with turn -1, and remembered is set because D was as
    // near.
    const auto place = [this, degrees](int pitch) -> Placed
    {
        Placed placed = {pitch, 0, false};
        if (chord_notes_option != 1)
            return placed;
        const int pc = PitchClass(pitch);
        int nearest = 0;
        int best = 12;
        for (int d = 0; d < degrees; d++)
        {
            const int diff = PitchClass(scale.ItemAt(d) + base_note) - pc;
            if (diff == 0)
                return placed;
            const int away = diff < 0 ? -diff : diff;
            if (away < best)
            {
                best = away;
                nearest = diff;
            }
        }
        for (int d = 0; d < degrees; d++)
        {
            const int diff = PitchClass(scale.ItemAt(d) + base_note) - pc;
            if (diff != nearest && (diff < 0 ? -diff : diff) == best)
                placed.remembered = true;
        }
        placed.pitch += nearest;
        placed.turn = nearest;
        return placed;
    };

    int64_t t = start_time;
    for (int i = first_index; i < out.CountItems(); i++)
    {
        MarkovNote& note = out.ItemAt(i);
        const int p = GetAbsoluteNoteFromScaleNote(note.note, note.adjust);
        note.note = static_cast<int16_t>(p);
        // Such a note is skipped together with its group and takes no time, as t is not advanced.
        if (p <= 0 || p > 127)
            continue;
        add(t, note.length, p, note.velocity);
        if (note.sub_notes != nullptr)
        {
            // Two passes, so that nothing is allocated: the classes of the
            // whole group first, then each group note placed and turned over
            // against them.
            bool used[12] = {};
            used[PitchClass(p)] = true;
            for (const MarkovNote& u : *note.sub_notes)
                used[PitchClass(place(p + u.note).pitch)] = true;
            for (const MarkovNote& u : *note.sub_notes)
            {
                Placed placed = place(p + u.note);
                if (placed.remembered)
                {
                    // Looks one semitone further in the direction of the move. In the example of
                    // 61 moved to 60, that is 59: if the group already uses B, the note is turned
                    // over to 62, away from the semitone clash.
                    const int neighbour = placed.turn >= 0 ? placed.pitch + 1 : placed.pitch - 1;
                    if (used[PitchClass(neighbour)])
                        placed.pitch -= 2 * placed.turn;
                }
                // A velocity sum beyond the 8-bit levels is held, not wrapped.
                const int level = u.velocity + note.velocity;
                add(t + u.distance, u.length, placed.pitch,
                    level < 1 ? 1 : (level > 127 ? 127 : level));
            }
        }
        t += note.distance;
    }

    // Group notes can start later than the next main note, so the events were not necessarily
    // added in time order.
    list.SortEvents();
    // A free length is rounded up to a whole beat: notes ending at 900 give 1024. The list and the
    // definition must both carry the same value.
    const int phraseLength = length > 0 ? length : SnapCeil(ClampToInt(t), 256);
    list.phraseLength = phraseLength;
    def.length = phraseLength;
    list.CheckOverlappingNotesAndSetLengths2();
}

// Renders all notes into a new instance with a length derived from them. The caller receives the
// raw pointer and has to free it. As in ConvertArrayToPhrase2, the steps in out become pitches.
PhraseInstance* MarkovState::ConvertArrayToPhrase(TArray<MarkovNote>& out)
{
    auto* instance = new PhraseInstance(nullptr);
    ConvertArrayToPhrase2(out, instance->def, -1, 0, 0);
    if (instance->def.length > 0)
        instance->SetLength(instance->def.length);
    instance->editingNotes = instance->def.noteList;
    return instance;
}
