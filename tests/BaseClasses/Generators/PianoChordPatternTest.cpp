// "Piano Chord Pattern Generator": its rows, block chords and arpeggios over
// the voicing tables, extension placement, the bass part (doubling, every
// n-th event, the one-bar patterns and the bar walk), hostile row values and
// rhythm lists, and the rows RandomizeParameters draws.
#include "PianoChordPattern.h"

#include "../Phrases/RegisteredGenerators.h"
#include "../Phrases/RenderTestSupport.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{

constexpr int kChordFlags = 0x901;   // chord note, optional, generated
constexpr int kBassFlags = 0x880;    // bass note, generated
constexpr int kPatternFlags = 0x801; // chord note of a bass pattern

// One written note: where, how long, what kind, which note, which octave.
struct Out
{
    int start;
    int length;
    int flags;
    int value;
    int semitones;
    int octave;
    int level;
    bool operator==(const Out& o) const
    {
        return start == o.start && length == o.length && flags == o.flags && value == o.value &&
               semitones == o.semitones && octave == o.octave && level == o.level;
    }
};

std::ostream& operator<<(std::ostream& out, const Out& n)
{
    return out << "{" << n.start << ", " << n.length << ", 0x" << std::hex << n.flags << std::dec
               << ", " << n.value << ", " << n.semitones << ", " << n.octave << ", " << n.level
               << "}";
}

std::vector<Out> Outs(const PhraseNoteList& list)
{
    std::vector<Out> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length, static_cast<int>(n.flags), n.noteValue, n.semitoneOffset,
                       n.octave, n.velocityLevel});
    return out;
}

// (chord index, octave) of each note, in list order.
std::vector<std::pair<int, int>> Voices(const PhraseNoteList& list)
{
    std::vector<std::pair<int, int>> out;
    for (const PhraseNoteEvent& n : list.events)
        out.emplace_back(n.noteValue, n.octave);
    return out;
}

enum Row
{
    kPattern = 0,
    kPosition = 1,
    kMode = 2,
    kSeventh = 3,
    kSeventhDrop = 4,
    kNinth = 5,
    kEleventh = 7,
    kThirteenth = 9,
    kBass = 11,
    kVelocity = 12,
    kRootless = 17,
};

// A piano pattern phrase of length ticks over a rhythm of its own.
struct Piano
{
    explicit Piano(int length = 4096)
    {
        PhraseDef def;
        InitializePianoChordPatternGenerator(&def);
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
    }
    void Set(int row, float v) { c->rows.ItemAt(row).value = v; }
    // Notes step ticks apart, step long, the bar's first one strong.
    void Events(int count, int step = 256)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        r.MakeEmpty(inst->Length());
        for (int i = 0; i < count; i++)
            r.AddEvent(PhraseNoteEvent(i * step, step, 60, i * step % 1024 == 0 ? -1 : -3));
    }
    // Chord notes only, nothing else in the way.
    void ChordsOnly(int mode)
    {
        Set(kPattern, 256.0f);
        Set(kMode, static_cast<float>(mode));
        for (int row : {kSeventh, kNinth, kEleventh, kThirteenth})
            Set(row, 0.0f);
    }
    // Bass pattern b alone on an empty rhythm.
    void BassOnly(int b)
    {
        Set(kPattern, 128.0f);
        Set(kBass, static_cast<float>(b));
        Events(0);
    }
    const PhraseNoteList& Run(controller_parameters* bag = nullptr)
    {
        c->Apply2(inst.get(), bag);
        return inst->def.noteList;
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

controller_parameters InSignature(int numerator, int denominator)
{
    controller_parameters bag;
    bag.signature = Signature(static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator));
    return bag;
}

TEST(PianoChordPatternSetup, RowsAsTheGeneratorStatesThem)
{
    PhraseDef def;
    InitializePianoChordPatternGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->name == "Piano Chord Pattern Generator");
    EXPECT_EQ(c->flags, 0x4020000u);
    EXPECT_EQ(c->work, &piano_chord_pattern_generator_function);
    struct Spec
    {
        const char* key;
        const char* label;
        const char* tooltip;
        float max;
        float value;
    };
    const Spec rows[] = {
        {"pianopattern", "UI", "", 100, 1},
        {"position", "Position", "Decide if the root note, the 3rd or 5th should be in the bass.",
         3, 0},
        {"mode", "Mode",
         "Decide between rhythmic chords or arpeggiated chords.\nThe rhythm generator will be "
         "used in both cases for the left hand.",
         10, 8},
        {"7th", "7th note placement",
         "7th note placement (if the chord includes the note, otherwise this is ignored).", 1, -2},
        {"7thdrop", "7th note drop by one octavee", "Drop the 7th note by one octave.", 1, 1},
        {"9th", "9th note placement",
         "9th note placement (if the chord includes the note, otherwise this is ignored).", 1, -1},
        {"9thdrop", "9th note drop by one octavee", "Drop the 9th note by one octave.", 1, 1},
        {"11th", "11th note placement",
         "11th note placement (if the chord includes the note, otherwise this is ignored).", 1, -1},
        {"11thdrop", "11th note drop by one octavee", "Drop the 11th note by one octave.", 1, 1},
        {"13th", "13th note placement",
         "13th note placement (if the chord includes the note, otherwise this is ignored).", 1, -1},
        {"13thdrop", "13th note drop by one octavee", "Drop the 13th note by one octave.", 1, 1},
        {"bass", "Bass Pattern", "Specify Bass Pattern.", 1, -10},
        {"bassvelo", "Bass Velocity", "Specify Bass Velocity from 0 to 127 (max).", 127, 90},
        {"humanstart", "Humanize Note Start Times", "Humanize Note Start Times.", 1, 0},
        {"humanstart2", "Humanize Note Start Times For Simultaneous Notes",
         "Humanize Simultaneous Note Start Times.", 1, 0},
        {"humanlength", "Humanize Note Length", "Humanize Note Lengths.", 1, 0},
        {"humanvelo", "Humanize Note Velocities", "Humanize Note Velocities.", 1, 0},
        {"rootless", "Rootless",
         "Omit the root note.\nIgnored for patterns without the root note, e.g. 3-5-7", 1, 0},
    };
    ASSERT_EQ(c->CountRows(), 18);
    for (int i = 0; i < 18; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_TRUE(r.key == rows[i].key);
        EXPECT_TRUE(r.label == rows[i].label);
        EXPECT_TRUE(r.tooltip == rows[i].tooltip);
        EXPECT_TRUE(r.format == "");
        EXPECT_EQ(r.kind, i == 0 ? 24 : 15);
        EXPECT_EQ(r.flags, i == 0 ? 0x3900000001ull : 0x3900000041ull);
        EXPECT_EQ(r.min, i == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
    }
}

TEST(PianoChordPatternWork, NewControllerActsAsChordsAndBassAndKeepsIt)
{
    Piano fresh;
    fresh.Events(8);
    const std::vector<Out> first = Outs(fresh.Run());
    EXPECT_EQ(fresh.c->GetValue(kPattern), 384.0f);

    Piano set;
    set.Events(8);
    set.Set(kPattern, 384.0f);
    EXPECT_EQ(Outs(set.Run()), first);
    // Arpeggio mode 8 on 8 events and one bass note per bar over 4096 ticks.
    int bass = 0;
    for (const Out& n : first)
        bass += n.flags == kBassFlags ? 1 : 0;
    EXPECT_EQ(bass, 4);
    EXPECT_EQ(first.size(), 8u + 4u + 4u); // roots and thirds take an extension each

    // Any odd word counts as unset; an even one is used as it is.
    Piano odd;
    odd.Events(8);
    odd.Set(kPattern, 3.0f);
    EXPECT_EQ(Outs(odd.Run()), first);
    Piano none;
    none.Events(8);
    none.Set(kPattern, 2.0f);
    EXPECT_TRUE(none.Run().IsEmpty());
    EXPECT_EQ(none.c->GetValue(kPattern), 2.0f);
}

TEST(PianoChordPatternWork, BlockChordDefaultsAndRootless)
{
    Piano p;
    p.Set(kPattern, 256.0f);
    p.Set(kMode, 0.0f);
    PhraseNoteList& r = p.inst->def.rhythmList;
    r.MakeEmpty(4096);
    PhraseNoteEvent event(512, 100, 60, -2);
    event.startOffset = -7;
    event.expression = 0.5f;
    event.scaleSteps = 3;
    r.AddEvent(event);
    const PhraseNoteList& notes = p.Run();
    // Root, third, fifth, then the four optional extensions, all an octave down.
    EXPECT_EQ(Voices(notes), (std::vector<std::pair<int, int>>{
                                 {0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}}));
    for (const PhraseNoteEvent& n : notes.events)
    {
        // Timing and level from the event, the rest blank.
        EXPECT_EQ(n.flags, static_cast<NoteFlag>(kChordFlags));
        EXPECT_EQ(n.start, 512);
        EXPECT_EQ(n.startOffset, -7);
        EXPECT_EQ(n.length, 100);
        EXPECT_EQ(n.velocityLevel, -2);
        EXPECT_EQ(n.expression, 1.0f);
        EXPECT_EQ(n.scaleSteps, 0);
    }

    // Rootless: six notes, the seventh at its drop row's octave.
    p.Set(kRootless, 1.0f);
    p.Set(kSeventhDrop, 0.0f);
    EXPECT_EQ(Voices(p.Run()), (std::vector<std::pair<int, int>>{
                                   {1, -1}, {2, -1}, {3, 0}, {4, -1}, {5, -1}, {6, -1}}));
    // Position 2 rootless: 2/-1 0/0 1/0 shift to 3 1 2; the seventh again
    // comes from its extension entry.
    p.Set(kPosition, 2.0f);
    EXPECT_EQ(Voices(p.Run()), (std::vector<std::pair<int, int>>{
                                   {3, 0}, {1, 0}, {2, 0}, {4, -1}, {5, -1}, {6, -1}}));
}

TEST(PianoChordPatternWork, BlockChordsRenderOnlyTheChordsNotes)
{
    // The optional extensions stay silent on a triad and sound on a seventh
    // chord.
    Piano p;
    p.Set(kPattern, 256.0f);
    p.Set(kMode, 0.0f);
    p.Events(1);
    auto pitches = [&](BasicChord chord)
    {
        p.inst->renderedNotes = p.Run();
        Scale scale = render_test::CMajor();
        p.inst->RenderV2(0, 1024, &chord, &scale, true, false, false);
        std::multiset<int> out;
        for (const PhraseNoteEvent& n : p.inst->renderedNotes.events)
            if (n.HasValidRenderedNote())
                out.insert(n.renderedNote);
        return out;
    };
    EXPECT_EQ(pitches(render_test::MakeChord({0, 4, 7})), (std::multiset<int>{48, 52, 55}));
    EXPECT_EQ(pitches(render_test::MakeChord({0, 4, 7, 10})), (std::multiset<int>{48, 52, 55, 58}));
}

// Arpeggios: each mode class with each position, through a pattern that
// shows the entries it uses; modes outside the table play pattern 1 over
// their class's voicing.
TEST(PianoChordPatternWork, VoicingTablesOfTheThreeModeClasses)
{
    using V = std::vector<std::pair<int, int>>;
    struct Case
    {
        int mode;
        int position;
        bool rootless;
        V expected;
    };
    const Case cases[] = {
        // Below 14, pattern 1 (0 1 2).
        {1, 0, false, {{0, -1}, {1, -1}, {2, -1}}},
        {1, 1, false, {{1, -1}, {2, -1}, {0, 0}}},
        {1, 2, false, {{2, -1}, {0, 0}, {1, 0}}},
        {1, 3, false, {{0, 0}, {1, 0}, {2, 0}}},
        {1, -1, false, {{0, 0}, {1, 0}, {2, 0}}},
        {-5, 1, false, {{1, -1}, {2, -1}, {0, 0}}},
        // 14 to 17, pattern 14 (0 1 2 3).
        {14, 0, false, {{0, -1}, {1, -1}, {2, -1}, {3, -1}}},
        {14, 1, false, {{1, -1}, {2, -1}, {3, -1}, {0, 0}}},
        {14, 2, false, {{2, -1}, {3, -1}, {0, 0}, {1, 0}}},
        {14, 9, false, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        // 18 and above, pattern 18 (1 2 3).
        {18, 0, false, {{1, -1}, {2, -1}, {3, -1}}},
        {18, 1, false, {{2, -1}, {3, -1}, {1, 0}}},
        {18, 2, false, {{3, -1}, {1, 0}, {2, 0}}},
        {18, 3, false, {{1, 0}, {2, 0}, {3, 0}}},
        // Outside the table: pattern 1 (0 1 2) over the class-3 voicing.
        {30, 1, false, {{0, -1}, {2, -1}, {3, -1}}},
        {100, 2, false, {{0, -1}, {3, -1}, {1, 0}}},
        {232, 0, false, {{0, -1}, {1, -1}, {2, -1}}},
        {233, 0, false, {{0, -1}, {1, -1}, {2, -1}}},
        // Rootless: the seventh from its extension entry (drop octave -1).
        {1, 0, true, {{1, -1}, {2, -1}, {3, -1}}},
        {14, 1, true, {{2, -1}, {3, -1}, {4, -1}, {1, 0}}},
        // Modes 18 and above are never shifted.
        {20, 0, true, {{2, -1}, {1, -1}, {3, -1}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " position " << k.position
                                        << (k.rootless ? " rootless" : ""));
        Piano p;
        p.ChordsOnly(k.mode);
        p.Set(kPosition, static_cast<float>(k.position));
        p.Set(kRootless, k.rootless ? 1.0f : 0.0f);
        p.Events(static_cast<int>(k.expected.size()));
        EXPECT_EQ(Voices(p.Run()), k.expected);
    }
}

TEST(PianoChordPatternWork, ArpeggioEightWithDefaultPlacements)
{
    // Steps 0 2 1 2 run on across the events; roots take the ninth, thirds
    // the seventh, fifths nothing; the drop rows put both an octave down.
    Piano p;
    p.Set(kPattern, 256.0f);
    p.Events(8);
    const std::vector<Out> notes = Outs(p.Run());
    std::vector<Out> expected;
    const int steps[] = {0, 2, 1, 2, 0, 2, 1, 2};
    for (int i = 0; i < 8; i++)
    {
        const int level = i % 4 == 0 ? -1 : -3;
        expected.push_back({i * 256, 256, kChordFlags, steps[i], 0, -1, level});
        if (steps[i] == 0)
            expected.push_back({i * 256, 256, kChordFlags, 4, 0, -1, level});
        if (steps[i] == 1)
            expected.push_back({i * 256, 256, kChordFlags, 3, 0, -1, level});
    }
    EXPECT_EQ(notes, expected);

    // Rootless mode 1: third, fifth, seventh and no extension (the seventh's
    // code is skipped, and no note is a root any more).
    p.Set(kMode, 1.0f);
    p.Set(kRootless, 1.0f);
    p.Set(kSeventhDrop, 0.0f);
    p.Events(3);
    EXPECT_EQ(Voices(p.Run()), (std::vector<std::pair<int, int>>{{1, -1}, {2, -1}, {3, 0}}));
}

TEST(PianoChordPatternWork, PlacementCodes)
{
    using V = std::vector<std::pair<int, int>>;
    // Mode 1 on three events: root, third, fifth.
    struct Case
    {
        const char* what;
        int seventh, ninth, eleventh, thirteenth;
        V expected;
    };
    const Case cases[] = {
        {"fifths take the thirteenth", 0, 0, 0, -3, {{0, -1}, {1, -1}, {2, -1}, {6, -1}}},
        // Only the first matching negative code: the seventh takes the third.
        {"first match wins", -2, -2, -2, -2, {{0, -1}, {1, -1}, {3, -1}, {2, -1}}},
        {"below -3 adds none", -4, -9, 0, 0, {{0, -1}, {1, -1}, {2, -1}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Piano p;
        p.ChordsOnly(1);
        p.Set(kSeventh, static_cast<float>(k.seventh));
        p.Set(kNinth, static_cast<float>(k.ninth));
        p.Set(kEleventh, static_cast<float>(k.eleventh));
        p.Set(kThirteenth, static_cast<float>(k.thirteenth));
        p.Events(3);
        EXPECT_EQ(Voices(p.Run()), k.expected);
    }

    // A positive code n: a whole copy of events 0, n, 2n... (its expression
    // and steps kept), after all arpeggio notes, sorted in by start.
    Piano p;
    p.ChordsOnly(1);
    p.Set(kNinth, 3.0f);
    PhraseNoteList& r = p.inst->def.rhythmList;
    r.MakeEmpty(4096);
    for (int i = 0; i < 7; i++)
    {
        PhraseNoteEvent e(i * 256, 200, 60, -3);
        e.expression = 0.25f;
        r.AddEvent(e);
    }
    const PhraseNoteList& notes = p.Run();
    std::vector<int> ninths;
    for (const PhraseNoteEvent& n : notes.events)
    {
        if (n.noteValue != 4)
        {
            EXPECT_EQ(n.expression, 1.0f);
            continue;
        }
        ninths.push_back(n.start);
        EXPECT_EQ(n.expression, 0.25f);
        EXPECT_EQ(n.flags, static_cast<NoteFlag>(kChordFlags));
        EXPECT_EQ(n.octave, -1);
        EXPECT_EQ(n.length, 200);
    }
    EXPECT_EQ(ninths, (std::vector<int>{0, 768, 1536}));
}

TEST(PianoChordPatternBass, BarPatternMinusTenFillsThePhrase)
{
    // One bass note per bar, the last ending at the phrase end; position 1
    // raises the bass octave to -1.
    Piano p(2560);
    p.BassOnly(-10);
    EXPECT_EQ(Outs(p.Run()), (std::vector<Out>{{0, 1024, kBassFlags, 0, 0, -2, 90},
                                               {1024, 1024, kBassFlags, 0, 0, -2, 90},
                                               {2048, 512, kBassFlags, 0, 0, -2, 90}}));
    p.Set(kPosition, 1.0f);
    p.Set(kVelocity, 40.0f);
    EXPECT_EQ(Outs(p.Run()).back(), (Out{2048, 512, kBassFlags, 0, 0, -1, 40}));
}

TEST(PianoChordPatternBass, BarLengthFromTheSignature)
{
    struct Case
    {
        int numerator, denominator, bar;
    };
    const Case cases[] = {{4, 4, 1024},   {3, 4, 768},  {6, 8, 768},  {2, 2, 1024},
                          {16, 16, 1024}, {1, 1, 1024}, {0, 4, 256},  {4, 3, 256},
                          {17, 4, 256},   {4, 32, 256}, {0, 255, 256}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.numerator << "/" << k.denominator);
        Piano p(3072);
        p.BassOnly(-10);
        controller_parameters bag = InSignature(k.numerator, k.denominator);
        const std::vector<Out> notes = Outs(p.Run(&bag));
        ASSERT_EQ(notes.size(), static_cast<size_t>(3072 / k.bar));
        for (size_t i = 0; i < notes.size(); i++)
        {
            EXPECT_EQ(notes[i].start, static_cast<int>(i) * k.bar);
            EXPECT_EQ(notes[i].length, k.bar);
        }
    }
    // In 3/4 a pattern note at offset 768 falls on the next bar's start.
    Piano p(1536);
    p.BassOnly(-15);
    controller_parameters bag = InSignature(3, 4);
    const std::vector<Out> notes = Outs(p.Run(&bag));
    int onSecondBar = 0;
    for (const Out& n : notes)
        onSecondBar += n.start == 768 ? 1 : 0;
    EXPECT_EQ(onSecondBar, 2); // the bar's own first note and the bass+7 of the first bar
}

// Patterns -10 to -27 on one whole 4/4 bar at velocity 90 (3/4: 67): the
// notes each pattern lists, in start order. Kinds: R/T/F root, third, fifth
// chord notes; B bass; 7 bass+7; low octave -3, high -2.
TEST(PianoChordPatternBass, EveryBarPatternOnAWholeBar)
{
    struct N
    {
        int start, length;
        char kind;
        bool high;
        bool quieter = false;
    };
    struct Case
    {
        int b;
        std::vector<N> notes;
    };
    const bool lo = false, hi = true;
    const std::vector<Case> cases = {
        {-10, {{0, 1024, 'B', hi}}},
        {-11, {{0, 1024, 'B', hi}, {0, 1024, 'B', lo}}},
        {-12,
         {{0, 640, 'B', hi},
          {0, 640, 'B', lo},
          {680, 204, 'B', hi},
          {680, 204, 'B', lo},
          {936, 87, 'B', hi}}},
        {-13, {{0, 256, 'B', hi}, {256, 256, 'B', lo}, {512, 256, 'B', hi}, {768, 256, 'B', lo}}},
        {-14, {{0, 768, 'B', lo}, {128, 768, '7', lo}, {256, 768, 'B', hi}}},
        {-15, {{0, 1024, 'B', lo}, {512, 512, 'B', hi}, {768, 256, '7', lo}}},
        {-16,
         {{0, 1024, 'B', lo},
          {128, 256, 'B', hi},
          {384, 256, 'B', hi},
          {640, 256, 'B', hi},
          {896, 128, 'B', hi}}},
        {-17, {{0, 1024, 'B', hi}, {128, 896, '7', lo}, {256, 256, 'B', lo}, {512, 512, 'B', lo}}},
        {-18, {{0, 1024, 'B', lo}, {128, 256, 'B', hi}, {384, 384, 'B', hi}, {768, 256, '7', lo}}},
        {-19, {{0, 256, 'R', lo}, {256, 256, 'F', lo}, {512, 256, 'T', lo}, {768, 256, 'F', lo}}},
        {-20, {{0, 1024, 'B', lo}, {128, 256, 'B', hi}, {512, 256, 'B', hi}, {768, 256, 'B', hi}}},
        {-21,
         {{0, 128, 'B', lo},
          {0, 64, 'B', hi},
          {128, 896, 'B', lo},
          {256, 128, 'B', hi},
          {512, 512, 'B', hi}}},
        {-22, {{0, 1024, 'B', lo}, {128, 768, 'B', hi}, {896, 128, 'B', hi}}},
        {-23,
         {{0, 640, 'R', lo},
          {256, 128, 'F', lo},
          {384, 640, 'R', hi},
          {512, 512, 'F', lo},
          {768, 256, 'R', lo}}},
        {-24,
         {{0, 128, 'R', lo},
          {128, 256, 'R', lo},
          {256, 256, 'F', lo},
          {384, 256, 'R', hi},
          {512, 256, 'R', lo},
          {640, 256, 'F', lo},
          {768, 256, 'R', hi}}},
        {-25,
         {{0, 384, 'R', lo},
          {128, 384, 'F', lo},
          {256, 384, 'R', hi},
          {512, 256, 'R', lo},
          {640, 256, 'F', lo},
          {768, 256, 'R', hi}}},
        {-26,
         {{0, 384, 'R', lo},
          {0, 128, 'R', hi},
          {256, 256, 'F', lo},
          {256, 128, 'R', hi, true},
          {512, 384, 'R', lo},
          {512, 384, 'F', lo},
          {512, 128, 'R', hi},
          {768, 128, 'R', hi, true}}},
        {-27,
         {{0, 64, 'R', lo},
          {0, 64, 'F', lo},
          {0, 128, 'R', hi},
          {128, 192, 'R', lo},
          {128, 192, 'F', lo},
          {512, 384, 'R', lo},
          {512, 384, 'F', lo},
          {512, 64, 'R', hi},
          {640, 192, 'R', hi, true}}},
    };
    ASSERT_EQ(cases.size(), 18u);
    auto key = [](const Out& n) {
        return std::make_tuple(n.start, n.flags, n.value, n.semitones, n.octave, n.length, n.level);
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "bass " << k.b);
        Piano p(1024);
        p.BassOnly(k.b);
        std::vector<Out> expected;
        for (const N& n : k.notes)
        {
            const bool chord = n.kind == 'R' || n.kind == 'T' || n.kind == 'F';
            const int value = n.kind == 'T' ? 1 : n.kind == 'F' ? 2 : 0;
            expected.push_back({n.start, n.length, chord ? kPatternFlags : kBassFlags, value,
                                n.kind == '7' ? 7 : 0, n.high ? -2 : -3, n.quieter ? 67 : 90});
        }
        std::vector<Out> got = Outs(p.Run());
        // Same-start notes may come in any order; compare as sorted sets.
        std::sort(expected.begin(), expected.end(),
                  [&](const Out& a, const Out& b) { return key(a) < key(b); });
        std::sort(got.begin(), got.end(),
                  [&](const Out& a, const Out& b) { return key(a) < key(b); });
        EXPECT_EQ(got, expected);
        const PhraseNoteList& list = p.inst->def.noteList;
        for (int i = 1; i < list.CountEvents(); i++)
            EXPECT_LE(list.EventAt(i - 1).start, list.EventAt(i).start);
    }
}

TEST(PianoChordPatternBass, ShortBarsCapLengthsAndSkipEmptyNotes)
{
    // A 100-tick phrase: "up to" lengths stop at 100, offsets stay (notes
    // may start past the phrase end), and "room less K" notes are left out.
    Piano p(100);
    p.BassOnly(-21);
    EXPECT_EQ(Outs(p.Run()), (std::vector<Out>{{0, 100, kBassFlags, 0, 0, -3, 90},
                                               {0, 64, kBassFlags, 0, 0, -2, 90},
                                               {256, 100, kBassFlags, 0, 0, -2, 90},
                                               {512, 100, kBassFlags, 0, 0, -2, 90}}));
    p.BassOnly(-14);
    EXPECT_TRUE(p.Run().IsEmpty());
    p.BassOnly(-17);
    EXPECT_EQ(Outs(p.Run()).size(), 3u);
    for (int b = -27; b <= -10; b++)
    {
        for (int length : {1, 127, 255, 300, 700, 1000})
        {
            SCOPED_TRACE(testing::Message() << "bass " << b << " length " << length);
            Piano s(length);
            s.BassOnly(b);
            for (const PhraseNoteEvent& n : s.Run().events)
            {
                EXPECT_GT(n.length, 0);
                EXPECT_LE(n.length, length);
            }
        }
    }
}

TEST(PianoChordPatternBass, WalkingGroupsAndAlternatingOctaves)
{
    auto starts = [](const PhraseNoteList& list)
    {
        std::vector<std::pair<int, int>> out;
        for (const PhraseNoteEvent& n : list.events)
            out.emplace_back(n.start, n.length);
        return out;
    };
    using S = std::vector<std::pair<int, int>>;
    // -19: a second bar of 300 ticks keeps the root and a 44-tick fifth;
    // below 256 ticks a bar gets nothing.
    Piano walk(1324);
    walk.BassOnly(-19);
    EXPECT_EQ(starts(walk.Run()),
              (S{{0, 256}, {256, 256}, {512, 256}, {768, 256}, {1024, 256}, {1280, 44}}));
    Piano tail(1224);
    tail.BassOnly(-19);
    EXPECT_EQ(starts(tail.Run()).size(), 4u);
    // 8/4: a bar holds a second group while more than 1279 ticks remain.
    controller_parameters eight = InSignature(8, 4);
    Piano one(1279);
    one.BassOnly(-19);
    EXPECT_EQ(starts(one.Run(&eight)), (S{{0, 256}, {256, 256}, {512, 256}, {768, 256}}));
    one.inst->SetLength(1280);
    EXPECT_EQ(starts(one.Run(&eight)),
              (S{{0, 256}, {256, 256}, {512, 256}, {768, 256}, {1024, 256}}));
    one.inst->SetLength(1000);
    EXPECT_EQ(starts(one.Run(&eight)), (S{{0, 256}, {256, 256}, {512, 256}, {768, 232}}));
    Piano two(2048);
    two.BassOnly(-19);
    const S groups = starts(two.Run(&eight));
    ASSERT_EQ(groups.size(), 8u);
    EXPECT_EQ(groups[4], std::make_pair(1024, 256));
    EXPECT_EQ(groups[7], std::make_pair(1792, 256));

    // -13: whole quarters only, high then low; a 600-tick bar holds two.
    Piano oct(1624);
    oct.BassOnly(-13);
    std::vector<int> octaves;
    for (const PhraseNoteEvent& n : oct.Run().events)
        octaves.push_back(n.octave);
    EXPECT_EQ(octaves, (std::vector<int>{-2, -3, -2, -3, -2, -3}));
    EXPECT_EQ(oct.inst->def.noteList.events.ItemAt(5).start, 1280);
    Piano shortBar(200);
    shortBar.BassOnly(-13);
    EXPECT_TRUE(shortBar.Run().IsEmpty());
}

TEST(PianoChordPatternBass, DoublingAndEveryNthEvent)
{
    // Chord notes off: the doubled roots stay as bass notes, the chord
    // notes go.
    Piano p;
    p.Set(kPattern, 128.0f);
    p.Set(kMode, 0.0f);
    p.Set(kBass, -1.0f);
    p.Events(2, 512);
    EXPECT_EQ(Outs(p.Run()), (std::vector<Out>{{0, 512, kBassFlags, 0, 0, -2, 90},
                                               {512, 512, kBassFlags, 0, 0, -2, 90}}));
    // Each doubling mode copies the chord notes of its index; rootless
    // block chords have no root to double.
    struct Case
    {
        int b;
        bool rootless;
        int copies;
        int chordNotes;
    };
    const Case cases[] = {{-1, false, 2, 14}, {-2, false, 2, 14}, {-3, false, 2, 14},
                          {-4, false, 2, 14}, {-1, true, 0, 12},  {-4, true, 2, 12}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.b << (k.rootless ? " rootless" : ""));
        p.Set(kPattern, 384.0f);
        p.Set(kBass, static_cast<float>(k.b));
        p.Set(kRootless, k.rootless ? 1.0f : 0.0f);
        int bass = 0;
        for (const PhraseNoteEvent& n : p.Run().events)
            bass += n.flags == static_cast<NoteFlag>(kBassFlags) ? 1 : 0;
        EXPECT_EQ(bass, k.copies);
        EXPECT_EQ(p.inst->def.noteList.CountEvents(), k.chordNotes + k.copies);
    }
    p.Set(kRootless, 0.0f);
    // Arpeggio mode 1 with the third doubled: only the third events.
    p.Set(kMode, 1.0f);
    p.Set(kBass, -2.0f);
    p.Events(6);
    std::vector<int> doubled;
    for (const PhraseNoteEvent& n : p.Run().events)
        if (n.flags == static_cast<NoteFlag>(kBassFlags))
            doubled.push_back(n.start);
    EXPECT_EQ(doubled, (std::vector<int>{256, 1024}));

    // Every second event: copies of events 0, 2, 4; none on an empty rhythm.
    Piano every;
    every.Set(kPattern, 128.0f);
    every.Set(kBass, 2.0f);
    every.Set(kPosition, 2.0f);
    every.Events(5);
    EXPECT_EQ(Outs(every.Run()), (std::vector<Out>{{0, 256, kBassFlags, 0, 0, -1, 90},
                                                   {512, 256, kBassFlags, 0, 0, -1, 90},
                                                   {1024, 256, kBassFlags, 0, 0, -1, 90}}));
    every.Events(0);
    EXPECT_TRUE(every.Run().IsEmpty());
}

TEST(PianoChordPatternBass, ModesWithoutBassNotes)
{
    for (int b : {-5, -7, -9, -28, -1000, std::numeric_limits<int>::min()})
    {
        SCOPED_TRACE(b);
        Piano p(2048);
        p.BassOnly(b);
        p.Events(4);
        EXPECT_TRUE(p.Run().IsEmpty());
    }
    // Bass 0 with the bass bit set: chord notes only.
    Piano p;
    p.Set(kBass, 0.0f);
    p.Events(4);
    for (const PhraseNoteEvent& n : p.Run().events)
        EXPECT_EQ(n.flags, static_cast<NoteFlag>(kChordFlags));
}

TEST(PianoChordPatternWork, ChordNotesOffAndPhraseLengthEdges)
{
    // Flags 0x080: chord notes inside the phrase go, one starting at the
    // phrase length stays.
    Piano p(1024);
    p.Set(kPattern, 128.0f);
    p.Events(5);
    std::vector<int> chordStarts;
    int bass = 0;
    for (const PhraseNoteEvent& n : p.Run().events)
    {
        if (n.flags == static_cast<NoteFlag>(kChordFlags))
            chordStarts.push_back(n.start);
        bass += n.flags == static_cast<NoteFlag>(kBassFlags) ? 1 : 0;
    }
    EXPECT_EQ(chordStarts, (std::vector<int>{1024, 1024})); // the root and its ninth
    EXPECT_EQ(bass, 1);

    // Length 0: the chord notes are written and, with chord notes off, none
    // is removed; the bar walk writes nothing.
    Piano zero(1024);
    zero.inst->SetLength(0);
    zero.inst->def.length = 0;
    ASSERT_EQ(zero.inst->Length(), 0);
    zero.Set(kPattern, 128.0f);
    zero.Events(3);
    EXPECT_EQ(zero.Run().CountEvents(), 5);
    for (const PhraseNoteEvent& n : zero.inst->def.noteList.events)
        EXPECT_EQ(n.flags, static_cast<NoteFlag>(kChordFlags));
}

// Every row through hostile values, as a constant and as an envelope: the
// run ends, nothing reads past a table, notes stay sorted and never empty.
TEST(PianoChordPatternWork, HostileRowValues)
{
    const float bad[] = {-1e9f,  1e9f,   std::numeric_limits<float>::quiet_NaN(),
                         -13.0f, -19.0f, 29.0f,
                         30.0f,  -3.0f,  1.0f};
    for (int r = 0; r < 18; r++)
    {
        for (float v : bad)
        {
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "row " << r << " value " << v
                                                << (envelope ? " envelope" : " constant"));
                Piano p(4096 + 300);
                p.Events(17);
                phrase_control& row = p.c->rows.ItemAt(r);
                if (envelope)
                {
                    row.flags &= ~ROW_CONSTANT;
                    row.envelope.Clear();
                    p.c->AddControlPoint(r, 0, v);
                }
                else
                {
                    row.value = v;
                }
                const PhraseNoteList& notes = p.Run();
                EXPECT_LE(notes.CountEvents(), 17 * 9 + 5 * 9);
                int previous = 0;
                for (const PhraseNoteEvent& n : notes.events)
                {
                    EXPECT_GE(n.start, previous);
                    EXPECT_GT(n.length, 0);
                    previous = n.start;
                }
            }
        }
    }
}

TEST(PianoChordPatternWork, BadRhythmsAndBags)
{
    // 0, 1 and 5,000 events; a bag without chords and one with an empty
    // scale change nothing (the generator reads neither).
    for (int count : {0, 1, 5000})
    {
        SCOPED_TRACE(count);
        Piano p(count * 64 + 64);
        p.Events(count, 64);
        const std::vector<Out> plain = Outs(p.Run());
        controller_parameters noChords;
        EXPECT_EQ(Outs(p.Run(&noChords)), plain);
        controller_parameters emptyScale;
        emptyScale.AddScale(new Scale("Test", 0, nullptr));
        EXPECT_EQ(Outs(p.Run(&emptyScale)), plain);
        EXPECT_GE(plain.size(), static_cast<size_t>(count));
    }
    // No controller rows or no instance: nothing happens.
    Piano p;
    p.Events(4);
    piano_chord_pattern_generator_function(p.c, nullptr, nullptr);
    PhraseController bare;
    piano_chord_pattern_generator_function(&bare, p.inst.get(), nullptr);
    EXPECT_TRUE(p.inst->def.noteList.IsEmpty());
}

TEST(PianoChordPatternWork, FromThePhraseDatabaseOnItsRhythmGenerator)
{
    // The registered definition generates on its attached rhythm: an
    // arpeggio note (or more) per rhythm event and one bass note per bar.
    cantivo_test::RegisteredGenerators registered;
    PhraseDef def;
    ASSERT_EQ(phrase_database->FindPhrase("Piano Chord Pattern Generator", "Generators", &def), 0);
    ASSERT_NE(def.rhythmGenerator, nullptr);
    def.length = 4096;
    PhraseInstance inst(&def);
    controller_parameters bag;
    bag.SetupAsDefault();
    inst.Generate(&bag);
    const int events = inst.def.rhythmList.CountEvents();
    EXPECT_GT(events, 0);
    int chord = 0;
    int bass = 0;
    for (const PhraseNoteEvent& n : inst.def.noteList.events)
    {
        chord += n.flags == static_cast<NoteFlag>(kChordFlags) ? 1 : 0;
        bass += n.flags == static_cast<NoteFlag>(kBassFlags) ? 1 : 0;
    }
    EXPECT_GE(chord, events);
    EXPECT_LE(chord, 2 * events);
    EXPECT_EQ(bass, 4);
    EXPECT_EQ(inst.def.controller->GetValue(0), 384.0f);
}

TEST(PianoChordPatternWork, RandomizeParametersNamesThePatternRows)
{
    const char* const chordKeys[] = {"position", "mode", "7th", "9th", "11th", "13th", "rootless"};
    struct Case
    {
        int flags;
        bool chords;
        bool bass;
    };
    // The picks draw from the process-wide generator: leave it as found.
    rnd_context saved{0, 0};
    rnd_getseed_global(&saved);
    for (const Case& k : {Case{256, true, false}, Case{128, false, true}, Case{384, true, true}})
    {
        SCOPED_TRACE(k.flags);
        Piano p;
        PhraseController& c = *p.c;
        // Values no pick can give, so every drawn row shows.
        for (int i = 1; i < c.CountRows(); i++)
            c.SetValue(i, 99.0f);
        c.SetValue(0, static_cast<float>(k.flags));
        c.RandomizeParameters();
        std::set<std::string> changed;
        for (int i = 1; i < c.CountRows(); i++)
            if (c.GetValue(i) != 99.0f)
                changed.insert(c.rows.ItemAt(i).key.String());
        std::set<std::string> expected;
        if (k.chords)
            expected.insert(std::begin(chordKeys), std::end(chordKeys));
        if (k.bass)
            expected.insert("bass");
        EXPECT_EQ(changed, expected);
        if (k.chords)
        {
            EXPECT_EQ(c.GetValue(c.FindParameter("rootless")), 0.0f);
            EXPECT_LE(c.GetValue(c.FindParameter("mode")), 29.0f);
        }
    }
    rnd_setseed_global(&saved);
}

} // namespace
