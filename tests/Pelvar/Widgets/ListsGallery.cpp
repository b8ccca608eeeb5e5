// The lists gallery: a 2,000-row outline list (three levels; text rows with
// some image and check-box rows) under its search bar, a tab bar with three
// tabs, a button group, a button list and a drop target; then each file
// panel mode.
//
//   cantivo-lists-gallery <folder>          headless: writes the gallery as
//                                           it opens, filtered, with the
//                                           other tabs, and one PNG per
//                                           file panel mode
//   cantivo-lists-gallery --x11-shot FILE   shows it in a real X11 window
//                                           and reads it back as PNG
//   cantivo-lists-gallery --x11             live, until the window closes;
//                                           the "panel" buttons open the
//                                           real file panels
//
// Returns 1 when a PNG cannot be written.
#include "BitmapsSVG.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIBackground.h"
#include "UIButton.h"
#include "UIButtonGroup.h"
#include "UIButtonList2.h"
#include "UICheckBox.h"
#include "UIColorManager.h"
#include "UIDropTarget.h"
#include "UIFilePanel.h"
#include "UIFilePanelWindow.h"
#include "UIHeadlessBackend.h"
#include "UIImageItem.h"
#include "UIList.h"
#include "UIListFilterer.h"
#include "UIScrollGroup.h"
#include "UIString.h"
#include "UIStringItem.h"
#include "UITabGroup.h"
#include "UITextControl.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "X11Screenshot.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr float kWindowWidth = 1200;
constexpr float kWindowHeight = 600;
constexpr unsigned kLabelColour = 0xFF0000; // "Label color"
constexpr uint32_t kChordCode = 0x43484F52; // 'CHOR'

// The outline: 40 groups of 7 sections of 6 entries, 2,000 rows.
constexpr int kGroups = 40;
constexpr int kSections = 7;
constexpr int kEntries = 6;

// Labels of the button list: it keeps the pointers.
char g_labels[4][8] = {"C", "Am", "F", "G7"};

// A small square picture over malloc'ed memory, which the image row frees.
PBufferWindow* Swatch(uint32_t colour)
{
    constexpr int side = 12;
    auto* pixels = static_cast<uint32_t*>(std::malloc(size_t(side) * side * 4));
    if (pixels == nullptr)
        return nullptr;
    for (int i = 0; i < side * side; i++)
        pixels[i] = colour;
    return new PBufferWindow(PRect(0, 0, side, side), 4, pixels);
}

void FillList(UIList* list)
{
    static const uint32_t colours[] = {0xFFD05050, 0xFF50A060, 0xFF5070D0, 0xFFD0A040};
    list->EnableUpdates(false);
    char text[160];
    for (int g = 0; g < kGroups; g++)
    {
        std::snprintf(text, sizeof text, "Style %d", g + 1);
        UIListItem* group = list->AddItem(text);
        for (int s = 0; s < kSections; s++)
        {
            std::snprintf(text, sizeof text, "Phrase %d.%d", g + 1, s + 1);
            UIListItem* section = list->AddItem(text, -1, group);
            for (int e = 0; e < kEntries; e++)
            {
                const int n = (g * kSections + s) * kEntries + e;
                UIListItem* row = nullptr;
                if (e == 4)
                {
                    std::snprintf(text, sizeof text, "Pattern %d (coloured)", n);
                    auto* image = new UIImageItem(text, Swatch(colours[n % 4]), true, 0.5f);
                    // Image rows take plain ARGB colours: matched to the theme.
                    image->SetColors(0xFFE0E0E0, 0xFFFFFFFF, 0xFF34383E, 0xFF3A6EA5);
                    row = image;
                }
                else if (e == 5)
                {
                    std::snprintf(text, sizeof text, "Option %d", n);
                    row = new UIStringCheckBoxItem(text, new UICheckBox("", 0u), nullptr);
                }
                if (row != nullptr)
                {
                    row->SetFilterText(PString(text));
                    list->AddItem(row, -1, section);
                    continue;
                }
                // Every third first entry is too long for the list: its
                // help shows the whole text.
                if (e == 0 && s % 3 == 0)
                    std::snprintf(text, sizeof text,
                                  "Motif %d: a long description of a rising figure that the "
                                  "list cuts off at its right edge",
                                  n);
                else
                    std::snprintf(text, sizeof text, "Motif %d", n);
                list->AddItem(text, -1, section);
            }
        }
    }
    // Only the first style is open.
    for (int i = 0; i < list->CountItems(); i++)
    {
        UIListItem* row = list->ItemAt(i);
        const bool open = row->OutlineLevel() == 2 || (row->OutlineLevel() == 0 && i == 0) ||
                          (row->OutlineLevel() == 1 && row->ParentItem() == list->ItemAt(0));
        row->SetExpanded(open);
    }
    list->EnableUpdates(true);
}

UIElement* Caption(const char* text)
{
    return new UIString(text, nullptr, kLabelColour, false);
}

UIElement* Column(float spacing)
{
    auto* column = new UIElement(VERTICAL, "column", 0, 0);
    column->SetMinimumViewDistance(spacing);
    return column;
}

UIElement* TabContent(std::initializer_list<const char*> lines)
{
    UIElement* column = Column(4);
    column->SetInsideMargins(10, 10, 10, 10);
    for (const char* line : lines)
        column->AddElement(Caption(line));
    return column;
}

struct Gallery
{
    UIElement* root = nullptr;
    UIList* list = nullptr;
    UIListFilterer* filterer = nullptr;
    UITabGroup* tabs = nullptr;
};

// Panels opened from the live window; kept until the end (a running panel
// must not be deleted).
std::vector<std::unique_ptr<UIFilePanel>> g_panels;

Gallery Build(UIWindowBase* window, const std::string& panelFolder, bool panelButtons)
{
    Gallery g;
    auto* root = new UIBackground(0xFF262A30);
    root->SetGroupKind(HORIZONTAL);
    root->SetInsideMargins(16, 16, 16, 16);
    root->SetMinimumViewDistance(24);
    g.root = root;

    // Left: the search bar over the outline list in a scroll group.
    UIElement* left = Column(6);
    left->SetSizeLimits(520, 520, 1, 64000, 0, 1);
    left->AddElement(Caption("Outline list (2,000 rows)"));
    g.list = new UIList(UI_LIST_DRAG_ROWS | UI_LIST_REORDER_BY_DRAG | UI_LIST_STRIPES |
                        UI_LIST_DESELECT_ON_BACKGROUND_CLICK);
    g.filterer = new UIListFilterer(g.list);
    left->AddElement(g.filterer);
    FillList(g.list);
    auto* scroll = new UIScrollGroup(UIScrollGroup::kBorderAll, "outline", 0, 2, g.list, nullptr);
    scroll->SetSizeLimits(100, 64000, 480, 64000, 1, 0);
    left->AddElement(scroll);
    root->AddElement(left);

    // Right: tabs, button group, button list, drop target.
    UIElement* right = Column(14);
    right->AddElement(Caption("Tab bar"));
    g.tabs = new UITabGroup(0);
    g.tabs->AddTab("Melody", TabContent({"Range: C3 to G5", "Steps and leaps: 70 %"}));
    g.tabs->AddTab("Rhythm", TabContent({"Density: medium", "Syncopation: light"}));
    g.tabs->AddTab("Harmony", TabContent({"Key: D minor", "Chords per bar: 2"}));
    g.tabs->SetSizeLimits(360, 64000, 110, 110, 0, 0);
    right->AddElement(g.tabs);

    right->AddElement(Caption("Button group (radio)"));
    auto* group = new UIButtonGroup(BUTTONGROUP_ONE_ROW, true, true, 4, 4, 600, false, false);
    for (const char* label : {"Intro", "Verse", "Chorus", "Bridge", "Outro"})
        group->AddElement(new UIButton(label, 0u));
    right->AddElement(group);

    right->AddElement(Caption("Button list"));
    PMessage selection(0x53454C43); // 'SELC'
    auto* buttons = new UIButtonList2(true, false, false, false, 48, 22, &selection, nullptr, 4);
    for (char* label : g_labels)
        buttons->AddItem(label, label, 0, false);
    right->AddElement(buttons);

    right->AddElement(Caption("Drop target"));
    auto* target = new UIDropTarget("Drop a row or a chord here", kUIListDragCode, kChordCode);
    target->SetSizeLimits(260, 260, 48, 48, 0, 0);
    right->AddElement(target);

    if (panelButtons)
    {
        right->AddElement(Caption("File panels"));
        auto* row = new UIElement(HORIZONTAL, "panels", 0, 0);
        row->SetMinimumViewDistance(8);
        const struct
        {
            const char* label;
            int mode;
        } modes[] = {{"Open panel", FILEPANEL_OPEN},
                     {"Open several", FILEPANEL_OPEN | FILEPANEL_MULTIPLE},
                     {"Save panel", FILEPANEL_SAVE},
                     {"Folder panel", FILEPANEL_FOLDER}};
        for (const auto& m : modes)
        {
            const int mode = m.mode;
            row->AddElement(
                new UIButton(m.label,
                             [window, mode, panelFolder](UIButton*)
                             {
                                 auto panel = std::make_unique<UIFilePanel>(
                                     mode, panelFolder.c_str(), "Song.cantivo", "Gallery",
                                     [](UIFilePanel* p)
                                     { std::printf("chosen: %s\n", p->GetSaveFullPathAndFile()); });
                                 panel->Show(window);
                                 g_panels.push_back(std::move(panel));
                             }));
        }
        right->AddElement(row);
    }
    right->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0)); // filler
    root->AddElement(right);
    return g;
}

void SetUpInterface()
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, nullptr);
    InstallSVGIcons();
}

void TearDownInterface()
{
    g_panels.clear();
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
}

// A folder for the panels to list: a few subfolders and files.
std::string MakePanelFolder()
{
    char pattern[] = "/tmp/cantivo-lists-gallery-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return "/tmp";
    const std::string folder = pattern;
    for (const char* name : {"Drafts", "Exports", "Songs"})
        std::filesystem::create_directory(folder + "/" + name);
    for (const char* name : {"Evening Song.cantivo", "Groove Study.cantivo", "Waltz in D.cantivo",
                             "notes.txt", "bass.mid", ".hidden"})
        std::ofstream(folder + "/" + name) << "x";
    return folder;
}

void LayOut(UIWindowBase* window, UIElement* root)
{
    if (window->LockViewHierarchy())
    {
        root->CalculateLayout(kWindowWidth, kWindowHeight);
        window->UnlockViewHierarchy();
    }
    window->Invalidate();
}

int Write(UIHeadlessBackend* backend, const std::string& path)
{
    backend->PumpAndDraw();
    if (!backend->WriteBitmapPNG(path.c_str()))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

int RunHeadless(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        std::fprintf(stderr, "cannot create %s\n", folder.c_str());
        return 1;
    }
    const std::string panelFolder = MakePanelFolder();
    auto* backend = new UIHeadlessBackend;
    auto* window = new UIWindowVisage(PRect(0, 0, kWindowWidth, kWindowHeight), "gallery", "Lists",
                                      1, 0, nullptr, nullptr, backend);
    Gallery g = Build(window, panelFolder, false);
    window->SetRootElement(g.root, false, true, false);
    LayOut(window, g.root);

    int failures = Write(backend, folder + "/00-lists.png");
    // A filter typed into the search bar, then a row selected.
    if (window->LockViewHierarchy())
    {
        g.filterer->TextField()->SetText("motif 1");
        g.filterer->TextField()->DoOnTyping();
        g.list->SelectItem(g.list->VisibleItemAt(4), false, false, false, false);
        window->UnlockViewHierarchy();
    }
    LayOut(window, g.root);
    failures += Write(backend, folder + "/01-filtered.png");
    for (int tab = 1; tab < 3; tab++)
    {
        if (window->LockViewHierarchy())
        {
            g.tabs->Select(tab);
            window->UnlockViewHierarchy();
        }
        LayOut(window, g.root);
        failures += Write(backend, folder + "/0" + std::to_string(tab + 1) + "-tab.png");
    }
    delete window;

    // Each file panel mode in a headless window of its own.
    const struct
    {
        const char* file;
        int mode;
    } modes[] = {{"10-panel-open.png", FILEPANEL_OPEN},
                 {"11-panel-open-several.png", FILEPANEL_OPEN | FILEPANEL_MULTIPLE},
                 {"12-panel-save.png", FILEPANEL_SAVE},
                 {"13-panel-folder.png", FILEPANEL_FOLDER}};
    for (const auto& m : modes)
    {
        PFilePanelRequest request;
        request.mode = m.mode;
        request.folder = panelFolder;
        request.defaultName = "Song.cantivo";
        auto* panelBackend = new UIHeadlessBackend;
        {
            UIFilePanelWindow panel(request, panelBackend);
            panel.Open();
            panelBackend->Pump();
            panel.Window()->Invalidate();
            failures += Write(panelBackend, folder + "/" + m.file);
        }
    }
    std::filesystem::remove_all(panelFolder, error);
    return failures == 0 ? 0 : 1;
}

// Shows the gallery in a real X11 window; with a path, reads it back from
// the server into that PNG and ends, else runs until the window is closed.
int RunX11(const char* shot)
{
    if (shot != nullptr && !HasX11Display())
    {
        std::printf("no X server (DISPLAY is not set): nothing shown\n");
        return 0;
    }
    auto* backend = new UIX11Backend;
    auto* window = new UIWindowVisage(PRect(0, 0, kWindowWidth, kWindowHeight), "gallery", "Lists",
                                      1, 0, nullptr, nullptr, backend);
    if (!backend->Exists())
    {
        std::fprintf(stderr, "no X server (is DISPLAY set?)\n");
        delete window;
        return 1;
    }
    const std::string panelFolder = MakePanelFolder();
    std::atomic<bool> closed{false};
    window->SetQuitHook([&](UIWindowBase*) { closed.store(true); });
    Gallery g = Build(window, panelFolder, shot == nullptr);
    window->SetRootElement(g.root, false, true, false);
    LayOut(window, g.root);
    window->Run();
    window->OpenWindow();
    int result = 0;
    if (shot != nullptr)
    {
        const bool written = WriteX11WindowPNG(window, shot);
        if (written)
            std::printf("%s\n", shot);
        window->Quit();
        result = written ? 0 : 1;
    }
    else
    {
        while (!closed.load())
        {
            backend->Pump();
            usleep(5000);
        }
        for (auto& panel : g_panels)
            panel->WaitUntilFinished();
    }
    std::error_code error;
    std::filesystem::remove_all(panelFolder, error);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const bool x11 = argc > 1 && std::strcmp(argv[1], "--x11") == 0;
    const char* shot = argc > 2 && std::strcmp(argv[1], "--x11-shot") == 0 ? argv[2] : nullptr;
    // Reports show at once, also when the run is cut short.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SetUpInterface();
    const int result =
        x11 || shot != nullptr ? RunX11(shot) : RunHeadless(argc > 1 ? argv[1] : "lists-gallery");
    TearDownInterface();
    return result;
}
