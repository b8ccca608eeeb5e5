// File panels headless: UIFilePanel against a scripted runner (the test's
// thread drains the main queue, as the application's main loop would), and
// the panel window driven by injected keys and clicks over real folders.
#include "../../RenderingKit/TextTestSupport.h"
#include "WidgetTestSupport.h"

#include "PFilePanel.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PMainQueue.h"
#include "TList.h"
#include "UIFilePanel.h"
#include "UIFilePanelWindow.h"
#include "UIHeadlessBackend.h"
#include "UIKitEvents.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIString.h"
#include "UIStringItem.h"
#include "UITextControl.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Drains the main queue on this thread until cond holds (five seconds at
// most); answers cond's last value.
bool DrainUntil(const std::function<bool()>& cond)
{
    // A steady clock, so a change of the system time cannot shorten or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;)
    {
        // Draining comes before the test of cond, and cond before the deadline, so work done in
        // the last turn still counts.
        PMainQueue::Main().Drain();
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Yields for a millisecond so the other threads can get on without this one spinning.
        usleep(1000);
    }
}

// Installs a runner that answers from a script and records where it ran.
class ScriptedRunner
{
public:
    // The handler captures this object, so the runner must outlive any panel run that can still
    // call it. The handler it replaces is kept for the destructor to put back.
    ScriptedRunner()
    {
        m_previous = PSetFilePanelHandler(
            [this](const PFilePanelRequest& request, Strings& paths)
            {
                // The handler runs on whichever thread asks for the panel, so the script and the
                // records share one lock.
                std::lock_guard<std::mutex> guard(m_lock);
                requests.push_back(request);
                runThread = pthread_self();
                calls++;
                paths = answerPaths;
                return answer;
            });
    }
    ~ScriptedRunner() { PSetFilePanelHandler(std::move(m_previous)); }

    // Code and paths change under one lock, so a run cannot see the new code with the old paths.
    void Answer(int code, Strings paths)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        answer = code;
        answerPaths = std::move(paths);
    }

    std::mutex m_lock;
    // Until a test scripts something else, a run ends as a cancel.
    int answer = -1;
    Strings answerPaths;
    std::vector<PFilePanelRequest> requests;
    pthread_t runThread{};
    // Atomic, so tests can poll it without taking the lock.
    std::atomic<int> calls{0};

private:
    PFilePanelHandler m_previous;
};

// Runs Go on a thread of its own while this thread serves the main queue.
int GoFromAnotherThread(UIFilePanel& panel)
{
    std::atomic<bool> finished{false};
    // 99 is neither acceptance (0) nor cancel (-1), so it shows up if Go never delivered a result.
    int outcome = 99;
    std::thread caller(
        [&]
        {
            outcome = panel.Go(nullptr);
            // Set after outcome is written; the caller reads outcome only after the join.
            finished = true;
        });
    // The queue has to be served before the join: Go waits for this thread to run the panel, so
    // joining first would leave both waiting for each other.
    EXPECT_TRUE(DrainUntil([&] { return finished.load(); }));
    caller.join();
    return outcome;
}

// GetSelectedFiles fills the list with arrays the caller owns. Each is copied into a string and
// then released with delete[].
Strings Selected(const UIFilePanel& panel)
{
    TList<char*> out;
    panel.GetSelectedFiles(&out);
    Strings paths;
    for (int i = 0; i < out.CountItems(); i++)
    {
        paths.push_back(out.ItemAt(i));
        delete[] out.ItemAt(i);
    }
    return paths;
}

} // namespace

// ---- UIFilePanel ----

TEST(UIFilePanel, FilterTexts)
{
    // Goes over the limit by the seven characters of "Long:*.".
    const std::string longText = "Long:*." + std::string(kMaxFilePanelFilter, 'x');
    // Exactly at the limit: "L:*." takes four characters and the rest fill up to
    // kMaxFilePanelFilter.
    const std::string limitText = "L:*." + std::string(kMaxFilePanelFilter - 4, 'y');
    struct Case
    {
        const char* what;
        std::string text;
        int result;
        // What is left after parsing: "*.png" loses its "*.", while "*.*" adds nothing, so "All
        // Files:*.*" alone gives an empty list. A text without a colon gives an empty list too,
        // yet still counts as success.
        Strings extensions;
    } cases[] = {
        {"theme", "Theme Files (*.zarnTHEME):*.zarnTHEME:All Files:*.*", 0, {"zarnTHEME"}},
        {"two patterns", "Images (*.png;*.jpg):*.png;*.jpg:All Files:*.*", 0, {"png", "jpg"}},
        {"all files alone", "All Files:*.*", 0, {}},
        {"no colon", "*.png", 0, {}},
        {"empty pattern list", "Nothing:", 0, {}},
        {"empty lists between", "A::B:*.txt", 0, {"txt"}},
        {"at the limit", limitText, 0, {std::string(kMaxFilePanelFilter - 4, 'y')}},
        {"over the limit", longText, -1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIFilePanel panel(FILEPANEL_OPEN, nullptr, nullptr, nullptr, nullptr);
        // A previous filter never survives a new one.
        panel.SetFilters("Old:*.old");
        // The text over the limit returns -1 and still clears the old filter, as the empty list in
        // its row requires.
        EXPECT_EQ(panel.SetFilters(c.text.c_str()), c.result);
        EXPECT_EQ(panel.Extensions(), c.extensions);
    }
    UIFilePanel panel(FILEPANEL_OPEN, nullptr, nullptr, nullptr, nullptr);
    // Gives the panel something to lose, so the empty list below proves that a null text clears
    // it.
    panel.SetFilters("Old:*.old");
    EXPECT_EQ(panel.SetFilters(nullptr), -1);
    EXPECT_TRUE(panel.Extensions().empty());
}

TEST(UIFilePanel, TheRunnerSeesTheRequest)
{
    ScriptedRunner runner;
    // Both runs are cancelled, so no accepted path gets in between the two requests.
    runner.Answer(-1, {});
    UIFilePanel panel(FILEPANEL_OPEN | FILEPANEL_MULTIPLE, "/start", "name.txt", "Pick", nullptr);
    panel.SetFilters("Images:*.png;*.jpg");
    EXPECT_EQ(GoFromAnotherThread(panel), -1);
    panel.SetPanelDirectory(nullptr);
    panel.SetSaveName("other");
    // The second run shows that the request is built afresh in each Go and picks up what the
    // setters changed.
    EXPECT_EQ(GoFromAnotherThread(panel), -1);
    ASSERT_EQ(runner.requests.size(), 2u);
    const PFilePanelRequest& first = runner.requests[0];
    EXPECT_EQ(first.mode, FILEPANEL_OPEN | FILEPANEL_MULTIPLE);
    EXPECT_EQ(first.folder, "/start");
    EXPECT_EQ(first.defaultName, "name.txt");
    EXPECT_EQ(first.title, "Pick");
    EXPECT_EQ(first.extensions, (Strings{"png", "jpg"}));
    // A null folder reaches the runner as an empty string.
    EXPECT_EQ(runner.requests[1].folder, "");
    EXPECT_EQ(runner.requests[1].defaultName, "other");
}

TEST(UIFilePanel, PathAccessorsAfterASave)
{
    ScriptedRunner runner;
    UIFilePanel panel(FILEPANEL_SAVE, "/a", "c.txt", "Save", nullptr);
    // Before the first run the full path is an empty string, but the file name is null.
    EXPECT_STREQ(panel.GetSaveFullPathAndFile(), "");
    EXPECT_EQ(panel.GetSaveFile(), nullptr);

    runner.Answer(0, {"/a/b/c.txt"});
    EXPECT_EQ(GoFromAnotherThread(panel), 0);
    EXPECT_EQ(panel.result, 0);
    EXPECT_STREQ(panel.GetSaveFullPathAndFile(), "/a/b/c.txt");
    EXPECT_STREQ(panel.GetSaveFile(), "c.txt");
    // The accepted path is split at its last slash, and the part before it becomes the panel's
    // folder: "/a/b/c.txt" leaves "/a/b".
    EXPECT_STREQ(panel.PanelDirectory(), "/a/b");
    // A save panel leaves the open panels' list alone.
    EXPECT_TRUE(panel.SelectedPaths().empty());

    // Longer than the old fixed buffer, and a path without a folder.
    const std::string deep = "/" + std::string(3000, 'd') + "/" + std::string(200, 'f');
    // The path is 3202 characters long: a slash, 3000 for the folder, another slash and 200 for
    // the name.
    runner.Answer(0, {deep});
    EXPECT_EQ(GoFromAnotherThread(panel), 0);
    EXPECT_EQ(panel.GetSaveFullPathAndFile(), deep);
    EXPECT_EQ(std::string(panel.GetSaveFile()), std::string(200, 'f'));
    EXPECT_EQ(std::string(panel.PanelDirectory()), "/" + std::string(3000, 'd'));
    runner.Answer(0, {"plain"});
    EXPECT_EQ(GoFromAnotherThread(panel), 0);
    // Without a slash there is no file part to point to, so the name is null and the whole text
    // stands as the folder.
    EXPECT_EQ(panel.GetSaveFile(), nullptr);
    EXPECT_STREQ(panel.PanelDirectory(), "plain");
}

TEST(UIFilePanel, SelectedFilesAndCancelKeepingThem)
{
    ScriptedRunner runner;
    UIFilePanel multiple(FILEPANEL_OPEN | FILEPANEL_MULTIPLE, nullptr, nullptr, nullptr, nullptr);
    UIFilePanel single(FILEPANEL_OPEN, nullptr, nullptr, nullptr, nullptr);
    // Both panels get the same three paths; the one without FILEPANEL_MULTIPLE keeps just the
    // first.
    runner.Answer(0, {"/x/1", "/x/2", "/x/3"});
    EXPECT_EQ(GoFromAnotherThread(multiple), 0);
    EXPECT_EQ(GoFromAnotherThread(single), 0);
    EXPECT_EQ(Selected(multiple), (Strings{"/x/1", "/x/2", "/x/3"}));
    EXPECT_EQ(Selected(single), (Strings{"/x/1"}));
    EXPECT_STREQ(multiple.GetSaveFullPathAndFile(), "/x/1");

    // The list's old entries belong to the caller: they are dropped from
    // the list, not freed (a free of this array would trip the sanitizer).
    char callersText[] = "mine";
    TList<char*> out;
    out.AddItem(callersText);
    multiple.GetSelectedFiles(&out);
    // Three and not four: the caller's own entry is gone. The three that remain are new arrays for
    // the caller to free.
    ASSERT_EQ(out.CountItems(), 3);
    for (int i = 0; i < out.CountItems(); i++)
        delete[] out.ItemAt(i);

    // Cancels, refused empty answers and a folder panel's cancel keep the
    // previous paths.
    for (auto [code, paths] : {std::pair<int, Strings>{-1, {"/y/cancelled"}},
                               std::pair<int, Strings>{0, {}}, std::pair<int, Strings>{0, {""}}})
    {
        // The first case carries a path along with -1, so the code alone must decide. The other
        // two say 0 but name no usable path, and Go has to turn that into -1.
        runner.Answer(code, paths);
        EXPECT_EQ(GoFromAnotherThread(multiple), -1);
        EXPECT_EQ(multiple.result, -1);
        EXPECT_EQ(Selected(multiple), (Strings{"/x/1", "/x/2", "/x/3"}));
        EXPECT_STREQ(multiple.GetSaveFullPathAndFile(), "/x/1");
    }
}

TEST(UIFilePanel, GoRefusesTheMainThread)
{
    ScriptedRunner runner;
    runner.Answer(0, {"/never"});
    UIFilePanel panel(FILEPANEL_OPEN, nullptr, nullptr, nullptr, nullptr);
    int outcome = 99;
    // Submitted and then drained, so Go is called from inside a main queue task. Waiting there for
    // the main queue could never end, which is why Go has to answer at once.
    PMainQueue::Main().Submit([&] { outcome = panel.Go(nullptr); });
    PMainQueue::Main().Drain();
    EXPECT_EQ(outcome, -1);
    // The refusal comes before the runner is asked.
    EXPECT_EQ(runner.calls.load(), 0);

    // On the main thread the plain task runs the panel directly.
    open_filepanel_task_data data{&panel, 99};
    // The task does not wait for the queue; it runs the panel on the calling thread and stores the
    // outcome in data, replacing the 99.
    UIFilePanel::open_filepanel_task(0, &data);
    EXPECT_EQ(data.result, 0);
    EXPECT_STREQ(panel.GetSaveFullPathAndFile(), "/never");
}

TEST(UIFilePanel, GoBlocksUntilTheMainThreadRanThePanel)
{
    ScriptedRunner runner;
    runner.Answer(0, {"/z/file"});
    UIFilePanel panel(FILEPANEL_OPEN, nullptr, nullptr, nullptr, nullptr);
    std::atomic<bool> finished{false};
    std::thread caller(
        [&]
        {
            panel.Go(nullptr);
            finished = true;
        });
    // Nobody serves the main queue yet: Go is still waiting.
    usleep(50000);
    EXPECT_FALSE(finished.load());
    // The sleep gives a Go that fails to wait time to show itself, and the untouched runner
    // confirms that the panel did not run on the caller's thread.
    EXPECT_EQ(runner.calls.load(), 0);
    EXPECT_TRUE(DrainUntil([&] { return finished.load(); }));
    caller.join();
    // The runner ran on the thread that drained the queue, not on the one that called Go.
    EXPECT_TRUE(pthread_equal(runner.runThread, pthread_self()));
}

TEST(UIFilePanel, ShowReturnsAtOnceAndCallsBackOnItsLooperOnlyAfterAcceptance)
{
    ScriptedRunner runner;
    runner.Answer(0, {"/chosen/file.txt"});
    // The callback runs on the looper's thread while this thread polls, so calls is read under the
    // lock during the polling.
    std::mutex lock;
    int calls = 0;
    std::string threadName;
    pthread_t callbackThread{};
    UIFilePanel panel(FILEPANEL_OPEN, nullptr, nullptr, nullptr,
                      [&](UIFilePanel* p)
                      {
                          std::lock_guard<std::mutex> guard(lock);
                          char name[32] = {};
                          pthread_getname_np(pthread_self(), name, sizeof(name));
                          threadName = name;
                          callbackThread = pthread_self();
                          EXPECT_EQ(p->result, 0);
                          // rfind with position 0 tests for a prefix, which fits both
                          // "/chosen/file.txt" and the later "/chosen/again.txt".
                          EXPECT_EQ(std::string(p->GetSaveFullPathAndFile()).rfind("/chosen/", 0),
                                    0u);
                          calls++;
                      });
    panel.Show(nullptr);
    // Returned without the main queue having run anything.
    EXPECT_EQ(panel.result, -1);
    // The request waits in the queue until the drain below.
    EXPECT_EQ(runner.calls.load(), 0);
    EXPECT_TRUE(DrainUntil(
        [&]
        {
            std::lock_guard<std::mutex> guard(lock);
            return calls == 1;
        }));
    // Once this returns the callback is over, so the values it wrote can be read without the lock.
    panel.WaitUntilFinished();
    // An exact match: giving the looper another name breaks this line.
    EXPECT_EQ(threadName, "filepanell");
    EXPECT_FALSE(pthread_equal(callbackThread, pthread_self()));
    // The panel ran on the main queue: here.
    EXPECT_TRUE(pthread_equal(runner.runThread, pthread_self()));

    // A cancelled Show: no callback, result -1, the previous path stays.
    runner.Answer(-1, {"/ignored"});
    panel.Show(nullptr);
    // A cancel has no callback to wait for, so the runner's own count is polled: one earlier run
    // plus this one makes 2.
    EXPECT_TRUE(DrainUntil([&] { return runner.calls.load() == 2; }));
    panel.WaitUntilFinished();
    EXPECT_EQ(panel.result, -1);
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(panel.GetSaveFullPathAndFile(), "/chosen/file.txt");

    // Two runs at once each end their own looper and call back once.
    runner.Answer(0, {"/chosen/again.txt"});
    panel.Show(nullptr);
    // Started before the queue is drained, so both runs are pending together. The count goes from
    // 1 to 3, one callback for each.
    panel.Show(nullptr);
    EXPECT_TRUE(DrainUntil(
        [&]
        {
            std::lock_guard<std::mutex> guard(lock);
            return calls == 3;
        }));
    // The callback uses locals of this test by reference, so the runs must be over before these go
    // out of scope.
    panel.WaitUntilFinished();
}

// Two runs of one panel at once: the second run ends on the main thread
// while the first one's completion reads the panel, and each completion
// sees the path of its own run.
TEST(UIFilePanel, TwoRunsAtOnceEachCompleteWithTheirOwnPath)
{
    std::atomic<int> runs{0};
    PFilePanelHandler previous = PSetFilePanelHandler(
        [&](const PFilePanelRequest&, Strings& paths)
        {
            // The counter gives each run a path of its own: the first answers "/run/1.txt", the
            // second "/run/2.txt".
            paths = {"/run/" + std::to_string(++runs) + ".txt"};
            return 0;
        });
    std::mutex lock;
    Strings seen;
    UIFilePanel panel(FILEPANEL_SAVE, nullptr, nullptr, nullptr,
                      [&](UIFilePanel* p)
                      {
                          // Read once before the pause and once after it. If the other run's
                          // result showed through in between, the two would differ and "changed"
                          // would be recorded.
                          const std::string before = p->GetSaveFullPathAndFile();
                          // Time for the other run to end meanwhile.
                          std::this_thread::sleep_for(std::chrono::milliseconds(20));
                          std::lock_guard<std::mutex> guard(lock);
                          seen.push_back(before == p->GetSaveFullPathAndFile() ? before : "changed");
                      });
    panel.Show(nullptr);
    panel.Show(nullptr);
    // Draining goes on while the first callback sleeps, which is what lets the second run end in
    // that time.
    EXPECT_TRUE(DrainUntil(
        [&]
        {
            std::lock_guard<std::mutex> guard(lock);
            return seen.size() == 2;
        }));
    panel.WaitUntilFinished();
    // Put back only after both runs are over, because the handler counts in a local variable.
    PSetFilePanelHandler(std::move(previous));
    // The two completions may arrive in either order, so the paths are sorted before the
    // comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (Strings{"/run/1.txt", "/run/2.txt"}));
}

// A panel asked on another thread waits for the main thread inside the
// runner; a panel the main thread starts meanwhile must not wait for it.
TEST(UIFilePanel, AMainThreadPanelIsNotHeldUpByOneWaitingForIt)
{
    std::atomic<bool> hopping{false};
    PFilePanelHandler previous = PSetFilePanelHandler(
        [&](const PFilePanelRequest&, Strings& paths)
        {
            // Called on the main queue the handler answers directly; called on another thread it
            // sends the work there and blocks until it has run.
            if (PMainQueue::Main().IsMainQueue())
            {
                paths = {"/main"};
                return 0;
            }
            // Set just before blocking, so the main thread can tell that the other panel is
            // already inside the handler.
            hopping = true;
            return PFilePanelRunOnMainQueue(
                [&paths]
                {
                    paths = {"/hopped"};
                    return 0;
                });
        });
    std::atomic<bool> shown{false};
    Strings shownPaths;
    UIFilePanel panel(FILEPANEL_OPEN, nullptr, nullptr, nullptr, nullptr);
    open_filepanel_task_data data{&panel, 99};
    PMainQueue::Main().Submit(
        [&]
        {
            // Only starts the first panel. Its handler runs on another thread and needs this
            // queue, which stays busy until this task returns.
            PShowFilePanel(PFilePanelRequest(),
                           [&](const Strings& paths)
                           {
                               shownPaths = paths;
                               shown = true;
                           });
            // Waits up to five seconds (5000 turns of a millisecond) without draining, so the
            // other panel's work stays pending.
            for (int i = 0; i < 5000 && !hopping.load(); i++)
                usleep(1000);
            // The second panel runs while the first is still stuck in the handler. If handler
            // calls shared one lock, this would hang: the first would hold the lock and wait for
            // this very thread.
            UIFilePanel::open_filepanel_task(0, &data);
        });
    PMainQueue::Main().Drain();
    EXPECT_TRUE(hopping.load());
    // The handler took its main queue branch and the panel accepted "/main".
    EXPECT_EQ(data.result, 0);
    EXPECT_STREQ(panel.GetSaveFullPathAndFile(), "/main");
    // With the task over, the queue is free to run the first panel's work, and its callback then
    // sets shown.
    EXPECT_TRUE(DrainUntil([&] { return shown.load(); }));
    // Has to come before the handler is put back and the locals end, since the first panel's
    // thread uses both.
    PWaitForFilePanels();
    EXPECT_EQ(shownPaths, (Strings{"/hopped"}));
    PSetFilePanelHandler(std::move(previous));
}

// ---- The panel window ----

namespace
{

// Gives each test a temporary folder with known files and a panel window driven through its
// backend. Input is injected from the test's thread and handled by the window's looper, so the
// helpers call Settle before a test looks at the result.
class FilePanelWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        SetIconImageProvider(&widgettest::SquareIcon);
        // An array and not a pointer to a literal, because mkdtemp writes the real name over the
        // X's.
        char pattern[] = "/tmp/filepanel-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Upper and lower case names tell byte order from alphabetical order and test the filter's
        // handling of case. The dot names must never be listed, and "noext" has no extension to
        // match.
        for (const char* file : {"b.txt", "a.png", "C.PNG", ".hidden.png", "img.JPG", "noext",
                                 "sub/x.png", "sub/y.txt", "Zed/z.png", ".git/config"})
        {
            // Creates the parent first: sub, Zed and .git exist only through the files put into
            // them.
            fs::create_directories(fs::path(root + "/" + file).parent_path());
            std::ofstream(root + "/" + file) << "x";
        }
    }
    void TearDown() override
    {
        // The panel goes before the folder it shows and before the text engine.
        panel.reset();
        std::error_code error;
        // The error_code form does not throw, which matters because one test has already removed
        // the root itself.
        fs::remove_all(root, error);
        SetIconImageProvider(nullptr);
        PFontEngine::Release();
    }

    // May be called again within a test. That replaces the panel, so the old window is gone and
    // backend must be fetched anew.
    void Open(int mode, Strings extensions = {}, std::string name = "")
    {
        PFilePanelRequest request;
        request.mode = mode;
        request.folder = root;
        request.extensions = std::move(extensions);
        request.defaultName = std::move(name);
        panel = std::make_unique<UIFilePanelWindow>(request);
        panel->Open();
        // The cast relies on these windows running on the headless backend.
        backend = static_cast<UIHeadlessBackend*>(panel->Window()->Backend());
    }

    // Waits until the looper has run everything posted so far; the window's
    // main-thread work (its questions) runs here meanwhile.
    void Settle()
    {
        // Serves as a marker: it is posted behind the earlier work, so once it has run, that work
        // has run as well.
        std::atomic<bool> ran{false};
        panel->Window()->PostLambda([&] { ran = true; });
        ASSERT_TRUE(DrainUntil(
            [&]
            {
                // Pumped in each turn next to the drain, so injected events and main queue work
                // both move on while this thread waits.
                backend->Pump();
                return ran.load();
            }));
    }

    Strings Rows()
    {
        // Done before taking the lock, since waiting for the looper with the hierarchy locked
        // could hold up the very work being waited for.
        Settle();
        UIWindowVisage* window = panel->Window();
        window->LockViewHierarchy();
        Strings rows = panel->RowTexts();
        window->UnlockViewHierarchy();
        return rows;
    }

    // Sends press and release and then settles, so callers can check the effect straight away.
    void Key(int32_t code)
    {
        UIKitKeyEvent event;
        event.code = code;
        backend->InjectKey(true, event);
        backend->InjectKey(false, event);
        Settle();
    }

    // The event itself carries the click count. A double click is therefore two calls at the same
    // place, the first with 1 and the second with 2.
    void Click(PPoint where, int clicks)
    {
        UIKitMouseEvent event;
        event.x = where.x;
        event.y = where.y;
        event.button = kKitButtonLeft;
        event.clicks = clicks;
        backend->InjectMouse(UIHeadlessBackend::KitMouse::kDown, event);
        backend->InjectMouse(UIHeadlessBackend::KitMouse::kUp, event);
        Settle();
    }

    PPoint RowCentre(const std::string& text)
    {
        Settle();
        const Strings rows = panel->RowTexts();
        for (size_t i = 0; i < rows.size(); i++)
        {
            // Folder rows are matched with their trailing slash, as in "sub/".
            if (rows[i] == text)
            {
                const PRect frame = UIList::RowFrame(panel->List()->ItemAt(int(i)));
                return PPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
            }
        }
        // The method returns a value, so a fatal assertion cannot be used here. The failure is
        // recorded and the point returned lies outside the window.
        ADD_FAILURE() << "no row " << text;
        return PPoint(-100, -100);
    }

    static PPoint Centre(PRect frame)
    {
        return PPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    }

    // Selects through the list itself, under the lock and without mouse events. The old selection
    // is dropped first; a text that matches no row is passed over silently.
    void Select(const Strings& texts)
    {
        Settle();
        panel->Window()->LockViewHierarchy();
        const Strings rows = panel->RowTexts();
        panel->List()->DeselectAll();
        for (const std::string& text : texts)
        {
            for (size_t i = 0; i < rows.size(); i++)
                if (rows[i] == text)
                    panel->List()->SelectItem(panel->List()->ItemAt(int(i)), true, false, false,
                                              true);
        }
        panel->Window()->UnlockViewHierarchy();
    }

    std::string root;
    std::unique_ptr<UIFilePanelWindow> panel;
    // Borrowed from the panel's window, so it is good only as long as the current panel.
    UIHeadlessBackend* backend = nullptr;
};

} // namespace

TEST_F(FilePanelWindowTest, ListingPerMode)
{
    // Folders first, then files, byte order; dot names never; the open
    // panel's filter is case-blind; save panels show every file.
    struct Case
    {
        const char* what;
        int mode;
        Strings extensions;
        // Folders carry a trailing slash here to tell them from files. Capitals sort before small
        // letters in byte order, so "C.PNG" precedes "a.png" and "Zed/" precedes "sub/".
        Strings entries;
    } cases[] = {
        {"open png", FILEPANEL_OPEN, {"png"}, {"Zed/", "sub/", "C.PNG", "a.png"}},
        {"open png jpg",
         FILEPANEL_OPEN,
         {"png", "jpg"},
         {"Zed/", "sub/", "C.PNG", "a.png", "img.JPG"}},
        {"open all",
         FILEPANEL_OPEN,
         {},
         {"Zed/", "sub/", "C.PNG", "a.png", "b.txt", "img.JPG", "noext"}},
        {"save ignores filters",
         FILEPANEL_SAVE,
         {"png"},
         {"Zed/", "sub/", "C.PNG", "a.png", "b.txt", "img.JPG", "noext"}},
        {"folders only", FILEPANEL_FOLDER, {"png"}, {"Zed/", "sub/"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PFilePanelRequest request;
        request.mode = c.mode;
        request.extensions = c.extensions;
        std::vector<UIFilePanelWindow::Entry> entries;
        // Static, so the listing rules are tested without opening a window.
        ASSERT_EQ(UIFilePanelWindow::ListFolder(root, request, &entries), 0);
        Strings names;
        for (const auto& entry : entries)
            names.push_back(entry.name + (entry.folder ? "/" : ""));
        EXPECT_EQ(names, c.entries);
    }
    // What cannot be listed lists nothing.
    PFilePanelRequest request;
    // Starts with a stale entry, so that an empty list afterwards proves the failed call cleared
    // it.
    std::vector<UIFilePanelWindow::Entry> entries{{"stale", false}};
    EXPECT_EQ(UIFilePanelWindow::ListFolder(root + "/missing", request, &entries), -1);
    EXPECT_TRUE(entries.empty());
    // A file in place of a folder fails just like a missing path.
    EXPECT_EQ(UIFilePanelWindow::ListFolder(root + "/b.txt", request, &entries), -1);
    EXPECT_TRUE(entries.empty());

    Open(FILEPANEL_OPEN, {"png"});
    // The same listing once more, this time read from the window's rows.
    EXPECT_EQ(Rows(), (Strings{"Zed/", "sub/", "C.PNG", "a.png"}));
}

TEST_F(FilePanelWindowTest, DoubleClicksEnterFoldersAndAcceptFiles)
{
    Open(FILEPANEL_OPEN, {"png"});
    Click(RowCentre("sub/"), 1);
    Click(RowCentre("sub/"), 2);
    EXPECT_EQ(panel->Folder(), root + "/sub");
    EXPECT_EQ(Rows(), (Strings{"x.png"}));
    // Entering a folder is not an answer; the panel stays open.
    EXPECT_FALSE(panel->IsDone());
    Click(Centre(panel->UpButton()->Frame()), 1);
    EXPECT_EQ(panel->Folder(), root);
    // A double click counts only at the place of the click before it.
    Click(RowCentre("sub/"), 2);
    // The click before was on the Up button, so this click with a count of 2 has no first click at
    // the same place and does not enter the folder.
    EXPECT_EQ(panel->Folder(), root);
    // Now the pair is complete: a 1 and a 2 on the folder, and then the same on the file.
    Click(RowCentre("sub/"), 1);
    Click(RowCentre("sub/"), 2);
    Click(RowCentre("x.png"), 1);
    Click(RowCentre("x.png"), 2);
    ASSERT_TRUE(DrainUntil([&] { return panel->IsDone(); }));
    EXPECT_EQ(panel->Result(), 0);
    // The accepted path is built from the folder now shown, not from the one the panel was opened
    // with.
    EXPECT_EQ(panel->Paths(), (Strings{root + "/sub/x.png"}));
}

TEST_F(FilePanelWindowTest, ReturnAcceptsTheSelectionAndEscapeCancels)
{
    Open(FILEPANEL_OPEN | FILEPANEL_MULTIPLE, {"png"});
    // Nothing selected: Return does nothing; one folder: Return enters it.
    Key(UIKitKey::kReturn);
    EXPECT_FALSE(panel->IsDone());
    Select({"Zed/"});
    Key(UIKitKey::kReturn);
    EXPECT_EQ(panel->Folder(), root + "/Zed");
    // Backspace goes up to the parent folder.
    Key(UIKitKey::kBackspace);
    EXPECT_EQ(panel->Folder(), root);
    // Folders among chosen files are left out.
    Select({"sub/", "C.PNG", "a.png"});
    Key(UIKitKey::kReturn);
    ASSERT_TRUE(panel->IsDone());
    // The paths come in the order of the list, and "sub/" is missing from them although it was
    // selected.
    EXPECT_EQ(panel->Paths(), (Strings{root + "/C.PNG", root + "/a.png"}));

    // A fresh panel, since the one before has already been answered.
    Open(FILEPANEL_OPEN, {"png"});
    Key(UIKitKey::kEscape);
    ASSERT_TRUE(panel->IsDone());
    EXPECT_EQ(panel->Result(), -1);
    EXPECT_TRUE(panel->Paths().empty());
    // The first answer holds.
    Key(UIKitKey::kReturn);
    EXPECT_EQ(panel->Result(), -1);
}

TEST_F(FilePanelWindowTest, SavePanelTakesTheNameField)
{
    Open(FILEPANEL_SAVE, {}, "song.txt");
    Settle();
    EXPECT_STREQ(panel->NameField()->Text(), "song.txt");
    // Choosing a file puts its name into the field.
    Click(RowCentre("b.txt"), 1);
    Settle();
    EXPECT_STREQ(panel->NameField()->Text(), "b.txt");
    // Names that would leave the folder are refused; the panel stays.
    for (const char* name : {"", ".", "..", "../escape.txt", "sub/inner.txt"})
    {
        SCOPED_TRACE(name);
        // The lambda holds name by reference. Key settles before the loop moves on, so the text is
        // set both before Return arrives and while name still refers to this entry.
        panel->Post([&] { panel->NameField()->SetText(name); });
        Key(UIKitKey::kReturn);
        EXPECT_FALSE(panel->IsDone());
    }
    panel->Post([&] { panel->NameField()->SetText("new.txt"); });
    // Accepts through the button this time, where the refused names went through Return.
    Click(Centre(panel->AcceptButton()->Frame()), 1);
    ASSERT_TRUE(DrainUntil([&] { return panel->IsDone(); }));
    EXPECT_EQ(panel->Result(), 0);
    // A save panel answers with a file that does not exist yet: the shown folder plus the field's
    // text.
    EXPECT_EQ(panel->Paths(), (Strings{root + "/new.txt"}));
    EXPECT_STREQ(panel->AcceptButton()->Label().String(), "Save");

    Open(FILEPANEL_SAVE, {}, "x");
    Click(Centre(panel->CancelButton()->Frame()), 1);
    ASSERT_TRUE(DrainUntil([&] { return panel->IsDone(); }));
    EXPECT_EQ(panel->Result(), -1);
}

TEST_F(FilePanelWindowTest, NamesWithMarkupAreListedAsWritten)
{
    // Brackets in names are characters: the rows, the path row and the name
    // field show the bytes, never a bold "x.mid" or an icon. ('/' cannot be
    // in a name here, so "[/b]" cannot close a code.)
    const std::string folder = "[c:FF0000]['info'][=1000]dir";
    fs::create_directories(root + "/" + folder);
    for (const char* name : {"[b]x[i].mid", "['warn'][=1000]y.mid"})
        std::ofstream(root + "/" + folder + "/" + name) << "x";
    Open(FILEPANEL_SAVE);
    // Entering the folder by double click also puts its bracketed name into the path row, which is
    // checked below.
    Click(RowCentre(folder + "/"), 1);
    Click(RowCentre(folder + "/"), 2);
    const Strings rows = Rows();
    // Both names start with a bracket, so the second byte decides: the apostrophe sorts before
    // "b". The loop below uses these rows as the expected texts, hence the assertion.
    ASSERT_EQ(rows, (Strings{"['warn'][=1000]y.mid", "[b]x[i].mid"}));
    // Carries the bracketed name into the name field.
    Click(RowCentre("[b]x[i].mid"), 1);
    Settle();
    panel->Window()->LockViewHierarchy();
    for (int i = 0; i < panel->List()->CountItems(); i++)
    {
        // The cast gives access to the row's text object, through which the shown text is
        // compared.
        auto* row = dynamic_cast<UIStringItem*>(panel->List()->ItemAt(i));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(widgettest::ShownAsWritten(row->TextObject(), rows[size_t(i)]));
    }
    EXPECT_TRUE(widgettest::ShownAsWritten(panel->PathRow()->TextObject(), root + "/" + folder));
    EXPECT_TRUE(widgettest::ShownAsWritten(panel->NameField()->TextObject(), "[b]x[i].mid"));
    panel->Window()->UnlockViewHierarchy();
}

TEST_F(FilePanelWindowTest, SavingOverAFileAsksFirstAndAFolderNameOpensIt)
{
    Open(FILEPANEL_SAVE, {}, "b.txt");
    // Scripted before the key, because the question is asked and answered while Key settles.
    backend->ScriptAnswers({1}); // No
    Key(UIKitKey::kReturn);
    // After a "No" the panel stays open and can be answered again.
    EXPECT_FALSE(panel->IsDone());
    ASSERT_FALSE(backend->Log().empty());
    EXPECT_EQ(backend->Log().back(),
              "question: \u201Cb.txt\u201D already exists.: Do you want to replace it?");
    backend->ScriptAnswers({0}); // Yes
    Key(UIKitKey::kReturn);
    ASSERT_TRUE(panel->IsDone());
    // Return is pressed again with the same name, and this time the "Yes" lets the path through.
    EXPECT_EQ(panel->Paths(), (Strings{root + "/b.txt"}));

    // A new name asks nothing; a folder's name shows the folder.
    Open(FILEPANEL_SAVE, {}, "sub");
    Key(UIKitKey::kReturn);
    EXPECT_FALSE(panel->IsDone());
    EXPECT_EQ(panel->Folder(), root + "/sub");
    // Open made a new window with a new backend, so this log covers only the panel opened for
    // "sub".
    EXPECT_TRUE(backend->Log().empty());
}

TEST_F(FilePanelWindowTest, FolderPanelChoosesTheSelectedOrShownFolder)
{
    Open(FILEPANEL_FOLDER);
    EXPECT_STREQ(panel->AcceptButton()->Label().String(), "Open");
    // A folder panel has no name field, so code shared between the modes must allow for null.
    EXPECT_EQ(panel->NameField(), nullptr);
    Select({"sub/"});
    Key(UIKitKey::kReturn);
    // Return chooses the selected folder here, whereas in an open panel it enters it.
    EXPECT_EQ(panel->Paths(), (Strings{root + "/sub"}));

    Open(FILEPANEL_FOLDER);
    Key(UIKitKey::kReturn);
    // With nothing selected the answer is the shown folder itself.
    EXPECT_EQ(panel->Paths(), (Strings{root}));
}

TEST_F(FilePanelWindowTest, VanishedFoldersAndFilesListNothingAndAcceptNothing)
{
    Open(FILEPANEL_OPEN);
    // Taken while the row is surely there, because the clicks come after the folder has been
    // removed from disk.
    const PPoint subRow = RowCentre("sub/");
    fs::remove_all(root + "/sub");
    Click(subRow, 1);
    Click(subRow, 2);
    // The panel still moves to the vanished folder and simply shows no rows.
    EXPECT_EQ(panel->Folder(), root + "/sub");
    EXPECT_TRUE(Rows().empty());
    // With an empty listing there is nothing to accept.
    Key(UIKitKey::kReturn);
    EXPECT_FALSE(panel->IsDone());

    Key(UIKitKey::kBackspace);
    Select({"a.png"});
    // Removed after it was selected, so the row is still chosen when Return arrives and accepting
    // has to look at the disk again.
    fs::remove(root + "/a.png");
    Key(UIKitKey::kReturn);
    EXPECT_FALSE(panel->IsDone());
    // The listing shows what is there now.
    EXPECT_EQ(Rows(), (Strings{"Zed/", "C.PNG", "b.txt", "img.JPG", "noext"}));

    // The whole shown folder goes: a save lands nowhere.
    Open(FILEPANEL_SAVE, {}, "out.txt");
    fs::remove_all(root);
    Key(UIKitKey::kReturn);
    // The name itself is fine, but the folder it would go into is gone, so the save is not
    // accepted.
    EXPECT_FALSE(panel->IsDone());
    EXPECT_TRUE(Rows().empty());
}

TEST_F(FilePanelWindowTest, ClosingTheWindowCancels)
{
    Open(FILEPANEL_OPEN);
    backend->InjectCloseRequest();
    Settle();
    ASSERT_TRUE(DrainUntil([&] { return panel->IsDone(); }));
    // Closing gives the same answer as Escape.
    EXPECT_EQ(panel->Result(), -1);
    // The close request answers the panel but does not destroy its window, so the panel can still
    // be asked for its result.
    EXPECT_TRUE(panel->Window()->IsValid());
}
