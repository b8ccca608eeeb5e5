#pragma once
// Waiting helpers of the thread tests: a broken lock or timer fails the test
// after a generous limit instead of hanging the whole program.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace cantivo_test
{

// Runs fn on a thread of its own and tells whether it finished within the
// limit. A deadlocked fn is abandoned with what it captured (share it through
// shared_ptr), so the test fails instead of hanging.
bool FinishesWithin(std::function<void()> fn, std::chrono::seconds limit);

// Polls until cond holds; false once timeoutUs microseconds have passed.
bool WaitUntil(const std::function<bool()>& cond, int64_t timeoutUs = 10000000);

// A thread that stays alive until the object goes, so its id can hold a
// reservation of a lock.
class OtherThread
{
public:
    OtherThread();
    ~OtherThread();
    OtherThread(const OtherThread&) = delete;
    OtherThread& operator=(const OtherThread&) = delete;
    pthread_t Id() { return m_thread.native_handle(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace cantivo_test
