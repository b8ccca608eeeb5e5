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

// The zoom hook of the editing area's horizontal scrollbar (user: the
// timeline view; mode 0 left end dragged, 1 right end, 2 restored view).
void me_horizontal_zoom_changed(float size, float position, void* user, UIScrollbarAdjustMode mode);
