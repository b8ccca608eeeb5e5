/*
 * Pins down a musical time signature held as a numerator byte and a denominator byte: its texts
 * and accepted range, its equality, and the 32-bit word it is stored as. That word has the
 * numerator in bits 0-7, the denominator in bits 8-15 and version 1 in bits 24-31. The storage
 * tests fill a PBuffer, set its cursor to 0 and read with Unflatten, which returns 0 on success
 * and -1 on refusal. Validity governs the texts but not storage, so an invalid pair such as 0/255
 * survives a round trip.
 */
#include "Signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PBuffer.h"
#include "PString.h"

namespace
{

std::vector<unsigned char> Written(const PBuffer& buffer)
{
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// A buffer holding the one little-endian word.
PBuffer WordBuffer(uint32_t word)
{
    PBuffer buffer;
    buffer += static_cast<unsigned int>(word);
    buffer.SetCursor(0);
    return buffer;
}

} // namespace

TEST(Signature, TextsAndValidity)
{
    struct Case
    {
        int num, denom;
        const char* text;
        const char* numText;
        const char* denomText;
    };
    // Both edges of the range appear: numerators 1 and 16 pass while 0 and 17 do not, and
    // denominator 16 passes while 32 does not. One bad half turns both part texts into dashes.
    const Case cases[] = {
        {3, 4, "3/4", "3", "4"},       {4, 4, "4/4", "4", "4"}, {1, 1, "1/1", "1", "1"},
        {16, 16, "16/16", "16", "16"}, {6, 8, "6/8", "6", "8"}, {7, 2, "7/2", "7", "2"},
        {17, 4, "-/-", "-", "-"},      {0, 4, "-/-", "-", "-"}, {4, 3, "-/-", "-", "-"},
        {4, 32, "-/-", "-", "-"},      {4, 0, "-/-", "-", "-"}, {0, 255, "-/-", "-", "-"},
        {255, 4, "-/-", "-", "-"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.denom));
        const Signature sig(static_cast<uint8_t>(c.num), static_cast<uint8_t>(c.denom));
        EXPECT_EQ(sig.IsValid(), std::string(c.text) != "-/-");
        EXPECT_STREQ(sig.AsString().String(), c.text);
        EXPECT_STREQ(sig.NumeratorString().String(), c.numText);
        EXPECT_STREQ(sig.DenominatorString().String(), c.denomText);
    }
}

TEST(Signature, DenominatorIndex)
{
    // The index is the power of two, so 8 gives 3. 64, 3, 0 and 255 fall back to 2, the index of
    // 4, while 32 has its own index although IsValid refuses it.
    const std::pair<int, int> cases[] = {{1, 0},  {2, 1},  {4, 2}, {8, 3}, {16, 4},
                                         {32, 5}, {64, 2}, {3, 2}, {0, 2}, {255, 2}};
    for (const auto& [denom, index] : cases)
        EXPECT_EQ(Signature(4, static_cast<uint8_t>(denom)).DenominatorAsIndex(), index) << denom;
}

TEST(Signature, Comparison)
{
    EXPECT_TRUE(Signature(4, 4) == Signature(4, 4));
    EXPECT_FALSE(Signature(4, 4) != Signature(4, 4));
    EXPECT_TRUE(Signature(4, 4) != Signature(4, 8));
    EXPECT_TRUE(Signature(3, 4) != Signature(4, 4));
    EXPECT_EQ(Signature(), Signature(4, 4));
}

TEST(Signature, StoredWordBytes)
{
    PBuffer buffer;
    Signature(4, 4).Flatten(buffer);
    Signature(0, 255).Flatten(buffer);
    Signature(7, 8).Flatten(buffer);
    const std::vector<unsigned char> expected = {
        0x04, 0x04, 0x00, 0x01, // 4/4 = 0x01000404
        0x00, 0xFF, 0x00, 0x01, // host marker 0/255 = 0x0100FF00
        0x07, 0x08, 0x00, 0x01, // 7/8
    };
    EXPECT_EQ(Written(buffer), expected);
    EXPECT_EQ(Signature(4, 4).Word(), 0x01000404u);
}

TEST(Signature, RoundTripKeepsBothBytes)
{
    const Signature values[] = {{4, 4}, {3, 4}, {0, 255}, {17, 4}, {127, 254}, {1, 16}};
    PBuffer buffer;
    for (const Signature& s : values)
        s.Flatten(buffer);
    buffer.SetCursor(0);
    for (const Signature& s : values)
    {
        // 9/9 is not among the values, so a read that left its target alone would fail the
        // comparison.
        Signature read(9, 9);
        EXPECT_EQ(read.Unflatten(buffer), 0);
        EXPECT_EQ(read, s) << int(s.numerator) << "/" << int(s.denominator);
    }
}

TEST(Signature, UnflattenRefusesOtherVersionsAndKeepsTheValue)
{
    struct Case
    {
        const char* what;
        uint32_t word;
    };
    // The low bytes spell 3/4, unlike the 6/8 in the target, so a refusal that still stored them
    // would be caught.
    const Case cases[] = {
        {"version 0", 0x00000304u},
        {"version 2", 0x02000304u},
        {"version 255", 0xFF000304u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PBuffer buffer = WordBuffer(c.word);
        Signature sig(6, 8);
        EXPECT_EQ(sig.Unflatten(buffer), -1);
        EXPECT_EQ(sig, Signature(6, 8));
    }

    // At the end of the data the read yields 0, which is refused the same way.
    PBuffer empty;
    Signature sig(5, 4);
    EXPECT_EQ(sig.Unflatten(empty), -1);
    EXPECT_EQ(sig, Signature(5, 4));

    // A truncated word is not taken either.
    const unsigned char partial[] = {0x03, 0x04, 0x00};
    PBuffer shortBuffer(partial, 3);
    EXPECT_EQ(sig.Unflatten(shortBuffer), -1);
    EXPECT_EQ(sig, Signature(5, 4));

    // Bits 16-23 are ignored when the version is right.
    PBuffer odd = WordBuffer(0x01AB0803u);
    // The word splits into version 01, ignored AB, denominator 08 and numerator 03.
    EXPECT_EQ(sig.Unflatten(odd), 0);
    EXPECT_EQ(sig, Signature(3, 8));
}
