#pragma once
// Byte helpers of the record tests: little-endian writers for hand-written
// records, the cut and patched copies of a good record that the malformed
// input ladders are made of, and comparisons that name the first differing
// byte instead of printing two walls of bytes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cantivo_test
{

using Bytes = std::vector<unsigned char>;

// Appends the value, least significant byte first.
void Put16(Bytes& out, uint16_t value);
void Put32(Bytes& out, uint32_t value);
// Overwrites the four bytes at the offset, least significant first.
void Set32(Bytes& bytes, size_t at, uint32_t value);
uint32_t FloatBits(float value);

Bytes Join(std::initializer_list<Bytes> parts);
// The first size bytes of a record.
Bytes Cut(const Bytes& bytes, size_t size);
// The record with the patch written over it from the offset on.
Bytes Patched(Bytes bytes, size_t at, const Bytes& patch);

// The characters of a text as bytes, and back.
Bytes TextBytes(const std::string& text);
std::string AsText(const Bytes& bytes);

// Empty when equal, else where the two first differ (or their sizes).
std::string Difference(const Bytes& actual, const Bytes& expected);
void ExpectSameBytes(const Bytes& actual, const Bytes& expected);

// Compares with a golden file under tests/; CANTIVO_UPDATE_GOLDEN=1 rewrites
// it instead (a reviewed change).
void ExpectGolden(const Bytes& bytes, const std::string& relative);

} // namespace cantivo_test
