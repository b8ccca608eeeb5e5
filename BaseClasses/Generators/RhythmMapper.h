#pragma once
// "Rhythm Mapper": re-times the original phrase kept by a phrase instance
// onto the rhythm its rhythm generator produced, event by event or by
// cutting the original where the rhythm's notes fall. Draws nothing.
class PhraseController;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
struct controller_parameters;

void InitializeRhythmMapperGenerator(PhraseDef* def);

void rhythm_mapper_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);

// The core: maps original onto the events of rhythmList into out, which is
// emptied first with its phrase length kept. instanceLength is the
// instance's length. mapping 0 maps event by event, 1 keeps the phrase
// shape; options is the row's bit mask. Returns the phrase length the
// event-by-event mapping set (already on out), or -1 when the lengths stay.
// The variations map by their own rules (variationRules): the rhythm's notes
// as they are, tiles shifted by at least the rhythm's end on the beat, and
// offsets scaled in single precision.
int RhythmMap(PhraseNoteList& out, PhraseNoteList& rhythmList, const PhraseNoteList& original,
              int mapping, int options, int instanceLength, bool variationRules = false);
