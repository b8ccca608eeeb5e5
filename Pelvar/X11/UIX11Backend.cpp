// The window on the X server: creation, presenting, input and the tracking
// loop. Everything that touches Xlib runs on the main thread.
#include "UIX11Backend.h"

#include "PApplication.h"
#include "PLog.h"
#include "PMainQueue.h"
#include "PSystemTime.h"
#include "PTaskQueue.h"
#include "UIKitWindow.h"
#include "UIX11Clipboard.h"
#include "UIX11Cursors.h"
#include "UIFilePanelWindow.h"
#include "UIX11Dialogs.h"
#include "UIX11Display.h"
#include "UIX11Dnd.h"
#include "UIX11Keys.h"
#include "UIX11Menus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <mutex>
#include <cmath>
#include <cstring>
#include <string>

// Gives a UIWindowVisage its window on an X server, either top-level or inside a host's window.
// Setters called from another thread store their value or post themselves to the main thread, and
// the posted tasks reach the backend through m_liveness. Drawing runs from RequestRedraw through a
// queued DrawNow to the window's DrawStep; finished pixels come back through Present and leave by
// PutImage. X events arrive at HandleEvent, which updates frame and focus and passes input on to
// the kit window. Frame, title, minimum size and the on-top flag are shared under m_lock, in
// points, and m_scale converts them to pixels. Create has to succeed first: without a window the
// calls return early.
struct UIX11Backend::Shm
{
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    // The size the segment was allocated for, in pixels. EnsureShm keeps the segment as long as
    // both sides are large enough, so a bitmap can be smaller than this.
    int width = 0;
    int height = 0;
    bool busy = false; // a put is in flight: the server may still read the segment
};

// Tasks queued for the main thread hold this, not the backend: a task that
// runs after the window went away finds null and does nothing.
struct UIX11Backend::Liveness
{
    // Set by the constructor and cleared by the destructor. Destroy can point it at a holder
    // instead, so a queued task has to load it when it runs and must not keep an earlier value.
    std::atomic<UIX11Backend*> backend{nullptr};
    // Deletion from another thread: the queued half and a waiter that gave
    // up agree under this lock whether the holder of the X resources frees
    // them.
    std::mutex destroyLock;
    // Set under destroyLock when Destroy has handed the X resources to a holder. The queued
    // deletion then also deletes the holder, which has no other owner.
    bool orphaned = false;
};

namespace
{
inline Display* Dpy(UIX11Display* display)
{
    return display->Display();
}

// Pressed buttons as the platform reports them: 1 primary (left), 2
// secondary (right), 4 third (middle).
unsigned PressedButtons(unsigned state)
{
    // X numbers the middle button 2 and the right one 3, so the two change places here: left and
    // right held together give 1 | 2 = 3.
    unsigned buttons = 0;
    if ((state & Button1Mask) != 0)
        buttons |= 1;
    if ((state & Button3Mask) != 0)
        buttons |= 2;
    if ((state & Button2Mask) != 0)
        buttons |= 4;
    return buttons;
}

// Buttons held during a motion event as kit buttons.
unsigned KitButtons(unsigned state)
{
    unsigned buttons = 0;
    if ((state & Button1Mask) != 0)
        buttons |= kKitButtonLeft;
    if ((state & Button2Mask) != 0)
        buttons |= kKitButtonMiddle;
    if ((state & Button3Mask) != 0)
        buttons |= kKitButtonRight;
    return buttons;
}

// Converts a length in points to a size that X accepts. Rounding up keeps a fractional last point
// visible: 100.5 points at scale 1.5 are 150.75 and become 151 pixels. The result stays within 1
// and 32767, since X refuses a window of size zero.
int ToPixels(float points, float scale)
{
    const float pixels = std::ceil(points * scale);
    // Written as a negated comparison so that a NaN also ends up as 1 instead of reaching the
    // integer cast.
    if (!(pixels >= 1.0f))
        return 1;
    return pixels > 32767.0f ? 32767 : static_cast<int>(pixels);
}

// A visual that takes our pixel words unchanged: 24 bits, TrueColor, red
// 0xFF0000, green 0xFF00, blue 0xFF.
bool IsDirectVisual(const Visual* visual, int depth)
{
    // PutImage copies rows without looking at them when this holds, so a visual with the same
    // depth but swapped red and blue masks has to fail here.
    return visual != nullptr && depth == 24 && visual->c_class == TrueColor &&
           visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
           visual->blue_mask == 0xFF;
}

// Places a channel value under a mask (converting path).
unsigned long PutChannel(unsigned value, unsigned long mask)
{
    // Without this return the search for the lowest set bit below would never end.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1) != 0)
        ++bits;
    // Drops low bits for a narrow channel and shifts up for a wide one. With mask 0xF800 the shift
    // is 11 and there are 5 bits: value 255 becomes 255 >> 3 = 31, placed as 0xF800. A channel of
    // 10 bits gets 255 << 2 = 1020.
    const unsigned long scaled =
        bits >= 8 ? (unsigned long)value << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
}
} // namespace

UIX11Backend::UIX11Backend() : m_liveness(std::make_shared<Liveness>())
{
    m_liveness->backend.store(this);
}

UIX11Backend::~UIX11Backend()
{
    // Destroy can give up waiting for the main thread. It has then moved m_exists and the X
    // resources to a holder, so nothing here is left to free.
    if (m_exists.load())
        Destroy();
    // Clears the pointer only while it still names this object. After a timed-out Destroy it names
    // the holder, and the queued deletion must still find that one.
    UIX11Backend* self = this;
    m_liveness->backend.compare_exchange_strong(self, nullptr);
}

namespace
{

// Dialogs, menus and the screen's frame and scale come from the X server
// once the first window of the process is made on the main thread.
std::mutex g_installLock;
// Guarded by g_installLock. ShutDownDisplay resets it, so the next window made on the main thread
// installs the dialog host again.
bool g_installed = false;

// Uses the default display without a null check, so the callers test that first. Off the main
// thread it returns without setting the flag, which leaves the installation to a later window made
// on the main thread.
void InstallDialogHost()
{
    if (!UIX11Display::Default()->IsMainThread())
        return;
    std::lock_guard<std::mutex> guard(g_installLock);
    if (g_installed)
        return;
    g_installed = true;
    UIX11DialogHost::Install();
    UIX11InstallFilePanelHandler();
}

} // namespace

// The display is closed last, so the dialog host and the cursors are released while the connection
// is still open.
void UIX11Backend::ShutDownDisplay()
{
    {
        std::lock_guard<std::mutex> guard(g_installLock);
        g_installed = false;
    }
    UIX11DialogHost::ReleaseDefault();
    UIX11Cursors::ReleaseDefault();
    UIX11Display::CloseDefault();
}

// Returns null when there is no X server, before a backend is allocated. The frame is in points.
UIWindowVisage* UIX11Backend::MakeWindow(PRect frame, const char* name, const char* title,
                                         WindowType type, WindowBehaviour behaviour,
                                         PApplication* application)
{
    if (UIX11Display::Default() == nullptr)
        return nullptr;
    InstallDialogHost();
    return UIWindowVisage::MakeWindow(frame, name, title, type, behaviour, application,
                                      new UIX11Backend);
}

// The parent is an X window id that travels through the void* parameter of MakeWindow; it is not
// an address. Zero is refused because Create takes a zero parent to mean a top-level window.
UIWindowVisage* UIX11Backend::MakeEmbeddedWindow(uint64_t parent, float width, float height,
                                                 const char* name, const char* title,
                                                 WindowType type, WindowBehaviour behaviour,
                                                 PApplication* application)
{
    if (UIX11Display::Default() == nullptr || parent == 0)
        return nullptr;
    InstallDialogHost();
    return UIWindowVisage::MakeWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)),
                                      width, height, name, title, type, behaviour, application,
                                      new UIX11Backend);
}

// ---- Threads ----

bool UIX11Backend::IsMainThread() const
{
    // One yes out of three is enough: the application's task queue, the main queue, or the
    // display. The first is consulted only when the window has an application with a queue.
    PApplication* application = m_window != nullptr ? m_window->Application() : nullptr;
    if (application != nullptr && application->TaskQueue() != nullptr &&
        application->TaskQueue()->IsMainThread())
        return true;
    if (PMainQueue::Main().IsMainQueue())
        return true;
    return m_display != nullptr && m_display->IsMainThread();
}

// Hands the task to the application's queue if there is one. Otherwise it runs at once on the main
// thread, or is posted to the main queue from elsewhere. The caller can't rely on the task having
// run on return, so tasks capture m_liveness and copies of their arguments, not this. An empty
// function is dropped.
void UIX11Backend::RunOnMainThread(std::function<void()> task)
{
    if (!task)
        return;
    PApplication* application = m_window != nullptr ? m_window->Application() : nullptr;
    if (application != nullptr && application->TaskQueue() != nullptr)
    {
        application->TaskQueue()->AddTask(std::move(task), true);
        return;
    }
    if (IsMainThread())
        task();
    else
        PMainQueue::Main().Submit(std::move(task));
}

// Posts to the main queue and blocks for at most m_mainThreadWait, so callers test IsMainThread
// first: the main thread is the one that has to run the task. False does not cancel anything. The
// task stays queued and may run later, so it must own or share whatever it touches.
bool UIX11Backend::RunAndWait(std::function<void()> task, const char* what)
{
    // Shared with the task, because the task may signal after the waiter has timed out and left
    // this function.
    auto semaphore = std::make_shared<PCompletionSemaphore>();
    PMainQueue::Main().Submit(
        [task = std::move(task), semaphore]
        {
            task();
            semaphore->Signal();
        });
    if (semaphore->WaitFor(m_mainThreadWait))
        return true;
    // The wait is kept in microseconds, hence the division: a wait of 2000000 would be printed as
    // 2000 ms.
    print_log_message_full(kLogToConsole, nullptr, 0,
                           "X11 window: %s did not run on the main thread within %lld ms", what,
                           static_cast<long long>(m_mainThreadWait / 1000));
    return false;
}

int UIX11Backend::Pump()
{
    return m_display != nullptr ? m_display->Pump() : PMainQueue::Main().Drain();
}

// Idle means that no redraw is pending and the main queue is empty. The test follows a pump, so
// waiting work gets one turn even when the deadline, on the p_system_time clock, has already
// passed.
bool UIX11Backend::PumpUntilIdle(int64_t deadline)
{
    for (;;)
    {
        Pump();
        if (!m_redrawPending.load() && PMainQueue::Main().Pending() == 0)
            return true;
        if (p_system_time() >= deadline)
            return false;
        if (m_display != nullptr)
            m_display->WaitForEvents(deadline);
    }
}

// ---- Creation and destruction ----

void UIX11Backend::Create(UIWindowVisage* window, PRect frame, const char* title, WindowType type,
                          WindowBehaviour behaviour, void* parent)
{
    // Fills in the members that CreateOnMainThread reads, which is why they are set before
    // anything is posted. If there is no display or creation fails, m_exists stays false and the
    // object remains usable as a backend without a window.
    m_window = window;
    m_display = UIX11Display::Default();
    m_parentId = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent));
    m_type = type;
    m_behaviour = behaviour;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copied now, since the creation may run later on another thread, and ApplyTitle reads the
        // title from here.
        m_title = title != nullptr ? title : "";
    }
    if (m_display == nullptr)
    {
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "X11 window: no X server; the window has no platform window");
        return;
    }
    if (IsMainThread())
    {
        CreateOnMainThread(frame, type, behaviour);
        return;
    }
    // Waits, so the window normally exists when Create returns. After a timeout the queued
    // creation can still happen, provided the backend is alive by then.
    auto liveness = m_liveness;
    RunAndWait(
        [liveness, frame, type, behaviour]
        {
            if (UIX11Backend* self = liveness->backend.load())
                self->CreateOnMainThread(frame, type, behaviour);
        },
        "window creation");
}

// Chooses a visual, places and creates the window, registers its event handler, sets the
// properties a window manager reads, and maps it last. A refused window leaves m_xid and m_exists
// untouched, and its colormap is freed.
void UIX11Backend::CreateOnMainThread(PRect frame, WindowType type, WindowBehaviour behaviour)
{
    Display* display = Dpy(m_display);
    const int screen = m_display->Screen();
    const bool embedded = m_parentId != 0;
    const bool unshown = !embedded && (behaviour & 0x400000) != 0;
    // Neither resizable bit: the fixed-size titled window.
    m_fixedSize = (behaviour & 0x30) == 0;

    // Works on a copy, because SetInitialFrame at the end has to receive the frame the caller
    // asked for.
    PRect points = frame;
    if (unshown)
        points.bottom -= 1.0f; // created one point lower, as the shell expects
    // X positions a child relative to its parent, so an embedded window starts at the host's
    // corner and only the requested size is used.
    if (embedded)
        points = PRect(0.0f, 0.0f, points.Width(), points.Height());
    const int width = ToPixels(points.Width(), m_scale);
    const int height = ToPixels(points.Height(), m_scale);

    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    Colormap colormap = 0;
    if (IsDirectVisual(visual, depth))
        m_directPixels = true;
    else
    {
        XVisualInfo info;
        // The screen's default may be unsuitable while another 24-bit visual fits. The match looks
        // only at depth and class, so the masks are checked again. If this fails too, the default
        // visual stays and PutImage converts each pixel.
        if (XMatchVisualInfo(display, screen, 24, TrueColor, &info) != 0 &&
            IsDirectVisual(info.visual, info.depth))
        {
            visual = info.visual;
            depth = info.depth;
            m_directPixels = true;
        }
    }
    const ::Window parentWindow =
        embedded ? static_cast<::Window>(m_parentId) : RootWindow(display, screen);

    XSetWindowAttributes attributes{};
    // The border pixel has to be given explicitly: its default is copied from the parent, and X
    // answers with BadMatch when the parent has another depth.
    unsigned long mask = CWEventMask | CWBorderPixel | CWBackPixel;
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    // HandleEvent depends on this selection. The structure bit, for example, brings the configure,
    // map, unmap and destroy notices, and a new case there may need its bit added here.
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask |
                            FocusChangeMask | EnterWindowMask | LeaveWindowMask;
    // A visual other than the parent's needs its own colormap, else the
    // server refuses the window.
    if (visual != DefaultVisual(display, screen))
    {
        colormap = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
        attributes.colormap = colormap;
        mask |= CWColormap;
    }

    ::Window ownerTop = 0;
    if (!embedded && m_ownerId != 0)
    {
        // Centred over the window it is shown for, as the questions are.
        ownerTop = static_cast<::Window>(UIX11TopLevelWindow(m_ownerId));
        // The owner can disappear at any moment. A failed query then skips the centring and the
        // transient hint.
        m_display->BeginErrorTrap();
        XWindowAttributes owner;
        ::Window child = 0;
        int ox = 0, oy = 0;
        if (XGetWindowAttributes(display, static_cast<::Window>(m_ownerId), &owner) &&
            XTranslateCoordinates(display, static_cast<::Window>(m_ownerId),
                                  RootWindow(display, screen), 0, 0, &ox, &oy, &child))
        {
            // Centred across and a third of the way down the spare height. An owner at x 100, 800
            // wide, with a window 400 wide, gives 100 + 400 / 2 = 300. The lower limit of 0 keeps
            // the window from starting beyond the left or top edge of the screen.
            const int x = std::max(0, ox + (owner.width - width) / 2);
            const int y = std::max(0, oy + (owner.height - height) / 3);
            points.OffsetTo(x / m_scale, y / m_scale);
        }
        else
            ownerTop = 0;
        m_display->EndErrorTrap();
    }

    // An X error normally reaches Xlib's default handler, which ends the process. The trap turns a
    // bad parent id into an error code instead.
    m_display->BeginErrorTrap();
    const ::Window xid = XCreateWindow(
        display, parentWindow, embedded ? 0 : static_cast<int>(std::trunc(points.left * m_scale)),
        embedded ? 0 : static_cast<int>(std::trunc(points.top * m_scale)), width, height, 0, depth,
        InputOutput, visual, mask, &attributes);
    // XCreateWindow hands out an id on the client side before the server has answered, so a
    // nonzero xid alone proves nothing and the error has to be checked as well.
    const int error = m_display->EndErrorTrap();
    if (error != 0 || xid == 0)
    {
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "X11 window: creation failed (X error %d, parent 0x%llx)", error,
                               static_cast<unsigned long long>(m_parentId));
        if (xid != 0)
        {
            // The id may belong to no window, so destroying it can raise an error of its own.
            m_display->BeginErrorTrap();
            XDestroyWindow(display, xid);
            m_display->EndErrorTrap();
        }
        if (colormap != 0)
            XFreeColormap(display, colormap);
        return;
    }
    m_visual = visual;
    m_depth = depth;
    m_colormap = colormap;
    m_xid.store(xid);
    m_gc = XCreateGC(display, xid, 0, nullptr);

    // The handlers capture this pointer instead of the backend, so an event delivered after the
    // backend has gone finds null and is ignored.
    auto liveness = m_liveness;
    m_display->RegisterWindow(xid,
                              [liveness](_XEvent* event)
                              {
                                  if (UIX11Backend* self = liveness->backend.load())
                                      self->HandleEvent(event);
                              });
    if (embedded)
    {
        // XEMBED: protocol version 0, mapped.
        const long xembedInfo[2] = {0, 1};
        const ::Atom xembed = static_cast<::Atom>(m_display->Atom("_XEMBED_INFO"));
        // For format 32 Xlib reads the data as an array of long, even where a long has 64 bits.
        // The arrays passed here and below must therefore be long, not a 32-bit type.
        XChangeProperty(display, xid, xembed, xembed, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(xembedInfo), 2);
        // The host sizes its window; ours follows it.
        m_display->BeginErrorTrap();
        // X keeps event selections per client, so a host with its own connection keeps the events
        // it has chosen.
        XSelectInput(display, parentWindow, StructureNotifyMask);
        m_display->EndErrorTrap();
        m_display->RegisterWindow(
            m_parentId,
            [liveness](_XEvent* event)
            {
                UIX11Backend* self = liveness->backend.load();
                XEvent* e = reinterpret_cast<XEvent*>(event);
                // Only the host's own size changes count, and only while m_followsParent is set;
                // the flag is read anew for each event.
                if (self == nullptr || !self->IsLive() || e->type != ConfigureNotify ||
                    e->xconfigure.window != static_cast<::Window>(self->m_parentId) ||
                    !self->m_followsParent.load())
                    return;
                // The host's size is already in pixels, so no scaling is applied. Our own window
                // then gets a ConfigureNotify, and FrameChanged updates m_frame and tells the kit
                // window.
                XResizeWindow(Dpy(self->m_display), static_cast<::Window>(self->m_xid.load()),
                              std::max(1, e->xconfigure.width), std::max(1, e->xconfigure.height));
            });
    }
    else
    {
        ::Atom protocols[] = {static_cast<::Atom>(m_display->Atom("WM_DELETE_WINDOW"))};
        // With this protocol a window manager sends a message when the user closes the window, and
        // HandleEvent passes it on as CloseRequested. Without it the manager would cut the
        // connection.
        XSetWMProtocols(display, xid, protocols, 1);
        XClassHint* classHint = XAllocClassHint();
        if (classHint != nullptr)
        {
            // The casts are needed because the struct has non-const fields. XSetClassHint only
            // reads the strings, and XFree releases the struct, not them.
            classHint->res_name = const_cast<char*>("cantivo");
            classHint->res_class = const_cast<char*>("Cantivo");
            XSetClassHint(display, xid, classHint);
            XFree(classHint);
        }
        if (ownerTop != 0)
        {
            // A dialog of the owner's window: a window manager keeps it over
            // that window, and without one it still opens over it.
            XSetTransientForHint(display, xid, ownerTop);
            // Set before the window is mapped, since that is when a window manager reads the type
            // and decides about placement and decoration.
            const ::Atom dialog =
                static_cast<::Atom>(m_display->Atom("_NET_WM_WINDOW_TYPE_DIALOG"));
            XChangeProperty(
                display, xid, static_cast<::Atom>(m_display->Atom("_NET_WM_WINDOW_TYPE")), XA_ATOM,
                32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
        }
        if (type == 4)
        {
            // _MOTIF_WM_HINTS: flags (decorations), functions, decorations 0.
            const long hints[5] = {2, 0, 0, 0, 0};
            const ::Atom motif = static_cast<::Atom>(m_display->Atom("_MOTIF_WM_HINTS"));
            XChangeProperty(display, xid, motif, motif, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(hints), 5);
        }
    }

    {
        // Only the position is cut to whole points: left 10.6 with width 200.5 is stored as 10 to
        // 210.5. The exact size matters to FrameChanged, which compares it with the server's after
        // rounding.
        std::lock_guard<std::mutex> guard(m_lock);
        // The requested size in points: the X window has it rounded up to
        // whole pixels.
        m_frame = PRect(std::trunc(points.left), std::trunc(points.top),
                        std::trunc(points.left) + points.Width(),
                        std::trunc(points.top) + points.Height());
    }
    // From here on the calls that test m_exists, such as RequestRedraw and SetCursorShape, take
    // effect. It is set only once m_xid, m_gc and the handlers are in place.
    m_exists.store(true);
    if (m_window != nullptr)
        UIX11Dnd::AttachWindow(xid, m_window->KitWindow());
    ApplyTitle();
    ApplySizeHints();
    ApplyOnTop();
    // m_frame holds screen coordinates, but an embedded window was created at 0,0 of its host. The
    // server supplies the real place: root position 500,300 at scale 2 is stored as 250,150.
    if (embedded)
    {
        ::Window child = 0;
        int rootX = 0, rootY = 0;
        m_display->BeginErrorTrap();
        XTranslateCoordinates(display, xid, RootWindow(display, screen), 0, 0, &rootX, &rootY,
                              &child);
        m_display->EndErrorTrap();
        std::lock_guard<std::mutex> guard(m_lock);
        m_frame.OffsetTo(rootX / m_scale, rootY / m_scale);
    }
    // The window stays unmapped until Show or Activate. It was created one point lower than asked,
    // and SetInitialFrame gets the full frame.
    if (unshown)
    {
        if (m_window != nullptr)
            m_window->SetInitialFrame(frame);
    }
    else
    {
        // Mapped after the title, hints and state are set, so that a window manager finds them
        // when it first handles the window.
        XMapWindow(display, xid);
        m_mapped = true;
    }
    XFlush(display);
}

// On the main thread this deletes directly. From another thread it waits, and if the main thread
// doesn't answer in time it hands the X resources to a holder, so the caller can free this backend
// without leaking them or using Xlib from the wrong thread. Calling it again, or without a window,
// does nothing.
void UIX11Backend::Destroy()
{
    if (!m_exists.load())
        return;
    if (IsMainThread())
    {
        DestroyOnMainThread();
        return;
    }
    auto liveness = m_liveness;
    // Tells a waiter that has timed out whether the deletion ran between the timeout and its
    // taking the lock.
    auto done = std::make_shared<bool>(false); // under liveness->destroyLock
    if (RunAndWait(
            [liveness, done]
            {
                // Held for the whole deletion. A waiter that gave up blocks here until a deletion
                // already in progress has ended, so the resources can't be handed over halfway
                // through.
                std::lock_guard<std::mutex> guard(liveness->destroyLock);
                UIX11Backend* self = liveness->backend.load();
                if (self != nullptr)
                {
                    self->DestroyOnMainThread();
                    if (liveness->orphaned)
                    {
                        // Has to be cleared by hand: the holder's destructor clears only its own
                        // Liveness, not this one, which belongs to the backend it replaced.
                        liveness->backend.store(nullptr);
                        delete self;
                    }
                }
                *done = true;
            },
            "window deletion"))
        return;
    std::lock_guard<std::mutex> guard(liveness->destroyLock);
    if (*done)
        return; // it ran after all, just now
    // The main thread is stuck, and this backend goes with its window: a
    // holder of the X resources takes its place, and the queued deletion
    // frees them (and the holder) when the main thread comes back.
    auto* holder = new UIX11Backend;
    holder->m_display = m_display;
    // The exchanges move the window instead of copying it. With m_exists false here, the
    // destructor does not call Destroy a second time and later calls return early. The raw
    // pointers below are set to null for the same reason, so that exactly one object frees them.
    holder->m_xid.store(m_xid.exchange(0));
    holder->m_parentId = m_parentId;
    holder->m_exists.store(m_exists.exchange(false));
    holder->m_destroyedByServer.store(m_destroyedByServer.load());
    holder->m_gc = m_gc;
    holder->m_colormap = m_colormap;
    holder->m_shm = m_shm;
    m_gc = nullptr;
    m_colormap = 0;
    m_shm = nullptr;
    liveness->orphaned = true;
    // The holder has no m_window, so an event or a redraw that still reaches it returns early.
    // Only the queued deletion acts on it.
    liveness->backend.store(holder);
    // Other queued work now finds the holder, which has no window.
}

// The exchange lets one call through; a second one, or a call for a window that was never created,
// returns here.
void UIX11Backend::DestroyOnMainThread()
{
    if (!m_exists.exchange(false))
        return;
    Display* display = Dpy(m_display);
    const ::Window xid = static_cast<::Window>(m_xid.load());
    // The handlers go first, so that no event is dispatched to a window that is being taken apart.
    m_display->UnregisterWindow(xid);
    UIX11Dnd::DetachWindow(xid);
    if (m_parentId != 0)
        m_display->UnregisterWindow(m_parentId);
    m_display->BeginErrorTrap();
    // Has to come before the window is destroyed and m_xid is cleared: freeing the segment may
    // wait for a put to this window and searches the queue by its id.
    FreeShm();
    if (m_gc != nullptr)
        XFreeGC(display, static_cast<GC>(m_gc));
    m_gc = nullptr;
    // When the host has destroyed the window the id is no longer valid, and a second destroy would
    // raise BadWindow.
    if (!m_destroyedByServer.load())
        XDestroyWindow(display, xid);
    if (m_colormap != 0)
        XFreeColormap(display, static_cast<Colormap>(m_colormap));
    m_colormap = 0;
    m_display->EndErrorTrap();
    m_xid.store(0);
    m_mapped = false;
    m_focus.store(false);
}

// The X window id packed into a pointer, not an address to follow. It is null before creation and
// after deletion.
void* UIX11Backend::Handle() const
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(m_xid.load()));
}

void* UIX11Backend::ParentHandle() const
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(m_parentId));
}

// ---- Frame, title and state ----

PRect UIX11Backend::FramePoints() const
{
    // Returns a copy, so the lock is not held while the caller works with it. The frame is in
    // points, in screen coordinates.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frame;
}

// The first branch posts the same call to the main thread, where it passes the test and does the
// work. SetSize, Show, Hide, Activate and RequestKeyboardFocus follow the same pattern.
void UIX11Backend::SetPosition(PPoint topLeft)
{
    if (!IsMainThread())
    {
        auto liveness = m_liveness;
        RunOnMainThread(
            [liveness, topLeft]
            {
                if (UIX11Backend* self = liveness->backend.load())
                    self->SetPosition(topLeft);
            });
        return;
    }
    if (!IsLive() || m_parentId != 0)
        return; // an embedded window stays where its host put it
    // Positions are cut while sizes are rounded up: x 10.7 at scale 1.5 is 16.05 and becomes 16.
    XMoveWindow(Dpy(m_display), static_cast<::Window>(m_xid.load()),
                static_cast<int>(std::trunc(topLeft.x * m_scale)),
                static_cast<int>(std::trunc(topLeft.y * m_scale)));
    {
        // Stored at once, so FramePoints answers with the new place before the server has
        // confirmed it. A ConfigureNotify corrects it if a window manager chose another one.
        std::lock_guard<std::mutex> guard(m_lock);
        m_frame.OffsetTo(topLeft);
    }
    XFlush(Dpy(m_display));
}

// Unlike SetPosition this also applies to an embedded window.
void UIX11Backend::SetSize(float width, float height)
{
    if (!IsMainThread())
    {
        auto liveness = m_liveness;
        RunOnMainThread(
            [liveness, width, height]
            {
                if (UIX11Backend* self = liveness->backend.load())
                    self->SetSize(width, height);
            });
        return;
    }
    if (!IsLive())
        return;
    {
        // The lock covers only these two lines: ApplySizeHints takes the same mutex, which is not
        // recursive, and would block forever if it were still held.
        std::lock_guard<std::mutex> guard(m_lock);
        m_frame.right = m_frame.left + width;
        m_frame.bottom = m_frame.top + height;
    }
    // Goes before the resize and after the new frame is stored. A fixed-size window has its
    // minimum and maximum set to its size, and with the old limits a window manager could refuse
    // the new one.
    ApplySizeHints();
    XResizeWindow(Dpy(m_display), static_cast<::Window>(m_xid.load()), ToPixels(width, m_scale),
                  ToPixels(height, m_scale));
    XFlush(Dpy(m_display));
    // Reported at once, as the server will confirm it; the ConfigureNotify
    // that follows finds the size unchanged.
    if (m_window != nullptr)
        m_window->KitWindow()->resized(width, height);
    RequestRedraw(PRect());
}

// Zero on both sides means no minimum. The posted task reads the stored value, not a captured one,
// so after several quick calls the last one counts. Before creation the value is only kept, and
// creation applies it.
void UIX11Backend::SetMinimumSize(float width, float height)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_minimum = PPoint(width, height);
    }
    auto liveness = m_liveness;
    RunOnMainThread(
        [liveness]
        {
            if (UIX11Backend* self = liveness->backend.load())
                self->ApplySizeHints();
        });
}

void UIX11Backend::ApplySizeHints()
{
    // Hints are addressed to a window manager, and an embedded window belongs to its host instead.
    if (!IsLive() || m_parentId != 0)
        return;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    PRect frame;
    PPoint minimum;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        frame = m_frame;
        minimum = m_minimum;
    }
    hints->flags = PPosition;
    hints->x = static_cast<int>(frame.left * m_scale);
    hints->y = static_cast<int>(frame.top * m_scale);
    // Equal minimum and maximum tell the window manager that the size can't be changed. This takes
    // precedence over a size given to SetMinimumSize.
    if (m_fixedSize)
    {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = ToPixels(frame.Width(), m_scale);
        hints->min_height = hints->max_height = ToPixels(frame.Height(), m_scale);
    }
    else if (minimum.x > 0.0f || minimum.y > 0.0f)
    {
        hints->flags |= PMinSize;
        // If only one side has a minimum, the other is 0 and ToPixels makes it 1. A minimum of 300
        // by 0 at scale 2 becomes 600 by 1.
        hints->min_width = ToPixels(minimum.x, m_scale);
        hints->min_height = ToPixels(minimum.y, m_scale);
    }
    // Replaces the whole property, so position and limits have to be filled in together each time.
    XSetWMNormalHints(Dpy(m_display), static_cast<::Window>(m_xid.load()), hints);
    XFree(hints);
}

PString UIX11Backend::Title() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_title;
}

// Null counts as an empty title. The text is copied before the task is posted, so the caller's
// string need not outlive the call.
void UIX11Backend::SetTitle(const char* title)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_title = title != nullptr ? title : "";
    }
    auto liveness = m_liveness;
    RunOnMainThread(
        [liveness]
        {
            if (UIX11Backend* self = liveness->backend.load())
                self->ApplyTitle();
        });
}

void UIX11Backend::ApplyTitle()
{
    if (!IsLive())
        return;
    // Works on a copy taken under the lock, so that no X call is made while m_lock is held.
    PString title = Title();
    Display* display = Dpy(m_display);
    const ::Window xid = static_cast<::Window>(m_xid.load());
    const char* text = title.String();
    const int length = static_cast<int>(std::strlen(text));
    // Writes the older WM_NAME property. The one below carries the same bytes marked as UTF-8,
    // which current window managers prefer; its length is in bytes without the final zero.
    XStoreName(display, xid, text);
    XChangeProperty(display, xid, static_cast<::Atom>(m_display->Atom("_NET_WM_NAME")),
                    static_cast<::Atom>(m_display->Atom("UTF8_STRING")), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), length);
    XFlush(display);
}

void UIX11Backend::SetOnTop(bool onTop)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_onTop = onTop;
    }
    auto liveness = m_liveness;
    RunOnMainThread(
        [liveness]
        {
            if (UIX11Backend* self = liveness->backend.load())
                self->ApplyOnTop();
        });
}

// Changes the window in two ways: a message for a window manager that is already handling it, and
// the state property.
void UIX11Backend::ApplyOnTop()
{
    if (!IsLive() || m_parentId != 0)
        return;
    bool onTop;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        onTop = m_onTop;
    }
    Display* display = Dpy(m_display);
    const ::Window xid = static_cast<::Window>(m_xid.load());
    const ::Atom state = static_cast<::Atom>(m_display->Atom("_NET_WM_STATE"));
    const ::Atom above = static_cast<::Atom>(m_display->Atom("_NET_WM_STATE_ABOVE"));
    if (m_mapped)
    {
        // A mapped window asks the window manager (EWMH).
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = xid;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        // 1 adds the state and 0 removes it. The second field names the state, and the last one
        // says that a normal application is asking.
        event.xclient.data.l[0] = onTop ? 1 : 0;
        event.xclient.data.l[1] = static_cast<long>(above);
        event.xclient.data.l[3] = 1;
        // Sent to the root window, where a window manager listens with these masks; the event's
        // window field says which window is meant.
        XSendEvent(display, RootWindow(display, m_display->Screen()), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    // The property also tells a window manager that maps the window later.
    if (onTop)
        XChangeProperty(display, xid, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
    else
        XDeleteProperty(display, xid, state);
    XFlush(display);
}

void UIX11Backend::Show()
{
    if (!IsMainThread())
    {
        auto liveness = m_liveness;
        RunOnMainThread(
            [liveness]
            {
                if (UIX11Backend* self = liveness->backend.load())
                    self->Show();
            });
        return;
    }
    if (!IsLive())
        return;
    // m_mapped is set on the request, without waiting for MapNotify, so an ApplyOnTop that follows
    // at once already sends its message.
    XMapWindow(Dpy(m_display), static_cast<::Window>(m_xid.load()));
    m_mapped = true;
    XFlush(Dpy(m_display));
    RequestRedraw(PRect());
}

void UIX11Backend::Hide()
{
    if (!IsMainThread())
    {
        auto liveness = m_liveness;
        RunOnMainThread(
            [liveness]
            {
                if (UIX11Backend* self = liveness->backend.load())
                    self->Hide();
            });
        return;
    }
    if (!IsLive())
        return;
    Display* display = Dpy(m_display);
    const ::Window xid = static_cast<::Window>(m_xid.load());
    // A top-level window has to be withdrawn, not only unmapped, because that also notifies the
    // window manager. An embedded one has no manager to tell.
    if (m_parentId != 0)
        XUnmapWindow(display, xid);
    else
        XWithdrawWindow(display, xid, m_display->Screen());
    m_mapped = false;
    XFlush(display);
}

void UIX11Backend::Activate()
{
    if (!IsMainThread())
    {
        auto liveness = m_liveness;
        RunOnMainThread(
            [liveness]
            {
                if (UIX11Backend* self = liveness->backend.load())
                    self->Activate();
            });
        return;
    }
    if (!IsLive())
        return;
    // Maps and raises the window but does not ask for the keyboard; that is left to
    // RequestKeyboardFocus.
    XMapRaised(Dpy(m_display), static_cast<::Window>(m_xid.load()));
    m_mapped = true;
    XFlush(Dpy(m_display));
    RequestRedraw(PRect());
}

void UIX11Backend::RequestKeyboardFocus()
{
    if (!IsMainThread())
    {
        auto liveness = m_liveness;
        RunOnMainThread(
            [liveness]
            {
                if (UIX11Backend* self = liveness->backend.load())
                    self->RequestKeyboardFocus();
            });
        return;
    }
    if (!IsLive())
        return;
    Display* display = Dpy(m_display);
    const ::Window xid = static_cast<::Window>(m_xid.load());
    XWindowAttributes attributes{};
    // The window can be unmapped between the query and the focus request, so the check alone does
    // not rule out an error.
    m_display->BeginErrorTrap();
    // Focus goes only to a viewable window (else BadMatch).
    if (XGetWindowAttributes(display, xid, &attributes) != 0 && attributes.map_state == IsViewable)
        XSetInputFocus(display, xid, RevertToParent, CurrentTime);
    m_display->EndErrorTrap();
}

// ---- Drawing ----

void UIX11Backend::RequestRedraw(PRect rect)
{
    (void)rect; // the window knows its dirty rectangle
    // A window without a root element never clears its dirty rectangle, so
    // its draw step would ask for the next one for ever.
    // Only the main thread runs the draw step (and writes m_inDraw).
    if (IsMainThread() && m_inDraw && m_window != nullptr && m_window->RootElement() == nullptr)
        return;
    // The window is tested first on purpose. If the flag were set without a task being queued,
    // nothing would clear it and later requests would be dropped.
    if (!m_exists.load() || m_redrawPending.exchange(true))
        return;
    // Always queued, also on the main thread: the draw step asks for the
    // next redraw itself, and requests in between are merged into one.
    auto liveness = m_liveness;
    PMainQueue::Main().Submit(
        [liveness]
        {
            if (UIX11Backend* self = liveness->backend.load())
                self->DrawNow();
        });
}

void UIX11Backend::DrawNow()
{
    // Cleared before the drawing, so that a request made during DrawStep queues another draw
    // instead of being merged into the one now running.
    m_redrawPending.store(false);
    if (IsLive() && m_window != nullptr)
    {
        // Tells RequestRedraw that the request comes from the draw step itself, which it refuses
        // when the window has no root element.
        m_inDraw = true;
        m_window->DrawStep();
        m_inDraw = false;
    }
}

void UIX11Backend::Present(const PBufferWindow& bitmap)
{
    if (!IsMainThread())
    {
        // The bitmap may change before the main thread gets to it: ask for
        // a draw there instead.
        RequestRedraw(PRect());
        return;
    }
    if (!IsLive() || bitmap.pixels == nullptr)
        return;
    const PRect frame = FramePoints();
    // The bitmap and the window can differ in size around a resize, so only the part they share is
    // sent. A bitmap 800 wide in a window of 600 pixels shows its first 600.
    const int width = std::min(bitmap.width, ToPixels(frame.Width(), m_scale));
    const int height = std::min(bitmap.height, ToPixels(frame.Height(), m_scale));
    if (width <= 0 || height <= 0)
        return;
    PutImage(bitmap, width, height);
    m_presents.fetch_add(1);
}

// Tries the cheapest way first: shared memory, then a plain put of the same words, then a
// conversion for other visuals. The row stride comes from the whole bitmap, while width and height
// are the clipped part.
void UIX11Backend::PutImage(const PBufferWindow& bitmap, int width, int height)
{
    Display* display = Dpy(m_display);
    const ::Window xid = static_cast<::Window>(m_xid.load());
    GC gc = static_cast<GC>(m_gc);
    const int rowBytes = bitmap.width * 4;
    // The segment is sized for the whole bitmap, not the clipped part, so it need not grow when
    // more of the bitmap becomes visible.
    if (m_directPixels && !m_shmDisabled && EnsureShm(bitmap.width, bitmap.height))
    {
        // The server may still be reading the previous frame from the same memory, and copying
        // over it would show a mix of two frames.
        WaitForShmCompletion();
        XImage* image = m_shm->image;
        // Copied row by row because the strides can differ: a segment made for 800 pixels has 3200
        // bytes per row, while a bitmap 600 wide has 2400.
        for (int y = 0; y < height; ++y)
            std::memcpy(image->data + size_t(y) * image->bytes_per_line,
                        bitmap.pixels + size_t(y) * rowBytes, size_t(width) * 4);
        // The last argument asks for a completion event. HandleEvent or WaitForShmCompletion takes
        // it and clears the busy flag set below.
        XShmPutImage(display, xid, gc, image, 0, 0, 0, 0, width, height, True);
        m_shm->busy = true;
        XFlush(display);
        return;
    }
    if (m_directPixels)
    {
        // Our pixels are already a little-endian 32-bit ZPixmap; Xlib swaps
        // them for a big-endian server.
        XImage image{};
        image.width = bitmap.width;
        image.height = bitmap.height;
        image.format = ZPixmap;
        // Borrowed from the bitmap. This image lives on the stack and must not go to
        // XDestroyImage, which would free the caller's pixels. XPutImage has taken its copy by the
        // time it returns.
        image.data = reinterpret_cast<char*>(bitmap.pixels);
        image.byte_order = LSBFirst;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = LSBFirst;
        image.bitmap_pad = 32;
        image.depth = 24;
        image.bytes_per_line = rowBytes;
        image.bits_per_pixel = 32;
        image.red_mask = 0xFF0000;
        image.green_mask = 0xFF00;
        image.blue_mask = 0xFF;
        // Fills in the image's function pointers, which XPutImage needs. If it rejects the fields,
        // the converting path below still draws the picture.
        if (XInitImage(&image) != 0)
        {
            XPutImage(display, xid, gc, &image, 0, 0, 0, 0, width, height);
            XFlush(display);
            return;
        }
    }
    // Another visual: convert pixel by pixel.
    Visual* visual = static_cast<Visual*>(m_visual);
    // Created without data, because the row length is known only after Xlib has worked it out for
    // this depth.
    XImage* image =
        XCreateImage(display, visual, m_depth, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (image == nullptr)
        return;
    // Allocated with malloc because XDestroyImage releases the data with free.
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * height));
    if (image->data == nullptr)
    {
        XDestroyImage(image);
        return;
    }
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* row = bitmap.pixels + size_t(y) * rowBytes;
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* p = row + x * 4;
            // The bytes in memory are blue, green, red and a fourth that is not used, so red is at
            // index 2.
            const unsigned long pixel = PutChannel(p[2], visual->red_mask) |
                                        PutChannel(p[1], visual->green_mask) |
                                        PutChannel(p[0], visual->blue_mask);
            // Used instead of writing to memory directly, since it takes care of the image's own
            // pixel size and byte order.
            XPutPixel(image, x, y, pixel);
        }
    }
    XPutImage(display, xid, gc, image, 0, 0, 0, 0, width, height);
    XDestroyImage(image); // frees the data too
    XFlush(display);
}

// Makes sure there is a segment of at least this size. One of 800 by 600 also serves 700 by 500,
// but 900 by 500 replaces it with one of exactly that size. False sends PutImage to its other ways
// of drawing.
bool UIX11Backend::EnsureShm(int width, int height)
{
    if (m_shm != nullptr && m_shm->width >= width && m_shm->height >= height)
        return true;
    if (m_shmTried && m_shm == nullptr)
        return false; // refused before: the server cannot reach our memory
    // Marked before the attempt, so a failure at any later step leaves the flag set and m_shm
    // null, and the next frame doesn't try again.
    m_shmTried = true;
    FreeShm();
    Display* display = Dpy(m_display);
    if (XShmQueryExtension(display) == False)
        return false;
    auto* shm = new Shm;
    shm->image = XShmCreateImage(display, static_cast<Visual*>(m_visual), 24, ZPixmap, nullptr,
                                 &shm->info, width, height);
    // The rows are copied as they are, so the server's format must be 32 bits per pixel with the
    // low byte first.
    if (shm->image == nullptr || shm->image->bits_per_pixel != 32 ||
        shm->image->byte_order != LSBFirst)
    {
        if (shm->image != nullptr)
            XDestroyImage(shm->image);
        delete shm;
        return false;
    }
    const size_t bytes = size_t(shm->image->bytes_per_line) * height;
    shm->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm->info.shmid < 0)
    {
        XDestroyImage(shm->image);
        delete shm;
        return false;
    }
    shm->info.shmaddr = static_cast<char*>(shmat(shm->info.shmid, nullptr, 0));
    // shmat reports failure as -1, not as null.
    if (shm->info.shmaddr == reinterpret_cast<char*>(-1))
    {
        // Nobody is attached yet, so the segment goes at once. System V segments outlive the
        // process if they are not removed.
        shmctl(shm->info.shmid, IPC_RMID, nullptr);
        XDestroyImage(shm->image);
        delete shm;
        return false;
    }
    shm->image->data = shm->info.shmaddr;
    shm->info.readOnly = False;
    m_display->BeginErrorTrap();
    // The return value only says that the request was sent. A server that can't reach the segment,
    // a remote one for example, answers with an X error, so both are checked.
    const Bool attached = XShmAttach(display, &shm->info);
    const int error = m_display->EndErrorTrap(); // syncs: the server attached or refused
    // Marked for removal now; it goes when both sides detached.
    shmctl(shm->info.shmid, IPC_RMID, nullptr);
    if (attached == False || error != 0)
    {
        shmdt(shm->info.shmaddr);
        // The mapping ended with shmdt, so the image must not keep a pointer into it.
        shm->image->data = nullptr;
        XDestroyImage(shm->image);
        delete shm;
        return false;
    }
    shm->width = width;
    shm->height = height;
    m_shm = shm;
    return true;
}

// Returns once the server no longer reads the segment. It first looks for a completion event that
// is already there and makes a round trip only if there is none.
void UIX11Backend::WaitForShmCompletion()
{
    if (m_shm == nullptr || !m_shm->busy)
        return;
    Display* display = Dpy(m_display);
    const int completion = XShmGetEventBase(display) + ShmCompletion;
    XEvent event;
    // Takes out only this kind of event for this window. Other events stay in the queue, in order,
    // for the normal dispatch.
    if (XCheckTypedWindowEvent(display, static_cast<::Window>(m_xid.load()), completion, &event) ==
        False)
    {
        // After a round trip the server has finished the put: the segment is
        // ours again; its completion event is taken off the queue.
        XSync(display, False);
        XCheckTypedWindowEvent(display, static_cast<::Window>(m_xid.load()), completion, &event);
    }
    // Cleared even when no event was found, because XSync returns only after the server has
    // handled the put.
    m_shm->busy = false;
}

void UIX11Backend::FreeShm()
{
    if (m_shm == nullptr)
        return;
    Display* display = Dpy(m_display);
    WaitForShmCompletion();
    // The order matters: the put has finished, the server detaches, and only then is our own
    // mapping dropped. The segment was marked for removal when it was made, so the last detach
    // releases it.
    XShmDetach(display, &m_shm->info);
    XSync(display, False);
    shmdt(m_shm->info.shmaddr);
    m_shm->image->data = nullptr;
    XDestroyImage(m_shm->image);
    delete m_shm;
    m_shm = nullptr;
}

// ---- Mouse state ----

void UIX11Backend::MouseState(PPoint* inWindow, PPoint* onScreen, unsigned* buttons) const
{
    // These zeros are the answer when there is no display: both positions at the origin and no
    // button pressed. A null output pointer is skipped.
    int wx = 0, wy = 0, rx = 0, ry = 0;
    unsigned mask = 0;
    if (m_display != nullptr)
        m_display->QueryPointer(IsLive() ? m_xid.load() : 0, &wx, &wy, &rx, &ry, &mask);
    if (inWindow != nullptr)
        *inWindow = PPoint(wx / m_scale, wy / m_scale);
    if (onScreen != nullptr)
        *onScreen = PPoint(rx / m_scale, ry / m_scale);
    if (buttons != nullptr)
        *buttons = PressedButtons(mask);
}

// ---- Events ----

void UIX11Backend::FrameChanged(int x, int y, int width, int height, bool rootCoordinates)
{
    Display* display = Dpy(m_display);
    // A real ConfigureNotify gives the position relative to the parent, which under many window
    // managers is their frame. One sent by the window manager itself already has root coordinates,
    // and HandleEvent tells them apart by send_event.
    if (!rootCoordinates)
    {
        ::Window child = 0;
        m_display->BeginErrorTrap();
        XTranslateCoordinates(display, static_cast<::Window>(m_xid.load()),
                              RootWindow(display, m_display->Screen()), 0, 0, &x, &y, &child);
        m_display->EndErrorTrap();
    }
    const float w = width / m_scale;
    const float h = height / m_scale;
    bool resized;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Compared in pixels to avoid rounding drift. A width of 100.5 points at scale 1.5 was
        // sent as 151 pixels; taking it back would give 100.67, but 151 equals 151, so the 100.5
        // is kept.
        resized = ToPixels(m_frame.Width(), m_scale) != width ||
                  ToPixels(m_frame.Height(), m_scale) != height;
        // A size we asked for keeps its exact points; another one (the
        // host's, the window manager's) is taken from the pixels.
        if (resized)
            m_frame = PRect(0.0f, 0.0f, w, h);
        m_frame.OffsetTo(x / m_scale, y / m_scale);
    }
    // Called after the lock is released, so the kit window can ask for the frame again without
    // blocking.
    if (resized && m_window != nullptr)
    {
        m_window->KitWindow()->resized(w, h);
        RequestRedraw(PRect());
    }
}

void UIX11Backend::HandleEvent(_XEvent* xevent)
{
    XEvent* event = reinterpret_cast<XEvent*>(xevent);
    Display* display = Dpy(m_display);
    const ::Window xid = static_cast<::Window>(m_xid.load());
    if (m_window == nullptr || !m_exists.load())
        return;
    // Tested ahead of the switch because the number of an extension event is known only at run
    // time and can't be a case label.
    if (m_shm != nullptr && event->type == XShmGetEventBase(display) + ShmCompletion)
    {
        m_shm->busy = false;
        return;
    }
    CustomVisageApplicationWindow* kit = m_window->KitWindow();
    switch (event->type)
    {
    case Expose:
    {
        const XExposeEvent& e = event->xexpose;
        m_window->Invalidate(
            PRect(float(e.x), float(e.y), float(e.x + e.width), float(e.y + e.height)), 0, nullptr);
        RequestRedraw(PRect());
        break;
    }
    case ConfigureNotify:
        if (event->xconfigure.window == xid)
            FrameChanged(event->xconfigure.x, event->xconfigure.y, event->xconfigure.width,
                         event->xconfigure.height, event->xconfigure.send_event != 0);
        break;
    case MapNotify:
        m_mapped = true;
        break;
    case UnmapNotify:
        m_mapped = false;
        break;
    case DestroyNotify:
        if (event->xdestroywindow.window == xid)
        {
            // The host destroyed its window and ours with it.
            print_log_message_full(kLogToConsole, nullptr, 0,
                                   "X11 window: 0x%lx was destroyed under us", xid);
            // m_exists stays true: the graphics context, segment and colormap are still ours to
            // free. This flag only keeps DestroyOnMainThread from destroying the window again.
            m_destroyedByServer.store(true);
            m_mapped = false;
        }
        break;
    case FocusIn:
    case FocusOut:
    {
        // These notices concern the pointer's position or a child window, not a change of focus
        // that the kit window should hear about.
        if (event->xfocus.detail == NotifyPointer || event->xfocus.detail == NotifyInferior)
            break;
        const bool focused = event->type == FocusIn;
        // The exchange reports real changes only, so a repeated notice does not call the kit
        // window twice.
        if (m_focus.exchange(focused) != focused)
            kit->focusChanged(focused);
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        HandleButton(xevent);
        break;
    case MotionNotify:
    {
        // Only the newest position of a burst matters.
        XEvent next;
        while (XCheckTypedWindowEvent(display, xid, MotionNotify, &next) != False)
            *event = next;
        const XMotionEvent& e = event->xmotion;
        UIKitMouseEvent mouse;
        mouse.x = e.x / m_scale;
        mouse.y = e.y / m_scale;
        // Combines the buttons held during the motion. Nonzero makes it a drag, zero a plain move.
        mouse.button = KitButtons(e.state);
        mouse.modifiers = UIX11Keys::KitModifiers(e.state);
        if (mouse.button != 0)
            kit->mouseDrag(mouse);
        else
            kit->mouseMove(mouse);
        break;
    }
    case EnterNotify:
        // Starting or ending a pointer grab also produces crossing events, with another mode,
        // although the pointer has not moved. Those are skipped, here and for leaving.
        if (event->xcrossing.mode == NotifyNormal)
            kit->mouseEnter();
        break;
    case LeaveNotify:
        if (event->xcrossing.mode == NotifyNormal)
            kit->mouseExit();
        break;
    case KeyPress:
    case KeyRelease:
        HandleKey(xevent);
        break;
    case ClientMessage:
    {
        const XClientMessageEvent& e = event->xclient;
        // The window is not closed here: the kit window is told and decides. The format is checked
        // before the data is read as longs.
        if (e.message_type == static_cast<::Atom>(m_display->Atom("WM_PROTOCOLS")) &&
            e.format == 32 &&
            static_cast<::Atom>(e.data.l[0]) ==
                static_cast<::Atom>(m_display->Atom("WM_DELETE_WINDOW")))
            kit->CloseRequested();
        break;
    }
    default:
        break;
    }
}

void UIX11Backend::HandleButton(_XEvent* xevent)
{
    const XButtonEvent& e = reinterpret_cast<XEvent*>(xevent)->xbutton;
    CustomVisageApplicationWindow* kit = m_window->KitWindow();
    const unsigned modifiers = UIX11Keys::KitModifiers(e.state);
    // X reports each wheel step as a press and a release of a button from 4 to 7. Only the press
    // counts, otherwise one step would scroll twice.
    if (e.button >= 4 && e.button <= 7)
    {
        if (e.type != ButtonPress)
            return;
        // 4/5 vertical, 6/7 horizontal: the horizontal bar listens to the
        // wheel with Shift. Core wheel steps are never a trackpad's.
        UIKitWheelEvent wheel;
        wheel.x = e.x / m_scale;
        wheel.y = e.y / m_scale;
        // Buttons 4 and 6 scroll by 1, 5 and 7 by -1. Button 7, for example, arrives as dy -1 with
        // Shift added to the modifiers.
        wheel.dy = (e.button == 4 || e.button == 6) ? 1.0f : -1.0f;
        wheel.precise = false;
        wheel.modifiers = e.button >= 6 ? (modifiers | kKitModShift) : modifiers;
        kit->mouseWheel(wheel);
        return;
    }
    if (e.button < 1 || e.button > 3)
        return;
    UIKitMouseEvent mouse;
    mouse.x = e.x / m_scale;
    mouse.y = e.y / m_scale;
    mouse.button = e.button == 1   ? kKitButtonLeft
                   : e.button == 2 ? kKitButtonMiddle
                                   : kKitButtonRight;
    mouse.modifiers = modifiers;
    if (e.type == ButtonRelease)
    {
        kit->mouseUp(mouse);
        return;
    }
    if (!m_focus.load())
        RequestKeyboardFocus(); // inside a host, keys come only with focus
    // Server time is in milliseconds and wraps; the difference is taken in
    // 32 bits.
    const uint32_t time = static_cast<uint32_t>(e.time);
    // The unsigned subtraction stays right across the wrap: a last click 100 ms before it and a
    // new one 50 ms after it give a gap of 150.
    const uint32_t gap = time - m_lastClickTime;
    // The gap is turned from milliseconds into microseconds to match kDoubleClickTime, so 300 ms
    // is compared as 300000; the wider type keeps the product from overflowing. The count goes on
    // past two, so a third quick click reports 3, while another button starts again at 1.
    if (static_cast<int>(mouse.button) == m_lastButton && m_clickCount > 0 &&
        int64_t(gap) * 1000 < kDoubleClickTime)
        ++m_clickCount;
    else
        m_clickCount = 1;
    m_lastButton = static_cast<int>(mouse.button);
    m_lastClickTime = time;
    mouse.clicks = m_clickCount;
    kit->mouseDown(mouse);
}

void UIX11Backend::HandleKey(_XEvent* xevent)
{
    XEvent* event = reinterpret_cast<XEvent*>(xevent);
    Display* display = Dpy(m_display);
    CustomVisageApplicationWindow* kit = m_window->KitWindow();
    bool repeat = false;
    // Reads what has already arrived without waiting for more. A count above zero also guarantees
    // that XPeekEvent below does not block.
    if (event->type == KeyRelease && XEventsQueued(display, QueuedAfterReading) > 0)
    {
        // Auto-repeat arrives as a release and a press of the same key at
        // the same time: one repeated press, no release.
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == KeyPress && next.xkey.window == event->xkey.window &&
            next.xkey.keycode == event->xkey.keycode && next.xkey.time == event->xkey.time)
        {
            // Takes the press off the queue so it isn't delivered a second time, and lets it stand
            // in for the release. The code below then sees a KeyPress.
            XNextEvent(display, &next);
            *event = next;
            repeat = true;
        }
    }
    UIKitKeyEvent key;
    if (!UIX11Keys::TranslateKeyEvent(xevent, &key))
        return;
    // Either source can mark the key as repeated, and a flag set by the translation is kept.
    key.repeat = key.repeat || repeat;
    if (event->type == KeyPress)
        kit->keyPress(key);
    else
        kit->keyRelease(key);
}

// ---- Tracking ----

int UIX11Backend::NextTrackingEvent(int64_t deadline)
{
    // The base class handles the cases without a window or off the main thread, where Xlib must
    // not be used.
    if (m_display == nullptr || !m_exists.load() || !IsMainThread())
        return UIPlatformBackend::NextTrackingEvent(deadline);
    Display* display = Dpy(m_display);
    const ::Window xid = static_cast<::Window>(m_xid.load());
    for (;;)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            // The press's implicit grab sends motion and the release here,
            // wherever the pointer is.
            if (event.xany.window == xid)
            {
                // Left drags and the left release are consumed here and only reported through the
                // return value. HandleEvent does not see them, so the kit window gets no mouseDrag
                // or mouseUp for them.
                if (event.type == MotionNotify && (event.xmotion.state & Button1Mask) != 0)
                {
                    XEvent next;
                    // Skips to the newest position, so a slow caller does not lag behind the
                    // pointer.
                    while (XCheckTypedWindowEvent(display, xid, MotionNotify, &next) != False)
                        event = next;
                    return UIWindowBase::kTrackingLeftDrag;
                }
                if (event.type == ButtonRelease && event.xbutton.button == 1)
                    return UIWindowBase::kTrackingLeftUp;
            }
            m_display->Dispatch(reinterpret_cast<_XEvent*>(&event));
            if (!m_exists.load())
                return UIWindowBase::kTrackingNone;
        }
        // Redraws and other main-thread work go on while tracking.
        PMainQueue::Main().Drain();
        // Checked after the queue has been emptied, so events that have already arrived are still
        // handled when the deadline is in the past.
        if (p_system_time() >= deadline)
            return UIWindowBase::kTrackingNone;
        m_display->WaitForEvents(deadline);
    }
}

// Dispatches normally until a button is released or the deadline passes. It returns 2 for the left
// button, 4 for the right one and 0 when time runs out.
int UIX11Backend::DispatchEventsUntil(int64_t deadline)
{
    if (m_display == nullptr || !m_exists.load() || !IsMainThread())
        return UIPlatformBackend::DispatchEventsUntil(deadline);
    Display* display = Dpy(m_display);
    for (;;)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            // Unlike in NextTrackingEvent the release is dispatched before it is reported, so its
            // window handles it too. The window is not compared, so a release in any window of
            // this display ends the wait.
            m_display->Dispatch(reinterpret_cast<_XEvent*>(&event));
            if (event.type == ButtonRelease && event.xbutton.button == 1)
                return 2;
            if (event.type == ButtonRelease && event.xbutton.button == 3)
                return 4;
        }
        PMainQueue::Main().Drain();
        if (p_system_time() >= deadline)
            return 0;
        m_display->WaitForEvents(deadline);
    }
}

// ---- Dialogs, menus, drags and cursors ----
// The dialog, menu, drag and cursor layers do the work; they carry requests
// to the main thread themselves.

int UIX11Backend::AskOKCancel(const char* title, const char* text)
{
    return UIX11AskOKCancel(title, text);
}

int UIX11Backend::AskYesNo(const char* title, const char* text)
{
    return UIX11AskYesNo(title, text);
}

int UIX11Backend::AskYesNoCancel(const char* title, const char* text)
{
    return UIX11AskYesNoCancel(title, text);
}

// Blocks only on the main thread with wait set. Without it the dialog is queued, and the texts are
// copied into strings because the caller's pointers may be gone by the time the queue runs.
void UIX11Backend::Alert(const char* title, const char* text, bool wait)
{
    if (wait || !IsMainThread())
    {
        // Off the main thread the dialog layer posts it and does not wait.
        UIX11Alert(title, text, true);
        return;
    }
    // On the main thread a dialog is modal: one that must not wait (a failed
    // surface allocation inside a resize) is shown from the queue instead.
    PMainQueue::Main().Submit([headline = std::string(title != nullptr ? title : ""),
                               body = std::string(text != nullptr ? text : "")]
                              { UIX11Alert(headline.c_str(), body.c_str(), true); });
}

void UIX11Backend::PopUp(PPoint where, UIPopUp* popUp, UIElement* element)
{
    (void)element;
    if (popUp == nullptr)
        return;
    UIX11PopUp(m_xid.load(), where, popUp);
}

void UIX11Backend::Drag(PMessage* message, PBufferWindow* image, PPoint offset)
{
    // The kit window arms drags (UIWindowVisage::Drag); the native drag
    // starts in BeginFileDrag.
    (void)message, (void)image, (void)offset;
}

// When no drag can start, the kit window still has to be told to clean up, since it has already
// armed the drag. Only a null kit ends without that.
void UIX11Backend::BeginFileDrag(CustomVisageApplicationWindow* kit, const char* path)
{
    if (kit == nullptr)
        return;
    // StartDrag cleans up itself when it cannot start.
    if (!m_exists.load() || path == nullptr)
        kit->cleanupDragDropSource();
    else
        UIX11Dnd::StartDrag(kit, m_xid.load(), path);
}

void UIX11Backend::SetCursorShape(int32_t shape)
{
    if (!m_exists.load())
        return;
    if (IsMainThread())
    {
        UIX11SetCursorShape(m_xid.load(), shape);
        return;
    }
    auto liveness = m_liveness;
    // The id is read when the task runs, not captured now, because the window may have been
    // destroyed in between.
    RunOnMainThread(
        [liveness, shape]
        {
            if (UIX11Backend* self = liveness->backend.load(); self != nullptr && self->Exists())
                UIX11SetCursorShape(self->m_xid.load(), shape);
        });
}

// ---- Clipboard ----

void UIX11Backend::SetClipboardText(const char* text)
{
    // The X clipboard is used only on the main thread. Other threads, and a process without that
    // clipboard, get the base class's version.
    if (!IsMainThread() || UIX11Clipboard::Default() == nullptr)
    {
        UIPlatformBackend::SetClipboardText(text);
        return;
    }
    UIX11Clipboard::Default()->SetText(text != nullptr ? text : "");
}

PString UIX11Backend::ClipboardText()
{
    if (!IsMainThread() || UIX11Clipboard::Default() == nullptr)
        return UIPlatformBackend::ClipboardText();
    std::string text;
    // A failed read and an empty clipboard look the same to the caller: both give an empty string.
    if (!UIX11Clipboard::Default()->GetText(&text))
        return PString("");
    return PString(text.c_str());
}
