// cantivo-database-gallery: the list panels of the chord and scale databases
// (copies of App/Resources/DB) and of a phrase database with its built-in
// "Generators" rows, side by side.
//
//   cantivo-database-gallery [out.png]     drawn headlessly and written as PNG
//   cantivo-database-gallery --x11-shot F  shown on the X server, read back into F
//   cantivo-database-gallery --x11         shown live until the window closes
//   cantivo-database-gallery --x11-check F driven with xdotool on the X server:
//       a click and a shift click on chord rows, a double click on the group
//       row "Suspended" and a typed name (the chord file on disk then holds
//       the new group), then the name filter "sus"; then a pick by pointer in
//       the chord database's tag menu (a menu field below the panels): its
//       entry carries the menu's code with "name" and "context", and
//       picking "None" groups the chord panel by nothing. F is the last
//       screenshot.
//       Exits 1 when a step does not have its effect.
#include "GalleryRunner.h"
#include "GeneratorLengthControls.h"

#include "BitmapsSVG.h"
#include "ChordDB.h"
#include "DatabaseUI.h"
#include "PFontEngine.h"
#include "PhraseDB.h"
#include "ScaleDB.h"
#include "AppColors.h"
#include "UIColorManager.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIStringItem.h"
#include "UIX11Backend.h"
#include "UIX11Menus.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{

constexpr float kWidth = 900;
constexpr float kHeight = 560;

struct Databases
{
    explicit Databases(const fs::path& home)
    {
        fs::create_directories(home / "Chords");
        fs::create_directories(home / "Scales");
        fs::create_directories(home / "Phrases");
        fs::copy_file(fs::path(CANTIVO_DB_RESOURCES) / "Chords.taCHRD", home / "Chords/Chords.taCHRD");
        fs::copy_file(fs::path(CANTIVO_DB_RESOURCES) / "Scales.taSCAL", home / "Scales/Scales.taSCAL");
        chordFile = home / "Chords/Chords.taCHRD";
        chords = std::make_unique<ChordDB>((home / "Chords").c_str());
        scales = std::make_unique<ScaleDB>((home / "Scales").c_str());
        phrases = std::make_unique<PhraseDB>((home / "Phrases").c_str(), "Phrases.taPHRS");
    }
    fs::path chordFile;
    std::unique_ptr<ChordDB> chords;
    std::unique_ptr<ScaleDB> scales;
    std::unique_ptr<PhraseDB> phrases;
};

DatabaseUI* PanelOf(Database2* db)
{
    DatabaseUI* panel = db->CreateUI(0, 0, nullptr);
    panel->ExpandAll();
    panel->RegenerateList();
    // The window's tree deletes the list.
    db->ReleaseListPanelList();
    return panel;
}

UIElement* Build(Databases& dbs)
{
    auto* root = new UIElement(static_cast<UIGroupKind>(1), "root", 1, 0);
    for (Database2* db : {static_cast<Database2*>(dbs.chords.get()),
                          static_cast<Database2*>(dbs.scales.get()),
                          static_cast<Database2*>(dbs.phrases.get())})
    {
        DatabaseUI* panel = PanelOf(db);
        panel->Panel()->SetSizeLimits(290, 2000, 100, 4000, 1, 0);
        root->AddElement(panel->Panel());
    }
    return root;
}

int RowOf(UIList* list, const char* text)
{
    for (int i = 0; i < list->CountItems(); i++)
    {
        auto* row = dynamic_cast<UIStringItem*>(list->ItemAt(i));
        if (row != nullptr && std::strcmp(row->Text(), text) == 0)
            return i;
    }
    return -1;
}

void Pump(UIX11Backend* backend, int milliseconds)
{
    for (int i = 0; i < milliseconds / 5; i++)
    {
        backend->Pump();
        usleep(5000);
    }
}

// xdotool moves to the row's middle in the window and runs action.
bool Xdo(UIX11Backend* backend, UIList* list, const char* text, const char* action)
{
    const int index = RowOf(list, text);
    if (index < 0)
        return false;
    const PRect frame = UIList::RowFrame(list->ItemAt(index));
    std::ostringstream command;
    command << "xdotool mousemove --window " << backend->WindowId() << " "
            << static_cast<int>(frame.left + 30) << " "
            << static_cast<int>((frame.top + frame.bottom) / 2) << " " << action;
    return std::system(command.str().c_str()) == 0;
}

bool Check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    return ok;
}

// The code of the tag menu's entries in the check.
constexpr uint32_t kGroupByCode = 0x44427467; // 'DBtg'

// The check's window: the three panels and a menu field below them.
struct CheckRoot
{
    UIElement* root = nullptr;
    UIMenuField* field = nullptr;
    // What the field's callback saw of the picked entry's message.
    uint32_t pickedCode = 0;
    void* pickedContext = nullptr;
    std::string pickedName;
};

void BuildCheckRoot(Databases& dbs, CheckRoot& out)
{
    out.root = new UIElement(VERTICAL, "check", 1, 0);
    out.root->SetSizeLimits(kWidth, kWidth, kHeight, kHeight, 1, 0);
    out.field = new UIMenuField(0, nullptr);
    out.field->SetMenuLabel("Group by");
    // Below the panels, which keep their place at the window's top-left.
    UIElement* panels = Build(dbs);
    panels->SetSizeLimits(kWidth, kWidth, kHeight - 40, kHeight - 40, 1, 0);
    out.root->AddElement(panels);
    out.root->AddElement(out.field);
}

int RunCheck(Databases& dbs, const char* shot)
{
    if (!HasX11Display() || std::system("command -v xdotool >/dev/null") != 0)
    {
        std::printf("no X server or no xdotool: nothing checked\n");
        return 0;
    }
    PMainQueue::Main().SetMainThread(pthread_self());
    auto app = std::make_unique<PApplication>(PApplication::kSignature, false);
    auto* backend = new UIX11Backend;
    auto* window = new UIWindowVisage(PRect(0, 0, kWidth, kHeight), "databases", "Databases", 1, 0,
                                      nullptr, app.get(), backend);
    CheckRoot check;
    BuildCheckRoot(dbs, check);
    UIElement* root = check.root;
    window->SetRootElement(root, false, true, false);
    if (window->LockViewHierarchy())
    {
        root->CalculateLayout(kWidth, kHeight);
        window->UnlockViewHierarchy();
    }
    window->OpenWindow();
    Pump(backend, 400);
    DatabaseUI* panel = dbs.chords->ListPanel();
    UIList* list = panel->List();
    Database2* db = dbs.chords.get();
    bool ok = true;

    // Brings a row to the top of the list (the window's lock held).
    auto reveal = [&](const char* text)
    {
        if (window->LockViewHierarchy())
        {
            if (RowOf(list, text) >= 0)
                list->ScrollToTopItem(list->ItemAt(RowOf(list, text)));
            window->UnlockViewHierarchy();
        }
        Pump(backend, 200);
    };
    reveal("Triads");
    Xdo(backend, list, "Minor", "click 1");
    Pump(backend, 300);
    ok &= Check(db->FindRecordByNameAndGroup("Minor", "Triads", nullptr)->IsSelected() &&
                    db->CountSelectedRecords() == 1,
                "a click selects the row's record");
    Xdo(backend, list, "Augmented", "keydown shift click 1 keyup shift");
    Pump(backend, 300);
    // Triads sort Augmented, Diminished, Flat 5th, Major, Minor.
    ok &= Check(db->FindRecordByNameAndGroup("Flat 5th", "Triads", nullptr)->IsSelected() &&
                    db->FindRecordByNameAndGroup("Augmented", "Triads", nullptr)->IsSelected() &&
                    db->CountSelectedRecords() == 5,
                "a shift click selects the range");

    reveal("Suspended");
    Xdo(backend, list, "Suspended", "click --repeat 2 --delay 80 1");
    Pump(backend, 500);
    ok &= Check(window->EditingState() == 1, "a double click on a group row opens the editor");
    std::system("xdotool key ctrl+a type --delay 30 Hanging");
    std::system("xdotool key Return");
    Pump(backend, 600);
    db->WriteDatabase();
    ok &= Check(RowOf(list, "Hanging") >= 0 && RowOf(list, "Suspended") < 0,
                "the group row is renamed");
    // Read back from disk by a second database of the same folder.
    ChordDB again(dbs.chordFile.parent_path().c_str());
    ok &= Check(again.FindRecordByNameAndGroup("Sus 4", "Hanging", nullptr) != nullptr &&
                    again.FindRecordByNameAndGroup("Sus 4", "Suspended", nullptr) == nullptr &&
                    again.CountPhysicalRecords() == db->CountPhysicalRecords(),
                "the chord file on disk holds the new group and every chord");

    if (window->LockViewHierarchy())
    {
        panel->FilterBy2("sus", nullptr);
        panel->RegenerateList();
        window->UnlockViewHierarchy();
    }
    Pump(backend, 300);
    bool filtered = panel->CountFilteredRecords() > 0;
    for (int i = 0; i < panel->CountFilteredRecords(); i++)
        filtered &= strcasestr(panel->FilteredRecordAt(i)->name.String(), "sus") != nullptr;
    ok &= Check(filtered, "the name filter keeps only matching records");

    // The tag menu of the chord database in a menu field: opened by a click,
    // its first entry ("None") picked by the pointer once the menu window is
    // up. The panel groups by what the picked entry's message names.
    ChordDB* chords = dbs.chords.get();
    chords->PrepareAllTagsMenuItems(panel, check.field->Menu()->Model(), kGroupByCode, "group",
                                    true, false, false, true);
    check.field->callback = [&](UIMenuField*, UIMenuItem* item)
    {
        PMessage* message = item != nullptr ? item->Message() : nullptr;
        if (message == nullptr)
            return;
        check.pickedCode = message->what;
        check.pickedContext = message->FindPointer("context");
        const char* name = message->FindString("name");
        check.pickedName = name != nullptr ? name : "";
        auto* target = static_cast<DatabaseUI*>(check.pickedContext);
        if (target != panel)
            return;
        const std::string tmpl = check.pickedName == "None" ? "" : "{" + check.pickedName + "}";
        target->GroupBy2(tmpl.c_str(), true);
        target->RegenerateList();
    };
    if (window->LockViewHierarchy())
    {
        panel->FilterBy2("", nullptr);
        panel->RegenerateList();
        window->UnlockViewHierarchy();
    }
    Pump(backend, 300);
    ok &= Check(RowOf(list, "Triads") >= 0, "the chord panel shows group rows before the pick");
    // The menu blocks our thread while it is open: the pick runs beside it,
    // in the menu's own window (its first row's middle).
    std::thread picker(
        [&]
        {
            for (int i = 0; i < 400 && UIX11OpenMenuWindow() == 0; i++)
                usleep(10000);
            const uint64_t menu = UIX11OpenMenuWindow();
            if (menu == 0)
                return;
            usleep(400000);
            const std::string command =
                "xdotool mousemove --window " + std::to_string(menu) + " 30 15 click 1";
            std::system(command.c_str());
        });
    // The menu opens with its marked entry ("group") over the field; the
    // release of the opening click comes too soon to choose it.
    const PRect box = check.field->Frame();
    std::ostringstream open;
    open << "xdotool mousemove --window " << backend->WindowId() << " "
         << static_cast<int>((box.left + box.right) / 2) << " "
         << static_cast<int>((box.top + box.bottom) / 2) << " click 1";
    std::system(open.str().c_str());
    Pump(backend, 1500);
    picker.join();
    Pump(backend, 300);
    ok &= Check(check.pickedCode == kGroupByCode && check.pickedContext == panel &&
                    check.pickedName == "None",
                "the picked menu entry carries the code, \"context\" and \"name\" None");
    bool flat = RowOf(list, "Triads") < 0 && RowOf(list, "Suspended") < 0 &&
                list->CountItems() == panel->CountFilteredRecords();
    ok &= Check(flat, "picking None leaves the chord panel without group rows");

    if (shot != nullptr)
        ok &= Check(WriteX11WindowPNG(window, shot), shot);
    window->Quit();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool live = argc > 1 && std::strcmp(argv[1], "--x11") == 0;
    const bool shot = argc > 2 && std::strcmp(argv[1], "--x11-shot") == 0;
    const bool check = argc > 1 && std::strcmp(argv[1], "--x11-check") == 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    char home[] = "/tmp/dbgalleryXXXXXX";
    if (mkdtemp(home) == nullptr)
        return 1;
    setenv("HOME", home, 1);
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, nullptr);
    // As the editor's window shows them.
    UseProductColors();
    InstallSVGIcons();
    InstallDatabaseListPanel();
    InstallGeneratorLengthControls();
    int result;
    {
        Databases dbs(home);
        const gallery::Setup setup{"cantivo-database-gallery", "databases", "Database panels",
                                   kWidth, kHeight, [&] { return Build(dbs); }};
        if (check)
            result = RunCheck(dbs, argc > 2 ? argv[2] : nullptr);
        else if (live || shot)
            result = gallery::RunX11(setup, shot ? argv[2] : nullptr);
        else
            result = gallery::RunHeadless(setup, argc > 1 ? argv[1] : "database-gallery.png");
    }
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    fs::remove_all(home);
    return result;
}
