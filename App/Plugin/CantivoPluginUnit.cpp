#include "CantivoPluginUnit.h"

#include "ChordDB.h"
#include "ChordProgressionDB.h"
#include "DatabaseSetup.h"
#include "HistoryHandler.h"
#include "InstrumentDB.h"
#include "PApplication.h"
#include "PFile.h"
#include "PFontEngine.h"
#include "PhraseDB.h"
#include "PlatformFolders.h"
#include "PSimpleAlert.h"
#include "PSystemTime.h"
#include "RhythmDB.h"
#include "RTSongRendererHandler.h"
#include "ScaleDB.h"
#include "SongFragment.h"
#include "TemplateDBs.h"
#include "UIColorManager.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "VariationDB.h"

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

std::atomic<int64_t> global_application_startup_time{0};
std::atomic<bool> write_init_to_window{false};
UIElement* init_group = nullptr;

namespace
{
// Guards init_group and its lines; the editor whose window shows the group
// is locked too, so its looper never draws a half-added line.
std::mutex g_initLock;
PluginEditor* g_initShownBy = nullptr;

UIElement* NewInitLine(const char* text, unsigned colour)
{
    UIElement* line = new UIElement(HORIZONTAL, "init_line", 1.0f, 0.0f);
    line->AddElement(new UIString(text, nullptr, colour, false));
    init_group->AddElement(line);
    return line;
}

void AppendInitText(const char* text, unsigned colour)
{
    const int count = init_group->CountChildren();
    UIElement* line = count > 0 ? init_group->ChildAt(count - 1) : nullptr;
    if (line == nullptr)
        NewInitLine(text, colour);
    else
        line->AddElement(new UIString(text, nullptr, colour, false));
}
// The window's tree owns a group it showed; a group nobody showed is
// deleted. Once the editor window is built, or before its editor goes.
void ForgetStartupDisplay(PluginEditor* editor)
{
    std::lock_guard<std::mutex> lock(g_initLock);
    if (g_initShownBy == editor)
    {
        g_initShownBy = nullptr;
        init_group = nullptr;
    }
    else if (g_initShownBy == nullptr)
    {
        delete init_group;
        init_group = nullptr;
    }
}
} // namespace

namespace
{
void sleep_seconds(int seconds)
{
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

std::atomic<CantivoPluginUnit::PauseFunc> startup_pause{&sleep_seconds};

constexpr int kStartWaitStepMs = 250;
constexpr int kHostTimeAttempts = 8;

// The factory data folder tests put in place of the bundle's.
std::mutex factory_data_lock;
std::string factory_data_override;
bool factory_data_overridden = false;

// Factory data is two levels deep; a deeper tree is not ours.
constexpr int kMaxFactoryDepth = 8;

std::string ErrnoText(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Copies the folders and regular files of from into the existing folder to.
bool CopyFactoryTree(const std::string& from, const std::string& to, int depth,
                     std::string* problem)
{
    if (depth > kMaxFactoryDepth)
    {
        *problem = from + ": folders nested too deep";
        return false;
    }
    DIR* dir = opendir(from.c_str());
    if (dir == nullptr)
    {
        *problem = ErrnoText(from, errno);
        return false;
    }
    bool ok = true;
    while (ok)
    {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr)
        {
            if (errno != 0)
            {
                *problem = ErrnoText(from, errno);
                ok = false;
            }
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string source = from + "/" + entry->d_name;
        const std::string target = to + "/" + entry->d_name;
        struct stat st;
        // lstat: a link inside the bundle may point anywhere, so it is
        // skipped like any entry that is neither a folder nor a file.
        if (lstat(source.c_str(), &st) != 0)
        {
            *problem = ErrnoText(source, errno);
            ok = false;
        }
        else if (S_ISDIR(st.st_mode))
        {
            if (mkdir(target.c_str(), 0777) != 0)
            {
                *problem = ErrnoText(target, errno);
                ok = false;
            }
            else
                ok = CopyFactoryTree(source, target, depth + 1, problem);
        }
        else if (S_ISREG(st.st_mode))
        {
            // A bundle installed read-only still gives the user files the
            // databases can write.
            errno = 0;
            if (!PFile::CopyOneFile(source.c_str(), to.c_str()) ||
                chmod(target.c_str(), (st.st_mode & 0777) | S_IRUSR | S_IWUSR) != 0)
            {
                *problem = ErrnoText("cannot copy " + source, errno != 0 ? errno : EIO);
                ok = false;
            }
        }
    }
    closedir(dir);
    return ok;
}
} // namespace

std::string CantivoPluginUnit::FactoryDataFolder()
{
    {
        std::lock_guard<std::mutex> lock(factory_data_lock);
        if (factory_data_overridden)
            return factory_data_override;
    }
    return PlatformBundleResourcesFolder(PlatformModuleFile());
}

void CantivoPluginUnit::SetFactoryDataFolder(const char* folder)
{
    std::lock_guard<std::mutex> lock(factory_data_lock);
    factory_data_overridden = folder != nullptr;
    factory_data_override = folder != nullptr ? folder : "";
}

int CantivoPluginUnit::InstallDataFolder(const std::string& factoryData,
                                         const std::string& dataFolder, std::string* problem)
{
    std::string unused;
    if (problem == nullptr)
        problem = &unused;
    if (factoryData.empty())
    {
        *problem = "the module is not inside a plug-in bundle";
        return -1;
    }
    struct stat st;
    if (lstat(factoryData.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        *problem = factoryData + " is not a folder";
        return -1;
    }
    const size_t slash = dataFolder.find_last_of('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == dataFolder.size())
    {
        *problem = "no Documents folder is known";
        return -1;
    }
    const std::string parent = dataFolder.substr(0, slash);
    errno = 0;
    if (PFile::CreateFullPath(parent.c_str()) != 0)
    {
        *problem = ErrnoText("cannot create " + parent, errno != 0 ? errno : EIO);
        return -1;
    }
    // Built under a hidden name and moved into place whole: a start that
    // fails half-way, or another instance starting at the same time, never
    // leaves a data folder without its factory files.
    static std::atomic<unsigned> counter{0};
    const std::string temporary = parent + "/." + dataFolder.substr(slash + 1) + ".install-" +
                                  std::to_string(getpid()) + "-" + std::to_string(counter++);
    if (mkdir(temporary.c_str(), 0777) != 0)
    {
        *problem = ErrnoText("cannot create " + temporary, errno);
        return -1;
    }
    bool ok = CopyFactoryTree(factoryData, temporary, 0, problem);
    if (ok &&
        renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, dataFolder.c_str(), RENAME_NOREPLACE) != 0)
    {
        const int error = errno;
        // Another instance may have won the race with a complete copy.
        if (!(error == EEXIST && PFile::IsDirectory(dataFolder.c_str())))
        {
            *problem = ErrnoText("cannot create " + dataFolder, error);
            ok = false;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(temporary, ec);
    return ok ? 0 : -1;
}

CantivoPluginUnit::CantivoPluginUnit(PApplication* application)
    : Context(nullptr, "plugin", false, kContextPriority), m_application(application)
{
    vst_mode.store(true);
    SetApplication(application);
    m_owner = new RTSongRendererHandler();
    Init();
    if (m_application != nullptr)
    {
        SetExternalPreferences(m_application->Settings());
        UseExternalPreferences(true);
        ReadPreferences(m_application->Settings());
    }
    // The font engine's default size follows the main screen's width.
    PFontEngine::Acquire();
    PFontEngine::Default()->SetDefaultFontSize(
        static_cast<int>(UIScreen::FramePoints().Width()));
    if (write_init_to_window.load())
    {
        std::lock_guard<std::mutex> lock(g_initLock);
        if (init_group == nullptr)
            init_group = new UIElement(VERTICAL, "init_group", 1.0f, 0.0f);
    }
    char line[160];
    std::snprintf(line, sizeof(line), "Initializing %s Version %s built %s", "Cantivo",
                  "1.6.0 (x64)", __DATE__);
    init_status_callback(line, 0);
    LoadPreferenceFile(&CantivoPluginUnit::init_status_callback);
    // The user's fonts live in Documents/Cantivo/Fonts even when the data
    // folder fell back to the Documents folder.
    PFontEngine* fonts = PFontEngine::Default();
    fonts->LoadAvailableFonts(PString((PlatformDocumentsFolder() + "/Cantivo/Fonts").c_str()));
    PMessage* settings = m_application != nullptr ? m_application->Settings() : nullptr;
    for (const char* function : {"system", "chord"})
    {
        const char* font = nullptr;
        if (settings != nullptr)
            settings->FindString(function[0] == 's' ? "ui_font" : "ui_chord_font", &font);
        fonts->AssignFontForFunction(function,
                                     PString(font != nullptr && *font != 0 ? font : "Roboto"));
    }
    global_application_startup_time.store(p_system_time());
    UIColorManager::Acquire(settings, "Dark V5");
}

CantivoPluginUnit::~CantivoPluginUnit()
{
    if (Editor() != nullptr)
    {
        CloseEditorWindow();
        CleanUp();
    }
    // A unit whose editor never opened still holds its counts of the shared
    // font engine and colour manager: give them back (saving nothing), so
    // the last unit of the process deletes them.
    if (!m_sharedReleased)
    {
        m_sharedReleased = true;
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }
    CloseAllChildren();
    m_mailbox.Stop();
    delete m_owner;
    m_owner = nullptr;
    // The application may already be quitting: its settings are not ours
    // to write into any more.
    SetExternalPreferences(nullptr);
    UseExternalPreferences(false);
}

void CantivoPluginUnit::Init()
{
    if (m_application == nullptr)
        return;
    const std::string documents = PlatformDocumentsFolder();
    const std::string path = documents + "/Cantivo";
    // On Linux the bundle is what users install: a missing data folder is
    // created from the factory data inside it, as an installer would.
    std::string problem;
    if (!PFile::IsDirectory(path.c_str()))
        InstallDataFolder(FactoryDataFolder(), path, &problem);
    if (PFile::IsDirectory(path.c_str()))
    {
        m_application->SetDataFolder(path.c_str());
    }
    else
    {
        const char* appDocuments = m_application->DocumentsFolder().String();
        m_application->SetDataFolder(appDocuments);
        char line[1200];
        std::snprintf(line, sizeof(line), "Path does not exist: %s\n", path.c_str());
        init_status_callback(line, 3);
        std::string text = line;
        text += "\nThe application requires read/write permission in your Documents folder, the "
                "XDG documents folder (XDG_DOCUMENTS_DIR in ~/.config/user-dirs.dirs, else "
                "~/Documents). The data folder could not be created from the plug-in's factory "
                "data: " +
                problem + ".\n\n";
        std::snprintf(line, sizeof(line), "The XDG documents folder is: %s (%s)\n", appDocuments,
                      PFile::IsDirectory(appDocuments) ? "it exists" : "it does not exist!");
        text += line;
        PSimpleAlert("Cantivo Data Folder Missing", text.c_str());
        PauseFunc pause = startup_pause.load();
        if (pause != nullptr)
            pause(5);
    }
    const std::string settings =
        std::string(m_application->DataFolder().String()) + "/Settings/settings";
    m_application->LoadSettings(settings.c_str(), true);
}

CantivoPluginUnit::PauseFunc CantivoPluginUnit::SetStartupPause(PauseFunc pause)
{
    return startup_pause.exchange(pause != nullptr ? pause : &sleep_seconds);
}

void CantivoPluginUnit::LoadPreferenceFile(PluginInitStatusCallback callback)
{
    if (callback != nullptr)
        callback("Loading preferences", 0);
    PFontEngine::Default();
    if (m_application != nullptr)
    {
        const std::string folder =
            std::string(m_application->DataFolder().String()) + "/Settings";
        HistoryHandler::Default()->SetSettingsFolder(folder.c_str());
    }
}

void CantivoPluginUnit::init_status_callback(const char* text, int level)
{
    if (!write_init_to_window.load())
        return;
    std::lock_guard<std::mutex> lock(g_initLock);
    if (init_group == nullptr)
        return;
    const bool locked = g_initShownBy != nullptr && g_initShownBy->LockViewHierarchy();
    const std::string body = text != nullptr ? text : "";
    const int kind = level & 0xFF;
    const bool sameLine = (level & 0x100) != 0;
    switch (kind)
    {
    case 0:
        NewInitLine(body.c_str(), CantivoPluginUnit::kInitTextColour);
        break;
    case 1:
        AppendInitText((body.empty() ? std::string("... OK") : "... OK, " + body).c_str(),
                       CantivoPluginUnit::kInitTextColour);
        break;
    case 2:
    case 3:
    {
        const char* word = kind == 2 ? "Warning" : "Error";
        const unsigned colour = kind == 2 ? CantivoPluginUnit::kInitWarningColour
                                          : CantivoPluginUnit::kInitErrorColour;
        if (sameLine)
            AppendInitText((std::string("... ") + word + (body.empty() ? "" : ": " + body)).c_str(),
                           colour);
        else
            NewInitLine((std::string(word) + ": " + body).c_str(), colour);
        break;
    }
    default:
        break;
    }
    if (locked)
        g_initShownBy->UnlockViewHierarchy();
}

bool CantivoPluginUnit::WaitUntilApplicationHasStarted(PluginEditor* editor, int seconds)
{
    if (editor == nullptr)
        return false;
    if (editor->HasStarted())
        return true;
    if (seconds <= 0)
        return false;
    for (int step = 0; step < 4 * seconds; ++step)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartWaitStepMs));
        if (editor->HasStarted())
            return true;
    }
    return false;
}

PluginEditor* CantivoPluginUnit::StartedEditor() const
{
    PluginEditor* editor = Editor();
    return editor != nullptr && editor->HasStarted() ? editor : nullptr;
}

PluginEditor* CantivoPluginUnit::MailTarget(void* unit)
{
    return static_cast<CantivoPluginUnit*>(unit)->StartedEditor();
}

void CantivoPluginUnit::CreateEditorWindow(void* window)
{
    PluginEditor* editor = Editor();
    if (editor != nullptr && editor->HasMainWindow())
        CloseEditorWindow();

    if (m_windowClosed)
    {
        if (editor == nullptr || !m_rootKept)
            return;
        // The element tree stays with the editor until the window layer
        // exists; the new window only has to be handed over.
        m_rootKept = false;
        editor->AttachMainWindow(window);
        editor->ExternalHostPlaybackFast(HostPlaying());
        // A signature the host changed while the view was closed had no
        // window to reach.
        ApplyHeardHostTime();
        return;
    }

    if (editor != nullptr)
        return;
    PluginEditorFactory factory = RegisteredPluginEditorFactory();
    if (factory == nullptr)
        return;
    // Songs the audio thread found unrendered (a queued chord, an edit in
    // place) are rendered here, never in the block.
    m_mailbox.SetIdle([](void* owner) { static_cast<RTSongRendererHandler*>(owner)->RenderPendingSongs(); },
                      m_owner);
    if (m_mailbox.Start(&CantivoPluginUnit::MailTarget, this) != 0)
        return;
    editor = factory(this, m_owner, &CantivoPluginUnit::init_status_callback, window);
    if (editor == nullptr)
        return;
    editor->SetMailbox(&m_mailbox);
    m_editor.store(editor, std::memory_order_seq_cst);

    const int keptRate = m_hostSampleRate.load(std::memory_order_relaxed);
    if (keptRate != 0)
        editor->SetSampleRate(keptRate);
    {
        std::lock_guard<std::mutex> lock(g_initLock);
        if (init_group != nullptr && g_initShownBy == nullptr && editor->ShowStartupDisplay(init_group))
            g_initShownBy = editor;
    }
    editor->LoadPreferences(&CantivoPluginUnit::init_status_callback);
    if (m_application != nullptr)
        KELDInitialize(m_application->DataFolder().String(),
                       &CantivoPluginUnit::init_status_callback);
    editor->SetStarted(true);
    if (!editor->BuildEditorWindow())
    {
        PSimpleAlert("Cantivo", "Startup Error. Abort.");
        return;
    }
    editor->SetBuilt(true);
    global_application_startup_time.store(p_system_time());
    ForgetStartupDisplay(editor);
    if (m_hasKeptChunk)
    {
        m_keptChunk.SetCursor(0);
        Unflatten(m_keptChunk);
    }
    ApplyHeardHostTime();
}

void CantivoPluginUnit::CloseEditorWindow()
{
    PluginEditor* editor = Editor();
    if (editor == nullptr)
        return;
    if (!editor->HasStarted())
        WaitUntilApplicationHasStarted(editor, 10);
    if (editor->HasMainWindow())
    {
        {
            const bool locked = editor->LockViewHierarchy();
            float frame[4];
            if (editor->MainWindowFrame(&frame[0], &frame[1], &frame[2], &frame[3]))
                SetEditorFrame(frame[0], frame[1], frame[2], frame[3]);
            if (locked)
                editor->UnlockViewHierarchy();
        }
        // Without the view lock: detaching quits the host's window, which
        // waits for its looper, whose job may be waiting for that lock.
        m_rootKept = true;
        editor->DetachMainWindow();
    }
    m_windowClosed = true;
}

void CantivoPluginUnit::CleanUp()
{
    PluginEditor* editor = Editor();
    if (editor == nullptr)
        return;
    WaitUntilApplicationHasStarted(editor, 15);
    if (IsCleanedUp())
        return;
    if (editor->HasMainWindow())
    {
        float frame[4];
        if (editor->MainWindowFrame(&frame[0], &frame[1], &frame[2], &frame[3]))
            SetEditorFrame(frame[0], frame[1], frame[2], frame[3]);
    }
    bool expected = false;
    if (!m_cleanedUp.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;
    // The list panels' list elements are in the editor's tree, which goes
    // with the editor: the panels must not delete them again.
    Database2* const shared[] = {chord_database,    scale_database,
                                 phrase_database,   rhythm_database,
                                 variation_database, instrument_database,
                                 chord_progression_database, track_template_database};
    for (Database2* db : shared)
        if (db != nullptr)
            db->ReleaseListPanelList();
    if (editor->HasMainWindow())
        editor->HideMainWindow();

    // The block reads the pointer between EnterBlock and LeaveBlock: once
    // it is cleared and no block is inside, none can reach the editor. The
    // mailbox then drops what is left for it.
    m_editor.store(nullptr, std::memory_order_seq_cst);
    if (m_application != nullptr && m_applicationHandler != nullptr)
    {
        // The application's handler reads the editor too: unregister it
        // and let a dispatch in progress end.
        m_application->RemoveMessageHandler(PLooper::kAnyCode, m_applicationHandler, this);
        if (m_application->Lock())
            m_application->Unlock();
    }
    while (m_blocksInside.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    m_mailbox.Stop();
    ForgetStartupDisplay(editor);
    delete editor;
    m_rootKept = false;

    // The colour settings go into the settings message before it is saved.
    m_sharedReleased = true;
    UIColorManager::Release(m_application != nullptr ? m_application->Settings() : nullptr);
    PFontEngine::Release();
    if (m_application != nullptr)
        m_application->SaveSettings(true);
    // A clean end: the next start finds no crash marker.
    HistoryHandler::Default()->UnloadHistory();
    if (m_application != nullptr)
    {
        SetExternalPreferences(nullptr);
        UseExternalPreferences(false);
        m_application->PostMessage(static_cast<int>(PLooper::kQuitRequest));
    }
}

void CantivoPluginUnit::SetHostSampleRate(int rate)
{
    EnterBlock();
    if (StartedEditor() != nullptr)
        m_mailbox.PostHostSampleRateChanged(rate);
    else
        m_hostSampleRate.store(rate, std::memory_order_relaxed);
    LeaveBlock();
}

void CantivoPluginUnit::SetHostTempo(double tempo)
{
    global_vst_tempo.store(static_cast<float>(tempo));
    EnterBlock();
    if (StartedEditor() != nullptr)
        m_mailbox.PostHostTempoChanged(tempo);
    LeaveBlock();
}

bool CantivoPluginUnit::NoteHostTime(double tempo, int numerator, int denominator)
{
    const bool tempoChanged =
        std::bit_cast<uint64_t>(m_heardTempo.exchange(tempo, std::memory_order_acq_rel)) !=
        std::bit_cast<uint64_t>(tempo);
    const int32_t signature = static_cast<int32_t>((static_cast<uint32_t>(numerator) << 16) |
                                                   (static_cast<uint32_t>(denominator) & 0xFFFF));
    if (m_heardSignature.exchange(signature, std::memory_order_acq_rel) != signature)
    {
        // Per instance: the block's own check compares with the process-wide
        // value, which another instance may have set already.
        EnterBlock();
        if (StartedEditor() != nullptr)
            m_mailbox.PostSignatureChanged(numerator, denominator);
        LeaveBlock();
    }
    return tempoChanged;
}

void CantivoPluginUnit::ApplyHeardHostTime()
{
    PluginEditor* editor = StartedEditor();
    if (editor == nullptr)
        return;
    // A block may hear a new tempo meanwhile and its mail reach the editor
    // before this: the values are applied again until none came in between
    // (a few times at most; a host changing them every block sends mail
    // after mail anyway).
    for (int attempt = 0; attempt < kHostTimeAttempts; ++attempt)
    {
        const double tempo = m_heardTempo.load(std::memory_order_acquire);
        const int32_t signature = m_heardSignature.load(std::memory_order_acquire);
        editor->ApplyHostTime(tempo, static_cast<int16_t>(signature >> 16),
                              static_cast<int16_t>(signature & 0xFFFF));
        if (std::bit_cast<uint64_t>(m_heardTempo.load(std::memory_order_acquire)) ==
                std::bit_cast<uint64_t>(tempo) &&
            m_heardSignature.load(std::memory_order_acquire) == signature)
            return;
    }
}

int CantivoPluginUnit::GetCurrentSampleRate()
{
    EnterBlock();
    PluginEditor* editor = StartedEditor();
    const int rate = editor != nullptr ? editor->GetSampleRate()
                                       : m_hostSampleRate.load(std::memory_order_relaxed);
    LeaveBlock();
    return rate;
}

void CantivoPluginUnit::GetEditorFrame(float* width, float* height, float* left, float* top) const
{
    if (width != nullptr)
        *width = m_frame[0];
    if (height != nullptr)
        *height = m_frame[1];
    if (left != nullptr)
        *left = m_frame[2];
    if (top != nullptr)
        *top = m_frame[3];
}

void CantivoPluginUnit::SetEditorFrame(float width, float height, float left, float top)
{
    m_frame[0] = width;
    m_frame[1] = height;
    m_frame[2] = left;
    m_frame[3] = top;
}
