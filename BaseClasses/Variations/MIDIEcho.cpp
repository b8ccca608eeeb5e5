#include "MIDIEcho.h"

#include "PhraseController.h"

void InitMIDIEcho(PhraseController* c)
{
    if (c != nullptr)
        c->work = midiecho_function;
}

void midiecho_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
