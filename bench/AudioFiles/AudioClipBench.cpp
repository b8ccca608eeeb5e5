// Audio clips: loading a 60 s WAV against libsndfile's own float read,
// resampling 10 s of stereo against a direct libresample loop and
// libsamplerate, and each filter per sample against memcpy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libresample.h>
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include "AudioBufferFloat.h"
#include "AudioResample.h"

namespace
{

// A 60 s 16-bit stereo 48 kHz WAV, written once; the reads then come from
// the page cache.
const std::string& SixtySecondWav()
{
    // The static's initializer runs on the first call only, so whichever benchmark asks first pays
    // for writing the file, before its timed loop starts.
    static const std::string path = []
    {
        // The process id keeps two runs at the same time from writing to one file.
        std::string p = "/tmp/cantivo-audioclip-bench-" + std::to_string(getpid()) + ".wav";
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        std::vector<short> block(48000 * 2);
        // The index counts interleaved samples, so left and right hold neighbouring points of one
        // sine. Its peak of 10000 stays inside the 16-bit range.
        for (size_t i = 0; i < block.size(); i++)
            block[i] = static_cast<short>(10000 * std::sin(i * 0.01));
        // The one-second block is written 60 times, 60 * 48000 = 2,880,000 frames in all. The call
        // counts frames, not samples, hence 48000 for a block of 96000 shorts.
        for (int s = 0; s < 60; s++)
            sf_writef_short(f, block.data(), 48000);
        sf_close(f);
        std::atexit([] { unlink(SixtySecondWav().c_str()); });
        return p;
    }();
    return path;
}

void BM_SetTo(benchmark::State& state)
{
    const std::string& path = SixtySecondWav();
    AudioBufferFloat clip;
    for (auto _ : state)
    {
        clip.SetTo(path.c_str(), 0, 0, 0);
        benchmark::DoNotOptimize(clip.Samples());
    }
    // Items are frames of the clip as last loaded, so the reported rate is frames per second.
    state.SetItemsProcessed(state.iterations() * clip.FrameCount());
}
BENCHMARK(BM_SetTo)->Unit(benchmark::kMillisecond);

// The baseline for BM_SetTo: opening, allocating, reading and closing all happen inside the timed
// loop, as a load from a path needs them each time.
void BM_SndfileReadFloat(benchmark::State& state)
{
    const std::string& path = SixtySecondWav();
    for (auto _ : state)
    {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        // sf_open has filled in info by now. The buffer takes 2,880,000 * 2 floats, about 23 MB,
        // and malloc avoids the zero fill a vector would add to the measured time.
        float* samples =
            static_cast<float*>(std::malloc(sizeof(float) * info.frames * info.channels));
        sf_readf_float(f, samples, info.frames);
        benchmark::DoNotOptimize(samples);
        std::free(samples);
        sf_close(f);
    }
}
BENCHMARK(BM_SndfileReadFloat)->Unit(benchmark::kMillisecond);

// Returns interleaved samples, twice as many as frames, with the same sine in both channels. A
// step of 0.142 radians per frame is about 997 Hz at 44.1 kHz and 1085 Hz at 48 kHz.
std::vector<float> Stereo(int frames)
{
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; i++)
        out[2 * i] = out[2 * i + 1] = 0.5f * std::sin(i * 0.142f);
    return out;
}

// A frame count that means ten seconds at 44.1 kHz only: 10 * 44100.
constexpr int kTenSeconds = 441000;

void BM_ResampleFloatStereoInterleaved(benchmark::State& state)
{
    auto in = Stereo(kTenSeconds);
    for (auto _ : state)
    {
        int count = 0;
        float* out = ResampleFloatStereoInterleaved(in.data(), kTenSeconds, 44100, 48000, count);
        benchmark::DoNotOptimize(out);
        // The resampler hands over a malloc'd buffer, so it is released with free on each pass,
        // and that cost belongs to the measurement.
        std::free(out);
    }
}
BENCHMARK(BM_ResampleFloatStereoInterleaved)->Unit(benchmark::kMillisecond);

// The same work done directly: split, each channel through libresample in
// 4096-sample chunks, interleave.
void BM_LibresampleDirect(benchmark::State& state)
{
    auto in = Stereo(kTenSeconds);
    const double factor = 48000.0 / 44100.0;
    // 441000 * 48000 / 44100 gives 480,000 output frames; the 64 extra leave room for rounding.
    const int capacity = static_cast<int>(kTenSeconds * factor) + 64;
    std::vector<float> channel(kTenSeconds), out[2], result(static_cast<size_t>(capacity) * 2);
    for (auto _ : state)
    {
        int produced[2] = {};
        for (int c = 0; c < 2; c++)
        {
            for (int i = 0; i < kTenSeconds; i++)
                channel[i] = in[2 * i + c];
            out[c].resize(capacity);
            // Equal minimum and maximum factors fix the ratio. Each channel opens its own handle
            // because the resampler keeps filter history between calls, which must not carry from
            // left into right.
            void* h = resample_open(1, factor, factor);
            int used = 0;
            for (;;)
            {
                int inUsed = 0;
                const int left = kTenSeconds - used;
                const int offer = left < 4096 ? left : 4096;
                const int room = capacity - produced[c] < 4096 ? capacity - produced[c] : 4096;
                // A full offer of 4096 frames would yield about 4458, more than the 4096 allowed
                // out, so a call may take only part of its input. The position therefore advances
                // by inUsed, not by offer. The last-chunk flag is set once 4096 frames or fewer
                // remain, which lets the library flush the tail of its filter.
                const int r =
                    resample_process(h, factor, channel.data() + used, offer, left <= 4096, &inUsed,
                                     out[c].data() + produced[c], room);
                // Tested before the totals change, so a negative error code is never added to
                // produced. No room means the output is full.
                if (r < 0 || room <= 0)
                    break;
                used += inUsed;
                produced[c] += r;
                // Zero output alone does not end the loop, as the filter may take in input before
                // it yields any; all input must be used as well.
                if (r == 0 && used >= kTenSeconds)
                    break;
            }
            resample_close(h);
        }
        // Both channels have the same input length and factor, so one count serves for both.
        for (int i = 0; i < produced[1]; i++)
        {
            result[2 * i] = out[0][i];
            result[2 * i + 1] = out[1][i];
        }
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_LibresampleDirect)->Unit(benchmark::kMillisecond);

void BM_LibsamplerateSincFastest(benchmark::State& state)
{
    auto in = Stereo(kTenSeconds);
    std::vector<float> out(static_cast<size_t>(kTenSeconds * 48000.0 / 44100.0 + 64) * 2);
    for (auto _ : state)
    {
        SRC_DATA data{};
        data.data_in = in.data();
        data.input_frames = kTenSeconds;
        data.data_out = out.data();
        // Lengths are in frames, half the number of interleaved floats. Unlike the libresample
        // loop, src_simple takes the whole stereo signal in one call, without splitting it.
        data.output_frames = static_cast<long>(out.size() / 2);
        data.src_ratio = 48000.0 / 44100.0;
        src_simple(&data, SRC_SINC_FASTEST, 2);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibsamplerateSincFastest)->Unit(benchmark::kMillisecond);

// Filters on one second of stereo at 48 kHz; items are samples, so the
// time per item is ns per sample.
constexpr int kSecond = 48000;

// The clip is built once and passed to the filter on every iteration, so the signal is not reset
// between passes and no copying is timed.
template <class Apply> void RunFilter(benchmark::State& state, Apply apply)
{
    auto in = Stereo(kSecond);
    AudioBufferFloat clip(kSecond, 2, 48000, in.data());
    for (auto _ : state)
    {
        apply(clip);
        benchmark::DoNotOptimize(clip.Samples());
    }
    // 48000 frames * 2 channels = 96,000 items per pass, the same count as in BM_Memcpy, so the
    // times per item compare directly.
    state.SetItemsProcessed(state.iterations() * kSecond * 2);
}

void BM_Memcpy(benchmark::State& state)
{
    auto in = Stereo(kSecond);
    std::vector<float> out(in.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSecond * 2);
}
BENCHMARK(BM_Memcpy);

void BM_OnePoleLowPass(benchmark::State& s)
{
    RunFilter(s, [](auto& c) { c.ApplyLowPass(1000); });
}
void BM_OnePoleHighPass(benchmark::State& s)
{
    RunFilter(s, [](auto& c) { c.ApplyHighPass(100); });
}
void BM_BandPass(benchmark::State& s)
{
    RunFilter(s, [](auto& c) { c.ApplyBandPass(100, 3000); });
}
void BM_IIRLowPass(benchmark::State& s)
{
    RunFilter(s, [](auto& c) { c.ApplyIIRLowPassFilter(1000, false); });
}
// Differs from BM_IIRLowPass only in the flag, so the gap between the two is the flag's cost.
void BM_IIRLowPassCascade(benchmark::State& s)
{
    RunFilter(s, [](auto& c) { c.ApplyIIRLowPassFilter(1000, true); });
}
void BM_IIRHighPass(benchmark::State& s)
{
    RunFilter(s, [](auto& c) { c.ApplyIIRHighPassFilter(100, false); });
}
void BM_IIRBandPass(benchmark::State& s)
{
    RunFilter(s, [](auto& c) { c.ApplyIIRBandPassFilter(100, 3000, false); });
}
// The FIR filter runs on mono clips only: one second of mono.
void BM_FIRLowPassOrder64(benchmark::State& state)
{
    // The 96,000 interleaved floats are read as 96,000 mono frames, each value occurring twice in
    // a row. That keeps the item count equal to the stereo filters'.
    auto in = Stereo(kSecond);
    AudioBufferFloat clip(2 * kSecond, 1, 48000, in.data());
    for (auto _ : state)
    {
        clip.ApplyFIRLowPassFilter(3000, 64);
        benchmark::DoNotOptimize(clip.Samples());
    }
    state.SetItemsProcessed(state.iterations() * kSecond * 2);
}
BENCHMARK(BM_OnePoleLowPass);
BENCHMARK(BM_OnePoleHighPass);
BENCHMARK(BM_BandPass);
BENCHMARK(BM_IIRLowPass);
BENCHMARK(BM_IIRLowPassCascade);
BENCHMARK(BM_IIRHighPass);
BENCHMARK(BM_IIRBandPass);
BENCHMARK(BM_FIRLowPassOrder64);

} // namespace
