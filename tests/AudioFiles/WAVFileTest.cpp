// WAVFile: the layout we write, what others read of it, sox-made files
// read back, updates in place, and hostile files.
#include "WAVFile.h"
#include "AudioUtilities.h"

#include "AudioFileSupport.h"
#include "TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>

using audio_test::Bytes;
using audio_test::Tag;
using cantivo_test::ReadFileBytes;
using cantivo_test::WriteFileBytes;

namespace
{

// Checks WAVFile from both ends: files made by its own writer are compared byte by byte at fixed
// offsets, and files built from raw chunks, or by sox, are given to its reader. Sample bytes come
// from a seeded pattern, so a test can compare what it wrote with what comes back. Writing goes in
// the order open, Init, then texts and frames in either order, and the bytes on disk are looked at
// only after the writing object is destroyed. Damaged files go through one shared routine that
// calls the reading functions and checks that they come to an end.
Bytes Pattern(size_t bytes, unsigned seed = 1)
{
    return audio_test::Pattern(bytes, seed, 12345);
}

// A file of our writer: frames of the format's width, an optional title.
Bytes WriteWav(const std::string& path, AudioFormat format, const Bytes& samples,
               const char* title = nullptr, bool titleFirst = true)
{
    // There is no explicit close: the object is destroyed on return, and callers open the path
    // only after that.
    WAVFile file(path.c_str(), WAVFile::kModeWrite);
    EXPECT_EQ(file.InitCheck(), 0);
    EXPECT_EQ(file.Init(&format), 0);
    if (title != nullptr && titleFirst)
    {
        EXPECT_EQ(file.AddInfo(Tag("INAM"), title), 0);
    }
    // Asked for after Init, because the frame size follows from the format. 4000 bytes of 16-bit
    // stereo make 4000 / 4 = 1000 frames; bytes short of a whole frame would be dropped by the
    // division.
    const int frameSize = file.FrameSize();
    // WriteFrames answers -1 to a count of 0, so an empty sample block has to skip the call.
    if (!samples.empty())
    {
        EXPECT_EQ(file.WriteFrames(samples.data(), int(samples.size()) / frameSize), 0);
    }
    if (title != nullptr && !titleFirst)
    {
        EXPECT_EQ(file.AddInfo(Tag("INAM"), title), 0);
    }
    return samples;
}

// A WAVE file from chunks given as raw bytes (id, size, then the body).
Bytes Riff(const Bytes& chunks, const char* form = "WAVE")
{
    // The form type is a parameter so that a test can also build a RIFF file that is no WAVE, such
    // as one with "AVI ".
    return audio_test::FormFile("RIFF", form, chunks, false);
}

// Chunks land in the file in the order of the calls. A list is made by filling one buffer with
// chunks and then passing that buffer as the body of another.
void Chunk(Bytes& out, const char* id, const Bytes& body)
{
    audio_test::PutChunk(out, id, body, false);
}

// Builds the 16-byte body of a 'fmt ' chunk: tag, channels, rate, bytes per second, block align
// and bits. Only the tag has both of its bytes filled, which 0xFFFE needs; channels, align and
// bits have a high byte of 0 and so must stay below 256.
Bytes Fmt(int tag, int channels, int rate, int bits)
{
    Bytes b;
    // Bits are rounded up to whole bytes per sample: 2 channels of 24 bits give 2 * 3 = 6, and 12
    // bits would count as 2 bytes.
    const int align = channels * ((bits + 7) / 8);
    b.push_back(uint8_t(tag)), b.push_back(uint8_t(tag >> 8));
    b.push_back(uint8_t(channels)), b.push_back(0);
    audio_test::PutLE32(b, uint32_t(rate));
    audio_test::PutLE32(b, uint32_t(rate * align));
    b.push_back(uint8_t(align)), b.push_back(0);
    b.push_back(uint8_t(bits)), b.push_back(0);
    return b;
}

// Reads every frame and every text: what a hostile file may drive.
void ReadEverything(const std::string& path)
{
    // InitCheck isn't asked here, because a damaged file may well be refused. The calls below have
    // to cope with such an object too.
    WAVFile file(path.c_str(), WAVFile::kModeRead);
    unsigned char buffer[4096];
    const int frameSize = file.FrameSize();
    int guard = 0;
    // A file without a usable format has a frame size of -1, and then no frame is read at all. The
    // guard turns a reader that never reaches the end into a failed test instead of a hang.
    while (frameSize > 0 && guard++ < 100000)
    {
        // The count goes in as the room in the buffer and comes back as the frames read. With
        // 4-byte frames that is 1024; a damaged header may claim frames wider than 4096 bytes, and
        // then the request is for 0 frames.
        int count = int(sizeof buffer) / frameSize;
        if (file.ReadFrames(buffer, &count) != 0)
        {
            // A failed read must also clear the count, so that a caller who looks only at the
            // count takes no stale frames.
            EXPECT_EQ(count, 0);
            break;
        }
        // Success with 0 frames would let the loop run on without getting any further.
        ASSERT_GT(count, 0);
    }
    ASSERT_LT(guard, 100000);
    for (int i = 0; i < 100000; i++)
    {
        int id = 0;
        const char* text = file.GetInfoAt(i, &id);
        if (text == nullptr)
            break;
        (void)std::strlen(text); // texts always end within their buffer
    }
    // The results don't matter from here on; the calls only have to return without touching memory
    // outside their buffers.
    file.GetInfo(int(Tag("INAM")));
    file.LengthInFrames();
    unsigned long long start = 0, end = 0;
    ReadLoopInfoFromWAV(path.c_str(), start, end);
    // GetInfo writes its description into the caller's buffer, so even the numbers of a damaged
    // header have to fit into these 64 bytes.
    char line[64];
    WAVFile::GetInfo(path.c_str(), line);
}

} // namespace

// The header takes 44 bytes, so 4000 bytes of samples make a file of 4044. The RIFF size leaves
// out its own id and size field: 4044 - 8 = 4036. Bytes per second are 44100 * 4 = 176400.
TEST(WAVFileTest, ThousandStereoFramesMakeTheStandardLayout)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "a.wav";
    const Bytes samples = WriteWav(path, AudioFormat{1, 2, 16, 44100}, Pattern(4000));
    const Bytes b = ReadFileBytes(path);
    ASSERT_EQ(b.size(), 4044u);
    EXPECT_EQ(audio_test::Text(b, 0, 4), "RIFF");
    EXPECT_EQ(audio_test::LE32(b, 4), 4036u);
    EXPECT_EQ(audio_test::Text(b, 8, 8), "WAVEfmt ");
    EXPECT_EQ(audio_test::LE32(b, 16), 16u);
    EXPECT_EQ(audio_test::LE16(b, 20), 1);      // PCM
    EXPECT_EQ(audio_test::LE16(b, 22), 2);      // channels
    EXPECT_EQ(audio_test::LE32(b, 24), 44100u); // rate
    EXPECT_EQ(audio_test::LE32(b, 28), 176400u);
    EXPECT_EQ(audio_test::LE16(b, 32), 4); // block align
    EXPECT_EQ(audio_test::LE16(b, 34), 16);
    EXPECT_EQ(audio_test::Text(b, 36, 4), "data");
    EXPECT_EQ(audio_test::LE32(b, 40), 4000u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), b.begin() + 44));

    WAVFile back(path.c_str(), WAVFile::kModeRead);
    ASSERT_EQ(back.InitCheck(), 0);
    EXPECT_EQ(back.LengthInFrames(), 1000);
    // The index counts from 0 over the whole directory, not over the chunks alone: 'data' is only
    // the second chunk here, yet three entries come before it.
    EXPECT_EQ(back.FindDirectoryEntry(make_fourcc("data")), 3);
    EXPECT_EQ(back.GetFileSize(), 4044);
    int frameSize = 0;
    // Frame 10 starts at 44 + 10 * 4 = 84, counted from the start of the file.
    EXPECT_EQ(back.FindOffsetForFrame(10, &frameSize), 84);
    EXPECT_EQ(frameSize, 4);
    EXPECT_EQ(back.FindOffsetForFrame(-1, &frameSize), -1);
    // Beyond the end only what remains; then -1 with a count of 0.
    Bytes buffer(8000);
    // Frames 990 to 999 are left, so the request for 2000 is cut to 10. They are 40 bytes and
    // match the samples from byte 990 * 4 = 3960 on.
    back.SeekToFrame(990);
    int count = 2000;
    EXPECT_EQ(back.ReadFrames(buffer.data(), &count), 0);
    EXPECT_EQ(count, 10);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 40, samples.begin() + 3960));
    EXPECT_EQ(back.ReadFrames(buffer.data(), &count), -1);
    EXPECT_EQ(count, 0);
}

TEST(WAVFileTest, EmptyFileIsHeaderOnlyAndModeOneCannotRead)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "empty.wav";
    {
        WAVFile file(path.c_str(), WAVFile::kModeWrite);
        AudioFormat format{1, 1, 16, 8000};
        // Init alone is enough for a valid file: with no frames written, 44 bytes of header
        // remain, with a data size of 0 and a RIFF size of 36.
        ASSERT_EQ(file.Init(&format), 0);
        unsigned char buffer[4];
        int count = 1;
        // A read in write mode is turned down before the count is touched, whereas a read at the
        // end of the data sets it to 0.
        EXPECT_EQ(file.ReadFrames(buffer, &count), -1);
        EXPECT_EQ(count, 1); // left alone
        // A null buffer and a count of 0 are both refused, and neither may add a byte to the file.
        EXPECT_EQ(file.WriteFrames(nullptr, 1), -1);
        EXPECT_EQ(file.WriteFrames(buffer, 0), -1);
    }
    const Bytes b = ReadFileBytes(path);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(audio_test::LE32(b, 4), 36u);
    EXPECT_EQ(audio_test::LE32(b, 40), 0u);
    WAVFile reader(path.c_str(), WAVFile::kModeRead);
    unsigned char buffer[4];
    EXPECT_EQ(reader.WriteFrames(buffer, 1), -1);
}

// The place of the title doesn't depend on when AddInfo is called: in both orders the frames start
// at byte 44 and the list follows them.
TEST(WAVFileTest, TitleEndsUpInAnInfoListAfterTheData)
{
    for (bool titleFirst : {true, false})
    {
        SCOPED_TRACE(titleFirst ? "title before frames" : "title after frames");
        cantivo_test::TempDir dir;
        const std::string path = dir / "t.wav";
        WriteWav(path, AudioFormat{1, 2, 16, 44100}, Pattern(4000), "Hello", titleFirst);
        const Bytes b = ReadFileBytes(path);
        // 12 bytes for "LIST", its size and "INFO", 8 for the header of INAM, and 6 for "Hello"
        // with its zero. The list's size counts what follows it, 4 + 8 + 6 = 18, and the RIFF size
        // grows by all 26.
        ASSERT_EQ(b.size(), 4044u + 12 + 8 + 6);
        EXPECT_EQ(audio_test::LE32(b, 4), 4036u + 26);
        EXPECT_EQ(audio_test::Text(b, 4044, 4), "LIST");
        EXPECT_EQ(audio_test::LE32(b, 4048), 18u);
        EXPECT_EQ(audio_test::Text(b, 4052, 8), "INFOINAM");
        EXPECT_EQ(audio_test::LE32(b, 4060), 6u);
        // The explicit length keeps the terminating zero in the comparison; without it the string
        // would end after 5 characters.
        EXPECT_EQ(audio_test::Text(b, 4064, 6), std::string("Hello\0", 6));

        WAVFile back(path.c_str(), WAVFile::kModeRead);
        ASSERT_EQ(back.InitCheck(), 0);
        EXPECT_STREQ(back.GetInfo(int(Tag("INAM"))), "Hello");
        int id = 0;
        EXPECT_STREQ(back.GetInfoAt(0, &id), "Hello");
        EXPECT_EQ(uint32_t(id), Tag("INAM"));
        EXPECT_EQ(back.GetInfoAt(1, &id), nullptr);
        EXPECT_EQ(back.LengthInFrames(), 1000);

        if (audio_test::HaveProgram("sndfile-metadata-get"))
        {
            const auto meta = audio_test::Run("sndfile-metadata-get", {"--str-title", path});
            EXPECT_NE(meta.output.find("Hello"), std::string::npos) << meta.output;
        }
    }
}

TEST(WAVFileTest, InfoTextsAreBoundedAndNeedARiffList)
{
    cantivo_test::TempDir dir;
    WAVFile unset;
    // An object without a file has no place for a text, so AddInfo fails instead of keeping it.
    EXPECT_EQ(unset.AddInfo(Tag("INAM"), "x"), -1);
    WAVFile file((dir / "i.wav").c_str(), WAVFile::kModeWrite);
    AudioFormat format{1, 1, 8, 8000};
    ASSERT_EQ(file.Init(&format), 0);
    EXPECT_EQ(file.AddInfo(Tag("INAM"), nullptr), -1);
    // A text is stored with its zero and rounded up to an even size. 65533 characters take 65534
    // bytes and pass; 65534 characters would take 65535, rounded to 65536, and are refused.
    const std::string longest(65533, 'a'), tooLong(65534, 'a');
    EXPECT_EQ(file.AddInfo(Tag("ICMT"), longest.c_str()), 0);
    EXPECT_EQ(file.AddInfo(Tag("ICMT"), tooLong.c_str()), -1);
    EXPECT_EQ(file.AddInfo(Tag("IART"), "abcd"), 0); // even length: size 6
    // "abcd" and its zero are 5 bytes, rounded up to 6. The directory entry shows the rounded size
    // while the file is still being written.
    RIFFDirEntry* artist = file.GetDirectoryEntry(file.FindDirectoryEntry(make_fourcc("IART")));
    ASSERT_NE(artist, nullptr);
    EXPECT_EQ(artist->size, 6u);
}

// A text chunk whose id is a list id ('RIFF', 'FORM', as a damaged file's
// INFO list may carry) is written as the text it holds, not as a list
// (found by the fuzz target).
TEST(WAVFileTest, InfoTextUnderAListIdReadsBackTheSame)
{
    for (const uint32_t tag : {Tag("RIFF"), Tag("FORM")})
    {
        SCOPED_TRACE(tag);
        cantivo_test::TempDir dir;
        const std::string path = dir / "r.wav";
        {
            WAVFile file(path.c_str(), WAVFile::kModeWrite);
            AudioFormat format{1, 1, 16, 8000};
            ASSERT_EQ(file.Init(&format), 0);
            // The text looks like the inside of a real form, a type followed by a chunk id. If it
            // were taken for a list, its characters would be read as chunks and the text would be
            // lost.
            ASSERT_EQ(file.AddInfo(tag, "WAVEfmt f"), 0);
            // The second text shows that the walk goes on at the right byte behind the first one.
            ASSERT_EQ(file.AddInfo(Tag("INAM"), "After"), 0);
        }
        WAVFile back(path.c_str(), WAVFile::kModeRead);
        ASSERT_EQ(back.InitCheck(), 0);
        int id = 0;
        EXPECT_STREQ(back.GetInfoAt(0, &id), "WAVEfmt f");
        EXPECT_EQ(uint32_t(id), tag);
        EXPECT_STREQ(back.GetInfoAt(1, &id), "After");
        EXPECT_EQ(uint32_t(id), Tag("INAM"));
    }
}

// Every width we write opens in sndfile-info and decodes in sox to the
// samples we gave.
TEST(WAVFileTest, EveryWidthWeWriteReadsTheSameInSox)
{
    REQUIRE_AUDIO_TOOLS();
    struct Case
    {
        AudioFormat format;
        const char* info;
    } cases[] = {
        // sndfile-info's format code: WAV, then unsigned 8, 16, 24, 32-bit, float
        {{1, 2, 8, 22050}, "Format      : 0x00010005"},
        {{1, 1, 16, 44100}, "Format      : 0x00010002"},
        {{1, 2, 24, 48000}, "Format      : 0x00010003"},
        {{1, 1, 32, 96000}, "Format      : 0x00010004"},
        {{3, 2, 32, 44100}, "Format      : 0x00010006"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.info);
        cantivo_test::TempDir dir;
        const std::string path = dir / "w.wav";
        // Bytes per frame, so 333 frames of 24-bit stereo need 6 * 333 = 1998 bytes.
        const int frameSize = c.format.channels * c.format.bits / 8;
        Bytes samples = Pattern(size_t(frameSize) * 333, c.format.bits);
        // Random bytes may form a NaN or a value far outside the range of samples, which needn't
        // survive a trip through sox. The values here run from -100 / 128 = -0.78125 to 96 / 128 =
        // 0.75 and are exact in a 32-bit float, so they can be compared bit for bit.
        if (c.format.kind == 3)
        {
            for (size_t i = 0; i < samples.size(); i += 4)
            {
                const float value = float(int(i % 200) - 100) / 128.0f;
                // The vector holds bytes, so the float is copied in rather than written through a
                // cast pointer.
                std::memcpy(&samples[i], &value, 4);
            }
        }
        WriteWav(path, c.format, samples, "Width test");
        const auto info = audio_test::Run("sndfile-info", {path});
        EXPECT_EQ(info.exitCode, 0) << info.output;
        EXPECT_NE(info.output.find(c.info), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Frames      : 333"), std::string::npos) << info.output;
        // Leaving out the first letter finds both "Error" and "error".
        EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
        EXPECT_EQ(audio_test::SoxRaw(path, dir.Path()), samples);
    }
}

// Every format kind writes its own tag into 'fmt '; sox reads the two
// companded kinds as what they are.
TEST(WAVFileTest, EveryKindWritesItsFormatTag)
{
    // Kinds without a tag of their own, 99 among them, are still accepted by Init and written with
    // tag 0. Note that 4 and 5 cross over: kind 4 becomes tag 7 and kind 5 becomes tag 6.
    struct Case
    {
        int kind;
        int tag;
        const char* soxEncoding; // null: not asked
    } cases[] = {
        {0, 0, nullptr}, {1, 1, "Signed Integer PCM"}, {2, 0, nullptr},  {3, 3, "Floating Point PCM"},
        {4, 7, "u-law"}, {5, 6, "A-law"},              {6, 2, nullptr},  {7, 0, nullptr},
        {99, 0, nullptr},
    };
    const bool haveSox = audio_test::HaveProgram("sox");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        cantivo_test::TempDir dir;
        const std::string path = dir / "k.wav";
        // Only kinds 1 and 3 need a width of their own; the rest use 8 bits. The sample block
        // below is sized from it, so each file has 100 mono frames.
        const int bits = c.kind == 1 ? 16 : c.kind == 3 ? 32 : 8;
        WriteWav(path, AudioFormat{uint32_t(c.kind), 1, uint16_t(bits), 8000}, Pattern(size_t(bits / 8) * 100));
        const Bytes b = ReadFileBytes(path);
        ASSERT_GE(b.size(), 22u);
        EXPECT_EQ(audio_test::Text(b, 12, 4), "fmt ");
        EXPECT_EQ(audio_test::LE16(b, 20), c.tag);
        // The tag in the file is checked on every machine; only the second opinion depends on sox
        // being there.
        if (c.soxEncoding != nullptr && haveSox)
        {
            const auto info = audio_test::Run("sox", {"--i", "-e", path});
            EXPECT_EQ(info.exitCode, 0) << info.output;
            // (after any warning about the short 'fmt ' of a float file)
            const std::vector<std::string> lines = cantivo_test::SplitLines(info.output);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.soxEncoding) << info.output;
        }
    }
}

// An odd 'data' chunk keeps its size n and gets a pad byte, so that the info
// list behind it is where every reader, ours included, looks for it.
TEST(WAVFileTest, OddDataIsPaddedAndTheNextChunkFound)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "odd.wav";
    WriteWav(path, AudioFormat{1, 1, 8, 8000}, Bytes{0x10, 0x20, 0x30}, "Odd");
    const Bytes b = ReadFileBytes(path);
    // 44 of header, 3 of samples, 1 pad byte, 12 of list header, 8 of INAM header and 4 for "Odd"
    // with its zero: 72 in all. The pad sits at 44 + 3 = 47, outside the data size of 3 but inside
    // the RIFF size of 64.
    ASSERT_EQ(b.size(), 44u + 3 + 1 + 12 + 8 + 4);
    EXPECT_EQ(audio_test::LE32(b, 40), 3u);
    EXPECT_EQ(b[47], 0);
    EXPECT_EQ(audio_test::Text(b, 48, 4), "LIST");
    EXPECT_EQ(audio_test::LE32(b, 4), uint32_t(b.size() - 8));
    WAVFile back(path.c_str(), WAVFile::kModeRead);
    ASSERT_EQ(back.InitCheck(), 0);
    EXPECT_STREQ(back.GetInfo(int(Tag("INAM"))), "Odd");
    // With nothing behind the data the pad byte ends the file.
    const std::string last = dir / "last.wav";
    WriteWav(last, AudioFormat{1, 1, 8, 8000}, Bytes{0x10, 0x20, 0x30});
    const Bytes l = ReadFileBytes(last);
    // 44 + 3 + 1 = 48, and the RIFF size of 40 counts the pad here as well.
    ASSERT_EQ(l.size(), 48u);
    EXPECT_EQ(audio_test::LE32(l, 4), 40u);
    EXPECT_EQ(audio_test::LE32(l, 40), 3u);
    if (audio_test::HaveProgram("sndfile-metadata-get"))
    {
        EXPECT_NE(audio_test::Run("sndfile-metadata-get", {"--str-title", path}).output.find("Odd"),
                  std::string::npos);
    }
}

TEST(WAVFileTest, HandBuiltFilesFollowTheChunkRules)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "h.wav";
    // An odd chunk before the data: recorded rounded up, data after the pad.
    Bytes chunks;
    Chunk(chunks, "fmt ", Fmt(1, 1, 8000, 16));
    Chunk(chunks, "abcd", Bytes{1, 2, 3});
    Chunk(chunks, "data", Bytes{1, 0, 2, 0, 3, 0});
    Bytes file = Riff(chunks);
    // The chunks alone make a file of fewer than 100 bytes. The zeros added here lie behind the
    // end that the RIFF size gives, so they belong to no chunk.
    file.resize(std::max<size_t>(file.size(), 100)); // past the identification size
    ASSERT_TRUE(WriteFileBytes(path, file));
    {
        WAVFile wav(path.c_str(), WAVFile::kModeRead);
        ASSERT_EQ(wav.InitCheck(), 0);
        RIFFDirEntry* odd = wav.GetDirectoryEntry(wav.FindDirectoryEntry(make_fourcc("abcd")));
        ASSERT_NE(odd, nullptr);
        EXPECT_EQ(odd->size, 4u);
        EXPECT_EQ(wav.LengthInFrames(), 3);
        short samples[3] = {};
        int count = 3;
        ASSERT_EQ(wav.ReadFrames(samples, &count), 0);
        // Missing the pad byte would move the data by one, and the samples would no longer come
        // out as 1, 2 and 3.
        EXPECT_EQ(samples[2], 3);
        EXPECT_TRUE(WAVFile::Identify(path.c_str()));
    }
    // Shorter than 100 bytes: valid, but not identified.
    ASSERT_TRUE(WriteFileBytes(path, Riff(chunks)));
    EXPECT_FALSE(WAVFile::Identify(path.c_str()));
    EXPECT_EQ(WAVFile(path.c_str(), 0).InitCheck(), 0);

    // The statuses differ by how far opening gets: -1 when the file can't be opened, -2 when it is
    // no RIFF file of type WAVE, including one cut off after 3 bytes, and -3 when it is a WAVE in
    // a format that the reader doesn't take.
    struct Case
    {
        Bytes file;
        int status;
    } cases[] = {
        {Riff(chunks, "AVI "), -2},
        {Bytes{'R', 'I', 'F'}, -2},
        {[]
         {
             Bytes c;
             Chunk(c, "fmt ", Fmt(7, 1, 8000, 8)); // µ-law
             Chunk(c, "data", Bytes{1, 2});
             return Riff(c);
         }(),
         -3},
        {[]
         {
             Bytes c;
             Chunk(c, "fmt ", Fmt(0xFFFE, 1, 8000, 16)); // extensible counts as PCM
             return Riff(c);
         }(),
         0},
        {Riff(Bytes{}), 0}, // no 'fmt ' at all opens
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteFileBytes(path, c.file));
        // Size of the file, to tell which case failed.
        EXPECT_EQ(WAVFile(path.c_str(), 0).InitCheck(), c.status) << c.file.size();
    }
    EXPECT_EQ(WAVFile((dir / "missing.wav").c_str(), 0).InitCheck(), -1);
}

// Fields past a short 'fmt ' chunk read as 0; nothing reads beyond it.
TEST(WAVFileTest, ShortFormatChunkReadsZeros)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "short.wav";
    Bytes chunks;
    // Four bytes hold just the tag 1 and the channel count 2; rate and bits would lie behind the
    // end of the chunk.
    Chunk(chunks, "fmt ", Bytes{1, 0, 2, 0});
    Chunk(chunks, "data", Bytes{1, 2, 3, 4});
    ASSERT_TRUE(WriteFileBytes(path, Riff(chunks)));
    WAVFile wav(path.c_str(), 0);
    ASSERT_EQ(wav.InitCheck(), 0);
    AudioFormat* format = wav.Format();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->channels, 2);
    EXPECT_EQ(format->bits, 0);
    EXPECT_EQ(format->sampleRate, 0);
    // With 0 bits there is no frame size, and everything that divides by it has to answer -1 too,
    // though the file itself opens with status 0.
    EXPECT_EQ(wav.FrameSize(), -1);
    EXPECT_EQ(wav.LengthInFrames(), -1);
    unsigned char buffer[8];
    int count = 1;
    EXPECT_EQ(wav.ReadFrames(buffer, &count), -1);
    ReadEverything(path);
}

TEST(WAVFileTest, SoxMadeFilesReadAsTheirSamples)
{
    REQUIRE_AUDIO_TOOLS();
    cantivo_test::TempDir dir;
    // 500 frames of 16-bit stereo, 4 bytes each.
    const Bytes raw = Pattern(4 * 500, 7);
    ASSERT_TRUE(WriteFileBytes(dir / "in.raw", raw));
    struct Case
    {
        std::vector<std::string> out;
        int status;
        uint32_t kind;
    } cases[] = {
        {{"-e", "signed", "-b", "16"}, 0, 1},
        {{"-e", "floating-point", "-b", "32"}, 0, 3},
        {{"-e", "u-law"}, -3, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.out[1]);
        const std::string path = dir / "sox.wav";
        std::vector<std::string> args = {"-t", "raw", "-e", "signed", "-b",          "16",
                                         "-c", "2",   "-r", "44100",  dir / "in.raw"};
        // sox applies options to the file named after them, so the output's encoding has to stand
        // between the input file and the output path.
        args.insert(args.end(), c.out.begin(), c.out.end());
        args.push_back(path);
        ASSERT_EQ(audio_test::Run("sox", args).exitCode, 0);
        WAVFile wav(path.c_str(), 0);
        EXPECT_EQ(wav.InitCheck(), c.status);
        ASSERT_NE(wav.Format(), nullptr);
        // A refused file still tells its kind: the u-law file has status -3 and reports kind 4.
        EXPECT_EQ(wav.Format()->kind, c.kind);
        if (c.status != 0)
            continue;
        EXPECT_EQ(wav.LengthInFrames(), 500);
        const Bytes expected = audio_test::SoxRaw(path, dir.Path());
        // The request for 10000 frames is far larger than this buffer, so the call is in bounds
        // only because the reader stops at the 500 frames of the file.
        Bytes got(expected.size() + 64);
        int count = 10000;
        ASSERT_EQ(wav.ReadFrames(got.data(), &count), 0);
        EXPECT_EQ(count, 500);
        got.resize(size_t(count * wav.FrameSize()));
        EXPECT_EQ(got, expected);
        // Only the 16-bit file keeps the bytes of the input. The float file holds the same sound
        // as other bytes, so it is compared with sox's own decoding alone.
        if (c.kind == 1)
        {
            EXPECT_EQ(got, raw);
        }
    }
}

TEST(WAVFileTest, GetInfoDescribesTheFile)
{
    REQUIRE_AUDIO_TOOLS();
    cantivo_test::TempDir dir;
    // One and two channels have names, three and four are given as numbers, and anything above
    // shares ">4-channel", as the file with 6 does.
    struct Case
    {
        std::vector<std::string> sox;
        const char* line;
    } cases[] = {
        {{"-r", "44100", "-c", "1", "-b", "16"}, "WAV mono 16-bit PCM @ 44100 Hz"},
        {{"-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32"},
         "WAV stereo 32-bit float @ 48000 Hz"},
        {{"-r", "8000", "-c", "3", "-b", "8"}, "WAV 3-channel 8-bit PCM @ 8000 Hz"},
        {{"-r", "8000", "-c", "4", "-b", "24"}, "WAV 4-channel 24-bit PCM @ 8000 Hz"},
        {{"-r", "8000", "-c", "6", "-b", "16"}, "WAV >4-channel 16-bit PCM @ 8000 Hz"},
    };
    for (const Case& c : cases)
    {
        const std::string path = dir / "g.wav";
        // With -n sox takes no input file, and synth makes the sound.
        std::vector<std::string> args = {"-n"};
        args.insert(args.end(), c.sox.begin(), c.sox.end());
        args.insert(args.end(), {path, "synth", "0.01", "sine", "440"});
        ASSERT_EQ(audio_test::Run("sox", args).exitCode, 0);
        char line[64] = {};
        EXPECT_TRUE(WAVFile::GetInfo(path.c_str(), line));
        EXPECT_STREQ(line, c.line);
    }
    char line[64] = {};
    // The line is filled on failure too, and its text tells a null path from a file that can't be
    // opened.
    EXPECT_FALSE(WAVFile::GetInfo(nullptr, line));
    EXPECT_STREQ(line, "WAV [prg error]");
    EXPECT_FALSE(WAVFile::GetInfo((dir / "missing.wav").c_str(), line));
    EXPECT_STREQ(line, "WAV [open error]");
}

TEST(WAVFileTest, LoopInfoComesFromTheSmplChunk)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "loop.wav";
    // Builds a file whose 'smpl' chunk has the given size. 60 bytes are the 36 fixed ones and a
    // single loop of 24, with the loop's start at 36 + 8 = 44 and its end at 48.
    auto make = [&](uint32_t loops, uint32_t start, uint32_t end, size_t size)
    {
        Bytes smpl(size, 0);
        auto put = [&](size_t at, uint32_t v)
        {
            // Stores the number low byte first and drops what lies past the chunk, so a 50-byte
            // chunk gets only half of the end field at 48.
            for (int i = 0; i < 4 && at + i < smpl.size(); i++)
                smpl[at + i] = uint8_t(v >> (8 * i));
        };
        put(28, loops); // number of sample loops
        put(44, start); // first loop's start
        put(48, end);   // and end
        Bytes chunks;
        Chunk(chunks, "fmt ", Fmt(1, 1, 44100, 16));
        Chunk(chunks, "smpl", smpl);
        Chunk(chunks, "data", Bytes(8, 0));
        return Riff(chunks);
    };
    // A loop that ends before it starts gives false, yet both numbers are still handed out, as
    // 3000 and 2000 show. Without a loop, or with a chunk too short for the end field (48 + 4 =
    // 52), both are 0.
    struct Case
    {
        Bytes file;
        bool result;
        unsigned long long start, end;
    } cases[] = {
        {make(1, 100, 2000, 60), true, 100, 2000},
        {make(1, 3000, 2000, 60), false, 3000, 2000},
        {make(0, 100, 2000, 60), false, 0, 0},
        {make(1, 100, 2000, 50), false, 0, 0}, // shorter than 52 bytes
        {Riff(Bytes{}), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteFileBytes(path, c.file));
        unsigned long long start = 0, end = 0;
        EXPECT_EQ(ReadLoopInfoFromWAV(path.c_str(), start, end), c.result);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    unsigned long long s = 0, e = 0;
    EXPECT_FALSE(ReadLoopInfoFromWAV((dir / "missing").c_str(), s, e));
}

// Mode 2 writes in place from the current frame; opening and closing alone
// leaves every byte as it was; only a last 'data' chunk grows.
TEST(WAVFileTest, UpdateInPlace)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "u.wav";
    // 200 bytes are 100 frames of 16-bit mono, with the info list directly behind them.
    const Bytes samples = WriteWav(path, AudioFormat{1, 1, 16, 8000}, Pattern(200), "Kept");
    const Bytes before = ReadFileBytes(path);
    {
        WAVFile file(path.c_str(), WAVFile::kModeUpdate);
        ASSERT_EQ(file.InitCheck(), 0);
    }
    EXPECT_EQ(ReadFileBytes(path), before);

    {
        WAVFile file(path.c_str(), WAVFile::kModeUpdate);
        const short two[2] = {0x1111, 0x2222};
        file.SeekToFrame(10);
        EXPECT_EQ(file.WriteFrames(two, 2), 0);
        // Frames 99 and 100 are asked for, but only 99 exists. The write is refused as a whole:
        // the comparison below shows that frame 99 wasn't changed either.
        file.SeekToFrame(99);
        EXPECT_EQ(file.WriteFrames(two, 2), -1); // the info list follows the data
    }
    Bytes expected = before;
    // Frame 10 starts 10 * 2 = 20 bytes into the data, and the data starts at 44.
    expected[44 + 20] = 0x11, expected[44 + 21] = 0x11, expected[44 + 22] = 0x22,
                  expected[44 + 23] = 0x22;
    EXPECT_EQ(ReadFileBytes(path), expected);

    // Without anything behind it the data grows, and the header follows.
    const std::string plain = dir / "p.wav";
    WriteWav(plain, AudioFormat{1, 1, 16, 8000}, Pattern(200));
    {
        WAVFile file(plain.c_str(), WAVFile::kModeUpdate);
        std::vector<short> more(50, 7);
        // Writing 50 frames from frame 90 on replaces the last 10 and adds 40, which makes 140.
        file.SeekToFrame(90);
        EXPECT_EQ(file.WriteFrames(more.data(), 50), 0);
        // The text comes after the growth, because a list behind the data would keep the data from
        // growing.
        EXPECT_EQ(file.AddInfo(Tag("INAM"), "Grown"), 0);
    }
    WAVFile grown(plain.c_str(), 0);
    ASSERT_EQ(grown.InitCheck(), 0);
    EXPECT_EQ(grown.LengthInFrames(), 140);
    EXPECT_STREQ(grown.GetInfo(int(Tag("INAM"))), "Grown");
    const Bytes b = ReadFileBytes(plain);
    EXPECT_EQ(audio_test::LE32(b, 4), uint32_t(b.size() - 8));
    if (audio_test::HaveProgram("sndfile-info"))
    {
        EXPECT_NE(audio_test::Run("sndfile-info", {plain}).output.find("Frames      : 140"),
                  std::string::npos);
    }
}

// Truncated at every byte and every header byte flipped: a status or a
// short read, never a crash or a read outside a buffer (ASan).
TEST(WAVFileTest, DamagedFilesNeverCrash)
{
    cantivo_test::TempDir dir;
    const std::string good = dir / "good.wav";
    Bytes chunks;
    Chunk(chunks, "fmt ", Fmt(1, 2, 44100, 16));
    Bytes smpl(60, 0);
    // One loop, from 0 to 9, so that the undamaged file has a valid loop and ReadLoopInfoFromWAV
    // gets as far as reading it.
    smpl[28] = 1, smpl[48] = 9;
    Chunk(chunks, "smpl", smpl);
    // The list stands before the data here, unlike in files of our writer, so the reader has to
    // get past it to find the frames.
    Bytes info;
    audio_test::PutText(info, "INFO");
    Chunk(info, "INAM", Bytes{'a', 'b', 'c', 0});
    Chunk(info, "ICMT", Bytes{'x', 'y', 'z'}); // no terminating zero
    Chunk(chunks, "LIST", info);
    Chunk(chunks, "data", Pattern(64));
    const Bytes file = Riff(chunks);
    const std::string path = dir / "bad.wav";
    // Runs from an empty file up to the whole one, so the undamaged file goes through the same
    // calls as well.
    for (size_t cut = 0; cut <= file.size(); cut++)
    {
        ASSERT_TRUE(WriteFileBytes(path, Bytes(file.begin(), file.begin() + long(cut))));
        ReadEverything(path);
    }
    // The last 64 bytes are sample values, and changing them wouldn't change how the file is
    // parsed.
    for (size_t at = 0; at < file.size() - 64; at++)
    {
        // A fresh copy each time, so exactly one byte is wrong: flipping the 16 of the bits field,
        // for example, gives 239.
        Bytes flipped = file;
        flipped[at] ^= 0xFF;
        ASSERT_TRUE(WriteFileBytes(path, flipped));
        ReadEverything(path);
    }
}

TEST(WAVFileTest, HostileSizesAndCounts)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "hostile.wav";
    // Sizes of 0xFFFFFFFF on every kind of chunk.
    for (const char* id : {"fmt ", "smpl", "data", "LIST", "JUNK"})
    {
        SCOPED_TRACE(id);
        Bytes chunks;
        Chunk(chunks, "fmt ", Fmt(1, 1, 8000, 16));
        // Written piece by piece, because Chunk would store the true size of the body. The body
        // starts with "INFO" so that the 'LIST' case also looks like an info list.
        audio_test::PutText(chunks, id);
        audio_test::PutLE32(chunks, 0xFFFFFFFFu);
        audio_test::PutText(chunks, "INFOabcd");
        Bytes file = Riff(chunks);
        // Bytes 4 to 7 hold the form's size. With that at its maximum too, the only real limit
        // left is the end of the file.
        std::memset(file.data() + 4, 0xFF, 4); // and the form's
        ASSERT_TRUE(WriteFileBytes(path, file));
        ReadEverything(path);
    }
    // 10,000 empty chunks before the data.
    {
        Bytes chunks;
        Chunk(chunks, "fmt ", Fmt(1, 1, 8000, 16));
        for (int i = 0; i < 10000; i++)
            Chunk(chunks, "none", Bytes{});
        // Reaching this chunk takes a directory that holds all 10,000 entries before it.
        Chunk(chunks, "data", Bytes{1, 0, 2, 0});
        ASSERT_TRUE(WriteFileBytes(path, Riff(chunks)));
        WAVFile wav(path.c_str(), 0);
        ASSERT_EQ(wav.InitCheck(), 0);
        EXPECT_EQ(wav.LengthInFrames(), 2);
    }
    // 100,000 nested lists: followed to a depth of 16, the rest kept whole.
    {
        const int depth = 100000;
        Bytes file;
        audio_test::PutText(file, "RIFF");
        // 4 for "WAVE", 12 for each list's id, size and "INFO", 8 + 16 for 'fmt ' and 8 + 2 for
        // 'data'.
        audio_test::PutLE32(file, uint32_t(4 + 12 * depth + 8 + 16 + 8 + 2));
        audio_test::PutText(file, "WAVE");
        Bytes tail;
        Chunk(tail, "fmt ", Fmt(1, 1, 8000, 16));
        Chunk(tail, "data", Bytes{5, 0});
        for (int i = 0; i < depth; i++)
        {
            audio_test::PutText(file, "LIST");
            // Each size covers its own "INFO", the lists still to come and the tail of 34 bytes.
            // The innermost list therefore has 4 + 0 + 34 = 38, and the outermost 4 + 12 * 99999 +
            // 34 = 1200026.
            audio_test::PutLE32(file, uint32_t(4 + 12 * (depth - 1 - i) + tail.size()));
            audio_test::PutText(file, "INFO");
        }
        // The tail comes after the last "INFO", which puts both chunks inside every one of the
        // lists.
        file.insert(file.end(), tail.begin(), tail.end());
        ASSERT_TRUE(WriteFileBytes(path, file));
        WAVFile wav(path.c_str(), 0);
        EXPECT_EQ(wav.InitCheck(), 0);
        int deepest = 0;
        // The directory has no count to ask for here; a null entry marks its end.
        for (int i = 0; wav.GetDirectoryEntry(i) != nullptr; i++)
            deepest = std::max(deepest, wav.GetDirectoryEntry(i)->depth);
        // One more than 16, for the entry of the list that is kept but not entered.
        EXPECT_EQ(deepest, 17);
        EXPECT_EQ(wav.Format(), nullptr); // the 'fmt ' lies inside the skipped lists
        ReadEverything(path);
    }
}
