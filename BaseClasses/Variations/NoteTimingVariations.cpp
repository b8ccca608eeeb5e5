/*
 * Changes when notes start and how long they last: notes are shortened or stretched towards the
 * next event, off-beat notes are shifted, and chords are spread into strums. Row values are read
 * at song ticks, phrase position plus note start, so most settings can vary within a phrase. Swing
 * and strumming move a note's start and its offset together, which leaves its grid place unchanged
 * for later lookups. Staccato-legato and swing accept a single phrase or a track range, while
 * strumming handles a single phrase. Strumming stores note indexes in groups, so it marks unwanted
 * notes and removes them at the very end.
 */
#include "NoteTimingVariations.h"

#include "GeneratorRows.h"
#include "IntegerMath.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TArray.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr int kRowUserInt = 48;

enum StaccatoRow
{
    kStaccatoRow = 0,
};
enum SwingRow
{
    kDivisionRow = 0,
    kSwingRow = 1,
};
enum StrumRow
{
    // These are row numbers and must match the order of the AddRow calls in
    // InitStrummingController.
    kDirectionRow = 0,
    kStrumDelayRow = 1,
    kDeltaVeloRow = 2,
    kFirstVeloRow = 3,
    kRestVeloRow = 4,
};

// A sixteenth: the shortest staccato and the longest legato overlap.
constexpr int kSixteenth = 64;
constexpr int kMaxStrumEntries = 128;

// The tooltip given here is the one that stays: it overwrites whatever the description supplied,
// even when it is null. A missing middle text becomes an empty string.
int AddRow(PhraseController* c, const generator_row_desc& desc, const char* midText,
           const char* tooltip, int userInt = kRowUserInt)
{
    const int index = AddGeneratorRow(c, desc);
    phrase_control& row = c->rows.ItemAt(index);
    row.user_int = userInt;
    row.mid_text = midText != nullptr ? midText : "";
    row.tooltip = tooltip;
    return index;
}

// Row n at a song tick, NaN as 0 and pinned into [low, high].
float ValueAt(PhraseController* c, int n, int64_t tick, float low, float high)
{
    const float v = c->FindValue(n, ClampToInt(tick), nullptr);
    // This comparison is true just for NaN, which std::clamp would let through to the later
    // integer conversions. Zero lies within the limits of all callers and means no change for most
    // rows.
    if (v != v)
        return 0.0f;
    return std::clamp(v, low, high);
}

// The phrases of a track range a variation processes, in list order.
template <typename Visit> void WalkTrackRange(track_range* range, Visit visit)
{
    if (range == nullptr || range->phrases == nullptr)
        return;
    for (PhraseInstance* phrase : *range->phrases)
    {
        if (phrase == nullptr)
            continue;
        // Ends at the first phrase past the range, so it depends on a list in time order.
        const int place = TrackRangePlace(range, phrase);
        if (place > 0)
            break;
        if (place < 0)
            continue;
        visit(phrase);
    }
}

int NewLength(int64_t length) // a note never gets a negative length
{
    return ClampToInt(std::max<int64_t>(length, 0));
}

// Moves the length towards 64 ticks as v goes from 0 to -100: a note of 256 becomes 160 at -50 and
// 64 at -100. Notes below a sixteenth move towards it too, so 32 at -100 grows to 64.
int StaccatoLength(float v, int length)
{
    return NewLength(TruncToInt(v / 100.0 * (static_cast<double>(length) - kSixteenth) + length));
}

// ---- Staccato-Legato ----

void StaccatoLegatoOnInstance(PhraseController* c, PhraseInstance* instance)
{
    PhraseNoteList& notes = instance->renderedNotes;
    const int64_t position = instance->Position();
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        // Read at the note's own tick, so a curve in the row can make one part of the phrase short
        // and another long.
        const float v = ValueAt(c, kStaccatoRow, position + note.start, -100.0f, 110.0f);
        if (v == 0.0f)
            continue;
        if (v < 0.0f)
        {
            note.length = StaccatoLength(v, note.length);
            continue;
        }
        if (v > 100.0f)
        {
            // Above 100 the note grows by a fixed overlap and no next note is looked up: 105 adds
            // 32 ticks and 110 adds 64.
            note.length = NewLength(TruncToInt((v - 100.0f) / 10.0f * kSixteenth + note.length));
            continue;
        }
        const int64_t end = note.End();
        // If no later note starts at or after this one's end, the phrase end serves as the next
        // event.
        int64_t next = notes.phraseLength;
        for (int j = i + 1; j < count; j++)
        {
            if (notes.EventAt(j).start >= end)
            {
                next = notes.EventAt(j).start;
                break;
            }
        }
        // The share v of the gap is filled: a note at 0 with length 100 and a next start of 256
        // has a gap of 156, giving 178 at 50 and 256 at 100. The gap is negative when the note
        // runs past the phrase end, and then legato shortens it.
        const double gap = static_cast<double>(next - note.start - note.length);
        note.length = NewLength(TruncToInt(v / 100.0 * gap + note.length));
    }
}

// The next event after note i of phrases[k] in song ticks, as a legato note
// on a track sees it: later grid starts of its own phrase, then of the
// following phrases until one begins past an event already found.
int64_t NextEventOnTrack(TList<PhraseInstance*>& phrases, int k, int i)
{
    PhraseInstance* own = phrases.ItemAt(k);
    const PhraseNoteList& notes = own->renderedNotes;
    const int64_t position = own->Position();
    const PhraseNoteEvent& note = notes.EventAt(i);
    // Later notes are compared by grid place, so the other notes of the same chord do not count as
    // the next event even if their real starts differ a little.
    const int64_t grid = position + note.NominalStart();
    bool found = false;
    int64_t next = 0;
    // Keeps the earliest start offered. The flag is needed because 0 is a valid tick and cannot
    // stand for nothing found.
    auto offer = [&](int64_t candidate)
    {
        if (!found || candidate < next)
            next = candidate;
        found = true;
    };
    for (int j = i + 1; j < notes.CountEvents(); j++)
    {
        const PhraseNoteEvent& later = notes.EventAt(j);
        // The grid place decides whether the note qualifies, but its real start is what the legato
        // reaches for.
        if (position + later.NominalStart() > grid)
            offer(position + later.start);
    }
    const int phraseCount = phrases.CountItems();
    for (int m = k + 1; m < phraseCount; m++)
    {
        PhraseInstance* following = phrases.ItemAt(m);
        if (following == nullptr)
            continue;
        const int64_t at = following->Position();
        if (found && next > 0 && next < at)
            break;
        const PhraseNoteList& theirs = following->renderedNotes;
        for (int q = 0; q < theirs.CountEvents(); q++)
        {
            const PhraseNoteEvent& candidate = theirs.EventAt(q);
            if (at + candidate.NominalStart() > grid)
                offer(at + candidate.start);
        }
    }
    // With nothing after it on the track, the note may last until the end of its own phrase.
    if (!found)
        next = position + own->Length();
    return next;
}

// Has its own loop in place of WalkTrackRange because NextEventOnTrack needs the phrase's index in
// the list. Phrases behind the range are not changed, yet they are still searched for the next
// event.
void StaccatoLegatoOnTrack(PhraseController* c, track_range* range)
{
    if (range == nullptr || range->phrases == nullptr)
        return;
    TList<PhraseInstance*>& phrases = *range->phrases;
    const int phraseCount = phrases.CountItems();
    for (int k = 0; k < phraseCount; k++)
    {
        PhraseInstance* phrase = phrases.ItemAt(k);
        if (phrase == nullptr)
            continue;
        const int64_t position = phrase->Position();
        const int place = TrackRangePlace(range, phrase);
        if (place > 0)
            break;
        if (place < 0)
            continue;
        PhraseNoteList& notes = phrase->renderedNotes;
        for (int i = 0; i < notes.CountEvents(); i++)
        {
            const int start = notes.EventAt(i).start;
            const float v = ValueAt(c, kStaccatoRow, position + start, -100.0f, 110.0f);
            if (v == 0.0f)
                continue;
            if (v < 0.0f)
            {
                notes.EventAt(i).length = StaccatoLength(v, notes.EventAt(i).length);
                continue;
            }
            // Looked up for each note in turn and in song ticks, so legato can reach across the
            // border into the next phrase.
            const int64_t next = NextEventOnTrack(phrases, k, i);
            PhraseNoteEvent& note = notes.EventAt(i);
            // Negative when the next event comes before the note's end: a note at 1000 with length
            // 300 and a next event at 1200 has a gap of -100 and is cut to 200 at full legato.
            // Values above 100 scale the gap further, so 110 fills 1.1 times its size.
            const double gap = static_cast<double>(next - (position + note.start + note.length));
            note.length = NewLength(TruncToInt(v / 100.0 * gap + note.length));
        }
    }
}

// ---- Swing ----

struct SwingDivision
{
    int64_t mask;  // t & mask ...
    int low, high; // ... lies in low..high
    float step;    // ticks at amount 100
};

// Indexed by the division item; 9 (1/64T) qualifies no note.
constexpr SwingDivision kSwingDivisions[] = {
    {511, 256, 256, 128.0f},   {511, 166, 175, 85.333336f}, {255, 128, 128, 64.0f},
    {255, 83, 87, 42.666668f}, {127, 64, 64, 32.0f},        {127, 42, 43, 21.333334f},
    {63, 32, 32, 16.0f},       {63, 21, 21, 10.666667f},    {31, 16, 16, 8.0f},
};

void SwingInstance(PhraseController* c, PhraseInstance* instance)
{
    PhraseNoteList& notes = instance->renderedNotes;
    const int64_t position = instance->Position();
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        const int64_t at = position + note.start;
        const float amount = ValueAt(c, kSwingRow, at, -100.0f, 100.0f);
        if (amount == 0.0f)
            continue;
        const int d = TruncToInt(c->FindValue(kDivisionRow, ClampToInt(at), nullptr));
        // The last menu item has no entry in the table. Other values outside 1 to 8 fall back to
        // entry 0, so the table index stays in bounds.
        if (d == 9)
            continue;
        const SwingDivision& division = kSwingDivisions[(d >= 1 && d <= 8) ? d : 0];
        // Tests the grid place in song ticks, not the shifted start. For 1/8 the mask is 255 and
        // the target 128: tick 384 gives 128 and is swung, tick 256 gives 0 and is not. An amount
        // of 50 then moves the note by 50 * 64 / 100 = 32 ticks.
        const int64_t inCycle = (position + note.NominalStart()) & division.mask;
        // Triplet entries use a small window because thirds fall between ticks: 512 / 3 is about
        // 170.7, which lies inside 166 to 175.
        if (inCycle < division.low || inCycle > division.high)
            continue;
        // The offset follows the start: the note keeps its grid place, so
        // a second run finds it on the off-beat again and moves it further.
        const int shift = TruncToInt(amount * division.step / 100.0f);
        note.start = ClampToInt(static_cast<int64_t>(note.start) + shift);
        note.startOffset = ClampToInt(static_cast<int64_t>(note.startOffset) + shift);
    }
}

// ---- Strumming ----

struct StrumGroup
{
    // In ticks from the phrase start. The automatic direction compares it with the previous group
    // to see how quickly the chords follow each other.
    int32_t grid = 0;
    // Ticks between two neighbouring strings, 0 to 64.
    int32_t delay = 0;
    int32_t count = 0;
    // Each entry packs the note's list index into the upper 16 bits and its pitch into the lower
    // 16: index 5 with pitch 60 is 0x0005003C. The indexes hold just as long as no note is removed
    // from the list.
    uint32_t entries[kMaxStrumEntries] = {};
    int32_t velocityChange = 0;
    // Zero means the notes keep their own loudness as the starting point.
    int32_t firstVelocity = 0;
};

// Turns the three negative levels into real velocities, so that a change per string has a number
// to start from. Other levels pass through as they are.
int AccentBase(int level)
{
    switch (level)
    {
    case -3:
        return 80;
    case -2:
        return 100;
    case -1:
        return 120;
    default:
        return level;
    }
}

unsigned EntryIndex(uint32_t entry)
{
    return entry >> 16;
}

unsigned EntryNote(uint32_t entry)
{
    return entry & 0xFFFFu;
}

// Collects runs of neighbouring notes with the same grid place. Delay and velocity settings are
// taken at the first note of a run and hold for all of it, and the entries end up sorted from low
// to high pitch.
void FindStrumGroups(PhraseController* c, PhraseNoteList& notes, int64_t position,
                     TArray<StrumGroup>& groups)
{
    const int count = notes.CountEvents();
    int i = 0;
    while (i < count)
    {
        const PhraseNoteEvent& first = notes.EventAt(i);
        if (first.renderedNote < 0)
        {
            i++;
            continue;
        }
        const int64_t at = position + first.start;
        const float strum = ValueAt(c, kStrumDelayRow, at, 0.0f, 100.0f);
        // Without a delay just this note is passed over; the following one is examined afresh with
        // its own row value, even if it shares the grid place.
        if (strum == 0.0f)
        {
            i++;
            continue;
        }
        const int64_t grid = first.NominalStart();
        int runEnd = i + 1;
        while (runEnd < count && notes.EventAt(runEnd).NominalStart() == grid)
            runEnd++;
        // A single note has nothing to be strummed against, so it stays outside the groups and can
        // later receive the unstrum velocity.
        if (runEnd - i < 2)
        {
            i++;
            continue;
        }
        // Groups live only for this run; without room the rest stays as is.
        StrumGroup* place = groups.AddItemDirect();
        if (place == nullptr)
            return;
        StrumGroup& group = *place;
        group.grid = ClampToInt(grid);
        // A setting of 50 gives 32 ticks and 100 gives 64; a setting of 1 gives 0.64, which is cut
        // to 0, so the group exists without being spread.
        group.delay = TruncToInt(strum * kSixteenth / 100.0f);
        group.velocityChange = TruncToInt(ValueAt(c, kDeltaVeloRow, at, -30.0f, 30.0f));
        group.firstVelocity = TruncToInt(ValueAt(c, kFirstVeloRow, at, 0.0f, 127.0f));
        // A group holds 128 entries (and indexes of 16 bits); further notes
        // of a longer run stay where they are, like notes outside 0..127.
        for (int n = i; n < runEnd && group.count < kMaxStrumEntries && n <= 0xFFFF; n++)
        {
            const uint16_t rendered = static_cast<uint16_t>(notes.EventAt(n).renderedNote);
            // A negative pitch becomes a large number in the unsigned conversion, so this one test
            // rejects values on both sides of 0..127.
            if (rendered < 128)
                group.entries[group.count++] = (static_cast<uint32_t>(n) << 16) | rendered;
        }
        if (group.count > 1)
            qsort(group.entries, static_cast<size_t>(group.count), sizeof(uint32_t),
                  compare_indexes_notes_up);
        i = runEnd;
    }
}

// Moves one note to step s of the strum: with a delay of 32, step 3 lies 96 ticks after the first
// string. Start and offset move together, so the grid place is kept.
void StrumEntry(PhraseNoteList& notes, const StrumGroup& group, uint32_t entry, int s)
{
    const int index = static_cast<int>(EntryIndex(entry));
    PhraseNoteEvent& note = notes.EventAt(index);
    const int64_t shift = static_cast<int64_t>(group.delay) * s;
    note.start = ClampToInt(note.start + shift);
    note.startOffset = ClampToInt(note.startOffset + shift);
    // Marked and not removed, because the remaining entries still refer to notes by index.
    if (note.length < 1)
        notes.MarkEventInvalid(index);
    const int64_t ramp = static_cast<int64_t>(group.velocityChange) * s;
    // A given first velocity replaces the note's own: 100 with a change of -10 gives 80 at step 2.
    // Without one, the change is applied to the note's own level: -2 stands for 100, so a change
    // of 5 gives 110 at step 2.
    if (group.firstVelocity > 0)
    {
        note.velocityLevel =
            static_cast<signed char>(std::clamp<int64_t>(group.firstVelocity + ramp, 0, 127));
        note.expression = 1.0f;
    }
    else if (group.velocityChange != 0)
    {
        const int64_t base = AccentBase(note.velocityLevel);
        note.velocityLevel = static_cast<signed char>(std::clamp<int64_t>(base + ramp, 0, 127));
        note.expression = 1.0f;
    }
}

// The entries run from low to high, so an upstroke reads them backwards: of 60, 64 and 67 the 67
// gets step 0 and the 60 gets step 2. Equal pitches still take separate steps.
void StrumGroupNotes(PhraseNoteList& notes, const StrumGroup& group, bool up)
{
    if (up)
    {
        for (int k = 0; k < group.count; k++)
            StrumEntry(notes, group, group.entries[group.count - 1 - k], k);
        return;
    }
    for (int k = 0; k < group.count; k++)
        StrumEntry(notes, group, group.entries[k], k);
}

// Advances the step just when the pitch changes: 60, 60, 64 get steps 0, 0, 1. This depends on the
// sorted entries, where equal pitches are neighbours.
void DownstrokeGroupNotes(PhraseNoteList& notes, const StrumGroup& group)
{
    // Doubled pitches sound together.
    int s = 0;
    for (int k = 0; k < group.count; k++)
    {
        if (k > 0 && EntryNote(group.entries[k]) != EntryNote(group.entries[k - 1]))
            s++;
        StrumEntry(notes, group, group.entries[k], s);
    }
}

void StrumInstance(PhraseController* c, PhraseInstance* instance)
{
    PhraseNoteList& notes = instance->renderedNotes;
    const int64_t position = instance->Position();
    // The direction is read once at the phrase start and holds for all its groups. A value outside
    // 0 to 4 leaves the groups unspread, though their notes still count as grouped below.
    const int direction = TruncToInt(c->FindValue(kDirectionRow, ClampToInt(position), nullptr));
    const int unstrumVelocity = TruncToInt(ValueAt(c, kRestVeloRow, position, 0.0f, 127.0f));

    TArray<StrumGroup> groups;
    FindStrumGroups(c, notes, position, groups);

    bool previousDown = false;
    for (int g = 0; g < groups.CountItems(); g++)
    {
        const StrumGroup& group = groups.ItemAt(g);
        switch (direction)
        {
        case 0:
            DownstrokeGroupNotes(notes, group);
            break;
        case 1:
            StrumGroupNotes(notes, group, true);
            break;
        case 2:
        case 3:
            // Item 2 starts down and item 3 starts up, both alternating by group number: for item
            // 2 group 0 gives down and group 1 up, for item 3 the reverse.
            StrumGroupNotes(notes, group, (g % 2 == 1) == (direction == 2));
            break;
        case 4:
        {
            // Quick chords alternate, always starting down.
            bool up = false;
            // An upstroke needs a downstroke before it and less than a quarter between the two.
            // Groups at 0, 128, 256 and 512 come out down, up, down, down, the last because 256
            // ticks have passed.
            if (g > 0 && previousDown)
            {
                const int64_t after = static_cast<int64_t>(group.grid) - groups.ItemAt(g - 1).grid;
                up = after >= 0 && after <= 255;
            }
            StrumGroupNotes(notes, group, up);
            previousDown = !up;
            break;
        }
        default:
            break;
        }
    }

    const int count = notes.CountEvents();
    TArray<char> grouped(unstrumVelocity > 0 ? count : 0);
    // The size is compared as well, so the step is skipped if the array did not get its full size.
    if (unstrumVelocity > 0 && grouped.CountItems() == count)
    {
        // A mark per note in place of searching every group for each note.
        std::fill(grouped.Items(), grouped.Items() + count, 0);
        for (int g = 0; g < groups.CountItems(); g++)
        {
            const StrumGroup& group = groups.ItemAt(g);
            // Notes of a long run that found no room in a group remain unmarked and are treated as
            // unstrummed.
            for (int k = 0; k < group.count; k++)
                grouped.Items()[EntryIndex(group.entries[k])] = 1;
        }
        for (int i = 0; i < count; i++)
        {
            if (grouped.Items()[i] != 0)
                continue;
            PhraseNoteEvent& note = notes.EventAt(i);
            note.velocityLevel = static_cast<signed char>(unstrumVelocity);
            note.expression = 1.0f;
        }
    }

    // A strummed note must not run into (or start with) a later one of the
    // same pitch.
    for (int b = 0; b < count; b++)
    {
        PhraseNoteEvent& note = notes.EventAt(b);
        if (note.renderedNote < 0 || !note.IsValid())
            continue;
        for (int q = b + 1; q < count; q++)
        {
            const PhraseNoteEvent& later = notes.EventAt(q);
            if (!later.IsValid() || later.renderedNote != note.renderedNote)
                continue;
            // Strumming can push a note past a later entry of the same pitch; the one standing
            // earlier in the list is dropped: with starts 96 and then 64, the note at 96 goes.
            if (later.start <= note.start)
            {
                notes.MarkEventInvalid(b);
                break;
            }
            // Trims the note so that it ends where the later one begins: 0 with length 300 before
            // a start at 256 becomes 256.
            if (later.start <= note.End())
                note.length = later.start - note.start;
        }
    }
    // Must come last, as the groups, the marks and the loops above all address notes by their
    // place in the list.
    notes.RemoveInvalidEvents();
}
} // namespace

// Orders packed entries by pitch alone. Comparing both ways gives -1, 0 or 1 and avoids the wrap
// of an unsigned subtraction; qsort leaves the order of equal pitches open.
int compare_indexes_notes_up(const void* a, const void* b)
{
    const unsigned x = EntryNote(*static_cast<const uint32_t*>(a));
    const unsigned y = EntryNote(*static_cast<const uint32_t*>(b));
    return (x > y) - (x < y);
}

// Swapping the arguments reverses the order.
int compare_indexes_notes_down(const void* a, const void* b)
{
    return compare_indexes_notes_up(b, a);
}

// Looks for a note index in the packed entries, whose pitch half is ignored. A null array or a
// count of zero or less gives false.
bool uint32arraytop16bits_contains(int count, unsigned* entries, unsigned value)
{
    if (entries == nullptr)
        return false;
    for (int i = 0; i < count; i++)
        if ((entries[i] >> 16) == value)
            return true;
    return false;
}

void InitStrummingController(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Strumming";
    c->help = "Simulates guitar strumming by offseting\nnotes that begin at the same time.";
    c->flags = 0;
    c->category = 2;
    // Clearing first lets a controller be initialized again without its row numbers drifting away
    // from the row enum.
    c->rows.MakeEmpty();
    // The five items follow the cases 0 to 4 of the switch in StrumInstance.
    AddRow(c,
           {"direction",
            "Direction|Downstroke|Upstroke|Down-Up Alternating Stroke|Up-Down Alternating "
            "Stroke|Automatic",
            nullptr, "", 3, 0.0f, 4.0f, 0.0f, 0x3901000001ull},
           nullptr,
           "Specify downstroke, upstroke or alternating stroke.\n'Automatic' means that short "
           "notes are strummed alternating\nbut it always begins with a downstroke.",
           100);
    AddRow(c,
           {"strumming", "Strumming Delay", nullptr, "%.0f", 0, 0.0f, 100.0f, 0.0f, 0x1f01000001ull,
            "0", "MAX"},
           nullptr, "Strumming delay between strings, max. 1/4th beat");
    AddRow(c,
           {"deltavelo", "Velocity Change", nullptr, "%.0f", 0, -30.0f, 30.0f, 0.0f,
            0x1f01000001ull, "-30", "+30"},
           nullptr, "You can make the loudness ('note on' velocity) change for each string ");
    AddRow(c,
           {"firstvelo", "First Note Velocity", nullptr, "%.0f", 0, 0.0f, 127.0f, 0.0f,
            0x1f01000001ull, "0", "127"},
           nullptr,
           "(Optional) specify velocity of the first strum note.\nLeave it on zero to not "
           "change any velocities.");
    AddRow(c,
           {"restvelo", "Unstrum Notes Velocity", nullptr, "%.0f", 0, 0.0f, 127.0f, 0.0f,
            0x1f01000001ull, "0", "127"},
           nullptr,
           "(Optional) specify velocity for unstrum notes.\nLeave it on zero to not change any "
           "velocities.");
    c->work = strumming_function;
}

void InitSwingController(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Swing";
    c->help = "Delays every 2nd and 4th interval specified\nby 'division' with the amount "
              "specified.";
    c->flags = PCF_TRACK_CAPABLE;
    c->category = 2;
    c->rows.MakeEmpty();
    // Items 0 to 8 are indexes into kSwingDivisions, so text and table must keep the same order;
    // the tenth item swings nothing.
    AddRow(c,
           {"division", "Division|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T|1/64|1/64T", nullptr,
            "%.0f", 3, 0.0f, 4.0f, 0.0f, 0x101000001ull},
           nullptr, "Specify swing division.");
    AddRow(c,
           {"swing", "Swing", nullptr, "%.0f", 0, -100.0f, 100.0f, 0.0f, 0x1f01000001ull, "-100%",
            "100%"},
           "0",
           "Delays every 2nd and 4th interval\n(=division) with the amount specified.\nThe "
           "maximum delay is half the division.");
    c->work = swing_function;
}

void InitStaccatoLegatoPortamentoController(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Staccato-Legato";
    c->help = "Make notes shorter (staccato) or longer\n(legato) than the original length.";
    c->flags = PCF_TRACK_CAPABLE;
    c->category = 2;
    c->rows.MakeEmpty();
    // The limits are the same -100 and 110 that ValueAt applies when the row is read.
    AddRow(c,
           {"staccatolegato", "Staccato-Legato", nullptr, "%.0f", 0, -100.0f, 110.0f, 0.0f,
            0x1f01000001ull, "STAC.", "LEG."},
           " ",
           "Make the notes shorter (staccato) or\nlonger until the next event (legato).\nWhen "
           "using legato, notes that end\nafter the next event will be shortened.\nUsing values "
           ">100 will make overlapped notes (max 1/16).");
    c->work = staccato_legato_portamento_function;
}

// The controller comes from new and is returned as a plain pointer, so the caller has to release
// it. The two creators below work the same way.
PhraseController* CreateStaccatoLegatoPortamentoController()
{
    auto* c = new PhraseController();
    InitStaccatoLegatoPortamentoController(c);
    return c;
}

PhraseController* CreateSwingController()
{
    auto* c = new PhraseController();
    InitSwingController(c);
    return c;
}

PhraseController* CreateStrummingController()
{
    auto* c = new PhraseController();
    InitStrummingController(c);
    return c;
}

// Track calls are turned away first, since the pointer then stands for a track range and must not
// be read as a phrase.
void strumming_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr || (c->flags & PCF_TRACK_CALL) != 0)
        return;
    StrumInstance(c, inst);
}

void swing_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    if ((c->flags & PCF_TRACK_CALL) != 0)
    {
        WalkTrackRange(AsTrackRange(inst),
                       [c](PhraseInstance* phrase) { SwingInstance(c, phrase); });
        return;
    }
    SwingInstance(c, inst);
    // Swing changes starts but not lengths, so the overlap check comes after all notes of the
    // phrase have moved. The track branch returns before reaching it.
    inst->renderedNotes.CheckOverlappingNotesAndSetLengths();
}

void staccato_legato_portamento_function(PhraseController* c, PhraseInstance* inst,
                                         controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    // The two paths differ in more than their reach: the single phrase looks for the next note by
    // its real start, the track by its grid place and across phrases.
    if ((c->flags & PCF_TRACK_CALL) != 0)
        StaccatoLegatoOnTrack(c, AsTrackRange(inst));
    else
        StaccatoLegatoOnInstance(c, inst);
}
