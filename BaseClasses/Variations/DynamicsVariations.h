#pragma once
// Dynamics variations: "Velocity" sets one velocity for every note,
// "Velocity Range" draws each velocity from a range chosen by the note's
// place in the bar, "Accents 4ths/8ths/16ths" shifts velocities by the
// note's place within the beat. On a phrase they write the velocity level
// (expression 1.0); on a track range they leave the level and write the
// expression factor instead. Expression and Audio Gain live beside the
// controllers (ExpressionControllers.h).

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitVelocitySetter(PhraseController* c);
void InitVelocityRangeController(PhraseController* c);
void InitDrumAccentsController(PhraseController* c);

void velocity_setter_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void velocity_range_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void drum_accents_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
