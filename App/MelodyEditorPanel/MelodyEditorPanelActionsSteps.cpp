// What the Melody Editor panel's controls do, as operations of the context:
// the scale and its alternatives, the value controls, the drag-out file, the
// presets, undo and redo, the phrase editor's callbacks, the loop range, the
// two MIDI drops and the chord-track switch. The panel only wires its
// controls to these (MelodyEditorPanelActions.cpp).
#include "MelodyEditorContext.h"

#include "BasicChord.h"
#include "DataItem.h"
#include "GenericPresetDB.h"
#include "InstrumentDB.h"
#include "MIDIBatchConversion.h"
#include "MelodyEditorPanelPort.h"
#include "PLocker.h"
#include "MidiImportContext.h"
#include "PApplication.h"
#include "PBuffer.h"
#include "PMessage.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"
#include "SongPreviews.h"
#include "Track.h"
#include "UIPopUp.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{

// Carries out what the panel's controls ask for: an operation changes the context's model or
// fields, and then usually calls UpdateUIForNewMelody() so that the panel shows the result. The
// controls are reached through m_port alone, and it may be null, so many changes still take effect
// without a panel. Operations that swap the scale, load a preset or regenerate a region hold a
// PanelLock while they work. The phrase editor's callbacks keep the model's active section in step
// with the editor's current region. MIDI export and import go through a temporary song that is
// deleted before the operation returns.
constexpr int kTicksPerBeat = 256;
constexpr uint32_t kRegenerateForEditing = 0x200;
// This is 0.2 seconds, used for the redo button as well.
constexpr int64_t kUndoPressedMicroseconds = 200000;
// Longer paths are not files anyone dropped.
constexpr size_t kMaxDroppedPathLength = 4096;
constexpr const char* kNoOtherScales = "No other scales found for the imported notes";
constexpr const char* kDragFailed = "MIDI drag failed";
constexpr const char* kPresetError = "Preset error. Melody preset could not be loaded.";

// A dropped path worth handing to a file reader: a regular file.
bool IsDroppedFile(const char* path)
{
    // Null is ruled out before strnlen(), which must not be given it. The scan stops after 4097
    // bytes: a path of 4096 bytes passes and one of 4097 is refused, however long the string
    // really is.
    if (path == nullptr || path[0] == '\0' || strnlen(path, kMaxDroppedPathLength + 1) >
                                                   kMaxDroppedPathLength)
        return false;
    struct stat info;
    // Folders, pipes and devices are refused, since reading a pipe, for example, could block.
    // stat() follows links, so a link to a regular file passes.
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Runs when the selector reports a choice, and is called directly by the two operations that set
// the selector themselves and find that the scale differs.
void MelodyEditorContext::ScaleSelected(const Scale& scale)
{
    PanelLock lock(this);
    // The reference can point into the selector, as it does when the panel calls this. Working on
    // a copy keeps the choice the same throughout, whatever the port calls do to the control.
    Scale chosen(scale);
    if (m_port != nullptr && m_port->HasPhraseEditor())
    {
        m_port->SetPhraseEditorScale(chosen);
        UpdateChordAndScaleRegions();
    }
    if (MelodyEditorSettings* model = Model())
        model->RecalculateNoteRange(&chosen);
    UpdateUIForNewMelody(false, true);
}

UIPopUp* MelodyEditorContext::BuildAlternativeScalesMenu()
{
    auto* menu = new UIPopUp();
    for (int i = 0; i < possibleScales.CountItems(); ++i)
    {
        PString name = possibleScales.ItemAt(i).GetLongName();
        auto* item = new UIMenuItem(name.String(), static_cast<uint32_t>(0));
        // The entry remembers its position in possibleScales, not the scale, so it means something
        // only as long as that list stays the same.
        item->SetData(DataItem(i));
        menu->AddItem(item);
    }
    // An empty list still gives a menu with one disabled line, so the user sees why there is
    // nothing to choose.
    if (menu->CountItems() == 0)
    {
        auto* item = new UIMenuItem(kNoOtherScales, static_cast<uint32_t>(0));
        item->SetEnabled(false);
        menu->AddItem(item);
    }
    return menu;
}

void MelodyEditorContext::ChooseAlternativeScale(int index)
{
    MelodyEditorSettings* model = Model();
    // The index comes from a menu that may have been open for a while, so it is checked against
    // the list as it is now.
    if (model == nullptr || m_melodyPhrase == nullptr || index < 0 ||
        index >= possibleScales.CountItems())
        return;
    // Both scales are copied up front, so setting the selector further down cannot alter either of
    // them.
    Scale current(CurrentScale());
    Scale chosen(possibleScales.ItemAt(index));
    // The notes as pitches, then back into motives in the new scale.
    PhraseNoteList notes(m_melodyInstance != nullptr ? m_melodyInstance->def.noteList
                                                     : m_melodyPhrase->noteList);
    // This must use the old scale, the one the stored notes refer to; the chosen scale would give
    // other pitches. Only the local copy of the notes is converted.
    notes.ConvertToAbsoluteNotes(&current, nullptr);
    model->RecalculateAllNotesInSections(notes, chosen);
    // If the scales match, the sections were still recalculated above, so the panel is refreshed
    // even though ScaleSelected() is skipped.
    const bool differs = !current.SameAs(&chosen);
    if (m_port != nullptr)
        m_port->SetSelectedScale(chosen);
    // The selector's action runs only for a scale it did not show.
    if (differs)
        ScaleSelected(chosen);
    else
        UpdateUIForNewMelody(false, true);
}

void MelodyEditorContext::SetTempoFromControl(float bpm)
{
    // The tempo is atomic and is read with load() wherever it is needed, such as in the preview
    // callback and the drag file, so no lock or refresh is used here.
    tempo.store(bpm);
}

void MelodyEditorContext::SetSignatureFromControl(int numerator, int denominator)
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return;
    // The numbers are narrowed to 8 bits, so only 0 to 255 survive unchanged. The timeline is then
    // given the stored values, not the arguments, and so always matches the model.
    model->signature = Signature(static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator));
    if (m_port != nullptr && m_port->HasTimeline())
        m_port->SetTimelineSignature(model->signature.numerator, model->signature.denominator);
}

void MelodyEditorContext::SetOctaveOffsetFromControl(int offset)
{
    if (MelodyEditorSettings* model = Model())
        model->octave_offset = offset;
    UpdateUIForNewMelody(false, true);
}

void MelodyEditorContext::SetNoteLengthFromControl(int length)
{
    if (MelodyEditorSettings* model = Model())
        model->SetGlobalNoteLength(length);
    UpdateUIForNewMelody(false, true);
}

void MelodyEditorContext::SetVelocityFromControl(float velocity)
{
    if (MelodyEditorSettings* model = Model())
        model->SetGlobalVelocity(velocity);
    UpdateUIForNewMelody(false, true);
}

void MelodyEditorContext::SetVelocityRandomnessFromControl(float amount)
{
    if (MelodyEditorSettings* model = Model())
        model->SetGlobalVelocityRandomness(amount);
    UpdateUIForNewMelody(false, true);
}

PString MelodyEditorContext::MelodyDragPath() const
{
    // FindRoot() cannot be called on a const object, hence the cast.
    Context* root = const_cast<MelodyEditorContext*>(this)->FindRoot();
    PApplication* application = root != nullptr ? root->Application() : nullptr;
    // An empty path is the failure value: WriteMelodyDragFile() refuses it and reports the error.
    if (application == nullptr || application->DataFolder().Length() == 0)
        return PString();
    PString path(application->DataFolder());
    path += "/";
    // The name is fixed, so each drag uses the same path instead of adding another file to the
    // data folder.
    path += "MelodyDrag.mid";
    return path;
}

int MelodyEditorContext::WriteMelodyDragFile(const PString& path)
{
    // Starting from -1 means that a missing melody, an empty path and a song that could not be
    // created all end as failures without a branch of their own.
    int result = -1;
    if (m_melodyInstance != nullptr && m_melodyPhrase != nullptr && path.Length() > 0)
    {
        // The instance takes over the phrase's current definition. The flag has to be set after
        // this assignment, which would otherwise overwrite it, and it goes on the instance's copy
        // only.
        m_melodyInstance->def = *m_melodyPhrase;
        m_melodyInstance->def.flags |= kRegenerateForEditing;
        BasicChord chord("tmp");
        Scale scale(CurrentScale());
        Instrument* instrument =
            instrument_database != nullptr ? instrument_database->GetDefaultInstrument() : nullptr;
        Song* song = CreateSongFromPhraseInstance(m_melodyInstance, tempo.load(), &chord, &scale,
                                                  instrument, 1, false, 0);
        if (song != nullptr)
        {
            if (Track* track = song->TrackAt(0))
                track->SetName("Melody");
            // The writer answers -1 unless every byte and the final close
            // went through.
            result = song->ExportMIDI(path.String(), 0, -1, false, false) == 0 ? 0 : -1;
            // The song exists only for the export and belongs to this method.
            delete song;
        }
    }
    if (result != 0 && m_port != nullptr && m_port->InWindow())
        m_port->AnimatedError(kDragFailed);
    return result;
}

bool MelodyEditorContext::LoadMelodyPreset(const PString& category, const PString& name)
{
    GenericPreset* preset = m_presetStore != nullptr ? m_presetStore->GetPreset(category, name)
                                                     : nullptr;
    if (preset == nullptr)
        return false;
    // Reading starts at the buffer's cursor, so it is put back to the beginning in case an earlier
    // use left it elsewhere.
    preset->data.SetCursor(0);
    PanelLock lock(this);
    // An error is shown but does not end the method: the refresh below still runs, so the panel
    // shows whatever the melody now is.
    if (UnflattenMelody(preset->data) != 0 && m_port != nullptr && m_port->InWindow())
        m_port->AnimatedError(kPresetError);
    UpdateUIForNewMelody(true, true);
    return false;
}

UIElement* MelodyEditorContext::BuildMelodyPresetPanel()
{
    if (m_presetStore == nullptr)
        return nullptr;
    // Both callbacks capture this context, one to load a preset and one to write the melody into a
    // new one, so the context must outlive the element returned here.
    return m_presetStore->BuildPresetMenu(
        PString(), PString("Melody Presets"),
        [this](const PString& category, const PString& name)
        { return LoadMelodyPreset(category, name); },
        [this](const PString&, PBuffer& data) { FlattenMelody(data); });
}

void MelodyEditorContext::UndoFromButton()
{
    Undo();
    // Shown pressed a moment without holding the window's thread.
    if (m_port != nullptr)
        m_port->SetButtonStateAfter(MelodyEditorPanelPort::kUndoButton, 0,
                                    kUndoPressedMicroseconds);
}

void MelodyEditorContext::RedoFromButton()
{
    Redo();
    if (m_port != nullptr)
        m_port->SetButtonStateAfter(MelodyEditorPanelPort::kRedoButton, 0,
                                    kUndoPressedMicroseconds);
}

namespace
{
// Section r of the model, or null when r is out of range.
MelodyEditorSettings::MelodySegment* SectionAt(MelodyEditorSettings* model, int r)
{
    // Callers may pass -1 for "no region" and get null, which clears the active section. With
    // three sections, 0 to 2 are valid and 3 is not.
    if (model == nullptr || r < 0 || r >= model->CountSections())
        return nullptr;
    return model->sections.ItemAt(r);
}
} // namespace

void MelodyEditorContext::PhraseNotesEdited()
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr || m_melodyInstance == nullptr)
        return;
    // The region is read before anything is rebuilt, then handed to the refresh and set again
    // afterwards, so the user stays in the region being edited.
    const int region = m_port != nullptr ? m_port->CurrentRegionIndex() : -1;
    model->active_section = SectionAt(model, region);
    TArray<int>* positions = nullptr;
    TArray<int>* before = nullptr;
    // Recalculation needs both arrays, the edited positions and the state before. Without them the
    // notes are left alone, but the refresh still follows. The arrays are only borrowed and are
    // not freed here.
    if (m_port != nullptr && m_port->EditedPositions(&positions, &before) && positions != nullptr &&
        before != nullptr)
    {
        Scale scale(CurrentScale());
        model->RecalculateNotesInSections(*positions, *before, m_melodyInstance->editingNotes,
                                          scale);
    }
    UpdateUIForNewMelody(false, true, region);
    if (m_port != nullptr)
        m_port->SetCurrentRegionIndex(region);
}

void MelodyEditorContext::PhraseSelectionChanged()
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr || m_melodyInstance == nullptr || m_port == nullptr)
        return;
    model->active_section = SectionAt(model, m_port->CurrentRegionIndex());
    const int tick = m_port->HasTimeline() ? m_port->TimelinePosition() : 0;
    // The timeline position takes part in deciding what to deselect; without a timeline, tick 0
    // stands in.
    model->DeselectNotesInInactiveSegments(m_melodyInstance->editingNotes, tick);
    // A selection does not change the melody, so a repaint is enough and no full refresh is made.
    m_port->RepaintPhraseEditor();
}

void MelodyEditorContext::PhraseRegionChanged(int index)
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr || m_melodyInstance == nullptr)
        return;
    model->active_section = SectionAt(model, index);
    model->DeselectAllNotesInAllSegments();

    // Held to the end of the method, because the instance's notes are replaced in several steps
    // and should not be drawn halfway through.
    PanelLock lock(this);
    PhraseInstance* instance = m_melodyInstance;
    PhraseNoteList& notes = instance->def.noteList;
    // The events are written straight into the instance's own note list, and the return value is
    // the length of the melody.
    const int length = model->GenerateMelody(notes.events, index);
    if (m_port != nullptr)
        m_port->RedrawSectionHeaders();
    // The length is stored in the definition and in the note list before the list is copied.
    // Copied earlier, renderedNotes would carry the old phrase length.
    instance->def.length = length;
    notes.phraseLength = length;
    instance->renderedNotes = notes;
    BasicChord chord("tmp");
    Scale scale(CurrentScale());
    instance->RenderV2(0, length, &chord, &scale, false, false, false);
    // This comes last, so that the editor works on the notes as rendered and not on the unrendered
    // copy made above.
    instance->editingNotes = instance->renderedNotes;
}

void MelodyEditorContext::ImportDroppedMIDIFile(const char* path)
{
    auto* import = new MidiImportContext(this);
    import->SetName("MIDI Drop Context");
    PString warnings;
    // A null path is passed on as an empty string, which leaves the loader to produce the error
    // text. An empty error means the file was loaded.
    const PString error = import->LoadMIDIFile(path != nullptr ? path : "", warnings);
    if (error.Length() != 0)
    {
        if (m_port != nullptr && m_port->InWindow())
            m_port->AnimatedError(error.String());
        import->Release();
        return;
    }
    Song* song = import->ImportMIDIToSong(2);
    // Each step allows for the one before being null, so a song without a track or a phrase ends
    // with a null phrase and leaves the melody as it was. Only the first phrase of the first track
    // is used.
    Track* track = song != nullptr ? song->TrackAt(0) : nullptr;
    PhraseInstance* phrase = track != nullptr ? track->PhraseAt(0) : nullptr;
    MelodyEditorSettings* model = Model();
    if (phrase != nullptr && model != nullptr)
    {
        model->SetupFromPhraseDef(&phrase->def);
        UpdatePossibleScales(&phrase->def.noteList);
        if (m_port != nullptr)
            m_port->SetButtonEnabled(MelodyEditorPanelPort::kMoreScalesButton,
                                     possibleScales.CountItems() > 0);
        Scale scale(song->TopFragment() != nullptr ? song->TopFragment()->scale : CurrentScale());
        // The selector's action runs only for a scale it did not show.
        const bool differs = !scale.SameAs(&CurrentScale());
        // The comparison is made before this call, so that the imported scale is not compared with
        // itself once the selector shows it.
        if (m_port != nullptr)
            m_port->SetSelectedScale(scale);
        if (differs)
            ScaleSelected(scale);
        // Read afresh, since the calls above may have changed the current scale.
        Scale selected(CurrentScale());
        model->RecalculateNoteRange(&selected);
        UpdateUIForNewMelody(true, true);
    }
    // The phrase and the fragment scale belong to the song, so it can go only after their last
    // use. Deleting null does nothing.
    delete song;
    import->Release();
}

void MelodyEditorContext::LoopRangeChanged(bool on, int start, int end)
{
    // Stored before the players are looked at, so the new range is kept even if no renderer can be
    // told about it now.
    loopRangeOn = on;
    loopRangeStart = start;
    loopRangeEnd = end;
    RTSongRendererHandler* players = m_players;
    // If another thread has reserved the lock, the method returns instead of making the interface
    // wait for it.
    if (players == nullptr || players->Locker()->IsReservedToOtherThread())
        return;
    AutoLock hold(players->Locker());
    void* key = PreviewButtonKey();
    RTSongRenderer* preview = nullptr;
    // The search runs from the last renderer to the first, so the highest index wins if several
    // carry the key. A null key matches nothing.
    for (int i = players->CountSongRenderers() - 1; i >= 0 && key != nullptr; --i)
    {
        RTSongRenderer* player = players->SongRendererAt(i);
        if (player != nullptr && player->cookie == key)
        {
            preview = player;
            break;
        }
    }
    // If the preview has a renderer, the method ends here whether it is playing or not, so the
    // range never reaches the first renderer as well.
    if (preview != nullptr)
    {
        if (preview->playing.load(std::memory_order_acquire))
            preview->SetStartAndStopBeatDuringPlayback(start, end);
        return;
    }
    RTSongRenderer* first = players->CountSongRenderers() > 0 ? players->SongRendererAt(0) : nullptr;
    if (!vst_mode.load() || first == nullptr)
        return;
    // A range counts only when it is on and not empty: 512 to 512 is treated like a range switched
    // off, for which the pair 0 and -1 is sent.
    if (on && start < end)
        first->SetStartAndStopBeatDuringPlayback(start, end);
    else
        first->SetStartAndStopBeatDuringPlayback(0, -1);
}

bool MelodyEditorContext::ImportDroppedChords(const PMessage* message)
{
    const char* file = message != nullptr ? message->FindString("file") : nullptr;
    if (!IsDroppedFile(file))
        return false;
    ChordProgression progression;
    // The conversion fills a local progression, so a file that cannot be converted leaves the
    // chord track untouched.
    if (ConvertMIDIFileToProgression(file, 1, 1, &progression) != 1)
        return false;
    // An empty chord track has no length to keep: the chords then span the
    // melody rather than collapsing to nothing.
    int length = chordTrack.GetLength();
    // A melody of 16 beats gives 16 * 256 = 4096 ticks. The product is formed in 64 bits and then
    // limited to INT_MAX, because a very long melody would overflow an int.
    if (length <= 0)
        length = static_cast<int>(std::clamp<int64_t>(
            static_cast<int64_t>(std::max(0, melodyLength)) * kTicksPerBeat, 0, INT_MAX));
    // If there is neither a chord track nor a melody to measure by, the progression keeps the
    // length it came with.
    if (length > 0)
        progression.SetLength(length);
    chordTrack = progression;
    UpdateChordAndScaleRegions();
    UpdateUIForNewMelody(true, true);
    return true;
}

void MelodyEditorContext::SwitchChordTrack(bool on)
{
    chordsTrackOn = on ? 1 : 0;
    if (m_port != nullptr)
        m_port->SetChordTrackVisible(on);
    // Chords are filled in only when the track is empty, so the user's own chords are never
    // replaced.
    if (chordTrack.CountChords() == 0)
    {
        const int64_t beats = std::max(0, melodyLength);
        const int64_t total = beats * kTicksPerBeat;
        // Each chord gets a quarter of the melody, but at least 4 beats. A melody of 32 beats
        // gives 8 beats per chord, while 12 beats would give 3 and is raised to 4.
        const int64_t chordBeats = beats / 4 >= 5 ? beats / 4 : 4;
        const int64_t step = chordBeats * kTicksPerBeat;
        const char* names[] = {"C", "Am", "F", "G"};
        int64_t position = 0;
        // With 12 beats the total is 3072 ticks, so C, Am and F start at 0, 1024 and 2048 and G is
        // left out. The test for i == 0 adds C even when the melody has no length.
        for (int i = 0; i < 4 && (i == 0 || position < total); ++i)
        {
            // The fourth chord takes all that remains, so rounding leaves no gap. With 34 beats
            // the first three get 8 beats each and G gets 10.
            int64_t length = i == 3 ? total - position : std::min(step, total - position);
            BasicChord chord(names[i]);
            chordTrack.AddChordAt(&chord, static_cast<int>(position),
                                  static_cast<int>(std::clamp<int64_t>(length, 0, INT_MAX)));
            position += length;
        }
    }
    UpdateUIForNewMelody(true, true);
}
