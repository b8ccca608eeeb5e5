#pragma once
// EditorMailbox: carries the editor calls a host block makes to a control
// thread of the shell, so that the audio thread never runs editor code.
//
// Posting (any thread, the audio thread included) writes one small record
// into a fixed ring and releases a semaphore: it never allocates and never
// waits. The control thread takes the records in the order they were posted
// and delivers each to the target editor, which it looks up at delivery time
// under the delivery lock: an owner that clears its editor pointer and then
// calls WaitForDelivery knows no call reaches the old editor any more.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>

class PluginEditor;

// The editor calls a block may make.
enum class EditorMailKind : int32_t
{
    kHostTempoChanged,      // value: tempo (OnHostTempoChanged)
    kSignatureChanged,      // a / b: numerator, denominator
    kSampleRateChanged,     // a: rate (VSTHostSampleRateChanged)
    kHostSampleRateChanged, // a: rate (OnHostSampleRateChanged)
    kPlaybackStartSync,     // OnHostPlaybackStartSync
    kPlaybackFast,          // a: running (ExternalHostPlaybackFast)
};

struct EditorMail
{
    EditorMailKind kind = EditorMailKind::kHostTempoChanged;
    int32_t a = 0;
    int32_t b = 0;
    double value = 0.0;
};

class EditorMailbox
{
public:
    // Records the ring holds; a full ring drops the new record and counts it.
    static constexpr int kCapacity = 512;
    // The editor the records go to, or null to drop them (only editors that
    // have started receive calls).
    using TargetFunc = PluginEditor* (*)(void* cookie);

    EditorMailbox();
    // Stops the control thread; records still waiting are dropped.
    ~EditorMailbox();
    EditorMailbox(const EditorMailbox&) = delete;
    EditorMailbox& operator=(const EditorMailbox&) = delete;

    // Starts the control thread (once); 0, or -1 when it could not start.
    int Start(TargetFunc target, void* cookie);
    // Work the control thread does between records, at least every
    // kIdleMilliseconds (songs the audio thread left unrendered); null: none.
    using IdleFunc = void (*)(void* cookie);
    static constexpr int kIdleMilliseconds = 50;
    void SetIdle(IdleFunc idle, void* cookie);
    // Ends the control thread after the records posted so far are delivered.
    void Stop();
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }

    // Any thread: queues one call. False when the ring is full.
    bool Post(const EditorMail& mail);
    bool PostHostTempoChanged(double tempo);
    bool PostSignatureChanged(int numerator, int denominator);
    bool PostSampleRateChanged(int rate);
    bool PostHostSampleRateChanged(int rate);
    bool PostPlaybackStartSync();
    bool PostPlaybackFast(bool running);

    // Returns once no delivery is in progress.
    void WaitForDelivery();
    // Returns once every record posted before the call was delivered (or
    // dropped); false after timeoutMs. For owners and tests, never the
    // audio thread.
    bool Flush(int timeoutMs = 5000);

    // The control thread (valid while running).
    pthread_t ControlThread() const { return m_thread; }
    int64_t DroppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

    // Calls the editor method a record stands for, on the calling thread.
    static void Deliver(PluginEditor* editor, const EditorMail& mail);

private:
    struct Cell
    {
        std::atomic<uint64_t> sequence;
        EditorMail mail;
    };

    static void* ThreadEntry(void* self);
    void Run();
    bool Take(EditorMail* mail);

    Cell m_cells[kCapacity];
    std::atomic<uint64_t> m_enqueue{0};
    std::atomic<uint64_t> m_dequeue{0};
    std::atomic<uint64_t> m_delivered{0};
    std::atomic<int64_t> m_dropped{0};
    sem_t m_wake;
    std::mutex m_deliveryLock;
    std::mutex m_startLock;
    TargetFunc m_target = nullptr;
    void* m_cookie = nullptr;
    std::atomic<IdleFunc> m_idle{nullptr};
    std::atomic<void*> m_idleCookie{nullptr};
    pthread_t m_thread{};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
};

// The bridge's calls of a block (audio thread): queued in the editor's
// mailbox; an editor outside a unit (no mailbox) is called directly. False
// when the call was dropped (null editor, full ring).
bool EditorMailSignatureChanged(PluginEditor* editor, int numerator, int denominator);
bool EditorMailSampleRateChanged(PluginEditor* editor, int rate);
