// The melody-line search. Songs store seeds, not notes, so every rule below
// draws in a fixed order and compares in single precision: a stored seed
// must give the same line on any machine.
#include "MelodyLineGenerator.h"

#include "Scale.h"
#include "rnd_context.h"

#include <cstdlib>
#include <memory>

namespace
{

// Struck entries stay in their slots instead of being removed, so indexes stay valid and the order
// that draws count in does not shift during a visit.
constexpr int16_t kStruck = -1000;
constexpr int kMaxNotes = 13;
// Stands for the lowest note of a position that has none. Against note 60 it gives a distance of
// 19940, far worse than a real note but still under the 30000 a search starts from.
constexpr int16_t kNoLowest = 20000;
// Lines up to this length keep their best partial line on the stack.
constexpr int kInlineBestNotes = 1025;

// Stored counts are held to the capacity of the array they index, and a negative count reads as
// empty.
int ClampCount(int count, int limit)
{
    return count < 0 ? 0 : (count > limit ? limit : count);
}

short ClampShort(int value)
{
    // Saturates instead of wrapping: a bound of 100000 becomes 32767, where a plain cast would
    // give -31072.
    return static_cast<short>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

// 0 for a draw below 0, the last entry above 0.99, else the integer part.
int IndexRule(float r, int n)
{
    // For n = 4 a draw of 0.6 gives 2.4 and so entry 2. The 0.99 case keeps a draw of exactly 1
    // from giving n, one past the end.
    if (r < 0.0f)
        return 0;
    if (r > 0.99f)
        return n - 1;
    return static_cast<int>(r * static_cast<float>(n));
}

int LowestNote(const allowed_notes_info* info)
{
    const int count = ClampCount(info->count, kMaxNotes);
    if (count == 0)
        return kNoLowest;
    int lowest = info->notes[0];
    for (int i = 1; i < count; i++)
        lowest = info->notes[i] < lowest ? info->notes[i] : lowest;
    return lowest;
}

// The position's current note; false when it has none.
bool CurrentNote(const allowed_notes_info* info, int& note)
{
    if (info == nullptr || info->tried_count <= 0)
        return false;
    // Later picks are appended, so the last tried entry is the one the line currently uses;
    // earlier entries were given up.
    note = info->tried[ClampCount(info->tried_count, kMelodyLineMaxTried) - 1];
    return true;
}

// Copies the notes as they stand, with no test of range, ceiling or interval. The recursor checks
// the range after a pick instead.
void TakeNotesAsCandidates(allowed_notes_info* info)
{
    const int count = ClampCount(info->count, kMaxNotes);
    info->candidate_count = count;
    for (int i = 0; i < count; i++)
        info->candidates[i] = info->notes[i];
}

// Picked gives a note, AttemptFailed lets the same visit try again with new draws, and VisitFailed
// ends the visit so that the position before must choose another note.
enum class Outcome
{
    Picked,
    AttemptFailed,
    VisitFailed,
};

// A step takes the nearest live candidate on one side of P, whatever its distance; a leap draws
// among those at least 5 semitones away.
enum class Move
{
    StepUp,
    StepDown,
    LeapUp,
    LeapDown,
};

// One visit of one position: its live candidates and the moves over them.
struct Visit
{
    melody_context* context;
    allowed_notes_info* info;
    // Stays 0 when there is no previous note; Attempt then returns before a rule reads it.
    int previous; // P
    bool up;      // the direction flag, kept across the visit's attempts

    int Count() const { return ClampCount(info->candidate_count, kMelodyLineMaxCandidates); }
    bool Live(int i) const { return info->candidates[i] != kStruck; }

    // Striking the candidate keeps a later attempt of this visit from taking the same entry again.
    // remaining must fall with it, because Attempt uses it to see that the visit is used up.
    int Take(int i)
    {
        const int note = info->candidates[i];
        info->candidates[i] = kStruck;
        info->remaining--;
        return note;
    }

    // Index of the n-th live candidate (in candidate order) that passes test.
    template <class Test> int Nth(Test test, int n) const
    {
        for (int i = 0; i < Count(); i++)
        {
            // The order of the tests matters: n only counts down on a live candidate that passes,
            // so struck and unfit entries are not counted.
            if (Live(i) && test(info->candidates[i]) && n-- == 0)
                return i;
        }
        return -1;
    }

    template <class Test> int CountLive(Test test) const
    {
        int count = 0;
        for (int i = 0; i < Count(); i++)
            count += Live(i) && test(info->candidates[i]) ? 1 : 0;
        return count;
    }

    // One of the live candidates passing test, by the index rule; -1 (and
    // no draw) when there is none.
    template <class Test> int Draw(Test test)
    {
        // Counting comes first so that an empty choice uses up no random number. Drawing anyway
        // would shift the later draws and change the line a seed gives.
        const int count = CountLive(test);
        if (count == 0)
            return -1;
        return Nth(test, IndexRule(rndflt_local(context->random), count));
    }

    // The first live candidate with the smallest (or largest) value passing test.
    template <class Test> int Extreme(Test test, bool smallest) const
    {
        int best = -1;
        for (int i = 0; i < Count(); i++)
        {
            if (!Live(i) || !test(info->candidates[i]))
                continue;
            const int c = info->candidates[i];
            // The comparisons are strict, so among equal values the earliest candidate wins.
            if (best < 0 || (smallest ? c < info->candidates[best] : c > info->candidates[best]))
                best = i;
        }
        return best;
    }

    // The moves with their fallbacks. When every live candidate equals P
    // none of them can pick and the fallbacks would cycle for ever (they
    // draw nothing then); the attempt fails instead.
    bool RunMove(Move move, int& note)
    {
        const int p = previous;
        bool stepUpTried = false;
        bool stepDownTried = false;
        // Whichever move comes first, both steps are tried within four rounds, and together they
        // reach any live candidate that differs from P. Sixteen rounds are therefore ample, and
        // running out means that nothing but P itself, or nothing at all, is live.
        for (int guard = 0; guard < 16; guard++)
        {
            int index = -1;
            switch (move)
            {
            case Move::StepUp:
                stepUpTried = true;
                // With P = 60 and 57, 64 and 67 live this takes 64. With only 57 live it finds
                // nothing and the next round steps down.
                index = Extreme([p](int c) { return c > p; }, true);
                move = Move::StepDown;
                break;
            case Move::StepDown:
                stepDownTried = true;
                index = Extreme([p](int c) { return c < p; }, false);
                // up holds the last direction drawn in this visit. It is still true when steering
                // towards the final note asks for a step before any direction was drawn.
                move = up ? Move::LeapUp : Move::LeapDown;
                break;
            case Move::LeapUp:
                index = Draw([p](int c) { return c >= p + 5; });
                // A failed leap falls back to a step not yet tried, up before down, and only then
                // to the opposite leap.
                move = !stepUpTried ? Move::StepUp
                                    : (!stepDownTried ? Move::StepDown : Move::LeapDown);
                break;
            case Move::LeapDown:
                index = Draw([p](int c) { return c <= p - 5; });
                // Mirrors the upward case with the step down tried first, so the fallback keeps to
                // the wanted direction as long as it can.
                move = stepUpTried && stepDownTried
                           ? Move::LeapUp
                           : (stepDownTried ? Move::StepUp : Move::StepDown);
                break;
            }
            if (index >= 0)
            {
                note = Take(index);
                return true;
            }
        }
        return false;
    }

    Outcome FromMove(Move move, int& note)
    {
        return RunMove(move, note) ? Outcome::Picked : Outcome::AttemptFailed;
    }

    // Chooses the note after a leap from before to P. There is no fallback to other moves: if the
    // rule finds nothing the visit fails, and the search returns to the note that made the leap.
    Outcome AfterLeap(int rule, int before, int& note)
    {
        const int p = previous;
        const bool upward = p < before; // opposite to the leap
        int index = -1;
        switch (rule)
        {
        case 0:
            // Rule 0 wants the nearest note back, at most 3 semitones away. After 60 to 67,
            // candidates 62 and 65 give 65; with 62 alone the distance is 5 and the rule fails.
            index = upward ? Extreme([p](int c) { return c > p; }, true)
                           : Extreme([p](int c) { return c < p; }, false);
            if (index >= 0 && std::abs(info->candidates[index] - p) > 3)
                index = -1;
            break;
        case 1:
            // Rule 1 accepts either direction and prefers 2 semitones or less. The wider search
            // draws only when the narrow one was empty, so at most one random number is used.
            index = Draw([p](int c) { return c != p && std::abs(c - p) <= 2; });
            if (index < 0)
                index = Draw([p](int c) { return c != p && std::abs(c - p) <= 3; });
            break;
        case 2:
            // Rule 2 turns back into the gap, with the note before the leap included: after 60 to
            // 67 it draws among 60 to 66.
            index = upward ? Draw([p, before](int c) { return c > p && c <= before; })
                           : Draw([p, before](int c) { return c < p && c >= before; });
            break;
        default:
            // Rule 3 answers with a leap of at least 5 semitones the other way.
            index = upward ? Draw([p](int c) { return c >= p + 5; })
                           : Draw([p](int c) { return c <= p - 5; });
            break;
        }
        if (index < 0)
            return Outcome::VisitFailed;
        note = Take(index);
        return Outcome::Picked;
    }

    // The expected resolution of the previous note's scale degree; false
    // when no live candidate matches (the attempt then goes on).
    bool Expected(int& note)
    {
        melody_context* c = context;
        // Returns before any draw, so a line without expectations uses no random numbers here. The
        // negated comparison also turns away NaN.
        if (!(c->expected_probability > 0.0f) || c->scale == nullptr)
            return false;
        signed char offset = 0;
        signed char octave = 0;
        const int degree =
            c->scale->FindNearestScaleNote(static_cast<short>(previous), &offset, &octave);
        // A previous note that does not sit exactly on the scale has no degree to resolve.
        if (offset != 0)
            return false;
        if (!(rndflt_local(c->random) <= c->expected_probability))
            return false;
        int steps = 0;
        // Steps are counted in scale notes, and 0 means no expectation. Degree 4 moves by -4 or 3
        // with a chance of 0.6 * 0.5 = 0.3 each and has none in the other 0.4; degree 5 moves by 2
        // or -1 with 0.4 each.
        switch (degree)
        {
        case 1:
            steps = rndflt_local(c->random) >= 0.5f ? 1 : -1;
            break;
        case 2:
            steps = rndflt_local(c->random) < 0.8f ? -1 : 0;
            break;
        case 3:
            steps = -1;
            break;
        case 4:
            // The second number is drawn only when the first passes, so the count of draws depends
            // on the outcome. Drawing both up front would change the lines of stored seeds.
            if (rndflt_local(c->random) < 0.6f)
                steps = rndflt_local(c->random) < 0.5f ? -4 : 3;
            break;
        case 5:
            if (rndflt_local(c->random) < 0.8f)
                steps = rndflt_local(c->random) >= 0.5f ? 2 : -1;
            break;
        case 6:
            steps = 1;
            break;
        default:
            break;
        }
        if (steps == 0)
            return false;
        const short target = c->scale->AddScaleSteps(static_cast<short>(previous), steps);
        if (!c->scale->IncludesNote(target))
            return false;
        // The target must also be a live candidate, so the interval lists and the range still bind
        // a resolution. On a miss the draws made here stay spent.
        const int index = Nth([target](int candidate) { return candidate == target; }, 0);
        if (index < 0)
            return false;
        note = Take(index);
        return true;
    }
};

// Compares pitch classes, so octave does not matter: 67 matches an entry of 7.
bool ChordHolds(const allowed_notes_info* info, int note)
{
    const int count = ClampCount(info->chord_count, 24);
    for (int i = 0; i < count; i++)
    {
        if (info->chord_pitch_classes[i] == note % 12)
            return true;
    }
    return false;
}

// One attempt of a visit: picks at most one note by the first rule that applies.
Outcome Attempt(Visit& visit, int depth, int positions, const allowed_notes_info* previous,
                const allowed_notes_info* beforePrevious, bool useChordNotes, int& note)
{
    melody_context* c = visit.context;
    allowed_notes_info* info = visit.info;
    int before = 0;
    const bool hasPrevious = previous != nullptr;

    // This rule goes ahead of steering, repetition and even the single-candidate case. It needs
    // two earlier notes at least 5 semitones apart, and a rule number outside 0 to 3 switches it
    // off.
    if (hasPrevious && CurrentNote(beforePrevious, before) && c->after_leap_rule >= 0 &&
        c->after_leap_rule <= 3 && std::abs(visit.previous - before) > 4)
        return visit.AfterLeap(c->after_leap_rule, before, note);

    // Checked before the repetition rule, so a visit without live candidates ends even though a
    // repetition would need none.
    if (info->remaining <= 0)
        return Outcome::VisitFailed;
    // With one candidate left there is nothing to choose, so no random number is used.
    if (info->remaining == 1)
    {
        const int index = visit.Nth([](int) { return true; }, 0);
        if (index < 0)
            return Outcome::VisitFailed;
        note = visit.Take(index);
        info->remaining = 0;
        return Outcome::Picked;
    }

    // Without a previous note nothing steers: the start is the first live one.
    if (!hasPrevious)
    {
        // When the search comes back to the start, the next live candidate follows in list order,
        // again without a draw.
        const int index = visit.Nth([](int) { return true; }, 0);
        if (index < 0)
            return Outcome::VisitFailed;
        note = visit.Take(index);
        return Outcome::Picked;
    }

    const int p = visit.previous;
    // A final note of 0 means that the line has no fixed goal, and steering is left out.
    if (c->final_note != 0)
    {
        // The number of positions after this one, held to at least 1 so that the last position
        // does not divide by zero. With 5 positions at depth 2 it is 2; from 60 to a final 76, x
        // is 16 / 2 = 8 semitones per move, which asks for a leap up.
        int after = positions - 1 - depth;
        after = after < 1 ? 1 : after;
        const float x = static_cast<float>(std::abs(c->final_note - p)) / static_cast<float>(after);
        if (c->final_note > p)
        {
            if (x >= 12.0f)
            {
                const int index = visit.Extreme([](int) { return true; }, false);
                if (index < 0)
                    return visit.FromMove(Move::LeapUp, note);
                const int highest = info->candidates[index];
                note = visit.Take(index);
                // The note just taken was the highest, so this strikes each candidate still live.
                // If the line fails beyond it, the next attempt finds none and the visit ends: the
                // lower ones would be still further from the goal.
                for (int i = 0; i < visit.Count(); i++)
                {
                    if (visit.Live(i) && info->candidates[i] <= highest)
                        visit.Take(i);
                }
                return Outcome::Picked;
            }
            if (x > 6.0f)
                return visit.FromMove(Move::LeapUp, note);
            if (x > 2.5f)
                return visit.FromMove(Move::StepUp, note);
        }
        else
        {
            // Also reached when P already is the final note; x is then 0, no threshold applies and
            // the free rules below decide.
            if (x >= 12.0f)
            {
                const int index = visit.Extreme([](int) { return true; }, true);
                if (index < 0)
                    return visit.FromMove(Move::LeapDown, note);
                const int lowest = info->candidates[index];
                note = visit.Take(index);
                for (int i = 0; i < visit.Count(); i++)
                {
                    if (visit.Live(i) && info->candidates[i] <= lowest)
                        visit.Take(i);
                }
                return Outcome::Picked;
            }
            if (x > 6.0f)
                return visit.FromMove(Move::LeapDown, note);
            // The downward threshold is 2.0 against 2.5 upward, so at x = 2.3 the line is steered
            // down but not up.
            if (x > 2.0f)
                return visit.FromMove(Move::StepDown, note);
        }
    }

    // All three numbers are drawn before any is used, so their count and order do not depend on
    // which rule then applies.
    const float stepDraw = rndflt_local(c->random);
    const float repetitionDraw = rndflt_local(c->random);
    const float directionDraw = rndflt_local(c->random);
    visit.up = directionDraw < 0.5f;

    // A repetition needs no candidate and strikes none off.
    if (repetitionDraw < c->repetition_probability &&
        (!useChordNotes || (info->chord_count > 0 && ChordHolds(info, p))))
    {
        note = p;
        return Outcome::Picked;
    }
    if (visit.Expected(note))
        return Outcome::Picked;
    // Uses the first of the three numbers, drawn before the expectation's own draws.
    if (stepDraw < c->step_probability)
        return visit.FromMove(visit.up ? Move::StepUp : Move::StepDown, note);
    return visit.FromMove(visit.up ? Move::LeapUp : Move::LeapDown, note);
}

// Keeps the line so far as a fallback for a search that fails. It is called when the note just
// picked leaves the next position without candidates.
void RecordDeadEnd(melody_context* context, int depth, TList<allowed_notes_info*>* list, int note,
                   const allowed_notes_info* next)
{
    const int lowest = LowestNote(next);
    const int distance = std::abs(note - lowest);
    // A new dead end must be both deeper and nearer than the kept one. After depth 3 at distance
    // 5, one at depth 4 and distance 7 is passed over. As best_depth starts at 0, a dead end at
    // the first position is not kept.
    if (context->best_notes == nullptr || depth <= context->best_depth ||
        distance >= context->best_distance)
        return;
    const int positions = list->CountItems();
    context->best_depth = depth;
    context->best_distance = static_cast<int16_t>(distance);
    // The notes are copied because the search goes on and overwrites the tried lists. A position
    // not yet visited gives 0.
    for (int i = 0; i < positions - 1; i++)
    {
        int current = 0;
        context->best_notes[i] =
            static_cast<int16_t>(CurrentNote(list->ItemAt(i), current) ? current : 0);
    }
    // A dead-end position without notes has no note to offer: 0, which
    // callers read as no note, rather than the 20000 that ranks it.
    context->best_notes[positions - 1] = static_cast<int16_t>(lowest == kNoLowest ? 0 : lowest);
    context->best_length = positions;
}

} // namespace

// The values are widened to int first, so the absolute value of -32768 does not overflow. -2 sorts
// before 5, while 3 and -3 compare equal.
int compare_abs_notes(const void* a, const void* b)
{
    const int x = *static_cast<const int16_t*>(a);
    const int y = *static_cast<const int16_t*>(b);
    return std::abs(x) - std::abs(y);
}

// First tries the two interval lists from the current note, and only if none of them fits falls
// back to the allowed notes nearby. The candidates may stay empty, which the recursor treats as a
// dead end.
void generate_possible_notes(allowed_notes_info* info, short current, short ceiling,
                             int first_count, short* first_intervals, int second_count,
                             short* second_intervals, short low_note, short high_note)
{
    if (info == nullptr)
        return;
    info->candidate_count = 0;
    const int count = ClampCount(info->count, kMaxNotes);
    // The remainders a note can have (-11..11) as bits, and the notes' span,
    // so most tests need no walk over the notes.
    uint32_t remainders = 0;
    int lowest = 32767;
    int highest = -32768;
    for (int i = 0; i < count; i++)
    {
        const int n = info->notes[i];
        // An entry from -11 to 11 takes bit n + 11, so bits 0 to 22 are in use. Other entries can
        // only match as exact notes.
        if (n >= -11 && n <= 11)
            remainders |= 1u << (n + 11);
        lowest = n < lowest ? n : lowest;
        highest = n > highest ? n : highest;
    }
    auto allowed = [info, count, remainders, lowest, highest](int note)
    {
        // The remainder keeps the sign of the note, hence the offset of 11. Note 64 has remainder
        // 4 and tests bit 15, so an entry of 4 allows 64 as well as 52 or 76.
        if ((remainders >> (note % 12 + 11)) & 1u)
            return true;
        // With no notes lowest stays above highest, so this turns away any note and the walk is
        // not reached.
        if (note < lowest || note > highest)
            return false;
        for (int i = 0; i < count; i++)
        {
            if (info->notes[i] == note)
                return true;
        }
        return false;
    };

    int16_t intervals[kMelodyLineMaxCandidates];
    int found = 0;
    // A missing interval list counts as empty, whatever its count says.
    const int counts[2] = {first_intervals != nullptr ? first_count : 0,
                           second_intervals != nullptr ? second_count : 0};
    const short* lists[2] = {first_intervals, second_intervals};
    for (int list = 0; list < 2; list++)
    {
        // Intervals that fit are kept in list order up to 24 and sorted afterwards, so it is list
        // order, not size, that decides which are dropped.
        for (int i = 0; i < counts[list] && found < kMelodyLineMaxCandidates; i++)
        {
            const int interval = lists[list][i];
            const int note = current + interval;
            // The ceiling itself is excluded: 72 allows notes up to 71. A ceiling of 0 means there
            // is none.
            if (ceiling != 0 && note >= ceiling)
                continue;
            if (!allowed(note) || note < low_note || note > high_note)
                continue;
            intervals[found++] = static_cast<int16_t>(interval);
        }
    }

    if (found > 0)
    {
        // Insertion sort by compare_abs_notes' order: stable, so equal
        // movements keep list order (up first).
        for (int i = 1; i < found; i++)
        {
            const int16_t value = intervals[i];
            const int size = std::abs(value);
            int j = i;
            for (; j > 0 && std::abs(intervals[j - 1]) > size; j--)
                intervals[j] = intervals[j - 1];
            intervals[j] = value;
        }
        // The candidates end up ordered by the size of the movement. That order decides which one
        // a given draw selects, so changing it would change the lines of stored seeds.
        for (int i = 0; i < found; i++)
            info->candidates[i] = static_cast<int16_t>(current + intervals[i]);
        info->candidate_count = found;
        return;
    }

    // No interval reaches an allowed note: the allowed notes near the
    // current one, ceiling or not. A pitch-class position can offer 39; the
    // record keeps the first 24.
    auto add = [info, current, low_note, high_note](int note)
    {
        if (info->candidate_count < kMelodyLineMaxCandidates && note >= low_note &&
            note <= high_note && note >= current - 11 && note <= current + 11)
            info->candidates[info->candidate_count++] = static_cast<int16_t>(note);
    };
    if (info->absolute)
    {
        for (int i = 0; i < count; i++)
            add(info->notes[i]);
        return;
    }
    // The start of the current note's octave. For 67 it is 60, so pitch class 2 offers 50, 62 and
    // 74, of which 62 and 74 lie within 11 semitones; pitch class 7 offers 55, 67 and 79, of which
    // only 67 does.
    const int octave = (current / 12) * 12;
    for (int i = 0; i < count; i++)
    {
        const int p = info->notes[i];
        add(octave + p - 12);
        add(octave + p);
        add(octave + p + 12);
    }
}

// Expects the position's candidates to be filled already. It picks a note, fills the next
// position's candidates from it and calls itself one deeper; when that fails it picks another. On
// success the line is read from the last tried entry of each position.
bool generate_melody_line_recursor(melody_context* context, int depth,
                                   TList<allowed_notes_info*>* list, int up_count,
                                   short* up_intervals, int down_count, short* down_intervals,
                                   bool use_chord_notes)
{
    if (context == nullptr || list == nullptr)
        return false;
    const int positions = list->CountItems();
    allowed_notes_info* info = list->ItemAt(depth);
    if (info == nullptr)
        return false;
    const allowed_notes_info* previous = depth >= 1 ? list->ItemAt(depth - 1) : nullptr;
    const allowed_notes_info* beforePrevious = depth >= 2 ? list->ItemAt(depth - 2) : nullptr;

    Visit visit{context, info, 0, true};
    // Without a current note on the position before, this one is treated like a start.
    if (!CurrentNote(previous, visit.previous))
        previous = nullptr;
    // A position is visited afresh for each new note before it, so what an earlier visit tried
    // must not linger.
    info->tried_count = 0;
    info->candidate_count = ClampCount(info->candidate_count, kMelodyLineMaxCandidates);
    info->remaining = info->candidate_count;

    const short low = ClampShort(context->low_note);
    const short high = ClampShort(context->high_note);
    // Counts every attempt, also one that picked nothing, so a visit ends
    // after at most 12 attempts like one that tried 12 notes.
    for (int attempts = 0;; attempts++)
    {
        // The limit equals the capacity of tried, and an attempt adds at most one entry, so the
        // append below stays in bounds.
        if (attempts >= kMelodyLineMaxTried)
            return false;
        // A spent budget fails every visit still open, up to the first.
        if (context->attempts_left <= 0)
            return false;
        context->attempts_left--;

        int note = 0;
        const Outcome outcome =
            Attempt(visit, depth, positions, previous, beforePrevious, use_chord_notes, note);
        if (outcome == Outcome::VisitFailed)
            return false;
        if (outcome == Outcome::AttemptFailed)
            continue;
        // Stored before the range test, so a note out of range also takes up a place until the
        // next pick follows it.
        info->tried[info->tried_count++] = static_cast<int16_t>(note);

        // Needed because candidates copied straight from a position's notes were not filtered by
        // range.
        if (note < context->low_note || note > context->high_note)
            continue;
        if (depth >= positions - 1)
            return true;
        allowed_notes_info* next = list->ItemAt(depth + 1);
        if (next == nullptr)
            return false;
        // Between two positions with fixed MIDI notes the intervals do not apply: any listed note
        // may follow.
        if (info->absolute && next->absolute)
            TakeNotesAsCandidates(next);
        else
        {
            // The ceiling is dropped when a pitch-class position leads into one with fixed notes,
            // so a fixed note above it can still be reached.
            const short ceiling = !info->absolute && next->absolute ? 0 : context->ceiling;
            generate_possible_notes(next, static_cast<short>(note), ceiling, up_count, up_intervals,
                                    down_count, down_intervals, low, high);
        }
        if (next->candidate_count > 0)
        {
            if (generate_melody_line_recursor(context, depth + 1, list, up_count, up_intervals,
                                              down_count, down_intervals, use_chord_notes))
                return true;
            // The positions after this one could not be completed from this note, so the next
            // attempt picks another.
            continue;
        }
        RecordDeadEnd(context, depth, list, note, next);
    }
}

void generate_melody_line(TList<allowed_notes_info*>* list, short ceiling, int after_leap_rule,
                          float step_probability, int up_count, short* up_intervals, int down_count,
                          short* down_intervals, float repetition_probability, int low_note,
                          int high_note, float expected_probability, Scale* scale,
                          rnd_context* random, bool use_chord_notes)
{
    if (list == nullptr || list->CountItems() == 0)
        return;
    const int positions = list->CountItems();
    // Checked for the whole list before anything is written, so a list with a gap is left
    // unchanged.
    for (int i = 0; i < positions; i++)
    {
        if (list->ItemAtFast(i) == nullptr)
            return;
    }

    // A line longer than the inline store allocates its best-line store.
    int16_t inlineBest[kInlineBestNotes];
    std::unique_ptr<int16_t[]> heapBest;
    int16_t* best = inlineBest;
    if (positions > kInlineBestNotes)
    {
        heapBest = std::make_unique<int16_t[]>(static_cast<size_t>(positions));
        best = heapBest.get();
    }

    // Only the first position gets its candidates here; the search fills the others from the note
    // chosen before them.
    TakeNotesAsCandidates(list->ItemAtFast(0));

    melody_context context{};
    const allowed_notes_info* last = list->ItemAtFast(positions - 1);
    // Only a last position with fixed MIDI notes gives a goal to steer towards. With pitch classes
    // the 0 switches steering off.
    context.final_note = last->absolute ? static_cast<int16_t>(LowestNote(last)) : 0;
    context.ceiling = ceiling;
    context.after_leap_rule = after_leap_rule;
    context.step_probability = step_probability;
    context.repetition_probability = repetition_probability;
    context.expected_probability = expected_probability;
    context.low_note = low_note;
    context.high_note = high_note;
    context.scale = scale;
    context.random = random;
    context.best_distance = 30000;
    context.best_notes = best;
    context.best_length = 0;
    context.best_depth = 0;
    context.attempts_left = kMelodyLineAttemptBudget;

    if (generate_melody_line_recursor(&context, 0, list, up_count, up_intervals, down_count,
                                      down_intervals, use_chord_notes))
        return;

    // The search failed, so its leftover tried lists are replaced by the kept partial line. If no
    // dead end was kept, best_length is 0 and each position ends without a note.
    for (int i = 0; i < positions; i++)
    {
        allowed_notes_info* info = list->ItemAtFast(i);
        if (i < context.best_length)
        {
            info->tried_count = 1;
            info->tried[0] = best[i];
        }
        else
            info->tried_count = 0;
    }
}
