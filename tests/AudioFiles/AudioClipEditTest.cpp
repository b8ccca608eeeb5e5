// The clip's editing operations (fades, cross-fade, level, channels, sine,
// dumps) and the resamplers: libresample wrappers measured by SNR against
// the ideal sine, and the 16-bit nearest-sample family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "AudioBufferFloat.h"
#include "AudioClipSupport.h"
#include "AudioResample.h"

namespace
{

// Builds interleaved samples that share one value, so whatever differs from it after an operation
// was written by that operation.
std::vector<float> Frames(int frames, int channels, float value)
{
    // The cast comes before the product, so the multiplication runs in size_t rather than in int.
    return std::vector<float>(static_cast<size_t>(frames) * channels, value);
}

} // namespace

// Checks fades against exact gains. The assertions read the caller's vectors, so a clip built with
// the pointer as its first argument is expected to edit that memory in place.
TEST(AudioClipEdit, Fades)
{
    auto samples = Frames(100000, 2, 1.0f);
    AudioBufferFloat clip(samples.data(), 100000, 2, 48000);
    clip.ApplyFadeIn(0.5f);
    // 0.5 s at 48000 Hz is 24000 frames, and frame f gets the gain f / 24000: frame 0 turns
    // silent, frame 12000 is halved and frame 23999 stays just below 1. Both channels of a frame
    // share one gain.
    for (int f : {0, 1, 12000, 23999})
    {
        EXPECT_EQ(samples[2 * f], static_cast<float>(f) / 24000.0f) << f;
        EXPECT_EQ(samples[2 * f + 1], samples[2 * f]);
    }
    // Frame 24000 is the first one past the fade and keeps its full level.
    EXPECT_EQ(samples[2 * 24000], 1.0f);

    auto shortOne = Frames(10, 1, 1.0f);
    AudioBufferFloat small(shortOne.data(), 10, 1, 48000);
    small.ApplyFadeOut(1.0f); // longer than the clip: the whole clip
    // The length is cut to 10 frames and frame f gets (10 - f) / 10, so frame 0 keeps 1.0 and the
    // last frame ends at 0.1, not at silence.
    EXPECT_EQ(shortOne[0], 1.0f);
    EXPECT_EQ(shortOne[9], 0.1f);
    // 0.00001 s times 48000 is 0.48 frames. A fade-in that ran anyway would turn sample 0 into
    // 0.0, which the check below would catch.
    small.ApplyFadeIn(0.00001f); // under one frame: nothing
    small.ApplyFadeOut(std::nanf(""));
    EXPECT_EQ(shortOne[0], 1.0f);
}

// Fades the end of one clip into the start of another. Source samples equal their index, so an
// expected number tells which source frame was read.
TEST(AudioClipEdit, CrossFadeFromTheEndOfAnotherClip)
{
    std::vector<float> from(20), own(8, 1.0f);
    for (int i = 0; i < 20; i++)
        from[i] = static_cast<float>(i);
    // Ten source frames against four of the clip's own: a fade of 4 pairs source frames 6 to 9
    // with own frames 0 to 3.
    AudioBufferFloat fromClip(from.data(), 10, 2, 48000), clip(own.data(), 4, 2, 48000);
    clip.ApplyCrossFade(fromClip, 4);
    EXPECT_EQ(own[0], 12.0f); // from's frame 6 (frame count - 4)
    EXPECT_EQ(own[1], 13.0f);
    // Own frame 3 weighs 3/4 and source frame 9 (samples 18 and 19) weighs 1/4: 0.75 + 4.5 = 5.25
    // on the left, 0.75 + 4.75 = 5.5 on the right. At frame 0 the source has the full weight.
    EXPECT_EQ(own[6], 0.75f * 1.0f + 0.25f * 18.0f);
    EXPECT_EQ(own[7], 0.75f * 1.0f + 0.25f * 19.0f);
    // More frames than the clip: cut to it; a source too short is not read.
    std::vector<float> tiny(2, 5.0f);
    // The 100 frames are cut to 4, still more than the single source frame, so the clip keeps its
    // 1.0 instead of taking a 5.0.
    AudioBufferFloat tinyClip(tiny.data(), 1, 2, 48000);
    own.assign(8, 1.0f);
    clip.ApplyCrossFade(tinyClip, 100);
    EXPECT_EQ(own[0], 1.0f);
    clip.ApplyCrossFade(fromClip, 0);
    EXPECT_EQ(own[0], 1.0f);
}

TEST(AudioClipEdit, LevelAndNormalize)
{
    float values[4] = {1.5f, -0.75f, 0.3f, 0.0f};
    AudioBufferFloat clip(values, 4, 1, 48000);
    EXPECT_EQ(clip.GetBiggestAudioSample(), 1.5f);
    // The peak of 1.5 is already above the target of 1.0. With true the gain stays 1.0 and the
    // samples are untouched; with false, below, the same clip is scaled down.
    EXPECT_EQ(clip.Normalize(1.0f, true), 1.0f);
    EXPECT_EQ(values[0], 1.5f);
    float gain = 0.0f;
    clip.Normalize(1.0f, &gain, false);
    EXPECT_EQ(gain, 1.0f / 1.5f);
    // Repeats the float steps, gain first and product second, so the exact comparison holds even
    // if the result is not precisely 1.0.
    EXPECT_EQ(values[0], 1.5f * (1.0f / 1.5f));

    float amp[2] = {0.7f, -0.2f};
    AudioBufferFloat loud(amp, 2, 1, 48000);
    // 0.7 doubled is 1.4, which is limited to 1.0; -0.2 becomes -0.4, inside the range, and is not
    // limited.
    loud.Amplify(2.0f, true);
    EXPECT_EQ(amp[0], 1.0f);
    EXPECT_EQ(amp[1], -0.4f);
    float silent[3] = {0, 0, 0};
    AudioBufferFloat quiet(silent, 3, 1, 48000);
    // A silent clip has a peak of 0, and 1.0 / 0 would be no usable gain, so the expected answer
    // is a gain of 1.0.
    EXPECT_EQ(quiet.Normalize(1.0f, false), 1.0f);
}

TEST(AudioClipEdit, ChannelOperationsAndShorten)
{
    // Three frames: (0.5, 0.75), (1.0, -1.0) and (0.25, 0.0). The second one cancels out when its
    // channels are added.
    float stereo[6] = {0.5f, 0.75f, 1.0f, -1.0f, 0.25f, 0.0f};
    AudioBufferFloat clip(6 / 2, 2, 44100, stereo);
    AudioBufferFloat left, right;
    clip.DeinterleaveStereo(left, right);
    ASSERT_EQ(left.FrameCount(), 3);
    EXPECT_EQ(left.ChannelCount(), 1);
    EXPECT_EQ(left.SampleRate(), 44100);
    EXPECT_EQ(left.Samples()[1], 1.0f);
    EXPECT_EQ(right.Samples()[1], -1.0f);
    EXPECT_EQ(clip.ChannelCount(), 2);

    // Works on a copy, because the two-channel original is needed again for the left-only case
    // below.
    AudioBufferFloat mono(clip);
    mono.MixToMono();
    EXPECT_EQ(mono.ChannelCount(), 1);
    // Mixing adds the channels without halving or limiting: 0.5 + 0.75 = 1.25, and 1.0 + -1.0 =
    // 0.0 in the next frame.
    EXPECT_EQ(mono.Samples()[0], 1.25f);
    EXPECT_EQ(mono.Samples()[1], 0.0f);
    AudioBufferFloat leftOnly(clip);
    leftOnly.LeaveLeftChannelOnly();
    EXPECT_EQ(leftOnly.Samples()[2], 0.25f);
    leftOnly.MixToMono(); // one channel: left alone
    EXPECT_EQ(leftOnly.Samples()[2], 0.25f);

    AudioBufferFloat longClip(48000, 1, 48000, nullptr);
    // 0.5 s at 48000 Hz leaves 24000 frames. Asking for 2 s afterwards must not lengthen the clip
    // again.
    longClip.Shorten(0.5f);
    EXPECT_EQ(longClip.FrameCount(), 24000);
    longClip.Shorten(2.0f);
    EXPECT_EQ(longClip.FrameCount(), 24000);
}

TEST(AudioClipEdit, SineAndDumps)
{
    AudioBufferFloat clip(100, 2, 48000, nullptr);
    clip.SetupSine(1000.0f, 0.5f);
    EXPECT_EQ(clip.Samples()[0], 0.0f);
    // The phase step per frame, about 0.1309 radians, is computed in double and then narrowed to
    // float. The exact comparison below depends on this rounding and on the float overload of
    // std::sin.
    const float step = static_cast<float>(1000.0 * 6.283185307179586 / 48000.0);
    // Index 2 is the left sample of frame 1, one phase step in; index 3, its right sample, must be
    // identical.
    EXPECT_EQ(clip.Samples()[2], std::sin(step) * 0.5f);
    EXPECT_EQ(clip.Samples()[3], clip.Samples()[2]);
    // The phase wraps, so a long sine keeps its frequency.
    AudioBufferFloat tone(48000, 1, 48000, nullptr);
    // 48000 frames are 1000 whole periods, so a small error in the step or in the wrap would add
    // up and move the measured frequency.
    tone.SetupSine(1000.0f, 0.5f);
    EXPECT_NEAR(clip_test::MeasureTone(tone.Samples(), 1, 0, 0, 48000, 48000).frequency, 1000.0,
                0.01);

    AudioBufferFloat empty;
    // The dump contains the address of the clip object, so the expected text has to be built at
    // run time. The longer text below takes 121 characters with a 14-character address; snprintf
    // cuts what does not fit, so a longer expectation needs a larger array.
    char header[128];
    std::snprintf(header, sizeof(header),
                  "AudioBufferFloat(%p): frames=0  channels=0  samplerate=0\n",
                  static_cast<void*>(&empty));
    EXPECT_STREQ(empty.Dump().String(), header);
    float two[4] = {0.5f, -0.25f, 1.0f, 0.0f};
    AudioBufferFloat small(two, 2, 2, 8000);
    std::snprintf(header, sizeof(header),
                  "AudioBufferFloat(%p): frames=2  channels=2  samplerate=8000\n"
                  "[0]: 0.50000  -0.25000  \n[1]: 1.00000  0.00000  \n",
                  static_cast<void*>(&small));
    EXPECT_STREQ(small.Dump().String(), header);
    // The last argument numbers the first line: 5 gives [5] and [6], and -1 below drops the
    // numbers. The second argument is the channel count, so with 1 the same array reads as two
    // one-sample frames, and with 0 just the numbers remain.
    EXPECT_STREQ(AudioBufferFloat::DumpSamples(two, 2, 2, 5).String(),
                 "[5]: 0.50000  -0.25000  \n[6]: 1.00000  0.00000  \n");
    EXPECT_STREQ(AudioBufferFloat::DumpSamples(two, 1, 2, -1).String(), "0.50000  \n-0.25000  \n");
    EXPECT_STREQ(AudioBufferFloat::DumpSamples(two, 0, 2, 0).String(), "[0]: \n[1]: \n");
}

namespace
{

// SNR in dB of a resampled 1 kHz sine against the ideal sine at the new
// rate, fitted for phase over the middle of the output (the resampler's
// delay is a phase shift of a pure tone).
double SineSNR(const float* out, int channels, int count, double rate, double amplitude)
{
    // Leaves out a fifth at either end, where the resampler's filter reaches past the input and
    // the output is no steady sine.
    const int first = count / 5, last = count - count / 5;
    // Sums for a least-squares fit of x = a * sin + b * cos. Any phase shift can be written as
    // such a mix, so the resampler's delay is not counted as noise.
    double sc = 0, cc = 0, ss = 0, xs = 0, xc = 0;
    for (int i = first; i < last; i++)
    {
        const double w = 2.0 * M_PI * 1000.0 * i / rate;
        // Reads channel 0 of each frame; the caller compares the other channel separately.
        const double s = std::sin(w), c = std::cos(w), x = out[i * channels];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x * s;
        xc += x * c;
    }
    // Solves the two normal equations a * ss + b * sc = xs and a * sc + b * cc = xc by their
    // determinant.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double signal = 0, noise = 0;
    for (int i = first; i < last; i++)
    {
        const double w = 2.0 * M_PI * 1000.0 * i / rate;
        const double ideal = a * std::sin(w) + b * std::cos(w);
        signal += ideal * ideal;
        noise += (out[i * channels] - ideal) * (out[i * channels] - ideal);
    }
    // The fit absorbs a change in level as well, so the SNR would not show one. The fitted
    // amplitude is therefore checked here, within 1 percent: 0.495 to 0.505 for 0.5.
    EXPECT_NEAR(std::sqrt(a * a + b * b), amplitude, amplitude * 0.01);
    return 10.0 * std::log10(signal / noise);
}

// Writes the same sine, with a fixed amplitude of 0.5, to each channel. The SNR calls pass that
// 0.5 as the expected amplitude.
std::vector<float> Sine(int frames, int channels, double rate, double frequency)
{
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++)
            out[f * channels + c] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * f / rate));
    return out;
}

} // namespace

TEST(AudioResample, LibresampleKeepsSineCleanAndCountsRight)
{
    const double pairs[][2] = {{44100, 48000}, {48000, 44100}, {22050, 48000}, {96000, 44100}};
    for (const auto& p : pairs)
    {
        SCOPED_TRACE(std::to_string(p[0]) + " -> " + std::to_string(p[1]));
        // Half a second of input: 44100 Hz gives 22050 frames, which should become 22050 * 48000 /
        // 44100 = 24000, give or take one.
        const int frames = static_cast<int>(p[0] / 2);
        auto stereo = Sine(frames, 2, p[0], 1000);
        int count = 0;
        float* out = ResampleFloatStereoInterleaved(stereo.data(), frames, static_cast<float>(p[0]),
                                                    static_cast<float>(p[1]), count);
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(count, frames * p[1] / p[0], 1.0);
        // 70 dB means the noise power is at most a ten-millionth of the signal power.
        EXPECT_GE(SineSNR(out, 2, count, p[1], 0.5), 70.0);
        // Channels stay apart and aligned: both carry the same tone.
        for (int i = 0; i < count; i++)
            ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
        // The returned buffer belongs to the caller and is released with free, not with delete.
        std::free(out);

        auto mono = Sine(frames, 1, p[0], 1000);
        float* m = ResampleFloatMono(mono.data(), frames, static_cast<float>(p[0]),
                                     static_cast<float>(p[1]), count);
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(count, frames * p[1] / p[0], 1.0);
        EXPECT_GE(SineSNR(m, 1, count, p[1], 0.5), 70.0);
        std::free(m);
    }
    // A tone above 1.15 × the new Nyquist falls by at least 60 dB.
    auto high = Sine(48000, 1, 48000, 0.5 * 44100 * 1.15);
    int count = 0;
    float* m = ResampleFloatMono(high.data(), 48000, 48000, 44100, count);
    ASSERT_NE(m, nullptr);
    double power = 0;
    for (int i = count / 5; i < count - count / 5; i++)
        power += m[i] * static_cast<double>(m[i]);
    // Divides by the number of samples summed above, the count without a fifth at either end.
    power /= count - 2 * (count / 5);
    // 0.125 is the mean power of a sine of amplitude 0.5 (0.5 * 0.5 / 2); -60 dB is a millionth of
    // it.
    EXPECT_LT(10 * std::log10(power / 0.125), -60.0);
    std::free(m);
}

// The same conversions against sox's very-high-quality rate converter,
// aligned on the best whole-sample lag: the two agree within the SNR goal.
TEST(AudioResample, LibresampleAgreesWithSoxRate)
{
    if (!clip_test::HaveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    cantivo_test::TempDir dir;
    const double pairs[][2] = {{44100, 48000}, {48000, 44100}, {22050, 48000}, {96000, 44100}};
    for (const auto& p : pairs)
    {
        SCOPED_TRACE(std::to_string(p[0]) + " -> " + std::to_string(p[1]));
        const int frames = static_cast<int>(p[0] / 2);
        auto mono = Sine(frames, 1, p[0], 1000);
        std::vector<unsigned char> bytes(mono.size() * sizeof(float));
        std::memcpy(bytes.data(), mono.data(), bytes.size());
        ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "in.f32", bytes));
        // Raw files have no header, and sox applies format options to the file that follows them.
        // The same list therefore goes in twice, before the input and before the output.
        const std::string raw[] = {"-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1"};
        std::vector<std::string> args(std::begin(raw), std::end(raw));
        args.insert(args.end(), {"-r", std::to_string(static_cast<int>(p[0])), dir / "in.f32"});
        args.insert(args.end(), std::begin(raw), std::end(raw));
        args.insert(args.end(), {dir / "out.f32", "rate", "-v", std::to_string(static_cast<int>(p[1]))});
        ASSERT_TRUE(clip_test::Sox(args));
        const std::vector<unsigned char> soxBytes = cantivo_test::ReadFileBytes(dir / "out.f32");
        std::vector<float> sox(soxBytes.size() / sizeof(float));
        std::memcpy(sox.data(), soxBytes.data(), sox.size() * sizeof(float));

        int count = 0;
        float* ours = ResampleFloatMono(mono.data(), frames, static_cast<float>(p[0]),
                                        static_cast<float>(p[1]), count);
        ASSERT_NE(ours, nullptr);
        EXPECT_NEAR(static_cast<double>(count), static_cast<double>(sox.size()), 2.0);
        // The lengths may differ by up to two samples, so the comparison covers the shorter one.
        // The skipped fifth at either end, thousands of samples here, also keeps i + lag inside
        // the array for lags from -8 to 8.
        const int n = std::min(count, static_cast<int>(sox.size()));
        const int first = n / 5, last = n - n / 5;
        double best = -1.0;
        for (int lag = -8; lag <= 8; ++lag)
        {
            double signal = 0, noise = 0;
            for (int i = first; i < last; ++i)
            {
                const double ref = sox[i + lag], d = ours[i] - ref;
                signal += ref * ref;
                noise += d * d;
            }
            // The floor of 1e-30 avoids a division by zero if the two outputs are identical.
            best = std::max(best, 10.0 * std::log10(signal / std::max(noise, 1e-30)));
        }
        EXPECT_GE(best, 70.0);
        std::free(ours);
    }
}

TEST(AudioResample, EqualRatesCopyAndBadRatesGiveNull)
{
    float samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Starts at -1, so the 8 expected below must have been written by the call.
    int count = -1;
    float* copy = ResampleFloatMono(samples, 8, 48000, 48000, count);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(copy[7], 8.0f);
    // The input is a stack array, so this free requires the equal-rate path to return a heap copy
    // and not the input pointer.
    std::free(copy);
    float* inter = ResampleFloatStereoInterleaved(samples, 4, 44100, 44100, count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(inter[7], 8.0f);
    std::free(inter);
    float *l = nullptr, *r = nullptr;
    ResampleFloatStereo(samples, samples + 4, 0, 44100, 48000, count, l, r);
    EXPECT_EQ(count, 1); // no frames in, one frame of 0.0 out
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 0.0f);
    std::free(l);
    std::free(r);
    // The third argument picks the channel: 1 selects the right one, whose first sample is 2.
    float* right = ResampleFloatStereoInterleavedToMono(samples, 4, 1, 8000, 8000, count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(right[0], 2.0f);
    std::free(right);

    for (float bad : {0.0f, -44100.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
    {
        // Reset on each pass, so the 0 checked below shows that a refused call clears the count.
        count = 5;
        EXPECT_EQ(ResampleFloatMono(samples, 8, bad, 48000, count), nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(ResampleFloatStereoInterleaved(samples, 4, 48000, bad, count), nullptr);
        // On the first pass l still holds the address freed above, so a null afterwards shows that
        // the call overwrites it.
        ResampleFloatStereo(samples, samples, 4, bad, 48000, count, l, r);
        EXPECT_EQ(l, nullptr);
    }
    // A count whose output cannot be sized.
    EXPECT_EQ(ResampleFloatMono(samples, INT32_MAX, 1, 48000, count), nullptr);
}

TEST(AudioResample, NearestSample16Bit)
{
    short source[8] = {1, -1, 2, -2, 3, -3, -32768, 32767};
    short target[16] = {};
    // The target size is given in bytes (32 here), while the result counts stereo frames of 4
    // bytes: 8.
    EXPECT_EQ(ResampleStereo16Bit(source, 4, 22050, target, sizeof(target), 44100), 8);
    const short twice[16] = {1, -1, 1, -1, 2,      -2,    2,      -2,
                             3, -3, 3, -3, -32768, 32767, -32768, 32767};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(target[i], twice[i]) << i;

    // Upward in place works from the end.
    short inPlace[16] = {1, -1, 2, -2, 3, -3, -32768, 32767};
    // Written from the front, output frame 1, a copy of source frame 0, would overwrite source
    // frame 1 before it was read.
    EXPECT_EQ(ResampleStereo16Bit(inPlace, 4, 22050, inPlace, sizeof(inPlace), 44100), 8);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(inPlace[i], twice[i]) << i;

    float floats[16];
    // Halving the rate picks source frames 0 and 2. The value 3 arrives as 3.0f, so the conversion
    // does not scale to the range of -1 to 1.
    EXPECT_EQ(ResampleStereo16BitToFloat(source, 4, 44100, floats, sizeof(floats), 22050), 2);
    EXPECT_EQ(floats[2], 3.0f);
    // Mono input fills both output channels, so a frame takes 8 bytes and 4 * 8 bytes limit the 8
    // source samples to 4 frames. Source sample 3, -2, lands in floats[6] and floats[7].
    EXPECT_EQ(ResampleMono16BitToFloat(source, 8, 48000, floats, 4 * 8, 48000), 4);
    EXPECT_EQ(floats[6], -2.0f);
    EXPECT_EQ(floats[7], -2.0f);
    // The output's bytes bound the frames written.
    EXPECT_EQ(ResampleMono16BitToFloat(source, 8, 8000, floats, 20, 48000), 2);
    // Positions beyond 22.10 bits, and bad sizes and rates, give 0.
    EXPECT_EQ(ResampleStereo16BitToFloat(source, 2097152, 44100, floats, 64, 48000), 0);
    EXPECT_EQ(ResampleMono16BitToFloat(source, 2097152, 44100, floats, 64, 48000), 0);
    // With 10 fraction bits, 2097152 * 1024 is 2^31, one more than a signed 32-bit position can
    // hold; 2097151 is the largest count that fits. The 8 target bytes allow one frame, so the
    // read stays within the short source array.
    EXPECT_EQ(ResampleMono16BitToFloat(source, 2097151, 44100, floats, 8, 48000), 1);
    EXPECT_EQ(ResampleStereo16Bit(source, 4, 44100, target, 0, 48000), 0);
    EXPECT_EQ(ResampleStereo16Bit(source, 4, 0, target, 64, 48000), 0);
    EXPECT_EQ(ResampleStereo16Bit(source, 4, 44100, target, 64, 0), 0);
}
