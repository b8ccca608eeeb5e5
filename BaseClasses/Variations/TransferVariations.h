#pragma once
// Rhythm and melody transfer: rhythms and melodies taken from other phrases or tracks. Declared; the rows and work functions follow.

class PhraseController;
class PhraseInstance;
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
void rhythm_mapper_from_track_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void applymelody_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void applyshape_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
