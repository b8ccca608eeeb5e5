// The feedback list and its looper, help and feedback bubbles, animated
// messages and the cursor setter.
#include "UIWindowFeedback.h"
#include "PFontEngine.h"
#include "UIProgressBar.h"
#include "UIRoundedBackground.h"
#include "UIStandardPanels.h"
#include "UIString.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using windowtest::HeadlessWindow;
using windowtest::Paint;

namespace
{

// A 400 x 300 window with a root that counts its presses; animations ticked
// by the test on a virtual clock.
struct FeedbackWindow : HeadlessWindow
{
    // Starts the virtual clock at 1000000 and turns on manual ticks, so fades move only when a
    // test calls TickAt and each opacity can be checked at an exact time.
    FeedbackWindow() : HeadlessWindow(400, 300)
    {
        // Text is measured with the real faces.
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        root = new Paint(PRect(0, 0, 400, 300), 0, "root", nullptr);
        // The handler keeps this, so a FeedbackWindow must stay where it was built; a copy would
        // still count into the first one.
        root->OnMouseDown([this](UIElement*, PPoint, int, int, int) { presses++; });
        window->SetRootElement(root, false, true, false);
        backend->UseVirtualClock(1000000);
        window->SetManualAnimationTicks(true);
    }
    void TickAt(int64_t t)
    {
        // t is an absolute time on the virtual clock, so only the difference is added: with the
        // clock at 1000000, TickAt(1150000) advances it by 150000. Successive calls should
        // therefore pass rising times.
        backend->AdvanceClock(t - backend->Now());
        ASSERT_TRUE(window->TickAnimations());
    }
    UIElement* Root(layer_id id)
    {
        return window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr);
    }
    float Opacity(layer_id id)
    {
        // Begins at -1, which is no possible opacity, so a value that was not filled in can't pass
        // for a fully transparent layer.
        float opacity = -1.0f;
        window->LayerInfo(id, nullptr, &opacity, nullptr, nullptr);
        return opacity;
    }
    void Click(int x, int y)
    {
        window->HandleMouseDown(x, y, 0, 1, 1);
        window->HandleMouseUp(x, y);
    }
    Paint* root;
    // Tells whether a click got through to the root beneath a bubble or message.
    int presses = 0;
};

// Returns the first label in a depth-first walk, which in the bubbles tested here is the one
// holding their text. Null in, or no label found, gives null.
UIString* FirstString(UIElement* element)
{
    if (element == nullptr)
        return nullptr;
    if (auto* s = dynamic_cast<UIString*>(element))
        return s;
    for (int i = 0; i < element->CountChildren(); i++)
        if (UIString* s = FirstString(element->ChildAt(i)))
            return s;
    return nullptr;
}

// Waits (up to 5 s) until the window has run its handler n times.
bool WaitForRuns(UIWindowBase* window, int n)
{
    // The window's count covers all runs since it was created, so n is a running total: callers
    // that wait after each change pass 1, 2, 3. The count is read again at the end, so a timeout
    // returns false and not a stale answer.
    for (int i = 0; i < 5000 && window->CountFeedbackNotifications() < n; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return window->CountFeedbackNotifications() >= n;
}

// FeedbackEntryAt copies an entry out and returns false past the last one, which ends the loop.
// Working on copies avoids holding pointers into a list that may change.
std::vector<std::string> EntryTexts(UIWindowBase* window)
{
    std::vector<std::string> out;
    FeedbackEntry entry;
    for (int i = 0; window->FeedbackEntryAt(i, &entry); i++)
        out.push_back(entry.text.String());
    return out;
}

} // namespace

// The time is 50000 microseconds per byte with a floor of 3000000. Sixty bytes give exactly the
// floor, 61 give 3050000 and 100 give 5000000. Null and empty texts get the floor.
TEST(UIWindowFeedback, ReadingTime)
{
    EXPECT_EQ(GuessReadingTime(nullptr), 3000000);
    EXPECT_EQ(GuessReadingTime(""), 3000000);
    EXPECT_EQ(GuessReadingTime("abcde"), 3000000);
    EXPECT_EQ(GuessReadingTime(std::string(60, 'a').c_str()), 3000000);
    EXPECT_EQ(GuessReadingTime(std::string(61, 'a').c_str()), 3050000);
    EXPECT_EQ(GuessReadingTime(std::string(100, 'a').c_str()), 5000000);
}

// The entries behave like a stack: removing b takes c with it and leaves only a. Code that holds a
// pointer to a later entry loses it when an earlier one is removed.
TEST(UIWindowFeedback, RemovingAnEntryRemovesEveryLaterOne)
{
    FeedbackWindow w;
    UIWindowBase* win = w.window;
    FeedbackEntry* a = win->AddFeedbackEntry("a", false, false, true);
    FeedbackEntry* b = win->AddFeedbackEntry("b", false, false, true);
    win->AddFeedbackEntry("c", false, false, true);
    win->RemoveFeedbackEntry(b);
    EXPECT_EQ(EntryTexts(win), std::vector<std::string>{"a"});
    win->RemoveFeedbackEntry(a);
    EXPECT_EQ(win->CountFeedbackEntries(), 0);

    win->AddFeedbackEntry("x", false, false, true);
    // A null text is stored as an empty string, so the entry still counts.
    win->AddFeedbackEntry(nullptr, false, false, true);
    EXPECT_EQ(EntryTexts(win), (std::vector<std::string>{"x", ""}));
    // Null stands for the whole list here, not for no entry.
    win->RemoveFeedbackEntry(nullptr);
    EXPECT_EQ(win->CountFeedbackEntries(), 0);
}

TEST(UIWindowFeedback, UpdateChangesTextAndProgress)
{
    FeedbackWindow w;
    UIWindowBase* win = w.window;
    FeedbackEntry* bar = win->AddFeedbackEntry("load", true, true, true);
    FeedbackEntry* plain = win->AddFeedbackEntry("plain", false, false, false);
    // A null text leaves the old text alone, so progress can be updated by itself.
    win->UpdateFeedbackEntry(bar, nullptr, 0.25f);
    // The text is taken over, but this entry was added without progress, so the 0.5 is dropped and
    // its progress stays 0.
    win->UpdateFeedbackEntry(plain, "plain 2", 0.5f);
    FeedbackEntry copy;
    ASSERT_TRUE(win->FeedbackEntryAt(0, &copy));
    EXPECT_STREQ(copy.text.String(), "load");
    EXPECT_FLOAT_EQ(copy.progress, 0.25f);
    EXPECT_TRUE(copy.secondFlag);
    ASSERT_TRUE(win->FeedbackEntryAt(1, &copy));
    EXPECT_STREQ(copy.text.String(), "plain 2");
    EXPECT_FLOAT_EQ(copy.progress, 0.0f); // no progress: not stored

    // A negative value takes the progress away from an entry that had it. The stored value becomes
    // -1 whatever negative number was passed, here -0.5.
    win->UpdateFeedbackEntry(bar, "done", -0.5f);
    ASSERT_TRUE(win->FeedbackEntryAt(0, &copy));
    EXPECT_STREQ(copy.text.String(), "done");
    EXPECT_FALSE(copy.hasProgress);
    EXPECT_FLOAT_EQ(copy.progress, -1.0f);
}

// The test waits after each change, so every run sees the list as that change left it. Without the
// waits a later change could reach the list before an earlier run had counted it, and the counts
// 1, 1, 0 would not be certain.
TEST(UIWindowFeedback, HandlerRunsOnTheFeedbackLooperAfterEachChange)
{
    FeedbackWindow w;
    UIWindowBase* win = w.window;
    std::mutex lock;
    std::vector<std::string> threadNames;
    std::vector<int> counts;
    win->SetFeedbackHandler(
        [&](UIWindowBase* window)
        {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof(name));
            // The handler runs on another thread than the test, so the vectors are written under
            // the same lock that the test takes before it reads them.
            std::lock_guard<std::mutex> guard(lock);
            threadNames.push_back(name);
            counts.push_back(window->CountFeedbackEntries());
        });
    FeedbackEntry* a = win->AddFeedbackEntry("a", true, false, true);
    ASSERT_TRUE(WaitForRuns(win, 1));
    win->UpdateFeedbackEntry(a, "b", 0.5f);
    ASSERT_TRUE(WaitForRuns(win, 2));
    win->RemoveFeedbackEntry(a);
    ASSERT_TRUE(WaitForRuns(win, 3));

    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(threadNames.size(), 3u);
    for (const std::string& name : threadNames)
        EXPECT_EQ(name, "FB Looper");
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 0}));
}

TEST(UIWindowFeedback, ChangesToEntriesNotInTheListNotifyNobody)
{
    FeedbackWindow w;
    UIWindowBase* win = w.window;
    std::atomic<int> runs{0};
    // Atomic because it is raised on the looper's thread and read on the test's.
    win->SetFeedbackHandler([&](UIWindowBase*) { runs++; });
    FeedbackEntry* a = win->AddFeedbackEntry("a", false, false, true);
    FeedbackEntry* b = win->AddFeedbackEntry("b", false, false, true);
    ASSERT_TRUE(WaitForRuns(win, 2));
    win->RemoveFeedbackEntry(a); // b goes too (deleted: only its address is used below)
    ASSERT_TRUE(WaitForRuns(win, 3));

    // An entry that was never added. Updates and removals have to look the pointer up in the list
    // before they use it, which is also what makes passing the deleted b below harmless.
    FeedbackEntry stranger;
    win->UpdateFeedbackEntry(&stranger, "x", 1.0f);
    win->RemoveFeedbackEntry(&stranger);
    win->UpdateFeedbackEntry(b, "gone", 1.0f);
    win->RemoveFeedbackEntry(b);
    // There is no event to wait for when nothing should happen, so a stray run is given 50 ms to
    // show itself. The expected total of 3 is two additions and one removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(runs.load(), 3);
    EXPECT_EQ(win->CountFeedbackEntries(), 0);
}

// The handler gets the window on another thread: the window must quit and
// join that thread before it goes (ASan reports the use after free if not).
TEST(UIWindowFeedback, WindowJoinsTheLooperBeforeItGoes)
{
    // Both counters stand outside the inner scope, so the handler can still write to them while
    // the window is being destroyed.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    {
        FeedbackWindow w;
        w.window->SetFeedbackHandler(
            [&](UIWindowBase* window)
            {
                started++;
                // Keeps the handler busy long enough for the test to leave the scope and start
                // destroying the window. The call after the sleep then uses the window at the time
                // when it would be gone without a join.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                window->CountFeedbackEntries();
                finished++;
            });
        w.window->AddFeedbackEntry("slow", false, false, true);
        for (int i = 0; i < 2000 && started.load() == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The handler must have begun before the window goes, otherwise there would be nothing to
        // join and the test would prove nothing.
        ASSERT_EQ(started.load(), 1);
    }
    // Started but not finished would mean that the destructor returned while the handler was still
    // running.
    EXPECT_EQ(finished.load(), 1);
}

TEST(UIWindowFeedback, QuitStopsTheLooper)
{
    auto* backend = new UIHeadlessBackend;
    auto* window = new UIWindowVisage(PRect(0, 0, 200, 100), "fbquit", "Test", 1, 0, nullptr,
                                      nullptr, backend);
    std::atomic<int> runs{0};
    window->SetFeedbackHandler(
        [&](UIWindowBase*)
        {
            // Two entries at 50 ms a run mean that work is probably still going on or waiting when
            // Quit is called.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            runs++;
        });
    window->AddFeedbackEntry("a", false, false, true);
    window->AddFeedbackEntry("b", false, false, true);
    window->Run();
    window->Lock();
    window->Quit(); // deletes the window
    // How many runs took place before Quit returned depends on timing, so only the number at that
    // moment is kept. The wait below is longer than both runs together, so a looper that was still
    // alive would raise it.
    const int after = runs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(runs.load(), after);
}

// The last argument of AddFeedbackEntry decides whether an entry can bring up the bubble. A hidden
// entry alone gives no bubble, but as soon as another one shows, the hidden one is listed too.
TEST(UIWindowFeedback, BubbleListsEntriesOnlyWhenOneShowsInIt)
{
    FeedbackWindow w;
    UIWindowBase* win = w.window;
    EXPECT_EQ(win->BuildFeedbackBubble(), nullptr);
    win->AddFeedbackEntry("hidden", false, false, false);
    EXPECT_EQ(win->BuildFeedbackBubble(), nullptr);
    EXPECT_EQ(win->BuildFeedbackInfo(), nullptr);

    FeedbackEntry* shown = win->AddFeedbackEntry("shown", true, false, true);
    win->UpdateFeedbackEntry(shown, nullptr, 0.75f);
    for (int info = 0; info < 2; info++)
    {
        SCOPED_TRACE(info);
        UIElement* bubble = info ? win->BuildFeedbackInfo() : win->BuildFeedbackBubble();
        ASSERT_NE(bubble, nullptr);
        // The labels come first, in list order, and the bars after them. Only "shown" has
        // progress, so two entries make three children.
        ASSERT_EQ(bubble->CountChildren(), 3); // two labels and one bar
        auto* first = dynamic_cast<UIString*>(bubble->ChildAt(0));
        auto* second = dynamic_cast<UIString*>(bubble->ChildAt(1));
        auto* bar = dynamic_cast<UIProgressBar*>(bubble->ChildAt(2));
        ASSERT_TRUE(first && second && bar);
        EXPECT_STREQ(first->Text(), "hidden");
        EXPECT_STREQ(second->Text(), "shown");
        EXPECT_FLOAT_EQ(bar->Progress(), 0.75f);
        EXPECT_EQ(bar->Color(), 0xF10000u);
        if (info)
        {
            // BuildFeedbackInfo returns an element already sized to its preferred width. This is
            // checked for that builder only.
            float pw = 0, ph = 0;
            bubble->GetPreferredSize(&pw, &ph);
            EXPECT_FLOAT_EQ(bubble->Frame().Width(), pw);
        }
        // The builders hand the element to the caller. It was not put in a window, so the test
        // deletes it.
        delete bubble;
    }
}

TEST(UIWindowFeedback, HelpBubbleNearTheRightEdgeIsShiftedWithItsArrowOnTheAnchor)
{
    FeedbackWindow w;
    // Ten pixels from the right edge of the 400-pixel window, so a bubble wider than 20 could not
    // be centred on it without passing the edge.
    const PPoint anchor(390, 50);
    const layer_id id = w.window->OpenStandardHelpLayer(
        anchor, UI_SIDE_BELOW, PString("A help text that is rather long"), nullptr, 0, nullptr);
    ASSERT_NE(id, 0);
    EXPECT_EQ(w.window->LayerFlags(id), kHelpLayerFlags);
    auto* bubble = dynamic_cast<UIBubbleLayer*>(w.Root(id));
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->arrowSide, static_cast<UISide>(1));
    EXPECT_FLOAT_EQ(bubble->arrowSize, 6.0f);
    const PRect frame = bubble->Frame();
    // A width under 390 with the right side at 400 puts the left side beyond 10, so the whole
    // bubble lies inside the window.
    EXPECT_LT(frame.Width(), 390.0f);
    EXPECT_FLOAT_EQ(frame.right, 400.0f);
    EXPECT_FLOAT_EQ(frame.top, anchor.y);
    // The arrow's place along its edge is kept as a whole-pixel fraction.
    EXPECT_NEAR(frame.left + bubble->ArrowOffset().x, anchor.x, 2.0f);

    // Margins 12 and 4: 12 on the arrow's side.
    float l, t, r, b;
    bubble->GetInsideMargins(&l, &t, &r, &b);
    // The margins are 12 sideways and 4 up and down, but the top, where the arrow is, gets 12 as
    // well. PRect serves only to compare the four numbers at once.
    EXPECT_EQ(PRect(l, t, r, b), PRect(12, 12, 12, 4));
}

TEST(UIWindowFeedback, HelpBubbleClosesAtTheNextClickWhichStillReachesBelow)
{
    FeedbackWindow w;
    const layer_id id = w.window->OpenStandardHelpLayer(PPoint(100, 100), UI_SIDE_BELOW,
                                                        PString("help"), nullptr, 0, nullptr);
    ASSERT_NE(id, 0);
    // Far from the bubble at (100, 100). The press closes the bubble and is still counted by the
    // root, so the user doesn't have to click twice.
    w.Click(10, 280);
    EXPECT_EQ(w.window->CountLayers(), 0);
    EXPECT_EQ(w.presses, 1);

    const layer_id inside = w.window->OpenStandardHelpLayer(PPoint(100, 100), UI_SIDE_BELOW,
                                                            PString("help"), nullptr, 0, nullptr);
    const PRect frame = w.Root(inside)->Frame();
    // Five pixels in from the bubble's lower left corner, to show that a click on the bubble
    // itself closes it too.
    w.Click(static_cast<int>(frame.left + 5), static_cast<int>(frame.bottom - 5));
    EXPECT_EQ(w.window->CountLayers(), 0);
}

TEST(UIWindowFeedback, FeedbackKindsHavePrefixAndColour)
{
    struct Case
    {
        int kind;
        const char* text;
        uint32_t colour;
    };
    // The kind picks an icon prefix and a colour. Kind 3 puts its prefix on a line of its own, and
    // 7, a kind with no prefix, keeps the plain text and has the same colour as kind 0.
    const Case cases[] = {
        {0, "['chck']saved", 0xFF2BA9FFu},
        {1, "['warn']saved", 0xFFFF6060u},
        {3, "[*2]['AI!!'][/*]\nsaved", 0xFF00A055u},
        {7, "saved", 0xFF2BA9FFu},
    };
    FeedbackWindow w;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const layer_id id = w.window->OpenStandardFeedbackLayer(PPoint(100, 100), UI_SIDE_BELOW,
                                                                PString("saved"), c.kind, false, 0);
        ASSERT_NE(id, 0);
        auto* bubble = dynamic_cast<UIBubbleLayer*>(w.Root(id));
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->colour2, c.colour);
        ASSERT_NE(FirstString(bubble), nullptr);
        EXPECT_STREQ(FirstString(bubble)->Text(), c.text);
        // Clears the window so the next kind starts with no layer open.
        w.window->RemoveAllLayers();
    }
}

TEST(UIWindowFeedback, AutoCloseFadesAfterTheReadingTime)
{
    struct Case
    {
        long long displayTime;
        std::string text;
        long long expected;
    };
    // The prefix does not count: 61 bytes read for 3.05 s.
    const Case cases[] = {
        {0, "short", 3000000}, {0, std::string(61, 'w'), 3050000}, {1500000, "given", 1500000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        FeedbackWindow w;
        const int64_t start = w.backend->Now();
        const layer_id id = w.window->OpenStandardFeedbackLayer(
            PPoint(100, 100), UI_SIDE_ABOVE, PString(c.text.c_str()), 1, true, c.displayTime);
        ASSERT_NE(id, 0);
        // Just before the time is up the bubble is still fully opaque. Half a second after it the
        // fade is under way, and by a full second it is over.
        w.TickAt(start + c.expected - 10000);
        EXPECT_FLOAT_EQ(w.Opacity(id), 1.0f);
        w.TickAt(start + c.expected + 500000);
        EXPECT_GT(w.Opacity(id), 0.0f);
        EXPECT_LT(w.Opacity(id), 1.0f);
        w.TickAt(start + c.expected + 1000000);
        // One more tick after the fade's end, so the check does not depend on the layer being
        // removed in the very tick that finishes it.
        w.TickAt(start + c.expected + 1020000);
        EXPECT_EQ(w.window->CountLayers(), 0);
    }
}

TEST(UIWindowFeedback, SetFeedbackLayerTextKeepsTheCentre)
{
    FeedbackWindow w;
    for (UISide side : {UI_SIDE_BELOW, UI_SIDE_OPEN_RIGHT})
    {
        SCOPED_TRACE(static_cast<int>(side));
        const layer_id id =
            w.window->OpenStandardFeedbackLayer(PPoint(150, 100), side, PString("hi"), 0, false, 0);
        const PRect before = w.Root(id)->Frame();
        // The new text replaces the whole label, prefix included: a kind 0 bubble showing
        // "['chck']hi" has no icon afterwards.
        w.window->SetFeedbackLayerText(id, "a much longer text than before");
        const PRect after = w.Root(id)->Frame();
        EXPECT_STREQ(FirstString(w.Root(id))->Text(), "a much longer text than before");
        EXPECT_GT(after.Width(), before.Width());
        // Compares the middles of the two frames. The wider bubble must grow equally to the left
        // and right, with one pixel allowed for rounding, while its top stays where it was.
        EXPECT_NEAR((after.left + after.right) * 0.5f, (before.left + before.right) * 0.5f, 1.0f);
        EXPECT_FLOAT_EQ(after.top, before.top);
        w.window->RemoveAllLayers();
        // A layer that is gone, and a null text: nothing happens.
        w.window->SetFeedbackLayerText(id, "x");
    }
    const layer_id id = w.window->OpenStandardHelpLayer(PPoint(50, 50), UI_SIDE_BELOW, PString("t"),
                                                        nullptr, 0, nullptr);
    // Works on a help layer as well, and a null text empties the label.
    w.window->SetFeedbackLayerText(id, nullptr);
    EXPECT_STREQ(FirstString(w.Root(id))->Text(), "");
}

TEST(UIWindowFeedback, AnimatedMessageFadesInStaysAndFadesOut)
{
    struct Case
    {
        size_t characters;
        int64_t stay;
    };
    // The time a message stays has two steps, split at 100 characters, and is not the per-byte
    // reading time, which would be 5000000 for 100 bytes. With 100 characters the message is fully
    // shown at 300000 after its start, begins to fade at 3300000 and has faded out by 3800000.
    for (const Case& c : {Case{100, 3000000}, Case{101, 6000000}})
    {
        SCOPED_TRACE(c.characters);
        FeedbackWindow w;
        const int64_t start = w.backend->Now();
        const std::string text(c.characters, 'm');
        const layer_id id =
            w.window->AddAnimatedMessageV2(0, 0, 0, text.c_str(), 0, 0, nullptr, 0, 0, true);
        ASSERT_NE(id, 0);
        EXPECT_EQ(w.window->LayerFlags(id), kAnimatedMessageLayerFlags);
        // The layer exists from the start but is transparent until the first ticks, and its full
        // strength is 0.8, not 1.
        EXPECT_FLOAT_EQ(w.Opacity(id), 0.0f);

        w.TickAt(start + 150000);
        EXPECT_GT(w.Opacity(id), 0.0f);
        EXPECT_LT(w.Opacity(id), 0.8f);
        w.TickAt(start + 300000);
        EXPECT_FLOAT_EQ(w.Opacity(id), 0.8f);
        w.TickAt(start + 300000 + c.stay - 10000);
        EXPECT_FLOAT_EQ(w.Opacity(id), 0.8f);
        w.TickAt(start + 300000 + c.stay + 250000);
        EXPECT_LT(w.Opacity(id), 0.8f);
        w.TickAt(start + 300000 + c.stay + 500000);
        w.TickAt(start + 300000 + c.stay + 520000);
        EXPECT_EQ(w.window->CountLayers(), 0);
    }
}

TEST(UIWindowFeedback, MessageBoxFromItsArguments)
{
    FeedbackWindow w;
    // Set to 0 first, so the 3000000 read below must have been written by the call.
    unsigned displayTime = 0;
    UIElement* box = w.window->PrepareAnimatedMessageElement(0xFF102030, 14, 7, "title", 0, 0,
                                                             "second", 0, 0xFF00FF00, &displayTime);
    auto* background = dynamic_cast<UIRoundedBackground*>(box);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(displayTime, 3000000u);
    EXPECT_EQ(background->colour2, 0xFF102030u);
    EXPECT_EQ(background->borderStyle, 2);
    EXPECT_EQ(background->borderColour, 0x80FFFFFFu);
    float l, t, r, b;
    box->GetInsideMargins(&l, &t, &r, &b);
    EXPECT_EQ(PRect(l, t, r, b), PRect(7, 7, 7, 7));
    // The box keeps its two labels in its user data, the first line and then the second. The cast
    // is not checked, so whatever is stored there has to be a UIString.
    auto* line1 = static_cast<UIString*>(box->UserData());
    auto* line2 = static_cast<UIString*>(box->UserData2());
    ASSERT_TRUE(line1 && line2);
    EXPECT_STREQ(line1->Text(), "title");
    // The first line was given colour 0 and gets opaque white, while the second line keeps the
    // colour passed for it.
    EXPECT_EQ(line1->Color(), 0xFFFFFFFFu);
    EXPECT_STREQ(line2->Text(), "second");
    EXPECT_EQ(line2->Color(), 0xFF00FF00u);
    // The box was only prepared and not added to a window, so it is the test's to delete.
    delete box;
}

TEST(UIWindowFeedback, ErrorMessageLetsClicksThrough)
{
    FeedbackWindow w;
    const layer_id id = w.window->AddAnimatedErrorMessageV2("Something failed");
    ASSERT_NE(id, 0);
    UIAnimatedMessage record;
    ASSERT_TRUE(w.window->AnimatedMessageAt(0, &record));
    EXPECT_EQ(record.radius, 8);
    EXPECT_EQ(record.margin, 10);
    EXPECT_EQ(record.textColour, 0xFF000000u);
    EXPECT_TRUE(record.autoRemove);
    // Centred in the window.
    const PRect frame = w.Root(id)->Frame();
    // The position is rounded down to a whole pixel: a width of 151 would give 124.5 and so a left
    // side of 124.
    EXPECT_FLOAT_EQ(frame.left, std::floor((400 - frame.Width()) * 0.5f));
    EXPECT_FLOAT_EQ(frame.top, std::floor((300 - frame.Height()) * 0.5f));
    w.Click(static_cast<int>(frame.left + frame.Width() / 2),
            static_cast<int>(frame.top + frame.Height() / 2));
    // The click lands in the middle of the message, yet the root counts it and the message stays
    // open, unlike a help bubble, which closes at the next click.
    EXPECT_EQ(w.presses, 1);
    EXPECT_EQ(w.window->CountLayers(), 1);
    // The static forms accept a null window and answer 0, the value that stands for no layer.
    EXPECT_EQ(UIWindowBase::AddAnimatedErrorMessageTo(nullptr, "x"), 0);
    EXPECT_EQ(UIWindowBase::AddAnimatedInfoMessageTo(nullptr, "x"), 0);
}

TEST(UIWindowFeedback, InfoMessageLinesAndRemoval)
{
    FeedbackWindow w;
    const int64_t start = w.backend->Now();
    // The last argument turns off automatic removal, so this message stays until RemoveMessage is
    // called for it.
    const layer_id id = w.window->AddAnimatedInfoMessageV2("Title", "Body", false);
    UIElement* root = w.Root(id);
    ASSERT_NE(root, nullptr);
    w.window->SetInfoMessageLine1(id, "New title");
    w.window->SetInfoMessageLine2(id, "New body");
    EXPECT_STREQ(static_cast<UIString*>(root->UserData())->Text(), "New title");
    EXPECT_STREQ(static_cast<UIString*>(root->UserData2())->Text(), "New body");

    // Not removed by itself.
    w.TickAt(start + 300000);
    // Twenty seconds on, well past the longest stay of 6000000, the message is still there.
    w.TickAt(start + 20000000);
    EXPECT_EQ(w.window->CountLayers(), 1);

    const layer_id one = w.window->AddAnimatedInfoMessageV2(PString("one line"));
    w.window->SetInfoMessageLine2(one, "ignored"); // it has no second line
    // A message built from one text has no second label, so its second pointer is null and setting
    // that line must do nothing.
    EXPECT_EQ(w.Root(one)->UserData2(), nullptr);

    // Removal starts the fade-out at the current clock time, and the layer is gone once the half
    // second has been ticked through. The id 0 and an unknown id are ignored.
    w.window->RemoveMessage(id);
    w.window->RemoveMessage(0);
    w.window->RemoveMessage(999999);
    w.TickAt(start + 20000000 + 500000);
    w.TickAt(start + 20000000 + 520000);
    EXPECT_EQ(w.window->LayerByID(id), nullptr);
    // The other message was added at about the same moment as the removal, so it is still within
    // its stay and must not be swept away with the first.
    EXPECT_NE(w.window->LayerByID(one), nullptr);

    // Lines of layers that are gone or are no messages.
    w.window->SetInfoMessageLine1(id, "x");
    const layer_id help = w.window->OpenStandardHelpLayer(PPoint(10, 10), UI_SIDE_BELOW,
                                                          PString("h"), nullptr, 0, nullptr);
    w.window->SetInfoMessageLine1(help, "x");
    // A help bubble is a layer but not an animated message, so setting a message line on it leaves
    // its text alone.
    EXPECT_STREQ(FirstString(w.Root(help))->Text(), "h");
}

TEST(UIWindowFeedback, BadTextsShowWhatTheyCan)
{
    FeedbackWindow w;
    const std::string huge(50000, 'h');
    // Null, empty, unknown icon names, unclosed brackets and 50000 characters in one piece. None
    // of these may stop a message, bubble or list entry from being created.
    const char* texts[] = {nullptr, "", "['nope'] unknown icon [*2]['zzzz'][/*]", "[[[[",
                           huge.c_str()};
    for (const char* text : texts)
    {
        // A std::string can't be built from a null pointer, so null gets a name of its own. The
        // others are cut to 20 characters to keep the trace readable.
        SCOPED_TRACE(text == nullptr ? "null" : std::string(text).substr(0, 20));
        EXPECT_NE(w.window->AddAnimatedMessageV2(0, 0, 0, text, 0, 0, text, 0, 0, true), 0);
        EXPECT_NE(w.window->OpenStandardFeedbackLayer(PPoint(5, 5), UI_SIDE_BELOW, PString(text), 1,
                                                      true, 0),
                  0);
        EXPECT_NE(w.window->AddFeedbackEntry(text, true, false, true), nullptr);
        UIElement* bubble = w.window->BuildFeedbackBubble();
        ASSERT_NE(bubble, nullptr);
        delete bubble;
        // Layers and entries are both cleared, so each text is tried on an empty window and a
        // failure points to that text alone.
        w.window->RemoveAllLayers();
        w.window->RemoveFeedbackEntry(nullptr);
    }
}

// The backend is told 3, then 5, then 5 again. The repeated 3 is dropped because the shape is
// already set, while the last 5 goes through only because it is forced.
TEST(UIWindowFeedback, SetCursorOnlyOnAChangeOrWithForce)
{
    FeedbackWindow w;
    w.window->SetCursor(3, false);
    w.window->SetCursor(3, false);
    w.window->SetCursor(5, false);
    w.window->SetCursor(5, true);
    EXPECT_EQ(w.backend->CursorHistory(), (std::vector<int32_t>{3, 5, 5}));
    EXPECT_EQ(w.window->CurrentCursorShape(), 5);
}
