// The "Support" page: title with the version text, the update-check interval
// and button, the user guide and feedback buttons, and the built-in version
// history (split once per process).
#include "CantivoEditor.h"

#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "POpenURL.h"
#include "UIBackground.h"
#include "UIBorder.h"
#include "UIButton.h"
#include "UIList.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UIStandardPanels.h"
#include "UIString.h"
#include "UIURLString.h"
#include "UIWindowBase.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace
{

constexpr uint32_t kLabelColour = 0xFF0000;
constexpr const char* kUserGuidePage = "https://example.invalid/userguide";

// Keys named as pressed on X11: the select toggle reads the Control bit
// (Super), split/glue and the scissors cursor the Option bit (Alt).
constexpr const char* kHistoryText =
    "=v1.6.0 (June 15, 2026)  \rImplemented a new UI rendering engine with improved window "
    "resizing, drag-and-drop, and enhanced text editing.\rNote editing completely reworked: click "
    "to create, double-click to remove, Super-click to select, Alt-click to split/glue notes.\rAlt "
    "key shows scissors/glue cursor over notes\rVST plug-in component removed\r[Windows] New "
    "installer\r[Windows] Plug-in now digitally signed\rGeneral usability and performance "
    "improvements\r";

// One entry of the update interval menu. The seconds are both the value sent when the entry is
// picked and the value compared with the stored setting.
struct IntervalChoice
{
    const char* label;
    int32_t seconds;
};

// The intervals are plain seconds: 86400 is 24 x 60 x 60, 604800 is seven of those and 2592000 is
// thirty, so "Monthly" means 30 days and not a calendar month. Never is stored as 0.
constexpr IntervalChoice kIntervals[] = {
    {"Never", 0}, {"Daily", 86400}, {"Weekly", 604800}, {"Monthly", 2592000}};

// A font the engine keeps: the caller's reference is given back at once, the
// engine's own keeps the font alive as long as the engine.
PFont* EngineFont(PFont* (PFontEngine::*get)())
{
    // The getter comes in as a member pointer, so one helper serves every system font. Without an
    // engine the result is null, and callers hand that on as the font argument.
    PFontEngine* fonts = PFontEngine::Default();
    PFont* font = fonts != nullptr ? (fonts->*get)() : nullptr;
    // The result is borrowed after this: a caller that released it again would take away the
    // engine's own reference.
    if (font != nullptr)
        font->Release();
    return font;
}

// Each size is passed as both minimum and maximum, so the gap keeps its size when the page is
// resized.
UIElement* Spacer(float width, float height)
{
    return new UIElement(UI_FLAGS_NONE, width, width, height, height, 0, 0);
}

UIElement* HorizontalGroup()
{
    return new UIElement(HORIZONTAL, nullptr, 0, 0);
}

UIString* RowText(const char* text, PFont* font, unsigned colour)
{
    auto* string = new UIString(text, font, colour, false);
    string->SetSizeLimits(-1, -1, -1, -1, -2, 0.5f);
    return string;
}

void AddSectionHeading(UIElement* group, const char* markup)
{
    group->AddElement(Spacer(1, 10));
    group->AddElement(new UIString(markup, nullptr, kLabelColour, false));
    auto* line = new UIBorder(2, 0, 0xFF404040, 0xFFD0D0D0, 0);
    // Minimum and maximum height are both 2, which keeps the rule under the heading from
    // stretching.
    line->SetSizeLimits(-1, -1, 2, 2);
    group->AddElement(line);
}

// The button is made with a message code rather than a callback, so a press has to be handled
// wherever that code is received. Only the maximum width varies between callers; the minimum is
// 160 for all.
UIButton* PageButton(const char* label, uint32_t code, const char* help, float maxWidth)
{
    auto* button = new UIButton(label, code);
    button->SetHelpText(help);
    button->SetSizeLimits(160, maxWidth, 10, 60, -2);
    return button;
}

} // namespace

// The platform part is always present and the flags add text around it. With only withVersion set
// the result is "Version 1.6.0 (VST3 x64)"; with no flag set it is "(VST3 x64)".
PString GetExtendedVersionInfo(UIWindowBase* window, bool withName, bool withVersion,
                               bool withDate)
{
    (void)window;
    PString text;
    if (withName)
    {
        text += "Cantivo";
        text += " ";
    }
    if (withVersion)
    {
        text += "Version ";
        text += "1.6.0";
        text += " ";
    }
    text += "(VST3";
    text += " x64";
    text += ")";
    if (withDate)
    {
        char date[64];
        // The text starts with a space because the closing bracket before it adds none, unlike the
        // name and version parts, which end in their own.
        std::snprintf(date, sizeof(date), " (Built on %s)", "Jun 14 2026");
        text += date;
    }
    return text;
}

// Entries end at '\r', and a tab inside an entry separates its main text from an extra text. For
// example "=A\rB\tC\r" gives count 2, with lines "=A" and "B", and "C" as the extra of entry 1.
// The table is reset first, so a null text leaves it empty and returns 0.
int SplitVersionHistory(const char* text, VersionHistory& history)
{
    history = VersionHistory();
    if (text == nullptr)
        return 0;
    const char* cursor = text;
    // Entries beyond kMaxHistoryLines are dropped. A final '\r' adds no empty entry, since the
    // cursor then stands on the terminator, but two in a row do give an empty one.
    while (*cursor != 0 && history.count < kMaxHistoryLines)
    {
        const char* end = std::strchr(cursor, '\r');
        // The last entry may lack its '\r'; it then runs to the end of the text and the loop stops
        // after storing it.
        const size_t length = end != nullptr ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
        const std::string line(cursor, length);
        const size_t tab = line.find('\t');
        const int n = history.count;
        // Without a tab the position is npos, and substr then takes the whole entry.
        history.lines[n] = line.substr(0, tab).c_str();
        if (tab != std::string::npos)
        {
            history.extra[n] = line.substr(tab + 1).c_str();
            history.hasExtra[n] = true;
        }
        history.count++;
        if (end == nullptr)
            break;
        cursor = end + 1;
    }
    return history.count;
}

const VersionHistory& BuiltInVersionHistory()
{
    // Built once: other editors' pages may read the tables at any time.
    static std::once_flag once;
    static VersionHistory history;
    // Threads that arrive during the first call wait here until the table is filled. After that it
    // is only read, so the returned reference needs no lock.
    std::call_once(once, [] { SplitVersionHistory(kHistoryText, history); });
    return history;
}

// Makes one list item per entry, plus a second item for an entry with extra text. The texts are
// read from the table while building, and the new list is handed to the caller, who must place it
// in a tree.
UIList* BuildVersionHistoryList(const VersionHistory& history)
{
    auto* list = new UIList(3);
    list->SetSizeLimits(260, 64000, 50, 64000);
    PFont* heading = EngineFont(&PFontEngine::GetSystemHeaderFont);
    for (int i = 0; i < history.count; i++)
    {
        UIElement* row = HorizontalGroup();
        const char* line = history.lines[i].String();
        // A leading '=' marks a heading and is skipped when shown; other entries get a bullet. An
        // empty entry has the terminator here and becomes a bullet with no text.
        if (line[0] == '=')
        {
            row->AddElement(RowText(line + 1, heading, 0xFFF9D190));
        }
        else
        {
            auto* bullet = new UIString("\xE2\x80\xA2", nullptr, kLabelColour, false);
            bullet->SetSizeLimits(8, 8, -1, -1, -2);
            bullet->SetName("bullet");
            row->AddElement(bullet);
            row->AddElement(RowText(line, nullptr, kLabelColour));
        }
        list->AddItem(row);
        if (history.hasExtra[i])
        {
            // The extra text gets its own row, with a spacer of 22 in place of the bullet to
            // indent it.
            UIElement* extra = HorizontalGroup();
            extra->AddElement(Spacer(22, 1));
            extra->AddElement(RowText(history.extra[i].String(), nullptr, 0xFF90D1F9));
            list->AddItem(extra);
        }
    }
    return list;
}

// Builds the page as a tree that is not yet in a window; BuildEditorWindow adds the returned root
// as a tab. On the way it registers the interval setting and stores the update button and status
// text in members, which BuildEditorWindow reads right after adding the tab.
UIElement* CantivoEditor::GenerateAboutPanel()
{
    auto* root = new UIBackground(0xF00000);
    root->SetGroupKind(VERTICAL);
    root->SetFlags(root->Flags() | 0x8);
    UIElement* group = new UIElement(VERTICAL, nullptr, 0, 0);
    group->SetInsideMargins(16, 16, 16, 16);
    group->SetMinimumViewDistance(4);
    root->AddElement(group);

    UIElement* title = new UIElement(VERTICAL, nullptr, 0, 0);
    title->SetMinimumViewDistance(0);
    {
        char markup[512];
        // The name is left out of the version text because the markup already shows it in larger
        // type. The temporary string lives until the call ends, so its pointer stays valid while
        // it is copied.
        std::snprintf(markup, sizeof(markup), "[f:Rud Ezuve][*3]%s[/*][/f] [m]%s", "Cantivo",
                      GetExtendedVersionInfo(Window(), false, true, true).String());
        auto* text = new UIString(markup, nullptr, kLabelColour, false);
        text->SetName("about title");
        title->AddElement(text);
        UIElement* notice = HorizontalGroup();
        notice->AddElement(new UIString(
            "Copyright 2026. All rights reserved. ",
            EngineFont(&PFontEngine::GetSystemMediumFont), kLabelColour, false));
        notice->AddElement(new UIURLString(
            "(more \xC2\xA9...)",
            [](UIURLString* link)
            {
                UIWindowBase* window = link->Window();
                if (window == nullptr)
                    return;
                // The layer opens from the middle of the link's right edge: with top 100 and
                // bottom 120 the point is at height 110.
                const PRect f = link->Frame();
                window->OpenStandardHelpLayer(
                    PPoint(f.right, (f.top + f.bottom) / 2), UI_SIDE_OPEN_RIGHT,
                    "VST is a trademark of its owner.\nThe plug-in format is used under its "
                    "licence.",
                    nullptr, kLabelColour, nullptr);
            },
            false));
        title->AddElement(notice);
    }
    group->AddElement(title);
    group->AddElement(Spacer(1, 10));

    {
        auto* menu = new UIPopUp();
        for (const IntervalChoice& choice : kIntervals)
        {
            PMessage message(p_fourcc("!i32"));
            // Each item carries the address of the editor's own variable along with the value for
            // it, so the menu must not be used once the editor is gone.
            message.AddPointer("ptr", &updateCheckInterval);
            message.AddInt32("value", choice.seconds);
            UIMenuItem* item = menu->AddItem(new UIMenuItem(choice.label, &message));
            if (item != nullptr)
                item->SetMarked(updateCheckInterval == choice.seconds);
        }
        // The destructor unregisters this same address before the member goes; a setting
        // registered here needs its counterpart there.
        RegisterSettingsVariable(&updateCheckInterval, sizeof(updateCheckInterval));
        auto* field =
            new UIMenuField("Automatically check for updates:", "Select", 0, menu, 3);
        field->SetSizeLimits(10, 3000, 10, 50, -2);
        field->SetUserData(Window());
        field->SetName("update interval");
        field->SetHelpText("You can check for updates regularly.\nInternet connection is "
                           "required.\nNo information is sent from your machine.");
        // A stored interval that matches no choice, such as 3600, leaves every item unmarked, and
        // the field then shows "Select".
        if (menu->FindMarked() == nullptr)
            field->SetMenuLabel("Select");
        group->AddElement(field);
    }
    updateState = 2;

    {
        UIElement* row = HorizontalGroup();
        UIButton* check = PageButton("['upda'] Check for updates", p_fourcc("Chk!"),
                                     "Press to check for updates on-line.\nInternet connection "
                                     "is required.",
                                     64000);
        check->SetFlags(check->Flags() & ~(UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT));
        row->AddElement(check);
        auto* status = RowText(" ", EngineFont(&PFontEngine::GetSystemSmallInfoFont),
                               kLabelColour);
        row->AddElement(status);
        // These pointers do not own the elements, which belong to the page's tree. They must be
        // set again whenever the page is rebuilt.
        m_updateButton = check;
        m_updateText = status;
        // What the automatic check of window building found.
        ShowUpdateOn(status, check);
        group->AddElement(row);
    }
    {
        UIElement* row = HorizontalGroup();
        // This button runs its callback directly and sends no message code. The lambda captures
        // nothing, so it does not depend on the editor.
        auto* guide = new UIButton("['book'] Open user guide",
                                   [](UIButton*) { POpenURL(kUserGuidePage); });
        guide->SetHelpText("Press this button to open your web browser with the on-line user "
                           "guide.");
        guide->SetSizeLimits(160, 64000, 10, 60);
        row->AddElement(guide);
        group->AddElement(row);
    }

    AddSectionHeading(group, "[*1.2]Feedback[/*]");
    {
        UIElement* row = HorizontalGroup();
        row->AddElement(PageButton("['mail'] Send bug report", p_fourcc("bug!"),
                                   "Press this button to send us bug report in e-mail.\nPlease "
                                   "provide as much information as possible.\nScreenshots, crash "
                                   "dumps, screen capture ;) are welcome.",
                                   2300));
        row->AddElement(PageButton("['mail'] Send feature request", p_fourcc("fea!"),
                                   "Press this button to request a feature in Cantivo.", 2300));
        row->AddElement(PageButton("['foru'] Support forum", p_fourcc("for!"),
                                   "Press this button to open the support forum in a web browser.",
                                   2300));
        group->AddElement(row);
    }

    AddSectionHeading(group, "[*1.2]History[/*]");
    UIList* history = BuildVersionHistoryList(BuiltInVersionHistory());
    auto* scroller = new UIScrollGroup(0, "histscroller", 0, 2, history, nullptr);
    // The scroll group may have no such bar, so it is tested before its step is set.
    if (UIScrollbar* bar = scroller->Scrollbar(1))
    {
        bar->SetStep(23, 23, 0);
        bar->SetBehaviour(0);
    }
    group->AddElement(scroller);
    return root;
}
