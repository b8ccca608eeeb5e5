// UIElement: the data rectangle, the scroll position and trackpad scrolling.
// Callers hold the window's view-hierarchy lock, as for the rest of the
// element.
#include "UIElement.h"

#include "PSystemTime.h"
#include "UIDataRect.h"
#include "UIScrollbar.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace
{

constexpr int64_t kNoConversionYet = std::numeric_limits<int64_t>::min();
// A gesture turns into at most one wheel event per this many milliseconds.
constexpr int64_t kTrackpadWheelInterval = 30;
// How far up the tree a gesture looks for an element with scrollbars.
constexpr int kTrackpadAncestors = 5;

int64_t MonotonicMilliseconds()
{
    return p_system_time() / 1000;
}

// Shared by all elements of the process. Only the thread that dispatches
// mouse events converts gestures; the atomics keep stray callers harmless.
std::atomic<UIElement::TrackpadClock> gTrackpadClock{&MonotonicMilliseconds};
std::atomic<int64_t> gLastTrackpadWheel{kNoConversionYet};

// Set while a gesture is being handed to scrollbars on this thread. A
// scrollbar that does not handle gestures itself would otherwise find its own
// group's record again and hand the gesture back and forth for ever.
thread_local bool tHandingToScrollbars = false;

PPoint RoundedPosition(PPoint position)
{
    return PPoint(std::floor(position.x + 0.5f), std::floor(position.y + 0.5f));
}

// Data units shown along one axis. A frame narrower than its margins, a
// frame not laid out yet, or a scale that is not a positive number shows no
// data at all (rather than a negative or NaN length).
float ViewLength(float frameLength, float marginA, float marginB, float scale)
{
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return 0.0f;
    const float length = (frameLength - marginA - marginB) / scale;
    return length > 0.0f ? length : 0.0f;
}

void MarkScrollbarDirty(UIScrollbar* scrollbar)
{
    if (scrollbar)
        scrollbar->Invalidate(false);
}

void HandGestureToScrollbars(const ui_data_rect* record, PPoint point, float dx, float dy,
                             int modifiers)
{
    // Read both before the first call: it may change the record.
    UIScrollbar* horizontal = record->horizontalScrollbar;
    UIScrollbar* vertical = record->verticalScrollbar;
    tHandingToScrollbars = true;
    if (horizontal)
        horizontal->Trackpad(point, dx, dy, modifiers);
    if (vertical)
        vertical->Trackpad(point, dx, dy, modifiers);
    tHandingToScrollbars = false;
}

bool HasScrollbar(const ui_data_rect* record)
{
    return record && (record->horizontalScrollbar || record->verticalScrollbar);
}

} // namespace

// ---- Records ----

ui_data_rect* UIElement::DataRecordInUse(bool create)
{
    UIElement* owner = (m_flags & UI_USE_PARENTS_DATAPOSITION) && m_parent ? m_parent : this;
    if (!owner->m_dataRect && create)
        owner->m_dataRect = new ui_data_rect;
    return owner->m_dataRect;
}

const ui_data_rect* UIElement::DataRecordInUse() const
{
    if ((m_flags & UI_USE_PARENTS_DATAPOSITION) && m_parent)
        return m_parent->m_dataRect;
    return m_dataRect;
}

ui_data_rect* UIElement::OwnDataRecord()
{
    if (!m_dataRect)
        m_dataRect = new ui_data_rect;
    return m_dataRect;
}

void UIElement::InvalidateScrollbarsForRangeChange(const ui_data_rect* record, PRect oldData)
{
    const PRect& data = record->dataRect;
    if (data.left != oldData.left || data.right != oldData.right)
        MarkScrollbarDirty(record->horizontalScrollbar);
    if (data.top != oldData.top || data.bottom != oldData.bottom)
        MarkScrollbarDirty(record->verticalScrollbar);
}

// ---- Reading ----

PRect UIElement::DataRectangle(float* scaleX, float* scaleY) const
{
    const ui_data_rect* record = DataRecordInUse();
    if (!record)
        return PRect(0.0f, 0.0f, -1.0f, -1.0f);
    if (scaleX)
        *scaleX = record->scaleX;
    if (scaleY)
        *scaleY = record->scaleY;
    return record->dataRect;
}

PPoint UIElement::DataPosition() const
{
    const ui_data_rect* record = DataRecordInUse();
    return record ? record->dataPosition : PPoint(0.0f, 0.0f);
}

PPoint UIElement::DataPositionExact() const
{
    const ui_data_rect* record = DataRecordInUse();
    return record ? record->dataPosition + record->positionRemainder : PPoint(0.0f, 0.0f);
}

PRect UIElement::GetDataFrame() const
{
    const ui_data_rect* record = DataRecordInUse();
    if (!record)
        return m_frame;
    const PRect& margins = record->frameMargins;
    return PRect(m_frame.left + margins.left, m_frame.top + margins.top,
                 m_frame.right - margins.right, m_frame.bottom - margins.bottom);
}

PRect UIElement::VisibleDataRectangle()
{
    ui_data_rect* record = DataRecordInUse(false);
    if (!record)
        return PRect(0.0f, 0.0f, -1.0f, -1.0f);
    const PRect data = record->dataRect;
    if (!data.IsValid())
        return data;
    const PRect& margins = record->frameMargins;
    // The frame is always this element's own, also with the parent's record.
    const float viewW = ViewLength(m_frame.Width(), margins.left, margins.right, record->scaleX);
    const float viewH = ViewLength(m_frame.Height(), margins.top, margins.bottom, record->scaleY);

    PPoint position = record->dataPosition;
    float right = position.x + viewW;
    if (right > data.right)
    {
        position.x -= right - data.right;
        right = data.right;
    }
    float bottom = position.y + viewH;
    if (bottom > data.bottom)
    {
        position.y -= bottom - data.bottom;
        bottom = data.bottom;
    }
    // A view larger than the data ends at the data's top-left corner. A
    // position raised to an edge moves the far edge of the view along, else
    // the rectangle would describe the view before the clamp.
    if (position.x < data.left)
    {
        position.x = data.left;
        right = std::min(position.x + viewW, data.right);
    }
    if (position.y < data.top)
    {
        position.y = data.top;
        bottom = std::min(position.y + viewH, data.bottom);
    }
    record->dataPosition = position;
    return PRect(position.x, position.y, right, bottom);
}

UIScrollbar* UIElement::Scrollbar(int which) const
{
    if (!m_dataRect)
        return nullptr;
    return which == 0 ? m_dataRect->horizontalScrollbar : m_dataRect->verticalScrollbar;
}

// ---- Writing ----

void UIElement::SetDataRectangle(PRect data, float scaleX, float scaleY, bool repaint)
{
    ui_data_rect* record = DataRecordInUse(true);
    const PRect oldData = record->dataRect;
    record->dataRect = data;
    record->scaleX = scaleX;
    record->scaleY = scaleY;
    VisibleDataRectangle();
    if (repaint && data != oldData && m_window)
        Invalidate(false);
    InvalidateScrollbarsForRangeChange(record, oldData);
}

void UIElement::SetDataRectangleInternal(PRect data)
{
    DataRecordInUse(true)->dataRect = data;
}

void UIElement::SetDataFrameMargins(PRect margins)
{
    DataRecordInUse(true)->frameMargins = margins;
}

void UIElement::SetDataPosition(PPoint position, bool clamp)
{
    // A NaN or infinite position would reach the drawing code as a pixel
    // offset; it is refused.
    if (!std::isfinite(position.x) || !std::isfinite(position.y))
        return;
    ui_data_rect* record = DataRecordInUse(true);
    const PPoint oldPosition = record->dataPosition;
    record->dataPosition = RoundedPosition(position);
    record->positionRemainder = position - record->dataPosition;
    if (clamp)
        VisibleDataRectangle();
    if (record->dataPosition != oldPosition)
    {
        // Only the scrollbars; subclasses that follow the position repaint
        // themselves.
        MarkScrollbarDirty(record->horizontalScrollbar);
        MarkScrollbarDirty(record->verticalScrollbar);
    }
}

UIElement* UIElement::SetScrollbars(UIScrollbar* horizontal, UIScrollbar* vertical)
{
    ui_data_rect* record = OwnDataRecord();
    record->horizontalScrollbar = horizontal;
    record->verticalScrollbar = vertical;
    return this;
}

// ---- Reverse mode ----

PRect UIElement::VisibleDataRectangleReverse()
{
    if (!m_dataRect)
        return PRect(0.0f, 0.0f, -1.0f, -1.0f);
    const PRect data = m_dataRect->dataRect;
    if (!data.IsValid())
        return data;
    const float dw = data.Width();
    const float dh = data.Height();
    PPoint position = m_dataRect->dataPosition;
    if (position.x > m_frame.Width() - dw)
        position.x = m_frame.Width() - dw;
    if (position.x < 0.0f)
        position.x = 0.0f;
    if (position.y > m_frame.Height() - dh)
        position.y = m_frame.Height() - dh;
    if (position.y < 0.0f)
        position.y = 0.0f;
    m_dataRect->dataPosition = position;
    return PRect(position.x, position.y, position.x + dw, position.y + dh);
}

void UIElement::SetDataPositionReverse(PPoint position, bool clamp)
{
    if (!std::isfinite(position.x) || !std::isfinite(position.y))
        return;
    ui_data_rect* record = OwnDataRecord();
    record->dataPosition = RoundedPosition(position);
    record->positionRemainder = position - record->dataPosition;
    if (clamp)
        VisibleDataRectangleReverse();
}

void UIElement::SetDataRectangleReverse(PRect data, float scaleX, float scaleY)
{
    ui_data_rect* record = OwnDataRecord();
    const PRect oldData = record->dataRect;
    record->dataRect = data;
    record->scaleX = scaleX;
    record->scaleY = scaleY;
    VisibleDataRectangleReverse();
    Invalidate(false);
    InvalidateScrollbarsForRangeChange(record, oldData);
}

// ---- Trackpad ----

void UIElement::SetTrackpadClock(TrackpadClock clock)
{
    gTrackpadClock.store(clock ? clock : &MonotonicMilliseconds);
    gLastTrackpadWheel.store(kNoConversionYet);
}

void UIElement::Trackpad(PPoint point, float dx, float dy, int modifiers)
{
    // A scrollbar without gesture handling of its own drops what it is
    // handed.
    if (tHandingToScrollbars)
        return;
    if (HasScrollbar(m_dataRect))
    {
        HandGestureToScrollbars(m_dataRect, point, dx, dy, modifiers);
        return;
    }
    UIElement* ancestor = m_parent;
    for (int i = 0; i < kTrackpadAncestors && ancestor; i++, ancestor = ancestor->m_parent)
    {
        if (HasScrollbar(ancestor->m_dataRect))
        {
            HandGestureToScrollbars(ancestor->m_dataRect, point, dx, dy, modifiers);
            return;
        }
    }
    const int64_t now = gTrackpadClock.load()();
    const int64_t last = gLastTrackpadWheel.load();
    if (last != kNoConversionYet && now - last < kTrackpadWheelInterval)
        return;
    gLastTrackpadWheel.store(now);
    MouseWheel(point, dy, modifiers);
}
