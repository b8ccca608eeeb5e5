/*
 * Edits one colour through two routes, menus and sliders. SetColorToken installs hooks that
 * rebuild both menus before they open; a choice there reaches TokenChosen or
 * color_control_xform_hook, which write to the manager with SetRGBColor. A click on the swatch
 * opens a slider layer, whose reports arrive in HSVChanged or HCLChanged and end in
 * ChangedThroughLayer. m_colour is a token while m_tokenMode is set and an ARGB colour otherwise.
 * A reference packs the source token in its upper 16 bits, the operation in bits 8 to 15 and the
 * amount in the low byte.
 */
#include "UIColorControl.h"

#include "PBufferWindow.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "UIColorManager.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIWindowBase.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The codes travel as the what of the menu messages. color_control_xform_hook switches on them;
// TokenChosen reads only the name and token fields.
constexpr uint32_t kColr = 0x636F6C72; // 'colr'
constexpr uint32_t kNone = 0x6E6F6E65; // 'none'
constexpr uint32_t kBrig = 0x62726967; // 'brig'
constexpr uint32_t kDark = 0x6461726B; // 'dark'
constexpr uint32_t kAlfa = 0x616C6661; // 'alfa'
constexpr uint32_t kSatu = 0x73617475; // 'satu'
constexpr uint32_t kDesa = 0x64657361; // 'desa'
constexpr uint32_t kBlac = 0x626C6163; // 'blac'
constexpr uint32_t kHue = 0x68756520;  // 'hue '

constexpr int kAutoBlackOrWhiteAmount = 140;

// One group of the transformation menu: its operation, message code, label
// format and percentages.
struct XformGroup
{
    // Must agree with the number color_control_xform_hook assigns for the same code, or the menu
    // would mark and label another transformation than the one chosen.
    int operation;
    uint32_t code;
    const char* format;
    // Multiples of 5, because PercentageToValue255 divides by 5 first: 12 would be stored as 26
    // and read back as 10, and no step would be marked.
    int steps[10];
    int count;
};

// In menu order.
constexpr XformGroup kGroups[] = {
    {1, kBrig, "Lighten By %d%%", {5, 10, 20, 30, 40, 50}, 6},
    {2, kDark, "Darken By %d%%", {5, 10, 20, 30, 40, 50}, 6},
    {4, kSatu, "Saturate By %d%%", {10, 20, 30, 40, 50}, 5},
    {5, kDesa, "Desaturate By %d%%", {10, 20, 30, 40, 50}, 5},
    {3, kAlfa, "Set Opacity To %d%%", {20, 30, 40, 50, 60, 70, 80, 90, 100}, 9},
    {11, kHue, "Change Hue By %d%%", {-50, -40, -30, -20, -10, 10, 20, 30, 40, 50}, 10},
};

// Searches because kGroups is in menu order. Operations 0 and 8 have no group and give null, so
// callers handle them apart.
const XformGroup* GroupOfOperation(int operation)
{
    for (const XformGroup& group : kGroups)
        if (group.operation == operation)
            return &group;
    return nullptr;
}

const char* kTokenHelp =
    "Set color, or use another color with an optional transformation.\nPlease avoid circular "
    "dependency.";
const char* kXformHelp = "It is possible to apply one tranformation on the source color.";

// The label is the text shown, name the bare colour name. TokenChosen recognises the Custom item
// by that name, not by its token 0.
UIMenuItem* ColrItem(const char* label, uint32_t token, const char* name)
{
    PMessage message;
    message.what = kColr;
    message.AddInt32("token", int(token));
    message.AddString("name", name);
    return new UIMenuItem(label, &message);
}

UIMenuItem* XformItem(const char* label, uint32_t code, int percentage)
{
    PMessage message;
    message.what = code;
    message.AddInt32("value", percentage);
    return new UIMenuItem(label, &message);
}

// The colour's name, "(Unnamed)" for an empty one.
void NameOf(const char* raw, char* out, size_t size)
{
    std::snprintf(out, size, "%s", raw[0] != 0 ? raw : "(Unnamed)");
}

} // namespace

// Each 5% counts 13: 30 gives 6 x 13 = 78, and 100 gives 260, cut to 255 to fit the reference's
// low byte. Negative percentages count down from 255: -10 gives 255 - 26 = 229.
int PercentageToValue255(int p)
{
    if (p >= 0)
    {
        const int v = (p / 5) * 13;
        return v > 255 ? 255 : v;
    }
    // The formula below would give 255 - 260 for -100, which is negative, so this end has a value
    // of its own.
    if (p <= -100)
        return 1;
    return 255 - (-p / 5) * 13;
}

// The remainder tells the sign: 255 is 19 x 13 + 8, so a value counted down from 255 leaves 8 when
// divided by 13, never 0. Thus 78 reads as 30, and 229 as -(26 / 13) x 5 = -10.
int Value255ToPercentage(int v)
{
    if (v == 255)
        return 100;
    if (v == 1)
        return -100;
    if (v % 13 == 0)
        return (v / 13) * 5;
    return -((255 - v) / 13) * 5;
}

// Without menus both field pointers stay null, which other methods test for. With menus the fields
// are laid out as children, and the spacer keeps room for the swatch that Render draws. The menus
// hold only starting items until SetColorToken installs the hooks.
UIColorControl::UIColorControl(UIColorManager* manager, float width, float height,
                               bool withTransparency, bool withMenus, bool horizontal,
                               char const* label, float labelWidth)
    : UIElement(UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS, 1, 64000, 1, 64000, 1, 0),
      m_manager(manager), m_withTransparency(withTransparency), m_horizontal(horizontal),
      m_swatchWidth(width), m_swatchHeight(height), m_withMenus(withMenus),
      m_alive(std::make_shared<UIColorControl*>(this))
{
    const float w = width == 0.0f ? height : width;
    if (!withMenus)
    {
        SetSizeLimits(w, w, height, height, -2.0f);
        return;
    }
    SetGroupKind(horizontal ? HORIZONTAL : VERTICAL);

    auto* tokenMenu = new UIPopUp();
    tokenMenu->AddItem(ColrItem("Custom:", 0, "Custom"));
    // The callback holds a weak copy of the liveness token instead of this. Testing *control as
    // well matters while a strong copy exists, as ChangedThroughLayer holds one during its
    // callback.
    std::weak_ptr<UIColorControl*> alive = m_alive;
    m_tokenField =
        new UIMenuField(label, nullptr, label != nullptr ? labelWidth : 0.0f, tokenMenu, 3,
                        [alive](UIMenuField*, UIMenuItem* item)
                        {
                            if (auto control = alive.lock(); control && *control)
                                (*control)->TokenChosen(item);
                        });
    m_tokenField->SetUserData(this);
    m_tokenField->SetHelpText(kTokenHelp);

    auto* xformMenu = new UIPopUp();
    xformMenu->AddItem(XformItem("No Change", kNone, 0));
    xformMenu->AddSeparatorItem();
    m_xformField = new UIMenuField(nullptr, "+", -1.0f, xformMenu, 3, color_control_xform_hook);
    m_xformField->SetUserData(this);
    m_xformField->SetHelpText(kXformHelp);

    auto* spacer =
        new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, w, w, height, height, 1, 0);
    AddElement(m_tokenField);
    AddElement(m_xformField);
    AddElement(spacer);
}

// The liveness token is cleared first, so that nothing run by the layer's removal can call back
// into a half destroyed control.
UIColorControl::~UIColorControl()
{
    // Sliders of a layer that is still open find the token cleared.
    *m_alive = nullptr;
    onChange = nullptr;
    // A window being destroyed frees its layers itself and takes no calls.
    if (m_layerWindow != nullptr && m_layerWindow == UIWindowBase::WindowBeingDestroyed())
        m_layerWindow = nullptr;
    RemoveSelectorLayer();
}

void UIColorControl::DetachedFromWindow()
{
    RemoveSelectorLayer();
    UIElement::DetachedFromWindow();
}

// The fields are cleared before the call, so if RemoveLayer leads back here, the second call finds
// nothing to remove.
void UIColorControl::RemoveSelectorLayer()
{
    UIWindowBase* window = m_layerWindow;
    const int32_t layer = m_layer;
    m_layer = 0;
    m_layerWindow = nullptr;
    if (window != nullptr && layer != 0)
        window->RemoveLayer(layer, true, false);
}

// Keeps at most one selector layer on record. Passing the layer already recorded removes nothing;
// any other replaces and removes the old one.
void UIColorControl::RememberLayer(UIWindowBase* window, int32_t layer)
{
    if (m_layer != 0 && !(m_layerWindow == window && m_layer == layer))
        RemoveSelectorLayer();
    m_layer = layer;
    m_layerWindow = window;
}

// The HCL form is refreshed only in hclMode, so set hclMode before the colour if the HCL selector
// is to start from it.
void UIColorControl::SetColor(unsigned int colour, bool invalidate)
{
    m_colour = colour;
    if (hclMode)
    {
        ui_hcl_color hcl;
        ui_hcl_color::RGBToHCL(ui_color(colour), &hcl.hue, &hcl.chroma, &hcl.luminance, &hcl.alpha);
        m_hcl = hcl;
    }
    m_tokenMode = false;
    if (invalidate)
        Invalidate(false);
}

void UIColorControl::SetHCLColor(ui_hcl_color colour, bool invalidate)
{
    m_hcl = colour;
    m_tokenMode = false;
    if (invalidate)
        Invalidate(false);
}

unsigned int UIColorControl::GetColor()
{
    if (hclMode)
        return ui_hcl_color::HCLToRGB(m_hcl).value;
    return m_colour;
}

ui_hcl_color UIColorControl::GetHCLColor()
{
    return m_hcl;
}

void UIColorControl::SetRectSize(float width, float height)
{
    m_swatchWidth = width;
    m_swatchHeight = height;
}

// Labels the field from the low 16 bits of a reference: 0x0134 is operation 1 with amount 52,
// which reads back as 20 and gives Lighten By 20%. An operation without a group leaves the label
// alone. Needs a control with menus, as m_xformField is not tested.
void UIColorControl::ShowTransformation(unsigned int reference)
{
    const int p = Value255ToPercentage(int(reference & 0xFF));
    const int operation = int((reference >> 8) & 0xFF);
    if (p == 0 && operation == 0)
    {
        m_xformField->SetMenuLabel("+");
        return;
    }
    char text[80];
    if (operation == 8)
    {
        m_xformField->SetMenuLabel("Auto Black Or White");
    }
    else if (const XformGroup* group = GroupOfOperation(operation))
    {
        std::snprintf(text, sizeof text, group->format, p);
        m_xformField->SetMenuLabel(text);
    }
}

// The hooks read m_colour when a menu opens, so they follow a later change of token. The labels
// set here show only the state at this call.
void UIColorControl::SetColorToken(unsigned int token)
{
    m_colour = token;
    m_tokenMode = true;
    std::weak_ptr<UIColorControl*> alive = m_alive;
    if (m_tokenField != nullptr)
        m_tokenField->prepare_menu = [alive](UIPopUp* menu)
        {
            if (auto control = alive.lock(); control && *control)
                (*control)->BuildTokenMenu(menu);
        };
    if (m_xformField != nullptr)
        m_xformField->prepare_menu = [alive](UIPopUp* menu)
        {
            if (auto control = alive.lock(); control && *control)
                (*control)->BuildTransformationMenu(menu);
        };
    if (m_manager == nullptr)
    {
        Invalidate(false);
        return;
    }
    char raw[64], name[80];
    const int count = m_manager->CountColors();
    for (int i = 0; i < count; ++i)
    {
        uint32_t found = 0;
        m_manager->ColorAt(i, raw, &found);
        if (found == token)
        {
            NameOf(raw, name, sizeof name);
            if (m_tokenField != nullptr)
                m_tokenField->SetLabel(name);
            break;
        }
    }
    const uint32_t r = m_manager->IsTokenAnIndirectionOf(token);
    if (m_tokenField != nullptr)
    {
        if (r != 0)
        {
            for (int i = 0; i < count; ++i)
            {
                uint32_t found = 0;
                m_manager->ColorAt(i, raw, &found);
                // The mask takes off operation and amount, so a transformed reference such as
                // source | 0x0134 still matches its source token.
                if (found == (r & ~0xFFFFu))
                {
                    NameOf(raw, name, sizeof name);
                    char text[100];
                    std::snprintf(text, sizeof text, "Same As '%s'", name);
                    m_tokenField->SetMenuLabel(text);
                    break;
                }
            }
            m_xformField->SetEnabled(true);
            ShowTransformation(r);
        }
        else
        {
            m_tokenField->SetMenuLabel("Custom");
            m_xformField->SetMenuLabel("+");
            m_xformField->SetEnabled(false);
        }
    }
    Invalidate(false);
}

// Custom has to stay at index 0: it is the item marked when no source matches, and
// ResetMenusToCustom looks for it there.
void UIColorControl::BuildTokenMenu(UIPopUp* menu)
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    menu->AddItem(ColrItem("Custom:", 0, "Custom"));
    const uint32_t token = m_colour;
    uint32_t r = 0;
    if (m_manager != nullptr)
    {
        r = m_manager->IsTokenAnIndirectionOf(token);
        char raw[64], name[80], label[100];
        const int count = m_manager->CountColors();
        for (int i = 0; i < count; ++i)
        {
            uint32_t found = 0;
            m_manager->ColorAt(i, raw, &found);
            // Neither the token itself nor a plain reference to it: either
            // would make a cycle.
            if (found == token || m_manager->IsTokenAnIndirectionOf(found) == token)
                continue;
            NameOf(raw, name, sizeof name);
            std::snprintf(label, sizeof label, "Same As '%s'", name);
            menu->AddItem(ColrItem(label, found, name));
        }
    }
    menu->UnmarkAllItems();
    UIMenuItem* mark = menu->ItemAt(0);
    if (r != 0)
    {
        for (int i = 1; i < menu->CountItems(); ++i)
        {
            UIMenuItem* item = menu->ItemAt(i);
            PMessage* message = item != nullptr ? item->Message() : nullptr;
            if (message != nullptr && uint32_t(message->FindInt32("token")) == (r & ~0xFFFFu))
            {
                mark = item;
                break;
            }
        }
    }
    if (mark != nullptr)
        mark->SetMarked(true);
    if (m_tokenField != nullptr)
        m_tokenField->UpdateMenuLabel();
}

void UIColorControl::BuildTransformationMenu(UIPopUp* menu)
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    const uint32_t r = m_manager != nullptr ? m_manager->IsTokenAnIndirectionOf(m_colour) : 0;
    const int p = Value255ToPercentage(int(r & 0xFF));
    const int operation = int((r >> 8) & 0xFF);
    // r is 0 for a token with its own colour or without a manager, and a plain reference has zero
    // low bits; both mark No Change.
    const bool none = r == 0 || (p == 0 && operation == 0);

    menu->AddItem(XformItem("No Change", kNone, 0))->SetMarked(none);
    menu->AddSeparatorItem();
    menu->AddItem(XformItem("Auto Black Or White", kBlac, 0))->SetMarked(!none && operation == 8);
    menu->AddSeparatorItem();
    char label[64];
    for (size_t g = 0; g < std::size(kGroups); ++g)
    {
        const XformGroup& group = kGroups[g];
        for (int i = 0; i < group.count; ++i)
        {
            std::snprintf(label, sizeof label, group.format, group.steps[i]);
            menu->AddItem(XformItem(label, group.code, group.steps[i]))
                ->SetMarked(!none && operation == group.operation && p == group.steps[i]);
        }
        if (g + 1 < std::size(kGroups))
            menu->AddSeparatorItem();
    }
}

// A chosen colour is written as its bare token, so an earlier transformation is dropped. Custom
// stores the colour the token resolves to at this moment, which cuts the link but keeps that
// colour. Outside token mode m_colour is no token, so nothing is written.
void UIColorControl::TokenChosen(UIMenuItem* item)
{
    PMessage* message = item != nullptr ? item->Message() : nullptr;
    if (message == nullptr || m_manager == nullptr || !m_tokenMode)
        return;
    const char* name = message->FindString("name");
    const uint32_t token = m_colour;
    if (name == nullptr || std::strcmp(name, "Custom") != 0)
    {
        const uint32_t chosen = uint32_t(message->FindInt32("token"));
        // A reference to itself or to a plain reference to it is a cycle.
        if (chosen == 0 || chosen == token || m_manager->IsTokenAnIndirectionOf(chosen) == token)
            return;
        m_manager->SetRGBColor(token, chosen);
        if (m_xformField != nullptr)
            m_xformField->SetEnabled(true);
    }
    else
    {
        m_manager->SetRGBColor(token, m_manager->GetRGBColor(token));
        if (m_xformField != nullptr)
        {
            m_xformField->SetMenuLabel("+");
            m_xformField->SetEnabled(false);
        }
    }
    Invalidate(false);
}

// Darken By 30% gives operation 2 and amount 78, so the source token is stored with 0x024E in its
// low bits. The old low bits are masked off first, so a choice replaces the previous
// transformation instead of adding to it. No Change leaves both at 0, a plain reference.
void UIColorControl::color_control_xform_hook(UIMenuField* field, UIMenuItem* item)
{
    auto* control = field != nullptr ? static_cast<UIColorControl*>(field->UserData()) : nullptr;
    PMessage* message = item != nullptr ? item->Message() : nullptr;
    if (control == nullptr || message == nullptr || control->m_manager == nullptr ||
        !control->m_tokenMode)
        return;
    int operation = 0, amount = 0;
    const int percentage = message->FindInt32("value");
    switch (message->what)
    {
    case kBrig:
        operation = 1, amount = PercentageToValue255(percentage);
        break;
    case kDark:
        operation = 2, amount = PercentageToValue255(percentage);
        break;
    case kAlfa:
        operation = 3, amount = PercentageToValue255(percentage);
        break;
    case kSatu:
        operation = 4, amount = PercentageToValue255(percentage);
        break;
    case kDesa:
        operation = 5, amount = PercentageToValue255(percentage);
        break;
    case kHue:
        operation = 11, amount = PercentageToValue255(percentage);
        break;
    case kBlac:
        operation = 8, amount = kAutoBlackOrWhiteAmount;
        break;
    case kNone:
        field->SetMenuLabel("+");
        break;
    default:
        break;
    }
    const uint32_t token = control->m_colour;
    const uint32_t reference = control->m_manager->IsTokenAnIndirectionOf(token) & ~0xFFFFu;
    // Without a reference there is nothing to transform.
    if (reference == 0)
        return;
    control->m_manager->SetRGBColor(token, reference | uint32_t(operation << 8) | uint32_t(amount));
    control->Invalidate(false);
}

// Render and MouseDown both use this, so the painted and the clickable swatch agree. One view
// distance is added per field: with left 10, fields 100 and 30 wide and a distance of 4, the
// swatch starts at 10 + 130 + 8 = 148.
PRect UIColorControl::SwatchRect() const
{
    const PRect f = Frame();
    const float d = MinimumViewDistance();
    PRect s;
    if (m_withMenus && m_tokenField != nullptr && m_xformField != nullptr)
    {
        if (m_horizontal)
        {
            s.left = f.left + m_tokenField->Frame().Width() + m_xformField->Frame().Width() + 2 * d;
            s.top = f.top;
            s.bottom = s.top + f.Height();
        }
        else
        {
            s.left = f.left;
            s.top = f.top + m_tokenField->Frame().Height() + m_xformField->Frame().Height() + 2 * d;
            s.bottom = s.top + m_swatchHeight;
        }
    }
    else
    {
        s.left = f.left;
        s.top = f.top;
        s.bottom = s.top + (m_horizontal ? f.Height() : m_swatchHeight);
    }
    s.right = s.left + (m_swatchWidth == 0.0f ? m_swatchHeight : m_swatchWidth);
    return s;
}

void UIColorControl::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    uint32_t c = m_colour;
    if (m_tokenMode)
        c = m_manager != nullptr ? m_manager->GetRGBColor(m_colour) : 0;
    // The swatch is painted opaque whatever the alpha of the edited colour.
    c |= 0xFF000000u;
    const PRect s = SwatchRect();
    if (m_swatchWidth == 0.0f)
    {
        // A height of 20 gives floor(9.5) = 9. The test below keeps a negative radius from being
        // converted to unsigned.
        const float radius = std::floor((m_swatchHeight - 1.0f) * 0.5f);
        ui_render_rounded_rectangle(bitmap, s, 1, 0xFF000000u,
                                    radius > 0.0f ? uint32_t(radius) : 0u, c, 1, false, false,
                                    kRoundAllCorners);
        return;
    }
    p_bufferfill_rectangle(bitmap, s, 0, c);
    // Overlays black on greys of 141 and above and white on darker ones, so the edge contrasts
    // with the fill either way.
    const uint32_t edge =
        ConvertToGreyscale(c) >= 141 ? OverlayColor(c, 0x40000000u) : OverlayColor(c, 0x40FFFFFFu);
    p_bufferfill_rectangle(bitmap, PRect(s.left, s.top, s.right, s.top + 1), 0, edge);
    p_bufferfill_rectangle(bitmap, PRect(s.left, s.bottom - 1, s.right, s.bottom), 0, edge);
    p_bufferfill_rectangle(bitmap, PRect(s.left, s.top, s.left + 1, s.bottom), 0, edge);
    p_bufferfill_rectangle(bitmap, PRect(s.right - 1, s.top, s.right, s.bottom), 0, edge);
}

// Clicks outside the swatch are ignored. The arrow is aimed at the middle of the swatch's right
// edge. The lambdas capture nothing: they receive the control from the slider callback, which has
// checked the liveness token.
void UIColorControl::MouseDown(PPoint point, int, int, int)
{
    const PRect s = SwatchRect();
    if (!s.Contains(point) || Window() == nullptr)
        return;
    const PPoint anchor(s.right, s.top + std::floor(s.Height() * 0.5f));
    const bool all = !hueOnly;
    if (hclMode)
    {
        ui_hcl_color hcl = m_hcl;
        if (hueOnly)
        {
            // With only a hue slider these two cannot be changed in the layer, so the owner's
            // fixed values go in beforehand and are reported with the hue.
            hcl.chroma = fixedChroma;
            hcl.luminance = fixedLuminance;
        }
        OpenHCLColorSelectorLayer(hcl, Window(), anchor, all, m_withTransparency,
                                  [](UIColorControl* control, ui_hcl_color value)
                                  { control->HCLChanged(value); });
        return;
    }
    uint32_t colour = m_colour;
    if (m_tokenMode)
        colour = m_manager != nullptr ? m_manager->GetRGBColor(m_colour) : 0;
    uint32_t hsv = RGBtoHSV_uint32(colour);
    // Keeps alpha and hue, the upper two bytes, and replaces saturation and value: with the
    // defaults of 128, 0xFF40C0F0 becomes 0xFF408080.
    if (hueOnly)
        hsv = (hsv & 0xFFFF0000u) | (uint32_t(fixedSaturation & 0xFF) << 8) |
              uint32_t(fixedValue & 0xFF);
    OpenHSVColorSelectorLayer(hsv, Window(), anchor, all, m_withTransparency,
                              [](UIColorControl* control, unsigned int value)
                              { control->HSVChanged(value); });
}

// After a slider edit the token is shown as having its own colour, so a Same As label would be out
// of date and the transformation field has no source to act on.
void UIColorControl::ResetMenusToCustom()
{
    if (m_tokenField == nullptr)
        return;
    UIPopUp* menu = m_tokenField->Menu();
    if (menu != nullptr)
    {
        menu->UnmarkAllItems();
        if (UIMenuItem* custom = menu->ItemAt(0))
            custom->SetMarked(true);
    }
    m_tokenField->UpdateMenuLabel();
    if (m_xformField != nullptr)
    {
        m_xformField->SetMenuLabel("+");
        m_xformField->SetEnabled(false);
    }
}

// Last step of both change handlers; they touch no member after it, because the control may be
// gone when it returns.
void UIColorControl::ChangedThroughLayer()
{
    // The callback may rebuild the owner's panel and with it this control.
    std::shared_ptr<UIColorControl*> alive = m_alive;
    if (onChange)
    {
        // A copy is called because the destructor empties onChange, which would otherwise destroy
        // the function while it runs.
        auto callback = onChange;
        callback(this);
    }
    // The local shared_ptr keeps the pointer's storage alive, not the control, so this test is
    // valid even after the control's destruction.
    if (*alive == nullptr)
        return;
    if (UIWindowBase* window = Window())
    {
        Invalidate(false);
        window->Invalidate();
    }
}

// In token mode the colour goes to the manager and m_colour keeps the token; overwriting it would
// lose track of what is edited. Without transparency the top byte is forced to FF, which makes the
// colour opaque.
void UIColorControl::HSVChanged(unsigned int hsv)
{
    if (m_tokenMode)
    {
        if (m_manager != nullptr)
            m_manager->SetHSVColor(m_colour, m_withTransparency ? hsv : (hsv | 0xFF000000u));
        ResetMenusToCustom();
    }
    else
    {
        m_colour = HSVtoRGB_uint32(hsv);
        if (!m_withTransparency)
            m_colour |= 0xFF000000u;
    }
    ChangedThroughLayer();
}

// In colour mode both forms are stored: m_hcl for GetHCLColor and the next selector, m_colour for
// Render. In token mode the manager takes the value and both stay as they are.
void UIColorControl::HCLChanged(ui_hcl_color hcl)
{
    if (m_tokenMode)
    {
        if (!m_withTransparency)
            hcl.alpha = 1.0f;
        if (m_manager != nullptr)
            m_manager->SetHCLColor(m_colour, hcl);
        ResetMenusToCustom();
    }
    else
    {
        m_hcl = hcl;
        m_colour = ui_hcl_color::HCLToRGB(hcl).value;
    }
    ChangedThroughLayer();
}
