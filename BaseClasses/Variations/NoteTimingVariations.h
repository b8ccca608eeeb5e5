#pragma once
// Note timing variations: Staccato-Legato (shorter or longer notes), Swing
// (delays every second subdivision) and Strumming (spreads a chord's notes
// like a guitar stroke). Staccato-Legato and Swing also walk a track range
// themselves (PCF_TRACK_CALL). Values outside a row's range are pinned into
// it and NaN reads as 0, so stored or enveloped garbage stays harmless.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

// New controllers the caller owns.
PhraseController* CreateStaccatoLegatoPortamentoController();
PhraseController* CreateSwingController();
PhraseController* CreateStrummingController();

// Fill an empty controller: name, help, flags, category, rows, work.
void InitStrummingController(PhraseController* c);
void InitSwingController(PhraseController* c);
void InitStaccatoLegatoPortamentoController(PhraseController* c);

void strumming_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void swing_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void staccato_legato_portamento_function(PhraseController* c, PhraseInstance* inst,
                                         controller_parameters* bag);

// qsort comparators of packed strum entries (event index << 16 | note):
// the low 16 bits compared as unsigned, ascending or descending.
int compare_indexes_notes_up(const void* a, const void* b);
int compare_indexes_notes_down(const void* a, const void* b);

// True when the high 16 bits of one of the first count entries equal value;
// false for a count below 1 or no entries.
bool uint32arraytop16bits_contains(int count, unsigned* entries, unsigned value);
