#pragma once
// The process-wide list of the registered rhythm generators: phrase
// definitions whose controllers the rest of the engine copies when it needs a
// rhythm generator by name. The start-up of the databases creates it empty
// and the generator registry fills it once; the list does not own its
// definitions, which live until the databases' clean-up deletes them with
// the list.
//
// Written only while the databases are set up; read without a lock.
#include "TList.h"

class PhraseController;
class PhraseDef;

// Null until the start-up (or a test) creates it.
extern TList<PhraseDef*>* rhythm_generator_list;

// Creates the empty list when there is none yet and returns it; a second
// start-up in the same process keeps the list the first one made.
TList<PhraseDef*>* CreateRhythmGeneratorList();

// The first registered definition whose name equals name ignoring case;
// null when none does, for a null name, or while the list does not exist.
PhraseDef* FindRhythmGeneratorDef(const char* name);
// The same search; a found definition is copied into out (when out is not
// null). false, with out unchanged, when none is found.
bool FindRhythmGeneratorDef(const char* name, PhraseDef* out);
// The found definition's controller itself (not a copy), or null.
PhraseController* FindRhythmGenerator(const char* name);
