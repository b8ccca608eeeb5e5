// The gallery's chord voicing editor scene.
#include "GalleryScenes.h"

#include "BasicChord.h"
#include "ChordVoicingEditor.h"
#include "PString.h"
#include "Scale.h"
#include "UIButton.h"

namespace
{

// The data the editors edit; it outlives the window.
struct VoicingData
{
    BasicChord chord;
    Scale scale;
    PString universal;
    PString layerVoicing;
};

} // namespace

// The universal editor on a drop voicing, with a button that opens a
// second universal editor in a bubble layer; the concrete editor's mode
// is the chord control's business.
UIElement* VoicingEditorScene(MusicGalleryContext& context)
{
    auto* data = new VoicingData;
    data->chord.SetToCMajor();
    data->chord.octave = 5;
    data->scale.SetToCMajor();
    data->universal = "*Drop@0,1;0;-1$0;0;-1;0$";
    context.cleanups.push_back([data] { delete data; });

    UIElement* editor =
        BuildChordVoicingEditorElement(false, nullptr, &data->scale, &data->universal, nullptr);
    context.elements["voicing.editor"] = editor;
    auto* open = new UIButton("Universal Voicing...",
                              [data](UIButton* b)
                              {
                                  const PRect f = b->Frame();
                                  OpenChordVoicingEditorLayer(
                                      b->Window(), false, nullptr, &data->scale,
                                      &data->layerVoicing, PPoint((f.left + f.right) / 2, f.bottom),
                                      UI_SIDE_BELOW, nullptr, nullptr);
                              });
    open->AddLayoutRule_NoResize();
    context.elements["voicing.open"] = open;
    auto* column = new UIElement(VERTICAL, "group", 0, 0);
    column->SetMinimumViewDistance(6);
    column->AddElement(editor);
    column->AddElement(open);
    return column;
}
