// guitar_fingering queries, SetNote and texts; the result-code messages.
#include "GuitarFingering.h"
#include "GuitarSetup.h"
#include "GuitarState.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Builds through SetNote, so the pairs may come in any string order. A string left out gets no
// entry at all, which differs from one given with fret -1.
guitar_fingering Fingering(std::initializer_list<std::pair<int, int>> stringFrets)
{
    guitar_fingering f;
    f.Reset();
    for (auto [string, fret] : stringFrets)
        f.SetNote(string, fret);
    return f;
}

} // namespace

TEST(GuitarFingeringText, QueriesAndLabels)
{
    // With nothing fretted the two limits are sentinels, 100 for the lowest and -1 for the
    // highest. A caller has to expect a lowest above the highest.
    const guitar_fingering empty = Fingering({});
    EXPECT_STREQ("X X X X X X", empty.GetLabel(false).String());
    EXPECT_EQ(100, empty.LowestFret());
    EXPECT_EQ(-1, empty.HighestFret());

    // Muted strings are real entries with fret -1, yet they must not pull the lowest fret down to
    // -1 or count as active.
    const guitar_fingering muted = Fingering({{0, -1}, {1, -1}});
    EXPECT_EQ(100, muted.LowestFret());
    EXPECT_EQ(-1, muted.HighestFret());
    EXPECT_EQ(0, muted.ActiveStrings());

    // Six entries with string 0 muted leave five active strings. An open string is the letter O in
    // the label but the digit 0 in the short dump.
    const guitar_fingering c = Fingering({{0, -1}, {1, 3}, {2, 2}, {3, 0}, {4, 1}, {5, 0}});
    EXPECT_STREQ("X 3 2 O 1 O ", c.GetLabel(true).String());
    EXPECT_STREQ("[X 3 2 0 1 0 ]", c.DumpShort().String());
    EXPECT_EQ(0, c.LowestFret()); // an open string counts
    EXPECT_EQ(3, c.HighestFret());
    EXPECT_EQ(5, c.ActiveStrings());
    EXPECT_TRUE(c.HasNote(1, 3));
    // String and fret have to match in the same entry; a known string with another fret is not
    // enough.
    EXPECT_FALSE(c.HasNote(1, 2));
    EXPECT_FALSE(c.HasNote(0, 3));
}

TEST(GuitarFingeringText, SetNoteKeepsStringOrder)
{
    // Given as 4, 1, 3 so that the order 1, 3, 4 can only come from sorted insertion.
    guitar_fingering f = Fingering({{4, 2}, {1, 3}, {3, 0}});
    ASSERT_EQ(3, f.count);
    EXPECT_EQ(1, f.positions[0].string);
    EXPECT_EQ(3, f.positions[1].string);
    EXPECT_EQ(4, f.positions[2].string);
    EXPECT_EQ(-1, f.positions[0].reserved);
    EXPECT_EQ(0, f.positions[0].note);

    // A new entry starts with note 0, so a 7 that survives the next call shows that the entry was
    // updated in place, not rebuilt.
    f.positions[1].note = 7;
    f.SetNote(3, 5); // present: only the fret changes
    EXPECT_EQ(3, f.count);
    EXPECT_EQ(5, f.positions[1].fret);
    EXPECT_EQ(7, f.positions[1].note);

    f.SetNote(2, 1); // inserted at its place
    ASSERT_EQ(4, f.count);
    EXPECT_EQ(2, f.positions[1].string);
    // String 3 moves from index 1 to 2, so an index held across SetNote may point at another
    // string afterwards.
    EXPECT_EQ(3, f.positions[2].string);

    // A thirteenth string has no room; a corrupt count reads no further.
    guitar_fingering full;
    full.Reset();
    // Strings 0 to 11 fill all twelve places; the next call is dropped without changing the count.
    for (int s = 0; s < 12; s++)
        full.SetNote(s, 0);
    full.SetNote(12, 0);
    EXPECT_EQ(12, full.count);
    full.count = 100;
    // All twelve entries are open and therefore active, so the result equals the array size
    // although the count says 100.
    EXPECT_EQ(12, full.ActiveStrings());
}

TEST(GuitarFingeringText, Dumps)
{
    guitar_fingering f = Fingering({{1, 3}, {2, -1}});
    // The stored notes are pitch classes, printed as chd for a sounding string. The muted string
    // has no chd part and shows its stored 4 as the note.
    f.positions[0].note = 0;
    f.positions[1].note = 4;
    f.fingers = 1;
    // String 1 of the default set-up is 45, so fret 3 sounds 48.
    EXPECT_STREQ("[3 X ]  [1:3 chd:0 note:48] [2:X note:4] fingers=1", f.Dump().String());
}

TEST(GuitarFingeringText, ErrorStrings)
{
    const std::string low = "Some notes were too low for the tuning (notes were transposed up)";
    const std::string fromFret = "Some notes were too low for the 'from fret' option (notes were "
                                 "transposed up). Decrease the 'from fret' setting.";
    const std::string high = "Some notes were too high for the tuning (notes were transposed down)";
    const std::string toFret = "Some notes were too high for the 'to fret' option (notes were "
                               "transposed down). Increase the 'to fret' setting.";
    // Positive codes are sums of bits: 1 says notes were transposed, and 2, 4, 8 and 16 each add
    // one reason, joined in that order without a separator. So 17 = 16 + 1 gives only the 'to
    // fret' text and 31 gives all four. -1 and -2 are matched as whole values before any bits
    // count, while -3, the last row, is read as bits.
    const struct
    {
        int code;
        std::string text;
    } cases[] = {
        {-2, "Too many chord notes"},
        {-1, "No fingering found for these constraints!"},
        {0, ""},
        {1, "The guitar notes/chord is found, but the constraints are not met"},
        {2, ""}, // a reason without the transposition bit
        {3, low},
        {17, toFret},
        {31, low + fromFret + high + toFret},
        {-1 & ~2, fromFret + high + toFret}, // 0xFD: every bit but 2
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.text, GetGuitarErrorString(static_cast<guitar_error_t>(c.code)).String());
    }
}

TEST(GuitarFingeringText, StateDefaultsAndDumps)
{
    // Works on a copy, so the edits below do not reach the global state. The checks expect a state
    // no tuning has been loaded into: InitGuitarFingeringData would leave string 11 with its own
    // number and note -1, not -1 and 0. A test that changes the global state has to put it back.
    guitar_state s = global_guitar_state;
    EXPECT_EQ(6, s.string_count);
    EXPECT_EQ(64, s.notes[5]);
    EXPECT_EQ(24, s.to_fret);
    EXPECT_EQ(8, s.window_size);
    EXPECT_EQ(-1, s.last_string);
    EXPECT_EQ(0, s.strings[11].note);
    EXPECT_EQ(-1, s.strings[11].string);
    EXPECT_STREQ("[X X X X X X ]  String 0: [-1:X note:0] | String 1: [-1:X note:0] | "
                 "String 2: [-1:X note:0] | String 3: [-1:X note:0] | "
                 "String 4: [-1:X note:0] | String 5: [-1:X note:0] | ",
                 GuitarStateDump().String());
    // The dumps stop at string_count, so two of the twelve slots are printed.
    s.string_count = 2;
    // The state stores the sounding note, 45 + 2 = 47, so chd and note agree here, unlike in a
    // fingering that holds pitch classes.
    s.strings[1] = guitar_note{1, 2, -1, 47};
    EXPECT_STREQ("[X 2 ]", s.DumpShort().String());
    EXPECT_STREQ("String 0: [-1:X note:0] | String 1: [1:2 chd:47 note:47] | ", s.Dump().String());
}
