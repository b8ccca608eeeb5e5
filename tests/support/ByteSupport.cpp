/*
 * Builds little-endian test records and compares them through Difference, whose empty result means
 * equal. ExpectSameBytes and ExpectGolden both expect that empty text, so a mismatch shows its
 * offset or the two sizes in the test's failure message.
 */
#include "ByteSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cantivo_test
{

void Put16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(Bytes& out, uint32_t value)
{
    // 0x11223344 is appended as 44 33 22 11, whatever the machine's byte order.
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void Set32(Bytes& bytes, size_t at, uint32_t value)
{
    // at() throws when the offset runs past the end, so the record never grows here.
    for (size_t i = 0; i < 4; i++)
        bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    // Copies the bit pattern rather than converting the value: 1.0f gives 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Cut(const Bytes& bytes, size_t size)
{
    // size must not exceed bytes.size(); nothing checks it here.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// Takes the record by value, so the caller's good copy stays unchanged.
Bytes Patched(Bytes bytes, size_t at, const Bytes& patch)
{
    for (size_t i = 0; i < patch.size(); i++)
        bytes.at(at + i) = patch[i];
    return bytes;
}

Bytes TextBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string AsText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string Difference(const Bytes& actual, const Bytes& expected)
{
    const size_t n = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < n; i++)
    {
        if (actual[i] != expected[i])
            return "first difference at offset " + std::to_string(i) + ": " +
                   std::to_string(actual[i]) + " instead of " + std::to_string(expected[i]);
    }
    // Reached only when the shorter input is a prefix of the longer.
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    return "";
}

void ExpectSameBytes(const Bytes& actual, const Bytes& expected)
{
    EXPECT_EQ(Difference(actual, expected), "");
}

void ExpectGolden(const Bytes& bytes, const std::string& relative)
{
    const std::string path = DataPath(relative);
    if (const char* update = std::getenv("CANTIVO_UPDATE_GOLDEN"); update && update[0] == '1')
    {
        // After a successful rewrite the file is still read back and compared below.
        ASSERT_TRUE(WriteFileBytes(path, bytes));
    }
    const Bytes golden = ReadFileBytes(path);
    // An empty golden fails even after an update; ASSERT leaves only this function, not the
    // calling test.
    ASSERT_FALSE(golden.empty()) << path;
    EXPECT_EQ(Difference(bytes, golden), "") << path;
}

} // namespace cantivo_test
