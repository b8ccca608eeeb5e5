#pragma once
// CantivoEditor: the application object behind the plug-in's editor window.
// The plug-in unit makes it the first time the host opens the editor and keeps
// it for the plug-in's life. It owns the shortcut registry and the audio
// engine front, holds the context "app" (parent of the Melody Editor's
// context), the editor preferences and the window's message handling.
//
// Threads: construction, LoadPreferences, BuildEditorWindow and destruction
// run on the thread that opens (or destroys) the editor; window messages and
// key presses on the window's looper thread; the host events of the
// "Host synchronisation" section on the shell's host-event thread.
#include "Context.h"
#include "Instrument.h"
#include "Object.h"
#include "PMessage.h"
#include "PRect.h"
#include "PString.h"
#include "PluginEditor.h"
#include "Signature.h"

#include <atomic>
#include <mutex>
#include <cstdint>
#include <memory>
#include <vector>

class CantivoPluginUnit;
class KeyboardFocusHandler;
class MelodyEditorContext;
class PBuffer;
class PFilePanelOwner;
class PFont;
class PreferenceCollectionItem;
class RTAudioEngine;
class RTMidiEngine;
class RTSongRendererHandler;
class UIButton;
class UIElement;
class UIList;
class UIString;
class UITabGroup;
class UIWindowBase;
struct action_info;
// ---- colour settings and about pages ----
class UIList;
// ---- end colour settings and about pages ----

// The product line in titles and support mails.
inline constexpr const char* kCantivoVersionTitle = "Cantivo v1.6.0 (x64)";

// Where the destructor announces its steps. Debug builds print to standard
// error; release builds write nothing unless a sink is set (tests set one).
// Returns the previous sink; null restores the default.
using EditorTraceSink = void (*)(const char* line);
EditorTraceSink SetEditorTraceSink(EditorTraceSink sink);

class CantivoEditor : public Object, public PluginEditor
{
public:
    // Window frame without a saved one, and the smallest saved frame kept.
    static constexpr float kDefaultWidth = 1000.0f;
    static constexpr float kDefaultHeight = 600.0f;
    static constexpr float kMinimumSavedSize = 400.0f;
    // The editor window's name, type and behaviour flags.
    static constexpr const char* kWindowName = "editorwindow";
    static constexpr int32_t kWindowType = 1;
    static constexpr uint32_t kWindowBehaviour = 0x24003F;
    // The Melody Editor's focus group.
    static constexpr unsigned kMelodyFocus = 0x6D656C6F; // 'melo'

    // window: the platform window the plug-in already made; null makes one.
    CantivoEditor(CantivoPluginUnit* unit, RTSongRendererHandler* handler,
                  PluginInitStatusCallback status, UIWindowBase* window);
    ~CantivoEditor() override;
    CantivoEditor(const CantivoEditor&) = delete;
    CantivoEditor& operator=(const CantivoEditor&) = delete;

    // ---- Window building ----
    // Step 1 of the window: the Melody Editor's context under "app" with an
    // empty melody, attached and displayed. Always true.
    bool BuildEditorWindow() override;
    // The tab group's callback: layer group 1 << index; the first tab makes
    // 'melo' current again and redisplays the Melody Editor.
    void TabChanged(int index);
    // Registers the application's colour tokens on the process-wide colour
    // manager and removes the kit's tokens it never shows. Static: galleries
    // and tests apply "Dark V5" and call it as the window building does.
    static void RegisterAppSpecificColors();

    // ---- Keys (the shortcut registry) ----
    // Escape first closes the top modal layer; then the registry's passes.
    bool KeyboardCommandHandler(int key, int modifiers, int character);
    // The registry's action callback: a 'melo' action reaches the Melody
    // Editor's context directly, any other is posted to the window. True.
    bool ActionHandler(unsigned focus, unsigned action, bool global);

    // ---- Settings tab ----
    // The tab group of the "Settings" tab: "Miscellaneous", "User Interface",
    // "Keyboard Shortcuts". Built once with the window; the editor keeps it.
    UITabGroup* GenerateSettingsPanel();
    // The "Miscellaneous" page; its controls are bound to the editor's
    // variables (registered for the "ptr" messages they post).
    UIElement* GenerateUISettingsPanel();
    UITabGroup* SettingsTabGroup() const { return m_settingsTabs; }
    // ---- end settings tab ----

    // ---- Keyboard shortcuts page ----
    UIElement* GenerateKeyboardShortcutsPanel();
    // The group header and one row per action of 'melo'.
    void AddShortcutsToList(UIList* list);
    // Rebuilds the rows (after an import); header and menu field stay.
    void UpdateKeyboardShortcutsPanelV3();
    UIList* ShortcutsList() const { return m_shortcutsList; }
    // Shows the key prompt for the button's action; the next key of the
    // window is assigned to it. False without a window or action.
    bool StartShortcutCapture(UIButton* button);
    // "Set <Unassigned>": clears the action's key, ends the capture.
    void UnassignCapturedShortcut();
    bool IsKeyCapturePending() const { return m_keyCapture != nullptr; }
    int32_t KeyCaptureLayer() const { return m_captureLayer; }
    // ---- end keyboard shortcuts page ----

    // ---- Keys from the host's view ----
    // Posts the key to the window as '_KYD', so the shortcut runs on the
    // window's thread; false without a window.
    bool KeyDown(int key, int modifiers) override;
    uint32_t HostKeysHandled() const override { return m_hostKeysHandled.load(); }
    // Window thread: a host key's dispatch has ended; it counts once the
    // window work the dispatch posted has run too.
    void HostKeyDispatched();
    // ---- end keys from the host's view ----

    // ---- Notices: a fading box in the middle of the editor window ----
    // radius in fourteenths of the system font height, margin in points;
    // text2 null for one line. Without autoHide the notice stays until
    // RemoveInfoMessageV2. Nothing without a window.
    void AddAnimatedMessageV2(unsigned colour, int radius, int margin, const char* text1,
                              float size1, unsigned colour1, const char* text2, float size2,
                              unsigned colour2, bool autoHide);
    void AddAnimatedErrorMessageV2(const char* text);
    void AddAnimatedErrorMessageV2(const PString& text);
    void AddAnimatedInfoMessageV2(const char* text);
    // The last notice's lines; nothing once its layer is gone.
    void SetInfoMessageLine1V2(const char* text);
    void SetInfoMessageLine2V2(const char* text);
    void RemoveInfoMessageV2();
    // The last notice's layer (0: none shown yet or gone) and line elements
    // (null when gone; line 2 null for a one-line notice).
    int32_t NoticeLayer() const;
    UIString* NoticeLine1() const;
    UIString* NoticeLine2() const;
    // ---- end notices ----

    // ---- Accessors ----
    // Any thread: the window's own looper asks while the shell detaches it.
    UIWindowBase* Window() const { return m_sharedWindow.load(std::memory_order_acquire); }
    // Any thread: what the current window's file panels answer to; it is
    // cancelled when the window goes (the view's removal, the editor's end).
    // Read it before Window(): a window read after it lives at least as long.
    std::shared_ptr<PFilePanelOwner> FilePanelOwner();
    // The editor object attached to a window; null for none or no window.
    static CantivoEditor* FromWindow(const UIWindowBase* window);
    CantivoPluginUnit* Unit() const { return m_unit; }
    RTSongRendererHandler* RendererHandler() const { return m_rendererHandler; }
    KeyboardFocusHandler* ShortcutRegistry() const { return m_shortcuts; }
    Context* AppContext() const { return m_appContext; }
    MelodyEditorContext* MelodyEditor() const { return m_melodyEditor; }
    // The settings message of the unit's application; null without one.
    PMessage* SettingsMessage() const;
    const PRect& WindowFrame() const { return m_windowFrame; }
    bool FrameFromSettings() const { return m_frameFromSettings; }
    bool HasUISettings() const { return m_hasUISettings; }
    const PMessage& UISettings() const { return m_uiSettings; }
    int32_t LastCheckResult() const { return m_lastCheckResult; }

    // ---- What the timeline, its playhead and the note preview ask ----
    // The current focus group's code ('time' for the ruler), 0 for none.
    unsigned CurrentFocusGroup() const;
    // The time signature of the Melody Editor's melody; 0/0 (invalid) before
    // the first melody. Callers fall back to 4/4 for an invalid one.
    Signature CurrentSignature() const;
    // The audio engine front the previews play through; null never once built.
    RTAudioEngine* AudioEngine() const { return m_audioEngine; }
    // The key under which the Melody Editor's preview player is registered
    // with the song players' owner; null without a Melody Editor.
    void* SongPlayerKey() const;
    // The main window; null while detached. Any thread.
    UIWindowBase* EditorWindow() const { return Window(); }
    // ---- end timeline queries ----

    // ---- PluginEditor ----
    RTAudioEngine* AudioEngineFront() override { return m_audioEngine; }
    bool HasMelodyEditorContext() override { return m_melodyEditor != nullptr; }
    int UnflattenMelody(PBuffer* buffer) override;
    void FlattenMelody(PBuffer* buffer) override;
    void UpdateUIForNewMelody(bool rebuildHeaders, bool storeInHistory) override;
    void ShowMelodyError(const char* text) override;
    bool LockViewHierarchy() override;
    void UnlockViewHierarchy() override;
    bool HasMainWindow() override { return m_window != nullptr; }
    bool MainWindowFrame(float* width, float* height, float* left, float* top) override;
    void MainWindowAlert(const char* title, const char* text) override;
    void HideMainWindow() override;
    // A platform window (the host's view) goes with the view: the element
    // tree moves into a hidden headless window kept until the next opening,
    // the platform window shows "Closing..." and quits. A headless main
    // window is kept hidden as it is.
    void DetachMainWindow() override;
    // window: the new platform window (null: the kept window comes back).
    void AttachMainWindow(void* window) override;
    void ResizeMainWindow(float width, float height) override;

    // ---- Host synchronisation ----
    void OnHostPlaybackStartSync() override;
    void ExternalHostPlaybackFast(bool running) override;
    void VSTHostSignatureChanged(int numerator, int denominator) override;
    void VSTHostSampleRateChanged(int rate) override;
    void OnHostTempoChanged(double tempo) override;
    // Host's values of 0 (not heard) and signatures the toolbar cannot
    // show leave what the editor has.
    void ApplyHostTime(double tempo, int numerator, int denominator) override;
    bool ToolbarTimeText(char* text, int size) override;
    // The host's signature as the editor takes it (a denominator of 0 is
    // 4); false for one it does not take.
    static bool HostSignatureValue(int numerator, int denominator, Signature* signature);
    void OnHostSampleRateChanged(int rate) override;
    int GetSampleRate() override;
    void SetSampleRate(int rate) override;
    // Posts 'host' with the float "tempo" to the window (nothing calls it).
    void VSTHostTempoChanged(float tempo);
    // ---- end host synchronisation ----

    // ---- Preferences ----
    // Construction steps 2 and 3: binds the settings items kept in variables
    // (the editor's own and process-wide ones, names cut to 31 characters),
    // adds the settings row of the piano-roll scrolling direction and gives
    // every preference value its initial value.
    void RegisterPreferenceItems();
    // Reads the settings message once after construction; the status
    // callback is accepted and not called.
    bool ShowStartupDisplay(UIElement* group) override;
    void LoadPreferences(PluginInitStatusCallback callback) override;
    // Writes every preference into the preference message of the context
    // "app" (the settings message), or the settings message before that
    // context exists. 0.
    int StorePreferences();
    // StorePreferences, then the settings file: 0, or -1 when it could not
    // be written (or there is no application).
    int WriteSettingsFile();
    // Reads "uisettings", "win" and "font_scaling" as construction does and
    // sets font scaling to 100. 0.
    int PreLoadPreferences();
    // The chord-preview values kept between sessions.
    const char* ChordPreviewMidiPort() const { return m_chordPreviewMidiPort; }
    int32_t ChordPreviewChannel() const { return m_chordPreviewChannel; }
    const PString& ChordPreviewInstrumentName() const { return m_chordPreviewInstrumentName; }
    const PString& ChordPreviewGroupName() const { return m_chordPreviewGroupName; }
    int32_t FontScaling() const { return m_fontScaling; }
    // Values the window's message dispatch reads.
    int32_t enableHelp = 1;
    int32_t helpDelay = 2;
    int32_t useHostSignature = 1;
    int32_t useHostTempo = 1;
    // Bound values of the editor.
    int32_t midiImportScaleDetection = 0;
    int32_t highlightCNote = 1;
    int32_t autoSetFontSize = 1;
    int32_t fontSizeDelta = 0;
    int32_t allowFontAndStyleAdjustment = 0;
    int32_t chordDetectionOptions = 5;
    int32_t useColorIcons = 1;
    // Directly read values of the editor.
    PString uiFont;
    PString uiChordFont;
    int32_t transposeMode = 2;
    int32_t snap = 256;
    int32_t grid = 256;
    int32_t phraseEditorSnap = 64;
    int32_t phraseEditorGrid = 64;
    int32_t phraseEditorAlgorithm = 3;
    int32_t noteHeight = 32;
    int32_t notePreview = 255;
    int32_t overlap = 2;
    int32_t disableScrolling = 0;
    int32_t mupal = 0;
    // Seconds since 1970 of the last automatic version check, and the
    // interval between checks (0: never).
    int32_t updateLastCheck = 0;
    int32_t updateCheckInterval = 604800;
    // The last version the user ran, always NUL-terminated within the field.
    char lastVersion[16] = {};
    // ---- end preferences ----

    // ---- Colour settings and about pages ----
    // The "User Interface" settings page, built from the colour manager's
    // table. The editor keeps its rows until the page is deleted.
    UIElement* GenerateColorSettingsPanel();
    // Re-applies every colour row and re-marks every numeric-token menu;
    // nothing when the page is not built or the window is going away.
    void UpdateUISettingsPanelV3();
    // A row of the colour page: kind 0 (not refreshed), 1 (colour row, a
    // UIColorControl) or 0xNN0000 (the UIMenuField of numeric token 0xNNFFFF).
    struct ColorSettingsRow
    {
        uint32_t kind;
        UIElement* element;
    };
    int CountColorSettingsRows() const;
    ColorSettingsRow ColorSettingsRowAt(int index) const;
    UIList* ColorSettingsList() const;
    // The "Support" page.
    UIElement* GenerateAboutPanel();
    UIString* UpdateStatusText() const { return m_updateText; }
    UIButton* UpdateButton() const { return m_updateButton; }
    // The update button's state: 2 before the first manual check (the about
    // page sets it again), then that check's -1, 0 or 1.
    int32_t updateState = 2;
    // Chord font styles of the font section.
    int32_t chordNoteStyle = 1;
    int32_t chordNameStyle = 32;
    int32_t chordInversionStyle = 35;
    // ---- end colour settings and about pages ----
    // ---- version check ----
    // The automatic check of window building: skipped with Control held or
    // an interval of 0 or less; otherwise when due, updating updateLastCheck.
    void RunAutomaticVersionCheck(bool controlHeld);
    // 'Chk!': once a newer version was found opens the download page,
    // otherwise asks the server again.
    void RunManualVersionCheck();
    // Puts the check's outcome on the About page's status text and update
    // button (either may be null); nothing changes before a first outcome.
    void ShowUpdateOn(UIString* text, UIButton* button) const;
    // What the About page shows of the check: the update text, and the
    // update button's label and help text when a newer version exists.
    PString updateText;
    PString updateButtonLabel;
    PString updateButtonHelp;
    // ---- end version check ----

private:
    void ComputeInitialFrame();
    void InstallFocusHook(UIWindowBase* window);
    void Status(const char* line, int level) const;

    CantivoPluginUnit* m_unit = nullptr;
    RTSongRendererHandler* m_rendererHandler = nullptr;
    PluginInitStatusCallback m_status = nullptr;
    KeyboardFocusHandler* m_shortcuts = nullptr;
    UIWindowBase* m_window = nullptr;
    // m_window as other threads read it.
    std::atomic<UIWindowBase*> m_sharedWindow{nullptr};
    // Held by a thread that uses m_sharedWindow beyond reading it (the host
    // start's song, built between two of the window's messages) and by the
    // window's thread while it changes it, so a window that quits is never
    // used after. Before the looper's lock; never held while waiting for it
    // to quit.
    std::mutex m_windowUseLock;
    // The hidden window that holds the tree while the view is closed, as
    // m_sharedWindow is for the open view; under m_windowUseLock.
    UIWindowBase* m_sharedHolder = nullptr;
    void ShareWindows(UIWindowBase* window, UIWindowBase* holder);
    // Under m_windowUseLock; made on first use, cancelled and dropped with
    // the window.
    std::shared_ptr<PFilePanelOwner> m_filePanels;
    // Owners cancelled so far, under m_windowUseLock: the editor's end waits
    // for their panels' threads.
    std::vector<std::shared_ptr<PFilePanelOwner>> m_cancelledPanels;
    std::atomic<uint32_t> m_hostKeysHandled{0};
    void CancelFilePanels();
    // The window while the host has the view closed (the tree stays in it).
    UIWindowBase* m_detachedWindow = nullptr;
    UITabGroup* m_tabGroup = nullptr;

    Instrument m_chordPreviewInstrument;
    char m_chordPreviewMidiPort[128] = {};
    int32_t m_chordPreviewChannel = 1;
    PString m_chordPreviewInstrumentName;
    PString m_chordPreviewGroupName;

    bool m_hasUISettings = false;
    PMessage m_uiSettings;
    PFont* m_systemFont = nullptr;
    PFont* m_boldSystemFont = nullptr;
    PRect m_windowFrame;
    bool m_frameFromSettings = false;
    int32_t m_fontScaling = 100;

    RTMidiEngine* m_midiEngine = nullptr;
    RTAudioEngine* m_audioEngine = nullptr;
    Context* m_appContext = nullptr;
    MelodyEditorContext* m_melodyEditor = nullptr;

    // ---- Private members of notices ----
    // Shared with the layer's close callback, which may run after the editor
    // went (the window outlives it in a host).
    struct NoticeState;
    std::shared_ptr<NoticeState> m_notice;
    // ---- end private notices ----
    // ---- Private members of the settings tab and shortcuts page ----
    // Ends a pending capture; with removeLayer its prompt layer goes too.
    void EndShortcutCapture(bool removeLayer);
    UITabGroup* m_settingsTabs = nullptr;
    UIList* m_shortcutsList = nullptr;
    // The pending key capture: callback and cookie, prompt layer, button
    // (checked through its reference before use) and its action.
    bool (*m_keyCapture)(void* cookie, int key, int modifiers, int character) = nullptr;
    void* m_keyCaptureCookie = nullptr;
    int32_t m_captureLayer = 0;
    UIButton* m_captureButton = nullptr;
    uint64_t m_captureButtonSerial = 0;
    action_info* m_captureAction = nullptr;
    friend bool keyboard_capture(void* editor, int key, int modifiers, int character);
    // ---- end private settings tab and shortcuts page ----

    UIString* m_updateText = nullptr;
    UIButton* m_updateButton = nullptr;
    int32_t m_lastCheckResult = 2;

    // ---- Private members of host synchronisation ----
    // Posts a 'host' notice to the window unless there is none or its lock
    // is reserved to another thread (the window is being torn down).
    void PostHostMessage(PMessage& message);
    // ---- end private host synchronisation ----
    // ---- Private members of preferences ----
    // The settings rows the editor declares; deleted with the editor (the
    // Object base keeps pointers only).
    struct PreferenceRows
    {
        PreferenceRows() = default;
        PreferenceRows(const PreferenceRows&) = delete;
        PreferenceRows& operator=(const PreferenceRows&) = delete;
        ~PreferenceRows();
        PreferenceCollectionItem* invertScrolling = nullptr;
    };
    PreferenceRows m_preferenceRows;
    // ---- end private preferences ----
    // ---- Private members of the colour settings page ----
    struct ColorPage;
    friend struct ColorPage;
    ColorPage* m_colorPage = nullptr;
    // The page may outlive the editor (the window deletes its tree later).
    void ForgetColorPage();
    // ---- end private colour settings page ----
};

// Process-wide values kept in the editor's settings for the parts that use
// them (phrase editor scrolling and note drawing, velocity shading, the
// default generator length). Plain globals: written by the editor's
// preferences on its thread, read without a lock.
extern int32_t invert_piano_roll_scrolling_direction; // 0
extern int32_t send_keystroke_to_tonarc;              // 1
extern int32_t default_generator_length_bar;          // 1
extern int32_t global_phraseditor_note_rendering_type; // 2: chopped triangle at the end
extern int32_t velo0_delta_hue;
extern int32_t velo127_delta_hue;
// Until the settings are first read: 128, 64, 255, 90, 200, 230.
extern int32_t velo0_sat;
extern int32_t velo64_sat;
extern int32_t velo128_sat;
extern int32_t velo0_bri;
extern int32_t velo64_bri;
extern int32_t velo128_bri;

// The key capture of the shortcuts page: assigns the key to the captured
// action (reporting a conflict) and ends the capture. True.
bool keyboard_capture(void* editor, int key, int modifiers, int character);

// The editor window's handlers: every code with the editor as cookie, and the
// quit request with the window as cookie (it refuses).
bool mainwindow_message_handler(void* editor, PMessage* message);
bool quitrequested_message_handler(void* window, PMessage* message);

// The shell's factory for this editor; RegisterCantivoEditor installs it.
PluginEditor* CreateCantivoEditor(CantivoPluginUnit* unit, RTSongRendererHandler* owner,
                                  PluginInitStatusCallback callback, void* window);
void RegisterCantivoEditor();

// The instrument "Host" of the group "Plug-in Host" (the argument is not
// used); null before the instrument database exists.
Instrument* GetSelectedLoadedInstrument(int index);

// The variables settings controls may edit through "ptr" messages. A message
// carries the address of its variable, which is honoured only when that exact
// variable was registered here with at least the bytes the code writes.
// Any thread; the dispatch reads it on the window's thread.
void RegisterSettingsVariable(void* variable, int size);
void UnregisterSettingsVariable(void* variable);
bool IsRegisteredSettingsVariable(const void* variable, int size);

// ---- colour settings and about pages ----
// The version text: with name "Cantivo ", with version "Version 1.6.0 ",
// always "(VST3 x64)", with date " (Built on Jun 14 2026)". window is unused.
PString GetExtendedVersionInfo(UIWindowBase* window, bool withName, bool withVersion,
                               bool withDate);
// The version history as lines of at most kMaxHistoryLines; each line may
// have an additional text (after its first tab). A line starting with '='
// is a version heading.
inline constexpr int kMaxHistoryLines = 128;
struct VersionHistory
{
    int count = 0;
    PString lines[kMaxHistoryLines];
    PString extra[kMaxHistoryLines];
    bool hasExtra[kMaxHistoryLines] = {};
};
// Splits text (lines end at carriage returns) into history; returns count.
int SplitVersionHistory(const char* text, VersionHistory& history);
// The built-in history, split once per process (thread-safe).
const VersionHistory& BuiltInVersionHistory();
// The list rows of a history (the about page's history list).
UIList* BuildVersionHistoryList(const VersionHistory& history);
// The item index a numeric-token menu marks for value: nearest end item for
// values out of range; for 0x84FFFF (scrollbar width) "Auto" for <= 0,
// "30 Pixels" for >= 30 and otherwise only an exact match (else -1).
// -1 for a token without a menu.
int ColorMenuMarkedIndex(uint32_t numericToken, int32_t value);
// ---- end colour settings and about pages ----
