// Note creation, and telling the owner which note is selected and which
// phrase is in focus. Edits hold the view-hierarchy lock and the song's
// lock (PhraseEditorEditLock). Window thread.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "SongFragment.h"
#include "TickSnapping.h"
#include "Track.h"
#include "UIWindowBase.h"
#include "internal/PhraseEditorChordAt.h"
#include "internal/PhraseEditorEditLock.h"

#include <algorithm>
#include <climits>

namespace
{
// In ticks, the same 256 that the coordinate code counts as one beat.
constexpr int kNewPhraseLength = 256;

// The song position of a note start, kept inside int.
int SongPosition(int phrasePosition, long long start)
{
    // start is long long, so the sum cannot wrap before it is clamped. Stopping at half the int
    // range leaves the callee room to add to the result.
    return int(std::clamp<long long>(phrasePosition + start, INT_MIN / 2, INT_MAX / 2));
}
} // namespace

// Returns true when chord and scale are filled in. On false, *noFragment tells the two cases
// apart: true means that no fragment was found at that time, false that the fragment lacks a chord
// or a scale. The caller stores an absolute note in the first case and creates nothing in the
// second.
bool PhraseEditorChordAndScaleAt(PhraseInstance* phrase, int songPosition, BasicChord& chord,
                                 Scale& scale, Scale* fragmentScale, bool* noFragment)
{
    *noFragment = true;
    // A missing phrase, track or song leads to a null fragment, so one test below covers them all.
    Track* track = phrase != nullptr ? phrase->GetTrack() : nullptr;
    Song* song = track != nullptr ? track->GetSong() : nullptr;
    SongFragment* fragment = song != nullptr ? song->LocateFragmentByTime(songPosition, -1) : nullptr;
    if (fragment == nullptr)
        return false;
    *noFragment = false;
    BasicChord* found = fragment->FindChord(SongFragment::kMasterTrackDefault);
    Scale* foundScale = fragment->FindScale(SongFragment::kMasterTrackDefault);
    if (found == nullptr || foundScale == nullptr)
        return false;
    chord = *found;
    // The order counts: the chord is made absolute before its notes are rendered, and the phrase's
    // transpose then works on those rendered notes.
    chord.ConvertFromScaleRelativeMode(foundScale, false);
    chord.MakeAbsolute();
    chord.RenderNotes(foundScale);
    // The count is clamped so that a bad value cannot run past the rendered notes. The scale's
    // note count gets the same treatment below.
    phrase->ApplyTransposeToChord(std::clamp<int>(chord.renderedCount, 0, BasicChord::kMaxRenderedNotes),
                                  chord.renderedNotes, nullptr);
    scale = *foundScale;
    // Taken before the transpose below, so the caller can have the fragment's own scale next to
    // the transposed one.
    if (fragmentScale != nullptr)
        *fragmentScale = *foundScale;
    PhraseInstance::ApplyTransposeToScaleV2(phrase->GetTransposeMode(), phrase->Transpose(),
                                            std::clamp<int>(scale.noteCount, 0, Scale::kMaxNotes),
                                            scale.notes);
    return true;
}

// The phrase new notes go into: the phrase in focus, else the first shown
// phrase of an element without tracks (a pasted note must land in a list the
// element shows), else a "New" phrase on the track FindTrackToAddTo picks,
// or, for an element with no phrase at all, one the element keeps in
// phrase_list and deletes with itself. Caller holds the view lock.
static PhraseInstance* PhraseForNewNotes(PhraseEditorElement2& element, int songPosition,
                                         int relativeMode)
{
    if (element.phrase_in_focus != nullptr)
        return element.phrase_in_focus;
    if (element.track_list.CountItems() == 0)
        for (PhraseInstance* phrase : element.phrase_list)
            if (phrase != nullptr)
                return phrase;
    Track* track = element.FindTrackToAddTo();
    // An element that has tracks needs one of them for the new phrase. Without tracks a null track
    // is fine, and the element keeps the phrase itself.
    if (element.track_list.CountItems() > 0 && track == nullptr)
        return nullptr;
    auto* phrase = new PhraseInstance(nullptr);
    phrase->def.name = "New";
    phrase->def.length = kNewPhraseLength;
    phrase->length = kNewPhraseLength;
    // The phrase starts on the beat at or before the note, so the note does not start before its
    // phrase: position 700 gives 512, which puts the note at 188.
    phrase->position = SnapFloor(songPosition, 256);
    phrase->relativeMode = relativeMode;
    phrase->editingNotes.MakeEmpty(kNewPhraseLength);
    phrase->renderedNotes.MakeEmpty(kNewPhraseLength);
    if (track != nullptr)
    {
        // A refused phrase has no owner yet, so it is deleted here and the caller gets null.
        if (!track->AddPhrase(phrase, phrase->position))
        {
            delete phrase;
            return nullptr;
        }
    }
    else
    {
        // The list makes the phrase visible to the walks over phrase_list, and own_new_phrase
        // records that it belongs to this element.
        element.phrase_list.AddItem(phrase);
        element.own_new_phrase = phrase;
    }
    // Puts the new phrase in focus, so a further note goes into it as long as the focus stays.
    element.phrase_in_focus = phrase;
    return phrase;
}

// Creates one note, or a stack of six with chord_stack, in the phrase PhraseForNewNotes() gives.
// The edit runs inside the locked block, while redrawing, the resize loop and the messages to the
// owner follow after it.
void PhraseEditorElement2::NoteEditing_CreateNewNote(int position, short note, bool absolute,
                                                     bool select, bool chord_stack,
                                                     bool draw_length, PPoint point, int)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr)
        return;
    {
        // Locking takes two steps because the second lock needs the phrase, and the phrase can
        // only be looked up or created once the view is locked.
        PhraseEditorEditLock viewOnly(window, nullptr, 0);
        if (!viewOnly.Held())
            return;
        PhraseInstance* phrase = PhraseForNewNotes(*this, position, app_pe_conversion_to_relative_algo);
        PhraseNoteList* list = GetNoteList(phrase);
        if (phrase == nullptr || list == nullptr)
            return;
        PhraseEditorEditLock lock(nullptr, &phrase, 1);
        if (!lock.Held())
            return;
        Track* track = phrase->GetTrack();
        const int length = GetSnap();
        // Note starts count from the start of their phrase: position 700 in a phrase at 512 gives
        // 188. The difference is taken as long long, and a value that does not fit int is refused
        // instead of clamped.
        const long long start = (long long)position - phrase->Position();
        if (start < INT_MIN || start > INT_MAX)
            return;
        if (chord_stack)
        {
            // Must come before the inserts, because the stack's notes already carry the selected
            // flag and would be cleared with the others.
            if (select)
                DeselectAllNotes();
            for (int i = 0; i < 6; i++)
            {
                // Six notes with values 0 to 5 share one start and length. The note argument and
                // the chord lookup play no part here.
                PhraseNoteEvent stack;
                stack.start = int(start);
                stack.length = length;
                stack.velocityLevel = -1;
                stack.flags = 0x111 | (select ? kNoteSelected : 0);
                stack.noteValue = (signed char)i;
                list->InsertEvent(&stack, false);
            }
        }
        else
        {
            PhraseNoteEvent created;
            created.start = int(start);
            created.length = length;
            created.velocityLevel = -1;
            // Limiting the pitch to 0 to 127 lets it fit the signed char noteValue further down.
            created.renderedNote = std::clamp<short>(note, 0, 127);
            bool noFragment = true;
            BasicChord chord;
            Scale scale;
            // Looks up the chord at the note's own song position, not at the phrase start, since
            // the two can lie in different fragments.
            const bool found = PhraseEditorChordAndScaleAt(
                phrase, SongPosition(phrase->Position(), start), chord, scale, nullptr, &noFragment);
            // A phrase on no track relates the note to the element's chord
            // and scale, as the click path does.
            const bool onNoTrack = track == nullptr;
            // The lookup reports no fragment for a phrase on no track too, so onNoTrack is needed
            // here to send that case to the element's own chord and scale.
            if (absolute || (noFragment && !onNoTrack))
            {
                created.flags = 0x4010;
                // An absolute note stores the pitch itself, while the relative branches let
                // ConvertToRelativeNoteV2() work out the value, steps and octave from a scale and
                // chord.
                created.noteValue = (signed char)created.renderedNote;
            }
            else if (onNoTrack)
            {
                PhraseInstance::ConvertToRelativeNoteV2(
                    RelativeMode(app_pe_conversion_to_relative_algo), created.renderedNote,
                    &current_scale, &current_chord, &created.flags, &created.noteValue,
                    &created.scaleSteps, &created.semitoneOffset, &created.octave);
            }
            else if (!found)
                return; // the fragment has no chord: nothing is created
            else
                PhraseInstance::ConvertToRelativeNoteV2(
                    RelativeMode(app_pe_conversion_to_relative_algo), created.renderedNote, &scale,
                    &chord, &created.flags, &created.noteValue, &created.scaleSteps,
                    &created.semitoneOffset, &created.octave);
            const int index = list->InsertEvent(&created, false);
            if (select)
            {
                // Clears the old selection first. In the other order the new note would lose its
                // selection again.
                DeselectAllNotes();
                list->SelectEvent(index);
            }
        }
        ExtendPhraseOrCutNotes();
        if (track != nullptr)
        {
            // The track applies the edit before it renders, so that the rendering is made from the
            // changed notes. A phrase on no track has nothing to render through.
            track->ApplyEditing(false);
            track->RenderForEditing(0, 0x7FFFFF, true);
        }
        overlap_dirty[0] = overlap_dirty[1] = true;
    }
    Invalidate();
    // With draw_length the user goes on to drag out the note's length from point. An element
    // showing a single row skips this.
    if (draw_length && !(edit_flags & PE_SINGLE_ROW))
        NoteResizeLoop(point, false, 0, nullptr, -1, true, false);
    // Runs last, when the insert and a possible drag are over, so the owner hears of the final
    // selection. The focus is then worked out anew from the selected notes, and a note created
    // unselected may leave no phrase in focus.
    NoteEditing_FindSelectedNoteAndSendMessageToContext();
    NoteEditing_FindPhraseInFocus();
}

// A tablature note: an absolute pitch, the open string plus the fret. A
// string outside the set-up or a pitch outside MIDI creates nothing.
void PhraseEditorElement2::NoteEditing_CreateNewNote_GuitarTab(int position, signed char string,
                                                               signed char fret, bool, bool select,
                                                               bool, bool start_resize,
                                                               PPoint point, int)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr)
        return;
    const guitar_setup* setup = GetGuitarSetup();
    // The open string's pitch plus the fret, so 40 with fret 3 gives 43. The index is capped at 11
    // because the array is read before the test of the string number below, and a missing set-up
    // or negative string gives -1, which that test refuses.
    const int pitch = setup != nullptr && string >= 0 ? setup->notes[std::min<int>(string, 11)] + fret : -1;
    if (string < 0 || string >= GuitarStringCount() || fret < 0 || pitch < 0 || pitch > 127)
        return;
    {
        PhraseEditorEditLock viewOnly(window, nullptr, 0);
        if (!viewOnly.Held())
            return;
        // The mode passed here matters only if a new phrase has to be created. An existing phrase
        // keeps its own.
        PhraseInstance* phrase = PhraseForNewNotes(*this, position, 6);
        PhraseNoteList* list = GetNoteList(phrase);
        if (phrase == nullptr || list == nullptr)
            return;
        PhraseEditorEditLock lock(nullptr, &phrase, 1);
        if (!lock.Held())
            return;
        const long long start = (long long)position - phrase->Position();
        if (start < INT_MIN || start > INT_MAX)
            return;
        PhraseNoteEvent created;
        created.start = int(start);
        created.startOffset = 0;
        created.length = GetSnap();
        created.expression = 1.0f;
        created.velocityLevel = -1;
        created.flags = 0x2004010u;
        // Both the rendered note and the note value hold the pitch, which the range test above has
        // limited to 127, so the narrowing casts lose nothing.
        created.renderedNote = int16_t(pitch);
        created.noteValue = (signed char)pitch;
        created.octave = 0;
        created.semitoneOffset = 0;
        created.scaleSteps = 0;
        // String and fret are stored beside the pitch because the pitch does not fix them: 43 is
        // fret 3 on a string tuned to 40, but fret 5 on one tuned to 38.
        created.guitarPosition.string = string;
        created.guitarPosition.fret = fret;
        const int index = list->InsertEvent(&created, false);
        if (select)
        {
            DeselectAllNotes();
            list->SelectEvent(index);
        }
        ExtendPhraseOrCutNotes();
        if (Track* track = phrase->GetTrack())
        {
            // Still inside the block, so the track is updated and rendered under the same locks as
            // the insert.
            track->ApplyEditing(false);
            track->RenderForEditing(0, 0x7FFFFF, true);
        }
        overlap_dirty[0] = overlap_dirty[1] = true;
    }
    Invalidate();
    if (start_resize && !(edit_flags & PE_SINGLE_ROW))
        NoteResizeLoop(point, false, 0, nullptr, -1, false, false);
    NoteEditing_FindSelectedNoteAndSendMessageToContext();
    NoteEditing_FindPhraseInFocus();
}

// Adds a copy of template_note, whose start counts as an offset from position. Apart from the
// start the copy goes in as it is, with no chord lookup or pitch check, and the template is not
// changed.
void PhraseEditorElement2::CreateNewNote2(int position, PhraseNoteEvent* template_note,
                                          bool deselect_others, bool apply_flag)
{
    if (template_note == nullptr)
        return;
    UIWindowBase* window = ParentWindow();
    {
        PhraseEditorEditLock viewOnly(window, nullptr, 0);
        // An element without a window may still add notes, so a lock that is not held stops the
        // edit only when there is a window.
        if (window != nullptr && !viewOnly.Held())
            return;
        const long long at = (long long)position + template_note->start;
        if (at < INT_MIN / 2 || at > INT_MAX / 2)
            return;
        // The phrase is chosen by the note's final position, template offset included, because a
        // newly created phrase takes its start from it.
        PhraseInstance* phrase = PhraseForNewNotes(*this, int(at), app_pe_conversion_to_relative_algo);
        PhraseNoteList* list = GetNoteList(phrase);
        if (phrase == nullptr || list == nullptr)
            return;
        PhraseEditorEditLock lock(nullptr, &phrase, 1);
        if (!lock.Held())
            return;
        PhraseNoteEvent copy = *template_note;
        // Turns the song position into one within the phrase: position 1000 and a template start
        // of 100 make 1100, which in a phrase at 1024 is 76.
        const long long start = at - phrase->Position();
        if (start < INT_MIN || start > INT_MAX)
            return;
        copy.start = int(start);
        const int index = list->InsertEvent(&copy, false);
        // The new note is selected in either case. Without deselect_others it joins the current
        // selection, so several notes added one after another can end up selected together.
        if (deselect_others)
            DeselectAllNotes();
        list->SelectEvent(index);
        ExtendPhraseOrCutNotes();
        if (Track* track = phrase->GetTrack())
        {
            // The caller's flag is handed on here, where the other two creation methods pass
            // false.
            track->ApplyEditing(apply_flag);
            track->RenderForEditing(0, 0x7FFFFF, true);
        }
        overlap_dirty[0] = overlap_dirty[1] = true;
    }
    Invalidate();
    NoteEditing_FindSelectedNoteAndSendMessageToContext();
    NoteEditing_FindPhraseInFocus();
}

// The phrases in the order both walks below use.
template <class F> static void ForEachShownPhrase(PhraseEditorElement2& element, F&& visit)
{
    // Tracks take precedence: phrase_list is walked only when there are none. A visitor returns
    // false to end the walk early, and null tracks and phrases are skipped.
    if (element.track_list.CountItems() > 0)
    {
        for (Track* track : element.track_list)
            if (track != nullptr)
                for (int i = 0; i < track->CountPhrases(); i++)
                    if (PhraseInstance* phrase = track->PhraseAt(i); phrase != nullptr && !visit(phrase))
                        return;
        return;
    }
    for (PhraseInstance* phrase : element.phrase_list)
        if (phrase != nullptr && !visit(phrase))
            return;
}

void PhraseEditorElement2::NoteEditing_FindSelectedNoteAndSendMessageToContext()
{
    // A null phrase with index -1 stands for no selection and is what the callback gets if the
    // walk finds none.
    PhraseInstance* found = nullptr;
    int index = -1;
    int total = 0;
    ForEachShownPhrase(*this,
                       [&](PhraseInstance* phrase)
                       {
                           PhraseNoteList* list = GetNoteList(phrase);
                           if (list == nullptr)
                               return true;
                           const int before = total;
                           total += list->CountSelectedNotes();
                           // With more than one note selected, the phrase that took the total past
                           // one is reported with index 0. If the first phrase has one and the
                           // second two, the totals are 1 and 3 and the second is reported. More
                           // counting would change nothing, so the walk ends.
                           if (total > 1)
                           {
                               found = phrase;
                               index = 0;
                               return false;
                           }
                           // The test of before keeps a later phrase without selected notes, which
                           // leaves the total at 1, from replacing the one already found.
                           if (total == 1 && before == 0)
                           {
                               found = phrase;
                               index = list->FindTheOnlySelectedNote();
                           }
                           return true;
                       });
    // Called for an empty selection too, so the owner can clear what it shows.
    if (note_selected_callback)
        note_selected_callback(found, index);
}

bool PhraseEditorElement2::NoteEditing_FindPhraseInFocus()
{
    PhraseInstance* focus = nullptr;
    int counting = 0;
    ForEachShownPhrase(*this,
                       [&](PhraseInstance* phrase)
                       {
                           PhraseNoteList* list = GetNoteList(phrase);
                           if (list == nullptr || list->CountSelectedNotes() == 0)
                               return true;
                           // Focus needs exactly one phrase with selected notes. The second one
                           // found sets it back to null and ends the walk.
                           focus = ++counting == 1 ? phrase : nullptr;
                           return counting < 2;
                       });
    // Compared before the field is overwritten, so the result tells the caller whether the focus
    // moved, a change to or from null included.
    const bool changed = focus != phrase_in_focus;
    phrase_in_focus = focus;
    return changed;
}
