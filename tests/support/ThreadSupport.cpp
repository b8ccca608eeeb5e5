/*
 * Bounds waits in thread tests by a time limit, and keeps a spare thread parked until its owner is
 * destroyed.
 */
#include "ThreadSupport.h"

#include <future>
#include <memory>
#include <thread>

namespace cantivo_test
{

bool FinishesWithin(std::function<void()> fn, std::chrono::seconds limit)
{
    // The detached thread may outlive this call, so it shares ownership of the promise.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread(
        [fn = std::move(fn), done]
        {
            fn();
            done->set_value();
        })
        .detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

bool WaitUntil(const std::function<bool()>& cond, int64_t timeoutUs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs);
    while (!cond())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// The new thread uses the mutex, condition and flag at once, so m_thread must stay the last member
// declared.
OtherThread::OtherThread()
    : m_thread(
          [this]
          {
              std::unique_lock<std::mutex> lock(m_mutex);
              m_wake.wait(lock, [this] { return m_done; });
          })
{
}

OtherThread::~OtherThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

} // namespace cantivo_test
