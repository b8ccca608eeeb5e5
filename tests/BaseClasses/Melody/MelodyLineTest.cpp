// The melody-line search: candidate notes, the rules that pick a note,
// backtracking, the best partial line and the bounds on hostile input.
#include "MelodyLineGenerator.h"
#include "MelodyLineSupport.h"
#include "Scale.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace melody_line_test;

namespace
{

std::vector<int> Candidates(const allowed_notes_info& info)
{
    return std::vector<int>(info.candidates, info.candidates + info.candidate_count);
}

bool Contains(const std::vector<int>& values, int value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

const std::vector<int> kCMajorClasses = {0, 2, 4, 5, 7, 9, 11};
const std::vector<short> kSmallUp = {1, 2, 5, 7};
const std::vector<short> kSmallDown = {-1, -2, -5, -7};

} // namespace

TEST(MelodyLine, CompareAbsNotesOrdersByMovement)
{
    const int16_t values[][2] = {{-3, 2}, {2, -3}, {-4, 4}, {0, -1}};
    const int expected[] = {1, -1, 0, -1};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(expected[i], compare_abs_notes(&values[i][0], &values[i][1])) << i;
}

TEST(MelodyLine, PossibleNotesTable)
{
    struct Case
    {
        const char* name;
        bool absolute;
        std::vector<int> notes;
        short current;
        short ceiling;
        std::vector<short> up;
        std::vector<short> down;
        short low;
        short high;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        // Smallest movement first; equal movements keep list order, up first.
        {"interval order",
         false,
         kCMajorClasses,
         60,
         0,
         kAllUp,
         kAllDown,
         0,
         127,
         {59, 62, 57, 64, 65, 55, 67, 53, 52, 69, 72, 48}},
        {"equal movement up first", false, {1, 11}, 60, 0, kAllUp, kAllDown, 0, 127, {61, 59}},
        {"ceiling excludes the ceiling",
         false,
         kCMajorClasses,
         60,
         65,
         kAllUp,
         kAllDown,
         0,
         127,
         {59, 62, 57, 64, 55, 53, 52, 48}},
        {"note range",
         false,
         kCMajorClasses,
         60,
         0,
         kAllUp,
         kAllDown,
         55,
         67,
         {59, 62, 57, 64, 65, 55, 67}},
        {"absolute notes", true, {64, 67, 40}, 60, 0, kAllUp, kAllDown, 0, 127, {64, 67}},
        // No interval qualifies: the allowed notes within 11 semitones, in
        // order, whatever the ceiling says.
        {"absolute fallback", true, {70, 49, 72, 50, 48}, 60, 65, {1}, {-1}, 0, 127, {70, 49, 50}},
        {"absolute fallback range", true, {70, 49, 50}, 60, 0, {1}, {-1}, 50, 127, {70, 50}},
        {"pitch-class fallback", false, {0, 6}, 62, 0, {1}, {-1}, 0, 127, {60, 72, 54, 66}},
        {"pitch-class fallback below an octave", false, {11}, 61, 0, {}, {}, 0, 127, {59, 71}},
        {"nothing reachable", false, {6}, 60, 0, {1}, {-1}, 56, 64, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        allowed_notes_info info{};
        info.absolute = c.absolute;
        info.count = static_cast<int32_t>(c.notes.size());
        for (size_t i = 0; i < c.notes.size(); i++)
            info.notes[i] = static_cast<int16_t>(c.notes[i]);
        std::vector<short> up = c.up;
        std::vector<short> down = c.down;
        generate_possible_notes(&info, c.current, c.ceiling, static_cast<int>(up.size()), up.data(),
                                static_cast<int>(down.size()), down.data(), c.low, c.high);
        EXPECT_EQ(c.expected, Candidates(info));
    }
}

// Thirteen pitch classes (one twice) around a note offer 25 fallback notes;
// the record holds 24.
TEST(MelodyLine, PitchClassFallbackKeepsTheFirst24)
{
    allowed_notes_info info{};
    info.absolute = false;
    info.count = 13;
    for (int i = 0; i < 13; i++)
        info.notes[i] = static_cast<int16_t>(i % 12);
    info.candidates[23] = 1; // a neighbour must stay untouched
    const int16_t guard = 4242;
    info.tried_count = guard;
    generate_possible_notes(&info, 66, 0, 0, nullptr, 0, nullptr, 0, 127);
    ASSERT_EQ(24, info.candidate_count);
    EXPECT_EQ(guard, info.tried_count);
    // o = 60: each class gives o + p - 12, o + p, o + p + 12 within 55..77.
    std::vector<int> expected;
    for (int i = 0; i < 13 && expected.size() < 24; i++)
    {
        for (int n : {60 + i % 12 - 12, 60 + i % 12, 60 + i % 12 + 12})
        {
            if (n >= 55 && n <= 77 && expected.size() < 24)
                expected.push_back(n);
        }
    }
    EXPECT_EQ(expected, Candidates(info));
}

TEST(MelodyLine, AfterLeapRules)
{
    // 72 then 65: a downward leap of 7, so each rule looks upwards.
    struct Case
    {
        int rule;
        std::vector<int> next;
        std::vector<int> allowed; // empty: the line fails
    };
    const std::vector<Case> cases = {
        {0, {70, 67, 63}, {67}},         // nearest above, 2 semitones
        {0, {70, 64, 63}, {}},           // nearest above is 5 away: fails though 64 exists
        {1, {68, 66, 63, 65}, {66, 63}}, // within 2, P itself excluded
        {1, {68, 75, 62}, {68, 62}},     // none within 2: within 3
        {1, {69, 61}, {}},
        {2, {64, 70, 73, 72}, {70, 72}}, // above P up to Q
        {2, {64, 73}, {}},
        {3, {66, 70, 75, 60}, {70, 75}}, // at least 5 above
        {3, {66, 60}, {}},
        {4, {64}, {64}}, // no rule
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("rule " + std::to_string(c.rule) + " next " + std::to_string(c.next[0]));
        for (uint64_t seed = 0; seed < 5; seed++)
        {
            Line line;
            line.Abs({72}).Abs({65});
            line.Add(true, c.next);
            LineOptions options;
            options.afterLeap = c.rule;
            rnd_context random = Seed(seed);
            line.Generate(options, random);
            const std::vector<int> result = line.Result();
            if (c.allowed.empty())
            {
                // No dead end was ever recorded: no position keeps a note.
                EXPECT_TRUE(result.empty());
                continue;
            }
            ASSERT_EQ(3u, result.size());
            EXPECT_TRUE(Contains(c.allowed, result[2])) << result[2];
        }
    }
}

// A single remaining candidate is taken without a draw.
TEST(MelodyLine, SingleCandidateDrawsNothing)
{
    Line line;
    line.Abs({60}).Abs({62}).Abs({59});
    rnd_context random = Seed(1);
    const rnd_context before = random;
    line.Generate(LineOptions{}, random);
    EXPECT_EQ((std::vector<int>{60, 62, 59}), line.Result());
    EXPECT_EQ(before.s0, random.s0);
    EXPECT_EQ(before.s1, random.s1);
}

// Steering towards an absolute last note by the distance per remaining
// position (one position left here, so x = |final - 60|).
TEST(MelodyLine, SteeringTowardsTheFinalNote)
{
    struct Case
    {
        int final;
        std::vector<int> allowedSecond;
        bool drawsNothing;
    };
    // Candidates from 60: 61, 59, 62, 58, 65, 55, 67, 53.
    const std::vector<Case> cases = {
        {80, {67}, true},      // x >= 12: the highest; 80 is then a dead end
        {70, {65, 67}, false}, // x > 6: leap up
        {64, {61}, true},      // x > 2.5: step up
        {40, {53}, true},      // x >= 12: the lowest; 40 is a dead end
        {50, {55, 53}, false}, // x > 6: leap down
        {57, {59}, true},      // x > 2: step down
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("final " + std::to_string(c.final));
        for (uint64_t seed = 0; seed < 5; seed++)
        {
            Line line;
            line.Abs({60}).Classes(kChromatic).Abs({c.final});
            LineOptions options;
            options.up = kSmallUp;
            options.down = kSmallDown;
            rnd_context random = Seed(seed);
            const rnd_context before = random;
            line.Generate(options, random);
            const std::vector<int> result = line.Result();
            ASSERT_EQ(3u, result.size());
            EXPECT_TRUE(Contains(c.allowedSecond, result[1])) << result[1];
            EXPECT_EQ(c.final, result[2]);
            if (c.drawsNothing)
            {
                EXPECT_EQ(before.s0, random.s0);
            }
        }
    }
}

TEST(MelodyLine, RepetitionBypassesCandidates)
{
    struct Case
    {
        bool useChordNotes;
        std::vector<int> chord;
        bool repeats;
    };
    const std::vector<Case> cases = {
        {false, {}, true},
        {true, {}, false},     // no chord at the position
        {true, {4, 7}, false}, // 60's class not in the chord
        {true, {4, 0, 7}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.useChordNotes) + " " + std::to_string(c.chord.size()));
        Line line;
        line.Abs({60});
        // Class 0 is not allowed: 60 is no candidate of the second position.
        line.Add(false, {2, 4, 5, 7, 9, 11}, c.chord);
        line.Abs({60});
        LineOptions options;
        options.repetition = 1.0f;
        options.useChordNotes = c.useChordNotes;
        rnd_context random = Seed(3);
        line.Generate(options, random);
        const std::vector<int> result = line.Result();
        ASSERT_EQ(3u, result.size());
        EXPECT_EQ(c.repeats, result[1] == 60);
        EXPECT_EQ(60, result[2]);
    }
}

// The expected resolution of each degree of C major, with every gate open.
TEST(MelodyLine, ExpectedMovementByDegree)
{
    struct Case
    {
        int previous;
        std::vector<int> allowed;
    };
    const std::vector<Case> cases = {
        {62, {64, 60}}, // II: a step either way
        {65, {64}},     // IV: down a step
        {71, {72}},     // VII: up to the tonic
    };
    Scale scale;
    scale.SetToCMajor();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.previous);
        for (uint64_t seed = 0; seed < 5; seed++)
        {
            Line line;
            line.Abs({c.previous}).Classes(kChromatic).Abs({c.previous});
            LineOptions options;
            options.expected = 1.0f;
            options.up = {1, 2, 3, 5, 7};
            options.down = {-1, -2, -3, -5, -7};
            rnd_context random = Seed(seed);
            line.Generate(options, random, &scale);
            const std::vector<int> result = line.Result();
            ASSERT_EQ(3u, result.size());
            EXPECT_TRUE(Contains(c.allowed, result[1])) << result[1];
        }
    }
}

TEST(MelodyLine, StepsAndLeapsByProbability)
{
    for (uint64_t seed = 0; seed < 8; seed++)
    {
        for (float step : {0.0f, 1.0f})
        {
            Line line;
            line.Abs({60}).Classes(kChromatic).Classes(kChromatic);
            LineOptions options;
            options.step = step;
            options.up = kSmallUp;
            options.down = kSmallDown;
            rnd_context random = Seed(seed);
            line.Generate(options, random);
            const std::vector<int> result = line.Result();
            ASSERT_EQ(3u, result.size());
            const int move = std::abs(result[1] - 60);
            if (step > 0.5f)
                EXPECT_EQ(1, move) << seed;
            else
                EXPECT_GE(move, 5) << seed;
        }
    }
}

// A search that must back up: from 60 the second position offers 61, 59,
// 65 and 55, but the third one (74) is reachable from 65 alone.
TEST(MelodyLine, BacktracksToAReachableNote)
{
    bool retried = false;
    for (uint64_t seed = 0; seed < 5; seed++)
    {
        Line line;
        line.Abs({60}).Classes(kChromatic).Abs({74}).Classes(kChromatic);
        LineOptions options;
        options.up = {1, 5};
        options.down = {-1, -5};
        rnd_context random = Seed(seed);
        line.Generate(options, random);
        const std::vector<int> result = line.Result();
        ASSERT_EQ(4u, result.size());
        EXPECT_EQ((std::vector<int>{60, 65, 74}),
                  std::vector<int>(result.begin(), result.begin() + 3));
        retried = retried || line.At(1)->tried_count > 1;
    }
    EXPECT_TRUE(retried);
}

TEST(MelodyLine, FirstNoteAndRangeEdges)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<int>> absolutes;
        int low;
        int high;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"single in range", {{60}}, 48, 72, {60}},
        {"single outside", {{80}}, 48, 72, {}},
        {"longer, first outside", {{80}, {70}, {65}}, 48, 72, {}},
        {"reversed range", {{60}, {62}}, 72, 48, {}},
        {"no first note", {{}, {62}}, 0, 127, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Line line;
        for (const auto& notes : c.absolutes)
            line.Add(true, notes);
        LineOptions options;
        options.low = c.low;
        options.high = c.high;
        rnd_context random = Seed(0);
        line.Generate(options, random);
        EXPECT_EQ(c.expected, line.Result());
    }
}

// A dead end at position 0 is never recorded: a second position that no
// start reaches leaves the whole line without notes.
TEST(MelodyLine, DeadEndAtTheStartLeavesNoNotes)
{
    Line line;
    line.Abs({60});
    line.Add(false, {6});
    line.Classes(kChromatic);
    LineOptions options;
    options.up = {1};
    options.down = {-1};
    options.low = 56;
    options.high = 65;
    rnd_context random = Seed(0);
    line.Generate(options, random);
    EXPECT_TRUE(line.Result().empty());
    EXPECT_EQ(0, line.At(1)->tried_count);
}

TEST(MelodyLine, SameSeedSameLine)
{
    auto run = [](uint64_t seed)
    {
        Line line;
        line.Abs({60}).Classes(kCMajorClasses, 30).Abs({72});
        LineOptions options;
        options.afterLeap = 1;
        options.repetition = 0.2f;
        rnd_context random = Seed(seed);
        line.Generate(options, random);
        return line.Result();
    };
    EXPECT_EQ(run(4), run(4));
    EXPECT_EQ(32u, run(4).size());
    EXPECT_NE(run(4), run(5));
}

// When every live candidate equals the previous note no move can pick one;
// each such attempt counts, so the visit ends instead of cycling.
TEST(MelodyLine, CandidatesAllEqualToThePreviousNoteEnd)
{
    for (int final : {60, 66}) // random moves; a step up steered by the final note
    {
        SCOPED_TRACE(final);
        Line line;
        line.Abs({60}).Abs({60, 60}).Abs({final});
        rnd_context random = Seed(2);
        line.Generate(LineOptions{}, random);
        EXPECT_TRUE(line.Result().empty());
    }
}

// The last note lies outside the range: every line dead-ends one short of
// the end, which without a bound costs about 12^30 visits.
TEST(MelodyLine, AttemptBudgetEndsAnUnreachableLine)
{
    Line line;
    line.Abs({60}).Classes(kChromatic, 30).Abs({120});
    LineOptions options;
    options.low = 48;
    options.high = 84;
    std::vector<short> up = options.up;
    std::vector<short> down = options.down;

    // The recursor on its own: it stops when the budget is spent.
    line.At(0)->candidate_count = 1;
    line.At(0)->candidates[0] = 60;
    std::vector<int16_t> best(32);
    rnd_context random = Seed(0);
    melody_context context{};
    context.final_note = 120;
    context.step_probability = 0.5f;
    context.low_note = 48;
    context.high_note = 84;
    context.random = &random;
    context.best_distance = 30000;
    context.best_notes = best.data();
    context.after_leap_rule = 4;
    context.attempts_left = kMelodyLineAttemptBudget;
    EXPECT_FALSE(generate_melody_line_recursor(&context, 0, line.List(),
                                               static_cast<int>(up.size()), up.data(),
                                               static_cast<int>(down.size()), down.data(), false));
    EXPECT_EQ(0, context.attempts_left);
    EXPECT_EQ(32, context.best_length);

    // The whole call writes the best partial line, ending on the wanted note.
    random = Seed(0);
    line.Generate(options, random);
    const std::vector<int> result = line.Result();
    ASSERT_EQ(32u, result.size());
    EXPECT_EQ(60, result[0]);
    EXPECT_EQ(120, result[31]);
    for (int i = 0; i < 31; i++)
        EXPECT_TRUE(result[i] >= 48 && result[i] <= 84) << i;
    for (int i = 1; i < 31; i++)
        EXPECT_LE(std::abs(result[i] - result[i - 1]), 12) << i;
}

// Lines longer than 1025 positions: the best partial line covers all of them.
TEST(MelodyLine, LongLinesKeepTheirBestPartialLine)
{
    Line line;
    line.Abs({60}).Classes(kChromatic, 1498).Abs({120});
    LineOptions options;
    options.low = 48;
    options.high = 84;
    rnd_context random = Seed(1);
    line.Generate(options, random);
    const std::vector<int> result = line.Result();
    ASSERT_EQ(1500u, result.size());
    EXPECT_EQ(120, result.back());
    EXPECT_GE(result[1498], 48);
}

// Hostile positions: counts out of bounds, empty positions, 5,000 positions.
TEST(MelodyLine, HostilePositionsStayBounded)
{
    {
        Line line;
        line.Abs({60});
        allowed_notes_info* middle = line.Add(false, kChromatic);
        middle->count = 400; // more than the 13 notes held
        allowed_notes_info* negative = line.Add(true, {62});
        negative->count = -5;
        line.Classes(kChromatic);
        rnd_context random = Seed(0);
        line.Generate(LineOptions{}, random);
        EXPECT_LE(line.Result().size(), 4u);
    }
    {
        Line line;
        line.Abs({60}).Add(false, {});
        line.Classes(kChromatic);
        rnd_context random = Seed(0);
        line.Generate(LineOptions{}, random);
        EXPECT_TRUE(line.Result().empty()); // dead end at the start
    }
    {
        Line line;
        line.Abs({60}).Classes(kCMajorClasses, 4998).Add(false, {});
        LineOptions options;
        options.afterLeap = 0;
        rnd_context random = Seed(0);
        line.Generate(options, random);
        const std::vector<int> result = line.Result();
        ASSERT_EQ(5000u, result.size());
        EXPECT_EQ(0, result.back()); // the empty last position has no note to give
    }
    {
        Line line;
        line.Abs({60}).Classes(kCMajorClasses, 4999);
        rnd_context random = Seed(0);
        line.Generate(LineOptions{}, random);
        EXPECT_EQ(5000u, line.Result().size());
    }
}
