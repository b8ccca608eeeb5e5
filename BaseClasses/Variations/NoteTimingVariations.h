#pragma once
// Note timing variations: strumming, swing and staccato-legato. Declared; the rows and work functions follow.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitStrummingController(PhraseController* c);
void InitSwingController(PhraseController* c);
void InitStaccatoLegatoPortamentoController(PhraseController* c);

void strumming_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void swing_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void staccato_legato_portamento_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
