#pragma once
// The dynamics variations tracks make for themselves: "Expression" (scales
// note-on velocities by accent, with an optional backbeat emphasis) and
// "Audio Gain" (a gain value the audio path reads), plus the plain mapping
// of velocity levels to expression factors used without any controller.
class PhraseController;
class PhraseInstance;
struct controller_parameters;

// New controllers the caller owns.
PhraseController* CreateExpressionController();
PhraseController* CreateAudioVolumeController();

// Fill an empty controller: name, help, flags, category, rows, work.
void InitExpressionController(PhraseController* c);
void InitAudioVolumeController(PhraseController* c);

// Work functions. Expression handles a track range itself (PCF_TRACK_CALL).
void expression_function(PhraseController* c, PhraseInstance* instance,
                         controller_parameters* params);
// Changes nothing: the controller's owner reads the gain row.
void audio_gain_function(PhraseController* c, PhraseInstance* instance,
                         controller_parameters* params);

// Sets every note's expression factor of the editing list (editing true) or
// the working list from its velocity level: -3, -2, -1 give 0.6, 0.8, 1.0,
// other levels L / 127 clamped to 0..1.
void apply_expression_for_phrase(PhraseInstance* instance, bool editing);
