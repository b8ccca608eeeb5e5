// Time edits of the whole song: the all-track operations, the master
// track's clipboard (copy without dividing, paste, paste over), time with
// structure, selected phrases, cutting and inserting fragments, and bad
// ticks and lengths.
#include "SongCoreFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace songcore_test;

namespace
{
using Lengths = songcore_test::PartLengths;

// C major, with the chords of BuildParts.
void Build(Song& song, const Lengths& parts)
{
    song.TopFragment()->scale.SetToCMajor();
    songcore_test::BuildParts(song, parts);
}

struct Chord
{
    int position;
    int length;
    int root;
    bool operator==(const Chord& other) const
    {
        return position == other.position && length == other.length && root == other.root;
    }
};

std::ostream& operator<<(std::ostream& out, const Chord& chord)
{
    return out << "[" << chord.position << "+" << chord.length << " r" << chord.root << "]";
}

using Chords = std::vector<Chord>;

Chord Of(const SongFragment* fragment)
{
    return {fragment->position, fragment->length, fragment->chord.root};
}

// The chord fragments of the whole song in time order.
Chords ChordsOf(Song& song)
{
    song.Consolidate();
    TList<SongFragment*> list;
    song.FlattenAllLowestLevelFragments(list, false, nullptr);
    Chords chords;
    for (int i = 0; i < list.CountItems(); ++i)
        chords.push_back(Of(list.ItemAt(i)));
    return chords;
}

Chords ClipboardOf(const Song& song)
{
    Chords chords;
    for (int i = 0; i < song.timeClipboard.CountItems(); ++i)
        chords.push_back(Of(song.timeClipboard.ItemAt(i)));
    return chords;
}

std::vector<int> Positions(const Track* track)
{
    std::vector<int> positions;
    for (int i = 0; i < track->CountPhrases(); ++i)
        positions.push_back(track->PhraseAt(i)->position);
    return positions;
}

// A track with one-note phrases of 256 ticks at the given ticks.
Track* AddTrackWithPhrases(Song& song, std::initializer_list<int> ticks)
{
    Track* track = AddKindTrack(song, kInstrumentMIDI);
    for (int tick : ticks)
        AddPhrase(track, tick, {{0, 128, 60}}, 256);
    return track;
}

std::vector<std::string> SelectedNames(Song& song)
{
    std::vector<std::string> names;
    song.TopFragment()->ForEach(
        [&](SongFragment* node)
        {
            if (node->selected)
                names.push_back(node->name.String());
        });
    return names;
}

SongFragment* Child(SongFragment* node, int part, int line = -1, int chord = -1)
{
    SongFragment* result = node->ChildAt(part);
    if (result != nullptr && line >= 0)
        result = result->ChildAt(line);
    if (result != nullptr && chord >= 0)
        result = result->ChildAt(chord);
    return result;
}
} // namespace

// The all-track operations reach every track exactly as a direct call on the
// track would; only adding and removing time move the global envelope, and
// none of them touches the structure.
TEST(SongTimeEdit, AllTrackOperationsMatchTheTracksOwn)
{
    struct Row
    {
        const char* name;
        std::function<void(Song&)> onSong;
        std::function<void(Track*)> onTrack;
        int envelopeTick; // where the point at 1000 ends up
    };
    const std::vector<Row> rows = {
        {"AddTime", [](Song& s) { s.AddTime(512, 256); }, [](Track* t) { t->AddTime(512, 256); },
         1256},
        {"RemoveTime", [](Song& s) { s.RemoveTime(512, 256); },
         [](Track* t) { t->RemoveTime(512, 256); }, 744},
        {"RepeatTime", [](Song& s) { s.RepeatTime(0, 512, 2); },
         [](Track* t) { t->RepeatTime(0, 512, 2); }, 1000},
        {"DuplicateTime", [](Song& s) { s.DuplicateTime(0, 512, 1); },
         [](Track* t) { t->DuplicateTime(0, 512, 1); }, 1000},
        {"SwapTime", [](Song& s) { s.SwapTime(0, 512, 1024, 512); },
         [](Track* t) { t->SwapTime(0, 512, 1024, 512); }, 1000},
        {"CutTimeTracksOnly", [](Song& s) { s.CutTimeTracksOnly(512, 256); },
         [](Track* t)
         {
             t->CopyTime(512, 256);
             t->RemoveTime(512, 256);
         },
         744},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Song song;
        Build(song, {{{1024, 1024}}});
        Track* first = AddTrackWithPhrases(song, {0, 600, 1200});
        Track* second = AddTrackWithPhrases(song, {300, 1500});
        song.globalEnvelope.AddControlPoint(0, 1000, 50.0f);
        Song reference;
        Build(reference, {{{1024, 1024}}});
        Track* firstRef = AddTrackWithPhrases(reference, {0, 600, 1200});
        Track* secondRef = AddTrackWithPhrases(reference, {300, 1500});
        const Chords structure = ChordsOf(song);

        row.onSong(song);
        row.onTrack(firstRef);
        row.onTrack(secondRef);
        EXPECT_EQ(Positions(firstRef), Positions(first));
        EXPECT_EQ(Positions(secondRef), Positions(second));
        EXPECT_EQ(firstRef->clipboard.CountItems(), first->clipboard.CountItems());
        ASSERT_EQ(2, song.globalEnvelope.CountEnvelopePoints(0));
        int tick = -1;
        song.globalEnvelope.ControlPointAt(0, 1, &tick, nullptr);
        EXPECT_EQ(row.envelopeTick, tick);
        EXPECT_EQ(structure, ChordsOf(song));
    }
}

TEST(SongTimeEdit, CopyMasterTrackLeavesTheSongsFragmentsWhole)
{
    Song song;
    Build(song, {{{256, 256}}});
    const Chords before = ChordsOf(song);
    song.CopyMasterTrackDontSplitOriginalChords(100, 300, nullptr);
    EXPECT_EQ((Chords{{100, 156, 0}, {256, 144, 1}}), ClipboardOf(song));
    EXPECT_EQ(300, song.timeClipboardLength);
    EXPECT_EQ(before, ChordsOf(song));
    EXPECT_EQ(nullptr, song.timeClipboard.ItemAt(0)->parent);

    // A stretch ending on a boundary stops with the fragment before it.
    song.CopyMasterTrackDontSplitOriginalChords(0, 256, nullptr);
    EXPECT_EQ((Chords{{0, 256, 0}}), ClipboardOf(song));

    // Into another song's clipboard; this one's stays.
    Song other;
    Build(other, {{{1024}}});
    song.CopyMasterTrackDontSplitOriginalChords(200, 312, &other);
    EXPECT_EQ((Chords{{200, 56, 0}, {256, 256, 1}}), ClipboardOf(other));
    EXPECT_EQ(312, other.timeClipboardLength);
    EXPECT_EQ((Chords{{0, 256, 0}}), ClipboardOf(song));

    // Length 0 and bad stretches empty the clipboard; the length is the one
    // asked for, taken before any clamping.
    struct Row
    {
        int tick;
        int length;
        Chords copies;
    };
    const std::vector<Row> rows = {
        {100, 0, {}},
        {-50, 100, {{0, 100, 0}}},
        {400, 0x7fff0000, {{400, 112, 1}}},
        {512, 10, {}},
        {INT_MIN, INT_MAX, {{0, 256, 0}, {256, 256, 1}}},
        {-5, -1, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.tick << " " << row.length);
        song.CopyMasterTrackDontSplitOriginalChords(row.tick, row.length, nullptr);
        EXPECT_EQ(row.copies, ClipboardOf(song));
        EXPECT_EQ(row.length, song.timeClipboardLength);
        EXPECT_EQ(before, ChordsOf(song));
    }
    EXPECT_TRUE(song.IsTimeClipboardEmpty());
}

TEST(SongTimeEdit, PasteMasterTrackInsertsCopiesAgainAndAgain)
{
    Song song;
    Build(song, {{{256, 256}}});
    const Chords before = ChordsOf(song);
    EXPECT_EQ(0, song.PasteMasterTrack(0)); // empty clipboard
    EXPECT_EQ(before, ChordsOf(song));

    song.CopyMasterTrackDontSplitOriginalChords(0, 256, nullptr);
    EXPECT_EQ(0, song.PasteMasterTrack(512)); // at the end
    EXPECT_EQ(before, ChordsOf(song));

    // Inside a fragment: it is divided and the copy goes between the halves.
    EXPECT_EQ(256, song.PasteMasterTrack(384));
    EXPECT_EQ((Chords{{0, 256, 0}, {256, 128, 1}, {384, 256, 0}, {640, 128, 1}}), ChordsOf(song));
    SongFragment* line = Child(song.TopFragment(), 0, 0);
    EXPECT_EQ(std::vector<std::string>{line->ChildAt(2)->name.String()}, SelectedNames(song));

    // The clipboard is not used up; a tick below 0 pastes at the start, and
    // only the new copy stays selected.
    EXPECT_EQ(256, song.PasteMasterTrack(-100));
    EXPECT_EQ((Chords{{0, 256, 0}, {256, 256, 0}, {512, 128, 1}, {640, 256, 0}, {896, 128, 1}}),
              ChordsOf(song));
    EXPECT_EQ(std::vector<std::string>{line->ChildAt(0)->name.String()}, SelectedNames(song));
    std::vector<std::string> names;
    for (int i = 0; i < line->CountChildren(); ++i)
    {
        for (const std::string& seen : names)
            EXPECT_NE(seen, line->ChildAt(i)->name.String());
        names.push_back(line->ChildAt(i)->name.String());
    }
    EXPECT_EQ(1, song.timeClipboard.CountItems());
}

TEST(SongTimeEdit, PasteOverwritingChordsKeepsTheSongsLength)
{
    Song song;
    Build(song, {{{256, 256, 256, 256}}});
    song.CopyMasterTrackDontSplitOriginalChords(0, 256, nullptr);
    // Inside the third fragment: its first part stays, the copy takes the
    // rest of it and the start of the fourth.
    song.PasteMasterTrackOverwriteChords(600, static_cast<Song*>(nullptr));
    EXPECT_EQ((Chords{{0, 256, 0}, {256, 256, 1}, {512, 88, 2}, {600, 256, 0}, {856, 168, 3}}),
              ChordsOf(song));
    EXPECT_EQ(std::vector<std::string>{Child(song.TopFragment(), 0, 0, 3)->name.String()},
              SelectedNames(song));

    // Another song's clipboard, fragment after fragment.
    Song source;
    Build(source, {{{128, 128}}});
    source.CopyMasterTrackDontSplitOriginalChords(0, 256, nullptr);
    song.PasteMasterTrackOverwriteChords(0, &source);
    EXPECT_EQ(
        (Chords{
            {0, 128, 0}, {128, 128, 1}, {256, 256, 1}, {512, 88, 2}, {600, 256, 0}, {856, 168, 3}}),
        ChordsOf(song));

    // Nothing for an empty list or a tick at the end.
    const Chords now = ChordsOf(song);
    song.PasteMasterTrackOverwriteChords(0, TList<SongFragment*>());
    song.PasteMasterTrackOverwriteChords(1024, &source);
    EXPECT_EQ(now, ChordsOf(song));
}

TEST(SongTimeEdit, PasteTimeOverwriteModeUsesTheOwnClipboardAndTheTracks)
{
    Song song;
    Build(song, {{{256, 256, 256}}});
    Track* track = AddTrackWithPhrases(song, {0, 512});
    song.CopyTime(0, 256);
    EXPECT_EQ(256, song.PasteTimeOverwriteMode(512));
    EXPECT_EQ((Chords{{0, 256, 0}, {256, 256, 1}, {512, 256, 0}}), ChordsOf(song));
    // Overwrite mode adds no time: the copy lands at 512 beside the phrase
    // there.
    EXPECT_EQ((std::vector<int>{0, 512, 512}), Positions(track));
}

TEST(SongTimeEdit, CutAndPasteTimeMoveStructureAndPhrasesTogether)
{
    Song song;
    Build(song, {{{256, 256, 256}}});
    Track* track = AddTrackWithPhrases(song, {256, 512});
    song.CutTime(256, 256);
    EXPECT_EQ((Chords{{0, 256, 0}, {256, 256, 2}}), ChordsOf(song));
    EXPECT_EQ((std::vector<int>{256}), Positions(track));
    EXPECT_EQ(256, song.timeClipboardLength);

    EXPECT_EQ(256, song.PasteTime(0));
    EXPECT_EQ((Chords{{0, 256, 1}, {256, 256, 0}, {512, 256, 2}}), ChordsOf(song));
    EXPECT_EQ((std::vector<int>{0, 512}), Positions(track));

    // A copy reaching past the end holds the song's rest on every side, so
    // pasting it adds the same time to the tracks and to the structure.
    song.CopyTime(512, 0x7fff0000);
    EXPECT_EQ(256, song.timeClipboardLength);
    EXPECT_EQ(256, track->clipboardLength);
    EXPECT_EQ(256, song.PasteTime(256));
    EXPECT_EQ(1024, song.TopFragment()->length);
    EXPECT_EQ((Chords{{0, 256, 1}, {256, 256, 2}, {512, 256, 0}, {768, 256, 2}}), ChordsOf(song));
    EXPECT_EQ((std::vector<int>{0, 256, 768}), Positions(track));
}

TEST(SongTimeEdit, AddTimeV2GrowsTheChordFragmentAtTheTick)
{
    Song song;
    Build(song, {{{256, 256}}});
    Track* track = AddTrackWithPhrases(song, {0, 300});
    song.AddTimeV2(300, 100);
    EXPECT_EQ((Chords{{0, 256, 0}, {256, 356, 1}}), ChordsOf(song));
    EXPECT_EQ((std::vector<int>{0, 400}), Positions(track));
    EXPECT_EQ(nullptr, song.CurrentFragment());

    // Ticks outside the song grow the nearest end; lengths below 1 change
    // nothing; a huge length keeps the song's length inside int.
    song.AddTimeV2(-40, 10);
    song.AddTimeV2(5000, 20);
    song.AddTimeV2(100, 0);
    song.AddTimeV2(100, -50);
    EXPECT_EQ((Chords{{0, 266, 0}, {266, 376, 1}}), ChordsOf(song));
    song.AddTimeV2(0, INT_MAX);
    EXPECT_EQ(INT_MAX, song.TopFragment()->length);
    EXPECT_EQ(376, ChordsOf(song).back().length);
}

TEST(SongTimeEdit, SelectedPhrasesSetTheClipboardLength)
{
    Song song;
    Build(song, {{{1024, 1024}}});
    Track* selected = AddTrackWithPhrases(song, {0, 512, 768});
    Track* other = AddTrackWithPhrases(song, {256});
    song.timeClipboardLength = 77;
    song.CutSelectedPhrases(); // nothing selected anywhere
    EXPECT_EQ(77, song.timeClipboardLength);

    selected->PhraseAt(1)->selected = true;
    selected->PhraseAt(2)->selected = true;
    song.CutSelectedPhrases();
    EXPECT_EQ(512, song.timeClipboardLength);
    ASSERT_EQ(2, selected->clipboard.CountItems());
    EXPECT_EQ(0, selected->clipboard.ItemAt(0)->position);
    EXPECT_EQ(256, selected->clipboard.ItemAt(1)->position);
    EXPECT_EQ(0, other->clipboard.CountItems());

    // The earliest start over all tracks is the origin.
    other->PhraseAt(0)->selected = true;
    song.CopySelectedPhrases();
    EXPECT_EQ(768, song.timeClipboardLength);
    EXPECT_EQ(256, selected->clipboard.ItemAt(0)->position);
    EXPECT_EQ(0, other->clipboard.ItemAt(0)->position);

    EXPECT_EQ(768, song.PasteSelectedPhrases(1024));
    EXPECT_EQ(2, other->CountPhrases());
}

TEST(SongTimeEdit, CopySelectedMasterTrackTakesSelectedChordFragmentsOnly)
{
    Song song;
    Build(song, {{{256, 256}, {256, 256}}});
    int start = -1;
    int end = -1;
    song.CopyMasterTrackDontSplitOriginalChords(0, 256, nullptr);
    song.CopySelectedMasterTrack(&start, &end);
    EXPECT_TRUE(song.IsTimeClipboardEmpty());
    EXPECT_EQ(0, song.timeClipboardLength);
    EXPECT_EQ(-1, start);

    Child(song.TopFragment(), 0, 0)->selected = true; // a line: not taken
    Child(song.TopFragment(), 0, 0, 1)->selected = true;
    Child(song.TopFragment(), 0, 1, 1)->selected = true;
    song.CopySelectedMasterTrack(&start, &end);
    EXPECT_EQ(256, start);
    EXPECT_EQ(1024, end);
    EXPECT_EQ((Chords{{256, 256, 1}, {768, 256, 3}}), ClipboardOf(song));
    EXPECT_EQ(512, song.timeClipboardLength);
    EXPECT_FALSE(song.timeClipboard.ItemAt(0)->selected);
    song.CopySelectedMasterTrack(); // out-parameters are optional
    EXPECT_EQ(2, song.timeClipboard.CountItems());
}

// Two parts of two lines of one 256-tick chord each, with one phrase per
// line: a line is cut out with its phrase and inserted elsewhere.
TEST(SongTimeEdit, CutFragmentAndInsertItAgain)
{
    Song song;
    Build(song, {{{256}, {256}}, {{256}, {256}}});
    Track* track = AddTrackWithPhrases(song, {0, 256, 512, 768});
    SongFragment* root = song.TopFragment();
    SongFragment* line = Child(root, 0, 1);

    song.CutFragment(line);
    EXPECT_EQ(nullptr, line->parent);
    EXPECT_EQ((Chords{{0, 256, 0}, {256, 256, 2}, {512, 256, 3}}), ChordsOf(song));
    EXPECT_EQ((std::vector<int>{0, 256, 512}), Positions(track));

    // Before the first line of the second part with append: the end of the
    // first part.
    song.InsertFragment(line, Child(root, 1, 0), true);
    EXPECT_EQ(2, Child(root, 0)->CountChildren());
    EXPECT_EQ(line, Child(root, 0, 1));
    EXPECT_EQ((Chords{{0, 256, 0}, {256, 256, 1}, {512, 256, 2}, {768, 256, 3}}), ChordsOf(song));
    EXPECT_EQ((std::vector<int>{0, 256, 512, 768}), Positions(track));

    // Without append: the first line of the second part.
    song.CutFragment(line);
    song.InsertFragment(line, Child(root, 1, 0), false);
    EXPECT_EQ(1, Child(root, 0)->CountChildren());
    EXPECT_EQ(line, Child(root, 1, 0));
    EXPECT_EQ(3, Child(root, 1)->CountChildren());
    EXPECT_EQ((std::vector<int>{0, 256, 512, 768}), Positions(track));

    // By tick: past the end it is appended to the last line's part and the
    // phrases follow it there; below 0 it goes first.
    song.CutFragment(line);
    song.InsertFragment(line, 5000, false);
    EXPECT_EQ(line, Child(root, 1, 2));
    EXPECT_EQ((Chords{{0, 256, 0}, {256, 256, 2}, {512, 256, 3}, {768, 256, 1}}), ChordsOf(song));
    EXPECT_EQ((std::vector<int>{0, 256, 512, 768}), Positions(track));
    song.CutFragment(line);
    song.InsertFragment(line, -300, false);
    EXPECT_EQ(line, Child(root, 0, 0));
    EXPECT_EQ(1, ChordsOf(song).front().root);

    // The root, a fragment of no song and inserting into itself change
    // nothing.
    const Chords now = ChordsOf(song);
    song.CutFragment(root);
    SongFragment loose;
    song.CutFragment(&loose);
    song.InsertFragment(line, Child(line, 0), false);
    song.InsertFragment(nullptr, 0, true);
    EXPECT_EQ(now, ChordsOf(song));
    EXPECT_EQ(line, Child(root, 0, 0));
}

TEST(SongTimeEdit, RemoveFragmentButDontDeleteHandsTheFragmentOver)
{
    Song song;
    Build(song, {{{256, 256}}, {{256}}});
    SongFragment* root = song.TopFragment();
    SongFragment* first = Child(root, 0, 0, 0);
    SongFragment* lonely = Child(root, 1, 0, 0);

    // Another thread owns the song: nothing happens.
    std::thread owner([] {});
    TList<SongFragment*> list;
    song.Locker()->AllowLockingForOneThread(owner.native_handle());
    song.RemoveFragmentButDontDelete(first, list, false);
    song.Locker()->AllowLockingForOneThread(0);
    owner.join();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(first, Child(root, 0, 0, 0));

    song.RemoveFragmentButDontDelete(first, list, false);
    EXPECT_EQ((Chords{{0, 256, 1}, {256, 256, 2}}), ChordsOf(song));
    // Its line left empty, the second part goes too.
    song.RemoveFragmentButDontDelete(lonely, list, false);
    EXPECT_EQ(1, root->CountChildren());
    EXPECT_EQ((Chords{{0, 256, 1}}), ChordsOf(song));
    ASSERT_EQ(2, list.CountItems());
    EXPECT_EQ(first, list.ItemAt(0));
    EXPECT_EQ(lonely, list.ItemAt(1));
    EXPECT_EQ(nullptr, song.CurrentFragment());
    Song::DeleteFragmentList(list); // the sanitizer build sees no leak
}

// Bad ticks and lengths end cleanly: the structure stays consistent (every
// position follows from the lengths) and never longer than int allows.
TEST(SongTimeEdit, BadTicksAndLengthsKeepTheStructureConsistent)
{
    const std::vector<std::pair<int, int>> stretches = {
        {-100, 0x7fff0000}, {INT_MIN, 1}, {INT_MAX - 1, INT_MAX}, {300, INT_MAX}, {0, INT_MIN},
        {1023, 2},          {-1, -1},     {100, 0x7fff0000},
    };
    const std::vector<std::pair<const char*, std::function<void(Song&, int, int)>>> edits = {
        {"RemoveTimeV2", [](Song& s, int t, int l) { s.RemoveTimeV2(t, l); }},
        {"AddTimeV2", [](Song& s, int t, int l) { s.AddTimeV2(t, l); }},
        {"CutTime", [](Song& s, int t, int l) { s.CutTime(t, l); }},
        {"CopyThenPaste",
         [](Song& s, int t, int l)
         {
             s.CopyTime(t, l);
             s.PasteTime(t);
             s.PasteTimeOverwriteMode(t);
         }},
        {"CopyMasterThenPasteMaster",
         [](Song& s, int t, int l)
         {
             s.CopyMasterTrackDontSplitOriginalChords(t, l, nullptr);
             s.PasteMasterTrack(t);
             s.PasteMasterTrackOverwriteChords(t, static_cast<Song*>(nullptr));
         }},
        {"InsertByTick",
         [](Song& s, int t, int)
         {
             auto* line = new SongFragment();
             line->level = SongFragment::kLevelLine;
             line->length = 64;
             s.InsertFragment(line, t, false);
             if (line->parent == nullptr)
                 delete line;
         }},
    };
    for (const auto& [name, edit] : edits)
        for (const auto& [tick, length] : stretches)
        {
            SCOPED_TRACE(testing::Message() << name << " " << tick << " " << length);
            Song song;
            Build(song, {{{256, 512}, {256}}});
            AddTrackWithPhrases(song, {0, 512});
            edit(song, tick, length);
            const Chords chords = ChordsOf(song);
            ASSERT_FALSE(chords.empty());
            int64_t expected = 0;
            for (const Chord& chord : chords)
            {
                EXPECT_EQ(expected, chord.position);
                EXPECT_GE(chord.length, 0);
                expected += chord.length;
            }
            EXPECT_EQ(expected, song.TopFragment()->length);
        }
}
