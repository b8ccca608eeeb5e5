// The song's structure edits: lengths and default names, time lookups,
// removing time and fragments, overwriting chord fragments, the clean-up
// passes, and the chord lookups and replacements over the master track.
#include "ChildNames.h"
#include "ChordProgression.h"
#include "PBuffer.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongCoreFixtures.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Lengths = songcore_test::PartLengths;

// The nesting reads parts, then lines, then the lengths of a line's chord fragments: {{{256, 512},
// {1024}}, {{64}}} is a part with two lines and a part with one. The tests read lengths, names and
// positions straight after this call, without consolidating first.
void Build(Song& song, const Lengths& parts)
{
    songcore_test::BuildParts(song, parts);
}

// A fragment's place in ticks, reduced to what the tests compare. Positions count from the start
// of the song, not of the line, so the spans of a second line begin where the first line ends.
struct Span
{
    int position;
    int length;
    bool operator==(const Span& other) const
    {
        return position == other.position && length == other.length;
    }
};

// Google Test prints a Span through this operator when a comparison fails. It has to stay in the
// namespace of Span, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Span& span)
{
    return out << "[" << span.position << "+" << span.length << "]";
}

// Copies the stored positions and lengths in list order and does not consolidate. The result is
// therefore what the last edit left in the tree.
std::vector<Span> ChordSpans(SongFragment* node)
{
    std::vector<Span> spans;
    for (int i = 0; i < node->CountChildren(); ++i)
        spans.push_back({node->ChildAt(i)->position, node->ChildAt(i)->length});
    return spans;
}

// Gives null when the part does not exist, which a removal can bring about, so tests that cut time
// check the result before using it. The pointer is borrowed from the song's tree.
SongFragment* LineAt(Song& song, int part, int line)
{
    SongFragment* p = song.TopFragment()->ChildAt(part);
    return p != nullptr ? p->ChildAt(line) : nullptr;
}

// The caller owns the new fragment until OverwriteFragmentAt returns true. After a false result it
// still has to be deleted by the caller.
SongFragment* NewChordFragment(int length, short root)
{
    SongFragment* fragment = new SongFragment();
    fragment->length = length;
    fragment->chord.SetTo(root, true);
    return fragment;
}
} // namespace

TEST(SongStructureTest, LengthsPositionsAndDefaultNames)
{
    Song song;
    Build(song, {{{256, 512, 128}, {1024}}, {{64}}});
    SongFragment* root = song.TopFragment();
    EXPECT_EQ(256 + 512 + 128 + 1024 + 64, root->length);
    SongFragment* line1 = LineAt(song, 0, 0);
    EXPECT_STREQ("Line 1", line1->name.String());
    EXPECT_STREQ("Line 2", LineAt(song, 0, 1)->name.String());
    EXPECT_STREQ("Part 2", root->ChildAt(1)->name.String());
    // Default names of chord fragments are the line's name plus a letter by order in the line.
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back(line1->ChildAt(i)->name.String());
    EXPECT_EQ((std::vector<std::string>{"Line 1A", "Line 1B", "Line 1C"}), names);
    EXPECT_EQ((std::vector<Span>{{0, 256}, {256, 512}, {768, 128}}), ChordSpans(line1));
    EXPECT_EQ(896, LineAt(song, 0, 1)->position);
    EXPECT_EQ(1920, root->ChildAt(1)->position);
    // Chords take their fragment's place.
    EXPECT_EQ(256, line1->ChildAt(1)->chord.position);
    EXPECT_EQ(512, line1->ChildAt(1)->chord.length);
}

TEST(SongStructureTest, TimeLookups)
{
    Song song;
    Build(song, {{{256, 256}}, {{512}}});
    SongFragment* line = LineAt(song, 0, 0);
    // Tick 300 lies in the second fragment, 256..512. Level -1 asks for the deepest fragment,
    // level 2 for the line and level 1 for the part.
    EXPECT_EQ(line->ChildAt(1), song.LocateFragmentByTime(300, -1));
    // The lookup also records its result as the song's current fragment, so a lookup has a side
    // effect.
    EXPECT_EQ(line->ChildAt(1), song.CurrentFragment());
    EXPECT_EQ(line, song.LocateFragmentByTime(300, 2));
    EXPECT_EQ(song.TopFragment()->ChildAt(1), song.LocateFragmentByTime(600, 1));
    // The end of the song is exclusive: 1024 is its length, hence no longer inside. The miss also
    // clears the current fragment.
    EXPECT_EQ(nullptr, song.LocateFragmentByTime(1024, -1));
    EXPECT_EQ(nullptr, song.CurrentFragment());
    EXPECT_EQ(line->ChildAt(0), song.LocateFragmentByTimeNoConsolidate(0, -1));
    EXPECT_EQ(nullptr, song.CurrentFragment()); // left alone

    // The tick is clamped to 0..length - 1 before the lookup, and the pair returns the clamped
    // tick with the fragment: -50 becomes 0, and 99999 becomes 1023.
    auto nearest = song.LocateNearestFragmentByTime(-50, -1);
    EXPECT_EQ(line->ChildAt(0), nearest.first);
    EXPECT_EQ(0, nearest.second);
    nearest = song.LocateNearestFragmentByTime(99999, -1);
    EXPECT_EQ(1023, nearest.second);
    EXPECT_EQ(LineAt(song, 1, 0)->ChildAt(0), nearest.first);

    EXPECT_EQ(line->ChildAt(1), song.FindFragmentByName("Line 1B"));
    // The second argument limits the search to one subtree. The name exists in part 1, so
    // searching below part 2 finds nothing.
    EXPECT_EQ(nullptr, song.FindFragmentByName("Line 1B", song.TopFragment()->ChildAt(1)));
    EXPECT_EQ(nullptr, song.FindFragmentByName("nothing"));
}

TEST(SongStructureTest, RemoveTimeInsideOneChordFragment)
{
    Song song;
    Build(song, {{{1024}}});
    // Cutting 300..400 out of the middle needs two fragments afterwards: 0..300 stays, and the 624
    // ticks from 400 to 1024 move down to 300.
    song.RemoveTimeV2(300, 100);
    SongFragment* line = LineAt(song, 0, 0);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ((std::vector<Span>{{0, 300}, {300, 624}}), ChordSpans(line));
    // The rear piece carries the same chord but needs a name of its own within the line.
    EXPECT_STRNE(line->ChildAt(0)->name.String(), line->ChildAt(1)->name.String());
    EXPECT_TRUE(line->ChildAt(0)->chord.SameAs(&line->ChildAt(1)->chord));
}

TEST(SongStructureTest, RemoveTimeKeepsTheLastChordFragment)
{
    Song song;
    Build(song, {{{512, 512}}});
    SongFragment* second = LineAt(song, 0, 0)->ChildAt(1);
    // The range covers both fragments, yet one has to remain. The first goes, and the second
    // survives as the same object with its full 512 ticks, moved to position 0.
    song.RemoveTimeV2(0, 1024);
    SongFragment* line = LineAt(song, 0, 0);
    ASSERT_NE(nullptr, line);
    ASSERT_EQ(1, line->CountChildren());
    EXPECT_EQ(second, line->ChildAt(0));
    EXPECT_EQ((std::vector<Span>{{0, 512}}), ChordSpans(line));
}

TEST(SongStructureTest, RemoveTimeBoundsAndDefaultStructure)
{
    Song song;
    Build(song, {{{512}}});
    // A length of 0 and a start at the very end both leave the song as it is. The later figure of
    // 412 depends on that.
    song.RemoveTimeV2(100, 0);
    song.RemoveTimeV2(512, 100);
    // The start is raised to 0 but the length stays 100, so 512 - 100 = 412 ticks remain, not 462.
    song.RemoveTimeV2(-50, 100); // from 0
    EXPECT_EQ(412, song.TopFragment()->length);
    // Just 12 ticks lie behind 400. Adding the start to this length would exceed the range of a
    // 32-bit int, so the length has to be limited to the rest of the song.
    song.RemoveTimeV2(400, 0x7fffffff); // cut to the end
    EXPECT_EQ(400, song.TopFragment()->length);

    // Deepest nodes that are lines: removing them empties the root, which
    // then gets the default structure.
    Song lines;
    // Built node by node, because Build would put chord fragments below the line. Here the line is
    // a leaf and carries its own length.
    SongFragment* part = new SongFragment();
    lines.TopFragment()->AddChild(part);
    SongFragment* line = new SongFragment();
    line->length = 1024;
    part->AddChild(line);
    // Gives the hand-made nodes their positions and the root its length before the cut is made.
    lines.MakeStructureDirty();
    lines.Consolidate();
    lines.RemoveTimeV2(0, 1024);
    SongFragment* root = lines.TopFragment();
    // The old nodes are gone by now, so everything is fetched anew from the root. The default is
    // one part, one line and one chord fragment of 256 ticks.
    ASSERT_EQ(1, root->CountChildren());
    EXPECT_STREQ("Part 1", root->ChildAt(0)->name.String());
    SongFragment* newLine = root->ChildAt(0)->ChildAt(0);
    ASSERT_NE(nullptr, newLine);
    EXPECT_STREQ("Line 1", newLine->name.String());
    ASSERT_EQ(1, newLine->CountChildren());
    EXPECT_STREQ("AA", newLine->ChildAt(0)->name.String());
    EXPECT_EQ(256, root->length);
}

TEST(SongStructureTest, OverwriteReplacesSplitsAndSpills)
{
    Song song;
    Build(song, {{{512, 512}, {1024}}});
    SongFragment* line1 = LineAt(song, 0, 0);
    SongFragment* line2 = LineAt(song, 0, 1);

    // Exactly over the second chord fragment, which was the current one.
    ASSERT_EQ(line1->ChildAt(1), song.LocateFragmentByTime(600, -1));
    // The new fragment covers 512..1024, the exact place of the old one, so nothing is split and
    // the count of children stays 2.
    SongFragment* exact = NewChordFragment(512, 5);
    ASSERT_TRUE(song.OverwriteFragmentAt(512, exact));
    // The replaced fragment was the current one, so the song has to drop that pointer with it.
    EXPECT_EQ(nullptr, song.CurrentFragment());
    EXPECT_EQ(exact, line1->ChildAt(1));
    EXPECT_EQ(2, line1->CountChildren());

    // Inside one: the rest is a copy behind it.
    SongFragment* inside = NewChordFragment(100, 7);
    // Writing 100..200 into 0..512 leaves 100 ticks in front and a copy of 512 - 200 = 312 ticks
    // behind.
    ASSERT_TRUE(song.OverwriteFragmentAt(100, inside));
    EXPECT_EQ((std::vector<Span>{{0, 100}, {100, 100}, {200, 312}, {512, 512}}), ChordSpans(line1));
    EXPECT_EQ(inside, line1->ChildAt(1));

    // The last 100 ticks of line 1 and 200 more: those go to line 2.
    SongFragment* spill = NewChordFragment(300, 9);
    ASSERT_TRUE(song.OverwriteFragmentAt(924, spill));
    song.MakeStructureDirty();
    song.Consolidate();
    EXPECT_EQ((std::vector<Span>{{0, 100}, {100, 100}, {200, 312}, {512, 412}, {924, 100}}),
              ChordSpans(line1));
    EXPECT_EQ(spill, line1->ChildAt(4));
    EXPECT_EQ((std::vector<Span>{{1024, 200}, {1224, 824}}), ChordSpans(line2));
    EXPECT_TRUE(line2->ChildAt(0)->chord.SameAs(&spill->chord));
    // Overwriting takes the place of existing time and inserts none, so the length is still 2 x
    // 1024.
    EXPECT_EQ(2048, song.TopFragment()->length);

    // Past the last line the rest has no place and is destroyed (the
    // sanitizer build reports a leak otherwise).
    ASSERT_TRUE(song.OverwriteFragmentAt(1948, NewChordFragment(300, 2)));
    song.MakeStructureDirty();
    song.Consolidate();
    // 1948 + 300 reaches 2248, and the 200 ticks past the end neither lengthen the song nor create
    // another line.
    EXPECT_EQ(2048, song.TopFragment()->length);
    EXPECT_EQ(2, song.TopFragment()->ChildAt(0)->CountChildren());

    // Nothing at the tick: the fragment stays the caller's.
    SongFragment outside;
    // A stack object may be passed here because a false result means the song has not taken
    // ownership. A successful write would leave the tree pointing at a local variable.
    outside.length = 10;
    EXPECT_FALSE(song.OverwriteFragmentAt(5000, &outside));
}

TEST(SongStructureTest, OverwriteConsumesSeveralFragments)
{
    Song song;
    Build(song, {{{256, 256, 256, 256}}});
    SongFragment* line = LineAt(song, 0, 0);
    SongFragment* wide = NewChordFragment(512, 3);
    // The range 128..640 cuts the first fragment to 128 ticks, swallows the second whole and takes
    // the first 128 ticks of the third, leaving 640..768. The fourth is not touched.
    ASSERT_TRUE(song.OverwriteFragmentAt(128, wide));
    EXPECT_EQ((std::vector<Span>{{0, 128}, {128, 512}, {640, 128}, {768, 256}}), ChordSpans(line));
    SongFragment* toEnd = NewChordFragment(384, 4);
    // 640 + 384 ends exactly at 1024, so the two fragments behind 640 vanish and no rest is left
    // over.
    ASSERT_TRUE(song.OverwriteFragmentAt(640, toEnd));
    EXPECT_EQ((std::vector<Span>{{0, 128}, {128, 512}, {640, 384}}), ChordSpans(line));
}

TEST(SongStructureTest, RemoveFragment)
{
    Song single;
    Build(single, {{{512}}});
    SongFragment* only = LineAt(single, 0, 0)->ChildAt(0);
    // The only chord fragment of the structure is kept: the request is ignored and the same object
    // is still there.
    single.RemoveFragment(only, false);
    EXPECT_EQ(only, LineAt(single, 0, 0)->ChildAt(0));
    single.RemoveFragment(single.TopFragment(), false); // the root: nothing
    EXPECT_EQ(512, single.TopFragment()->length);

    Song song;
    Build(song, {{{256, 256}}, {{512}}});
    SongFragment* first = LineAt(song, 0, 0)->ChildAt(0);
    // Makes the fragment current, so that the removal also has to reset that pointer.
    ASSERT_EQ(first, song.LocateFragmentByTime(10, -1));
    song.RemoveFragment(first, false);
    EXPECT_EQ(nullptr, song.CurrentFragment());
    // 1024 - 256 = 768. The removal of part 2's line then takes another 512 and leaves 256.
    EXPECT_EQ(768, song.TopFragment()->length);

    // A part's only line: the part goes with it.
    song.RemoveFragment(LineAt(song, 1, 0), true);
    EXPECT_EQ(1, song.TopFragment()->CountChildren());
    EXPECT_EQ(256, song.TopFragment()->length);
}

TEST(SongStructureTest, CleanUpPassesDestroyWhatTheyTakeOut)
{
    Song song;
    Build(song, {{{256, 256, 256}, {256}}});
    SongFragment* line = LineAt(song, 0, 0);
    // Equal halves join; the first joined pair is not compared again.
    for (int i = 0; i < 3; ++i)
        line->ChildAt(i)->chord.SetTo(short{0}, false);
    // The first two fragments are marked as halves of a split. The third has an equal chord as
    // well, but stays separate.
    line->ChildAt(0)->splitMarker = true;
    line->ChildAt(1)->splitMarker = true;
    ASSERT_EQ(line->ChildAt(1), song.LocateFragmentByTime(300, -1));
    song.JoinSplitFragments(nullptr);
    // The current fragment was the second half, which the join takes out and destroys, so the
    // pointer must not survive.
    EXPECT_EQ(nullptr, song.CurrentFragment());
    EXPECT_EQ((std::vector<Span>{{0, 512}, {512, 256}}), ChordSpans(line));

    // A line whose chord fragments all lost their length goes.
    SongFragment* second = LineAt(song, 0, 1);
    ASSERT_EQ(second, song.LocateFragmentByTime(800, 2));
    // Writes the length directly, with no call telling the song. The pass finds the empty line by
    // itself and returns the remaining length, 3 x 256 = 768.
    second->ChildAt(0)->length = 0;
    EXPECT_EQ(768, song.RemoveEmptyLinesAndVerses(nullptr));
    EXPECT_EQ(nullptr, song.CurrentFragment());
    EXPECT_EQ(1, song.TopFragment()->ChildAt(0)->CountChildren());
}

TEST(SongStructureTest, ChordAtClampsIntoTheSong)
{
    Song empty;
    // Clamping needs at least one tick to clamp to. Without a structure there is no chord, and the
    // result is null.
    EXPECT_EQ(nullptr, empty.ChordAt(0));

    Song song;
    Build(song, {{{256, 256}}});
    SongFragment* line = LineAt(song, 0, 0);
    // The result points at the chord inside the tree, not at a copy. Tick 512 is the song's length
    // and is clamped to 511, in the second fragment.
    EXPECT_EQ(&line->ChildAt(0)->chord, song.ChordAt(-100));
    EXPECT_EQ(&line->ChildAt(1)->chord, song.ChordAt(512));
    EXPECT_EQ(&line->ChildAt(1)->chord, song.ChordAt(1 << 30));
    // ChordAt leaves its hit as the current fragment, as the lookups by tick do.
    EXPECT_EQ(line->ChildAt(1), song.CurrentFragment());
    EXPECT_NE(nullptr, song.ScaleAt(100));

    ChordProgression progression;
    song.GetAllChords(progression);
    // The progression gets the chords with their places: the second one starts at 256 and lasts
    // 256.
    ASSERT_EQ(2, progression.CountChords());
    EXPECT_EQ(256, progression.ChordAt(1)->position);
    EXPECT_EQ(256, progression.ChordAt(1)->length);
    song.RenderAllChords();
    EXPECT_GT(line->ChildAt(0)->chord.renderedCount, 0);
}

// Every chord of the structure is fingered on the process-wide set-up; a
// chord holding an equal fingering keeps it.
TEST(SongStructureTest, FindNewFingeringForAllChords)
{
    Song song;
    Build(song, {{{256, 256, 256}}});
    SongFragment* line = LineAt(song, 0, 0);
    line->ChildAt(0)->chord.SetTo(short{0}, false);
    line->ChildAt(1)->chord.SetTo(short{7}, false);
    line->ChildAt(2)->chord.SetTo(short{9}, true);
    // The chords are rendered first because the loop below expects a fingering made for as many
    // notes as were rendered.
    song.RenderAllChords();
    song.FindNewFingeringForAllChords();
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        const BasicChord& chord = line->ChildAt(i)->chord;
        // Status 0 is the result expected of a chord that got a fingering, here together with
        // three or more active strings.
        EXPECT_EQ(0, chord.fingering.status);
        EXPECT_GE(chord.fingering.ActiveStrings(), 3);
        EXPECT_EQ(chord.renderedCount, chord.fingeringNoteCount);
    }
    // C major's first fingering is 0 3 2 0 1 0: fret 3 on string 1.
    EXPECT_EQ(3, line->ChildAt(0)->chord.fingering.positions[1].fret);
}

TEST(SongStructureTest, ReplaceMasterTrackChordsFromAStart)
{
    Song song;
    Build(song, {{{2048}}});
    BasicChord zeroLength;
    zeroLength.SetTo(short{5}, false);
    // A chord without a length is placed with 1024 ticks, while one with a length keeps it, here
    // 256.
    zeroLength.length = 0;
    BasicChord half;
    half.SetTo(short{7}, true);
    half.length = 256;
    TList<BasicChord*> chords;
    chords.AddItem(&zeroLength);
    chords.AddItem(&half);
    Scale scale;
    scale.SetTo(short{5}, false);
    // The result is the end tick of the last chord placed: 512 + 1024 + 256 = 1792. What was there
    // before keeps 0..512 and the 256 ticks from 1792 on.
    EXPECT_EQ(512 + 1024 + 256, song.ReplaceMasterTrackChords(512, chords, 100.0f, &scale));
    SongFragment* line = LineAt(song, 0, 0);
    EXPECT_EQ((std::vector<Span>{{0, 512}, {512, 1024}, {1536, 256}, {1792, 256}}),
              ChordSpans(line));
    SongFragment* placed = line->ChildAt(1);
    // The tempo and the scale passed to the call are written to the new fragments along with the
    // chords.
    EXPECT_EQ(100.0f, placed->tempo);
    EXPECT_TRUE(placed->scale.SameAs(&scale));
    EXPECT_TRUE(placed->selected == false);
    EXPECT_EQ(5, placed->chord.GetBaseNote());

    TList<BasicChord*> none;
    // An empty list, or a start at the end of the song, places nothing and returns 0.
    EXPECT_EQ(0, song.ReplaceMasterTrackChords(0, none, -1.0f, nullptr));
    EXPECT_EQ(0, song.ReplaceMasterTrackChords(2048, chords, -1.0f, nullptr));

    ChordProgression progression;
    progression.AddChord(&half, -1);
    // The overload for a progression returns an end tick too: 0 + 256.
    EXPECT_EQ(256, song.ReplaceMasterTrackChords(0, &progression, -1.0f, nullptr));
}

TEST(SongStructureTest, ReplaceMasterTrackChordsAtTheirPositions)
{
    Song song;
    Build(song, {{{1024}}});
    BasicChord chord;
    chord.SetTo(short{2}, true);
    chord.position = 300; // placed on the quarter before
    chord.length = 512;
    TList<BasicChord*> chords;
    chords.AddItem(&chord);
    // This overload takes no start tick: each chord goes to its own position. 300 is rounded down
    // to a multiple of 256, so the chord covers 256..768.
    song.ReplaceMasterTrackChords(&chords);
    SongFragment* line = LineAt(song, 0, 0);
    EXPECT_EQ((std::vector<Span>{{0, 256}, {256, 512}, {768, 256}}), ChordSpans(line));
    EXPECT_EQ(2, line->ChildAt(1)->chord.GetBaseNote());
}

TEST(SongStructureTest, RemoveTimeMovesPhrasesAndGhostsGetTheirOwnCopy)
{
    Song song;
    Build(song, {{{1024}}});
    Track* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.tracks.AddItem(track);
    // The cut at 300..400 meets these three differently: 100 lies before it and stays, 350 lies
    // inside and is deleted, 500 lies behind and moves to 400.
    for (int tick : {100, 350, 500})
        track->AddPhrase(new PhraseInstance(nullptr), tick);
    song.RemoveTimeV2(300, 100);
    std::vector<int> positions;
    for (int i = 0; i < track->CountPhrases(); ++i)
        positions.push_back(track->PhraseAt(i)->position);
    EXPECT_EQ((std::vector<int>{100, 400}), positions);

    Track* other = new Track(kTrackInstrument, 2, nullptr, &song, false);
    song.tracks.AddItem(other);
    // Two ghosts of one phrase are set up, one on another track and one on the original's own
    // track, because the call has to treat them differently.
    PhraseInstance* original = track->PhraseAt(0);
    original->def.name = "Riff";
    PhraseInstance* ghost = new PhraseInstance(nullptr);
    other->AddPhrase(ghost, 0);
    ghost->ghostSource = original;
    ghost->ghostSourceId = original->id;
    PhraseInstance* sameTrack = new PhraseInstance(nullptr);
    track->AddPhrase(sameTrack, 800);
    sameTrack->ghostSource = original;
    // The ghost on the other track loses its link and receives the original's content, as its name
    // shows. This has to happen while the original still exists.
    song.PhraseWillBeDeletedReplaceGhosts(original, track);
    EXPECT_EQ(nullptr, ghost->ghostSource);
    EXPECT_STREQ("Riff", ghost->def.name.String());
    EXPECT_EQ(original, sameTrack->ghostSource); // only other tracks
}

namespace
{
// A line's children named by a table, and a naming step that compares the
// bulk namer with GetUniqueName before the new child joins.
struct NamedLine
{
    // The line belongs to no song here, so its level is set by hand, and that of its children in
    // Add.
    explicit NamedLine(const std::vector<std::string>& names)
    {
        line.level = SongFragment::kLevelLine;
        for (const std::string& name : names)
            Add(name);
    }
    // The level and the name are set before the child joins, and from then on the line holds the
    // child.
    void Add(const std::string& name)
    {
        auto* child = new SongFragment();
        child->level = SongFragment::kLevelChord;
        child->SetName(name.c_str());
        line.AddChild(child);
    }
    // False after the first difference.
    bool TakeAndAdd(ChildNames& names)
    {
        // Both names are asked for while the line is in the same state. Once a child with that
        // name has joined, the name would count as taken.
        const std::string expected = line.GetUniqueName().String();
        const std::string got = names.Take(&line).String();
        EXPECT_EQ(expected, got);
        // The name from the bulk namer joins the line, so the next comparison starts from one
        // common state.
        Add(got);
        return expected == got;
    }
    // Release comes first, while the child is still in the line with its name intact. DetachChild
    // then takes it out without destroying it, which leaves the delete to this method.
    void Remove(ChildNames& names, int index)
    {
        SongFragment* child = line.ChildAt(index);
        names.Release(&line, child);
        line.DetachChild(child);
        delete child;
    }
    SongFragment line;
};

// Counts from 0 to 26 stay within A to Z; more would run on into other characters.
std::vector<std::string> Letters(int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(std::string(1, static_cast<char>('A' + i)));
    return out;
}

// Both lists are taken by value, so the caller's padding and letter lists remain unchanged.
std::vector<std::string> Plus(std::vector<std::string> names, std::vector<std::string> more)
{
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

// A small generator whose sequence stays the same everywhere.
struct Lcg
{
    uint32_t state;
    // Returns 0..bound - 1; a bound of 0 would divide by zero. Unsigned arithmetic wraps by
    // definition, which makes the sequence portable, and the shift drops the low bits, which
    // repeat soonest in such a generator. From state 1 the next state is 1015568748, shifted
    // 3967065, and Next(27) gives 9.
    int Next(int bound)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(bound));
    }
};
} // namespace

TEST(SongStructureTest, ChildNamesGiveWhatGetUniqueNameGives)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> names;
        std::vector<int> removals; // indexes, before the takes
    };
    // Removals are applied one after another to a shrinking line. {28, 26} takes out A3 and then
    // A1; the higher index goes first so that the lower one still fits.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"letter gaps", {"A", "C", "Z"}, {}},
        {"duplicate letters", {"B", "B", "A"}, {}},
        {"a duplicate letter removed once stays taken", {"B", "B", "A"}, {0}},
        {"user names", {"Verse", "a", "AA", "A0", "A01", "a1", "A1x", "A 1", "", "Chorus"}, {}},
        {"numbers with gaps", Plus(Letters(26), {"A1", "A3", "A5000", "A4"}), {}},
        {"duplicate numbers", Plus(Letters(26), {"A2", "A2", "A1"}), {}},
        {"one of two equal numbers removed", Plus(Letters(26), {"A2", "A2", "A1"}), {26}},
        {"numbers removed below the next", Plus(Letters(26), {"A1", "A2", "A3", "A4"}), {28, 26}},
        {"a letter removed after the numbers", Plus(Letters(26), {"A1", "A2"}), {7}},
        {"a huge number", Plus(Letters(26), {"A99999999999999999999", "A1099511627776"}), {}},
    };
    // Lines of up to 64 children are read each time; longer ones are kept.
    std::vector<std::string> padding;
    // With exactly 64 names in front, even the padded case without names starts at the limit and
    // crosses it with its first take.
    for (int i = 1; i <= 64; ++i)
        padding.push_back("Verse " + std::to_string(i));
    for (const Case& c : cases)
    {
        for (const bool padded : {false, true})
        {
            SCOPED_TRACE(std::string(c.what) + (padded ? ", long line" : ""));
            NamedLine named(padded ? Plus(padding, c.names) : c.names);
            ChildNames names;
            // The namer reads the line on its first use: removals go through it.
            ASSERT_TRUE(named.TakeAndAdd(names));
            // The padding comes before the case's own names, so their indexes move up by 64. The
            // name taken above was appended at the end and shifts nothing.
            for (int index : c.removals)
                named.Remove(names, index + (padded ? 64 : 0));
            // Together with the take above this makes 71 names. Even an empty line runs out of its
            // 26 letters and grows past 64 children.
            for (int i = 0; i < 70; ++i)
                ASSERT_TRUE(named.TakeAndAdd(names)) << "take " << i;
        }
    }
    // Takes and removals mixed, over many seeds and line sizes.
    for (uint32_t seed = 1; seed <= 200; ++seed)
    {
        SCOPED_TRACE(seed);
        Lcg random{seed};
        // 54 padding names plus 0 to 26 letters give lines of 54 to 80 children, on both sides of
        // the limit of 64. Seed 1 starts with 9 letters, hence 63 children.
        NamedLine named(Plus(Letters(random.Next(27)), {padding.begin(), padding.end() - 10}));
        ChildNames names;
        for (int step = 0; step < 120; ++step)
        {
            // The count is tested first because Next cannot take a bound of 0. About one step in
            // three removes a child, so the line tends to grow.
            if (named.line.CountChildren() > 0 && random.Next(3) == 0)
                named.Remove(names, random.Next(named.line.CountChildren()));
            else
                ASSERT_TRUE(named.TakeAndAdd(names)) << "step " << step;
        }
    }
}

TEST(SongStructureTest, OverwritesNamedInBulkWriteTheSameRecord)
{
    // Fragments written over one another (replacing, cutting, spilling into
    // the next line and past the last) name alike either way.
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE(seed);
        // Two equal songs receive the same writes. They differ in one thing: the second passes the
        // bulk namer to OverwriteFragmentAt.
        Song plain;
        Song bulk;
        // Line 2 takes a few hundred fragments: long lines are kept.
        const Lengths parts = {{{512, 512}, {4096, 256, 256}}, {{2048}, {128, 128, 768}}};
        Build(plain, parts);
        Build(bulk, parts);
        ChildNames names;
        Lcg random{seed};
        // The length can be read once, because overwriting does not change it: 1024 + 4608 + 2048
        // + 1024 = 8704.
        const int end = plain.TopFragment()->length;
        for (int i = 0; i < 400; ++i)
        {
            const int tick = i % 3 == 0 ? random.Next(end + 64) : 1024 + random.Next(4608);
            // Lengths are mostly 1 to 24 ticks, which splits fragments often. Every seventeenth
            // write may reach 1500 ticks and so swallow many fragments or spill over the end of a
            // line.
            const int length = 1 + random.Next(i % 17 == 0 ? 1500 : 24);
            const auto root = static_cast<short>(random.Next(12));
            // Each song takes ownership of what it places, so one fragment cannot be shared
            // between them.
            SongFragment* a = NewChordFragment(length, root);
            SongFragment* b = NewChordFragment(length, root);
            const bool placed = plain.OverwriteFragmentAt(tick, a);
            // Both songs have to agree on whether there was a place at the tick. If there was
            // none, neither took its fragment, and both are deleted below.
            ASSERT_EQ(placed, bulk.OverwriteFragmentAt(tick, b, &names)) << "write " << i;
            if (!placed)
            {
                delete a;
                delete b;
            }
        }
        plain.MakeStructureDirty();
        plain.Consolidate();
        bulk.MakeStructureDirty();
        bulk.Consolidate();
        PBuffer plainRecord;
        PBuffer bulkRecord;
        ASSERT_EQ(0, plain.TopFragment()->FlattenBinary(&plainRecord));
        ASSERT_EQ(0, bulk.TopFragment()->FlattenBinary(&bulkRecord));
        // Two empty records would also be equal, so the comparison counts for something only if
        // bytes were written.
        EXPECT_GT(plainRecord.WrittenSize(), 0);
        EXPECT_TRUE(plainRecord == bulkRecord);
        // The lines ran out of letters: numbered names were given too.
        int numbered = 0;
        bulk.TopFragment()->ForEach(
            [&numbered](SongFragment* node)
            {
                // Counts names such as A1 or A12. An empty name stops at the first test, before
                // its second character is read, and the default names begin with "Line" and do not
                // match.
                numbered += node->name.String()[0] == 'A' && node->name.String()[1] >= '1' &&
                            node->name.String()[1] <= '9';
            });
        EXPECT_GT(numbered, 0);
    }
}
