#pragma once
// MIDI Echo: notes repeated later, quieter. Declared; the rows and work functions follow.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitMIDIEcho(PhraseController* c);

void midiecho_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
