// The kit text editor, headless: UTF-8 typing and sanitising, caret and
// selection by code point, deleting at the ends, Enter in single- and
// multi-line editors, Escape, the order of change reports, callbacks that
// delete the editor, the in-process clipboard, scrolling to the caret,
// mouse selection, and what the window draws (placeholder only when empty).
#include "UIKitTextEditor.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "UIKitEvents.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace windowtest;

namespace
{

const uint32_t kGrey = 0xFF808080;
const uint32_t kWhite = 0xFFFFFFFF;
const uint32_t kRed = 0xFFFF0000;
const uint32_t kBlack = 0xFF000000;

const int32_t kCommand = static_cast<int32_t>(kKitModCommand);
const int32_t kShift = static_cast<int32_t>(kKitModShift);

// A window with a grey root and an editor attached at (20, 20)-(220, 50).
struct EditorFixture : ::testing::Test
{
    void SetUp() override
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        root = new Paint(PRect(0, 0, 300, 120), kGrey, "root", nullptr);
        w.window->SetRootElement(root, false, true, false);
        editor = new UIKitTextEditor;
        editor->SetFrame(PRect(20, 20, 220, 50));
        editor->SetFontSize(14);
        editor->OnTextChange([this] { changes.push_back(editor->Text()); });
        w.window->SetKitTextEditor(editor);
        UIKitTextEditor::SetProcessClipboardText("");
    }
    void TearDown() override
    {
        delete editor;
        PFontEngine::Release();
    }

    void Type(const char* text) { editor->HandleKeyDown(static_cast<uint8_t>(text[0]), 0, text); }
    bool Key(int32_t code, int32_t modifiers = 0)
    {
        return editor->HandleKeyDown(code, modifiers, "");
    }
    uint32_t Pixel(int x, int y) { return w.window->BufferWindow()->GetPixel(x, y); }
    // Pixels of the editor's frame whose colour is mostly the given one.
    int CountNear(uint32_t colour)
    {
        int count = 0;
        for (int y = 21; y < 49; y++)
            for (int x = 21; x < 219; x++)
            {
                const uint32_t p = Pixel(x, y);
                int distance = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    distance += std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                         static_cast<int>((colour >> shift) & 0xFF));
                count += distance < 120 ? 1 : 0;
            }
        return count;
    }

    HeadlessWindow w{300, 120};
    Paint* root = nullptr;
    UIKitTextEditor* editor = nullptr;
    std::vector<std::string> changes;
};

TEST_F(EditorFixture, TypingUTF8MovesTheCaretByCodePoint)
{
    Type("a");
    editor->HandleTextInput("\xC3\xA9");         // é, two bytes
    editor->HandleTextInput("\xE2\x82\xAC");     // €, three
    editor->HandleTextInput("\xF0\x9D\x84\x9E"); // G clef, four
    EXPECT_EQ(editor->Text(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
    EXPECT_EQ(editor->CaretOffset(), 10);

    std::vector<int> left;
    for (int i = 0; i < 5; i++)
    {
        Key(UIKitKey::kLeft);
        left.push_back(editor->CaretOffset());
    }
    EXPECT_EQ(left, (std::vector<int>{6, 3, 1, 0, 0}));
    std::vector<int> right;
    for (int i = 0; i < 5; i++)
    {
        Key(UIKitKey::kRight);
        right.push_back(editor->CaretOffset());
    }
    EXPECT_EQ(right, (std::vector<int>{1, 3, 6, 10, 10}));

    // Backspace takes the whole last code point, Delete the first one.
    Key(UIKitKey::kBackspace);
    EXPECT_EQ(editor->Text(), "a\xC3\xA9\xE2\x82\xAC");
    Key(UIKitKey::kHome);
    Key(UIKitKey::kDelete);
    EXPECT_EQ(editor->Text(), "\xC3\xA9\xE2\x82\xAC");
    Key(UIKitKey::kDelete);
    EXPECT_EQ(editor->Text(), "\xE2\x82\xAC");
}

TEST_F(EditorFixture, TypedAndSetTextIsSanitised)
{
    const std::string kBad = "\xEF\xBF\xBD"; // U+FFFD
    struct Case
    {
        const char* input;
        std::string single;
        std::string multi;
    } cases[] = {
        // A lead byte without its continuation, a lone continuation.
        {"a\xC3(b", "a" + kBad + "(b", "a" + kBad + "(b"},
        {"\x80x", kBad + "x", kBad + "x"},
        // A surrogate and an overlong '/' are not characters.
        {"\xED\xA0\x80", kBad + kBad + kBad, kBad + kBad + kBad},
        {"\xC0\xAF", kBad + kBad, kBad + kBad},
        // Cut short at the end.
        {"z\xE2\x82", "z" + kBad + kBad, "z" + kBad + kBad},
        // Controls go; tabs become spaces; every line-break form is one.
        {"a\x01\x7F"
         "b\tc",
         "ab c", "ab c"},
        {"1\r\n2\r3\n4", "1 2 3 4", "1\n2\n3\n4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        editor->SetMultiLine(false);
        editor->SetText(c.input);
        EXPECT_EQ(editor->Text(), c.single);
        editor->SetMultiLine(true);
        editor->SetText(c.input);
        EXPECT_EQ(editor->Text(), c.multi);
    }
    // SetText is the owner's doing: no change reports.
    EXPECT_TRUE(changes.empty());
    // Nothing typeable: the key is not used and nothing changes.
    editor->SetText("k");
    EXPECT_FALSE(editor->HandleTextInput("\x01\x02"));
    EXPECT_EQ(editor->Text(), "k");
}

TEST_F(EditorFixture, SelectionIsReplacedByTyping)
{
    editor->SetText("hello \xC3\xA9t\xC3\xA9");
    Key(UIKitKey::kLeft, kShift);
    Key(UIKitKey::kLeft, kShift);
    EXPECT_EQ(editor->SelectedText(), "t\xC3\xA9");
    Type("X");
    EXPECT_EQ(editor->Text(), "hello \xC3\xA9X");
    EXPECT_FALSE(editor->HasSelection());

    // Offsets inside a code point move back to its start.
    editor->Select(8, 7);
    EXPECT_EQ(editor->AnchorOffset(), 8);
    EXPECT_EQ(editor->CaretOffset(), 6);
    editor->Select(-5, 500);
    EXPECT_EQ(editor->SelectedText(), "hello \xC3\xA9X");

    // Left and Right without Shift collapse a selection to its ends.
    editor->Select(2, 4);
    Key(UIKitKey::kLeft);
    EXPECT_EQ(editor->CaretOffset(), 2);
    editor->Select(2, 4);
    Key(UIKitKey::kRight);
    EXPECT_EQ(editor->CaretOffset(), 4);
    EXPECT_FALSE(editor->HasSelection());

    // Select all (Command-A, which is Control-A on X) and type over it.
    EXPECT_TRUE(Key('a', kCommand));
    Type("Z");
    EXPECT_EQ(editor->Text(), "Z");
}

TEST_F(EditorFixture, DeletingAtTheEndsChangesNothing)
{
    editor->SetText("ab");
    Key(UIKitKey::kHome);
    EXPECT_TRUE(Key(UIKitKey::kBackspace));
    EXPECT_EQ(editor->Text(), "ab");
    Key(UIKitKey::kEnd);
    EXPECT_TRUE(Key(UIKitKey::kDelete));
    EXPECT_EQ(editor->Text(), "ab");
    EXPECT_TRUE(changes.empty());

    editor->SetText("");
    Key(UIKitKey::kBackspace);
    Key(UIKitKey::kDelete);
    EXPECT_EQ(editor->Text(), "");
    EXPECT_TRUE(changes.empty());
}

TEST_F(EditorFixture, WordMovesAndWordDeletes)
{
    editor->SetText("hello, brave world");
    Key(UIKitKey::kLeft, kCommand);
    EXPECT_EQ(editor->CaretOffset(), 13);
    Key(UIKitKey::kLeft, static_cast<int32_t>(kKitModOption));
    EXPECT_EQ(editor->CaretOffset(), 7);
    Key(UIKitKey::kRight, kCommand);
    EXPECT_EQ(editor->CaretOffset(), 12);
    Key(UIKitKey::kEnd);
    Key(UIKitKey::kBackspace, kCommand);
    EXPECT_EQ(editor->Text(), "hello, brave ");
    Key(UIKitKey::kHome);
    Key(UIKitKey::kDelete, kCommand);
    EXPECT_EQ(editor->Text(), ", brave ");
}

TEST_F(EditorFixture, EnterEndsASingleLineEditAndBreaksAMultiLineOne)
{
    int enters = 0;
    int escapes = 0;
    editor->OnEnter([&] { enters++; });
    editor->OnEscape([&] { escapes++; });
    editor->SetText("ab");

    for (int32_t code : {UIKitKey::kReturn, UIKitKey::kKeypadEnter})
    {
        SCOPED_TRACE(code);
        EXPECT_TRUE(Key(code));
        EXPECT_EQ(editor->Text(), "ab");
    }
    EXPECT_EQ(enters, 2);
    EXPECT_TRUE(changes.empty());

    editor->SetMultiLine(true);
    Key(UIKitKey::kLeft);
    EXPECT_TRUE(Key(UIKitKey::kReturn));
    EXPECT_EQ(editor->Text(), "a\nb");
    EXPECT_EQ(enters, 2);
    EXPECT_EQ(changes, (std::vector<std::string>{"a\nb"}));

    // Up and Down keep the column; past the first or last line they go to
    // the ends.
    editor->SetText("abc\nabc\nabc");
    editor->Select(6, 6);
    Key(UIKitKey::kUp);
    EXPECT_EQ(editor->CaretOffset(), 2);
    Key(UIKitKey::kUp);
    EXPECT_EQ(editor->CaretOffset(), 0);
    editor->Select(6, 6);
    Key(UIKitKey::kDown);
    EXPECT_EQ(editor->CaretOffset(), 10);
    Key(UIKitKey::kDown);
    EXPECT_EQ(editor->CaretOffset(), 11);

    // Escape only reports; the text stays.
    EXPECT_TRUE(Key(UIKitKey::kEscape));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(editor->Text(), "abc\nabc\nabc");
    EXPECT_EQ(enters, 2);

    // Keys the editor has no use for are left to the window.
    EXPECT_FALSE(Key(UIKitKey::kTab));
    EXPECT_FALSE(Key(UIKitKey::kF1));
    EXPECT_FALSE(Key('s', kCommand));
}

TEST_F(EditorFixture, ChangesAreReportedInOrderWithTheNewText)
{
    Type("a");
    Type("b");
    Key(UIKitKey::kLeft);
    Key(UIKitKey::kRight);
    Key(UIKitKey::kBackspace);
    editor->HandleTextInput("\xC3\xA9");
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "a", "a\xC3\xA9"}));

    // Undo and redo are changes too; a typed run is one step.
    editor->SetText("");
    changes.clear();
    Type("x");
    Type("y");
    Type(" ");
    Type("z");
    EXPECT_TRUE(Key('z', kCommand));
    EXPECT_TRUE(Key('z', kCommand));
    EXPECT_EQ(editor->Text(), "xy");
    EXPECT_TRUE(Key('z', kCommand));
    EXPECT_EQ(editor->Text(), "");
    EXPECT_FALSE(editor->Undo());
    EXPECT_TRUE(Key('z', kCommand | kShift));
    EXPECT_EQ(editor->Text(), "xy");
    EXPECT_EQ(editor->CaretOffset(), 2);
    EXPECT_EQ(changes, (std::vector<std::string>{"x", "xy", "xy ", "xy z", "xy ", "xy", "", "xy"}));
    // A new edit drops what could be redone.
    Type("!");
    EXPECT_FALSE(editor->Redo());
}

TEST_F(EditorFixture, ACallbackMayDeleteTheEditor)
{
    // The in-place editor removes the kit editor from inside its own Enter
    // and Escape callbacks; the sanitizer build proves nothing is touched
    // afterwards.
    for (int32_t code : {UIKitKey::kReturn, UIKitKey::kEscape})
    {
        SCOPED_TRACE(code);
        auto* doomed = new UIKitTextEditor;
        doomed->SetFrame(PRect(10, 10, 100, 30));
        w.window->SetKitTextEditor(doomed);
        auto remove = [&, doomed] { delete doomed; };
        doomed->OnEnter(remove);
        doomed->OnEscape(remove);
        EXPECT_TRUE(w.window->KitTextEditorKeyDown(code, 0, ""));
        EXPECT_EQ(w.window->KitTextEditorKeyDown('x', 0, "x"), false);
        EXPECT_EQ(w.window->KitTextEditor(), nullptr);
    }
    auto* doomed = new UIKitTextEditor;
    doomed->OnTextChange([doomed] { delete doomed; });
    w.window->SetKitTextEditor(doomed);
    EXPECT_TRUE(w.window->KitTextEditorTextInput("q"));
    EXPECT_EQ(w.window->KitTextEditor(), nullptr);
}

TEST_F(EditorFixture, CutCopyAndPasteGoThroughTheInProcessClipboard)
{
    HeadlessWindow other(200, 60);
    UIKitTextEditor target;
    target.SetFrame(PRect(0, 0, 200, 30));
    other.window->SetKitTextEditor(&target);

    editor->SetText("copy \xE2\x82\xAC me");
    // Copy without a selection leaves the clipboard alone.
    EXPECT_TRUE(Key('c', kCommand));
    EXPECT_EQ(UIKitTextEditor::ProcessClipboardText(), "");

    editor->Select(5, 8);
    EXPECT_TRUE(Key('c', kCommand));
    EXPECT_EQ(w.backend->ClipboardText().String(), std::string("\xE2\x82\xAC"));
    EXPECT_TRUE(changes.empty());

    target.SetText("[]");
    target.Select(1, 1);
    EXPECT_TRUE(target.HandleKeyDown('v', kCommand, "v"));
    EXPECT_EQ(target.Text(), "[\xE2\x82\xAC]");

    // Cut removes the selection and reports it; Paste replaces a selection.
    editor->Select(0, 5);
    EXPECT_TRUE(Key('x', kCommand));
    EXPECT_EQ(editor->Text(), "\xE2\x82\xAC me");
    EXPECT_EQ(changes, (std::vector<std::string>{"\xE2\x82\xAC me"}));
    target.SelectAll();
    target.Paste();
    EXPECT_EQ(target.Text(), "copy ");

    // The classic X keys: Shift-Insert pastes, Shift-Delete cuts.
    target.SetText("");
    target.HandleKeyDown(UIKitKey::kInsert, kShift, "");
    EXPECT_EQ(target.Text(), "copy ");

    // A multi-line paste into a single-line editor keeps one line.
    UIKitTextEditor::SetProcessClipboardText("one\ntwo\r\nthree");
    target.SetText("");
    target.Paste();
    EXPECT_EQ(target.Text(), "one two three");
    // A huge clipboard is cut at 1 MiB on a code-point boundary (a euro
    // sign is three bytes); what is already there counts.
    std::string huge;
    for (int i = 0; i < 400000; i++)
        huge += "\xE2\x82\xAC";
    UIKitTextEditor::SetProcessClipboardText(huge);
    target.SetText("");
    EXPECT_TRUE(target.Paste());
    EXPECT_EQ(target.Text().size(), 1048575u);
    EXPECT_FALSE(target.Paste());
    target.SetText("ab");
    target.Paste();
    EXPECT_EQ(target.Text().size(), 2u + 349524u * 3u);
    // Clicking into it stays quick (measuring is linear in the line).
    EXPECT_TRUE(target.HandleMouseDown(PPoint(100, 10), 1, 0));
    target.HandleMouseUp(PPoint(100, 10));

    // An empty clipboard pastes nothing and reports nothing.
    UIKitTextEditor::SetProcessClipboardText("");
    changes.clear();
    EXPECT_FALSE(editor->Paste());
    EXPECT_TRUE(changes.empty());
}

TEST_F(EditorFixture, TheTextScrollsToKeepTheCaretVisible)
{
    editor->SetText("");
    for (int i = 0; i < 60; i++)
        Type("w");
    const PRect frame = editor->Frame();
    EXPECT_GT(editor->ScrollX(), 0);
    PRect caret = editor->CaretRect();
    EXPECT_GE(caret.left, frame.left);
    EXPECT_LE(caret.right, frame.right);
    // Scrolled, the text still fills the field up to the caret.
    editor->SetTextColour(kBlack);
    w.Draw();
    int dark = 0;
    for (int y = 21; y < 49; y++)
        for (int x = 24; x < 60; x++)
            dark += (Pixel(x, y) & 0xFF) < 0x80 ? 1 : 0;
    EXPECT_GT(dark, 20);
    std::error_code ec;
    const auto folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);
    w.backend->WriteBitmapPNG((folder / "kit_text_editor_scrolled.png").string().c_str());

    Key(UIKitKey::kHome);
    EXPECT_EQ(editor->ScrollX(), 0);
    caret = editor->CaretRect();
    EXPECT_GE(caret.left, frame.left);
    Key(UIKitKey::kEnd);
    EXPECT_GT(editor->ScrollX(), 0);
    // Text that fits again scrolls back.
    editor->SelectAll();
    Type("w");
    EXPECT_EQ(editor->ScrollX(), 0);
}

TEST_F(EditorFixture, MouseSelectsCharactersWordsAndLines)
{
    editor->SetText("alpha beta gamma");
    const PRect frame = editor->Frame();
    EXPECT_FALSE(editor->HandleMouseDown(PPoint(frame.left - 5, frame.top + 5), 1, 0));

    // The offset nearest to a point: the caret lands before 'b'.
    const float y = frame.top + 15;
    editor->Select(6, 6);
    const float beforeB = editor->CaretRect().left;
    EXPECT_TRUE(editor->HandleMouseDown(PPoint(beforeB + 1, y), 1, 0));
    EXPECT_TRUE(editor->HandleMouseUp(PPoint(beforeB + 1, y)));
    EXPECT_EQ(editor->CaretOffset(), 6);

    // Dragging extends from the press.
    editor->Select(16, 16);
    const float end = editor->CaretRect().left;
    editor->HandleMouseDown(PPoint(beforeB, y), 1, 0);
    editor->HandleMouseDrag(PPoint(end + 40, y));
    editor->HandleMouseUp(PPoint(end + 40, y));
    EXPECT_EQ(editor->SelectedText(), "beta gamma");
    EXPECT_FALSE(editor->HandleMouseDrag(PPoint(beforeB, y)));

    // Shift-click extends; two clicks take a word, three the line.
    editor->Select(0, 0);
    editor->HandleMouseDown(PPoint(beforeB, y), 1, kShift);
    editor->HandleMouseUp(PPoint(beforeB, y));
    EXPECT_EQ(editor->SelectedText(), "alpha ");
    editor->HandleMouseDown(PPoint(beforeB + 5, y), 2, 0);
    editor->HandleMouseUp(PPoint(beforeB + 5, y));
    EXPECT_EQ(editor->SelectedText(), "beta");
    editor->HandleMouseDown(PPoint(beforeB + 5, y), 3, 0);
    editor->HandleMouseUp(PPoint(beforeB + 5, y));
    EXPECT_EQ(editor->SelectedText(), "alpha beta gamma");

    // Through the window: a press inside goes to the editor, one outside
    // does not.
    EXPECT_TRUE(w.window->KitTextEditorMouseDown(PPoint(beforeB + 1, y), 1, 0));
    EXPECT_TRUE(w.window->KitTextEditorMouseUp(PPoint(beforeB + 1, y)));
    EXPECT_FALSE(w.window->KitTextEditorMouseDown(PPoint(5, 5), 1, 0));
}

TEST_F(EditorFixture, ThePlaceholderIsDrawnOnlyWhileTheTextIsEmpty)
{
    editor->SetTextColour(kBlack);
    editor->SetPlaceholderColour(kRed);
    editor->SetPlaceholder("Type a value");
    w.Draw();
    // The editor lies over the tree: white inside, the root's grey outside.
    EXPECT_EQ(Pixel(10, 10), kGrey);
    EXPECT_EQ(Pixel(218, 22), kWhite);
    const int placeholder = CountNear(kRed);
    EXPECT_GT(placeholder, 20);

    std::error_code ec;
    const auto folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);
    w.backend->WriteBitmapPNG((folder / "kit_text_editor_placeholder.png").string().c_str());

    const int caretOnly = CountNear(kBlack);
    Type("W");
    Type("W");
    w.Draw();
    EXPECT_EQ(CountNear(kRed), 0);
    EXPECT_GT(CountNear(kBlack), caretOnly + 10);
    w.backend->WriteBitmapPNG((folder / "kit_text_editor_text.png").string().c_str());

    Key(UIKitKey::kBackspace);
    Key(UIKitKey::kBackspace);
    w.Draw();
    EXPECT_EQ(CountNear(kRed), placeholder);

    // Detached, the tree shows again where the editor was.
    w.window->SetKitTextEditor(nullptr);
    w.Draw();
    EXPECT_EQ(Pixel(218, 22), kGrey);
    EXPECT_FALSE(w.window->KitTextEditorKeyDown('a', 0, "a"));
}

TEST_F(EditorFixture, AMultiLineSelectionIsDrawnOnEveryLineItCovers)
{
    editor->SetMultiLine(true);
    editor->SetFrame(PRect(20, 10, 220, 110));
    editor->SetSelectionColour(kRed);
    editor->SetText("first line\nsecond line\nthird");
    editor->Select(6, 18); // "line" of the first to "second" of the second
    w.Draw();
    const int lineHeight = static_cast<int>(editor->CaretRect().Height());
    ASSERT_GT(lineHeight, 0);
    auto redInRow = [&](int y)
    {
        int count = 0;
        for (int x = 21; x < 219; x++)
            count += Pixel(x, y) == kRed ? 1 : 0;
        return count;
    };
    // Row centres of the three lines (margin 4 from the top at 10).
    const int first = 14 + lineHeight / 2;
    EXPECT_GT(redInRow(first), 0);
    EXPECT_GT(redInRow(first + lineHeight), 0);
    EXPECT_EQ(redInRow(first + 2 * lineHeight), 0);
    std::error_code ec;
    const auto folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);
    w.backend->WriteBitmapPNG((folder / "kit_text_editor_multiline.png").string().c_str());

    // Many lines scroll down to the caret and back up to the top.
    editor->SetText("");
    for (int i = 0; i < 20; i++)
        editor->HandleKeyDown(UIKitKey::kReturn, 0, "");
    EXPECT_GT(editor->ScrollY(), 0);
    EXPECT_LE(editor->CaretRect().bottom, 110.0f);
    Key(UIKitKey::kHome, kCommand);
    EXPECT_EQ(editor->ScrollY(), 0);
}

TEST_F(EditorFixture, DeletingAnEditorDetachesItAndAWindowGoingFirstIsForgotten)
{
    // Attaching asked for the keyboard focus.
    EXPECT_TRUE(w.backend->HasKeyboardFocus());
    auto* second = new UIKitTextEditor;
    w.window->SetKitTextEditor(second);
    EXPECT_EQ(editor->Window(), nullptr);
    EXPECT_EQ(second->Window(), w.window);
    delete second;
    EXPECT_EQ(w.window->KitTextEditor(), nullptr);

    UIKitTextEditor survivor;
    {
        HeadlessWindow shortLived(100, 50);
        shortLived.window->SetKitTextEditor(&survivor);
    }
    EXPECT_EQ(survivor.Window(), nullptr);
    survivor.HandleTextInput("still fine");
    EXPECT_EQ(survivor.Text(), "still fine");
}

} // namespace
