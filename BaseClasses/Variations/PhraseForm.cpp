/*
 * Sets up phrase variation controllers and rewrites the notes of phrases when those controllers
 * run. Each set-up function resets a controller, binds a work function and adds the parameter
 * rows, which the work function later reads back by index, so the order of adding is part of the
 * contract. Work functions edit an instance's rendered note list in place or replace it with a
 * rebuilt one. Delay, rotate, slice and re-rhythmize also accept a track call, where the instance
 * argument stands for a range of phrases; the others return at once on such a call. The slicer
 * alone also writes to its rows, keeping its formula there between calls.
 */
#include "PhraseForm.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Track.h"
#include "controller_parameters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int kRowUserInt = 48;
constexpr uint32_t kTargetNoteKey = 0x586E6F74; // 'Xnot'
// The formula row's second random word marks a hand-edited formula.
constexpr uint64_t kFormulaEdited = 2;
// Caps for counts that drive loops; stored rows may hold any value.
constexpr int kMaxPermutationSteps = 100;
constexpr int kMaxRhythmChanges = 20;
constexpr int kMaxConnectingNotes = 32;
// Slice count limit set on the row after a track call, where several phrases with different limits
// share one row.
constexpr int kTrackSliceMaximum = 100;

// Row indexes of the slicer. They must match the order of the AddRow calls in InitializeSlicer,
// because rows are found by position only.
enum SliceRow
{
    kSliceCount = 0,
    kSliceBoundary = 1,
    kSliceNoteSlicing = 2,
    kSlicePerm = 3,
    kSliceFormula = 4,
    kSliceRepeat = 5,
    kSliceRest = 6,
};

// Tick sums are formed in 64 bits and narrowed here, so a note pushed past the int range stops at
// its edge instead of overflowing.
int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Truncation toward zero that saturates and reads NaN as 0.
int TruncToInt(double v)
{
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(v))
        return 0;
    // Both limits are exact as doubles, so a value that reaches the cast fits an int after
    // truncation. For example 2.9 gives 2 and -2.9 gives -2.
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int>(v);
}

int TickOf(int64_t tick)
{
    return ClampToInt(tick);
}

double Value(PhraseController* c, int n, int64_t tick)
{
    return c->FindValue(n, TickOf(tick), nullptr);
}

int IntValue(PhraseController* c, int n, int64_t tick)
{
    return TruncToInt(Value(c, n, tick));
}

bool IsTrackCall(const PhraseController* c)
{
    return (c->flags & PCF_TRACK_CALL) != 0;
}

// A row without the constant flag counts as enveloped, meaning its value may differ from tick to
// tick. A missing row counts as constant.
bool RowHasEnvelope(const PhraseController* c, int n)
{
    return n < c->rows.CountItems() && (c->rows.ItemAt(n).flags & ROW_CONSTANT) == 0;
}

// The instances a track call covers, as every track-capable variation walks
// them: in list order, up to the range end, skipping those ending before it.
template <class F> void ForEachInstanceOfRange(PhraseInstance* argument, F&& work)
{
    // The work functions receive a range through their instance parameter on a track call. If no
    // range or no phrase list comes out, nothing is visited.
    track_range* range = AsTrackRange(argument);
    if (range == nullptr || range->phrases == nullptr)
        return;
    for (PhraseInstance* instance : *range->phrases)
    {
        if (instance == nullptr)
            continue;
        // A positive place means the phrase lies beyond the range. Stopping there relies on the
        // list being in time order; a negative place only skips the one phrase.
        const int place = TrackRangePlace(range, instance);
        if (place > 0)
            break;
        if (place < 0)
            continue;
        work(instance);
    }
}

// Adds the row first and then sets the two extras on the stored row, since the descriptor passed
// in does not carry them here.
void AddRow(PhraseController* c, const generator_row_desc& desc, bool withUserInt = false,
            const char* midText = nullptr)
{
    const int index = AddGeneratorRow(c, desc);
    phrase_control& row = c->rows.ItemAt(index);
    if (withUserInt)
        row.user_int = kRowUserInt;
    if (midText != nullptr)
        row.mid_text = midText;
}

// Empties the rows as well, so it must run before any AddRow; this also lets a controller be
// initialized again without doubling its rows.
void Begin(PhraseController* c, const char* name, const char* help, PhraseControllerFlags flags,
           VariationCategory category, controller_work_function work)
{
    c->name = name;
    c->help = help;
    c->flags = flags;
    c->category = category;
    c->rows.MakeEmpty();
    c->work = work;
}

void AddLengthRow(PhraseController* c)
{
    AddRow(c, {"length", "Note Length|1/4|1/8|1/16|1/32|1/64", "The length of connecting note.",
               "%.0f", 3, 0.0f, 5.0f, 1.0f, 0x101000001ull});
}

// The stable sort keeps notes with the same start, such as those of a chord, in the order they
// already had.
void SortByStart(PhraseNoteList& notes)
{
    std::stable_sort(notes.events.begin(), notes.events.end(),
                     [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
                     { return compare_phrasenoteevent(&a, &b) < 0; });
}

// Cuts only the side the notes moved towards: a negative delay can push notes before the phrase
// start, a positive one past its end.
void TruncateAfterDelay(PhraseInstance* instance, int d)
{
    PhraseNoteList& notes = instance->renderedNotes;
    if (d < 0)
        notes.TruncateNotesAtBeginning();
    else
        notes.TruncateNotes(instance->Length());
}

// Reads the delay once, at the phrase position, and moves all notes by the same number of ticks.
// The row runs from -100 to 100 and 2.56 scales it to 256 ticks, a quarter note: 50 gives 128
// ticks.
void DelayInstance(PhraseController* c, PhraseInstance* instance)
{
    const double amount = Value(c, 0, instance->Position());
    const int d = TruncToInt(amount * 2.56);
    // Small amounts also end here, since 0.3 * 2.56 truncates to 0. The truncate switch is then
    // not consulted.
    if (d == 0)
        return;
    for (PhraseNoteEvent& note : instance->renderedNotes.events)
        note.start = ClampToInt(static_cast<int64_t>(note.start) + d);
    if (IntValue(c, 1, 0) != 0)
        TruncateAfterDelay(instance, d);
}

// Track version of the delay. Unlike DelayInstance it can read the envelope separately for each
// note, so the notes of one phrase may move by different amounts.
void DelayRangeInstance(PhraseController* c, PhraseInstance* instance)
{
    PhraseNoteList& notes = instance->renderedNotes;
    const bool truncate = IntValue(c, 1, 0) != 0;
    if (notes.IsEmpty())
    {
        if (truncate)
            notes.TruncateNotes(instance->Length());
        return;
    }
    const bool enveloped = RowHasEnvelope(c, 0);
    const int64_t position = instance->Position();
    int d = 0;
    for (int i = 0; i < notes.CountEvents(); i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        // A constant row is read once, at the first note, and reused for the rest. An enveloped
        // row is read at the note's position before it is moved, so the delay follows the place
        // where the note was written.
        if (enveloped || i == 0)
            d = TruncToInt(Value(c, 0, position + note.start) * 2.56);
        note.start = ClampToInt(static_cast<int64_t>(note.start) + d);
    }
    if (truncate)
        TruncateAfterDelay(instance, d);
}

// Turns the offset percentage into ticks of this phrase's own length: 25 % of a 1024-tick phrase
// shifts by 256. The caller picks the tick at which all three rows are read.
void RotateInstance(PhraseController* c, PhraseInstance* instance, int64_t tick)
{
    const double a = Value(c, 0, tick) / 100.0;
    const int grid = RotationGridTicks(IntValue(c, 2, tick));
    const int length = instance->Length();
    PhraseNoteList& notes = instance->renderedNotes;
    notes.ShiftEvents(TruncToInt(a * length), length, grid);
    if (IntValue(c, 1, tick) != 0)
    {
        // A rotation can go either way, so both ends are cut, whatever the sign of the offset.
        notes.TruncateNotes(length);
        notes.TruncateNotesAtBeginning();
    }
}

struct SliceSettings
{
    int count = 0;
    int boundary = 0;
    int noteSlicing = 0;
    int perm = 0;
};

SliceSettings ReadSliceSettings(PhraseController* c, int64_t tick)
{
    SliceSettings s;
    s.count = IntValue(c, kSliceCount, tick);
    s.boundary = IntValue(c, kSliceBoundary, tick);
    s.noteSlicing = IntValue(c, kSliceNoteSlicing, tick);
    s.perm = IntValue(c, kSlicePerm, tick);
    return s;
}

// Joins the four settings into one number that the formula row stores, to tell later whether they
// changed. Each takes 8 bits, which the row ranges fit: count 8, boundary 4, note slicing 0 and 4
// steps give 0x04000408. Shifting is done unsigned because the top field may reach the sign bit.
int32_t PackSliceSettings(const SliceSettings& s)
{
    const uint32_t packed = static_cast<uint32_t>(s.count) |
                            (static_cast<uint32_t>(s.boundary) << 8) |
                            (static_cast<uint32_t>(s.noteSlicing) << 16) |
                            (static_cast<uint32_t>(s.perm) << 24);
    return static_cast<int32_t>(packed);
}

// Fractions for the slice repeats and silences; NaN counts as 0.
float Fraction(double percent)
{
    if (std::isnan(percent))
        return 0.0f;
    // Percentages outside 0 to 100 are pinned, so 50 gives 0.5 and 250 gives 1.
    return static_cast<float>(std::clamp(percent * 0.01, 0.0, 1.0));
}

// Slices into a separate list and then replaces the notes, so the source stays intact while it is
// being read. The result of SliceEvents is returned because the caller uses it as the new upper
// limit of the slice count row. The formula is passed by reference, and the caller stores its
// contents afterwards.
int SliceInstance(PhraseInstance* instance, const SliceSettings& s, rnd_context* rnd, int mode,
                  TArray<int>& formula, float repeat, float rest)
{
    PhraseNoteList& notes = instance->renderedNotes;
    PhraseNoteList out;
    const int perm = std::clamp(s.perm, 0, kMaxPermutationSteps);
    const int made = notes.SliceEvents(s.count, s.boundary, perm, s.noteSlicing,
                                       instance->Length(), rnd, &out, mode, formula, repeat, rest);
    notes = out;
    return made;
}

void RhythmizeInstance(PhraseController* c, PhraseInstance* instance, rnd_context* rnd)
{
    // Only the upper end is capped here; a zero or negative count is passed on as it is.
    const int changes = std::min(IntValue(c, 0, instance->Position()), kMaxRhythmChanges);
    PhraseNoteList& notes = instance->renderedNotes;
    PhraseNoteList out;
    notes.RhythmizeEvents(out, changes, rnd);
    notes = out;
}
} // namespace

// Orders by start tick alone, in the qsort style, so notes with equal starts compare as equal
// whatever their pitch or length.
int compare_phrasenoteevent(const void* a, const void* b)
{
    const int32_t x = static_cast<const PhraseNoteEvent*>(a)->start;
    const int32_t y = static_cast<const PhraseNoteEvent*>(b)->start;
    // Compared, not subtracted: far-apart starts would overflow.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Maps the snap row's item to ticks: item 0 is 1/4 or 256 ticks, item 2 is 1/16 or 64, and item 5,
// no snap, gives a grid of 1. Items outside the list are pinned to the nearest end.
int RotationGridTicks(int snap)
{
    static constexpr int kGrid[] = {256, 128, 64, 32, 16, 1};
    return kGrid[std::clamp(snap, 0, 5)];
}

// Same tick scale as the rotation grid, but an item outside 0 to 4 falls back to 256 at both ends
// rather than to the nearest entry.
int ConnectingNoteLength(int item)
{
    static constexpr int kLengths[] = {256, 128, 64, 32, 16};
    return item >= 0 && item <= 4 ? kLengths[item] : 256;
}

// ---- Set-up ----

void InitializeDouble(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Double Phrase", "Double the phrase keeping the same length.", 0, 4,
          double_phrase_function);
}

void InitializeTriple(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Triple Phrase", "Triple the phrase keeping the same length.", 0, 4,
          triple_phrase_function);
}

void InitializeHMirror(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Mirror Horizontally", "Retrograde inversion.\nThe phrase is mirrored horizontally.",
          0, 4, hmirror_phrase_function);
    AddRow(c, {"preserve", "Preserve Start Times", nullptr, "%.0f", 2, 0.0f, 1.0f, 0.0f,
               0x101000001ull});
}

void InitializeVMirror(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Mirror Vertically",
          "Melody inversion.\nThe phrase is mirrored vertically.\nThe inversion type depends on "
          "the notes contained in the phrase:\n- absolute notes: chromatic inversion\n- "
          "scale-relative notes: diatonic inversion\n- chord-relative notes: chord notes "
          "inversion",
          0, 4, vmirror_phrase_function);
}

void InitializeDelay(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Delay Notes",
          "Adds positive or negative delay to each note.\nThe delay can be maximum 1/4.", 0x1, 2,
          delay_phrase_function);
    AddRow(c,
           {"amount", "Delay", "The maximum offset that can be added\nto note positions.", "%.0f",
            0, -100.0f, 100.0f, 0.0f, 0x301000001ull, "-1/4", "+1/4"},
           true, "0");
    AddRow(c, {"truncate", "Truncate Phrase", nullptr, "%.0f", 2, 0.0f, 1.0f, 0.0f,
               0x101000001ull});
}

void InitializeRotate(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Rotate Notes",
          "Rotates notes to left or right. Notes will appear at the opposite side when shifted "
          "out of the phrase.",
          0x1, 4, rotate_phrase_function);
    AddRow(c,
           {"amount", "Offset", "The offset to be added to note positions.", "%.0f %%", 0,
            -100.0f, 100.0f, 0.0f, 0x301000001ull, "-100%", "+100%"},
           true, "0");
    // Truncation is on by default here, while the delay controller starts with it off.
    AddRow(c, {"truncate", "Truncate Phrase", nullptr, "%.0f", 2, 0.0f, 1.0f, 1.0f,
               0x101000001ull});
    AddRow(c, {"snap", "Snap|1/4|1/8|1/16|1/32|1/64|None", "Snap applied to notes.", "%.0f", 3,
               0.0f, 5.0f, 2.0f, 0x101000001ull});
}

void InitializeSlicer(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Slice Phrase",
          "Divides the phrase into slices and permutes the slices, thus making a new phrase.",
          0x20001, 4, slice_phrase_function);
    // From here the rows must be added in SliceRow order, and all seven are needed:
    // slice_phrase_function does nothing with fewer.
    AddRow(c,
           {"count", "Slice Count",
            "The number of slices.\nNote that the maximum number of slices is limited\nby 'Slice "
            "Boundary' and 'Slice Notes' options",
            "%.0f", 0, 1.0f, 100.0f, 8.0f, 0x301000041ull, "1", "100"},
           true);
    AddRow(c, {"boundary", "Slice Boundary|Notes|1/16|1/8|3/16|1/4|2/4|3/4|4/4|6/4|8/4",
               "Slice boundary: where the phrase can be sliced.", "%.0f", 3, 0.0f, 9.0f, 4.0f,
               0x101000041ull});
    AddRow(c, {"nonoteslicing", "Slice Notes|Never|Shorten|Split",
               "Note slice option\n\n[b]Never[/b]:     [d1]notes are reordered but not "
               "touched\n[b]Shorten[/b]: [t1]long notes are shortened to fit in the "
               "slice\n[b]Split[/b]: [t1]notes are split into two notes at slice positions",
               "%.0f", 15, 0.0f, 2.0f, 0.0f, 0x101000041ull});
    AddRow(c,
           {"perm", "Permutation Steps",
            "The number of steps in rearranging the slices.\nIt makes no sense to make this a "
            "much bigger value than the number of slices.",
            "%.0f", 0, 1.0f, 100.0f, 4.0f, 0x301000041ull, "1", "100"},
           true);
    AddRow(c, {"4mula", "Formula",
               "Formula for the reordered slices.\nClick the buttons to edit them.", "", 29, 0.0f,
               0.0f, 0.0f, 0x101000001ull});
    // The slice order is kept as control points of this row, one entry per point, so its envelope
    // is switched on. The work function loads and rewrites those points.
    c->rows.ItemAt(kSliceFormula).EnableEnvelope(true, 10);
    AddRow(c,
           {"repeat", "Repeat",
            "The percentage of repeated slices.\nNote: when the slices are not equal "
            "lengths,\nthe phrase length may change.",
            "%.0f %%", 0, 0.0f, 100.0f, 0.0f, 0x301000041ull, "0%", "100%"},
           true);
    AddRow(c,
           {"rest", "Silence", "The percentage of muted slices", "%.0f %%", 0, 0.0f, 100.0f, 0.0f,
            0x301000041ull, "0%", "100%"},
           true);
}

void InitializeRerhythmizer(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Re-rhythmize Phrase", "Makes rhythmic variations of a phrase.", 0x20001, 2,
          rerhythmize_phrase_function);
    AddRow(c,
           {"count", "Changes", "The number of rhythm changes", "%.0f", 0, 1.0f, 20.0f, 1.0f,
            0x301000001ull, "1", "20"},
           true);
}

void InitializeInsertConnectingNotes(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Insert Connecting Notes", "Adds connecting notes between long notes.", 0x20000, 1,
          insert_connecting_notes_function);
    AddRow(c,
           {"numnotes", "Note count", "Number of notes to be inserted.", "%.0f", 0, 0.0f, 32.0f,
            0.0f, 0x301000001ull, "0", "32"},
           true);
    AddRow(c, {"mode",
               "Position|Approach|Opposite|From Top|From Bottom|Double Approach|Double "
               "Opposite|Double From Top|Double From Bottom",
               "Specify where the connecting note is to be inserted notes.", "%.0f", 3, 0.0f,
               7.0f, 0.0f, 0x1000001ull});
    AddLengthRow(c);
}

void InitializeInsertLeadInNotes(PhraseController* c)
{
    if (c == nullptr)
        return;
    Begin(c, "Insert Connection To Next Phrase",
          "Adds one or two connecting notes to the next phrase (if it exists).", 0x24000, 2,
          insert_lead_in_notes_function);
    // The item index encodes two choices that the work function splits again: items 0 to 2 insert
    // one note and 3 to 5 insert two, with approach, opposite and random or mixed in the same
    // order in each half.
    AddRow(c, {"connectingnotes",
               "Position|Single Note Approach|Single Note Opposite|Single Note Random|Double "
               "Note Approach|Double Note Opposite|Double Note Mixed+Random",
               "Specify where the connecting note is to be inserted notes.", "%.0f", 3, 0.0f,
               5.0f, 0.0f, 0x1000001ull});
    AddLengthRow(c);
}

// ---- Work functions ----

void double_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr || IsTrackCall(c))
        return;
    PhraseNoteList& notes = inst->renderedNotes;
    const int half = notes.phraseLength >> 1;
    // The count is taken before anything is appended, so the second loop copies the original notes
    // and not its own copies. In a 1024-tick phrase, a note at 256 lasting 128 becomes one at 128
    // lasting 64, with a copy at 640.
    const int n = notes.CountEvents();
    for (int i = 0; i < n; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        note.start >>= 1;
        note.length >>= 1;
    }
    for (int i = 0; i < n; i++)
    {
        // A copy first: appending may move the list's storage.
        PhraseNoteEvent copy(notes.EventAt(i));
        copy.start = ClampToInt(static_cast<int64_t>(copy.start) + half);
        // A negative result means the note could not be added; the copies made so far stay in the
        // list.
        if (notes.AddEvent(&copy) < 0)
            break;
    }
}

void triple_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr || IsTrackCall(c))
        return;
    PhraseNoteList& notes = inst->renderedNotes;
    const int64_t length = notes.phraseLength;
    // Both offsets come from the full length, so the rounding of the first third is not doubled:
    // for 1001 ticks they are 333 and 667, not 333 and 666. The 64-bit type keeps 2 * length from
    // overflowing.
    const int64_t offsets[2] = {length / 3, (2 * length) / 3};
    const int n = notes.CountEvents();
    for (int i = 0; i < n; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        note.start /= 3;
        note.length /= 3;
    }
    for (int64_t offset : offsets)
    {
        for (int i = 0; i < n; i++)
        {
            PhraseNoteEvent copy(notes.EventAt(i));
            copy.start = ClampToInt(copy.start + offset);
            if (notes.AddEvent(&copy) < 0)
                return;
        }
    }
}

// Reverses the list by swapping notes from both ends inwards. With start times preserved, the
// notes trade places but the pattern of starts stays; otherwise each note is reflected so that its
// old end becomes its new start.
void hmirror_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr || IsTrackCall(c))
        return;
    PhraseNoteList& notes = inst->renderedNotes;
    const int64_t length = notes.phraseLength;
    const bool preserve = IntValue(c, 0, inst->Position()) != 0;
    const int n = notes.CountEvents();
    // In a 1024-tick phrase, a note at 0 lasting 256 moves to 768, so it ends where the phrase
    // ends.
    auto mirrored = [length](const PhraseNoteEvent& note)
    { return ClampToInt(length - note.start - note.length); };
    for (int i = 0; i < n / 2; i++)
    {
        PhraseNoteEvent& a = notes.EventAt(i);
        PhraseNoteEvent& b = notes.EventAt(n - 1 - i);
        std::swap(a, b);
        if (preserve)
        {
            std::swap(a.start, b.start);
        }
        else
        {
            a.start = mirrored(a);
            b.start = mirrored(b);
        }
    }
    // With an odd count the swap loop never reaches the middle note, so it is reflected here. When
    // starts are preserved it already sits in its own place.
    if (!preserve && (n & 1) != 0)
    {
        PhraseNoteEvent& middle = notes.EventAt(n / 2);
        middle.start = mirrored(middle);
    }
    // Reversing alone does not guarantee ascending starts when lengths differ. In 1024 ticks,
    // notes at 0 lasting 1000 and at 10 lasting 10 are reflected to 24 and 1004, and the swap
    // leaves the later one first.
    SortByStart(notes);
}

// Works in two passes: the first finds the lowest and highest value of each kind of note, the
// second replaces each value v by low + high - v. The range stays the same while the contour
// flips: 60, 64, 67 becomes 67, 63, 60.
void vmirror_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr || IsTrackCall(c))
        return;
    PhraseNoteList& notes = inst->renderedNotes;
    // The low start of 10000 is a marker above any note value. It does not reach a result, because
    // each sum is applied only to notes that were taken into it.
    struct Extent
    {
        int lo = 10000;
        int hi = 0;
        void Take(int v)
        {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        int Sum() const { return lo + hi; }
    };
    Extent absolute, chord, degree, octave;
    for (const PhraseNoteEvent& note : notes.events)
    {
        if ((note.flags & kNoteAbsolute) != 0)
            absolute.Take(note.noteValue);
        // Chord notes with the from-top flag are left out, as they are mirrored by a rule of their
        // own below and would distort this range.
        if ((note.flags & kNoteChord) != 0 && (note.flags & kNoteFromTop) == 0)
            chord.Take(note.noteValue);
        if ((note.flags & kNoteScale) != 0)
            degree.Take(note.noteValue);
        octave.Take(note.octave);
    }
    // Bytes wrap as 8-bit values, as the note fields hold them.
    auto byte = [](int v) { return static_cast<signed char>(static_cast<uint8_t>(v & 0xFF)); };
    for (PhraseNoteEvent& note : notes.events)
    {
        // The order of the tests matters for a note with several flags: absolute wins over chord
        // and chord over scale. Absolute notes keep their octave field.
        if ((note.flags & kNoteAbsolute) != 0)
        {
            note.noteValue = byte(absolute.Sum() - note.noteValue);
        }
        else if ((note.flags & kNoteChord) != 0)
        {
            // In a signed byte this maps 0 to -1 and 1 to -2, and a second mirroring restores the
            // value.
            if ((note.flags & kNoteFromTop) != 0)
                note.noteValue = byte(255 - note.noteValue);
            else
                note.noteValue = byte(chord.Sum() - note.noteValue);
            note.octave = byte(octave.Sum() - note.octave);
        }
        else if ((note.flags & kNoteScale) != 0)
        {
            note.noteValue = byte(degree.Sum() - note.noteValue);
            note.octave = byte(octave.Sum() - note.octave);
        }
        else
        {
            // A note with none of the three flags is left wholly unchanged, including its scale
            // steps and semitone offset.
            continue;
        }
        // Offsets relative to the note change sign, so a step above the note becomes a step below
        // the mirrored one.
        note.scaleSteps = byte(-note.scaleSteps);
        note.semitoneOffset = byte(-note.semitoneOffset);
    }
}

void delay_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    if (IsTrackCall(c))
        ForEachInstanceOfRange(inst, [c](PhraseInstance* i) { DelayRangeInstance(c, i); });
    else
        DelayInstance(c, inst);
}

void rotate_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    // On a track call the rows are read at tick 0, so all phrases share one percentage and grid; a
    // single phrase reads them at its own position.
    if (IsTrackCall(c))
        ForEachInstanceOfRange(inst, [c](PhraseInstance* i) { RotateInstance(c, i, 0); });
    else
        RotateInstance(c, inst, inst->Position());
}

// Runs in three stages: decide whether the stored formula can be used, slice the phrase or the
// range, then write the formula and the new slice limit back to the rows.
void slice_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->CountRows() <= kSliceRest)
        return;
    const bool track = IsTrackCall(c);
    const int64_t tick = track ? 0 : inst->Position();
    const SliceSettings settings = ReadSliceSettings(c, tick);
    const int32_t packed = PackSliceSettings(settings);
    phrase_control& formulaRow = c->rows.ItemAt(kSliceFormula);
    // Mode 0 starts with an empty formula. Mode 1 reuses the stored one because the packed
    // settings equal those it was saved with. Mode 2 takes a hand-edited one, and the edit mark is
    // tested first so that it wins even when the settings are unchanged.
    int mode = 0;
    if (formulaRow.rnd.s1 == kFormulaEdited)
        mode = 2;
    else if (packed == formulaRow.user_int)
        mode = 1;

    TArray<int> formula;
    if (mode != 0)
    {
        const int points = c->CountEnvelopePoints(kSliceFormula);
        for (int k = 0; k < points; k++)
        {
            int entry = 0;
            c->ControlPointAt(kSliceFormula, k, &entry, nullptr);
            formula.AddItem(entry);
        }
    }

    // Random draws advance this local state, which one track call shares across its phrases, so
    // the outcome for a phrase depends on those sliced before it.
    rnd_context rnd = RowRandomCopy(c, 0);
    const float repeat = Fraction(Value(c, kSliceRepeat, tick));
    const float rest = Fraction(Value(c, kSliceRest, tick));
    int maximum = kTrackSliceMaximum;
    if (track)
    {
        ForEachInstanceOfRange(inst,
                               [&](PhraseInstance* i)
                               {
                                   // The four slice settings are read again at each phrase's
                                   // position, whereas the mode, repeat and silence fractions come
                                   // from tick 0 for the whole range.
                                   const SliceSettings own = ReadSliceSettings(c, i->Position());
                                   SliceInstance(i, own, &rnd, mode, formula, repeat, rest);
                               });
    }
    else
    {
        maximum = SliceInstance(inst, settings, &rnd, mode, formula, repeat, rest);
    }

    phrase_control& countRow = c->rows.ItemAt(kSliceCount);
    // Limits the slice count row to the number the slicing returned and pulls a larger value down
    // with it.
    countRow.max = static_cast<float>(maximum);
    if (countRow.value > countRow.max)
        countRow.value = countRow.max;

    // In mode 1 the stored points already belong to these settings. Otherwise they are cleared
    // first, since new ones are appended, and the packed settings are saved beside them so the
    // next call with the same settings can reuse them.
    if (mode != 1)
    {
        c->ClearControlPoints(kSliceFormula);
        for (int entry : formula)
            c->AddControlPointAsLast(kSliceFormula, entry, 0.0f, 0);
        c->rows.ItemAt(kSliceFormula).user_int = packed;
    }
    // The edit mark serves one call only. The edited formula has just been saved with the current
    // settings, so it is found again through mode 1.
    c->rows.ItemAt(kSliceFormula).rnd.s1 = 0;
}

void rerhythmize_phrase_function(PhraseController* c, PhraseInstance* inst,
                                 controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    // One random state serves the whole range, so successive phrases continue the same sequence
    // instead of each restarting it.
    rnd_context rnd = RowRandomCopy(c, 0);
    if (IsTrackCall(c))
        ForEachInstanceOfRange(inst, [&](PhraseInstance* i) { RhythmizeInstance(c, i, &rnd); });
    else
        RhythmizeInstance(c, inst, &rnd);
}

void insert_connecting_notes_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters*)
{
    if (c == nullptr || inst == nullptr || IsTrackCall(c))
        return;
    const int64_t position = inst->Position();
    // The count is capped even though the row ends at 32, since a stored value may exceed the
    // row's range.
    const int count = std::min(IntValue(c, 0, position), kMaxConnectingNotes);
    const int mode = IntValue(c, 1, position);
    const int length = ConnectingNoteLength(IntValue(c, 2, position));
    rnd_context rnd = RowRandomCopy(c, 0);
    inst->renderedNotes.InsertConnectingNotes(count, mode, length, &rnd);
}

// Needs a target note to lead to. One supplied in the parameter bag takes precedence and makes the
// track lookup unnecessary; otherwise the first note of the phrase that follows is used.
void insert_lead_in_notes_function(PhraseController* c, PhraseInstance* inst,
                                   controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || IsTrackCall(c))
        return;
    const int position = inst->Position();
    const int v = IntValue(c, 0, position);
    const int length = ConnectingNoteLength(IntValue(c, 1, position));
    rnd_context rnd = RowRandomCopy(c, 0);

    int target = 0;
    if (bag != nullptr && bag->HasParameter(kTargetNoteKey))
    {
        target = bag->GetInt32(kTargetNoteKey);
    }
    else
    {
        Track* track = inst->GetTrack();
        if (track == nullptr)
            return;
        // The next phrase is looked up at the tick where this one ends.
        const int end = ClampToInt(static_cast<int64_t>(position) + inst->Length());
        PhraseInstance* next = track->LocatePhraseBeginningAtTime(end, true);
        // Without a following phrase, or with an empty one, there is no target, so this phrase is
        // left as it is.
        if (next == nullptr || next->renderedNotes.IsEmpty())
            return;
        target = next->renderedNotes.EventAt(0).renderedNote;
    }
    Scale* scale = bag != nullptr ? bag->GetScale(position) : nullptr;
    // Splits the position item into a note count and a kind: item 4 gives two notes of kind 1,
    // item 2 one note of kind 2. Items 2 and 5, and any value outside the list, keep kind 2.
    const int count = v < 3 ? 1 : 2;
    int kind = 2;
    if (v == 0 || v == 3)
        kind = 0;
    else if (v == 1 || v == 4)
        kind = 1;
    inst->renderedNotes.ConnectToNextPhrase(count, kind, length, &rnd, target, scale);
}
