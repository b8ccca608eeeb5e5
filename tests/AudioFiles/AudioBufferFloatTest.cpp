// AudioBufferFloat: loading real files made by sox (decoder choice, every
// width and codec, channel cut, rate conversion), saving checked by
// libsndfile's own tools, PCM conversions and comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "AudioBufferFloat.h"
#include "AudioClipSupport.h"
#include "TestSupport.h"

using cantivo_test::TempDir;
using clip_test::HaveProgram;
using clip_test::Sox;

namespace
{

// A 1 kHz sine at -6 dBFS, stereo, 44.1 kHz unless told.
bool MakeSine(const std::string& path, const std::vector<std::string>& options,
              double seconds = 1.0, int rate = 44100)
{
    // The rate and channel count before the path describe sox's null input; the caller's options
    // come right before the path and so apply to the output file.
    std::vector<std::string> args{"-n", "-r", std::to_string(rate), "-c", "2"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    // Effects must follow the output path. The empty word holds the place of the duration: six
    // words are added, so it sits at size - 5, where the next statement fills it in.
    for (const char* word : {"synth", "", "sine", "1000", "vol", "0.5"})
        args.push_back(word);
    args[args.size() - 5] = std::to_string(seconds);
    return Sox(args);
}

// The file's samples as sox decodes them, as 32-bit left-aligned integers.
std::vector<int32_t> SoxDecode32(const TempDir& dir, const std::string& path)
{
    const std::string raw = dir / "decoded.raw";
    // When sox fails the result is empty, so callers check the size before they compare samples.
    if (!Sox({path, "-t", "raw", "-e", "signed", "-b", "32", raw}))
        return {};
    const auto bytes = cantivo_test::ReadFileBytes(raw);
    std::vector<int32_t> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

class AudioClipFiles : public ::testing::Test
{
protected:
    // A skip in SetUp keeps the test body from running, so the tests that need generated files are
    // skipped, not failed, on a machine without sox.
    void SetUp() override
    {
        if (!HaveProgram("sox"))
            GTEST_SKIP() << "sox is not installed";
    }
    TempDir m_dir;
};

} // namespace

TEST_F(AudioClipFiles, DecoderFollowsExtensionThenFallsBackInTypeOrder)
{
    ASSERT_TRUE(MakeSine(m_dir / "wav.wav", {"-b", "16"}, 0.1));
    ASSERT_TRUE(MakeSine(m_dir / "aiff.aiff", {"-b", "16"}, 0.1));
    ASSERT_TRUE(MakeSine(m_dir / "mp3.mp3", {}, 0.1));
    ASSERT_TRUE(MakeSine(m_dir / "flac.flac", {}, 0.1));
    ASSERT_TRUE(MakeSine(m_dir / "ogg.ogg", {}, 0.1));
    auto copy = [&](const char* from, const char* to)
    { return cantivo_test::WriteFileBytes(m_dir / to, cantivo_test::ReadFileBytes(m_dir / from)); };
    // These copies make name and content disagree. Known extensions with foreign content must
    // still load through another decoder, while an unknown or absent extension is refused even
    // though the bytes are a good WAV.
    ASSERT_TRUE(copy("wav.wav", "CAPS.WAV") && copy("aiff.aiff", "short.aif") &&
                copy("wav.wav", "wav.flac") && copy("mp3.mp3", "mp3.wav") &&
                copy("ogg.ogg", "ogg.aiff") && copy("wav.wav", "wav.txt") &&
                copy("wav.wav", "noextension"));
    struct Case
    {
        const char* name;
        int type;
        // 0 is success and -1 an unsupported format; a missing file has its own code with the top
        // bit set, hence the cast to a negative int. The type is compared only for files that
        // load.
        int status;
    };
    const Case cases[] = {
        {"wav.wav", 1, 0},
        {"CAPS.WAV", 1, 0},
        {"aiff.aiff", 1, 0},
        {"short.aif", 1, 0},
        {"mp3.mp3", 2, 0},
        {"flac.flac", 3, 0},
        {"ogg.ogg", 4, 0},
        {"wav.flac", 1, 0},
        {"mp3.wav", 2, 0},
        {"ogg.aiff", 4, 0},
        {"wav.txt", 0, -1},
        {"noextension", 0, -1},
        {"missing.wav", 0, static_cast<int>(0x80006002u)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The clip starts with 2 frames of one channel at 8000 Hz, unlike any of the files, so the
        // failure branch can tell that nothing was replaced.
        AudioBufferFloat clip(2, 1, 8000, nullptr);
        clip.SetTo((m_dir / c.name).c_str(), 0, 0, 0);
        EXPECT_EQ(clip.Status(), c.status);
        if (c.status == 0)
        {
            EXPECT_EQ(clip.FileType(), c.type);
            EXPECT_EQ(clip.ChannelCount(), 2);
            EXPECT_EQ(clip.SampleRate(), 44100);
            EXPECT_STREQ(clip.ErrorText().String(), "");
        }
        else
        {
            // A failed load keeps the clip's previous contents.
            EXPECT_EQ(clip.FrameCount(), 2);
            EXPECT_EQ(clip.ChannelCount(), 1);
            EXPECT_STREQ(clip.ErrorText().String(),
                         c.status == -1 ? "Unsupported audio format" : "File does not exist");
        }
    }
    // A later good load clears the failure.
    AudioBufferFloat clip((m_dir / "wav.txt").c_str(), 0, 0, 0);
    EXPECT_EQ(clip.Status(), -1);
    clip.SetTo((m_dir / "wav.wav").c_str(), 0, 0, 0);
    EXPECT_EQ(clip.Status(), 0);
    EXPECT_EQ(clip.FrameCount(), 4410);
}

TEST_F(AudioClipFiles, SixChannelsLoadAsTheFirstTwoExactly)
{
    // Sample (frame f, channel c) = f × 16 + c × 1000 - 16384, so every value
    // is known; 16-bit samples load as exactly s × 2^-15.
    std::vector<int16_t> samples;
    // The values run from -16384 to 2099 × 16 + 5000 - 16384 = 22200, so the cast to 16 bits never
    // wraps. Neighbouring channels differ by 1000, which would expose a wrong channel or stride.
    for (int f = 0; f < 2100; f++)
        for (int c = 0; c < 6; c++)
            samples.push_back(static_cast<int16_t>(f * 16 + c * 1000 - 16384));
    ASSERT_TRUE(clip_test::SoxFromInt16(m_dir, samples, 6, 22050, m_dir / "six.wav"));
    AudioBufferFloat clip((m_dir / "six.wav").c_str(), 0, 0, 0);
    ASSERT_EQ(clip.Status(), 0);
    ASSERT_EQ(clip.ChannelCount(), 2);
    ASSERT_EQ(clip.FrameCount(), 2100);
    EXPECT_EQ(clip.SourceFrameCount(), 2100);
    for (int f = 0; f < 2100; f++)
        for (int c = 0; c < 2; c++)
            ASSERT_EQ(clip.Samples()[f * 2 + c], (f * 16 + c * 1000 - 16384) / 32768.0f)
                << f << "/" << c;
    // Frame 2048 on the left is 2048 × 16 - 16384 = 16384, and 16384 / 32768 is exactly 0.5.
    EXPECT_EQ(clip.Samples()[2048 * 2], 0.5f); // 16384

    // A start frame and a frame count read part of the file; the rest of
    // the clip (the file's length) holds 0.0, also where the clip's buffer
    // held the whole file before.
    AudioBufferFloat& part = clip;
    // The arguments after the path are target rate, start frame and frame count. File frame 100
    // lands in clip frame 0, so its right sample is (1600 + 1000 - 16384) / 32768.
    part.SetTo((m_dir / "six.wav").c_str(), 0, 100, 10);
    ASSERT_EQ(part.Status(), 0);
    ASSERT_EQ(part.FrameCount(), 2100);
    for (int f = 0; f < 10; f++)
        EXPECT_EQ(part.Samples()[f * 2 + 1], ((f + 100) * 16 + 1000 - 16384) / 32768.0f);
    for (int f = 10; f < 2100; f++)
        ASSERT_EQ(part.Samples()[f * 2], 0.0f) << f;
}

TEST_F(AudioClipFiles, EveryPCMWidthLoadsAsItsTopSixteenBits)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        // False for the floating-point files, whose samples are only required to come within one
        // 16-bit step, 1/32768, of sox's value.
        bool exact; // integer codes: exactly the top 16 bits of sox's decode
    };
    const Case cases[] = {
        {"u8.wav", {"-b", "8"}, true},
        {"s16.wav", {"-b", "16"}, true},
        {"s24.wav", {"-b", "24"}, true},
        {"s32.wav", {"-b", "32"}, true},
        {"float.wav", {"-e", "floating-point", "-b", "32"}, false},
        {"ulaw.wav", {"-e", "mu-law"}, true},
        {"alaw.wav", {"-e", "a-law"}, true},
        {"s8.aiff", {"-b", "8"}, true},
        {"s16.aiff", {"-b", "16"}, true},
        {"s24.aiff", {"-b", "24"}, true},
        {"s32.aiff", {"-b", "32"}, true},
        {"float.aifc", {"-e", "floating-point", "-b", "32"}, false},
        {"s16.flac", {"-b", "16"}, true},
        {"s24.flac", {"-b", "24"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string made = m_dir / c.name;
        ASSERT_TRUE(MakeSine(made, c.options, 0.25));
        // AIFF-C goes by the aiff extension through the fall-back-free path.
        std::string path = made;
        // sox chooses AIFF-C by the .aifc ending, so the file is made under that name and then
        // renamed. The rename comes before the reference decode so that sox and the clip read the
        // same path.
        if (std::string(c.name).ends_with(".aifc"))
        {
            path = m_dir / "float-c.aiff";
            std::rename(made.c_str(), path.c_str());
        }
        const auto reference = SoxDecode32(m_dir, path);
        // 0.25 s at 44100 Hz is 11025 frames, times two channels. This check also catches an empty
        // result from a failed sox run before the loop would pass without comparing anything.
        ASSERT_EQ(reference.size(), 2u * 11025u);
        AudioBufferFloat clip(path.c_str(), 0, 0, 0);
        ASSERT_EQ(clip.Status(), 0);
        ASSERT_EQ(clip.FrameCount(), 11025);
        ASSERT_EQ(clip.ChannelCount(), 2);
        for (size_t i = 0; i < reference.size(); i++)
        {
            // The shift drops the low 16 bits and rounds towards minus infinity: 0x12345600
            // becomes 0x1234, or 4660 / 32768, while -1 stays -1 and becomes -1 / 32768. Rounding
            // to nearest in the loader would fail the exact cases.
            const float expected = static_cast<float>(reference[i] >> 16) / 32768.0f;
            if (c.exact)
                ASSERT_EQ(clip.Samples()[i], expected) << i;
            else
                ASSERT_NEAR(clip.Samples()[i], reference[i] / 2147483648.0, 1.0 / 32768.0) << i;
        }
    }
}

TEST_F(AudioClipFiles, LossyCodecsKeepToneLevelAndLength)
{
    struct Case
    {
        const char* name;
        // The allowed difference in length, in frames. Lossy codecs work in blocks, so two
        // decoders may trim the padding at the ends differently by up to about one block.
        int codecFrame;
        std::vector<std::string> options;
    };
    // At its default rate the MP3 encoder itself loses 0.45 dB of the tone
    // (sox's own decode shows it); at 320 kbit/s the level holds.
    const Case cases[] = {{"tone.mp3", 1152, {"-C", "320"}}, {"tone.ogg", 2048, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        ASSERT_TRUE(MakeSine(path, c.options, 1.0));
        const auto reference = SoxDecode32(m_dir, path);
        AudioBufferFloat clip(path.c_str(), 0, 0, 0);
        ASSERT_EQ(clip.Status(), 0);
        ASSERT_EQ(clip.ChannelCount(), 2);
        EXPECT_NEAR(clip.FrameCount(), static_cast<double>(reference.size() / 2), c.codecFrame);
        for (int channel = 0; channel < 2; channel++)
        {
            const auto tone =
                clip_test::MeasureTone(clip.Samples(), 2, channel, 4410, 39690, 44100.0);
            EXPECT_NEAR(tone.frequency, 1000.0, 1.0);
            // The ratio to the 0.5 amplitude in decibels. 0.1 dB is a little over 1 %: an
            // amplitude of 0.505 gives 0.086 dB and passes, 0.506 gives 0.104 dB and fails.
            EXPECT_NEAR(20.0 * std::log10(tone.amplitude / 0.5), 0.0, 0.1);
        }
    }
}

TEST_F(AudioClipFiles, TargetRateResamplesOnlyWhenItDiffers)
{
    const std::string path = m_dir / "tone.wav";
    ASSERT_TRUE(MakeSine(path, {"-b", "16"}, 0.5));
    // A target of 0 means the file's own rate, and naming that same rate must give the same
    // result, with 0.5 × 44100 = 22050 frames untouched.
    for (int target : {0, 44100})
    {
        AudioBufferFloat clip(path.c_str(), target, 0, 0);
        ASSERT_EQ(clip.Status(), 0);
        EXPECT_EQ(clip.SampleRate(), 44100);
        EXPECT_EQ(clip.FrameCount(), 22050);
    }
    AudioBufferFloat clip(path.c_str(), 48000, 0, 0);
    ASSERT_EQ(clip.Status(), 0);
    EXPECT_EQ(clip.SampleRate(), 48000);
    EXPECT_EQ(clip.SourceSampleRate(), 44100);
    // The source values keep describing the file after conversion, while FrameCount follows the
    // new rate: 22050 × 48000 / 44100 = 24000, give or take one frame for rounding at the end.
    EXPECT_EQ(clip.SourceFrameCount(), 22050);
    EXPECT_NEAR(clip.FrameCount(), 24000, 1);
    const auto tone = clip_test::MeasureTone(clip.Samples(), 2, 1, 4800, 19200, 48000.0);
    EXPECT_NEAR(tone.frequency, 1000.0, 0.5);
    EXPECT_NEAR(tone.amplitude, 0.5, 0.005);
    // Loaded again without conversion into the same clip: as a fresh load.
    clip.SetTo(path.c_str(), 0, 0, 0);
    // The reused clip held 24000 converted frames and now needs only 22050, so comparing it with a
    // new clip shows that neither the old rate nor the old length remains.
    AudioBufferFloat fresh(path.c_str(), 0, 0, 0);
    EXPECT_EQ(clip.SampleRate(), 44100);
    EXPECT_TRUE(clip.IsSameAs(fresh));
}

TEST_F(AudioClipFiles, SavedFloatWavOpensInLibsndfileAndReloads)
{
    if (!HaveProgram("sndfile-info"))
        GTEST_SKIP() << "sndfile-info is not installed";
    AudioBufferFloat clip(3000, 2, 32000, nullptr);
    clip.SetupSine(440.0f, 0.8f);
    // Samples 1 and 3 are the right channel of frames 0 and 1. Both values are whole 16-bit steps,
    // -32768 and 8192, so unlike the sine they must come back exactly.
    clip.Samples()[1] = -1.0f;
    clip.Samples()[3] = 0.25f;
    const std::string path = m_dir / "saved.wav";
    // A file already stands at the path, so Save has to replace it and not fail or append.
    cantivo_test::WriteFileBytes(path, {'o', 'l', 'd'});
    ASSERT_EQ(clip.Save(path.c_str()), 0);

    const auto info = cantivo_test::RunProgram("sndfile-info", {path}).output;
    EXPECT_NE(info.find("0x3 => WAVE_FORMAT_IEEE_FLOAT"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate : 32000"), std::string::npos) << info;
    EXPECT_NE(info.find("Frames      : 3000"), std::string::npos) << info;
    const auto bytes = cantivo_test::ReadFileBytes(path);
    // libsndfile adds a PEAK chunk to float WAV files by default; the saved file must not carry
    // one. The whole file is searched as text, which works because std::string may hold zero
    // bytes.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("PEAK"), std::string::npos);

    AudioBufferFloat back(path.c_str(), 0, 0, 0);
    ASSERT_EQ(back.Status(), 0);
    ASSERT_EQ(back.FrameCount(), 3000);
    // The file holds floats, but loading keeps only the top 16 bits, so sine values come back
    // slightly changed. The limit of 1/16384 is two such steps.
    for (int i = 0; i < 6000; i++)
        ASSERT_NEAR(back.Samples()[i], clip.Samples()[i], 1.0 / 16384.0) << i;
    EXPECT_EQ(back.Samples()[1], -1.0f);
    EXPECT_EQ(back.Samples()[3], 0.25f);

    EXPECT_EQ(clip.Save(nullptr), -1);
    EXPECT_EQ(clip.Save((m_dir / "no/such/folder.wav").c_str()), -1);
    AudioBufferFloat empty;
    EXPECT_EQ(empty.Save((m_dir / "empty.wav").c_str()), -1); // no channels, no rate

    // A clip of 0 frames is a valid empty file.
    AudioBufferFloat none(0, 1, 8000, nullptr);
    ASSERT_EQ(none.Save((m_dir / "none.wav").c_str()), 0);
    AudioBufferFloat noneBack((m_dir / "none.wav").c_str(), 0, 0, 0);
    EXPECT_EQ(noneBack.Status(), 0);
    EXPECT_EQ(noneBack.FrameCount(), 0);
}

TEST_F(AudioClipFiles, TruncatedAndDamagedFilesFailCleanly)
{
    const std::string good = m_dir / "good.wav";
    ASSERT_TRUE(MakeSine(good, {"-b", "24"}, 0.01));
    const auto bytes = cantivo_test::ReadFileBytes(good);
    // The same WAV bytes are tried under three extensions so that damaged data passes through
    // different first choices of decoder. The cut grows by 7 bytes, which makes it alternate
    // between even and odd.
    for (const char* ext : {".wav", ".aiff", ".flac"})
        for (size_t cut = 0; cut < bytes.size(); cut += 7)
        {
            std::vector<unsigned char> part(bytes.begin(), bytes.begin() + cut);
            // Only odd cuts below 64 are altered: 7, 21, 35, 49 and 63 flip bytes 3, 10, 17, 24
            // and 31. Half the cut is always inside the part, and the empty part at cut 0 is even
            // and so never indexed.
            if (cut < 64 && cut % 2 == 1)
                part[cut / 2] ^= 0xFF; // a flipped header byte as well
            const std::string path = m_dir / (std::string("cut") + ext);
            ASSERT_TRUE(cantivo_test::WriteFileBytes(path, part));
            AudioBufferFloat clip(path.c_str(), 0, 0, 0);
            if (clip.Status() == 0)
            {
                // Never more frames than the bytes could hold.
                EXPECT_LE(clip.FrameCount(), static_cast<int>(cut));
                EXPECT_LE(clip.ChannelCount(), 2);
            }
            else
                EXPECT_EQ(clip.Status(), -1);
        }
}

TEST_F(AudioClipFiles, VorbisCommentLengthsBeyondThePacketAreRefused)
{
    // The comment header's vendor length and comment count, which the Ogg
    // Vorbis decoder would allocate by (a length near 2^31 wraps negative).
    const std::string good = m_dir / "good.ogg";
    ASSERT_TRUE(MakeSine(good, {}, 0.2));
    const auto bytes = cantivo_test::ReadFileBytes(good);
    // The hex escape ends at the v, which is no hex digit, so the marker is one byte of value 3
    // followed by the six letters: the start of a Vorbis comment header.
    const std::string marker = "\x03vorbis";
    const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    // Seven marker bytes precede the 32-bit vendor length. The vendor text follows that length,
    // and the comment count follows the text, at vendor + 4 + vendorLength.
    const size_t vendor = static_cast<size_t>(at - bytes.begin()) + 7;
    uint32_t vendorLength = 0;
    std::memcpy(&vendorLength, &bytes[vendor], 4);
    // Makes sure that both fields lie inside the file, since the cases below write four bytes at
    // each offset.
    ASSERT_LT(vendor + 4 + vendorLength + 4, bytes.size());
    struct Case
    {
        size_t offset;
        uint32_t value;
    };
    // The first three cases damage the vendor length and the last two the comment count.
    // 0xFFFFFFF0 read as a signed number is -16; 0x00100000 is positive and moderate, yet still
    // more comments than this small file can hold.
    const Case cases[] = {{vendor, 0x7FFFFFFFu},
                          {vendor, 0x10000000u},
                          {vendor, 0xFFFFFFF0u},
                          {vendor + 4 + vendorLength, 0x7FFFFFFFu},
                          {vendor + 4 + vendorLength, 0x00100000u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.value);
        auto bad = bytes;
        std::memcpy(&bad[c.offset], &c.value, 4);
        const std::string path = m_dir / "bad.ogg";
        ASSERT_TRUE(cantivo_test::WriteFileBytes(path, bad));
        AudioBufferFloat clip(path.c_str(), 0, 0, 0);
        EXPECT_EQ(clip.Status(), -1);
    }
    // The unchanged file must still load, or the refusals above could come from the file and not
    // from the altered lengths.
    AudioBufferFloat clip(good.c_str(), 0, 0, 0);
    EXPECT_EQ(clip.Status(), 0);
    EXPECT_EQ(clip.FileType(), AudioBufferFloat::kAudioFileOggVorbis);
}

TEST_F(AudioClipFiles, ClaimedLengthBeyondTheDataLoadsWhatIsThere)
{
    // A FLAC stream whose STREAMINFO claims about 2^35 samples but holds
    // 2205 frames: the clip holds what the decoder delivers.
    const std::string path = m_dir / "long.flac";
    ASSERT_TRUE(MakeSine(path, {"-b", "16"}, 0.05));
    auto bytes = cantivo_test::ReadFileBytes(path);
    // STREAMINFO ends at byte 42: 4 bytes of marker, 4 of block header and 34 of content. The
    // bytes changed below are all inside it.
    ASSERT_GT(bytes.size(), 42u);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "fLaC");
    // Total samples: the low 4 bits of byte 21 and bytes 22 to 25.
    bytes[21] |= 0x07;
    // The count becomes 0x7FFFFFFFF, or 2^35 - 1. The OR above leaves the upper half of byte 21
    // alone, because those bits belong to the sample width and not to the count.
    for (int i = 22; i < 26; i++)
        bytes[i] = 0xFF;
    ASSERT_TRUE(cantivo_test::WriteFileBytes(path, bytes));
    for (int frameCount : {0, 1000})
    {
        AudioBufferFloat clip(path.c_str(), 0, 0, frameCount);
        ASSERT_EQ(clip.Status(), 0);
        // A count of 0 asks for the whole file and must end at the 0.05 × 44100 = 2205 frames
        // present; a count of 1000 must give a clip of that size, not of the claimed length.
        EXPECT_EQ(clip.FrameCount(), frameCount == 0 ? 2205 : 1000);
        EXPECT_LE(clip.FrameCount(), 2205);
    }
}

TEST(AudioClip, ConstructionWrappingCopyingAndCopyFrom)
{
    float outside[6] = {1, 2, 3, 4, 5, 6};
    // A clip built on a caller's array uses that memory directly, so the array must outlive it.
    // The copy constructor, and the constructor that takes samples last, both allocate and copy
    // instead.
    AudioBufferFloat wrapped(outside, 3, 2, 48000);
    EXPECT_FALSE(wrapped.OwnsSamples());
    EXPECT_EQ(wrapped.Samples(), outside);

    AudioBufferFloat copy(wrapped);
    EXPECT_TRUE(copy.OwnsSamples());
    EXPECT_NE(copy.Samples(), outside);
    EXPECT_TRUE(copy.IsSameAs(wrapped));

    AudioBufferFloat owned(3, 2, 44100, outside);
    outside[0] = 9;
    EXPECT_EQ(owned.Samples()[0], 1.0f);
    EXPECT_EQ(owned.SourceFrameCount(), 3);

    const float source[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    // The count is in samples, not frames: 4 samples are 2 stereo frames. Samples 0 to 3 become 7
    // and sample 4 keeps its 5, while the clip stays 3 frames long and only the source count
    // changes.
    owned.CopyFrom(source, 4);
    EXPECT_EQ(owned.SourceFrameCount(), 2);
    EXPECT_EQ(owned.FrameCount(), 3);
    EXPECT_EQ(owned.Samples()[3], 7.0f);
    EXPECT_EQ(owned.Samples()[4], 5.0f);
    owned.CopyFrom(source, 8); // only the 6 samples the clip holds
    EXPECT_EQ(owned.SourceFrameCount(), 3);

    // The new size alone says nothing about the sample values, so Clear comes before the check for
    // silence.
    owned.SetTo(256, 2, 48000);
    owned.Clear();
    EXPECT_EQ(owned.FrameCount(), 256);
    EXPECT_EQ(owned.GetBiggestAudioSample(), 0.0f);
    AudioBufferFloat empty;
    AudioBufferFloat emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Samples(), nullptr);
}

TEST(AudioClip, PCMConversionsTruncateWithinSymmetricLimits)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Covers full scale, values beyond it, values just inside it, a half that shows truncation,
    // and the special values: infinities are limited like any other large number and NaN becomes
    // 0.
    float values[] = {1.0f,  -1.0f,         1.5f, -0.99999f, 0.99999f, 0.5f,
                      -1.5f, std::nanf(""), inf,  -inf,      0.0f};
    AudioBufferFloat clip(values, 11, 1, 48000);
    short s16[11];
    clip.ConvertTo16BitPCM(s16, 0);
    // The scale is 32767 on both sides, so -32768 is never produced. 0.5 × 32767 = 16383.5 becomes
    // 16383, and -0.99999 × 32767 = -32766.67 becomes -32766, towards zero and not down.
    const short e16[] = {32767, -32767, 32767, -32766, 32766, 16383, -32767, 0, 32767, -32767, 0};
    unsigned char s24[33];
    clip.ConvertTo24BitPCM(s24, 0);
    const int e24[] = {8388607,  -8388607, 8388607, -8388523, 8388523, 4194303,
                       -8388607, 0,        8388607, -8388607, 0};
    int s32[11];
    clip.ConvertTo32BitPCM(s32, 0);
    // These values need double precision: 2147483647 has no exact float, and the nearest one,
    // 2147483648, no longer fits an int.
    const int e32[] = {2147483647,  -2147483647, 2147483647, -2147462143, 2147462143, 1073741823,
                       -2147483647, 0,           2147483647, -2147483647, 0};
    for (int i = 0; i < 11; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(s16[i], e16[i]);
        // Joins three bytes, lowest first, then shifts up and back by 8 to spread the sign bit: 01
        // 00 80 is 0x800001 and becomes -8388607.
        const int v24 = (s24[3 * i] | s24[3 * i + 1] << 8 | s24[3 * i + 2] << 16) << 8 >> 8;
        EXPECT_EQ(v24, e24[i]);
        EXPECT_EQ(s32[i], e32[i]);
    }
    // 0.5 at 24 bits is FF FF 3F.
    EXPECT_EQ(s24[15], 0xFF);
    EXPECT_EQ(s24[16], 0xFF);
    EXPECT_EQ(s24[17], 0x3F);
    // A count converts only the first samples.
    short two[3] = {5, 5, 5};
    // Only two samples are asked for, so the third 5 must survive. A count of 0, as used above,
    // converts the whole clip.
    clip.ConvertTo16BitPCM(two, 2);
    EXPECT_EQ(two[2], 5);
}

TEST(AudioClip, ComparisonsExactAndQuick)
{
    float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    float b[8] = {0, 9, 2, 3, 4, 5, 6, 7};
    // Both clips wrap the arrays, so each later write to a or b changes a clip without rebuilding
    // it.
    AudioBufferFloat ca(a, 8, 1, 48000), cb(b, 8, 1, 48000);
    // The quick test looks at selected samples only, so it misses the difference at index 1 that
    // the full comparison finds. Index 4, the middle of 8, is one it does read.
    EXPECT_TRUE(ca.IsSameAsQuick(cb));
    EXPECT_FALSE(ca.IsSameAs(cb));
    b[1] = 1;
    EXPECT_TRUE(ca.IsSameAs(cb));
    b[4] = -4; // n / 2
    EXPECT_FALSE(ca.IsSameAsQuick(cb));
    b[4] = 4;
    b[0] = -0.0f; // -0.0 equals 0.0
    EXPECT_TRUE(ca.IsSameAs(cb));
    b[0] = std::nanf("");
    a[0] = std::nanf("");
    EXPECT_FALSE(ca.IsSameAs(cb)); // NaN equals nothing
    EXPECT_FALSE(ca.IsSameAsQuick(cb));

    AudioBufferFloat stereo(a, 4, 2, 48000);
    EXPECT_FALSE(stereo.IsSameAs(ca)); // frame counts differ
    // With no frames there is nothing to compare, so the clips are equal even though the arrays
    // behind them now start with NaN.
    AudioBufferFloat zeroA(a, 0, 2, 48000), zeroB(b, 0, 2, 48000);
    EXPECT_TRUE(zeroA.IsSameAs(zeroB));
    EXPECT_TRUE(zeroA.IsSameAsQuick(zeroB));
    AudioBufferFloat none, none2;
    // Default clips have no samples at all, and unlike clips of zero frames they do not count as
    // equal, not even to each other.
    EXPECT_FALSE(none.IsSameAs(none2));
    EXPECT_FALSE(none.IsSameAsQuick(zeroA));
    // Three samples or fewer: all compared.
    float c3[3] = {1, 2, 3}, d3[3] = {1, 5, 3};
    AudioBufferFloat c(c3, 3, 1, 8000), d(d3, 3, 1, 8000);
    EXPECT_FALSE(c.IsSameAsQuick(d));
}

// Without libsndfile (made to look missing, in a fresh child process) WAV
// files fail with a text that says what they need and saving fails, while
// Ogg Vorbis, which has its own decoder, still loads.
TEST_F(AudioClipFiles, WithoutLibsndfileWavSaysWhatItNeedsAndOggStillLoads)
{
    const std::string wav = m_dir / "tone.wav";
    const std::string ogg = m_dir / "tone.ogg";
    ASSERT_TRUE(MakeSine(wav, {"-b", "16"}, 0.2));
    ASSERT_TRUE(MakeSine(ogg, {}, 0.2));
    // In this style the child runs the test program anew, so it does not inherit a libsndfile that
    // earlier tests loaded into this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed checks inside the child would not reach the parent, so the results are gathered in
    // one flag and sent back as the exit code, with the error text on stderr. The variable is set
    // before the first clip is made. The pattern escapes the square brackets, which mark the exact
    // ends of the message.
    EXPECT_EXIT(
        {
            setenv("CANTIVO_WITHOUT_LIBRARIES", "libsndfile.so.1", 1);
            AudioBufferFloat missing(wav.c_str(), 0, 0, 0);
            AudioBufferFloat vorbis(ogg.c_str(), 0, 0, 0);
            AudioBufferFloat clip(100, 2, 44100, nullptr);
            const bool ok = missing.Status() != 0 && missing.FrameCount() == 0 &&
                            vorbis.Status() == 0 && vorbis.FrameCount() > 0 &&
                            clip.Save((m_dir / "saved.wav").c_str()) == -1;
            std::fprintf(stderr, "[%s]\n", missing.ErrorText().String());
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "\\[WAV, AIFF, FLAC and MP3 files need libsndfile 1\\]");
}
