// Size limits, layout rules and the box layout: post-processing and the rule
// operators, the distribution examples (proportional, weighted, fixed, tab
// stops, exclusion, the matrix), breakpoints and the driver's repetitions,
// and thousands of random trees laid out by an independent Python reference.
#include "UIElement.h"
#include "UILayers.h"
#include "UILayout.h"
#include "UIWindowVisage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

// A leaf whose own measurement yields a fixed preferred size, as widgets
// measure their content.
class PrefLeaf : public UIElement
{
public:
    // The defaults leave the leaf free between 1 and 64000 on both axes, with weight 0, so its
    // length along the group is shared out in proportion to its preferred size. The 1 by 1 frame
    // is a placeholder until a layout places the leaf.
    PrefLeaf(float prefW, float prefH, float minW = 1, float maxW = 64000, float minH = 1,
             float maxH = 64000, float weight = 0, float ortho = 0, UIFlags flags = 0)
        : UIElement(PRect(0, 0, 1, 1), nullptr, flags, minW, maxW, minH, maxH, weight, ortho),
          m_prefW(prefW), m_prefH(prefH)
    {
    }
    // The stored size is written afresh on each measurement, so a leaf whose preferred size was
    // reset to -1 by InvalidateLayout gets it back. Post-processing must come second, since it
    // clamps and applies the rules to the value just set.
    void CalculatePreferredSize() override
    {
        SetPreferredSize(m_prefW, m_prefH);
        ApplyLayoutPostProcessing();
    }
    // These return the raw constructor values, before clamping and rules. Json() needs them
    // because the reference has to start from the same input as the leaf, not from its result.
    float OwnPrefW() const { return m_prefW; }
    float OwnPrefH() const { return m_prefH; }

private:
    float m_prefW;
    float m_prefH;
};

// A group that counts its top-to-bottom passes; with always set it keeps
// asking for another round.
class CountingGroup : public UIElement
{
public:
    CountingGroup(UIGroupKind kind, bool always = false)
        : UIElement(kind, nullptr, 0, 0), m_always(always)
    {
    }
    // The base class does the real layout, and its result is kept unless m_always is set. A return
    // value of true makes CalculateLayout run another round, so forcing it drives the driver to
    // its repetition limit.
    bool CalculateLayoutTopToBottom(float width, float height) override
    {
        calls++;
        const bool again = UIElement::CalculateLayoutTopToBottom(width, height);
        return m_always || again;
    }
    // This adds up over all layouts of the group, so a test that checks passes per layout has to
    // reset it first.
    int calls = 0;

private:
    bool m_always;
};

// The same margin is used on all four sides. The caller owns the group; once children are added,
// the tests delete just the outermost element.
UIElement* Group(UIGroupKind kind, float margin, float gap)
{
    UIElement* g = new UIElement(kind, nullptr, 0, 0);
    g->SetInsideMargins(margin, margin, margin, margin);
    g->SetMinimumViewDistance(gap);
    return g;
}

// The order of the fields matters: expected values are written as plain braced lists, so {10, 100,
// 5, 50, 40, 20} reads as widths 10 to 100, heights 5 to 50 and a preferred size of 40 by 20.
struct Sizes
{
    float minW, maxW, minH, maxH, prefW, prefH;
};

// Reads the limits now in force, which weight -2, rules and measurement may have moved away from
// the saved ones. GetSavedSizeLimits returns the values that were originally set.
Sizes SizesOf(const UIElement* e)
{
    Sizes s{};
    e->GetSizeLimits(&s.minW, &s.maxW, &s.minH, &s.maxH);
    e->GetPreferredSize(&s.prefW, &s.prefH);
    return s;
}

// The comparison is exact, without a tolerance, so the layout's rounding has to be reproduced to
// the last bit. EXPECT rather than ASSERT lets one run report all the fields that differ.
void ExpectSizes(const UIElement* e, Sizes want)
{
    const Sizes got = SizesOf(e);
    EXPECT_EQ(got.minW, want.minW);
    EXPECT_EQ(got.maxW, want.maxW);
    EXPECT_EQ(got.minH, want.minH);
    EXPECT_EQ(got.maxH, want.maxH);
    EXPECT_EQ(got.prefW, want.prefW);
    EXPECT_EQ(got.prefH, want.prefH);
}

// Takes the four edges, not a width and height: a box 60 high that starts at 20 is expected with a
// bottom of 80.
void ExpectFrame(const UIElement* e, float l, float t, float r, float b)
{
    const PRect f = e->Frame();
    EXPECT_EQ(f.left, l);
    EXPECT_EQ(f.top, t);
    EXPECT_EQ(f.right, r);
    EXPECT_EQ(f.bottom, b);
}

} // namespace

// ---- Limits and rules ----

TEST(LayoutLimits, PostProcessingClampsIntoTheSavedLimits)
{
    // A fresh group measures (1, 1).
    UIElement group(VERTICAL, "g", 0, 0);
    group.ApplyLayoutPostProcessing();
    ExpectSizes(&group, {1, 64000, 1, 64000, 1, 1});

    // Weight -2 pins the limits to the preferred size.
    UIElement fixed(UI_FLAGS_NONE, 0, 200, 0, 200, -2, 0);
    fixed.SetPreferredSize(80, 20);
    fixed.ApplyLayoutPostProcessing();
    ExpectSizes(&fixed, {80, 80, 20, 20, 80, 20});

    // Crossed saved widths: the maximum wins for the preferred size.
    UIElement crossed(UI_FLAGS_NONE, 50, 40, 0, 100, 0, 0);
    // The saved widths are 50 and 40, so the preferred width 30 ends at 40, while the limits come
    // out in ascending order as 40 and 50. The height is not crossed and keeps 10 within 0 to 100.
    crossed.SetPreferredSize(30, 10);
    crossed.ApplyLayoutPostProcessing();
    ExpectSizes(&crossed, {40, 50, 0, 100, 40, 10});
}

TEST(LayoutLimits, SetSizeLimitsKeepsOldValuesForOutOfRangeArguments)
{
    UIElement e(UI_FLAGS_NONE, 10, 100, 20, 200, 1, 0.5f);
    // For the four limits -1 means keep. Weight -5 lies below the lowest accepted value of -3 and
    // ortho -1 is out of range as well, so the maximum width of 300 is the one value that changes.
    e.SetSizeLimits(-1, 300, -1, -1, -5, -1);
    float w, o;
    e.GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &w, &o);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(o, 0.5f);
    // The preferred size reads -1 by -1 because nothing has measured this element yet.
    ExpectSizes(&e, {10, 300, 20, 200, -1, -1});
    float sMinW, sMaxW, sMinH, sMaxH;
    e.GetSavedSizeLimits(&sMinW, &sMaxW, &sMinH, &sMaxH);
    EXPECT_EQ(sMinW, 10);
    EXPECT_EQ(sMaxW, 300);
    EXPECT_EQ(sMinH, 20);
    EXPECT_EQ(sMaxH, 200);

    // -3 and 0 are in range; the call chains.
    EXPECT_EQ(e.SetSizeLimits(0, -1, 0, -1, -3, 0), &e);
    e.GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &w, &o);
    EXPECT_EQ(w, -3);
    EXPECT_EQ(o, 0);
}

TEST(LayoutRules, OperatorsSourcesAndTargets)
{
    // Every row starts from limits (10, 100, 5, 50) and preferred (40, 20).
    struct Row
    {
        const char* what;
        // The low four bits are the operator, the next four the source and the bits from 8 up the
        // targets: 1 prefW, 2 prefH, 4 minW, 8 maxW, 0x10 minH, 0x20 maxH. So 0x0414 is operator 4
        // (minimum) on source 1 (prefW) into minW: min(40, 30) = 30.
        UILayoutRule code;
        float operand;
        Sizes want;
    };
    // MINSELF and MAXSELF fold one value over all their targets and then store it in each. 0x0C06
    // gives min(60, 10, 100) = 10 for both width limits, and 0x3007 gives max(0, 5, 50) = 50 for
    // both heights. A changed width limit pulls the other limit and the preferred width along; a
    // changed height limit leaves its neighbours alone, which is why prefH stays 20 under a minH
    // of 50.
    const Row rows[] = {
        {"operand to prefW", 0x0100, 60, {10, 100, 5, 50, 60, 20}},
        {"operand to prefW (source 7)", 0x0170, 33, {10, 100, 5, 50, 33, 20}},
        {"prefW + 5", 0x0112, 5, {10, 100, 5, 50, 45, 20}},
        {"floor(prefH * 1.3) to prefW", 0x0123, 1.3f, {10, 100, 5, 50, 26, 20}},
        {"min(prefW, 30) to minW", 0x0414, 30, {30, 100, 5, 50, 40, 20}},
        {"minW raises maxW and prefW", 0x0400, 120, {120, 120, 5, 50, 120, 20}},
        {"max(prefW, 70) to maxW", 0x0815, 70, {10, 70, 5, 50, 40, 20}},
        {"maxW lowers minW and prefW", 0x0800, 8, {8, 8, 5, 50, 8, 20}},
        {"MINSELF over minW and maxW", 0x0C06, 60, {10, 10, 5, 50, 10, 20}},
        {"MAXSELF over minH and maxH", 0x3007, 0, {10, 100, 50, 50, 40, 20}},
        {"minH above maxH is not adjusted", 0x1000, 70, {10, 100, 70, 50, 40, 20}},
        {"maxH below minH is not adjusted", 0x2000, 2, {10, 100, 5, 2, 40, 20}},
        {"prefH from maxH", 0x0260, 0, {10, 100, 5, 50, 40, 50}},
        {"operator 1 does nothing", 0x0101, 99, {10, 100, 5, 50, 40, 20}},
        {"operator 8 is skipped", 0x0108, 99, {10, 100, 5, 50, 40, 20}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A new element for each row keeps the rules of earlier rows out of the result, as rules
        // stay in their slots until they are cleared.
        UIElement e(UI_FLAGS_NONE, 10, 100, 5, 50, 0, 0);
        e.SetPreferredSize(40, 20);
        e.AddLayoutRule(row.code, row.operand);
        e.ApplyLayoutPostProcessing();
        ExpectSizes(&e, row.want);
    }
}

TEST(LayoutRules, PartExamples)
{
    // 0x0820: maximum width = preferred height, pulling minimum and
    // preferred width down with it.
    UIElement a(UI_FLAGS_NONE, 30, 100, 0, 100, 0, 0);
    a.SetPreferredSize(30, 24);
    // Source 2 is the preferred height, so no operand is needed. The maximum width becomes 24,
    // which lies below both the minimum and the preferred width of 30.
    a.AddLayoutRule(0x0820);
    a.ApplyLayoutPostProcessing();
    ExpectSizes(&a, {24, 24, 0, 100, 24, 24});

    // floor(45 * 0.5).
    UIElement b(UI_FLAGS_NONE, 0, 100, 0, 100, 0, 0);
    b.SetPreferredSize(45, 10);
    b.AddLayoutRule(0x0113, 0.5f);
    b.ApplyLayoutPostProcessing();
    EXPECT_EQ(SizesOf(&b).prefW, 22);

    // The same code again replaces the operand in its slot.
    UIElement c(UI_FLAGS_NONE, 0, 500, 0, 500, 0, 0);
    // The calls can be chained because each returns the element. Code 0x0D00 has target bits 1, 4
    // and 8, so the preferred, minimum and maximum width are all set to the operand at once.
    c.AddLayoutRuleForceWidth(100)->AddLayoutRuleForceWidth(120);
    UILayoutRule code;
    float operand;
    ASSERT_TRUE(c.GetLayoutRule(0, &code, &operand));
    EXPECT_EQ(code, 0x0D00);
    EXPECT_EQ(operand, 120);
    // Slot 1 must still be empty: had the second call been appended, both rules would run and the
    // slot would hold 0x0D00 too.
    ASSERT_TRUE(c.GetLayoutRule(1, &code, nullptr));
    EXPECT_EQ(code, 0);
    c.ApplyLayoutPostProcessing();
    // The height was never measured, so its -1 is raised to the minimum of 0.
    ExpectSizes(&c, {120, 120, 0, 500, 120, 0});
}

TEST(LayoutRules, SlotsPresetsAndClearing)
{
    UIElement e(UI_FLAGS_NONE, 0, 500, 0, 500, 0, 0);
    // This preset takes two slots: 0x0C10 copies the preferred width into both width limits and
    // 0x3020 does the same for the height.
    e.AddLayoutRule_NoResize();
    UILayoutRule code;
    e.GetLayoutRule(0, &code, nullptr);
    EXPECT_EQ(code, 0x0C10);
    e.GetLayoutRule(1, &code, nullptr);
    EXPECT_EQ(code, 0x3020);
    e.AddLayoutRuleForceHeight(7);
    e.GetLayoutRule(2, &code, nullptr);
    // Targets 2, 0x10 and 0x20 together: the preferred, minimum and maximum height are set to the
    // operand.
    EXPECT_EQ(code, 0x3200);

    // Five more fill the eight slots; a ninth code is dropped, a known code
    // still replaces its operand.
    for (UILayoutRule extra : {0x0100, 0x0200, 0x0400, 0x0800, 0x1000})
        e.AddLayoutRule(extra, 1);
    // Two slots from the preset, one from the forced height and five from the loop make eight, so
    // this code finds no room and is dropped without an error. The next call still works because
    // 0x0100 already has a slot.
    e.AddLayoutRule(0x2000, 5);
    e.AddLayoutRule(0x0100, 9);
    float operand;
    for (int slot = 0; slot < kUILayoutRuleSlots; slot++)
    {
        e.GetLayoutRule(slot, &code, &operand);
        EXPECT_NE(code, 0x2000) << slot;
        if (code == 0x0100)
        {
            EXPECT_EQ(operand, 9);
        }
    }
    // A slot number outside 0 to 7 is answered with false, unlike an empty slot, which succeeds
    // and yields code 0.
    EXPECT_FALSE(e.GetLayoutRule(8, &code, nullptr));
    EXPECT_FALSE(e.GetLayoutRule(-1, &code, nullptr));

    e.ClearLayoutRules();
    for (int slot = 0; slot < kUILayoutRuleSlots; slot++)
    {
        e.GetLayoutRule(slot, &code, nullptr);
        EXPECT_EQ(code, 0);
    }
}

// ---- Collection ----

TEST(LayoutCollection, SumsLargestAndSmallest)
{
    UIElement group(HORIZONTAL, nullptr, 0, 0);
    group.AddElement(new PrefLeaf(30, 10, 5, 100, 2, 40, 1));
    // Weight -2 counts with its preferred size as both limits.
    group.AddElement(new PrefLeaf(20, 15, 1, 200, 1, 300, -2));
    // Not taking part: measured, not counted.
    group.AddElement(
        new PrefLeaf(999, 999, 1, 64000, 1, 64000, 0, 0, UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT));
    // The expected values follow from two children, as the third is left out. With weight -2 the
    // second counts as 20 by 15 for minimum and maximum alike, so sumMinW = 5 + 20, sumMaxW = 100
    // + 20, maxMinH = max(2, 15) and minMaxW = min(100, 20). The weights are simply added: 1 - 2 =
    // -1.
    ui_layout_sums s;
    group.CalculateChildrenAndCollectMinMaxSizes(true, s);
    EXPECT_EQ(s.sumMinW, 25);
    EXPECT_EQ(s.sumMaxW, 120);
    EXPECT_EQ(s.sumPrefW, 50);
    EXPECT_EQ(s.maxMinH, 15);
    EXPECT_EQ(s.maxMaxH, 40);
    EXPECT_EQ(s.maxPrefH, 15);
    EXPECT_EQ(s.minMaxW, 20);
    EXPECT_EQ(s.minMaxH, 15);
    EXPECT_EQ(s.sumWeight, -1);
    // The excluded child has been measured all the same, so its preferred size is known if it
    // joins the layout later.
    EXPECT_EQ(SizesOf(group.ChildAt(2)).prefW, 999);
    // One given child is counted even when it does not take part.
    group.CalculateChildAndCollectMinMaxSizes(group.ChildAt(2), false, s);
    // A result of 999 and not 1049 shows that the sums are started afresh on each call instead of
    // being added to what the structure held.
    EXPECT_EQ(s.sumPrefW, 999);
    EXPECT_EQ(s.minMaxW, 64000);

    // Without children an element reports its own values.
    UIElement leaf(UI_FLAGS_NONE, 3, 30, 4, 40, 0, 0);
    leaf.SetPreferredSize(7, 8);
    float v[15];
    leaf.CalculateChildrenAndCollectMinMaxSizes(false, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                                v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                                                v[14]);
    // For a lone element the sums and the largest values coincide, so the six numbers (minimums,
    // maximums, preferred size, width before height) appear twice. They are followed by its weight
    // 0 and the smallest maximums 30 and 40.
    const float want[15] = {3, 4, 30, 40, 7, 8, 3, 4, 30, 40, 7, 8, 0, 30, 40};
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(v[i], want[i]) << i;
}

// ---- Box layout: the distribution examples ----

TEST(BoxLayout, DistributionExamples)
{
    struct Row
    {
        const char* what;
        UIGroupKind kind;
        float margin, gap;
        std::vector<PrefLeaf*> children;
        float width, height;
        std::vector<PRect> frames;
    };
    // In the first two rows 100 - 4 - 4 - 7 = 85 is left to share. Vertically the parts round to
    // 28 and 57 and fill it exactly; horizontally 56.67 becomes 56, so the last child ends at 95,
    // one unit short of the margin at 96.
    std::vector<Row> rows;
    // Proportional: floor(85 * 20 / 60 + 0.5) and floor(85 * 40 / 60 + 0.5).
    rows.push_back({"vertical proportional",
                    VERTICAL,
                    4,
                    7,
                    {new PrefLeaf(10, 20), new PrefLeaf(10, 40)},
                    100,
                    100,
                    {PRect(4, 4, 96, 32), PRect(4, 39, 96, 96)}});
    // Horizontal rounds down: 28 and 56.
    rows.push_back({"horizontal proportional",
                    HORIZONTAL,
                    4,
                    7,
                    {new PrefLeaf(20, 10), new PrefLeaf(40, 10)},
                    100,
                    100,
                    {PRect(4, 4, 32, 96), PRect(39, 4, 95, 96)}});
    // Weights 1 and 3 share 80.
    rows.push_back(
        {"weighted",
         VERTICAL,
         0,
         0,
         {new PrefLeaf(10, 5, 1, 64000, 1, 64000, 1), new PrefLeaf(10, 5, 1, 64000, 1, 64000, 3)},
         50,
         80,
         {PRect(0, 0, 50, 20), PRect(0, 20, 50, 80)}});
    // The second is capped at 10; the first, recomputed, gets 70.
    rows.push_back(
        {"weighted with a cap",
         VERTICAL,
         0,
         0,
         {new PrefLeaf(10, 5, 1, 64000, 1, 64000, 1), new PrefLeaf(10, 5, 1, 64000, 1, 10, 3)},
         50,
         80,
         {PRect(0, 0, 50, 70), PRect(0, 70, 50, 80)}});
    // Weight -2 keeps its preferred size (centred across by ortho 0.5); the
    // proportional child takes the rest.
    rows.push_back({"fixed and proportional",
                    VERTICAL,
                    0,
                    0,
                    {new PrefLeaf(30, 25, 1, 64000, 1, 64000, -2, 0.5f), new PrefLeaf(10, 40)},
                    100,
                    100,
                    {PRect(35, 0, 65, 25), PRect(0, 25, 100, 100)}});
    // Tab stop at 120: after 50 + gap 7 it stretches to 120 - 57 - 7 = 56.
    rows.push_back(
        {"tab stop",
         HORIZONTAL,
         0,
         7,
         {new PrefLeaf(50, 10, 1, 64000, 1, 64000, -2), new PrefLeaf(5, 10, 1, 64000, 1, 64000, -3),
          new PrefLeaf(30, 10, 1, 64000, 1, 64000, -2)},
         300,
         10,
         {PRect(0, 0, 50, 10), PRect(57, 0, 113, 10), PRect(120, 0, 150, 10)}});
    // For a child of weight -3 this distance is the position of the tab stop and not a gap.
    // PrefLeaf has no constructor argument for it, so it has to be set before the row is laid out.
    rows.back().children[1]->SetMinimumViewDistance(120);

    for (Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        UIElement* g = Group(row.kind, row.margin, row.gap);
        for (PrefLeaf* child : row.children)
            g->AddElement(child);
        // Both sizes are given and lie within the group's limits, so the group takes them as they
        // are and the children's frames can be worked out from the row alone.
        g->CalculateLayout(row.width, row.height);
        ExpectFrame(g, 0, 0, row.width, row.height);
        for (size_t i = 0; i < row.frames.size(); i++)
        {
            SCOPED_TRACE(i);
            const PRect& f = row.frames[i];
            ExpectFrame(g->ChildAt(static_cast<int>(i)), f.left, f.top, f.right, f.bottom);
        }
        // The leaves were handed over by AddElement, so they are not deleted one by one, and
        // row.children must not be used after this.
        delete g;
    }
}

TEST(BoxLayout, ExclusionOfChildrenBelowTheirMinimum)
{
    struct Row
    {
        // This one number decides the case. Minimum 1 leaves 60 - 7 = 53 to share; the second
        // child's half is below its minimum, so it gets 50 and the first keeps 3.
        float firstMinH;
        bool excluded;
        float firstH, secondH;
    };
    // Minimums 40 and 50 leave -37: the removable second child goes and the
    // first takes all 60. With minimum 1 both fit: 3 and 50.
    for (const Row& row : {Row{40, true, 60, 0}, Row{1, false, 3, 50}})
    {
        SCOPED_TRACE(row.firstMinH);
        UIElement* g = Group(VERTICAL, 0, 7);
        // The group has to carry this flag as well as the child its removal flag. The first child
        // lacks the removal flag, so it stays in the layout in both cases.
        g->SetFlags(UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT);
        UIElement* first = new PrefLeaf(10, 50, 1, 64000, row.firstMinH, 64000);
        UIElement* second = new PrefLeaf(10, 50, 1, 64000, 50, 64000, 0, 0,
                                         UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
        g->AddElement(first);
        g->AddElement(second);
        // The passes are called by hand because CalculateLayout clamps the asked size into the
        // group's limits, while here exactly 60 must reach the second pass. The measuring pass has
        // to run first, and the frame is set to match the size passed on.
        g->CalculateLayoutBottomToTop();
        g->SetFrame(PRect(0, 0, 40, 60));
        // False means that excluding a child is settled within this one pass and asks for no
        // repetition.
        EXPECT_FALSE(g->CalculateLayoutTopToBottom(40, 60));
        EXPECT_EQ(first->Frame().Height(), row.firstH);
        EXPECT_EQ(second->Frame().Height(), row.secondH);
        EXPECT_EQ((second->Flags() & UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT) != 0, row.excluded);
        if (row.excluded)
            ExpectFrame(second, 0, 0, 0, 0);
        else
            EXPECT_EQ(second->Frame().top, 10);

        // The next pass of the group starts with every child included.
        g->CalculateLayoutTopToBottom(40, 201);
        // A height of 201 leaves 194 after the gap, more than the minimums of 40 and 50 need
        // together, so nothing is excluded again after the flag was cleared.
        EXPECT_EQ(second->Flags() & UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT, 0u);
        delete g;
    }
}

TEST(BoxLayout, HiddenChildrenLeaveOnlyWhenFlagged)
{
    for (bool flagged : {false, true})
    {
        SCOPED_TRACE(flagged);
        UIElement* g = Group(VERTICAL, 0, 0);
        // Minimum and maximum height are both 10, so the height of the group is ten times the
        // number of children taking part.
        UIElement* a = new PrefLeaf(10, 10, 1, 64000, 10, 10);
        UIElement* b =
            new PrefLeaf(10, 10, 1, 64000, 10, 10, 0, 0,
                         flagged ? UIFlags(UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) : UIFlags(0));
        UIElement* c = new PrefLeaf(10, 10, 1, 64000, 10, 10);
        g->AddElement(a)->AddElement(b)->AddElement(c);
        b->Hide();
        // Without the flag a hidden child still counts and keeps its place: the group is 30 high
        // and c starts at 20. With it the child drops out, giving 20 and 10.
        EXPECT_EQ(g->CountChildrenNotHidden(), flagged ? 2 : 3);
        g->CalculateLayout(0, 0);
        EXPECT_EQ(g->Frame().Height(), flagged ? 20 : 30);
        EXPECT_EQ(c->Frame().top, flagged ? 10 : 20);
        // Hidden only through the parent: it takes part again.
        g->Hide();
        b->Show();
        // The counter stood at 1 from the child's own Hide(), went to 2 when the group was hidden
        // and back to 1 with Show(). The 1 left belongs to the parent, so it must not remove the
        // child from that parent's layout.
        EXPECT_EQ(b->HiddenCounter(), 1);
        EXPECT_TRUE(b->TakesPartInLayoutOf(g));
        delete g;
    }
}

TEST(BoxLayout, VerticalMatrixAlignsColumns)
{
    UIElement* m = Group(VERTICAL_MATRIX, 3, 2);
    // The first row's gap is 0, so the column gap comes from the second row.
    UIElement* row1 = Group(HORIZONTAL, 0, 0);
    UIElement* row2 = Group(HORIZONTAL, 0, 5);
    // The preferred width 0 lies below each cell's minimum, so the minimums decide the columns:
    // max(30, 20) = 30 and max(10, 25) = 25.
    row1->AddElement(new PrefLeaf(0, 10, 30, 64000, 1, 64000));
    row1->AddElement(new PrefLeaf(0, 10, 10, 64000, 1, 64000));
    row2->AddElement(new PrefLeaf(0, 10, 20, 64000, 1, 64000));
    row2->AddElement(new PrefLeaf(0, 10, 25, 64000, 1, 64000));
    m->AddElement(row1)->AddElement(row2);
    // Measuring alone is enough here, since the matrix writes the column widths back into the
    // cells of its rows during this pass.
    m->CalculateLayoutBottomToTop();

    const float widths[2] = {30, 25};
    for (UIElement* row : {row1, row2})
        for (int c = 0; c < 2; c++)
        {
            EXPECT_EQ(SizesOf(row->ChildAt(c)).minW, widths[c]);
            EXPECT_EQ(SizesOf(row->ChildAt(c)).prefW, widths[c]);
        }
    // 55 + the column gap; the matrix's side margins are not added.
    EXPECT_EQ(SizesOf(m).minW, 60);
    EXPECT_EQ(SizesOf(m).prefW, 60);
    delete m;
}

TEST(BoxLayout, GroupsFlagsAndOrthoAcrossTheDirection)
{
    // UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS: the narrowest maximum wins.
    UIElement* v = Group(VERTICAL, 1, 0);
    v->SetFlags(UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS);
    v->AddElement(new PrefLeaf(10, 10, 5, 80, 1, 100));
    v->AddElement(new PrefLeaf(10, 10, 5, 40, 1, 100));
    v->CalculateLayoutBottomToTop();
    // The smaller maximum of 40 plus a margin of 1 on each side.
    EXPECT_EQ(SizesOf(v).maxW, 42);
    delete v;

    UIElement* h = Group(HORIZONTAL, 0, 0);
    h->SetFlags(UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS);
    h->AddElement(new PrefLeaf(10, 10, 1, 100, 30, 35));
    h->AddElement(new PrefLeaf(10, 10, 1, 100, 1, 20));
    // The largest minimum is 30 and the smallest maximum is min(35, 20) = 20. Taking 20 would
    // leave the first child without its minimum height.
    h->CalculateLayoutBottomToTop();
    // The minimum height beats the smallest maximum.
    EXPECT_EQ(SizesOf(h).maxH, 30);
    // A leaf in a horizontal group sits across by its ortho value.
    UIElement* low = new PrefLeaf(10, 10, 1, 100, 1, 10, 0, 1);
    h->AddElement(low);
    h->CalculateLayout(100, 30);
    // The leaf may be at most 10 high in a group of 30, and ortho 1 puts all of the spare 20 above
    // it. With ortho 0 it would start at the top.
    EXPECT_EQ(low->Frame().top, 20);
    EXPECT_EQ(low->Frame().Height(), 10);
    delete h;
}

// ---- Box layout: mended corners ----

TEST(BoxLayout, NoPreferredLengthLeftGivesTheMinimum)
{
    // After the fixed child, the preferred lengths left sum to 0: the second
    // child gets its minimum instead of a division by zero.
    UIElement* g = Group(VERTICAL, 0, 0);
    UIElement* fixed = new PrefLeaf(10, 30, 1, 64000, 1, 64000, -2);
    UIElement* empty = new PrefLeaf(10, 0, 1, 64000, 0, 64000);
    UIElement* after = new PrefLeaf(10, 10, 1, 64000, 10, 10);
    g->AddElement(fixed)->AddElement(empty)->AddElement(after, -1);
    // The four -1 keep the limits and the last argument makes the weight 1. A weighted child is
    // not shared out by preferred length, so after the fixed child the only preferred length left
    // is the 0 of the middle one.
    after->SetSizeLimits(-1, -1, -1, -1, 1);
    g->CalculateLayout(20, 100);
    for (int i = 0; i < 3; i++)
    {
        const PRect f = g->ChildAt(i)->Frame();
        // Dividing 0 by 0 in floats raises no error but yields NaN, which would spread to the
        // frames that follow; this check makes it visible.
        EXPECT_TRUE(std::isfinite(f.top) && std::isfinite(f.bottom)) << i;
    }
    ExpectFrame(empty, 0, 30, 20, 30);
    EXPECT_EQ(after->Frame().top, 30);
    delete g;
}

TEST(BoxLayout, EmptyGroupDoesNotGrowOnRelayout)
{
    UIElement* g = Group(HORIZONTAL, 4, 3);
    for (int i = 0; i < 3; i++)
    {
        // An empty group measures 1 plus its margins, 1 + 4 + 4 = 9, and the gap does not count.
        // If the margins were added to the previous result instead, the second round would already
        // give 17.
        g->CalculateLayout(0, 0);
        ExpectSizes(g, {9, 64000, 9, 64000, 9, 9});
        ExpectFrame(g, 0, 0, 9, 9);
    }
    delete g;
}

// ---- Breakpoints and the driver ----

TEST(BoxLayout, BreakpointAppliesOncePerCrossing)
{
    CountingGroup* g = new CountingGroup(HORIZONTAL);
    g->SetMinimumViewDistance(0);
    UIElement* first = new PrefLeaf(100, 10);
    UIElement* second = new PrefLeaf(100, 10);
    g->AddElement(first)->AddElement(second);
    // The threshold applies to the group's width. At or below 300 the first child is hidden, above
    // it the child is shown again.
    g->SetBreakpoint(true, 300, UI_BREAKPOINT_HIDE, first);

    struct Step
    {
        float width;
        int passes;
        int hidden;
        float secondLeft;
    };
    // At 250 the first element is hidden and the passes run again; again at
    // 250 nothing changes; at 350 it comes back.
    const Step steps[] = {{250, 2, 1, 0}, {250, 1, 1, 0}, {350, 2, 0, 175}};
    // The steps build on each other, so their order matters: the second 250 needs one pass because
    // the breakpoint has already been applied. At 350 two equal children share the width, which
    // puts the second at 175.
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.width);
        // The counter runs on across layouts, so it is set back to count the passes of this step
        // alone.
        g->calls = 0;
        g->CalculateLayout(step.width, 10);
        EXPECT_EQ(g->calls, step.passes);
        EXPECT_EQ(first->HiddenCounter(), step.hidden);
        EXPECT_EQ(second->Frame().left, step.secondLeft);
        EXPECT_EQ(g->Frame().Width(), step.width);
    }
    // The test never sets this flag; the breakpoint does. Without it the hidden child would keep
    // its place and the second one could not start at 0.
    EXPECT_TRUE(first->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    delete g;
}

TEST(BoxLayout, BreakpointActionsAndThresholds)
{
    // Swap: at or below, the first hides and the second shows.
    UIElement* g = Group(VERTICAL, 0, 0);
    UIElement* a = new PrefLeaf(10, 10, 1, 64000, 10, 64000);
    UIElement* b = new PrefLeaf(10, 10, 1, 64000, 10, 64000);
    g->AddElement(a)->AddElement(b);
    b->Hide();
    // Threshold -1: the group's own minimum height (20 with both shown).
    g->SetBreakpoint(false, -1, UI_BREAKPOINT_SWAP, a, b);
    g->CalculateLayoutBottomToTop();
    // The return value says whether the state changed. 15 is below the threshold of 20 and swaps
    // the two; the call with 5 below is on the same side and returns false.
    EXPECT_TRUE(g->ApplyBreakpoint(50, 15));
    EXPECT_EQ(a->HiddenCounter(), 1);
    EXPECT_EQ(b->HiddenCounter(), 0);
    EXPECT_FALSE(g->ApplyBreakpoint(50, 5));
    // A threshold of -1 refers to the measured minimum height, so the group is measured again
    // after the swap. 500 lies above it either way.
    g->CalculateLayoutBottomToTop();
    EXPECT_TRUE(g->ApplyBreakpoint(50, 500));
    EXPECT_EQ(a->HiddenCounter(), 0);
    EXPECT_EQ(b->HiddenCounter(), 1);

    // Kind changes; a missing element is skipped.
    UIElement* row = Group(HORIZONTAL, 0, 0);
    g->AddElement(row);
    // A new breakpoint replaces the earlier one of the group. The width 100 equals the threshold
    // and counts as small; 101 is the first width on the other side.
    g->SetBreakpoint(true, 100, UI_BREAKPOINT_VERTICAL_WHEN_SMALL, row);
    EXPECT_TRUE(g->ApplyBreakpoint(100, 0));
    EXPECT_EQ(row->GroupKind(), VERTICAL);
    EXPECT_TRUE(g->ApplyBreakpoint(101, 0));
    EXPECT_EQ(row->GroupKind(), HORIZONTAL);
    g->SetBreakpoint(true, -7, UI_BREAKPOINT_HORIZONTAL_WHEN_SMALL, nullptr);
    EXPECT_TRUE(g->ApplyBreakpoint(0, 0)); // other negative thresholds mean 0
    // The state is recorded as applied even though there was no element to change, so the same
    // size would not fire a second time.
    EXPECT_EQ(g->Breakpoint()->appliedState, 1);

    UIElement plain(VERTICAL, nullptr, 0, 0);
    // A group without a breakpoint reports no change.
    EXPECT_FALSE(plain.ApplyBreakpoint(1, 1));
    delete g;
}

TEST(BoxLayout, DriverRepeatsAtMostTwentyTimes)
{
    CountingGroup* g = new CountingGroup(VERTICAL, true);
    g->AddElement(new PrefLeaf(10, 10));
    g->CalculateLayout(40, 40);
    // One regular pass plus the allowed repetitions. The group asks for another round each time,
    // so without the limit CalculateLayout would not return, and the frame must still be right
    // when it gives up.
    EXPECT_EQ(g->calls, 1 + kUILayoutMaxRepetitions);
    ExpectFrame(g, 0, 0, 40, 40);
    delete g;
}

TEST(BoxLayout, DriverUsesThePreferredSize)
{
    // CalculateLayout(0, 0) lays the element out at its preferred size.
    UIElement* g = Group(VERTICAL, 2, 4);
    g->AddElement(new PrefLeaf(30, 10))->AddElement(new PrefLeaf(50, 20));
    g->CalculateLayout(0, 0);
    // The width is the wider child plus margins, 50 + 2 + 2 = 54; the height is 10 + 20 + 4 for
    // the gap + 2 + 2 = 38.
    ExpectFrame(g, 0, 0, 54, 38);
    // A size out of the limits is clamped into them.
    g->AddLayoutRuleForceWidth(60);
    g->CalculateLayout(500, 3);
    EXPECT_EQ(g->Frame().Width(), 60);
    // The asked height of 3 is raised to the minimum: 1 for each leaf, the gap of 4 and two
    // margins of 2, which makes 10.
    EXPECT_EQ(g->Frame().Height(), 1 + 1 + 4 + 2 + 2);
    delete g;

    // A breakpoint that fires during a (0, 0) layout: the repetition lays
    // out at the new preferred size as well, not at the minimum.
    UIElement* h = Group(HORIZONTAL, 0, 0);
    UIElement* a = new PrefLeaf(40, 10);
    h->AddElement(a)->AddElement(new PrefLeaf(70, 10));
    // The first measurement is 40 + 70 = 110 wide, below 1000, so the first child is hidden. The
    // layout then has to end at 70, the preferred width of what remains, and not at its minimum of
    // 1.
    h->SetBreakpoint(true, 1000, UI_BREAKPOINT_HIDE, a);
    h->CalculateLayout(0, 0);
    ExpectFrame(h, 0, 0, 70, 10);
    delete h;
}

TEST(BoxLayout, InvalidateLayoutWithoutWindowForgetsThePreferredSize)
{
    PrefLeaf leaf(30, 20);
    leaf.CalculateLayout(0, 0);
    EXPECT_EQ(SizesOf(&leaf).prefW, 30);
    leaf.InvalidateLayout();
    // The value -1 marks the size as not measured, the same state as in a new element. The next
    // measuring pass fills it in again.
    EXPECT_EQ(SizesOf(&leaf).prefW, -1);
    EXPECT_EQ(SizesOf(&leaf).prefH, -1);
}

// ---- In a window ----

namespace
{

// An embedded headless window (it never resizes itself) holding a vertical
// root with one leaf; the first draw step consumes the pending layout.
struct WindowFixture
{
    WindowFixture()
    {
        // The address of host stands in as the parent handle. It is a member, so it stays valid
        // until the destructor has deleted the window.
        window = UIWindowVisage::MakeWindow(&host, 300, 200, "layout", "layout", 0, 0, nullptr);
        root = Group(VERTICAL, 0, 0);
        leaf = new PrefLeaf(10, 10);
        root->AddElement(leaf);
        window->SetRootElement(root, false, true, false);
        // Setting the root leaves a layout pending. It has to be used up here, or the tests could
        // not tell their own invalidation from the first one.
        window->DrawStep();
    }
    // Only the window is deleted, as the root was handed to it; root and leaf are mere shortcuts
    // into its tree.
    ~WindowFixture() { delete window; }

    int host = 0;
    UIWindowVisage* window;
    UIElement* root;
    UIElement* leaf;
};

} // namespace

TEST(BoxLayoutInWindow, InvalidationMarksTheMainTreeOrOnlyItsLayer)
{
    WindowFixture f;
    ASSERT_TRUE(f.window->LockViewHierarchy());
    EXPECT_FALSE(f.window->IsLayoutPending());
    f.leaf->InvalidateLayout(UI_LAYOUT_RESIZE_WINDOW_TO_SIZE, PPoint(400, 300));
    EXPECT_EQ(SizesOf(f.leaf).prefW, -1);
    EXPECT_TRUE(f.window->IsLayoutPending());
    EXPECT_FALSE(f.window->IsLayerLayoutPending());
    EXPECT_EQ(f.window->StoredLayoutMode(), UI_LAYOUT_RESIZE_WINDOW_TO_SIZE);
    EXPECT_EQ(f.window->StoredLayoutSize().x, 400);
    // Clears the pending mark, so the later checks that a layer's invalidation leaves the main
    // tree alone start from false.
    f.window->RecalculateLayout2(false);
    EXPECT_FALSE(f.window->IsLayoutPending());

    // An element of a layer's tree marks that layer only; modes 1 and 2 ask
    // the layer to take its preferred size.
    layer_info* layer = new layer_info();
    UIElement* layerRoot = Group(VERTICAL, 0, 0);
    UIElement* inLayer = new PrefLeaf(5, 5);
    layerRoot->AddElement(inLayer);
    layer->root = layerRoot;
    // The layer is assembled by hand, so its elements must be told their window before
    // InvalidateLayout can reach the window and mark the layer.
    UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(layerRoot, f.window);
    ASSERT_NE(f.window->AddLayerRecord(layer), 0);
    for (UILayoutWindowSize mode : {UI_LAYOUT_KEEP_WINDOW_SIZE, UI_LAYOUT_RESIZE_WINDOW_TO_LAYOUT})
    {
        SCOPED_TRACE(mode);
        inLayer->InvalidateLayout(mode, PPoint(0, 0));
        EXPECT_TRUE(f.window->IsLayerLayoutPending());
        EXPECT_FALSE(f.window->IsLayoutPending());
        EXPECT_TRUE(layer->layoutPending);
        // The keep mode comes first, so the flag starts as false and the true of the second round
        // must come from that call.
        EXPECT_EQ(layer->resizeToLayout, mode == UI_LAYOUT_RESIZE_WINDOW_TO_LAYOUT);
        EXPECT_EQ(layer->invalidatedElement, inLayer);
    }
    f.window->UnlockViewHierarchy();
}

TEST(BoxLayoutInWindow, NothingPendingSkipsTheSizePass)
{
    WindowFixture f;
    ASSERT_TRUE(f.window->LockViewHierarchy());
    // A limit changed without invalidation is not seen by the next layout.
    f.leaf->SetSizeLimits(-1, -1, 50, -1);
    // Taken before the layout so that a repaint of the whole window caused by it would show as a
    // higher count.
    const int updates = f.window->UpdateCount();
    f.root->CalculateLayout(100, 0);
    EXPECT_EQ(SizesOf(f.root).minH, 1);
    // The size (100, 0) is not the request for the preferred size, which needs both values to be
    // 0. The height 0 is therefore clamped to the minimum, still 1 from the earlier measurement.
    EXPECT_EQ(f.root->Frame().Height(), 1);
    // Updates were suspended and resumed without a whole-window repaint;
    // the root's frame was marked dirty.
    EXPECT_EQ(f.window->UpdateCount(), updates);
    EXPECT_TRUE(f.window->IsDirty());
    // The operator | joins two rectangles. If the union with the root's frame equals the dirty
    // rectangle, the frame already lies inside it.
    EXPECT_EQ(f.window->DirtyRect() | f.root->Frame(), f.window->DirtyRect());

    // Invalidating the leaf is enough for the root to be measured again too, so the new minimum of
    // 50 arrives at the top.
    f.leaf->InvalidateLayout();
    f.root->CalculateLayout(100, 0);
    EXPECT_EQ(SizesOf(f.root).minH, 50);
    EXPECT_EQ(f.root->Frame().Height(), 50);
    f.window->UnlockViewHierarchy();
}

// ---- Random trees against the Python reference ----

namespace
{

std::string Num(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v + 0.0f));
    return buf;
}

class RandomTrees
{
public:
    explicit RandomTrees(unsigned seed) : m_rng(seed) {}

    // Yields 0 to n - 1, and n must be positive because of the modulo. It is used instead of the
    // standard distributions, whose results differ between libraries, whereas the numbers of
    // std::mt19937 are fixed.
    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    // Whole numbers from 0 to upTo, with 0.5 added in about 15 of 100 cases so that rounding gets
    // exercised; the largest result is upTo + 0.5.
    float Length(int upTo)
    {
        float v = static_cast<float>(Pick(upTo + 1));
        return Chance(15) ? v + 0.5f : v;
    }

    // Builds an element and its JSON description (without the hidden counter,
    // which the caller adds after hiding).
    UIElement* Make(int depth, int& budget)
    {
        // The budget is shared by the whole recursion through the reference, one unit per call.
        // Cells put into matrix rows further down do not count, so a tree can grow somewhat larger
        // than its budget.
        budget--;
        // Repeated entries set the odds: weight 0 comes up in 4 of 12 picks and -2 in 2 of 12.
        static const float kWeights[] = {0, 0, 0, 0, 1, 2, 3, 0.5f, -2, -2, -3, -1};
        static const float kOrthos[] = {0, 0, 0.5f, 1, 0.25f};
        const float weight = kWeights[Pick(12)];
        const float ortho = kOrthos[Pick(5)];
        int kind = 0;
        // The root is a group in every tree, and from depth 4 on there are just leaves, which
        // bounds the recursion together with the budget. Kind 0 stays for elements that are not
        // groups.
        if (depth == 0 || (depth < 4 && budget > 0 && Chance(40)))
            kind = 1 + Pick(3);
        float limits[4];
        for (int axis = 0; axis < 2; axis++)
        {
            const float lo = Chance(10) ? 0 : Length(40);
            float hi = Chance(30) ? 64000 : lo + Length(200);
            if (Chance(5))
                hi = lo > 5 ? lo - 5 : 0; // crossed
            // The order is minimum and maximum width, then minimum and maximum height, as the
            // constructors and SetSizeLimits take them.
            limits[axis * 2] = lo;
            limits[axis * 2 + 1] = hi;
        }
        UIFlags flags = 0;
        if (Chance(5))
            flags |= UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT;
        if (Chance(20))
            flags |= UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM;
        if (Chance(25))
            flags |= UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT;
        if (Chance(15))
            flags |= UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS;
        if (Chance(15))
            flags |= UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS;
        if (Chance(30))
            flags |= UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN;

        UIElement* e;
        if (kind != 0)
        {
            // This constructor takes neither limits nor flags, so both are set afterwards. The
            // weight and ortho are already in place and are left out of the call.
            e = new UIElement(static_cast<UIGroupKind>(kind), nullptr, weight, ortho);
            e->SetSizeLimits(limits[0], limits[1], limits[2], limits[3]);
            e->SetFlags(flags);
        }
        else if (Chance(70))
        {
            const float prefW = Chance(10) ? 0 : Length(120);
            const float prefH = Chance(10) ? 0 : Length(120);
            e = new PrefLeaf(prefW, prefH, limits[0], limits[1], limits[2], limits[3], weight,
                             ortho, flags);
        }
        else
        {
            // A plain element keeps the base class's own measurement. Json() writes null as its
            // preferred size so that the reference measures it the same way.
            e = new UIElement(PRect(0, 0, 1, 1), nullptr, flags, limits[0], limits[1], limits[2],
                              limits[3], weight, ortho);
        }
        const float margins[4] = {Length(6), Length(6), Length(6), Length(6)};
        if (Chance(60))
            e->SetInsideMargins(margins[0], margins[1], margins[2], margins[3]);
        const float gap = static_cast<float>(Pick(11));
        e->SetMinimumViewDistance(gap);
        // For a tab stop the distance is a position, so the small gap is replaced by a value of up
        // to 199.
        if (weight == -3)
            e->SetMinimumViewDistance(static_cast<float>(Pick(200)));
        const int ruleCount = Chance(20) ? 1 + Pick(2) : 0;
        for (int r = 0; r < ruleCount; r++)
        {
            // The ranges go beyond the useful codes on purpose of coverage: operators 1 and 8 have
            // no effect, and the reference has to ignore them too. Targets run from 1 to 63, so
            // the finished code is never 0, which would mean an empty slot.
            const int op = Pick(10);
            const int src = Pick(9);
            const int targets = 1 + Pick(63);
            // Operator 3 multiplies, so it gets a factor near 1; an operand of up to 149 would
            // push most results far out of the limits.
            const float operand =
                op == 3 ? (Chance(50) ? 0.5f : 1.5f) : static_cast<float>(Pick(150));
            e->AddLayoutRule(static_cast<UILayoutRule>(op | src << 4 | targets << 8), operand);
        }

        // Leaves seldom have children; groups of kind 3 mostly have rows.
        int children = 0;
        if (depth < 4 && budget > 0)
            children = kind != 0 ? Pick(6) : (Chance(5) ? 1 + Pick(2) : 0);
        for (int c = 0; c < children && budget > 0; c++)
        {
            UIElement* child = Make(depth + 1, budget);
            // The replaced child has no children, and no list or breakpoint refers to it yet, so
            // it can be deleted here. The swap has to stay before the element is added and the
            // tree is numbered.
            if (kind == VERTICAL_MATRIX && Chance(80) && child->GroupKind() != HORIZONTAL &&
                child->CountChildren() == 0)
            {
                // Swap a childless element for a row of leaves.
                delete child;
                child = new UIElement(HORIZONTAL, nullptr, 0, 0);
                child->SetMinimumViewDistance(static_cast<float>(Pick(6)));
                // Zero cells are possible, so rows of different lengths and empty rows occur in a
                // matrix.
                const int cells = Pick(4);
                for (int k = 0; k < cells; k++)
                    child->AddElement(new PrefLeaf(Length(60), Length(30), Length(30), 64000, 1,
                                                   64000, Chance(20) ? 1.0f : 0.0f));
            }
            e->AddElement(child);
        }
        return e;
    }

    // Must be called before the first layout, since a layout may change flags, hidden counters and
    // group kinds, and the reference needs the state from which the layout starts.
    std::string Json(const UIElement* e)
    {
        float minW, maxW, minH, maxH, weight, ortho, l, t, r, b;
        // The saved limits are the input; those in force may already be a result of measuring. The
        // weight and ortho come from the other getter.
        e->GetSavedSizeLimits(&minW, &maxW, &minH, &maxH);
        e->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &ortho);
        e->GetInsideMargins(&l, &t, &r, &b);
        std::string s = "{\"kind\":" + std::to_string(static_cast<int>(e->GroupKind()));
        s += ",\"weight\":" + Num(weight) + ",\"ortho\":" + Num(ortho);
        s +=
            ",\"limits\":[" + Num(minW) + "," + Num(maxW) + "," + Num(minH) + "," + Num(maxH) + "]";
        s += ",\"margins\":[" + Num(l) + "," + Num(t) + "," + Num(r) + "," + Num(b) + "]";
        s += ",\"gap\":" + Num(e->MinimumViewDistance());
        s += ",\"flags\":" + std::to_string(e->Flags());
        s += ",\"hidden\":" + std::to_string(e->HiddenCounter());
        s += ",\"rules\":[";
        for (int slot = 0; slot < kUILayoutRuleSlots; slot++)
        {
            UILayoutRule code;
            float operand;
            e->GetLayoutRule(slot, &code, &operand);
            // Slots are filled from the front, so the first empty one ends the list.
            if (code == 0)
                break;
            s += std::string(slot ? "," : "") + "[" + std::to_string(code) + "," + Num(operand) +
                 "]";
        }
        s += "]";
        if (const auto* leaf = dynamic_cast<const PrefLeaf*>(e))
            s += ",\"pref\":[" + Num(leaf->OwnPrefW()) + "," + Num(leaf->OwnPrefH()) + "]";
        else
            s += ",\"pref\":null";
        const auto bp = breakpoints.find(e);
        s += ",\"bp\":" + (bp != breakpoints.end() ? bp->second : std::string("null"));
        s += ",\"children\":[";
        for (int i = 0; i < e->CountChildren(); i++)
            s += std::string(i ? "," : "") + Json(e->ChildAt(i));
        s += "]}";
        return s;
    }

    // Breakpoints as JSON ([measureWidth, threshold, action, first, second]
    // with pre-order indexes, -1 for none), by element.
    std::map<const UIElement*, std::string> breakpoints;
    std::mt19937 m_rng;
};

// Each element comes before its children, with the root at index 0. Breakpoints, invalidations and
// the printed frames all refer to these positions, so the reference has to number the tree in the
// same order.
void Preorder(UIElement* e, std::vector<UIElement*>& out)
{
    out.push_back(e);
    for (int i = 0; i < e->CountChildren(); i++)
        Preorder(e->ChildAt(i), out);
}

} // namespace

// Random trees of group kinds 0 to 3 with every kind of weight, limits
// (crossed ones too), margins, gaps, rules, hidden children, breakpoints
// and the layout flags, laid out two or three times (with invalidations in between) here
// and by the Python reference; every frame and every size must agree.
TEST(BoxLayout, RandomTreesMatchTheReference)
{
    constexpr int kCases = 3000;
    RandomTrees gen(20261215);
    cantivo_test::TempDir dir;
    std::string json = "[";
    std::vector<std::string> ours;
    for (int ci = 0; ci < kCases; ci++)
    {
        int budget = 4 + gen.Pick(30);
        UIElement* root = gen.Make(0, budget);
        std::vector<UIElement*> nodes;
        Preorder(root, nodes);
        // Starts at 1 so that the root itself is not hidden.
        for (size_t i = 1; i < nodes.size(); i++)
            if (gen.Chance(8))
                nodes[i]->Hide();
        // The keys are addresses in the previous tree, which has been deleted; a new element at
        // the same address would otherwise inherit an old breakpoint.
        gen.breakpoints.clear();
        for (UIElement* e : nodes)
        {
            if (e->GroupKind() == UI_NOT_GROUP || !gen.Chance(10))
                continue;
            static const float kThresholds[] = {-1, -2, -5, 0};
            const bool byWidth = gen.Chance(50);
            const float threshold =
                gen.Chance(50) ? kThresholds[gen.Pick(4)] : static_cast<float>(gen.Pick(401));
            const int action = 1 + gen.Pick(4);
            // Any element may be picked, including the group itself, one of its ancestors or the
            // same one twice.
            const int first = gen.Pick(static_cast<int>(nodes.size()));
            const int second = gen.Chance(80) ? gen.Pick(static_cast<int>(nodes.size())) : -1;
            e->SetBreakpoint(byWidth, threshold, static_cast<UIBreakpointAction>(action),
                             nodes[first], second >= 0 ? nodes[second] : nullptr);
            // The text must describe the breakpoint just set, with indexes in place of pointers
            // and -1 for a missing second element.
            gen.breakpoints[e] = "[" + std::to_string(byWidth ? 1 : 0) + "," + Num(threshold) +
                                 "," + std::to_string(action) + "," + std::to_string(first) +
                                 "," + std::to_string(second) + "]";
        }
        json += std::string(ci ? ",\n" : "") + "{\"tree\":" + gen.Json(root) + ",\"layouts\":[";
        const int layouts = 2 + gen.Pick(2);
        for (int li = 0; li < layouts; li++)
        {
            float w = gen.Chance(20) ? 0 : static_cast<float>(gen.Pick(401));
            float h = gen.Chance(20) ? 0 : static_cast<float>(gen.Pick(401));
            if (gen.Chance(5))
                w = -1;
            std::string invalidate;
            if (li > 0)
            {
                // Zero, one or two elements are invalidated, possibly the same one twice. Their
                // order is kept in the JSON so that the reference can repeat it before the layout.
                const int count = gen.Pick(3);
                for (int k = 0; k < count; k++)
                {
                    const int index = gen.Pick(static_cast<int>(nodes.size()));
                    nodes[index]->InvalidateLayout();
                    invalidate += std::string(k ? "," : "") + std::to_string(index);
                }
            }
            json += std::string(li ? "," : "") + "{\"size\":[" + Num(w) + "," + Num(h) +
                    "],\"invalidate\":[" + invalidate + "]}";
            // The same tree is laid out again without being rebuilt, so whatever one layout leaves
            // behind takes part in the next, here as in the reference.
            root->CalculateLayout(w, h);
            std::string frames, sizes;
            for (size_t i = 0; i < nodes.size(); i++)
            {
                const PRect f = nodes[i]->Frame();
                const Sizes s = SizesOf(nodes[i]);
                const char* sep = i ? " | " : "";
                frames +=
                    sep + Num(f.left) + " " + Num(f.top) + " " + Num(f.right) + " " + Num(f.bottom);
                sizes += sep + Num(s.minW) + " " + Num(s.maxW) + " " + Num(s.minH) + " " +
                         Num(s.maxH) + " " + Num(s.prefW) + " " + Num(s.prefH);
            }
            const std::string head = "case " + std::to_string(ci) + " layout " + std::to_string(li);
            // Each layout adds two lines, first the frames and then the sizes. The comparison is
            // by text, so the reference must write the same headings, separators and order.
            ours.push_back(head + ": " + frames);
            ours.push_back(head + " limits: " + sizes);
        }
        json += "]}";
        delete root;
    }
    json += "]\n";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "trees.json",
                                             std::vector<unsigned char>(json.begin(), json.end())));
    const cantivo_test::ProcessResult run = cantivo_test::RunPython(
        "Pelvar/Elements/data/layout_reference.py", {dir / "trees.json", dir / "reference.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<unsigned char> bytes = cantivo_test::ReadFileBytes(dir / "reference.txt");
    const std::vector<std::string> want =
        cantivo_test::SplitLines(std::string(bytes.begin(), bytes.end()));
    // Has to stop the test when the counts differ, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(want.size(), ours.size());
    int differing = 0;
    // The counter is raised just for lines that differ, as && skips it otherwise. The first three
    // are printed in full and the rest are counted.
    for (size_t i = 0; i < ours.size(); i++)
        if (ours[i] != want[i] && differing++ < 3)
            ADD_FAILURE() << "ours:      " << ours[i] << "\nreference: " << want[i];
    EXPECT_EQ(differing, 0) << "of " << ours.size() << " lines";
}

// Trees with values no widget should give (negative limits, margins and
// gaps, crossed limits, odd weights and ortho values, negative sizes asked
// for): the passes end, and with finite inputs every frame stays finite.
TEST(BoxLayout, WildValuesEndWithFiniteFrames)
{
    std::mt19937 rng(7);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Values run from -150 to 250, and about a quarter of them are halved, which also brings in
    // fractions.
    auto value = [&]() { return static_cast<float>(pick(401) - 150) * (pick(4) ? 1.0f : 0.5f); };
    static const float kWeights[] = {0, 1, -1, -2, -3, -7, 2.5f, 1000, 0.001f};
    // The lambda calls itself, which works through the std::function variable captured by
    // reference; with auto it could not name itself.
    std::function<UIElement*(int)> make = [&](int depth)
    {
        // The flags take all bits of a random number, so combinations no caller would choose turn
        // up. Ortho lies between -3 and 5, far outside the usual 0 to 1.
        UIElement* e =
            new UIElement(PRect(0, 0, 1, 1), nullptr, static_cast<UIFlags>(rng()), value(), value(),
                          value(), value(), kWeights[pick(9)], value() / 50);
        // Groups stop at depth 4, and as only groups get children, the recursion ends there.
        e->SetGroupKind(static_cast<UIGroupKind>(depth < 4 ? pick(4) : 0));
        e->SetInsideMargins(value() / 10, value() / 10, value() / 10, value() / 10);
        e->SetMinimumViewDistance(value() / 10);
        if (pick(3) == 0)
            e->AddLayoutRule(static_cast<UILayoutRule>(rng() & 0x3FFF), value());
        const int children = e->GroupKind() != UI_NOT_GROUP ? pick(5) : 0;
        for (int i = 0; i < children; i++)
            e->AddElement(make(depth + 1));
        // The actions 0 to 5 include numbers outside the 1 to 4 used by the random trees above. An
        // element without children gets a breakpoint with no elements.
        if (pick(4) == 0)
            e->SetBreakpoint(pick(2) != 0, value(), static_cast<UIBreakpointAction>(pick(6)),
                             children ? e->ChildAt(pick(children)) : nullptr,
                             children ? e->ChildAt(pick(children)) : nullptr);
        return e;
    };
    for (int round = 0; round < 400; round++)
    {
        UIElement* root = make(0);
        std::vector<UIElement*> nodes;
        Preorder(root, nodes);
        // Three layouts in a row without invalidation, so the later ones start from whatever sizes
        // and breakpoint states the earlier ones left.
        for (int k = 0; k < 3; k++)
        {
            // Asks for sizes from -300 to 500 in each direction, independently of what the tree
            // can take.
            root->CalculateLayout(value() * 2, value() * 2);
            for (UIElement* e : nodes)
            {
                const PRect f = e->Frame();
                ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.top) &&
                            std::isfinite(f.right) && std::isfinite(f.bottom))
                    << "round " << round;
            }
        }
        delete root;
    }
}
