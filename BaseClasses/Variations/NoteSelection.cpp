/*
 * Picks notes out of a phrase's rendered list and removes, splits, merges or re-indexes them in
 * place. GetEvents turns a selection kind and a parameter into list indexes, which the remove and
 * double paths consume before they change the list, since a later change would make them stale.
 * The initializers fill a controller's rows in the order the row enums expect and install a work
 * function, which reads those rows at song ticks. When PCF_TRACK_CALL is set, the remove, double,
 * join and short-note functions treat their instance pointer as a track range and visit its
 * phrases; swapping and permuting take a single instance.
 */
#include "NoteSelection.h"

#include "BasicChord.h"
#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int kBeat = 256;
constexpr int kTwoBeats = 512;
constexpr int kChordTable = 12;
constexpr int kDefaultChordNotes = 3;
constexpr short kNoRendered = kRenderedNoteNone;
constexpr int kLineLevel = 2;
constexpr int kChordLevel = 3;

// Sums of positions and lengths are formed in 64 bits and saturated here, so a result past the int
// range sticks at the limit instead of wrapping to the other sign.
int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Plain chord note: a chord index counted from the bottom.
bool IsPlainChordNote(const PhraseNoteEvent& note)
{
    // A note counted from the top is left out because its index has another meaning there: -1 is
    // the highest chord note, not a place from the bottom.
    return (note.flags & kNoteChord) != 0 && (note.flags & kNoteFromTop) == 0;
}

// The track-range walk shared by the track-capable entries: instances that
// reach into [start, end), in list order.
template <class F> void WalkRange(track_range* range, F&& apply)
{
    if (range == nullptr || range->phrases == nullptr)
        return;
    for (PhraseInstance* phrase : *range->phrases)
    {
        if (phrase == nullptr)
            continue;
        // A positive place ends the walk and a negative one just skips the phrase, so the list
        // must be in time order; a late phrase placed early would hide those after it.
        const int place = TrackRangePlace(range, phrase);
        if (place > 0)
            break;
        if (place < 0)
            continue;
        apply(phrase);
    }
}

// Without a bag, or without a chord at the tick, a three-note chord is assumed. Swapping takes the
// top index from this count, and permuting takes the range of its shuffle.
int ChordNoteCount(controller_parameters* bag, int tick)
{
    if (bag == nullptr)
        return kDefaultChordNotes;
    const BasicChord* chord = bag->GetChord(tick);
    return chord != nullptr ? chord->noteCount : kDefaultChordNotes;
}

// The optional texts and numbers are written after the row exists. A null text or a negative
// number leaves what AddGeneratorRow put there.
void AddRow(PhraseController* c, const generator_row_desc& desc, const char* midText = nullptr,
            int userInt = -1)
{
    const int index = AddGeneratorRow(c, desc);
    phrase_control& row = c->rows.ItemAt(index);
    if (midText != nullptr)
        row.mid_text = midText;
    if (userInt >= 0)
        row.user_int = userInt;
}

// Has to run before the first AddRow: it empties the rows, so initializing the same controller
// twice does not stack a second set and the row enums keep matching.
void StartController(PhraseController* c, const char* name, const char* help, uint32_t flags,
                     int category)
{
    c->name = name;
    c->help = help;
    c->flags = flags;
    c->category = category;
    c->rows.MakeEmpty();
}

constexpr const char* kSelectionTooltip =
    "Note selection\nThere are several ways\nnotes can be selected.";
constexpr const char* kParameterTooltip =
    "Index or time depending on the\nnote selection condition.";

// ---- GetEvents helpers ----
int SelectRandomNotes(const PhraseNoteList& notes, int p, TArray<int>& out, rnd_context* rnd)
{
    const int count = notes.CountEvents();
    // A single note costs one draw, while larger requests shuffle the full index list. The two
    // cases therefore consume the random sequence differently.
    if (p == 1)
    {
        out.AddItem(index_by_percent(count, rndflt_local(rnd)));
        return 1;
    }
    TArray<int> order;
    for (int i = 0; i < count; i++)
        order.AddItem(i);
    order.Permute(rnd);
    // Asking for more notes than exist takes them all: p = 5 on three notes yields three indexes,
    // in shuffled order and without repeats.
    const int take = std::min(p, count);
    for (int i = 0; i < take; i++)
        out.AddItem(order.ItemAt(i));
    return take;
}

// Draws among start times instead of notes, so the notes sharing a drawn time are selected
// together and more than p indexes may be appended.
void SelectRandomTimes(const PhraseNoteList& notes, int p, TArray<int>& out, rnd_context* rnd)
{
    const int times = notes.CountTimes();
    if (p == 1)
    {
        notes.GetNthTimeEvents(out, index_by_percent(times, rndflt_local(rnd)));
        return;
    }
    TArray<int> order;
    for (int i = 0; i < times; i++)
        order.AddItem(i);
    order.Permute(rnd);
    // The shuffled order holds time numbers, not note indexes. GetNthTimeEvents translates them,
    // and the cap keeps p = 8 on five times from reading past the order list.
    const int take = std::min(p, times);
    for (int i = 0; i < take; i++)
        notes.GetNthTimeEvents(out, order.ItemAt(i));
}

// For each run of consecutive notes with one start holding two or more, the
// shortest of the run (the first on a tie).
void SelectShortestOfEachRun(const PhraseNoteList& notes, TArray<int>& out)
{
    const int count = notes.CountEvents();
    int i = 0;
    while (i < count)
    {
        const int start = notes.EventAt(i).start;
        int shortest = i;
        int j = i + 1;
        // With starts 0, 0, 0, 256 and lengths 100, 40, 40, 80 the first run covers indexes 0 to 2
        // and yields index 1; the lone note at 256 yields nothing. Equal starts that are not
        // adjacent in the list count as separate runs.
        for (; j < count && notes.EventAt(j).start == start; j++)
        {
            if (notes.EventAt(j).length < notes.EventAt(shortest).length)
                shortest = j;
        }
        if (j - i >= 2)
            out.AddItem(shortest);
        i = j;
    }
}

// ---- Remove Note / Double Note ----
enum SelectionRow
{
    // The values are row numbers, so they must follow the order in which both initializers add
    // their rows.
    kSelectionRow = 0,
    kParameterRow = 1,
};

// Kind and parameter are read once, at the instance's start. A row value that changes further
// along the phrase has no effect on its later notes.
void SelectFor(PhraseController* c, PhraseInstance* instance, bool songTime, rnd_context* rnd,
               TArray<int>& out)
{
    const int tick = instance->Position();
    const int kind = RowInt(c, kSelectionRow, tick);
    const int p = RowInt(c, kParameterRow, tick);
    GetEvents(instance, kind, p, out, songTime, rnd);
}

// All indexes go to the list in one call, because removing notes one at a time would shift the
// indexes still waiting. For the random kinds they can arrive in shuffled order.
void RemoveSelected(PhraseController* c, PhraseInstance* instance, bool songTime,
                    rnd_context* rnd)
{
    TArray<int> selected;
    SelectFor(c, instance, songTime, rnd, selected);
    if (!selected.IsEmpty())
        instance->renderedNotes.RemoveEvents(selected);
}

// Selected indexes in ascending order without repeats.
void SortSelection(TArray<int>& selected)
{
    // Sorting puts repeats side by side, which the comparison with the previous item needs: 4, 1,
    // 4 becomes 1, 4, 4 and then 1, 4. A repeat left in would halve the same note twice.
    std::sort(selected.begin(), selected.end());
    TArray<int> unique;
    for (int i = 0; i < selected.CountItems(); i++)
    {
        if (i == 0 || selected.ItemAt(i) != selected.ItemAt(i - 1))
            unique.AddItem(selected.ItemAt(i));
    }
    selected = std::move(unique);
}

// Splits the selected notes from the last to the first: each keeps the first
// half, its copy takes the second half. Every source is halved before any
// copy goes in, so no insert shifts an index still to be split; the copies
// then go in one ordered pass, as inserting each in turn would place them.
void DoubleSelected(PhraseController* c, PhraseInstance* instance, bool songTime,
                    rnd_context* rnd, const track_range* range)
{
    TArray<int> selected;
    SelectFor(c, instance, songTime, rnd, selected);
    if (selected.IsEmpty())
        return;
    SortSelection(selected);
    PhraseNoteList& notes = instance->renderedNotes;
    // Kept in 64 bits so that adding a note's start for the range test cannot overflow.
    const int64_t position = instance->Position();
    PhraseNoteList copies;
    bool atLimit = false;
    for (int k = selected.CountItems() - 1; k >= 0; k--)
    {
        const int index = selected.ItemAt(k);
        if (index < 0 || index >= notes.CountEvents())
            continue;
        PhraseNoteEvent& source = notes.EventAt(index);
        if (range != nullptr)
        {
            // Walking from the last note, those past the range's end come
            // first: skip them rather than stop, or nothing would be split.
            const int64_t songStart = position + source.start;
            // The range is half open: a note exactly on its start is split, one exactly on its end
            // is left whole.
            if (songStart < range->start || songStart >= range->end)
                continue;
        }
        // The copy is taken before the source is shortened, so it inherits the pitch, flags and
        // velocity, and just its start and length are replaced.
        PhraseNoteEvent copy(source);
        // Halving rounds down and both parts get the same length: a note at 100 with length 5
        // becomes 100 with length 2 and 102 with length 2, so the odd tick is dropped.
        const int half = source.length >> 1;
        copy.length = half;
        copy.start = ClampToInt(static_cast<int64_t>(source.start) + half);
        source.length >>= 1;
        // Remembers whether any copy landed on the largest tick, which decides between the two
        // ways of inserting below.
        atLimit = atLimit || copy.start == INT32_MAX;
        copies.AddEvent(copy);
    }
    if (!atLimit)
    {
        notes.InsertEvents2(&copies, 0, INT32_MAX);
        return;
    }
    // The ordered pass stops at its limit tick; copies there go one by one.
    for (int i = 0; i < copies.CountEvents(); i++)
        notes.InsertEvent(&copies.EventAt(i), false);
}

// ---- Join Notes ----
enum JoinRow
{
    // Row numbers in the order InitializeNoteJoiner adds them. The line row is read on the track
    // path and the tolerance row on the single-instance path; the chord row serves both.
    kInhibitRow = 0,
    kInhibitChordRow = 1,
    kToleranceRow = 2,
};

// Tolerance in ticks: 100 % is a quarter note.
int ToleranceTicks(float percent)
{
    // A quarter is 256 ticks, so 50 % gives 128, and 33 % gives 84.48, which is cut to 84.
    const double ticks = static_cast<double>(percent) * 0.01 * kBeat;
    // NaN is caught here because neither the clamp nor the cast to int below can give it a defined
    // result.
    if (std::isnan(ticks))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(ticks), static_cast<double>(INT32_MIN),
                                       static_cast<double>(INT32_MAX)));
}

// Joins inside one phrase and leaves the merging to the note list. The chord row chooses between a
// plain join and one that is told where chords begin.
void JoinOnInstance(PhraseController* c, PhraseInstance* instance, controller_parameters* bag)
{
    const int position = instance->Position();
    const int chordMode = RowInt(c, kInhibitChordRow, position);
    const int tolerance = ToleranceTicks(c->FindValue(kToleranceRow, position, nullptr));
    PhraseNoteList& notes = instance->renderedNotes;
    if (chordMode == 0)
    {
        notes.JoinAllNotes(false, tolerance);
        return;
    }
    TArray<int> boundaries;
    // Without a bag the boundary list stays empty and the boundary-aware join still runs.
    if (bag != nullptr)
    {
        TList<BasicChord*> chords;
        const int end = ClampToInt(static_cast<int64_t>(position) + instance->Length());
        bag->GetAllChords(position, end, chords);
        for (BasicChord* chord : chords)
        {
            // Chords sit at song ticks but the notes count from the phrase start, so the position
            // is subtracted: a chord at 2048 in a phrase at 1536 becomes boundary 512.
            if (chord != nullptr)
                boundaries.AddItem(ClampToInt(static_cast<int64_t>(chord->position) - position));
        }
    }
    notes.JoinAllNotesExceptForChordBoundaries(boundaries, tolerance);
}

// Whether a line (level 2) or a chord (level 3) fragment starts exactly at a
// song tick, for the modes switched on.
struct BoundaryTest
{
    // While this is null no tick counts as a boundary, so joining goes on as if both modes were
    // off.
    Song* song = nullptr;
    bool lines = false;
    bool chords = false;

    bool StartsAt(int64_t tick) const
    {
        if (song == nullptr || (!lines && !chords))
            return false;
        // The lookup takes an int; a tick beyond that range is answered with no instead of being
        // cut down to some other tick.
        if (tick < INT32_MIN || tick > INT32_MAX)
            return false;
        const int t = static_cast<int>(tick);
        if (lines)
        {
            const SongFragment* line = song->LocateFragmentByTime(t, kLineLevel);
            // Covering the tick is not enough, the fragment has to begin on it: for tick 1100 a
            // line that starts at 1024 is no boundary.
            if (line != nullptr && line->position == t)
                return true;
        }
        if (chords)
        {
            const SongFragment* chord = song->LocateFragmentByTime(t, kChordLevel);
            if (chord != nullptr && chord->position == t)
                return true;
        }
        return false;
    }
};

// The first phrase that has a track supplies the song for the whole range. The phrase list must
// not be null, which JoinOnRange checks beforehand.
Song* RangeSong(const track_range* range)
{
    for (PhraseInstance* phrase : *range->phrases)
    {
        if (phrase != nullptr && phrase->GetTrack() != nullptr)
            return phrase->GetTrack()->GetSong();
    }
    return nullptr;
}

// Two notes without a rendered pitch hold the same marker value, so equality alone would merge
// them; the second test keeps them apart.
bool SameSoundingNote(short a, short b)
{
    return a == b && a != kNoRendered;
}

// Lets each note absorb later notes of the same pitch, first in its own phrase, then in the
// phrases that follow. It goes through the full phrase list without TrackRangePlace, and removes
// notes from later phrases before their own turn comes.
void JoinOnRange(PhraseController* c, track_range* range)
{
    if (range->phrases == nullptr)
        return;
    TList<PhraseInstance*>& phrases = *range->phrases;
    BoundaryTest boundary;
    boundary.song = RangeSong(range);
    const int instanceCount = phrases.CountItems();
    for (int k = 0; k < instanceCount; k++)
    {
        PhraseInstance* instance = phrases.ItemAt(k);
        if (instance == nullptr)
            continue;
        PhraseNoteList& notes = instance->renderedNotes;
        if (notes.IsEmpty())
            continue;
        const int64_t position = instance->Position();
        const int tick = instance->Position();
        // Both modes are read at the start of the phrase that owns the absorbing note, and they
        // also govern its joins into later phrases.
        boundary.lines = c->FindValue(kInhibitRow, tick, nullptr) != 0.0f;
        boundary.chords = c->FindValue(kInhibitChordRow, tick, nullptr) != 0.0f;
        // The count is read afresh on each pass because the loop body removes notes from this very
        // list.
        for (int d = 0; d < notes.CountEvents(); d++)
        {
            // Within the instance.
            int i = d + 1;
            while (i < notes.CountEvents())
            {
                // Both references are fetched again on each pass, since removing a note can move
                // the others in memory.
                PhraseNoteEvent& first = notes.EventAt(d);
                const PhraseNoteEvent& other = notes.EventAt(i);
                // Touching is enough: a note at 0 with length 100 absorbs one that starts at 100,
                // while a start at 101 is skipped. A start on a line or chord boundary is skipped
                // as well.
                if (other.start > first.End() ||
                    !SameSoundingNote(other.renderedNote, first.renderedNote) ||
                    boundary.StartsAt(position + other.start))
                {
                    i++;
                    continue;
                }
                // A note lying inside the first one disappears without changing it: 64 to 128
                // within 0 to 256 leaves the length at 256.
                if (other.End() >= first.End())
                    first.length = ClampToInt(other.End() - first.start);
                // The index stays put after a removal, because the next note has moved into this
                // place.
                notes.RemoveEvent(i);
            }
            // Across the following instances.
            const auto songEnd = [&]() { return position + notes.EventAt(d).End(); };
            int64_t end = songEnd();
            // A note that already ends on a boundary must not reach into the next phrase, so its
            // search across phrases is left out.
            if (boundary.StartsAt(end))
                continue;
            bool stop = false;
            for (int m = k + 1; m < instanceCount && !stop; m++)
            {
                PhraseInstance* next = phrases.ItemAt(m);
                if (next == nullptr)
                    continue;
                const int64_t nextPosition = next->Position();
                // Ending the search here relies on phrases in time order: once one begins after
                // the note's end, later ones cannot touch it.
                if (end < nextPosition)
                    break;
                PhraseNoteList& nextNotes = next->renderedNotes;
                int q = 0;
                while (q < nextNotes.CountEvents())
                {
                    const PhraseNoteEvent& candidate = nextNotes.EventAt(q);
                    PhraseNoteEvent& first = notes.EventAt(d);
                    if (nextPosition + candidate.start > end ||
                        !SameSoundingNote(candidate.renderedNote, first.renderedNote))
                    {
                        q++;
                        continue;
                    }
                    // Worked out before the removal below, after which the candidate reference no
                    // longer stands for this note.
                    const int64_t candidateEnd = nextPosition + candidate.End();
                    // The new length counts from the absorbing note's own start. In a phrase at
                    // 1024, a note at 768 with length 256 ends at 2048; absorbing one that ends at
                    // 2304 makes its length 2304 - 1792 = 512.
                    if (candidateEnd >= end)
                        first.length = ClampToInt(candidateEnd - (position + first.start));
                    nextNotes.RemoveEvent(q);
                    // Later candidates are measured against the extended note, so a chain of
                    // touching notes collapses into one.
                    end = songEnd();
                    if (boundary.StartsAt(end))
                    {
                        // Leaves both loops: once the note has grown up to a boundary, neither
                        // this phrase nor a later one may extend it.
                        stop = true;
                        break;
                    }
                }
            }
        }
    }
}

// ---- Swap / Permute ----
struct SwapPair
{
    // Counted from 0 at the chord's lowest note.
    int a;
    int b; // -1: the top note
};

// Maps the menu item to the pair, so the cases must keep the order of the menu text in
// InitializeNoteSwapper. Item 0 and values outside the menu give the first and second note.
SwapPair SwapPairFor(int v)
{
    switch (v)
    {
    case 1:
        return {0, 2};
    case 2:
        return {0, -1};
    case 3:
        return {1, 2};
    case 4:
        return {1, -1};
    case 5:
        return {2, -1};
    default:
        return {0, 1};
    }
}

// Rewrites chord indexes in one pass. The old index is read before anything is written, so a note
// already turned from a into b is not turned back.
void SwapChordNotes(PhraseNoteList& notes, SwapPair pair, int last)
{
    for (int i = 0; i < notes.CountEvents(); i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        const int index = note.noteValue;
        if (pair.b >= 0)
        {
            if (!IsPlainChordNote(note))
                continue;
            if (index == pair.a)
                note.noteValue = static_cast<signed char>(pair.b);
            else if (index == pair.b)
                note.noteValue = static_cast<signed char>(pair.a);
            continue;
        }
        // The top note is written as -1 from the top, not as a number. With Third-Last on a
        // three-note chord both names mean index 2; this branch then wins and just the spelling of
        // the note changes.
        if (IsPlainChordNote(note) && index == pair.a)
        {
            note.noteValue = -1;
            note.flags |= kNoteFromTop;
        }
        else if ((note.flags & kNoteChord) != 0 &&
                 (index == last || (index == -1 && (note.flags & kNoteFromTop) != 0)))
        {
            // The top note may be stored as the last index or as -1 from the top, and both become
            // a plain index, which is why the flag is cleared. With last = 2 and First-Last, index
            // 2 becomes 0.
            note.noteValue = static_cast<signed char>(pair.a);
            note.flags &= ~kNoteFromTop;
        }
    }
}

// Enum rows of Remove Short Notes.
enum ShortRow
{
    kLengthRow = 0,
    kRemoveShortestRow = 1,
};

// Runs two removals in turn, the second on what the first left. A chord with lengths 10, 100 and
// 200 and a minimum of 64 first loses the 10, then, with the second row on, the 100.
void RemoveShortOnInstance(PhraseController* c, PhraseInstance* instance)
{
    const int tick = instance->Position();
    const int minimum = RowInt(c, kLengthRow, tick);
    PhraseNoteList& notes = instance->renderedNotes;
    TArray<int> selected;
    // The minimum itself is kept: at 64 a note of 63 goes and one of 64 stays. No random source is
    // passed because neither kind used here draws numbers.
    if (GetEvents(instance, kSelectShorterThan, minimum, selected, false, nullptr) > 0)
        notes.RemoveEvents(selected);
    if (RowInt(c, kRemoveShortestRow, tick) == 0)
        return;
    // GetEvents appends, and the indexes from the first pass no longer fit the shortened list.
    selected.MakeEmpty();
    if (GetEvents(instance, kSelectShortestOfEachChord, 0, selected, false, nullptr) > 0)
        notes.RemoveEvents(selected);
}
} // namespace

// Works in two steps: a test applied to each note for kinds that can be judged singly, then a
// switch for those that need the list as a whole. A kind handled in one step falls through the
// default of the other.
int GetEvents(PhraseInstance* instance, int kind, int p, TArray<int>& out, bool songTime,
              rnd_context* rnd)
{
    if (instance == nullptr)
        return 0;
    const PhraseNoteList& notes = instance->renderedNotes;
    const int count = notes.CountEvents();
    if (count == 0 || kind < kSelectAll || kind > kSelectShortestOfEachChord)
        return 0;
    const int before = out.CountItems();
    const int64_t songOffset = songTime ? instance->Position() : 0;
    // Before and after time take p in quarters, turned into ticks here; p = 2 becomes 512. A note
    // exactly on that tick belongs to neither kind.
    const int64_t beats = static_cast<int64_t>(p) * kBeat;
    // Kinds decided note by note.
    const auto selects = [&](const PhraseNoteEvent& note) -> bool
    {
        switch (kind)
        {
        case kSelectAll:
            return true;
        case kSelectBeforeTime:
            return note.start < beats;
        case kSelectAfterTime:
            return note.start > beats;
        case kSelectEvenBeats:
            // The mask leaves the place inside a two-beat span, where 0 is an even beat and 256 an
            // odd one: tick 1024 gives 0, tick 1280 gives 256.
            return ((songOffset + note.start) & (kTwoBeats - 1)) == 0;
        case kSelectOddBeats:
            return ((songOffset + note.NominalStart()) & (kTwoBeats - 1)) == kBeat;
        case kSelectOnWholeBeats:
            // Measured from the phrase start even when song time is on, unlike the even and odd
            // beats.
            return (note.NominalStart() & (kBeat - 1)) == 0;
        case kSelectBetweenBeats:
            return (note.NominalStart() & (kBeat - 1)) != 0;
        case kSelectShorterThan:
            return note.length < p;
        default:
            return false;
        }
    };
    for (int i = 0; i < count; i++)
    {
        if (selects(notes.EventAt(i)))
            out.AddItem(i);
    }
    switch (kind)
    {
    case kSelectNthNote:
    {
        // Negative values count from the end: with five notes -1 is index 4, while -6 and 5 fall
        // outside and select nothing.
        const int64_t index = p < 0 ? static_cast<int64_t>(count) + p : p;
        if (index >= 0 && index < count)
            out.AddItem(static_cast<int>(index));
        break;
    }
    case kSelectNthEvent:
        notes.GetNthTimeEvents(out, p);
        break;
    case kSelectRandomNotes:
        if (p >= 1)
            SelectRandomNotes(notes, p, out, rnd);
        break;
    case kSelectRandomTimes:
        if (p >= 1)
            SelectRandomTimes(notes, p, out, rnd);
        break;
    case kSelectShortestNote:
        // A shortest note is sure to exist here, as an empty list has already returned.
        out.AddItem(notes.GetShortestEvent());
        break;
    case kSelectLongestNote:
        out.AddItem(notes.GetLongestEvent());
        break;
    case kSelectAllShortestNotes:
        notes.GetShortestEvents(out, -1);
        break;
    case kSelectAllLongestNotes:
        notes.GetLongestEvents(out, -1);
        break;
    case kSelectShortestOfEachChord:
        SelectShortestOfEachRun(notes, out);
        break;
    default:
        break;
    }
    // Taking the difference counts what any of the helpers appended and leaves out entries the
    // caller had in the list before.
    return out.CountItems() - before;
}

void InitializeRemoveNote(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Remove Note",
                    "Removes note(s) from the phrase. Specify the\nselection criteria and "
                    "parameter (note or time).",
                    0x20001, 2);
    // The fifteen menu items stand in the order of kinds 0 to 14, and the chosen item reaches
    // GetEvents unchanged, so moving an item means moving its kind.
    AddRow(c, {"selection",
               "Selection|All|Nth note:|Nth event:|Before time:|After time:|Even beats|Odd "
               "beats|Random notes:|Random times:|Shortest note|Longest note|All shortest "
               "notes|All longest notes|Notes on whole beats|Notes between beats",
               kSelectionTooltip, "%.0f", 3, 0.0f, 14.0f, 1.0f, 0x101000081ull});
    AddRow(c, {"parameter", "Value", kParameterTooltip, "%.0f", 0, 0.0f, 99.0f, 0.0f,
               0x101000001ull, "0", "99"});
    c->work = remove_note_generic_function;
}

void InitializeNoteDoubler(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Double Note",
                    "Makes two notes of one. Specify the\nselection kind and parameter (note or "
                    "time).",
                    0x20001, 2);
    // Same kinds in the same order as for removing. The random items still take the parameter as a
    // count, so 0 splits nothing and 3 splits up to three notes or times.
    AddRow(c, {"selection",
               "Selection|All|Nth note:|Nth event:|Before time:|After time:|Even beats|Odd "
               "beats|Random note|Random time|Shortest note|Longest note|All shortest "
               "notes|All longest notes|Notes on whole beats|Notes between beats",
               kSelectionTooltip, "%.0f", 3, 0.0f, 14.0f, 1.0f, 0x101000081ull});
    AddRow(c, {"parameter", "Parameter", kParameterTooltip, "%.0f", 0, 0.0f, 32.0f, 0.0f,
               0x101000001ull, "0", "32"});
    c->work = double_note_function;
}

void InitializeNoteJoiner(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Join Notes",
                    "Join notes in the phrase.\nNotes must have the same pitch.", 0x200041, 2);
    AddRow(c, {"inhibit", "Do not join notes at line boundaries", nullptr, "%.0f", 2, 0.0f, 1.0f,
               0.0f, 0x101000001ull});
    AddRow(c, {"inhchrd", "Do not join notes at chord boundaries", nullptr, "%.0f", 2, 0.0f,
               1.0f, 0.0f, 0x101000001ull});
    // The upper end is labelled as a quarter because ToleranceTicks turns 100 into 256 ticks.
    AddRow(c,
           {"tolerance", "Tolerance",
            "The maximum distance between notes (the end of the previous and beginning of next "
            "note) to be joined.",
            "%.0f %%", 0, 0.0f, 100.0f, 0.0f, 0x301000001ull, "0", "1/4"},
           nullptr, 48);
    c->work = join_note_function;
}

void InitializeNoteSwapper(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Swap Chord Notes",
                    "Swaps two chord notes. Specify the\nselection kind. 'First' is the lowest "
                    "note\nof the chord, 'Last' is the highest one.",
                    0, 1);
    // The six items correspond one to one to the cases of SwapPairFor.
    AddRow(c, {"selection",
               "Selection|First-Second|First-Third|First-Last|Second-Third|Second-Last|Third-"
               "Last",
               "Select the two chord notes to be swapped.", "%.0f", 3, 0.0f, 5.0f, 0.0f,
               0x101000001ull});
    c->work = swap_chord_notes_function;
}

void InitializeNotePermuter(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Permute Chord Notes",
                    "Randomly swaps chord notes.\nOnly chord relative notes are affected,\nscale "
                    "relative or absolute notes are untouched.",
                    0x20000, 1);
    AddRow(c, {"unused", "Selection|All", "Unused parameter.", "%.0f", 3, 0.0f, 1.0f, 0.0f,
               0x100000041ull});
    c->work = permute_chord_notes_function;
}

void InitializeRemoveShortNotes(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Remove Short Notes",
                    "Removes too short notes from the phrase.\nYou can specify the minimum "
                    "length from zero to 1/8th note.",
                    0x20001, 2);
    // The value is used directly as ticks; 128 is half of a 256-tick quarter, hence the 1/8 label
    // at the upper end.
    AddRow(c,
           {"length", "Min.Length",
            "Minimum note length in 1/1024 increments.\n(1/8th = 128/1024)", "%.0f/1024", 0,
            0.0f, 128.0f, 0.0f, 0x101000001ull, "0", "1/8"},
           "1/16");
    AddRow(c, {"removesh", "Remove Shortest Note At Identical Position", nullptr, "%.0f", 2, 0.0f,
               1.0f, 0.0f, 0x101000001ull});
    c->work = remove_short_notes_function;
}

void remove_note_generic_function(PhraseController* c, PhraseInstance* inst,
                                  controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    // One random state serves the entire call and is handed on by pointer, so in a track range the
    // next phrase continues the sequence instead of repeating the draws of the previous one.
    rnd_context rnd = RowRandomCopy(c, 0);
    if ((c->flags & PCF_TRACK_CALL) == 0)
    {
        RemoveSelected(c, inst, false, &rnd);
        return;
    }
    // Song time is switched on here, so even and odd beats are judged by the song position and not
    // by where a phrase happens to begin.
    WalkRange(AsTrackRange(inst),
              [&](PhraseInstance* phrase) { RemoveSelected(c, phrase, true, &rnd); });
}

void double_note_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    rnd_context rnd = RowRandomCopy(c, 0);
    if ((c->flags & PCF_TRACK_CALL) == 0)
    {
        DoubleSelected(c, inst, false, &rnd, nullptr);
        return;
    }
    track_range* range = AsTrackRange(inst);
    // The range goes along as well, because a phrase may reach beyond it and notes starting
    // outside must stay whole.
    WalkRange(range,
              [&](PhraseInstance* phrase) { DoubleSelected(c, phrase, true, &rnd, range); });
}

// The bag matters just for a single instance, where it supplies the chords; the range path asks
// the song for its boundaries.
void join_note_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    if ((c->flags & PCF_TRACK_CALL) == 0)
        JoinOnInstance(c, inst, bag);
    else
        JoinOnRange(c, AsTrackRange(inst));
}

void swap_chord_notes_function(PhraseController* c, PhraseInstance* inst,
                               controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int tick = inst->Position();
    // The chord at the phrase start decides for all its notes, even if the harmony changes later.
    // A count of 3 makes index 2 the top note.
    const int last = ChordNoteCount(bag, tick) - 1;
    SwapChordNotes(inst->renderedNotes, SwapPairFor(RowInt(c, 0, tick)), last);
}

void permute_chord_notes_function(PhraseController* c, PhraseInstance* inst,
                                  controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int n = ChordNoteCount(bag, inst->Position());
    rnd_context rnd = RowRandomCopy(c, 0);
    int table[kChordTable];
    // Filling all twelve entries lets an index above the chord's size map to itself.
    for (int i = 0; i < kChordTable; i++)
        table[i] = i;
    // Chords of more than twelve notes shuffle only the table's entries.
    const int shuffled = std::min(n, kChordTable);
    for (int i = 0; i < shuffled; i++)
    {
        const float draw = rndflt_local(&rnd);
        // For n = 4 a draw of 0.6 gives 2.4, hence entry 2. The clamp catches a draw of 1.0 and,
        // for chords above twelve notes, results beyond the table.
        const int j = std::clamp(static_cast<int>(draw * static_cast<float>(n)), 0, shuffled - 1);
        if (table[i] != table[j])
            std::swap(table[i], table[j]);
    }
    // A shuffle can end in the original order, which would leave the phrase unchanged; in that
    // case the two lowest entries are exchanged.
    bool identity = true;
    for (int i = 0; i < kChordTable; i++)
        identity = identity && table[i] == i;
    if (identity)
        std::swap(table[0], table[1]);
    PhraseNoteList& notes = inst->renderedNotes;
    for (int i = 0; i < notes.CountEvents(); i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        // Indexes outside the table keep their value.
        if (IsPlainChordNote(note) && note.noteValue >= 0 && note.noteValue < kChordTable)
            note.noteValue = static_cast<signed char>(table[note.noteValue]);
    }
}

void remove_short_notes_function(PhraseController* c, PhraseInstance* inst,
                                 controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    if ((c->flags & PCF_TRACK_CALL) == 0)
    {
        RemoveShortOnInstance(c, inst);
        return;
    }
    // Each phrase reads the minimum length at its own start, so the limit may differ along the
    // track.
    WalkRange(AsTrackRange(inst),
              [&](PhraseInstance* phrase) { RemoveShortOnInstance(c, phrase); });
}
