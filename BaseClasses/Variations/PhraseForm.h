#pragma once
// Phrase form modificators: doubling, mirroring, delaying, rotating, slicing and connecting. Declared; the rows and work functions follow.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitializeDouble(PhraseController* c);
void InitializeTriple(PhraseController* c);
void InitializeHMirror(PhraseController* c);
void InitializeVMirror(PhraseController* c);
void InitializeDelay(PhraseController* c);
void InitializeRotate(PhraseController* c);
void InitializeSlicer(PhraseController* c);
void InitializeRerhythmizer(PhraseController* c);
void InitializeInsertConnectingNotes(PhraseController* c);
void InitializeInsertLeadInNotes(PhraseController* c);

void double_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void triple_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void hmirror_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void vmirror_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void delay_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void rotate_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void slice_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void rerhythmize_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void insert_connecting_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void insert_lead_in_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
