// The structure editor's queries and commands on real songs: adding,
// repeating, moving, unlinking and clearing parts, lines and chord fragments.
#include "SongStructureEditor.h"

#include "PhraseInstance.h"
#include "Song.h"
#include "SongCoreFixtures.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using Lengths = songcore_test::PartLengths;

// Lengths nest as parts, lines and chord fragments, in ticks: {{{256}, {512, 256}}} is one part
// with two lines, the second holding two chord fragments.
void Build(Song& song, const Lengths& parts)
{
    songcore_test::BuildParts(song, parts);
}

// Indexes start at zero and are resolved against the tree as it stands now, so the same index can
// name another node after a move. Tests that follow a node through a command fetch its pointer
// first.
SongFragment* Part(Song& song, int p)
{
    return song.TopFragment()->ChildAt(p);
}

SongFragment* Line(Song& song, int p, int l)
{
    return Part(song, p)->ChildAt(l);
}

SongFragment* Chord(Song& song, int p, int l, int c)
{
    return Line(song, p, l)->ChildAt(c);
}

// Returns the direct children in order as a snapshot of pointers. Comparing it with an expected
// list checks node identity as well as order, which equal lengths or names could not show.
std::vector<SongFragment*> Children(SongFragment* node)
{
    std::vector<SongFragment*> list;
    for (int i = 0; i < node->CountChildren(); ++i)
        list.push_back(node->ChildAt(i));
    return list;
}

// Reads through Name() rather than the name field; the two can differ, as the "Cloned" check in
// the part repeat test shows.
std::vector<std::string> Names(SongFragment* node)
{
    std::vector<std::string> list;
    for (SongFragment* child : Children(node))
        list.push_back(child->Name());
    return list;
}

// Position and length of every child, to see that the song was consolidated.
std::vector<std::pair<int, int>> Spans(SongFragment* node)
{
    // Positions count from the start of the song, not of the parent: in the line move test below,
    // the first line of the second part starts at 256.
    std::vector<std::pair<int, int>> list;
    for (SongFragment* child : Children(node))
        list.emplace_back(child->position, child->length);
    return list;
}

TEST(SongStructureEditorTest, QueriesOnTheRootTheSingleFragmentAndSiblings)
{
    Song song;
    Build(song, {{{256}}});
    SongFragment* root = song.TopFragment();
    SongFragment* only = Chord(song, 0, 0, 0);

    // The root and a null pointer must get the same refusals. The cast gives both list entries one
    // type, which the braced list needs in order to be deduced.
    for (SongFragment* node : {root, static_cast<SongFragment*>(nullptr)})
    {
        EXPECT_FALSE(SongFragment_CanBeAddedBefore(node));
        EXPECT_FALSE(SongFragment_CanBeAddedAfter(node));
        EXPECT_FALSE(SongFragment_CanBeRepeated(node));
        EXPECT_FALSE(SongFragment_CanBeMovedUp(node));
        EXPECT_FALSE(SongFragment_CanBeMovedDown(node));
        EXPECT_FALSE(SongFragment_CanBeRemoved(node));
    }
    // Adding and repeating need no sibling, only a parent, so a lone fragment allows them. Moving
    // needs a neighbour on that side.
    EXPECT_TRUE(SongFragment_CanBeAddedBefore(only));
    EXPECT_TRUE(SongFragment_CanBeAddedAfter(only));
    EXPECT_TRUE(SongFragment_CanBeRepeated(only));
    EXPECT_FALSE(SongFragment_CanBeMovedUp(only));
    EXPECT_FALSE(SongFragment_CanBeMovedDown(only));
    // Removing it would empty the song.
    EXPECT_FALSE(SongFragment_CanBeRemoved(only));
    // The line and the part are sole children as well, so removing either would take the last
    // chord fragment with it.
    EXPECT_FALSE(SongFragment_CanBeRemoved(Line(song, 0, 0)));
    EXPECT_FALSE(SongFragment_CanBeRemoved(Part(song, 0)));

    // A second line anywhere in the part: the grandparent has two children.
    auto* line = new SongFragment();
    // These nodes are attached by hand instead of through an editor command, so the test itself
    // must mark the structure dirty and consolidate before it asks again.
    Part(song, 0)->AddChild(line);
    auto* chord = new SongFragment();
    chord->length = 256;
    line->AddChild(chord);
    song.MakeStructureDirty();
    song.Consolidate();
    // The fragment is still alone in its line, but the part now has another line that would
    // survive. The part remains the root's single child and so stays irremovable.
    EXPECT_TRUE(SongFragment_CanBeRemoved(only));
    EXPECT_TRUE(SongFragment_CanBeRemoved(Line(song, 0, 0)));
    EXPECT_FALSE(SongFragment_CanBeRemoved(Part(song, 0)));

    // A node outside any tree has no parent.
    SongFragment loose;
    // No parent is there to give the node its level, so it is set by hand. The refusals below then
    // come from the missing parent and not from an unset level.
    loose.level = SongFragment::kLevelChord;
    EXPECT_FALSE(SongFragment_CanBeAddedAfter(&loose));
    EXPECT_FALSE(SongFragment_CanBeRemoved(&loose));
    EXPECT_FALSE(SongFragment_CanBeMovedDown(&loose));
}

TEST(SongStructureEditorTest, MoveQueriesFollowThePlaceAmongSiblings)
{
    Song song;
    Build(song, {{{256, 256, 256}}});
    struct Case
    {
        int index;
        bool up;
        bool down;
    };
    // With three siblings, the first can only go down, the last can only go up and the middle one
    // can do both.
    for (const Case& c : {Case{0, false, true}, Case{1, true, true}, Case{2, true, false}})
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.up, SongFragment_CanBeMovedUp(Chord(song, 0, 0, c.index)));
        EXPECT_EQ(c.down, SongFragment_CanBeMovedDown(Chord(song, 0, 0, c.index)));
    }
}

// A bar is 1024 * numerator / denominator ticks: 3/4 and 6/8 both give 768, 5/16 gives 320 and 4/4
// gives 1024.
TEST(SongStructureEditorTest, AddAfterChordFragmentAddsOneEmptyBarOfTheSignatureInForce)
{
    struct Case
    {
        Signature signature;
        int bar;
    };
    for (const Case& c : {Case{Signature(3, 4), 768}, Case{Signature(6, 8), 768},
                          Case{Signature(5, 16), 320}, Case{Signature(4, 4), 1024}})
    {
        SCOPED_TRACE(c.signature.AsString().String());
        Song song;
        Build(song, {{{512, 256}}});
        // The signature sits on the part, two levels above the fragment, so the command has to
        // find it through the ancestors.
        Part(song, 0)->signature = c.signature;
        SongFragment* first = Chord(song, 0, 0, 0);

        SongFragment* added = SongFragment_AddAfter(first);
        ASSERT_NE(nullptr, added);
        EXPECT_EQ(added, Chord(song, 0, 0, 1));
        EXPECT_EQ(c.bar, added->length);
        EXPECT_FALSE(added->chord.IsValid());
        // Named by the line's unique-name rule, and consolidated in place.
        EXPECT_STREQ("A", added->Name());
        // The bar starts where the 512-tick fragment ends. For 3/4 the song then measures 512 +
        // 768 + 256 = 1536, which shows that the old second fragment was pushed back and not
        // overwritten.
        EXPECT_EQ(512, added->position);
        EXPECT_EQ(512 + c.bar + 256, song.TopFragment()->length);
    }
}

TEST(SongStructureEditorTest, AddAfterASplitMarkedFragmentKeepsTheNewBar)
{
    // A split-marked fragment is joined with an equal next one when the song
    // consolidates; the new empty bar must not be swallowed by it.
    Song song;
    Build(song, {{{512, 256}}});
    SongFragment* first = Chord(song, 0, 0, 0);
    // A default chord makes the fragment equal to a freshly made empty one, which is the condition
    // for the join.
    first->chord = BasicChord();
    first->splitMarker = true;
    SongFragment probe;
    probe.level = SongFragment::kLevelChord;
    // Guards the setup: if the two were not equal, no join could happen and the checks below would
    // pass without testing anything.
    ASSERT_TRUE(first->SameAs(&probe));

    using Command = SongFragment* (*)(SongFragment*);
    // Both commands run on the same song, so the second pass starts from the result of the first.
    for (Command command : {&SongFragment_AddAfter, &SongFragment_Repeat})
    {
        // Set again on each pass, so that the second command meets a marked fragment whatever the
        // first one did to the flag.
        first->splitMarker = true;
        SongFragment* added = command(first);
        ASSERT_NE(nullptr, added);
        // The second bar also lands directly behind the first fragment and pushes the earlier bar
        // to index 2.
        EXPECT_EQ(added, Chord(song, 0, 0, 1));
        EXPECT_EQ(1024, added->length);
    }
    // Two original fragments plus one bar from each command. A swallowed bar would lower this
    // count, even if the total length still came out right.
    EXPECT_EQ(4, Line(song, 0, 0)->CountChildren());
    EXPECT_EQ(512 + 1024 + 1024 + 256, song.TopFragment()->length);
}

TEST(SongStructureEditorTest, AddBeforeChordFragmentPlacesTheBarInFront)
{
    Song song;
    Build(song, {{{512, 256}}});
    SongFragment* second = Chord(song, 0, 0, 1);
    SongFragment* added = SongFragment_AddBefore(second);
    ASSERT_NE(nullptr, added);
    // The new bar takes the index of the fragment it was put before, and that fragment moves on by
    // one. With no signature set here the bar is 1024 ticks, so the old second fragment starts at
    // 512 + 1024 = 1536.
    EXPECT_EQ(added, Chord(song, 0, 0, 1));
    EXPECT_EQ(second, Chord(song, 0, 0, 2));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 512}, {512, 1024}, {1536, 256}}),
              Spans(Line(song, 0, 0)));
}

TEST(SongStructureEditorTest, AddAfterLineAddsAnIndependentCopyPlacedThird)
{
    Song song;
    Build(song, {{{256}, {512, 256}}});
    SongFragment* part = Part(song, 0);
    SongFragment* line2 = Line(song, 0, 1);

    // Unlike a chord fragment, which gets an empty bar as its new neighbour, a line is answered
    // with a copy of its whole content.
    SongFragment* added = SongFragment_AddAfter(line2);
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(added, Line(song, 0, 2));
    EXPECT_EQ((std::vector<std::string>{"Line 1", "Line 2", "Line 3"}), Names(part));
    // Must stop the test on failure, because the loop below dereferences both children.
    ASSERT_EQ(2, added->CountChildren());
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c);
        SongFragment* original = line2->ChildAt(c);
        SongFragment* copy = added->ChildAt(c);
        EXPECT_NE(original, copy);
        EXPECT_EQ(added, copy->parent);
        EXPECT_EQ(original->length, copy->length);
        EXPECT_TRUE(original->chord.SameAs(&copy->chord));
    }
    // The copied line is 512 + 256 = 768 ticks long and starts where its source ends, at 256 + 768
    // = 1024.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 256}, {256, 768}, {1024, 768}}), Spans(part));
    EXPECT_NE(0u, added->colour);

    // A copy, not a link: changing it leaves the original alone.
    added->ChildAt(0)->length = 64;
    EXPECT_EQ(512, line2->ChildAt(0)->length);
}

TEST(SongStructureEditorTest, AddedPartsColourRules)
{
    // After: every node of the copy is coloured anew from a fresh part
    // colour. Before: only the part; its lines keep the copied colours.
    for (bool after : {true, false})
    {
        SCOPED_TRACE(after ? "after" : "before");
        Song song;
        Build(song, {{{256}, {256}}});
        SongFragment* part = Part(song, 0);
        // The colours are saved as values before the command, so the comparisons refer to the
        // state before it ran.
        const uint32_t partColour = part->colour;
        const uint32_t line1Colour = part->ChildAt(0)->colour;
        const uint32_t line2Colour = part->ChildAt(1)->colour;
        ASSERT_NE(0u, partColour);
        // The two lines must differ in colour, or the checks on the copied line colours could not
        // tell one line from the other.
        ASSERT_NE(line1Colour, line2Colour);

        SongFragment* added = after ? SongFragment_AddAfter(part) : SongFragment_AddBefore(part);
        ASSERT_NE(nullptr, added);
        EXPECT_EQ(added, Part(song, after ? 1 : 0));
        // The name follows what is free among the parts, not the position: the copy is "Part 2"
        // even when it stands in front of its source.
        EXPECT_STREQ("Part 2", added->Name());
        EXPECT_NE(0u, added->colour);
        EXPECT_NE(partColour, added->colour);
        ASSERT_EQ(2, added->CountChildren());
        if (after)
        {
            // The first line takes its part's colour.
            EXPECT_EQ(added->colour, added->ChildAt(0)->colour);
            EXPECT_NE(line2Colour, added->ChildAt(1)->colour);
        }
        else
        {
            EXPECT_EQ(line1Colour, added->ChildAt(0)->colour);
            EXPECT_EQ(line2Colour, added->ChildAt(1)->colour);
        }
        // Each part is 256 + 256 = 512 ticks, so the copy doubles the song in both directions.
        EXPECT_EQ(1024, song.TopFragment()->length);
    }
}

TEST(SongStructureEditorTest, RepeatOfAPartAddsAClonedPartNamedAfterIt)
{
    Song song;
    Build(song, {{{256}, {512, 256}}, {{1024}}});
    SongFragment* chorus = Part(song, 0);
    // The part is renamed first because the repeat builds its name from the source: "Chorus" gives
    // "Chorus 2", where adding a part gives the plain numbered name.
    chorus->SetName("Chorus");
    const uint32_t chorusColour = chorus->colour;
    const uint32_t line2Colour = chorus->ChildAt(1)->colour;

    SongFragment* repeated = SongFragment_Repeat(chorus);
    ASSERT_NE(nullptr, repeated);
    EXPECT_EQ(repeated, Part(song, 1));
    EXPECT_STREQ("Chorus 2", repeated->Name());
    // A repeat keeps the colours of its source, part and lines alike, whereas adding after gives
    // the new part a fresh colour.
    EXPECT_EQ(chorusColour, repeated->colour);
    ASSERT_EQ(2, repeated->CountChildren());
    EXPECT_EQ(line2Colour, repeated->ChildAt(1)->colour);
    // Lines read "Line N" through Name, their chord fragments "Cloned".
    EXPECT_EQ((std::vector<std::string>{"Line 1", "Line 2"}), Names(repeated));
    repeated->ForEach(
        [&](SongFragment* node)
        {
            if (node->level == SongFragment::kLevelChord)
            {
                EXPECT_EQ(std::string("Cloned"), node->name.String());
            }
        },
        repeated);
    // The first part is 256 + 512 + 256 = 1024 ticks, its repeat has the same length, and the old
    // second part is pushed from 1024 to 2048.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1024}, {1024, 1024}, {2048, 1024}}),
              Spans(song.TopFragment()));
}

TEST(SongStructureEditorTest, RepeatOfAChordFragmentAddsAnUnnamedBarNamedByConsolidation)
{
    Song song;
    Build(song, {{{512, 256}}});
    // Set on the part so that the new bar must be 768 ticks; copying the 512 ticks of the repeated
    // fragment would fail the length check.
    Part(song, 0)->signature = Signature(3, 4);
    SongFragment* repeated = SongFragment_Repeat(Chord(song, 0, 0, 0));
    ASSERT_NE(nullptr, repeated);
    EXPECT_EQ(repeated, Chord(song, 0, 0, 1));
    EXPECT_EQ(768, repeated->length);
    EXPECT_FALSE(repeated->chord.IsValid());
    // The line's name plus "A", advanced by the index.
    EXPECT_STREQ("Line 1B", repeated->Name());
}

TEST(SongStructureEditorTest, CommandsOnNodesWithoutParentDoNothing)
{
    Song song;
    Build(song, {{{256, 256}}});
    SongFragment* root = song.TopFragment();
    // The dump serves as a snapshot of the tree as text, so one comparison at the end covers all
    // the refused commands together.
    const std::string before = root->Dump().String();

    for (SongFragment* node : {root, static_cast<SongFragment*>(nullptr)})
    {
        EXPECT_EQ(nullptr, SongFragment_AddAfter(node));
        EXPECT_EQ(nullptr, SongFragment_AddBefore(node));
        EXPECT_EQ(nullptr, SongFragment_Repeat(node));
        EXPECT_EQ(nullptr, SongFragment_MoveUp(node));
        EXPECT_EQ(nullptr, SongFragment_MoveDown(node));
        // Unlinking returns nothing, so its refusal shows only in the final dump comparison.
        SongFragment_Unlink(node);
    }
    EXPECT_FALSE(SongFragment_MoveTo(nullptr, Chord(song, 0, 0, 0), false));
    EXPECT_FALSE(SongFragment_MoveLineToPart(nullptr, Part(song, 0), false));
    // Moving past the ends is refused rather than done in place.
    EXPECT_EQ(nullptr, SongFragment_MoveUp(Chord(song, 0, 0, 0)));
    EXPECT_EQ(nullptr, SongFragment_MoveDown(Chord(song, 0, 0, 1)));
    EXPECT_EQ(before, root->Dump().String());
}

TEST(SongStructureEditorTest, MoveUpAndDownSwapWithTheNeighbour)
{
    Song song;
    Build(song, {{{256}}, {{512}}, {{1024}}});
    SongFragment* a = Part(song, 0);
    SongFragment* b = Part(song, 1);
    SongFragment* c = Part(song, 2);
    SongFragment* root = song.TopFragment();

    // The return value is the neighbour that was swapped, not the node that was moved.
    EXPECT_EQ(b, SongFragment_MoveDown(a));
    EXPECT_EQ((std::vector<SongFragment*>{b, a, c}), Children(root));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 512}, {512, 256}, {768, 1024}}), Spans(root));

    // After the first move the order is b, a, c, so the neighbour above c is a.
    EXPECT_EQ(a, SongFragment_MoveUp(c));
    EXPECT_EQ((std::vector<SongFragment*>{b, c, a}), Children(root));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 512}, {512, 1024}, {1536, 256}}), Spans(root));
}

TEST(SongStructureEditorTest, MoveToLandsAfterALaterSiblingAndBeforeAnEarlierOne)
{
    Song song;
    Build(song, {{{256, 512, 1024}}});
    SongFragment* line = Line(song, 0, 0);
    SongFragment* a = line->ChildAt(0);
    SongFragment* b = line->ChildAt(1);
    SongFragment* c = line->ChildAt(2);

    // The target's place relative to the node decides the side: c stands later than a, so a lands
    // behind it. In the next move b stands earlier than a, so a lands in front.
    EXPECT_TRUE(SongFragment_MoveTo(a, c, false));
    EXPECT_EQ((std::vector<SongFragment*>{b, c, a}), Children(line));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 512}, {512, 1024}, {1536, 256}}), Spans(line));

    EXPECT_TRUE(SongFragment_MoveTo(a, b, false));
    EXPECT_EQ((std::vector<SongFragment*>{a, b, c}), Children(line));

    // Dropping a node on itself counts as success and leaves the order as it was.
    EXPECT_TRUE(SongFragment_MoveTo(b, b, false));
    EXPECT_EQ((std::vector<SongFragment*>{a, b, c}), Children(line));
}

TEST(SongStructureEditorTest, MoveToAnotherParentTakesItsColourAndDropsTheEmptiedLine)
{
    Song song;
    Build(song, {{{256}, {512, 1024}}});
    SongFragment* part = Part(song, 0);
    SongFragment* moved = Chord(song, 0, 0, 0);
    SongFragment* target = Chord(song, 0, 1, 1);
    // Fetched before the move, because losing the first line shifts the indexes of the lines
    // behind it.
    SongFragment* destination = target->parent;

    EXPECT_TRUE(SongFragment_MoveTo(moved, target, false));
    // The first line lost its only chord fragment and was cleaned away.
    ASSERT_EQ(1, part->CountChildren());
    ASSERT_EQ(destination, part->ChildAt(0));
    // Coming from another parent, the node is placed before the target: 512, then the moved 256,
    // then the target's 1024.
    EXPECT_EQ(moved, destination->ChildAt(1));
    EXPECT_EQ(destination, moved->parent);
    EXPECT_EQ(destination->colour, moved->colour);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 512}, {512, 256}, {768, 1024}}),
              Spans(destination));
}

TEST(SongStructureEditorTest, MoveToRefusesTargetsThatCannotTakeTheNode)
{
    Song song;
    Build(song, {{{256}, {512}}});
    // A second song gives a target that is valid in itself and of the right level, but belongs to
    // another tree.
    Song other;
    Build(other, {{{256}}});
    SongFragment* root = song.TopFragment();
    const std::string before = root->Dump().String();
    SongFragment* part = Part(song, 0);

    // Into its own subtree, onto the root, onto nothing, into another song.
    EXPECT_FALSE(SongFragment_MoveTo(part, Chord(song, 0, 0, 0), false));
    EXPECT_FALSE(SongFragment_MoveTo(part, Line(song, 0, 1), false));
    EXPECT_FALSE(SongFragment_MoveTo(Line(song, 0, 0), root, false));
    EXPECT_FALSE(SongFragment_MoveTo(Line(song, 0, 0), nullptr, false));
    EXPECT_FALSE(SongFragment_MoveTo(Line(song, 0, 0), Line(other, 0, 0), false));
    // The root cannot be the moved node either, since it has no parent to leave.
    EXPECT_FALSE(SongFragment_MoveTo(root, Line(song, 0, 0), false));
    EXPECT_EQ(before, root->Dump().String());
}

TEST(SongStructureEditorTest, MoveToAcrossLevelsLeavesAConsistentSong)
{
    // A chord fragment moved onto its own line stands before it among the
    // lines.
    Song song;
    Build(song, {{{256, 512}, {1024}}});
    SongFragment* part = Part(song, 0);
    SongFragment* moved = Chord(song, 0, 0, 1);
    // The target is the node's own parent, so the fragment leaves that line and becomes its
    // sibling.
    EXPECT_TRUE(SongFragment_MoveTo(moved, Line(song, 0, 0), false));
    EXPECT_EQ(part, moved->parent);
    // The level has to follow the new depth; a node among the lines that kept the chord level
    // would leave the tree inconsistent.
    EXPECT_EQ(SongFragment::kLevelLine, moved->level);
    EXPECT_EQ(moved, part->ChildAt(0));
    // The total stays 256 + 512 + 1024 = 1792, since the move only reorders the material.
    EXPECT_EQ(1792, song.TopFragment()->length);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 512}, {512, 256}, {768, 1024}}), Spans(part));
    // Tick 300 falls within the moved fragment's span of 0 to 512. Both lookups must cope with a
    // node at line level that has no chord fragment below it.
    EXPECT_NE(nullptr, song.ChordAt(300));
    EXPECT_EQ(moved, song.LocateFragmentByTime(300, -1));
}

// One note per part, told apart by pitch; parts of 1024 ticks.
struct SongWithPhrases
{
    Song song;
    Track* track = nullptr;

    explicit SongWithPhrases(const Lengths& parts)
    {
        Build(song, parts);
        track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    }
    void AddPhrase(int tick, short pitch)
    {
        // The phrase is as long as one part, so it fills its part exactly and its start shows
        // where that part's music went.
        songcore_test::AddPhrase(track, tick, {{0, 128, pitch}}, 1024);
    }
    // Phrase start by pitch of its first note.
    std::vector<std::pair<int, int>> Phrases()
    {
        std::vector<std::pair<int, int>> list;
        for (int i = 0; i < track->CountPhrases(); ++i)
        {
            PhraseInstance* phrase = track->PhraseAt(i);
            // Reads the first note without a check, so each phrase on this track needs at least
            // one note.
            list.emplace_back(phrase->def.noteList.EventAt(0).originalNote, phrase->position);
        }
        // Sorted by pitch, so the result does not depend on the order in which the track keeps its
        // phrases after a move.
        std::sort(list.begin(), list.end());
        return list;
    }
};

TEST(SongStructureEditorTest, MoveToWithPhrasesCarriesTheTracksAlong)
{
    struct Case
    {
        int node;
        int target;
        std::vector<std::pair<int, int>> phrases; // pitch, position
    };
    // Parts A, B, C with pitches 60, 62, 64.
    const Case cases[] = {
        {0, 2, {{60, 2048}, {62, 0}, {64, 1024}}},
        {2, 0, {{60, 1024}, {62, 2048}, {64, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.node);
        // Each case gets a fresh song, because the move changes both the structure and the track.
        SongWithPhrases fixture({{{1024}}, {{1024}}, {{1024}}});
        fixture.AddPhrase(0, 60);
        fixture.AddPhrase(1024, 62);
        fixture.AddPhrase(2048, 64);
        // Moving A onto C gives the order B, C, A, so pitch 60 starts at 2048, 62 at 0 and 64 at
        // 1024. Moving C onto A gives C, A, B, so 64 starts at 0, 60 at 1024 and 62 at 2048.
        EXPECT_TRUE(
            SongFragment_MoveTo(Part(fixture.song, c.node), Part(fixture.song, c.target), true));
        EXPECT_EQ(c.phrases, fixture.Phrases());
        EXPECT_EQ(3072, fixture.song.TopFragment()->length);
    }

    // Without the flag the phrases stay where they were.
    SongWithPhrases fixture({{{1024}}, {{1024}}, {{1024}}});
    fixture.AddPhrase(0, 60);
    EXPECT_TRUE(SongFragment_MoveTo(Part(fixture.song, 0), Part(fixture.song, 2), false));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{60, 0}}), fixture.Phrases());
}

TEST(SongStructureEditorTest, MoveLineToPartPutsTheLineFirstInThePart)
{
    // The target is the part itself, or the part of a target line.
    for (bool lineTarget : {false, true})
    {
        SCOPED_TRACE(lineTarget ? "line target" : "part target");
        Song song;
        Build(song, {{{256}, {512}}, {{1024}, {2048}}});
        SongFragment* line = Line(song, 0, 1);
        SongFragment* part = Part(song, 1);
        // The second line is chosen as the target to show that it merely names its part: the moved
        // line still goes first and not next to it.
        SongFragment* target = lineTarget ? part->ChildAt(1) : part;

        EXPECT_TRUE(SongFragment_MoveLineToPart(line, target, false));
        ASSERT_EQ(3, part->CountChildren());
        EXPECT_EQ(line, part->ChildAt(0));
        EXPECT_EQ(part, line->parent);
        EXPECT_EQ(part->colour, line->colour);
        // The source part keeps its other line of 256 ticks and therefore survives, which is why
        // the spans below start at 256.
        EXPECT_EQ(1, Part(song, 0)->CountChildren());
        EXPECT_EQ((std::vector<std::pair<int, int>>{{256, 512}, {768, 1024}, {1792, 2048}}),
                  Spans(part));
    }
}

TEST(SongStructureEditorTest, MoveLineToPartMovesPhrasesAndDropsTheEmptiedPart)
{
    SongWithPhrases fixture({{{1024}}, {{1024}}});
    fixture.AddPhrase(0, 60);
    fixture.AddPhrase(1024, 62);
    SongFragment* line = Line(fixture.song, 0, 0);
    SongFragment* part = Part(fixture.song, 1);

    // The line is the only one in its part, so the move empties that part and the remaining one
    // becomes the first.
    EXPECT_TRUE(SongFragment_MoveLineToPart(line, part, true));
    ASSERT_EQ(1, fixture.song.TopFragment()->CountChildren());
    EXPECT_EQ(part, Part(fixture.song, 0));
    EXPECT_EQ((std::vector<SongFragment*>{line, part->ChildAt(1)}), Children(part));
    // The moved line opens the song as before, so its phrase stays first.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{60, 0}, {62, 1024}}), fixture.Phrases());
}

TEST(SongStructureEditorTest, MoveLineToPartRefusesWrongLevels)
{
    Song song;
    Build(song, {{{256}, {512}}, {{1024}}});
    const std::string before = song.TopFragment()->Dump().String();
    // The moved node must be a line, so a chord fragment and a part are refused. The target must
    // be a part or a line, so a chord fragment, the root and null are refused.
    EXPECT_FALSE(SongFragment_MoveLineToPart(Chord(song, 0, 0, 0), Part(song, 1), false));
    EXPECT_FALSE(SongFragment_MoveLineToPart(Part(song, 0), Part(song, 1), false));
    EXPECT_FALSE(SongFragment_MoveLineToPart(Line(song, 0, 0), Chord(song, 1, 0, 0), false));
    EXPECT_FALSE(SongFragment_MoveLineToPart(Line(song, 0, 0), song.TopFragment(), false));
    EXPECT_FALSE(SongFragment_MoveLineToPart(Line(song, 0, 0), nullptr, false));
    EXPECT_EQ(before, song.TopFragment()->Dump().String());
}

TEST(SongStructureEditorTest, UnlinkReplacesTheNodeByACopyInItsPlace)
{
    Song song;
    Build(song, {{{256}, {512, 1024}, {256}}, {{2048}}});
    SongFragment* part = Part(song, 0);
    SongFragment* line = Line(song, 0, 1);
    // Copied by value before the unlink, so that the later check does not read from the line that
    // was replaced.
    BasicChord firstChord = line->ChildAt(0)->chord;

    SongFragment_Unlink(line);
    SongFragment* copy = part->ChildAt(1);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(line, copy);
    EXPECT_EQ(3, part->CountChildren());
    EXPECT_EQ(std::string("Line 4"), copy->name.String());
    ASSERT_EQ(2, copy->CountChildren());
    EXPECT_TRUE(copy->ChildAt(0)->chord.SameAs(&firstChord));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 256}, {256, 1536}, {1792, 256}}), Spans(part));

    // A part: the first free "Part N" of the root.
    Part(song, 0)->SetName("Verse");
    Part(song, 1)->SetName("Part 1");
    SongFragment_Unlink(Part(song, 0));
    // "Part 1" is taken by the second part, so the first part, called "Verse" until now, becomes
    // "Part 2".
    EXPECT_EQ((std::vector<std::string>{"Part 2", "Part 1"}), Names(song.TopFragment()));
    EXPECT_EQ(4096, song.TopFragment()->length);
}

TEST(SongStructureEditorTest, UnlinkSearchesANumberedNameWhenTheUniqueNameIsTaken)
{
    // Below a chord fragment (a node of the wrong level) the unique name is
    // empty, and the node being unlinked still holds it.
    struct Case
    {
        std::vector<std::string> names;
        std::string expected;
    };
    const Case cases[] = {
        {{""}, " 1"},
        {{"", " 1"}, " 2"},
        {{"", " 1", " 2", " 3"}, " 4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        // The holder belongs to no song, so the command has to work on a bare tree too.
        SongFragment holder;
        holder.level = SongFragment::kLevelChord;
        for (const std::string& name : c.names)
        {
            auto* child = new SongFragment();
            child->SetName(name.c_str());
            child->length = 64;
            holder.AddChild(child);
        }
        SongFragment* first = holder.ChildAt(0);
        SongFragment_Unlink(first);
        // An unchanged count shows that the copy took the node's place instead of being added
        // beside it. The number in its name goes up from 1 until no sibling has it: with " 1" to "
        // 3" taken, the result is " 4".
        ASSERT_EQ(static_cast<int>(c.names.size()), holder.CountChildren());
        EXPECT_NE(first, holder.ChildAt(0));
        EXPECT_EQ(c.expected, holder.ChildAt(0)->name.String());
    }
}

TEST(SongStructureEditorTest, ZeroLengthsAndOriginalChildrenCount)
{
    Song song;
    Build(song, {{{256, 512}, {1024}}, {{2048}}});
    SongFragment* part = Part(song, 0);

    // Counts direct children and not deeper descendants: the part has two lines but three chord
    // fragments, and the root has two parts.
    EXPECT_EQ(2, SongFragment_CountOriginalChildren(part));
    EXPECT_EQ(2, SongFragment_CountOriginalChildren(song.TopFragment()));
    EXPECT_EQ(0, SongFragment_CountOriginalChildren(Chord(song, 0, 0, 0)));
    EXPECT_EQ(0, SongFragment_CountOriginalChildren(nullptr));

    SongFragment_ZeroLengthsForChildren(part);
    part->ForEach([](SongFragment* node) { EXPECT_EQ(0, node->length); }, part);
    EXPECT_EQ(2048, Chord(song, 1, 0, 0)->length);
    // The root still reports 256 + 512 + 1024 + 2048 = 3840, because zeroing does not consolidate
    // the song. A caller that needs the new total has to do that itself.
    EXPECT_EQ(3840, song.TopFragment()->length);
    // Passing null must simply return, so reaching the end of the test is the check.
    SongFragment_ZeroLengthsForChildren(nullptr);
}
} // namespace
