#pragma once
// Pitch variations: transposing, limiting the range, added chord notes and intervals. Declared; the rows and work functions follow.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitTransposeController(PhraseController* c);
void InitLimitNoteRangeController(PhraseController* c);
void InitAddIntervalChordController(PhraseController* c);
void InitAddIntervalController(PhraseController* c);
void InitSpreadOutChordNotesController(PhraseController* c);

void transpose_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void limitnoterange_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void addintervalchord_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void addinterval_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void spreadoutchordnotes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
