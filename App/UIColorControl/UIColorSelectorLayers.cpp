// The colour selector layers: a speech bubble beside the swatch holding one
// slider per colour component; every slider movement reports the whole
// edited colour at once.
#include "UIColorControl.h"

#include "PFontEngine.h"
#include "UIColorManager.h"
#include "UIRoundedBackground.h"
#include "UISliderControl.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

// Tokens of the colour manager. The rounding and width entries resolve to plain numbers, not
// colours.
constexpr uint32_t kWindowBackgroundToken = 0xF00000;
constexpr uint32_t kCornerRoundingToken = 0x3D0000;
constexpr uint32_t kEdgeColourToken = 0x3B0000;
constexpr uint32_t kEdgeWidthToken = 0x3C0000;
constexpr uint32_t kLayerFlags = 0x584;

// A token that does not resolve comes back as itself.
uint32_t Resolve(uint32_t token, uint32_t fallback)
{
    UIColorManager* manager = ui_color_manager.load();
    if (manager == nullptr)
        return fallback;
    const uint32_t value = manager->GetRGBColor(token);
    return value == token ? fallback : value;
}

UIBubbleLayer* MakeBubble()
{
    auto* bubble = new UIBubbleLayer(Resolve(kWindowBackgroundToken, 0xFF888888u), 0);
    bubble->SetArrowPosition(UI_SIDE_LEFT, 0.0f, 12.0f);
    PFontEngine* engine = PFontEngine::Default();
    const int fontHeight = engine != nullptr ? engine->GetSystemFontHeight() : 12;
    // The rounding is scaled by the font height, with 14 as its unit: height 12 and rounding 8
    // give 96 / 14 = 6. The product is formed in 64 bits so that it cannot overflow.
    bubble->cornerRadius = int32_t(int64_t(fontHeight) * Resolve(kCornerRoundingToken, 8) / 14);
    bubble->borderColour = Resolve(kEdgeColourToken, 0xFF444444u);
    bubble->borderStyle = 1;
    bubble->borderWidth = int32_t(Resolve(kEdgeWidthToken, 2));
    bubble->SetGroupKind(VERTICAL);
    bubble->resizeGrip = true;
    bubble->SetMinimumViewDistance(4);
    bubble->SetInsideMargins(18, 6, 6, 6);
    return bubble;
}

// The start value is set before the caller assigns a callback, so building a layer reports no
// change. It is clamped because a given colour may lie outside the slider's range. A negative
// colourMode leaves the slider without a colour mode.
UISliderControl* MakeSlider(UIElement* bubble, const char* label, float maximum,
                            const char* maxText, int colourMode, int p1, int p2, float start,
                            const char* help)
{
    auto* slider = new UISliderControl(256, label, "%.0f", 0, maximum, "0", maxText, nullptr, 0);
    slider->colour = 0xFFFFFF;
    if (colourMode >= 0)
        slider->SetColorMode(SliderColorMode(colourMode), p1, p2);
    slider->SetValue(std::clamp(start, 0.0f, maximum), 3);
    slider->SetHelpText(help);
    bubble->AddElement(slider);
    return slider;
}

} // namespace

// Shared by both variants: lays the bubble out beside the anchor (moved up
// to fit the window, never sideways) and adds it as a layer.
static int32_t PlaceSelectorBubble(UIBubbleLayer* bubble, UIWindowBase* window, PPoint anchor)
{
    if (window->LockViewHierarchy())
    {
        // The children's sizes have to be collected upwards before the preferred size is read, and
        // the final size is handed down once the frame is set.
        bubble->CalculateLayoutBottomToTop();
        float width = 0, height = 0;
        bubble->GetPreferredSize(&width, &height);
        const float windowHeight = window->Bounds().Height();
        if (anchor.y < 0)
            anchor.y = 0;
        // A bubble 200 high at y 500 in a window 600 high moves up to 400. One taller than the
        // window gets a negative y.
        if (anchor.y + height > windowHeight)
            anchor.y = windowHeight - height;
        bubble->SetFrame(PRect(0, 0, width, height));
        bubble->CalculateLayoutTopToBottom(width, height);
        window->UnlockViewHierarchy();
    }
    // The arrow must keep pointing at the swatch: the window may not push
    // the bubble sideways (near the right edge it stays partly outside).
    const PPoint tip = bubble->ArrowOffset();
    // Taking the tip's offset off the anchor puts the tip itself on the anchor: anchor 300,200 and
    // tip 0,40 ask for the bubble at 300,160.
    const int32_t layer =
        window->AddLayer(bubble, PPoint(anchor.x - tip.x, anchor.y - tip.y), 1.0f, kLayerFlags,
                         UIWindowBase::HINT_NO_CLAMP_RIGHT | UIWindowBase::HINT_NO_CLAMP_LEFT,
                         false, window->CurrentLayerGroup(), 0);
    // An id of 0 means the window did not take the bubble, so it is still ours to delete;
    // returning 0 tells the callers to remember nothing.
    if (layer == 0)
    {
        delete bubble;
        return 0;
    }
    window->Invalidate();
    return layer;
}

// m_editedHSV is the running colour: it starts as hsv, each slider replaces its own byte, and the
// whole value is passed on. The onChange here is the parameter, which hides the member of that
// name; MouseDown routes it to HSVChanged. Components without a slider keep what the caller gave.
void UIColorControl::OpenHSVColorSelectorLayer(
    unsigned int hsv, UIWindowBase* window, PPoint anchor, bool allComponents,
    bool withTransparency, std::function<void(UIColorControl*, unsigned int)> onChange)
{
    m_editedHSV = hsv;
    if (window == nullptr)
        return;
    UIBubbleLayer* bubble = MakeBubble();
    std::weak_ptr<UIColorControl*> alive = m_alive;
    // Each slider writes one byte of the edited colour.
    auto add = [&](const char* label, int shift, int mode, int p1, int p2, const char* help)
    {
        UISliderControl* slider =
            MakeSlider(bubble, label, 255, "255", mode, p1, p2, float((hsv >> shift) & 0xFF), help);
        slider->callback = [alive, onChange, shift](UISliderControl* s, ui_action)
        {
            auto control = alive.lock();
            if (!control || *control == nullptr)
                return;
            UIColorControl* self = *control;
            const uint32_t v = uint32_t(std::clamp(std::lround(s->Value()), 0L, 255L));
            // Works on m_editedHSV, not on the captured hsv, or one slider would undo another.
            // With shift 16 and value 0x50, 0xFF408080 becomes 0xFF508080.
            self->m_editedHSV = (self->m_editedHSV & ~(0xFFu << shift)) | (v << shift);
            if (onChange)
                onChange(self, self->m_editedHSV);
        };
    };
    add("Hue", 16, 1, 128, 206, "Set hue");
    if (allComponents)
    {
        add("Saturation", 8, -1, 0, 0, "Set saturation");
        add("Brightness", 0, 2, 64, 206, "Set brightness");
    }
    if (withTransparency)
        add("Transparency", 24, -1, 0, 0, "Set transparency");
    // RememberLayer runs once the new layer is in place and then removes an older one; on failure
    // the record stays as it was.
    if (const int32_t layer = PlaceSelectorBubble(bubble, window, anchor))
        RememberLayer(window, layer);
}

// Works like the HSV variant, but on the float components of m_editedHCL. The hue slider runs in
// degrees from 0 to 360, the others in hundredths, so a luminance of 0.45 starts its slider at 45.
void UIColorControl::OpenHCLColorSelectorLayer(
    ui_hcl_color hcl, UIWindowBase* window, PPoint anchor, bool allComponents,
    bool withTransparency, std::function<void(UIColorControl*, ui_hcl_color)> onChange)
{
    m_editedHCL = hcl;
    if (window == nullptr)
        return;
    UIBubbleLayer* bubble = MakeBubble();
    std::weak_ptr<UIColorControl*> alive = m_alive;
    // component: 0 hue (degrees), 1 chroma, 2 luminance, 3 alpha (hundredths).
    auto add = [&](const char* label, int component, float maximum, const char* maxText, int mode,
                   int p1, int p2, float start, const char* help)
    {
        UISliderControl* slider =
            MakeSlider(bubble, label, maximum, maxText, mode, p1, p2, start, help);
        slider->callback = [alive, onChange, component](UISliderControl* s, ui_action)
        {
            auto control = alive.lock();
            if (!control || *control == nullptr)
                return;
            UIColorControl* self = *control;
            // Rounds to a whole step, matching the slider's %.0f display: 37.6 becomes 38, a
            // chroma of 0.38. Components whose slider has not reported keep their unrounded value.
            const float v = float(std::lround(s->Value()));
            ui_hcl_color& edited = self->m_editedHCL;
            switch (component)
            {
            case 0:
                edited.hue = v;
                break;
            case 1:
                edited.chroma = v * 0.01f;
                break;
            case 2:
                edited.luminance = v * 0.01f;
                break;
            default:
                edited.alpha = v * 0.01f;
                break;
            }
            if (onChange)
                onChange(self, edited);
        };
    };
    add("Hue", 0, 360, "360", 10, 60, 206, hcl.hue, "Set hue");
    if (allComponents)
    {
        add("Chroma", 1, 100, "100", -1, 0, 0, hcl.chroma * 100.0f, "Set chroma");
        add("Lightness", 2, 100, "100", 2, 64, 206, hcl.luminance * 100.0f, "Set luminosity");
    }
    if (withTransparency)
        add("Transparency", 3, 100, "100", -1, 0, 0, hcl.alpha * 100.0f, "Set transparency");
    if (const int32_t layer = PlaceSelectorBubble(bubble, window, anchor))
        RememberLayer(window, layer);
}
