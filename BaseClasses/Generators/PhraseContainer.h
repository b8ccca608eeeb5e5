#pragma once
// "Phrase Container" lays one to four phrases of its phrase list end to end
// in the order of an arrangement pattern (ABAB, AABACA, ...). It keeps the
// section instances it built, so that regenerating with an unchanged seed
// and arrangement regenerates those sections against the chords and scales
// now in force instead of choosing new phrases. "Phrase Morpher" is
// registered with its rows; its work function leaves the notes as they are.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializePhraseContainer(PhraseDef* def);
void InitializePhraseMorpher(PhraseDef* def);

void phrase_container_function(PhraseController* c, PhraseInstance* inst,
                               controller_parameters* bag);
void phrase_morpher_function(PhraseController* c, PhraseInstance* inst,
                             controller_parameters* bag);
