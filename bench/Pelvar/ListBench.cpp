#include <benchmark/benchmark.h>

// ---- list ----
// The outline list at 10,000 rows: filling it with updates off, turning
// updates back on (visibility of every row and one layout), one keystroke
// of the search bar, and drawing what the list shows; then a full repaint
// of a 1200 x 600 window holding the list, a tab bar, a button group, a
// button list and a drop target. Goals: each list step under 16 ms, the
// drawing of the visible rows and the full repaint under 4 ms.
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "UIBackground.h"
#include "UIButton.h"
#include "UIButtonGroup.h"
#include "UIButtonList2.h"
#include "UIColorManager.h"
#include "UIDropTarget.h"
#include "UIHeadlessBackend.h"
#include "UIList.h"
#include "UIListFilterer.h"
#include "UIListItem.h"
#include "UIString.h"
#include "UIStringItem.h"
#include "UITabGroup.h"
#include "UIWindowVisage.h"

#include <cstdio>

namespace
{

constexpr float kListWindowWidth = 1200;
constexpr float kListWindowHeight = 600;
// 100 groups of 9 sections of 10 entries: 10,000 rows.
constexpr int kListGroups = 100;
constexpr int kListSections = 9;
constexpr int kListEntries = 10;

char g_benchLabels[4][8] = {"C", "Am", "F", "G7"};

void AddOutlineRows(UIList* list)
{
    char text[64];
    for (int g = 0; g < kListGroups; g++)
    {
        std::snprintf(text, sizeof text, "Style %d", g + 1);
        UIListItem* group = list->AddItem(text);
        for (int s = 0; s < kListSections; s++)
        {
            std::snprintf(text, sizeof text, "Phrase %d.%d", g + 1, s + 1);
            UIListItem* section = list->AddItem(text, -1, group);
            for (int e = 0; e < kListEntries; e++)
            {
                std::snprintf(text, sizeof text, "Motif %d", (g * kListSections + s) * 10 + e);
                list->AddItem(text, -1, section);
            }
        }
    }
}

// A headless 1200 x 600 window: the list on the left (with its search bar)
// and, with the widgets, the tab bar, the button group, the button list and
// the drop target on the right.
struct ListWindow
{
    explicit ListWindow(bool widgets, bool fill = true)
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Acquire(nullptr, nullptr);
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, kListWindowWidth, kListWindowHeight), "bench",
                                    "Lists", 1, 0, nullptr, nullptr, backend);
        root = new UIBackground(0xFF262A30);
        root->SetGroupKind(HORIZONTAL);
        root->SetInsideMargins(16, 16, 16, 16);
        root->SetMinimumViewDistance(24);
        auto* left = new UIElement(VERTICAL, "left", 0, 0);
        left->SetSizeLimits(520, 520, 1, 64000, 0, 1);
        list = new UIList(UI_LIST_DRAG_ROWS | UI_LIST_REORDER_BY_DRAG | UI_LIST_STRIPES);
        list->SetSizeLimits(100, 64000, 100, 64000, 1, 1);
        left->AddElement(new UIListFilterer(list));
        left->AddElement(list);
        root->AddElement(left);
        if (widgets)
            root->AddElement(Widgets());
        window->SetRootElement(root, false, true, false);
        if (fill)
        {
            list->EnableUpdates(false);
            AddOutlineRows(list);
            list->EnableUpdates(true);
        }
        LayOut();
        backend->PumpAndDraw(); // fills the glyph cache and builds the tabs
    }
    ~ListWindow()
    {
        delete window;
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }

    static UIElement* Widgets()
    {
        auto* right = new UIElement(VERTICAL, "right", 0, 0);
        right->SetMinimumViewDistance(14);
        auto* tabs = new UITabGroup(0);
        for (const char* title : {"Melody", "Rhythm", "Harmony"})
        {
            auto* content = new UIElement(VERTICAL, "content", 0, 0);
            content->AddElement(new UIString("Range: C3 to G5", nullptr, 0xFF0000, false));
            tabs->AddTab(title, content);
        }
        tabs->SetSizeLimits(360, 64000, 110, 110, 0, 0);
        right->AddElement(tabs);
        auto* group = new UIButtonGroup(BUTTONGROUP_ONE_ROW, true, true, 4, 4, 600, false, false);
        for (const char* label : {"Intro", "Verse", "Chorus", "Bridge", "Outro"})
            group->AddElement(new UIButton(label, 0u));
        right->AddElement(group);
        auto* buttons = new UIButtonList2(true, false, false, false, 48, 22, nullptr, nullptr, 4);
        for (char* label : g_benchLabels)
            buttons->AddItem(label, label, 0, false);
        right->AddElement(buttons);
        auto* target = new UIDropTarget("Drop a row or a chord here", kUIListDragCode);
        target->SetSizeLimits(260, 260, 48, 48, 0, 0);
        right->AddElement(target);
        right->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0));
        return right;
    }

    void LayOut()
    {
        window->LockViewHierarchy();
        root->CalculateLayout(kListWindowWidth, kListWindowHeight);
        window->UnlockViewHierarchy();
    }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    UIElement* root;
    UIList* list;
};

// Into a list of a window that has shown such rows before (their glyphs
// are cached, as in a running editor).
void BM_ListAddRowsUpdatesOff(benchmark::State& state)
{
    ListWindow w(false);
    w.window->LockViewHierarchy();
    w.list->MakeEmpty();
    w.window->UnlockViewHierarchy();
    for (auto _ : state)
    {
        w.window->LockViewHierarchy();
        w.list->EnableUpdates(false);
        AddOutlineRows(w.list);
        state.PauseTiming();
        w.list->MakeEmpty();
        w.list->EnableUpdates(true);
        state.ResumeTiming();
        w.window->UnlockViewHierarchy();
    }
    state.counters["rows"] = double(kListGroups * kListSections * (kListEntries + 1) + kListGroups);
}
BENCHMARK(BM_ListAddRowsUpdatesOff)->Unit(benchmark::kMillisecond);

void BM_ListEnableUpdates(benchmark::State& state)
{
    ListWindow w(false);
    for (auto _ : state)
    {
        w.window->LockViewHierarchy();
        state.PauseTiming();
        w.list->EnableUpdates(false);
        state.ResumeTiming();
        w.list->EnableUpdates(true);
        w.window->UnlockViewHierarchy();
    }
}
BENCHMARK(BM_ListEnableUpdates)->Unit(benchmark::kMillisecond);

// One keystroke: "Motif 1" narrows to "Motif 12", or widens back.
void BM_ListFilterKeystroke(benchmark::State& state)
{
    ListWindow w(false);
    w.window->LockViewHierarchy();
    w.list->FilteringChanged("motif 1");
    w.window->UnlockViewHierarchy();
    bool narrow = true;
    for (auto _ : state)
    {
        w.window->LockViewHierarchy();
        w.list->FilteringChanged(narrow ? "motif 12" : "motif 1");
        w.window->UnlockViewHierarchy();
        narrow = !narrow;
    }
}
BENCHMARK(BM_ListFilterKeystroke)->Unit(benchmark::kMillisecond);

// Drawing the part of the list the window shows (every group expanded).
void BM_ListRenderVisible(benchmark::State& state)
{
    ListWindow w(false);
    w.window->LockViewHierarchy();
    const PRect frame = w.list->Frame();
    w.window->UnlockViewHierarchy();
    for (auto _ : state)
    {
        w.window->Invalidate(frame, 0, nullptr);
        w.backend->ClearRedrawRequests();
        w.window->LockViewHierarchy();
        w.window->Render(frame);
        w.window->UnlockViewHierarchy();
        benchmark::DoNotOptimize(w.window->BufferWindow()->pixels);
    }
}
BENCHMARK(BM_ListRenderVisible)->Unit(benchmark::kMicrosecond);

// The whole 1200 x 600 window: list, search bar, tabs, groups, drop target.
void BM_ListsGalleryFullRepaint(benchmark::State& state)
{
    ListWindow w(true);
    const PRect bounds = w.window->Bounds();
    for (auto _ : state)
    {
        w.window->Invalidate();
        w.backend->ClearRedrawRequests();
        w.window->LockViewHierarchy();
        w.window->Render(bounds);
        w.window->UnlockViewHierarchy();
        benchmark::DoNotOptimize(w.window->BufferWindow()->pixels);
    }
}
BENCHMARK(BM_ListsGalleryFullRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

// ---- file panel ----
#include "PFontEngine.h"
#include "UIFilePanelWindow.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// A folder of 5,000 empty files (and a few subfolders), made once.
const std::string& FilePanelBenchFolder()
{
    static const std::string folder = []
    {
        char pattern[] = "/tmp/filepanel-bench-XXXXXX";
        std::string made = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        for (int i = 0; i < 5000; i++)
            std::ofstream(made + "/file" + std::to_string(i * 7919 % 5000) + ".txt");
        for (int i = 0; i < 20; i++)
            std::filesystem::create_directory(made + "/folder" + std::to_string(i));
        return made;
    }();
    return folder;
}

// Reading and ordering the folder alone.
void BM_FilePanelListFolder(benchmark::State& state)
{
    const std::string& folder = FilePanelBenchFolder();
    PFilePanelRequest request;
    std::vector<UIFilePanelWindow::Entry> entries;
    for (auto _ : state)
    {
        UIFilePanelWindow::ListFolder(folder, request, &entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = double(entries.size());
}
BENCHMARK(BM_FilePanelListFolder)->Unit(benchmark::kMillisecond);

// What the user waits for: listing the folder into the panel's list.
void BM_FilePanelShowFolder(benchmark::State& state)
{
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    {
        PFilePanelRequest request;
        request.folder = FilePanelBenchFolder();
        UIFilePanelWindow panel(request);
        for (auto _ : state)
            benchmark::DoNotOptimize(panel.ShowFolder(request.folder));
    }
    PFontEngine::Release();
}
BENCHMARK(BM_FilePanelShowFolder)->Unit(benchmark::kMillisecond);

} // namespace
