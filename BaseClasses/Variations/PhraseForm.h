#pragma once
// Phrase form modificators: doubling, mirroring, delaying, rotating, slicing,
// re-rhythmizing and connecting notes. Each set-up function fills a newly
// constructed controller (name, help, flags, category, rows, work function);
// the work functions rewrite the instance's working list in place. Delay,
// Rotate, Slice and Re-rhythmize also take a track range (PCF_TRACK_CALL).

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
void rerhythmize_phrase_function(PhraseController* c, PhraseInstance* inst,
                                 controller_parameters* bag);
void insert_connecting_notes_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);
void insert_lead_in_notes_function(PhraseController* c, PhraseInstance* inst,
                                   controller_parameters* bag);

// Sort order of note records by start alone (negative, 0, positive); equal
// starts compare equal.
int compare_phrasenoteevent(const void* a, const void* b);

// Table look-ups with every index clamped or defaulted into the table.
// Rotation grid (ticks) of a `snap` menu value: 256, 128, 64, 32, 16, 1.
int RotationGridTicks(int snap);
// Connecting-note length of a `length` menu value: 256 .. 16, else 256.
int ConnectingNoteLength(int item);
