#include "PFilePanel.h"
#include "PMainQueue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Restores the default runner for the tests that follow.
struct RunnerReset
{
    ~RunnerReset() { PSetFilePanelHandler(nullptr); }
};

// A runner answering every panel with fixed paths (none: a cancel).
PFilePanelHandler Scripted(std::vector<std::string> answer, PFilePanelRequest* seen = nullptr)
{
    return [answer, seen](const PFilePanelRequest& request, std::vector<std::string>& paths)
    {
        if (seen != nullptr)
            *seen = request;
        if (answer.empty())
            return -1;
        paths = answer;
        return 0;
    };
}
} // namespace

TEST(PFilePanel, FilterTexts)
{
    struct Row
    {
        const char* text;
        int result;
        std::vector<std::string> extensions;
    };
    const std::string tooLong(kMaxFilePanelFilter + 1, 'x');
    const std::string longest = "A:*." + std::string(kMaxFilePanelFilter - 4, 'e');
    const Row rows[] = {
        {"Theme Files (*.zarnTHEME):*.zarnTHEME:All Files:*.*", 0, {"zarnTHEME"}},
        {"Images (*.png;*.jpg):*.png;*.jpg:All Files:*.*", 0, {"png", "jpg"}},
        {"All Files:*.*", 0, {}},
        {"HTML Files (*.html):*.html", 0, {"html"}},
        {"A:*.mid:B:*.kar;*.smf", 0, {"mid", "kar", "smf"}},
        {"no colon at all", 0, {}},
        {"", 0, {}},
        {longest.c_str(), 0, {std::string(kMaxFilePanelFilter - 4, 'e')}},
        {tooLong.c_str(), -1, {}},
        {nullptr, -1, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text != nullptr ? std::string(row.text).substr(0, 60) : "null");
        std::vector<std::string> extensions = {"stale"};
        EXPECT_EQ(PParseFileFilters(row.text, extensions), row.result);
        EXPECT_EQ(extensions, row.extensions);
    }
}

TEST(PFilePanel, ModesDecideThePanel)
{
    PFilePanelRequest request;
    EXPECT_FALSE(request.IsSavePanel());
    request.mode = kFilePanelSave;
    EXPECT_TRUE(request.IsSavePanel());
    // The folder test comes before the save bit; the multiple bit only
    // counts for open panels for files.
    request.mode = kFilePanelFolder | kFilePanelSave | kFilePanelMultiple;
    EXPECT_TRUE(request.IsFolderPanel());
    EXPECT_FALSE(request.IsSavePanel());
    EXPECT_FALSE(request.AllowsMultiple());
    request.mode = 0x07;
    EXPECT_FALSE(request.IsFolderPanel());
    EXPECT_TRUE(request.IsSavePanel());
    request.mode = kFilePanelMultiple;
    EXPECT_TRUE(request.AllowsMultiple());
}

TEST(PFilePanel, RunAnswersFromTheRunner)
{
    RunnerReset reset;
    std::vector<std::string> paths = {"/previous"};
    PFilePanelRequest request;

    // Nothing can be shown without a runner: a cancel.
    EXPECT_EQ(PRunFilePanel(request, &paths), -1);
    EXPECT_EQ(paths, std::vector<std::string>{"/previous"});

    PFilePanelRequest seen;
    PSetFilePanelHandler(Scripted({"/a/b/c.txt"}, &seen));
    request.mode = kFilePanelSave;
    request.folder = "/a/b";
    request.defaultName = "MyShortcuts.zarnKEYS";
    request.title = "Save current shortcuts";
    ASSERT_EQ(PRunFilePanel(request, &paths), 0);
    EXPECT_EQ(paths, std::vector<std::string>{"/a/b/c.txt"});
    EXPECT_EQ(seen.mode, kFilePanelSave);
    EXPECT_EQ(seen.folder, "/a/b");
    EXPECT_EQ(seen.defaultName, "MyShortcuts.zarnKEYS");
    EXPECT_EQ(seen.title, "Save current shortcuts");

    // Several answers: one path unless the open panel allows several.
    PSetFilePanelHandler(Scripted({"/x/1.mid", "/x/2.mid"}));
    request.mode = kFilePanelOpen;
    ASSERT_EQ(PRunFilePanel(request, &paths), 0);
    EXPECT_EQ(paths, std::vector<std::string>{"/x/1.mid"});
    request.mode = kFilePanelMultiple;
    ASSERT_EQ(PRunFilePanel(request, &paths), 0);
    EXPECT_EQ(paths.size(), 2u);
}

TEST(PFilePanel, RefusedAnswersLeaveThePathsAlone)
{
    RunnerReset reset;
    const std::vector<std::vector<std::string>> answers = {
        {},                                    // cancelled
        {""},                                  // accepted without a path
        {std::string(kMaxFilePanelPath, 'p')}, // longer than a path may be
    };
    for (const auto& answer : answers)
    {
        PSetFilePanelHandler(Scripted(answer));
        std::vector<std::string> paths = {"/kept"};
        EXPECT_EQ(PRunFilePanel(PFilePanelRequest(), &paths), -1);
        EXPECT_EQ(paths, std::vector<std::string>{"/kept"});
    }
    // The longest path that fits is accepted.
    const std::string longest = "/" + std::string(kMaxFilePanelPath - 2, 'p');
    PSetFilePanelHandler(Scripted({longest}));
    std::vector<std::string> paths;
    EXPECT_EQ(PRunFilePanel(PFilePanelRequest(), &paths), 0);
    EXPECT_EQ(paths, std::vector<std::string>{longest});
}

// Show returns at once; the callback runs on the panel's own thread, and
// only after acceptance.
TEST(PFilePanel, ShowCallsBackOnItsOwnThreadOnlyWhenAccepted)
{
    RunnerReset reset;
    std::atomic<int> calls{0};
    std::string threadName;
    std::vector<std::string> got;
    PSetFilePanelHandler(Scripted({"/s/MyTheme.zarnTHEME"}));
    PShowFilePanel(PFilePanelRequest(),
                   [&](const std::vector<std::string>& paths)
                   {
                       char name[16] = {};
                       pthread_getname_np(pthread_self(), name, sizeof(name));
                       threadName = name;
                       got = paths;
                       calls++;
                   });
    PWaitForFilePanels();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(threadName, "filepanell");
    EXPECT_EQ(got, std::vector<std::string>{"/s/MyTheme.zarnTHEME"});

    PSetFilePanelHandler(Scripted({}));
    PShowFilePanel(PFilePanelRequest(), [&](const std::vector<std::string>&) { calls++; });
    PWaitForFilePanels();
    EXPECT_EQ(calls.load(), 1);
}

// A request waiting for the main thread when its owner is cancelled: the
// caller stops waiting without the main thread, the panel never shows and
// the completion never runs; a request of another owner is untouched, and a
// cancelled owner's later request never reaches the runner.
TEST(PFilePanel, ACancelledOwnerEndsItsRequestsBeforeTheyShow)
{
    RunnerReset reset;
    std::atomic<int> shown{0};
    std::atomic<int> runnerCalls{0};
    PSetFilePanelHandler(
        [&](const PFilePanelRequest& request, std::vector<std::string>& paths)
        {
            runnerCalls++;
            return PFilePanelRunOnMainQueue(
                [&]
                {
                    shown++;
                    paths = {"/k/keys.zarnKEYS"};
                    return 0;
                },
                request.owner);
        });
    PMainQueue& queue = PMainQueue::Main();
    queue.Drain();
    const auto queued = [&queue]
    {
        for (int i = 0; i < 2000 && queue.Pending() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return queue.Pending() != 0;
    };
    std::atomic<int> done{0};
    PFilePanelRequest going;
    going.owner = std::make_shared<PFilePanelOwner>();
    PShowFilePanel(going, [&](const std::vector<std::string>&) { done++; });
    ASSERT_TRUE(queued());
    going.owner->Cancel();
    PWaitForFilePanels();
    queue.Drain();
    EXPECT_EQ(shown.load(), 0);
    EXPECT_EQ(done.load(), 0);

    std::vector<std::string> paths;
    runnerCalls = 0;
    EXPECT_EQ(PRunFilePanel(going, &paths), -1);
    EXPECT_EQ(runnerCalls.load(), 0);
    EXPECT_TRUE(paths.empty());

    PFilePanelRequest staying;
    staying.owner = std::make_shared<PFilePanelOwner>();
    PShowFilePanel(staying, [&](const std::vector<std::string>&) { done++; });
    ASSERT_TRUE(queued());
    queue.Drain();
    PWaitForFilePanels();
    EXPECT_EQ(shown.load(), 1);
    EXPECT_EQ(done.load(), 1);
}

// An editor's end waits for its own panels only: another owner's request may
// be waiting for the very thread that waits.
TEST(PFilePanel, AnOwnerWaitsOnlyForItsOwnPanels)
{
    RunnerReset reset;
    PMainQueue& queue = PMainQueue::Main();
    queue.Drain();
    // "other" waits for the main queue, which only this thread turns; "own"
    // answers on its panel thread.
    PSetFilePanelHandler(
        [](const PFilePanelRequest& request, std::vector<std::string>& paths)
        {
            if (request.title == "other")
                return PFilePanelRunOnMainQueue(
                    [&]
                    {
                        paths = {"/k/other.zarnKEYS"};
                        return 0;
                    },
                    request.owner);
            paths = {"/k/own.zarnKEYS"};
            return 0;
        });
    PFilePanelRequest other;
    other.title = "other";
    other.owner = std::make_shared<PFilePanelOwner>();
    std::atomic<int> otherDone{0};
    PShowFilePanel(other, [&](const std::vector<std::string>&) { otherDone++; });
    for (int i = 0; i < 2000 && queue.Pending() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(queue.Pending(), 0u);

    PFilePanelRequest own;
    own.title = "own";
    own.owner = std::make_shared<PFilePanelOwner>();
    std::atomic<int> ownDone{0};
    PShowFilePanel(own, [&](const std::vector<std::string>&) { ownDone++; });
    // Returns with the other request still waiting for this thread, and only
    // once its own panel's thread has finished with the completion.
    own.owner->Cancel();
    own.owner->WaitForPanels();
    EXPECT_LE(ownDone.load(), 1);
    const int ownAfterWait = ownDone.load();
    EXPECT_NE(queue.Pending(), 0u);
    EXPECT_EQ(otherDone.load(), 0);

    queue.Drain();
    other.owner->WaitForPanels();
    EXPECT_EQ(otherDone.load(), 1);
    PWaitForFilePanels();
    EXPECT_EQ(ownDone.load(), ownAfterWait) << "a completion ran after its owner's wait";
}

// A panel the main queue opens and returns from: the main thread never waits
// for the user. Its answer reaches the waiting thread from any thread; a
// cancel while it shows ends the wait at once and closes the panel on the
// main queue; a second answer, or one after the cancel, is ignored.
TEST(PFilePanel, AnAwaitedPanelLeavesTheMainThreadFree)
{
    RunnerReset reset;
    PMainQueue& queue = PMainQueue::Main();
    queue.Drain();
    struct Opened
    {
        std::mutex lock;
        PFilePanelReply reply;
        int closed = 0;
    };
    auto opened = std::make_shared<Opened>();
    PSetFilePanelHandler(
        [opened](const PFilePanelRequest& request, std::vector<std::string>& paths)
        {
            return PFilePanelAwaitOnMainQueue(
                [opened](PFilePanelReply reply)
                {
                    std::lock_guard<std::mutex> guard(opened->lock);
                    opened->reply = std::move(reply);
                    return std::function<void()>(
                        [opened]
                        {
                            std::lock_guard<std::mutex> guard(opened->lock);
                            opened->closed++;
                        });
                },
                &paths, request.owner);
        });
    // Turns the main queue until the panel "shows"; true when it does.
    const auto shows = [&]
    {
        for (int i = 0; i < 5000; ++i)
        {
            queue.Drain();
            std::lock_guard<std::mutex> guard(opened->lock);
            if (opened->reply)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    const auto answer = [&](int result, std::vector<std::string> paths)
    {
        PFilePanelReply reply;
        {
            std::lock_guard<std::mutex> guard(opened->lock);
            reply = std::exchange(opened->reply, nullptr);
        }
        std::thread(
            [reply, result, paths]
            {
                reply(result, paths);
                reply(-1, {});
            })
            .join();
    };

    // Accepted, answered from another thread: the completion gets the path.
    PFilePanelRequest request;
    request.owner = std::make_shared<PFilePanelOwner>();
    std::vector<std::string> got;
    std::atomic<int> done{0};
    PShowFilePanel(request,
                   [&](const std::vector<std::string>& paths)
                   {
                       got = paths;
                       done++;
                   });
    ASSERT_TRUE(shows());
    answer(0, {"/t/a.zarnTHEME"});
    request.owner->WaitForPanels();
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(got, std::vector<std::string>{"/t/a.zarnTHEME"});

    // Cancelled by the user: no completion.
    PShowFilePanel(request, [&](const std::vector<std::string>&) { done++; });
    ASSERT_TRUE(shows());
    answer(-1, {});
    request.owner->WaitForPanels();
    EXPECT_EQ(done.load(), 1);

    // The owner goes while the panel shows (off the main thread): the wait
    // ends with no answer, and the panel is closed on the main queue.
    PShowFilePanel(request, [&](const std::vector<std::string>&) { done++; });
    ASSERT_TRUE(shows());
    std::thread([&] { request.owner->Cancel(); }).join();
    request.owner->WaitForPanels();
    queue.Drain();
    {
        std::lock_guard<std::mutex> guard(opened->lock);
        EXPECT_EQ(opened->closed, 1);
    }
    answer(0, {"/t/late.zarnTHEME"});
    PWaitForFilePanels();
    EXPECT_EQ(done.load(), 1);
    // An answered panel is not closed from outside: it closes itself.
    std::lock_guard<std::mutex> guard(opened->lock);
    EXPECT_EQ(opened->closed, 1);
}

// Once Cancel has returned, an answer that comes later is not taken: the
// waiter ends with a cancel, its paths untouched, however the threads meet.
TEST(PFilePanel, AnAnswerAfterTheCancelIsNotTaken)
{
    PMainQueue& queue = PMainQueue::Main();
    queue.Drain();
    int taken = 0;
    for (int run = 0; run < 300; ++run)
    {
        auto owner = std::make_shared<PFilePanelOwner>();
        std::mutex lock;
        PFilePanelReply reply;
        std::vector<std::string> paths;
        std::atomic<int> result{1};
        std::thread waiter(
            [&]
            {
                result = PFilePanelAwaitOnMainQueue(
                    [&](PFilePanelReply r)
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        reply = std::move(r);
                        return std::function<void()>([] {});
                    },
                    &paths, owner);
            });
        bool shown = false;
        for (int i = 0; i < 5000 && !shown; ++i)
        {
            queue.Drain();
            std::lock_guard<std::mutex> guard(lock);
            shown = static_cast<bool>(reply);
            if (!shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(shown);
        owner->Cancel();
        reply(0, {"/t/late.zarnTHEME"});
        waiter.join();
        queue.Drain();
        EXPECT_EQ(result.load(), -1);
        if (result.load() != -1 || !paths.empty())
            ++taken;
    }
    EXPECT_EQ(taken, 0) << "answers taken after the cancel in 300 runs";
}
