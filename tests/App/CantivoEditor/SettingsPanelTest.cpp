// The "Settings" tab: the rows of the "Miscellaneous" page and the values its
// controls correct and post, the generated rows' look-up, and the keyboard
// shortcuts page with its key capture, on a real editor and headless window.
#include "CantivoEditor.h"

#include "CantivoPluginUnit.h"
#include "KeyboardFocusHandler.h"
#include "MelodyEditorContext.h"
#include "PApplication.h"
#include "PBufferWindow.h"
#include "PMessage.h"
#include "PText2.h"
#include "PreferenceCollectionItem.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UIElement.h"
#include "UILayers.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UIString.h"
#include "UIStringItem.h"
#include "UITabGroup.h"
#include "UIKitEvents.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Drives the editor's settings pages on a real application object, plug-in unit and window. Apart
// from the PreferenceCollection table, a test builds a SettingsRig, generates a page or takes the
// one already in the window, and finds its rows through ListIn, RowText or ShortcutButton. Input
// goes in as messages to mainwindow_message_handler or as key presses to KeyboardCommandHandler;
// results are read back from the editor's fields, the controls and the action_info entries that
// buttons and registry share. A page has to exist before its list is looked up, and elements are
// added or tabs selected only while the view hierarchy is locked.
constexpr int kControl = 2;

// Owns the application, unit and editor as raw pointers and tears them down by hand. m_home is a
// member, so its path is usable before the constructor body runs, and it is destroyed only after
// the destructor body has removed the editor, unit and application.
class SettingsRig
{
public:
    SettingsRig()
    {
        // Creates missing parents too and accepts a folder that already exists. This overload
        // throws on failure, so the editor is not built without its settings folder.
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        // The order is fixed by the arguments: the unit needs the application, and the editor
        // needs the unit and its song player owner. BuildEditorWindow comes last, and Show relies
        // on the window it makes.
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
    }
    ~SettingsRig()
    {
        // Taken down in reverse, so the editor goes while its unit and application still exist.
        // The unit is given up with Release() and not with delete.
        delete editor;
        unit->Release();
        delete app;
    }
    // The element shown in the window's tree, as the tab would show it.
    void Show(UIElement* element)
    {
        UIWindowBase* window = editor->Window();
        // A fatal assertion returns from Show alone. If the lock fails, the failure is recorded
        // but the calling test carries on without the element in the tree.
        ASSERT_TRUE(window->LockViewHierarchy());
        window->RootElement()->AddElement(element);
        window->UnlockViewHierarchy();
    }
    std::string Home() const { return m_home.Path(); }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;

private:
    cantivo_test::TempHome m_home;
};

UIList* ListIn(UIElement* page)
{
    // The predicate has already proved the type with dynamic_cast, so the static_cast is enough,
    // and it passes a null result through for the caller to check.
    return static_cast<UIList*>(
        page->FindChildElement([](UIElement* e) { return dynamic_cast<UIList*>(e) != nullptr; }));
}

// What a row shows: its text, or the help texts of its element's subtree
// (each control of the pages has its own).
std::string RowText(UIListItem* row)
{
    // Text rows return their text unchanged, so headings can be compared with ==. Rows of controls
    // yield joined help texts instead and are matched by substring.
    if (auto* text = dynamic_cast<UIStringItem*>(row))
        return text->Text();
    // A row may hold its control in either place. With neither, the result is an empty string.
    UIElement* element = row->Element() != nullptr ? row->Element() : row->ChildElement();
    std::string help;
    if (element != nullptr)
        element->FindChildElement(
            [&help](UIElement* e)
            {
                // Returning false keeps the search going, so it serves as a walk over the subtree:
                // help texts "A" and "B" come out as "A|B|". The null check is needed because a
                // std::string cannot be built from a null pointer.
                if (e->HelpText() != nullptr)
                    help += std::string(e->HelpText()) + "|";
                return false;
            });
    return help;
}

// Finds the button by the action stored in its user data, not by its label, so the look-up still
// works after the shortcut has changed. Gives nullptr if no row matches.
UIButton* ShortcutButton(UIList* list, const char* actionName)
{
    for (int i = 0; i < list->CountItems(); ++i)
    {
        UIListItem* row = list->ItemAt(i);
        UIElement* element = row->Element() != nullptr ? row->Element() : row->ChildElement();
        // A shortcut row has exactly two children, with the button second. Headings and rows of
        // another shape are passed over, which also keeps ChildAt(1) in range.
        if (element == nullptr || element->CountChildren() != 2)
            continue;
        auto* button = dynamic_cast<UIButton*>(element->ChildAt(1));
        auto* action = button != nullptr ? static_cast<action_info*>(button->UserData()) : nullptr;
        if (action != nullptr && action->name == actionName)
            return button;
    }
    return nullptr;
}

// Compares the whole text, so it suits headings: a control's row would carry a trailing "|". A
// heading added twice by a rebuild shows up as 2.
int CountRowsWithText(UIList* list, const std::string& text)
{
    int count = 0;
    for (int i = 0; i < list->CountItems(); ++i)
        count += RowText(list->ItemAt(i)) == text ? 1 : 0;
    return count;
}

} // namespace

// The index counts within one category. "Help" is registered between the two "Editing" items, so
// index 1 of "Editing" must skip it and give the third item.
TEST(PreferenceCollectionLookup, ItemAtCountsOnlyTheCategory)
{
    // Declared before the items because they take its address on construction; locals are
    // destroyed in reverse order, so the items go first.
    Object owner;
    int a = 0, b = 0, c = 0;
    PreferenceCollectionItem first(&owner, &a, "Editing", "A", "tip");
    PreferenceCollectionItem other(&owner, &b, "Help", "B", "tip");
    PreferenceCollectionItem second(&owner, &c, "Editing", "C", "tip");
    const PreferenceCollection* rows = owner.GetPreferenceCollection();
    ASSERT_NE(rows, nullptr);
    struct Case
    {
        int index;
        const char* category;
        const PreferenceCollectionItem* expected;
    };
    // Besides the hits, the table covers an index just past the end, a category that differs only
    // in case, a negative index and a null category. These four kinds give nullptr.
    const Case cases[] = {
        {0, "Editing", &first}, {1, "Editing", &second}, {2, "Editing", nullptr},
        {0, "Help", &other},    {1, "Help", nullptr},    {0, "editing", nullptr},
        {-1, "Editing", nullptr}, {0, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        // The null category is spelled out because appending a null pointer to a std::string is
        // undefined.
        SCOPED_TRACE(std::to_string(c.index) + " " + (c.category ? c.category : "null"));
        EXPECT_EQ(rows->ItemAt(c.index, c.category), c.expected);
    }
}

TEST(SettingsPanel, TabsAndMiscellaneousRowsInOrder)
{
    SettingsRig rig;
    UITabGroup* tabs = rig.editor->GenerateSettingsPanel();
    rig.Show(tabs);
    ASSERT_EQ(tabs->CountTabs(), 3);
    EXPECT_STREQ(tabs->TabTitle(0), "Miscellaneous");
    EXPECT_STREQ(tabs->TabTitle(1), "User Interface");
    EXPECT_STREQ(tabs->TabTitle(2), "Keyboard Shortcuts");
    EXPECT_NE(tabs->Flags() & UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS, 0u);
    EXPECT_EQ(tabs->UserData(), rig.editor);
    // The editor remembers the group it returned here. Other code can reach the pages through
    // SettingsTabGroup() without generating them again.
    EXPECT_EQ(rig.editor->SettingsTabGroup(), tabs);

    UIList* list = ListIn(tabs->TabElement(0));
    ASSERT_NE(list, nullptr);
    // Headings own the rows after them; the generated row follows the
    // page's own "Editing" rows.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Editing", ""},
        {"The maximum height of a note in pixels", "Editing"},
        {"Notes are graphically displayed", "Editing"},
        {"Specify how overlapped notes are displayed", "Editing"},
        {"Enable/disable restoring the scale", "Editing"},
        {"Invert scrolling direction when using the mouse wheel.", "Editing"},
        {"Cantivo VST/VST3/AU", ""},
        {"the tempo is read from the plug-in host", "Cantivo VST/VST3/AU"},
        {"the signature is read from the plug-in host", "Cantivo VST/VST3/AU"},
        {"Help", ""},
        {"Enable/disable showing popup help", "Help"},
        {"Specify the delay before the pop-up help appears", "Help"},
    };
    // Has to be fatal: the loop runs over the list's count and indexes expected with it, so a
    // longer list would read past the table's 12 entries.
    ASSERT_EQ(list->CountItems(), static_cast<int>(expected.size()));
    for (int i = 0; i < list->CountItems(); ++i)
    {
        SCOPED_TRACE(expected[i].first);
        UIListItem* row = list->ItemAt(i);
        EXPECT_NE(RowText(row).find(expected[i].first), std::string::npos) << RowText(row);
        // A heading has no parent item and gives an empty string, which matches the empty second
        // column of its entry.
        const std::string parent =
            row->ParentItem() != nullptr ? RowText(row->ParentItem()) : std::string();
        EXPECT_EQ(parent, expected[i].second);
        if (expected[i].second.empty())
        {
            EXPECT_FALSE(row->IsSelectable());
        }
    }
}

TEST(SettingsPanel, OutOfRangeValuesAreCorrectedOrLeftUnmarked)
{
    struct Case
    {
        int noteHeight, storedHeight;
        int delay;
        const char* shownDelay;
    };
    // Heights end up within 16 to 64: 1 and -7 rise to 16, 1000 falls to 64, the odd 33 becomes 34
    // and 32 stays. Delays 0, 1 and 2 have a menu entry; 5, -1 and 3 have none, so the field shows
    // "Select".
    const Case cases[] = {
        {15, 16, 5, "Select"},  {1000, 64, -1, "Select"}, {1, 16, 0, "Short"},
        {33, 34, 1, "Medium"},  {32, 32, 2, "Long"},      {-7, 16, 3, "Select"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.noteHeight) + " / " + std::to_string(c.delay));
        SettingsRig rig;
        // Both values are set before the page is generated, since generating it is what corrects
        // the height and picks the delay's label. A new rig for each case keeps one correction out
        // of the next.
        rig.editor->noteHeight = c.noteHeight;
        rig.editor->helpDelay = c.delay;
        UIElement* page = rig.editor->GenerateUISettingsPanel();
        rig.Show(page);
        EXPECT_EQ(rig.editor->noteHeight, c.storedHeight);
        UIList* list = ListIn(page);
        // The delay menu is the last row of the page. If that row held another control, the
        // dynamic_cast would give null and the assertion below would stop the test.
        auto* field = dynamic_cast<UIMenuField*>(list->ItemAt(list->CountItems() - 1)->Element());
        ASSERT_NE(field, nullptr);
        EXPECT_STREQ(field->MenuLabel(), c.shownDelay);
        // Marks are summed over the whole menu, so a second marked item fails the check as well as
        // a missing one.
        int marked = 0;
        for (int i = 0; i < field->Menu()->CountItems(); ++i)
            marked += field->Menu()->ItemAt(i)->IsMarked() ? 1 : 0;
        EXPECT_EQ(marked, c.delay >= 0 && c.delay <= 2 ? 1 : 0);
    }
}

TEST(SettingsPanel, CheckBoxAndDelayMessagesReachTheirVariables)
{
    SettingsRig rig;
    UIElement* page = rig.editor->GenerateUISettingsPanel();
    rig.Show(page);
    UIList* list = ListIn(page);
    UIWindowBase* window = rig.editor->Window();

    auto* help = dynamic_cast<UICheckBox*>(list->ItemAt(list->CountItems() - 2)->Element());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->State(), 1);
    // Help starts switched on, so the sequence 0, 1, 0, 1 changes the state at each step and goes
    // through both directions twice.
    for (int state : {0, 1, 0, 1})
    {
        SCOPED_TRACE(state);
        // Works on a copy, so each round adds "state" to a message that has none yet and the check
        // box's own message stays as it was.
        PMessage message(*help->Message());
        message.AddInt32("state", state);
        mainwindow_message_handler(rig.editor, &message);
        EXPECT_EQ(rig.editor->enableHelp, state);
        EXPECT_EQ(window->HelpMode(), state != 0 ? 2 : 0);
    }

    // Row 7 is the host tempo box: the "Editing" heading and its five rows take 0 to 5, and the
    // plug-in heading takes 6.
    auto* tempo = dynamic_cast<UICheckBox*>(list->ItemAt(7)->Element());
    ASSERT_NE(tempo, nullptr);
    PMessage off(*tempo->Message());
    off.AddInt32("state", 0);
    mainwindow_message_handler(rig.editor, &off);
    EXPECT_EQ(rig.editor->useHostTempo, 0);

    auto* field = dynamic_cast<UIMenuField*>(list->ItemAt(list->CountItems() - 1)->Element());
    ASSERT_NE(field, nullptr);
    // Item 0 is the entry for delay 0. No "state" is added here, because a menu item's message
    // already tells the handler which delay was chosen.
    PMessage shortDelay(*field->Menu()->ItemAt(0)->Message());
    mainwindow_message_handler(rig.editor, &shortDelay);
    EXPECT_EQ(rig.editor->helpDelay, 0);
    EXPECT_EQ(UIWindowBase::HelpWindowDelay(), 0);
    // The delay is static and shared by all windows in the process, so the 0 posted above would
    // otherwise carry over into later tests.
    UIWindowBase::SetHelpWindowDelay(2);
}

// Every element under root, pre-order.
void Collect(UIElement* root, std::vector<UIElement*>& out)
{
    out.push_back(root);
    for (int i = 0; i < root->CountChildren(); ++i)
        Collect(root->ChildAt(i), out);
}

// The "Miscellaneous" page in the editor's window at each size the plug-in
// opens with (the default and the two sizes of the larger font steps): the
// list fills the page beside its scrollbar, no control reaches under the
// scrollbar, and no menu shortens any of its values or any button its label,
// as the controls measure them while drawing.
TEST(SettingsPanel, MiscellaneousPageFillsTheWindowAndCutsNoValue)
{
    const struct
    {
        int width, height;
    } sizes[] = {{1200, 600}, {1440, 720}, {1800, 900}};
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        SettingsRig rig;
        UIWindowBase* window = rig.editor->Window();
        ASSERT_NE(window, nullptr);
        auto* mainTabs = static_cast<UITabGroup*>(window->RootElement()->FindChildElement(
            [](UIElement* e)
            {
                auto* tabs = dynamic_cast<UITabGroup*>(e);
                // The count is tested first so that TabTitle(1) is asked only where a second tab
                // exists. The inner settings group cannot match, as its second tab is "User
                // Interface".
                return tabs != nullptr && tabs->CountTabs() > 1 &&
                       std::string(tabs->TabTitle(1)) == "Settings";
            }));
        ASSERT_NE(mainTabs, nullptr);
        UITabGroup* settings = rig.editor->SettingsTabGroup();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(window->LockViewHierarchy());
        mainTabs->Select(1);
        settings->Select(0);
        window->UnlockViewHierarchy();
        // The size is passed in directly, so the test does not wait for a resize event from a
        // window system before it reads the frames below.
        window->HandleFrameResized(size.width, size.height, true);

        UIElement* page = settings->TabElement(0);
        UIList* list = ListIn(page);
        ASSERT_NE(list, nullptr);
        auto* scroller = dynamic_cast<UIScrollGroup*>(list->Parent());
        ASSERT_NE(scroller, nullptr);
        const PRect bar = scroller->Scrollbar(1)->Frame();
        const PRect pageFrame = page->Frame();
        // The page fills the window's width; the scroller fills the page
        // but for its margins; the list reaches the scrollbar.
        EXPECT_GE(pageFrame.Width(), float(size.width) - 20.0f) << "page " << pageFrame.Width();
        // The margins are upper bounds: at a width of 1200 the page must be at least 1180 wide,
        // and the scroller at most 32 narrower than the page.
        EXPECT_GE(scroller->Frame().Width(), pageFrame.Width() - 32) << "scroller";
        EXPECT_GE(bar.right, scroller->Frame().right - 1);
        EXPECT_GE(list->Frame().right, bar.left - 1) << "list " << list->Frame().Width();

        std::vector<UIElement*> elements;
        Collect(list, elements);
        // An off-screen target for Render. The buttons decide whether to shorten a label while
        // they draw, so without a drawing pass IsLabelShortened would have nothing current to
        // report.
        auto bitmap =
            std::make_unique<PBufferWindow>(PRect(0, 0, float(size.width), float(size.height)), 4);
        int menus = 0;
        for (UIElement* element : elements)
        {
            // Collect puts its root first, so the list itself is skipped here. Hidden and
            // zero-width elements are not drawn and would say nothing about the layout.
            if (element == list || element->IsHiddenComparedTo(page) ||
                element->Frame().Width() <= 0)
                continue;
            SCOPED_TRACE(element->HelpText() != nullptr ? element->HelpText() : "");
            EXPECT_LE(element->Frame().right, bar.left) << "reaches under the scrollbar";
            auto* button = dynamic_cast<UIButton*>(element);
            if (button == nullptr)
                continue;
            // A menu field is also a UIButton, so both kinds go through the same check: a menu is
            // tried with each of its items, a plain button only with its own label.
            auto* field = dynamic_cast<UIMenuField*>(button);
            std::vector<std::string> values;
            for (int i = 0; field != nullptr && i < field->Menu()->CountItems(); ++i)
                values.emplace_back(field->Menu()->ItemAt(i)->Label());
            if (values.empty())
                values.emplace_back(button->Label().String());
            else
                menus++;
            // Copied into a std::string because SetMenuLabel below may replace the text that
            // MenuLabel() points to. The copy is put back after the last value.
            const std::string kept = field != nullptr ? field->MenuLabel() : "";
            for (const std::string& value : values)
            {
                if (field != nullptr)
                    field->SetMenuLabel(value.c_str());
                button->Render(bitmap.get());
                EXPECT_FALSE(button->IsLabelShortened())
                    << "\"" << value << "\" shows as \"" << button->LabelText()->Text() << "\" in "
                    << button->Frame().Width();
            }
            if (field != nullptr)
                field->SetMenuLabel(kept.c_str());
        }
        // Without this, a page on which no menu was found would pass, since the loop would have
        // measured none.
        EXPECT_GE(menus, 1);

        // The shortcuts page is built the same way and fills the same width.
        ASSERT_TRUE(window->LockViewHierarchy());
        settings->Select(2);
        window->UnlockViewHierarchy();
        // Resized again because the shortcuts page was not the selected one during the first pass.
        window->HandleFrameResized(size.width, size.height, true);
        UIList* shortcuts = ListIn(settings->TabElement(2));
        ASSERT_NE(shortcuts, nullptr);
        auto* shortcutsScroller = dynamic_cast<UIScrollGroup*>(shortcuts->Parent());
        ASSERT_NE(shortcutsScroller, nullptr);
        const float shortcutsPage = settings->TabElement(2)->Frame().Width();
        EXPECT_GE(shortcutsScroller->Frame().Width(), shortcutsPage - 32) << "shortcuts scroller";
        EXPECT_GE(shortcuts->Frame().right, shortcutsScroller->Scrollbar(1)->Frame().left - 1)
            << "shortcuts list " << shortcuts->Frame().Width();
    }
}

TEST(ShortcutsPanel, RowsFollowTheRegistryAndImportDoesNotDuplicate)
{
    SettingsRig rig;
    UIElement* page = rig.editor->GenerateKeyboardShortcutsPanel();
    rig.Show(page);
    UIList* list = rig.editor->ShortcutsList();
    ASSERT_NE(list, nullptr);
    KeyboardFocusHandler* registry = rig.editor->ShortcutRegistry();

    // ActionAt gives null past the last action, which ends the loop and leaves the number of
    // actions in the counter for the row counts below.
    int actions = 0;
    while (action_info* action = registry->ActionAt(actions))
    {
        SCOPED_TRACE(action->name.String());
        UIButton* button = ShortcutButton(list, action->name.String());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Label(), registry->GetActionShortcut(action, true, false));
        ++actions;
    }
    // Three rows are not actions; the texts of the first and third are checked next.
    EXPECT_EQ(list->CountItems(), 3 + actions);
    EXPECT_EQ(RowText(list->ItemAt(0)), "Shortcuts");
    EXPECT_EQ(RowText(list->ItemAt(2)), "Melody Editor");

    // A file where "Mutate Melody" is Ctrl+U, read back as an import does.
    action_info* mutate = registry->FindAction(p_fourcc("MUT!"));
    ASSERT_NE(mutate, nullptr);
    mutate->key = 'U';
    mutate->modifiers = kControl;
    const std::string path = rig.Home() + "/keys.zarnKEYS";
    ASSERT_EQ(registry->Export(path.c_str()), 0);
    // Set back to plain M before the import, so that U with Ctrl can only come from the file.
    mutate->key = 'M';
    mutate->modifiers = 0;
    ASSERT_EQ(registry->Import(path.c_str()), 0);
    rig.editor->UpdateKeyboardShortcutsPanelV3();
    // The second call matters: an update that appended to the old rows instead of replacing them
    // would raise the row count.
    rig.editor->UpdateKeyboardShortcutsPanelV3();

    EXPECT_EQ(list->CountItems(), 3 + actions);
    EXPECT_EQ(CountRowsWithText(list, "Shortcuts"), 1);
    EXPECT_EQ(CountRowsWithText(list, "Melody Editor"), 1);
    // Looked up afresh, because an update builds new rows and pointers to earlier buttons no
    // longer count.
    UIButton* button = ShortcutButton(list, "Mutate Melody");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Label(), registry->GetActionShortcut(mutate, true, false));
    EXPECT_NE(button->Label().Find("U"), -1);
}

TEST(ShortcutsPanel, CaptureAssignsTheNextKey)
{
    SettingsRig rig;
    rig.Show(rig.editor->GenerateKeyboardShortcutsPanel());
    UIList* list = rig.editor->ShortcutsList();
    KeyboardFocusHandler* registry = rig.editor->ShortcutRegistry();
    UIWindowBase* window = rig.editor->Window();
    UIButton* button = ShortcutButton(list, "Mutate Melody");
    ASSERT_NE(button, nullptr);
    // This is the registry's own entry and not a copy, so what a capture assigns can be read
    // straight from it.
    action_info* mutate = static_cast<action_info*>(button->UserData());
    action_info* generate = registry->FindAction(p_fourcc("GEN!"));
    ASSERT_NE(generate, nullptr);

    // Ctrl+G: no conflict, assigned; Ctrl+G then fires, plain M does not.
    ASSERT_TRUE(rig.editor->StartShortcutCapture(button));
    ASSERT_TRUE(rig.editor->IsKeyCapturePending());
    const layer_id prompt = rig.editor->KeyCaptureLayer();
    ASSERT_TRUE(window->LockViewHierarchy());
    PPoint where;
    // A non-null result means the layer exists. Only its position is wanted, so the other outputs
    // are passed as null.
    EXPECT_NE(window->LayerInfo(prompt, &where, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(window->LayerFlags(prompt), 0x124u);
    window->UnlockViewHierarchy();
    const PRect bounds = window->Bounds();
    // Centred, less a fixed offset: bounds of 1200 by 600 give x = 600 - 100 = 500 and y = 300 -
    // 70 = 230. The floor keeps odd sizes on whole pixels.
    EXPECT_EQ(where.x, std::floor(bounds.Width() / 2) - 100);
    EXPECT_EQ(where.y, std::floor(bounds.Height() / 2) - 70);

    // The modifier's own press comes first in a real window and is no shortcut.
    EXPECT_TRUE(rig.editor->KeyboardCommandHandler(UIKitKey::kControlLeft, kControl, 0));
    EXPECT_TRUE(rig.editor->IsKeyCapturePending());
    // The modifiers arrive as 0x32, yet only kControl is stored, so the extra bits 0x30 must be
    // masked off. Otherwise a later press of Ctrl+G without them would not match.
    EXPECT_TRUE(rig.editor->KeyboardCommandHandler('G', kControl | 0x30, 'g'));
    EXPECT_FALSE(rig.editor->IsKeyCapturePending());
    EXPECT_EQ(window->FindLayer(prompt), nullptr);
    EXPECT_EQ(rig.editor->NoticeLayer(), 0);
    EXPECT_EQ(mutate->key, 'G');
    EXPECT_EQ(mutate->modifiers, kControl);
    EXPECT_EQ(button->Label(), registry->GetActionShortcut(mutate, true, false));
    // With no capture pending, the result tells whether an action took the key. Both key and
    // modifiers count, and the former M no longer belongs to any action.
    EXPECT_TRUE(rig.editor->KeyboardCommandHandler('G', kControl, 'g'));
    EXPECT_FALSE(rig.editor->KeyboardCommandHandler('M', 0, 'm'));

    // Plain G: reported, and both actions hold G.
    ASSERT_TRUE(rig.editor->StartShortcutCapture(button));
    rig.editor->KeyboardCommandHandler('G', 0, 'g');
    // An id of 0 means that no notice is up. Ctrl+G above raised none although "GEN!" holds G, so
    // a conflict needs equal modifiers as well as an equal key.
    ASSERT_NE(rig.editor->NoticeLayer(), 0);
    ASSERT_NE(rig.editor->NoticeLine1(), nullptr);
    EXPECT_STREQ(rig.editor->NoticeLine1()->Text(),
                 "Shortcut already exists in same focus group!");
    EXPECT_EQ(mutate->key, 'G');
    EXPECT_EQ(mutate->modifiers, 0);
    EXPECT_EQ(generate->key, 'G');

    // Escape is a key like any other while the prompt is up.
    ASSERT_TRUE(rig.editor->StartShortcutCapture(button));
    rig.editor->KeyboardCommandHandler(27, 0, 27);
    EXPECT_EQ(mutate->key, 27);
    EXPECT_FALSE(rig.editor->IsKeyCapturePending());

    // "Set <Unassigned>" clears it; the next key reaches the dispatch.
    ASSERT_TRUE(rig.editor->StartShortcutCapture(button));
    rig.editor->UnassignCapturedShortcut();
    // Key 0 stands for no shortcut and is what the label "<Unassigned>" is shown for.
    EXPECT_EQ(mutate->key, 0);
    EXPECT_EQ(button->Label(), "<Unassigned>");
    EXPECT_FALSE(rig.editor->IsKeyCapturePending());
    EXPECT_EQ(window->FindLayer(prompt), nullptr);
    // G now goes to the other action that holds it. Had the capture still been listening, the key
    // would have landed in mutate, which must stay at 0.
    EXPECT_TRUE(rig.editor->KeyboardCommandHandler('G', 0, 'g'));
    EXPECT_EQ(mutate->key, 0);
}

TEST(ShortcutsPanel, CaptureEndsWhenItsPromptOrRowsGo)
{
    SettingsRig rig;
    rig.Show(rig.editor->GenerateKeyboardShortcutsPanel());
    UIWindowBase* window = rig.editor->Window();
    UIButton* button = ShortcutButton(rig.editor->ShortcutsList(), "Mutate Melody");
    ASSERT_NE(button, nullptr);
    action_info* mutate = static_cast<action_info*>(button->UserData());

    // The prompt layer removed by the window itself.
    ASSERT_TRUE(rig.editor->StartShortcutCapture(button));
    window->RemoveAllLayers();
    // Asked before any further key is sent, so the removal of the layer itself has to end the
    // capture and not the key that follows.
    EXPECT_FALSE(rig.editor->IsKeyCapturePending());
    EXPECT_TRUE(rig.editor->KeyboardCommandHandler('M', 0, 'm'));
    EXPECT_EQ(mutate->key, 'M');

    // Rows rebuilt while the prompt is up: the captured button is gone, so
    // the capture ends with it and a later key changes nothing.
    ASSERT_TRUE(rig.editor->StartShortcutCapture(button));
    rig.editor->UpdateKeyboardShortcutsPanelV3();
    // From here on button points to a row that has been replaced and must not be used. mutate
    // stays valid because it belongs to the registry.
    EXPECT_FALSE(rig.editor->IsKeyCapturePending());
    rig.editor->KeyboardCommandHandler('Q', kControl, 'q');
    EXPECT_EQ(mutate->key, 'M');
}
