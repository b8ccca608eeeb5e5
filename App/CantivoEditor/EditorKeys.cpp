// Keys the host's view receives. The host calls on its UI thread; the
// shortcut registry belongs to the window's thread, so the key travels as the
// same '_KYD' message a key of the editor's own window would post.
#include "CantivoEditor.h"

#include "PMessage.h"
#include "UIWindowBase.h"

bool CantivoEditor::KeyDown(int key, int modifiers)
{
    UIWindowBase* window = m_window;
    // A window being torn down reserves its lock to the closing thread.
    if (window == nullptr || key == 0 || window->IsReservedToOtherThread())
        return false;
    PMessage message(p_fourcc("_KYD"));
    message.AddInt32("key", key);
    message.AddInt32("char", key);
    message.AddString("mappedchar", "");
    message.AddInt32("modifiers", modifiers & 0xF);
    message.AddBool("host", true);
    return window->PostMessage(&message) == 0;
}

void CantivoEditor::HostKeyDispatched()
{
    // Behind whatever the key posted to this window (FIFO).
    if (UIWindowBase* window = Window())
        window->PostLambda([this] { m_hostKeysHandled.fetch_add(1); });
}
