// The data record of a scrolling element (its content rectangle in data
// units, the scroll position and the scales). The scrollbar that attaches to
// it is declared in UIScrollbar.h.
#pragma once

#include "PPoint.h"
#include "PRect.h"
#include "UIElement.h"

class UIScrollbar;

// Owned by its element (created by the first data setter, deleted with the
// element); read and written under the window's view-hierarchy lock.
struct ui_data_rect
{
    // In data units; the invalid rectangle means that there is no content.
    PRect dataRect{0.0f, 0.0f, -1.0f, -1.0f};
    // The data coordinates shown at the view's top-left corner, whole numbers.
    PPoint dataPosition{0.0f, 0.0f};
    // What the last rounding of the data position cut off.
    PPoint positionRemainder{0.0f, 0.0f};
    // Four margins (left, top, right, bottom) between the frame and the area
    // that shows the data.
    PRect frameMargins{0.0f, 0.0f, 0.0f, 0.0f};
    // Frame points per data unit.
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    // Not owned.
    UIScrollbar* horizontalScrollbar = nullptr;
    UIScrollbar* verticalScrollbar = nullptr;
};
