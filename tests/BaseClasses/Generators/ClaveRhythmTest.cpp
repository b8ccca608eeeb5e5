// "Clave Rhythm": its rows, the fixed patterns, the rules on removed and
// added slots, the Random type's bound, hostile row values, and the
// patterns and rhythms fixed seeds give, checked against an independent
// Python reference.
#include "ClaveRhythm.h"
#include "RhythmPhraseFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

using rhythm_fixture::Note;
using rhythm_fixture::Phrase;

constexpr const char* kReference = "BaseClasses/Generators/data/clave_ref.py";

// The first float draw of this state is exactly 1.0, so an integer draw
// below b returns b.
constexpr rnd_context kTopDraw{0x7FFFFFFF00000000ull, 0};

// Copies a pattern into a std::vector, so that the tests can compare it with a literal and index
// it by slot.
std::vector<int> Slots(const TArray<int>& pattern)
{
    return std::vector<int>(pattern.begin(), pattern.end());
}

TEST(ClaveRhythm, SetUpRows)
{
    PhraseDef def;
    InitializeClaveRhythmGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Clave Rhythm");
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, &clave_rhythm_generator_function);
    constexpr uint64_t kMenu = 0x3900000001ull;
    // Each menu's maximum is the index of its last entry, counted from zero after the title:
    // "Type" has three entries and ends at 2, the two note counts have six and end at 5, the
    // multi-bar menu has four and ends at 3.
    rhythm_fixture::ExpectRows(
        c, {{"type", "Type|2:3 Clave|3:2 Clave|Random", 15, 0, 2, 0, kMenu},
            {"remo", "Remove clave notes|None|1|2|3|4|Random", 15, 0, 5, 0, kMenu},
            {"add", "Add non-clave notes|None|1|2|3|4|Random", 15, 0, 5, 0, kMenu},
            {"multi", "Create multi-bar pattern|No|Yes|Yes, same clave notes|Yes, same added notes",
             15, 0, 3, 0, kMenu}});
    EXPECT_STREQ(c->rows.ItemAt(0).tooltip.String(),
                 "Select the type of the 2-bar clave rhythm. Other controls modify this pattern.");
}

TEST(ClaveRhythm, FixedPatternsAndLengths)
{
    // Default settings over one bar: slots 2 and 4 of the 2:3 clave.
    Phrase p(InitializeClaveRhythmGenerator, 1024);
    // A slot lasts 128 ticks, so slots 2 and 4 start at 256 and 512. The next clave note, slot 8,
    // would start at 1024, which is the length itself, and is left out.
    EXPECT_EQ(p.Run(1024), (std::vector<Note>{{256, 128, -1}, {512, 128, -1}}));
    for (const PhraseNoteEvent& n : p.Rhythm().events)
    {
        EXPECT_EQ(n.noteValue, 60);
        EXPECT_EQ(n.flags, kNoteAbsolute | kNoteOriginalKept | kNoteGenerated);
    }
    EXPECT_EQ(p.Rhythm().phraseLength, 1024);

    // 3:2 over four bars repeats the first two.
    p.Set(0, 1);
    // Slots 0, 3, 6, 10 and 12 at 128 ticks each, then once more from 2048, the length of the
    // 16-slot pattern.
    std::vector<Note> expected;
    for (int base : {0, 2048})
        for (int t : {0, 384, 768, 1280, 1536})
            expected.push_back({base + t, 128, -1});
    EXPECT_EQ(p.Run(4096), expected);

    // A length that is not a multiple of two bars ends the pattern early.
    expected.resize(8);
    // Eight notes remain: the five of the first pass and those at 2048, 2432 and 2816. The next
    // would start at 3328, past the end.
    EXPECT_EQ(p.Run(3000), expected);
    // A zero or negative length must give an empty rhythm.
    for (int length : {-1, 0})
    {
        Phrase q(InitializeClaveRhythmGenerator, 1);
        q.LengthFromList(length);
        q.Run();
        EXPECT_TRUE(q.Rhythm().events.IsEmpty()) << length;
    }
}

TEST(ClaveRhythm, RemovalsAndAdditionsKeepTheirSlots)
{
    for (int type : {0, 1})
    {
        // The clave slots of each type before any change. One set is the other turned by half the
        // pattern: 2 + 8 is 10, and 8 + 8 wraps to 0.
        const std::set<int> clave =
            type == 0 ? std::set<int>{2, 4, 8, 11, 14} : std::set<int>{0, 3, 6, 10, 12};
        for (uint64_t seed = 1; seed <= 40; seed++)
        {
            SCOPED_TRACE(testing::Message() << "type " << type << " seed " << seed);
            rnd_context rnd{seed * 0x9E3779B97F4A7C15ull, seed};
            TArray<int> removed;
            TArray<int> added;
            // Besides returning the pattern, the call fills both lists with the slots it chose,
            // which the rebuilding calls further down take as input. In the pattern 1 is a clave
            // note, 2 an added note and 0 a rest.
            const std::vector<int> pattern =
                Slots(GenerateNewClavePattern(type, 4, 4, rnd, removed, added));
            ASSERT_EQ(pattern.size(), 16u);
            int claveLeft = 0;
            for (int slot = 0; slot < 16; slot++)
            {
                if (pattern[slot] == 1)
                    claveLeft++;
                // An added note may not land on any original clave slot, not even one just
                // emptied, or it would undo a removal.
                if (pattern[slot] == 2)
                {
                    EXPECT_EQ(clave.count(slot), 0u) << slot;
                }
            }
            // Five clave notes less the four removed.
            EXPECT_EQ(claveLeft, 1);
            EXPECT_EQ(removed.CountItems(), 4);
            EXPECT_EQ(added.CountItems(), 4);
            // The removed slots must be distinct: a slot drawn twice would take away fewer notes
            // than asked for.
            EXPECT_EQ(std::set<int>(removed.begin(), removed.end()).size(), 4u);

            // Rebuilt from the lists: the same removals, or the same additions
            // even over the other type's clave slots.
            rnd_context again{seed, 7};
            // With no additions requested, only the surviving clave notes may appear. The state
            // differs from the one that made the pattern, so the match has to come from the list
            // and not from repeated draws.
            const std::vector<int> same = Slots(GenerateClavePatternSameClaveNotes(type, removed, 0, again));
            for (int slot = 0; slot < 16; slot++)
                EXPECT_EQ(same[slot], pattern[slot] == 1 ? 1 : 0) << slot;
            // With the type swapped, an added slot can coincide with a clave slot, and there the 2
            // has to win over the 1.
            const std::vector<int> other =
                Slots(GenerateClavePatternSameAddedNonClaveNotes(1 - type, 0, added, again));
            for (int slot : added)
                EXPECT_EQ(other[slot], 2);
        }
    }
    // Slots from outside are held to the pattern.
    TArray<int> wild;
    wild.Add(-5);
    wild.Add(99);
    rnd_context rnd{1, 2};
    // The slot -5 is raised to 0 and 99 is lowered to 15, the two ends of the 16-slot pattern.
    const std::vector<int> held = Slots(GenerateClavePatternSameAddedNonClaveNotes(0, 0, wild, rnd));
    EXPECT_EQ(held[0], 2);
    EXPECT_EQ(held[15], 2);
}

TEST(ClaveRhythm, RandomDrawsHeldToTheLastEntry)
{
    // A draw of exactly 1.0 gives the bound itself: type 2 would read past
    // the clave table, remove 5 would take one note too many.
    rnd_context rnd = kTopDraw;
    TArray<int> removed;
    TArray<int> added;
    // Type 2 draws one of two types. The top draw gives 2, which is held to 1, so the notes are
    // those of the 3:2 clave, at slots 0, 3, 6, 10 and 12.
    const std::vector<int> pattern = Slots(GenerateNewClavePattern(2, 0, 0, rnd, removed, added));
    EXPECT_EQ(pattern, (std::vector<int>{1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0}));

    // The state is set again before each call because drawing advances it, and only its first draw
    // is known to be 1.0.
    rnd = kTopDraw;
    GenerateNewClavePattern(0, 5, 0, rnd, removed, added);
    EXPECT_EQ(removed.CountItems(), 4);
    rnd = kTopDraw;
    GenerateNewClavePattern(0, 0, 5, rnd, removed, added);
    EXPECT_EQ(added.CountItems(), 4);
}

TEST(ClaveRhythm, RepeatsFromItsSeedAndSurvivesBadRows)
{
    Phrase p(InitializeClaveRhythmGenerator, 8192);
    // Puts type, removals and additions all on their Random entry, so that the result depends on
    // the seed as much as it can.
    for (int row = 0; row < 3; row++)
        p.Set(row, row == 0 ? 2.0f : 5.0f);
    p.Set(3, 1);
    // Taken before the first run. A run must leave the state stored in row 0 as it was, or the
    // second run would go on from later draws and give another rhythm.
    const rnd_context seed = p.c->rows.ItemAt(0).rnd;
    const std::vector<Note> first = p.Run(8192);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(p.Run(8192), first);
    EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s0, seed.s0);
    EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s1, seed.s1);

    // The bound is one note per slot: 4096 ticks hold 32 slots of 128.
    rhythm_fixture::ThroughBadValues(InitializeClaveRhythmGenerator, 4096,
                                     [](const PhraseNoteList& list)
                                     { EXPECT_LE(list.CountEvents(), 32); });
}

// Three seeds through the Random type, removals and additions, as patterns
// (with the context's final words) and as rhythms of every multi-bar mode.
TEST(ClaveRhythm, MatchesIndependentReference)
{
    const uint64_t seeds[3][2] = {{0x0123456789ABCDEFull, 0x0FEDCBA987654321ull},
                                  {0xDEADBEEFCAFEF00Dull, 0x1234567812345678ull},
                                  {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull}};
    // The first four fields are the values of rows 0 to 3, in that order.
    struct WorkCase
    {
        int type, remove, add, multi, length;
    };
    // The length 10000 is not a multiple of the 2048-tick pattern, so it also covers a pattern cut
    // short: four whole ones and 1808 ticks of a fifth.
    const WorkCase works[] = {
        {2, 0, 0, 1, 8192}, {0, 5, 0, 1, 8192}, {1, 3, 5, 2, 10000},
        {2, 5, 5, 3, 8192}, {2, 5, 5, 0, 6144}, {2, 2, 4, 1, 4096},
    };
    // The arguments of all jobs go into one list and our own results into the other, in the same
    // order, so that the script runs once and results pair up by index. Each job's arguments end
    // with "--".
    std::vector<std::string> all;
    std::vector<std::string> ours;
    // Equal final words show that both sides made the same draws, even where a differing draw
    // would not show in the pattern.
    auto stateLine = [](const rnd_context& r)
    { return "state " + std::to_string(r.s0) + " " + std::to_string(r.s1) + "\n"; };
    auto patternLine = [](const char* label, const TArray<int>& a)
    {
        std::string s = label;
        for (int v : a)
            s += " " + std::to_string(v);
        return s + "\n";
    };
    for (const auto& seed : seeds)
    {
        const std::string s0 = std::to_string(seed[0]);
        const std::string s1 = std::to_string(seed[1]);
        // Pattern builders.
        {
            rnd_context rnd{seed[0], seed[1]};
            TArray<int> removed;
            TArray<int> added;
            const TArray<int> pattern = GenerateNewClavePattern(2, 5, 5, rnd, removed, added);
            ours.push_back(patternLine("pattern", pattern) + patternLine("removed", removed) +
                           patternLine("added", added) + stateLine(rnd));
            TArray<int> built;
            all.insert(all.end(), {"new", s0, s1, "2", "5", "5", "--"});

            // Every builder starts again from the seed, since its job in the script is given the
            // same two words.
            rnd = rnd_context{seed[0], seed[1]};
            TArray<int> slots;
            slots.Add(8);
            slots.Add(14);
            // Slots 8 and 14 are clave slots of the 2:3 type only, while the type itself is drawn,
            // so the list may also meet a 3:2 pattern that has no clave note there.
            built = GenerateClavePatternSameClaveNotes(2, slots, 5, rnd);
            ours.push_back(patternLine("pattern", built) + stateLine(rnd));
            all.insert(all.end(), {"sameclave", s0, s1, "2", "5", "8", "14", "--"});

            rnd = rnd_context{seed[0], seed[1]};
            slots.MakeEmpty();
            slots.Add(7);
            slots.Add(0);
            built = GenerateClavePatternSameAddedNonClaveNotes(2, 5, slots, rnd);
            ours.push_back(patternLine("pattern", built) + stateLine(rnd));
            all.insert(all.end(), {"sameadded", s0, s1, "2", "5", "7", "0", "--"});
        }
        // Rhythms through the controller; its stored seed stays, so the
        // reference's final words are not compared here.
        for (const WorkCase& w : works)
        {
            Phrase p(InitializeClaveRhythmGenerator, w.length);
            // The seed goes into row 0, whose state the generator draws from.
            p.c->rows.ItemAt(0).rnd = rnd_context{seed[0], seed[1]};
            p.Set(0, static_cast<float>(w.type));
            p.Set(1, static_cast<float>(w.remove));
            p.Set(2, static_cast<float>(w.add));
            p.Set(3, static_cast<float>(w.multi));
            p.Run();
            std::string text;
            for (const Note& n : rhythm_fixture::Notes(p.Rhythm()))
                text += std::to_string(n.start) + " " + std::to_string(n.length) + " " +
                        std::to_string(n.level) + "\n";
            ours.push_back(text);
            EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s0, seed[0]);
            all.insert(all.end(), {"work", s0, s1, std::to_string(w.type), std::to_string(w.remove),
                                   std::to_string(w.add), std::to_string(w.multi),
                                   std::to_string(w.length), "--"});
        }
    }
    const auto expected = cantivo_test::RunPython(kReference, all);
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    // Splits the output into one text per job. A "==" line closes a job and opens the next, so the
    // last entry is always the one being filled.
    std::vector<std::string> theirs(1);
    for (size_t at = 0; at < expected.output.size();)
    {
        const size_t end = expected.output.find('\n', at);
        const std::string line = expected.output.substr(at, end - at);
        // A last line without a newline is still taken whole, and then ends the loop.
        at = end == std::string::npos ? expected.output.size() : end + 1;
        if (line == "==")
            theirs.emplace_back();
        else if (line.rfind("state", 0) != 0 || ours[theirs.size() - 1].find("state") != std::string::npos)
            theirs.back() += line + "\n";
    }
    // The "==" after the final job has opened one more, empty entry.
    theirs.pop_back();
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++)
    {
        SCOPED_TRACE(i);
        // Without this, two empty texts would pass as a match.
        EXPECT_FALSE(theirs[i].empty());
        EXPECT_EQ(ours[i], theirs[i]);
    }
}

} // namespace
