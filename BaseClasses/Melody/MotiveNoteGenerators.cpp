// Motive note generators.
#include "MotiveNoteGenerators.h"

#include "NoteList.h"
#include "rnd_context.h"

// Formula letters each describe one move: letter i leads from note i to note i + 1.
const char* const FORMULA_SAME = "r";
const char* const FORMULA_RETURN = "R";
const char* const FORMULA_STEP_UP = "u";
const char* const FORMULA_STEP_DOWN = "d";
const char* const FORMULA_LEAP_UP = "U";
const char* const FORMULA_LEAP_DOWN = "D";
// The small leaps serve as candidates inside generate_melody, which records them by the distance
// really moved. The formula reader does not accept them.
const char* const FORMULA_LEAP_UP_SMALL = "s";
const char* const FORMULA_LEAP_DOWN_SMALL = "S";

namespace
{
constexpr const char* kNoStartNote = "No allowed start note found. Using I, III, V...\n";

using ChordNotes = TArray<scale_note_and_offset>;

// The index counts scale degrees and runs on past the octave in both directions; the offset is
// what a note stores as its semitone.
struct Pitch
{
    int index = 0;
    int offset = 0;
};

// The scale note count as degrees use it: divisions and the 12-entry weight
// tables need 1..12 whatever a stored record said.
int DegreeCount(const MelodyOptions& options)
{
    const int count = options.scale_note_count;
    return count < 1 ? 1 : (count > 12 ? 12 : count);
}

int DegreeOf(int index, int count)
{
    // The remainder can be negative, so index -1 with 7 notes is lifted to degree 6. The count
    // must not be 0, which DegreeCount ensures.
    const int d = index % count;
    return d < 0 ? d + count : d;
}

float WeightOf(const MelodyOptions& options, int index)
{
    return options.scale_note_weights[DegreeOf(index, DegreeCount(options))];
}

int BarLength(const Signature& signature)
{
    // A whole note has 1024 ticks, so 3/4 gives 768. Signatures failing the test fall back to 256,
    // which also keeps the modulus in ChordRequired away from 0.
    if (signature.numerator >= 1 && signature.numerator <= 16 && signature.TicksPerBeat() > 0)
        return signature.numerator * 1024 / signature.denominator;
    return 256;
}

// Bit 16 asks for chord notes everywhere, 4 at bar starts, 8 on beats. Here t includes the
// section's position, because bars and beats are counted from the start of the piece and not of
// the list. Bits 1 and 2 concern only the starting pitch.
bool ChordRequired(const MelodyOptions& options, int t)
{
    if (!options.chords_followed)
        return false;
    const int bits = options.chord_options;
    if ((bits & 16) != 0)
        return true;
    if ((bits & 4) != 0 && t % BarLength(options.signature) == 0)
        return true;
    return (bits & 8) != 0 && options.signature.IsOnBeat(t);
}

// The index is compared as it stands, without folding it into the octave, and the offset must
// match as well.
bool InChord(const ChordNotes* chord, Pitch p)
{
    if (chord == nullptr)
        return false;
    for (const scale_note_and_offset& entry : *chord)
    {
        if (entry.degree == p.index && entry.offset == p.offset)
            return true;
    }
    return false;
}

// The offset of the first entry on the degree of n, or false.
bool ChordDegreeOffset(const ChordNotes* chord, int n, int count, int& offset)
{
    if (chord == nullptr)
        return false;
    // The degree is folded into the octave, so a chord entry matches in each octave. On failure
    // offset is left untouched.
    const int degree = DegreeOf(n, count);
    for (const scale_note_and_offset& entry : *chord)
    {
        if (entry.degree == degree)
        {
            offset = entry.offset;
            return true;
        }
    }
    return false;
}

// Looks through all entries, because a degree can be listed with an offset first and without one
// later; ChordDegreeOffset stops at the first.
bool HasNatural(const ChordNotes* chord, int n, int count)
{
    if (chord == nullptr)
        return false;
    const int degree = DegreeOf(n, count);
    for (const scale_note_and_offset& entry : *chord)
    {
        if (entry.degree == degree && entry.offset == 0)
            return true;
    }
    return false;
}

// Chord search from (n, a) towards limit; the limit is the last index tested.
// Without a limit the search gives up after one octave, so a chord whose
// entries lie on no degree of the scale cannot loop for ever.
bool ChordSearch(const ChordNotes* chord, int n, int a, int count, bool up, bool bounded, int limit,
                 Pitch& result)
{
    // A pitch altered against the direction of travel first resolves to its own natural, if the
    // chord has it. Apart from that, the search begins one index beyond n.
    if ((up ? a < 0 : a > 0) && HasNatural(chord, n, count))
    {
        result = {n, 0};
        return true;
    }
    // With chord degrees 0, 2 and 4 of 7, going up from 4 tests 5 and 6 and stops at 7, which is
    // degree 0 again. A start already at or past the limit finds nothing, and result then keeps
    // its old value.
    for (int steps = 0; bounded ? (up ? n < limit : n > limit) : steps < count; steps++)
    {
        n += up ? 1 : -1;
        int offset = 0;
        if (ChordDegreeOffset(chord, n, count, offset))
        {
            result = {n, offset};
            return true;
        }
    }
    return false;
}

// Entry k stands for a leap of k + 2 degrees, since a distance of 1 is a step. Its weight is the
// leap's own weight times that of the degree it lands on, so a degree weighted 0 is not chosen
// while others have weight.
void LeapVector(const MelodyOptions& options, int c, bool up, float w[11])
{
    const float* leaps = up ? options.leap_up_weights : options.leap_down_weights;
    for (int k = 0; k < 11; k++)
    {
        if (options.scale_note_count < 1)
            w[k] = 0.0f;
        else
            w[k] = leaps[k] * WeightOf(options, up ? c + 2 + k : c - 2 - k);
    }
}

float Sum(const float w[11])
{
    float total = 0.0f;
    for (int k = 0; k < 11; k++)
        total += w[k];
    return total;
}

int WeightedPick(const float w[11], rnd_context* ctx)
{
    const float total = Sum(w);
    const float r = rndflt_local(ctx);
    float running = w[0];
    int k = 0;
    // Walks the running sum up to a random share of the total. Weights 1, 0, 3 with r = 0.5 give a
    // threshold of 2, passed at k = 2. The comparison includes equality so that r = 0 skips
    // leading zero weights. The stop at 10 keeps rounding from running off the array.
    while (running <= total * r)
    {
        if (k == 10)
            break;
        k++;
        running += w[k];
    }
    return k;
}

int PickIndex(float r, int n, bool strictTop)
{
    if (r < 0.0f)
        return 0;
    // A draw near 1 goes to the last entry, so the product below cannot reach n; with n = 3, a
    // draw of 0.5 gives index 1. The two tests differ only for a NaN.
    if (strictTop ? r > 0.999f : !(r <= 0.999f))
        return n - 1;
    return static_cast<int>(r * static_cast<float>(n));
}

// Chord data the generators look at: null stands for "no chord data".
const ChordNotes* ChordFor(const MelodyOptions& options, int t, scale_note_and_offset* root)
{
    return options.ChordNotesFor(t, root);
}

// Tries one candidate letter of the option-driven generator.
bool TryLetter(char letter, const MelodyOptions& options, Pitch current, bool required,
               const ChordNotes* chord, rnd_context* ctx, Pitch& result)
{
    // False means that this letter leads nowhere and the caller should try its next one. With a
    // chord required, the move goes on to the next chord note within the allowed range and can end
    // farther away than the letter says.
    const int c = current.index;
    const int a = current.offset;
    const int count = DegreeCount(options);
    switch (letter)
    {
    case 'u':
        if (required)
            return ChordSearch(chord, c, a, count, true, true, options.highest_note, result);
        // A lowered pitch going up first returns to its natural on the same degree, so the index
        // does not change.
        if (a < 0)
        {
            result = {c, 0};
            return true;
        }
        if (c < options.highest_note && WeightOf(options, c + 1) > 0.0f)
        {
            result = {c + 1, 0};
            return true;
        }
        return false;
    case 'd':
        if (required)
            return ChordSearch(chord, c, a, count, false, true, options.lowest_note, result);
        if (a > 0)
        {
            result = {c, 0};
            return true;
        }
        if (c > options.lowest_note && WeightOf(options, c - 1) > 0.0f)
        {
            result = {c - 1, 0};
            return true;
        }
        return false;
    case 'U':
    case 'D':
    case 's':
    case 'S':
    {
        const bool up = letter == 'U' || letter == 's';
        float w[11];
        LeapVector(options, c, up, w);
        for (int k = 0; k < 11; k++)
        {
            // Leaps out of range get weight 0 before the draw, so the pick falls among the
            // remaining ones. Small leaps keep only k = 0 and 1, distances of 2 and 3 degrees.
            if (up ? c + 2 + k > options.highest_note : c - 2 - k < options.lowest_note)
                w[k] = 0.0f;
            if ((letter == 's' || letter == 'S') && k >= 2)
                w[k] = 0.0f;
        }
        // Written with a negation so that a NaN sum is refused too. No random number has been used
        // at this point.
        if (!(Sum(w) > 0.0f))
            return false;
        const int k = WeightedPick(w, ctx);
        const int target = up ? c + 2 + k : c - 2 - k;
        if (!required)
        {
            result = {target, 0};
            return true;
        }
        // The drawn target is only the starting point for the chord search, which can still fail
        // at the end of the range although a random number has been spent.
        return ChordSearch(chord, target, a, count, up, true,
                           up ? options.highest_note : options.lowest_note, result);
    }
    default:
        return false;
    }
}

void WritePitch(BasicNote& note, Pitch p)
{
    // Only the pitch changes; the rhythm already in the list stays.
    note.note = p.index;
    note.semitone = p.offset;
}

Pitch ReadPitch(const BasicNote& note)
{
    return {note.note, note.semitone};
}
} // namespace

const TArray<scale_note_and_offset>* MelodyOptions::ChordNotesFor(int position,
                                                                  scale_note_and_offset* root) const
{
    // An empty chord list counts as no chord data.
    if (chord_degrees == nullptr || chord_degrees->IsEmpty())
        return nullptr;
    // A position that no chord covers, also one before the first, falls back to the last chord.
    // The returned pointer leads into chord_degrees, so it holds only while that list is
    // unchanged.
    const chord_note_degrees* found = &chord_degrees->ItemAt(chord_degrees->CountItems() - 1);
    for (const chord_note_degrees& chord : *chord_degrees)
    {
        if (chord.start <= position && position < chord.start + chord.length)
        {
            found = &chord;
            break;
        }
    }
    if (root != nullptr)
    {
        root->degree = found->root_degree;
        root->offset = found->root_offset;
    }
    return &found->notes;
}

// Gives pitches to an existing rhythm and returns the moves as formula letters. For each next note
// it tries a repetition, then a return to the note before, then candidate letters in order of
// preference, the first workable one winning. The position turns ticks in the list into ticks of
// the piece for chord and bar lookups.
PString generate_melody(NoteList& notes, MelodyOptions& options, int position)
{
    // Starting from a copy of the seed makes the result repeatable with the same options. Adding,
    // dropping or reordering a draw below changes the melody for existing seeds.
    options.working = options.seed;
    rnd_context* ctx = &options.working;
    options.message = "";
    PString formula;
    const int n = notes.CountNotes();
    if (n == 0)
        return formula;

    TArray<Pitch> candidates;
    const int firstT = notes.notes.ItemAt(0).position + position;
    // Bit 1 starts on the chord's root and wins over bit 2, which allows any of its notes.
    // Otherwise the start_notes mask decides, leaving out degrees without weight.
    if (options.chords_followed && (options.chord_options & 1) != 0)
    {
        scale_note_and_offset root;
        if (options.ChordNotesFor(firstT, &root) != nullptr)
            candidates.AddItem({root.degree, root.offset});
        else
            candidates.AddItem({0, 0});
    }
    else if (options.chords_followed && (options.chord_options & 2) != 0)
    {
        if (const ChordNotes* chord = options.ChordNotesFor(firstT, nullptr))
        {
            for (const scale_note_and_offset& entry : *chord)
                candidates.AddItem({entry.degree, entry.offset});
        }
    }
    else
    {
        for (int i = 0; i < 12; i++)
        {
            if ((options.start_notes & (1 << i)) != 0 && options.scale_note_weights[i] > 0.0f)
                candidates.AddItem({i, 0});
        }
    }
    // Also reached when a chord note is asked for but there is no chord data.
    if (candidates.IsEmpty())
    {
        options.message = kNoStartNote;
        candidates.AddItem({0, 0});
        candidates.AddItem({2, 0});
        candidates.AddItem({4, 0});
    }
    Pitch current = candidates.ItemAt(PickIndex(rndflt_local(ctx), candidates.CountItems(), true));
    int lastMove = 0;

    for (int i = 0;; i++)
    {
        WritePitch(notes.notes.ItemAt(i), current);
        if (i == n - 1)
            break;
        const int t = notes.notes.ItemAt(i + 1).position + position;
        const bool required = ChordRequired(options, t);
        // With a chord required but no chord data the chord has no notes.
        const ChordNotes* chord = required ? ChordFor(options, t, nullptr) : nullptr;

        // The draw is made even if the chord then forbids the repetition.
        if (rndflt_local(ctx) < options.repetition && (!required || InChord(chord, current)))
        {
            formula += FORMULA_SAME;
            lastMove = 0;
            continue;
        }
        // The first note has none before it to return to, and the test order means that no number
        // is drawn for it.
        if (i > 0 && rndflt_local(ctx) < options.returning)
        {
            const Pitch target = ReadPitch(notes.notes.ItemAt(i - 1));
            if (!required || InChord(chord, target))
            {
                lastMove = target.index - current.index;
                current = target;
                formula += FORMULA_RETURN;
                continue;
            }
        }

        const char* letters = "";
        const float stepsLeaps = options.steps_leaps;
        // After a step or repetition both directions are open. One draw sets the preferred
        // direction, the other whether steps or leaps are tried first: "udUD" tries a step up, a
        // step down, then the leaps. Both are drawn in either case.
        if ((lastMove >= -1 && lastMove <= 1) || options.after_leap == 4)
        {
            const float d = rndflt_local(ctx);
            const float s = rndflt_local(ctx);
            if (s < stepsLeaps)
                letters = d > 0.5f ? "udUD" : "duDU";
            else
                letters = d > 0.5f ? "UDud" : "DUdu";
        }
        else
        {
            const bool afterUp = lastMove >= 2;
            // After a leap of two degrees or more the setting decides: 0 allows only the opposite
            // direction, 1 steps first either way, 2 and 3 prefer turning back but allow going on.
            // An unknown value leaves no letters, and the fallback below applies.
            switch (options.after_leap)
            {
            case 0:
                letters = afterUp ? "dD" : "uU";
                break;
            case 1:
                letters = rndflt_local(ctx) < 0.5f ? "udUD" : "duDU";
                break;
            case 2:
                if (rndflt_local(ctx) < stepsLeaps)
                    letters = afterUp ? "dDu" : "uUd";
                else
                    letters = afterUp ? "SDdu" : "sUud";
                break;
            case 3:
                letters = afterUp ? "DduU" : "UudD";
                break;
            default:
                break;
            }
        }

        bool accepted = false;
        for (const char* letter = letters; *letter != 0 && !accepted; letter++)
        {
            Pitch result;
            if (TryLetter(*letter, options, current, required, chord, ctx, result))
            {
                // The letter recorded follows the distance really moved, not the letter tried: a
                // step up from 4 that finds its chord note at 7 is written as a leap. A return to
                // the natural of the same degree counts as a repetition.
                const int move = result.index - current.index;
                if (move <= -2)
                    formula += FORMULA_LEAP_DOWN;
                else if (move == -1)
                    formula += FORMULA_STEP_DOWN;
                else if (move == 0)
                    formula += FORMULA_SAME;
                else if (move == 1)
                    formula += FORMULA_STEP_UP;
                else
                    formula += FORMULA_LEAP_UP;
                lastMove = move;
                current = result;
                accepted = true;
            }
        }
        if (accepted)
            continue;
        // When no letter works, the melody repeats the first pitch or goes back to the one before
        // the last, without asking about chord or range.
        if (i == 0)
        {
            formula += FORMULA_SAME;
            lastMove = 0;
        }
        else
        {
            const Pitch back = ReadPitch(notes.notes.ItemAt(i - 1));
            lastMove = back.index - current.index;
            current = back;
            formula += FORMULA_RETURN;
        }
    }
    if (formula.Length() > 0)
        formula = PString(formula.String(), formula.Length() - 1);
    return formula;
}

// Returns 0 when all notes have pitches or there are none, and -1 when the formula is too short,
// holds an unknown letter or begins with R. Notes handled before a failure keep their new pitches.
// Unlike generate_melody, it does not hold moves to the lowest and highest note.
int generate_melody_for_formula(PString formula, NoteList& notes, MelodyOptions& options,
                                int position)
{
    options.working = options.seed;
    rnd_context* ctx = &options.working;
    const int n = notes.CountNotes();
    if (n == 0)
        return 0;
    const int count = DegreeCount(options);

    TArray<Pitch> candidates;
    const int firstT = notes.notes.ItemAt(0).position + position;
    const bool rootStart = options.chords_followed && (options.chord_options & 1) != 0;
    const bool chordStart = options.chords_followed && (options.chord_options & 2) != 0;
    if (rootStart)
    {
        scale_note_and_offset root;
        if (options.ChordNotesFor(firstT, &root) != nullptr)
            candidates.AddItem({root.degree, root.offset});
        else
            candidates.AddItem({0, 0});
    }
    else if (chordStart)
    {
        if (const ChordNotes* chord = options.ChordNotesFor(firstT, nullptr))
        {
            for (const scale_note_and_offset& entry : *chord)
                candidates.AddItem({entry.degree, entry.offset});
        }
    }
    else
    {
        for (int i = 0; i < 12; i++)
        {
            // The mask alone counts here; a start degree with weight 0 is allowed, unlike in
            // generate_melody.
            if ((options.start_notes & (1 << i)) != 0)
                candidates.AddItem({i, 0});
        }
    }
    if (candidates.IsEmpty())
    {
        for (int degree : {0, 2, 4, 5})
            candidates.AddItem({degree, 0});
    }
    Pitch current = candidates.ItemAt(PickIndex(rndflt_local(ctx), candidates.CountItems(), false));

    const int letters = formula.Length();
    for (int i = 0;; i++)
    {
        WritePitch(notes.notes.ItemAt(i), current);
        if (i == n - 1)
            return 0;
        if (i >= letters)
            return -1;
        const int t = notes.notes.ItemAt(i + 1).position + position;
        // Without chord data (or a chord without notes) the movement ignores
        // chords.
        const ChordNotes* chord =
            ChordRequired(options, t) ? ChordFor(options, t, nullptr) : nullptr;
        // An empty chord would send the search through a whole octave for nothing, so it counts as
        // no chord.
        const bool required = chord != nullptr && !chord->IsEmpty();
        const int c = current.index;
        const int a = current.offset;
        const char letter = formula[i];
        Pitch result = current;
        switch (letter)
        {
        case 'r':
            break;
        case 'R':
            if (i == 0)
                return -1;
            result = ReadPitch(notes.notes.ItemAt(i - 1));
            break;
        case 'u':
        case 'd':
        {
            const bool up = letter == 'u';
            // The search has no range limit and gives up after one octave. As it leaves result
            // alone on failure, the plain step below can take over.
            if (required && ChordSearch(chord, c, a, count, up, false, 0, result))
                break;
            if (up ? a < 0 : a > 0)
                result = {c, 0};
            else
                result = {up ? c + 1 : c - 1, a};
            break;
        }
        case 'U':
        case 'D':
        {
            const bool up = letter == 'U';
            float w[11];
            LeapVector(options, c, up, w);
            // Without usable weights there is no draw and the leap is the smallest one, two
            // degrees. Changing this would shift the later draws.
            const int k = Sum(w) != 0.0f ? WeightedPick(w, ctx) : 0;
            const int target = up ? c + 2 + k : c - 2 - k;
            if (required && ChordSearch(chord, target, a, count, up, false, 0, result))
                break;
            result = {target, 0};
            break;
        }
        default:
            return -1;
        }
        current = result;
    }
}

void MelodyEditorSettings::GenerateRandomNotesForRhythmUsingFormula(int /*letter*/, NoteList& notes,
                                                                    MelodyOptions& options,
                                                                    int position)
{
    // The editor checks formulas itself; the result is not needed here.
    const PString formula = options.formula;
    // A formula that fails part way leaves the later notes with the pitches they had. The call
    // also resets and advances options.working.
    generate_melody_for_formula(formula, notes, options, position);
}
