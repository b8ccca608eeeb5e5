/*
 * Shows and edits the variations of one section in a row of six zones: menu, shift, transposition,
 * two mirrors and contour. ZoneRect defines the geometry that drawing, clicks, wheel, hover and
 * help all share. Mouse input writes straight into the section and then calls Changed, which
 * redraws and notifies OnChanged. With the control modifier, clicks and drags can also hand the
 * new value to OnApplyToAll, and this happens before Changed so that one notification covers the
 * whole edit.
 */
#include "UITransformOptions.h"

#include "MelodyEditorContext.h"
#include "MelodyEditorPanelPort.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PText2.h"
#include "SectionWidgetCommon.h"
#include "TickSnapping.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

using Section = UITransformOptions::Section;

constexpr uint32_t kIconColourToken = 0x640000;
constexpr uint32_t kHoverColourToken = 0x650000;
constexpr uint32_t kSelectionActiveToken = 0xF10000;
// A finished colour rather than a token, so Render uses it without passing it through Resolve.
constexpr uint32_t kVariationsNotApplied = 0xFFFF0000;
constexpr int kLeftButton = 1;
// The modifier that the help texts call Super; it extends an edit to the other sections.
constexpr int kControlHeld = 0x2;
constexpr int kCursorResizeUpDown = 2;
// The variation list opens below the menu icon.
constexpr int kListSide = 1;
// A quarter of a beat of 256 ticks; the step for dragging, for the wheel and for the shift value
// shown.
constexpr int kTicksPerSixteenth = 64;

// Indexed by zone number, so the order must match the zone constants: menu, shift, transpose,
// mirror H, mirror V, contour.
const char* const kHelp[] = {
    "Select melody variations to use.\nVariations are temporarily disabled when you move the\n"
    "mouse over a section for editing.\nIn this case the original motive is shown, ready for "
    "editing.\n\nRight-click to disable variations.\nSuper-right-click disables variations in "
    "all sections.",
    "Move melody horizontally in 16th note steps.\n[i]Hold Super to affect all sections[/i]",
    "Transpose melody by scale steps.\n[i]Hold Super to affect all sections[/i]",
    "Invert melody horizontally.\n[i]Super-click to invert all sections[/i]",
    "Invert melody vertically.\n[i]Super-click to invert all sections[/i]",
    "Contour transformation.\n[i]Hold Super to affect all sections[/i]",
};
const char* const kHelpElsewhere =
    "[b]Variations[/b]\n\nVariations often used in melodies.\nSome common variations are "
    "displayed:\n ['arlr'] : horizontal offset (in 16th notes)\n ['artb'] : transposition "
    "(always in scale steps)\n ['mirH'] : horizontal inversion\n ['mirV'] : vertical "
    "inversion\n ['curv'] : melody contour transformation\n ['lst1'] : menu with further "
    "variations\n\n[i]Hold Super to affect all sections at once.[/i]";

// Falls back to 0xFFFFFFFF when there is no colour manager.
uint32_t Resolve(uint32_t token)
{
    UIColorManager* colours = UIColorManager::Default();
    return colours != nullptr ? colours->GetRGBColor(token) : 0xFFFFFFFFu;
}

// Takes 64 bits so that a sum too large for the stored 32-bit field is limited before it is
// narrowed.
int32_t ClampShift(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, -Section::kMaxShift, Section::kMaxShift));
}

int32_t ClampTranspose(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, -Section::kMaxTranspose, Section::kMaxTranspose));
}

float ClampContour(float value)
{
    // std::clamp would let a NaN through, as its comparisons with NaN are false. The value 1 is
    // also what a contour reset stores.
    if (std::isnan(value))
        return 1.0f;
    return std::clamp(value, Section::MinContour, Section::MaxContour);
}

// trunc(value) held to a range far beyond every limit, so far drags neither
// overflow nor stop short of the limit.
int64_t TruncHeld(double value)
{
    // Converting a NaN to an integer is undefined, so it counts as no movement.
    if (std::isnan(value))
        return 0;
    // Truncation goes toward zero, so 2.5 gives 2 and -2.5 gives -2, and a drag behaves alike in
    // both directions. The bound of 1e9 also fits a 32-bit integer.
    return static_cast<int64_t>(std::trunc(std::clamp(value, -1.0e9, 1.0e9)));
}

} // namespace

UITransformOptions::UITransformOptions(Section* s, PFont* font, bool firstSection)
    : UIElement(UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1,
                64000, 1, 64000, 0, 0),
      section(s), m_font(font), m_firstSection(firstSection), m_link(std::make_shared<Link>())
{
    SectionWidget::Setup(this);
    // Drag holds its own reference to the link, so it can still read the widget pointer after this
    // object is gone and find it null.
    m_link->widget = this;
    m_text = new PText2("", font);
    // The width of an icon with a sign and two digits serves for all three value zones, so the
    // zones stay in place while the numbers change.
    PText2 measure("['arlr']+33", font);
    m_valueWidth = static_cast<float>(measure.Width());
}

UITransformOptions::~UITransformOptions()
{
    m_link->widget = nullptr;
    delete m_text;
}

// Writes one kind of variation into each section of the model and notifies nobody; the widget that
// asked for it calls Changed afterwards. Numbers are expected within their limits, as Drag clamps
// them before passing them on. Null sections are skipped.
void UITransformOptions::ApplyToAll(MelodyEditorSettings* model, int kind, float value)
{
    if (model == nullptr)
        return;
    for (Section* s : model->sections)
    {
        if (s == nullptr)
            continue;
        switch (kind)
        {
        case kApplyShift:
            s->shift = static_cast<int32_t>(TruncHeld(value));
            break;
        case kApplyTranspose:
            s->transpose = static_cast<int32_t>(TruncHeld(value));
            break;
        case kApplyMirrorH:
            // Bit 1 is the horizontal mirror and bit 2 the vertical one, and setting one leaves
            // the other alone: a mirror of 3 with value 0 becomes 2.
            s->mirror = (s->mirror & ~1) | (value != 0.0f ? 1 : 0);
            break;
        case kApplyMirrorV:
            s->mirror = (s->mirror & ~2) | (value != 0.0f ? 2 : 0);
            break;
        case kApplyContour:
            s->contour = value;
            break;
        case kApplyVariationsOff:
            s->DisableAllVariations();
            break;
        default:
            // An unknown kind ends the loop at the first section with nothing changed.
            return;
        }
    }
}

// ---- Zones ----

float UITransformOptions::FontHeight() const
{
    PFont* font = m_text != nullptr ? m_text->Font() : nullptr;
    return font != nullptr ? static_cast<float>(font->GetHeight(nullptr, nullptr, nullptr)) : 0.0f;
}

// Zones follow one another without gaps: icons are squares of the font height h, value zones are w
// wide. With h = 16 and w = 60, counted from the margin, the menu starts at 0, shift at 16,
// transpose at 76, the mirrors at 136 and 152, and contour at 168, ending at 228.
PRect UITransformOptions::ZoneRect(int zone) const
{
    const PRect frame = Frame();
    const float h = FontHeight();
    const float w = m_valueWidth;
    // Centres the zone vertically on a whole point: a frame 21 high with a font of 16 leaves 2.5
    // above, floored to 2.
    const float top = frame.top + std::floor((frame.Height() - h) / 2.0f);
    float left = 0.0f;
    float width = h;
    switch (zone)
    {
    case kMenu:
        left = m_margin;
        break;
    case kShift:
        left = m_margin + h;
        width = w;
        break;
    case kTranspose:
        left = m_margin + h + w;
        width = w;
        break;
    case kMirrorH:
        left = m_margin + h + 2 * w;
        break;
    case kMirrorV:
        left = m_margin + 2 * h + 2 * w;
        break;
    case kContour:
        left = m_margin + 3 * h + 2 * w;
        width = w;
        break;
    default:
        // A rectangle whose right and bottom lie before its left and top, so no point falls into
        // it.
        return PRect(0, 0, -1, -1);
    }
    return PRect(frame.left + left, top, frame.left + left + width, top + h);
}

PRect UITransformOptions::PosMenu() const
{
    return ZoneRect(kMenu);
}
PRect UITransformOptions::PosMoveLR() const
{
    return ZoneRect(kShift);
}
PRect UITransformOptions::PosMoveTB() const
{
    return ZoneRect(kTranspose);
}
PRect UITransformOptions::PosMirrorLR() const
{
    return ZoneRect(kMirrorH);
}
PRect UITransformOptions::PosMirrorTB() const
{
    return ZoneRect(kMirrorV);
}
PRect UITransformOptions::PosContour() const
{
    return ZoneRect(kContour);
}

// Returns -1 between or beyond the zones. Should a point on a shared edge fit two zones, the lower
// number wins.
int UITransformOptions::ZoneAt(const PPoint& point) const
{
    for (int zone = 0; zone < kZones; zone++)
        if (ZoneRect(zone).Contains(point))
            return zone;
    return -1;
}

MelodyEditorContext* UITransformOptions::EditorContext() const
{
    return dynamic_cast<MelodyEditorContext*>(GetContext());
}

// ---- Drawing ----

void UITransformOptions::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    SectionWidget::ClipScope clip(bitmap, this);
    // The frame is drawn before the test below, so a section whose motive is 0 still shows as an
    // empty box.
    SectionWidget::DrawFrame(bitmap, Frame(), SectionWidget::WindowBackground());
    if (section == nullptr || section->motive == 0 || m_text == nullptr)
        return;
    const uint32_t icon = Resolve(kIconColourToken);
    const uint32_t active = Resolve(kSelectionActiveToken);
    char text[64];
    for (int zone = 0; zone < kZones; zone++)
    {
        uint32_t colour = icon;
        switch (zone)
        {
        case kMenu:
            std::snprintf(text, sizeof text, "['lst1']");
            // The menu icon carries the overall state: the plain colour with no variation enabled,
            // the active colour when the enabled ones are applied, and the warning colour when
            // they are switched off for now.
            if (section->HasEnabledVariations())
                colour = section->variations_applied ? active : kVariationsNotApplied;
            break;
        case kShift:
        {
            // Sixteenths rounded toward minus infinity: -32 ticks shows -1.
            const int64_t ticks = section->shift;
            // Plain integer division would round toward zero and show -32 ticks as 0. Adding 63
            // first gives (32 + 63) / 64 = 1, hence -1, while -64 also stays at -1 and -65 becomes
            // -2.
            const int64_t sixteenths =
                ticks >= 0 ? ticks / kTicksPerSixteenth
                           : -((-ticks + kTicksPerSixteenth - 1) / kTicksPerSixteenth);
            std::snprintf(text, sizeof text, "['arlr']%+lld", static_cast<long long>(sixteenths));
            break;
        }
        case kTranspose:
            std::snprintf(text, sizeof text, "['artb']%+d", section->transpose);
            break;
        case kMirrorH:
            std::snprintf(text, sizeof text, "['mirH']");
            if ((section->mirror & 1) != 0)
                colour = active;
            break;
        case kMirrorV:
            std::snprintf(text, sizeof text, "['mirV']");
            if ((section->mirror & 2) != 0)
                colour = active;
            break;
        default:
            // A stored contour beyond the limits shows the value it acts with.
            std::snprintf(text, sizeof text, "['curv']%+.1f",
                          static_cast<double>(ClampContour(section->contour)));
            break;
        }
        // Hovering overrides the state colour chosen above, including that of a mirror switched
        // on.
        if (m_hover[zone])
            colour = Resolve(kHoverColourToken);
        // One text object is reused for the six zones, so its text and colour must both be set
        // before it is drawn at the next place.
        m_text->SetText(text);
        m_text->SetColor(colour);
        const PRect rect = ZoneRect(zone);
        m_text->Render(bitmap, PPoint(rect.left, rect.top));
    }
}

// ---- Mouse ----

void UITransformOptions::Changed()
{
    Invalidate();
    if (OnChanged)
    {
        // A copy is called because the handler may delete this widget, and OnChanged with it,
        // while the call is still running. The redraw is requested beforehand for the same reason.
        auto callback = OnChanged;
        callback(section);
    }
}

void UITransformOptions::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    if (section == nullptr)
        return;
    // The right edge is tested before the zones, so its resize handle wins where the two overlap.
    // Neither the length drag nor the insert menu goes on to Changed here.
    if (SectionWidget::InRightEdgeHandle(this, point))
    {
        if (buttons == kLeftButton)
            SectionWidget::StartLengthDrag(this, point, section);
        else if (MelodyEditorContext* context = EditorContext())
            context->ShowInsertMenu(point, section);
        return;
    }
    const bool control = (modifiers & kControlHeld) != 0;
    // A single left click starts a drag or opens the list; another button or a repeated click
    // resets the value instead. The mirrors ignore this and flip on whichever button is pressed.
    const bool single = buttons == kLeftButton && clicks == 1;
    if (PosMirrorLR().Contains(point))
    {
        section->mirror ^= 1;
        // Passes on the new state rather than the flip, so the other sections end up equal to this
        // one instead of each being reversed.
        if (control && OnApplyToAll)
            OnApplyToAll(kApplyMirrorH, static_cast<float>(section->mirror & 1));
    }
    else if (PosMirrorTB().Contains(point))
    {
        section->mirror ^= 2;
        if (control && OnApplyToAll)
            OnApplyToAll(kApplyMirrorV, static_cast<float>(section->mirror & 2));
    }
    else if (PosMoveLR().Contains(point))
    {
        if (single)
            Drag(kShift, point, control);
        else
            section->shift = 0;
    }
    else if (PosMoveTB().Contains(point))
    {
        if (single)
            Drag(kTranspose, point, control);
        else
            section->transpose = 0;
    }
    else if (PosContour().Contains(point))
    {
        if (single)
            Drag(kContour, point, control);
        else
            section->contour = 1.0f;
    }
    else if (PosMenu().Contains(point))
    {
        if (single)
        {
            OpenVariationsList();
            // Opening the list has changed nothing yet, so Changed is skipped.
            return;
        }
        section->DisableAllVariations();
        if (control && OnApplyToAll)
            OnApplyToAll(kApplyVariationsOff, 0.0f);
    }
    else
    {
        // A press outside the zones leaves the section as it was and triggers no notification.
        return;
    }
    Changed();
}

void UITransformOptions::Drag(int zone, const PPoint& start, bool control)
{
    SectionWidget::SetCursor(this, zone == kShift ? SectionWidget::kCursorResizeLeftRight
                                                  : kCursorResizeUpDown);
    // Each step is worked out from the values at the press and the total distance since then.
    // Small moves are therefore not lost to truncation, as they would be if steps were added up
    // one by one.
    const int32_t s0 = section->shift;
    const int32_t t0 = section->transpose;
    const float c0 = section->contour;
    // OnChanged keeps the headers, but a handler may still remove the row:
    // then the rest of the drag changes nothing.
    std::shared_ptr<Link> link = m_link;
    auto step = [this, link, zone, start, control, s0, t0, c0](const PPoint& p)
    {
        // The link has to be tested first, because section is a member of the widget and can be
        // read only while that exists.
        if (link->widget == nullptr || section == nullptr)
            return;
        if (zone == kShift)
        {
            // One point is 0.02 beats or 5.12 ticks: 30 points to the right give 153.6, cut to
            // 153. The starting shift is added before Snap, so the resulting position is snapped
            // and not merely the distance.
            const int64_t moved = TruncHeld(static_cast<double>(p.x - start.x) * 0.02 * 256.0);
            const int64_t value = Snap(static_cast<int>(moved + s0), kTicksPerSixteenth);
            // A mouse move that yields the stored value ends here, without a needless refresh of
            // the editor.
            if (value == section->shift)
                return;
            section->shift = ClampShift(value);
            if (control && OnApplyToAll)
                OnApplyToAll(kApplyShift, static_cast<float>(section->shift));
        }
        else if (zone == kTranspose)
        {
            // Screen y grows downward, so dragging up raises the value, one scale step per 10
            // points: 25 points up from 2 gives 2 + 2 = 4.
            const int64_t value = TruncHeld(static_cast<double>(start.y - p.y) * 0.1) + t0;
            if (value == section->transpose)
                return;
            section->transpose = ClampTranspose(value);
            if (control && OnApplyToAll)
                OnApplyToAll(kApplyTranspose, static_cast<float>(section->transpose));
        }
        else
        {
            // Ten points upward add 0.3, so a contour of 1.0 becomes 1.3 before it is limited.
            const float value = static_cast<float>(static_cast<double>(start.y - p.y) * 0.03 + c0);
            if (std::isnan(value) || value == section->contour)
                return;
            section->contour = ClampContour(value);
            if (control && OnApplyToAll)
                OnApplyToAll(kApplyContour, section->contour);
        }
        Changed();
    };
    MelodyEditorContext* context = EditorContext();
    MelodyEditorPanelPort* port = context != nullptr ? context->PanelPort() : nullptr;
    // The panel's port does the tracking while it is in a window; otherwise the element's own
    // window does.
    if (port != nullptr && port->InWindow())
        port->TrackMouse(step);
    else if (UIWindowBase* window = Window())
        window->TrackMouse([&step](PPoint p) { step(p); }, false, false);
    if (link->widget == nullptr)
        return;
    SectionWidget::SetCursor(this, SectionWidget::kCursorArrow);
}

void UITransformOptions::OpenVariationsList()
{
    UIElement* list = PrepareVariationsList();
    // The list is anchored to the menu icon, not to the point that was clicked.
    const PRect anchor = PosMenu();
    MelodyEditorContext* context = EditorContext();
    MelodyEditorPanelPort* port = context != nullptr ? context->PanelPort() : nullptr;
    if (port != nullptr)
        port->OpenAnchoredModalLayer(list, anchor, kListSide);
    else if (UIWindowBase* window = Window())
        window->OpenStandardModalLayer(anchor, static_cast<UISide>(kListSide), list, nullptr,
                                       UIWindowBase::MODAL_BUTTON_NONE, 0, {}, true, false, false,
                                       false);
    else
        delete list;
}

void UITransformOptions::MouseWheel(PPoint point, float delta, int modifiers)
{
    (void)modifiers;
    if (section == nullptr)
        return;
    const bool up = delta > 0.0f;
    const int sign = up ? 1 : -1;
    // The wheel sets the mirror when turned up and clears it when turned down. Unlike a click it
    // does not flip, so several wheel events in a row give a steady result.
    if (PosMirrorLR().Contains(point))
        section->mirror = (section->mirror & ~1) | (up ? 1 : 0);
    else if (PosMirrorTB().Contains(point))
        section->mirror = (section->mirror & ~2) | (up ? 2 : 0);
    else if (PosMoveLR().Contains(point))
        section->shift =
            ClampShift(static_cast<int64_t>(section->shift) + sign * kTicksPerSixteenth);
    else if (PosMoveTB().Contains(point))
        section->transpose = ClampTranspose(static_cast<int64_t>(section->transpose) + sign);
    else if (PosContour().Contains(point))
        section->contour = ClampContour(ClampContour(section->contour) + 0.1f * sign);
    else
        return;
    Changed();
}

void UITransformOptions::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    // The rectangles are worked out anew for each move because they depend on the current frame.
    // The hover flags passed along are the ones Render reads.
    PRect zones[kZones];
    for (int zone = 0; zone < kZones; zone++)
        zones[zone] = ZoneRect(zone);
    SectionWidget::MoveOverZones(this, point, transit, message, m_hover, zones, kZones, m_help);
}

void UITransformOptions::HelpWillShow(PPoint point)
{
    // Outside the zones the general text about variations is used. The help state is the same one
    // MouseMoved passes on, so both work on one record of the visit.
    const int zone = ZoneAt(point);
    SectionWidget::HelpOncePerVisit(this, zone >= 0 ? kHelp[zone] : kHelpElsewhere, m_help);
}
