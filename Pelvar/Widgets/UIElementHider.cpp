/*
 * A click runs from MouseDown to DoOpen, which flips the flag, reports it through the caller's
 * int, changes the target's visibility and requests layout and repaint; Render picks its triangle
 * from the same flag. Target and int are held as raw pointers, so both must stay valid until
 * SetTarget replaces them.
 */
#include "UIElementHider.h"

#include "PFont.h"
#include "PFontEngine.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIWindowBase.h"

UIElementHider::UIElementHider(UIElement* target, bool open, int* stateOut, PFont* font)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1, 64000,
                1, 64000, 1, 0),
      m_target(target), m_open(open), m_stateOut(stateOut)
{
    if (m_target != nullptr)
        m_target->SetFlags(m_target->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    float size = 0.0f;
    if (font != nullptr)
    {
        int ascent = 0, descent = 0, gap = 0;
        font->GetHeight(&ascent, &descent, &gap);
        // Descent counts as negative here: ascent 12 and descent -3 give 15. The line gap is left
        // out.
        size = float(ascent - descent);
    }
    else if (PFontEngine* engine = PFontEngine::Default())
    {
        size = engine->GetStandardStringHeight();
    }
    // The triangles get the size cut to a whole number, the layout rules the exact one: 14.6 asks
    // for 14 but reserves 14.6.
    UIList::GetStandardExpandTriangle(m_expanded, m_collapsed, int(size));
    AddLayoutRuleForceHeight(size);
    AddLayoutRuleForceWidth(size);
}

// The triangles belong to the icon cache.
UIElementHider::~UIElementHider() = default;

void UIElementHider::SetTarget(UIElement* target, bool open, int* stateOut)
{
    // The previous target keeps its layout flag and visibility, and the new int is first written
    // at the next toggle.
    m_target = target;
    m_open = open;
    m_stateOut = stateOut;
    if (m_target != nullptr)
        m_target->SetFlags(m_target->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
}

void UIElementHider::DoOpen(bool open)
{
    // Without a target the flag stays unchanged too, so the triangle does not flip.
    if (open == m_open || m_target == nullptr)
        return;
    m_open = open;
    if (m_stateOut != nullptr)
        *m_stateOut = open ? 1 : 0;
    {
        AutoLockAndDisableUpdates lock(Window(), true);
        if (open)
        {
            m_target->CalculateLayoutBottomToTop();
            m_target->Show();
        }
        else
        {
            m_target->Hide();
        }
    }
    Invalidate(false);
    m_target->InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
    if (UIElement* root = m_target->FindRoot())
        root->Invalidate(false);
}

void UIElementHider::MouseDown(PPoint point, int, int, int)
{
    PRect inner = Frame();
    inner.InsetBy(2, 2);
    if (inner.Contains(point))
        DoOpen(!m_open);
}

void UIElementHider::Render(PBufferWindow* bitmap)
{
    PBufferWindow* triangle = m_open ? m_expanded : m_collapsed;
    if (bitmap != nullptr && triangle != nullptr)
        UIListItem::RenderTriangle(bitmap, triangle, Frame(), m_open);
}
