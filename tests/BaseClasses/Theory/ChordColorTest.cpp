#include "BasicChord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "GuitarSetup.h"
#include "PColorSpace.h"
#include "Scale.h"

namespace
{

const short kMajorOffsets[7] = {0, 2, 4, 5, 7, 9, 11};

uint32_t WithAlpha(uint32_t color, int alpha)
{
    return (color & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
}

BasicChord Notes(std::initializer_list<int> notes, int root = 0)
{
    BasicChord chord;
    chord.name = "test";
    for (int n : notes)
        chord.notes[chord.noteCount++] = static_cast<int16_t>(n);
    chord.root = static_cast<int16_t>(root);
    return chord;
}

// The tonality colour: a base colour's hue at the configured saturation and
// a value lowered per note that starts no known triad.
uint32_t Tonality(uint32_t base, int value)
{
    const uint32_t hsv = ConvertRGBToHSV(base);
    return ConvertHSVToRGB((hsv & 0xFFFF0000u) | (100u << 8) | static_cast<uint32_t>(value));
}

TEST(ChordColor, ByHarmony)
{
    struct Case
    {
        float harmony;
        uint32_t expected;
    };
    const Case cases[] = {
        {0.65f, harmony_harmonic},                                             // x = 1.05
        {0.5f, OverlayColor(harmony_medium, WithAlpha(harmony_harmonic, 51))}, // x = 0.6
        {0.3f, OverlayColor(harmony_disharmonic, WithAlpha(harmony_medium, 0))},
        {0.4f, OverlayColor(harmony_disharmonic, WithAlpha(harmony_medium, 153))}, // x = 0.3
        {0.1f, harmony_disharmonic},
        {std::numeric_limits<float>::quiet_NaN(), harmony_harmonic},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.harmony);
        BasicChord chord = Notes({0, 4, 7});
        chord.harmony = c.harmony;
        EXPECT_EQ(chord.GetColorByHarmony(), c.expected);
    }
    // A harmony of exactly 0 is computed first and kept: C major is 0.65.
    BasicChord major = Notes({0, 4, 7});
    EXPECT_EQ(major.GetColorByHarmony(), harmony_harmonic);
    EXPECT_FLOAT_EQ(major.harmony, 0.65f);
    // Fewer than two notes have no harmony (NaN): the consonant end.
    BasicChord single = Notes({0});
    EXPECT_EQ(single.GetColorByHarmony(), harmony_harmonic);
    EXPECT_TRUE(std::isnan(single.harmony));
}

TEST(ChordColor, ByDistanceFromTonalCenter)
{
    Scale cMajor("Major", 7, kMajorOffsets);
    const uint32_t closest = OverlayColor(distance_farther, WithAlpha(distance_close, 255));
    const uint32_t oneFifth = OverlayColor(distance_farther, WithAlpha(distance_close, 170));
    struct Case
    {
        int root;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, closest},
        {7, oneFifth},                                                       // dominant
        {5, oneFifth},                                                       // subdominant, k = -1
        {9, OverlayColor(distance_farther, WithAlpha(distance_close, 0))},   // three fifths
        {6, OverlayColor(distance_distant, WithAlpha(distance_farther, 0))}, // tritone
        {14, closest}, // a root no step reaches counts as the tonic
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.root);
        const BasicChord chord = Notes({0, 4, 7}, c.root);
        EXPECT_EQ(chord.GetColorByDistanceFromTonalCenter(&cMajor), c.expected);
    }
    EXPECT_EQ(Notes({0, 4, 7}).GetColorByDistanceFromTonalCenter(nullptr), 0xFFFFFFFFu);

    // A degree chord is resolved on the scale first: V of C major is G.
    BasicChord five = Notes({0, 4, 7}, 4);
    five.degreeForm = 1;
    EXPECT_EQ(five.GetColorByDistanceFromTonalCenter(&cMajor), oneFifth);

    // The tonic moves with the scale's root.
    Scale gMajor("Major", 7, kMajorOffsets);
    gMajor.SetBaseNote(7);
    EXPECT_EQ(Notes({0, 4, 7}, 7).GetColorByDistanceFromTonalCenter(&gMajor), closest);

    EXPECT_EQ(BasicChord::GetColorByDistanceFromTonalCenter(7),
              BasicChord::GetColorByDistanceFromTonalCenter(-5));
    EXPECT_EQ(BasicChord::GetColorByDistanceFromTonalCenter(0), closest);
    EXPECT_EQ(BasicChord::GetColorByDistanceFromTonalCenter(-7), distance_distant);
    EXPECT_EQ(BasicChord::GetColorByDistanceFromTonalCenter(12), closest);
}

TEST(ChordColor, ByTonality)
{
    struct Case
    {
        const char* label;
        BasicChord chord;
        uint32_t base;
        int value;
    };
    const Case cases[] = {
        {"major", Notes({0, 4, 7}), tonality_major, 255},
        // A major triad at 0 and a diminished one at 4: red and yellow averaged.
        {"dominant seventh", Notes({0, 4, 7, 10}), 0xFFFF7F00u, 255},
        {"minor", Notes({0, 3, 7}), tonality_minor, 255},
        {"suspended", Notes({0, 5, 7}), tonality_suspended, 255},
        {"augmented", Notes({0, 4, 8}), tonality_augmented, 255},
        {"cluster", Notes({0, 1, 2}), 0xFFFFFFFFu, 215},
        // Two notes that start nothing in a longer chord: value 255 - 2 x 40.
        {"two unknown", Notes({0, 1, 2, 3}), 0xFFFFFFFFu, 175},
        {"too few notes", Notes({0, 7}), 0xFFFFFFFFu, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.chord.GetColorByTonality(), Tonality(c.base, c.value));
    }

    // The value never goes below 0, however many notes start no triad.
    const int saved = tonality_value_decrease_for_unknown_triads;
    tonality_value_decrease_for_unknown_triads = 200;
    EXPECT_EQ(Notes({0, 1, 2, 3}).GetColorByTonality(), Tonality(0xFFFFFFFFu, 0));
    tonality_value_decrease_for_unknown_triads = saved;
}

TEST(ChordColor, StoredFingering)
{
    BasicChord chord = Notes({0, 4, 7});
    guitar_fingering found;
    found.Reset();
    found.count = 2;
    found.positions[0].string = 1;
    found.positions[0].fret = 3;
    found.status = 5;
    chord.SetGuitarChordFingering(found);
    EXPECT_EQ(chord.fingering.count, 2);
    EXPECT_EQ(chord.fingering.positions[0].fret, 3);
    EXPECT_EQ(chord.fingering.status, 0);
    chord.ResetGuitarChordFingering();
    EXPECT_EQ(chord.fingering.count, 0);
    EXPECT_EQ(chord.fingering.positions[0].fret, -1);
}


// The chord link changes the process-wide set-up; it is put back after each.
class GuitarChordLink : public ::testing::Test
{
public:
    ~GuitarChordLink() override { global_guitar_setup = saved; }

    static std::string Frets(const guitar_fingering& f)
    {
        std::string text;
        for (int i = 0; i < f.count; i++)
            text += (i ? " " : "") +
                    (f.positions[i].fret < 0 ? std::string("x")
                                             : std::to_string(f.positions[i].fret));
        return text;
    }

    static BasicChord CMajor()
    {
        BasicChord chord;
        chord.SetToCMajor();
        chord.RenderNotes(nullptr);
        return chord;
    }

    guitar_setup saved = global_guitar_setup;
};

TEST_F(GuitarChordLink, LocateGivesTheFingeredNotesAsAnAbsoluteChord)
{
    BasicChord chord = CMajor();
    BasicChord target;
    chord.LocateGuitarChord(nullptr, &target);
    EXPECT_EQ("0 3 2 0 1 0", Frets(chord.fingering));
    EXPECT_EQ(0, chord.fingering.status);
    EXPECT_EQ(3, chord.fingeringNoteCount);
    EXPECT_TRUE(target.absoluteNotes);
    ASSERT_EQ(6, target.noteCount);
    const int16_t fingered[] = {40, 48, 52, 55, 60, 64};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(fingered[i], target.notes[i]) << i;
    EXPECT_EQ(3, chord.noteCount) << "a separate target leaves the chord's notes";

    // Into the chord itself; it renders as those notes.
    chord.LocateGuitarChord(nullptr, nullptr);
    chord.RenderNotes(nullptr);
    ASSERT_EQ(6, chord.renderedCount);
    EXPECT_EQ(40, chord.renderedNotes[0]);
    EXPECT_EQ(64, chord.renderedNotes[5]);

    // Nothing found: a separate target becomes a copy, the flag is -1.
    global_guitar_setup.string_count = 1;
    BasicChord lonely = CMajor();
    BasicChord copy;
    lonely.LocateGuitarChord(nullptr, &copy);
    EXPECT_EQ(-1, lonely.fingering.status);
    EXPECT_EQ(0, lonely.fingering.count);
    EXPECT_FALSE(copy.absoluteNotes);
    EXPECT_EQ(3, copy.noteCount);
}

// The flag byte says which search found the fingering: the first search's
// own answer, 1 for the wider ones, -1 for none.
TEST_F(GuitarChordLink, FlagByteOfTheThreeSearches)
{
    struct Row
    {
        const char* what;
        void (*setUp)(guitar_setup&);
        std::vector<int> notes;
        int flag;
    };
    const Row rows[] = {
        {"first search", [](guitar_setup&) {}, {60, 64, 67}, 0},
        {"first search, too many notes",
         [](guitar_setup& s)
         {
             s.max_frets_strech = 5;
             s.max_fingers_needed = 5;
             s.minimum_note_count = 6;
             s.minimum_interval = 0;
         },
         {60, 62, 64, 65, 67, 69, 71},
         -2},
        // No two notes an octave apart fit the first search.
        {"second search", [](guitar_setup& s) { s.minimum_interval = 24; }, {60, 64, 67}, 1},
        // Only open strings in the set-up's range: the whole neck is searched.
        {"third search", [](guitar_setup& s) { s.to_fret = 0; }, {60, 64, 67}, 1},
        {"nothing", [](guitar_setup& s) { s.string_count = 2; }, {60, 64, 67}, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        global_guitar_setup = saved;
        row.setUp(global_guitar_setup);
        BasicChord chord = Notes({});
        chord.noteCount = 0;
        for (int n : row.notes)
            chord.notes[chord.noteCount++] = static_cast<int16_t>(n - 60);
        chord.RenderNotes(nullptr);
        guitar_fingering before;
        before.Reset();
        before.count = 6;
        before.positions[0] = guitar_note{0, 7, -1, 0};
        chord.SetGuitarChordFingering(before);
        chord.GetGuitarChordFingering(true);
        EXPECT_EQ(row.flag, chord.fingering.status);
        if (row.flag == -1)
        {
            EXPECT_EQ(7, chord.fingering.positions[0].fret) << "kept as it was";
        }
        else
        {
            EXPECT_GT(chord.fingering.ActiveStrings(), 0);
        }
        if (std::string(row.what) == "third search")
        {
            EXPECT_GT(chord.fingering.HighestFret(), 0);
        }
    }
}

TEST_F(GuitarChordLink, CachedFingerings)
{
    BasicChord chord = CMajor();
    chord.GetGuitarChordFingering(false);
    ASSERT_EQ("0 3 2 0 1 0", Frets(chord.fingering));

    // An unchanged second call does not search: a set-up that would find
    // nothing changes nothing.
    global_guitar_setup.string_count = 2;
    chord.GetGuitarChordFingering(false);
    EXPECT_EQ("0 3 2 0 1 0", Frets(chord.fingering));
    EXPECT_EQ(0, chord.fingering.status);
    global_guitar_setup = saved;

    // Other rendered notes: searched again.
    chord.renderedNotes[1] = 63; // C minor
    chord.GetGuitarChordFingering(false);
    EXPECT_EQ(63, chord.fingeringNotes[1]);
    EXPECT_NE("0 3 2 0 1 0", Frets(chord.fingering));

    // A recompute keeps a held fingering that the search finds again, and
    // replaces one it does not find.
    BasicChord major = CMajor();
    guitar_fingering held;
    held.Reset();
    held.count = 6;
    const signed char frets[6] = {3, 3, 2, 0, 1, 0};
    for (int s = 0; s < 6; s++)
        held.positions[s] = guitar_note{static_cast<signed char>(s), frets[s], -1, 0};
    major.SetGuitarChordFingering(held);
    major.GetGuitarChordFingering(true);
    EXPECT_EQ("3 3 2 0 1 0", Frets(major.fingering));
    held.positions[0].fret = 5;
    major.SetGuitarChordFingering(held);
    major.GetGuitarChordFingering(true);
    EXPECT_EQ("0 3 2 0 1 0", Frets(major.fingering));

    // A degree chord that was never rendered gets no fingering.
    BasicChord degree = CMajor();
    degree.degreeForm = 1;
    degree.renderedCount = 0;
    degree.fingering.Reset();
    degree.GetGuitarChordFingering(false);
    EXPECT_EQ(0, degree.fingering.count);
    EXPECT_EQ(0, degree.renderedCount);
}

} // namespace
