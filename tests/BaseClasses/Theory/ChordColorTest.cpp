#include "BasicChord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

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

} // namespace
