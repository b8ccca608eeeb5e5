/*
 * Searches depth first for one option per level, with the collect hook supplying a level's options
 * from the choice above it. Solve starts afresh or resumes after the last result, relying on the
 * options and indices that levels keeps between calls. When the budget runs out, the recursion
 * unwinds by returning true, and Solve turns that into false through timed_out. Meanwhile path
 * holds duplicates of the choices that led to the deepest level reached, and a failed run hands
 * these out as its partial result.
 */
#include "TreeSolver.h"

#include "BasicChord.h"
#include "PSystemTime.h"

#include <set>
#include <string>
#include <utility>

namespace
{
// What the collect hook sees of a previous chord: chords equal in these
// fields give the same options, so their subtrees fail or succeed alike.
std::string ChordKey(const BasicChord* chord)
{
    std::string key;
    if (chord == nullptr)
        return key;
    key += chord->name.String();
    // The separator keeps "ab" + "c" and "a" + "bc" from giving the same key.
    key += '\x1f';
    key += chord->shortNames.String();
    key += '\x1f';
    const int32_t fields[] = {chord->root,           chord->bass,       chord->rootAlteration,
                              chord->bassAlteration, chord->degreeForm, chord->absoluteNotes,
                              chord->octave,         chord->noteCount};
    key.append(reinterpret_cast<const char*>(fields), sizeof(fields));
    // The count is clamped so that the append stays within notes; the raw count is already in the
    // key.
    const int count = chord->noteCount < 0                       ? 0
                      : chord->noteCount > BasicChord::kMaxNotes ? BasicChord::kMaxNotes
                                                                 : chord->noteCount;
    key.append(reinterpret_cast<const char*>(chord->notes), sizeof(int16_t) * count);
    return key;
}

int64_t SystemClock(void*)
{
    return p_system_time();
}
} // namespace

// Holds pairs of level and chord key whose subtree was searched to the end without a solution.
// Solve clears it at the start of each run.
struct TreeSolver::FailureMemo
{
    std::set<std::pair<int, std::string>> failed;
};

TreeSolver::TreeSolver(int depth) : depth(depth), m_failed(std::make_unique<FailureMemo>()) {}

TreeSolver::~TreeSolver()
{
    // Options and path copies are released through the delete hook, so the hook and its data must
    // outlive the solver.
    for (LevelPossibilities* level : levels)
    {
        DeleteLeafs(&level->options);
        delete level;
    }
    levels.MakeEmpty();
    DeleteLeafs(&path);
}

void TreeSolver::SetHookFunctions(void* data, CollectHook collect, DeleteHook remove,
                                  DuplicateHook duplicate)
{
    hook_data = data;
    collect_hook = collect;
    delete_hook = remove;
    duplicate_hook = duplicate;
}

void TreeSolver::SetClock(Clock clock, void* data)
{
    m_clock = clock;
    m_clockData = data;
}

void TreeSolver::CollectAllPossibleLeafs(int level, void* previous, TList<BasicChord*>* options)
{
    if (collect_hook != nullptr)
        collect_hook(hook_data, level, previous, options);
}

void TreeSolver::DeleteLeafs(TList<BasicChord*>* list)
{
    if (delete_hook != nullptr)
        delete_hook(hook_data, list);
}

BasicChord* TreeSolver::DuplicateLeaf(BasicChord* leaf)
{
    return duplicate_hook != nullptr ? duplicate_hook(hook_data, leaf) : nullptr;
}

int64_t TreeSolver::Now()
{
    return m_clock != nullptr ? m_clock(m_clockData) : SystemClock(nullptr);
}

bool TreeSolver::OutOfBudget()
{
    // Both limits set the same flag. The time test is strict: a budget of 100 still holds at
    // exactly start_time + 100.
    if (Now() > start_time + time_budget || collect_calls >= kMaxCollectCalls)
    {
        timed_out = true;
        return true;
    }
    return false;
}

BasicChord* TreeSolver::CurrentOption(int level) const
{
    LevelPossibilities* entry = levels.ItemAt(level);
    return entry != nullptr ? entry->options.ItemAt(entry->index) : nullptr;
}

void TreeSolver::SetIndex(int level, int index)
{
    levels.ItemAtFast(level)->index = index;
    // m_pathValid counts the leading path entries that still match the choices. If it is 3 and
    // level 1 moves, only entry 0 stays valid.
    if (level < m_pathValid)
        m_pathValid = level;
}

void TreeSolver::UpdatePath(int level)
{
    // The path is rewritten only when the search gets deeper than before in this run, so
    // backtracking to shallower levels keeps the longest partial result.
    if (path_depth >= level)
        return;
    // Entries from the first changed level on are replaced; those before it
    // are copies of the same choices, so the path equals a full re-copy.
    const int keep = m_pathValid < path.CountItems() ? m_pathValid : path.CountItems();
    TList<BasicChord*> stale;
    while (path.CountItems() > keep)
        stale.AddItem(path.RemoveItem(path.CountItems() - 1), 0);
    DeleteLeafs(&stale);
    for (int i = keep; i < level; i++)
    {
        BasicChord* current = CurrentOption(i);
        path.AddItem(current != nullptr ? DuplicateLeaf(current) : nullptr);
    }
    path_depth = level;
    m_pathValid = level;
}

void TreeSolver::RemoveLevelsAbove(int level)
{
    while (levels.CountItems() > level + 1)
    {
        LevelPossibilities* entry = levels.RemoveItem(levels.CountItems() - 1);
        DeleteLeafs(&entry->options);
        delete entry;
    }
}

bool TreeSolver::TryRestart(int level, int index)
{
    SetIndex(level, index);
    const std::pair<int, std::string> key(level + 1, ChordKey(CurrentOption(level)));
    if (m_failed->failed.count(key) != 0)
    {
        skipped_subtrees++;
        return false;
    }
    if (SolveLevelRestart(level + 1))
        return true;
    // Only a complete search proves failure; a subtree cut short by the budget must stay open.
    if (!timed_out)
        m_failed->failed.insert(key);
    return false;
}

bool TreeSolver::Solve(bool restart, TList<BasicChord*>* result, long long timeBudget)
{
    path_depth = 0;
    m_pathValid = 0;
    start_time = Now();
    time_budget = timeBudget;
    timed_out = false;
    collect_calls = 0;
    skipped_subtrees = 0;
    m_failed->failed.clear();
    if (depth <= 0)
        return true;
    const bool solved = restart ? SolveLevelRestart(0) : SolveLevelContinue(0);
    if (!solved || timed_out)
    {
        // The list receives pointers still owned by the solver: path copies here, the options
        // themselves on success. A later Solve may delete them. As path stops above the level
        // entered, depth 4 yields at most three chords here.
        if (result != nullptr)
        {
            for (int i = 0; i < path_depth && i < path.CountItems(); i++)
                result->AddItem(path.ItemAtFast(i));
        }
        return false;
    }
    if (result != nullptr)
    {
        for (int i = 0; i < levels.CountItems() && i < depth; i++)
            result->AddItem(CurrentOption(i));
    }
    return true;
}

bool TreeSolver::SolveLevelRestart(int level)
{
    UpdatePath(level);
    if (OutOfBudget())
        return true;
    if (level < levels.CountItems())
    {
        LevelPossibilities* entry = levels.ItemAtFast(level);
        SetIndex(level, 0);
        DeleteLeafs(&entry->options);
        entry->options.MakeEmpty();
        // Deeper levels were collected from a choice that no longer holds.
        RemoveLevelsAbove(level);
    }
    else
    {
        levels.AddItem(new LevelPossibilities());
        if (level < m_pathValid)
            m_pathValid = level;
    }
    LevelPossibilities* entry = levels.ItemAtFast(level);
    collect_calls++;
    CollectAllPossibleLeafs(level, level > 0 ? CurrentOption(level - 1) : nullptr, &entry->options);
    if (level >= depth - 1)
        return true;
    for (int i = 0; i < entry->options.CountItems(); i++)
    {
        if (TryRestart(level, i))
            return true;
        // A true return stops the callers' loops too, so no further option is tried after the
        // budget ends.
        if (timed_out)
            return true;
    }
    return false;
}

bool TreeSolver::SolveLevelContinue(int level)
{
    UpdatePath(level);
    if (OutOfBudget())
        return true;
    if (level >= levels.CountItems())
        return SolveLevelRestart(level);
    LevelPossibilities* entry = levels.ItemAtFast(level);
    if (level >= depth - 1)
    {
        // The last level resumes by one step: with 3 options, index 1 moves to 2 and succeeds,
        // then 3 fails and the level above advances.
        SetIndex(level, entry->index + 1);
        return entry->index < entry->options.CountItems();
    }
    // While deeper levels are stored, the current option may still have untried combinations below
    // it, so the index advances only at the deepest stored level.
    int first = entry->index;
    if (level == levels.CountItems() - 1)
        first++;
    if (first >= entry->options.CountItems())
        return false;
    SetIndex(level, first);
    // A failure here is not recorded, since only the rest of this subtree was searched. Later
    // options start from scratch through TryRestart.
    if (SolveLevelContinue(level + 1))
        return true;
    for (int i = first + 1; i < entry->options.CountItems(); i++)
    {
        if (TryRestart(level, i))
            return true;
        if (timed_out)
            return true;
    }
    return false;
}
