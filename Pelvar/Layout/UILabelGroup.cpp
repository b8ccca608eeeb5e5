/*
 * Places a caption beside, above or instead of nothing next to one child, and paints the caption.
 * Measuring feeds the bottom-to-top pass, which derives the group's limits; the top-to-bottom pass
 * then picks the display state for the real width, and Render and the next bottom-to-top pass
 * follow that state. Three dividers are kept apart: the configured one stays as given, the
 * requested one may be replaced by a column shared with siblings, and the actual one is what
 * layout uses. The shared column must be set before the groups run their bottom-to-top pass.
 */
#include "UILabelGroup.h"

#include "PColorSpace.h"
#include "PFontEngine.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr UIFlags kLabelGroupFlags = UI_WILL_DRAW | UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE |
                                     UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT;

// The gap between the caption and the child.
constexpr float kCaptionGap = 8.0f;

float Larger(float a, float b)
{
    return a > b ? a : b;
}

float Smaller(float a, float b)
{
    return a < b ? a : b;
}

// Into [lo, hi]; the maximum wins when they cross.
float ClampMaxWins(float value, float lo, float hi)
{
    return Smaller(Larger(value, lo), hi);
}

struct ChildLimits
{
    float minW = 0, maxW = 0, minH = 0, maxH = 0, prefW = 0, prefH = 0;
};

// In the top-to-bottom pass this reads what the child's last bottom-to-top pass left behind, so
// that pass must have run first.
ChildLimits LimitsOf(const UIElement* child)
{
    ChildLimits l;
    child->GetSizeLimits(&l.minW, &l.maxW, &l.minH, &l.maxH);
    child->GetPreferredSize(&l.prefW, &l.prefH);
    return l;
}

} // namespace

UILabelGroup::UILabelGroup(const char* caption, float divider, UIElement* child, int options,
                           PFont* font, unsigned colour)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kLabelGroupFlags, 1, 64000, 1, 1024, 0, 0),
      m_captionColour(colour)
{
    Construct(caption, divider, child, options, font);
}

UILabelGroup::UILabelGroup(const char* caption, UIElement* child, float divider, int options,
                           PFont* font, unsigned colour)
    : UILabelGroup(caption, divider, child, options, font, colour)
{
}

UILabelGroup::UILabelGroup(const PString& caption, unsigned colour)
    : UILabelGroup(caption.String(), kLabelGroupCaptionWidthDivider, nullptr, 0, nullptr, colour)
{
}

void UILabelGroup::Construct(const char* caption, float divider, UIElement* child, int options,
                             PFont* font)
{
    // SetupAutomaticDividers casts to this class on the strength of this group kind, so it must be
    // set on every label group.
    SetGroupKind(LABEL_GROUP);
    SetSizeLimits(1, 64000, 1, 1024, 0, 0);
    m_configuredDivider = divider;
    // Starts equal to the configured divider. Only SetupAutomaticDividers changes it later, which
    // leaves the configured value intact for recognising automatic groups again.
    m_requestedDivider = divider;
    m_options = options;
    m_caption = new PText2(caption, font, m_captionColour);
    if (child != nullptr)
        AddElement(child, -1, true);
}

UILabelGroup::~UILabelGroup()
{
    // The caption is not a child element, so nothing else frees it.
    delete m_caption;
}

PString UILabelGroup::Label() const
{
    return PString(m_caption->Text());
}

void UILabelGroup::SetLabel(const char* text, bool invalidate)
{
    const char* current = m_caption->Text();
    // A null text counts as empty, so setting null on an empty caption changes nothing.
    if (std::strcmp(text != nullptr ? text : "", current != nullptr ? current : "") == 0)
        return;
    UIWindowBase* window = Window();
    if (window != nullptr)
    {
        // If the lock is refused, the old caption stays and nothing is invalidated. Without a
        // window there is no lock to take.
        if (!window->LockViewHierarchy())
            return;
        m_caption->SetText(text);
        window->UnlockViewHierarchy();
    }
    else
    {
        m_caption->SetText(text);
    }
    if (invalidate)
        Invalidate(false);
}

void UILabelGroup::MeasureCaption()
{
    m_captionWidth = static_cast<float>(m_caption->Width());
    // Render tests the same option: a caption given a button's height is also drawn with the
    // button's text offset. Change both together.
    if (m_options & kLabelGroupOwnTextHeight)
        m_captionHeight = static_cast<float>(m_caption->Height());
    else
        m_captionHeight = PFontEngine::Default()->GetStandardButtonHeight();
}

float UILabelGroup::GetActualDivider()
{
    MeasureCaption();
    // Also stores the result in m_actualDivider. With a caption 50 wide, a configured 100 gives
    // 100, while 30, -1 and -2 all give 58.
    m_actualDivider = Larger(m_configuredDivider, m_captionWidth + kCaptionGap);
    return m_actualDivider;
}

UILabelGroup::DisplayState UILabelGroup::State() const
{
    // Hidden is tested first because m_captionAbove says nothing about a caption that is not
    // shown.
    if (!m_captionShown)
        return kCaptionHidden;
    return m_captionAbove ? kCaptionAbove : kCaptionBeside;
}

// Works in two passes: the first finds the widest divider among all label groups, fixed ones
// included, and the second hands it to the automatic ones only. Automatic captions 40 and 72 wide
// beside a fixed divider of 100 give 48, 80 and 100, so both automatic groups request 100. Each
// call starts from the configured dividers and fresh measurements, so the column can shrink again.
void UILabelGroup::SetupAutomaticDividers(UIElement* parent)
{
    if (parent == nullptr)
        return;
    const int n = parent->CountChildren();
    float common = 0.0f;
    bool anyAutomatic = false;
    bool first = true;
    for (int i = 0; i < n; i++)
    {
        UIElement* child = parent->ChildAt(i);
        if (child == nullptr || child->GroupKind() != LABEL_GROUP)
            continue;
        auto* group = static_cast<UILabelGroup*>(child);
        const float divider = group->GetActualDivider();
        common = first ? divider : Larger(common, divider);
        first = false;
        if (group->m_configuredDivider == kLabelGroupAutomaticDivider)
            anyAutomatic = true;
    }
    // Without an automatic group there is nobody to share with, and the requested dividers stay as
    // they are.
    if (!anyAutomatic)
        return;
    for (int i = 0; i < n; i++)
    {
        UIElement* child = parent->ChildAt(i);
        if (child == nullptr || child->GroupKind() != LABEL_GROUP)
            continue;
        auto* group = static_cast<UILabelGroup*>(child);
        if (group->m_configuredDivider == kLabelGroupAutomaticDivider)
            group->m_requestedDivider = common;
    }
}

void UILabelGroup_SetupAutomaticDividersForChildren(UIElement* parent)
{
    UILabelGroup::SetupAutomaticDividers(parent);
}

void UILabelGroup::CalculateLayoutBottomToTop()
{
    // Read before anything below overwrites it. A negative value means no size has been worked out
    // yet, which selects the first-time branch.
    const float rememberedPreferredWidth = m_preferredWidth;
    MeasureCaption();
    const float cw = m_captionWidth;
    const float ch = m_captionHeight;

    UIElement* child = ChildAt(0);
    ChildLimits c;
    if (child != nullptr)
    {
        child->CalculateLayoutBottomToTop();
        c = LimitsOf(child);
    }

    // On later passes the limits follow the display state that the last top-to-bottom pass chose;
    // that choice is not revisited here.
    if (rememberedPreferredWidth >= 0.0f)
    {
        if (child == nullptr)
        {
            // Exactly the caption's size: no gap, in every limit.
            m_minWidth = m_maxWidth = m_savedMinWidth = m_savedMaxWidth = m_preferredWidth = cw;
            m_minHeight = m_maxHeight = m_savedMinHeight = m_savedMaxHeight = m_preferredHeight =
                ch;
        }
        else if (!m_captionShown)
        {
            m_minWidth = c.minW;
            m_maxWidth = c.maxW;
            m_minHeight = c.minH;
            m_maxHeight = c.maxH;
            m_preferredWidth = c.prefW;
            m_preferredHeight = c.prefH;
        }
        else if (!m_captionAbove)
        {
            // Beside the child, widths add up and heights take the larger. With divider 58, a
            // child of minimum 100 by 24 and a caption 20 high, the minimum is 158 by 24.
            m_minWidth = c.minW + m_actualDivider;
            m_maxWidth = c.maxW + m_actualDivider;
            m_minHeight = Larger(ch, c.minH);
            m_maxHeight = Larger(ch, c.maxH);
            m_preferredHeight = Larger(ch, c.prefH);
            m_preferredWidth = m_actualDivider + c.prefW;
        }
        else
        {
            m_minWidth = Larger(c.minW, cw);
            // The smaller of the two, as the layout has always done.
            m_maxWidth = Smaller(c.maxW, cw);
            m_minHeight = c.minH + ch;
            m_maxHeight = c.maxH + ch;
            m_preferredWidth = Larger(cw, c.prefW);
            m_preferredHeight = ch + c.prefH;
        }
    }
    else
    {
        // The first pass assumes the caption is beside the child, since no width is known yet.
        m_captionShown = true;
        m_captionAbove = false;
        m_actualDivider = Larger(m_requestedDivider, cw + kCaptionGap);
        if (child != nullptr)
        {
            m_preferredWidth = c.prefW + m_actualDivider;
            m_minHeight = Larger(ch, c.minH);
            m_maxHeight = Larger(ch, c.maxH);
            m_preferredHeight = Larger(ch, c.prefH);
            // The minimum must allow for the fallback, or the group could not become narrow enough
            // to use it. With caption 50, divider 58 and child minimum 100, it is 100 when hiding,
            // max(50, 100) = 100 when above, and 158 otherwise. Hiding wins if both bits are set.
            if (m_options & kLabelGroupFallbackHides)
                m_minWidth = c.minW;
            else if (m_options & kLabelGroupFallbackAbove)
                m_minWidth = Larger(cw, c.minW);
            else
                m_minWidth = m_actualDivider + c.minW;
        }
        else
        {
            m_preferredWidth = m_actualDivider;
            m_minHeight = m_maxHeight = m_preferredHeight = Larger(ch, 0.0f);
            if (m_options & kLabelGroupFallbackHides)
                m_minWidth = 0.0f;
            else if (m_options & kLabelGroupFallbackAbove)
                m_minWidth = Larger(cw, 0.0f);
            else
                m_minWidth = m_actualDivider;
        }
    }
    ApplyLayoutPostProcessing();
}

bool UILabelGroup::CalculateLayoutTopToBottom(float width, float height)
{
    UIElement* child = ChildAt(0);
    if (child == nullptr)
        return false;
    // Kept for the return value, since the state is chosen anew below.
    const bool wasShown = m_captionShown;
    const bool wasAbove = m_captionAbove;
    const float cw = m_captionWidth;
    const float ch = m_captionHeight;
    const ChildLimits c = LimitsOf(child);

    if (m_options != 0)
    {
        // The room is what is left once the child has its minimum. Take caption 50, child minimum
        // 100, no wider divider requested and the narrow fallback on, so need is 58. Width 170
        // leaves 70 and the divider is 58; width 154 leaves 54 and the gap shrinks to 4; width 140
        // leaves 40, less than the caption, and the fallback applies.
        const float room = width - c.minW;
        const float need = Larger(cw + kCaptionGap, m_requestedDivider);
        // Starting from beside on every pass lets the caption return when the group gets wider.
        m_captionShown = true;
        m_captionAbove = false;
        if (room >= need || !(m_options & kLabelGroupNarrowFallback))
        {
            m_actualDivider = need;
        }
        else if (cw > room)
        {
            if (m_options & kLabelGroupFallbackHides)
            {
                m_captionShown = false;
                m_actualDivider = 0.0f;
            }
            else if (m_options & kLabelGroupFallbackAbove)
            {
                m_captionAbove = true;
                m_actualDivider = 0.0f;
            }
            else
            {
                // With neither fallback bit set, the caption keeps its full column even though the
                // child's minimum no longer fits beside it.
                m_actualDivider = cw + kCaptionGap;
            }
        }
        else
        {
            m_actualDivider = room;
        }
    }
    else
    {
        // The negative special dividers end up at the caption width plus the gap, as does one that
        // is too small: for a caption of 50, a requested 30 gives 58 and 100 stays 100.
        m_actualDivider = m_requestedDivider;
        if (m_requestedDivider < 0.0f || m_requestedDivider < cw + kCaptionGap)
            m_actualDivider = cw + kCaptionGap;
    }

    // The height limits are redone because the state may differ from the one the bottom-to-top
    // pass assumed. With caption height 20 and child minimum 24, the minimum is 44 above and 24
    // beside or hidden.
    float childHeight = height;
    float offset = 0.0f;
    if (!m_captionShown)
    {
        m_minHeight = c.minH;
        m_maxHeight = c.maxH;
    }
    else if (m_captionAbove)
    {
        m_minHeight = c.minH + ch;
        m_maxHeight = c.maxH + ch;
        childHeight = height - ch;
        offset = ch;
    }
    else
    {
        m_minHeight = Larger(ch, c.minH);
        m_maxHeight = Larger(ch, c.maxH);
    }

    // The divider is 0 when the caption is above or hidden, so the child then starts at the left
    // edge. The move comes before the child's own pass because a group places its contents from
    // its frame.
    child->MoveTo(PPoint(m_frame.left + m_actualDivider, m_frame.top + offset), false);
    // The child may get less than the space left, when its maximum is smaller, or more, when its
    // minimum is larger. Its own pass receives the clamped size so that it agrees with its frame.
    const float w = ClampMaxWins(width - m_actualDivider, c.minW, c.maxW);
    const float h = ClampMaxWins(childHeight, c.minH, c.maxH);
    child->ResizeTo(w, h, false);
    const bool again = child->CalculateLayoutTopToBottom(w, h);
    // True reports that the caption changed state here or that the child asked for the same; such
    // a change alters the group's height limits.
    return again || wasShown != m_captionShown || wasAbove != m_captionAbove;
}

void UILabelGroup::Render(PBufferWindow* bitmap)
{
    if (!m_captionShown || bitmap == nullptr)
        return;
    const PPoint position = DataPosition();
    // Rounds to whole points with an exact half going down: 10.5 becomes 10 and 10.6 becomes 11.
    PPoint point(std::floor(m_frame.left + position.x + 0.499f),
                 std::floor(m_frame.top + position.y + 0.499f));
    if (!(m_options & kLabelGroupOwnTextHeight))
    {
        float textOffset = 0.0f;
        PFontEngine::Default()->GetStandardButtonHeight(&textOffset);
        point.y += textOffset;
    }
    // Resolved at each paint, so a caption colour given as a token follows the theme. The disabled
    // shade is computed by the window, hence the test for one.
    uint32_t colour = UIColorManager::Default()->GetRGBColor(m_captionColour);
    if (!IsEnabled() && Window() != nullptr)
        colour = Window()->MakeDisabledColor(colour);
    m_caption->SetColor(colour);
    m_caption->Render(bitmap, point);
}

// ---- The element tree's labelled add ----

UIElement* UIElement::AddElement(const char* caption, UIElement* child, int divider)
{
    auto* group = new UILabelGroup(caption, static_cast<float>(divider), child, 0, nullptr,
                                   kLabelGroupCaptionColour);
    // Refused (a child with a parent, or no lock): the caller keeps its
    // element, and no empty group is added.
    const bool wrapped = child == nullptr || group->ChildAt(0) == child;
    if (!wrapped || AddElement(group, -1, false) == nullptr)
    {
        // The child must be detached first, because deleting the group would delete it too and the
        // caller still owns it. If wrapping failed, the group does not hold the child and there is
        // nothing to detach.
        if (wrapped && child != nullptr)
            group->DetachAllChildren();
        delete group;
        return nullptr;
    }
    return group;
}
