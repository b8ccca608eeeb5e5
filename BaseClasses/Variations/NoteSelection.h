#pragma once
// Note selection and the note modificators built on it: Remove Note, Double
// Note, Join Notes, Swap Chord Notes, Permute Chord Notes and Remove Short
// Notes. Each work function rewrites the instance's working list in place;
// the track-capable ones also accept a track_range (PCF_TRACK_CALL).
#include "TArray.h"

class PhraseController;
class PhraseInstance;
struct controller_parameters;
struct rnd_context;

// Selection kinds of GetEvents (the menu index of the "selection" rows;
// the last two have no menu item).
enum NoteSelectionKind
{
    kSelectAll = 0,
    kSelectNthNote = 1,
    kSelectNthEvent = 2,
    kSelectBeforeTime = 3,
    kSelectAfterTime = 4,
    kSelectEvenBeats = 5,
    kSelectOddBeats = 6,
    kSelectRandomNotes = 7,
    kSelectRandomTimes = 8,
    kSelectShortestNote = 9,
    kSelectLongestNote = 10,
    kSelectAllShortestNotes = 11,
    kSelectAllLongestNotes = 12,
    kSelectOnWholeBeats = 13,
    kSelectBetweenBeats = 14,
    kSelectShorterThan = 15,
    kSelectShortestOfEachChord = 16,
};

// Appends to out (not cleared) the indexes into the instance's working list
// that the kind selects with parameter p; returns how many it appended.
// songTime: kinds 5 and 6 test song ticks (position + start). Kinds 7 and 8
// draw from rnd (null: the process-wide generator). Unknown kinds, a null
// instance and an empty list append nothing.
int GetEvents(PhraseInstance* instance, int kind, int p, TArray<int>& out, bool songTime,
              rnd_context* rnd);

void InitializeRemoveNote(PhraseController* c);
void InitializeNoteDoubler(PhraseController* c);
void InitializeNoteJoiner(PhraseController* c);
void InitializeNoteSwapper(PhraseController* c);
void InitializeNotePermuter(PhraseController* c);
void InitializeRemoveShortNotes(PhraseController* c);

void remove_note_generic_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void double_note_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void join_note_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void swap_chord_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void permute_chord_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void remove_short_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
