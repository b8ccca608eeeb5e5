#pragma once
// "Velocity Generator": note velocities from a periodic function of time
// (sine, triangle, sawtooth, square or a linear ramp) with frequency,
// amplitude, phase, offset, a curvature and optional randomness. Its second
// row shows the function: the first run after a function row was flagged
// for recalculation redraws that row's envelope over the phrase or song.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitVelocityGenerator(PhraseController* c);
void velocity_generator_function(PhraseController* c, PhraseInstance* inst,
                                 controller_parameters* bag);

// The raw function value at tick (length, in ticks, only for Linear);
// functions outside 0..4 give 0.
float get_function_at(int tick, int function, int length, float frequency, float amplitude,
                      float phase, float offset);
// Bends a value in 0..1 toward low (linearity < 0) or high (> 0) values.
float curvify(float value, float linearity);

float tria(float x);
float saw(float x);
float sqr(float x);
float lineup(float x);
float linedown(float x);
