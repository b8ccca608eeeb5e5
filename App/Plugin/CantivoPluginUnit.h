#pragma once
// CantivoPluginUnit: the application side of one plug-in instance. It starts
// the application's process-wide services, owns the song-player owner from
// the start and the editor once the host opens it, keeps a state chunk that
// arrives before the editor exists, and tears everything down in order.
//
// Threads: constructor, destructor and CleanUp on the host's thread that
// makes and destroys the plug-in; CreateEditorWindow and CloseEditorWindow on
// the host's UI thread. The audio thread reads the editor pointer and the
// started flag between EnterBlock and LeaveBlock; CleanUp clears the pointer
// and waits for running blocks before it deletes the editor. Editor calls of
// the audio thread go through the mailbox.
#include "Context.h"
#include "EditorMailbox.h"
#include "PBuffer.h"
#include "PluginEditor.h"

#include <atomic>
#include <cstdint>
#include <string>

class PApplication;
class PBuffer;
class RTSongRendererHandler;
class UIElement;

// Monotonic microseconds (p_system_time) of the last start-up step.
extern std::atomic<int64_t> global_application_startup_time;
// The start-up display: off unless set (nothing in the plug-in sets it);
// with it set, a unit's constructor creates init_group and the status
// callback writes its lines there until the editor window is built.
extern std::atomic<bool> write_init_to_window;
extern UIElement* init_group;

class CantivoPluginUnit : public Context
{
public:
    // Priority the context is created with (no parent, no looper).
    static constexpr int kContextPriority = 50;

    explicit CantivoPluginUnit(PApplication* application);
    // With an editor: CloseEditorWindow then CleanUp; closes the child
    // contexts, deletes the song-player owner.
    ~CantivoPluginUnit() override;

    // ---- State chunk (PluginState.cpp) ----
    int Flatten(PBuffer& buffer) override;
    int Unflatten(PBuffer& buffer) override;

    // ---- Start-up ----
    // Data folder (<Documents>/Cantivo; when it is missing it is created
    // from the factory data, and only when that fails the Documents folder
    // stands in, with an alert and a pause) and the settings file.
    void Init();
    // Creates dataFolder, which must not exist, as a copy of the factory
    // data folder: built beside it under a hidden name and moved into place
    // only when complete, never over an existing entry. Links and special
    // files of the factory data are skipped, never followed. 0, or -1 with
    // the reason in *problem (nothing is left behind).
    static int InstallDataFolder(const std::string& factoryData, const std::string& dataFolder,
                                 std::string* problem);
    // The factory data: the Contents/Resources folder of the bundle this
    // module was loaded from. Tests set another folder (null restores the
    // bundle's); the setting is process-wide.
    static std::string FactoryDataFolder();
    static void SetFactoryDataFolder(const char* folder);
    void LoadPreferenceFile(PluginInitStatusCallback callback);
    // Levels 0 new line, 1 OK, 2 warning, 3 error (0x100: same line).
    // Writes to init_group when the switch is set and the group exists,
    // else does nothing.
    static void init_status_callback(const char* text, int level);
    // Colours of the start-up display's texts.
    static constexpr unsigned kInitTextColour = 0xFF0000; // "Label color" token
    static constexpr unsigned kInitWarningColour = 0xFFFF00AA;
    static constexpr unsigned kInitErrorColour = 0xFFFF0000;
    // Waits in 250 ms steps, at most 4 x seconds steps, for the started
    // flag; true when it is set.
    static bool WaitUntilApplicationHasStarted(PluginEditor* editor, int seconds);
    // The pause after the missing-data-folder alert. Tests install a
    // recorder (null restores the real 5 s sleep); the setting is
    // process-wide.
    using PauseFunc = void (*)(int seconds);
    static PauseFunc SetStartupPause(PauseFunc pause);

    // ---- Editor window ----
    void CreateEditorWindow(void* window);
    void CloseEditorWindow();
    void CleanUp();

    // ---- Host values ----
    void SetHostSampleRate(int rate);
    void SetHostTempo(double tempo);
    // What the host's last block said (audio thread): the tempo, and the
    // signature, which goes to a started editor when it changes. True when
    // the tempo differs from the one heard before.
    bool NoteHostTime(double tempo, int numerator, int denominator);
    // Gives a started editor the tempo and signature heard last, at once on
    // the calling thread: a window just built, or a state just loaded,
    // shows the host's values rather than its defaults or stored ones.
    void ApplyHeardHostTime();
    int GetCurrentSampleRate();
    int KeptHostSampleRate() const { return m_hostSampleRate.load(std::memory_order_relaxed); }
    bool HostPlaying() const { return m_hostPlaying.load(std::memory_order_relaxed); }
    void SetHostPlaying(bool playing) { m_hostPlaying.store(playing, std::memory_order_relaxed); }

    // ---- The block's view (audio thread) ----
    // Bracket every use of the editor in a block; CleanUp waits for the
    // count to fall to 0 after it cleared the pointer.
    void EnterBlock() { m_blocksInside.fetch_add(1, std::memory_order_seq_cst); }
    void LeaveBlock() { m_blocksInside.fetch_sub(1, std::memory_order_seq_cst); }
    PluginEditor* Editor() const { return m_editor.load(std::memory_order_seq_cst); }
    // The editor when it exists and has started, else null.
    PluginEditor* StartedEditor() const;
    bool IsCleanedUp() const { return m_cleanedUp.load(std::memory_order_acquire); }
    EditorMailbox& Mailbox() { return m_mailbox; }

    // ---- Members others read ----
    PApplication* GetApplication() const { return m_application; }
    RTSongRendererHandler* SongPlayerOwner() const { return m_owner; }
    bool WindowClosed() const { return m_windowClosed; }
    // Width, height, left, top.
    void GetEditorFrame(float* width, float* height, float* left, float* top) const;
    void SetEditorFrame(float width, float height, float left, float top);
    // The chunk kept while no editor exists.
    PBuffer& KeptChunk() { return m_keptChunk; }
    bool HasKeptChunk() const { return m_hasKeptChunk; }
    void SetHasKeptChunk(bool kept) { m_hasKeptChunk = kept; }

    // The handler the plug-in registered on the application for every code
    // with this unit as cookie; CleanUp removes it before the quit request.
    void SetApplicationHandler(bool (*handler)(void* cookie, PMessage* message))
    {
        m_applicationHandler = handler;
    }

private:
    static PluginEditor* MailTarget(void* unit);

    bool (*m_applicationHandler)(void* cookie, PMessage* message) = nullptr;

    std::atomic<PluginEditor*> m_editor{nullptr};
    std::atomic<int> m_blocksInside{0};
    std::atomic<bool> m_cleanedUp{false};
    bool m_windowClosed = false;
    // The editor kept its element tree when the host closed the view.
    bool m_rootKept = false;
    // Set once this unit has released its counts of the font engine and the
    // colour manager.
    bool m_sharedReleased = false;
    PApplication* m_application = nullptr;
    std::atomic<bool> m_hostPlaying{false};
    RTSongRendererHandler* m_owner = nullptr;
    float m_frame[4] = {1000.0f, 600.0f, 30.0f, 30.0f};
    PBuffer m_keptChunk;
    bool m_hasKeptChunk = false;
    std::atomic<int32_t> m_hostSampleRate{0};
    // 0: no block heard yet. The signature as numerator << 16 | denominator.
    std::atomic<double> m_heardTempo{0.0};
    std::atomic<int32_t> m_heardSignature{0};
    EditorMailbox m_mailbox;
};
