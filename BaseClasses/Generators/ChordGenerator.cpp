/*
 * Builds a block chord on each rhythm event by crossing two lists: the note templates parsed from
 * the first row's format text, and the bass octaves picked by a bit mask in the second row. The
 * setup function creates the two rows and installs the work function, which reads them back by
 * position. The work function empties the instance's note list and refills it from its rhythm
 * list, so the rhythm has to be in place before it runs; an empty rhythm yields no notes.
 */
#include "ChordGenerator.h"

#include "AllowedNotes.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <cstdint>

namespace
{

// Row positions follow the order of the AddGeneratorRow calls in InitializeChordGenerator;
// reordering those calls means changing these too.
constexpr int kRowNotes = 0;
constexpr int kRowBass = 1;

constexpr NoteFlag kBassNoteFlags = kNoteBass | kNoteGenerated | kNoteSemitoneDistance; // 0x890
constexpr int kBassOctaves = 4;

} // namespace

void InitializeChordGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Chord Generator";
    c->flags = 0;
    c->work = chord_generator_function;
    AddGeneratorRow(c, {"notesel", "Notes to use:",
                        "Set which notes the phrase generator uses.\nBy default the [b]Chord "
                        "Generator[/b] uses chord notes.",
                        "#1,#2,(#3),(#4),(#5),(#6),(#7)", 32, 0.0f, 15.0f, 0.0f, 0x3900000001ull});
    // The upper limit 15 is four set bits, one for each of the kBassOctaves octaves that the work
    // function tests.
    AddGeneratorRow(c, {"addbass", "Add bass note|-1 Octave|-2 Octaves|-3 Octaves|-4 Octaves",
                        "You can add the bass note if necessary.\nWhen there is no slash note "
                        "provided, the chord root is used.",
                        "", 17, 0.0f, 15.0f, 0.0f, 0x3900000001ull});
}

void chord_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->CountRows() <= kRowBass)
        return;
    TArray<PhraseNoteEvent> templates;
    InitializeAllowedNotes(templates, c->rows.ItemAt(kRowNotes).format);
    const int bassMask = RowInt(c, kRowBass, inst->Position());

    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(inst->Length());
    const PhraseNoteList& rhythm = inst->def.rhythmList;
    int bassCount = 0;
    // Counts the chosen octaves for the size estimate: mask 5 has bits 0 and 2 set, giving 2. Bits
    // above the fourth are ignored, as in the loop that adds the notes.
    for (int b = 0; b < kBassOctaves && bassMask > 0; b++)
        bassCount += (bassMask >> b) & 1;
    // One growth for the whole list keeps long rhythms linear.
    const int64_t wanted =
        static_cast<int64_t>(rhythm.CountEvents()) * (templates.CountItems() + bassCount);
    // With 8 events, 3 templates and 2 bass octaves this reserves 40 entries. The 64-bit product
    // can't overflow, and from 2^24 up the reservation is skipped while the notes are still added
    // one by one.
    if (wanted < (int64_t{1} << 24))
        notes.events.check_if_resizing_is_needed_and_resize(static_cast<int>(wanted));

    for (const PhraseNoteEvent& event : rhythm.events)
    {
        PhraseNoteEvent note;
        note.start = event.start;
        note.startOffset = 0;
        note.length = event.length;
        note.velocityLevel = event.velocityLevel;
        note.expression = 1.0f;
        for (const PhraseNoteEvent& entry : templates)
        {
            note.flags = entry.flags | kNoteGenerated;
            note.noteValue = entry.noteValue;
            note.scaleSteps = entry.scaleSteps;
            note.semitoneOffset = entry.semitoneOffset;
            note.octave = entry.octave;
            notes.AddEvent(note);
        }
        if (bassMask <= 0)
            continue;
        for (int b = 0; b < kBassOctaves; b++)
        {
            if ((bassMask & (1 << b)) == 0)
                continue;
            PhraseNoteEvent bass;
            bass.start = event.start;
            bass.startOffset = 0;
            bass.length = event.length;
            bass.velocityLevel = event.velocityLevel;
            bass.expression = 1.0f;
            bass.flags = kBassNoteFlags;
            bass.noteValue = 0;
            bass.scaleSteps = 0;
            bass.semitoneOffset = 0;
            // Bit 0 gives octave -1 and bit 3 gives -4, so mask 5 adds bass notes at -1 and -3.
            bass.octave = static_cast<signed char>(-1 - b);
            notes.AddEvent(bass);
        }
    }
}
