#pragma once
// The controller of the Melody Editor: owns the melody being edited, the
// options outside the model, the chord track, the undo history, the clipboard
// and the preset store. Every command of the editor ends in one of its
// operations. It reaches its panel's controls only through a
// MelodyEditorPanelPort; without a port every control step is skipped.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ChordProgression.h"
#include "Context.h"
#include "MelodyEditorSettings.h"
#include "PRect.h"
#include "PString.h"
#include "Scale.h"
#include "TArray.h"
#include "TList.h"

// ---- Generation options ----
struct MelodyOptions;
struct RhythmOptions;
class UIElement;
class UISliderControl2;
class UITextControl;
template <class T> class UIUniversalControllerT;
// ---- end generation options ----

class CantivoEditor;
class GenericPresetDB;
class MelodyEditorPanel;
class MelodyEditorPanelPort;
class PBuffer;
class PMessage;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
class RTSongRenderer;
class RTSongRendererHandler;
class PPoint;
class UIElement;
class UISliderControl2;
class UIPopUp;
struct MelodyPreviewLink;

class MelodyEditorContext : public Context
{
public:
    using Section = MelodyEditorSettings::MelodySegment;

    MelodyEditorContext(Context* parent, RTSongRendererHandler* players);
    ~MelodyEditorContext() override;

    // ---- Wiring (context) ----
    // The panel's controls; null detaches (every control step is skipped).
    // Waits for a post to the port from another thread in progress, so the
    // port may go as soon as this returns.
    void SetPanelPort(MelodyEditorPanelPort* port);
    MelodyEditorPanelPort* PanelPort() const { return m_port; }
    void PanelAttached();
    void PanelDisplayed();
    // ---- Panel ----
    // Builds the Melody Editor panel for the editor's window and makes it
    // this context's port; returns its root, which the caller's tab owns.
    UIElement* CreatePanel(CantivoEditor* editor);
    // Installs the action of every control of the panel.
    void InstallPanelActions(MelodyEditorPanel& panel);
    // The window x of a tick of the melody, and the tick under a window x
    // snapped to "me_snap", as the phrase editor maps them (0 without one).
    float BeatToPosition(int tick);
    int PositionToBeat(float x);
    // ---- end panel ----
    // ---- Panel actions ----
    // What the panel's controls do, callable without the controls: each
    // reaches the panel only through the port.
    // The scale selector now shows scale.
    void ScaleSelected(const Scale& scale);
    // The More menu: one entry per possible scale (data: its index), or the
    // single disabled entry when there is none. The caller deletes it.
    UIPopUp* BuildAlternativeScalesMenu();
    // Possible scale index becomes the scale; the pitches stay, the motives'
    // scale degrees change. Nothing for an index out of range.
    void ChooseAlternativeScale(int index);
    void SetTempoFromControl(float bpm);
    void SetSignatureFromControl(int numerator, int denominator);
    void SetOctaveOffsetFromControl(int offset);
    void SetNoteLengthFromControl(int length);
    void SetVelocityFromControl(float velocity);
    void SetVelocityRandomnessFromControl(float amount);
    // Data folder + "/MelodyDrag.mid"; empty without a data folder.
    PString MelodyDragPath() const;
    // Writes the melody as the drag's MIDI file: 0, or -1 after showing
    // "MIDI drag failed" (the file was not completely written).
    int WriteMelodyDragFile(const PString& path);
    // The preset panel's load callback: nothing for a preset not in the
    // store; a refused preset shows the preset error. Always false.
    bool LoadMelodyPreset(const PString& category, const PString& name);
    // The Presets button's panel ("Melody Presets"): saving writes the
    // state record, choosing loads it. Null without a store or panel
    // builder; the layer showing it owns it.
    UIElement* BuildMelodyPresetPanel();
    // Undo or Redo, the button shown pressed a moment longer.
    void UndoFromButton();
    void RedoFromButton();
    // The phrase editor's callbacks.
    void PhraseNotesEdited();
    void PhraseSelectionChanged();
    void PhraseRegionChanged(int index);
    // A MIDI file dropped on the phrase editor replaces the melody.
    void ImportDroppedMIDIFile(const char* path);
    // The ruler's loop range changed.
    void LoopRangeChanged(bool on, int start, int end);
    // A '_DRP' message dropped on the chord track: its "file" becomes the
    // chord progression. False when the message names no readable file.
    bool ImportDroppedChords(const PMessage* message);
    // The chord-track button; an empty progression gets default chords.
    void SwitchChordTrack(bool on);
    // ---- end panel actions ----
    bool MessageReceived(PMessage* message) override;
    // The melody model inside the melody phrase's controller; null before the
    // first melody.
    MelodyEditorSettings* Model() const;
    PhraseDef* MelodyPhrase() const { return m_melodyPhrase; }
    PhraseInstance* MelodyInstance() const { return m_melodyInstance; }
    RTSongRendererHandler* Players() const { return m_players; }
    // Null when the root context carries no application with a data folder.
    GenericPresetDB* PresetStore() const { return m_presetStore; }
    // The host-synchronised player, registered with the players' owner under
    // this context as key; it owns the song it plays.
    RTSongRenderer* HostPlayer() const { return m_hostPlayer; }
    // The scale the scale selector shows; "Major" before the panel exists.
    const Scale& CurrentScale() const;

    // The panel window's view-hierarchy lock with repainting suspended, for
    // one scope. Taken only when the panel is in a window and the lock is not
    // reserved to another thread; the guarded steps run in any case, except
    // work posted to the window, which gives up when Refused().
    class PanelLock
    {
    public:
        explicit PanelLock(const MelodyEditorContext* context);
        ~PanelLock();
        PanelLock(const PanelLock&) = delete;
        PanelLock& operator=(const PanelLock&) = delete;
        // The panel is in a window that refused its lock: the window is
        // going (or reserved to its closer), and its tree with it.
        bool Refused() const { return m_refused; }

    private:
        MelodyEditorPanelPort* m_port = nullptr;
        bool m_locked = false;
        bool m_refused = false;
    };

    // ---- Generation, mutation and the refresh ----
    void CreateNewEmptyMelody();
    void EditNewMelody(bool refresh);
    void GenerateNewMelody();
    void MutateExistingMelody();
    // The phrase editor shows the melody as the host plays it: the refresh
    // leaves no section current. A note edit keeps its section current and
    // shown as its plain motive (plainSection), so that further edits map
    // back into the motive.
    void UpdateUIForNewMelody(bool rebuildHeaders, bool storeInHistory, int plainSection = -1);
    void RegenerateShapeAndRhythm(Section* section);
    void RegenerateShapeOnly(Section* section);
    void RegenerateShapeOnlyUsingFormula(Section* section);
    void RegenerateRhythmOnlyForSegment(Section* section);
    void RegenerateRhythmOnlyForSegment_ForceUsingSameNoteCount(Section* section);
    void RegenerateAllShapesAndRhythms();
    void RegenerateAllShapes();
    void RegenerateAllRhythms();
    void UpdatePossibleScales(PhraseNoteList* notes);
    void UpdateChordAndScaleRegions();
    // ---- end generation ----

    // ---- Section editing ----
    void AddSegmentAtTheEnd();
    void AddRestSegment(Section* section, int length);
    void AddSegment(Section* section);
    void AddSegment(Section* section, bool after);
    void SplitSegment(Section* section, int offset);
    void GlueSegment(Section* section);
    void DuplicateMelody();
    void ResetTransformations(Section* section);
    void RemoveUnusedMotives(Section* section);
    void RenderMotiveWithVariations(Section* section);
    void CloneSegment(Section* section);
    void DeleteSegment(Section* section);
    void SegmentResized(Section* section, float dx, int startLength);
    void SegmentResizeFinished();
    void ShowInsertMenu(const PPoint& where, Section* section);
    void DragHorizontally(const PPoint& where, Section* section);
    // Whether the section is one of the melody's (a section pointer from a
    // message is looked up here before it is used).
    bool HasSection(const Section* section) const;
    // For holders that outlive a melody replacement (open menus, lists and
    // rows, drags): also the same section object, not a new one that took
    // the freed one's address.
    bool HasSection(const Section* section, uint64_t serial) const;
    // ---- end section editing ----

    // ---- Section context menu ----
    // The section's commands as a pop-up whose entries carry their actions
    // (the caller shows it with Go2 and deletes it). Each action first looks
    // the section up and does nothing when it is gone.
    UIPopUp* BuildContextMenuForSegment(Section* section);
    // The generation settings panel of the section's rhythm and motive
    // letters: a vertical group owned by the layer that shows it.
    UIElement* PrepareSegmentOptionsMenu(Section* section);
    // The section's rectangle in the section headers (the port's answer).
    PRect GetHeaderRectangleForSegment(Section* section);
    // ---- end section context menu ----

    // ---- Undo history ----
    void StoreCurrentChangeInHistory();
    void Undo();
    void Redo();
    void ResetHistory();
    void UpdateUndoButtonStates();
    int HistoryPosition() const { return m_historyPosition; }
    int HistoryCount() const;
    // ---- end undo history ----

    // ---- State record ----
    void FlattenMelody(PBuffer& buffer);
    int UnflattenMelody(PBuffer& buffer);
    // ---- end state record ----

    // ---- Generation options ----
    // The "Generation Options" panel: a new tree its modal layer owns; its
    // actions write the context's members and the model of the moment.
    UIElement* PrepareGenerationOptionsMenu();
    // The rows of one letter's options. options must be a letter's of the
    // current model: each action first checks that the letter (and, for the
    // formula, the section) is still in the model and does nothing
    // otherwise. Each call replaces the kept controls below.
    UIElement* GetRhythmOptionsUI(RhythmOptions* options);
    UIElement* GetMelodyOptionsUI(MelodyOptions* options, Section* section);
    // Show changed values on the kept controls (nothing for options that
    // are no letter's of the model).
    void UpdateRhythmOptionsUI(RhythmOptions* options);
    void UpdateMelodyOptionsUI(MelodyOptions* options);
    // Whether options is the rhythm or melody record of one of the model's
    // letters.
    bool HasLetterOptions(const void* options) const;
    // The serial of the letter holding options, 0 when options are no
    // letter's of the model; rows built for options check both later.
    uint64_t LetterSerial(const void* options) const;
    bool HasLetterOptions(const void* options, uint64_t serial) const;
    // The kept controls of the letter rows, owned by the layer showing them;
    // null until rows are built.
    UISliderControl2* rhythmDensitySlider = nullptr;
    UIUniversalControllerT<int>* rhythmMethodController = nullptr;
    UISliderControl2* rhythmRandomnessSlider = nullptr;
    UIElement* rhythmRandomnessRow = nullptr;
    UISliderControl2* stepsLeapsSlider = nullptr;
    UISliderControl2* repetitionSlider = nullptr;
    UISliderControl2* returningSlider = nullptr;
    UIUniversalControllerT<int>* afterLeapController = nullptr;
    UITextControl* formulaField = nullptr;
    // Leap-down sliders first (-count .. -2), then leap-up (+2 .. +count).
    TArray<UISliderControl2*> motiveLeapSliders;
    TArray<UISliderControl2*> motiveScaleWeightSliders;
    // The kept controls live in their layer: each rows group forgets them
    // (kind 0 rhythm rows, 1 melody rows, 2 global melody rows) when it is
    // deleted, unless newer rows replaced them.
    struct KeptControlsToken
    {
        MelodyEditorContext* context = nullptr;
        int generation[3] = {0, 0, 0};
    };
    UIElement* NewKeptRowsGroup(int kind);
    void ForgetKeptControls(int kind);
    std::shared_ptr<KeptControlsToken> keptControls;
    // ---- end generation options ----

    // ---- Playback ----
    // Hands the host player a song of the melody as it is now. With
    // onlyIfChanged (the host's start), a song made of the same melody and
    // instrument as the one it has stays: a new one would restart the player
    // in whichever block came next, so what the host gets would hang on the
    // calling thread's timing.
    void UpdateMelodySong(bool onlyIfChanged = false);
    // The same, with the song built and handed over once the window thread's
    // dispatch has released the window's lock (at once outside a dispatch):
    // a host reading the state does not wait for the song. The melody is
    // copied now.
    void UpdateMelodySongAfterDispatch();
    void StartPlayback();
    void StopPlayback();
    void ExternalHostPlayback(bool playing);
    // The object that stands in for the Preview button until the panel
    // exists: the preview player's key in the players' owner and the user
    // of its stop callback.
    void* PreviewButtonKey() const;
    // ---- end playback ----

    // ---- Option panels (display, playback, global variations, mutation) ----
    // Each returns a new element tree that the modal layer or tab showing it
    // owns; the actions write the context's members or the model.
    UIElement* PrepareMelodyEditorOptionsMenu();
    UIElement* PreparePlaybackOptionsMenu();
    UIElement* GetGlobalVariationOptionsUI();
    UIElement* PrepareMutationOptionsMenu();
    // The global melody rows; they fill the two global slider lists below.
    UIElement* GetGlobalMelodyOptionsUI();
    // Shows the model's weights on the kept global sliders.
    void UpdateGlobalWeightSliders();
    // A scale-note count made safe for the 12 degree and 11 leap weights.
    static int ClampedScaleNoteCount(int count);
    // The context's 14 colour tokens; nothing without a colour manager.
    static void RegisterColors();
    // ---- end option panels ----

    // ---- Members (public for the panel, the option menus and tests) ----
    int32_t melodyLength = 8;
    int32_t melodyVariety = 2;
    int32_t rhythmVariety = 2;
    int32_t rhythmStyle = 0;
    // Written by the host's event thread, read by the window thread.
    std::atomic<float> tempo{120.0f};
    Scale scaleToRestore;
    int32_t restoreScale = 1;
    int32_t chordsTrackOn = 0;
    ChordProgression chordTrack;
    int32_t playChords = 0;
    int32_t chordsInRootPosition = 0;
    int32_t chordVelocity = 100;
    int32_t reserved = 0;
    int32_t melodyInstrumentChoice = 0;
    int32_t chordInstrumentChoice = 0;
    int32_t showAllKeyboardNotes = 1;
    int32_t showAllKeyboardScaleDegrees = 1;
    int32_t shadeScaleNotes = 4;
    int32_t showParameters = 1;
    int32_t shadeChordNotes = 1;
    int32_t shortChordNames = 1;
    int32_t snap = 64;
    int32_t grid = 64;
    int32_t quantizeDivision = 0;
    int32_t zoomOutAuto = 15;
    int32_t loopFlag = 0;
    int32_t persistName = 0;
    int32_t autoIncrement = 0;
    int32_t historyLimit = 32;
    TList<PhraseInstance*> clipboard;
    bool loopRangeOn = false;
    int32_t loopRangeStart = 0;
    int32_t loopRangeEnd = 0;
    TArray<Scale> possibleScales;
    int32_t firstExplanationDisplayed = 0;
    int32_t chordsTrackExplanationDisplayed = 0;
    bool zoomOutPending = true;
    int32_t savedTimePosition = 0;
    // The global rows' weight sliders (leaps down first, then up; scale
    // degrees), owned by the layer showing them and used only by the
    // buttons of those rows.
    TArray<UISliderControl2*> globalLeapSliders;
    TArray<UISliderControl2*> globalScaleWeightSliders;

private:
    PhraseDef* m_melodyPhrase = nullptr;
    PhraseInstance* m_melodyInstance = nullptr;
    RTSongRendererHandler* m_players = nullptr;
    MelodyEditorPanelPort* m_port = nullptr;
    // Held by SetPanelPort and by threads other than the window's while they
    // post to the port (the preview's stop task, the host's start and stop),
    // after the preview link's lock. Under it only the window's message
    // queue is taken.
    std::mutex m_portLock;
    GenericPresetDB* m_presetStore = nullptr;
    RTSongRenderer* m_hostPlayer = nullptr;
    int32_t m_historyPosition = -1;
    TObjectList<MelodyEditorSettings*> m_history;
    Scale m_defaultScale;

    // ---- Private members of generation ----
    // ---- end private generation ----
    // ---- Private members of section editing ----
    // Zooms the timeline out to the whole melody when "me_zoom_out_auto"
    // holds the occasion (1 adding, 2 removing, 4 resizing).
    void ZoomOutWhen(int32_t occasion);
    void ShowSectionError(const char* text);
    // The running length drag: its section, start point and start length.
    Section* m_dragSection = nullptr;
    float m_dragStartX = 0.0f;
    float m_dragStartY = 0.0f;
    int32_t m_dragStartLength = 0;
    // ---- end private section editing ----
    // ---- Private members of playback ----
    // Shared with the preview's stop task and with posted panel work, which
    // may outlive the call that made them; it knows whether the context
    // still exists.
    std::shared_ptr<MelodyPreviewLink> m_preview;
    // The panel steps after a preview ends (the stop task, link locked).
    void PreviewStopped();
    // Stops and retires the preview players and detaches the link; the
    // destructor calls it before the melody goes.
    void ReleasePlayback();
    // ---- end private playback ----
};

// The preview player's stop callback (user pointer: the Preview button key).
void melody_editor_preview_stopped(void* previewButton);
// The host-synchronised player's callbacks (they do nothing).
void melody_editor_host_started(void* context);
void melody_editor_host_stopped(void* context);
