// The song as tracks and phrases use it: defaults, the reservable lock,
// fragment location by tick, lengths and names, the scale and signature in
// force, and the chord and scale lists handed to the generators.
#include "Song.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace
{
// Composition (C major, 120, 4/4)
//   Part A:  Line 1: c1 C 1024, c2 (no chord) 512;  Line 2 (chord F): c3 512
//   Part B (G major, 3/4):  Line 1: c4 G 768
// Ticks: c1 0..1024, c2 ..1536, c3 ..2048, c4 ..2816.
class SongStructure : public ::testing::Test
{
public:
    SongStructure()
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        root->signature = Signature(4, 4);
        partA = Add(root, 0);
        partB = Add(root, 0);
        line1 = Add(partA, 0);
        line2 = Add(partA, 0);
        lineB = Add(partB, 0);
        c1 = Add(line1, 1024);
        c2 = Add(line1, 512);
        c3 = Add(line2, 512);
        c4 = Add(lineB, 768);
        c1->chord.SetTo("Major", 0, 4, 7);
        line2->chord.SetTo("Major", 5, 9, 12);
        c4->chord.SetTo("Major", 7, 11, 14);
        partB->scale.SetTo(7, false);
        partB->signature = Signature(3, 4);
        song.CalculateFragmentLengths(nullptr);
    }

    static SongFragment* Add(SongFragment* parent, int length)
    {
        SongFragment* child = new SongFragment();
        child->length = length;
        parent->AddChild(child);
        return child;
    }

    Song song;
    SongFragment* partA;
    SongFragment* partB;
    SongFragment* line1;
    SongFragment* line2;
    SongFragment* lineB;
    SongFragment *c1, *c2, *c3, *c4;
};
} // namespace

TEST(SongTest, NewSongDefaults)
{
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    Song song;
    EXPECT_STREQ("Composition", song.title.String());
    EXPECT_STREQ("Composer Name", song.composer.String());
    EXPECT_EQ(1, song.nextPhraseID);
    EXPECT_EQ(1, song.nextTrackID);
    EXPECT_EQ(0, song.currentEventList);
    EXPECT_EQ(0, song.phrasePlaybackFilter);
    EXPECT_TRUE(song.chordListStale);
    EXPECT_TRUE(song.scaleListStale);
    EXPECT_GE(song.uniqueID >> 32, before);
    EXPECT_LE(song.uniqueID >> 32, before + 5);

    SongFragment* root = song.TopFragment();
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("Composition", root->Name());
    EXPECT_EQ(&song, root->song);
    EXPECT_EQ(0, root->chordNamingOption);
    EXPECT_EQ(0, root->chordMagnetMode);
    EXPECT_FALSE(root->HasChildList());

    EXPECT_STREQ("Global Phrase Envelope", song.globalEnvelope.Name().String());
    ASSERT_EQ(1, song.globalEnvelope.CountRows());
    EXPECT_STREQ("Envelope Segments", song.globalEnvelope.rows.ItemAt(0).label.String());
    int tick = -1;
    float value = 0.0f;
    ASSERT_EQ(1, song.globalEnvelope.rows.ItemAt(0).CountEnvelopePoints());
    song.globalEnvelope.ControlPointAt(0, 0, &tick, &value);
    EXPECT_EQ(0, tick);
    EXPECT_EQ(72.0f, value);

    // No tracks: the look-ups answer as the empty list asks.
    EXPECT_EQ(0, song.CountTracks());
    EXPECT_EQ(nullptr, song.TrackAt(0));
    EXPECT_EQ(nullptr, song.FindTrack(1));
    EXPECT_EQ(nullptr, song.FindFirstUsableRhythmTrack(nullptr));
    EXPECT_EQ(0, song.GetNextMidiChannelForNewTrack(0, 0, nullptr));

    song.renderedStateText = "x";
    song.renderedStateFlag = true;
    song.renderedStateValue = 7;
    song.ClearRenderedState();
    EXPECT_STREQ("", song.renderedStateText.String());
    EXPECT_FALSE(song.renderedStateFlag);
    EXPECT_EQ(0, song.renderedStateValue);
}

TEST(SongTest, LockFailsWhileReservedToAnotherThreadAndIsReentrant)
{
    Song song;
    std::atomic<bool> release{false};
    std::thread other(
        [&release]
        {
            while (!release.load())
                std::this_thread::yield();
        });
    song.Locker()->AllowLockingForOneThread(other.native_handle());
    EXPECT_TRUE(song.IsReservedToOtherThread());
    EXPECT_FALSE(song.Lock());
    release = true;
    other.join();

    song.Locker()->AllowLockingForOneThread(0);
    ASSERT_TRUE(song.Lock());
    ASSERT_TRUE(song.Lock());
    song.Unlock();
    song.Unlock();

    // Another thread waits until the last unlock.
    ASSERT_TRUE(song.Lock());
    std::atomic<bool> locked{false};
    std::thread waiter(
        [&]
        {
            if (song.Lock())
            {
                locked = true;
                song.Unlock();
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(locked.load());
    song.Unlock();
    waiter.join();
    EXPECT_TRUE(locked.load());
}

TEST_F(SongStructure, LengthsPositionsAndDefaultNames)
{
    EXPECT_EQ(2816, song.TopFragment()->length);
    EXPECT_EQ(2048, partA->length);
    EXPECT_EQ(2048, partB->position);
    EXPECT_EQ(1536, c3->position);
    EXPECT_EQ(0, line2->chord.position); // c3 only inherits it
    EXPECT_EQ(0, c1->chord.position);
    EXPECT_EQ(1024, c1->chord.length);
    EXPECT_EQ(&song, c4->song);

    EXPECT_STREQ("Part 1", partA->name.String());
    EXPECT_STREQ("Part 2", partB->name.String());
    EXPECT_STREQ("Line 2", line2->name.String());
    EXPECT_STREQ("Line 1A", c1->name.String());
    EXPECT_STREQ("Line 1B", c2->name.String());
    EXPECT_STREQ("Line 2A", c3->name.String());
    EXPECT_NE(0u, partA->colour);
}

TEST_F(SongStructure, LocateFragmentByTime)
{
    struct Case
    {
        int tick, level;
        SongFragment* SongStructure::*expected;
    };
    const Case cases[] = {
        {1100, -1, &SongStructure::c2},   {1100, 1, &SongStructure::partA},
        {1100, 2, &SongStructure::line1}, {2047, -1, &SongStructure::c3},
        {2048, -1, &SongStructure::c4},   {2048, 1, &SongStructure::partB},
        {0, 7, &SongStructure::c1}, // deeper than the tree: the deepest
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.tick << " level " << c.level);
        EXPECT_EQ(this->*c.expected, song.LocateFragmentByTime(c.tick, c.level));
        EXPECT_EQ(this->*c.expected, song.CurrentFragment());
    }
    EXPECT_EQ(song.TopFragment(), song.LocateFragmentByTime(5, 0));
    EXPECT_EQ(nullptr, song.LocateFragmentByTime(2816, -1));
    EXPECT_EQ(nullptr, song.LocateFragmentByTime(-1, -1));
    EXPECT_EQ(nullptr, song.CurrentFragment());

    EXPECT_EQ(c4, song.LocateFragmentByTimeNoConsolidate(2100, -1));
    EXPECT_EQ(nullptr, song.CurrentFragment());
    EXPECT_EQ(line2, Song::LocateFragmentByTime(1600, partA, 2, false));
    EXPECT_EQ(nullptr, Song::LocateFragmentByTime(100, partB, -1, false));

    // Nearest: the tick clamped into the song.
    auto nearest = song.LocateNearestFragmentByTime(-500, -1);
    EXPECT_EQ(c1, nearest.first);
    EXPECT_EQ(0, nearest.second);
    nearest = song.LocateNearestFragmentByTime(1 << 30, -1);
    EXPECT_EQ(c4, nearest.first);
    EXPECT_EQ(2815, nearest.second);
    EXPECT_EQ(c4, song.CurrentFragment());
}

TEST_F(SongStructure, ZeroLengthFragmentsAreNeverFound)
{
    SongFragment* empty = Add(lineB, 0);
    song.CalculateFragmentLengths(nullptr);
    EXPECT_EQ(2816, empty->position);
    for (int tick : {2815, 2816})
        EXPECT_NE(empty, song.LocateFragmentByTime(tick, -1));
}

TEST(SongTest, EmptyStructureLocatesNothing)
{
    Song song;
    EXPECT_EQ(nullptr, song.LocateNearestFragmentByTime(0, -1).first);
    EXPECT_EQ(nullptr, song.LocateFragmentByTime(0, -1));
    EXPECT_EQ(nullptr, song.ScaleAt(0));
    EXPECT_EQ(0, song.GetFirstSignaturePosition(100));
    TList<BasicChord*> chords;
    song.GetAllChords(chords);
    EXPECT_EQ(0, chords.CountItems());
}

TEST_F(SongStructure, ScaleAtClampsIntoTheSong)
{
    Scale cMajor;
    cMajor.SetToCMajor();
    Scale gMajor;
    gMajor.SetTo(7, false);
    EXPECT_TRUE(song.ScaleAt(-300)->SameAs(&cMajor));
    EXPECT_TRUE(song.ScaleAt(2047)->SameAs(&cMajor));
    EXPECT_EQ(&partB->scale, song.ScaleAt(2048));
    EXPECT_EQ(&partB->scale, song.ScaleAt(100000));
    EXPECT_EQ(c4, song.CurrentFragment());
    EXPECT_TRUE(song.ScaleAt(2900)->SameAs(&gMajor));
}

TEST_F(SongStructure, SignatureInForceAndWhereItsStretchBegins)
{
    // A tempo change inside the 4/4 stretch does not start a new one.
    c3->tempo = 90.0f;
    struct Case
    {
        int tick;
        Signature signature;
        int start;
    };
    const Case cases[] = {
        {-10, {4, 4}, 0},     {0, {4, 4}, 0},       {1600, {4, 4}, 0},    {2047, {4, 4}, 0},
        {2048, {3, 4}, 2048}, {2815, {3, 4}, 2048}, {9000, {3, 4}, 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(c.signature, song.SignatureAt(c.tick));
        EXPECT_EQ(c.start, song.GetFirstSignaturePosition(c.tick));
    }

    // Back to 4/4 on a later chord fragment: a third stretch.
    SongFragment* c5 = Add(lineB, 256);
    c5->signature = Signature(4, 4);
    song.CalculateFragmentLengths(nullptr);
    EXPECT_EQ(Signature(4, 4), song.SignatureAt(2900));
    EXPECT_EQ(2816, song.GetFirstSignaturePosition(2900));
    EXPECT_EQ(2048, song.GetFirstSignaturePosition(2815));
}

TEST_F(SongStructure, ChordListsSkipFragmentsWithoutAChord)
{
    TList<BasicChord*> copies;
    song.GetAllChords(copies);
    ASSERT_EQ(3, copies.CountItems());
    const int expected[3][3] = {{0, 0, 1024}, {5, 1536, 512}, {7, 2048, 768}};
    for (int i = 0; i < 3; ++i)
    {
        BasicChord* chord = copies.ItemAt(i);
        EXPECT_EQ(expected[i][0], chord->notes[0]) << i;
        EXPECT_EQ(expected[i][1], chord->position) << i;
        EXPECT_EQ(expected[i][2], chord->length) << i;
        EXPECT_NE(&c1->chord, chord); // copies
    }
    for (BasicChord* chord : copies)
        delete chord;

    // The cache points into the tree and gives each chord its fragment's place.
    song.RebuildChordList();
    EXPECT_FALSE(song.chordListStale);
    ASSERT_EQ(3, song.chordList.CountItems());
    EXPECT_EQ(&line2->chord, song.chordList.ItemAt(1));
    EXPECT_EQ(1536, line2->chord.position);
    EXPECT_EQ(512, line2->chord.length);
    // The shared fallback chord is never written.
    EXPECT_EQ(0, SongFragment::FallbackChord()->position);

    song.RebuildChordList(); // emptied first, not appended
    EXPECT_EQ(3, song.chordList.CountItems());
}

TEST_F(SongStructure, ScaleListHasOneCopyPerRunOfEqualScales)
{
    // An equal but separate scale object continues the run.
    c2->scale.SetToCMajor();
    song.RebuildScaleList();
    EXPECT_FALSE(song.scaleListStale);
    ASSERT_EQ(2, song.scaleList.CountItems());
    Scale* first = song.scaleList.ItemAt(0);
    Scale* second = song.scaleList.ItemAt(1);
    EXPECT_EQ(0, first->position);
    EXPECT_EQ(2048, first->length);
    EXPECT_EQ(2048, second->position);
    EXPECT_EQ(768, second->length);
    EXPECT_TRUE(second->SameAs(&partB->scale));
    EXPECT_NE(&partB->scale, second);

    song.RebuildScaleList();
    EXPECT_EQ(2, song.scaleList.CountItems());
}

TEST(SongTest, OverriddenChordIsEmptyWithoutAnOverrideNoteSet)
{
    Song song;
    BasicChord chord;
    chord.SetToCMajor();
    ASSERT_TRUE(chord.IsValid());
    song.GetOverriddenChord(&chord);
    EXPECT_FALSE(chord.IsValid());
    EXPECT_EQ(0, chord.noteCount);
    song.GetOverriddenChord(nullptr);
}

TEST_F(SongStructure, WalksOverACyclicTreeEnd)
{
    // A chord fragment that lists the root as its child, as a corrupted tree
    // could; taken out again before the tree is destroyed.
    SongFragment* root = song.TopFragment();
    c4->children = new TList<SongFragment*>();
    c4->children->AddItem(root);

    EXPECT_EQ(c1, song.LocateFragmentByTime(100, -1));
    EXPECT_EQ(c1, root->FindFragment(100));
    EXPECT_NE(nullptr, song.LocateFragmentByTime(2100, 9)); // no such level: descends
    EXPECT_EQ(Signature(3, 4), song.SignatureAt(2100));
    SongFragment stranger;
    EXPECT_EQ(nullptr, root->FindFragment(&stranger));
    TList<SongFragment*> lowest;
    song.FlattenAllLowestLevelFragments(lowest, false, nullptr);
    EXPECT_GT(lowest.CountItems(), 0);
    song.RebuildChordList();
    song.RebuildScaleList();
    root->SetFragmentColors(nullptr, true);
    // Lengths summed around the cycle are nonsense, but the walk ends.
    song.CalculateFragmentLengths(nullptr);

    c4->children->MakeEmpty();
    delete c4->children;
    c4->children = nullptr;
}
