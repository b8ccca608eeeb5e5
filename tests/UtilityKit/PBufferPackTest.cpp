// Packed records: layout, round trips, the 'enc0' scramble, interchange with
// Python's zlib, and damaged records.
#include "PBuffer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

using namespace cantivo_test;

namespace
{

// Text-like bytes: compressible, but not trivially so.
std::vector<unsigned char> SampleBytes(int count, uint32_t seed = 1)
{
    // The modulus below must match these seven entries. The copy loop stops at a NUL, so no piece
    // can hold a zero byte; one with two control characters keeps the data from being pure text.
    static const char* words[] = {"chord ", "scale ",   "motive ", "C4 ",
                                  "Dm7 ",   "\x01\x02", "rest "};
    std::vector<unsigned char> bytes;
    // The bytes depend on count and seed alone, so a test can call this twice and get the same
    // data. With seed 1 the first state is 1015568748: its top byte 60 gives 60 % 7 = 4, the piece
    // "Dm7 ", and its low byte 108 adds no odd byte.
    uint32_t state = seed;
    while (static_cast<int>(bytes.size()) < count)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The word is chosen
        // from the top byte because the low bits of such a generator repeat after short cycles.
        state = state * 1664525u + 1013904223u;
        const char* word = words[(state >> 24) % 7];
        for (const char* c = word; *c != 0 && static_cast<int>(bytes.size()) < count; c++)
            bytes.push_back(static_cast<unsigned char>(*c));
        // About one round in thirteen (20 of 256) adds an arbitrary byte, which breaks up the
        // repeated words.
        if ((state & 0xFF) < 20)
            bytes.push_back(static_cast<unsigned char>(state >> 8));
    }
    // The odd byte is pushed without a look at count, so the vector can be one byte too long here.
    bytes.resize(static_cast<size_t>(count));
    return bytes;
}

// The cursor goes behind the last byte, so the whole input counts as written and Zip packs all of
// it.
PBuffer BufferOf(const std::vector<unsigned char>& bytes)
{
    PBuffer buffer;
    buffer.SetTo(bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(bytes.size()));
    return buffer;
}

// Takes the written part alone; the growth room a buffer may hold behind it would spoil
// comparisons.
std::vector<unsigned char> Written(const PBuffer& buffer)
{
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Everything up to the capacity, where Unzip leaves the result.
std::vector<unsigned char> Contents(const PBuffer& buffer)
{
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.Capacity());
}

// Copied with memcpy because a word may stand at an offset that is not a multiple of four.
int32_t WordAt(const PBuffer& buffer, int offset)
{
    int32_t value;
    std::memcpy(&value, buffer.Data() + offset, 4);
    return value;
}

// A record's bytes as a buffer over a private copy, cursor 0, capacity exact.
PBuffer RecordFrom(const std::vector<unsigned char>& bytes)
{
    // Cursor 0 lets Unzip start at the magic. With the capacity equal to the byte count, a record
    // cut short ends exactly where the storage ends, without zeroed room behind it that could pass
    // for data.
    PBuffer record;
    record.SetTo(bytes.data(), static_cast<int>(bytes.size()), 0);
    return record;
}

// EXPECT rather than ASSERT, since the ASSERT macros return without a value and do not compile in
// a function that returns one.
std::vector<unsigned char> ZipBytes(const std::vector<unsigned char>& data, unsigned int magic)
{
    PBuffer packed;
    EXPECT_EQ(0, BufferOf(data).Zip(packed, magic));
    return Written(packed);
}

} // namespace

// Pins the layout: magic at 0, unpacked size at 4, stream length at 8 and the stream itself from
// 12. Files already written depend on these offsets.
TEST(PBufferPack, ZipLayoutAndRoundTripWithSongMagic)
{
    std::vector<unsigned char> data = SampleBytes(1000);
    PBuffer source = BufferOf(data);
    PBuffer packed;
    ASSERT_EQ(0, source.Zip(packed, PBuffer::kZipMagicSong));

    // 'Sng5' reads reversed in the file.
    EXPECT_EQ(0, std::memcmp(packed.Data(), "5gnS", 4));
    EXPECT_EQ(1000, WordAt(packed, 4));
    int32_t streamLength = WordAt(packed, 8);
    EXPECT_GT(streamLength, 8);
    // Zip leaves the cursor behind the record: 12 header bytes plus the stream.
    EXPECT_EQ(streamLength + 12, packed.Cursor());
    // An unscrambled zlib stream at the default level starts 78 9C.
    EXPECT_EQ(0x78, packed[12]);
    EXPECT_EQ(0x9C, packed[13]);

    // Unzip reads from the cursor, which Zip left at the end, so the record has to be rewound
    // first.
    packed.SetCursor(0);
    PBuffer unpacked;
    ASSERT_EQ(0, unpacked.Unzip(packed, false));
    // The result is reported through the capacity, while the cursor goes to 0 so that the caller
    // can read from the start.
    EXPECT_EQ(1000, unpacked.Capacity());
    EXPECT_EQ(0, unpacked.Cursor());
    EXPECT_EQ(0, std::memcmp(unpacked.Data(), data.data(), 1000));
    // The record's cursor has moved over the header and the stream, ready for whatever follows it
    // in a larger file.
    EXPECT_EQ(streamLength + 12, packed.Cursor());
}

// Zipped() passes no magic and gets the scrambled form. Two unpackings of one record must agree,
// which would fail if the first had unscrambled the record's own bytes in place.
TEST(PBufferPack, DefaultMagicScramblesAndSourceStaysUntouched)
{
    std::vector<unsigned char> data = SampleBytes(3000);
    PBuffer packed = BufferOf(data).Zipped();
    EXPECT_EQ(0, std::memcmp(packed.Data(), "0cne", 4));
    // The plain stream would start 78 9C; the scramble hides it.
    EXPECT_FALSE(packed[12] == 0x78 && packed[13] == 0x9C);

    std::vector<unsigned char> before = Written(packed);
    packed.SetCursor(0);
    PBuffer unpacked;
    ASSERT_EQ(0, unpacked.Unzip(packed, false));
    EXPECT_EQ(data, Contents(unpacked));
    // The scramble is undone on a copy: the caller's record is unchanged and
    // can be unpacked again.
    EXPECT_EQ(before, Written(packed));
    // The first Unzip moved the cursor past the record, so it is set back for the second.
    packed.SetCursor(0);
    PBuffer again;
    EXPECT_EQ(0, again.Unzip(packed, false));
    EXPECT_TRUE(again == unpacked);

    // A caller that consumed the magic itself gets no unscrambling, so a
    // scrambled stream does not inflate.
    packed.SetCursor(4);
    PBuffer consumed;
    EXPECT_EQ(-1, consumed.Unzip(packed, true));
}

// A caller may read the magic first to decide what it has, then hand over the rest. This works for
// records whose magic does not ask for scrambling.
TEST(PBufferPack, MagicConsumedByCallerOnPlainRecord)
{
    std::vector<unsigned char> data = SampleBytes(500);
    PBuffer record = RecordFrom(ZipBytes(data, PBuffer::kZipMagicLibrary));
    int32_t magic = 0;
    // Reading the magic moves the cursor to 4, the first size word, where Unzip with true expects
    // it.
    record -= magic;
    ASSERT_EQ(PBuffer::kZipMagicLibrary, magic);
    EXPECT_EQ(0, std::memcmp(record.Data(), "TACD", 4));
    PBuffer unpacked;
    ASSERT_EQ(0, unpacked.Unzip(record, true));
    EXPECT_EQ(0, std::memcmp(unpacked.Data(), data.data(), data.size()));
}

// Magic 0 stands for the default: both calls must give byte-identical records, header included.
TEST(PBufferPack, ExplicitEnc0MagicIsScrambledLikeTheDefault)
{
    std::vector<unsigned char> data = SampleBytes(800);
    EXPECT_EQ(ZipBytes(data, 0), ZipBytes(data, PBuffer::kZipMagicDefault));
    PBuffer record = RecordFrom(ZipBytes(data, PBuffer::kZipMagicDefault));
    PBuffer unpacked = record.Unzipped();
    ASSERT_EQ(800, unpacked.Capacity());
    EXPECT_EQ(0, std::memcmp(unpacked.Data(), data.data(), 800));
}

// Even no input gives a valid record, since an empty zlib stream still has a header and a
// checksum. Unzip must then report success with capacity 0 instead of treating size 0 as damage.
TEST(PBufferPack, EmptyAndTinyInputs)
{
    for (int size : {0, 1, 7, 8, 9})
    {
        SCOPED_TRACE(size);
        std::vector<unsigned char> data = SampleBytes(size);
        for (unsigned int magic : {0u, static_cast<unsigned int>(PBuffer::kZipMagicSong)})
        {
            PBuffer record = RecordFrom(ZipBytes(data, magic));
            PBuffer unpacked;
            ASSERT_EQ(0, unpacked.Unzip(record, false));
            EXPECT_EQ(size, unpacked.Capacity());
            EXPECT_EQ(0, unpacked.Cursor());
            // An empty vector may return a null pointer from data(), which memcmp must not be
            // given even for length 0.
            if (size > 0)
            {
                EXPECT_EQ(0, std::memcmp(unpacked.Data(), data.data(), data.size()));
            }
        }
    }
}

// The target starts with 4 + 10 written bytes and its cursor at 14. Zip ignores both: the result
// equals a record packed into a fresh buffer, with no remains in front or behind.
TEST(PBufferPack, ZipWritesFromOffsetZeroOfAnyTarget)
{
    std::vector<unsigned char> data = SampleBytes(400);
    PBuffer target;
    target += 12345;
    target += "left over";
    ASSERT_EQ(0, BufferOf(data).Zip(target, PBuffer::kZipMagicSong));
    EXPECT_EQ(ZipBytes(data, PBuffer::kZipMagicSong), Written(target));

    // A target over someone else's bytes moves to its own storage.
    unsigned char foreignBytes[16] = {};
    // The record needs 12 header bytes plus the stream, more than these 16 can hold, so the buffer
    // has to allocate.
    PBuffer foreignTarget(foreignBytes, sizeof(foreignBytes));
    ASSERT_EQ(0, BufferOf(data).Zip(foreignTarget, PBuffer::kZipMagicSong));
    EXPECT_EQ(Written(target), Written(foreignTarget));
    // A record written in place would have put '5' here.
    EXPECT_EQ(0, foreignBytes[0]);
}

TEST(PBufferPack, ZipRefusesWhatUnzipWouldRefuse)
{
    PBuffer huge(PBuffer::kMaxUnpackedSize + 1);
    // A new buffer's cursor is 0, which would make this an empty input. Moving it to the capacity
    // makes all kMaxUnpackedSize + 1 bytes count, one more than the limit allows.
    huge.SetCursor(huge.Capacity());
    PBuffer target;
    EXPECT_EQ(-1, huge.Zip(target, 0));
    // The refusal comes before anything is written to the target.
    EXPECT_EQ(0, target.Cursor());
}

// In a buffer that is already larger than the result the capacity stays, so it does not tell the
// unpacked length there. Only a buffer that had to grow, or an exact one, gives the length that
// way.
TEST(PBufferPack, UnzipReplacesContentsAndNeverShrinks)
{
    std::vector<unsigned char> data = SampleBytes(100);
    PBuffer record = RecordFrom(ZipBytes(data, 0));
    PBuffer big(5000);
    std::memset(big.Data(), 0xAB, 5000);
    big.SetCursor(77);
    ASSERT_EQ(0, big.Unzip(record, false));
    EXPECT_EQ(5000, big.Capacity());
    EXPECT_EQ(0, big.Cursor());
    EXPECT_EQ(0, std::memcmp(big.Data(), data.data(), 100));
    // Byte 100 is the first behind the data and keeps its old value: the rest of the buffer is not
    // cleared.
    EXPECT_EQ(0xAB, big[100]);
}

TEST(PBufferPack, ZipStreamReadsInPython)
{
    TempDir dir;
    std::vector<unsigned char> data = SampleBytes(20000, 7);
    struct Case
    {
        unsigned int magic;
        const char* fileMagic;
    };
    const Case cases[] = {
        {0, "0cne"},
        {static_cast<unsigned int>(PBuffer::kZipMagicLibrary), "TACD"},
        {static_cast<unsigned int>(PBuffer::kZipMagicSong), "5gnS"},
    };
    // After the command word the script takes three arguments per record: file, offset of the
    // record and output file.
    std::vector<std::string> args = {"unpack"};
    std::string expectedOutput;
    for (const Case& c : cases)
    {
        // The record stands at an offset inside a larger file, as in a song.
        PBuffer file;
        file += "header";
        file += 42;
        // "header" with its NUL takes 7 bytes and the int 4, so the record starts at 11, an odd
        // offset that no reader may assume away.
        int offset = file.Cursor();
        // Appending a buffer with += adds its bare bytes without a count, so the magic stands
        // directly at the noted offset.
        file += BufferOf(ZipBytes(data, c.magic));
        std::string name = dir / c.fileMagic;
        ASSERT_EQ(0, file.Save(name.c_str()));
        args.insert(args.end(), {name, std::to_string(offset), name + ".out"});
        // The script prints the magic it found, one per line, in the order of the arguments.
        expectedOutput += std::string(c.fileMagic) + "\n";
    }
    ProcessResult result = RunPython("UtilityKit/data/packed_record.py", args);
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ(expectedOutput, result.output);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fileMagic);
        // The / binds tighter than the +, so the suffix is added to the full path.
        EXPECT_EQ(data, ReadFileBytes(dir / c.fileMagic + ".out"));
    }
}

// Covers the other direction: two magics at four levels make eight files. Level 0 stores the data
// uncompressed, and the levels differ in the stream's second byte, so Unzip may not insist on 78
// 9C.
TEST(PBufferPack, UnzipsPythonRecordsAtEveryLevel)
{
    TempDir dir;
    std::vector<unsigned char> data = SampleBytes(30000, 3);
    ASSERT_TRUE(WriteFileBytes(dir / "in.bin", data));
    std::vector<std::string> args = {"pack"};
    std::vector<std::string> outputs;
    for (const char* magic : {"0cne", "TACD"})
    {
        for (int level : {0, 1, 6, 9})
        {
            outputs.push_back(dir / (std::string(magic) + std::to_string(level)));
            args.insert(args.end(), {dir / "in.bin", outputs.back(), std::to_string(level), magic});
        }
    }
    ProcessResult result = RunPython("UtilityKit/data/packed_record.py", args);
    ASSERT_EQ(0, result.exitCode) << result.output;
    for (const std::string& output : outputs)
    {
        SCOPED_TRACE(output);
        PBuffer record;
        ASSERT_EQ(0, record.Load(output.c_str()));
        PBuffer unpacked;
        ASSERT_EQ(0, unpacked.Unzip(record, false));
        EXPECT_EQ(data, Contents(unpacked));
        // Each file holds one record and nothing else, so the cursor must end at the file's end.
        EXPECT_EQ(record.Capacity(), record.Cursor());
    }
}

// ---- Damaged records ----

namespace
{

// Unzips bytes into a buffer holding a marker; the marker must survive a
// failure, and the record's bytes must never change.
int UnzipDamaged(const std::vector<unsigned char>& bytes, PBuffer& marker)
{
    // RecordFrom copies, so the comparison below sets the untouched input against what Unzip left
    // in the record.
    PBuffer record = RecordFrom(bytes);
    int result = marker.Unzip(record, false);
    EXPECT_EQ(bytes, Contents(record));
    return result;
}

// Four known bytes with the cursor behind them; ExpectMarker checks both, so a failed Unzip that
// moved the cursor or touched the storage shows.
PBuffer Marker()
{
    PBuffer marker;
    marker += 0x11223344;
    return marker;
}

void ExpectMarker(const PBuffer& marker)
{
    EXPECT_EQ(4, marker.Cursor());
    EXPECT_EQ(0x11223344, WordAt(marker, 0));
}

// The vector comes in by value: the caller's good record stays intact for the next case.
std::vector<unsigned char> WithWord(std::vector<unsigned char> bytes, int offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

} // namespace

// Offset 4 holds the unpacked size, offset 8 the packed size. A negative value turned into an
// unsigned length would become huge, so the sign has to be tested first.
TEST(PBufferPack, NegativeSizesAreRefused)
{
    std::vector<unsigned char> good = ZipBytes(SampleBytes(300), 0);
    for (int offset : {4, 8})
    {
        SCOPED_TRACE(offset);
        PBuffer record = RecordFrom(WithWord(good, offset, -1));
        PBuffer marker = Marker();
        EXPECT_EQ(-1, marker.Unzip(record, false));
        ExpectMarker(marker);
        // The header words stay consumed.
        EXPECT_EQ(12, record.Cursor());
    }
}

TEST(PBufferPack, EveryTruncationIsRefused)
{
    for (unsigned int magic : {0u, static_cast<unsigned int>(PBuffer::kZipMagicSong)})
    {
        std::vector<unsigned char> good = ZipBytes(SampleBytes(2000), magic);
        // Lengths 0 to 11 cut the header, longer ones the stream. At length 12 the header is
        // complete and promises a stream of which no byte is there.
        for (size_t length = 0; length < good.size(); length++)
        {
            SCOPED_TRACE(testing::Message() << "magic " << magic << " length " << length);
            std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(length));
            PBuffer marker = Marker();
            EXPECT_EQ(-1, UnzipDamaged(cut, marker));
            ExpectMarker(marker);
        }
    }
}

TEST(PBufferPack, WrongSizesAreRefused)
{
    std::vector<unsigned char> data = SampleBytes(2000);
    std::vector<unsigned char> good = ZipBytes(data, 0);
    // What remains after the 12 header bytes is the stream, the value stored at offset 8.
    int32_t packedSize = static_cast<int32_t>(good.size()) - 12;
    struct Case
    {
        const char* what;
        int offset;
        int32_t value;
    };
    // Each case changes one size word of a good record. Sizes off by one must fail in both
    // directions. The case four bytes short removes as much as the Adler-32 checksum at the end of
    // a zlib stream takes.
    const Case cases[] = {
        {"unpacked size one short", 4, 1999},
        {"unpacked size one over", 4, 2001},
        {"unpacked size over the cap", 4, PBuffer::kMaxUnpackedSize + 1},
        {"unpacked size INT_MAX", 4, INT32_MAX},
        {"packed size past the end", 8, packedSize + 1},
        {"packed size INT_MAX", 8, INT32_MAX},
        {"packed size cuts the stream", 8, packedSize - 4},
        {"packed size zero", 8, 0},
        // More than a deflate stream of this size can give: refused before
        // anything is allocated for it.
        {"unpacked size beyond the stream", 4, packedSize * 1032 + 65},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PBuffer marker = Marker();
        EXPECT_EQ(-1, UnzipDamaged(WithWord(good, c.offset, c.value), marker));
        ExpectMarker(marker);
    }

    // Trailing bytes inside the stated packed size are tolerated, as zlib's
    // own one-call reader tolerates them.
    std::vector<unsigned char> padded = good;
    padded.push_back(0);
    // The stated size must grow along with the data; otherwise the extra byte would lie outside
    // the record and test nothing.
    padded = WithWord(padded, 8, packedSize + 1);
    PBuffer unpacked;
    EXPECT_EQ(0, UnzipDamaged(padded, unpacked));
    EXPECT_EQ(0, std::memcmp(unpacked.Data(), data.data(), data.size()));
}

// The most compressible input still reads back under that bound.
TEST(PBufferPack, LongestExpansionStillUnzips)
{
    // Deflate cannot expand more than about 1032 to 1, so these 4194304 zeros need at least some
    // 4064 bytes. The record comes close to the limit Unzip applies, and a stricter limit would
    // refuse valid data.
    std::vector<unsigned char> zeros(4 << 20, 0);
    std::vector<unsigned char> packed = ZipBytes(zeros, 0);
    PBuffer unpacked;
    ASSERT_EQ(0, UnzipDamaged(packed, unpacked));
    EXPECT_EQ(zeros, Contents(unpacked));
}

TEST(PBufferPack, EveryFlippedByteIsRefused)
{
    // Magic bytes are not checked by Unzip (callers test them), except that
    // turning 'enc0' into something else stops the unscrambling.
    for (unsigned int magic : {0u, static_cast<unsigned int>(PBuffer::kZipMagicSong)})
    {
        std::vector<unsigned char> good = ZipBytes(SampleBytes(1500), magic);
        // For the song magic the loop starts at 4, because a changed magic there would still
        // unpack.
        for (size_t offset = magic == 0 ? 0 : 4; offset < good.size(); offset++)
        {
            SCOPED_TRACE(testing::Message() << "magic " << magic << " offset " << offset);
            std::vector<unsigned char> flipped = good;
            // Inverts all eight bits. In the unpacked size 1500 (0x5DC), for example, the low byte
            // DC becomes 23 and the header claims 1315.
            flipped[offset] ^= 0xFF;
            PBuffer marker = Marker();
            EXPECT_EQ(-1, UnzipDamaged(flipped, marker));
            ExpectMarker(marker);
        }
    }
}

TEST(PBufferPack, StreamLongerThanStatedIsRefused)
{
    // A valid stream of 2000 bytes under a header claiming 1000: inflating
    // must stop at the room it was given and report the mismatch.
    std::vector<unsigned char> data = SampleBytes(2000);
    // compressBound gives the largest size the stream can need; compress2 then replaces length
    // with the size it used, and the record is built from that.
    uLongf length = compressBound(2000);
    std::vector<unsigned char> stream(length);
    ASSERT_EQ(Z_OK, compress2(stream.data(), &length, data.data(), 2000, 6));
    std::vector<unsigned char> record(12 + length);
    // The song magic marks an unscrambled stream, so the zlib output can be put in as it is.
    std::memcpy(record.data(), "5gnS", 4);
    int32_t sizes[2] = {1000, static_cast<int32_t>(length)};
    std::memcpy(record.data() + 4, sizes, 8);
    std::memcpy(record.data() + 12, stream.data(), length);
    PBuffer marker = Marker();
    EXPECT_EQ(-1, UnzipDamaged(record, marker));
    ExpectMarker(marker);
}

// Unzipped() returns a buffer and no result code, so a failure shows as an empty buffer.
TEST(PBufferPack, UnzippedOfGarbageIsEmpty)
{
    std::vector<unsigned char> garbage = SampleBytes(64);
    PBuffer source = RecordFrom(garbage);
    PBuffer result = source.Unzipped();
    EXPECT_EQ(0, result.Capacity());
    EXPECT_EQ(0, result.Cursor());
}
