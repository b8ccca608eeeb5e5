// Phrase fingering: node records and the loading of a set-up into the
// fingering state.
#include "GuitarDecisionTree.h"

#include <cstdlib>
#include <vector>

#include "GuitarChordSearch.h"
#include "PhraseNoteEvent.h"

namespace
{

// Picks a string and fret for the notes of a phrase held as a list of start and release nodes.
// Candidates come from the chord fingering search, and pairing each release with its start tells
// which string becomes free again. ProcessPhraseNotesV3 scores whole paths window by window and
// leaves its result in chosen, while ProcessPhraseNotes backtracks note by note and leaves an
// index into positions in choice. Both work on global_guitar_state, which holds the tuning, the
// limits, the sounding strings and the last fret, so InitGuitarFingeringData has to run first. The
// functions for single notes and chords read and update that same state.
bool UsableTuning(const guitar_tuning& tuning)
{
    return tuning.string_count >= 1 && tuning.string_count <= guitar_tuning::kMaxStrings;
}

bool IsSounding(const guitar_state& state, int string)
{
    return string >= 0 && string < guitar_tuning::kMaxStrings && state.strings[string].fret >= 0;
}

// Marks the string as sounding and moves the hand there. A silent or out-of-range position changes
// nothing, so last_fret stays that of the last note really played.
void StartOn(guitar_state& state, const guitar_note& position)
{
    if (position.fret < 0 || position.string < 0 || position.string >= guitar_tuning::kMaxStrings)
        return;
    state.strings[static_cast<int>(position.string)] = position;
    state.last_fret = position.fret;
    state.last_string = position.string;
}

// Frees every string that holds this pitch, since no start node is known here. last_fret stays, so
// the next note is still measured from where the hand was.
void ReleasePitch(guitar_state& state, int note)
{
    const int count = state.string_count < guitar_tuning::kMaxStrings ? state.string_count
                                                                       : guitar_tuning::kMaxStrings;
    for (int i = 0; i < count; i++)
    {
        if (state.strings[i].note == note)
        {
            state.strings[i].fret = -1;
            state.strings[i].note = -1;
        }
    }
}

// A path entry that plays nothing. It keeps path entries and nodes in step one to one, and its
// note field carries the released pitch for later use.
guitar_note ReleaseMarker(int pitch)
{
    return guitar_note{-1, -1, -1, static_cast<signed char>(pitch)};
}

// The fingerings of one note (or a chord's notes) within the state's limits.
void SearchNotes(TArray<int>& notes, TArray<guitar_fingering>& found)
{
    found.MakeEmpty();
    const guitar_state& state = global_guitar_state;
    if (!UsableTuning(state))
        return;
    // One pitch outside 0..127 leaves found empty, even when the other notes could be played.
    for (int note : notes)
    {
        if (note < 0 || note > 127)
            return;
    }
    // Sorting by lowest fret matters to the callers: the first usable fingering is the one nearest
    // the nut, and ties are settled in its favour.
    FindPossibleFingeringsForAbsoluteNotes(notes, found, state, state.from_fret, state.to_fret,
                                           state.max_frets_strech, state.max_fingers_needed,
                                           sort_by_lowest_fret);
}

void SearchNote(int note, TArray<guitar_fingering>& found)
{
    TArray<int> notes;
    notes.AddItem(note);
    SearchNotes(notes, found);
}

// The first played string in string order, or null when all are silent. The pointer leads into
// fingering, so it is valid only while the list holding it is unchanged.
const guitar_note* FirstPlayed(const guitar_fingering& fingering)
{
    const int count = fingering.count < guitar_fingering::kMaxPositions ? fingering.count
                                                                         : guitar_fingering::kMaxPositions;
    for (int i = 0; i < count; i++)
    {
        if (fingering.positions[i].fret >= 0)
            return &fingering.positions[i];
    }
    return nullptr;
}

bool UsesSoundingString(const guitar_fingering& fingering, const guitar_state& state)
{
    for (int i = 0; i < fingering.count && i < guitar_fingering::kMaxPositions; i++)
    {
        if (fingering.positions[i].fret >= 0 && IsSounding(state, fingering.positions[i].string))
            return true;
    }
    return false;
}

// For each release node the index of its start node, -1 when it has none:
// the latest open start of the same note (same record, or same pitch when
// the node carries no record).
std::vector<int> PairReleases(const TArray<guitar_decision_tree_node>& nodes)
{
    // Entries of start nodes stay -1 as well; only those of releases are filled in.
    std::vector<int> partner(static_cast<size_t>(nodes.CountItems()), -1);
    std::vector<int> open;
    for (int i = 0; i < nodes.CountItems(); i++)
    {
        const guitar_decision_tree_node& node = nodes.ItemAt(i);
        if (node.is_release == 0)
        {
            open.push_back(i);
            continue;
        }
        // Searches from the newest open start back. With two open starts of pitch 60 at nodes 0
        // and 1 and releases at 2 and 3 without records, node 2 pairs with 1 and node 3 with 0,
        // because a matched start is erased from open.
        for (size_t k = open.size(); k-- > 0;)
        {
            const guitar_decision_tree_node& start = nodes.ItemAt(open[k]);
            if (node.pne != nullptr ? start.pne == node.pne : start.pitch == node.pitch)
            {
                partner[static_cast<size_t>(i)] = open[k];
                open.erase(open.begin() + static_cast<long>(k));
                break;
            }
        }
    }
    return partner;
}

// Silences all strings and forgets the hand position; the tuning and limits stay. A last_fret of
// -1 switches off the jump limit for the next note.
void ResetStringState(guitar_state& state)
{
    for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
    {
        state.strings[i].string = static_cast<signed char>(i);
        state.strings[i].fret = -1;
        state.strings[i].note = -1;
    }
    state.last_fret = -1;
    state.last_string = -1;
}

} // namespace

PString guitar_decision_tree_node::Dump() const
{
    PString text = PStringF(is_release != 0 ? "Release %d " : "Note %d ", pitch);
    text += PStringF("cached_position=0x%X  pne=%p ", static_cast<unsigned>(cached_position),
                     static_cast<const void*>(pne));
    // A negative choice means the backtracking pass did not pick from positions for this node, so
    // the chosen entry is shown instead.
    if (choice < 0)
    {
        text += PStringF("=> %s", chosen.Dump().String());
    }
    else
    {
        text += positions.ItemAt(choice).Dump();
        text += "\n";
        for (int i = 0; i < positions.CountItems(); i++)
            text += PStringF("     %s  Possible %d: %s\n", i == choice ? "*" : " ", i,
                             positions.ItemAt(i).Dump().String());
        // No line break after the last candidate.
        text = text.Remove(text.Length() - 1, 1);
    }
    return text;
}

// Copies the tuning and limits into the shared state and silences it. max_fret_jump and the window
// sizes are not set here: the phrase functions set the ones they use themselves.
void InitGuitarFingeringData(const guitar_tuning& tuning, signed char fromFret, signed char toFret,
                             signed char maxFretsStretch, signed char maxFingersNeeded)
{
    guitar_state& state = global_guitar_state;
    state.name = tuning.name;
    state.string_count = tuning.string_count;
    for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
        state.notes[i] = tuning.notes[i];
    state.capo = tuning.capo;
    state.from_fret = fromFret;
    state.to_fret = toFret;
    state.max_frets_strech = maxFretsStretch;
    state.max_fingers_needed = maxFingersNeeded;
    ResetStringState(state);
}

void InitGuitarFingeringData(const guitar_setup& setup)
{
    InitGuitarFingeringData(setup, setup.from_fret, setup.to_fret, setup.max_frets_strech,
                            setup.max_fingers_needed);
}


namespace
{

// The sounding note of every string, as a path walk saves and restores it.
struct StringSet
{
    guitar_note strings[guitar_tuning::kMaxStrings];
    int count = 0;

    explicit StringSet(const guitar_state& state)
    {
        // Copies the strings by value, so a walk can change and restore them without touching the
        // guitar state.
        for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
            strings[i] = state.strings[i];
        count = state.string_count < guitar_tuning::kMaxStrings ? state.string_count
                                                                 : guitar_tuning::kMaxStrings;
    }
    bool Sounding(int string) const
    {
        return string >= 0 && string < guitar_tuning::kMaxStrings && strings[string].fret >= 0;
    }
    void Start(const guitar_note& position)
    {
        if (position.fret >= 0 && position.string >= 0 && position.string < guitar_tuning::kMaxStrings)
            strings[static_cast<int>(position.string)] = position;
    }
};

// The string a release frees: the one its own start took, found in the path
// (entries from node `base` on) or among the decided nodes; -1 when unknown.
int StringOfRelease(const TArray<guitar_decision_tree_node>& nodes, const std::vector<int>& partner,
                    int release, int base, const TArray<guitar_note>& path)
{
    // Path entry k belongs to node base + k: with base 5, a start at node 7 is path entry 2. A
    // start before base was decided by an earlier window, so its chosen entry is read.
    const int start = partner[static_cast<size_t>(release)];
    if (start < 0)
        return -1;
    if (start >= base)
        return start - base < path.CountItems() ? path.ItemAt(start - base).string : -1;
    return nodes.ItemAt(start).chosen.string;
}

// Frees the string of the release when it is sounding, else every string
// sounding the released pitch.
void Release(guitar_note* strings, int count, int string, int pitch)
{
    // Freeing by string comes first because two strings may sound the same pitch, and only the one
    // taken by the release's own start may stop. Positions placed by the user carry note 0, so
    // this route is the one that finds them.
    if (string >= 0 && string < guitar_tuning::kMaxStrings && strings[string].fret >= 0)
    {
        strings[string].fret = -1;
        strings[string].note = -1;
        return;
    }
    for (int i = 0; i < count; i++)
    {
        if (strings[i].note == pitch)
        {
            strings[i].fret = -1;
            strings[i].note = -1;
        }
    }
}

// Walks the paths of one window depth first. Each completed path is stored
// (when `store` is set) and scored as it completes, the cheapest kept; the
// earlier path wins a tie. Nothing grows with the number of paths.
class PathWalker
{
public:
    // Reads max_fret_jump once, so the limit must be in the state before a walker is built.
    // Without trackStrings, sounding strings do not rule out candidates. The walker keeps
    // references to nodes, partner and path, which must outlive it.
    PathWalker(const TArray<guitar_decision_tree_node>& nodes, const std::vector<int>& partner,
               TArray<guitar_note>& path, bool trackStrings)
        : nodes(nodes), partner(partner), path(path), trackStrings(trackStrings),
          base(0), maxJump(global_guitar_state.max_fret_jump)
    {
    }

    // Look-back part of the cost: movement so far, its last and lowest fret.
    void SetLookBack(int movement, int lastFret, int lowestFret)
    {
        // Call before Walk, which starts its tally from these values. Movement and lowest fret are
        // the same for every path of a walk, so they shift all costs alike; only the last fret
        // affects the ranking, through the distance to the first played note.
        lookBackMovement = movement;
        lookBackLast = lastFret;
        lookBackLowest = lowestFret;
    }

    void Walk(int first, int count, StringSet& strings)
    {
        // Entries already in path stand for the nodes just before first, so base is the node of
        // path entry 0.
        base = first - path.CountItems();
        int last = -1;
        // The jump limit of the first new note is measured from the last played fret in path. The
        // look-back fret does not take part in it and only adds to the movement cost.
        for (int i = path.CountItems(); i-- > 0;)
        {
            if (path.ItemAt(i).fret >= 0)
            {
                last = path.ItemAt(i).fret;
                break;
            }
        }
        // Entries already in the path count for the score like new ones.
        Tally tally{lookBackMovement, 0, 0, lookBackLast >= 0 ? lookBackLast : -1};
        for (const guitar_note& entry : path)
            Add(tally, entry);
        Step(first, count, strings, tally, last);
        // Counts of the preset entries back to zero.
        for (const guitar_note& entry : path)
            Remove(entry);
    }

    // When set, every completed path is appended; when null, only the cheapest is kept.
    TArray<TArray<guitar_note> >* store = nullptr;
    TArray<guitar_note> best;
    // Meaningful only once found is true.
    float bestCost = 0.0f;
    bool found = false;
    int64_t scored = 0;

private:
    // Running sums of one path. Each branch gets its own copy, so going back needs no undo here,
    // unlike the shared count tables.
    struct Tally
    {
        int movement;
        int sameFret;
        int samePlace;
        int lastFret; // previous played fret for the movement, -1 none
    };

    void Add(Tally& tally, const guitar_note& entry)
    {
        if (entry.fret < 0)
            return;
        const int fret = entry.fret;
        const int string = entry.string >= 0 && entry.string < guitar_tuning::kMaxStrings ? entry.string : 0;
        if (tally.lastFret >= 0)
            tally.movement += std::abs(fret - tally.lastFret);
        tally.lastFret = fret;
        // The counts are read before they are raised, so each note adds one for every earlier note
        // on the same fret or place. Three notes on one place add 0, 1 and 2, which makes 3.
        tally.sameFret += fretCount[fret];
        tally.samePlace += placeCount[string][fret];
        fretCount[fret]++;
        placeCount[string][fret]++;
    }

    // Exact reverse of Add on the count tables. It must get the same entry, or later paths would
    // be scored with leftovers of this one.
    void Remove(const guitar_note& entry)
    {
        if (entry.fret < 0)
            return;
        const int string = entry.string >= 0 && entry.string < guitar_tuning::kMaxStrings ? entry.string : 0;
        fretCount[static_cast<int>(entry.fret)]--;
        placeCount[string][static_cast<int>(entry.fret)]--;
    }

    void Complete(const Tally& tally)
    {
        scored++;
        if (store != nullptr)
            store->AddItem(path);
        // Lower is better: movement costs, repeated places and frets earn a discount. Frets 5, 5,
        // 7 on one string with no look-back give movement 2, samePlace 1 and sameFret 1, so 2 + 10
        // - 0.4 - 0.2 = 11.4, where 10 is 0.1 times the default lowest fret of 100.
        const float cost = ((static_cast<float>(tally.movement) + 0.1f * static_cast<float>(lookBackLowest)) +
                            (-0.4f * static_cast<float>(tally.samePlace))) +
                           (-0.2f * static_cast<float>(tally.sameFret));
        // The strict comparison is what lets the earlier path win a tie.
        if (!found || cost < bestCost)
        {
            best = path;
            bestCost = cost;
            found = true;
        }
    }

    // Extends the path by the releases at first and then one note start. count is the number of
    // starts still allowed; releases do not use it up. When no candidate fits, the branch ends
    // without completing a path.
    void Step(int first, int count, StringSet& strings, const Tally& tally, int lastPathFret)
    {
        if (count <= 0)
            return;
        const int nodeCount = nodes.CountItems();
        if (first >= nodeCount)
        {
            Complete(tally);
            return;
        }
        const int pathBefore = path.CountItems();
        StringSet saved = strings;
        int s = first;
        // Releases go first so that the strings they free are open to the next note's candidates.
        while (s < nodeCount && nodes.ItemAt(s).is_release != 0)
        {
            const guitar_decision_tree_node& node = nodes.ItemAt(s);
            if (trackStrings)
                Release(strings.strings, strings.count, StringOfRelease(nodes, partner, s, base, path),
                        node.pitch);
            path.AddItem(ReleaseMarker(node.pitch));
            s++;
        }
        // The list ended in releases, so the path is complete without another note.
        if (s >= nodeCount)
        {
            Complete(tally);
        }
        else
        {
            const guitar_decision_tree_node& node = nodes.ItemAt(s);
            for (const guitar_note& candidate : node.positions)
            {
                if (trackStrings && strings.Sounding(candidate.string))
                    continue;
                // Open strings count as fret 0 here. A silent entry neither breaks the limit nor
                // replaces the fret that later notes are measured from.
                if (candidate.fret >= 0 && lastPathFret >= 0 && std::abs(candidate.fret - lastPathFret) > maxJump)
                    continue;
                const StringSet before = strings;
                path.AddItem(candidate);
                Tally next = tally;
                Add(next, candidate);
                if (trackStrings)
                    strings.Start(candidate);
                // The path ends right at its last allowed start. Releases that follow it are left
                // to the next window.
                if (count > 1 && s < nodeCount - 1)
                    Step(s + 1, count - 1, strings, next, candidate.fret >= 0 ? candidate.fret : lastPathFret);
                else
                    Complete(next);
                Remove(candidate);
                // Undoes everything the candidate changed before the next one is tried, otherwise
                // its string would still look taken.
                strings = before;
                path.RemoveLast();
            }
        }
        // Also drops the release markers added above, so the caller gets path and strings back as
        // they were.
        while (path.CountItems() > pathBefore)
            path.RemoveLast();
        strings = saved;
    }

    const TArray<guitar_decision_tree_node>& nodes;
    const std::vector<int>& partner;
    TArray<guitar_note>& path;
    const bool trackStrings;
    int base;
    const int maxJump;
    int lookBackMovement = 0;
    int lookBackLast = -1;
    int lookBackLowest = 100;
    int fretCount[128] = {};
    int placeCount[guitar_tuning::kMaxStrings][128] = {};
};

// The budget of the backtracking pass now running.
int64_t recursor_attempts_left = 0;

// Places the notes from node i on and returns 0 on success, or -1 on a dead end or a spent budget.
// On failure the guitar state is left changed; the level above restores it from the copy in its
// own node.
int Recurse(TArray<guitar_decision_tree_node>& nodes, const std::vector<int>& partner, int i)
{
    guitar_state& state = global_guitar_state;
    const int nodeCount = nodes.CountItems();
    while (i < nodeCount && nodes.ItemAt(i).is_release != 0)
    {
        guitar_decision_tree_node& node = nodes.ItemAt(i);
        const int start = partner[static_cast<size_t>(i)];
        int string = -1;
        if (start >= 0)
        {
            // During backtracking the string of a start is the candidate now tried, so it is read
            // through choice and not from chosen.
            const guitar_decision_tree_node& on = nodes.ItemAt(start);
            if (on.choice >= 0 && on.choice < on.positions.CountItems())
                string = on.positions.ItemAt(on.choice).string;
        }
        Release(state.strings, state.string_count, string, node.pitch);
        node.choice = -1;
        for (int k = 0; k < guitar_tuning::kMaxStrings; k++)
            node.strings[k] = state.strings[k];
        node.last_fret = state.last_fret;
        node.last_string = state.last_string;
        i++;
    }
    if (i >= nodeCount)
        return 0;
    // Each visit to a note start costs one attempt, which bounds a search that could otherwise
    // grow exponentially with the phrase.
    if (--recursor_attempts_left < 0)
        return -1;

    guitar_decision_tree_node& node = nodes.ItemAt(i);
    // The candidates depend on the strings sounding and the last fret at this moment, so they are
    // searched anew on each visit, after the releases above were applied.
    FindPossibleGuitarNotesForAbsoluteNote(node.pitch, node.positions);
    if (node.positions.IsEmpty())
        return -1;
    node.choice = 0;
    // The copy is taken before the note starts, so that a retry can return to exactly this point.
    for (int k = 0; k < guitar_tuning::kMaxStrings; k++)
        node.strings[k] = state.strings[k];
    node.last_fret = state.last_fret;
    node.last_string = state.last_string;
    StartOn(state, node.positions.ItemAt(0));
    if (i == nodeCount - 1)
        return 0;
    while (Recurse(nodes, partner, i + 1) != 0)
    {
        // A negative budget ends all levels at once, while a plain dead end moves on to the next
        // candidate.
        if (recursor_attempts_left < 0)
            return -1;
        guitar_decision_tree_node& again = nodes.ItemAt(i);
        again.choice++;
        if (again.choice >= again.positions.CountItems())
            return -1;
        // The deeper levels have changed strings and hand position, so both go back to the state
        // before this note.
        for (int k = 0; k < guitar_tuning::kMaxStrings; k++)
            state.strings[k] = again.strings[k];
        state.last_fret = again.last_fret;
        state.last_string = again.last_string;
        StartOn(state, again.positions.ItemAt(again.choice));
    }
    return 0;
}

} // namespace

// Running total over calls; ProcessPhraseNotesV3 only adds to it.
int64_t guitar_phrase_paths_scored = 0;

void GuitarNoteStarted(const guitar_note& position)
{
    StartOn(global_guitar_state, position);
}

void GuitarNoteReleased(int note)
{
    ReleasePitch(global_guitar_state, note);
}

// Ignores sounding strings and the jump limit. The window search needs that, because its walker
// checks both for each path.
void FindPossibleAllGuitarNotesForAbsoluteNote(int note, TArray<guitar_note>& result)
{
    result.MakeEmpty();
    TArray<guitar_fingering> found;
    SearchNote(note, found);
    for (const guitar_fingering& fingering : found)
    {
        if (const guitar_note* played = FirstPlayed(fingering))
            result.AddItem(*played);
    }
}

// Keeps only what can be played now: fingerings on free strings and within max_fret_jump of the
// last fret. With last fret 5 and a jump of 3, frets 2 to 8 remain.
void FindPossibleGuitarNotesForAbsoluteNote(int note, TArray<guitar_note>& result)
{
    result.MakeEmpty();
    const guitar_state& state = global_guitar_state;
    TArray<guitar_fingering> found;
    SearchNote(note, found);
    for (const guitar_fingering& fingering : found)
    {
        if (UsesSoundingString(fingering, state))
            continue;
        bool tooFar = false;
        // Without a previous note the loop does not run, so nothing is too far.
        for (int i = 0; state.last_fret >= 0 && i < fingering.count && i < guitar_fingering::kMaxPositions; i++)
        {
            const guitar_note& position = fingering.positions[i];
            if (position.fret >= 0 && std::abs(position.fret - state.last_fret) > state.max_fret_jump)
                tooFar = true;
        }
        const guitar_note* played = FirstPlayed(fingering);
        if (!tooFar && played != nullptr)
            result.AddItem(*played);
    }
}

// Takes the free position closest to the last fret and starts it in the state. With last fret 5
// and candidates at 2, 7 and 12 it takes 7; at equal distance the earlier one in the list stays.
void FindOptimalGuitarNoteForAbsoluteNote(int note, guitar_note& result)
{
    guitar_state& state = global_guitar_state;
    TArray<guitar_fingering> found;
    SearchNote(note, found);
    const guitar_note* pick = nullptr;
    for (const guitar_fingering& fingering : found)
    {
        if (UsesSoundingString(fingering, state))
            continue;
        const guitar_note* played = FirstPlayed(fingering);
        if (played == nullptr)
            continue;
        if (pick == nullptr)
            pick = played;
        else if (state.last_fret >= 0 &&
                 std::abs(played->fret - state.last_fret) < std::abs(pick->fret - state.last_fret))
            pick = played;
        // With no hand position to compare against, the first free fingering is taken.
        if (state.last_fret < 0)
            break;
    }
    if (pick == nullptr)
    {
        // Only fret is set on failure; the other fields of result and the guitar state keep their
        // values.
        result.fret = -1;
        return;
    }
    result = *pick;
    StartOn(state, result);
}

// Starts the first fingering whose strings are all free and returns its played positions; result
// stays empty when there is none. last_fret and last_string are not moved by a chord.
void GuitarChordStarted(TArray<int>& notes, TArray<guitar_note>& result)
{
    guitar_state& state = global_guitar_state;
    TArray<guitar_fingering> found;
    SearchNotes(notes, found);
    result.MakeEmpty();
    for (const guitar_fingering& fingering : found)
    {
        if (UsesSoundingString(fingering, state))
            continue;
        for (int i = 0; i < fingering.count && i < guitar_fingering::kMaxPositions; i++)
        {
            const guitar_note& position = fingering.positions[i];
            if (position.fret < 0 || position.string < 0 || position.string >= guitar_tuning::kMaxStrings)
                continue;
            result.AddItem(position);
            state.strings[static_cast<int>(position.string)] = position;
        }
        return;
    }
}

namespace
{

// Moves a pitch by whole octaves into the tuning's range and its fret limits;
// the OR of the codes of the moves made.
guitar_error_t FitPitch(int& pitch, const guitar_state& state)
{
    // The first and last strings stand for the lowest and highest open notes. Needs at least one
    // string, which the caller has checked.
    const int low = state.notes[0];
    const int high = state.notes[state.string_count - 1];
    int result = 0;
    const auto raiseTo = [&pitch](int floor) {
        // Rounds up to whole octaves: pitch 30 with floor 40 gives 21 / 12 = 1 octave, so 42.
        if (pitch < floor)
            pitch += (floor - pitch + 11) / 12 * 12;
    };
    if (pitch < low + state.capo)
    {
        raiseTo(low + state.capo);
        result |= 3;
    }
    if (pitch < low + state.from_fret)
    {
        raiseTo(low + state.from_fret);
        result |= 5;
    }
    if (pitch > high + 24)
    {
        // Lands in high + 13 to high + 24 with the pitch class kept. With high 64 and to_fret 12,
        // pitch 95 becomes 77 + 18 % 12 = 83 here, then 71 in the next step, and the codes 9 and
        // 17 combine to 25.
        pitch = high + 13 + (pitch - (high + 13)) % 12;
        result |= 9;
    }
    if (pitch > high + state.to_fret)
    {
        pitch -= (pitch - (high + state.to_fret) + 11) / 12 * 12;
        result |= 17;
    }
    return static_cast<guitar_error_t>(result);
}

} // namespace

// Decides the phrase in overlapping windows and writes chosen in each node. Returns -1 on failure,
// otherwise the combined octave codes, 0 when no pitch was moved. Node pitches of starts may be
// changed by it.
guitar_error_t ProcessPhraseNotesV3(TArray<guitar_decision_tree_node>& nodes)
{
    guitar_state& state = global_guitar_state;
    state.max_fret_jump = 24;
    state.window_size = 8;
    state.look_back = 2;
    state.look_ahead = 2;
    ResetStringState(state);
    if (!UsableTuning(state))
        return -1;
    if (nodes.IsEmpty())
        return 0;

    // Pairing must come before the loop below: it moves the pitch of starts but not of releases,
    // so a later match by pitch could miss.
    const std::vector<int> partner = PairReleases(nodes);
    guitar_error_t result = 0;
    for (guitar_decision_tree_node& node : nodes)
    {
        node.positions.MakeEmpty();
        if (node.is_release != 0)
            continue;
        int pitch = node.pitch;
        result = static_cast<guitar_error_t>(result | FitPitch(pitch, state));
        node.pitch = static_cast<int16_t>(pitch);
        // A position placed by the user becomes the only candidate, so every path has to go
        // through it.
        const guitar_note user = node.pne != nullptr ? node.pne->guitarPosition : guitar_note{};
        if (node.pne != nullptr && (node.pne->flags & kNoteGuitarPlaced) != 0 && user.string >= 0 &&
            user.string < state.string_count && user.fret >= 0)
            node.positions.AddItem(guitar_note{user.string, user.fret, -1, 0});
        else
            FindPossibleAllGuitarNotesForAbsoluteNote(pitch, node.positions);
        // One note without a candidate fails the whole phrase before any node is decided.
        if (node.positions.IsEmpty())
            return -1;
    }

    const int nodeCount = nodes.CountItems();
    int b = 0;
    while (b < nodeCount)
    {
        const int lb = b < state.look_back ? b : state.look_back;
        int h = b;
        // Steps back over releases until lb note starts are covered, so that the look-back holds
        // notes and not just markers.
        for (int found = 0; h > 0 && found < lb;)
        {
            h--;
            if (nodes.ItemAt(h).is_release == 0)
                found++;
        }
        int movement = 0;
        int last = -1;
        int lowest = 100;
        for (int k = h; k < b; k++)
        {
            const int fret = nodes.ItemAt(k).chosen.fret;
            if (fret < 0)
                continue;
            if (last >= 0)
                movement += std::abs(fret - last);
            last = fret;
            if (fret < lowest)
                lowest = fret;
        }

        TArray<guitar_note> path;
        PathWalker walker(nodes, partner, path, true);
        walker.SetLookBack(movement, last, lowest);
        // Starts from the strings still sounding after the notes fixed so far.
        StringSet strings(state);
        // Look-back notes use up part of the window: the first one walks 8 starts, later ones 6.
        walker.Walk(b, state.window_size - lb, strings);
        if (!walker.found || walker.bestCost > 999.0f)
            return -1;

        guitar_phrase_paths_scored += walker.scored;
        const TArray<guitar_note>& best = walker.best;
        // Only these starts are fixed; the look-ahead notes are decided again with more context.
        // For 10 starts without releases, the first window walks 8 and fixes 6, and the second
        // walks the remaining 4 and fixes all of them.
        int n = state.window_size - (lb + state.look_ahead);
        int w = 0;
        for (; w < best.CountItems(); w++)
        {
            const guitar_note& entry = best.ItemAt(w);
            if (nodes.ItemAt(b + w).is_release != 0)
            {
                Release(state.strings, state.string_count, StringOfRelease(nodes, partner, b + w, b, best),
                        entry.note);
                continue;
            }
            // The check sits after the release branch, so releases behind the last fixed note are
            // still applied and the next window begins on a note start.
            if (n == 0)
                break;
            StartOn(state, entry);
            n--;
        }
        // Stored for the whole path, look-ahead included. Entries past w are replaced by the next
        // window; the fixed ones serve as its look-back and tell its releases their strings.
        for (int k = 0; k < best.CountItems(); k++)
            nodes.ItemAt(b + k).chosen = best.ItemAt(k);
        // A window that fixes nothing would be repeated forever.
        if (w == 0)
            return -1;
        b += w;
    }
    return result;
}

// Appends every path of up to count starts to paths, without clearing it. state is a copy, so the
// caller's strings stay as they are, but the jump limit is read from global_guitar_state. path may
// hold entries for the nodes just before first and comes back unchanged.
void CollectAllPossibleFingeringsV2(const TArray<guitar_decision_tree_node>& nodes, int first,
                                    int count, TArray<TArray<guitar_note> >& paths,
                                    TArray<guitar_note>& path, guitar_state state)
{
    if (first < 0)
        return;
    const std::vector<int> partner = PairReleases(nodes);
    PathWalker walker(nodes, partner, path, true);
    walker.store = &paths;
    StringSet strings(state);
    walker.Walk(first, count, strings);
}

// Like V2 but without string tracking, so a path may use a string that still sounds; only the jump
// limit filters.
void CollectAllPossibleFingerings(const TArray<guitar_decision_tree_node>& nodes, int first,
                                  int count, TArray<TArray<guitar_note> >& paths,
                                  TArray<guitar_note>& path)
{
    if (first < 0)
        return;
    const std::vector<int> partner = PairReleases(nodes);
    PathWalker walker(nodes, partner, path, false);
    walker.store = &paths;
    StringSet strings(global_guitar_state);
    walker.Walk(first, count, strings);
}

// Sets a fresh budget that grows with the node count, then searches from index. It does not
// silence the strings, so the caller has to reset the state first.
int ProcessPhraseNotes_recursor(TArray<guitar_decision_tree_node>& nodes, int index)
{
    if (index < 0)
        return -1;
    recursor_attempts_left =
        kPhraseNotesAttemptBase + static_cast<int64_t>(kPhraseNotesAttemptsPerNode) * nodes.CountItems();
    return Recurse(nodes, PairReleases(nodes), index);
}

int ProcessPhraseNotes(TArray<guitar_decision_tree_node>& nodes)
{
    guitar_state& state = global_guitar_state;
    // Tries jumps of 3, 7, 11, 15 and 19 frets and stops at the first that works, so the hand
    // moves no further than needed at this step size.
    for (int jump = 3; jump <= 20; jump += 4)
    {
        state.max_fret_jump = static_cast<signed char>(jump);
        // A failed pass leaves strings sounding and a last fret set, which would block candidates
        // in the next one.
        ResetStringState(state);
        if (ProcessPhraseNotes_recursor(nodes, 0) == 0)
            return 0;
    }
    return -1;
}
