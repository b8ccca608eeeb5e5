/*
 * Turns the instance's finished rhythm list into a repeating chord figure in its note list, so the
 * rhythm has to be filled before the work function runs. Each rhythm event supplies timing, and
 * the chosen pattern supplies a chord index and scale steps. Before the note loop, one random
 * context prepares two arrays: marks, telling which notes may change, and the shuffled intervals
 * to change them by. The loop then walks the rhythm, goes back to its first event at each
 * retrigger, applies the marks, adds low root notes, and sorts the result.
 */
#include "OstinatoGenerator.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Signature.h"
#include "TArray.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <climits>
#include <cstdint>

namespace
{

// These indexes must match the order of the AddGeneratorRow calls in InitializeOstinatoGenerator.
constexpr int kRowPattern = 0;
constexpr int kRowRepeat = 1;
constexpr int kRowRetrigger = 2;
constexpr int kRowRoot = 3;
constexpr int kRowChanges = 4;
constexpr int kRowIntervals = 5;

constexpr NoteFlag kOstinatoNote = kNoteGenerated | kNoteStepDistance | kNoteChord; // 0x841

// Only the first length entries of both arrays are played; the rest are zero filler. Indexes 0, 1,
// 2, 2 with steps 0, 0, 0, 1 play 1-3-5-6, the last being the fifth raised by one scale step.
struct Pattern
{
    int length;
    signed char index[16];
    signed char steps[16];
};

// Chord indexes from the lowest chord note and the scale steps added to them.
constexpr Pattern kPatterns[] = {
    {3, {0, 1, 2}, {0, 0, 0}},
    {3, {2, 1, 0}, {0, 0, 0}},
    {4, {0, 1, 2, 1}, {0, 0, 0, 0}},
    {4, {2, 1, 0, 1}, {0, 0, 0, 0}},
    {4, {0, 2, 1, 2}, {0, 0, 0, 0}},
    {4, {2, 0, 1, 0}, {0, 0, 0, 0}},
    {4, {0, 1, 0, 2}, {0, 0, 0, 0}},
    {4, {2, 1, 2, 0}, {0, 0, 0, 0}},
    {8, {0, 1, 2, 0, 2, 1, 0, 2}, {0}},
    {10, {0, 1, 2, 1, 0, 2, 1, 0, 1, 2}, {0}},
    {2, {1, 0}, {0, 0}},
    {4, {1, 0, 0, 0}, {0, 0, 0, 0}},
    {4, {0, 1, 2, 2}, {0, 0, 0, 1}},
    {8, {0, 0, 0, 0, 0, 0, 0, 0}, {4, 0, 3, 0, 2, 0, 1, 0}},
    {8, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 2, 0, 3, 0, 4}},
    {6, {0, 1, 2, 2, 2, 1}, {0, 0, -1, 0, -1, 0}},
    {8, {0, 1, 2, 2, 2, 1, 0, 1}, {0, 0, -1, 0, -1, 0, 0, 0}},
    {16,
     {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0},
     {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 1, 0, -1, 0}},
    {16,
     {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0},
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0}},
};
constexpr int kPatternCount = sizeof(kPatterns) / sizeof(kPatterns[0]);

// Entry n belongs to bit n of the interval row's mask. The default 1927 sets bits 0 to 2 and 7 to
// 10, allowing +1, +2, +3, -1, -2, -3 and -4.
constexpr signed char kIntervals[14] = {1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7};

// Bar length of a valid signature; any multiple of 256 ticks counts as a
// bar start otherwise.
int BarTicks(Signature s)
{
    const int num = s.numerator;
    const int den = s.denominator;
    if (num < 1 || num > 16 || (den != 1 && den != 2 && den != 4 && den != 8 && den != 16))
        return 256;
    // A whole note is 1024 ticks, so 3/4 and 6/8 both give 768 and 7/8 gives 896. The accepted
    // denominators divide 1024 evenly.
    return num * (1024 / den);
}

// bar must not be zero, which BarTicks ensures with its fallback.
bool OnBarStart(int start, int bar)
{
    return start % bar == 0;
}

} // namespace

void InitializeOstinatoGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Ostinato Generator";
    c->flags = 0x40;
    c->work = ostinato_generator_function;
    AddGeneratorRow(
        c, {"pattern",
            "Pattern|1-3-5|5-3-1|1-3-5-3|5-3-1-3|1-5-3-5|5-1-3-1|1-3-1-5|5-3-5-1|1-3-5-1-5-3-1-5|1-"
            "3-5-3-1-5-3-1-3-5|3-1|3-1-1-1|1-3-5-6|1-2-1-3-1-4-1-5|5-1-4-1-3-1-2-1|1-3-4-5-4-3|1-3-"
            "4-5-4-3-1-3|5-1-4-1 V|5-1-5-1 V",
            "Specify pattern to use. 1=lowest chord note, 3=3rd, 5=5th, etc.", "", 16, 0.0f, 19.0f,
            2.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"repeat", "Repeat Notes",
                        "You can repeat individual notes upto 4 times if you want.", "%.0fx", 0,
                        1.0f, 4.0f, 1.0f, 0x104000001ull, "1x", "4x"});
    AddGeneratorRow(c, {"retrigger", "Pattern Length (Retrigger)",
                        "Specify pattern length. The number of variations are set for the pattern "
                        "length.",
                        "%.0f/4", 0, 1.0f, 32.0f, 8.0f, 0x104000001ull, "1/4", "32/4"});
    AddGeneratorRow(c, {"chdbase", "Insert Chord Root Note Every",
                        "Insert chord root note one octave below every Nth event (not 1/4 note!).",
                        "%.0f", 0, 0.0f, 32.0f, 8.0f, 0x104000001ull, "OFF", "32"});
    AddGeneratorRow(c, {"numvaria", "Changed Notes Count",
                        "Here set the number of notes to change randomly in 'pattern length' "
                        "duration.\nDownbeats and the first 3 notes are never changed.",
                        "%.0f", 0, 0.0f, 32.0f, 4.0f, 0x104000001ull, "NONE", "32"});
    AddGeneratorRow(c, {"allowedmotion",
                        "Possible Intervals|+1 Scale Step|+2 Scale Steps|+3 Scale Steps|+4 Scale "
                        "Steps|+5 Scale Steps|+6 Scale Steps|+7 Scale Steps| -1 Scale Step| -2 "
                        "Scale Steps| -3 Scale Steps| -4 Scale Steps| -5 Scale Steps| -6 Scale "
                        "Steps| -7 Scale Steps",
                        "Specify allowed up-motion intervals", "", 6, 0.0f, 16383.0f, 1927.0f,
                        0x3900000001ull});
}

void ostinato_generator_function(PhraseController* c, PhraseInstance* inst,
                                 controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    const int position = inst->Position();
    int pattern = RowInt(c, kRowPattern, position);
    // The menu offers one entry more than there are patterns: the last
    // entry plays the last pattern, as anything beyond the menu does.
    pattern = pattern < 0 ? 0 : (pattern >= kPatternCount ? kPatternCount - 1 : pattern);
    const Pattern& figure = kPatterns[pattern];
    const int repeat = RowInt(c, kRowRepeat, position);
    const int quarters = RowInt(c, kRowRetrigger, position);
    const int rootEvery = RowInt(c, kRowRoot, position);
    const int changes = RowInt(c, kRowChanges, position);
    const int mask = RowInt(c, kRowIntervals, position);
    // The draws use the repeat row's context when that row exists, otherwise the pattern row's. It
    // is a copy, so the row's own state does not advance.
    rnd_context rnd = RowRandomCopy(c, c->CountRows() > 1 ? kRowRepeat : kRowPattern);

    const int length = inst->Length();
    const PhraseNoteList& rhythm = inst->def.rhythmList;
    const int count = rhythm.CountEvents();
    // Computed in 64 bits because a large row value times 256 can overflow an int; the counting
    // calls below get the clamped value.
    const int64_t period64 = static_cast<int64_t>(quarters) * 256;
    const int period =
        period64 > INT_MAX ? INT_MAX : (period64 < INT_MIN ? INT_MIN : static_cast<int>(period64));
    const Signature signature = bag != nullptr ? bag->signature : Signature(4, 4);
    const int firstNotes = rhythm.CountNotesBeginningBetween(0, period);
    const int downbeats = rhythm.CountDownBeatsBetween(0, period, signature);

    // One mark per rhythm note of a pattern length: 1 where it may change.
    TArray<signed char> marks;
    // With fewer than four notes off the downbeats, the single 0 mark means that no note is
    // changed.
    if (firstNotes - downbeats < 4)
    {
        marks.Add(0);
    }
    else
    {
        // Makes room for the zeros inserted below: three for the opening notes and one per later
        // bar start, with the first downbeat already among the three. Sixteen eighths over two 4/4
        // bars have 2 downbeats, so free is 12, and 12 + 3 + 1 gives 16 marks again.
        const int free = firstNotes - downbeats - 2;
        if (marks.check_if_resizing_is_needed_and_resize(firstNotes + 1))
            marks.SetSize(free);
        marks.RandomPlacement(changes, 1, 0, &rnd);
        for (int i = 0; i < 3; i++)
            marks.AddItem(0, 0);
        const int bar = BarTicks(signature);
        // Must go upwards: each insert shifts the marks after it, so the places below i are
        // already final. The walk starts at 3 because the opening notes have their zeros.
        for (int i = 3; i < firstNotes && i < count; i++)
        {
            // An index past the end of the marks is turned into an append.
            if (OnBarStart(rhythm.EventAt(i).start, bar))
                marks.AddItem(0, i < marks.CountItems() ? i : -1);
        }
    }
    const int markCount = marks.CountItems();

    TArray<signed char> intervals;
    for (int bit = 0; bit < 14; bit++)
    {
        if ((mask & (1 << bit)) != 0)
            intervals.Add(kIntervals[bit]);
    }
    // An empty mask falls back to one step up, so the draw in the note loop has something to pick
    // from.
    if (intervals.IsEmpty())
        intervals.Add(1);
    // Draws from the same context after the marks are placed, so moving it would change the result
    // for a given random state.
    intervals.Permute(&rnd);
    const int intervalCount = intervals.CountItems();

    PhraseNoteList& notes = inst->def.noteList;
    // Emptied before the check below, so an empty rhythm or a zero length also clears the earlier
    // notes.
    notes.MakeEmpty();
    notes.phraseLength = rhythm.phraseLength;
    if (length <= 0 || count == 0)
        return;

    // h is the place in the figure, r the times it has been played, k the number of rhythm notes
    // written, restart the next retrigger in quarters and end the tick where the last note stops.
    int h = 0;
    int r = 0;
    int64_t k = 0;
    int64_t offset = 0;
    int64_t restart = quarters;
    int64_t end = 0;
    int next = 0;
    for (;;)
    {
        int source;
        // With 8 quarters, once a note ends at tick 2048 or later, the rhythm starts again from
        // its first event with offset 2048, and the next restart is due at 4096. With 0 or fewer
        // quarters the rhythm is walked through once.
        if (quarters > 0 && end >= restart * 256)
        {
            source = 0;
            next = 1;
            restart += quarters;
            offset += period64;
            h = 0;
        }
        else
        {
            // Running out of events ends the whole loop, even if the length is not yet filled.
            if (next >= count)
                break;
            source = next++;
        }
        // The copy keeps the event's length and expression; the pitch fields are overwritten
        // below.
        PhraseNoteEvent note(rhythm.EventAt(source));
        const int64_t start = static_cast<int64_t>(note.start) + offset;
        if (start >= length)
            break;
        note.start = static_cast<int>(start);
        note.flags = kOstinatoNote;
        note.semitoneOffset = 0;
        note.octave = 0;
        note.velocityLevel = -1;
        note.noteValue = figure.index[h];
        note.scaleSteps = figure.steps[h];
        // A repeat of 2 turns 1-3-5 into 1-1-3-3-5-5. A value of 1 or less moves on after each
        // note.
        if (++r >= repeat)
        {
            h = h + 1 < figure.length ? h + 1 : 0;
            r = 0;
        }
        // k keeps counting across retriggers, so the marks wrap around, while the interval for a
        // marked note is drawn anew each time.
        if (markCount > 0 && marks.Items()[k % markCount] > 0)
        {
            const int j = TArray<signed char>::RandomIndex(intervalCount, &rnd);
            // Added to the figure's own step: -1 with an interval of +3 gives +2.
            note.scaleSteps = static_cast<signed char>(note.scaleSteps + intervals.Items()[j]);
        }
        notes.AddEvent(note);
        // k counts rhythm notes, not added roots. With 8, notes 0, 8, 16 and so on get one.
        if (rootEvery > 0 && k % rootEvery == 0)
        {
            // Copies the note's timing but clears its steps, so a random change never moves the
            // root.
            PhraseNoteEvent root(note);
            root.noteValue = 0;
            root.scaleSteps = 0;
            root.semitoneOffset = 0;
            root.octave = -1;
            notes.AddEvent(root);
        }
        // Measured from the shifted start, because the retrigger test and the stop test both work
        // in ticks of the output.
        end = start + note.length;
        k++;
        if (end >= length)
            break;
    }
    // A restart places its first note by the offset without looking at the start of the note
    // before, so the list is only sure to be in order after this.
    notes.SortEvents();
}
