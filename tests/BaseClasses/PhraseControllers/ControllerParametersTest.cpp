/*
 * Exercises a parameter bag that answers lookups of keyed numbers and of the chord or scale in
 * force at a tick. Each test fills a new bag through its Add calls and reads it back. Lists lent
 * through the UseExternal calls live on the test's stack and take the place of the bag's own lists
 * until null ends the loan. The last test resets, copies, assigns and clears one bag, so its steps
 * build on each other and cannot be reordered.
 */
#include "controller_parameters.h"

#include <gtest/gtest.h>

namespace
{

constexpr uint32_t kXnot = 0x586E6F74; // 'Xnot'
constexpr uint32_t kKeyA = 0x6B657941;
constexpr uint32_t kKeyB = 0x6B657942;
constexpr uint32_t kKeyC = 0x6B657943;

// The chord comes from new and no test deletes it, so call this only where a bag takes the chord
// over.
BasicChord* ChordAt(int position, const char* text = "C")
{
    auto* chord = new BasicChord(text);
    chord->position = position;
    chord->length = 1024;
    return chord;
}

} // namespace

TEST(ControllerParametersTest, DefaultsOfANewBag)
{
    controller_parameters bag;
    EXPECT_EQ(bag.signature, Signature(4, 4));
    EXPECT_EQ(bag.tempo, 120.0f);
    EXPECT_EQ(bag.phrase_length, 256);
    EXPECT_EQ(bag.phrase_position, 0);
    EXPECT_EQ(bag.CountChords(), 0);
    EXPECT_EQ(bag.entries.Step(), 128);
}

TEST(ControllerParametersTest, KeyedEntriesKeepTheFirstAndReadByWidth)
{
    controller_parameters bag;
    // A missing key reads as zero in either type, so only HasParameter tells it from a stored 0.
    EXPECT_FALSE(bag.HasParameter(kXnot));
    EXPECT_EQ(bag.GetInt32(kXnot), 0);
    EXPECT_EQ(bag.GetFloat(kXnot), 0.0f);

    bag.AddInt32(kXnot, 64);
    bag.AddInt32(kXnot, 72);
    EXPECT_TRUE(bag.HasParameter(kXnot));
    EXPECT_EQ(bag.GetInt32(kXnot), 64);

    // A 32-bit value leaves the high half 0.
    bag.AddInt32(kKeyA, -1);
    // The bits of -1 are 0xFFFFFFFF; with a zero high half they read as 4294967295, while the
    // 32-bit read gets the sign back.
    EXPECT_EQ(bag.GetInt64(kKeyA), 4294967295LL);
    EXPECT_EQ(bag.GetInt32(kKeyA), -1);

    bag.AddInt64(kKeyB, -5LL);
    EXPECT_EQ(bag.GetInt64(kKeyB), -5LL);
    bag.AddFloat(kKeyC, 0.75f);
    EXPECT_EQ(bag.GetFloat(kKeyC), 0.75f);
    EXPECT_EQ(bag.GetInt64(kKeyC) >> 32, 0);
}

TEST(ControllerParametersTest, ChordInForceAtATick)
{
    controller_parameters bag;
    BasicChord* first = ChordAt(0);
    BasicChord* second = ChordAt(1024);
    BasicChord* third = ChordAt(2048);
    bag.AddChord(first);
    bag.AddChord(second);
    bag.AddChord(third);
    struct Case
    {
        int tick;
        BasicChord* expected;
    };
    // A chord holds until the next one starts: 1023 is still the first, 1024 the second. The third
    // starts at 2048 with length 1024, yet it still answers for 99999.
    for (const Case& c : {Case{1023, first}, Case{1024, second}, Case{-5, first},
                          Case{99999, third}, Case{2048, third}})
    {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(bag.GetChord(c.tick), c.expected);
    }

    // All chords start later: the first.
    controller_parameters late;
    BasicChord* only = ChordAt(512);
    late.AddChord(only);
    EXPECT_EQ(late.GetChord(0), only);
}

TEST(ControllerParametersTest, GetAllChordsTakesTheStartsInTheRange)
{
    controller_parameters bag;
    for (int position : {0, 1024, 1536, 2048})
        bag.AddChord(ChordAt(position));
    TList<BasicChord*> out;
    // The start of the range is included and its end is not, so 1024 and 1536 are taken and 2048
    // is left out.
    bag.GetAllChords(1024, 2048, out);
    ASSERT_EQ(out.CountItems(), 2);
    EXPECT_EQ(out.ItemAt(0)->position, 1024);
    EXPECT_EQ(out.ItemAt(1)->position, 1536);
}

TEST(ControllerParametersTest, EmptyListsGiveTheDefaults)
{
    controller_parameters bag;
    BasicChord* chord = bag.GetChord(100);
    ASSERT_NE(chord, nullptr);
    EXPECT_EQ(chord, &bag.default_chord);
    EXPECT_GT(chord->renderedCount, 0);
    Scale* scale = bag.GetScale(100);
    EXPECT_EQ(scale, &bag.default_scale);
}

TEST(ControllerParametersTest, ExternalListsReplaceTheOwnOnes)
{
    controller_parameters bag;
    TList<BasicChord*> song;
    BasicChord external("Dm");
    external.position = 0;
    song.AddItem(&external);
    bag.UseExternalChordList(&song);
    // While a list is on loan, an added chord shows up neither in the count nor in the lookup.
    bag.AddChord(ChordAt(0));
    EXPECT_EQ(bag.CountChords(), 1);
    EXPECT_EQ(bag.GetChord(0), &external);

    TList<Scale*> scales;
    Scale minor("Minor", 0, nullptr);
    scales.AddItem(&minor);
    bag.UseExternalScaleList(&scales);
    EXPECT_EQ(bag.GetScale(5000), &minor);

    bag.UseExternalChordList(nullptr);
    EXPECT_NE(bag.GetChord(0), &external);
}

TEST(ControllerParametersTest, SetupAsDefaultAndCopies)
{
    controller_parameters bag;
    bag.AddInt32(kXnot, 1);
    bag.AddChord(ChordAt(0));
    bag.AddChord(ChordAt(1024));
    bag.signature = Signature(3, 4);
    bag.SetupAsDefault();
    EXPECT_TRUE(bag.entries.IsEmpty());
    ASSERT_EQ(bag.chords.CountItems(), 1);
    EXPECT_EQ(bag.chords.ItemAt(0)->length, 1024);
    EXPECT_EQ(bag.chords.ItemAt(0)->position, 0);
    EXPECT_GT(bag.chords.ItemAt(0)->renderedCount, 0);
    EXPECT_EQ(bag.scales.CountItems(), 1);
    EXPECT_EQ(bag.signature, Signature(4, 4));

    // Copies own new chords and share the external lists.
    TList<Scale*> external;
    bag.UseExternalScaleList(&external);
    bag.AddInt32(kXnot, 60);
    controller_parameters copy(bag);
    ASSERT_EQ(copy.chords.CountItems(), 1);
    EXPECT_NE(copy.chords.ItemAt(0), bag.chords.ItemAt(0));
    EXPECT_EQ(copy.external_scales, &external);
    EXPECT_EQ(copy.GetInt32(kXnot), 60);

    controller_parameters assigned;
    assigned.AddChord(ChordAt(5));
    // The target already holds a chord at 5, so a count of 1 shows that assignment replaces the
    // list and does not append.
    assigned = bag;
    ASSERT_EQ(assigned.chords.CountItems(), 1);
    EXPECT_EQ(assigned.chords.ItemAt(0)->position, 0);

    // Clear keeps the placement and the external pointers.
    bag.phrase_position = 4096;
    bag.Clear();
    EXPECT_EQ(bag.chords.CountItems(), 0);
    EXPECT_EQ(bag.phrase_position, 4096);
    EXPECT_EQ(bag.external_scales, &external);
}
