/*
 * Lays out children in four ways: wrapped rows, fixed tab stops, one visible page, and row groups
 * built on demand. Layout takes two passes that communicate through stored sizes.
 * CalculateLayoutBottomToTop measures the children and sets the container's limits and preferred
 * size; CalculateLayoutTopToBottom then places the children from those sizes, so measuring has to
 * come first. A placing pass can return true to report an unsettled layout: the selector group
 * answers that from a nested group by measuring and placing it again, and the auto group returns
 * it after replacing its row elements.
 */
#include "UILayoutContainers.h"

#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "UIBackground.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <cmath>
#include <cstring>

namespace
{

// Handed to UIColorManager to get the fill colour of a selector group without children.
constexpr uint32_t kWindowBackgroundToken = 0xF00000;
// How often the selector group lets its active child settle.
constexpr int kSelectorSettleRounds = 10;

float Larger(float a, float b)
{
    // When a is NaN the comparison is false and b comes back; a NaN in b is returned as well.
    return a > b ? a : b;
}

float Smaller(float a, float b)
{
    return a < b ? a : b;
}

// Into [lo, hi]; the minimum wins when they cross.
float ClampMinWins(float value, float lo, float hi)
{
    // With value 50, lo 40 and hi 30, the upper bound first gives 30 and the lower bound then
    // raises it to 40.
    return Larger(Smaller(value, hi), lo);
}

// Into [lo, hi]; the maximum wins when they cross.
float ClampMaxWins(float value, float lo, float hi)
{
    // The same 50, 40 and 30 end at 30 here, because the upper bound is applied last.
    return Smaller(Larger(value, lo), hi);
}

// Children that fold themselves away take no room in these containers.
bool IsExcluded(const UIElement* child, const UIElement* container)
{
    // Both conditions are needed: a hidden child without the flag keeps its place in the layout.
    // The cast is there because IsHiddenComparedTo takes a non-const pointer.
    return (child->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) &&
           child->IsHiddenComparedTo(const_cast<UIElement*>(container));
}

bool IsGroup(const UIElement* element)
{
    // Any kind other than UI_NOT_GROUP counts, including the kinds these containers give
    // themselves, so nested containers get their own passes.
    return element->GroupKind() != UI_NOT_GROUP;
}

bool IsAutoGroupElement(const UIElement* element)
{
    // Compared by content rather than by pointer; an element without a name is never taken for one
    // of the auto group's own.
    return element->Name() != nullptr && std::strcmp(element->Name(), kAutoGroupElementName) == 0;
}

PPoint PreferredSize(const UIElement* element)
{
    float w = 0, h = 0;
    element->GetPreferredSize(&w, &h);
    return PPoint(w, h);
}

} // namespace

// ---- Wrapping row ----

UIHorizontalGroupWithVerticalExpansion::UIHorizontalGroupWithVerticalExpansion(
    float defaultWidth, UIHGWVE_Flags options)
    : UIElement(UI_NOT_GROUP, nullptr, 0, 0), m_defaultWidth(defaultWidth), m_options(options)
{
    // The base constructor receives UI_NOT_GROUP, so the kind has to be set here. From then on
    // IsGroup holds for the row, and an enclosing container runs both passes on it instead of
    // treating it as a plain element.
    SetGroupKind(UI_WRAPPING_ROW);
}

UIHorizontalGroupWithVerticalExpansion::~UIHorizontalGroupWithVerticalExpansion() = default;

namespace
{

// The size a wrapping row works with for one child: a group's own pass, a
// plain element's preferred size (computed on the first pass or when
// missing). A pair's partner takes its current frame size after the first
// pass.
PPoint MeasureRowChild(UIElement* child, bool firstPass, bool partner)
{
    // A group is measured in every pass, since its size depends on its own children and these may
    // have changed.
    if (IsGroup(child))
    {
        child->CalculateLayoutBottomToTop();
        return PreferredSize(child);
    }
    if (firstPass)
    {
        child->CalculatePreferredSize();
        return PreferredSize(child);
    }
    // The current frame becomes the preferred size, so a partner that was resized after the first
    // pass keeps that size: the placing pass reads the preferred size when it positions the
    // partner.
    if (partner)
    {
        const PRect frame = child->Frame();
        child->SetPreferredSize(frame.Width(), frame.Height());
        return PPoint(frame.Width(), frame.Height());
    }
    PPoint size = PreferredSize(child);
    // A width of zero or less counts as missing, so the size is computed once more; any other
    // stored size is reused as it is.
    if (size.x <= 0.0f)
    {
        child->CalculatePreferredSize();
        size = PreferredSize(child);
    }
    return size;
}

} // namespace

// Walks the children as the placing pass will, but only adds up rows, because the height of the
// row group follows from where the children wrap.
void UIHorizontalGroupWithVerticalExpansion::CalculateLayoutBottomToTop()
{
    const float remembered = m_preferredWidth;
    // A negative preferred width means that nothing was measured yet. The assignment near the end
    // replaces it, which ends the first-pass treatment.
    const bool firstPass = remembered < 0.0f;
    const float frameWidth = m_frame.Width();
    const float w = frameWidth < 10.0f ? m_defaultWidth : frameWidth;
    // The edge is relative to the group, like x. With w 200 and margins of 10 on both sides it
    // lies at 190. When the margins exceed the width it falls back to the left margin instead of
    // passing it.
    const float right = m_marginLeft + Larger(0.0f, w - m_marginLeft - m_marginRight);
    const float gap = m_minimumViewDistance;
    const bool pairs = (m_options & UIHGWVE_PAIRS) != 0;

    float x = m_marginLeft;
    float y = m_marginTop;
    float rowHeight = 0.0f;
    // A row that holds nothing yet never wraps: a child wider than the
    // whole row would otherwise leave an empty row above it.
    auto place = [&](float width, float height)
    {
        // With right at 190, a left margin of 10, a gap of 10 and children 80 wide, x runs from 10
        // to 100 to 190. The second child ends at 180 and stays; the third would end at 270 and
        // starts a new row.
        if (x > m_marginLeft && x + width > right)
        {
            y = y + rowHeight + gap;
            x = m_marginLeft;
            rowHeight = 0.0f;
        }
        rowHeight = Larger(rowHeight, height);
        x = x + width + gap;
    };

    const int n = CountChildren();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = ChildAt(i);
        // Pairs are formed by child index, not by visible position. When the first of a pair is
        // excluded, the second arrives here with an odd index, finds no partner and is placed
        // alone.
        if (IsExcluded(child, this))
            continue;
        const PPoint size = MeasureRowChild(child, firstPass, false);
        UIElement* partner = pairs && i % 2 == 0 ? ChildAt(i + 1) : nullptr;
        if (partner == nullptr || IsExcluded(partner, this))
        {
            // The excluded partner is stepped over, so that the next child measured is again the
            // first of a pair.
            if (pairs && partner != nullptr)
                i++;
            place(size.x, size.y);
            continue;
        }
        const PPoint other = MeasureRowChild(partner, firstPass, true);
        // The pair wraps as a unit: both widths and the gap between them must fit, or both move to
        // the next row.
        if (x > m_marginLeft && x + size.x + gap + other.x > right)
        {
            y = y + rowHeight + gap;
            x = m_marginLeft;
            rowHeight = 0.0f;
        }
        x = x + size.x + other.x + gap + gap;
        rowHeight = Larger(rowHeight, Larger(size.y, other.y));
        // The partner has been placed together with its first child and must not be measured a
        // second time.
        i++;
    }

    const float contentHeight = y + rowHeight;
    // Minimum and maximum are set equal to the preferred height, so the parent has no freedom to
    // stretch or squeeze the rows.
    m_minHeight = m_maxHeight = m_preferredHeight = contentHeight;
    m_preferredWidth = firstPass ? m_defaultWidth : frameWidth;
    ApplyLayoutPostProcessing();
}

// Places the children with the sizes left by the measuring pass. It returns true as soon as the
// rows run out of height or a nested group reports true, and then the children that follow are not
// moved in this call.
bool UIHorizontalGroupWithVerticalExpansion::CalculateLayoutTopToBottom(float width, float height)
{
    // The right edge of the width given: a root is resized only after its
    // passes, so its frame may still be the old one.
    const float right = m_frame.left + width;
    const float available = Larger(0.0f, height - m_marginTop - m_marginBottom);
    const float gap = m_minimumViewDistance;
    const bool pairs = (m_options & UIHGWVE_PAIRS) != 0;
    float x = m_marginLeft;
    float y = m_marginTop;
    float rowHeight = 0.0f;

    const int n = CountChildren();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = ChildAt(i);
        if (IsExcluded(child, this))
            continue;
        // Wrapping is decided on the sizes the children are about to get,
        // as the size pass measured them.
        const PPoint size = PreferredSize(child);
        // Without pairs each child decides for itself; with pairs only the even index decides, for
        // both children.
        bool wrap;
        if (!pairs)
        {
            wrap = m_frame.left + x + size.x > right;
        }
        else if (i % 2 == 0)
        {
            UIElement* partner = ChildAt(i + 1);
            const float partnerWidth = partner != nullptr ? PreferredSize(partner).x : 0.0f;
            wrap = m_frame.left + x + size.x + gap + partnerWidth > right;
        }
        else
        {
            // The second of a pair stays beside the first, even if it reaches past the right edge.
            wrap = false;
        }
        // The first child of a row is never wrapped, so a child wider than the group cannot
        // produce an empty row.
        if (wrap && x > m_marginLeft)
        {
            y = y + rowHeight + gap;
            x = m_marginLeft;
            rowHeight = 0.0f;
            if (y >= available)
                return true;
        }
        // A nested group lays out its own children before it is moved and resized here.
        if (IsGroup(child) && child->CalculateLayoutTopToBottom(size.x, size.y))
            return true;
        child->MoveTo(PPoint(m_frame.left + x, m_frame.top + y), false);
        child->ResizeTo(size.x, size.y, false);
        const PRect frame = child->Frame();
        // Advances by the width the child has after ResizeTo, not by the width asked for, so the
        // next child follows the real edge.
        x = x + frame.Width() + gap;
        rowHeight = Larger(rowHeight, frame.Height());
    }
    // Rows that leave height unused also give true. Rows ending at 60 give true for an available
    // height of 100 and false for 60.
    return y + rowHeight < available;
}

// ---- Tab stops ----

UITabulatorGroup::UITabulatorGroup() : UIElement(UI_NOT_GROUP, nullptr, 0, 0)
{
    // Both passes test this kind before they use the tab stops.
    SetGroupKind(UI_TABULATOR_GROUP);
}

UITabulatorGroup::~UITabulatorGroup() = default;

UITabulatorGroup* UITabulatorGroup::AddTabStop(int x)
{
    // Stops are appended without sorting, so they have to be added from left to right. Returning
    // the group allows calls to be chained.
    m_tabStops.AddItem(x);
    return this;
}

void UITabulatorGroup::CalculateLayoutBottomToTop()
{
    const float hm = m_marginLeft + m_marginRight;
    const float vm = m_marginTop + m_marginBottom;
    ui_layout_sums s;
    CalculateChildrenAndCollectMinMaxSizes(m_preferredWidth < 0.0f, s);
    s.sumMinW += hm, s.sumMaxW += hm, s.sumPrefW += hm;
    s.maxMinW += hm, s.maxMaxW += hm, s.maxPrefW += hm, s.minMaxW += hm;
    s.sumMinH += vm, s.sumMaxH += vm, s.sumPrefH += vm;
    s.maxMinH += vm, s.maxMaxH += vm, s.maxPrefH += vm, s.minMaxH += vm;

    // The width comes from the stops, not from the children before the last. With stops 0, 100 and
    // 200 and a third child of maximum 300 and preferred 150, the minimum is 200, the maximum 500
    // and the preferred width 350.
    if (m_groupKind == UI_TABULATOR_GROUP)
    {
        const int stops = m_tabStops.CountItems();
        const float last = stops > 0 ? static_cast<float>(m_tabStops.ItemAt(stops - 1)) : 0.0f;
        m_minWidth = last;
        UIElement* lastColumn = stops > 0 ? ChildAt(stops - 1) : nullptr;
        // Without stops, or with fewer children than stops, no child limits the last column: it
        // may grow up to the fixed maximum and prefers 200 beyond the last stop.
        if (lastColumn == nullptr)
        {
            m_maxWidth = 64000.0f;
            m_preferredWidth = last + 200.0f;
        }
        else
        {
            float maxW = 0, prefW = 0;
            lastColumn->GetSizeLimits(nullptr, &maxW, nullptr, nullptr);
            lastColumn->GetPreferredSize(&prefW, nullptr);
            m_maxWidth = last + maxW;
            m_preferredWidth = last + prefW;
        }
    }

    m_minHeight = s.maxMinH;
    m_maxHeight = s.maxMaxH;
    // The lowest of the children's maxima applies, but never less than the largest minimum. Maxima
    // of 30 and 50 with minima of 10 give 30.
    if (m_flags & UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS)
        m_maxHeight = Larger(s.maxMinH, s.minMaxH);
    m_preferredHeight = s.maxPrefH;

    const int n = CountChildrenNotHidden();
    // One gap goes between neighbouring visible children. Three of them with a gap of 4 add 8 to
    // each of the three widths.
    if (n > 1)
    {
        const float gaps = static_cast<float>(n - 1) * m_minimumViewDistance;
        m_minWidth += gaps;
        m_maxWidth += gaps;
        m_preferredWidth += gaps;
    }
    ApplyLayoutPostProcessing();
}

bool UITabulatorGroup::CalculateLayoutTopToBottom(float width, float height)
{
    (void)width;
    const int n = CountChildren();
    if (m_flags & UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT)
        for (int i = 0; i < n; i++)
            ChildAt(i)->SetFlags(ChildAt(i)->Flags() & ~UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT);
    // After a change of the group kind only the exclusion flags above are cleared and no child is
    // placed.
    if (m_groupKind != UI_TABULATOR_GROUP)
        return false;

    const float available = Larger(0.0f, height - m_marginTop - m_marginBottom);
    const float gap = m_minimumViewDistance;
    const int stops = m_tabStops.CountItems();
    float x = stops > 0 ? static_cast<float>(m_tabStops.ItemAt(0)) : 0.0f;
    // Children beyond the last stop have no column: they keep their frames.
    for (int i = 0; i < n && i < stops; i++)
    {
        // An excluded child does not advance x, so the next child begins where this one would have
        // and also fills its column.
        UIElement* child = ChildAt(i);
        if (IsExcluded(child, this))
            continue;
        float w;
        if (i < stops - 1)
            w = static_cast<float>(m_tabStops.ItemAt(i + 1)) - gap - x;
        else
            w = m_frame.Width() - x;
        // Stops out of order give no negative widths.
        w = Larger(0.0f, w);

        float minH = 0, maxH = 0;
        child->GetSizeLimits(nullptr, nullptr, &minH, &maxH);
        // A child of weight -2 keeps its preferred height. Others fill the available height within
        // their limits, and the minimum wins even if it is larger than the space.
        const float h =
            child->Weight() == -2.0f ? PreferredSize(child).y : ClampMinWins(available, minH, maxH);
        // Ortho distributes the spare height: 0 puts the child at the top, 1 at the bottom. With
        // 40 available, a height of 20 and 0.5, the child starts 10 below the top margin.
        const float top = std::floor((available - h) * child->Ortho() + m_frame.top) + m_marginTop;
        const float left = std::floor(m_frame.left + x);
        const PRect r(left, top, std::floor(left + w), std::floor(top + h));
        child->SetFrame(r);
        if (IsGroup(child) && child->CalculateLayoutTopToBottom(r.Width(), r.Height()))
            return true;
        child->ResizeTo(r.Width(), r.Height(), false);
        child->MoveTo(r.LeftTop(), false);
        x = x + w + gap;
    }
    return false;
}

// ---- Selector ----

UISelectorGroup::UISelectorGroup() : UIElement(UI_NOT_GROUP, nullptr, 0, 0)
{
    SetGroupKind(UI_SELECTOR_GROUP);
    // Needed for Render, which fills the area while the group has no children.
    SetFlags(Flags() | UI_WILL_DRAW);
}

UISelectorGroup::~UISelectorGroup() = default;

UIElement* UISelectorGroup::ActiveChildIfMember() const
{
    // The pointer is only looked up among the children here, not followed, because it can be
    // stale. Code in this class that calls into the active child gets it through this function.
    if (m_activeChild == nullptr || IndexOfChild(m_activeChild) < 0)
        return nullptr;
    return m_activeChild;
}

void UISelectorGroup::SetActiveChild(UIElement* child)
{
    // A stranger would leave every page hidden and a pointer the group does
    // not own.
    if (child == nullptr || CountChildren() == 0 || IndexOfChild(child) < 0)
        return;
    m_activeChild = child;
    // The new page is shown before the others are hidden, and a page already in the wanted state
    // is left alone, so that repeated calls do not add up in the hidden counters.
    if (child->IsHiddenComparedTo(this))
        child->Show();
    const int n = CountChildren();
    for (int i = 0; i < n; i++)
    {
        UIElement* other = ChildAt(i);
        if (other != child && !other->IsHiddenComparedTo(this))
            other->Hide();
    }
    InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
}

void UISelectorGroup::SetActiveChild(int index)
{
    // When ChildAt has no child for the index and gives null, the other overload returns without a
    // change.
    SetActiveChild(ChildAt(index));
}

int UISelectorGroup::ActiveChildIndex() const
{
    return m_activeChild != nullptr ? IndexOfChild(m_activeChild) : -1;
}

int UISelectorGroup::RemoveChild(UIElement* child)
{
    // Noted before the removal, because the child may no longer exist afterwards.
    const bool wasActive = child != nullptr && child == m_activeChild;
    const int result = RemoveElement(child, true);
    // The active pointer is kept only if the removal failed and the child is still in the group.
    // No other page becomes active in its place.
    if (wasActive && (result == 0 || IndexOfChild(child) < 0))
        m_activeChild = nullptr;
    return result;
}

int UISelectorGroup::RemoveChild(int index)
{
    UIElement* child = ChildAt(index);
    if (child == nullptr)
        return 0;
    // Goes through the pointer overload so that the active child is forgotten here too.
    return RemoveChild(child);
}

void UISelectorGroup::CalculateLayoutBottomToTop()
{
    if (CountChildren() == 0)
    {
        m_activeChild = nullptr;
        return;
    }
    UIElement* active = ActiveChildIfMember();
    // Without an active child the limits and the preferred size keep their earlier values.
    if (active == nullptr)
        return;
    active->CalculateLayoutBottomToTop();
    // The group adds nothing of its own: its limits and preferred size are exactly those of the
    // active child, and hidden pages have no influence.
    active->GetSizeLimits(&m_minWidth, &m_maxWidth, &m_minHeight, &m_maxHeight);
    active->GetPreferredSize(&m_preferredWidth, &m_preferredHeight);
}

bool UISelectorGroup::CalculateLayoutTopToBottom(float width, float height)
{
    // An active child removed through the element tree's own functions is
    // no longer ours to place.
    UIElement* active = ActiveChildIfMember();
    if (active == nullptr)
        return false;
    if (active->CalculateLayoutTopToBottom(width, height))
        return true;
    active->MoveTo(m_frame.LeftTop(), false);
    if (IsGroup(active) && active->CalculateLayoutTopToBottom(width, height))
    {
        // A nested group may change its limits while it is placed, for instance when an auto group
        // rebuilds its rows. Each round measures again and offers a size within the new limits: a
        // width of 500 with limits 100 to 300 becomes 300. It ends at the first false result, and
        // the limit on rounds keeps a group that never settles from looping forever.
        for (int round = 0; round < kSelectorSettleRounds; round++)
        {
            active->CalculateLayoutBottomToTop();
            float minW = 0, maxW = 0, minH = 0, maxH = 0;
            active->GetSizeLimits(&minW, &maxW, &minH, &maxH);
            if (!active->CalculateLayoutTopToBottom(ClampMaxWins(width, minW, maxW),
                                                    ClampMaxWins(height, minH, maxH)))
                break;
        }
    }
    active->MoveTo(m_frame.LeftTop(), false);
    // Whatever size the rounds tried, the page finally covers the group's whole frame.
    active->ResizeTo(m_frame.Width(), m_frame.Height(), false);
    return false;
}

void UISelectorGroup::Render(PBufferWindow* bitmap)
{
    // With children present the active page covers the area, so the group itself paints nothing.
    if (CountChildren() != 0 || bitmap == nullptr)
        return;
    p_bufferfill_rectangle(bitmap, Frame(), 0,
                           UIColorManager::Default()->GetRGBColor(kWindowBackgroundToken));
}

// ---- Auto group ----

UIAutoGroup::UIAutoGroup(float defaultWidth, int options)
    : UIElement(PRect(0, 0, 1, 1), nullptr,
                UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE | UI_ADJUST_MINIMUM_WIDTH |
                    UI_ADJUST_MINIMUM_HEIGHT,
                1, 64000, 1, 1024, 0, 0),
      m_defaultWidth(defaultWidth), m_options(options)
{
    SetGroupKind(AUTO_GROUP);
    SetSizeLimits(1, 64000, 1, 1024, 0, 0);
}

UIAutoGroup::~UIAutoGroup() = default;

// Fills rows greedily: an element joins the current row if it still fits and otherwise starts the
// next one. Only counts and heights are computed and no element is touched, so the measuring pass
// can use it without changing the tree.
void UIAutoGroup::LayoutElements(TList<UIElement*>* elements, float width, TArray<int>& rowCounts,
                                 float* height)
{
    rowCounts.AddItem(0);
    // The counts are appended, so entries already in the array stay untouched and the first new
    // row lies behind them.
    const int firstRow = rowCounts.CountItems() - 1;
    int row = firstRow;
    float rowWidth = 0.0f;
    float rowHeight = 0.0f;
    float total = 0.0f;
    const float gap = m_minimumViewDistance;
    const int n = elements != nullptr ? elements->CountItems() : 0;
    for (int i = 0; i < n; i++)
    {
        const UIElement* e = elements->ItemAt(i);
        float minW = 0, minH = 0, prefW = 0, prefH = 0;
        e->GetSizeLimits(&minW, nullptr, &minH, nullptr);
        e->GetPreferredSize(&prefW, &prefH);
        const bool keepsPreferred = e->Weight() == -2.0f;
        // Elements count with their minimum width, so a row takes as many as can be squeezed in;
        // those of weight -2 are not squeezed and count with their preferred width.
        const float w = keepsPreferred ? prefW : minW;
        const float h = keepsPreferred ? prefH : minH;
        if (i == 0)
        {
            rowCounts.ItemAt(row) = 1;
            rowHeight = h;
            total = 0.0f;
            rowWidth = w;
        }
        else if (gap + rowWidth + w <= width)
        {
            rowCounts.ItemAt(row) += 1;
            rowHeight = Larger(rowHeight, h);
            rowWidth = rowWidth + w + gap;
        }
        else
        {
            total = total + rowHeight;
            rowCounts.AddItem(1);
            row = rowCounts.CountItems() - 1;
            rowHeight = h;
            rowWidth = w;
        }
    }
    if (height != nullptr)
        *height = total + rowHeight;
}

// Walks depth first, so the leaves keep their order across rows. Only the group's own elements are
// entered; a group supplied by the user is a leaf with everything in it.
void UIAutoGroup::AddChildrenToList(UIElement* element, TList<UIElement*>* leaves,
                                    TList<UIElement*>* containers)
{
    if (element == nullptr)
        return;
    const int n = element->CountChildren();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = element->ChildAt(i);
        if (IsAutoGroupElement(child))
        {
            AddChildrenToList(child, leaves, containers);
            // Added after its contents, so inner containers come before outer ones. Placeholders
            // carry the same name and land here too, which keeps them from being counted as
            // leaves.
            containers->AddItem(child);
        }
        else
        {
            leaves->AddItem(child);
        }
    }
}

namespace
{

bool SameCounts(const TArray<int>& a, const TArray<int>& b)
{
    if (a.CountItems() != b.CountItems())
        return false;
    for (int i = 0; i < a.CountItems(); i++)
        if (a.ItemAt(i) != b.ItemAt(i))
            return false;
    return true;
}

} // namespace

bool UIAutoGroup::CalculateLayoutTopToBottom(float width, float height)
{
    TList<UIElement*> leaves;
    TList<UIElement*> containers;
    AddChildrenToList(this, &leaves, &containers);
    TArray<int> counts;
    // The array starts empty and always receives at least one count, so it differs from the empty
    // m_rowCounts before the first build.
    LayoutElements(&leaves, width, counts, nullptr);

    const PRect area(m_frame.left, m_frame.top, m_frame.left + width, m_frame.top + height);
    if (SameCounts(counts, m_rowCounts))
    {
        // With an unchanged distribution the existing rows are kept and only laid out for the new
        // area.
        if (UIElement* first = ChildAt(0))
        {
            first->SetFrame(area);
            first->CalculateLayoutBottomToTop();
            first->CalculateLayoutTopToBottom(width, height);
        }
        return false;
    }
    Rebuild(leaves, containers, counts, width, height);
    // The new rows have limits of their own, so the caller is told that the sizes it worked with
    // may be out of date.
    return true;
}

void UIAutoGroup::Rebuild(TList<UIElement*>& leaves, TList<UIElement*>& containers,
                          TArray<int>& counts, float width, float height)
{
    // Each leaf's own hiding, above what its row handed it, survives the move
    // into a new row.
    const int leafCount = leaves.CountItems();
    TArray<int> ownHidden;
    for (int i = 0; i < leafCount; i++)
    {
        UIElement* leaf = leaves.ItemAt(i);
        const int inherited = leaf->Parent() != nullptr ? leaf->Parent()->HiddenCounter() : 0;
        // A leaf with counter 2 in a row with counter 1 has 1 of its own. In a new row with
        // counter 0 it gets 1 again.
        ownHidden.AddItem(leaf->HiddenCounter() - inherited);
    }

    // Everything is detached before the new rows are built, so the leaves are free to be added
    // again and the old containers are empty when they are deleted.
    DetachAllChildren();
    const int containerCount = containers.CountItems();
    for (int i = 0; i < containerCount; i++)
        containers.ItemAt(i)->DetachAllChildren();

    m_rowCounts = counts;
    const int rows = counts.CountItems();
    UIElement* outer = nullptr;
    // A single row needs no vertical group and becomes the direct child itself.
    if (rows > 1)
        outer = new UIElement(VERTICAL, kAutoGroupElementName, 0, 0);
    UIElement* top = outer;
    int next = 0;
    for (int r = 0; r < rows; r++)
    {
        UIElement* row = new UIElement(HORIZONTAL, kAutoGroupElementName, 0, 0);
        row->SetMinimumViewDistance(MinimumViewDistance());
        const int count = counts.ItemAt(r);
        for (int k = 0; k < count && next < leafCount; k++, next++)
        {
            UIElement* leaf = leaves.ItemAt(next);
            row->AddElement(leaf, -1, true);
            leaf->SetHiddenCounter(row->HiddenCounter() + ownHidden.ItemAt(next));
        }
        if ((m_options & kAutoGroupPlaceholders) && r > 0 && r == rows - 1 && leafCount > 0)
        {
            // The last row is padded to the length of the row above, so that
            // its elements line up with the columns.
            UIElement* model = leaves.ItemAt(leafCount - 1);
            float minW = 0, maxW = 0, minH = 0, maxH = 0, prefW = 0, prefH = 0;
            model->GetSizeLimits(&minW, &maxW, &minH, &maxH);
            model->GetPreferredSize(&prefW, &prefH);
            // With counts 3 and 1 the loop adds two placeholders. They copy limits, weight and
            // preferred size from the last leaf, so they take up space as it does.
            for (int k = count; k < counts.ItemAt(r - 1); k++)
            {
                auto* placeholder = new UIBackground(0);
                placeholder->SetName(kAutoGroupElementName);
                // Only a place holder: it paints nothing.
                placeholder->SetFlags(placeholder->Flags() & ~UI_WILL_DRAW);
                placeholder->SetSizeLimits(minW, maxW, minH, maxH, model->Weight());
                row->AddElement(placeholder, -1, true);
                placeholder->SetPreferredSize(prefW, prefH);
            }
        }
        if (outer != nullptr)
            outer->AddElement(row, -1, true);
        else
            top = row;
    }
    AddElement(top, -1, true);
    top->SetFrame(PRect(m_frame.left, m_frame.top, m_frame.left + width, m_frame.top + height));
    top->CalculateLayoutBottomToTop();
    top->CalculateLayoutTopToBottom(width, height);

    // The window must not keep pointers into the containers that go now.
    UIWindowBase* window = Window();
    for (int i = 0; i < containerCount; i++)
    {
        UIElement* container = containers.ItemAt(i);
        // Checked for each container before its deletion, since the mouse may be over or pressed
        // on a row while the layout changes.
        if (window != nullptr)
        {
            if (window->MouseDownElement() == container)
                window->SetMouseDownElement(nullptr);
            if (window->ElementUnderMouse() == container)
                window->SetElementUnderMouse(nullptr);
        }
        delete container;
    }
    m_rebuilt = true;
}

void UIAutoGroup::CalculateLayoutBottomToTop()
{
    const float remembered = m_preferredWidth;
    ui_layout_sums ignored;
    CalculateChildrenAndCollectMinMaxSizes(remembered < 0.0f, ignored);
    // Before the first placing pass the size is only estimated from the default width. The rows
    // themselves are built in CalculateLayoutTopToBottom, never here.
    if (remembered < 0.0f)
    {
        TList<UIElement*> leaves;
        TList<UIElement*> containers;
        AddChildrenToList(this, &leaves, &containers);
        TArray<int> counts;
        float height = 0.0f;
        LayoutElements(&leaves, m_defaultWidth, counts, &height);
        m_preferredWidth = m_defaultWidth;
        m_preferredHeight = height;
    }
    else
    {
        if (UIElement* first = ChildAt(0))
            first->CalculateLayoutBottomToTop();
        // The constructor starts with a frame from 0 to 1, so only a larger width shows that the
        // group has been given a real size.
        if (m_frame.Width() > 1.0f)
        {
            m_preferredWidth = m_frame.Width();
            m_preferredHeight = m_frame.Height();
        }
    }
    if (UIElement* first = ChildAt(0))
    {
        float minW = 0, maxW = 0, minH = 0, maxH = 0;
        first->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        if (!(m_options & kAutoGroupKeepWidthLimits))
        {
            m_minWidth = minW;
            m_maxWidth = maxW;
        }
        m_minHeight = minH;
        m_maxHeight = maxH;
        // The preferred size is raised to the minimum of the first child where the default width
        // or the present frame is smaller.
        m_preferredWidth = Larger(m_preferredWidth, minW);
        m_preferredHeight = Larger(m_preferredHeight, minH);
    }
    ApplyLayoutPostProcessing();
}
