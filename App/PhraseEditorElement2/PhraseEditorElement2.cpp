#include "PhraseEditorElement2.h"

int32_t display_absolute_note_in_labels = 1;
int32_t show_history_for_phrases = 0;
int32_t phrase_editor_daw_display_name = 0;
int32_t phrase_editor_daw_display_mute = 1;

PhraseEditorElement2::PhraseEditorElement2(RTSongRendererHandler* handler, EditingFlags2 flags,
                                           EditingMode2 mode)
    : UIElement(PRect(0, 0, 1, 1), "phraseeditorelement",
                UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1,
                64000, 1, 64000, -2, 0),
      renderer_handler(handler), edit_flags(flags), edit_mode(mode)
{
}

PhraseEditorElement2::~PhraseEditorElement2() = default;

void PhraseEditorElement2::CalculatePreferredSize() {}
