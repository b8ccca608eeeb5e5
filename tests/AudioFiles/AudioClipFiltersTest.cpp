// The clip's filters and down-samplers against the Python reference in
// data/clip_filters.py, bit for bit, fed as one block or as several blocks
// through the same clip object; plus the measurable properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "AudioBufferFloat.h"
#include "AudioBufferFloatFilters.h"
#include "TestSupport.h"

using cantivo_test::TempDir;

namespace
{

// A deterministic test signal: two tones and a little pseudo-noise.
std::vector<float> Signal(int samples)
{
    std::vector<float> out(samples);
    // The fixed seed makes each run, and both sides of a comparison, use the same samples.
    uint32_t seed = 12345;
    for (int i = 0; i < samples; i++)
    {
        // Unsigned arithmetic wraps modulo 2^32, which is well defined and keeps the sequence
        // repeatable.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly. Divided by 2^24 they give 0 up to just below 1,
        // and the subtraction centres that on zero.
        const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        out[i] = 0.5f * std::sin(i * 0.05f) + 0.3f * std::sin(i * 0.9f) + 0.1f * noise;
    }
    return out;
}

// Passes the input through the script as raw float files and returns its output. Calls that share
// a directory overwrite each other's files, so the result is read back into memory before
// returning.
std::vector<float> Reference(const TempDir& dir, const std::string& op, int channels, int rate,
                             const std::vector<float>& input, const std::vector<std::string>& args)
{
    std::vector<unsigned char> bytes(input.size() * 4);
    std::memcpy(bytes.data(), input.data(), bytes.size());
    cantivo_test::WriteFileBytes(dir / "in.f32", bytes);
    // The fixed arguments come first, then the operation's own, such as cutoffs or BLOCKS=2.
    std::vector<std::string> all{op, std::to_string(channels), std::to_string(rate),
                                 dir / "in.f32", dir / "out.f32"};
    all.insert(all.end(), args.begin(), args.end());
    const auto result = cantivo_test::RunPython("AudioFiles/data/clip_filters.py", all);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const auto out = cantivo_test::ReadFileBytes(dir / "out.f32");
    std::vector<float> values(out.size() / 4);
    std::memcpy(values.data(), out.data(), values.size() * 4);
    return values;
}

// Compares bit patterns rather than values: 0.0 and -0.0 count as different, and equal NaN
// patterns match. The caller must provide at least count samples in got, as no size comes with it.
void ExpectBitsEqual(const float* got, const std::vector<float>& expected, size_t count)
{
    // Checked first because the loop indexes expected up to count. A failed ASSERT leaves this
    // helper, not the test that called it.
    ASSERT_EQ(expected.size(), count);
    for (size_t i = 0; i < count; i++)
    {
        uint32_t a, b;
        std::memcpy(&a, &got[i], 4);
        std::memcpy(&b, &expected[i], 4);
        ASSERT_EQ(a, b) << "sample " << i << ": " << got[i] << " vs " << expected[i];
    }
}

// Ties a script operation to the clip call it must match. The numbers in args and those inside
// apply have to be changed together.
struct FilterCase
{
    const char* op;
    std::vector<std::string> args;
    std::function<void(AudioBufferFloat&)> apply;
};

} // namespace

TEST(AudioClipFilters, MatchReferenceAsOneBlockAndAsTwoBlocks)
{
    // For the iir entries the last argument, 0 or 1, mirrors the bool passed to the clip.
    const FilterCase cases[] = {
        {"bandpass", {"300", "3000"}, [](AudioBufferFloat& c) { c.ApplyBandPass(300, 3000); }},
        {"lowpass", {"1200"}, [](AudioBufferFloat& c) { c.ApplyLowPass(1200); }},
        {"highpass", {"200"}, [](AudioBufferFloat& c) { c.ApplyHighPass(200); }},
        {"iirlp", {"1000", "0"}, [](AudioBufferFloat& c) { c.ApplyIIRLowPassFilter(1000, false); }},
        {"iirlp", {"2500", "1"}, [](AudioBufferFloat& c) { c.ApplyIIRLowPassFilter(2500, true); }},
        {"iirhp", {"500", "1"}, [](AudioBufferFloat& c) { c.ApplyIIRHighPassFilter(500, true); }},
        {"iirbp", {"400", "4000", "0"},
         [](AudioBufferFloat& c) { c.ApplyIIRBandPassFilter(400, 4000, false); }},
        {"iirbp", {"400", "4000", "1"},
         [](AudioBufferFloat& c) { c.ApplyIIRBandPassFilter(400, 4000, true); }},
        {"fir", {"3000", "32"}, [](AudioBufferFloat& c) { c.ApplyFIRLowPassFilter(3000, 32); }},
    };
    TempDir dir;
    for (int channels : {1, 2})
        for (const FilterCase& fc : cases)
        {
            SCOPED_TRACE(std::string(fc.op) + " " + fc.args[0] + " channels " +
                         std::to_string(channels));
            const std::vector<float> input = Signal(1000 * channels);
            // One call over 1000 frames.
            AudioBufferFloat whole(1000, channels, 44100, const_cast<float*>(input.data()));
            // The clip is new for each case, so no filter state from an earlier case can reach it.
            fc.apply(whole);
            auto expected = Reference(dir, fc.op, channels, 44100, input, fc.args);
            if (std::string(fc.op) == "fir" && channels == 2)
                expected = input; // the FIR filter leaves several channels alone
            ExpectBitsEqual(whole.Samples(), expected, input.size());

            // Two calls of 500 frames through one clip object (the same clip
            // set to each block), against the reference fed the same blocks.
            AudioBufferFloat block(500, channels, 44100, nullptr);
            std::vector<float> halves;
            for (int b = 0; b < 2; b++)
            {
                // CopyFrom counts samples, not frames, hence the factor channels in both the
                // offset and the length.
                block.CopyFrom(input.data() + b * 500 * channels, 500 * channels);
                // On the second pass the filter goes on from the state the first block left in
                // this clip.
                fc.apply(block);
                halves.insert(halves.end(), block.Samples(), block.Samples() + 500 * channels);
            }
            auto args = fc.args;
            // Makes the script split its input the same way. In stereo the split can change the
            // result: where channels share filter state, as in the low-pass, channel 0 of the
            // second block starts from where channel 1 of the first one ended.
            args.push_back("BLOCKS=2");
            auto expectedHalves = Reference(dir, fc.op, channels, 44100, input, args);
            if (std::string(fc.op) == "fir" && channels == 2)
                expectedHalves = input;
            ExpectBitsEqual(halves.data(), expectedHalves, input.size());
            // Mono: seamless, so two blocks equal one call.
            if (channels == 1)
                ExpectBitsEqual(halves.data(), std::vector<float>(whole.Samples(),
                                                                  whole.Samples() + 1000),
                                1000);
        }
}

TEST(AudioClipFilters, FirstCallParametersStayUntilReset)
{
    std::vector<float> ones(64, 1.0f);
    AudioBufferFloat a(64, 1, 48000, ones.data()), b(64, 1, 48000, ones.data());
    a.ApplyLowPass(100);
    // Refills the samples but keeps the filter, which lets the next call continue its state.
    a.CopyFrom(ones.data(), 64);
    a.ApplyLowPass(10000); // still 100 Hz, state continued
    b.ApplyLowPass(100);
    b.CopyFrom(ones.data(), 64);
    b.ApplyLowPass(100);
    // If the second call had taken 10000 Hz, a would have risen to 1.0 much faster than b, which
    // asked for 100 Hz both times.
    EXPECT_TRUE(a.IsSameAs(b));

    // Drops the stored cutoff together with the running state; both must go for the clip to match
    // a fresh one below.
    a.ResetFilters();
    a.CopyFrom(ones.data(), 64);
    a.ApplyLowPass(10000);
    AudioBufferFloat fresh(64, 1, 48000, ones.data());
    fresh.ApplyLowPass(10000);
    EXPECT_TRUE(a.IsSameAs(fresh));
}

TEST(AudioClipFilters, StereoChannelsShareStateInChannelOrder)
{
    // Channel 0 all 1.0, channel 1 all 0.0: after a low-pass, the first
    // sample of channel 1 decays from where channel 0 ended.
    std::vector<float> samples;
    for (int f = 0; f < 100; f++)
    {
        samples.push_back(1.0f);
        samples.push_back(0.0f);
    }
    AudioBufferFloat clip(100, 2, 48000, samples.data());
    clip.ApplyLowPass(500);
    // Index 198 is channel 0 of frame 99, the last left sample.
    const float lastLeft = clip.Samples()[198];
    // Makes sure the left channel has climbed well away from 0, as the carry-over into the right
    // one would otherwise be hard to see.
    EXPECT_GT(lastLeft, 0.9f);
    OnePoleLowPassFilter reference(48000, 500);
    // A one-pole step is y + alpha * (x - y); with x = 0 it leaves (1 - alpha) * y. Here y is
    // lastLeft, so the whole left channel is filtered before the first right sample. The reference
    // filter serves just to supply alpha.
    EXPECT_FLOAT_EQ(clip.Samples()[1], (1.0f - reference.alpha) * lastLeft);
}

TEST(AudioClipFilters, IIRLowPassGainAtDCAndCutoff)
{
    const int frames = 44100;
    AudioBufferFloat dc(frames, 1, 44100, nullptr);
    for (int i = 0; i < frames; i++)
        dc.Samples()[i] = 0.25f;
    dc.ApplyIIRLowPassFilter(1000, false);
    // After one second the start-up has died away, and a constant input must come out at its own
    // level, a gain of 1 at 0 Hz.
    EXPECT_NEAR(dc.Samples()[frames - 1], 0.25f, 1e-6);

    AudioBufferFloat tone(frames, 1, 44100, nullptr);
    tone.SetupSine(1000, 1.0f);
    tone.ApplyIIRLowPassFilter(1000, false);
    double power = 0.0;
    // Sums the second half, so the filter's start-up does not count.
    for (int i = frames / 2; i < frames; i++)
        power += tone.Samples()[i] * static_cast<double>(tone.Samples()[i]);
    power /= frames / 2;
    // At the cutoff the filter should pass half the power, about -3 dB. The first 0.5 is the
    // input's power and the second is the expected ratio.
    EXPECT_NEAR(power / 0.5, 0.5, 0.005); // a sine's power is 0.5
}

TEST(AudioClipFilters, FIRDesignAndAverage)
{
    const TArray<double> h = FIRLowPassFilter::designFIRLowPass(4, 1000, 48000);
    // Order n gives n + 1 taps, so order 4 has a single middle tap at index 2.
    ASSERT_EQ(h.CountItems(), 5);
    double sum = 0.0;
    for (double v : h)
        sum += v;
    // Taps that add up to 1 leave a constant signal at its level.
    EXPECT_NEAR(sum, 1.0, 1e-15);
    EXPECT_DOUBLE_EQ(h.ItemAt(0), h.ItemAt(4)); // symmetric up to rounding
    EXPECT_DOUBLE_EQ(h.ItemAt(1), h.ItemAt(3));
    EXPECT_GT(h.ItemAt(2), h.ItemAt(1));
    // Orders below 1 have no taps and change nothing.
    EXPECT_EQ(FIRLowPassFilter::designFIRLowPass(0, 1000, 48000).CountItems(), 0);
    float three[3] = {1, 1, 1};
    AudioBufferFloat order0(three, 3, 1, 48000);
    order0.ApplyFIRLowPassFilter(1000, 0);
    EXPECT_EQ(three[0], 1.0f);

    order0.AverageSamples(1);
    EXPECT_EQ(three[0], 1.0f);
    order0.AverageSamples(0);
    order0.AverageSamples(-3);
    EXPECT_EQ(three[0], 1.0f);
    order0.AverageSamples(2);
    // The sample before the start counts as 0, so the first average is (0 + 1) / 2 = 0.5. From the
    // second sample on both inputs are 1.
    EXPECT_EQ(three[0], 0.5f);
    EXPECT_EQ(three[1], 1.0f);
    EXPECT_EQ(three[2], 1.0f);

    TempDir dir;
    const std::vector<float> input = Signal(600);
    AudioBufferFloat stereo(300, 2, 48000, const_cast<float*>(input.data()));
    stereo.AverageSamples(5);
    ExpectBitsEqual(stereo.Samples(), Reference(dir, "average", 2, 48000, input, {"5"}), 600);
}

// Most calls here have no expected values: what counts is that they return without crashing or
// reading out of bounds on NaN, infinities, zero rates and missing frames.
TEST(AudioClipFilters, NonFiniteSamplesAndEmptyClipsAreSafe)
{
    const float inf = std::numeric_limits<float>::infinity();
    // As four stereo frames this puts NaN beside infinity in frame 0. The clip works on this
    // array, so later calls receive what earlier ones left behind.
    float bad[8] = {std::nanf(""), inf, -inf, 0.5f, 1e38f, -1e38f, 0.0f, 1.0f};
    AudioBufferFloat clip(bad, 4, 2, 44100);
    clip.ApplyBandPass(100, 1000).ApplyLowPass(100).ApplyHighPass(100);
    clip.ApplyIIRLowPassFilter(100, true).ApplyIIRHighPassFilter(100, true);
    clip.ApplyIIRBandPassFilter(100, 1000, true).ApplyFIRLowPassFilter(100, 8);
    clip.AverageSamples(3);
    clip.ApplyDownSampleFilter();
    clip.Normalize(1.0f, false);
    clip.Amplify(2.0f, true);
    clip.ApplyFadeIn(0.01f);
    clip.ApplyFadeOut(0.01f);
    // The clip is its own source: a fade of 2 reads frames 2 and 3 and writes frames 0 and 1.
    clip.ApplyCrossFade(clip, 2);
    clip.DownSampleBy2InPlace();
    // A zero frequency (division by zero in the design) and a zero rate.
    AudioBufferFloat zero(bad, 4, 2, 0);
    zero.ApplyBandPass(0, 0).ApplyIIRLowPassFilter(0, false).ApplyFIRLowPassFilter(0, 4);

    AudioBufferFloat empty;
    empty.ApplyBandPass(100, 1000).ApplyLowPass(100).ApplyIIRBandPassFilter(1, 2, true);
    empty.ApplyFIRLowPassFilter(100, 8).AverageSamples(2).ApplyDownSampleFilter();
    empty.SetupSine(100, 1);
    EXPECT_EQ(empty.Normalize(1.0f, false), 1.0f);
    empty.DownSampleBy2();
    empty.DownSampleBy4InPlace();
    // Unlike the default clip this one has channels and a rate but no frames, so loops over
    // channels do run, with nothing inside them.
    AudioBufferFloat noFrames(0, 2, 48000, nullptr);
    noFrames.ApplyIIRLowPassFilter(100, true).AverageSamples(4).ApplyFIRLowPassFilter(10, 4);
    noFrames.DownSampleBy2();
    EXPECT_EQ(noFrames.FrameCount(), 0);
}

TEST(AudioClipDownSampling, MatchReferenceWithHistoryAcrossBlocks)
{
    TempDir dir;
    // run points to a member function without arguments; factor and outChannels give the shape the
    // clip must have after it.
    struct Case
    {
        const char* op;
        int channels;
        void (AudioBufferFloat::*run)();
        int factor;
        int outChannels;
    };
    const Case cases[] = {
        {"by2inplace", 2, &AudioBufferFloat::DownSampleBy2InPlace, 2, 2},
        {"by4inplace", 2, &AudioBufferFloat::DownSampleBy4InPlace, 4, 2},
        {"by2mono", 2, &AudioBufferFloat::DownSampleBy2InPlaceMakeMono, 2, 1},
        {"by4mono", 3, &AudioBufferFloat::DownSampleBy4InPlaceMakeMono, 4, 1},
        {"by2inplace", 20, &AudioBufferFloat::DownSampleBy2InPlace, 2, 20}, // beyond the history
        {"by2inplace", 1, &AudioBufferFloat::DownSampleBy2InPlace, 2, 1},
    };
    // 512 and 20 frames divide evenly by both factors; 20 frames shrink to 10 or 5.
    for (const Case& c : cases)
        for (int frames : {512, 20})
        {
            SCOPED_TRACE(std::string(c.op) + " channels " + std::to_string(c.channels) +
                         " frames " + std::to_string(frames));
            // Two successive blocks through one clip, its counts restored.
            const std::vector<float> input = Signal(2 * frames * c.channels);
            AudioBufferFloat clip(frames, c.channels, 48000, nullptr);
            std::vector<float> out;
            for (int b = 0; b < 2; b++)
            {
                // The in-place calls shrink the clip's own counts: by4mono turns 512 frames, 3
                // channels and 48000 Hz into 128, 1 and 12000. Without the reset the second block
                // would be treated with the wrong shape.
                clip.SetFrameCount(frames);
                clip.SetChannelCount(c.channels);
                clip.SetSampleRate(48000);
                clip.CopyFrom(input.data() + b * frames * c.channels, frames * c.channels);
                (clip.*c.run)();
                EXPECT_EQ(clip.FrameCount(), frames / c.factor);
                EXPECT_EQ(clip.ChannelCount(), c.outChannels);
                EXPECT_EQ(clip.SampleRate(), 48000 / c.factor);
                out.insert(out.end(), clip.Samples(),
                           clip.Samples() + clip.FrameCount() * c.outChannels);
            }
            ExpectBitsEqual(out.data(),
                            Reference(dir, c.op, c.channels, 48000, input, {"BLOCKS=2"}),
                            out.size());
        }

    // The first frame of the second block: the kernel over the last four
    // input frames of the first block and the first frame of the second.
    std::vector<float> ramp(1024 * 2);
    // Frame f holds 2f on the left and 2f + 1 on the right, so a value reveals its position. Whole
    // numbers this small are exact in a float.
    for (size_t i = 0; i < ramp.size(); i++)
        ramp[i] = static_cast<float>(i);
    AudioBufferFloat clip(512, 2, 48000, nullptr);
    clip.CopyFrom(ramp.data(), 1024);
    clip.DownSampleBy2InPlace();
    clip.SetFrameCount(512);
    clip.SetChannelCount(2);
    clip.CopyFrom(ramp.data() + 1024, 1024);
    clip.DownSampleBy2InPlace();
    // Left samples of the five newest frames, newest first, with weights that add up to 1: 102.4 +
    // 255.5 + 306 + 254.5 + 101.6 = 1020. The brackets fix the order of the additions, which the
    // exact comparison needs.
    const float expected = (((1024.0f * 0.1f + 1022.0f * 0.25f) + 1020.0f * 0.3f) +
                            1018.0f * 0.25f) + 1016.0f * 0.1f;
    EXPECT_EQ(clip.Samples()[0], expected);
}

TEST(AudioClipDownSampling, ForwardAndFullRateFilters)
{
    TempDir dir;
    for (int channels : {1, 2})
        for (int frames : {10, 101})
        {
            const std::vector<float> input = Signal(frames * channels);
            AudioBufferFloat by2(frames, channels, 44100, const_cast<float*>(input.data()));
            by2.DownSampleBy2();
            EXPECT_EQ(by2.FrameCount(), frames / 2);
            EXPECT_EQ(by2.SampleRate(), 22050);
            // The odd length of 101 frames gives 50, and the last one is dropped. Dividing before
            // multiplying by the channels matters: 50 * 2 is 100 samples, while 202 / 2 would be
            // 101.
            ExpectBitsEqual(by2.Samples(), Reference(dir, "by2", channels, 44100, input, {}),
                            static_cast<size_t>(frames / 2 * channels));
            AudioBufferFloat by4(frames, channels, 44100, const_cast<float*>(input.data()));
            by4.DownSampleBy4();
            EXPECT_EQ(by4.SampleRate(), 11025);
            ExpectBitsEqual(by4.Samples(), Reference(dir, "by4", channels, 44100, input, {}),
                            static_cast<size_t>(frames / 4 * channels));
            AudioBufferFloat full(frames, channels, 44100, const_cast<float*>(input.data()));
            // Filters without dropping frames, so the output is as long as the input.
            full.ApplyDownSampleFilter();
            ExpectBitsEqual(full.Samples(),
                            Reference(dir, "downfilter", channels, 44100, input, {}),
                            input.size());
        }
    // A mono clip of 10 frames: frames 3 and 4 stay 0.0.
    std::vector<float> ten(10, 1.0f);
    AudioBufferFloat clip(ten.data(), 10, 1, 44100);
    clip.DownSampleBy2();
    ASSERT_EQ(clip.FrameCount(), 5);
    // The clip began on the caller's vector; after the call it must hold a buffer of its own.
    EXPECT_TRUE(clip.OwnsSamples());
    // Fits a five-frame kernel reading forward from input frame 2f: frame 2 needs inputs 4 to 8,
    // while frame 3 would need 6 to 10 and the last input is 9.
    EXPECT_NE(clip.Samples()[2], 0.0f);
    EXPECT_EQ(clip.Samples()[3], 0.0f);
    EXPECT_EQ(clip.Samples()[4], 0.0f);

    // Uses the same vector again and relies on the down-sampling above having left its 1.0 values
    // alone.
    AudioBufferFloat ones(10, 1, 48000, ten.data());
    ones.ApplyDownSampleFilter();
    // The response to a step from 0 to 1 is the running sum of the weights 0.05, 0.15, 0.2, 0.2,
    // 0.2, 0.15 and 0.05. It reaches 1.0 at index 6, once seven real samples are covered.
    const float expected[] = {0.05f, 0.2f, 0.4f, 0.6f, 0.8f, 0.95f, 1.0f, 1.0f};
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(ones.Samples()[i], expected[i], 1e-6) << i;
}
