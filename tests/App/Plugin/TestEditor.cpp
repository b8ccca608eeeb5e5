/*
 * Stands in for the plug-in's editor in tests: it answers from a script and writes the calls it
 * receives to a log. The registration puts its own function in place of the editor factory, and
 * that function hands the script and the shared log to each editor it builds. Calls pass through
 * Record into the log, where a test reads them or waits for one made on another thread. The log
 * has its own mutex and is held by shared pointer, so it can still be read after an editor is
 * deleted. A few queries answer without leaving an entry.
 */
#include "TestEditor.h"

#include "PBuffer.h"
#include "RTSongRendererHandler.h"

#include <chrono>
#include <thread>

namespace cantivo_test
{

// The lock ends before the notify, so a woken waiter does not at once block on a mutex still held
// here.
void EditorLog::Add(EditorCall call)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    m_changed.notify_all();
}

std::vector<EditorCall> EditorLog::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<EditorCall> EditorLog::Named(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<EditorCall> out;
    for (const EditorCall& call : m_calls)
        if (call.name == name)
            out.push_back(call);
    return out;
}

// Takes no lock itself, because Named does and a std::mutex must not be locked twice by one
// thread.
int EditorLog::Count(const std::string& name) const
{
    return static_cast<int>(Named(name).size());
}

std::vector<std::string> EditorLog::Names() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const EditorCall& call : m_calls)
        out.push_back(call.name);
    return out;
}

// The condition is tested before the first wait, so calls already logged count and a count of 0
// returns at once. It runs with the mutex held, which is why it counts here and does not call
// Count. False means the time ran out with fewer entries.
bool EditorLog::WaitFor(const std::string& name, int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&]
                              {
                                  int n = 0;
                                  for (const EditorCall& call : m_calls)
                                      if (call.name == name)
                                          ++n;
                                  return n >= count;
                              });
}

void EditorLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

TestEditor::TestEditor(CantivoPluginUnit* unit, RTSongRendererHandler* owner,
                       PluginInitStatusCallback callback, void* window,
                       std::shared_ptr<EditorLog> log, const TestEditorScript& script)
    : m_unit(unit), m_owner(owner), m_window(window), m_log(std::move(log)), m_script(script),
      m_mainWindow(script.hasMainWindow)
{
    // The engine is handed over before "Created" is logged, so a thread that waited for that entry
    // finds it set.
    if (m_owner != nullptr)
        m_owner->SetAudioEngine(&m_engine);
    Record("Created", 0.0, 0.0, callback != nullptr ? "callback" : "");
}

TestEditor::~TestEditor()
{
    // Takes the engine back only if it is still this editor's own; one set since by another editor
    // stays in place.
    if (m_owner != nullptr && m_owner->AudioEngine() == &m_engine)
        m_owner->SetAudioEngine(nullptr);
    Record("Destroyed");
}

void TestEditor::Record(const char* name, double a, double b, const char* text)
{
    EditorCall call;
    call.name = name;
    call.a = a;
    call.b = b;
    if (text != nullptr)
        call.text = text;
    // Taken here because Record runs on the caller's thread, so the entry tells which thread made
    // the call.
    call.thread = pthread_self();
    m_log->Add(std::move(call));
}

void TestEditor::OnHostPlaybackStartSync()
{
    Record("OnHostPlaybackStartSync");
}
void TestEditor::ExternalHostPlaybackFast(bool running)
{
    Record("ExternalHostPlaybackFast", running ? 1.0 : 0.0);
}
void TestEditor::VSTHostSignatureChanged(int numerator, int denominator)
{
    Record("VSTHostSignatureChanged", numerator, denominator);
}
void TestEditor::VSTHostSampleRateChanged(int rate)
{
    // Stored before the entry is logged, so a test woken by the entry reads the new rate.
    m_engine.sampleRate.store(rate);
    Record("VSTHostSampleRateChanged", rate);
}
void TestEditor::OnHostTempoChanged(double tempo)
{
    Record("OnHostTempoChanged", tempo);
}
void TestEditor::OnHostSampleRateChanged(int rate)
{
    m_engine.sampleRate.store(rate);
    Record("OnHostSampleRateChanged", rate);
}
int TestEditor::GetSampleRate()
{
    return m_engine.sampleRate.load();
}

RTAudioEngine* TestEditor::AudioEngineFront()
{
    // Raised before the pause, so another thread that sees it can act while this call is still
    // under way. Nothing here lowers it again.
    if (m_script.insideBlock != nullptr)
        m_script.insideBlock->store(true);
    if (m_script.blockDelayMicroseconds > 0)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(m_script.blockDelayMicroseconds));
        // Touches the editor after the pause: a deleted editor shows here.
        m_engine.sampleRate.load();
    }
    return &m_engine;
}
void TestEditor::SetSampleRate(int rate)
{
    m_engine.sampleRate.store(rate);
    Record("SetSampleRate", rate);
}

bool TestEditor::HasMelodyEditorContext()
{
    return m_script.hasMelodyContext;
}

// Keeps the bytes from the cursor to the end, even when the script makes the call fail. The cursor
// moves only on result 0: from 4 with 11 bytes left it ends at 15, and on failure it stays at 4.
int TestEditor::UnflattenMelody(PBuffer* buffer)
{
    std::vector<uint8_t> bytes;
    if (buffer != nullptr && buffer->BytesLeft() > 0)
        bytes.assign(buffer->Data() + buffer->Cursor(),
                     buffer->Data() + buffer->Cursor() + buffer->BytesLeft());
    {
        std::lock_guard<std::mutex> lock(m_melodyMutex);
        m_lastMelody = bytes;
    }
    Record("UnflattenMelody", static_cast<double>(bytes.size()), m_script.unflattenResult);
    if (m_script.unflattenResult == 0 && buffer != nullptr)
        buffer->SetCursor(buffer->Cursor() + static_cast<int>(bytes.size()));
    return m_script.unflattenResult;
}

void TestEditor::FlattenMelody(PBuffer* buffer)
{
    // A null buffer gets nothing, yet the entry below still reports the script's size.
    if (buffer != nullptr)
        for (uint8_t byte : m_script.flattenBytes)
            *buffer += static_cast<unsigned char>(byte);
    Record("FlattenMelody", static_cast<double>(m_script.flattenBytes.size()));
}

void TestEditor::UpdateUIForNewMelody(bool a, bool b)
{
    Record("UpdateUIForNewMelody", a ? 1.0 : 0.0, b ? 1.0 : 0.0);
}
void TestEditor::ShowMelodyError(const char* text)
{
    Record("ShowMelodyError", 0, 0, text);
}
bool TestEditor::LockViewHierarchy()
{
    Record("LockViewHierarchy");
    // Without a main window the lock fails whatever the script says.
    return m_mainWindow && m_script.lockViewHierarchy;
}
void TestEditor::UnlockViewHierarchy()
{
    Record("UnlockViewHierarchy");
}

bool TestEditor::HasMainWindow()
{
    return m_mainWindow;
}

bool TestEditor::MainWindowFrame(float* width, float* height, float* left, float* top)
{
    // On false the caller's values are left untouched.
    if (!m_mainWindow)
        return false;
    if (width != nullptr)
        *width = m_script.frame[0];
    if (height != nullptr)
        *height = m_script.frame[1];
    if (left != nullptr)
        *left = m_script.frame[2];
    if (top != nullptr)
        *top = m_script.frame[3];
    return true;
}

void TestEditor::MainWindowAlert(const char* title, const char* text)
{
    Record("MainWindowAlert", 0, 0,
           (std::string(title ? title : "") + "|" + (text ? text : "")).c_str());
}
void TestEditor::HideMainWindow()
{
    Record("HideMainWindow");
}
void TestEditor::DetachMainWindow()
{
    m_mainWindow = false;
    Record("DetachMainWindow");
}

void TestEditor::AttachMainWindow(void* window)
{
    m_window = window;
    m_mainWindow = true;
    Record("AttachMainWindow");
}

void TestEditor::LoadPreferences(PluginInitStatusCallback callback)
{
    // The callback is only noted, not called.
    Record("LoadPreferences", 0, 0, callback != nullptr ? "callback" : "");
}

bool TestEditor::KeyDown(int key, int modifiers)
{
    Record("KeyDown", key, modifiers);
    return m_mainWindow;
}

bool TestEditor::BuildEditorWindow()
{
    Record("BuildEditorWindow", HasStarted() ? 1.0 : 0.0);
    return m_script.buildResult;
}

std::vector<uint8_t> TestEditor::LastMelodyBytes() const
{
    std::lock_guard<std::mutex> lock(m_melodyMutex);
    return m_lastMelody;
}

namespace
{
// The factory function is static and gets no registration passed in, so it finds the script and
// log through this pointer.
TestEditorRegistration* current_registration = nullptr;
}

TestEditorRegistration::TestEditorRegistration(TestEditorScript script)
    : m_log(std::make_shared<EditorLog>()), m_script(std::move(script))
{
    // Set before the factory is registered, since Create returns null without it.
    current_registration = this;
    m_previous = RegisterPluginEditorFactory(&TestEditorRegistration::Create);
}

TestEditorRegistration::~TestEditorRegistration()
{
    // The earlier factory goes back first, so the pointer is cleared only once Create is no longer
    // registered.
    RegisterPluginEditorFactory(m_previous);
    current_registration = nullptr;
}

PluginEditor* TestEditorRegistration::Create(CantivoPluginUnit* unit, RTSongRendererHandler* owner,
                                             PluginInitStatusCallback callback, void* window)
{
    TestEditorRegistration* self = current_registration;
    if (self == nullptr)
        return nullptr;
    auto* editor = new TestEditor(unit, owner, callback, window, self->m_log, self->m_script);
    self->m_last = editor;
    ++self->m_created;
    self->m_lastCallback = callback;
    return editor;
}

} // namespace cantivo_test
