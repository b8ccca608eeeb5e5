// Fitting progressions onto structure lines: beat distribution per meter,
// the fragments made from it, the alert of a fitting that cannot finish,
// reuse of existing fragments, verses, compositions and the random pickers.
// Chords get harmony values that rise with their index, so the pickers that
// look for the lowest or highest harmony are not random.
#include "ProgressionFitting.h"

#include "../Song/SongCoreFixtures.h"
#include "ChordProgression.h"
#include "PSimpleAlert.h"
#include "Song.h"
#include "SongFragment.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

ChordProgression Rising(int count, const char* name = "Test")
{
    ChordProgression progression;
    progression.SetName(name);
    for (int i = 0; i < count; i++)
    {
        BasicChord chord;
        chord.SetTo(static_cast<short>(i % 12), false);
        progression.AddChord(&chord, -1);
        progression.ChordAt(i)->harmony = static_cast<float>(i);
    }
    return progression;
}

// Root with one part holding `lines` lines of the given length; the
// signature sits on the root.
struct Verse
{
    Verse(Signature signature, int lineLength, int lines = 1)
    {
        root.signature = signature;
        part = new SongFragment();
        root.AddChild(part);
        for (int i = 0; i < lines; i++)
        {
            auto* line = new SongFragment();
            line->length = lineLength;
            part->AddChild(line);
        }
    }
    SongFragment* Line(int i = 0) const { return part->ChildAt(i); }

    SongFragment root;
    SongFragment* part = nullptr;
};

std::vector<int> FragmentLengths(SongFragment* line, int ticksPerBeat)
{
    std::vector<int> out;
    for (int i = 0; i < line->CountChildren(); i++)
        out.push_back(line->ChildAt(i)->length / ticksPerBeat);
    return out;
}

class AlertCapture
{
public:
    AlertCapture()
    {
        PSetAlertHandler([this](const char* title, const char* text)
                         { alerts.emplace_back(title, text); });
    }
    ~AlertCapture() { PSetAlertHandler(nullptr); }

    std::vector<std::pair<std::string, std::string>> alerts;
};

// Puts the process-wide generator back after a test that seeds it.
struct RandomRestore
{
    ~RandomRestore() { global_rnd_context = saved; }
    rnd_context saved = global_rnd_context;
};

} // namespace

TEST(ProgressionFittingTest, DistributesBeatsByMeter)
{
    struct Case
    {
        Signature signature;
        int chords;
        int beats;
        std::vector<int> fragments;
    };
    const Case cases[] = {
        {{4, 4}, 4, 16, {4, 4, 4, 4}},
        {{4, 4}, 3, 16, {4, 4, 8}}, // spread with 4, the rest to the highest harmony
        {{3, 4}, 4, 12, {3, 3, 3, 3}},
        {{3, 4}, 5, 12, {2, 1, 3, 3, 3}}, // cap 3: chords 0 and 1 pair up
        {{3, 4}, 3, 13, {3, 6, 4}},       // spread with 3; the last chord takes the rest
        {{3, 4}, 5, 9, {1, 1, 1, 3, 3}},  // a pair, then a single with a donor
        {{2, 4}, 3, 5, {2, 2, 1}},        // remainder 1 taken from the last chord
        {{5, 4}, 2, 7, {5, 2}},           // remainder 3
        {{5, 4}, 4, 8, {3, 1, 1, 3}},     // pair of 3 and 2, then a single of 1
        {{4, 4}, 6, 4, {1, 1, 1, 1}},     // chords 4 and 5 get no fragment
        {{4, 3}, 3, 16, {4, 4, 8}},       // an invalid signature counts as 4/4
        {{6, 8}, 2, 12, {6, 6}},          // eighth-note beats
    };
    AlertCapture capture;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << int(c.signature.numerator) << "/" << int(c.signature.denominator) << " "
                     << c.chords << " chords on " << c.beats);
        const int ticksPerBeat = c.signature.IsValid() ? 1024 / c.signature.denominator : 256;
        Verse verse(c.signature, c.beats * ticksPerBeat);
        ChordProgression progression = Rising(c.chords);
        SetProgressionInLine(&progression, verse.Line(), 0, 1, 8, true);
        EXPECT_EQ(c.fragments, FragmentLengths(verse.Line(), ticksPerBeat));
        for (int i = 0; i < verse.Line()->CountChildren(); i++)
        {
            SongFragment* fragment = verse.Line()->ChildAt(i);
            EXPECT_EQ("M" + std::to_string(i), fragment->Name());
            EXPECT_EQ(SongFragment::kLevelChord, fragment->level);
            EXPECT_EQ(i % 12, fragment->chord.root);
        }
    }
    EXPECT_TRUE(capture.alerts.empty());
}

TEST(ProgressionFittingTest, FourFourPairFollowsTheDraw)
{
    RandomRestore restore;
    // 5 chords on 16 beats: cut down from 4; chords 0 and 1 pair up. The
    // lowest-harmony pick draws once, then the pair's split draws.
    std::set<std::vector<int>> seen;
    for (uint64_t seed = 1; seed <= 40; seed++)
    {
        global_rnd_context.s0 = seed * 0x9E3779B97F4A7C15ull;
        global_rnd_context.s1 = seed;
        rnd_context probe = global_rnd_context;
        probe.GetUInt32();
        const float x = static_cast<float>(probe.GetUInt32() & 0x7FFF) / 32767.0f;

        Verse verse({4, 4}, 16 * 256);
        ChordProgression progression = Rising(5);
        SetProgressionInLine(&progression, verse.Line(), 0, 1, 8, true);
        const std::vector<int> expected =
            x < 0.5f ? std::vector<int>{1, 3, 4, 4, 4} : std::vector<int>{2, 2, 4, 4, 4};
        EXPECT_EQ(expected, FragmentLengths(verse.Line(), 256)) << seed;
        seen.insert(expected);
    }
    EXPECT_EQ(2u, seen.size()); // both splits occurred
}

TEST(ProgressionFittingTest, LengthsAndLineEdges)
{
    Verse verse({4, 4}, 4096);
    SongFragment* line = verse.Line();

    // One chord fills the line, whatever length is passed.
    ChordProgression one = Rising(1);
    SetProgressionInLine(&one, line, 1024, 1, 8, true);
    ASSERT_EQ(1, line->CountChildren());
    EXPECT_EQ(4096, line->ChildAt(0)->length);
    EXPECT_STREQ("M0", line->ChildAt(0)->Name());

    // A passed length decides the beats: 8 beats for 3 chords.
    ChordProgression three = Rising(3);
    SetProgressionInLine(&three, line, 2048, 1, 8, true);
    EXPECT_EQ((std::vector<int>{2, 2, 4}), FragmentLengths(line, 256));

    // distribute false, but the first chord has no length: distributed.
    SetProgressionInLine(&three, line, 0, 1, 8, false);
    EXPECT_EQ((std::vector<int>{4, 4, 8}), FragmentLengths(line, 256));

    // An empty progression leaves the line as it is.
    ChordProgression none;
    SetProgressionInLine(&none, line, 0, 1, 8, true);
    EXPECT_EQ(3, line->CountChildren());

    // A line shorter than a beat loses its fragments and gets none.
    line->length = 200;
    SetProgressionInLine(&three, line, 0, 1, 8, true);
    EXPECT_EQ(0, line->CountChildren());

    SetProgressionInLine(nullptr, line, 0, 1, 8, true);
    SetProgressionInLine(&three, nullptr, 0, 1, 8, true);
}

TEST(ProgressionFittingTest, LargeProgressionsFit)
{
    // 300 chords on 64 beats: the first 64 chords get one beat each.
    Verse verse({4, 4}, 64 * 256);
    ChordProgression many = Rising(300);
    SetProgressionInLine(&many, verse.Line(), 0, 1, 8, true);
    EXPECT_EQ(std::vector<int>(64, 1), FragmentLengths(verse.Line(), 256));

    // 200 chords spread over 800 beats: every beat placed once.
    Verse wide({4, 4}, 800 * 256);
    ChordProgression spread = Rising(200);
    SetProgressionInLine(&spread, wide.Line(), 0, 1, 8, true);
    ASSERT_EQ(200, wide.Line()->CountChildren());
    int total = 0;
    for (int beats : FragmentLengths(wide.Line(), 256))
        total += beats;
    EXPECT_EQ(800, total);
}

TEST(ProgressionFittingTest, UnfinishedFittingAlertsAndKeepsItsBeats)
{
    // Harmony values above the pickers' range leave chord 0 as the only
    // pick: after the first pair no try can remove the remaining 3 beats.
    Verse verse({3, 4}, 9 * 256);
    ChordProgression progression = Rising(5, "Stuck");
    for (int i = 0; i < 5; i++)
        progression.ChordAt(i)->harmony = 500.0f;
    AlertCapture capture;
    SetProgressionInLine(&progression, verse.Line(), 2304, 1, 8, true);
    ASSERT_EQ(1u, capture.alerts.size());
    EXPECT_EQ("Progression Error", capture.alerts[0].first);
    EXPECT_EQ("Progression 'Stuck' could not be assigned!\n"
              "Signature:3  Chords:5  Beats:9  LFI:2304  Remained:3",
              capture.alerts[0].second);
    // The beats as they stood (2, 1, 3, 3, 3) fill the 9 beats by chord 3.
    EXPECT_EQ((std::vector<int>{2, 1, 3, 3}), FragmentLengths(verse.Line(), 256));
}

TEST(ProgressionFittingTest, OwnLengthsGoThroughTheSong)
{
    Song song;
    songcore_test::BuildLine(song, {2048, 2048});
    SongFragment* line = song.TopFragment()->ChildAt(0)->ChildAt(0);
    ChordProgression progression;
    BasicChord chord;
    chord.SetTo(short{2}, true);
    progression.AddChordAt(&chord, 999, 1024);
    chord.SetTo(short{7}, false);
    progression.AddChordAt(&chord, 999, 512);

    SetProgressionInLine(&progression, line, 0, 1, 8, false);
    EXPECT_EQ(0, progression.ChordAt(0)->position);
    EXPECT_EQ(1024, progression.ChordAt(1)->position);
    line = song.TopFragment()->ChildAt(0)->ChildAt(0);
    ASSERT_GE(line->CountChildren(), 2);
    Scale* scale = line->FindScale(SongFragment::kMasterTrackDefault);
    EXPECT_EQ(1024, line->ChildAt(0)->length);
    EXPECT_EQ(2, line->ChildAt(0)->chord.GetBaseNoteAbsolute(scale) % 12);
    EXPECT_EQ(512, line->ChildAt(1)->length);
    EXPECT_EQ(7, line->ChildAt(1)->chord.GetBaseNoteAbsolute(scale) % 12);
}

TEST(ProgressionFittingTest, LeaveFragmentsGroupsByQuarterNotes)
{
    struct Case
    {
        std::vector<int> lengths;
        int chords;
        std::vector<int> roots; // chord index given to each child
    };
    const Case cases[] = {
        {{1024, 1024}, 3, {0, 1}},                   // chords beyond the children unused
        {{1024, 1024, 1024, 1024}, 2, {0, 0, 0, 1}}, // the first of equal runs grows
        {{256, 2048, 256, 256}, 2, {0, 1, 1, 1}},    // the longest run grows
        {{256, 256, 2048, 300}, 2, {0, 0, 1, 1}},    // sizes follow the moved runs
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lengths.size());
        SongFragment line;
        for (int length : c.lengths)
        {
            auto* child = new SongFragment();
            child->length = length;
            line.AddChild(child);
        }
        ChordProgression progression = Rising(c.chords);
        // A negative length selects this variant.
        SetProgressionInLine(&progression, &line, -1, 1, 8, true);
        ASSERT_EQ(static_cast<int>(c.lengths.size()), line.CountChildren());
        for (int i = 0; i < line.CountChildren(); i++)
        {
            EXPECT_EQ(c.roots[i], line.ChildAt(i)->chord.root) << i;
            EXPECT_EQ(c.lengths[i], line.ChildAt(i)->length) << i;
        }
    }

    // More than 128 chords and children, and a line without children.
    SongFragment big;
    for (int i = 0; i < 400; i++)
    {
        auto* child = new SongFragment();
        child->length = 256;
        big.AddChild(child);
    }
    ChordProgression many = Rising(300);
    SetProgressionInLine_LeaveFragments(&many, &big);
    EXPECT_EQ(11, big.ChildAt(399)->chord.root); // chord 299 ends the last run
    SongFragment empty;
    SetProgressionInLine_LeaveFragments(&many, &empty);
    EXPECT_FALSE(empty.HasChildList());
}

TEST(ProgressionFittingTest, VerseSharesChordsOverLines)
{
    RandomRestore restore;
    // Fewer chords than lines: the extra line goes to the highest harmony.
    {
        Verse verse({4, 4}, 1024, 3);
        ChordProgression progression = Rising(2);
        SetProgressionInVerse(&progression, verse.part, 0, false, 1, 8, true);
        const int roots[3] = {0, 1, 1};
        for (int i = 0; i < 3; i++)
        {
            ASSERT_EQ(1, verse.Line(i)->CountChildren()) << i;
            EXPECT_EQ(roots[i], verse.Line(i)->ChildAt(0)->chord.root) << i;
        }
    }
    // More chords than lines: 2 each, one line draws the fifth chord; the
    // chords stay in order across the lines.
    for (uint64_t seed = 1; seed <= 6; seed++)
    {
        global_rnd_context.s1 = seed;
        Verse verse({4, 4}, 4096, 2);
        ChordProgression progression = Rising(5);
        SetProgressionInVerse(&progression, verse.part, 0, false, 1, 8, true);
        const int first = verse.Line(0)->CountChildren();
        ASSERT_TRUE(first == 2 || first == 3);
        ASSERT_EQ(5 - first, verse.Line(1)->CountChildren());
        for (int i = 0; i < 5; i++)
        {
            SongFragment* line = verse.Line(i < first ? 0 : 1);
            EXPECT_EQ(i, line->ChildAt(i < first ? i : i - first)->chord.root);
        }
    }
    // More than 128 lines: every line gets one chord, in chord order.
    {
        Verse verse({4, 4}, 1024, 300);
        ChordProgression progression = Rising(3);
        SetProgressionInVerse(&progression, verse.part, 0, false, 1, 8, true);
        int previous = 0;
        for (int i = 0; i < 300; i++)
        {
            ASSERT_EQ(1, verse.Line(i)->CountChildren()) << i;
            const int root = verse.Line(i)->ChildAt(0)->chord.root;
            EXPECT_GE(root, previous) << i;
            previous = root;
        }
        EXPECT_EQ(2, previous);
    }
    // perLine: the whole progression on each line.
    {
        Verse verse({4, 4}, 4096, 2);
        ChordProgression progression = Rising(4);
        SetProgressionInVerse(&progression, verse.part, 0, true, 1, 8, true);
        EXPECT_EQ(4, verse.Line(0)->CountChildren());
        EXPECT_EQ(4, verse.Line(1)->CountChildren());
    }
    // No chords, no lines.
    Verse verse({4, 4}, 4096, 1);
    ChordProgression none;
    SetProgressionInVerse(&none, verse.part, 0, false, 1, 8, true);
    EXPECT_EQ(0, verse.Line()->CountChildren());
    SongFragment bare;
    ChordProgression two = Rising(2);
    SetProgressionInVerse(&two, &bare, 0, false, 1, 8, true);
}

TEST(ProgressionFittingTest, CompositionFitsEveryLine)
{
    Verse verse({4, 4}, 4096, 2);
    auto* second = new SongFragment();
    verse.root.AddChild(second);
    auto* line = new SongFragment();
    line->length = 2048;
    second->AddChild(line);
    ChordProgression progression = Rising(2);
    SetProgressionInComposition(&progression, &verse.root, 0, 1, 8, true);
    EXPECT_EQ((std::vector<int>{8, 8}), FragmentLengths(verse.Line(0), 256));
    EXPECT_EQ((std::vector<int>{8, 8}), FragmentLengths(verse.Line(1), 256));
    EXPECT_EQ((std::vector<int>{4, 4}), FragmentLengths(line, 256));
}

TEST(ProgressionFittingTest, RandomPickers)
{
    RandomRestore restore;
    for (uint64_t seed = 1; seed <= 8; seed++)
    {
        global_rnd_context.s1 = seed;
        float low[3] = {0.5f, 0.2f, 0.2f};
        const int first = FindLowestFloatInArrayRandomly(low, 3);
        ASSERT_TRUE(first == 1 || first == 2);
        EXPECT_EQ(3 - first, FindLowestFloatInArrayRandomly(low, 3));
        EXPECT_EQ(0, FindLowestFloatInArrayRandomly(low, 3));
        EXPECT_EQ(0, FindLowestFloatInArrayRandomly(low, 3)); // nothing left
        EXPECT_EQ(1000.0f, low[0]);

        float high[3] = {0.2f, 0.5f, 0.5f};
        const int top = FindHighestFloatInArrayRandomly(high, 3);
        ASSERT_TRUE(top == 1 || top == 2);
        EXPECT_EQ(3 - top, FindHighestFloatInArrayRandomly(high, 3));
        EXPECT_EQ(0, FindHighestFloatInArrayRandomly(high, 3));
        EXPECT_EQ(-1000.0f, high[0]);
    }
    EXPECT_EQ(0, FindHighestFloatInArrayRandomly(nullptr, 0));

    // A nothing-left pick makes no draw.
    float gone[2] = {500.0f, 500.0f};
    const rnd_context before = global_rnd_context;
    EXPECT_EQ(0, FindLowestFloatInArrayRandomly(gone, 2));
    EXPECT_EQ(before.s0, global_rnd_context.s0);

    float values[4] = {1.0f, 3.0f, 3.0f, -200.0f};
    EXPECT_EQ(1, FindHighestFloatInArray(values, 4));
    EXPECT_EQ(2, FindHighestFloatInArray(values, 4));
    EXPECT_EQ(0, FindHighestFloatInArray(values, 4));
    EXPECT_EQ(-1, FindHighestFloatInArray(values, 4));
    float lows[3] = {5.0f, 2.0f, 2.0f};
    EXPECT_EQ(1, FindLowestFloatInArray(lows, 3));
    EXPECT_EQ(2, FindLowestFloatInArray(lows, 3));
    EXPECT_EQ(0, FindLowestFloatInArray(lows, 3));
    EXPECT_EQ(-1, FindLowestFloatInArray(lows, 3));
    EXPECT_EQ(-1, FindLowestFloatInArray(lows, 0));
}

TEST(ProgressionFittingTest, NHighestProbability)
{
    // Without spread the scores are the base values, cycling with period.
    float base[3] = {0.0f, 5.0f, 1.0f};
    float spread[3] = {0.0f, 0.0f, 0.0f};
    int result[4];
    GetNHighestProbability(result, 3, 3, 3, base, spread, false, false);
    EXPECT_EQ((std::vector<int>{1, 2, 0}), std::vector<int>(result, result + 3));
    GetNHighestProbability(result, 2, 3, 3, base, spread, true, false);
    EXPECT_EQ((std::vector<int>{0, 1}), std::vector<int>(result, result + 2));
    // Period 2 over 4 candidates: 0, 5, 0, 5; more results than candidates.
    GetNHighestProbability(result, 4, 4, 2, base, spread, false, false);
    EXPECT_EQ((std::vector<int>{1, 3, 0, 2}), std::vector<int>(result, result + 4));
    GetNHighestProbability(result, 4, 3, 3, base, spread, false, true);
    EXPECT_EQ((std::vector<int>{-1, 0, 1, 2}), std::vector<int>(result, result + 4));
    // Scores at -100 or below never count; nothing at all gives -1.
    float low[2] = {-100.0f, -150.0f};
    GetNHighestProbability(result, 2, 2, 2, low, spread, false, false);
    EXPECT_EQ((std::vector<int>{-1, -1}), std::vector<int>(result, result + 2));
    GetNHighestProbability(result, 2, 0, 0, nullptr, nullptr, false, false);
    EXPECT_EQ((std::vector<int>{-1, -1}), std::vector<int>(result, result + 2));

    // The spread lifts candidate 1 above candidate 0 only by its draw.
    float close[2] = {1.0f, 0.5f};
    float wide[2] = {0.0f, 1.0f};
    std::set<int> firsts;
    for (int i = 0; i < 50; i++)
    {
        GetNHighestProbability(result, 1, 2, 2, close, wide, false, false);
        firsts.insert(result[0]);
    }
    EXPECT_EQ((std::set<int>{0, 1}), firsts);

    const int values[5] = {INT_MAX, -1, INT_MIN, 0, 7};
    int sorted[5];
    std::copy(values, values + 5, sorted);
    std::qsort(sorted, 5, sizeof(int), compare_int32s);
    EXPECT_EQ((std::vector<int>{INT_MIN, -1, 0, 7, INT_MAX}), std::vector<int>(sorted, sorted + 5));
}
