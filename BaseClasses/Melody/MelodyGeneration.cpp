// Random material for the melody model: new letters, new rhythms and shapes
// for a letter, mutated section variations. Draws that must repeat come from
// the model's generation context; mutation of present variations draws from
// the process-wide generator.
#include "MelodyEditorSettings.h"

#include "MotiveNoteGenerators.h"
#include "Scale.h"

#include <algorithm>

namespace
{
// The truncated float draw in [a, b) of the process-wide generator.
int GlobalIntBetween(int a, int b)
{
    // Truncation drops the fraction, so (1, 3) gives 1 or 2: a draw of 2.9 becomes 2. The upper
    // value appears only when the float draw lands exactly on its bound, and callers that index
    // with the result must clamp it.
    return rnd_context::TruncateToInt32(
        GetRandomValueBetween(static_cast<float>(a), static_cast<float>(b), nullptr));
}

// One of the lead-in and connecting note lengths; the draw may return its
// bound, which picks the last entry.
int GlobalNoteLength()
{
    static constexpr int kNoteLengths[3] = {256, 128, 64};
    return kNoteLengths[std::clamp(GlobalIntBetween(0, 3), 0, 2)];
}

// A probability of 0 or less returns before rndflt is called, so a switched-off option uses up no
// random number.
bool GlobalChance(float p)
{
    return p > 0.0f && rndflt() < p;
}

// Compares neighbours only, so the list must already be sorted by position. Notes of a chord count
// once: starts 0, 0, 256, 512 give 3.
int CountDistinctStarts(const NoteList& sorted)
{
    int count = 0;
    for (int i = 0; i < sorted.notes.CountItems(); i++)
    {
        if (i == 0 || sorted.notes.ItemAt(i).position != sorted.notes.ItemAt(i - 1).position)
            count++;
    }
    return count;
}
} // namespace

void MelodyEditorSettings::DrawSeed(rnd_context& seed)
{
    seed.s0 = generation.GetUInt64();
    seed.s1 = generation.GetUInt64();
}

int RhythmOptions::CalculateNoteCount(int length, int style) const
{
    // The shift drops any remainder below 256 ticks, so 1000 ticks count as 3 units. With 1024
    // ticks, style 0 and density 0.2, the grid is 8 and 8 * 0.2 + 0.5 = 2.1 gives 2 notes.
    const int q = length >> 8;
    // Style 1 has three slots for each pair of units and one more for an odd unit, so 5 units give
    // 7 slots.
    const int grid = style == 1 ? (q / 2) * 3 + (q % 2 != 0 ? 1 : 0) : q * 2;
    const int count = static_cast<int>(static_cast<float>(grid) * density + 0.5f);
    // Also catches zero and very short lengths, whose grid is 0.
    return count < 2 ? 1 : count;
}

int MelodyEditorSettings::AddNewLetter(int lengthTicks, Scale* scale)
{
    NoteListWithOptions* letter = new NoteListWithOptions(nullptr);
    // Must come before the options are made, since they are built from the model's settings.
    // Without a scale the present range stays in use.
    if (scale != nullptr)
        RecalculateNoteRange(scale);
    MakeSegmentRhythmOptions(letter->rhythm_options);
    MakeSegmentMelodyOptions(letter->melody_options);
    // Makes a later rhythm regeneration take its note count from the density instead of from the
    // letter's present notes.
    letter->generated = true;
    if (lengthTicks != 0)
    {
        // The rhythm generator fills the target's own length, so it has to be set first.
        letter->notes->length = lengthTicks;
        GenerateRandomRhythmForNoteCount(
            letter->rhythm_options.CalculateNoteCount(lengthTicks, rhythm_style), *letter->notes,
            letter->rhythm_options, nullptr);
    }
    MelodyOptions& options = letter->melody_options;
    DrawSeed(options.seed);
    // The generator uses up the working context while the seed stays as drawn, so the stored seed
    // can start the same sequence again.
    options.working = options.seed;
    options.formula = generate_melody(*letter->notes, options, 0);
    // The limit is tested after generating, so a refused call has still advanced the generation
    // context. The letter is still owned here and has to be deleted.
    if (letters.CountItems() >= kMaxLetters)
    {
        delete letter;
        return -1;
    }
    letters.AddItem(letter);
    return letters.CountItems();
}

void MelodyEditorSettings::GenerateRandomRhythm(int lengthTicks, NoteList& target,
                                                RhythmOptions& options, NoteList* avoid)
{
    if (lengthTicks == 0)
        return;
    target.length = lengthTicks;
    GenerateRandomRhythmForNoteCount(options.CalculateNoteCount(lengthTicks, rhythm_style), target,
                                     options, avoid);
}

void MelodyEditorSettings::GenerateRandomNotesForRhythm(int, NoteList& rhythm,
                                                        MelodyOptions& options, int position)
{
    DrawSeed(options.seed);
    options.working = options.seed;
    options.formula = generate_melody(rhythm, options, position);
}

void MelodyEditorSettings::RegenerateRhythmOnlyForMotive(int number)
{
    if (number < 1 || number > letters.CountItems())
        return;
    NoteListWithOptions* letter = letters.ItemAt(number - 1);
    if (letter == nullptr || letter->notes == nullptr)
        return;
    // Kept as the rhythm to avoid, so that the retries look for one that differs from the present
    // rhythm.
    NoteList old = letter->notes->ExtractRhythm(8);
    NoteList rhythm(letter->notes->length);
    if (letter->generated)
    {
        if (rhythm.length != 0)
            GenerateRandomRhythmForNoteCount(
                letter->rhythm_options.CalculateNoteCount(rhythm.length, rhythm_style), rhythm,
                letter->rhythm_options, &old);
    }
    else
    {
        // CountDistinctStarts needs sorted notes. A letter that was not generated keeps its number
        // of note starts, whatever its density setting says.
        old.Sort();
        GenerateRandomRhythmForNoteCount(CountDistinctStarts(old), rhythm, letter->rhythm_options,
                                         &old);
    }
    // The letter's notes are both the pitch source and the output, so ApplyRhythm has to tolerate
    // the same list in both places.
    ApplyRhythm(rhythm, *letter->notes, *letter->notes, false, false);
}

void MelodyEditorSettings::RegenerateShapeOnlyForMotive(int number)
{
    if (number < 1 || number > letters.CountItems())
        return;
    NoteListWithOptions* letter = letters.ItemAt(number - 1);
    if (letter == nullptr || letter->notes == nullptr)
        return;
    NoteList rhythm = letter->notes->ExtractRhythm(8);
    // The start of the first section playing this letter, or 0 when none does. With sections of
    // 1024 and 512 ticks before it, position is 1536. Later sections playing the same letter have
    // no influence.
    int position = 0;
    int start = 0;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        const MelodySegment* section = sections.ItemAt(i);
        if (section->motive == number)
        {
            position = start;
            break;
        }
        start += section->length;
    }
    MelodyOptions& options = letter->melody_options;
    DrawSeed(options.seed);
    options.working = options.seed;
    options.formula = generate_melody(rhythm, options, position);
    // Copies the contents instead of swapping the pointer, so the letter keeps its NoteList object
    // and pointers to it stay valid.
    letter->notes->length = rhythm.length;
    letter->notes->notes = rhythm.notes;
}

void MelodyEditorSettings::MutateVariations(MelodySegment* section, bool replace)
{
    if (section == nullptr)
        return;
    if (!replace)
    {
        MutateVariationsInternal(section);
        return;
    }
    // Cleared first so that the fresh variations do not add to the old ones. The caesura fields
    // are not reset here.
    section->shift = 0;
    section->transpose = 0;
    section->mirror = 0;
    section->contour = 1.0f;
    section->variations = TArray<MelodyVariation>();
    AddRandomVariations(section);
}

void MelodyEditorSettings::MutateVariationsInternal(MelodySegment* section)
{
    if (section == nullptr)
        return;
    // Both inversion bits are decided anew on each call: a failed chance clears the bit.
    // Transposition and contour keep their present values when their chance fails.
    if (GlobalChance(prob_horizontal_inversion))
        section->mirror |= 1;
    else
        section->mirror &= ~1;
    if (GlobalChance(prob_vertical_offset))
    {
        const float f = rndflt();
        const int n = GlobalIntBetween(1, 3);
        // n is at least 1, so a chosen transposition never comes out as 0.
        section->transpose = f < 0.5f ? -n : n;
    }
    // Repeated mutations would carry the factor past what the editor shows
    // and what a stored model keeps.
    if (GlobalChance(prob_contour))
        section->contour =
            std::clamp(section->contour * GetRandomValueBetween(0.6f, 1.5f, nullptr),
                       MelodySegment::MinContour, MelodySegment::MaxContour);
    if (GlobalChance(prob_vertical_inversion))
        section->mirror |= 2;
    else
        section->mirror &= ~2;

    // Changes parameters in place. Types, enabled flags and seeds stay, and disabled records are
    // skipped without a draw.
    for (MelodyVariation& variation : section->variations)
    {
        if (variation.enabled == 0)
            continue;
        switch (variation.type)
        {
        case kRhythmDisplacement:
            // Two independent coin flips; param3 keeps its value.
            variation.param1 = rndflt() >= 0.5f ? 1 : 0;
            variation.param2 = rndflt() >= 0.5f ? 1 : 0;
            break;
        case kTransposeNotes:
            variation.param1 = GlobalIntBetween(1, 3);
            variation.param2 = GlobalIntBetween(0, 3);
            variation.param3 = GlobalIntBetween(1, 3);
            break;
        case kSimplify:
            variation.param1 = GlobalIntBetween(1, 3);
            break;
        case kSplitLongNotes:
            variation.param1 = GlobalIntBetween(1, 4);
            break;
        case kConnectingNotes:
            variation.param1 = GlobalIntBetween(1, 4);
            variation.param2 = GlobalIntBetween(0, 4);
            variation.param3 = GlobalNoteLength();
            break;
        case kLeadInNotes:
            variation.param1 = GlobalIntBetween(1, 3);
            // Lead-in notes hold their length in param2, connecting notes in param3.
            variation.param2 = GlobalNoteLength();
            break;
        default:
            break;
        }
    }
}
