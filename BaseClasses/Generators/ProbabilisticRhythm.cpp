/*
 * Builds a rhythm by giving equal time slots a weight, ranking them heaviest first and turning the
 * top ones into notes. Two entry points share this path: the work function reads its settings from
 * the controller's rows and fills the instance's rhythm list, while the core takes them as
 * arguments and fills a NoteList. Both draw from a copy of a row's random context, one draw per
 * slot in slot order. The same weights then decide the stress of each chosen note.
 */
#include "ProbabilisticRhythm.h"

#include "GeneratorRows.h"
#include "NoteList.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmLength.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <algorithm>

namespace
{

// Indexed by the division menu, so the entries must stay in the order of the "Division" row's
// choices.
constexpr int kSlotLengths[8] = {64, 128, 256, 512, 768, 1024, 1536, 2048};

// Accent patterns of 4 and 3 beats for 1/16, 1/8 and 1/4 slots; each is
// beats * 2^division long.
constexpr float kFour16[4] = {0.8f, 0.5f, 0.6f, 0.5f};
constexpr float kFour8[8] = {0.8f, 0.4f, 0.5f, 0.4f, 0.6f, 0.4f, 0.5f, 0.0f};
constexpr float kFour4[16] = {0.8f, 0.3f, 0.4f, 0.3f, 0.5f, 0.3f, 0.4f, 0.3f,
                              0.6f, 0.3f, 0.4f, 0.3f, 0.5f, 0.3f, 0.0f, 0.0f};
constexpr float kThree16[3] = {0.8f, 0.5f, 0.4f};
constexpr float kThree8[6] = {0.8f, 0.3f, 0.5f, 0.3f, 0.4f, 0.3f};
constexpr float kThree4[12] = {0.8f, 0.2f, 0.3f, 0.2f, 0.5f, 0.2f,
                               0.3f, 0.2f, 0.4f, 0.2f, 0.3f, 0.2f};

// Slots past the pattern's end wrap round: with 4 beats and division 1 the size is 4 << 1 = 8, so
// slot 10 takes entry 2. Other beat counts, and divisions above 2, have no pattern and weigh every
// slot 0.8, which leaves the ranking to the draws alone. The caller must pass a division of 0 or
// more, as it indexes the tables.
float PatternWeight(int beats, int division, int slot)
{
    const float* pattern = nullptr;
    int size = 0;
    if (beats == 4 && division <= 2)
    {
        static const float* const kFour[3] = {kFour16, kFour8, kFour4};
        pattern = kFour[division];
        size = 4 << division;
    }
    else if (beats == 3 && division <= 2)
    {
        static const float* const kThree[3] = {kThree16, kThree8, kThree4};
        pattern = kThree[division];
        size = 3 << division;
    }
    return pattern != nullptr ? pattern[slot % size] : 0.8f;
}

} // namespace

int probabilistic_slot_length(int division)
{
    return kSlotLengths[std::clamp(division, 0, 7)];
}

int probabilistic_slot_weights(int length, int beats, int division, float expectedness,
                               rnd_context* ctx, TArray<float>& weights)
{
    division = std::clamp(division, 0, 7);
    const int slotLength = kSlotLengths[division];
    // A remainder shorter than a slot gets none: 1000 ticks in slots of 64 give 15. A length below
    // one slot still gives one.
    const int slots = std::max(length / slotLength, 1);
    weights.SetSize(slots);
    const int n = weights.CountItems();
    float* w = weights.Items();
    // The cap keeps at least 4% of the draw in the mix, so slots of equal accent still differ.
    const float e = expectedness > 0.96f ? 0.96f : expectedness;
    for (int i = 0; i < n; i++)
    {
        const float x = rndflt_local(ctx);
        // With an accent of 0.8, e = 0.65 and a draw of 0.5 this is 0.52 + 0.175 = 0.695, which
        // counts as above the 0.6 stress limit.
        w[i] = PatternWeight(beats, division, i) * e + x * (1.0f - e);
    }
    // Set after the loop, so slot 0 still uses up its draw and the later slots keep theirs. For
    // draws and e within 0..1 no mixed weight exceeds 1, so the first slot ranks first and a note
    // falls on the start.
    if (n > 0)
        w[0] = 2.0f;
    return slotLength;
}

namespace
{

// These indexes follow the order of the AddGeneratorRow calls below; moving a row there means
// changing them here.
constexpr int kRowDivision = 0;
constexpr int kRowDensity = 1;
constexpr int kRowRandomness = 2;
constexpr int kRowStress = 3;

// Stress levels as the work function writes them (255, 254, 253 as bytes).
constexpr int kStrong = -1;
constexpr int kMedium = -2;
constexpr int kWeak = -3;

// A controller with fewer than three rows lends the context of its last row; one without rows
// yields -1.
int RandomRow(PhraseController* c)
{
    return c->rows.CountItems() >= 3 ? kRowRandomness : c->rows.CountItems() - 1;
}

// Stress by the "Musical Stress" menu of the work function.
int RowStress(int menu, float w)
{
    // The limits are strict: under menu 2 a weight of exactly 0.6 is medium and exactly 0.4 is
    // weak.
    switch (menu)
    {
    case 0:
        return kStrong;
    case 1:
        return w > 0.6f ? kStrong : kMedium;
    case 2:
        return w > 0.6f ? kStrong : (w > 0.4f ? kMedium : kWeak);
    case 3:
        return w > 0.6f ? kMedium : kWeak;
    default:
        // Outside the menu (an envelope): the three-level rule.
        return w > 0.6f ? kStrong : (w > 0.4f ? kMedium : kWeak);
    }
}

// Stress by the stress mode the melody generator passes to the core.
int CoreStress(int mode, float w)
{
    // Modes run one above the menu numbers of RowStress: menu 3 corresponds to mode 4, and mode 3
    // is handled by the default.
    switch (mode)
    {
    case 1:
        return kStrong;
    case 2:
        return w > 0.6f ? kStrong : kMedium;
    case 4:
        return w > 0.6f ? kMedium : kWeak;
    default:
        return w > 0.6f ? kStrong : (w > 0.4f ? kMedium : kWeak);
    }
}

// The slots above floor in the order the heaviest-first search takes them:
// by weight, descending, the first of equal weights first. One stable sort
// gives the same order as searching the whole array once per note.
void TakingOrder(const TArray<float>& weights, float floor, TArray<int>& order)
{
    order.MakeEmpty();
    const float* w = weights.Items();
    for (int i = 0; i < weights.CountItems(); i++)
    {
        // A NaN weight fails this test as well, so the sort compares only ordered numbers.
        if (w[i] > floor)
            order.Add(i);
    }
    std::stable_sort(order.begin(), order.end(), [w](int a, int b) { return w[a] > w[b]; });
}

} // namespace

void InitializeProbabilisticRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Probabilistic Rhythm";
    c->flags = 0x20000;
    c->work = probabilistic_rhythm_generator_function;
    AddGeneratorRow(c, {"division", "Division|1/16|1/8|1/4|2/4|3/4|4/4|6/4|8/4",
                        "Division for placing note events.", "", 15, 0.0f, 7.0f, 1.0f,
                        0x3900000001ull});
    AddGeneratorRow(c, {"density", "Density",
                        "Density is the number of notes per division: at 100% every division "
                        "gets a note.",
                        "%0F %%", 0, 0.0f, 1.0f, 0.65f, 0x100000001ull, "0", "100%"});
    // Minimum 1 and maximum 0: the slider runs from "Expected" to "Random".
    AddGeneratorRow(c,
                    {"randomness", "Randomness", "Distribution of notes from random to expected.",
                     "%0R %%", 0, 1.0f, 0.0f, 0.65f, 0x104000001ull, "Expected", "Random"});
    AddGeneratorRow(c, {"stresslevels",
                        "Musical Stress|Strong|Strong+Medium|Strong+Medium+Weak|Medium+Weak",
                        nullptr, "", 15, 0.0f, 3.0f, 1.0f, 0x3900000001ull});
}

void probabilistic_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                             controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    // Each row is read at this single tick, so an envelope gives one value for the whole rhythm.
    const int division = RowInt(c, kRowDivision, tick);
    const float density = c->FindValue(kRowDensity, tick, nullptr);
    const float expectedness = c->FindValue(kRowRandomness, tick, nullptr);
    const int stressMenu = RowInt(c, kRowStress, tick);
    const int beats = bag != nullptr ? bag->signature.numerator : 4;
    rnd_context ctx = RowRandomCopy(c, RandomRow(c));

    TArray<float> weights;
    // The number of draws depends on the slots, not on density. With the same random context and
    // other settings, a higher density therefore keeps the notes of a lower one and adds more.
    const int slotLength =
        probabilistic_slot_weights(length, beats, division, expectedness, &ctx, weights);
    const int slots = weights.CountItems();
    // An envelope may give any density: a count out of range (or NaN) is
    // taken as all slots or one note rather than converted.
    const float share = static_cast<float>(slots) * (density + 0.02f);
    // For 16 slots, density 0.65 gives 16 * 0.67 = 10.72, so 10 notes; density 0 gives 0.32,
    // raised to one note; density 1 gives 16.32, held at 16.
    const int wanted =
        share >= 1.0f ? (share < static_cast<float>(slots) ? static_cast<int>(share) : slots) : 1;

    TArray<int> order;
    // The floor of -1 lets slots of weight zero in, so full density can fill the whole grid.
    TakingOrder(weights, -1.0f, order);
    const int taken = std::min(wanted, order.CountItems());
    // Slots are distinct, so inserting in start order is sorting the taken
    // slots and appending.
    std::sort(order.begin(), order.begin() + taken);

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);
    const float* w = weights.Items();
    for (int k = 0; k < taken; k++)
    {
        const int slot = order.Items()[k];
        PhraseNoteEvent event;
        event.start = slot * slotLength;
        event.startOffset = 0;
        event.length = 0;
        event.expression = 1.0f;
        event.flags = 0;
        event.noteValue = 0;
        event.velocityLevel = static_cast<signed char>(RowStress(stressMenu, w[slot]));
        rhythm.AddEvent(event);
    }
    // The events were added with length 0, so this has to follow the loop.
    rhythm.SetDefaultNoteLengths();
}

void probabilistic_generator_function(PhraseController* c, NoteList& list, int beats, int noteCount,
                                      int division, float expectedness, int stressMode)
{
    const int length = list.length;
    if (c == nullptr || length <= 0)
        return;
    rnd_context ctx = RowRandomCopy(c, RandomRow(c));
    TArray<float> weights;
    const int slotLength =
        probabilistic_slot_weights(length, beats, division, expectedness, &ctx, weights);
    // A count of zero or less still asks for one note.
    const int wanted = noteCount > 1 ? noteCount : 1;

    TArray<int> order;
    // Unlike the work function, this leaves out slots of weight zero, so fewer notes than asked
    // for may result.
    TakingOrder(weights, 0.0f, order);
    const int taken = std::min(wanted, order.CountItems());

    list.Reset();
    const float* w = weights.Items();
    for (int placed = 0; placed < taken; placed++)
    {
        const int slot = order.Items()[placed];
        BasicNote note;
        note.position = slot * slotLength;
        note.length = 0;
        note.velocity = static_cast<float>(CoreStress(stressMode, w[slot]));
        // Ids follow the weight ranking, not time, because they are given before the sort.
        note.id = placed + 1;
        list.notes.Add(note);
    }
    // Legato lengths depend on each note's successor, so the notes must be in position order
    // first.
    list.Sort();
    list.SetNoteLengthsLegato();
}
