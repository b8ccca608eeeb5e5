#pragma once
// The chord and scale a new or re-pitched relative note is related to: those
// of the song fragment at a song position of a phrase on a track, the chord
// resolved and both transposed by the phrase (fragmentScale gets the scale
// untransposed). False without a fragment (*noFragment set) or when the
// fragment has no chord or scale.
class BasicChord;
class PhraseInstance;
class Scale;

bool PhraseEditorChordAndScaleAt(PhraseInstance* phrase, int songPosition, BasicChord& chord,
                                 Scale& scale, Scale* fragmentScale, bool* noFragment);
