// Pitch conversions, contour, offsets, transposition and mirroring of a
// phrase note list.
#include "BasicChord.h"
#include "ChordProgression.h"
#include "NoteListSupport.h"
#include "NoteRendering.h"
#include "PhraseNoteList.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

// Builds small phrase note lists by hand, runs one transform on them and compares whole columns of
// fields with hand-worked results. Single notes come from Absolute, which fixes a pitch, or
// Relative, which names a chord, scale or bass position; Values and its two short forms read one
// field of each note back as ints. Times count 256 to a beat. Each test makes its own scale,
// chords and lists, so no state passes between tests, though several run successive calls on one
// list. Locked or unselected notes often sit beside the others to show how far a transform
// reaches.
Scale CMajor()
{
    const short offsets[7] = {0, 2, 4, 5, 7, 9, 11};
    return Scale("Major", 7, offsets);
}

// Builds a major triad whose notes are offsets from the root, so root 5 gives F, A and C, and
// chord index 1 on it renders to 69. Filling by noteCount++ relies on a new chord starting with no
// notes.
BasicChord Triad(short root = 0)
{
    BasicChord chord;
    chord.name = "Test";
    chord.shortNames = "t";
    chord.root = root;
    chord.notes[chord.noteCount++] = 0;
    chord.notes[chord.noteCount++] = 4;
    chord.notes[chord.noteCount++] = 7;
    return chord;
}

// The extra flags are added to those the constructor sets, so the note stays absolute. Such a note
// carries its pitch as rendered note from the start; the monophony and contour tests read it
// without converting anything first.
PhraseNoteEvent Absolute(int start, int length, int pitch, NoteFlag extra = 0)
{
    PhraseNoteEvent note(start, length, static_cast<short>(pitch), -1);
    note.flags |= extra;
    return note;
}

// Fills the fields one by one and leaves the rendered note alone, so a test that needs a pitch
// must convert the note or set it. The int arguments spare the callers casts, but the values must
// fit a signed char, -128 to 127.
PhraseNoteEvent Relative(NoteFlag flags, int value, int steps = 0, int semitones = 0,
                         int octave = 0, int start = 0)
{
    PhraseNoteEvent note;
    note.start = start;
    note.length = 256;
    note.flags = flags;
    note.noteValue = static_cast<signed char>(value);
    note.scaleSteps = static_cast<signed char>(steps);
    note.semitoneOffset = static_cast<signed char>(semitones);
    note.octave = static_cast<signed char>(octave);
    return note;
}

// The phrases here are a bar long unless a test says otherwise.
PhraseNoteList ListOf(std::initializer_list<PhraseNoteEvent> notes, int length = 1024)
{
    return cantivo_test::ListOf(notes, length);
}

// A list whose notes carry the given rendered notes, one a beat.
PhraseNoteList Rendered(std::initializer_list<int> pitches)
{
    // The list is 1024 long, so four pitches fill it exactly.
    PhraseNoteList list(1024);
    int start = 0;
    for (int pitch : pitches)
    {
        PhraseNoteEvent note = Absolute(start, 256, pitch);
        list.AddEvent(note);
        start += 256;
    }
    return list;
}

// Takes a pointer to a member, so one helper serves fields of different types. Casting to int lets
// them all compare with plain int vectors, and makes a failing signed char print as a number, not
// a character.
template <class T> std::vector<int> Values(const PhraseNoteList& list, T PhraseNoteEvent::*field)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& note : list.events)
        out.push_back(static_cast<int>(note.*field));
    return out;
}

std::vector<int> Starts(const PhraseNoteList& list)
{
    return Values(list, &PhraseNoteEvent::start);
}

std::vector<int> NoteValues(const PhraseNoteList& list)
{
    return Values(list, &PhraseNoteEvent::noteValue);
}

TEST(PhraseNoteListConversionTest, RenderedNotesBecomeAbsoluteNotes)
{
    PhraseNoteList list =
        ListOf({Relative(kNoteChord | kNoteSelected, 0), Relative(kNoteScale, 3, 0, 0, 0, 256),
                Relative(kNoteChord, 9, 0, 0, 0, 512),
                Relative(kNoteBass | kNoteLocked, 0, 0, 0, 0, 768)});
    // Set by hand because this conversion reads the rendered notes and not the chord or scale
    // fields. 128 is just above the MIDI range and -1000 is no pitch, so the second and third
    // notes are dropped and the starts 0 and 768 remain.
    const int rendered[] = {60, 128, -1000, 43};
    for (int i = 0; i < 4; i++)
        list.events.ItemAt(i).renderedNote = static_cast<int16_t>(rendered[i]);
    // Values other than the defaults, so the checks below can tell that the conversion resets both
    // fields to 0 and 1.
    list.events.ItemAt(0).startOffset = 7;
    list.events.ItemAt(0).expression = 0.5f;

    list.ConvertRenderedNotelistToAbsoluteNotes();

    ASSERT_EQ(2, list.CountEvents());
    EXPECT_EQ((std::vector<int>{0, 768}), Starts(list));
    EXPECT_EQ((std::vector<int>{60, 43}), NoteValues(list));
    for (const PhraseNoteEvent& note : list.events)
    {
        EXPECT_NE(0u, note.flags & kNoteAbsolute);
        // Selection and lock are lost here, unlike in the conversion to scale-relative notes
        // tested next.
        EXPECT_EQ(0u, note.flags & (kNoteSelected | kNoteLocked | kNoteChord | kNoteBass));
        EXPECT_EQ(0, note.startOffset);
        EXPECT_EQ(1.0f, note.expression);
        EXPECT_EQ(-1, note.velocityLevel);
    }
}

TEST(PhraseNoteListConversionTest, ToScaleRelativeAndToRelativeKeepSelectionAndLock)
{
    Scale scale = CMajor();
    PhraseNoteList list = ListOf({Absolute(0, 256, 62, kNoteSelected),
                                  Absolute(256, 256, 61, kNoteLocked), Absolute(512, 256, 86)});
    list.ConvertToScaleRelative(&scale);
    // 0x12 is common to the three results; 0x400 is the kept selection and 0x800000 the kept lock.
    EXPECT_EQ((std::vector<int>{0x412, 0x800012, 0x12}), Values(list, &PhraseNoteEvent::flags));
    // Pitches are taken apart from 60 upwards: 62 is degree 1, 61 lies outside C major and becomes
    // degree 0 plus a semitone, and 86 is 60 + 2 x 12 + 2, so degree 1 two octaves up.
    EXPECT_EQ((std::vector<int>{1, 0, 1}), NoteValues(list));
    EXPECT_EQ((std::vector<int>{0, 1, 0}), Values(list, &PhraseNoteEvent::semitoneOffset));
    EXPECT_EQ((std::vector<int>{0, 0, 2}), Values(list, &PhraseNoteEvent::octave));

    BasicChord chord = Triad();
    PhraseNoteList chordList = ListOf({Absolute(0, 256, 65, kNoteSelected)});
    // 65 is F, which is no chord note. It is written as the chord note below it, E at index 1,
    // plus one scale step.
    chordList.ConvertToRelative(kRelativeChordScaleSteps, &chord, &scale);
    const PhraseNoteEvent& note = chordList.EventAt(0);
    EXPECT_EQ(kNoteChord | kNoteStepDistance | kNoteSelected, note.flags);
    EXPECT_EQ(1, note.noteValue);
    EXPECT_EQ(1, note.scaleSteps);
}

// Each note is rewritten in its own kind, keeping its pitch while semitone offsets turn into scale
// steps where the scale allows. An absolute note has no use for steps, semitones or octave, so
// these become 0.
TEST(PhraseNoteListConversionTest, FindOptimalNoteParametersReexpressesByKind)
{
    Scale scale = CMajor();
    BasicChord chord = Triad();
    PhraseNoteList list =
        ListOf({Relative(kNoteChord | kNoteSelected, 1, 0, 1),              // E + 1 = F
                Relative(kNoteAbsolute | kNoteSelected, 62, 3, 1, 1),       // fields dropped
                Relative(kNoteScale | kNoteSelected, 1, 0, 0, 1),           // D5
                Relative(kNoteBass | kNoteSelected | kNoteLocked, 0, 0, 4), // E
                Relative(kNoteChord, 1, 0, 1)});                            // not selected
    list.FindOptimalNoteParameters(true, &chord, &scale);

    // The bass note goes from C + 4 semitones to C + 2 scale steps, both E. It keeps its
    // selection, 0x400, but not its lock, which would show as 0x800000. The last note is
    // unselected and keeps its semitone.
    EXPECT_EQ((std::vector<int>{0x441, 0x4400, 0x412, 0x4C0, 0x1}),
              Values(list, &PhraseNoteEvent::flags));
    EXPECT_EQ((std::vector<int>{1, 62, 1, 0, 1}), NoteValues(list));
    EXPECT_EQ((std::vector<int>{1, 0, 0, 2, 0}), Values(list, &PhraseNoteEvent::scaleSteps));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 1}), Values(list, &PhraseNoteEvent::semitoneOffset));
    EXPECT_EQ((std::vector<int>{0, 0, 1, 0, 0}), Values(list, &PhraseNoteEvent::octave));

    // A note that renders to no pitch keeps its fields.
    PhraseNoteList refused = ListOf({Relative(kNoteChord | kNoteExtendedChord, 5, 0, 0, 1)});
    refused.FindOptimalNoteParameters(false, &chord, &scale);
    EXPECT_EQ(kNoteChord | kNoteExtendedChord, refused.EventAt(0).flags);
    EXPECT_EQ(5, refused.EventAt(0).noteValue);
}

TEST(PhraseNoteListConversionTest, ConvertToAbsoluteNotesFollowsTheProgression)
{
    Scale scale = CMajor();
    // Without a progression the notes follow C major.
    PhraseNoteList list =
        ListOf({Relative(kNoteScale | kNoteSelected, 2), Relative(kNoteChord | kNoteLocked, 2),
                Relative(kNoteChord, 1, 0, 0, 0, 300)});
    // Scale degree 2 is E, chord index 2 is G and chord index 1 is E, which gives 64, 67 and 64.
    // The conversion stores the pitch both as note value and as rendered note.
    list.ConvertToAbsoluteNotes(&scale, nullptr);
    EXPECT_EQ((std::vector<int>{64, 67, 64}), NoteValues(list));
    EXPECT_EQ((std::vector<int>{64, 67, 64}), Values(list, &PhraseNoteEvent::renderedNote));
    EXPECT_TRUE(list.EventAt(0).IsSelected());
    EXPECT_TRUE(list.EventAt(1).IsLocked());
    for (const PhraseNoteEvent& note : list.events)
        EXPECT_NE(0u, note.flags & kNoteAbsolute);

    // C for a beat, then F: the chord at each note's start.
    ChordProgression progression;
    BasicChord c = Triad(0);
    c.length = 256;
    BasicChord f = Triad(5);
    f.length = 256;
    progression.AddChord(&c, -1);
    progression.AddChord(&f, -1);
    PhraseNoteList chordNotes =
        ListOf({Relative(kNoteChord, 0), Relative(kNoteChord, 0, 0, 0, 0, 300),
                Relative(kNoteChord, 1, 0, 0, 0, 5000)});
    // The first chord covers 0 to 255 and the second 256 to 511, so the note at 300 gets the root
    // of F, 65. The start 5000 lies past both chords and still gets a pitch: index 1 of F, 69.
    chordNotes.ConvertToAbsoluteNotes(&scale, &progression);
    EXPECT_EQ((std::vector<int>{60, 65, 69}), NoteValues(chordNotes));

    // No scale, an empty progression (no chord to render on) and a refused
    // extension index give no pitch: those notes keep their fields.
    ChordProgression empty;
    PhraseNoteList unchanged =
        ListOf({Relative(kNoteChord, 2), Relative(kNoteChord | kNoteExtendedChord, 4)});
    unchanged.ConvertToAbsoluteNotes(nullptr, nullptr);
    EXPECT_EQ(kNoteChord, unchanged.EventAt(0).flags);
    unchanged.ConvertToAbsoluteNotes(&scale, &empty);
    EXPECT_EQ(kNoteChord, unchanged.EventAt(0).flags);
    EXPECT_EQ(2, unchanged.EventAt(0).noteValue);
    // This call must come last: it succeeds for the first note and overwrites the fields that the
    // earlier checks need unchanged.
    unchanged.ConvertToAbsoluteNotes(&scale, nullptr);
    EXPECT_EQ(67, unchanged.EventAt(0).noteValue);
    EXPECT_EQ(kNoteChord | kNoteExtendedChord, unchanged.EventAt(1).flags);
    EXPECT_EQ(4, unchanged.EventAt(1).noteValue);
}

// One run of the three-note group 60, 64, 67, with the pitches expected to remain.
struct MonoCase
{
    const char* what;
    bool onlySelected;
    // In order of pitch: 60, 64, 67.
    NoteFlag flags[3];
    std::vector<int> kept;
};

TEST(PhraseNoteListMonophonyTest, MakeMonophonic2KeepsOneNotePerGroup)
{
    // A locked note outranks a higher one, and more than one can stay. With only selected, just
    // selected notes can go: in the fourth row 64 beats 60 while the unselected 67 stays, and in
    // the last row 60 goes because the group has a locked note, although that one is not selected.
    const MonoCase cases[] = {
        {"highest wins", false, {0, 0, 0}, {67}},
        {"a locked note wins", false, {0, kNoteLocked, 0}, {64}},
        {"two locked notes stay", false, {kNoteLocked, 0, kNoteLocked}, {60, 67}},
        {"highest of the selected", true, {kNoteSelected, kNoteSelected, 0}, {64, 67}},
        {"locked: selected unlocked go", true, {kNoteSelected, kNoteLocked, 0}, {64, 67}},
    };
    for (const MonoCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The chord's notes start within the tolerance of its first start.
        PhraseNoteList list =
            ListOf({Absolute(0, 512, 60, c.flags[0]), Absolute(10, 512, 67, c.flags[2]),
                    Absolute(5, 512, 64, c.flags[1])});
        // The starts 0, 5 and 10 all lie within 16 of the first, so they form one group. The notes
        // are passed as 0, 10, 5 and the results sorted, so the check does not depend on their
        // order in the list.
        list.MakeMonophonic2(c.onlySelected, 16);
        std::vector<int> pitches = Values(list, &PhraseNoteEvent::renderedNote);
        std::sort(pitches.begin(), pitches.end());
        EXPECT_EQ(c.kept, pitches);
    }
}

TEST(PhraseNoteListMonophonyTest, MakeMonophonic2CutsAtTheNextGroupAndThePhraseEnd)
{
    PhraseNoteList list = ListOf({Absolute(0, 600, 60), Absolute(0, 600, 72),
                                  Absolute(256, 1000, 64), Absolute(300, 100, 62)},
                                 1024);
    // 256 and 300 are 44 apart, more than the tolerance of 16, so they are separate groups. 72
    // beats 60 and is cut to 256, the note at 256 is cut to 300 - 256 = 44, and the last keeps its
    // 100.
    list.MakeMonophonic2(false, 16);
    ASSERT_EQ(3, list.CountEvents());
    EXPECT_EQ((std::vector<int>{0, 256, 300}), Starts(list));
    EXPECT_EQ((std::vector<int>{72, 64, 62}), Values(list, &PhraseNoteEvent::renderedNote));
    // Each note is cut where the next group starts.
    EXPECT_EQ((std::vector<int>{256, 44, 100}), Values(list, &PhraseNoteEvent::length));
    for (const PhraseNoteEvent& note : list.events)
        EXPECT_EQ(0u, note.flags & kNoteMarkedForDeletion);

    // With only selected and nothing selected no note goes, but every note
    // is still cut where its group ends.
    PhraseNoteList unselected = ListOf({Absolute(0, 600, 60), Absolute(0, 600, 72),
                                        Absolute(256, 1000, 64), Absolute(300, 100, 62)},
                                       1024);
    unselected.MakeMonophonic2(true, 16);
    ASSERT_EQ(4, unselected.CountEvents());
    EXPECT_EQ((std::vector<int>{0, 0, 256, 300}), Starts(unselected));
    EXPECT_EQ((std::vector<int>{256, 256, 44, 100}), Values(unselected, &PhraseNoteEvent::length));

    // Notes without a rendered pitch above 0 all go; a negative tolerance
    // changes nothing.
    PhraseNoteList silent = ListOf({Absolute(0, 256, 0), Absolute(0, 256, 0)});
    silent.MakeMonophonic2(false, 0);
    EXPECT_EQ(0, silent.CountEvents());
    PhraseNoteList untouched = ListOf({Absolute(0, 256, 60), Absolute(0, 256, 64)});
    untouched.MakeMonophonic2(false, -1);
    EXPECT_EQ(2, untouched.CountEvents());
}

// Runs three notes and looks at the middle one. A peak drops to one above its higher neighbour,
// max(60, 62) + 1 = 63, and a valley rises to one below its lower neighbour, min(64, 62) - 1 = 61.
// A note that repeats one neighbour moves a semitone towards the other, unless that is only a
// semitone away.
TEST(PhraseNoteListContourTest, FlattenContour)
{
    struct Case
    {
        const char* what;
        std::vector<int> rendered;
        NoteFlag middleFlags;
        bool onlySelected;
        int expectedMiddle;
    };
    const Case cases[] = {
        {"peak comes down", {60, 64, 62}, 0, false, 63},
        {"valley goes up", {64, 60, 62}, 0, false, 61},
        {"rising line stays", {60, 62, 64}, 0, false, 62},
        {"all equal stay", {60, 60, 60}, 0, false, 60},
        {"repeated then leap up", {60, 60, 65}, 0, false, 61},
        {"leap down then repeated", {65, 60, 60}, 0, false, 61},
        {"repeated then leap down", {60, 60, 55}, 0, false, 59},
        {"repeated then a semitone", {60, 60, 61}, 0, false, 60},
        {"locked peak stays", {60, 64, 62}, kNoteLocked, false, 64},
        {"unselected peak stays", {60, 64, 62}, 0, true, 64},
        {"selected peak comes down", {60, 64, 62}, kNoteSelected, true, 63},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhraseNoteList list = Rendered({c.rendered[0], c.rendered[1], c.rendered[2]});
        list.events.ItemAt(1).flags |= c.middleFlags;
        const bool changed = list.FlattenContour(c.onlySelected);
        EXPECT_EQ(c.expectedMiddle, list.EventAt(1).noteValue);
        // The return value tells whether a note value changed, so a locked or unselected peak must
        // give false.
        EXPECT_EQ(c.expectedMiddle != c.rendered[1], changed);
        // The first and last notes never change, and no rendered note does.
        EXPECT_EQ(c.rendered[0], list.EventAt(0).noteValue);
        EXPECT_EQ(c.rendered[2], list.EventAt(2).noteValue);
        EXPECT_EQ(c.rendered[1], list.EventAt(1).renderedNote);
    }
    // The neighbours read are those from before the call.
    PhraseNoteList zigzag = Rendered({60, 64, 62, 66});
    // 64 becomes 62 + 1 = 63. For the valley 62 the old neighbours 64 and 66 give 64 - 1 = 63; had
    // it read the new 63 on its left, it would have stayed at 62.
    EXPECT_TRUE(zigzag.FlattenContour(false));
    EXPECT_EQ((std::vector<int>{60, 63, 63, 66}), NoteValues(zigzag));
    PhraseNoteList two = Rendered({60, 70});
    EXPECT_FALSE(two.FlattenContour(false));
}

// Each unlocked value becomes centre + (value - centre) x factor. Halving 59 around 60 gives 59.5,
// rounded up to 60.
TEST(PhraseNoteListContourTest, ApplyContour)
{
    struct Case
    {
        const char* what;
        float factor;
        // -1000 takes the first note's value as the centre, 64 here.
        int centre;
        std::vector<int> expected;
    };
    // Note values 64, 59, 61, 70 (locked).
    const Case cases[] = {
        {"factor 0 gives the centre", 0.0f, 60, {60, 60, 60, 70}},
        {"first note as centre", 0.0f, -1000, {64, 64, 64, 70}},
        {"doubled", 2.0f, 60, {68, 58, 62, 70}},
        {"halved, rounding half up", 0.5f, 60, {62, 60, 61, 70}},
        {"mirrored", -1.0f, 62, {60, 65, 63, 70}},
        {"8-bit store wraps", 20.0f, 60, {140 - 256, 40, 80, 70}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhraseNoteList list = Rendered({64, 59, 61, 70});
        list.events.ItemAt(3).flags |= kNoteLocked;
        list.ApplyContour(false, c.factor, c.centre);
        // With factor 20 the first value is 60 + 4 x 20 = 140, which does not fit the signed char
        // field and reads back as 140 - 256 = -116.
        EXPECT_EQ(c.expected, NoteValues(list));
    }
    PhraseNoteList selected = Rendered({64, 59});
    selected.events.ItemAt(1).flags |= kNoteSelected;
    selected.ApplyContour(true, 0.0f, 60);
    EXPECT_EQ((std::vector<int>{64, 60}), NoteValues(selected));
    PhraseNoteList empty(1024);
    // Asking for the first note as centre must also work when there is no first note.
    empty.ApplyContour(false, 0.0f, -1000);
    EXPECT_TRUE(empty.IsEmpty());
}

// The semitone offset is cleared in each case, and an altered note counts it as part of the move.
// Up 1 simply gives 4 + 1 = 5, but going down the alteration uses up one step: 4 - 1 + 1 = 4, and
// 4 - 3 + 1 = 2 even for an offset of -1.
TEST(PhraseNoteListOffsetTest, OffsetByScaleNotes)
{
    struct Case
    {
        const char* what;
        int steps;
        int semitones;
        int expectedValue;
    };
    const Case cases[] = {
        {"0 steps raise an altered note", 0, 1, 5}, {"0 steps leave a plain note", 0, 0, 4},
        {"up 1 from an altered note", 1, 1, 5},     {"up 2 from a plain note", 2, 0, 6},
        {"down 1 from an altered note", -1, 1, 4},  {"down 1 from a plain note", -1, 0, 3},
        {"down 3 from an altered note", -3, -1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhraseNoteList list = ListOf({Relative(kNoteScale, 4, 0, c.semitones),
                                      Relative(kNoteScale | kNoteLocked, 4, 0, c.semitones)});
        // The second note is the same but locked, and must keep both value and offset.
        list.OffsetByScaleNotes(false, c.steps);
        EXPECT_EQ(c.expectedValue, list.EventAt(0).noteValue);
        EXPECT_EQ(0, list.EventAt(0).semitoneOffset);
        EXPECT_EQ(4, list.EventAt(1).noteValue);
        EXPECT_EQ(c.semitones, list.EventAt(1).semitoneOffset);
    }
    PhraseNoteList list =
        ListOf({Relative(kNoteScale | kNoteSelected, 4), Relative(kNoteScale, 4)});
    list.OffsetByScaleNotes(true, 2);
    EXPECT_EQ((std::vector<int>{6, 4}), NoteValues(list));
}

// The calls act on one list in turn, so each expected row builds on the one before and the order
// of the calls matters. Only the named field moves; the note value stays out of it.
TEST(PhraseNoteListOffsetTest, StepSemitoneOctaveFields)
{
    PhraseNoteList list =
        ListOf({Relative(kNoteScale | kNoteSelected, 1, 1, 1, 1), Relative(kNoteChord, 1, 1, 1, 1),
                Relative(kNoteChord | kNoteSelected | kNoteLocked, 1, 1, 1, 1)});
    list.OffsetByScaleNotesPE(true, 2);
    EXPECT_EQ((std::vector<int>{3, 1, 1}), Values(list, &PhraseNoteEvent::scaleSteps));
    list.OffsetByScaleNotesPE(false, -1);
    // The unselected note joins in now: 3 - 1 = 2 and 1 - 1 = 0, while the locked one stays at 1.
    EXPECT_EQ((std::vector<int>{2, 0, 1}), Values(list, &PhraseNoteEvent::scaleSteps));
    list.OffsetBySemitones(false, 3);
    EXPECT_EQ((std::vector<int>{4, 4, 1}), Values(list, &PhraseNoteEvent::semitoneOffset));
    list.OffsetBySemitones(true, -4);
    EXPECT_EQ((std::vector<int>{0, 4, 1}), Values(list, &PhraseNoteEvent::semitoneOffset));
    // Whole-phrase transposition by steps moves locked notes too.
    list.TransposeNotesByScaleSteps(5);
    EXPECT_EQ((std::vector<int>{7, 5, 6}), Values(list, &PhraseNoteEvent::scaleSteps));
    // Subtracts octaves, scale steps and semitones, in that order, from locked notes too. The 5
    // steps undo the call above, and -2 semitones raises 0, 4 and 1 to 2, 6 and 3.
    list.RevertTrackTransposition(1, 5, -2);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Values(list, &PhraseNoteEvent::octave));
    EXPECT_EQ((std::vector<int>{2, 0, 1}), Values(list, &PhraseNoteEvent::scaleSteps));
    EXPECT_EQ((std::vector<int>{2, 6, 3}), Values(list, &PhraseNoteEvent::semitoneOffset));
}

// A relative note takes whole octaves in its octave field and anything else as semitones without
// splitting it, so -13 is stored as -13 and not as an octave and a semitone. An absolute note
// moves by its value, a fixed-pitch one not at all. The lock on the first note does not hold it.
TEST(PhraseNoteListOffsetTest, TransposeNotes)
{
    struct Case
    {
        int semitones;
        std::vector<int> values; // relative, absolute, fixed absolute
        std::vector<int> semitoneOffsets;
        std::vector<int> octaves;
    };
    const Case cases[] = {
        {12, {2, 72, 60}, {0, 0, 0}, {1, 0, 0}}, {-24, {2, 36, 60}, {0, 0, 0}, {-2, 0, 0}},
        {5, {2, 65, 60}, {5, 0, 0}, {0, 0, 0}},  {-13, {2, 47, 60}, {-13, 0, 0}, {0, 0, 0}},
        {0, {2, 60, 60}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.semitones);
        PhraseNoteList list = ListOf({Relative(kNoteScale | kNoteLocked, 2), Absolute(0, 256, 60),
                                      Absolute(0, 256, 60, kNoteFixedPitch)});
        list.TransposeNotes(c.semitones);
        EXPECT_EQ(c.values, NoteValues(list));
        EXPECT_EQ(c.semitoneOffsets, Values(list, &PhraseNoteEvent::semitoneOffset));
        EXPECT_EQ(c.octaves, Values(list, &PhraseNoteEvent::octave));
    }
}

TEST(PhraseNoteListMirrorTest, InvertVertically)
{
    PhraseNoteList list =
        ListOf({Absolute(0, 256, 60), Absolute(256, 256, 67), Absolute(512, 256, 64),
                Relative(kNoteChord, 0, 1, 2, 0), Relative(kNoteChord, 2, 0, 0, 1),
                Relative(kNoteChord | kNoteFromTop, -1, 0, 0, 1), Relative(kNoteScale, 1, -1, 0, 0),
                Relative(kNoteScale, 5, 0, 0, 1), Relative(kNoteScale | kNoteLocked, 9, 0, 0, 3),
                Relative(kNoteBass, 0, 0, 3, 2)});
    // Each kind mirrors within its own span, as lowest + highest - value. Absolute notes use 60 +
    // 67, so 64 becomes 63; scale notes use 1 + 5, so 1 becomes 5. The locked 9 does not count, or
    // 1 would become 9. The plain chord notes swap 0 and 2, so the -1 counted from the top is not
    // in their span.
    list.InvertVertically(false);
    EXPECT_EQ((std::vector<int>{67, 60, 63, 2, 0, 0, 5, 1, 9, 0}), NoteValues(list));
    EXPECT_EQ((std::vector<int>{0, 0, 0, -1, 0, 0, 1, 0, 0, 0}),
              Values(list, &PhraseNoteEvent::scaleSteps));
    // Steps and semitones change sign with the mirrored note, but the bass note keeps its 3.
    EXPECT_EQ((std::vector<int>{0, 0, 0, -2, 0, 0, 0, 0, 0, 3}),
              Values(list, &PhraseNoteEvent::semitoneOffset));
    // Octaves span 0..2 over the eligible notes (the bass note counts);
    // absolute and bass notes keep theirs.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 2, 1, 1, 2, 1, 3, 2}),
              Values(list, &PhraseNoteEvent::octave));
}

TEST(PhraseNoteListMirrorTest, InvertVerticallyEdges)
{
    // One selected note with only selected: nothing happens.
    PhraseNoteList one = ListOf({Absolute(0, 256, 60, kNoteSelected), Absolute(0, 256, 70)});
    one.InvertVertically(true);
    EXPECT_EQ((std::vector<int>{60, 70}), NoteValues(one));
    // Two selected: only they mirror, within their own span.
    PhraseNoteList two = ListOf({Absolute(0, 256, 60, kNoteSelected), Absolute(0, 256, 70),
                                 Absolute(0, 256, 64, kNoteSelected)});
    // 60 + 64 is the sum to mirror in, so the two swap. The unselected 70 neither moves nor widens
    // the span.
    two.InvertVertically(true);
    EXPECT_EQ((std::vector<int>{64, 70, 60}), NoteValues(two));
    // The highest octave counts from 0: octaves -2 and -1 mirror between
    // -2 and 0, so -2 becomes 0 and -1 stays.
    PhraseNoteList low =
        ListOf({Relative(kNoteScale, 0, 0, 0, -2), Relative(kNoteScale, 2, 0, 0, -1)});
    low.InvertVertically(false);
    EXPECT_EQ((std::vector<int>{0, -1}), Values(low, &PhraseNoteEvent::octave));
    EXPECT_EQ((std::vector<int>{2, 0}), NoteValues(low));
}

TEST(PhraseNoteListMirrorTest, InvertHorizontally)
{
    // Keep positions clear: mirrored in the phrase, in start order.
    PhraseNoteList two = ListOf({Absolute(0, 256, 60), Absolute(512, 256, 64)}, 1024);
    // A note's end becomes its start: 1024 - 0 - 256 = 768 and 1024 - 512 - 256 = 256. The list is
    // left in start order, so the pitches come out reversed.
    two.InvertHorizontally(false, false);
    EXPECT_EQ((std::vector<int>{256, 768}), Starts(two));
    EXPECT_EQ((std::vector<int>{64, 60}), NoteValues(two));

    // An odd count mirrors the middle note too.
    PhraseNoteList three =
        ListOf({Absolute(0, 100, 60), Absolute(256, 200, 62), Absolute(512, 300, 64)}, 1024);
    three.InvertHorizontally(false, false);
    // 1024 - 512 - 300 = 212, 1024 - 256 - 200 = 568 and 1024 - 0 - 100 = 924.
    EXPECT_EQ((std::vector<int>{212, 568, 924}), Starts(three));
    EXPECT_EQ((std::vector<int>{64, 62, 60}), NoteValues(three));

    // Keep positions set: the starts stay, everything else changes places.
    PhraseNoteList kept = ListOf(
        {Absolute(0, 100, 60, kNoteSelected), Absolute(256, 200, 62), Absolute(512, 300, 64)},
        1024);
    kept.InvertHorizontally(true, false);
    EXPECT_EQ((std::vector<int>{0, 256, 512}), Starts(kept));
    EXPECT_EQ((std::vector<int>{300, 200, 100}), Values(kept, &PhraseNoteEvent::length));
    EXPECT_EQ((std::vector<int>{64, 62, 60}), NoteValues(kept));
    // Flags travel with their note: the selected 60 was first and is now last.
    EXPECT_TRUE(kept.EventAt(2).IsSelected());

    // With selection the selected notes mirror within their own span.
    PhraseNoteList selection = ListOf({Absolute(0, 100, 60), Absolute(256, 100, 62, kNoteSelected),
                                       Absolute(600, 200, 64, kNoteSelected)},
                                      1024);
    // The span runs from 256 to the end of the last selected note, 800. The note at 600 goes to
    // 256 + 800 - 600 - 200 = 256 and the one at 256 to 256 + 800 - 256 - 100 = 700.
    selection.InvertHorizontally(false, true);
    EXPECT_EQ((std::vector<int>{0, 256, 700}), Starts(selection));
    EXPECT_EQ((std::vector<int>{60, 64, 62}), NoteValues(selection));
}

TEST(PhraseNoteListMirrorTest, InvertHorizontallySelectionAndLocked)
{
    PhraseNoteList none = ListOf({Absolute(0, 100, 60), Absolute(300, 100, 62)});
    none.InvertHorizontallySelection();
    EXPECT_EQ((std::vector<int>{0, 300}), Starts(none));

    // selection only: locked selected notes neither move nor widen the span.
    PhraseNoteList list = ListOf({Absolute(0, 100, 60, kNoteSelected | kNoteLocked),
                                  Absolute(256, 100, 62, kNoteSelected),
                                  Absolute(512, 256, 64, kNoteSelected), Absolute(900, 50, 65)},
                                 1024);
    // The unlocked selection spans 256 to 768, so 62 goes to 256 + 768 - 256 - 100 = 668 and 64 to
    // 256. If the locked note at 0 counted, they would land at 412 and 0.
    list.InvertHorizontally2(true);
    EXPECT_EQ((std::vector<int>{0, 256, 668, 900}), Starts(list));
    EXPECT_EQ((std::vector<int>{60, 64, 62, 65}), NoteValues(list));

    // Whole phrase: every unlocked note mirrors in the phrase length.
    PhraseNoteList whole =
        ListOf({Absolute(0, 100, 60, kNoteLocked), Absolute(256, 100, 62)}, 1024);
    // 1024 - 256 - 100 = 668; the locked note stays at 0.
    whole.InvertHorizontally2(false);
    EXPECT_EQ((std::vector<int>{0, 668}), Starts(whole));
}

// Shifts the notes, then moves the phrase one beat back if its first start has left the first
// beat. Offset 300 gives 300 and 600, and taking off 256 leaves 44 and 344; offset -10 gives -10
// and 290, and adding 256 leaves 246 and 546.
TEST(PhraseNoteListTimeOffsetTest, OffsetPhraseNotesCorrectsOneBeat)
{
    struct Case
    {
        int offset;
        std::vector<int> starts;
        // The part of the offset not applied to the notes, so applied shift + result = offset: 44
        // + 256 = 300 and 246 - 256 = -10.
        int result;
    };
    const Case cases[] = {
        {-10, {246, 546}, -256}, {300, {44, 344}, 256},
        {100, {100, 400}, 0},    {-300, {-44, 256}, -256}, // only one beat is corrected
        {0, {0, 300}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        PhraseNoteList list = ListOf({Absolute(0, 100, 60), Absolute(300, 100, 62)});
        EXPECT_EQ(c.result, list.OffsetPhraseNotes(c.offset, false));
        EXPECT_EQ(c.starts, Starts(list));
    }
    PhraseNoteList selected = ListOf({Absolute(0, 100, 60), Absolute(300, 100, 62, kNoteSelected)});
    // Moving only the selection is never corrected here: 300 - 310 leaves the note at -10 and the
    // result is 0.
    EXPECT_EQ(0, selected.OffsetPhraseNotes(-310, true));
    EXPECT_EQ((std::vector<int>{0, -10}), Starts(selected));

    PhraseNoteList empty(1024);
    // An empty phrase reports a beat of correction even for an offset of 10, though no note has
    // moved; with only selected it reports 0.
    EXPECT_EQ(256, empty.OffsetPhraseNotes(10, false));
    EXPECT_EQ(0, empty.OffsetPhraseNotes(10, true));
}

} // namespace
