/*
 * Sets up two rhythm generators and does their work. Each initializer names the definition's
 * controller, adds its row and stores the work function in c->work. Both work functions run in the
 * same order: compute the length, empty the instance's rhythm list, stamp the length on it, and
 * only then look for a source. Leaving early after that point therefore still gives a list of the
 * right length.
 */
#include "RhythmLab.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmLength.h"
#include "Song.h"
#include "SuperRhythm.h"
#include "Track.h"

#include <memory>

namespace
{
constexpr int kRowTrack = 0;
// The length the combined rhythm starts with; each run brings it to the
// phrase's rhythm length.
constexpr int kInitialSuperRhythmLength = 1024;
} // namespace

void InitializeSuperRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Rhythm Lab";
    c->flags = 0x20000;
    c->work = super_rhythm_generator_function;
    // Kind 35: the row stands for the combined rhythm's own panel.
    AddGeneratorRow(c,
                    {"SRUI", "UI", "Rhythm Lab UI", "%0F", 35, 0.0f, 1.0f, 1.0f, 0x3b00000001ull});
    auto rhythm = std::make_unique<SuperRhythm>();
    rhythm->SetLength(kInitialSuperRhythmLength);
    c->super_rhythm = std::move(rhythm);
}

void InitializeCopyTrackRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Follow Track";
    c->flags = PCF_FOLLOWS_TRACK;
    c->work = copy_track_rhythm_generator_function;
    // Kind 9: a track selector; the chosen track's id is the row's user_int.
    AddGeneratorRow(c, {"trackid", "Track", "Specify track to copy rhythm from", "", 9, 0.0f,
                        255.0f, 0.0f, ROW_CONSTANT});
}

void super_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                     controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    // Must come before the list is emptied: for an instance of length 0 the answer may be the
    // phraseLength this same list holds from before.
    const int length = CalculateRhythmLength(c, inst, bag);
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty();
    rhythm.phraseLength = length;
    if (!c->super_rhythm)
        return;
    // Set on each run, ahead of Generate, because the rhythm length can differ from that of the
    // last run.
    c->super_rhythm->SetLength(length);
    c->super_rhythm->Generate(rhythm);
}

void copy_track_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                          controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int trackId = c->rows.IsEmpty() ? -1 : c->rows.ItemAt(kRowTrack).user_int;
    const int length = CalculateRhythmLength(c, inst, bag);
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty();
    rhythm.phraseLength = length;

    Track* own = inst->GetTrack();
    Song* song = own != nullptr ? own->GetSong() : nullptr;
    Track* followed = song != nullptr ? song->FindTrack(trackId) : nullptr;
    // Following the own track would mean copying the rhythm that is being built here.
    if (followed == nullptr || followed == own)
        return;
    followed->RenderRhythm(inst->Position(), length, rhythm);
    // RenderRhythm writes into the list itself, so the length is stamped again to hold whatever it
    // left there.
    rhythm.phraseLength = length;
}
