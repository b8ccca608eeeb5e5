#pragma once
// The Melody Editor panel: the element tree under the "Melody Editor" tab
// (toolbar, section headers, chord track, timeline and phrase editor) and
// the port through which the context reaches its controls. The panel root
// owns the elements; this object holds plain pointers to the controls and
// is the only store of them.
#include <cstdint>

#include "MelodyEditorWindowPort.h"

enum UIScrollbarAdjustMode : int32_t;

class CantivoEditor;
class MelodyEditorContext;
class PhraseEditorElement2;
class UIButton;
class UIChordsHeader;
class UIElement;
class UIMelodyEditorHeader;
class UIScaleController2;
class UIScrollGroup;
class UISignatureController;
class UITempoController2;
class UITimelineView;
template <class T> class UIUniversalController2T;
template <typename T> class UIValueSelector;

class MelodyEditorPanel : public MelodyEditorWindowPort
{
public:
    MelodyEditorPanel(MelodyEditorContext* context, CantivoEditor* editor, UIWindowBase* window);
    ~MelodyEditorPanel() override;

    MelodyEditorContext* Context() const { return m_context; }
    CantivoEditor* Editor() const { return m_editor; }
    // Clears every control pointer (the tree holding them is going).
    void ForgetControls();

    // ---- The port's calls on the controls ----
    void AnimatedError(const char* text) override;
    void AnimatedMessage(const char* text) override;
    bool LockAndDisableUpdates() override;
    void UnlockAndEnableUpdates() override;
    void SetButtonState(uint32_t button, int state) override;
    void SetButtonEnabled(uint32_t button, bool enabled) override;
    const Scale* SelectedScale() override;
    void SetSelectedScale(const Scale& scale) override;
    bool HasTimeline() override;
    int TimelinePosition() override;
    void SetTimelinePosition(int tick) override;
    void ZoomOutAll(bool animated) override;
    bool HasPhraseEditor() override;
    void PhraseEditorCommand(uint32_t code, int64_t a, int64_t b) override;
    void ClearRegions() override;
    void AddRegion(int start, int length, uint32_t token, void* section) override;
    void* CurrentRegionSection() override;
    void RefreshPhraseEditor() override;
    int PhraseEditorTimePointer() override;
    float PhraseEditorXForPosition(int tick) override;
    int PhraseEditorPositionForX(float x, int snap) override;
    void RebuildSectionHeaders() override;
    void RebuildChordTrack() override;
    void SetTempoControl(float bpm) override;
    void SetSignatureControl(int numerator, int denominator) override;
    bool UseHostTempo() override;
    int CurrentRegionIndex() override;
    void SetPhraseEditorRange(int start, int end) override;
    int PhraseEditorStartTime() override;
    int PhraseEditorEndTime() override;
    const Scale* PhraseEditorScale() override;
    void SetPhraseEditorScale(const Scale& scale) override;
    void ClearChordAndScaleRegions() override;
    void AddScaleRegion(int start, int end, const Scale& scale) override;
    void AddChordRegions(int start, const ChordProgression& chords, const Scale& scale) override;
    void SetChordNoteColoring(int mode) override;
    void CalculateHighestLowestNote() override;
    bool ChordTrackVisible() override;
    void SetChordTrackVisible(bool visible) override;
    void RepaintTimeline() override;
    bool EditedPositions(TArray<int>** positions, TArray<int>** before) override;
    void CopySelectionToClipboard(TList<PhraseInstance*>* clipboard) override;
    void PasteClipboard(PhraseInstance* source, int tick) override;
    float BeatWidth() override;
    void SetCursor(int shape) override;
    void TrackMouse(const std::function<void(const PPoint&)>& moved) override;
    void OpenStandardModalLayer(std::unique_ptr<MenuModel> content, const PPoint& where,
                                int side) override;
    void SetTimelineTimeSource(std::function<int()> source) override;
    void EnableRealtimeTimeline(bool on, int position, int end) override;
    void SetSnap(int ticks) override;
    void SetGrid(int ticks) override;
    void SetShowAllNotes(int on) override;
    void SetShowAllScaleDegrees(int on) override;
    void ChangeEditingFlags(uint64_t clear, uint64_t set) override;
    void SetScaleNoteShading(int mode) override;
    void ShowNoteParameters(int mode) override;
    void RepaintPhraseEditor() override;
    PRect HeaderRectangle(const void* section) override;
    // ---- end port calls ----

    // The button of a command code; null for another code or before the
    // panel is built.
    UIButton* ButtonFor(uint32_t code) const;

    // ---- Controls (owned by the root) ----
    UIElement* root = nullptr;
    UIButton* previewButton = nullptr;
    UIButton* loopButton = nullptr;
    UIButton* generateButton = nullptr;
    UIButton* mutateButton = nullptr;
    UIScaleController2* scaleSelector = nullptr;
    UIButton* moreScalesButton = nullptr;
    UITempoController2* tempoControl = nullptr;
    UISignatureController* signatureControl = nullptr;
    UIUniversalController2T<int>* octaveSelector = nullptr;
    UIUniversalController2T<int>* noteLengthSelector = nullptr;
    UIValueSelector<float>* velocitySelector = nullptr;
    UIValueSelector<float>* velocityRandomnessSelector = nullptr;
    UIButton* dragButton = nullptr;
    UIButton* presetsButton = nullptr;
    UIButton* undoButton = nullptr;
    UIButton* redoButton = nullptr;
    UIScrollGroup* scrollGroup = nullptr;
    UITimelineView* timelineView = nullptr;
    UIMelodyEditorHeader* sectionHeaders = nullptr;
    UIChordsHeader* chordTrack = nullptr;
    UIButton* displayOptionsButton = nullptr;
    UIButton* chordTrackButton = nullptr;
    PhraseEditorElement2* phraseEditor = nullptr;
    // ---- end controls ----

private:
    MelodyEditorContext* m_context;
    CantivoEditor* m_editor;
};

// "me_shade_scale_notes" on the phrase editor: values 0 to 4 set one of the
// shading flags and the shading mode; any other value changes nothing.
void ApplyScaleShading(PhraseEditorElement2* editor, int value);

// The zoom hook of the editing area's horizontal scrollbar (user: the
// timeline view; mode 0 left end dragged, 1 right end, 2 restored view).
void me_horizontal_zoom_changed(float size, float position, void* user, UIScrollbarAdjustMode mode);
