// An instance's notes rendered against a chord and scale (windows, note
// extremes, transposition, the scale lock), the MIDI events of a block, the
// velocity of accent levels, the note extremes and the way back to absolute
// notes.
#include "PhraseInstance.h"

#include "BasicChord.h"
#include "MIDICCCurveList.h"
#include "PhraseController.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "TAMIDIEventList.h"
#include "Track.h"
#include "RenderTestSupport.h"

#include "../Theory/ChordTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

namespace
{

using render_test::CMajor;
using render_test::MakeChord;
using render_test::MakeScale;

PhraseNoteEvent Note(NoteFlag flags, int value, int start = 0, int length = 256)
{
    PhraseNoteEvent note;
    note.flags = flags;
    note.noteValue = static_cast<signed char>(value);
    note.start = start;
    note.length = length;
    note.renderedNote = 5; // stale pitch of an earlier rendering
    return note;
}

// Restores the process-wide switch RenderMIDI reads.
class NoteOffSetting
{
public:
    NoteOffSetting() : m_saved(midi_export_always_use_0_noteoff_velocity) {}
    ~NoteOffSetting() { midi_export_always_use_0_noteoff_velocity = m_saved; }

private:
    int m_saved;
};

// The pitch rules of a window rendering, one note at a time on the triad
// (60, 64, 67) or a wide chord, in C major.
TEST(RenderV2Test, PitchByKind)
{
    struct Case
    {
        const char* what;
        NoteFlag flags;
        int value;
        int steps;
        bool allowOutOfRange;
        bool wideChord; // (48, 55, 64)
        int expected;
        bool extension; // flag 0x2000 afterwards
    };
    const Case cases[] = {
        {"chord index 3", kNoteChord, 3, 0, false, false, 72, false},
        {"extended index allowed", kNoteChord | kNoteExtendedChord, 3, 0, true, false, 72, true},
        {"extended index refused", kNoteChord | kNoteExtendedChord, 3, 0, false, false, -1000,
         false},
        {"index -1", kNoteChord, -1, 0, false, false, 55, false},
        {"index -1 from the top", kNoteChord | kNoteFromTop, -1, 0, false, false, 67, false},
        {"index -4 from the top", kNoteChord | kNoteFromTop, -4, 0, false, false, 55, false},
        // Counted down past the bottom, an extended index is an extension.
        {"extended -4 from the top allowed", kNoteChord | kNoteFromTop | kNoteExtendedChord, -4, 0,
         true, false, 55, true},
        {"extended -4 from the top refused", kNoteChord | kNoteFromTop | kNoteExtendedChord, -4, 0,
         false, false, -1000, false},
        {"wide chord extended -4 from the top", kNoteChord | kNoteFromTop | kNoteExtendedChord, -4,
         0, true, true, 64, true},
        {"wide chord extended index 3", kNoteChord | kNoteExtendedChord, 3, 0, true, true, 72,
         true},
        {"wide chord plain index 3", kNoteChord, 3, 0, true, true, 60, false},
        {"scale degree 7", kNoteScale, 7, 0, false, false, 72, false},
        {"scale degree -1", kNoteScale, -1, 0, false, false, 59, false},
        {"extended degree refused", kNoteScale | kNoteExtendedChord, 7, 0, false, false, -1000,
         false},
        {"step up from 64", kNoteAbsolute, 64, 1, false, false, 65, false},
        {"step down from 64", kNoteAbsolute, 64, -1, false, false, 62, false},
        {"snap 61", kNoteAbsolute | kNoteSnapToScale, 61, 0, false, false, 62, false},
        {"semitone note", kNoteSemitone, 50, 0, false, false, 50, false},
        {"bass", kNoteBass, 0, 0, false, false, 60, false},
        {"no kind keeps its pitch", kNoteSelected, 9, 0, false, false, 5, false},
        {"marked for deletion", kNoteChord | kNoteMarkedForDeletion, 0, 0, true, false, -1000,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasicChord chord = c.wideChord ? MakeChord({0, 7, 16}, 0, 4) : MakeChord({0, 4, 7});
        Scale scale = CMajor();
        PhraseInstance phrase(nullptr);
        PhraseNoteEvent note = Note(c.flags, c.value);
        note.scaleSteps = static_cast<signed char>(c.steps);
        phrase.renderedNotes.AddEvent(note);
        phrase.RenderV2(0, 1024, &chord, &scale, true, c.allowOutOfRange, false);
        const PhraseNoteEvent& out = phrase.renderedNotes.EventAt(0);
        EXPECT_EQ(c.expected, out.renderedNote);
        EXPECT_EQ(c.extension, (out.flags & kNoteRenderedAsExtension) != 0);
    }
}

// Where the window rendering and the single-note renderer share a rule they
// give the same pitch: they run the same code.
TEST(RenderV2Test, AgreesWithTheSingleNoteRenderer)
{
    const PhraseNoteEvent notes[] = {
        Note(kNoteChord, 0), Note(kNoteChord, 5),     Note(kNoteChord, -4),
        Note(kNoteScale, 9), Note(kNoteScale, -8),    Note(kNoteAbsolute | kNoteSnapToScale, 66),
        Note(kNoteBass, 0),  Note(kNoteSemitone, 40), Note(kNoteChord | kNoteFromTop, -2),
    };
    for (int octave = -1; octave <= 1; octave++)
    {
        for (const PhraseNoteEvent& source : notes)
        {
            PhraseNoteEvent single = source;
            single.octave = static_cast<signed char>(octave);
            single.scaleSteps = static_cast<signed char>(octave * 2);
            single.semitoneOffset = static_cast<signed char>(octave);
            BasicChord chord = MakeChord({0, 4, 7}, 2);
            Scale scale = MakeScale({0, 2, 4, 5, 7, 9, 11}, 2);
            PhraseInstance phrase(nullptr);
            phrase.renderedNotes.AddEvent(single);
            phrase.RenderV2(0, 256, &chord, &scale, false, false, false);
            SCOPED_TRACE(testing::Message() << "flags " << source.flags << " value "
                                            << int(source.noteValue) << " octave " << octave);
            EXPECT_EQ(PhraseInstance::RenderSingleEventV2(&single, &chord, &scale, false, false,
                                                          kTransposeOff, 0, true),
                      phrase.renderedNotes.EventAt(0).renderedNote);
        }
    }
}

// The mended walk and snap of the single-note renderer hold in windows too:
// far below 0 the walk ends on the scale's pitch classes, and a scale
// without notes leaves a snapped pitch alone.
TEST(RenderV2Test, KeepsTheMendedScaleStepWalkAndEmptyScaleSnap)
{
    BasicChord chord = MakeChord({0, 4, 7}, 2);
    Scale dMajor = MakeScale({0, 2, 4, 5, 7, 9, 11}, 2);
    PhraseInstance phrase(nullptr);
    PhraseNoteEvent low = Note(kNoteAbsolute, -128);
    low.scaleSteps = -1;
    phrase.renderedNotes.AddEvent(low);
    phrase.RenderV2(0, 256, &chord, &dMajor, false, false, false);
    EXPECT_EQ(-130, phrase.renderedNotes.EventAt(0).renderedNote);

    Scale empty = MakeScale({});
    BasicChord triad = MakeChord({0, 4, 7});
    PhraseInstance snapped(nullptr);
    snapped.renderedNotes.AddEvent(Note(kNoteAbsolute | kNoteSnapToScale, 61));
    PhraseNoteEvent stepped = Note(kNoteAbsolute, 61);
    stepped.scaleSteps = 3;
    snapped.renderedNotes.AddEvent(stepped);
    snapped.RenderV2(0, 256, &triad, &empty, false, false, false);
    EXPECT_EQ(61, snapped.renderedNotes.EventAt(0).renderedNote);
    EXPECT_EQ(61, snapped.renderedNotes.EventAt(1).renderedNote);
}

// Which notes a window renders, which list, and which note extremes grow.
TEST(RenderV2Test, WindowListAndExtremes)
{
    BasicChord chord = MakeChord({0, 4, 7});
    Scale scale = CMajor();
    PhraseInstance phrase(nullptr);
    phrase.renderedNotes.AddEvent(Note(kNoteChord, 0, -10, 20)); // sounds across the song's start
    PhraseNoteEvent early = Note(kNoteChord, 1, 250);
    early.startOffset = -6; // nominally on 256
    phrase.renderedNotes.AddEvent(early);
    phrase.renderedNotes.AddEvent(Note(kNoteChord, 2, 512));                      // past the window
    phrase.renderedNotes.AddEvent(Note(kNoteChord | kNoteExtendedChord, 3, 300)); // no pitch
    phrase.RenderV2(256, 256, &chord, &scale, false, false, false);
    EXPECT_EQ(60, phrase.renderedNotes.EventAt(0).renderedNote);
    EXPECT_EQ(64, phrase.renderedNotes.EventAt(1).renderedNote);
    EXPECT_EQ(5, phrase.renderedNotes.EventAt(2).renderedNote);
    EXPECT_EQ(-1000, phrase.renderedNotes.EventAt(3).renderedNote);
    EXPECT_EQ(60, phrase.playbackLowestNote);
    EXPECT_EQ(64, phrase.playbackHighestNote);
    EXPECT_EQ(PhraseInstance::kNoLowestNote, phrase.editingLowestNote);
    // The rendered pitch's class bytes: E is the triad's second note.
    EXPECT_EQ(kNoteClassChord, phrase.renderedNotes.EventAt(1).noteClass);
    EXPECT_EQ(1, phrase.renderedNotes.EventAt(1).noteClassIndex);

    // A later instance position moves the note at -10 off the song's start.
    phrase.position = 10;
    phrase.renderedNotes.EventAt(0).renderedNote = 5;
    phrase.RenderV2(256, 256, &chord, &scale, false, false, false);
    EXPECT_EQ(5, phrase.renderedNotes.EventAt(0).renderedNote);

    phrase.editingNotes.AddEvent(Note(kNoteScale, 7, 0));
    phrase.RenderV2(0, 256, &chord, &scale, false, false, true);
    EXPECT_EQ(72, phrase.editingNotes.EventAt(0).renderedNote);
    EXPECT_EQ(72, phrase.editingLowestNote);
    EXPECT_EQ(72, phrase.editingHighestNote);
    EXPECT_EQ(64, phrase.playbackHighestNote);

    // Without a scale nothing is rendered; without a chord C major stands.
    phrase.RenderV2(0, 1024, &chord, nullptr, false, false, true);
    EXPECT_EQ(72, phrase.editingNotes.EventAt(0).renderedNote);
    phrase.editingNotes.EventAt(0) = Note(kNoteChord, 2);
    phrase.RenderV2(0, 1024, nullptr, &scale, false, false, true);
    EXPECT_EQ(67, phrase.editingNotes.EventAt(0).renderedNote);
}

// The instance's transposition: chord notes follow the re-voiced chord (in
// list order for mode 1), scale degrees the walked scale, the bass whole
// octaves, absolute notes the amount whether or not transposing is asked.
TEST(RenderV2Test, Transposition)
{
    struct Case
    {
        const char* what;
        NoteFlag flags;
        int value;
        int mode;
        int amount;
        bool transpose;
        int expected;
    };
    const Case cases[] = {
        {"chord slot 0 mode 1 up 2", kNoteChord, 0, 1, 2, true, 72},
        {"chord slot 0 mode 2 up 2", kNoteChord, 0, 2, 2, true, 64},
        {"chord slot 2 mode 1 down 1", kNoteChord, 2, 1, -1, true, 55},
        {"chord mode 3 up 6", kNoteChord, 0, 3, 6, true, 72},
        {"chord not transposed", kNoteChord, 0, 2, 2, false, 60},
        {"degree 0 mode 2 up 2", kNoteScale, 0, 2, 2, true, 62},
        {"degree 6 mode 2 up 2", kNoteScale, 6, 2, 2, true, 72},
        {"degree 0 mode 3 up 1", kNoteScale, 0, 3, 1, true, 72},
        {"bass up 14", kNoteBass, 0, 2, 14, true, 72},
        {"bass up 11", kNoteBass, 0, 2, 11, true, 60},
        {"bass down 1", kNoteBass, 0, 2, -1, true, 48},
        {"absolute up 5", kNoteAbsolute, 60, 2, 5, true, 65},
        {"absolute up 5 without transposing", kNoteAbsolute, 60, 2, 5, false, 65},
        {"fixed pitch", kNoteAbsolute | kNoteFixedPitch, 60, 2, 5, true, 60},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasicChord chord = MakeChord({0, 4, 7});
        Scale scale = CMajor();
        PhraseInstance phrase(nullptr);
        phrase.SetTranspose(c.amount, static_cast<TransposeMode>(c.mode), false);
        phrase.renderedNotes.AddEvent(Note(c.flags, c.value));
        phrase.RenderV2(0, 256, &chord, &scale, c.transpose, false, false);
        EXPECT_EQ(c.expected, phrase.renderedNotes.EventAt(0).renderedNote);
        // The given chord and scale stay as they were.
        EXPECT_EQ(2, scale.notes[1]);
        EXPECT_EQ(0, chord.renderedCount);
    }
}

// A song of two chord fragments (C 0..1024, F 1024..2048) in C major with
// one track holding the instance under test.
class SongFixture : public ::testing::Test
{
public:
    SongFixture()
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        SongFragment* part = Add(root, 0);
        SongFragment* line = Add(part, 0);
        first = Add(line, 1024);
        second = Add(line, 1024);
        first->chord.SetTo("Major", 0, 4, 7);
        second->chord.SetTo("Major", 5, 9, 12);
        song.CalculateFragmentLengths(nullptr);
        track = new Track(kTrackRhythm, 1, nullptr, &song, false);
        song.tracks.AddItem(track);
        phrase.track = track;
    }

    static SongFragment* Add(SongFragment* parent, int length)
    {
        SongFragment* child = new SongFragment();
        child->length = length;
        parent->AddChild(child);
        return child;
    }

    Song song;
    SongFragment* first = nullptr;
    SongFragment* second = nullptr;
    Track* track = nullptr; // the song's
    PhraseInstance phrase{nullptr};
};

TEST_F(SongFixture, RenderSingleEventUsesTheSongsChordAtTheNote)
{
    PhraseNoteEvent root = Note(kNoteChord, 0, 0);
    PhraseNoteEvent later = Note(kNoteChord, 0, 1100);
    PhraseNoteEvent seventh = Note(kNoteChord, 3, 0);
    EXPECT_EQ(60, phrase.RenderSingleEvent(&root, false));
    EXPECT_EQ(65, phrase.RenderSingleEvent(&later, false));
    EXPECT_EQ(72, phrase.RenderSingleEvent(&seventh, false));
    // With the extensions added, slot 3 of C is its 7th.
    EXPECT_EQ(71, phrase.RenderSingleEventAdd7_9_11_13(&seventh, false));
    // Past the song's end the nearest fragment answers.
    PhraseNoteEvent past = Note(kNoteChord, 0, 5000);
    EXPECT_EQ(65, phrase.RenderSingleEvent(&past, false));

    phrase.SetTranspose(2, kTransposeSorted, false);
    EXPECT_EQ(64, phrase.RenderSingleEvent(&root, false));
    PhraseNoteEvent absolute = Note(kNoteAbsolute, 60);
    EXPECT_EQ(62, phrase.RenderSingleEvent(&absolute, false));
    phrase.SetTranspose(2, kTransposeOff, false);
    EXPECT_EQ(60, phrase.RenderSingleEvent(&absolute, false));

    PhraseInstance loose(nullptr);
    EXPECT_EQ(0, loose.RenderSingleEvent(&root, false));
    EXPECT_EQ(0, loose.RenderSingleEventAdd7_9_11_13(&root, false));
}

// Over a degree chord the extensions are those of its degree's note: slot 3
// of V in C major is F, the seventh of G.
TEST_F(SongFixture, ExtensionsOverADegreeChordBelongToItsRoot)
{
    chord_test::FactoryChords chords;
    second->chord = BasicChord("V");
    ASSERT_EQ(second->chord.degreeForm, 1);
    PhraseNoteEvent seventh = Note(kNoteChord, 3, 1100);
    EXPECT_EQ(79, phrase.RenderSingleEvent(&seventh, false));
    EXPECT_EQ(77, phrase.RenderSingleEventAdd7_9_11_13(&seventh, false));
}

// A guitar voicing is a fingering: its chord is transposed only when the
// process-wide switch allows it; absolute notes always follow.
TEST_F(SongFixture, GuitarVoicedTrackKeepsItsChord)
{
    const int saved = app_allow_transposition_in_guitar_track;
    track->voicingSource = 0;
    track->voicingKind = 1;
    BasicChord chord = MakeChord({0, 4, 7});
    Scale scale = CMajor();
    phrase.SetTranspose(2, kTransposeSorted, false);
    phrase.renderedNotes.AddEvent(Note(kNoteChord, 0));
    phrase.renderedNotes.AddEvent(Note(kNoteAbsolute, 60));
    const int expected[2][2] = {{60, 62}, {64, 62}};
    for (int allow = 0; allow < 2; allow++)
    {
        app_allow_transposition_in_guitar_track = allow;
        phrase.RenderV2(0, 256, &chord, &scale, true, false, false);
        EXPECT_EQ(expected[allow][0], phrase.renderedNotes.EventAt(0).renderedNote) << allow;
        EXPECT_EQ(expected[allow][1], phrase.renderedNotes.EventAt(1).renderedNote) << allow;
    }
    app_allow_transposition_in_guitar_track = saved;
}

TEST_F(SongFixture, RestorePhraseToAbsolute)
{
    phrase.def.noteList.AddEvent(Note(kNoteChord, 2, 0));
    phrase.def.noteList.AddEvent(Note(kNoteChord, 0, 1100));
    PhraseNoteEvent kept = Note(kNoteScale, 3, 1200);
    kept.flags |= kNoteOriginalKept;
    kept.originalNote = 70;
    phrase.def.noteList.AddEvent(kept);
    PhraseNoteEvent lost = kept;
    lost.originalNote = 200;
    phrase.def.noteList.AddEvent(lost);
    phrase.def.noteList.AddEvent(Note(kNoteChord | kNoteExtendedChord, 3, 1300)); // no pitch
    PhraseNoteEvent high = Note(kNoteAbsolute, 120, 1400);
    phrase.def.noteList.AddEvent(high);
    phrase.SetTranspose(12, kTransposeSorted, false); // the absolute 120 leaves the range
    phrase.RestorePhraseToAbsolute();

    ASSERT_EQ(3, phrase.def.noteList.CountEvents());
    const int expected[] = {79, 77, 70};
    for (int i = 0; i < 3; i++)
    {
        const PhraseNoteEvent& note = phrase.def.noteList.EventAt(i);
        EXPECT_EQ(expected[i], note.noteValue) << i;
        EXPECT_EQ(kNoteAbsolute | kNoteSemitoneDistance, note.flags) << i;
        EXPECT_EQ(0, note.scaleSteps);
        EXPECT_EQ(0, note.octave);
    }
    EXPECT_EQ(0, phrase.Transpose());
}

TEST_F(SongFixture, FindVelocityFromLevel)
{
    struct Case
    {
        int level;
        int plain;      // no "Expression" variation
        int expression; // "Medium Accent" at 50, "Strong Accent" at 250
    };
    const Case cases[] = {
        {0, 0, 0},     {90, 90, 90},  {127, 127, 127}, {-1, 127, 317 & 0xFF},
        {-2, 100, 63}, {-3, 76, 100}, {-4, 100, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(c.plain, phrase.FindVelocityFromLevel(static_cast<signed char>(c.level)));
    }
    auto* expression = new PhraseController();
    expression->name = "Expression";
    const char* labels[] = {"Medium Accent", "Strong Accent"};
    const float values[] = {50.0f, 250.0f};
    for (int i = 0; i < 2; i++)
    {
        phrase_control* row = expression->rows.AddItemDirect();
        row->label = labels[i];
        row->flags = ROW_CONSTANT;
        row->value = values[i];
    }
    track->variations.AddItem(expression); // the track deletes it
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(c.expression, phrase.FindVelocityFromLevel(static_cast<signed char>(c.level)));
    }
}

// Locked notes: the chord is voiced near a reference, and pitches off the
// scale move by the lock mode (nearest, up, down).
TEST(RenderLockedNotesTest, VoicingAndLockModes)
{
    BasicChord chord = MakeChord({0, 4, 7});
    Scale scale = CMajor();
    BasicChord reference = MakeChord({0, 4, 7}, 0, 6); // 72, 76, 79
    reference.RenderNotes(&scale);
    BasicChord voiced =
        PhraseInstance::GetTransposedChordForLockedNotes(0, 0, &chord, &scale, &reference);
    ASSERT_EQ(3, voiced.renderedCount);
    EXPECT_EQ(72, voiced.renderedNotes[0]);
    EXPECT_EQ(79, voiced.renderedNotes[2]);
    BasicChord upper = MakeChord({4, 7, 12}, 0, 5); // 64, 67, 72: the first inversion
    upper.RenderNotes(&scale);
    voiced = PhraseInstance::GetTransposedChordForLockedNotes(0, 0, &chord, &scale, &upper);
    EXPECT_EQ(64, voiced.renderedNotes[0]);
    EXPECT_EQ(72, voiced.renderedNotes[2]);
    EXPECT_EQ(0, PhraseInstance::GetTransposedChordForLockedNotes(0, 0, nullptr, &scale, &upper)
                     .renderedCount);
    EXPECT_EQ(60, PhraseInstance::GetTransposedChordForLockedNotes(0, 0, &chord, &scale, nullptr)
                      .renderedNotes[0]);

    struct Case
    {
        int mode;
        int expected[4]; // D# absolute, chord slot 0, fixed D#, D# outside the window
    };
    const Case cases[] = {
        {0, {63, 5, 5, 5}},
        {1, {62, 72, 63, 5}},
        {2, {64, 72, 63, 5}},
        {3, {62, 72, 63, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        PhraseInstance phrase(nullptr);
        phrase.lockToScaleMode = c.mode;
        PhraseNoteEvent sharp = Note(kNoteAbsolute, 63, 0);
        sharp.renderedNote = 63;
        phrase.renderedNotes.AddEvent(sharp);
        phrase.renderedNotes.AddEvent(Note(kNoteChord, 0, 0));
        PhraseNoteEvent fixed = Note(kNoteAbsolute | kNoteFixedPitch, 63, 10);
        phrase.renderedNotes.AddEvent(fixed);
        phrase.renderedNotes.AddEvent(Note(kNoteAbsolute, 63, 600));
        phrase.RenderLockedNotes(0, 512, &chord, &scale, &reference);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(c.expected[i], phrase.renderedNotes.EventAt(i).renderedNote) << i;
    }
}

TEST(NoteExtremesTest, RescanWidenAndChordNotes)
{
    PhraseInstance phrase(nullptr);
    short lowest = 255;
    short highest = 255;
    phrase.RescanLowestAndHighestNoteInRenderedDef(&lowest, &highest);
    EXPECT_EQ(200, phrase.playbackLowestNote);
    EXPECT_EQ(-200, phrase.playbackHighestNote);
    for (int pitch : {64, 130, 52, -1000, 70})
    {
        PhraseNoteEvent note = Note(kNoteAbsolute, 0);
        note.renderedNote = static_cast<int16_t>(pitch);
        phrase.renderedNotes.AddEvent(note);
    }
    lowest = 60;
    highest = 255;
    phrase.RescanLowestAndHighestNoteInRenderedDef(&lowest, &highest);
    EXPECT_EQ(52, phrase.playbackLowestNote);
    EXPECT_EQ(70, phrase.playbackHighestNote);
    EXPECT_EQ(52, lowest);
    EXPECT_EQ(70, highest);

    // An empty editing pair borrows the playback pair.
    lowest = 55;
    highest = 80;
    phrase.GetLowestAndHighestNote(true, &lowest, &highest);
    EXPECT_EQ(52, phrase.editingLowestNote);
    EXPECT_EQ(70, phrase.editingHighestNote);
    EXPECT_EQ(52, lowest);
    EXPECT_EQ(80, highest);

    short notes[] = {67, 60, 72, 60};
    int index = -1;
    EXPECT_EQ(60, PhraseInstance::GetLowestChordNote(4, notes, &index));
    EXPECT_EQ(1, index);
    EXPECT_EQ(72, PhraseInstance::GetHighestChordNote(4, notes, &index));
    EXPECT_EQ(2, index);
    EXPECT_EQ(1000, PhraseInstance::GetLowestChordNote(0, notes, &index));
    EXPECT_EQ(0, index);
    EXPECT_EQ(-1000, PhraseInstance::GetHighestChordNote(0, notes, nullptr));
}

// ---- RenderMIDI ----

struct Event
{
    uint8_t status;
    int time;
    int data1;
    int data2;
    int64_t length;
    bool operator==(const Event& o) const
    {
        return status == o.status && time == o.time && data1 == o.data1 && data2 == o.data2 &&
               length == o.length;
    }
};

std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{" << std::hex << int(e.status) << std::dec << " t" << e.time << " " << e.data1
               << "/" << e.data2 << " len " << e.length << "}";
}

std::vector<Event> Events(const TAMIDIEventList& list)
{
    std::vector<Event> out;
    for (int i = 0; i < list.CountEvents(); i++)
    {
        const NoteOnOffEvent* e = list.EventAt(i);
        out.push_back({e->status, e->time, e->data1, e->data2, e->length});
    }
    return out;
}

// The default expression gives velocity 100.
PhraseNoteEvent Played(int start, int length, int pitch, float expression = 100.4f / 127.0f)
{
    PhraseNoteEvent note = Note(kNoteAbsolute, pitch, start, length);
    note.renderedNote = static_cast<int16_t>(pitch);
    note.expression = expression;
    return note;
}

// A curve on controller 74 with one point: one control change per render.
MIDICCCurveList* OnePointCurve(int time, float value)
{
    auto* curves = new MIDICCCurveList();
    MIDICCCurve* curve = curves->AddCC(74, 1, false, -1);
    curve->SetDensity(kDensityEvents);
    curve->AddPoint(time, value, 1.0f, kCurveExponential, false);
    return curves;
}

TEST(RenderMIDITest, NotesOfARange)
{
    NoteOffSetting restore;
    PhraseInstance phrase(nullptr);
    phrase.position = 1000;
    phrase.renderedNotes.AddEvent(Played(0, 100, 60));
    phrase.renderedNotes.AddEvent(Played(100, 300, 64, 1.0f));
    phrase.renderedNotes.AddEvent(Played(600, 100, 67));
    PhraseNoteEvent classed = Played(150, 10, 62);
    classed.noteClass = kNoteClassScale;
    classed.noteClassIndex = 1;
    phrase.renderedNotes.InsertEvent(&classed, false);

    TAMIDIEventList list;
    phrase.RenderMIDI(1000, 1200, &list);
    const std::vector<Event> expected = {
        {0x90, 1000, 60, 100, 100}, {0x80, 1100, 60, 100, 0}, {0x90, 1100, 64, 127, 300},
        {0x90, 1150, 62, 100, 10},  {0x80, 1160, 62, 100, 0},
    };
    EXPECT_EQ(expected, Events(list));
    EXPECT_EQ(NoteExtraInfo(kNoteClassScale, 1, 0, 0), list.EventAt(3)->extra);

    // The next block ends the long note; note-offs may carry velocity 0.
    list.Clear();
    midi_export_always_use_0_noteoff_velocity = 1;
    phrase.RenderMIDI(1200, 1500, &list);
    EXPECT_EQ((std::vector<Event>{{0x80, 1400, 64, 0, 0}}), Events(list));

    // A range of one tick sends note-offs but no note-ons.
    list.Clear();
    phrase.RenderMIDI(1100, 1101, &list);
    EXPECT_EQ((std::vector<Event>{{0x80, 1100, 60, 0, 0}}), Events(list));

    // A muted instance sends nothing.
    list.Clear();
    phrase.muted = 1;
    phrase.RenderMIDI(0, 5000, &list);
    EXPECT_EQ(0, list.CountEvents());
}

TEST(RenderMIDITest, NotesWithoutPitchOrVelocity)
{
    PhraseInstance phrase(nullptr);
    PhraseNoteEvent silent = Played(0, 100, 60, 0.0f);
    silent.SetCurves(OnePointCurve(10, 0.5f));
    PhraseNoteEvent cut = Played(200, 100, 129);
    cut.renderedNote = kRenderedNoteCut;
    cut.SetCurves(OnePointCurve(20, 0.5f));
    PhraseNoteEvent none = Played(300, 100, 0);
    none.renderedNote = kRenderedNoteNone;
    none.SetCurves(OnePointCurve(30, 0.5f));
    PhraseNoteEvent wrapped = Played(400, 10, 61, 256.4f / 127.0f); // velocity 256: low byte 0
    phrase.renderedNotes.AddEvent(silent);
    phrase.renderedNotes.AddEvent(cut);
    phrase.renderedNotes.AddEvent(none);
    phrase.renderedNotes.AddEvent(wrapped);

    TAMIDIEventList list;
    phrase.RenderMIDI(0, 1000, &list);
    // Only the curves of the silent note (its point at 10) and of the note
    // above 127 (at 220) sound; the note without pitch sends nothing.
    std::vector<int> curveTimes;
    for (const Event& e : Events(list))
    {
        EXPECT_EQ(0xB0, e.status) << e;
        if (e.data1 == 74)
            curveTimes.push_back(e.time);
    }
    EXPECT_NE(curveTimes.end(), std::find(curveTimes.begin(), curveTimes.end(), 10));
    EXPECT_NE(curveTimes.end(), std::find(curveTimes.begin(), curveTimes.end(), 220));
    EXPECT_EQ(curveTimes.end(), std::find(curveTimes.begin(), curveTimes.end(), 330));
}

TEST(RenderMIDITest, ArticulationsAndCurves)
{
    // Key 36 at velocity 80, no controller; key 37 at 90 with controller 32
    // value 5; a controller-only word.
    const int32_t keyOnly = (36 << 24) | (80 << 16) | 0x8000;
    const int32_t both = (37 << 24) | (90 << 16) | (32 << 8) | 5;
    const int32_t controllerOnly = static_cast<int32_t>(0x80000000u | (33 << 8) | 7);
    PhraseInstance phrase(nullptr);
    phrase.articulation = keyOnly;
    phrase.def.ccCurves = OnePointCurve(0, 1.0f);
    PhraseNoteEvent first = Played(0, 64, 60, 1.0f);
    first.articulation = both;
    first.articulation2 = controllerOnly;
    PhraseNoteEvent second = Played(100, 64, 62, 1.0f);
    second.articulation = both;
    phrase.renderedNotes.AddEvent(first);
    phrase.renderedNotes.AddEvent(second);
    phrase.position = 256;

    TAMIDIEventList list;
    phrase.RenderMIDI(256, 512, &list);
    // The curve's fine part (controller 74 + 32) is the curve's business.
    std::vector<Event> events = Events(list);
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const Event& e) { return e.status == 0xB0 && e.data1 == 106; }),
                 events.end());
    const std::vector<Event> expected = {
        {0xB0, 256, 74, 127, 0}, // the definition's curve
        {0x90, 256, 36, 80, 32}, // instance keyswitch, first note only
        {0x90, 256, 37, 90, 32},  {0xB0, 256, 32, 5, 0},   {0xB0, 256, 33, 7, 0},
        {0x90, 256, 60, 127, 64}, {0x80, 288, 36, 0, 0},   {0x80, 288, 37, 0, 0},
        {0x80, 320, 60, 127, 0},  {0x90, 356, 37, 90, 32}, {0xB0, 356, 32, 5, 0},
        {0x90, 356, 62, 127, 64}, {0x80, 388, 37, 0, 0},   {0x80, 420, 62, 127, 0},
    };
    EXPECT_EQ(expected, events);
}

// On the audio thread: while another thread holds the list, the block's
// events are dropped at once instead of waiting.
TEST(RenderMIDITest, NeverWaitsForTheList)
{
    PhraseInstance phrase(nullptr);
    phrase.renderedNotes.AddEvent(Played(0, 100, 60));
    TAMIDIEventList list;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]
        {
            list.Lock();
            held = true;
            while (!release)
                std::this_thread::yield();
            list.Unlock();
        });
    while (!held)
        std::this_thread::yield();
    const auto before = std::chrono::steady_clock::now();
    phrase.RenderMIDI(0, 1000, &list);
    const auto waited = std::chrono::steady_clock::now() - before;
    release = true;
    holder.join();
    EXPECT_EQ(0, list.CountEvents());
    EXPECT_LT(waited, std::chrono::seconds(1));
    // Once free, the list takes the events.
    phrase.RenderMIDI(0, 1000, &list);
    EXPECT_EQ(2, list.CountEvents());
}

} // namespace
