/*
 * Forwards widget and window operations to a replaceable table of function pointers held in one
 * atomic global. Each call loads the table once for its own checks and does nothing, or returns
 * null, when the table or the needed entry is missing.
 */
#include "RowWidgets.h"

#include <atomic>

namespace
{
std::atomic<const row_widget_services*> g_services{nullptr};
} // namespace

// Returns the previous table so the caller can put it back. Only the pointer is stored, so the
// table must outlive its use.
const row_widget_services* SetRowWidgetServices(const row_widget_services* services)
{
    return g_services.exchange(services, std::memory_order_acq_rel);
}

const row_widget_services* RowWidgetServices()
{
    return g_services.load(std::memory_order_acquire);
}

void* RowWidgetWindow(void* widget)
{
    const row_widget_services* s = RowWidgetServices();
    if (widget == nullptr || s == nullptr || s->window_of == nullptr)
        return nullptr;
    return s->window_of(widget);
}

void SetRowWidgetValue(void* widget, float value, int mode)
{
    const row_widget_services* s = RowWidgetServices();
    if (widget == nullptr || s == nullptr || s->set_value == nullptr)
        return;
    s->set_value(widget, value, mode);
}

void PostToRowWidgetWindow(void* widget, uint32_t code)
{
    const row_widget_services* s = RowWidgetServices();
    if (s == nullptr || s->post_message == nullptr)
        return;
    void* window = RowWidgetWindow(widget);
    if (window != nullptr)
        s->post_message(window, code);
}

RowWidgetWindowLock::RowWidgetWindowLock(void* window, bool disableUpdates)
    : m_window(window), m_disableUpdates(disableUpdates)
{
    const row_widget_services* s = RowWidgetServices();
    if (m_window == nullptr || s == nullptr || s->lock_window == nullptr)
        return;
    // Set only once locking goes ahead, so the destructor unlocks through this same table even if
    // another was installed meanwhile.
    m_services = s;
    s->lock_window(m_window, m_disableUpdates);
}

RowWidgetWindowLock::~RowWidgetWindowLock()
{
    if (m_services != nullptr && m_services->unlock_window != nullptr)
        m_services->unlock_window(m_window, m_disableUpdates);
}
