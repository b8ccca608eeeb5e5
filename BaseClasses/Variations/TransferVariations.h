#pragma once
// Rhythm and melody transfer: the phrase takes its rhythm from a dropped
// pattern or another track, or its melody or contour from a dropped phrase.
// None is track-capable: a track applies them instance by instance.

class PhraseController;
class PhraseInstance;
class PhraseNoteList;
struct controller_parameters;

void InitExtractRhythmController(PhraseController* c);
void InitApplyRhythmController(PhraseController* c);
void InitRhythmMapperController(PhraseController* c);
void InitRhythmMapperFromTrackController(PhraseController* c);
void InitApplyMelodyController(PhraseController* c);
void InitApplyShapeController(PhraseController* c);

void extractrhythm_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void applyrhythm_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void rhythm_mapper_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void rhythm_mapper_from_track_function(PhraseController* c, PhraseInstance* inst,
                                       controller_parameters* bag);
void applymelody_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void applyshape_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);

// Legato: each note ends where the first later note starting at or after
// its end begins; notes with none end at the phrase length. Expects start
// order; a note that would get no length keeps its own.
void SustainNotesToNext(PhraseNoteList& notes);
