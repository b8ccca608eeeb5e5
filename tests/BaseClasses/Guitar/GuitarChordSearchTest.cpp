// The chord fingering searches: the worked chords, the limits and their
// fall-backs, bad tunings and notes, the duplicate rule and the score; and a
// comparison with a Python search written independently from the same rules
// (data/chord_fingering_reference.py) over the chord library.
#include "BasicChord.h"
#include "ChordDB.h"
#include "GuitarChordSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

// Checks two chord searches, one matching notes by pitch class and one matching exact MIDI
// pitches, together with the ordering, scoring and duplicate removal of the fingerings they
// return. Small helpers build tunings and note lists, narrow a shared set of limits to the signed
// char parameters of the searches, and turn a fingering into a fret string such as 0 3 2 0 1 0
// that expectations can compare. The last test writes the same calls as text lines for a Python
// program and compares the answers by position, so inputs and results must be recorded in the same
// order.
guitar_tuning Tuning(std::initializer_list<int> notes, int capo = 0)
{
    guitar_tuning t;
    t.string_count = static_cast<signed char>(notes.size());
    int i = 0;
    for (int n : notes)
        t.notes[i++] = static_cast<signed char>(n);
    t.capo = static_cast<signed char>(capo);
    return t;
}

// Open strings as MIDI notes, lowest string first, so index 0 is the low E (40) and index 5 the
// high E (64). Sounding pitch is this value plus the fret: string 1 at fret 3 gives 45 + 3 = 48.
const guitar_tuning kStandard = Tuning({40, 45, 50, 55, 59, 64});

TArray<int> Notes(std::initializer_list<int> notes)
{
    TArray<int> list;
    for (int n : notes)
        list.Add(n);
    return list;
}

// "0 3 2 0 1 0", x for a silent string.
std::string Frets(const guitar_fingering& f)
{
    // Only the first count positions are printed, so a six-string fingering always gives six
    // entries and the unused places of the array never show up in a comparison.
    std::string text;
    for (int i = 0; i < f.count; i++)
    {
        if (!text.empty())
            text += ' ';
        text += f.positions[i].fret < 0 ? "x" : std::to_string(f.positions[i].fret);
    }
    return text;
}

std::vector<std::string> AllFrets(const TArray<guitar_fingering>& list)
{
    std::vector<std::string> out;
    for (const guitar_fingering& f : list)
        out.push_back(Frets(f));
    return out;
}

// Kept as plain ints so a test can write values such as -128 or 127 without casts; ByClass and
// ByNote narrow them at the call. Some tests fill this by position, so the order of the fields
// must not change without changing those lists too.
struct Limits
{
    // The last two fields reach only the pitch-class search. ByNote ignores them, so changing
    // minNotes or minInterval has no effect on an absolute search.
    int from = 0, to = 24, spread = 3, fingers = 4, mode = 1, minNotes = 3, minInterval = 2;
};

// Hands back the code of the search. The tests expect 0 when fingerings were found, -1 with an
// empty list when there are none, and -2 when fingerings were found but a surplus pitch class had
// to be dropped.
guitar_error_t ByClass(TArray<int> notes, TArray<guitar_fingering>& out,
                       const guitar_tuning& tuning = kStandard, Limits l = {})
{
    return FindPossibleFingerings2(notes, out, tuning, static_cast<signed char>(l.from),
                                   static_cast<signed char>(l.to),
                                   static_cast<signed char>(l.spread),
                                   static_cast<signed char>(l.fingers),
                                   static_cast<guitar_fingering_sorting>(l.mode),
                                   static_cast<signed char>(l.minNotes),
                                   static_cast<signed char>(l.minInterval));
}

// The absolute search reports no code here, so callers judge the outcome by whether the list is
// empty.
void ByNote(TArray<int> notes, TArray<guitar_fingering>& out,
            const guitar_tuning& tuning = kStandard, Limits l = {})
{
    FindPossibleFingeringsForAbsoluteNotes(
        notes, out, tuning, static_cast<signed char>(l.from), static_cast<signed char>(l.to),
        static_cast<signed char>(l.spread), static_cast<signed char>(l.fingers),
        static_cast<guitar_fingering_sorting>(l.mode));
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

TEST(GuitarChordSearch, CMajorOnStandardTuningLowestFretFirst)
{
    TArray<guitar_fingering> found;
    found.Add(guitar_fingering{}); // replaced, not appended to
    ASSERT_EQ(0, ByClass(Notes({60, 64, 67}), found));
    // Must stop the test on failure, since the lines below index the first four entries directly.
    ASSERT_GE(found.CountItems(), 4);
    const std::vector<std::string> frets = AllFrets(found);
    EXPECT_EQ("0 3 2 0 1 0", frets[0]);
    EXPECT_EQ(3, found.ItemAt(0).fingers);
    EXPECT_EQ(6, found.ItemAt(0).count);
    EXPECT_EQ(0, found.ItemAt(0).status);
    // Tied on every key: the found order decides.
    EXPECT_EQ("0 3 2 0 1 3", frets[1]);
    EXPECT_EQ("3 3 2 0 1 0", frets[2]);
    EXPECT_EQ(4, found.ItemAt(1).fingers);
    EXPECT_EQ("x 3 2 0 1 0", frets[3]);
    EXPECT_FALSE(Contains(frets, "3 3 2 0 1 3")) << "needs five fingers";

    // Positions as stored: string i at index i, the note as a pitch class,
    // the unused places empty.
    const guitar_fingering& first = found.ItemAt(0);
    // String 1 at fret 3 sounds 45 + 3 = 48, and 48 mod 12 is 0, the pitch class of C. The
    // absolute search would store 48 itself.
    EXPECT_EQ(1, first.positions[1].string);
    EXPECT_EQ(0, first.positions[1].note);
    EXPECT_EQ(-1, first.positions[1].reserved);
    // Six strings fill indexes 0 to 5, so 6 is the first unused place and 11 the last of the
    // twelve.
    EXPECT_EQ(-1, first.positions[6].string);
    EXPECT_EQ(-1, first.positions[11].fret);
}

TEST(GuitarChordSearch, CapoFretsAreNeckFretsAndCountAFinger)
{
    TArray<guitar_fingering> found;
    ASSERT_EQ(0, ByClass(Notes({60, 64, 67}), found, Tuning({40, 45, 50, 55, 59, 64}, 2)));
    ASSERT_FALSE(found.IsEmpty());
    // Frets count from the nut, not from the capo: 50 + 2 = 52 (E), 55 + 5 = 60 (C), 59 + 5 = 64
    // (E) and 64 + 3 = 67 (G). Counted from the capo, the same numbers would sound two semitones
    // higher and miss the chord. Three positions lie above fret 2, and the capo brings the finger
    // count to 4.
    EXPECT_EQ("x x 2 5 5 3", Frets(found.ItemAt(0)));
    EXPECT_EQ(4, found.ItemAt(0).fingers);
    for (const guitar_fingering& f : found)
    {
        // Fret 2 is the lowest a string can sound with this capo, so an open string appears as 2
        // and never as 0.
        EXPECT_GE(f.LowestFret(), 2) << Frets(f);
        EXPECT_GE(f.fingers, 1) << Frets(f);
    }
}

TEST(GuitarChordSearch, SortModes)
{
    TArray<guitar_fingering> found;
    Limits byScore;
    byScore.mode = sort_by_score;
    ASSERT_EQ(0, ByClass(Notes({60, 64, 67}), found, kStandard, byScore));
    const std::vector<std::string> frets = AllFrets(found);
    ASSERT_GE(frets.size(), 4u);
    // Lower scores come first. The three-string shape sounds 55, 60 and 64 and scores 5, which
    // puts it ahead of the full open chord with its score of 6, although that one uses every
    // string.
    EXPECT_EQ("x x x 0 1 0", frets[0]);
    EXPECT_EQ(5.0f, found.ItemAt(0).CalculateScore());
    EXPECT_EQ("0 3 2 0 1 0", frets[1]);
    EXPECT_EQ("x x 2 0 1 0", frets[2]);
    EXPECT_EQ("3 3 5 5 5 3", frets[3]);

    // Every mode holds its keys over the whole list.
    for (int mode = 1; mode <= 4; mode++)
    {
        SCOPED_TRACE(mode);
        Limits l;
        l.mode = mode;
        ASSERT_EQ(0, ByClass(Notes({62, 66, 69, 72}), found, kStandard, l));
        // Checking neighbours is enough to prove the order of the whole list. Equal keys are
        // allowed, hence the inclusive comparisons. Mode 3 is the one that runs downwards, with
        // the most sounding strings first.
        for (int i = 1; i < found.CountItems(); i++)
        {
            const guitar_fingering& a = found.ItemAt(i - 1);
            const guitar_fingering& b = found.ItemAt(i);
            if (mode == 1)
                EXPECT_LE(a.LowestFret(), b.LowestFret());
            else if (mode == 2)
                EXPECT_LE(a.fingers, b.fingers);
            else if (mode == 3)
                EXPECT_GE(a.ActiveStrings(), b.ActiveStrings());
            else
                EXPECT_LE(a.CalculateScore(), b.CalculateScore());
        }
    }
}

// Modes outside 1 to 4, and mode 4 in the absolute search, keep the found
// order: ascending base fret, so lowest frets never fall by more than the
// spread from one fingering to the next, and the list differs from mode 1.
TEST(GuitarChordSearch, UnknownModesKeepTheFoundOrder)
{
    TArray<guitar_fingering> unsorted, sorted;
    Limits l;
    l.mode = 0;
    ASSERT_EQ(0, ByClass(Notes({60, 64, 67}), unsorted, kStandard, l));
    l.mode = 1;
    ASSERT_EQ(0, ByClass(Notes({60, 64, 67}), sorted, kStandard, l));
    // Equal counts show that the mode only reorders and neither adds nor drops fingerings; the
    // next check shows that mode 1 really moves something for this chord, so the comparison is not
    // an empty one.
    EXPECT_EQ(unsorted.CountItems(), sorted.CountItems());
    EXPECT_NE(AllFrets(unsorted), AllFrets(sorted));
    // The first window's full pass, the last string varying fastest.
    EXPECT_EQ("0 3 2 0 1 0", Frets(unsorted.ItemAt(0)));
    EXPECT_EQ("0 3 2 0 1 3", Frets(unsorted.ItemAt(1)));

    // The two lists are reused with other roles: unsorted now receives mode 4 and sorted mode 0.
    // They must match, because the absolute search treats the score mode like an unknown one.
    l.mode = sort_by_score;
    ByNote(Notes({48, 52, 55}), unsorted, kStandard, l);
    l.mode = 0;
    ByNote(Notes({48, 52, 55}), sorted, kStandard, l);
    ASSERT_FALSE(unsorted.IsEmpty());
    EXPECT_EQ(AllFrets(sorted), AllFrets(unsorted));
}

TEST(GuitarChordSearch, MinimumNotesOutsideThreeToSixCountAsSix)
{
    TArray<guitar_fingering> found;
    // The values sit just outside the range on both sides (2 and 7), at zero, and at both ends of
    // a signed char. Each must act as six, which on a six-string tuning leaves no room for a
    // silent string.
    for (int minNotes : {2, 7, 0, -128, 127})
    {
        SCOPED_TRACE(minNotes);
        Limits l;
        l.minNotes = minNotes;
        ASSERT_EQ(0, ByClass(Notes({60, 64, 67}), found, kStandard, l));
        for (const guitar_fingering& f : found)
            EXPECT_EQ(6, f.ActiveStrings()) << Frets(f);
    }
    // With three, a chord may start on strings 0 to 3 (and then reaches the
    // last string).
    ASSERT_EQ(0, ByClass(Notes({60, 64, 67}), found));
    bool startsOn[6] = {};
    for (const guitar_fingering& f : found)
    {
        // Finds the first sounding string. The loop ends because a fingering from this search
        // sounds at least three strings. With three needed out of six, the latest possible start
        // is string 6 - 3 = 3.
        int first = 0;
        while (f.positions[first].fret < 0)
            first++;
        startsOn[first] = true;
        EXPECT_LE(first, 3) << Frets(f);
    }
    EXPECT_TRUE(startsOn[0] && startsOn[1] && startsOn[2] && startsOn[3]);
}

TEST(GuitarChordSearch, OuterStringsAndIntervalRulesOnlyInThePitchClassSearch)
{
    // D G B as open strings 2, 3, 4: neither outer string plays.
    TArray<guitar_fingering> found;
    Limits l;
    // With the top fret at 0 only open strings remain, and of those just 50, 55 and 59 belong to
    // the chord. The interval rule is switched off below, so the -1 can come only from the rule
    // about the outer strings.
    l.to = 0;
    l.minInterval = 0;
    EXPECT_EQ(-1, ByClass(Notes({50, 55, 59}), found, kStandard, l));
    EXPECT_TRUE(found.IsEmpty());
    ByNote(Notes({50, 55, 59}), found, kStandard, l);
    ASSERT_EQ(1, found.CountItems());
    EXPECT_EQ("x x 0 0 0 x", Frets(found.ItemAt(0)));
    EXPECT_EQ(50, found.ItemAt(0).positions[2].note) << "the absolute search stores MIDI notes";
    // G B E on the three top strings: string 2 could sound the G at fret 5,
    // so only the pass that silences strings 0 to 2 finds the open chord.
    Limits open;
    // Fret 5 has to be within reach for this case to mean anything: string 2 then sounds 50 + 5 =
    // 55, the same G as open string 3, and competes with the shape that leaves it silent.
    open.to = 5;
    open.spread = 5;
    ByNote(Notes({55, 59, 64}), found, kStandard, open);
    EXPECT_TRUE(Contains(AllFrets(found), "x x x 0 0 0"));

    // Unisons: string 3 fret 5 and open string 4 both sound B3... here the E
    // of string 4 fret 5 and the open top string.
    auto hasUnison = [](const TArray<guitar_fingering>& list)
    {
        for (const guitar_fingering& f : list)
            for (int a = 0; a < f.count; a++)
                for (int b = a + 1; b < f.count; b++)
                    if (f.positions[a].fret >= 0 && f.positions[b].fret >= 0 &&
                        kStandard.notes[a] + f.positions[a].fret ==
                            kStandard.notes[b] + f.positions[b].fret)
                        return true;
        return false;
    };
    for (int interval : {0, 1})
    {
        SCOPED_TRACE(interval);
        Limits u;
        u.minInterval = interval;
        // A spread of 5 lets string 4 at fret 5 and the open string 5 fall into one fingering,
        // both at 64. An interval of 0 permits that pair and 1 forbids it, so the two passes must
        // give opposite answers.
        u.spread = 5;
        ASSERT_EQ(0, ByClass(Notes({64, 67, 71}), found, kStandard, u));
        EXPECT_EQ(interval == 0, hasUnison(found));
    }
}

// A string that can sound a wanted note in the window is never left silent,
// whatever the search.
TEST(GuitarChordSearch, NoPlayableStringIsSkipped)
{
    TArray<guitar_fingering> found;
    ASSERT_EQ(0, ByClass(Notes({60, 64, 67}), found));
    const std::vector<std::string> frets = AllFrets(found);
    EXPECT_FALSE(Contains(frets, "x 3 2 x 1 0")) << "open G left out";
    EXPECT_FALSE(Contains(frets, "0 3 2 0 1 x")) << "open E left out";
    EXPECT_FALSE(Contains(frets, "x 3 2 0 1 x")) << "open E left out";
}

TEST(GuitarChordSearch, MaximumFingers)
{
    struct Row
    {
        int fingers;
        int byClassLimit; // the most fingers a kept fingering needs
        int byNoteLimit;
    };
    // Five is accepted by the pitch-class search but counts as 4 in the absolute one. Values
    // outside the accepted range (0, 6 and -128) count as 4 in both.
    const Row rows[] = {{5, 5, 4}, {4, 4, 4}, {1, 1, 1}, {0, 4, 4}, {6, 4, 4}, {-128, 4, 4}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.fingers);
        Limits l;
        l.fingers = row.fingers;
        l.spread = 4;
        TArray<guitar_fingering> found;
        // The code is not checked, because a strict limit may leave no fingering. In that case
        // most stays 0 and the upper bound still holds.
        ByClass(Notes({60, 64, 67, 71}), found, kStandard, l);
        int most = 0;
        for (const guitar_fingering& f : found)
            most = std::max(most, static_cast<int>(f.fingers));
        EXPECT_LE(most, row.byClassLimit);
        // The upper bound alone would also pass if 5 were quietly treated as 4, so this row must
        // contain a fingering that really needs five fingers.
        if (row.fingers == 5)
        {
            EXPECT_EQ(5, most);
        }
        ByNote(Notes({48, 52, 55, 59, 64}), found, kStandard, l);
        most = 0;
        for (const guitar_fingering& f : found)
            most = std::max(most, static_cast<int>(f.fingers));
        EXPECT_LE(most, row.byNoteLimit);
    }
}

TEST(GuitarChordSearch, TooManyPitchClasses)
{
    // Seven classes: the B (the seventh) is dropped, the code tells.
    TArray<guitar_fingering> found;
    Limits wide;
    wide.spread = 5;
    wide.fingers = 5;
    wide.minNotes = 6;
    wide.minInterval = 0;
    ASSERT_EQ(-2, ByClass(Notes({60, 62, 64, 65, 67, 69, 71}), found, kStandard, wide));
    ASSERT_FALSE(found.IsEmpty());
    for (const guitar_fingering& f : found)
        for (int s = 0; s < 6; s++)
            EXPECT_NE(11, f.positions[s].note);
    // Six classes that cannot be fingered: -1, not -2.
    EXPECT_EQ(-1, ByClass(Notes({60, 61, 62, 63, 64, 65, 66}), found));
    EXPECT_TRUE(found.IsEmpty());
}

// Bad limits, tunings and notes give codes and empty lists, never a crash
// or a read outside the twelve strings (the sanitizer build proves it).
TEST(GuitarChordSearch, BadInput)
{
    struct Row
    {
        const char* what;
        guitar_tuning tuning;
        std::vector<int> notes;
        Limits limits;
        int code;       // of the pitch-class search
        bool byNoteAny; // the absolute search finds something
    };
    guitar_tuning none = kStandard, thirteen = kStandard, negative = kStandard, many = kStandard;
    none.string_count = 0;
    thirteen.string_count = 13;
    negative.string_count = -1;
    many.string_count = 127;
    guitar_tuning highCapo = kStandard;
    highCapo.capo = 30;
    guitar_tuning lowCapo = kStandard;
    lowCapo.capo = -5;
    // Sums above 127 would wrap in 8 bits and sound as low notes.
    guitar_tuning high = Tuning({100, 105, 110, 115, 119, 124});
    Limits backwards;
    backwards.from = 12;
    backwards.to = 5;
    Limits narrow;
    narrow.spread = -128;
    Limits wide;
    wide.spread = 127;
    wide.to = 9;
    // Filled by position: from -128, to 127, spread 3, fingers 127, mode 127, minNotes -128 and
    // minInterval -128. The spread stays ordinary while the other six sit at the ends of a signed
    // char.
    Limits extremes{-128, 127, 3, 127, 127, -128, -128};
    // In the row with -5 and 200, -5 is pitch class 7 (G). For 200, E follows after narrowing to a
    // signed char: 200 - 256 = -56, and -56 + 60 = 4. The absolute search finds nothing in that
    // row or the next, since pitches such as -5 and 128 cannot be sounded.
    const Row rows[] = {
        {"no strings", none, {60, 64, 67}, {}, -1, false},
        {"13 strings", thirteen, {60, 64, 67}, {}, -1, false},
        {"-1 strings", negative, {60, 64, 67}, {}, -1, false},
        {"127 strings", many, {60, 64, 67}, {}, -1, false},
        {"empty chord", kStandard, {}, {}, -1, false},
        {"capo above the to fret", highCapo, {60, 64, 67}, {}, -1, false},
        {"negative capo counts as none", lowCapo, {60, 64, 67}, {}, 0, true},
        {"from above to", kStandard, {60, 64, 67}, backwards, -1, false},
        {"spread -128", kStandard, {60, 64, 67}, narrow, -1, false},
        {"spread 127", kStandard, {48, 52, 55}, wide, 0, true},
        {"limits at the ends", kStandard, {48, 52, 55}, extremes, 0, true},
        {"notes -5 and 200 (G and E)", kStandard, {-5, 200, 60}, {}, 0, false},
        {"notes above 127 never sound", high, {124, 128, 131}, {}, 0, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        TArray<int> notes;
        for (int n : row.notes)
            notes.Add(n);
        TArray<guitar_fingering> found;
        EXPECT_EQ(row.code, ByClass(notes, found, row.tuning, row.limits));
        // The code and the list must agree: -1 goes with an empty list, and any other code with at
        // least one fingering.
        EXPECT_EQ(row.code == -1, found.IsEmpty());
        for (const guitar_fingering& f : found)
        {
            // A negative capo counts as none, so the lower bound is then fret 0.
            EXPECT_GE(f.LowestFret(), row.tuning.capo > 0 ? row.tuning.capo : 0);
            for (int s = 0; s < f.count; s++)
            {
                if (f.positions[s].fret >= 0)
                {
                    // The sum is computed as int, so a pitch above 127 shows up here as such and
                    // cannot wrap into a valid low note.
                    EXPECT_LE(row.tuning.notes[s] + f.positions[s].fret, 127);
                }
            }
        }
        ByNote(notes, found, row.tuning, row.limits);
        EXPECT_EQ(row.byNoteAny, !found.IsEmpty());
    }
}

TEST(GuitarChordSearch, RemoveDuplicateItemsComparesPositionsOnly)
{
    // Builds a fingering whose compared part comes from frets, while extra goes into everything
    // the comparison must ignore. Two calls with equal frets and different extra values are
    // therefore duplicates.
    auto make = [](std::initializer_list<int> frets, int extra)
    {
        guitar_fingering f;
        int s = 0;
        for (int fret : frets)
        {
            f.positions[s] = guitar_note{static_cast<signed char>(s),
                                         static_cast<signed char>(fret),
                                         static_cast<signed char>(extra),
                                         static_cast<signed char>(extra)};
            s++;
        }
        f.count = static_cast<signed char>(frets.size());
        f.fingers = static_cast<signed char>(extra);
        f.status = static_cast<signed char>(extra);
        // Beyond the count nothing counts.
        f.positions[s] = guitar_note{static_cast<signed char>(extra), 9, 9, 9};
        return f;
    };
    TArray<guitar_fingering> list;
    list.Add(make({0, 3, 2}, 1));
    list.Add(make({0, 3, 2}, 2)); // equal: other reserved, note, fingers, status, tail
    list.Add(make({0, 3}, 1));    // another count
    list.Add(make({0, 3, 3}, 1));
    list.Add(make({0, 3}, 7)); // equal to the third
    list.Add(make({0, 3, 2}, 3));
    // The return value is the number removed. Of six items the second, fifth and sixth repeat
    // earlier ones, which leaves three in their original order.
    EXPECT_EQ(3, list.RemoveDuplicateItems());
    ASSERT_EQ(3, list.CountItems());
    EXPECT_EQ(1, list.ItemAt(0).fingers) << "the first occurrence stays";
    EXPECT_EQ(2, list.ItemAt(1).count);
    EXPECT_EQ(3, list.ItemAt(2).positions[2].fret);

    TArray<guitar_fingering> one;
    one.Add(make({1}, 1));
    EXPECT_EQ(0, one.RemoveDuplicateItems());

    // A large list: the kept ones in order, as a pairwise removal keeps them.
    TArray<guitar_fingering> big;
    // The pair (i % 97, i / 97 % 7) repeats every 97 * 7 = 679 items, so the first 679 are all
    // distinct and the rest are copies. The finger count tells the copies apart: item 679 has the
    // positions of item 0 but carries 79 instead of 0.
    for (int i = 0; i < 20000; i++)
        big.Add(make({i % 97, (i / 97) % 7}, i % 100));
    EXPECT_EQ(20000 - 97 * 7, big.RemoveDuplicateItems());
    // The survivors are the first 679 items, so an index in the shortened list equals the index at
    // which the item was added.
    for (int i = 0; i < big.CountItems(); i++)
    {
        ASSERT_EQ(i % 97, big.ItemAt(i).positions[0].fret);
        ASSERT_EQ(i % 100, big.ItemAt(i).fingers) << "not the first occurrence";
    }
}

TEST(GuitarChordSearch, CalculateScore)
{
    guitar_fingering silent;
    silent.count = 6;
    for (int s = 0; s < 6; s++)
        silent.positions[s] = guitar_note{static_cast<signed char>(s), -1, -1, 0};
    silent.fingers = 2;
    // Pins the score of a fingering without a sounding string. Being far below 5, it would sort
    // ahead of the real shapes in score mode.
    EXPECT_EQ(-93.0f, silent.CalculateScore());

    TArray<guitar_fingering> found;
    ASSERT_EQ(0, ByClass(Notes({60, 64, 67}), found));
    EXPECT_EQ(6.0f, found.ItemAt(0).CalculateScore()); // 0 3 2 0 1 0, 3 fingers
}

// The same fingerings in the same order, with the same fingers, notes and
// scores as the Python search, for every chord of the library on all twelve
// roots, in four sorting modes, three sets of limits and three tunings, and
// the absolute search for every note of 28 to 88.
TEST(GuitarChordSearch, MatchesThePythonReference)
{
    // Without an interpreter the test is skipped and not failed, so a run on such a machine says
    // nothing about agreement with the reference.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is missing";
    // The chord library is opened from a copy in a temporary directory, so anything written there
    // stays out of the application's resources.
    cantivo_test::TempDir db;
    std::error_code ec;
    std::filesystem::copy_file(cantivo_test::DataPath("../App/Resources/DB/Chords.taCHRD"),
                               db.Path() + "/Chords.taCHRD", ec);
    ASSERT_FALSE(ec) << ec.message();
    ChordDB chords(db.Path().c_str());
    // Guards against an empty or unread library, with which the large loop below would compare
    // nothing and still pass.
    ASSERT_GT(chords.CountPhysicalRecords(), 40);

    // Standard tuning, the same with the lowest string down to 38, and a four-string tuning, which
    // also covers fingerings shorter than six strings.
    const guitar_tuning tunings[] = {kStandard, Tuning({38, 45, 50, 55, 59, 64}),
                                     Tuning({28, 33, 38, 43})};
    // The wider set costs the Python search minutes; it runs with
    // CANTIVO_GUITAR_REFERENCE_FULL=1.
    std::vector<Limits> limitSets = {
        {0, 24, 3, 4, 1, 3, 2}, // the default set-up
        {3, 12, 2, 3, 1, 4, 1}, // tight
    };
    if (const char* full = std::getenv("CANTIVO_GUITAR_REFERENCE_FULL"); full && *full == '1')
        limitSets.push_back({0, 24, 5, 5, 1, 3, 0}); // wider, five fingers, unisons allowed

    std::string cases;
    std::vector<std::string> ours;
    // Writes one case per line: kind, open strings, capo and limits, then notes. C major with the
    // defaults becomes P 40 45 50 55 59 64 / 0 0 24 3 4 1 3 2 / 60 64 67. P marks the pitch-class
    // search and A the absolute one. The Python side reads this layout, so both must change
    // together.
    auto line = [](const char* kind, const guitar_tuning& t, const Limits& l,
                   const TArray<int>& notes)
    {
        std::string text = kind;
        for (int s = 0; s < t.string_count; s++)
            text += " " + std::to_string(t.notes[s]);
        char limits[96];
        std::snprintf(limits, sizeof limits, " / %d %d %d %d %d %d %d %d /", t.capo, l.from, l.to,
                      l.spread, l.fingers, l.mode, l.minNotes, l.minInterval);
        text += limits;
        for (int n : notes)
            text += " " + std::to_string(n);
        return text + "\n";
    };
    // Writes a result as code, bar, then for each fingering its fingers, score and strings. A
    // sounding string appears as string:fret:reserved:note, so string 1 at fret 3 in open C major
    // gives 1:3:-1:0; a silent one has only string and fret. The text must match the reference
    // character for character apart from trailing blanks.
    auto show = [](int code, const TArray<guitar_fingering>& list)
    {
        std::string text = std::to_string(code) + " |";
        bool first = true;
        for (const guitar_fingering& f : list)
        {
            text += first ? " " : " ; ";
            first = false;
            char head[48];
            std::snprintf(head, sizeof head, "%d %g", f.fingers, f.CalculateScore());
            text += head;
            for (int s = 0; s < f.count; s++)
            {
                const guitar_note& p = f.positions[s];
                char pos[48];
                if (p.fret >= 0)
                    std::snprintf(pos, sizeof pos, " %d:%d:%d:%d", p.string, p.fret, p.reserved,
                                  p.note);
                else
                    std::snprintf(pos, sizeof pos, " %d:%d", p.string, p.fret);
                text += pos;
            }
        }
        return text + (first ? " " : " ");
    };

    for (int r = 0; r < chords.CountPhysicalRecords(); r++)
    {
        const BasicChord* record = chords.ChordAt(r);
        if (record == nullptr || record->noteCount <= 0)
            continue;
        for (int root = 0; root < 12; root++)
        {
            // Works on a copy so the library record keeps its own root. The root must be set
            // before RenderNotes, which fills the notes read below.
            BasicChord chord(*record);
            chord.root = static_cast<int16_t>(root);
            chord.RenderNotes(nullptr);
            TArray<int> notes;
            // Both counts bound the loop, so rendered notes beyond the chord's own note count are
            // left out.
            for (int i = 0; i < chord.renderedCount && i < chord.noteCount; i++)
                notes.Add(chord.renderedNotes[i]);
            for (const guitar_tuning& t : tunings)
                for (Limits l : limitSets)
                    for (int mode = 1; mode <= 4; mode++)
                    {
                        l.mode = mode;
                        TArray<guitar_fingering> found;
                        const int code = ByClass(notes, found, t, l);
                        // Every case line is paired with one entry in ours. Adding one without the
                        // other would shift all later comparisons.
                        cases += line("P", t, l, notes);
                        ours.push_back(show(code, found));
                    }
        }
    }
    // The range runs from the lowest open string of the three tunings, 28, to the highest
    // reachable pitch, 64 + 24 = 88. Mode 0 is included to compare the unsorted order as well.
    for (int note = 28; note <= 88; note++)
        for (const guitar_tuning& t : tunings)
            for (int mode = 0; mode <= 4; mode++)
            {
                Limits l;
                l.mode = mode;
                TArray<guitar_fingering> found;
                ByNote(Notes({note}), found, t, l);
                cases += line("A", t, l, Notes({note}));
                // The absolute search has no code to show, so a fixed 0 fills that column.
                ours.push_back(show(0, found));
            }
    // A few absolute chords, repeats and a capo included.
    guitar_tuning capo = kStandard;
    capo.capo = 3;
    // The six-note chord fits standard tuning as 0 2 2 0 0 0. With the capo at 3 the lowest string
    // starts at 43, so its note 40 is out of reach and both programs have to agree on that too.
    for (const auto& notes : {Notes({48, 52, 55}), Notes({40, 47, 52, 55, 59, 64}),
                              Notes({55, 55, 59}), Notes({45, 52, 57, 60, 64})})
        for (const guitar_tuning& t : {kStandard, capo})
            for (int mode = 1; mode <= 3; mode++)
            {
                Limits l;
                l.mode = mode;
                TArray<guitar_fingering> found;
                ByNote(notes, found, t, l);
                cases += line("A", t, l, notes);
                ours.push_back(show(0, found));
            }

    cantivo_test::TempDir work;
    const std::string path = work.Path() + "/cases.txt";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(
        path, std::vector<unsigned char>(cases.begin(), cases.end())));
    const cantivo_test::ProcessResult run =
        cantivo_test::RunPython("BaseClasses/Guitar/data/chord_fingering_reference.py", {path, "4"});
    ASSERT_EQ(0, run.exitCode) << run.output.substr(0, 2000);
    const std::vector<std::string> theirs = cantivo_test::SplitLines(run.output);
    const std::vector<std::string> caseLines = cantivo_test::SplitLines(cases);
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(ours.size(), theirs.size());
    // Reporting stops after five mismatches, since one wrong rule could otherwise flood the output
    // with thousands of long lines.
    int differences = 0;
    for (size_t i = 0; i < ours.size() && differences < 5; i++)
    {
        // Trailing blanks differ in the two printers.
        auto trim = [](std::string s)
        {
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            return s;
        };
        if (trim(ours[i]) != trim(theirs[i]))
        {
            differences++;
            ADD_FAILURE() << caseLines[i] << "\nours:   " << ours[i].substr(0, 600)
                          << "\ntheirs: " << theirs[i].substr(0, 600);
        }
    }
}
