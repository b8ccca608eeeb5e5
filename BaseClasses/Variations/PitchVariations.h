#pragma once
// Pitch variations: transposing, limiting the rendered range, added chord
// notes and intervals, spreading chord notes over octaves. Transpose, Limit
// Note Range, Add Interval and Spread Out Chord Notes also take a
// track_range (PCF_TRACK_CALL) and walk its instances themselves.

#include <cstdint>

class PhraseController;
class PhraseInstance;
class PhraseNoteList;
class Scale;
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
// Add Chord Notes on one list: the wanted-th chord note above (below when
// negative) each note and poly-2 octave copies, the originals dropped with
// mute, then sorted and cleaned of overlaps. appendAndSort takes the
// step-by-step way (append, then sort the whole list) that long lists
// avoid; both give the same notes.
void AddChordNotes(PhraseNoteList& notes, int64_t position, controller_parameters* bag,
                   Scale* scale, int wanted, int poly, bool mute, bool appendAndSort = false);
void addinterval_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void spreadoutchordnotes_function(PhraseController* c, PhraseInstance* inst,
                                  controller_parameters* bag);
