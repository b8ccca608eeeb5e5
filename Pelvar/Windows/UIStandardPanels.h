#pragma once
// The standard panels of a window (modal bubbles at an anchor, the centred
// bubble over a dimmed window, movable titled panels) are members of
// UIWindowBase; this header holds their side values and the pure rules they
// place bubbles by, so that callers and tests can reach them.
//
// The side of a panel and the edge of a bubble's arrow share one type and
// one numbering: a panel that opens to the right of its anchor (0) carries
// its arrow on its left edge (edge 0), one below (1) on its top edge, and so
// on. The names in UIRoundedBackground.h name the arrow's edge; the names
// here name where the panel lies.
#include "PPoint.h"
#include "PRect.h"
#include "UIRoundedBackground.h"
#include "UIWindowBase.h"

#include <cstdint>

inline constexpr UISide UI_SIDE_NONE = static_cast<UISide>(-1);
inline constexpr UISide UI_SIDE_OPEN_RIGHT = static_cast<UISide>(0);
inline constexpr UISide UI_SIDE_BELOW = static_cast<UISide>(1);
inline constexpr UISide UI_SIDE_OPEN_LEFT = static_cast<UISide>(2);
inline constexpr UISide UI_SIDE_ABOVE = static_cast<UISide>(3);
// Added to 0..3: the arrow sits in the middle of its edge.
inline constexpr int32_t UI_SIDE_ARROW_CENTERED = 0x10;

inline constexpr UISide UISideCentered(UISide side)
{
    return static_cast<UISide>(static_cast<int32_t>(side) | UI_SIDE_ARROW_CENTERED);
}

// Depth of a modal bubble's arrow, in pixels.
inline constexpr float kStandardPanelArrowDepth = 12.0f;
// The dimming behind a centred bubble: target opacity and fade times in
// microseconds.
inline constexpr float kStandardPanelDimOpacity = 0.4f;
inline constexpr unsigned long long kStandardPanelDimInTime = 500000;
inline constexpr unsigned long long kStandardPanelDimOutTime = 250000;
// Layer flags of the panels before their optional bits.
inline constexpr uint32_t kStandardModalLayerFlags = 0x1504;
inline constexpr uint32_t kStandardCentredLayerFlags = 0x9504;
inline constexpr uint32_t kStandardMovableLayerFlags = 0x160;
// The text whose width (in the system font) both modal buttons take.
inline constexpr const char* kStandardPanelButtonWidthText = "____Cancel____";

// The point of the anchor rectangle a bubble on that side points at (side
// without the centring bit): right-centre, bottom-centre, left-centre,
// top-centre; the top-left for any other side.
PPoint StandardPanelAnchorPoint(PRect anchor, UISide side);

// The side a bubble really opens on: a side whose far edge (anchor point,
// arrow point `arrow` of the bubble, size w x h) would leave the window
// `bounds` flips to the opposite side; below stays below with shrinkToFit.
// The centring bit is dropped; other values come back unchanged.
UISide ChooseStandardPanelSide(UISide side, PPoint anchorPoint, PPoint arrow, float width,
                               float height, PRect bounds, bool shrinkToFit);

// The inside margins of a modal bubble on a side, as (left, top, right,
// bottom) in a rectangle's fields.
PRect StandardPanelMargins(UISide side, bool hasTitle);

// The width of kStandardPanelButtonWidthText in the system font.
float StandardPanelButtonWidth();
