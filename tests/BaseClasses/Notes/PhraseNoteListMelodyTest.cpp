/*
 * Checks three edits of a phrase note list by comparing the resulting notes with short expected
 * texts: pulling notes to a melody, laying the pitches of a shape on the onsets of a rhythm, and
 * folding octave offsets into note values. Most tests build small lists from literal notes, run
 * one edit and turn the list back into text, so a wrong start, length, pitch, level or order shows
 * up in one string comparison. The edits work in place, which is why table cases build or copy a
 * fresh list for each run. Some tests pass the edited list as its own melody, shape or rhythm, so
 * an edit must not read input it has already overwritten.
 */
#include "PhraseNoteList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "BasicChord.h"
#include "Scale.h"

namespace
{

// Shorthand for one literal note. The level comes last and defaults to 64, so a 64 in an expected
// level text means the note kept its own level, while values such as 90 come from the melody.
struct Note
{
    int start;
    int length;
    short pitch;
    signed char level = 64;
};

// Adds the notes in the order written. That order matters for notes with equal starts: the
// expected texts list them in the same order, and a tie in distance goes to the earlier one.
PhraseNoteList Make(int length, std::initializer_list<Note> notes)
{
    PhraseNoteList list(length);
    for (const Note& n : notes)
        list.AddEvent(PhraseNoteEvent(n.start, n.length, n.pitch, n.level));
    return list;
}

// "start+length:pitch" per note, in list order.
std::string Notes(const PhraseNoteList& list)
{
    std::string out;
    for (const PhraseNoteEvent& note : list.events)
    {
        if (!out.empty())
            out += ' ';
        // The pitch shown is renderedNote, not noteValue, because a scale or chord note's value is
        // a degree rather than a sounding pitch.
        out += std::to_string(note.start) + "+" + std::to_string(note.length) + ":" +
               std::to_string(note.renderedNote);
    }
    return out;
}

// Walks the list in the same order as Notes, so the nth level belongs to the nth note of that
// text.
std::string Levels(const PhraseNoteList& list)
{
    std::string out;
    for (const PhraseNoteEvent& note : list.events)
    {
        if (!out.empty())
            out += ' ';
        out += std::to_string(note.velocityLevel);
    }
    return out;
}

// Pitch numbers count semitones with C4 at 60, so distances can be read off directly: G3 is 5
// below C4 and E3 is 8 below.
constexpr short kE3 = 52;
constexpr short kG3 = 55;
constexpr short kC4 = 60;
constexpr short kD4 = 62;
constexpr short kE4 = 64;
constexpr short kG4 = 67;

} // namespace

// ---- ApplyMelody ----

TEST(PhraseNoteListMelodyTest, MelodyNotePullsTheNearestChordNote)
{
    struct Case
    {
        const char* name;
        bool affectAll;
        bool accents;
        const char* notes;
        const char* levels;
    };
    // Chord E3/G3/C4 over 0-1024, melody C4 0-512 at level 90.
    const Case cases[] = {
        {"chosen note only", false, false, "0+512:60 0+1024:52 0+1024:55", "90 64 64"},
        {"all notes cut", true, false, "0+512:60 0+512:52 0+512:55", "90 64 64"},
        {"all notes take the accent", true, true, "0+512:60 0+512:52 0+512:55", "90 90 90"},
        // Accents alone only work with the other notes affected.
        {"accents without all notes", false, true, "0+512:60 0+1024:52 0+1024:55", "90 64 64"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // C4 is at distance 0 from the melody, so it is the chosen note in every case. It ends at
        // 512 with the melody note, and its tail from 512 to 1024 has no melody above it and is
        // gone.
        PhraseNoteList list = Make(1024, {{0, 1024, kC4}, {0, 1024, kE3}, {0, 1024, kG3}});
        PhraseNoteList melody = Make(1024, {{0, 512, kC4, 90}});
        list.ApplyMelody(&melody, c.affectAll, c.accents, false);
        EXPECT_EQ(Notes(list), c.notes);
        EXPECT_EQ(Levels(list), c.levels);
        EXPECT_EQ(list.phraseLength, 1024);
    }
}

TEST(PhraseNoteListMelodyTest, ChosenNoteTakesTheMelodyPitchFieldsAndFlags)
{
    PhraseNoteList list = Make(1024, {{0, 512, kD4}, {0, 512, 58}});
    PhraseNoteEvent m;
    m.InitAsScaleNote(0, 512, 3, 1, -1);
    m.scaleSteps = 2;
    // The rendered pitch is set by hand, since the nearest note is searched by sounding pitch.
    // Without it the distances to 62 and 58 would not both be 2.
    m.renderedNote = kC4;
    m.velocityLevel = -2;
    m.flags |= kNoteSelected | kNoteMarkedForDeletion;
    PhraseNoteList melody(1024);
    melody.AddEvent(m);

    list.ApplyMelody(&melody, false, false, false);
    // 62 and 58 are equally near 60: the earlier in the list (62) is chosen.
    ASSERT_EQ(list.CountEvents(), 2);
    const PhraseNoteEvent* chosen = nullptr;
    const PhraseNoteEvent* other = nullptr;
    // Sorts the two notes by pitch instead of by index. If neither or both had become C4, one
    // pointer would stay null and an assertion below would stop the test before it is
    // dereferenced.
    for (const PhraseNoteEvent& note : list.events)
        (note.renderedNote == kC4 ? chosen : other) = &note;
    ASSERT_NE(chosen, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->renderedNote, 58);
    EXPECT_EQ(chosen->noteValue, 3);
    EXPECT_EQ(chosen->scaleSteps, 2);
    EXPECT_EQ(chosen->semitoneOffset, 1);
    EXPECT_EQ(chosen->octave, -1);
    // The level is taken over even with accents off, and a negative value passes through
    // unchanged.
    EXPECT_EQ(chosen->velocityLevel, -2);
    // The selection flag travels with the melody note but the deletion mark does not; a copied
    // mark would make the chosen note a candidate for removal.
    EXPECT_EQ(chosen->flags, (m.flags & ~kNoteMarkedForDeletion));
}

TEST(PhraseNoteListMelodyTest, EveryNoteOfTheChosenPitchTakesTheMelody)
{
    // A doubled C4 over E3, melody D4 0-512: both C4s are cut and moved,
    // their tails removed; E3 is farther and stays.
    PhraseNoteList list = Make(1024, {{0, 1024, kC4}, {0, 1024, kC4}, {0, 1024, kE3}});
    PhraseNoteList melody = Make(1024, {{0, 512, kD4, 90}});
    // D4 is 2 away from both C4s and 10 away from E3. Choosing by pitch rather than by a single
    // note is what keeps the doubled notes together.
    list.ApplyMelody(&melody, false, false, false);
    EXPECT_EQ(Notes(list), "0+512:62 0+512:62 0+1024:52");
    EXPECT_EQ(Levels(list), "90 90 64");
}

TEST(PhraseNoteListMelodyTest, RemoveHigherDropsNotesAboveTheMelody)
{
    struct Case
    {
        const char* name;
        bool affectAll;
        const char* notes;
    };
    // Chord C4/E4/G4 over 0-1024, melody E4 0-512.
    const Case cases[] = {
        {"not cut", false, "0+1024:60 0+512:64"},
        {"cut first", true, "0+512:60 0+512:64"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = Make(1024, {{0, 1024, kC4}, {0, 1024, kE4}, {0, 1024, kG4}});
        PhraseNoteList melody = Make(1024, {{0, 512, kE4}});
        // E4 is the chosen note, and G4 at 67 lies above 64. G4 disappears completely, even in the
        // cut case, where a leftover 512+512:67 would reveal a surviving tail. C4 is below the
        // melody, so just its length depends on affectAll.
        list.ApplyMelody(&melody, c.affectAll, false, true);
        EXPECT_EQ(Notes(list), c.notes);
    }
}

TEST(PhraseNoteListMelodyTest, LongNotesAreCutAtEachMelodyBoundary)
{
    struct Case
    {
        const char* name;
        PhraseNoteList melody;
        const char* notes;
    };
    // In the first case C4 is cut to 0-512 and its tail 512-1024 becomes the note that D4 pulls to
    // 62. With gaps, the stretches 256-512 and 768-1024 vanish. A melody starting at 1024 merely
    // touches the note's end, which is no overlap, so the note stays whole.
    Case cases[] = {
        // The tail split off by the first melody note is picked up by the second.
        {"two touching notes", Make(1024, {{0, 512, kC4}, {512, 512, kD4}}), "0+512:60 512+512:62"},
        // Parts in the gaps of the melody disappear.
        {"notes with gaps", Make(1024, {{0, 256, kC4}, {512, 256, kE4}}), "0+256:60 512+256:64"},
        {"melody after the notes", Make(2048, {{1024, 256, kC4}}), "0+1024:60"},
        {"empty melody", Make(1024, {}), "0+1024:60"},
        // A melody note without length covers no time.
        {"zero-length melody note", Make(1024, {{256, 0, kE4}}), "0+1024:60"},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = Make(1024, {{0, 1024, kC4}});
        list.ApplyMelody(&c.melody, false, false, false);
        EXPECT_EQ(Notes(list), c.notes);
    }

    // Only the final sort touches a list under an empty melody.
    PhraseNoteList unsorted = Make(1024, {{512, 256, kE4}, {0, 256, kC4}});
    PhraseNoteList empty(1024);
    // All three options are on, to show that none of them acts without a melody note.
    unsorted.ApplyMelody(&empty, true, true, true);
    EXPECT_EQ(Notes(unsorted), "0+256:60 512+256:64");
}

TEST(PhraseNoteListMelodyTest, ZeroLengthNoteCountsWhenItStartsInside)
{
    // The melody covers 0 up to but not including 512. The empty note at 256 is inside and becomes
    // 60; the one at 512 sits on the open end and keeps 64.
    PhraseNoteList list = Make(1024, {{256, 0, kG4}, {512, 0, kE4}});
    PhraseNoteList melody = Make(1024, {{0, 512, kC4}});
    list.ApplyMelody(&melody, false, false, false);
    EXPECT_EQ(Notes(list), "256+0:60 512+0:64");
}

TEST(PhraseNoteListMelodyTest, MelodyMayBeTheListItself)
{
    PhraseNoteList list = Make(1024, {{0, 512, kC4}, {256, 512, kE4}});
    list.ApplyMelody(&list, true, true, false);
    // The read copy keeps the melody fixed: under E4 the C4 is trimmed to
    // the E4's span, and the E4 tail cut off under C4 is picked up again.
    EXPECT_EQ(Notes(list), "256+256:60 256+256:64 512+256:64");
    PhraseNoteList unchanged = Make(1024, {{0, 512, kC4}});
    // A null melody is accepted and leaves the list as it was, whatever the options.
    unchanged.ApplyMelody(nullptr, true, true, true);
    EXPECT_EQ(Notes(unchanged), "0+512:60");
}

// ---- ApplyShape ----

TEST(PhraseNoteListMelodyTest, ShapePitchesLandOnTheRhythmOnsets)
{
    // The variation passes the list itself as the rhythm.
    PhraseNoteList list =
        Make(1024, {{0, 128, 40}, {256, 128, 41}, {512, 128, 42}, {768, 128, 43}});
    // Four shape notes meet four onsets, so they pair up in order. The shape gives pitch and
    // level, the rhythm gives start and length: the note 100+200 at level 10 comes out as 0+128.
    PhraseNoteList shape = Make(
        1024, {{100, 200, kC4, 10}, {300, 300, kD4, 20}, {600, 300, kE4, 30}, {900, 124, kG4, 40}});
    list.ApplyShape(&shape, &list);
    EXPECT_EQ(list.phraseLength, 1024);
    EXPECT_EQ(Notes(list), "0+128:60 256+128:62 512+128:64 768+128:67");
    EXPECT_EQ(Levels(list), "10 20 30 40");
}

TEST(PhraseNoteListMelodyTest, ShapeWithOtherCountsFollowsTheMatching)
{
    struct Case
    {
        const char* name;
        PhraseNoteList list;
        PhraseNoteList shape;
        const char* notes;
    };
    // These two lists are copied into the cases, so one case's edit cannot leak into another.
    const PhraseNoteList halves = Make(1024, {{0, 512, 40}, {512, 512, 41}});
    const PhraseNoteList quarters =
        Make(1024, {{0, 256, 40}, {256, 256, 41}, {512, 256, 42}, {768, 256, 43}});
    Case cases[] = {
        // Four shape notes on two onsets: the onsets pick the shape events
        // at 0 and 512, nearest to them; the others are dropped.
        {"more shape notes", halves,
         Make(1024, {{0, 256, kC4}, {256, 256, kD4}, {512, 256, kE4}, {768, 256, kG4}}),
         "0+512:60 512+512:64"},
        // Two shape notes on four touching onsets: each is struck again.
        {"fewer shape notes", quarters, Make(1024, {{0, 512, kC4}, {512, 512, kE4}}),
         "0+256:60 256+256:60 512+256:64 768+256:64"},
        {"empty shape", quarters, Make(1024, {}), ""},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.list.ApplyShape(&c.shape, &c.list);
        EXPECT_EQ(Notes(c.list), c.notes);
        // The phrase length survives even when an empty shape leaves no notes.
        EXPECT_EQ(c.list.phraseLength, 1024);
    }
}

TEST(PhraseNoteListMelodyTest, ShapeClearsTheDeletionMarkAndMayBeTheList)
{
    PhraseNoteList rhythm = Make(1024, {{0, 512, 40}, {512, 512, 41}});
    PhraseNoteList list = Make(1024, {{0, 256, kC4}, {256, 768, kE4}});
    // The marked E4 must still come out of the edit, moved from 256 to the second onset at 512.
    list.events.ItemAt(1).flags |= kNoteMarkedForDeletion;
    list.ApplyShape(&list, &rhythm);
    EXPECT_EQ(Notes(list), "0+512:60 512+512:64");
}

// ---- ApplyAndResetOctaveOffsets ----

TEST(PhraseNoteListMelodyTest, OctavesFoldIntoNoteValues)
{
    // Only the note counts matter for folding: one octave is worth 7 degrees in this scale and 3
    // in this chord.
    Scale scale;
    scale.noteCount = 7;
    BasicChord chord;
    chord.noteCount = 3;
    struct Case
    {
        const char* name;
        NoteFlag flags;
        int value, steps, octave;
        bool withScale, withChord;
        int expectValue, expectSteps, expectOctave;
    };
    // Absolute notes move 12 per octave: 60 + 12 = 72, while 120 + 24 = 144 is stored in a signed
    // byte as 144 - 256 = -112. The scale note gives 2 + 1 step + 7 = 10 and its steps are
    // cleared. The chord note gives 1 + 2 * 3 = 7 but keeps its step. With both flags set, a
    // missing scale blocks the fold even though a chord is given. Where nothing can be folded, the
    // octave stays in place rather than being lost.
    const Case cases[] = {
        {"absolute", kNoteAbsolute, 60, 0, 1, false, false, 72, 0, 0},
        {"absolute wraps in 8 bits", kNoteAbsolute, 120, 0, 2, true, true, -112, 0, 0},
        {"scale note", kNoteScale, 2, 1, 1, true, true, 10, 0, 0},
        {"scale note below", kNoteScale, 2, 0, -1, true, false, -5, 0, 0},
        {"scale note without scale", kNoteScale, 2, 1, 1, false, true, 2, 1, 1},
        {"chord note", kNoteChord, 1, 1, 2, false, true, 7, 1, 0},
        {"chord note with a scale", kNoteChord, 1, 0, 1, true, true, 4, 0, 0},
        {"chord and scale flags without scale", kNoteChord | kNoteScale, 1, 0, 1, false, true, 1, 0,
         1},
        {"chord note without chord", kNoteChord, 1, 0, 1, true, false, 1, 0, 1},
        {"other kind", kNoteSemitone, 5, 0, 1, true, true, 5, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list(1024);
        PhraseNoteEvent note;
        note.flags = c.flags;
        note.noteValue = static_cast<signed char>(c.value);
        note.scaleSteps = static_cast<signed char>(c.steps);
        note.octave = static_cast<signed char>(c.octave);
        list.AddEvent(note);
        list.ApplyAndResetOctaveOffsets(c.withScale ? &scale : nullptr,
                                        c.withChord ? &chord : nullptr);
        const PhraseNoteEvent& out = list.EventAt(0);
        EXPECT_EQ(out.noteValue, c.expectValue);
        EXPECT_EQ(out.scaleSteps, c.expectSteps);
        EXPECT_EQ(out.octave, c.expectOctave);
    }
}
