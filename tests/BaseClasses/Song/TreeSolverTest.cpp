// The rule-set harmonizer's depth-first search over a scripted tree: each
// option is a chord whose root field carries a node number.
#include "TreeSolver.h"
#include "BasicChord.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace
{
// Children of (level, previous node); the previous node of level 0 is 0.
struct Script
{
    std::map<std::pair<int, int>, std::vector<int>> children;
    std::vector<std::pair<int, int>> calls;
    // When set, every node gets children next, next + 1 (unique numbers)
    // down to level deadLevel, which has none.
    int binaryDeadLevel = -1;
    int next = 1;
    int64_t clock = 0;
    int64_t clockStep = 0;
};

void Collect(void* data, int level, void* previous, TList<BasicChord*>* options)
{
    auto* script = static_cast<Script*>(data);
    const int from = previous != nullptr ? static_cast<BasicChord*>(previous)->root : 0;
    script->calls.emplace_back(level, from);
    std::vector<int> ids;
    if (script->binaryDeadLevel >= 0)
    {
        if (level < script->binaryDeadLevel)
        {
            ids = {script->next, script->next + 1};
            script->next += 2;
        }
    }
    else
    {
        auto found = script->children.find({level, from});
        if (found != script->children.end())
            ids = found->second;
    }
    for (int id : ids)
    {
        auto* chord = new BasicChord();
        chord->root = static_cast<int16_t>(id);
        options->AddItem(chord);
    }
}

int Delete(void*, TList<BasicChord*>* list)
{
    const int count = list->CountItems();
    for (BasicChord* chord : *list)
        delete chord;
    list->MakeEmpty();
    return count;
}

BasicChord* Duplicate(void*, BasicChord* chord)
{
    return new BasicChord(*chord);
}

int64_t ScriptClock(void* data)
{
    auto* script = static_cast<Script*>(data);
    script->clock += script->clockStep;
    return script->clock;
}

std::vector<int> Roots(const TList<BasicChord*>& list)
{
    std::vector<int> out;
    for (BasicChord* chord : list)
        out.push_back(chord != nullptr ? chord->root : -1);
    return out;
}

struct Fixture
{
    Script script;
    TreeSolver solver;
    explicit Fixture(int depth) : solver(depth)
    {
        solver.SetHookFunctions(&script, Collect, Delete, Duplicate);
        solver.SetClock(ScriptClock, &script);
    }
    std::pair<bool, std::vector<int>> Solve(bool restart, long long budget = 60000000)
    {
        TList<BasicChord*> result;
        const bool ok = solver.Solve(restart, &result, budget);
        return {ok, Roots(result)};
    }
};
} // namespace

TEST(TreeSolverTest, RestartThenContinueWalksEverySolutionInOrder)
{
    Fixture f(3);
    f.script.children = {{{0, 0}, {1, 2}}, {{1, 1}, {3, 4}}, {{1, 2}, {5}},
                         {{2, 3}, {7}},    {{2, 4}, {10}},   {{2, 5}, {8, 9}}};
    using R = std::pair<bool, std::vector<int>>;
    EXPECT_EQ(R(true, {1, 3, 7}), f.Solve(true));
    EXPECT_EQ(R(true, {1, 4, 10}), f.Solve(false));
    EXPECT_EQ(R(true, {2, 5, 8}), f.Solve(false));
    EXPECT_EQ(R(true, {2, 5, 9}), f.Solve(false));
    EXPECT_FALSE(f.Solve(false).first);
    // A restart begins again from the first solution.
    EXPECT_EQ(R(true, {1, 3, 7}), f.Solve(true));
}

TEST(TreeSolverTest, ALastLevelWithoutOptionsStillSucceeds)
{
    Fixture f(2);
    f.script.children = {{{0, 0}, {1}}};
    using R = std::pair<bool, std::vector<int>>;
    EXPECT_EQ(R(true, {1, -1}), f.Solve(true));
}

TEST(TreeSolverTest, AFailedSearchReturnsThePathOfTheDeepestLevel)
{
    // Branch 1 reaches level 3 (which has nothing), branch 2 only level 2.
    Fixture f(5);
    f.script.children = {{{0, 0}, {1, 2}}, {{1, 1}, {3}}, {{2, 3}, {6}}, {{1, 2}, {4}}};
    const auto [ok, path] = f.Solve(true);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(f.solver.timed_out);
    EXPECT_EQ((std::vector<int>{1, 3, 6}), path);
}

TEST(TreeSolverTest, TheWallBudgetEndsThePassThroughTheClock)
{
    // Every read of the clock advances it by one second; the budget is ten.
    Fixture f(40);
    f.script.binaryDeadLevel = 39;
    f.script.clockStep = 1000000;
    const auto [ok, path] = f.Solve(true, 10000000);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(f.solver.timed_out);
    // Eleven level entries fit in the budget (the start reads once).
    EXPECT_EQ(10, f.solver.CollectCalls());
    EXPECT_EQ(10u, path.size());
    EXPECT_EQ(1, path[0]);
}

TEST(TreeSolverTest, ThePassEndsAtTheCollectCap)
{
    // A full binary tree whose leaves all fail, with distinct nodes: no
    // subtree repeats, so only the cap ends it.
    Fixture f(30);
    f.script.binaryDeadLevel = 28;
    const auto [ok, path] = f.Solve(true);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(f.solver.timed_out);
    EXPECT_EQ(TreeSolver::kMaxCollectCalls, f.solver.CollectCalls());
    EXPECT_EQ(28u, path.size());
}

TEST(TreeSolverTest, AFailedSubtreeIsNotSearchedAgain)
{
    // Two chords (1 and 2) may follow either chord on every level, but level
    // 12 has none: without the memory of failures this is 2^12 searches.
    const int depth = 20;
    Fixture f(depth);
    for (int level = 0; level < depth; level++)
    {
        for (int from : {0, 1, 2})
        {
            if (level != 12)
                f.script.children[{level, from}] = {1, 2};
        }
    }
    const auto [ok, path] = f.Solve(true);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(f.solver.timed_out);
    // Each (level, previous chord) is collected at most once.
    std::map<std::pair<int, int>, int> seen;
    for (const auto& call : f.script.calls)
        EXPECT_EQ(1, ++seen[call]) << call.first << " after " << call.second;
    EXPECT_LE(f.solver.CollectCalls(), 2 * 13 + 1);
    EXPECT_EQ(12u, path.size());
    // A pass after the failure searches afresh (the memory is per pass).
    f.script.calls.clear();
    f.script.children[{12, 2}] = {1};
    EXPECT_TRUE(f.Solve(true).first);
}

TEST(TreeSolverTest, WithoutHooksNothingIsFoundAndNothingLeaks)
{
    TreeSolver solver(3);
    TList<BasicChord*> result;
    EXPECT_FALSE(solver.Solve(true, &result, 1000000));
    EXPECT_TRUE(result.IsEmpty());
    TreeSolver empty(0);
    EXPECT_TRUE(empty.Solve(true, &result, 1000000));
    EXPECT_TRUE(result.IsEmpty());
}
