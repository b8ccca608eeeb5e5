// The song's harmony along time: neighbouring fragments, scales and chords
// before and after a place, chord lists of ranges and selections, building
// lines from chord lists, keeping the harmonic rhythm while exchanging
// chords, swapping structures and phrases between songs, and the text dump.
#include "../Theory/ChordTestSupport.h"
#include "ChordProgression.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongCoreFixtures.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Composition (C major)
//   Part 1  Line 1: f0 C 512, f1 F 512, f2 G 512
//           Line 2 (A minor): f3 Am 256, f4 Dm 256
//   Part 2 (C major again: equal to the root's scale, another object)
//           Line 1: f5 C 512
// Ticks: f0 0, f1 512, f2 1024, f3 1536, f4 1792, f5 2048, end 2560.
class ChordQueries : public ::testing::Test
{
public:
    ChordQueries()
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        root->signature = Signature(4, 4);
        SongFragment* part1 = Add(root, 0);
        part2 = Add(root, 0);
        SongFragment* line1 = Add(part1, 0);
        line2 = Add(part1, 0);
        SongFragment* lineB = Add(part2, 0);
        line2->scale.SetTo(short{9}, true);
        part2->scale.SetToCMajor();
        const struct
        {
            SongFragment* line;
            int length;
            short root;
            bool minor;
        } chords[] = {{line1, 512, 0, false}, {line1, 512, 5, false}, {line1, 512, 7, false},
                      {line2, 256, 9, true},  {line2, 256, 2, true},  {lineB, 512, 0, false}};
        for (const auto& c : chords)
        {
            SongFragment* fragment = Add(c.line, c.length);
            fragment->chord.SetTo(c.root, c.minor);
            f.push_back(fragment);
        }
        song.MakeStructureDirty();
        song.Consolidate();
    }

    static SongFragment* Add(SongFragment* parent, int length)
    {
        SongFragment* child = new SongFragment();
        child->length = length;
        parent->AddChild(child);
        return child;
    }

    Song song;
    SongFragment* part2;
    SongFragment* line2;
    std::vector<SongFragment*> f;
};

struct Placed
{
    int root;
    int position;
    int length;
    bool operator==(const Placed& o) const
    {
        return root == o.root && position == o.position && length == o.length;
    }
};

std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << "{root " << p.root << " at " << p.position << "+" << p.length << "}";
}

std::vector<Placed> Contents(const ChordProgression& progression)
{
    std::vector<Placed> out;
    for (int i = 0; i < progression.CountChords(); ++i)
    {
        const BasicChord* c = progression.ChordAt(i);
        out.push_back({c->root, c->position, c->length});
    }
    return out;
}

std::vector<int> Roots(SongFragment* line)
{
    std::vector<int> roots;
    for (int i = 0; i < line->CountChildren(); ++i)
        roots.push_back(line->ChildAt(i)->chord.root);
    return roots;
}

std::vector<int> Lengths(SongFragment* line)
{
    std::vector<int> lengths;
    for (int i = 0; i < line->CountChildren(); ++i)
        lengths.push_back(line->ChildAt(i)->length);
    return lengths;
}
} // namespace

TEST_F(ChordQueries, NeighboursInTime)
{
    ASSERT_EQ(2560, song.TopFragment()->length);
    struct Case
    {
        int from;
        int n;
        bool forwards;
        int expected; // index into f, -1 for null
    };
    const Case cases[] = {
        {0, 0, true, 0},   {0, -3, true, 0},  {0, 1, true, 1},  {2, 1, true, 3}, // across lines
        {0, 5, true, 5},   {0, 6, true, -1},  {5, 1, true, -1}, {0, INT_MAX, true, -1},
        {3, 0, false, 3},  {3, 1, false, 2},  {5, 2, false, 3}, {5, 5, false, 0},
        {0, 1, false, -1}, {2, 9, false, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.from << (c.forwards ? " + " : " - ") << c.n);
        SongFragment* found = c.forwards ? song.GetNextFragment(f[c.from], c.n)
                                         : song.GetPreviousFragment(f[c.from], c.n);
        EXPECT_EQ(c.expected < 0 ? nullptr : f[c.expected], found);
    }
    // Each step is a lookup: the last one found is the current fragment.
    EXPECT_EQ(f[4], song.GetNextFragment(f[2], 2));
    EXPECT_EQ(f[4], song.CurrentFragment());
    EXPECT_EQ(nullptr, song.GetNextFragment(nullptr, 1));
    EXPECT_EQ(nullptr, song.GetPreviousFragment(nullptr, 1));
}

TEST_F(ChordQueries, NextAndPreviousScalesAreComparedAsObjects)
{
    Scale out;
    song.GetNextScale(f[0], &out);
    EXPECT_TRUE(out.SameAs(&line2->scale)); // A minor, two fragments on
    // From A minor the next object is part 2's own C major, though the root
    // holds an equal one.
    song.GetNextScale(f[4], &out);
    EXPECT_TRUE(out.SameAs(&part2->scale));
    song.GetNextScale(f[5], &out);
    EXPECT_EQ(0, out.name.Length()); // past the end: none

    song.GetPreviousScale(f[5], &out);
    EXPECT_TRUE(out.SameAs(&line2->scale));
    song.GetPreviousScale(f[3], &out);
    EXPECT_TRUE(out.SameAs(&song.TopFragment()->scale));
    out.SetToCMajor();
    song.GetPreviousScale(f[2], &out); // only the root's own scale before it
    EXPECT_EQ(0, out.name.Length());

    // An equal scale in another object differs; the one inherited object
    // does not.
    line2->scale.SetToCMajor();
    out.name = "";
    song.GetNextScale(f[0], &out);
    EXPECT_TRUE(out.SameAs(&line2->scale));
    EXPECT_GT(out.name.Length(), 0);
    line2->scale.name = "";
    part2->scale.name = "";
    out.SetToCMajor();
    song.GetNextScale(f[0], &out);
    EXPECT_EQ(0, out.name.Length());

    // "Auto" scales are one per-thread object: they never differ from each
    // other, so the next scale after an "Auto" run is the first other one.
    const short offsets[] = {0, 2, 4, 5, 7, 9, 11};
    f[0]->parent->scale = Scale("Auto", 7, offsets); // line 1
    line2->scale = Scale("Auto", 7, offsets);
    part2->scale.SetTo(short{4}, true);
    song.GetNextScale(f[0], &out);
    EXPECT_TRUE(out.SameAs(&part2->scale));
}

TEST_F(ChordQueries, LastThreeChordsCountFragmentsBackwards)
{
    struct Case
    {
        int at;
        bool withSecond;
        std::vector<int> expected; // roots of first, second, last; -1 empty
    };
    const Case cases[] = {
        {0, true, {-1, -1, -1}}, {1, true, {-1, -1, 0}}, {2, true, {-1, 0, 5}},
        {3, true, {0, 5, 7}},    {4, true, {5, 7, 9}},   {4, false, {5, -1, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.at);
        BasicChord first, second, last;
        for (BasicChord* chord : {&first, &second, &last})
            chord->SetTo(short{11}, false); // stale content must go
        song.GetLast3Chords(f[c.at], &first, c.withSecond ? &second : nullptr, &last);
        const BasicChord* got[3] = {&first, &second, &last};
        for (int i = 0; i < 3; ++i)
        {
            if (i == 1 && !c.withSecond)
                continue;
            if (c.expected[i] < 0)
            {
                EXPECT_EQ(0, got[i]->name.Length()) << i;
                EXPECT_EQ(0, got[i]->noteCount) << i;
            }
            else
            {
                EXPECT_EQ(c.expected[i], got[i]->root) << i;
                EXPECT_GT(got[i]->noteCount, 0) << i;
            }
        }
    }

    // Same chord on two neighbours counts twice; a fragment without a chord
    // ends the walk.
    f[2]->chord.SetTo(short{5}, false);
    BasicChord first, second, last;
    song.GetLast3Chords(f[3], &first, &second, &last);
    EXPECT_EQ(5, last.root);
    EXPECT_EQ(5, second.root);
    f[1]->chord.Reset();
    song.GetLast3Chords(f[3], &first, &second, &last);
    EXPECT_EQ(5, last.root);
    EXPECT_EQ(0, second.name.Length());
    EXPECT_EQ(0, first.name.Length());
    song.GetLast3Chords(nullptr, nullptr, nullptr, &last);
    EXPECT_EQ(0, last.name.Length());
}

TEST_F(ChordQueries, SelectedChordsPackedAndInPlace)
{
    f[1]->selected = true; // F 512 at 512
    f[4]->selected = true; // Dm 256 at 1792
    ChordProgression progression;
    BasicChord stale;
    stale.SetTo(short{11}, false);
    progression.AddChord(&stale, -1);

    song.GetAllSelectedChords(progression, true);
    EXPECT_EQ((std::vector<Placed>{{5, 0, 512}, {2, 512, 256}}), Contents(progression));
    song.GetAllSelectedChords(progression, false);
    EXPECT_EQ((std::vector<Placed>{{5, 512, 512}, {2, 1792, 256}}), Contents(progression));

    song.TopFragment()->DeselectAll();
    song.GetAllSelectedChords(progression, true);
    EXPECT_EQ(0, progression.CountChords());
}

TEST_F(ChordQueries, ProgressionOfARange)
{
    struct Case
    {
        int start;
        int end;
        bool relative;
        std::vector<Placed> expected;
    };
    const Case cases[] = {
        {700, 700, false, {{5, 700, 0}}},                   // a point: copies of length 0
        {512, 512, false, {{5, 512, 0}}},                   // C ends at 512
        {700, 1100, false, {{5, 700, 324}, {7, 1024, 76}}}, // clipped at both ends
        {700, 1100, true, {{5, 0, 324}, {7, 324, 76}}},
        {512, 1024, false, {{5, 512, 512}}}, // touching neighbours stay out
        {2400, 5000, true, {{0, 0, 160}}},
        {1100, 700, false, {}}, // backwards: nothing
        {-100,
         0x7fff0000,
         false,
         {{0, 0, 512},
          {5, 512, 512},
          {7, 1024, 512},
          {9, 1536, 256},
          {2, 1792, 256},
          {0, 2048, 512}}},
        {3000, 3000, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " " << c.relative);
        ChordProgression progression;
        song.GetProgression(c.start, c.end, progression, c.relative);
        EXPECT_EQ(c.expected, Contents(progression));
    }

    // A structure change is seen by the next call, not the old cache.
    f[0]->length = 256;
    song.MakeStructureDirty();
    ChordProgression progression;
    song.GetProgression(300, 300, progression, false);
    EXPECT_EQ((std::vector<Placed>{{5, 300, 0}}), Contents(progression));
}

TEST(SongChordQueriesTest, RelativeConversionMessageSingularAndPlural)
{
    struct Case
    {
        std::vector<short> roots; // major chords on C major
        int result;
        const char* message;
    };
    const Case cases[] = {
        {{0, 5, 7}, 0, ""},
        {{0, 1, 7}, -1, "1 chord did not fit the scale."},
        {{1, 3, 7}, -1, "2 chords did not fit the scale."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        Song song;
        songcore_test::BuildLine(song, {256, 256, 256});
        SongFragment* line = song.TopFragment()->ChildAt(0)->ChildAt(0);
        for (int i = 0; i < 3; ++i)
            line->ChildAt(i)->chord.SetTo(c.roots[i], false);
        PString message = "old";
        EXPECT_EQ(c.result, song.ConvertChordsToRelative(message, 0));
        EXPECT_STREQ(c.message, message.String());
        // The chords that fit are converted anyway.
        EXPECT_EQ(1, line->ChildAt(2)->chord.degreeForm);
        message = "kept";
        EXPECT_EQ(0, song.ConvertChordsToAbsolute(message));
        EXPECT_STREQ("kept", message.String());
        EXPECT_EQ(0, line->ChildAt(2)->chord.degreeForm);
        EXPECT_EQ(7, line->ChildAt(2)->chord.GetBaseNote());
    }
}

TEST(SongChordQueriesTest, FixUpFragmentLengthsNamesPlacesAndPadsToQuarters)
{
    Song song;
    SongFragment* root = song.TopFragment();
    auto* part1 = new SongFragment();
    auto* part2 = new SongFragment();
    root->AddChild(part1);
    root->AddChild(part2);
    auto* line = new SongFragment();
    part1->AddChild(line);
    const int lengths[] = {400, 300, 300}; // 1000 ticks
    for (int length : lengths)
    {
        auto* chord = new SongFragment();
        chord->length = length;
        line->AddChild(chord);
    }
    line->ChildAt(1)->SetName("Keep");
    auto* line2 = new SongFragment();
    part2->AddChild(line2);
    auto* chord = new SongFragment();
    chord->length = 256;
    line2->AddChild(chord);
    auto* empty = new SongFragment();
    part2->AddChild(empty);
    empty->children = new TList<SongFragment*>(); // a line with an empty child list

    song.FixUpFragmentLengths(nullptr);
    EXPECT_EQ((std::vector<int>{400, 300, 324}), Lengths(line));
    EXPECT_EQ(1024, line->length);
    EXPECT_EQ(1024, part1->length);
    EXPECT_EQ(256, part2->length);
    EXPECT_EQ(0, empty->length);
    EXPECT_EQ(1280, root->length);
    EXPECT_EQ(1024, part2->position);
    EXPECT_EQ(1024, chord->position);
    EXPECT_EQ(700, line->ChildAt(2)->position);

    EXPECT_STREQ("Part 1", part1->Name());
    EXPECT_STREQ("Part 2", part2->Name());
    EXPECT_STREQ("Line 1A", line->ChildAt(0)->Name());
    EXPECT_STREQ("Keep", line->ChildAt(1)->Name());
    EXPECT_STREQ("Line 1C", line->ChildAt(2)->Name());
    EXPECT_EQ(SongFragment::kLevelChord, chord->level);
    EXPECT_EQ(&song, chord->song);

    // From a node: only that subtree, itself padded as a line.
    line2->ChildAt(0)->length = 100;
    song.FixUpFragmentLengths(line2);
    EXPECT_EQ(256, line2->ChildAt(0)->length);
    EXPECT_EQ(256, line2->length);

    // No virtual fragments in this product: the tree stays as it is.
    const std::string before = root->Dump().String();
    song.GenerateVirtualFragments(nullptr);
    EXPECT_EQ(before, root->Dump().String());
}

TEST(SongChordQueriesTest, SetupStructureLine)
{
    chord_test::FactoryChords chords; // the root chord comes from the database
    Song song;
    Scale dMinor;
    dMinor.SetTo(short{2}, true);
    SongFragment* line = song.SetupStructureLine(1000, &dMinor);
    ASSERT_NE(nullptr, line);
    SongFragment* root = song.TopFragment();
    ASSERT_EQ(1, root->CountChildren());
    EXPECT_EQ(root->ChildAt(0), line->parent);
    EXPECT_EQ(SongFragment::kLevelLine, line->level);
    EXPECT_EQ(120.0f, root->tempo);
    EXPECT_TRUE(root->signature == Signature(4, 4));
    EXPECT_TRUE(root->scale.SameAs(&dMinor));
    EXPECT_EQ(2, root->chord.GetBaseNote());
    EXPECT_TRUE(root->chord.IsValid());

    ASSERT_EQ(1, line->CountChildren());
    SongFragment* fragment = line->ChildAt(0);
    EXPECT_EQ(SongFragment::kLevelChord, fragment->level);
    EXPECT_EQ(-1.0f, fragment->tempo);
    EXPECT_TRUE(fragment->signature == Signature(0, 0));
    EXPECT_EQ(0, fragment->scale.name.Length());
    EXPECT_EQ(0, fragment->chord.GetBaseNote());
    EXPECT_TRUE(fragment->chord.IsMajor());
    // Consolidation sums lengths without padding them.
    EXPECT_EQ(1000, fragment->length);
    EXPECT_EQ(1000, root->length);

    Song plain;
    ASSERT_NE(nullptr, plain.SetupStructureLine(512, nullptr));
    EXPECT_EQ(0, plain.TopFragment()->scale.BaseNote());
    EXPECT_EQ(512, plain.TopFragment()->length);

    // A line of no length would vanish at the next consolidation.
    Song refused;
    EXPECT_EQ(nullptr, refused.SetupStructureLine(0, nullptr));
    EXPECT_EQ(nullptr, refused.SetupStructureLine(-5, nullptr));
    EXPECT_EQ(0, refused.TopFragment()->CountChildren());
}

TEST(SongChordQueriesTest, SetExistingLineLengthAndAddChordsToFragment)
{
    Song song;
    songcore_test::BuildLine(song, {256, 512, 256});
    SongFragment* line = song.TopFragment()->ChildAt(0)->ChildAt(0);
    SongFragment* chordFragment = line->ChildAt(1);

    // Only lines, and only with a length.
    song.SetExistingLineLength(chordFragment, 768);
    song.SetExistingLineLength(line, 0);
    song.SetExistingLineLength(nullptr, 768);
    EXPECT_EQ(3, line->CountChildren());

    EXPECT_NE(nullptr, song.ChordAt(300)); // leaves a current fragment to forget
    song.SetExistingLineLength(line, 768);
    ASSERT_EQ(1, line->CountChildren());
    EXPECT_EQ(768, line->ChildAt(0)->length);
    EXPECT_EQ(0, line->ChildAt(0)->chord.GetBaseNote());
    EXPECT_EQ(768, song.TopFragment()->length);

    BasicChord a, b, c;
    a.SetTo(short{2}, true);
    b.SetTo(short{7}, false);
    c.SetTo(short{9}, true);
    a.length = 512;
    b.length = 512;
    c.length = 512;
    TList<BasicChord*> list;
    list.AddItem(&a);
    list.AddItem(nullptr);
    list.AddItem(&b);
    list.AddItem(&c);

    song.AddChordsToFragment(line, &list, 1000); // cut at 1000
    EXPECT_EQ((std::vector<int>{768, 512, 488}), Lengths(line));
    EXPECT_EQ((std::vector<int>{0, 2, 7}), Roots(line));
    EXPECT_EQ(SongFragment::kLevelChord, line->ChildAt(2)->level);
    EXPECT_EQ(768, line->length); // not consolidated

    song.SetExistingLineLength(line, 256);
    song.AddChordsToFragment(line, &list, 0); // no limit
    EXPECT_EQ((std::vector<int>{256, 512, 512, 512}), Lengths(line));
    song.AddChordsToFragment(line, nullptr, 0);
    song.AddChordsToFragment(nullptr, &list, 0);
    EXPECT_EQ(4, line->CountChildren());
}

TEST_F(ChordQueries, KeepHarmonicRhythmExchangesChordsOnly)
{
    BasicChord a, b, c;
    a.SetTo(short{4}, true);
    b.SetTo(short{11}, false);
    c.SetTo(short{6}, true);
    TList<BasicChord*> three;
    three.AddItem(&a);
    three.AddItem(nullptr); // keeps that fragment's chord
    three.AddItem(&c);
    f[0]->selected = true;

    // Starting inside f1: nothing is divided, f1 gets the first chord whole.
    EXPECT_EQ(1792, song.ReplaceMasterTrackChordsKeepHarmonicRhythm(700, three));
    EXPECT_EQ(4, f[1]->chord.root);
    EXPECT_EQ(512, f[1]->chord.position);
    EXPECT_EQ(512, f[1]->chord.length);
    EXPECT_EQ(7, f[2]->chord.root);
    EXPECT_EQ(6, f[3]->chord.root);
    EXPECT_EQ(2, f[4]->chord.root); // fewer chords than fragments: the rest keep theirs
    EXPECT_FALSE(f[0]->selected);
    EXPECT_EQ(2560, song.TopFragment()->length);
    EXPECT_EQ(512, f[1]->length);

    // More chords than fragments: stops at the song's end.
    TList<BasicChord*> many;
    for (int i = 0; i < 5; ++i)
        many.AddItem(&b);
    EXPECT_EQ(2560, song.ReplaceMasterTrackChordsKeepHarmonicRhythm(1792, many));
    EXPECT_EQ(11, f[4]->chord.root);
    EXPECT_EQ(11, f[5]->chord.root);
    EXPECT_EQ(6, f[3]->chord.root);

    // Nothing to do.
    TList<BasicChord*> none;
    EXPECT_EQ(0, song.ReplaceMasterTrackChordsKeepHarmonicRhythm(0, none));
    EXPECT_EQ(0, song.ReplaceMasterTrackChordsKeepHarmonicRhythm(2560, many));
    EXPECT_EQ(0, song.ReplaceMasterTrackChordsKeepHarmonicRhythm(0x7fff0000, many));
    EXPECT_EQ(1536, song.ReplaceMasterTrackChordsKeepHarmonicRhythm(-300, three)); // from 0
    EXPECT_EQ(4, f[0]->chord.root);
}

TEST(SongChordQueriesTest, CopyFragmentsAndPhrasesSwapsTreesAndMovesPhrases)
{
    Song mine;
    songcore_test::BuildLine(mine, {1024, 1024});
    Song other;
    songcore_test::BuildLine(other, {512});
    Track* myTrack = songcore_test::AddKindTrack(mine, kInstrumentMIDI);
    Track* theirTrack = songcore_test::AddKindTrack(other, kInstrumentMIDI);
    songcore_test::AddPhrase(myTrack, 0, {{0, 256, 60}});
    PhraseInstance* moved = songcore_test::AddPhrase(theirTrack, 256, {{0, 128, 64}}, 256);
    ASSERT_EQ(1, theirTrack->CountPhrases());

    SongFragment* myTree = mine.TopFragment();
    SongFragment* theirTree = other.TopFragment();
    mine.CopyFragmentsAndPhrasesFrom(&other);
    EXPECT_EQ(theirTree, mine.TopFragment());
    EXPECT_EQ(myTree, other.TopFragment());
    // Each tree names the song that holds it now.
    int wrong = 0;
    mine.TopFragment()->ForEach([&](SongFragment* n) { wrong += n->song != &mine; });
    other.TopFragment()->ForEach([&](SongFragment* n) { wrong += n->song != &other; });
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(512, mine.TopFragment()->length);
    EXPECT_NE(nullptr, mine.ChordAt(100));

    ASSERT_EQ(1, myTrack->CountPhrases());
    EXPECT_EQ(moved, myTrack->PhraseAt(0));
    EXPECT_EQ(256, moved->Position());
    EXPECT_EQ(myTrack, moved->track);
    EXPECT_EQ(0, theirTrack->CountPhrases());

    // Different track counts: only the trees are exchanged.
    Track* extra = songcore_test::AddKindTrack(other, kInstrumentMIDI);
    songcore_test::AddPhrase(extra, 0, {{0, 64, 62}}, 256);
    mine.CopyFragmentsAndPhrasesFrom(&other);
    EXPECT_EQ(myTree, mine.TopFragment());
    EXPECT_EQ(1, myTrack->CountPhrases());
    EXPECT_EQ(1, extra->CountPhrases());
    mine.CopyFragmentsAndPhrasesFrom(nullptr);
    mine.CopyFragmentsAndPhrasesFrom(&mine);
    EXPECT_EQ(myTree, mine.TopFragment());
}

TEST_F(ChordQueries, DumpListsCachedChordsAndScaleRuns)
{
    const std::string text = song.DumpChordsAndScales().String();
    std::string expected = "\nChords:\n";
    const int positions[] = {0, 0x200, 0x400, 0x600, 0x700, 0x800};
    const int lengths[] = {0x200, 0x200, 0x200, 0x100, 0x100, 0x200};
    for (int i = 0; i < 6; ++i)
    {
        char head[48];
        std::snprintf(head, sizeof(head), "{pos=0x%X len=0x%X ", positions[i], lengths[i]);
        expected += head;
        expected += f[i]->chord.GetShortName(15, nullptr, false, false).String();
        expected += "} ";
    }
    // Runs by value: C major, A minor, C major again.
    expected += "\nScales:\n";
    expected +=
        "{pos=0x0 len=0x600 " + std::string(song.TopFragment()->scale.GetName().String()) + "} ";
    expected += "{pos=0x600 len=0x200 " + std::string(line2->scale.GetName().String()) + "} ";
    expected += "{pos=0x800 len=0x200 " + std::string(part2->scale.GetName().String()) + "} ";
    expected += "\n";
    EXPECT_EQ(expected, text);
}

TEST(SongChordQueriesTest, EmptySongsAnswerNothing)
{
    Song song; // a root of length 0 and no children
    Scale out;
    out.SetToCMajor();
    song.GetNextScale(song.TopFragment(), &out);
    EXPECT_EQ(0, out.name.Length());
    out.SetToCMajor();
    song.GetPreviousScale(song.TopFragment(), &out);
    EXPECT_EQ(0, out.name.Length());
    song.GetNextScale(nullptr, nullptr);
    EXPECT_EQ(nullptr, song.GetNextFragment(song.TopFragment(), 1));
    ChordProgression progression;
    song.GetProgression(0, 1000, progression, true);
    EXPECT_EQ(0, progression.CountChords());
    song.GetAllSelectedChords(progression, true);
    EXPECT_EQ(0, progression.CountChords());
    BasicChord chord;
    chord.length = 256;
    TList<BasicChord*> list;
    list.AddItem(&chord);
    EXPECT_EQ(0, song.ReplaceMasterTrackChordsKeepHarmonicRhythm(0, list));
    // The childless root is the one lowest-level fragment: no chord, and one
    // scale run of length 0.
    const std::string dump = song.DumpChordsAndScales().String();
    EXPECT_EQ(0u, dump.rfind("\nChords:\n\nScales:\n{pos=0x0 len=0x0 ", 0)) << dump;
}

TEST(SongChordQueriesTest, LengthsNearTheIntLimitStayInRange)
{
    Song song;
    SongFragment* line = song.SetupStructureLine(0x7fff0000, nullptr);
    ASSERT_NE(nullptr, line);
    SongFragment* only = line->ChildAt(0);
    EXPECT_EQ(nullptr, song.GetNextFragment(only, 3));
    EXPECT_EQ(nullptr, song.GetPreviousFragment(only, 3));
    ChordProgression progression;
    song.GetProgression(INT_MIN, INT_MAX, progression, true);
    ASSERT_EQ(1, progression.CountChords());
    EXPECT_EQ(0x7fff0000, progression.ChordAt(0)->length);

    // Padding a line that already ends past the last quarter below the
    // limit saturates instead of wrapping.
    only->length = INT_MAX;
    song.FixUpFragmentLengths(nullptr);
    EXPECT_EQ(INT_MAX, only->length);
    EXPECT_EQ(INT_MAX, song.TopFragment()->length);

    BasicChord chord;
    chord.SetToCMajor();
    chord.length = INT_MAX;
    TList<BasicChord*> list;
    list.AddItem(&chord);
    list.AddItem(&chord);
    song.AddChordsToFragment(line, &list, INT_MAX);
    EXPECT_EQ(2, line->CountChildren()); // the limit is reached by the first
    EXPECT_EQ(INT_MAX, song.ReplaceMasterTrackChordsKeepHarmonicRhythm(5, list));
}
