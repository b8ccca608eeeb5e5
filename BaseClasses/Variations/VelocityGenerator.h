#pragma once
// Velocity Generator: velocities from a function of the position. Declared; the rows and work functions follow.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitVelocityGenerator(PhraseController* c);

void velocity_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
