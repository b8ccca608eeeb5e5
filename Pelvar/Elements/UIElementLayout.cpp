// UIElement: size limits, layout rules and the box layout (the bottom-to-top
// size pass, the top-to-bottom distribution and the driver).
//
// All arithmetic is in float, one operation at a time, so that an independent
// reference that rounds to single precision after every step lays trees out
// to the same pixel.
#include "UIElement.h"

#include "UILabelGroup.h"
#include "UILayout.h"
#include "UIWindowBase.h"

#include <cmath>

namespace
{

// A NaN on either side makes the comparison false, so b comes back: Larger(NaN, 5) is 5, while
// Larger(5, NaN) is NaN. Swapping the arguments is therefore not neutral, and the same holds for
// Smaller.
float Larger(float a, float b)
{
    return a > b ? a : b;
}

float Smaller(float a, float b)
{
    return a < b ? a : b;
}

// Clamps value into [lo, hi]; hi wins when the two cross.
float ClampMaxWins(float value, float lo, float hi)
{
    // With value 50, lo 80 and hi 60 the inner call gives 80 and the outer one 60.
    return Smaller(hi, Larger(lo, value));
}

// Clamps into the range spanned by a and b, whichever is larger.
float ClampIntoSpan(float value, float a, float b)
{
    // A minimum above its maximum is accepted here: value 50 with a 80 and b 60 gives 60, the
    // lower end of the span. CalculateLayout needs this because layout rules can leave the minimum
    // height above the maximum height.
    const float lo = Smaller(a, b);
    const float hi = Larger(a, b);
    return value < lo ? lo : (value > hi ? hi : value);
}

} // namespace

// The distribution passes and the collection, with access to the children's
// scratch fields (assigned length, fixed marker) and limits.
struct UIElementLayoutPass
{
    // Working values of one child along the distribution's direction
    // ("length") and across it ("cross").
    static float PrefLength(const UIElement* c, bool vertical)
    {
        return vertical ? c->m_preferredHeight : c->m_preferredWidth;
    }
    static float MinLength(const UIElement* c, bool vertical)
    {
        return vertical ? c->m_minHeight : c->m_minWidth;
    }
    static float MaxLength(const UIElement* c, bool vertical)
    {
        return vertical ? c->m_maxHeight : c->m_maxWidth;
    }

    // Pins a child to a length and takes it out of the sharing. Space and preferred sum shrink
    // together, so the ratio of remaining to sumPref afterwards describes the other children only.
    // Lengths worked out earlier used the old ratio, which is why the caller restarts after every
    // call.
    static void Fix(UIElement* c, float length, bool vertical, float& remaining, float& sumPref)
    {
        c->m_assignedLength = length;
        c->m_fixed = 1;
        remaining = remaining - length;
        sumPref = sumPref - PrefLength(c, vertical);
    }

    // Shares the inner length among the children taking part and places
    // them. Returns true when a child group's own pass asked for another
    // layout round.
    static bool Distribute(UIElement* group, bool vertical, float innerW, float innerH)
    {
        // CalculateLayoutTopToBottom returns early for a group without children. The two placing
        // functions rely on that, as they use the list without a null check.
        TList<UIElement*>* children = group->m_children;
        const int count = children ? children->CountItems() : 0;
        const float gap = group->m_minimumViewDistance;
        const float innerLength = vertical ? innerH : innerW;
        const float innerCross = vertical ? innerW : innerH;
        const bool mayExclude = (group->m_flags & UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT) != 0;

        // Each round of exclusion takes one more child out, so this ends.
        for (;;)
        {
            // Counted anew in each round, because an excluded child takes its gap with it. Three
            // children with a gap of 4 in an inner length of 100 leave 92 to share; after one
            // exclusion it is 96.
            int n = 0;
            for (int i = 0; i < count; i++)
                if (children->ItemAtFast(i)->TakesPartInLayoutOf(group))
                    n++;

            float avail = innerLength;
            if (n >= 2)
                avail = avail - static_cast<float>(n - 1) * gap;

            // Pass A.
            bool tooLarge = false;
            // Only positive weights are summed, since -2 and -3 are markers and not shares. The
            // preferred sum covers every child taking part, weighted ones too, so the proportional
            // children leave room for them in pass B.
            float sumWeight = 0.0f;
            float sumPref = 0.0f;
            for (int i = 0; i < count; i++)
            {
                UIElement* c = children->ItemAtFast(i);
                if (!c->TakesPartInLayoutOf(group))
                    continue;
                // One child whose minimum does not fit across the group is enough to start the
                // exclusion below, even when the lengths themselves fit.
                const float crossMin = vertical ? c->m_minWidth : c->m_minHeight;
                if (crossMin > innerCross)
                    tooLarge = true;
                if (c->m_weight > 0.0f)
                    sumWeight = sumWeight + c->m_weight;
                sumPref = sumPref + PrefLength(c, vertical);
                // The marker still holds the result of the last round or layout. Left set, the
                // child would keep its old length and skip the sharing.
                c->m_fixed = 0;
            }

            // Pass B: proportional children; restarts after every child
            // pinned to a limit.
            float remaining = avail;
            // Example with 100 to share: child A prefers 10 with minimum 40, child B prefers 30.
            // A's share is 100 * 10 / 40 = 25, below its minimum, so A is pinned to 40 and 60
            // remain with a preferred sum of 30. After the restart B gets 60 * 30 / 30 = 60. Every
            // restart pins one more child, so the loop ends.
            float accumulated = 0.0f;
            bool restart = true;
            while (restart)
            {
                restart = false;
                accumulated = 0.0f;
                for (int i = 0; i < count && !restart; i++)
                {
                    UIElement* c = children->ItemAtFast(i);
                    if (!c->TakesPartInLayoutOf(group))
                        continue;
                    // The total starts from 0 again after a restart, so children pinned in earlier
                    // turns have to be added again.
                    if (c->m_fixed)
                    {
                        accumulated = accumulated + c->m_assignedLength;
                        continue;
                    }
                    // Weight -2 means a rigid child: it gets its preferred length whatever space
                    // there is, and the others share the rest.
                    if (c->m_weight == -2.0f)
                    {
                        Fix(c, PrefLength(c, vertical), vertical, remaining, sumPref);
                        restart = true;
                        continue;
                    }
                    // Leaves with a positive weight wait for pass C, and a tab stop (-3) gets its
                    // length in PlaceHorizontally. Child groups go on and receive a length by
                    // preference here, whatever their weight, unless it is -2.
                    if (c->m_groupKind == UI_NOT_GROUP && c->m_weight != 0.0f)
                        continue;
                    const float minL = MinLength(c, vertical);
                    float length;
                    // This also keeps the division below from dividing by zero. The length then
                    // equals the minimum, so the child is pinned a few lines further down.
                    if (sumPref == 0.0f)
                    {
                        // No preferred lengths left to share by: the
                        // children take their minimum.
                        length = minL;
                    }
                    else
                    {
                        // Multiplication comes before division, and changing that order can change
                        // the rounded result. A share of 33.6 becomes 33 in a horizontal group,
                        // which rounds down, but 34 in a vertical one, where 0.5 is added before
                        // the floor.
                        length = remaining * PrefLength(c, vertical) / sumPref;
                        if (vertical)
                            length = length + 0.5f;
                        length = std::floor(length);
                    }
                    c->m_assignedLength = length;
                    // A length exactly at a limit is pinned as well, so only children strictly
                    // between their limits keep a share that can still change after a restart.
                    if (minL >= length)
                    {
                        Fix(c, minL, vertical, remaining, sumPref);
                        restart = true;
                    }
                    else if (length >= MaxLength(c, vertical))
                    {
                        Fix(c, MaxLength(c, vertical), vertical, remaining, sumPref);
                        restart = true;
                    }
                    else
                    {
                        accumulated = accumulated + length;
                    }
                }
            }

            // Pass C: weighted children share what is left.
            float leftover = avail - accumulated;
            // Example with 100 left, weights 1 and 3 and a maximum of 50 on the second child: the
            // shares are 25 and 75, so the second is pinned to 50. Weight 1 and length 50 remain,
            // and after the restart the first child gets 50. Shares are rounded down, so three
            // equal weights get 33 each and one unit stays unused.
            restart = true;
            while (restart)
            {
                restart = false;
                for (int i = 0; i < count && !restart; i++)
                {
                    UIElement* c = children->ItemAtFast(i);
                    if (!c->TakesPartInLayoutOf(group) || c->m_fixed || !(c->m_weight > 0.0f))
                        continue;
                    // Rounding can leave no weight to share by; the child
                    // then falls back to its minimum.
                    const float length =
                        sumWeight > 0.0f ? std::floor(leftover * c->m_weight / sumWeight) : 0.0f;
                    float fixedAt;
                    if (length > MaxLength(c, vertical))
                        fixedAt = MaxLength(c, vertical);
                    else if (MinLength(c, vertical) > length)
                        fixedAt = MinLength(c, vertical);
                    else
                    {
                        // This share is provisional. It is not taken from leftover, because a
                        // child pinned later in the loop changes the ratio and the share is then
                        // worked out again.
                        c->m_assignedLength = length;
                        continue;
                    }
                    c->m_assignedLength = fixedAt;
                    c->m_fixed = 1;
                    sumWeight = sumWeight - c->m_weight;
                    leftover = leftover - fixedAt;
                    restart = true;
                }
            }

            // Exclusion: the last removable child leaves and the round starts
            // again without it.
            if (mayExclude && (leftover < 0.0f || tooLarge))
            {
                // At this point leftover has lost the lengths of pass B and those pinned in pass
                // C, so a negative value means that the children do not fit even at their limits.
                // The search runs from the end, so earlier children stay longest.
                UIElement* victim = nullptr;
                for (int i = count - 1; i >= 0 && !victim; i--)
                {
                    UIElement* c = children->ItemAtFast(i);
                    if ((c->m_flags & UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM) &&
                        !(c->m_flags & UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT))
                        victim = c;
                }
                if (victim)
                {
                    // The flag makes TakesPartInLayoutOf return false in the next round. It stays
                    // set until CalculateLayoutTopToBottom of this group clears it, and a
                    // bottom-to-top pass in between leaves the child out of the sums too.
                    victim->m_flags |= UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT;
                    victim->m_frame = PRect(0.0f, 0.0f, 0.0f, 0.0f);
                    continue;
                }
            }
            break;
        }

        // Placement waits until the exclusion has settled, since it recurses into child groups and
        // would otherwise lay them out with lengths that still change.
        return vertical ? PlaceVertically(group, innerW, innerH)
                        : PlaceHorizontally(group, innerW, innerH);
    }

    // Stacks the children taking part at the lengths Distribute assigned and lays out child groups
    // on the way. The result is true when a nested group asked for another round; the remaining
    // children are placed all the same.
    static bool PlaceVertically(UIElement* group, float innerW, float innerH)
    {
        TList<UIElement*>* children = group->m_children;
        const int count = children->CountItems();
        const PRect gf = group->m_frame;
        const float gap = group->m_minimumViewDistance;
        bool again = false;
        float y = group->m_marginTop;
        for (int i = 0; i < count; i++)
        {
            UIElement* c = children->ItemAtFast(i);
            if (!c->TakesPartInLayoutOf(group))
                continue;
            const float assigned = c->m_assignedLength;
            const float top = std::floor(gf.top + y);
            float w;
            if (c->m_weight == -2.0f)
            {
                w = c->m_preferredWidth;
            }
            else
            {
                // The minimum is applied last and wins over both the maximum and the space there
                // is: inner width 100, maximum 60 and minimum 80 give 80. A child can therefore be
                // wider than the inner area.
                w = c->m_maxWidth < innerW ? c->m_maxWidth : innerW;
                if (c->m_minWidth > w)
                    w = c->m_minWidth;
            }
            // m_ortho places the child across the stack: 0 is left, 0.5 centred, 1 right. With
            // inner width 100, w 60, ortho 0.5, group left 10 and left margin 5 the result is
            // floor(20 + 10) + 5 = 35. The margin is added after the rounding, so a fractional
            // margin stays fractional.
            const float left =
                std::floor((innerW - w) * c->m_ortho + gf.left) + group->m_marginLeft;
            float right;
            float bottom = std::floor(top + assigned);
            if (c->m_groupKind == UI_NOT_GROUP || c->m_weight == -2.0f)
            {
                right = std::floor(left + w);
            }
            else
            {
                // A child group spans the whole inner width even if its own maximum is smaller.
                // Its bottom may lie at most the inner height plus the bottom margin below its own
                // top.
                right = std::floor(left + innerW);
                const float limit = top + innerH + group->m_marginBottom;
                if (bottom > limit)
                    bottom = limit;
            }
            // The frame has to be set before the recursion, because the child's own placing pass
            // reads its m_frame as the origin for the grandchildren. Frames at all depths share
            // one coordinate system for this reason.
            c->m_frame = PRect(left, top, right, bottom);
            if (c->m_groupKind != UI_NOT_GROUP &&
                c->CalculateLayoutTopToBottom(c->m_frame.Width(), c->m_frame.Height()))
                again = true;
            c->ResizeTo(c->m_weight == -2.0f ? w : right - left, assigned, false);
            c->MoveTo(PPoint(left, top), false);
            // The running offset takes the assigned length as it is, and only the resulting top is
            // rounded, so rounding errors do not add up from child to child.
            y = y + assigned + gap;
        }
        return again;
    }

    // The counterpart of PlaceVertically, with two differences: a child group keeps a height
    // within its own limits instead of filling the inner height, and tab stops are handled here.
    static bool PlaceHorizontally(UIElement* group, float innerW, float innerH)
    {
        (void)innerW;
        TList<UIElement*>* children = group->m_children;
        const int count = children->CountItems();
        const PRect gf = group->m_frame;
        const float gap = group->m_minimumViewDistance;
        bool again = false;
        float x = group->m_marginLeft;
        for (int i = 0; i < count; i++)
        {
            UIElement* c = children->ItemAtFast(i);
            if (!c->TakesPartInLayoutOf(group))
                continue;
            const float left = std::floor(gf.left + x);
            // The length of a tab stop depends on where the children before it ended, so it is
            // only known now. With x 50, gap 4 and a stop at 120 the length is 120 - 50 - 4 = 66,
            // and the next child starts at 50 + 66 + 4 = 120. When x is already past the stop the
            // length is 0 and only the gap is added.
            if (c->m_weight == -3.0f)
            {
                // A tab stop reaches up to its own minimum view distance.
                c->m_assignedLength = Larger(0.0f, c->m_minimumViewDistance - x - gap);
                const float h = c->m_preferredHeight;
                const float top =
                    std::floor((innerH - h) * c->m_ortho + gf.top) + group->m_marginTop;
                c->ResizeTo(c->m_assignedLength, h, false);
                c->MoveTo(PPoint(left, top), false);
                x = x + c->m_assignedLength + gap;
                continue;
            }
            const float assigned = c->m_assignedLength;
            float h;
            if (c->m_weight == -2.0f)
            {
                h = c->m_preferredHeight;
            }
            else
            {
                // As for widths in a vertical group, the minimum is applied last, so a child can
                // stick out of the inner height.
                h = c->m_maxHeight < innerH ? c->m_maxHeight : innerH;
                if (c->m_minHeight > h)
                    h = c->m_minHeight;
            }
            const float top = std::floor((innerH - h) * c->m_ortho + gf.top) + group->m_marginTop;
            const float right = std::floor(left + assigned);
            const float bottom = std::floor(top + h);
            c->m_frame = PRect(left, top, right, bottom);
            if (c->m_groupKind != UI_NOT_GROUP &&
                c->CalculateLayoutTopToBottom(c->m_frame.Width(), c->m_frame.Height()))
                again = true;
            c->ResizeTo(assigned, c->m_weight == -2.0f ? h : bottom - top, false);
            c->MoveTo(PPoint(left, top), false);
            x = x + assigned + gap;
        }
        return again;
    }

    // Measures one child, clamps it into its saved limits and adds it to the
    // sums (when count is set).
    static void MeasureAndCollect(UIElement* c, bool force, bool count, ui_layout_sums& s)
    {
        // Groups are measured on every pass. A leaf keeps its preferred size until the pass is
        // forced or its width is 0 or less, which includes the -1 that InvalidateLayout writes.
        if (c->m_groupKind != UI_NOT_GROUP)
        {
            c->CalculateLayoutBottomToTop();
        }
        else if (force || c->m_preferredWidth <= 0.0f)
        {
            c->CalculatePreferredSize();
            c->ApplyLayoutPostProcessing();
            // A width still below 0 gets exactly one more attempt, so a leaf that never reports a
            // usable width cannot hang the layout.
            if (c->m_preferredWidth < 0.0f)
            {
                c->CalculatePreferredSize();
                c->ApplyLayoutPostProcessing();
            }
        }

        // Measuring may have widened the working limits, and the saved ones bound them again. The
        // preferred size comes last since it is clamped into the limits just corrected. If a rule
        // has set all three widths to 300 while the saved maximum is 200, the maximum and the
        // preferred width end at 200.
        if (c->m_minWidth < c->m_savedMinWidth)
            c->m_minWidth = c->m_savedMinWidth;
        if (c->m_minHeight < c->m_savedMinHeight)
            c->m_minHeight = c->m_savedMinHeight;
        if (c->m_maxWidth > c->m_savedMaxWidth)
            c->m_maxWidth = c->m_savedMaxWidth;
        if (c->m_maxHeight > c->m_savedMaxHeight)
            c->m_maxHeight = c->m_savedMaxHeight;
        c->m_preferredWidth = ClampMaxWins(c->m_preferredWidth, c->m_minWidth, c->m_maxWidth);
        c->m_preferredHeight = ClampMaxWins(c->m_preferredHeight, c->m_minHeight, c->m_maxHeight);

        // A child left out of the layout has been measured and clamped by now; it merely adds
        // nothing to the sums.
        if (!count)
            return;
        float minW = c->m_minWidth, maxW = c->m_maxWidth, prefW = c->m_preferredWidth;
        float minH = c->m_minHeight, maxH = c->m_maxHeight, prefH = c->m_preferredHeight;
        if (c->m_weight == -2.0f)
        {
            // A rigid child counts with its preferred size as both minimum and maximum. Only the
            // local copies change, so the child's own limits stay as they are.
            minW = maxW = prefW;
            minH = maxH = prefH;
        }
        s.maxMinW = Larger(s.maxMinW, minW);
        s.maxMinH = Larger(s.maxMinH, minH);
        s.maxMaxW = Larger(s.maxMaxW, maxW);
        s.maxMaxH = Larger(s.maxMaxH, maxH);
        s.maxPrefW = Larger(s.maxPrefW, prefW);
        s.maxPrefH = Larger(s.maxPrefH, prefH);
        s.minMaxW = Smaller(s.minMaxW, maxW);
        s.minMaxH = Smaller(s.minMaxH, maxH);
        s.sumMinW = s.sumMinW + minW;
        s.sumMinH = s.sumMinH + minH;
        s.sumMaxW = s.sumMaxW + maxW;
        s.sumMaxH = s.sumMaxH + maxH;
        s.sumPrefW = s.sumPrefW + prefW;
        s.sumPrefH = s.sumPrefH + prefH;
        // The negative markers go into this sum as well. Distribute does not use it and adds up
        // the positive weights itself.
        s.sumWeight = s.sumWeight + c->m_weight;
    }

    // An element without children reports its own values.
    static void OwnValues(float minW, float maxW, float minH, float maxH, float prefW, float prefH,
                          ui_layout_sums& s)
    {
        // For a single element the sum, the largest and the smallest value are the same, so each
        // input fills all its fields. The weight sum keeps its initial value.
        s = ui_layout_sums();
        s.maxMinW = s.sumMinW = minW;
        s.maxMinH = s.sumMinH = minH;
        s.maxMaxW = s.sumMaxW = s.minMaxW = maxW;
        s.maxMaxH = s.sumMaxH = s.minMaxH = maxH;
        s.maxPrefW = s.sumPrefW = prefW;
        s.maxPrefH = s.sumPrefH = prefH;
    }

    // The columns of a vertical matrix: the cells of every column get the
    // column's widest minimum and largest preferred width. Returns the
    // matrix's minimum width.
    static float AlignMatrixColumns(UIElement* matrix)
    {
        // Has to run after the children were measured, as it reads the cells' working sizes and
        // overwrites them. Rows with cell minimums 30, 50 and 40, 20 and a gap of 5 give columns
        // of 40 and 50 and a result of 40 + 50 + 5 = 95.
        TList<UIElement*>* rows = matrix->m_children;
        const int rowCount = rows->CountItems();
        int columns = 0;
        float columnGap = 0.0f;
        bool gapFound = false;
        for (int r = 0; r < rowCount; r++)
        {
            const UIElement* row = rows->ItemAtFast(r);
            if (row->m_groupKind != HORIZONTAL)
                continue;
            // Columns go by child index, and rows may differ in length: a short row simply has no
            // cell in the later columns. Children that are not horizontal groups are passed over.
            if (row->CountChildren() > columns)
                columns = row->CountChildren();
            // The first row with a distance other than 0 sets the gap for the whole matrix.
            if (!gapFound && row->m_minimumViewDistance != 0.0f)
            {
                columnGap = row->m_minimumViewDistance;
                gapFound = true;
            }
        }
        if (columns == 0)
            return 0.0f;
        float sum = 0.0f;
        for (int col = 0; col < columns; col++)
        {
            float widest = 0.0f;
            float preferredMax = 0.0f;
            bool any = false;
            for (int r = 0; r < rowCount; r++)
            {
                const UIElement* row = rows->ItemAtFast(r);
                if (row->m_groupKind != HORIZONTAL || col >= row->CountChildren())
                    continue;
                const UIElement* cell = row->m_children->ItemAtFast(col);
                // The first cell's value is taken unchanged instead of being compared with the
                // initial 0.
                widest = any ? Larger(widest, cell->m_minWidth) : cell->m_minWidth;
                preferredMax =
                    any ? Larger(preferredMax, cell->m_preferredWidth) : cell->m_preferredWidth;
                any = true;
            }
            for (int r = 0; r < rowCount; r++)
            {
                UIElement* row = rows->ItemAtFast(r);
                if (row->m_groupKind != HORIZONTAL || col >= row->CountChildren())
                    continue;
                UIElement* cell = row->m_children->ItemAtFast(col);
                cell->m_minWidth = widest;
                cell->m_preferredWidth = preferredMax;
            }
            sum = sum + widest;
        }
        return static_cast<float>(columns - 1) * columnGap + sum;
    }
};

// ---- Limits and rules ----

UIElement* UIElement::SetSizeLimits(float minW, float maxW, float minH, float maxH, float weight,
                                    float ortho)
{
    // A negative argument leaves that limit alone, and for the weight it takes a value below -3,
    // since -1 to -3 are valid settings. SetSizeLimits(-1, 200, -1, -1, -4, -1) changes the
    // maximum width only. Working and saved values are set together: the passes overwrite the
    // working ones and go back to the saved ones as bounds.
    if (minW >= 0.0f)
        m_minWidth = m_savedMinWidth = minW;
    if (maxW >= 0.0f)
        m_maxWidth = m_savedMaxWidth = maxW;
    if (minH >= 0.0f)
        m_minHeight = m_savedMinHeight = minH;
    if (maxH >= 0.0f)
        m_maxHeight = m_savedMaxHeight = maxH;
    if (weight >= -3.0f)
        m_weight = weight;
    if (ortho >= 0.0f)
        m_ortho = ortho;
    return this;
}

// Reports the working limits, which for a group are the sums and margins of the last bottom-to-top
// pass. Null pointers are skipped.
void UIElement::GetSizeLimits(float* minW, float* maxW, float* minH, float* maxH, float* weight,
                              float* ortho) const
{
    if (minW)
        *minW = m_minWidth;
    if (maxW)
        *maxW = m_maxWidth;
    if (minH)
        *minH = m_minHeight;
    if (maxH)
        *maxH = m_maxHeight;
    if (weight)
        *weight = m_weight;
    if (ortho)
        *ortho = m_ortho;
}

// Reports the limits as SetSizeLimits stored them; the layout passes read these but do not change
// them.
void UIElement::GetSavedSizeLimits(float* minW, float* maxW, float* minH, float* maxH) const
{
    if (minW)
        *minW = m_savedMinWidth;
    if (maxW)
        *maxW = m_savedMaxWidth;
    if (minH)
        *minH = m_savedMinHeight;
    if (maxH)
        *maxH = m_savedMaxHeight;
}

// Stored without clamping. A positive width keeps a leaf from being measured again until a forced
// pass, while 0 or less asks for a measurement.
UIElement* UIElement::SetPreferredSize(float width, float height)
{
    m_preferredWidth = width;
    m_preferredHeight = height;
    return this;
}

void UIElement::GetPreferredSize(float* width, float* height) const
{
    if (width)
        *width = m_preferredWidth;
    if (height)
        *height = m_preferredHeight;
}

// Code 0 marks a free slot and so cannot be a rule. Adding a code that is already present replaces
// its operand in place, and with all slots taken the new rule is dropped without notice. Slots
// fill from the front without holes, which ApplyLayoutPostProcessing relies on when it stops at
// the first free one.
UIElement* UIElement::AddLayoutRule(UILayoutRule code, float operand)
{
    if (code == 0)
        return this;
    for (ui_layout_rule_slot& slot : m_layoutRules)
    {
        if (slot.code == 0 || slot.code == code)
        {
            slot.code = code;
            slot.operand = operand;
            return this;
        }
    }
    return this;
}

// Clearing the codes is enough, as the operand of a free slot is not used by the layout.
UIElement* UIElement::ClearLayoutRules()
{
    for (ui_layout_rule_slot& slot : m_layoutRules)
        slot.code = 0;
    return this;
}

// False means only that the index is out of range. A free slot returns true with code 0.
bool UIElement::GetLayoutRule(int slot, UILayoutRule* code, float* operand) const
{
    if (slot < 0 || slot >= kUILayoutRuleSlots)
        return false;
    if (code)
        *code = m_layoutRules[slot].code;
    if (operand)
        *operand = m_layoutRules[slot].operand;
    return true;
}

UIElement* UIElement::AddLayoutRule_NoResizeHorizontally()
{
    return AddLayoutRule(UI_SET_MINW | UI_SET_MAXW | UI_TO_PREFW, 0.0f);
}

UIElement* UIElement::AddLayoutRule_NoResizeVertically()
{
    return AddLayoutRule(UI_SET_MINH | UI_SET_MAXH | UI_TO_PREFH, 0.0f);
}

// Takes two slots, one per direction. With a single free slot left only the horizontal rule is
// stored.
UIElement* UIElement::AddLayoutRule_NoResize()
{
    AddLayoutRule_NoResizeHorizontally();
    return AddLayoutRule_NoResizeVertically();
}

// The code does not depend on the width, so a second call finds the same slot and replaces the
// width instead of adding a rule.
UIElement* UIElement::AddLayoutRuleForceWidth(float width)
{
    return AddLayoutRule(UI_SET_PREFW | UI_SET_MINW | UI_SET_MAXW, width);
}

UIElement* UIElement::AddLayoutRuleForceHeight(float height)
{
    return AddLayoutRule(UI_SET_PREFH | UI_SET_MINH | UI_SET_MAXH, height);
}

// Brings the working sizes in line with the saved limits and then runs the layout rules in slot
// order, each one seeing the results of those before it. The rules come after the limits and can
// therefore go beyond them.
void UIElement::ApplyLayoutPostProcessing()
{
    if (m_weight == -2.0f)
    {
        m_minWidth = m_maxWidth = m_preferredWidth;
        m_minHeight = m_maxHeight = m_preferredHeight;
    }

    // Saved limits that cross come out as an ordered range. With saved minimum 80 and saved
    // maximum 60 the working minimum is raised to 80 and cut to 60, while the maximum is cut to 60
    // and then raised to 80, which leaves 60 to 80.
    if (m_minWidth < m_savedMinWidth)
        m_minWidth = m_savedMinWidth;
    if (m_minWidth > m_savedMaxWidth)
        m_minWidth = m_savedMaxWidth;
    if (m_minHeight < m_savedMinHeight)
        m_minHeight = m_savedMinHeight;
    if (m_minHeight > m_savedMaxHeight)
        m_minHeight = m_savedMaxHeight;

    m_maxWidth = Larger(m_savedMinWidth, Smaller(m_maxWidth, m_savedMaxWidth));
    m_maxHeight = Larger(m_savedMinHeight, Smaller(m_maxHeight, m_savedMaxHeight));

    m_preferredWidth = ClampMaxWins(m_preferredWidth, m_minWidth, m_maxWidth);
    m_preferredHeight = ClampMaxWins(m_preferredHeight, m_minHeight, m_maxHeight);

    for (const ui_layout_rule_slot& rule : m_layoutRules)
    {
        const unsigned code = rule.code;
        if (code == 0)
            break;
        // The lowest four bits hold the operation and the next four the source value; the UI_SET_
        // flags name the values to write. Operations from 8 up are ignored.
        const unsigned op = code & 0xF;
        if (op >= 8 || op == UI_RULE_NONE)
            continue;
        float s;
        switch ((code >> 4) & 0xF)
        {
        case 1:
            s = m_preferredWidth;
            break;
        case 2:
            s = m_preferredHeight;
            break;
        case 3:
            s = m_minWidth;
            break;
        case 4:
            s = m_maxWidth;
            break;
        case 5:
            s = m_minHeight;
            break;
        case 6:
            s = m_maxHeight;
            break;
        default:
            // Any source number outside 1 to 6 stands for the operand itself.
            s = rule.operand;
            break;
        }

        float v = s;
        switch (op)
        {
        case UI_RULE_ADD:
            v = s + rule.operand;
            break;
        case UI_RULE_MULTIPLY:
            // Rounded down, so 101 times 0.5 gives 50.
            v = std::floor(s * rule.operand);
            break;
        case UI_RULE_MIN:
            v = Smaller(s, rule.operand);
            break;
        case UI_RULE_MAX:
            v = Larger(s, rule.operand);
            break;
        case UI_RULE_MINSELF:
        case UI_RULE_MAXSELF:
        {
            // Unlike UI_RULE_MIN and UI_RULE_MAX, these compare the source with the present values
            // of all targets, and one common result goes into each of them. A source of 50 with
            // targets at 30 and 80 writes 30 to both for the smallest and 80 to both for the
            // largest.
            const bool smallest = op == UI_RULE_MINSELF;
            auto take = [&](float current)
            { v = smallest ? Smaller(v, current) : Larger(v, current); };
            if (code & UI_SET_PREFW)
                take(m_preferredWidth);
            if (code & UI_SET_PREFH)
                take(m_preferredHeight);
            if (code & UI_SET_MINW)
                take(m_minWidth);
            if (code & UI_SET_MAXW)
                take(m_maxWidth);
            if (code & UI_SET_MINH)
                take(m_minHeight);
            if (code & UI_SET_MAXH)
                take(m_maxHeight);
            break;
        }
        default:
            break;
        }

        if (code & UI_SET_PREFW)
            m_preferredWidth = v;
        if (code & UI_SET_PREFH)
            m_preferredHeight = v;
        if (code & UI_SET_MINW)
        {
            // Raising the minimum pulls the maximum and the preferred width up with it: 20, 50 and
            // 60 with a new minimum of 80 all become 80. Lowering the maximum below works the same
            // way downwards, so the three widths stay in order.
            m_minWidth = v;
            if (m_maxWidth < v)
                m_maxWidth = v;
            if (m_preferredWidth < v)
                m_preferredWidth = v;
        }
        if (code & UI_SET_MAXW)
        {
            m_maxWidth = v;
            if (m_minWidth > v)
                m_minWidth = v;
            if (m_preferredWidth > v)
                m_preferredWidth = v;
        }
        // Heights get no adjustment of the other values, unlike widths.
        if (code & UI_SET_MINH)
            m_minHeight = v;
        if (code & UI_SET_MAXH)
            m_maxHeight = v;
    }
}

// The element prefers its working minimum. If that width is 0 and no rule raises it,
// MeasureAndCollect takes the result as not yet measured and calls this again on every pass.
void UIElement::CalculatePreferredSize()
{
    m_preferredWidth = m_minWidth;
    m_preferredHeight = m_minHeight;
    ApplyLayoutPostProcessing();
}

// ---- Collection ----

bool UIElement::TakesPartInLayoutOf(const UIElement* parent) const
{
    // The exclusion made by Distribute counts first, whether the child is hidden or not.
    if (m_flags & UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT)
        return false;
    if (!(m_flags & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) || !parent)
        return true;
    // Only a child hidden on its own account drops out, which shows as a counter above the
    // parent's. With both at 1 the child keeps its place; with the child at 2 and the parent at 1
    // it does not.
    return m_hiddenCounter <= parent->m_hiddenCounter;
}

void UIElement::CalculateChildrenAndCollectMinMaxSizes(bool force, ui_layout_sums& sums)
{
    sums = ui_layout_sums();
    const int n = CountChildren();
    if (n == 0)
    {
        UIElementLayoutPass::OwnValues(m_minWidth, m_maxWidth, m_minHeight, m_maxHeight,
                                       m_preferredWidth, m_preferredHeight, sums);
        return;
    }
    for (int i = 0; i < n; i++)
    {
        UIElement* child = m_children->ItemAtFast(i);
        if (!child)
            break;
        // Children that stay out are measured too; the flag only decides whether they enter the
        // sums.
        UIElementLayoutPass::MeasureAndCollect(child, force, child->TakesPartInLayoutOf(this),
                                               sums);
    }
}

// The given child is counted even if it does not take part in the layout. A null child, or an
// element without children, yields the element's own values.
void UIElement::CalculateChildAndCollectMinMaxSizes(UIElement* child, bool force,
                                                    ui_layout_sums& sums)
{
    sums = ui_layout_sums();
    if (!child || CountChildren() == 0)
    {
        UIElementLayoutPass::OwnValues(m_minWidth, m_maxWidth, m_minHeight, m_maxHeight,
                                       m_preferredWidth, m_preferredHeight, sums);
        return;
    }
    UIElementLayoutPass::MeasureAndCollect(child, force, true, sums);
}

namespace
{

// All targets are float references, so the compiler cannot notice two swapped arguments. The order
// here has to match both calls below.
void CopyOut(const ui_layout_sums& s, float& maxMinW, float& maxMinH, float& maxMaxW,
             float& maxMaxH, float& maxPrefW, float& maxPrefH, float& sumMinW, float& sumMinH,
             float& sumMaxW, float& sumMaxH, float& sumPrefW, float& sumPrefH, float& sumWeight,
             float& minMaxW, float& minMaxH)
{
    maxMinW = s.maxMinW;
    maxMinH = s.maxMinH;
    maxMaxW = s.maxMaxW;
    maxMaxH = s.maxMaxH;
    maxPrefW = s.maxPrefW;
    maxPrefH = s.maxPrefH;
    sumMinW = s.sumMinW;
    sumMinH = s.sumMinH;
    sumMaxW = s.sumMaxW;
    sumMaxH = s.sumMaxH;
    sumPrefW = s.sumPrefW;
    sumPrefH = s.sumPrefH;
    sumWeight = s.sumWeight;
    minMaxW = s.minMaxW;
    minMaxH = s.minMaxH;
}

} // namespace

void UIElement::CalculateChildrenAndCollectMinMaxSizes(
    bool force, float& maxMinW, float& maxMinH, float& maxMaxW, float& maxMaxH, float& maxPrefW,
    float& maxPrefH, float& sumMinW, float& sumMinH, float& sumMaxW, float& sumMaxH,
    float& sumPrefW, float& sumPrefH, float& sumWeight, float& minMaxW, float& minMaxH)
{
    ui_layout_sums s;
    CalculateChildrenAndCollectMinMaxSizes(force, s);
    CopyOut(s, maxMinW, maxMinH, maxMaxW, maxMaxH, maxPrefW, maxPrefH, sumMinW, sumMinH, sumMaxW,
            sumMaxH, sumPrefW, sumPrefH, sumWeight, minMaxW, minMaxH);
}

void UIElement::CalculateChildAndCollectMinMaxSizes(UIElement* child, bool force, float& maxMinW,
                                                    float& maxMinH, float& maxMaxW, float& maxMaxH,
                                                    float& maxPrefW, float& maxPrefH,
                                                    float& sumMinW, float& sumMinH, float& sumMaxW,
                                                    float& sumMaxH, float& sumPrefW,
                                                    float& sumPrefH, float& sumWeight,
                                                    float& minMaxW, float& minMaxH)
{
    ui_layout_sums s;
    CalculateChildAndCollectMinMaxSizes(child, force, s);
    CopyOut(s, maxMinW, maxMinH, maxMaxW, maxMaxH, maxPrefW, maxPrefH, sumMinW, sumMinH, sumMaxW,
            sumMaxH, sumPrefW, sumPrefH, sumWeight, minMaxW, minMaxH);
}

// ---- The passes ----

void UIElement::CalculateLayoutBottomToTop()
{
    // Read before the width is overwritten further down. The forced measurement reaches direct
    // leaf children only; a child group decides by its own preferred width.
    const bool force = m_preferredWidth < 0.0f;
    const float hm = m_marginLeft + m_marginRight;
    const float vm = m_marginTop + m_marginBottom;
    const float gap = m_minimumViewDistance;

    if (m_groupKind == UI_NOT_GROUP)
    {
        // An element that is not a group takes its size from itself. Its children are still
        // measured so that their sizes are up to date, but the sums have no effect on it.
        CalculatePreferredSize();
        ApplyLayoutPostProcessing();
        if (CountChildren() > 0)
        {
            ui_layout_sums ignored;
            CalculateChildrenAndCollectMinMaxSizes(force, ignored);
        }
        return;
    }

    // Label groups among a vertical group's children share one divider.
    if (m_groupKind == VERTICAL && CountChildren() > 0)
        UILabelGroup_SetupAutomaticDividersForChildren(this);

    ui_layout_sums s;
    if (CountChildren() == 0)
    {
        // An empty group measures its saved limits, not its working ones:
        // those already hold the margins of the last pass, which would grow
        // the group by its margins on every relayout.
        UIElementLayoutPass::OwnValues(m_savedMinWidth, m_savedMaxWidth, m_savedMinHeight,
                                       m_savedMaxHeight, m_savedMinWidth, m_savedMinHeight, s);
    }
    else
    {
        CalculateChildrenAndCollectMinMaxSizes(force, s);
    }
    // Counts with the same test as Distribute, so the gaps included in the measured size match
    // those taken off when the space is shared.
    int n = 0;
    for (int i = 0; i < CountChildren(); i++)
        if (m_children->ItemAtFast(i)->TakesPartInLayoutOf(this))
            n++;
    const float gaps = n >= 2 ? static_cast<float>(n - 1) * gap : 0.0f;

    switch (m_groupKind)
    {
    case HORIZONTAL:
        // Along the row lengths add up, across it the largest child decides. Minimum widths 30 and
        // 50 with side margins of 5 each and a gap of 4 give 80 + 10 + 4 = 94.
        m_minWidth = s.sumMinW + hm;
        m_maxWidth = s.sumMaxW + hm;
        m_minHeight = s.maxMinH + vm;
        m_maxHeight = s.maxMaxH + vm;
        // With the flag set the child with the smallest maximum limits the group, but never below
        // the group's minimum: child maximums 40 and 100 with a minimum of 60 and no margins give
        // 60.
        if (m_flags & UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS)
            m_maxHeight = Larger(m_minHeight, s.minMaxH + vm);
        m_preferredWidth = s.sumPrefW + hm;
        m_preferredHeight = s.maxPrefH + vm;
        if (n >= 2)
        {
            m_minWidth = m_minWidth + gaps;
            m_maxWidth = m_maxWidth + gaps;
            m_preferredWidth = m_preferredWidth + gaps;
        }
        break;
    case VERTICAL:
        m_minWidth = s.maxMinW + hm;
        m_maxWidth = s.maxMaxW + hm;
        if (m_flags & UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS)
            m_maxWidth = Larger(m_minWidth, s.minMaxW + hm);
        m_minHeight = s.sumMinH + vm;
        m_maxHeight = s.sumMaxH + vm;
        m_preferredWidth = s.maxPrefW + hm;
        m_preferredHeight = s.sumPrefH + vm;
        if (n >= 2)
        {
            m_minHeight = m_minHeight + gaps;
            m_maxHeight = m_maxHeight + gaps;
            m_preferredHeight = m_preferredHeight + gaps;
        }
        break;
    case VERTICAL_MATRIX:
        // The matrix's own side margins are not added to its minimum width.
        m_minWidth = CountChildren() > 0 ? UIElementLayoutPass::AlignMatrixColumns(this) : 0.0f;
        m_maxWidth = s.maxMaxW + hm;
        if (m_flags & UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS)
            m_maxWidth = Larger(m_minWidth, s.minMaxW + hm);
        m_minHeight = s.sumMinH + vm;
        m_maxHeight = s.sumMaxH + vm;
        // The matrix asks for no more than its aligned columns need. The largest preferred width
        // among the rows is not used.
        m_preferredWidth = m_minWidth;
        m_preferredHeight = s.sumPrefH + vm;
        if (n >= 2)
        {
            m_minHeight = m_minHeight + gaps;
            m_maxHeight = m_maxHeight + gaps;
        }
        break;
    default:
        break;
    }
    // The sums above ignore the group's own saved limits and rules, so these are applied last.
    ApplyLayoutPostProcessing();
}

// Places the children within the given size. True means that sizes have changed and the caller has
// to measure and place again; after a breakpoint switch nothing has been placed at this level yet.
bool UIElement::CalculateLayoutTopToBottom(float width, float height)
{
    if (ApplyBreakpoint(width, height))
        return true;

    float innerW = width - (m_marginLeft + m_marginRight);
    float innerH = height - (m_marginTop + m_marginBottom);
    if (innerW < 0.0f)
        innerW = 0.0f;
    if (innerH < 0.0f)
        innerH = 0.0f;

    // Every child gets a new chance before the space is shared, so one dropped earlier returns
    // once there is room for it.
    if ((m_flags & UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT) && m_children)
    {
        const int n = m_children->CountItems();
        for (int i = 0; i < n; i++)
            m_children->ItemAtFast(i)->m_flags &= ~UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT;
    }

    if (!m_children || m_children->CountItems() == 0)
        return false;
    switch (m_groupKind)
    {
    case VERTICAL:
    case VERTICAL_MATRIX:
        return UIElementLayoutPass::Distribute(this, true, innerW, innerH);
    case HORIZONTAL:
        return UIElementLayoutPass::Distribute(this, false, innerW, innerH);
    default:
        return false;
    }
}

// ---- Breakpoints ----

UIElement* UIElement::SetBreakpoint(bool measureWidth, float threshold, UIBreakpointAction action,
                                    UIElement* first, UIElement* second)
{
    // An element has one breakpoint, and a second call overwrites the first. State 0 matches
    // neither side, so the next layout pass applies the action even if the size has not changed.
    // The two elements are kept as plain pointers and must outlive their use here.
    if (!m_breakpoint)
        m_breakpoint = new ui_breakpoint();
    m_breakpoint->active = 1;
    m_breakpoint->measureWidth = measureWidth ? 1 : 0;
    m_breakpoint->threshold = threshold;
    m_breakpoint->action = action;
    m_breakpoint->first = first;
    m_breakpoint->second = second;
    m_breakpoint->appliedState = 0;
    return this;
}

namespace
{

void BreakpointHide(UIElement* element)
{
    if (!element)
        return;
    // An element already hidden on its own account is left alone. Otherwise its counter would rise
    // again, and the single Show in BreakpointShow would not bring it back.
    if (element->Parent() && element->HiddenCounter() > element->Parent()->HiddenCounter())
        return;
    // Without this flag TakesPartInLayoutOf still counts a hidden element, and its space would
    // stay reserved.
    element->SetFlags(element->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    element->Hide();
}

void BreakpointShow(UIElement* element)
{
    if (!element)
        return;
    // Show is called only to undo a hide of the element itself, so the counter does not fall below
    // the parent's. An element without a parent is left as it is.
    if (element->Parent() && element->HiddenCounter() > element->Parent()->HiddenCounter())
        element->Show();
}

void BreakpointKind(UIElement* element, UIGroupKind kind)
{
    if (element)
        element->SetGroupKind(kind);
}

} // namespace

// Acts only when the size crosses to the other side of the threshold and returns true just then.
// The size compared is the outer one, margins included.
bool UIElement::ApplyBreakpoint(float width, float height)
{
    ui_breakpoint* bp = m_breakpoint;
    if (!bp || !bp->active)
        return false;
    const bool byWidth = bp->measureWidth != 0;
    const float m = byWidth ? width : height;
    float t = bp->threshold;
    if (t < 0.0f)
    {
        // Negative thresholds follow the element's own sizes from the last measurement: -1 is the
        // minimum, -2 the preferred size, and any other negative value counts as 0.
        if (t == -1.0f)
            t = byWidth ? m_minWidth : m_minHeight;
        else if (t == -2.0f)
            t = byWidth ? m_preferredWidth : m_preferredHeight;
        else
            t = 0.0f;
    }

    // The threshold itself belongs to the small side: at 400 a width of 400 is small and 401 is
    // not.
    const bool small = m <= t;
    const int32_t state = small ? 1 : 2;
    if (bp->appliedState == state)
        return false;
    // Remembering the side is what lets the repetition in CalculateLayout end: the next round at
    // the same side returns false and goes on to place the children.
    bp->appliedState = state;
    switch (bp->action)
    {
    case UI_BREAKPOINT_HIDE:
        if (small)
            BreakpointHide(bp->first);
        else
            BreakpointShow(bp->first);
        break;
    case UI_BREAKPOINT_SWAP:
        if (small)
        {
            BreakpointHide(bp->first);
            BreakpointShow(bp->second);
        }
        else
        {
            BreakpointShow(bp->first);
            BreakpointHide(bp->second);
        }
        break;
    case UI_BREAKPOINT_VERTICAL_WHEN_SMALL:
        BreakpointKind(bp->first, small ? VERTICAL : HORIZONTAL);
        break;
    case UI_BREAKPOINT_HORIZONTAL_WHEN_SMALL:
        BreakpointKind(bp->first, small ? HORIZONTAL : VERTICAL);
        break;
    default:
        break;
    }
    // The preferred size is reset by this call, so the repeated measurement is forced for the
    // direct children.
    InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
    return true;
}

// ---- Driver and invalidation ----

void UIElement::InvalidateLayout(UILayoutWindowSize mode, PPoint size)
{
    // A preferred width of -1 marks the element as not measured. This is done even without a
    // window, so a later layout still sees it.
    m_preferredWidth = -1.0f;
    m_preferredHeight = -1.0f;
    UIWindowBase* window = m_window;
    if (!window)
        return;
    UIElement* root = FindRoot();
    if (root == window->RootElement())
    {
        window->InvalidateLayout(this, mode, size);
        return;
    }
    // A root other than the window's own belongs to a layer. Layers take only the choice whether
    // to resize; the requested size is not passed on.
    const layer_id layer = window->FindLayerByRootElement(root);
    window->InvalidateLayoutInLayer(layer, this,
                                    mode == UI_LAYOUT_RESIZE_WINDOW_TO_LAYOUT ||
                                        mode == UI_LAYOUT_RESIZE_WINDOW_TO_SIZE);
}

// Measures the tree if needed, settles the final size and places everything. Updates stay off in
// between, so an early return added here would have to switch them on again.
void UIElement::CalculateLayout(float width, float height)
{
    UIWindowBase* window = m_window;
    if (window)
        window->DisableUpdatesNoInvalidate();

    // With a window and no layout pending, the sizes of the last measurement are reused. Without a
    // window there is no pending state to ask, so the element is measured every time.
    if (!window || window->IsLayoutPending() || window->IsLayerLayoutPending())
    {
        if (m_groupKind != UI_NOT_GROUP)
        {
            CalculateLayoutBottomToTop();
        }
        else
        {
            CalculatePreferredSize();
            ApplyLayoutPostProcessing();
        }
    }

    // Both sizes 0 or less ask for the preferred size, in the repetitions as
    // in the first round.
    auto target = [&](float* w, float* h)
    {
        *w = width;
        *h = height;
        // Only both sizes together ask for the preferred size. A request of 500 by 0 keeps the 500
        // and raises the height to the lower height limit.
        if (width <= 0.0f && height <= 0.0f)
        {
            *w = m_preferredWidth;
            *h = m_preferredHeight;
        }
        *w = ClampIntoSpan(*w, m_minWidth, m_maxWidth);
        *h = ClampIntoSpan(*h, m_minHeight, m_maxHeight);
    };

    // The lambda reads the members at each call, so after a repeated measurement the target
    // follows the new limits and preferred size.
    float w, h;
    target(&w, &h);
    bool again = CalculateLayoutTopToBottom(w, h);
    // The limit on repetitions matters for thresholds that follow the element's own size: hiding a
    // child can change that size and flip the breakpoint back each time. When the limit is
    // reached, the result of the last round stands.
    for (int i = 0; again && i < kUILayoutMaxRepetitions; i++)
    {
        CalculateLayoutBottomToTop();
        target(&w, &h);
        again = CalculateLayoutTopToBottom(w, h);
    }
    ResizeTo(w, h, false);

    if (window)
    {
        // Updates are switched on before the repaint is requested.
        window->EnableUpdatesNoInvalidate();
        Invalidate(false);
    }
}
