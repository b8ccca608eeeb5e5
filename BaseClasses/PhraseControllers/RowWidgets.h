#pragma once
// What the engine asks of the widgets that show parameter rows. A row's
// `widget` and `widget2` are opaque links that the settings panel sets; the
// engine never looks inside them. The UI layer installs a table of functions
// that do the work; while none is installed, and for a null widget or
// window, every service here does nothing.
//
// Called on the thread that owns the widgets (the one that runs the rows'
// change handlers). Installing a table may happen on any thread.
#include <cstdint>

// Filled by the UI layer; any entry may be null (that service then does
// nothing). Widgets and windows arrive here never null.
struct row_widget_services
{
    // The window that shows the widget, or null.
    void* (*window_of)(void* widget) = nullptr;
    // Locks the window's view hierarchy and, with disableUpdates, stops its
    // redrawing; unlock undoes both. Always called in pairs.
    void (*lock_window)(void* window, bool disableUpdates) = nullptr;
    void (*unlock_window)(void* window, bool disableUpdates) = nullptr;
    // Sets the value the widget shows. Sliders take the update mode (the
    // engine passes 3); universal controllers ignore it.
    void (*set_value)(void* widget, float value, int mode) = nullptr;
    // Queues a message code for the window's looper.
    void (*post_message)(void* window, uint32_t code) = nullptr;
};

// Installs the table (null: none) and returns the previous one. The table
// must stay valid until it is replaced.
const row_widget_services* SetRowWidgetServices(const row_widget_services* services);
const row_widget_services* RowWidgetServices();

// The window that shows the widget; null for a null widget or without a
// table.
void* RowWidgetWindow(void* widget);
// Sets the value the widget shows.
void SetRowWidgetValue(void* widget, float value, int mode = 3);
// Posts the code to the window that shows the widget.
void PostToRowWidgetWindow(void* widget, uint32_t code);

// For its scope holds the window's view hierarchy locked, with updates
// disabled (disableUpdates). Does nothing for a null window.
class RowWidgetWindowLock
{
public:
    RowWidgetWindowLock(void* window, bool disableUpdates = true);
    ~RowWidgetWindowLock();
    RowWidgetWindowLock(const RowWidgetWindowLock&) = delete;
    RowWidgetWindowLock& operator=(const RowWidgetWindowLock&) = delete;

private:
    void* m_window = nullptr;
    bool m_disableUpdates = true;
    // The table that locked, so the unlock pairs with it even if another
    // table is installed meanwhile.
    const row_widget_services* m_services = nullptr;
};
