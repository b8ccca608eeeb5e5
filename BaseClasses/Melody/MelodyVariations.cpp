// Section transforms and variations: how a section turns a copy of its
// motive into the section's notes, the inverse mapping of one edited note,
// the variation list, and the six variations.
#include "MelodyEditorSettings.h"

#include "TickSnapping.h"
#include "rnd_context.h"

#include <algorithm>
#include <cmath>

namespace
{
using Segment = MelodyEditorSettings::MelodySegment;
using Variation = MelodyEditorSettings::MelodyVariation;

// Counts come from stored records and callers: a damaged one must not
// stall rendering. Transpositions are cheap; the passes of the other
// variations sort and rebuild the list, and the notes they add are capped.
constexpr int kMaxTransposeMoves = 4096;
constexpr int kMaxVariationPasses = 256;
constexpr int kMaxVariationNotes = 1 << 16;

// Ticks, pitches and offsets of a section's notes may come from a stored
// motive holding any int32: sums are made wide and held to the int range.
int32_t Clamped(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Widened before negating because -INT32_MIN does not fit an int32: that value comes back as
// INT32_MAX.
int32_t Negated(int32_t value)
{
    return Clamped(-int64_t{value});
}

// The floor of a contour's moved distance, wide enough that adding the
// first pitch and clamping gives the held end (a NaN moves nothing).
int64_t RoundedContour(float moved)
{
    constexpr float kFar = 4611686018427387904.0f; // 2^62
    const float f = std::floor(moved);
    // Tested before the cast, since converting a NaN to an integer is undefined; std::clamp would
    // let it through.
    if (std::isnan(f))
        return 0;
    return static_cast<int64_t>(std::clamp(f, -kFar, kFar));
}

// One group of notes with a common start, on a sorted list.
struct Event
{
    // Durations are measured between starts, not read from the notes' own lengths, so gaps and
    // overlaps do not show here.
    int start = 0;
    int duration = 0;  // to the next start, or to the list length
    bool live = false; // holds a note not marked with the removed pitch
};

// Sorts the caller's list as a side effect, so indices taken before the call no longer hold.
// Starts 0, 0 and 256 in a list of length 1024 give two events: 0 lasting 256 and 256 lasting 768.
// The last event's duration is zero or negative when it starts at or past the list length; callers
// have to allow for that.
TArray<Event> EventsOf(NoteList& list)
{
    list.Sort();
    TArray<Event> events;
    const int count = list.CountNotes();
    for (int i = 0; i < count;)
    {
        Event event;
        event.start = list.notes.ItemAt(i).position;
        int j = i;
        while (j < count && list.notes.ItemAt(j).position == event.start)
        {
            if (list.notes.ItemAt(j).note != BasicNote::kRemovedNote)
                event.live = true;
            j++;
        }
        const int64_t next = j < count ? list.notes.ItemAt(j).position : list.length;
        event.duration =
            static_cast<int>(std::clamp<int64_t>(next - event.start, INT32_MIN, INT32_MAX));
        events.AddItem(event);
        i = j;
    }
    return events;
}

// An index in 0..n-1: the integer draw can return its bound, held to the
// last entry.
int DrawIndex(rnd_context* ctx, int n)
{
    // n must be at least 1: with n = 0 the result would be -1. Callers test for an empty list
    // first.
    const int k = rnd_resolve(ctx)->GetRandomValueBetween(0, n);
    return k < 0 ? 0 : (k >= n ? n - 1 : k);
}

// Moves the end and keeps the start; an end before the note's position gives a negative length.
void CutToEnd(BasicNote& note, int end)
{
    note.length = Clamped(int64_t{end} - note.position);
}

// Note length: legato to the next distinct start, capped at m when m > 0.
void ApplyNoteLength(NoteList& notes, int m)
{
    // -1 means legato without a cap, a positive m is legato with a cap, and other values leave the
    // lengths as they are.
    if (m != -1 && m <= 0)
        return;
    notes.Sort();
    const int count = notes.CountNotes();
    for (int i = 0; i < count; i++)
    {
        BasicNote& note = notes.notes.ItemAt(i);
        // Notes of a chord look past each other, so they all get the same length. Starts 0, 0 and
        // 300 with m = 256 give the first two 300, then cut to 256.
        int j = i + 1;
        while (j < count && notes.notes.ItemAt(j).position == note.position)
            j++;
        const int next = j < count ? notes.notes.ItemAt(j).position : notes.length;
        note.length = Clamped(int64_t{next} - note.position);
        if (m > 0 && note.length > m)
            note.length = m;
    }
}

void ApplyVelocity(NoteList& notes, const Segment& section)
{
    // A copy of the seed, so rendering the same section again gives the same velocities. There is
    // one draw per note in list order, so the order and number of notes decide which note gets
    // which value.
    rnd_context ctx = section.velocity_seed;
    for (BasicNote& note : notes.notes)
        note.velocity =
            ctx.MutateValueBetween(section.velocity, section.velocity_randomness, 0.0f, 1.0f);
}

void ApplyCaesura(NoteList& notes, const Segment& section)
{
    const int o = section.caesura_start;
    // A negative end stands for the end of the section.
    const int t = section.caesura_end < 0 ? section.length : section.caesura_end;
    const bool rest = (section.caesura_kind & 1) != 0;
    // Bit 1 of the kind asks for a rest, bit 2 for a held note; the rest wins when both are set.
    const bool held = !rest && (section.caesura_kind & 2) != 0;
    if (rest || held)
    {
        for (BasicNote& note : notes.notes)
        {
            // Notes starting in the half-open range from o to t go in both kinds; the length of -1
            // marks them for RemoveInvalidNotes below.
            if (note.position >= o && note.position < t)
                note.length = -1;
            else if (note.position < o && rest && note.End() > o)
                CutToEnd(note, o);
            else if (note.position < o && held && note.End() >= o)
                CutToEnd(note, t);
        }
    }
    notes.RemoveInvalidNotes();
}

// Importance of a degree when simplifying: chord tones of the scale matter
// most.
float Importance(int pitch, int count)
{
    static const float kSeven[12] = {1.0f, 0.3f, 0.8f, 0.3f, 1.0f, 0.3f,
                                     0.6f, 0.1f, 0.3f, 0.3f, 0.1f, 0.0f};
    static const float kOther[12] = {1.0f, 0.1f, 0.3f, 0.1f, 0.8f, 0.3f,
                                     0.1f, 1.0f, 0.1f, 0.3f, 0.1f, 0.2f};
    // A stored count outside 1..12 would divide by zero or index past the
    // tables.
    const int held = std::clamp(count, 1, 12);
    // The remainder keeps the sign of the pitch, so pitches below zero are lifted back: pitch -1
    // with 7 notes gives degree 6.
    int degree = pitch % held;
    if (degree < 0)
        degree += held;
    return count == 7 ? kSeven[degree] : kOther[degree];
}

// Averages over the notes starting exactly at start; notes still sounding from earlier do not
// count, and no note at all gives 0.
float MeanImportance(const NoteList& notes, int start, int count)
{
    float sum = 0.0f;
    int n = 0;
    for (const BasicNote& note : notes.notes)
    {
        if (note.position == start)
        {
            sum += Importance(note.note, count);
            n++;
        }
    }
    return n == 0 ? 0.0f : sum / static_cast<float>(n);
}

// Returns 0 when no note starts there, which a caller cannot tell from a real mean pitch of 0.
float MeanPitch(const NoteList& notes, int start)
{
    float sum = 0.0f;
    int n = 0;
    for (const BasicNote& note : notes.notes)
    {
        if (note.position == start)
        {
            sum += static_cast<float>(note.note);
            n++;
        }
    }
    return n == 0 ? 0.0f : sum / static_cast<float>(n);
}
} // namespace

void MelodyEditorSettings::MelodySegment::ResetVariations()
{
    // These are the neutral values: contour is a factor on the distance from the first pitch, so
    // it rests at 1, not 0.
    shift = 0;
    transpose = 0;
    mirror = 0;
    contour = 1.0f;
    variations.MakeEmpty();
}

void MelodyEditorSettings::MelodySegment::SortVariations()
{
    // The sort is stable because ApplyVariations works in list order: two variations of one type
    // keep their order and so their combined result.
    std::stable_sort(variations.begin(), variations.end(),
                     [](const Variation& a, const Variation& b) { return a.type < b.type; });
}

// Looks at the flag alone, so an enabled lead-in counts too, although it changes the previous
// section and not this one.
bool MelodyEditorSettings::MelodySegment::HasEnabledVariations() const
{
    for (const Variation& variation : variations)
    {
        if (variation.enabled != 0)
            return true;
    }
    return false;
}

// Parameters and seeds stay, so a variation enabled again draws the same numbers as before.
void MelodyEditorSettings::MelodySegment::DisableAllVariations()
{
    for (Variation& variation : variations)
        variation.enabled = 0;
}

void MelodyEditorSettings::MelodySegment::ResetRandomSeedForVariations()
{
    // Disabled variations get new seeds as well. Rendering works on copies of the seeds, so
    // storing new ones here is what changes the random choices.
    for (Variation& variation : variations)
    {
        variation.seed.s0 = rnd64bit();
        variation.seed.s1 = rnd64bit();
    }
}

// Runs in a fixed order: variations, transposition and shift, contour, time mirror, pitch mirror,
// then the lead-in to the previous section, and last caesura, note length and velocity.
// CalculateInverseTransformation undoes the middle steps backwards, so a change to their order or
// rounding has to be made in both. It also reads first_pitch, lowest_pitch and highest_pitch,
// which are set here, so this has to run first.
void MelodyEditorSettings::MelodySegment::CalculateTransformation(NoteList& notes,
                                                                  NoteList* previous, bool full,
                                                                  bool intoPrevious)
{
    variations_applied = full;
    if (full)
        ApplyVariations(notes, previous);

    // Read after the variations, so that shift and time mirror work with the list length they
    // leave behind.
    const int listLength = notes.length;
    if (notes.CountNotes() == 0)
    {
        first_pitch = 0;
        lowest_pitch = -1;
        highest_pitch = -1;
    }
    else
    {
        for (BasicNote& note : notes.notes)
        {
            note.note = Clamped(int64_t{note.note} + transpose);
            const int64_t s = int64_t{note.position} + shift;
            if (s < 0)
            {
                // A note pushed wholly before the start is marked with -1; one reaching over it
                // keeps only the part from 0 on. Position 100 and length 512 with a shift of -300
                // give s = -200, so the note ends up at 0 with length 312.
                if (s + note.length <= 0)
                    note.length = -1;
                else
                {
                    note.length = Clamped(s + note.length);
                    note.position = 0;
                }
            }
            else
            {
                note.position = Clamped(s);
                if (s > listLength)
                    note.length = -1;
            }
        }
        // The pivot of the contour is the first list entry after transposition. It is copied out
        // before the loop, and its own distance is 0.
        const int p = notes.notes.ItemAt(0).note;
        for (BasicNote& note : notes.notes)
        {
            // Adding 0.5 before the floor rounds to the nearest pitch, halves upwards. With p = 10
            // and contour 0.5, pitch 13 gives 1.5 + 0.5 and becomes 12, while pitch 7 gives -1.5 +
            // 0.5 and becomes 9.
            const float moved = static_cast<float>(int64_t{note.note} - p) * contour + 0.5f;
            note.note = Clamped(RoundedContour(moved) + p);
        }
        // Kept before the time mirror reorders the list, because the inverse needs the pivot used
        // above and not the first note after mirroring.
        first_pitch = p;
        if ((mirror & 1) != 0)
        {
            // The note's end becomes its start, hence the length in the sum: in a list of 1024, a
            // note at 0 lasting 256 moves to 768. This reverses the order, so the list is sorted
            // again.
            for (BasicNote& note : notes.notes)
                note.position = Clamped(int64_t{listLength} - note.position - note.length);
            notes.Sort();
        }
        // The range is kept whatever the flag: the inverse mapping reads it.
        const int hi = notes.HighestNote();
        const int lo = notes.LowestNote();
        if ((mirror & 2) != 0)
        {
            for (BasicNote& note : notes.notes)
            {
                // Reflects inside the range found above, so the range itself stays the same: with
                // hi = 9 and lo = 2, pitch 9 becomes 2 and 4 becomes 7. Semitone and octave
                // offsets point the other way afterwards.
                note.note = Clamped(int64_t{hi} + lo - note.note);
                note.semitone = Negated(note.semitone);
                note.octave = Negated(note.octave);
            }
        }
        highest_pitch = hi;
        lowest_pitch = lo;
    }

    if (intoPrevious)
    {
        // Comes after the transforms because the lead-in aims at the pitch with which this section
        // now begins.
        ApplyVariationsForPreviousSectionAfterRendering(notes, previous);
        if (previous != nullptr)
        {
            // The whole previous list takes this section's note length and velocity settings, not
            // just the added notes.
            ApplyNoteLength(*previous, note_length);
            ApplyVelocity(*previous, *this);
        }
    }
    if (full)
    {
        if (caesura_start >= 0)
            ApplyCaesura(notes, *this);
        ApplyNoteLength(notes, note_length);
        // Velocities come last, when caesura and note length have settled which notes remain and
        // in what order.
        ApplyVelocity(notes, *this);
    }
}

// Each variation works on the notes the one before it left, so list order matters. Lead-ins fall
// to the default case: they belong to the previous section and are done by
// ApplyVariationsForPreviousSectionAfterRendering.
void MelodyEditorSettings::MelodySegment::ApplyVariations(NoteList& notes, NoteList* /*unused*/)
{
    for (const Variation& variation : variations)
    {
        if (variation.enabled == 0)
            continue;
        // A fresh copy of the variation's own seed makes each rendering repeat the same draws, and
        // the draws of one variation do not shift those of the next.
        rnd_context ctx = variation.seed;
        switch (variation.type)
        {
        case kRhythmDisplacement:
            DoRhythmDisplacement(notes, variation.param1, variation.param2, variation.param3, &ctx);
            break;
        case kTransposeNotes:
            DoTransposeNotes(notes, variation.param1, variation.param2, variation.param3, &ctx);
            break;
        case kSimplify:
            DoSimplify(notes, variation.param1, &ctx);
            break;
        case kSplitLongNotes:
            DoSplitLongNotes(notes, variation.param1, &ctx);
            break;
        case kConnectingNotes:
            DoConnectNotes(notes, variation.param1, variation.param2, variation.param3, &ctx);
            break;
        default:
            break;
        }
    }
}

void MelodyEditorSettings::MelodySegment::ApplyVariationsForPreviousSectionAfterRendering(
    NoteList& notes, NoteList* previous)
{
    if (notes.CountNotes() == 0 || previous == nullptr)
        return;
    // The list has been transformed and, if mirrored in time, sorted, so this is the first pitch
    // as rendered.
    const int target = notes.notes.ItemAt(0).note;
    for (const Variation& variation : variations)
    {
        if (variation.enabled != 0 && variation.type == kLeadInNotes)
            DoLeadInNotes(*previous, target, variation.param1, variation.param2, nullptr);
    }
}

// Maps one rendered note back to the motive by undoing the transforms last to first: pitch mirror,
// time mirror, contour, shift, transposition. Variations are not undone. The range and pivot are
// those stored by the latest CalculateTransformation.
void MelodyEditorSettings::MelodySegment::CalculateInverseTransformation(
    int start, int length_, int pitch, int octave, int offset, int& outStart, int& outLength,
    int& outPitch, int& outOctave, int& outOffset)
{
    if ((mirror & 2) != 0)
    {
        // A reflection is its own inverse, given the same range as on the way forward.
        pitch = Clamped(int64_t{highest_pitch} + lowest_pitch - pitch);
        offset = Negated(offset);
        octave = Negated(octave);
    }
    if ((mirror & 1) != 0)
        start = Clamped(int64_t{length} - start - length_);
    // A contour of 0 puts all notes on the first pitch and cannot be undone, so the pitch passes
    // through unchanged.
    if (contour != 0.0f)
    {
        // The value -1000 stands for no known pivot; using the pitch itself makes the distance 0
        // and leaves it unchanged.
        const int p = first_pitch == -1000 ? pitch : first_pitch;
        // Rounding can make this inexact: with pivot 10 and contour 0.5, both 13 and 14 are
        // rendered as 12, and 12 maps back to 14.
        const float moved = static_cast<float>(int64_t{pitch} - p) * (1.0f / contour) + 0.5f;
        pitch = Clamped(RoundedContour(moved) + p);
    }
    start = Clamped(int64_t{start} - shift);
    if (start < 0)
    {
        if (int64_t{start} + length_ <= 0)
            length_ = -1;
        else
        {
            length_ = Clamped(int64_t{start} + length_);
            start = 0;
        }
    }
    else if (start > length)
        length_ = -1;
    pitch = Clamped(int64_t{pitch} - transpose);
    outStart = start;
    outLength = length_;
    outPitch = pitch;
    outOctave = octave;
    outOffset = offset;
}

// Clears room at the end of the previous section and fills it with one or two notes that step
// towards target. Two notes of 128 in a list of 1024 give span = 256 and cut = 768, and the new
// notes start at 768 and 896.
void MelodyEditorSettings::MelodySegment::DoLeadInNotes(NoteList& previous, int target, int count,
                                                        int noteLength, rnd_context* /*unused*/)
{
    if (previous.CountNotes() == 0)
        return;
    const int listLength = previous.length;
    // Counts and lengths come from stored records: keep the arithmetic wide.
    const int span = static_cast<int>(
        std::clamp<int64_t>(int64_t{count} * noteLength, -(int64_t{1} << 30), int64_t{1} << 30));
    const int cut = Clamped(int64_t{listLength} - span);
    for (BasicNote& note : previous.notes)
    {
        if (note.position < listLength)
        {
            if (note.position >= cut)
                note.length = -1;
            else if (note.End() > listLength)
                note.length = Clamped(int64_t{note.length} - span);
            else if (note.End() > cut)
                CutToEnd(note, cut);
        }
        else
            note.position = Clamped(int64_t{note.position} - span);
    }
    previous.RemoveInvalidNotes();

    // Highest pitch among the notes ending exactly at the cut. With none, the low start value
    // stays and the target is approached from below.
    int last = -10000;
    for (const BasicNote& note : previous.notes)
    {
        if (note.End() == cut && note.note > last)
            last = note.note;
    }
    const int64_t t = target;
    int pitches[2] = {0, 0};
    // Approaches from the side the music is on. For target 7, a last pitch of 9 gives 9 then 8,
    // and a last pitch of 5 gives 5 then 6. After a last pitch of 7, two notes give 9 then 8 and a
    // single note gives 6.
    if (last > target)
        pitches[0] = Clamped(t + 2), pitches[1] = Clamped(t + 1);
    else if (last == target)
        pitches[0] = Clamped(t + 2), pitches[1] = Clamped(count == 2 ? t + 1 : t - 1);
    else
        pitches[0] = Clamped(t - 2), pitches[1] = Clamped(t - 1);
    for (int i = 0; i < count && (count == 1 || count == 2); i++)
    {
        BasicNote added;
        added.position = static_cast<int>(std::clamp<int64_t>(
            int64_t{listLength} - int64_t{count - i} * noteLength, INT32_MIN, INT32_MAX));
        added.length = noteLength;
        // A single note takes the second entry, the one next to the target.
        added.note = pitches[count == 1 ? 1 : i];
        added.velocity = 1.0f;
        previous.notes.AddItem(added);
    }
    previous.Sort();
}

void MelodyEditorSettings::MelodySegment::DoTransposeNotes(NoteList& notes, int count,
                                                           int direction, int steps,
                                                           rnd_context* context)
{
    const int n = notes.CountNotes();
    if (n == 0 || count <= 0)
        return;
    // Held as int64 so that the sums below are wide before clamping; steps below 1 count as 1.
    const int64_t a = std::max(steps, 1);
    const int moves = std::min(count, kMaxTransposeMoves);
    for (int i = 0; i < moves; i++)
    {
        // Notes are drawn with replacement, so one note can move several times and others not at
        // all.
        BasicNote& note = notes.notes.ItemAt(DrawIndex(context, n));
        if (direction <= 0)
            note.note = Clamped(note.note + a);
        else if (direction == 1)
            note.note = Clamped(note.note - a);
        else
            note.note = Clamped(
                note.note + (rnd_resolve(context)->GetRandomValueBetween(0, 2) == 1 ? -a : a));
    }
}

// Direction 0 works towards the left, other values towards the right. Mode 0 removes or inserts
// time, which affects what follows; other modes move a single event.
void MelodyEditorSettings::MelodySegment::DoRhythmDisplacement(NoteList& notes, int direction,
                                                               int mode, int shift_,
                                                               rnd_context* context)
{
    if (notes.CountNotes() == 0)
        return;
    const TArray<Event> all = EventsOf(notes);
    const bool left = direction == 0;
    const bool range = mode == 0;
    if (left && range)
    {
        TArray<Event> long_;
        for (const Event& event : all)
        {
            if (event.duration >= 256)
                long_.AddItem(event);
        }
        if (long_.IsEmpty())
            return;
        const Event event = long_.ItemAt(DrawIndex(context, long_.CountItems()));
        const int d = event.duration;
        // Without a given amount, between a quarter and a half of the event goes: 300 ticks lose
        // 128, 600 lose 256. Twice the amount never exceeds the duration, so the removed stretch,
        // from start + a to start + 2a, stays inside the event.
        const int a = shift_ > 0 ? shift_ : (d >= 1024 ? 512 : (d >= 512 ? 256 : 128));
        notes.RemoveTime(Clamped(int64_t{event.start} + a), a, true);
        return;
    }
    const Event event = all.ItemAt(DrawIndex(context, all.CountItems()));
    const int s = event.start;
    const int d = event.duration;
    // The last event can start at or past the list end and then has no time to work with.
    if (d <= 0)
        return;
    int a = shift_;
    if (a <= 0)
    {
        // Inserting time can use nearly the whole duration, while moving an event takes at most
        // half: an event of 300 gives 256 in the first case and 128 in the second. Very short
        // events give 0 and stay as they are.
        if (!left && range)
            a = d >= 256 ? 256 : (d >= 128 ? 128 : (d >= 64 ? 64 : (d >= 32 ? 32 : 0)));
        else
            a = d >= 512 ? 256 : (d >= 256 ? 128 : (d >= 128 ? 64 : (d >= 64 ? 32 : 0)));
        if (a == 0)
            return;
    }
    if (left)
        notes.MoveEventPosition(Clamped(int64_t{s} + d), Negated(a));
    else if (range)
        notes.InsertTime(s, a, false, false);
    else
        notes.MoveEventPosition(s, a);
}

// Each pass takes the two neighbouring events with the shortest combined duration and drops the
// less important one, giving its time to the other. What is removed is inserted again, so later
// events return to their places.
void MelodyEditorSettings::MelodySegment::DoSimplify(NoteList& notes, int steps,
                                                     rnd_context* context)
{
    if (notes.CountNotes() == 0 || steps <= 0)
        return;
    const int passes = std::min(steps, kMaxVariationPasses);
    for (int step = 0; step < passes; step++)
    {
        const TArray<Event> events = EventsOf(notes);
        if (notes.CountNotes() < 2 || events.CountItems() < 2)
            return;
        int64_t best = INT64_MAX;
        int reaching = 0;
        for (int j = 0; j + 1 < events.CountItems(); j++)
        {
            const int64_t sum = int64_t{events.ItemAt(j).duration} + events.ItemAt(j + 1).duration;
            if (sum < best)
                best = sum, reaching = 1;
            else if (sum == best)
                reaching++;
        }
        // Picks one of the tied pairs. The scan needs no bound: reaching pairs have this sum and r
        // is below reaching, so it stops in time. It must compute the sum just as the loop above
        // does.
        int r = DrawIndex(context, reaching);
        int j = 0;
        for (;; j++)
        {
            const int64_t sum = int64_t{events.ItemAt(j).duration} + events.ItemAt(j + 1).duration;
            if (sum == best && r-- == 0)
                break;
        }
        // Fills in the section's own field, so the default of 7 remains after the call.
        if (scale_note_count == 0)
            scale_note_count = 7;
        const Event a = events.ItemAt(j);
        const Event b = events.ItemAt(j + 1);
        const float avgA = MeanImportance(notes, a.start, scale_note_count);
        const float avgB = MeanImportance(notes, b.start, scale_note_count);
        // A tie drops the first event. With a at 0 and b at 128, both lasting 128, b slides to 0
        // and the gap of 128 is put back behind it. When b is dropped, its gap returns at its own
        // start.
        if (avgA > avgB)
        {
            notes.RemoveTime(b.start, b.duration, false);
            notes.RemoveInvalidNotes();
            notes.InsertTime(b.start, b.duration, true, false);
        }
        else
        {
            notes.RemoveTime(a.start, a.duration, false);
            notes.RemoveInvalidNotes();
            notes.InsertTime(Clamped(int64_t{a.start} + b.duration), a.duration, true, false);
        }
        notes.RemoveInvalidNotes();
    }
}

void MelodyEditorSettings::MelodySegment::DoSplitLongNotes(NoteList& notes, int count,
                                                           rnd_context* context)
{
    if (notes.CountNotes() == 0)
        return;
    const int passes = std::min(count, kMaxVariationPasses);
    for (int i = 0; i < passes && notes.CountNotes() < kMaxVariationNotes; i++)
    {
        const TArray<Event> events = EventsOf(notes);
        int longest = 0;
        for (const Event& event : events)
            longest = std::max(longest, event.duration);
        // Starting from 0, the maximum ignores negative durations; 0 means no event has time to
        // split.
        if (longest == 0)
            return;
        TArray<Event> candidates;
        for (const Event& event : events)
        {
            if (event.duration >= longest)
                candidates.AddItem(event);
        }
        if (candidates.IsEmpty())
            return;
        const Event event = candidates.ItemAt(DrawIndex(context, candidates.CountItems()));
        // The split point is half the duration rounded down to a grid: 700 gives 350 and, on 128,
        // an offset of 256. A duration of 100 gives 50, which rounds to 0 on 64 and ends the
        // splitting.
        const int grid = longest >= 1024 ? 256 : (longest >= 512 ? 128 : 64);
        const int offset = SnapFloor(longest / 2, grid);
        // The longest duration cannot change any more, so later repetitions
        // would split nothing either.
        if (offset <= 0)
            return;
        const int p = Clamped(int64_t{event.start} + offset);
        // The count is taken before the loop, so the halves appended below are not visited. Notes
        // from earlier events that sound across p are split too.
        const int n = notes.CountNotes();
        for (int k = 0; k < n; k++)
        {
            BasicNote& note = notes.notes.ItemAt(k);
            if (note.position < p && p < note.End())
            {
                // The copy and its length come first, as they need the note's old end. The
                // reference is not used after AddItem, which may move the items.
                BasicNote rest = note;
                rest.position = p;
                rest.length = Clamped(int64_t{note.End()} - p);
                CutToEnd(note, p);
                notes.notes.AddItem(rest);
            }
        }
        notes.Sort();
    }
}

// Puts short notes just before an event, taking their time from the end of the event before it.
// The events come from a snapshot in which used ones are marked as removed, so an added note is
// never taken for an event and no event is used twice.
void MelodyEditorSettings::MelodySegment::DoConnectNotes(NoteList& notes, int count, int position,
                                                         int noteLength, rnd_context* context)
{
    if (notes.CountNotes() == 0 || count <= 0)
        return;
    NoteList snapshot = notes;
    const int len = noteLength;
    const int passes = std::min(count, kMaxVariationPasses);
    for (int i = 0; i < passes && notes.CountNotes() < kMaxVariationNotes; i++)
    {
        const TArray<Event> events = EventsOf(snapshot);
        TArray<Event> candidates;
        for (const Event& event : events)
        {
            if (event.live && event.duration >= int64_t{len} + 64)
                candidates.AddItem(event);
        }
        const int n = candidates.CountItems();
        if (n < 2)
            return;
        // The last candidate is left out of the draw. The chosen event therefore has a later one
        // behind it, and next is a real start and not the list end.
        const Event chosen = candidates.ItemAt(DrawIndex(context, n - 1));
        const int s = chosen.start;
        const int d = chosen.duration;
        // The next start; a duration reaches no further than the list's
        // length, which is an int as well.
        const int next = Clamped(int64_t{s} + d);
        // At least 64 ticks remain, by the test above. With d = 256 and len = 128, the notes at s
        // are cut to 128 and the connecting notes fill the other 128.
        const int kept = Clamped(int64_t{d} - len);
        notes.Sort();
        for (BasicNote& note : notes.notes)
        {
            if (note.position == s && note.length > kept)
                note.length = kept;
        }
        const float avgA = MeanPitch(notes, s);
        const float avgB = MeanPitch(notes, next);
        int dir = 0;
        // dir is the distance of the added note from the one it leads to. Going from mean pitch 4
        // to 7, position 0 gives -1, so the 7 is reached from 6, between the two; position 1 comes
        // from the far side, 8. Positions 2 and 3 fix the side, and other values repeat the pitch.
        switch (position)
        {
        case 0:
            dir = avgB <= avgA ? 1 : -1;
            break;
        case 1:
            dir = avgB > avgA ? 1 : -1;
            break;
        case 2:
            dir = 1;
            break;
        case 3:
            dir = -1;
            break;
        default:
            break;
        }
        const int existing = notes.CountNotes();
        for (int k = 0; k < existing; k++)
        {
            // A copy, because AddItem below may move the items; existing keeps the loop off the
            // notes it adds.
            const BasicNote b = notes.notes.ItemAt(k);
            if (b.position != next)
                continue;
            BasicNote added = b;
            added.position = Clamped(int64_t{b.position} - len);
            added.length = len;
            added.note = Clamped(int64_t{b.note} + dir);
            notes.notes.AddItem(added);
        }
        notes.Sort();
        for (BasicNote& note : snapshot.notes)
        {
            if (note.position == s)
                note.note = BasicNote::kRemovedNote;
        }
    }
}
