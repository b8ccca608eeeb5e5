#pragma once
// Runs a work callable over and over on a thread of its own until the
// callable returns false or the owner stops it. The owner may stop without
// waiting (Stop) or wait for the loop's end (StopAndWaitForTermination);
// either way the owner and the thread share a token that whichever lets go
// last frees, so the two may end in any order. Owner operations are for one
// thread at a time.
#include "PLocker.h"
#include "PString.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

struct WorkerThreadToken;

class WorkerThread
{
public:
    // Starts the loop at once on a thread named name ("worker_thread" when
    // empty), at the background level 7 or the normal level 10. An empty fn
    // starts nothing (InitCheck() is P_BAD_VALUE).
    WorkerThread(std::function<bool(WorkerThreadToken*)> fn, const char* name,
                 bool background = false);
    // Stops without waiting when the loop may still run.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Asks the loop to end after the current call and returns at once.
    void Stop();
    // Asks the loop to end and returns when it has ended. Called from the work
    // callable itself it cannot wait for itself, and acts as Stop().
    void StopAndWaitForTermination();

    // 0; P_BAD_VALUE for an empty callable; P_ERROR when no thread could start.
    int32_t InitCheck() const { return m_status; }
    const PString& Name() const { return m_name; }
    // A lock for the owner's own use; no operation of the worker takes it.
    PLocker& Locker() { return m_locker; }

private:
    // A counting semaphore: the thread signals it at the end of the loop
    // while the owner waits.
    class Semaphore
    {
    public:
        void Signal();
        void Wait();

    private:
        std::mutex m_mutex;
        std::condition_variable m_condition;
        int32_t m_count = 0;
        bool m_signalled = false;
    };

    static int worker_thread_processor_thread(void* token);
    static void Release(WorkerThreadToken* token);

    WorkerThreadToken* m_token = nullptr;
    Semaphore m_semaphore;
    PLocker m_locker;
    PString m_name;
    int32_t m_status = 0;
};
