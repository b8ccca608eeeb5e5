/*
 * Sets up two phrase generators and handles their controls. The first wraps a MarkovState model
 * owned by its controller: setting rows write their values into the model, and the work function
 * has it generate notes for the phrase's length. The second holds weights and step masks that say
 * how a melody may move after its last two notes. Its rows are addressed by fixed indices, so the
 * set-up order and the index tables must agree. Its two buttons and its learn row overwrite those
 * rows, the learn row with movements counted in a dropped phrase.
 */
#include "MarkovGenerators.h"

#include "GeneratorRows.h"
#include "MarkovState.h"
#include "PModifiers.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RowWidgets.h"
#include "SmallGenerators.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

constexpr uint64_t kDropRowFlags = 0x3901000201ull;

// ---- "MIDI Transformer" ----

// The row's value (the index given, clamped into the rows) as the model's
// integer settings take it: truncated, saturating beyond the int range.
int32_t RowValueInt(PhraseController* c, int n, bool second = false)
{
    // At least one row must exist: with none, the clamp below yields no valid index. The handler
    // made in AddSettingRow checks this before it calls a writer.
    const int count = c->CountRows();
    const int i = n < 0 ? 0 : (n >= count ? count - 1 : n);
    const phrase_control& row = c->rows.ItemAt(i);
    // A range row keeps its upper end in value2, which is what second selects.
    return rnd_context::TruncateToInt32(second ? row.value2 : row.value);
}

// Clamps the index like RowValueInt, and likewise needs at least one row, but returns the value
// without truncation.
float RowValue(PhraseController* c, int n)
{
    const int count = c->CountRows();
    const int i = n < 0 ? 0 : (n >= count ? count - 1 : n);
    return c->rows.ItemAt(i).value;
}

using MarkovWriter = void (*)(MarkovState& model, PhraseController* c, int n);

// Appends a row that shows one of the model's settings through its
// descriptor; a change writes the row's value back into the model.
void AddSettingRow(PhraseController* c, const char* key, const UIspec& ui, float value,
                   MarkovWriter write)
{
    const int n =
        AddGeneratorRow(c, {key, nullptr, nullptr, nullptr, 100, 0.0f, 1.0f, value, kDropRowFlags});
    phrase_control& row = c->rows.ItemAt(n);
    // Replaces the row's whole ui, so whatever AddGeneratorRow put there gives way to the model's
    // descriptor.
    row.ui = ui;
    if (write != nullptr)
    {
        // Captures only the plain function pointer. The model is looked up through the calling
        // controller each time, so the handler never holds a pointer to a model that may since
        // have been replaced.
        row.on_change = [write](PhraseController* owner, int index)
        {
            if (owner == nullptr || owner->markov == nullptr || owner->CountRows() == 0)
                return;
            write(*owner->markov, owner, index);
        };
    }
}

// ---- "Markov Melody Generator" ----

// The thirteen movement kinds in weight-row order; the first eight move and
// have an option row with a step mask.
enum Movement
{
    // The digits of a code give the relative heights of the second last, the last and the next
    // note. 132 rises from 1 to 3 and then lands on 2, between them; 335 repeats a note and then
    // goes up.
    kHigherThanBoth,    // 135
    kBetweenAfterRise,  // 132
    kLowerAfterRise,    // 130
    kHigherAfterFall,   // 536
    kBetweenAfterFall,  // 534
    kLowerThanBoth,     // 532
    kHigherAfterRepeat, // 335
    kLowerAfterRepeat,  // 331
    kBackAfterRise,     // 121
    kBackAfterFall,     // 212
    kRepeatAfterRise,   // 122
    kRepeatAfterFall,   // 211
    kRepeatAfterRepeat, // 111
    kMovementCount,
    kMovingKinds = 8
};

// Each moving kind takes three rows (graph, weight, option) and each other kind two. The weights
// of the first eight therefore sit at 1, 4 and so on to 22; their 24 rows end at 23, the next
// graph is row 24 and its weight 25.
constexpr int kWeightRows[kMovementCount] = {1, 4, 7, 10, 13, 16, 19, 22, 25, 27, 29, 31, 33};
// An option row directly follows its kind's weight row.
constexpr int kOptionRows[kMovingKinds] = {2, 5, 8, 11, 14, 17, 20, 23};
// Step masks, with bit k - 1 standing for a step of k: 3 allows steps 1 and 2, 7 allows 1 to 3.
// They repeat the option column of kMovementRows, so a change to one belongs in the other as well.
constexpr float kOptionDefaults[kMovingKinds] = {3, 7, 7, 7, 7, 3, 7, 7};
// The masks MarkovMelodyRandomize picks from: step 1 alone, 1 to 2, 1 to 3, and 2 to 3.
constexpr float kRandomOptions[4] = {1, 3, 7, 6};
// The movements fill rows 0 to 33 (8 x 3 + 5 x 2 = 34 rows), the two buttons are 34 and 35, and
// the learn row comes last.
constexpr int kLearnRow = 36;
// The row whose widget's window the handlers lock.
constexpr int kLockRow = 1;

// Codes posted to the window of the learn row's widget: the first once a rhythm has been handed
// over, the second at the end of a learning run.
constexpr uint32_t kRhythmLearnt = 0x70695248; // 'piRH'
constexpr uint32_t kStepsLearnt = 0x70695253;  // 'piRS'

// The seven entries after the title stand for bits 0 to 6 of the mask, which is why an option
// row's maximum is 127. In kDownOptions the literal is split before each digit, because a hex
// escape would otherwise take the digit in as part of itself.
constexpr const char* kUpOptions = "Next Note|+1|+2|+3|+4|+5|+6|+7";
// With the minus sign U+2212.
constexpr const char* kDownOptions = "Next Note|\xE2\x88\x92"
                                     "1|\xE2\x88\x92"
                                     "2|\xE2\x88\x92"
                                     "3|\xE2\x88\x92"
                                     "4|\xE2\x88\x92"
                                     "5|\xE2\x88\x92"
                                     "6|\xE2\x88\x92"
                                     "7";
constexpr const char* kLastNoteTip =
    "Specify possible scale step offset for the next note compared to the last note.";
constexpr const char* kSecondLastNoteTip =
    "Specify possible scale step offset for the next note compared to the second last note.";
constexpr const char* kBetweenTip =
    "Specify possible scale step offset for the next note compared to the last note.\nThe "
    "resulting note is always between the last two notes, even if the required offsets are not "
    "selected.";

// What InitializeMarkovMelodyGenerator needs to append the rows of one movement kind.
struct MovementRows
{
    // Also the key of the weight row. The other keys are built from it, as 135grf and opt135, so
    // it must be unique.
    const char* code;
    const char* weightLabel;
    uint64_t graphFlags;
    uint64_t weightFlags;
    float weight;
    // Option row: its labels and help; null for the kinds that do not move.
    const char* options;
    const char* optionTip;
    // A step mask kept as a float, since row values are floats.
    float option;
};

constexpr uint64_t kWeightFlags = 0x104002001ull;
constexpr uint64_t kWeightFlagsNoEnvelope = 0x104002201ull;

// Entries must follow the order of Movement, and exactly the first kMovingKinds of them must have
// options, or the fixed row indices shift. An entry left out would be zero-filled, and its null
// code cannot be turned into a std::string.
const MovementRows kMovementRows[kMovementCount] = {
    {"135", "Higher Than Both", 0x100, kWeightFlags, 20, kUpOptions, kLastNoteTip, 3},
    {"132", "Between", 0x100, kWeightFlags, 20, kDownOptions, kBetweenTip, 7},
    {"130", "Lower Than Both", 0x100, kWeightFlags, 20, kDownOptions, kSecondLastNoteTip, 7},
    {"536", "Higher Than 2nd Last", 0x100, kWeightFlags, 20, kUpOptions, kSecondLastNoteTip, 7},
    {"534", "Between", 0x100, kWeightFlags, 20, kUpOptions, kBetweenTip, 7},
    {"532", "Lower Than Both", 0x100, kWeightFlags, 20, kDownOptions, kLastNoteTip, 3},
    {"335", "Higher After Repetition", 0x100, kWeightFlags, 20, kUpOptions, kLastNoteTip, 7},
    {"331", "Lower After Repetition", 0x100, kWeightFlags, 20, kDownOptions, kLastNoteTip, 7},
    {"121", "Repeat 2nd Last", 0x100, kWeightFlags, 20, nullptr, nullptr, 0},
    {"212", "Repeat 2nd Last", 0, kWeightFlagsNoEnvelope, 20, nullptr, nullptr, 0},
    {"122", "Repeat Last", 0x100, kWeightFlags, 20, nullptr, nullptr, 0},
    {"211", "Repeat Last", 0, kWeightFlagsNoEnvelope, 20, nullptr, nullptr, 0},
    {"111", "Repeat Last", 0x100, kWeightFlags, 0, nullptr, nullptr, 0},
};

// Sets a row and the value its widget shows (sliders update in mode 3).
void SetRowAndWidget(PhraseController* c, int row, float value)
{
    c->SetValue(row, value);
    SetRowWidgetValue(c->rows.ItemAt(row).widget, value, 3);
}

// The handlers expect the rows the set-up made; a controller with fewer
// (a damaged record) is left alone.
bool HasMelodyRows(PhraseController* c)
{
    // The learn row has the highest index in use, so its presence makes every fixed row index
    // valid.
    return c != nullptr && c->CountRows() > kLearnRow;
}

// The result of CountMovements; it starts at zero, so a movement that never occurs keeps count 0
// and an empty mask.
struct LearntMovements
{
    int count[kMovementCount] = {};
    // Only the moving kinds have a slot here, so addStep must not be called with a later kind.
    uint32_t mask[kMovingKinds] = {};
};

// Counts the movements over every three consecutive notes. A step of k scale
// steps sets bit k - 1 of its kind's mask; a step wider than the 32 bits
// sets none.
LearntMovements CountMovements(const PhraseNoteList& list)
{
    LearntMovements m;
    // Counts the movement even when its step is too wide for the mask. Notes 0, 2, 3 count as
    // kHigherThanBoth with a step of 1 and set bit 0.
    const auto addStep = [&m](Movement kind, int last, int next)
    {
        m.count[kind]++;
        const int step = std::abs(next - last);
        // Shifting a 32-bit value by a negative amount or by 32 or more is undefined, so the step
        // is bounded before the shift.
        if (step >= 1 && step <= 32)
            m.mask[kind] |= 1u << (step - 1);
    };
    // Starts at the third note, the first with two before it; a shorter list leaves everything at
    // zero.
    for (int i = 2; i < list.CountEvents(); i++)
    {
        const int p = list.EventAt(i - 2).noteValue;
        const int l = list.EventAt(i - 1).noteValue;
        const int n = list.EventAt(i).noteValue;
        // The move between the two earlier notes picks the group (repetition, rise or fall); the
        // next note then picks the kind within it.
        if (p == l)
        {
            if (n == l)
                m.count[kRepeatAfterRepeat]++;
            else if (n > l)
                addStep(kHigherAfterRepeat, l, n);
            else
                addStep(kLowerAfterRepeat, l, n);
        }
        else if (p < l)
        {
            // The order of the tests matters: once above, equal to the last and equal to the
            // second last are ruled out, n > p can only mean strictly between. Notes 0, 4, 2 get
            // there with a step of 2 and set bit 1.
            if (n > l)
                addStep(kHigherThanBoth, l, n);
            else if (n == l)
                m.count[kRepeatAfterRise]++;
            else if (n == p)
                m.count[kBackAfterRise]++;
            else if (n > p)
                addStep(kBetweenAfterRise, l, n);
            else
                addStep(kLowerAfterRise, l, n);
        }
        else
        {
            // Mirrors the rise: here the second last note is the upper bound, so 5, 2, 3 counts as
            // between with a step of 1.
            if (n > p)
                addStep(kHigherAfterFall, l, n);
            else if (n == l)
                m.count[kRepeatAfterFall]++;
            else if (n == p)
                m.count[kBackAfterFall]++;
            else if (n > l)
                addStep(kBetweenAfterFall, l, n);
            else
                addStep(kLowerThanBoth, l, n);
        }
    }
    return m;
}

// Each group (after a rise, after a fall, after a repetition) is scaled so
// that its most frequent movement weighs 100.
void NormaliseWeights(const LearntMovements& m, int weights[kMovementCount])
{
    // The repetition group has only three kinds; kMovementCount pads it, and both loops skip it
    // because it is not a valid index.
    static const Movement kGroups[3][5] = {
        {kHigherThanBoth, kBetweenAfterRise, kLowerAfterRise, kBackAfterRise, kRepeatAfterRise},
        {kHigherAfterFall, kBetweenAfterFall, kLowerThanBoth, kBackAfterFall, kRepeatAfterFall},
        {kHigherAfterRepeat, kLowerAfterRepeat, kRepeatAfterRepeat, kMovementCount, kMovementCount},
    };
    // Two passes are needed, since the largest count of a group must be known before any of its
    // weights can be scaled.
    for (const auto& group : kGroups)
    {
        int most = 0;
        for (Movement kind : group)
        {
            if (kind != kMovementCount && m.count[kind] > most)
                most = m.count[kind];
        }
        for (Movement kind : group)
        {
            // Counts of 3 and 1 become 100 and 33, rounded down. The product is formed in 64 bits
            // so that a large count cannot overflow, and a group without any movement gets zeros
            // instead of a division by zero.
            if (kind != kMovementCount)
                weights[kind] =
                    most > 0 ? static_cast<int>(int64_t{m.count[kind]} * 100 / most) : 0;
        }
    }
}

} // namespace

void InitializeMarkovGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "MIDI Transformer";
    c->work = markov_generator_function;
    // The model must exist before the rows are added: their starting values are read from it, and
    // their handlers reach it through the controller.
    c->markov = std::make_unique<MarkovState>();
    const MarkovState& m = *c->markov;

    const int learn = AddGeneratorRow(
        c, {"learn", "MIDI file:",
            "Drop a MIDI file here and select a track to use.\nYou can also drop here a phrase "
            "from the browser.",
            "", 34, 0.0f, 0.0f, 0.0f, kDropRowFlags, "Empty"});
    // A change on this row writes nothing into the model.
    c->rows.ItemAt(learn).on_change = [](PhraseController*, int) {};

    AddSettingRow(c, "expectedness", MarkovState::config_expectedness_ui(), m.expectedness,
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.expectedness = RowValue(o, n); });
    AddSettingRow(c, "matchrhy", MarkovState::config_matching_rhythm_priority_ui(),
                  m.matching_rhythm_priority,
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.matching_rhythm_priority = RowValue(o, n); });
    AddSettingRow(c, "matchmov", MarkovState::config_matching_movement_priority_ui(),
                  m.matching_movement_priority,
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.matching_movement_priority = RowValue(o, n); });
    AddSettingRow(c, "matchscl", MarkovState::config_matching_scale_note_priority_ui(),
                  m.matching_scale_note_priority,
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.matching_scale_note_priority = RowValue(o, n); });
    // The only setting with two values: the row's value is the lowest note and its value2 the
    // highest.
    AddSettingRow(c, "noterange", MarkovState::config_lowest_note_ui(), m.lowest_note,
                  [](MarkovState& s, PhraseController* o, int n)
                  {
                      s.lowest_note = static_cast<int16_t>(RowValueInt(o, n));
                      s.highest_note = static_cast<int16_t>(RowValueInt(o, n, true));
                  });
    // AddSettingRow fills only value, so the upper end is set here. This has to stay directly
    // after that call, as it addresses the row appended last.
    c->rows.ItemAt(c->CountRows() - 1).value2 = m.highest_note;
    AddSettingRow(c, "scaleopt", MarkovState::config_scale_option_ui(), m.scale_option,
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.scale_option = static_cast<uint8_t>(RowValueInt(o, n)); });
    AddSettingRow(c, "chordnopt", MarkovState::config_chord_notes_option_ui(), m.chord_notes_option,
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.chord_notes_option = static_cast<uint8_t>(RowValueInt(o, n)); });
    AddSettingRow(c, "longestchain", MarkovState::config_longest_chain_ui(),
                  static_cast<float>(m.longest_chain),
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.longest_chain = RowValueInt(o, n); });
    AddSettingRow(c, "biggestjump", MarkovState::config_biggest_jump_allowed_ui(),
                  m.biggest_jump_allowed,
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.biggest_jump_allowed = static_cast<int16_t>(RowValueInt(o, n)); });
    AddSettingRow(c, "allowrep", MarkovState::config_allow_repetition_ui(), m.allow_repetition,
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.allow_repetition = static_cast<int16_t>(RowValueInt(o, n)); });
    // The structure text comes only from the model's record.
    AddSettingRow(c, "structure", MarkovState::config_structure_pattern_string_ui(), 0.0f, nullptr);
    AddSettingRow(c, "veloequal", MarkovState::config_velocity_equalization_ui(),
                  m.velocity_equalization,
                  [](MarkovState& s, PhraseController* o, int n)
                  { s.velocity_equalization = static_cast<uint8_t>(RowValueInt(o, n)); });
}

void InitializeMarkovMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Markov Melody Generator";
    c->flags = 0x40;
    c->work = markov_melody_generator_function;
    // Receives the dropped phrase; MarkovMelodyLearn reads its note list and does nothing without
    // it.
    c->source_def = std::make_unique<PhraseDef>();
    c->source_def->name = "Learn (drop monophonic MIDI here)";

    // Appends the rows in the order that kWeightRows and kOptionRows assume. A row added or
    // removed here, or before this loop, makes those tables point at the wrong rows.
    for (const MovementRows& kind : kMovementRows)
    {
        const std::string graphKey = std::string(kind.code) + "grf";
        const std::string graphLabel = std::string("Markov") + kind.code;
        AddGeneratorRow(c,
                        {graphKey.c_str(), graphLabel.c_str(), "Movement based on last two notes.",
                         nullptr, 20, 0.0f, 1.0f, 0.0f, kind.graphFlags});
        AddGeneratorRow(c, {kind.code, kind.weightLabel, "Weight for probability.", "%.0f", 0, 0.0f,
                            100.0f, kind.weight, kind.weightFlags, "0", "100"});
        // The last five kinds have no step to choose, so they get two rows instead of three.
        if (kind.options != nullptr)
        {
            const std::string optionKey = std::string("opt") + kind.code;
            AddGeneratorRow(c, {optionKey.c_str(), kind.options, kind.optionTip, nullptr, 17, 0.0f,
                                127.0f, kind.option, 0x3900004201ull});
        }
    }
    // The two buttons and the learn row must follow in this order, so that the learn row lands on
    // kLearnRow.
    const int randomize = AddGeneratorRow(c, {"rndprst", "['dice'] Randomize!",
                                              "Press this button to randomize parameters.", nullptr,
                                              22, 0.0f, 1.0f, 0.0f, 0x1});
    c->rows.ItemAt(randomize).on_change = MarkovMelodyRandomize;
    const int reset =
        AddGeneratorRow(c, {"reset", "['clea'] Reset", "Press this button to reset parameters.",
                            nullptr, 22, 0.0f, 1.0f, 0.0f, 0x200});
    c->rows.ItemAt(reset).on_change = MarkovMelodyReset;
    const int learn = AddGeneratorRow(
        c, {"learn", "Learn:",
            "Drop a monophonic phrase or MIDI file here.\nHold down Ctrl while dropping to "
            "replace the rhythm too; otherwise only the notes are analysed.",
            nullptr, 33, 0.0f, 0.0f, 0.0f, kDropRowFlags, "Empty"});
    c->rows.ItemAt(learn).on_change = MarkovMelodyLearn;
}

void MarkovMelodyRandomize(PhraseController* c, int)
{
    if (!HasMelodyRows(c))
        return;
    // The lock lives until the function returns, so it covers all the row updates below.
    RowWidgetWindowLock lock(RowWidgetWindow(c->rows.ItemAt(kLockRow).widget), true);
    for (int row : kWeightRows)
    {
        // A draw of exactly 1.0 is held to the top step (100).
        int step = static_cast<int>(std::floor(rndflt() * 5.0f));
        if (step > 4)
            step = 4;
        // Steps 0 to 4 give weights of 0, 25, 50, 75 or 100, so a movement can also be switched
        // off.
        SetRowAndWidget(c, row, static_cast<float>(step * 25));
    }
    for (int row : kOptionRows)
    {
        // Takes 15 random bits as a fraction from 0 to just below 1. A value of 0.3 gives index 1
        // and so mask 3; 0.5 gives index 2 and mask 7.
        const float a = static_cast<float>(rnd32bit() & 0x7FFF) / 32768.0f;
        const int index = a > 0.999f ? 3 : static_cast<int>(a * 4.0f);
        SetRowAndWidget(c, row, kRandomOptions[index]);
    }
}

void MarkovMelodyReset(PhraseController* c, int)
{
    if (!HasMelodyRows(c))
        return;
    RowWidgetWindowLock lock(RowWidgetWindow(c->rows.ItemAt(kLockRow).widget), true);
    for (int row : kWeightRows)
        SetRowAndWidget(c, row, 20.0f);
    // Stops at kMovingKinds because the later kinds have no option row.
    for (int k = 0; k < kMovingKinds; k++)
        SetRowAndWidget(c, kOptionRows[k], kOptionDefaults[k]);
}

// Works in place on the note list of source_def: reduces it to one voice, passes its rhythm on if
// asked to, then turns the counted movements into weights and step masks.
void MarkovMelodyLearn(PhraseController* c, int)
{
    if (!HasMelodyRows(c) || c->source_def == nullptr)
        return;
    RowWidgetWindowLock lock(RowWidgetWindow(c->rows.ItemAt(kLockRow).widget), true);
    PhraseNoteList& list = c->source_def->noteList;
    // A dropped phrase without a length keeps all its notes rather than none.
    int length = list.phraseLength > 0 ? list.phraseLength : c->source_def->length;
    // Must come before the counting, which takes neighbouring events as successive notes of one
    // melody. With no positive length in either place, -1 is passed.
    list.MakeMonophonic(0, length > 0 ? length : -1, nullptr);
    // The flag of the first event decides for the whole list. The conversion has to precede
    // CountMovements, whose mask bits stand for scale steps.
    if (list.CountEvents() > 0 && (list.EventAt(0).flags & 0x40) != 0)
        list.ConvertToScaleNotesByDetectingAndRemovingUnusedNotes();

    const phrase_control& learnRow = c->rows.ItemAt(kLearnRow);
    // On this row the panel links the rhythm generator that takes the rhythm.
    auto* rhythmGenerator = static_cast<PhraseController*>(learnRow.widget2);
    // The rhythm is replaced only if a generator is linked, it is not this controller itself, and
    // Ctrl is held at the time of the call.
    if (rhythmGenerator != nullptr && rhythmGenerator != c &&
        (p_modifiers() & kModifierControl) != 0)
    {
        PhraseNoteList rhythm;
        // Extracted from the list after its reduction to one voice, so rhythm and learnt movements
        // come from the same notes.
        list.ExtractRhythm(&rhythm, 16, false, -1);
        InitializeManualRhythmGenerator(rhythmGenerator, &rhythm);
        rhythmGenerator->rhythm_length = rhythm.phraseLength;
        PostToRowWidgetWindow(c->rows.ItemAt(kLearnRow).widget, kRhythmLearnt);
    }

    // With fewer than three notes all counts are zero, so the updates below set every weight and
    // option row to 0.
    const LearntMovements learnt = CountMovements(list);
    int weights[kMovementCount] = {};
    NormaliseWeights(learnt, weights);
    for (int k = 0; k < kMovementCount; k++)
        SetRowAndWidget(c, kWeightRows[k], static_cast<float>(weights[k]));
    for (int k = 0; k < kMovingKinds; k++)
        SetRowAndWidget(c, kOptionRows[k], static_cast<float>(learnt.mask[k]));
    // Posted last, when the rows already hold the learnt values.
    PostToRowWidgetWindow(c->rows.ItemAt(kLearnRow).widget, kStepsLearnt);
}

// Fills the phrase instance from the model; the controller parameters are not used.
void markov_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->markov == nullptr)
        return;
    MarkovState& model = *c->markov;
    // A model without notes (or without scale degrees) leaves the phrase as it is.
    if (model.notes.IsEmpty() || model.scale.IsEmpty())
        return;
    TArray<MarkovState::MarkovNote> out;
    // The steps build on each other: a random first note goes into the array, GenerateLength works
    // on from it, and the finished array is then written into the instance's definition.
    model.BeginWithRandomNote(out);
    // Read once, so that generation and conversion work with the same length.
    const int length = inst->Length();
    model.GenerateLength(length, out);
    model.ConvertArrayToPhrase2(out, inst->def, length, 0, 0);
}
