// XDND under the test's X server: a source client of the test's own drops
// files on a window of ours, bad XDND input is ignored, URI lists are
// parsed, and a drag out of our window reaches an XdndAware window.
#include "UIX11Dnd.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIKitWindow.h"
#include "UIWindowVisage.h"

#include "TestSupport.h"
#include "X11TestSupport.h"

#include <cstring>
#include <memory>

namespace
{

constexpr uint32_t kNoteMessage = 0x4E4F5445; // 'NOTE'

// Keeps what is dropped on it and the drag messages of its moves.
class DropElement : public UIElement
{
public:
    // The mouse-moved flag asks for MouseMoved calls, which the tests read to see whether a drag
    // reached the element and whether it carried a message.
    explicit DropElement(PRect frame)
        : UIElement(frame, "drop", UI_REQUIRES_MOUSE_MOVED_EVENTS, 0, 64000, 0, 64000, 1, 0)
    {
        // Both kinds are accepted, so one element serves the tests that drop files and the one
        // that drops a kNoteMessage.
        AcceptedDropTypes()[0] = kFileDropMessage;
        AcceptedDropTypes()[1] = kNoteMessage;
    }
    void MouseMoved(PPoint, UITransitMode transit, PMessage* message) override
    {
        // An entry is the transit number, a space and a four-letter word, such as "1 drag" or "3
        // null". The tests compare whole entries, the first character or the last four, so the
        // format must stay as it is.
        moves.push_back(std::to_string(int(transit)) + (message != nullptr ? " drag" : " null"));
    }
    void MessageDropped(PPoint point, PMessage* message) override
    {
        // The message is copied, so the tests can read it after the call that delivered it has
        // returned.
        dropped.push_back(*message);
        points.push_back(point);
    }
    std::vector<std::string> moves;
    std::vector<PMessage> dropped;
    std::vector<PPoint> points;
};

// A headless window whose kit window serves a plain X window of ours at
// (x, y), 200 x 100: the X side is XDND's alone.
struct Target
{
    // The kit window is opened first and the X window made second, since AttachWindow at the end
    // ties the two together and needs both.
    explicit Target(int x = 50, int y = 60)
    {
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 200, 100), "dnd", "Dnd", 1, 0, nullptr, nullptr,
                                    backend);
        element = new DropElement(PRect(0, 0, 200, 100));
        window->SetRootElement(element, false, true, false);
        window->OpenWindow();
        backend->Pump();
        Display* dpy = UIX11Display::Default()->Display();
        XSetWindowAttributes attributes{};
        // A window manager leaves an override-redirect window alone, so it stays at (x, y) and the
        // tests can work out root coordinates from that.
        attributes.override_redirect = True;
        xwindow = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, 200, 100, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(dpy, xwindow);
        // The server must know the window before a source on another connection looks at it or
        // sends to it.
        XSync(dpy, False);
        UIX11Dnd::AttachWindow(xwindow, window->KitWindow());
    }
    ~Target()
    {
        // Undone in reverse order: the tie goes first, while both the X window and the kit window
        // still exist.
        UIX11Dnd::DetachWindow(xwindow);
        XDestroyWindow(UIX11Display::Default()->Display(), xwindow);
        XSync(UIX11Display::Default()->Display(), False);
        // Only the window is deleted here; the backend and the element were handed to it in the
        // constructor.
        delete window;
    }
    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    DropElement* element;
    Window xwindow;
};

// An XDND source on a connection of its own: owns XdndSelection, sends the
// client messages, serves the list and records the target's answers.
struct Source
{
    Source()
    {
        // The window is never mapped. It exists to own the selection and to be the address the
        // target sends its answers to.
        window = XCreateSimpleWindow(test.display, test.Root(), 0, 0, 1, 1, 0, 0, 0);
        selection = test.Intern("XdndSelection");
        uriList = test.Intern("text/uri-list");
        // A selection has one owner at a time, so a Source made later takes it over and list
        // requests go to the newest one.
        XSetSelectionOwner(test.display, selection, window, CurrentTime);
        XSync(test.display, False);
    }
    ~Source() { XDestroyWindow(test.display, window); }

    // Sends one XDND client message. The first data item is the source window in each of them, so
    // callers give only the other four. With an empty event mask the server delivers to the client
    // that created the window.
    void Send(Window to, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = to;
        e.xclient.message_type = test.Intern(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(window);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(test.display, to, False, NoEventMask, &e);
        XSync(test.display, False);
    }
    void Enter(Window to, int version = 5)
    {
        // The version sits in the top byte: 5 gives 0x05000000. The lowest bit stays clear, which
        // says that the types are in the message itself, here one, and not in a property.
        Send(to, "XdndEnter", long(version) << 24, long(uriList), 0, 0);
    }
    void Position(Window to, int rootX, int rootY)
    {
        // Root x goes in the upper 16 bits and root y in the lower: (80, 80) is sent as
        // 0x00500050.
        Send(to, "XdndPosition", 0, (rootX << 16) | rootY, CurrentTime,
             long(test.Intern("XdndActionCopy")));
    }

    // Serves selection requests and records status and finished messages.
    void Process()
    {
        // XNextEvent blocks on an empty queue, and the target runs in this same thread, so only
        // events already there are taken.
        while (XPending(test.display) > 0)
        {
            XEvent e;
            XNextEvent(test.display, &e);
            if (e.type == SelectionRequest)
            {
                requests++;
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                // The reply repeats the request's fields, by which the requestor matches it to
                // what it asked for.
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                if (format == 8)
                    XChangeProperty(
                        test.display, r.requestor, r.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                else
                {
                    // Xlib takes format 32 data as an array of long, even where a long has 64
                    // bits. The content is no list at all; it serves the bad reply case.
                    const long items[2] = {1, 2};
                    XChangeProperty(test.display, r.requestor, r.property, uriList, 32,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(items),
                                    2);
                }
                // The notification follows the property, as the requestor reads the property when
                // it arrives.
                XSendEvent(test.display, r.requestor, False, NoEventMask, &reply);
                XSync(test.display, False);
            }
            else if (e.type == ClientMessage && e.xclient.message_type == test.Intern("XdndStatus"))
                statuses.push_back(e.xclient.data.l[1]);
            else if (e.type == ClientMessage &&
                     e.xclient.message_type == test.Intern("XdndFinished"))
            {
                // Item 1 holds the success bit and item 2 the action that was performed.
                finished.push_back(e.xclient.data.l[1]);
                finishedAction = Atom(e.xclient.data.l[2]);
            }
        }
    }

    // Pumps both sides until cond holds (3 s at most).
    bool Until(const std::function<bool()>& cond)
    {
        // The source must be served inside the wait: the target can't get its list while the test
        // only pumps the target's side.
        return x11test::PumpUntil(
            [&]
            {
                Process();
                return cond();
            });
    }

    // Declared first, so the connection is open before the constructor body uses it and still open
    // when the destructor destroys the window.
    x11test::TestConnection test;
    Window window;
    Atom selection;
    Atom uriList;
    std::string list;
    // Any value other than 8 makes Process answer with two 32-bit items in place of the list.
    int format = 8;
    // Counted when a request is served. Process sends the reply before Until checks its condition,
    // so a test that waits for the count knows the list has gone out.
    int requests = 0;
    std::vector<long> statuses;
    std::vector<long> finished;
    Atom finishedAction = 0;
};

} // namespace

TEST(UIX11Dnd, ParsesUriLists)
{
    // Four lines survive. A bad line costs only itself: other schemes and hosts, cut or non-hex
    // escapes and an escaped NUL are dropped. A bare line feed ends a line too, and the last line
    // needs no ending, so "end%41" gives "endA".
    const std::string list = "# a comment\r\n"
                             "file:///tmp/a%20b.wav\r\n"
                             "file://localhost/tmp/c.mid\r\n"
                             "http://example.org/x.wav\r\n"
                             "file://otherhost/tmp/d.wav\r\n"
                             "file:///tmp/bad%2.wav\r\n"
                             "file:///tmp/bad%zz.wav\r\n"
                             "file:///tmp/nul%00.wav\r\n"
                             "file:///tmp/%C3%BC.sf2\n"
                             "\r\n"
                             "file:///tmp/end%41";
    const std::vector<std::string> paths = UIX11Dnd::ParseUriList(list.data(), list.size());
    EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a b.wav", "/tmp/c.mid", "/tmp/\xC3\xBC.sf2",
                                               "/tmp/endA"}));
    // A null pointer gives an empty list even when the length is not zero.
    EXPECT_TRUE(UIX11Dnd::ParseUriList(nullptr, 10).empty());
    // The length of 10 ends right on the percent sign, so the escape has no digits and the line is
    // dropped.
    EXPECT_TRUE(UIX11Dnd::ParseUriList("file:///x%", 10).empty());

    // Our own lists read back as the path.
    const char* path = "/tmp/a b/ü%#.mid";
    // The space, both bytes of the u umlaut, the percent sign and the hash are escaped, the
    // slashes are not. Without "%25" a percent sign in a file name would be read back as an
    // escape.
    const std::string uri = UIX11Dnd::UriListFor(path);
    EXPECT_EQ(uri, "file:///tmp/a%20b/%C3%BC%25%23.mid\r\n");
    EXPECT_EQ(UIX11Dnd::ParseUriList(uri.data(), uri.size()), (std::vector<std::string>{path}));
}

// A raw NUL is refused like "%00": kept, "/tmp/a.mid<NUL>.txt" would open
// /tmp/a.mid. The fuzzed list (after its part byte) is one such line.
TEST(UIX11Dnd, DropsLinesWithARawNul)
{
    // The length is given because the string would otherwise end at the NUL. The first line takes
    // 24 bytes with its NUL and line ending, the second 19, which makes 43.
    const std::string list("file:///tmp/a.mid\0.txt\r\nfile:///tmp/b.mid\r\n", 43);
    EXPECT_EQ(UIX11Dnd::ParseUriList(list.data(), list.size()),
              (std::vector<std::string>{"/tmp/b.mid"}));

    const std::vector<unsigned char> fuzzed =
        cantivo_test::ReadFileBytes(cantivo_test::DataPath("Pelvar/X11/data/nul-in-uri-line"));
    // Checked before the indexing below: one part byte and ten bytes of text.
    ASSERT_EQ(fuzzed.size(), 11u);
    ASSERT_EQ(fuzzed[0], 0); // the part: a text/uri-list
    const auto* text = reinterpret_cast<const char*>(fuzzed.data()) + 1;
    EXPECT_TRUE(UIX11Dnd::ParseUriList(text, fuzzed.size() - 1).empty());
}

TEST(UIX11Dnd, TwoFilesDroppedByAnotherClientArriveInOrder)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    Target target;
    Source source;
    source.list = "file:///tmp/one%20take.wav\r\nfile:///tmp/two.mid\r\n";
    // The target announces XDND version 5 on its window as soon as it is attached.
    EXPECT_EQ(source.test.Longs(target.xwindow, "XdndAware"), (std::vector<long>{5}));

    source.Enter(target.xwindow);
    // The target asks for the list on entering, before any position. Waiting here lets the
    // position find the list already answered.
    ASSERT_TRUE(source.Until([&] { return source.requests == 1; }));
    // The window's corner is at (50, 60), so root (80, 80) is the point (30, 20) in it.
    source.Position(target.xwindow, 50 + 30, 60 + 20);
    ASSERT_TRUE(source.Until([&] { return !source.statuses.empty(); }));
    EXPECT_EQ(source.statuses.back() & 1, 1); // accepted
    EXPECT_FALSE(target.element->moves.empty());
    EXPECT_EQ(target.element->moves.back(), "1 drag");

    // The drop point is the window's mouse position.
    target.backend->SetMouse(PPoint(30, 20), PPoint(80, 80), 0);
    // XdndDrop carries a time but no coordinates, so the point has to come from elsewhere.
    source.Send(target.xwindow, "XdndDrop", 0, CurrentTime, 0, 0);
    ASSERT_TRUE(source.Until([&] { return !source.finished.empty(); }));
    EXPECT_EQ(source.finished.back(), 1);
    EXPECT_EQ(source.finishedAction, source.test.Intern("XdndActionCopy"));

    // Stops the test if nothing arrived, as the next line reads the first entry.
    ASSERT_EQ(target.element->dropped.size(), 1u);
    const PMessage& m = target.element->dropped[0];
    EXPECT_EQ(m.what, kFileDropMessage);
    ASSERT_EQ(m.CountNames("file"), 2);
    EXPECT_STREQ(m.FindString("file", 0), "/tmp/one take.wav");
    EXPECT_STREQ(m.FindString("file", 1), "/tmp/two.mid");
    EXPECT_EQ(m.FindPoint("drop_point").x, 30.0f);
    EXPECT_EQ(m.FindPoint("drop_point").y, 20.0f);
}

TEST(UIX11Dnd, LeavingEndsTheDragWithoutADrop)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    Target target;
    Source source;
    source.list = "file:///tmp/one.wav\r\n";
    source.Enter(target.xwindow);
    ASSERT_TRUE(source.Until([&] { return source.requests == 1; }));
    source.Position(target.xwindow, 60, 70);
    ASSERT_TRUE(source.Until([&] { return !source.statuses.empty(); }));
    source.Send(target.xwindow, "XdndLeave", 0, 0, 0, 0);
    // A leave is not answered, so there is nothing to wait for but time.
    x11test::PumpFor(50000);
    EXPECT_EQ(target.element->moves.back(), "3 null");
    // The window's own drag message is cleared as well, not only the element told.
    EXPECT_EQ(target.window->DragMessage()->what, 0u);
    EXPECT_TRUE(target.element->dropped.empty());

    // A new drag entering before the last one left: the last one is left.
    source.Enter(target.xwindow);
    // The list is asked for again on each enter; nothing is kept from the drag that left.
    ASSERT_TRUE(source.Until([&] { return source.requests == 2; }));
    source.Position(target.xwindow, 60, 70);
    // The source keeps its records across drags: one status came from the first drag, the second
    // is from this one.
    ASSERT_TRUE(source.Until([&] { return source.statuses.size() == 2; }));
    EXPECT_EQ(target.element->moves.back(), "1 drag");
    // This takes the selection from the first source, so the request after its enter is counted
    // here and starts at 1.
    Source second;
    second.list = "file:///tmp/two.wav\r\n";
    second.Enter(target.xwindow);
    ASSERT_TRUE(second.Until([&] { return second.requests == 1; }));
    // Only the transit number matters here, so the rest of the entry is left out of the
    // comparison.
    EXPECT_EQ(target.element->moves.back().substr(0, 1), "3");
}

TEST(UIX11Dnd, BadInputIsIgnored)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    // One target serves all the cases, so a drag left over from one of them would show in the
    // next.
    Target target;
    struct Case
    {
        const char* what;
        int version;
        // When false, the enter offers the type STRING in place of the URI list.
        bool offerList;
        int format;
        const char* list;
    };
    const Case cases[] = {
        {"unknown version", 6, true, 8, "file:///tmp/a.wav\r\n"},
        {"too old a version", 2, true, 8, "file:///tmp/a.wav\r\n"},
        {"no uri list offered", 5, false, 8, "file:///tmp/a.wav\r\n"},
        {"reply of format 32", 5, true, 32, ""},
        {"no file uris", 5, true, 8, "http://example.org/a.wav\r\nfile:///bad%G1\r\n"},
        {"empty list", 5, true, 8, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh source per case owns the selection anew and starts with no recorded answers.
        Source source;
        source.list = c.list;
        source.format = c.format;
        if (c.offerList)
            source.Enter(target.xwindow, c.version);
        else
            source.Send(target.xwindow, "XdndEnter", long(c.version) << 24,
                        long(source.test.Intern("STRING")), 0, 0);
        // A fixed time and not Until, because a refused enter may bring no request to wait for. A
        // request that did come is answered by Process, ahead of the position and the drop, which
        // go out on the same connection.
        x11test::PumpFor(30000);
        source.Process();
        source.Position(target.xwindow, 80, 80);
        source.Send(target.xwindow, "XdndDrop", 0, CurrentTime, 0, 0);
        x11test::PumpFor(50000);
        source.Process();
        EXPECT_TRUE(target.element->dropped.empty());
        // Nothing was accepted; a drop we followed is answered as refused.
        for (long status : source.statuses)
            EXPECT_EQ(status & 1, 0);
        // The loops also pass when there was no answer at all, which is as good as a refusal.
        for (long finished : source.finished)
            EXPECT_EQ(finished, 0);
        for (const std::string& move : target.element->moves)
            EXPECT_EQ(move.substr(move.size() - 4), "null");
    }
    // Messages of a drag that never entered and of the wrong format.
    Source stray;
    // Without an enter before them, these two must be ignored outright: not even a refusing status
    // is expected below.
    stray.Position(target.xwindow, 80, 80);
    stray.Send(target.xwindow, "XdndLeave", 0, 0, 0, 0);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target.xwindow;
    e.xclient.message_type = stray.test.Intern("XdndEnter");
    // Built by hand since Send always uses format 32. An enter of format 8 holds bytes, not the
    // five long items XDND defines.
    e.xclient.format = 8;
    XSendEvent(stray.test.display, target.xwindow, False, NoEventMask, &e);
    XSync(stray.test.display, False);
    x11test::PumpFor(30000);
    stray.Process();
    EXPECT_TRUE(stray.statuses.empty());
    EXPECT_TRUE(target.element->dropped.empty());
}

TEST(UIX11Dnd, ADragOutOfOurWindowReachesAnXdndAwareWindow)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    Target target; // our window, the drag's source
    Source other;  // its window is the drop target here
    // Well clear of our window, which covers x 50 to 249 and y 60 to 159, so the pointer is over
    // one or the other.
    const Window aware = other.test.MakeHostWindow(400, 300, 100, 100);
    // A long and not a uint32_t, as Xlib expects for format 32 properties.
    const long version = 5;
    XChangeProperty(other.test.display, aware, other.test.Intern("XdndAware"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
    XSelectInput(other.test.display, aware, NoEventMask);
    XSync(other.test.display, False);

    // The press on our window gives the implicit grab the drag takes over.
    int rootX = 0, rootY = 0;
    ASSERT_TRUE(other.test.ToRoot(target.xwindow, 10, 10, &rootX, &rootY));
    other.test.MoveTo(rootX, rootY);
    // The implicit grab goes to the client that selects for the press, so the mask is set on our
    // display connection and not on the test's.
    XSelectInput(UIX11Display::Default()->Display(), target.xwindow,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    other.test.Button(1, true);
    x11test::PumpFor(30000);
    // The kit window is told of the drag first, then StartDrag begins the X side with the same
    // path.
    target.window->KitWindow()->StartDragging("/tmp/out file.mid");
    ASSERT_TRUE(
        UIX11Dnd::StartDrag(target.window->KitWindow(), target.xwindow, "/tmp/out file.mid"));
    EXPECT_TRUE(UIX11Dnd::IsDragging());

    // Over the other window: an XdndEnter offering the list, then positions.
    struct Seen
    {
        std::vector<std::string> types;
        int positions = 0;
        int drops = 0;
        Window source = 0;
    } seen;
    // Plays the drop target: it records each client message and accepts each position. The
    // accepting status is needed, as an XDND source sends a drop only to a target that has
    // accepted.
    auto watch = [&]
    {
        while (XPending(other.test.display) > 0)
        {
            XEvent e;
            XNextEvent(other.test.display, &e);
            if (e.type != ClientMessage)
                continue;
            // Xlib allocates the name, so it is copied into the string and then freed.
            char* name = XGetAtomName(other.test.display, e.xclient.message_type);
            const std::string type = name != nullptr ? name : "";
            if (name != nullptr)
                XFree(name);
            seen.types.push_back(type);
            // The enter comes first and names the source window, which is where the statuses below
            // are sent.
            if (type == "XdndEnter")
                seen.source = Window(e.xclient.data.l[0]);
            if (type == "XdndPosition")
            {
                seen.positions++;
                XEvent status{};
                status.xclient.type = ClientMessage;
                // A status is addressed to the source window; its first data item names the target
                // it comes from.
                status.xclient.window = seen.source;
                status.xclient.message_type = other.test.Intern("XdndStatus");
                status.xclient.format = 32;
                status.xclient.data.l[0] = long(aware);
                status.xclient.data.l[1] = 1;
                status.xclient.data.l[4] = long(other.test.Intern("XdndActionCopy"));
                XSendEvent(other.test.display, seen.source, False, NoEventMask, &status);
                XSync(other.test.display, False);
            }
            if (type == "XdndDrop")
                seen.drops++;
        }
    };
    // XdndAware must be seen by a window the other client selected for:
    // client messages are sent to the window whatever its mask.
    other.test.MoveTo(450, 350);
    ASSERT_TRUE(x11test::PumpUntil(
        [&]
        {
            watch();
            return seen.positions > 0;
        }));
    ASSERT_FALSE(seen.types.empty());
    EXPECT_EQ(seen.types.front(), "XdndEnter");
    // The drag is sent in the name of our X window itself, not of some helper window.
    EXPECT_EQ(seen.source, Window(target.xwindow));

    // The list is served from our selection.
    const Atom property = other.test.Intern("TEST_LIST");
    // Asks for the list as a real target would, to be stored in a property on the aware window.
    // The answer needs our side to run, hence the pumping wait.
    XConvertSelection(other.test.display, other.test.Intern("XdndSelection"),
                      other.test.Intern("text/uri-list"), property, aware, CurrentTime);
    XSync(other.test.display, False);
    std::string list;
    ASSERT_TRUE(x11test::PumpUntil(
        [&]
        {
            // Read again on each round; it is empty until the owner has written the property.
            list = other.test.Text(aware, "TEST_LIST");
            return !list.empty();
        }));
    EXPECT_EQ(list, "file:///tmp/out%20file.mid\r\n");

    // Releasing drops and ends the drag; the drag-source flag is cleared.
    other.test.Button(1, false);
    ASSERT_TRUE(x11test::PumpUntil(
        [&]
        {
            watch();
            return seen.drops > 0;
        }));
    // The watcher never sends XdndFinished, so the drag counts as over without waiting for one.
    EXPECT_FALSE(UIX11Dnd::IsDragging());
    EXPECT_FALSE(target.window->KitWindow()->isDragDropSource());
    XDestroyWindow(other.test.display, aware);
}

TEST(UIX11Dnd, AMessageDraggedBetweenOurWindowsArrivesAsACopy)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    Target from(50, 60);
    // The windows cover x 50 to 249 and x 400 to 599, so they don't overlap.
    Target to(400, 60);
    // Only moves the pointer and presses the button; it takes no part in the XDND exchange.
    x11test::TestConnection input;
    XSelectInput(UIX11Display::Default()->Display(), from.xwindow,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    input.MoveTo(60, 70);
    input.Button(1, true);
    x11test::PumpFor(30000);

    PMessage note(kNoteMessage);
    note.AddInt32("pitch", 64);
    // Gives the window a message to drag where the other tests drag files.
    from.window->Drag(&note, nullptr, PPoint(), nullptr, nullptr);
    // StartDrag takes a path even when a message is dragged, and the kit window supplies it.
    const PString path = from.window->KitWindow()->startDragDropSource();
    ASSERT_TRUE(UIX11Dnd::StartDrag(from.window->KitWindow(), from.xwindow, path.String()));

    input.MoveTo(430, 80);
    // A first move on the other element shows that the drag has reached it before the button is
    // released.
    ASSERT_TRUE(x11test::PumpUntil([&] { return !to.element->moves.empty(); }));
    // The headless backend has a mouse position of its own, so it is set to match the X pointer:
    // root (430, 80) is (30, 20) in a window at (400, 60).
    to.backend->SetMouse(PPoint(30, 20), PPoint(430, 80), 0);
    x11test::PumpFor(30000);
    input.Button(1, false);
    ASSERT_TRUE(x11test::PumpUntil([&] { return !to.element->dropped.empty(); }));
    const PMessage& got = to.element->dropped[0];
    // The type and the pitch arrive unchanged, so the note was not turned into a file drop on the
    // way. The drop point is added on arrival.
    EXPECT_EQ(got.what, kNoteMessage);
    EXPECT_EQ(got.FindInt32("pitch"), 64);
    EXPECT_EQ(got.FindPoint("drop_point").x, 30.0f);
    EXPECT_FALSE(from.window->KitWindow()->isDragDropSource());
    EXPECT_FALSE(UIX11Dnd::IsDragging());
}
