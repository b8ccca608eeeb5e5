// A feedback update from a worker thread to the run of the window's handler
// on the "FB Looper": the latency of one notification, the update posted by
// a second thread and the handler's run awaited by it.
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

void BM_FeedbackUpdateToHandler(benchmark::State& state)
{
    auto* backend = new UIHeadlessBackend;
    auto window = std::make_unique<UIWindowVisage>(PRect(0, 0, 400, 300), "bench", "bench", 1, 0,
                                                   nullptr, nullptr, backend);
    std::mutex lock;
    std::condition_variable ran;
    long long runs = 0;
    window->SetFeedbackHandler(
        [&](UIWindowBase*)
        {
            std::lock_guard<std::mutex> guard(lock);
            runs++;
            ran.notify_all();
        });
    FeedbackEntry* entry = window->AddFeedbackEntry("Rendering", true, false, true);
    {
        std::unique_lock<std::mutex> guard(lock);
        ran.wait(guard, [&] { return runs >= 1; });
    }
    float progress = 0.0f;
    for (auto _ : state)
    {
        long long target = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            target = runs + 1;
        }
        std::thread worker([&] { window->UpdateFeedbackEntry(entry, nullptr, progress); });
        {
            std::unique_lock<std::mutex> guard(lock);
            ran.wait(guard, [&] { return runs >= target; });
        }
        worker.join();
        progress = progress >= 1.0f ? 0.0f : progress + 0.01f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FeedbackUpdateToHandler)->UseRealTime();

// The same without starting a thread per update: one worker posts, the
// benchmark thread waits for each handler run.
void BM_FeedbackUpdateFromRunningWorker(benchmark::State& state)
{
    auto* backend = new UIHeadlessBackend;
    auto window = std::make_unique<UIWindowVisage>(PRect(0, 0, 400, 300), "bench", "bench", 1, 0,
                                                   nullptr, nullptr, backend);
    std::mutex lock;
    std::condition_variable changed;
    long long runs = 0;
    long long asked = 0;
    bool stop = false;
    window->SetFeedbackHandler(
        [&](UIWindowBase*)
        {
            std::lock_guard<std::mutex> guard(lock);
            runs++;
            changed.notify_all();
        });
    FeedbackEntry* entry = window->AddFeedbackEntry("Rendering", true, false, true);
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return runs >= 1; });
        asked = runs;
    }
    // Read before the thread starts: the first request may come before it runs.
    const long long first = asked;
    std::thread worker(
        [&, first]
        {
            long long done = first;
            for (;;)
            {
                {
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait(guard, [&] { return stop || asked > done; });
                    if (stop)
                        return;
                    done = asked;
                }
                window->UpdateFeedbackEntry(entry, nullptr, 0.5f);
            }
        });
    for (auto _ : state)
    {
        std::unique_lock<std::mutex> guard(lock);
        const long long target = runs + 1;
        asked++;
        changed.notify_all();
        changed.wait(guard, [&] { return runs >= target; });
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
        changed.notify_all();
    }
    worker.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FeedbackUpdateFromRunningWorker)->UseRealTime();

} // namespace
