// The CLIPBOARD selection under a real X server: text copied in our editor
// is read by another X client (its own connection, on its own thread), text
// another client owns is pasted into our editor, large texts travel by INCR
// both ways, two clipboards of ours serve each other, and owners that
// refuse, answer wrongly or not at all leave the paste empty.
#include "UIX11Clipboard.h"
#include "PSystemTime.h"
#include "UIHeadlessBackend.h"
#include "UIKitEvents.h"
#include "UIKitTextEditor.h"
#include "UIX11Display.h"
#include "X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

const int32_t kCommand = static_cast<int32_t>(kKitModCommand);

// A window's clipboard on the X server, as the X11 window backend offers
// it: everything else of the backend stays headless.
class X11ClipboardBackend : public UIHeadlessBackend
{
public:
    void SetClipboardText(const char* text) override
    {
        // Null becomes the empty text here, so SetText receives a valid C string either way.
        UIX11Clipboard::Default()->SetText(text != nullptr ? text : "");
    }
    PString ClipboardText() override
    {
        std::string text;
        // The result can be dropped because a failed read leaves the string as it was, here empty,
        // so a refused paste yields an empty PString.
        UIX11Clipboard::Default()->GetText(&text);
        return PString(text.c_str(), static_cast<int>(text.size()));
    }
};

// How another client answers conversion requests.
struct OwnerScript
{
    // Raw bytes of the answer. For formats above 8 the length should be a multiple of the item
    // size, since Serve divides it into whole items.
    std::string text;
    Atom type = 0; // 0: UTF8_STRING
    int format = 8;
    // Texts longer than this go by INCR in chunks of this size (0: never).
    size_t incrChunk = 0;
    // Answers with a SelectionNotify whose property is None, which is how X reports a failed
    // conversion.
    bool refuse = false;
    // Takes the request and sends no reply, so the asker has to run into its own time-out.
    bool silent = false;
};

// Another X client: its own connection and window, used by one thread.
class OtherClient
{
public:
    OtherClient()
    {
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr)
            return;
        m_window =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        // Fetch needs this mask: without it no PropertyNotify reaches this window and an INCR
        // transfer would stall after its first step.
        XSelectInput(m_display, m_window, PropertyChangeMask);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        m_property = XInternAtom(m_display, "OTHER_CLIENT", False);
        XSync(m_display, False);
    }
    ~OtherClient()
    {
        // The thread must end first. It uses the connection closed below, and destroying a
        // std::thread that is still joinable ends the program.
        Stop();
        if (m_display != nullptr)
        {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    bool IsOpen() const { return m_display != nullptr; }
    Atom Utf8() const { return m_utf8; }
    Atom Targets() const { return m_targets; }

    // Owns CLIPBOARD and answers requests on a thread of its own until
    // Stop; returns once it owns the selection.
    void Own(OwnerScript script)
    {
        // Ownership is taken on the caller's thread and synced, so a paste started right after Own
        // already meets this owner. Requests that arrive before Serve runs wait in the
        // connection's queue.
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this, script] { Serve(script); });
    }
    // Ends the thread and may be called repeatedly. The stop flag is not cleared again, so one
    // object serves for a single Own or Request; a second would give up as soon as it had to wait.
    void Stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    // Asks for the clipboard in the target on a thread of its own; Done()
    // tells when the answer is in.
    void Request(Atom target)
    {
        // The result is complete before m_done is set, so whoever sees Done() as true can take it.
        m_thread = std::thread(
            [this, target]
            {
                m_result.ok = Fetch(target, &m_result.text, &m_result.type);
                m_done.store(true);
            });
    }
    bool Done() const { return m_done.load(); }
    struct Result
    {
        bool ok = false;
        std::string text;
        Atom type = 0;
    };
    // Call it after Done() is true: Stop also makes a Fetch that is still waiting give up, which
    // would leave ok false.
    Result Take()
    {
        Stop();
        return m_result;
    }

private:
    // Takes events off the queue until one of the wanted type comes and discards the others for
    // good. newValue matters for PropertyNotify alone: true waits for a written property, as a
    // reader does, false for a deleted one, as an INCR sender does. The deadline is looked at once
    // the queue is empty.
    bool WaitFor(int type, XEvent* event, int64_t deadline, bool newValue = true)
    {
        for (;;)
        {
            while (XPending(m_display) > 0)
            {
                XNextEvent(m_display, event);
                if (event->type != type)
                    continue;
                if (type == PropertyNotify &&
                    (event->xproperty.state == PropertyNewValue) != newValue)
                    continue;
                return true;
            }
            if (p_system_time() >= deadline || m_stop.load())
                return false;
            pollfd descriptor = {ConnectionNumber(m_display), POLLIN, 0};
            // Sleeps at most 10 ms at a time, so that a Stop from the other thread is noticed soon
            // even when the server sends nothing.
            poll(&descriptor, 1, 10);
        }
    }

    // Appends the property's bytes to the text and deletes the property in the same request.
    // During INCR that deletion is what asks the owner for the next chunk. A property that does
    // not exist also returns true, with nothing appended.
    bool ReadProperty(Window window, std::string* into, Atom* type, bool* incremental)
    {
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, m_property, 0, LONG_MAX / 4, True,
                               AnyPropertyType, type, &format, &count, &after, &data) != Success)
            return false;
        *incremental = *type == m_incr;
        // The value of an INCR property is a size announcement and not text, so it is left out.
        if (!*incremental && data != nullptr)
        {
            // Xlib hands 32-bit items over as longs.
            const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
            // With 8-byte longs, two atoms of format 32 arrive as 16 bytes, not 8. The TARGETS
            // check in the first test divides by sizeof(long) for the same reason.
            into->append(reinterpret_cast<const char*>(data), count * unit);
        }
        if (data != nullptr)
            XFree(data);
        return true;
    }

    bool Fetch(Atom target, std::string* text, Atom* type)
    {
        // One deadline of five seconds covers the whole fetch, all INCR chunks included.
        const int64_t deadline = p_system_time() + 5000000;
        XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
        XFlush(m_display);
        XEvent event;
        if (!WaitFor(SelectionNotify, &event, deadline) || event.xselection.property == None)
            return false;
        bool incremental = false;
        if (!ReadProperty(m_window, text, type, &incremental))
            return false;
        if (!incremental)
            return true;
        // The first ReadProperty deleted the INCR property, which started the transfer. An owner
        // that writes the property before sending SelectionNotify caused a PropertyNotify that
        // WaitFor has already discarded, so the first one seen here belongs to a chunk.
        for (;;)
        {
            if (!WaitFor(PropertyNotify, &event, deadline))
                return false;
            const size_t before = text->size();
            if (!ReadProperty(m_window, text, type, &incremental))
                return false;
            // A chunk that adds nothing is the empty one that marks the end.
            if (text->size() == before)
                return true;
        }
    }

    void Serve(const OwnerScript& script)
    {
        const Atom type = script.type != 0 ? script.type : m_utf8;
        // Xlib reads 32-bit items from longs.
        const int unit = script.format == 32 ? static_cast<int>(sizeof(long)) : script.format / 8;
        while (!m_stop.load())
        {
            XEvent event;
            // No time limit: an idle owner waits here until Stop is called. Other events, such as
            // the loss of the selection, are discarded by WaitFor.
            if (!WaitFor(SelectionRequest, &event, INT64_MAX))
                return;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (script.silent)
                continue;
            XSelectionEvent reply = {};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            reply.property = script.refuse ? None : request.property;
            bool incremental = false;
            // TARGETS is answered before the INCR branch, so the list of targets goes out whole
            // even when the text itself is sent in chunks.
            if (!script.refuse && request.target == m_targets)
            {
                const Atom offered[] = {m_targets, m_utf8};
                XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(offered),
                                2);
            }
            else if (!script.refuse && script.incrChunk > 0 &&
                     script.text.size() > script.incrChunk)
            {
                // The property to watch is on the requestor's window, so its deletions must be
                // selected there, and before the reply goes out, or the first one could be missed.
                // Event masks are kept per client, so the requestor's own selection is unaffected.
                XSelectInput(m_display, request.requestor, PropertyChangeMask);
                const long size = static_cast<long>(script.text.size());
                XChangeProperty(m_display, request.requestor, request.property, m_incr, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
                incremental = true;
            }
            else if (!script.refuse)
                XChangeProperty(m_display, request.requestor, request.property, type, script.format,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(script.text.data()),
                                static_cast<int>(script.text.size()) / unit);
            // Sent after the property is stored, because the requestor reads the property as soon
            // as this event arrives.
            XSendEvent(m_display, request.requestor, False, NoEventMask,
                       reinterpret_cast<XEvent*>(&reply));
            XFlush(m_display);
            if (!incremental)
                continue;
            // Each delete of the property asks for the next chunk; an empty
            // one ends.
            size_t offset = 0;
            for (;;)
            {
                XEvent step;
                // Each step has five seconds of its own. A requestor that stops reading ends the
                // whole serving thread, not just this transfer.
                if (!WaitFor(PropertyNotify, &step, p_system_time() + 5000000, false))
                    return;
                if (step.xproperty.window != request.requestor ||
                    step.xproperty.atom != request.property)
                    continue;
                // For the 1500014 bytes of LargeText and chunks of 65536 this gives 22 full
                // chunks, one of 58222 bytes, and then a count of 0, whose empty write ends the
                // transfer.
                const size_t count = std::min(script.incrChunk, script.text.size() - offset);
                XChangeProperty(m_display, request.requestor, request.property, type, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(script.text.data()) + offset,
                                static_cast<int>(count));
                XFlush(m_display);
                offset += count;
                if (count == 0)
                    break;
            }
        }
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_utf8 = 0;
    Atom m_targets = 0;
    Atom m_incr = 0;
    Atom m_property = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    // Written by the thread of Request and read by Take after the join, so it needs no lock.
    Result m_result;
};

// Our main thread serves the display while the other client works. The
// other client's end wakes nothing here, so the wait is sliced.
bool PumpUntilDone(const OtherClient& other)
{
    const int64_t deadline = p_system_time() + 10000000;
    // Each slice lasts 10 ms, so the finished flag is noticed soon after the other thread sets it,
    // while ten seconds bound the whole wait.
    while (!other.Done() && p_system_time() < deadline)
        UIX11Display::Default()->PumpUntil([&] { return other.Done(); }, p_system_time() + 10000);
    return other.Done();
}

std::string LargeText()
{
    std::string text;
    // One repeat is 23 bytes, so the loop stops at 65218 repeats, 1500014 bytes. The literal is
    // split after \x9F because the following "e" is a hex digit and would be read as part of the
    // escape.
    while (text.size() < 1500000)
        text += "Gr\xC3\xBC\xC3\x9F"
                "e \xE2\x82\xAC 0123456789 ";
    return text;
}

struct ClipboardFixture : ::testing::Test
{
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        if (UIX11Display::Default() == nullptr || UIX11Clipboard::Default() == nullptr)
            GTEST_SKIP() << "no X server";
        editor.SetClipboardBackend(&backend);
    }

    // Declared before the editor, so it is destroyed after it and the pointer given to the editor
    // stays valid for the editor's whole life.
    X11ClipboardBackend backend;
    UIKitTextEditor editor;
};

TEST_F(ClipboardFixture, TextCopiedInOurEditorIsReadByAnotherClient)
{
    CANTIVO_REQUIRE_DISPLAY();
    editor.SetText("Gr\xC3\xBC\xC3\x9F"
                   "e \xE2\x82\xAC!");
    editor.SelectAll();
    ASSERT_TRUE(editor.HandleKeyDown('c', kCommand, "c"));
    EXPECT_TRUE(UIX11Clipboard::Default()->OwnsClipboard());
    // The default clipboard is shared by the tests, so the count is compared with this starting
    // value and not with zero.
    const int answered = UIX11Clipboard::Default()->CountAnsweredRequests();

    OtherClient other;
    ASSERT_TRUE(other.IsOpen());
    other.Request(other.Targets());
    ASSERT_TRUE(PumpUntilDone(other));
    OtherClient::Result targets = other.Take();
    ASSERT_TRUE(targets.ok);
    ASSERT_EQ(targets.type, XA_ATOM);
    ASSERT_EQ(targets.text.size() % sizeof(long), 0u);
    std::vector<Atom> offered(targets.text.size() / sizeof(long));
    std::memcpy(offered.data(), targets.text.data(), targets.text.size());
    EXPECT_NE(std::find(offered.begin(), offered.end(), other.Utf8()), offered.end());

    OtherClient reader;
    reader.Request(reader.Utf8());
    ASSERT_TRUE(PumpUntilDone(reader));
    const OtherClient::Result text = reader.Take();
    ASSERT_TRUE(text.ok);
    EXPECT_EQ(text.type, reader.Utf8());
    EXPECT_EQ(text.text, "Gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x82\xAC!");
    // One answer for TARGETS and one for the text.
    EXPECT_EQ(UIX11Clipboard::Default()->CountAnsweredRequests(), answered + 2);
}

TEST_F(ClipboardFixture, TextAnotherClientOwnsIsPastedIntoOurEditor)
{
    CANTIVO_REQUIRE_DISPLAY();
    // Taking the selection first gives the ownership check at the end something to lose.
    UIX11Clipboard::Default()->SetText("ours");
    OtherClient other;
    ASSERT_TRUE(other.IsOpen());
    OwnerScript script;
    script.text = "l\xC3\xADnea \xE2\x9C\x93\nzwei";
    other.Own(script);

    editor.SetText("[]");
    // Puts the caret between the brackets, so the result shows that the paste went in there and
    // replaced nothing.
    editor.Select(1, 1);
    ASSERT_TRUE(editor.HandleKeyDown('v', kCommand, "v"));
    // Single line: the line break became a space.
    EXPECT_EQ(editor.Text(), "[l\xC3\xADnea \xE2\x9C\x93 zwei]");
    // Our ownership ended when the other client took the selection.
    EXPECT_FALSE(UIX11Clipboard::Default()->OwnsClipboard());
    other.Stop();
}

TEST_F(ClipboardFixture, LargeTextsTravelIncrementallyBothWays)
{
    CANTIVO_REQUIRE_DISPLAY();
    const std::string large = LargeText();
    ASSERT_TRUE(UIX11Clipboard::Default()->SetText(large));
    OtherClient reader;
    ASSERT_TRUE(reader.IsOpen());
    reader.Request(reader.Utf8());
    ASSERT_TRUE(PumpUntilDone(reader));
    const OtherClient::Result result = reader.Take();
    ASSERT_TRUE(result.ok);
    // The sizes are compared on their own, and the contents as a bool, so a failure prints two
    // numbers and not megabytes of text.
    EXPECT_EQ(result.text.size(), large.size());
    EXPECT_TRUE(result.text == large);

    OtherClient owner;
    OwnerScript script;
    script.text = large;
    // 65536 is no multiple of the 23-byte repeat: the first chunk ends after one byte of the
    // three-byte euro sign. The chunks must therefore be joined as bytes before they are treated
    // as text.
    script.incrChunk = 65536;
    owner.Own(script);
    std::string pasted;
    ASSERT_TRUE(UIX11Clipboard::Default()->GetText(&pasted, 10000000));
    EXPECT_EQ(pasted.size(), large.size());
    EXPECT_TRUE(pasted == large);
    owner.Stop();
}

TEST_F(ClipboardFixture, TwoOfOurClipboardsServeEachOtherWithoutWaiting)
{
    CANTIVO_REQUIRE_DISPLAY();
    // Both clipboards use the same connection on the same thread. GetText must let the second one
    // answer while it waits itself, or the paste could not finish.
    UIX11Clipboard second(UIX11Display::Default());
    ASSERT_TRUE(second.IsValid());
    const std::string large = LargeText();
    ASSERT_TRUE(second.SetText(large));
    std::string pasted;
    const int64_t start = p_system_time();
    ASSERT_TRUE(UIX11Clipboard::Default()->GetText(&pasted));
    EXPECT_TRUE(pasted == large);
    EXPECT_LT(p_system_time() - start, 1000000);
    EXPECT_FALSE(UIX11Clipboard::Default()->OwnsClipboard());
}

TEST_F(ClipboardFixture, OwnersThatRefuseOrAnswerWronglyGiveNothing)
{
    CANTIVO_REQUIRE_DISPLAY();
    struct Case
    {
        const char* name;
        OwnerScript script;
    };
    std::vector<Case> cases(5);
    cases[0].name = "refused";
    cases[0].script.refuse = true;
    cases[1].name = "integers";
    cases[1].script.type = XA_INTEGER;
    cases[1].script.format = 32;
    // Four whole items at format 32, so the data is well formed and just its type is wrong.
    cases[1].script.text = std::string(4 * sizeof(long), 'x');
    cases[2].name = "16-bit text";
    cases[2].script.format = 16;
    // Six bytes make three 16-bit items. The type stays UTF8_STRING, so the format alone has to
    // cause the refusal.
    cases[2].script.text = "abcdef";
    cases[3].name = "silent";
    cases[3].script.silent = true;
    // Zero bytes end the text; what follows is not pasted.
    cases[4].name = "zero byte";
    // The explicit length keeps the zero byte and the "cd" behind it; built from the literal
    // alone, the string would end at "ab".
    cases[4].script.text = std::string("ab\0cd", 5);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OtherClient owner;
        ASSERT_TRUE(owner.IsOpen());
        owner.Own(c.script);
        // A marker that shows whether a failed read touched the caller's string.
        std::string pasted = "unchanged";
        // 0.2 seconds, which the silent owner uses up in full.
        const bool got = UIX11Clipboard::Default()->GetText(&pasted, 200000);
        owner.Stop();
        if (std::string(c.name) == "zero byte")
        {
            EXPECT_TRUE(got);
            EXPECT_EQ(pasted, "ab");
            continue;
        }
        EXPECT_FALSE(got);
        EXPECT_EQ(pasted, "unchanged");
    }
    // A paste from a refusing owner changes nothing in the editor.
    OtherClient owner;
    OwnerScript refusing;
    refusing.refuse = true;
    owner.Own(refusing);
    editor.SetText("keep");
    editor.HandleKeyDown('v', kCommand, "v");
    EXPECT_EQ(editor.Text(), "keep");
    owner.Stop();
}

} // namespace
