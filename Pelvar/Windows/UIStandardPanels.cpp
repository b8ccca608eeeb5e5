// The standard panels: modal bubbles at an anchor or centred over a dimmed
// window, and movable titled panels. They run on the thread that owns the
// window's events (the main thread) and take the view-hierarchy lock through
// the layer operations.
#include "UIStandardPanels.h"

#include "PFont.h"
#include "PFontEngine.h"
#include "PLooper.h"
#include "UIButton.h"
#include "UIColorManager.h"
#include "UIElement.h"
#include "UIString.h"

#include <cmath>
#include <utility>

namespace
{

// Each opener builds a tree of elements, lays it out bottom to top to learn its size, places it,
// lays it out top to bottom and passes it to AddLayer. The two modal bubbles share
// BuildModalBubble and LayOutBubble; the titled panels share BuildTitledBackground.
// PrepareBackgroundWithTitle stops before AddLayer and returns the tree to its caller. Until
// AddLayer returns a non-zero id the opener still owns the tree and deletes it on failure. OK,
// Cancel and the plain X store no layer id: they find their layer from the root above the button
// when pressed.
constexpr uint32_t kBubbleFillToken = 0xF00000;
constexpr uint32_t kBubbleRadiusToken = 0x3D0000;
constexpr uint32_t kBubbleBorderToken = 0x3B0000;
constexpr uint32_t kBubbleBorderWidthToken = 0x3C0000;
constexpr uint32_t kTitleColourToken = 0xF30000;
constexpr uint32_t kCloseHoverToken = 0xA30000;
constexpr uint32_t kCloseIconColour = 0xFFFF4040;
constexpr unsigned kIconClear = 0x636C6561; // 'clea'

// The lookup is the colour manager's, but the bubble's corner radius and border width are read
// through it too, so the result is not always a colour.
uint32_t TokenValue(uint32_t token)
{
    return UIColorManager::Default()->GetRGBColor(token);
}

int SystemFontHeight()
{
    return PFontEngine::Default()->GetSystemFontHeight();
}

// Radii are given in fourteenths of the system font height.
int RadiusFromFourteenths(int fourteenths)
{
    // Multiplying before dividing keeps the precision in integers: height 20 and 5 fourteenths
    // give 100 / 14 = 7, while 20 / 14 * 5 would give 5.
    return SystemFontHeight() * fourteenths / 14;
}

// Expects a side without the centring bit: 0x11 (below, centred) is not an edge here, and neither
// is -1.
bool IsEdgeSide(int32_t side)
{
    return side >= 0 && side <= 3;
}

// Removes the layer whose root holds the button. The button goes with it.
void RemoveLayerOfButton(UIButton* button)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr || !window->LockViewHierarchy())
        return;
    // The search needs the hierarchy lock, but the id is a plain value that can be kept after
    // unlocking. The lock is given back before RemoveLayer is called.
    const layer_id id = window->FindLayerByRootElement(button->FindRoot());
    window->UnlockViewHierarchy();
    // An id of 0 means that no layer has this root, for example when the button sits in a tree
    // that was never added as a layer.
    if (id != 0)
        window->RemoveLayer(id, true, true);
}

UIString* MakeTitle(const char* title)
{
    PFont* font = PFontEngine::Default()->GetSystemTitleFont();
    auto* text = new UIString(title, font, kTitleColourToken, false);
    // The reference from GetSystemTitleFont is given back once the string has been built with the
    // font. A null font is still passed to the string but must not be released.
    if (font != nullptr)
        font->Release();
    return text;
}

// The caller passes one width for both buttons, so OK comes out as wide as Cancel although its
// label is shorter.
UIButton* MakeModalButton(const char* label, std::function<void(UIButton*)> press, float width)
{
    auto* button = new UIButton(label, std::move(press));
    // The width first, then the no-resize rule fixes the limits to it (a
    // rule the button brought along would run before the width).
    button->ClearLayoutRules();
    button->AddLayoutRule(UI_SET_PREFW, width);
    button->AddLayoutRule_NoResize();
    return button;
}

// Builds the tree without placing it; the caller must lay it out and then add or delete it. onOK
// is used just when the OK bit is set and is dropped otherwise. Null content leaves out the
// content element but keeps the title and buttons.
UIBubbleLayer* BuildModalBubble(UIElement* content, const char* title,
                                UIWindowBase::ModalButtons buttons, unsigned borderColour,
                                std::function<void()> onOK, bool tightTitle, bool resizable)
{
    auto* bubble = new UIBubbleLayer(kBubbleFillToken, 0);
    bubble->cornerRadius = RadiusFromFourteenths(static_cast<int>(TokenValue(kBubbleRadiusToken)));
    // A border colour of 0 selects the theme's colour, so a caller can't ask for the colour 0
    // itself.
    bubble->borderColour = borderColour != 0 ? borderColour : TokenValue(kBubbleBorderToken);
    bubble->borderStyle = 1;
    bubble->borderWidth = static_cast<int32_t>(TokenValue(kBubbleBorderWidthToken));
    bubble->resizeGrip = resizable;
    bubble->SetGroupKind(VERTICAL);

    // With a title, the content goes into a vertical group of its own below it; without one, it
    // becomes a direct child of the bubble. The button row is added to the bubble in both cases.
    UIElement* container = bubble;
    if (title != nullptr)
    {
        bubble->AddElement(MakeTitle(title));
        if (tightTitle)
            bubble->SetMinimumViewDistance(0);
        container = new UIElement(VERTICAL, nullptr, 1, 0);
        bubble->AddElement(container);
    }
    if (content != nullptr)
        container->AddElement(content);

    if ((buttons & (UIWindowBase::MODAL_BUTTON_OK | UIWindowBase::MODAL_BUTTON_CANCEL)) != 0)
    {
        auto* row = new UIElement(HORIZONTAL, nullptr, 1, 0);
        row->AddElement(new UIElement(UI_FLAGS_NONE, 1, 2000, 1, 1, 1, 0));
        const float width = StandardPanelButtonWidth();
        // Cancel goes into the row before OK. It removes the layer and calls nothing of the
        // caller's, so a cancelled panel is not reported through onOK.
        if ((buttons & UIWindowBase::MODAL_BUTTON_CANCEL) != 0)
            row->AddElement(MakeModalButton("Cancel", RemoveLayerOfButton, width));
        if ((buttons & UIWindowBase::MODAL_BUTTON_OK) != 0)
        {
            auto pressOK = [onOK = std::move(onOK)](UIButton* button)
            {
                // The window and the weak reference are fetched before onOK runs, because the
                // callback may delete the button. Afterwards the button pointer must not be used
                // until HasElement has confirmed that the element still exists.
                UIWindowBase* window = button->Window();
                const UIElementRef self = button->WeakRef();
                if (onOK)
                    onOK();
                // The callback may have closed the panel itself.
                if (window != nullptr && window->HasElement(self))
                    RemoveLayerOfButton(button);
            };
            UIButton* ok = MakeModalButton("OK", std::move(pressOK), width);
            row->AddElement(ok);
            // The OK button is reachable from outside through the bubble's user data. Without an
            // OK button nothing is stored there.
            bubble->SetUserData(ok);
        }
        bubble->AddElement(new UIElement(UI_FLAGS_NONE, 1, 1, 2, 2, 0, 0));
        bubble->AddElement(row);
    }
    return bubble;
}

// Bottom-to-top layout, then the minimum sizes; resizes the bubble to the
// result so that its arrow point is read at its real size.
void LayOutBubble(UIElement* bubble, float minWidth, float minHeight, float* width, float* height)
{
    // The modal openers run this twice: first for a provisional size, then again once the final
    // margins are set, since those change the preferred size.
    bubble->CalculateLayoutBottomToTop();
    float w = 0, h = 0;
    bubble->GetPreferredSize(&w, &h);
    // A minimum of 0 or less means none. A preferred width of 220 becomes 300 with a minimum of
    // 300, but stays 220 with a minimum of 200.
    if (minWidth > 0 && minWidth > w)
        w = minWidth;
    if (minHeight > 0 && minHeight > h)
        h = minHeight;
    bubble->SetPreferredSize(w, h);
    bubble->ResizeTo(w, h, false);
    *width = w;
    *height = h;
}

// Called after AddLayer has succeeded, so a failed open leaves the caller's variables untouched.
// Either pointer may be null.
void WriteSize(float width, float height, float* outWidth, float* outHeight)
{
    if (outWidth != nullptr)
        *outWidth = width;
    if (outHeight != nullptr)
        *outHeight = height;
}

// The titled background of movable panels. withPair: a gradient pair even
// when the second colour is 0 (the movable layer); else a plain colour then.
UIRoundedBackground* BuildTitledBackground(bool withPair, bool closeQuitsWindow, UIElement* content,
                                           const char* title, bool closeButton, bool resizeGrip,
                                           unsigned fillColour, unsigned secondColour, int radius,
                                           unsigned borderColour, int borderWidth)
{
    UIRoundedBackground* background;
    // When a pair is required and the second colour is 0, the fill colour is used for both ends,
    // so the gradient shows a single colour.
    if (withPair || secondColour != 0)
        background = new UIRoundedBackground(fillColour,
                                             secondColour != 0 ? secondColour : fillColour, true);
    else
        background = new UIRoundedBackground(fillColour, 0);
    background->cornerRadius = RadiusFromFourteenths(radius);
    background->SetMinimumViewDistance(0);
    background->SetInsideMargins(1, 0, 1, 0);
    background->borderColour = borderColour;
    background->borderStyle = 1;
    background->borderWidth = static_cast<float>(borderWidth);
    background->SetGroupKind(VERTICAL);
    background->resizeHandle = resizeGrip;

    // A close button needs the row even without a title; with neither, the content is the
    // background's sole child.
    if (title != nullptr || closeButton)
    {
        auto* row = new UIElement(HORIZONTAL, nullptr, 1, 0);
        row->AddLayoutRule_NoResize();
        PFont* titleFont = PFontEngine::Default()->GetSystemTitleFont();
        if (closeButton)
        {
            const int fontHeight =
                titleFont != nullptr ? titleFont->GetHeight(nullptr, nullptr, nullptr) : 0;
            // The button's side follows the title font: height 24 gives floor(19.2) = 19, and the
            // hover background below then gets 19 / 2 = 9. Without a font the side is 0.
            const int side = static_cast<int>(std::floor(0.8 * fontHeight));
            std::function<void(UIButton*)> press = RemoveLayerOfButton;
            // This variant posts a quit request to the window instead of removing a layer, so the
            // quit is not carried out inside the button's own press handler.
            if (closeQuitsWindow)
                press = [](UIButton* button)
                {
                    if (UIWindowBase* window = button->Window())
                        window->PostMessage(static_cast<int>(PLooper::kQuitRequest));
                };
            auto* close = new UIButton("X", std::move(press));
            close->MakeToolButton(kIconClear, kIconClear, true, "Close", side, 1.2f, 0,
                                  kCloseIconColour);
            close->MakeHoverBackground(kCloseHoverToken, side / 2, false);
            close->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.5f);
            row->AddElement(close);
        }
        if (title != nullptr)
            row->AddElement(new UIString(title, titleFont, kTitleColourToken, false));
        // Released once for both uses above, the height measurement and the title string, so it
        // has to stay after them.
        if (titleFont != nullptr)
            titleFont->Release();
        background->AddElement(row);
    }
    if (content != nullptr)
        background->AddElement(content);
    return background;
}

} // namespace

PPoint StandardPanelAnchorPoint(PRect anchor, UISide side)
{
    // For an anchor (100, 50, 200, 90) the middle is (150, 70): side 0 gives (200, 70) and side 1
    // gives (150, 90). A side that still carries the centring bit falls to the default, so callers
    // strip it first.
    const float midX = (anchor.left + anchor.right) * 0.5f;
    const float midY = (anchor.top + anchor.bottom) * 0.5f;
    switch (static_cast<int32_t>(side))
    {
    case 0:
        return PPoint(anchor.right, midY);
    case 1:
        return PPoint(midX, anchor.bottom);
    case 2:
        return PPoint(anchor.left, midY);
    case 3:
        return PPoint(midX, anchor.top);
    default:
        return anchor.LeftTop();
    }
}

UISide ChooseStandardPanelSide(UISide side, PPoint anchorPoint, PPoint arrow, float width,
                               float height, PRect bounds, bool shrinkToFit)
{
    // Negative values keep their bits: -1 has the centring bit set, and clearing it would turn "no
    // side" into -17.
    int32_t s = static_cast<int32_t>(side);
    if (s >= 0)
        s &= ~UI_SIDE_ARROW_CENTERED;
    // Just the size of the bounds is used, so the anchor point must be in coordinates that start
    // at 0 in the window's top-left corner.
    const float windowWidth = bounds.Width();
    const float windowHeight = bounds.Height();
    switch (s)
    {
    case 0:
        // With the anchor point at x 700, an arrow offset of 0 and a width of 200, the far edge is
        // 900; in a window 800 wide the panel opens to the left. An edge exactly at 800 still
        // fits. The opposite side is returned without a test of its own.
        return anchorPoint.x - arrow.x + width > windowWidth ? UI_SIDE_OPEN_LEFT
                                                             : UI_SIDE_OPEN_RIGHT;
    case 1:
        // With shrinkToFit the panel stays below even when it is too tall, because the opener then
        // cuts its height.
        return anchorPoint.y - arrow.y + height > windowHeight && !shrinkToFit ? UI_SIDE_ABOVE
                                                                               : UI_SIDE_BELOW;
    case 2:
        return anchorPoint.x - arrow.x - width < 0 ? UI_SIDE_OPEN_RIGHT : UI_SIDE_OPEN_LEFT;
    case 3:
        return anchorPoint.y - arrow.y - height < 0 ? UI_SIDE_BELOW : UI_SIDE_ABOVE;
    default:
        return static_cast<UISide>(s);
    }
}

PRect StandardPanelMargins(UISide side, bool hasTitle)
{
    // The title lowers the top margin just for panels beside the anchor. Above and below keep
    // their values, and the larger margin lies on the arrow's edge, where the arrow takes up room.
    const float t = hasTitle ? 2.0f : 10.0f;
    switch (static_cast<int32_t>(side))
    {
    case 0:
        return PRect(26, t, 10, 10);
    case 1:
        return PRect(10, 16, 10, 10);
    case 2:
        return PRect(10, t, 26, 10);
    case 3:
        return PRect(10, 10, 10, 16);
    default:
        return PRect(10, 10, 10, 10);
    }
}

float StandardPanelButtonWidth()
{
    int width = 0;
    PFontEngine::Default()->GetTextSize(kStandardPanelButtonWidthText, &width, nullptr, nullptr);
    return static_cast<float>(width);
}

layer_id UIWindowBase::OpenStandardModalLayer(PRect anchor, UISide side, UIElement* content,
                                              const char* title, ModalButtons buttons,
                                              unsigned borderColour, std::function<void()> onOK,
                                              bool closeOnClickOutside, bool tightTitle,
                                              bool shrinkToFit, bool resizable, float minWidth,
                                              float minHeight, float* outWidth, float* outHeight)
{
    UIBubbleLayer* bubble = BuildModalBubble(content, title, buttons, borderColour, std::move(onOK),
                                             tightTitle, resizable);
    // This first size is provisional, without the arrow and the side's margins. It is needed to
    // choose the side, which in turn decides both.
    float w = 0, h = 0;
    LayOutBubble(bubble, minWidth, minHeight, &w, &h);
    bubble->SetContext(nullptr);

    const int32_t raw = static_cast<int32_t>(side);
    // The centring bit is read before it is stripped below. The sign test matters because -1 has
    // that bit set as well.
    const bool centredArrow = raw >= 0 && (raw & UI_SIDE_ARROW_CENTERED) != 0;
    const PRect bounds = Bounds();
    UISide s = raw >= 0 ? static_cast<UISide>(raw & ~UI_SIDE_ARROW_CENTERED) : UI_SIDE_NONE;
    PPoint point = anchor.LeftTop();
    if (IsEdgeSide(s))
    {
        point = StandardPanelAnchorPoint(anchor, s);
        s = ChooseStandardPanelSide(s, point, bubble->ArrowOffset(), w, h, bounds, shrinkToFit);
    }

    bubble->SetArrowPosition(s, centredArrow ? 0.5f : 0.0f, kStandardPanelArrowDepth);
    // The side may have flipped, so the anchor point is taken again: a panel that moved from right
    // to left must point at the anchor's left edge.
    if (IsEdgeSide(s))
        point = StandardPanelAnchorPoint(anchor, s);
    // The margins depend on the final side, so they can't be set before the choice, and the bubble
    // must be laid out again after them.
    const PRect margins = StandardPanelMargins(s, title != nullptr);
    bubble->SetInsideMargins(margins.left, margins.top, margins.right, margins.bottom);
    LayOutBubble(bubble, minWidth, minHeight, &w, &h);

    if (s == UI_SIDE_BELOW && shrinkToFit)
    {
        // With the bubble's top at 500, a height of 200 and a window 600 high, the excess is 100
        // and the height becomes 100. The cut comes after the minimum was applied, so the result
        // may be lower than minHeight.
        const float excess = point.y - bubble->ArrowOffset().y + h - bounds.Height();
        if (excess > 0)
        {
            h -= excess;
            bubble->SetPreferredSize(w, h);
            bubble->ResizeTo(w, h, false);
        }
    }
    else if (s == UI_SIDE_NONE)
    {
        // Centres the bubble on the anchor. Half the size is rounded down, so an anchor centre on
        // a whole pixel gives a whole position: width 301 moves it left by 150.
        point = PPoint((anchor.left + anchor.right) * 0.5f - std::floor(w * 0.5f),
                       (anchor.top + anchor.bottom) * 0.5f - std::floor(h * 0.5f));
    }

    // Keep inside the window: the bubble moves by (dx, dy) and its arrow
    // moves back by the same amount, so that the tip stays on the anchor.
    // The bubble's own left and top edges are tested (for the top and left
    // edges of the arrow's side the arrow point's offset is 0, as before).
    const PPoint arrow = bubble->ArrowOffset();
    float dx = 0, dy = 0;
    if (point.x - arrow.x < 0)
        dx = -(point.x - arrow.x);
    if (point.y - arrow.y < 0)
        dy = -(point.y - arrow.y);
    // A left edge at 700 with a width of 200 in a window 800 wide gives dx = 700 + 200 - 800 =
    // 100, taken as -100. A bubble below or above then passes 100 to SetArrowOffsetH.
    if (point.x - arrow.x + w > bounds.Width())
        dx -= point.x - arrow.x + w - bounds.Width();
    if (point.y - arrow.y + h > bounds.Height())
        dy -= point.y - arrow.y + h - bounds.Height();

    bubble->ResizeTo(w, h, false);
    // An arrow can slide only along its own edge: sideways on a top or bottom edge, up and down on
    // a left or right one. The top-left corner below reads the offset again, so it must be
    // computed after these calls.
    if (s == UI_SIDE_BELOW || s == UI_SIDE_ABOVE)
        bubble->SetArrowOffsetH(-dx);
    else if (IsEdgeSide(s))
        bubble->SetArrowOffsetV(-dy);
    // Without an arrow the bubble itself takes the shift.
    const PPoint topLeft =
        IsEdgeSide(s) ? point - bubble->ArrowOffset() : PPoint(point.x + dx, point.y + dy);
    bubble->MoveTo(topLeft, false);
    // Hands the final size down to the children. It has to follow the shrinking above, or they
    // would keep places that belong to the taller bubble.
    bubble->CalculateLayoutTopToBottom(w, h);

    LayerFlag flags = kStandardModalLayerFlags;
    if (closeOnClickOutside)
        flags |= LAYER_CLOSE_ON_CLICK_OUTSIDE;
    if (shrinkToFit)
        flags |= LAYER_SHRINK_BUBBLE_TO_FIT;
    if (resizable)
        flags |= LAYER_RESIZABLE;
    const layer_id id = AddLayer(bubble, topLeft, 1.0f, flags, 0, false, CurrentLayerGroup(), 0);
    if (id == 0)
    {
        delete bubble;
        return 0;
    }
    // Callers pass their own variables: they are written now, never later.
    WriteSize(w, h, outWidth, outHeight);
    Invalidate();
    return id;
}

layer_id UIWindowBase::OpenStandardModalLayer(PRect anchor, UISide side, UIElement* content,
                                              bool resizable, float minWidth, float minHeight,
                                              float* outWidth, float* outHeight, const char* title,
                                              bool closeOnClickOutside, bool tightTitle,
                                              bool shrinkToFit)
{
    // Forwards without buttons, OK callback or border colour of its own. The order of the
    // parameters differs between the two overloads, title and switches coming after the sizes
    // here, so take care when changing a call from one to the other.
    return OpenStandardModalLayer(anchor, side, content, title, MODAL_BUTTON_NONE, 0, nullptr,
                                  closeOnClickOutside, tightTitle, shrinkToFit, resizable, minWidth,
                                  minHeight, outWidth, outHeight);
}

layer_id UIWindowBase::OpenStandardModalLayer2(UIElement* content, const char* title,
                                               ModalButtons buttons, unsigned borderColour,
                                               std::function<void()> onOK, bool closeOnClickOutside,
                                               bool tightTitle, bool shrinkToFit, bool resizable,
                                               float minWidth, float minHeight, float* outWidth,
                                               float* outHeight)
{
    UIBubbleLayer* bubble = BuildModalBubble(content, title, buttons, borderColour, std::move(onOK),
                                             tightTitle, resizable);
    float w = 0, h = 0;
    LayOutBubble(bubble, minWidth, minHeight, &w, &h);
    bubble->SetContext(nullptr);
    // There is no arrow and so no side to choose; the margins are equal on all four edges, and the
    // second pass includes them in the size.
    bubble->SetInsideMargins(10, 10, 10, 10);
    LayOutBubble(bubble, minWidth, minHeight, &w, &h);

    const PRect bounds = Bounds();
    const PPoint topLeft((bounds.left + bounds.right) * 0.5f - std::floor(w * 0.5f),
                         (bounds.top + bounds.bottom) * 0.5f - std::floor(h * 0.5f));
    bubble->MoveTo(topLeft, false);
    bubble->CalculateLayoutTopToBottom(w, h);

    // Read once, so that the dimming and the bubble land in the same layer group.
    const unsigned group = CurrentLayerGroup();
    const layer_id dim =
        AddLayer(nullptr, PPoint(0, 0), 0.0f, LAYER_DIM_WINDOW, 0, false, group, 0);
    // The dimming is added before the bubble, so a failure here leaves just the bubble to delete.
    if (dim == 0)
    {
        delete bubble;
        return 0;
    }
    // The layer was added with opacity 0 and fades in to 0.4 over half a second.
    AnimateLayer(dim, kStandardPanelDimInTime, true, 0.0f, kStandardPanelDimOpacity, false, false,
                 PRect(), PRect(), false, false, false);
    // The layer record is looked up and changed under the lock, and its pointer is not kept beyond
    // it. The callback captures the id instead and turns the closing of the dimming into a fade
    // back to 0 over a quarter of a second.
    if (LockViewHierarchy())
    {
        if (layer_info* record = LayerByID(dim))
            record->closeCallback = [this, dim](layer_id)
            {
                // A quitting window removes the dimming with its other layers.
                if (IsQuitting())
                    return;
                AnimateLayer(dim, kStandardPanelDimOutTime, true, kStandardPanelDimOpacity, 0.0f,
                             false, false, PRect(), PRect(), true, true, false);
            };
        UnlockViewHierarchy();
    }

    LayerFlag flags = kStandardCentredLayerFlags;
    if (closeOnClickOutside)
        flags |= LAYER_CLOSE_ON_CLICK_OUTSIDE;
    if (shrinkToFit)
        flags |= LAYER_SHRINK_BUBBLE_TO_FIT;
    if (resizable)
        flags |= LAYER_RESIZABLE;
    // The dimming's id goes in as the last argument, where the other openers pass 0, which links
    // the bubble to it.
    const layer_id id = AddLayer(bubble, topLeft, 1.0f, flags, 0, false, group, dim);
    if (id == 0)
    {
        delete bubble;
        // The bubble never became a layer and is deleted directly, but the dimming already is one
        // and must go through RemoveLayer, or the window would stay dimmed with no panel on it.
        RemoveLayer(dim, true, false);
        return 0;
    }
    WriteSize(w, h, outWidth, outHeight);
    Invalidate();
    return id;
}

layer_id UIWindowBase::OpenStandardMovableLayer(PPoint topLeft, UIElement* content,
                                                const char* title, bool closeButton,
                                                bool resizeGrip, unsigned fillColour,
                                                unsigned secondColour, int radius,
                                                unsigned borderColour, int borderWidth)
{
    // The X removes this layer, as closeQuitsWindow is false. The panel is placed exactly at
    // topLeft, with no minimum size and no shift to keep it inside the window.
    UIRoundedBackground* background =
        BuildTitledBackground(true, false, content, title, closeButton, resizeGrip, fillColour,
                              secondColour, radius, borderColour, borderWidth);
    background->CalculateLayoutBottomToTop();
    float w = 0, h = 0;
    background->GetPreferredSize(&w, &h);
    background->ResizeTo(w, h, false);
    background->MoveTo(topLeft, false);
    background->CalculateLayoutTopToBottom(w, h);

    LayerFlag flags = kStandardMovableLayerFlags;
    // The close button decides this flag too: a panel without an X is not given the flag for
    // closing on an outside click either.
    if (closeButton)
        flags |= LAYER_CLOSE_ON_CLICK_OUTSIDE;
    const layer_id id =
        AddLayer(background, topLeft, 1.0f, flags, 0, false, CurrentLayerGroup(), 0);
    if (id == 0)
    {
        delete background;
        return 0;
    }
    Invalidate();
    return id;
}

UIElement* UIWindowBase::PrepareBackgroundWithTitle(bool closeQuitsWindow, UIElement* content,
                                                    const char* title, bool closeButton,
                                                    bool resizeGrip, bool movableBackground,
                                                    unsigned fillColour, unsigned secondColour,
                                                    int radius, unsigned borderColour,
                                                    int borderWidth)
{
    // The result is laid out but not added to the window, so the caller takes it over. Unless
    // closeQuitsWindow is set, the X finds something to remove only if this element becomes the
    // root of a layer.
    UIRoundedBackground* background =
        BuildTitledBackground(false, closeQuitsWindow, content, title, closeButton, resizeGrip,
                              fillColour, secondColour, radius, borderColour, borderWidth);
    if (movableBackground)
    {
        background->windowDrag = true;
        // Dragging the window by the background starts with a mouse press, so the element must ask
        // for those events. The flag is added to the present ones to keep them.
        background->SetFlags(background->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    }
    background->CalculateLayoutBottomToTop();
    float w = 0, h = 0;
    background->GetPreferredSize(&w, &h);
    background->ResizeTo(w, h, false);
    background->CalculateLayoutTopToBottom(w, h);
    return background;
}
