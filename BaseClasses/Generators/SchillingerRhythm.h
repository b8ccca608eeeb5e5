#pragma once
// "Schillinger's Interference": up to three periodic pulses over a common
// grid of steps; a step where pulses fall becomes an event stressed by how
// many coincide, lasting until the next event. Draws nothing.
class PhraseController;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
struct controller_parameters;

// Step lengths in ticks by pulse-width menu index (1/4 .. 1/64, 1/4T ..
// 1/16T); the triplet widths are kept on the beat by the step walk.
inline constexpr int kSchillingerStepCount = 8;
extern const int kSchillingerStepTicks[kSchillingerStepCount];

void InitializeSchillingerGenerator(PhraseDef* def);

// The work function: replaces the rhythm list of the instance's definition.
void schillinger_generator_function(PhraseController* c, PhraseInstance* inst,
                                    controller_parameters* bag);

// What the six pulse rows, the width and the three accent menus say, read
// once; fields are held to what the core can walk (see the .cpp).
struct schillinger_settings
{
    int duration[3] = {3, 2, 0};
    int phase[3] = {0, 0, 0};
    int pulseWidth = 2;
    // Accent menu index for 1, 2 and 3 coinciding pulses: 0 no event,
    // 1 strong, 2 medium, 3 weak.
    int accent[3] = {3, 2, 1};
};

// The shared algorithm: empties out, sets its length to length and writes
// the events, each lasting until the next (the last until length).
void schillinger_rhythm(const schillinger_settings& settings, int length, PhraseNoteList& out);
