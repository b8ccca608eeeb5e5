// The kit window: kit events in the framework's terms, file drags in and
// out, and message drags between the program's windows.
#include "UIKitWindow.h"

#include "PBufferWindow.h"
#include "PLog.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "UIElement.h"
#include "UIWindowKeys.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Starts undecided at -1 and is shared by all kit windows. mouseWheel moves it from -1 to 1 by
// compare-and-exchange, so a mode stored through SetTrackpadMode is not overwritten by a later
// wheel event.
std::atomic<int8_t> g_trackpadMode{-1};

// The windows whose kit window exists. A message drag path is honoured only
// when it names the outgoing drag message of one of them; the address is
// compared and the message copied while the mutex is held, so the window
// cannot go away in between.
std::mutex g_windowsMutex;
// The constructor adds each kit window and the destructor removes it, both under g_windowsMutex.
// The pointers are not owned.
std::vector<CustomVisageApplicationWindow*> g_windowList;

std::mutex g_dragImageMutex;
UIKitDragImage g_dragImage;

// Straight 0xAARRGGBB to premultiplied, as a platform bitmap with alpha
// first wants it.
uint32_t Premultiply(uint32_t c)
{
    // The divisions round down, so a colour channel never exceeds alpha. For example, 0x80FF0000
    // has a = 128 and r = 255 * 128 / 255 = 128, which gives 0x80800000.
    const uint32_t a = c >> 24;
    const uint32_t r = ((c >> 16) & 0xFF) * a / 255;
    const uint32_t g = ((c >> 8) & 0xFF) * a / 255;
    const uint32_t b = (c & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Cuts the image's corners to quarter circles of radius 3, in place: in each
// 3 x 3 corner square the alpha is multiplied by the coverage of the circle
// about the inner corner point.
void CutCorners(PBufferWindow* image)
{
    const float w = static_cast<float>(image->width);
    const float h = static_cast<float>(image->height);
    const PRect frame(0.0f, 0.0f, w, h);
    // Each centre lies 3 pixels in from both edges of its corner. In a 20 x 10 image the bottom
    // right circle is centred at (17, 7) and its square runs from (17, 7) to (20, 10).
    const struct
    {
        float cx, cy;
        PRect square;
    } kCorners[] = {
        {3.0f, 3.0f, PRect(0.0f, 0.0f, 3.0f, 3.0f)},
        {w - 3.0f, 3.0f, PRect(w - 3.0f, 0.0f, w, 3.0f)},
        {3.0f, h - 3.0f, PRect(0.0f, h - 3.0f, 3.0f, h)},
        {w - 3.0f, h - 3.0f, PRect(w - 3.0f, h - 3.0f, w, h)},
    };
    for (const auto& corner : kCorners)
    {
        PBufferWindow view;
        // The view is set on the image's own pixels, so drawing into it changes the image.
        // Intersecting with the frame keeps the square inside an image that is less than 3 pixels
        // wide or high. The 4 is the bytes per pixel, which Drag has checked beforehand.
        view.SetTo(frame, corner.square & frame, 4, image->pixels);
        render_filled_circle_with_options(&view, true, corner.cx, corner.cy, 3.0f, -1.0f,
                                          0xFFFFFFFF, 3, 0, 0.0f, 0, 0.0f, 0, false);
    }
}

} // namespace

PString UIMessageDragPath(const void* message)
{
    // The longest result for a 64-bit address is 3 + 16 + 9 characters and the terminator, 29
    // bytes, so nothing is cut off.
    char text[40];
    std::snprintf(text, sizeof text, "/0x%llX.pmessage",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(message)));
    return PString(text);
}

bool UIIsMessageDragPath(const char* path)
{
    if (path == nullptr)
        return false;
    const size_t length = std::strlen(path);
    // The length tests come first so that path + length - 9 cannot point before the string. Digits
    // are not checked here: "0x.pmessage" passes, and UIParseMessageDragPath then returns 0 for
    // it.
    const bool prefixed = (length >= 2 && std::strncmp(path, "0x", 2) == 0) ||
                          (length >= 3 && std::strncmp(path, "/0x", 3) == 0);
    return prefixed && length >= 9 && std::strcmp(path + length - 9, ".pmessage") == 0;
}

uint64_t UIParseMessageDragPath(const char* path)
{
    if (!UIIsMessageDragPath(path))
        return 0;
    // strstr cannot return null here, because the check above has already found "0x" at the start
    // or behind a slash.
    const char* digits = std::strstr(path, "0x") + 2;
    uint64_t value = 0;
    // For "/0x1A.pmessage" the value goes from 1 to 1 * 16 + 10 = 26, and the full stop ends the
    // loop.
    for (const char* p = digits; *p != 0; p++)
    {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            break;
        // More digits than an address holds name no address of ours.
        if (value > (UINT64_MAX >> 4))
            return 0;
        value = (value << 4) | uint64_t(digit);
    }
    return value;
}

// Entering the list is what lets TakeMessagePath accept this window's outgoing drag message. A
// null window is allowed for only in the decoration, which is then 0; the event handlers use
// m_window without a test.
CustomVisageApplicationWindow::CustomVisageApplicationWindow(UIWindowVisage* window)
    : m_window(window),
      m_decoration(window != nullptr ? DecorationFor(window->Type(), window->Behaviour()) : 0)
{
    std::lock_guard<std::mutex> guard(g_windowsMutex);
    g_windowList.push_back(this);
}

// Taking the mutex makes destruction wait for a TakeMessagePath that is walking the list, so no
// entry disappears while its message is being copied.
CustomVisageApplicationWindow::~CustomVisageApplicationWindow()
{
    std::lock_guard<std::mutex> guard(g_windowsMutex);
    g_windowList.erase(std::remove(g_windowList.begin(), g_windowList.end(), this),
                       g_windowList.end());
}

int CustomVisageApplicationWindow::DecorationFor(WindowType type, WindowBehaviour behaviour)
{
    // The type is tested first, so type 4 is borderless whatever the behaviour bits say. For other
    // types a behaviour of 0x10 gives 0 and one with neither bit gives 1.
    if (type == 4)
        return 2;
    return (behaviour & 0x30) == 0 ? 1 : 0;
}

PPoint CustomVisageApplicationWindow::ToWindow(float x, float y) const
{
    // Truncation goes towards zero: at a scale of 1.5 the point (10.5, 3) becomes (15, 4).
    const float s = m_window->GetDPIScale();
    return PPoint(std::trunc(x * s), std::trunc(y * s));
}

PMessage* CustomVisageApplicationWindow::ActiveDragMessage() const
{
    // The window keeps one drag message and reuses it, so a code of 0 marks that no drag is under
    // way. Callers get null in that case and can pass the result straight to HandleMouseMove.
    PMessage* drag = m_window->DragMessage();
    return drag->what != 0 ? drag : nullptr;
}

// ---- Mouse, wheel, keys ----

void CustomVisageApplicationWindow::mouseEnter()
{
    UICursor::SetTo(0, m_window);
}

void CustomVisageApplicationWindow::mouseDown(const UIKitMouseEvent& event)
{
    // Only the code is cleared, which is enough for ActiveDragMessage to report no drag.
    m_window->DragMessage()->what = 0;
    const PPoint p = ToWindow(event.x, event.y);
    // A press on the kit's text editor is the editor's: passed on, it would
    // end the edit it belongs to.
    if (event.button == 1 && m_window->KitTextEditorMouseDown(p, event.clicks, int32_t(event.modifiers)))
        return;
    // The local copy is needed after the handler returns: if the window was deleted, reading
    // m_window would touch a freed object.
    UIWindowVisage* window = m_window;
    // Reset before dispatching, so that a pointer left by an earlier dispatch cannot be mistaken
    // for this window.
    UIWindowBase::s_destroyedDuringDispatch.store(nullptr);
    window->HandleMouseDown(int(p.x), int(p.y), UIKitModifiersToEventBits(event.modifiers),
                            event.clicks, int(event.button));
    // A handler that deleted the window took this object with it.
    if (UIWindowBase::s_destroyedDuringDispatch.load() == window)
        return;
    // The press handler may have called Drag, which sets the source flag through StartDragging, so
    // this test has to follow the dispatch. The temporary path string lives until BeginFileDrag
    // returns.
    if (isDragDropSource())
        window->Backend()->BeginFileDrag(this, startDragDropSource().String());
}

void CustomVisageApplicationWindow::mouseUp(const UIKitMouseEvent& event)
{
    const PPoint p = ToWindow(event.x, event.y);
    if (m_window->KitTextEditorMouseUp(p))
        return;
    m_window->HandleMouseUp(int(p.x), int(p.y));
}

void CustomVisageApplicationWindow::mouseMove(const UIKitMouseEvent& event)
{
    const PPoint p = ToWindow(event.x, event.y);
    m_window->HandleMouseMove(int(p.x), int(p.y), UIKitButtonsForMove(event.button),
                              ActiveDragMessage());
}

void CustomVisageApplicationWindow::mouseDrag(const UIKitMouseEvent& event)
{
    // When the editor declines, the event is treated as a plain move, and mouseMove converts the
    // position itself.
    if (m_window->KitTextEditorMouseDrag(ToWindow(event.x, event.y)))
        return;
    mouseMove(event);
}

bool CustomVisageApplicationWindow::mouseWheel(const UIKitWheelEvent& event)
{
    // A failed exchange writes the current mode into the expected value, hence a local. The event
    // that decides the mode is already delivered as a trackpad scroll below.
    int8_t undecided = -1;
    if (event.precise && event.dx != 0.0f)
        g_trackpadMode.compare_exchange_strong(undecided, 1);
    const PPoint p = ToWindow(event.x, event.y);
    const int modifiers = UIKitModifiersToEventBits(event.modifiers);
    if (g_trackpadMode.load() == 1)
    {
        // Whole steps are delivered and the fraction is carried to the next event. Two events with
        // dy = 0.6 deliver 0 and keep 0.6, then reach 1.2, deliver 1 and keep 0.2. Truncation
        // makes negative scrolling work the same way.
        const float sumY = event.dy + m_wheelRemainder[0];
        const float sumX = event.dx + m_wheelRemainder[1];
        const float wholeY = std::trunc(sumY);
        const float wholeX = std::trunc(sumX);
        m_wheelRemainder[0] = sumY - wholeY;
        m_wheelRemainder[1] = sumX - wholeX;
        m_window->HandleTrackpad(int(p.x), int(p.y), modifiers, wholeX, wholeY);
    }
    else
        m_window->HandleMouseWheel(int(p.x), int(p.y), modifiers, event.dy);
    return true;
}

bool CustomVisageApplicationWindow::keyPress(const UIKitKeyEvent& event)
{
    if (UIIsForcedMoveModifierKey(event.code))
    {
        // Elements under the mouse see the new modifiers; no key message.
        m_window->ForcedMouseMove(0, nullptr);
        return true;
    }
    // The kit's text editor takes its keys first; the rest become key
    // messages as usual.
    if (m_window->KitTextEditorKeyDown(event.code, int32_t(event.modifiers), event.text.c_str()))
        return true;
    int key = 0;
    int character = 0;
    VisageToQUARNEKey(event.code, key, character);
    // The message carries the framework's modifier bits, whereas the text editor above was given
    // the kit's raw ones.
    PMessage message(kKeyDownMessage);
    message.AddInt32("key", key);
    message.AddInt32("char", character);
    message.AddString("mappedchar", "");
    message.AddInt32("modifiers", UIKitModifiersToEventBits(event.modifiers));
    m_window->PostMessage(&message);
    return true;
}

bool CustomVisageApplicationWindow::keyRelease(const UIKitKeyEvent& event)
{
    if (UIIsForcedMoveModifierKey(event.code))
        m_window->ForcedMouseMove(0, nullptr);
    return true;
}

void CustomVisageApplicationWindow::focusChanged(bool focused)
{
    {
        // The lock covers the flag alone. m_lock is not recursive, so calling SetActive while
        // holding it would deadlock if a handler asked HasFocus on the same thread.
        std::lock_guard<std::mutex> guard(m_lock);
        m_hasFocus = focused;
    }
    m_window->SetActive(focused);
}

bool CustomVisageApplicationWindow::HasFocus() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hasFocus;
}

void CustomVisageApplicationWindow::resized(float widthPoints, float heightPoints)
{
    // Rounds to the nearest whole point, halves upwards: 100.4 gives 100 and 100.5 gives 101.
    // Unlike mouse positions, the size is not multiplied by the DPI scale.
    m_window->HandleFrameResized(int(std::floor(widthPoints + 0.5f)),
                                 int(std::floor(heightPoints + 0.5f)), true);
    m_window->Invalidate();
}

bool CustomVisageApplicationWindow::CloseRequested()
{
    m_window->PostMessage(int(kQuitRequestMessage));
    return false;
}

// ---- File drags in ----

void CustomVisageApplicationWindow::TakeMessagePath(const char* path)
{
    // The number is only ever compared with known addresses and never turned into a pointer. Zero
    // covers both malformed paths and unusable digits.
    const uint64_t address = UIParseMessageDragPath(path);
    if (address == 0)
        return;
    PMessage* drag = m_window->DragMessage();
    std::lock_guard<std::mutex> guard(g_windowsMutex);
    for (CustomVisageApplicationWindow* kit : g_windowList)
    {
        PMessage* outgoing = kit->m_window->OutgoingDragMessage();
        if (reinterpret_cast<uintptr_t>(outgoing) == address)
        {
            // The copy is skipped when both are the same object. It is made under the mutex, which
            // the return below releases.
            if (outgoing != drag)
                *drag = *outgoing;
            return;
        }
    }
    // From another process, or a window that is gone: the address is no
    // message of ours and is never read.
    print_log_message_full(kLogToConsole, nullptr, 0,
                           "Ignored a message drag that names no dragging window: %s", path);
}

void CustomVisageApplicationWindow::dragFilesEnter(const UIKitPathList& paths)
{
    PMessage* drag = m_window->DragMessage();
    // Emptying first means that a rejected message path leaves the code at 0, which the move below
    // reports as no drag. Only the first path is tested as a message path; otherwise all paths
    // become "file" entries in their order.
    drag->what = 0;
    drag->MakeEmpty();
    if (!paths.empty())
    {
        if (UIIsMessageDragPath(paths.front().c_str()))
            TakeMessagePath(paths.front().c_str());
        else
        {
            drag->what = kFileDropMessage;
            for (const std::string& path : paths)
                drag->AddString("file", path.c_str());
        }
    }
    PPoint mouse;
    m_window->GetMouse(&mouse, nullptr);
    m_window->HandleMouseMove(int(mouse.x), int(mouse.y), int(m_window->GetMouseButtons()),
                              ActiveDragMessage());
}

void CustomVisageApplicationWindow::dragFilesMouseMove(int x, int y)
{
    m_window->HandleMouseMove(x, y, int(m_window->GetMouseButtons()), ActiveDragMessage());
}

void CustomVisageApplicationWindow::dragFilesExit()
{
    PMessage* drag = m_window->DragMessage();
    drag->what = 0;
    drag->MakeEmpty();
    // A position outside the window, without buttons or message, ends the drag for the window's
    // move handling.
    m_window->HandleMouseMove(-1, -1, 0, nullptr);
}

void CustomVisageApplicationWindow::dropFiles(const UIKitPathList& paths)
{
    (void)paths; // taken by dragFilesEnter
    PMessage* drag = m_window->DragMessage();
    // A rejected message path counts as no drag: nothing to drop.
    if (drag->what != 0)
    {
        PPoint p;
        m_window->GetMouse(&p, nullptr);
        // The point is added before the target is looked up, so it reaches an element and the
        // window's looper alike. A found target gets the message directly; without one it is
        // posted, unless FindDropTarget reports it as handled.
        drag->AddPoint("drop_point", p);
        const bool locked = m_window->LockViewHierarchy();
        bool handled = false;
        UIElement* target = m_window->FindDropTarget(p, drag->what, handled);
        if (target != nullptr)
            target->MessageDropped(p, drag);
        else if (!handled)
            m_window->PostMessage(drag);
        if (locked)
            m_window->UnlockViewHierarchy();
    }
    // Runs on both paths, so later moves carry no drag message. Disarming the source as well
    // covers a drop onto the window that started the drag.
    drag->what = 0;
    drag->MakeEmpty();
    cleanupDragDropSource();
}

// ---- Drags out ----

bool CustomVisageApplicationWindow::isDragDropSource() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dragSource;
}

PString CustomVisageApplicationWindow::startDragDropSource() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dragSourcePath;
}

void CustomVisageApplicationWindow::cleanupDragDropSource()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The path stays behind, but it has no effect while the flag is false.
    m_dragSource = false;
}

void CustomVisageApplicationWindow::StartDragging(const char* path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_dragSource = true;
    m_dragSourcePath = path != nullptr ? path : "";
}

void CustomVisageApplicationWindow::Drag(PMessage* message, PBufferWindow* image)
{
    if (message == nullptr || !m_window->Backend()->IsMainThread())
        return;
    if (message->what == kFileDropMessage)
    {
        const char* path = message->FindString("file");
        if (path == nullptr)
            return;
        StartDragging(path);
    }
    else
    {
        // The message is copied into the one the window keeps, and the path names that copy.
        // TakeMessagePath looks for exactly this address, so the caller's own message does not
        // have to outlive the call.
        PMessage* outgoing = m_window->OutgoingDragMessage();
        *outgoing = *message;
        StartDragging(UIMessageDragPath(outgoing).String());
    }
    // The drag is already armed at this point, so a missing or unsuitable image does not cancel
    // it.
    if (image == nullptr || image->pixels == nullptr || image->bytesPerPixel != 4 ||
        image->width <= 0 || image->height <= 0)
        return;
    // This changes the caller's image. It must precede the copy, since premultiplying uses the
    // reduced alpha of the corners.
    CutCorners(image);
    UIKitDragImage copy;
    copy.width = image->width;
    copy.height = image->height;
    copy.pixels.resize(size_t(copy.width) * size_t(copy.height));
    for (int y = 0; y < copy.height; y++)
        for (int x = 0; x < copy.width; x++)
            copy.pixels[size_t(y) * size_t(copy.width) + size_t(x)] =
                Premultiply(image->GetPixel(x, y));
    // The pixels are converted before locking, so DragImage waits only for a move.
    std::lock_guard<std::mutex> guard(g_dragImageMutex);
    g_dragImage = std::move(copy);
}

int8_t CustomVisageApplicationWindow::TrackpadMode()
{
    return g_trackpadMode.load();
}

void CustomVisageApplicationWindow::SetTrackpadMode(int8_t mode)
{
    g_trackpadMode.store(mode);
}

UIKitDragImage CustomVisageApplicationWindow::DragImage()
{
    std::lock_guard<std::mutex> guard(g_dragImageMutex);
    return g_dragImage;
}

// ---- The window's side ----

void UIWindowVisage::KitWindowDeleter::operator()(CustomVisageApplicationWindow* kit) const
{
    delete kit;
}

CustomVisageApplicationWindow* UIWindowVisage::KitWindow()
{
    // Concurrent first calls create a single kit window, and the others wait until it exists.
    std::call_once(m_kitOnce,
                   [this] { m_kitWindow.reset(new CustomVisageApplicationWindow(this)); });
    return m_kitWindow.get();
}

// This implementation starts no native drag. It disarms the source at once, because the flag would
// otherwise stay set and the next press would try to start the drag again.
void UIPlatformBackend::BeginFileDrag(CustomVisageApplicationWindow* kit, const char* path)
{
    (void)path;
    if (kit != nullptr)
        kit->cleanupDragDropSource();
}
