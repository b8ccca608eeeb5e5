// The window's in-place editing on a headless window: the states, who ends an
// edit and with which verdict, exactly one report per edit (also when several
// threads end it at once), the editor flags and the idle answers.
#include "../../RenderingKit/TextTestSupport.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "UIFlyingTextControl.h"
#include "UIKitEvents.h"
#include "UIKitTextEditor.h"
#include "UIStandardPanels.h"
#include "UITextControl.h"
#include "WindowTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

using windowtest::HeadlessWindow;

namespace
{

// One call of the end callback, as recorded by the lambda in Start. Tests check the length of a
// vector of these, so an edit that reported twice would show as an extra element rather than
// overwrite the first.
struct Report
{
    std::string text;
    bool accepted;
    // Read inside the callback itself. A 0 here means the window had already left the edit before
    // it reported, and that is what lets a callback start another edit.
    int stateDuringCallback;
};

// Starts an edit that records its reports (and the window's state at the
// time of each) into reports.
void Start(UIWindowBase* window, std::vector<Report>* reports, const char* text = "12",
           int flags = 0x1, std::vector<std::string>* keys = nullptr)
{
    // Both lambdas keep raw pointers to the caller's window and vectors, so the vectors must live
    // until the edit has ended or the window is gone. With keys left null the key callback is
    // still installed but records nothing.
    window->StartEditing(
        PRect(10, 20, 110, 42), text, "placeholder",
        [window, reports](PString const& value, bool accepted) {
            reports->push_back({value.String(), accepted, window->EditingState()});
        },
        [keys](PString const& value, char key)
        {
            // The key is stored as its number, so a change to "42" that comes with key 0 is
            // recorded as "42/0".
            if (keys != nullptr)
                keys->push_back(std::string(value.String()) + "/" + std::to_string(int(key)));
        },
        false, nullptr, false, flags);
}

// Null while no kit editor is showing: before an edit, after its end, and between a start on
// another thread and the next pump. Tests must therefore assert on it before they read through it.
UIKitTextEditor* Kit(UIWindowBase* window)
{
    return window->KitTextEditor();
}

} // namespace

// Texts are measured and editors sized with the real font engine.
class UIWindowEditing : public ::testing::Test
{
protected:
    // The windows are locals of the test bodies, so they are destroyed before TearDown releases
    // the engine taken here.
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

// Both ways of ending must be harmless with no edit open: the state stays 0 and no editor appears.
// Callers may end an edit without first asking whether there is one.
TEST_F(UIWindowEditing, IdleWindowAnswersEmptyAndEndingDoesNothing)
{
    HeadlessWindow w;
    EXPECT_EQ(w.window->EditingState(), 0);
    const PRect rect = w.window->GetTextEditingRectangle();
    EXPECT_EQ(rect, PRect(0, 0, 0, 0));
    EXPECT_STREQ(w.window->GetCurrentlyEditedText().String(), "");
    w.window->EndEditing(true);
    w.window->EndEditingAsync();
    EXPECT_EQ(w.window->EditingState(), 0);
    EXPECT_EQ(w.window->CurrentTextEditor(), nullptr);
}

TEST_F(UIWindowEditing, StartOpensTheKitEditorOverTheRectangle)
{
    HeadlessWindow w;
    std::vector<Report> reports;
    Start(w.window, &reports, "12");
    EXPECT_EQ(w.window->EditingState(), 1);
    EXPECT_EQ(w.window->GetTextEditingRectangle(), PRect(10, 20, 110, 42));
    // The test thread is the headless main thread: the editor is there at once.
    ASSERT_NE(Kit(w.window), nullptr);
    EXPECT_EQ(Kit(w.window)->Frame(), PRect(10, 20, 110, 42));
    EXPECT_EQ(Kit(w.window)->Text(), "12");
    EXPECT_EQ(Kit(w.window)->Placeholder(), "placeholder");
    // Typed text goes in after the starting text, so "12" and "3" read back as "123". Typing
    // changes the edit without ending it, hence no report yet.
    ASSERT_TRUE(w.window->KitTextEditorTextInput("3"));
    EXPECT_STREQ(w.window->GetCurrentlyEditedText().String(), "123");
    EXPECT_TRUE(reports.empty());
}

TEST_F(UIWindowEditing, EditorFlagsAndFontSize)
{
    // The expected flags are built from the flags passed in plus the two options: flag 0x1 brings
    // 0x200 with it, optionA adds 0x40 and optionB adds 0x1000. In the last row 0x6E3 already
    // holds 0x1, 0x40 and 0x200, so only 0x1000 is new and the result is 0x16E3.
    const struct
    {
        int flags;
        bool optionA;
        bool optionB;
        int expected;
    } kRows[] = {
        {0x0, false, false, 0x0},
        {0x1, false, false, 0x201},
        {0x0, true, false, 0x40},
        {0x0, false, true, 0x1000},
        {0x6E3, true, true, 0x6E3 | 0x200 | 0x1000},
    };
    HeadlessWindow w;
    PFont* font = PFontEngine::Default()->GetFont(nullptr, kPFontMedium, 23.0f);
    ASSERT_NE(font, nullptr);
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.flags);
        // The previous row's edit is still open here, so from the second row on this call also
        // replaces a running edit, one that has no end callback to report to.
        w.window->StartEditing(PRect(0, 0, 50, 20), "", nullptr, nullptr, nullptr, row.optionA,
                               font, row.optionB, row.flags);
        UIFlyingTextControl* editor = w.window->CurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Flags(), row.expected);
        EXPECT_EQ(editor->FontSize(), font->Size());
        EXPECT_EQ(editor->DefaultText(), PString(""));
        EXPECT_EQ(editor->User(), w.window);
    }
    // The font is released while the last row's edit is still open, so ending that edit runs after
    // the test has given up its own hold on the font.
    font->Release();
    w.window->EndEditing(false);
}

// Every row of who ends an edit: the text typed so far is reported once,
// with the row's verdict, after the state is back at 0, and the kit editor
// is gone.
TEST_F(UIWindowEditing, WhoEndsAnEdit)
{
    const struct
    {
        const char* name;
        bool accepted;
        // Ends the open edit by one route. The window is passed in because each row runs on a new
        // one, so nothing left over from one route can influence the next.
        std::function<void(HeadlessWindow&)> end;
    } kRows[] = {
        {"Enter", true,
         [](HeadlessWindow& w) { w.window->KitTextEditorKeyDown(UIKitKey::kReturn, 0, nullptr); }},
        {"Escape", false,
         [](HeadlessWindow& w) { w.window->KitTextEditorKeyDown(UIKitKey::kEscape, 0, nullptr); }},
        {"mouse-down", true,
         [](HeadlessWindow& w) { w.window->HandleMouseDown(150, 80, 0, 1, 1); }},
        {"removing a layer", true,
         [](HeadlessWindow& w)
         {
             // A failed ASSERT_NE returns from this lambda only; the checks that follow row.end
             // would still run and fail as well.
             const layer_id id = w.window->AddLayer(0u, 0u);
             ASSERT_NE(id, 0);
             EXPECT_TRUE(w.window->RemoveLayer(id, true, true));
         }},
        {"hiding", false, [](HeadlessWindow& w) { w.window->Hide(); }},
        {"EndEditing", true, [](HeadlessWindow& w) { w.window->EndEditing(true); }},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.name);
        // At 200 x 100 the window leaves room beside the edit at (10, 20)-(110, 42), so the
        // mouse-down row's press at (150, 80) lands outside the editor.
        HeadlessWindow w(200, 100);
        std::vector<Report> reports;
        Start(w.window, &reports, "");
        ASSERT_TRUE(w.window->KitTextEditorTextInput("35"));
        row.end(w);
        // Lets the main thread's queued work run before the test looks for leftovers, so a route
        // that defers part of its closing is judged after it has finished.
        w.backend->Pump();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, "35");
        EXPECT_EQ(reports[0].accepted, row.accepted);
        EXPECT_EQ(reports[0].stateDuringCallback, 0);
        EXPECT_EQ(w.window->EditingState(), 0);
        EXPECT_EQ(Kit(w.window), nullptr);
        EXPECT_EQ(w.window->GetTextEditingRectangle(), PRect(0, 0, 0, 0));
        // Nothing reports a second time.
        w.window->EndEditing(true);
        // Both verdicts are tried on the finished edit, since a late cancel must be ignored just
        // as a late accept is.
        w.window->EndEditing(false);
        EXPECT_EQ(reports.size(), 1u);
    }
}

// The window is created by hand because Quit deletes it. After that call only the reports vector,
// a local of the test, may be touched.
TEST_F(UIWindowEditing, QuittingCancels)
{
    auto* backend = new UIHeadlessBackend;
    auto* window = new UIWindowVisage(PRect(0, 0, 200, 100), "quitting", "Test", 1, 0, nullptr,
                                      nullptr, backend);
    std::vector<Report> reports;
    Start(window, &reports, "7");
    // Removing the layers during Quit would accept: the cancel must come first.
    window->AddLayer(0u, 0u);
    window->Quit(); // deletes the window
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "7");
    EXPECT_FALSE(reports[0].accepted);
}

// Only one edit can be open, so a second start has to finish the first. The first counts as
// accepted, which means text the user typed is not lost when another edit takes over.
TEST_F(UIWindowEditing, StartingAnotherEditAcceptsTheFirstBeforeTheNewOneOpens)
{
    HeadlessWindow w;
    std::vector<Report> first;
    std::vector<Report> second;
    Start(w.window, &first, "one");
    UIFlyingTextControl* firstEditor = w.window->CurrentTextEditor();
    ASSERT_NE(firstEditor, nullptr);
    Start(w.window, &second, "two");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text, "one");
    EXPECT_TRUE(first[0].accepted);
    // The first edit's end must go to its own callback only; a report in second would mean that
    // the callbacks were swapped before the old edit was closed.
    EXPECT_TRUE(second.empty());
    // A new editor (the allocator may give it the first one's address).
    EXPECT_NE(w.window->CurrentTextEditor(), nullptr);
    ASSERT_NE(Kit(w.window), nullptr);
    EXPECT_EQ(Kit(w.window)->Text(), "two");
    // Ends the second edit with the opposite verdict, so the two reports can't be confused with
    // each other.
    w.window->EndEditing(false);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FALSE(second[0].accepted);
}

// The callback starts a new edit from inside the end of the old one. This works only if the old
// edit is fully closed before its callback runs; otherwise the closing code would tear down the
// editor that the callback has just opened.
TEST_F(UIWindowEditing, TheEndCallbackMayStartTheNextEdit)
{
    HeadlessWindow w;
    std::vector<Report> reports;
    int ends = 0;
    w.window->StartEditing(
        PRect(0, 0, 80, 20), "a", nullptr,
        [&](PString const&, bool)
        {
            ends++;
            Start(w.window, &reports, "next");
        },
        nullptr, false, nullptr, false, 1);
    w.window->KitTextEditorKeyDown(UIKitKey::kReturn, 0, nullptr);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(w.window->EditingState(), 1);
    ASSERT_NE(Kit(w.window), nullptr);
    EXPECT_EQ(Kit(w.window)->Text(), "next");
    // This Enter belongs to the second edit, so it adds to reports while ends stays at 1.
    w.window->KitTextEditorKeyDown(UIKitKey::kReturn, 0, nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "next");
    EXPECT_EQ(ends, 1);
}

// Each change passes the whole text after the change, not the typed character: "4", then "42",
// then "4" again after Backspace. Ending the edit is not a change and adds no entry.
TEST_F(UIWindowEditing, KeyCallbackSeesEveryChangeWhileEditing)
{
    HeadlessWindow w;
    std::vector<Report> reports;
    std::vector<std::string> keys;
    Start(w.window, &reports, "", 0x1, &keys);
    w.window->KitTextEditorTextInput("4");
    w.window->KitTextEditorTextInput("2");
    w.window->KitTextEditorKeyDown(UIKitKey::kBackspace, 0, nullptr);
    EXPECT_EQ(keys, (std::vector<std::string>{"4/0", "42/0", "4/0"}));
    w.window->EndEditing(true);
    EXPECT_EQ(keys.size(), 3u);
}

// The mouse path, the looper and the editor's hooks may end the same edit
// at once: the move from editing to closing lets exactly one of them report.
TEST_F(UIWindowEditing, ConcurrentEndsReportExactlyOnce)
{
    HeadlessWindow w;
    // A race may not show in a single pass, so the same contest is repeated 30 times on one
    // window. That also shows that a finished round leaves the window ready for the next edit.
    for (int round = 0; round < 30; round++)
    {
        SCOPED_TRACE(round);
        std::atomic<int> count{0};
        w.window->StartEditing(
            PRect(0, 0, 80, 20), "x", nullptr, [&](PString const&, bool) { count++; }, nullptr,
            false, nullptr, false, 1);
        // A starting gate. The threads spin until it opens, so their calls overlap with each other
        // and with the one made by the test thread below, instead of running one by one as the
        // threads are created.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; i++)
            threads.emplace_back(
                [&, i]
                {
                    while (!go.load())
                        std::this_thread::yield();
                    // Threads 0 and 2 accept, 1 and 3 cancel. Which of them wins is left open, so
                    // the test checks only the number of reports and not the verdict.
                    w.window->EndEditing(i % 2 == 0);
                });
        go.store(true);
        w.window->EndEditing(true);
        // The threads and the end callback use count and go by reference, so all threads must be
        // joined before the round's locals go out of scope.
        for (auto& thread : threads)
            thread.join();
        w.backend->Pump();
        EXPECT_EQ(count.load(), 1);
        EXPECT_EQ(w.window->EditingState(), 0);
        EXPECT_EQ(Kit(w.window), nullptr);
    }
}

// Started off the main thread, the editor shows at the next pump; ended
// before that, it never shows.
TEST_F(UIWindowEditing, EditFromAnotherThreadThatEndsBeforeTheMainThreadRuns)
{
    HeadlessWindow w;
    std::vector<Report> reports;
    std::thread([&] { Start(w.window, &reports, "queued"); }).join();
    // The state changes inside StartEditing itself, even though the editor has to wait for the
    // main thread. Code that needs to know whether an edit is open should ask for the state, not
    // for the kit editor.
    EXPECT_EQ(w.window->EditingState(), 1);
    EXPECT_EQ(Kit(w.window), nullptr);
    std::thread([&] { w.window->EndEditing(true); }).join();
    // The report has arrived without a pump, so ending an edit from another thread does not wait
    // for the main thread to report it.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "queued");
    // The opening queued by the first thread is still pending here. When it runs it must notice
    // that its edit is over and show nothing.
    w.backend->Pump();
    EXPECT_EQ(Kit(w.window), nullptr);

    // Uses the same vector as before, so the size of 1 at the end proves that this second edit
    // added no report.
    std::thread([&] { Start(w.window, &reports, "shown"); }).join();
    w.backend->Pump();
    ASSERT_NE(Kit(w.window), nullptr);
    EXPECT_EQ(Kit(w.window)->Text(), "shown");
    w.window->EndEditingAsync();
    w.backend->Pump();
    EXPECT_EQ(Kit(w.window), nullptr);
    EXPECT_EQ(reports.size(), 1u); // the async end reports nothing
    EXPECT_EQ(w.window->EditingState(), 0);
}

// Destroying the window drops the open edit without a report. The vector is declared outside the
// inner scope, so it would still be valid if a stray report did arrive.
TEST_F(UIWindowEditing, WindowDeletedWhileEditingFreesTheEditor)
{
    std::vector<Report> reports;
    {
        HeadlessWindow w;
        Start(w.window, &reports, "left open");
        ASSERT_NE(Kit(w.window), nullptr);
    }
    // Under the address sanitizer a leak or a late access fails here.
    EXPECT_TRUE(reports.empty());
}

namespace
{

// Searches depth first and returns the first field it meets. A null element gives null, so the
// result of a layer lookup can be passed straight in.
UITextControl* FindField(UIElement* element)
{
    if (element == nullptr)
        return nullptr;
    if (auto* field = dynamic_cast<UITextControl*>(element))
        return field;
    for (int i = 0; i < element->CountChildren(); i++)
        if (UITextControl* field = FindField(element->ChildAt(i)))
            return field;
    return nullptr;
}

} // namespace

// The text-input bubble reports its field's text whenever it closes: after
// Enter, after a click outside it, and after the editor's Escape (which
// keeps the text the field had).
TEST_F(UIWindowEditing, TextInputBubbleReportsOnEveryClose)
{
    // Enter and the outside click accept the typed text, while Escape drops it and the field falls
    // back to "start". The bubble's callback gets no verdict, only the text that the field ends up
    // with.
    const struct
    {
        const char* name;
        const char* expected;
        std::function<void(HeadlessWindow&)> close;
    } kRows[] = {
        {"Enter", "typed",
         [](HeadlessWindow& w) { w.window->KitTextEditorKeyDown(UIKitKey::kReturn, 0, nullptr); }},
        {"click outside", "typed",
         [](HeadlessWindow& w) { w.window->HandleMouseDown(2, 2, 0, 1, 1); }},
        {"Escape", "start",
         [](HeadlessWindow& w) { w.window->KitTextEditorKeyDown(UIKitKey::kEscape, 0, nullptr); }},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.name);
        HeadlessWindow w(600, 400);
        std::vector<std::string> done;
        const layer_id id = w.window->OpenStandardModalTextEditingLayer2(
            "Name", "start", 0.0f, PRect(300, 300, 340, 320), UI_SIDE_ABOVE,
            [&](PString text) { done.push_back(text.String()); });
        ASSERT_NE(id, 0);
        w.backend->Pump();
        UIElement* root = w.window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr);
        UITextControl* field = FindField(root);
        ASSERT_NE(field, nullptr);
        // 0x6E3 without the 0x80 bit, which comes to 0x663.
        EXPECT_EQ(field->FieldFlags(), 0x6E3u & ~0x80u);
        // A width of 0 asks for the default, ten units. The test without an anchor passes 240 and
        // gets exactly that.
        EXPECT_EQ(field->Width(), UIElement::Unit(10));
        EXPECT_STREQ(field->Text(), "start");
        field->EditNow();
        ASSERT_NE(w.window->KitTextEditor(), nullptr);
        // Typed text is added to what is there unless it is selected, so without this the field
        // would not hold plain "typed".
        w.window->KitTextEditor()->SelectAll();
        w.window->KitTextEditorTextInput("typed");
        row.close(w);
        w.backend->Pump();
        // Comparing the whole vector also proves that the callback ran once, although both the
        // edit and the bubble close.
        EXPECT_EQ(done, std::vector<std::string>{row.expected});
        EXPECT_EQ(w.window->FindLayer(id), nullptr);
        EXPECT_EQ(w.window->EditingState(), 0);
    }
}

// Covers the optional arguments: null title and text, and an anchor whose right and bottom lie
// before its left and top. No edit is started, yet removing the layer still reports the field's
// text, and the null start text comes back as an empty string.
TEST_F(UIWindowEditing, TextInputBubbleWithoutAnchorUsesTheWindowAndHonoursTheWidth)
{
    HeadlessWindow w(600, 400);
    std::vector<std::string> done;
    const layer_id id = w.window->OpenStandardModalTextEditingLayer2(
        nullptr, nullptr, 240.0f, PRect(0, 0, -1, -1), UI_SIDE_BELOW,
        [&](PString text) { done.push_back(text.String()); });
    ASSERT_NE(id, 0);
    UITextControl* field = FindField(w.window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Width(), 240.0f);
    EXPECT_TRUE(w.window->RemoveLayer(id, true, true));
    EXPECT_EQ(done, std::vector<std::string>{""});
}

namespace
{

// A field at (20, 30) in a 300 x 100 window's root.
UITextControl* PlaceField(HeadlessWindow& w, int flags)
{
    // The tree is built completely before the window gets it. The field covers x 20 to 220 and y
    // 30 to 54, so a press at (290, 90) falls outside it.
    auto* root = new windowtest::Paint(PRect(0, 0, 300, 100), 0xFFE0E0E0, "root", nullptr);
    auto* field = new UITextControl(200.0f, flags);
    root->AddElement(field);
    field->MoveTo(PPoint(20, 30), false);
    field->ResizeTo(200, 24, false);
    w.window->SetRootElement(root, false, true, false);
    return field;
}

} // namespace

// Runs two edits on one field, the first cancelled and the second accepted. OnEnter fires after
// both, so its handler can't tell them apart except by the text.
TEST_F(UIWindowEditing, TextFieldKeepsItsTextOnCancelAndReportsEitherWay)
{
    HeadlessWindow w(300, 100);
    UITextControl* field = PlaceField(w, 0x43);
    field->SetText("old");
    std::vector<std::string> entered;
    field->OnEnter([&](UITextControl* f) { entered.push_back(f->Text()); });

    // Outside the text view: nothing.
    field->MouseDown(PPoint(5, 5), 1, 1, 0);
    EXPECT_EQ(w.window->EditingState(), 0);

    field->EditNow();
    ASSERT_NE(w.window->KitTextEditor(), nullptr);
    EXPECT_EQ(w.window->KitTextEditor()->Frame(), field->TextView());
    // The field passes on its own flags and the window adds 0x200 because 0x1 is among them: 0x43
    // becomes 0x243.
    EXPECT_EQ(w.window->CurrentTextEditor()->Flags(), 0x43 | 0x200);
    w.window->KitTextEditor()->SelectAll();
    w.window->KitTextEditorTextInput("new");
    // While the edit runs the field answers with the editor's text.
    EXPECT_STREQ(field->Text(), "new");
    w.window->KitTextEditorKeyDown(UIKitKey::kEscape, 0, nullptr);
    EXPECT_STREQ(field->Text(), "old");
    // The handler is called after Escape too, with the restored text.
    EXPECT_EQ(entered, std::vector<std::string>{"old"});

    field->EditNow();
    w.window->KitTextEditor()->SelectAll();
    w.window->KitTextEditorTextInput("new");
    w.window->HandleMouseDown(290, 90, 0, 1, 1);
    EXPECT_STREQ(field->Text(), "new");
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(entered, (std::vector<std::string>{"old", "new"}));
}

TEST_F(UIWindowEditing, TextFieldIgnoresClicksWithFlag0x800AndReportsAfterItIsGone)
{
    HeadlessWindow w(300, 100);
    // 0x801 is 0x1 together with the blocking flag 0x800. The flag stops EditNow as well as
    // clicks, so no edit opens.
    UITextControl* blocked = PlaceField(w, 0x801);
    blocked->EditNow();
    EXPECT_EQ(w.window->EditingState(), 0);

    // Gives the window a new root with a second field; blocked is not used from here on.
    UITextControl* field = PlaceField(w, 0x1);
    int entered = 0;
    field->OnEnter([&](UITextControl*) { entered++; });
    field->EditNow();
    ASSERT_EQ(w.window->EditingState(), 1);
    // The field goes while its edit runs; the late report finds it gone.
    w.window->RootElement()->RemoveAllChildElements(false, true);
    // The window's edit outlives the field and still ends normally. Its end callback must find out
    // that the field has gone before it touches it, so the field's own handler is not called.
    w.window->EndEditing(true);
    EXPECT_EQ(entered, 0);
    EXPECT_EQ(w.window->EditingState(), 0);
}
