/*
 * Checks how a melody model built by hand is rendered into phrase note events, and how its setters
 * change the state that rendering reads. Letters hold notes, and sections name a letter for motive
 * and for rhythm by a number counted from 1. Render runs GenerateMelody and reduces the events to
 * start, length and degree for comparing. Positions count 256 units to a quarter note, so 1024 is
 * a 4/4 bar.
 */
#include "MelodyEditorSettings.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "PhraseDef.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Segment = MelodyEditorSettings::MelodySegment;

BasicNote Note(int position, int length, int pitch, int octave = 0)
{
    BasicNote note;
    note.position = position;
    note.length = length;
    note.note = pitch;
    note.octave = octave;
    note.velocity = 1.0f;
    return note;
}

// The order of calls numbers the letters: the first one added is letter 1, the second letter 2.
// The model is left holding the allocated objects, and the tests do not delete them.
void AddLetter(MelodyEditorSettings& model, int length, const std::vector<BasicNote>& notes)
{
    auto* list = new NoteList(length);
    for (const BasicNote& note : notes)
        list->notes.AddItem(note);
    model.letters.AddItem(new NoteListWithOptions(list));
}

// Motive and rhythm get the same letter, so a section plays its own rhythm until a test changes
// that. Letter 0 makes a rest. The returned pointer is the one stored in the model, so changes
// through it count in the next render.
Segment* AddSection(MelodyEditorSettings& model, int letter, int length)
{
    auto* section = new Segment();
    section->motive = letter;
    section->rhythm = letter;
    section->length = length;
    model.sections.AddItem(section);
    return section;
}

struct Rendered
{
    int start;
    int length;
    int degree;
};

// An edited value of -1 means that no section is being edited; otherwise it is a section index
// counted from 0.
std::vector<Rendered> Render(MelodyEditorSettings& model, int edited = -1, int* total = nullptr)
{
    TArray<PhraseNoteEvent> events;
    const int length = model.GenerateMelody(events, edited);
    if (total != nullptr)
        *total = length;
    std::vector<Rendered> out;
    for (const PhraseNoteEvent& e : events)
        out.push_back({e.start, e.length, e.noteValue});
    return out;
}

} // namespace

TEST(MelodyRenderingTest, EmptyModelRendersNothing)
{
    MelodyEditorSettings model;
    int total = -1;
    EXPECT_TRUE(Render(model, -1, &total).empty());
    EXPECT_EQ(0, total);
}

TEST(MelodyRenderingTest, SectionsFollowEachOtherAndRestsMoveLaterSections)
{
    MelodyEditorSettings model;
    AddLetter(model, 1024, {Note(0, 256, 2), Note(256, 256, 4)});
    AddSection(model, 1, 1024);
    AddSection(model, 0, 512); // rest
    AddSection(model, 1, 1024);
    int total = 0;
    const auto notes = Render(model, -1, &total);
    // 1024 + 512 + 1024 units. The rest adds no events but moves the third section to 1536, so its
    // second note lands at 1536 + 256 = 1792.
    EXPECT_EQ(2560, total);
    ASSERT_EQ(4u, notes.size());
    EXPECT_EQ(0, notes[0].start);
    EXPECT_EQ(256, notes[1].start);
    EXPECT_EQ(1536, notes[2].start);
    EXPECT_EQ(1792, notes[3].start);
    EXPECT_EQ(4, notes[3].degree);
    // A rest also gets an entry, one without notes, so the indexes here match those of the
    // sections.
    ASSERT_EQ(3, model.rendered_sections.CountItems());
    EXPECT_EQ(0, model.rendered_sections.ItemAt(1)->CountNotes());
}

TEST(MelodyRenderingTest, EventsAreScaleNotesWithVelocityAndOctaveOffset)
{
    MelodyEditorSettings model;
    AddLetter(model, 1024, {Note(0, 256, 3, 0), Note(256, 256, 1, -128)});
    AddSection(model, 1, 1024);
    // Added to the octave of each note: 0 becomes -1, while -128 - 1 = -129 wraps to -129 + 256 =
    // 127.
    model.octave_offset = -1;
    TArray<PhraseNoteEvent> events;
    model.GenerateMelody(events, -1);
    ASSERT_EQ(2, events.CountItems());
    EXPECT_EQ(kNoteScale, events.ItemAt(0).flags & (kNoteScale | kNoteChord | kNoteAbsolute));
    EXPECT_EQ(127, events.ItemAt(0).velocityLevel);
    EXPECT_EQ(-1, events.ItemAt(0).octave);
    // The octave byte wraps as an 8-bit value.
    EXPECT_EQ(127, events.ItemAt(1).octave);
}

TEST(MelodyRenderingTest, SelectedNotesAreMarkedOnlyInTheActiveSection)
{
    MelodyEditorSettings model;
    BasicNote selected = Note(0, 256, 0);
    selected.flags = BasicNote::kSelected;
    // Both sections play this one letter, so only active_section can tell the two events apart.
    AddLetter(model, 1024, {selected});
    AddSection(model, 1, 1024);
    Segment* second = AddSection(model, 1, 1024);
    model.active_section = second;
    TArray<PhraseNoteEvent> events;
    model.GenerateMelody(events, -1);
    ASSERT_EQ(2, events.CountItems());
    EXPECT_FALSE(events.ItemAt(0).IsSelected());
    EXPECT_TRUE(events.ItemAt(1).IsSelected());
}

TEST(MelodyRenderingTest, SwingMovesSecondEighthsAndEndsOnThem)
{
    struct Case
    {
        int start, length, wantStart, wantLength;
    };
    // The eighth at 128 moves to 170, about two thirds of the way to 256. Start and end move
    // separately: 128/128 ends at 256, which stays, leaving 256 - 170 = 86, while 0/128 keeps its
    // start and ends at 170. A note with both ends on multiples of 256 is unchanged.
    const Case cases[] = {
        {128, 128, 170, 86},
        {0, 128, 0, 170},
        {384, 256, 426, 256}, // moved to 426/214, then its end 640 follows the swing
        {256, 256, 256, 256},
    };
    for (const Case& c : cases)
    {
        MelodyEditorSettings model;
        model.rhythm_style = 2;
        AddLetter(model, 1024, {Note(c.start, c.length, 0)});
        AddSection(model, 1, 1024);
        const auto notes = Render(model);
        ASSERT_EQ(1u, notes.size());
        EXPECT_EQ(c.wantStart, notes[0].start) << c.start << "/" << c.length;
        EXPECT_EQ(c.wantLength, notes[0].length) << c.start << "/" << c.length;
    }
}

TEST(MelodyRenderingTest, MotiveNotesFromTheSectionLengthOnAreNotRendered)
{
    MelodyEditorSettings model;
    // The letter is twice as long as its section. A start of 1023 is still inside and 1024 is the
    // first one outside.
    AddLetter(model, 2048, {Note(0, 256, 0), Note(1023, 1, 1), Note(1024, 256, 2)});
    AddSection(model, 1, 1024);
    const auto notes = Render(model);
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(1023, notes[1].start);
}

TEST(MelodyRenderingTest, BorrowedRhythmCarriesTheMotivePitches)
{
    MelodyEditorSettings model;
    AddLetter(model, 1024, {Note(0, 512, 5), Note(512, 512, 7)});
    // The pitches here are all 0, so the 5 and 7 found below can only come from letter 1. The note
    // at 0 falls under the 5 that sounds from 0 to 512, the one at 512 under the 7 that starts
    // there.
    AddLetter(model, 1024, {Note(0, 256, 0), Note(256, 256, 0), Note(512, 512, 0)});
    Segment* section = AddSection(model, 1, 1024);
    section->rhythm = 2;
    const auto notes = Render(model);
    ASSERT_EQ(3u, notes.size());
    EXPECT_EQ(256, notes[1].start);
    EXPECT_EQ(5, notes[0].degree);
    EXPECT_EQ(7, notes[2].degree);
}

TEST(MelodyRenderingTest, MissingLettersRenderAsRestOrOwnRhythm)
{
    MelodyEditorSettings model;
    AddLetter(model, 1024, {Note(0, 256, 2)});
    // Neither 12 nor -3 names a letter, but both sections still take up their time: 1024 + 512 =
    // 1536, where the third section starts.
    AddSection(model, 12, 1024);
    AddSection(model, -3, 512);
    Segment* ownRhythm = AddSection(model, 1, 1024);
    // Unlike a missing motive, a missing rhythm does not silence the section: it falls back to the
    // rhythm of its motive letter.
    ownRhythm->rhythm = 12;
    int total = 0;
    const auto notes = Render(model, -1, &total);
    EXPECT_EQ(2560, total);
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ(1536, notes[0].start);
}

TEST(MelodyRenderingTest, EditedSectionIsPlainAndGetsNoLeadInNotes)
{
    MelodyEditorSettings model;
    AddLetter(model, 1024, {Note(0, 1024, 4)});
    AddSection(model, 1, 1024);
    Segment* edited = AddSection(model, 1, 1024);
    // Caesura positions count from the start of the section, so the note of 1024 units is cut to
    // 256.
    edited->caesura_start = 256;
    edited->caesura_end = 1024;
    edited->caesura_kind = 1;
    Segment* next = AddSection(model, 1, 1024);
    // One lead-in note of 128 units. It belongs to section 3 but sounds before it, at 2048 - 128 =
    // 1920, in the gap left by the caesura.
    next->AddNewVariation(MelodyEditorSettings::kLeadInNotes, 1, 128, 0, 0.0f, 0.0f);
    model.RecalculateNoteRange(nullptr);

    // Rendered normally: the caesura cuts section 2 and section 3 writes its
    // lead-in note into the end of it.
    auto notes = Render(model, -1);
    ASSERT_EQ(4u, notes.size());
    EXPECT_EQ(1024, notes[1].start);
    EXPECT_EQ(256, notes[1].length);
    EXPECT_EQ(1024 + 896, notes[2].start);

    // Edited: section 2 keeps its one plain note.
    notes = Render(model, 1);
    // Index 1 is the second section. Its caesura is ignored and section 3 writes nothing into it,
    // so three notes remain.
    ASSERT_EQ(3u, notes.size());
    EXPECT_EQ(1024, notes[1].start);
    EXPECT_EQ(1024, notes[1].length);
    EXPECT_EQ(2048, notes[2].start);
}

TEST(MelodyRenderingTest, GlobalSettersReachEverySection)
{
    MelodyEditorSettings model;
    AddSection(model, 1, 1024);
    AddSection(model, 1, 1024);
    model.SetGlobalNoteLength(128);
    model.SetGlobalVelocity(0.5f);
    for (int i = 0; i < 2; i++)
    {
        EXPECT_EQ(128, model.sections.ItemAt(i)->note_length);
        EXPECT_FLOAT_EQ(0.5f, model.sections.ItemAt(i)->velocity);
    }
}

TEST(MelodyRenderingTest, VelocityRandomnessReseedsOnlyOnChange)
{
    MelodyEditorSettings model;
    AddLetter(model, 1024, {Note(0, 256, 0), Note(256, 256, 1), Note(512, 256, 2)});
    AddSection(model, 1, 1024);
    model.SetGlobalVelocity(0.5f);

    const rnd_context before = model.velocity_seed;
    // A new value draws a new seed for the model and hands the seed and the amount on to the
    // section.
    model.SetGlobalVelocityRandomness(0.6f);
    const rnd_context seeded = model.velocity_seed;
    EXPECT_FALSE(seeded.s0 == before.s0 && seeded.s1 == before.s1);
    EXPECT_EQ(seeded.s0, model.sections.ItemAt(0)->velocity_seed.s0);
    EXPECT_FLOAT_EQ(0.6f, model.sections.ItemAt(0)->velocity_randomness);

    TArray<PhraseNoteEvent> first;
    model.GenerateMelody(first, -1);
    // Setting the value it already has must keep the seed, or the same melody would come out with
    // other velocities.
    model.SetGlobalVelocityRandomness(0.6f);
    EXPECT_EQ(seeded.s0, model.velocity_seed.s0);
    EXPECT_EQ(seeded.s1, model.velocity_seed.s1);
    TArray<PhraseNoteEvent> second;
    model.GenerateMelody(second, -1);
    ASSERT_EQ(3, second.CountItems());
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(first.ItemAt(i).velocityLevel, second.ItemAt(i).velocityLevel);
}

TEST(MelodyRenderingTest, SetGlobalChordsGivesDegreesOnTheScale)
{
    Scale major;
    major.SetToCMajor();
    ChordProgression progression;
    const struct
    {
        int root;
        bool minor;
    } chords[] = {{9, true}, {5, false}, {0, false}, {7, false}};
    for (const auto& c : chords)
    {
        BasicChord chord;
        chord.SetTo(static_cast<short>(c.root), c.minor);
        // The calls differ only in the chord, yet the chords end up one after another, 1024 units
        // apart, in the order they were added.
        progression.AddChordAt(&chord, 0, 1024);
    }
    MelodyEditorSettings model;
    model.SetGlobalChords(true, &progression, &major);
    EXPECT_TRUE(model.chords_followed);
    ASSERT_EQ(4, model.chord_degrees.CountItems());
    const int roots[] = {5, 3, 0, 4};
    // Degrees count from 0 at C and are listed in rising order, not from the chord root. A minor
    // is A, C, E, or 5, 0, 2, sorted to 0, 2, 5; G major gives 4, 6, 1, sorted to 1, 4, 6. The
    // root is kept apart in root_degree.
    const std::vector<int> degrees[] = {{0, 2, 5}, {0, 3, 5}, {0, 2, 4}, {1, 4, 6}};
    for (int i = 0; i < 4; i++)
    {
        const chord_note_degrees& c = model.chord_degrees.ItemAt(i);
        EXPECT_EQ(i * 1024, c.start);
        EXPECT_EQ(1024, c.length);
        EXPECT_EQ(roots[i], c.root_degree);
        std::vector<int> got;
        for (const scale_note_and_offset& n : c.notes)
            got.push_back(n.degree);
        EXPECT_EQ(degrees[i], got) << i;
    }

    ChordProgression empty;
    // The degrees are rebuilt from the progression given, so an empty one leaves none of the four
    // earlier chords.
    model.SetGlobalChords(false, &empty, &major);
    EXPECT_FALSE(model.chords_followed);
    EXPECT_TRUE(model.chord_degrees.IsEmpty());
}

TEST(MelodyRenderingTest, RecalculateNoteRangeKeepsRangeForAnEmptyScale)
{
    MelodyEditorSettings model;
    AddSection(model, 1, 1024);
    Scale major;
    major.SetToCMajor();
    model.RecalculateNoteRange(&major);
    EXPECT_EQ(7, model.scale_note_count);
    EXPECT_EQ(-7, model.note_range_steps[0]); // MIDI 48 is C one octave down
    EXPECT_EQ(7, model.note_range_steps[1]);
    EXPECT_EQ(7, model.sections.ItemAt(0)->scale_note_count);

    Scale empty;
    // MIDI 60 is step 0, so a recalculation would raise the lower end from -7 to 0. A scale
    // without notes has to leave the old steps and note count in place instead.
    model.note_range[0] = 60;
    model.RecalculateNoteRange(&empty);
    EXPECT_EQ(7, model.scale_note_count);
    EXPECT_EQ(-7, model.note_range_steps[0]);
}

TEST(MelodyRenderingTest, SetupFromPhraseDefMakesOneSectionAndLetter)
{
    MelodyEditorSettings model;
    model.SetupFromPhraseDef(nullptr);
    EXPECT_EQ(0, model.CountSections());

    PhraseDef def;
    def.length = 2048;
    PhraseNoteEvent a;
    a.InitAsScaleNote(0, 512, -2, 1, 1);
    a.velocityLevel = 100;
    def.noteList.AddEvent(a);
    PhraseNoteEvent b;
    b.InitAsScaleNote(512, 256, 4, 0, 0);
    // Level 0 does not become silence: the letter's note gets velocity 0.5. Level 100 of the first
    // event is divided by 127, which gives about 0.79.
    b.velocityLevel = 0;
    def.noteList.AddEvent(b);

    // This section must be gone afterwards, since the setup replaces the content and does not
    // append to it.
    AddSection(model, 1, 99);
    model.SetupFromPhraseDef(&def);
    ASSERT_EQ(1, model.CountSections());
    ASSERT_EQ(1, model.CountLetters());
    const Segment* section = model.sections.ItemAt(0);
    EXPECT_EQ(1, section->motive);
    EXPECT_EQ(1, section->rhythm);
    EXPECT_EQ(2048, section->length);
    const NoteListWithOptions* letter = model.letters.ItemAt(0);
    EXPECT_FALSE(letter->generated);
    EXPECT_EQ(2048, letter->notes->length);
    ASSERT_EQ(2, letter->notes->CountNotes());
    const BasicNote& first = letter->notes->notes.ItemAt(0);
    EXPECT_EQ(-2, first.note);
    EXPECT_EQ(0, first.semitone);
    EXPECT_EQ(1, first.octave);
    EXPECT_FLOAT_EQ(100.0f / 127.0f, first.velocity);
    EXPECT_FLOAT_EQ(0.5f, letter->notes->notes.ItemAt(1).velocity);
    // Options made from the model's ranges.
    EXPECT_GE(letter->rhythm_options.density, model.rhythm_density[0]);
    EXPECT_LT(letter->rhythm_options.density, model.rhythm_density[1]);
    // The options point at the chord list of the model itself and hold no copy, so they see later
    // chord changes and the pointer is valid only while this model lives.
    EXPECT_EQ(&model.chord_degrees, letter->melody_options.chord_degrees);
}
