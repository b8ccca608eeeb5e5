// AIFFFile: the layouts we write (AIFF and AIFF-C float), what others read
// of them, 16-bit reads from every width, texts, the 80-bit rate, and
// hostile files.
#include "AIFFFile.h"
#include "AudioUtilities.h"

#include "AudioFileSupport.h"
#include "TestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using audio_test::Bytes;
using audio_test::Tag;
using cantivo_test::ReadFileBytes;
using cantivo_test::WriteFileBytes;

namespace
{

// Fixes the last argument, so that the tests vary only length and seed.
Bytes Pattern(size_t bytes, unsigned seed = 1)
{
    return audio_test::Pattern(bytes, seed, 99);
}

// Writes host-order frames through our writer.
void WriteAiff(const std::string& path, AudioFormat format, unsigned flags, const void* frames,
               int count, const char* title = nullptr)
{
    // Closing is left to the destructor, so the file is complete only after this function returns.
    // A failed ASSERT here leaves just this helper, and the calling test goes on.
    AIFFFile file(path.c_str(), AIFFFile::kModeWrite);
    ASSERT_EQ(file.InitCheck(), 0);
    ASSERT_EQ(file.Init(&format, flags), 0);
    // Texts need the form that Init() sets up, so this cannot move above it. Though added before
    // the frames, the text lands behind the sound data in the file.
    if (title != nullptr)
    {
        ASSERT_EQ(file.AddInfo(Tag("INAM"), title), 0);
    }
    // With no frames WriteFrames is not called at all, which lets a test close a file that has
    // never had sound data.
    if (count > 0)
    {
        ASSERT_EQ(file.WriteFrames(frames, count), 0);
    }
}

// Appends to what is already there, so successive calls build the chunk list that Form() then
// wraps.
void Chunk(Bytes& out, const char* id, const Bytes& body)
{
    audio_test::PutChunk(out, id, body, true);
}

Bytes Form(const Bytes& chunks, const char* type)
{
    return audio_test::FormFile("FORM", type, chunks, true);
}

// A 'COMM' body: channels, frames, bits, rate and, for AIFF-C, the type.
Bytes Comm(int channels, uint32_t frames, int bits, double rate, const char* type = nullptr)
{
    Bytes b;
    // Numbers are stored high byte first.
    b.push_back(uint8_t(channels >> 8)), b.push_back(uint8_t(channels));
    audio_test::PutBE32(b, frames);
    b.push_back(uint8_t(bits >> 8)), b.push_back(uint8_t(bits));
    char rateBytes[10];
    // Uses the library's own converter; the exact bytes it must give for 44100 are checked in
    // ThousandStereoFramesMakeTheStandardLayout.
    ConvertToIeeeExtended(rate, rateBytes);
    b.insert(b.end(), rateBytes, rateBytes + 10);
    if (type != nullptr)
    {
        audio_test::PutText(b, type);
        b.push_back(0), b.push_back(0); // empty counted name, padded
    }
    return b;
}

Bytes Ssnd(const Bytes& samples)
{
    Bytes b(8, 0); // offset and block size
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// Takes every read path through a file that may be broken. It ignores InitCheck() on purpose and
// carries on wherever a format is available, since rejected files can still be asked for data.
// Contents are not checked, only that calls return and counts stay in bounds.
void ReadEverything(const std::string& path)
{
    AIFFFile file(path.c_str(), AIFFFile::kModeRead);
    AudioFormat* format = file.Format();
    // The buffers below are sized from the channel count, so zero or a negative number must not
    // get there.
    if (format != nullptr && format->channels > 0)
    {
        std::vector<short> buffer(size_t(format->channels) * 64);
        // The guard ends the loop should a damaged length make the reader report progress for
        // ever.
        for (int guard = 0; guard < 100000; guard++)
        {
            // Goes in as the frames wanted and comes out as the frames read, so it is set again
            // each round.
            int count = 64;
            if (file.ReadFrames_s16(buffer.data(), &count) != 0 || count == 0)
                break;
            // More than 64 frames would mean the buffer had been overrun.
            ASSERT_LE(count, 64);
        }
        // Eight bytes per sample, twice the widest sample that WriteAiff is given in these tests.
        std::vector<unsigned char> raw(size_t(format->channels) * 64 * 8);
        // The first loop has used up the sound data, so the raw pass starts over.
        file.SeekToFrame(0);
        for (int guard = 0; guard < 100000; guard++)
        {
            int count = 64;
            if (file.ReadFrames(raw.data(), &count) != 0)
                break;
        }
    }
    // Bounded like the loops above. The strlen call walks each text to its end, so one without a
    // terminating zero would be read beyond its memory.
    for (int i = 0; i < 1000; i++)
    {
        const char* text = file.GetInfoAt(i, nullptr, nullptr);
        if (text == nullptr)
            break;
        (void)std::strlen(text);
    }
    file.GetFrameCount();
    char line[64];
    AIFFFile::GetInfo(path.c_str(), line);
}

} // namespace

TEST(AIFFFileTest, ThousandStereoFramesMakeTheStandardLayout)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "a.aiff";
    std::vector<short> frames(2000);
    // The values climb from -20000 to 53963 and wrap when cut to 16 bits, so both signs occur.
    for (size_t i = 0; i < frames.size(); i++)
        frames[i] = short(i * 37 - 20000);
    WriteAiff(path, AudioFormat{1, 2, 16, 44100}, 0, frames.data(), 1000);
    const Bytes b = ReadFileBytes(path);
    // 12 bytes of form header, 8 + 18 of 'COMM', 8 + 8 of 'SSND' start and 1000 * 4 of samples
    // make 4054. The form's own size leaves out its first 8 bytes, hence 4046.
    ASSERT_EQ(b.size(), 4054u);
    EXPECT_EQ(audio_test::Text(b, 0, 4), "FORM");
    EXPECT_EQ(audio_test::BE32(b, 4), 4046u);
    EXPECT_EQ(audio_test::Text(b, 8, 8), "AIFFCOMM");
    EXPECT_EQ(audio_test::BE32(b, 16), 18u);
    EXPECT_EQ(audio_test::BE16(b, 20), 2);
    EXPECT_EQ(audio_test::BE32(b, 22), 1000u);
    EXPECT_EQ(audio_test::BE16(b, 26), 16);
    // The exponent 0x400E is the bias 16383 plus 15, as 44100 lies between 2^15 and 2^16. The
    // mantissa starts with 0xAC44, which is 44100 itself, its top bit already set.
    EXPECT_EQ(Bytes(b.begin() + 28, b.begin() + 38),
              (Bytes{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(audio_test::Text(b, 38, 4), "SSND");
    // 4000 sample bytes plus the offset and block size, both 0, so samples begin at byte 54.
    EXPECT_EQ(audio_test::BE32(b, 42), 4008u);
    EXPECT_EQ(audio_test::BE32(b, 46), 0u);
    EXPECT_EQ(audio_test::BE32(b, 50), 0u);
    EXPECT_EQ(audio_test::BE16(b, 54), uint16_t(frames[0]));
    EXPECT_EQ(audio_test::BE16(b, 54 + 2 * 1999), uint16_t(frames[1999]));

    AIFFFile back(path.c_str(), 0);
    ASSERT_EQ(back.InitCheck(), 0);
    EXPECT_EQ(back.GetFrameCount(), 1000);
    ASSERT_NE(back.Format(), nullptr);
    EXPECT_EQ(back.Format()->sampleRate, 44100);
    int frameSize = 0;
    // One stereo frame is 4 bytes, so frame 1 starts at 54 + 4.
    EXPECT_EQ(back.FindOffsetForFrame(1, &frameSize), 58);
    std::vector<short> read(2000);
    int count = 1000;
    ASSERT_EQ(back.ReadFrames_s16(read.data(), &count), 0);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(read, frames);
    Bytes raw(8);
    // The read above went to the end of the file, so the position must be reset.
    back.SeekToFrame(0);
    count = 2;
    // ReadFrames hands out the stored bytes unswapped, unlike ReadFrames_s16, which gives host
    // samples.
    ASSERT_EQ(back.ReadFrames(raw.data(), &count), 0);
    EXPECT_EQ(raw, Bytes(b.begin() + 54, b.begin() + 62)); // file order
}

TEST(AIFFFileTest, FloatIsWrittenAsAIFFC)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "f.aifc";
    // Three ordinary values, then the ones that have no 16-bit counterpart.
    const float frames[6] = {0.5f, -0.25f, 1.0f, NAN, INFINITY, -INFINITY};
    WriteAiff(path, AudioFormat{3, 1, 32, 48000}, AIFFFile::kFlagAIFC, frames, 6);
    const Bytes b = ReadFileBytes(path);
    EXPECT_EQ(audio_test::Text(b, 8, 4), "AIFC");
    EXPECT_EQ(audio_test::Text(b, 12, 4), "FVER");
    EXPECT_EQ(audio_test::BE32(b, 16), 4u);
    EXPECT_EQ(audio_test::BE32(b, 20), 0xA2805140u);
    EXPECT_EQ(audio_test::Text(b, 24, 4), "COMM");
    // 18 fixed bytes, 4 for the type and 20 for the name: a count byte of 17, the 17 characters
    // and two zeros.
    EXPECT_EQ(audio_test::BE32(b, 28), 42u);
    EXPECT_EQ(audio_test::BE32(b, 34), 6u); // frames
    EXPECT_EQ(audio_test::Text(b, 50, 4), "fl32");
    EXPECT_EQ(b[54], 17);
    EXPECT_EQ(audio_test::Text(b, 55, 19), std::string("IEEE 32-bit float\0\0", 19));
    EXPECT_EQ(audio_test::Text(b, 74, 4), "SSND");
    // After the 74 bytes checked so far come 16 for the 'SSND' header, offset and block size, and
    // 24 for six 4-byte floats.
    EXPECT_EQ(b.size(), 74u + 16 + 24);

    // Our reader refuses float AIFF-C, but reads it as 16 bits when asked:
    // NaN gives 0 and the infinities the limits, with no undefined cast.
    AIFFFile back(path.c_str(), 0);
    EXPECT_EQ(back.InitCheck(), -3);
    short s16[6] = {};
    int count = 6;
    ASSERT_EQ(back.ReadFrames_s16(s16, &count), 0);
    // The fraction is dropped toward zero: 0.5 * 32767 = 16383.5 gives 16383, and -0.25 * 32767 =
    // -8191.75 gives -8191.
    EXPECT_EQ((std::vector<short>(s16, s16 + 6)),
              (std::vector<short>{16383, -8191, 32767, 0, 32767, -32768}));
}

// 24 and 32-bit samples give their top 16 bits: stored 12 34 56 gives 0x1234.
TEST(AIFFFileTest, WideSamplesGiveTheirTopBits)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "wide.aiff";
    // Low byte first: the samples are 0x123456 and 0x800000, the most negative 24-bit value. The
    // writer must turn the bytes round for the file.
    const unsigned char host24[6] = {0x56, 0x34, 0x12, 0x00, 0x00, 0x80};
    WriteAiff(path, AudioFormat{1, 1, 24, 8000}, 0, host24, 2);
    const Bytes b = ReadFileBytes(path);
    EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 57), (Bytes{0x12, 0x34, 0x56}));
    short s[2] = {};
    int count = 2;
    {
        // The inner scope closes the reader before the same path is written again.
        AIFFFile file(path.c_str(), 0);
        ASSERT_EQ(file.ReadFrames_s16(s, &count), 0);
    }
    EXPECT_EQ(s[0], 0x1234);
    EXPECT_EQ(s[1], -32768);
    const int32_t host32[2] = {0x12345678, -1};
    WriteAiff(path, AudioFormat{1, 1, 32, 8000}, 0, host32, 2);
    AIFFFile file(path.c_str(), 0);
    ASSERT_EQ(file.ReadFrames_s16(s, &count), 0);
    EXPECT_EQ(s[0], 0x1234);
    // The top half of 0xFFFFFFFF is 0xFFFF, so the sign survives the narrowing.
    EXPECT_EQ(s[1], -1);
}

// An odd sample count keeps its size and gets a pad byte; a file closed
// without frames still has the 'SSND' offset and block size.
TEST(AIFFFileTest, OddAndEmptySoundDataAreComplete)
{
    cantivo_test::TempDir dir;
    const std::string odd = dir / "odd.aiff";
    const signed char one = -128;
    WriteAiff(odd, AudioFormat{1, 1, 8, 8000}, 0, &one, 1, "Odd");
    Bytes b = ReadFileBytes(odd);
    // 8 + 1: the chunk's size leaves out the pad byte, yet the next chunk starts behind it, at the
    // even position 56.
    EXPECT_EQ(audio_test::BE32(b, 42), 9u);
    EXPECT_EQ(b[54], 0x80);
    EXPECT_EQ(b[55], 0); // the pad byte
    EXPECT_EQ(audio_test::Text(b, 56, 4), "NAME");
    // The form's size, on the other hand, covers everything after its first 8 bytes, padding
    // included.
    EXPECT_EQ(audio_test::BE32(b, 4), uint32_t(b.size() - 8));
    AIFFFile back(odd.c_str(), 0);
    ASSERT_EQ(back.InitCheck(), 0);
    EXPECT_STREQ(back.GetInfo(int(Tag("INAM"))), "Odd");
    short s = 0;
    int count = 1;
    ASSERT_EQ(back.ReadFrames_s16(&s, &count), 0);
    // The byte 0x80 is the signed value -128, and -128 * 256 = -32768.
    EXPECT_EQ(s, -32768);

    const std::string last = dir / "last.aiff";
    WriteAiff(last, AudioFormat{1, 1, 8, 8000}, 0, &one, 1);
    b = ReadFileBytes(last);
    // 54 + 1 sample byte + 1 pad byte. The padding is needed even when no chunk follows, and the
    // form's 48 counts it.
    ASSERT_EQ(b.size(), 56u);
    EXPECT_EQ(audio_test::BE32(b, 4), 48u);

    const std::string empty = dir / "empty.aiff";
    WriteAiff(empty, AudioFormat{1, 2, 16, 44100}, 0, nullptr, 0);
    b = ReadFileBytes(empty);
    // The same headers as any plain file, with the sound chunk holding just its 8 leading bytes.
    ASSERT_EQ(b.size(), 54u);
    EXPECT_EQ(audio_test::BE32(b, 42), 8u);
    EXPECT_EQ(audio_test::BE32(b, 22), 0u);
    // A second opinion from another reader, taken only where the tool is installed.
    if (audio_test::HaveProgram("sndfile-info"))
    {
        for (const std::string& path : {odd, last, empty})
        {
            const auto info = audio_test::Run("sndfile-info", {path});
            EXPECT_EQ(info.exitCode, 0) << info.output;
            // Leaves out the first letter so that both "Error" and "error" match.
            EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
        }
    }
}

TEST(AIFFFileTest, EveryWidthWeWriteReadsTheSameInSox)
{
    REQUIRE_AUDIO_TOOLS();
    struct Case
    {
        AudioFormat format;
        unsigned flags;
        const char* info;
    } cases[] = {
        // sndfile-info's format code: AIFF, then signed 8, 16, 24, 32-bit, float
        {{1, 1, 8, 8000}, 0, "Format      : 0x00020001"},
        {{1, 2, 16, 44100}, 0, "Format      : 0x00020002"},
        {{1, 2, 24, 48000}, 0, "Format      : 0x00020003"},
        {{1, 1, 32, 96000}, 0, "Format      : 0x00020004"},
        {{3, 2, 32, 44100}, 1, "Format      : 0x00020006"},
        {{1, 2, 16, 22050}, 1, "Format      : 0x00020002"},
    };
    // The last case stores 16-bit samples as AIFF-C and expects the same code as plain AIFF, so
    // the container must not change the sample type.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.info) + (c.flags ? " AIFF-C" : ""));
        cantivo_test::TempDir dir;
        const std::string path = dir / "w.aiff";
        const int frameSize = c.format.channels * c.format.bits / 8;
        // 301 frames is odd on purpose: one 8-bit channel then gives 301 sample bytes and needs a
        // pad byte. Seeding with the width gives each width its own data.
        Bytes samples = Pattern(size_t(frameSize) * 301, c.format.bits);
        // Pattern bytes could form NaNs when taken as floats. These values run from -100/128 to
        // 96/128, inside full scale and exact in binary, so they can be compared byte for byte.
        if (c.format.kind == 3)
        {
            for (size_t i = 0; i < samples.size(); i += 4)
            {
                const float value = float(int(i % 200) - 100) / 128.0f;
                std::memcpy(&samples[i], &value, 4);
            }
        }
        WriteAiff(path, c.format, c.flags, samples.data(), 301, "Width test");
        const auto info = audio_test::Run("sndfile-info", {path});
        EXPECT_EQ(info.exitCode, 0) << info.output;
        EXPECT_NE(info.output.find(c.info), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Frames      : 301"), std::string::npos) << info.output;
        // Compares with the host-order input, so the byte swap on writing is covered as well.
        EXPECT_EQ(audio_test::SoxRaw(path, dir.Path()), samples);
        if (audio_test::HaveProgram("sndfile-metadata-get"))
        {
            const auto meta = audio_test::Run("sndfile-metadata-get", {"--str-title", path});
            EXPECT_NE(meta.output.find("Width test"), std::string::npos) << meta.output;
        }
    }
}

// Every width reads as 16-bit host samples: sox makes the files from the
// same 16-bit signal, so each width gives back the signal's top bits.
TEST(AIFFFileTest, SoxMadeFilesReadAsSixteenBits)
{
    REQUIRE_AUDIO_TOOLS();
    cantivo_test::TempDir dir;
    std::vector<short> signal(2 * 400);
    for (size_t i = 0; i < signal.size(); i++)
        signal[i] = short((int(i) * 2731) % 65536 - 32768) & short(0xFF00); // exact in 8 bits too
    Bytes raw(signal.size() * 2);
    std::memcpy(raw.data(), signal.data(), raw.size());
    ASSERT_TRUE(WriteFileBytes(dir / "in.raw", raw));
    for (const char* bits : {"8", "16", "24", "32"})
    {
        SCOPED_TRACE(bits);
        const std::string path = dir / "sox.aiff";
        // The -D switch turns off sox's dither, which would add noise when narrowing to 8 bits and
        // break the exact comparison.
        ASSERT_EQ(audio_test::Run("sox", {"-D", "-t", "raw", "-e", "signed", "-b", "16", "-c", "2",
                                          "-r", "32000", dir / "in.raw", "-b", bits, path})
                      .exitCode,
                  0);
        AIFFFile file(path.c_str(), 0);
        ASSERT_EQ(file.InitCheck(), 0);
        EXPECT_EQ(file.GetFrameCount(), 400);
        EXPECT_EQ(file.Format()->sampleRate, 32000);
        std::vector<short> read(signal.size());
        int count = 400;
        ASSERT_EQ(file.ReadFrames_s16(read.data(), &count), 0);
        EXPECT_EQ(count, 400);
        // With the low byte of each sample zero, the 8-bit file loses nothing either, so one
        // expected signal serves all four widths.
        EXPECT_EQ(read, signal);
    }
}

TEST(AIFFFileTest, CompressionTypesAndShortCommChunks)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "c.aifc";
    // 'sowt' samples are little-endian: read as they are, not swapped.
    const Bytes le = {0x34, 0x12, 0xCD, 0xAB};
    // Kept outside the inner scope because the last check wraps these same chunks in a wrong form
    // type.
    Bytes chunks;
    Chunk(chunks, "COMM", Comm(1, 2, 16, 44100, "sowt"));
    Chunk(chunks, "SSND", Ssnd(le));
    ASSERT_TRUE(WriteFileBytes(path, Form(chunks, "AIFC")));
    {
        AIFFFile file(path.c_str(), 0);
        ASSERT_EQ(file.InitCheck(), 0);
        // Counts as plain PCM, the same kind as "NONE"; only the byte order differs.
        EXPECT_EQ(file.Format()->kind, 1u);
        short s[2] = {};
        int count = 2;
        ASSERT_EQ(file.ReadFrames_s16(s, &count), 0);
        // The stored bytes 34 12 give 0x1234; a swap would give 0x3412.
        EXPECT_EQ(s[0], 0x1234);
        EXPECT_EQ(s[1], short(0xABCD));
    }
    // Status -3 refuses the compression type, but the format is filled in all the same, so each
    // row also says what must be found there. An unknown type gets kind 0.
    struct Case
    {
        Bytes comm;
        int status;
        uint32_t kind;
        int channels, bits, rate;
    } cases[] = {
        {Comm(1, 2, 32, 44100, "fl32"), -3, 3, 1, 32, 44100},
        {Comm(1, 2, 16, 44100, "ulaw"), -3, 4, 1, 16, 44100},
        {Comm(1, 2, 16, 44100, "NONE"), 0, 1, 1, 16, 44100},
        {Comm(1, 2, 16, 44100, "abcd"), -3, 0, 1, 16, 44100}, // unknown type
        {Comm(2, 2, 16, 22050), 0, 1, 2, 16, 22050},
        {[]
         {
             Bytes c = Comm(2, 2, 16, 22050);
             // Two stray bytes after the 18 fixed ones are too few for a type, so the chunk is
             // read as if it had none: PCM, status 0.
             c.resize(20, 'f');
             return c;
         }(),
         0, 1, 2, 16, 22050},
        {Bytes{0, 3, 0, 0}, 0, 1, 3, 0, 0}, // fields past the chunk read as 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.comm.size());
        Bytes body;
        Chunk(body, "COMM", c.comm);
        Chunk(body, "SSND", Ssnd(Bytes(8, 1)));
        ASSERT_TRUE(WriteFileBytes(path, Form(body, "AIFC")));
        AIFFFile file(path.c_str(), 0);
        EXPECT_EQ(file.InitCheck(), c.status);
        // Must be there even when the status is -3.
        ASSERT_NE(file.Format(), nullptr);
        EXPECT_EQ(file.Format()->kind, c.kind);
        EXPECT_EQ(file.Format()->channels, c.channels);
        EXPECT_EQ(file.Format()->bits, c.bits);
        EXPECT_EQ(file.Format()->sampleRate, c.rate);
        // Also reads the refused files and the one whose sample width is 0.
        ReadEverything(path);
    }
    // Sound chunks in a form of another type give -2, which callers can tell from -1 for a file
    // that cannot be opened.
    ASSERT_TRUE(WriteFileBytes(path, Form(chunks, "WAVE")));
    EXPECT_EQ(AIFFFile(path.c_str(), 0).InitCheck(), -2);
    EXPECT_EQ(AIFFFile((dir / "missing").c_str(), 0).InitCheck(), -1);
}

TEST(AIFFFileTest, TextsUseTheAIFFChunkIds)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "t.aiff";
    {
        AIFFFile file(path.c_str(), AIFFFile::kModeWrite);
        AudioFormat format{1, 1, 16, 8000};
        EXPECT_EQ(file.AddInfo(Tag("INAM"), "x"), -1); // no form yet
        ASSERT_EQ(file.Init(&format, 0), 0);
        EXPECT_EQ(file.AddInfo(Tag("INAM"), "Title"), 0);
        EXPECT_EQ(file.AddInfo(Tag("IART"), "Artist"), 0);
        // This tag is refused, as is a null text, and neither leaves a trace: the file read back
        // holds two texts.
        EXPECT_EQ(file.AddInfo(Tag("IPRD"), "Product"), -1);
        EXPECT_EQ(file.AddInfo(Tag("ICOP"), nullptr), -1);
        EXPECT_EQ(file.GetInfo(int(Tag("IPRD"))), nullptr);
    }
    AIFFFile back(path.c_str(), 0);
    ASSERT_EQ(back.InitCheck(), 0);
    int id = 0;
    EXPECT_STREQ(back.GetInfoAt(0, &id, nullptr), "Title");
    // The text was added under 'INAM' but is stored as 'NAME'. GetInfoAt reports the stored id,
    // while GetInfo still finds the text by the tag it was added under.
    EXPECT_EQ(uint32_t(id), Tag("NAME"));
    EXPECT_STREQ(back.GetInfoAt(1, &id, nullptr), "Artist");
    EXPECT_EQ(uint32_t(id), Tag("AUTH"));
    EXPECT_EQ(back.GetInfoAt(2, &id, nullptr), nullptr);
    EXPECT_STREQ(back.GetInfo(int(Tag("IART"))), "Artist");

    char line[64];
    EXPECT_TRUE(AIFFFile::GetInfo(path.c_str(), line));
    EXPECT_STREQ(line, "AIFF mono 16-bit PCM @ 8000 Hz");
    EXPECT_FALSE(AIFFFile::GetInfo(nullptr, line));
    // On failure the line is filled as well, with the reason, so it can be shown whatever the
    // result.
    EXPECT_STREQ(line, "AIFF [prg error]");
    EXPECT_FALSE(AIFFFile::GetInfo((dir / "missing").c_str(), line));
    EXPECT_STREQ(line, "AIFF [open error]");
    // Identification needs 100 bytes.
    EXPECT_FALSE(AIFFFile::Identify(path.c_str()));
    std::vector<short> frames(100);
    // 100 frames of 2 bytes take the file past the limit. It is AIFF-C this time, so that form is
    // identified too.
    WriteAiff(path, AudioFormat{1, 1, 16, 8000}, 1, frames.data(), 100);
    EXPECT_TRUE(AIFFFile::Identify(path.c_str()));
}

TEST(AIFFFileTest, ExtendedRateRoundTrip)
{
    // Exact equality is right here: the 80-bit form has a 64-bit mantissa and a wider exponent
    // than a double, so even 11025.5 and 1e-300 lose nothing.
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 11025.5, -44100.0, 1e-300, 0.0})
    {
        char bytes[10];
        ConvertToIeeeExtended(rate, bytes);
        EXPECT_EQ(ConvertFromIeeeExtended(reinterpret_cast<unsigned char*>(bytes)), rate) << rate;
    }
    char bytes[10];
    ConvertToIeeeExtended(0.0, bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 10), Bytes(10, 0));
    ConvertToIeeeExtended(HUGE_VAL, bytes);
    // Infinity has all exponent bits set and the sign bit clear, which makes the first two bytes
    // 7F FF.
    EXPECT_EQ(uint8_t(bytes[0]), 0x7F);
    EXPECT_EQ(uint8_t(bytes[1]), 0xFF);
    EXPECT_TRUE(std::isinf(ConvertFromIeeeExtended(reinterpret_cast<unsigned char*>(bytes))));
}

// Each object reads through its own scratch buffer, so two files of
// different widths can be read on two threads at once.
TEST(AIFFFileTest, ReadersOnTwoThreadsKeepTheirOwnScratch)
{
    cantivo_test::TempDir dir;
    std::vector<int32_t> wide(2 * 300);
    std::vector<unsigned char> narrow(2 * 5000);
    for (size_t i = 0; i < wide.size(); i++)
        wide[i] = int32_t(i * 65536 * 3);
    for (size_t i = 0; i < narrow.size(); i++)
        narrow[i] = uint8_t(i);
    WriteAiff(dir / "32.aiff", AudioFormat{1, 2, 32, 8000}, 0, wide.data(), 300);
    WriteAiff(dir / "8.aiff", AudioFormat{1, 2, 8, 8000}, 0, narrow.data(), 5000);
    // The expected samples are passed by value and each thread has its own flag, so the two
    // threads share nothing of the test's data.
    auto reader = [](const std::string& path, int frames, std::vector<short> expected, bool* ok)
    {
        AIFFFile file(path.c_str(), 0);
        std::vector<short> out(size_t(frames) * 2);
        // Many rounds give the threads time to overlap; the first wrong read ends the loop and
        // leaves the flag false.
        for (int round = 0; round < 200 && *ok; round++)
        {
            // Each round reads the file to its end, so it has to go back first.
            file.SeekToFrame(0);
            int count = frames;
            *ok = file.ReadFrames_s16(out.data(), &count) == 0 && out == expected;
        }
    };
    std::vector<short> wideExpected, narrowExpected;
    for (int32_t v : wide)
        wideExpected.push_back(short(v >> 16));
    for (unsigned char v : narrow)
        narrowExpected.push_back(short(int8_t(v) * 256));
    bool ok1 = true, ok2 = true;
    std::thread a(reader, dir / "32.aiff", 300, wideExpected, &ok1);
    std::thread b(reader, dir / "8.aiff", 5000, narrowExpected, &ok2);
    a.join();
    b.join();
    // The flags are plain bools, readable only now that both threads have been joined.
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST(AIFFFileTest, UpdateInPlaceKeepsAnUntouchedFile)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "u.aiff";
    std::vector<short> frames(100, 3);
    WriteAiff(path, AudioFormat{1, 1, 16, 8000}, 0, frames.data(), 100);
    const Bytes before = ReadFileBytes(path);
    {
        // Opened for update and closed without a write: the destructor must not rewrite anything.
        AIFFFile file(path.c_str(), AIFFFile::kModeUpdate);
        ASSERT_EQ(file.InitCheck(), 0);
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    {
        AIFFFile file(path.c_str(), AIFFFile::kModeUpdate);
        std::vector<short> more(20, 0x0102);
        // Frames 90 to 99 are overwritten and ten more follow, so the file grows to 110 frames and
        // its sizes must be brought up to date.
        file.SeekToFrame(90);
        ASSERT_EQ(file.WriteFrames(more.data(), 20), 0);
    }
    AIFFFile back(path.c_str(), 0);
    EXPECT_EQ(back.GetFrameCount(), 110);
    std::vector<short> read(110);
    int count = 110;
    ASSERT_EQ(back.ReadFrames_s16(read.data(), &count), 0);
    // Frame 89 is the last one before the write and must be unchanged.
    EXPECT_EQ(read[89], 3);
    EXPECT_EQ(read[109], 0x0102);
}

TEST(AIFFFileTest, DamagedAndHostileFilesNeverCrash)
{
    cantivo_test::TempDir dir;
    Bytes chunks;
    // Two 24-bit channels and 4 frames need exactly the 24 sample bytes given below, so the file
    // is sound until it is cut or altered.
    Chunk(chunks, "COMM", Comm(2, 4, 24, 44100, "NONE"));
    Chunk(chunks, "NAME", Bytes{'a', 'b', 'c'});
    Chunk(chunks, "ANNO", Bytes{'x', 'y'}); // no terminating zero
    Chunk(chunks, "SSND", Ssnd(Pattern(24)));
    const Bytes file = Form(chunks, "AIFC");
    const std::string path = dir / "bad.aiff";
    // Every length from the empty file to the whole one, so each header and field is cut at each
    // of its bytes.
    for (size_t cut = 0; cut <= file.size(); cut++)
    {
        ASSERT_TRUE(WriteFileBytes(path, Bytes(file.begin(), file.begin() + long(cut))));
        ReadEverything(path);
    }
    // Stops short of the last 24 bytes, which are samples; any value there is valid, so only
    // headers, sizes and texts are altered.
    for (size_t at = 0; at < file.size() - 24; at++)
    {
        Bytes flipped = file;
        // Inverts the whole byte, so a zero in the high byte of a size becomes 0xFF and the size
        // becomes huge.
        flipped[at] ^= 0xFF;
        ASSERT_TRUE(WriteFileBytes(path, flipped));
        ReadEverything(path);
    }
    for (const char* id : {"COMM", "NAME", "SSND", "LIST"})
    {
        Bytes c;
        // Claims the largest possible frame count with no sound behind it.
        Chunk(c, "COMM", Comm(1, 0xFFFFFFFF, 16, 8000));
        audio_test::PutText(c, id);
        // The chunk claims 0xFFFFFFFF bytes but only eight follow, so adding this size to a
        // position could overflow 32 bits.
        audio_test::PutBE32(c, 0xFFFFFFFF);
        audio_test::PutText(c, "INFOabcd");
        Bytes f = Form(c, "AIFF");
        // Bytes 4 to 7 hold the form's size, which is made as large as possible too.
        std::memset(f.data() + 4, 0xFF, 4);
        ASSERT_TRUE(WriteFileBytes(path, f));
        ReadEverything(path);
    }
    // 10,000 empty chunks.
    Bytes many;
    Chunk(many, "COMM", Comm(1, 1, 16, 8000));
    // An empty chunk is a bare header, so the search for 'SSND' must move on by the header even
    // when the size is 0.
    for (int i = 0; i < 10000; i++)
        Chunk(many, "none", Bytes{});
    Chunk(many, "SSND", Ssnd(Bytes{0x12, 0x34}));
    ASSERT_TRUE(WriteFileBytes(path, Form(many, "AIFF")));
    AIFFFile aiff(path.c_str(), 0);
    ASSERT_EQ(aiff.InitCheck(), 0);
    short s = 0;
    int count = 1;
    ASSERT_EQ(aiff.ReadFrames_s16(&s, &count), 0);
    // Getting this sample proves that the sound chunk behind all the empty ones was found.
    EXPECT_EQ(s, 0x1234);
}
