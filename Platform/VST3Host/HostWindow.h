#pragma once
// The test host's own X11 window: the top-level parent a Linux host gives
// the editor view, with the checks a host can make from outside (the
// plug-in's child window, its size and state) and a screenshot.
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

class HostWindow
{
public:
    HostWindow() = default;
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Opens the display of DISPLAY and maps a window of the size; false
    // (with the reason) when there is no server.
    bool Open(int width, int height, std::string* problem);
    uint64_t Id() const { return m_window; }
    int ConnectionFd() const;
    // Handles the events of our connection (a host's own loop).
    void Pump();
    void Resize(int width, int height);
    // Below every other window (one that must not take another's clicks).
    void Lower();
    // Destroys the window (and with it the plug-in's child).
    void Destroy();
    bool Exists() const { return m_window != 0; }
    // The children of the window: their count, and the first one's id,
    // size and whether it is viewable.
    int Children(uint64_t* first, int* width, int* height, bool* viewable);
    // True when the pointer is at (x, y) of the window (one of ours or the
    // plug-in's): the server has moved it, and the motion is on its way to
    // whoever listens.
    bool PointerAt(uint64_t window, int x, int y);
    // The window's pixels as 0xFFRRGGBB words, row by row; false when the
    // window cannot be read.
    bool Pixels(std::vector<uint32_t>* words, int* width, int* height);
    // The window's pixels as a PNG file.
    bool Shot(const std::string& path);
    // Those pixels as a PNG file.
    static bool WriteShot(const std::vector<uint32_t>& words, int width, int height,
                          const std::string& path);
    // X errors our connection saw.
    int Errors() const;

    // A small window of our own beside ours (the bottom-right corner of the
    // screen, clear of the plug-in's windows), as a host's clock: our timer
    // fills it with a new colour at every firing.
    bool OpenClock();
    uint64_t ClockId() const { return m_clock; }
    void DrawClock(uint32_t rgb);
    void CloseClock();

private:
    _XDisplay* m_display = nullptr;
    uint64_t m_window = 0;
    uint64_t m_clock = 0;
};

// A second connection of its own, for a thread that looks at the screen
// while the host's thread is held in a plug-in's modal loop (a menu, a file
// panel): the windows on the screen and shots of parts of it.
class ScreenWatch
{
public:
    ScreenWatch() = default;
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    bool Open();
    // The viewable top-level windows.
    std::vector<uint64_t> TopLevels();
    bool Viewable(uint64_t window);
    // A PNG of the screen under the window's rectangle, with whatever is
    // shown over it (a menu), once two looks 30 ms apart agree (the window
    // has finished drawing); false when it does not settle within 3 s.
    bool Shot(uint64_t window, const std::string& path);
    // The pixel at the window's top-left corner as 0xRRGGBB, as the screen
    // shows it now; -1 when the window cannot be read.
    int64_t Pixel(uint64_t window);

private:
    _XDisplay* m_display = nullptr;
};
