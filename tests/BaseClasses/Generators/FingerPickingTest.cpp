// "Fingerpicking Generator": its rows, the bass and picking on the initial
// rows, retrigger, sustain, typed patterns, the draw that can reach its upper
// bound, and hostile rows, texts, rhythms and bags.
#include "FingerPicking.h"
#include "../Phrases/RegisteredGenerators.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// Row positions in the generator's controller, in the order RowsAsTheGeneratorStatesThem checks
// them. They serve both as SetValue indexes and as rows.ItemAt indexes, so a row inserted in the
// generator has to be inserted here too.
enum Row
{
    kNotes,
    kBass,
    kRetrigger,
    kSustain,
    kPattern
};

// A playable generator: the constructor builds it, a test then sets the rhythm and the rows, and
// Run turns rhythmList into noteList. The rows are read during Run, so changes to them must come
// before it.
struct Phrase
{
    explicit Phrase(int length = 4096, uint64_t seed = 0x9E3779B97F4A7C15ull)
    {
        PhraseDef def;
        InitializeFingerPicking(&def);
        // The length has to be set before the instance is built from def.
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        // Taken from the instance's own def, not from the local one, which goes away when the
        // constructor ends. inst owns what c points into.
        c = inst->def.controller;
        // Consecutive s0 values give the rows different random states, and the fixed s1 makes a
        // run repeat for the same seed.
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{seed + i, 0x1234567u};
        // In 4/4 a bar is 1024 long and a beat 256, which is what the tests' start % 1024 checks
        // rely on.
        bag.signature = Signature(4, 4);
    }
    // Writes count events at 0, step, 2 * step and so on; the caller keeps them inside the phrase.
    // Pitch 60 and velocity -2 are markers: a note still at 60 was not given a chord index, and -2
    // shows that the velocity came from the rhythm.
    void SetEvenRhythm(int count, int step, int length)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        r.MakeEmpty(inst->Length());
        for (int i = 0; i < count; i++)
            r.AddEvent(PhraseNoteEvent(i * step, length, 60, -2));
    }
    void Run() { c->Apply2(inst.get(), &bag); }
    PhraseNoteList& Notes() { return inst->def.noteList; }
    // The chord indexes sounding at each start, in start order.
    std::vector<std::set<int>> Groups()
    {
        // The map sorts by start, and the set folds equal values at one start together, so a
        // doubled note does not show up here.
        std::map<int, std::set<int>> byStart;
        for (const PhraseNoteEvent& n : Notes().events)
            byStart[n.start].insert(n.noteValue);
        std::vector<std::set<int>> out;
        for (auto& [start, values] : byStart)
            out.push_back(values);
        return out;
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
    controller_parameters bag;
};

// The built-in patterns for four strings, as position lists per event.
const std::vector<std::vector<std::vector<int>>> kFourStringPatterns = {
    {{0}, {1}, {2}, {3}},
    {{0}, {1, 3}, {2}, {1, 3}},
    {{0}, {1}, {2}, {1}, {3}, {1}},
    {{0}, {1}, {0}, {2}, {0}, {3}},
    {{0}, {1}, {0, 2}, {1}, {0, 3}, {1}},
    {{0}, {1}, {2}, {3}, {2}, {1}},
};

// Whether groups (bass notes left out) follow one of the patterns over some
// order of the templates first..first+3, restarting at each index of
// restarts; returns the pattern length found, 0 when none fits.
size_t MatchPattern(const std::vector<std::set<int>>& groups, const std::vector<size_t>& restarts,
                    int first)
{
    // next_permutation visits all 24 orders only when it begins from the sorted one.
    std::vector<int> order = {0, 1, 2, 3};
    do
    {
        for (const auto& pattern : kFourStringPatterns)
        {
            // With no groups this stays true and the first pattern's length, 4, is returned, so a
            // caller that needs picked notes must check their number itself.
            bool fits = true;
            size_t p = 0;
            for (size_t i = 0; i < groups.size() && fits; i++)
            {
                // The restart is applied before the comparison, so the group at a restart index is
                // itself compared with the pattern's first step.
                if (std::find(restarts.begin(), restarts.end(), i) != restarts.end())
                    p = 0;
                std::set<int> expected;
                // A pattern holds positions, not notes: position j stands for template order[j] +
                // first. With order 2 0 3 1 and first 1, the step {1, 3} expects the notes {1, 2}.
                for (int j : pattern[p])
                    expected.insert(order[j] + first);
                fits = groups[i] == expected;
                p = (p + 1) % pattern.size();
            }
            if (fits)
                return pattern.size();
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return 0;
}

TEST(FingerPickingSetup, RowsAsTheGeneratorStatesThem)
{
    PhraseDef def;
    InitializeFingerPicking(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->name == "Fingerpicking Generator");
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, &finger_picking_function);
    struct Expected
    {
        const char* key;
        const char* label;
        // The text rows keep their content in format: the note selection here, and the typed
        // pattern in the last row. Later tests overwrite this field to change either one.
        const char* format;
        int kind;
        float max, value;
        uint64_t flags;
        const char* low;
        const char* high;
    };
    const Expected rows[] = {
        {"notesel", "Notes to use:", "#1,#2,#3,#4,#5", 32, 15, 0, 0x3900000001ull, "", ""},
        {"bass", "Dedicated Bass|None|Bottom Note|Bottom Two Notes", "", 15, 2, 1, 0x3900000001ull,
         "", ""},
        {"retrigger", "Retrigger", "%.0f", 0, 32, 8, 0x104000001ull, "OFF", "32"},
        {"sustain", "Sustain Notes|No|Yes", "", 15, 1, 1, 0x3900000001ull, "", ""},
        {"pattern", "Custom pattern (optional):", "", 36, 2, 1, 0x3900000001ull, "", ""},
    };
    ASSERT_EQ(c->CountRows(), 5);
    for (int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_TRUE(r.key == rows[i].key);
        EXPECT_TRUE(r.label == rows[i].label);
        EXPECT_TRUE(r.format == rows[i].format);
        EXPECT_EQ(r.kind, rows[i].kind);
        EXPECT_EQ(r.min, 0.0f);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
        EXPECT_EQ(r.flags, rows[i].flags);
        EXPECT_TRUE(r.low_text == rows[i].low);
        EXPECT_TRUE(r.mid_text == "");
        EXPECT_TRUE(r.high_text == rows[i].high);
        EXPECT_GT(r.tooltip.Length(), 0);
        // The initialiser leaves s0 at 0 in all five rows; Phrase fills in the random state
        // afterwards.
        EXPECT_EQ(r.rnd.s0, 0u);
    }
}

// Initial rows on eighths over four bars of 4/4, for several seeds: roots on
// the bars, a four-string pattern over a shuffled order restarting every two
// bars, and each note ringing until its chord note returns.
TEST(FingerPickingWork, InitialRowsOnEighths)
{
    std::set<size_t> lengthsSeen;
    for (uint64_t seed : {1ull, 77ull, 0xABCDEFull, 0x5151ull, 0x123456789ull})
    {
        SCOPED_TRACE(seed);
        Phrase p(4096, seed);
        p.SetEvenRhythm(32, 128, 100);
        p.Run();
        const PhraseNoteList& notes = p.Notes();
        std::vector<std::set<int>> picked;
        std::vector<size_t> restarts;
        std::map<int, std::set<int>> byStart;
        for (const PhraseNoteEvent& n : notes.events)
        {
            EXPECT_EQ(n.flags, 0xa01u);
            // The dedicated bass takes the bar starts alone and uses up no pattern step, so these
            // notes are checked here and kept out of the picked groups.
            if (n.start % 1024 == 0)
            {
                EXPECT_EQ(n.noteValue, 0) << n.start;
                continue;
            }
            byStart[n.start].insert(n.noteValue);
        }
        for (auto& [start, values] : byStart)
        {
            // The retrigger value 8 counts beats: 8 * 256 = 2048. The bass sounds at 2048 itself,
            // so the first picked group after the restart is one eighth later. Its index is 14,
            // the 16 eighths of two bars less two bar starts.
            if (start == 2048 + 128)
                restarts.push_back(picked.size());
            picked.push_back(values);
        }
        // 32 eighths less the 4 bar starts.
        ASSERT_EQ(picked.size(), 28u);
        // Template 0 is reserved for the bass, which leaves 1 to 4 of the five selected notes for
        // the picking.
        const size_t length = MatchPattern(picked, restarts, 1);
        EXPECT_NE(length, 0u);
        lengthsSeen.insert(length);

        // Sustain: to the next start of the same chord note, else the end.
        for (int i = 0; i < notes.CountEvents(); i++)
        {
            const PhraseNoteEvent& n = notes.EventAt(i);
            int end = 4096;
            for (int k = i + 1; k < notes.CountEvents(); k++)
            {
                // Notes at the same start are skipped, since only a later start can end this one.
                if (notes.EventAt(k).start > n.start && notes.EventAt(k).noteValue == n.noteValue)
                {
                    end = notes.EventAt(k).start;
                    break;
                }
            }
            EXPECT_EQ(n.start + n.length, end) << i;
        }
    }
    // Different seeds pick different patterns.
    EXPECT_GT(lengthsSeen.size(), 1u);
}

TEST(FingerPickingWork, RetriggerZeroAndBottomTwoNotes)
{
    Phrase p(4096, 0xABCDEFull);
    p.SetEvenRhythm(32, 128, 100);
    // Zero turns the restart off, so the pattern has to run on through all four bars; hence the
    // empty restart list given to MatchPattern below.
    p.c->SetValue(kRetrigger, 0);
    p.c->SetValue(kSustain, 0);
    p.Run();
    std::vector<std::set<int>> picked;
    for (const PhraseNoteEvent& n : p.Notes().events)
    {
        if (n.start % 1024 == 0)
        {
            EXPECT_EQ(n.noteValue, 0);
        }
    }
    std::map<int, std::set<int>> byStart;
    for (const PhraseNoteEvent& n : p.Notes().events)
        if (n.start % 1024 != 0)
            byStart[n.start].insert(n.noteValue);
    for (auto& [start, values] : byStart)
        picked.push_back(values);
    EXPECT_NE(MatchPattern(picked, {}, 1), 0u);

    // Two bass notes alternate by bar and start again at each restart.
    Phrase two(6144, 0x42ull);
    // 48 eighths fill six bars, and a retrigger of 12 beats falls at 3072, the start of the fourth
    // bar.
    two.SetEvenRhythm(48, 128, 100);
    two.c->SetValue(kBass, 2);
    two.c->SetValue(kRetrigger, 12);
    two.Run();
    std::vector<int> bass;
    for (const PhraseNoteEvent& n : two.Notes().events)
        if (n.start % 1024 == 0)
            bass.push_back(n.noteValue);
    // Without the restart the alternation would read 0 1 0 1 0 1; the fourth bar going back to 0
    // is what shows it.
    EXPECT_EQ(bass, (std::vector<int>{0, 1, 0, 0, 1, 0}));
    for (const PhraseNoteEvent& n : two.Notes().events)
    {
        // Two bass notes reserve templates 0 and 1, so the picking begins at 2.
        if (n.start % 1024 != 0)
        {
            EXPECT_GE(n.noteValue, 2);
        }
    }
}

TEST(FingerPickingWork, SustainOffKeepsTheRhythmLengths)
{
    Phrase p(2048);
    p.SetEvenRhythm(16, 128, 77);
    p.c->SetValue(kSustain, 0);
    p.Run();
    // Not an exact count: a pattern step with two strings writes two notes for one rhythm event.
    ASSERT_GE(p.Notes().CountEvents(), 16);
    for (const PhraseNoteEvent& n : p.Notes().events)
    {
        EXPECT_EQ(n.length, 77);
        EXPECT_EQ(n.velocityLevel, -2);
    }
}

TEST(FingerPickingWork, CustomPatternPadsTheStrings)
{
    Phrase p(1024);
    p.SetEvenRhythm(4, 256, 200);
    // String n plays chord index 6 - n, so 6 is index 0 and 53 is indexes 1 and 3. String 1 needs
    // index 5, one more than the five selected notes provide.
    p.c->rows.ItemAt(kPattern).format = "6 53 4 21";
    // The typed pattern still reaches index 1 in the second group, so it is not confined to the
    // templates above the bass.
    p.c->SetValue(kBass, 2);
    p.c->SetValue(kSustain, 0);
    // The shuffle and the pattern draw use the bass row's random state. A typed pattern must draw
    // nothing, so s0 has to be the same after the run.
    const rnd_context before = p.c->rows.ItemAt(kBass).rnd;
    p.Run();
    EXPECT_EQ(p.Groups(), (std::vector<std::set<int>>{{0}, {1, 3}, {2}, {4, 5}}));
    for (const PhraseNoteEvent& n : p.Notes().events)
    {
        EXPECT_EQ(n.flags, 0xa01u);
        EXPECT_EQ(n.length, 200);
        EXPECT_EQ(n.velocityLevel, -2);
    }
    EXPECT_EQ(p.c->rows.ItemAt(kBass).rnd.s0, before.s0);

    TArray<uint8_t> events;
    // Each token becomes one mask in which string n sets bit 6 - n: 53 gives 2 | 8 and 16 gives 32
    // | 1. The token x names no string and still takes a step, with the mask of string 6.
    ASSERT_TRUE(ParseFingerPickingPattern(PString("6 53 x 21 16"), events));
    ASSERT_EQ(events.CountItems(), 5);
    const uint8_t expected[] = {1, 2 | 8, 1, 16 | 32, 1 | 32};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(events.Items()[i], expected[i]);
}

// One step of the generator backwards: the state from which a step leads
// to s.
rnd_context StepBack(rnd_context s)
{
    // Rotating s1 right by 37 undoes the last part of a step and gives the xor of the two old
    // halves.
    const uint64_t t = (s.s1 >> 37) | (s.s1 << 27);
    // Xoring the same two terms in again removes them from s0, leaving the old s0 rotated left by
    // 24.
    const uint64_t rotated = s.s0 ^ t ^ (t << 16);
    const uint64_t s0 = (rotated >> 24) | (rotated << 40);
    // t is old s0 ^ old s1, so xoring it with the old s0 yields the old s1.
    return rnd_context{s0, s0 ^ t};
}

// The pattern draw that yields its upper bound plays the group's last pattern
// (for three strings: 0, 1, 0, 2).
TEST(FingerPickingWork, PatternDrawAtItsUpperBound)
{
    // A state whose next draw is 1.0, reached after the three shuffle draws.
    rnd_context top{0x7FFFFFFF00000000ull, 0x10ull};
    {
        // Drawing changes the state, so a copy is used and top stays unspent.
        rnd_context probe = top;
        ASSERT_EQ(probe.GetFloat(), 1.0f);
    }
    rnd_context seed = StepBack(StepBack(StepBack(top)));
    {
        // Replays three forward steps to prove StepBack against the real generator; if its step
        // ever changes, this fails before the picking is judged.
        rnd_context probe = seed;
        probe.GetUInt64();
        probe.GetUInt64();
        probe.GetUInt64();
        ASSERT_EQ(probe.s0, top.s0);
        ASSERT_EQ(probe.s1, top.s1);
    }
    Phrase p(2048);
    p.SetEvenRhythm(8, 256, 200);
    // Reserving two of the five notes leaves three strings, the group whose last pattern is
    // expected, and the three shuffle draws that seed allows for.
    p.c->SetValue(kBass, 2);
    p.c->SetValue(kRetrigger, 0);
    p.c->rows.ItemAt(kBass).rnd = seed;
    p.Run();
    std::vector<int> picked;
    for (const PhraseNoteEvent& n : p.Notes().events)
        if (n.start % 1024 != 0)
            picked.push_back(n.noteValue);
    // 8 events less the bar starts at 0 and 1024. More than six would mean that some step played
    // two strings.
    ASSERT_EQ(picked.size(), 6u);
    // Positions 0 1 0 2 0 1 over some order of templates 2..4.
    EXPECT_EQ(picked[0], picked[2]);
    // The pattern has four steps, so picks 4 and 5 are its positions 0 and 1 again, carried over
    // the bar line.
    EXPECT_EQ(picked[0], picked[4]);
    EXPECT_EQ(picked[1], picked[5]);
    EXPECT_NE(picked[1], picked[3]);
    EXPECT_NE(picked[0], picked[1]);
}

// No template for the pattern, or a typed text without tokens: the picking
// leaves the notes as the rhythm gave them.
TEST(FingerPickingWork, NothingToPickLeavesTheNotes)
{
    struct Case
    {
        const char* selection;
        float bass;
        const char* custom;
    };
    // The first two cases have no template left once the bass has its two. In the third the blank
    // text counts as a typed pattern with no steps, so no built-in pattern takes its place.
    const Case cases[] = {{"#1,#2", 2, ""}, {"#1", 2, ""}, {"#1,#2,#3", 0, "   "}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.selection);
        Phrase p(2048);
        p.SetEvenRhythm(8, 128, 100);
        p.c->rows.ItemAt(kNotes).format = k.selection;
        p.c->rows.ItemAt(kPattern).format = k.custom;
        p.c->SetValue(kBass, k.bass);
        p.c->SetValue(kSustain, 0);
        p.Run();
        ASSERT_EQ(p.Notes().CountEvents(), 8);
        for (const PhraseNoteEvent& n : p.Notes().events)
        {
            // The bass is still written at the bar starts, so those notes do differ from the
            // rhythm.
            if (n.start % 1024 == 0 && k.bass > 0)
                continue;
            EXPECT_EQ(n.flags, 0x4010u);
            EXPECT_EQ(n.noteValue, 60);
        }
    }
}

// The registered definition generates on its attached rhythm: every rhythm
// event picks at least one chord note, the first of each bar the root.
TEST(FingerPickingWork, FromThePhraseDatabaseOnItsRhythmGenerator)
{
    // Declared first, so it is destroyed after def, inst and bag.
    cantivo_test::RegisteredGenerators registered;
    PhraseDef def;
    ASSERT_EQ(phrase_database->FindPhrase("Fingerpicking Generator", "Generators", &def), 0);
    ASSERT_NE(def.rhythmGenerator, nullptr);
    def.length = 4096;
    PhraseInstance inst(&def);
    controller_parameters bag;
    bag.SetupAsDefault();
    // Generate also runs the attached rhythm generator, unlike Apply2 on a hand-made rhythm, so
    // the rhythm events can only be counted after it.
    inst.Generate(&bag);
    const int events = inst.def.rhythmList.CountEvents();
    EXPECT_GT(events, 0);
    EXPECT_GE(inst.def.noteList.CountEvents(), events);
    for (const PhraseNoteEvent& n : inst.def.noteList.events)
    {
        EXPECT_EQ(n.flags, 0xa01u);
        if (n.start % 1024 == 0)
        {
            EXPECT_EQ(n.noteValue, 0);
        }
    }
}

// Hostile rows (constants and envelopes), texts, rhythms and bags: bounded
// output in start order.
TEST(FingerPickingWork, HostileInput)
{
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    for (int row = 0; row < 5; row++)
    {
        for (float v : bad)
        {
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << "row " << row << " value " << v << (envelope ? " envelope" : ""));
                Phrase p(2048);
                p.SetEvenRhythm(16, 128, 100);
                phrase_control& r = p.c->rows.ItemAt(row);
                if (envelope)
                {
                    // With the constant flag set the row would use value and ignore its envelope.
                    // The old points go first, leaving v as the sole one.
                    r.flags &= ~ROW_CONSTANT;
                    r.envelope.Clear();
                    p.c->AddControlPoint(row, 0, v);
                }
                else
                {
                    r.value = v;
                }
                p.Run();
                EXPECT_GE(p.Notes().CountEvents(), 16);
                // A step can name at most six strings, so 16 events give at most 96 notes.
                EXPECT_LE(p.Notes().CountEvents(), 16 * 6);
            }
        }
    }

    std::string many;
    // Gives tokens such as 05, 1, 2, 35, 4: one or two digits, with 0 among them.
    for (int i = 0; i < 10000; i++)
        many += std::to_string(i % 7) + (i % 3 == 0 ? "5 " : " ");
    // Covers text without digits, digits that name no string, and a very long pattern.
    for (const std::string& text : {std::string("abc xyz"), std::string("0 7 8 9"), many})
    {
        SCOPED_TRACE(text.substr(0, 20));
        Phrase p(2048);
        p.SetEvenRhythm(16, 128, 100);
        p.c->rows.ItemAt(kPattern).format = text.c_str();
        p.Run();
        EXPECT_GE(p.Notes().CountEvents(), 16);
    }
    TArray<uint8_t> events;
    ASSERT_TRUE(ParseFingerPickingPattern(PString(many.c_str()), events));
    // One mask per token: tokens such as 0 are not dropped, and the length is not capped.
    EXPECT_EQ(events.CountItems(), 10000);

    std::string longSelection;
    // 300 entries cycling through #1 to #9, so the selection is long and repeats its notes.
    for (int i = 0; i < 300; i++)
        longSelection += (i ? "," : "") + std::string("#") + std::to_string(i % 9 + 1);
    for (const std::string& text : {std::string(""), std::string("garbage!"), longSelection})
    {
        SCOPED_TRACE(text.substr(0, 20));
        Phrase p(2048);
        p.SetEvenRhythm(16, 128, 100);
        p.c->rows.ItemAt(kNotes).format = text.c_str();
        p.Run();
        EXPECT_GE(p.Notes().CountEvents(), 16);
    }

    for (int count : {0, 1, 5000})
    {
        SCOPED_TRACE(count);
        // The extra 32 keeps the phrase from having zero length when count is 0.
        Phrase p(count * 32 + 32);
        p.SetEvenRhythm(count, 32, 32);
        p.Run();
        EXPECT_GE(p.Notes().CountEvents(), count);
        for (int i = 1; i < p.Notes().CountEvents(); i++)
            EXPECT_LE(p.Notes().EventAt(i - 1).start, p.Notes().EventAt(i).start);
    }

    // Without a bag, or with a signature outside the table, bars are 256.
    for (int variant = 0; variant < 3; variant++)
    {
        Phrase p(2048);
        p.SetEvenRhythm(16, 128, 100);
        if (variant == 0)
            p.c->Apply2(p.inst.get(), nullptr);
        else
        {
            p.bag.signature = variant == 1 ? Signature(0, 0) : Signature(7, 3);
            p.Run();
        }
        for (const PhraseNoteEvent& n : p.Notes().events)
        {
            // Events come every 128, so with bars of 256 every second one is a bar start and must
            // be the root.
            if (n.start % 256 == 0)
            {
                EXPECT_EQ(n.noteValue, 0) << n.start;
            }
        }
    }
}

} // namespace
