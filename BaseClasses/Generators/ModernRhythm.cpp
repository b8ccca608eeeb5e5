/*
 * Builds a rhythm as a list of group sizes counted in sixteenths, then turns each group into one
 * note. The work function fills the whole beats with 3s plus a remainder, lets the complexity
 * operations and the division reshape them, merges neighbouring single sixteenths, and puts the
 * lead-ins in front last, so that no reshaping touches them. The helpers share the group array and
 * one random context, so the order of calls decides which draw each step gets. Group values stay
 * between 1 and 3, which the final note loop needs to move forward.
 */
#include "ModernRhythm.h"

#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmLength.h"
#include "rnd_context.h"

#include <cstdint>

namespace
{

// Row indexes must match the order of the AddGeneratorRow calls in
// InitializeModernRhythmGenerator.
constexpr int kRowDivide = 0;
constexpr int kRowLeadIn = 1;
constexpr int kRowRemove16th = 2;
constexpr int kRowComplexity = 3;

// The menu entry after None, One and Two; it is replaced by a drawn count before any arithmetic
// uses it.
constexpr int kLeadInRandom = 3;
constexpr int kSixteenth = 64;

using Groups = TArray<unsigned char>;

// 3, 3 becomes 2, 2, 2 at a random pair of adjacent 3s.
void PairSplit(Groups& groups, TArray<int>& found, rnd_context& rnd)
{
    // found is scratch space handed in by the caller, so whatever an earlier operation left has to
    // go first.
    found.MakeEmpty();
    unsigned char* g = groups.Items();
    for (int i = 0; i + 1 < groups.CountItems(); i++)
    {
        if (g[i] == 3 && g[i + 1] == 3)
            found.Add(i);
    }
    // With no pair to split, the operation ends without drawing a position, so later draws move
    // forward by one.
    if (found.IsEmpty())
        return;
    const int i = found.Items()[index_by_percent(found.CountItems(), rnd.GetFloat())];
    g[i] = 2;
    g[i + 1] = 2;
    // The total is kept: 3 + 3 and 2 + 2 + 2 are both six sixteenths. The insert comes after both
    // writes through g, because it may move the items.
    groups.Add(2, i + 2);
}

// A random 3 becomes 2, 2; the last group gives the extra 16th back.
void GroupSplit(Groups& groups, TArray<int>& found, rnd_context& rnd)
{
    found.MakeEmpty();
    for (int i = 0; i < groups.CountItems(); i++)
    {
        if (groups.Items()[i] == 3)
            found.Add(i);
    }
    if (found.IsEmpty())
        return;
    const int i = found.Items()[index_by_percent(found.CountItems(), rnd.GetFloat())];
    groups.Items()[i] = 2;
    groups.Add(2, i + 1);
    // Splitting adds one sixteenth, taken back here. 3, 3, 3 split at index 0 gives 2, 2, 3, 3 and
    // then 2, 2, 3, 2, again nine. If the last 3 itself was split, it ends as 2, 1.
    unsigned char& last = groups.Items()[groups.CountItems() - 1];
    // A last group of 1 is removed instead of lowered, since a group of 0 would take no time in
    // the note loop.
    if (last == 1)
        groups.RemoveLast();
    else
        last--;
}

// In every run of three 3s the second or third becomes 2; the last group
// takes the freed 16th.
void TripleShortening(Groups& groups, rnd_context& rnd)
{
    // One draw serves every run, and it is made even when there is no run of three.
    const int a = index_by_percent(2, rnd.GetFloat());
    for (int i = 0; i < groups.CountItems() - 2;)
    {
        // Fetched again on each pass, since the Add below may move the items.
        unsigned char* g = groups.Items();
        if (g[i] != 3 || g[i + 1] != 3 || g[i + 2] != 3)
        {
            i++;
            continue;
        }
        g[a == 0 ? i + 1 : i + 2] = 2;
        unsigned char& last = g[groups.CountItems() - 1];
        // A 3 is never raised to 4; a new group of 1 is opened instead. With a of 0, 3, 3, 3, 3,
        // 3, 1 becomes 3, 2, 3, 3, 3, 2, still sixteen sixteenths.
        if (last == 3)
            groups.Add(1);
        else
            last++;
        i += 3;
    }
}

// Every 3 replaced by 1, 2 or 2, 1; mode 3 draws once, mode 4 per group.
void Divide(Groups& groups, int mode, rnd_context& rnd)
{
    // Mode 2 needs no test of its own: oneTwo stays false and gives 2, 1.
    bool oneTwo = mode == 1;
    if (mode == 3)
        oneTwo = rnd.GetFloat() < 0.5f;
    Groups out;
    for (unsigned char g : groups)
    {
        if (g != 3)
        {
            out.Add(g);
            continue;
        }
        if (mode == 4)
            oneTwo = rnd.GetFloat() < 0.5f;
        out.Add(oneTwo ? 1 : 2);
        out.Add(oneTwo ? 2 : 1);
    }
    groups = std::move(out);
}

// Adjacent single 16ths become an 8th; compacts in place so long rhythms
// stay linear. A merged group is an 8th and merges no further, so the walk
// goes on with the pair after it.
void MergeSixteenths(Groups& groups)
{
    // out is the write position and never passes i, so no unread group is overwritten. 2, 1, 1, 2
    // becomes 2, 2, 2, while 1, 1, 1 becomes 2, 1.
    const int n = groups.CountItems();
    unsigned char* g = groups.Items();
    int out = 0;
    for (int i = 0; i < n; i++)
    {
        if (out > 0 && g[out - 1] == 1 && g[i] == 1)
            g[out - 1] = 2;
        else
            g[out++] = g[i];
    }
    while (groups.CountItems() > out)
        groups.RemoveLast();
}

} // namespace

void InitializeModernRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Modern Rhythm";
    c->flags = 0x20000;
    c->work = modern_rhythm_generator_function;
    constexpr uint64_t kMenu = 0x3900000001ull;
    constexpr const char* kLeadInTip = "Select the lead-in notes before the groups of 3 16th notes.";
    AddGeneratorRow(c, {"divide", "Divide 3-Note Groups|No|1-2|2-1|Randomly|Randomly For Each",
                        "Small groups of three 16th notes are created, and they may be "
                        "divided, typically 1-2 or 2-1.\n"
                        "[b]Randomly[/b] uses the same division, 1-2 or 2-1, for every group.\n"
                        "[b]Randomly For Each[/b] picks a division for each group, which makes "
                        "the rhythm more irregular.",
                        "", 15, 0.0f, 4.0f, 3.0f, kMenu});
    AddGeneratorRow(c, {"leadin", "Lead-in 8th Notes|None|One|Two|Random", kLeadInTip, "", 15,
                        0.0f, 3.0f, 3.0f, kMenu});
    AddGeneratorRow(c, {"remove16th", "Remove 16th Notes|No|Yes", kLeadInTip, "", 15, 0.0f, 1.0f,
                        0.0f, kMenu});
    AddGeneratorRow(c, {"complexity", "Complexity|Simple|Medium|Complex", "Rhythm complexity", "",
                        15, 0.0f, 2.0f, 0.0f, kMenu});
}

void modern_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    const int divide = RowInt(c, kRowDivide, tick);
    int leadIn = RowInt(c, kRowLeadIn, tick);
    const bool remove16th = RowInt(c, kRowRemove16th, tick) != 0;
    const int complexity = RowInt(c, kRowComplexity, tick);
    // Working on a copy leaves the row's own random state where it was.
    rnd_context rnd = RowRandomCopy(c, kRowDivide);

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);

    // Values beyond the menu are held to it.
    leadIn = leadIn < 0 ? 0 : (leadIn > kLeadInRandom ? kLeadInRandom : leadIn);
    // Only the Random entry draws here, so a fixed lead-in leaves the first draw to the steps that
    // follow.
    if (leadIn == kLeadInRandom)
        leadIn = index_by_percent(3, rnd.GetFloat());

    Groups groups;
    // Only whole beats are grouped. 1024 ticks with two lead-ins leave 16 - 4 = 12 sixteenths, or
    // four 3s; without lead-ins, 16 give five 3s and a 1. Lead-ins longer than the beats make the
    // count negative, and no group is added.
    const int64_t beats = length > 0 ? length / 256 : 0;
    int64_t sixteenths = 4 * beats - 2 * leadIn;
    for (; sixteenths >= 3; sixteenths -= 3)
        groups.Add(3);
    if (sixteenths == 1 || sixteenths == 2)
        groups.Add(static_cast<unsigned char>(sixteenths));

    const int operations = complexity <= 0 ? 0 : (complexity == 1 ? 1 : 2);
    TArray<int> found;
    for (int op = 0; op < operations; op++)
    {
        // The ranges give pair splitting and group splitting 40 percent each and triple shortening
        // 20. An operation that finds nothing to change still counts as done.
        const float r = rnd.GetFloat();
        if (r < 0.4f)
            PairSplit(groups, found, rnd);
        else if (r < 0.6f)
            TripleShortening(groups, rnd);
        else
            GroupSplit(groups, found, rnd);
    }

    if (divide >= 1 && divide <= 4)
        Divide(groups, divide, rnd);
    // Runs after the division, which can put single sixteenths side by side: 2, 1 followed by 1, 2
    // becomes three eighths. The removal of sixteenths below therefore sees only those left
    // unmerged.
    MergeSixteenths(groups);
    for (int i = 0; i < leadIn; i++)
        groups.Add(2, 0);

    const int count = groups.CountItems();
    // Happens when there is neither a whole beat nor a lead-in. The loop below would otherwise
    // read index -1.
    if (count == 0)
        return;
    const unsigned char* g = groups.Items();
    int64_t p = 0;
    for (int i = 0; p < length; i++)
    {
        // Past the last group its value is repeated until the length is filled, which covers a
        // part beat at the end. The final note may sound beyond the length, as only its start is
        // tested.
        const int value = g[i < count ? i : count - 1];
        if (!(remove16th && value == 1))
        {
            PhraseNoteEvent event(static_cast<int>(p), value * kSixteenth, 60, -1);
            event.expression = 1.0f;
            // Starts only grow, so appending is the in-order insert.
            rhythm.AddEvent(event);
        }
        // Time moves on for a removed sixteenth too, so it leaves a rest and later notes keep
        // their places.
        p += value * kSixteenth;
    }
}
