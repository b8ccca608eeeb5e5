// Presenting a full 1200 x 600 frame through a shared-memory segment
// against XPutImage, rendering plus presenting, and handing a task to the
// main thread against a plain condition-variable ping-pong. Needs an X
// server (DISPLAY); without one the benchmarks report an error and stop.
#include "PApplication.h"
#include "PMainQueue.h"
#include "PRasterFill.h"
#include "PSystemTime.h"
#include "PTaskQueue.h"
#include "UIElement.h"
#include "UIX11Backend.h"
#include "UIX11Display.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{

constexpr float kWidth = 1200;
constexpr float kHeight = 600;

// The application writes its log under HOME: a temporary one.
void UseTemporaryHome()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/cantivo-x11bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr)
        setenv("HOME", pattern, 1);
}

class Fill : public UIElement
{
public:
    Fill(PRect frame, uint32_t colour, bool fixed)
        : UIElement(frame, "fill", UI_WILL_DRAW, fixed ? frame.Width() : 0,
                    fixed ? frame.Width() : 64000, fixed ? frame.Height() : 0,
                    fixed ? frame.Height() : 64000, 1, 0),
          m_colour(colour)
    {
    }
    void Render(PBufferWindow* bitmap) override
    {
        p_bufferfill_rectangle(bitmap, Frame(), 0, m_colour);
    }

private:
    uint32_t m_colour;
};

// A shown 1200 x 600 window with a root and a grid of coloured cells.
struct FrameWindow
{
    explicit FrameWindow(bool shared)
    {
        UseTemporaryHome();
        display = UIX11Display::Default();
        if (display == nullptr)
            return;
        app = std::make_unique<PApplication>(PApplication::kSignature, false);
        backend = new UIX11Backend;
        if (!shared)
            backend->DisableSharedMemory();
        window = new UIWindowVisage(PRect(0, 0, kWidth, kHeight), "benchwindow", "Bench", 1, 0x30,
                                    nullptr, app.get(), backend);
        auto* root = new Fill(PRect(0, 0, kWidth, kHeight), 0xFF202020, true);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x)
                root->AddElement(new Fill(
                    PRect(x * 100.0f + 5, y * 100.0f + 5, x * 100.0f + 95, y * 100.0f + 95),
                    0xFF000000u | uint32_t(x * 20) << 16 | uint32_t(y * 40), false));
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        backend->PumpUntilIdle(p_system_time() + 2000000);
    }
    ~FrameWindow()
    {
        delete window;
        if (display != nullptr)
            display->Pump();
    }

    UIX11Display* display = nullptr;
    std::unique_ptr<PApplication> app;
    UIX11Backend* backend = nullptr;
    UIWindowVisage* window = nullptr;
};

// One present of the whole bitmap, finished on the server (a round trip).
void PresentFrame(benchmark::State& state, bool shared)
{
    FrameWindow w(shared);
    if (w.window == nullptr)
    {
        state.SkipWithError("no X server");
        return;
    }
    if (w.backend->UsesSharedMemory() != shared)
    {
        state.SkipWithError("the server refused shared memory");
        return;
    }
    const PBufferWindow* bitmap = w.window->BufferWindow();
    for (auto _ : state)
    {
        w.backend->Present(*bitmap);
        w.display->Sync();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bitmap->width * bitmap->height * 4);
}

void BM_PresentShm(benchmark::State& state)
{
    PresentFrame(state, true);
}
BENCHMARK(BM_PresentShm)->Unit(benchmark::kMillisecond);

void BM_PresentPutImage(benchmark::State& state)
{
    PresentFrame(state, false);
}
BENCHMARK(BM_PresentPutImage)->Unit(benchmark::kMillisecond);

// The whole window dirty, rendered and presented; target below 4 ms.
void BM_RenderAndPresentFullFrame(benchmark::State& state)
{
    FrameWindow w(true);
    if (w.window == nullptr)
    {
        state.SkipWithError("no X server");
        return;
    }
    for (auto _ : state)
    {
        w.window->Invalidate();
        w.window->DrawStep();
        w.display->Sync();
    }
    w.display->Pump();
}
BENCHMARK(BM_RenderAndPresentFullFrame)->Unit(benchmark::kMillisecond);

// A main thread that owns the application and drains the main queue
// whenever its descriptor wakes it.
struct MainThread
{
    MainThread()
    {
        UseTemporaryHome();
        thread = std::thread(
            [this]
            {
                PApplication app(PApplication::kSignature, false);
                queue.store(app.TaskQueue());
                while (!stop.load())
                {
                    pollfd fd{PMainQueue::Main().Fd(), POLLIN, 0};
                    poll(&fd, 1, 10);
                    PMainQueue::Main().Drain();
                }
                queue.store(nullptr);
            });
        while (queue.load() == nullptr)
            std::this_thread::yield();
    }
    ~MainThread()
    {
        stop = true;
        thread.join();
    }
    std::atomic<PTaskQueue*> queue{nullptr};
    std::atomic<bool> stop{false};
    std::thread thread;
};

// AddTask from another thread until the task ran there (a waiting task).
void BM_AddTaskRoundTrip(benchmark::State& state)
{
    MainThread main;
    PTaskQueue* queue = main.queue.load();
    int ran = 0;
    for (auto _ : state)
        queue->AddTask([&ran] { ++ran; }, false);
    benchmark::DoNotOptimize(ran);
}
BENCHMARK(BM_AddTaskRoundTrip)->UseRealTime();

// The same round trip as a bare condition-variable ping-pong.
void BM_ConditionVariablePingPong(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable wake;
    int ball = 0; // 1: the other thread's turn, 2: ours
    bool stop = false;
    std::thread other(
        [&]
        {
            std::unique_lock<std::mutex> guard(lock);
            for (;;)
            {
                wake.wait(guard, [&] { return ball == 1 || stop; });
                if (stop)
                    return;
                ball = 2;
                wake.notify_all();
            }
        });
    for (auto _ : state)
    {
        std::unique_lock<std::mutex> guard(lock);
        ball = 1;
        wake.notify_all();
        wake.wait(guard, [&] { return ball == 2; });
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    wake.notify_all();
    other.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

} // namespace
