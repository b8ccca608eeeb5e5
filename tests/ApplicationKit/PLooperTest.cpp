/*
 * Drives a looper, a thread that takes messages from a queue and hands them to handlers, through
 * posting, dispatch, locking and the ways it can end. In the usual pattern a test registers
 * handlers, calls Run, posts messages, waits with Drain and then compares a Journal that the
 * looper thread filled. Tests of the looper's lifetime use a subclass that raises a flag owned by
 * the test. Cookies, flags and journals live on the test's stack, so the looper has to be drained
 * or gone before they go out of scope.
 */
#include "PLooper.h"
#include "PLooperAfterDispatch.h"

#include "Context.h"

#include "PSystemTime.h"
#include "ThreadSupport.h"
#include "UtilityErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using cantivo_test::WaitUntil;

namespace
{

constexpr uint32_t kCode = p_fourcc("tst1");
constexpr uint32_t kOther = p_fourcc("tst2");

// A looper that reports its destruction, so tests see whether Quit deleted
// it.
class ProbeLooper : public PLooper
{
public:
    // The flag belongs to the caller and has to outlive the looper, because the destructor writes
    // through this pointer.
    ProbeLooper(const char* name, std::atomic<bool>* destroyed)
        : PLooper(name), m_destroyed(destroyed)
    {
    }
    // This body runs before the base destructor, so a true flag means that deletion has begun,
    // possibly on another thread.
    ~ProbeLooper() override { m_destroyed->store(true); }

private:
    std::atomic<bool>* m_destroyed;
};

// Collects what the handlers saw, from the looper thread.
struct Journal
{
    std::mutex mutex;
    // Guarded by mutex while handlers may be running. A test clears it directly only before the
    // first post or after a Drain, when no handler that writes here is still queued.
    std::vector<std::string> lines;
    std::atomic<int> count{0};

    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(line);
        count++;
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }
};

// A handler whose cookie is a (journal, tag, answer) record.
struct Tagged
{
    Journal* journal;
    const char* tag;
    // The handler's answer: true ends the dispatch of this message, false passes it on to the next
    // candidate.
    bool consume;
};

// Writes one line such as "newer:1" from the tag and the message's item "n", or 0 if there is no
// such item. One function serves many registrations, which differ in the cookie.
bool TaggedHandler(void* cookie, PMessage* message)
{
    auto* t = static_cast<Tagged*>(cookie);
    t->journal->Add(std::string(t->tag) + ":" + std::to_string(message->FindInt32("n")));
    return t->consume;
}

// A callable posted last: when it has run, everything posted before it has
// been dispatched.
void Drain(PLooper* looper)
{
    // The posted callable writes to this local, which is why the function waits for it. Never call
    // Drain on the looper's own thread, which would then wait for a message that only it can
    // dispatch.
    std::atomic<bool> done{false};
    looper->PostLambda([&] { done = true; });
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
}

PMessage Numbered(uint32_t code, int n)
{
    PMessage message(code);
    message.AddInt32("n", n);
    return message;
}

} // namespace

TEST(PLooperTest, NamesAreCutAndDefaulted)
{
    // A null name given to the constructor is replaced by a default text, whereas a null given to
    // SetName further down leaves an empty name.
    PLooper* unnamed = new PLooper(nullptr);
    EXPECT_STREQ(unnamed->Name(), "unnamed looper");
    std::string longName(70, 'x');
    unnamed->SetName(longName.c_str());
    EXPECT_EQ(std::string(unnamed->Name()), std::string(63, 'x'));
    unnamed->SetName(nullptr);
    EXPECT_STREQ(unnamed->Name(), "");
    unnamed->Quit(); // never ran: deleted at once
}

TEST(PLooperTest, DispatchesInPostedOrderOnItsOwnNamedThread)
{
    // The name has 16 characters, one more than the kernel keeps for a thread, so the cut shows in
    // the last check.
    PLooper* looper = new PLooper("fifo looper name");
    Journal journal;
    struct Seen
    {
        Journal* journal;
        PLooper* looper;
        std::atomic<bool> wrongThread{false};
        char threadName[32] = {};
    } seen{&journal, looper};
    looper->AddMessageHandler(
        kCode,
        [](void* cookie, PMessage* message)
        {
            auto* s = static_cast<Seen*>(cookie);
            if (!pthread_equal(s->looper->Thread(), PThread::FindCurrent()))
                s->wrongThread = true;
            pthread_getname_np(pthread_self(), s->threadName, sizeof s->threadName);
            s->journal->Add(std::to_string(message->FindInt32("n")));
            return true;
        },
        &seen);
    // Run returns the new thread's id, or a zero id when it starts none, as the second call shows.
    ASSERT_NE(looper->Run(), pthread_t{});
    EXPECT_EQ(looper->Run(), pthread_t{}) << "a second Run starts nothing";

    std::vector<std::string> expected;
    for (int i = 0; i < 500; i++)
    {
        // The message dies at the end of each round while the looper may not have reached it yet,
        // so the expected numbers can only arrive if the queue keeps content of its own.
        PMessage message = Numbered(kCode, i);
        EXPECT_EQ(looper->PostMessage(&message), 0);
        expected.push_back(std::to_string(i));
    }
    Drain(looper);
    EXPECT_EQ(journal.Lines(), expected);
    EXPECT_FALSE(seen.wrongThread.load());
    EXPECT_STREQ(seen.threadName, "fifo looper nam"); // the kernel keeps 15 bytes
    looper->Quit();
}

// Candidates for a message are the handlers registered for its code and those for kAnyCode, walked
// from the newest registration to the oldest until one answers true.
TEST(PLooperTest, HandlersNewestFirstAndCatchAll)
{
    PLooper* looper = new PLooper("handlers");
    Journal journal;
    Tagged older{&journal, "older", true};
    Tagged newer{&journal, "newer", false};
    Tagged other{&journal, "other", true};
    Tagged any{&journal, "any", true};
    looper->AddMessageHandler(kCode, TaggedHandler, &older);
    looper->AddMessageHandler(PLooper::kAnyCode, TaggedHandler, &any);
    looper->AddMessageHandler(kCode, TaggedHandler, &newer);
    // A second entry with the same code, function and cookie would show as a doubled "newer" line.
    looper->AddMessageHandler(kCode, TaggedHandler, &newer); // registered once
    looper->AddMessageHandler(kOther, TaggedHandler, &other);
    // Had this entry been stored, it would be the newest for kCode, and the dispatch would call a
    // null function first.
    looper->AddMessageHandler(kCode, nullptr, &older); // no function: skipped
    looper->Run();

    PMessage first = Numbered(kCode, 1);
    looper->PostMessage(first);
    PMessage unknown = Numbered(p_fourcc("zzzz"), 2);
    looper->PostMessage(unknown);
    Drain(looper);
    // newer declines, then the catch-all (registered between them) consumes
    // the message before the older handler is reached.
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"newer:1", "any:1", "any:2"}));

    // Removal needs code, function and cookie to match together. The second call finds nothing,
    // and neither does the third, because other is registered under kOther and not under kCode.
    EXPECT_EQ(looper->RemoveMessageHandler(PLooper::kAnyCode, TaggedHandler, &any), 0);
    EXPECT_EQ(looper->RemoveMessageHandler(PLooper::kAnyCode, TaggedHandler, &any), -1);
    EXPECT_EQ(looper->RemoveMessageHandler(kCode, TaggedHandler, &other), -1);
    PMessage second = Numbered(kCode, 3);
    looper->PostMessage(second);
    Drain(looper);
    EXPECT_EQ(journal.Lines().back(), "older:3");
    // Three lines from the first two messages, then newer:3 and older:3.
    EXPECT_EQ(journal.count.load(), 5);
    looper->Quit();
}

// A message passes its own reply handler first, then its own callback, then the registered
// handlers, and stops at the first that answers true. The catch-all registered here takes whatever
// both decline.
TEST(PLooperTest, ReplyHandlerAndCallbackComeBeforeRegisteredHandlers)
{
    PLooper* looper = new PLooper("order");
    Journal journal;
    Tagged registered{&journal, "registered", true};
    looper->AddMessageHandler(PLooper::kAnyCode, TaggedHandler, &registered);
    looper->Run();

    struct Case
    {
        const char* name;
        bool replyAnswer; // reply handler installed and answering this
        bool withReply;
        bool callbackAnswer;
        bool withCallback;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"reply consumes", true, true, true, true, {"reply:7"}},
        {"reply declines, callback consumes", false, true, true, true, {"reply:7", "callback:7"}},
        {"both decline", false, true, false, true, {"reply:7", "callback:7", "registered:7"}},
        {"callback only", false, false, true, true, {"callback:7"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        journal.lines.clear();
        PMessage message = Numbered(kCode, 7);
        // The message carries a pointer to this object of one round, so the Drain at the end of
        // the round has to come before it goes out of scope.
        Tagged callbackCookie{&journal, "callback", c.callbackAnswer};
        if (c.withCallback)
        {
            message.SetCallback(TaggedHandler);
            message.SetCookie(&callbackCookie);
        }
        if (c.withReply)
        {
            const bool answer = c.replyAnswer;
            message.SetReplyHandler(
                [&journal, answer](PMessage* m, void* cookie)
                {
                    EXPECT_EQ(cookie, m->Cookie());
                    journal.Add("reply:" + std::to_string(m->FindInt32("n")));
                    return answer;
                });
        }
        looper->PostMessage(&message);
        Drain(looper);
        EXPECT_EQ(journal.Lines(), c.expected);
    }

    // The reply-handler form posts the caller's message with a null cookie;
    // the function form posts a new 'temp' message.
    journal.lines.clear();
    PMessage withCookie = Numbered(kCode, 8);
    int dummy = 0;
    withCookie.SetCookie(&dummy);
    looper->PostMessage(&withCookie,
                        [&journal](PMessage* m, void* cookie)
                        {
                            journal.Add(cookie == nullptr ? "null cookie" : "cookie");
                            journal.Add(m->what == kCode ? "code kept" : "code lost");
                            return true;
                        });
    looper->PostMessage(
        [&journal](PMessage* m, void*)
        {
            journal.Add(m->what == PLooper::kReplyOnlyCode ? "temp" : "not temp");
            return true;
        });
    Drain(looper);
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"null cookie", "code kept", "temp"}));
    looper->Quit();
}

// A handler removes the one that is due next while the dispatch is walking through them. The walk
// has to skip the removed entry and still reach the one behind it.
TEST(PLooperTest, HandlersMayRemoveThemselvesAndOthersDuringDispatch)
{
    PLooper* looper = new PLooper("removal");
    Journal journal;
    struct Remover
    {
        PLooper* looper;
        Journal* journal;
        Tagged* victim;
    };
    Tagged victim{&journal, "victim", false};
    Tagged last{&journal, "last", true};
    Remover remover{looper, &journal, &victim};
    // Removes just the victim, despite the name, and declines so that the walk goes on. It
    // captures nothing and gets its state through the cookie, as TaggedHandler does.
    auto removeAll = [](void* cookie, PMessage*)
    {
        auto* r = static_cast<Remover*>(cookie);
        r->journal->Add("remover");
        r->looper->RemoveMessageHandler(kCode, TaggedHandler, r->victim);
        return false;
    };
    looper->AddMessageHandler(kCode, TaggedHandler, &last);
    looper->AddMessageHandler(kCode, TaggedHandler, &victim);
    looper->AddMessageHandler(kCode, removeAll, &remover);
    looper->Run();
    PMessage message = Numbered(kCode, 1);
    looper->PostMessage(message);
    Drain(looper);
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"remover", "last:1"}));
    looper->Quit();
}

// A quit request is settled by its bool item "quit" if it has one, otherwise by the handler
// registered for kQuitRequest, and with neither the looper quits. In the first two rows the
// handler would answer the opposite of the item, so the result and the call count show that it was
// not asked.
TEST(PLooperTest, QuitRequestProtocol)
{
    struct Case
    {
        const char* name;
        int quitItem; // -1 absent, 0 false, 1 true
        int handler;  // -1 none, 0 answers false, 1 answers true
        bool quits;
        int handlerCalls;
    };
    const Case cases[] = {
        {"quit false", 0, 1, false, 0},       {"quit true asks nobody", 1, 0, true, 0},
        {"handler refuses", -1, 0, false, 1}, {"handler agrees", -1, 1, true, 1},
        {"no handler", -1, -1, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::atomic<bool> destroyed{false};
        auto* looper = new ProbeLooper("quitter", &destroyed);
        struct Answer
        {
            bool answer;
            std::atomic<int> calls{0};
        } answer{c.handler == 1};
        if (c.handler >= 0)
        {
            looper->AddMessageHandler(
                PLooper::kQuitRequest,
                [](void* cookie, PMessage* message)
                {
                    auto* a = static_cast<Answer*>(cookie);
                    EXPECT_EQ(message->what, PLooper::kQuitRequest);
                    a->calls++;
                    return a->answer;
                },
                &answer);
        }
        looper->Run();
        PMessage request(PLooper::kQuitRequest);
        if (c.quitItem >= 0)
            request.AddBool("quit", c.quitItem == 1);
        looper->PostMessage(&request);
        // The looper quits and deletes itself on its own thread, so from here on the test polls
        // the flag and no longer touches the pointer.
        if (c.quits)
        {
            ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
        }
        else
        {
            // Drain shows two things: the request has been dispatched, and the looper still serves
            // its queue after refusing.
            Drain(looper);
            EXPECT_FALSE(destroyed.load());
            looper->Quit();
            EXPECT_TRUE(destroyed.load());
        }
        EXPECT_EQ(answer.calls.load(), c.handlerCalls);
    }
}

// The looper's name decides who owns it after Quit: "worker" is deleted by Quit, "APP" is stopped
// but left for the caller to delete.
TEST(PLooperTest, QuitFromAnotherThreadJoinsAndDeletesExceptApp)
{
    for (const char* name : {"worker", "APP"})
    {
        SCOPED_TRACE(name);
        std::atomic<bool> destroyed{false};
        auto* looper = new ProbeLooper(name, &destroyed);
        std::atomic<bool> handlerRunning{false}, handlerDone{false};
        looper->PostLambda(
            [&]
            {
                handlerRunning = true;
                p_snooze(30000);
                handlerDone = true;
            });
        // Queued behind the slow one and dropped by the quit.
        auto sentinel = std::make_shared<int>(0);
        // The callable takes over the one strong reference, so this weak pointer expires when the
        // last copy of the callable is destroyed with its message.
        std::weak_ptr<int> dropped = sentinel;
        looper->PostLambda([held = std::move(sentinel)] { ADD_FAILURE() << "ran after Quit"; });
        looper->Run();
        // Quit has to arrive in the middle of the slow handler. Called earlier, it could end the
        // looper before the first dispatch, and handlerDone would stay false.
        ASSERT_TRUE(WaitUntil([&] { return handlerRunning.load(); }));
        looper->Quit(); // waits for the dispatch in progress
        EXPECT_TRUE(handlerDone.load());
        EXPECT_TRUE(dropped.expired()) << "a dropped message must be freed";
        if (std::strcmp(name, "APP") == 0)
        {
            EXPECT_FALSE(destroyed.load());
            EXPECT_FALSE(looper->Lock()) << "Lock fails after Quit";
            // Posting to a quit but living looper queues; deleting frees it.
            auto late = std::make_shared<int>(0);
            std::weak_ptr<int> lateAlive = late;
            looper->PostLambda([held = std::move(late)] {});
            // Quit has already stopped the thread, and this delete frees the late message that no
            // dispatch will ever take.
            delete looper;
            EXPECT_TRUE(lateAlive.expired());
        }
        EXPECT_TRUE(destroyed.load());
    }
}

// Quit called by the looper's own thread cannot wait for that thread to end, so it returns into
// the handler. The test therefore polls for the deletion instead of checking it at once.
TEST(PLooperTest, QuitFromAHandlerOnTheLoopersOwnThread)
{
    for (const char* name : {"self quitter", "APP"})
    {
        SCOPED_TRACE(name);
        std::atomic<bool> destroyed{false};
        auto* looper = new ProbeLooper(name, &destroyed);
        std::atomic<int> after{0};
        std::atomic<bool> quitReturned{false};
        looper->Run();
        looper->PostLambda(
            [&]
            {
                // Posted from the handler, then dropped by the quit.
                looper->PostLambda([&] { after++; });
                looper->Quit();
                quitReturned = true;
            });
        ASSERT_TRUE(WaitUntil([&] { return quitReturned.load(); }));
        if (std::strcmp(name, "APP") == 0)
        {
            p_snooze(20000);
            EXPECT_FALSE(destroyed.load());
            delete looper; // joins the finished thread
        }
        ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
        EXPECT_EQ(after.load(), 0);
    }
}

// The looper holds its lock while it dispatches, so a Lock from another thread returns after the
// handler has ended.
TEST(PLooperTest, LockWaitsForTheDispatchInProgress)
{
    PLooper* looper = new PLooper("locking");
    looper->Run();
    std::atomic<bool> entered{false}, left{false};
    looper->PostLambda(
        [&]
        {
            entered = true;
            p_snooze(50000);
            left = true;
        });
    // Without this wait the test could take the lock before the dispatch starts, and left would
    // still be false.
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    ASSERT_TRUE(looper->Lock());
    EXPECT_TRUE(left.load());
    EXPECT_TRUE(looper->Lock()) << "re-entrant";
    looper->Unlock();
    looper->Unlock();
    looper->Quit();
}

TEST(PLooperTest, ReservedLockRefusesOtherThreadsWhilePostingStillQueues)
{
    std::atomic<bool> destroyed{false};
    auto* looper = new ProbeLooper("reserved", &destroyed);
    const pthread_t self = PThread::FindCurrent();
    std::atomic<int> otherLock{-1};

    // Reserved to another thread: this thread's Lock fails, posting queues.
    PThread holder([&] { looper->AllowLockingForOneThread(PThread::FindCurrent()); });
    holder.WaitFor(nullptr);
    EXPECT_FALSE(looper->Lock());
    PMessage message(kCode);
    // Returns 0 although Lock has just failed: posting does not depend on the looper's lock. With
    // no thread running yet, the message stays in the queue and can be found by its code.
    EXPECT_EQ(looper->PostMessage(&message), 0);
    EXPECT_TRUE(looper->HasMessageInQueue(kCode));
    EXPECT_FALSE(looper->HasMessageInQueue(kOther));

    // Reserved to this thread: this thread locks, the others (the looper's
    // thread included) do not, so the queued messages are dropped, never
    // dispatched, and freed.
    looper->AllowLockingForOneThread(self);
    ASSERT_TRUE(looper->Lock());
    PThread other([&] { otherLock = looper->Lock() ? 1 : 0; });
    other.WaitFor(nullptr);
    EXPECT_EQ(otherLock.load(), 0);
    looper->Unlock();

    std::atomic<int> dispatched{0};
    looper->AddMessageHandler(
        PLooper::kAnyCode,
        [](void* cookie, PMessage*)
        {
            ++*static_cast<std::atomic<int>*>(cookie);
            return true;
        },
        &dispatched);
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> alive = sentinel;
    looper->PostLambda([held = std::move(sentinel)] {});
    // The looper's thread is not the one the lock is reserved to, so it cannot dispatch and throws
    // away what it takes from the queue.
    looper->Run();
    ASSERT_TRUE(WaitUntil([&] { return alive.expired(); }));
    ASSERT_TRUE(WaitUntil([&] { return !looper->HasMessageInQueue(kCode); }));
    EXPECT_EQ(dispatched.load(), 0);

    looper->Quit();
    EXPECT_TRUE(destroyed.load());
}

TEST(PLooperTest, PostLambdaRunsExactlyOnceOnTheLooperThread)
{
    PLooper* looper = new PLooper("lambda");
    looper->Run();
    std::atomic<int> runs{0};
    std::atomic<bool> onLooperThread{false};
    looper->PostLambda(
        [&]
        {
            runs++;
            onLooperThread = pthread_equal(looper->Thread(), PThread::FindCurrent()) != 0;
        });
    Drain(looper);
    // A second pass through the queue gives a callable that was wrongly left in it the chance to
    // run again and be counted.
    Drain(looper);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(onLooperThread.load());
    looper->Quit();
}

TEST(PLooperTest, InitMessageTypesByPrefix)
{
    PMessage message;
    float f = 2.5f;
    int marker = 0;
    // The arguments form pairs of a name and a pointer-sized value, and the prefix before the
    // colon picks the type. Small integers travel inside the pointer itself, a float is read
    // through its address, and for "b:" a non-null pointer means true. "plain" has no prefix, so
    // it is left out together with its value: seven pairs give six items.
    PLooper::InitMessage(&message, static_cast<int>(kCode), "i16:vel",
                         reinterpret_cast<void*>(intptr_t{-300}), "s:name", "Piano", "plain",
                         reinterpret_cast<void*>(intptr_t{1}), "b:on", &marker, "f:gain", &f,
                         "i:count", reinterpret_cast<void*>(intptr_t{70000}), "p:where", &marker);
    EXPECT_EQ(message.what, kCode);
    EXPECT_EQ(message.CountItems(), 6);
    short vel = 0;
    EXPECT_EQ(message.FindInt16("vel", &vel), 0);
    EXPECT_EQ(vel, -300);
    EXPECT_STREQ(message.FindString("name"), "Piano");
    EXPECT_EQ(message.CountNames("plain"), 0);
    EXPECT_TRUE(message.FindBool("on"));
    EXPECT_EQ(message.FindFloat("gain"), 2.5f);
    EXPECT_EQ(message.FindInt32("count"), 70000);
    EXPECT_EQ(message.FindPointer("where"), &marker);

    PMessage more;
    PLooper::InitMessage(&more, 1, "i32:a", reinterpret_cast<void*>(intptr_t{5}), "i8:b",
                         reinterpret_cast<void*>(intptr_t{-3}), "b:off", nullptr, nullptr, nullptr,
                         "i:after end", reinterpret_cast<void*>(intptr_t{1}));
    EXPECT_EQ(more.CountItems(), 3) << "a null name ends the list";
    EXPECT_EQ(more.FindInt32("a"), 5);
    EXPECT_EQ(more.FindInt8("b"), -3);
    bool off = true;
    EXPECT_EQ(more.FindBool("off", &off), 0);
    EXPECT_FALSE(off);
}

TEST(PLooperTest, PostWithItemsAndCallback)
{
    PLooper* looper = new PLooper("items");
    Journal journal;
    looper->Run();
    auto callback = [](void* cookie, PMessage* message)
    {
        static_cast<Journal*>(cookie)->Add(std::string(message->FindString("who")) + ":" +
                                           std::to_string(message->FindInt32("n")));
        return true;
    };
    looper->PostMessage(static_cast<int>(kCode), callback, &journal, "s:who", "cb", "i:n",
                        reinterpret_cast<void*>(intptr_t{4}));
    looper->AddMessageHandler(
        kOther,
        [](void* cookie, PMessage* message)
        {
            static_cast<Journal*>(cookie)->Add("handler:" +
                                               std::to_string(message->FindInt32("n")));
            return true;
        },
        &journal);
    looper->PostMessage(static_cast<int>(kOther), "i:n", reinterpret_cast<void*>(intptr_t{9}));
    // Without items FindInt32 finds no "n" and gives 0, hence "handler:0".
    looper->PostMessage(static_cast<int>(kOther));
    Drain(looper);
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"cb:4", "handler:9", "handler:0"}));
    EXPECT_EQ(looper->PostMessage(static_cast<PMessage*>(nullptr)), P_BAD_VALUE);
    looper->Quit();
}

// A new looper counts one reference. Acquire makes it two, the first Release goes to one and
// answers false, the second reaches zero, answers true and has deleted the looper before it
// returns.
TEST(PLooperTest, ReleaseToZeroQuits)
{
    std::atomic<bool> destroyed{false};
    auto* looper = new ProbeLooper("counted", &destroyed);
    looper->Run();
    looper->Acquire();
    EXPECT_FALSE(looper->Release());
    EXPECT_FALSE(destroyed.load());
    EXPECT_TRUE(looper->Release());
    EXPECT_TRUE(destroyed.load());
}

TEST(PLooperTest, DeletingAnUnquitLooperStopsItAndFreesItsQueue)
{
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> alive = sentinel;
    {
        auto looper = std::make_unique<PLooper>("never run");
        looper->PostLambda([held = std::move(sentinel)] {});
    }
    EXPECT_TRUE(alive.expired());

    auto running = std::make_unique<PLooper>("running");
    running->Run();
    // Makes sure that the thread is up and in its loop when the delete comes, so the destructor
    // has a live thread to stop.
    Drain(running.get());
    running.reset(); // joins the thread; LeakSanitizer and TSan watch this
}

TEST(PLooperTest, ManyPostersOneLooper)
{
    PLooper* looper = new PLooper("posters");
    struct Tally
    {
        std::atomic<int> total{0};
        // Starts at -1 so that the first n of 0 passes the test for last + 1. Plain ints are
        // enough, since the handler alone touches them, on the looper thread.
        int lastPerThread[4] = {-1, -1, -1, -1};
        std::atomic<bool> outOfOrder{false};
    } tally;
    looper->AddMessageHandler(
        kCode,
        [](void* cookie, PMessage* message)
        {
            auto* t = static_cast<Tally*>(cookie);
            const int thread = message->FindInt32("t");
            const int n = message->FindInt32("n");
            if (n != t->lastPerThread[thread] + 1)
                t->outOfOrder = true;
            t->lastPerThread[thread] = n;
            t->total++;
            return true;
        },
        &tally);
    looper->Run();
    std::vector<std::unique_ptr<PThread>> posters;
    for (int t = 0; t < 4; t++)
    {
        posters.push_back(std::make_unique<PThread>(
            [looper, t]
            {
                for (int n = 0; n < 500; n++)
                {
                    PMessage message(kCode);
                    message.AddInt32("t", t);
                    message.AddInt32("n", n);
                    looper->PostMessage(&message);
                }
            }));
    }
    // All posters have to be finished before Drain posts, or its callable would not be the last
    // message in the queue.
    for (auto& poster : posters)
        poster->WaitFor(nullptr);
    Drain(looper);
    EXPECT_EQ(tally.total.load(), 2000);
    EXPECT_FALSE(tally.outOfOrder.load()) << "each poster's messages keep their order";
    looper->Quit();
}

namespace
{

class RecordingContext : public Context
{
public:
    explicit RecordingContext(Journal* journal) : Context(nullptr, "recorder"), m_journal(journal)
    {
    }
    bool MessageReceived(PMessage* message) override
    {
        m_journal->Add("context:" + std::to_string(message->FindInt32("n")));
        return true;
    }

private:
    Journal* m_journal;
};

} // namespace

// A targeted message goes to the context even though a catch-all handler that consumes everything
// is registered, so the context comes before the registered handlers. A message with its own
// callback gets no target, and a null target leaves the normal path.
TEST(PLooperTest, TargetContextReceivesWhatNoHandlerOrCallbackTook)
{
    PLooper* looper = new PLooper("targets");
    Journal journal;
    RecordingContext context(&journal);
    Tagged registered{&journal, "registered", true};
    Tagged callback{&journal, "callback", true};
    looper->AddMessageHandler(PLooper::kAnyCode, TaggedHandler, &registered);
    looper->Run();

    looper->PostMessage(kCode, &context);
    PMessage plain = Numbered(kCode, 1);
    looper->PostMessage(&plain, &context);
    EXPECT_EQ(plain.Target(), &context) << "the caller's message gets the target";
    PMessage withCallback = Numbered(kCode, 2);
    withCallback.SetCallback(TaggedHandler);
    withCallback.SetCookie(&callback);
    looper->PostMessage(&withCallback, &context);
    EXPECT_EQ(withCallback.Target(), nullptr) << "a message with a callback keeps its way";
    PMessage untargeted = Numbered(kCode, 3);
    looper->PostMessage(&untargeted, static_cast<Context*>(nullptr));
    Drain(looper);
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{"context:0", "context:1", "callback:2", "registered:3"}));
    looper->Quit();
}

// Work a handler leaves for after its dispatch runs on the looper's thread
// in the order queued, with the looper's lock free (another thread takes it
// meanwhile), before the next message; outside a dispatch it runs at once.
TEST(PLooperTest, WorkAfterTheDispatchRunsWithTheLockFree)
{
    std::vector<std::string> order;
    p_run_after_dispatch([&] { order.push_back("at once"); });
    EXPECT_EQ(order, std::vector<std::string>{"at once"});
    order.clear();

    PLooper* looper = new PLooper("after");
    looper->Run();
    std::atomic<bool> lockedMeanwhile{false};
    std::atomic<bool> onLooperThread{false};
    looper->PostLambda(
        [&]
        {
            p_run_after_dispatch(
                [&]
                {
                    onLooperThread = pthread_equal(looper->Thread(), PThread::FindCurrent()) != 0;
                    // Another thread gets the lock while this work runs.
                    std::thread other(
                        [&]
                        {
                            if (looper->Lock())
                            {
                                lockedMeanwhile = true;
                                looper->Unlock();
                            }
                        });
                    // The looper thread waits here for a thread that needs the looper's lock. If
                    // the lock were still held for the dispatch, neither could go on.
                    other.join();
                    order.push_back("first after");
                    // The dispatch is over by now, so this runs at once, within the first piece of
                    // work, and comes before "second after".
                    p_run_after_dispatch([&] { order.push_back("queued by work"); });
                });
            p_run_after_dispatch([&] { order.push_back("second after"); });
            order.push_back("handler");
        });
    looper->PostLambda([&] { order.push_back("next message"); });
    Drain(looper);
    EXPECT_TRUE(lockedMeanwhile.load());
    EXPECT_TRUE(onLooperThread.load());
    EXPECT_EQ(order, (std::vector<std::string>{"handler", "first after", "queued by work",
                                               "second after", "next message"}));
    looper->Quit();
}
