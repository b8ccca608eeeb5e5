#pragma once
// TreeSolver: the depth-first search of the rule-set harmonizer, one level
// per note section. Each level collects its options (chords) through a hook,
// given the option chosen on the level before; the search tries them in
// order and backtracks when a level has none that leads to a full path.
//
// The search is bounded three ways: a wall budget per Solve (read through an
// injectable clock), a cap on collect calls per Solve, and a memory of the
// (level, previous chord) pairs whose subtree already failed in this Solve,
// which are never searched again. One thread at a time.
#include "TList.h"

#include <cstdint>
#include <memory>

class BasicChord;

struct LevelPossibilities
{
    int index = 0;
    // Owned through the solver's delete hook.
    TList<BasicChord*> options;
};

class TreeSolver
{
public:
    using CollectHook = void (*)(void* data, int level, void* previous,
                                 TList<BasicChord*>* options);
    using DeleteHook = int (*)(void* data, TList<BasicChord*>* list);
    using DuplicateHook = BasicChord* (*)(void* data, BasicChord* leaf);
    // Microseconds on a monotonic clock.
    using Clock = int64_t (*)(void* data);

    // A pass reaching this many collect calls ends as on time-out.
    static constexpr int64_t kMaxCollectCalls = 100000;

    explicit TreeSolver(int depth);
    // Deletes every level's options and the path through the delete hook.
    virtual ~TreeSolver();
    TreeSolver(const TreeSolver&) = delete;
    TreeSolver& operator=(const TreeSolver&) = delete;

    void SetHookFunctions(void* data, CollectHook collect, DeleteHook remove,
                          DuplicateHook duplicate);
    // Null clock: p_system_time.
    void SetClock(Clock clock, void* data);

    // Appends the chosen option of every level to result (true), or on
    // failure and time-out the chords of the path (false). The chords stay
    // owned by the solver.
    bool Solve(bool restart, TList<BasicChord*>* result, long long timeBudget);
    bool SolveLevelRestart(int level);
    bool SolveLevelContinue(int level);

    virtual void CollectAllPossibleLeafs(int level, void* previous, TList<BasicChord*>* options);
    virtual void DeleteLeafs(TList<BasicChord*>* list);
    virtual BasicChord* DuplicateLeaf(BasicChord* leaf);

    int64_t CollectCalls() const { return collect_calls; }
    int64_t SkippedSubtrees() const { return skipped_subtrees; }

    int depth;
    TList<LevelPossibilities*> levels;
    int path_depth = 0;
    TList<BasicChord*> path;
    CollectHook collect_hook = nullptr;
    DeleteHook delete_hook = nullptr;
    DuplicateHook duplicate_hook = nullptr;
    void* hook_data = nullptr;
    bool timed_out = false;
    int64_t start_time = 0;
    int64_t time_budget = 0;

private:
    struct FailureMemo;

    int64_t Now();
    bool OutOfBudget();
    // Copies the current options of levels below level into the path,
    // keeping the entries that still match the current choices.
    void UpdatePath(int level);
    void RemoveLevelsAbove(int level);
    BasicChord* CurrentOption(int level) const;
    void SetIndex(int level, int index);
    // Tries option i of level via SolveLevelRestart(level + 1), skipping a
    // subtree known to fail and remembering a new failure.
    bool TryRestart(int level, int index);

    Clock m_clock = nullptr;
    void* m_clockData = nullptr;
    int64_t collect_calls = 0;
    int64_t skipped_subtrees = 0;
    // Path entries below this level still equal the current choices.
    int m_pathValid = 0;
    std::unique_ptr<FailureMemo> m_failed;
};
