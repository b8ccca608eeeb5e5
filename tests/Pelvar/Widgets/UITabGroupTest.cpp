// The tab bar: the default renderer's sizes, equalising and wrapping rows,
// selection with its hooks and callbacks in order, removing and hiding tabs,
// alpha hit testing, theme rebuilds, the two sizing flags, and the drawing
// of a three-tab bar against an independent reference.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"

#include "PBufferWindow.h"
#include "PDirectRenderer.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "TestSupport.h"
#include "UIColorManager.h"
#include "UITabGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{

// ---- A renderer of fixed sizes per title, logging every build ----

struct Build
{
    std::string title;
    // The size asked for, not the size the tab ended up with: -1 stands here when the bar left
    // that side to the renderer, which is how a natural build is told from a rebuild at a forced
    // size.
    float width;
    float height;
    int selected;
};

// Natural size of a sized tab by title. Tests fill it before the bar places its tabs; SetUp
// empties it, but MakeBar does not, so entries survive several bars within one test. A title
// without an entry counts as 40 by 20.
std::map<std::string, std::pair<float, float>>& Sizes()
{
    static std::map<std::string, std::pair<float, float>> sizes;
    return sizes;
}

// Builds in call order. MakeBar empties the list after its first placement, so a test sees just
// the builds it causes itself.
std::vector<Build>& Builds()
{
    static std::vector<Build> builds;
    return builds;
}

// Stands in for the default renderer so that positions can be worked out by hand. A positive width
// or height is taken as given, otherwise the title's entry in Sizes() decides. The advance is 4
// less than the width, so neighbours overlap by 4: three tabs of 40 start at 0, 36 and 72.
PDirectRenderer* SizedRenderer(UITabGroup*, const char* title, float* advance, float width,
                               float height, int selected, tab_info*)
{
    Builds().push_back({title, width, height, selected});
    // The count() test comes first because operator[] would insert a 0 by 0 entry for an unknown
    // title, and later builds would then find that instead of the 40 by 20 default.
    const auto size = Sizes().count(title) ? Sizes()[title] : std::make_pair(40.0f, 20.0f);
    const float w = width > 0 ? width : size.first;
    const float h = height > 0 ? height : size.second;
    auto* renderer = new PDirectRenderer(PRect(0, 0, -1, -1));
    // The tab shape is the one object drawn, without any text, so the transparent corner that the
    // hit test probes comes from this shape alone.
    renderer->AddTab(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, 0xFF808080, 0xFF404040, 11, 0);
    *advance = w - 4;
    renderer->SetFrameRectangle(PRect(0, 0, w, h));
    return renderer;
}

// ---- Hooks ----

std::vector<std::string>& Log()
{
    // Tab hooks, the group hook and the selection callback all write to this one list, so a single
    // comparison checks their order relative to each other.
    static std::vector<std::string> log;
    return log;
}

// Writes the code as a word plus the tab's index, for example "Dese 0". Any other code becomes "?
// ", which makes an unexpected call fail the comparison instead of passing unnoticed.
void TabHook(UITabGroup*, int index, unsigned code)
{
    Log().push_back((code == kTabSelectCode     ? "Sele "
                     : code == kTabDeselectCode ? "Dese "
                                                : "? ") +
                    std::to_string(index));
}

void GroupHook(UITabGroup*, int selection)
{
    Log().push_back("hook " + std::to_string(selection));
}

// Each test gets a text engine, a colour manager and empty logs. Tests that need exact positions
// use MakeBar with the sized renderer; those about colours, title sizes or real pixels create
// their own group and leave the default renderer in place.
class TabGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        UIColorManager::Default();
        // The three lists are function statics and outlive a test, so entries of the previous test
        // would otherwise be counted in this one.
        Sizes().clear();
        Builds().clear();
        Log().clear();
    }
    void TearDown() override
    {
        // Without this reset the member would be destroyed with the fixture, which happens after
        // TearDown, when the engine has already been released.
        bar.reset(); // its titles hold fonts of the engine
        PFontEngine::Release();
    }

    // A detached tab bar of sized tabs titled t0, t1, ... whose elements
    // are named e0, e1, ...; placed once in frame.
    UITabGroup* MakeBar(int count, int flags, PRect frame = PRect(0, 0, 300, 200))
    {
        // The assignment destroys the previous bar, so pointers taken from an earlier MakeBar call
        // are invalid from here on.
        bar = std::make_unique<UITabGroup>(flags);
        // Set before the first tab is added, so no tab is built by the default renderer.
        bar->SetTabRenderer(SizedRenderer);
        bar->SetFrame(frame);
        for (int i = 0; i < count; i++)
        {
            const std::string name = "e" + std::to_string(i);
            bar->AddTab(
                ("t" + std::to_string(i)).c_str(),
                new UIElement(PRect(0, 0, 10, 10), name.c_str(), 0, 0, 64000, 0, 64000, 1, 0), -1,
                TabHook);
        }
        bar->RecalculateElements(frame);
        // The hook log is not emptied here. The selection test compares it exactly, which shows
        // that adding tabs and the initial selection of tab 0 report nothing.
        Builds().clear();
        return bar.get();
    }

    // One entry per tab, 1 for hidden and 0 for showing. The counter is flattened to these two
    // values so that tests do not depend on how often an element was hidden. It dereferences each
    // tab's element, so it must not be used on a bar whose tabs were added with a null element.
    std::vector<int> HiddenCounters() const
    {
        std::vector<int> counters;
        for (int i = 0; i < bar->CountTabs(); i++)
            counters.push_back(bar->TabElement(i)->HiddenCounter() > 0 ? 1 : 0);
        return counters;
    }

    std::unique_ptr<UITabGroup> bar;
};

// ---- The default renderer ----

TEST_F(TabGroupTest, DefaultRendererSizesFollowTheTitleAndTheCompactFlag)
{
    // The title's box as the text object measures it.
    PFont* font = PFontEngine::Default()->GetFont("system", 0x100, 0);
    ASSERT_NE(font, nullptr);
    int w = 0;
    int h = 0;
    PText2("Settings", font).GetExtents(&w, &h);
    // The measuring text object is a temporary that is gone by the end of the line above, so the
    // font can be given back here.
    font->Release();
    ASSERT_GT(w, 0);
    const float u = PFontEngine::Unit(0.66f);
    struct Case
    {
        int flags;
        float width, height;
        // Title width w plus a margin of u on both sides plus 8; the compact flag takes 4 off each
        // margin and 4 off the height. With w 50, h 15 and u 8 that is 74 by 21, or 66 by 17 when
        // compact. Zero and negative sizes mean natural, and a positive one is used unchanged,
        // each side on its own.
        float wantWidth, wantHeight;
    } cases[] = {
        {0, -1, -1, w + 2 * u + 8, float(h) + 6},
        {TAB_COMPACT, -1, -1, w + 2 * (u - 4) + 8, float(h) + 2},
        {0, 90, 30, 90, 30},
        {TAB_COMPACT, 0, 25, w + 2 * (u - 4) + 8, 25},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        UITabGroup group(c.flags);
        float advance = 0;
        // The caller owns the renderer that the function returns.
        std::unique_ptr<PDirectRenderer> renderer(setup_default_tab_renderer(
            &group, "Settings", &advance, c.width, c.height, 0, nullptr));
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->FrameRectangle(), PRect(0, 0, c.wantWidth, c.wantHeight));
        EXPECT_EQ(advance, c.wantWidth - 4);
        // A tab shape and the centred title.
        ASSERT_EQ(renderer->CountObjects(), 2);
        EXPECT_EQ(renderer->ObjectAt(0)->kind, kDirectTab);
        EXPECT_EQ(renderer->ObjectAt(1)->kind, kDirectText);
        // The centred position is rounded down in two separate steps and then raised by one point.
        // For a tab 21 high and a title 15 high: 10 - 1 - 7 = 2. Rounding the difference once
        // could give another pixel.
        EXPECT_EQ(renderer->ObjectAt(1)->y,
                  std::floor(c.wantHeight * 0.5f) - 1 - std::floor(h * 0.5f));
    }
    // Checked only at a unit of 12, where 0.66 of it is 7.92 and Unit gives the whole number 8.
    // With another unit the sizes above still hold, since they are computed from u.
    if (PFontEngine::Unit(1) == 12.0f)
    {
        EXPECT_EQ(u, 8.0f);
    }
}

TEST_F(TabGroupTest, CustomColoursAndShadingPickTheTabsColours)
{
    UITabGroup group(0);
    group.SetTabColors(0xFF202020, 0xFF0080FF);
    group.SetTabTextColors(0xFFEEEEEE, 0xFF000000, nullptr);
    int unselectedShading = 0;
    int selectedShading = 0;
    // The shading levels are read from the group instead of being written down here, so the
    // expected colours follow whatever levels it starts with.
    group.GetTabColors(nullptr, nullptr, nullptr, nullptr, &unselectedShading, &selectedShading,
                       nullptr);
    const uint32_t overlays[] = {0, 0x20FFFFFF, 0x40FFFFFF, 0x60FFFFFF};
    // The colour at the top of the tab. Levels 1 to 3 lay a white overlay of growing opacity over
    // the base colour; level 0, or any level outside that range, leaves the base unchanged.
    auto top = [&](uint32_t base, int level)
    { return level >= 1 && level <= 3 ? OverlayColor(base, overlays[level]) : base; };
    tab_info custom;
    custom.has_custom_colors = true;
    custom.custom_tab_color = 0xFF00C000;
    custom.custom_text_color = 0xFFFF0000;
    struct Case
    {
        int selected;
        tab_info* tab;
        uint32_t base, text;
        int level;
    } cases[] = {
        {0, nullptr, 0xFF202020, 0xFFEEEEEE, unselectedShading},
        {1, nullptr, 0xFF0080FF, 0xFF000000, selectedShading},
        // Custom colours replace only the selected look.
        {0, &custom, 0xFF202020, 0xFFEEEEEE, unselectedShading},
        {1, &custom, 0xFF00C000, 0xFFFF0000, selectedShading},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.selected);
        float advance = 0;
        std::unique_ptr<PDirectRenderer> renderer(
            setup_default_tab_renderer(&group, "x", &advance, -1, -1, c.selected, c.tab));
        // The shading touches the first colour only; the second stays the plain base, so a shaded
        // tab runs from lighter to base.
        EXPECT_EQ(renderer->ObjectAt(0)->colour, top(c.base, c.level));
        EXPECT_EQ(renderer->ObjectAt(0)->colour2, c.base);
        EXPECT_EQ(renderer->ObjectAt(1)->colour, c.text);
    }
}

// ---- Placement ----

TEST_F(TabGroupTest, NoTabsLeavesNoStrip)
{
    windowtest::HeadlessWindow w(200, 100);
    auto* root = new UIElement(VERTICAL, "root", 1, 0);
    auto* group = new UITabGroup(0);
    root->AddElement(group);
    w.window->SetRootElement(root, false, true, false);
    // The frame starts at 10, not 0, so that a line drawn just above a strip of height 0 would
    // land in row 9 of the bitmap, where the last check looks for it.
    group->SetFrame(PRect(0, 10, 200, 100));
    group->RecalculateElements(group->Frame());
    EXPECT_EQ(group->RowHeight(), 0.0f);
    EXPECT_EQ(group->StripHeight(), 0.0f);
    PBufferWindow bitmap(PRect(0, 0, 200, 100), 4);
    group->Render(&bitmap);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(bitmap.pixels)[9 * 200 + 5], 0u); // no separator above
}

// The first two builds ask for natural sizes, which gives a row height of 26. Tab t0 is only 20
// high, so it is built a third time; t1 already has the greatest height and width and is kept.
// With equal widths t0 also grows from 40 to 70, which moves the start of t1 from 36 to 66.
TEST_F(TabGroupTest, LowerAndNarrowerTabsAreBuiltAgainAtTheCommonSize)
{
    Sizes()["t0"] = {40, 20};
    Sizes()["t1"] = {70, 26};
    for (int flags : {0, int(TAB_EQUAL_WIDTHS)})
    {
        SCOPED_TRACE(flags);
        // The bar starts empty so that the first placement is the one made below, after the log
        // was emptied, and not the one inside MakeBar.
        MakeBar(0, flags);
        Builds().clear();
        bar->AddTab("t0", nullptr);
        bar->AddTab("t1", nullptr);
        bar->CreateAndUpdateTabs(bar->Frame());
        EXPECT_EQ(bar->RowHeight(), 26.0f);
        ASSERT_EQ(Builds().size(), 3u);
        EXPECT_EQ(Builds()[2].title, "t0");
        EXPECT_EQ(Builds()[2].height, 26.0f);
        EXPECT_EQ(Builds()[2].width, flags != 0 ? 70.0f : -1.0f);
        EXPECT_EQ(bar->TabAt(0)->place, PRect(0, 0, flags != 0 ? 70 : 40, 26));
        EXPECT_EQ(bar->TabAt(1)->place.left, flags != 0 ? 66.0f : 36.0f);
        // A second placement only moves: nothing is built.
        Builds().clear();
        // The same pointer after the second placement shows that the drawn tab was kept, not
        // replaced by an equal one.
        const PBufferWindow* bitmap = bar->TabAt(1)->bitmap;
        bar->CreateAndUpdateTabs(bar->Frame());
        EXPECT_TRUE(Builds().empty());
        EXPECT_EQ(bar->TabAt(1)->bitmap, bitmap);
    }
}

// The bar is 250 wide. The tabs start at 0 and 96; a third would run from 192 to 292, past the
// edge, so it opens a second row at 20. Tab places are relative to the bar, whereas element frames
// include its origin: 5 + 2 * 20 = 45.
TEST_F(TabGroupTest, WrappedRowsPushTheElementBelowEveryRow)
{
    Sizes()["t0"] = Sizes()["t1"] = Sizes()["t2"] = {100, 20};
    MakeBar(3, TAB_WRAP_ROWS, PRect(10, 5, 260, 205));
    EXPECT_EQ(bar->RowCount(), 2);
    EXPECT_EQ(bar->TabAt(0)->place, PRect(0, 0, 100, 20));
    EXPECT_EQ(bar->TabAt(1)->place, PRect(96, 0, 196, 20));
    EXPECT_EQ(bar->TabAt(2)->place, PRect(0, 20, 100, 40));
    EXPECT_EQ(bar->TabElement(0)->Frame(), PRect(10, 45, 260, 205));
    // Without the flag the row runs past the edge.
    MakeBar(3, 0, PRect(10, 5, 260, 205));
    EXPECT_EQ(bar->RowCount(), 1);
    EXPECT_EQ(bar->TabAt(2)->place.left, 192.0f);
    EXPECT_EQ(bar->TabElement(0)->Frame().top, 25.0f);
}

// ---- Selection ----

TEST_F(TabGroupTest, SelectClampsAndReportsInOrder)
{
    MakeBar(3, 0);
    bar->SetHookFunction(GroupHook);
    bar->selection_callback = [](UITabGroup* group)
    { Log().push_back("callback " + std::to_string(group->Selection())); };
    EXPECT_EQ(HiddenCounters(), (std::vector<int>{0, 1, 1}));

    // An index past the end is clamped to the last tab, here 2. The old tab hears of it first,
    // then the new one, then the callback and the group hook, both of which already see the new
    // selection.
    bar->Select(5, false);
    EXPECT_EQ(bar->Selection(), 2);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Dese 0", "Sele 2", "callback 2", "hook 2"}));
    EXPECT_EQ(HiddenCounters(), (std::vector<int>{1, 1, 0}));
    // The tabs that changed are built again with their new look.
    EXPECT_EQ(bar->TabAt(0)->renderer, nullptr);
    // Dropping the renderer marks a tab for building at the next placement. Tab 1 kept its look
    // and so keeps its renderer.
    EXPECT_EQ(bar->TabAt(2)->renderer, nullptr);
    EXPECT_NE(bar->TabAt(1)->renderer, nullptr);
    // The hidden element's size is remembered.
    float width = 0, height = 0;
    PString title;
    EXPECT_TRUE(bar->GetTabElementFrame(0, &width, &height, &title));
    EXPECT_EQ(std::string(title.String()), "t0");
    EXPECT_GT(width, 0.0f);
    EXPECT_FALSE(bar->GetTabElementFrame(3, &width, &height, nullptr));

    Log().clear();
    // Unlike an index past the end, a negative one is ignored, even with the second argument true.
    // Selecting the current tab again is silent too, unless that argument is true; then the
    // callback and group hook run, but no tab hook, because no tab changed.
    bar->Select(-1, true);
    bar->Select(2, false);
    EXPECT_TRUE(Log().empty());
    bar->Select(2, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"callback 2", "hook 2"}));

    MakeBar(1, 0);
    bar->Select(7, false);
    EXPECT_EQ(bar->Selection(), 0);
}

TEST_F(TabGroupTest, SharedElementFrameWritesEveryTab)
{
    MakeBar(3, TAB_SHARED_ELEMENT_FRAME);
    // The size is stored by title and read back by index. The flag spreads this one entry over all
    // three tabs, so t0 and t2 report it as well.
    bar->StoreTabElementFrame("t1", 120, 80);
    for (int i = 0; i < 3; i++)
    {
        float width = 0, height = 0;
        ASSERT_TRUE(bar->GetTabElementFrame(i, &width, &height, nullptr));
        EXPECT_EQ(width, 120.0f);
        EXPECT_EQ(height, 80.0f);
    }
    // The remembered size becomes the bar's preferred size, plus the strip.
    bar->CalculateLayoutBottomToTop();
    float pw = 0, ph = 0;
    bar->GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, 120.0f);
    EXPECT_EQ(ph, 80.0f + bar->StripHeight());
}

TEST_F(TabGroupTest, ResizeOnSelectTakesThePreferredSize)
{
    windowtest::HeadlessWindow w(400, 300);
    auto* root = new UIElement(VERTICAL, "root", 1, 0);
    auto* group = new UITabGroup(TAB_RESIZE_ON_SELECT);
    group->SetTabRenderer(SizedRenderer);
    root->AddElement(group);
    w.window->SetRootElement(root, false, true, false);
    group->SetFrame(PRect(0, 0, 400, 300));
    group->AddTab("t0", new UIElement(PRect(0, 0, 10, 10), "a", 0, 50, 50, 40, 40, 1, 0));
    auto* big = new UIElement(PRect(0, 0, 10, 10), "b", 0, 150, 150, 90, 90, 1, 0);
    // The first tab prefers 50 by 40 and this one 150 by 90, so the frame checked below can only
    // come from the newly selected element: its bottom is the strip's 20 plus 90.
    group->AddTab("t1", big);
    group->Select(1, false);
    // The element takes the preferred size below the strip.
    EXPECT_EQ(big->Frame(), PRect(0, 20, 150, 110));
}

// ---- Removing and hiding ----

TEST_F(TabGroupTest, RemoveTabKeepsOrHandsOverTheSelection)
{
    struct Case
    {
        // The expected index refers to the bar after the removal, and the title tells which tab it
        // is. The index alone is not enough: removing the selected tab 1 leaves the selection at
        // 1, but the tab there is now t2.
        int selected, removed;
        int wantSelection;
        const char* wantTitle;
    } cases[] = {
        {3, 3, 2, "t2"},                  // the selected last tab hands over to the one before
        {2, 0, 1, "t2"},                  // a tab before the selection: same tab, index - 1
        {1, 1, 1, "t2"},                  // the selected tab: the next one takes its place
        {0, 0, 0, "t1"}, {1, 3, 1, "t1"}, // after the selection: nothing changes
        {1, 9, 1, "t1"},                  // out of range: nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.selected) + " " + std::to_string(c.removed));
        MakeBar(4, 0);
        bar->Select(c.selected, false);
        // Taken before the removal to show that the tab's element leaves the bar with it, and that
        // an index out of range removes no child.
        const int children = bar->CountChildren();
        bar->RemoveTab(c.removed);
        EXPECT_EQ(bar->Selection(), c.wantSelection);
        EXPECT_STREQ(bar->TabTitle(bar->Selection()), c.wantTitle);
        EXPECT_EQ(bar->CountChildren(), children - (c.removed < 4 ? 1 : 0));
        // Exactly the selected tab's element shows.
        for (int i = 0; i < bar->CountTabs(); i++)
            EXPECT_EQ(bar->TabElement(i)->HiddenCounter() == 0, i == bar->Selection()) << i;
    }
}

TEST_F(TabGroupTest, HidingTheSelectedTabSelectsTheNearestVisibleTab)
{
    MakeBar(3, 0);
    bar->Select(1, false);
    bar->HideTab(1);
    // Tabs 0 and 2 are equally near; the one to the right wins. The bar looks to the left only
    // when nothing visible follows, as when tab 2 is hidden next.
    EXPECT_EQ(bar->Selection(), 2);
    EXPECT_EQ(HiddenCounters(), (std::vector<int>{1, 1, 0}));
    // Hidden tabs are neither placed, drawn nor clickable; no gap is left.
    EXPECT_EQ(bar->TabAt(2)->place.left, 36.0f);
    // With tab 1 skipped, tab 2 covers 36 to 76, so x = 50 hits it. The places are already up to
    // date here although the test asked for no new placement.
    EXPECT_EQ(bar->TabAtPoint(PPoint(50, 10)), 2);
    bar->HideTab(2);
    EXPECT_EQ(bar->Selection(), 0);
    EXPECT_EQ(HiddenCounters(), (std::vector<int>{0, 1, 1}));
    // With no visible tab nothing shows; the first tab shown again takes over.
    bar->HideTab(0);
    EXPECT_EQ(HiddenCounters(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(bar->TabAtPoint(PPoint(10, 10)), -1);
    bar->ShowTab(2);
    EXPECT_EQ(bar->Selection(), 2);
    EXPECT_EQ(HiddenCounters(), (std::vector<int>{1, 1, 0}));
    // Hiding a tab before the selection keeps the selected tab.
    bar->ShowTab(0);
    bar->HideTab(0);
    // Hidden tabs keep their index, so the selection stays 2; removing the tab would have made it
    // 1. Showing tab 0 did not take the selection either, because a visible tab was already
    // selected.
    EXPECT_EQ(bar->Selection(), 2);
}

// ---- Hit testing ----

TEST_F(TabGroupTest, ClicksCountOnlyOnPaintedPixels)
{
    // The frame's origin is away from zero, so a hit test that forgot to subtract it would fail.
    // In these coordinates the tabs start at 10, 46 and 82, the last one ends at 122 and the strip
    // ends at 40.
    MakeBar(3, 0, PRect(10, 20, 310, 220));
    const float overlapX = 10 + 36 + 1; // tab 1 starts 4 points inside tab 0
    struct Case
    {
        PPoint point;
        int hit;
    } cases[] = {
        {PPoint(10, 20), -1},       // tab 0's transparent corner pixel (alpha 0)
        {PPoint(10.9f, 20.9f), -1}, // truncated into the same pixel
        {PPoint(11, 20), 0},        // alpha 40 counts
        {PPoint(10, 21), 0},        {PPoint(30, 30), 0},
        {PPoint(overlapX, 30), 1}, // where two tabs overlap the later one wins
        {PPoint(200, 30), -1},     // right of every tab
        {PPoint(30, 45), -1},      // the content area
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
        EXPECT_EQ(bar->TabAtPoint(c.point), c.hit);
        EXPECT_EQ(bar->WasClickOnTab(c.point), c.hit >= 0);
    }
    // The selected tab lies on top where it overlaps.
    bar->MouseDown(PPoint(overlapX, 30), 1, 1, 0);
    // TabAtPoint gave tab 1 for this same point, but a mouse press lets the selected tab 0 win
    // where the two overlap.
    EXPECT_EQ(bar->Selection(), 0);
    bar->Select(2, false);
    // The selection change dropped the renderers of tabs 0 and 2. They are built again before the
    // next press, since hit testing goes by drawn pixels. With neither overlapping tab selected,
    // the later one wins again.
    bar->CreateAndUpdateTabs(bar->Frame());
    bar->MouseDown(PPoint(overlapX, 30), 1, 1, 0);
    EXPECT_EQ(bar->Selection(), 1);
}

// ---- Drawing ----

TEST_F(TabGroupTest, ThemeChangesRebuildEveryTabAtTheNextDraw)
{
    UIColorManager* colours = UIColorManager::Default();
    // The colour manager is shared, so the colour is put back below. Putting it back is a theme
    // change as well and must rebuild all three tabs once more.
    const uint32_t saved = colours->GetRGBColor(0xE00000);
    MakeBar(3, 0);
    PBufferWindow bitmap(PRect(0, 0, 300, 200), 4);
    bar->Render(&bitmap); // the first draw records the theme
    Builds().clear();
    bar->Render(&bitmap);
    EXPECT_TRUE(Builds().empty());
    // The exclusive or with a non-zero value guarantees a colour different from the saved one,
    // whatever the theme holds, and leaves the alpha byte alone.
    colours->SetRGBColor(0xE00000, saved ^ 0x00102030);
    bar->Render(&bitmap);
    EXPECT_EQ(Builds().size(), 3u);
    colours->SetRGBColor(0xE00000, saved);
    Builds().clear();
    bar->Render(&bitmap);
    EXPECT_EQ(Builds().size(), 3u);
    // Flags that switch drawing off draw nothing.
    bar->SetTabFlags(TAB_NO_RENDER_2);
    PBufferWindow blank(PRect(0, 0, 300, 200), 4);
    bar->Render(&blank);
    // The pixel at 10, 10 lies well inside tab 0, which covers 40 by 20 points, so it would be
    // painted if the flag were ignored.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(blank.pixels)[10 * 300 + 10], 0u);
}

// Two lower-case digits per byte, for example "Set" becomes "536574". This keeps a title with a
// space, such as "Melody Editor", a single word in the script.
std::string Hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The byte is read as unsigned because a negative char would give a negative index into the
    // digits for non-ASCII text.
    for (unsigned char c : text)
        out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// Draws each bar with the default renderer, describes the same scene in a small text script and
// lets a Python program draw it from that script and the same font file. The two bitmaps must
// agree in every pixel, without tolerance.
TEST_F(TabGroupTest, ThreeTabBarMatchesTheReference)
{
    struct Case
    {
        const char* name;
        int flags;
        int selection;
        float width;
    } cases[] = {
        {"tabs-plain", 0, 1, 300},
        {"tabs-compact-equal", TAB_COMPACT | TAB_EQUAL_WIDTHS, 0, 300},
        {"tabs-wrapped", TAB_WRAP_ROWS, 2, 180},
    };
    const char* titles[] = {"Melody Editor", "Settings", "Support"};
    long size = 0;
    const unsigned char* face = PFontEngine::EmbeddedFaceData(4, &size); // Roboto Medium
    ASSERT_NE(face, nullptr);
    std::error_code ec;
    // Output goes beside the test executable. The error code keeps both calls from throwing: if
    // the link cannot be read, the folder becomes relative to the working directory, and a folder
    // that cannot be created shows up when the font file is written.
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);
    const std::string fontPath = (folder / "tab-font.ttf").string();
    ASSERT_TRUE(
        cantivo_test::WriteFileBytes(fontPath, std::vector<unsigned char>(face, face + size)));

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Leaves 5 points free on the left and right of the bar, and the fixed height leaves 4
        // above and 6 below, so anything drawn outside the frame counts as a difference.
        const int width = int(c.width) + 10;
        const int height = 70;
        // The group lives inside the loop, so it is gone before TearDown releases the font engine.
        UITabGroup group(c.flags);
        group.SetFrame(PRect(5, 4, 5 + c.width, 64));
        group.SetTabColors(0xFF262626, 0xFF089EFD);
        group.SetTabTextColors(0xFFE6E6E6, 0xFF000000, nullptr);
        group.SetBackground(0xFF303840);
        for (const char* title : titles)
            group.AddTab(title,
                         new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 0, 64000, 0, 64000, 1, 0));
        group.Select(c.selection, true);
        group.RecalculateElements(group.Frame());
        PBufferWindow bitmap(PRect(0, 0, float(width), float(height)), 4);
        p_bufferfill_rectangle(&bitmap, PRect(0, 0, float(width), float(height)), 0, 0xFF102030);
        group.Render(&bitmap);

        int unselectedShading = 0, selectedShading = 0;
        group.GetTabColors(nullptr, nullptr, nullptr, nullptr, &unselectedShading, &selectedShading,
                           nullptr);
        // The script repeats by hand the frame, colours and background set above. A change on one
        // side needs the same change here, or the reference draws another scene. The unit and
        // shading levels are read at run time and follow by themselves.
        std::string script =
            "bitmap " + std::to_string(width) + " " + std::to_string(height) + " ff102030\n";
        script += "frame 5 4 " + std::to_string(5 + int(c.width)) + " 64\n";
        script += "unit " + std::to_string(int(PFontEngine::Unit(1))) + "\n";
        script += "colours ff262626 ff089efd ffe6e6e6 ff000000\n";
        script += "shading " + std::to_string(unselectedShading) + " " +
                  std::to_string(selectedShading) + "\n";
        script += "background ff303840\nseparator 80787878\n";
        char flags[16];
        std::snprintf(flags, sizeof flags, "%x", c.flags);
        script += std::string("flags ") + flags + "\n";
        script += "selection " + std::to_string(c.selection) + "\n";
        for (const char* title : titles)
            script += "tab " + Hex(title) + "\n";

        const std::string scriptPath = (folder / (std::string(c.name) + ".txt")).string();
        const std::string oursPath = (folder / (std::string(c.name) + "-ours.bin")).string();
        const std::string referencePath =
            (folder / (std::string(c.name) + "-reference.bin")).string();
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            scriptPath, std::vector<unsigned char>(script.begin(), script.end())));
        // The cast comes first so that the product is computed as size_t. Each pixel takes 4
        // bytes, hence the factors of 4 below.
        const size_t count = size_t(width) * height;
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            oursPath, std::vector<unsigned char>(bitmap.pixels, bitmap.pixels + 4 * count)));
        const cantivo_test::ProcessResult run = cantivo_test::RunPython(
            "Pelvar/Widgets/tab_reference.py",
            {scriptPath, fontPath, referencePath, oursPath, (folder / c.name).string()});
        // A failed assertion leaves the whole test, so later cases do not run; the program's
        // output is printed with it.
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<unsigned char> reference = cantivo_test::ReadFileBytes(referencePath);
        ASSERT_EQ(reference.size(), 4 * count);
        int differing = 0;
        for (size_t i = 0; i < count; i++)
        {
            uint32_t want = 0, got = 0;
            // Copied byte by byte because a byte buffer need not be aligned for 32-bit reads.
            std::memcpy(&want, reference.data() + 4 * i, 4);
            std::memcpy(&got, bitmap.pixels + 4 * i, 4);
            // The counter goes up for each differing pixel, but only the first five are reported
            // one by one, which keeps a wholly different bitmap from flooding the output. The
            // index is turned back into a position: at width 310, pixel 635 is 15,2.
            if (got != want && differing++ < 5)
                ADD_FAILURE() << "pixel " << i % width << "," << i / width << ": ours " << std::hex
                              << got << ", reference " << want;
        }
        EXPECT_EQ(differing, 0) << "see "
                                << (folder / (std::string(c.name) + "-diff.png")).string();
    }
}

} // namespace
