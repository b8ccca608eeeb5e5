// The shared audio helpers and the media format records.
#include "AudioUtilities.h"
#include "MediaFormat.h"

#include "AudioFileSupport.h"
#include "TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using audio_test::Tag;

TEST(AudioUtilitiesTest, FourCharacterCodesAreTheBytesOnDisk)
{
    const unsigned char riff[4] = {'R', 'I', 'F', 'F'};
    uint32_t fromDisk;
    std::memcpy(&fromDisk, riff, 4);
    // Comparing with a memcpy of the bytes checks the order in memory, so the code can be written
    // to a file as it is. Tag puts the first letter in the highest byte and needs
    // HostToBigEndian32 to get there.
    EXPECT_EQ(make_fourcc("RIFF"), fromDisk);
    EXPECT_EQ(HostToBigEndian32(Tag("INAM")), make_fourcc("INAM"));
    // Expects a swap, so these values hold on a little-endian host.
    EXPECT_EQ(HostToBigEndian16(0x1234), 0x3412);
    EXPECT_EQ(HostToBigEndian32(0xAABBCCDD11223344ul), 0x44332211u); // only the low 32 bits
}

TEST(AudioUtilitiesTest, LittleEndianReadersTakeTheirWidthAndGiveZeroAtTheEnd)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "bytes";
    // Eleven bytes are exactly one read of 8, one of 2 and one of 1; the read after them meets the
    // end of the file.
    ASSERT_TRUE(cantivo_test::WriteFileBytes(path, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadLSB32(fd), 0x0807060504030201ull); // eight bytes, not four
    EXPECT_EQ(ReadLSB16(fd), 0x0A09u);
    EXPECT_EQ(ReadLSB8(fd), 0x0Bu);
    EXPECT_EQ(ReadLSB8(fd), 0u);
    close(fd);
    // The variants with a trailing underscore take a FILE* and must give the same values as those
    // on a descriptor.
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadLSB32_(file), 0x0807060504030201ull);
    EXPECT_EQ(ReadLSB16_(file), 0x0A09u);
    EXPECT_EQ(ReadLSB8_(file), 0x0Bu);
    EXPECT_EQ(ReadLSB16_(file), 0u);
    std::fclose(file);
}

TEST(AudioUtilitiesTest, BufferByteOrderConversionsWorkInPlace)
{
    unsigned char b16[4] = {1, 2, 3, 4};
    // The count is in samples, not bytes: 2 covers all four bytes. Source and destination are the
    // same buffer, so a sample's bytes must not be overwritten before they are read.
    ConvertBufferEndianness16(b16, b16, 2);
    EXPECT_EQ(std::vector<unsigned char>(b16, b16 + 4), (std::vector<unsigned char>{2, 1, 4, 3}));
    // The same swap again, which brings back the original order.
    ConvertUnsignedBigEndianBufferToPCM16(b16, b16, 2);
    EXPECT_EQ(std::vector<unsigned char>(b16, b16 + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    unsigned char b24[6] = {1, 2, 3, 4, 5, 6};
    // Three-byte samples exchange their outer bytes and keep the middle one.
    ConvertBufferEndianness24(b24, b24, 2);
    EXPECT_EQ(std::vector<unsigned char>(b24, b24 + 6),
              (std::vector<unsigned char>{3, 2, 1, 6, 5, 4}));
    unsigned char b32[4] = {1, 2, 3, 4}, out[4] = {};
    ConvertBufferEndianness32(b32, out, 1);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{4, 3, 2, 1}));
    ConvertBufferEndianness32(b32, out, 0); // nothing for count 0
    // A negative count must do nothing too; taken as unsigned it would run far past the buffer.
    ConvertBufferEndianness16(b16, b16, -3);
    EXPECT_EQ(b16[0], 1);
}

TEST(AudioUtilitiesTest, InterleavingHandlesWholeFramesOnly)
{
    // The size argument is the interleaved buffer's length in bytes. A stereo frame takes 4, so 6
    // bytes hold one frame and the odd 2 are left untouched.
    short left[2] = {1, 3}, right[2] = {2, 4};
    short dst[4] = {9, 9, 9, 9};
    Interleave_stereo_16_bit(dst, 3, left, right); // below 4 bytes: nothing
    EXPECT_EQ(dst[0], 9);
    Interleave_stereo_16_bit(dst, 6, left, right); // one frame
    EXPECT_EQ((std::vector<short>(dst, dst + 4)), (std::vector<short>{1, 2, 9, 9}));
    Interleave_stereo_16_bit(dst, 8, left, right);
    EXPECT_EQ((std::vector<short>(dst, dst + 4)), (std::vector<short>{1, 2, 3, 4}));
    short l[2] = {}, r[2] = {};
    // Passing null skips that channel while the other is still filled, so one side can be
    // extracted alone.
    Deinterleave_stereo_16_bit(dst, 8, nullptr, r);
    Deinterleave_stereo_16_bit(dst, 8, l, nullptr);
    EXPECT_EQ(l[1], 3);
    EXPECT_EQ(r[1], 4);

    short c[4][2] = {{1, 5}, {2, 6}, {3, 7}, {4, 8}};
    short quad[8] = {};
    // Four channels make a frame of 8 bytes, so 7 writes nothing and 16 gives two frames.
    Interleave_quad_16_bit(quad, 7, c[0], c[1], c[2], c[3]);
    EXPECT_EQ(quad[0], 0);
    Interleave_quad_16_bit(quad, 16, c[0], c[1], c[2], c[3]);
    EXPECT_EQ((std::vector<short>(quad, quad + 8)), (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8}));
    short back[4][2] = {};
    Deinterleave_quad_16_bit(quad, 16, back[0], back[1], nullptr, back[3]);
    EXPECT_EQ(back[3][1], 8);
    EXPECT_EQ(back[1][0], 2);
}

TEST(AudioUtilitiesTest, AddInt16SamplesSaturatesSymmetrically)
{
    short dst[4] = {30000, -30000, -32768, 5};
    short src[4] = {30000, -30000, 0, 7};
    AddInt16Samples(dst, src, 4);
    // The limits are 32767 and -32767. Sums of 60000 and -60000 stop there, and even -32768 with 0
    // added moves to -32767.
    EXPECT_EQ((std::vector<short>(dst, dst + 4)), (std::vector<short>{32767, -32767, -32767, 12}));
    // A null source or a count of 0 leaves the buffer alone: a further addition of 7 would turn
    // the 12 into 19.
    AddInt16Samples(dst, nullptr, 4);
    AddInt16Samples(dst, src, 0);
    EXPECT_EQ(dst[3], 12);
}

TEST(AudioUtilitiesTest, InvalidFilenameCharactersBecomeUnderscores)
{
    struct Case
    {
        const char* in;
        // Slashes and colons stay, so a whole path can be passed without losing its folders.
        const char* out;
    } cases[] = {{"a?b*c", "a_b_c"}, {"x/y:z", "x/y:z"}, {"\"<>|", "____"}, {"", ""}};
    for (const Case& c : cases)
    {
        // The replacement works in place, so each literal is first copied into a writable array.
        char text[16];
        std::strcpy(text, c.in);
        ReplaceInvalidFilenameCharacters(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(AudioUtilitiesTest, BLoadAndBSaveWholeFiles)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "blob";
    // Longer than the new content, so any old bytes left behind would show.
    ASSERT_TRUE(cantivo_test::WriteFileBytes(path, std::vector<unsigned char>(100, 'x')));
    chmod(path.c_str(), 0640);
    // Over a longer file only the new data is left, through a new file that
    // keeps the old one's permissions and leaves no temporary behind.
    EXPECT_EQ(BSave(path.c_str(), "abc", 3), 3);
    EXPECT_EQ(cantivo_test::ReadFileBytes(path), (std::vector<unsigned char>{'a', 'b', 'c'}));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The -A option lists hidden names as well, so a leftover temporary file would appear whatever
    // its name.
    EXPECT_EQ(cantivo_test::RunProgram("ls", {"-A", dir.Path()}).output, "blob\n");

    // This overload allocates the buffer and hands it to the caller, who releases it with free.
    // The one taking a buffer and a size reads no more than that size, here 2 of the 3 bytes.
    void* loaded = nullptr;
    EXPECT_EQ(BLoad(path.c_str(), &loaded), 3);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::memcmp(loaded, "abc", 3), 0);
    std::free(loaded);
    char small[2];
    EXPECT_EQ(BLoad(path.c_str(), small, 2), 2);
    EXPECT_EQ(small[1], 'b');

    // A known address in the pointer shows that a failed load returns 0 without touching the
    // caller's variable.
    void* untouched = &loaded;
    EXPECT_EQ(BLoad((dir / "missing").c_str(), &untouched), 0);
    EXPECT_EQ(untouched, &loaded);
    EXPECT_EQ(BLoad(dir.Path().c_str(), &untouched), 0); // a folder is no file
    EXPECT_EQ(BSave((dir / "no/such/folder").c_str(), "abc", 3), 0);
    EXPECT_EQ(BSave(dir.Path().c_str(), "abc", 3), 0); // the folder survives
    // Saving no bytes also returns 0, so the result alone does not tell an empty save from a
    // failed one.
    EXPECT_EQ(BSave((dir / "new").c_str(), "", 0), 0);
    EXPECT_TRUE(cantivo_test::ReadFileBytes(dir / "new").empty());
}

TEST(AudioUtilitiesTest, WaveFormatConversions)
{
    struct Case
    {
        uint16_t tag;
        uint32_t kind;
    } toKind[] = {{1, 1},      {2, 6},      {3, 3},    {6, 5}, {7, 4},
                  {0xFFFE, 1}, {0xFFFF, 1}, {0x55, 0}, {0, 0}};
    for (const Case& c : toKind)
    {
        RIFF_WAVEFORMATEX wave;
        // The field is signed, so 0xFFFE is stored as -2 and must still be recognised by the
        // conversion.
        wave.formatTag = static_cast<int16_t>(c.tag);
        wave.channels = 2;
        wave.samplesPerSec = 48000;
        wave.bitsPerSample = 24;
        AudioFormat format;
        ConvertWAVEFORMATEXtoAudioFormat(&wave, &format);
        EXPECT_EQ(format.kind, c.kind) << c.tag;
        EXPECT_EQ(format.channels, 2);
        EXPECT_EQ(format.bits, 24);
        EXPECT_EQ(format.sampleRate, 48000);
    }
    // Indexed by kind. Kinds 1 and 2 share tag 1, so converting there and back turns kind 2 into
    // kind 1; kinds without a tag give 0.
    const int16_t tagOfKind[] = {0, 1, 1, 3, 7, 6, 2, 0};
    for (uint32_t kind = 0; kind < 8; kind++)
    {
        AudioFormat format{kind, 3, 20, 22050};
        RIFF_WAVEFORMATEX wave;
        ConvertAudioFormatToWAVEFORMATEX(&format, &wave);
        EXPECT_EQ(wave.formatTag, tagOfKind[kind]) << kind;
        // Rounding to whole bytes comes before the channels: 27 / 8 gives 3 bytes per sample,
        // times 3 channels is 9. Multiplying first would give 81 / 8 = 10.
        EXPECT_EQ(wave.blockAlign, 9); // 3 × (20 + 7) / 8
        EXPECT_EQ(wave.avgBytesPerSec, 22050 * 9);
        EXPECT_EQ(wave.bitsPerSample, 20);
    }
    // Indexed by encoding: 4 and 5 have tags of their own, 6 and 7 share tag 2, and the others
    // give 0. Block size and byte rate are filled in even when the tag is 0.
    const int16_t tagOfEncoding[] = {0, 0, 0, 0, 7, 6, 2, 2, 0};
    for (uint32_t encoding = 0; encoding < 9; encoding++)
    {
        EncodedAudioFormat encoded;
        encoded.channels = 1;
        encoded.bits = 8;
        encoded.sampleRate = 8000;
        encoded.encoding = encoding;
        RIFF_WAVEFORMATEX wave;
        ConvertEncodedAudioFormatToWAVEFORMATEX(&encoded, &wave);
        EXPECT_EQ(wave.formatTag, tagOfEncoding[encoding]) << encoding;
        EXPECT_EQ(wave.blockAlign, 1);
        EXPECT_EQ(wave.avgBytesPerSec, 8000);
    }
}

TEST(AudioUtilitiesTest, MediaFormatComparisons)
{
    MediaFormat audioA, audioB;
    audioA.type = audioB.type = kMediaRawAudio;
    audioA.rawAudio = AudioFormat{1, 2, 16, 44100};
    audioB.rawAudio = AudioFormat{1, 2, 16, 48000};
    // The full comparison includes the sample rate, the basic one ignores it.
    EXPECT_FALSE(AreSameMediaFormats(&audioA, &audioB));
    EXPECT_TRUE(AreSameBasicMediaFormats(&audioA, &audioB));
    audioB.rawAudio.sampleRate = 44100;
    EXPECT_TRUE(AreSameMediaFormats(&audioA, &audioB));

    MediaFormat encA, encB;
    encA.type = encB.type = kMediaEncodedAudio;
    encA.encodedAudio.encoding = encB.encodedAudio.encoding = 4;
    encA.encodedAudio.sampleRate = 8000; // not compared
    EXPECT_TRUE(AreSameMediaFormats(&encA, &encB));
    EXPECT_FALSE(AreSameMediaFormats(&encA, &audioA));

    MediaFormat raw, coded;
    raw.type = kMediaRawVideo;
    raw.rawVideo = RawVideoFormat{0x4000, 640, 480};
    coded.type = kMediaEncodedVideo;
    coded.encodedVideo.width = 640;
    coded.encodedVideo.height = 480;
    coded.encodedVideo.codec[0] = 7;
    // Width and height are compared across raw and encoded video; a format that is not video never
    // matches.
    EXPECT_TRUE(AreSameVideoSize(&raw, &coded));
    EXPECT_FALSE(AreSameVideoSize(&raw, &audioA));
    EXPECT_FALSE(AreSameMediaFormats(&raw, &coded)); // types differ
    MediaFormat coded2 = coded;
    coded2.encodedVideo.codec[1] = 1;
    EXPECT_FALSE(AreSameMediaFormats(&coded, &coded2));
    // Differing codec bytes matter to the full comparison alone.
    EXPECT_TRUE(AreSameBasicMediaFormats(&coded, &coded2));

    MediaFormat unknownA, unknownB;
    // Two formats of the same unrecognised type still count as different, in both comparisons.
    unknownA.type = unknownB.type = 5;
    EXPECT_FALSE(AreSameMediaFormats(&unknownA, &unknownB));
    EXPECT_FALSE(AreSameBasicMediaFormats(&unknownA, &unknownB));

    struct Case
    {
        // Pixel formats map to 2, 3 or 4 bytes per pixel, and 640 × 480 at 2 bytes is 614400.
        // Format 0 counts as 4 bytes.
        uint32_t pixel;
        int64_t bytes;
    } sizes[] = {{0x4000, 2}, {0x4001, 2}, {0x4004, 2}, {0x4020, 2}, {0x4021, 2}, {0x4024, 2},
                 {3, 3},      {5, 3},      {0x4003, 3}, {0x4023, 3}, {0, 4},      {0x4002, 4}};
    for (const Case& c : sizes)
    {
        raw.rawVideo.pixelFormat = c.pixel;
        EXPECT_EQ(RawImageSize(&raw), 640 * 480 * c.bytes) << c.pixel;
    }
    EXPECT_EQ(RawImageSize(&audioA), 0);
    // Encoded video is sized by its own pixel format, as if decoded: 640 × 480 × 3 = 921600 bytes.
    coded.encodedVideo.pixelFormat = 3;
    EXPECT_EQ(RawImageSize(&coded), 640 * 480 * 3);
}
