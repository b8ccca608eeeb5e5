/*
 * Holds several small generators, each an initializer that sets up a controller and a work
 * function that fills an instance. The rest empties the note list, the random generator writes a
 * single note as long as the phrase, and the dummy copies the rhythm onto one fixed pitch. The
 * manual generator instead works on the rhythm list, which it has the controller convert.
 */
#include "SmallGenerators.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmLength.h"

#include <cmath>
#include <memory>

void InitializeRest(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Rest";
    c->flags = PCF_REST;
    c->work = rest_generator_function;
}

void InitializeRandomNoteGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Random Note Generator";
    c->flags = 0x20000;
    c->work = random_note_generator_function;
    AddGeneratorRow(c, {"noterange", "Note Range",
                        "Specify note range where a random note is selected from", "%s", 8, 0.0f,
                        127.0f, 0.0f, 0x3900000001ull, "C-1", "G9", 127.0f, 1.0f});
    AddGeneratorRow(c, {"velocity", "Velocity Range", "Specify velocity range", "%.0f", 8, 0.0f,
                        127.0f, 0.0f, 0x3900000001ull, "0", "127", 127.0f, 1.0f});
}

void InitializeManualRhythmGenerator(PhraseController* c, PhraseNoteList* rhythm)
{
    if (c == nullptr)
        return;
    c->name = "Manual Editing";
    // The controller owns its own copy, so the caller keeps the list it passed. The copy is built
    // before the old rhythm is released, so passing the controller's current rhythm also works.
    c->rhythm = rhythm != nullptr ? std::make_unique<PhraseNoteList>(*rhythm)
                                  : std::make_unique<PhraseNoteList>();
    c->work = manual_rhythm_generator_function;
    // The manual generator has its one row whatever the controller held.
    c->rows.MakeEmpty();
    AddGeneratorRow(c, {"snap", "Snap|1/4|1/8|1/16|1/32|1/64", nullptr, "", 3, 0.0f, 4.0f, 0.0f,
                        0x3900000041ull});
}

void InitializeDummyGenerator(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Dummy";
    c->rows.MakeEmpty();
    c->work = dummy_generator_function;
}

void rest_generator_function(PhraseController*, PhraseInstance* inst, controller_parameters*)
{
    if (inst == nullptr)
        return;
    inst->def.noteList.MakeEmpty(inst->Length());
}

void random_note_generator_function(PhraseController* c, PhraseInstance* inst,
                                    controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    // With just one row, the velocity is drawn from the note range row instead of reading a row
    // that does not exist.
    const int velocityRow = c->rows.CountItems() > 1 ? 1 : 0;
    const float lowNote = c->GetValue(0);
    const float highNote = c->GetValue2(0);
    const float lowVelocity = c->GetValue(velocityRow);
    const float highVelocity = c->GetValue2(velocityRow);
    // Both draws below advance this local copy, the note first and the velocity second. Swapping
    // them would give different results for the same random state.
    rnd_context ctx = RowRandomCopy(c, 0);

    const int length = inst->Length();
    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(length);
    const float noteDraw = GetRandomValueBetween(lowNote, highNote, &ctx);
    const float velocityDraw = GetRandomValueBetween(lowVelocity, highVelocity, &ctx);
    // Adding 0.5 before floor rounds to the nearest whole number: 59.5 and 60.4 both give 60. The
    // rows' range of 0 to 127 fits the signed char fields.
    const int note = static_cast<int>(std::floor(noteDraw + 0.5f));
    const int velocity = static_cast<int>(std::floor(velocityDraw + 0.5f));

    PhraseNoteEvent event;
    event.start = 0;
    event.startOffset = 0;
    event.length = length;
    event.expression = 1.0f;
    event.flags = kNoteAbsolute;
    event.noteValue = static_cast<signed char>(note);
    event.scaleSteps = 0;
    event.semitoneOffset = 0;
    event.octave = 0;
    event.velocityLevel = static_cast<signed char>(velocity);
    notes.AddEvent(event);
}

void manual_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(-1);
    // The length is stored on the definition's own rhythm generator, which nothing here requires
    // to be c. When there is none, the length is not calculated but the conversion still runs.
    if (inst->def.rhythmGenerator != nullptr)
        inst->def.rhythmGenerator->output_length = CalculateRhythmLength(c, inst, bag);
    c->ConvertRhythmToPhrase(&rhythm);
}

void dummy_generator_function(PhraseController*, PhraseInstance* inst, controller_parameters*)
{
    if (inst == nullptr)
        return;
    PhraseNoteList& notes = inst->def.noteList;
    notes = inst->def.rhythmList;
    for (PhraseNoteEvent& note : notes.events)
    {
        // The flags are replaced, not added to, so whatever kind the rhythm event carried is
        // dropped. Start, length and velocity level keep the rhythm's values, while the pitch
        // offsets are cleared so that every note ends up on 60.
        note.flags = kNoteAbsolute | kNoteSemitoneDistance;
        note.noteValue = 60;
        note.scaleSteps = 0;
        note.semitoneOffset = 0;
        note.octave = 0;
    }
}

PhraseNoteEvent CreateNote(int length, int start, int maxLength, NoteFlag flags,
                           signed char noteIndex, signed char level, signed char octave,
                           signed char semitone)
{
    PhraseNoteEvent note;
    note.start = start;
    note.startOffset = 0;
    // Only the duration is limited, without regard to start. To keep a note inside a phrase of
    // 1024 ticks when it starts at 960, the caller has to pass the remaining 64 as maxLength.
    note.length = length < maxLength ? length : maxLength;
    note.expression = 1.0f;
    note.flags = flags;
    note.noteValue = noteIndex;
    note.scaleSteps = 0;
    note.semitoneOffset = semitone;
    note.octave = octave;
    note.velocityLevel = level;
    return note;
}
