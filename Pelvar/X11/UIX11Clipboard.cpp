// The CLIPBOARD selection on X: ownership with a hidden window, answers to
// conversion requests (TARGETS, TIMESTAMP, UTF8_STRING, INCR for large
// texts) and pastes that wait for the owner with a deadline.
#include "UIX11Clipboard.h"

#include "PLog.h"
#include "UIX11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

namespace
{

// Larger pastes are refused: nothing a text field holds comes near it, and
// an owner that keeps sending cannot make us grow without end.
constexpr size_t kMaxPasteBytes = 64u << 20;
// An INCR transfer whose requestor stops asking is dropped after this.
constexpr int64_t kTransferTimeout = 10000000;
// Each INCR transfer holds a copy of the text: requests beyond this many
// at once are refused rather than letting requestors pile up copies.
constexpr size_t kMaxTransfers = 8;

int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct EventMatch
{
    ::Window window;
    int type;
    Atom atom;
};

Bool MatchEvent(::Display*, XEvent* event, XPointer argument)
{
    const auto* match = reinterpret_cast<const EventMatch*>(argument);
    if (event->type != match->type || event->xany.window != match->window)
        return False;
    if (match->type == PropertyNotify)
        return event->xproperty.atom == match->atom && event->xproperty.state == PropertyNewValue
                   ? True
                   : False;
    if (match->type == SelectionNotify)
        return event->xselection.selection == match->atom ? True : False;
    return True;
}

Bool MatchSelectionTraffic(::Display*, XEvent* event, XPointer)
{
    // Deletes of properties drive INCR transfers we send.
    const bool step = event->type == PropertyNotify && event->xproperty.state == PropertyDelete;
    return event->type == SelectionRequest || event->type == SelectionClear || step ? True : False;
}

} // namespace

// An INCR transfer to one requestor: the text goes out a chunk at a time,
// each after the requestor deleted the one before.
struct UIX11Clipboard::Impl
{
    struct Transfer
    {
        ::Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::string data;
        size_t offset = 0;
        int64_t started = 0;
    };

    Atom clipboard = 0;
    Atom utf8 = 0;
    Atom textPlain = 0;
    Atom targets = 0;
    Atom timestamp = 0;
    Atom incr = 0;
    Atom property = 0;
    size_t chunk = 0;
    int filter = -1;
    std::vector<Transfer> transfers;

    // Whether the event is a step of one of our INCR transfers; sends the
    // next chunk when it is.
    bool Step(::Display* display, UIX11Display* owner, XEvent* event);
    void DropStale();
};

bool UIX11Clipboard::Impl::Step(::Display* display, UIX11Display* owner, XEvent* event)
{
    if (event->type != PropertyNotify || event->xproperty.state != PropertyDelete)
        return false;
    for (size_t i = 0; i < transfers.size(); i++)
    {
        Transfer& transfer = transfers[i];
        if (transfer.requestor != event->xproperty.window ||
            transfer.property != event->xproperty.atom)
            continue;
        const size_t left = transfer.data.size() - transfer.offset;
        const size_t count = std::min(left, chunk);
        owner->BeginErrorTrap();
        // The last step is the zero-length property that ends the transfer.
        XChangeProperty(
            display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(transfer.data.data()) + transfer.offset,
            static_cast<int>(count));
        const bool failed = owner->EndErrorTrap() != 0;
        transfer.offset += count;
        if (count == 0 || failed)
        {
            // Our own windows keep the events they asked for.
            if (!failed && !owner->IsRegistered(transfer.requestor))
            {
                owner->BeginErrorTrap();
                XSelectInput(display, transfer.requestor, NoEventMask);
                owner->EndErrorTrap();
            }
            transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return true;
    }
    return false;
}

void UIX11Clipboard::Impl::DropStale()
{
    const int64_t now = NowMicroseconds();
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                   [now](const Transfer& transfer)
                                   { return now - transfer.started > kTransferTimeout; }),
                    transfers.end());
}

UIX11Clipboard::UIX11Clipboard(UIX11Display* display) : m_display(display)
{
    if (display == nullptr || display->Display() == nullptr)
        return;
    ::Display* x = display->Display();
    m_impl = new Impl;
    m_impl->clipboard = static_cast<Atom>(display->Atom("CLIPBOARD"));
    m_impl->utf8 = static_cast<Atom>(display->Atom("UTF8_STRING"));
    m_impl->textPlain = static_cast<Atom>(display->Atom("text/plain;charset=utf-8"));
    m_impl->targets = static_cast<Atom>(display->Atom("TARGETS"));
    m_impl->timestamp = static_cast<Atom>(display->Atom("TIMESTAMP"));
    m_impl->incr = static_cast<Atom>(display->Atom("INCR"));
    m_impl->property = static_cast<Atom>(display->Atom("CANTIVO_CLIPBOARD"));
    // Requests are limited in 4-byte units; keep well below, and bounded.
    long maximum = XExtendedMaxRequestSize(x);
    if (maximum == 0)
        maximum = XMaxRequestSize(x);
    m_impl->chunk = std::clamp<size_t>(static_cast<size_t>(maximum) * 4 / 2, 4096, 256 * 1024);

    XSetWindowAttributes attributes = {};
    attributes.event_mask = PropertyChangeMask;
    const ::Window window =
        XCreateWindow(x, static_cast<::Window>(display->Root()), -10, -10, 1, 1, 0, 0, InputOnly,
                      CopyFromParent, CWEventMask, &attributes);
    if (window == 0)
    {
        delete m_impl;
        m_impl = nullptr;
        return;
    }
    m_window = window;
    display->RegisterWindow(window, [this](_XEvent* event) { HandleEvent(event); });
    // INCR steps arrive as events of the requestor's window, which is not
    // ours to route.
    m_impl->filter = display->AddEventFilter(
        [this](_XEvent* event) {
            return m_impl->Step(m_display->Display(), m_display, reinterpret_cast<XEvent*>(event));
        });
}

UIX11Clipboard::~UIX11Clipboard()
{
    if (m_impl == nullptr)
        return;
    m_display->RemoveEventFilter(m_impl->filter);
    m_display->UnregisterWindow(m_window);
    ::Display* x = m_display->Display();
    XDestroyWindow(x, static_cast<::Window>(m_window));
    XFlush(x);
    delete m_impl;
}

UIX11Clipboard* UIX11Clipboard::Default()
{
    static UIX11Clipboard* clipboard = []
    {
        UIX11Display* display = UIX11Display::Default();
        if (display == nullptr)
            return static_cast<UIX11Clipboard*>(nullptr);
        auto* made = new UIX11Clipboard(display);
        if (!made->IsValid())
        {
            delete made;
            return static_cast<UIX11Clipboard*>(nullptr);
        }
        return made;
    }();
    return clipboard;
}

bool UIX11Clipboard::WaitForEvent(int type, uint64_t atom, _XEvent* out, int64_t deadline)
{
    ::Display* x = m_display->Display();
    const ::Window window = static_cast<::Window>(m_window);
    EventMatch match{window, type, static_cast<Atom>(atom)};
    XFlush(x);
    for (;;)
    {
        // Selection traffic of every window is served meanwhile: the owner
        // this paste waits for may be another of our windows (a second
        // clipboard, a drag source).
        XEvent event;
        while (XCheckIfEvent(x, &event, MatchSelectionTraffic, nullptr))
            m_display->Dispatch(reinterpret_cast<_XEvent*>(&event));
        if (XCheckIfEvent(x, &event, MatchEvent, reinterpret_cast<XPointer>(&match)))
        {
            *reinterpret_cast<XEvent*>(out) = event;
            return true;
        }
        const int64_t now = NowMicroseconds();
        if (now >= deadline)
            return false;
        XFlush(x);
        pollfd descriptor = {ConnectionNumber(x), POLLIN, 0};
        const int64_t wait = std::min<int64_t>((deadline - now + 999) / 1000, 100);
        poll(&descriptor, 1, static_cast<int>(std::max<int64_t>(wait, 1)));
    }
}

uint64_t UIX11Clipboard::ServerTime()
{
    // A zero-length append changes nothing but brings a PropertyNotify with
    // the server's time, which ownership must be taken with.
    ::Display* x = m_display->Display();
    XChangeProperty(x, static_cast<::Window>(m_window), m_impl->property, XA_STRING, 8,
                    PropModeAppend, nullptr, 0);
    XEvent event;
    if (!WaitForEvent(PropertyNotify, m_impl->property, reinterpret_cast<_XEvent*>(&event),
                      NowMicroseconds() + kDefaultTimeout))
        return CurrentTime;
    return event.xproperty.time;
}

void UIX11Clipboard::ClearProperty()
{
    XDeleteProperty(m_display->Display(), static_cast<::Window>(m_window), m_impl->property);
}

bool UIX11Clipboard::SetText(const std::string& text)
{
    if (m_impl == nullptr)
        return false;
    ::Display* x = m_display->Display();
    m_text = text;
    const uint64_t time = ServerTime();
    XSetSelectionOwner(x, m_impl->clipboard, static_cast<::Window>(m_window),
                       static_cast<Time>(time));
    m_owner = XGetSelectionOwner(x, m_impl->clipboard) == static_cast<::Window>(m_window);
    m_ownedSince = static_cast<unsigned long>(time);
    if (!m_owner)
    {
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "Clipboard: the X server did not give us CLIPBOARD");
        m_text.clear();
    }
    return m_owner;
}

bool UIX11Clipboard::OwnsClipboard()
{
    if (m_impl == nullptr || !m_owner)
        return false;
    return XGetSelectionOwner(m_display->Display(), m_impl->clipboard) ==
           static_cast<::Window>(m_window);
}

bool UIX11Clipboard::GetText(std::string* out, int64_t timeoutMicroseconds)
{
    if (m_impl == nullptr || out == nullptr)
        return false;
    ::Display* x = m_display->Display();
    const ::Window window = static_cast<::Window>(m_window);
    const ::Window owner = XGetSelectionOwner(x, m_impl->clipboard);
    if (owner == None)
        return false;
    if (owner == window && m_owner)
    {
        *out = m_text;
        return true;
    }
    const int64_t deadline = NowMicroseconds() + std::max<int64_t>(timeoutMicroseconds, 0);
    ClearProperty();
    XConvertSelection(x, m_impl->clipboard, m_impl->utf8, m_impl->property, window, CurrentTime);
    XEvent event;
    if (!WaitForEvent(SelectionNotify, m_impl->clipboard, reinterpret_cast<_XEvent*>(&event),
                      deadline))
    {
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "Clipboard: the owner did not answer in time");
        return false;
    }
    if (event.xselection.property == None)
        return false;

    // Reads and deletes our property; false for anything but 8-bit text.
    auto read = [&](std::string* into, bool* incremental)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, window, m_impl->property, 0, LONG_MAX / 4, True, AnyPropertyType,
                               &type, &format, &count, &after, &data) != Success)
            return false;
        bool good = false;
        if (type == m_impl->incr)
        {
            *incremental = true;
            good = true;
        }
        else if ((type == m_impl->utf8 || type == XA_STRING || type == m_impl->textPlain) &&
                 format == 8 && after == 0 && into->size() + count <= kMaxPasteBytes)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*>(data);
            if (type == XA_STRING)
            {
                // ISO 8859-1 from an owner that only speaks STRING.
                for (unsigned long i = 0; i < count; i++)
                {
                    const unsigned char c = bytes[i];
                    if (c < 0x80)
                        *into += static_cast<char>(c);
                    else
                    {
                        *into += static_cast<char>(0xC0 | (c >> 6));
                        *into += static_cast<char>(0x80 | (c & 0x3F));
                    }
                }
            }
            else
                into->append(reinterpret_cast<const char*>(bytes), count);
            good = true;
        }
        else
            print_log_message_full(kLogToConsole, nullptr, 0,
                                   "Clipboard: refused a reply of type %lu, format %d", type,
                                   format);
        if (data != nullptr)
            XFree(data);
        return good;
    };

    // The notice of the reply's property is still queued; it must not be
    // taken for a chunk of an INCR transfer. No chunk can come before the
    // read below deletes the property.
    EventMatch stale{window, PropertyNotify, m_impl->property};
    XEvent old;
    while (XCheckIfEvent(x, &old, MatchEvent, reinterpret_cast<XPointer>(&stale)))
    {
    }
    std::string text;
    bool incremental = false;
    if (!read(&text, &incremental))
        return false;
    if (incremental)
    {
        // The delete of the INCR property (done by reading) asks for the
        // first chunk; a zero-length chunk ends the transfer.
        for (;;)
        {
            if (!WaitForEvent(PropertyNotify, m_impl->property, reinterpret_cast<_XEvent*>(&event),
                              deadline))
            {
                print_log_message_full(kLogToConsole, nullptr, 0,
                                       "Clipboard: an incremental paste stopped");
                return false;
            }
            const size_t before = text.size();
            bool again = false;
            if (!read(&text, &again) || again)
                return false;
            if (text.size() == before)
                break;
        }
    }
    // A text ends at its first zero byte.
    const size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    *out = std::move(text);
    return true;
}

void UIX11Clipboard::AnswerRequest(_XEvent* xevent)
{
    const XSelectionRequestEvent& request = reinterpret_cast<XEvent*>(xevent)->xselectionrequest;
    ::Display* x = m_display->Display();
    XSelectionEvent reply = {};
    reply.type = SelectionNotify;
    reply.display = x;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = None;
    reply.time = request.time;
    // Obsolete clients name no property: the target's name is used.
    const Atom property = request.property != None ? request.property : request.target;
    const bool ours = request.selection == m_impl->clipboard && m_owner &&
                      (request.time == CurrentTime || request.time >= m_ownedSince);
    m_impl->DropStale();
    m_display->BeginErrorTrap();
    if (ours && request.target == m_impl->targets)
    {
        const Atom offered[] = {m_impl->targets, m_impl->timestamp, m_impl->utf8,
                                m_impl->textPlain};
        XChangeProperty(x, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 4);
        reply.property = property;
    }
    else if (ours && request.target == m_impl->timestamp)
    {
        const long time = static_cast<long>(m_ownedSince);
        XChangeProperty(x, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        reply.property = property;
    }
    else if (ours && (request.target == m_impl->utf8 || request.target == m_impl->textPlain) &&
             (m_text.size() <= m_impl->chunk || m_impl->transfers.size() < kMaxTransfers))
    {
        if (m_text.size() <= m_impl->chunk)
            XChangeProperty(x, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_text.data()),
                            static_cast<int>(m_text.size()));
        else
        {
            // Too large for one request: INCR, steps driven by the
            // requestor's deletes (Impl::Step).
            XSelectInput(x, request.requestor, PropertyChangeMask);
            const long size = static_cast<long>(m_text.size());
            XChangeProperty(x, request.requestor, property, m_impl->incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            Impl::Transfer transfer;
            transfer.requestor = request.requestor;
            transfer.property = property;
            transfer.type = request.target;
            transfer.data = m_text;
            transfer.started = NowMicroseconds();
            m_impl->transfers.push_back(std::move(transfer));
        }
        reply.property = property;
    }
    XSendEvent(x, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    if (m_display->EndErrorTrap() != 0)
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "Clipboard: the requesting window went away");
    m_answered++;
}

void UIX11Clipboard::HandleEvent(_XEvent* xevent)
{
    if (m_impl == nullptr || xevent == nullptr)
        return;
    XEvent* event = reinterpret_cast<XEvent*>(xevent);
    switch (event->type)
    {
    case SelectionRequest:
        AnswerRequest(xevent);
        break;
    case SelectionClear:
        // A clear from before our latest ownership is stale.
        if (event->xselectionclear.selection == m_impl->clipboard &&
            (event->xselectionclear.time == CurrentTime ||
             event->xselectionclear.time >= m_ownedSince))
        {
            m_owner = false;
            m_text.clear();
        }
        break;
    default:
        break;
    }
}
