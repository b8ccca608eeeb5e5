// Transposition of an instance: stored amount and mode, re-voiced chord
// pitches, walked scale offsets, the next voicing change, the search for a
// target pitch and the magnets.
#include "PhraseInstance.h"

#include "BasicChord.h"
#include "PhraseController.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace
{

// Appends each semitone offset at noteCount, so it relies on a new BasicChord starting with no
// notes. The offsets 0, 4, 7 are the shape of the 60, 64, 67 used as pitches in the tables.
BasicChord Triad()
{
    BasicChord chord;
    chord.name = "Test";
    chord.shortNames = "t";
    for (short n : {0, 4, 7})
        chord.notes[chord.noteCount++] = n;
    return chord;
}

Scale CMajor()
{
    // The 7 passed to the constructor has to match the length of this array.
    const short offsets[7] = {0, 2, 4, 5, 7, 9, 11};
    return Scale("Major", 7, offsets);
}

// One row of a transposition table. The mode is a plain int, cast at the call. The vectors are
// compared slot by slot, so expected also fixes which voice moved: {72, 64, 67} and {64, 67, 72}
// hold the same pitches but are different results.
struct ChordCase
{
    const char* what;
    int mode;
    int amount;
    std::vector<short> pitches;
    std::vector<short> expected;
};

TEST(ApplyTransposeV2Test, InversionWalkAndWholeOctaves)
{
    // Mode 1 keeps each voice in its slot and mode 2 returns the pitches sorted. Up 2 makes 62 the
    // lowest pitch allowed, so 60 goes up an octave to 72 and 64 may stay. Mode 3 moves the whole
    // chord by the nearest octave: 5 semitones round to nothing, 6 to an octave, and likewise
    // downwards.
    const ChordCase cases[] = {
        {"mode 1 up 2", 1, 2, {60, 64, 67}, {72, 64, 67}},
        {"mode 2 up 2", 2, 2, {60, 64, 67}, {64, 67, 72}},
        {"mode 1 down 1", 1, -1, {60, 64, 67}, {60, 64, 55}},
        {"mode 3 up 5", 3, 5, {60, 64, 67}, {60, 64, 67}},
        {"mode 3 up 6", 3, 6, {60, 64, 67}, {72, 76, 79}},
        {"mode 3 down 6", 3, -6, {60, 64, 67}, {48, 52, 55}},
        {"mode 0", 0, 7, {60, 64, 67}, {60, 64, 67}},
    };
    for (const ChordCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<short> pitches = c.pitches;
        PhraseInstance::ApplyTransposeV2(static_cast<TransposeMode>(c.mode), c.amount,
                                         static_cast<int>(pitches.size()), pitches.data(), false);
        EXPECT_EQ(c.expected, pitches);
        // The instance's own form takes its amount and mode.
        PhraseInstance phrase(nullptr);
        phrase.SetTranspose(c.amount, static_cast<TransposeMode>(c.mode), false);
        // The static call changed the vector in place, so the second form needs the starting
        // pitches again.
        pitches = c.pitches;
        phrase.ApplyTransposeV2(static_cast<int>(pitches.size()), pitches.data());
        EXPECT_EQ(c.expected, pitches);
    }
}

TEST(ApplyTransposeToChordTest, WalkWithBass)
{
    struct Case
    {
        ChordCase chord;
        short bass;
        short expectedBass;
    };
    // The rows agree with this walk: going up, the lowest note rises by an octave until none lies
    // under the first lowest note plus the amount; going down mirrors it from the highest note.
    // For up 5 the limit is 65, so 60 and 64 become 72 and 76 while 67 stays. The bass is held to
    // the same limit by itself: 48 passes 60 and stops at 72 for a limit of 62. Unlike in
    // ApplyTransposeV2, mode 3 does not round to octaves here.
    const Case cases[] = {
        {{"mode 1 up 2", 1, 2, {60, 64, 67}, {72, 64, 67}}, 48, 72},
        {{"mode 2 up 2", 2, 2, {60, 64, 67}, {64, 67, 72}}, 48, 72},
        {{"bass at the target stays", 2, 2, {60, 64, 67}, {64, 67, 72}}, 62, 62},
        {{"mode 3 walks as mode 1", 3, 5, {60, 64, 67}, {72, 76, 67}}, 60, 72},
        {{"mode 1 down 1", 1, -1, {60, 64, 67}, {60, 64, 55}}, 70, 58},
        {{"bass below the target stays", 1, -1, {60, 64, 67}, {60, 64, 55}}, 48, 48},
        {{"mode 2 down 8", 2, -8, {60, 64, 67}, {48, 52, 55}}, 60, 48},
        // One note (or equal notes) still moves by an octave.
        {{"one note up 5", 1, 5, {60}, {72}}, 60, 72},
        {{"equal notes down 1", 1, -1, {60, 60}, {48, 48}}, 60, 48},
        {{"amount 0", 2, 0, {67, 60, 64}, {67, 60, 64}}, 50, 50},
        {{"mode 0", 0, 4, {67, 60, 64}, {67, 60, 64}}, 50, 50},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chord.what);
        std::vector<short> pitches = c.chord.pitches;
        short bass = c.bass;
        // The amount comes before the mode here, the reverse of ApplyTransposeV2. The bass is
        // passed by address and changed in place, hence the copy for each case.
        PhraseInstance::ApplyTransposeToChord(
            c.chord.amount, static_cast<TransposeMode>(c.chord.mode),
            static_cast<int>(pitches.size()), pitches.data(), &bass);
        EXPECT_EQ(c.chord.expected, pitches);
        EXPECT_EQ(c.expectedBass, bass);
    }
    // Amounts far past the 16-bit pitches end the walk, octaves apart from
    // where it started.
    for (int amount : {2000000000, -2000000000})
    {
        short pitches[3] = {60, 64, 67};
        short bass = 48;
        PhraseInstance::ApplyTransposeToChord(amount, kTransposeSorted, 3, pitches, &bass);
        std::vector<int> classes;
        // The % operator keeps the sign of a negative pitch, so 12 is added before the second one:
        // -5 gives -5, then 7. Sorting follows because the walk may leave the chord notes in
        // another order.
        for (short p : pitches)
            classes.push_back((p % 12 + 12) % 12);
        std::sort(classes.begin(), classes.end());
        EXPECT_EQ((std::vector<int>{0, 4, 7}), classes) << amount;
        EXPECT_EQ(0, (bass % 12 + 12) % 12) << amount;
    }
}

TEST(ApplyTransposeToScaleV2Test, OffsetsByMode)
{
    // Mode 2 walks as for chords: up 2 sets the limit 2, so only 0 moves, to 12, and the result is
    // sorted. Mode 1 shifts each offset and drops back to the scale note below when it misses the
    // scale: up 1 turns 4 into 5 and 11 into 12, while 0 would reach 1 and stays 0. Two slots can
    // therefore end up equal. In mode 3 an amount of 1 already moves everything by an octave, with
    // no rounding as for chords.
    const ChordCase cases[] = {
        {"mode 2 up 2", 2, 2, {0, 2, 4, 5, 7, 9, 11}, {2, 4, 5, 7, 9, 11, 12}},
        {"mode 2 down 1", 2, -1, {0, 2, 4, 5, 7, 9, 11}, {-1, 0, 2, 4, 5, 7, 9}},
        {"mode 1 up 1", 1, 1, {0, 2, 4, 5, 7, 9, 11}, {0, 2, 5, 5, 7, 9, 12}},
        {"mode 3 up 1", 3, 1, {0, 2, 4, 5, 7, 9, 11}, {12, 14, 16, 17, 19, 21, 23}},
        {"mode 3 down 1", 3, -1, {0, 2, 4, 5, 7, 9, 11}, {-12, -10, -8, -7, -5, -3, -1}},
        {"mode 0", 0, 3, {0, 3, 7}, {0, 3, 7}},
    };
    for (const ChordCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<short> offsets = c.pitches;
        PhraseInstance::ApplyTransposeToScaleV2(static_cast<TransposeMode>(c.mode), c.amount,
                                                static_cast<int>(offsets.size()), offsets.data());
        EXPECT_EQ(c.expected, offsets);
    }
}

TEST(FindTranspositionTest, NextVoicingChange)
{
    struct Case
    {
        const char* what;
        bool up;
        int amount;
        int mode;
        int expected;
    };
    // Going up, a chord note turns over once the amount exceeds its offset, so 0, 4 and 7 give the
    // stops 1, 5 and 8. Going down from the top note 7, the first stop is -1, and -4 is the next
    // because it puts the limit at 3, under the 4. Mode 3 changes only by octaves: 3 + 12 = 15 and
    // 3 - 12 = -9.
    const Case cases[] = {
        {"up from 0", true, 0, 2, 1},       {"up from 1", true, 1, 2, 5},
        {"up from 5", true, 5, 2, 8},       {"down from 0", false, 0, 2, -1},
        {"down from -1", false, -1, 2, -4}, {"mode 3 up", true, 3, 3, 15},
        {"mode 3 down", false, 3, 3, -9},   {"mode 0", true, 0, 0, 0},
    };
    Scale scale = CMajor();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasicChord chord = Triad();
        const TransposeMode mode = static_cast<TransposeMode>(c.mode);
        EXPECT_EQ(
            c.expected,
            c.up ? PhraseInstance::FindTranspositionUp(c.amount, mode, false, &chord, &scale)
                 : PhraseInstance::FindTranspositionDown(c.amount, mode, false, &chord, &scale));
    }
    BasicChord chord = Triad();
    // With both chord and scale given, the same call yields 1, as in the table's first row, so the
    // 0 here comes from the null argument.
    EXPECT_EQ(0, PhraseInstance::FindTranspositionUp(0, kTransposeSorted, false, nullptr, &scale));
    EXPECT_EQ(0, PhraseInstance::FindTranspositionUp(0, kTransposeSorted, false, &chord, nullptr));
    // A guitar voicing moves only when the process-wide switch allows it.
    const int saved = app_allow_transposition_in_guitar_track;
    app_allow_transposition_in_guitar_track = 0;
    EXPECT_EQ(0, PhraseInstance::FindTranspositionUp(0, kTransposeSorted, true, &chord, &scale));
    app_allow_transposition_in_guitar_track = 1;
    EXPECT_EQ(1, PhraseInstance::FindTranspositionUp(0, kTransposeSorted, true, &chord, &scale));
    // The switch is shared by the whole process, so later tests need its old value back. The
    // checks above are EXPECTs, which do not leave the test early and skip this line.
    app_allow_transposition_in_guitar_track = saved;
}

// A song of one C major fragment of 2048 ticks with one track holding the
// instance under test; its notes are absolute, so amount a moves them by a.
class TransposeFixture : public ::testing::Test
{
public:
    TransposeFixture()
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        // The fragments nest root, part, line, chord. Only the innermost one is given a length,
        // and the lengths are calculated once the tree is complete.
        SongFragment* part = Add(root, 0);
        SongFragment* line = Add(part, 0);
        Add(line, 2048)->chord.SetTo("Major", 0, 4, 7);
        song.CalculateFragmentLengths(nullptr);
        track = new Track(kTrackRhythm, 1, nullptr, &song, false);
        // The song takes the track over; the fixture keeps only a plain pointer to it and does not
        // delete it.
        song.tracks.AddItem(track);
        phrase.track = track;
        phrase.SetLength(1024);
        chord = Triad();
        scale = CMajor();
    }

    // Returns the new child so that calls can be chained into a nested tree. The child is left to
    // its parent; nothing in the fixture deletes it.
    static SongFragment* Add(SongFragment* parent, int length)
    {
        SongFragment* child = new SongFragment();
        child->length = length;
        parent->AddChild(child);
        return child;
    }

    // Puts notes straight into the rendered list, without a render pass. Pitches given in one call
    // share their start and so form a chord. The stored and the rendered pitch are set alike, so
    // the expected amounts can be worked out from the numbers passed in.
    static void AddNotes(PhraseInstance& target, std::initializer_list<int> pitches, int start,
                         int length)
    {
        for (int pitch : pitches)
        {
            PhraseNoteEvent note(start, length, static_cast<short>(pitch), -1);
            note.renderedNote = static_cast<int16_t>(pitch);
            target.renderedNotes.AddEvent(note);
        }
    }

    // Declared before phrase and therefore destroyed after it, which keeps the track that phrase
    // points to alive for the phrase's whole life.
    Song song;
    Track* track = nullptr; // the song's
    PhraseInstance phrase{nullptr};
    BasicChord chord;
    Scale scale;
};

TEST_F(TransposeFixture, SetTranspose)
{
    phrase.SetTranspose(5, kTransposeInversion, false);
    EXPECT_EQ(5, phrase.Transpose());
    EXPECT_EQ(kTransposeInversion, phrase.GetTransposeMode());
    // Amount and mode are checked separately: 128 is refused and the old 5 stays, yet the mode
    // sent with it is taken. The next call is the opposite case, with a valid amount and a refused
    // mode.
    phrase.SetTranspose(128, kTransposeSorted, false);
    EXPECT_EQ(5, phrase.Transpose());
    EXPECT_EQ(kTransposeSorted, phrase.GetTransposeMode());
    phrase.SetTranspose(-200, static_cast<TransposeMode>(-1), false);
    EXPECT_EQ(-200, phrase.Transpose());
    EXPECT_EQ(kTransposeSorted, phrase.GetTransposeMode());
    // 127 is the highest amount accepted; below zero even -200 went through.
    phrase.SetTranspose(127, kTransposeOff, false);
    EXPECT_EQ(127, phrase.Transpose());

    // With the flag the track re-renders the instance.
    track->dirty = false;
    // Building the fixture may have marked the track already, so flag and range are cleared to
    // make sure the mark checked below comes from SetTranspose.
    track->dirtyStart = 0;
    track->dirtyEnd = 0;
    phrase.SetTranspose(3, kTransposeSorted, true);
    EXPECT_TRUE(track->dirty);
}

TEST_F(TransposeFixture, AutoTransposeTowardTarget)
{
    struct Case
    {
        float target;
        int expected;
    };
    // The highest note is 67 + amount.
    const Case cases[] = {
        {72.5f, 6},               // 72 and 73 lie equally near: the higher amount
        {72.4f, 5},  {62.5f, -4}, // 62 and 63 equally near, searching down
        {62.4f, -5}, {62.6f, -4}, {67.0f, 0}, {66.9f, 0}, {200.0f, 0}, // out of reach above: 0
        {-50.0f, 0}, // out of reach below: "no notes" beats -60
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        // A search moves the rendered notes, so each case starts from fresh ones. The amount left
        // by the case before is not reset, and the expected amounts still count from 0.
        phrase.renderedNotes.MakeEmpty();
        AddNotes(phrase, {60, 67}, 0, 256);
        AddNotes(phrase, {55}, 512, 256);
        // For 72.4 the amount 5 gives 72, off by 0.4, and 6 gives 73, off by 0.6, so 5 wins.
        EXPECT_EQ(c.expected, phrase.AutoTranspose(c.target, kTransposeSorted));
        EXPECT_EQ(c.expected, phrase.Transpose());
    }

    // The window form looks only at the window's notes and leaves the last
    // amount tried; 48 steps up that do not reach the target give 0.
    phrase.renderedNotes.MakeEmpty();
    AddNotes(phrase, {60, 67}, 0, 256);
    AddNotes(phrase, {55}, 512, 256);
    // Only the 55 lies in this window, so 60 is 5 steps away. The whole phrase would be measured
    // by its 67.
    EXPECT_EQ(5, phrase.AutoTransposeRange(512, 256, 60.0f, kTransposeSorted));
    EXPECT_EQ(5, phrase.Transpose());
    // 55 + 48 = 103 is still short of 150. The return value and the stored amount differ here, so
    // a caller cannot read one for the other.
    EXPECT_EQ(0, phrase.AutoTransposeRange(512, 256, 150.0f, kTransposeSorted));
    EXPECT_EQ(48, phrase.Transpose());
    EXPECT_EQ(0, phrase.AutoTransposeRange(300, 100, 60.0f, kTransposeSorted)); // no notes there

    // This phrase has a note but no track, and both searches give 0 although the target is 10
    // steps up.
    PhraseInstance loose(nullptr);
    AddNotes(loose, {60}, 0, 256);
    EXPECT_EQ(0, loose.AutoTranspose(70.0f, kTransposeSorted));
    EXPECT_EQ(0, loose.AutoTransposeRange(0, 256, 70.0f, kTransposeSorted));
}

TEST_F(TransposeFixture, MagnetsToThePreviousPhrase)
{
    PhraseInstance previous(nullptr);
    previous.SetLength(512);
    AddNotes(previous, {64, 71}, 256, 256); // end at the phrase's end
    // This note ends at 256, before the phrase does, so it takes no part in the end chord and
    // counts only in the average further down.
    AddNotes(previous, {40}, 0, 256);

    // The start (60, 62) pairs with the end (64, 71): +6 leaves the moves
    // (2, -3), +5 (1, -4) and +7 (3, -2); |sum| is smallest at 6, and from
    // +10 on the distance grows.
    AddNotes(phrase, {60, 62}, 0, 256);
    // Starts after the opening chord, so it too matters only for the average.
    AddNotes(phrase, {30}, 256, 256);
    phrase.AutoTransposeForMagnet_MinimizeNoteDifference(&previous, &chord, &scale);
    EXPECT_EQ(6, phrase.Transpose());

    // The averages: previous (64 + 71 + 40) / 3 = 58.33; this phrase's
    // (60 + 62 + 30) / 3 = 50.67, nearest at +8.
    phrase.SetTranspose(0, kTransposeSorted, false);
    // At +8 the average is 58.67, off by 0.33; at +7 it is 57.67, off by 0.67.
    phrase.AutoTransposeForMagnet_MinimizeAverageDifference(&previous, &chord, &scale);
    EXPECT_EQ(8, phrase.Transpose());
    // 50.67 - 11 = 39.67 is off by 0.33, whereas -10 would leave 0.67.
    phrase.AutoTransposeForMagnet_CounterPointAverage(40.0f, &chord, &scale);
    EXPECT_EQ(-11, phrase.Transpose());
    // The highest note is 62, and 62 + 8 reaches the 70 exactly.
    phrase.AutoTransposeForMagnet_CounterPointHighest(70.0f, &chord, &scale);
    EXPECT_EQ(8, phrase.Transpose());

    // Without notes before it nothing changes; without a track the amount
    // returns to 0.
    PhraseInstance empty(nullptr);
    // A nonzero amount, so that "unchanged" can be told from "returned to 0".
    phrase.SetTranspose(4, kTransposeSorted, false);
    phrase.AutoTransposeForMagnet_MinimizeAverageDifference(&empty, &chord, &scale);
    EXPECT_EQ(4, phrase.Transpose());
    PhraseInstance loose(nullptr);
    AddNotes(loose, {60}, 0, 256);
    loose.SetTranspose(4, kTransposeSorted, false);
    loose.AutoTransposeForMagnet_AverageToNote(70.0f, &chord, &scale);
    EXPECT_EQ(0, loose.Transpose());
}

TEST_F(TransposeFixture, CounterPointAdjustsAllNotesToTheEnvelope)
{
    AddNotes(phrase, {60, 64}, 0, 256); // one rhythm note
    AddNotes(phrase, {62}, 256, 256);
    AddNotes(phrase, {65}, 512, 256);
    // The envelope is read at the phrase position plus the note start, so the three notes look at
    // 256, 512 and 768.
    phrase.position = 256;
    // Starts away from 0 to show that the call resets the amount: the new pitches are written into
    // the notes themselves.
    phrase.SetTranspose(7, kTransposeSorted, false);
    PhraseController envelope;
    phrase_control* row = envelope.rows.AddItemDirect();
    row->flags = 0;
    envelope.AddControlPoint(0, 0, 63.7f);   // D#: the scale note below wins the tie
    envelope.AddControlPoint(0, 512, 70.2f); // A#
    envelope.AddControlPoint(0, 768, 64.0f);
    phrase.AutoTransposeForMagnet_CounterPointAdjustAllNotes(&envelope);
    // An ASSERT, because the loop below indexes three events. The four notes added become three,
    // as 60 and 64 share a start.
    ASSERT_EQ(3, phrase.renderedNotes.CountEvents());
    EXPECT_EQ(0, phrase.Transpose());
    const int starts[] = {0, 256, 512};
    for (int i = 0; i < 3; i++)
    {
        const PhraseNoteEvent& note = phrase.renderedNotes.EventAt(i);
        EXPECT_EQ(starts[i], note.start);
        EXPECT_EQ(kNoteAbsolute | kNoteGenerated, note.flags);
        EXPECT_EQ(note.noteValue, note.renderedNote);
        const float v = envelope.FindValue(0, 256 + note.start, nullptr);
        // The cast drops the fraction, so 70.2 counts as 70.
        const int p = static_cast<int>(v);
        EXPECT_TRUE(scale.IncludesNote(note.renderedNote)) << i;
        // No semitone is more than one step from a C major note, so moving onto the scale costs at
        // most 1: 70 may become 69 or 71.
        EXPECT_LE(std::abs(note.renderedNote - p), 1) << i;
    }
}

} // namespace
