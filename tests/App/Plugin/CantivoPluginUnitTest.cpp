// The plug-in unit: start-up (data folder, settings, the missing-folder
// alert), editor creation, closing and reopening, clean-up, host values and
// the editor mailbox.
#include "CantivoPluginUnit.h"
#include "HistoryHandler.h"

#include "ChordDB.h"
#include "DatabaseSetup.h"
#include "InstrumentDB.h"
#include "PApplication.h"
#include "PBuffer.h"
#include "PFile.h"
#include "PSimpleAlert.h"
#include "RTSongRendererHandler.h"
#include "SongFragment.h"
#include "TemplateDBs.h"
#include "TestEditor.h"
#include "TestSupport.h"
#include "UIString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using cantivo_test::TestEditorRegistration;

namespace
{

std::vector<int> recorded_pauses;
void RecordPause(int seconds)
{
    recorded_pauses.push_back(seconds);
}

// A temporary HOME, an application (not running: the unit's tests deliver
// nothing through it) and captured alerts.
class UnitHome
{
public:
    explicit UnitHome(bool withDataFolder = true)
    {
        if (withDataFolder)
            std::filesystem::create_directories(DataFolder() + "/Settings");
        m_previousAlert = PSetAlertHandler(
            [this](const char* title, const char* text)
            {
                std::lock_guard<std::mutex> lock(m_alertMutex);
                m_alerts.push_back(std::string(title) + "|" + text);
            });
        recorded_pauses.clear();
        m_previousPause = CantivoPluginUnit::SetStartupPause(&RecordPause);
    }
    ~UnitHome()
    {
        CantivoPluginUnit::SetStartupPause(m_previousPause);
        PSetAlertHandler(m_previousAlert);
    }

    std::string Documents() const { return m_home.Path() + "/Documents"; }
    std::string DataFolder() const { return Documents() + "/Cantivo"; }
    std::string SettingsFile() const { return DataFolder() + "/Settings/settings"; }
    std::vector<std::string> Alerts()
    {
        std::lock_guard<std::mutex> lock(m_alertMutex);
        return m_alerts;
    }

private:
    cantivo_test::TempHome m_home;
    PAlertHandler m_previousAlert;
    CantivoPluginUnit::PauseFunc m_previousPause = nullptr;
    std::mutex m_alertMutex;
    std::vector<std::string> m_alerts;
};

// Points the unit at a factory data folder for the object's lifetime.
struct FactoryDataOverride
{
    explicit FactoryDataOverride(const std::string& folder)
    {
        CantivoPluginUnit::SetFactoryDataFolder(folder.c_str());
    }
    ~FactoryDataOverride() { CantivoPluginUnit::SetFactoryDataFolder(nullptr); }
};

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in a folder, hidden ones included, sorted.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The application a unit runs with; the unit's clean-up posts its quit
// request, which a looper that never ran keeps queued, so the test owns it.
struct UnitWithApp
{
    PApplication* app = new PApplication(PApplication::kSignature, false);
    CantivoPluginUnit* unit = new CantivoPluginUnit(app);
    ~UnitWithApp()
    {
        if (unit != nullptr)
            unit->Release();
        delete app;
    }
};

} // namespace

TEST(CantivoPluginUnitStartup, DataFolderSettingsAndContext)
{
    UnitHome home;
    {
        PApplication writer(PApplication::kSignature, false);
        writer.LoadSettings(home.SettingsFile().c_str(), true);
        writer.Settings()->AddInt32("probe", 42);
        ASSERT_EQ(writer.SaveSettings(true), 0);
    }
    vst_mode.store(false);
    UnitWithApp u;
    EXPECT_TRUE(vst_mode.load());
    EXPECT_STREQ(u.unit->Name().String(), "plugin");
    EXPECT_EQ(u.unit->Parent(), nullptr);
    EXPECT_EQ(u.unit->Looper(), nullptr);
    EXPECT_NE(u.unit->SongPlayerOwner(), nullptr);
    EXPECT_EQ(u.unit->Editor(), nullptr);
    EXPECT_STREQ(u.app->DataFolder().String(), home.DataFolder().c_str());
    EXPECT_STREQ(u.app->SettingsPath().String(), home.SettingsFile().c_str());
    EXPECT_EQ(u.app->Settings()->FindInt32("probe", 0), 42);
    // The unit's preferences are the application's settings.
    EXPECT_EQ(u.unit->Preferences(), u.app->Settings());
    float w, h, l, t;
    u.unit->GetEditorFrame(&w, &h, &l, &t);
    EXPECT_EQ(w, 1000.0f);
    EXPECT_EQ(h, 600.0f);
    EXPECT_EQ(l, 30.0f);
    EXPECT_EQ(t, 30.0f);
    EXPECT_TRUE(home.Alerts().empty());
    EXPECT_TRUE(recorded_pauses.empty());
}

// Without factory data the data folder cannot be made: the Documents folder
// stands in, the alert says why in the desktop's terms, and the start pauses.
// The start-up display's lines as (text, colour) per line.
using InitLine = std::vector<std::pair<std::string, unsigned>>;
std::vector<InitLine> InitLines()
{
    std::vector<InitLine> lines;
    for (int i = 0; init_group != nullptr && i < init_group->CountChildren(); ++i)
    {
        UIElement* line = init_group->ChildAt(i);
        InitLine texts;
        for (int j = 0; j < line->CountChildren(); ++j)
        {
            auto* text = static_cast<UIString*>(line->ChildAt(j));
            texts.emplace_back(text->Text(), text->Color());
        }
        lines.push_back(texts);
    }
    return lines;
}

// With its switch set the start-up display gets a line per level 0, 2 and 3
// report, OK reports and 0x100 reports going onto the current line, in the
// level's colour; a group no window took goes once the editor is built.
// Without the switch nothing is made.
TEST(CantivoPluginUnitStartup, StartupDisplayLinesPerLevel)
{
    UnitHome home;
    TestEditorRegistration registration;
    {
        UnitWithApp u;
        EXPECT_EQ(init_group, nullptr);
        CantivoPluginUnit::init_status_callback("dropped", 0);
    }
    write_init_to_window.store(true);
    {
        UnitWithApp u;
        ASSERT_NE(init_group, nullptr);
        std::vector<InitLine> lines = InitLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0][0].first.rfind("Initializing Cantivo Version 1.6.0 (x64) built ", 0), 0u);
        EXPECT_EQ(lines[1], (InitLine{{"Loading preferences", 0xFF0000}}));

        const unsigned text = 0xFF0000, warning = 0xFFFF00AA, error = 0xFFFF0000;
        struct Report
        {
            const char* text;
            int level;
        };
        const Report reports[] = {{"Fonts", 0},           {"", 1},
                                  {"12 fonts", 1},        {"old theme", 2},
                                  {"", 2 | 0x100},        {"no Roboto", 3 | 0x100},
                                  {"Scales", 0},          {"", 3 | 0x100},
                                  {"disk full", 3},       {nullptr, 1},
                                  {"ignored", 7}};
        for (const Report& r : reports)
            CantivoPluginUnit::init_status_callback(r.text, r.level);
        lines = InitLines();
        const std::vector<InitLine> expected = {
            {{"Fonts", text}, {"... OK", text}, {"... OK, 12 fonts", text}},
            {{"Warning: old theme", warning}, {"... Warning", warning},
             {"... Error: no Roboto", error}},
            {{"Scales", text}, {"... Error", error}},
            {{"Error: disk full", error}, {"... OK", text}},
        };
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(std::vector<InitLine>(lines.begin() + 2, lines.end()), expected);

        // The test editor shows no window: the group is deleted after the
        // build, and reports go nowhere from then on.
        u.unit->CreateEditorWindow(nullptr);
        ASSERT_NE(registration.LastEditor(), nullptr);
        EXPECT_EQ(init_group, nullptr);
        CantivoPluginUnit::init_status_callback("late", 0);
    }
    write_init_to_window.store(false);
}

TEST(CantivoPluginUnitStartup, MissingDataFolderAlertsAndPauses)
{
    UnitHome home(false);
    std::filesystem::create_directories(home.Documents());
    cantivo_test::TempDir factory;
    const std::string missing = factory / "Resources";
    FactoryDataOverride data(missing);
    UnitWithApp u;
    EXPECT_STREQ(u.app->DataFolder().String(), home.Documents().c_str());
    ASSERT_EQ(home.Alerts().size(), 1u);
    const std::string expected =
        "Cantivo Data Folder Missing|Path does not exist: " + home.DataFolder() +
        "\n\nThe application requires read/write permission in your Documents folder, the XDG "
        "documents folder (XDG_DOCUMENTS_DIR in ~/.config/user-dirs.dirs, else ~/Documents). "
        "The data folder could not be created from the plug-in's factory data: " +
        missing + " is not a folder.\n\nThe XDG documents folder is: " + home.Documents() +
        " (it exists)\n";
    EXPECT_EQ(home.Alerts()[0], expected);
    EXPECT_EQ(recorded_pauses, std::vector<int>{5});
    EXPECT_STREQ(u.app->SettingsPath().String(), (home.Documents() + "/Settings/settings").c_str());
    EXPECT_EQ(Entries(home.Documents()), std::vector<std::string>{});
}

// A missing data folder is made from the factory data: folders and files
// copied byte for byte and writable, links never followed out of it.
// Once it exists it is the user's: a later start changes nothing in it.
TEST(CantivoPluginUnitStartup, MissingDataFolderCreatedFromFactoryData)
{
    UnitHome home(false);
    cantivo_test::TempDir factory, outside;
    const std::string resources = factory / "Resources";
    WriteBytes(resources + "/DB/Chords.taCHRD", std::string("CHRD\0\x01\xff", 7));
    WriteBytes(resources + "/DB/Scales.taSCAL", "scales");
    WriteBytes(resources + "/ReadMe.txt", "read me");
    ASSERT_EQ(chmod((resources + "/ReadMe.txt").c_str(), 0444), 0);
    WriteBytes(outside / "secret", "secret");
    std::filesystem::create_symlink(outside / "secret", resources + "/DB/Linked.taCHRD");
    std::filesystem::create_directory_symlink(outside.Path(), resources + "/Outside");
    FactoryDataOverride data(resources);
    {
        UnitWithApp u;
        EXPECT_STREQ(u.app->DataFolder().String(), home.DataFolder().c_str());
        EXPECT_TRUE(home.Alerts().empty());
        EXPECT_TRUE(recorded_pauses.empty());
    }
    EXPECT_EQ(Entries(home.Documents()), std::vector<std::string>{"Cantivo"});
    // Settings/ is the unit's own, written at clean-up when an editor ran.
    EXPECT_EQ(Entries(home.DataFolder()), (std::vector<std::string>{"DB", "ReadMe.txt"}));
    EXPECT_EQ(Entries(home.DataFolder() + "/DB"),
              (std::vector<std::string>{"Chords.taCHRD", "Scales.taSCAL"}));
    EXPECT_EQ(ReadBytes(home.DataFolder() + "/DB/Chords.taCHRD"), std::string("CHRD\0\x01\xff", 7));
    EXPECT_EQ(ReadBytes(home.DataFolder() + "/ReadMe.txt"), "read me");
    struct stat st;
    ASSERT_EQ(stat((home.DataFolder() + "/ReadMe.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0600, 0600u);

    WriteBytes(home.DataFolder() + "/DB/Chords.taCHRD", "the user's chords");
    std::filesystem::remove(home.DataFolder() + "/DB/Scales.taSCAL");
    {
        UnitWithApp again;
        EXPECT_TRUE(home.Alerts().empty());
    }
    EXPECT_EQ(ReadBytes(home.DataFolder() + "/DB/Chords.taCHRD"), "the user's chords");
    EXPECT_EQ(Entries(home.DataFolder() + "/DB"), std::vector<std::string>{"Chords.taCHRD"});
}

// Whatever stands where the data folder belongs is kept; the copy made
// beside it is removed again.
TEST(CantivoPluginUnitStartup, DataFolderNeverReplacesAnExistingEntry)
{
    UnitHome home(false);
    cantivo_test::TempDir factory;
    const std::string resources = factory / "Resources";
    WriteBytes(resources + "/DB/Chords.taCHRD", "chords");
    FactoryDataOverride data(resources);
    WriteBytes(home.DataFolder(), "a file of the user's");
    UnitWithApp u;
    EXPECT_EQ(ReadBytes(home.DataFolder()), "a file of the user's");
    EXPECT_STREQ(u.app->DataFolder().String(), home.Documents().c_str());
    ASSERT_EQ(home.Alerts().size(), 1u);
    EXPECT_NE(home.Alerts()[0].find("factory data: cannot create " + home.DataFolder() +
                                    ": File exists.\n"),
              std::string::npos)
        << home.Alerts()[0];
    EXPECT_EQ(Entries(home.Documents()), std::vector<std::string>{"Cantivo"});
}

// Instances starting at once each find one complete data folder.
TEST(CantivoPluginUnitStartup, ConcurrentInstallsAgree)
{
    cantivo_test::TempDir factory, documents;
    for (int i = 0; i < 20; ++i)
        WriteBytes(factory / ("DB/file" + std::to_string(i)), std::string(1000 + i, 'x'));
    const std::string target = documents / "Cantivo";
    std::vector<std::thread> threads;
    std::vector<int> results(8, 1);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back(
            [&, i]
            {
                std::string problem;
                results[i] = CantivoPluginUnit::InstallDataFolder(factory.Path(), target, &problem);
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(results, std::vector<int>(8, 0));
    EXPECT_EQ(Entries(documents.Path()), std::vector<std::string>{"Cantivo"});
    EXPECT_EQ(Entries(target + "/DB").size(), 20u);
    EXPECT_EQ(ReadBytes(target + "/DB/file19"), std::string(1019, 'x'));
}

TEST(CantivoPluginUnitEditor, NoFactoryCreatesNothing)
{
    UnitHome home;
    const PluginEditorFactory previous = RegisterPluginEditorFactory(nullptr);
    UnitWithApp u;
    u.unit->CreateEditorWindow(nullptr);
    EXPECT_EQ(u.unit->Editor(), nullptr);
    EXPECT_FALSE(u.unit->Mailbox().IsRunning());
    u.unit->CloseEditorWindow();
    u.unit->CleanUp();
    EXPECT_FALSE(u.unit->IsCleanedUp());
    EXPECT_FALSE(PFile::FileExists(home.SettingsFile().c_str()));
    RegisterPluginEditorFactory(previous);
}

// First creation: sample rate kept, preferences, databases, started before
// the window is built, built afterwards.
TEST(CantivoPluginUnitEditor, FirstCreationSteps)
{
    UnitHome home;
    TestEditorRegistration registration;
    UnitWithApp u;
    u.unit->SetHostSampleRate(88200);
    u.unit->CreateEditorWindow(reinterpret_cast<void*>(0x1234));
    cantivo_test::TestEditor* editor = registration.LastEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(u.unit->Editor(), editor);
    EXPECT_EQ(editor->Unit(), u.unit);
    EXPECT_EQ(editor->Owner(), u.unit->SongPlayerOwner());
    EXPECT_EQ(editor->Window(), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(u.unit->SongPlayerOwner()->AudioEngine(), &editor->Engine());
    EXPECT_EQ(editor->Mailbox(), &u.unit->Mailbox());
    EXPECT_TRUE(editor->HasStarted());
    EXPECT_TRUE(editor->IsBuilt());
    EXPECT_NE(registration.LastCallback(), nullptr);
    const std::vector<std::string> expected = {"Created", "SetSampleRate", "LoadPreferences",
                                               "BuildEditorWindow"};
    EXPECT_EQ(registration.Log().Names(), expected);
    EXPECT_EQ(registration.Log().Named("BuildEditorWindow")[0].a, 1.0); // started before
    EXPECT_EQ(u.unit->GetCurrentSampleRate(), 88200);
    EXPECT_NE(chord_database, nullptr);

    // A second opening with the window still there closes, then reattaches.
    u.unit->CreateEditorWindow(reinterpret_cast<void*>(0x5678));
    EXPECT_EQ(registration.CreatedCount(), 1);
    EXPECT_EQ(editor->Window(), reinterpret_cast<void*>(0x5678));
    EXPECT_TRUE(home.Alerts().empty());
}

TEST(CantivoPluginUnitEditor, FailedBuildAlertsAndStaysUnbuilt)
{
    UnitHome home;
    cantivo_test::TestEditorScript script;
    script.buildResult = false;
    TestEditorRegistration registration(script);
    UnitWithApp u;
    u.unit->CreateEditorWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);
    EXPECT_TRUE(registration.LastEditor()->HasStarted());
    EXPECT_FALSE(registration.LastEditor()->IsBuilt());
    EXPECT_EQ(home.Alerts(), std::vector<std::string>{"Cantivo|Startup Error. Abort."});
}

// Close stores the window's frame and detaches; reopening keeps the same
// editor and passes it the host's running state.
TEST(CantivoPluginUnitEditor, CloseAndReopenKeepTheEditor)
{
    UnitHome home;
    cantivo_test::TestEditorScript script;
    script.frame[0] = 1500;
    script.frame[1] = 800;
    script.frame[2] = 12;
    script.frame[3] = -40;
    TestEditorRegistration registration(script);
    UnitWithApp u;
    u.unit->CreateEditorWindow(nullptr);
    cantivo_test::TestEditor* editor = registration.LastEditor();
    ASSERT_NE(editor, nullptr);
    registration.Log().Clear();

    u.unit->CloseEditorWindow();
    EXPECT_TRUE(u.unit->WindowClosed());
    EXPECT_FALSE(editor->HasMainWindow());
    float w, h, l, t;
    u.unit->GetEditorFrame(&w, &h, &l, &t);
    EXPECT_EQ(w, 1500.0f);
    EXPECT_EQ(h, 800.0f);
    EXPECT_EQ(l, 12.0f);
    EXPECT_EQ(t, -40.0f);
    // The frame is read under the view lock; the window is detached (and
    // quits, waiting for its looper) without it.
    const std::vector<std::string> closing = {"LockViewHierarchy", "UnlockViewHierarchy",
                                              "DetachMainWindow"};
    EXPECT_EQ(registration.Log().Names(), closing);

    // Closing again without a window only sets the flag.
    registration.Log().Clear();
    u.unit->CloseEditorWindow();
    EXPECT_TRUE(registration.Log().Names().empty());

    u.unit->SetHostPlaying(true);
    u.unit->CreateEditorWindow(reinterpret_cast<void*>(0x42));
    EXPECT_EQ(registration.CreatedCount(), 1);
    EXPECT_EQ(u.unit->Editor(), editor);
    EXPECT_TRUE(editor->HasMainWindow());
    EXPECT_EQ(editor->Window(), reinterpret_cast<void*>(0x42));
    const auto fast = registration.Log().Named("ExternalHostPlaybackFast");
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_EQ(fast[0].a, 1.0);
}

// A lock reserved to another thread: the frame is still stored, no unlock.
TEST(CantivoPluginUnitEditor, CloseWithoutTheViewLock)
{
    UnitHome home;
    cantivo_test::TestEditorScript script;
    script.lockViewHierarchy = false;
    TestEditorRegistration registration(script);
    UnitWithApp u;
    u.unit->CreateEditorWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);
    u.unit->CloseEditorWindow();
    EXPECT_EQ(registration.Log().Count("DetachMainWindow"), 1);
    EXPECT_EQ(registration.Log().Count("UnlockViewHierarchy"), 0);
}

// Clean-up: frame stored, window hidden, editor deleted, settings written,
// the application asked to quit; once only.
TEST(CantivoPluginUnitEditor, CleanUpTearsDownOnce)
{
    UnitHome home;
    cantivo_test::TestEditorScript script;
    script.frame[0] = 1300;
    TestEditorRegistration registration(script);
    UnitWithApp u;
    u.unit->CreateEditorWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);
    u.unit->SetHostTempo(133.0);
    ASSERT_TRUE(u.unit->Mailbox().Flush());

    u.unit->CleanUp();
    EXPECT_TRUE(u.unit->IsCleanedUp());
    EXPECT_EQ(u.unit->Editor(), nullptr);
    EXPECT_FALSE(u.unit->Mailbox().IsRunning());
    EXPECT_EQ(u.unit->SongPlayerOwner()->AudioEngine(), nullptr);
    float w;
    u.unit->GetEditorFrame(&w, nullptr, nullptr, nullptr);
    EXPECT_EQ(w, 1300.0f);
    EXPECT_TRUE(PFile::FileExists(home.SettingsFile().c_str()));
    EXPECT_TRUE(u.app->HasMessageInQueue(PLooper::kQuitRequest));
    const std::vector<std::string> names = registration.Log().Names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "HideMainWindow");
    EXPECT_EQ(names.back(), "Destroyed");

    // Host values after the clean-up stay with the unit.
    u.unit->SetHostSampleRate(22050);
    EXPECT_EQ(u.unit->KeptHostSampleRate(), 22050);
    u.unit->CleanUp();
    EXPECT_EQ(registration.Log().Count("Destroyed"), 1);
}

// The list panels' lists are in the editor's tree: the clean-up tells each
// shared database's panel to let go of its list before the editor (and with
// it the tree) is hidden and deleted; the panel itself stays the database's.
std::vector<std::string> panel_calls;
cantivo_test::TestEditorRegistration* panel_registration = nullptr;
TEST(CantivoPluginUnitEditor, CleanUpReleasesTheListPanelsLists)
{
    UnitHome home;
    TestEditorRegistration registration;
    panel_registration = &registration;
    panel_calls.clear();
    static int panelObject;
    static const Database2::ListPanelHooks hooks = {
        [](Database2*, EditorOptionsFlags, unsigned, Context*)
        { return reinterpret_cast<DatabaseUI*>(&panelObject); },
        nullptr,
        [](DatabaseUI*) { panel_calls.push_back("destroy"); },
        [](DatabaseUI*)
        {
            const bool hidden = panel_registration->Log().Count("HideMainWindow") > 0 ||
                                panel_registration->Log().Count("Destroyed") > 0;
            panel_calls.push_back(hidden ? "release after the editor went" : "release");
        },
        nullptr,
    };
    Database2::SetListPanelHooks(&hooks);
    {
        UnitWithApp u;
        u.unit->CreateEditorWindow(nullptr);
        ASSERT_NE(registration.LastEditor(), nullptr);
        TrackTemplateDB templates(nullptr, "t.taTRKT");
        track_template_database = &templates;
        ASSERT_NE(templates.CreateUI(0, 0, nullptr), nullptr);
        u.unit->CleanUp();
        EXPECT_EQ(panel_calls, std::vector<std::string>{"release"});
        EXPECT_EQ(templates.ListPanel(), reinterpret_cast<DatabaseUI*>(&panelObject));
        track_template_database = nullptr;
    }
    EXPECT_EQ(panel_calls, (std::vector<std::string>{"release", "destroy"}));
    Database2::SetListPanelHooks(nullptr);
    panel_registration = nullptr;
}

// The history's settings folder is the data folder's Settings; a clean end
// removes the crash marker there.
TEST(CantivoPluginUnitEditor, HistoryFolderAndCleanEnd)
{
    UnitHome home;
    cantivo_test::TestEditorScript script;
    TestEditorRegistration registration(script);
    UnitWithApp u;
    const std::string settings = home.DataFolder() + "/Settings";
    EXPECT_EQ(std::string(HistoryHandler::Default()->SettingsFolder()), settings);
    u.unit->CreateEditorWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);
    const std::string marker = settings + "/LastSession.txt";
    {
        std::FILE* f = std::fopen(marker.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("song.cntv\n", f);
        std::fclose(f);
    }
    u.unit->CleanUp();
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Host values: tempo always process-wide, passed on once the editor started;
// calls of other threads arrive on the control thread in posting order.
TEST(CantivoPluginUnitEditor, HostValuesThroughTheMailbox)
{
    UnitHome home;
    TestEditorRegistration registration;
    UnitWithApp u;
    u.unit->SetHostTempo(97.0);
    EXPECT_FLOAT_EQ(global_vst_tempo.load(), 97.0f);
    u.unit->SetHostSampleRate(32000);
    EXPECT_EQ(u.unit->GetCurrentSampleRate(), 32000);

    u.unit->CreateEditorWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);
    registration.Log().Clear();
    for (int i = 0; i < 50; ++i)
        u.unit->SetHostTempo(60.0 + i);
    u.unit->SetHostSampleRate(44100);
    ASSERT_TRUE(u.unit->Mailbox().Flush());
    const auto calls = registration.Log().Calls();
    ASSERT_EQ(calls.size(), 51u);
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ(calls[i].name, "OnHostTempoChanged");
        EXPECT_EQ(calls[i].a, 60.0 + i);
    }
    EXPECT_EQ(calls[50].name, "OnHostSampleRateChanged");
    for (const auto& call : calls)
        EXPECT_TRUE(pthread_equal(call.thread, u.unit->Mailbox().ControlThread()));
    EXPECT_EQ(u.unit->GetCurrentSampleRate(), 44100);
    EXPECT_EQ(u.unit->KeptHostSampleRate(), 32000);
}

TEST(CantivoPluginUnitEditor, WaitUntilStarted)
{
    UnitHome home;
    TestEditorRegistration registration;
    cantivo_test::TestEditor editor(nullptr, nullptr, nullptr, nullptr, registration.SharedLog(),
                                    {});
    EXPECT_FALSE(CantivoPluginUnit::WaitUntilApplicationHasStarted(nullptr, 5));
    EXPECT_FALSE(CantivoPluginUnit::WaitUntilApplicationHasStarted(&editor, 0));
    EXPECT_FALSE(CantivoPluginUnit::WaitUntilApplicationHasStarted(&editor, -3));
    std::thread starter(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            editor.SetStarted(true);
        });
    EXPECT_TRUE(CantivoPluginUnit::WaitUntilApplicationHasStarted(&editor, 2));
    starter.join();
    EXPECT_TRUE(CantivoPluginUnit::WaitUntilApplicationHasStarted(&editor, 0));
}

// The mailbox alone: a full ring drops and counts; the bridge's calls of an
// editor without a mailbox go straight to it.
TEST(EditorMailbox, FullRingDropsAndDirectCallsWithoutMailbox)
{
    TestEditorRegistration registration;
    cantivo_test::TestEditor editor(nullptr, nullptr, nullptr, nullptr, registration.SharedLog(),
                                    {});
    EditorMailbox mailbox;
    for (int i = 0; i < EditorMailbox::kCapacity; ++i)
        ASSERT_TRUE(mailbox.PostSignatureChanged(i, 4));
    EXPECT_FALSE(mailbox.PostPlaybackStartSync());
    EXPECT_EQ(mailbox.DroppedCount(), 1);
    ASSERT_EQ(mailbox.Start([](void* e) -> PluginEditor*
                            { return static_cast<cantivo_test::TestEditor*>(e); },
                            &editor),
              0);
    ASSERT_TRUE(mailbox.Flush());
    const auto calls = registration.Log().Named("VSTHostSignatureChanged");
    ASSERT_EQ(calls.size(), static_cast<size_t>(EditorMailbox::kCapacity));
    EXPECT_EQ(calls.back().a, EditorMailbox::kCapacity - 1.0);

    registration.Log().Clear();
    EXPECT_TRUE(EditorMailSignatureChanged(&editor, 3, 8));
    EXPECT_TRUE(EditorMailSampleRateChanged(&editor, 44100));
    EXPECT_FALSE(EditorMailSampleRateChanged(nullptr, 44100));
    const auto direct = registration.Log().Calls();
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_TRUE(pthread_equal(direct[0].thread, pthread_self()));

    editor.SetMailbox(&mailbox);
    EXPECT_TRUE(EditorMailSampleRateChanged(&editor, 22050));
    ASSERT_TRUE(mailbox.Flush());
    const auto mailed = registration.Log().Named("VSTHostSampleRateChanged");
    ASSERT_EQ(mailed.size(), 2u);
    EXPECT_TRUE(pthread_equal(mailed[1].thread, mailbox.ControlThread()));
    mailbox.Stop();
    // Posted after the stop: queued, never delivered.
    EXPECT_TRUE(mailbox.PostPlaybackStartSync());
    EXPECT_FALSE(mailbox.Flush(10));
}

// A chunk that arrived before the editor is applied once the window is
// built, not when the build failed.
TEST(CantivoPluginUnitEditor, KeptChunkAppliedAfterBuild)
{
    UnitHome home;
    const unsigned char record[] = {7, 8, 9, 10};
    for (const bool builds : {true, false})
    {
        SCOPED_TRACE(builds);
        cantivo_test::TestEditorScript script;
        script.buildResult = builds;
        TestEditorRegistration registration(script);
        UnitWithApp u;
        PBuffer chunk(record, sizeof(record));
        u.unit->Unflatten(chunk);
        ASSERT_TRUE(u.unit->HasKeptChunk());
        u.unit->CreateEditorWindow(nullptr);
        ASSERT_NE(registration.LastEditor(), nullptr);
        const std::vector<std::string> names = registration.Log().Names();
        if (builds)
        {
            const auto build = std::find(names.begin(), names.end(), "BuildEditorWindow");
            const auto apply = std::find(names.begin(), names.end(), "UnflattenMelody");
            ASSERT_NE(apply, names.end());
            EXPECT_LT(build, apply);
            EXPECT_EQ(registration.LastEditor()->LastMelodyBytes(),
                      std::vector<uint8_t>(record, record + sizeof(record)));
        }
        else
        {
            EXPECT_EQ(registration.Log().Count("UnflattenMelody"), 0);
        }
    }
}
