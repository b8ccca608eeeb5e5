// The editable text field in a headless window: where its box lies, what a
// click opens, how typing and the end of an edit are reported (callbacks or
// the posted message), the recent-entries button, and the mended faults
// (Text() of a field that does not edit, a cancel clearing the editing flag,
// the field's own edit ending with it).
#include "UITextControl.h"
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PMessage.h"
#include "PText2.h"
#include "RecentItems.h"
#include "UIColorManager.h"
#include "UIFlyingTextControl.h"
#include "UIKitTextEditor.h"
#include "UIWindowVisage.h"
#include "WidgetTestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kFieldMessage = 0x74787466; // 'txtf'

// A running window (its looper delivers posted messages to the recorder)
// whose root holds the given fields, the first at (10, 10, 210, 34), each
// next one 40 points lower.
struct FieldWindow
{
    explicit FieldWindow(std::vector<UITextControl*> list) : fields(std::move(list))
    {
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 300, 200), "fields", "Fields", 1, 0, nullptr,
                                    nullptr, backend);
        root =
            new UIElement(PRect(0, 0, 300, 200), "root", UI_FLAGS_NONE, 300, 300, 200, 200, 1, 0);
        for (UITextControl* field : fields)
            root->AddElement(field);
        window->SetRootElement(root, false, true, false);
        for (size_t i = 0; i < fields.size(); i++)
        {
            fields[i]->MoveTo(PPoint(10, 10 + 40.0f * float(i)), false);
            fields[i]->ResizeTo(200, 24, false);
        }
        root->SetContext(recorder);
        window->Run();
        window->OpenWindow();
        backend->Pump();
    }
    ~FieldWindow()
    {
        window->Quit();
        recorder->Release();
    }
    FieldWindow(const FieldWindow&) = delete;
    FieldWindow& operator=(const FieldWindow&) = delete;

    // A primary click at a window point (ends a running edit first).
    void Click(float x, float y) { window->HandleMouseDown(int(x), int(y), 0, 1, 1); }
    void ClickInto(UITextControl* field)
    {
        const PRect view = field->TextView();
        Click(view.left + 5, view.top + 5);
    }
    UIKitTextEditor* Kit() const { return window->KitTextEditor(); }
    std::vector<PMessage> Flushed()
    {
        EXPECT_TRUE(recorder->Flush(window));
        return recorder->Messages();
    }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    UIElement* root;
    widgettest::Recorder* recorder = new widgettest::Recorder;
    std::vector<UITextControl*> fields;
};

// A mode-1 fill of src over dst: each channel moves by floor((s - d) x a / 256).
uint32_t Over(uint32_t dst, uint32_t src)
{
    const int a = int(src >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int d = int((dst >> shift) & 0xFF);
        const int s = shift == 24 ? 255 : int((src >> shift) & 0xFF);
        const int v = d + int(std::floor(double(s - d) * a / 256.0));
        out |= uint32_t(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

float LabelWidth(const char* label)
{
    PText2 text(label);
    return float(text.Width());
}

} // namespace

class UITextControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        SetIconImageProvider(&widgettest::SquareIcon);
    }
    void TearDown() override
    {
        SetIconImageProvider(nullptr);
        PFontEngine::Release();
    }
};

// Where the box lies and how large the field wants to be, for labels at the
// left (automatic and fixed columns, a label wider than its column) and
// above, framed or not, with and without a label.
TEST_F(UITextControlTest, TextViewAndPreferredSize)
{
    const float wide = LabelWidth("A rather long label for a field");
    ASSERT_GT(wide, 112.0f);
    const float shortLabel = LabelWidth("Name");
    float offset = 0.0f;
    const float b = PFontEngine::Default()->GetStandardButtonHeight(&offset, nullptr);
    PText2 probe("Name");
    const float lh = float(probe.Height());
    const struct
    {
        const char* name;
        const char* label;
        float divider;
        int flags;
        PRect view;      // for the frame (0, 0, 300, 40)
        float prefWidth; // box width 100
        float prefHeight;
    } kRows[] = {
        {"auto column", "Name", -1, 0x1, PRect(shortLabel + 8, 0, 300, 40), 100 + shortLabel + 8,
         std::max(b, lh)},
        {"framed auto column", "Name", -1, 0x41, PRect(shortLabel + 9, 1, 299, 39),
         100 + shortLabel + 8, std::max(b, lh)},
        {"fixed column", "Name", 120, 0x1, PRect(120, 0, 300, 40), 220, std::max(b, lh)},
        // The box covers the label's end; the preferred width counts the label.
        {"label wider than its column", "A rather long label for a field", 120, 0x1,
         PRect(120, 0, 300, 40), 100 + wide + 8, std::max(b, lh)},
        {"no label", nullptr, 50, 0x1, PRect(0, 0, 300, 40), 150, b},
        {"label above", "Name", -1, 0x101, PRect(0, lh + 8, 300, 40), 100, b + lh + 8},
        {"no label above", nullptr, -1, 0x141, PRect(1, 1, 299, 39), 100, b},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.name);
        UITextControl field(100, row.label, row.divider, row.flags);
        field.SetFrame(PRect(0, 0, 300, 40));
        field.RecalculateTextView();
        EXPECT_EQ(field.TextView(), row.view);
        field.CalculatePreferredSize();
        float w = 0, h = 0;
        field.GetPreferredSize(&w, &h);
        EXPECT_FLOAT_EQ(w, row.prefWidth);
        EXPECT_FLOAT_EQ(h, row.prefHeight);
    }
}

// A click opens the editor over the box; every change reaches OnTyping, in
// which Text() is the typed text; Enter stores it, clears the editing flag
// and runs OnEnter once. A field with a recent-entries list adds the text.
TEST_F(UITextControlTest, ClickTypeEnterStoresAndAddsARecentEntry)
{
    auto* field = new UITextControl(200, 0x43);
    FieldWindow fw({field});
    field->SetText("old", "hint");
    field->AddRecentsMenu("names", fw.recorder, nullptr);
    std::vector<std::string> typed;
    std::vector<std::string> entered;
    field->OnTyping([&](UITextControl* f) { typed.push_back(f->Text()); });
    field->OnEnter(
        [&](UITextControl* f)
        {
            entered.push_back(std::string(f->Text()) + (f->IsEditing() ? " editing" : "") +
                              (f->EndAccepted() ? "" : " cancelled"));
        });

    fw.ClickInto(field);
    ASSERT_NE(fw.Kit(), nullptr);
    EXPECT_TRUE(field->IsEditing());
    EXPECT_EQ(fw.Kit()->Frame(), field->TextView());
    EXPECT_EQ(fw.Kit()->Text(), "old");
    EXPECT_EQ(fw.Kit()->Placeholder(), "hint");
    EXPECT_FALSE(fw.Kit()->IsMultiLine());
    EXPECT_EQ(fw.window->HelpEnableCounter(), -1);

    fw.Kit()->SelectAll();
    fw.backend->TypeText("né");
    EXPECT_EQ(typed, (std::vector<std::string>{"n", "né"}));
    EXPECT_STREQ(field->Text(), "né");
    fw.backend->PressEnter();

    EXPECT_EQ(entered, (std::vector<std::string>{"né"}));
    EXPECT_STREQ(field->Text(), "né");
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(fw.Kit(), nullptr);
    EXPECT_EQ(fw.window->HelpEnableCounter(), 0);
    RecentItemsHandler* recents = field->RecentsHandler();
    ASSERT_NE(recents, nullptr);
    recents->ReadList();
    ASSERT_EQ(recents->CountEntries(), 1);
    EXPECT_STREQ(recents->EntryAt(0), "né");
    // Callbacks took over the reporting: nothing was posted.
    EXPECT_TRUE(fw.Flushed().empty());
}

// Escape keeps the old text, adds no recent entry, clears the editing flag
// and still reports the end (OnEnter, where EndAccepted() tells the cancel
// apart, or the message with true).
TEST_F(UITextControlTest, EscapeKeepsTheTextAndStillReports)
{
    auto* withCallback = new UITextControl(200, 0x43);
    PMessage message(kFieldMessage);
    auto* withMessage = new UITextControl(200, nullptr, -1, 0x43, &message);
    FieldWindow fw({withCallback, withMessage});
    int enters = 0;
    bool accepted = true;
    withCallback->OnEnter(
        [&](UITextControl* f)
        {
            enters++;
            accepted = f->EndAccepted();
        });
    withCallback->AddRecentsMenu("names", fw.recorder, nullptr);

    for (UITextControl* field : fw.fields)
    {
        field->SetText("keep");
        fw.ClickInto(field);
        ASSERT_NE(fw.Kit(), nullptr);
        fw.backend->TypeText("X");
        fw.backend->PressEscape();
        EXPECT_EQ(fw.Kit(), nullptr);
        EXPECT_STREQ(field->Text(), "keep");
        EXPECT_FALSE(field->IsEditing());
    }
    EXPECT_EQ(enters, 1);
    EXPECT_FALSE(accepted);
    withCallback->DoOnEnter();
    EXPECT_TRUE(accepted);
    withCallback->RecentsHandler()->ReadList();
    EXPECT_EQ(withCallback->RecentsHandler()->CountEntries(), 0);
    const std::vector<PMessage> messages = fw.Flushed();
    // The change while typing, then the end.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_FALSE(messages[0].GetBool("enterpressed"));
    EXPECT_TRUE(messages[1].GetBool("enterpressed"));
    EXPECT_EQ(messages[1].what, kFieldMessage);
    EXPECT_EQ(messages[1].GetPointer("element"), withMessage);
}

// Without callbacks a field with a message posts it at every change with
// "enterpressed" false and once at the end with true; a field with neither
// stays silent. An empty accepted text is not added to the recent entries.
TEST_F(UITextControlTest, MessageAtEveryChangeAndAtTheEnd)
{
    PMessage message(kFieldMessage);
    message.AddInt32("keep", 7);
    auto* field = new UITextControl(200, nullptr, -1, 0x43, &message);
    auto* silent = new UITextControl(200, 0x43);
    FieldWindow fw({field, silent});
    field->AddRecentsMenu("names", fw.recorder, nullptr);

    fw.ClickInto(field);
    fw.backend->TypeText("ab");
    fw.Kit()->SelectAll();
    fw.Kit()->DeleteBackward();
    fw.backend->PressEnter();
    fw.ClickInto(silent);
    fw.backend->TypeText("z");
    fw.backend->PressEnter();

    const std::vector<PMessage> messages = fw.Flushed();
    ASSERT_EQ(messages.size(), 4u);
    const bool expected[] = {false, false, false, true};
    for (size_t i = 0; i < messages.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].what, kFieldMessage);
        EXPECT_EQ(messages[i].GetInt32("keep"), 7);
        EXPECT_EQ(messages[i].GetBool("enterpressed"), expected[i]);
        EXPECT_EQ(messages[i].GetPointer("element"), field);
        // Replaced, never repeated.
        EXPECT_EQ(messages[i].CountNames("enterpressed"), 1);
    }
    EXPECT_STREQ(field->Text(), "");
    field->RecentsHandler()->ReadList();
    EXPECT_EQ(field->RecentsHandler()->CountEntries(), 0);
    EXPECT_STREQ(silent->Text(), "z");
}

// Flag 0x800 and clicks outside the box open nothing; EditNow opens the
// editor without a click. A multi-line field's editor breaks lines at Enter.
TEST_F(UITextControlTest, WhatAClickOpens)
{
    auto* blocked = new UITextControl(200, 0x843);
    auto* labelled = new UITextControl(200, "Label", 80, 0x43);
    auto* multi = new UITextControl(200, 0x42);
    FieldWindow fw({blocked, labelled, multi});
    blocked->AddRecentsMenu("names", fw.recorder, nullptr);
    fw.backend->ScriptMenuChoices({""});

    fw.ClickInto(blocked);
    fw.Click(blocked->TextView().right - 2, blocked->TextView().top + 5);
    EXPECT_EQ(fw.window->EditingState(), 0);
    EXPECT_TRUE(fw.backend->Log().empty());
    // On the label, left of the box.
    fw.Click(labelled->Frame().left + 5, labelled->Frame().top + 5);
    EXPECT_EQ(fw.window->EditingState(), 0);

    labelled->EditNow();
    ASSERT_NE(fw.Kit(), nullptr);
    EXPECT_EQ(fw.Kit()->Frame(), labelled->TextView());
    EXPECT_EQ(fw.window->CurrentTextEditor()->Flags(), 0x43 | 0x200);

    fw.ClickInto(multi);
    ASSERT_NE(fw.Kit(), nullptr);
    EXPECT_TRUE(fw.Kit()->IsMultiLine());
    fw.backend->TypeText("a");
    fw.backend->PressEnter();
    fw.backend->TypeText("b");
    EXPECT_EQ(fw.window->EditingState(), 1);
    EXPECT_STREQ(multi->Text(), "a\nb");
    // A click elsewhere accepts.
    fw.Click(290, 190);
    EXPECT_EQ(fw.window->EditingState(), 0);
    EXPECT_STREQ(multi->Text(), "a\nb");
}

// Mended: Text() of a field that does not edit is its own text, never the
// editor's text of another field, and each field keeps its own copy. Clicking
// another field accepts the first edit.
TEST_F(UITextControlTest, TextIsTheEditorsOnlyForTheEditingField)
{
    auto* first = new UITextControl(200, 0x43);
    auto* second = new UITextControl(200, 0x43);
    FieldWindow fw({first, second});
    second->SetText("second");

    fw.ClickInto(first);
    fw.backend->TypeText("typed");
    const char* a = first->Text();
    const char* b = second->Text();
    EXPECT_STREQ(a, "typed");
    EXPECT_STREQ(b, "second");
    EXPECT_STREQ(first->Text(), "typed");
    EXPECT_STREQ(b, "second"); // not overwritten by the first field's call
    EXPECT_EQ(second->String(), PString("second"));
    EXPECT_EQ(first->String(), PString("typed"));

    fw.ClickInto(second);
    EXPECT_STREQ(first->Text(), "typed");
    EXPECT_FALSE(first->IsEditing());
    EXPECT_TRUE(second->IsEditing());
    fw.backend->TypeText("!");
    EXPECT_STREQ(second->Text(), "second!");
    EXPECT_STREQ(first->Text(), "typed");
    fw.backend->PressEscape();
}

// Mended: a field that goes away ends its own edit (the editor does not stay
// over a field that is gone) but leaves another field's edit alone; a late
// end report for a deleted field is ignored.
TEST_F(UITextControlTest, RemovingAFieldEndsOnlyItsOwnEdit)
{
    auto* editing = new UITextControl(200, 0x43);
    auto* other = new UITextControl(200, 0x43);
    FieldWindow fw({editing, other});
    int enters = 0;
    editing->OnEnter([&](UITextControl*) { enters++; });

    fw.ClickInto(editing);
    fw.backend->TypeText("x");
    fw.root->RemoveElement(other, true);
    EXPECT_EQ(fw.window->EditingState(), 1);
    EXPECT_NE(fw.Kit(), nullptr);

    fw.root->RemoveElement(editing, true);
    fw.backend->Pump();
    EXPECT_EQ(fw.window->EditingState(), 0);
    EXPECT_EQ(fw.Kit(), nullptr);
    EXPECT_EQ(enters, 0);
    // Help bubbles, off while the field edited, are back.
    EXPECT_EQ(fw.window->HelpEnableCounter(), 0);
}

// The recents zone: a click right of (right - one unit) opens the pop-up
// instead of the editor, with the button drawn pressed while it is open; a
// chosen entry becomes the text and runs the recents callback, but neither
// OnEnter nor the message. Two fields of the same name share one list.
TEST_F(UITextControlTest, RecentsZoneOpensThePopUp)
{
    PMessage message(kFieldMessage);
    auto* field = new UITextControl(200, nullptr, -1, 0x43, &message);
    auto* twin = new UITextControl(200, 0x43);
    FieldWindow fw({field, twin});
    std::vector<RecentItemsHandler*> callbacks;
    int enters = 0;
    field->OnEnter([&](UITextControl*) { enters++; });
    field->AddRecentsMenu("names", fw.recorder,
                          [&](RecentItemsHandler* handler) { callbacks.push_back(handler); });
    twin->AddRecentsMenu("names", fw.recorder, nullptr);
    ASSERT_EQ(field->RecentsHandler(), twin->RecentsHandler());
    ASSERT_EQ(fw.recorder->CountChildren(), 1);

    // The twin's edits fill the shared list.
    for (const char* text : {"alpha", "beta"})
    {
        fw.ClickInto(twin);
        fw.Kit()->SelectAll();
        fw.backend->TypeText(text);
        fw.backend->PressEnter();
    }

    bool pressedWhileOpen = false;
    fw.backend->OnDialogShown([&] { pressedWhileOpen = field->IsRecentsPressed(); });
    fw.backend->ScriptMenuChoices({"alpha"});
    const PRect view = field->TextView();
    const float unit = UIElement::Unit(1.0f);
    fw.Click(view.right - unit + 1, view.top + 5);
    EXPECT_TRUE(pressedWhileOpen);
    EXPECT_FALSE(field->IsRecentsPressed());
    EXPECT_EQ(fw.window->EditingState(), 0);
    EXPECT_STREQ(field->Text(), "alpha");
    EXPECT_EQ(callbacks, (std::vector<RecentItemsHandler*>{field->RecentsHandler()}));
    EXPECT_EQ(enters, 0);
    // Shown at the box's right-top corner.
    EXPECT_EQ(fw.backend->LastMenuPosition(), PPoint(view.right, view.top));

    // Nothing chosen: nothing changes. Just left of the zone: the editor.
    fw.backend->ScriptMenuChoices({""});
    fw.Click(view.right - 1, view.top + 5);
    EXPECT_STREQ(field->Text(), "alpha");
    EXPECT_EQ(callbacks.size(), 1u);
    fw.Click(view.right - unit - 1, view.top + 5);
    EXPECT_EQ(fw.window->EditingState(), 1);
    fw.backend->PressEscape();
    // Only the end of the cancelled edit was posted.
    const std::vector<PMessage> messages = fw.Flushed();
    EXPECT_EQ(enters, 1);
    EXPECT_TRUE(messages.empty());
}

// Render without a colour manager: white box, blue border with the label
// column left free, and the recents arrow at the box's right end.
TEST_F(UITextControlTest, RenderDrawsBoxBorderAndRecentsArrow)
{
    auto* field = new UITextControl(200, "Name", 60, 0x43);
    FieldWindow fw({field});
    field->AddRecentsMenu("names", fw.recorder, nullptr);
    PBufferWindow bitmap(PRect(0, 0, 300, 100), 4);
    bitmap.clip = PRect(0, 0, 300, 100);
    p_bufferfill_rectangle(&bitmap, PRect(0, 0, 300, 100), 0, 0xFF808080);
    widgettest::IconRequests().clear();
    field->Render(&bitmap);

    const PRect frame = field->Frame();
    const PRect view = field->TextView();
    const uint32_t border = Over(0xFF808080, 0xFF0000FF);
    const uint32_t box = Over(0xFF808080, 0xFFFFFFFF);
    EXPECT_EQ(view, PRect(frame.left + 61, frame.top + 1, frame.right - 1, frame.bottom - 1));
    EXPECT_EQ(bitmap.GetPixel(PPoint(frame.left + 60, frame.top + 10)), border);
    EXPECT_EQ(bitmap.GetPixel(PPoint(frame.right - 1, frame.top + 10)), border);
    EXPECT_EQ(bitmap.GetPixel(PPoint(frame.left + 100, frame.top)), border);
    EXPECT_EQ(bitmap.GetPixel(PPoint(frame.left + 100, frame.bottom - 1)), border);
    // Left of the column, above the label's text: untouched.
    EXPECT_EQ(bitmap.GetPixel(PPoint(frame.left + 59, frame.top)), 0xFF808080u);
    EXPECT_EQ(bitmap.GetPixel(PPoint(view.left + 2, view.top + 2)), box);

    ASSERT_EQ(widgettest::IconRequests().size(), 1u);
    const widgettest::IconRequest request = widgettest::IconRequests()[0];
    EXPECT_EQ(request.code, 0x61727276u); // 'arrv'
    EXPECT_EQ(request.colour, 0xB20000u);
    EXPECT_EQ(request.height, int(UIElement::Unit(1.0f)));
    // The square icon's colour, right-aligned and vertically centred.
    const float top = view.top + std::floor((view.Height() - request.height) * 0.5f);
    EXPECT_EQ(bitmap.GetPixel(PPoint(view.right - 1, top)), 0xFFB20000u);
    EXPECT_EQ(bitmap.GetPixel(PPoint(view.right - request.width, top + request.height - 1)),
              0xFFB20000u);
    EXPECT_EQ(bitmap.GetPixel(PPoint(view.right - request.width - 1, top)), box);
}

// Bad input reaches the field through SetText and the editor: a very long
// text and bytes that are not UTF-8 are stored and drawn without harm.
TEST_F(UITextControlTest, LongAndMalformedTexts)
{
    auto* field = new UITextControl(200, 0x43);
    FieldWindow fw({field});
    field->AddRecentsMenu("names", fw.recorder, nullptr);
    const std::string longText(200000, 'w');
    const char malformed[] = "a\xFF\xC3(b\xE2\x82";
    PBufferWindow bitmap(PRect(0, 0, 300, 100), 4);
    bitmap.clip = PRect(0, 0, 300, 100);
    for (const char* text : {longText.c_str(), malformed})
    {
        field->SetText(text);
        field->Render(&bitmap);
        EXPECT_STREQ(field->Text(), text);
        fw.ClickInto(field);
        ASSERT_NE(fw.Kit(), nullptr);
        fw.backend->PressEnter();
        // The editor hands back valid UTF-8 only.
        const std::string stored = field->Text();
        EXPECT_FALSE(stored.empty());
        EXPECT_EQ(stored.find('\xFF'), std::string::npos);
    }
    field->RecentsHandler()->ReadList();
    EXPECT_EQ(field->RecentsHandler()->CountEntries(), 2);
}

// The plain hooks for code that opens the editor itself: a tab goes to
// OnTab alone, other keys to OnTyping; the enter hook reports once per edit
// and stores nothing.
TEST_F(UITextControlTest, PlainEditorHooks)
{
    auto* field = new UITextControl(200, 0x43);
    FieldWindow fw({field});
    field->SetText("same");
    std::vector<std::string> seen;
    field->OnTab([&](UITextControl*) { seen.push_back("tab"); });
    field->OnTyping([&](UITextControl*) { seen.push_back("typing"); });
    field->OnEnter([&](UITextControl*) { seen.push_back("enter"); });
    UITextControl::ftc_modhook(nullptr, '\t', field);
    UITextControl::ftc_modhook(nullptr, 'a', field);
    UITextControl::ftc_enterhook(nullptr, field);
    UITextControl::ftc_enterhook(nullptr, field);
    UITextControl::ftc_modhook(nullptr, 'b', nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"tab", "typing", "enter"}));
    EXPECT_STREQ(field->Text(), "same");
    // Without OnTab a tab is a change like any other.
    field->OnTab(nullptr);
    UITextControl::ftc_modhook(nullptr, '\t', field);
    EXPECT_EQ(seen.back(), "typing");
}

// A window deleted (without Quit) while one of its fields edits: the edit is
// dropped without a report and nothing is queued for the half-gone window.
TEST_F(UITextControlTest, WindowDeletedWhileAFieldEdits)
{
    int reports = 0;
    {
        windowtest::HeadlessWindow w(300, 100);
        auto* root =
            new UIElement(PRect(0, 0, 300, 100), "root", UI_FLAGS_NONE, 300, 300, 100, 100, 1, 0);
        auto* field = new UITextControl(200, 0x43);
        root->AddElement(field);
        w.window->SetRootElement(root, false, true, false);
        field->SetFrame(PRect(10, 10, 210, 34));
        field->RecalculateTextView();
        field->OnEnter([&](UITextControl*) { reports++; });
        field->EditNow();
        ASSERT_NE(w.window->KitTextEditor(), nullptr);
        w.backend->TypeText("gone");
        EXPECT_STREQ(field->Text(), "gone");
    }
    EXPECT_EQ(reports, 0);
}

// With a colour manager the field draws the theme's colours, and while the
// recent-entries pop-up is open the rightmost 16 points of the box show the
// selection colour (token 0xF10000).
TEST_F(UITextControlTest, ThemeColoursAndThePressedRecentsButton)
{
    UIColorManager::Acquire(nullptr, nullptr);
    UIColorManager* colours = ui_color_manager.load();
    ASSERT_NE(colours, nullptr);
    colours->SetRGBColor(0xE80000, 0xFF102030); // box background
    colours->SetRGBColor(0xEC0000, 0xFF405060); // border
    colours->SetRGBColor(0xF10000, 0xFF708090); // pressed recents button
    {
        auto* field = new UITextControl(200, 0x43);
        FieldWindow fw({field});
        field->AddRecentsMenu("names", fw.recorder, nullptr);
        const PRect view = field->TextView();
        auto render = [&](PBufferWindow& bitmap)
        {
            bitmap.clip = PRect(0, 0, 300, 100);
            p_bufferfill_rectangle(&bitmap, PRect(0, 0, 300, 100), 0, 0xFF000000);
            field->Render(&bitmap);
        };
        PBufferWindow idle(PRect(0, 0, 300, 100), 4);
        render(idle);
        const uint32_t box = Over(0xFF000000, 0xFF102030);
        EXPECT_EQ(idle.GetPixel(PPoint(view.left + 2, view.top + 1)), box);
        EXPECT_EQ(idle.GetPixel(PPoint(view.right - 15, view.top + 1)), box);
        EXPECT_EQ(idle.GetPixel(PPoint(view.left + 2, view.top - 1)), Over(0xFF000000, 0xFF405060));

        PBufferWindow open(PRect(0, 0, 300, 100), 4);
        fw.backend->OnDialogShown([&] { render(open); });
        fw.backend->ScriptMenuChoices({""});
        fw.Click(view.right - 2, view.top + 5);
        const uint32_t pressed = Over(box, 0xFF708090);
        EXPECT_EQ(open.GetPixel(PPoint(view.right - 16, view.top + 1)), pressed);
        EXPECT_EQ(open.GetPixel(PPoint(view.right - 15, view.bottom - 1)), pressed);
        EXPECT_EQ(open.GetPixel(PPoint(view.right - 17, view.top + 1)), box);
    }
    UIColorManager::Release(nullptr);
}
