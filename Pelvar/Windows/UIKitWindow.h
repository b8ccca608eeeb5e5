#pragma once
// CustomVisageApplicationWindow: the kit-side half of a UIWindowVisage. The
// platform backend calls it on the main thread for every input event,
// resize, focus change, close request and file drag (UIKitEvents.h); it
// converts positions (points times the DPI scale, truncated), buttons,
// modifiers, wheel deltas and key codes into the framework's terms and
// calls the window's handlers directly, except key presses, which become
// '_KYD' messages posted to the window's looper.
//
// It also keeps the outgoing side of drag and drop: UIWindowVisage::Drag
// arms a drag of a file or of a message (a message travels as the path
// "/0x<address>.pmessage" of the window's outgoing drag message; nothing is
// written), and after the press handler the kit window asks the backend to
// start the native drag (UIPlatformBackend::BeginFileDrag). The backend
// calls cleanupDragDropSource when that drag ends, however it ends.
//
// A window creates its kit window on first use (UIWindowVisage::KitWindow).
#include "PString.h"
#include "UIKitEvents.h"
#include "UIWindowBase.h"

#include <cstdint>
#include <mutex>
#include <vector>

class PBufferWindow;
class PMessage;
class UIWindowVisage;

inline constexpr uint32_t kKeyDownMessage = 0x5F4B5944;     // '_KYD'
inline constexpr uint32_t kFileDropMessage = 0x5F445250;    // '_DRP'
inline constexpr uint32_t kQuitRequestMessage = 0x5F515251; // '_QRQ'

// The image of the next native drag: premultiplied 0xAARRGGBB words, row
// after row, corners already cut. Replaced by every Drag.
struct UIKitDragImage
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

class CustomVisageApplicationWindow
{
public:
    explicit CustomVisageApplicationWindow(UIWindowVisage* window);
    ~CustomVisageApplicationWindow();
    CustomVisageApplicationWindow(const CustomVisageApplicationWindow&) = delete;
    CustomVisageApplicationWindow& operator=(const CustomVisageApplicationWindow&) = delete;

    UIWindowVisage* Window() const { return m_window; }

    // The platform window's decoration: 0 the default (titled, closable,
    // resizable), 1 fixed (no resizing), 2 borderless. Behaviour bits 0x10
    // and 0x20 keep the default; window type 4 is borderless.
    static int DecorationFor(WindowType type, WindowBehaviour behaviour);
    int Decoration() const { return m_decoration; }

    // ---- Kit callbacks (main thread) ----
    void mouseEnter();
    void mouseExit() {}
    // The press handler runs first; then a drag armed by it starts.
    void mouseDown(const UIKitMouseEvent& event);
    void mouseUp(const UIKitMouseEvent& event);
    void mouseMove(const UIKitMouseEvent& event);
    void mouseDrag(const UIKitMouseEvent& event);
    // True: handled.
    bool mouseWheel(const UIKitWheelEvent& event);
    bool keyPress(const UIKitKeyEvent& event);
    bool keyRelease(const UIKitKeyEvent& event);
    bool receivesTextInput() const { return false; }
    void textInput(const char*) {}
    // Every point is content.
    int hitTest(float, float) const { return 0; }
    void focusChanged(bool focused);
    // The platform frame's new size in points.
    void resized(float widthPoints, float heightPoints);
    bool receivesDragDropFiles() const { return true; }
    bool receivesMultipleDragDropFiles() const { return true; }
    const char* dragDropFileExtensionRegex() const { return ".*"; }
    void dragFilesEnter(const UIKitPathList& paths);
    // Position in window pixels.
    void dragFilesMouseMove(int x, int y);
    void dragFilesExit();
    void dropFiles(const UIKitPathList& paths);
    bool isDragDropSource() const;
    PString startDragDropSource() const;
    void cleanupDragDropSource();

    // ---- Other operations ----
    // Arms a drag of the file at path (as the file branch of Drag).
    void StartDragging(const char* path);
    // Posts '_QRQ' to the window's looper; false: the platform must not
    // close the window itself.
    bool CloseRequested();
    bool HasFocus() const;
    // What UIWindowVisage::Drag does (main thread only).
    void Drag(PMessage* message, PBufferWindow* image);

    // Fractional trackpad scroll not yet delivered: vertical, horizontal.
    float WheelRemainderY() const { return m_wheelRemainder[0]; }
    float WheelRemainderX() const { return m_wheelRemainder[1]; }

    // Process-wide: -1 undecided, 1 trackpad (kept for the process's life).
    static int8_t TrackpadMode();
    // Tests start from a known mode.
    static void SetTrackpadMode(int8_t mode);
    // A copy of the image of the next native drag (empty before any Drag).
    static UIKitDragImage DragImage();

private:
    PPoint ToWindow(float x, float y) const;
    PMessage* ActiveDragMessage() const;
    // Reads the path of a message drag; the message whose address it names
    // is copied only when it is the outgoing drag message of a live window.
    void TakeMessagePath(const char* path);

    UIWindowVisage* m_window;
    int m_decoration = 0;
    bool m_hasFocus = false;
    bool m_dragSource = false;
    PString m_dragSourcePath;
    float m_wheelRemainder[2] = {0.0f, 0.0f};
    mutable std::mutex m_lock;
};

// Builds the drag path of a message at that address: "/0x" + "%llX" +
// ".pmessage".
PString UIMessageDragPath(const void* message);
// Whether a path is a message drag path: "0x" or "/0x" at the start and
// ".pmessage" at the end.
bool UIIsMessageDragPath(const char* path);
// The address a message drag path names (the hexadecimal digits after the
// first "0x", up to the first other character), or 0 when the path is none
// or the digits are.
uint64_t UIParseMessageDragPath(const char* path);
