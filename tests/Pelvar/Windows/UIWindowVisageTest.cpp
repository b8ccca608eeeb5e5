// The concrete window over the headless backend: the main thread the test
// pumps, resizes reported back, scripted questions, DPI scale and
// coordinates, the bitmap and its failed allocation; a sample panel written
// as PNG whose compositing is checked against the Python reference; random
// operations from several threads; the help task showing the help of the
// element under the resting pointer.
#include "../../RenderingKit/TextTestSupport.h"
#include "HitTestSupport.h"
#include "PApplication.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRoundedRect.h"
#include "PSystemTime.h"
#include "TestSupport.h"
#include "UIHelpWindow.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

using namespace windowtest;
using namespace cantivo_test;

TEST(UIWindowVisage, MainThreadResizesAndReports)
{
    HeadlessWindow w(200, 100, 0, 2.0f);
    EXPECT_EQ(w.window->Bounds(), PRect(0, 0, 400, 200));
    EXPECT_EQ(w.window->BufferWindow()->width, 400);

    // From another thread the work waits for the main thread's pump.
    std::thread other([&] { EXPECT_TRUE(w.window->ResizeTo(300, 150, true)); });
    other.join();
    EXPECT_EQ(w.window->Frame().Width(), 200.0f);
    EXPECT_EQ(w.backend->Pump(), 1);
    EXPECT_EQ(w.window->Frame(), PRect(0, 0, 300, 150));
    // The platform reported the frame: the bitmap follows in pixels.
    EXPECT_EQ(w.window->BufferWindow()->width, 600);
    EXPECT_EQ(w.window->BufferWindow()->height, 300);
    // The same size changes nothing.
    EXPECT_FALSE(w.window->ResizeTo(300, 150, true));

    // Shrinking keeps the larger block.
    w.window->ResizeTo(100, 50, true);
    EXPECT_EQ(w.window->BufferWindow()->width, 600);

    // A window without a host view is shown at creation; show and hide go
    // through the main thread too.
    EXPECT_FALSE(w.window->IsHidden());
    w.window->Hide();
    w.backend->Pump();
    std::thread shower([&] { w.window->Show(); });
    shower.join();
    EXPECT_TRUE(w.window->IsHidden());
    w.backend->Pump();
    EXPECT_FALSE(w.window->IsHidden());
    EXPECT_TRUE(w.backend->IsShown());
    w.window->Hide();
    EXPECT_TRUE(w.window->IsHidden());
    EXPECT_FALSE(w.backend->IsShown());
}

TEST(UIWindowVisage, CoordinatesMouseAndScriptedAnswers)
{
    HeadlessWindow w(200, 100, 0, 2.0f);
    w.window->MoveTo(PPoint(30.7f, 40.2f));
    EXPECT_EQ(w.window->Frame(), PRect(30, 40, 230, 140));
    EXPECT_EQ(w.window->ConvertToScreen(PPoint(100, 50)), PPoint(80, 65));
    EXPECT_EQ(w.window->ConvertFromScreen(PPoint(80, 65)), PPoint(100, 50));
    const PRect onScreen = w.window->ConvertToScreen(PRect(100, 50, 120, 60));
    EXPECT_EQ(onScreen, PRect(80, 65, 100, 75));

    w.backend->SetMouse(PPoint(10.3f, 20.26f), PPoint(40.5f, 60.4f), 0xF);
    unsigned buttons = 0;
    EXPECT_EQ(w.window->GetMouse(&buttons), PPoint(21, 41));
    EXPECT_EQ(buttons, 7u);
    EXPECT_EQ(w.window->GetMouseScreen(nullptr), PPoint(41, 60));
    EXPECT_EQ(w.window->GetMouseButtons(), 7u);

    w.backend->ScriptAnswers({-1, 1, -1, 5});
    EXPECT_EQ(w.window->SimpleQuestionOKCancel("Title", "Sure?"), -1);
    EXPECT_EQ(w.window->SimpleQuestionYesNo("Title", "Sure?"), 1);
    EXPECT_EQ(w.window->SimpleQuestionYesNoCancel("Title", "Sure?"), -1);
    EXPECT_EQ(w.window->SimpleQuestionYesNoCancel("Title", "Sure?"), 0); // out of range
    EXPECT_EQ(w.window->SimpleQuestionYesNo("Title", "Empty script"), 0);
    w.window->SimpleAlert("Note", "Done", false);
    ASSERT_EQ(w.backend->Log().size(), 6u);
    EXPECT_EQ(w.backend->Log().back(), "alert: Note: Done");

    // Focus reports reach the hook once per change.
    int changes = 0;
    w.window->SetFocusHook([&changes](UIWindowBase*, bool) { changes++; });
    w.window->ForceKeyboardFocus(true, false);
    w.window->ForceKeyboardFocus(true, false);
    EXPECT_TRUE(w.window->IsKeyboardFocus());
    w.window->ForceKeyboardFocus(false, false);
    EXPECT_EQ(changes, 2);
}

TEST(UIWindowVisage, FailedBitmapAllocationAlertsAndDrawsNothing)
{
    HeadlessWindow w(100, 100);
    std::vector<std::string> log;
    auto* root = new Paint(PRect(0, 0, 100, 100), 0xFF00FF00, "root", &log);
    w.window->SetRootElement(root, false, true, false);
    w.window->HandleFrameResized(100000, 100000, false);
    EXPECT_EQ(w.window->BufferWindow()->pixels, nullptr);
    ASSERT_EQ(w.backend->Log().size(), 1u);
    EXPECT_EQ(w.backend->Log()[0], "alert: Fatal error: Window surface allocation failed for size "
                                   "100000*100000 (38146.97 MB)");
    w.window->Invalidate();
    w.Draw();
    EXPECT_TRUE(log.empty());
    // A later size that fits gets a block again.
    w.window->HandleFrameResized(120, 80, false);
    ASSERT_NE(w.window->BufferWindow()->pixels, nullptr);
    w.window->Invalidate();
    EXPECT_TRUE(w.Draw());
    EXPECT_EQ(log, std::vector<std::string>{"root"});
    EXPECT_GE(w.backend->CountPresents(), 1);
}

// A window made on another thread can be drawn by the main thread as soon
// as its platform window exists: the draw waits for the bitmap (the thread
// sanitizer build proves the bitmap is made under the lock the draw takes),
// and the dirty area is drawn once the bitmap is there.
TEST(UIWindowVisage, MadeOnAnotherThreadIsDrawnOnlyWithItsBitmap)
{
    for (int round = 0; round < 10; round++)
    {
        SCOPED_TRACE(round);
        auto* backend = new UIHeadlessBackend;
        std::atomic<UIWindowVisage*> made{nullptr};
        std::thread maker(
            [&]
            {
                made = new UIWindowVisage(PRect(0, 0, 80, 60), "offmain", "Off main", 1, 0,
                                          nullptr, nullptr, backend);
            });
        // This thread is the main thread: it draws whenever asked.
        while (made.load() == nullptr)
        {
            backend->RequestRedraw(PRect(0, 0, 80, 60));
            backend->PumpAndDraw();
        }
        maker.join();
        UIWindowVisage* window = made.load();
        ASSERT_NE(window->BufferWindow()->pixels, nullptr);
        std::vector<std::string> log;
        window->SetRootElement(new Paint(PRect(0, 0, 80, 60), 0xFF00FF00, "root", &log), false,
                               true, false);
        window->Invalidate();
        backend->RequestRedraw(PRect(0, 0, 80, 60));
        EXPECT_TRUE(backend->PumpAndDraw());
        EXPECT_EQ(log, std::vector<std::string>{"root"});
        delete window;
    }
}

// ---- The sample panel ----

namespace
{

// A rounded rectangle with a centred label; a group when given a kind.
class Box : public UIElement
{
public:
    Box(UIGroupKind kind, const char* label, uint32_t colour, PFont* font, uint32_t radius = 8)
        : UIElement(kind, label, 1, 0), m_colour(colour), m_font(font), m_radius(radius)
    {
        SetFlags(Flags() | UI_WILL_DRAW);
        if (kind == UI_NOT_GROUP)
            SetSizeLimits(90, 64000, 36, 64000, 1);
    }

    void Render(PBufferWindow* bitmap) override
    {
        const PRect frame = Frame();
        // Square boxes copy their pixels: the root leaves nothing of what
        // the bitmap held before.
        ui_render_rounded_rectangle(bitmap, frame, 1, 0xFF202020, m_radius, m_colour, 2, false,
                                    m_radius == 0, 3);
        if (m_font == nullptr || Name() == nullptr)
            return;
        PFontEngine* engine = PFontEngine::Default();
        int width = 0, height = 0;
        const int length = static_cast<int>(std::strlen(Name()));
        engine->GetTextExtents(Name(), length, m_font, &width, &height);
        engine->RenderTextUsingFont(Name(), length, m_font, width, height, 0xFF000000, bitmap,
                                    int(frame.left + (frame.Width() - width) / 2),
                                    int(frame.top + (frame.Height() - height) / 2));
    }

private:
    uint32_t m_colour;
    PFont* m_font;
    uint32_t m_radius;
};

} // namespace

TEST(UIWindowVisage, SamplePanelCompositingMatchesTheReference)
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    PFont* font = engine->GetSystemFont();

    HeadlessWindow w(420, 260);
    // Square corners: the root covers every pixel of the window.
    auto* root = new Box(VERTICAL, nullptr, 0xFFE8E4DC, nullptr, 0);
    root->SetInsideMargins(10, 10, 10, 10);
    const char* labels[2][3] = {{"Melody", "Chords", "Bass"}, {"Drums", "Mixer", "Export"}};
    const uint32_t colours[2] = {0xFFB8D4F0, 0xFFF0D0A8};
    for (int row = 0; row < 2; row++)
    {
        auto* group = new Box(HORIZONTAL, nullptr, 0xFFD0CCC4, nullptr);
        group->SetInsideMargins(8, 8, 8, 8);
        for (int i = 0; i < 3; i++)
            group->AddElement(new Box(UI_NOT_GROUP, labels[row][i], colours[row], font));
        root->AddElement(group);
    }
    w.window->SetRootElement(root, false, true, false);

    auto* dim = new layer_info;
    dim->opacity = 0.3f;
    dim->flags = LAYER_DIM_WINDOW;
    w.window->AddLayerRecord(dim);
    auto* panelRoot = new Box(UI_NOT_GROUP, "Panel at 0.5", 0xFFFFFFFF, font);
    panelRoot->SetFrame(PRect(110.5f, 70, 330, 190));
    auto* panel = new layer_info;
    panel->root = panelRoot;
    panel->opacity = 0.5f;
    w.window->AddLayerRecord(panel);

    w.window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
    w.window->Invalidate();
    ASSERT_TRUE(w.Draw());
    PBufferWindow* bitmap = w.window->BufferWindow();
    ASSERT_EQ(bitmap->width, 420);

    // The main tree alone, drawn again into a bitmap of its own.
    PBufferWindow main(bitmap->FrameRectangle(), 4);
    ASSERT_TRUE(w.window->LockViewHierarchy());
    w.window->RenderElementAndChildren(root, bitmap->FrameRectangle(), &main);
    w.window->UnlockViewHierarchy();
    EXPECT_NE(std::memcmp(main.pixels, bitmap->pixels, main.BufferSize()), 0);

    EXPECT_TRUE(windowtest::CompositeMatchesReference(w.window, main, "window-sample-panel.png"));

    delete w.window;
    w.window = nullptr;
    if (font != nullptr)
        font->Release();
    PFontEngine::Release();
}

// ---- Bad input ----

namespace
{

void Collect(UIElement* element, std::vector<UIElement*>& all)
{
    all.push_back(element);
    for (int i = 0; i < element->CountChildren(); i++)
        Collect(element->ChildAt(i), all);
}

UIElement* NewRandomElement(std::mt19937& rng)
{
    if (rng() % 3 == 0)
        return new UIElement(static_cast<UIGroupKind>(1 + rng() % 3), "group", float(rng() % 3), 0);
    return new UIElement(rng() % 2 ? UI_WILL_DRAW : UI_FLAGS_NONE, float(rng() % 40), 400,
                         float(rng() % 30), 300, float(int(rng() % 4) - 1), 0);
}

} // namespace

TEST(UIWindowStress, RandomOperationsFromSeveralThreads)
{
    HeadlessWindow w(300, 200);
    auto* root = new UIElement(VERTICAL, "root", 1, 0);
    w.window->SetRootElement(root, false, true, false);
    std::atomic<int> running{4};
    auto worker = [&](unsigned seed)
    {
        std::mt19937 rng(seed);
        for (int i = 0; i < 600; i++)
        {
            const unsigned op = rng() % 12;
            if (op == 10)
            {
                // Invalidation and update suspension need no lock.
                w.window->DisableUpdatesNoInvalidate();
                w.window->Invalidate(PRect(float(rng() % 300), float(rng() % 200), 300, 200), 0,
                                     nullptr);
                w.window->EnableUpdatesNoInvalidate();
                continue;
            }
            const bool reserve = op == 11;
            if (reserve)
                w.window->AllowLockingForOneThread(pthread_self());
            if (w.window->LockViewHierarchy())
            {
                std::vector<UIElement*> all;
                Collect(root, all);
                UIElement* e = all[rng() % all.size()];
                UIElement* parent = e->Parent();
                switch (op)
                {
                case 0:
                case 1:
                    if (all.size() < 150)
                    {
                        UIElement* child = NewRandomElement(rng);
                        if (e->AddElement(child, int(rng() % 3) - 1) == nullptr)
                            delete child;
                    }
                    break;
                case 2:
                    if (parent != nullptr)
                        parent->RemoveElement(e, rng() % 2 == 0);
                    break;
                case 3:
                    if (parent != nullptr)
                    {
                        // The replaced element goes back to the caller.
                        UIElement* replacement = NewRandomElement(rng);
                        const bool replaced = parent->ReplaceElement(e, replacement) == 0;
                        delete (replaced ? e : replacement);
                    }
                    break;
                case 4:
                    e->Hide();
                    break;
                case 5:
                    e->Show();
                    break;
                case 6:
                    e->MoveTo(PPoint(float(rng() % 300), float(rng() % 200)), true);
                    break;
                case 7:
                    e->InvalidateLayout(static_cast<UILayoutWindowSize>(rng() % 3),
                                        PPoint(float(rng() % 400), float(rng() % 300)));
                    break;
                case 8:
                    e->Invalidate(rng() % 2 == 0);
                    break;
                default:
                    w.window->SetMouseDownElement(e);
                    w.window->SetElementUnderMouse(all[rng() % all.size()]);
                    break;
                }
                w.window->UnlockViewHierarchy();
            }
            if (reserve)
                w.window->AllowLockingForOneThread(0);
        }
        running.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; t++)
        threads.emplace_back(worker, 1000 + t);
    // The test's thread is the main thread: it pumps and draws meanwhile.
    int draws = 0;
    while (running.load() > 0)
    {
        draws += w.Draw() ? 1 : 0;
        std::this_thread::yield();
    }
    for (std::thread& t : threads)
        t.join();
    w.window->AllowLockingForOneThread(0);
    w.window->Invalidate();
    w.Draw();
    // Pointers of mouse dispatch never outlive their elements.
    ASSERT_TRUE(w.window->LockViewHierarchy());
    for (UIElement* pointer : {w.window->MouseDownElement(), w.window->ElementUnderMouse()})
    {
        if (pointer != nullptr)
        {
            EXPECT_TRUE(UIWindowBase::HasElementRecursive(pointer, root));
        }
    }
    w.window->UnlockViewHierarchy();
    RecordProperty("draws", draws);
}

namespace
{

// A shown, active window with an application (the help probe does nothing
// without one) and two elements with help texts side by side. The short
// help delay is set before the window, whose help task takes its interval
// at creation.
struct HelpWindow
{
    HelpWindow()
    {
        AcquireTextEngine();
        UIWindowBase::SetHelpWindowDelay(0);
        app = std::make_unique<PApplication>(PApplication::kSignature, false);
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 200, 100), "helpwindow", "Help", 1, 0, nullptr,
                                    app.get(), backend);
        auto* root = new hittest::Probe("root", PRect(0, 0, 200, 100), 0);
        window->SetRootElement(root, false, true, false);
        a = hittest::Add(root, "a", PRect(0, 0, 100, 100), 0);
        b = hittest::Add(root, "b", PRect(100, 0, 200, 100), 0);
        a->SetHelpText("Help of a");
        b->SetHelpText("Help of b");
        for (UIElement* element : {a, b})
            element->OnHelpWillShow([this](UIElement* e, PPoint) { asked.push_back(e->Name()); });
        window->SetHelpMode(2);
        window->OpenWindow();
        backend->InjectFocus(true);
        backend->Pump();
    }
    ~HelpWindow()
    {
        delete window;
        app.reset();
        UIWindowBase::SetHelpWindowDelay(2);
        PFontEngine::Release();
    }

    void MoveTo(float x, float y)
    {
        backend->SetMouse(PPoint(x, y), PPoint(x, y), 0);
        window->HandleMouseMove(int(x), int(y), 0, nullptr);
    }
    // Runs the main thread's tasks for up to us microseconds; the help text
    // as soon as one shows, else "".
    std::string PumpForHelp(int64_t us)
    {
        const int64_t end = p_system_time() + us;
        do
        {
            backend->Pump();
            if (window->CurrentHelpWindow() != nullptr)
                return window->CurrentHelpWindow()->Text();
            usleep(5000);
        } while (p_system_time() < end);
        return "";
    }

    std::unique_ptr<PApplication> app;
    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    hittest::Probe* a;
    hittest::Probe* b;
    std::vector<std::string> asked;
};

} // namespace

TEST(UIWindowVisageHelp, AProbeQueuedBeforeAMoveIsDropped)
{
    HelpWindow w;
    // Resting over b while nobody pumps: the task runs and its probe waits
    // in the queue. It must not show help the moment the pointer moves on.
    w.MoveTo(150, 50);
    usleep(400000);
    const int64_t moved = p_system_time();
    w.MoveTo(50, 50);
    EXPECT_EQ(w.PumpForHelp(2000000), "Help of a");
    EXPECT_GE(p_system_time() - moved, 120000);
}

TEST(UIWindowVisageHelp, RestingPointerShowsTheHelpOfTheElementOnce)
{
    HelpWindow w;
    ASSERT_TRUE(w.window->IsActive());
    const int64_t moved = p_system_time();
    w.MoveTo(50, 50);
    EXPECT_EQ(w.PumpForHelp(2000000), "Help of a");
    // The task waits one delay (128 ms) after the last move.
    EXPECT_GE(p_system_time() - moved, 120000);
    EXPECT_EQ(w.window->CurrentHelpElement(), w.a);

    // A press closes it and restarts the task; the pointer resting at the
    // same place does not bring the same help up again.
    w.window->HandleMouseDown(50, 50, 0, 1, 1);
    w.window->HandleMouseUp(50, 50);
    EXPECT_EQ(w.window->CurrentHelpWindow(), nullptr);
    EXPECT_EQ(w.PumpForHelp(500000), "");

    // Another element shows its own help; back on the first, its help shows
    // again.
    w.MoveTo(150, 50);
    EXPECT_EQ(w.PumpForHelp(2000000), "Help of b");
    w.MoveTo(60, 50);
    EXPECT_EQ(w.PumpForHelp(2000000), "Help of a");
    EXPECT_EQ(w.asked, (std::vector<std::string>{"a", "b", "a"}));
}

TEST(UIWindowVisageHelp, NoHelpWhileTrackingOrEditing)
{
    HelpWindow w;
    // Tracking for longer than the delay right after a move: the task finds
    // the window tracking and posts nothing.
    w.MoveTo(50, 50);
    w.backend->SetMouse(PPoint(50, 50), PPoint(50, 50), 1);
    const int64_t end = p_system_time() + 400000;
    w.window->TrackMouseButton(
        [&](PPoint)
        {
            if (p_system_time() >= end)
                w.backend->SetMouse(PPoint(50, 50), PPoint(50, 50), 0);
            return 20000;
        });
    EXPECT_EQ(w.PumpForHelp(300000), "");

    // While the in-place editor is open the probe shows nothing. The
    // suppression the editor sets is lifted, so that the move restarts the
    // task and only the editing check holds the help back.
    w.window->StartEditing(PRect(110, 10, 190, 30), "text", nullptr, nullptr, nullptr, false,
                           nullptr, false, 0);
    ASSERT_NE(w.window->EditingState(), 0);
    w.window->DisableHelpUntilNextClick(false);
    w.MoveTo(40, 60);
    EXPECT_EQ(w.PumpForHelp(500000), "");
    EXPECT_TRUE(w.asked.empty());
    w.window->EndEditing(false);

    // The same window shows help once both are over.
    w.MoveTo(45, 60);
    EXPECT_EQ(w.PumpForHelp(2000000), "Help of a");
}
