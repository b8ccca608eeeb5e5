#pragma once
// A running headless window holding one widget at a given frame, its root
// carrying a recorder context, for the menu field, selector and link text
// tests. The test thread is the window's main thread, so menus opened from
// a mouse-down on it are answered at once from the backend's script.
#include "../Windows/WindowTestSupport.h"
#include "WidgetTestSupport.h"

#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

namespace mseltest
{

struct WidgetWindow
{
    WidgetWindow(UIElement* widget, PRect frame, bool virtualClock = false) : element(widget)
    {
        backend = new UIHeadlessBackend;
        if (virtualClock)
            backend->UseVirtualClock(1000000);
        window = new UIWindowVisage(PRect(0, 0, 300, 120), "msel", "Menu fields", 1, 0, nullptr,
                                    nullptr, backend);
        root =
            new UIElement(PRect(0, 0, 300, 120), "root", UI_FLAGS_NONE, 300, 300, 120, 120, 1, 0);
        root->AddElement(widget);
        window->SetRootElement(root, false, true, false);
        widget->SetFrame(frame);
        root->SetContext(recorder);
        window->Run();
        window->OpenWindow();
        backend->Pump();
    }
    // Quitting a running window ends its loop, which deletes it.
    ~WidgetWindow()
    {
        window->Quit();
        recorder->Release();
    }
    WidgetWindow(const WidgetWindow&) = delete;
    WidgetWindow& operator=(const WidgetWindow&) = delete;

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    UIElement* root;
    UIElement* element;
    widgettest::Recorder* recorder = new widgettest::Recorder;
};

} // namespace mseltest
