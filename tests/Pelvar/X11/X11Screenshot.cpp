/*
 * Lets the window's backend finish drawing, then fetches the window's size and image by id over a
 * second connection and copies them into a bitmap for the PNG writer. The file therefore holds
 * only what has reached the server.
 */
#include "X11Screenshot.h"

#include "PBufferWindow.h"
#include "PPNGWriter.h"
#include "PSystemTime.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>

bool HasX11Display()
{
    const char* display = std::getenv("DISPLAY");
    // A DISPLAY that is set but empty counts as no server; no connection is tried here.
    return display != nullptr && display[0] != '\0';
}

bool WriteX11WindowPNG(UIWindowVisage* window, const char* path)
{
    // The cast gives null for any other kind of backend, so that case ends like a null window.
    auto* backend = window != nullptr ? dynamic_cast<UIX11Backend*>(window->Backend()) : nullptr;
    if (backend == nullptr || !backend->Exists())
        return false;
    backend->PumpUntilIdle(p_system_time() + 2000000);
    const auto id = static_cast<Window>(reinterpret_cast<uintptr_t>(backend->Handle()));
    // A connection of our own, as any other client would read the screen.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XWindowAttributes attributes;
    bool written = false;
    if (XGetWindowAttributes(display, id, &attributes) != 0 && attributes.width > 0 &&
        attributes.height > 0)
    {
        XImage* image = XGetImage(display, id, 0, 0, unsigned(attributes.width),
                                  unsigned(attributes.height), AllPlanes, ZPixmap);
        if (image != nullptr)
        {
            PBufferWindow bitmap(PRect(0, 0, float(attributes.width), float(attributes.height)), 4);
            auto* pixels = reinterpret_cast<uint32_t*>(bitmap.pixels);
            // Rows are packed, width pixels apart. XGetPixel hides the image's byte order; the top
            // byte is forced opaque, so 0x00262A30 is stored as 0xFF262A30.
            for (int y = 0; y < attributes.height; y++)
                for (int x = 0; x < attributes.width; x++)
                    pixels[size_t(y) * size_t(attributes.width) + size_t(x)] =
                        0xFF000000u | (uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
            XDestroyImage(image);
            written = WritePNG(bitmap, path);
        }
    }
    XCloseDisplay(display);
    return written;
}
