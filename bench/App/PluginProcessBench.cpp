// The plug-in's host-facing costs, through its VST3 object:
// - process() per 128-frame block at 48 kHz with a prepared 16-track song
//   (each track 32 bars of sixteenths and a volume curve) at player 0 and an
//   editor started: mean, p99 and worst as a share of the 2.67 ms block
//   (goal: mean under 1 %) and allocations per block on the audio thread
//   (must read 0);
// - the idle block (no editor);
// - getState of the real plug-in through the built bundle with its real
//   editor and a generated melody; setState of a scripted 16 KB melody
//   payload of the bench editor;
// - module load to the first block in a fresh process (the PluginLoadProbe
//   program): spawn, dlopen of the built bundle, factory, instance, set-up
//   and one process().
//
// This file replaces malloc to count the allocations of the thread that
// runs process() while it does (operator new goes through malloc). Under a
// sanitizer, which owns malloc, nothing is counted (the counter reads -1).
#include "PlaybackSongs.h"
#include "AudioEngine.h"
#include "CantivoPlugin.h"
#include "CantivoPluginUnit.h"
#include "InstrumentDB.h"
#include "MIDICCCurveList.h"
#include "PBuffer.h"
#include "PhraseInstance.h"
#include "PluginEditor.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "VST3ABI.h"
#include "VST3Instance.h"
#include "BundleSession.h"
#include "BundleSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace vst3;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLUGIN_BENCH_COUNTS 0
#else
#define PLUGIN_BENCH_COUNTS 1
#endif

namespace
{
thread_local bool tCounting = false;
thread_local long long tAllocations = 0;

inline void Count()
{
    if (tCounting)
        ++tAllocations;
}
} // namespace

#if PLUGIN_BENCH_COUNTS
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);

extern "C" void* malloc(size_t size) noexcept
{
    Count();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept
{
    Count();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) noexcept
{
    Count();
    return __libc_realloc(block, size);
}
extern "C" void free(void* block) noexcept
{
    __libc_free(block);
}
#endif

namespace
{
constexpr int kFrames = 128;
constexpr double kRate = 48000.0;
constexpr int kBars = 32;
constexpr int kPayloadBytes = 16 * 1024;

// The least editor the shell needs: a real audio engine front on the
// unit's player owner, and a melody record of a fixed payload.
class BenchEditor : public PluginEditor
{
public:
    explicit BenchEditor(RTSongRendererHandler* owner) : m_owner(owner)
    {
        if (m_owner != nullptr)
            m_owner->SetAudioEngine(&m_engine);
        m_payload.resize(kPayloadBytes);
        for (int i = 0; i < kPayloadBytes; ++i)
            m_payload[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 31 + 7);
    }
    ~BenchEditor() override
    {
        if (m_owner != nullptr && m_owner->AudioEngine() == &m_engine)
            m_owner->SetAudioEngine(nullptr);
    }
    RTAudioEngine* AudioEngineFront() override { return &m_engine; }
    void OnHostPlaybackStartSync() override {}
    void ExternalHostPlaybackFast(bool) override {}
    void VSTHostSignatureChanged(int, int) override {}
    void VSTHostSampleRateChanged(int) override {}
    void OnHostTempoChanged(double) override {}
    void OnHostSampleRateChanged(int rate) override { m_engine.sampleRate.store(rate); }
    int GetSampleRate() override { return m_engine.sampleRate.load(); }
    void SetSampleRate(int rate) override { m_engine.sampleRate.store(rate); }
    bool HasMelodyEditorContext() override { return true; }
    int UnflattenMelody(PBuffer* buffer) override
    {
        if (buffer == nullptr || buffer->BytesLeft() < kPayloadBytes)
            return -1;
        std::memcpy(m_payload.data(), buffer->Data() + buffer->Cursor(), kPayloadBytes);
        buffer->SetCursor(buffer->Cursor() + kPayloadBytes);
        return 0;
    }
    void FlattenMelody(PBuffer* buffer) override
    {
        if (buffer == nullptr)
            return;
        for (unsigned char byte : m_payload)
            *buffer += byte;
    }
    void UpdateUIForNewMelody(bool, bool) override {}
    void ShowMelodyError(const char*) override {}
    bool LockViewHierarchy() override { return false; }
    void UnlockViewHierarchy() override {}
    bool HasMainWindow() override { return false; }
    bool MainWindowFrame(float*, float*, float*, float*) override { return false; }
    void MainWindowAlert(const char*, const char*) override {}
    void HideMainWindow() override {}
    void DetachMainWindow() override {}
    void LoadPreferences(PluginInitStatusCallback) override {}
    bool BuildEditorWindow() override { return true; }

private:
    RTSongRendererHandler* m_owner;
    RTAudioEngine m_engine;
    std::vector<unsigned char> m_payload;
};

PluginEditor* CreateBenchEditor(CantivoPluginUnit*, RTSongRendererHandler* owner,
                                PluginInitStatusCallback, void*)
{
    return new BenchEditor(owner);
}

using bundle_bench::BenchHome;
using bundle_bench::MemoryStream;

void PrepareSong(Song& song)
{
    cantivo_test::BuildSixteenthsSong(song, 16, kBars, 0.0f);
    song.CalculateTempoMapSamples(nullptr, static_cast<int32_t>(kRate));
    RTSongRenderer::PrepareEventLists(&song);
}

// One set-up instance of the plug-in's VST3 object, and a block to process.
struct Instance
{
    explicit Instance(bool withEditor)
    {
        previous = RegisterPluginEditorFactory(&CreateBenchEditor);
        plug = new CantivoPlugin();
        object = new plug::VST3Instance(plug);
        component = object->AsComponent();
        void* obj = nullptr;
        component->queryInterface(kIAudioProcessorIID.bytes, &obj);
        processor = static_cast<IAudioProcessor*>(obj);
        component->initialize(nullptr);
        ProcessSetup setup{kRealtime, kSample32, kFrames, kRate};
        processor->setupProcessing(setup);
        component->setActive(1);
        processor->setProcessing(1);
        if (withEditor)
            plug->OpenWindow(nullptr);

        ptrs[0] = left;
        ptrs[1] = right;
        std::memset(&bus, 0, sizeof(bus));
        bus.numChannels = 2;
        bus.channelBuffers32 = ptrs;
        std::memset(&data, 0, sizeof(data));
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = kFrames;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.processContext = &context;
        std::memset(&context, 0, sizeof(context));
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                        ProcessContext::kProjectTimeMusicValid | ProcessContext::kTimeSigValid;
        context.sampleRate = kRate;
        context.tempo = 120.0;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
    }
    ~Instance()
    {
        processor->setProcessing(0);
        component->setActive(0);
        processor->release();
        component->terminate();
        component->release();
        RegisterPluginEditorFactory(previous);
    }
    // The transport moves on by one block.
    tresult Process()
    {
        context.projectTimeMusic = static_cast<double>(context.projectTimeSamples) / kRate * 2.0;
        const tresult r = processor->process(data);
        context.projectTimeSamples += kFrames;
        return r;
    }

    PluginEditorFactory previous;
    CantivoPlugin* plug;
    plug::VST3Instance* object;
    IComponent* component;
    IAudioProcessor* processor;
    float left[kFrames];
    float right[kFrames];
    float* ptrs[2];
    AudioBusBuffers bus;
    ProcessData data;
    ProcessContext context;
};

void Report(benchmark::State& state, std::vector<double>& durations, long long allocations)
{
    std::sort(durations.begin(), durations.end());
    double sum = 0.0;
    for (double d : durations)
        sum += d;
    const double n = static_cast<double>(durations.size());
    const double blockUs = 1e6 * kFrames / kRate;
    const double mean = n > 0 ? sum / n : 0.0;
    const double p99 =
        n > 0 ? durations[std::min(durations.size() - 1, static_cast<size_t>(n * 0.99))] : 0.0;
    const double worst = n > 0 ? durations.back() : 0.0;
    state.counters["mean_us"] = mean;
    state.counters["mean_pct"] = 100.0 * mean / blockUs;
    state.counters["p99_pct"] = 100.0 * p99 / blockUs;
    state.counters["worst_pct"] = 100.0 * worst / blockUs;
    state.counters["allocs_per_block"] =
        PLUGIN_BENCH_COUNTS ? static_cast<double>(allocations) /
                                  static_cast<double>(std::max<int64_t>(1, state.iterations()))
                            : -1.0;
}

void RunBlocks(benchmark::State& state, Instance& instance, Song* song)
{
    std::vector<double> durations;
    durations.reserve(1 << 20);
    const int64_t end = song != nullptr ? song->SampleAt(kBars * 1024) : INT64_MAX;
    long long allocations = 0;
    long long events = 0;
    for (auto _ : state)
    {
        tAllocations = 0;
        tCounting = true;
        const auto start = std::chrono::steady_clock::now();
        instance.Process();
        const auto stop = std::chrono::steady_clock::now();
        tCounting = false;
        allocations += tAllocations;
        events += instance.plug->OutputMidiCount();
        if (durations.size() < durations.capacity())
            durations.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
        if (instance.context.projectTimeSamples >= end)
            instance.context.projectTimeSamples = 0; // the host jumps back
    }
    Report(state, durations, allocations);
    state.counters["events_per_block"] =
        static_cast<double>(events) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void BM_ProcessWithSong(benchmark::State& state)
{
    BenchHome home;
    Song song;
    PrepareSong(song);
    {
        Instance instance(true);
        RTSongRendererHandler* owner = instance.plug->Unit()->SongPlayerOwner();
        owner->AddSongRenderer(new RTSongRenderer(&song, false, false, false), &song);
        for (int i = 0; i < 16; ++i)
            instance.Process(); // the editor's start-up calls
        RunBlocks(state, instance, &song);
        instance.plug->Unit()->CleanUp();
    }
}
BENCHMARK(BM_ProcessWithSong);

void BM_ProcessIdleWithoutEditor(benchmark::State& state)
{
    BenchHome home;
    Instance instance(false);
    RunBlocks(state, instance, nullptr);
}
BENCHMARK(BM_ProcessIdleWithoutEditor);

// Reads exactly size bytes; false at an early end or an error.
bool ReadAll(int fd, void* out, size_t size)
{
    auto* bytes = static_cast<char*>(out);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The real plug-in through the bundle, its editor opened through the view
// as a host opens it; the state is the editor's melody after the host's
// generate key (the empty melody when no melody came within five seconds).
void BM_GetState(benchmark::State& state)
{
    BenchHome home;
    const std::string path = bundle_bench::BundleModulePath();
    if (!std::filesystem::exists(path))
    {
        state.SkipWithError(("no bundle at " + path + " (build the Cantivo target)").c_str());
        return;
    }
    bundle_bench::BundleSession session;
    const std::string error = session.Open(path);
    IPlugView* view = error.empty() ? session.OpenView() : nullptr;
    if (view == nullptr)
    {
        state.SkipWithError(error.empty() ? "the plug-in opened no editor view" : error.c_str());
        return;
    }
    auto stateBytes = [&session]()
    {
        MemoryStream stream;
        session.component->getState(&stream);
        return stream.bytes;
    };
    const std::vector<uint8_t> empty = stateBytes();
    view->onKeyDown(u'g', 0, 0);
    bool generated = false;
    for (int i = 0; i < 500 && !generated; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        generated = stateBytes() != empty;
    }
    MemoryStream stream;
    tresult result = kResultOk;
    for (auto _ : state)
    {
        stream.bytes.clear();
        stream.pos = 0;
        result = session.component->getState(&stream);
    }
    if (result != kResultOk || stream.bytes.empty())
        state.SkipWithError("getState wrote no state");
    state.counters["state_bytes"] = static_cast<double>(stream.bytes.size());
    state.counters["generated"] = generated ? 1.0 : 0.0;
}
BENCHMARK(BM_GetState)->Unit(benchmark::kMicrosecond);

void BM_SetState(benchmark::State& state)
{
    BenchHome home;
    Instance instance(true);
    MemoryStream stream;
    instance.component->getState(&stream);
    tresult result = kResultOk;
    for (auto _ : state)
    {
        stream.pos = 0;
        result = instance.component->setState(&stream);
    }
    if (result != kResultOk)
        state.SkipWithError("setState refused the state getState wrote");
    state.counters["state_bytes"] = static_cast<double>(stream.bytes.size());
    instance.plug->Unit()->CleanUp();
}
BENCHMARK(BM_SetState)->Unit(benchmark::kMicrosecond);

// The probe program beside this one.
std::string ProbeProgram()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / "PluginLoadProbe").string();
}

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A fresh process per run, as a host that starts: from the spawn of the
// probe to the end of its first processed block, which the probe reports
// through a pipe. The probe's tear-down and exit are not timed. Counters
// (means over the runs): the probe's own time from dlopen to the first
// block, the shared objects the module brought in, the fresh pages of that
// span, and for a second instance in the same process its time, fresh
// pages and added resident memory.
void BM_ModuleLoadToFirstBlock(benchmark::State& state)
{
    BenchHome home;
    const std::string path = bundle_bench::BundleModulePath();
    const std::string probe = ProbeProgram();
    if (!std::filesystem::exists(path) || !std::filesystem::exists(probe))
    {
        state.SkipWithError(("no bundle at " + path + " or no " + probe +
                             " (build the Cantivo and PluginLoadProbe targets)")
                                .c_str());
        return;
    }
    double runs = 0.0, inProcessMs = 0.0, libraries = 0.0, faults = 0.0;
    double extraMs = 0.0, extraFaults = 0.0, extraKB = 0.0, optional = 0.0;
    for (auto _ : state)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
        {
            state.SkipWithError("no pipe");
            return;
        }
        // Only the write end goes to the probe.
        fcntl(fds[1], F_SETFD, 0);
        const std::string fd = std::to_string(fds[1]);
        char* const argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(path.c_str()),
                              const_cast<char*>(fd.c_str()), nullptr};
        const int64_t spawned = MonotonicNanoseconds();
        pid_t pid = -1;
        const int spawnError = posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ);
        close(fds[1]);
        bundle_bench::ProbeReport report;
        const bool read = spawnError == 0 && ReadAll(fds[0], &report, sizeof(report));
        close(fds[0]);
        int status = 0;
        if (spawnError == 0)
            waitpid(pid, &status, 0);
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            state.SkipWithError("the probe did not process its first block");
            return;
        }
        state.SetIterationTime(static_cast<double>(report.firstBlock - spawned) * 1e-9);
        runs += 1.0;
        inProcessMs += static_cast<double>(report.firstBlock - report.loadStarted) * 1e-6;
        libraries += static_cast<double>(report.librariesAfter - report.librariesBefore);
        faults += static_cast<double>(report.faultsAfter - report.faultsBefore);
        extraMs += static_cast<double>(report.extraNanoseconds) * 1e-6;
        extraFaults += static_cast<double>(report.extraFaults);
        extraKB += static_cast<double>(report.extraResidentKB);
        optional = std::max(optional, static_cast<double>(report.optionalLibraries));
    }
    if (runs > 0.0)
    {
        state.counters["load_to_block_ms"] = inProcessMs / runs;
        state.counters["libraries_loaded"] = libraries / runs;
        state.counters["fresh_pages"] = faults / runs;
        state.counters["next_instance_ms"] = extraMs / runs;
        state.counters["next_instance_pages"] = extraFaults / runs;
        state.counters["next_instance_kB"] = extraKB / runs;
        state.counters["optional_libraries"] = optional;
    }
}
BENCHMARK(BM_ModuleLoadToFirstBlock)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
