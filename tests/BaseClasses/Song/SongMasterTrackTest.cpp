// Master-track generation on real songs: the random pick against the Python
// reference of the seeded generator, fresh and copied parts, the five
// progression sources with their messages, scale detection, fitting onto a
// line, harmony tracks and the idea mode.
#include "SongMasterTrack.h"

#include "../Phrases/RegisteredGenerators.h"
#include "../Theory/ScaleTestSupport.h"
#include "ChordProgression.h"
#include "ChordProgressionDB.h"
#include "ChordProgressionRule.h"
#include "ChordProgressionRuleDB.h"
#include "InstrumentDB.h"
#include "PThread.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "SongCoreFixtures.h"
#include "SuperRhythm.h"
#include "TestSupport.h"
#include "Track.h"
#include "VariationDB.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using cantivo_test::RunPython;
using cantivo_test::TempDir;

// Only ReferencePicks hands this path to RunPython. The script answers with two lines: the picks
// separated by blanks, then the generator state after the last draw.
constexpr const char* kRef = "BaseClasses/Song/data/master_track_ref.py";

// Sixteen digits with leading zeros, so 1 becomes 0x0000000000000001. The cast is needed because
// uint64_t may be unsigned long, which does not match %llx; the text takes 19 bytes with its end
// mark.
std::string Hex(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The reference's picks for count draws cycling through ns, and its final
// state line.
std::pair<std::vector<int>, std::string> ReferencePicks(rnd_context seed, int count,
                                                        std::vector<int> ns)
{
    // The order of the arguments is the contract with the script: command, both state words,
    // number of draws, then one candidate count per argument.
    std::vector<std::string> args = {"pick", Hex(seed.s0), Hex(seed.s1), std::to_string(count)};
    for (int n : ns)
        args.push_back(std::to_string(n));
    const cantivo_test::ProcessResult result = RunPython(kRef, args);
    // ASSERT macros return void and cannot be used in a function with a result, so a failed run
    // carries on with whatever was printed. Callers therefore have to check the number of picks
    // before they index them.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    std::string pickLine, stateLine;
    std::getline(lines, pickLine);
    std::getline(lines, stateLine);
    std::istringstream values(pickLine);
    std::vector<int> picks;
    // Reading stops at the end of the line or at the first text that is not a number, so garbled
    // output shows up as too few picks.
    for (int v; values >> v;)
        picks.push_back(v);
    return {picks, stateLine};
}

// Must match the reference's second line character for character, since the two are compared as
// strings: the word state, then both words as 16 lower-case hex digits without 0x. Equal lines
// mean that both generators stand at the same point, not just that the picks agreed.
std::string StateLine()
{
    rnd_context now{};
    rnd_getseed_global(&now);
    char text[64];
    std::snprintf(text, sizeof(text), "state %016llx %016llx",
                  static_cast<unsigned long long>(now.s0), static_cast<unsigned long long>(now.s1));
    return text;
}

void Seed(uint64_t s0, uint64_t s1)
{
    rnd_context seed{s0, s1};
    rnd_setseed_global(&seed);
}

// A part of one line of C major chord fragments appended to the song.
SongFragment* AddPart(Song& song, const char* name, const std::vector<int>& lengths)
{
    // Builds the tree top fragment, part, line, chords. The top fragment's scale, tempo and
    // signature are set again on every call, so a test that wants another signature there has to
    // set it after its last AddPart.
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    part->SetName(name);
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    for (int length : lengths)
    {
        auto* chord = new SongFragment();
        chord->length = length;
        // Every chord gets root 0. Tests rely on this to tell an untouched fragment from one that
        // received a chord of a progression.
        chord->chord.SetTo("Major", 0, 4, 7);
        line->AddChild(chord);
    }
    // The fragments were linked by hand, so the structure is marked dirty before it is
    // consolidated. Tests read positions only after this step: a second part behind one of 1024 +
    // 1024 ticks then starts at 2048.
    song.MakeStructureDirty();
    song.Consolidate();
    return part;
}

// Reads the direct children, so the argument has to be a line; given a part, it would return the
// lengths of its lines.
std::vector<int> Lengths(SongFragment* line)
{
    std::vector<int> lengths;
    for (int i = 0; i < line->CountChildren(); ++i)
        lengths.push_back(line->ChildAt(i)->length);
    return lengths;
}

// For chords in absolute form the roots are semitones above C: F is 5, G is 7, A is 9. For chords
// in degree form they are zero-based scale degrees, so VIm gives 5 and IV gives 3.
std::vector<int> Roots(SongFragment* line)
{
    std::vector<int> roots;
    for (int i = 0; i < line->CountChildren(); ++i)
        roots.push_back(line->ChildAt(i)->chord.root);
    return roots;
}

// Returns a bare new object. Tests either add it to an idea's progression list and do not delete
// it, or hold it in a unique_ptr when they call the assign methods directly.
ChordProgression* Progression(const char* chords, const char* name = "Test")
{
    auto* progression = new ChordProgression(PString(chords), ',');
    progression->SetName(name);
    return progression;
}

// Binary mode keeps the \r\n of the library texts as written. The stream is a temporary that
// closes at the end of the statement, so the file is complete when the next line loads it.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Chords and scales from the factory libraries; the global generator is
// restored after every test.
class MasterTrackTest : public testing::Test
{
protected:
    // Both progression libraries are taken away, so a test sees none unless it installs its own.
    // The messages about missing progressions depend on that.
    void SetUp() override
    {
        rnd_getseed_global(&m_savedSeed);
        m_savedRules = chord_progression_rule_database;
        m_savedProgressions = chord_progression_database;
        chord_progression_rule_database = nullptr;
        chord_progression_database = nullptr;
    }
    // Runs even when a fatal assertion has left the test body early, so tests may point the two
    // library globals at local databases without resetting them.
    void TearDown() override
    {
        rnd_setseed_global(&m_savedSeed);
        chord_progression_rule_database = m_savedRules;
        chord_progression_database = m_savedProgressions;
    }

    // Parameters of the fixture's own song. Tests that build a local Song have to set that song's
    // ideaParameters instead; values set here do not reach it.
    SongIdeaParameters& Idea() { return song.ideaParameters; }

    // Declared before the song and therefore destroyed after it, so the libraries are there for
    // the song's whole life.
    scale_test::FactoryDatabases databases;
    Song song;

private:
    rnd_context m_savedSeed{};
    ChordProgressionRuleDB* m_savedRules = nullptr;
    ChordProgressionDB* m_savedProgressions = nullptr;
};

} // namespace

// ---- The random pick ----

TEST(MasterTrackRandom, PicksFollowTheSeededReference)
{
    // This test has no fixture, so it saves the global generator here and puts it back at its end.
    rnd_context saved{};
    rnd_getseed_global(&saved);
    const std::vector<int> ns = {1, 2, 3, 7, 1000, 32768, 100000};
    for (rnd_context seed : {rnd_context{0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull},
                             rnd_context{1, 2}, rnd_context{0xFFFFFFFFFFFFFFFFull, 0x8000ull}})
    {
        SCOPED_TRACE(Hex(seed.s0));
        // The reference runs in its own process and leaves the global generator alone; that one is
        // seeded just before the draws, so both sides start from the same state.
        const auto [expected, state] = ReferencePicks(seed, 70, ns);
        ASSERT_EQ(expected.size(), 70u);
        rnd_setseed_global(&seed);
        for (int i = 0; i < 70; ++i)
        {
            // 70 draws are ten rounds through the seven counts. Draw 9, for example, uses ns[2],
            // which is 3.
            const int n = ns[i % ns.size()];
            const int pick = MasterTrackRandomIndex(n);
            EXPECT_EQ(pick, expected[i]) << "draw " << i;
            EXPECT_GE(pick, 0);
            EXPECT_LT(pick, n);
        }
        // Compares the state as well as the picks: an extra or missing draw would leave another
        // state even if the 70 numbers were right.
        EXPECT_EQ(StateLine(), state);
    }
    // No candidates: no index and no draw.
    rnd_context before{};
    // Taken right after the last seeded run, so whatever state that left is the one the two empty
    // picks must not move.
    rnd_getseed_global(&before);
    EXPECT_EQ(MasterTrackRandomIndex(0), -1);
    EXPECT_EQ(MasterTrackRandomIndex(-5), -1);
    rnd_context after{};
    rnd_getseed_global(&after);
    EXPECT_EQ(before.s0, after.s0);
    rnd_setseed_global(&saved);
}

TEST_F(MasterTrackTest, IdeaProgressionsArePickedAsTheReferencePicksThem)
{
    SongFragment* part = AddPart(song, "Part 1", {1024, 1024});
    // Source 1 picks among the idea's own progressions.
    Idea().progressionSource = 1;
    // One entry is always the one.
    Idea().progressions.AddItem(Progression("F"));
    for (int i = 0; i < 5; ++i)
    {
        PString message;
        song.RegenerateMasterTrackInPlace(part, message);
        EXPECT_STREQ(message.String(), "");
        // The line's two fragments are replaced by the progression's single chord, F with root 5.
        EXPECT_EQ(Roots(part->ChildAt(0)), std::vector<int>{5});
    }

    Idea().progressions.AddItem(Progression("G"));
    Idea().progressions.AddItem(Progression("A"));
    rnd_context seed{0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};
    const int runs = 300;
    // One count is enough here, as every draw is among the same three entries. The seed is set
    // after the five runs above, so their use of the generator has no influence.
    const auto [expected, state] = ReferencePicks(seed, runs, {3});
    ASSERT_EQ(expected.size(), static_cast<size_t>(runs));
    // Maps the index of an entry to the root of its only chord: F, G, A in the order they were
    // added.
    const int rootOf[3] = {5, 7, 9};
    int counts[3] = {0, 0, 0};
    rnd_setseed_global(&seed);
    for (int i = 0; i < runs; ++i)
    {
        PString message;
        song.RegenerateMasterTrackInPlace(part, message);
        // Fatal because the next line reads that child.
        ASSERT_EQ(part->ChildAt(0)->CountChildren(), 1);
        EXPECT_EQ(part->ChildAt(0)->ChildAt(0)->chord.root, rootOf[expected[i]]) << "run " << i;
        counts[expected[i]]++;
    }
    // One draw per regeneration, and nearly equal chances.
    EXPECT_EQ(StateLine(), state);
    for (int count : counts)
    {
        // 300 runs over three entries give 100 each on average, and 30 either way is allowed. The
        // seed is fixed, so the counts are the same on every run and the bounds cannot fail by
        // chance.
        EXPECT_GT(count, 70);
        EXPECT_LT(count, 130);
    }
    // The entries stay the song's.
    EXPECT_EQ(Idea().progressions.CountItems(), 3);
    // The last entry still holds its one chord, so assigning a picked progression does not empty
    // the list's own object.
    EXPECT_EQ(Idea().progressions.ItemAt(2)->CountChords(), 1);
}

// ---- Generating a part ----

TEST(MasterTrackBars, BarLengthOfTheSignature)
{
    // A whole note is 1024 ticks, so a bar is numerator * 1024 / denominator: 6/8 gives 6 * 128 =
    // 768 and 7/16 gives 7 * 64 = 448. A numerator of 16 still counts, while 0, 17 or a
    // denominator such as 3 falls back to 256.
    const struct
    {
        Signature signature;
        int ticks;
    } cases[] = {
        {{4, 4}, 1024}, {{3, 4}, 768},  {{6, 8}, 768},   {{2, 2}, 1024},
        {{1, 1}, 1024}, {{7, 16}, 448}, {{16, 4}, 4096}, {{0, 4}, 256},
        {{17, 4}, 256}, {{4, 3}, 256},  {{0, 0}, 256},   {{0, 255}, 256},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.signature.AsString().String());
        EXPECT_EQ(MasterTrackBarLength(c.signature), c.ticks);
    }
}

TEST_F(MasterTrackTest, FreshPartTakesItsLengthNameTempoAndSignatureFromTheIdea)
{
    // The length is bars times bar length: 4 * 768 = 3072 for 3/4 and 2 * 768 = 1536 for 6/8. The
    // naming values show that only bit 0 matters: 0 and 2 give the fixed name, 1 and 3 the
    // numbered one.
    const struct
    {
        Signature signature;
        int bars;
        int naming;
        const char* name;
        int length;
    } cases[] = {
        {{4, 4}, 4, 0, "Generated Part", 4096},
        {{3, 4}, 4, 2, "Generated Part", 3072},
        // An invalid signature counts one quarter note per bar.
        {{4, 3}, 4, 1, "Part 2", 1024},
        {{6, 8}, 2, 3, "Part 2", 1536},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        // A new song per case keeps the part count at two and the number in the name at 2. The
        // choice between a fresh and a copied part stays at its default, which yields a fresh
        // part.
        Song local;
        SongFragment* original = AddPart(local, "Part 1", {1024, 1024});
        SongIdeaParameters& idea = local.ideaParameters;
        idea.partSignature = c.signature;
        idea.partLengthBars = c.bars;
        idea.partNamingFlags = c.naming;
        idea.partTempo = 96.5f;
        // Binary 11, so the check for 1 further down shows that bit 1 is masked out and not copied
        // into the naming option.
        idea.progressionOption = 3;
        idea.progressionSource = 99; // no progression: the chord stays "tmp"
        PString message;
        SongFragment* part = local.GenerateMasterTrack(original, message, 7, 8);
        ASSERT_NE(part, nullptr);
        EXPECT_STREQ(message.String(), "");
        SongFragment* root = local.TopFragment();
        ASSERT_EQ(root->CountChildren(), 2);
        EXPECT_EQ(root->ChildAt(1), part);
        EXPECT_STREQ(part->Name(), c.name);
        // The new part starts where the given one ends, at 1024 + 1024.
        EXPECT_EQ(part->position, 2048);
        EXPECT_EQ(part->length, c.length);
        EXPECT_FLOAT_EQ(part->tempo, 96.5f);
        EXPECT_EQ(part->signature, c.signature);
        ASSERT_EQ(part->CountChildren(), 1);
        EXPECT_STREQ(part->ChildAt(0)->Name(), "Line 1");
        // A fresh part holds one line with one chord fragment that spans all of it; with no
        // progression to assign, it stays that way.
        EXPECT_EQ(Lengths(part->ChildAt(0)), std::vector<int>{c.length});
        EXPECT_EQ(part->ChildAt(0)->ChildAt(0)->chord.root, 0);
        // The regeneration ran: the naming option is bit 0 of the option.
        EXPECT_EQ(root->chordNamingOption, 1);
        // The given part is untouched.
        EXPECT_EQ(Lengths(original->ChildAt(0)), (std::vector<int>{1024, 1024}));
    }
}

TEST_F(MasterTrackTest, FreshPartWithoutLengthEndsCleanly)
{
    SongFragment* original = AddPart(song, "Part 1", {1024});
    // Without a positive length no part is made: the result is null and the song keeps its single
    // part.
    for (int bars : {0, -3})
    {
        Idea().partLengthBars = bars;
        PString message;
        EXPECT_EQ(song.GenerateMasterTrack(original, message), nullptr);
        EXPECT_EQ(song.TopFragment()->CountChildren(), 1);
    }
    // A huge bar count is held within the longest song.
    Idea().partLengthBars = 0x7fffffff;
    Idea().progressionSource = 99;
    PString message;
    SongFragment* part = song.GenerateMasterTrack(original, message);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->length, 0x7fff0000);
}

TEST_F(MasterTrackTest, CopiedPartKeepsItsChordsAndTakesTheIdeaTempoAndSignature)
{
    SongFragment* original = AddPart(song, "Part 1", {512, 1536});
    original->ChildAt(0)->ChildAt(1)->chord.SetTo("Minor", 0, 3, 7);
    // Root 9 marks the second chord, so that the copy can be told from a newly built or
    // regenerated line.
    original->ChildAt(0)->ChildAt(1)->chord.root = 9;
    // "new part" 0, part source mode 1: both copy.
    for (auto [newPart, mode] : {std::pair{0, 0}, std::pair{1, 1}})
    {
        Idea().newPart = newPart;
        Idea().partSourceMode = mode;
        Idea().partTempo = 88.0f;
        Idea().partSignature = Signature(3, 4);
        // The idea's list is empty, so a regeneration would append "Progression list is empty!" to
        // the message. The empty message checked below thus shows that the copy was left alone.
        Idea().progressionSource = 1; // would fail loudly if it ran
        PString message;
        const int before = song.TopFragment()->CountChildren();
        SongFragment* copy = song.GenerateMasterTrack(original, message);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(message.String(), "");
        EXPECT_EQ(song.TopFragment()->CountChildren(), before + 1);
        EXPECT_EQ(song.TopFragment()->ChildAt(before), copy);
        EXPECT_EQ(copy->Name(), "Part " + std::to_string(before + 1));
        EXPECT_FLOAT_EQ(copy->tempo, 88.0f);
        EXPECT_EQ(copy->signature, Signature(3, 4));
        EXPECT_EQ(Lengths(copy->ChildAt(0)), (std::vector<int>{512, 1536}));
        EXPECT_EQ(Roots(copy->ChildAt(0)), (std::vector<int>{0, 9}));
        // Each copy goes to the end of the song. The parts are 2048 long, so the two copies start
        // at 2048 and 4096; the new 3/4 signature does not change the lengths.
        EXPECT_EQ(copy->position, before * 2048);
    }
    // A node that is not a part of this song makes no copy.
    for (SongFragment* wrong :
         {static_cast<SongFragment*>(nullptr), original->ChildAt(0), song.TopFragment()})
    {
        PString message;
        Idea().newPart = 0;
        EXPECT_EQ(song.GenerateMasterTrack(wrong, message), nullptr);
        EXPECT_STREQ(message.String(), "Internal error: Part is NULL!\n");
    }
    // The part is well formed but hangs in another song's tree. It is refused as well, and the
    // song that owns it gains no part.
    Song other;
    SongFragment* foreign = AddPart(other, "Part 1", {1024});
    PString message;
    EXPECT_EQ(song.GenerateMasterTrack(foreign, message), nullptr);
    EXPECT_EQ(other.TopFragment()->CountChildren(), 1);
}

TEST_F(MasterTrackTest, PartSourceModeTwoFitsTheCopyFromItsOwnStart)
{
    // A bar is 1024 here. For {768, 768, 768} and one bar the total of 2304 is over by 1280: the
    // last fragment goes, which leaves 1536, and the second is cut from 768 to 256 to end at 1024.
    // For four bars, 3072 is 1024 short, so the last grows to 2048.
    const struct
    {
        std::vector<int> lengths;
        int bars;
        std::vector<int> fitted;
    } cases[] = {
        {{1024, 1024, 1024}, 4, {1024, 1024, 2048}}, // shorter: the last grows
        {{1024, 1024, 1024}, 3, {1024, 1024, 1024}},
        {{1024, 1024, 1024}, 2, {1024, 1024}}, // longer: dropped from the end
        {{768, 768, 768}, 1, {768, 256}},      // and the last kept is cut
        {{3072}, 1, {1024}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bars);
        Song local;
        // The part to copy starts at 4096: the fitting must not count that.
        AddPart(local, "Intro", {4096});
        SongFragment* original = AddPart(local, "Verse", c.lengths);
        // Guards the setup: with the part at 0 the cases could not tell a length measured from the
        // part's start from one measured from the song's.
        ASSERT_EQ(original->position, 4096);
        local.ideaParameters.newPart = 0;
        local.ideaParameters.partSourceMode = 2;
        local.ideaParameters.partLengthBars = c.bars;
        PString message;
        SongFragment* copy = local.GenerateMasterTrack(original, message);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(message.String(), "");
        EXPECT_EQ(Lengths(copy->ChildAt(0)), c.fitted);
        EXPECT_EQ(copy->length, c.bars * 1024);
        // The fitting may change only the copy; the part it was made from keeps its fragments.
        EXPECT_EQ(Lengths(original->ChildAt(0)), c.lengths);
    }
}

TEST_F(MasterTrackTest, PartSourceModeTwoReportsAFirstLineWithoutChordFragments)
{
    // Built without consolidating: a line without chord fragments.
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    auto* part = new SongFragment();
    part->SetName("Part 1");
    root->AddChild(part);
    auto* empty = new SongFragment();
    part->AddChild(empty);
    // Gives the first line a child list that holds nothing, so fitting finds no last fragment to
    // stretch or cut.
    empty->children = new TList<SongFragment*>();
    auto* second = new SongFragment();
    part->AddChild(second);
    auto* chord = new SongFragment();
    chord->length = 1024;
    second->AddChild(chord);
    Idea().newPart = 0;
    Idea().partSourceMode = 2;
    PString message;
    SongFragment* copy = song.GenerateMasterTrack(part, message);
    // The copy is returned in spite of the message, so a caller has to look at the text and not
    // only at the pointer. Its length of 1024 comes from the second line.
    EXPECT_STREQ(message.String(), "Unexpected error #1");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->length, 1024);
}

// ---- Regenerating a part: sources and messages ----

TEST_F(MasterTrackTest, SourcesWithoutProgressionReportAndKeepTheChords)
{
    const char* kRoman = "Progression list should not contain chords\nwith roman numeral "
                         "notation otherwise the\nscale cannot be figured out.\n";
    // Sources 0 to 2 put the idea's scale on the part even when they then find no progression.
    // Sources 3 and 4 would detect a scale from the chords, so a failure leaves the part's scale
    // alone, and an unknown source does so without any message.
    const struct
    {
        int source;
        const char* roman; // idea progression, or null for none
        const char* message;
        bool setsScale;
    } cases[] = {
        {0, nullptr,
         "No relative progressions found in the browser?!\nNo chord progression was found for "
         "this scale\n",
         true},
        {1, nullptr, "Progression list is empty!\n", true},
        {2, nullptr, "No chord progression was found for this scale\n", true},
        {3, nullptr, "Progression list is empty!\n", false},
        {3, "I,IV,V", kRoman, false},
        {4, nullptr, "No absolute progressions found in the browser?!\n", false},
        {-1, nullptr, "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        Song local;
        SongFragment* part = AddPart(local, "Part 1", {1024, 1024});
        // The second root is moved to 7, so that a line rebuilt with default chords would be
        // noticed.
        part->ChildAt(0)->ChildAt(1)->chord.root = 7;
        SongIdeaParameters& idea = local.ideaParameters;
        idea.progressionSource = c.source;
        idea.partTempo = 97.5f;
        idea.progressionOption = 3;
        // Base note 9 differs from the song's C, which makes it visible whether this scale reached
        // the part.
        idea.scale.SetTo(9, true);
        if (c.roman != nullptr)
            idea.progressions.AddItem(Progression(c.roman));
        // Starts with text already in it, because the messages are appended to what the caller
        // passes and do not replace it.
        PString message = "before\n";
        local.RegenerateMasterTrackInPlace(part, message);
        EXPECT_EQ(std::string(message.String()), std::string("before\n") + c.message);
        EXPECT_EQ(Lengths(part->ChildAt(0)), (std::vector<int>{1024, 1024}));
        EXPECT_EQ(Roots(part->ChildAt(0)), (std::vector<int>{0, 7}));
        // Tempo and naming option are taken over in every case, also when no progression could be
        // assigned.
        EXPECT_FLOAT_EQ(part->tempo, 97.5f);
        EXPECT_EQ(local.TopFragment()->chordNamingOption, 1);
        EXPECT_EQ(part->scale.IsValid() && part->scale.BaseNote() == 9, c.setsScale);
    }
    PString message;
    song.RegenerateMasterTrackInPlace(nullptr, message);
    EXPECT_STREQ(message.String(), "Internal error: Part is NULL!\n");
}

TEST_F(MasterTrackTest, RuleSetSourceReportsTheRuleEngineAndCountsChordsFromTheStructure)
{
    TempDir folder;
    ChordProgressionRuleDB rules(folder.Path().c_str());
    chord_progression_rule_database = &rules;
    // A rule set with a transition but no start rule, so the engine has nothing to begin with.
    auto* noStart = new ChordProgressionRule();
    noStart->name = "No Start";
    noStart->rules.AddItem(new cprule("I", "V", 1.0f));
    ASSERT_NE(rules.AddRule(noStart), nullptr);
    auto* chain = new ChordProgressionRule();
    chain->name = "Chain";
    chain->start_rules.AddItem(new cprule("", "I", 1.0f));
    chain->rules.AddItem(new cprule("I", "IV", 1.0f));
    chain->rules.AddItem(new cprule("IV", "V", 1.0f));
    chain->rules.AddItem(new cprule("V", "I", 1.0f));
    for (const char* end : {"I", "IV", "V"})
        chain->end_rules.AddItem(new cprule(end, "", 1.0f));
    ASSERT_NE(rules.AddRule(chain), nullptr);

    SongFragment* part = AddPart(song, "Part 1", {1024, 1024});
    Idea().progressionSource = 2;
    Idea().partTempo = 70.0f;
    Idea().ruleSetName = "No Start";
    PString message;
    song.RegenerateMasterTrackInPlace(part, message);
    // The engine's text has no line break at its end, so the general message follows directly
    // after "rule.".
    EXPECT_STREQ(message.String(), "Rule did not provide starting chord.\nSolution: fix the "
                                   "rule.No chord progression was found for this scale\n");
    EXPECT_EQ(Lengths(part->ChildAt(0)), (std::vector<int>{1024, 1024}));
    EXPECT_FLOAT_EQ(part->tempo, 70.0f);

    // The chord count comes from every chord fragment of the song, and the
    // line keeps its harmonic rhythm.
    AddPart(song, "Part 2", {1024, 1024, 2048});
    SongFragment* third = AddPart(song, "Part 3", {512, 512, 1024, 2048});
    Idea().ruleSetName = "Chain";
    Idea().countChordsFromStructure = 1;
    // Deliberately wrong: counting from the structure has to overwrite it with 2 + 3 + 4 = 9 for
    // the three parts.
    Idea().chordCount = 2;
    Idea().scale.SetToCMajor();
    message = "";
    Seed(5, 6);
    song.RegenerateMasterTrackInPlace(third, message);
    EXPECT_STREQ(message.String(), "");
    EXPECT_EQ(Idea().chordCount, 9);
    EXPECT_EQ(Lengths(third->ChildAt(0)), (std::vector<int>{512, 512, 1024, 2048}));
    // In C major the chain can give only I, IV and V, that is the roots 0, 5 and 7.
    for (int root : Roots(third->ChildAt(0)))
        EXPECT_TRUE(root == 0 || root == 5 || root == 7) << root;
    // Note names: the chords are in absolute form now.
    for (int i = 0; i < third->ChildAt(0)->CountChildren(); ++i)
        EXPECT_EQ(third->ChildAt(0)->ChildAt(i)->chord.degreeForm, 0);

    // Counting from the structure, a generated part is a copy that is
    // regenerated (mode 0) or left as copied (mode 2).
    SongFragment* copy = song.GenerateMasterTrack(third, message);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(message.String(), "");
    // The copy is already in the song when the chords are counted: 9 plus its own four fragments.
    EXPECT_EQ(Idea().chordCount, 13);
    EXPECT_EQ(Lengths(copy->ChildAt(0)), (std::vector<int>{512, 512, 1024, 2048}));
    Idea().partSourceMode = 2;
    // Four bars are 4096 ticks, the length of the part being copied, so the fitting has nothing to
    // stretch or cut.
    Idea().partLengthBars = 4;
    copy = song.GenerateMasterTrack(third, message);
    ASSERT_NE(copy, nullptr);
    // The song now has 17 chord fragments, but the count stays at 13 because mode 2 does not
    // regenerate and so does not count again.
    EXPECT_EQ(Idea().chordCount, 13);
    EXPECT_EQ(song.TopFragment()->CountChildren(), 5);
}

TEST_F(MasterTrackTest, AbsoluteIdeaProgressionGetsItsScaleDetected)
{
    SongFragment* part = AddPart(song, "Part 1", {4096});
    Idea().progressionSource = 3;
    Idea().progressions.AddItem(Progression("Am,F,C,G", "Pop"));
    PString message;
    song.RegenerateMasterTrackInPlace(part, message);
    EXPECT_STREQ(message.String(), "");
    // The single fragment of 4096 is replaced by four, one for each chord.
    EXPECT_EQ(Roots(part->ChildAt(0)), (std::vector<int>{9, 5, 0, 7}));
    // The scale on the first chord's root is preferred over C major.
    EXPECT_TRUE(part->scale.IsValid());
    EXPECT_EQ(part->scale.BaseNote(), 9);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(part->scale.IncludesChord(part->ChildAt(0)->ChildAt(i)->chord));

    // No major or minor scale holds C and Db major: the second try finds one.
    Song other;
    SongFragment* second = AddPart(other, "Part 1", {2048});
    other.ideaParameters.progressionSource = 3;
    // Together the two chords need the semitones 0, 1, 4, 5, 7 and 8.
    other.ideaParameters.progressions.AddItem(Progression("C,Db", "Odd"));
    message = "";
    other.RegenerateMasterTrackInPlace(second, message);
    EXPECT_STREQ(message.String(), "");
    EXPECT_TRUE(second->scale.IsValid());
    EXPECT_STRNE(second->scale.name.String(), "Major");
    EXPECT_STRNE(second->scale.name.String(), "Minor");
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(second->scale.IncludesChord(second->ChildAt(0)->ChildAt(i)->chord));

    // Without a scale database nothing is found: the scale stays, the
    // chords are still assigned.
    Song third;
    SongFragment* last = AddPart(third, "Part 1", {2048});
    // Base note 2 is a marker that a detected scale for Am and F on A or C would overwrite.
    last->scale.SetTo(2, false);
    third.ideaParameters.progressionSource = 3;
    third.ideaParameters.progressions.AddItem(Progression("Am,F", "Pop"));
    ScaleDB* saved = scale_database;
    // Taken away just for the one call and put back before the checks. An ASSERT in between could
    // return with the global still null, and TearDown of this fixture does not reset it.
    scale_database = nullptr;
    message = "";
    third.RegenerateMasterTrackInPlace(last, message);
    scale_database = saved;
    EXPECT_STREQ(message.String(), "Not a single scale found for progression\nPop");
    EXPECT_EQ(last->scale.BaseNote(), 2);
    EXPECT_EQ(Roots(last->ChildAt(0)), (std::vector<int>{9, 5}));
}

TEST_F(MasterTrackTest, DatabaseSourcesPickCandidatesAsTheReferencePicks)
{
    TempDir folder;
    // Source 0 keeps what fits the idea's scale, C major here: bIII is a chord on E flat and rules
    // out its record, while "One" has a fitting chord but only a single one. Relative and absolute
    // notation are both accepted.
    WriteText(folder / "Lib.taCHPR", "name=\"Rel\"; chords=\"I - IV - V\"; \r\n"
                                     "name=\"OutOfScale\"; chords=\"I - bIII\"; \r\n"
                                     "name=\"One\"; chords=\"C\"; \r\n"
                                     "name=\"Abs\"; chords=\"Am - F\"; \r\n");
    ChordProgressionDB progressions(folder.Path().c_str());
    // Counts every record in the file, including the two that will not be candidates.
    ASSERT_EQ(progressions.CountPhysicalRecords(), 4);
    chord_progression_database = &progressions;

    // Candidates in record order: "Rel" (three chords) and "Abs" (two).
    bool seen[2] = {false, false};
    for (rnd_context seed : {rnd_context{0x9E3779B97F4A7C15ull, 1}, rnd_context{1, 2},
                             rnd_context{0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull},
                             rnd_context{0xDEADBEEFCAFEBABEull, 0x0BADF00D12345678ull}})
    {
        SCOPED_TRACE(Hex(seed.s0));
        // With no output from the script, at throws instead of reading past the end.
        const int expected = ReferencePicks(seed, 1, {2}).first.at(0);
        seen[expected] = true;
        Song local;
        SongFragment* part = AddPart(local, "Part 1", {4096});
        local.ideaParameters.progressionSource = 0;
        local.ideaParameters.scale.SetToCMajor();
        // Seeded directly before the call, so that the first draw after it is the pick among the
        // two candidates.
        rnd_setseed_global(&seed);
        PString message;
        local.RegenerateMasterTrackInPlace(part, message);
        EXPECT_STREQ(message.String(), "");
        // The number of chords identifies the pick: three for "Rel", two for "Abs".
        EXPECT_EQ(part->ChildAt(0)->CountChildren(), expected == 0 ? 3 : 2);
        EXPECT_EQ(part->scale.BaseNote(), 0);
    }
    // Fails if the chosen seeds all lead to the same candidate, because then one of the two would
    // go untested.
    EXPECT_TRUE(seen[0] && seen[1]);
    // The database keeps its own progressions.
    EXPECT_EQ(progressions.ChordProgressionAt(0)->CountChords(), 3);
    EXPECT_STREQ(progressions.ChordProgressionAt(3)->Name(), "Abs");

    // Source 4 detects the scale of the copy it assigns.
    TempDir absolute;
    // "Pop" is the only one with more than one chord and so the only candidate. The result does
    // not depend on the generator, and no seed is set.
    WriteText(absolute / "Lib.taCHPR", "name=\"One\"; chords=\"C\"; \r\n"
                                       "name=\"Pop\"; chords=\"Am - F - C - G\"; \r\n");
    ChordProgressionDB onlyAbsolute(absolute.Path().c_str());
    chord_progression_database = &onlyAbsolute;
    SongFragment* part = AddPart(song, "Part 1", {4096});
    Idea().progressionSource = 4;
    PString message;
    song.RegenerateMasterTrackInPlace(part, message);
    EXPECT_STREQ(message.String(), "");
    EXPECT_EQ(Roots(part->ChildAt(0)), (std::vector<int>{9, 5, 0, 7}));
    EXPECT_EQ(part->scale.BaseNote(), 9);
    EXPECT_EQ(onlyAbsolute.ChordProgressionAt(1)->CountChords(), 4);
}

// ---- Fitting onto a line ----

TEST_F(MasterTrackTest, AssignFormsSpreadKeepOrPlaceTheChords)
{
    // Each block starts from its own song, since the assign methods change the line they are
    // given.
    auto fresh = [](Song& local) { return AddPart(local, "Part 1", {1024, 1024, 2048}); };
    {
        Song local;
        SongFragment* line = fresh(local)->ChildAt(0);
        std::unique_ptr<ChordProgression> p(Progression("Am,F"));
        local.AssignChordProgressionToLine(p.get(), line);
        EXPECT_EQ(Roots(line), (std::vector<int>{9, 5}));
        int total = 0;
        for (int length : Lengths(line))
            total += length;
        // Two chords now share what three fragments covered. Only the sum is checked: spreading
        // must fill the line's 4096 ticks exactly.
        EXPECT_EQ(total, 4096);
    }
    {
        Song local;
        SongFragment* line = fresh(local)->ChildAt(0);
        std::unique_ptr<ChordProgression> p(Progression("Am,F,G"));
        local.AssignChordProgressionToLine_KeepHarmonicRhythm(p.get(), line);
        EXPECT_EQ(Lengths(line), (std::vector<int>{1024, 1024, 2048}));
        EXPECT_EQ(Roots(line), (std::vector<int>{9, 5, 7}));
    }
    {
        Song local;
        SongFragment* line = fresh(local)->ChildAt(0);
        std::unique_ptr<ChordProgression> p(Progression("Am,F"));
        // The chord lengths add up to 2048, half of the line. The first two fragments make room
        // for them, and the third keeps its place, its length and its root 0.
        p->ChordAt(0)->length = 512;
        p->ChordAt(1)->length = 1536;
        local.AssignChordProgressionToLine_UseChordLengths(p.get(), line);
        local.Consolidate();
        EXPECT_EQ(Lengths(line), (std::vector<int>{512, 1536, 2048}));
        EXPECT_EQ(Roots(line), (std::vector<int>{9, 5, 0}));
    }
    // Null progressions and nodes that are not lines change nothing.
    Song local;
    SongFragment* part = fresh(local);
    std::unique_ptr<ChordProgression> p(Progression("Am"));
    // Each form gets arguments it must ignore: a null progression, a part or a chord fragment or
    // null in place of a line, and a progression without chords. One line serves for all calls, so
    // any change would show in the checks at the end.
    local.AssignChordProgressionToLine(nullptr, part->ChildAt(0));
    local.AssignChordProgressionToLine(p.get(), part);
    local.AssignChordProgressionToLine_KeepExistingFragments(p.get(), part->ChildAt(0)->ChildAt(0));
    local.AssignChordProgressionToLine_KeepExistingFragments(nullptr, part->ChildAt(0));
    local.AssignChordProgressionToLine_KeepHarmonicRhythm(p.get(), nullptr);
    ChordProgression empty;
    local.AssignChordProgressionToLine(&empty, part->ChildAt(0));
    local.AssignChordProgressionToLine_UseChordLengths(&empty, part->ChildAt(0));
    local.AssignChordProgressionToLine_KeepExistingFragments(&empty, part->ChildAt(0));
    EXPECT_EQ(Lengths(part->ChildAt(0)), (std::vector<int>{1024, 1024, 2048}));
    EXPECT_EQ(Roots(part->ChildAt(0)), (std::vector<int>{0, 0, 0}));
    // The chord fragment that was passed as a line must not have been turned into one by gaining
    // children.
    EXPECT_FALSE(part->ChildAt(0)->ChildAt(0)->HasChildList());
}

TEST_F(MasterTrackTest, KeepExistingFragmentsRelaysTheLineAndKeepsThePhrases)
{
    // Puts the verse at 2048, so that a mix-up between positions in the part and in the song would
    // show.
    AddPart(song, "Intro", {2048});
    SongFragment* part = AddPart(song, "Verse", {512, 256, 256, 1024});
    Track* track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    // The phrase lies exactly over the third fragment, which starts at 512 + 256 within the verse.
    // Taking fragments out and laying them again must neither remove nor shift it.
    PhraseInstance* phrase = songcore_test::AddPhrase(track, 2048 + 768, {{0, 128, 60}}, 256);
    std::unique_ptr<ChordProgression> p(Progression("VIm,IV,V,IIm"));
    // Confirms that roman numerals are read in degree form, without which the later check for
    // absolute form would prove nothing.
    ASSERT_EQ(p->ChordAt(0)->degreeForm, 1);
    song.AssignChordProgressionToLine_KeepExistingFragments(p.get(), part->ChildAt(0));
    SongFragment* line = part->ChildAt(0);
    // Four chords meet four fragments, so each fragment keeps its length and only its chord
    // changes.
    EXPECT_EQ(Lengths(line), (std::vector<int>{512, 256, 256, 1024}));
    // Note names: turned into absolute chords on C major.
    EXPECT_EQ(Roots(line), (std::vector<int>{9, 5, 7, 2}));
    for (int i = 0; i < line->CountChildren(); ++i)
    {
        SongFragment* fragment = line->ChildAt(i);
        EXPECT_EQ(fragment->chord.degreeForm, 0);
        // The new fragments are left selected and without a scale of their own.
        EXPECT_TRUE(fragment->selected);
        EXPECT_FALSE(fragment->scale.IsValid());
    }
    EXPECT_EQ(part->position, 2048);
    EXPECT_EQ(phrase->Position(), 2048 + 768);
    EXPECT_EQ(track->CountPhrases(), 1);
}

TEST_F(MasterTrackTest, KeepExistingFragmentsStopsAfterTheFittingWhileReservedElsewhere)
{
    SongFragment* part = AddPart(song, "Part 1", {1024, 1024});
    std::unique_ptr<ChordProgression> p(Progression("VIm,IV"));
    pthread_t elsewhere{};
    // The call has to run inside the other thread to yield an identity that is not the test's own.
    // After the join, only the value is used.
    std::thread other([&elsewhere] { elsewhere = PThread::FindCurrent(); });
    other.join();
    // With the lock reserved for another thread, this one cannot get it, and the steps after the
    // fitting are not carried out. Passing 0 below lifts the reservation again.
    song.Locker()->AllowLockingForOneThread(elsewhere);
    song.AssignChordProgressionToLine_KeepExistingFragments(p.get(), part->ChildAt(0));
    song.Locker()->AllowLockingForOneThread(0);
    // Fitted, but left in degree form and unselected.
    EXPECT_EQ(Roots(part->ChildAt(0)), (std::vector<int>{5, 3}));
    EXPECT_EQ(part->ChildAt(0)->ChildAt(0)->chord.degreeForm, 1);
    EXPECT_FALSE(part->ChildAt(0)->ChildAt(0)->selected);
}

// ---- Harmony tracks ----

namespace
{
// The built-in generators and variations, as the start-up provides them.
class MasterTrackHarmonyTest : public MasterTrackTest
{
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the globals are put back in the
        // reverse order.
        MasterTrackTest::SetUp();
        m_savedVariations = variation_database;
        m_variations = std::make_unique<VariationDB>(m_folder.Path().c_str());
        variation_database = m_variations.get();
    }
    void TearDown() override
    {
        // The global is reset while the fixture's database still exists; the members are destroyed
        // only after TearDown.
        variation_database = m_savedVariations;
        MasterTrackTest::TearDown();
    }

    // Two lines: four chord fragments of 1024, then two of 1024.
    void BuildTwoLines()
    {
        // The lines are 4096 and 2048 long, so the part covers 6144 ticks and the chords start at
        // 0, 1024 and so on up to 5120.
        SongFragment* part = AddPart(song, "Part 1", {1024, 1024, 1024, 1024});
        auto* second = new SongFragment();
        part->AddChild(second);
        for (int i = 0; i < 2; ++i)
        {
            auto* chord = new SongFragment();
            chord->length = 1024;
            second->AddChild(chord);
        }
        // AddPart has already consolidated the song, so the second line added since then needs
        // another pass to get its position.
        song.MakeStructureDirty();
        song.Consolidate();
    }

    // Pairs of start and length in track order, so one comparison covers number, order and extent
    // of the phrases.
    static std::vector<std::pair<int, int>> Spans(Track* track)
    {
        std::vector<std::pair<int, int>> spans;
        for (int i = 0; i < track->CountPhrases(); ++i)
            spans.emplace_back(track->PhraseAt(i)->Position(), track->PhraseAt(i)->length);
        return spans;
    }

    cantivo_test::RegisteredGenerators generators;

private:
    TempDir m_folder;
    std::unique_ptr<VariationDB> m_variations;
    VariationDB* m_savedVariations = nullptr;
};
} // namespace

TEST_F(MasterTrackHarmonyTest, AddHarmonyTrackPlaysEveryChordOrEveryLine)
{
    BuildTwoLines();
    // The first flag chooses one phrase per line instead of per chord, the second locks the
    // phrases to the scale. The number after the name is the transposition, and the next two are
    // the start and end of the range.
    const int id = song.AddHarmonyTrack("Chords", -12, 0, 0x7fff0000, false, true, nullptr);
    Track* track = song.FindTrack(id);
    ASSERT_NE(track, nullptr);
    EXPECT_STREQ(track->Name(), "Chords");
    EXPECT_EQ(
        Spans(track),
        (std::vector<std::pair<int, int>>{
            {0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}, {4096, 1024}, {5120, 1024}}));
    for (int i = 0; i < track->CountPhrases(); ++i)
    {
        EXPECT_STREQ(track->PhraseAt(i)->def.name.String(), "Chord Generator");
        EXPECT_EQ(track->PhraseAt(i)->lockToScaleMode, 1);
    }
    PhraseController* joiner = track->FindVariation("Join Notes");
    ASSERT_NE(joiner, nullptr);
    EXPECT_EQ(joiner->GetValue(0), 1.0f);
    EXPECT_EQ(joiner->GetValue(1), 1.0f);
    PhraseController* transposer = track->FindVariation("Transpose");
    ASSERT_NE(transposer, nullptr);
    EXPECT_EQ(transposer->GetValue(0), -12.0f);

    const int perLine = song.AddHarmonyTrack("Lines", 0, 0, 0x7fff0000, true, false, nullptr);
    Track* lines = song.FindTrack(perLine);
    ASSERT_NE(lines, nullptr);
    EXPECT_NE(perLine, id);
    // One phrase per line: the first covers four chords, the second two.
    EXPECT_EQ(Spans(lines), (std::vector<std::pair<int, int>>{{0, 4096}, {4096, 2048}}));
    EXPECT_EQ(lines->PhraseAt(0)->lockToScaleMode, 0);
}

TEST_F(MasterTrackHarmonyTest, AddHarmonyTrackReusesItsTrackAndReplacesThePhrasesInTheRange)
{
    BuildTwoLines();
    const int id = song.AddHarmonyTrack("Chords", 0, 0, 0x7fff0000, false, false, nullptr);
    const int tracks = song.CountTracks();
    Track* track = song.FindTrack(id);
    // Keeping the pointer lets the test see that the phrase before the range is the same object
    // afterwards, not an equal new one.
    PhraseInstance* outside = track->PhraseAt(0);
    // The name finds the existing track, so the id is the same and no track is added. The phrases
    // at 1024 and 2048 are replaced, which keeps the total at six; the transposition of 5 is not
    // applied.
    EXPECT_EQ(song.AddHarmonyTrack("Chords", 5, 1024, 3072, false, false, nullptr), id);
    EXPECT_EQ(song.CountTracks(), tracks);
    EXPECT_EQ(track->CountPhrases(), 6);
    EXPECT_EQ(track->PhraseAt(0), outside);
    // Unchanged otherwise: the transposition stays.
    EXPECT_EQ(track->FindVariation("Transpose")->GetValue(0), 0.0f);
    // Again over the same range: still one phrase per chord.
    EXPECT_EQ(song.AddHarmonyTrack("Chords", 0, 1024, 3072, false, false, nullptr), id);
    EXPECT_EQ(
        Spans(track),
        (std::vector<std::pair<int, int>>{
            {0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}, {4096, 1024}, {5120, 1024}}));

    // A range: fragments ending at its start are skipped, the walk stops at
    // its end.
    const int ranged = song.AddHarmonyTrack("Ranged", 0, 1024, 3000, false, false, nullptr);
    EXPECT_EQ(Spans(song.FindTrack(ranged)),
              (std::vector<std::pair<int, int>>{{1024, 1024}, {2048, 1024}}));
    // Per line from inside a line: to the line's end, the rest of it skipped.
    const int inside = song.AddHarmonyTrack("Inside", 0, 1500, 0x7fff0000, true, false, nullptr);
    EXPECT_EQ(Spans(song.FindTrack(inside)),
              (std::vector<std::pair<int, int>>{{1024, 3072}, {4096, 2048}}));
}

TEST_F(MasterTrackHarmonyTest, NewHarmonyTrackPlaysTheGivenInstrumentOrTheDefaultPiano)
{
    BuildTwoLines();
    TempDir folder;
    InstrumentDB instruments(folder.Path().c_str());
    // The two pianos differ in their program, 0 and 7, so the value read back tells which record
    // was taken as the default.
    WriteText(folder / "GeneralMIDI.taINST", "name=\"Acoustic Piano\"; kind=MIDI; _program=0;\n");
    WriteText(folder / "RODeror.uv2.taINST", "name=\"Strings\";\nname=\"Piano\"; _program=7;\n");
    ASSERT_EQ(instruments.LoadInstrument((folder / "GeneralMIDI.taINST").c_str()), 0);
    ASSERT_EQ(instruments.LoadInstrument((folder / "RODeror.uv2.taINST").c_str()), 0);
    InstrumentDB* saved = instrument_database;
    instrument_database = &instruments;

    Track* piano = song.FindTrack(song.AddHarmonyTrack("A", 0, 0, 4096, false, false, nullptr));
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->GetInstrument()->program, 7);
    Instrument given;
    given.kind = kInstrumentMIDI;
    // Different from both library pianos, so the default cannot pass for the given instrument.
    given.program = 42;
    Track* own = song.FindTrack(song.AddHarmonyTrack("B", 0, 0, 4096, false, false, &given));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetInstrument()->program, 42);
    EXPECT_EQ(song.CountTracks(), 2);
    // Put back while the local database still exists, as the global would otherwise point to an
    // object that is gone once the test returns.
    instrument_database = saved;
}

TEST_F(MasterTrackHarmonyTest, MissingGeneratorAndVariationsAreSkipped)
{
    BuildTwoLines();
    PhraseDB* savedPhrases = phrase_database;
    VariationDB* savedVariations = variation_database;
    phrase_database = nullptr;
    variation_database = nullptr;
    // A missing library does not stop the track from being made: it gets an empty name for the
    // null one, no phrases and neither of the two variations.
    const int id = song.AddHarmonyTrack(nullptr, 3, 0, 0x7fff0000, false, true, nullptr);
    Track* track = song.FindTrack(id);
    ASSERT_NE(track, nullptr);
    EXPECT_STREQ(track->Name(), "");
    EXPECT_EQ(track->CountPhrases(), 0);
    EXPECT_EQ(track->FindVariation("Join Notes"), nullptr);
    EXPECT_EQ(track->FindVariation("Transpose"), nullptr);
    // Taken as a baseline instead of assuming zero; only the change made by the call matters.
    const int variations = track->CountVariations();
    FillTrackWithHarmonyNew(&song, track, true, true);
    EXPECT_EQ(track->CountPhrases(), 0);
    EXPECT_EQ(track->CountVariations(), variations);
    phrase_database = savedPhrases;
    variation_database = savedVariations;
    // Null for the song or the track has to be accepted and do nothing. There is no value to
    // check, only that the calls return.
    FillTrackWithHarmonyNew(nullptr, track, true, true);
    FillTrackWithHarmonyNew(&song, nullptr, true, true);
}

TEST_F(MasterTrackHarmonyTest, FillTrackWithHarmonyCoversTheStructureWithOnePhrase)
{
    BuildTwoLines();
    AddPart(song, "Part 2", {512, 3072});
    // Set after the last AddPart, which would have put the top fragment back to 4/4.
    song.TopFragment()->signature = Signature(3, 4);
    song.MakeStructureDirty();
    song.Consolidate();
    Track* track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    // Two phrases that the filling has to clear away, so that exactly one remains.
    songcore_test::AddPhrase(track, 0, {{0, 128, 60}});
    songcore_test::AddPhrase(track, 4096, {{0, 128, 60}});
    const int variations = track->CountVariations();

    // The first flag asks for Join Notes, the second for the lock to the scale, as the repeated
    // calls at the end of the test show one by one.
    FillTrackWithHarmonyNew(&song, track, true, true, 99);
    ASSERT_EQ(track->CountPhrases(), 1);
    PhraseInstance* phrase = track->PhraseAt(0);
    EXPECT_EQ(phrase->Position(), 0);
    // From 0 to the end of the structure: 6144 for the first part and 512 + 3072 for the second.
    EXPECT_EQ(phrase->length, 6144 + 3584);
    EXPECT_EQ(phrase->def.length, 6144 + 3584);
    EXPECT_EQ(phrase->lockToScaleMode, 1);
    ASSERT_NE(track->FindVariation("Join Notes"), nullptr);
    EXPECT_EQ(track->FindVariation("Join Notes")->GetValue(1), 1.0f);
    // Join Notes is the only variation added; unlike AddHarmonyTrack, no Transpose comes with it.
    EXPECT_EQ(track->CountVariations(), variations + 1);

    // The attached rhythm follows the root's 3/4.
    PhraseDef expected;
    // Builds the expected rhythm by taking the same generator from the library and setting it up
    // for 3/4 directly. The pointer used for the comparison belongs to this definition, which has
    // to stay alive until the checks are done.
    ASSERT_EQ(phrase_database->FindPhrase("Chord Generator", "Generators", &expected), 0);
    ASSERT_NE(expected.rhythmGenerator, nullptr);
    ASSERT_TRUE(expected.rhythmGenerator->super_rhythm);
    SuperRhythm* reference = expected.rhythmGenerator->super_rhythm.get();
    reference->SetupRhythmFromSignature(0, Signature(3, 4), true, 0);
    ASSERT_NE(phrase->def.rhythmGenerator, nullptr);
    SuperRhythm* used = phrase->def.rhythmGenerator->super_rhythm.get();
    ASSERT_NE(used, nullptr);
    // The note limit, the first preset and the number of events in the first base rhythm stand in
    // for a full comparison of the two rhythms.
    EXPECT_EQ(used->noteLimit, reference->noteLimit);
    EXPECT_EQ(used->presets[0], reference->presets[0]);
    EXPECT_EQ(used->baseRhythms[0].CountEvents(), reference->baseRhythms[0].CountEvents());

    // Join notes kept when asked again, removed when not.
    FillTrackWithHarmonyNew(&song, track, true, false);
    EXPECT_EQ(track->CountVariations(), variations + 1);
    EXPECT_EQ(track->PhraseAt(0)->lockToScaleMode, 0);
    FillTrackWithHarmonyNew(&song, track, false, false);
    EXPECT_EQ(track->CountVariations(), variations);
    EXPECT_EQ(track->FindVariation("Join Notes"), nullptr);
    EXPECT_EQ(track->CountPhrases(), 1);
}

// ---- Idea mode ----

TEST_F(MasterTrackTest, IdeaModeSavesAndRestoresTrackHeights)
{
    Track* a = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    Track* b = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    a->SetHeight(40);
    b->SetHeight(90);
    // Entering the mode stores each track's height in savedHeight, and leaving it restores that
    // height. The changes to 10 made in between are therefore dropped.
    song.SetIdeaMode(true);
    EXPECT_EQ(a->savedHeight, 40);
    EXPECT_EQ(b->savedHeight, 90);
    a->SetHeight(10);
    b->SetHeight(10);
    song.SetIdeaMode(false);
    EXPECT_EQ(a->Height(), 40);
    EXPECT_EQ(b->Height(), 90);

    SongFragment* part = AddPart(song, "Part 1", {1024});
    // Starts out equal to the given part, so the checks show that the call leaves this output as
    // it was, adds no part and returns no message.
    SongFragment* out = part;
    int values[2] = {1, 2};
    EXPECT_STREQ(song.GenerateAllIdeas(values, 2, 3, part, out).String(), "");
    EXPECT_EQ(out, part);
    EXPECT_EQ(song.TopFragment()->CountChildren(), 1);
}
