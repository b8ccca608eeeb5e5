#pragma once
// "Piano Chord Pattern Generator": piano accompaniment on the phrase's rhythm.
// Every rhythm event becomes a block chord or the next step of an arpeggio
// pattern, with seventh to thirteenth notes by rule, and an optional bass
// part (doubled chord tones, every n-th event, or a one-bar pattern repeated
// per bar). All notes are chord-relative; nothing is drawn at random.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

// Names the controller, sets its flags and its 18 rows; called once by the
// registry.
void InitializePianoChordPatternGenerator(PhraseDef* def);

// Replaces the instance definition's note list from its rhythm list. An odd
// pattern flags word (row 0) is stored back as 384 on the first run.
void piano_chord_pattern_generator_function(PhraseController* c, PhraseInstance* inst,
                                            controller_parameters* bag);
