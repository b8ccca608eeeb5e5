// "Strings Staccato Generator": its rows, the seventeen draws and what they
// choose, the voices and their registers, pattern repetition (the 512-tick
// patterns every two beats), short phrases and hostile rows.
#include "StringsStaccato.h"
#include "../Phrases/RegisteredGenerators.h"
#include "GeneratorHelpers.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace
{

using Event = std::pair<int, int>; // start, length
using Pattern = std::pair<int, std::vector<Event>>;

// The 24 patterns: length and events.
const std::vector<Pattern> kPatterns = {
    {1024, {{0, 200}, {256, 200}, {512, 200}, {768, 200}}},
    {1024, {{0, 200}, {512, 200}}},
    {1024, {{256, 200}, {768, 200}}},
    {1024, {{0, 150}, {192, 50}, {512, 150}, {704, 50}}},
    {1024, {{0, 100}, {256, 100}, {384, 100}, {512, 100}, {768, 100}, {896, 100}}},
    {1024,
     {{0, 100}, {128, 50}, {256, 100}, {384, 100}, {512, 100}, {640, 50}, {768, 100}, {896, 100}}},
    {1024, {{0, 100}, {384, 100}, {512, 100}, {896, 100}}},
    {1024, {{0, 100}, {128, 200}, {384, 100}, {512, 100}, {640, 200}, {896, 100}}},
    {1024, {{128, 200}, {384, 100}, {640, 200}, {896, 100}}},
    {1024, {{0, 200}, {256, 100}, {512, 200}, {768, 100}}},
    {1024, {{384, 100}, {896, 100}}},
    {1024,
     {{0, 100},
      {128, 100},
      {256, 100},
      {384, 100},
      {512, 100},
      {640, 100},
      {768, 100},
      {896, 100}}},
    {1024, {{0, 200}, {384, 100}, {512, 200}, {896, 100}}},
    {1024, {{0, 100}, {128, 200}, {512, 100}, {640, 200}}},
    {1024, {{256, 50}, {384, 50}, {768, 50}, {896, 50}}},
    {1024, {{0, 320}, {512, 320}}},
    {1024, {{0, 100}, {128, 320}, {512, 100}, {640, 320}}},
    {1024, {{128, 50}, {640, 50}}},
    {1024,
     {{0, 100}, {128, 50}, {192, 50}, {384, 100}, {512, 100}, {640, 50}, {704, 50}, {896, 100}}},
    {1024,
     {{0, 100}, {192, 50}, {256, 100}, {384, 100}, {512, 100}, {704, 50}, {768, 100}, {896, 100}}},
    {1024, {{256, 100}, {768, 100}}},
    {512, {{128, 50}, {320, 30}, {384, 30}, {480, 30}}},
    {512, {{0, 100}, {192, 50}, {256, 30}, {448, 30}}},
    {512, {{0, 200}, {256, 30}, {288, 30}, {352, 30}, {416, 30}}},
};

// Row d holds the pattern numbers that density value d may pick from. The order inside a row
// matters as much as its members, because a draw is turned into a position: row 1 is row 0
// followed by row 3, row 4 is row 3 followed by row 5, and row 2 counts from 0 to 23.
const std::vector<std::vector<int>> kSets = {
    {1, 2, 15, 17, 20},
    {1, 2, 15, 17, 20, 0, 3, 6, 8, 9, 10, 12, 13, 14, 16},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
    {0, 3, 6, 8, 9, 10, 12, 13, 14, 16},
    {0, 3, 6, 8, 9, 10, 12, 13, 14, 16, 4, 5, 7, 11, 18, 19, 21, 22, 23},
    {4, 5, 7, 11, 18, 19, 21, 22, 23},
};

// Voice register: chord index and octave, before root substitution.
const int kVoices[12][2] = {{0, 1},  {2, 0},  {1, 0},  {0, 0},  {2, -1}, {1, -1},
                            {0, -1}, {2, -2}, {1, -2}, {0, -2}, {2, -3}, {1, -3}};

// One generator run under test: it owns the instance, fixes the seeds and sorts the resulting
// notes by register. The tests set rows through c between construction and Run().
struct Phrase
{
    // The length is set on the definition before the instance is built from it. Row 0 gets exactly
    // the context that the tests later hand to Choose(), so both sides draw the same numbers; row
    // 1 gets a different seed, so a generator drawing from the wrong row would not match.
    explicit Phrase(int length, uint64_t seed = 0x9E3779B97F4A7C15ull)
    {
        PhraseDef def;
        InitializeStringStaccatoGenerator(&def);
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rows.ItemAt(0).rnd = rnd_context{seed, 0x1234567u};
        c->rows.ItemAt(1).rnd = rnd_context{seed + 1, 0x1234567u};
    }
    void Run() { c->Apply2(inst.get(), nullptr); }
    PhraseNoteList& Notes() { return inst->def.noteList; }
    // The notes of each register (chord index, octave), start and length.
    std::map<std::pair<int, int>, std::vector<Event>> Voices()
    {
        // Keying by register separates the voices again, which works because the twelve voices
        // never share one: the kVoices entries all differ, and chord index 3 comes only from
        // substitution, at a different octave for each root voice.
        std::map<std::pair<int, int>, std::vector<Event>> out;
        for (const PhraseNoteEvent& n : Notes().events)
            out[{n.noteValue, n.octave}].push_back({n.start, n.length});
        return out;
    }
    std::unique_ptr<PhraseInstance> inst;
    // Borrowed from inst, so it is valid only as long as inst lives.
    PhraseController* c = nullptr;
};

// What the seventeen draws choose for a seed: whether list B substitutes
// and the pattern of each of the sixteen slots.
struct Choice
{
    // True selects table b in Register(), false table a.
    bool listB;
    std::vector<int> slots;
};

// Replays the generator's draws in order. The context is taken by value, so the caller's copy does
// not advance.
Choice Choose(rnd_context rnd, int density)
{
    Choice out;
    // The first draw belongs to the list choice, so it must come before the slot draws; swapping
    // them would shift every pattern by one draw.
    out.listB = rnd.GetFloat() < 0.5f;
    const std::vector<int>& set = kSets[density];
    // Sixteen slots are drawn although kVoices has only twelve voices. Slot v is the pattern of
    // voice v, so the tests never read slots 12 to 15.
    for (int i = 0; i < 16; i++)
        out.slots.push_back(set[index_by_percent(static_cast<int>(set.size()), rnd.GetFloat())]);
    return out;
}

// The register of voice v after root substitution.
std::pair<int, int> Register(int v, bool listB)
{
    // Both tables are indexed by how many root voices come before this one. The roots are voices
    // 0, 3, 6 and 9, so table a substitutes voices 3 and 9, table b voices 3 and 6, and the last
    // two entries are not reached.
    const bool a[] = {false, true, false, true, false, true};
    const bool b[] = {false, true, true, false, true, false};
    int roots = 0;
    for (int k = 0; k < v; k++)
        roots += kVoices[k][0] == 0 ? 1 : 0;
    // A substituted root becomes chord index 3 one octave lower. Voice 6 is {0, -1} with two roots
    // before it: b[2] is true and gives {3, -2}, while a[2] is false and leaves it alone.
    if (kVoices[v][0] == 0 && (listB ? b : a)[roots])
        return {3, kVoices[v][1] - 1};
    return {kVoices[v][0], kVoices[v][1]};
}

// The pattern repeated from 0 while its events start before length.
std::vector<Event> Repeated(const Pattern& p, int length)
{
    std::vector<Event> out;
    // The loop has no end condition of its own; it stops at the first event that starts too late.
    // That needs a pattern with a positive length and events sorted by start.
    for (int offset = 0;; offset += p.first)
    {
        for (const Event& e : p.second)
        {
            // Only the start is tested, so a last note may ring past the length. Pattern 1 over
            // 2348 ticks gives starts 0, 512, 1024, 1536 and 2048, then stops at 2560.
            if (offset + e.first >= length)
                return out;
            out.push_back({offset + e.first, e.second});
        }
    }
}

TEST(StringsStaccatoSetup, RowsAsTheGeneratorStatesThem)
{
    PhraseDef def;
    InitializeStringStaccatoGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->name == "Strings Staccato Generator");
    EXPECT_EQ(c->flags, 0x20000u);
    // Compares the function pointer itself, so the definition must run this generator and not
    // merely carry its name.
    EXPECT_EQ(c->work, &staccato_generator_function);
    ASSERT_EQ(c->CountRows(), 2);
    const phrase_control& poly = c->rows.ItemAt(0);
    EXPECT_TRUE(poly.key == "poly");
    EXPECT_TRUE(poly.label == "Polyphony");
    EXPECT_TRUE(poly.tooltip == "Specify polyphony.");
    EXPECT_TRUE(poly.format == "%.0f");
    EXPECT_TRUE(poly.low_text == "3");
    EXPECT_TRUE(poly.high_text == "12");
    EXPECT_EQ(poly.kind, 0);
    EXPECT_EQ(poly.min, 3.0f);
    EXPECT_EQ(poly.max, 12.0f);
    EXPECT_EQ(poly.value, 9.0f);
    EXPECT_EQ(poly.flags, 0x104000001ull);
    const phrase_control& density = c->rows.ItemAt(1);
    EXPECT_TRUE(density.key == "density");
    // The label packs the title and the choice names between bars. The six names stand for the
    // values 0 to 5 in order, which is also the order of the rows of kSets.
    EXPECT_TRUE(density.label == "Density|Low|Low+Medium|Low+Medium+High|Medium|Medium+High|High");
    EXPECT_TRUE(density.tooltip ==
                "Specify note density:\n- Low: Patterns containing less than 4 events per 4 "
                "beats\n- Medium: Patterns containing exactly 4 events per 4 beats\n- High: "
                "Patterns containing more than 4 events per 4 beats");
    EXPECT_EQ(density.kind, 3);
    EXPECT_EQ(density.min, 0.0f);
    EXPECT_EQ(density.max, 5.0f);
    EXPECT_EQ(density.value, 2.0f);
    EXPECT_EQ(density.flags, 0x3900000001ull);
}

// Every voice, for several seeds, densities and polyphonies: its register,
// its pattern from draws 2 to 17 repeated over the phrase, and the note
// fields. The draws do not depend on the polyphony.
TEST(StringsStaccatoWork, SeventeenDrawsChooseRegistersAndPatterns)
{
    for (uint64_t seed : {1ull, 0x77ull, 0xABCDEF12345ull, 0x5151ull})
    {
        for (int density = 0; density < 6; density++)
        {
            for (int poly : {3, 7, 12})
            {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " density " << density << " poly " << poly);
                // The extra 300 ticks end the phrase inside the third pass of a 1024-tick pattern,
                // so the cut at the phrase end is tested along with the repetition.
                Phrase p(2048 + 300, seed);
                p.c->SetValue(0, static_cast<float>(poly));
                p.c->SetValue(1, static_cast<float>(density));
                // Computed without the polyphony, so matching voices at 3, 7 and 12 also show that
                // the polyphony leaves the draws alone.
                const Choice choice = Choose(rnd_context{seed, 0x1234567u}, density);
                p.Run();
                const auto voices = p.Voices();
                size_t total = 0;
                for (int v = 0; v < poly; v++)
                {
                    const auto reg = Register(v, choice.listB);
                    const auto expected = Repeated(kPatterns[choice.slots[v]], 2048 + 300);
                    auto found = voices.find(reg);
                    // Must stop the test on a miss, because the next line dereferences the
                    // iterator.
                    ASSERT_NE(found, voices.end()) << "voice " << v;
                    EXPECT_EQ(found->second, expected) << "voice " << v;
                    total += expected.size();
                }
                // With every expected register found, equal counts here and in the next check rule
                // out extra registers and stray notes.
                EXPECT_EQ(voices.size(), static_cast<size_t>(poly));
                EXPECT_EQ(static_cast<size_t>(p.Notes().CountEvents()), total);
                for (const PhraseNoteEvent& n : p.Notes().events)
                {
                    EXPECT_EQ(n.flags, 0x201u);
                    EXPECT_EQ(n.velocityLevel, 95);
                    EXPECT_EQ(n.expression, 1.0f);
                    EXPECT_EQ(n.scaleSteps, 0);
                    EXPECT_EQ(n.semitoneOffset, 0);
                }
                // The voices are merged into one list ordered by start; equal starts are allowed,
                // since several voices may strike together.
                for (int i = 1; i < p.Notes().CountEvents(); i++)
                    EXPECT_LE(p.Notes().EventAt(i - 1).start, p.Notes().EventAt(i).start);
            }
        }
    }
    // The second root voice is substituted by both lists.
    EXPECT_EQ(Register(3, false), std::make_pair(3, -1));
    EXPECT_EQ(Register(3, true), std::make_pair(3, -1));
}

TEST(StringsStaccatoWork, PolyphonyThreeMediumOverEightBeats)
{
    // Every Medium pattern is 1024 ticks long, so 2048 ticks hold exactly two passes.
    Phrase p(2048, 0x42);
    p.c->SetValue(0, 3);
    p.c->SetValue(1, 3);
    p.Run();
    const auto voices = p.Voices();
    ASSERT_EQ(voices.size(), 3u);
    // The first three voices keep their plain registers with either list, because voice 0 is the
    // only root among them and both tables start with false.
    for (const auto& reg : {std::make_pair(0, 1), std::make_pair(2, 0), std::make_pair(1, 0)})
    {
        ASSERT_EQ(voices.count(reg), 1u);
        const auto& events = voices.at(reg);
        ASSERT_EQ(events.size() % 2, 0u);
        const size_t half = events.size() / 2;
        std::vector<Event> first(events.begin(), events.begin() + half);
        // The second half must be the first one moved by 1024 ticks with the lengths unchanged.
        for (size_t i = 0; i < half; i++)
            EXPECT_EQ(events[half + i], std::make_pair(first[i].first + 1024, first[i].second));
        // The pattern is looked up by content and not by the replayed draws, so this test does not
        // depend on Choose().
        bool medium = false;
        for (int k : kSets[3])
            medium = medium || kPatterns[k].second == first;
        EXPECT_TRUE(medium);
    }
}

// The 512-tick patterns repeat every two beats.
TEST(StringsStaccatoWork, ShortPatternsRepeatEveryTwoBeats)
{
    int checked = 0;
    // Only three of the nine High patterns are 512 ticks long, so seeds are tried until at least
    // three such voices have been checked.
    for (uint64_t seed = 1; seed < 40 && checked < 3; seed++)
    {
        const Choice choice = Choose(rnd_context{seed, 0x1234567u}, 5);
        Phrase p(2048, seed);
        p.c->SetValue(0, 12);
        p.c->SetValue(1, 5);
        p.Run();
        const auto voices = p.Voices();
        for (int v = 0; v < 12; v++)
        {
            if (kPatterns[choice.slots[v]].first != 512)
                continue;
            const auto& events = voices.at(Register(v, choice.listB));
            const auto& pattern = kPatterns[choice.slots[v]].second;
            // 2048 ticks hold four passes of 512.
            ASSERT_EQ(events.size(), pattern.size() * 4);
            // Event i is entry i % size of pass i / size. With pattern 21, which has four events,
            // event 5 is entry 1 of pass 1: 320 + 512 = 832.
            for (size_t i = 0; i < events.size(); i++)
                EXPECT_EQ(events[i].first, pattern[i % pattern.size()].first +
                                               512 * static_cast<int>(i / pattern.size()));
            checked++;
        }
    }
    // Without this the test would pass even if no seed had chosen a short pattern.
    EXPECT_GT(checked, 0);
}

TEST(StringsStaccatoWork, ShortPhrasesAndTheStoredSeed)
{
    Phrase empty(0);
    // A copy, not a reference, so that it still holds the old state after the run.
    const rnd_context before = empty.c->rows.ItemAt(0).rnd;
    empty.Run();
    EXPECT_EQ(empty.Notes().CountEvents(), 0);
    EXPECT_EQ(empty.c->rows.ItemAt(0).rnd.s0, before.s0);
    EXPECT_EQ(empty.c->rows.ItemAt(0).rnd.s1, before.s1);

    // 100 ticks at density Low: voices whose pattern starts later write
    // nothing; those starting at 0 write one note, not cut.
    for (uint64_t seed : {3ull, 9ull, 27ull})
    {
        const Choice choice = Choose(rnd_context{seed, 0x1234567u}, 0);
        Phrase p(100, seed);
        p.c->SetValue(1, 0);
        p.Run();
        int expected = 0;
        // Nine is the default polyphony, which this phrase keeps. The second event of every Low
        // pattern starts at 512 or later, so a voice adds at most one note within 100 ticks.
        for (int v = 0; v < 9; v++)
            expected += kPatterns[choice.slots[v]].second[0].first == 0 ? 1 : 0;
        EXPECT_EQ(p.Notes().CountEvents(), expected);
        for (const PhraseNoteEvent& n : p.Notes().events)
            EXPECT_GE(n.length, 200);
    }

    // Running a twice must equal running b once: the second run has to replace the first run's
    // notes and start again from the same stored seed.
    Phrase a(4096, 0x99), b(4096, 0x99);
    a.Run();
    b.Run();
    a.Run();
    EXPECT_EQ(a.Voices(), b.Voices());
}

// The registered definition, generated as a phrase: nine voices of its
// own patterns over four beats, whatever its rhythm.
TEST(StringsStaccatoWork, FromThePhraseDatabase)
{
    cantivo_test::RegisteredGenerators registered;
    PhraseDef def;
    // The lookup returns 0 on success and fills def; the test must stop otherwise, as the rest
    // works on def.
    ASSERT_EQ(phrase_database->FindPhrase("Strings Staccato Generator", "Generators", &def), 0);
    def.length = 1024;
    PhraseInstance inst(&def);
    controller_parameters bag;
    bag.SetupAsDefault();
    inst.Generate(&bag);
    std::set<std::pair<int, int>> registers;
    for (const PhraseNoteEvent& n : inst.def.noteList.events)
    {
        EXPECT_EQ(n.flags, 0x201u);
        EXPECT_LT(n.start, 1024);
        registers.insert({n.noteValue, n.octave});
    }
    // No seed is set here, so the exact choice is unknown and only bounds can be checked. The
    // upper one is the default polyphony of nine.
    EXPECT_LE(registers.size(), 9u);
    EXPECT_GE(registers.size(), 5u);
}

// Polyphony past twelve is held at twelve; any row value, constant or
// envelope, gives a bounded result.
TEST(StringsStaccatoWork, HostileRowValues)
{
    // Both phrases use the default seed, so only the polyphony can make them differ.
    Phrase twelve(4096), more(4096);
    twelve.c->SetValue(0, 12);
    more.c->SetValue(0, 13);
    twelve.Run();
    more.Run();
    EXPECT_EQ(more.Voices(), twelve.Voices());

    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    for (int row = 0; row < 2; row++)
    {
        for (float v : bad)
        {
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << "row " << row << " value " << v << (envelope ? " envelope" : ""));
                Phrase p(4096);
                phrase_control& r = p.c->rows.ItemAt(row);
                if (envelope)
                {
                    // With ROW_CONSTANT cleared and a single point at time 0, the bad value
                    // reaches the generator through the envelope instead of the value field.
                    r.flags &= ~ROW_CONSTANT;
                    r.envelope.Clear();
                    p.c->AddControlPoint(row, 0, v);
                }
                else
                {
                    // Written straight to the field and not through SetValue(), so the generator
                    // itself has to cope with the raw number.
                    r.value = v;
                }
                p.Run();
                EXPECT_LE(p.Voices().size(), 12u);
                // Twelve voices, four passes of 1024 ticks, and at most ten events in each: the
                // densest pattern is 23, with five events in 512 ticks.
                EXPECT_LE(p.Notes().CountEvents(), 12 * 4 * 10);
            }
        }
    }
}

} // namespace
