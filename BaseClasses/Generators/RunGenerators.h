#pragma once
// "Piano Run Generator" walks a piano technique's step table (straddles,
// breakups, waterfalls) over the rhythm, an octave further each time the
// table wraps; "Dyads Run Generator" plays a stepwise scale run from the
// scale note nearest middle C, each note doubled a fixed interval above and
// optionally in lower octaves. Neither draws: their results depend on the
// rows, the rhythm and the chord or scale only.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializePianoRunGenerator(PhraseDef* def);
void InitializeDyadsRunGenerator(PhraseDef* def);

void piano_run_generator_function(PhraseController* c, PhraseInstance* inst,
                                  controller_parameters* bag);
void dyads_run_generator_function(PhraseController* c, PhraseInstance* inst,
                                  controller_parameters* bag);
