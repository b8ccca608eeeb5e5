/*
 * Runs the melody generator callbacks on small hand-made rhythms and checks the notes they leave
 * in a phrase instance. A test first lets an initializer fill the definition's controller, then
 * sets values, seed and rhythm, and only then builds the instance, on whose own definition the
 * callback works. Fixed seeds make the walks repeatable, and extreme weights or options leave so
 * little to chance that the expected degrees can be stated outright. The motive editor is the
 * exception: it renders the model held by its controller.
 */
#include "MarkovGenerators.h"
#include "MelodyEditorSettings.h"
#include "MelodyGenerators.h"

#include "BasicChord.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// Exact flags expected on notes the random and Markov generators have written. Notes merely copied
// from the rhythm do not carry this value, which the empty-scale test uses to tell them apart.
constexpr NoteFlag kGeneratedScale = 0x802;

// A definition of the generator with a rhythm of count notes, each
// noteLength long.
void SetRhythm(PhraseDef& def, int count, int noteLength)
{
    // Notes lie end to end and fill the phrase, so 12 notes of 512 give a length of 6144. Pitch 60
    // is a placeholder for the generators to overwrite.
    def.length = count * noteLength;
    def.rhythmList.MakeEmpty(def.length);
    for (int i = 0; i < count; i++)
        def.rhythmList.AddEvent(PhraseNoteEvent(i * noteLength, noteLength, 60, 100));
}

// Widens the values to int, so they compare with plain numbers and print as numbers on failure.
std::vector<int> Values(const PhraseNoteList& notes)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& e : notes.events)
        out.push_back(e.noteValue);
    return out;
}

// C major, one C major chord over everything.
controller_parameters CMajorBag()
{
    controller_parameters bag;
    bag.SetupAsDefault();
    return bag;
}

// Fixes the random state of one row. The second word is a non-zero constant, so the state is never
// all zero. The row must exist already, so this comes after the initializer.
void Seed(PhraseController* c, int row, uint64_t word)
{
    c->rows.ItemAt(row).rnd = {word, 0x9E3779B97F4A7C15ull};
}

} // namespace

TEST(MelodyCallbacksTest, RandomMelodyPullsLongNotesToChordNotes)
{
    // Several seeds, so that chord notes cannot come from one lucky walk.
    for (uint64_t seed = 1; seed <= 5; seed++)
    {
        PhraseDef def;
        InitializeRandomMelodyGenerator(&def);
        PhraseController* c = def.controller;
        c->SetValue(0, 4.0f); // long notes are chord notes
        c->SetValue(1, 0.0f); // no harmony draw wins
        Seed(c, 0, seed);
        SetRhythm(def, 12, 512);
        controller_parameters bag = CMajorBag();
        random_melody_generator_function(c, nullptr, &bag); // no instance: nothing
        PhraseInstance inst(&def);
        random_melody_generator_function(inst.def.controller, &inst, &bag);
        ASSERT_EQ(12, inst.def.noteList.CountEvents());
        for (const PhraseNoteEvent& e : inst.def.noteList.events)
        {
            EXPECT_EQ(kGeneratedScale, e.flags);
            EXPECT_EQ(0, e.scaleSteps);
            // Degrees 0, 2 and 4 of C major are C, E and G, the notes of the chord. The cast makes
            // the byte-sized value print as a number.
            EXPECT_TRUE(e.noteValue == 0 || e.noteValue == 2 || e.noteValue == 4)
                << "seed " << seed << " degree " << int(e.noteValue);
        }
    }
}

TEST(MelodyCallbacksTest, RandomMelodyRepeatsAndEndsOnTheTonic)
{
    PhraseDef def;
    InitializeRandomMelodyGenerator(&def);
    PhraseController* c = def.controller;
    c->SetValue(0, 0.0f);
    c->SetValue(1, 0.0f);
    c->SetValue(3, 1.0f); // always repeat
    Seed(c, 0, 77);
    SetRhythm(def, 8, 256);
    controller_parameters bag = CMajorBag();
    PhraseInstance inst(&def);
    random_melody_generator_function(inst.def.controller, &inst, &bag);
    EXPECT_EQ(std::vector<int>(8, 0), Values(inst.def.noteList));

    // Without repetition the walk moves; with option bit 1 it still ends on I.
    inst.def.controller->SetValue(3, 0.0f);
    inst.def.controller->SetValue(0, 2.0f);
    random_melody_generator_function(inst.def.controller, &inst, &bag);
    const auto walk = Values(inst.def.noteList);
    EXPECT_NE(std::vector<int>(8, 0), walk);
    EXPECT_EQ(0, walk.back());
    EXPECT_EQ(kGeneratedScale, inst.def.noteList.events.ItemAt(7).flags);
    // The same stored seed repeats the walk.
    random_melody_generator_function(inst.def.controller, &inst, &bag);
    // The callback must leave the stored state as it found it; if it advanced the state, a second
    // call would give another walk.
    EXPECT_EQ(walk, Values(inst.def.noteList));
}

TEST(MelodyCallbacksTest, RandomMelodyOnAnEmptyScaleKeepsTheCopiedNotes)
{
    PhraseDef def;
    InitializeRandomMelodyGenerator(&def);
    SetRhythm(def, 4, 256);
    controller_parameters bag;
    // A scale without degrees offers nothing to choose from, so the generator has to stop after
    // copying the rhythm.
    bag.AddScale(new Scale());
    PhraseInstance inst(&def);
    random_melody_generator_function(inst.def.controller, &inst, &bag);
    ASSERT_EQ(4, inst.def.noteList.CountEvents());
    for (const PhraseNoteEvent& e : inst.def.noteList.events)
        EXPECT_NE(kGeneratedScale, e.flags);
}

namespace
{

// Gives 13 weight rows the same weight and eight offset rows the same mask. Bit n of a mask allows
// an offset of n + 1 steps, so 1 means one step and 1 << 10 means eleven. The caller owns the
// returned instance.
PhraseInstance* MarkovInstance(PhraseDef& def, int notes, float weight, int mask)
{
    InitializeMarkovMelodyGenerator(&def);
    PhraseController* c = def.controller;
    for (int row : {1, 4, 7, 10, 13, 16, 19, 22, 25, 27, 29, 31, 33})
        c->SetValue(row, weight);
    for (int row : {2, 5, 8, 11, 14, 17, 20, 23})
        c->SetValue(row, static_cast<float>(mask));
    Seed(c, 1, 1234);
    SetRhythm(def, notes, 128);
    return new PhraseInstance(&def);
}

} // namespace

TEST(MelodyCallbacksTest, MarkovWithZeroWeightsTakesTheFirstClass)
{
    // Every context then moves up by one step: 135, 536 and 335 are all +1.
    PhraseDef def;
    std::unique_ptr<PhraseInstance> inst(MarkovInstance(def, 10, 0.0f, 1));
    // No parameter bag is passed, since this generator has to work without one.
    markov_melody_generator_function(inst->def.controller, inst.get(), nullptr);
    const auto v = Values(inst->def.noteList);
    ASSERT_EQ(10u, v.size());
    EXPECT_EQ(0, v[0]);
    EXPECT_TRUE(v[1] == 1 || v[1] == -1);
    // The first notes have no full context behind them: v[1] may go either way and v[2] is not
    // checked, so the fixed rise is tested from v[3] on.
    for (size_t i = 3; i < v.size(); i++)
        EXPECT_EQ(v[i - 1] + 1, v[i]) << i;
    for (const PhraseNoteEvent& e : inst->def.noteList.events)
        EXPECT_EQ(kGeneratedScale, e.flags);
}

TEST(MelodyCallbacksTest, MarkovEmptyOffsetsRepeatAndBetweenStaysBetween)
{
    PhraseDef empty;
    std::unique_ptr<PhraseInstance> flat(MarkovInstance(empty, 6, 0.0f, 0));
    markov_melody_generator_function(flat->def.controller, flat.get(), nullptr);
    EXPECT_EQ(std::vector<int>(6, 0), Values(flat->def.noteList));

    // Only "Between" after a rise weighs: the melody alternates.
    PhraseDef def;
    std::unique_ptr<PhraseInstance> inst(MarkovInstance(def, 9, 0.0f, 1));
    inst->def.controller->SetValue(4, 100.0f);
    markov_melody_generator_function(inst->def.controller, inst.get(), nullptr);
    const auto v = Values(inst->def.noteList);
    for (size_t i = 3; i < v.size(); i++)
        EXPECT_EQ(v[i - 2], v[i]) << i;
}

TEST(MelodyCallbacksTest, MarkovValueStaysInItsByte)
{
    PhraseDef def;
    // Forty notes rising by 11 would pass 400, far beyond a signed byte. The run has to stop at
    // 127 and stay there, hence the check for not falling instead of for a fixed step.
    std::unique_ptr<PhraseInstance> inst(MarkovInstance(def, 40, 0.0f, 1 << 10)); // +11 / -11
    markov_melody_generator_function(inst->def.controller, inst.get(), nullptr);
    const auto v = Values(inst->def.noteList);
    for (size_t i = 3; i < v.size(); i++)
        EXPECT_GE(v[i], v[i - 1]) << i; // a rising run never wraps below
    EXPECT_EQ(127, v.back());
}

TEST(MelodyCallbacksTest, MotiveGeneratorRendersItsModel)
{
    PhraseDef plain;
    SetRhythm(plain, 2, 256);
    PhraseController bare;
    PhraseInstance untouched(&plain);
    untouched.def.noteList.AddEvent(PhraseNoteEvent(0, 256, 64, 100));
    // This controller was not set up by InitializeMelodyEditor, so there is no model to render and
    // the hand-added note must survive as it was.
    melody_editor_function(&bare, &untouched, nullptr);
    ASSERT_EQ(1, untouched.def.noteList.CountEvents());
    EXPECT_EQ(64, untouched.def.noteList.EventAt(0).renderedNote);

    PhraseDef def;
    InitializeMelodyEditor(&def);
    ASSERT_NE(nullptr, def.controller->melody);
    const MelodyEditorSettings& model = *def.controller->melody;
    EXPECT_EQ(4096, model.GetLength());
    EXPECT_GE(model.CountLetters(), 2);
    PhraseInstance inst(&def);
    melody_editor_function(inst.def.controller, &inst, nullptr);
    const PhraseNoteList& notes = inst.def.noteList;
    // The length comes from the model and replaces that of the phrase.
    EXPECT_EQ(4096, notes.phraseLength);
    ASSERT_GT(notes.CountEvents(), 0);
    for (int i = 0; i < notes.CountEvents(); i++)
    {
        EXPECT_NE(0u, notes.EventAt(i).flags & kNoteScale);
        if (i > 0)
        {
            // Equal starts are allowed; the order must just never go backwards.
            EXPECT_LE(notes.EventAt(i - 1).start, notes.EventAt(i).start);
        }
    }
}
