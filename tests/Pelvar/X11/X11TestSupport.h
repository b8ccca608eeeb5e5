#pragma once
// The X11 tests run against the private X server that the test script
// starts; without DISPLAY they skip.
//
// Besides the skip macro: a connection of the test's own (a "host" program
// beside ours: its windows, XTest input, window properties), pumping of our
// main connection with a deadline, and window captures written as PNG for
// people. Include this header after every project header: Xlib's macros
// (None, Bool, Status, True) would break them.
#include <gtest/gtest.h>

#include <cstdlib>

#define CANTIVO_REQUIRE_DISPLAY()                                                                  \
    do                                                                                             \
    {                                                                                              \
        const char* display_ = std::getenv("DISPLAY");                                             \
        if (display_ == nullptr || display_[0] == '\0')                                            \
            GTEST_SKIP() << "no X server (DISPLAY is not set)";                                    \
    } while (0)

#include "PBufferWindow.h"
#include "PMainQueue.h"
#include "PPNGWriter.h"
#include "PSystemTime.h"
#include "UIX11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace x11test
{

// Pumps our main connection (X events and main-queue tasks) until cond holds
// or timeout microseconds passed; answers cond's last value.
inline bool PumpUntil(const std::function<bool()>& cond, int64_t timeout = 3000000)
{
    UIX11Display* display = UIX11Display::Default();
    const int64_t deadline = p_system_time() + timeout;
    for (;;)
    {
        if (display != nullptr)
            display->Pump();
        else
            PMainQueue::Main().Drain();
        if (cond())
            return true;
        if (p_system_time() >= deadline)
            return false;
        if (display != nullptr)
            display->WaitForEvents(std::min(deadline, p_system_time() + 5000));
        else
            usleep(1000);
    }
}

// Pumps for a while (lets the server's answers to our requests come in).
inline void PumpFor(int64_t microseconds)
{
    PumpUntil([] { return false; }, microseconds);
}

// A second client: hosts windows, reads properties, sends XTest input.
// Used on one thread at a time.
class TestConnection
{
public:
    TestConnection() { display = XOpenDisplay(nullptr); }
    ~TestConnection()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;

    bool IsOpen() const { return display != nullptr; }
    Window Root() const { return DefaultRootWindow(display); }

    // A mapped plain top-level window (the "host" of an embedded editor).
    Window MakeHostWindow(int x, int y, int width, int height)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True; // placed exactly where asked
        attributes.background_pixel = 0x404040;
        const Window window =
            XCreateWindow(display, Root(), x, y, width, height, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        return window;
    }

    // Where a window's point is on the screen.
    bool ToRoot(Window window, int x, int y, int* rootX, int* rootY)
    {
        Window child = 0;
        return XTranslateCoordinates(display, window, Root(), x, y, rootX, rootY, &child) != 0;
    }

    void MoveTo(int rootX, int rootY)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
    }
    void Button(unsigned button, bool down)
    {
        XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void Click(unsigned button = 1)
    {
        Button(button, true);
        Button(button, false);
    }
    // Presses and releases the key of a keysym (with Shift when asked).
    void Key(KeySym keysym, bool shift = false)
    {
        const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
        const KeyCode code = XKeysymToKeycode(display, keysym);
        if (shift)
            XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
        XSync(display, False);
    }

    // Property helpers: 32-bit items (atoms, cardinals) and text.
    std::vector<long> Longs(Window window, const char* property)
    {
        std::vector<long> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024,
                               False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 32)
        {
            const long* items = reinterpret_cast<const long*>(data);
            out.assign(items, items + count);
        }
        if (data != nullptr)
            XFree(data);
        return out;
    }
    std::string Text(Window window, const char* property)
    {
        std::string out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024,
                               False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 8)
            out.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr)
            XFree(data);
        return out;
    }
    Atom Intern(const char* name) { return XInternAtom(display, name, False); }

    // Map state and size; false when the window does not exist.
    bool Attributes(Window window, XWindowAttributes* attributes)
    {
        XSync(display, False);
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const Status status = XGetWindowAttributes(display, window, attributes);
        XSync(display, False);
        XSetErrorHandler(previous);
        return status != 0;
    }

    // The window's pixels as 0xRRGGBB words, row after row.
    std::vector<uint32_t> Capture(Window window, int width, int height)
    {
        std::vector<uint32_t> out;
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return out;
        out.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out[size_t(y) * width + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        XDestroyImage(image);
        return out;
    }

    Display* display = nullptr;
};

// Writes 0xRRGGBB words as an opaque PNG to drawing-golden/<name> beside
// the test program, for people to look at.
inline bool WriteCapturePNG(const std::vector<uint32_t>& pixels, int width, int height,
                            const std::string& name)
{
    if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height))
        return false;
    PBufferWindow bitmap(PRect(0, 0, float(width), float(height)), 4);
    auto* words = reinterpret_cast<uint32_t*>(bitmap.pixels);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        words[i] = 0xFF000000u | (pixels[i] & 0xFFFFFFu);
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = length > 0 ? std::string(self, size_t(length)) : std::string("./x");
    dir = dir.substr(0, dir.find_last_of('/')) + "/drawing-golden";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return WritePNG(bitmap, (dir + "/" + name).c_str());
}

} // namespace x11test
