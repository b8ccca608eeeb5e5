// The length and move drags of selected notes. Every step recomputes from
// the values at the start of the drag, so moving back restores them. Each
// step edits under the view-hierarchy lock and the songs' locks
// (PhraseEditorEditLock); a refused lock skips that step. Window thread.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "PModifiers.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "TickSnapping.h"
#include "Track.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "UIWindowBase.h"
#include "UIWindowUtilities.h"
#include "internal/PhraseEditorChordAt.h"
#include "internal/PhraseEditorEditLock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
// Of a note's old flags MakeDrumNote keeps just this bit and then sets both bits of
// kDrumMapNoteFlags, so a note whose flags hold 0x400 among others ends as 0x4410.
constexpr uint32_t kDrumMapNoteKeep = 0x400;
constexpr uint32_t kDrumMapNoteFlags = 0x4010;

// One dragged note with what the drag recomputes it from.
using DraggedNote = SelectedPhraseAndNote;

// A record holds an event array and an index, not a note pointer, so the loops look the note up
// again at each step. Null means the record has no array or its index lies outside it; the steps
// skip such a record.
PhraseNoteEvent* NoteOf(const SelectedPhraseAndNote& record)
{
    if (record.events == nullptr || record.index < 0 || record.index >= record.events->CountItems())
        return nullptr;
    return &record.events->ItemAt(record.index);
}

// Ticks for a horizontal distance, truncated; 0 for a distance that is not
// a finite number of ticks.
int TicksFor(float dx, float beatWidth)
{
    // Written as a negated comparison so that a NaN width is turned away together with zero and
    // negative ones.
    if (!(beatWidth > 0.0f))
        return 0;
    // A beat is 256 ticks: 30 pixels at 40 pixels a beat give 0.75 beats, or 192 ticks. The
    // fraction is dropped towards zero, so a distance of less than one tick either way counts as
    // no movement.
    const double ticks = double(dx) / double(beatWidth) * 256.0;
    if (!std::isfinite(ticks))
        return 0;
    // Converting a double outside the range of int is undefined, so the value is limited before
    // the cast.
    return int(std::clamp(ticks, -1.0e9, 1.0e9));
}

// Adds in 64 bits, so the sum itself cannot overflow, then limits it to a little inside the int
// range. Positions and lengths pinned at the edge by a very long drag therefore do not wrap to the
// other sign.
int AddClamped(int a, int b)
{
    return int(std::clamp<long long>((long long)a + b, -0x7FFFFF00LL, 0x7FFFFF00LL));
}

// Moves the separate semitone offset of an absolute note into its pitch: 60 with offset 2 becomes
// 62 with offset 0, and 126 with offset 3 stops at 127. RepitchNote writes only noteValue for
// absolute notes, so an offset left in place would still stand beside the new pitch. Relative
// notes are left as they are.
void FoldOffset(PhraseNoteEvent& note)
{
    if ((note.flags & kNoteAbsolute) && note.semitoneOffset != 0)
    {
        note.noteValue =
            (signed char)std::clamp(int(note.noteValue) + int(note.semitoneOffset), 0, 127);
        note.semitoneOffset = 0;
        note.originalNote = note.noteValue;
    }
}

// Turns a note into a drum-map note on the pitch it was last rendered at, dropping its relative
// parts (octave, offset, scale steps). A negative renderedNote becomes pitch 0.
void MakeDrumNote(PhraseNoteEvent& note)
{
    const int pitch = std::clamp(int(note.renderedNote), 0, 127);
    note.flags = (note.flags & kDrumMapNoteKeep) | kDrumMapNoteFlags;
    note.noteValue = (signed char)pitch;
    note.octave = 0;
    note.semitoneOffset = 0;
    note.scaleSteps = 0;
}

// Keeps each phrase once however many of its notes are dragged. The list is used both to lock and
// to re-render, and a linear search preserves the order of first appearance.
void AddDistinct(TArray<PhraseInstance*>& phrases, PhraseInstance* phrase)
{
    for (PhraseInstance* p : phrases)
        if (p == phrase)
            return;
    phrases.AddItem(phrase);
}

// Collects the selected notes (locked ones excluded) under the view lock.
bool CollectDragged(PhraseEditorElement2& element, UIWindowBase* window,
                    TArray<DraggedNote>& dragged, TArray<PhraseInstance*>& phrases)
{
    TArray<SelectedPhraseAndNote> selected;
    {
        // The phrases are not known until the selection has been read, so this lock names none.
        // The loops take a second lock with the collected list before they edit.
        PhraseEditorEditLock lock(window, nullptr, 0);
        if (!lock.Held())
            return false;
        element.GetAllSelectedNotes(&selected, false);
    }
    for (const SelectedPhraseAndNote& record : selected)
    {
        // The set-up code of the drag loops dereferences NoteOf without a test, so a record that
        // does not resolve must not enter the list.
        if (record.phrase == nullptr || NoteOf(record) == nullptr)
            continue;
        dragged.AddItem(record);
        AddDistinct(phrases, record.phrase);
    }
    // An empty selection still counts as success. The two move loops test the count themselves,
    // while NoteResizeLoop goes on with an empty list and can still end on a row change.
    return true;
}

// Finds the song renderer through the key held by the window's editor. True means that it is
// playing and that song points to a non-null song; on false the caller must not use song.
bool SongPlayerPlaying(PhraseEditorElement2& element, Song** song)
{
    CantivoEditor* object = CantivoEditor::FromWindow(element.ParentWindow());
    if (object == nullptr || element.renderer_handler == nullptr)
        return false;
    RTSongRenderer* player = element.renderer_handler->FindSongRendererByCookie(object->SongPlayerKey());
    if (player == nullptr || !player->playing.load())
        return false;
    *song = player->GetSong();
    return *song != nullptr;
}
} // namespace

// An absolute pitch stays in 0..127; a relative note is converted from a
// pitch in that range, so no byte wraps into a silent note. In mode 4 a
// relative note follows the song's chord and scale at its position; false
// when that fragment has no chord or scale (the step ends there).
static bool RepitchNote(PhraseEditorElement2& element, PhraseInstance* phrase, PhraseNoteEvent& note,
                        int target)
{
    // Callers compute the target as a start pitch plus a row difference, which can leave the MIDI
    // range: a note that began at 120 and is dragged 10 rows up asks for 130 and gets 127. The
    // start value is not touched, so dragging back down brings the right pitch again.
    target = std::clamp(target, 0, 127);
    if (note.flags & kNoteAbsolute)
    {
        // The phrase's transposition is taken off so that stored value plus transposition gives
        // the target: target 64 in a phrase transposed by 5 is stored as 59. The difference can
        // leave the range again (3 minus 12), hence the second clamp.
        const int transposition = phrase != nullptr ? phrase->Transpose() : 0;
        note.noteValue = (signed char)std::clamp(target - transposition, 0, 127);
        note.flags |= kNoteSelected;
        return true;
    }
    // A phrase on no track lies in no song: no fragment, and the phrase's
    // own mode converts the note.
    if (element.edit_mode == 4 && phrase != nullptr)
    {
        BasicChord chord;
        Scale scale, fragmentScale;
        bool noFragment = true;
        // The chord is looked up at the note's present song position. NoteMoveLoop writes the new
        // starts before it repitches, so a note dragged across a chord change is converted against
        // the chord it lands on.
        const int at = int(std::clamp<long long>((long long)phrase->Position() + note.start,
                                                 -0x7FFFFF00LL, 0x7FFFFF00LL));
        if (PhraseEditorChordAndScaleAt(phrase, at, chord, scale, &fragmentScale, &noFragment))
        {
            PhraseInstance::ConvertToRelativeNoteV21(
                RelativeMode(phrase->relativeMode), short(target), &fragmentScale, &scale, &chord,
                &note.flags, &note.noteValue, &note.scaleSteps, &note.semitoneOffset, &note.octave);
            // The conversion is given the flags to write, so the selection bit is set after it and
            // not before.
            note.flags |= kNoteSelected;
            return true;
        }
        // Two failures are told apart here. A fragment that lacks a chord or scale leaves the note
        // unconverted and returns false; where there is no fragment at all, the element's current
        // chord and scale take over with the phrase's own mode.
        if (!noFragment)
            return false;
        PhraseInstance::ConvertToRelativeNoteV2(RelativeMode(phrase->relativeMode), short(target),
                                                &element.current_scale, &element.current_chord,
                                                &note.flags, &note.noteValue, &note.scaleSteps,
                                                &note.semitoneOffset, &note.octave);
        note.flags |= kNoteSelected;
        return true;
    }
    // Outside mode 4 the phrase's own relative mode is used only when PE_KEEP_RELATIVE_MODE is set
    // and there is a phrase; otherwise the application-wide conversion setting decides.
    const RelativeMode mode =
        RelativeMode((element.edit_flags & PE_KEEP_RELATIVE_MODE) && phrase != nullptr
                         ? phrase->relativeMode
                         : PhraseEditorElement2::app_pe_conversion_to_relative_algo);
    PhraseInstance::ConvertToRelativeNoteV2(mode, short(target), &element.current_scale,
                                            &element.current_chord, &note.flags, &note.noteValue,
                                            &note.scaleSteps, &note.semitoneOffset, &note.octave);
    note.flags |= kNoteSelected;
    return true;
}

// Plays the dragged notes (the preview skips itself unless enabled).
static void PreviewDragged(PhraseEditorElement2& element, TArray<DraggedNote>& dragged, bool move)
{
    if (PhraseEditorElement2::app_enable_note_phrase_preview == 0)
        return;
    // Two parallel arrays: entry i of one belongs to entry i of the other, so a phrase appears
    // here once for each of its notes, unlike in the distinct list used for locking.
    TArray<PhraseInstance*> phrases;
    TArray<PhraseNoteEvent*> notes;
    for (DraggedNote& d : dragged)
        if (PhraseNoteEvent* note = NoteOf(d))
        {
            phrases.AddItem(d.phrase);
            notes.AddItem(note);
        }
    element.PreviewDraggedNotes(phrases.Items(), notes.Items(), notes.CountItems(), move);
}

// The move label's text for a row and whether the row is in the scale (or,
// in drum-map editing, a named drum).
static bool MoveLabel(PhraseEditorElement2& element, int row, float mouseX, char* text, size_t size)
{
    bool in = false;
    if (element.scale_regions.IsEmpty())
        in = element.current_scale.IncludesNote(short(row));
    else
    {
        // With scale regions present, the region under the pointer decides rather than the current
        // scale, so the same row can change colour as the pointer moves sideways.
        const int ticks = element.GetPositionForX(mouseX, 0, false, nullptr);
        // A region covers its start but not its end, and the end is summed in 64 bits. The first
        // match wins; if none matches, the row counts as out of scale. The double modulo keeps the
        // pitch class in 0..11 for negative rows too: 61 gives 1 and -1 gives 11.
        for (chord_region* region : element.scale_regions)
            if (region != nullptr && ticks >= region->region_start &&
                (long long)ticks < (long long)region->region_start + region->region_length)
            {
                in = region->pitch_class_marks[((row % 12) + 12) % 12] != 0;
                break;
            }
    }
    char name[32] = {};
    BasicChord::GetNoteName(short(row), name, &element.current_scale, true);
    std::snprintf(text, size, "%s", name);
    if (element.edit_flags & PE_DRUM_MAP)
    {
        // The first track in the list supplies the drum map; the element's own map serves when
        // there is no track or the first entry is null.
        drummap* map = element.track_list.IsEmpty() || element.track_list.ItemAt(0) == nullptr
                           ? &element.own_drum_map
                           : &element.track_list.ItemAt(0)->drumMap;
        // An empty map leaves the scale's answer standing. With entries present, the result no
        // longer concerns the scale: a row without a named drum is out even if its pitch is in the
        // scale, and its text stays the plain note name.
        if (map->entries.CountItems() > 0)
        {
            // Rows can lie beyond the MIDI range, and the cast to unsigned char would wrap them:
            // 256 would look up drum 0. Such rows get index -1 and so no entry.
            const int index = row >= 0 && row <= 127 ? map->NoteToShownIndex((unsigned char)row) : -1;
            drumpreset* entry = index >= 0 && index < map->entries.CountItems()
                                    ? map->entries.ItemAt(index)
                                    : nullptr;
            in = entry != nullptr && entry->name[0] != 0;
            if (in)
                std::snprintf(text, size, "%s (%s)", entry->name, name);
        }
    }
    return in;
}

constexpr unsigned kInScaleColour = 0xFFA0E080;
constexpr unsigned kOutOfScaleColour = 0xFFFFC0C0;

// Commits and re-renders the distinct phrases after a pitch change.
static void RerenderPhrases(PhraseEditorElement2& element, TArray<PhraseInstance*>& phrases,
                            bool render_all)
{
    // The track's user data serves as a "rendered in this pass" mark. It is cleared on the tracks
    // of the phrases first, so that a mark left from an earlier pass does not suppress rendering.
    for (PhraseInstance* p : phrases)
        if (p->GetTrack() != nullptr)
            p->GetTrack()->SetUserData(0);
    // All phrases are committed before anything is rendered, because rendering works on a whole
    // track and that track may hold several of them.
    for (PhraseInstance* p : phrases)
        p->ApplyEditing(render_all);
    for (PhraseInstance* p : phrases)
    {
        Track* track = p->GetTrack();
        // Several dragged phrases can share a track; the mark makes the first of them render it
        // and the others pass it by.
        if (track != nullptr && track->UserData() == 0)
        {
            track->RenderForEditing(0, 0x7FFFFF, true);
            track->SetUserData(1);
        }
        // A phrase on no track has not been covered by a track render, so it is rendered by itself
        // over its full length with the element's chord and scale. The render_all flag asks for
        // this for phrases on tracks as well.
        if (render_all || track == nullptr)
            p->RenderV2(0, p->Length(), &element.current_chord, &element.current_scale, false, true,
                        true);
    }
    Song* song = nullptr;
    // A playing song is told that its tracks changed over the whole range; when the song player is
    // stopped, this step is left out.
    if (SongPlayerPlaying(element, &song))
        song->InvalidateTracks(0, 0x7FFFFF, true);
}

// Drags the lengths of the selected notes and, if allowed, the pitch of the first one. True means
// that a step saw a movement of at least one tick, changed a pitch, or left the starting row under
// exit_on_row_change. It stays true if the pointer later returns to where it began.
bool PhraseEditorElement2::NoteResizeLoop(PPoint point, bool exit_on_row_change, int,
                                          PhraseInstance* phrase, int note_index,
                                          bool allow_pitch_change, bool render_all)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr)
        return false;
    RemoveSecondCursor();
    TArray<DraggedNote> dragged;
    TArray<PhraseInstance*> phrases;
    if (!CollectDragged(*this, window, dragged, phrases))
        return false;

    int grabbed_length = 0;
    PhraseNoteEvent* grabbed = nullptr;
    // Without a grabbed note, Control has no effect in the steps and each note keeps its own
    // length difference. Leaving on a row change implies that case.
    if (exit_on_row_change || phrase == nullptr)
        note_index = -1;
    const float start_x = point.x;
    float last_x = point.x, last_y = point.y;
    int start_row = 0;
    {
        PhraseEditorEditLock lock(window, phrases.Items(), phrases.CountItems());
        if (!lock.Held())
            return false;
        if (note_index >= 0)
        {
            PhraseNoteList* list = GetNoteList(phrase);
            if (list != nullptr && note_index < list->CountEvents())
                grabbed_length = list->EventAt(note_index).length;
        }
        start_row = GetNoteForY(point.y, true);
        positions_before_edit.SetSize(dragged.CountItems());
        positions_after_edit.SetSize(dragged.CountItems());
        for (int i = 0; i < dragged.CountItems(); i++)
        {
            DraggedNote& d = dragged.ItemAt(i);
            PhraseNoteEvent& note = *NoteOf(d);
            // In this loop start_value is the note's length; in the two move loops the same field
            // holds its song position.
            d.start_value = note.length;
            FoldOffset(note);
            d.start_note = note.renderedNote;
            if (edit_flags & PE_DRUM_MAP)
                MakeDrumNote(note);
            // A resize does not alter a note's start, so both position lists get the same value.
            // They are filled only when the element shows no tracks.
            if (track_list.CountItems() == 0)
            {
                const int at = AddClamped(d.phrase->Position(), note.start);
                positions_before_edit.ItemAt(i) = at;
                positions_after_edit.ItemAt(i) = at;
            }
        }
        // Only a grabbed note that the drag resizes (selected, not locked)
        // gives the others its length with Control: a locked or unselected
        // note keeps its own, so it has no new length to give.
        if (note_index >= 0)
            for (DraggedNote& d : dragged)
                if (d.phrase == phrase && d.index == note_index)
                    grabbed = NoteOf(d);
    }
    // Two rows are remembered because the length part takes its row from GetNoteForY and the pitch
    // part computes its own from the pointer's height. Each part compares only with its own last
    // value.
    int last_row = start_row, last_pitch_row = start_row;
    bool changed = false;

    window->TrackMouse(
        [&](PPoint p)
        {
            bool invalidate = false;
            {
                PhraseEditorEditLock lock(window, phrases.Items(), phrases.CountItems());
                if (!lock.Held())
                    return; // the next step recomputes from the start values
                const int row = GetNoteForY(p.y, true);
                if (row < 0)
                    return;
                if (p.x != last_x || row != last_row)
                {
                    last_x = p.x;
                    if (exit_on_row_change && row != start_row)
                    {
                        changed = true;
                        // The lock is given up before the redraw and the forced exit. The code
                        // after TrackMouse still runs, so the closing pass is not lost on this
                        // path.
                        lock.Release();
                        Invalidate();
                        window->TrackMouseForceExit();
                        return;
                    }
                    const int delta = TicksFor(p.x - start_x, one_beat_width);
                    if (delta != 0)
                        changed = true;
                    const int snap = GetSnap();
                    // Shortest allowed length: anything up to 15 ticks is raised to 16, then to
                    // the snap if that is larger. A result of 6 becomes 16 with a snap of 1, and
                    // 64 with a snap of 64. No note can shrink to zero or below.
                    auto limit = [snap](int length)
                    {
                        if (length <= 15)
                            length = 16;
                        return length < snap ? snap : length;
                    };
                    // Control gives all notes one length, otherwise each grows by the same amount.
                    // With lengths 128 and 256, the first one grabbed, a delta of 64 and a snap of
                    // 64, Control makes both 192; without it they become 192 and 320. The grabbed
                    // pointer is only tested for null here: the length comes from grabbed_length,
                    // taken at the start.
                    if ((p_modifiers() & kModifierControl) && grabbed != nullptr)
                    {
                        const int length = limit(Snap(AddClamped(grabbed_length, delta), snap));
                        for (DraggedNote& d : dragged)
                            if (PhraseNoteEvent* note = NoteOf(d))
                                note->length = length;
                    }
                    else
                    {
                        for (DraggedNote& d : dragged)
                            if (PhraseNoteEvent* note = NoteOf(d))
                                note->length = limit(Snap(AddClamped(d.start_value, delta), snap));
                    }
                    overlap_dirty[0] = overlap_dirty[1] = true;
                    invalidate = true;
                    last_row = row;
                }
                if (allow_pitch_change && app_note_editing_and_transpose != 0 && p.y != last_y &&
                    one_note_height > 0.0f)
                {
                    last_y = p.y;
                    const float rows =
                        (Frame().bottom - margin - float(note_area_offset) - p.y) / one_note_height;
                    // A row that is not finite becomes -1, which the test below rejects. The limit
                    // keeps the cast to int defined when rows are extremely thin.
                    const int pitch_row =
                        std::isfinite(rows) ? int(std::clamp(rows, -1.0e6f, 1.0e6f)) + lowest_note
                                            : -1;
                    // Only the first dragged note is repitched during a resize; the others keep
                    // their pitch and change in length alone.
                    PhraseNoteEvent* first =
                        dragged.CountItems() > 0 ? NoteOf(dragged.ItemAt(0)) : nullptr;
                    if (pitch_row >= 0 && pitch_row != last_pitch_row)
                    {
                        last_pitch_row = pitch_row;
                        if (first != nullptr && first->renderedNote >= 0)
                        {
                            // The distance from start_row is added to the pitch the note had at
                            // the start: start row 60, start pitch 64 and pointer row 63 give 67.
                            // The note thus moves by rows crossed, even if it was not on the
                            // pointer's row.
                            const DraggedNote& d = dragged.ItemAt(0);
                            if (RepitchNote(*this, d.phrase, *first,
                                            pitch_row + d.start_note - start_row))
                            {
                                RerenderPhrases(*this, phrases, render_all);
                                PreviewDragged(*this, dragged, false);
                                changed = true;
                                invalidate = true;
                            }
                        }
                    }
                }
            }
            if (invalidate)
                Invalidate();
        },
        false, false);

    {
        PhraseEditorEditLock lock(window, phrases.Items(), phrases.CountItems());
        // Phrases are extended or notes cut once, after the drag; the steps of a resize do not do
        // it. This closing pass also runs when nothing changed.
        ExtendPhraseOrCutNotes();
        CalculateHighestLowestNote();
        overlap_dirty[0] = overlap_dirty[1] = true;
    }
    Invalidate();
    return changed;
}

// Drags start and pitch of the selected notes together, with a label naming the row under the
// pointer. The result tells whether the pointer moved to another x or row in some step, not
// whether the notes ended elsewhere.
bool PhraseEditorElement2::NoteMoveLoop(PPoint point, bool render_all)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr)
        return false;
    TArray<DraggedNote> dragged;
    TArray<PhraseInstance*> phrases;
    if (!CollectDragged(*this, window, dragged, phrases) || dragged.CountItems() == 0)
        return false;

    const float start_x = point.x;
    float last_x = point.x;
    int start_row = 0;
    {
        PhraseEditorEditLock lock(window, phrases.Items(), phrases.CountItems());
        if (lock.Held())
            start_row = GetNoteForY(point.y, true);
        positions_before_edit.SetSize(dragged.CountItems());
        positions_after_edit.SetSize(dragged.CountItems());
        for (int i = 0; i < dragged.CountItems(); i++)
        {
            DraggedNote& d = dragged.ItemAt(i);
            PhraseNoteEvent& note = *NoteOf(d);
            // The start is kept as a song position, not relative to the phrase. A note at 256 in a
            // phrase at 1024 is recorded as 1280.
            d.start_value = AddClamped(d.phrase->Position(), note.start);
            positions_before_edit.ItemAt(i) = d.start_value;
            positions_after_edit.ItemAt(i) = d.start_value;
            if (!lock.Held())
            {
                d.start_note = note.renderedNote;
                continue;
            }
            FoldOffset(note);
            if (edit_flags & PE_DRUM_MAP)
                MakeDrumNote(note);
            d.start_note = note.renderedNote;
        }
    }
    int last_row = start_row;
    bool pitch_left_start = false, changed = false, cursor_set = false;

    char text[128] = {};
    unsigned buttons = 0;
    const PPoint m = window->GetMouse(&buttons);
    bool in = MoveLabel(*this, start_row, m.x, text, sizeof(text));
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine->GetFont("systembold", kPFontBold, float(engine->GetSystemFontHeight()));
    auto label = std::make_unique<TextLayer>(window, PPoint(m.x + 16, m.y - 12), text,
                                             in ? kInScaleColour : kOutOfScaleColour, font, 0u,
                                             TEXT_LAYER_TOP_LEFT, 4, 0x80FFFFFFu, 2, 4);
    if (font != nullptr)
        font->Release();
    // No ordinary mouse moves reach the elements until the drag ends.
    window->RaiseTrackingDepth();

    window->TrackMouse(
        [&](PPoint p)
        {
            // The rows under the pointer move with the animated scroll, which
            // the animation thread steps under the view lock: the step reads
            // them, and moves the label, under that lock too.
            PhraseEditorEditLock view(window, nullptr, 0);
            if (!view.Held())
                return; // skipped: the next step recomputes from the start
            if (!(one_note_height > 0.0f))
                return;
            const float rows =
                (Frame().bottom - margin - float(note_area_offset) - p.y) / one_note_height;
            if (!std::isfinite(rows))
                return;
            // Counts rows upwards from the bottom of the note area: 45 pixels above it with rows
            // of 10 gives 4.5, cut to 4, and a lowest note of 48 makes row 52.
            const int row = int(std::clamp(rows, -1.0e6f, 1.0e6f)) + lowest_note;
            if (row < 0)
                return;
            // This only ever turns on. A purely sideways drag never rewrites pitches, so relative
            // notes keep their stored form; once the row has been left, each step repitches, which
            // is what restores the pitch when the pointer comes back to the starting row.
            if (!pitch_left_start && row != start_row)
                pitch_left_start = true;
            const bool pitch_changed = row != last_row;
            const bool x_changed = p.x != last_x;
            if (pitch_changed || x_changed)
                changed = true;
            // The label follows the pointer even within one row, where the notes have nothing to
            // recompute.
            label->SetPos(PPoint(p.x + 16, p.y - 12));
            if (!pitch_changed && !x_changed)
                return;
            // The cursor changes on the first real movement, so a plain click leaves it alone; the
            // flag tells the end of the loop whether to put it back.
            if (!cursor_set)
            {
                window->SetCursor(6, true);
                cursor_set = true;
            }
            in = MoveLabel(*this, row, p.x, text, sizeof(text));
            label->SetText(text, in ? kInScaleColour : kOutOfScaleColour, 0);
            {
                PhraseEditorEditLock lock(window, phrases.Items(), phrases.CountItems());
                if (!lock.Held())
                    return; // skipped: the next step recomputes from the start
                // Updated only once the lock is held. After a refused step the old value still
                // differs from the pointer's x, so the next call does not take the missed movement
                // as done.
                last_x = p.x;
                const int delta = TicksFor(p.x - start_x, one_beat_width);
                const int snap = GetSnap();
                int earliest = 0x7FFFFF00;
                for (int i = 0; i < dragged.CountItems(); i++)
                {
                    DraggedNote& d = dragged.ItemAt(i);
                    PhraseNoteEvent* note = NoteOf(d);
                    if (note == nullptr)
                        continue;
                    // The phrase's position is read at each step and taken off the song position,
                    // so the start is right even if the phrase no longer begins where it did. With
                    // the 1280 note and a delta of 128, 1408 minus 1024 gives start 384, which is
                    // then snapped.
                    const int position = d.phrase->Position();
                    note->start =
                        Snap(AddClamped(AddClamped(d.start_value, delta), -position), snap);
                    const int song = AddClamped(note->start, position);
                    positions_after_edit.ItemAt(i) = song;
                    earliest = std::min(earliest, song);
                }
                // Each note moves from its own starting pitch, so a chord keeps its shape: 60 and
                // 64 dragged three rows up become 63 and 67. At the edge of the range the notes
                // are squeezed together, and spread again on the way back. Notes with a negative
                // rendered pitch are left out.
                if (pitch_left_start)
                    for (DraggedNote& d : dragged)
                    {
                        PhraseNoteEvent* note = NoteOf(d);
                        if (note != nullptr && note->renderedNote >= 0 &&
                            !RepitchNote(*this, d.phrase, *note,
                                         row + d.start_note - start_row))
                            return; // a fragment without chord or scale in mode 4
                    }
                // Set after the repitching, so a step that ended early in mode 4 leaves the old
                // row in place and the next one still sees a row change.
                last_row = row;
                if (edit_mode == 4)
                    ExtendPhraseOrCutNotes();
                RerenderPhrases(*this, phrases, render_all);
                // Sound is tied to a row change, so sliding sideways along one row does not replay
                // the notes.
                if (pitch_changed && edit_mode == 2)
                    PreviewDragged(*this, dragged, true);
                overlap_dirty[0] = overlap_dirty[1] = true;
                (void)earliest; // the preview's delays are relative to the earliest note
            }
            // The inner lock has already ended with its block; the view lock is dropped here so
            // that the redraw request is made without either.
            view.Release();
            Invalidate();
        },
        false, false);

    {
        PhraseEditorEditLock lock(window, phrases.Items(), phrases.CountItems());
        // Sorting waits until the drag is over because the records find their notes by index.
        // Sorting during the steps would make NoteOf return a different note from the one that was
        // picked.
        if (edit_mode == 4)
            for (PhraseInstance* phrase : phrases)
                if (PhraseNoteList* list = GetNoteList(phrase))
                    list->SortEvents();
        ExtendPhraseOrCutNotes();
        CalculateHighestLowestNote();
        overlap_dirty[0] = overlap_dirty[1] = true;
    }
    Invalidate();
    if (cursor_set)
        window->SetCursor(0, true);
    // Balances the raise before tracking. The early returns of the function lie before the raise,
    // and returns inside the step leave only that step, so the depth comes back to its old value.
    window->LowerTrackingDepth();
    label.reset();
    return changed;
}

// The tablature move label: the clicked note's pitch through its track's
// set-up (the element's for a phrase on no track), its string and fret.
bool PhraseEditorElement2::GuitarTabMoveLabel(PhraseInstance* phrase, int string, int fret,
                                              float mouseX, char* text, size_t size)
{
    PhraseEditorElement2& element = *this;
    Track* track = phrase->GetTrack();
    const guitar_setup* setup = track != nullptr ? &track->guitarSetup : element.GetGuitarSetup();
    // A negative fret is read as the open string for the pitch, while the text below prints the
    // fret as it is.
    const int pitch = setup->GetNote(string, fret < 0 ? 0 : fret);
    bool in = false;
    if (element.scale_regions.IsEmpty())
        in = element.current_scale.IncludesNote(short(pitch));
    else
    {
        const int ticks = element.GetPositionForX(mouseX, 1, false, nullptr);
        for (chord_region* region : element.scale_regions)
            if (region != nullptr && ticks >= region->region_start &&
                (long long)ticks < (long long)region->region_start + region->region_length)
            {
                in = region->pitch_class_marks[((pitch % 12) + 12) % 12] != 0;
                break;
            }
    }
    char name[32] = {};
    BasicChord::GetNoteName(short(pitch), name, &element.current_scale, true);
    name[sizeof(name) - 1] = 0;
    // Strings count from 0 in the data and from 1 in the label, so string 0 at fret 3 reads
    // "string:1 fret:3".
    std::snprintf(text, size, "%s string:%d fret:%d", name, string + 1, fret);
    return in;
}

// Drags notes in tablature: sideways changes the start, up and down changes the string. The pitch
// is meant to stay, so a note that changes string gets the fret which gives its rendered pitch
// there. The apply_flag argument is handed to RerenderPhrases as render_all.
bool PhraseEditorElement2::GuitarTab_NoteMoveLoop(PhraseInstance* clicked, int clicked_index,
                                                  PPoint start, bool apply_flag)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr || clicked == nullptr ||
        !std::isfinite(start.x))
        return false;
    TArray<DraggedNote> dragged;
    TArray<PhraseInstance*> phrases;
    if (!CollectDragged(*this, window, dragged, phrases) || dragged.CountItems() == 0)
        return false;

    // The clicked note, read again at each step (its index does not move
    // while the loop runs).
    auto clickedNote = [&]() -> PhraseNoteEvent* {
        // The note is fetched from the phrase's event array at each use, so no pointer is kept
        // from one step to the next.
        TArray<PhraseNoteEvent>* events = GetEvents(clicked, nullptr);
        if (events == nullptr || clicked_index < 0 || clicked_index >= events->CountItems())
            return nullptr;
        return &events->ItemAt(clicked_index);
    };
    int cs = -1, clickedFret = -1;
    {
        PhraseEditorEditLock lock(window, phrases.Items(), phrases.CountItems());
        if (!lock.Held())
            return false;
        PhraseNoteEvent* note = clickedNote();
        // This return comes before the cursor and the tracking depth are changed, so there is
        // nothing to undo.
        if (note == nullptr)
            return false;
        cs = note->guitarPosition.string;
        clickedFret = note->guitarPosition.fret;
        positions_before_edit.SetSize(dragged.CountItems());
        positions_after_edit.SetSize(dragged.CountItems());
        for (int i = 0; i < dragged.CountItems(); i++)
        {
            DraggedNote& d = dragged.ItemAt(i);
            PhraseNoteEvent& n = *NoteOf(d);
            d.start_value = AddClamped(d.phrase->Position(), n.start);
            d.start_note = n.guitarPosition.string; // the note's own string
            positions_before_edit.ItemAt(i) = d.start_value;
            positions_after_edit.ItemAt(i) = d.start_value;
        }
    }

    window->SetCursor(6, true);
    char text[128] = {};
    unsigned buttons = 0;
    const PPoint m = window->GetMouse(&buttons);
    bool in = GuitarTabMoveLabel(clicked, cs, clickedFret, m.x, text, sizeof(text));
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine->GetFont("systembold", kPFontBold, float(engine->GetSystemFontHeight()));
    auto label = std::make_unique<TextLayer>(window, PPoint(m.x + 16, m.y - 12), text,
                                             in ? kInScaleColour : kOutOfScaleColour, font, 0u,
                                             TEXT_LAYER_TOP_LEFT, 4, 0x80FFFFFFu, 2, 4);
    if (font != nullptr)
        font->Release();
    window->RaiseTrackingDepth();

    // As with the row in NoteMoveLoop, vertical stays on once the pointer has left the clicked
    // string, so returning to it works out the original strings again.
    bool vertical = false, moved = false;
    float last_x = start.x;
    int last_string = cs;
    window->TrackMouse(
        [&](PPoint p)
        {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return;
            const int n = GuitarStringCount();
            const float sp = guitar_string_spacing;
            int string = -1;
            // Each string owns a band of half a spacing to either side, edges included. A pointer
            // exactly between two strings matches both, and the lower index wins because the
            // search stops there. Outside every band the step is skipped.
            for (int s = 0; s < n && string < 0; s++)
            {
                const float y = GuitarStringY(s);
                if (y - sp * 0.5f <= p.y && p.y <= y + sp * 0.5f)
                    string = s;
            }
            if (string < 0)
                return;
            if (string != cs)
                vertical = true;
            const bool x_changed = p.x != last_x, string_changed = string != last_string;
            if (x_changed || string_changed)
                moved = true;
            label->SetPos(PPoint(p.x + 16, p.y - 12));
            if (!x_changed && !string_changed)
                return;
            {
                PhraseEditorEditLock lock(window, phrases.Items(), phrases.CountItems());
                if (!lock.Held())
                    return; // skipped: the next step recomputes from the start
                last_x = p.x;
                last_string = string;
                const int delta = TicksFor(p.x - start.x, one_beat_width);
                const int snap = GetSnap();
                for (int i = 0; i < dragged.CountItems(); i++)
                {
                    DraggedNote& d = dragged.ItemAt(i);
                    PhraseNoteEvent* note = NoteOf(d);
                    if (note == nullptr)
                        continue;
                    const int position = d.phrase->Position();
                    note->start =
                        Snap(AddClamped(AddClamped(d.start_value, delta), -position), snap);
                    positions_after_edit.ItemAt(i) = AddClamped(note->start, position);
                }
                if (vertical)
                {
                    const guitar_setup* setup = GetGuitarSetup();
                    for (DraggedNote& d : dragged)
                    {
                        PhraseNoteEvent* note = NoteOf(d);
                        if (note == nullptr || note->renderedNote < 0)
                            continue;
                        // Notes keep their string distance from the clicked one: clicked on string
                        // 2, another on 4, pointer on 3 gives target 5. With six strings, moving
                        // the pointer to 4 asks for 6, which does not exist.
                        const int target = string + (d.start_note - cs);
                        const signed char f =
                            target >= 0 && target < n
                                ? setup->GetFretForNote(target, note->renderedNote, setup->to_fret)
                                : -1;
                        // Where the target string is missing or cannot play the pitch within
                        // to_fret, the note keeps the string and fret it had before this step and
                        // is only marked selected.
                        if (f >= 0)
                        {
                            note->guitarPosition.string = (signed char)target;
                            note->guitarPosition.fret = f;
                            note->flags |= 0x2000000u | kNoteSelected;
                        }
                        else
                            note->flags |= kNoteSelected;
                    }
                }
                // Read after the strings are assigned, so the label shows where the clicked note
                // really is, which can differ from the string under the pointer when no fret fits.
                if (PhraseNoteEvent* note = clickedNote())
                    in = GuitarTabMoveLabel(clicked, note->guitarPosition.string,
                                         note->guitarPosition.fret, p.x, text, sizeof(text));
                label->SetText(text, in ? kInScaleColour : kOutOfScaleColour, 0);
                if (edit_mode == 4)
                    ExtendPhraseOrCutNotes();
                RerenderPhrases(*this, phrases, apply_flag);
                overlap_dirty[0] = overlap_dirty[1] = true;
            }
            Invalidate();
        },
        false, false);

    {
        PhraseEditorEditLock lock(window, phrases.Items(), phrases.CountItems());
        // The clicked note and the dragged records are both found by index, so the lists are put
        // in order only now that no step will look them up again.
        if (edit_mode == 4)
            for (PhraseInstance* phrase : phrases)
                if (PhraseNoteList* list = GetNoteList(phrase))
                    list->SortEvents();
        ExtendPhraseOrCutNotes();
        CalculateHighestLowestNote();
        overlap_dirty[0] = overlap_dirty[1] = true;
    }
    Invalidate();
    // Unconditional here, because this loop sets the drag cursor before tracking starts and not at
    // the first movement.
    window->SetCursor(0, true);
    window->LowerTrackingDepth();
    label.reset();
    return moved;
}
