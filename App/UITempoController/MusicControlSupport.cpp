/*
 * Runs the vertical drag and the typed entry of the compact controls. Both can outlive the control
 * they were started for, so the code holds on to the window and asks it before touching the
 * control again.
 */
#include "MusicControlSupport.h"

#include "PString.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

namespace musiccontrol
{

void RunDrag(UIElement* element, PPoint press, const std::function<bool(float)>& step)
{
    UIWindowBase* window = element->Window();
    if (window == nullptr)
        return;
    UICursor::SetTo(kCursorUpDown, window);
    bool gone = false;
    window->TrackMouse(
        [&](PPoint mouse)
        {
            if (gone)
                return;
            // The distance is measured from the press, not from the last move: press y 200 and
            // mouse y 180 give 20.
            if (!step(press.y - mouse.y))
            {
                gone = true;
                window->TrackMouseForceExit();
            }
        },
        false, false);
    UICursor::SetTo(kCursorArrow, window);
}

UIElement* LockTypedEntryTarget(UIWindowBase* window, UIElementRef self, const PString& text,
                                bool accepted)
{
    if (!accepted || text.Length() == 0)
    {
        if (window->HasElement(self))
            self.element->Invalidate(false);
        return nullptr;
    }
    if (!window->LockViewHierarchy())
        return nullptr;
    // Asked again under the lock, so the control cannot leave between this check and its use by
    // the caller.
    if (!window->HasElement(self))
    {
        window->UnlockViewHierarchy();
        return nullptr;
    }
    return self.element;
}

void StartTypedEntry(UIElement* control, PRect area, const PString& text, const char* title,
                     TypedEntryEnd ended)
{
    UIWindowBase* window = control->Window();
    if (window == nullptr)
        return;
    const UIElementRef self = control->WeakRef();
    window->StartEditing(
        area, text.String(), title,
        [window, self, ended](const PString& typed, bool accepted)
        { ended(window, self, typed, accepted); },
        [](const PString&, char) {}, false, nullptr, true, kTypedEntryOptions, control);
}

} // namespace musiccontrol
