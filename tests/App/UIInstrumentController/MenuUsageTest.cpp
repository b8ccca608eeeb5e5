// Instrument menu statistics: the choice rule in single precision (kind
// scores, item decay, the 41st choice), the sorted read-out, duplicate
// clean-up, and the 'Iusg' record byte for byte against the independent
// Python codec in data/menu_usage.py, plus every kind of bad record.
#include "MenuUsage.h"

#include "PBuffer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace cantivo_test;

namespace
{

// Kinds and slots are numbered differently: VST3 is kind 4 and slot 0, VSTi 1 and 1, SF2 2 and 2,
// MIDI 0 and 3. Choices take a kind, while KindScore and Items take a slot.
constexpr InstrumentKind kVST3 = 4, kVSTi = 1, kSF2 = 2, kMIDI = 0;

std::vector<unsigned char> Bytes(const MenuUsage& usage)
{
    PBuffer buffer;
    usage.Flatten(buffer);
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

int Read(MenuUsage& usage, const std::vector<unsigned char>& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return usage.Unflatten(buffer);
}

std::vector<std::string> Names(MenuUsage& usage, InstrumentKind kind)
{
    TList<PString*> list;
    // The list receives strings that the caller owns, so each is deleted once its text is copied.
    // The order is kept, as the tests compare it.
    usage.GetMostUsedItems(kind, list);
    std::vector<std::string> names;
    for (int i = 0; i < list.CountItems(); ++i)
    {
        names.emplace_back(list.ItemAt(i)->String());
        delete list.ItemAt(i);
    }
    return names;
}

// Writes the float's bit pattern as eight hex digits, so a comparison is exact and free of decimal
// rounding: 1.0f gives 3f800000.
std::string Bits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

// The same text the Python decoder prints.
std::string Dump(const MenuUsage& usage)
{
    std::string out = "scores";
    for (int slot = 0; slot < MenuUsage::kKinds; ++slot)
        out += " " + Bits(usage.KindScore(slot));
    out += "\n";
    for (int slot = 0; slot < MenuUsage::kKinds; ++slot)
        for (const ItemUsage& item : usage.Items(slot))
            out += "kind " + std::to_string(slot) + " " + item.name.String() + " " + Bits(item.count) + "\n";
    return out;
}

TEST(MenuUsage, ChoiceGrowsItsKindAndDecaysTheOthersInSinglePrecision)
{
    MenuUsage usage;
    usage.ItemSelected("Piano", kSF2);
    usage.ItemSelected("Organ", kMIDI);
    usage.ItemSelected("Piano", kSF2);
    // Slots: VST3, VSTi, SF2, MIDI. Scores never fall below 0.
    EXPECT_FLOAT_EQ(usage.KindScore(0), 0.0f);
    EXPECT_FLOAT_EQ(usage.KindScore(1), 0.0f);
    // SF2 goes from 1 to 0.95 at Organ's choice, then to 1.95; MIDI goes from 1 to 0.95. The sums
    // are written in float and in the order of the steps, because EXPECT_EQ needs the same
    // rounding.
    EXPECT_EQ(usage.KindScore(2), 1.0f - 0.05f + 1.0f);
    EXPECT_EQ(usage.KindScore(3), 1.0f - 0.05f);
    ASSERT_EQ(usage.Items(2).CountItems(), 1);
    // The 0.025 comes off at Piano's own second choice, before the 1 is added. Organ is of another
    // kind and leaves this count alone, or two steps would be missing: items decay only with
    // choices of their own kind.
    EXPECT_EQ(usage.Items(2).ItemAt(0).count, 1.0f - 0.025f + 1.0f);
    EXPECT_TRUE(usage.HasMostUsedItems(kSF2));
    EXPECT_TRUE(usage.HasMostUsedItems(kMIDI));
    EXPECT_FALSE(usage.HasMostUsedItems(kVST3));

    // Kinds without statistics change nothing.
    const auto before = Bytes(usage);
    usage.ItemSelected("Audio", 3);
    usage.ItemSelected("Other", 5);
    usage.ItemSelected("Other", -1);
    EXPECT_EQ(Bytes(usage), before);
    EXPECT_FALSE(usage.HasMostUsedItems(3));
    EXPECT_TRUE(Names(usage, 3).empty());
    EXPECT_TRUE(Names(usage, 5).empty());
}

TEST(MenuUsage, AnItemChosenOnceGoesAtTheFortyFirstOtherChoice)
{
    MenuUsage usage;
    usage.ItemSelected("Once", kVSTi);
    // In exact numbers forty steps of 0.025 would bring the count from 1 to 0. Rounding to float
    // at each step leaves a tiny rest above 0, so Once is still listed and goes with the next
    // choice.
    for (int i = 0; i < 40; ++i)
        usage.ItemSelected("Often", kVSTi);
    EXPECT_EQ(Names(usage, kVSTi), (std::vector<std::string>{"Once", "Often"}));
    usage.ItemSelected("Often", kVSTi);
    EXPECT_EQ(Names(usage, kVSTi), (std::vector<std::string>{"Often"}));
    // A null name is recorded as the empty name, not a crash.
    usage.ItemSelected(nullptr, kVST3);
    EXPECT_EQ(Names(usage, kVST3), (std::vector<std::string>{""}));
}

TEST(MenuUsage, MostUsedListsTheLeastUsedFirst)
{
    MenuUsage usage;
    for (const char* name : {"B", "A", "A", "A", "C", "C"})
        usage.ItemSelected(name, kMIDI);
    // Each choice first takes 0.025 from the items present, which ends at B 0.875, C 1.975 and A
    // 2.9. The list follows the rising count, not the name or the order of choice.
    EXPECT_EQ(Names(usage, kMIDI), (std::vector<std::string>{"B", "C", "A"}));
    // Kinds 3 and 5 keep no statistics: a choice of them records nothing.
    for (InstrumentKind other : {InstrumentKind(3), InstrumentKind(5)})
    {
        usage.ItemSelected("A", other);
        EXPECT_FALSE(usage.HasMostUsedItems(other));
        EXPECT_TRUE(Names(usage, other).empty());
    }
    EXPECT_EQ(Names(usage, kMIDI), (std::vector<std::string>{"B", "C", "A"}));
}

TEST(MenuUsage, RecordRoundTripsAndReadingAppends)
{
    MenuUsage usage;
    usage.ItemSelected("Strings", kVST3);
    usage.ItemSelected("GeneralMIDI", kMIDI);
    usage.ItemSelected("Grand \xC3\xA9t\xC3\xA9", kSF2);
    const auto bytes = Bytes(usage);

    MenuUsage copy;
    ASSERT_EQ(Read(copy, bytes), 0);
    EXPECT_EQ(Dump(copy), Dump(usage));
    EXPECT_EQ(Bytes(copy), bytes);

    // Reading again appends; the duplicates keep only the first count.
    MenuUsage other;
    other.ItemSelected("GeneralMIDI", kMIDI);
    other.ItemSelected("GeneralMIDI", kMIDI);
    ASSERT_EQ(Read(other, bytes), 0);
    ASSERT_EQ(other.Items(3).CountItems(), 1);
    // The count from before the read, 1.975, wins over the record's 1; the two are not added.
    EXPECT_EQ(other.Items(3).ItemAt(0).count, 1.0f - 0.025f + 1.0f);
    EXPECT_EQ(other.Items(0).CountItems(), 1);
}

TEST(MenuUsage, BytesMatchTheIndependentCodecBothWays)
{
    TempDir dir;
    // Python writes, we read, and our own bytes come out identical.
    const std::string layout = "2.5,0,0.75,1|Plug=1;Same=3;Same=9;Zero=0||Font \xC3\xA9=0.975|GM=1.95";
    // The layout gives the four scores, then one part per slot between bars, with the VSTi part
    // empty. Reading keeps the first Same with its 3, and Zero with its count of 0 is dropped, as
    // the expected dump shows.
    ASSERT_EQ(RunPython("App/UIInstrumentController/data/menu_usage.py",
                        {"encode", dir / "py.bin", layout}).exitCode, 0);
    MenuUsage usage;
    ASSERT_EQ(Read(usage, ReadFileBytes(dir / "py.bin")), 0);
    EXPECT_EQ(Dump(usage), "scores " + Bits(2.5f) + " " + Bits(0) + " " + Bits(0.75f) + " " + Bits(1) +
                               "\nkind 0 Plug " + Bits(1) + "\nkind 0 Same " + Bits(3) +
                               "\nkind 2 Font \xC3\xA9 " + Bits(0.975f) + "\nkind 3 GM " + Bits(1.95f) + "\n");

    // We write, Python reads the same values with no byte left over.
    usage.ItemSelected("Plug", kVST3);
    ASSERT_TRUE(WriteFileBytes(dir / "cc.bin", Bytes(usage)));
    const ProcessResult decoded =
        RunPython("App/UIInstrumentController/data/menu_usage.py", {"decode", dir / "cc.bin"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
    EXPECT_EQ(decoded.output, Dump(usage));
}

TEST(MenuUsage, BadRecordsAreRefusedAndChangeNothing)
{
    MenuUsage source;
    source.ItemSelected("Alpha", kVST3);
    source.ItemSelected("Beta", kSF2);
    source.ItemSelected("Gamma", kMIDI);
    const auto good = Bytes(source);

    MenuUsage target;
    target.ItemSelected("Kept", kVSTi);
    const auto before = Bytes(target);
    // A refusal has three parts: the result -1, the cursor back at the start, and target
    // unchanged. target already holds an item, so a loss of old data would show as well as a
    // record taken in halfway.
    auto refused = [&](const std::vector<unsigned char>& bytes, const char* what) {
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(target.Unflatten(buffer), -1) << what;
        EXPECT_EQ(buffer.Cursor(), 0) << what;
        EXPECT_EQ(Bytes(target), before) << what;
    };

    for (size_t n = 0; n < good.size(); ++n)
        refused(std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(n)),
                ("cut at " + std::to_string(n)).c_str());

    auto changed = [&](size_t at, unsigned char value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // The offsets used here: tag at 0 to 3, version at 4, four float scores at 5 to 20, the first
    // slot's count from 21.
    refused(changed(0, 'x'), "wrong tag");
    refused(changed(4, 2), "wrong version");
    refused(changed(4, 0), "version 0");
    // The first kind's count (after tag, version and scores) past the bytes left.
    refused(changed(21, 0xFF), "count past the end");
    auto huge = good;
    huge[21] = huge[22] = huge[23] = huge[24] = 0xFF;
    refused(huge, "count 4294967295");
    // The last name without its NUL.
    refused(std::vector<unsigned char>(good.begin(), good.end() - 1), "unterminated name");
    // Has the same length as the good record, so only the search for the name's end can catch
    // this.
    auto unterminated = good;
    unterminated.back() = 'x';
    refused(unterminated, "last NUL replaced");
}

TEST(MenuUsage, CountsThatAreNotNumbersAreDropped)
{
    MenuUsage usage;
    usage.ItemSelected("Real", kMIDI);
    auto bytes = Bytes(usage);
    // Scores and the item's count become NaN, then infinity.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        auto copy = bytes;
        std::memcpy(&copy[5], &bad, 4);
        // The record ends with the last item's count and name: Real and its NUL take 5 bytes, the
        // float the 4 before them. Offset 5 above is the score of slot 0.
        std::memcpy(&copy[bytes.size() - 5 - 4], &bad, 4);
        MenuUsage read;
        ASSERT_EQ(Read(read, copy), 0);
        // The record is accepted, but the bad score reads as 0 and the item is dropped, which
        // leaves MIDI without items.
        EXPECT_EQ(read.KindScore(0), 0.0f);
        EXPECT_FALSE(read.HasMostUsedItems(kMIDI));
        read.ItemSelected("Real", kMIDI);
        EXPECT_TRUE(std::isfinite(read.KindScore(3)));
    }
}

} // namespace
