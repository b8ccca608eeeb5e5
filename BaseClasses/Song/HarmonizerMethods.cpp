// The three harmonization methods, the rule-set search's hooks and
// Song::HarmonizeMelody.
#include "ChordDB.h"
#include "ChordProgressionRule.h"
#include "ChordProgressionRuleDB.h"
#include "MelodyHarmonizer.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "TreeSolver.h"
#include "rnd_context.h"

#include <cmath>

// Turns a melody into chords: Song::HarmonizeMelody cuts it into sections, one of three methods
// gives the sections their chords, and the results become children of a fragment or replace the
// master track's chords. The methods share the section list: they read a section's notes and write
// its chord in place, walking left to right because choice and voicing depend on the chord before.
// Method 0 draws from scale degrees, method 1 runs a tree search over a rule set through the hook
// functions, and method 2 scores database chords. A chord without notes marks a section that got
// no harmony, and messages are appended to error.
long long harmonizer_time_budget = 60000000;
int64_t (*harmonizer_clock)(void*) = nullptr;

namespace
{
// Indexed by zero-based scale degree, so 4 gives "V". DegreeChord appends the triad's own suffix,
// so the numeral stays upper case for minor triads too.
const char* const kRoman[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};

const char* const kRuleNotFound = "Harmonization failed. Rule not found.";
// Added when the relaxed second search still returns fewer chords than there are sections. The
// sections left over get chords without notes, so the song's entry then adds kNoSolution as well.
const char* const kLessChords = "Harmonization stopped, less chords were found. Please make "
                                "sure\nthe rule matches the scale of the notes (e.g. "
                                "major/minor mismatch)\n";
const char* const kNoChords = "No chords found during harmonization. Bad rule?";
const char* const kNoSolution = "No solution found with the current rule and settings.\nPlease "
                                "relax the restrictions by allowing more 'good' chords.";

// The % operator keeps the sign of a negative operand, hence the second step: -1 gives -1, then
// 11. Results are 0 to 11 for negative notes too.
int PitchClassOf(int note)
{
    return ((note % 12) + 12) % 12;
}

// Accepts null, so callers can pass a predecessor that may not exist.
bool HasNotes(const BasicChord* chord)
{
    return chord != nullptr && chord->noteCount > 0;
}

// Packs the section's pitch classes into 12 bits with class 0 at the top, bit 11, the layout the
// chord database searches and the scale masks are compared in. Classes 0, 4 and 7 give 2048 + 128
// + 16 = 2192. How often a class occurs has no effect.
int SectionMask(note_section_harm* s)
{
    short histogram[12];
    s->CountUniqueNotes(histogram);
    int mask = 0;
    for (int pc = 0; pc < 12; pc++)
    {
        if (histogram[pc] > 0)
            mask |= 1 << (11 - pc);
    }
    return mask;
}

// The voicing step; chords without notes and, for voicing 1, sections
// without a main note are left alone.
void ApplyVoicing(BasicChord* chord, BasicChord* previous, int mainNote, int voicing, Scale* scale)
{
    // Voicings 2 to 4 measure movement from the previous chord, so that chord must have its own
    // inversion set before this call. Without a predecessor that has notes they leave the chord as
    // built.
    if (!HasNotes(chord))
        return;
    switch (voicing)
    {
    case 1:
        if (mainNote >= 0)
            chord->SetInversionToHighestNote(static_cast<short>(mainNote), scale);
        break;
    case 2:
        if (HasNotes(previous))
            chord->SetInversionMinimizeNoteDistances(previous, scale);
        break;
    case 3:
        if (HasNotes(previous))
            chord->SetInversionMinimizeBassMovement(previous, scale);
        break;
    case 4:
        if (HasNotes(previous))
            chord->SetInversionMinimizeHighestNoteMovement(previous, scale);
        break;
    default:
        break;
    }
}

// Builds the chord by writing its degree name and letting BasicChord parse it. The degree indexes
// two arrays of seven, so it must be 0 to 6; the caller also keeps it below the scale's note
// count.
BasicChord DegreeChord(int degree, bool seventh, Scale* scale)
{
    Triad triads[7] = {};
    scale->GetDegreeTriads(triads);
    PString name(kRoman[degree]);
    name += TriadName(triads[degree]);
    BasicChord chord(name.String());
    // The seventh is added with the scale at hand rather than through the name, because the triad
    // name carries no extension.
    if (seventh)
        chord.SetExtensionNote(7, true, scale);
    return chord;
}

// The chord of a database chord's degree name after the seventh fix.
BasicChord ChordFromDatabaseChord(BasicChord& found, Scale* scale)
{
    // Going through the degree name turns an absolute chord into one relative to the scale, the
    // same form DegreeChord produces.
    const PString name = found.GetShortName(kChordNamingDegree, scale, false, false);
    const PString fixed = FixSeventhName(name, PitchClassOf(found.root), scale);
    return BasicChord(fixed.String());
}

// The probability accumulators of the 18th-century rules.
struct Accumulator
{
    // Current chance of a hit. It can go below zero when a forced substitution is charged to it,
    // and then no draw succeeds until misses have raised it again.
    float value;
    // Added after each miss; a quarter per unit of the user's setting.
    float step;

    // Spreads hits evenly instead of drawing independently: a miss raises the chance and a hit
    // costs 1. With value and step 0.5, a draw of 0.7 misses and leaves 1.0; the next test hits
    // without a draw and leaves 0; the one after misses and restores 0.5.
    bool Test(rnd_context* generator)
    {
        if (value >= 1.0f)
        {
            value -= 1.0f;
            return true;
        }
        const float r = rndflt_local(generator);
        if (value > r)
        {
            value -= 1.0f;
            return true;
        }
        value += step;
        return false;
    }
};

struct DegreeChoice
{
    int degree;
    bool seventh;
};

// Picks a triad for a main note on scale degree d, at position place of count. Within a case the
// cadence flags come first, then substitutes, then the plain choice. A cadence is therefore met
// only where the note's case offers that chord: a closing note on degree 1 still gets V or II. The
// order of the tests also fixes how many random numbers are used, so moving one changes the result
// for a given generator state.
DegreeChoice ChooseDegree(int d, bool major, int flags, int place, int count, int prev,
                          int substitution, Accumulator& a, Accumulator& b, rnd_context* generator)
{
    const bool first = place == 0;
    const bool last = place == count - 1;
    const bool secondLast = place == count - 2;
    const bool thirdLast = place == count - 3;
    const bool endFlags = (flags & (0x80 | 0x200 | 0x400)) != 0;
    const bool endIVI = (flags & 0x200) != 0;
    const bool endIIVI = (flags & 0x400) != 0;
    const bool subst = substitution != 0;
    const bool prevSet = prev >= 0;
    // The accumulator is tested last, so it moves and draws only when substitution is on, a
    // previous degree exists and that degree is not the one to avoid.
    auto testSubstitute = [&](int avoid)
    { return subst && prevSet && prev != avoid && a.Test(generator); };
    // A substitute forced by the previous degree, without a draw. It is still charged to the
    // accumulator, which makes the random substitutes rarer afterwards: 0.25 drops to -0.75.
    auto afterRule = [&](int when)
    {
        if (subst && prev == when)
        {
            a.value -= 1.0f;
            return true;
        }
        return false;
    };
    // V with a seventh whenever the second accumulator hits; its chance comes from the extensions
    // setting.
    auto testB = [&]() { return DegreeChoice{4, b.Test(generator)}; };

    switch (d)
    {
    case 0:
    {
        if ((flags & 0x1) && first)
            return {0, false};
        if (endFlags && last)
            return {0, false};
        if (endIVI && thirdLast)
            return {0, false};
        if (testSubstitute(5))
            return {5, false};
        const float r = rndflt_local(generator);
        if (r < 0.5f)
            return {prev == 0 ? 3 : 0, false};
        return {prev == 3 ? 0 : 3, false};
    }
    case 1:
        if ((endIVI || endIIVI) && secondLast)
            return {4, false};
        if (endIIVI && thirdLast)
            return {1, false};
        if (testSubstitute(1))
            return {1, false};
        if (afterRule(4))
            return {1, false};
        return {4, false};
    case 2:
    {
        const int sub = major ? 2 : 5;
        if (endFlags && last)
            return {0, false};
        if (endIVI && thirdLast)
            return {0, false};
        if (testSubstitute(sub))
            return {sub, false};
        if (afterRule(0))
            return {sub, false};
        return {0, false};
    }
    case 4:
    {
        bool toDraw = false;
        if (first && (flags & 0x1))
            return {0, false};
        if (first && (flags & 0x2))
            return {4, false};
        if (first && (flags & 0x4))
            toDraw = true;
        if (!toDraw)
        {
            if (endFlags && last)
                return {0, false};
            if ((endIVI || endIIVI) && secondLast)
                return {4, false};
            if (endIVI && thirdLast)
                return {0, false};
            if (major && testSubstitute(2))
                return {2, false};
        }
        const float r = rndflt_local(generator);
        if (r < 0.5f)
            return {prev == 0 ? 4 : 0, false};
        return {prev == 4 ? 0 : 4, false};
    }
    case 6:
        if (major)
            return testB();
        if ((endIVI || endIIVI) && secondLast)
            return testB();
        if (testSubstitute(1))
            return {1, false};
        if (afterRule(4))
            return {1, false};
        return testB();
    case 5:
        // Outside major the sixth degree has its own substitute, VI in place of II; in major it
        // shares the fourth degree's rules below.
        if (!major)
        {
            if (endIIVI && thirdLast)
                return {1, false};
            if (testSubstitute(5))
                return {5, false};
            if (afterRule(3))
                return {5, false};
            return {3, false};
        }
        [[fallthrough]];
    case 3:
    default:
        if (endIIVI && thirdLast)
            return {1, false};
        if (testSubstitute(1))
            return {1, false};
        if (afterRule(3))
            return {1, false};
        return {3, false};
    }
}

// Changes only the order of the options. A chord already in front, or not in the list, leaves it
// as it is.
void MoveToFront(TList<BasicChord*>* options, BasicChord* chord)
{
    const int index = options->IndexOf(chord);
    if (index > 0)
        options->MoveItem(index, 0);
}

// Swaps the stored pointers directly without a range check, so both indices must be below the item
// count.
void SwapOptions(TList<BasicChord*>* options, int i, int j)
{
    if (i == j)
        return;
    BasicChord** items = options->begin();
    BasicChord* a = items[i];
    items[i] = items[j];
    items[j] = a;
}

// Shuffles which option stands first; a higher variation reaches further down the list. It also
// supplies the fallback for an empty list in the relaxed pass.
void VariationStep(rule_harmonizer_context* ctx, BasicChord* previous, int mainNote,
                   TList<BasicChord*>* options)
{
    // Drawn before the early returns, so one call uses one random number however many options
    // there are.
    const float r = rndflt_local(ctx->generator);
    const int c = options->CountItems();
    if (c == 0)
    {
        // In the second pass a section without options may repeat the previous chord, provided
        // that chord contains the main note. Otherwise the list stays empty.
        if (ctx->relaxed && previous != nullptr)
        {
            auto* copy = new BasicChord(*previous);
            copy->RenderNotes(ctx->scale);
            if (copy->IncludesRenderedNote(static_cast<short>(PitchClassOf(mainNote))))
                options->AddItem(copy);
            else
                delete copy;
        }
        return;
    }
    const int v = ctx->variation;
    if (c == 1 || v == 0)
        return;
    if (c == 2 || v == 1)
    {
        if (r < 0.5f)
            SwapOptions(options, 0, 1);
        return;
    }
    if (c == 3 || v == 2)
    {
        // Brings the last option to the front, then on half of the draws the second one: A B C
        // becomes C B A, or B C A.
        SwapOptions(options, 0, c - 1);
        if (r < 0.5f)
            SwapOptions(options, 0, 1);
        return;
    }
    int k;
    if (v == 3)
    {
        // Sends the first two options to the back and picks the new front from the others. With A
        // to E the list becomes C D E A B and k is 0 to 2, so neither A nor B ends up first.
        options->AddItem(options->RemoveItem(0));
        options->AddItem(options->RemoveItem(0));
        k = static_cast<int>(std::floor(r * static_cast<float>(c - 2)));
        // Keeps k inside the range should the draw reach 1, where floor would give one index too
        // many.
        if (k > c - 3)
            k = c - 3;
    }
    else
    {
        k = static_cast<int>(std::floor(r * static_cast<float>(c)));
        if (k > c - 1)
            k = c - 1;
    }
    if (k > 0)
        SwapOptions(options, 0, k);
}
} // namespace

// Rewrites a trailing "5add7" according to the third the scale has above the root. In C major a
// root of 7 has 11 in the scale and gets "7"; a root of 2 lacks 6 but has 5 and gets "m7". With
// neither third, or without a scale, the name comes back unchanged.
PString FixSeventhName(const PString& name, int rootPitchClass, Scale* scale)
{
    const PString suffix("5add7");
    if (scale == nullptr || !name.EndsWith(suffix))
        return name;
    const PString head(name.String(), name.Length() - suffix.Length());
    PString fixed(head);
    if (scale->IncludesNote(static_cast<short>(PitchClassOf(rootPitchClass + 4))))
        fixed += "7";
    else if (scale->IncludesNote(static_cast<short>(PitchClassOf(rootPitchClass + 3))))
        fixed += "m7";
    else
        return name;
    return fixed;
}

// ---- Method 0 ----

void HarmonizeMelody18thCentury(Scale* scale, TList<note_section_harm*>* sections,
                                rnd_context* generator, int cadence_flags, int substitution,
                                int extensions, int voicing, PString& error)
{
    (void)error;
    if (scale == nullptr || sections == nullptr)
        return;
    const bool major = scale->name.Contains("Major");
    Accumulator a{static_cast<float>(substitution) * 0.25f,
                  static_cast<float>(substitution) * 0.25f};
    Accumulator b{static_cast<float>(extensions) * 0.25f, static_cast<float>(extensions) * 0.25f};
    // The last degree chosen by ChooseDegree, or -1 before the first. Database chords and sections
    // without a main note do not change it.
    int prev = -1;
    const int count = sections->CountItems();
    BasicChord* previousChord = nullptr;
    for (int i = 0; i < count; i++)
    {
        note_section_harm* s = sections->ItemAtFast(i);
        const int mainNote = s->MainNote();
        // The empty chord becomes the predecessor too, so voicings 2 to 4 start afresh after a
        // gap.
        if (mainNote < 0)
        {
            s->chord = BasicChord();
            previousChord = &s->chord;
            continue;
        }
        bool done = false;
        // Three or more different pitch classes can name a chord by themselves, so an exact
        // database match takes precedence over the degree rules and the cadence flags. The search
        // reports success with 0.
        if (s->CountUniqueNotes(nullptr) >= 3 && chord_database != nullptr)
        {
            BasicChord found;
            if (chord_database->FindChordByMask(SectionMask(s), -1, &found) == 0)
            {
                s->chord = ChordFromDatabaseChord(found, scale);
                done = true;
            }
        }
        if (!done)
        {
            const int d = scale->GetDegreeOf(static_cast<short>(mainNote));
            DegreeChoice choice{prev >= 0 ? prev : 0, false};
            if (d >= 0 && d <= 6)
                choice = ChooseDegree(d, major, cadence_flags, i, count, prev, substitution, a, b,
                                      generator);
            // Scales with fewer than seven notes lack the higher degrees, so those fall back to I.
            if (choice.degree >= scale->noteCount)
                choice.degree = 0;
            s->chord = DegreeChord(choice.degree, choice.seventh, scale);
            prev = choice.degree;
        }
        ApplyVoicing(&s->chord, i > 0 ? previousChord : nullptr, mainNote, voicing, scale);
        previousChord = &s->chord;
    }
}

// ---- Method 1 ----

int delete_chord_list(void*, TList<BasicChord*>* list)
{
    // Deletes the chords as well as emptying the list, so no pointer taken from the list may be
    // used afterwards. Returns how many were deleted.
    if (list == nullptr)
        return 0;
    const int count = list->CountItems();
    for (BasicChord* chord : *list)
        delete chord;
    list->MakeEmpty();
    return count;
}

BasicChord* duplicate_chord(void*, BasicChord* chord)
{
    return chord != nullptr ? new BasicChord(*chord) : nullptr;
}

// Solver hook that fills options with the chords allowed at section level after previousLeaf. The
// rule set proposes successors, the filter keeps those that fit the main note and the extensions
// setting, and the last part orders them by cadence or variation. The options are heap chords
// belonging to the list, which delete_chord_list frees.
void collect_all_chords(void* context, int level, void* previousLeaf, TList<BasicChord*>* options)
{
    auto* ctx = static_cast<rule_harmonizer_context*>(context);
    if (ctx == nullptr || ctx->sections == nullptr || options == nullptr ||
        level >= ctx->sections->CountItems() || level < 0)
        return;
    auto* previous = static_cast<BasicChord*>(previousLeaf);
    note_section_harm* s = ctx->sections->ItemAtFast(level);
    const int mainNote = s->MainNote();
    delete_chord_list(nullptr, options);
    if (mainNote < 0 || ctx->rules == nullptr)
        return;
    const short mainClass = static_cast<short>(PitchClassOf(mainNote));

    TList<cprule*> rules;
    // Without a predecessor the rule set's starting chords are used. Otherwise rules are looked up
    // by the predecessor's degree name, so the scale given here must be the one the chords were
    // built in.
    if (level == 0 || previous == nullptr)
    {
        ctx->rules->CollectStartRules(&rules, true);
    }
    else
    {
        const PString name = previous->GetShortName(kChordNamingDegree, ctx->scale, false, false);
        ctx->rules->CollectRules(name.String(), &rules, true);
    }

    BasicChord* chordI = nullptr;
    BasicChord* chordII = nullptr;
    BasicChord* chordV = nullptr;
    for (cprule* rule : rules)
    {
        auto* chord = new BasicChord(rule->next_chord);
        // The notes must be rendered in the scale before IncludesRenderedNote can be asked below.
        chord->RenderNotes(ctx->scale);
        // Extensions 0 allows neither sixths nor sevenths, 1 sixths only, 2 sevenths only and 3
        // both. Ninths, elevenths and thirteenths are dropped at every setting, as are chords that
        // lack the main note.
        const bool drop =
            chord->HasExtensionNote(9) || chord->HasExtensionNote(11) ||
            chord->HasExtensionNote(13) ||
            (chord->HasExtensionNote(6) && (ctx->extensions == 0 || ctx->extensions == 2)) ||
            (chord->HasExtensionNote(7) && ctx->extensions < 2) ||
            !chord->IncludesRenderedNote(mainClass);
        if (drop)
        {
            delete chord;
            continue;
        }
        options->AddItem(chord);
        // Remembers the first unaltered I, II and V for the cadence step. They point into options,
        // so the list must not be freed before that step.
        if (chord->rootAlteration == 0)
        {
            if (chord->root == 0 && chordI == nullptr)
                chordI = chord;
            else if (chord->root == 1 && chordII == nullptr)
                chordII = chord;
            else if (chord->root == 4 && chordV == nullptr)
                chordV = chord;
        }
    }

    const int flags = ctx->cadence_flags;
    const int n = ctx->sections->CountItems();
    const bool endFlags = (flags & (0x80 | 0x200 | 0x400)) != 0;
    // Start flags are handled before end flags, so they win in a melody so short that a section is
    // both. A flag whose chord is not among the options falls through to the later rules. Once a
    // cadence chord is put in front, the variation step is skipped and the remaining options keep
    // their order as alternatives.
    if (level == 0)
    {
        if ((flags & 0x1) && chordI != nullptr)
            return MoveToFront(options, chordI);
        if ((flags & 0x2) && chordV != nullptr)
            return MoveToFront(options, chordV);
        if (flags & 0x4)
        {
            if (chordI != nullptr && chordV != nullptr)
                return MoveToFront(options, rndflt_local(ctx->generator) < 0.5f ? chordI : chordV);
            if (chordI != nullptr || chordV != nullptr)
                return MoveToFront(options, chordI != nullptr ? chordI : chordV);
            return VariationStep(ctx, previous, mainNote, options);
        }
    }
    if (level == n - 1 && endFlags && chordI != nullptr)
        return MoveToFront(options, chordI);
    if (level == n - 2 && (flags & (0x200 | 0x400)) && chordV != nullptr)
        return MoveToFront(options, chordV);
    if (level == n - 3)
    {
        if ((flags & 0x200) && chordI != nullptr)
            return MoveToFront(options, chordI);
        if ((flags & 0x400) && chordII != nullptr)
            return MoveToFront(options, chordII);
    }
    VariationStep(ctx, previous, mainNote, options);
}

void HarmonizeMelodyWithRules(Scale* scale, const char* rule_name,
                              TList<note_section_harm*>* sections, rnd_context* generator,
                              int cadence_flags, int substitution, int extensions, int voicing,
                              int variation, PString& error)
{
    if (sections == nullptr)
        return;
    ChordProgressionRule* rules =
        chord_progression_rule_database != nullptr && rule_name != nullptr
            ? chord_progression_rule_database->FindChordProgressionRule(rule_name)
            : nullptr;
    // Leaves the sections' chords as they were; only the message tells the caller that nothing was
    // done.
    if (rules == nullptr || scale == nullptr)
    {
        error += kRuleNotFound;
        return;
    }
    rule_harmonizer_context ctx;
    ctx.rules = rules;
    ctx.scale = scale;
    ctx.sections = sections;
    ctx.generator = generator;
    ctx.cadence_flags = cadence_flags;
    ctx.substitution = substitution;
    ctx.extensions = extensions;
    ctx.voicing = voicing;
    ctx.variation = variation;
    ctx.relaxed = false;

    const int count = sections->CountItems();
    TreeSolver solver(count);
    solver.SetHookFunctions(&ctx, collect_all_chords, delete_chord_list, duplicate_chord);
    solver.SetClock(harmonizer_clock, nullptr);
    TList<BasicChord*> result;
    solver.Solve(true, &result, harmonizer_time_budget);
    // The first pass takes only what the rules allow. If it falls short, a second pass may also
    // repeat the previous chord, and it gets the full time budget again, so a call can use up to
    // twice the budget.
    if (result.CountItems() < count)
    {
        ctx.relaxed = true;
        result.MakeEmpty();
        solver.Solve(true, &result, harmonizer_time_budget);
        if (result.CountItems() < count)
            error += kLessChords;
    }
    // Voicing waits until the search is done and runs left to right, so each chord is fitted to a
    // predecessor whose inversion is already settled.
    for (int i = 0; i < result.CountItems(); i++)
    {
        BasicChord* chord = result.ItemAtFast(i);
        BasicChord* previous = i > 0 ? result.ItemAtFast(i - 1) : nullptr;
        note_section_harm* s = sections->ItemAt(i);
        ApplyVoicing(chord, previous, s != nullptr ? s->MainNote() : -1, voicing, scale);
    }
    // Runs over the sections rather than the result, so sections beyond a short result are cleared
    // instead of keeping an earlier chord.
    for (int i = 0; i < count; i++)
    {
        BasicChord* chord = result.ItemAt(i);
        sections->ItemAtFast(i)->chord = chord != nullptr ? *chord : BasicChord();
    }
}

// ---- Method 2 ----

TArray<int> GetPossibleNextDegrees(Scale* scale, int degree)
{
    // Rows are of different lengths and end with -1. The terminator is required: unused places are
    // filled with 0, which would otherwise be read as degree I.
    static const int kMajor[7][5] = {{3, 4, 5, -1}, {3, 4, 6, -1}, {3, 5, -1}, {0, 1, 4, 6, -1},
                                     {0, 5, -1},    {1, 3, 4, -1}, {0, 2, -1}};
    static const int kHarmonic[7][5] = {{3, 4, 5, 6, -1}, {4, 6, -1}, {4, 5, -1}, {0, 4, -1},
                                        {0, -1},          {1, 3, -1}, {0, 2, -1}};
    static const int kMelodic[7][6] = {{1, 3, 4, 5, 6, -1}, {4, 6, 0, -1}, {0, 3, 4, -1},
                                       {0, 1, 4, -1},       {0, 2, -1},    {0, 1, 4, -1},
                                       {0, 1, -1}};
    static const int kOther[7][6] = {{2, 3, 4, 5, 6, -1}, {4, 5, -1}, {3, 5, 6, -1},
                                     {0, 4, 6, -1},       {0, 3, -1}, {1, 3, 6, -1},
                                     {0, 2, -1}};
    TArray<int> next;
    if (scale == nullptr || degree < 0 || degree > 6)
        return next;
    const int* row;
    if (scale->name.Contains("Major"))
        row = kMajor[degree];
    else if (scale->name == PString("Harmonic Minor"))
        row = kHarmonic[degree];
    else if (scale->name == PString("Melodic Minor"))
        row = kMelodic[degree];
    else
        row = kOther[degree];
    for (int i = 0; row[i] >= 0; i++)
        next.AddItem(row[i]);
    return next;
}

void HarmonizeMelodyAdaptive(Scale* scale, TList<note_section_harm*>* sections,
                             rnd_context* generator, int cadence_flags, int substitution,
                             int extensions, int voicing, PString& error)
{
    (void)generator;
    (void)cadence_flags;
    (void)substitution;
    (void)extensions;
    (void)error;
    if (scale == nullptr || sections == nullptr)
        return;
    int prevDegree = -1;
    const int scaleMask = scale->GetMask();
    BasicChord* previousChord = nullptr;
    for (int i = 0; i < sections->CountItems(); i++)
    {
        note_section_harm* s = sections->ItemAtFast(i);
        const TArray<int> next = GetPossibleNextDegrees(scale, prevDegree);
        int c = s->CountUniqueNotes(nullptr);
        // Busy sections are thinned first, and the count and mask are taken again so that the
        // chord search sees only the remaining notes.
        if (c > 3)
        {
            s->DropIrrelevantNotes();
            c = s->CountUniqueNotes(nullptr);
        }
        const int mask = SectionMask(s);
        bool singleNote = c < 2;
        // Two pitch classes count as harmony only if the second has a share of at least 0.25 and
        // their numbers differ by more than 1. Otherwise the section is treated as a single note.
        if (c == 2)
        {
            TList<note_desc*>* classes = s->GenerateJoinedNotesListMod12();
            const note_desc* first = classes->ItemAt(0);
            const note_desc* second = classes->ItemAt(1);
            singleNote = !(second != nullptr && second->percent >= 0.25f &&
                           std::abs(PitchClassOf(first->note) - PitchClassOf(second->note)) > 1);
            DeleteNoteList(classes);
        }
        int searchMask = mask;
        PString name;
        bool haveName = false;
        const int mainNote = s->MainNote();
        if (singleNote)
        {
            if (mainNote < 0)
            {
                s->chord = BasicChord();
                continue;
            }
            const short mainClass = static_cast<short>(PitchClassOf(mainNote));
            // A single note already contained in the previous chord keeps that chord going, with
            // no database search.
            if (i > 0 && HasNotes(previousChord) && previousChord->IncludesNote(mainClass, scale))
            {
                name = previousChord->GetShortName(kChordNamingDegree, scale, false, false);
                haveName = true;
            }
            else
            {
                // Searches by the main note alone, so a minor second note does not restrict the
                // candidates.
                searchMask = 1 << (11 - mainClass);
            }
        }
        if (!haveName && chord_database != nullptr)
        {
            TList<BasicChord*> candidates;
            chord_database->FindAllChordsByMaskIncludingNotes(searchMask, &candidates, false);
            // Tested on the section's own notes: while they stay in the scale, chords with notes
            // outside it are rejected; a chromatic section may have such chords.
            const bool inScale = (mask & ~scaleMask) == 0;
            TList<BasicChord*> kept;
            for (BasicChord* chord : candidates)
            {
                if (chord->noteCount < 3 || (inScale && (chord->GetMask() & ~scaleMask) != 0))
                {
                    delete chord;
                    continue;
                }
                // The score lives in the harmony field while the list is sorted.
                float score =
                    static_cast<float>(chord->ComputeSimplicityIndex() + 8 * chord->noteCount - 24);
                const int degree = scale->GetDegreeOf(chord->root);
                for (int k = 0; k < next.CountItems(); k++)
                {
                    if (next.ItemAt(k) == degree)
                    {
                        score -= 3.0f;
                        break;
                    }
                }
                chord->harmony = score;
                kept.AddItem(chord);
            }
            kept.Sort([](BasicChord* a, BasicChord* b) { return a->harmony < b->harmony; });
            // The name is taken before the candidates are deleted. The section's chord is built
            // anew from it, so the score kept in harmony does not reach the result.
            if (BasicChord* best = kept.ItemAt(0))
            {
                const PString shortName =
                    best->GetShortName(kChordNamingDegree, scale, false, false);
                name = FixSeventhName(shortName, PitchClassOf(best->root), scale);
                haveName = true;
            }
            for (BasicChord* chord : kept)
                delete chord;
        }
        if (!haveName)
        {
            // No candidate: the section keeps a chord without notes.
            s->chord = BasicChord();
            // prevDegree and previousChord stay as they are, so the next section connects to the
            // last chord found, across the gap.
            continue;
        }
        s->chord = BasicChord(name.String());
        ApplyVoicing(&s->chord, i > 0 ? previousChord : nullptr, mainNote, voicing, scale);
        // A chord in degree form already holds its degree as root; an absolute root has to be
        // looked up in the scale.
        prevDegree = s->chord.degreeForm ? s->chord.root : scale->GetDegreeOf(s->chord.root);
        previousChord = &s->chord;
    }
}

// ---- The song's entry ----

void Song::HarmonizeMelody(int method, Scale* scale, const char* rule_name, PhraseInstance* melody,
                           int cadence_flags, int section_mode, int voicing, int substitution,
                           int extensions, int variation, SongFragment* fragment, PString& error)
{
    if (melody == nullptr)
        return;
    // A local generator seeded from the shared one, so the methods' draws differ from call to
    // call.
    rnd_context generator;
    generator.s0 = rnd64bit();
    generator.s1 = rnd64bit();
    melody->renderedNotes.AdjustStartTimeOffsetOfNotesBeforeAnalysis(24);
    Consolidate();
    Signature signature = SongFragment::HostSignature();
    SongFragment* located = LocateNearestFragmentByTime(melody->Position(), -1).first;
    if (located != nullptr)
        signature = located->FindSignature(SongFragment::kMasterTrackDefault);
    // Makes a bar one beat long, 3/4 becoming 1/4, before the melody is cut into sections by this
    // signature.
    if (section_mode == 3)
        signature.numerator = 1;

    TList<note_section_harm*> sections;
    ConvertPhraseToList(melody, &sections, signature, melody->Position());
    SimplifyNoteList(&sections, section_mode, scale, signature);

    switch (method)
    {
    case 2:
        HarmonizeMelodyAdaptive(scale, &sections, &generator, cadence_flags, substitution,
                                extensions, voicing, error);
        break;
    case 1:
        HarmonizeMelodyWithRules(scale, rule_name, &sections, &generator, cadence_flags,
                                 substitution, extensions, voicing, variation, error);
        break;
    case 0:
        HarmonizeMelody18thCentury(scale, &sections, &generator, cadence_flags, substitution,
                                   extensions, voicing, error);
        break;
    default:
        break;
    }

    // Computed in 64 bits so that a late position plus a length cannot overflow.
    const int64_t melodyEnd = static_cast<int64_t>(melody->Position()) + melody->Length();
    TList<BasicChord*> chords;
    bool missing = false;
    for (note_section_harm* s : sections)
    {
        // Trims a section that runs past the melody: start 960 and length 480 with an end at 1200
        // leaves 240.
        if (static_cast<int64_t>(s->start) + s->length > melodyEnd)
            s->length = static_cast<int32_t>(melodyEnd - s->start);
        // Set after the method has run, since the methods replace the whole chord and would lose
        // these values.
        s->chord.position = s->start;
        s->chord.length = s->length;
        // Points into the section, so the sections may be deleted only after the chords have been
        // handed over.
        chords.AddItem(&s->chord);
        if (!HasNotes(&s->chord))
            missing = true;
    }

    if (fragment != nullptr)
    {
        AddChordsToFragment(fragment, &chords, fragment->length);
        const int children = fragment->CountChildren();
        if (children > 0)
        {
            int64_t sum = 0;
            for (int i = 0; i < children; i++)
                sum += fragment->ChildAt(i)->length;
            // The last child takes up any shortfall so that the children fill the fragment: 3600
            // of 3840 ticks adds 240. A sum that is too long is left alone.
            if (sum < fragment->length)
                fragment->ChildAt(children - 1)->length +=
                    static_cast<int32_t>(fragment->length - sum);
        }
        else
        {
            error += kNoChords;
            // A fragment that ends up without children gets one placeholder chord over its full
            // length. The structure is marked dirty after the child is attached and before
            // Consolidate runs.
            auto* child = new SongFragment();
            child->level = fragment->level + 1;
            child->song = this;
            child->tempo = -1.0f;
            child->signature = Signature(0, 0);
            child->scale.name = "";
            child->chord = BasicChord("tmp");
            child->length = fragment->length;
            fragment->AddChild(child);
            MakeStructureDirty();
            Consolidate();
        }
    }
    else
    {
        // Without a target fragment the chords go to the master track instead, including those
        // without notes.
        ReplaceMasterTrackChords(&chords);
    }
    // Reported once however many sections stayed empty; the chords that were found have already
    // been placed.
    if (missing)
        error += kNoSolution;
    DeleteSectionList(&sections);
}
