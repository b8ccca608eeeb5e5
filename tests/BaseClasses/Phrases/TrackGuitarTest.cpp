// Guitar conversion of a track: the start and release nodes the fingering
// search gets (order, notes left out, same-pitch overlaps, notes shortened to
// the string count) and what the conversion writes back and reports.
#include "TrackGuitar.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Node
{
    int time;
    int release;
    int pitch;
    bool operator==(const Node& other) const
    {
        return time == other.time && release == other.release && pitch == other.pitch;
    }
};

std::ostream& operator<<(std::ostream& out, const Node& node)
{
    return out << (node.release != 0 ? "off " : "on ") << node.pitch << "@" << node.time;
}

std::vector<Node> Nodes(const TArray<guitar_decision_tree_node>& nodes)
{
    std::vector<Node> out;
    for (const guitar_decision_tree_node& node : nodes)
        out.push_back({node.cached_position, node.is_release, node.pitch});
    return out;
}

bool SamePosition(const guitar_note& a, const guitar_note& b)
{
    return a.string == b.string && a.fret == b.fret && a.reserved == b.reserved && a.note == b.note;
}

constexpr guitar_note kNone{-1, -1, -1, 0};
constexpr guitar_note kUserSet{2, 5, -1, 0};

// A clean guitar track without a song: the conversion works on the rendered
// notes the test places. The process-wide fingering state is put back after.
class TrackGuitarTest : public ::testing::Test
{
public:
    TrackGuitarTest() { track.dirty = false; }
    ~TrackGuitarTest() override { global_guitar_state = saved; }

    PhraseInstance* Phrase(int position)
    {
        auto* phrase = new PhraseInstance(nullptr);
        phrase->position = position;
        phrase->track = &track;
        track.phrases.AddItem(phrase);
        return phrase;
    }

    // Rendered note at start for length ticks; its guitar position marked
    // so that a write-back shows.
    static PhraseNoteEvent& Note(PhraseInstance* phrase, int start, int length, int pitch)
    {
        PhraseNoteEvent note(start, length, static_cast<short>(pitch), 100);
        note.guitarPosition = kUserSet;
        phrase->renderedNotes.events.AddItem(note);
        return phrase->renderedNotes.events.ItemAt(phrase->renderedNotes.CountEvents() - 1);
    }

    guitar_state saved = global_guitar_state;
    Track track{kTrackGuitar, 1, nullptr, nullptr, false};
};

} // namespace

TEST_F(TrackGuitarTest, NodesInTimeOrderReleasesFirstThenPitch)
{
    PhraseInstance* late = Phrase(1000);
    Note(late, 0, 100, 64);
    Note(late, 0, 100, 60);
    Note(late, 100, 50, 62);
    PhraseInstance* early = Phrase(0); // list order is not time order
    Note(early, 1100, 20, 67);

    TArray<guitar_decision_tree_node> nodes;
    EXPECT_EQ(0, PrepareGuitarNodes(track, false, nodes));
    const std::vector<Node> expected = {{1000, 0, 60}, {1000, 0, 64}, {1100, 1, 60}, {1100, 1, 64},
                                        {1100, 0, 62}, {1100, 0, 67}, {1120, 1, 67}, {1150, 1, 62}};
    EXPECT_EQ(expected, Nodes(nodes));
    // Both nodes of a note point at it; everything else starts empty.
    PhraseNoteEvent* first = &late->renderedNotes.EventAt(1);
    EXPECT_EQ(first, nodes.ItemAt(0).pne);
    EXPECT_EQ(first, nodes.ItemAt(2).pne);
    for (const guitar_decision_tree_node& node : nodes)
    {
        EXPECT_TRUE(SamePosition(kNone, node.chosen));
        EXPECT_EQ(-1, node.choice);
    }
}

TEST_F(TrackGuitarTest, UnplayableAndFixedPitchNotesAreLeftAlone)
{
    PhraseInstance* phrase = Phrase(0);
    Note(phrase, 0, 100, 120);
    Note(phrase, 0, 100, 121);
    Note(phrase, 0, 100, 60).renderedNote = -1; // not rendered
    Note(phrase, 0, 100, 62).flags |= kNoteFixedPitch;

    TArray<guitar_decision_tree_node> nodes;
    PrepareGuitarNodes(track, false, nodes);
    EXPECT_EQ((std::vector<Node>{{0, 0, 120}, {100, 1, 120}}), Nodes(nodes));

    // 120 is played an octave and more lower, on the top string.
    EXPECT_STREQ("Some notes were too high for the tuning (notes were transposed down)",
                 track.ConvertPhrasesToGuitar(false).String());
    EXPECT_TRUE(SamePosition(guitar_note{5, 20, -1, 84}, phrase->renderedNotes.EventAt(0).guitarPosition));
    for (int i = 1; i < 4; i++)
        EXPECT_TRUE(SamePosition(kUserSet, phrase->renderedNotes.EventAt(i).guitarPosition)) << i;
}

TEST_F(TrackGuitarTest, EditingUsesTheEditingNotes)
{
    PhraseInstance* phrase = Phrase(256);
    Note(phrase, 0, 100, 60);
    PhraseNoteEvent editing(10, 20, 62, 100);
    phrase->editingNotes.events.AddItem(editing);

    TArray<guitar_decision_tree_node> nodes;
    PrepareGuitarNodes(track, true, nodes);
    EXPECT_EQ((std::vector<Node>{{266, 0, 62}, {286, 1, 62}}), Nodes(nodes));
    PrepareGuitarNodes(track, false, nodes);
    EXPECT_EQ((std::vector<Node>{{256, 0, 60}, {356, 1, 60}}), Nodes(nodes));
}

TEST_F(TrackGuitarTest, SevenNotesOnSixStringsShortenTheLowestAtTheSeventhStart)
{
    PhraseInstance* phrase = Phrase(0);
    const int pitches[] = {64, 40, 45, 50, 55, 59, 67};
    for (int pitch : pitches)
        Note(phrase, 0, 960, pitch);

    TArray<guitar_decision_tree_node> nodes;
    EXPECT_EQ(1, PrepareGuitarNodes(track, false, nodes));
    // The first release after the seventh start (pitch 67) is pitch 40's.
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(pitches[i] == 40 ? 0 : 960, phrase->renderedNotes.EventAt(i).length)
            << pitches[i];
    // Sorted again: the moved release now comes before every start.
    ASSERT_EQ(14, nodes.CountItems());
    EXPECT_EQ((Node{0, 1, 40}), Nodes(nodes)[0]);
    EXPECT_EQ((Node{960, 1, 45}), Nodes(nodes)[8]);
}

TEST_F(TrackGuitarTest, OneStringShortensTheNoteThatStartsSecond)
{
    // At B's start the first release that follows is B's own: B becomes 0
    // ticks long and A keeps its length.
    track.guitarSetup.string_count = 1;
    PhraseInstance* phrase = Phrase(0);
    Note(phrase, 0, 1000, 50);
    Note(phrase, 100, 100, 52);

    TArray<guitar_decision_tree_node> nodes;
    EXPECT_EQ(1, PrepareGuitarNodes(track, false, nodes));
    EXPECT_EQ(1000, phrase->renderedNotes.EventAt(0).length);
    EXPECT_EQ(0, phrase->renderedNotes.EventAt(1).length);
    EXPECT_EQ((std::vector<Node>{{0, 0, 50}, {100, 1, 52}, {100, 0, 52}, {1000, 1, 50}}),
              Nodes(nodes));

    // On these nodes B's release comes before its start, so B finds the only
    // string still sounding and the search fails.
    InitGuitarFingeringData(track.guitarSetup);
    EXPECT_EQ(-1, ProcessPhraseNotesV3(nodes));

    // The conversion collects again from the shortened notes: B's release
    // before its start is dropped as unpaired, and at B's start A's release
    // is the next one, so A is cut at B. Both are then fingered, and the
    // shortening is reported.
    EXPECT_STREQ("Some notes were shortened because the\npolyphony was bigger than the number of strings",
                 track.ConvertPhrasesToGuitar(false).String());
    EXPECT_EQ(100, phrase->renderedNotes.EventAt(0).length);
    EXPECT_TRUE(SamePosition(guitar_note{0, 10, -1, 50}, phrase->renderedNotes.EventAt(0).guitarPosition));
    EXPECT_TRUE(SamePosition(guitar_note{0, 12, -1, 52}, phrase->renderedNotes.EventAt(1).guitarPosition));
}

TEST_F(TrackGuitarTest, OverlappingSamePitchKeepsTheFirstNoteOnly)
{
    PhraseInstance* phrase = Phrase(0);
    Note(phrase, 0, 500, 60);
    Note(phrase, 100, 500, 60);

    TArray<guitar_decision_tree_node> nodes;
    EXPECT_EQ(0, PrepareGuitarNodes(track, false, nodes));
    EXPECT_EQ((std::vector<Node>{{0, 0, 60}, {500, 1, 60}}), Nodes(nodes));
    EXPECT_EQ(&phrase->renderedNotes.EventAt(0), nodes.ItemAt(1).pne);

    // B gets no fingering: its guitar position is not written.
    EXPECT_STREQ("", track.ConvertPhrasesToGuitar(false).String());
    EXPECT_TRUE(SamePosition(guitar_note{4, 1, -1, 60}, phrase->renderedNotes.EventAt(0).guitarPosition));
    EXPECT_TRUE(SamePosition(kUserSet, phrase->renderedNotes.EventAt(1).guitarPosition));
    EXPECT_EQ(500, phrase->renderedNotes.EventAt(1).length);
}

TEST_F(TrackGuitarTest, NoteEndingWhereTheNextStartsKeepsBoth)
{
    // One string: the release frees it before the next start, so nothing is
    // shortened either.
    track.guitarSetup.string_count = 1;
    PhraseInstance* phrase = Phrase(0);
    Note(phrase, 100, 100, 60);
    Note(phrase, 0, 100, 60);

    TArray<guitar_decision_tree_node> nodes;
    EXPECT_EQ(0, PrepareGuitarNodes(track, false, nodes));
    EXPECT_EQ((std::vector<Node>{{0, 0, 60}, {100, 1, 60}, {100, 0, 60}, {200, 1, 60}}),
              Nodes(nodes));

    EXPECT_STREQ("", track.ConvertPhrasesToGuitar(false).String());
    for (int i = 0; i < 2; i++)
    {
        EXPECT_TRUE(SamePosition(guitar_note{0, 20, -1, 60}, phrase->renderedNotes.EventAt(i).guitarPosition))
            << i;
        EXPECT_EQ(100, phrase->renderedNotes.EventAt(i).length) << i;
    }
}

TEST_F(TrackGuitarTest, EmptyTrackGivesTheSearchResultOfAnEmptyList)
{
    Phrase(0);
    EXPECT_STREQ("", track.ConvertPhrasesToGuitar(false).String());
    EXPECT_STREQ("", track.ConvertPhrasesToGuitar(true).String());
}

TEST_F(TrackGuitarTest, ConversionLoadsTheTrackSetupIntoTheSearch)
{
    track.guitarSetup.string_count = 4;
    track.guitarSetup.notes[0] = 28;
    track.guitarSetup.to_fret = 12;
    track.ConvertPhrasesToGuitar(false);
    EXPECT_EQ(4, global_guitar_state.string_count);
    EXPECT_EQ(28, global_guitar_state.notes[0]);
    EXPECT_EQ(12, global_guitar_state.to_fret);
}

TEST_F(TrackGuitarTest, DirtyTrackIsRenderedBeforeTheConversion)
{
    PhraseInstance* phrase = Phrase(0);
    phrase->def.noteList.events.AddItem(PhraseNoteEvent(0, 256, 57, 100));
    phrase->def.length = 1024;
    track.InvalidatePhrases(0, Track::kWholeTrackEnd, false);
    ASSERT_TRUE(track.dirty);

    EXPECT_STREQ("", track.ConvertPhrasesToGuitar(false).String());
    EXPECT_FALSE(track.dirty);
    ASSERT_EQ(1, phrase->renderedNotes.CountEvents());
    EXPECT_EQ(57, phrase->renderedNotes.EventAt(0).renderedNote);
    EXPECT_TRUE(SamePosition(guitar_note{3, 2, -1, 57}, phrase->renderedNotes.EventAt(0).guitarPosition));
}

TEST_F(TrackGuitarTest, MelodyAndChordsGetAStringAndFretEachOnDistinctStrings)
{
    // A two-voice line with a held C major chord under it, on drop D; one
    // note placed by the user.
    track.guitarSetup.notes[0] = 38;
    PhraseInstance* phrase = Phrase(0);
    for (int pitch : {48, 52, 55})
        Note(phrase, 0, 960, pitch);
    const int melody[] = {72, 74, 76, 77, 79, 77, 76, 74};
    for (int i = 0; i < 8; i++)
        Note(phrase, i * 120, 120, melody[i]);
    Note(phrase, 960, 480, 38);
    PhraseNoteEvent& placed = Note(phrase, 960, 480, 62);
    placed.guitarPosition = guitar_note{2, 12, -1, 0};
    placed.flags |= kNoteGuitarPlaced;

    EXPECT_STREQ("", track.ConvertPhrasesToGuitar(false).String());
    const PhraseNoteList& notes = phrase->renderedNotes;
    for (int i = 0; i < notes.CountEvents(); i++)
    {
        const PhraseNoteEvent& a = notes.EventAt(i);
        SCOPED_TRACE(a.renderedNote);
        ASSERT_GE(a.guitarPosition.string, 0);
        ASSERT_GE(a.guitarPosition.fret, 0);
        EXPECT_EQ(a.renderedNote, track.guitarSetup.notes[static_cast<int>(a.guitarPosition.string)] +
                                      a.guitarPosition.fret);
        for (int j = 0; j < i; j++)
        {
            const PhraseNoteEvent& b = notes.EventAt(j);
            const bool together = a.start < b.start + b.length && b.start < a.start + a.length;
            if (together)
            {
                EXPECT_NE(a.guitarPosition.string, b.guitarPosition.string) << b.renderedNote;
            }
        }
    }
    EXPECT_EQ(2, notes.EventAt(12).guitarPosition.string);
    EXPECT_EQ(12, notes.EventAt(12).guitarPosition.fret);
    EXPECT_EQ(0, notes.EventAt(11).guitarPosition.fret); // low D on the dropped string

    // The same track fingers the same way again.
    std::vector<int> first;
    for (const PhraseNoteEvent& note : notes.events)
        first.push_back(note.guitarPosition.string * 100 + note.guitarPosition.fret);
    track.ConvertPhrasesToGuitar(false);
    for (int i = 0; i < notes.CountEvents(); i++)
        EXPECT_EQ(first[static_cast<size_t>(i)],
                  notes.EventAt(i).guitarPosition.string * 100 + notes.EventAt(i).guitarPosition.fret);
}
