#pragma once
// Alerts and questions on X11: our own transient dialog windows, drawn with
// our renderer, on the display's main thread. One asked from another thread
// opens and is served by the display's normal pump (a host's run loop), the
// asking thread waiting; one asked on the main thread runs a nested loop.
// The buttons stand in the order given, the first one at the right end;
// Return answers the first button and Escape the last one; closing the
// window answers no button (-1).
//
// No Xlib header here: window ids are uint64_t.
#include "UIWindowDialogs.h"

#include <cstdint>
#include <functional>

class PBufferWindow;
class PFont;
class UIX11Display;

// The X11 dialog host: dialogs, menus, screen, beep and cursor visibility
// on the process's X connection, tasks through the main queue.
class UIX11DialogHost : public UIDialogHost
{
public:
    // The process-wide host over UIX11Display::Default(); null when no X
    // server can be reached.
    static UIX11DialogHost* Default();
    // Uninstalls and frees the process's host (the module is being
    // unloaded); the next Default() makes it again.
    static void ReleaseDefault();
    // Makes Default() the process-wide dialog host (unless another host is
    // installed already) and sets UIScreen's frame and scale from the X
    // server. False without an X server. Main thread.
    static bool Install();

    // The host of one window's requests: its dialogs stand over the
    // window's top-level window and close with the window's owner (see
    // UIX11Display::AddWaitedWindow). Window 0: Default(). Null without an
    // X server. Any thread; kept until ReleaseDefault.
    static UIX11DialogHost* OfWindow(uint64_t window);

    explicit UIX11DialogHost(UIX11Display* display, uint64_t owner = 0);

    // OfWindow of the X window.
    UIDialogHost* ForWindow(void* window) override;
    bool IsMainThread() const override;
    // A main loop runs when a main thread is registered with the main queue.
    bool IsMainLoopRunning() const override;
    void Post(std::function<void()> task) override;
    // Until it runs, the opening is one of the owner's waited windows
    // (UIX11Display::AddWaitedWindow), under view or else this host's window.
    void PostOpening(void* view, std::function<void()> open, std::function<void()> cancel) override;
    int RunDialog(int style, const char* headline, const char* text, const char* const* buttons,
                  int count) override;
    // view: the X window id (cast to a pointer) the position is relative to;
    // null: the root window. The position is in points (x the screen scale).
    void RunMenu(void* view, PPoint where, UIPopUp* popUp) override;
    // As the two above, served by the display's normal pump.
    void OpenDialog(int style, const char* headline, const char* text, const char* const* buttons,
                    int count, std::function<void(int answer)> done) override;
    void OpenMenu(void* view, PPoint where, UIPopUp* popUp, std::function<void()> done) override;
    void CloseMenu(UIPopUp* popUp) override;
    PRect ScreenFramePoints() const override;
    float ScreenScale() const override;
    void Beep() override;
    void SetCursorVisible(bool visible) override;

private:
    UIX11Display* m_display;
    uint64_t m_owner;
};

// Main thread: shows one dialog (as UIDialogHost::RunDialog), transient for
// owner (0: none). The X window of the open dialog is reported through
// UIX11OpenDialogWindow while it shows (tests drive it with XTest).
int UIX11RunDialog(int style, const char* headline, const char* text, const char* const* buttons,
                   int count, uint64_t owner = 0);
// Main thread: opens one dialog and returns; the display's pump serves it,
// and done gets the chosen button (-1: closed without one, or by
// UIX11Display::CloseWaitedWindows of its owner) once it has closed; at once
// when it cannot open or its owner window has gone.
void UIX11OpenDialog(int style, const char* headline, const char* text, const char* const* buttons,
                     int count, uint64_t owner, std::function<void(int answer)> done);
// The window of the newest dialog open now, 0 when none. Main thread.
uint64_t UIX11OpenDialogWindow();

// Main thread: the top-level window that holds window (itself when it is
// one, or cannot be looked up).
uint64_t UIX11TopLevelWindow(uint64_t window);

// Main thread: copies a 32-bit bitmap to the window's top-left corner
// (converting when the screen's visual is not 24-bit 0xRRGGBB).
void UIX11PresentBitmap(uint64_t window, const PBufferWindow& bitmap);

// A font of the built-in faces for dialogs and menus (style bits as
// PFontStyle, size in pixels), with one reference for the caller; the
// built-in faces are registered first when nobody has yet (a dialog may
// come before the editor's start-up). Null when no font engine works.
PFont* UIX11DialogFont(int32_t style, float size);

// What UIX11Backend's questions and alerts forward to: the whole request
// through the X11 host (carried to the main thread; answers as the
// QRNSimpleQuestion functions).
int UIX11AskOKCancel(const char* headline, const char* text);
int UIX11AskYesNo(const char* headline, const char* text);
int UIX11AskYesNoCancel(const char* headline, const char* text);
void UIX11Alert(const char* headline, const char* text, bool warning);
