#pragma once
// The framework's thread object over pthreads, with a priority level on the
// framework's scale 0..120 (10 normal; 9 and below background; 15 and 20
// interactive; 110 and 120 real time). Loopers, the timer thread and one-shot
// jobs run on it. A named PThread is inert until Resume(); one made from a
// callable starts at once. Threads are joinable: an owner that wants to wait
// calls WaitFor(); deleting the object without waiting lets the thread run on,
// and it is joined once it has ended (see JoinThreadsLeft).
#include <pthread.h>

#include <cstdint>
#include <functional>

class PThread
{
public:
    static constexpr int kNameCapacity = 32; // 31 characters and the zero
    static constexpr int kDefaultLevel = 10;

    // Stores the values; the name is cut to 31 bytes. A null name or entry
    // leaves the object failed (InitCheck() is P_BAD_VALUE).
    PThread(const char* name, int (*entry)(void*), int level = kDefaultLevel,
            void* argument = nullptr);
    // Runs fn once on a new thread at level 10, started at once. An empty fn
    // leaves the object failed and starts nothing.
    explicit PThread(std::function<void()> fn);
    ~PThread();
    PThread(const PThread&) = delete;
    PThread& operator=(const PThread&) = delete;

    // Creates and starts the thread. 0 on success; P_THREAD_FAILED on a failed
    // or killed object; P_ERROR when a thread is already running from this
    // object or the system refuses to create one.
    int32_t Resume();
    int32_t InitCheck() const { return m_status; }
    // The thread's handle; valid after a successful Resume().
    pthread_t ID() const { return m_thread; }
    // Joins the thread: 0 on success, -1 when it was never started, was already
    // joined, or the join fails (a thread waiting for itself). result is not
    // written.
    int32_t WaitFor(int* result);
    // Cancels the thread (it stops at its next cancellation point, a sleep or
    // wait). P_THREAD_FAILED on a failed object, else 0 and the object's
    // status becomes P_THREAD_KILLED.
    int32_t Kill();

    const char* Name() const { return m_name; }
    int Level() const { return m_level; }

    // Before the code that runs threads goes away (a plug-in module being
    // unloaded): waits until every thread started here has ended, joining
    // those whose objects were deleted while they ran, at most timeout
    // microseconds. Answers how many still run (0: none). Threads whose
    // objects still exist are waited for but left to their owners.
    static int JoinThreadsLeft(int64_t timeoutMicroseconds);

    // The calling thread's identifier, as the locks and loopers compare it.
    static pthread_t FindCurrent();
    // Names the calling thread for the system's tools (cut to the kernel's 15
    // bytes); null names it "noname".
    static void SetCurrentName(const char* name);

private:
    std::function<void()> m_fn;
    pthread_t m_thread{};
    int (*m_entry)(void*) = nullptr;
    int m_level = kDefaultLevel;
    void* m_argument = nullptr;
    char m_name[kNameCapacity] = {};
    int32_t m_status = 0;
    bool m_running = false; // started and neither joined nor detached
};

// Maps a framework level into the range low..high in coarse steps.
int quantize_priority(int level, int low, int high);

// How a framework level is realised on Linux: a scheduling policy, its
// priority (real-time policies only) and a nice value relative to the
// process's own.
struct PThreadScheduling
{
    int policy;
    int priority;
    int niceOffset;
};
PThreadScheduling p_thread_scheduling(int level);

// Runs fn once on a new thread "async" at the given level and returns without
// waiting. 0, or P_BAD_VALUE for an empty fn, or P_ERROR when no thread could
// be started (fn is then not run).
int32_t Async(std::function<void()> fn, int level = PThread::kDefaultLevel);
