/*
 * Works on the rendered notes of phrases in two ways: one work function sets or clears a flag on
 * each note, the other deletes the notes that match none of four pass codes. The Init functions
 * fill in a controller, rows included, and hook up its work function, which reads the rows back by
 * index, so row order ties the two together. Rows are read once per call at a single tick, and the
 * result goes to one instance or, on a track call, to those in a track range. The instance pointer
 * then stands for that range, so the flag is tested before the pointer is used.
 */
#include "ChordNoteFilters.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <cstdint>

namespace
{
constexpr int kPassCount = 4;
constexpr int kBassCode = 128;
constexpr int kFirstScaleCode = 130;
constexpr int kLastScaleCode = 141;
constexpr int kFirstChordCode = 150;
constexpr int kLastChordCode = 159;
// The flag rendering reads to hide a chord note the chord in force lacks.
constexpr NoteFlag kHideMissingChordNote = kNoteExtendedChord;

bool IsTrackCall(const PhraseController* c)
{
    return (c->flags & PCF_TRACK_CALL) != 0;
}

// Instances of the range that reach into [start, end), in list order.
template <class F> void WalkRange(track_range* range, F&& apply)
{
    if (range == nullptr || range->phrases == nullptr)
        return;
    for (PhraseInstance* phrase : *range->phrases)
    {
        if (phrase == nullptr)
            continue;
        const int place = TrackRangePlace(range, phrase);
        // Ending the walk here relies on the list being sorted by position: a phrase out of order
        // would cut off those after it. A negative place only skips, since later phrases may still
        // reach the range.
        if (place > 0)
            break;
        if (place < 0)
            continue;
        apply(phrase);
    }
}

// On a range the rows are read where the range starts.
int ReadTick(PhraseController* c, PhraseInstance* inst)
{
    return IsTrackCall(c) ? AsTrackRange(inst)->start : inst->Position();
}

// Walks the range on a track call, else the instance alone.
template <class F> void ForEachInstance(PhraseController* c, PhraseInstance* inst, F&& apply)
{
    if (IsTrackCall(c))
        WalkRange(AsTrackRange(inst), apply);
    else
        apply(inst);
}

// Touches the one flag and keeps the others. Both directions write, so a later "show" undoes an
// earlier "hide".
void SetHidden(PhraseNoteList& notes, bool hide)
{
    for (PhraseNoteEvent& note : notes.events)
    {
        if (hide)
            note.flags |= kHideMissingChordNote;
        else
            note.flags &= ~kHideMissingChordNote;
    }
}

// The first kind flag found, in the order absolute, bass, chord, scale, decides how a code is
// compared. Code 152 passes a chord note of value 2 (150 + 2), code 130 a scale note of value 0,
// and 128 a bass note whatever its value. A note with none of these flags never passes.
bool Passes(const PhraseNoteEvent& note, const int (&codes)[kPassCount])
{
    const int value = note.noteValue;
    for (int code : codes)
    {
        if ((note.flags & kNoteAbsolute) != 0)
        {
            // Negative codes are empty slots, never a note.
            if (code >= 0 && code <= 127 && code == value)
                return true;
        }
        else if ((note.flags & kNoteBass) != 0)
        {
            if (code == kBassCode)
                return true;
        }
        else if ((note.flags & kNoteChord) != 0)
        {
            if (code >= kFirstChordCode && code <= kLastChordCode &&
                code == kFirstChordCode + value)
                return true;
        }
        else if ((note.flags & kNoteScale) != 0)
        {
            if (code >= kFirstScaleCode && code <= kLastScaleCode &&
                code == kFirstScaleCode + value)
                return true;
        }
    }
    return false;
}

void ExtractNotes(PhraseNoteList& notes, const int (&codes)[kPassCount])
{
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        // Only marked here and removed after the loop, so the indices and the count stay valid
        // while it runs.
        if (!Passes(notes.EventAt(i), codes))
            notes.MarkEventInvalid(i);
    }
    notes.RemoveInvalidEvents();
}
} // namespace

void InitIgnoreChordNotesVariation(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Show/Hide Non-Existent Chord Notes";
    c->help = "Sets or clears the 'hide non-existent chord note' flag for all phrase notes.";
    c->flags = PCF_RENDER_AFTER | 0x400000 | PCF_TRACK_CAPABLE;
    c->category = 1;
    c->rows.MakeEmpty();
    AddGeneratorRow(c, {"showhide", "Action|Show|Hide",
                        "Hide or show 'non-existent' chord notes in phrases.\nThis affects notes "
                        "that the chord does not include, \ne.g. when a note uses the 4th chord "
                        "note (7th)\nbut the master track chord consists of only 3 notes.\nThese "
                        "notes are either ignored or lower chord notes are tranposed up.",
                        "", 3, 0.0f, 1.0f, 0.0f, 0x3901000001ull});
    c->work = show_hide_nonexistent_chord_notes_function;
}

void InitExtractNotesVariation(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Extract Notes";
    c->help = "Pass through only allowed notes, and remove all other notes from the phrase.";
    c->flags = PCF_RENDER_AFTER | 0x400000 | PCF_TRACK_CAPABLE;
    c->category = 2;
    c->rows.MakeEmpty();
    static const char* const kKeys[kPassCount] = {"pass1", "pass2", "pass3", "pass4"};
    // 150 and 152 pass chord notes of value 0 and 2; -1 matches no kind of note, so those slots
    // stay empty.
    static const float kDefaults[kPassCount] = {150.0f, 152.0f, -1.0f, -1.0f};
    for (int i = 0; i < kPassCount; i++)
        AddGeneratorRow(c, {kKeys[i], "Pass Through",
                            "Specify allowed notes to pass through. All other notes will be "
                            "removed from the phrase. ",
                            "", 26, 0.0f, 255.0f, kDefaults[i], 0x3801000001ull});
    c->work = extract_notes_function;
}

void show_hide_nonexistent_chord_notes_function(PhraseController* c, PhraseInstance* inst,
                                                controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    // One value decides for the whole range, even if the row changes further along it.
    const bool hide = RowInt(c, 0, ReadTick(c, inst)) != 0;
    ForEachInstance(c, inst,
                    [&](PhraseInstance* phrase) { SetHidden(phrase->renderedNotes, hide); });
}

void extract_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int tick = ReadTick(c, inst);
    int codes[kPassCount];
    // All codes are read before any note is removed, so each instance is filtered by the same set.
    for (int i = 0; i < kPassCount; i++)
        codes[i] = RowInt(c, i, tick);
    ForEachInstance(c, inst,
                    [&](PhraseInstance* phrase) { ExtractNotes(phrase->renderedNotes, codes); });
}
