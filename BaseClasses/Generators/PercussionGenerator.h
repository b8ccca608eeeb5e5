#pragma once
// Percussion Generator: a drum phrase built from the controller's percussion
// rows. Each unmuted row runs its own rhythm generator over the phrase's
// length, fits the rhythm to it, shifts it by the row's offset and plays it
// on the row's drum (a MIDI note), chord note or bass note.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializePercussionGenerator(PhraseDef* def);

void percussion_generator_function(PhraseController* c, PhraseInstance* inst,
                                   controller_parameters* bag);
