// Chord operations over the structure tree: magnet chains per mode, rule set
// names without a rule database, reharmonisation, transposition, degree
// forms and the rearrangement of lines after a signature change.
#include "../Theory/ChordTestSupport.h"
#include "ChordProgressionRuleDB.h"
#include "PBuffer.h"
#include "Song.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{
// Root, two parts of two lines of two chord fragments (chords on C, E, G,
// ... so that neighbours differ), root scale C major.
struct Tree
{
    // Builds the tree bottom-up through eight chords of 1024 ticks. The roots run 0, 4, 8, 0, 4,
    // 8, 0, 4, so no two neighbours share one and a chord that took over its neighbour's root
    // would show.
    Tree()
    {
        // The second argument picks the mode: false gives major here, while true gives the C minor
        // used in the reharmonisation test.
        root.scale.SetTo(short{0}, false);
        int index = 0;
        for (int p = 0; p < 2; ++p)
        {
            SongFragment* part = new SongFragment();
            root.AddChild(part);
            for (int l = 0; l < 2; ++l)
            {
                SongFragment* line = new SongFragment();
                part->AddChild(line);
                for (int c = 0; c < 2; ++c)
                {
                    SongFragment* chord = new SongFragment();
                    chord->chord.SetTo(static_cast<short>((index * 4) % 12), false);
                    chord->length = 1024;
                    line->AddChild(chord);
                    chords.push_back(chord);
                    ++index;
                }
            }
        }
    }
    SongFragment root;
    // Plain pointers to nodes that hang below root, usable only while root and its children exist.
    // Index i sits in part i / 4 and, within it, line (i / 2) % 2, so chords[4] opens the second
    // part with root 4.
    std::vector<SongFragment*> chords; // in time order
};

// The saved octave doubles as the magnet flag: kMagnetOff stands for "no magnet", and anything
// above it counts as magnetised.
bool Magnetised(SongFragment* fragment)
{
    return fragment->chord.savedOctave > BasicChord::kMagnetOff;
}

std::vector<bool> MagnetPattern(Tree& tree)
{
    std::vector<bool> pattern;
    for (SongFragment* chord : tree.chords)
        pattern.push_back(Magnetised(chord));
    return pattern;
}
} // namespace

// The first chord of a chain has no predecessor to follow and stays unmagnetised, so the false
// entries mark where chains begin: chords 0, 2, 4 and 6 when each line restarts, 0 and 4 when each
// part does, and 0 alone for a single chain.
TEST(SongChordsTest, MagnetChainsPerMode)
{
    struct Case
    {
        int mode;
        std::vector<bool> magnetised; // chords in time order
    };
    const Case cases[] = {
        {3, {false, true, false, true, false, true, false, true}}, // restart per line
        {2, {false, true, true, true, false, true, true, true}},   // restart per part
        {-1, {false, true, true, true, true, true, true, true}},   // one chain
        {1, {false, true, true, true, true, true, true, true}},    // any other value
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // A new tree for each case, so that no magnet or saved octave left by one mode can
        // influence the next.
        Tree tree;
        tree.root.SetChordMagnet(c.mode);
        EXPECT_EQ(c.magnetised, MagnetPattern(tree));
        EXPECT_EQ(c.mode, tree.root.chordMagnetMode);

        // Mode 0 takes the magnet off again, following rendered chords.
        for (SongFragment* chord : tree.chords)
            chord->chord.RenderNotes(&tree.root.scale);
        tree.root.SetChordMagnet(0);
        EXPECT_EQ(std::vector<bool>(8, false), MagnetPattern(tree));
        EXPECT_EQ(0, tree.root.chordMagnetMode);
    }
}

namespace
{
// What the magnet sets on each chord fragment below node, in time order.
std::vector<std::string> Voicings(const SongFragment* node)
{
    // Collects depth first, which is time order because children are stored in sequence. Each
    // entry joins octave, saved octave and voicing text with slashes, so one string comparison
    // covers all three values.
    std::vector<std::string> out;
    // Only chord level nodes add an entry; the root, parts and lines just pass on what their
    // children return.
    if (node->level == SongFragment::kLevelChord)
    {
        const BasicChord& c = node->chord;
        out.push_back(std::to_string(c.octave) + "/" + std::to_string(c.savedOctave) + "/" +
                      c.voicingText.String());
    }
    for (int i = 0; i < node->CountChildren(); ++i)
        for (std::string& v : Voicings(node->ChildAt(i)))
            out.push_back(std::move(v));
    return out;
}
} // namespace

// A copy made after a magnet walk voices its chords as the original does
// on the next walk: a copied tree going on from its root, and a song
// copied through its record after the song's own walk.
TEST(SongChordsTest, CopiesAfterAMagnetWalkVoiceAsTheOriginal)
{
    {
        Tree tree;
        tree.root.SetChordMagnet(-1);
        SongFragment* copy = SongFragment::CopyTree(&tree.root);
        ASSERT_NE(nullptr, copy);
        // Both trees get the same second walk, each with its own root as the second argument. Any
        // walk state that CopyTree failed to carry over would make the two results drift apart.
        tree.root.SetChordMagnet(-1, &tree.root);
        copy->SetChordMagnet(-1, copy);
        EXPECT_EQ(Voicings(&tree.root), Voicings(copy));
        // Two empty lists would also compare equal, so the count proves that the copy really holds
        // its eight chords.
        EXPECT_EQ(8u, Voicings(copy).size());
        // CopyTree hands the new tree to the caller, who has to delete it.
        delete copy;
    }
    // The tree above, in a song.
    Song song;
    SongFragment* root = song.TopFragment();
    root->scale.SetTo(short{0}, false);
    for (int index = 0; index < 8; ++index)
    {
        // A new part starts at index 0 and 4, and a new line at every even index. In between, the
        // pointer is null and the last existing child is fetched instead: index 5 creates neither
        // and joins the line made at index 4.
        SongFragment* part = index % 4 == 0 ? new SongFragment() : nullptr;
        if (part != nullptr)
            root->AddChild(part);
        part = root->ChildAt(root->CountChildren() - 1);
        SongFragment* line = index % 2 == 0 ? new SongFragment() : nullptr;
        if (line != nullptr)
            part->AddChild(line);
        line = part->ChildAt(part->CountChildren() - 1);
        auto* chord = new SongFragment();
        chord->chord.SetTo(static_cast<short>((index * 4) % 12), false);
        chord->length = 1024;
        line->AddChild(chord);
    }
    // The mode is only stored here, without calling SetChordMagnet; the walk is left to the
    // consolidation below, which needs the structure marked dirty first.
    root->chordMagnetMode = -1;
    song.MakeStructureDirty();
    song.Consolidate();
    // The strings are a snapshot by value, so later walks over the same fragments cannot change
    // what they are compared with.
    const std::vector<std::string> walked = Voicings(root);
    ASSERT_EQ(8u, walked.size());
    PBuffer record;
    ASSERT_EQ(0, song.FlattenBinary(record));
    Song copy;
    PBuffer reader;
    reader.SetTo(record.Data(), static_cast<int>(record.WrittenSize()), 0);
    ASSERT_EQ(0, copy.UnflattenBinary(reader));
    EXPECT_EQ(walked, Voicings(copy.TopFragment()));
    // The range reaches far beyond the 8 * 1024 = 8192 ticks of the song, so the whole of it is
    // invalidated. Song and copy get the same call to keep the comparison like for like.
    song.InvalidateTracks(0, 0x7FFFFF, true);
    copy.InvalidateTracks(0, 0x7FFFFF, true);
    EXPECT_EQ(Voicings(root), Voicings(copy.TopFragment()));
    // And a walk gives what the walk before gave.
    EXPECT_EQ(walked, Voicings(root));
}

TEST(SongChordsTest, RuleNamesWithoutRuleDatabase)
{
    // The rule database is a global shared by the tests. The expectations below hold only without
    // one, so the test stops here if another test left it set.
    ASSERT_EQ(nullptr, chord_progression_rule_database);
    Tree tree;
    SongFragment* part = tree.root.ChildAt(0);
    SongFragment* line = part->ChildAt(0);
    part->chordRules = "Pop Minor Scale Rules"; // under "Major": rewritten, no match
    line->chordRules = "Gone";
    line->chordRulesFixed = true; // fixed and unknown: vanishes, counts
    SongFragment* other = tree.root.ChildAt(1);
    other->chordRules = "Jazz Rules"; // no mode word to swap: emptied, uncounted
    other->scale.SetTo(short{0}, true);

    EXPECT_TRUE(tree.root.UpdateAutomaticChordRules());
    EXPECT_STREQ("Pop Major Scale Rules", part->chordRules.String());
    EXPECT_STREQ("", line->chordRules.String());
    EXPECT_STREQ("", other->chordRules.String());

    // Only rewrites: nothing counts.
    part->chordRules = "POP MINOR";
    // The swap keeps the letter case of the word it replaces. The names on the line and the other
    // part are already empty by now, so nothing else can make the result true.
    EXPECT_FALSE(tree.root.UpdateAutomaticChordRules());
    EXPECT_STREQ("POP MAJOR", part->chordRules.String());
    part->chordRules = "Major things";
    EXPECT_FALSE(tree.root.UpdateAutomaticChordRules());
    EXPECT_STREQ("Major things", part->chordRules.String());

    // A fixed name counts only for the node reported for.
    line->chordRules = "Gone";
    // The argument limits what is reported, not what is updated: the line's unknown name is
    // emptied although the call asks about the part and returns false.
    EXPECT_FALSE(tree.root.UpdateAutomaticChordRules(part));
    EXPECT_STREQ("", line->chordRules.String());
    line->chordRules = "Gone";
    EXPECT_TRUE(tree.root.UpdateAutomaticChordRules(line));
}

TEST(SongChordsTest, RuleNamesWithADatabaseTakeTheMatch)
{
    // The built-in sets without the pop major one: the swapped name finds
    // nothing, so the "major" fallback answers.
    cantivo_test::TempDir folder;
    ChordProgressionRuleDB database(folder.Path().c_str());
    database.RemoveRule("Pop Major Scale Rules");
    chord_progression_rule_database = &database;
    Tree tree;
    SongFragment* part = tree.root.ChildAt(0);
    part->chordRules = "Pop Minor Scale Rules";
    const bool changed = tree.root.UpdateAutomaticChordRules();
    // The global points at a local object, so it is cleared before that object goes out of scope,
    // and before the checks. The result was stored first because the call needs the database.
    chord_progression_rule_database = nullptr;
    EXPECT_TRUE(changed);
    EXPECT_STREQ("Default Major Scale Rules", part->chordRules.String());
}

TEST(SongChordsTest, ReharmonizeToTheScaleInForce)
{
    // Supplies the chords that reharmonising picks from, so it has to exist before the call.
    chord_test::FactoryChords chords;
    Tree tree;
    Scale target;
    target.SetTo(short{0}, true); // C minor
    tree.root.scale = target;
    SongFragment* first = tree.chords[0];    // C major
    SongFragment* shielded = tree.chords[4]; // under a part with its own scale
    tree.root.ChildAt(1)->scale.SetTo(short{0}, false);
    // A copy taken before the call, since the fragment's own chord is what the call might change.
    const BasicChord before(shielded->chord);

    tree.root.ReharmonizeChordsToScale(&tree.root.scale);
    EXPECT_STREQ("Minor", first->chord.name.String());
    EXPECT_EQ(0, first->chord.GetBaseNote());
    // The C major triad 0, 4, 7 has its third lowered to 3 to fit C minor, while the root stays at
    // 0.
    EXPECT_TRUE(first->chord.HasNote(3));
    BasicChord after(shielded->chord);
    // SameAs takes a pointer to a non-const chord, hence the cast on the const snapshot.
    EXPECT_TRUE(after.SameAs(const_cast<BasicChord*>(&before)));

    // Without a chord database nothing changes.
    Tree untouched;
    chord_database = nullptr;
    untouched.root.ReharmonizeChordsToScale(&untouched.root.scale);
    EXPECT_STREQ("Major", untouched.chords[0]->chord.name.String());
}

// The second argument decides whether scales move along with the chords. Roots wrap within 0 to
// 11: 0 - 1 gives 11 and 4 - 1 gives 3. The second call then takes the chord from 11 to 13, which
// wraps to 1, and leaves the scale at 11.
TEST(SongChordsTest, TransposeChordsAndScales)
{
    Tree tree;
    tree.root.TransposeChords(-1, true);
    EXPECT_EQ(11, tree.root.scale.BaseNote());
    EXPECT_EQ(11, tree.chords[0]->chord.GetBaseNote());
    EXPECT_EQ(3, tree.chords[1]->chord.GetBaseNote());
    EXPECT_STREQ("", tree.chords[0]->scale.name.String()); // unnamed scales stay empty
    tree.root.TransposeChords(2, false);
    EXPECT_EQ(11, tree.root.scale.BaseNote());
    EXPECT_EQ(1, tree.chords[0]->chord.GetBaseNote());
}

TEST(SongChordsTest, RelativeConversionCountsChordsOutsideTheScale)
{
    Song song;
    SongFragment* root = song.TopFragment();
    root->scale.SetTo(short{0}, false);
    SongFragment* part = new SongFragment();
    root->AddChild(part);
    SongFragment* line = new SongFragment();
    part->AddChild(line);
    const short roots[] = {0, 1, 7, 3}; // C, C# and Eb major do not fit C major
    for (short r : roots)
    {
        SongFragment* fragment = new SongFragment();
        fragment->chord.SetTo(r, false);
        fragment->length = 256;
        line->AddChild(fragment);
    }

    int counter = 0;
    // The counter is optional: null is accepted when the caller only wants the result.
    EXPECT_EQ(0, line->ChildAt(0)->ConvertChordsToRelative(0, nullptr));
    EXPECT_EQ(-1, line->ChildAt(1)->ConvertChordsToRelative(0, &counter));
    EXPECT_EQ(1, counter);
    EXPECT_TRUE(line->ChildAt(0)->chord.degreeForm);

    // Starts with old text to show that the call replaces the message instead of adding to it.
    PString message = "old";
    EXPECT_EQ(-1, song.ConvertChordsToRelative(nullptr, message, 0));
    EXPECT_STREQ("1 chord did not fit the scale.", message.String()); // C# is done already
    // A chord that does not fit makes the call return -1 but does not stop it: G, which follows
    // C#, has still been converted.
    EXPECT_EQ(1, line->ChildAt(2)->chord.degreeForm);

    EXPECT_EQ(0, song.ConvertChordsToAbsolute(nullptr, message));
    EXPECT_EQ(0, line->ChildAt(2)->chord.degreeForm);
    EXPECT_EQ(7, line->ChildAt(2)->chord.GetBaseNote());
    // Both chords are set afresh, so the next count starts from known absolute chords. Passing the
    // line instead of null converts just that subtree, and the message switches to its plural
    // form.
    line->ChildAt(1)->chord.SetTo(short{1}, false);
    line->ChildAt(3)->chord.SetTo(short{3}, false);
    EXPECT_EQ(-1, song.ConvertChordsToRelative(line, message, 0));
    EXPECT_STREQ("2 chords did not fit the scale.", message.String());
    // D minor (2, 5, 9) and E minor (4, 7, 11) lie wholly within C major, so nothing is counted
    // and the message comes back empty.
    line->ChildAt(1)->chord.SetTo(short{2}, true);
    line->ChildAt(3)->chord.SetTo(short{4}, true);
    EXPECT_EQ(0, song.ConvertChordsToRelative(nullptr, message, 0));
    EXPECT_STREQ("", message.String());

    // The song forms forward to the tree.
    song.TransposeChords(nullptr, 12, true);
    EXPECT_EQ(0, root->scale.BaseNote());
}

namespace
{
struct RearrangeLine
{
    // Positions must ascend, because each chord ends where the next begins; the last one ends at
    // the first position plus length. For {0, 256, 300, 1024} and 2048 the lengths are 256, 44,
    // 724 and 1024.
    explicit RearrangeLine(const std::vector<int>& positions, int length)
    {
        root.AddChild(part);
        part->AddChild(line);
        line->length = length;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            SongFragment* chord = new SongFragment();
            chord->position = positions[i];
            const int end = i + 1 < positions.size() ? positions[i + 1] : positions[0] + length;
            chord->length = end - positions[i];
            line->AddChild(chord);
        }
    }
    // Reads the line's children anew instead of keeping pointers, because rearranging may destroy
    // some of the chords.
    std::vector<std::pair<int, int>> Spans() const
    {
        std::vector<std::pair<int, int>> spans;
        for (int i = 0; i < line->CountChildren(); ++i)
            spans.emplace_back(line->ChildAt(i)->position, line->ChildAt(i)->length);
        return spans;
    }
    SongFragment root;
    SongFragment* part = new SongFragment();
    SongFragment* line = new SongFragment();
};
using Spans = std::vector<std::pair<int, int>>;
} // namespace

TEST(SongChordsTest, RearrangeAfterSignatureChange)
{
    {
        SCOPED_TRACE("4/4 to 3/4");
        RearrangeLine r({0, 1024, 2048, 3072}, 4096);
        // Positions scale with the bar length, here by 3/4: 1024 becomes 768 and 3072 becomes
        // 2304. With 0 as the last argument the line shrinks too, from 4096 to 3072, leaving 768
        // for the last chord.
        r.root.RearrangeChordsAfterSignatureChange(Signature(4, 4), Signature(3, 4), 0);
        EXPECT_EQ((Spans{{0, 768}, {768, 768}, {1536, 768}, {2304, 768}}), r.Spans());
    }
    {
        SCOPED_TRACE("4/4 to 3/4 keeping the length: the last one stretches");
        RearrangeLine r({0, 1024, 2048, 3072}, 4096);
        // With 1 the line still ends at 4096, so the last chord gets 4096 - 2304 = 1792.
        r.root.RearrangeChordsAfterSignatureChange(Signature(4, 4), Signature(3, 4), 1);
        EXPECT_EQ((Spans{{0, 768}, {768, 768}, {1536, 768}, {2304, 1792}}), r.Spans());
    }
    {
        SCOPED_TRACE("3/4 to 4/4 keeping the length: cut at the old end");
        RearrangeLine r({0, 768, 1536, 2304}, 3072);
        // Scaling by 4/3 moves the fourth chord from 2304 to 3072, exactly the old end. Nothing is
        // left for it, so three chords remain.
        r.root.RearrangeChordsAfterSignatureChange(Signature(3, 4), Signature(4, 4), 1);
        EXPECT_EQ((Spans{{0, 1024}, {1024, 1024}, {2048, 1024}}), r.Spans());
    }
    {
        SCOPED_TRACE("fragments that collapse are destroyed");
        RearrangeLine r({0, 256, 300, 1024}, 2048);
        // Halving puts the second chord at 128 and the third at 150, both between steps of 256.
        // After snapping, one fragment has no length left and goes. The last chord starts at 512
        // and the line ends at 1024.
        r.root.RearrangeChordsAfterSignatureChange(Signature(4, 4), Signature(2, 4), 0);
        EXPECT_EQ((Spans{{0, 256}, {256, 256}, {512, 512}}), r.Spans()); // 150 snaps onto 256
    }
    {
        SCOPED_TRACE("products past 32 bits");
        RearrangeLine r({1 << 20, (1 << 20) + 1024}, 2048);
        // Multiplying a position of 1 << 20 by 4096 or more already needs over 32 bits, so scaling
        // has to use a wider type to arrive at 1 << 21.
        r.root.RearrangeChordsAfterSignatureChange(Signature(4, 4), Signature(8, 4), 0);
        EXPECT_EQ((Spans{{1 << 21, 2048}, {(1 << 21) + 2048, 2048}}), r.Spans());
    }
    {
        SCOPED_TRACE("invalid signatures count as one quarter per bar");
        RearrangeLine r({0, 256}, 512);
        // Going from one quarter per bar to two doubles everything: 256 becomes 512, and the end
        // moves from 512 to 1024.
        r.root.RearrangeChordsAfterSignatureChange(Signature(0, 0), Signature(2, 4), 0);
        EXPECT_EQ((Spans{{0, 512}, {512, 512}}), r.Spans());
    }
}
