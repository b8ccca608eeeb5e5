#pragma once
// Mouse cursors, the screen and the beep on X11.
//
// Shapes 0 to 3 and 5 are the server's font cursors; 4, 6, 7, 9, 10 and 11
// are 32 x 32 TGA images compiled into the library, loaded through
// libXcursor (premultiplied) with their hot spots. Each cursor is made once
// and kept. Shapes 8, above 11 and below 0 change nothing.
//
// No Xlib header here: ids are uint64_t.
#include "PRect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class UIX11Display;

// A decoded cursor image: width x height pixels, 0xAARRGGBB, first row on
// top, either straight or premultiplied alpha as asked.
struct UIX11CursorImage
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes an uncompressed 32-bit true-colour TGA image (18-byte header,
// width and height at bytes 12 and 14, 32 bits per pixel at byte 16; the
// rows in stored order, the first one on top; the origin bit is not read).
// False, with image untouched, for anything else or data that is too short.
bool UIX11DecodeCursorTGA(const uint8_t* data, size_t size, bool premultiply,
                          UIX11CursorImage* image);
// The embedded TGA image of an image shape (4, 6, 7, 9, 10, 11); null for
// the others.
const uint8_t* UIX11CursorTGA(int32_t shape, size_t* size);
// The hot spot of an image shape; false for the others.
bool UIX11CursorHotSpot(int32_t shape, int* x, int* y);

// The cursors of one display. Main thread.
class UIX11Cursors
{
public:
    // The cursors of UIX11Display::Default(); null without an X server.
    static UIX11Cursors* Default();
    // Frees the process's cursors (the module is being unloaded); the next
    // Default() makes them again.
    static void ReleaseDefault();

    explicit UIX11Cursors(UIX11Display* display);
    ~UIX11Cursors();
    UIX11Cursors(const UIX11Cursors&) = delete;
    UIX11Cursors& operator=(const UIX11Cursors&) = delete;

    // The X cursor of a shape, made on first use and kept; 0 for shapes that
    // change nothing or when it could not be made.
    uint64_t CursorFor(int32_t shape);
    // Shows the shape in the window (shapes that change nothing do nothing).
    void SetShape(uint64_t window, int32_t shape);
    // How many X cursors were made so far.
    int CountCreated() const { return m_created; }
    // Hides and shows the pointer (XFixes) over the root window's screen.
    void Hide();
    void Show();
    bool IsHidden() const { return m_hidden; }

    // The main screen in points: the XRandR primary output, else the
    // default screen; the scale is Xft.dpi / 96 when above 96, else 1.
    PRect ScreenFramePoints() const;
    float ScreenScale() const;
    void Beep();

private:
    UIX11Display* m_display;
    uint64_t m_cursors[12] = {};
    bool m_tried[12] = {};
    int m_created = 0;
    bool m_hidden = false;
};

// What UIX11Backend::SetCursorShape forwards to: shape shown in window.
void UIX11SetCursorShape(uint64_t window, int32_t shape);
