/*
 * Gives each rhythm note of a phrase a pitch from the allowed notes in arpeggio order and can fill
 * the silences that remain. InitializeArpeggioGenerator installs the rows and the work function.
 * On a run that function reads the rows, has BuildArpeggioPattern turn shape and key range into a
 * table of indexes, and moves an arpeggio_walk one entry along that table per rhythm note. The
 * table must be complete before the walk starts, since Advance relies on its length and turning
 * flags. Filling follows once the pitches are set, because it groups notes by pitch, and sorting
 * comes last.
 */
#include "Arpeggiator.h"

#include "AllowedNotes.h"
#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <cstdint>

namespace
{

// Row numbers follow the order of the AddGeneratorRow calls in InitializeArpeggioGenerator; change
// both together or the generator reads the wrong row.
constexpr int kRowNotes = 0;
constexpr int kRowShape = 1;
constexpr int kRowKeyRange = 2;
constexpr int kRowRetrigger = 3;
constexpr int kRowFill = 4;
constexpr int kRowFillVelocity = 5;

// Added to the flags of every note pitched here. SamePitch compares whole flags, so the bit has to
// be set on all of them alike.
constexpr NoteFlag kGeneratedNote = 0x800;

// The values are the positions of the names in the shape row's menu. The four ping-pong shapes
// must stay adjacent, because BuildArpeggioPattern tests them as one range.
enum Shape
{
    kUp = 0,
    kDown,
    kUpDown,
    kUpAndDown,
    kDownUp,
    kDownAndUp,
    kConverge,
    kDiverge,
    kConAndDiverge,
    kPinkyUp,
    kPinkyUpDown,
    kThumbUp,
    kThumbUpDown,
    kRandom,
    kRandomNeighbor,
};

// Drops entries beyond the table's end instead of overrunning it. The longest written-out shape,
// Pinky Up-Down over 16 notes, needs 58 entries, so only Random Neighbor comes near the limit.
void Append(arpeggio_pattern& p, int v)
{
    if (p.length < kArpeggioPatternSize)
        p.index[p.length++] = static_cast<signed char>(v);
}

// 0, n-1, 1, n-2, ... until the two ends meet.
void Converge(arpeggio_pattern& p, int n)
{
    // With n = 5 this gives 0, 4, 1, 3, 2; the middle note of an odd count is added once.
    for (int low = 0, high = n - 1; low <= high; low++, high--)
    {
        Append(p, low);
        if (high != low)
            Append(p, high);
    }
}

// Leaves out start, length and velocity, so notes that differ only in those share one voice when
// gaps are filled.
bool SamePitch(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    return a.flags == b.flags && a.noteValue == b.noteValue && a.octave == b.octave &&
           a.scaleSteps == b.scaleSteps && a.semitoneOffset == b.semitoneOffset;
}

} // namespace

// Over four entries a ping-pong walk plays 0 1 2 3 2 1 0 1, or 0 1 2 3 3 2 1 0 0 1 when the ends
// play twice.
void arpeggio_walk::Advance(const arpeggio_pattern& pattern)
{
    index += direction;
    if (direction < 0 && index < 0)
    {
        direction = 1;
        index = pattern.ends_twice ? 0 : 1;
    }
    else if (direction > 0 && index >= pattern.length)
    {
        if (pattern.cyclic)
        {
            index = 0;
        }
        else
        {
            direction = -1;
            index = pattern.length - (pattern.ends_twice ? 1 : 2);
            if (index < 1)
                index = 0;
        }
    }
    // A one-entry ping-pong (not built, but cheap to keep safe) would step
    // outside; the walk always stays on the pattern.
    if (index < 0 || index >= pattern.length)
        index = 0;
}

void BuildArpeggioPattern(arpeggio_pattern& p, int shape, int n, rnd_context* rnd)
{
    if (n < 1)
        n = 1;
    if (n > kArpeggioMaxKeyRange)
        n = kArpeggioMaxKeyRange;
    p.length = 0;
    p.cyclic = true;
    p.ends_twice = false;
    // A single note has only one order. Sending it to Up also means the ping-pong and neighbor
    // code below can count on n being at least 2.
    if (n == 1 || shape < kDown || shape > kRandomNeighbor)
        shape = kUp;

    switch (shape)
    {
    // Up-Down and Up&Down store only the rising half, as the walk plays the way back. Random
    // starts from this order and is shuffled further down.
    case kUp:
    case kUpDown:
    case kUpAndDown:
    case kRandom:
        for (int k = 0; k < n; k++)
            Append(p, k);
        break;
    case kDown:
    case kDownUp:
    case kDownAndUp:
        for (int k = n - 1; k >= 0; k--)
            Append(p, k);
        break;
    case kConverge:
        Converge(p, n);
        break;
    // Converge played backwards: for n = 4, 0 3 1 2 becomes 2 1 3 0.
    case kDiverge:
    {
        arpeggio_pattern forward;
        Converge(forward, n);
        for (int k = forward.length - 1; k >= 0; k--)
            Append(p, forward.index[k]);
        break;
    }
    // Low and top cross and run on to the opposite ends, so n = 4 gives 0 3 1 2 1 3. The checks
    // against the previous entry avoid a repeat at the crossing, and the closing 0 is left out
    // because the cyclic wrap supplies it.
    case kConAndDiverge:
        for (int low = 0, top = n - 1; low < n && top >= 0; low++, top--)
        {
            if (p.length == 0 || p.index[p.length - 1] != low)
                Append(p, low);
            if (low + 1 < n && p.index[p.length - 1] != top)
                Append(p, top);
        }
        break;
    // The top note answers each lower one: n = 4 gives 0 3 1 3 2 3, and Up-Down adds 2 3 1 3. The
    // return is written out here, so the pattern stays cyclic.
    case kPinkyUp:
    case kPinkyUpDown:
        for (int k = 0; k <= n - 2; k++)
        {
            Append(p, k);
            Append(p, n - 1);
        }
        if (shape == kPinkyUpDown && n >= 3)
        {
            for (int k = n - 2; k >= 1; k--)
            {
                Append(p, k);
                Append(p, n - 1);
            }
        }
        break;
    // The bottom note comes before each higher one: n = 4 gives 0 1 0 2 0 3, and Up-Down adds 0 2
    // 0 1.
    case kThumbUp:
    case kThumbUpDown:
        for (int k = 1; k <= n - 1; k++)
        {
            Append(p, 0);
            Append(p, k);
        }
        if (shape == kThumbUpDown && n >= 3)
        {
            for (int k = n - 2; k >= 1; k--)
            {
                Append(p, 0);
                Append(p, k);
            }
        }
        break;
    // A random walk in steps of one that turns back at both ends, written to the full table length
    // so that it repeats only after 1023 notes.
    case kRandomNeighbor:
    {
        int current = index_by_percent(n, rndflt_local(rnd));
        Append(p, current);
        for (int k = 1; k < kArpeggioPatternSize; k++)
        {
            if (current == 0)
                current = 1;
            else if (current == n - 1)
                current = n - 2 > 0 ? n - 2 : 0;
            else
                current += rndflt_local(rnd) < 0.5f ? -1 : 1;
            Append(p, current);
        }
        break;
    }
    default:
        break;
    }

    // Each position has an even chance of being swapped with a later one. Swaps keep the table a
    // permutation, so every note still plays once per cycle.
    if (shape == kRandom)
    {
        for (int k = 0; k <= n - 2; k++)
        {
            if (rndflt_local(rnd) < 0.5f)
                continue;
            int other = GetRandomValueBetween(k + 1, n - 1, rnd);
            other = other < 0 ? 0 : (other > n - 1 ? n - 1 : other);
            const signed char swap = p.index[k];
            p.index[k] = p.index[other];
            p.index[other] = swap;
        }
    }
    if (shape >= kUpDown && shape <= kDownAndUp)
    {
        p.cyclic = false;
        p.ends_twice = shape == kUpAndDown || shape == kDownAndUp;
    }
}

// Expects the notes of a pitch in order of start. For a pitch sounding 256-512 and 768-1024 in a
// phrase of 1536, it adds 0-256, 512-768 and 1024-1536.
void FillBetweenArpeggioNotes(PhraseNoteList& notes, int velocity)
{
    const int originalCount = notes.CountEvents();
    // The level is stored in a signed char, which a larger value would not fit.
    if (velocity > 127)
        velocity = 127;
    // Distinct pitches in order of first appearance, as indexes of their
    // first note.
    TArray<int> pitches;
    for (int i = 0; i < originalCount; i++)
    {
        const PhraseNoteEvent& note = notes.events.Items()[i];
        bool known = false;
        for (int k : pitches)
        {
            if (SamePitch(notes.events.Items()[k], note))
            {
                known = true;
                break;
            }
        }
        if (!known)
            pitches.Add(i);
    }

    for (int p = 0; p < pitches.CountItems(); p++)
    {
        // The list grows while it is walked, so the pitch is kept by value.
        const PhraseNoteEvent pitch(notes.events.Items()[pitches.Items()[p]]);
        int64_t end = 0;
        // The note that serves as model for the tail fill; -1 while none has been met.
        int last = -1;
        // Each note can open one gap; the cap keeps notes of negative length
        // (whose ends run backwards) from feeding the walk for ever.
        int fills = 0;
        const int maxFills = notes.CountEvents();
        for (int i = 0; i < notes.CountEvents(); i++)
        {
            if (!SamePitch(notes.events.Items()[i], pitch))
                continue;
            const int start = notes.events.Items()[i].start;
            // This also ends the walk when it reaches the fills it appended itself, since they
            // start before the current end.
            if (start < end)
                break;
            if (start > end)
            {
                if (fills++ >= maxFills)
                    break;
                PhraseNoteEvent fill(notes.events.Items()[i]);
                fill.start = static_cast<int32_t>(end);
                fill.length = static_cast<int32_t>(start - end);
                if (velocity > 0)
                    fill.velocityLevel = static_cast<signed char>(velocity);
                notes.AddEvent(fill);
            }
            // Read through the list again, because AddEvent may have moved the storage.
            end = notes.events.Items()[i].End();
            last = i;
        }
        if (last >= 0 && end < notes.phraseLength)
        {
            PhraseNoteEvent fill(notes.events.Items()[last]);
            fill.start = static_cast<int32_t>(end);
            fill.length = static_cast<int32_t>(notes.phraseLength - end);
            if (velocity > 0)
                fill.velocityLevel = static_cast<signed char>(velocity);
            notes.AddEvent(fill);
        }
    }
}

void InitializeArpeggioGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Arpeggiator";
    c->flags = 0x40;
    c->work = arpeggio_generator_function;
    AddGeneratorRow(c, {"notesel", "Notes to use:",
                        "Set which notes the phrase generator uses.\nBy default the "
                        "[b]Arpeggiator[/b] uses chord notes,\nbut any notes can be used",
                        "#1,#2,#3,#4,#5,#6,#7", 32, 0.0f, 15.0f, 0.0f, 0x3900000001ull});
    // The menu names must keep the order of the Shape values, and the upper bound of 14 is
    // kRandomNeighbor.
    AddGeneratorRow(c, {"shape",
                        "Shape|Up|Down|Up-Down|Up&Down|Down-Up|Down&Up|Converge|Diverge|Con&"
                        "Diverge|Pinky Up|Pinky Up-Down|Thumb Up|Thumb Up-Down|Random|Random "
                        "Neighbor",
                        "Specify ARP shape. 'Up&Down' and 'Down&Up' shapes repeat the top and "
                        "bottom note.",
                        "", 16, 0.0f, 14.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"keyrange", "Key Range", "Specify the number of chord notes to use.",
                        "%.0f", 0, 1.0f, 16.0f, 3.0f, 0x104000001ull, "1", "16"});
    AddGeneratorRow(c, {"retrigger", "Retrigger",
                        "Specify if/when the pattern is restarted in quarter note offset.\n0 "
                        "means the pattern is continuous, and never restarts.",
                        "%.0f", 0, 0.0f, 32.0f, 4.0f, 0x104000001ull, "OFF", "32"});
    AddGeneratorRow(
        c, {"fill", "Fill Between Notes", nullptr, "%.0f", 2, 0.0f, 1.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"fillvelo", "Velocity For Filled Notes",
                        "Specify the 'Note On' velocity used when the previous option is "
                        "enabled. When 0, the default velocity is used.",
                        "%.0f", 0, 0.0f, 127.0f, 100.0f, 0x104000001ull, "0", "127"});
}

// Rows are read once, at the instance's position, so a value that changes within the phrase has no
// effect until the next run.
void arpeggio_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int position = inst->Position();
    const int shape = RowInt(c, kRowShape, position);
    const int keyRange = RowInt(c, kRowKeyRange, position);
    const int retrigger = RowInt(c, kRowRetrigger, position);
    const float fill = c->FindValue(kRowFill, position, nullptr);
    const int fillVelocity = RowInt(c, kRowFillVelocity, position);
    const int n =
        keyRange >= 2 ? (keyRange > kArpeggioMaxKeyRange ? kArpeggioMaxKeyRange : keyRange) : 1;

    rnd_context rnd = RowRandomCopy(c, kRowShape);
    arpeggio_pattern pattern;
    BuildArpeggioPattern(pattern, shape, n, &rnd);

    TArray<PhraseNoteEvent> allowed;
    InitializeAllowedNotes(allowed, c->CountRows() > kRowNotes ? c->rows.ItemAt(kRowNotes).format
                                                               : PString());
    // A text of no items (blanks, stray characters) plays the first chord
    // note, as an empty one does.
    if (allowed.IsEmpty())
        InitializeAllowedNotes(allowed, PString());
    const int count = allowed.CountItems();

    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(inst->Length());
    const PhraseNoteList& rhythm = inst->def.rhythmList;
    if (count > 0)
    {
        // Room for the whole rhythm is reserved first; if that fails, the phrase is left without
        // notes rather than with part of them.
        if (!notes.events.check_if_resizing_is_needed_and_resize(rhythm.CountEvents()))
            return;
        arpeggio_walk walk;
        // Quarters, in 64 bits: the row may hold any value.
        int64_t restart = retrigger;
        for (const PhraseNoteEvent& source : rhythm.events)
        {
            // With retrigger 4 the first restart falls at 4 * 256 = 1024. It is checked before the
            // pitch is chosen, so the note on the boundary itself gets the pattern's first entry.
            if (retrigger > 0 && static_cast<int64_t>(source.start) >= restart * 256)
            {
                walk.Restart();
                restart += retrigger;
            }
            int m = pattern.index[walk.index];
            int shift = 0;
            // Indexes past the allowed notes wrap into higher octaves: with three allowed notes,
            // index 4 becomes the second one, an octave up.
            if (m >= count)
            {
                shift = m / count;
                m %= count;
            }
            const PhraseNoteEvent& entry = allowed.Items()[m < 0 ? 0 : m];
            // Starts as a copy of the rhythm note, so timing and velocity carry over and only the
            // pitch fields are replaced.
            PhraseNoteEvent note(source);
            note.flags = entry.flags | kGeneratedNote;
            note.noteValue = entry.noteValue;
            note.scaleSteps = entry.scaleSteps;
            note.semitoneOffset = entry.semitoneOffset;
            note.octave = static_cast<signed char>(entry.octave + shift);
            notes.AddEvent(note);
            walk.Advance(pattern);
        }
    }
    // NaN reads as off, like the switch it stands for.
    if (fill != 0.0f && fill == fill)
        FillBetweenArpeggioNotes(notes, fillVelocity);
    // Fills were added behind the notes they precede in time, so the order by start has to be
    // restored.
    notes.SortEvents();
}
