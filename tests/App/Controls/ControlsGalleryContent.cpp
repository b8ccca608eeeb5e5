/*
 * Builds one element tree with three columns: sliders and value selectors on the left, universal
 * and music controls in the middle, generated settings rows on the right. BuildControlsGallery
 * calls one helper per group, and each helper returns a captioned column for its caller to place.
 * Some controls write into the owner, through a pointer given at creation or a callback; the
 * others just show a fixed starting value. Along the way the helpers record elements in the
 * gallery struct, so that a test can find them again without walking the tree.
 */
#include "ControlsGalleryContent.h"

#include "UIAccentController.h"
#include "UIBackground.h"
#include "UIGenericValueController.h"
#include "UILightWeightSlider.h"
#include "UISignatureController.h"
#include "UISlider3Control.h"
#include "UISliderControl.h"
#include "UISliderControl2.h"
#include "UIString.h"
#include "UITempoController2.h"
#include "UIUniversalController.h"
#include "UIUniversalController2T.h"
#include "UIUniversalControllerT.h"
#include "UIValueSelector.h"

namespace
{

// The X11 test compares captured pixels with this colour without its alpha byte, 0x262A30, so the
// two constants have to change together.
constexpr unsigned kBackground = 0xFF262A30;
constexpr unsigned kCaptionColour = 0xFFB8C0CC;

UIElement* Group(UIGroupKind kind, float spacing)
{
    UIElement* group = new UIElement(kind, "group", 0, 0);
    group->SetMinimumViewDistance(spacing);
    return group;
}

UIElement* Caption(const char* text)
{
    return new UIString(text, nullptr, kCaptionColour, true);
}

// The light-weight slider is a record, not an element: this owner gives it
// its own frame and forwards drawing and input, as the panels that use it do.
class LightSliderHost : public UIElement
{
public:
    // The size limits let the width run from 200 to 260 and hold the height at 22.
    LightSliderHost()
        : UIElement(UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS, 200, 260, 22, 22, 1, 0)
    {
        slider.name = "Level";
        slider.minimum = 0.0f;
        slider.maximum = 1.0f;
        slider.value = 0.5f;
        slider.dBMode = true;
    }
    void Render(PBufferWindow* bitmap) override { slider.Render(Frame(), bitmap); }
    void MouseDown(PPoint point, int buttons, int clicks, int) override
    {
        // The slider gets the frame and window anew on every call, so it follows the host when
        // layout moves or resizes it.
        slider.MouseDown(Frame(), Window(), point, buttons, clicks);
    }
    void MouseWheel(PPoint point, float delta, int) override
    {
        slider.MouseWheel(Frame(), Window(), point, delta);
    }

    UILightWeightSlider slider;
};

// Records an element for the test that each one shows on screen, and hands it back with its own
// type, so the call can sit inside AddElement or fill a typed field such as gallery->tempo. The
// order of calls sets the index the test prints on failure: 0 to 6 are sliders, 7 to 9 selectors,
// 10 to 14 universal controllers, 15 to 18 music controls, and the settings rows follow from 19.
template <class E> E* Keep(ControlsGallery* gallery, E* element)
{
    gallery->drawn.push_back(element);
    return element;
}

UIElement* Sliders(ControlsGallery* gallery, ControlsGalleryOwner* owner)
{
    UIElement* column = Group(VERTICAL, 8);
    column->AddElement(Caption("Sliders"));

    auto* velocity =
        new UISliderControl(260, "Velocity", "%.0f", 0, 127, "soft", "loud", nullptr, 0);
    // The starting value comes from the owner and is set before the callback exists, so building
    // the slider can't write back to owner->velocity.
    velocity->SetValue(owner->velocity, 3);
    velocity->callback = [owner](UISliderControl* s, ui_action) { owner->velocity = s->Value(); };
    gallery->velocitySlider = Keep(gallery, velocity);
    column->AddElement(velocity);

    auto* range = new UISliderControl(260, "Range", "%.0f", 0, 100, nullptr, nullptr, nullptr, 0);
    range->SetRangeEditingMode(true);
    range->SetRangeValues(20, 70);
    column->AddElement(Keep(gallery, range));

    auto* hue = new UISliderControl(260, "Hue", "%.0f", 0, 360, nullptr, nullptr, nullptr, 0);
    hue->SetColorMode(kSliderColorHue, 80, 90);
    hue->SetValue(200, 3);
    column->AddElement(Keep(gallery, hue));

    auto* second = new UISliderControl2("Pan", "%.0f", -50, 50, "L", "R", 0);
    second->SetStep(5);
    second->SetValue(10, 3);
    column->AddElement(Keep(gallery, second));

    auto* secondRange =
        new UISliderControl2("Keys", "%.0f", 0, 127, nullptr, nullptr, kSlider2RangeMode);
    secondRange->SetRangeValues(36, 84);
    column->AddElement(Keep(gallery, secondRange));

    auto* three = new UISlider3Control(260, false, "Low %.0f", nullptr, "High %.0f", nullptr, 0,
                                       100, nullptr);
    three->SetValue1(25);
    three->SetValue2(75);
    column->AddElement(Keep(gallery, three));

    column->AddElement(Keep(gallery, new LightSliderHost));
    return column;
}

UIElement* Selectors(ControlsGallery* gallery, ControlsGalleryOwner* owner)
{
    UIElement* column = Group(VERTICAL, 8);
    column->AddElement(Caption("Value selectors"));

    // Bound by pointer, so input lands in owner->bars without a callback. The limits 1 and 64 hold
    // for typed values too: the X11 test types 999 and reads back 64.
    auto* bars = CreateValueSelector<int>(&owner->bars, 1, 64, 1, 1, "%d", "bar", "Bars");
    bars->flags |= UIVS_PLURAL_UNIT;
    bars->SetValue(owner->bars);
    gallery->barsSelector = Keep(gallery, bars);
    column->AddElement(bars);

    auto* swing =
        CreateValueSelector<float>(&owner->swing, 0.0f, 100.0f, 0.5f, 1.0f, "%.1f", "%", "Swing");
    column->AddElement(Keep(gallery, swing));

    // Takes a starting value, 3, instead of a pointer, so no owner variable follows this selector.
    auto* modern = CreateModernValueSelector<short>(3, 1, 16, 1, 1, "%d", "voice", "Voices", true);
    column->AddElement(Keep(gallery, modern));
    return column;
}

UIElement* Controllers(ControlsGallery* gallery)
{
    UIElement* column = Group(VERTICAL, 8);
    column->AddElement(Caption("Universal controllers"));

    auto* buttons = new UIUniversalController(UNI_SINGLE, UNI_BUTTONS | UNI_MENU);
    buttons->SetLabel("Grid")->SetDivider(80);
    buttons->AddState("1/4", 4)->AddState("1/8", 8)->AddState("1/16", 16);
    // Selects by the value given to AddState, not by position: 8 picks "1/8", the second state.
    buttons->SetValue(8);
    column->AddElement(Keep(gallery, buttons));

    auto* menu = new UIUniversalController(UNI_SINGLE, UNI_MENU);
    menu->SetLabel("Scale")->SetDivider(80);
    menu->AddState("Major", 0)->AddState("Minor", 1)->AddState("Dorian", 2);
    menu->SetValue(1);
    column->AddElement(Keep(gallery, menu));

    auto* check = new UIUniversalController(UNI_SINGLE, UNI_CHECKBOX | UNI_CHECKBOX_WITH_LABEL);
    check->SetLabel("Loop");
    check->AddState("off", 0)->AddState("on", 1);
    check->SetValue(1);
    column->AddElement(Keep(gallery, check));

    auto* mask = new UIUniversalControllerT<int>(UNI_BITMASK, UNI_BUTTONS | UNI_MENU);
    mask->SetLabel("Voices")->SetDivider(80);
    // Each state needs a bit of its own, since the value is the sum of the chosen ones: 5 is 1 +
    // 4, which selects S and T.
    mask->AddState("S", 1)->AddState("A", 2)->AddState("T", 4)->AddState("B", 8);
    mask->SetValue(5);
    column->AddElement(Keep(gallery, mask));

    auto* compact = new UIUniversalController2T<int>();
    compact->AddState("Straight", 0)->AddState("Triplets", 1)->AddState("Dotted", 2);
    compact->SetValue(1);
    column->AddElement(Keep(gallery, compact));
    return column;
}

UIElement* MusicControls(ControlsGallery* gallery, ControlsGalleryOwner* owner)
{
    UIElement* column = Group(VERTICAL, 8);
    column->AddElement(Caption("Tempo, signature, length"));
    UIElement* row = Group(HORIZONTAL, 14);

    auto* tempo = new UITempoController2();
    // Set before on_change is assigned, as with the velocity slider. The X11 test counts on the
    // owner's 120 as its start: a drag of 80 points up adds 20 and must end at 140.
    tempo->SetTempo(owner->tempo);
    tempo->on_change = [owner](UITempoController2* t) { owner->tempo = t->Tempo(); };
    gallery->tempo = Keep(gallery, tempo);
    row->AddElement(tempo);

    auto* signature = new UISignatureController(0);
    signature->SetSignature(Signature(6, 8), false);
    row->AddElement(Keep(gallery, signature));

    auto* length = new UILengthController(kLengthReserveWidths);
    // The limits work out to 120 and 30720, and the starting length below to 1920.
    length->SetMinMax(120, 480 * 64);
    length->SetLength(480 * 4, false, 0);
    row->AddElement(Keep(gallery, length));

    auto* generic = new UIGenericValueController(1, 16, 1, "%d x", 0);
    generic->SetValue(4);
    row->AddElement(Keep(gallery, generic));
    column->AddElement(row);

    // Added without Keep, so it does not appear in gallery->drawn.
    column->AddElement(new UIAccentController(100, nullptr));
    return column;
}

UIElement* Settings(ControlsGallery* gallery, ControlsGalleryOwner* owner)
{
    UIElement* column = Group(VERTICAL, 6);
    column->AddElement(Caption("Settings"));
    for (PreferenceCollectionItem* row : owner->Rows())
    {
        UIElement* element = row->GenerateUI(110);
        // A row that yields no element is left out of gallery->rows as well, which moves later
        // rows down one index. The X11 test picks rows by kind, such as rows[5] for the delay, and
        // so expects all eight to be present.
        if (element == nullptr)
            continue;
        // Width stays between 300 and 380, while the height is left practically free for each kind
        // of row.
        element->SetSizeLimits(300, 380, 0, 64000, -10.0f);
        gallery->rows.push_back(element);
        column->AddElement(element);
    }
    return column;
}

} // namespace

// Expects a fresh gallery, because drawn and rows are appended to and not cleared first. The
// pointers stored there are plain ones and hold only as long as the tree lives.
UIElement* BuildControlsGallery(ControlsGallery* gallery, ControlsGalleryOwner* owner)
{
    auto* root = new UIBackground(kBackground);
    root->SetGroupKind(HORIZONTAL);
    // The margin also keeps the corner bare: the X11 test reads the pixel at 4, 4 and expects pure
    // background.
    root->SetInsideMargins(16, 16, 16, 16);
    root->SetMinimumViewDistance(24);
    // Equal minimum and maximum pin the root to 1200 by 760, the size the test captures and checks
    // every frame against.
    root->SetSizeLimits(kControlsGalleryWidth, kControlsGalleryWidth, kControlsGalleryHeight,
                        kControlsGalleryHeight);
    UIElement* left = Group(VERTICAL, 24);
    left->AddElement(Sliders(gallery, owner));
    left->AddElement(Selectors(gallery, owner));
    // An empty element that can stretch from 1 to 64000 takes up the spare height, so the groups
    // above it keep to the top; the other two columns end the same way.
    left->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0));
    UIElement* middle = Group(VERTICAL, 24);
    middle->AddElement(Controllers(gallery));
    middle->AddElement(MusicControls(gallery, owner));
    middle->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0));
    UIElement* right = Group(VERTICAL, 24);
    right->AddElement(Settings(gallery, owner));
    right->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0));
    root->AddElement(left);
    root->AddElement(middle);
    root->AddElement(right);
    gallery->root = root;
    return root;
}
