/*
 * Turns percussion rows into one note list. Each row's generator fills a scratch instance with a
 * rhythm, which is fitted to the phrase, shifted, and copied hit by hit into the output with the
 * pitch the row's code stands for. Rows share nothing but the output list, which is emptied first
 * and sorted once at the end.
 */
#include "PercussionGenerator.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <climits>
#include <cstdint>

namespace
{

constexpr NoteFlag kBassRowNote = kNoteGenerated | kNoteBass;     // 0x880
constexpr NoteFlag kChordRowNote = kNoteGenerated | kNoteChord;   // 0x801
constexpr NoteFlag kDrumRowNote = kNoteGenerated | kNoteAbsolute; // 0x4800

signed char ClampToByte(int v)
{
    return static_cast<signed char>(v < -128 ? -128 : (v > 127 ? 127 : v));
}

// The row's pitch on a note taken from its rhythm.
void TakeRowPitch(PhraseNoteEvent& note, int16_t code)
{
    note.renderedNote = code;
    note.scaleSteps = 0;
    note.semitoneOffset = 0;
    note.octave = 0;
    // The code's range picks the kind of note. -10 and below is the bass, with octave code + 9, so
    // -12 gives octave -3. -9 to -1 is a chord note counted from 0, so -3 gives chord index 2.
    // Zero and above is a fixed pitch.
    if (code <= -10)
    {
        note.flags = kBassRowNote;
        note.noteValue = 0;
        // Codes far below -10 would wrap the octave byte.
        note.octave = ClampToByte(code + 9);
    }
    else if (code < 0)
    {
        note.flags = kChordRowNote;
        note.noteValue = static_cast<signed char>(-code - 1);
    }
    else
    {
        note.flags = kDrumRowNote;
        // A MIDI note; the byte cannot hold codes past 127.
        note.noteValue = ClampToByte(code);
    }
}

} // namespace

void InitializePercussionGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Percussion Generator";
    c->flags = PCF_PERCUSSION | 0x20000;
    c->work = percussion_generator_function;
    AddGeneratorRow(c, {"complexui", "UI", nullptr, "", 23, 1.0f, 100.0f, 1.0f, 0x3900000001ull});
}

void percussion_generator_function(PhraseController* c, PhraseInstance* inst,
                                   controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->percussion == nullptr)
        return;
    const int length = inst->Length();
    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(length);

    for (PercussionTrackInfo* row : *c->percussion)
    {
        if (row == nullptr || row->muted || row->controller == nullptr)
            continue;
        PhraseController* generator = row->controller.get();
        // A fresh instance for each row keeps one row's rhythm out of the next.
        PhraseInstance scratch(nullptr);
        scratch.SetLength(length);
        generator->Apply2(&scratch, bag);

        PhraseNoteList& rhythm = scratch.def.rhythmList;
        const int have = rhythm.phraseLength;
        int target = scratch.Length();
        if (target == 0)
            target = scratch.def.length;
        // A rhythm without a length of its own has nothing to fit by.
        if (have > 0 && have < target)
        {
            if (generator->scale_to_fit)
            {
                rhythm.ScaleRhythm(have, target);
            }
            else
            {
                // The address of the first row's random state is passed, not a copy, so draws made
                // from it carry over to the generator's next run.
                rnd_context* rnd =
                    generator->rows.IsEmpty() ? nullptr : &generator->rows.ItemAt(0).rnd;
                rhythm.RepeatBeginning(have, target, generator->repeat_variation,
                                       generator->repeat_sequence, rnd);
            }
        }
        else if (have > target)
        {
            rhythm.RepeatBeginning(target, target, 0, 0, nullptr);
        }

        if (row->offset != 0)
        {
            // Offsets past the int range would wrap into moves backwards;
            // every note lies beyond the phrase by then anyway.
            const int delta = row->offset > static_cast<uint32_t>(INT_MAX)
                                  ? INT_MAX
                                  : static_cast<int>(row->offset);
            // The shift comes before the split at the phrase end, because only shifted events can
            // newly cross it.
            rhythm.OffsetEvents(0, delta);
            rhythm.SplitEvents(target, false);
        }

        // The copy keeps the timing and level of the hit; pitch fields and the whole flag word are
        // replaced.
        for (const PhraseNoteEvent& hit : rhythm.events)
        {
            PhraseNoteEvent note(hit);
            TakeRowPitch(note, row->note);
            notes.AddEvent(note);
        }
    }
    notes.SortEvents();
}
