/*
 * Draws a section's icons for delete, rest, add and clone, and carries out or passes on the
 * clicks. The Pos methods decide where an icon is and whether it exists at all, and drawing,
 * clicks, hover and help all ask them. Only the rest icon edits the section here; the others call
 * the owner. Adding and cloning are refused once the motives reach the limit, with a message that
 * depends on how often that has happened.
 */
#include "UIActionBar.h"

#include "BitmapsSVG.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PMessage.h"
#include "PText2.h"
#include "SectionWidgetCommon.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <cmath>

namespace
{
constexpr float kMargin = 4.0f;
// Compared with "greater than": with 7 motives one more may still be made, with 8 it is refused.
constexpr int kMaxMotives = 7;
constexpr uint32_t kDeleteHoverColour = 0xFFFF0000u;
constexpr uint32_t kHoverToken = 0x650000;
constexpr uint32_t kIconToken = 0x640000;
constexpr uint32_t kSelectedToken = 0x600000;
// Indexes of the hover flags. They must match the order of the zones in MouseMoved, which is not
// the order on screen: rest is 0 here but sits in slot 1.
enum Hover
{
    kRest,
    kDelete,
    kAdd,
    kClone
};

constexpr const char* kCannotAdd = "Cannot add more motives";
constexpr const char* kRefusals[3] = {
    "The number of motives is limited to 8.\nThe best melodies use typically 2-3 different "
    "shapes and rhythm patterns.",
    "You are not giving up...", "Use only 2-3 with variations for the best results."};

uint32_t Resolve(uint32_t token)
{
    UIColorManager* colours = UIColorManager::Default();
    return colours != nullptr ? colours->GetRGBColor(token) : token;
}

float FontHeight(PFont* font)
{
    return font != nullptr ? static_cast<float>(font->GetHeight(nullptr, nullptr, nullptr)) : 0.0f;
}
} // namespace

// Static, so all bars share the counts and a bar built anew carries on from them. Adding and
// cloning are counted apart.
std::atomic<int32_t> UIActionBar::addTries{0};
std::atomic<int32_t> UIActionBar::cloneTries{0};

UIActionBar::UIActionBar(Section* s, int, bool, PFont* font)
    : UIElement(UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1,
                64000, 1, 64000, 0, 0),
      section(s), m_font(font), m_iconStep(FontHeight(font))
{
    SectionWidget::Setup(this);
}

UIActionBar::~UIActionBar()
{
    // Still null if the bar was never drawn, which delete accepts.
    delete m_text;
}

const char* UIActionBar::RefusalText(int32_t k)
{
    // Counts start at 0, so the first refusal is the plain text, the next three take the entries
    // in order, and from 4 on the plain text returns.
    return k >= 1 && k <= 3 ? kRefusals[k - 1] : kCannotAdd;
}

PRect UIActionBar::Slot(int slot) const
{
    const float h = FontHeight(m_font);
    const PRect frame = Frame();
    // Slots are fixed places: with a step of 16, slot 2 starts 4 + 32 = 36 from the frame's left.
    // A hidden icon leaves a gap and the others do not move.
    const float left = frame.left + kMargin + static_cast<float>(slot) * m_iconStep;
    const float top = frame.top + std::floor((frame.Height() - h) / 2.0f);
    return PRect(left, top, left + h, top + h);
}

PRect UIActionBar::PosDelete() const
{
    // The invalid rectangle both hides the icon and keeps it from being clicked, so the only
    // section cannot be deleted.
    return singleSection ? PRect(0, 0, -1, -1) : Slot(0);
}

PRect UIActionBar::PosRest() const
{
    // A section that is already a rest has nothing to mute.
    return section != nullptr && section->motive != 0 ? Slot(1) : PRect(0, 0, -1, -1);
}

PRect UIActionBar::PosAdd() const
{
    // Offered even at the limit, so that a click can explain the refusal.
    return Slot(2);
}

PRect UIActionBar::PosClone() const
{
    return section != nullptr && section->motive != 0 ? Slot(3) : PRect(0, 0, -1, -1);
}

void UIActionBar::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    SectionWidget::ClipScope clip(bitmap, this);
    SectionWidget::DrawFrame(bitmap, Frame(), SectionWidget::WindowBackground());
    // Made at the first drawing and then reused for each text icon, with markup and colour set
    // anew every time.
    if (m_text == nullptr)
        m_text = new PText2("", m_font);
    auto drawText = [&](const PRect& r, const char* markup, uint32_t colour)
    {
        if (!r.IsValid())
            return;
        m_text->SetText(markup);
        m_text->SetColor(colour);
        m_text->Render(bitmap, r.LeftTop());
    };
    const uint32_t hover = Resolve(kHoverToken);
    const uint32_t icon = Resolve(kIconToken);
    drawText(PosAdd(), "['(+)o']", m_hover[kAdd] ? hover : icon);
    drawText(PosClone(), "['copy']", m_hover[kClone] ? hover : icon);
    const PRect rest = PosRest();
    const int size = static_cast<int>(rest.Height());
    // The size test also covers a missing font, whose height counts as 0.
    if (rest.IsValid() && size > 0)
        DrawCachedSVGImage(p_fourcc("rest"), m_hover[kRest] ? hover : Resolve(kSelectedToken), size,
                           0, *bitmap, rest.LeftTop());
    drawText(PosDelete(), "['clea']", m_hover[kDelete] ? kDeleteHoverColour : icon);
}

void UIActionBar::Refuse(std::atomic<int32_t>& tries)
{
    // One step: refusals on two windows' threads at once each get their own
    // count.
    const int32_t k = tries.fetch_add(1);
    // The count has already moved on, even if the bar is in no window and shows nothing.
    if (UIWindowBase* window = Window())
        window->AddAnimatedErrorMessageV2(RefusalText(k));
}

void UIActionBar::MouseDown(PPoint point, int buttons, int, int)
{
    // Must return at once when handled: the menu callback may have deleted this bar.
    if (SectionWidget::PressOnMenuOrHandle(this, point, buttons, section, OnContextMenu))
        return;
    Section* s = section;
    // PosRest is a real slot only when there is a section with a motive, so s is not null in this
    // branch.
    if (PosRest().Contains(point))
    {
        s->motive = 0;
        s->rhythm = 0;
        // With motive 0 the rest and clone icons disappear, so the bar needs a repaint.
        Invalidate();
        if (OnChanged)
            OnChanged(s);
    }
    else if (PosDelete().Contains(point))
    {
        if (OnDelete)
            OnDelete(s);
    }
    else if (PosAdd().Contains(point))
    {
        if (motives > kMaxMotives)
            Refuse(addTries);
        else if (OnAdd)
            OnAdd(s);
    }
    else if (PosClone().Contains(point))
    {
        if (motives > kMaxMotives)
            Refuse(cloneTries);
        else if (OnClone)
            OnClone(s);
    }
}

void UIActionBar::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    // In the order of the Hover values, since MoveOverZones writes flag i for zone i.
    const PRect icons[4] = {PosRest(), PosDelete(), PosAdd(), PosClone()};
    SectionWidget::MoveOverZones(this, point, transit, message, m_hover, icons, 4,
                                 m_rememberedHelp);
}

void UIActionBar::HelpWillShow(PPoint point)
{
    // Stays in use where the point is on no icon. Each icon has its own text, so moving between
    // icons brings up new help within the same visit.
    const char* text =
        "[b]Melody section[/b]\n\nRight-click for context menu where you can insert new sections.";
    if (PosRest().Contains(point))
        text = "Rest (mute this section)";
    else if (PosDelete().Contains(point))
        text = "Delete section.\nThis will make the melody shorter.";
    else if (PosAdd().Contains(point))
        text = "Create new motive for this section";
    else if (PosClone().Contains(point))
        text = "Clone motive for editing";
    SectionWidget::HelpOncePerVisit(this, text, m_rememberedHelp);
}
