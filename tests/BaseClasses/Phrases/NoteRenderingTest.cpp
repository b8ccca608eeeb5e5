// Rendering single notes against a chord and scale, the transposition of
// chord pitches and scale degrees, the note degree bytes, and the conversion
// of pitches back into relative notes.
#include "NoteRendering.h"

#include "BasicChord.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace
{

using render_test::CMajor;
using render_test::MakeChord;
using render_test::MakeScale;

// Sets the fields directly, so a test can combine flags freely. The numbers are narrowed to signed
// char and must lie within -128 to 127.
PhraseNoteEvent Note(NoteFlag flags, int value, int steps = 0, int semitones = 0, int octave = 0)
{
    PhraseNoteEvent note;
    note.flags = flags;
    note.noteValue = static_cast<signed char>(value);
    note.scaleSteps = static_cast<signed char>(steps);
    note.semitoneOffset = static_cast<signed char>(semitones);
    note.octave = static_cast<signed char>(octave);
    return note;
}

// ApplyTransposeV2 works in place; taking the pitches by value gives it a copy, so the table row
// passed in stays as written.
std::vector<short> Transposed(std::vector<short> pitches, TransposeMode mode, int amount,
                              bool guitar = false)
{
    ApplyTransposeV2(mode, amount, static_cast<int>(pitches.size()), pitches.data(), guitar);
    return pitches;
}

// Restores the process-wide switches a test changes.
class Settings
{
public:
    // Must be constructed before the test assigns either switch, as it saves the values found at
    // that moment.
    Settings() : m_color(v47_color_chord_notes), m_guitar(app_allow_transposition_in_guitar_track)
    {
    }
    // Runs also when a failed ASSERT leaves the test early, so a changed switch cannot leak into
    // the next test.
    ~Settings()
    {
        v47_color_chord_notes = m_color;
        app_allow_transposition_in_guitar_track = m_guitar;
    }

private:
    int m_color;
    int m_guitar;
};

struct RenderCase
{
    const char* what;
    NoteFlag flags;
    int value;
    int steps;
    int semitones;
    int octave;
    // Decides whether a note with kNoteExtendedChord may use an index beyond the chord or scale;
    // plain notes wrap into other octaves either way.
    bool allowOutOfRange;
    // -1000 stands for no pitch. Offsets may still be added to it, so a refused note can also come
    // back as -988.
    int expected;
    bool extension; // flag 0x2000 afterwards
};

TEST(RenderSingleEventV2Test, PitchByKindOnTriadAndMajorScale)
{
    // The chord is 60, 64, 67. Indexes wrap by octave: 5 is 3 + 2, so 67 + 12 = 79, and -4 is two
    // octaves under index 2, 67 - 24 = 43. Counting from the top starts an octave higher, giving
    // 55. Scale degrees wrap by seven the same way. The semitone offset comes before the snap: 60
    // + 1 is off the scale and goes to 62, and the octave makes 74. A refused index still gains
    // its octave, -1000 + 12, while a note marked for deletion gains nothing.
    const RenderCase cases[] = {
        {"chord index 0", kNoteChord, 0, 0, 0, 0, false, 60, false},
        {"chord index 2", kNoteChord, 2, 0, 0, 0, false, 67, false},
        {"no flags is a chord note", 0, 1, 0, 0, 0, false, 64, false},
        {"chord index past the chord", kNoteChord, 3, 0, 0, 0, false, 72, false},
        {"chord index 5", kNoteChord, 5, 0, 0, 0, false, 79, false},
        {"extended index allowed", kNoteChord | kNoteExtendedChord, 3, 0, 0, 0, true, 72, true},
        {"extended index refused", kNoteChord | kNoteExtendedChord, 3, 0, 0, 0, false, -1000,
         false},
        {"index -1", kNoteChord, -1, 0, 0, 0, false, 55, false},
        {"index -4", kNoteChord, -4, 0, 0, 0, false, 43, false},
        {"index -1 from the top", kNoteChord | kNoteFromTop, -1, 0, 0, 0, false, 67, false},
        {"index -4 from the top", kNoteChord | kNoteFromTop, -4, 0, 0, 0, false, 55, false},
        {"chord note an octave up", kNoteChord, 0, 0, 0, 1, false, 72, false},
        {"chord note with semitone", kNoteChord, 0, 0, 1, 0, false, 61, false},
        {"chord note one scale step up", kNoteChord, 1, 1, 0, 0, false, 65, false},
        {"chord note two scale steps down", kNoteChord, 0, -2, 0, 0, false, 57, false},
        {"refused index keeps its octave", kNoteChord | kNoteExtendedChord, 3, 0, 0, 1, false, -988,
         false},
        {"semitone note", kNoteSemitone, 50, 0, 0, 0, false, 50, false},
        {"absolute note", kNoteAbsolute, 64, 0, 0, 0, false, 64, false},
        {"absolute note step up", kNoteAbsolute, 64, 1, 0, 0, false, 65, false},
        {"absolute note step down", kNoteAbsolute, 64, -1, 0, 0, false, 62, false},
        {"absolute from C two steps down", kNoteAbsolute, 60, -2, 0, 0, false, 57, false},
        {"scale degree 0", kNoteScale, 0, 0, 0, 0, false, 60, false},
        {"scale degree 7", kNoteScale, 7, 0, 0, 0, false, 72, false},
        {"scale degree 9", kNoteScale, 9, 0, 0, 0, false, 76, false},
        {"scale degree -1", kNoteScale, -1, 0, 0, 0, false, 59, false},
        {"scale degree -8", kNoteScale, -8, 0, 0, 0, false, 47, false},
        {"scale degree -1 from the top", kNoteScale | kNoteFromTop, -1, 0, 0, 0, false, 71, false},
        {"scale degree -8 from the top", kNoteScale | kNoteFromTop, -8, 0, 0, 0, false, 59, false},
        {"extended degree allowed", kNoteScale | kNoteExtendedChord, 7, 0, 0, 0, true, 72, true},
        {"extended degree refused", kNoteScale | kNoteExtendedChord, 7, 0, 0, 0, false, -1000,
         false},
        {"snap 61 ties upward", kNoteAbsolute | kNoteSnapToScale, 61, 0, 0, 0, false, 62, false},
        {"snap 66 ties upward", kNoteAbsolute | kNoteSnapToScale, 66, 0, 0, 0, false, 67, false},
        {"snap after the semitone offset", kNoteScale | kNoteSnapToScale, 0, 0, 1, 1, false, 74,
         false},
        {"marked for deletion has no pitch", kNoteChord | kNoteMarkedForDeletion, 0, 1, 1, 1, false,
         -1000, false},
    };
    for (const RenderCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Made anew for each row because rendering writes into the chord.
        BasicChord chord = MakeChord({0, 4, 7});
        Scale scale = CMajor();
        PhraseNoteEvent note = Note(c.flags, c.value, c.steps, c.semitones, c.octave);
        note.flags |= kNoteRenderedAsExtension; // stale mark of an earlier rendering
        // After the scale come transpose, allowOutOfRange, the mode, the amount and renderChord.
        // Transposition is off here, so only the note's own fields shape the pitch.
        EXPECT_EQ(c.expected, RenderSingleEventV2(&note, &chord, &scale, false, c.allowOutOfRange,
                                                  kTransposeOff, 0, true));
        EXPECT_EQ(c.extension, (note.flags & kNoteRenderedAsExtension) != 0);
    }
}

TEST(RenderSingleEventV2Test, ChordWiderThanAnOctaveStacksExtensionsHigher)
{
    // The notes span 16 semitones, more than an octave. Index 3 as a plain octave of the root
    // would be 60, below the top note 64; an extension gains a further octave and lands at 72,
    // above the chord.
    BasicChord chord = MakeChord({0, 7, 16}, 0, 4); // 48, 55, 64
    Scale scale = CMajor();
    PhraseNoteEvent note = Note(kNoteChord | kNoteExtendedChord, 3);
    EXPECT_EQ(72, RenderSingleEventV2(&note, &chord, &scale, false, true, kTransposeOff, 0, true));
    // Without the extension flag the octave is not added.
    note = Note(kNoteChord, 3);
    // Extensions are still allowed in this call, so the missing flag alone makes the difference.
    EXPECT_EQ(60, RenderSingleEventV2(&note, &chord, &scale, false, true, kTransposeOff, 0, true));
}

TEST(RenderSingleEventV2Test, SnapPrefersTheNearerScaleNote)
{
    BasicChord chord = MakeChord({0, 4, 7});
    // In a major scale an outside note is one semitone from both neighbours, so only ties can
    // occur. The three-semitone gaps E to G and A to C in this scale allow unequal distances.
    Scale pentatonic = MakeScale({0, 2, 4, 7, 9});
    PhraseNoteEvent note = Note(kNoteAbsolute | kNoteSnapToScale, 65); // F: E 1 below, G 2 above
    EXPECT_EQ(
        64, RenderSingleEventV2(&note, &chord, &pentatonic, false, false, kTransposeOff, 0, true));
    note = Note(kNoteAbsolute | kNoteSnapToScale, 70); // Bb: A 1 below, nothing above in the octave
    EXPECT_EQ(
        69, RenderSingleEventV2(&note, &chord, &pentatonic, false, false, kTransposeOff, 0, true));
    note = Note(kNoteAbsolute | kNoteSnapToScale, 66); // F#: G 1 above, E 2 below
    EXPECT_EQ(
        67, RenderSingleEventV2(&note, &chord, &pentatonic, false, false, kTransposeOff, 0, true));
}

TEST(RenderSingleEventV2Test, OtherKindsAndMissingInputs)
{
    BasicChord chord = MakeChord({0, 4, 7});
    // The bass is kept apart from the chord notes: a bass note gives 60 + 4 = 64 whatever its
    // index.
    chord.bass = 4;
    Scale scale = CMajor();
    PhraseNoteEvent bass = Note(kNoteBass, 0);
    EXPECT_EQ(64, RenderSingleEventV2(&bass, &chord, &scale, false, false, kTransposeOff, 0, true));

    // A note of no known kind keeps its last rendered note.
    PhraseNoteEvent other = Note(kNoteSelected, 3);
    // kNoteSelected names no kind, yet differs from having no flags at all, which renders as a
    // chord note. The value 3 plays no part in the result.
    other.renderedNote = 71;
    EXPECT_EQ(71,
              RenderSingleEventV2(&other, &chord, &scale, false, false, kTransposeOff, 0, true));

    // A missing chord, scale or note ends with -1000, even though index 0 of a chord would not
    // need the scale to find its pitch.
    PhraseNoteEvent note = Note(kNoteChord, 0);
    EXPECT_EQ(-1000,
              RenderSingleEventV2(&note, nullptr, &scale, false, false, kTransposeOff, 0, true));
    EXPECT_EQ(-1000,
              RenderSingleEventV2(&note, &chord, nullptr, false, false, kTransposeOff, 0, true));
    EXPECT_EQ(-1000,
              RenderSingleEventV2(nullptr, &chord, &scale, false, false, kTransposeOff, 0, true));
    // A chord without notes counts as missing for a chord note, so the index is never wrapped by a
    // size of zero.
    BasicChord empty;
    EXPECT_EQ(-1000,
              RenderSingleEventV2(&note, &empty, &scale, false, false, kTransposeOff, 0, true));

    // Without renderChord the chord's earlier rendering is used as it is.
    BasicChord stale = MakeChord({0, 4, 7});
    stale.RenderNotes(&scale);
    // Slot 0 would be 60 after a new rendering, so the 48 returned below proves that the stored
    // notes were used. A caller passing false must have rendered the chord itself.
    stale.renderedNotes[0] = 48;
    EXPECT_EQ(48,
              RenderSingleEventV2(&note, &stale, &scale, false, false, kTransposeOff, 0, false));

    // A scale without notes gives scale degrees no pitch and walks no steps.
    Scale emptyScale = MakeScale({});
    PhraseNoteEvent degree = Note(kNoteScale, 2);
    EXPECT_EQ(-1000, RenderSingleEventV2(&degree, &chord, &emptyScale, false, false, kTransposeOff,
                                         0, true));
    // Both the three steps and the snap are skipped, since neither has a scale note to go to; the
    // pitch 61 comes back as it was.
    PhraseNoteEvent stepped = Note(kNoteAbsolute | kNoteSnapToScale, 61, 3);
    EXPECT_EQ(61, RenderSingleEventV2(&stepped, &chord, &emptyScale, false, false, kTransposeOff, 0,
                                      true));
}

// Far below 0 the scale-step walk still ends on the scale's pitch classes,
// also on a scale without C; a refused note stays without pitch.
TEST(RenderSingleEventV2Test, ScaleStepsFarBelowZero)
{
    struct Case
    {
        const char* what;
        NoteFlag flags;
        int value;
        int steps;
        int expected;
    };
    // In C++ -128 % 12 is -8, so the pitch class must be brought back to 0 to 11: -128 is an E,
    // and one step down is D at -130. The -1000 of a refused note is walked like a pitch too. It
    // is a G sharp, with G at -1001 below and A at -999 above, both still far from real notes.
    const Case cases[] = {
        {"absolute -128 down a step", kNoteAbsolute, -128, -1, -130},
        {"refused index down a step", kNoteChord | kNoteExtendedChord, 3, -1, -1001},
        {"refused index up a step", kNoteChord | kNoteExtendedChord, 3, 1, -999},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasicChord chord = MakeChord({0, 4, 7}, 2);
        Scale dMajor = MakeScale({0, 2, 4, 5, 7, 9, 11}, 2);
        PhraseNoteEvent note = Note(c.flags, c.value, c.steps);
        EXPECT_EQ(c.expected, RenderSingleEventV2(&note, &chord, &dMajor, false, false,
                                                  kTransposeOff, 0, true));
    }
}

TEST(RenderSingleEventV2Test, Transposition)
{
    struct Case
    {
        const char* what;
        NoteFlag flags;
        int value;
        TransposeMode mode;
        int amount;
        int expected;
    };
    // If mode 1 kept its slots, index 0 up 2 would give 72; sorting makes it 64. Scale notes turn
    // semitones into scale steps. In mode 2, two semitones down from C pass only B, so degree 2
    // drops by one to D, 62. In mode 1, one semitone up from E is F, 65, where the same amount
    // from C would find no note. Mode 3 differs by kind: a chord needs an amount of 6 to move an
    // octave, a scale note moves at 1.
    const Case cases[] = {
        // Chord notes follow the re-voiced chord, always sorted.
        {"chord mode 2 up 2", kNoteChord, 0, kTransposeSorted, 2, 64},
        {"chord mode 1 up 2 is sorted too", kNoteChord, 0, kTransposeInversion, 2, 64},
        {"chord top mode 1 up 2", kNoteChord, 2, kTransposeInversion, 2, 72},
        {"chord mode 1 down 1", kNoteChord, 0, kTransposeInversion, -1, 55},
        {"chord mode 3 up 5 stays", kNoteChord, 0, kTransposeWholeOctaves, 5, 60},
        {"chord mode 3 up 6", kNoteChord, 0, kTransposeWholeOctaves, 6, 72},
        {"chord mode 0 stays", kNoteChord, 0, kTransposeOff, 7, 60},
        // The bass note moves as a chord of one note: up by an octave.
        {"bass mode 2 up 2", kNoteBass, 0, kTransposeSorted, 2, 72},
        {"absolute plus amount", kNoteAbsolute, 60, kTransposeSorted, 5, 65},
        {"fixed pitch stays", kNoteAbsolute | kNoteFixedPitch, 60, kTransposeSorted, 5, 60},
        // Scale notes walk the scale from the base note (mode 2) or from
        // their own degree (mode 1).
        {"scale mode 2 up 2", kNoteScale, 0, kTransposeSorted, 2, 62},
        {"scale mode 2 down 1", kNoteScale, 0, kTransposeSorted, -1, 59},
        {"scale mode 2 down 2", kNoteScale, 2, kTransposeSorted, -2, 62},
        {"scale mode 1 from E up 1", kNoteScale, 2, kTransposeInversion, 1, 65},
        {"scale mode 3 up 1", kNoteScale, 0, kTransposeWholeOctaves, 1, 72},
        {"scale mode 3 down 1", kNoteScale, 0, kTransposeWholeOctaves, -1, 48},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new chord for each row lets the check on slot 0 below see any transposed pitch written
        // back into it.
        BasicChord chord = MakeChord({0, 4, 7});
        Scale scale = CMajor();
        PhraseNoteEvent note = Note(c.flags, c.value);
        EXPECT_EQ(c.expected,
                  RenderSingleEventV2(&note, &chord, &scale, true, false, c.mode, c.amount, true));
        // The chord itself is not transposed.
        EXPECT_EQ(60, chord.renderedNotes[0]);
    }
    // Without the transpose argument an absolute note ignores the amount.
    BasicChord chord = MakeChord({0, 4, 7});
    Scale scale = CMajor();
    PhraseNoteEvent note = Note(kNoteAbsolute, 60);
    // Mode and amount are both set, so the false argument alone holds the pitch at 60.
    EXPECT_EQ(60,
              RenderSingleEventV2(&note, &chord, &scale, false, false, kTransposeSorted, 5, true));
}

// The new pitch is only returned, not stored in the note. The degree bytes are taken from the
// stored 64, the chord's third, although the call returns 60. A caller must store the result
// before the bytes can describe it.
TEST(RenderSingleEventV2Test, FillsNoteDegreeFromTheStoredRenderedNote)
{
    BasicChord chord = MakeChord({0, 4, 7});
    Scale scale = CMajor();
    PhraseNoteEvent note = Note(kNoteChord, 0);
    note.renderedNote = 64; // left from an earlier rendering
    EXPECT_EQ(60, RenderSingleEventV2(&note, &chord, &scale, false, false, kTransposeOff, 0, true));
    EXPECT_EQ(64, note.renderedNote);
    EXPECT_EQ(2, note.noteClass);
    EXPECT_EQ(1, note.noteClassIndex);
    EXPECT_EQ(3, note.noteClassDegree);
}

// The class is 2 for a chord note, 1 for a scale note and 0 for a note outside both. The index
// follows from it: position in the chord, scale degree, or the pitch itself.
struct DegreeCase
{
    const char* what;
    NoteFlag flags;
    int rendered;
    // Goes into v47_color_chord_notes before the degree is calculated.
    int colorSetting;
    int noteClass;
    int index;
    // Chord notes count from one, so the third is 3; scale notes count from zero, so D in C major
    // is 1.
    int degree;
    int accidental;
};

TEST(CalculateNoteDegreeTest, ChordScaleAndOutsideNotes)
{
    // The octave does not matter: 79 is a G like 67 and matches chord index 2. A chord note that
    // misses the chord falls back to the scale, but a scale note is not raised to a chord note
    // unless the setting is 2. That setting names the degree against the chord root and leaves the
    // index alone, so -7 survives; C sharp becomes a lowered 2.
    const DegreeCase cases[] = {
        {"chord note E is the third", kNoteChord, 64, 0, 2, 1, 3, 0},
        {"absolute G is the fifth", kNoteAbsolute, 79, 0, 2, 2, 5, 0},
        {"chord note off the chord is a scale note", kNoteChord, 62, 0, 1, 1, 1, 0},
        {"scale note on the chord stays a scale note", kNoteScale, 64, 0, 1, 2, 2, 0},
        {"out of scale", kNoteScale, 61, 0, 0, 61, 0, 1},
        {"coloured as chord note", kNoteScale, 62, 2, 2, -7, 2, 0},
        {"coloured flat ninth", kNoteScale, 61, 2, 2, -7, 2, -1},
    };
    // Declared ahead of the loop, which overwrites the colour switch on each pass.
    Settings settings;
    for (const DegreeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        v47_color_chord_notes = c.colorSetting;
        BasicChord chord = MakeChord({0, 4, 7});
        Scale scale = CMajor();
        // CalculateNoteDegree is called directly here, without RenderSingleEventV2, so the test
        // renders the chord itself.
        chord.RenderNotes(&scale);
        PhraseNoteEvent note = Note(c.flags, 0);
        note.renderedNote = static_cast<int16_t>(c.rendered);
        note.noteClassIndex = -7; // kept where nothing sets it
        note.CalculateNoteDegree(&chord, &scale);
        EXPECT_EQ(c.noteClass, note.noteClass);
        EXPECT_EQ(c.index, note.noteClassIndex);
        EXPECT_EQ(c.degree, note.noteClassDegree);
        EXPECT_EQ(c.accidental, note.degreeAccidental);
    }
}

// The chord's pitch classes count from its root and the scale's from its
// base note: a D major chord on G major.
TEST(CalculateNoteDegreeTest, FollowsTheChordRootAndTheScaleBase)
{
    // Each pitch is reduced by its own base. F sharp against the chord is 66 - 2 = 64, pitch class
    // 4, the third; against the scale it is 66 - 7 = 59, pitch class 11, degree 6. C is 60 - 7 =
    // 53, class 5, degree 3.
    const DegreeCase cases[] = {
        {"absolute F# is the third of D", kNoteAbsolute, 66, 0, 2, 1, 3, 0},
        {"chord note A is the fifth", kNoteChord, 57, 0, 2, 2, 5, 0},
        {"scale note F# is degree 6 of G", kNoteScale, 66, 0, 1, 6, 6, 0},
        {"scale note G is degree 0", kNoteScale, 67, 0, 1, 0, 0, 0},
        {"chord note C off the chord is degree 3", kNoteChord, 60, 0, 1, 3, 3, 0},
    };
    for (const DegreeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasicChord chord = MakeChord({0, 4, 7}, 2);
        Scale gMajor = MakeScale({0, 2, 4, 5, 7, 9, 11}, 7);
        chord.RenderNotes(&gMajor);
        PhraseNoteEvent note = Note(c.flags, 0);
        note.renderedNote = static_cast<int16_t>(c.rendered);
        note.CalculateNoteDegree(&chord, &gMajor);
        EXPECT_EQ(c.noteClass, note.noteClass);
        EXPECT_EQ(c.index, note.noteClassIndex);
        EXPECT_EQ(c.degree, note.noteClassDegree);
        EXPECT_EQ(c.accidental, note.degreeAccidental);
    }
    // F lies outside G major: class 0 and the pitch's low byte as index.
    BasicChord chord = MakeChord({0, 4, 7}, 2);
    Scale gMajor = MakeScale({0, 2, 4, 5, 7, 9, 11}, 7);
    chord.RenderNotes(&gMajor);
    PhraseNoteEvent note = Note(kNoteChord, 0);
    // From D this is class 3 and from G class 10; neither the chord nor the scale has it.
    note.renderedNote = 65;
    note.CalculateNoteDegree(&chord, &gMajor);
    EXPECT_EQ(0, note.noteClass);
    EXPECT_EQ(65, note.noteClassIndex);
}

TEST(CalculateNoteDegreeTest, MissingChordOrScaleSkipsTheirParts)
{
    Scale scale = CMajor();
    PhraseNoteEvent note = Note(kNoteChord, 0);
    note.renderedNote = 62;
    // With no chord to match, even a note flagged as a chord note is placed by the scale: D is
    // degree 1.
    note.CalculateNoteDegree(nullptr, &scale);
    EXPECT_EQ(1, note.noteClass);
    EXPECT_EQ(1, note.noteClassIndex);

    PhraseNoteEvent untouched = Note(kNoteScale, 0);
    untouched.renderedNote = 62;
    // Values that a calculation would not give for this note, so that keeping them shows nothing
    // was written.
    untouched.noteClass = 2;
    untouched.noteClassDegree = 9;
    untouched.CalculateNoteDegree(nullptr, nullptr);
    EXPECT_EQ(2, untouched.noteClass);
    EXPECT_EQ(9, untouched.noteClassDegree);
}

TEST(ApplyTransposeV2Test, InversionWalkAndOctaves)
{
    struct Case
    {
        const char* what;
        std::vector<short> pitches;
        TransposeMode mode;
        int amount;
        std::vector<short> expected;
    };
    // Going up, the lowest note rises by octaves until it passes the highest: 48 skips 60, which
    // is under 64, and lands on 72. Of two equal notes the first goes to 72, and the second must
    // then pass it to reach 84. The amount is in semitones, not moves: 2 moves one note, 12 moves
    // all three. Down 5 takes 67 to 55 and 64 to 52. Mode 3 rounds to the nearest octave with
    // halves going outward, so 5 gives none, 6 one and 18 two.
    const Case cases[] = {
        {"mode 1 up 2 keeps slots", {60, 64, 67}, kTransposeInversion, 2, {72, 64, 67}},
        {"mode 2 up 2 sorts", {60, 64, 67}, kTransposeSorted, 2, {64, 67, 72}},
        {"mode 1 down 1", {60, 64, 67}, kTransposeInversion, -1, {60, 64, 55}},
        {"mode 2 up 12 is one octave", {60, 64, 67}, kTransposeSorted, 12, {72, 76, 79}},
        {"mode 2 down 5", {60, 64, 67}, kTransposeSorted, -5, {52, 55, 60}},
        {"mode 3 up 5 stays", {60, 64, 67}, kTransposeWholeOctaves, 5, {60, 64, 67}},
        {"mode 3 up 6", {60, 64, 67}, kTransposeWholeOctaves, 6, {72, 76, 79}},
        {"mode 3 down 6", {60, 64, 67}, kTransposeWholeOctaves, -6, {48, 52, 55}},
        {"mode 3 up 18", {60, 64, 67}, kTransposeWholeOctaves, 18, {84, 88, 91}},
        {"mode 0 stays", {60, 64, 67}, kTransposeOff, 5, {60, 64, 67}},
        {"amount 0 stays", {60, 64, 67}, kTransposeSorted, 0, {60, 64, 67}},
        {"unknown mode walks as mode 1",
         {60, 64, 67},
         static_cast<TransposeMode>(9),
         2,
         {72, 64, 67}},
        {"equal notes: the first moves", {60, 60}, kTransposeInversion, 1, {72, 84}},
        {"wide chord jumps two octaves", {48, 55, 64}, kTransposeInversion, 1, {72, 55, 64}},
        {"one note rises an octave", {60}, kTransposeSorted, 5, {72}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, Transposed(c.pitches, c.mode, c.amount));
    }
}

TEST(ApplyTransposeV2Test, GuitarSwitchAndExtremeAmounts)
{
    Settings settings;
    // With the switch off, pitches passed as guitar stay where they are; with it on, they move
    // like those of other tracks.
    app_allow_transposition_in_guitar_track = 0;
    EXPECT_EQ((std::vector<short>{60, 64, 67}),
              Transposed({60, 64, 67}, kTransposeSorted, 2, true));
    app_allow_transposition_in_guitar_track = 1;
    EXPECT_EQ((std::vector<short>{64, 67, 72}),
              Transposed({60, 64, 67}, kTransposeSorted, 2, true));

    // A target past the 16-bit pitches ends the walk instead of wrapping.
    for (int amount : {INT_MAX, INT_MIN + 1, 100000, -100000})
    {
        SCOPED_TRACE(amount);
        // INT_MIN + 1 is the lowest amount that can still be negated in an int.
        const std::vector<short> result = Transposed({60, 64, 67}, kTransposeSorted, amount);
        // Only the direction is checked, as the exact end of the walk depends on the 16-bit limit:
        // going up leaves no note at or below 60, going down none above it.
        for (short p : result)
            EXPECT_EQ(amount > 0, p > 60);
    }
    // A null array and a negative count must both return before any pitch is read; getting past
    // these calls is the whole check.
    ApplyTransposeV2(kTransposeSorted, 5, 3, nullptr, false);
    ApplyTransposeV2(kTransposeSorted, 5, -1, nullptr, false);
}

TEST(ApplyTransposeToScaleNoteTest, StepsByMode)
{
    struct Case
    {
        const char* what;
        int index;
        TransposeMode mode;
        int amount;
        int expected;
    };
    // Index 3 is F, but mode 2 counts scale notes from C: two semitones up pass D, one step, and
    // one semitone passes none. Seven down pass B, A, G and F, so the index falls by four. Mode 1
    // counts from the note itself: index 8 is D, and two semitones down pass only C, giving 7.
    // Mode 3 rounds outward to whole octaves of seven degrees, so 1 gives 7 and 13 gives 14.
    const Case cases[] = {
        {"mode 0", 3, kTransposeOff, 5, 3},
        {"amount 0", 3, kTransposeSorted, 0, 3},
        {"mode 2 up a tone", 3, kTransposeSorted, 2, 4},
        {"mode 2 up a semitone (no scale note)", 3, kTransposeSorted, 1, 3},
        {"mode 2 up an octave", 3, kTransposeSorted, 12, 10},
        {"mode 2 down a semitone reaches B", 0, kTransposeSorted, -1, -1},
        {"mode 2 down a fifth", 0, kTransposeSorted, -7, -4},
        {"mode 1 from E up a semitone", 2, kTransposeInversion, 1, 3},
        {"mode 1 from B below up a semitone", -1, kTransposeInversion, 1, 0},
        {"mode 1 from D an octave up, down a tone", 8, kTransposeInversion, -2, 7},
        {"mode 3 up 1 is an octave", 0, kTransposeWholeOctaves, 1, 7},
        {"mode 3 down 1 is an octave", 0, kTransposeWholeOctaves, -1, -7},
        {"mode 3 up 13 is two octaves", 0, kTransposeWholeOctaves, 13, 14},
    };
    Scale scale = CMajor();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected,
                  ApplyTransposeToScaleNote(static_cast<short>(c.index), &scale, c.mode, c.amount));
    }
    // Without a scale, or with an empty one, there is nothing to count and the index comes back
    // unchanged.
    EXPECT_EQ(3, ApplyTransposeToScaleNote(3, nullptr, kTransposeSorted, 2));
    Scale empty = MakeScale({});
    EXPECT_EQ(3, ApplyTransposeToScaleNote(3, &empty, kTransposeInversion, 2));
    EXPECT_EQ(3, ApplyTransposeToScaleNote(3, &empty, kTransposeSorted, 2));
}

struct RelativeCase
{
    const char* what;
    RelativeMode mode;
    int pitch;
    // Written as numbers: 0x01 chord, 0x02 scale and 0x80 bass give the reference, 0x40 an offset
    // in scale steps, 0x10 one in semitones; 0x4000 is an absolute pitch.
    NoteFlag flags;
    int value;
    int steps;
    int semitones;
    int octave;
};

TEST(ConvertToRelativeNoteV2Test, FormsOnTriadAndMajorScale)
{
    // A note off the scale cannot be reached by steps, so F sharp is stored as a semitone below G,
    // the nearest chord note. A below the chord is G an octave down, 55, plus one step to 57. Bass
    // forms leave the octave at zero and let the distance grow negative instead: from C, two steps
    // down reach the same A.
    const RelativeCase cases[] = {
        {"scale D", kRelativeScale, 62, 0x12, 1, 0, 0, 0},
        {"scale C#", kRelativeScale, 61, 0x12, 0, 0, 1, 0},
        {"scale D two octaves up", kRelativeScale, 86, 0x12, 1, 0, 0, 2},
        {"absolute", kRelativeAbsolute, 62, 0x4000, 62, 0, 0, 0},
        {"chord F in steps from E", kRelativeChordScaleSteps, 65, 0x41, 1, 1, 0, 0},
        {"mode 2 is chord in steps", kRelativeChord, 65, 0x41, 1, 1, 0, 0},
        {"chord F in semitones", kRelativeChordSemitones, 65, 0x11, 1, 0, 1, 0},
        {"chord F# off the scale", kRelativeChordScaleSteps, 66, 0x11, 2, 0, -1, 0},
        {"chord E an octave up", kRelativeChordScaleSteps, 76, 0x41, 1, 0, 0, 1},
        {"chord A below", kRelativeChordScaleSteps, 57, 0x41, 2, 1, 0, -1},
        {"bass E in steps", kRelativeBassScaleSteps, 64, 0xC0, 0, 2, 0, 0},
        {"bass C# off the scale", kRelativeBassScaleSteps, 61, 0x90, 0, 0, 1, 0},
        {"bass E in semitones", kRelativeBassSemitones, 64, 0x90, 0, 0, 4, 0},
        {"bass A below", kRelativeBassScaleSteps, 57, 0xC0, 0, -2, 0, 0},
    };
    for (const RelativeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasicChord chord = MakeChord({0, 4, 7});
        Scale scale = CMajor();
        NoteFlag flags = 0;
        // No row expects 99, so an output the conversion fails to write shows up, also where zero
        // is expected.
        signed char value = 99, steps = 99, semitones = 99, octave = 99;
        ConvertToRelativeNoteV2(c.mode, static_cast<short>(c.pitch), &scale, &chord, &flags, &value,
                                &steps, &semitones, &octave);
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.steps, steps);
        EXPECT_EQ(c.semitones, semitones);
        EXPECT_EQ(c.octave, octave);
    }
}

// Every relative form renders back to the pitch it was made from.
TEST(ConvertToRelativeNoteV2Test, RendersBackToThePitch)
{
    const RelativeMode modes[] = {kRelativeScale,          kRelativeChordSemitones,
                                  kRelativeChord,          kRelativeChordScaleSteps,
                                  kRelativeBassScaleSteps, kRelativeBassSemitones,
                                  kRelativeAbsolute};
    // On A the major scale has neither the F nor the C of the D minor seventh chord used below,
    // and the last scale has only five notes. Steps are then often impossible, and the conversion
    // must fall back to semitones.
    const std::vector<short> scales[] = {
        {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 3, 5, 7, 10}};
    for (const std::vector<short>& offsets : scales)
    {
        for (short root : {0, 2, 9})
        {
            Scale scale = MakeScale(offsets, root);
            for (RelativeMode mode : modes)
            {
                for (int pitch = 30; pitch <= 100; pitch++)
                {
                    SCOPED_TRACE(testing::Message()
                                 << "root " << root << " mode " << mode << " pitch " << pitch);
                    BasicChord chord = MakeChord({0, 3, 7, 10}, 2);
                    // Differs from the chord's root 2, so the bass modes and the chord modes
                    // measure from different pitches.
                    chord.bass = 9;
                    // The conversion writes straight into the note's own fields, so flags and
                    // offsets reach the renderer without being rearranged.
                    PhraseNoteEvent note;
                    ConvertToRelativeNoteV2(mode, static_cast<short>(pitch), &scale, &chord,
                                            &note.flags, &note.noteValue, &note.scaleSteps,
                                            &note.semitoneOffset, &note.octave);
                    // ASSERT rather than EXPECT, so one broken mode stops at its first pitch
                    // instead of reporting thousands.
                    ASSERT_EQ(pitch, RenderSingleEventV2(&note, &chord, &scale, false, false,
                                                         kTransposeOff, 0, true));
                }
            }
        }
    }
}

TEST(ConvertToRelativeNoteV2Test, MissingScaleOrChordKeepsThePitch)
{
    BasicChord chord = MakeChord({0, 4, 7});
    Scale empty = MakeScale({});
    // The cast gives both list elements the type Scale*; a bare nullptr beside &empty would not
    // deduce.
    for (Scale* scale : {static_cast<Scale*>(nullptr), &empty})
    {
        NoteFlag flags = 0;
        signed char value = 0;
        // Null for steps, semitones and octave is allowed; the absolute form needs only flags and
        // value.
        ConvertToRelativeNoteV2(kRelativeScale, 61, scale, &chord, &flags, &value, nullptr, nullptr,
                                nullptr);
        EXPECT_EQ(kNoteAbsolute, flags);
        EXPECT_EQ(61, value);
    }
    Scale scale = CMajor();
    NoteFlag flags = 0;
    signed char value = 0;
    ConvertToRelativeNoteV2(kRelativeChordScaleSteps, 65, &scale, nullptr, &flags, &value, nullptr,
                            nullptr, nullptr);
    EXPECT_EQ(kNoteAbsolute, flags);
    EXPECT_EQ(65, value);
    // A chord without notes offers no chord note: the pitch becomes a
    // semitone distance from the bass.
    BasicChord emptyChord;
    signed char semitones = 0;
    ConvertToRelativeNoteV2(kRelativeChordScaleSteps, 65, &scale, &emptyChord, &flags, &value,
                            nullptr, &semitones, nullptr);
    EXPECT_EQ(kNoteBass | kNoteSemitoneDistance, flags);
    // The value still held 65 from the call before, so zero shows that it was written.
    EXPECT_EQ(0, value);
}

TEST(ConvertToRelativeNoteV21Test, UsesTheChordAsVoicedAndTheTestScale)
{
    BasicChord chord = MakeChord({0, 4, 7});
    Scale scale = CMajor();
    // Required here: unlike ConvertToRelativeNoteV2, this function does not render the chord, and
    // the unrendered one further down finds no chord note.
    chord.RenderNotes(&scale);
    NoteFlag flags = 0;
    signed char value = 0, steps = 0, semitones = 0, octave = 0;
    // The first scale serves the scale mode, the second decides whether the pitch can be expressed
    // in steps. F is on it, one step above E.
    ConvertToRelativeNoteV21(kRelativeChordScaleSteps, 65, &scale, &scale, &chord, &flags, &value,
                             &steps, &semitones, &octave);
    EXPECT_EQ(0x41u, flags);
    EXPECT_EQ(1, value);
    EXPECT_EQ(1, steps);
    // No test scale: semitones. Bass modes are chord-relative here.
    ConvertToRelativeNoteV21(kRelativeBassScaleSteps, 65, &scale, nullptr, &chord, &flags, &value,
                             &steps, &semitones, &octave);
    // A bass mode would otherwise give 0x90; here F is still measured from E, one semitone up.
    EXPECT_EQ(0x11u, flags);
    EXPECT_EQ(1, value);
    EXPECT_EQ(1, semitones);
    // Nothing is rendered: an unrendered chord has no chord note.
    BasicChord unrendered = MakeChord({0, 4, 7});
    ConvertToRelativeNoteV21(kRelativeChordScaleSteps, 65, &scale, &scale, &unrendered, &flags,
                             &value, &steps, &semitones, &octave);
    // With no chord note to measure from, the result is the bass form in semitones.
    EXPECT_EQ(0x90u, flags);
    // Mode 0 uses the first scale.
    ConvertToRelativeNoteV21(kRelativeScale, 62, &scale, nullptr, &chord, &flags, &value, &steps,
                             &semitones, &octave);
    EXPECT_EQ(0x12u, flags);
    EXPECT_EQ(1, value);
}

// The caller picks the chord note and the function finds only the distance to it. A single offset
// is returned, and the flags say whether it counts steps or semitones, so a caller must read both
// together.
TEST(ConvertToRelativeNoteForceChordIndexTest, OffsetsFromTheGivenChordNote)
{
    struct Case
    {
        const char* what;
        int pitch;
        int index;
        bool fromTop;
        // Without a scale the offset is in semitones even when the pitch would lie on it.
        bool withScale;
        NoteFlag flags;
        int offset;
        int rendered; // what the form renders back to
    };
    // No octave is returned, so the offset covers the whole distance: from C at 60 up to D at 74
    // is eight scale steps, seven to the next C and one more. F sharp from E is two semitones, as
    // it has no place on the scale. In the semitone form the top flag stays: index -1 is G at 67,
    // and two more give 69.
    const Case cases[] = {
        {"F from E in steps", 65, 1, false, true, 0x41, 1, 65},
        {"F from E in semitones", 65, 1, false, false, 0x11, 1, 65},
        {"F# off the scale", 66, 1, false, true, 0x11, 2, 66},
        // The step form drops the top-note flag: index -1 then counts from
        // the bottom, G an octave down (55), and one step up gives 57.
        {"A from the top note in steps", 69, -1, true, true, 0x41, 1, 57},
        {"A from the top note in semitones", 69, -1, true, false, 0x211, 2, 69},
        {"D above the next C from the root", 74, 0, false, true, 0x41, 8, 74},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasicChord chord = MakeChord({0, 4, 7});
        Scale scale = CMajor();
        NoteFlag flags = 0;
        signed char index = 0, offset = 0;
        ConvertToRelativeNoteForceChordIndex(static_cast<short>(c.pitch), c.index, c.fromTop,
                                             c.withScale ? &scale : nullptr, &chord, &flags, &index,
                                             &offset);
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.offset, offset);
        // Puts the offset into the field the flags ask for and zero into the other; filling both
        // would apply the distance twice.
        PhraseNoteEvent note = Note(flags, index, (flags & kNoteStepDistance) ? offset : 0,
                                    (flags & kNoteStepDistance) ? 0 : offset);
        EXPECT_EQ(c.rendered,
                  RenderSingleEventV2(&note, &chord, &scale, false, false, kTransposeOff, 0, true));
    }
}

} // namespace
