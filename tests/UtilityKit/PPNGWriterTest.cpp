/*
 * Encodes small bitmaps with EncodePNG and WritePNG and checks the result with a separate reader
 * rather than against stored files. Decode walks the chunks of the output, fills a Decoded and
 * leaves the inflated rows with their filter bytes, which the first test compares with the colours
 * it set. The refusal test checks that a failed encode leaves the output vector alone. The file
 * test compares the written bytes with those of EncodePNG, so it relies on the first test for
 * their correctness.
 */
#include "PPNGWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "PBufferWindow.h"
#include "TestSupport.h"

namespace
{

using cantivo_test::ReadFileBytes;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

// PNG stores integers big-endian. Each byte is widened before its shift, because a byte of 0x80 or
// more moved up by 24 would not fit a signed int. The caller must make sure that four bytes exist
// at this offset.
uint32_t BE32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           uint32_t(b[at + 3]);
}

struct Decoded
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> header; // IHDR data
    std::vector<uint8_t> rows;   // inflated IDAT data, filter bytes included
    std::vector<std::string> chunkTypes;
};

// A strict reader: checks the signature, every chunk's bounds and CRC, and
// inflates the concatenated IDAT data.
::testing::AssertionResult Decode(const std::vector<uint8_t>& png, Decoded& d)
{
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || !std::equal(kSig, kSig + 8, png.begin()))
        return ::testing::AssertionFailure() << "bad signature";
    std::vector<uint8_t> idat;
    size_t at = 8;
    while (at < png.size())
    {
        // Twelve bytes is the smallest chunk: length, type and CRC of four bytes each, with no
        // data.
        if (png.size() - at < 12)
            return ::testing::AssertionFailure() << "truncated chunk at " << at;
        const uint32_t len = BE32(png, at);
        // The check above keeps this subtraction from wrapping. Adding len to the offset instead
        // could overflow where size_t has 32 bits.
        if (len > png.size() - at - 12)
            return ::testing::AssertionFailure() << "chunk past the end at " << at;
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        // The CRC covers the type and the data but not the length field, hence the start at 4 and
        // the count 4 + len.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + at + 4, 4 + len));
        if (crc != BE32(png, at + 8 + len))
            return ::testing::AssertionFailure() << "bad CRC in " << type;
        d.chunkTypes.push_back(type);
        const auto data = png.begin() + at + 8;
        if (type == "IHDR")
            d.header.assign(data, data + len);
        else if (type == "IDAT")
            idat.insert(idat.end(), data, data + len);
        at += 12 + len;
    }
    if (d.header.size() != 13)
        return ::testing::AssertionFailure() << "IHDR size " << d.header.size();
    d.width = BE32(d.header, 0);
    d.height = BE32(d.header, 4);
    // Each row is one filter byte and four bytes per pixel: 3 by 2 pixels give 2 * 13 = 26 bytes.
    uLongf size = static_cast<uLongf>(d.height * (d.width * 4 + 1));
    d.rows.assign(size, 0);
    // On return size holds the bytes really produced, so a stream that is too short fails the
    // second test; one that is too long already fails in uncompress.
    if (uncompress(d.rows.data(), &size, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
        size != d.rows.size())
        return ::testing::AssertionFailure() << "IDAT does not inflate to the image size";
    return ::testing::AssertionSuccess();
}

TEST(PPNGWriter, EncodesStraightRGBARowsWithFilterZero)
{
    PBufferWindow bitmap(PRect(0, 0, 3, 2), 4);
    // Written as 0xAARRGGBB. The partly transparent values would change if the encoder multiplied
    // colour by alpha.
    const uint32_t colours[6] = {0xFF112233, 0x80FF0000, 0x00000000,
                                 0x01020304, 0xFFFFFFFF, 0x7F00FF00};
    for (int i = 0; i < 6; ++i)
        bitmap.SetPixel(i % 3, i / 3, colours[i]);

    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePNG(bitmap, png));
    Decoded d;
    ASSERT_TRUE(Decode(png, d));
    EXPECT_EQ((std::vector<std::string>{"IHDR", "IDAT", "IEND"}), d.chunkTypes);
    EXPECT_EQ(3u, d.width);
    EXPECT_EQ(2u, d.height);
    // Depth 8, colour type 6 (RGBA), deflate, filter method 0, no interlace.
    EXPECT_EQ((std::vector<uint8_t>{8, 6, 0, 0, 0}),
              std::vector<uint8_t>(d.header.begin() + 8, d.header.end()));
    for (int y = 0; y < 2; ++y)
    {
        EXPECT_EQ(0, d.rows[y * 13]) << "row " << y << " filter";
        for (int x = 0; x < 3; ++x)
        {
            const uint32_t c = colours[y * 3 + x];
            const uint8_t* p = &d.rows[y * 13 + 1 + x * 4];
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            EXPECT_EQ(uint8_t(c >> 16), p[0]);
            EXPECT_EQ(uint8_t(c >> 8), p[1]);
            EXPECT_EQ(uint8_t(c), p[2]);
            EXPECT_EQ(uint8_t(c >> 24), p[3]);
        }
    }
}

TEST(PPNGWriter, RefusesBitmapsItCannotWrite)
{
    PBufferWindow empty;
    PBufferWindow coverage(PRect(0, 0, 4, 4), 1);
    PBufferWindow noMemory(PRect(0, 0, 4, 4), 4, nullptr);
    const PBufferWindow* cases[] = {&empty, &coverage, &noMemory};
    for (const PBufferWindow* b : cases)
    {
        // The 42 is a marker: it must survive a refused encode.
        std::vector<uint8_t> out = {42};
        EXPECT_FALSE(EncodePNG(*b, out));
        EXPECT_EQ(std::vector<uint8_t>{42}, out);
    }
}

TEST(PPNGWriter, WritesThroughATemporaryFileAndKeepsTheOldFileOnFailure)
{
    TempDir dir;
    PBufferWindow bitmap(PRect(0, 0, 5, 1), 4);
    bitmap.SetPixel(2, 0, 0xFF00FF00);
    const std::string path = dir / "out.png";
    // An old file is already there, so the first write also has to replace it.
    ASSERT_TRUE(WriteFileBytes(path, {1, 2, 3}));

    ASSERT_TRUE(WritePNG(bitmap, path.c_str()));
    std::vector<uint8_t> expected;
    ASSERT_TRUE(EncodePNG(bitmap, expected));
    EXPECT_EQ(expected, ReadFileBytes(path));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(1, files) << "a temporary file was left behind";

    PBufferWindow empty;
    EXPECT_FALSE(WritePNG(empty, path.c_str()));
    EXPECT_EQ(expected, ReadFileBytes(path));
    EXPECT_FALSE(WritePNG(bitmap, (dir / "missing/out.png").c_str()));
    EXPECT_FALSE(WritePNG(bitmap, nullptr));
}

} // namespace
