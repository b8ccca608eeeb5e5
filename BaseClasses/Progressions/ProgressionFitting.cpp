// Putting a progression's chords onto a structure line.
#include "ProgressionFitting.h"

#include "ChordProgression.h"
#include "PSimpleAlert.h"
#include "PString.h"
#include "Song.h"
#include "SongFragment.h"
#include "rnd_context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace
{

// Tries of the reduction loops before the fitting gives up and alerts.
constexpr int kMaxReductionTries = 10000;
// Draws for a line that still lacks its extra chord before the verse
// sharing takes the first such line in order: with more lines than the
// 15-bit draw can reach, drawing alone would never end.
constexpr int kMaxLineDraws = 100000;

// The 15-bit draw of the pickers: 0 to 1 inclusive.
float Draw15()
{
    // Masking with 0x7FFF and dividing by 32767 makes both ends reachable, so callers must cope
    // with a result of exactly 1.
    return static_cast<float>(rnd32bit() & 0x7FFFu) / 32767.0f;
}

// Candidate number floor(x * count), the last one when the draw reaches 1.
int PickCandidate(int count)
{
    // count must be at least 1, since 0 would give index -1. With count 3, a draw of 0.5 gives
    // floor(1.5) = 1, and a draw of 1 gives 3, which is brought back to 2.
    const float x = Draw15();
    const int pick = static_cast<int>(x * static_cast<float>(count));
    return pick >= count ? count - 1 : pick;
}

// The random pickers: among the values equal to the extreme one (ignoring
// those already overwritten), candidate number floor(x * candidates) in
// index order; its value is overwritten so it is not picked again.
int PickExtremeRandomly(float* values, int count, bool highest)
{
    if (values == nullptr || count <= 0)
        return 0;
    // One pass finds the extreme value and counts its ties. A better value resets the count before
    // the equality test below, so it then counts itself. For 3, 5, 5 and highest, best moves from
    // 3 to 5 and found ends at 2, leaving indices 1 and 2 to draw from.
    int found = 0;
    float best = 0.0f;
    for (int i = 0; i < count; i++)
    {
        const float v = values[i];
        // Overwritten entries hold -1000 or 1000, so these limits drop them. Genuine values must
        // stay within -100 to 100 to take part.
        if (highest ? v < -100.0f : v > 100.0f)
            continue;
        if (found == 0 || (highest ? v > best : v < best))
        {
            best = v;
            found = 0;
        }
        if (v == best)
            found++;
    }
    // When every entry has been overwritten the result is 0, which a caller cannot tell from a
    // real pick of index 0. Loops that keep drawing need their own way to stop.
    if (found == 0)
        return 0;
    int wanted = PickCandidate(found);
    for (int i = 0; i < count; i++)
    {
        // wanted counts down only on entries equal to best, because the second test is not
        // evaluated for the others.
        if (values[i] == best && wanted-- == 0)
        {
            values[i] = highest ? -1000.0f : 1000.0f;
            return i;
        }
    }
    return 0;
}

// Returns zero-initialised storage, or nullptr for a count of zero or less, a count above INT_MAX,
// or failed allocation. Callers must test the result before indexing.
template <class T> std::unique_ptr<T[]> NewArray(int64_t count)
{
    if (count <= 0 || count > INT_MAX)
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]());
}

// Saturates instead of wrapping when a 64-bit intermediate result does not fit an int.
int ClampTicks(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Appends a chord fragment "M<index>" carrying a copy of the chord.
void AddChordFragment(SongFragment* line, BasicChord* chord, int index, int length)
{
    // If the allocation fails the chord is left out silently. Otherwise the fragment is handed to
    // the line through AddChild and is not deleted here.
    auto* fragment = new (std::nothrow) SongFragment();
    if (fragment == nullptr)
        return;
    fragment->SetName(PStringF("M%d", index).String());
    fragment->chord.SetTo(chord, false);
    fragment->length = length;
    line->AddChild(fragment);
}

// The beat distribution of one fitting. beats and harmony hold n entries,
// n at least 2; the pickers overwrite harmony as they go.
class BeatDistribution
{
public:
    BeatDistribution(int32_t* beats, float* harmony, int n, int total, int meter)
        : m_beats(beats), m_harmony(harmony), m_n(n), m_total(total), m_meter(meter)
    {
    }

    // Returns the excess beats that could not be removed (0 or below when
    // the beats fit).
    int64_t Run()
    {
        for (int i = 0; i < m_n; i++)
            m_beats[i] = 1;
        // With no more beats than chords, each chord keeps one beat. DistributeOntoLine stops once
        // the beats are used up, so later chords may get no fragment.
        if (m_n >= m_total)
            return 0;
        // The 64-bit copies keep products such as n * s * 2 from overflowing an int.
        const int64_t n = m_n;
        const int64_t total = m_total;
        if (m_meter == 4)
        {
            // s becomes the largest power of two for which n chords of s beats still fit the line.
            int64_t s = 1;
            while (n * s * 2 <= total)
                s *= 2;
            // If the equal split covers roughly three quarters of the line, a few chords are
            // lengthened; otherwise all start at 2 * s and pairs are cut. Three chords on 8 beats
            // give s = 2 and 6 - 4 >= 2, so they are spread, for example as 2, 2, 4. Five chords
            // on 8 beats give s = 1 and 5 - 4 < 2, so they start at 2 each and lose 2 beats.
            if (n * s - total / 2 >= total / 4)
            {
                Spread(s);
                return 0;
            }
            return CutDown(2 * s, s);
        }
        // There is less than one full bar per chord, so every chord starts with a bar and is cut
        // from there. The s of 0 tells Reduce and SetPair that there is no smaller step to fall
        // back to.
        if (m_meter == 3 && total < 3 * n)
            return CutDown(3, 0);
        if (m_meter != 3 && total < n * m_meter)
            return CutDown(m_meter, 0);
        // At least one bar per chord fits here, so chord lengths are the bar doubled as often as
        // the line allows.
        int64_t s = m_meter;
        while (n * s * 2 <= total)
            s *= 2;
        // Compares the steps missing above n * s with the steps to remove below 2 * n * s, and
        // takes the shorter way. In 3/4, two chords on 9 beats give 1 <= 1 and are spread; three
        // chords on 15 beats give 2 > 1 and are cut down from 6 each.
        if ((total - n * s) / s <= (2 * n * s - total) / s)
        {
            Spread(s);
            return 0;
        }
        return CutDown(2 * s, s);
    }

private:
    void Spread(int64_t s)
    {
        for (int i = 0; i < m_n; i++)
            m_beats[i] = static_cast<int32_t>(s);
        // The last step may overshoot; the last chord's fragment absorbs it.
        for (int64_t left = m_total - m_n * s; left > 0; left -= s)
        {
            // Each draw overwrites the chosen harmony, so the extra steps go to different chords,
            // highest harmony first, as long as unpicked entries remain.
            const int j = FindHighestFloatInArrayRandomly(m_harmony, m_n);
            m_beats[j] = static_cast<int32_t>(m_beats[j] + s);
        }
    }

    // Gives every chord cap beats, then removes the surplus. cap is chosen by Run so that n * cap
    // exceeds the total; s is the next smaller step, or 0 for none.
    int64_t CutDown(int64_t cap, int64_t s)
    {
        for (int i = 0; i < m_n; i++)
            m_beats[i] = static_cast<int32_t>(cap);
        int64_t excess = m_n * cap - m_total;
        if (m_meter == 4)
            return ReduceFourFour(cap, s, excess);
        // The part of the surplus that is not a whole bar comes off the last chord, leaving whole
        // bars for Reduce. In 5/4, two chords on 8 beats start at 5 each with excess 2, and end as
        // 5 and 3.
        const int64_t r = excess % (m_meter == 3 ? 3 : m_meter);
        if (r > 0)
        {
            m_beats[m_n - 1] = static_cast<int32_t>(m_beats[m_n - 1] - r);
            excess -= r;
        }
        return Reduce(cap, s, excess);
    }

    // Chord 0 has no predecessor and pairs with chord 1, which is why n must be at least 2.
    int Partner(int j) const { return j > 0 ? j - 1 : 1; }

    int64_t ReduceFourFour(int64_t cap, int64_t s, int64_t excess)
    {
        // Once all harmonies are overwritten the picker keeps returning 0, so if the pair of chord
        // 0 is already cut, only the limit on tries ends this loop.
        for (int tries = 0; tries < kMaxReductionTries && excess > 0; tries++)
        {
            const int j = FindLowestFloatInArrayRandomly(m_harmony, m_n);
            const int p = Partner(j);
            // Both chords must still be at full length, so a pair is never cut twice.
            if (m_beats[j] < cap || m_beats[p] < cap)
                continue;
            // Every branch leaves the pair with cap beats together instead of 2 * cap, which is
            // what the subtraction below relies on. With cap 4 the pair becomes 1 and 3, or 2 and
            // 2.
            if (cap == 2)
            {
                m_beats[j] = 1;
                m_beats[p] = 1;
            }
            else if (Draw15() < 0.5f)
            {
                m_beats[j] = 1;
                m_beats[p] = static_cast<int32_t>(cap - 1);
            }
            else
            {
                m_beats[j] = static_cast<int32_t>(s);
                m_beats[p] = static_cast<int32_t>(s);
            }
            // The excess may drop below zero when it is not a multiple of cap. The beats then add
            // up to less than the line, and DistributeOntoLine gives the rest to the last chord.
            excess -= cap;
        }
        return excess;
    }

    int64_t Reduce(int64_t cap, int64_t s, int64_t excess)
    {
        // The value a shortened chord keeps.
        int64_t h;
        if (m_meter == 3)
            h = s > 0 ? s : 1;
        else
            h = (cap % 2) != 0 ? 1 : cap / 2;
        for (int tries = 0; tries < kMaxReductionTries && excess > 0; tries++)
        {
            const int j = FindLowestFloatInArrayRandomly(m_harmony, m_n);
            if (m_beats[j] < cap)
                continue;
            // If the partner is also at full length the pair shares cap beats. Otherwise chord j
            // drops to h and a donor gives up another h; since h is half of cap or a smaller part,
            // see how the two cuts are booked below.
            const int p = Partner(j);
            if (m_beats[p] >= cap)
            {
                SetPair(j, cap, s);
                excess -= cap;
                continue;
            }
            m_beats[j] = static_cast<int32_t>(h);
            const int donor = FindDonor(j, h);
            if (donor < 0)
                break;
            m_beats[donor] = static_cast<int32_t>(m_beats[donor] - h);
            excess -= cap;
        }
        return excess;
    }

    // The pair table: j and its partner (j - 1, or chord 1 for chord 0).
    void SetPair(int j, int64_t cap, int64_t s)
    {
        // The two values add up to cap in each case, so the caller can subtract cap from the
        // excess. In 3/4 without a smaller step, the earlier chord of the pair gets 2 beats and
        // the later one 1. An odd cap of 5 gives chord j 3 beats and its partner 2.
        int32_t mine;
        int32_t partner;
        if (m_meter == 3 && s == 0)
        {
            mine = j > 0 ? 1 : 2;
            partner = j > 0 ? 2 : 1;
        }
        else if (m_meter == 3)
        {
            mine = partner = static_cast<int32_t>(s);
        }
        else if ((cap % 2) != 0)
        {
            mine = static_cast<int32_t>((cap + 1) / 2);
            partner = static_cast<int32_t>(cap / 2);
        }
        else
        {
            mine = partner = static_cast<int32_t>(cap / 2);
        }
        m_beats[j] = mine;
        m_beats[Partner(j)] = partner;
    }

    // The chord that gives up h beats for a shortened chord j; -1 for none.
    int FindDonor(int j, int64_t h) const
    {
        // The search goes backwards from the nearest earlier chord, then forwards from the start
        // of the line. Chord j already holds h and therefore cannot be its own donor.
        if (j > 0)
        {
            for (int i = j - 1; i >= 0; i--)
            {
                // The strict comparison leaves a donor with at least one beat after it gives up h.
                if (m_beats[i] > h)
                    return i;
            }
        }
        for (int i = j > 0 ? 0 : 1; i < m_n; i++)
        {
            if (m_beats[i] > h)
                return i;
        }
        return -1;
    }

    // Both arrays belong to the caller and must outlive this object.
    int32_t* m_beats;
    float* m_harmony;
    int m_n;
    int m_total;
    int m_meter;
};

// Distributes the line's beats over two or more chords and creates the
// fragments.
void DistributeOntoLine(ChordProgression* progression, SongFragment* line, int n, int beatTotal,
                        int meter, int ticksPerBeat, int lengthArgument)
{
    std::unique_ptr<int32_t[]> beats = NewArray<int32_t>(n);
    std::unique_ptr<float[]> harmony = NewArray<float>(n);
    if (beats == nullptr || harmony == nullptr)
        return;
    // The harmonies are copied because the pickers overwrite them; the progression's own values
    // must survive.
    for (int i = 0; i < n; i++)
        harmony[i] = progression->ChordAt(i)->harmony;
    BeatDistribution distribution(beats.get(), harmony.get(), n, beatTotal, meter);
    const int64_t remained = distribution.Run();
    // The alert does not stop the fitting: fragments are still created below, until the line's
    // beats run out.
    if (remained > 0)
    {
        const PString text = PStringF(
            "Progression '%s' could not be assigned!\nSignature:%d  Chords:%d  Beats:%d  LFI:%d  "
            "Remained:%d",
            progression->Name(), meter, n, beatTotal, lengthArgument, ClampTicks(remained));
        PSimpleAlert("Progression Error", text.String());
    }
    if (beatTotal <= 0)
        return;
    int64_t placed = 0;
    for (int i = 0; i < n; i++)
    {
        // The last chord takes whatever is left, which evens out beats that sum to more or less
        // than the line. For beats 4, 2, 2 on 7 beats it gets 7 - 6 = 1. The break below ensures
        // that something is left when it is reached.
        const int64_t own = i == n - 1 ? beatTotal - placed : beats[i];
        AddChordFragment(line, progression->ChordAt(i), i, ClampTicks(own * ticksPerBeat));
        placed += beats[i];
        if (placed >= beatTotal)
            break;
    }
}

} // namespace

void SetProgressionInLine(ChordProgression* progression, SongFragment* line, int length, int, int,
                          bool distribute)
{
    if (progression == nullptr || line == nullptr)
        return;
    // A negative length keeps the existing fragments and replaces only their chords. This test
    // comes first, so it wins over distribute.
    if (length < 0)
    {
        SetProgressionInLine_LeaveFragments(progression, line);
        return;
    }
    const int n = progression->CountChords();
    // Chords that carry their own lengths go to the song's master track at the line's position,
    // and the line's children stay as they are. If the first chord has no length, the chords are
    // distributed even when distribute is false.
    if (!distribute && n > 0 && progression->ChordAt(0)->length > 0)
    {
        progression->AdjustChordPositions();
        if (line->song != nullptr)
            line->song->ReplaceMasterTrackChords(line->position, progression, -1.0f, nullptr);
        return;
    }
    Signature signature = line->FindSignature(SongFragment::kMasterTrackDefault);
    if (!signature.IsValid())
        signature = Signature(4, 4);
    // A whole note is 1024 ticks, so a quarter beat is 256 and an eighth beat 128. A length of 0
    // means the line's own length, and the division drops an incomplete beat at the end.
    const int ticksPerBeat = 1024 / signature.denominator;
    const int beatTotal = (length > 0 ? length : line->length) / ticksPerBeat;
    // An empty progression must leave here, before the children are removed, so that the line
    // keeps its content.
    if (n == 0)
        return;
    line->RemoveChildFragments();
    // A single chord covers the full line length, whatever the length argument says, and
    // BeatDistribution cannot work with fewer than two chords.
    if (n == 1)
    {
        AddChordFragment(line, progression->ChordAt(0), 0, line->length);
        return;
    }
    DistributeOntoLine(progression, line, n, beatTotal, signature.numerator, ticksPerBeat, length);
}

void SetProgressionInLine_LeaveFragments(ChordProgression* progression, SongFragment* line, int,
                                         int)
{
    if (progression == nullptr || line == nullptr || !line->HasChildList())
        return;
    const int m = line->CountChildren();
    const int n = progression->CountChords();
    // With enough chords each child gets its own, in order, and surplus chords are not used.
    if (m <= n)
    {
        for (int i = 0; i < m; i++)
            line->ChildAt(i)->chord.SetTo(progression->ChordAt(i), false);
        return;
    }
    if (n < 1)
        return;
    // Runs of children lie back to back from child 0; a run's size is the
    // sum of its children's lengths in quarter notes, taken from running
    // sums so each extra child costs one pass over the chords.
    std::unique_ptr<int64_t[]> sums = NewArray<int64_t>(int64_t(m) + 1);
    std::unique_ptr<int32_t[]> runs = NewArray<int32_t>(n);
    if (sums == nullptr || runs == nullptr)
        return;
    // Shifting by 8 turns ticks into whole quarter notes, so a child shorter than 256 ticks counts
    // as 0.
    for (int i = 0; i < m; i++)
        sums[i + 1] = sums[i] + (line->ChildAt(i)->length >> 8);
    for (int k = 0; k < n; k++)
        runs[k] = 1;
    for (int extra = 0; extra < m - n; extra++)
    {
        int best = 0;
        int64_t bestSize = 0;
        int start = 0;
        for (int k = 0; k < n; k++)
        {
            const int64_t size = sums[start + runs[k]] - sums[start];
            if (k == 0 || size > bestSize)
            {
                best = k;
                bestSize = size;
            }
            start += runs[k];
        }
        runs[best]++;
    }
    // The runs start at one child per chord and receive m - n extras, so they total m and this
    // walk visits each child once.
    int child = 0;
    for (int k = 0; k < n; k++)
    {
        for (int i = 0; i < runs[k]; i++, child++)
            line->ChildAt(child)->chord.SetTo(progression->ChordAt(k), false);
    }
}

void SetProgressionInComposition(ChordProgression* progression, SongFragment* root, int length,
                                 int a, int b, bool distribute)
{
    if (root == nullptr)
        return;
    // Lines are the grandchildren of root, and each one receives the whole progression.
    for (int p = 0; p < root->CountChildren(); p++)
    {
        SongFragment* part = root->ChildAt(p);
        for (int l = 0; l < part->CountChildren(); l++)
            SetProgressionInLine(progression, part->ChildAt(l), length, a, b, distribute);
    }
}

void SetProgressionInVerse(ChordProgression* progression, SongFragment* verse, int length,
                           bool perLine, int a, int b, bool distribute)
{
    if (progression == nullptr || verse == nullptr || verse->CountChildren() == 0)
        return;
    const int lines = verse->CountChildren();
    if (perLine)
    {
        for (int i = 0; i < lines; i++)
            SetProgressionInLine(progression, verse->ChildAt(i), length, a, b, distribute);
        return;
    }
    const int n = progression->CountChords();
    if (n == 0)
        return;
    // A share is the number of chords a line gets; a value below 1 means that several lines in a
    // row show the same chord.
    std::unique_ptr<float[]> shares = NewArray<float>(lines);
    if (shares == nullptr)
        return;
    if (n == lines)
    {
        for (int i = 0; i < lines; i++)
            shares[i] = 1.0f;
    }
    else if (n > lines)
    {
        const int each = n / lines;
        std::unique_ptr<bool[]> extra = NewArray<bool>(lines);
        if (extra == nullptr)
            return;
        for (int i = 0; i < lines; i++)
            shares[i] = static_cast<float>(each);
        int draws = 0;
        // Fewer extra chords than lines remain, and each line takes at most one, so a free line
        // exists on every pass. Seven chords on three lines give 2 each and one line a third.
        for (int left = n - lines * each; left > 0; left--)
        {
            int line = -1;
            while (line < 0 && draws < kMaxLineDraws)
            {
                draws++;
                const int drawn = PickCandidate(lines);
                if (!extra[drawn])
                    line = drawn;
            }
            for (int i = 0; line < 0 && i < lines; i++)
            {
                if (!extra[i])
                    line = i;
            }
            extra[line] = true;
            shares[line] += 1.0f;
        }
    }
    else
    {
        std::unique_ptr<float[]> harmony = NewArray<float>(n);
        std::unique_ptr<int32_t[]> linesOfChord = NewArray<int32_t>(n);
        if (harmony == nullptr || linesOfChord == nullptr)
            return;
        for (int k = 0; k < n; k++)
        {
            harmony[k] = progression->ChordAt(k)->harmony;
            linesOfChord[k] = 1;
        }
        // Each surplus line repeats a chord, highest harmony first. Two chords with harmonies 0.9
        // and 0.4 on three lines give counts 2 and 1, hence shares 0.5, 0.5, 1.
        for (int i = 0; i < lines - n; i++)
            linesOfChord[FindHighestFloatInArrayRandomly(harmony.get(), n)]++;
        int line = 0;
        for (int k = 0; k < n; k++)
        {
            for (int i = 0; i < linesOfChord[k]; i++)
                shares[line++] = 1.0f / static_cast<float>(linesOfChord[k]);
        }
    }
    float accumulated = 0.0f;
    for (int i = 0; i < lines; i++)
    {
        ChordProgression part;
        // The 0.01 keeps rounded fractions that sum to just under a whole number from selecting
        // the previous chord again. Shares 0.5, 0.5, 1 give first = 0, 0, 1, and rounding the
        // share up gives each line one chord.
        const int first = static_cast<int>(std::floor(accumulated + 0.01f));
        const int count = static_cast<int>(std::ceil(shares[i]));
        for (int k = first; k < first + count && k < n; k++)
            part.AddChord(progression->ChordAt(k), -1);
        // distribute is true here, so chords with their own lengths are still fitted to the line
        // and do not go to the master track.
        SetProgressionInLine(&part, verse->ChildAt(i), length, 1, 16, true);
        accumulated += shares[i];
    }
}

int FindHighestFloatInArrayRandomly(float* values, int count)
{
    return PickExtremeRandomly(values, count, true);
}

int FindLowestFloatInArrayRandomly(float* values, int count)
{
    return PickExtremeRandomly(values, count, false);
}

// Unlike the random picker, ties go to the lowest index and -1 reports that nothing is left. The
// chosen entry is overwritten, so repeated calls walk down the values.
int FindHighestFloatInArray(float* values, int count)
{
    if (values == nullptr || count < 1)
        return -1;
    int index = -1;
    for (int i = 0; i < count; i++)
    {
        if (values[i] > -100.0f && (index < 0 || values[i] > values[index]))
            index = i;
    }
    if (index >= 0)
        values[index] = -1000.0f;
    return index;
}

int FindLowestFloatInArray(float* values, int count)
{
    if (values == nullptr || count < 1)
        return -1;
    int index = -1;
    for (int i = 0; i < count; i++)
    {
        if (values[i] < 100.0f && (index < 0 || values[i] < values[index]))
            index = i;
    }
    if (index >= 0)
        values[index] = 1000.0f;
    return index;
}

// Fills result with the indices of the best-scoring candidates, best first unless sorted is set.
// base and spread need period entries each and repeat over the candidates: with period 4,
// candidate 5 uses entry 1.
void GetNHighestProbability(int* result, int count, int candidates, int period, float* base,
                            float* spread, bool forceFirst, bool sorted)
{
    if (result == nullptr || count <= 0)
        return;
    // Without a usable period there is nothing to score.
    if (period < 1 || base == nullptr || spread == nullptr)
        candidates = 0;
    std::unique_ptr<float[]> scores = NewArray<float>(candidates);
    if (scores == nullptr)
        candidates = 0;
    for (int c = 0, k = 0; c < candidates; c++)
    {
        scores[c] = base[k] + Draw15() * spread[k];
        if (++k >= period)
            k = 0;
    }
    // 1000 puts candidate 0 ahead of all scores below that value.
    if (forceFirst && candidates > 0)
        scores[0] = 1000.0f;
    for (int r = 0; r < count; r++)
    {
        int best = -1;
        for (int c = 0; c < candidates; c++)
        {
            if (scores[c] > -100.0f && (best < 0 || scores[c] > scores[best]))
                best = c;
        }
        // -100 fails the test above, so a candidate is not chosen twice. When the candidates run
        // out, the remaining results are -1.
        if (best >= 0)
            scores[best] = -100.0f;
        result[r] = best;
    }
    // Sorting is ascending by index, so any -1 entries move to the front.
    if (sorted)
        std::qsort(result, static_cast<size_t>(count), sizeof(int), compare_int32s);
}

int compare_int32s(const void* a, const void* b)
{
    // The sign of first minus second, without its overflow.
    const int32_t x = *static_cast<const int32_t*>(a);
    const int32_t y = *static_cast<const int32_t*>(b);
    return (x > y) - (x < y);
}
