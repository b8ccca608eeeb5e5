#pragma once
// "Rhythm Lab" and "Follow Track": two rhythm generators that take their
// rhythm from elsewhere. Rhythm Lab runs the combined rhythm generator its
// controller owns; Follow Track copies the onsets of another track of the
// song over the span of the phrase.
class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

// One row standing for the combined rhythm's own panel; creates the
// controller's SuperRhythm with a length of 1024 ticks.
void InitializeSuperRhythmGenerator(PhraseDef* def);
// One track-selector row; the followed track's id is the row's user_int.
void InitializeCopyTrackRhythmGenerator(PhraseDef* def);

// Work functions: each replaces the rhythm list of the instance's
// definition. Without a SuperRhythm, or without a song, another track of
// that id, or with the instance's own track, the list stays empty with the
// rhythm length.
void super_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                     controller_parameters* bag);
void copy_track_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                          controller_parameters* bag);
