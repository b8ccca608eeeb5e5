// The "User Interface" settings page (colour rows in table order, numeric
// menus with clamped marks, refresh after a theme change without rebuilding,
// the '!!CM' handler, theme export) and the "Support" page (version text,
// interval marks, history rows).
#include "CantivoEditor.h"

#include "CantivoPluginUnit.h"
#include "MelodyEditorContext.h"
#include "PApplication.h"
#include "PBufferWindow.h"
#include "PModifiers.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "SmoothScroll.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIColorControl.h"
#include "UIColorManager.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UISliderControl.h"
#include "UITextControl.h"
#include "UIWindowKeys.h"
#include "../X11KeyNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// Owns everything a page test needs and tears it down in a fixed order. The temporary home is a
// member, so it exists before the constructor body runs and is removed only after the destructor
// body has deleted the objects built on top of it.
class PagesRig
{
public:
    PagesRig()
    {
        // The settings folder is made first, so it is already in place when the application, the
        // unit and the editor are constructed.
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
    }
    // Teardown runs against the order of construction: the page before the editor that generated
    // it, then the unit, and the application last. The unit is given up through Release rather
    // than delete. A test that never built a page leaves page null, which delete accepts.
    ~PagesRig()
    {
        delete page;
        delete editor;
        unit->Release();
        delete app;
    }
    // The rig owns the returned page. A second call deletes the first page, so row elements and
    // controls collected from it must not be used afterwards.
    UIElement* BuildColorPage()
    {
        delete page;
        page = editor->GenerateColorSettingsPanel();
        return page;
    }
    // The numeric menu row of kind (token with low 16 bits cleared).
    UIMenuField* Menu(uint32_t kind) const
    {
        // Returns the first row whose kind matches, or null when the page has no such menu. The
        // cast is unchecked, so kind must be a menu's value and never 1, which marks a colour row
        // holding a UIColorControl.
        for (int i = 0; i < editor->CountColorSettingsRows(); i++)
            if (editor->ColorSettingsRowAt(i).kind == kind)
                return static_cast<UIMenuField*>(editor->ColorSettingsRowAt(i).element);
        return nullptr;
    }
    std::string Path(const char* name) const { return m_home.Path() + "/" + name; }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    UIElement* page = nullptr;

private:
    cantivo_test::TempHome m_home;
};

// Returns the position of the marked item, or -1 when nothing is marked. A second mark is reported
// as a test failure but does not stop the scan, so the last marked index is then returned.
int MarkedIndex(UIMenuField* field)
{
    int marked = -1;
    for (int i = 0; i < field->Menu()->CountItems(); i++)
        if (field->Menu()->ItemAt(i)->IsMarked())
        {
            EXPECT_EQ(marked, -1) << "two marked items";
            marked = i;
        }
    return marked;
}

// Walks the tree depth first, adding a parent before its children and siblings in child order.
// Tests rely on that order when they pick a slider by index. A matching element is still searched
// inside, and a null root adds nothing.
template <typename T> void Collect(UIElement* under, std::vector<T*>& out)
{
    if (under == nullptr)
        return;
    if (auto* found = dynamic_cast<T*>(under))
        out.push_back(found);
    for (int i = 0; i < under->CountChildren(); i++)
        Collect(under->ChildAt(i), out);
}

// The label has to match in full, including any bracketed prefix. With equal labels the first in
// tree order wins, and null means there is no such button.
UIButton* FindButton(UIElement* under, const char* label)
{
    std::vector<UIButton*> buttons;
    Collect(under, buttons);
    for (UIButton* b : buttons)
        if (b->Label() == label)
            return b;
    return nullptr;
}

// The expected rows, in the order the page must show them. The trailing space in "Pop-up help
// background " and "Modal Pop-Up Edge Color " is significant: the transparency rule tests for it,
// so trimming these strings breaks the comparison.
const char* const kColourNames[] = {
    "Window background", "Global selection active", "Global selection inactive", "Normal text",
    "Text on active selection", "Text on inactive selection", "List background",
    "List selection active", "List selection inactive", "List text normal",
    "List text on active selection", "List text on inactive selection",
    "List collapse triangle", "Pop-up help background ", "Pop-up help text", "Label color",
    "Slider background", "Slider selected range", "Slider text normal", "Slider min/max text",
    "Slider edge color", "Tab unselected", "Tab selected", "Tab unselected text",
    "Tab selected text", "Text field normal", "Text field selected", "Text field text normal",
    "Text field text selected", "Text field border normal", "Text field border selected",
    "Button background", "Button hover", "Button text", "Button edge",
    "SVG button color (restart)", "SVG button selected color (restart)",
    "SVG button hover color", "Error message background", "Info message background",
    "Menu item background", "Menu item text", "Menu item selected background",
    "Menu item selected text", "Menu item disabled text", "Selected button background",
    "Selected button text", "Selected button edge", "Scrollbar background",
    "Scrollbar knob color", "Scrollbar knob hover color", "Scrollbar knob drag color",
    "Scrollbar arrow color", "Modal Pop-Up Edge Color ", "Workspace", "Workspace Grid",
    "Workspace Grid Beat", "Workspace Shaded Key", "Workspace Chord Note",
    "Workspace Chord Root Note", "Workspace Chord Note Transposed",
    "Workspace Chord Root Note Transposed", "Workspace Rubberbox Selection",
    "Note Unselected Label", "Note Selected Label", "Timeline Background",
    "Timeline Selected Range Active", "Timeline Selected Range Inactive",
    "Timeline Normal Text", "Timeline Selected Text", "Timeline Grid", "Timeline Selected Grid",
    "Timeline Playhead", "Phrase Selected Note", "Timeline Vertical Bar Selected Color",
    "Timeline Vertical Bar Unselected Color", "PLAY button color", "STOP button color",
    "LOOP button color", "RECORD button color", "FF/REW button color",
    "METRONOME button color", "CLEAR button color", "GENERATE button color",
    "DICE button color", "File menu button color", "Track button color", "Mode button color",
    "PALETTE button color", "UNDO/REDO button color", "Chord Outside Scale",
    "Selected letter color", "Deselected letter color", "Icon color", "Hover color",
    "Rest arrow color", "Hold arrow color", "Motive 'A' color", "Motive 'B' color",
    "Motive 'C' color", "Motive 'D' color", "Motive 'E' color", "Motive 'F' color",
    "Motive 'G' color", "Motive 'H' color",
};

// Looks a token up by walking the colour manager's table. Names are written into a 64-byte buffer,
// so table names have to fit in it. An unknown token yields an empty string, the same result as a
// token registered without a name.
std::string TokenName(uint32_t token)
{
    UIColorManager* colours = UIColorManager::Default();
    for (int i = 0; i < colours->CountColors(); i++)
    {
        char name[64];
        uint32_t t = 0;
        colours->ColorAt(i, name, &t);
        if (t == token)
            return name;
    }
    return "";
}

} // namespace

TEST(ColorSettingsPage, ColourRowsInTableOrderWithTransparencyRule)
{
    PagesRig rig;
    UIColorManager* colours = UIColorManager::Default();
    // A nameless token restored from a file gets no row.
    colours->RegisterRGBColor(0x7A0000, 0xFF112233, "");
    ASSERT_NE(rig.BuildColorPage(), nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < rig.editor->CountColorSettingsRows(); i++)
    {
        const CantivoEditor::ColorSettingsRow row = rig.editor->ColorSettingsRowAt(i);
        // Kind 1 is a colour row; numeric menus have larger kinds and hold another element type,
        // so they must be skipped before the cast below.
        if (row.kind != 1)
            continue;
        auto* control = static_cast<UIColorControl*>(row.element);
        // GetColor gives the token here, not an RGB value, which is why it can be used for the
        // name, indirection and colour lookups.
        const uint32_t token = control->GetColor();
        names.push_back(TokenName(token));
        char name[64] = {};
        std::snprintf(name, sizeof(name), "%s", names.back().c_str());
        const size_t length = std::strlen(name);
        const bool indirect = colours->IsTokenAnIndirectionOf(token) != 0;
        // The alpha is the top byte: 0xFF112233 >> 24 is 0xFF, which is opaque and gives no
        // transparency by itself. A name ending in a space asks for it even when the colour is
        // opaque. A token that points to another one never gets it, whatever its alpha or name.
        const bool expected = !indirect && ((colours->GetRGBColor(token) >> 24) < 0xFF ||
                                            (length > 0 && name[length - 1] == ' '));
        EXPECT_EQ(control->HasTransparency(), expected) << name;
        if (indirect)
        {
            EXPECT_FALSE(control->HasTransparency()) << name;
        }
    }
    // Fatal on purpose, because the loop below indexes kColourNames by row. A row for the nameless
    // token would make the count one too high and stop here.
    ASSERT_EQ(names.size(), std::size(kColourNames));
    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ(names[i], kColourNames[i]) << i;
}

TEST(ColorSettingsPage, NumericMenusMarkTheClampedItem)
{
    struct Case
    {
        uint32_t token;
        int32_t value;
        int marked;
    };
    // Values outside a menu's range are pulled to its ends: for 0xEEFFFF, -5 marks item 0 and 500
    // marks item 3. Menu 0x84FFFF holds a list of sizes, so the value is not the index: 12 marks
    // item 2 and 30 marks item 11, while 11 lies inside the range but equals no item and gives -1.
    // 0x87FFFF has no menu, so it gives -1 as well.
    const Case cases[] = {
        {0xEEFFFF, -5, 0},  {0xEEFFFF, 500, 3},  {0xEEFFFF, 2, 2},   {0xB6FFFF, 6, 6},
        {0x3DFFFF, 16, 16}, {0x3DFFFF, 17, 16},  {0x84FFFF, -3, 0},  {0x84FFFF, 0, 0},
        {0x84FFFF, 12, 2},  {0x84FFFF, 11, -1},  {0x84FFFF, 30, 11}, {0x84FFFF, 500, 11},
        {0x87FFFF, 1, -1},  {0x85FFFF, 300, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorMenuMarkedIndex(c.token, c.value), c.marked)
            << std::hex << c.token << std::dec << " " << c.value;

    PagesRig rig;
    UIColorManager* colours = UIColorManager::Default();
    // Both values are set before the page is built, so this checks the marks made during building;
    // the refresh path has its own test. 11 matches no scrollbar item and leaves the label at
    // "Select", while 300 is clamped to shading item 6.
    colours->SetRGBColor(0x84FFFF, 11);
    colours->SetRGBColor(0xB6FFFF, 300);
    rig.BuildColorPage();
    // Twelve menus; the slider rounding token gets none.
    int menus = 0;
    // The comparison adds 1 for each row that is not a colour row, since colour rows have kind 1.
    for (int i = 0; i < rig.editor->CountColorSettingsRows(); i++)
        menus += rig.editor->ColorSettingsRowAt(i).kind > 1;
    EXPECT_EQ(menus, 12);
    EXPECT_EQ(rig.Menu(0x870000), nullptr);
    UIMenuField* scrollbar = rig.Menu(0x840000);
    ASSERT_NE(scrollbar, nullptr);
    EXPECT_EQ(MarkedIndex(scrollbar), -1);
    EXPECT_STREQ(scrollbar->MenuLabel(), "Select");
    UIMenuField* shading = rig.Menu(0xB60000);
    ASSERT_NE(shading, nullptr);
    EXPECT_EQ(MarkedIndex(shading), 6);
    EXPECT_STREQ(shading->MenuLabel(), "Glassy Dark");
}

TEST(ColorSettingsPage, ThemeChangeRemarksMenusWithoutRebuilding)
{
    PagesRig rig;
    UIColorManager* colours = UIColorManager::Default();
    rig.BuildColorPage();
    // These pointers are kept across the changes below. Finding the same pointer again after a
    // refresh shows that the row was updated in place and not replaced.
    UIMenuField* scrollbar = rig.Menu(0x840000);
    UIMenuField* rounding = rig.Menu(0xB30000);
    ASSERT_NE(scrollbar, nullptr);
    ASSERT_NE(rounding, nullptr);
    // Setting a value does not by itself count as a refresh here; UpdateUISettingsPanelV3 is
    // called after both. 20 is then item 6 of the scrollbar menu, and -5 is clamped to item 0 of
    // the rounding menu.
    colours->SetRGBColor(0x84FFFF, 20);
    colours->SetRGBColor(0xB3FFFF, -5);
    rig.editor->UpdateUISettingsPanelV3();
    EXPECT_EQ(rig.Menu(0x840000), scrollbar);
    EXPECT_EQ(MarkedIndex(scrollbar), 6);
    EXPECT_STREQ(scrollbar->MenuLabel(), "20 Pixels");
    EXPECT_EQ(MarkedIndex(rounding), 0);

    // 'Them' applies the built-in theme and refreshes the same rows.
    PMessage theme(p_fourcc("Them"));
    theme.AddString("theme", "Dark V5");
    // The message goes straight to the window's handler, without a message loop, so the theme is
    // applied and the rows refreshed by the time the call returns.
    mainwindow_message_handler(rig.editor, &theme);
    EXPECT_EQ(rig.Menu(0x840000), scrollbar);
    // The expected mark is computed from the value the theme left in the colour manager, so the
    // test does not depend on the theme's own numbers.
    EXPECT_EQ(MarkedIndex(rounding),
              ColorMenuMarkedIndex(0xB3FFFF, static_cast<int32_t>(colours->GetRGBColor(0xB30000))));
    EXPECT_EQ(MarkedIndex(scrollbar),
              ColorMenuMarkedIndex(0x84FFFF, static_cast<int32_t>(colours->GetRGBColor(0x840000))));

    // Without a page (deleted with its window) the refresh does nothing.
    delete rig.page;
    // Cleared so that the rig's destructor does not delete the page a second time. Deleting the
    // page must also empty the editor's row list, because the refresh below would otherwise reach
    // freed menus.
    rig.page = nullptr;
    EXPECT_EQ(rig.editor->CountColorSettingsRows(), 0);
    rig.editor->UpdateUISettingsPanelV3();
}

TEST(ColorSettingsPage, NumericMenuHandlerUsesWhatItWasBuiltWith)
{
    PagesRig rig;
    UIColorManager* colours = UIColorManager::Default();
    rig.BuildColorPage();
    UIMenuField* edges = rig.Menu(0xB50000);
    ASSERT_NE(edges, nullptr);
    // Item 3 of this menu stands for the value 3, which is what the last check looks for.
    PMessage* message = edges->Menu()->ItemAt(3)->Message();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->what, p_fourcc("!!CM"));
    ASSERT_TRUE(static_cast<bool>(message->ReplyHandler()));
    // A message whose items were changed on the way: the handler ignores them.
    PMessage forged(*message);
    // The copy carries the reply handler along. Each item is removed before it is added again, so
    // the forged value is the only one under that name. The window pointer is not a real object,
    // so a handler that read it from the message would touch invalid memory.
    forged.RemoveName("window");
    forged.AddPointer("window", reinterpret_cast<void*>(0x1234));
    forged.RemoveName("token");
    forged.AddInt32("token", 0xF00000);
    EXPECT_TRUE(forged.ReplyHandler()(&forged, nullptr));
    // The 3 arrives in the token the menu was built for, although the message named 0xF00000.
    EXPECT_EQ(colours->GetRGBColor(0xB50000), 3u);
}

TEST(ColorSettingsPage, FontRowsFollowTheAdjustmentSetting)
{
    for (int allow : {0, 1})
    {
        // A new rig for each setting, with both fields set before the page is built from them.
        PagesRig rig;
        rig.editor->allowFontAndStyleAdjustment = allow;
        rig.editor->fontSizeDelta = 4;
        UIElement* page = rig.BuildColorPage();
        std::vector<UITextControl*> fields;
        Collect(page, fields);
        // The two text fields exist only when adjustment is allowed. The size buttons below are
        // expected in both cases, and a delta of 4 selects "16 pt" and leaves "12 pt" off.
        EXPECT_EQ(fields.size(), allow != 0 ? 2u : 0u);
        UIButton* size16 = FindButton(page, "16 pt");
        UIButton* size12 = FindButton(page, "12 pt");
        ASSERT_NE(size16, nullptr);
        ASSERT_NE(size12, nullptr);
        EXPECT_EQ(size16->State(), 1);
        EXPECT_EQ(size12->State(), 0);
    }
}

TEST(ColorSettingsPage, ScrollingResetAndShadingPresets)
{
    PagesRig rig;
    UIElement* page = rig.BuildColorPage();
    // Each of the four starts away from its reset value, so one that Reset forgets is noticed: 7
    // becomes 50, 99 becomes 4, 3 becomes 0.25 and 0 becomes 0.5.
    max_scrolling_delta_y = 7;
    scrolling_delta_mousewheel = 99;
    scrolling_delta_accelerate = 3;
    scrolling_delta_decelerate = 0;
    UIButton* reset = FindButton(page, "Reset");
    ASSERT_NE(reset, nullptr);
    reset->DoPress();
    EXPECT_EQ(max_scrolling_delta_y.load(), 50.0f);
    EXPECT_EQ(scrolling_delta_mousewheel.load(), 4.0f);
    EXPECT_EQ(scrolling_delta_accelerate.load(), 0.25f);
    EXPECT_EQ(scrolling_delta_decelerate.load(), 0.5f);

    std::vector<UIMenuField*> fields;
    Collect(page, fields);
    UIMenuField* presets = nullptr;
    // The presets menu is recognised by having exactly five items. If another menu on the page
    // gets five items, this search, and the same one in the preview test, needs a different
    // criterion, because the last match wins.
    for (UIMenuField* f : fields)
        if (f->Menu()->CountItems() == 5)
            presets = f;
    ASSERT_NE(presets, nullptr);
    velo0_delta_hue = 30;
    UIMenuItem* darker = presets->Menu()->ItemAt(0);
    ASSERT_TRUE(static_cast<bool>(darker->callback));
    // Preset items act through a callback instead of a message, so the test calls it directly.
    darker->callback(darker);
    EXPECT_EQ(velo0_delta_hue, 0);
    const int expected[6] = {50, 240, 128, 240, 250, 80};
    // Saturation for velocities 0, 64 and 128, then brightness for the same three. The sliders
    // come in this order on the page, so index k means the same quantity in all three arrays.
    const int actual[6] = {velo0_sat, velo64_sat, velo128_sat, velo0_bri, velo64_bri, velo128_bri};
    std::vector<UISliderControl*> sliders;
    Collect(page, sliders);
    ASSERT_EQ(sliders.size(), 6u);
    for (int k = 0; k < 6; k++)
    {
        EXPECT_EQ(actual[k], expected[k]) << k;
        // The preset has to move the sliders as well as the variables, or the page would show
        // stale positions.
        EXPECT_EQ(static_cast<int>(sliders[static_cast<size_t>(k)]->Value()), expected[k]) << k;
    }
}

// Draws the preview as its page lays it out: a bitmap of its frame.
std::vector<uint32_t> DrawPreview(PhraseEditorElement2* preview)
{
    float width = 0, height = 0;
    // The size comes from the element itself, with a height of at least 24 so that there is an
    // area to draw into. The frame and the bitmap use the same size.
    preview->GetPreferredSize(&width, &height);
    preview->MoveTo(PPoint(0, 0), false);
    preview->ResizeTo(width, std::max(height, 24.0f), false);
    PBufferWindow bitmap(PRect(0, 0, width, std::max(height, 24.0f)), 4);
    preview->Render(&bitmap);
    const auto* pixels = reinterpret_cast<const uint32_t*>(bitmap.pixels);
    // Copies the pixels out, since the bitmap and its buffer end with this function. The casts
    // make the multiplication happen in size_t.
    return std::vector<uint32_t>(pixels, pixels + size_t(bitmap.width) * size_t(bitmap.height));
}

TEST(ColorSettingsPage, VelocityPreviewShowsTheSlidersShading)
{
    // These shading values are global and outlive the rig. They are put back at the end so that
    // the sliders and presets used here do not affect later tests.
    const int saved[6] = {velo0_sat, velo64_sat, velo128_sat, velo0_bri, velo64_bri, velo128_bri};
    PagesRig rig;
    UIElement* page = rig.BuildColorPage();
    std::vector<PhraseEditorElement2*> elements;
    Collect(page, elements);
    ASSERT_EQ(elements.size(), 1u);
    PhraseEditorElement2* preview = elements[0];
    EXPECT_STREQ(preview->Name(), "phrase_preview");
    EXPECT_STREQ(preview->HelpText(), "Velocity Preview");
    EXPECT_EQ(preview->edit_flags, 0x200000180E2ull);
    EXPECT_EQ(preview->edit_mode, 6);
    EXPECT_EQ(preview->coloring_scheme, 139);
    EXPECT_EQ(preview->view_start, 0);
    // The view covers the phrase exactly: sixteen notes of 64 ticks make 1024.
    EXPECT_EQ(preview->view_end, 1024);

    // One phrase of sixteen rendered notes: pitch 60, 64 ticks apart,
    // velocities 0, 7, 15 ... 119, on a track of its own colour.
    ASSERT_EQ(preview->phrase_list.CountItems(), 1);
    PhraseInstance* phrase = preview->phrase_list.ItemAt(0);
    ASSERT_NE(phrase->GetTrack(), nullptr);
    EXPECT_EQ(phrase->Length(), 1024);
    const auto& notes = phrase->renderedNotes.events;
    ASSERT_EQ(notes.CountItems(), 16);
    for (int i = 0; i < 16; i++)
    {
        EXPECT_EQ(notes.ItemAt(i).start, 64 * i) << i;
        EXPECT_EQ(notes.ItemAt(i).length, 64) << i;
        // Note 0 is a special case because 8 * 0 - 1 would be -1. Note 2 gives 15 and note 15
        // gives 119.
        EXPECT_EQ(notes.ItemAt(i).velocityLevel, i == 0 ? 0 : 8 * i - 1) << i;
    }

    // The sliders and the presets change what it draws; the drawn notes
    // differ by velocity.
    std::vector<UISliderControl*> sliders;
    Collect(page, sliders);
    ASSERT_EQ(sliders.size(), 6u);
    const std::vector<uint32_t> before = DrawPreview(preview);
    ASSERT_FALSE(before.empty());
    // Index 3 is the brightness for velocity 0, after the three saturation sliders.
    UISliderControl* bright0 = sliders[3];
    // Picks a value far from the current one so the drawing must differ: from 240 it goes to 10,
    // from 50 to 250.
    const int target = velo0_bri > 128 ? 10 : 250;
    // The slider's own value is whole for its "%.0f" format; the stored
    // int is that value.
    bright0->SetValue(static_cast<float>(target) + 0.3f, 3);
    // Runs the slider's callback by hand, which stores the value in velo0_bri. With a target of
    // 10, the slider was given 10.3 and the stored value must be 10.
    bright0->callback(bright0, 0);
    EXPECT_EQ(velo0_bri, target);
    const std::vector<uint32_t> slid = DrawPreview(preview);
    ASSERT_EQ(slid.size(), before.size());
    EXPECT_NE(slid, before) << "a slider move changes the preview's notes";

    std::vector<UIMenuField*> fields;
    Collect(page, fields);
    UIMenuField* presets = nullptr;
    for (UIMenuField* f : fields)
        if (f->Menu()->CountItems() == 5)
            presets = f;
    ASSERT_NE(presets, nullptr);
    UIMenuItem* lighter = presets->Menu()->ItemAt(1);
    lighter->callback(lighter);
    // Compared with the drawing made after the slider move, not the first one, so the preset must
    // cause a change of its own.
    EXPECT_NE(DrawPreview(preview), slid) << "a preset changes the preview's notes";

    velo0_sat = saved[0], velo64_sat = saved[1], velo128_sat = saved[2];
    velo0_bri = saved[3], velo64_bri = saved[4], velo128_bri = saved[5];
}

TEST(ColorSettingsPage, ThemeExportReportsFailureAndRoundTrips)
{
    PagesRig rig;
    UIColorManager* colours = UIColorManager::Default();
    // Export does not create missing folders; it returns -1.
    EXPECT_EQ(colours->Export(rig.Path("missing/folder/a.zarnTHEME").c_str()), -1);
    // A folder in the way: the rename fails and no temporary file is left.
    std::filesystem::create_directories(rig.Path("taken.zarnTHEME"));
    EXPECT_EQ(colours->Export(rig.Path("taken.zarnTHEME").c_str()), -1);
    int entries = 0;
    // rfind with position 0 tests for a prefix, so this counts leftovers whatever follows ".tmp"
    // in their names.
    for (auto& e : std::filesystem::directory_iterator(rig.Path("")))
        entries += e.path().filename().string().rfind("taken.zarnTHEME.tmp", 0) == 0;
    EXPECT_EQ(entries, 0);

    const std::string path = rig.Path("mine.zarnTHEME");
    colours->SetRGBColor(0xB3FFFF, 7);
    ASSERT_EQ(colours->Export(path.c_str()), 0);
    // Overwrites the exported 7, so the value read at the end can only have come from the file. It
    // is written through 0xB3FFFF and read through 0xB30000; both forms reach the same setting.
    colours->SetRGBColor(0xB3FFFF, 2);
    ASSERT_EQ(colours->Import(path.c_str()), 0);
    EXPECT_EQ(colours->GetRGBColor(0xB30000), 7u);
}

TEST(AboutPage, ExtendedVersionInfoForEveryFlagSet)
{
    for (int flags = 0; flags < 8; flags++)
    {
        // The three low bits of flags run through all eight combinations.
        const bool name = flags & 1, version = flags & 2, date = flags & 4;
        // The platform part is always present. The first two parts carry their own trailing space
        // and the build part a leading one, so no combination has doubled or dangling spaces.
        // Flags 0 leaves just "(VST3 x64)".
        std::string expected = std::string(name ? "Cantivo " : "") +
                               (version ? "Version 1.6.0 " : "") + "(VST3 x64)" +
                               (date ? " (Built on Jun 14 2026)" : "");
        EXPECT_STREQ(GetExtendedVersionInfo(nullptr, name, version, date).String(),
                     expected.c_str())
            << flags;
    }
}

TEST(AboutPage, HistorySplitsAtMost128LinesWithTabsAndHeadings)
{
    // A leading '=' makes a heading, a carriage return ends a line, and a tab divides a line into
    // its text and an extra part.
    std::string text = "=v2.0\rplain\rwith\tmore text\r";
    for (int i = 0; i < 200; i++)
        text += "line " + std::to_string(i) + "\r";
    VersionHistory history;
    // 203 lines go in and the result is cut at the limit without failing. Three lines precede the
    // numbered ones, so index 127 holds number 127 - 3 = 124.
    EXPECT_EQ(SplitVersionHistory(text.c_str(), history), kMaxHistoryLines);
    EXPECT_STREQ(history.lines[2].String(), "with");
    EXPECT_TRUE(history.hasExtra[2]);
    EXPECT_STREQ(history.extra[2].String(), "more text");
    EXPECT_FALSE(history.hasExtra[1]);
    EXPECT_STREQ(history.lines[127].String(), "line 124");
    // No carriage return at the end: the rest is the last line.
    EXPECT_EQ(SplitVersionHistory("a\rb", history), 2);
    EXPECT_STREQ(history.lines[1].String(), "b");

    // The same history object is filled again. Three lines, one of them with an extra part, give
    // four list rows, because the extra part gets a row of its own.
    SplitVersionHistory("=v2.0\rplain\rwith\tmore", history);
    UIList* list = BuildVersionHistoryList(history);
    ASSERT_EQ(list->CountItems(), 4);
    auto rowOf = [list](int i) { return list->ItemAt(i)->Element(); };
    // Heading: no bullet; plain line: bullet then text; extra: indented row.
    EXPECT_EQ(rowOf(0)->CountChildren(), 1);
    EXPECT_STREQ(rowOf(1)->ChildAt(0)->Name(), "bullet");
    EXPECT_STREQ(rowOf(2)->ChildAt(0)->Name(), "bullet");
    // The name may be null, and building a std::string from a null pointer is undefined, so an
    // empty string takes its place.
    EXPECT_NE(std::string(rowOf(3)->ChildAt(0)->Name() ? rowOf(3)->ChildAt(0)->Name() : ""),
              "bullet");
    delete list;

    // The built-in tables: built once, the same for every caller and thread.
    const VersionHistory* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread gets its own copy of i and writes a separate slot, so the slots need no lock.
    // They are read only after the joins below.
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&seen, i] { seen[i] = &BuiltInVersionHistory(); });
    for (std::thread& t : threads)
        t.join();
    for (const VersionHistory* h : seen)
        EXPECT_EQ(h, &BuiltInVersionHistory());
    EXPECT_EQ(BuiltInVersionHistory().count, 8);
    EXPECT_STREQ(BuiltInVersionHistory().lines[0].String(), "=v1.6.0 (June 15, 2026)  ");
}

// The history names the keys an X11 user presses for the note gestures: the
// key of the one modifier table's row for the bit each gesture reads.
TEST(AboutPage, HistoryNamesTheX11KeysTheGesturesRead)
{
    std::string shown;
    // Lines are joined with a newline, so a phrase searched for below cannot match across two
    // lines.
    for (int i = 0; i < BuiltInVersionHistory().count; i++)
        shown += std::string(BuiltInVersionHistory().lines[i].String()) + "\n";

    // Toggling a note's selection reads the Control bit; splitting or gluing
    // and the scissors/glue cursor read the Option bit.
    const struct
    {
        const char* gesture;
        uint32_t bit;
    } gestures[] = {{"-click to select", kModifierControl},
                    {"-click to split/glue notes", kModifierOption},
                    {" key shows scissors/glue cursor", kModifierOption}};
    std::vector<size_t> named;
    for (const auto& g : gestures)
    {
        // The key name comes from the modifier table and not from a literal here, so changing the
        // table without the history text makes this search fail.
        const std::string expected = keynames::X11KeyFor(g.bit) + g.gesture;
        const size_t at = shown.find(expected);
        EXPECT_NE(at, std::string::npos) << expected << " in\n" << shown;
        // Keeps where the phrase starts, which is also where the key's name starts. The search
        // below compares against these positions.
        named.push_back(at);
    }
    // Every key named before a click or a key press is one of those.
    for (const char* key : {"Shift", "Ctrl", "Control", "Cmd", "Command", "Option", "Alt",
                            "Super", "Meta"})
        for (const char* after : {"-click", " key "})
        {
            // A hit counts as known only if it starts at one of the recorded positions. A history
            // line that names a key for another click or key press therefore needs its own entry
            // in gestures.
            const std::string phrase = std::string(key) + after;
            for (size_t at = shown.find(phrase); at != std::string::npos;
                 at = shown.find(phrase, at + 1))
                EXPECT_NE(std::find(named.begin(), named.end(), at), named.end())
                    << phrase << " at " << at;
        }
}

TEST(AboutPage, IntervalMarksAndButtons)
{
    struct Case
    {
        int32_t interval;
        const char* label;
    };
    // Intervals are in seconds: 604800 is 7 * 86400 and 2592000 is 30 * 86400. A value that
    // matches no item, negative ones included, is shown as "Select".
    const Case cases[] = {{0, "Never"}, {86400, "Daily"}, {604800, "Weekly"},
                          {2592000, "Monthly"}, {1234, "Select"}, {-1, "Select"}};
    for (const Case& c : cases)
    {
        PagesRig rig;
        // Set before the panel is generated, since the menu label is checked without any refresh
        // in between.
        rig.editor->updateCheckInterval = c.interval;
        UIElement* page = rig.editor->GenerateAboutPanel();
        EXPECT_EQ(rig.editor->updateState, 2);
        EXPECT_NE(rig.editor->UpdateButton(), nullptr);
        EXPECT_NE(rig.editor->UpdateStatusText(), nullptr);
        std::vector<UIMenuField*> fields;
        Collect(page, fields);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_STREQ(fields[0]->MenuLabel(), c.label) << c.interval;
        // The interval item writes the editor's registered variable.
        PMessage* daily = fields[0]->Menu()->ItemAt(1)->Message();
        ASSERT_NE(daily, nullptr);
        // Passing the item's message to the window's handler stands for choosing "Daily". The
        // variable must then hold 86400 whatever interval the case started with.
        mainwindow_message_handler(rig.editor, daily);
        EXPECT_EQ(rig.editor->updateCheckInterval, 86400);
        for (const char* label : {"['upda'] Check for updates", "['mail'] Send bug report",
                                  "['mail'] Send feature request", "['foru'] Support forum",
                                  "['book'] Open user guide"})
            EXPECT_NE(FindButton(page, label), nullptr) << label;
        // This page was never stored in the rig, so the test deletes it itself, while the editor
        // still exists.
        delete page;
    }
}
