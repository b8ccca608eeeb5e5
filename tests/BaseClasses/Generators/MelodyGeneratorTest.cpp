// "Melody Generator" and "Melody Generator v2": the allowed notes they give
// each rhythm position (checked before the line search runs), the climax,
// the forms they write, seeds, a song exported and read back by mido, and
// hostile rows and inputs.
#include "MelodyGeneratorRecords.h"
#include "MelodyGenerators.h"

#include "../Phrases/RegisteredGenerators.h"
#include "../Song/SongCoreFixtures.h"
#include "../Theory/ScaleTestSupport.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmPhraseFixture.h"
#include "TestSupport.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

enum Row9117
{
    kMode,
    kOptions,
    kMotion,
    kFirst,
    kLast,
    kSecondLast,
    kClimax,
    kAfterLeap,
    kStepLeap,
    kRepetition,
    kRange,
    kMovement,
};

enum RowV2
{
    kScaleMask,
    kMotion2,
    kFirst2,
    kLast2,
};

constexpr int kAllMotion = 4187134; // bits 1..9 and 13..21

struct BarChord
{
    short root;
    bool minor;
};

// C, G, Am, F: one chord a bar over a C major master scale.
const std::vector<BarChord> kProgression = {{0, false}, {7, false}, {9, true}, {5, false}};

// The parameter bag of a song with one chord a bar, repeated for bars.
void FillBag(controller_parameters& bag, int numerator, int bars,
             const std::vector<BarChord>& chords = kProgression)
{
    bag.Clear();
    bag.signature = Signature(static_cast<uint8_t>(numerator), 4);
    bag.signature_start = 0;
    auto* scale = new Scale();
    scale->SetToCMajor();
    bag.AddScale(scale);
    const int bar = 256 * numerator;
    for (int b = 0; b < bars; b++)
    {
        auto* chord = new BasicChord();
        const BarChord& c = chords[static_cast<size_t>(b) % chords.size()];
        chord->SetTo(c.root, c.minor);
        chord->RenderNotes(scale);
        chord->position = b * bar;
        chord->length = bar;
        bag.AddChord(chord);
    }
}

// The generator's definition from the phrase database, on one instance.
struct Generated : rhythm_fixture::NotePhrase
{
    Generated(const char* name, int length)
    {
        PhraseDef def;
        EXPECT_EQ(phrase_database->FindPhrase(name, "Generators", &def), 0);
        Take(def, length);
        inst->length = length;
        Seed(0x9E3779B97F4A7C15ull, 0x2545F4914F6CDD1Dull);
    }
    void SetRange(int low, int high)
    {
        c->rows.ItemAt(c->CountRows() == 12 ? kRange : 7).value = static_cast<float>(low);
        c->rows.ItemAt(c->CountRows() == 12 ? kRange : 7).value2 = static_cast<float>(high);
    }
    // The rhythm as the work function sees it.
    void PrepareNotes()
    {
        inst->def.noteList = inst->def.rhythmList;
        inst->def.noteList.ConvertToRhythm();
    }
    melody_positions Positions(controller_parameters* bag)
    {
        PrepareNotes();
        rnd_context rnd = c->rows.ItemAt(1).rnd;
        melody_positions out;
        if (c->CountRows() == 12)
            BuildMelodyGeneratorPositions(ReadMelodyGeneratorRows(c, inst->Position()), inst.get(),
                                          bag, rnd, out);
        else
            BuildBetterMelodyGeneratorPositions(ReadBetterMelodyGeneratorRows(c, inst->Position()),
                                                inst.get(), bag, rnd, out);
        return out;
    }

};

std::vector<int> NotesOf(const allowed_notes_info& r)
{
    return std::vector<int>(r.notes, r.notes + r.count);
}

std::vector<int> ChordClasses(const allowed_notes_info& r)
{
    return std::vector<int>(r.chord_pitch_classes, r.chord_pitch_classes + r.chord_count);
}

const std::vector<int> kCMajor = {0, 2, 4, 5, 7, 9, 11};

class MelodyGenerator : public testing::Test
{
protected:
    cantivo_test::RegisteredGenerators registered;
    scale_test::FactoryDatabases databases;
    controller_parameters bag;
};

// The middle rules per tick and mode, in 4/4 and 3/4: a downbeat reaches 32
// ticks either side of the bar line, beat 3 of 4/4 is the window 480..544.
TEST_F(MelodyGenerator, ChordAndScalePositionsByModeAndSignature)
{
    struct Case
    {
        int numerator;
        int mode;
        int start;
        bool chord; // else the scale's classes
    };
    const Case cases[] = {
        {4, 1, 1024, true},  {4, 1, 1056, true},  {4, 1, 1057, false}, {4, 1, 992, true},
        {4, 1, 991, false},  {4, 1, 512, false},  {4, 2, 480, true},   {4, 2, 544, true},
        {4, 2, 479, false},  {4, 2, 545, false},  {4, 2, 128, false},  {4, 0, 1024, false},
        {4, 3, 128, true},   {3, 1, 768, true},   {3, 2, 512, false},  {3, 2, 1536, true},
        {3, 1, 1024, false}, {3, 2, 1248, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.numerator << "/4 mode " << c.mode << " at " << c.start);
        FillBag(bag, c.numerator, 8);
        Generated g("Melody Generator", 8 * 256 * c.numerator);
        g.Set(kMode, static_cast<float>(c.mode));
        g.Set(kClimax, 0);
        // First, the probed note, and two more so that it is a middle note.
        g.SetRhythm({{0, 32}, {c.start, 1}, {5000, 32}, {5100, 32}});
        melody_positions p = g.Positions(&bag);
        ASSERT_EQ(p.storage.size(), 4u);
        const allowed_notes_info& r = p.At(1);
        EXPECT_EQ(r.tick, c.start);
        EXPECT_FALSE(r.absolute);
        const BasicChord* chord = bag.GetChord(c.start);
        std::vector<int> chordClasses;
        for (int i = 0; i < chord->renderedCount; i++)
            chordClasses.push_back(chord->renderedNotes[i] % 12);
        EXPECT_EQ(NotesOf(r), c.chord ? chordClasses : kCMajor);
        // Every position carries its chord's classes for the repetition rule.
        EXPECT_EQ(ChordClasses(r), chordClasses);
    }
}

// Chord notes in chord order with the 7th and 2nd additions on triads; the
// scale with the chord's classes added in mode 4, sorted.
TEST_F(MelodyGenerator, AdditionsAndTheModeFourUnion)
{
    // C, G, D (F# outside C major), and a two-note chord.
    FillBag(bag, 4, 3, {{0, false}, {7, false}, {2, false}});
    auto* dyad = new BasicChord();
    dyad->SetTo(9, true);
    dyad->noteCount = 2;
    dyad->RenderNotes(bag.GetScale(0));
    dyad->position = 3072;
    dyad->length = 1024;
    bag.AddChord(dyad);
    struct Case
    {
        int mode;
        int options;
        int start;
        std::vector<int> notes;
    };
    const Case cases[] = {
        {3, 1 << 14, 128, {0, 4, 7, 11}},  // C: Bb is not in the scale, B is
        {3, 1 << 14, 1024, {7, 11, 2, 5}}, // G: F
        {3, (1 << 14) | (1 << 13), 128, {0, 4, 7, 11, 2}},
        {3, 1 << 13, 2048, {2, 6, 9, 4}},         // D: E
        {3, (1 << 14) | (1 << 13), 3072, {9, 0}}, // two notes: no additions
        {4, 0, 2048 + 128, {0, 2, 4, 5, 6, 7, 9, 11}},
        {4, 0, 128, kCMajor},
        {0, 0, 2048 + 128, kCMajor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " options " << c.options << " at " << c.start);
        Generated g("Melody Generator", 4096);
        g.Set(kMode, static_cast<float>(c.mode));
        g.Set(kOptions, static_cast<float>(c.options));
        g.Set(kClimax, 0);
        g.SetRhythm({{0, 32}, {c.start, 32}, {3900, 32}, {4000, 32}});
        melody_positions p = g.Positions(&bag);
        EXPECT_EQ(NotesOf(p.At(1)), c.notes);
    }
}

// The first, second-last and last rules; every draw-free rule against its
// expected note, the note values against the menu offsets.
TEST_F(MelodyGenerator, FirstSecondLastAndLastRules)
{
    FillBag(bag, 4, 4);
    struct Case
    {
        int row;
        int value;
        int position; // 0 first, 1 second-last, 2 last
        bool absolute;
        std::vector<int> notes;
    };
    // Range 55..79; the last note lies in bar 4 (F: 65 69 72), the first in
    // bar 1 (C: 60 64 67).
    const Case cases[] = {
        {kFirst, 0, 0, true, {60}},
        {kFirst, 3, 0, true, {67}},  // (55 + 79) / 2 = 67, in the scale
        {kFirst, 51, 0, true, {60}}, // the menu's C4
        {kFirst, -7, 0, true, {60}}, // below the menu: the chord root
        {kSecondLast, 1, 1, false, {0}},
        {kSecondLast, 2, 1, false, {2}},
        {kSecondLast, 3, 1, false, {11}},
        {kSecondLast, 4, 1, true, {65}},
        {kSecondLast, 5, 1, true, {67}}, // F# is not in C major, G is
        {kSecondLast, 6, 1, true, {64}},
        {kSecondLast, 7, 1, false, kCMajor}, // no such rule: a middle note
        {kLast, 0, 2, false, {0}},
        {kLast, 1, 2, false, {2}},
        {kLast, 2, 2, false, {11}},
        {kLast, 3, 2, true, {65}},
        {kLast, 6, 2, true, {67}},
        {kLast, 60, 2, true, {66}}, // a note value: + 6, not snapped
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " value " << c.value);
        Generated g("Melody Generator", 4096);
        g.Set(kMode, 0);
        g.Set(kClimax, 0);
        g.Set(kFirst, 0);
        g.Set(kLast, 0);
        g.Set(kSecondLast, 0);
        g.SetRange(55, 79);
        g.Set(c.row, static_cast<float>(c.value));
        g.SetEven(32, 128);
        melody_positions p = g.Positions(&bag);
        ASSERT_EQ(p.storage.size(), 32u);
        const int j = c.position == 0 ? 0 : (c.position == 1 ? 30 : 31);
        EXPECT_EQ(p.At(j).absolute, c.absolute);
        EXPECT_EQ(NotesOf(p.At(j)), c.notes);
    }

    // Fitting: the chord root raised into the range, or lowered below its top.
    for (const auto& [low, high, want] :
         std::vector<std::array<int, 3>>{{62, 90, 72}, {30, 50, 48}, {61, 61, 72}, {90, 10, 96}})
    {
        SCOPED_TRACE(testing::Message() << low << ".." << high);
        Generated g("Melody Generator", 4096);
        g.Set(kFirst, 0);
        g.Set(kClimax, 0);
        g.SetRange(low, high);
        g.SetEven(8, 128);
        EXPECT_EQ(NotesOf(g.Positions(&bag).At(0)), std::vector<int>{want});
    }
}

// The climax: its position (first downbeat at or after half, not the last
// note), its note above the first one, the range raised to it, and the fit
// of the closing rules beneath it.
TEST_F(MelodyGenerator, ClimaxPositionNoteAndRange)
{
    FillBag(bag, 4, 4);
    struct Case
    {
        int mode;
        int climax;
        std::vector<std::pair<int, int>> rhythm;
        int position;
        int note;
        int high;
    };
    const Case cases[] = {
        // Eighths over four bars: 2048 is the first downbeat at half; 60 + 7.
        {1, 5, {}, 16, 67, 79},
        // An octave and a major third above 60 lies above the range: 76 -> 79
        // stays, 60 + 16 = 76; with the octave + minor third 75 snaps to 76.
        {1, 10, {}, 16, 76, 79},
        {1, 9, {}, 16, 76, 79},
        // The only downbeat at or after half is the last note: the last
        // downbeat before half (1024) instead.
        {1, 2, {{0, 128}, {1024, 128}, {1600, 128}, {2100, 128}, {3072, 128}}, 1, 64, 79},
        // No downbeat after the first at all: the note nearest to half.
        {1, 2, {{0, 128}, {600, 128}, {1900, 128}, {2300, 128}}, 2, 64, 79},
        // Mode 0: every note eligible; two notes put the climax on the first.
        {0, 2, {{0, 128}, {3000, 128}}, 0, 64, 79},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "climax " << c.climax << " mode " << c.mode);
        Generated g("Melody Generator", 4096);
        g.Set(kMode, static_cast<float>(c.mode));
        g.Set(kFirst, 0);
        g.Set(kClimax, static_cast<float>(c.climax));
        g.SetRange(55, 79);
        if (c.rhythm.empty())
            g.SetEven(32, 128);
        else
            g.SetRhythm(c.rhythm);
        melody_positions p = g.Positions(&bag);
        EXPECT_EQ(p.climax_position, c.position);
        EXPECT_EQ(p.climax_note, c.note);
        EXPECT_EQ(p.high_note, c.high);
        if (c.position > 0)
        {
            EXPECT_TRUE(p.At(c.position).absolute);
            EXPECT_EQ(NotesOf(p.At(c.position)), std::vector<int>{c.note});
        }
    }

    // A climax above the range raises its top; the closing chord root (F,
    // 65) is held under the climax note, never below the lowest note.
    Generated g("Melody Generator", 4096);
    g.Set(kMode, 1);
    g.Set(kFirst, 0);
    g.Set(kClimax, 8); // octave: 72
    g.Set(kLast, 3);
    g.Set(kSecondLast, 4);
    g.SetRange(48, 70);
    g.SetEven(32, 128);
    melody_positions p = g.Positions(&bag);
    EXPECT_EQ(p.climax_note, 72);
    EXPECT_EQ(p.high_note, 72);
    EXPECT_EQ(NotesOf(p.At(31)), std::vector<int>{65});
    EXPECT_EQ(NotesOf(p.At(30)), std::vector<int>{65});
    g.SetRange(30, 50);
    g.Set(kClimax, 3); // 48 + 4 = 52 > 50
    p = g.Positions(&bag);
    EXPECT_EQ(NotesOf(p.At(0)), std::vector<int>{48});
    EXPECT_EQ(p.climax_note, 52);
    EXPECT_EQ(NotesOf(p.At(31)), std::vector<int>{41}); // 65 lowered to 53, 41: under 52, above 30

    // A climax on the last or second-last note wins over their rules.
    g.SetRange(55, 79);
    g.Set(kClimax, 5);
    g.SetRhythm({{0, 128}, {1024, 128}, {2048, 128}, {3500, 128}});
    p = g.Positions(&bag);
    EXPECT_EQ(p.climax_position, 2);
    EXPECT_EQ(NotesOf(p.At(2)), std::vector<int>{67});
}

// Bit 0 of the options: cleared in the stored row after one generation and
// the second-last rule "Last Chord Root Note" for that generation only.
TEST_F(MelodyGenerator, PenultimateOptionIsClearedAfterOneGeneration)
{
    FillBag(bag, 4, 4);
    Generated g("Melody Generator", 4096);
    g.Set(kOptions, static_cast<float>(1 | (1 << 14)));
    g.Set(kSecondLast, 0);
    g.Set(kClimax, 0);
    g.SetEven(32, 128);
    melody_positions p = g.Positions(&bag);
    EXPECT_TRUE(p.At(30).absolute);
    EXPECT_EQ(NotesOf(p.At(30)), std::vector<int>{65});
    EXPECT_EQ(g.c->GetValue(kOptions), static_cast<float>(1 << 14));
    p = g.Positions(&bag);
    EXPECT_FALSE(p.At(30).absolute);

    g.Set(kOptions, 1);
    g.Run(&bag);
    EXPECT_EQ(g.c->GetValue(kOptions), 0.0f);
}

// v2: the working scale is the chord's own (Am: A minor) unless the master
// track scale is asked for; the mask picks degrees I..VII; the first note
// values between the menu and the note values count as the chord root.
TEST_F(MelodyGenerator, V2WorkingScaleAndDegreeMask)
{
    FillBag(bag, 4, 4);
    struct Case
    {
        int mask;
        int start; // of the probed middle note
        std::vector<int> notes;
    };
    const Case cases[] = {
        {29, 128, {0, 4, 5, 7}},        // C: I III IV V of its own scale
        {29, 2048 + 128, {0, 2, 4, 9}}, // Am: A C D E
        {29 | 256, 2048 + 128, {0, 4, 5, 7}},
        {127, 1024 + 128, {0, 2, 4, 6, 7, 9, 11}}, // G major
        {0, 128, {}},
        {128, 128, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " at " << c.start);
        Generated g("Melody Generator v2", 4096);
        g.Set(kScaleMask, static_cast<float>(c.mask));
        g.SetRhythm({{0, 128}, {c.start, 128}, {4000, 64}});
        melody_positions p = g.Positions(&bag);
        ASSERT_EQ(p.storage.size(), 3u);
        EXPECT_FALSE(p.At(1).absolute);
        EXPECT_EQ(NotesOf(p.At(1)), c.notes);
        EXPECT_EQ(p.At(1).chord_count, 0); // no chord classes: no repetition
    }

    struct EndCase
    {
        int row;
        int value;
        int position;
        bool absolute;
        std::vector<int> notes;
    };
    // Last note in bar 4 (F: own scale F major, root 5).
    const EndCase ends[] = {
        {kFirst2, 0, 0, true, {60}},          {kFirst2, 4, 0, true, {60}},
        {kFirst2, 99, 0, true, {60}},         {kFirst2, 160, 0, true, {60}},
        {kFirst2, 3, 0, true, {67}},          {kLast2, 0, 2, false, {5}},
        {kLast2, 1, 2, false, {7}},           {kLast2, 2, 2, false, {4}},
        {kLast2, 3, 2, true, {65}},           {kLast2, 6, 2, true, {67}},
        {kLast2, 7, 2, false, {0, 5, 9, 10}},
    };
    for (const EndCase& c : ends)
    {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " value " << c.value);
        Generated g("Melody Generator v2", 4096);
        g.Set(kScaleMask, 29);
        g.Set(kFirst2, 0);
        g.Set(kLast2, 0);
        g.SetRange(55, 79);
        g.Set(c.row, static_cast<float>(c.value));
        g.SetRhythm({{0, 128}, {1024, 128}, {3500, 128}});
        melody_positions p = g.Positions(&bag);
        ASSERT_EQ(p.storage.size(), 3u);
        EXPECT_EQ(p.At(c.position).absolute, c.absolute);
        EXPECT_EQ(NotesOf(p.At(c.position)), c.notes);
    }

    // A last-note value past the menu keeps no record for the last note.
    Generated g("Melody Generator v2", 4096);
    g.Set(kLast2, 8);
    g.SetRhythm({{0, 128}, {1024, 128}, {3500, 128}});
    EXPECT_EQ(g.Positions(&bag).storage.size(), 2u);
}

// The pitch of a note in scale form (kind flags 18).
int ScalePitch(const PhraseNoteEvent& n, const Scale* s)
{
    return s->BaseNote() + s->notes[n.noteValue] + 60 + 12 * n.octave + n.semitoneOffset;
}

bool HasNoPitch(const PhraseNoteEvent& n)
{
    return n.flags == 0 && n.noteValue == -1;
}

// Whole generations: scale-degree form in the range with chord tones on the
// chord positions; the chord-note forms; notes without a line stay without
// pitch from the first failing position on.
TEST_F(MelodyGenerator, GenerationsWriteTheirForms)
{
    FillBag(bag, 4, 4);
    for (int climax : {0, 5})
    {
        SCOPED_TRACE(climax);
        Generated g("Melody Generator", 4096);
        g.Set(kMode, 2);
        g.Set(kFirst, 0);
        g.Set(kClimax, static_cast<float>(climax));
        g.SetRange(55, 79);
        g.SetEven(32, 128);
        g.Run(&bag);
        const Scale* s = bag.GetScale(0);
        ASSERT_EQ(g.Notes().CountEvents(), 32);
        int highest = 0;
        for (const PhraseNoteEvent& n : g.Notes().events)
        {
            SCOPED_TRACE(n.start);
            ASSERT_EQ(n.flags, 18u);
            EXPECT_EQ(n.scaleSteps, 0);
            const int pitch = ScalePitch(n, s);
            EXPECT_GE(pitch, 55);
            EXPECT_LE(pitch, 79);
            highest = std::max(highest, pitch);
            // Downbeats and beat 3, but the climax (2048) and the closing
            // notes, which have rules of their own.
            if (n.start % 512 == 0 && n.start > 0 && n.start < 30 * 128 &&
                (climax == 0 || n.start != 2048))
            {
                const BasicChord* chord = bag.GetChord(n.start);
                EXPECT_TRUE(const_cast<BasicChord*>(chord)->IncludesRenderedNote(
                    static_cast<short>(pitch % 12)))
                    << pitch;
            }
        }
        // The climax note (67) is the line's top: both halves stay under it.
        if (climax > 0)
        {
            EXPECT_EQ(highest, 67);
        }
        EXPECT_EQ(ScalePitch(g.Notes().EventAt(0), s), 60);
    }

    // Bit 8: chord note plus scale step (or plain chord note).
    Generated g("Melody Generator", 4096);
    g.Set(kOptions, static_cast<float>(1 << 8));
    g.SetEven(32, 128);
    g.Run(&bag);
    for (const PhraseNoteEvent& n : g.Notes().events)
        EXPECT_TRUE(n.flags == 65u || n.flags == 17u) << n.flags;

    // A range of 0..2: the first note (C lowered to 0) and every later 0
    // stay without pitch, the others are D.
    g.Set(kOptions, 0);
    g.Set(kMode, 0);
    g.Set(kClimax, 0);
    g.Set(kFirst, 0);
    g.Set(kLast, 6);
    g.SetRange(0, 2);
    g.Run(&bag);
    EXPECT_TRUE(HasNoPitch(g.Notes().EventAt(0)));
    int noPitch = 0;
    for (const PhraseNoteEvent& n : g.Notes().events)
    {
        if (HasNoPitch(n))
            noPitch++;
        else
            EXPECT_EQ(ScalePitch(n, bag.GetScale(0)), 2);
    }
    EXPECT_LT(noPitch, 32);
    g.SetRange(55, 79);

    // A first note outside the range: no line at all (without a climax,
    // which would raise the range to itself).
    g.Set(kOptions, 0);
    g.Set(kClimax, 0);
    g.Set(kFirst, 100); // 109
    g.Run(&bag);
    for (const PhraseNoteEvent& n : g.Notes().events)
        EXPECT_TRUE(HasNoPitch(n));

    // v2: chord-note form on the chord's own scale, scale form on the
    // master track's; a first-note value between menu and note values is
    // the chord root and the notes keep their places; a last-note value past
    // the menu leaves the last note without pitch.
    struct Case
    {
        int mask;
        int first;
        int last;
        NoteFlag flags;
    };
    for (const Case& c : {Case{29, 0, 3, 17u}, Case{29 | 256, 50, 3, 18u}, Case{127, 1, 9, 17u}})
    {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " first " << c.first);
        Generated v("Melody Generator v2", 4096);
        v.Set(kScaleMask, static_cast<float>(c.mask));
        v.Set(kFirst2, static_cast<float>(c.first));
        v.Set(kLast2, static_cast<float>(c.last));
        v.SetRange(55, 79);
        v.SetEven(16, 256);
        v.Run(&bag);
        ASSERT_EQ(v.Notes().CountEvents(), 16);
        for (int k = 0; k < 16; k++)
        {
            const PhraseNoteEvent& n = v.Notes().EventAt(k);
            if (k == 15 && c.last > 7)
                EXPECT_TRUE(HasNoPitch(n));
            else
                EXPECT_EQ(n.flags, c.flags) << k;
        }
        if (c.flags == 18u)
        {
            EXPECT_EQ(ScalePitch(v.Notes().EventAt(0), bag.GetScale(0)), 60);
        }
        else if (c.first == 0)
        {
            EXPECT_EQ(v.Notes().EventAt(0).noteValue, 0); // the chord's root
        }
    }
}

// The stored seeds of row 1 repeat the melody and are not advanced; a row
// without seed is seeded once and then repeats too.
TEST_F(MelodyGenerator, RowOneSeedRepeatsTheMelody)
{
    FillBag(bag, 3, 8);
    for (const char* name : {"Melody Generator", "Melody Generator v2"})
    {
        SCOPED_TRACE(name);
        Generated g(name, 6144);
        g.SetEven(48, 128);
        g.Run(&bag);
        const std::vector<PhraseNoteEvent> first(g.Notes().events.begin(), g.Notes().events.end());
        const rnd_context stored = g.c->rows.ItemAt(1).rnd;
        g.Run(&bag);
        EXPECT_EQ(g.c->rows.ItemAt(1).rnd.s0, stored.s0);
        ASSERT_EQ(g.Notes().CountEvents(), static_cast<int>(first.size()));
        bool differs = false;
        for (size_t i = 0; i < first.size(); i++)
            EXPECT_TRUE(g.Notes().EventAt(static_cast<int>(i)).SameNoteAs(first[i])) << i;
        // Another seed, another melody.
        g.c->rows.ItemAt(1).rnd = rnd_context{12345, 67890};
        g.Run(&bag);
        for (size_t i = 0; i < first.size(); i++)
            differs = differs || !g.Notes().EventAt(static_cast<int>(i)).SameNoteAs(first[i]);
        EXPECT_TRUE(differs);

        g.c->rows.ItemAt(1).rnd = rnd_context{0, 0};
        g.Run(&bag);
        const uint64_t seeded = g.c->rows.ItemAt(1).rnd.s0;
        EXPECT_NE(seeded, 0u);
        const std::vector<PhraseNoteEvent> again(g.Notes().events.begin(), g.Notes().events.end());
        g.Run(&bag);
        EXPECT_EQ(g.c->rows.ItemAt(1).rnd.s0, seeded);
        for (size_t i = 0; i < again.size(); i++)
            EXPECT_TRUE(g.Notes().EventAt(static_cast<int>(i)).SameNoteAs(again[i])) << i;
    }
}

// Through the database records on their attached rhythm generators.
TEST_F(MelodyGenerator, DatabaseRecordsGenerateOnTheirRhythm)
{
    FillBag(bag, 4, 8);
    for (const char* name : {"Melody Generator", "Melody Generator v2"})
    {
        SCOPED_TRACE(name);
        PhraseDef def;
        ASSERT_EQ(phrase_database->FindPhrase(name, "Generators", &def), 0);
        def.length = 8192;
        def.flags |= kPDefRegenerate;
        PhraseInstance inst(&def);
        inst.Generate(&bag);
        ASSERT_GT(inst.def.noteList.CountEvents(), 0);
        int pitched = 0;
        for (const PhraseNoteEvent& n : inst.def.noteList.events)
            pitched += (n.flags == 17u || n.flags == 18u) ? 1 : 0;
        EXPECT_EQ(pitched, inst.def.noteList.CountEvents());
    }
}

// A song of C, G, Am, F, one chord a bar, whose MIDI track holds one
// "Melody Generator" phrase; exported by the song and read back with mido:
// every note sounds, and each on a chord position is a tone of its chord.
TEST_F(MelodyGenerator, ExportedSongHasChordTonesOnChordPositions)
{
    struct Case
    {
        int numerator;
        int step; // eighths in 4/4, dotted quarters in 3/4
        int mode;
    };
    for (const Case& c : {Case{4, 128, 2}, Case{3, 384, 1}, Case{4, 192, 3}})
    {
        SCOPED_TRACE(testing::Message() << c.numerator << "/4 step " << c.step);
        const int bar = 256 * c.numerator;
        const int bars = 8;
        Song song;
        SongFragment* top = song.TopFragment();
        top->scale.SetToCMajor();
        top->tempo = 120.0f;
        top->signature = Signature(static_cast<uint8_t>(c.numerator), 4);
        auto* part = new SongFragment();
        top->AddChild(part);
        auto* line = new SongFragment();
        part->AddChild(line);
        for (int b = 0; b < bars; b++)
        {
            auto* fragment = new SongFragment();
            fragment->length = bar;
            const BarChord& barChord = kProgression[static_cast<size_t>(b) % 4];
            fragment->chord.SetTo(barChord.root, barChord.minor);
            line->AddChild(fragment);
        }
        song.MakeStructureDirty();
        song.Consolidate();
        Track* lead = songcore_test::AddKindTrack(song, kInstrumentMIDI);
        lead->SetName("Lead");

        PhraseDef def;
        ASSERT_EQ(phrase_database->FindPhrase("Melody Generator", "Generators", &def), 0);
        def.length = bars * bar;
        auto* inst = new PhraseInstance(&def);
        delete inst->def.rhythmGenerator;
        inst->def.rhythmGenerator = nullptr;
        inst->length = bars * bar;
        inst->def.flags |= kPDefRegenerate;
        PhraseController* ctl = inst->def.controller;
        ctl->rows.ItemAt(kMode).value = static_cast<float>(c.mode);
        ctl->rows.ItemAt(kFirst).value = 0;
        ctl->rows.ItemAt(kLast).value = 3;
        ctl->rows.ItemAt(kClimax).value = 0;
        for (int i = 0; i < ctl->CountRows(); i++)
            ctl->rows.ItemAt(i).rnd = rnd_context{0x1234567u + static_cast<uint64_t>(i), 99};
        PhraseNoteList& rhythm = inst->def.rhythmList;
        rhythm.MakeEmpty(bars * bar);
        for (int t = 0; t + c.step <= bars * bar; t += c.step)
            rhythm.AddEvent(PhraseNoteEvent(t, c.step, 60, -1));
        const int count = rhythm.CountEvents();
        lead->AddPhrase(inst, 0);

        cantivo_test::TempDir dir;
        const std::string path = dir / "melody.mid";
        ASSERT_EQ(song.ExportMIDI(path.c_str(), 0, -1, false, false), 0);
        const cantivo_test::ProcessResult read =
            cantivo_test::RunPython("BaseClasses/MIDIFiles/data/smf_mido.py", {path});
        if (read.exitCode == 77)
            GTEST_SKIP() << "mido is not installed";
        ASSERT_EQ(read.exitCode, 0) << read.output;
        const std::vector<std::string> lines = cantivo_test::MidoTrackLines(read.output, 1);

        int time = 0; // 96 per quarter: ticks x 3 / 8
        int ons = 0;
        int checked = 0;
        for (const std::string& text : lines)
        {
            std::istringstream in(text);
            int delta = 0;
            std::string kind;
            in >> delta >> kind;
            time += delta;
            const size_t at = text.find("note=");
            if (kind != "note_on" || text.find("velocity=0") != std::string::npos ||
                at == std::string::npos)
                continue;
            ons++;
            const int note = std::stoi(text.substr(at + 5));
            const int tick = time * 8 / 3;
            const int inBar = tick % bar;
            const bool chordPosition =
                c.mode == 3 || inBar == 0 || (c.numerator == 4 && c.mode == 2 && inBar == 512);
            if (!chordPosition)
                continue;
            const BarChord& barChord = kProgression[static_cast<size_t>(tick / bar) % 4];
            const int third = barChord.minor ? 3 : 4;
            const int pc = ((note - barChord.root) % 12 + 12) % 12;
            EXPECT_TRUE(pc == 0 || pc == third || pc == 7) << "note " << note << " at " << tick;
            checked++;
        }
        EXPECT_EQ(ons, count) << read.output;
        EXPECT_GE(checked, bars);
    }
}

// What a generation may leave on a note: no pitch, or one of the forms.
void ExpectBounded(const PhraseNoteList& notes, int count)
{
    ASSERT_EQ(notes.CountEvents(), count);
    for (const PhraseNoteEvent& n : notes.events)
    {
        const bool known =
            HasNoPitch(n) || n.flags == 18u || n.flags == 17u || n.flags == 65u || n.flags == 144u;
        EXPECT_TRUE(known) << n.flags;
    }
}

// Every row at -1e9, 1e9 and NaN, as constant and as envelope, for both
// generators: the fitting loops end, indexes stay in their tables.
TEST_F(MelodyGenerator, HostileRowValues)
{
    FillBag(bag, 4, 4);
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    for (const char* name : {"Melody Generator", "Melody Generator v2"})
    {
        Generated probe(name, 4096);
        for (int row = 0; row < probe.c->CountRows(); row++)
        {
            for (float v : bad)
            {
                for (bool envelope : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << name << " row " << row << " value " << v
                                                    << (envelope ? " envelope" : ""));
                    Generated g(name, 4096);
                    g.SetEven(32, 128);
                    phrase_control& r = g.c->rows.ItemAt(row);
                    if (envelope)
                    {
                        r.flags &= ~ROW_CONSTANT;
                        r.envelope.Clear();
                        g.c->AddControlPoint(row, 0, v);
                    }
                    else
                    {
                        r.value = v;
                        r.value2 = v;
                    }
                    g.Run(&bag);
                    ExpectBounded(g.Notes(), 32);
                }
            }
        }
    }
}

// Motion masks of nothing and of everything, empty and very long rhythms,
// chords without notes and scales without degrees.
TEST_F(MelodyGenerator, HostileInputs)
{
    for (const char* name : {"Melody Generator", "Melody Generator v2"})
    {
        SCOPED_TRACE(name);
        const bool v1 = std::string(name) == "Melody Generator";
        const int motionRow = v1 ? int{kMotion} : int{kMotion2};
        FillBag(bag, 4, 4);
        for (float motion : {0.0f, static_cast<float>(0x7FFFFFFF), -1.0f})
        {
            Generated g(name, 4096);
            g.Set(motionRow, motion);
            g.SetEven(32, 128);
            g.Run(&bag);
            ExpectBounded(g.Notes(), 32);
        }

        // No rhythm: no notes, nothing drawn from the stored seed.
        Generated empty(name, 4096);
        empty.SetRhythm({});
        const rnd_context before = empty.c->rows.ItemAt(1).rnd;
        empty.Run(&bag);
        EXPECT_EQ(empty.Notes().CountEvents(), 0);
        EXPECT_EQ(empty.c->rows.ItemAt(1).rnd.s0, before.s0);

        // 5,000 sixteenths over a song of 320 bars.
        FillBag(bag, 4, 320);
        Generated longer(name, 5000 * 64);
        longer.SetEven(5000, 64);
        longer.Run(&bag);
        ExpectBounded(longer.Notes(), 5000);

        // Chords without notes and a scale without degrees, with and
        // without a bag.
        FillBag(bag, 4, 4);
        for (int i = 0; i < bag.chords.CountItems(); i++)
        {
            BasicChord* chord = bag.chords.ItemAt(i);
            chord->noteCount = 0;
            chord->renderedCount = 0;
            chord->voicedCount = 0;
        }
        bag.scales.ItemAt(0)->noteCount = 0;
        for (int first = 0; first < 4; first++)
        {
            for (controller_parameters* b : {&bag, static_cast<controller_parameters*>(nullptr)})
            {
                Generated g(name, 4096);
                g.Set(v1 ? int{kFirst} : int{kFirst2}, static_cast<float>(first));
                g.Set(v1 ? int{kLast} : int{kLast2}, static_cast<float>(first + 2));
                g.SetEven(32, 128);
                g.Run(b);
                ExpectBounded(g.Notes(), 32);
            }
        }
    }
}

// The interval lists of the motion masks, in list order.
TEST(MelodyGeneratorIntervals, FromTheMotionMask)
{
    short up[9];
    short down[9];
    int u = -1;
    int d = -1;
    MelodyIntervals(kAllMotion, up, u, down, d);
    EXPECT_EQ(std::vector<short>(up, up + u), (std::vector<short>{1, 2, 3, 4, 5, 7, 8, 9, 12}));
    EXPECT_EQ(std::vector<short>(down, down + d),
              (std::vector<short>{-1, -2, -3, -4, -5, -7, -8, -9, -12}));
    // Bits 0, 10..12 and above 21 carry no interval.
    MelodyIntervals(0xFFFFFFFFu & ~((1u << 2) | (1u << 14)), up, u, down, d);
    EXPECT_EQ(u, 8);
    EXPECT_EQ(d, 8);
    MelodyIntervals((1u << 0) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 22), up, u, down, d);
    EXPECT_EQ(u + d, 0);
}

} // namespace
