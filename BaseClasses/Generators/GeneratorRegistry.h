#pragma once
// The registry of the built-in generators. Every generator is data: a phrase
// definition whose controller the generator's set-up function fills. The
// phrase database's constructor runs the registry; it is not called from
// anywhere else.
class PhraseDB;

// Copied into the rhythm_length of every rhythm generator the registry
// attaches to a phrase generator; -1 is one bar. Process-wide, read while
// the databases are set up.
extern int default_rhythm_length_to_generate_option;

// Registers the built-in generators in their fixed order. The 17 rhythm
// generators go into rhythm_generator_list (created when there is none);
// they are process-wide, so a list that already holds them keeps them and
// gets no second set. The other 24 become built-in records of db's
// "Generators" group, each with the rhythm generator it generates from.
// A null db registers nothing. Allocates.
void AddPhraseGeneratorsToDB(PhraseDB* db);
