// "Schillinger's Interference": its rows, the interference of the pulses,
// the triplet step walk and rows holding values no menu offers.
#include "SchillingerRhythm.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

struct Ev
{
    int start;
    int length;
    int level;
    bool operator==(const Ev& o) const
    {
        return start == o.start && length == o.length && level == o.level;
    }
};

std::ostream& operator<<(std::ostream& out, const Ev& e)
{
    return out << "{" << e.start << ", " << e.length << ", " << e.level << "}";
}

std::vector<Ev> Events(const PhraseNoteList& list)
{
    std::vector<Ev> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length, n.velocityLevel});
    return out;
}

std::vector<int> Starts(const PhraseNoteList& list)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back(n.start);
    return out;
}

// The generator on a phrase instance with a fixed rhythm length.
struct Schillinger
{
    explicit Schillinger(int rhythmLength)
    {
        PhraseDef def;
        InitializeSchillingerGenerator(&def);
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rhythm_length = rhythmLength;
    }
    const PhraseNoteList& Run()
    {
        c->Apply2(inst.get(), nullptr);
        return inst->def.rhythmList;
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

TEST(SchillingerRhythm, SetUpRows)
{
    PhraseDef def;
    InitializeSchillingerGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Schillinger's Interference");
    EXPECT_EQ(c->work, &schillinger_generator_function);
    struct Row
    {
        const char* key;
        int kind;
        float min, max, value;
        uint64_t flags;
    };
    const Row rows[] = {
        {"duration1", 0, 1, 16, 3, 0x100000101ull},   {"phase1", 0, 0, 16, 0, 0x100000201ull},
        {"duration2", 0, 1, 16, 2, 0x100000101ull},   {"phase2", 0, 0, 16, 0, 0x100000201ull},
        {"duration3", 0, 0, 16, 0, 0x100000101ull},   {"phase3", 0, 0, 16, 0, 0x100000201ull},
        {"pulsewidth", 15, 0, 8, 2, 0x3900000001ull}, {"onep", 15, 0, 3, 3, 0x3900000001ull},
        {"twop", 15, 0, 3, 2, 0x3900000001ull},       {"threep", 15, 0, 3, 1, 0x3900000001ull},
    };
    ASSERT_EQ(c->CountRows(), 10);
    for (int i = 0; i < 10; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_STREQ(r.key.String(), rows[i].key);
        EXPECT_EQ(r.kind, rows[i].kind);
        EXPECT_EQ(r.min, rows[i].min);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
        EXPECT_EQ(r.flags, rows[i].flags);
        EXPECT_STREQ(r.format.String(), rows[i].kind == 0 ? "%.0f" : "");
    }
    EXPECT_STREQ(c->rows.ItemAt(6).label.String(),
                 "Pulse Width|1/4|1/8|1/16|1/32|1/64|1/4T|1/8T|1/16T");
    EXPECT_STREQ(c->rows.ItemAt(9).label.String(),
                 "3 Pulses|No Event|Strong Accent|Medium Accent|Weak Accent");
    EXPECT_STREQ(c->rows.ItemAt(4).tooltip.String(),
                 "Duration of third pulse in the interval specified below\n(quarter note, 8th "
                 "note, 16th note, 32nd note or 64th note).");
    EXPECT_STREQ(c->rows.ItemAt(7).tooltip.String(),
                 "Specify what happens when there is\n1 pulse occuring at a given time.");
}

TEST(SchillingerRhythm, DefaultsInOneBar)
{
    // 3 against 2 on sixteenths: both pulses meet on steps 0, 6 and 12.
    Schillinger g(1024);
    EXPECT_EQ(Events(g.Run()), (std::vector<Ev>{{0, 128, -2},
                                                {128, 64, -3},
                                                {192, 64, -3},
                                                {256, 128, -3},
                                                {384, 128, -2},
                                                {512, 64, -3},
                                                {576, 64, -3},
                                                {640, 128, -3},
                                                {768, 128, -2},
                                                {896, 64, -3},
                                                {960, 64, -3}}));
    EXPECT_EQ(g.inst->def.rhythmList.phraseLength, 1024);
    for (const PhraseNoteEvent& n : g.inst->def.rhythmList.events)
    {
        EXPECT_EQ(n.flags, 0u);
        EXPECT_EQ(n.noteValue, 0);
        EXPECT_EQ(n.startOffset, 0);
        EXPECT_EQ(n.expression, 1.0f);
    }
}

TEST(SchillingerRhythm, PulseRulesAndAccents)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> rows;
        int length;
        std::vector<Ev> expected;
    };
    const std::vector<Case> cases = {
        // Coincidences silenced: the notes before them last over them.
        {"two pulses no event", {{"twop", 0}}, 512, {{128, 64, -3}, {192, 64, -3}, {256, 256, -3}}},
        // Pulse 2 equal to pulse 1 is ignored: no step counts two pulses.
        {"pulse 2 equals pulse 1",
         {{"duration2", 3}, {"phase2", 0}, {"onep", 1}},
         512,
         {{0, 192, -1}, {192, 192, -1}, {384, 128, -1}}},
        // A third pulse: 2, 3 and 4 meet at step 0 and 12 (strong), pairs
        // are medium.
        {"three pulses",
         {{"duration1", 2}, {"duration2", 3}, {"duration3", 4}, {"onep", 0}},
         1024,
         {{0, 256, -1}, {256, 128, -2}, {384, 128, -2}, {512, 256, -2}, {768, 256, -1}}},
        // A third pulse of duration 1 falls on every step: steps 1, 5 and 7
        // sound with it alone, 0 and 6 carry all three pulses.
        {"third pulse on every step",
         {{"duration3", 1}},
         512,
         {{0, 64, -1},
          {64, 64, -3},
          {128, 64, -2},
          {192, 64, -2},
          {256, 64, -2},
          {320, 64, -3},
          {384, 64, -1},
          {448, 64, -3}}},
        // Pulse 3 equal to pulse 2 stays off.
        {"pulse 3 equals pulse 2", {{"duration3", 2}, {"twop", 0}, {"onep", 0}}, 256, {}},
        // A phase beyond the duration acts as phase modulo duration; a
        // negative phase as well.
        {"phases",
         {{"duration1", 4}, {"phase1", 5}, {"duration2", 4}, {"phase2", -1}, {"pulsewidth", 0}},
         2048,
         {{256, 512, -3}, {768, 512, -3}, {1280, 512, -3}, {1792, 256, -3}}},
        // Eighths: steps of 128.
        {"eighth width", {{"pulsewidth", 1}}, 512, {{0, 256, -2}, {256, 128, -3}, {384, 128, -3}}},
        // An empty length writes nothing.
        {"length 0", {}, 0, {}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Schillinger g(k.length);
        if (k.length == 0)
        {
            g.inst->SetLength(0);
            g.inst->def.rhythmList.phraseLength = 0;
        }
        for (const auto& [key, value] : k.rows)
            g.c->SetValue(key, value);
        EXPECT_EQ(Events(g.Run()), k.expected);
    }
}

TEST(SchillingerRhythm, TripletStepsStayOnTheBeat)
{
    struct Case
    {
        float width;
        int length;
        std::vector<int> starts;
    };
    const Case cases[] = {
        {5, 1024, {0, 170, 341, 512, 682, 853}},
        {6, 512, {0, 85, 170, 256, 341, 426}},
        {7, 257, {0, 42, 85, 128, 170, 212, 256}},
        {4, 64, {0, 16, 32, 48}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.width);
        Schillinger g(k.length);
        g.c->SetValue("duration1", 1);
        g.c->SetValue("duration2", 1);
        g.c->SetValue("phase2", 1);
        g.c->SetValue("pulsewidth", k.width);
        const PhraseNoteList& list = g.Run();
        EXPECT_EQ(Starts(list), k.starts);
        // Every step counts both pulses; the last note reaches the end.
        for (const PhraseNoteEvent& n : list.events)
            EXPECT_EQ(n.velocityLevel, -2);
        EXPECT_EQ(list.events.ItemAt(list.CountEvents() - 1).End(), k.length);
    }
}

TEST(SchillingerRhythm, RowsOutsideTheirMenusGiveBoundedRhythms)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {-1e9f, 1e9f, nan, 0.0f, 8.0f, -1.0f};
    const char* keys[] = {"duration1", "phase1",     "duration2", "phase2", "duration3",
                          "phase3",    "pulsewidth", "onep",      "twop",   "threep"};
    for (const char* key : keys)
    {
        for (float v : values)
        {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(v));
            Schillinger g(2048);
            g.c->SetValue(key, v);
            const PhraseNoteList& list = g.Run();
            // At most one note per 1/64 step, in order, tiling to the end.
            ASSERT_LE(list.CountEvents(), 2048 / 16);
            int previous = -1;
            for (const PhraseNoteEvent& n : list.events)
            {
                EXPECT_GT(n.start, previous);
                EXPECT_GT(n.length, 0);
                EXPECT_TRUE(n.velocityLevel >= -3 && n.velocityLevel <= -1);
                previous = n.start;
            }
        }
    }

    // Durations 0 count as 1: every step sounds, both pulses together.
    Schillinger g(256);
    g.c->SetValue("duration1", 0);
    g.c->SetValue("duration2", -5);
    g.c->SetValue("phase2", 1);
    EXPECT_EQ(Starts(g.Run()), (std::vector<int>{0, 64, 128, 192}));
    for (const PhraseNoteEvent& n : g.inst->def.rhythmList.events)
        EXPECT_EQ(n.velocityLevel, -2);
    // Width 8 (the row allows it; the menu ends at 1/16T) is held to 1/16T.
    g.c->SetValue("pulsewidth", 8);
    EXPECT_EQ(Starts(g.Run()), (std::vector<int>{0, 42, 85, 128, 170, 212}));
    // An accent beyond the menu is held to Weak Accent.
    g.c->SetValue("twop", 9);
    EXPECT_EQ(g.Run().events.ItemAt(0).velocityLevel, -3);
}

TEST(SchillingerRhythm, LengthNearTheIntRangeEnds)
{
    // The walk runs in 64 bits: the step after the last one lies past the
    // int range.
    schillinger_settings settings;
    settings.pulseWidth = 0;
    settings.duration[0] = 1 << 20;
    settings.duration[1] = 1 << 21;
    PhraseNoteList out;
    schillinger_rhythm(settings, 2147483647, out);
    ASSERT_EQ(out.CountEvents(), 8);
    EXPECT_EQ(out.events.ItemAt(7).start, 7 * 256 * (1 << 20));
}

} // namespace
