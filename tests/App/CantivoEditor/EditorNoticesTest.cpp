// The editor's own notices on a real editor and its headless window with a
// virtual clock: the box, its place, the fonts, the fade times, the lines
// changed while shown, and the remembered lines cleared with their layer.
#include "CantivoEditor.h"

#include "../../RenderingKit/TextTestSupport.h"
#include "CantivoPluginUnit.h"
#include "PApplication.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "TestSupport.h"
#include "UIHeadlessBackend.h"
#include "UIRoundedBackground.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace
{

// Runs editor notices against a real application, unit and editor whose window draws to a headless
// backend. The fixture builds these for each test and switches the window to a virtual clock and
// hand-driven animation ticks, so that a fade moves on only when TickAt is called. The tests add a
// notice, step the clock to chosen offsets from `start`, and read the layer's opacity, box and
// line views back through the editor's accessors. Offsets are in microseconds and count from
// `start`, which must be read again when a later notice begins at another time.
class EditorNoticesTest : public ::testing::Test
{
protected:
    // The text engine is acquired first and the settings folder exists before the application is
    // made. The virtual clock and manual ticks must be on before `start` is read, or the offsets
    // would count from another clock. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        window = editor->Window();
        ASSERT_NE(window, nullptr);
        auto* visage = dynamic_cast<UIWindowVisage*>(window);
        ASSERT_NE(visage, nullptr);
        backend = dynamic_cast<UIHeadlessBackend*>(visage->Backend());
        ASSERT_NE(backend, nullptr);
        backend->UseVirtualClock(1000000);
        window->SetManualAnimationTicks(true);
        start = window->PlatformTime();
    }
    // Takes things down in the reverse order of SetUp. The unit is given up with Release instead
    // of delete, and the font engine goes last because the editor's text still uses it until then.
    void TearDown() override
    {
        delete editor;
        unit->Release();
        delete app;
        PFontEngine::Release();
    }
    void TickAt(int64_t offset)
    {
        // AdvanceClock takes a step, so the absolute target is turned into one: TickAt(150000)
        // followed by TickAt(300000) moves 150000 the second time, not 300000. Offsets therefore
        // have to rise within a test.
        backend->AdvanceClock(start + offset - backend->Now());
        window->TickAnimations();
    }
    float Opacity()
    {
        // Lies outside the 0 to 0.8 that the tests expect, so a value that was never filled in
        // fails the comparison.
        float opacity = -1.0f;
        window->LayerInfo(editor->NoticeLayer(), nullptr, &opacity, nullptr, nullptr);
        return opacity;
    }
    UIElement* Box() { return window->LayerInfo(editor->NoticeLayer(), nullptr, nullptr, nullptr, nullptr); }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    // Borrowed from the editor, as the backend is from the window; neither is deleted in TearDown.
    UIWindowBase* window = nullptr;
    UIHeadlessBackend* backend = nullptr;
    int64_t start = 0;

private:
    cantivo_test::TempHome m_home;
};

} // namespace

// The whole life of a short notice: 300000 fading in, 3000000 staying at 0.8, 500000 fading out.
// Each check sits halfway through a fade or 1000 beside an edge.
TEST_F(EditorNoticesTest, BoxInTheMiddleFadesInStaysAndGoes)
{
    editor->AddAnimatedErrorMessageV2("Could not glue.");
    ASSERT_NE(editor->NoticeLayer(), 0);
    auto* box = dynamic_cast<UIRoundedBackground*>(Box());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->colour2, 0xFFEE6688u);
    EXPECT_EQ(box->borderColour, 0x80FFFFFFu);
    EXPECT_EQ(box->borderStyle, 2);
    const int fontHeight = PFontEngine::Default()->GetSystemFontHeight();
    // Integer arithmetic: a font height of 20 gives 160 / 14 = 11.
    EXPECT_EQ(box->cornerRadius, fontHeight * 8 / 14);
    const PRect bounds = window->Bounds();
    const PRect frame = box->Frame();
    EXPECT_FLOAT_EQ(frame.left, std::floor((bounds.Width() - frame.Width()) / 2));
    EXPECT_FLOAT_EQ(frame.top, std::floor((bounds.Height() - frame.Height()) / 2));
    EXPECT_EQ(window->LayerFlags(editor->NoticeLayer()), 0x818u);
    ASSERT_NE(editor->NoticeLine1(), nullptr);
    EXPECT_EQ(editor->NoticeLine2(), nullptr);
    EXPECT_FLOAT_EQ(editor->NoticeLine1()->Font()->Size(), 24.0f); // size 20 shows at 24

    EXPECT_FLOAT_EQ(Opacity(), 0.0f);
    TickAt(150000);
    // Half of the fade-in has passed, so half of 0.8 is expected.
    EXPECT_NEAR(Opacity(), 0.4f, 0.05f);
    TickAt(300000);
    EXPECT_NEAR(Opacity(), 0.8f, 0.01f);
    TickAt(3300000 - 1000);
    EXPECT_NEAR(Opacity(), 0.8f, 0.01f);
    TickAt(3300000 + 250000);
    EXPECT_NEAR(Opacity(), 0.4f, 0.05f);
    TickAt(3300000 + 500000 + 1000);
    // The layer went, and the remembered lines with it.
    EXPECT_EQ(editor->NoticeLayer(), 0);
    EXPECT_EQ(editor->NoticeLine1(), nullptr);
    EXPECT_EQ(window->CountLayers(), 0);
    // Both setters run while the line pointers are already null, so they must not reach for the
    // removed views.
    editor->SetInfoMessageLine1V2("after the notice");
    editor->SetInfoMessageLine2V2("after the notice");
}

TEST_F(EditorNoticesTest, HundredCharactersStayThreeSecondsOneMoreSix)
{
    for (int length : {100, 101})
    {
        SCOPED_TRACE(length);
        // The first pass has moved the clock by almost four seconds, so the second notice needs
        // its own zero point.
        start = window->PlatformTime();
        const std::string first(60, 'x');
        // The limit counts both lines together: 60 + 40 = 100 stays three seconds, 60 + 41 = 101
        // stays six.
        const std::string second(static_cast<size_t>(length - 60), 'y');
        editor->AddAnimatedMessageV2(0xFF000000, 16, 20, first.c_str(), 0, 0xFFFFFFFF,
                                     second.c_str(), 0, 0, true);
        const int64_t stay = length == 100 ? 3000000 : 6000000;
        TickAt(300000 + stay - 1000);
        EXPECT_NEAR(Opacity(), 0.8f, 0.01f);
        TickAt(300000 + stay + 500000 + 1000);
        EXPECT_EQ(editor->NoticeLayer(), 0);
    }
}

TEST_F(EditorNoticesTest, FontsOfTheFirstAndSecondLine)
{
    struct Row
    {
        float size1, size2;
        float shown1, shown2;
    } rows[] = {{12, 8, 20, 14}, {12, 10, 12, 10}, {16, 9, 24, 9}, {30, 11, 30, 11}};
    // The two sizes are looked at as a pair: a title of 12 shows at 20 beside a body of 8, but
    // stays 12 beside a body of 10. The notices are not removed between rows, so the accessors
    // must follow the newest one.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.size1 * 100 + row.size2);
        editor->AddAnimatedMessageV2(0xFF000000, 16, 20, "title", row.size1, 0xFFFFFFFF, "body",
                                     row.size2, 0xFF00FF00, false);
        ASSERT_NE(editor->NoticeLine2(), nullptr);
        EXPECT_FLOAT_EQ(editor->NoticeLine1()->Font()->Size(), row.shown1);
        EXPECT_FLOAT_EQ(editor->NoticeLine2()->Font()->Size(), row.shown2);
        EXPECT_EQ(editor->NoticeLine2()->Color(), 0xFF00FF00u);
    }
    // size 0: the default interface font.
    editor->AddAnimatedMessageV2(0xFF000000, 16, 20, "title", 0, 0, nullptr, 0, 0, false);
    PFont* system = PFontEngine::Default()->GetSystemFont();
    EXPECT_EQ(editor->NoticeLine1()->Font(), system);
    // GetSystemFont handed out a reference that the caller has to give back.
    system->Release();
}

TEST_F(EditorNoticesTest, LinesChangeWhileShownAndTheBoxKeepsItsSize)
{
    editor->SetInfoMessageLine1V2("before any notice");
    editor->AddAnimatedMessageV2(0xFF000000, 16, 20, "Loading", 12, 0xFFFFFFFF, "step 1", 8,
                                 0xFFFFFFFF, false);
    // Copied before the texts change, so the longer second line can be seen not to resize the box.
    const PRect frame = Box()->Frame();
    editor->SetInfoMessageLine1V2("Loaded");
    editor->SetInfoMessageLine2V2("a much longer second line than before");
    EXPECT_STREQ(editor->NoticeLine1()->Text(), "Loaded");
    EXPECT_STREQ(editor->NoticeLine2()->Text(), "a much longer second line than before");
    EXPECT_EQ(Box()->Frame(), frame);
    // Without autoHide it stays.
    TickAt(20000000);
    EXPECT_NEAR(Opacity(), 0.8f, 0.01f);
    editor->RemoveInfoMessageV2();
    EXPECT_EQ(editor->NoticeLayer(), 0);
    EXPECT_EQ(editor->NoticeLine2(), nullptr);
    EXPECT_EQ(window->CountLayers(), 0);

    // One line: the second-line call does nothing.
    editor->AddAnimatedInfoMessageV2("one line");
    editor->SetInfoMessageLine2V2("ignored");
    EXPECT_EQ(editor->NoticeLine2(), nullptr);
    ASSERT_NE(dynamic_cast<UIRoundedBackground*>(Box()), nullptr);
    EXPECT_EQ(static_cast<UIRoundedBackground*>(Box())->colour2, 0xFF88AAEEu);
}
