// Post-to-dispatch latency of a looper, against the floor set by a bare
// condition-variable ping-pong between two threads. Each iteration is one
// round trip; both return legs wake the benchmark thread through the same
// kind of condition variable, so the difference is the cost of posting and
// dispatching a message.
#include "PLooper.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

// The benchmark thread waits here for the other side's answer.
struct Answer
{
    std::mutex mutex;
    std::condition_variable condition;
    long long received = 0;

    void Signal()
    {
        std::lock_guard<std::mutex> guard(mutex);
        received++;
        condition.notify_one();
    }
    void WaitFor(long long count)
    {
        std::unique_lock<std::mutex> guard(mutex);
        condition.wait(guard, [&] { return received >= count; });
    }
};

constexpr uint32_t kPing = p_fourcc("ping");

void BM_LooperRoundTrip(benchmark::State& state)
{
    PLooper* looper = new PLooper("bench looper");
    Answer answer;
    looper->AddMessageHandler(
        kPing,
        [](void* cookie, PMessage*)
        {
            static_cast<Answer*>(cookie)->Signal();
            return true;
        },
        &answer);
    looper->Run();
    PMessage ping(kPing);
    long long sent = 0;
    for (auto _ : state)
    {
        looper->PostMessage(&ping);
        answer.WaitFor(++sent);
    }
    state.SetItemsProcessed(state.iterations());
    looper->Quit();
}
BENCHMARK(BM_LooperRoundTrip)->UseRealTime();

void BM_ConditionVariableRoundTrip(benchmark::State& state)
{
    Answer answer;
    std::mutex mutex;
    std::condition_variable condition;
    long long requested = 0;
    bool stop = false;
    std::thread worker(
        [&]
        {
            long long served = 0;
            for (;;)
            {
                {
                    std::unique_lock<std::mutex> guard(mutex);
                    condition.wait(guard, [&] { return stop || requested > served; });
                    if (stop)
                        return;
                    served++;
                }
                answer.Signal();
            }
        });
    long long sent = 0;
    for (auto _ : state)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            requested = ++sent;
        }
        condition.notify_one();
        answer.WaitFor(sent);
    }
    {
        std::lock_guard<std::mutex> guard(mutex);
        stop = true;
    }
    condition.notify_one();
    worker.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConditionVariableRoundTrip)->UseRealTime();

// Posting a burst and draining it: the queue's cost per message when the
// looper thread does not have to be woken for each one.
void BM_LooperBurst(benchmark::State& state)
{
    const int burst = static_cast<int>(state.range(0));
    PLooper* looper = new PLooper("bench burst");
    Answer answer;
    looper->AddMessageHandler(
        kPing,
        [](void* cookie, PMessage*)
        {
            static_cast<Answer*>(cookie)->Signal();
            return true;
        },
        &answer);
    looper->Run();
    PMessage ping(kPing);
    ping.AddInt32("value", 1);
    long long sent = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < burst; i++)
            looper->PostMessage(&ping);
        sent += burst;
        answer.WaitFor(sent);
    }
    state.SetItemsProcessed(state.iterations() * burst);
    looper->Quit();
}
BENCHMARK(BM_LooperBurst)->Arg(64)->Arg(1024)->UseRealTime();

} // namespace
