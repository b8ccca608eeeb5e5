#pragma once
// MIDI Echo: every note repeated after a delay, a number of times, each
// repetition scaled by a decay factor, every second one optionally swung.
// Walks a track range itself (PCF_TRACK_CALL). Values outside a row's range
// are pinned into it and NaN reads as 0.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitMIDIEcho(PhraseController* c);

void midiecho_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);

// Delay in ticks of a `delay` menu item 0..11; items below 0 count as 0,
// items above 11 as 11 (the slider item is the caller's business).
int MIDIEchoTableDelay(int item);
