// Alerts, questions and pop-up menus carried to the main thread, on the
// headless backend (answers and choices from its script), and the screen,
// beep and cursor helpers.
#include "UIWindowDialogs.h"
#include "MenuTestSupport.h"
#include "MenuModel.h"
#include "PSimpleAlert.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIPopUp.h"
#include "UIWindowVisage.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

using windowtest::HeadlessWindow;

// A platform part that answers one button index and records the buttons it
// was shown, to prove the titles, their order and the answer mapping.
class ButtonHost : public UIDialogHost
{
public:
    // Claims to be the main thread with a running loop, and Post runs its task before it returns,
    // so a request made through this host never sits in a queue and the tests need no pumping.
    bool IsMainThread() const override { return true; }
    bool IsMainLoopRunning() const override { return true; }
    void Post(std::function<void()> task) override { task(); }
    int RunDialog(int style, const char*, const char*, const char* const* buttons,
                  int count) override
    {
        shownStyle = style;
        // One host serves a whole table of cases. Without the clear, a second OK/Cancel case would
        // record "OK,CancelOK,Cancel", since a comma goes only before buttons after the first of a
        // call.
        shown.clear();
        for (int i = 0; i < count; i++)
            shown += std::string(i > 0 ? "," : "") + buttons[i];
        return answer;
    }
    void RunMenu(void*, PPoint, UIPopUp*) override {}

    // Index that RunDialog returns whatever buttons it is given, so a test must set it before each
    // request whose answer matters.
    int answer = 0;
    // Starts outside the two styles the tests expect, 0 and 1, so a dialog that never ran can't
    // pass for either.
    int shownStyle = -1;
    std::string shown;
};

TEST(UIWindowDialogs, QuestionsShowTheirButtonsInOrderAndMapTheAnswer)
{
    struct Case
    {
        int kind;
        int button; // index chosen; -1 = closed without a button
        const char* buttons;
        // The value callers get, which is not the button index: Cancel sits at index 1 in
        // OK/Cancel and at index 2 in Yes/No/Cancel, yet both come back as -1.
        int expected;
    };
    // Closing a dialog counts as its negative answer: -1 where there is a Cancel, but 1, the same
    // as No, for Yes/No. Alerts give -1 even when their OK button, index 0, is pressed.
    const Case cases[] = {
        {kQuestionOKCancel, 0, "OK,Cancel", 0},
        {kQuestionOKCancel, 1, "OK,Cancel", -1},
        {kQuestionOKCancel, -1, "OK,Cancel", -1},
        {kQuestionYesNo, 0, "Yes,No", 0},
        {kQuestionYesNo, 1, "Yes,No", 1},
        {kQuestionYesNo, -1, "Yes,No", 1},
        {kQuestionYesNoCancel, 0, "Yes,No,Cancel", 0},
        {kQuestionYesNoCancel, 1, "Yes,No,Cancel", 1},
        {kQuestionYesNoCancel, 2, "Yes,No,Cancel", -1},
        {kQuestionYesNoCancel, -1, "Yes,No,Cancel", -1},
        {kAlertWarning, 0, "OK", -1},
        {kAlertInformational, 0, "OK", -1},
    };
    ButtonHost host;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " button " + std::to_string(c.button));
        host.answer = c.button;
        EXPECT_EQ(UIRunAlertRequest(&host, c.kind, "Head", "Text"), c.expected);
        EXPECT_EQ(host.shown, c.buttons);
        EXPECT_EQ(host.shownStyle, c.kind == kAlertInformational ? 1 : 0);
    }
    // An unknown kind shows nothing.
    host.shown = "untouched";
    // The marker would not survive a dialog, because RunDialog clears the string before it records
    // any button.
    EXPECT_EQ(UIRunAlertRequest(&host, 7, "Head", "Text"), -1);
    EXPECT_EQ(host.shown, "untouched");
}

TEST(UIWindowDialogs, FreeFunctionsUseTheInstalledHostAndAnswerNegativelyWithoutOne)
{
    ButtonHost host;
    // Index 1 is Cancel in the first question below and No in the other two, hence -1, 1 and 1.
    host.answer = 1;
    // The installed host is a local of this test, so the previous one has to be put back before
    // the test returns.
    UIDialogHost* previous = UISetDialogHost(&host);
    EXPECT_EQ(QRNSimpleQuestionOKCancel("a", "b"), -1);
    EXPECT_EQ(QRNSimpleQuestionYesNo("a", "b"), 1);
    EXPECT_EQ(QRNSimpleQuestionYesNoCancel("a", "b"), 1);
    PSimpleAlertImmediate("a", nullptr, true);
    // The question before left "Yes,No,Cancel" here, so a lone OK proves that the alert reached
    // the host, even with a null text.
    EXPECT_EQ(host.shown, "OK");
    EXPECT_EQ(host.shownStyle, 0);

    // Without a host questions answer their negative value; alerts reach
    // the platform's alert sink rather than vanish.
    UISetDialogHost(nullptr);
    EXPECT_EQ(QRNSimpleQuestionOKCancel("a", "b"), -1);
    EXPECT_EQ(QRNSimpleQuestionYesNo("a", "b"), 1);
    // The only one of the three whose value differs from the run with the host: there button 1
    // meant No, here the question counts as cancelled.
    EXPECT_EQ(QRNSimpleQuestionYesNoCancel("a", "b"), -1);
    std::vector<std::string> sunk;
    // The sink writes to a local vector by reference, so the earlier handler must be restored
    // before that vector goes.
    PAlertHandler previousSink =
        PSetAlertHandler([&sunk](const char* title, const char* text)
                         { sunk.push_back(std::string(title) + "|" + text); });
    PSimpleAlertImmediate("Lost?", "No", false);
    UISetDialogHost(previous);

    // Nor do alerts from another thread while no main loop runs.
    HeadlessWindow w;
    w.backend->SetMainLoopRunning(false);
    // Joined at once, so the alert has reached the sink before the handler is swapped back on the
    // next line.
    std::thread([&] { w.window->SimpleAlert("Queued?", "No", true); }).join();
    PSetAlertHandler(previousSink);
    EXPECT_EQ(sunk, (std::vector<std::string>{"Lost?|No", "Queued?|No"}));
    // The alert went to the sink instead of the queue, not to both, so no task is left to run.
    EXPECT_EQ(w.backend->Pump(), 0);
}

// The main thread's loop: pumps until done is set.
void PumpUntil(UIHeadlessBackend* backend, const std::atomic<bool>& done)
{
    // Ends the pumping after ten seconds even if done is never set. The callers join their looper
    // afterwards, and that join has no limit of its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
    {
        backend->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(UIWindowDialogs, QuestionFromALooperRunsOnTheMainThreadAndWaitsForTheAnswer)
{
    HeadlessWindow w;
    const pthread_t mainThread = pthread_self();
    std::atomic<bool> onMain{false};
    w.backend->OnDialogShown([&] { onMain = pthread_equal(pthread_self(), mainThread) != 0; });
    // Used up in order, one per question: -1 closes the first, which answers -1, and 1 picks No in
    // the second.
    w.backend->ScriptAnswers({-1, 1});
    std::atomic<bool> done{false};
    // Both start at 0, the value for Yes, which neither question should give. They are plain ints
    // because they are read only after the join.
    int first = 0, second = 0;
    std::thread looper(
        [&]
        {
            first = w.window->SimpleQuestionYesNoCancel("Save?", "Changes");
            second = w.window->SimpleQuestionYesNo("Again?", "");
            done = true;
        });
    // Has to come before the join: the looper blocks inside each question until this thread pumps
    // and shows it.
    PumpUntil(w.backend, done);
    looper.join();
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(onMain.load());
    EXPECT_EQ(w.backend->Log(),
              (std::vector<std::string>{"question: Save?: Changes", "question: Again?: "}));
}

TEST(UIWindowDialogs, AlertFromALooperReturnsBeforeItShowsAndOnTheMainThreadAfter)
{
    HeadlessWindow w;
    // Gives the alert a shape other than 0 to replace, so that the change and the remembered shape
    // can be seen below.
    UICursor::SetTo(4, w.window);
    std::thread looper([&] { w.window->SimpleAlert("Saved", "All done", false); });
    looper.join();
    // Returned with the alert still waiting for the main thread.
    EXPECT_TRUE(w.backend->Log().empty());
    // The cursor is back to 0 before the alert has been shown, so the change belongs to the call
    // itself and not to the queued task.
    EXPECT_EQ(UICursor::Current(), 0);
    EXPECT_EQ(w.window->RememberedCursorShape(), 4);
    EXPECT_EQ(w.backend->Pump(), 1);
    EXPECT_EQ(w.backend->Log(), (std::vector<std::string>{"alert: Saved: All done"}));

    // On the main thread the alert has been shown (and dismissed) on return.
    bool shownDuringCall = false;
    w.backend->OnDialogShown([&] { shownDuringCall = true; });
    // Nothing pumps between this call and the check, so the callback can only have run inside the
    // call.
    w.window->SimpleAlert("Fatal error", "x", true);
    EXPECT_TRUE(shownDuringCall);
    EXPECT_EQ(w.backend->Log().back(), "alert: Fatal error: x");
}

TEST(UIWindowDialogs, QuestionsThatNothingCanShowAnswerTheirNegativeValue)
{
    HeadlessWindow w;
    // Answers of 0 would come back as OK or Yes. The -1 and 1 expected below therefore show that
    // no scripted answer was used.
    w.backend->ScriptAnswers({0, 0, 0});
    // No main loop pumps: at once, nothing shown.
    w.backend->SetMainLoopRunning(false);
    int okCancel = 0, yesNo = 0;
    std::thread([&] { okCancel = w.window->SimpleQuestionOKCancel("q", ""); }).join();
    std::thread([&] { yesNo = w.window->SimpleQuestionYesNo("q", ""); }).join();
    EXPECT_EQ(okCancel, -1);
    EXPECT_EQ(yesNo, 1);
    w.backend->SetMainLoopRunning(true);

    // The main thread waits for the asking thread.
    int yesNoCancel = 0;
    std::atomic<bool> go{false};
    std::thread asker(
        [&]
        {
            // Holds the question back until the wait scope exists. Asked earlier, it could be
            // queued for this thread just as it blocks in the join, with the two threads waiting
            // for each other.
            while (!go.load())
                std::this_thread::yield();
            yesNoCancel = w.window->SimpleQuestionYesNoCancel("q", "");
        });
    {
        // Names the thread being waited for, and must stay in scope until the join has returned.
        UIMainThreadWaitScope waiting(asker.native_handle());
        go = true;
        asker.join();
    }
    EXPECT_EQ(yesNoCancel, -1);

    // A main loop that never takes the question up: the asker gives up
    // after the start time-out, and the late task shows nothing.
    const int64_t previous = UISetDialogStartTimeoutForTesting(20000);
    int late = 0;
    std::thread([&] { late = w.window->SimpleQuestionYesNo("late", ""); }).join();
    UISetDialogStartTimeoutForTesting(previous);
    EXPECT_EQ(late, 1);
    // The abandoned task is still in the queue and does run; the empty log after it shows that it
    // opened no dialog.
    EXPECT_EQ(w.backend->Pump(), 1);
    EXPECT_TRUE(w.backend->Log().empty());
}

using menutest::ChosenLabel;
using menutest::Menu;

TEST(UIWindowDialogs, PopUpAnswersTheChosenEntryOrNull)
{
    HeadlessWindow w;
    UIElement element(PRect(0, 0, 10, 10), "e", 0, 0, 64000, 0, 64000, 1, 0);
    Menu menu;
    // Each entry drives one OpenPopUp call, and a slash leads into a submenu: "Rhythm/Euclidean"
    // yields the inner item, while "Rhythm" alone names the item that holds the submenu and yields
    // null.
    w.backend->ScriptMenuChoices(
        {"Generate", "Rhythm/Euclidean", "Rhythm", "Disabled", "", "Nowhere/Else", "Marked"});
    const char* expected[] = {"Generate", "Euclidean", "(null)", "(null)",
                              "(null)",   "(null)",    "Marked"};
    for (const char* label : expected)
    {
        SCOPED_TRACE(label);
        EXPECT_EQ(ChosenLabel(w.window->OpenPopUp(PPoint(10, 20), menu.popUp.get(), &element)),
                  label);
    }
    // Showing cleared the submenu's earlier choice.
    EXPECT_EQ(menu.popUp->ItemAt(3)->SubMenu()->SelectedEntry(), nullptr);
    // A null element or pop-up shows nothing.
    const size_t shown = w.backend->Log().size();
    EXPECT_EQ(w.window->OpenPopUp(PPoint(0, 0), menu.popUp.get(), nullptr), nullptr);
    EXPECT_EQ(w.window->OpenPopUp(PPoint(0, 0), nullptr, &element), nullptr);
    // An unchanged log length shows that neither call got as far as the backend.
    EXPECT_EQ(w.backend->Log().size(), shown);
}

TEST(UIWindowDialogs, SubmenuChoiceIsFoundDepthFirstAndResetClearsEveryLevel)
{
    Menu menu;
    UIPopUp* rhythm = menu.popUp->ItemAt(3)->SubMenu();
    ASSERT_NE(rhythm, nullptr);
    // Only the submenu remembers a choice here, so the search has to go down a level and return
    // the inner item, not the one that holds it.
    rhythm->OnMenuSelection(rhythm->ItemAt(1)->Entry());
    UIMenuItem* found = UIWindowMacOSLocateSelectedMenuItemInSubmenus(menu.popUp.get());
    EXPECT_EQ(found, rhythm->ItemAt(1));
    EXPECT_NE(found, menu.popUp->ItemAt(3));
    // The item holding a submenu never matches, even when it is remembered.
    menu.popUp->OnMenuSelection(menu.popUp->ItemAt(3)->Entry());
    // With the inner choice cleared, the submenu's holder is the only remembered entry left, and
    // it must not be reported.
    rhythm->OnMenuSelection(nullptr);
    EXPECT_EQ(UIWindowMacOSLocateSelectedMenuItemInSubmenus(menu.popUp.get()), nullptr);

    menu.popUp->OnMenuSelection(menu.popUp->ItemAt(0)->Entry());
    // A choice on both levels, so that a reset which stopped at the top would leave this one
    // behind.
    rhythm->OnMenuSelection(rhythm->ItemAt(0)->Entry());
    UIWindowMacOSResetReceiversInSubmenus(menu.popUp.get());
    EXPECT_EQ(menu.popUp->SelectedEntry(), nullptr);
    EXPECT_EQ(rhythm->SelectedEntry(), nullptr);
    EXPECT_EQ(UIWindowMacOSLocateSelectedMenuItemInSubmenus(nullptr), nullptr);
}

TEST(UIWindowDialogs, PopUpOpensInTheElementsWindowAtPointsFromALooper)
{
    HeadlessWindow a(200, 100, 0, 2.0f);
    HeadlessWindow b(200, 100, 0, 2.0f);
    auto* root = new UIElement(PRect(0, 0, 200, 100), "root", 0, 0, 64000, 0, 64000, 1, 0);
    b.window->SetRootElement(root, false, true, false);
    Menu menu;
    a.backend->ScriptMenuChoices({"Rhythm/Straight"});
    std::atomic<bool> done{false};
    UIMenuItem* chosen = nullptr;
    std::thread looper(
        [&]
        {
            // Asked of window a from another thread, with an element that lives in window b. The
            // menu has to open in b's view, though a takes the call.
            chosen = a.window->OpenPopUp(PPoint(100, 60), menu.popUp.get(), root);
            done = true;
        });
    PumpUntil(a.backend, done);
    looper.join();
    EXPECT_EQ(ChosenLabel(chosen), "Straight");
    EXPECT_EQ(a.backend->LastMenuView(), b.window->GetPlatformHandle());
    // The request was in pixels and both windows have scale 2, so 100 and 60 become 50 and 30
    // points.
    EXPECT_EQ(a.backend->LastMenuPosition(), PPoint(50, 30));
}

TEST(UIWindowDialogs, ScreenBeepAndCursorVisibilityGoThroughTheHost)
{
    HeadlessWindow w(200, 100, 0, 2.0f);
    // The screen size and scale are static and shared by all tests, so they are saved here and put
    // back after the checks.
    const PRect previousFrame = UIScreen::FramePoints();
    const float previousScale = UIScreen::GetRetinaScalingFactor();
    w.backend->SetScreen(1440, 900, 2.0f);
    EXPECT_EQ(UIScreen::FramePoints(w.window), PRect(0, 0, 1440, 900));
    // Points times scale: 1440 x 2 = 2880 and 900 x 2 = 1800.
    EXPECT_EQ(UIScreen::FramePixels(w.window), PRect(0, 0, 2880, 1800));
    EXPECT_EQ(UIScreen::GetRetinaScalingFactor(), 2.0f);
    w.backend->SetScreen(0, 0, 0.0f);
    EXPECT_EQ(UIScreen::FramePoints(), PRect(0, 0, 0, 0));
    // A scale of 0 reads back as 1, so code that divides by the factor does not meet a zero.
    EXPECT_EQ(UIScreen::GetRetinaScalingFactor(), 1.0f);
    UIScreen::SetFramePoints(previousFrame.Width(), previousFrame.Height());
    UIScreen::SetRetinaScalingFactor(previousScale);

    std::unique_ptr<UIDialogHost> host = UIMakeBackendDialogHost(w.backend);
    // Only a raw pointer is installed while the unique_ptr here keeps ownership, so the host must
    // be uninstalled before it is destroyed.
    UIDialogHost* previous = UISetDialogHost(host.get());
    UIBeep();
    UIBeep();
    UICursor::Hide();
    EXPECT_TRUE(w.backend->IsCursorHidden());
    UICursor::Show();
    EXPECT_FALSE(w.backend->IsCursorHidden());
    UISetDialogHost(previous);
    UIBeep(); // no host: nothing
    // Two beeps, not three: the last call came after the backend's host was taken out.
    EXPECT_EQ(w.backend->CountBeeps(), 2);
}

TEST(UIWindowDialogs, CursorRestoresSwapBackAndForth)
{
    HeadlessWindow w;
    UICursor::SetTo(2, nullptr);
    UICursor::SetTo(4, w.window);
    // Trades the current shape for the remembered one: 4 and 2 become 2 and 4. A second restore
    // therefore undoes the first.
    UICursor::Restore(w.window);
    EXPECT_EQ(UICursor::Current(), 2);
    EXPECT_EQ(w.window->RememberedCursorShape(), 4);
    UICursor::Restore(w.window);
    EXPECT_EQ(UICursor::Current(), 4);
    // Shapes that show nothing are still recorded and remembered.
    UICursor::SetTo(8, w.window);
    EXPECT_EQ(UICursor::Current(), 8);
    EXPECT_EQ(w.window->RememberedCursorShape(), 4);
    // The first shape, 2, was set with a null window and never reached this backend. The later 2
    // and 4 come from the two restores.
    EXPECT_EQ(w.backend->CursorHistory(), (std::vector<int32_t>{4, 2, 4, 8}));
    // The current shape is static state that outlives the window, so it goes back to 0 for the
    // tests that follow.
    UICursor::SetTo(0, nullptr);
}

} // namespace
