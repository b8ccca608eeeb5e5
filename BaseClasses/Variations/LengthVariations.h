#pragma once
// Length and density variations: note lengths (two forms), rests, monophony and
// simplifying. The set-ups fill a fresh controller; the work functions rewrite
// the working notes of an instance, or of a track range on a track call.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitRestsController(PhraseController* c);
void InitAdjustNoteLengthsController(PhraseController* c);
void InitAdjustNoteLengthsControllerV2(PhraseController* c);
void InitSimplifyPhrase(PhraseController* c);
void InitMakeMonophonicController(PhraseController* c);

void rests_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void adjust_note_lengths_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void adjust_note_lengths_function_v2(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void simplify_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void make_monophonic_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
