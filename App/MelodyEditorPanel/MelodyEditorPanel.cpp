// The panel's side of the port: every call the context makes on its
// controls. Each call skips a control that is not there (before the build,
// after the tree went).
#include "MelodyEditorPanel.h"

#include "CantivoEditor.h"
#include "PMessage.h"
#include "ChordProgression.h"
#include "MelodyEditorContext.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "Scale.h"
#include "Signature.h"
#include "UIButton.h"
#include "UIChordsHeader.h"
#include "UIMelodyEditorHeader.h"
#include "UIScaleController2.h"
#include "UISignatureController.h"
#include "UIString.h"
#include "UITempoController2.h"
#include "UITimeline.h"
#include "UITimelineView.h"
#include "UIWindowBase.h"

#include <algorithm>

// Takes plain pointers and builds no controls; the control pointers are filled in elsewhere, and
// until then the port calls do nothing or return a neutral value.
MelodyEditorPanel::MelodyEditorPanel(MelodyEditorContext* context, CantivoEditor* editor,
                                     UIWindowBase* window)
    : MelodyEditorWindowPort(window), m_context(context), m_editor(editor)
{
}

MelodyEditorPanel::~MelodyEditorPanel() = default;

// Clears the pointers without deleting anything, since the element tree owns the controls. It has
// to run when the tree goes away: the methods below take a non-null pointer as proof that the
// control exists. A control added to the panel needs its pointer cleared here as well.
void MelodyEditorPanel::ForgetControls()
{
    root = nullptr;
    previewButton = loopButton = generateButton = mutateButton = nullptr;
    scaleSelector = nullptr;
    moreScalesButton = nullptr;
    tempoControl = nullptr;
    signatureControl = nullptr;
    octaveSelector = noteLengthSelector = nullptr;
    velocitySelector = velocityRandomnessSelector = nullptr;
    dragButton = presetsButton = undoButton = redoButton = nullptr;
    scrollGroup = nullptr;
    timelineView = nullptr;
    sectionHeaders = nullptr;
    chordTrack = nullptr;
    displayOptionsButton = chordTrackButton = nullptr;
    phraseEditor = nullptr;
}

// The one place that ties the port's button codes to controls. An unknown code and a button not
// yet built both give null, which the two callers treat as nothing to do.
UIButton* MelodyEditorPanel::ButtonFor(uint32_t code) const
{
    switch (code)
    {
    case kPreviewButton:
        return previewButton;
    case kLoopButton:
        return loopButton;
    case kUndoButton:
        return undoButton;
    case kRedoButton:
        return redoButton;
    case kGenerateButton:
        return generateButton;
    case kMutateButton:
        return mutateButton;
    case kChordsButton:
        return chordTrackButton;
    default:
        return nullptr;
    }
}

// ---- Window ----

void MelodyEditorPanel::AnimatedError(const char* text)
{
    if (m_editor != nullptr && text != nullptr)
        m_editor->AddAnimatedErrorMessageV2(text);
}

// Needs the editor and not the panel's controls, so a message can be shown even when the tree is
// not built.
void MelodyEditorPanel::AnimatedMessage(const char* text)
{
    if (m_editor != nullptr && text != nullptr)
        m_editor->AddAnimatedInfoMessageV2(text);
}

// True means the caller holds the window's lock with updates off and must call
// UnlockAndEnableUpdates() afterwards. On false nothing is held, and the unlock call must be left
// out.
bool MelodyEditorPanel::LockAndDisableUpdates()
{
    for (;;)
    {
        // Read anew on each turn, because the loop repeats exactly when the window has changed.
        UIWindowBase* window = Window();
        if (window == nullptr || !window->LockViewHierarchy())
            return false;
        // The tree may have moved to another window while this thread
        // waited (a closing view hands it to a holder): that window's lock
        // guards it now.
        if (Window() != window)
        {
            // The old window's lock is given back before trying again, so two window locks are not
            // held at once.
            window->UnlockViewHierarchy();
            continue;
        }
        // Switched off only after the lock is held and the window is confirmed, so the early
        // return and the retry have no updates to restore.
        window->EnableUpdates2(false, false);
        return true;
    }
}

// Undoes LockAndDisableUpdates() in reverse order: updates come back on while the lock is still
// held, and the lock goes last. The window is looked up again here; the lock held in between is
// what ties it to the one that was locked.
void MelodyEditorPanel::UnlockAndEnableUpdates()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    window->EnableUpdates2(true, true);
    window->UnlockViewHierarchy();
}

// ---- Buttons ----

void MelodyEditorPanel::SetButtonState(uint32_t button, int state)
{
    if (UIButton* b = ButtonFor(button))
        b->SetState(state);
}

void MelodyEditorPanel::SetButtonEnabled(uint32_t button, bool enabled)
{
    if (UIButton* b = ButtonFor(button))
    {
        b->SetEnabled(enabled);
        b->Invalidate();
    }
}

// ---- Scale selector ----

const Scale* MelodyEditorPanel::SelectedScale()
{
    // Null means there is no selector, so callers have to test the result before using the scale.
    return scaleSelector != nullptr ? scaleSelector->GetScale() : nullptr;
}

void MelodyEditorPanel::SetSelectedScale(const Scale& scale)
{
    if (scaleSelector == nullptr)
        return;
    // The selector's setter takes a pointer it could write through, while the caller's scale is
    // const; the local copy stands between them.
    Scale copy(scale);
    scaleSelector->SetScale(&copy, false);
}

// ---- Timeline ----

bool MelodyEditorPanel::HasTimeline()
{
    return timelineView != nullptr;
}

// A missing timeline also gives 0, the same as a position at the start; HasTimeline() tells the
// two cases apart.
int MelodyEditorPanel::TimelinePosition()
{
    return timelineView != nullptr ? timelineView->GetTimePosition() : 0;
}

void MelodyEditorPanel::SetTimelinePosition(int tick)
{
    if (timelineView == nullptr)
        return;
    // The editor's pointer follows without its callback (which would move
    // the timeline again).
    timelineView->SetTimePosition(tick, true);
    // Reads the position back instead of using tick, so that the pointer agrees with the timeline
    // even if it settled on another value.
    if (phraseEditor != nullptr)
        phraseEditor->time_pointer_pos = timelineView->GetTimePosition();
}

void MelodyEditorPanel::ZoomOutAll(bool animated)
{
    UITimeline* ruler = timelineView != nullptr ? timelineView->Timeline() : nullptr;
    if (ruler == nullptr)
        return;
    if (animated)
        ruler->ZoomOutAll();
    else
        ruler->ZoomOutAllWithoutAnimation();
}

// ---- Phrase editor ----

bool MelodyEditorPanel::HasPhraseEditor()
{
    return phraseEditor != nullptr;
}

// Runs a command given as a four-character code. For moves and quantizing a carries the amount; b
// is a yes/no flag that matters to the moves alone. Unknown codes are ignored.
void MelodyEditorPanel::PhraseEditorCommand(uint32_t code, int64_t a, int64_t b)
{
    if (phraseEditor == nullptr)
        return;
    // Narrowing a 64-bit amount directly could wrap: 0x100000001 would turn into 1. Clamping first
    // keeps the sign and the size as near as an int allows. The lower limit leaves out the
    // smallest int, so the amount can still be negated without overflow.
    const int amount = static_cast<int>(std::clamp<int64_t>(a, -0x7FFFFFFF, 0x7FFFFFFF));
    switch (code)
    {
    case p_fourcc("SAll"):
        phraseEditor->External_SelectAllNotes();
        break;
    case p_fourcc("Dese"):
        phraseEditor->External_DeselectAllNotes();
        break;
    case p_fourcc("Remo"):
        phraseEditor->External_RemoveSelectedNotes();
        break;
    // Left and right run the same call, so the direction comes from the sign of the amount and not
    // from the code. The up and down pair below works the same way.
    case p_fourcc("mvlt"):
    case p_fourcc("mvrt"):
        phraseEditor->External_MoveSelectedNotes(amount, 0, b != 0);
        break;
    case p_fourcc("mvup"):
    case p_fourcc("mvdn"):
        // Limited to the span of MIDI note numbers before the cast to short, which could otherwise
        // flip the sign: 40000 would become -25536, and here it becomes 127.
        phraseEditor->External_MoveSelectedNotes(
            0, static_cast<short>(std::clamp(amount, -127, 127)), b != 0);
        break;
    case p_fourcc("Quan"):
        phraseEditor->External_QuantizeAllNotes(amount);
        break;
    default:
        break;
    }
}

void MelodyEditorPanel::ClearRegions()
{
    if (phraseEditor != nullptr)
        phraseEditor->ClearRegions();
}

void MelodyEditorPanel::AddRegion(int start, int length, uint32_t token, void* section)
{
    // The editor takes the section ahead of the token, the reverse of this method's own order. The
    // section is passed as an untyped pointer and comes back from CurrentRegionSection().
    if (phraseEditor != nullptr)
        phraseEditor->AddRegion(start, length, section, token);
}

// Null stands for no editor, for no current region, and for a region that was added without a
// section. The start and length are fetched because the call demands them, and are dropped.
void* MelodyEditorPanel::CurrentRegionSection()
{
    int start = 0, length = 0;
    void* data = nullptr;
    if (phraseEditor == nullptr || !phraseEditor->GetCurrentRegion(start, length, &data))
        return nullptr;
    return data;
}

// For changed notes: the phrases are invalidated first and then the element, so the repaint
// follows the new content. RepaintPhraseEditor() does the second half alone and suits changes of
// display options.
void MelodyEditorPanel::RefreshPhraseEditor()
{
    if (phraseEditor != nullptr)
    {
        phraseEditor->InvalidatePhrases();
        phraseEditor->Invalidate();
    }
}

int MelodyEditorPanel::PhraseEditorTimePointer()
{
    return phraseEditor != nullptr ? phraseEditor->TimePointer() : 0;
}

float MelodyEditorPanel::PhraseEditorXForPosition(int tick)
{
    return phraseEditor != nullptr ? phraseEditor->GetXForPosition(tick) : 0.0f;
}

int MelodyEditorPanel::PhraseEditorPositionForX(float x, int snap)
{
    if (phraseEditor == nullptr)
        return 0;
    // The editor reports here whether x lies outside; the flag is dropped, so callers get a
    // position without that information.
    bool outside = false;
    return phraseEditor->GetPositionForX(x, snap, false, &outside);
}

// ---- Section headers and chord track ----

void MelodyEditorPanel::RebuildSectionHeaders()
{
    if (sectionHeaders != nullptr)
        sectionHeaders->Regenerate();
}

void MelodyEditorPanel::RebuildChordTrack()
{
    if (chordTrack != nullptr)
        chordTrack->Regenerate();
}

// ---- Tempo and signature ----

void MelodyEditorPanel::SetTempoControl(float bpm)
{
    if (tempoControl != nullptr)
        tempoControl->SetTempo(bpm);
}

// The signature is shown in two places, the control and the timeline's ruler. Each is updated on
// its own, so a missing control does not keep the ruler from following.
void MelodyEditorPanel::SetSignatureControl(int numerator, int denominator)
{
    Signature signature(numerator, denominator);
    if (signatureControl != nullptr)
        signatureControl->SetSignature(signature, false);
    if (timelineView != nullptr && timelineView->Timeline() != nullptr)
        timelineView->Timeline()->SetSignature(signature);
}

bool MelodyEditorPanel::UseHostTempo()
{
    return m_editor != nullptr && m_editor->useHostTempo != 0;
}

// Gives -1 without an editor, since 0 could be taken for the first region.
int MelodyEditorPanel::CurrentRegionIndex()
{
    return phraseEditor != nullptr ? phraseEditor->GetCurrentRegionIndex() : -1;
}

void MelodyEditorPanel::SetPhraseEditorRange(int start, int end)
{
    if (phraseEditor != nullptr)
        phraseEditor->SetStartEndTime(start, end);
}

int MelodyEditorPanel::PhraseEditorStartTime()
{
    return phraseEditor != nullptr ? phraseEditor->view_start : 0;
}

int MelodyEditorPanel::PhraseEditorEndTime()
{
    return phraseEditor != nullptr ? phraseEditor->view_end : 0;
}

const Scale* MelodyEditorPanel::PhraseEditorScale()
{
    return phraseEditor != nullptr ? phraseEditor->CurrentScale() : nullptr;
}

void MelodyEditorPanel::SetPhraseEditorScale(const Scale& scale)
{
    if (phraseEditor == nullptr)
        return;
    Scale copy(scale);
    phraseEditor->SetCurrentScale(&copy);
}

void MelodyEditorPanel::ClearChordAndScaleRegions()
{
    if (phraseEditor != nullptr)
        phraseEditor->ClearChordAndScaleRegions();
}

// Callers give an end tick and the editor wants a length: 1024 to 3072 is passed on as start 1024,
// length 2048. Empty or reversed ranges are dropped before they could give a length of 0 or less.
void MelodyEditorPanel::AddScaleRegion(int start, int end, const Scale& scale)
{
    if (phraseEditor == nullptr || end <= start)
        return;
    Scale copy(scale);
    phraseEditor->AddScaleRegion(start, end - start, &copy);
}

void MelodyEditorPanel::AddChordRegions(int start, const ChordProgression& chords,
                                        const Scale& scale)
{
    if (phraseEditor == nullptr)
        return;
    // Both arguments are const and the editor takes plain pointers, so it is handed local copies.
    // They end with this call.
    Scale copy(scale);
    ChordProgression progression(chords);
    phraseEditor->AddChordRegions(start, &progression, &copy);
}

void MelodyEditorPanel::SetChordNoteColoring(int mode)
{
    if (phraseEditor != nullptr)
        phraseEditor->SetChordNoteColoring(mode);
}

void MelodyEditorPanel::CalculateHighestLowestNote()
{
    if (phraseEditor != nullptr)
        phraseEditor->CalculateHighestLowestNote();
}

// Hiding is counted, so the track shows when the counter is 0 or below. A track that was not built
// counts as hidden.
bool MelodyEditorPanel::ChordTrackVisible()
{
    return chordTrack != nullptr && chordTrack->HiddenCounter() <= 0;
}

// Returns early when the track is already in the wanted state, so repeated calls with the same
// value don't add further Show or Hide calls to the hidden counter.
void MelodyEditorPanel::SetChordTrackVisible(bool visible)
{
    if (chordTrack == nullptr || ChordTrackVisible() == visible)
        return;
    if (visible)
        chordTrack->Show();
    else
        chordTrack->Hide();
    // The whole tree is laid out again, because the track takes up or frees space that its
    // neighbours share.
    if (root != nullptr)
        root->InvalidateLayout();
}

void MelodyEditorPanel::RepaintTimeline()
{
    if (timelineView != nullptr)
        timelineView->Invalidate();
}

// Hands out the addresses of the editor's own arrays, not copies, so they are valid just as long
// as the editor is. Either argument may be null if the caller doesn't want that array. On false
// the caller's pointers are left unchanged.
bool MelodyEditorPanel::EditedPositions(TArray<int>** positions, TArray<int>** before)
{
    if (phraseEditor == nullptr)
        return false;
    if (positions != nullptr)
        *positions = &phraseEditor->positions_after_edit;
    if (before != nullptr)
        *before = &phraseEditor->positions_before_edit;
    return true;
}

void MelodyEditorPanel::CopySelectionToClipboard(TList<PhraseInstance*>* clipboard)
{
    if (phraseEditor != nullptr)
        phraseEditor->External_InsertSelectionToClipboard(clipboard);
}

// Adds the source's notes to the first edited phrase so that they start from tick. The notes are
// changed between LockForEditing() and UnlockForEditing() on the phrase's track; if that lock is
// refused, nothing is changed and no callback runs.
void MelodyEditorPanel::PasteClipboard(PhraseInstance* source, int tick)
{
    if (phraseEditor == nullptr || source == nullptr)
        return;
    PhraseInstance* target = phraseEditor->FirstEditedPhrase();
    PhraseNoteList* list = phraseEditor->GetNoteList(target);
    if (list == nullptr || !phraseEditor->LockForEditing(target->GetTrack()))
        return;
    list->DeselectAllEvents();
    // The offset is relative to the phrase, not to the timeline: tick 1024 in a phrase at position
    // 512 gives 512. A negative tick counts as 0.
    list->AddNotesFromList(&source->def.noteList, std::max(tick, 0) - target->position);
    // Copies the edited notes to the rendered ones while the lock is still held, so that both
    // lists agree when it is released.
    target->renderedNotes = target->editingNotes;
    phraseEditor->UnlockForEditing(target->GetTrack());
    // Called after the unlock, so the callback is free to lock the track itself. The test is
    // needed because calling an empty callback would fail.
    if (phraseEditor->notes_changed_callback)
        phraseEditor->notes_changed_callback();
    RefreshPhraseEditor();
}

// The width is 0 without an editor; a caller that divides by it has to check first.
float MelodyEditorPanel::BeatWidth()
{
    return phraseEditor != nullptr ? phraseEditor->one_beat_width : 0.0f;
}

void MelodyEditorPanel::SetCursor(int shape)
{
    if (Window() != nullptr)
        Window()->SetCursor(shape, false);
}

void MelodyEditorPanel::TrackMouse(const std::function<void(const PPoint&)>& moved)
{
    if (Window() == nullptr || !moved)
        return;
    // The lambda holds its own copy of the function, since the caller's reference may be gone by
    // the time the mouse moves. An empty function was turned away above, as calling it would
    // throw.
    Window()->TrackMouse([moved](PPoint point) { moved(point); }, true, false);
}

// Takes over the menu model whether or not a layer opens: on the early return it is deleted
// together with content.
void MelodyEditorPanel::OpenStandardModalLayer(std::unique_ptr<MenuModel> content,
                                               const PPoint& where, int side)
{
    UIWindowBase* window = Window();
    if (window == nullptr || content == nullptr)
        return;
    // One row: disabled entries as text, the others as flat buttons that
    // run their entry. The row keeps the model while the layer lives.
    std::shared_ptr<MenuModel> model(content.release());
    auto* row = new UIElement(HORIZONTAL, "insertmenu", 0, 0);
    row->SetMinimumViewDistance(UIElement::Unit(0.5f));
    for (int i = 0; i < model->CountItems(); ++i)
    {
        MenuEntry* entry = model->ItemAt(i);
        // Separators have no counterpart in the single row and are skipped, as are empty slots.
        if (entry == nullptr || entry->IsSeparator())
            continue;
        if (!entry->IsEnabled())
        {
            row->AddElement(new UIString(entry->Label().String(), true));
            continue;
        }
        // The entry is a plain pointer into the model, so the callback holds the shared model as
        // well. The model is freed when the last button that refers to it is gone, with no
        // separate clean-up.
        auto* button = new UIButton(entry->Label().String(),
                                    [model, entry](UIButton*) { entry->Invoke(); });
        button->MakeHoverBackground(0xA30000, -1, false);
        row->AddElement(button);
    }
    // The rectangle has no width or height: the layer is placed against the single point given by
    // where, on the requested side.
    window->OpenStandardModalLayer(PRect(where.x, where.y, where.x, where.y),
                                   static_cast<UISide>(side), row, nullptr,
                                   UIWindowBase::MODAL_BUTTON_NONE, 0, {}, true, false, false,
                                   false);
}

void MelodyEditorPanel::SetTimelineTimeSource(std::function<int()> source)
{
    if (timelineView != nullptr)
        timelineView->SetTimelineTimeSource(std::move(source));
}

void MelodyEditorPanel::EnableRealtimeTimeline(bool on, int position, int end)
{
    (void)end;
    if (timelineView != nullptr)
        timelineView->EnableRealtimeTimeline(on, position, -1);
}

// ---- Display options ----

void MelodyEditorPanel::SetSnap(int ticks)
{
    if (phraseEditor != nullptr)
        phraseEditor->SetSnap(ticks);
}

void MelodyEditorPanel::SetGrid(int ticks)
{
    if (phraseEditor != nullptr)
        phraseEditor->SetGrid(ticks);
}

void MelodyEditorPanel::SetShowAllNotes(int on)
{
    if (phraseEditor != nullptr)
        phraseEditor->SetShowAllNotes(on);
}

void MelodyEditorPanel::SetShowAllScaleDegrees(int on)
{
    if (phraseEditor != nullptr)
        phraseEditor->SetShowAllScaleDegrees(on);
}

// Clears first and sets afterwards, so a bit in both masks ends up on. For example, flags 0x300
// with clear 0x300 and set 0x200 become 0x200. Bits in neither mask stay as they are. No repaint
// is made here; the caller asks for it after its last change.
void MelodyEditorPanel::ChangeEditingFlags(uint64_t clear, uint64_t set)
{
    if (phraseEditor != nullptr)
        phraseEditor->edit_flags = (phraseEditor->edit_flags & ~clear) | set;
}

void MelodyEditorPanel::SetScaleNoteShading(int mode)
{
    if (phraseEditor != nullptr)
        phraseEditor->SetScaleNoteShading(mode);
}

void MelodyEditorPanel::ShowNoteParameters(int mode)
{
    if (phraseEditor != nullptr)
        phraseEditor->ShowNoteParameters(mode);
}

void MelodyEditorPanel::RepaintPhraseEditor()
{
    if (phraseEditor != nullptr)
        phraseEditor->Invalidate();
}

// Without the headers the window port's own version answers instead of an empty rectangle.
PRect MelodyEditorPanel::HeaderRectangle(const void* section)
{
    if (sectionHeaders == nullptr)
        return MelodyEditorWindowPort::HeaderRectangle(section);
    // The port passes sections as untyped pointers and the cast checks nothing, so section must
    // really point to a UIMelodyEditorHeader::Section.
    return sectionHeaders->GetHeaderRectangle(static_cast<const UIMelodyEditorHeader::Section*>(section));
}
