// The MIDI import options panel and the auto-regeneration options panel.
#include "PhraseEditorElement2.h"

int32_t midi_import_with_cc = 0;
int32_t add_cc_to_track = 1;
int32_t midi_import_trim_silence = 0;
int32_t midi_import_keyswitch_on = 0;
int16_t midi_import_keyswitch_from = 0;
int16_t midi_import_keyswitch_to = 36;
int32_t midi_import_keyswitch_on2 = 0;
int16_t midi_import_keyswitch_from2 = 93;
int16_t midi_import_keyswitch_to2 = 127;

UIElement* PhraseEditorElement2::BuildMIDIImportWithCCElement(MIDICCCurveList*)
{
    return nullptr;
}

UIElement* PhraseEditorElement2::PrepareAutoGenerationOptions(PhraseInstance*)
{
    return nullptr;
}
