/*
 * Exercises a named, prioritised tree of contexts: its ordering and ownership, the preference
 * messages nested from child to parent, message delivery through a looper, and event
 * subscriptions. The helper contexts at the top turn behaviour into plain data the tests can
 * compare: names, received messages, a destruction flag, a bound integer. Messages may arrive on a
 * looper thread, so the recorder and the event log each pair a mutex with a condition variable,
 * and tests wait for a count before they look. Declaration order matters in the tests with stack
 * objects, because a parent or a log declared first is destroyed last.
 */
#include "Context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PBuffer.h"
#include "PLooper.h"
#include "PMessage.h"
#include "PPoint.h"
#include "PRect.h"
#include "PSystemTime.h"

namespace
{

constexpr uint32_t kPing = 0x70696E67; // 'ping'

// Flattens the direct children in index order, so one vector comparison checks both membership and
// sorting.
std::vector<std::string> ChildNames(const Context& c)
{
    std::vector<std::string> names;
    for (int i = 0; i < c.CountChildren(); i++)
        names.push_back(c.ChildAt(i)->Name().String());
    return names;
}

// Records what reaches MessageReceived, on whatever thread it runs.
class RecordingContext : public Context
{
public:
    // Holds values copied out of the message, so a test can inspect them after the handler has
    // returned and the message is gone.
    struct Received
    {
        uint32_t what;
        bool hasSender;
        int64_t time;
        std::thread::id thread;
        int sequence;
    };

    RecordingContext(Context* parent, const char* name, bool withLooper = false,
                     int priority = kDefaultPriority)
        : Context(parent, name, withLooper, priority)
    {
    }
    // Stop the looper before this part of the object goes.
    ~RecordingContext() override { QuitLooper(); }

    // The constant true answer is what the handler tests look for: it shows that a stub passed
    // back the result of this method.
    bool MessageReceived(PMessage* message) override
    {
        void* sender = nullptr;
        // FindPointer returns 0 when the field exists, so hasSender tells a message wrapped with
        // its sender from one posted as it was. A message without "seq" is recorded with sequence
        // 0.
        Received r{message->what, message->FindPointer("sending_context", &sender, 0) == 0,
                   p_system_time(), std::this_thread::get_id(), message->FindInt32("seq", 0)};
        std::lock_guard<std::mutex> guard(m_mutex);
        m_received.push_back(r);
        m_changed.notify_all();
        return true;
    }

    // Waits (with a generous deadline that only guards against a hang) until
    // count messages arrived, and returns them.
    std::vector<Received> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked before sleeping, so messages that arrived earlier are not
        // missed. On timeout the shorter list is returned, which is why callers assert the size
        // before indexing.
        m_changed.wait_for(lock, std::chrono::seconds(60),
                           [&] { return m_received.size() >= count; });
        // Copied while the lock is held, so the caller can read the result without the mutex while
        // further messages arrive.
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
};

// Counts its destruction in a flag the test owns.
class TrackedContext : public Context
{
public:
    TrackedContext(Context* parent, const char* name, int priority, bool* destroyed)
        : Context(parent, name, false, priority), m_destroyed(destroyed)
    {
    }
    ~TrackedContext() override { *m_destroyed = true; }

private:
    // Not owned. The flag must outlive the context, since the destructor writes through this
    // pointer.
    bool* m_destroyed;
};

// A context with a bound variable, read once the binding exists.
class ZoomContext : public Context
{
public:
    int zoom = 0;
    // Declared after zoom, whose address it takes. The last argument, 3, is the value zoom gets
    // when the message being read has no "zoom" entry.
    Preference zoomPreference{this, &zoom, 4, "zoom", 3};

    ZoomContext(Context* parent, const char* name) : Context(parent, name)
    {
        // The read has to happen in this body: during the base constructor the binding does not
        // exist yet, and zoom's own initialiser would overwrite a value read that early.
        ReadPreferences(Preferences());
    }
};

TEST(ContextTree, ChildrenSortByDescendingPriorityStably)
{
    Context root(nullptr, "root", false, 50);
    Context first(&root, "first", false, 50);
    Context high(&root, "high", false, 70);
    Context second(&root, "second", false, 50);
    // Priority 70 moves "high" to the front although it was added second. The two contexts at 50
    // tie and keep the order in which they were added.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"high", "first", "second"}));
    EXPECT_EQ(first.Parent(), &root);
    EXPECT_EQ(second.FindRoot(), &root);
    EXPECT_EQ(root.FindRoot(), &root);

    root.RemoveChild(&high);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"first", "second"}));
    // Adding it again sorts by priority once more, so it returns to the front and not to the end
    // of the list.
    root.AddChild(&high);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"high", "first", "second"}));

    // A context never becomes its own descendant.
    root.AddChild(&root);
    // Would close a cycle, because first is already below root. Both this call and the self-add
    // before it must leave the counts at 0 and 3.
    first.AddChild(&root);
    EXPECT_EQ(first.CountChildren(), 0);
    EXPECT_EQ(root.CountChildren(), 3);
}

TEST(ContextTree, FindContextSearchesDepthFirstAndNeverFindsItself)
{
    Context root(nullptr, "x", false, 50);
    Context a(&root, "A", false, 50);
    Context deep(&a, "x", false, 50);
    Context b(&root, "x", false, 50);
    // Three contexts are called "x". The search goes down into A before it looks at A's later
    // sibling, so deep wins over b, and root itself is not a candidate.
    EXPECT_EQ(root.FindContext("x"), &deep);
    EXPECT_EQ(b.FindContext("x"), nullptr);
    EXPECT_EQ(root.FindContext("missing"), nullptr);
    Context* found = nullptr;
    EXPECT_TRUE(root.HasChild("A", &found));
    EXPECT_EQ(found, &a);
    // The out pointer is optional, for callers that just want to know whether the child exists. A
    // null name finds nothing.
    EXPECT_TRUE(root.HasChild("A", nullptr));
    EXPECT_FALSE(root.HasChild(nullptr, &found));
}

TEST(ContextTree, CloseAllChildrenReleasesOwnedAndDetachesTheRest)
{
    bool ownedGone = false, heldGone = false, lowGone = false, grandchildGone = false;
    auto* root = new Context(nullptr, "root", false, 50);
    // Allocated on the heap because closing the children deletes the ones the tree owns; a stack
    // object would be destroyed twice.
    auto* owned = new TrackedContext(root, "owned", 50, &ownedGone);
    new TrackedContext(owned, "grandchild", 50, &grandchildGone);
    auto* held = new TrackedContext(root, "held", 50, &heldGone);
    // The extra reference is what keeps this context alive: closing gives up the tree's reference
    // and leaves a count of 1 for the test.
    held->Acquire();
    // Survives without an extra reference. It differs from "owned" in its priority, 9 against 50,
    // so here the priority decides between detaching and releasing.
    auto* low = new TrackedContext(root, "low", 9, &lowGone);

    root->CloseAllChildren();
    EXPECT_EQ(root->CountChildren(), 0);
    EXPECT_TRUE(ownedGone);
    EXPECT_TRUE(grandchildGone);
    EXPECT_FALSE(heldGone);
    EXPECT_FALSE(lowGone);
    EXPECT_EQ(held->ReferenceCount(), 1);
    EXPECT_EQ(low->ReferenceCount(), 1);

    // The survivors left the tree: deleting the old parent first must not
    // leave them a dangling parent.
    delete root;
    EXPECT_EQ(held->Parent(), nullptr);
    EXPECT_EQ(low->Parent(), nullptr);
    // This drops the last reference, so Release returns true and the object is deleted. Using held
    // after this line would be invalid.
    EXPECT_TRUE(held->Release());
    EXPECT_TRUE(heldGone);
    // Detached but not released by the tree, so the test still has to delete it.
    delete low;
}

TEST(ContextPreferences, ChildStartsFromParentsNestedMessageAndStoresBack)
{
    Context root(nullptr, "root", false, 50);
    PMessage nested;
    nested.AddInt32("zoom", 9);
    root.SetMessage("melodyeditor", &nested);

    {
        ZoomContext child(&root, "melodyeditor");
        EXPECT_EQ(child.zoom, 9);
        // Goes into the child's own message. The parent sees it after the closing brace, when the
        // child's destructor stores its message back, so the checks must stay outside the block.
        child.SetInt32("extra", 5);
    }
    PMessage stored;
    ASSERT_EQ(root.GetMessage("melodyeditor", &stored), 0);
    EXPECT_EQ(stored.FindInt32("extra", 0), 5);

    {
        ZoomContext again(&root, "melodyeditor");
        EXPECT_EQ(again.GetInt32("extra", 0), 5) << "a new child finds its predecessor's values";
        again.SetInt32("extra", 6);
        // Set before destruction, so the 6 is dropped and the parent keeps the 5 stored by the
        // earlier child.
        again.InhibitWritingPreferences(true);
    }
    ASSERT_EQ(root.GetMessage("melodyeditor", &stored), 0);
    EXPECT_EQ(stored.FindInt32("extra", 0), 5) << "inhibited writing leaves the parent alone";

    ZoomContext fresh(&root, "other");
    // The parent has no "other" message, so the bound default 3 applies. Reading it does not write
    // it into the message, unlike the typed getters, which store their defaults.
    EXPECT_EQ(fresh.zoom, 3);
    EXPECT_TRUE(fresh.Preferences()->IsEmpty());
}

TEST(ContextPreferences, GetStateCollectsTheSubtree)
{
    ZoomContext root(nullptr, "app");
    ZoomContext child(&root, "melodyeditor");
    ZoomContext grandchild(&child, "inner");
    ZoomContext quiet(&root, "quiet");
    // The variables are assigned directly, so GetState must copy the bound values into the
    // messages itself. Four different values make it visible if one context's value lands in
    // another's message.
    root.zoom = 1;
    child.zoom = 2;
    grandchild.zoom = 4;
    quiet.zoom = 8;
    quiet.InhibitWritingPreferences(true);

    PMessage out;
    out.AddInt32("stale", 1);
    root.GetState(&out);
    EXPECT_EQ(out.FindInt32("zoom", 0), 1);
    EXPECT_EQ(out.CountNames("stale"), 0) << "the root's message replaces out";
    PMessage* melody = out.FindMessage("melodyeditor", 0);
    ASSERT_NE(melody, nullptr);
    EXPECT_EQ(melody->FindInt32("zoom", 0), 2);
    PMessage* inner = melody->FindMessage("inner", 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->FindInt32("zoom", 0), 4);
    EXPECT_EQ(out.FindMessage("quiet", 0), nullptr);
}

TEST(ContextPreferences, ExternalMessageStandsInForTheOwnOne)
{
    PMessage settings;
    settings.AddInt32("zoom", 12);
    ZoomContext root(nullptr, "plugin");
    root.SetExternalPreferences(&settings);
    // Supplying the message and switching to it are separate steps, and the first has no effect on
    // Preferences by itself.
    EXPECT_NE(root.Preferences(), &settings) << "only once the flag is set";
    root.UseExternalPreferences(true);
    EXPECT_EQ(root.Preferences(), &settings);
    // The constructor already read the context's own message and left zoom at 3. Switching
    // messages does not refresh bound variables, so an explicit read is needed to get 12.
    root.ReadPreferences(root.Preferences());
    EXPECT_EQ(root.zoom, 12);

    ZoomContext child(&root, "melodyeditor");
    child.zoom = 5;
    root.zoom = 6;
    PMessage out;
    root.GetState(&out);
    // With the external message active, collecting the state writes into settings as well as out:
    // the root's 6 at the top and the child's 5 nested under its name.
    EXPECT_EQ(settings.FindInt32("zoom", 0), 6);
    ASSERT_NE(settings.FindMessage("melodyeditor", 0), nullptr);
    EXPECT_EQ(settings.FindMessage("melodyeditor", 0)->FindInt32("zoom", 0), 5);
    EXPECT_EQ(out.FindInt32("zoom", 0), 6);
    root.GetState(&settings); // out is the active message: nothing to copy
    EXPECT_EQ(settings.CountNames("zoom"), 1);
}

TEST(ContextPreferences, TypedGettersStoreTheirDefaults)
{
    Context c(nullptr, "c", false, 50);
    EXPECT_EQ(c.GetRect("frame", PRect(1, 2, 3, 4)), PRect(1, 2, 3, 4));
    PRect stored;
    ASSERT_EQ(c.Preferences()->FindRect("frame", &stored, 0), 0);
    EXPECT_EQ(stored, PRect(1, 2, 3, 4));
    // The first call stored its default, so this different default is ignored and the earlier
    // rectangle comes back.
    EXPECT_EQ(c.GetRect("frame", PRect()), PRect(1, 2, 3, 4));

    c.SetFloat("n", 2.0f); // another kind under the same name is replaced
    // The stored float does not satisfy a 16-bit read, so the default -7 is returned and takes its
    // place. The count stays 1, and the next read with default 0 still gives -7.
    EXPECT_EQ(c.GetInt16("n", -7), -7);
    EXPECT_EQ(c.Preferences()->CountNames("n"), 1);
    EXPECT_EQ(c.GetInt16("n", 0), -7);

    EXPECT_EQ(c.GetInt8("i8", -3), -3);
    EXPECT_EQ(c.GetUInt8("u8", 250), 250);
    EXPECT_EQ(c.GetPoint("p", PPoint(1, 2)), PPoint(1, 2));
    EXPECT_EQ(c.GetInt32("i32", 44), 44);
    // Needs more than 32 bits, so storing or reading it through a narrower type would change the
    // value.
    EXPECT_EQ(c.GetInt64("i64", 1LL << 40), 1LL << 40);
    EXPECT_EQ(c.GetFloat("f", 0.5f), 0.5f);
    EXPECT_STREQ(c.GetString("s", "text"), "text");
    // A null default is returned as null and leaves no entry behind.
    EXPECT_EQ(c.GetString("none", nullptr), nullptr);
    EXPECT_EQ(c.Preferences()->CountNames("none"), 0);

    const PMessage* m = c.Preferences();
    // Reads the same entries straight from the message with the matching typed finders, which
    // shows the getters stored them under the right type and not merely returned their argument.
    EXPECT_EQ(m->FindInt8("i8", 0), -3);
    uint8_t u8 = 0;
    EXPECT_EQ(m->FindUInt8("u8", &u8), 0);
    EXPECT_EQ(u8, 250);
    EXPECT_EQ(m->FindPoint("p", 0), PPoint(1, 2));
    EXPECT_EQ(m->FindInt32("i32", 0), 44);
    EXPECT_EQ(m->FindInt64("i64", 0), 1LL << 40);
    EXPECT_EQ(m->FindFloat("f", 0), 0.5f);
    EXPECT_STREQ(m->FindString("s", 0), "text");

    c.SetInt8("i8", 5);
    c.SetUInt8("u8", 6);
    c.SetInt16("n", 300);
    c.SetPoint("p", PPoint(3, 4));
    c.SetRect("frame", PRect(5, 6, 7, 8));
    EXPECT_EQ(c.GetInt8("i8", 0), 5);
    EXPECT_EQ(c.GetUInt8("u8", 0), 6);
    EXPECT_EQ(c.GetInt16("n", 0), 300);
    EXPECT_EQ(c.GetPoint("p", PPoint()), PPoint(3, 4));
    EXPECT_EQ(c.GetRect("frame", PRect()), PRect(5, 6, 7, 8));
}

TEST(ContextPreferences, MessagesAndBuffers)
{
    Context c(nullptr, "c", false, 50);
    PMessage out(7);
    out.AddInt32("old", 1);
    EXPECT_NE(c.GetMessage("missing", &out), 0);
    EXPECT_TRUE(out.IsEmpty()) << "out is emptied even when nothing is found";

    PBuffer buffer;
    // The int appends four bytes and the char one, which gives the size of 5 checked below.
    buffer += 0x11223344;
    buffer += static_cast<char>(0x55);
    c.SetBuffer("buf", &buffer);
    const void* data = nullptr;
    unsigned int size = 0;
    ASSERT_EQ(c.Preferences()->FindData("buf", kTypeBuffer, &data, &size, 0), 0);
    EXPECT_EQ(size, 5u);

    PBuffer untouched;
    untouched += 1;
    EXPECT_EQ(c.GetBuffer("missing", &untouched), -1);
    EXPECT_EQ(untouched.Cursor(), 4);

    PBuffer large(100);
    ASSERT_EQ(c.GetBuffer("buf", &large), 0);
    EXPECT_EQ(large.Cursor(), 5);
    EXPECT_EQ(large.Capacity(), 100) << "a large enough storage is kept";
    EXPECT_EQ(std::memcmp(large.Data(), buffer.Data(), 5), 0);

    PBuffer none;
    // The target is sized to exactly the 5 stored bytes, whereas the buffer of 100 above kept its
    // storage.
    ASSERT_EQ(c.GetBuffer("buf", &none), 0);
    EXPECT_EQ(none.Capacity(), 5);
    EXPECT_EQ(none.Cursor(), 5);

    PBuffer empty;
    c.SetBuffer("empty", &empty);
    PBuffer target(16);
    target.SetCursor(3);
    // Empty stored data is still a success, not a missing entry. It resets the cursor from 3 to 0
    // and drops the 16 bytes of storage.
    ASSERT_EQ(c.GetBuffer("empty", &target), 0);
    EXPECT_EQ(target.Cursor(), 0);
    EXPECT_EQ(target.Capacity(), 0);

    // A null buffer removes the entry.
    c.SetBuffer("buf", nullptr);
    EXPECT_EQ(c.Preferences()->CountNames("buf"), 0);
}

TEST(ContextPreferences, SameNamedChildrenShareOneMessage)
{
    Context root(nullptr, "root", false, 50);
    Context one(&root, "recent", false, 50);
    Context two(&root, "recent", false, 50);

    PMessage shared;
    one.LockSharedPreferences(&shared);
    EXPECT_TRUE(shared.IsEmpty());
    shared.AddString("recent", "a.mid");
    one.UnlockSharedPreferences(&shared);
    // A null message stores nothing: the other child still reads "a.mid" afterwards.
    one.UnlockSharedPreferences(nullptr);

    PMessage seen;
    two.LockSharedPreferences(&seen);
    EXPECT_STREQ(seen.FindString("recent", 0), "a.mid");
    // The shared message lives in the parent under the child's name plus "_shared", which is why
    // two children with one name meet in the same entry.
    EXPECT_NE(root.Preferences()->FindMessage("recent_shared", 0), nullptr);

    PMessage unchanged;
    unchanged.AddInt32("keep", 1);
    root.LockSharedPreferences(&unchanged); // a root has no parent to share with
    root.UnlockSharedPreferences(&shared);
    EXPECT_EQ(unchanged.FindInt32("keep", 0), 1);
    EXPECT_EQ(root.Preferences()->CountNames("root_shared"), 0);
}

bool ReturnTrueHook(Context*, PMessage* message)
{
    return message->what == kPing;
}

TEST(ContextMessages, SynchronousSendReturnsTheHooksAnswer)
{
    Context c(nullptr, "c", false, 50);
    EXPECT_FALSE(c.SendMessage(kPing, false, 0)) << "no hook";
    c.SetMessageHook(ReturnTrueHook);
    EXPECT_TRUE(c.SendMessage(kPing, false, 0));
    EXPECT_FALSE(c.SendMessage(kPing + 1, false, 0));
    // Synchronous sends run on the caller's thread and do not create a looper.
    EXPECT_EQ(c.Looper(), nullptr);
}

TEST(ContextMessages, AsynchronousSendCreatesTheLooperAndWaits)
{
    RecordingContext c(nullptr, "asyncctx");
    PMessage message(kPing);
    message.AddInt32("seq", 1);
    const int64_t start = p_system_time();
    // The first asynchronous send answers false and rewrites the message in place; the next one,
    // with the looper already there, answers true and leaves its message alone.
    EXPECT_FALSE(c.SendMessage(&message, true, 20000));
    ASSERT_NE(c.Looper(), nullptr);
    // The caller's message now carries the looper's form.
    EXPECT_EQ(message.what, Context::kSendMessageCode);
    EXPECT_EQ(message.FindInt32("original_what", 0), static_cast<int>(kPing));
    EXPECT_EQ(message.FindInt32("wait", 0), 20000);

    PMessage again(kPing + 1);
    again.AddInt32("seq", 2);
    EXPECT_TRUE(c.SendMessage(&again, true, 20000));
    EXPECT_EQ(again.what, kPing + 1);

    auto received = c.WaitFor(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].what, kPing) << "the caller's code is restored";
    EXPECT_TRUE(received[0].hasSender);
    // The wait uses the unit of p_system_time, so the two can be compared directly. The start is
    // taken before sending, which makes 20000 a lower bound whatever the scheduling.
    EXPECT_GE(received[0].time - start, 20000) << "the wait is applied before delivery";
    EXPECT_NE(received[0].thread, std::this_thread::get_id());
    EXPECT_EQ(received[1].what, kPing + 1);
    EXPECT_FALSE(received[1].hasSender) << "a second send posts the message unchanged";
}

TEST(ContextMessages, WaitsOutsideTheRangeAreNotApplied)
{
    // Handed straight to the looper's handler, on this thread: a pause of
    // five seconds would show as a time far beyond the bound below.
    RecordingContext c(nullptr, "c");
    // Zero, negatives, the limit itself and a value near the top of the int range. Having kMaxWait
    // in the list makes the upper bound exclusive.
    const int waits[] = {0, -1, -5000000, Context::kMaxWait, 2000000000};
    for (int i = 0; i < 5; i++)
    {
        PMessage m(Context::kSendMessageCode);
        m.AddPointer("sending_context", &c);
        m.AddInt32("original_what", static_cast<int>(kPing));
        m.AddInt32("wait", waits[i]);
        EXPECT_TRUE(Context::messagehandler_stub(&c, &m));
    }
    auto received = c.WaitFor(5);
    ASSERT_EQ(received.size(), 5u);
    // Measured from the first to the last delivery, so it covers the pauses before the last four
    // messages; the first one has a wait of 0.
    EXPECT_LT(received[4].time - received[0].time, 2500000);
    for (const auto& r : received)
        EXPECT_EQ(r.what, kPing);
}

TEST(ContextMessages, LooperHandlerNeverFollowsForeignContextPointers)
{
    RecordingContext c(nullptr, "c");
    // A pointer that is not the looper's own context is never dereferenced:
    // the message still goes to the context the looper belongs to.
    PMessage m(Context::kSendMessageCode);
    // An address with no object behind it, so following it would most likely crash the test.
    m.AddPointer("sending_context", reinterpret_cast<void*>(uintptr_t{0x10}));
    m.AddInt32("original_what", static_cast<int>(kPing));
    EXPECT_TRUE(Context::messagehandler_stub(&c, &m));

    PMessage plain(kPing + 2);
    EXPECT_TRUE(Context::messagehandler_stub(&c, &plain)) << "MessageReceived's answer";
    EXPECT_FALSE(Context::messagehandler_stub(nullptr, &plain));

    PMessage foreign(Context::kSendMessageCode);
    foreign.AddPointer("sending_context", reinterpret_cast<void*>(uintptr_t{0x10}));
    // This handler answers true without delivering, so the count of 2 below must come from the two
    // stub calls alone.
    EXPECT_TRUE(Context::contextlooper_messagehandler(&c, &foreign)) << "ignored";
    EXPECT_TRUE(Context::contextlooper_messagehandler(&c, &plain)) << "ignored";

    auto received = c.WaitFor(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].what, kPing);
    EXPECT_EQ(received[1].what, kPing + 2);
}

TEST(ContextMessages, OwnLooperReceivesFromOtherThreadsInOrder)
{
    Context root(nullptr, "root", false, 50);
    auto* c = new RecordingContext(&root, "looperctx", true);
    ASSERT_NE(c->Looper(), nullptr);
    constexpr int kCount = 200;
    std::thread sender(
        [c]
        {
            for (int i = 0; i < kCount; i++)
            {
                PMessage m(kPing);
                m.AddInt32("seq", i);
                // The asynchronous flag is false, yet a context with its own looper gets the
                // message on the looper thread, as the thread ids below confirm.
                EXPECT_TRUE(c->SendMessage(&m, false, 0));
            }
        });
    // The owner's thread keeps using the tree meanwhile.
    for (int i = 0; i < 50; i++)
        root.SetInt32("owner", i);
    sender.join();

    auto received = c->WaitFor(kCount);
    ASSERT_EQ(received.size(), static_cast<size_t>(kCount));
    const std::thread::id looperThread = received[0].thread;
    EXPECT_NE(looperThread, std::this_thread::get_id());
    for (int i = 0; i < kCount; i++)
    {
        EXPECT_EQ(received[i].sequence, i);
        EXPECT_EQ(received[i].thread, looperThread);
    }
    // Destroyed while its looper runs: delivery stops first.
    for (int i = 0; i < 20; i++)
        c->SendMessage(kPing, false, 0);
    // Some of the last 20 messages may still be queued. The derived destructor stops the looper
    // first, so no delivery touches the mutex or vector after they are destroyed.
    delete c;
    EXPECT_EQ(root.CountChildren(), 0);
    // Destruction also stored the context's preference message in the parent under its name.
    EXPECT_NE(root.Preferences()->FindMessage("looperctx", 0), nullptr);
}

TEST(ContextEvents, RegisteredNamesAreUniqueOwnedCopies)
{
    Context c(nullptr, "c", false, 50);
    char name[] = "click";
    const char* stored = c.RegisterEvent(name);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, name);
    // Names are compared by content: a literal at another address yields the pointer stored the
    // first time, and no second entry.
    EXPECT_EQ(c.RegisterEvent("click"), stored);
    c.RegisterEvent("close");

    char out[64];
    EXPECT_TRUE(c.GetNthRegisteredEvent(1, out));
    EXPECT_STREQ(out, "close");
    EXPECT_TRUE(c.GetNthRegisteredEvent(0, nullptr));
    EXPECT_FALSE(c.GetNthRegisteredEvent(2, out));
    EXPECT_FALSE(c.GetNthRegisteredEvent(-1, out));

    // Removal closes the gap, so "close" moves from index 1 to index 0.
    c.UnregisterEvent("click");
    EXPECT_TRUE(c.GetNthRegisteredEvent(0, out));
    EXPECT_STREQ(out, "close");
    EXPECT_FALSE(c.GetNthRegisteredEvent(1, out));

    const std::string longName(100, 'e');
    c.RegisterEvent(longName.c_str());
    char small[8];
    EXPECT_TRUE(c.GetNthRegisteredEvent(1, small, sizeof(small)));
    EXPECT_EQ(std::string(small), std::string(7, 'e')) << "copies are bounded by the buffer";
}

void HandlerA(void*, Context*, void*, int, PMessage*) {}
void HandlerB(void*, Context*, void*, int, PMessage*) {}

TEST(ContextEvents, MatcherTriesEachTestOnAllSubscriptionsInTurn)
{
    struct Case
    {
        std::vector<const char*> subscriptions;
        const char* event;
        int expectedIndex; // -1: no match
        const char* expectedText;
    };
    // The text handed back depends on the rule that matched. "a:b:click" against "click" compares
    // the part after the last colon. For "menu/close" the part before the slash, "menu", must
    // begin the subscription, so "menus" matches and "men" does not. Without a slash in the event
    // the roles turn: "menu" from "menu/open" must begin the event, so "menuitem" matches.
    const Case cases[] = {
        {{"click"}, "a:b:click", 0, "click"},
        {{"menu/open"}, "a:b:menu/close", 0, "menu/open"},
        {{"click"}, "click", 0, "click"},
        {{"other", "a:b:click"}, "a:b:click", 1, "a:b:click"},
        // An exact tail beats an earlier pattern.
        {{"menu/x", "menu"}, "a:menu", 1, "menu"},
        // Slash in the event: prefix of the whole event.
        {{"menu/anything"}, "menu/close", 0, "menu/close"},
        {{"menus"}, "menu/close", 0, "menu/close"},
        {{"men"}, "menu/close", -1, nullptr},
        // No slash in the event: a pattern's text before its slash.
        {{"menu/open"}, "menu", 0, "menu"},
        {{"menu/open"}, "menuitem", 0, "menuitem"},
        {{"menu/open"}, "men", -1, nullptr},
        {{"menu/open"}, "a:menu", 0, "menu"},
        {{"menu"}, "a:b:close", -1, nullptr},
        {{}, "anything", -1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.event);
        Context ctx(nullptr, "ctx", false, 50);
        // Cookies are index plus one, so the first subscription's cookie differs from the null
        // that the result variable starts with.
        for (size_t i = 0; i < c.subscriptions.size(); i++)
            ctx.SubscribeEvent(c.subscriptions[i], i == 0 ? HandlerA : HandlerB,
                               reinterpret_cast<void*>(i + 1));
        context_event_handler handler = nullptr;
        void* cookie = nullptr;
        // A failed match must leave the caller's buffer as it was, which this marker makes
        // visible.
        char text[64] = "unset";
        const bool matched = ctx.IsSubscribedToEvent(c.event, &handler, &cookie, text);
        EXPECT_EQ(matched, c.expectedIndex >= 0);
        if (c.expectedIndex < 0)
        {
            EXPECT_STREQ(text, "unset");
            continue;
        }
        EXPECT_EQ(cookie, reinterpret_cast<void*>(static_cast<uintptr_t>(c.expectedIndex + 1)));
        EXPECT_EQ(handler, c.expectedIndex == 0 ? HandlerA : HandlerB);
        EXPECT_STREQ(text, c.expectedText);
    }
}

TEST(ContextEvents, SubscriptionsListAndRemoveByExactName)
{
    Context c(nullptr, "c", false, 50);
    const std::string longName(80, 's');
    c.SubscribeEvent("click", HandlerA, nullptr);
    c.SubscribeEvent("click", HandlerB, nullptr);
    c.SubscribeEvent(longName.c_str(), HandlerA, nullptr);
    char out[64];
    ASSERT_TRUE(c.GetNthSubscribedEvent(2, out));
    // 80 characters are cut to 63 plus the terminator in the 64-byte buffer.
    EXPECT_EQ(std::string(out), std::string(63, 's'));

    // A prefix of a name removes nothing, so index 2 still exists. The exact name then removes one
    // entry, leaving two and making index 2 invalid.
    c.UnsubscribeEvent("clic");
    EXPECT_TRUE(c.GetNthSubscribedEvent(2, nullptr));
    c.UnsubscribeEvent("click");
    context_event_handler handler = nullptr;
    EXPECT_TRUE(c.IsSubscribedToEvent("click", &handler, nullptr, nullptr));
    EXPECT_EQ(handler, HandlerB) << "only the first subscription of the name went";
    EXPECT_FALSE(c.GetNthSubscribedEvent(2, out));
}

// Shared between the thread that fires and the looper thread; entries must be accessed with the
// mutex held.
struct EventLog
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> entries;
};

// Writes one line per event as name, object address, state and the data's "d" value, with "-" for
// null data. Object 5, state 1 and d 8 on "editor" give "editor 5 1 8".
void LogEvent(void* cookie, Context* context, void* object, int state, PMessage* data)
{
    auto* log = static_cast<EventLog*>(cookie);
    std::string entry = std::string(context->Name().String()) + " " +
                        std::to_string(reinterpret_cast<uintptr_t>(object)) + " " +
                        std::to_string(state) + " " +
                        (data != nullptr ? std::to_string(data->FindInt32("d", 0)) : "-");
    std::lock_guard<std::mutex> guard(log->mutex);
    log->entries.push_back(entry);
    log->changed.notify_all();
}

TEST(ContextEvents, FiredEventsReachTheMatchingSubscription)
{
    // Must be declared before the context: handlers may use it until the context and its looper
    // are gone.
    EventLog log;
    Context c(nullptr, "editor", false, 50);
    c.SubscribeEvent("button/press", LogEvent, &log);

    PMessage data;
    data.AddInt32("d", 8);
    // The subscription is for "button/press", but the part before the slash is enough to match, so
    // this release event is logged too.
    c.FireEvent("button/release", "ok", reinterpret_cast<void*>(uintptr_t{5}), 1, &data, false);
    c.FireEvent("slider", nullptr, nullptr, 2, nullptr, true); // no match
    c.FireEventAsync("button/press", nullptr, reinterpret_cast<void*>(uintptr_t{6}), 3, &data,
                     true);
    ASSERT_NE(c.Looper(), nullptr) << "the asynchronous form makes the looper";

    std::unique_lock<std::mutex> lock(log.mutex);
    // The lock is held again when the wait ends, so the comparison below reads the entries safely
    // from the looper's writes. If the deadline passes, the comparison fails and shows what did
    // arrive.
    log.changed.wait_for(lock, std::chrono::seconds(60), [&] { return log.entries.size() >= 2; });
    EXPECT_EQ(log.entries, (std::vector<std::string>{"editor 5 1 8", "editor 6 3 8"}));
}

} // namespace
