// The structure outline's row on a real song in a headless window: the
// length texts, the three row kinds, the info line, the selection colours,
// hover across rows and out of the window, the length and colour callbacks,
// the rename (the root also titles the song) and the help text.
#include "../../Pelvar/Windows/WindowTestSupport.h"
#include "../../RenderingKit/TextTestSupport.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "UIButton.h"
#include "UIColorControl.h"
#include "UIColorManager.h"
#include "UIKitTextEditor.h"
#include "UIString.h"
#include "UIStructureView.h"
#include "UIValueSelector.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using windowtest::HeadlessWindow;

namespace
{

// Song (C major, 120 BPM, 4/4)
//   Part 1 (3584 ticks)   Line 1 (1000 ticks), Line 2 (2584 ticks)
//   Part 2 (1024 ticks)   Line 1
// One row per fragment in a 900 x 500 window, in that order.
class StructureViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        UIColorManager::Acquire(nullptr, nullptr);
        root = song.TopFragment();
        root->RemoveChildFragments();
        root->SetName("Song");
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        root->signature = Signature(4, 4);
        part1 = Add(root, 3584);
        line1 = Add(part1, 1000);
        line2 = Add(part1, 2584);
        part2 = Add(root, 1024);
        Add(part2, 1024);
        song.MakeStructureDirty();
        song.Consolidate();
        part1->SetName("Part 1");
        part2->SetName("Part 2");
    }
    // The window goes first because its rows draw with the colours and fonts released after it.
    // The song is a member, so it is destroyed only after this method, and the rows never outlive
    // the fragments they point to.
    void TearDown() override
    {
        delete w;
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }

    // Sets the length before the child joins its parent, and returns the raw pointer so that a
    // test can change the fragment later without searching the tree.
    static SongFragment* Add(SongFragment* parent, int length)
    {
        auto* child = new SongFragment();
        child->length = length;
        parent->AddChild(child);
        return child;
    }

    // Rows for the fragments, in a window, laid out and drawn once.
    std::vector<UIStructureView*> Show(std::vector<SongFragment*> fragments)
    {
        // Call this at most once per test: a second call would overwrite w, and TearDown deletes
        // only the window that w holds last.
        w = new HeadlessWindow(900, 500);
        outline = new UIElement(VERTICAL, "outline", 1, 0);
        outline->SetFrame(PRect(0, 0, 900, 500));
        std::vector<UIStructureView*> views;
        for (SongFragment* f : fragments)
        {
            // Each row gets the address of the selection, not its value. A test can therefore
            // assign selected later and see the colours follow at the next draw.
            views.push_back(new UIStructureView(f, &selected));
            outline->AddElement(views.back());
        }
        w->window->SetRootElement(outline, false, true, false);
        // Layout comes before the draw and before the return because the tests read Frame() to aim
        // the mouse and to find pixels.
        outline->CalculateLayout(900, 500);
        w->Draw();
        return views;
    }

    // A null element counts as not visible, so EXPECT_FALSE(Visible(x)) also passes for an element
    // the row does not have. Where existence matters, check the pointer too.
    static bool Visible(UIElement* e) { return e != nullptr && e->HiddenCounter() == 0; }

    // Declared in the fixture so that it outlives TearDown. The fragment pointers below have no
    // value until SetUp fills them.
    Song song;
    SongFragment* root;
    SongFragment* part1;
    SongFragment* part2;
    SongFragment* line1;
    SongFragment* line2;
    // Null means that no row is selected, which is the state each test starts in.
    SongFragment* selected = nullptr;
    HeadlessWindow* w = nullptr;
    UIElement* outline = nullptr;
};

// The label function is static and takes plain values, so this test needs neither the fixture nor
// a song, a window or a text engine.
TEST(StructureViewLabel, BarsAndBeats)
{
    // A quarter is 256 ticks, so a 4/4 bar is 1024: 3584 = 3 x 1024 + 512, and 512 / 256 gives 2
    // beats. Zero beats are left out after the bars, but zero bars are written. In 6/8 a beat is
    // 128 ticks and a bar 768; in 7/16 a beat is 64. INT_MAX leaves 1023 ticks after 2097151 bars,
    // which is 3 whole beats, and the rest is dropped.
    const struct
    {
        int length;
        Signature signature;
        bool beatsOnly;
        const char* text;
    } rows[] = {
        {3584, Signature(4, 4), false, "(3 bars 2 beats)"},
        {1024, Signature(4, 4), false, "(1 bar)"},
        {1280, Signature(4, 4), false, "(1 bar 1 beat)"},
        {1536, Signature(4, 4), false, "(1 bar 2 beats)"},
        {768, Signature(4, 4), false, "(0 bars 3 beats)"},
        {2304, Signature(4, 4), false, "(2 bars 1 beat)"},
        {8192, Signature(4, 4), false, "(8 bars)"},
        {3584, Signature(3, 4), true, "(14 beats)"},
        {256, Signature(4, 4), true, "(1 beat)"},
        {0, Signature(4, 4), true, "(0 beats)"},
        // In 6/8 the beat is an eighth.
        {768, Signature(6, 8), false, "(1 bar)"},
        {1024, Signature(2, 2), false, "(1 bar)"},
        {2048, Signature(1, 1), false, "(2 bars)"},
        {64 * 7, Signature(7, 16), false, "(1 bar)"},
        // Signatures without a usable bar count as 4/4.
        {1024, Signature(0, 0), false, "(1 bar)"},
        {1280, Signature(17, 4), false, "(1 bar 1 beat)"},
        {1024, Signature(4, 3), false, "(1 bar)"},
        {1024, Signature(4, 255), true, "(4 beats)"},
        // Lengths no structure has: negative counts as nothing, the largest
        // does not overflow.
        {-1024, Signature(4, 4), false, "(0 bars)"},
        {INT_MIN, Signature(4, 4), true, "(0 beats)"},
        {INT_MAX, Signature(4, 4), false, "(2097151 bars 3 beats)"},
    };
    for (const auto& row : rows)
    {
        // Names the length and signature in a failure message, since all cases share the one
        // expectation below.
        SCOPED_TRACE(std::to_string(row.length) + " in " + row.signature.AsString().String());
        EXPECT_STREQ(
            UIStructureView::GetBarsBeatsLabel(row.length, row.signature, row.beatsOnly).String(),
            row.text);
    }
}

// What a row offers depends on its fragment's level. The root has no colour, length selector or
// Remove button, a part shows its length as text, and a line has a selector in place of that text.
// A control that a row kind lacks is a null pointer, not a hidden element.
TEST_F(StructureViewTest, TheThreeRowKinds)
{
    const std::vector<UIStructureView*> v = Show({root, part1, line1});
    UIStructureView* rootRow = v[0];
    UIStructureView* partRow = v[1];
    UIStructureView* lineRow = v[2];

    EXPECT_STREQ(rootRow->NameLabel()->Text(), "Song");
    EXPECT_EQ(rootRow->ColorControl(), nullptr);
    EXPECT_EQ(rootRow->LengthSelector(), nullptr);
    EXPECT_EQ(rootRow->RemoveButton(), nullptr);
    // ASSERT rather than EXPECT wherever the pointer is used afterwards, so a null ends the test
    // instead of crashing the run.
    ASSERT_NE(rootRow->ActionsButton(), nullptr);
    ASSERT_NE(rootRow->BarsBeatsLabel(), nullptr);
    // The root adds up its parts: 3584 + 1024 = 4608 ticks, which is 4 bars of 1024 and 512 left,
    // or 2 beats.
    EXPECT_STREQ(rootRow->BarsBeatsLabel()->Text(), "(4 bars 2 beats)");

    EXPECT_STREQ(partRow->NameLabel()->Text(), "Part 1");
    ASSERT_NE(partRow->ColorControl(), nullptr);
    EXPECT_TRUE(partRow->ColorControl()->hclMode && partRow->ColorControl()->hueOnly);
    // The swatch holds the colour in HCL: equal within rounding.
    const uint32_t shown = partRow->ColorControl()->GetColor();
    // Compares the three colour bytes one by one and leaves out the top byte. A tolerance of 1 on
    // the packed number would let only the lowest byte differ.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((shown >> shift) & 0xFF), int((part1->colour >> shift) & 0xFF), 1);
    EXPECT_STREQ(partRow->BarsBeatsLabel()->Text(), "(3 bars 2 beats)");
    EXPECT_EQ(partRow->LengthSelector(), nullptr);

    EXPECT_STREQ(lineRow->NameLabel()->Text(), "Line 1");
    EXPECT_EQ(lineRow->BarsBeatsLabel(), nullptr);
    ASSERT_NE(lineRow->LengthSelector(), nullptr);
    // The selector counts whole quarters: 1000 / 256 is 3, and the 232 ticks left over are not
    // shown.
    EXPECT_EQ(lineRow->LengthSelector()->value, 3);

    // Tool buttons wait for the hover, in the row's order.
    for (UIStructureView* row : {partRow, lineRow})
    {
        // The buttons sit in the row's first child at indexes 3 to 7. The count is asserted first
        // so that a changed layout stops here and not at a confusing index mismatch.
        UIElement* group = row->ChildAt(0);
        ASSERT_EQ(group->CountChildren(), 9);
        const std::vector<UIElement*> tools = {row->RemoveButton(), row->AddEmptyButton(),
                                               row->DuplicateButton(), row->SelectButton(),
                                               row->ActionsButton()};
        for (size_t i = 0; i < tools.size(); ++i)
        {
            EXPECT_EQ(group->ChildAt(int(3 + i)), tools[i]);
            EXPECT_FALSE(Visible(tools[i]));
        }
        EXPECT_STREQ(static_cast<UIButton*>(tools[0])->HelpText(), "Remove");
        EXPECT_STREQ(static_cast<UIButton*>(tools[3])->HelpText(), "Select on timeline");
    }
    EXPECT_FALSE(Visible(rootRow->ActionsButton()));
    EXPECT_GT(lineRow->Frame().Height(), 0);
}

// Each case sets some values on a lone part and builds a view from it. Values the part does not
// set, or that are unusable, leave no trace in the line, and if nothing remains there is no label
// at all.
TEST_F(StructureViewTest, InfoLineListsWhatTheFragmentSetsItself)
{
    Scale minor;
    minor.SetTo(short{9}, true);
    // The expected scale names are asked from Scale itself, so the test checks how the line is put
    // together and does not depend on the wording of a scale name.
    const std::string cMajor = root->scale.GetLongName().String();
    const std::string aMinor = minor.GetLongName().String();
    struct Row
    {
        const char* what;
        // A plain function pointer, which a lambda converts to only if it captures nothing. That
        // is why the minor scale is passed as an argument.
        void (*set)(SongFragment*, const Scale&);
        const char* expected; // "" for no info line; %s is A minor's name
    };
    // Whole tempos print without decimals and others with two, so 120 gives "120 BPM" and 97.5
    // gives "97.50 BPM". A tempo of -2 follows the host and is not listed. Commas join scale,
    // tempo and signature, while the chord rules go on a line of their own if anything precedes
    // them.
    const Row rows[] = {
        {"nothing", [](SongFragment*, const Scale&) {}, ""},
        {"fractional tempo", [](SongFragment* f, const Scale&) { f->tempo = 97.5f; }, "97.50 BPM"},
        {"whole tempo", [](SongFragment* f, const Scale&) { f->tempo = 120.0f; }, "120 BPM"},
        {"following the host", [](SongFragment* f, const Scale&) { f->tempo = -2.0f; }, ""},
        {"signature", [](SongFragment* f, const Scale&) { f->signature = Signature(3, 4); }, "3/4"},
        {"broken signature", [](SongFragment* f, const Scale&) { f->signature = Signature(40, 3); },
         ""},
        {"all three",
         [](SongFragment* f, const Scale& s)
         {
             f->scale = s;
             f->tempo = 90.25f;
             f->signature = Signature(6, 8);
         },
         "%s, 90.25 BPM, 6/8"},
        {"rules alone", [](SongFragment* f, const Scale&) { f->chordRules = "Pop"; }, "Pop"},
        {"rules after a line break",
         [](SongFragment* f, const Scale&)
         {
             f->tempo = 100.0f;
             f->chordRules = "Jazz";
         },
         "100 BPM\nJazz"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A new part for each case, so no setting leaks into the next one. It is declared before
        // the view and so destroyed after it, which keeps the view's pointer valid. No song
        // assigns its level, so that is set by hand.
        SongFragment part;
        part.level = SongFragment::kLevelPart;
        part.name = "P";
        row.set(&part, minor);
        // Built after row.set, because the view has no window here and is never drawn: the info
        // label must already be right after construction. The null second argument means there is
        // no selection to follow.
        UIStructureView view(&part, nullptr);
        std::string expected = row.expected;
        if (auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, aMinor);
        if (expected.empty())
            EXPECT_EQ(view.InfoLabel(), nullptr);
        else
        {
            ASSERT_NE(view.InfoLabel(), nullptr);
            EXPECT_EQ(view.InfoLabel()->Text(), expected);
            // The top byte is the alpha: 0xA0 is 160 of 255, so the info line is fainter than the
            // name.
            EXPECT_EQ(view.InfoLabel()->Color() >> 24, 0xA0u);
        }
    }
    // The song's root sets all three.
    UIStructureView rootView(root, nullptr);
    ASSERT_NE(rootView.InfoLabel(), nullptr);
    EXPECT_EQ(std::string(rootView.InfoLabel()->Text()), cMajor + ", 120 BPM, 4/4");
}

// Once a line has its own signature, no single bar length fits the whole part, so the part and the
// root above it fall back to counting beats: 3584 / 256 = 14, and with Part 2 4608 / 256 = 18.
// Part 2 holds no such line and keeps its bars.
TEST_F(StructureViewTest, BarsBeatsOfPartsCountBeatsWhenALineSetsItsSignature)
{
    // Set before the rows are built, since a row does not watch its fragment for changes.
    line2->signature = Signature(3, 4);
    const std::vector<UIStructureView*> v = Show({root, part1, part2});
    EXPECT_STREQ(v[1]->BarsBeatsLabel()->Text(), "(14 beats)");
    EXPECT_STREQ(v[0]->BarsBeatsLabel()->Text(), "(18 beats)");
    EXPECT_STREQ(v[2]->BarsBeatsLabel()->Text(), "(1 bar)");
    // The owner changed the length: the label follows when told.
    part2->length = 1280;
    // The old text is expected here on purpose. Writing to the fragment does not reach the row;
    // only LengthChanged makes it read the length again, and 1280 = 1024 + 256 then adds a beat.
    EXPECT_STREQ(v[2]->BarsBeatsLabel()->Text(), "(1 bar)");
    v[2]->LengthChanged();
    EXPECT_STREQ(v[2]->BarsBeatsLabel()->Text(), "(1 bar 1 beat)");
}

// The selector shows whole quarters, but a line may have a length between them. Choosing a value
// replaces only the quarters and carries the remainder over, so a coarse edit does not lose the
// fine part of the length.
TEST_F(StructureViewTest, LineLengthKeepsTheTicksBelowAQuarter)
{
    const std::vector<UIStructureView*> v = Show({line1});
    UIStructureView* row = v[0];
    std::vector<std::pair<SongFragment*, int>> reported;
    row->on_length_change = [&](SongFragment* f, int length) { reported.push_back({f, length}); };
    UIValueSelector<int>* selector = row->LengthSelector();
    // Imitates the user: the value is stored first and then announced. SetValue alone reports
    // nothing, which is why one call gives exactly one report.
    auto choose = [selector](int value)
    {
        selector->SetValue(value);
        selector->on_change(selector);
    };
    choose(5);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, line1);
    EXPECT_EQ(reported[0].second, 1512); // 5 x 256 + 232
    // The view leaves the length to the owner; the same value reports nothing.
    EXPECT_EQ(line1->length, 1000);
    // The comparison is with the fragment and not with the last choice. The selector stood at 5,
    // but line1 still has 1000 ticks, and 3 x 256 + 232 is 1000 again, so there is nothing to
    // report.
    choose(3);
    EXPECT_EQ(reported.size(), 1u);

    // Lengths no line should have: the selector stays in its range.
    const struct
    {
        int length;
        int shown;
    } odd[] = {{0, 1}, {-5000, 1}, {INT_MAX, 999}, {255, 1}};
    for (const auto& c : odd)
    {
        SCOPED_TRACE(c.length);
        line1->length = c.length;
        row->LengthChanged();
        EXPECT_EQ(selector->value, c.shown);
    }
    // 255 is the largest remainder below a quarter, so 2 quarters must give 767 ticks although the
    // selector showed this length as 1.
    line1->length = 255;
    choose(2);
    EXPECT_EQ(reported.back().second, 2 * 256 + 255);
}

// One highlighted view is shared by all rows, so entering a row also has to clear the row that
// held it before. The order of the events matters: each step starts from the highlight that the
// step before left behind.
TEST_F(StructureViewTest, HoverShowsOneRowsButtonsAtATime)
{
    const std::vector<UIStructureView*> v = Show({root, part1, line1});
    UIStructureView* a = v[1];
    UIStructureView* b = v[2];
    // Mouse positions are in window coordinates, so they are taken from the laid out frames, 4
    // points in from the corner.
    const PPoint inA(a->Frame().left + 4, a->Frame().top + 4);
    const PPoint inB(b->Frame().left + 4, b->Frame().top + 4);

    a->MouseMoved(inA, UI_TRANSIT_ENTERED, nullptr);
    EXPECT_TRUE(a->IsHovered());
    EXPECT_TRUE(Visible(a->RemoveButton()) && Visible(a->ActionsButton()));
    // The length text gives way to the buttons during the hover and comes back when it ends.
    EXPECT_FALSE(Visible(a->BarsBeatsLabel()));
    EXPECT_EQ(UIStructureView::HighlightedView(), a);

    // Onto another element of the window: the buttons stay.
    a->MouseMoved(inB, UI_TRANSIT_EXITED, nullptr);
    EXPECT_TRUE(a->IsHovered());
    // Entering the next row hides the first row's buttons at once.
    b->MouseMoved(inB, UI_TRANSIT_ENTERED, nullptr);
    EXPECT_FALSE(a->IsHovered());
    EXPECT_FALSE(Visible(a->RemoveButton()));
    EXPECT_TRUE(Visible(a->BarsBeatsLabel()));
    EXPECT_TRUE(b->IsHovered());
    EXPECT_EQ(UIStructureView::HighlightedView(), b);

    // Out of the window.
    b->MouseMoved(PPoint(950, 10), UI_TRANSIT_EXITED, nullptr);
    EXPECT_FALSE(b->IsHovered());
    EXPECT_FALSE(Visible(b->SelectButton()));
    EXPECT_EQ(UIStructureView::HighlightedView(), nullptr);

    // The root shows only Actions and hides its length.
    v[0]->MouseMoved(PPoint(5, 5), UI_TRANSIT_ENTERED, nullptr);
    EXPECT_TRUE(Visible(v[0]->ActionsButton()));
    EXPECT_FALSE(Visible(v[0]->BarsBeatsLabel()));
    // Moves inside and unknown transits change nothing.
    for (int transit : {0, 1, 7})
        v[0]->MouseMoved(PPoint(5, 5), UITransitMode(transit), nullptr);
    EXPECT_TRUE(v[0]->IsHovered());
    // A hovered row that goes away takes the highlight with it.
    outline->RemoveElement(v[0]);
    EXPECT_EQ(UIStructureView::HighlightedView(), nullptr);
    a->MouseMoved(inA, UI_TRANSIT_ENTERED, nullptr);
    EXPECT_TRUE(a->IsHovered());
}

// Every callback writes one entry to a log, so a single comparison checks which callbacks ran,
// with which fragment and in what order. A " ?" in an entry means that the wrong view was passed.
TEST_F(StructureViewTest, ClicksAndToolButtonsReachTheOwner)
{
    const std::vector<UIStructureView*> v = Show({root, part1});
    UIStructureView* row = v[1];
    std::vector<std::string> log;
    auto name = [](SongFragment* f) { return std::string(f->Name()); };
    row->on_click = [&](SongFragment* f, UIStructureView* view, bool other)
    { log.push_back("click " + name(f) + (view == row ? "" : " ?") + (other ? " other" : "")); };
    row->on_double_click = [&](SongFragment* f) { log.push_back("double " + name(f)); };
    // Makes a callback for each tool button. The text and the row are captured by value, because
    // the callback runs long after logger has returned; only the log, which lives as long as the
    // test, is captured by reference.
    auto logger = [&](const char* what)
    {
        return [&log, what, row](SongFragment* f, UIStructureView* view)
        { log.push_back(std::string(what) + " " + f->Name() + (view == row ? "" : " ?")); };
    };
    row->on_remove = logger("remove");
    row->on_add_empty = logger("add");
    row->on_duplicate = logger("duplicate");
    row->on_select_on_timeline = logger("select");
    PPoint actionsAt;
    row->on_actions = [&](SongFragment* f, UIStructureView*, PPoint p)
    {
        log.push_back("actions " + name(f));
        actionsAt = p;
    };

    // Button 1 gives a plain click, button 2 sets the third callback argument, and a click count
    // of 2 gives the double click alone, with no click entry before it. A press on the name label
    // arrives as a click on the row.
    row->MouseDown(PPoint(3, 3), 1, 1, 0);
    row->MouseDown(PPoint(3, 3), 2, 1, 0);
    row->MouseDown(PPoint(3, 3), 1, 2, 0);
    row->NameLabel()->MouseDown(PPoint(3, 3), 1, 1, 0);
    for (UIButton* b : {row->RemoveButton(), row->AddEmptyButton(), row->DuplicateButton(),
                        row->SelectButton(), row->ActionsButton()})
        b->DoPress();
    EXPECT_EQ(log,
              (std::vector<std::string>{"click Part 1", "click Part 1 other", "double Part 1",
                                        "click Part 1", "remove Part 1", "add Part 1",
                                        "duplicate Part 1", "select Part 1", "actions Part 1"}));
    // The owner receives the lower left corner of the button, so that a menu can open right
    // beneath it.
    const PRect actions = row->ActionsButton()->Frame();
    EXPECT_EQ(actionsAt, PPoint(actions.left, actions.bottom));
    // Without callbacks nothing happens.
    v[0]->MouseDown(PPoint(3, 3), 1, 1, 0);
    v[0]->ActionsButton()->DoPress();
}

// A part hands its colour down: the first line takes it as it is, the second a version blended
// with translucent white, so neighbouring lines can be told apart. A line's own swatch stops at
// that line.
TEST_F(StructureViewTest, HueSwatchRecoloursThePartAndItsLines)
{
    const std::vector<UIStructureView*> v = Show({part1, line2});
    UIColorControl* swatch = v[0]->ColorControl();
    // A press on the swatch opens the hue-only selector at the fixed chroma
    // and luminance.
    const PRect s = swatch->SwatchRect();
    swatch->MouseDown(PPoint((s.left + s.right) / 2, (s.top + s.bottom) / 2), 1, 1, 0);
    EXPECT_NE(swatch->SelectorLayer(), 0);
    // The swatch edits at the shared chroma and luminance whatever the part's colour had, so a
    // change of hue keeps all fragments equally bright and saturated.
    EXPECT_FLOAT_EQ(swatch->EditedHCL().chroma, FRAGMENT_HCL_COLOR_CHROMA);
    EXPECT_FLOAT_EQ(swatch->EditedHCL().luminance, FRAGMENT_HCL_COLOR_LUMI);

    // What the layer's slider does: a new hue, then the change callback.
    ui_hcl_color hcl = swatch->GetHCLColor();
    hcl.hue = 10.0f;
    hcl.chroma = FRAGMENT_HCL_COLOR_CHROMA;
    hcl.luminance = FRAGMENT_HCL_COLOR_LUMI;
    // Setting the colour does not tell the row; the explicit onChange below does. Without that
    // call the fragments would keep their old colours.
    swatch->SetHCLColor(hcl, false);
    swatch->onChange(swatch);
    // Fragment colours are stored opaque, so the expected value gets a full alpha byte on top of
    // the converted RGB.
    const uint32_t colour = ui_hcl_color::HCLToRGB(hcl).value | 0xFF000000u;
    EXPECT_EQ(part1->colour, colour);
    EXPECT_EQ(line1->colour, colour);
    EXPECT_EQ(line2->colour, OverlayColor(colour, 0x50FFFFFF));
    EXPECT_NE(part2->colour, colour);

    // A line's swatch recolours the line alone.
    UIColorControl* lineSwatch = v[1]->ColorControl();
    // Only the hue changes; chroma and luminance stay from above. The result is expected without
    // the white blend, which belongs to recolouring through the part.
    hcl.hue = 200.0f;
    lineSwatch->SetHCLColor(hcl, false);
    lineSwatch->onChange(lineSwatch);
    EXPECT_EQ(line2->colour, ui_hcl_color::HCLToRGB(hcl).value | 0xFF000000u);
    EXPECT_EQ(line1->colour, colour);

    // Outside changes show at the next render, opaque.
    part1->colour = 0x00123456;
    w->window->Invalidate();
    w->Draw();
    // The expected colour makes the same trip from RGB to HCL and back as the swatch's own, so
    // both sides round alike and can be compared exactly.
    EXPECT_EQ(swatch->GetColor() | 0xFF000000u,
              ui_hcl_color::HCLToRGB(ui_hcl_color::RGBToHCL(0xFF123456)).value | 0xFF000000u);
}

// The rows read the shared selection while drawing, so each change of selected is followed by
// Invalidate and Draw before any colour is checked. Nothing tells the rows directly.
TEST_F(StructureViewTest, SelectionAndHoverColours)
{
    root->chordRules = "Pop";
    const std::vector<UIStructureView*> v = Show({root, part1});
    const uint32_t active = ResolveColorToken(0xF10000);
    const uint32_t normal = ResolveColorToken(0xF30000);
    // If both tokens gave the same colour, the comparisons below would pass without proving
    // anything.
    ASSERT_NE(active, normal);
    selected = part1;
    w->window->Invalidate();
    w->Draw();
    EXPECT_EQ(v[1]->NameLabel()->Color(), active);
    EXPECT_EQ(v[0]->NameLabel()->Color(), normal);
    // The info line takes the colour bytes of the name and keeps its own alpha: the low 24 bits
    // come from the state, the top byte stays 0xA0.
    EXPECT_EQ(v[0]->InfoLabel()->Color(), (normal & 0xFFFFFF) | 0xA0000000u);
    selected = root;
    w->window->Invalidate();
    w->Draw();
    EXPECT_EQ(v[0]->NameLabel()->Color(), active);
    EXPECT_EQ(v[0]->InfoLabel()->Color(), (active & 0xFFFFFF) | 0xA0000000u);
    EXPECT_EQ(v[1]->NameLabel()->Color(), normal);

    // The hovered row gets a one-pixel outline blended in the active colour.
    UIStructureView* row = v[1];
    const PRect f = row->Frame();
    PBufferWindow* bitmap = w->window->BufferWindow();
    ASSERT_NE(bitmap, nullptr);
    auto pixel = [bitmap](int x, int y)
    {
        uint32_t value = 0;
        // Pixels take 4 bytes each, row after row. The index is widened to size_t before it is
        // multiplied, and memcpy reads the value without assuming that the byte buffer is aligned
        // for a 32-bit access.
        std::memcpy(&value, bitmap->pixels + (size_t(y) * bitmap->width + x) * 4, 4);
        return value;
    };
    // This point is in the row's leftmost column, one pixel below the corner, so it lies on the
    // outline's left edge. It is read before and after the hover at the same place, while the
    // selection stays on the root.
    const uint32_t before = pixel(int(f.left), int(f.top) + 1);
    row->MouseMoved(PPoint(f.left + 2, f.top + 2), UI_TRANSIT_ENTERED, nullptr);
    w->window->Invalidate();
    w->Draw();
    const uint32_t after = pixel(int(f.left), int(f.top) + 1);
    EXPECT_NE(before, after);
}

TEST_F(StructureViewTest, RenameWritesTheNameAndTheRootTitlesTheSong)
{
    const std::vector<UIStructureView*> v = Show({root, part1, line1});
    std::vector<std::string> log;
    for (UIStructureView* row : v)
    {
        row->on_rename = [&](SongFragment* f)
        { log.push_back(std::string("rename ") + f->Name()); };
        row->on_click = [&](SongFragment* f, UIStructureView*, bool)
        { log.push_back(std::string("click ") + f->Name()); };
    }
    // Returns whether an editor opened, not whether the name changed. A cancelled or empty rename
    // is therefore still true, and only a row that refuses editing gives false.
    auto rename = [&](UIStructureView* row, const char* text, bool accept)
    {
        row->NameLabel()->MouseDown(PPoint(1, 1), 1, 2, 0);
        if (w->window->EditingState() != 1)
            return false;
        w->window->KitTextEditor()->SetText(text);
        w->window->EndEditing(accept);
        w->backend->Pump();
        return true;
    };

    // The editor sits over the name, 48 wider, from 2 above to a text line
    // and 4 below.
    v[1]->NameLabel()->MouseDown(PPoint(1, 1), 1, 2, 0);
    ASSERT_EQ(w->window->EditingState(), 1);
    // With a label top of 10 and a text line of 15, the editor would run from 8 to 27. The extra
    // width leaves room for a name longer than the old one.
    const PRect label = v[1]->NameLabel()->Frame();
    const float line = PFontEngine::Default()->GetStandardStringHeight();
    EXPECT_EQ(w->window->GetTextEditingRectangle(),
              PRect(label.left, label.top - 2, label.right + 48, label.top - 2 + line + 4));
    EXPECT_STREQ(w->window->GetCurrentlyEditedText().String(), "Part 1");
    // Cancels this first edit and clears the log, since opening the editor already logged a click
    // that would upset the next comparison.
    w->window->EndEditing(false);
    w->backend->Pump();
    log.clear();

    ASSERT_TRUE(rename(v[1], "Verse", true));
    EXPECT_STREQ(part1->Name(), "Verse");
    EXPECT_STREQ(v[1]->NameLabel()->Text(), "Verse");
    // The click carries the old name because it is reported before the editor opens; the rename
    // comes after the fragment has its new name.
    EXPECT_EQ(log, (std::vector<std::string>{"click Part 1", "rename Verse"}));

    ASSERT_TRUE(rename(v[0], "My Song", true));
    EXPECT_STREQ(root->Name(), "My Song");
    EXPECT_STREQ(song.Title(), "My Song");

    // Empty and cancelled names change nothing; lines are not renamed.
    log.clear();
    ASSERT_TRUE(rename(v[1], "", true));
    ASSERT_TRUE(rename(v[1], "Chorus", false));
    EXPECT_STREQ(part1->Name(), "Verse");
    EXPECT_FALSE(rename(v[2], "X", true));
    // Two clicks and no rename: both attempts on the part opened the editor but left the name
    // alone. The double click on the line's name adds no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"click Verse", "click Verse"}));

    // Names are plain text of any length.
    const std::string longName(10 * 1024, 'n');
    // The "[b]" is markup in help texts, so a name that contains it must be kept and shown letter
    // by letter. The draw at the end makes the row lay out more than ten thousand characters.
    ASSERT_TRUE(rename(v[1], ("[b]" + longName).c_str(), true));
    EXPECT_EQ(std::string(part1->Name()), "[b]" + longName);
    EXPECT_TRUE(v[1]->NameLabel()->IsPlain());
    w->window->Invalidate();
    w->Draw();
}

// The edit outlives the row that began it. Its end must not reach the deleted row, and it must not
// rename the fragment either, although part1 itself still exists.
TEST_F(StructureViewTest, RenameEndingAfterTheRowLeftTheWindowChangesNothing)
{
    const std::vector<UIStructureView*> v = Show({root, part1});
    int renames = 0;
    v[1]->on_rename = [&](SongFragment*) { ++renames; };
    v[1]->NameLabel()->MouseDown(PPoint(1, 1), 1, 2, 0);
    ASSERT_EQ(w->window->EditingState(), 1);
    // The owner rebuilds its outline while the editor is open.
    outline->RemoveElement(v[1]);
    w->window->KitTextEditor()->SetText("Bridge");
    w->window->EndEditing(true);
    w->backend->Pump();
    EXPECT_STREQ(part1->Name(), "Part 1");
    EXPECT_EQ(renames, 0);
}

// HelpWillShow composes the text from the fragment's current state, so it has to run before each
// HelpText. A value the fragment does not set is followed by the name of the ancestor that
// supplies it; line1 sets its own tempo and so gets no such note there.
TEST_F(StructureViewTest, HelpTextNamesWhereInheritedValuesComeFrom)
{
    line1->tempo = 97.5f;
    const std::vector<UIStructureView*> v = Show({line1, part1});
    const std::string scaleName = root->scale.GetName().String();
    v[0]->HelpWillShow(PPoint(1, 1));
    // 1000 ticks are again 3 whole quarters. The root has no chord rules, so an empty value stands
    // between the two spaces before the note.
    EXPECT_EQ(std::string(v[0]->HelpText()),
              "[b]Name[/b]: Line 1\n[b]Length[/b]: 3 quarter notes\n[b]Scale[/b]: " + scaleName +
                  " (inherited from Song)\n[b]Tempo[/b]: 97.50 BPM\n[b]Signature[/b]: 4/4 "
                  "(inherited from Song)\n[b]Chord Rules[/b]:  (inherited from Song)");

    // A song whose root sets no scale: the built-in default has no source.
    root->scale = Scale();
    v[1]->HelpWillShow(PPoint(1, 1));
    const std::string help = v[1]->HelpText();
    const std::string fallback = SongFragment::FallbackScale()->GetName().String();
    // The line break right after the scale name is part of the search: it proves that no
    // "inherited from" note follows. Failures print the whole help text.
    EXPECT_NE(help.find("[b]Scale[/b]: " + fallback + "\n"), std::string::npos) << help;
    EXPECT_NE(help.find("[b]Tempo[/b]: 120.00 BPM (inherited from Song)"), std::string::npos)
        << help;
}

// Extreme values must pass through building, recolouring, hovering and drawing alike. The texts
// follow the same limits as elsewhere: a negative length shows as 0 bars, and the selector never
// falls below 1.
TEST_F(StructureViewTest, OddFragmentsBuildAndDraw)
{
    // Lengths and names no editor makes, a fragment without a song.
    part1->length = INT_MAX;
    part2->length = -300;
    part1->SetName(std::string(10 * 1024, 'x').c_str());
    part2->SetName("");
    SongFragment orphan;
    orphan.level = SongFragment::kLevelLine;
    orphan.length = INT_MIN;
    const std::vector<UIStructureView*> v = Show({root, part1, part2, &orphan});
    EXPECT_STREQ(v[1]->BarsBeatsLabel()->Text(), "(2097151 bars 3 beats)");
    EXPECT_STREQ(v[2]->BarsBeatsLabel()->Text(), "(0 bars)");
    EXPECT_EQ(v[3]->LengthSelector()->value, 1);
    // The orphan's colour changes without a song to lock.
    ui_hcl_color hcl;
    hcl.hue = 50.0f;
    v[3]->ColorControl()->SetHCLColor(hcl, false);
    v[3]->ColorControl()->onChange(v[3]->ColorControl());
    EXPECT_EQ(orphan.colour, ui_hcl_color::HCLToRGB(hcl).value | 0xFF000000u);
    // Enters every row in turn, so each one shows and hides its buttons once, and the last, the
    // orphan's row, is still hovered when the window is drawn.
    for (UIStructureView* row : v)
        row->MouseMoved(PPoint(2, row->Frame().top + 2), UI_TRANSIT_ENTERED, nullptr);
    w->window->Invalidate();
    w->Draw();
    // The orphan goes before the window.
    delete w;
    w = nullptr;
}

} // namespace
