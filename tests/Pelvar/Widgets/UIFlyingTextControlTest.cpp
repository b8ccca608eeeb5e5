// The in-place editor driving the kit text editor of a headless window: the
// creation on the main thread (font size, lines, placeholder, bounds,
// colours), the three callbacks, and closes that come early or late.
#include "UIFlyingTextControl.h"
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "TestSupport.h"
#include "UIKitEvents.h"
#include "UIKitTextEditor.h"
#include "UIWindowVisage.h"

#include <thread>
#include <vector>

using windowtest::HeadlessWindow;

namespace
{

// What the hooks saw, with the control's text at the time.
struct Seen
{
    std::vector<std::string> events;
};

void EnterHook(UIFlyingTextControl* control, void* user)
{
    static_cast<Seen*>(user)->events.push_back("enter " +
                                               std::string(control->StoredText().String()));
}

void ChangeHook(UIFlyingTextControl* control, char key, void* user)
{
    static_cast<Seen*>(user)->events.push_back("change " + std::to_string(int(key)) + " " +
                                               std::string(control->StoredText().String()));
}

struct Fixture
{
    explicit Fixture(int flags, const char* text = "ab", float dpi = 1.0f)
        : w(300, 200, 0, dpi),
          control(UIFlyingTextControl::Make(PRect(10.7f, 20.2f, 120.9f, 44.5f), text, "hint", flags,
                                            &EnterHook, &ChangeHook, &seen))
    {
    }
    ~Fixture()
    {
        control->ForceClose(false);
        w.backend->Pump();
        UIFlyingTextControl::Release(control);
    }
    void Go()
    {
        control->GoNonBlocking(w.window,
                               [this](bool accepted, UIFlyingTextControl*)
                               {
                                   seen.events.push_back(accepted ? "done true" : "done false");
                                   return true;
                               });
    }
    UIKitTextEditor* Kit() const { return control->KitEditor(); }

    HeadlessWindow w;
    Seen seen;
    UIFlyingTextControl* control;
};

} // namespace

// Texts are measured and editors sized with the real font engine.
class UIFlyingTextControlTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

TEST_F(UIFlyingTextControlTest, CreationSetsUpTheKitEditor)
{
    Fixture f(0x201);
    EXPECT_EQ(f.Kit(), nullptr);
    f.Go();
    ASSERT_NE(f.Kit(), nullptr);
    EXPECT_EQ(f.w.window->KitTextEditor(), f.Kit());
    EXPECT_FALSE(f.Kit()->IsMultiLine());
    EXPECT_EQ(f.Kit()->Text(), "ab");
    EXPECT_EQ(f.Kit()->Placeholder(), "hint");
    // Each of left, top, width and height truncated.
    EXPECT_EQ(f.Kit()->Frame(), PRect(10, 20, 120, 44));
    EXPECT_EQ(f.Kit()->SelectionColour(), 0xFF0094FFu);
    EXPECT_TRUE(f.w.window->IsHelpSuppressedUntilNextClick());
}

TEST_F(UIFlyingTextControlTest, FontSizes)
{
    const float system = static_cast<float>(PFontEngine::Default()->GetSystemFontHeight());
    const struct
    {
        float size;
        float dpi;
        float resolved;
        float pixels;
    } kRows[] = {
        {0.0f, 1.0f, system, system},
        {-18.0f, 1.0f, 18.0f, 18.0f},
        {18.0f, 1.0f, 18.0f, 18.0f},
        {20.0f, 2.0f, 10.0f, 20.0f},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.size);
        Fixture f(0x1, "x", row.dpi);
        f.control->SetFontSize(row.size);
        f.Go();
        ASSERT_NE(f.Kit(), nullptr);
        EXPECT_FLOAT_EQ(f.control->ResolvedFontSize(), row.resolved);
        ASSERT_NE(f.Kit()->Font(), nullptr);
        EXPECT_FLOAT_EQ(f.Kit()->Font()->Size(), row.pixels);
    }
}

TEST_F(UIFlyingTextControlTest, EnterReachesOnlyTheEnterHookAndEscapeOnlyTheCompletion)
{
    Fixture f(0x1, "");
    f.Go();
    ASSERT_NE(f.Kit(), nullptr);
    f.Kit()->InsertText("7");
    f.Kit()->HandleKeyDown(UIKitKey::kReturn, 0, nullptr);
    f.Kit()->HandleKeyDown(UIKitKey::kEscape, 0, nullptr);
    EXPECT_EQ(f.seen.events, (std::vector<std::string>{"change 0 7", "enter 7", "done false"}));
}

TEST_F(UIFlyingTextControlTest, MultiLineEnterBreaksTheLine)
{
    Fixture f(0x0, "a");
    f.Go();
    ASSERT_NE(f.Kit(), nullptr);
    EXPECT_TRUE(f.Kit()->IsMultiLine());
    f.Kit()->HandleKeyDown(UIKitKey::kReturn, 0, "\n");
    EXPECT_EQ(f.seen.events, (std::vector<std::string>{"change 0 a\n"}));
    EXPECT_STREQ(f.control->GetText().String(), "a\n");
}

TEST_F(UIFlyingTextControlTest, EveryChangeReachesTheHookWithTheTextInPlace)
{
    Fixture f(0x1, "");
    f.Go();
    ASSERT_NE(f.Kit(), nullptr);
    f.Kit()->InsertText("1");
    f.Kit()->InsertText("2");
    f.Kit()->DeleteBackward();
    f.Kit()->Undo();
    EXPECT_EQ(f.seen.events,
              (std::vector<std::string>{"change 0 1", "change 0 12", "change 0 1", "change 0 12"}));
}

TEST_F(UIFlyingTextControlTest, CloseRemovesTheEditorAndKeepsItsText)
{
    Fixture f(0x1, "");
    f.Go();
    f.Kit()->InsertText("xy");
    f.control->ForceClose(true);
    EXPECT_EQ(f.Kit(), nullptr);
    EXPECT_EQ(f.w.window->KitTextEditor(), nullptr);
    EXPECT_FALSE(f.w.window->IsHelpSuppressedUntilNextClick());
    EXPECT_EQ(UICursor::Current(), 0);
    // Without the kit editor the last text stays readable.
    EXPECT_STREQ(f.control->GetText().String(), "xy");
    f.control->ForceCloseAsync(); // a second close finds nothing to do
    EXPECT_EQ(f.Kit(), nullptr);
}

// A close from another thread that comes before the main thread created the
// editor keeps the editor from ever showing.
TEST_F(UIFlyingTextControlTest, CloseBeforeCreationWins)
{
    Fixture f(0x1, "early");
    std::thread([&] { f.Go(); }).join();
    EXPECT_EQ(f.Kit(), nullptr);
    std::thread([&] { f.control->ForceClose(false); }).join();
    f.w.backend->Pump();
    EXPECT_EQ(f.Kit(), nullptr);
    EXPECT_EQ(f.w.window->KitTextEditor(), nullptr);
    EXPECT_STREQ(f.control->GetText().String(), "early");
}

// The window lets go of the control inside the editor's own Enter callback;
// the control stays alive until that callback has returned.
TEST_F(UIFlyingTextControlTest, ReleasedInsideItsOwnCallback)
{
    HeadlessWindow w;
    struct Holder
    {
        UIFlyingTextControl* control = nullptr;
        int enters = 0;
    } holder;
    holder.control = UIFlyingTextControl::Make(
        PRect(0, 0, 60, 20), "v", nullptr, 0x1,
        [](UIFlyingTextControl* control, void* user)
        {
            auto* h = static_cast<Holder*>(user);
            h->enters++;
            control->ForceClose(false);
            UIFlyingTextControl::Release(control);
            h->control = nullptr;
        },
        nullptr, &holder);
    holder.control->GoNonBlocking(w.window, nullptr);
    UIKitTextEditor* kit = w.window->KitTextEditor();
    ASSERT_NE(kit, nullptr);
    kit->HandleKeyDown(UIKitKey::kReturn, 0, nullptr);
    EXPECT_EQ(holder.enters, 1);
    EXPECT_EQ(w.window->KitTextEditor(), nullptr);
}

// The window lets go of a control while tasks for it still wait on the main
// thread (shown or not yet created, closed from another thread): the tasks
// keep it alive until they have run, and no editor is left behind.
TEST_F(UIFlyingTextControlTest, ReleasedWhileItsTasksAreQueued)
{
    for (const bool createdFirst : {true, false})
    {
        SCOPED_TRACE(createdFirst);
        HeadlessWindow w;
        UIFlyingTextControl* control = UIFlyingTextControl::Make(
            PRect(0, 0, 60, 20), "kept", nullptr, 0x1, nullptr, nullptr, nullptr);
        if (createdFirst)
            control->GoNonBlocking(w.window, nullptr);
        else
            std::thread([&] { control->GoNonBlocking(w.window, nullptr); }).join();
        EXPECT_EQ(w.window->KitTextEditor() != nullptr, createdFirst);
        std::thread(
            [&]
            {
                control->ForceClose(false);
                EXPECT_STREQ(control->GetText().String(), "kept");
                UIFlyingTextControl::Release(control);
            })
            .join();
        w.backend->Pump();
        EXPECT_EQ(w.window->KitTextEditor(), nullptr);
    }
}
