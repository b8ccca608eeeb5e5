#pragma once
// Helpers shared by the compact music controls (tempo, signature, length,
// generic value): colours, the header-font text, measuring, the drawing
// position, the vertical drag and the end of a typed entry. Window's thread
// only.
#include "PFont.h"
#include "PFontEngine.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIElement.h"

class PString;
class UIWindowBase;

#include <cmath>
#include <functional>
#include <memory>

namespace musiccontrol
{

// Element flags of the compact controls: mouse moved and mouse down events,
// help text, drawing (together 90).
inline constexpr UIFlags kControlFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS |
                                         UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_SHOW_HELP_TEXT |
                                         UI_WILL_DRAW;

inline constexpr int kCursorArrow = 0;
inline constexpr int kCursorUpDown = 2;
// The in-place editor's option word for typed values.
inline constexpr int kTypedEntryOptions = 1539;

inline constexpr uint32_t kTokenButtonText = 0xB20000;
inline constexpr uint32_t kTokenSelectionActive = 0xF10000;

inline uint32_t ResolveColour(uint32_t value)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(value) : value;
}

// A colour token resolved; a disabled control that dims itself draws it at
// half opacity.
inline uint32_t DimmedColour(uint32_t token, bool dimmed)
{
    uint32_t colour = ResolveColour(token);
    if (dimmed)
        colour = (colour & 0x00FFFFFFu) | 0x80000000u;
    return colour;
}

// The text colour of a control part: highlighted while hovered.
inline uint32_t TextColour(bool hover, bool dimmed)
{
    return DimmedColour(hover ? kTokenSelectionActive : kTokenButtonText, dimmed);
}

// A text in the system header font.
inline std::unique_ptr<PText2> MakeHeaderText(const char* text)
{
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine != nullptr ? engine->GetSystemHeaderFont() : nullptr;
    auto result = std::make_unique<PText2>(text, font);
    // The text holds a reference of its own.
    if (font != nullptr)
        font->Release();
    return result;
}

inline float TextWidth(PText2& text)
{
    int width = 0;
    int height = 0;
    text.GetTransformedExtents(&width, &height);
    return static_cast<float>(width);
}

inline float StandardButtonHeight()
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? engine->GetStandardButtonHeight() : 0.0f;
}

// A point of the frame in the element's data coordinates, rounded as drawn.
inline PPoint DrawingPoint(const UIElement& element, float x, float y)
{
    const PPoint data = element.DataPosition();
    return PPoint(std::floor(x + data.x + 0.499f), std::floor(y + data.y + 0.499f));
}

// Runs a vertical drag with the up-down cursor: step gets each new dy (press
// y minus current y) and answers false when the control is gone, which ends
// the drag. Nothing happens outside a window.
void RunDrag(UIElement* element, PPoint press, const std::function<bool(float)>& step);

// The control a finished typed entry applies to. The entry may end after the
// control left its window or was deleted, so only the window is asked before
// the control is touched. Returns the control with the window's view
// hierarchy locked (the caller unlocks); null when there is nothing to apply:
// the entry refused or empty (the control is redrawn if still there), the
// lock refused (nothing applied or reported, since the control cannot be
// vouched for), or the control gone.
UIElement* LockTypedEntryTarget(UIWindowBase* window, UIElementRef self, const PString& text,
                                bool accepted);

// Called when a typed entry ends, with the window and the control it was
// started for.
using TypedEntryEnd = void (*)(UIWindowBase* window, UIElementRef self, const PString& text,
                               bool accepted);

// Opens the window's in-place editor over area, holding text, with title as
// its default text; ended gets the entry's end. Nothing happens outside a
// window.
void StartTypedEntry(UIElement* control, PRect area, const PString& text, const char* title,
                     TypedEntryEnd ended);

} // namespace musiccontrol
