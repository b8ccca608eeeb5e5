// The "User Interface" settings page: theme menu, a row per colour token of
// the colour manager, the numeric style menus, fonts, smooth scrolling and
// the velocity shading of notes. The editor keeps the page's rows so a theme
// change can re-mark them without rebuilding the page.
#include "CantivoEditor.h"

#include "BasicChord.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "PhraseDef.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"
#include "SmoothScroll.h"
#include "TickSnapping.h"
#include "Track.h"
#include "UIBackground.h"
#include "UICheckBox.h"
#include "UIColorControl.h"
#include "UIColorManager.h"
#include "UILabelGroup.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIStringItem.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UISliderControl.h"
#include "UIString.h"
#include "UITextControl.h"
#include "UIUniversalControllerT.h"
#include "UIValueSelector.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

using IntController = UIUniversalControllerT<int>;

constexpr uint32_t kWindowBackground = 0xF00000;
// Unlike the other numeric tokens, this one stores a pixel width and not the position of the
// chosen item, so ItemValue and ColorMenuMarkedIndex both branch on it. A change to one of them
// has to be mirrored in the other.
constexpr uint32_t kScrollbarWidthToken = 0x84FFFF;
constexpr const char* kRestartNotice = "Please restart Cantivo for the changes to take effect";

// One numeric-token menu: item labels, values from 0 unless given.
struct NumericMenu
{
    // The low 16 bits of every token in the table are ones. The page relies on this: a row keeps
    // just the upper byte, as 0xB50000, and the refresh rebuilds 0xB5FFFF by setting those bits
    // again.
    uint32_t token;
    std::vector<const char*> items;
    const char* help;
};

// The lists are built once, on the first call, and live until the program ends. FindNumericMenu
// hands out pointers into the returned vector, so it must not be changed or reallocated after
// that.
const std::vector<NumericMenu>& NumericMenus()
{
    static const std::vector<const char*> tabShading = {"No Shading", "Light Shading ",
                                                        "Medium Shading", "Strong Shading"};
    static const std::vector<const char*> borders = {"No Border", "1-Pixel Border",
                                                     "2-Pixel Border", "3-Pixel Border",
                                                     "4-Pixel Border"};
    static const std::vector<const char*> radius8 = {
        "None",           "1-Pixel Radius", "2-Pixel Radius", "3-Pixel Radius", "4-Pixel Radius",
        "5-Pixel Radius", "6-Pixel Radius", "7-Pixel Radius", "8-Pixel Radius"};
    static const std::vector<const char*> shadings = {
        "No Shading",   "Light Shading ", "Medium Shading", "Strong Shading",
        "Glassy Light", "Glassy Medium",  "Glassy Dark"};
    static const std::vector<const char*> radius16 = {
        "None",            "1-Pixel Radius",  "2-Pixel Radius",  "3-Pixel Radius",
        "4-Pixel Radius",  "5-Pixel Radius",  "6-Pixel Radius",  "7-Pixel Radius",
        "8-Pixel Radius",  "9-Pixel Radius",  "10-Pixel Radius", "11-Pixel Radius",
        "12-Pixel Radius", "13-Pixel Radius", "14-Pixel Radius", "15-Pixel Radius",
        "16-Pixel Radius"};
    // The order here does not decide the order on the page, which follows the colour manager's
    // table. For menus whose value is the item position, inserting an item in the middle shifts
    // the meaning of values already stored, so new items belong at the end.
    static const std::vector<NumericMenu> menus = {
        {0xEEFFFF, tabShading, "Specify unselected tab shading."},
        {0xEFFFFF, tabShading, "Specify selected tab shading."},
        {0xB5FFFF, borders, "Specify button edge style."},
        {0xB3FFFF, radius8, "Specify button corner rounding"},
        {0xB6FFFF, shadings, "Specify button shading."},
        {0xC5FFFF, borders, "Specify 'selected' button edge style."},
        {0xC3FFFF, radius8, "Specify 'selected' button corner rounding"},
        {0xC6FFFF, shadings, "Specify 'selected' button shading."},
        {kScrollbarWidthToken,
         {"Auto", "10 Pixels", "12 Pixels", "14 Pixels", "16 Pixels", "18 Pixels", "20 Pixels",
          "22 Pixels", "24 Pixels", "26 Pixels", "28 Pixels", "30 Pixels"},
         "Specify scrollbar width. Touch this only when you know what you are doing."},
        {0x85FFFF,
         {"None", "10 %", "20 %", "30 %", "40 %", "50 %", "60 %", "70 %", "80 %", "90 %",
          "100 %"},
         "Specify scrollbar bevel strength"},
        {0x3CFFFF, borders, "Specify modal pop-up edge width."},
        {0x3DFFFF, radius16, "Specify corner rounding for modal pop-ups"},
    };
    return menus;
}

// Returns null for a token without a menu. Callers treat that as a normal case: the page builds no
// row for it, and ColorMenuMarkedIndex answers -1.
const NumericMenu* FindNumericMenu(uint32_t token)
{
    for (const NumericMenu& menu : NumericMenus())
        if (menu.token == token)
            return &menu;
    return nullptr;
}

// The value an item of a numeric menu stores.
int ItemValue(uint32_t token, int index)
{
    // Item 0, "Auto", stores 0. The others store the width named in their label: item 1 gives 8 +
    // 2 * 1 = 10 and item 11 gives 8 + 2 * 11 = 30. The labels must keep this even spacing for the
    // formula to hold.
    if (token == kScrollbarWidthToken)
        return index == 0 ? 0 : 8 + 2 * index;
    return index;
}

// One radio of the font-size row. The delta is what gets saved in fontSizeDelta, and the font is
// used to draw the radio's own label at the size it offers.
struct FontSizeChoice
{
    const char* label;
    const char* font;
    int delta;
};

// The delta is the point size minus 12, so "11 pt" is -1 and "28 pt" is 16. The steps widen after
// 20 pt, which leaves gaps: a stored delta of 9 matches no entry and no radio is shown as chosen.
constexpr FontSizeChoice kFontSizes[] = {
    {"11 pt", "system-1", -1}, {"12 pt", "system+0", 0},  {"13 pt", "system+1", 1},
    {"14 pt", "system+2", 2},  {"15 pt", "system+3", 3},  {"16 pt", "system+4", 4},
    {"17 pt", "system+5", 5},  {"18 pt", "system+6", 6},  {"19 pt", "system+7", 7},
    {"20 pt", "system+8", 8},  {"22 pt", "system+10", 10}, {"24 pt", "system+12", 12},
    {"28 pt", "system+16", 16},
};

struct ScrollingRow
{
    const char* label;
    float minimum, maximum, step;
    const char* format;
    const char* unit;
    // Points at the live setting, not at a copy. The page reads it with load and writes it with
    // store, so a change takes effect in the shared variable at once, with no apply step.
    std::atomic<float>* value;
    float reset;
    const char* help;
};

// The Reset handler pairs entry i of this table with the i-th selector created from it, so both
// must be walked in the same order and none may be skipped while building the rows.
const ScrollingRow kScrollingRows[] = {
    {"Maximum speed:", 1, 100, 1, "%.0f", "pixels/frame", &max_scrolling_delta_y, 50,
     "Scrolling maximum speed in pixels/frame"},
    {"Acceleration:", 0, 100, 0.25f, "%.2f", "pixels/event", &scrolling_delta_mousewheel, 4,
     "Acceleration when using the mousewheel or trackpad in pixels/event"},
    {"Acceleration (auto-scroll):", 0, 100, 0.05f, "%.2f", "pixels/frame",
     &scrolling_delta_accelerate, 0.25f,
     "Acceleration when using auto-scroll (when holding the arrow in a scrollbar or at the "
     "top/bottom of lists) in pixels/frame"},
    {"Deceleration:", 0, 100, 0.05f, "%.2f", "pixels/frame", &scrolling_delta_decelerate, 0.5f,
     "Deceleration in pixels/frame\nScrolling will slow down and stop sooner for bigger values."},
};

struct ShadingPreset
{
    // Identifies the preset inside the menu handler. The codes must differ, because the handler's
    // search does not stop at the first match: two presets sharing a code would both be applied
    // and the later one would win.
    uint32_t code;
    const char* label;
    int values[6]; // saturation 0/64/127, brightness 0/64/127
};

constexpr ShadingPreset kShadingPresets[] = {
    {0x30303031, "Higher Velocity -> Darker Notes", {50, 240, 128, 240, 250, 80}},
    {0x30303032, "Higher Velocity -> Lighter Notes", {128, 240, 50, 80, 250, 240}},
    {0x30303033, "Higher Velocity -> More Saturated Notes", {0, 140, 255, 220, 250, 250}},
    {0x30303034, "Higher Velocity -> Less Saturated Notes", {255, 140, 0, 250, 250, 220}},
    {0x30303035,
     "Grey (Velocity 0) -> White (Velocity 64) -> Max. Saturation (Velocity 127)",
     {50, 24, 255, 38, 255, 255}},
};

// The index ties four things together: these variables, the labels below, the values of a preset
// and the sliders. Entries 0 to 2 are saturation and 3 to 5 brightness, and the slider layout also
// depends on that split. Reorder one and all of them must follow.
int32_t* const kShadingValues[6] = {&velo0_sat, &velo64_sat, &velo128_sat,
                                    &velo0_bri, &velo64_bri, &velo128_bri};
const char* const kShadingLabels[6] = {"Vel=0 Saturation",  "Vel=64 Saturation",
                                       "Vel=127 Saturation", "Vel=0 Brightness",
                                       "Vel=64 Brightness",  "Vel=127 Brightness"};

// The velocity preview: sixteen notes of rising velocity on a track of its
// own, drawn with the shading the sliders set.
constexpr EditingFlags2 kPreviewFlags = 0x200000180E2ull;
constexpr EditingMode2 kPreviewMode = 6;
// The velocity formula in the constructor limits this count. Sixteen notes end at 8 * 15 - 1 =
// 119, a seventeenth would reach 127, and an eighteenth would give 135, which does not fit a
// signed char.
constexpr int kPreviewNotes = 16;
constexpr int kPreviewNoteLength = 64;
// Has to stay the product of the two constants above, 16 * 64 = 1024, so that the phrase ends
// exactly where its last note ends.
constexpr int kPreviewLength = 1024;

// The track is a member of this class while the phrase drawn on it belongs to the base class. The
// two therefore have different lifetimes, which the destructor has to bridge.
class VelocityPreview : public PhraseEditorElement2
{
public:
    explicit VelocityPreview(float width)
        : PhraseEditorElement2(nullptr, kPreviewFlags, kPreviewMode),
          m_track(kTrackInstrument, 1, nullptr, nullptr, false)
    {
        SetName("phrase_preview");
        SetHelpText("Velocity Preview");
        m_track.SetColor(ui_hcl_color(0xFF0000FFu));

        auto* phrase = new PhraseInstance(nullptr);
        phrase->track = &m_track;
        for (int i = 0; i < kPreviewNotes; i++)
        {
            PhraseNoteEvent note;
            note.start = i * kPreviewNoteLength;
            note.length = kPreviewNoteLength;
            note.flags = kNoteAbsolute;
            note.noteValue = 60;
            // Gives 0, 7, 15, 23 and so on up to 119. The first note is handled apart because the
            // formula would give it -1.
            note.velocityLevel = static_cast<signed char>(i == 0 ? 0 : 8 * i - 1);
            phrase->def.noteList.events.AddItem(note);
        }
        phrase->SetPosition(0);
        phrase->SetLength(kPreviewLength);
        // The rendered notes are seeded with the phrase's own notes before RenderV2 runs over the
        // full length with a C major triad and a major scale. Both harmony objects are locals, so
        // they exist just for the duration of this constructor.
        phrase->renderedNotes = phrase->def.noteList;
        static const short majorSteps[7] = {0, 2, 4, 5, 7, 9, 11};
        Scale major("Major", 7, majorSteps);
        short triad[3] = {0, 4, 7};
        BasicChord chord("tmp", 3, triad, 0, -1, 0);
        phrase->RenderV2(0, kPreviewLength, &chord, &major, false, false, false);
        // The element owns its phrases.
        AddPhrase(phrase);

        wanted_height = 10;
        view_start = phrase->Position();
        view_end = phrase->Position() + SnapCeil(phrase->Length(), 256);
        SetPreferredWidth(width);
        minimum_height_in_notes = 1;
        // Snap and grid both equal the note length, so the grid has one step per note: 1024 / 64 =
        // 16.
        snap_step = kPreviewNoteLength;
        grid_step = kPreviewNoteLength;
        coloring_scheme = 139;
        overlap_dirty[0] = overlap_dirty[1] = true;
        // Both calculations come last, once the phrase has been added and the view range, wanted
        // height and width are set.
        CalculateHighestLowestNote();
        CalculatePreferredSize();
    }
    // This body runs first, then m_track is destroyed, then the base class is torn down. It is the
    // last point at which phrases and track both still exist, so the links have to be cut here;
    // otherwise the phrases would hold a pointer to a destroyed track.
    ~VelocityPreview() override
    {
        // The phrases outlive the track while the element deletes them.
        for (PhraseInstance* phrase : phrase_list)
            phrase->track = nullptr;
    }

private:
    Track m_track;
};

float TextWidth(const char* text, PFont* font = nullptr)
{
    // Stays 0 when there is no font engine. The page then gets a label width of 0, while the
    // slider width falls back to its lower bound of 220.
    int width = 0;
    if (PFontEngine* fonts = PFontEngine::Default())
        fonts->GetTextSize(text, &width, nullptr, font);
    return static_cast<float>(width);
}

// The fixed-size font of a font-size radio, with a reference for the
// caller (the radio's text takes its own). Not kept across pages: a font
// outlives neither its engine nor the engine's faces.
PFont* FontSizeLabelFont(size_t index)
{
    // Null without an engine, in which case the radio keeps the font it was created with. The
    // index is not checked, so it must be below the number of entries in kFontSizes.
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? engine->GetFont(kFontSizes[index].font, 0, 0) : nullptr;
}

// A font the engine keeps: the caller's reference is given back at once, the
// engine's own keeps the font alive as long as the engine.
PFont* EngineFont(PFont* (PFontEngine::*get)())
{
    PFontEngine* fonts = PFontEngine::Default();
    PFont* font = fonts != nullptr ? (fonts->*get)() : nullptr;
    // What is returned is a borrowed pointer. A caller that releases it again would take away a
    // reference it does not hold.
    if (font != nullptr)
        font->Release();
    return font;
}

PFont* HeadingFont()
{
    return EngineFont(&PFontEngine::GetSystemHeaderFont);
}

UIElement* HorizontalGroup()
{
    return new UIElement(HORIZONTAL, nullptr, 0, 0);
}

// Re-marks a numeric menu for value and refreshes its shown text.
void MarkNumericMenu(UIMenuField* field, uint32_t numericToken, int32_t value)
{
    UIPopUp* menu = field->Menu();
    const int marked = ColorMenuMarkedIndex(numericToken, value);
    // Every item is visited, not just the new one, so the mark left by the previous value is
    // cleared in the same pass. With an index of -1 no item matches and all marks go.
    for (int i = 0; i < menu->CountItems(); i++)
        menu->ItemAt(i)->SetMarked(i == marked);
    // Without a marked item there is no label to take over, so a neutral text is shown. This
    // happens for a scrollbar width of 11, for example, which lies between two items.
    if (marked < 0)
        field->SetMenuLabel("Select");
    else
        field->UpdateMenuLabel();
}

} // namespace

// Maps a stored value back to the item that stands for it, the inverse of ItemValue. The result is
// -1 for a token without a menu and for a scrollbar width that no item offers; other menus always
// yield a valid item.
int ColorMenuMarkedIndex(uint32_t numericToken, int32_t value)
{
    const NumericMenu* menu = FindNumericMenu(numericToken);
    if (menu == nullptr)
        return -1;
    const int last = static_cast<int>(menu->items.size()) - 1;
    if (numericToken == kScrollbarWidthToken)
    {
        // Zero and negative widths count as "Auto", and anything from 30 up shows as the last
        // item. The loop can therefore leave out both ends and compare items 1 to 10, which stand
        // for 10 to 28. A width of 14 gives item 3, while 5 or 13 gives -1.
        if (value <= 0)
            return 0;
        if (value >= 30)
            return last;
        for (int i = 1; i < last; i++)
            if (ItemValue(numericToken, i) == value)
                return i;
        return -1;
    }
    // A value outside the list is pulled to the nearest end: with five border items, 9 marks item
    // 4 and -2 marks item 0.
    return std::clamp<int32_t>(value, 0, last);
}

// The page's state: the list and its rows, valid while the page lives.
struct CantivoEditor::ColorPage
{
    CantivoEditor* editor = nullptr;
    UIList* list = nullptr;
    // The elements are borrowed; they sit in the list under the page's root. The vector keeps the
    // order in which the rows were added, and each entry's kind tells the refresh how to treat its
    // element.
    std::vector<ColorSettingsRow> rows;
    // Kept so that ForgetColorPage can silence the root's callback when the editor drops the page
    // before the root is destroyed.
    UIElement* root = nullptr;
};

namespace
{

// The page's root: lets the editor forget the rows when the page goes.
class ColorPageRoot : public UIBackground
{
public:
    explicit ColorPageRoot(std::function<void()> gone)
        : UIBackground(kWindowBackground), m_gone(std::move(gone))
    {
    }
    // The callback runs before the base class destructor. It frees the editor's record of the page
    // and does not touch the row elements.
    ~ColorPageRoot() override
    {
        if (m_gone)
            m_gone();
    }
    // Public so that ForgetColorPage can empty it. An empty function means the editor no longer
    // tracks this page.
    std::function<void()> m_gone;
};

} // namespace

// Drops the record alone; the page's elements are left as they are and may stay on screen. Calling
// it with no page recorded does nothing.
void CantivoEditor::ForgetColorPage()
{
    if (m_colorPage == nullptr)
        return;
    // The callback has to be cleared before the record is deleted. A root destroyed later would
    // otherwise compare its stale page pointer with the current one, and a new record allocated at
    // the same address would match and be deleted by mistake.
    if (auto* root = dynamic_cast<ColorPageRoot*>(m_colorPage->root))
        root->m_gone = nullptr;
    delete m_colorPage;
    m_colorPage = nullptr;
}

int CantivoEditor::CountColorSettingsRows() const
{
    return m_colorPage != nullptr ? static_cast<int>(m_colorPage->rows.size()) : 0;
}

// Returns a copy of the row. An index out of range, or no page, gives a null element; check the
// element and not the kind, since 0 is also the kind of ordinary rows.
CantivoEditor::ColorSettingsRow CantivoEditor::ColorSettingsRowAt(int index) const
{
    if (m_colorPage == nullptr || index < 0 || index >= CountColorSettingsRows())
        return {0, nullptr};
    return m_colorPage->rows[static_cast<size_t>(index)];
}

UIList* CantivoEditor::ColorSettingsList() const
{
    return m_colorPage != nullptr ? m_colorPage->list : nullptr;
}

// Builds the page from top to bottom and returns its root, whose destruction also ends the
// editor's record of it. Without a colour manager it returns null before touching anything, so a
// page recorded earlier stays in place.
UIElement* CantivoEditor::GenerateColorSettingsPanel()
{
    UIColorManager* colours = UIColorManager::Default();
    if (colours == nullptr)
        return nullptr;
    // Done before the table is counted, because the code below walks it by index, partly a second
    // time, and needs the count and positions to stay unchanged.
    colours->RemoveInvalidColors();

    // A second page replaces the first as the one refreshed.
    ForgetColorPage();
    auto* page = new ColorPage;
    page->editor = this;
    m_colorPage = page;

    // The width of this sample text is shared as the caption width by the rows below, so their
    // controls line up in one column.
    const float labelWidth = TextWidth("List Text On Inactive Selection00000");
    PFontEngine* fonts = PFontEngine::Default();
    const float buttonHeight = fonts != nullptr ? fonts->GetStandardButtonHeight() : 20;

    auto* root = new ColorPageRoot(
        [this, page]()
        {
            // The editor may have moved on to another page by the time this root goes. The
            // comparison makes sure a root frees the record that was created with it and no other.
            if (m_colorPage == page)
            {
                delete m_colorPage;
                m_colorPage = nullptr;
            }
        });
    page->root = root;
    root->SetFlags(root->Flags() | 0x8);
    root->SetGroupKind(HORIZONTAL);
    root->AddElement(new UIElement(UI_FLAGS_NONE, 8, 8, 1, 1, 0, 0));
    UIElement* column = new UIElement(VERTICAL, nullptr, 0, 0);
    column->AddElement(new UIElement(UI_FLAGS_NONE, 1, 1, 16, 16, 0, 0));
    auto* list = new UIList(3);
    list->SetSizeLimits(400, -1, 440, -1);
    page->list = list;
    auto* scroller = new UIScrollGroup(0, "prefscroller", 0, 2, list, nullptr);
    if (UIScrollbar* bar = scroller->Scrollbar(1))
    {
        bar->SetStep(23, 23, 0);
        bar->SetBehaviour(0);
    }
    column->AddElement(scroller);
    column->AddElement(new UIElement(UI_FLAGS_NONE, 1, 1, 16, 16, 0, 0));
    root->AddElement(column);
    root->AddElement(new UIElement(UI_FLAGS_NONE, 8, 8, 1, 1, 0, 0));

    // The one way rows get onto the page, which keeps the list and the record in step. Kind 0 is
    // left alone on refresh, 1 marks a colour control, and any other value is the upper byte of a
    // numeric token. The refresh casts the element by its kind, so a wrong kind means a wrong
    // cast.
    auto addRow = [page, list](UIListItem* parent, UIElement* element, uint32_t kind)
    {
        list->AddItem(element, -1, parent);
        page->rows.push_back({kind, element});
    };
    // Headings have no parent item. The returned item is then passed to addRow as the parent of
    // the rows in that section.
    auto heading = [list](const char* text)
    { return list->AddItem(text, -1, nullptr, HeadingFont()); };

    // Theme.
    UIListItem* theme = heading("Theme");
    {
        auto* menu = new UIPopUp();
        PMessage dark(p_fourcc("Them"));
        dark.AddString("theme", "Dark V5");
        menu->AddItem(new UIMenuItem("Dark", &dark));
        menu->AddSeparatorItem();
        menu->AddItem(new UIMenuItem("Import...", p_fourcc("ThmI")));
        menu->AddItem(new UIMenuItem("Export...", p_fourcc("ThmE")));
        auto* field = new UIMenuField("Theme:", "Select... ", labelWidth, menu, 0x20000);
        field->SetSizeLimits(10, 600, 10, 50, -2);
        field->SetHelpText("Select, import or export UI theme.");
        addRow(theme, field, 0);
    }

    // Colours, in the manager's table order.
    UIListItem* colourHeading = heading("Colors");
    const int count = colours->CountColors();
    // Numeric tokens are set aside during the colour pass and get their rows later, under the
    // shapes heading, still in the manager's order.
    std::vector<uint32_t> numericTokens;
    for (int i = 0; i < count; i++)
    {
        char name[64];
        uint32_t token = 0;
        colours->ColorAt(i, name, &token);
        // Tells numbers from colours by the low 16 bits: 0xB5FFFF has them set and is a number,
        // while a colour token such as 0xF00000 has them clear.
        if ((token & 0xFFFF) != 0)
        {
            numericTokens.push_back(token);
            continue;
        }
        const bool indirect = colours->IsTokenAnIndirectionOf(token) != 0;
        const size_t length = strnlen(name, sizeof(name));
        // The transparency control is offered when the colour's top byte is below 0xFF, or when
        // the name ends in a space, which lets a fully opaque colour have it too. Tokens that
        // refer to another token do not get it. The length test keeps an empty name from being
        // indexed at -1.
        const bool transparency =
            !indirect && ((colours->GetRGBColor(token) >> 24) < 0xFF ||
                          (length > 0 && name[length - 1] == ' '));
        auto* control = new UIColorControl(colours, 0, buttonHeight, transparency, true, true,
                                           "Color", labelWidth);
        control->SetColorToken(token);
        addRow(colourHeading, control, 1);
    }

    // Shapes and other properties.
    UIListItem* shapes = heading("Shapes And Other Properties");
    {
        auto* icons = new IntController(UNI_SINGLE, static_cast<UniOption>(6));
        icons->AddState("No", 0)->AddState("Yes", 1);
        icons->SetExternalData(&useColorIcons);
        icons->UpdateCurrentUIElement();
        icons->SetHelpText("Decide if you prefer to use color icons.\nColor names are "
                           "PLAY/STOP/LOOP/RECORD/CLEAR/DICE/PALETTE/etc button colors");
        auto* row = new UILabelGroup("Use color icons (restart required): ", labelWidth, icons);
        row->SetName("Use color icons (restart required)");
        addRow(shapes, row, 0);
    }
    for (uint32_t token : numericTokens)
    {
        const NumericMenu* table = FindNumericMenu(token);
        // A numeric token without an entry in the menu table gets no row and is therefore not
        // refreshed either.
        if (table == nullptr)
            continue;
        char name[64] = {};
        // Just the tokens were saved, so the name is looked up again. Each step overwrites the
        // buffer, and the break leaves the matching name in it.
        for (int i = 0; i < count; i++)
        {
            uint32_t t = 0;
            colours->ColorAt(i, name, &t);
            if (t == token)
                break;
        }
        auto* menu = new UIPopUp();
        for (size_t i = 0; i < table->items.size(); i++)
        {
            const int value = ItemValue(token, static_cast<int>(i));
            PMessage message(p_fourcc("!!CM"));
            message.AddInt32("token", static_cast<int32_t>(token));
            message.AddInt32("value", value);
            message.AddPointer("window", Window());
            // The handler acts on what it was built with, never on pointers
            // read back from the message.
            message.SetReplyHandler(
                [this, token, value](PMessage*, void*)
                {
                    // The manager and the window are fetched when the item is chosen, not when the
                    // menu is built, and either may be absent: without a manager nothing is
                    // stored, without a window nothing is redrawn.
                    if (UIColorManager* manager = UIColorManager::Default())
                        manager->SetRGBColor(token, static_cast<uint32_t>(value));
                    if (UIWindowBase* window = Window())
                        window->Invalidate();
                    return true;
                });
            menu->AddItem(new UIMenuItem(table->items[i], &message));
        }
        auto* field = new UIMenuField(name, "Select", labelWidth, menu, 3);
        field->SetSizeLimits(10, 3000, 10, token == kScrollbarWidthToken ? 64000 : 50, -2);
        field->SetHelpText(table->help);
        if (token == kScrollbarWidthToken)
            field->SetName("scrollbar width");
        // Has to follow the loop that fills the menu, since it marks the items already there and
        // replaces the provisional "Select" text.
        MarkNumericMenu(field, token,
                        static_cast<int32_t>(colours->GetRGBColor(token & 0xFF0000)));
        // The upper byte serves as the kind: 0xEEFFFF becomes 0xEE0000. No token in the table
        // yields 0 or 1 this way, so it cannot be mistaken for the other two kinds.
        addRow(shapes, field, token & 0xFF0000);
    }

    // Fonts.
    UIListItem* fontHeading = heading("Font");
    // When the adjustment is off, the font paths and chord styles are left out and the section
    // holds just the size row.
    if (allowFontAndStyleAdjustment != 0)
    {
        struct FontPath
        {
            const char* caption;
            PString* path;
            const char* placeholder;
            const char* help;
        };
        const FontPath paths[] = {
            {"UI Font:", &uiFont, "UI font full pathname",
             "Font used for the user interface. Enter full pathname for the font files. Make "
             "sure you use a wildcard\nso that all faces (bold, medium, italic, etc) are loaded, "
             "e.g. /Library/Fonts/Courier*\n"},
            {"Chord Font:", &uiChordFont, "Chord font full pathname",
             "Font used for the chord names. Enter full pathname for the font files. Make sure "
             "you use a wildcard\nso that all faces (bold, medium, italic, etc) are loaded, e.g. "
             "/Library/Fonts/Courier*\n\nFont files should be truetype (.ttf) or opentype (.otf) "
             "format, not with SMuFL layout.\n"},
        };
        for (const FontPath& p : paths)
        {
            auto* text = new UITextControl(200, 195);
            text->SetSizeLimits(200, 600, -1, -1);
            text->SetDefaultText(p.placeholder);
            text->SetText(p.path->String());
            text->SetHelpText(p.help);
            // The pointer is copied out of the table because the handler outlives it: the table is
            // a local array, gone once the page is built, while the setting it points to remains.
            PString* target = p.path;
            text->OnEnter(
                [this, target](UITextControl* control)
                {
                    *target = control->Text();
                    AddAnimatedInfoMessageV2(kRestartNotice);
                });
            addRow(fontHeading, new UILabelGroup(p.caption, labelWidth, text), 0);
        }
        struct StyleRow
        {
            const char* caption;
            int32_t* value;
            const char* help;
        };
        const StyleRow styles[] = {
            {"Chord Note Style:", &chordNoteStyle,
             "Select chord note style (C in Cmaj7).\n\nYou should select maximum one from "
             "thin/light/medium/bold/black,\nor none to use 'Regular'.\nSelect maximum one from "
             "narrow/very narrow."},
            {"Chord Name Style:", &chordNameStyle,
             "Select chord name style (maj7 in Cmaj7).\n\nYou should select maximum one from "
             "thin/light/medium/bold/black,\nor none to use 'Regular'.\nSelect maximum one from "
             "narrow/very narrow."},
            {"Chord Inversion Style:", &chordInversionStyle,
             "Select chord inversion style as displayed on the master track.\n\nYou should select "
             "maximum one from thin/light/medium/bold/black,\nor none to use 'Regular'.\nSelect "
             "maximum one from narrow/very narrow."},
        };
        for (const StyleRow& s : styles)
        {
            // Each state is one bit and the stored value is their sum: Bold, Italic and Narrow
            // together are 1 + 2 + 32 = 35. The limit of one weight and one width is stated in the
            // help text and not enforced by the handler.
            auto* controller = new IntController(UNI_BITMASK, UNI_MENU);
            controller->AddState("Thin", 1024)->AddState("Light", 512)->AddState("Medium", 256);
            controller->AddState("Bold", 1)->AddState("Black", 128)->AddState("Italic", 2);
            controller->AddState("Narrow", 32);
            // Set before on_change is assigned, so showing the stored value cannot write it back.
            // The scrolling selectors and shading sliders follow the same order.
            controller->SetValue(*s.value);
            controller->SetHelpText(s.help);
            int32_t* target = s.value;
            controller->on_change = [target](IntController* c, ui_action)
            { *target = c->GetValue(); };
            addRow(fontHeading, new UILabelGroup(s.caption, labelWidth, controller), 0);
        }
    }
    {
        UIElement* sizes = HorizontalGroup();
        for (size_t i = 0; i < std::size(kFontSizes); i++)
        {
            const FontSizeChoice& choice = kFontSizes[i];
            auto* radio = new UICheckBox(
                choice.label,
                [this, delta = choice.delta](UIButton*)
                {
                    fontSizeDelta = delta;
                    AddAnimatedInfoMessageV2(kRestartNotice);
                },
                true);
            if (PFont* font = FontSizeLabelFont(i))
            {
                radio->SetFont(font);
                font->Release();
            }
            radio->SetSizeLimits(-1, -1, -1, -1, -2);
            if (i == 0)
                radio->SetFlags(radio->Flags() | 0x400);
            // Compares with the delta in effect when the page is built, which marks one radio at
            // most because the deltas in the table all differ.
            radio->SetStateInternal(fontSizeDelta == choice.delta ? 1 : 0);
            sizes->AddElement(radio);
        }
        addRow(fontHeading, new UILabelGroup("UI Font Size", labelWidth, sizes), 0);
    }

    // Smooth scrolling.
    UIListItem* scrolling = heading("Scrolling");
    // Shared because the Reset handler needs the vector long after this function has returned. The
    // vector does not own the selectors; they belong to the same page as the button.
    auto selectors = std::make_shared<std::vector<UIValueSelector<float>*>>();
    for (const ScrollingRow& r : kScrollingRows)
    {
        auto* selector = new UIValueSelector<float>(512);
        selector->minimum = r.minimum;
        selector->maximum = r.maximum;
        selector->step = r.step;
        selector->increment = r.step;
        selector->format = r.format;
        selector->unit = r.unit;
        selector->SetValue(r.value->load());
        selector->SetSizeLimits(1, 64000, -1, -1);
        selector->SetHelpText(r.help);
        std::atomic<float>* bound = r.value;
        selector->on_change = [bound](UIValueSelector<float>* s) { bound->store(s->value); };
        selectors->push_back(selector);
        addRow(scrolling, new UILabelGroup(r.label, labelWidth, selector), 0);
    }
    {
        auto* reset = new UIButton("Reset",
                                   [selectors](UIButton*)
                                   {
                                       for (size_t i = 0; i < std::size(kScrollingRows); i++)
                                       {
                                           // Writes the setting and the selector separately, so
                                           // the reset does not depend on SetValue calling the
                                           // selector's own handler.
                                           kScrollingRows[i].value->store(kScrollingRows[i].reset);
                                           (*selectors)[i]->SetValue(kScrollingRows[i].reset);
                                       }
                                   });
        reset->SetName("scrolling reset");
        addRow(scrolling, new UILabelGroup("Reset scrolling settings:", labelWidth, reset), 0);
    }

    // Note shading.
    UIListItem* shading = heading("Note Shading");
    // Still empty when the preset handlers below capture it, and filled by the slider loop further
    // down. This works because the handlers share the vector; a copy taken here would stay empty.
    auto sliders = std::make_shared<std::vector<UISliderControl*>>();
    const float sliderWidth = std::max(220.0f, TextWidth("0  Vel=127 Saturation: 255  255") + 24);
    // Created ahead of the controls because their handlers capture it, though it is added to the
    // page last. Its width spans the three sliders of a row plus 16, at least 3 * 220 + 16 = 676.
    auto* preview = new VelocityPreview(3 * sliderWidth + 16);
    {
        auto* menu = new UIPopUp();
        for (const ShadingPreset& preset : kShadingPresets)
        {
            const uint32_t code = preset.code;
            menu->AddItem(new UIMenuItem(
                preset.label,
                [code, sliders, preview](UIMenuItem*)
                {
                    for (const ShadingPreset& p : kShadingPresets)
                    {
                        if (p.code != code)
                            continue;
                        // A preset describes saturation and brightness, so any hue shift is
                        // cleared first; otherwise the result would depend on what was set before.
                        velo0_delta_hue = 0;
                        velo127_delta_hue = 0;
                        for (int k = 0; k < 6; k++)
                        {
                            *kShadingValues[k] = p.values[k];
                            // The setting is written in any case, the slider is moved if it
                            // exists. The test covers a vector that holds fewer than six sliders.
                            if (static_cast<size_t>(k) < sliders->size())
                                (*sliders)[static_cast<size_t>(k)]->SetValue(
                                    static_cast<float>(p.values[k]), 3);
                        }
                        // One redraw after all six values are in place, so the preview does not
                        // show a mixture of old and new shading.
                        preview->Invalidate();
                    }
                }));
        }
        auto* field = new UIMenuField(menu, 0);
        field->SetMenuLabel("Select");
        field->SetName("shading presets");
        addRow(shading, new UILabelGroup("Presets", labelWidth, field), 0);
    }
    {
        UIElement* group = new UIElement(VERTICAL, nullptr, 0, 0);
        UIElement* rows[2] = {HorizontalGroup(), HorizontalGroup()};
        for (int k = 0; k < 6; k++)
        {
            auto* slider = new UISliderControl(sliderWidth, kShadingLabels[k], "%.0f", 0, 255, "0",
                                               "255", nullptr, 0);
            slider->SetSizeLimits(sliderWidth, sliderWidth, -1, -1);
            slider->SetValue(static_cast<float>(*kShadingValues[k]), 3);
            int32_t* target = kShadingValues[k];
            slider->callback = [target, preview](UISliderControl* s, ui_action)
            {
                *target = static_cast<int32_t>(s->Value());
                preview->Invalidate();
            };
            sliders->push_back(slider);
            // The division sorts the sliders into rows: 0 to 2 go to the upper one with
            // saturation, 3 to 5 to the lower one with brightness.
            rows[k / 3]->AddElement(slider);
        }
        group->AddElement(rows[0]);
        group->AddElement(rows[1]);
        group->AddElement(preview);
        addRow(shading, new UILabelGroup("Shading By 'Note On' Velocity", labelWidth, group), 0);
    }
    return root;
}

// Brings the existing rows in line with the current colours without creating or removing elements.
// It does nothing when no page is recorded or no colour manager exists.
void CantivoEditor::UpdateUISettingsPanelV3()
{
    ColorPage* page = m_colorPage;
    UIColorManager* colours = UIColorManager::Default();
    if (page == nullptr || colours == nullptr)
        return;
    UIWindowBase* window = Window();
    // A window whose lock is reserved for another thread is being closed:
    // the refresh is skipped.
    if (window != nullptr && !window->LockViewHierarchy())
        return;
    // Updates are held back while the rows change and released at the end, before the lock is
    // given up. The code in between must not return early, or the window would stay locked with
    // its updates off.
    if (window != nullptr)
        window->DisableUpdatesNoInvalidate();
    for (const ColorSettingsRow& row : page->rows)
    {
        if (row.kind == 0)
            continue;
        if (row.kind == 1)
        {
            auto* control = static_cast<UIColorControl*>(row.element);
            control->SetColorToken(control->GetColor());
            continue;
        }
        // The kind is used in two forms: with the low bits set, 0xB50000 becomes 0xB5FFFF and
        // finds the menu, while the bare upper byte is used to read the value, as when the row was
        // built.
        MarkNumericMenu(static_cast<UIMenuField*>(row.element), row.kind | 0xFFFF,
                        static_cast<int32_t>(colours->GetRGBColor(row.kind)));
    }
    if (window != nullptr)
    {
        window->EnableUpdates2(true, true);
        window->UnlockViewHierarchy();
    }
}
