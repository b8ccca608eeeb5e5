// Audio-clip phrases: the float cache and its peak table, mixing into a
// stereo block with gain ramps and peaks, the sample converters, a track's
// mix of its clips under its gain envelope, and a song's rate change.
#include "PhraseDef.h"

#include "AudioEngine.h"
#include "AudioFormat.h"
#include "ExpressionControllers.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "TrackRenderSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using track_render_test::RenderSong;

namespace
{
// A stereo clip whose left sample of frame f is f + 1 and right -(f + 1),
// scaled so that every value is exact in float.
std::vector<float> Ramp(int frames, float scale = 1.0f / 1024.0f)
{
    std::vector<float> v(static_cast<size_t>(frames) * 2);
    for (int f = 0; f < frames; ++f)
    {
        v[2 * f] = static_cast<float>(f + 1) * scale;
        v[2 * f + 1] = -static_cast<float>(f + 1) * scale;
    }
    return v;
}
} // namespace

TEST(PhraseDefAudio, CacheTakesACopyWithLengthAndPeakTable)
{
    RTAudioEngine engine; // 48000 Hz
    std::vector<float> samples(48000 * 2, 0.25f);
    samples[2 * 400] = -0.75f; // block 1 (B = 375): absolute value counts
    samples[2 * 400 + 1] = 0.9f; // right values do not count
    samples[2 * 47999] = 0.5f;   // the last block
    PhraseDef def;
    ASSERT_EQ(0, def.CacheAudioFromExternalBuffer(samples.data(), 48000, 96.0f));
    EXPECT_EQ(512, def.length);
    EXPECT_EQ(kPDefAudioClip, def.flags);
    EXPECT_STREQ("audio", def.name.String());
    EXPECT_EQ(96.0f, def.audioTempo);
    EXPECT_EQ(2, def.audioChannels);
    EXPECT_EQ(48000, def.audioFrames);
    ASSERT_NE(nullptr, def.audioSamples);
    EXPECT_NE(samples.data(), def.audioSamples);
    EXPECT_EQ(0, std::memcmp(samples.data(), def.audioSamples, samples.size() * sizeof(float)));
    EXPECT_EQ(128, def.audioPeakCount);
    ASSERT_NE(nullptr, def.audioPeaks);
    EXPECT_EQ(0.25f, def.audioPeaks[0]);
    EXPECT_EQ(0.75f, def.audioPeaks[1]);
    EXPECT_EQ(0.5f, def.audioPeaks[127]);

    // A copy owns fresh buffers with the same values.
    PhraseDef copy;
    copy.SetTo(&def, true);
    ASSERT_NE(nullptr, copy.audioSamples);
    EXPECT_NE(def.audioSamples, copy.audioSamples);
    EXPECT_NE(def.audioPeaks, copy.audioPeaks);
    EXPECT_EQ(0.75f, copy.audioPeaks[1]);
    EXPECT_EQ(-0.75f, copy.audioSamples[800]);

    // A partial last block is written as well: 1000 frames at B = 375 give
    // two counted entries and a third for frames 750 to 999.
    PhraseDef shortDef;
    std::vector<float> s2(2000, 0.0f);
    s2[2 * 999] = -0.5f;
    ASSERT_EQ(0, shortDef.CacheAudioFromExternalBuffer(s2.data(), 1000, 120.0f));
    EXPECT_EQ(2, shortDef.audioPeakCount);
    EXPECT_EQ(0.5f, shortDef.audioPeaks[2]);

    // Bad input leaves the clip as it was.
    EXPECT_EQ(-1, def.CacheAudioFromExternalBuffer(nullptr, 10, 120.0f));
    EXPECT_EQ(-1, def.CacheAudioFromExternalBuffer(samples.data(), -1, 120.0f));
    EXPECT_EQ(48000, def.audioFrames);
}

TEST(PhraseDefAudio, PeakTableBelowRate128UsesOneFramePerEntry)
{
    PhraseDef def;
    def.audioChannels = 1;
    const float mono[3] = {0.1f, -0.2f, 0.3f};
    def.SetupAudioDisplayCache(mono, 3, 100);
    EXPECT_EQ(3, def.audioPeakCount);
    EXPECT_EQ(0.2f, def.audioPeaks[1]);
    EXPECT_EQ(0.3f, def.audioPeaks[2]);
    // No frames: an empty table.
    def.SetupAudioDisplayCache(mono, 0, 48000);
    EXPECT_EQ(0, def.audioPeakCount);
    EXPECT_NE(nullptr, def.audioPeaks);
}

TEST(PhraseDefAudio, RenderAudioPlacesTheClipAndRampsTheGain)
{
    RTAudioEngine engine;
    const std::vector<float> clip = Ramp(1000);
    PhraseDef def;
    ASSERT_EQ(0, def.CacheAudioFromExternalBuffer(clip.data(), 1000, 120.0f));

    // Position -100: block frames 100 to 511 from clip frames 0 to 411.
    std::vector<float> block(1024, 0.0f);
    float left = -1.0f;
    float right = -1.0f;
    def.RenderAudio(-100, block.data(), 512, 1.0f, 1.0f, &left, &right);
    for (int f = 0; f < 512; ++f)
    {
        SCOPED_TRACE(f);
        const float expected = f < 100 ? 0.0f : clip[2 * (f - 100)];
        ASSERT_EQ(expected, block[2 * f]);
        ASSERT_EQ(-expected, block[2 * f + 1]);
    }
    EXPECT_EQ(clip[2 * 411], left); // the largest left value
    EXPECT_EQ(0.0f, right);         // all right values are negative

    // Near the end only the remaining 100 frames mix, and the ramp spans them.
    std::fill(block.begin(), block.end(), 0.0f);
    def.RenderAudio(900, block.data(), 512, 0.0f, 1.0f, &left, &right);
    const float step = 1.0f / 100.0f;
    float g = 0.0f;
    float peak = 0.0f;
    for (int f = 0; f < 100; ++f)
    {
        ASSERT_EQ(g * clip[2 * (900 + f)], block[2 * f]) << f;
        g += step;
        peak = std::max(peak, clip[2 * (900 + f)] * g);
    }
    EXPECT_EQ(0.0f, block[2 * 100]);
    EXPECT_EQ(peak, left);

    // Outside the clip nothing changes and the peaks stay untouched.
    left = right = 7.0f;
    def.RenderAudio(1000, block.data(), 16, 1.0f, 1.0f, &left, &right);
    def.RenderAudio(-16, block.data(), 16, 1.0f, 1.0f, &left, &right);
    PhraseDef empty;
    empty.RenderAudio(0, block.data(), 16, 1.0f, 1.0f, &left, &right);
    EXPECT_EQ(7.0f, left);
    EXPECT_EQ(7.0f, right);
}

TEST(PhraseDefAudio, MonoClipFeedsBothChannelsAndOtherLayoutsMixNothing)
{
    PhraseDef def;
    def.audioChannels = 1;
    def.audioFrames = 4;
    def.audioSamples = new float[4]{0.5f, 0.5f, 0.5f, 0.5f};
    std::vector<float> block(8, 0.0f);
    float left = 0.0f;
    float right = 0.0f;
    def.RenderAudio(0, block.data(), 4, 0.5f, 0.5f, &left, &right);
    for (float v : block)
        EXPECT_EQ(0.25f, v);
    EXPECT_EQ(0.25f, left);
    EXPECT_EQ(0.25f, right);

    def.audioChannels = 3;
    left = right = 9.0f;
    def.RenderAudio(0, block.data(), 4, 1.0f, 1.0f, &left, &right);
    EXPECT_EQ(0.25f, block[0]);
    EXPECT_EQ(0.0f, left);
    EXPECT_EQ(0.0f, right);
}

TEST(PhraseDefAudio, ConvertersFollowKindAndWidth)
{
    struct Case
    {
        uint32_t kind;
        uint16_t bits;
        std::vector<unsigned char> bytes;
        float expected;
    };
    auto f32 = [](float f)
    {
        std::vector<unsigned char> b(4);
        std::memcpy(b.data(), &f, 4);
        return b;
    };
    const Case cases[] = {
        {kAudioKindPCM, 16, {0x00, 0x40}, 0.5f},
        {kAudioKindPCM, 16, {0x00, 0x80}, -1.0f},
        {kAudioKindPCM, 24, {0x00, 0x00, 0xC0}, -0.5f},
        {kAudioKindPCM, 24, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
        {kAudioKindPCM, 32, {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {kAudioKindPCMUnsigned, 16, {0x00, 0x00}, -1.0f},
        {kAudioKindPCMUnsigned, 16, {0x00, 0x80}, 0.0f},
        {kAudioKindPCMUnsigned, 16, {0xFF, 0xFF}, 32767.0f / 32768.0f},
        {kAudioKindPCMUnsigned, 24, {0x00, 0x00, 0x80}, 0.0f},
        {kAudioKindPCMUnsigned, 32, {0x00, 0x00, 0x00, 0x00}, -1.0f},
        {kAudioKindFloat, 32, f32(1.75f), 1.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.bits);
        AudioFormat format;
        format.kind = c.kind;
        format.bits = c.bits;
        float out = 42.0f;
        ConvertSamplesToFloat(c.bytes.data(), format, 1, &out);
        EXPECT_EQ(c.expected, out);
    }
    // 65535 as kind 2 is 0.999969.
    AudioFormat u16;
    u16.kind = kAudioKindPCMUnsigned;
    u16.bits = 16;
    const uint16_t top = 65535;
    float out = 0.0f;
    ConvertSamplesToFloat(&top, u16, 1, &out);
    EXPECT_NEAR(0.999969f, out, 1e-6f);

    // Unsupported kinds and widths, and counts below 1, convert nothing.
    const int16_t pcm[4] = {16384, -16384, 8192, -8192};
    for (AudioFormat format : {AudioFormat{kAudioKindMuLaw, 1, 8, 0},
                               AudioFormat{kAudioKindPCM, 1, 8, 0},
                               AudioFormat{kAudioKindFloat, 1, 64, 0}})
    {
        float untouched = 3.0f;
        ConvertSamplesToFloat(pcm, format, 1, &untouched);
        EXPECT_EQ(3.0f, untouched);
    }
    AudioFormat s16{kAudioKindPCM, 2, 16, 48000};
    float none = 3.0f;
    ConvertSamplesToFloat(pcm, s16, 0, &none);
    EXPECT_EQ(3.0f, none);

    // Interleaved frames split into channels.
    float left[2] = {};
    float right[2] = {};
    ConvertInterleavedSamplesToFloat(pcm, s16, 2, left, right);
    EXPECT_EQ(0.5f, left[0]);
    EXPECT_EQ(-0.5f, right[0]);
    EXPECT_EQ(0.25f, left[1]);
    EXPECT_EQ(-0.25f, right[1]);
}

TEST(PhraseDefAudio, SetAudioFileTakesThePathOrTheEmptyText)
{
    PhraseDef def;
    EXPECT_EQ(0, def.SetAudioFile("/tmp/a.wav", 90.0f));
    EXPECT_STREQ("/tmp/a.wav", def.audioFilePath.String());
    EXPECT_EQ(0, def.SetAudioFile(nullptr, 120.0f));
    EXPECT_STREQ("", def.audioFilePath.String());
    EXPECT_EQ(0, def.CacheAudio(120.0f));
}

// The track mixes its clips from the song's sample positions, at the
// "Audio Gain" envelope's values at the block's two ends times its gain,
// and its meters rise to the block's peaks.
TEST(TrackAudio, MixFollowsTheGainEnvelopeAtBothBlockEnds)
{
    RTAudioEngine engine;
    RenderSong s(2, 1);
    s.song.CalculateTempoMapSamples(nullptr, 48000);
    Track* track = s.AddTrack(kTrackAudio);
    track->SetGain(0.5f);
    auto* phrase = new PhraseInstance(nullptr);
    std::vector<float> ones(96000 * 2, 1.0f);
    ASSERT_EQ(0, phrase->def.CacheAudioFromExternalBuffer(ones.data(), 96000, 120.0f));
    phrase->SetLength(phrase->def.length);
    ASSERT_TRUE(track->AddPhrase(phrase, 512)); // one second in
    const int64_t start = s.song.SampleAt(512);
    ASSERT_EQ(48000, start);

    // Constant gain: the track gain alone; the block before the clip only
    // sees its first frames.
    std::vector<float> block(2 * 1024, 0.0f);
    float left = 0.0f;
    float right = 0.0f;
    track->RenderAudio(start - 24, block.data(), 1024, &left, &right);
    EXPECT_EQ(0.0f, block[2 * 23]);
    EXPECT_EQ(0.5f, block[2 * 24]);
    EXPECT_EQ(0.5f, block[2 * 1023 + 1]);
    EXPECT_EQ(0.5f, left);
    EXPECT_EQ(0.5f, right);
    float meterL = 0.0f;
    float meterR = 0.0f;
    track->GetVUMeterValues(&meterL, &meterR);
    EXPECT_EQ(0.5f, meterL);

    // An "Audio Gain" envelope from 0 at tick 512 to 2 at tick 1024.
    PhraseController* gain = CreateAudioVolumeController();
    gain->rows.ItemAt(0).EnableEnvelope(true);
    gain->ClearControlPoints(0);
    gain->AddControlPoint(0, 512, 0.0f);
    gain->AddControlPoint(0, 1024, 2.0f);
    track->AddVariation(gain, 0);
    const int64_t from = start + 12000;
    const int frames = 1000;
    const float g0 = gain->FindValue(0, s.song.BeatAt(from), nullptr) * 0.5f;
    const float g1 = gain->FindValue(0, s.song.BeatAt(from + frames), nullptr) * 0.5f;
    ASSERT_LT(g0, g1);
    std::fill(block.begin(), block.end(), 0.0f);
    track->RenderAudio(from, block.data(), frames, &left, &right);
    EXPECT_FLOAT_EQ(g0, block[0]);
    EXPECT_NEAR(g1, block[2 * (frames - 1)], (g1 - g0) / frames * 1.01f);
    EXPECT_NEAR(g1, left, 1e-5f);

    // Not an audio track: nothing, zero peaks.
    Track* midi = s.AddTrack(kTrackInstrument);
    left = right = 5.0f;
    midi->RenderAudio(0, block.data(), 16, &left, &right);
    EXPECT_EQ(0.0f, left);
    EXPECT_EQ(0.0f, right);
}

TEST(SongAudio, SampleRateChangeSetsEveryClipsFileAgain)
{
    RenderSong s(2, 1);
    Track* audio = s.AddTrack(kTrackAudio);
    auto* a = new PhraseInstance(nullptr);
    a->def.SetAudioFile("/clips/a.wav", 120.0f);
    a->SetLength(512);
    ASSERT_TRUE(audio->AddPhrase(a, 0));
    auto* b = new PhraseInstance(nullptr);
    b->SetLength(512);
    ASSERT_TRUE(audio->AddPhrase(b, 1024));
    EXPECT_TRUE(s.song.SampleRateChanged());
    EXPECT_STREQ("/clips/a.wav", a->def.audioFilePath.String());
    EXPECT_STREQ("", b->def.audioFilePath.String());
}
