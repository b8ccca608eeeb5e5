#pragma once
// Dynamics variations: velocity, velocity range and accents. Declared; the rows and work functions follow.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitVelocitySetter(PhraseController* c);
void InitVelocityRangeController(PhraseController* c);
void InitDrumAccentsController(PhraseController* c);

void velocity_setter_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void velocity_range_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void drum_accents_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
