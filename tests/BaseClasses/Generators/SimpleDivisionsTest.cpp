// "Simple Divisions" and "Toggle Divisions": their rows, the rhythms of
// their cases, and rows holding values no menu offers.
#include "SimpleDivisions.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "TestSupport.h"
#include "controller_parameters.h"

#include "RhythmRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using cantivo_test::NoteRow;
using cantivo_test::Rows;

// Notes of the given length at offset and every step after it below end,
// level -1.
std::vector<NoteRow> Every(int step, int end, int offset, int length)
{
    // The range is half open: Every(256, 1024, 128, 128) gives starts 128, 384, 640 and 896, four
    // notes of 128. An offset at or past end gives an empty list, and step must be above 0 or the
    // loop never ends.
    std::vector<NoteRow> out;
    for (int p = offset; p < end; p += step)
        out.push_back({p, length, -1});
    return out;
}

// A phrase instance with one initialised generator, ready to run. The definition is local to the
// constructor, so tests reach the controller through the instance: c is read from inst->def and is
// useful only as long as inst lives.
struct Phrase
{
    Phrase(void (*init)(PhraseDef*), int rhythmLength)
    {
        PhraseDef def;
        init(&def);
        // The phrase length stays at 1024 in every test built on this struct. Only rhythm_length
        // varies, which is why expected notes may reach past 1024.
        def.length = 1024;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rhythm_length = rhythmLength;
    }
    // Row values set directly, as a record or an envelope may hold them.
    void Set(int row, float v) { c->rows.ItemAt(row).value = v; }
    // Applies the generator and hands back the instance's own list, not a copy, so a later Run on
    // the same object changes what an earlier reference shows. Without a bag there is no signature
    // to read, and bars come out as 4/4.
    const PhraseNoteList& Run(controller_parameters* bag = nullptr)
    {
        c->Apply2(inst.get(), bag);
        return inst->def.rhythmList;
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

// Carries only a signature; the bar entries of the division menu depend on it. With 3/4 a bar is
// three beats of 256, so 768 ticks.
controller_parameters Bag(int numerator, int denominator)
{
    controller_parameters bag;
    bag.signature = Signature(numerator, denominator);
    return bag;
}

TEST(SimpleDivisions, SetUpRows)
{
    PhraseDef def;
    InitializeSimpleIntervalsRhythmGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Simple Divisions");
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(c->work, &simple_intervals_rhythm_generator_function);
    struct Row
    {
        const char* key;
        int kind;
        float min, max, value;
        uint64_t flags;
    };
    // The menu entries run from 0 to 22, yet the division row's maximum is 24, so 23 and 24 are
    // values the row accepts without a menu text. The cases further down pin what they do.
    const Row rows[] = {{"division", 16, 0, 24, 6, 0x3900000001ull},
                        {"weakaccent", 31, -3, 127, -2, 0x3900000001ull},
                        {"strgaccent", 31, -3, 127, -1, 0x3900000001ull},
                        {"accentevery", 0, 0, 32, 4, 0x104000001ull}};
    // An assertion rather than an expectation, because the loop below indexes four rows.
    ASSERT_EQ(c->CountRows(), 4);
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_STREQ(r.key.String(), rows[i].key);
        EXPECT_EQ(r.kind, rows[i].kind);
        EXPECT_EQ(r.min, rows[i].min);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
        EXPECT_EQ(r.flags, rows[i].flags);
    }
    // The text before the first bar is the row's title, so entries count from 0 after it: 4/4 is
    // 0, 1/4 is 6 (the default), 1/4T is 8, 1 Bar is 19 and 4 Bars is 22. Reordering the menu
    // would change what stored values mean.
    EXPECT_STREQ(c->rows.ItemAt(0).label.String(),
                 "Division|4/4|3/4|4/4T|2/4|3/8|2/4T|1/4|3/16|1/4T|1/8|3/32|1/8T|1/16|3/64|1/16T|"
                 "1/32|3/128|1/32T|1/64|1 Bar|2 Bars|3 Bars|4 Bars");
    EXPECT_STREQ(c->rows.ItemAt(3).format.String(), "%.0f");
    EXPECT_STREQ(c->rows.ItemAt(3).low_text.String(), "OFF");
    EXPECT_STREQ(c->rows.ItemAt(3).high_text.String(), "32");
    EXPECT_STREQ(c->rows.ItemAt(3).tooltip.String(),
                 "Insert strong accent every Nth beat.\n0 means using only weak accented "
                 "notes,\n1 places a strong accent on every beat...");
}

TEST(SimpleDivisions, IntervalsSnapsAndAccents)
{
    // The case table keeps a pointer to this bag, so it has to outlive the table.
    controller_parameters threeFour = Bag(3, 4);
    // Triplet quarters: 510 and 1022 snap onto the beat; legato to the next.
    {
        Phrase p(InitializeSimpleIntervalsRhythmGenerator, 1024);
        // Entry 8 steps by 512 / 3 cut to 170, added up from each half bar: 0, 170, 340, then 510,
        // which becomes 512. The third note takes the two lost ticks and lasts 172.
        p.Set(0, 8);
        // 0 turns strong accents off, so even the first note has the weak level, -2.
        p.Set(3, 0);
        EXPECT_EQ(Rows(p.Run()), (std::vector<NoteRow>{{0, 170, -2},
                                                       {170, 170, -2},
                                                       {340, 172, -2},
                                                       {512, 170, -2},
                                                       {682, 170, -2},
                                                       {852, 172, -2}}));
        EXPECT_EQ(p.inst->def.rhythmList.phraseLength, 1024);
        for (const PhraseNoteEvent& n : p.inst->def.rhythmList.events)
        {
            EXPECT_EQ(n.flags, 0x800u);
            EXPECT_EQ(n.startOffset, 0);
            EXPECT_EQ(n.expression, 1.0f);
            EXPECT_EQ(n.noteValue, 0);
        }
    }
    struct Case
    {
        const char* name;
        int rhythmLength;
        float division;
        float accentEvery;
        controller_parameters* bag;
        std::vector<NoteRow> expected;
    };
    // The levels show which notes are strong: -1 is the default strong row, -2 the default weak
    // one. Counting starts with the first note, so every 2nd marks notes 0 and 2, at 0 and 512. A
    // rhythm length of -2 stands for two bars: 1536 ticks in 3/4, 2048 in 4/4.
    const Case cases[] = {
        {"1 Bar in 3/4", -2, 19, 4, &threeFour, {{0, 768, -1}, {768, 768, -2}}},
        {"1 Bar without a bag is 4/4", -2, 19, 4, nullptr, {{0, 1024, -1}, {1024, 1024, -2}}},
        {"quarters, accent every 2nd",
         1024,
         6,
         2,
         nullptr,
         {{0, 256, -1}, {256, 256, -2}, {512, 256, -1}, {768, 256, -2}}},
        {"accent every note", 512, 6, 1, nullptr, {{0, 256, -1}, {256, 256, -1}}},
        {"last note cut at the length",
         640,
         6,
         0,
         nullptr,
         {{0, 256, -2}, {256, 256, -2}, {512, 128, -2}}},
        // 23, 24 and beyond the menu are held to "4 Bars", below it to 4/4.
        {"entry 23", 8192, 23, 4, nullptr, {{0, 4096, -1}, {4096, 4096, -2}}},
        {"entry 1e9", 8192, 1e9f, 4, nullptr, {{0, 4096, -1}, {4096, 4096, -2}}},
        {"entry -1e9", 2048, -1e9f, 4, nullptr, {{0, 1024, -1}, {1024, 1024, -2}}},
        {"entry NaN", 2048, NAN, 4, nullptr, {{0, 1024, -1}, {1024, 1024, -2}}},
        {"accent every 1e9", 768, 6, 1e9f, nullptr, {{0, 256, -1}, {256, 256, -2}, {512, 256, -2}}},
        {"accent every -1e9",
         768,
         6,
         -1e9f,
         nullptr,
         {{0, 256, -1}, {256, 256, -2}, {512, 256, -2}}},
        {"accent every NaN", 512, 6, NAN, nullptr, {{0, 256, -2}, {256, 256, -2}}},
        {"below one beat", 100, 6, 4, nullptr, {{0, 100, -1}}},
        {"a length short of the beat ends the last note on the beat",
         1022,
         8,
         0,
         nullptr,
         {{0, 170, -2},
          {170, 170, -2},
          {340, 172, -2},
          {512, 170, -2},
          {682, 170, -2},
          {852, 172, -2}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Phrase p(InitializeSimpleIntervalsRhythmGenerator, k.rhythmLength);
        p.Set(0, k.division);
        // Rows 1 and 2 keep their defaults, which differ, so a misplaced accent shows up in the
        // comparison.
        p.Set(3, k.accentEvery);
        EXPECT_EQ(Rows(p.Run(k.bag)), k.expected);
    }
}

// Accent values far outside the rows' range end up at its limits, -3 and 127, while NaN becomes
// level 0 instead of either limit.
TEST(SimpleDivisions, AccentRowsAreHeldToLevels)
{
    const struct
    {
        float weak, strong;
        int weakLevel, strongLevel;
    } cases[] = {
        {100, 127, 100, 127}, {1e9f, -1e9f, 127, -3}, {-1e9f, 1e9f, -3, 127}, {NAN, NAN, 0, 0}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.weak);
        Phrase p(InitializeSimpleIntervalsRhythmGenerator, 512);
        p.Set(1, k.weak);
        p.Set(2, k.strong);
        // With 512 ticks of quarters and an accent every 2nd note, the result is exactly one
        // strong note followed by one weak one, so a single run shows both rows.
        p.Set(3, 2);
        EXPECT_EQ(Rows(p.Run()),
                  (std::vector<NoteRow>{{0, 256, k.strongLevel}, {256, 256, k.weakLevel}}));
    }
}

TEST(SimpleDivisions, EmptyOrTooShortControllersDoNothing)
{
    PhraseDef def;
    def.length = 1024;
    PhraseInstance inst(&def);
    // No rows are added to this controller, so a work function that read its rows without counting
    // them first would reach past the end. Both generators must leave the list empty.
    PhraseController bare;
    bare.work = simple_intervals_rhythm_generator_function;
    bare.Apply2(&inst, nullptr);
    EXPECT_TRUE(inst.def.rhythmList.IsEmpty());
    bare.work = toggle_intervals_rhythm_generator_function;
    bare.Apply2(&inst, nullptr);
    EXPECT_TRUE(inst.def.rhythmList.IsEmpty());
}

TEST(ToggleDivisions, SetUpRow)
{
    PhraseDef def;
    InitializeToggleIntervalsRhythmGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Toggle Divisions");
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(c->work, &toggle_intervals_rhythm_generator_function);
    ASSERT_EQ(c->CountRows(), 1);
    const phrase_control& r = c->rows.ItemAt(0);
    EXPECT_STREQ(r.key.String(), "toggle");
    // Each entry is one bit, the first being the lowest: 4/4 is 1, 3/4 is 2, 2/4 is 4, 1/4 is 8,
    // 1/4T is 16, 1/8 is 32, 1/8T is 64 and 1/16 is 128. All eight together make the maximum of
    // 255, and the default 8 is 1/4 alone.
    EXPECT_STREQ(r.label.String(), "Toggle Every|4/4|3/4|2/4|1/4|1/4T|1/8|1/8T|1/16");
    EXPECT_STREQ(r.format.String(), "%.0f");
    EXPECT_STREQ(r.tooltip.String(), "");
    EXPECT_EQ(r.kind, 18);
    EXPECT_EQ(r.min, 0.0f);
    EXPECT_EQ(r.max, 255.0f);
    EXPECT_EQ(r.value, 8.0f);
    EXPECT_EQ(r.flags, 0x3900000001ull);
}

TEST(ToggleDivisions, MasksOverABar)
{
    struct Case
    {
        const char* name;
        int length;
        float mask;
        std::vector<NoteRow> expected;
    };
    // Triplet points are cut one by one here, not summed as in Simple Divisions: multiples of 512
    // / 3 give 0, 170, 341, 512, 682 and 853, hence the lengths 170, 171 and 171. Ticks after the
    // last whole beat get no note: 1100 holds four beats and the remaining 76 stay silent.
    const Case cases[] = {
        {"1/4: every beat", 1024, 8, Every(256, 1024, 0, 256)},
        {"1/4 + 1/8: second half of every beat", 1024, 8 + 32, Every(256, 1024, 128, 128)},
        {"nothing selected: one note over the whole beats", 1100, 0, {{0, 1024, -1}}},
        // 1/4T alone switches on the first triplet of every 2/4 triplet
        // window; the triplet grid starts the notes.
        {"1/4T", 1024, 16, {{0, 170, -1}, {341, 171, -1}, {682, 171, -1}}},
        {"below one beat: empty", 255, 8, {}},
        // Bits above the menu's eight are ignored.
        {"256 + 8", 512, 256 + 8, Every(256, 512, 0, 256)},
        {"1e9 (low byte 0)", 512, 1e9f, {{0, 512, -1}}},
        {"NaN", 512, NAN, {{0, 512, -1}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Phrase p(InitializeToggleIntervalsRhythmGenerator, k.length);
        p.Set(0, k.mask);
        EXPECT_EQ(Rows(p.Run()), k.expected);
        // The list still reports the full rhythm length, also where the notes stop at the last
        // whole beat or there are none, as with 255.
        EXPECT_EQ(p.inst->def.rhythmList.phraseLength, k.length);
    }
}

// The reference script's lines, one per mask or division entry.
std::vector<std::string> Reference(const std::vector<std::string>& args)
{
    const auto model =
        cantivo_test::RunPython("BaseClasses/Generators/data/divisions_ref.py", args);
    // A fatal assertion can't be used in a function that returns a value. If the script fails, the
    // callers' check on the number of lines stops the test.
    EXPECT_EQ(model.exitCode, 0) << model.output;
    std::vector<std::string> lines;
    std::istringstream in(model.output);
    // An empty line is kept as an entry, since it stands for a mask without notes; dropping it
    // would shift every later index.
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Writes each note as start:length:level with single spaces between, such as "0:256:-1
// 256:256:-2". The text is compared whole with the script's line, so the format has to agree with
// it exactly.
std::string Describe(const PhraseNoteList& list)
{
    std::string out;
    for (const PhraseNoteEvent& n : list.events)
    {
        if (!out.empty())
            out += " ";
        out += std::to_string(n.start) + ":" + std::to_string(n.length) + ":" +
               std::to_string(n.velocityLevel);
    }
    return out;
}

TEST(ToggleDivisions, EveryMaskMatchesTheReference)
{
    // Two and a half bars: whole bars, a partial one and a cut beat.
    const int length = 2560 + 100;
    // 2660 ticks are two bars of 1024, two beats of 256 and 100 ticks over. The script answers for
    // all 256 masks in one run.
    const std::vector<std::string> expected = Reference({"toggle", std::to_string(length)});
    ASSERT_EQ(expected.size(), 256u);
    for (int mask = 0; mask < 256; mask++)
    {
        SCOPED_TRACE(mask);
        PhraseNoteList list;
        // Called directly with an integer mask, so the row and its float conversion play no part
        // here.
        ToggleDivisionsRhythm(list, length, mask);
        EXPECT_EQ(Describe(list), expected[mask]);
    }
}

TEST(SimpleDivisions, EveryEntryMatchesTheReference)
{
    struct Case
    {
        int length, numerator, denominator, accentEvery;
    };
    // A length off the beat, three signatures (one the bar rule refuses).
    const Case cases[] = {{3000, 4, 4, 3}, {4000, 6, 8, 0}, {2500, 5, 3, 1}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.numerator);
        const std::vector<std::string> expected =
            Reference({"simple", std::to_string(k.length), std::to_string(k.numerator),
                       std::to_string(k.denominator), std::to_string(k.accentEvery)});
        // One line per menu entry, 0 to 22; the count is checked before the lines are indexed.
        ASSERT_EQ(expected.size(), 23u);
        controller_parameters bag = Bag(k.numerator, k.denominator);
        for (int entry = 0; entry < 23; entry++)
        {
            SCOPED_TRACE(entry);
            // A new phrase for each entry, so no list or row value carries over from the one
            // before.
            Phrase p(InitializeSimpleIntervalsRhythmGenerator, k.length);
            p.Set(0, static_cast<float>(entry));
            p.Set(3, static_cast<float>(k.accentEvery));
            EXPECT_EQ(Describe(p.Run(&bag)), expected[entry]);
        }
    }
}

} // namespace
