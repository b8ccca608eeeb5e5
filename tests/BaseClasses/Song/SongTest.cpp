// The song as tracks and phrases use it: defaults, the reservable lock,
// fragment location by tick, lengths and names, the scale and signature in
// force, and the chord and scale lists handed to the generators.
#include "Song.h"
#include "SongCoreFixtures.h"
#include "../Theory/ChordTestSupport.h"

#include "Instrument.h"
#include "PSystemTime.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
// Composition (C major, 120, 4/4)
//   Part A:  Line 1: c1 C 1024, c2 (no chord) 512;  Line 2 (chord F): c3 512
//   Part B (G major, 3/4):  Line 1: c4 G 768
// Ticks: c1 0..1024, c2 ..1536, c3 ..2048, c4 ..2816.
class SongStructure : public ::testing::Test
{
public:
    // Parts and lines are added with length 0 because theirs is summed from the chord fragments.
    // The root's scale, tempo and signature hold below it until a node sets its own, as part B
    // does.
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
        // Has to come after the whole tree is built. The tests read lengths, positions and default
        // names from it without calling Consolidate.
        song.CalculateFragmentLengths(nullptr);
    }

    // The parent holds the child from here on, and the returned pointer is a borrowed one for the
    // tests.
    static SongFragment* Add(SongFragment* parent, int length)
    {
        SongFragment* child = new SongFragment();
        child->length = length;
        parent->AddChild(child);
        return child;
    }

    // Owns the tree; the pointers below refer to nodes inside it and hold until the song is
    // destroyed or removes them.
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
    // The upper half of the unique ID is the calendar time in seconds. It is bracketed by a time
    // taken before, with 5 seconds of slack for a slow run.
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    Song song;
    EXPECT_STREQ("Composition", song.title.String());
    EXPECT_STREQ("Composer Name", song.composer.String());
    EXPECT_EQ(1, song.nextPhraseID);
    EXPECT_EQ(1, song.nextTrackID);
    EXPECT_EQ(0, song.currentEventList);
    EXPECT_EQ(0, song.phrasePlaybackFilter);
    // Both lists start out stale, so their empty state cannot pass for a finished result.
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
    // The outputs start with values other than the expected 0 and 72, so a call that writes
    // nothing would be noticed.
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

    // The three fields are first given other values, because a fresh song could pass the check
    // without the call doing anything.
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
    // The thread spins to stay alive while the lock is reserved to its handle. It ends when the
    // flag is set.
    std::thread other(
        [&release]
        {
            while (!release.load())
                std::this_thread::yield();
        });
    song.Locker()->AllowLockingForOneThread(other.native_handle());
    // These checks must not be ASSERT: leaving the test here would destroy a joinable std::thread,
    // which terminates the program.
    EXPECT_TRUE(song.IsReservedToOtherThread());
    EXPECT_FALSE(song.Lock());
    // The flag has to be set before the join, or the join would wait for a thread that keeps
    // spinning.
    release = true;
    other.join();

    // A thread handle of 0 lifts the reservation, so this thread can lock again. The second Lock
    // by the same thread succeeds at once, and the two need two Unlocks.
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
    // Gives the waiter time to reach the lock. If it is scheduled later than this, the check still
    // holds, so a slow machine cannot make the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(locked.load());
    // Unlocking before the join is essential, as the waiter cannot finish until it gets the lock.
    song.Unlock();
    waiter.join();
    EXPECT_TRUE(locked.load());
}

TEST_F(SongStructure, LengthsPositionsAndDefaultNames)
{
    // 1024 + 512 + 512 + 768 = 2816, of which part A has 2048. That is also where part B begins.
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
        // A pointer to a member lets the table name a fragment of the fixture, which is looked up
        // in the running test object with this->*.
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
    // Level 0 is the root itself, level 1 a part and level 2 a line.
    EXPECT_EQ(song.TopFragment(), song.LocateFragmentByTime(5, 0));
    // Ticks 0 to 2815 are inside the song. A miss on either side returns null and clears the
    // current fragment.
    EXPECT_EQ(nullptr, song.LocateFragmentByTime(2816, -1));
    EXPECT_EQ(nullptr, song.LocateFragmentByTime(-1, -1));
    EXPECT_EQ(nullptr, song.CurrentFragment());

    // Finds c4 without recording it, so the current fragment stays null after the misses above.
    EXPECT_EQ(c4, song.LocateFragmentByTimeNoConsolidate(2100, -1));
    EXPECT_EQ(nullptr, song.CurrentFragment());
    EXPECT_EQ(line2, Song::LocateFragmentByTime(1600, partA, 2, false));
    EXPECT_EQ(nullptr, Song::LocateFragmentByTime(100, partB, -1, false));

    // Nearest: the tick clamped into the song.
    auto nearest = song.LocateNearestFragmentByTime(-500, -1);
    EXPECT_EQ(c1, nearest.first);
    EXPECT_EQ(0, nearest.second);
    // Clamped to the last tick, 2816 - 1 = 2815, and this lookup records its hit as the current
    // fragment.
    nearest = song.LocateNearestFragmentByTime(1 << 30, -1);
    EXPECT_EQ(c4, nearest.first);
    EXPECT_EQ(2815, nearest.second);
    EXPECT_EQ(c4, song.CurrentFragment());
}

// Lookups in a consolidated song halve the children's list: for every tick
// and level they find the node the walk through the list finds, also over
// hundreds of chords of uneven lengths and beside fragments of length 0.
TEST(SongTest, HalvingFindsWhatTheWalkFinds)
{
    Song song;
    std::vector<int> lengths;
    // Gives lengths from 1 to 97 in uneven order: 1, 38, 75, 15 and so on.
    for (int i = 0; i < 600; ++i)
        lengths.push_back(1 + (i * 37) % 97);
    // Fragments of length 0 share their position with the next one. Positions here are 0, 256,
    // 256, 256, 768 and 768, so three fragments start at tick 256, and the one of 512 ticks must
    // be found.
    std::vector<int> few = {256, 0, 0, 512, 0, 1};
    // Every third of the 20 is empty, which gives 7 empty fragments among 13 of 64 ticks.
    for (int i = 0; i < 20; ++i)
        few.push_back(i % 3 == 0 ? 0 : 64);
    songcore_test::BuildParts(song, {{lengths, few}, {few}, {{1024}}});
    const int end = song.TopFragment()->length;
    // Two ticks on either side of the song are included, where both ways have to return null.
    for (int tick = -2; tick <= end + 2; ++tick)
        for (int level : {-1, 1, 2, 3})
        {
            // The static walk serves as the reference. It sets no current fragment and is compared
            // by address, so an equal neighbour would not pass.
            SongFragment* walked = Song::LocateFragmentByTime(tick, song.TopFragment(), level, false);
            ASSERT_EQ(walked, song.LocateFragmentByTime(tick, level)) << tick << " " << level;
        }
}

TEST_F(SongStructure, ZeroLengthFragmentsAreNeverFound)
{
    // Appended behind c4, so it begins at 2816, where the song ends.
    SongFragment* empty = Add(lineB, 0);
    song.CalculateFragmentLengths(nullptr);
    EXPECT_EQ(2816, empty->position);
    // Tick 2815 still belongs to c4, and 2816 is past the end. Neither may return a fragment that
    // covers no tick.
    for (int tick : {2815, 2816})
        EXPECT_NE(empty, song.LocateFragmentByTime(tick, -1));
}

TEST(SongTest, EmptyStructureLocatesNothing)
{
    Song song;
    // With no tick to clamp to, the pair holds a null fragment. Callers have to test it before
    // use.
    EXPECT_EQ(nullptr, song.LocateNearestFragmentByTime(0, -1).first);
    EXPECT_EQ(nullptr, song.LocateFragmentByTime(0, -1));
    // Null is a possible answer of ScaleAt, though just for a song without a structure. With one,
    // ticks outside are clamped.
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
    // The address is compared: the result is the scale in the tree that is in force, here part
    // B's, and no copy.
    EXPECT_EQ(&partB->scale, song.ScaleAt(2048));
    EXPECT_EQ(&partB->scale, song.ScaleAt(100000));
    // The scale lookup for tick 100000 has also moved the current fragment to the last one, c4.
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
    // Tick 1600 lies in c3, whose tempo differs, and its stretch still starts at 0. Ticks outside
    // the song use the first or last stretch.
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
    // c5 covers 2816..3072. Its signature equals that of the first stretch, but the 3/4 of part B
    // lies between, so the search must stop at 2816.
    c5->signature = Signature(4, 4);
    // The fragment was added directly to the line, so the song has to be told. The lookups that
    // follow then see its new place.
    song.MakeStructureDirty();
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
    // The list holds plain pointers to copies made for the caller, who has to delete them.
    for (BasicChord* chord : copies)
        delete chord;

    // The cache points into the tree and gives each chord its fragment's place.
    song.RebuildChordList();
    EXPECT_FALSE(song.chordListStale);
    ASSERT_EQ(3, song.chordList.CountItems());
    // Unlike the copies above, the cached entry is the inherited chord object itself. Its position
    // was 0 before and is now that of the fragment using it.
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
    // c1, c2 and c3 have equal scales and form one entry of 1024 + 512 + 512 = 2048 ticks. Part
    // B's scale starts the second.
    ASSERT_EQ(2, song.scaleList.CountItems());
    Scale* first = song.scaleList.ItemAt(0);
    Scale* second = song.scaleList.ItemAt(1);
    EXPECT_EQ(0, first->position);
    EXPECT_EQ(2048, first->length);
    EXPECT_EQ(2048, second->position);
    EXPECT_EQ(768, second->length);
    EXPECT_TRUE(second->SameAs(&partB->scale));
    // The list has scales of its own, so the position and length of a run are kept apart from the
    // scale in the tree.
    EXPECT_NE(&partB->scale, second);

    // A second rebuild replaces the entries, so the count does not grow to 4.
    song.RebuildScaleList();
    EXPECT_EQ(2, song.scaleList.CountItems());
}

TEST(SongTest, OverriddenChordIsEmptyWithoutAnOverrideNoteSet)
{
    Song song;
    BasicChord chord;
    // Starts from a valid chord, so that the call has something to clear. Otherwise an unchanged
    // chord would look like a cleared one.
    chord.SetToCMajor();
    ASSERT_TRUE(chord.IsValid());
    song.GetOverriddenChord(&chord);
    EXPECT_FALSE(chord.IsValid());
    EXPECT_EQ(0, chord.noteCount);
    // A null chord is accepted and ignored.
    song.GetOverriddenChord(nullptr);
}

// A lookup by tick consolidates a dirty structure first.
TEST(SongTest, LookupByTickSeesTheChangedStructure)
{
    Song song;
    songcore_test::BuildLine(song, {1024, 1024});
    SongFragment* second = song.LocateFragmentByTime(1024, -1);
    ASSERT_NE(nullptr, second);
    SongFragment* first = song.LocateFragmentByTime(0, -1);
    ASSERT_NE(nullptr, first);
    // The length is written directly, so the song knows nothing of it until it is marked dirty
    // below.
    first->length = 512;
    song.MakeStructureDirty();
    // Before the change tick 600 belonged to the first fragment, 0..1024. It belongs to the second
    // one only if the lookup has moved that to 512 first.
    EXPECT_EQ(second, song.LocateFragmentByTime(600, -1));
    EXPECT_EQ(512, second->position);
}

TEST(SongTest, OverrideNoteSetIsIdentifiedByTheChordDatabase)
{
    chord_test::FactoryChords chords;
    // One entry per MIDI note number, where a value other than 0 marks the note as present.
    unsigned char notes[128] = {};
    notes[62] = notes[66] = notes[69] = 1; // D F# A
    Song song;
    // The array is a local variable, so it has to outlive the calls that read it through the song.
    song.overrideNotes = notes;
    BasicChord chord;
    song.GetOverriddenChord(&chord);
    EXPECT_TRUE(chord.IsValid());
    // The root is a pitch class: 62 modulo 12 is 2, which is D.
    EXPECT_EQ(2, chord.root);
    EXPECT_STREQ("Major", chord.name.String());
}

TEST_F(SongStructure, WalksOverACyclicTreeEnd)
{
    // A chord fragment that lists the root as its child, as a corrupted tree
    // could; taken out again before the tree is destroyed.
    song.Consolidate();
    // Consolidated beforehand, so that the first lookups work on a clean tree. With the root below
    // c4, a walk that just follows children would go round without end.
    SongFragment* root = song.TopFragment();
    c4->children = new TList<SongFragment*>();
    c4->children->AddItem(root);

    EXPECT_EQ(c1, song.LocateFragmentByTime(100, -1));
    EXPECT_EQ(c1, root->FindFragment(100));
    EXPECT_NE(nullptr, song.LocateFragmentByTime(2100, 9)); // no such level: descends
    EXPECT_EQ(Signature(3, 4), song.SignatureAt(2100));
    SongFragment stranger;
    // Looking for a node that is not in the tree is the hardest case, because no hit ends the
    // search early.
    EXPECT_EQ(nullptr, root->FindFragment(&stranger));
    TList<SongFragment*> lowest;
    song.FlattenAllLowestLevelFragments(lowest, false, nullptr);
    EXPECT_GT(lowest.CountItems(), 0);
    song.RebuildChordList();
    song.RebuildScaleList();
    root->SetFragmentColors(nullptr, true);
    // Lengths summed around the cycle are nonsense, but the walk ends.
    song.CalculateFragmentLengths(nullptr);

    // Taking out the entry is not enough: the list is freed and the pointer set to null, or the
    // destruction of the tree would meet a freed list.
    c4->children->MakeEmpty();
    delete c4->children;
    c4->children = nullptr;
}

namespace
{
// Appends a track with the given slot kind, plug-in id and channel; the song
// deletes it.
Track* AddTrack(Song& song, int id, int32_t kind, uint32_t instrumentId, int channel,
                TrackType type = kTrackInstrument)
{
    // The track joins through the list itself, not through Song::AddTrack, with its kind, id and
    // channel already set.
    Track* track = new Track(type, id, nullptr, &song, false);
    track->GetInstrument()->kind = kind;
    track->GetInstrument()->instrumentId = instrumentId;
    track->SetMIDIChannel(channel);
    song.tracks.AddItem(track);
    return track;
}
} // namespace

TEST(SongTest, NextMidiChannelPerInstrumentGroup)
{
    Song song;
    // The first three hold channels 0, 1 and 3, so the gap at 2 is the lowest free one. Tracks of
    // other kinds on channel 0 or 1 do not count for MIDI.
    AddTrack(song, 1, kInstrumentMIDI, 0, 0);
    AddTrack(song, 2, kInstrumentMIDI, 0, 1);
    AddTrack(song, 3, kInstrumentMIDI, 0, 3);
    Track* soundFont = AddTrack(song, 4, kInstrumentSF2, 0, 0);
    AddTrack(song, 5, kInstrumentVST3, 0x10000100u, 0);
    AddTrack(song, 6, kInstrumentVST3, 0x10000201u, 1); // another instance
    AddTrack(song, 7, kInstrumentMIDI, 0, 18);          // bus 2: never a candidate

    // Plug-ins are grouped by their id without the low byte: 0x100001FF belongs with 0x10000100
    // and gets channel 1, as 0 is used. The group of 0x10000200 uses just channel 1, so 0 is free
    // there. Audio and rhythm kinds get 15 whatever is in use.
    const struct
    {
        int32_t kind;
        uint32_t id;
        int expected;
    } cases[] = {
        {kInstrumentMIDI, 0, 2},           // 0, 1 and 3 are taken by MIDI tracks
        {kInstrumentSF2, 0, 1},            // only the SoundFont track counts
        {kInstrumentVST3, 0x100001FFu, 1}, // same instance as track 5 (low byte ignored)
        {kInstrumentVSTi, 0x10000200u, 0}, // same instance as track 6
        {kInstrumentOtherPlugin, 0x20000000u, 0},
        {kInstrumentAudio, 0, 15},
        {kInstrumentRhythm, 0, 15},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.expected, song.GetNextMidiChannelForNewTrack(c.kind, c.id, nullptr));
    }
    // The track being set up is not counted against itself.
    EXPECT_EQ(0, song.GetNextMidiChannelForNewTrack(kInstrumentSF2, 0, soundFont));
}

TEST(SongTest, NextMidiChannelWhenAllSixteenAreUsed)
{
    Song song;
    // Fills all 16 channels in three groups at once. The IDs start at 1, 100 and 200, so they do
    // not collide.
    for (int channel = 0; channel < 16; ++channel)
    {
        AddTrack(song, 1 + channel, kInstrumentMIDI, 0, channel);
        AddTrack(song, 100 + channel, kInstrumentSF2, 0, channel);
        AddTrack(song, 200 + channel, kInstrumentVST3, 0x30000100u, channel);
    }
    // With no channel free, the MIDI and SoundFont groups share the last one, 15, while a plug-in
    // instance falls back to 0.
    EXPECT_EQ(15, song.GetNextMidiChannelForNewTrack(kInstrumentMIDI, 0, nullptr));
    EXPECT_EQ(15, song.GetNextMidiChannelForNewTrack(kInstrumentSF2, 0, nullptr));
    EXPECT_EQ(0, song.GetNextMidiChannelForNewTrack(kInstrumentVST3, 0x30000105u, nullptr));
    // The result is 0 here as well, but for another reason: this instance has no tracks yet, so
    // its first channel is free.
    EXPECT_EQ(0, song.GetNextMidiChannelForNewTrack(kInstrumentVST3, 0x40000100u, nullptr));

    // A new track built on a MIDI instrument asks the song.
    Instrument piano;
    piano.kind = kInstrumentMIDI;
    piano.name = "Piano";
    // Not added to the song; the constructor asks for a channel through the song pointer. All 16
    // MIDI channels are used, hence 15.
    Track track(kTrackInstrument, 99, &piano, &song, false);
    EXPECT_EQ(15, track.MIDIChannel());
}

TEST(SongTest, FindsTracksByIDAndTheFirstUsableRhythmTrack)
{
    Song song;
    Track* audio = AddTrack(song, 1, kInstrumentAudio, 0, 0, kTrackAudio);
    Track* folder = AddTrack(song, 2, kInstrumentMIDI, 0, 0, kTrackFolder);
    Track* keys = AddTrack(song, 3, kInstrumentMIDI, 0, 0);
    // The lookup goes by ID, not by index: the folder has ID 2 but stands at index 1.
    EXPECT_EQ(folder, song.FindTrack(2));
    EXPECT_EQ(nullptr, song.FindTrack(4));
    EXPECT_EQ(audio, song.TrackAt(0));

    // No rhythm track: the first track that is neither audio nor folder.
    EXPECT_EQ(keys, song.FindFirstUsableRhythmTrack(nullptr));
    // The argument is a track to leave out. Without keys there are just the audio and the folder
    // track, and neither is usable.
    EXPECT_EQ(nullptr, song.FindFirstUsableRhythmTrack(keys));
    Track* rhythm = AddTrack(song, 4, kInstrumentRhythm, 0, 0, kTrackRhythm);
    // A rhythm track wins over earlier tracks of other types, although it stands last. When it is
    // left out itself, the search falls back to keys.
    EXPECT_EQ(rhythm, song.FindFirstUsableRhythmTrack(nullptr));
    EXPECT_EQ(keys, song.FindFirstUsableRhythmTrack(rhythm));
    // The song deletes its tracks (the leak checker of the sanitizer build
    // would report them otherwise).
}

using namespace songcore_test;

TEST(SongModel, StoredSettingsAndPipelineDefaults)
{
    Song song;
    // The arrays are copied into vectors so that a failure prints every value instead of two
    // addresses.
    EXPECT_EQ((std::vector<int32_t>{2, 2, 2, 1, 139, 0, 0, 0}),
              std::vector<int32_t>(song.settingsWords, song.settingsWords + 8));
    EXPECT_EQ(320, song.settingsWordI);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 2, 5, 0}),
              std::vector<int32_t>(song.settingsWordsJ, song.settingsWordsJ + 6));
    EXPECT_EQ(32.0f, song.settingsValues[0]);
    EXPECT_EQ(0.0f, song.settingsValues[6]);
    EXPECT_FALSE(song.settingsFlagA || song.settingsFlagB || song.settingsFlagC);
    EXPECT_EQ(0, song.settingsWordW);
    EXPECT_STREQ("", song.settingsText.String());

    const SongIdeaParameters& idea = song.ideaParameters;
    EXPECT_EQ(4, idea.partLengthBars);
    EXPECT_EQ(Signature(4, 4), idea.partSignature);
    EXPECT_EQ(1, idea.newPart);
    EXPECT_EQ(120.0f, idea.partTempo);
    EXPECT_EQ(4, idea.chordCount);
    EXPECT_EQ(50.0f, idea.ruleParameter);
    EXPECT_EQ(1, idea.ruleFlag);
    EXPECT_EQ(0x1998DEC3ABCDEF02ull, idea.ideaValue1);
    EXPECT_EQ(0x19690206C001DA7Eull, idea.ideaValue2);
    EXPECT_EQ(0, idea.progressions.CountItems());

    // A new song has all its work pending, so the first Consolidate goes through every step.
    EXPECT_TRUE(song.structureDirty && song.lengthsDirty && song.tempoDirty && song.readTracks);
    EXPECT_EQ(1, song.GlobalTempoMultiplier());
    EXPECT_EQ(-1, song.tempoMap.Cursor());
    EXPECT_EQ(0, song.CountInLength());
    // Null means that no name has been set, which differs from an empty name.
    EXPECT_EQ(nullptr, song.OriginalFilename());
    EXPECT_FALSE(song.IsDAWView());
}

TEST(SongModel, UniqueIDIsCalendarSecondsThenMicrosecondClock)
{
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    // Created between two clock readings, so both halves of the ID can be checked against a range.
    const uint64_t first = Song::CreateSongUniqueID();
    // Cut to 32 bits like the low half of the ID. The unsigned subtraction below stays right when
    // the clock wraps in between: 0x10 - 0xFFFFFFF0 is 32.
    const uint32_t clockAfter = static_cast<uint32_t>(p_system_time());
    EXPECT_GE(first >> 32, before);
    EXPECT_LE(first >> 32, before + 2);
    // The low half is the monotonic microsecond clock's, taken just before.
    EXPECT_LE(clockAfter - static_cast<uint32_t>(first), 1000000u);
}

TEST(SongModel, ConsolidateRunsTheDirtyStepsInOrder)
{
    Song song;
    BuildLine(song, {512, 512});
    // BuildLine returns a consolidated song, so each flag set later comes from the step under
    // test.
    EXPECT_FALSE(song.structureDirty || song.lengthsDirty || song.tempoDirty);
    EXPECT_EQ(1024, song.TopFragment()->length);
    ASSERT_GT(song.tempoMap.CountEntries(), 0);

    // Only tempo dirty: a new map, the caches' stale flags untouched.
    song.RebuildChordList();
    // With both caches fresh, a stale flag seen later can come only from the calls that follow.
    song.RebuildScaleList();
    // A tempo written into a fragment goes unnoticed by the song until MakeTempoDirty is called.
    song.TopFragment()->tempo = 90.0f;
    song.MakeTempoDirty();
    song.Consolidate();
    EXPECT_FALSE(song.tempoDirty);
    // A tempo change moves no chord or scale in ticks, so the cached lists may stay valid.
    EXPECT_FALSE(song.chordListStale);
    EXPECT_FALSE(song.scaleListStale);
    EXPECT_EQ(90.0f, song.TempoAt(0));

    // Lengths dirty: positions again, both caches stale, a new map.
    song.TopFragment()->ChildAt(0)->ChildAt(0)->ChildAt(0)->length = 256;
    song.MakeDurationsDirty(true);
    // With true the call consolidates at once: the flag is already cleared, and the length is 256
    // + 512 = 768.
    EXPECT_FALSE(song.lengthsDirty);
    EXPECT_TRUE(song.chordListStale);
    EXPECT_TRUE(song.scaleListStale);
    EXPECT_EQ(768, song.TopFragment()->length);

    // Changing the multiplier marks the tempo dirty but does not consolidate, so the flag is still
    // set afterwards.
    song.SetGlobalTempoMultiplier(2);
    EXPECT_TRUE(song.tempoDirty);
    EXPECT_EQ(2, song.GlobalTempoMultiplier());
}

TEST(SongModel, AnotherOwnerThreadTurnsLockingMembersIntoNoOps)
{
    Song song;
    BuildLine(song, {1024});
    Track* track = AddKindTrack(song, kInstrumentMIDI);
    PhraseInstance* phrase = AddPhrase(track, 0, {{0, 10, 60}});
    // Its body is empty, but the handle stays usable until the join, which comes last. The
    // reservation is lifted before that.
    std::thread owner([] {});
    song.Locker()->AllowLockingForOneThread(owner.native_handle());

    EXPECT_FALSE(song.Lock());
    // The call returns without a result, so its refusal shows in the count-in length, which stays
    // 0.
    song.SetPrecount(512, true);
    EXPECT_EQ(0, song.CountInLength());
    // Emptied first, because a copy made in spite of the refusal would show up as an event here.
    phrase->editingNotes.MakeEmpty();
    song.StartEditing(); // would copy the rendered notes for editing
    EXPECT_EQ(0, phrase->editingNotes.CountEvents());
    auto* refused = new Track(kTrackInstrument, 0, nullptr, nullptr, false);
    song.AddTrack(refused);
    EXPECT_EQ(1, song.CountTracks());
    // The song has refused the track and does not own it, so it is deleted here. Had AddTrack
    // taken it, this would free it twice.
    delete refused;
    // The phrase searches run without the lock instead.
    EXPECT_TRUE(song.HasPhrase(phrase));
    EXPECT_FALSE(song.HasPhraseInIdea(phrase));

    // Lifted so that the song is no longer reserved to a foreign thread when it is destroyed.
    song.Locker()->AllowLockingForOneThread(0);
    owner.join();
}

TEST(SongModel, CheckAndFixTrackIDs)
{
    struct Case
    {
        std::vector<int> ids;
        // The song's next track ID before the call, from which replacements are drawn; nextAfter
        // is its value afterwards.
        int next;
        std::vector<int> fixed;
        int nextAfter;
    } cases[] = {
        {{3, 3, 5}, 6, {3, 6, 5}, 7},
        {{3, 3, 6}, 6, {3, 7, 6}, 8}, // the next ID is in use: skipped
        {{1, 2}, 3, {1, 2}, 3},
    };
    for (const Case& c : cases)
    {
        Song song;
        for (int id : c.ids)
            song.tracks.AddItem(new Track(kTrackInstrument, id, nullptr, &song, false));
        // In the first case the second 3 becomes 6 and the counter 7. In the second case 6 belongs
        // to the third track, so 7 is given and the counter ends at 8. The first holder of an ID
        // keeps it.
        song.nextTrackID = c.next;
        // The result is the number of tracks looked at, not of those changed: the third case
        // changes nothing and returns 2.
        EXPECT_EQ(static_cast<int>(c.ids.size()), song.CheckAndFixTrackIDs());
        std::vector<int> fixed;
        for (int i = 0; i < song.CountTracks(); ++i)
            fixed.push_back(song.TrackAt(i)->ID());
        EXPECT_EQ(c.fixed, fixed);
        EXPECT_EQ(c.nextAfter, song.nextTrackID);
    }
}

TEST(SongModel, GhostLinksAfterReading)
{
    Song song;
    Track* original = AddKindTrack(song, kInstrumentMIDI);
    Track* ghost = AddKindTrack(song, kInstrumentMIDI);
    Track* lost = AddKindTrack(song, kInstrumentMIDI);
    Track* self = AddKindTrack(song, kInstrumentMIDI);
    // Stands in for tracks just read, which carry the ID of their original but no pointer yet.
    ghost->ghostSourceID = original->ID();
    lost->ghostSourceID = 99;
    // A track naming itself as its source would follow its own link for ever, so it must not be
    // linked. An ID without a track gives no link either.
    self->ghostSourceID = self->ID();
    song.SetupGhostTracksAfterUnflatten();
    EXPECT_EQ(original, ghost->ghostSource);
    // The ghost's phrases now come from the original, so its list is marked as changed.
    EXPECT_TRUE(ghost->phraseListChanged);
    EXPECT_EQ(nullptr, lost->ghostSource);
    EXPECT_EQ(nullptr, self->ghostSource);
    EXPECT_TRUE(song.IsAGhostOriginal(original));
    EXPECT_FALSE(song.IsAGhostOriginal(ghost));
}

TEST(SongModel, PhraseLookupsAndTheLongestLine)
{
    Song song;
    EXPECT_EQ(0, song.GetLongestLine());
    BuildLine(song, {512, 256});
    // A second part is built by hand with one line of 1024 ticks, longer than the 512 + 256 = 768
    // of the first.
    auto* part = new SongFragment();
    song.TopFragment()->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    auto* chord = new SongFragment();
    chord->length = 1024;
    line->AddChild(chord);
    song.MakeStructureDirty();
    song.Consolidate();
    EXPECT_EQ(1024, song.GetLongestLine());

    Track* a = AddKindTrack(song, kInstrumentMIDI);
    Track* b = AddKindTrack(song, kInstrumentMIDI);
    PhraseInstance* first = AddPhrase(a, 0, {});
    PhraseInstance* second = AddPhrase(b, 256, {});
    // Phrase IDs are counted across the song, not per track, which is what allows a lookup without
    // naming a track.
    EXPECT_EQ(1, first->id);
    EXPECT_EQ(2, second->id);
    EXPECT_EQ(second, song.LookupPhrasePointerByID(2));
    EXPECT_EQ(nullptr, song.LookupPhrasePointerByID(3));
    EXPECT_TRUE(song.HasPhrase(second));
    // Belongs to no track, so it cannot be found. On the stack it is also destroyed without the
    // song.
    PhraseInstance loose(nullptr);
    EXPECT_FALSE(song.HasPhrase(&loose));
}

TEST(SongModel, ChordChangedEventInvalidatesChordDependentGenerators)
{
    Song song;
    BuildLine(song, {1024, 1024});
    // The changed chord covers 1024..2048, which decides which phrases are affected.
    SongFragment* second = song.TopFragment()->ChildAt(0)->ChildAt(0)->ChildAt(1);
    EXPECT_FALSE(song.ChordChangedEvent(nullptr));

    // The order of the tracks matters: the expected result depends on a track's place relative to
    // the first hit.
    Track* before = AddKindTrack(song, kInstrumentMIDI);
    Track* hit = AddKindTrack(song, kInstrumentMIDI);
    Track* after = AddKindTrack(song, kInstrumentMIDI);
    // Lies within the changed chord but has no controller, so it does not make its track a hit.
    AddPhrase(before, 1024, {{0, 10, 60}}); // no generator
    // Both phrases on this track have a chord-dependent controller. Only the one at 1536 lies in
    // the changed range, so position alone decides.
    PhraseInstance* outside = AddPhrase(hit, 0, {{0, 10, 60}});
    PhraseInstance* inside = AddPhrase(hit, 1536, {{0, 10, 60}});
    for (PhraseInstance* instance : {outside, inside})
    {
        instance->def.controller = new PhraseController();
        instance->def.controller->flags = PCF_CHORD_DEPENDENT;
    }
    // Makes this track dirty beforehand. That it is clean at the end then shows that it was
    // rendered.
    after->InvalidatePhrases(0, 10, true);

    second->chord.SetTo("Major", 5, 9, 12);
    EXPECT_TRUE(song.ChordChangedEvent(second));
    // Marks the phrase for regeneration, while its neighbour at tick 0 keeps its notes.
    EXPECT_NE(0u, inside->def.flags & kPDefRegenerate);
    EXPECT_EQ(0u, outside->def.flags & kPDefRegenerate);
    // Every track from the first hit on is rendered; earlier ones are not.
    EXPECT_TRUE(before->dirty);
    EXPECT_FALSE(hit->dirty);
    EXPECT_FALSE(after->dirty);
}

TEST(SongModel, SetPrecountReusesTheCountInFragment)
{
    Song song;
    BuildLine(song, {1024});
    Track* track = AddKindTrack(song, kInstrumentMIDI);
    PhraseInstance* phrase = AddPhrase(track, 0, {{0, 10, 60}});
    SongFragment* line = song.TopFragment()->ChildAt(0)->ChildAt(0);

    // Index 0 is the point a new envelope already has at tick 0, so this one becomes index 1.
    song.globalEnvelope.AddControlPoint(0, 100, 50.0f);
    // Inserts 512 ticks at the start, and everything behind moves: the phrase from 0 to 512, the
    // envelope point from 100 to 612, and the end from 1024 to 1536.
    song.SetPrecount(512, true);
    ASSERT_EQ(2, line->CountChildren());
    EXPECT_STREQ("Count In", line->ChildAt(0)->name.String());
    EXPECT_EQ(512, line->ChildAt(0)->length);
    EXPECT_EQ(0, line->ChildAt(0)->chord.notes[0]); // the first chord's copy
    EXPECT_EQ(512, phrase->position);
    EXPECT_EQ(1536, song.TopFragment()->length);
    EXPECT_EQ(512, song.CountInLength());
    int tick = 0;
    float value = 0.0f;
    song.globalEnvelope.ControlPointAt(0, 1, &tick, &value);
    EXPECT_EQ(612, tick); // the envelope moved with the phrases

    song.SetPrecount(512, true); // the same length: nothing
    song.SetPrecount(256, true);
    // The existing count-in is shortened instead of a second one being added. The song loses 256
    // ticks, 1536 - 256 = 1280, and the phrase moves back to 256.
    ASSERT_EQ(2, line->CountChildren());
    EXPECT_EQ(256, line->ChildAt(0)->length);
    EXPECT_EQ(256, phrase->position);
    EXPECT_EQ(1280, song.TopFragment()->length);

    // Without adjusting only the length is kept.
    song.SetPrecount(128, false);
    EXPECT_EQ(128, song.CountInLength());
    // The fragment still has its old 256 ticks, so the stored count-in length and the structure
    // may differ after a call with false.
    EXPECT_EQ(256, line->ChildAt(0)->length);

    // No first chord fragment: the fragment step is skipped.
    Song bare;
    // The length is stored even though there is no line to put a fragment into, and no structure
    // is created for it.
    bare.SetPrecount(512, true);
    EXPECT_EQ(512, bare.CountInLength());
    EXPECT_FALSE(bare.TopFragment()->HasChildList());
}

TEST(SongModel, AutoRegenerationCounters)
{
    Song song;
    BuildLine(song, {1024});
    Track* track = AddKindTrack(song, kInstrumentMIDI);
    PhraseInstance* generator = AddPhrase(track, 0, {});
    PhraseInstance* plain = AddPhrase(track, 0, {});
    // Only this phrase counts as generated. The other one has auto-regeneration switched on as
    // well, but must never lead to a true result.
    generator->def.flags |= kPDefGenerated;
    // On, at play (bit 0 clear), period 1, counter start 3.
    generator->flags = 0x80 | (1u << 16) | (3u << 8);
    plain->flags = 0x80;

    song.ResetAllAutoGenerationCounters();
    // The flag word holds several numbers: the running counter in bits 24 and up, the period from
    // bit 16 and the start value from bit 8. Resetting copies the start value 3 into the counter.
    EXPECT_EQ(3u, generator->flags >> 24);
    // The argument selects the trigger. This phrase uses the other one, so its counter is not even
    // advanced.
    EXPECT_FALSE(song.AutoRegeneratePhrases(false)); // the other trigger
    EXPECT_EQ(3u, generator->flags >> 24);
    // The counter, 3, has reached the period of 1, so the phrase is regenerated and counting
    // starts again at 0.
    EXPECT_TRUE(song.AutoRegeneratePhrases(true)); // period reached
    EXPECT_EQ(0u, generator->flags >> 24);
    // Here the counter is 0 and below the period, so the call just raises it to 1. The phrase is
    // due again at the next call.
    EXPECT_FALSE(song.AutoRegeneratePhrases(true)); // counts up to the period
    EXPECT_EQ(1u, generator->flags >> 24);

    song.DisableAllAutoGenerationCounters();
    // Bit 0x80 is the switch. It is cleared on both phrases, whether generated or not, and
    // afterwards no counter leads to a regeneration.
    EXPECT_EQ(0u, generator->flags & 0x80);
    EXPECT_EQ(0u, plain->flags & 0x80);
    EXPECT_FALSE(song.AutoRegeneratePhrases(true));
}

TEST(SongModel, IncrementNumberInFilename)
{
    // Digits right before the extension are counted up and keep their leading zeros: 007 becomes
    // 008. They grow when needed, as 99 becomes 100. A name without digits gets a 1, and a missing
    // extension is added, even to an empty name.
    const struct
    {
        const char* before;
        const char* after;
    } cases[] = {
        {"Tune.taCOMP", "Tune1.taCOMP"},
        {"Tune007.taCOMP", "Tune008.taCOMP"},
        {"Tune9", "Tune10.taCOMP"},
        {"Take09.taCOMP", "Take10.taCOMP"},
        {"Take99.taCOMP", "Take100.taCOMP"},
        {"A123456.taCOMP", "A123457.taCOMP"},
        {"", "1.taCOMP"},
    };
    for (const auto& c : cases)
    {
        Song song;
        song.SetOriginalFilename(c.before);
        song.IncrementNumberInFilename();
        EXPECT_STREQ(c.after, song.OriginalFilename()) << c.before;
    }
}

TEST(SongModel, CounterpointEnvelopeModeCopiesTheGlobalEnvelope)
{
    Song song;
    Track* shared = AddKindTrack(song, kInstrumentMIDI);
    Track* local = AddKindTrack(song, kInstrumentMIDI);
    // This track keeps an envelope of its own, so switching the mode must leave it alone.
    local->UseLocalCounterPointEnvelope(true);
    song.SetCounterpointEnvelopeMode(1);
    EXPECT_EQ(1, song.CounterpointEnvelopeMode());
    // The name shows which envelope a track holds: the shared track received the song's with its
    // name, and the local one still has the track's own.
    EXPECT_STREQ("Global Phrase Envelope", shared->phraseEnvelope.Name().String());
    EXPECT_STREQ("Track Phrase Envelope", local->phraseEnvelope.Name().String());
}
