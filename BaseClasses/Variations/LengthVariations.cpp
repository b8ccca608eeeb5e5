/*
 * Five phrase variations live here: cutting rests, changing note lengths in two forms, thinning a
 * rhythm, and making notes monophonic. A set-up function fills a controller's header and rows and
 * stores the matching work function, which later reads its settings by row index, so the order of
 * the AddRow calls and those indexes must agree. Work functions edit renderedNotes in place.
 * Except for the simplifier, they first test for a track call, where the instance pointer stands
 * for a track_range; WalkRange then hands over the phrases inside it. Tick sums are done in 64
 * bits and narrowed by ClampToInt at the end.
 */
#include "LengthVariations.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TArray.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int kRowUserInt = 48;
// Floor in ticks for the v2 lengths and for the shortest division, so neither can shrink a note to
// nothing.
constexpr int kMinLength = 16;
constexpr int kBeat = 256;
// What GetShortestSections answers when the list has fewer than two starts.
constexpr int kNoShortest = 10000000;
// Starting value of the minimum taken over a track. It lies below kNoShortest, so a phrase with
// fewer than two starts cannot influence the result.
constexpr int kTrackShortestCeiling = 4096;
// MakeMonophonic reads a negative limit as none.
constexpr int kNoLimit = -256;

const char* const kNoteLengthsTip =
    "Specify the note lengths in phrase or tracks.\nNotes can last until the next event,\nor can "
    "have equal lengths.";

// Saturates instead of wrapping, so an extreme position plus offset stays at the end of the int
// range and keeps its sign.
int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Truncation toward zero; NaN gives 0 and the result saturates far enough
// inside int64 that adding a tick count cannot overflow.
int64_t Trunc64(double v)
{
    // Converting a double outside the int64 range is undefined, so the limits are tested before
    // the cast. NaN has to be tested first: it compares false with both bounds and would otherwise
    // reach the cast.
    constexpr double kBound = 4611686018427387904.0; // 2^62
    if (std::isnan(v))
        return 0;
    if (v >= kBound)
        return INT64_C(1) << 62;
    if (v <= -kBound)
        return -(INT64_C(1) << 62);
    return static_cast<int64_t>(v);
}

// A null midText keeps whatever text the new row already has, while an empty string replaces it.
int AddRow(PhraseController* c, const generator_row_desc& desc, const char* midText, int userInt)
{
    const int index = AddGeneratorRow(c, desc);
    phrase_control& row = c->rows.ItemAt(index);
    if (midText != nullptr)
        row.mid_text = midText;
    row.user_int = userInt;
    return index;
}

// Emptying the rows matters when a controller is set up again: the work functions expect the first
// row added afterwards at index 0.
void StartController(PhraseController* c, const char* name, const char* help, uint32_t flags,
                     int category)
{
    c->name = name;
    c->help = help;
    c->flags = flags;
    c->category = category;
    c->rows.MakeEmpty();
}

// Must be asked before any instance method is used on the work function's argument, because on a
// track call that pointer is read through AsTrackRange.
bool IsTrackCall(const PhraseController* c)
{
    return (c->flags & PCF_TRACK_CALL) != 0;
}

// Instances of the range that reach into [start, end), in list order, with
// their index in the list (the sustain and monophony rules look ahead).
template <class F> void WalkRange(track_range* range, F&& apply)
{
    if (range == nullptr || range->phrases == nullptr)
        return;
    TList<PhraseInstance*>& list = *range->phrases;
    const int count = list.CountItems();
    for (int k = 0; k < count; k++)
    {
        PhraseInstance* phrase = list.ItemAt(k);
        // Empty slots are skipped but still counted in k, so the index given to apply remains a
        // true list index.
        if (phrase == nullptr)
            continue;
        const int place = TrackRangePlace(range, phrase);
        // Ending the walk here relies on the list being in time order: once one phrase lies past
        // the range, the following ones do too.
        if (place > 0)
            break;
        if (place < 0)
            continue;
        apply(phrase, k);
    }
}

int NoteTick(const PhraseInstance* phrase, const PhraseNoteEvent& note)
{
    return ClampToInt(static_cast<int64_t>(phrase->Position()) + note.start);
}

// ---- Adjust Note Lengths v2 ----

int AdjustedLengthV2(int mode, float p, int length)
{
    int64_t result;
    switch (mode)
    {
    // Two straight lines that meet at 512 ticks for p = 0.5, with finer control below it. p = 0.25
    // gives 256, p = 0.75 gives 0.25 * 12 * 256 + 512 = 1280, and p = 1 gives 2048.
    case 0:
        if (p < 0.5f)
            result = Trunc64(p * 4.0f * 256.0f);
        else
            result = Trunc64((p - 0.5f) * 12.0f * 256.0f) + 512;
        return ClampToInt(std::max<int64_t>(result, kMinLength));
    // Scales the old length, with p = 0.5 as the neutral point. Below it the factor is 2p, so p =
    // 0.25 halves the note; above it the factor climbs from 1 to 8, so 256 ticks become 2048 at p
    // = 1.
    case 1:
        if (p < 0.5f)
            result = Trunc64(static_cast<float>(length) / 256.0f * p * 2.0f * 256.0f);
        else
            result =
                Trunc64(((p - 0.5f) * 14.0f + 1.0f) * static_cast<float>(length) / 256.0f * 256.0f);
        return ClampToInt(std::max<int64_t>(result, kMinLength));
    // Shifts the old length by -1024 to +1024 ticks for p from 0 to 1, with no shift at 0.5. A
    // 300-tick note at p = 0.25 gets an offset of -512 and ends at the 16-tick floor.
    case 2:
    {
        const int64_t offset = Trunc64((p * 8.0f - 4.0f) * 256.0f);
        // Saturating: an infinite offset must not wrap around.
        result = offset > INT32_MAX || offset < INT32_MIN ? offset : offset + length;
        return result <= kMinLength ? kMinLength : ClampToInt(result);
    }
    // An unknown mode returns the length as it came, without applying the floor.
    default:
        return length;
    }
}

void AdjustV2Instance(PhraseController* c, PhraseInstance* phrase, int mode)
{
    for (PhraseNoteEvent& note : phrase->renderedNotes.events)
    {
        // The parameter is looked up at the note's own song tick, so a value that changes over
        // time shapes the notes of one phrase differently. The mode is fixed by the caller.
        const float p = c->FindValue(1, NoteTick(phrase, note), nullptr);
        note.length = AdjustedLengthV2(mode, p, note.length);
    }
}

// ---- Adjust Note Lengths ----

int CappedLength(unsigned mode, int64_t length)
{
    // Indexed by mode; entry 0 is not used because mode 0 has no cap. In mode 2 a gap of 900 ticks
    // becomes 768, while one of 300 stays 300.
    static const int kCaps[5] = {0, 1024, 768, 512, 256};
    if (mode >= 1 && mode <= 4)
        length = std::min<int64_t>(length, kCaps[mode]);
    return ClampToInt(length);
}

// Stretches or trims a note up to the next event that SameNoteAs matches, or up to the phrase end
// if none follows. The search takes the first match in list order, which is the nearest one as
// long as the events are sorted by start.
void SustainInstance(PhraseNoteList& notes, unsigned mode)
{
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        // Taken from the old length, before this note is rewritten. Matching notes that begin
        // inside the old length are passed over: with a note at 0 lasting 100 and matches at 50
        // and 300, the new length is 300.
        const int64_t end = note.End();
        int64_t next = notes.phraseLength;
        for (int j = i + 1; j < count; j++)
        {
            const PhraseNoteEvent& later = notes.EventAt(j);
            if (later.start >= end && later.SameNoteAs(note))
            {
                next = later.start;
                break;
            }
        }
        // A note at or past the phrase end has nowhere to sustain to.
        if (next > note.start)
            note.length = CappedLength(mode, next - note.start);
    }
}

// The track form of sustaining. It also looks into later phrases of the list, even those beyond
// the range, so a note can last across a phrase border. Candidates are chosen by nominal start,
// but the length is measured between the actual starts.
void SustainOnRange(track_range* range, PhraseInstance* phrase, int index, unsigned mode)
{
    TList<PhraseInstance*>& list = *range->phrases;
    const int listCount = list.CountItems();
    PhraseNoteList& notes = phrase->renderedNotes;
    const int64_t position = phrase->Position();
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        // Comparing nominal starts keeps notes meant for the same moment from being taken as each
        // other's successor when their actual starts differ slightly.
        const int64_t grid = position + note.NominalStart();
        bool found = false;
        int64_t next = 0;
        for (int j = i + 1; j < count; j++)
        {
            const PhraseNoteEvent& later = notes.EventAt(j);
            if (position + later.NominalStart() > grid && later.SameNoteAs(note))
            {
                // The earliest actual start wins rather than the first in the list, since the
                // order of actual starts may differ from the nominal one.
                const int64_t t = position + later.start;
                if (!found || t < next)
                    next = t;
                found = true;
            }
        }
        for (int m = index + 1; m < listCount; m++)
        {
            PhraseInstance* other = list.ItemAt(m);
            if (other == nullptr)
                continue;
            const int64_t otherPosition = other->Position();
            // A match that sounds before this phrase begins settles the search, which avoids
            // scanning the rest of the track for the note. A match at tick 0 or earlier does not
            // end it.
            if (found && next > 0 && next < otherPosition)
                break;
            for (const PhraseNoteEvent& q : other->renderedNotes.events)
            {
                if (otherPosition + q.NominalStart() > grid && q.SameNoteAs(note))
                {
                    const int64_t t = otherPosition + q.start;
                    if (!found || t < next)
                        next = t;
                    found = true;
                }
            }
        }
        // Without a successor the note lasts to the end of its own phrase, not to the end of the
        // range.
        if (!found)
            next = position + phrase->Length();
        const int64_t length = next - (position + note.start);
        // Since the choice was made on nominal starts, the actual gap can be zero or negative; the
        // note then keeps its length. With a phrase at 1024, a note at 0 and a successor at song
        // tick 2176, the gap is 1152, which mode 1 caps to 1024.
        if (length > 0)
            note.length = CappedLength(mode, length);
    }
}

void SetAllLengths(PhraseNoteList& notes, int length)
{
    for (PhraseNoteEvent& note : notes.events)
        note.length = length;
}

// Valid only for modes 6 to 12, which the caller's branches ensure; any other value would index
// outside the table. Mode 6 gives 512, mode 9 gives 128 and mode 12 gives 16.
int FixedLength(unsigned mode)
{
    static const int kLengths[7] = {512, 384, 256, 128, 64, 32, 16};
    return kLengths[mode - 6];
}

// ---- Rests ----

// Eighths of a beat into ticks.
int RestTicks(float v)
{
    // The added 0.1 lets a value just under a whole step count as that step: 2.95 becomes 3
    // eighths, which is 3 * 256 / 8 = 96 ticks.
    const int64_t eighths = Trunc64(std::floor(static_cast<double>(v) + 0.1));
    // The range is tested before multiplying, so a huge row value saturates and the result still
    // fits an int.
    const int64_t ticks = eighths > INT32_MAX / kBeat   ? INT32_MAX
                          : eighths < INT32_MIN / kBeat ? INT32_MIN
                                                        : eighths * kBeat;
    return static_cast<int>(ticks >> 3);
}

// Both times are in ticks. The start counts from the phrase position in the phrase form, and from
// a bar's beginning in the track form.
struct RestSettings
{
    int start;
    int length;
    bool restart;
};

RestSettings ReadRest(PhraseController* c, int tick)
{
    RestSettings rest;
    rest.start = RestTicks(c->FindValue(0, tick, nullptr));
    rest.length = RestTicks(c->FindValue(1, tick, nullptr));
    rest.restart = RowInt(c, 2, tick) > 0;
    return rest;
}

// Repeats the rest in the bars a phrase covers. Bar starts are worked out in song ticks from the
// signature and its origin, then turned into phrase ticks for RemoveTime.
void RestsOnRange(PhraseController* c, track_range* range, controller_parameters* bag)
{
    // A missing bag yields a 0/0 signature, which fails the validity test below and makes the rest
    // repeat by the beat instead of by the bar.
    const Signature signature = bag != nullptr ? bag->signature : Signature{0, 0};
    const int64_t origin = bag != nullptr ? bag->signature_start : 0;
    int64_t beatUnit = 0;
    switch (signature.denominator)
    {
    case 1:
        beatUnit = 1024;
        break;
    case 2:
        beatUnit = 512;
        break;
    case 4:
        beatUnit = 256;
        break;
    case 8:
        beatUnit = 128;
        break;
    case 16:
        beatUnit = 64;
        break;
    default:
        break;
    }
    const bool valid = signature.numerator >= 1 && signature.numerator <= 16 && beatUnit != 0;
    // For example, 3/4 gives 256 * 3 = 768 ticks and 6/8 gives 128 * 6 = 768.
    const int64_t bar = valid ? beatUnit * signature.numerator : kBeat;
    WalkRange(range,
              [&](PhraseInstance* phrase, int)
              {
                  const int64_t position = phrase->Position();
                  const RestSettings rest = ReadRest(c, ClampToInt(position));
                  const int64_t length = phrase->Length();
                  // A rest that starts at or after the bar's length would fall into a following
                  // bar, so it is ignored, as are empty phrases and empty rests.
                  if (rest.start >= bar || length < 1 || rest.length <= 0)
                      return;
                  // Rounds down to the bar the phrase starts in: with origin 0, a bar of 1024 and
                  // a position of 2560, this is 2048. The first rest may therefore begin before
                  // the phrase, at a negative phrase tick.
                  const int64_t first = valid ? origin + bar * ((position - origin) / bar) : origin;
                  PhraseNoteList& notes = phrase->renderedNotes;
                  // Bars whose rest cannot touch a note only repeat the clean-up of the
                  // first call, so they are skipped (a long instance has many).
                  int64_t lowest = INT64_MAX;
                  int64_t highest = INT64_MIN;
                  // Measured before the first removal, because the bounds decide which later bars
                  // can matter.
                  for (const PhraseNoteEvent& note : notes.events)
                  {
                      lowest = std::min<int64_t>(lowest, note.start);
                      highest = std::max(highest, note.End());
                  }
                  const int64_t last = first + length;
                  notes.RemoveTime(ClampToInt(rest.start + first - position), rest.length,
                                   rest.restart, false);
                  if (notes.IsEmpty())
                      return;
                  // Later bars whose rest cannot touch a note would only repeat the
                  // clean-up of the first call, so only the bars that reach the notes
                  // run (a long instance in a short bar has very many).
                  const int64_t above = lowest - rest.length - rest.start + position;
                  // A rest in the bar at f covers song ticks from f + start for its length. It
                  // reaches the notes only if f is greater than above and less than this bound.
                  const int64_t below = std::min(last, highest - rest.start + position);
                  // The first bar is already done, so counting starts at 1 and jumps ahead when
                  // the notes begin later. With first 0, a bar of 1024 and above at 2500, k
                  // becomes 3 and the loop starts at 3072, the first bar past 2500.
                  int64_t k = 1;
                  if (above >= first + bar)
                      k = (above - first) / bar + 1;
                  for (int64_t f = first + k * bar; f < below; f += bar)
                      notes.RemoveTime(ClampToInt(rest.start + f - position), rest.length,
                                       rest.restart, false);
              });
}

// ---- Simplify Phrase ----

struct Section
{
    // Phrase-relative start shared by the notes of the run. The span reaches to the next section's
    // start, or to the end of the instance for the last one; the section with the lowest weight is
    // the one removed.
    int64_t start;
    int64_t span;
    int64_t weight;
    int first; // index of the note that opened it
    int count; // notes in its run
};

// With the starts in order the notes at a section's start are its run; else
// they are searched for over the whole list.
int64_t SectionWeight(const PhraseNoteList& notes, const Section& section, bool sorted,
                      TArray<int>& at)
{
    const int64_t start = section.start;
    const int64_t span = section.span;
    // Starts less than 16 ticks from a beat count as on it, so slightly shifted notes keep their
    // metric importance: 250 and 265 both snap to 256.
    const int64_t r = start % kBeat;
    int64_t p = start;
    if (r < 16)
        p = start - r;
    else if (r > 240)
        p = start - r + kBeat;
    // Metric position scales the span. For a span of 256, an off-beat start weighs 128, an
    // ordinary beat 256, tick 512 weighs 320 and tick 0 weighs 384.
    int64_t weight;
    if (p % kBeat != 0)
        weight = span >> 1;
    else if (p == 512)
        weight = span + (span >> 2);
    else if (p == 0)
        weight = span + (span >> 1);
    else
        weight = span;
    at.MakeEmpty();
    if (sorted)
    {
        for (int i = section.first; i < section.first + section.count; i++)
            at.Add(i);
    }
    else
    {
        notes.GetEventsStartingAtTime(at, static_cast<int>(start), 0);
    }
    // The highest kind among the notes decides: 2 if a chord or scale note carries a semitone
    // offset, 1 if such notes have none, and 0 if no note has those flags.
    int kind = 0;
    for (int index : at)
    {
        const PhraseNoteEvent& note = notes.EventAt(index);
        if ((note.flags & (kNoteChord | kNoteScale)) == 0)
            continue;
        kind = std::max(kind, note.semitoneOffset != 0 ? 2 : 1);
    }
    // Offset notes lose a quarter and so tend to go first, plain chord or scale notes lose an
    // eighth, and the rest gain an eighth. A weight of 320 becomes 240, 280 or 360.
    if (kind == 2)
        weight -= weight >> 2;
    else if (kind == 1)
        weight -= weight >> 3;
    else
        weight += weight >> 3;
    // A quarter of each note's length is added, so full chords and long notes are harder to remove
    // than short single ones.
    for (int index : at)
        weight += notes.EventAt(index).length >> 2;
    return weight;
}

// One pass; false when there was nothing left to simplify.
bool SimplifyOnce(PhraseNoteList& notes, int64_t instanceLength, TArray<Section>& sections,
                  TArray<int>& scratch)
{
    // The caller lends both arrays so that their storage can be reused between passes; their old
    // contents mean nothing here.
    sections.MakeEmpty();
    bool any = false;
    bool sorted = true;
    int64_t previous = 0;
    const int noteCount = notes.CountEvents();
    for (int i = 0; i < noteCount; i++)
    {
        const PhraseNoteEvent& note = notes.EventAt(i);
        // Neighbours with an equal start join one section. If the list is out of order, the same
        // start can open several sections, which is why the weight is then gathered by searching.
        if (any && note.start == previous)
        {
            sections.ItemAt(sections.CountItems() - 1).count++;
            continue;
        }
        if (any && note.start < previous)
            sorted = false;
        if (!sections.IsEmpty())
        {
            Section& last = sections.ItemAt(sections.CountItems() - 1);
            last.span = note.start - last.start;
        }
        // The span first assumes that nothing follows; the next section's start corrects it, so
        // only the last section keeps the distance to the instance end.
        sections.Add(Section{note.start, instanceLength - note.start, 0, i, 1});
        previous = note.start;
        any = true;
    }
    const int count = sections.CountItems();
    // Two sections mean two different starts, so removing one can never empty the phrase.
    if (count < 2)
        return false;
    int chosen = 0;
    for (int i = 0; i < count; i++)
    {
        Section& section = sections.ItemAt(i);
        section.weight = SectionWeight(notes, section, sorted, scratch);
        // The strict comparison keeps the earliest section when weights are equal.
        if (section.weight < sections.ItemAt(chosen).weight)
            chosen = i;
    }
    // Copied because its start and span are still needed after the notes have changed.
    const Section removed = sections.ItemAt(chosen);
    // The argument is a start tick, not an index into the events.
    notes.RemoveEventAt(static_cast<int>(removed.start));
    const bool last = chosen == count - 1;
    // The freed time goes to the preceding notes only if there are any and the right neighbour is
    // missing or heavier than the left one. Otherwise the gap stays silent.
    if (chosen != 0 &&
        (last || sections.ItemAt(chosen - 1).weight < sections.ItemAt(chosen + 1).weight))
    {
        scratch.MakeEmpty();
        // Only notes that end within the last beat before the removed start are extended; notes
        // that stopped earlier keep their rest. A note at 0 lasting 256 before a removed section
        // at 256 with span 256 grows to 512.
        notes.GetEventsEndingBetweenTime(scratch, ClampToInt(removed.start - kBeat),
                                         static_cast<int>(removed.start));
        for (int index : scratch)
        {
            PhraseNoteEvent& note = notes.EventAt(index);
            note.length = ClampToInt(note.length + removed.span);
        }
        // The added span may push a note into a later one, so overlaps are settled before the next
        // pass weighs the lengths.
        notes.CheckOverlappingNotesAndSetLengths();
    }
    return true;
}
} // namespace

void InitRestsController(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Rests", "You can add rests to a phrase or track using this variation",
                    PCF_TRACK_CAPABLE, 2);
    AddRow(c,
           {"start", "Start",
            "Start of the rest.\nFor phrases it is an offset from the phrase position.\nWhen "
            "applied to a track, this is an offset from each bar.",
            "+%8s", 0, 0.0f, 128.0f, 0.0f, 0x1f01000001ull, "+0", "+16"},
           "", kRowUserInt);
    // The row counts eighths of a beat although its labels show beats: the default 8 is 256 ticks,
    // and the maximum 128 is 4096 ticks or 16 beats.
    AddRow(c,
           {"length", "Length", "Length of the rest in beats.", "%8s", 0, 0.0f, 128.0f, 8.0f,
            0x1f01000001ull, "0", "16"},
           "", kRowUserInt);
    AddRow(c,
           {"restart", "Allow Notes To Restart After Rest",
            "When a note to be removed ends after the rest,\nit can be removed or restarted.",
            "%.0f", 2, 0.0f, 1.0f, 0.0f, 0x3901000001ull},
           nullptr, 100);
    c->work = rests_function;
}

void InitAdjustNoteLengthsController(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Adjust Note Lengths",
                    "You have great control over note lengths using this variation",
                    PCF_TRACK_CAPABLE, 2);
    // The text before the first bar is the caption; the choices after it count from 0 and are the
    // mode numbers. Modes 0 to 4 sustain, 5 takes the shortest division and 6 to 12 index the
    // fixed lengths, so reordering the text means changing those tables and branches too. Values
    // above 12 leave the notes alone.
    AddRow(c,
           {"notelengths",
            "Note Lengths|Sustain Notes|Sustain Notes - Maximum 4 Quarter Notes|Sustain Notes - "
            "Maximum 3/4|Sustain Notes - Maximum 2/4|Sustain Notes - Maximum 1/4|Equal Lengths - "
            "Shortest Division|Equal Lengths - 2/4|Equal Lengths - 3/8|Equal Lengths - "
            "1/4|Equal Lengths - 1/8|Equal Lengths - 1/16|Equal Lengths - 1/32|Equal Lengths - "
            "1/64",
            kNoteLengthsTip, "", 3, 0.0f, 15.0f, 0.0f, 0x3901000001ull},
           nullptr, 100);
    c->work = adjust_note_lengths_function;
}

void InitAdjustNoteLengthsControllerV2(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Adjust Note Lengths v2",
                    "You have great control over note lengths using this variation",
                    PCF_TRACK_CAPABLE, 2);
    AddRow(c,
           {"notelengths",
            "Note Lengths|Set Equal Lengths:|Change By Percentage:|Change By Offset:",
            kNoteLengthsTip, "", 3, 0.0f, 2.0f, 0.0f, 0x3901000001ull},
           nullptr, 100);
    // The default 0.5 is the neutral point of AdjustedLengthV2: percentage and offset leave notes
    // of at least 16 ticks unchanged, while equal lengths give 512.
    AddRow(c,
           {"parameter", "Length", "Length or percentage depending on the note length option.", "",
            0, 0.0f, 1.0f, 0.5f, 0x301000001ull, "-", "+"},
           "", kRowUserInt);
    c->work = adjust_note_lengths_function_v2;
}

void InitSimplifyPhrase(PhraseController* c)
{
    if (c == nullptr)
        return;
    // Not marked as track capable, because simplify_phrase_function has no track branch and uses
    // its argument directly as an instance.
    StartController(c, "Simplify Phrase",
                    "The rhythm can be simplified with this variation by omitting short, or less "
                    "important notes.\nEnter the number of simplification steps to execute.",
                    PCF_RENDER_AFTER, 4);
    AddRow(c,
           {"steps", "Steps", "The number of simplification steps to execute.", "%.0f", 0, 0.0f,
            20.0f, 1.0f, 0x301000001ull, "0", "20"},
           "", kRowUserInt);
    c->work = simplify_phrase_function;
}

void InitMakeMonophonicController(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Make Monophonic",
                    "Make notes shorter if they overlap in time to make monophonic phrases.",
                    PCF_RENDER_AFTER | PCF_TRACK_CAPABLE, 1);
    // The chosen item, counted from 0 after the caption, goes straight to MakeMonophonic as its
    // mode; the default is item 1, the highest note.
    AddRow(c,
           {"sametime", "Concurrent Notes|Use Lowest|Use Highest|Use Random",
            "Choose what to do with notes beginning at the same time. Only one note can remain, "
            "this can be the lowest, highest or random note.",
            "", 3, 0.0f, 2.0f, 1.0f, 0x3901000001ull},
           nullptr, kRowUserInt);
    c->work = make_monophonic_function;
}

void rests_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    // Has to come first, since the position read below is meaningful only for a real instance.
    if (IsTrackCall(c))
    {
        RestsOnRange(c, AsTrackRange(inst), bag);
        return;
    }
    const RestSettings rest = ReadRest(c, inst->Position());
    // The row starts at 0; a negative length would remove time backwards.
    if (rest.length <= 0)
        return;
    inst->renderedNotes.RemoveTime(rest.start, rest.length, rest.restart, false);
}

void adjust_note_lengths_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    const bool track = IsTrackCall(c);
    track_range* range = track ? AsTrackRange(inst) : nullptr;
    // Mode 5 loops over the phrases itself, without the null test in WalkRange, so the list is
    // checked here.
    if (track && range->phrases == nullptr)
        return;
    // On a range the mode is read where the range starts.
    const int tick = track ? range->start : inst->Position();
    // As unsigned, a negative row value becomes very large, misses all the branches below and
    // leaves the notes untouched.
    const unsigned mode = static_cast<unsigned>(RowInt(c, 0, tick));
    if (mode <= 4)
    {
        if (!track)
            SustainInstance(inst->renderedNotes, mode);
        else
            WalkRange(range, [&](PhraseInstance* phrase, int index)
                      { SustainOnRange(range, phrase, index, mode); });
    }
    else if (mode == 5)
    {
        if (!track)
        {
            PhraseNoteList& notes = inst->renderedNotes;
            const int shortest = notes.GetShortestSections(notes.phraseLength, false, nullptr);
            // Fewer than two distinct starts: no division to take.
            if (shortest < kNoShortest)
                SetAllLengths(notes, std::max(kMinLength, shortest));
            return;
        }
        int shortest = kTrackShortestCeiling;
        // Looks at the whole list, not just the range, so the division does not depend on which
        // part is being processed. Shortest sections of 128 and 64 give 64 to the range's notes;
        // if no phrase has a division, the ceiling of 4096 remains.
        for (PhraseInstance* phrase : *range->phrases)
        {
            if (phrase == nullptr)
                continue;
            const PhraseNoteList& notes = phrase->renderedNotes;
            shortest =
                std::min(shortest, notes.GetShortestSections(notes.phraseLength, false, nullptr));
        }
        shortest = std::max(shortest, kMinLength);
        WalkRange(range, [&](PhraseInstance* phrase, int)
                  { SetAllLengths(phrase->renderedNotes, shortest); });
    }
    else if (mode <= 12)
    {
        const int length = FixedLength(mode);
        if (!track)
            SetAllLengths(inst->renderedNotes, length);
        else
            WalkRange(range, [&](PhraseInstance* phrase, int)
                      { SetAllLengths(phrase->renderedNotes, length); });
    }
}

void adjust_note_lengths_function_v2(PhraseController* c, PhraseInstance* inst,
                                     controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    if (!IsTrackCall(c))
    {
        AdjustV2Instance(c, inst, RowInt(c, 0, inst->Position()));
        return;
    }
    track_range* range = AsTrackRange(inst);
    // One mode serves the entire range, read at its start, while the parameter is still read per
    // note.
    const int mode = RowInt(c, 0, range->start);
    WalkRange(range, [&](PhraseInstance* phrase, int) { AdjustV2Instance(c, phrase, mode); });
}

void simplify_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    PhraseNoteList& notes = inst->renderedNotes;
    int steps = RowInt(c, 0, inst->Position());
    const int64_t length = inst->Length();
    TArray<Section> sections;
    TArray<int> scratch;
    // Every pass removes at least one start, so the loop ends however large steps is.
    while (steps > 0 && notes.CountEvents() >= 2)
    {
        // False means a single start is left, so further steps would have nothing to drop.
        if (!SimplifyOnce(notes, length, sections, scratch))
            break;
        steps--;
    }
}

void make_monophonic_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    const bool track = IsTrackCall(c);
    track_range* range = track ? AsTrackRange(inst) : nullptr;
    // Read once, at the range start on a track, so phrases cannot follow different rules within
    // one run.
    const int mode = RowInt(c, 0, track ? range->start : inst->Position());
    // A copy, so the stored seed never advances and every run draws alike.
    rnd_context copy = RowRandomCopy(c, 0);
    if (!track)
    {
        inst->renderedNotes.MakeMonophonic(mode, kNoLimit, &copy);
        return;
    }
    WalkRange(range,
              [&](PhraseInstance* phrase, int index)
              {
                  // Distance to the next phrase, so that notes need not sound into it: positions
                  // 1024 and 3072 give 2048. The limit stays off for the last phrase, before an
                  // empty slot, or when the next phrase does not start later.
                  int limit = kNoLimit;
                  if (index + 1 < range->phrases->CountItems())
                  {
                      const PhraseInstance* next = range->phrases->ItemAt(index + 1);
                      if (next != nullptr && next->Position() > phrase->Position())
                          limit = ClampToInt(static_cast<int64_t>(next->Position()) -
                                             phrase->Position());
                  }
                  // The phrases share one generator copy, so random choices continue through the
                  // track instead of repeating per phrase.
                  phrase->renderedNotes.MakeMonophonic(mode, limit, &copy);
              });
}
