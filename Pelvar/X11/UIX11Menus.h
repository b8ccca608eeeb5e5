#pragma once
// Pop-up menus on X11: each menu level is an override-redirect window drawn
// with our renderer; the pointer and the keyboard are grabbed while the menu
// is open. Items show their marks, disabled items and separators cannot be
// chosen, an item with a submenu opens it to its side. Keys: Up and Down
// move, Right opens a submenu, Left closes one, Return chooses, Escape
// closes. A click outside every menu level closes the menu with no choice.
//
// No Xlib header here: window ids are uint64_t.
#include "PPoint.h"

#include <cstdint>
#include <functional>

class PBufferWindow;
class UIPopUp;

// Main thread: shows popUp with its top-left corner at where (pixels of
// the X window view; 0: the root window) and blocks until it closes. A
// chosen entry is handed to OnMenuSelection of the pop-up that holds it.
void UIX11RunMenu(uint64_t view, PPoint where, UIPopUp* popUp);
// Main thread: as UIX11RunMenu, but returns once the menu shows; the
// display's pump serves it, and done runs once it has closed (by the user,
// or by UIX11Display::CloseWaitedWindows with no choice); at once when it
// cannot open. popUp must live until then.
void UIX11OpenMenu(uint64_t view, PPoint where, UIPopUp* popUp, std::function<void()> done);
// Main thread: closes the menu UIX11OpenMenu shows for popUp with no choice
// (its done runs); nothing when none shows.
void UIX11CloseMenu(UIPopUp* popUp);
// The window of the innermost open menu level, 0 when none (tests).
uint64_t UIX11OpenMenuWindow();

// What UIX11Backend::PopUp forwards to: the pop-up shown through the X11
// host in the window view at where (points).
void UIX11PopUp(uint64_t view, PPoint where, UIPopUp* popUp);

// Lays out the first level of popUp as the menu window shows it (at most
// maxWidth x maxHeight pixels at the given scale; taller menus scroll) and
// draws it into bitmap, which is sized to fit. False for an empty menu.
// Needs no X server: benchmarks and pixel tests. Main thread.
bool UIX11DrawMenu(UIPopUp* popUp, float scale, int maxWidth, int maxHeight, PBufferWindow* bitmap);
