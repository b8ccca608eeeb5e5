/*
 * Turns a rhythm into picked notes: the instance's rhythm list is copied to its note list, and the
 * copies then take their pitch fields from templates parsed out of the note selection. The order
 * of the passes matters. Bass templates are placed first, then the picking pattern walks the
 * notes, with additional strings of one event collected aside and merged in afterwards. Sorting
 * follows, and sustain comes last because it measures lengths from the final starts. Random draws
 * shuffle the strings and choose a built-in pattern; a typed pattern uses neither.
 */
#include "FingerPicking.h"

#include "AllowedNotes.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"

#include <algorithm>
#include <cstdint>

namespace
{

// These must match the order of the AddGeneratorRow calls in InitializeFingerPicking, since rows
// are read by index.
constexpr int kRowNotes = 0;
constexpr int kRowBass = 1;
constexpr int kRowRetrigger = 2;
constexpr int kRowSustain = 3;
constexpr int kRowPattern = 4;

constexpr NoteFlag kGeneratedNote = 0x800;
constexpr int kStrings = 6;

// The built-in patterns by non-bass string count, one event per byte.
struct BuiltInPattern
{
    // The number of leading entries of events that are played; it has to agree with the
    // initializer, because the remaining bytes are zero and name no string.
    int count;
    uint8_t events[8];
};

// One bit per string position, so P1 | P2 plays positions 1 and 2 together. Positions are looked
// up through the shuffled order, not used as template indices directly.
constexpr uint8_t P0 = 1, P1 = 2, P2 = 4, P3 = 8, P4 = 16, P5 = 32;

constexpr BuiltInPattern kTwoStrings = {2, {P0, P1}};
constexpr BuiltInPattern kThreeStrings[] = {
    {2, {P0, P1 | P2}},    {3, {P0, P1 | P2, P0}}, {3, {P0, P1, P2}},
    {4, {P0, P1, P2, P1}}, {4, {P0, P1, P0, P2}},
};
constexpr BuiltInPattern kFourStrings[] = {
    {4, {P0, P1, P2, P3}},
    {4, {P0, P1 | P3, P2, P1 | P3}},
    {6, {P0, P1, P2, P1, P3, P1}},
    {6, {P0, P1, P0, P2, P0, P3}},
    {6, {P0, P1, P0 | P2, P1, P0 | P3, P1}},
    {6, {P0, P1, P2, P3, P2, P1}},
};
constexpr BuiltInPattern kFiveStrings[] = {
    {5, {P0, P1, P2, P3, P4}},
    {6, {P0, P1, P2, P3, P4, P2}},
    {6, {P0, P1, P2, P0, P3, P4}},
    {8, {P0, P1, P2, P1, P3, P1, P4, P1}},
};
constexpr BuiltInPattern kSixStrings[] = {
    {6, {P0, P1, P2, P3, P4, P5}},
    {8, {P0, P1, P2, P0, P3, P4, P0, P5}},
    {8, {P0, P1, P2, P1, P3, P1, P4, P5}},
};

// Replaces what the note plays but leaves its start, length, velocity and expression as the rhythm
// set them. The previous flags are overwritten, not merged.
void TakeTemplate(PhraseNoteEvent& note, const PhraseNoteEvent& entry)
{
    note.flags = entry.flags | kGeneratedNote;
    note.noteValue = entry.noteValue;
    note.scaleSteps = entry.scaleSteps;
    note.semitoneOffset = entry.semitoneOffset;
    note.octave = entry.octave;
}

// Equal starts count as in order, and so does a list of fewer than two events. The callers use the
// result to choose between a linear pass and a slower one that tolerates disorder.
bool StartsInOrder(const PhraseNoteList& list)
{
    for (int i = 1; i < list.CountEvents(); i++)
    {
        if (list.events.Items()[i].start < list.events.Items()[i - 1].start)
            return false;
    }
    return true;
}

// Ticks per bar with a quarter of 256: 4/4 gives 4 * 256 = 1024 and 6/8 gives 6 * 128 = 768.
// Absent parameters or a signature outside the accepted values give one quarter. The result is
// positive in each case, which PlaceBass needs for its loop to advance.
int BarLength(const controller_parameters* bag)
{
    if (bag == nullptr)
        return 256;
    const int m = bag->signature.numerator;
    const int d = bag->signature.denominator;
    if (m < 1 || m > 16 || (d != 1 && d != 2 && d != 4 && d != 8 && d != 16))
        return 256;
    return m * (1024 / d);
}

// The dedicated bass: the first note of each bar (and of each restart
// point) takes the bass templates in turn.
void PlaceBass(PhraseNoteList& notes, const TArray<PhraseNoteEvent>& templates, int bassCount,
               int bar, int retrigger)
{
    const int count = templates.CountItems();
    const bool inOrder = StartsInOrder(notes);
    int cursor = 0;
    // g is the tick the next bass note is sought from, h the last restart point, and c the number
    // of bass notes placed since then.
    int64_t g = 0;
    int64_t h = 0;
    int c = 0;
    const int64_t restart = static_cast<int64_t>(retrigger) * 256;
    while (g < notes.phraseLength)
    {
        int index;
        if (inOrder)
        {
            // Sorted starts: the first note at or after g lies at or after
            // the last one found, so long phrases stay linear.
            while (cursor < notes.CountEvents() && notes.events.Items()[cursor].start < g)
                cursor++;
            index = cursor < notes.CountEvents() ? cursor : -1;
        }
        else
        {
            index = notes.FindNextNoteIndexFrom(static_cast<int>(g));
        }
        if (index < 0)
            break;
        // With two bass notes c alternates between templates 0 and 1; the upper bound covers a
        // selection holding a single template. The caller guarantees that bassCount and count are
        // above zero.
        const int t = std::min(c % bassCount, count - 1);
        TakeTemplate(notes.events.Items()[index], templates.Items()[t]);
        g += bar;
        // A restart cuts the current bar short. With 3/4 bars of 768 ticks and a retrigger of 8
        // quarters, g runs 0, 768, 1536, and the next value 2304 is pulled back to 2048, where the
        // bass begins again with the first template.
        if (retrigger > 0 && g >= h + restart)
        {
            g = h + restart;
            h = g;
            c = 0;
        }
        else
        {
            c++;
        }
    }
}

// Inserts the added notes after the notes of the same start, as ordered
// insertion one by one would, in one merge when the list is in order.
void InsertAdded(PhraseNoteList& notes, TArray<PhraseNoteEvent>& added)
{
    if (added.IsEmpty())
        return;
    if (!StartsInOrder(notes))
    {
        notes.AddNotesFromArray(added, 0, -1);
        notes.SortEvents();
        return;
    }
    // Stability matters here: strings added for the same start stay in the order the pattern
    // produced them.
    std::stable_sort(added.begin(), added.end(),
                     [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
                     { return a.start < b.start; });
    TArray<PhraseNoteEvent> merged;
    // Room is reserved before anything is moved, so on failure both arrays are still intact for
    // the append and sort below.
    if (!merged.check_if_resizing_is_needed_and_resize(notes.CountEvents() + added.CountItems()))
    {
        notes.AddNotesFromArray(added, 0, -1);
        notes.SortEvents();
        return;
    }
    PhraseNoteEvent* a = notes.events.Items();
    const int na = notes.CountEvents();
    PhraseNoteEvent* b = added.Items();
    const int nb = added.CountItems();
    int i = 0;
    int j = 0;
    while (i < na || j < nb)
    {
        // On equal starts the existing note goes first. Existing starts 0 and 128 with two added
        // notes at 0 give existing 0, added 0, added 0, existing 128.
        if (j >= nb || (i < na && a[i].start <= b[j].start))
            merged.Add(std::move(a[i++]));
        else
            merged.Add(std::move(b[j++]));
    }
    notes.events = std::move(merged);
}

// Each note rings until the first later note of the same chord index that
// starts after it. On a list in start order that note is the one with the
// smallest later start above this start, found walking backwards.
void Sustain(PhraseNoteList& notes, int length)
{
    const int count = notes.CountEvents();
    PhraseNoteEvent* e = notes.events.Items();
    if (!StartsInOrder(notes))
    {
        for (int i = 0; i < count; i++)
        {
            int64_t end = length;
            for (int k = i + 1; k < count; k++)
            {
                if (e[k].start > e[i].start && e[k].noteValue == e[i].noteValue)
                {
                    end = e[k].start;
                    break;
                }
            }
            // The difference is taken in 64 bits and clamped, so extreme starts cannot overflow
            // the 32-bit length.
            e[i].length =
                static_cast<int32_t>(std::clamp<int64_t>(end - e[i].start, INT32_MIN, INT32_MAX));
        }
        return;
    }
    constexpr int64_t kNone = INT64_MAX;
    // Indexed by note value, these hold the two smallest distinct starts seen so far while walking
    // backwards. The second is needed when notes share a start: for starts 256, 256, 512 the
    // nearest start is already 256 when the first note is reached, and the second supplies 512, so
    // both get length 256.
    int64_t nearest[256];
    int64_t second[256];
    std::fill(nearest, nearest + 256, kNone);
    std::fill(second, second + 256, kNone);
    for (int i = count - 1; i >= 0; i--)
    {
        // The cast maps negative note values to 128..255, keeping the index inside the arrays.
        const int key = static_cast<uint8_t>(e[i].noteValue);
        const int64_t start = e[i].start;
        int64_t end = nearest[key] > start ? nearest[key] : second[key];
        if (end == kNone)
            end = length;
        if (start < nearest[key])
        {
            second[key] = nearest[key];
            nearest[key] = start;
        }
        e[i].length = static_cast<int32_t>(std::clamp<int64_t>(end - start, INT32_MIN, INT32_MAX));
    }
}

} // namespace

// Returns false if no room can be reserved, with events left empty. The text "6 53 4 21" gives the
// bytes 1, 10, 4 and 48: 53 sets bits 1 and 3, for example. The order of digits within a token
// makes no difference, nor does repeating one.
bool ParseFingerPickingPattern(const PString& text, TArray<uint8_t>& events)
{
    events.MakeEmpty();
    TArray<PString> tokens;
    text.Tokenize(tokens, ' ');
    if (!events.check_if_resizing_is_needed_and_resize(tokens.CountItems()))
        return false;
    for (const PString& token : tokens)
    {
        if (token.Length() == 0)
            continue;
        uint8_t bits = 0;
        const char* s = token.String();
        for (int i = 0; i < token.Length(); i++)
        {
            // String 6 is the lowest, position 0.
            if (s[i] >= '1' && s[i] <= '6')
                bits = static_cast<uint8_t>(bits | (1u << ('6' - s[i])));
        }
        events.Add(bits != 0 ? bits : 1);
    }
    return true;
}

void InitializeFingerPicking(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Fingerpicking Generator";
    c->flags = 0x20000;
    c->work = finger_picking_function;
    AddGeneratorRow(c, {"notesel", "Notes to use:",
                        "Set which notes the phrase generator uses.\nBy default the "
                        "[b]Fingerpicking Generator[/b] uses 5 chord notes,\nbut any notes or "
                        "voicing can be used",
                        "#1,#2,#3,#4,#5", 32, 0.0f, 15.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"bass", "Dedicated Bass|None|Bottom Note|Bottom Two Notes",
                        "Bass notes are placed to whole bars (and restart positions).\nThey are "
                        "treated differently from other notes",
                        "", 15, 0.0f, 2.0f, 1.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"retrigger", "Retrigger",
                        "Specify if/when the pattern is restarted in quarter note offset.\n0 "
                        "means the pattern is continuous, and never restarts.",
                        "%.0f", 0, 0.0f, 32.0f, 8.0f, 0x104000001ull, "OFF", "32"});
    AddGeneratorRow(c, {"sustain", "Sustain Notes|No|Yes",
                        "When checked, each note will last until the next note on the same "
                        "string.",
                        "", 15, 0.0f, 1.0f, 1.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"pattern", "Custom pattern (optional):",
                        "Type a custom picking pattern, or leave it empty for a random "
                        "pattern.\nStrings are numbered from 6 (lowest) to 1 (highest); events "
                        "are separated by spaces\nand may name several strings at once, for "
                        "example \"6 53 4 21\".\nThe dedicated bass is ignored for custom "
                        "patterns.",
                        "", 36, 0.0f, 2.0f, 1.0f, 0x3900000001ull});
}

void finger_picking_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int position = inst->Position();
    // Values outside the menu are held into it.
    int bassCount = std::clamp(RowInt(c, kRowBass, position), 0, 2);
    const int retrigger = RowInt(c, kRowRetrigger, position);
    const int sustain = RowInt(c, kRowSustain, position);
    const PString custom =
        c->CountRows() > kRowPattern ? c->rows.ItemAt(kRowPattern).format : PString();

    // The shuffle draws from this local context first and the pattern choice afterwards, so adding
    // or reordering draws changes what a given stored state produces.
    rnd_context rnd = RowRandomCopy(c, kRowBass);

    TArray<PhraseNoteEvent> templates;
    InitializeAllowedNotes(templates, c->CountRows() > kRowNotes ? c->rows.ItemAt(kRowNotes).format
                                                                 : PString());
    // A text of no items (blanks, stray characters) reads as an empty one.
    if (templates.IsEmpty())
        InitializeAllowedNotes(templates, PString());

    // The string order: position j plays template order[j] + bassCount.
    TArray<int> order;
    int strings;
    if (custom.Length() > 0)
    {
        // Typed string numbers address the templates directly, so the bass is switched off and the
        // order is left unshuffled.
        bassCount = 0;
        strings = kStrings;
        for (int j = 0; j < kStrings; j++)
            order.Add(j);
        // A typed pattern can name six strings, so a shorter selection is filled up with chord
        // notes numbered by position: five templates gain one with note value 5.
        while (templates.CountItems() < kStrings)
        {
            PhraseNoteEvent pad;
            pad.flags = kAllowedChordNote;
            pad.noteValue = static_cast<signed char>(templates.CountItems());
            const int before = templates.CountItems();
            templates.Add(pad);
            // A count that did not grow means the add failed; without this exit the loop would not
            // end.
            if (templates.CountItems() == before)
                break;
        }
    }
    else
    {
        // The bass templates are set aside from the picked strings: five templates with one bass
        // leave four strings. The result can be zero or negative for a small selection, and then
        // no pattern is built.
        strings = templates.CountItems() - bassCount;
        // A selection of thousands of notes may not find the room.
        if (strings > 0 && !order.check_if_resizing_is_needed_and_resize(strings))
            return;
        for (int j = 0; j < strings; j++)
            order.Add(j);
        if (strings == 2)
        {
            std::swap(order.Items()[0], order.Items()[1]);
        }
        else if (strings >= 3)
        {
            for (int i = 0; i < strings; i++)
            {
                const float x = rndflt_local(&rnd);
                int p =
                    x > 0.999f ? strings - 1 : static_cast<int>(x * static_cast<float>(strings));
                // A draw that lands on its own position is moved to a neighbour so that a swap
                // takes place. With 4 strings, 0.6 gives 2; at i = 2 that becomes 3, while the
                // last position falls back to 2.
                if (p == i)
                    p = i < strings - 1 ? i + 1 : i - 1;
                if (p >= 0 && p < strings && p != i)
                    std::swap(order.Items()[i], order.Items()[p]);
            }
        }
    }
    const int count = templates.CountItems();

    PhraseNoteList& notes = inst->def.noteList;
    // The copy supplies the timing, and the passes below change the note list without touching the
    // rhythm list.
    notes = inst->def.rhythmList;

    if (bassCount > 0 && count > 0)
        PlaceBass(notes, templates, bassCount, BarLength(bag), retrigger);

    // The events of the pattern, as string-position bits.
    TArray<uint8_t> pattern;
    if (custom.Length() > 0)
    {
        ParseFingerPickingPattern(custom, pattern);
    }
    else if (strings >= 1)
    {
        // One string also uses this pattern: position 1 is then held to position 0, so both events
        // play the same template.
        const BuiltInPattern* chosen = &kTwoStrings;
        // A group of k patterns for 3, 4, 5 and 6 or more strings.
        const BuiltInPattern* group = nullptr;
        // k has to equal the number of entries in the chosen group, because the pick can reach k -
        // 1. Above six strings the six-string patterns still apply, and the shuffle decides which
        // strings fill positions 0 to 5.
        int k = 0;
        if (strings == 3)
        {
            group = kThreeStrings;
            k = 5;
        }
        else if (strings == 4)
        {
            group = kFourStrings;
            k = 6;
        }
        else if (strings == 5)
        {
            group = kFiveStrings;
            k = 4;
        }
        else if (strings >= 6)
        {
            group = kSixStrings;
            k = 3;
        }
        if (group != nullptr)
        {
            // The draw can give k itself: that plays the group's last pattern.
            const int pick = std::clamp(GetRandomValueBetween(0, k, &rnd), 0, k - 1);
            chosen = &group[pick];
        }
        for (int e = 0; e < chosen->count; e++)
            pattern.Add(chosen->events[e]);
    }

    // Without a template for the pattern or without an event, the notes
    // stay as copied.
    if (!pattern.IsEmpty() && strings >= 1 && count > 0)
    {
        TArray<PhraseNoteEvent> added;
        int p = 0;
        int64_t restart = retrigger;
        const int eventCount = pattern.CountItems();
        for (PhraseNoteEvent& note : notes.events)
        {
            // Skipped notes use up no pattern event and do not trigger a restart. A bass note
            // whose template carries this bit therefore keeps its bass pitch.
            if ((note.flags & 0x1) != 0)
                continue;
            // With a retrigger of 8, the first picked note at or after tick 2048 returns to event
            // 0, and the next restart point becomes 4096.
            if (retrigger > 0 && static_cast<int64_t>(note.start) >= restart * 256)
            {
                p = 0;
                restart += retrigger;
            }
            const uint8_t bits = pattern.Items()[p];
            bool first = true;
            for (int j = 0; j < kStrings; j++)
            {
                if ((bits & (1u << j)) == 0)
                    continue;
                // Positions beyond the available strings fall back to the last one, and bassCount
                // skips the templates reserved for the bass. With one bass note and order[0] = 2,
                // position 0 plays template 3.
                const int t =
                    std::clamp(order.Items()[std::min(j, strings - 1)] + bassCount, 0, count - 1);
                const PhraseNoteEvent& entry = templates.Items()[t];
                // The lowest set bit reuses the rhythm note itself; further bits become new notes
                // with the same timing and dynamics.
                if (first)
                {
                    TakeTemplate(note, entry);
                    first = false;
                    continue;
                }
                PhraseNoteEvent extra;
                extra.start = note.start;
                extra.startOffset = note.startOffset;
                extra.length = note.length;
                extra.velocityLevel = note.velocityLevel;
                extra.expression = note.expression;
                TakeTemplate(extra, entry);
                // New notes are collected separately because growing notes.events here could
                // invalidate the loop running over it.
                added.Add(std::move(extra));
            }
            if (++p >= eventCount)
                p = 0;
        }
        InsertAdded(notes, added);
    }
    // Sustain takes its linear path on a list in start order, so the sort comes before it.
    notes.SortEvents();

    if (sustain != 0)
        Sustain(notes, inst->Length());
}
