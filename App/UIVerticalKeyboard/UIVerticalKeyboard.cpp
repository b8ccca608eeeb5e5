// The vertical keyboard: drawing through the editor, the polling drag loop,
// the wheel, the double-click reset and the four ways of repainting.
#include "UIVerticalKeyboard.h"

#include "PModifiers.h"
#include "PhraseEditorElement2.h"
#include "Track.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <climits>
#include <cmath>

namespace
{

constexpr UIFlags kKeyboardFlags = UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW;
// Control (Super) or Option (Alt) zoom instead of scrolling.
constexpr int kZoomModifiers = 2 | 4;
constexpr int kCursorResizeUpDown = 2;

PRect InvalidRect()
{
    return PRect(0, 0, -1, -1);
}

// A pixel movement as the editor's int, NaN as no movement.
int Pixels(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value > double(INT_MAX))
        return INT_MAX;
    if (value < double(INT_MIN + 1))
        return INT_MIN + 1;
    return int(value);
}

// The view-hierarchy lock around one change of the editor's zoom state
// (none without a window). The caller skips the change when it is refused.
class ViewLock
{
public:
    explicit ViewLock(UIWindowBase* window)
    {
        if (window == nullptr || window->LockViewHierarchy())
        {
            m_window = window;
            m_held = true;
        }
    }
    ~ViewLock()
    {
        if (m_held && m_window != nullptr)
            m_window->UnlockViewHierarchy();
    }
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;
    bool Held() const { return m_held; }

private:
    UIWindowBase* m_window = nullptr;
    bool m_held = false;
};

} // namespace

UIVerticalKeyboard::UIVerticalKeyboard(int mode)
    : UIElement(UI_NOT_GROUP, nullptr, 0, 0), m_mode(mode)
{
    SetFlags(kKeyboardFlags);
}

UIVerticalKeyboard::~UIVerticalKeyboard() = default;

PRect UIVerticalKeyboard::InvalidateAll()
{
    int mode = m_mode;
    if (mode == 0 && Parent() == nullptr)
        mode = 1;
    UIElement* target = nullptr;
    switch (mode)
    {
    case 0:
        target = Parent();
        break;
    case 1:
        target = editor;
        break;
    case 2:
        target = editor != nullptr ? editor->Parent() : nullptr;
        break;
    case 3:
        return on_invalidate ? on_invalidate(this) : InvalidRect();
    default:
        return InvalidRect();
    }
    if (target == nullptr)
        return InvalidRect();
    target->Invalidate();
    return target->Frame();
}

void UIVerticalKeyboard::Render(PBufferWindow* bitmap)
{
    if (editor == nullptr)
        return;
    const PRect frame = Frame();
    editor->RenderVerticalPianoRoll(bitmap, frame.right, frame.top, frame.Width(), 0xFFFFFFFFu);
}

void UIVerticalKeyboard::MouseDown(PPoint, int, int clicks, int)
{
    if (editor == nullptr)
        return;
    if (clicks >= 2)
    {
        {
            ViewLock lock(Window());
            if (!lock.Held())
                return;
            // Back to the automatic fit: the next render fits the note range.
            editor->zoom_lowest_note = -1;
            editor->zoom_note_height = -1.0f;
            editor->recalc_layout = true;
        }
        editor->Invalidate();
        InvalidateAll();
        return;
    }
    DragLoop();
}

void UIVerticalKeyboard::DragLoop()
{
    UIWindowBase* window = Window() != nullptr ? Window() : editor->Window();
    if (window == nullptr)
        return;
    // Events dispatched between polls may remove either element: each poll
    // checks that the window still holds both before touching them.
    const UIElementRef self = WeakRef();
    const UIElementRef target = editor->WeakRef();
    auto alive = [window, self, target]
    { return window->HasElement(self) && window->HasElement(target); };
    PhraseEditorElement2* editorElement = editor;

    UICursor::SetTo(kCursorResizeUpDown, window);
    unsigned buttons = 0;
    float lastY = window->GetMouse(&buttons).y;
    window->TrackMouseButton(
        [&](PPoint point) -> int
        {
            if (point.y == lastY || !std::isfinite(point.y) || !alive())
                return kPollInterval;
            {
                ViewLock lock(window);
                if (!lock.Held())
                    return kPollInterval;
                if (p_modifiers() & kZoomModifiers)
                    editorElement->IncrementPianoRollNoteHeight(point.y > lastY ? -1 : 1);
                else
                    editorElement->IncrementPianoRollY(Pixels(double(point.y) - double(lastY)));
                editorElement->CalculateHighestLowestNote();
                lastY = point.y;
                const PRect dirty = InvalidateAll();
                if (dirty.IsValid())
                    window->Invalidate(dirty, 0, nullptr);
            }
            return kPollInterval;
        });
    if (alive())
    {
        ViewLock lock(window);
        Track* first =
            editorElement->track_list.IsEmpty() ? nullptr : editorElement->track_list.ItemAt(0);
        // A song reserved elsewhere keeps its stored zoom; the editor keeps
        // the new one and the next release stores it.
        if (lock.Held() && (first == nullptr || first->Lock()))
        {
            editorElement->WriteZoomStateToTracks();
            if (first != nullptr)
                first->Unlock();
        }
    }
    UICursor::Restore(window);
}

void UIVerticalKeyboard::MouseWheel(PPoint, float delta, int modifiers)
{
    if (editor == nullptr || std::isnan(delta))
        return;
    {
        ViewLock lock(Window());
        if (!lock.Held())
            return;
        if (modifiers & kZoomModifiers)
            editor->IncrementPianoRollNoteHeight(delta >= 0.0f ? 1 : -1);
        else
            editor->IncrementPianoRollY(Pixels(std::floor(double(delta) + 0.5)));
        editor->CalculateHighestLowestNote();
    }
    InvalidateAll();
}
