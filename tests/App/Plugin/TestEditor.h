#pragma once
// A small editor for the shell's tests: a real audio engine front attached to
// the unit's real song-player owner, every call recorded with the calling
// thread, and scripted answers (the melody record is opaque to the shell, so
// tests choose what UnflattenMelody returns and what FlattenMelody writes).
//
// TestEditorRegistration registers the factory for its lifetime; the log it
// holds outlives the editors it made, so tests can still read the calls
// after the unit deleted the editor.
#include "AudioEngine.h"
#include "PluginEditor.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace cantivo_test
{

struct EditorCall
{
    std::string name;
    double a = 0.0;
    double b = 0.0;
    std::string text;
    pthread_t thread{};
};

// What the next editors answer; set before the host opens the view.
struct TestEditorScript
{
    bool buildResult = true;
    bool hasMainWindow = true;
    float frame[4] = {1000.0f, 600.0f, 30.0f, 30.0f}; // width, height, left, top
    int unflattenResult = 0;
    std::vector<uint8_t> flattenBytes;
    bool hasMelodyContext = true;
    bool lockViewHierarchy = true;
    // AudioEngineFront (called by every block that reaches the bridge)
    // sleeps this long first, to widen the window in which a block uses the
    // editor.
    int blockDelayMicroseconds = 0;
    // Set to true by AudioEngineFront before that pause (may be null).
    std::atomic<bool>* insideBlock = nullptr;
};

// Calls of every editor a registration made, in order. Thread-safe.
class EditorLog
{
public:
    void Add(EditorCall call);
    std::vector<EditorCall> Calls() const;
    std::vector<EditorCall> Named(const std::string& name) const;
    int Count(const std::string& name) const;
    std::vector<std::string> Names() const;
    // Waits until count calls of name were recorded; false after timeoutMs.
    bool WaitFor(const std::string& name, int count, int timeoutMs = 5000) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<EditorCall> m_calls;
};

class TestEditor : public PluginEditor
{
public:
    TestEditor(CantivoPluginUnit* unit, RTSongRendererHandler* owner,
               PluginInitStatusCallback callback, void* window, std::shared_ptr<EditorLog> log,
               const TestEditorScript& script);
    // Detaches the engine from the owner; records "Destroyed".
    ~TestEditor() override;

    RTAudioEngine* AudioEngineFront() override;

    void OnHostPlaybackStartSync() override;
    void ExternalHostPlaybackFast(bool running) override;
    void VSTHostSignatureChanged(int numerator, int denominator) override;
    void VSTHostSampleRateChanged(int rate) override;
    void OnHostTempoChanged(double tempo) override;
    void OnHostSampleRateChanged(int rate) override;
    int GetSampleRate() override;
    void SetSampleRate(int rate) override;

    bool HasMelodyEditorContext() override;
    int UnflattenMelody(PBuffer* buffer) override;
    void FlattenMelody(PBuffer* buffer) override;
    void UpdateUIForNewMelody(bool a, bool b) override;
    void ShowMelodyError(const char* text) override;
    bool LockViewHierarchy() override;
    void UnlockViewHierarchy() override;

    bool HasMainWindow() override;
    bool MainWindowFrame(float* width, float* height, float* left, float* top) override;
    void MainWindowAlert(const char* title, const char* text) override;
    void HideMainWindow() override;
    void DetachMainWindow() override;
    void AttachMainWindow(void* window) override;

    // Records the key; takes it while the editor has a main window.
    bool KeyDown(int key, int modifiers) override;

    void LoadPreferences(PluginInitStatusCallback callback) override;
    bool BuildEditorWindow() override;

    // ---- For tests ----
    RTAudioEngine& Engine() { return m_engine; }
    CantivoPluginUnit* Unit() const { return m_unit; }
    RTSongRendererHandler* Owner() const { return m_owner; }
    void* Window() const { return m_window; }
    // The script can be changed while the editor lives (host thread only).
    TestEditorScript& Script() { return m_script; }
    // The bytes UnflattenMelody last received (from the cursor on).
    std::vector<uint8_t> LastMelodyBytes() const;

private:
    void Record(const char* name, double a = 0.0, double b = 0.0, const char* text = nullptr);

    RTAudioEngine m_engine;
    CantivoPluginUnit* m_unit;
    RTSongRendererHandler* m_owner;
    void* m_window;
    std::shared_ptr<EditorLog> m_log;
    TestEditorScript m_script;
    mutable std::mutex m_melodyMutex;
    std::vector<uint8_t> m_lastMelody;
    std::atomic<bool> m_mainWindow;
};

// Registers the test editor's factory for the object's lifetime (the
// previous factory comes back afterwards). One at a time.
class TestEditorRegistration
{
public:
    explicit TestEditorRegistration(TestEditorScript script = {});
    ~TestEditorRegistration();
    TestEditorRegistration(const TestEditorRegistration&) = delete;
    TestEditorRegistration& operator=(const TestEditorRegistration&) = delete;

    EditorLog& Log() { return *m_log; }
    std::shared_ptr<EditorLog> SharedLog() const { return m_log; }
    TestEditorScript& Script() { return m_script; }
    // The last editor made (it may have been deleted since: see Log()).
    TestEditor* LastEditor() const { return m_last; }
    int CreatedCount() const { return m_created; }
    // The status callback and window the factory was given last.
    PluginInitStatusCallback LastCallback() const { return m_lastCallback; }

private:
    static PluginEditor* Create(CantivoPluginUnit* unit, RTSongRendererHandler* owner,
                                PluginInitStatusCallback callback, void* window);

    std::shared_ptr<EditorLog> m_log;
    TestEditorScript m_script;
    TestEditor* m_last = nullptr;
    int m_created = 0;
    PluginInitStatusCallback m_lastCallback = nullptr;
    PluginEditorFactory m_previous = nullptr;
};

} // namespace cantivo_test
