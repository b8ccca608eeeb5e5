/*
 * Fills an instance's note list with up to twelve voices, each looping one short pattern across
 * the phrase. The setup function installs the work function and adds the polyphony and density
 * rows in the order that the row constants index. The work function reads both rows at the
 * instance's position, chooses patterns with a copy of the polyphony row's random context, and
 * expands them from the constant tables into note events. Voices are written one after another, so
 * the closing sort is what puts the list in time order.
 */
#include "StringsStaccato.h"

#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <cstdint>

namespace
{

constexpr int kRowPolyphony = 0;
constexpr int kRowDensity = 1;
// More slots than the twelve voices need; together with the substitution draw they make up the
// fixed seventeen draws.
constexpr int kVoiceSlots = 16;

// One note of a pattern, in ticks from the start of the current repeat.
struct StaccatoEvent
{
    int start;
    int length;
};

// length is the loop period, not the sum of the notes. Only the first count entries of events are
// used; the rest are zero.
struct StaccatoPattern
{
    int length;
    int count;
    StaccatoEvent events[8];
};

// Sets refer to patterns by position here, so a new one belongs at the end. Starts must ascend
// within a pattern, because the first start at or past the phrase end stops the voice.
constexpr StaccatoPattern kPatterns[24] = {
    {1024, 4, {{0, 200}, {256, 200}, {512, 200}, {768, 200}}},
    {1024, 2, {{0, 200}, {512, 200}}},
    {1024, 2, {{256, 200}, {768, 200}}},
    {1024, 4, {{0, 150}, {192, 50}, {512, 150}, {704, 50}}},
    {1024, 6, {{0, 100}, {256, 100}, {384, 100}, {512, 100}, {768, 100}, {896, 100}}},
    {1024,
     8,
     {{0, 100}, {128, 50}, {256, 100}, {384, 100}, {512, 100}, {640, 50}, {768, 100}, {896, 100}}},
    {1024, 4, {{0, 100}, {384, 100}, {512, 100}, {896, 100}}},
    {1024, 6, {{0, 100}, {128, 200}, {384, 100}, {512, 100}, {640, 200}, {896, 100}}},
    {1024, 4, {{128, 200}, {384, 100}, {640, 200}, {896, 100}}},
    {1024, 4, {{0, 200}, {256, 100}, {512, 200}, {768, 100}}},
    {1024, 2, {{384, 100}, {896, 100}}},
    {1024,
     8,
     {{0, 100},
      {128, 100},
      {256, 100},
      {384, 100},
      {512, 100},
      {640, 100},
      {768, 100},
      {896, 100}}},
    {1024, 4, {{0, 200}, {384, 100}, {512, 200}, {896, 100}}},
    {1024, 4, {{0, 100}, {128, 200}, {512, 100}, {640, 200}}},
    {1024, 4, {{256, 50}, {384, 50}, {768, 50}, {896, 50}}},
    {1024, 2, {{0, 320}, {512, 320}}},
    {1024, 4, {{0, 100}, {128, 320}, {512, 100}, {640, 320}}},
    {1024, 2, {{128, 50}, {640, 50}}},
    {1024,
     8,
     {{0, 100}, {128, 50}, {192, 50}, {384, 100}, {512, 100}, {640, 50}, {704, 50}, {896, 100}}},
    {1024,
     8,
     {{0, 100}, {192, 50}, {256, 100}, {384, 100}, {512, 100}, {704, 50}, {768, 100}, {896, 100}}},
    {1024, 2, {{256, 100}, {768, 100}}},
    {512, 4, {{128, 50}, {320, 30}, {384, 30}, {480, 30}}},
    {512, 4, {{0, 100}, {192, 50}, {256, 30}, {448, 30}}},
    {512, 5, {{0, 200}, {256, 30}, {288, 30}, {352, 30}, {416, 30}}},
};

// count must match the entries listed: an index drawn beyond them would read a zero and select
// pattern 0.
struct PatternSet
{
    int count;
    signed char patterns[24];
};

// By density: Low, Low+Medium, Low+Medium+High, Medium, Medium+High, High.
constexpr PatternSet kSets[6] = {
    {5, {1, 2, 15, 17, 20}},
    {15, {1, 2, 15, 17, 20, 0, 3, 6, 8, 9, 10, 12, 13, 14, 16}},
    {24, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    {10, {0, 3, 6, 8, 9, 10, 12, 13, 14, 16}},
    {19, {0, 3, 6, 8, 9, 10, 12, 13, 14, 16, 4, 5, 7, 11, 18, 19, 21, 22, 23}},
    {9, {4, 5, 7, 11, 18, 19, 21, 22, 23}},
};

// Voice: chord index and octave, lowest voices last.
constexpr signed char kVoices[kStaccatoMaxVoices][2] = {
    {0, 1},  {2, 0},  {1, 0},  {0, 0},  {2, -1}, {1, -1},
    {0, -1}, {2, -2}, {1, -2}, {0, -2}, {2, -3}, {1, -3},
};

// Root substitution lists: the k-th root voice plays chord index 3 an
// octave lower where its entry is on.
constexpr bool kSubstituteA[6] = {false, true, false, true, false, true};
// The twelve voices contain four roots (voices 0, 3, 6 and 9), so only the first four entries are
// consulted.
constexpr bool kSubstituteB[6] = {false, true, true, false, true, false};

} // namespace

void InitializeStringStaccatoGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Strings Staccato Generator";
    c->flags = 0x20000;
    c->work = staccato_generator_function;
    AddGeneratorRow(c, {"poly", "Polyphony", "Specify polyphony.", "%.0f", 0, 3.0f, 12.0f, 9.0f,
                        0x104000001ull, "3", "12"});
    // The menu order is the index into kSets; the default 2 selects the set with all 24 patterns.
    AddGeneratorRow(c, {"density", "Density|Low|Low+Medium|Low+Medium+High|Medium|Medium+High|High",
                        "Specify note density:\n- Low: Patterns containing less than 4 events per "
                        "4 beats\n- Medium: Patterns containing exactly 4 events per 4 beats\n- "
                        "High: Patterns containing more than 4 events per 4 beats",
                        "", 3, 0.0f, 5.0f, 2.0f, 0x3900000001ull});
}

void staccato_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int position = inst->Position();
    int voices = RowInt(c, kRowPolyphony, position);
    int density = RowInt(c, kRowDensity, position);
    // The voice table ends at twelve; densities outside the menu are held
    // into it.
    voices = voices < 0 ? 0 : (voices > kStaccatoMaxVoices ? kStaccatoMaxVoices : voices);
    density = density < 0 ? 0 : (density > 5 ? 5 : density);

    rnd_context rnd = RowRandomCopy(c, kRowPolyphony);
    const int length = inst->Length();
    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(length);

    // All seventeen draws happen whatever the polyphony, so the voices that
    // sound keep their patterns when it changes.
    const bool* substitute = rndflt_local(&rnd) < 0.5f ? kSubstituteB : kSubstituteA;
    const PatternSet& set = kSets[density];
    int slots[kVoiceSlots];
    // Each slot picks uniformly by position in the set, so changing the density can change a
    // voice's pattern although the draws stay the same.
    for (int& slot : slots)
        slot = set.patterns[index_by_percent(set.count, rndflt_local(&rnd))];

    int roots = 0;
    for (int v = 0; v < voices; v++)
    {
        signed char index = kVoices[v][0];
        signed char octave = kVoices[v][1];
        if (index == 0)
        {
            // For example, with list A the second root, voice 3 at octave 0, becomes index 3 at
            // octave -1.
            if (substitute[roots])
            {
                index = 3;
                octave = static_cast<signed char>(octave - 1);
            }
            roots++;
        }
        const StaccatoPattern& pattern = kPatterns[slots[v]];
        bool ended = false;
        // The offset is 64-bit, so stepping past a very long phrase cannot overflow. A length of
        // zero or less ends each voice at its first event.
        for (int64_t offset = 0; !ended; offset += pattern.length)
        {
            for (int e = 0; e < pattern.count; e++)
            {
                const int64_t start = offset + pattern.events[e].start;
                // The break leaves only the inner loop; ended stops the repeats. With length 1500,
                // pattern 1 starts notes at 0, 512 and 1024, and 1536 ends the voice.
                if (start >= length)
                {
                    ended = true;
                    break;
                }
                PhraseNoteEvent note;
                note.start = static_cast<int32_t>(start);
                // Taken from the table uncut, so a note starting near the phrase end can ring past
                // it.
                note.length = pattern.events[e].length;
                note.velocityLevel = 95;
                note.expression = 1.0f;
                note.flags = 0x201;
                note.noteValue = index;
                note.octave = octave;
                note.scaleSteps = 0;
                note.semitoneOffset = 0;
                notes.AddEvent(note);
            }
        }
    }
    notes.SortEvents();
}
