// The melody-line search checked against an independent Python model
// (data/melody_line_ref.py) on the tests' xoroshiro128+ reference: the same
// records and seed must give the same tried notes, candidates, lines and
// final random state.
#include "MelodyLineGenerator.h"
#include "MelodyLineSupport.h"
#include "Scale.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace melody_line_test;

namespace
{

const char* const kScript = "BaseClasses/Melody/data/melody_line_ref.py";
// The scale tables cover notes -40 to 200, which is 241 entries each. Entry i therefore describes
// note i - 40, and note 60 sits at index 100.
constexpr int kFirstTableNote = -40;
constexpr int kLastTableNote = 200;

// Nine significant digits identify a 32-bit float exactly, so 0.6f becomes the same float again
// once the reader rounds to single precision. Fewer digits could move a probability threshold and
// change a choice.
std::string Float(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}

// Joins integers as a JSON array: {60, 62} gives [60, 62] and an empty vector gives [].
template <class T> std::string Array(const std::vector<T>& values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); i++)
        text += (i > 0 ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// The scale's answers, so the reference needs no scale code of its own.
std::string ScaleTables(const Scale& scale)
{
    std::vector<int> degrees, offsets, includes;
    for (int note = kFirstTableNote; note <= kLastTableNote; note++)
    {
        // Both are reset for each note so that no value carries over from the previous one. The
        // octave is only needed for the call and does not go into the tables.
        signed char offset = 0;
        signed char octave = 0;
        degrees.push_back(scale.FindNearestScaleNote(static_cast<short>(note), &offset, &octave));
        offsets.push_back(offset);
        includes.push_back(scale.IncludesNote(static_cast<short>(note)) ? 1 : 0);
    }
    std::string add;
    // One table per step count, keyed by the count as text because JSON object keys must be
    // strings. The reference can look up only these five counts, so a search that moves by another
    // number of steps needs it added here.
    for (int steps : {-4, -1, 1, 2, 3})
    {
        std::vector<int> moved;
        for (int note = kFirstTableNote; note <= kLastTableNote; note++)
            moved.push_back(scale.AddScaleSteps(static_cast<short>(note), steps));
        add += (add.empty() ? "\"" : ", \"") + std::to_string(steps) + "\": " + Array(moved);
    }
    return "{\"first\": " + std::to_string(kFirstTableNote) + ", \"degree\": " + Array(degrees) +
           ", \"offset\": " + Array(offsets) + ", \"includes\": " + Array(includes) +
           ", \"add\": {" + add + "}}";
}

// Writes only the inputs of a search: start state, options, scale answers and the allowed notes of
// each position. Tried notes and candidates are left out because the reference has to work them
// out itself. A null scale becomes a JSON null.
std::string SearchJson(Line& line, const LineOptions& o, const rnd_context& seed, const Scale* scale)
{
    std::ostringstream out;
    out << "{\"seed\": [" << seed.s0 << ", " << seed.s1 << "], \"ceiling\": " << o.ceiling
        << ", \"after_leap\": " << o.afterLeap << ", \"step\": " << Float(o.step)
        << ", \"repetition\": " << Float(o.repetition) << ", \"expected\": " << Float(o.expected)
        << ", \"up\": " << Array(o.up) << ", \"down\": " << Array(o.down) << ", \"low\": " << o.low
        << ", \"high\": " << o.high << ", \"use_chord\": " << (o.useChordNotes ? 1 : 0)
        << ", \"scale\": " << (scale != nullptr ? ScaleTables(*scale) : "null")
        << ", \"positions\": [";
    for (int i = 0; i < line.Count(); i++)
    {
        const allowed_notes_info* info = line.At(i);
        // The pointer range is valid only while count stays within the record's array. Add ensures
        // this by capping count at 13.
        std::vector<int> notes(info->notes, info->notes + info->count);
        std::vector<int> chord(info->chord_pitch_classes,
                               info->chord_pitch_classes + info->chord_count);
        out << (i > 0 ? ", " : "") << "{\"absolute\": " << (info->absolute ? 1 : 0)
            << ", \"notes\": " << Array(notes) << ", \"chords\": " << Array(chord) << "}";
    }
    out << "]}";
    return out.str();
}

// The text is compared as a whole with the script's output, so wording, spaces and line ends must
// change on both sides together. The last line holds both words of the random state, which exposes
// an extra or missing draw even when the notes agree.
std::string Dump(Line& line, const rnd_context& random)
{
    std::string text;
    for (int i = 0; i < line.Count(); i++)
    {
        const allowed_notes_info* info = line.At(i);
        text += "pos " + std::to_string(i) + " tried";
        for (int t = 0; t < info->tried_count; t++)
            text += " " + std::to_string(info->tried[t]);
        text += " cand";
        for (int c = 0; c < info->candidate_count; c++)
            text += " " + std::to_string(info->candidates[c]);
        text += " remaining " + std::to_string(info->remaining) + "\n";
    }
    return text + "rnd " + std::to_string(random.s0) + " " + std::to_string(random.s1) + "\n";
}

// One row of the test table. The positions are given as a build function, not as a finished Line,
// so that each seed can start from new records.
struct Scenario
{
    const char* name;
    void (*build)(Line&);
    LineOptions options;
    bool withScale;
};

const std::vector<int> kMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<int> kTriad = {0, 4, 7};

// Sixteen positions with a fixed start and an open end, so there is no absolute last note to steer
// towards. The chords alternate, which makes a repeated note fit the chord at some positions and
// not at others.
void Free(Line& line)
{
    line.Abs({60});
    for (int i = 0; i < 14; i++)
        line.Add(false, kMajor, i % 2 == 0 ? kTriad : std::vector<int>{2, 5, 9});
    line.Add(false, kMajor, kTriad);
}

// Every third free position allows just the triad. Between 57 and 67 that leaves 60, 64 and 67, so
// the search runs into dead ends.
void Tight(Line& line)
{
    line.Abs({64});
    for (int i = 0; i < 10; i++)
        line.Add(false, i % 3 == 2 ? kTriad : kMajor, kTriad);
    line.Abs({60});
}

// Note 100 lies above the upper bound of 84 used with this line, so no complete line exists.
void Unreachable(Line& line)
{
    line.Abs({60});
    for (int i = 0; i < 4; i++)
        line.Add(false, kMajor);
    line.Abs({100});
}

// A position without allowed notes: every line dead-ends before it.
void Gap(Line& line)
{
    line.Abs({62});
    line.Add(false, kMajor);
    line.Add(false, kTriad);
    line.Add(false, {});
    line.Add(false, kMajor);
    line.Add(false, kMajor);
}

// Note 71 in the middle is the highest one below the scenario's ceiling of 72, because the ceiling
// itself is excluded. The line has to climb there from 55 and then continue under the same limit.
void Climbing(Line& line)
{
    line.Abs({55});
    for (int i = 0; i < 8; i++)
        line.Add(false, kMajor, kTriad);
    line.Abs({71});
    for (int i = 0; i < 5; i++)
        line.Add(false, kMajor, {7, 11, 2});
}

// Neighbouring parameters share types, so swapped arguments still compile. Options(1, 0.6f, 0.3f,
// 0.5f, 48, 84, 0, ...) means rule 1 after a leap, step 0.6, repetition 0.3, expected 0.5, notes
// 48 to 84 and no ceiling.
LineOptions Options(int afterLeap, float step, float repetition, float expected, int low, int high,
                    short ceiling, bool chords, std::vector<short> up, std::vector<short> down)
{
    LineOptions o;
    o.afterLeap = afterLeap;
    o.step = step;
    o.repetition = repetition;
    o.expected = expected;
    o.low = low;
    o.high = high;
    o.ceiling = ceiling;
    o.useChordNotes = chords;
    o.up = std::move(up);
    o.down = std::move(down);
    return o;
}

// Runs the search and the reference on the same records and seed; returns
// the line as the caller reads it.
std::vector<int> CheckAgainstReference(const cantivo_test::TempDir& dir, Line& line,
                                       const LineOptions& options, const Scale* scale,
                                       uint64_t seed)
{
    // Kept unchanged because the search advances its own copy, while the reference must begin from
    // the same state.
    const rnd_context start = Seed(seed);
    const std::string path = dir / "search.json";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python opens it. Each run overwrites the previous one.
    std::ofstream(path) << SearchJson(line, options, start, scale);
    rnd_context random = start;
    line.Generate(options, random, const_cast<Scale*>(scale));
    const auto reference = cantivo_test::RunPython(kScript, {path});
    // EXPECT is needed here, as the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_EQ(0, reference.exitCode) << reference.output;
    EXPECT_EQ(reference.output, Dump(line, random));
    return line.Result();
}

} // namespace

TEST(MelodyLineCrossCheck, MatchesTheReference)
{
    // Together the rows use after-leap rules 0 to 4, and run both with and without a scale and
    // chord notes.
    const std::vector<Scenario> scenarios = {
        {"free", Free, Options(1, 0.6f, 0.3f, 0.5f, 48, 84, 0, true, kAllUp, kAllDown), true},
        {"tight, backtracking", Tight,
         Options(0, 0.7f, 0.1f, 0.0f, 57, 67, 0, false, {1, 2, 3, 4, 5}, {-1, -2, -3, -4, -5}),
         false},
        {"unreachable end, best partial line", Unreachable,
         Options(2, 0.5f, 0.0f, 0.8f, 48, 84, 0, false, kAllUp, kAllDown), true},
        {"ceiling and leaps", Climbing,
         Options(3, 0.3f, 0.2f, 1.0f, 40, 90, 72, true, {2, 3, 4, 5, 7, 12}, {-2, -4, -5, -12}),
         true},
        {"empty position", Gap, Options(4, 0.4f, 0.2f, 0.0f, 48, 84, 0, false, kAllUp, kAllDown),
         false},
        {"steps in any direction", Tight,
         Options(1, 0.5f, 0.5f, 0.3f, 50, 76, 0, true, kAllUp, {-1, -2, -5}), true},
    };
    Scale scale;
    scale.SetToCMajor();
    cantivo_test::TempDir dir;
    // These flags are gathered over all 30 runs. Without them the comparison could still pass if
    // no scenario backtracked or fell back to a partial line any more.
    bool backtracked = false;
    bool partial = false;
    for (const Scenario& scenario : scenarios)
    {
        for (uint64_t seed = 10; seed < 15; seed++)
        {
            SCOPED_TRACE(std::string(scenario.name) + " seed " + std::to_string(seed));
            Line line;
            scenario.build(line);
            const std::vector<int> result = CheckAgainstReference(
                dir, line, scenario.options, scenario.withScale ? &scale : nullptr, seed);
            // More than one tried note means the search came back to this position.
            for (int i = 0; i < line.Count(); i++)
                backtracked = backtracked || line.At(i)->tried_count > 1;
            // Every scenario's upper bound is below 100, so a line ending on 100 can only be a
            // written partial line.
            partial = partial || (!result.empty() && result.back() == 100);
        }
    }
    EXPECT_TRUE(backtracked);
    EXPECT_TRUE(partial);
}

// A search that spends its whole attempt budget: the model counts attempts
// the same way and writes the same best partial line.
TEST(MelodyLineCrossCheck, SpentBudgetMatchesTheReference)
{
    cantivo_test::TempDir dir;
    Line line;
    line.Abs({60}).Classes(kChromatic, 30).Abs({120});
    LineOptions options;
    options.low = 48;
    options.high = 84;
    const std::vector<int> result = CheckAgainstReference(dir, line, options, nullptr, 20);
    // One start, 30 free positions and the end make 32. A shorter result stops the test before
    // back() could read an empty vector.
    ASSERT_EQ(32u, result.size());
    EXPECT_EQ(120, result.back());
}
