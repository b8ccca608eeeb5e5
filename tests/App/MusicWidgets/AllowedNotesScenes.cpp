// The gallery's allowed-notes scene: a control on the bass generator's
// default list and a line that shows the text its owner reads back.
#include "GalleryScenes.h"

#include "UIAllowedNotesController.h"
#include "UIString.h"

#include <string>

namespace
{

constexpr unsigned kTextColour = 0xFFB8C0CC;

} // namespace

// "allowed.control" is the control, "allowed.text" the owner's line (the
// X11 test reads the text from the control itself).
UIElement* AllowedNotesScene(MusicGalleryContext& context)
{
    auto* column = new UIElement(VERTICAL, "allowed notes", 0, 0);
    column->SetMinimumViewDistance(4);
    auto* text = new UIString("Allowed Notes: B,B+IV,B+VI,B+1oct", nullptr, kTextColour, true);
    // The "+" tail calls this on its own thread with the window's lock held;
    // SetText takes the same lock.
    auto* control = new UIAllowedNotesController(
        PString("B,B+IV,B+VI,B+1oct"),
        [text](UIAllowedNotesController* changed)
        { text->SetText(("Allowed Notes: " + std::string(changed->GetAllowedNotes().String())).c_str()); });
    control->SetSizeLimits(300, 300, 1, 64000);
    column->AddElement(control);
    column->AddElement(text);
    context.elements["allowed.control"] = control;
    context.elements["allowed.text"] = text;
    return column;
}
