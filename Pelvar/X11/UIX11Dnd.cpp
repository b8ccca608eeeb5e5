// XDND version 5 on the display's main connection: our windows as drop
// targets for file drags, and file (or message path) drags out of them.
// Everything here runs on the main thread; the state is file-local.
#include "UIX11Dnd.h"

#include "PLog.h"
#include "UIKitWindow.h"
#include "UIX11Display.h"
#include "UIX11Keys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstring>
#include <map>

namespace
{

// Versions 3 to 5 share the messages we use; older ones differ.
constexpr long kOldestVersion = 3;
// Longest URI list we read from another client's selection.
constexpr long kMaxListBytes = 1 << 20;

// A() fills these together once, and every handler compares against them by value. The member
// named property is the one on our own window where the source leaves its converted list.
struct Atoms
{
    Atom aware, proxy, enter, position, status, leave, drop, finished, selection, typeList,
        actionCopy, uriList, targets, property;
};

// The single drag over our windows. The list is fetched asynchronously, so listReady and
// listFailed are both false while the answer is on its way. An empty list still counts as ready.
// The flag entered is set just before dragFilesEnter runs, so exit, move and drop calls go to a
// kit that has seen the enter.
struct Incoming
{
    bool active = false;
    Window source = 0;
    Window target = 0;
    int version = 0;
    bool listReady = false;
    bool listFailed = false;
    bool entered = false;
    bool dropPending = false;
    bool havePosition = false;
    int x = 0;
    int y = 0;
    UIKitPathList paths;
};

// The single drag going out of our windows. At most one position message per target waits for an
// answer: waitingStatus marks it, and positionPending notes that the pointer has moved since.
// EndDrag replaces the whole struct, so whatever must outlive the drag belongs in State.
struct Outgoing
{
    bool active = false;
    CustomVisageApplicationWindow* kit = nullptr;
    Window from = 0;
    std::string uriList;
    Window target = 0;    // the XdndAware window under the pointer
    Window messageTo = 0; // the target or its proxy
    int version = 0;
    bool waitingStatus = false;
    bool positionPending = false;
    bool accepted = false;
    int rootX = 0;
    int rootY = 0;
    Time time = CurrentTime;
    Window image = 0;
    int imageWidth = 0;
    int imageHeight = 0;
};

struct State
{
    bool filterInstalled = false;
    bool atomsReady = false;
    Atoms atoms{};
    std::map<Window, CustomVisageApplicationWindow*> windows;
    Incoming in;
    Outgoing out;
    // The selection stays ours after the drop, so a target that fetches late
    // still gets the list.
    Window selectionOwner = 0;
    // A copy of out.uriList, which EndDrag clears right after the drop message goes out, before
    // the target has had time to ask for the list.
    std::string selectionList;
};

State& S()
{
    static State state;
    return state;
}

// The format must hold exactly one %s, which is why messages without detail end in %s and pass an
// empty string. URIs from other clients go in as the argument, so percent signs in them are not
// read as format codes.
void Log(const char* format, const char* detail)
{
    print_log_message_full(kLogToConsole, nullptr, 0, format, detail != nullptr ? detail : "");
}

Display* MainDisplay()
{
    UIX11Display* display = UIX11Display::Default();
    return display != nullptr ? display->Display() : nullptr;
}

const Atoms& A()
{
    // Needs an open display, as Default() is dereferenced unchecked. The entry points test for one
    // before they come here.
    State& s = S();
    if (!s.atomsReady)
    {
        UIX11Display* d = UIX11Display::Default();
        Atoms& a = s.atoms;
        a.aware = Atom(d->Atom("XdndAware"));
        a.proxy = Atom(d->Atom("XdndProxy"));
        a.enter = Atom(d->Atom("XdndEnter"));
        a.position = Atom(d->Atom("XdndPosition"));
        a.status = Atom(d->Atom("XdndStatus"));
        a.leave = Atom(d->Atom("XdndLeave"));
        a.drop = Atom(d->Atom("XdndDrop"));
        a.finished = Atom(d->Atom("XdndFinished"));
        a.selection = Atom(d->Atom("XdndSelection"));
        a.typeList = Atom(d->Atom("XdndTypeList"));
        a.actionCopy = Atom(d->Atom("XdndActionCopy"));
        a.uriList = Atom(d->Atom("text/uri-list"));
        a.targets = Atom(d->Atom("TARGETS"));
        a.property = Atom(d->Atom("CANTIVO_XDND_LIST"));
        s.atomsReady = true;
    }
    return s.atoms;
}

void SendClient(Display* dpy, Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
    e.xclient.window = to;
    e.xclient.message_type = type;
    // With format 32, Xlib takes the five items as longs, even where a long has 64 bits, and sends
    // the low 32 bits of each.
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // The receiver belongs to another client and can vanish at any moment. The trap keeps the
    // resulting BadWindow error from reaching Xlib's default handler, which ends the process.
    UIX11Display::Default()->BeginErrorTrap();
    XSendEvent(dpy, to, False, NoEventMask, &e);
    UIX11Display::Default()->EndErrorTrap();
    XFlush(dpy);
}

// A window property of 32-bit items as longs; false when it is missing or
// of another type or format.
bool ReadLongs(Display* dpy, Window w, Atom property, Atom type, std::vector<long>* out,
               long maxItems)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    UIX11Display::Default()->BeginErrorTrap();
    const int status = XGetWindowProperty(dpy, w, property, 0, maxItems, False, type, &actualType,
                                          &actualFormat, &count, &after, &data);
    const int error = UIX11Display::Default()->EndErrorTrap();
    // A property that exists but has no items also passes, since Xlib then returns a non-null
    // buffer with a count of 0. Callers therefore test for an empty vector before they read an
    // item. On failure, out keeps what it held.
    bool ok = status == Success && error == 0 && data != nullptr && actualType == type &&
              actualFormat == 32;
    if (ok)
    {
        // Xlib hands back 32-bit items as an array of longs, so on a 64-bit system reading them as
        // 32-bit integers would give every second value wrong.
        const long* items = reinterpret_cast<const long*>(data);
        out->assign(items, items + count);
    }
    if (data != nullptr)
        XFree(data);
    return ok;
}

// ---- Target side ----

CustomVisageApplicationWindow* KitFor(Window w)
{
    auto it = S().windows.find(w);
    // Null means the window is not attached, or no longer is. Handlers use this to tell our drop
    // targets from other windows.
    return it != S().windows.end() ? it->second : nullptr;
}

void ResetIncoming()
{
    S().in = Incoming();
}

void SendStatus(Display* dpy)
{
    const Incoming& in = S().in;
    // Bit 0 of the flags accepts the drop, and bit 1 asks for position messages on every move.
    // While the list is on its way the answer is 2, a refusal that keeps positions coming. Once
    // paths are there it becomes 3, with the copy action named.
    const bool accept = in.listReady && !in.paths.empty();
    SendClient(dpy, in.source, A().status, long(in.target), accept ? 3 : 2, 0, 0,
               accept ? long(A().actionCopy) : long(None));
}

void SendFinished(Display* dpy, bool accepted)
{
    const Incoming& in = S().in;
    SendClient(dpy, in.source, A().finished, long(in.target), accepted ? 1 : 0,
               accepted ? long(A().actionCopy) : long(None), 0, 0);
}

// Delivers what the kit may see now: the enter once the list is there, the
// last position, and a drop that was waiting for the list.
void Advance(Display* dpy)
{
    // Runs after each event that could unblock something: the list arriving, its failure, or a
    // drop. If the drop came first and the list follows with one path, a single call delivers
    // enter, the last position and the drop, in that order.
    Incoming& in = S().in;
    CustomVisageApplicationWindow* kit = KitFor(in.target);
    if (kit == nullptr)
        return;
    if (in.listReady && !in.entered && !in.paths.empty())
    {
        in.entered = true;
        kit->dragFilesEnter(in.paths);
        if (in.havePosition)
            kit->dragFilesMouseMove(in.x, in.y);
    }
    if (in.dropPending && (in.listReady || in.listFailed))
    {
        // False when the list failed or held no file paths. The kit then hears nothing of the
        // drag, but the source still gets XdndFinished with 0, so it does not wait in vain.
        const bool take = in.entered;
        if (take)
            kit->dropFiles(in.paths);
        SendFinished(dpy, take);
        // After a drop the state is simply cleared, with no dragFilesExit: dropFiles is the last
        // call the kit gets for this drag.
        ResetIncoming();
    }
}

void TakeList(Display* dpy, const char* data, size_t size)
{
    Incoming& in = S().in;
    in.paths = UIX11Dnd::ParseUriList(data, size);
    // Set even when no path was usable. Otherwise a drop already waiting in dropPending would have
    // no way to finish.
    in.listReady = true;
    if (in.paths.empty())
        Log("XDND: a drag without file paths was ignored%s", "");
    Advance(dpy);
}

void OnEnter(Display* dpy, const XClientMessageEvent& m)
{
    const Window target = m.window;
    if (KitFor(target) == nullptr)
        return;
    // The version sits in the top byte: 0x05000001 shifted right by 24 gives 5, and the low bit is
    // the type-list flag tested below. The return for an unknown version leaves any drag already
    // in progress untouched.
    const int version = int((unsigned long)(m.data.l[1]) >> 24);
    if (version < kOldestVersion || version > UIX11Dnd::kVersion)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%d", version);
        Log("XDND: ignored a drag of unknown version %s", text);
        return;
    }
    const Window source = Window(m.data.l[0]);
    std::vector<long> types;
    // The message itself has room for three types. Bit 0 says the source offers more, and the full
    // list is then in a property on its window. A failed read leaves types empty, so the drag is
    // turned down below.
    if ((m.data.l[1] & 1) != 0)
    {
        if (!ReadLongs(dpy, source, A().typeList, XA_ATOM, &types, 256))
            Log("XDND: ignored a drag whose type list could not be read%s", "");
    }
    else
        types.assign(m.data.l + 2, m.data.l + 5);
    bool offersList = false;
    for (long t : types)
        offersList |= Atom(t) == A().uriList;
    // A new drag without a leave for the last one: the last one is left.
    Incoming& last = S().in;
    if (last.active && last.entered)
    {
        if (CustomVisageApplicationWindow* kit = KitFor(last.target))
            kit->dragFilesExit();
    }
    // Cleared before the type check, so a refused drag leaves no active state. Its position
    // messages then go unanswered, and a drop is answered at once by OnDrop with a refusal.
    ResetIncoming();
    if (!offersList)
    {
        Log("XDND: ignored a drag that offers no text/uri-list%s", "");
        return;
    }
    Incoming& in = S().in;
    in.active = true;
    in.source = source;
    in.target = target;
    in.version = version;
    // A drag out of one of our own windows: the list is at hand.
    if (S().out.active && S().out.from == source)
    {
        // Runs Advance at once, without a trip through the server. If our drag has ended by the
        // time this enter is handled, the ordinary conversion below is used, and
        // OnSelectionRequest answers it from selectionList.
        TakeList(dpy, S().out.uriList.data(), S().out.uriList.size());
        return;
    }
    // Removes what an earlier conversion may have left under this name before a new one is asked
    // for. The answer arrives later as SelectionNotify, and until then positions are answered with
    // a refusal.
    XDeleteProperty(dpy, target, A().property);
    XConvertSelection(dpy, A().selection, A().uriList, A().property, target, CurrentTime);
}

void OnSelectionNotify(Display* dpy, const XSelectionEvent& e)
{
    // The answer may come after the drag has left or been dropped from the state. It then finds no
    // active drag and is discarded.
    Incoming& in = S().in;
    if (!in.active || e.requestor != in.target || e.selection != A().selection)
        return;
    if (e.property == None)
    {
        Log("XDND: the source refused the text/uri-list%s", "");
        // Failure is recorded, not just logged, because a drop may already be waiting. Advance
        // then tells the source it was refused.
        in.listFailed = true;
        Advance(dpy);
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    UIX11Display::Default()->BeginErrorTrap();
    // The length counts 32-bit units: 1048576 bytes divided by 4 is 262144. Passing True deletes
    // the property once it has been read to its end. A non-zero remainder in after means a longer
    // list, which is refused whole, since a cut list could end in the middle of a path.
    const int status = XGetWindowProperty(dpy, in.target, e.property, 0, kMaxListBytes / 4, True,
                                          AnyPropertyType, &type, &format, &count, &after, &data);
    const int error = UIX11Display::Default()->EndErrorTrap();
    if (status != Success || error != 0 || data == nullptr || format != 8 || after != 0 ||
        (type != A().uriList && type != XA_STRING))
    {
        Log("XDND: ignored a text/uri-list reply of the wrong type, format or length%s", "");
        if (data != nullptr)
            XFree(data);
        in.listFailed = true;
        Advance(dpy);
        return;
    }
    // With format 8 the count is in bytes. ParseUriList copies the paths into strings, so the Xlib
    // buffer can be freed as soon as this returns.
    TakeList(dpy, reinterpret_cast<const char*>(data), size_t(count));
    XFree(data);
}

void OnPosition(Display* dpy, const XClientMessageEvent& m)
{
    Incoming& in = S().in;
    if (!in.active || Window(m.data.l[0]) != in.source || m.window != in.target)
        return;
    // Root x is in the upper 16 bits and y in the lower: 0x01F40064 is x 500, y 100. The mask
    // drops the sign bits that a 64-bit long carries when x is 32768 or more.
    const int rootX = int((unsigned long)(m.data.l[2]) >> 16) & 0xFFFF;
    const int rootY = int(m.data.l[2] & 0xFFFF);
    Window child = 0;
    int x = 0, y = 0;
    UIX11Display::Default()->BeginErrorTrap();
    XTranslateCoordinates(dpy, DefaultRootWindow(dpy), in.target, rootX, rootY, &x, &y, &child);
    UIX11Display::Default()->EndErrorTrap();
    // Kept even before the kit has been entered, so that Advance can hand over the latest position
    // as soon as the list arrives.
    in.havePosition = true;
    in.x = x;
    in.y = y;
    if (in.entered)
    {
        if (CustomVisageApplicationWindow* kit = KitFor(in.target))
            kit->dragFilesMouseMove(x, y);
    }
    // Every position of the followed drag is answered, whether accepted or not, because an XDND
    // source holds back its next position until a status comes.
    SendStatus(dpy);
}

void OnLeave(const XClientMessageEvent& m)
{
    Incoming& in = S().in;
    if (!in.active || Window(m.data.l[0]) != in.source)
        return;
    // Without an earlier dragFilesEnter the kit knows nothing of this drag, so the exit is left
    // out. The reset also discards a list still on its way.
    if (in.entered)
    {
        if (CustomVisageApplicationWindow* kit = KitFor(in.target))
            kit->dragFilesExit();
    }
    ResetIncoming();
}

void OnDrop(Display* dpy, const XClientMessageEvent& m)
{
    Incoming& in = S().in;
    if (!in.active || Window(m.data.l[0]) != in.source)
    {
        // Not a drag we follow: tell the source it is over.
        if (KitFor(m.window) != nullptr && m.data.l[0] != 0)
            SendClient(dpy, Window(m.data.l[0]), A().finished, long(m.window), 0, long(None), 0, 0);
        return;
    }
    // The drop may overtake the list. It is only noted here, and Advance delivers it now or when
    // the conversion has succeeded or failed.
    in.dropPending = true;
    Advance(dpy);
}

// ---- Source side ----

void DestroyImage(Display* dpy)
{
    Outgoing& out = S().out;
    if (out.image != 0)
    {
        XDestroyWindow(dpy, out.image);
        // Zero is what OnMotion and this function test for, so a second call does nothing and no
        // move goes to a destroyed window.
        out.image = 0;
    }
}

// The drag image in an override-redirect window centred on the pointer. Its
// input shape is empty, so the pointer finds the windows below it.
void ShowImage(Display* dpy, int rootX, int rootY)
{
    Outgoing& out = S().out;
    // The image is optional. With no pixels, or no 24-bit TrueColor visual, out.image stays 0 and
    // the drag runs without one.
    const UIKitDragImage image = CustomVisageApplicationWindow::DragImage();
    if (image.width <= 0 || image.height <= 0)
        return;
    const int screen = DefaultScreen(dpy);
    XVisualInfo info;
    if (XMatchVisualInfo(dpy, screen, 24, TrueColor, &info) == 0)
        return;
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    // A window whose visual differs from its parent's needs its own colormap and border pixel. If
    // they were inherited from the root, creation could fail with BadMatch.
    attributes.colormap = XCreateColormap(dpy, RootWindow(dpy, screen), info.visual, AllocNone);
    attributes.border_pixel = 0;
    out.image = XCreateWindow(dpy, RootWindow(dpy, screen), rootX - image.width / 2,
                              rootY - image.height / 2, unsigned(image.width),
                              unsigned(image.height), 0, 24, InputOutput, info.visual,
                              CWOverrideRedirect | CWColormap | CWBorderPixel, &attributes);
    // Kept so OnMotion can centre the window without asking for the image again: with a width of
    // 64 and the pointer at x 500, the left edge is at 468.
    out.imageWidth = image.width;
    out.imageHeight = image.height;
    int eventBase = 0, errorBase = 0;
    // Without the Shape extension the image itself lies under the pointer, and FindTarget stops
    // when it meets it.
    if (XShapeQueryExtension(dpy, &eventBase, &errorBase))
        XShapeCombineRectangles(dpy, out.image, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // Mapped before drawing, because pixels put into an unmapped window are lost.
    // Override-redirect windows are mapped without the window manager, so drawing can follow at
    // once.
    XMapRaised(dpy, out.image);
    // Premultiplied pixels over black are the pixels themselves.
    std::vector<uint32_t> pixels(image.pixels);
    XImage* ximage =
        XCreateImage(dpy, info.visual, 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                     unsigned(image.width), unsigned(image.height), 32, image.width * 4);
    if (ximage != nullptr)
    {
        GC gc = XCreateGC(dpy, out.image, 0, nullptr);
        XPutImage(dpy, out.image, gc, ximage, 0, 0, 0, 0, unsigned(image.width),
                  unsigned(image.height));
        XFreeGC(dpy, gc);
        ximage->data = nullptr; // the vector owns the pixels
        XDestroyImage(ximage);
    }
    XFreeColormap(dpy, attributes.colormap);
}

// The deepest XdndAware window under the root position (ours included), its
// XDND version and where to send messages (its proxy when it has one).
Window FindTarget(Display* dpy, int rootX, int rootY, int* version, Window* messageTo)
{
    const Window root = DefaultRootWindow(dpy);
    Window found = 0;
    Window current = root;
    // Windows of other clients can go away during the walk. ReadLongs opens its own trap inside
    // this one, so the display's error traps have to nest.
    UIX11Display::Default()->BeginErrorTrap();
    for (int depth = 0; depth < 64; depth++)
    {
        Window child = 0;
        int x = 0, y = 0;
        // Each step asks which child of current holds the point and goes down into it, until there
        // is none. The walk has to pass window manager frames, which usually lack XdndAware, to
        // reach the client window inside. The limit of 64 bounds the number of server round trips.
        if (!XTranslateCoordinates(dpy, root, current, rootX, rootY, &x, &y, &child) ||
            child == None)
            break;
        current = child;
        if (current == S().out.image)
            break;
        std::vector<long> aware;
        // A deeper match replaces a shallower one. The version used is the lower of both sides: a
        // window announcing 4 is spoken to in 4, one announcing 7 in 5.
        if (ReadLongs(dpy, current, A().aware, XA_ATOM, &aware, 1) && !aware.empty() &&
            aware[0] >= kOldestVersion)
        {
            found = current;
            *version = int(aware[0] < UIX11Dnd::kVersion ? aware[0] : UIX11Dnd::kVersion);
        }
    }
    *messageTo = found;
    if (found != 0)
    {
        std::vector<long> proxy;
        if (ReadLongs(dpy, found, A().proxy, XA_WINDOW, &proxy, 1) && !proxy.empty())
        {
            // A proxy counts only when it names itself.
            std::vector<long> self;
            // An XdndProxy property can outlive the proxy it names. Reading the same property from
            // the proxy itself exposes a dead or reused window id, and messages then go straight
            // to the target.
            if (ReadLongs(dpy, Window(proxy[0]), A().proxy, XA_WINDOW, &self, 1) && !self.empty() &&
                self[0] == proxy[0])
                *messageTo = Window(proxy[0]);
        }
    }
    UIX11Display::Default()->EndErrorTrap();
    return found;
}

void SendPosition(Display* dpy)
{
    Outgoing& out = S().out;
    SendClient(dpy, out.messageTo, A().position, long(out.from), 0,
               long((out.rootX & 0xFFFF) << 16 | (out.rootY & 0xFFFF)), long(out.time),
               long(A().actionCopy));
    // Holds further positions back until OnStatus clears it. The position just sent is the newest,
    // so nothing is pending any more.
    out.waitingStatus = true;
    out.positionPending = false;
}

void LeaveTarget(Display* dpy)
{
    Outgoing& out = S().out;
    if (out.target != 0)
        SendClient(dpy, out.messageTo, A().leave, long(out.from), 0, 0, 0, 0);
    out.target = 0;
    out.messageTo = 0;
    // Acceptance and the outstanding status belong to the target being left. If they were carried
    // over, the next target could receive a drop it had not accepted, or wait for a status that is
    // not coming.
    out.accepted = false;
    out.waitingStatus = false;
    out.positionPending = false;
}

void EndDrag(Display* dpy)
{
    Outgoing& out = S().out;
    // Taken out first because the reset below clears it. It is null when DetachWindow ended the
    // drag.
    CustomVisageApplicationWindow* kit = out.kit;
    XUngrabPointer(dpy, CurrentTime);
    DestroyImage(dpy);
    // Cleared before the kit is called, so IsDragging is already false inside
    // cleanupDragDropSource and a new drag could start from there. The selection and its list stay
    // in State.
    out = Outgoing();
    // The flag goes at the end of every drag, wherever it ended.
    if (kit != nullptr)
        kit->cleanupDragDropSource();
}

void OnMotion(Display* dpy, int rootX, int rootY, Time time)
{
    Outgoing& out = S().out;
    out.rootX = rootX;
    out.rootY = rootY;
    out.time = time;
    if (out.image != 0)
        XMoveWindow(dpy, out.image, rootX - out.imageWidth / 2, rootY - out.imageHeight / 2);
    int version = 0;
    Window messageTo = 0;
    const Window target = FindTarget(dpy, rootX, rootY, &version, &messageTo);
    // The old target gets its leave before the new one gets its enter. Over a spot with no target,
    // the leave is all that is sent.
    if (target != out.target)
    {
        LeaveTarget(dpy);
        if (target == 0)
            return;
        out.target = target;
        out.messageTo = messageTo;
        out.version = version;
        // The version goes into the top byte, where OnEnter reads it. Bit 0 stays clear, as our
        // one type fits in the message and the two spare slots are None.
        SendClient(dpy, messageTo, A().enter, long(out.from), long(version) << 24,
                   long(A().uriList), 0, 0);
    }
    // If the pointer passes x 10, 20 and 30 while a status is outstanding, only the flag is set
    // each time. OnStatus then sends one position with x 30, so a slow target is not flooded.
    if (out.waitingStatus)
        out.positionPending = true;
    else
        SendPosition(dpy);
}

void OnRelease(Display* dpy, Time time)
{
    Outgoing& out = S().out;
    // Acceptance comes from the last status received. On a release before a new target has
    // answered it is still false, and the target gets a leave instead of a drop.
    if (out.target != 0 && out.accepted)
        SendClient(dpy, out.messageTo, A().drop, long(out.from), 0, long(time), 0, 0);
    else
        LeaveTarget(dpy);
    // The drag ends here without waiting for XdndFinished. The target can still fetch the list,
    // since OnSelectionRequest reads selectionList and not the outgoing state.
    EndDrag(dpy);
}

void OnStatus(Display* dpy, const XClientMessageEvent& m)
{
    Outgoing& out = S().out;
    // A status from a window already left is discarded, so its acceptance is not credited to the
    // current target. The comparison uses the target and not messageTo, as a status names the
    // target even when a proxy is in between.
    if (!out.active || Window(m.data.l[0]) != out.target)
        return;
    out.accepted = (m.data.l[1] & 1) != 0;
    out.waitingStatus = false;
    if (out.positionPending)
        SendPosition(dpy);
}

void OnSelectionRequest(Display* dpy, const XSelectionRequestEvent& r)
{
    State& s = S();
    if (r.selection != A().selection || r.owner != s.selectionOwner)
        return;
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    // Old clients may leave the property as None. By ICCCM convention the target atom then serves
    // as the property name.
    const Atom property = r.property != None ? r.property : r.target;
    UIX11Display::Default()->BeginErrorTrap();
    if (r.target == A().uriList)
    {
        // The data must be in place before the SelectionNotify below, because the requestor reads
        // the property as soon as that event arrives.
        XChangeProperty(dpy, r.requestor, property, A().uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(s.selectionList.data()),
                        int(s.selectionList.size()));
        reply.xselection.property = property;
    }
    else if (r.target == A().targets)
    {
        // An array of longs, as Xlib expects for format 32 whatever the size of a long.
        const long targets[] = {long(A().targets), long(A().uriList)};
        XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 2);
        reply.xselection.property = property;
    }
    else
        reply.xselection.property = None;
    XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
    UIX11Display::Default()->EndErrorTrap();
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Callers test for a negative value, because 0 is a valid digit.
    return -1;
}

} // namespace

void UIX11Dnd::AttachWindow(uint64_t window, CustomVisageApplicationWindow* kit)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr || window == 0 || kit == nullptr)
        return;
    State& s = S();
    if (!s.filterInstalled)
    {
        // Installed once for all windows. HandleEvent finds the right kit through the windows map,
        // so later attachments only add an entry.
        display->AddEventFilter([](_XEvent* event) { return UIX11Dnd::HandleEvent(event); });
        s.filterInstalled = true;
    }
    s.windows[Window(window)] = kit;
    // From the first window of ours on, p_modifiers asks the server.
    UIX11Keys::InstallModifierReader();
    // A long, not an int, because format 32 data is read from memory as longs.
    const long version = kVersion;
    display->BeginErrorTrap();
    XChangeProperty(display->Display(), Window(window), A().aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    display->EndErrorTrap();
}

void UIX11Dnd::DetachWindow(uint64_t window)
{
    State& s = S();
    auto it = s.windows.find(Window(window));
    if (it == s.windows.end())
        return;
    CustomVisageApplicationWindow* kit = it->second;
    // Removed first, so that KitFor no longer finds the kit. An incoming drag over this window is
    // then forgotten without a dragFilesExit.
    s.windows.erase(it);
    if (s.in.active && s.in.target == Window(window))
        ResetIncoming();
    if (s.out.active && s.out.kit == kit)
    {
        // The kit window goes with its window: nothing may call it later.
        s.out.kit = nullptr;
        if (Display* dpy = MainDisplay())
        {
            LeaveTarget(dpy);
            EndDrag(dpy);
        }
    }
    // From here on, requests for the old list match no owner and are left unanswered by
    // OnSelectionRequest.
    if (s.selectionOwner == Window(window))
        s.selectionOwner = 0;
}

bool UIX11Dnd::HandleEvent(_XEvent* event)
{
    Display* dpy = MainDisplay();
    if (event == nullptr || dpy == nullptr)
        return false;
    XEvent* e = reinterpret_cast<XEvent*>(event);
    State& s = S();
    switch (e->type)
    {
    case ClientMessage:
    {
        const Atoms& a = A();
        const Atom type = e->xclient.message_type;
        // Other client messages, such as those of the window manager, are passed on unconsumed.
        if (type != a.enter && type != a.position && type != a.leave && type != a.drop &&
            type != a.status && type != a.finished)
            return false;
        // The handlers read the data as longs, which holds only for format 32.
        if (e->xclient.format != 32)
        {
            Log("XDND: ignored a message of the wrong format%s", "");
            return true;
        }
        if (type == a.enter)
            OnEnter(dpy, e->xclient);
        else if (type == a.position)
            OnPosition(dpy, e->xclient);
        else if (type == a.leave)
            OnLeave(e->xclient);
        else if (type == a.drop)
            OnDrop(dpy, e->xclient);
        else if (type == a.status)
            OnStatus(dpy, e->xclient);
        // XdndFinished is consumed without a handler, since OnRelease has already ended our drag
        // by then.
        return true;
    }
    case SelectionNotify:
        // Selection traffic for the clipboard and others goes on to its own handlers. The two
        // cases below make the same test.
        if (e->xselection.selection != A().selection)
            return false;
        OnSelectionNotify(dpy, e->xselection);
        return true;
    case SelectionRequest:
        if (e->xselectionrequest.selection != A().selection)
            return false;
        OnSelectionRequest(dpy, e->xselectionrequest);
        return true;
    case SelectionClear:
        if (e->xselectionclear.selection != A().selection)
            return false;
        // Another client has taken the selection, usually by starting its own drag. The list stays
        // in memory but is no longer served.
        if (e->xselectionclear.window == s.selectionOwner)
            s.selectionOwner = 0;
        return true;
    case MotionNotify:
        if (!s.out.active)
            return false;
        OnMotion(dpy, e->xmotion.x_root, e->xmotion.y_root, e->xmotion.time);
        return true;
    case ButtonRelease:
        if (!s.out.active)
            return false;
        OnRelease(dpy, e->xbutton.time);
        return true;
    case ButtonPress:
        // Further button presses are swallowed while our drag runs, so views do not react to them.
        return s.out.active;
    default:
        return false;
    }
}

bool UIX11Dnd::StartDrag(CustomVisageApplicationWindow* kit, uint64_t window, const char* path)
{
    Display* dpy = MainDisplay();
    State& s = S();
    if (dpy == nullptr || kit == nullptr || window == 0 || path == nullptr || path[0] == 0 ||
        s.out.active)
    {
        // A refused start still has to clear the kit's drag source, except when this same kit
        // already runs the drag: cleaning up then would pull the source from under it.
        if (kit != nullptr && !(s.out.active && s.out.kit == kit))
            kit->cleanupDragDropSource();
        return false;
    }
    // With owner events off, pointer events go to this window even over other applications. That
    // is how HandleEvent can follow the drag across the whole screen.
    const int grab = XGrabPointer(dpy, Window(window), False,
                                  ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (grab != GrabSuccess)
    {
        Log("XDND: the pointer could not be grabbed for a drag%s", "");
        kit->cleanupDragDropSource();
        return false;
    }
    // The state changes only after the grab has succeeded, so a failed start leaves the earlier
    // selection and its list alone.
    s.out = Outgoing();
    s.out.active = true;
    s.out.kit = kit;
    s.out.from = Window(window);
    s.out.uriList = UriListFor(path);
    s.selectionOwner = Window(window);
    s.selectionList = s.out.uriList;
    // Ownership is taken before the first OnMotion below, because a target may ask for the list as
    // soon as it gets the enter.
    XSetSelectionOwner(dpy, A().selection, Window(window), CurrentTime);
    Window rootReturn = 0, childReturn = 0;
    int rootX = 0, rootY = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &rootReturn, &childReturn, &rootX, &rootY, &wx, &wy,
                  &mask);
    ShowImage(dpy, rootX, rootY);
    // A motion made up from the queried position enters the window already under the pointer, so
    // the drag does not wait for the user to move.
    OnMotion(dpy, rootX, rootY, CurrentTime);
    XFlush(dpy);
    return true;
}

bool UIX11Dnd::IsDragging()
{
    return S().out.active;
}

std::vector<std::string> UIX11Dnd::ParseUriList(const char* data, size_t size)
{
    std::vector<std::string> paths;
    if (data == nullptr)
        return paths;
    size_t start = 0;
    while (start < size)
    {
        size_t end = start;
        // Either CR or LF ends a line. The usual CR LF therefore yields one empty line between
        // entries, which is skipped below, and a last line without an ending is still read.
        while (end < size && data[end] != '\n' && data[end] != '\r')
            end++;
        const std::string line(data + start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // A raw NUL would cut the path where the file calls take it: the
        // line names another file than the one dragged.
        if (line.find('\0') != std::string::npos)
        {
            Log("XDND: ignored a URI with a NUL byte: %s", line.c_str());
            continue;
        }
        std::string rest;
        if (line.compare(0, 7, "file://") == 0)
            rest = line.substr(7);
        else
        {
            Log("XDND: ignored a URI that is no file: %s", line.c_str());
            continue;
        }
        // The host part: empty or "localhost"; the path starts at its '/'.
        const size_t slash = rest.find('/');
        const std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
        if (slash == std::string::npos || (!host.empty() && host != "localhost"))
        {
            Log("XDND: ignored a file URI of another host: %s", line.c_str());
            continue;
        }
        std::string path;
        bool good = true;
        for (size_t i = slash; i < rest.size() && good; i++)
        {
            if (rest[i] != '%')
            {
                path += rest[i];
                continue;
            }
            // Both digits must lie inside the string: in "/a%20" the percent sign is at 2 and the
            // size is 5, so index 4 is still valid. An escape cut short gives -1 and the whole URI
            // is dropped. %00 is refused too, as it would put a NUL into the path.
            const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
            const int low = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
            if (high < 0 || low < 0 || (high == 0 && low == 0))
                good = false;
            else
            {
                // "%C3" gives 12 * 16 + 3 = 195. Bytes are decoded one by one, so UTF-8 names come
                // out with their original bytes.
                path += char(high * 16 + low);
                i += 2;
            }
        }
        if (!good)
        {
            Log("XDND: ignored a file URI with a bad escape: %s", line.c_str());
            continue;
        }
        paths.push_back(path);
    }
    return paths;
}

std::string UIX11Dnd::UriListFor(const char* path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char* p = path != nullptr ? path : ""; *p != 0; p++)
    {
        // Unsigned, because a plain char may be negative for bytes from 0x80 up, and the shift
        // below would then index before the start of kHex. Byte 0xE9 gives indices 14 and 9, so
        // "%E9".
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                           c == '/';
        if (plain)
            uri += char(c);
        else
        {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    uri += "\r\n";
    return uri;
}
