// Transposition of an instance: storing it, re-voicing chord pitches and
// walking scale offsets, the next amount that changes a voicing, the search
// for the amount that brings the phrase to a target pitch and the magnets
// that link a phrase to its neighbour or to an envelope.
#include "PhraseInstance.h"

#include "BasicChord.h"
#include "IntegerMath.h"
#include "PhraseController.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "TArray.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

// Amounts tried by the searches for a target pitch.
constexpr int kRangeSearchSteps = 48;
// Five octaves for the whole phrase, against the four octaves tried for a range.
constexpr int kPhraseSearchSteps = 60;
// Amounts tried by the magnets in each direction.
constexpr int kMagnetSteps = 47;
// FindTranspositionUp/Down: an octave always changes a voicing; this many
// steps leave room for the 16-bit walk to run into its bounds.
constexpr int kMaxVoicingSearch = 128;

// Needs n of at least 1, since the result of min_element is read at once. ApplyTransposeToChord
// turns away empty chords before it gets here.
int Lowest(const short* p, int n)
{
    return *std::min_element(p, p + n);
}

int Highest(const short* p, int n)
{
    return *std::max_element(p, p + n);
}

// Raises x by octaves until it is at or above floor; false when that leaves
// the 16-bit pitches.
bool RaiseTo(int& x, int floor)
{
    if (x >= floor)
        return true;
    // Adding 11 rounds the octave count up, and 64 bits keep the difference from overflowing. From
    // 60 to a floor of 67 that is (7 + 11) / 12 = 1 octave, giving 72; a floor of 73 needs 24 / 12
    // = 2 and gives 84. On failure x keeps its old value.
    const int64_t raised = x + 12 * ((static_cast<int64_t>(floor) - x + 11) / 12);
    if (raised > SHRT_MAX)
        return false;
    x = static_cast<int>(raised);
    return true;
}

// Mirror of RaiseTo: x ends at or below the ceiling, still in the same pitch class. 67 with a
// ceiling of 60 drops (7 + 11) / 12 = 1 octave to 55.
bool LowerTo(int& x, int ceiling)
{
    if (x <= ceiling)
        return true;
    const int64_t lowered = x - 12 * ((static_cast<int64_t>(x) - ceiling + 11) / 12);
    if (lowered < SHRT_MIN)
        return false;
    x = static_cast<int>(lowered);
    return true;
}

// The song fragment at a tick through the instance's track; null without
// track, song or fragment.
SongFragment* FragmentAt(PhraseInstance& phrase, int64_t tick)
{
    // The tick arrives as 64 bits so that callers can add a position and an offset without
    // overflow.
    Song* song = phrase.track != nullptr ? phrase.track->GetSong() : nullptr;
    if (song == nullptr)
        return nullptr;
    return song->LocateFragmentByTime(static_cast<int>(tick), -1);
}

// Mean of the rendered notes in 0..127; false when there is none.
bool AverageRenderedNote(const PhraseNoteList& list, double* average)
{
    int64_t sum = 0;
    int count = 0;
    for (const PhraseNoteEvent& note : list.events)
    {
        if (!note.HasValidRenderedNote())
            continue;
        sum += note.renderedNote;
        count++;
    }
    // The caller's average is left unwritten here, so it must look at the result before using it.
    if (count == 0)
        return false;
    *average = static_cast<double>(sum) / count;
    return true;
}

// Rendered pitches in 0..127 of the listed notes, ascending.
void SortedPitches(const PhraseNoteList& list, const TArray<int>& indexes, TArray<int>& out)
{
    out.MakeEmpty();
    for (int index : indexes)
    {
        const PhraseNoteEvent& note = list.EventAt(index);
        // Notes without a valid pitch drop out, so the result can be shorter than the index list.
        if (note.HasValidRenderedNote())
            out.AddItem(note.renderedNote);
    }
    std::sort(out.begin(), out.end());
}

// Signed and absolute sums of the moves between the end of one phrase and
// the start of the next, paired by rank from the top (the lowest notes of
// the longer list have no partner).
void PairedDifferences(const TArray<int>& a, const TArray<int>& b, int* sum, int* distance)
{
    const int na = a.CountItems();
    const int nb = b.CountItems();
    const int pairs = std::min(na, nb);
    *sum = 0;
    *distance = 0;
    for (int k = 0; k < pairs; k++)
    {
        // Both lists are aligned at their top ends. With a = {60, 64, 67} and b = {65, 69} there
        // are two pairs, 65 - 64 = 1 and 69 - 67 = 2, and the 60 is ignored. If either list is
        // empty, both sums stay 0.
        const int d = b.ItemAt(nb - pairs + k) - a.ItemAt(na - pairs + k);
        *sum += d;
        *distance += std::abs(d);
    }
}

} // namespace

void PhraseInstance::SetTranspose(int amount, TransposeMode mode, bool invalidate)
{
    // An amount above 127 keeps the stored transposition, so a caller can change the mode alone;
    // likewise a negative mode keeps the stored mode. Negative amounts have no lower limit here.
    if (amount <= 127)
        transposition = amount;
    if (mode >= 0)
        transposeMode = mode;
    if (invalidate && track != nullptr)
        track->InvalidatePhrase(this, true);
}

void PhraseInstance::ApplyTransposeV2(TransposeMode mode, int amount, int count, short* pitches,
                                      bool guitar)
{
    ::ApplyTransposeV2(mode, amount, count, pitches, guitar);
}

// Uses the stored mode and amount. An instance without a track is voiced as non-guitar.
void PhraseInstance::ApplyTransposeV2(int count, short* pitches)
{
    ::ApplyTransposeV2(GetTransposeMode(), transposition, count, pitches,
                       track != nullptr && track->UsesGuitarVoicing());
}

void PhraseInstance::ApplyTransposeToChord(int amount, TransposeMode mode, int count,
                                           short* pitches, short* bass)
{
    if (amount == 0 || mode == kTransposeOff || count <= 0 || pitches == nullptr)
        return;
    // Each pass moves the outermost note across the chord (the first of
    // equal notes) until the chord has moved by the amount. A note already
    // level with the other end still moves an octave, or a chord of equal
    // notes would never get anywhere.
    if (amount > 0)
    {
        // The goal is fixed before anything moves. For {60, 64, 67} and amount 3 it is 63: 60 is
        // raised past 67 to 72, the lowest note is then 64, and the loop ends with {72, 64, 67}.
        // Amount 5 sets the goal at 65, so 64 also moves, to 76.
        const int64_t target = static_cast<int64_t>(Lowest(pitches, count)) + amount;
        int noted = Highest(pitches, count);
        for (;;)
        {
            short* lowest = std::min_element(pitches, pitches + count);
            if (*lowest >= target)
                break;
            // Taken before the move, so after the loop this is the top of the chord as it was
            // before its last move. The bass below is measured against that value.
            noted = Highest(pitches, count);
            int x = *lowest;
            // For equal notes the floor is one above the note itself, which makes RaiseTo add
            // exactly one octave. With a plain floor x would already satisfy it and the loop would
            // not end.
            if (!RaiseTo(x, x == noted ? noted + 1 : noted))
                break;
            *lowest = static_cast<short>(x);
        }
        if (bass != nullptr && *bass < target)
        {
            int b = *bass;
            // The bass first has to reach the goal and then the noted top, each time by whole
            // octaves. It is written back after both succeed, so a failure leaves it where it was.
            // The goal is capped because RaiseTo takes an int.
            if (RaiseTo(b, static_cast<int>(std::min<int64_t>(target, SHRT_MAX))) &&
                RaiseTo(b, noted))
                *bass = static_cast<short>(b);
        }
    }
    else
    {
        // Same walk downwards. For {60, 64, 67} and amount -3 the goal is 64: 67 drops below 60 to
        // 55, the highest note is then 64, and the result is {60, 64, 55}.
        const int64_t target = static_cast<int64_t>(Highest(pitches, count)) + amount;
        int noted = Lowest(pitches, count);
        for (;;)
        {
            short* highest = std::max_element(pitches, pitches + count);
            if (target >= *highest)
                break;
            noted = Lowest(pitches, count);
            int x = *highest;
            if (!LowerTo(x, x == noted ? noted - 1 : noted))
                break;
            *highest = static_cast<short>(x);
        }
        if (bass != nullptr && *bass > target)
        {
            int b = *bass;
            if (LowerTo(b, static_cast<int>(std::max<int64_t>(target, SHRT_MIN))) &&
                LowerTo(b, noted))
                *bass = static_cast<short>(b);
        }
    }
    // In the other modes each pitch stays in its array slot, so a moved note can leave the array
    // out of order.
    if (mode == kTransposeSorted)
        std::sort(pitches, pitches + count);
}

void PhraseInstance::ApplyTransposeToChord(int count, short* pitches, short* bass) const
{
    ApplyTransposeToChord(transposition, GetTransposeMode(), count, pitches, bass);
}

int PhraseInstance::ApplyTransposeToScaleNote(short index, Scale* scale, TransposeMode mode,
                                              int amount)
{
    return ::ApplyTransposeToScaleNote(index, scale, mode, amount);
}

void PhraseInstance::ApplyTransposeToScaleV2(TransposeMode mode, int amount, int count,
                                             short* offsets)
{
    // Offsets are left unchanged when the count does not fit a scale.
    if (count <= 0 || count > Scale::kMaxNotes || offsets == nullptr)
        return;
    // A scale that holds exactly these offsets; the name "tmp" would make
    // it chromatic.
    Scale shape("", count, offsets);
    for (int i = 0; i < count; i++)
    {
        const int s = ::ApplyTransposeToScaleNote(static_cast<short>(i), &shape, mode, amount);
        // The step can lie outside the scale, so it is split into octave and index, and the
        // division has to round down for negative steps. With the seven offsets {0, 2, 4, 5, 7, 9,
        // 11}, step 8 gives octave 1, index 1 and offset 14; step -1 gives octave -1, index 6 and
        // offset -1.
        const int q = FloorDiv(s, count);
        offsets[i] = static_cast<short>(12 * q + shape.notes[s - q * count]);
    }
}

namespace
{

// The next amount from amount in direction (+1, -1) that changes the
// chord's voicing.
int FindTransposition(int amount, int direction, TransposeMode mode, bool guitar, BasicChord* chord,
                      Scale* scale)
{
    if (mode == kTransposeOff || (guitar && app_allow_transposition_in_guitar_track == 0))
        return 0;
    // Needs neither chord nor scale, so it is answered before they are tested.
    if (mode == kTransposeWholeOctaves)
        return amount + 12 * direction;
    if (chord == nullptr || scale == nullptr)
        return 0;
    BasicChord rendered(*chord);
    rendered.RenderNotes(scale);
    const int n = std::clamp<int>(rendered.renderedCount, 0, BasicChord::kMaxRenderedNotes);
    if (n <= 0)
        return 0;
    // The voicing at the current amount, which the candidates must differ from. Each candidate
    // starts again from the untransposed render, because ApplyTransposeToChord works in place and
    // amounts would otherwise add up. For {60, 64, 67}, amounts 1 to 4 give the same voicing, so
    // the next one up from 1 is 5.
    short reference[BasicChord::kMaxRenderedNotes];
    std::copy(rendered.renderedNotes, rendered.renderedNotes + n, reference);
    PhraseInstance::ApplyTransposeToChord(amount, mode, n, reference, nullptr);
    for (int step = 1; step <= kMaxVoicingSearch; step++)
    {
        const int64_t next = static_cast<int64_t>(amount) + step * direction;
        if (next > INT_MAX || next < INT_MIN)
            break;
        short moved[BasicChord::kMaxRenderedNotes];
        std::copy(rendered.renderedNotes, rendered.renderedNotes + n, moved);
        PhraseInstance::ApplyTransposeToChord(static_cast<int>(next), mode, n, moved, nullptr);
        // Compared slot by slot, so the same pitches in a different order also count as a change.
        if (!std::equal(moved, moved + n, reference))
            return static_cast<int>(next);
    }
    return 0;
}

} // namespace

int PhraseInstance::FindTranspositionUp(int amount, TransposeMode mode, bool guitar,
                                        BasicChord* chord, Scale* scale)
{
    return FindTransposition(amount, 1, mode, guitar, chord, scale);
}

int PhraseInstance::FindTranspositionDown(int amount, TransposeMode mode, bool guitar,
                                          BasicChord* chord, Scale* scale)
{
    return FindTransposition(amount, -1, mode, guitar, chord, scale);
}

namespace
{

// The search both AutoTranspose forms share. render(amount) renders at that
// transposition and gives the highest note (0: none). Candidates and the
// choice as the searches define them; *stopped when a step found no note.
template <class Render>
int SearchTarget(float target, int highest0, int steps, Render render, bool* stopped)
{
    *stopped = false;
    // A target equal to the untransposed highest note searches downwards. If amount -1 then gives
    // a lower note, the choice is between -1 and 0, and 0 wins with a difference of 0.
    const int direction = target > highest0 ? 1 : -1;
    int previous = highest0;
    int above = 0;
    int below = 0;
    int highestAbove = 0;
    int highestBelow = 0;
    bool met = false;
    for (int step = 1; step <= steps; step++)
    {
        const int amount = step * direction;
        const int highest = render(amount);
        if (highest == 0)
        {
            *stopped = true;
            return 0;
        }
        // The first amount that reaches or passes the target ends the search, and the amount
        // before it becomes the other candidate. With a target of 67.4 and highest notes 67 at
        // amount 3 and 68 at amount 4, the differences are 0.4 and 0.6, so 3 is chosen; at 67.5
        // they are equal and 4 is chosen.
        if (direction > 0 ? highest >= target : highest <= target)
        {
            met = true;
            if (direction > 0)
            {
                above = amount;
                highestAbove = highest;
                below = amount - 1;
                highestBelow = previous;
            }
            else
            {
                below = amount;
                highestBelow = highest;
                above = amount + 1;
                highestAbove = previous;
            }
            break;
        }
        previous = highest;
    }
    if (!met)
    {
        // Out of reach: the far end against "no transposition" counted as
        // a phrase without notes.
        if (direction > 0)
        {
            // For a positive target the final comparison then picks 0. With a target of 120 and
            // 112 at the last step, 120 - 112 = 8 is at least 0 - 120.
            above = 0;
            highestAbove = 0;
            below = steps;
            highestBelow = previous;
        }
        else
        {
            // Here the far end can win. With a target of 40 and 50 at the last step, 40 - 0 is at
            // least 50 - 40, so -steps is returned; with a target of 10 the test 10 >= 40 fails
            // and the result is 0.
            above = -steps;
            highestAbove = previous;
            below = 0;
            highestBelow = 0;
        }
    }
    // Halfway between the two goes to the higher amount.
    return target - highestBelow >= highestAbove - target ? above : below;
}

} // namespace

int PhraseInstance::AutoTransposeRange(int start, int length, float target, TransposeMode mode)
{
    if (renderedNotes.IsEmpty())
        return 0;
    // From here on an early return leaves the instance at transposition 0, with the new mode if
    // one was given.
    transposition = 0;
    if (mode >= 0)
        transposeMode = mode;
    if (track == nullptr)
        return 0;
    track->InvalidatePhrase(this, true);
    // Chord and scale come from the fragment at the start of the range and serve for the whole
    // search, even if the range runs on into another fragment.
    SongFragment* fragment = FragmentAt(*this, static_cast<int64_t>(position) + start);
    if (fragment == nullptr)
        return 0;
    BasicChord* chord = fragment->FindChord(SongFragment::kMasterTrackDefault);
    Scale* scale = fragment->FindScale(SongFragment::kMasterTrackDefault);
    RenderV2(start, length, chord, scale, true, false, false);
    const int highest0 = renderedNotes.GetHighestRenderedNoteInRange(start, length);
    if (highest0 == 0)
        return 0;
    auto render = [&](int amount)
    {
        transposition = amount;
        if (mode >= 0)
            transposeMode = mode;
        track->InvalidatePhrase(this, true);
        RenderV2(start, length, chord, scale, true, false, false);
        return renderedNotes.GetHighestRenderedNoteInRange(start, length);
    };
    bool stopped = false;
    // The choice is returned, not stored: transposition and the rendered notes still belong to the
    // last amount tried. A search that stopped for lack of notes also returns 0.
    return SearchTarget(target, highest0, kRangeSearchSteps, render, &stopped);
}

int PhraseInstance::AutoTranspose(float target, TransposeMode mode)
{
    if (renderedNotes.IsEmpty())
        return 0;
    transposition = 0;
    if (mode >= 0)
        transposeMode = mode;
    if (track == nullptr)
        return 0;
    track->InvalidatePhrase(this, true);
    SongFragment* fragment = FragmentAt(*this, position);
    if (fragment == nullptr)
        return 0;
    Song* song = track->GetSong();
    BasicChord* chord = fragment->FindChord(SongFragment::kMasterTrackDefault);
    Scale* scale = fragment->FindScale(SongFragment::kMasterTrackDefault);
    auto render = [&](int amount)
    {
        transposition = amount;
        if (mode >= 0)
            transposeMode = mode;
        track->InvalidatePhrase(this, true);
        // A phrase due for regeneration is generated anew for each amount.
        if ((def.flags & kPDefRegenerate) != 0)
        {
            // Generation gets the fragment at the phrase's last tick as well as the one at its
            // start, hence Length() - 1.
            SongFragment* last = song->LocateFragmentByTime(
                static_cast<int>(static_cast<int64_t>(position) + Length() - 1), -1);
            track->PrepareGenerationParameters(fragment, last, this);
            Generate(nullptr);
        }
        RenderV2(0, Length(), chord, scale, true, false, false);
        return renderedNotes.GetHighestRenderedNote();
    };
    // The untransposed phrase goes through the same render step, so a phrase that is regenerated
    // gets its starting value from freshly generated notes too.
    const int highest0 = render(0);
    bool stopped = false;
    const int chosen = SearchTarget(target, highest0, kPhraseSearchSteps, render, &stopped);
    // After a stop, transposition keeps the amount that left no note, while the result is 0.
    if (!stopped)
        transposition = chosen;
    // No render follows the choice, so the rendered notes are those of the last amount tried. In a
    // search that met its target at 4 but chose 3, they are the notes for 4.
    return chosen;
}

void PhraseInstance::AutoTransposeForMagnet_MinimizeNoteDifference(PhraseInstance* previous,
                                                                   BasicChord* chord, Scale* scale)
{
    TArray<int> endingIndexes;
    TArray<int> ending;
    // Without a previous phrase or ending notes this list stays empty. Every sum and distance is
    // then 0, nothing beats the start, and the result is transposition 0.
    if (previous != nullptr)
    {
        previous->renderedNotes.GetEventsEndingAtTime(endingIndexes, previous->Length(), 0);
        SortedPitches(previous->renderedNotes, endingIndexes, ending);
    }
    transposition = 0;
    if (track == nullptr || track->GetSong() == nullptr)
        return;
    RenderV2(0, Length(), chord, scale, true, false, false);
    if (renderedNotes.IsEmpty())
        return;
    TArray<int> startIndexes;
    // The indexes are collected once, at transposition 0, and reused for each amount. This relies
    // on RenderV2 keeping the events at the same indexes.
    renderedNotes.GetEventsStartingAtTime(startIndexes, 0, 0);
    // A phrase that begins with a rest has nothing at tick 0, so its first group of notes is
    // paired instead.
    if (startIndexes.IsEmpty())
        renderedNotes.GetNthTimeEvents(startIndexes, 0);

    TArray<int> starting;
    // Changes transposition and the rendered notes as it goes; the chosen amount is put back at
    // the end of the method.
    auto measure = [&](int amount, int* sum, int* distance)
    {
        transposition = amount;
        RenderV2(0, Length(), chord, scale, true, false, false);
        SortedPitches(renderedNotes, startIndexes, starting);
        PairedDifferences(ending, starting, sum, distance);
    };
    int bestSum = 0;
    int bestDistance = 0;
    SortedPitches(renderedNotes, startIndexes, starting);
    PairedDifferences(ending, starting, &bestSum, &bestDistance);
    int best = 0;
    // Upward amounts come first, and the downward pass starts from the best values they found.
    for (int direction : {1, -1})
    {
        for (int step = 1; step <= kMagnetSteps; step++)
        {
            int sum = 0;
            int distance = 0;
            measure(step * direction, &sum, &distance);
            // A direction is given up once the notes travel further in total than at the best
            // amount so far. An equal distance goes on, since neighbouring amounts can give the
            // same voicing.
            if (distance > bestDistance)
                break;
            // The signed sum decides, so opposite moves cancel: +3 and -3 give sum 0 at distance
            // 6. Say {60, 64, 67} ends and {65, 69, 72} starts, with sum 15; if amount -1 gives
            // {60, 65, 69}, the sum is 0 + 1 + 2 = 3 and -1 becomes the best. Ties keep the amount
            // found earlier.
            if (std::abs(sum) < std::abs(bestSum))
            {
                best = step * direction;
                bestSum = sum;
                bestDistance = distance;
            }
        }
    }
    transposition = best;
}

void PhraseInstance::AutoTransposeForMagnet_MinimizeAverageDifference(PhraseInstance* previous,
                                                                      BasicChord* chord,
                                                                      Scale* scale)
{
    double average = 0.0;
    // Without a valid note in the previous phrase the current transposition stays untouched.
    if (previous == nullptr || !AverageRenderedNote(previous->renderedNotes, &average))
        return;
    AutoTransposeForMagnet_AverageToNote(static_cast<float>(average), chord, scale);
}

void PhraseInstance::AutoTransposeForMagnet_AverageToNote(float target, BasicChord* chord,
                                                          Scale* scale)
{
    transposition = 0;
    if (track == nullptr || track->GetSong() == nullptr)
        return;
    RenderV2(0, Length(), chord, scale, true, false, false);
    double average = 0.0;
    if (!AverageRenderedNote(renderedNotes, &average))
        return;
    // Amount 0 is the one to beat, so it stays unless another amount comes strictly closer.
    double bestDifference = std::fabs(average - target);
    int best = 0;
    for (int direction : {1, -1})
    {
        for (int step = 1; step <= kMagnetSteps; step++)
        {
            // When the step leaves no note, the return below keeps this amount rather than the
            // best one.
            transposition = step * direction;
            RenderV2(0, Length(), chord, scale, true, false, false);
            // A step that leaves no note ends the whole operation there.
            if (!AverageRenderedNote(renderedNotes, &average))
                return;
            const double difference = std::fabs(average - target);
            // An equal difference neither replaces the best amount nor ends the direction. Several
            // amounts in a row can give the same voicing, and stopping on the first repeat would
            // miss the next real change.
            if (difference < bestDifference)
            {
                bestDifference = difference;
                best = transposition;
            }
            else if (difference > bestDifference)
            {
                // Ends this direction alone; the downward pass still runs after an upward one that
                // got worse.
                break;
            }
        }
    }
    transposition = best;
}

// The chord and scale passed in are not used, because AutoTranspose looks up its own from the song
// fragment at the phrase's position. It also stores the amount, so its result can be dropped.
void PhraseInstance::AutoTransposeForMagnet_CounterPointHighest(float target, BasicChord*, Scale*)
{
    AutoTranspose(target, GetTransposeMode());
}

void PhraseInstance::AutoTransposeForMagnet_CounterPointAverage(float target, BasicChord* chord,
                                                                Scale* scale)
{
    AutoTransposeForMagnet_AverageToNote(target, chord, scale);
}

void PhraseInstance::AutoTransposeForMagnet_CounterPointAdjustAllNotes(PhraseController* envelope)
{
    Song* song = track != nullptr ? track->GetSong() : nullptr;
    if (envelope == nullptr || song == nullptr)
        return;
    // The notes are rewritten in a separate list, and renderedNotes is replaced once all of them
    // are done.
    PhraseNoteList rhythm;
    renderedNotes.ExtractRhythm(&rhythm, 16, false, -1);
    for (PhraseNoteEvent& note : rhythm.events)
    {
        // Note starts count from the beginning of the phrase, while the envelope and the scale are
        // asked for song ticks.
        const int tick = static_cast<int>(static_cast<int64_t>(position) + note.start);
        // The value can be infinite or not a number, and converting such a float, or one too large
        // for int, is undefined. So non-finite values become 0 and the rest are clamped before the
        // cast.
        const float v = envelope->FindValue(0, tick, nullptr);
        int p =
            std::isfinite(v) ? static_cast<int>(std::floor(std::clamp(v, -1000.0f, 1000.0f))) : 0;
        // An absolute note value is a MIDI note.
        p = std::clamp(p, 0, 127);
        // Looked up for each note, so a scale change within the phrase is followed.
        Scale* scale = song->ScaleAt(tick);
        // Stays 0 without a scale, which leaves the envelope's pitch as it is.
        signed char d = 0;
        if (scale != nullptr)
            scale->FindNearestScaleNote(static_cast<short>(p), &d, nullptr);
        // A d of 1 turns 61 into 60. The second clamp is needed because the subtraction can leave
        // the MIDI range at either end.
        const int pitch = std::clamp(p - d, 0, 127);
        note.noteValue = static_cast<signed char>(pitch);
        note.renderedNote = static_cast<int16_t>(pitch);
        // The whole pitch now sits in noteValue, so the scale-relative parts taken over with the
        // rhythm are cleared.
        note.scaleSteps = 0;
        note.semitoneOffset = 0;
        note.octave = 0;
        // Assigned rather than added, so flags that came with the rhythm are dropped.
        note.flags = kNoteAbsolute | kNoteGenerated;
    }
    renderedNotes = rhythm;
    // The pitches already follow the envelope, so no earlier amount may remain to shift them.
    transposition = 0;
}
