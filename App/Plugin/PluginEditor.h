#pragma once
// What the plug-in shell needs of the editor application object. The editor
// library registers a factory; until one is registered, opening the view
// creates nothing. The block reads the started flag and calls the engine
// front without a lock, so both are atomics / set before the flag.
#include <atomic>
#include <cstdint>

class CantivoPluginUnit;
class EditorMailbox;
class PBuffer;
class RTAudioEngine;
class RTSongRendererHandler;
class UIElement;

// Start-up status callback (levels 0 new line, 1 OK, 2 warning, 3 error).
typedef void (*PluginInitStatusCallback)(const char* text, int level);

class PluginEditor
{
public:
    virtual ~PluginEditor() = default;

    // ---- Flags the unit and the block share ----
    bool HasStarted() const { return m_started.load(std::memory_order_acquire); }
    void SetStarted(bool started) { m_started.store(started, std::memory_order_release); }
    bool IsBuilt() const { return m_built.load(std::memory_order_acquire); }
    void SetBuilt(bool built) { m_built.store(built, std::memory_order_release); }
    // The mailbox that carries the audio thread's calls to this editor (set
    // by the unit that made it; null for an editor outside a unit).
    EditorMailbox* Mailbox() const { return m_mailbox.load(std::memory_order_acquire); }
    void SetMailbox(EditorMailbox* mailbox) { m_mailbox.store(mailbox, std::memory_order_release); }

    // ---- Audio side (the bridge, on the audio thread) ----
    // The editor's audio engine front; null when it has none.
    virtual RTAudioEngine* AudioEngineFront() = 0;

    // ---- Host events (delivered by the shell's control thread) ----
    virtual void OnHostPlaybackStartSync() = 0;
    virtual void ExternalHostPlaybackFast(bool running) = 0;
    virtual void VSTHostSignatureChanged(int numerator, int denominator) = 0;
    virtual void VSTHostSampleRateChanged(int rate) = 0;
    virtual void OnHostTempoChanged(double tempo) = 0;
    virtual void OnHostSampleRateChanged(int rate) = 0;
    // The host's tempo and signature (a value of 0: not heard yet), applied
    // on the calling thread to what the editor shows and previews with.
    virtual void ApplyHostTime(double tempo, int numerator, int denominator)
    {
        (void)tempo;
        (void)numerator;
        (void)denominator;
    }
    virtual int GetSampleRate() = 0;
    virtual void SetSampleRate(int rate) = 0;

    // ---- Melody Editor state record ----
    virtual bool HasMelodyEditorContext() = 0;
    // 0 on success, -1 when the record was rejected.
    virtual int UnflattenMelody(PBuffer* buffer) = 0;
    virtual void FlattenMelody(PBuffer* buffer) = 0;
    virtual void UpdateUIForNewMelody(bool a, bool b) = 0;
    // The animated error line of the window showing the Melody Editor;
    // nothing when the panel is not in a window.
    virtual void ShowMelodyError(const char* text) = 0;
    // The view-hierarchy lock of that window; false when it is reserved for
    // another thread (the caller goes on without it) or there is no window.
    virtual bool LockViewHierarchy() = 0;
    virtual void UnlockViewHierarchy() = 0;

    // ---- Main window ----
    virtual bool HasMainWindow() = 0;
    // Frame as width, height, left, top; false without a main window.
    virtual bool MainWindowFrame(float* width, float* height, float* left, float* top) = 0;
    virtual void MainWindowAlert(const char* title, const char* text) = 0;
    virtual void HideMainWindow() = 0;
    // Forgets the main window (the host closed the view).
    virtual void DetachMainWindow() = 0;
    // Takes a new platform window as the main window, keeping the element
    // tree (the host reopened the view).
    virtual void AttachMainWindow(void* window) { (void)window; }
    // The host resized its view (points); nothing without a main window.
    virtual void ResizeMainWindow(float width, float height)
    {
        (void)width;
        (void)height;
    }

    // ---- Keys ----
    // A key of the host's view (window-layer key code and modifier bits),
    // host UI thread. True when the editor takes it.
    virtual bool KeyDown(int key, int modifiers)
    {
        (void)key;
        (void)modifiers;
        return false;
    }
    // Keys KeyDown took whose dispatch on the window's thread has ended
    // (any thread).
    virtual uint32_t HostKeysHandled() const { return 0; }
    // The toolbar's tempo and signature as drawn ("100.00 BPM 3/4"), for
    // our test host; false without a toolbar.
    virtual bool ToolbarTimeText(char* text, int size)
    {
        (void)text;
        (void)size;
        return false;
    }

    // ---- Start-up ----
    // Shows the start-up display (a vertical group of status lines) in the
    // main window's root until the window is built. True when the window's
    // tree took the group; false leaves it to the caller.
    virtual bool ShowStartupDisplay(UIElement* group)
    {
        (void)group;
        return false;
    }
    virtual void LoadPreferences(PluginInitStatusCallback callback) = 0;
    // false when the window could not be built.
    virtual bool BuildEditorWindow() = 0;

private:
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_built{false};
    std::atomic<EditorMailbox*> m_mailbox{nullptr};
};

// Creates the editor for a unit; window is the platform window (null until
// the window layer exists: the editor makes its own).
typedef PluginEditor* (*PluginEditorFactory)(CantivoPluginUnit* unit, RTSongRendererHandler* owner,
                                             PluginInitStatusCallback callback, void* window);

// Registers the editor library's factory (null removes it); returns the
// previous one.
PluginEditorFactory RegisterPluginEditorFactory(PluginEditorFactory factory);
PluginEditorFactory RegisteredPluginEditorFactory();
