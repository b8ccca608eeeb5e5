// "Retro Rhythm": its rows, each pattern on its own, the note before the
// first beat at the end, the partial last beat, and rows holding values no
// menu offers.
#include "RetroRhythm.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

struct Ev
{
    int start;
    int length;
    bool operator==(const Ev& o) const { return start == o.start && length == o.length; }
};

std::ostream& operator<<(std::ostream& out, const Ev& e)
{
    return out << "{" << e.start << ", " << e.length << "}";
}

std::vector<Ev> Events(const PhraseNoteList& list)
{
    std::vector<Ev> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length});
    return out;
}

struct Retro
{
    explicit Retro(int rhythmLength)
    {
        PhraseDef def;
        InitializeBassRhythmGenerator(&def);
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rhythm_length = rhythmLength;
        c->rows.ItemAt(0).rnd = rnd_context{0x1234, 0x5678};
    }
    const PhraseNoteList& Run()
    {
        c->Apply2(inst.get(), nullptr);
        return inst->def.rhythmList;
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

TEST(RetroRhythm, SetUpRows)
{
    PhraseDef def;
    InitializeBassRhythmGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Retro Rhythm");
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, &bass_rhythm_generator_function);
    ASSERT_EQ(c->CountRows(), 2);
    const phrase_control& insert = c->rows.ItemAt(0);
    EXPECT_STREQ(insert.key.String(), "insert");
    EXPECT_STREQ(insert.label.String(),
                 "Patterns|One note on beat|Two notes, 16th note before and after beat|Two notes, "
                 "8th note before and after beat|Two notes, 16th note before and a note on "
                 "beat|Two notes, 8th note before and a note on beat");
    EXPECT_STREQ(insert.tooltip.String(), "Specify the possible patterns to insert to each beat");
    EXPECT_EQ(insert.kind, 6);
    EXPECT_EQ(insert.max, 31.0f);
    EXPECT_EQ(insert.value, 31.0f);
    const phrase_control& length = c->rows.ItemAt(1);
    EXPECT_STREQ(length.key.String(), "length");
    EXPECT_STREQ(length.label.String(), "Note Length|Short|Medium|Long");
    EXPECT_STREQ(length.tooltip.String(), "Specify note length");
    EXPECT_EQ(length.kind, 15);
    EXPECT_EQ(length.max, 2.0f);
    EXPECT_EQ(length.value, 1.0f);
    for (const phrase_control* r : {&insert, &length})
    {
        EXPECT_EQ(r->flags, 0x3900000001ull);
        EXPECT_EQ(r->min, 0.0f);
        EXPECT_STREQ(r->format.String(), "");
    }
}

TEST(RetroRhythm, SinglePatterns)
{
    struct Case
    {
        const char* name;
        float mask;
        float lengthMenu;
        int length;
        std::vector<Ev> expected;
    };
    const std::vector<Case> cases = {
        {"on beat, medium", 1, 1, 1024, {{0, 96}, {256, 96}, {512, 96}, {768, 96}}},
        // The note before the first beat sits at L - 64.
        {"sixteenths around",
         2,
         1,
         1024,
         {{64, 48}, {192, 48}, {320, 48}, {448, 48}, {576, 48}, {704, 48}, {832, 48}, {960, 48}}},
        // The note before a beat falls where the note after the previous
        // beat already is: each written once.
        {"eighths around", 4, 2, 1024, {{128, 64}, {384, 64}, {640, 64}, {896, 64}}},
        {"sixteenth before, short", 8, 0, 512, {{0, 64}, {192, 32}, {256, 64}, {448, 32}}},
        {"eighth before, long", 16, 2, 512, {{0, 128}, {128, 64}, {256, 128}, {384, 64}}},
        // One beat: the eighth after the beat and the one before the end
        // coincide at 128.
        {"eighths around, one beat", 4, 1, 256, {{128, 48}}},
        // A mask of 0 counts as on-beat only.
        {"mask 0", 0, 0, 512, {{0, 64}, {256, 64}}},
        // Shorter than a beat: nothing.
        {"below a beat", 31, 1, 255, {}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Retro g(k.length);
        g.c->SetValue("insert", k.mask);
        g.c->SetValue("length", k.lengthMenu);
        const PhraseNoteList& list = g.Run();
        EXPECT_EQ(Events(list), k.expected);
        EXPECT_EQ(list.phraseLength, k.length);
        for (const PhraseNoteEvent& n : list.events)
        {
            EXPECT_EQ(n.velocityLevel, -1);
            EXPECT_EQ(n.flags, 0u);
            EXPECT_EQ(n.noteValue, 0);
            EXPECT_EQ(n.expression, 1.0f);
        }
    }
}

TEST(RetroRhythm, PartialLastBeat)
{
    // 4 1/4 beats: the partial beat gets no pattern, and the note before the
    // first beat goes to the true end, L - 64, inside the partial beat.
    Retro g(1100);
    g.c->SetValue("insert", 2);
    EXPECT_EQ(Events(g.Run()), (std::vector<Ev>{{64, 48},
                                                {192, 48},
                                                {320, 48},
                                                {448, 48},
                                                {576, 48},
                                                {704, 48},
                                                {832, 48},
                                                {1036, 48}}));
    g.c->SetValue("insert", 1);
    EXPECT_EQ(Events(g.Run()), (std::vector<Ev>{{0, 96}, {256, 96}, {512, 96}, {768, 96}}));
    // With eighths around, L - 128 no longer meets the last beat's eighth.
    g.c->SetValue("insert", 4);
    EXPECT_EQ(Events(g.Run()),
              (std::vector<Ev>{{128, 48}, {384, 48}, {640, 48}, {896, 48}, {972, 48}}));
}

TEST(RetroRhythm, MixedPatternsOverManyBars)
{
    // Every beat holds one of the five patterns; no two notes share a start;
    // the same seed repeats and stays stored as it was.
    Retro g(16 * 1024);
    const PhraseNoteList first = g.Run();
    EXPECT_EQ(g.c->rows.ItemAt(0).rnd.s0, 0x1234u);
    std::set<int> starts;
    std::set<int> offsets;
    int previous = -1;
    for (const PhraseNoteEvent& n : first.events)
    {
        EXPECT_GT(n.start, previous);
        previous = n.start;
        starts.insert(n.start);
        offsets.insert(n.start % 256);
    }
    EXPECT_EQ(offsets, (std::set<int>{0, 64, 128, 192}));
    const PhraseNoteList& second = g.Run();
    ASSERT_EQ(Events(second), Events(first));
}

TEST(RetroRhythm, RowsOutsideTheirMenusGiveBoundedRhythms)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {-1e9f, 1e9f, nan, 32.0f, -1.0f, 3.0f};
    for (const char* key : {"insert", "length"})
    {
        for (float v : values)
        {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(v));
            Retro g(2048);
            g.c->SetValue(key, v);
            const PhraseNoteList& list = g.Run();
            // Two notes a beat at most, within the rhythm, table lengths.
            ASSERT_GT(list.CountEvents(), 0);
            ASSERT_LE(list.CountEvents(), 16);
            for (const PhraseNoteEvent& n : list.events)
            {
                EXPECT_GE(n.start, 0);
                EXPECT_LT(n.start, 2048);
                EXPECT_TRUE(n.length == 32 || n.length == 48 || n.length == 64 || n.length == 96 ||
                            n.length == 128);
            }
        }
    }
    // Bits above the five patterns alone count as none set: on-beat only.
    Retro g(512);
    g.c->SetValue("insert", 32);
    EXPECT_EQ(Events(g.Run()), (std::vector<Ev>{{0, 96}, {256, 96}}));
}

} // namespace
