#pragma once
// The test host's own X11 window: the top-level parent a Linux host gives
// the editor view, with the checks a host can make from outside (the
// plug-in's child window, its size and state) and a screenshot.
#include <cstdint>
#include <string>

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
    // Destroys the window (and with it the plug-in's child).
    void Destroy();
    bool Exists() const { return m_window != 0; }
    // The children of the window: their count, and the first one's id,
    // size and whether it is viewable.
    int Children(uint64_t* first, int* width, int* height, bool* viewable);
    // The window's pixels as a PNG file.
    bool Shot(const std::string& path);
    // X errors our connection saw.
    int Errors() const;

private:
    _XDisplay* m_display = nullptr;
    uint64_t m_window = 0;
};
