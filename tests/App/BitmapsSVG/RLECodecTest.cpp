// The run-length codec: hand-made records both ways, the rules that decide
// between group runs, byte runs and literals (including the group that is
// not merged because nothing follows it, and the leftovers of split runs),
// round trips of random data, data cut inside a record, and an exchange
// with an independent Python codec.
#include "BitmapsSVG.h"
#include "ByteSupport.h"
#include "PBuffer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using cantivo_test::Bytes;

namespace
{

Bytes Written(const PBuffer& buffer)
{
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// The input copied into a block of exactly its size, so that the sanitizer
// build catches a read one byte past the length.
Bytes Encode(const Bytes& input)
{
    Bytes exact(input);
    PBuffer out;
    RLECompress(exact.empty() ? nullptr : exact.data(), int(exact.size()), out);
    return Written(out);
}

Bytes Decode(const Bytes& input)
{
    Bytes exact(input);
    PBuffer out;
    RLEDecompress(exact.empty() ? nullptr : exact.data(), int(exact.size()), out);
    return Written(out);
}

Bytes Repeated(const Bytes& pattern, int times)
{
    Bytes out;
    for (int i = 0; i < times; i++)
        out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

Bytes Sequence(int count, int first)
{
    Bytes out;
    for (int i = 0; i < count; i++)
        out.push_back(static_cast<unsigned char>(first + i));
    return out;
}

// Walks the records: false when one is cut off by the end. The format has
// no invalid control byte, so "within the ranges" means every record is
// whole and the walk ends exactly at the end.
bool WholeRecords(const Bytes& encoded, std::string& why)
{
    size_t i = 0;
    while (i < encoded.size())
    {
        const unsigned control = encoded[i];
        const size_t size = control < 0x40 ? control + 2 : control < 0x80 ? 2 : 5;
        if (i + size > encoded.size())
        {
            why = "record at " + std::to_string(i) + " runs past the end";
            return false;
        }
        i += size;
    }
    return true;
}

// Data with every shape the encoder tells apart: literals, byte runs and
// group runs of all lengths around the record limits, from a small
// alphabet so that chance repeats happen too.
Bytes RandomInput(std::mt19937& rng)
{
    Bytes out;
    const int segments = int(rng() % 12);
    for (int s = 0; s < segments; s++)
    {
        const int alphabet = 2 + int(rng() % 3) * 100;
        switch (rng() % 3)
        {
        case 0:
            for (int n = int(rng() % 140); n > 0; n--)
                out.push_back(static_cast<unsigned char>(rng() % alphabet));
            break;
        case 1:
            out.insert(out.end(), 1 + rng() % 140, static_cast<unsigned char>(rng() % alphabet));
            break;
        default:
        {
            Bytes group;
            for (int k = 0; k < 4; k++)
                group.push_back(static_cast<unsigned char>(rng() % alphabet));
            const Bytes run = Repeated(group, 1 + int(rng() % 300));
            out.insert(out.end(), run.begin(), run.end());
        }
        }
    }
    return out;
}

} // namespace

TEST(RLECodec, DecodesEachRecordKind)
{
    const struct
    {
        const char* what;
        Bytes encoded;
        Bytes decoded;
    } cases[] = {
        {"byte run of 4", {0x41, 0x07}, {7, 7, 7, 7}},
        {"two groups", {0x80, 1, 2, 3, 4}, {1, 2, 3, 4, 1, 2, 3, 4}},
        {"three literals", {0x02, 9, 8, 7}, {9, 8, 7}},
        {"longest byte run", {0x7F, 5}, Bytes(66, 5)},
        {"longest group run", {0xFF, 1, 2, 3, 4}, Repeated({1, 2, 3, 4}, 129)},
        {"longest literal", cantivo_test::Join({{0x3F}, Sequence(64, 100)}), Sequence(64, 100)},
        {"records in a row",
         {0x00, 1, 0x40, 2, 0x80, 3, 4, 5, 6},
         {1, 2, 2, 2, 3, 4, 5, 6, 3, 4, 5, 6}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cantivo_test::ExpectSameBytes(Decode(c.encoded), c.decoded);
    }
}

// Data that ends inside a record decodes the whole records before it and
// nothing of the cut one.
TEST(RLECodec, DataCutInsideARecordKeepsTheWholeRecords)
{
    const struct
    {
        const char* what;
        Bytes encoded;
        Bytes decoded;
    } cases[] = {
        {"literal control alone", {0x05}, {}},
        {"literal short of its bytes", {0x05, 1, 2}, {}},
        {"byte run without its byte", {0x00, 9, 0x41}, {9}},
        {"group run short of its group", {0x41, 7, 0x80, 1, 2, 3}, {7, 7, 7, 7}},
        {"literal one byte short", {0x40, 5, 0x03, 1, 2, 3}, {5, 5, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cantivo_test::ExpectSameBytes(Decode(c.encoded), c.decoded);
    }
}

TEST(RLECodec, EncodesByTheRules)
{
    const Bytes g = {1, 2, 3, 4};
    const struct
    {
        const char* what;
        Bytes input;
        Bytes encoded;
    } cases[] = {
        {"five equal bytes", Bytes(5, 7), {0x42, 7}},
        // The third group has no byte after it, so it is not merged.
        {"three groups at the end", Repeated(g, 3), {0x80, 1, 2, 3, 4, 0x03, 1, 2, 3, 4}},
        {"three groups and a byte",
         cantivo_test::Join({Repeated(g, 3), {9}}),
         {0x81, 1, 2, 3, 4, 0x00, 9}},
        {"ten equal bytes", Bytes(10, 0xB), {0x80, 0xB, 0xB, 0xB, 0xB, 0x01, 0xB, 0xB}},
        {"eight equal bytes are two groups", Bytes(8, 6), {0x80, 6, 6, 6, 6}},
        {"three equal bytes at the end", {1, 5, 5, 5}, {0x00, 1, 0x40, 5}},
        {"two equal bytes stay literal", {5, 5}, {0x01, 5, 5}},
        {"literals before and after a run", {1, 2, 7, 7, 7, 3}, {0x01, 1, 2, 0x40, 7, 0x00, 3}},
        {"seven equal bytes then another", {4, 4, 4, 4, 4, 4, 4, 8}, {0x44, 4, 0x00, 8}},
        {"65 literals split 64 + 1", Sequence(65, 0),
         cantivo_test::Join({{0x3F}, Sequence(64, 0), {0x00, 64}})},
        // 129 groups fill one record; the 130th alone becomes literals that
        // the following byte joins.
        {"130 groups and a byte",
         cantivo_test::Join({Repeated(g, 130), {9}}),
         {0xFF, 1, 2, 3, 4, 0x04, 1, 2, 3, 4, 9}},
        {"131 groups and a byte",
         cantivo_test::Join({Repeated(g, 131), {9}}),
         {0xFF, 1, 2, 3, 4, 0x80, 1, 2, 3, 4, 0x00, 9}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Bytes encoded = Encode(c.input);
        cantivo_test::ExpectSameBytes(encoded, c.encoded);
        cantivo_test::ExpectSameBytes(Decode(encoded), c.input);
    }
}

// Both directions empty the buffer first; no data, a null pointer or a
// length of 0 or less leave it empty.
TEST(RLECodec, EmptiesTheBufferAndIgnoresEmptyInput)
{
    unsigned char data[] = {0x41, 7};
    const Bytes results[] = {{0x01, 0x41, 7}, {7, 7, 7, 7}};
    int which = 0;
    for (auto codec : {&RLECompress, &RLEDecompress})
    {
        SCOPED_TRACE(which == 0 ? "compress" : "decompress");
        PBuffer out;
        for (int length : {0, -1})
        {
            out += "old contents";
            codec(data, length, out);
            EXPECT_EQ(out.WrittenSize(), 0) << "length " << length;
        }
        out += "old contents";
        codec(nullptr, 2, out);
        EXPECT_EQ(out.WrittenSize(), 0);
        out += "old contents, longer than the result";
        codec(data, 2, out);
        cantivo_test::ExpectSameBytes(Written(out), results[which++]);
        EXPECT_EQ(out.Cursor(), out.WrittenSize());
    }
}

TEST(RLECodec, RandomDataRoundTripsInWholeRecords)
{
    std::mt19937 rng(20261215);
    for (int round = 0; round < 600; round++)
    {
        const Bytes input = RandomInput(rng);
        const Bytes encoded = Encode(input);
        std::string why;
        ASSERT_TRUE(WholeRecords(encoded, why)) << "round " << round << ": " << why;
        // Literal records cost one byte per 64, runs always save.
        ASSERT_LE(encoded.size(), input.size() + (input.size() + 63) / 64) << "round " << round;
        ASSERT_EQ(Decode(encoded), input) << "round " << round;
    }
}

// Anything is a sequence of records until the last one runs out of data;
// in the sanitizer build this proves nothing is read past the length.
TEST(RLECodec, GarbageDecodesWithoutReadingPastTheEnd)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; round++)
    {
        Bytes garbage(rng() % 64);
        for (unsigned char& b : garbage)
            b = static_cast<unsigned char>(rng());
        const Bytes decoded = Decode(garbage);
        // Re-encoding what was decoded must give it back.
        ASSERT_EQ(Decode(Encode(decoded)), decoded) << "round " << round;
    }
}

// Each side decodes the other's encoding, and since the rules fix every
// choice, the two encodings agree byte for byte. The Python side also
// decodes garbage the way ours does.
TEST(RLECodec, ExchangesWithTheIndependentCodec)
{
    cantivo_test::TempDir dir;
    std::mt19937 rng(99);
    std::vector<Bytes> inputs = {Repeated({1, 2, 3, 4}, 3), Bytes(10, 0xB),
                                 cantivo_test::Join({Repeated({9, 9, 9, 8}, 260), {1}}),
                                 Sequence(200, 0)};
    for (int i = 0; i < 24; i++)
        inputs.push_back(RandomInput(rng));
    std::vector<Bytes> garbage;
    for (int i = 0; i < 8; i++)
    {
        Bytes g(1 + rng() % 40);
        for (unsigned char& b : g)
            b = static_cast<unsigned char>(rng());
        garbage.push_back(g);
    }

    std::vector<std::string> compressArgs, decompressArgs, checkArgs;
    for (size_t i = 0; i < inputs.size(); i++)
    {
        const std::string base = dir / std::to_string(i);
        ASSERT_TRUE(cantivo_test::WriteFileBytes(base + ".raw", inputs[i]));
        ASSERT_TRUE(cantivo_test::WriteFileBytes(base + ".ours", Encode(inputs[i])));
        compressArgs.insert(compressArgs.end(), {base + ".raw", base + ".theirs"});
        decompressArgs.insert(decompressArgs.end(), {base + ".ours", base + ".ours-decoded"});
        checkArgs.push_back(base + ".ours");
    }
    for (size_t i = 0; i < garbage.size(); i++)
    {
        const std::string base = dir / ("garbage" + std::to_string(i));
        ASSERT_TRUE(cantivo_test::WriteFileBytes(base, garbage[i]));
        decompressArgs.insert(decompressArgs.end(), {base, base + "-decoded"});
    }
    const std::string script = "App/BitmapsSVG/data/rle_codec.py";
    for (auto* args : {&compressArgs, &decompressArgs, &checkArgs})
    {
        std::vector<std::string> all = {args == &compressArgs     ? "compress"
                                        : args == &decompressArgs ? "decompress"
                                                                  : "check"};
        all.insert(all.end(), args->begin(), args->end());
        const cantivo_test::ProcessResult run = cantivo_test::RunPython(script, all);
        ASSERT_EQ(run.exitCode, 0) << all[0] << ": " << run.output;
    }

    for (size_t i = 0; i < inputs.size(); i++)
    {
        SCOPED_TRACE("input " + std::to_string(i));
        const std::string base = dir / std::to_string(i);
        const Bytes theirs = cantivo_test::ReadFileBytes(base + ".theirs");
        cantivo_test::ExpectSameBytes(Decode(theirs), inputs[i]);
        cantivo_test::ExpectSameBytes(cantivo_test::ReadFileBytes(base + ".ours-decoded"),
                                      inputs[i]);
        cantivo_test::ExpectSameBytes(Encode(inputs[i]), theirs);
    }
    for (size_t i = 0; i < garbage.size(); i++)
    {
        SCOPED_TRACE("garbage " + std::to_string(i));
        const std::string base = dir / ("garbage" + std::to_string(i));
        cantivo_test::ExpectSameBytes(Decode(garbage[i]),
                                      cantivo_test::ReadFileBytes(base + "-decoded"));
    }
}

// Callers may code a buffer's contents back into the same buffer: the
// input is read in full before the buffer is refilled.
TEST(RLECodec, InputMayLieInTheOutputBuffer)
{
    std::mt19937 rng(3);
    std::vector<Bytes> inputs = {Bytes(300, 5), Sequence(150, 1)};
    inputs.push_back(RandomInput(rng));
    for (const Bytes& input : inputs)
    {
        PBuffer buffer;
        buffer.SetTo(input.data(), int(input.size()), int(input.size()));
        RLECompress(buffer.Data(), buffer.WrittenSize(), buffer);
        const Bytes encoded = Written(buffer);
        cantivo_test::ExpectSameBytes(encoded, Encode(input));
        RLEDecompress(buffer.Data(), buffer.WrittenSize(), buffer);
        cantivo_test::ExpectSameBytes(Written(buffer), input);
    }
}
