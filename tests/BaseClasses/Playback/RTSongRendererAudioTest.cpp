// The song players' audio path through the owner's audio pass, driven the
// way an audio device would: blocks of 32 to 4096 frames over a song with
// two audio-clip tracks whose clips sox made. The output equals a mix the
// test computes itself, but for the fades the players apply (the fade-in
// from the cleared cross-fade at a start, after a stop, at a loop end).
// Then master gain, clamping and peaks, and each lock the pass meets held by
// another thread.
#include "../Phrases/TrackRenderSupport.h"
#include "AudioBufferFloat.h"
#include "AudioEngine.h"
#include "PhraseInstance.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "TestSupport.h"
#include "InstrumentDB.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <iterator>
#include <vector>

using track_render_test::RenderSong;

namespace
{
class PluginMode
{
public:
    explicit PluginMode(bool on) : m_old(vst_mode.load()) { vst_mode = on; }
    ~PluginMode() { vst_mode = m_old; }

private:
    bool m_old;
};

// Interleaved stereo floats of a sound file, loaded as a clip.
std::vector<float> ReadStereo(const std::string& path)
{
    AudioBufferFloat clip(path.c_str(), 0, 0, 0);
    if (clip.Status() != 0 || clip.ChannelCount() != 2 || clip.Samples() == nullptr)
        return {};
    return std::vector<float>(clip.Samples(), clip.Samples() + 2 * clip.FrameCount());
}

struct Clip
{
    int64_t start; // song sample
    std::vector<float> samples;
};

constexpr int kRate = 48000;
// Block sizes a device may use, in turn.
constexpr int kBlockSizes[] = {32, 4096, 100, 256, 1000, 33, 512, 4096, 257, 64, 2048};

class AudioPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handler.SetAudioEngine(&engine);
        s.song.CalculateTempoMapSamples(nullptr, kRate);
    }

    // An audio track with one clip at tick.
    void AddClipTrack(int tick, const std::vector<float>& samples)
    {
        Track* track = s.AddTrack(kTrackAudio);
        auto* phrase = new PhraseInstance(nullptr);
        ASSERT_EQ(0, phrase->def.CacheAudioFromExternalBuffer(
                         samples.data(), static_cast<int>(samples.size() / 2), 120.0f));
        phrase->SetLength(phrase->def.length);
        ASSERT_TRUE(track->AddPhrase(phrase, tick));
        clips.push_back({s.song.SampleAt(tick), samples});
    }

    // The test's own mix at song sample t, channel c.
    float Mix(int64_t t, int c) const
    {
        float sum = 0.0f;
        for (const Clip& clip : clips)
        {
            const int64_t f = t - clip.start;
            if (f >= 0 && f < static_cast<int64_t>(clip.samples.size() / 2))
                sum += clip.samples[static_cast<size_t>(2 * f + c)];
        }
        return sum;
    }

    RTSongRenderer* AddPlayer()
    {
        auto* player = new RTSongRenderer(&s.song, false, false, false);
        handler.AddSongRenderer(player, &s);
        return player;
    }

    // One block of the audio pass at the owner's position.
    void Block(int frames)
    {
        left.assign(static_cast<size_t>(frames), 9.0f);
        right.assign(static_cast<size_t>(frames), 9.0f);
        handler.RenderAllRenderersAudio(true, position, 0, frames, left.data(), right.data());
        position += frames;
    }

    PluginMode mode{true};
    RenderSong s{4, 1}; // 4096 ticks, 8 s at 120 BPM
    RTAudioEngine engine;
    RTSongRendererHandler handler;
    std::vector<Clip> clips;
    std::vector<float> left;
    std::vector<float> right;
    int64_t position = 1000; // the owner's clock does not start at 0
};

TEST_F(AudioPath, BlocksOfAnySizeGiveTheOfflineMixThenFadeOutAfterAStop)
{
    cantivo_test::TempDir dir;
    const std::string a = dir / "a.wav";
    const std::string b = dir / "b.flac";
    auto sox = cantivo_test::RunProgram(
        "sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", a, "synth", "3", "sine", "440",
                "sine", "660", "gain", "-7"});
    if (sox.exitCode != 0)
        GTEST_SKIP() << "sox is missing: " << sox.output;
    sox = cantivo_test::RunProgram("sox", {"-n", "-r", "48000", "-c", "2", "-b", "24", b, "synth",
                                           "2.5", "sawtooth", "220", "square", "110", "gain", "-8"});
    ASSERT_EQ(0, sox.exitCode) << sox.output;
    const std::vector<float> clipA = ReadStereo(a);
    const std::vector<float> clipB = ReadStereo(b);
    ASSERT_EQ(size_t{3 * kRate * 2}, clipA.size());
    ASSERT_EQ(size_t{5 * kRate}, clipB.size());
    AddClipTrack(0, clipA);
    AddClipTrack(768, clipB); // 1.5 s in: both overlap for 1.5 s

    RTSongRenderer* player = AddPlayer();
    player->Start(0, 0, -1, false);
    const int64_t origin = position;
    // The first block fades in from the cleared cross-fade frames over
    // min(256, frames) frames; afterwards every frame is the mix.
    int v = std::min(256, kBlockSizes[0]);
    std::vector<float> recorded;
    for (int i = 0; position - origin < 4 * kRate; ++i)
    {
        const int frames = kBlockSizes[i % std::size(kBlockSizes)];
        const int64_t start = position - origin;
        Block(frames);
        for (int f = 0; f < frames; ++f)
        {
            recorded.push_back(left[f]);
            recorded.push_back(right[f]);
        }
        for (int f = 0; f < frames; ++f)
        {
            const float w = i == 0 && f < v ? static_cast<float>(f) / static_cast<float>(v) : 1.0f;
            ASSERT_NEAR(w * Mix(start + f, 0), left[f], 2e-7f) << "block " << i << " frame " << f;
            ASSERT_NEAR(w * Mix(start + f, 1), right[f], 2e-7f) << "block " << i << " frame " << f;
        }
    }

    // The output, saved as a clip, reads back in sox sample for sample.
    const int recordedFrames = static_cast<int>(recorded.size() / 2);
    AudioBufferFloat out(recordedFrames, 2, kRate, recorded.data());
    const std::string saved = dir / "out.wav";
    const std::string raw = dir / "out.f32";
    ASSERT_EQ(0, out.Save(saved.c_str()));
    sox = cantivo_test::RunProgram("sox", {saved, "-t", "f32", raw});
    ASSERT_EQ(0, sox.exitCode) << sox.output;
    const std::vector<unsigned char> bytes = cantivo_test::ReadFileBytes(raw);
    ASSERT_EQ(recorded.size() * sizeof(float), bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), recorded.data(), bytes.size()));

    // A stop: the next block fades its first min(n, 256) frames to zero and
    // is silent after them; the block after it adds nothing.
    player->Stop(false);
    const int64_t start = position - origin;
    const int n = 400;
    Block(n);
    const float g = 1.0f / 256.0f;
    for (int k = 0; k < 256; ++k)
    {
        const float gain = static_cast<float>(255 - k) * g;
        ASSERT_NEAR(gain * Mix(start + k, 0), left[k], 2e-7f) << k;
        ASSERT_NEAR(gain * Mix(start + k, 1), right[k], 2e-7f) << k;
    }
    for (int k = 256; k < n; ++k)
        ASSERT_EQ(0.0f, left[k]) << k;
    Block(4096);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float x) { return x == 0.0f; }));
}

// At the loop end the block's last min(n, 256) frames fade to zero; the
// next block starts at the loop start, cross-faded in from the frames
// rendered past the end.
TEST_F(AudioPath, LoopEndFadesAndTheRestartCrossFadesFromTheKeptFrames)
{
    std::vector<float> clip(2 * 3 * kRate);
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = static_cast<float>((i * 7919) % 2001) / 2000.0f - 0.5f;
    AddClipTrack(0, clip);
    RTSongRenderer* player = AddPlayer();
    player->Start(0, 0, 1024, true); // the loop ends after 2 s
    const int64_t stop = 2 * kRate;
    const int64_t origin = position;
    const int n = 1000;
    Block(256); // past the start's fade-in
    int64_t start = position - origin;
    while (start + n < stop)
    {
        Block(n);
        for (int f = 0; f < n; f += 97)
            ASSERT_NEAR(Mix(start + f, 0), left[f], 2e-7f);
        start = position - origin;
    }
    // This block reaches the stop sample.
    Block(n);
    for (int f = 0; f < n - 256; f += 13)
        ASSERT_NEAR(Mix(start + f, 0), left[f], 2e-7f) << f;
    for (int k = 0; k < 256; ++k)
    {
        const float gain = static_cast<float>(255 - k) / 256.0f;
        ASSERT_NEAR(gain * Mix(start + n - 256 + k, 1), right[n - 256 + k], 2e-7f) << k;
    }
    EXPECT_EQ(0.0f, left[n - 1]);
    // The restart: frame 0 is the first frame past the previous block, and
    // from frame 256 on the loop start plays unchanged.
    const int64_t past = start + n;
    Block(n);
    EXPECT_NEAR(Mix(past, 0), left[0], 2e-7f);
    EXPECT_NEAR(Mix(past, 1), right[0], 2e-7f);
    const float w = 100.0f / 256.0f;
    EXPECT_NEAR(w * Mix(100, 0) + (1.0f - w) * Mix(past + 100, 0), left[100], 2e-7f);
    for (int f = 256; f < n; ++f)
        ASSERT_NEAR(Mix(f, 0), left[f], 2e-7f) << f;
}

// Master gain 1.0 passes samples unscaled; beyond ±1 they are clamped in the
// outputs and counted unclamped in the engine's peaks, which only rise. The
// roster's silent output is the base of the mix; without both outputs
// nothing happens.
TEST_F(AudioPath, MasterGainClampsTheOutputsAndCountsUnclampedPeaks)
{
    std::vector<float> clip(2 * 4096);
    for (size_t f = 0; f < 4096; ++f)
    {
        clip[2 * f] = f == 1000 ? 1.5f : 0.3f;
        clip[2 * f + 1] = f == 2000 ? -2.0f : 0.6f;
    }
    AddClipTrack(0, clip);
    RTSongRenderer* player = AddPlayer();
    player->Start(0, 0, -1, false);
    Block(256); // the fade-in
    engine.SetMasterGain(1.0f);
    engine.leftPeak = engine.rightPeak = 0.0f;
    Block(2048); // frames 256 to 2303
    EXPECT_EQ(0.3f, left[0]);
    EXPECT_EQ(0.6f, right[0]);
    EXPECT_EQ(1.0f, left[1000 - 256]);
    EXPECT_EQ(-1.0f, right[2000 - 256]);
    EXPECT_EQ(1.5f, engine.leftPeak);
    EXPECT_EQ(0.6f, engine.rightPeak);

    engine.SetMasterGain(0.5f);
    Block(512);
    EXPECT_EQ(0.15f, left[0]);
    EXPECT_EQ(0.3f, right[0]);
    EXPECT_EQ(1.5f, engine.leftPeak); // never lowered

    // No outputs: the pass does nothing, the owner's position is not used.
    handler.RenderAllRenderersAudio(true, position, 0, 64, nullptr, right.data());
    EXPECT_EQ(0.3f, right[0]);
}

// A player whose song a control thread holds skips its block (counted) and
// plays on afterwards; the owner's lock held elsewhere skips the players
// for the block. Neither waits.
TEST_F(AudioPath, HeldLocksSkipTheBlockWithoutWaiting)
{
    std::vector<float> clip(2 * 48000, 0.25f);
    AddClipTrack(0, clip);
    RTSongRenderer* player = AddPlayer();
    player->Start(0, 0, -1, false);
    Block(512);

    struct Holder
    {
        std::mutex m;
        std::condition_variable cv;
        bool held = false;
        bool release = false;
    };
    auto holdWhile = [&](PLocker* lock, const auto& check)
    {
        Holder h;
        std::thread control([&] {
            lock->lock();
            std::unique_lock<std::mutex> guard(h.m);
            h.held = true;
            h.cv.notify_all();
            h.cv.wait(guard, [&] { return h.release; });
            lock->unlock();
        });
        {
            std::unique_lock<std::mutex> guard(h.m);
            h.cv.wait(guard, [&] { return h.held; });
        }
        check();
        {
            std::lock_guard<std::mutex> guard(h.m);
            h.release = true;
        }
        h.cv.notify_all();
        control.join();
    };

    holdWhile(s.song.Locker(),
              [&]
              {
                  const int64_t busy = player->BusyAudioBlockCount();
                  Block(512);
                  EXPECT_EQ(busy + 1, player->BusyAudioBlockCount());
                  EXPECT_EQ(0.0f, left[0]);
              });
    holdWhile(handler.Locker(),
              [&]
              {
                  const int64_t skipped = handler.SkippedAudioBlockCount();
                  Block(512);
                  EXPECT_EQ(skipped + 1, handler.SkippedAudioBlockCount());
                  EXPECT_EQ(0.0f, left[100]);
              });
    Block(512);
    EXPECT_EQ(0.25f, left[300]);
}
} // namespace
