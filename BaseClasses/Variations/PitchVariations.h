#pragma once
// Pitch variations: transposing, limiting the rendered range, added chord
// notes and intervals, spreading chord notes over octaves. Transpose, Limit
// Note Range, Add Interval and Spread Out Chord Notes also take a
// track_range (PCF_TRACK_CALL) and walk its instances themselves.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

// A new controller the caller owns.
PhraseController* CreateTransposeController();

void InitTransposeController(PhraseController* c);
void InitLimitNoteRangeController(PhraseController* c);
void InitAddIntervalChordController(PhraseController* c);
void InitAddIntervalController(PhraseController* c);
void InitSpreadOutChordNotesController(PhraseController* c);

void transpose_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void limitnoterange_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void addintervalchord_function(PhraseController* c, PhraseInstance* inst,
                               controller_parameters* bag);
void addinterval_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void spreadoutchordnotes_function(PhraseController* c, PhraseInstance* inst,
                                  controller_parameters* bag);
