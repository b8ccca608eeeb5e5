// Building the Melody Editor panel: the toolbar, the editing area (timeline
// with section headers and chord track over the phrase editor, in a scroll
// group whose bar zooms) and the bottom gap; and the bar's zoom hook.
#include "MelodyEditorContext.h"
#include "MelodyEditorPanel.h"
#include "MelodySectionColours.h"

#include "BitmapsSVG.h"
#include "CantivoEditor.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "UIBackground.h"
#include "UIButton.h"
#include "UIChordsHeader.h"
#include "UIColorManager.h"
#include "UIMelodyEditorHeader.h"
#include "UIScaleController2.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UISignatureController.h"
#include "UITempoController2.h"
#include "UITimeline.h"
#include "UITimelineView.h"
#include "UIUniversalController2T.h"
#include "UIValueSelector.h"

#include <cmath>

namespace
{

// Builds the element tree of one panel and ties it to the melody context in both directions.
// CreatePanel starts a new melody, creates the panel object, gives it to the root element, and
// fills the panel's control pointers as it builds the toolbar and the editing area, taking start
// values from the context and its model. Only then does it publish the panel as the context's
// port, because the last steps work on finished controls. Afterwards the root's destructor undoes
// that link, and the scrollbar calls the zoom hook, which finds the phrase editor through the
// timeline view it gets as user pointer.
constexpr uint32_t kWindowBackground = 0xF00000;
constexpr uint32_t kHoverToken = 0xA30000;
constexpr uint32_t kButtonBackgroundVariation = 0xB00C00;
constexpr uint32_t kPlayToken = 0x500000;
constexpr uint32_t kLoopToken = 0x520000;
constexpr uint32_t kGenerateToken = 0x570000;
constexpr uint32_t kDiceToken = 0x580000;
constexpr uint32_t kUndoRedoToken = 0x5D0000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint64_t kOptionsMarkFlags = 0x3001000;
constexpr uint64_t kEditingFlags = 0x2016030074393ULL;
constexpr int kEditingMode = 2;
constexpr int kNoteColoring = 15;
constexpr uint32_t kDropCode = p_fourcc("_DRP");
// Zoom-hook constants: the gap right of the notes and the data slack.
constexpr float kZoomGap = 6.0f;
constexpr float kDataSlack = 10.0f;

// Without a colour manager the token number itself comes back and is used as the colour.
uint32_t Resolve(uint32_t token)
{
    UIColorManager* colours = UIColorManager::Default();
    return colours != nullptr ? colours->GetRGBColor(token) : token;
}

int IconHeight()
{
    PFontEngine* fonts = PFontEngine::Default();
    return fonts != nullptr ? static_cast<int>(fonts->GetStandardIconHeight()) : 20;
}

float ButtonHeight()
{
    PFontEngine* fonts = PFontEngine::Default();
    return fonts != nullptr ? fonts->GetStandardButtonHeight() : 20.0f;
}

// The size in side also serves for icons whose height comes from the font engine, so callers pass
// iconHeight or a button height. The returned button belongs to no parent until the caller adds
// it.
UIButton* ToolButton(uint32_t icon, bool push, const char* help, int side, float scale,
                     uint32_t colour, uint32_t selectedColour, int radius)
{
    auto* button = new UIButton(icon, push, help, side, scale, colour, selectedColour);
    button->MakeHoverBackground(kHoverToken, radius, false);
    // Colour 0 stands for "no colour of its own": the text colour is then left as the button's
    // constructor set it.
    if (colour != 0)
        button->SetTextColor(colour, 2);
    return button;
}

// A negative maxWidth makes the width fixed. Gap(20, 1) is exactly 20 wide, while Gap(1, 1, 1,
// 64000) may grow from 1 to 64000 with weight 1.
UIElement* Gap(float width, float height, float weight = 0.0f, float maxWidth = -1.0f)
{
    return new UIElement(UI_FLAGS_NONE, width, maxWidth < 0 ? width : maxWidth, height, height,
                         weight, 0);
}

// Hands the element back with its own type, so a call can be nested inside AddElement or its
// result stored in a typed control pointer.
template <class T> T* Centred(T* element)
{
    element->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.5f);
    return element;
}

// Undo and Redo: icon at full scale, rounding by half its bitmap, and a
// disabled image from the icon cache.
UIButton* HistoryButton(uint32_t icon, const char* help, int iconHeight, uint32_t colour)
{
    // ToolButton already makes a hover background, with radius -1. It is made again below because
    // the wanted radius depends on the image, which can be read only once the button exists.
    auto* button = ToolButton(icon, false, help, iconHeight, 1.0f, colour, 0, -1);
    PBufferWindow* image = button->Image();
    // Half the bitmap's height, so an image 40 high gives radius 20. The icon height stands in
    // when the button has no image.
    const int radius = image != nullptr ? image->BufferHeight() / 2 : iconHeight / 2;
    button->MakeHoverBackground(kHoverToken, radius, false);
    const uint32_t disabled = OverlayColor(Resolve(kButtonBackgroundVariation), 0x60000000u);
    button->SetDisabledImage(GetCachedSVGImage(icon, disabled, iconHeight, 0));
    return button;
}

template <class T> T* Help(T* element, const char* help)
{
    element->SetHelpText(help);
    return element;
}

// The root: owns the panel object and detaches it from a context that
// outlives the tree.
class MelodyEditorPanelRoot : public UIBackground
{
public:
    // Takes ownership of panel. The shared token is kept because the context pointer in it can be
    // checked later, without touching a context that may be gone.
    MelodyEditorPanelRoot(MelodyEditorPanel* panel,
                          std::shared_ptr<MelodyEditorContext::KeptControlsToken> alive)
        : UIBackground(kWindowBackground), m_panel(panel), m_alive(std::move(alive))
    {
    }
    // Runs before the base class destroys the rest of the element, so the panel has dropped its
    // control pointers by the time the tree goes.
    ~MelodyEditorPanelRoot() override
    {
        MelodyEditorContext* context = m_alive != nullptr ? m_alive->context : nullptr;
        // The port is cleared only while it is still this panel. If CreatePanel has run again for
        // the same context, the port is the newer panel, and destroying the older root must leave
        // it in place.
        if (context != nullptr && context->PanelPort() == m_panel.get())
            context->SetPanelPort(nullptr);
        m_panel->root = nullptr;
        m_panel->ForgetControls();
    }

    // The panel follows its tree from window to window.
    void AttachedToWindow() override
    {
        // The base class goes first here and last in DetachedFromWindow, so the panel learns of a
        // window after the base has attached and lets go of it before the base detaches.
        UIBackground::AttachedToWindow();
        m_panel->SetWindow(Window());
    }
    void DetachedFromWindow() override
    {
        m_panel->SetWindow(nullptr);
        UIBackground::DetachedFromWindow();
    }

private:
    // Deleted after the destructor's body and before the base class destructor, so nothing in the
    // base teardown may reach the panel.
    std::unique_ptr<MelodyEditorPanel> m_panel;
    std::shared_ptr<MelodyEditorContext::KeptControlsToken> m_alive;
};

} // namespace

// Translates one option value, 0 to 4, into two settings of the editor: at most one of three edit
// flags, and a shading mode. Value 3, for example, sets 0x200 and mode 2, while value 4 sets
// 0x1000000000 and mode 0. A null editor or another value changes nothing.
void ApplyScaleShading(PhraseEditorElement2* editor, int value)
{
    if (editor == nullptr)
        return;
    uint64_t bit = 0;
    int shading = 0;
    switch (value)
    {
    // Not the same as default: 0 goes on to switch all three flags off and set mode 0, while an
    // unknown value returns and leaves the editor as it was.
    case 0:
        break;
    case 1:
        bit = 0x100;
        break;
    case 2:
        bit = 0x200;
        shading = 1;
        break;
    case 3:
        bit = 0x200;
        shading = 2;
        break;
    case 4:
        bit = 0x1000000000ULL;
        break;
    default:
        return;
    }
    // All three flags are cleared before the new one goes in, so the choices exclude each other.
    // The remaining edit flags pass through unchanged.
    editor->edit_flags = (editor->edit_flags & ~(0x100ULL | 0x200ULL | 0x1000000000ULL)) | bit;
    editor->SetScaleNoteShading(shading);
}

// Returns the root without a parent; the panel object lives and dies with it. The editor may be
// null: there is then no window, icons are coloured and the maximum note height is 32.
UIElement* MelodyEditorContext::CreatePanel(CantivoEditor* editor)
{
    // 1. A new empty melody.
    EditNewMelody(false);

    UIWindowBase* window = editor != nullptr ? editor->Window() : nullptr;
    // Has no owner until the root below takes it into its unique_ptr, so no early return may be
    // put in between.
    auto* panel = new MelodyEditorPanel(this, editor, window);
    // Made once per context and then shared, so the roots of successive panels all hold the same
    // token.
    if (keptControls == nullptr)
    {
        keptControls = std::make_shared<KeptControlsToken>();
        keptControls->context = this;
    }
    // May be null. Each use below then has its own fallback: signature 4/4, octave 0, note length
    // 0, velocity 1, randomness 0, and no section regions.
    MelodyEditorSettings* model = Model();
    const bool colourIcons = editor == nullptr || editor->useColorIcons != 0;
    const int iconHeight = IconHeight();
    const float buttonHeight = ButtonHeight();
    const int half = iconHeight / 2;

    // 2. Root and toolbar.
    auto* root = new MelodyEditorPanelRoot(panel, keptControls);
    root->resizeHandle = true;
    root->SetFlags(root->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    root->SetContext(this);
    root->SetGroupKind(VERTICAL);
    root->SetInsideMargins(16, 16, 16, 16);
    root->SetName("melodyeditorpanel");
    // A plain back pointer, which the root's destructor resets to null.
    panel->root = root;

    // The toolbar keeps its height; the editing area takes the rest.
    // Proportional: its buttons' fixed height caps it, and it takes the
    // panel's width, so the flexible gap moves Drag .. Redo to the right.
    auto* toolbar = new UIElement(HORIZONTAL, "toolbar", 0, 0);
    root->AddElement(toolbar);

    // These stay 0 when icons are not coloured, which makes ToolButton skip its text colour. The
    // mutate button shares generateSelected with the generate button.
    uint32_t play = 0, playSelected = 0, loop = 0, generate = 0, generateSelected = 0, dice = 0,
             undo = 0;
    if (colourIcons)
    {
        play = Resolve(kPlayToken);
        playSelected = SetSaturation(play, 255);
        loop = Resolve(kLoopToken);
        generate = Resolve(kGenerateToken);
        generateSelected = kRed;
        dice = Resolve(kDiceToken);
        undo = Resolve(kUndoRedoToken);
    }

    panel->previewButton =
        ToolButton(p_fourcc("PLAY"), false, "Preview melody", iconHeight, 0.8f, play,
                   playSelected, half);
    // The flags are added to the current behaviour, so the bits set by the button's constructor
    // survive.
    panel->previewButton->SetBehaviour(panel->previewButton->Behaviour() | kOptionsMarkFlags);
    toolbar->AddElement(panel->previewButton);

    panel->loopButton =
        ToolButton(p_fourcc("REPE"), false, "Loop playback", iconHeight, 0.8f, loop, 0, half);
    panel->loopButton->SetState(loopFlag != 0 ? 1 : 0);
    toolbar->AddElement(panel->loopButton);
    toolbar->AddElement(Gap(20, 1));

    panel->generateButton = ToolButton(
        p_fourcc("flsh"), false, "Generate new melody\n\nRight click to edit generation options",
        iconHeight, 0.8f, generate, generateSelected, half);
    panel->generateButton->SetBehaviour(panel->generateButton->Behaviour() | kOptionsMarkFlags);
    toolbar->AddElement(panel->generateButton);

    panel->mutateButton = ToolButton(
        p_fourcc("dice"), false, "Mutate existing melody\n\nRight click to edit mutation options",
        iconHeight, 0.8f, dice, generateSelected, half);
    panel->mutateButton->SetBehaviour(panel->mutateButton->Behaviour() | kOptionsMarkFlags);
    toolbar->AddElement(panel->mutateButton);
    toolbar->AddElement(UIElement::Unit(1));

    // Must hold a scale before step 5, where the phrase editor takes its current scale from this
    // selector.
    panel->scaleSelector = new UIScaleController2(false, false);
    {
        Scale major("Major", 0, nullptr);
        panel->scaleSelector->SetScale(&major, true);
    }
    toolbar->AddElement(Centred(panel->scaleSelector));

    panel->moreScalesButton = ToolButton(p_fourcc("arrv"), true,
                                         "Other possible scales (based on the imported notes)\n"
                                         "Switching to another scale won't change notes.",
                                         static_cast<int>(buttonHeight), 0.8f, 0, 0, -1);
    panel->moreScalesButton->SetEnabled(possibleScales.CountItems() > 0);
    toolbar->AddElement(panel->moreScalesButton);

    toolbar->AddElement(UIElement::Unit(1));
    panel->tempoControl = new UITempoController2();
    panel->tempoControl->SetTempo(tempo.load());
    toolbar->AddElement(Centred(panel->tempoControl));

    toolbar->AddElement(UIElement::Unit(1));
    panel->signatureControl = new UISignatureController(0);
    panel->signatureControl->SetSignature(model != nullptr ? model->signature : Signature(4, 4),
                                          false);
    toolbar->AddElement(Centred(panel->signatureControl));

    toolbar->AddElement(UIElement::Unit(1));
    panel->octaveSelector = new UIUniversalController2T<int>();
    panel->octaveSelector->AddState("+2 Octaves", 2)
        ->AddState("+1 Octave", 1)
        ->AddState("+0 Octaves", 0)
        ->AddState("-1 Octave", -1)
        ->AddState("-2 Octaves", -2);
    panel->octaveSelector->SetValue(model != nullptr ? model->octave_offset : 0);
    toolbar->AddElement(Centred(Help(panel->octaveSelector, "Octave offset applied to melody")));

    toolbar->AddElement(UIElement::Unit(1));
    panel->noteLengthSelector = new UIUniversalController2T<int>();
    // Positive values are ticks at 256 to a quarter note, so 3/16 is 3 * 64 = 192 and 3/32 is 3 *
    // 32 = 96. Default (0) and Legato (-1) are codes, not lengths.
    panel->noteLengthSelector->AddState("Default", 0)
        ->AddState("Legato", -1)
        ->AddState("2/4", 512)
        ->AddState("1/4", 256)
        ->AddState("3/16", 192)
        ->AddState("1/8", 128)
        ->AddState("3/32", 96)
        ->AddState("1/16", 64);
    panel->noteLengthSelector->SetValue(model != nullptr ? model->note_length : 0);
    toolbar->AddElement(Centred(Help(panel->noteLengthSelector, "Note length options")));

    toolbar->AddElement(UIElement::Unit(1));
    // Shared by both velocity controls. Values are fractions up to 1, moved in steps of 0.01. The
    // velocity itself starts at 0.01 and so cannot be set to 0, while its randomness can.
    auto velocitySelector = [](float minimum, const char* format, float value, const char* help)
    {
        auto* selector = new UIValueSelector<float>(0x240);
        selector->minimum = minimum;
        selector->maximum = 1.0f;
        selector->step = 0.01f;
        selector->increment = 0.01f;
        selector->format = format;
        selector->unit = "%";
        selector->SetValue(value);
        selector->SetSizeLimits(1, 64000, -1, -1);
        selector->SetHelpText(help);
        return Centred(selector);
    };
    panel->velocitySelector = velocitySelector(
        0.01f, "%.0p", model != nullptr ? model->velocity : 1.0f, "Set note velocity in melody");
    toolbar->AddElement(panel->velocitySelector);
    // The two escaped bytes are the plus-minus sign in UTF-8. The space after them also ends the
    // second escape; a hex digit there would be read as part of it.
    panel->velocityRandomnessSelector =
        velocitySelector(0.0f, "\xC2\xB1 %.0p", model != nullptr ? model->velocity_randomness : 0.0f,
                         "Set note velocity randomness around the velocity value");
    toolbar->AddElement(panel->velocityRandomnessSelector);

    // The one stretching element of the toolbar: it takes up the spare width and so pushes the
    // buttons after it to the right.
    toolbar->AddElement(Gap(1, 1, 1, 64000));

    panel->dragButton =
        ToolButton(p_fourcc("flmu"), false, "Drag melody as MIDI", iconHeight, 0.8f, 0, 0, half);
    toolbar->AddElement(panel->dragButton);
    panel->presetsButton = ToolButton(p_fourcc("hear"), false,
                                      "Load and save melody presets\n(both generation settings "
                                      "and\nthe last generated melody are saved)",
                                      iconHeight, 0.8f, 0, 0, half);
    toolbar->AddElement(panel->presetsButton);
    toolbar->AddElement(UIElement::Unit(1));

    panel->undoButton = HistoryButton(p_fourcc("undo"), "Undo", iconHeight, undo);
    // Undo needs an entry before the current position, Redo one after it. With a single entry at
    // position 0 both are off; at position 1 of 3 both are on, since 1 > 0 and 1 < 2.
    panel->undoButton->SetEnabled(HistoryPosition() > 0);
    toolbar->AddElement(panel->undoButton);
    panel->redoButton = HistoryButton(p_fourcc("redo"), "Redo", iconHeight, undo);
    panel->redoButton->SetEnabled(HistoryPosition() < HistoryCount() - 1);
    toolbar->AddElement(panel->redoButton);

    // 3. Editing area.
    // Groups share the height left by the toolbar and the bottom gap by
    // their preferred heights (weight 0): a group of positive weight gets
    // only what its proportional siblings leave, which here is nothing.
    auto* area = new UIElement(VERTICAL, "editingarea", 0, 0);
    area->SetMinimumViewDistance(0);
    root->AddElement(area);
    auto* spacerRow = new UIElement(HORIZONTAL, nullptr, 0, 0);
    spacerRow->AddElement(Gap(UIElement::Unit(6) - 6, 1));
    area->AddElement(spacerRow);

    const float keyboardWidth = UIElement::Unit(6);
    auto* phraseEditor = new PhraseEditorElement2(Players(), kEditingFlags, kEditingMode);
    panel->phraseEditor = phraseEditor;
    phraseEditor->SetSizeLimits(64, 64000, 64, 64000, 1);
    phraseEditor->SetOneBeatWidth2(128);
    phraseEditor->SetRegionHighlightColor(0x10FFFFFF);
    phraseEditor->SetName("melodyeditor");
    // Four beats of 256 ticks, shown when there is no melody instance; otherwise the instance's
    // length replaces it below.
    phraseEditor->SetStartEndTime(0, 1024);
    phraseEditor->SetMinimumHeightInNotes(12);
    // Lower than the 1024 the zoom hook allows, which is why the hook reads the beat width back
    // after setting it.
    phraseEditor->SetMaxOneBeatWidth(800);
    phraseEditor->SetMaximumNoteHeightInPixels(editor != nullptr ? editor->noteHeight : 32);
    phraseEditor->SetMinimumNoteHeightInPixels(11);
    phraseEditor->SetHighestLowestNote(73, 60);
    phraseEditor->SetKeyboardWidth(keyboardWidth);
    phraseEditor->ShowNoteParameters(showParameters);
    phraseEditor->SetNoteColoring2(static_cast<NoteColoring>(kNoteColoring));
    phraseEditor->SetAutoExtend(0);
    phraseEditor->SetAdditionalNotesToShow(4);
    phraseEditor->SetShowAllNotes(showAllKeyboardNotes);
    phraseEditor->SetShowAllScaleDegrees(showAllKeyboardScaleDegrees);
    phraseEditor->SetUserData(nullptr);
    // The stored colouring mode applies only while the chord track is on; otherwise the editor
    // gets 0 and the context's setting is kept.
    phraseEditor->SetChordNoteColoring(chordsTrackOn != 0 ? shadeChordNotes : 0);
    ApplyScaleShading(phraseEditor, shadeScaleNotes);
    phraseEditor->SetSnap(snap);
    // A grid of 0 means that the grid follows the snap length: with snap 64, the grid is 64 too.
    phraseEditor->SetGrid(grid != 0 ? grid : snap);
    if (MelodyInstance() != nullptr)
    {
        phraseEditor->AddPhrase(MelodyInstance());
        phraseEditor->SetStartEndTime(0, MelodyInstance()->length);
    }
    // Has to come after AddPhrase, since the shown note range is worked out from the notes.
    phraseEditor->CalculateHighestLowestNote();

    auto* view = new UITimelineView(2, 0);
    panel->timelineView = view;
    if (UITimeline* ruler = view->Timeline())
    {
        // The ruler gets addresses of the context's own fields, not copies. A change on either
        // side needs no setter call, but the fields must stay valid for as long as the ruler uses
        // them.
        ruler->range_active = &loopRangeOn;
        ruler->range_start = &loopRangeStart;
        ruler->range_end = &loopRangeEnd;
        ruler->range_snap = &snap;
        if (model != nullptr)
        {
            Signature signature = model->signature;
            ruler->SetSignature(signature);
        }
    }
    // The same width as the phrase editor's keyboard column, so that ruler and notes start at the
    // same x. It is set before the headers below, which read it back for their own left offset.
    view->SetKeyboardWidth(keyboardWidth);
    view->AttachToEditor(phraseEditor);

    auto* over = new UIElement(VERTICAL, "overtimeline", 0, 0);
    over->SetMinimumViewDistance(0);
    panel->sectionHeaders =
        new UIMelodyEditorHeader(MelodyPhrase(), view->GetKeyboardWidth() + 6, this);
    over->AddElement(panel->sectionHeaders);
    // Works directly on the context's chord track through its address. The element is built even
    // when the track is off and is then just hidden, so it can be shown later without a rebuild.
    panel->chordTrack = new UIChordsHeader(&chordTrack, view->GetKeyboardWidth() + 6, this);
    panel->chordTrack->AcceptedDropTypes()[0] = kDropCode;
    over->AddElement(panel->chordTrack);
    if (chordsTrackOn == 0)
        panel->chordTrack->Hide();
    view->AssignElementOverTimeline(over);

    auto* buttonRow = new UIElement(HORIZONTAL, nullptr, 0, 0);
    buttonRow->SetMinimumViewDistance(0);
    buttonRow->AddLayoutRuleForceHeight(UIElement::Unit(2.1f));
    // With a button height of 20 this gives a side of 14 and a radius of 7; both are truncated to
    // whole numbers.
    const int small = static_cast<int>(buttonHeight - 6);
    const int smallRadius = static_cast<int>((buttonHeight - 6) * 0.5f);
    panel->displayOptionsButton =
        ToolButton(p_fourcc("gear"), true, "Display options", small, 0.9f, 0, 0, smallRadius);
    buttonRow->AddElement(panel->displayOptionsButton);
    panel->chordTrackButton =
        ToolButton(p_fourcc("chrd"), false,
                   "Enable/disable chords track, and the associated workflow and settings.\n\n"
                   "Enable the chords track if you want to generate melody for a specific chord "
                   "progression.",
                   small, 1.0f, 0, 0, smallRadius);
    panel->chordTrackButton->SetState(chordsTrackOn != 0 ? 1 : 0);
    buttonRow->AddElement(panel->chordTrackButton);
    view->AddElement(buttonRow);
    view->AddElement(phraseEditor);
    view->SetSizeLimits(10, 64000, 10, 64000, 0);

    auto* scroller = new UIScrollGroup(4, "scrollg", 2, 0, view, nullptr);
    panel->scrollGroup = scroller;
    scroller->SetSizeLimits(-1, -1, -1, -1, 0);
    if (UIScrollbar* bar = scroller->Scrollbar(0))
    {
        bar->SetStep(23, 0, 0);
        bar->SetBehaviour(2);
        bar->zoomHook = &me_horizontal_zoom_changed;
        // The hook casts this void pointer straight back to UITimelineView, so exactly that
        // pointer type must be stored, not one to a base class.
        bar->zoomHookUser = view;
    }
    scroller->SetScrollbarOffsets(0);
    scroller->SetUncoveredAreaColor(kWindowBackground);
    area->AddElement(scroller);

    // 4. Bottom gap.
    root->AddElement(Gap(1, 6, -2));

    // The controls exist: the context reaches them from now on.
    SetPanelPort(panel);

    // 5. Scale of the phrase editor and its shading regions.
    phraseEditor->SetCurrentScale(panel->scaleSelector->GetScale());
    // A context method that reaches the editor through the port, so it has to run after
    // SetPanelPort; without a port, control steps are skipped.
    UpdateChordAndScaleRegions();

    // 6. One region per section.
    phraseEditor->ClearRegions();
    if (model != nullptr)
    {
        // Sections lie end to end: lengths 1024 and 512 start at 0 and 1024, and a third would
        // start at 1536. The sum is kept in 64 bits and narrowed only for the call.
        int64_t start = 0;
        for (int i = 0; i < model->sections.CountItems(); ++i)
        {
            Section* section = model->sections.ItemAt(i);
            // A null entry gets no region and takes no time, so the next section starts where the
            // last real one ended.
            if (section == nullptr)
                continue;
            const uint32_t token = MelodySectionColourToken(section->motive);
            // The section pointer travels as the region's user data, so regions have to be rebuilt
            // before a section they point to is deleted.
            phraseEditor->AddRegion(static_cast<int>(start), section->length, section, token);
            start += section->length;
        }
    }

    // Comes last because it receives the panel with all its control pointers filled in.
    InstallPanelActions(*panel);
    return root;
}

// Turns a new total width, keyboard column included, into a beat width and a scroll position. Mode
// 0 keeps the beat at the left edge in place, mode 1 the one at the right edge, and other modes
// scroll to position as a fraction of the width without the keyboard.
void me_horizontal_zoom_changed(float size, float position, void* user,
                                UIScrollbarAdjustMode mode)
{
    auto* view = static_cast<UITimelineView*>(user);
    PhraseEditorElement2* editor = view != nullptr ? view->Editor() : nullptr;
    if (editor == nullptr || !std::isfinite(size))
        return;
    // These four describe the view before the zoom. They are read before SetOneBeatWidth2, because
    // the anchor must be computed with the old beat width.
    const float k = view->GetKeyboardWidth();
    const float w = view->Frame().Width() - k;
    const float x = view->DataPosition().x;
    const float b = editor->one_beat_width;
    // A shown range of no length counts as one beat.
    const double span = editor->view_end > editor->view_start
                            ? double(editor->view_end) - double(editor->view_start)
                            : 256.0;

    // In beats, so it holds across the zoom. With x 100, w 300 and b 100, mode 0 gives 1.0 and
    // mode 1 gives (100 + 300 - 6) / 100 = 3.94.
    float anchor = 0.0f;
    if (mode == 0)
        anchor = x / b;
    else if (mode == 1)
        anchor = (x + w - kZoomGap) / b;

    // Shares the width left for notes among the beats shown: size 926, keyboard 120 and a span of
    // 1024 ticks give (926 - 120 - 6) / 4 = 200.
    float beat = static_cast<float>((size - k - kZoomGap) / (span / 256.0));
    // Written as a negation so that a NaN also ends up at 1; the check on next below works the
    // same way.
    if (!(beat >= 1.0f))
        beat = 1.0f;
    if (beat > 1024.0f)
        beat = 1024.0f;
    editor->SetOneBeatWidth2(beat);
    // The editor caps the width at its own maximum: place by what it shows.
    beat = editor->one_beat_width;

    // Solves the anchor for the new scroll offset. With anchor 3.94, beat 200 and w 300, mode 1
    // gives 788 + 6 - 300 = 494, which puts that beat 6 points before the right edge again.
    float next;
    if (mode == 0)
        next = anchor * beat;
    else if (mode == 1)
        next = anchor * beat + kZoomGap - w;
    else
        next = (size - k) * position;
    if (!(next >= 0.0f))
        next = 0.0f;

    PRect data = view->DataRectangle();
    // Keyboard, notes rounded to the nearest whole point, and slack: 120 + 800 + 10 = 930 for four
    // beats of 200.
    data.right = k + std::floor(static_cast<float>(beat * span / 256.0) + 0.5f) + kDataSlack;
    view->SetDataRectangle(data, 1.0f, 1.0f, false);
    // Set after the rectangle, so the offset meets the new data width. Only x changes; the
    // vertical position is passed back as it was.
    view->SetDataPosition(PPoint(next, view->DataPosition().y), false);
    view->Invalidate();
}
