// Fitting rhythm generators to a note count: the computed fits, the searched
// fits against a brute-force count over the same candidates, Smooth
// Rhythm's stored seed, Rhythm Lab's note limit, the repetition form and the
// names that change nothing.
#include "PhraseController.h"

#include "ClaveRhythm.h"
#include "EuclideanRhythm.h"
#include "GenericRhythm.h"
#include "ModernIrregularRhythm.h"
#include "ModernRandomRhythm.h"
#include "ModernRhythm.h"
#include "ModernRhythmPatterns.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "ProbabilisticRhythm.h"
#include "RetroRhythm.h"
#include "RhythmGeneratorList.h"
#include "RhythmLab.h"
#include "SchillingerRhythm.h"
#include "SimpleDivisions.h"
#include "SmoothRhythm.h"
#include "SubdivisionRhythm.h"
#include "SuperRhythm.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// The seventeen rhythm generators in the registry's order, in the
// process-wide list for one test; they leave it again with the fixture.
class RhythmFitting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hadList = rhythm_generator_list != nullptr;
        CreateRhythmGeneratorList();
        m_first = rhythm_generator_list->CountItems();
        for (auto init :
             {InitializeSuperRhythmGenerator, InitializeClaveRhythmGenerator,
              InitializeSchillingerGenerator, InitializeSubdivisionGenerator,
              InitializeDenseRhythmGenerator, InitializeOriginalRhythmGenerator,
              InitializeProbabilisticRhythmGenerator, InitializeEuclideanRhythmGenerator,
              InitializeSmoothRhythmGenerator, InitializeModernRhythmGenerator,
              InitializeModernRandomRhythmGenerator, InitializeModernIrregularRhythmGenerator,
              InitializeModernRhythmPatternsGenerator, InitializeBassRhythmGenerator,
              InitializeSimpleIntervalsRhythmGenerator, InitializeToggleIntervalsRhythmGenerator,
              InitializeCopyTrackRhythmGenerator})
        {
            auto def = std::make_unique<PhraseDef>();
            init(def.get());
            def->name = def->controller->name;
            def->flags = kPDefGenerated | kPDefRhythmGenerator;
            rhythm_generator_list->AddItem(def.get(), -1);
            m_defs.push_back(std::move(def));
        }
    }

    void TearDown() override
    {
        while (rhythm_generator_list->CountItems() > m_first)
            rhythm_generator_list->RemoveItem(rhythm_generator_list->CountItems() - 1);
        if (!m_hadList)
        {
            delete rhythm_generator_list;
            rhythm_generator_list = nullptr;
        }
    }

    bool m_hadList = false;
    int m_first = 0;
    std::vector<std::unique_ptr<PhraseDef>> m_defs;
};

std::unique_ptr<PhraseController> Registered(const char* name)
{
    return std::unique_ptr<PhraseController>(PhraseController::CreateRhythmGenerator(name));
}

// Events a copy of c writes over length ticks, run as an editor would with
// the default bag.
int CountOver(const PhraseController& c, int length)
{
    PhraseController copy = c;
    PhraseInstance inst(nullptr);
    inst.SetLength(length);
    controller_parameters bag;
    bag.SetupAsDefault();
    copy.Apply2(&inst, &bag);
    return inst.def.rhythmList.CountEvents();
}

std::vector<float> Values(const PhraseController& c)
{
    std::vector<float> v;
    for (int i = 0; i < c.CountRows(); i++)
        v.push_back(c.rows.ItemAt(i).value);
    return v;
}

// Every row value, seed and length a fit could touch.
struct Snapshot
{
    explicit Snapshot(const PhraseController& c) : values(Values(c)), rhythmLength(c.rhythm_length)
    {
        for (int i = 0; i < c.CountRows(); i++)
            seeds.emplace_back(c.rows.ItemAt(i).rnd.s0, c.rows.ItemAt(i).rnd.s1);
        hasSuper = c.super_rhythm != nullptr;
    }
    bool operator==(const Snapshot&) const = default;
    std::vector<float> values;
    std::vector<std::pair<uint64_t, uint64_t>> seeds;
    int rhythmLength;
    bool hasSuper;
};

// The brute-force answer over a list of candidate row settings: the
// earliest candidate with the fewest notes beyond n, found by running the
// registered generator on each.
struct Candidate
{
    std::vector<std::pair<int, float>> rows;
};
struct BruteForce
{
    int index = -1;
    int fit = -1;
};
BruteForce Search(const char* name, int length, int n, const std::vector<Candidate>& candidates)
{
    auto gen = Registered(name);
    BruteForce best;
    for (int i = 0; i < static_cast<int>(candidates.size()); i++)
    {
        for (const auto& [row, v] : candidates[i].rows)
            gen->SetValue(row, v);
        const int count = CountOver(*gen, length);
        if (count >= n && (best.index < 0 || count - n < best.fit))
            best = {i, count - n};
    }
    return best;
}

void ExpectRows(const PhraseController& c, const Candidate& expected)
{
    for (const auto& [row, v] : expected.rows)
        EXPECT_EQ(c.rows.ItemAt(row).value, v) << "row " << row;
}

TEST_F(RhythmFitting, ComputedFits)
{
    struct Case
    {
        const char* name;
        int length, notes;
        std::vector<std::pair<int, float>> rows;
    };
    const Case cases[] = {
        // Simple Divisions: 4 quarter notes in a bar; 0 and 1 note want one,
        // the whole bar; a count no interval reaches gives index 0 as well;
        // a count that only a triplet interval would meet exactly takes the
        // next straight one (3 in 1024: 340 is skipped, 256 gives 4).
        {"Simple Divisions", 1024, 4, {{0, 6}}},
        {"Simple Divisions", 1024, 0, {{0, 0}}},
        {"Simple Divisions", 1024, 1, {{0, 0}}},
        {"Simple Divisions", 1024, 5000, {{0, 0}}},
        {"Simple Divisions", 1024, 3, {{0, 6}}},
        {"Simple Divisions", 4096, 10, {{0, 4}}},
        {"Subdivision", 1024, 5, {{1, 4}}},
        {"Subdivision", 1024, -3, {{1, 0}}},
        // Generic Rhythm: notes per beat, placement by its thresholds.
        {"Generic Rhythm", 1024, 8, {{0, 2.0f}, {1, 2}}},
        {"Generic Rhythm", 1024, 1, {{0, 0.25f}, {1, 0}}},
        {"Generic Rhythm", 1024, 2, {{0, 0.5f}, {1, 1}}},
        {"Generic Rhythm", 1024, 6, {{0, 1.5f}, {1, 2}}},
        {"Generic Rhythm", 1024, 10, {{0, 2.5f}, {1, 3}}},
        // Probabilistic Rhythm through each branch of its rule.
        {"Probabilistic Rhythm", 1024, 2, {{0, 2}, {1, 0.5f}}},
        {"Probabilistic Rhythm", 5120, 4, {{0, 3}, {1, 0.4f}}},
        {"Probabilistic Rhythm", 2560, 1, {{0, 5}, {1, 0.4f}}},
        {"Probabilistic Rhythm", 4096, 1, {{0, 7}, {1, 0.5f}}},
        {"Probabilistic Rhythm", 1024, 4, {{0, 1}, {1, 0.5f}}},
        {"Probabilistic Rhythm", 1024, 8, {{0, 0}, {1, 0.5f}}},
        {"Probabilistic Rhythm", 1024, 16, {{0, 0}, {1, 1.0f}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.name << " " << k.length << "/" << k.notes);
        auto target = Registered(k.name);
        std::vector<float> expected = Values(*target);
        for (const auto& [row, v] : k.rows)
            expected[row] = v;
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), k.length, k.notes);
        // The named rows change; every other row keeps its registered value.
        EXPECT_EQ(Values(*target), expected);
    }

    // The fitted Simple Divisions really writes its count.
    auto simple = Registered("Simple Divisions");
    PhraseController::SetUpRhythmGeneratorForNoteCount(simple.get(), 1024, 4);
    EXPECT_EQ(CountOver(*simple, 1024), 4);
}

TEST_F(RhythmFitting, ComputedFitsWithoutLengthChangeNothing)
{
    for (const char* name : {"Generic Rhythm", "Probabilistic Rhythm"})
    {
        auto target = Registered(name);
        const Snapshot before(*target);
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), 0, 4);
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), -512, 4);
        EXPECT_TRUE(Snapshot(*target) == before) << name;
    }
}

// The candidates of each searched family, written out from its tables.
std::vector<Candidate> ToggleCandidates()
{
    std::vector<Candidate> out;
    for (int mask = 1; mask <= 255; mask++)
        out.push_back({{{0, static_cast<float>(mask)}}});
    return out;
}

std::vector<Candidate> SchillingerCandidates()
{
    // duration1, duration2, duration3 and the phase ranges of each family.
    const int families[10][6] = {{3, 2, 0, 3, 2, 1}, {4, 3, 0, 4, 3, 1}, {4, 3, 2, 4, 3, 2},
                                 {5, 2, 0, 5, 2, 1}, {5, 3, 0, 5, 3, 1}, {5, 3, 2, 1, 1, 1},
                                 {5, 4, 0, 1, 1, 1}, {5, 4, 2, 1, 1, 1}, {5, 4, 3, 1, 1, 1},
                                 {7, 2, 0, 1, 1, 1}};
    std::vector<Candidate> out;
    for (const auto& f : families)
    {
        const int groups = f[3] * f[4] * f[5];
        for (int g = 0; g < groups; g++)
        {
            const int p3 = g % f[5];
            const int p2 = (g / f[5]) % f[4];
            const int p1 = g / (f[5] * f[4]);
            for (int width = 0; width < 5; width++)
                out.push_back({{{0, float(f[0])},
                                {1, float(p1)},
                                {2, float(f[1])},
                                {3, float(p2)},
                                {4, float(f[2])},
                                {5, float(p3)},
                                {6, float(width)}}});
        }
    }
    EXPECT_EQ(out.size(), 72u * 5u);
    return out;
}

std::vector<Candidate> PolyrhythmCandidates()
{
    const int triples[19][3] = {{3, 2, 1}, {4, 3, 1}, {5, 2, 1}, {5, 3, 1}, {5, 4, 1},
                                {5, 4, 3}, {6, 4, 1}, {6, 4, 5}, {8, 3, 1}, {8, 5, 1},
                                {8, 6, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1},
                                {5, 1, 1}, {6, 1, 1}, {7, 1, 1}, {8, 1, 1}};
    const int beats[16] = {4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<Candidate> out;
    for (const auto& t : triples)
        for (int b : beats)
            out.push_back({{{0, float(t[0])}, {1, float(t[1])}, {2, float(t[2])}, {3, float(b)}}});
    return out;
}

std::vector<Candidate> EuclideanCandidates()
{
    std::vector<Candidate> out;
    for (int division = 0; division <= 2; division++)
        for (int steps = 1; steps <= 31; steps++)
            for (int density = 1; density < steps; density++)
                out.push_back({{{4, float(division)}, {0, float(steps)}, {1, float(density)}}});
    EXPECT_EQ(out.size(), 1395u);
    return out;
}

TEST_F(RhythmFitting, SearchedFamiliesReachTheBruteForceBest)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<Candidate>()> candidates;
        int length, notes;
    };
    const Case cases[] = {
        {"Toggle Divisions", ToggleCandidates, 4096, 37},
        {"Toggle Divisions", ToggleCandidates, 1024, 5},
        {"Schillinger's Interference", SchillingerCandidates, 4096, 23},
        {"Schillinger's Interference", SchillingerCandidates, 1024, 1},
        {"Polyrhythm", PolyrhythmCandidates, 4096, 29},
        {"Polyrhythm", PolyrhythmCandidates, 2048, 3},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.name << " " << k.length << "/" << k.notes);
        const std::vector<Candidate> candidates = k.candidates();
        const BruteForce best = Search(k.name, k.length, k.notes, candidates);
        ASSERT_GE(best.index, 0);

        auto target = Registered(k.name);
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), k.length, k.notes);
        ExpectRows(*target, candidates[best.index]);
        EXPECT_EQ(CountOver(*target, k.length), k.notes + best.fit);
    }
}

TEST_F(RhythmFitting, NoTrialReachingTheCountLeavesTheRows)
{
    for (const char* name : {"Toggle Divisions", "Schillinger's Interference", "Polyrhythm",
                             "Euclidean Rhythm", "Smooth Rhythm"})
    {
        auto target = Registered(name);
        for (int i = 0; i < target->CountRows(); i++)
            target->rows.ItemAt(i).rnd = rnd_context{0x77u + static_cast<uint64_t>(i), 0x99};
        const Snapshot before(*target);
        // Too many notes for the length, or no length at all.
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), 1024, 100000);
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), 0, 4);
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), -1024, 4);
        EXPECT_TRUE(Snapshot(*target) == before) << name;
    }
}

TEST_F(RhythmFitting, TrialsUseRegisteredDefaultsAndKeepTheTargetsOtherRows)
{
    // The target's accent rows say "No Event" everywhere; the trials run the
    // registered accents, and the target keeps its own.
    auto target = Registered("Schillinger's Interference");
    for (int row : {7, 8, 9})
        target->SetValue(row, 0.0f);
    PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), 1024, 4);
    EXPECT_EQ(target->GetValue(7), 0.0f);
    EXPECT_EQ(target->GetValue(8), 0.0f);
    EXPECT_EQ(target->GetValue(9), 0.0f);
    for (int row : {7, 8, 9})
        target->SetValue(row, Registered("Schillinger's Interference")->GetValue(row));
    EXPECT_EQ(CountOver(*target, 1024), 4);
}

TEST_F(RhythmFitting, EuclideanFirstGuessThenSearch)
{
    // The guess: q = length / 256 steps of 1/4 for fewer than q notes, 2q
    // of 1/8 below 2q, 4q of 1/16 below 4q, density n; kept only when it
    // writes exactly n. Lengths off the beat repeat the cycle's first steps
    // and miss, and from 4q notes on there is no guess: the search decides.
    struct Case
    {
        int length, notes;
        int steps, division; // the guess; steps 0: none
        bool guessHolds;
    };
    const Case cases[] = {
        {1024, 6, 8, 1, true},  {1024, 3, 4, 0, true},   {2048, 20, 32, 2, true},
        {1100, 3, 4, 0, false}, {1300, 7, 10, 1, false}, {1279, 17, 0, 0, false},
    };
    const std::vector<Candidate> candidates = EuclideanCandidates();
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.length << "/" << k.notes);
        if (k.steps > 0)
        {
            auto guess = Registered("Euclidean Rhythm");
            guess->SetValue(4, float(k.division));
            guess->SetValue(0, float(k.steps));
            guess->SetValue(1, float(k.notes));
            ASSERT_EQ(CountOver(*guess, k.length) == k.notes, k.guessHolds);
        }
        Candidate expected{{{4, float(k.division)}, {0, float(k.steps)}, {1, float(k.notes)}}};
        int fit = 0;
        if (!k.guessHolds)
        {
            const BruteForce best = Search("Euclidean Rhythm", k.length, k.notes, candidates);
            ASSERT_GE(best.index, 0);
            expected = candidates[best.index];
            fit = best.fit;
        }
        auto target = Registered("Euclidean Rhythm");
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), k.length, k.notes);
        ExpectRows(*target, expected);
        EXPECT_EQ(CountOver(*target, k.length), k.notes + fit);
    }
}

TEST_F(RhythmFitting, SmoothRhythmStoresTheSeedOfItsBestTrial)
{
    auto target = Registered("Smooth Rhythm");
    target->rows.ItemAt(0).rnd = rnd_context{0x1111, 0x2222};
    PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), 4096, 40);

    const float shortest = target->GetValue(0);
    const float longest = target->GetValue(1);
    const int pairs[10][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3},
                              {3, 4}, {4, 4}, {4, 5}, {5, 5}, {0, 1}};
    bool listed = false;
    for (const auto& p : pairs)
        listed = listed || (shortest == float(p[0]) && longest == float(p[1]));
    EXPECT_TRUE(listed) << shortest << ", " << longest;
    EXPECT_TRUE(target->GetValue(2) == 0.0f || target->GetValue(2) == 1.0f);
    const rnd_context seed = target->rows.ItemAt(0).rnd;
    EXPECT_FALSE(seed.s0 == 0x1111 && seed.s1 == 0x2222);

    // 40 notes in four bars are met exactly by some of the 20,000 seeds,
    // and the stored seed writes that rhythm again on every run.
    EXPECT_EQ(CountOver(*target, 4096), 40);
    EXPECT_EQ(CountOver(*target, 4096), 40);
}

TEST_F(RhythmFitting, RhythmLabGetsTheNoteLimit)
{
    // Without a combined rhythm the target gets one of the fitted length.
    PhraseController bare;
    bare.name = "Rhythm Lab";
    PhraseController::SetUpRhythmGeneratorForNoteCount(&bare, 2048, 7);
    ASSERT_NE(bare.super_rhythm, nullptr);
    EXPECT_EQ(bare.super_rhythm->length, 2048);
    EXPECT_EQ(bare.super_rhythm->noteLimit, 7);

    // Its own combined rhythm keeps its length; 0 notes want one.
    auto lab = Registered("Rhythm Lab");
    ASSERT_NE(lab->super_rhythm, nullptr);
    const int length = lab->super_rhythm->length;
    PhraseController::SetUpRhythmGeneratorForNoteCount(lab.get(), 4096, 0);
    EXPECT_EQ(lab->super_rhythm->length, length);
    EXPECT_EQ(lab->super_rhythm->noteLimit, 1);
}

TEST_F(RhythmFitting, NamesWithoutAFitChangeNothing)
{
    PhraseController::SetUpRhythmGeneratorForNoteCount(nullptr, 1024, 4);
    PhraseController::SetUpRhythmGeneratorForNoteCountWithRepetition(nullptr, 2048, 8, 1024);

    std::vector<std::unique_ptr<PhraseController>> targets;
    targets.push_back(Registered("Manual Editing"));
    targets.push_back(Registered("Clave Rhythm"));
    targets.push_back(Registered("Modern Rhythm"));
    // Names compare exactly.
    targets.push_back(Registered("Subdivision"));
    targets.back()->name = "subdivision";
    // A known name over a controller without its rows (a damaged record).
    targets.push_back(std::make_unique<PhraseController>());
    targets.back()->name = "Polyrhythm";
    targets.push_back(Registered("Probabilistic Rhythm"));
    while (targets.back()->CountRows() > 1)
        targets.back()->rows.RemoveLast();
    for (auto& target : targets)
    {
        SCOPED_TRACE(target->name.String());
        const Snapshot before(*target);
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), 1024, 4);
        EXPECT_TRUE(Snapshot(*target) == before);
    }

    // A searched name that is not registered has nothing to run (when the
    // process registered none of its own beside the fixture's).
    rhythm_generator_list->RemoveItem(m_first + 15);
    if (FindRhythmGenerator("Toggle Divisions") == nullptr)
    {
        PhraseController toggle(*m_defs[15]->controller);
        const Snapshot before(toggle);
        PhraseController::SetUpRhythmGeneratorForNoteCount(&toggle, 1024, 4);
        EXPECT_TRUE(Snapshot(toggle) == before);
    }
}

TEST_F(RhythmFitting, RepetitionForm)
{
    struct Case
    {
        const char* name;
        int length, notes, repeat;
        int row;
        float value;
        int rhythmLength; // -7: left as it was
    };
    const Case cases[] = {
        // 8 notes in 2048 repeating every 1024: 4 quarter notes per repeat.
        {"Simple Divisions", 2048, 8, 1024, 0, 6, 1024},
        // Lengths up to 256 count as 256: 2 notes in 256 ticks are 8ths.
        {"Simple Divisions", 100, 2, 0, 0, 9, -7},
        {"Simple Divisions", 100, 2, 256, 0, 9, 256},
        // Notes per repeat (Subdivision's cuts + 1) round up; 0 becomes 1.
        {"Subdivision", 3072, 5, 1024, 1, 1, 1024},
        {"Subdivision", 2048, 0, 1024, 1, 0, 1024},
        {"Subdivision", 4096, 8, 1024, 1, 1, 1024},
        // A repeat longer than the length, none, or a negative one (it would
        // read as bars): the plain fit over the length.
        {"Subdivision", 1024, 8, 2048, 1, 7, -7},
        {"Subdivision", 1024, 8, 0, 1, 7, -7},
        {"Subdivision", 1024, 8, -1024, 1, 7, -7},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << k.name << " " << k.length << "/" << k.notes << "/" << k.repeat);
        auto target = Registered(k.name);
        target->rhythm_length = -7;
        PhraseController::SetUpRhythmGeneratorForNoteCountWithRepetition(target.get(), k.length,
                                                                         k.notes, k.repeat);
        EXPECT_EQ(target->GetValue(k.row), k.value);
        EXPECT_EQ(target->rhythm_length, k.rhythmLength);
    }

    // "Manual Editing" gets no fit, but the repeat still sets its length.
    auto manual = Registered("Manual Editing");
    const std::vector<float> rows = Values(*manual);
    PhraseController::SetUpRhythmGeneratorForNoteCountWithRepetition(manual.get(), 2048, 8, 1024);
    EXPECT_EQ(manual->rhythm_length, 1024);
    EXPECT_EQ(Values(*manual), rows);
}

} // namespace
