#pragma once
// UIButton: the one button class. Push buttons, toggles, tool (icon) buttons
// and flat hover buttons differ only in two numbers: the behaviour flags (how
// the mouse changes the state and when the owner is told) and the layout code
// (what is drawn where).
//
// A press is reported in exactly one of three ways, tried in order: the press
// callback; the hook, which may claim the event; the button's message, which
// gets "state", "buttons", "modifiers" and "mousedown" and is posted to the
// window. A callback or hook may remove the button: afterwards the button
// asks its window whether it still exists before touching itself.
//
// Threads: mouse handling, setters and notifications run on the thread that
// handles the window's events; SetLabel takes the view-hierarchy lock itself.
#include "PString.h"
#include "UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PBufferWindow;
class PFont;
class PText2;
struct timer_data;

class UIButton;
// Called with the button, the point, buttons, clicks and modifiers; returns
// true when it handled the event (no message is posted then).
using UIButtonHook = bool (*)(UIButton*, PPoint, int, int, int);

// Behaviour flags of a button.
enum : uint64_t
{
    kButtonToggle = 0x1,
    kButtonNotifyOnRelease = 0x4,
    kButtonNotifyEveryMouseUp = 0x8,
    kButtonHoverPress = 0x10,
    kButtonSticky = 0x20,
    kButtonStateUntouched = 0x40,
    kButtonInactive = 0x80,
    kButtonTwoLine = 0x100,
    kButtonCaption = 0x200,
    kButtonBoxToRightEdge = 0x400,
    kButtonTwoLineSpecial = 0x800,
    kButtonRightButtonIgnored = 0x1000,
    kButtonControlClickIgnored = 0x2000,
    kButtonHoverBackground = 0x4000,
    kButtonRightArrow = 0x8000,
    kButtonStickyReportsClick = 0x10000,
    kButtonSegmentSquareRight = 0x20000,
    kButtonSegmentSquareBoth = 0x40000,
    kButtonSegmentSquareLeft = 0x80000,
    kButtonRadioResetsTextColour = 0x100000,
    kButtonThreeStates = 0x800000,
    kButtonHoverTriangle = 0x1000000,
    kButtonHoverTriangleSelected = 0x2000000,
    kButtonBoxRaised = 0x4000000,
    kButtonShortcutDisplay = 0x8000000,
    kButtonMomentary = 0x10000000,
    kButtonDragStart = 0x20000000,
    kButtonRightButtonToggles = 0x40000000,
    kButtonModifiersKeepSiblings = 0x80000000ULL,
    kButtonRadioOnlyWhenOff = 0x100000000ULL,
};

// Element flag: radio siblings are searched two group levels deep.
inline constexpr UIFlags kUIRadioSearchTwoLevels = 0x800000;

// Layout codes: the arrangement is code & 0x7F, the rest are feature bits.
enum : int32_t
{
    kButtonLayoutImage = 0x10,
    kButtonLayoutLabel = 0x20,
    kButtonLayoutNoBody = 0x80,
    kButtonLayoutAlignLeft = 0x100,
    kButtonLayoutAlignRight = 0x200,
    kButtonLayoutBodyFlag = 0x400,
    // Text button (label, body).
    kButtonLayoutText = 33,
    // Check boxes: square mark, circular (radio) mark, caption at the left.
    kButtonLayoutCheckBox = 51,
    kButtonLayoutRadio = 57,
    kButtonLayoutCaptionCheckBox = 58,
    // Tool and icon buttons: the image centred in the box.
    kButtonLayoutTool = 148,
    // Flat operations button: text aligned left.
    kButtonLayoutOperations = 289,
};

class UIButton : public UIElement
{
public:
    // A new message with the code (none for 0).
    UIButton(const char* label, unsigned code, UIButtonHook hook = nullptr);
    // A copy of the message (none for null).
    UIButton(const char* label, PMessage* message, UIButtonHook hook = nullptr);
    // The press callback; no message, no hook.
    UIButton(const char* label, std::function<void(UIButton*)> callback);
    // A tool button: MakeToolButton(icon, icon, push, help, ...) with the
    // hover background of token 0xA30000.
    UIButton(unsigned icon, bool push, const char* help, int size = 0, float scale = 1.0f,
             unsigned colour = 0, unsigned selectedColour = 0);
    // A bare button with a frame and a name (used where only the state
    // matters).
    UIButton(PRect frame, const char* name);
    ~UIButton() override;
    UIButton(const UIButton&) = delete;
    UIButton& operator=(const UIButton&) = delete;

    void DetachedFromWindow() override;
    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* dragged) override;
    void CalculatePreferredSize() override;
    // Clears mouse over, then hides.
    virtual void Hide();
    virtual void SetEnabled(bool enabled);

    // ---- Message, callback, hook ----
    // Keeps a copy (null: none).
    void SetMessage(PMessage* message);
    // The button's own message (null when none); it keeps the items last
    // written into it.
    PMessage* Message() const { return m_message; }
    UIButton* SetPressCallback(std::function<void(UIButton*)> callback);
    UIButton* SetHook(UIButtonHook hook);
    // A press from code: the state does not change.
    UIButton* DoPress(int buttons = 1);

    // ---- Label ----
    // An equal text changes nothing; else the size is measured again and,
    // when the button may be resized, the window lays out again.
    UIButton* SetLabel(const PString& label, bool invalidate = true);
    UIButton* SetLabel(const char* label, bool invalidate = true);
    const PString& Label() const { return m_label; }
    const PString& SelectedLabel() const { return m_selectedLabel; }
    // A plain label is shown byte for byte, never as markup: for labels
    // made of names from outside (recent files, records).
    UIButton* SetPlainLabel(bool plain);
    // Label font and second-text font (the label font when null).
    UIButton* SetFont(PFont* font, PFont* second = nullptr);
    PText2* LabelText() const { return m_labelText; }
    // The second text: caption, second line, shortcut or corner texts (null
    // until one of those is set).
    PText2* SecondText() const { return m_secondText; }
    // Shown instead of the label while the state is not 0, or the caption
    // with behaviour 0x200 (then also put into the second text). A button
    // that may resize takes its new preferred size.
    UIButton* SetSelectedLabel(const char* label);
    // The second text becomes the shortcut, drawn right-aligned after the
    // label (behaviour 0x8000000).
    void SetShortcutDisplay(const PString& shortcut);
    UIButton* Set2LineMode(bool on);
    // Corner texts of the two-line special mode (behaviour 0x800); null texts
    // become "" and keep their colour.
    UIButton* Set2LineSpecialMode(const char* text1, unsigned colour1, const char* text2,
                                  unsigned colour2, const char* text3, unsigned colour3);
    const PString& CornerText(int index) const;
    unsigned CornerTextColor(int index) const;
    void SetLabelXOffset(float offset) { m_labelXOffset = offset; }
    void SetLabelRightSpace(float space) { m_labelRightSpace = space; }
    void SetLabelYDeltaOffset(float delta) { m_labelYDelta = delta; }
    void SetStringWidthLimitMode(int mode) { m_widthLimitMode = mode; }
    int StringWidthLimitMode() const { return m_widthLimitMode; }
    // Values of 0 or more replace the extra height and width at the next
    // CalculatePreferredSize.
    void SetPreferredSizeOffsets(float extraHeight, float extraWidth);
    UIButton* SetDivider(float divider);
    float Divider() const { return m_divider; }

    // ---- State ----
    // Mirrored into a bound variable, pressed cleared, repainted.
    UIButton* SetState(int state);
    void SetStateInternal(int state);
    int State() const { return m_state; }
    bool IsPressed() const { return m_pressed; }
    // The mouse buttons of the last press (2: the right button).
    int LastButtons() const { return m_lastButtons; }
    bool IsMouseOver() const { return m_mouseOver; }
    void SetStatePtr(signed char* state);
    void SetStatePtr(int* state);

    // ---- Look ----
    UIButton* SetBehaviour(long long behaviour);
    long long Behaviour() const { return m_behaviour; }
    UIButton* SetLayout(int layout);
    int Layout() const { return m_layout; }
    // Body fills; 1 selects the default token, 0 draws no fill.
    UIButton* SetColor(unsigned colour);
    UIButton* SetSelectedColor(unsigned colour);
    UIButton* SetDisabledColor(unsigned colour);
    // Values 0 and 2 leave that colour unchanged.
    UIButton* SetTextColor(unsigned normal, unsigned selected);
    // A value of 2 leaves that colour unchanged.
    UIButton* SetMouseOverColor(unsigned colour, unsigned textColour);
    UIButton* SetEdgeStyle(unsigned colour, unsigned width, unsigned radius);
    UIButton* SetSelectedEdgeStyle(unsigned colour, unsigned width, unsigned radius);
    UIButton* SetUnderlineColor(unsigned colour);
    // Images are not owned.
    UIButton* SetImage(PBufferWindow* image, PBufferWindow* selected = nullptr,
                       PBufferWindow* disabled = nullptr);
    // Images with their ownership: owned ones are deleted with the button or
    // when replaced through this call.
    UIButton* SetImageWithOwnerShip(PBufferWindow* image, bool ownsImage, PBufferWindow* selected,
                                    bool ownsSelected, PBufferWindow* disabled, bool ownsDisabled);
    UIButton* SetSelectedImage(PBufferWindow* image);
    UIButton* SetDisabledImage(PBufferWindow* image);
    PBufferWindow* Image() const { return m_image; }
    PBufferWindow* SelectedImage() const { return m_selectedImage; }
    PBufferWindow* DisabledImage() const { return m_disabledImage; }
    unsigned Color() const { return m_colour; }
    unsigned SelectedColor() const { return m_selectedColour; }
    unsigned DisabledColor() const { return m_disabledColour; }
    unsigned TextColor() const { return m_textColour; }
    unsigned SelectedTextColor() const { return m_selectedTextColour; }
    unsigned MouseOverColor() const { return m_mouseOverColour; }
    unsigned MouseOverTextColor() const { return m_mouseOverTextColour; }
    unsigned UnderlineColor() const { return m_underlineColour; }
    unsigned CornerRadius() const { return m_radius; }
    // x, y of the box; its width and height, or the frame's when 0 or less.
    void GetBoxXYWH(float* x, float* y, float* width, float* height) const;

    // ---- Presets ----
    // A square icon button of the given side (a side of 7 or less is added
    // to the standard button height); the icon size is side x scale when the
    // scale is not 1. Colours 0 select tokens 0xA00000 and 0xA10000; 'clea'
    // shows in 0xFFFF6060 when selected.
    UIButton* MakeToolButton(unsigned icon, unsigned selectedIcon, bool push, const char* help,
                             int size, float scale, unsigned colour, unsigned selectedColour);
    // A flat button whose body shows only while hovered; a negative radius is
    // half the standard button height; colour 2 keeps the mouse-over colour.
    UIButton* MakeHoverBackground(unsigned colour, int radius, bool keepSelected);
    // An icon that only shows (behaviour 0x81), sized as MakeToolButton.
    UIButton* MakeIconGraphics(unsigned icon, int size, float scale, unsigned colour);
    // A radio button with a circular mark, its group searched from the
    // grandparent.
    UIButton* MakeTraditionalRadioButton();
    // A segment of a row of radio buttons; square corners on the chosen sides.
    UIButton* MakeRadioButton(int state, const char* help, bool squareRight, bool squareLeft);
    // A flat, left-aligned text button that shows its body while hovered and
    // is left out of layout while hidden.
    UIButton* MakeOperationsButton(const char* help);

    // ---- Drag hover and drag start ----
    // Owners assign these directly. While a drag hovers over the button, the
    // callback runs after the delay, then every interval while the interval
    // is above 0 (microseconds; no calls with a delay of 0). It runs on the
    // window's looper thread, never on the timer thread.
    std::function<void(UIButton*)> dragHoverCallback;
    int64_t dragHoverDelay = 0;
    int64_t dragHoverInterval = 0;
    // With behaviour 0x20000000: called when a drag begins on the button.
    std::function<void(UIButton*, PPoint)> dragStartCallback;
    bool IsDragHoverRunning() const { return m_dragHoverTask != nullptr; }

    // ==== behaviour, radio groups, drag hover and presets (btn) ====
    // The modifiers of the last mouse-down (0x1 shift, 0x2 control, ...).
    int LastModifiers() const { return m_lastModifiers; }
    // ==== end btn ====

    // ==== drawing and sizing (drw) ====
    // Layout 40: which spinner arrow shows highlighted (0 none, 1 up, 2 down).
    void SetArrowHighlight(int highlight) { m_arrowHighlight = highlight; }
    int ArrowHighlight() const { return m_arrowHighlight; }
    // Opacity of body and image in hover-background mode, while hovered and
    // at rest.
    void SetHoverOpacities(uint8_t hovered, uint8_t resting)
    {
        m_hoveredOpacity = hovered;
        m_restingOpacity = resting;
    }
    bool IsLabelShortened() const { return m_labelShortened; }
    // The label position as the last sizing left it (negative = centred).
    PPoint LabelPosition() const { return PPoint(m_labelX, m_labelY); }
    // ==== end drw ====

protected:
    // Reports a press (mouse-down) or a release (mouse-up); false when the
    // callback or hook removed the button from its window (it may be
    // deleted: the caller must not touch it).
    bool Notify(bool press, PPoint point);
    // Addresses the message to the button's context unless it has a
    // receiver of its own, and posts a copy to the window.
    void PostOwnMessage();
    void StartDragHover();
    void StopDragHover();
    static void RunDragHover(UIWindowBase* window, UIElementRef reference);
    struct NotifyFrame;
    void DeleteOwnedImages();
    static void ReplaceImage(PBufferWindow*& slot, bool& owned, PBufferWindow* image, bool owns);
    PText2* EnsureSecondText();
    // The side of a tool or icon button and its icon size.
    static int ToolSizes(int size, float scale, int* iconSize);
    // Switches off the radio-flagged siblings before this button turns on.
    void HandleRadioMode();
    static void TurnOffButtonsRecursor(UIElement* element, int depth, UIButton* button);
    void MirrorState();
    void InitCommon(const char* label);

    PMessage* m_message = nullptr;
    long long m_behaviour = 4;
    int32_t m_layout = kButtonLayoutText;
    PText2* m_labelText = nullptr;
    PText2* m_secondText = nullptr;
    float m_boxX = 0.0f;
    float m_boxY = 0.0f;
    float m_boxWidth = 0.0f;
    float m_boxHeight = 0.0f;
    float m_labelX = 0.0f;
    float m_labelY = 0.0f;
    float m_labelWidth = 0.0f;
    float m_labelHeight = 0.0f;
    float m_divider = -1.0f;
    PString m_label;
    PString m_selectedLabel;
    PString m_cornerTexts[3];
    unsigned m_cornerTextColours[3] = {0, 0, 0};
    int32_t m_state = 0;
    void* m_statePtr = nullptr;
    uint8_t m_statePtrWidth = 1;
    bool m_pressed = false;
    int32_t m_lastButtons = 0;
    int32_t m_lastModifiers = 0;
    int32_t m_lastClicks = 0;
    PPoint m_lastMouseDown;
    // Layout 40: 0 none, 1 upper arrow, 2 lower arrow.
    int32_t m_arrowHighlight = 0;
    float m_extraWidth = 30.0f;
    float m_extraHeight = 8.0f;
    float m_extraHeightRequest = -1.0f;
    float m_extraWidthRequest = -1.0f;
    float m_labelXOffset = -1.0f;
    float m_labelRightSpace = 0.0f;
    float m_labelYDelta = 0.0f;
    unsigned m_colour = 1;
    unsigned m_selectedColour = 1;
    unsigned m_disabledColour = 1;
    unsigned m_textColour = 1;
    unsigned m_selectedTextColour = 1;
    unsigned m_edgeColour = 0;
    unsigned m_edgeWidth = static_cast<unsigned>(-1);
    unsigned m_radius = static_cast<unsigned>(-1);
    unsigned m_selectedEdgeColour = 0;
    unsigned m_selectedEdgeWidth = static_cast<unsigned>(-1);
    unsigned m_selectedRadius = static_cast<unsigned>(-1);
    unsigned m_underlineColour = 0;
    unsigned m_mouseOverColour = 0xA30000;
    unsigned m_mouseOverTextColour = 1;
    unsigned m_shading = 0xB60000;
    unsigned m_selectedShading = 0xC60000;
    uint8_t m_hoveredOpacity = 255;
    uint8_t m_restingOpacity = 255;
    PBufferWindow* m_image = nullptr;
    PBufferWindow* m_selectedImage = nullptr;
    PBufferWindow* m_disabledImage = nullptr;
    bool m_ownsImage = false;
    bool m_ownsSelectedImage = false;
    bool m_ownsDisabledImage = false;
    UIButtonHook m_hook = nullptr;
    bool m_mouseOver = false;
    bool m_labelShortened = false;
    int32_t m_widthLimitMode = 0;
    std::function<void(UIButton*)> m_pressCallback;
    // The running drag-hover task on the window's low-resolution timer.
    timer_data* m_dragHoverTask = nullptr;
    // Notifications in progress, innermost first; the destructor marks them.
    NotifyFrame* m_notifyFrames = nullptr;

    // ==== behaviour state (btn) ====
    // ==== end btn state ====

    // ==== drawing state (drw) ====
    // Draws the corner texts, so the second text keeps what it shows; made
    // at the first draw that needs it.
    std::unique_ptr<PText2> m_cornerText;
    // The room the label was last shortened to: an unchanged room keeps the
    // shortened text without measuring it again.
    float m_shortenedRoom = -1.0f;
    // ==== end drw state ====
};
