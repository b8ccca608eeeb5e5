/*
 * Keeps an X11 window open, reports on the windows placed inside it, and saves what is drawn there
 * as PNG. A second small window serves as a colour patch that is repainted on request. HostWindow
 * does this over the connection its Open makes, and its methods return early until that has
 * happened. ScreenWatch has a connection of its own and looks at the whole screen: it lists
 * visible top-level windows, saves a window once its picture stops changing, and reads single
 * pixels. Xlib keeps one error handler per process, so the handler set in HostWindow::Open also
 * counts failed requests made through ScreenWatch.
 */
#include "HostWindow.h"

#include "PBufferWindow.h"
#include "PPNGWriter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace
{
// Atomic because Xlib calls the handler on whichever thread is using a connection. The count is
// not reset, so a caller interested in one step has to compare the values before and after it.
std::atomic<int> g_errors{0};

// The plug-in's window dies with ours when a host destroys its window
// first: requests still in flight then fail, which a host survives.
int CountError(Display*, XErrorEvent*)
{
    g_errors.fetch_add(1);
    // Xlib ignores this value; what matters is returning at all, since its default handler ends
    // the process.
    return 0;
}
} // namespace

// Both windows go while the connection is still open. The two calls do nothing when their window
// id is zero, so this also works after a failed Open.
HostWindow::~HostWindow()
{
    CloseClock();
    Destroy();
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

bool HostWindow::Open(int width, int height, std::string* problem)
{
    m_display = XOpenDisplay(nullptr);
    if (m_display == nullptr)
    {
        *problem = "cannot open the X display (DISPLAY not set or no server)";
        return false;
    }
    // Must be set before requests that may fail, such as those on a window that has already gone.
    XSetErrorHandler(&CountError);
    const int screen = DefaultScreen(m_display);
    m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                   0, 0x303030);
    XStoreName(m_display, m_window, "cantivo-testhost");
    XSelectInput(m_display, m_window, StructureNotifyMask);
    XMapWindow(m_display, m_window);
    // Waits until the server has handled the requests, so the window exists before its id is
    // passed to another connection.
    XSync(m_display, False);
    return true;
}

bool HostWindow::OpenClock()
{
    // A second call keeps the existing window and reports success.
    if (m_display == nullptr || m_clock != 0)
        return m_clock != 0;
    const int screen = DefaultScreen(m_display);
    const int width = 48, height = 16;
    XSetWindowAttributes attributes{};
    // Keeps the window manager from moving or framing the window, so it stays in the bottom right
    // corner: at 1872, 1064 on a 1920 by 1080 screen.
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    m_clock = XCreateWindow(
        m_display, RootWindow(m_display, screen), DisplayWidth(m_display, screen) - width,
        DisplayHeight(m_display, screen) - height, width, height, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XStoreName(m_display, m_clock, "cantivo-testhost clock");
    XMapWindow(m_display, m_clock);
    XSync(m_display, False);
    return m_clock != 0;
}

void HostWindow::DrawClock(uint32_t rgb)
{
    if (m_clock == 0)
        return;
    // The default visual of the test's server is 24-bit 0xRRGGBB.
    XSetWindowBackground(m_display, m_clock, rgb);
    // Setting the background does not repaint by itself; clearing fills the window with the new
    // colour.
    XClearWindow(m_display, m_clock);
    XFlush(m_display);
}

void HostWindow::CloseClock()
{
    if (m_clock == 0)
        return;
    XDestroyWindow(m_display, m_clock);
    XSync(m_display, False);
    // Makes a second call harmless and lets OpenClock create a new window.
    m_clock = 0;
}

int HostWindow::ConnectionFd() const
{
    // XSync may already have moved events from the socket into Xlib's queue, so waiting on this
    // descriptor alone can miss them; Pump looks at the queue too.
    return m_display != nullptr ? ConnectionNumber(m_display) : -1;
}

void HostWindow::Pump()
{
    if (m_display == nullptr)
        return;
    // XPending sends buffered requests and does not block, whereas XNextEvent would on an empty
    // queue. The events are dropped; draining only keeps them from piling up.
    while (XPending(m_display) > 0)
    {
        XEvent event;
        XNextEvent(m_display, &event);
    }
}

void HostWindow::Resize(int width, int height)
{
    if (m_window == 0)
        return;
    XResizeWindow(m_display, m_window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XSync(m_display, False);
}

void HostWindow::Lower()
{
    if (m_window == 0)
        return;
    XLowerWindow(m_display, m_window);
    XSync(m_display, False);
}

void HostWindow::Destroy()
{
    if (m_window == 0)
        return;
    // The server destroys the child windows along with this one.
    XDestroyWindow(m_display, m_window);
    XSync(m_display, False);
    m_window = 0;
}

bool HostWindow::PointerAt(uint64_t window, int x, int y)
{
    if (m_display == nullptr || window == 0)
        return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // The position is relative to the window's own top left corner. The call gives zero when the
    // pointer is on another screen.
    return XQueryPointer(m_display, window, &root, &child, &rootX, &rootY, &winX, &winY,
                         &mask) != 0 &&
           winX == x && winY == y;
}

int HostWindow::Children(uint64_t* first, int* width, int* height, bool* viewable)
{
    *first = 0;
    *width = *height = 0;
    *viewable = false;
    if (m_window == 0)
        return 0;
    XSync(m_display, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_display, m_window, &root, &parent, &children, &count) == 0)
        return 0;
    if (count > 0)
    {
        // The list runs from bottom to top, so this is the lowest child. It may vanish before this
        // query, and then the count is positive while first stays 0.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, children[0], &attributes) != 0)
        {
            *first = children[0];
            *width = attributes.width;
            *height = attributes.height;
            *viewable = attributes.map_state == IsViewable;
        }
    }
    if (children != nullptr)
        XFree(children);
    return static_cast<int>(count);
}

bool HostWindow::Pixels(std::vector<uint32_t>* words, int* width, int* height)
{
    if (m_window == 0)
        return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(m_display, m_window, &attributes) == 0)
        return false;
    // The server refuses this unless the window is viewable and wholly on the screen; the result
    // is then null and the outputs stay untouched.
    XImage* image = XGetImage(m_display, m_window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    // Rows follow each other without gaps: in a window 100 wide, pixel 3, 2 lands at index 203.
    // The top byte is forced to opaque, so 0x303030 becomes 0xFF303030.
    words->resize(static_cast<size_t>(attributes.width) * static_cast<size_t>(attributes.height));
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            (*words)[static_cast<size_t>(y) * static_cast<size_t>(attributes.width) +
                     static_cast<size_t>(x)] =
                0xFF000000u | (static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

bool HostWindow::WriteShot(const std::vector<uint32_t>& words, int width, int height,
                           const std::string& path)
{
    // The copy below trusts the vector's length, so it has to match the bitmap's dimensions
    // exactly.
    if (width <= 0 || height <= 0 ||
        words.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    PBufferWindow bitmap(PRect(0, 0, static_cast<float>(width), static_cast<float>(height)), 4);
    std::memcpy(bitmap.pixels, words.data(), words.size() * sizeof(uint32_t));
    return WritePNG(bitmap, path.c_str());
}

bool HostWindow::Shot(const std::string& path)
{
    std::vector<uint32_t> words;
    int width = 0, height = 0;
    return Pixels(&words, &width, &height) && WriteShot(words, width, height, path);
}

int HostWindow::Errors() const
{
    return g_errors.load();
}

ScreenWatch::~ScreenWatch()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

bool ScreenWatch::Open()
{
    m_display = XOpenDisplay(nullptr);
    return m_display != nullptr;
}

std::vector<uint64_t> ScreenWatch::TopLevels()
{
    std::vector<uint64_t> found;
    if (m_display == nullptr)
        return found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children,
                   &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i)
    {
        // Skips windows that exist but are not mapped.
        if (Viewable(children[i]))
            found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

bool ScreenWatch::Viewable(uint64_t window)
{
    // A window may go between the tree and this look: an error, counted.
    XWindowAttributes attributes;
    return m_display != nullptr && XGetWindowAttributes(m_display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Reads the window's rectangle from the root, so anything covering the window appears in the
// picture too. Position and size are taken once; a later move is not followed.
bool ScreenWatch::Shot(uint64_t window, const std::string& path)
{
    if (m_display == nullptr)
        return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(m_display, window, &attributes) == 0)
        return false;
    const Window root = DefaultRootWindow(m_display);
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(m_display, window, root, 0, 0, &x, &y, &child))
        return false;
    const int width = attributes.width;
    const int height = attributes.height;
    auto look = [&](std::vector<uint32_t>* pixels)
    {
        XImage* image = XGetImage(m_display, root, x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        pixels->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                (*pixels)[static_cast<size_t>(row) * static_cast<size_t>(width) +
                          static_cast<size_t>(column)] =
                    0xFF000000u |
                    (static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFFu);
        XDestroyImage(image);
        return true;
    };
    std::vector<uint32_t> last, now;
    if (!look(&last))
        return false;
    // Limits the wait for a window that keeps changing, which ends in false with no file written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (!look(&now))
            return false;
        // Two equal reads at least 30 ms apart count as settled. With reads A, B, B, the first
        // comparison fails, B becomes last, and the second succeeds.
        if (now == last)
            break;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        last.swap(now);
    }
    PBufferWindow bitmap(PRect(0, 0, static_cast<float>(width), static_cast<float>(height)), 4);
    std::copy(now.begin(), now.end(), reinterpret_cast<uint32_t*>(bitmap.pixels));
    return WritePNG(bitmap, path.c_str());
}

// Gives the top left pixel as 0xRRGGBB, or -1 on failure, which no colour can equal. A clock drawn
// with 0x112233 reads back as 1122867 on a 24-bit visual.
int64_t ScreenWatch::Pixel(uint64_t window)
{
    if (m_display == nullptr || window == 0)
        return -1;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(m_display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable)
        return -1;
    XImage* image = XGetImage(m_display, window, 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;
    const int64_t pixel = static_cast<int64_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}
