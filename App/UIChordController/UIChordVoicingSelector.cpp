// The chord control's voicing selector: the chord voicing editor in its
// concrete mode, editing the control's chord in place.
#include "UIChordController2.h"

#include "ChordVoicingEditor.h"
#include "UIWindowBase.h"

UIElement* UIChordController2::PrepareVoicingSelector()
{
    UIElement* selector = new UIElement(VERTICAL, nullptr, 1.0f, 0.0f);
    const UIElementRef self = WeakRef();
    UIElement* editor =
        BuildChordVoicingEditorElement(true, &chord, GetScale(), nullptr,
                                       [this, self](const PString& text)
                                       {
                                           // The editor lives in this control's bubble, which goes
                                           // with the control; the check guards a callback from a
                                           // bubble closing.
                                           UIWindowBase* window = Window();
                                           if (window != nullptr && !window->HasElement(self))
                                               return;
                                           BasicChord copy(chord);
                                           copy.SetUniversalVoicing(text);
                                           copy.AutoSetBassNoteAfterVoicingChange(GetScale());
                                           SetChord(&copy, true);
                                       });
    if (editor != nullptr)
        selector->AddElement(editor);
    return selector;
}
