#pragma once
// What every widget of a section's column in the section headers shares:
// its base set-up, the clip that keeps it right of the label column, the
// frame with its darker right and bottom edges, the right-edge length
// handle, leaving, and help shown once per visit.
#include <cstdint>
#include <functional>

#include "MelodyEditorSettings.h"
#include "PPoint.h"
#include "PRect.h"

class PBufferWindow;
class PMessage;
class PString;
class UIElement;

namespace SectionWidget
{
// Width of the right-edge length handle, points.
constexpr float kHandleWidth = 8.0f;
// How far right of the section headers' left edge drawing may start.
constexpr float kLabelClip = 70.0f;
// Cursor shapes used by the section widgets.
constexpr int32_t kCursorArrow = 0;
constexpr int32_t kCursorResizeLeftRight = 1;

// Mouse-moved, mouse-down and drawing flags; width and height 1 to 64000,
// weight 0, ortho 0 (what a widget's base constructor is given, and what
// Setup sets again). The creator forces the height.
void Setup(UIElement* widget);

// For one drawing: raises the clip's left edge to the headers' (the
// widget's grandparent's) left + 70 and restores it when it goes.
class ClipScope
{
public:
    ClipScope(PBufferWindow* bitmap, const UIElement* widget);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    PBufferWindow* m_bitmap;
    PRect m_saved;
};

// "Window background" resolved through the colour manager.
uint32_t WindowBackground();
// Fills the frame with background, then a 1-point strip along the right
// edge and one along the bottom in the background darkened by black at
// alpha 0x40.
void DrawFrame(PBufferWindow* bitmap, const PRect& frame, uint32_t background);

// Whether the point lies in the 8-point strip along the frame's right edge.
bool InRightEdgeHandle(const UIElement* widget, const PPoint& point);
// A left press in the handle: the context's length drag of the section,
// through the widget's context (nothing without one).
void StartLengthDrag(UIElement* widget, const PPoint& point,
                     MelodyEditorSettings::MelodySegment* section);
// The cursor for a move without a drag message: left-right resize in the
// handle, the arrow elsewhere.
void UpdateCursor(UIElement* widget, const PPoint& point);
void SetCursor(UIElement* widget, int32_t shape);
// The mouse left the widget: the arrow unless a drag message came with the
// move, and the remembered help forgotten. The caller clears its hover
// state and repaints.
void Leave(UIElement* widget, PMessage* message, PString& rememberedHelp);
// The start of a letter switch's or action bar's press: any button but the
// left one calls a copy of onContextMenu (a menu entry may rebuild the
// headers and delete the widget), a left press in the handle starts the
// length drag. True when the press was handled so.
bool PressOnMenuOrHandle(
    UIElement* widget, const PPoint& point, int buttons,
    MelodyEditorSettings::MelodySegment* section,
    const std::function<void(MelodyEditorSettings::MelodySegment*, PPoint)>& onContextMenu);
// A move over a widget with count hover zones: transit 0 does nothing;
// leaving clears the hover flags, forgets the help and repaints; otherwise
// each flag follows its zone, a change repaints and the cursor follows the
// handle.
void MoveOverZones(UIElement* widget, const PPoint& point, int transit, PMessage* message,
                   bool* hover, const PRect* zones, int count, PString& rememberedHelp);
// Sets text as the widget's help, or the empty text when it equals the
// remembered one (no bubble), remembering it otherwise; then the window
// forgets which element's help it shows, so the bubble closes at the next
// move.
void HelpOncePerVisit(UIElement* widget, const char* text, PString& rememberedHelp);
} // namespace SectionWidget
