// The tempo control: clamping and texts, preferred size, drag, wheel
// snapping, tap tempo on the window's virtual clock, typed entry (also one
// that ends after the control left its window), hover and help texts.
#include "MusicControlTestSupport.h"

#include "UIColorManager.h"
#include "UITempoController2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using musictest::ControlTest;
using musictest::ControlWindow;

namespace
{

// A window around a single tempo control that counts the change reports and keeps the last
// reported tempo. Comparing last with Tempo() shows that the control already held its new value
// when it called back.
struct TempoWindow : ControlWindow
{
    TempoWindow() : TempoWindow(new UITempoController2(nullptr)) {}
    explicit TempoWindow(UITempoController2* c) : ControlWindow(c), control(c)
    {
        // The handler captures this, so a TempoWindow must stay where it was built. A test may
        // replace the handler, but then has to count the reports itself.
        control->on_change = [this](UITempoController2* t)
        {
            reports++;
            last = t->Tempo();
        };
    }
    PPoint Inside() const { return musictest::Centre(control->Frame()); }

    UITempoController2* control;
    int reports = 0;
    float last = 0;
};

} // namespace

class TempoControl : public ControlTest
{
};

// One control runs through all rows, so their order matters: the NaN row expects 10 only because
// the row before it set 10. Infinities are clamped like any other number outside 10 to 360.
TEST_F(TempoControl, SetTempoClampsAndFormatsWithoutReporting)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float in;
        float tempo;
        const char* text;
    } kRows[] = {
        {5, 10, "10.00 BPM"},
        {400, 360, "360.00 BPM"},
        {95.5f, 95.5f, "95.50 BPM"},
        {inf, 360, "360.00 BPM"},
        {-inf, 10, "10.00 BPM"},
        {10, 10, "10.00 BPM"},
        {std::nanf(""), 10, "10.00 BPM"}, // a NaN keeps the tempo before it
    };
    UITempoController2 control(nullptr);
    EXPECT_EQ(control.Tempo(), 120.0f);
    // A new control already holds 120, but its text is formatted only by the first SetTempo.
    EXPECT_STREQ(control.Text(), "0.00 BPM");
    EXPECT_EQ(control.Flags(), 90u);
    int reports = 0;
    control.on_change = [&](UITempoController2*) { reports++; };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.in);
        control.SetTempo(row.in);
        EXPECT_EQ(control.Tempo(), row.tempo);
        EXPECT_STREQ(control.Text(), row.text);
        EXPECT_EQ(std::string(control.TempoAsText().String()), row.text);
    }
    EXPECT_EQ(reports, 0);
}

// The format comes from the caller and may ask for more, or for other types, than the one number
// on offer. The first loop checks only that formatting and measuring survive it and leave the
// tempo alone.
TEST_F(TempoControl, AnyFormatGivesATextSafely)
{
    // Several conversions, pointer conversions, a stray '%' and a format
    // far longer than any fixed buffer.
    const std::string longFormat = std::string(300, 'x') + "%.1f" + std::string(300, 'y');
    const char* formats[] = {"%s %n %p", "%d %d %d", "100%", "%", longFormat.c_str(), ""};
    for (const char* format : formats)
    {
        SCOPED_TRACE(format);
        UITempoController2 control(format);
        control.SetTempo(99.5f);
        control.CalculatePreferredSize();
        EXPECT_EQ(control.Tempo(), 99.5f);
    }
    UITempoController2 longOne(longFormat.c_str());
    longOne.SetTempo(99.5f);
    // The full text is 300 + 4 + 300 = 604 characters, so any cut would show up here.
    EXPECT_EQ(std::string(longOne.Text()), std::string(300, 'x') + "99.5" + std::string(300, 'y'));
    UITempoController2 whole("%d beats");
    whole.SetTempo(99.5f);
    // A %d drops the fraction and does not round: 99.5 gives 99.
    EXPECT_STREQ(whole.Text(), "99 beats");
}

// The width is measured with a fixed sample text, so the header does not shift while the tempo
// changes between two and three digits. Measuring must also leave the control's own text in place.
TEST_F(TempoControl, PreferredSizeFitsTwoHundredWhateverTheTempo)
{
    UITempoController2 control(nullptr);
    control.SetTempo(10);
    control.CalculatePreferredSize();
    float w = 0, h = 0;
    control.GetPreferredSize(&w, &h);
    EXPECT_EQ(w, musictest::HeaderWidth("200.00 BPM"));
    EXPECT_EQ(h, PFontEngine::Default()->GetStandardButtonHeight());
    EXPECT_STREQ(control.Text(), "10.00 BPM");
    // Weight -2: the size is the preferred size.
    float minW, maxW, minH, maxH;
    control.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, w);
    EXPECT_EQ(maxW, w);
}

// A point is worth 0.25 BPM, or 0.05 with modifier 1: 40 points give 10 or 2. Two points are too
// short to count as a drag and change nothing. 1000 points would give 370 and stop at 360.
TEST_F(TempoControl, DragChangesByQuarterOrTwentiethPerPoint)
{
    const struct
    {
        float dy;
        int modifiers;
        float tempo;
    } kRows[] = {{40, 0, 130}, {40, 1, 122}, {-40, 0, 110}, {2, 0, 120}, {1000, 0, 360}};
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.dy);
        TempoWindow w;
        w.control->SetTempo(120);
        w.Drag(w.control, w.Inside(), row.dy, row.modifiers);
        EXPECT_EQ(w.control->Tempo(), row.tempo);
        EXPECT_EQ(w.reports > 0, row.tempo != 120);
        if (w.reports > 0)
        {
            EXPECT_EQ(w.last, row.tempo);
        }
        const std::vector<int32_t> cursors = w.backend->CursorHistory();
        // Two entries are needed before the second to last one can be read. The cursor must be
        // back at 0 after the drag, even after one too short to change the tempo.
        ASSERT_GE(cursors.size(), 2u);
        EXPECT_EQ(cursors[cursors.size() - 2], 2);
        EXPECT_EQ(cursors.back(), 0);
    }
}

TEST_F(TempoControl, DragThatDeletesTheControlEndsQuietly)
{
    TempoWindow w;
    // Replaces the handler of TempoWindow with one that deletes the control in the middle of its
    // own drag. The control must not touch its members after this call returns, and no second
    // report may follow. w.control dangles from here on.
    w.control->on_change = [&](UITempoController2* t)
    {
        w.reports++;
        w.root->RemoveElement(t);
    };
    w.Drag(w.control, w.Inside(), 40);
    EXPECT_EQ(w.reports, 1);
    EXPECT_EQ(w.root->CountChildren(), 0);
}

// The fraction is dropped before the step is applied: 120.75 becomes 120, so up gives 121 and down
// gives 119. A wheel event of 0 leaves 360 as it is but is still reported, which makes three
// reports.
TEST_F(TempoControl, WheelSnapsToWholeTempos)
{
    TempoWindow w;
    w.control->SetTempo(120.75f);
    w.control->MouseWheel(w.Inside(), 1, 0);
    EXPECT_EQ(w.control->Tempo(), 121);
    w.control->SetTempo(120.75f);
    w.control->MouseWheel(w.Inside(), -1, 0);
    EXPECT_EQ(w.control->Tempo(), 119);
    w.control->SetTempo(360);
    w.control->MouseWheel(w.Inside(), 0, 0);
    EXPECT_EQ(w.control->Tempo(), 360);
    EXPECT_EQ(w.reports, 3);

    // Disabled, the control ignores the wheel as well as the button 2 press that would count as a
    // tap.
    w.control->SetEnabled(false);
    w.control->MouseWheel(w.Inside(), -1, 0);
    w.control->MouseDown(w.Inside(), 2, 1, 0);
    EXPECT_EQ(w.control->Tempo(), 360);
    EXPECT_EQ(w.reports, 3);
}

// Five tap times give four intervals, and the tempo is 60000000 divided by their mean in
// microseconds: 4 x 500000 / 4 = 500000 gives 120. Until the fifth tap nothing is reported.
TEST_F(TempoControl, FiveTapsHalfASecondApartGive120AndAPauseStartsOver)
{
    TempoWindow w;
    w.control->SetTempo(90);
    auto tap = [&]() { w.control->MouseDown(w.Inside(), 2, 1, 0); };
    for (int i = 0; i < 4; i++)
    {
        tap();
        EXPECT_EQ(w.reports, 0) << "tap " << i + 1;
        w.backend->AdvanceClock(500000);
    }
    tap();
    EXPECT_EQ(w.reports, 1);
    EXPECT_STREQ(w.control->Text(), "120.00 BPM");

    // A sixth tap 250 ms later averages the last four intervals.
    w.backend->AdvanceClock(250000);
    tap();
    EXPECT_EQ(w.reports, 2);
    // The oldest interval has dropped out: 3 x 500000 + 250000 = 1750000, a quarter of that is
    // 437500, and the tempo is about 137.14.
    EXPECT_FLOAT_EQ(w.control->Tempo(), float(60000000.0 / (1750000 >> 2)));

    // More than 3 s: a new run, which needs five taps again.
    w.backend->AdvanceClock(3000001);
    w.control->SetTempo(90);
    for (int i = 0; i < 4; i++)
    {
        tap();
        w.backend->AdvanceClock(600000);
    }
    EXPECT_EQ(w.reports, 2);
    EXPECT_EQ(w.control->Tempo(), 90);
    tap();
    EXPECT_EQ(w.reports, 3);
    EXPECT_EQ(w.control->Tempo(), 100);

    // Taps at the same instant: the run speeds up to the limit, and once all
    // five stored times are equal the interval is 0 and nothing changes (no
    // division by zero).
    for (int i = 0; i < 3; i++)
        tap();
    EXPECT_EQ(w.control->Tempo(), 360);
    EXPECT_EQ(w.reports, 6);
    for (int i = 0; i < 3; i++)
        tap();
    EXPECT_EQ(w.reports, 6);
}

// Text that holds no number counts as 0 and is clamped to 10, and a unit after the number is
// ignored. An empty entry and a cancelled one both keep 120 and report nothing.
TEST_F(TempoControl, TypedEntry)
{
    const struct
    {
        const char* typed;
        bool accept;
        float tempo;
        bool reported;
    } kRows[] = {
        {"95.5 BPM", true, 95.5f, true}, {"95.5", true, 95.5f, true}, {"abc", true, 10, true},
        {"-50", true, 10, true},         {"1e30", true, 360, true},   {"", true, 120, false},
        {"80", false, 120, false},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.typed);
        TempoWindow w;
        w.control->SetTempo(120);
        w.control->MouseDown(w.Inside(), 1, 2, 0);
        // The editor offers the bare number without the unit, so the user can type over it
        // directly.
        EXPECT_EQ(w.EditedText(), "120.00");
        PRect inset = w.control->Frame();
        inset.InsetBy(2, 2);
        EXPECT_EQ(w.window->GetTextEditingRectangle(), inset);
        EXPECT_EQ(w.window->KitTextEditor()->Placeholder(), "Tempo");
        w.Type(row.typed, row.accept);
        EXPECT_EQ(w.control->Tempo(), row.tempo);
        EXPECT_EQ(w.reports, row.reported ? 1 : 0);
    }
}

// The control leaves its window while the editor is open, once deleted and once merely detached.
// The typed 200 must reach neither: the first no longer exists, and the second must keep its 120.
TEST_F(TempoControl, TypedEntryEndingAfterTheControlLeftItsWindowAppliesNothing)
{
    for (bool deleteIt : {false, true})
    {
        SCOPED_TRACE(deleteIt);
        TempoWindow w;
        w.control->MouseDown(w.Inside(), 1, 2, 0);
        UITempoController2* control = w.control;
        if (deleteIt)
            ASSERT_EQ(w.root->RemoveElement(control), 0);
        else
            ASSERT_EQ(w.root->RemoveElementButDontDelete(control), 0);
        w.Type("200");
        EXPECT_EQ(w.reports, 0);
        if (!deleteIt)
        {
            EXPECT_EQ(control->Tempo(), 120);
            // A detached control no longer belongs to the window, so the test has to delete it.
            delete control;
        }
    }
}

TEST_F(TempoControl, HoverFollowsTheFrame)
{
    TempoWindow w;
    w.control->MouseMoved(w.Inside(), UI_TRANSIT_ENTERED, nullptr);
    EXPECT_TRUE(w.control->IsHovered());
    // The position decides here, not the transit: a move reported as inside but outside the frame
    // ends the hover. An exit ends it even when its point still lies within the frame.
    w.control->MouseMoved(PPoint(-50, -50), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_FALSE(w.control->IsHovered());
    w.control->MouseMoved(w.Inside(), UI_TRANSIT_INSIDE, nullptr);
    w.control->MouseMoved(w.Inside(), UI_TRANSIT_EXITED, nullptr);
    EXPECT_FALSE(w.control->IsHovered());
    EXPECT_EQ(w.backend->CursorHistory().back(), 0);
}

TEST_F(TempoControl, HelpTexts)
{
    UITempoController2 control(nullptr);
    control.SetTempo(97.25f);
    control.HelpWillShow(PPoint(0, 0));
    EXPECT_STREQ(control.HelpText(),
                 "[b]Tempo[/b] is 97.25 BPM.\n\nUse the mouse wheel or drag/Shift-drag for "
                 "setting the tempo.\nDouble-click to enter a value, right-click to set the "
                 "tempo by tapping.");
    // The text is composed by HelpWillShow, so it has to be called again after the mode changes.
    control.SetHostMode(true);
    control.HelpWillShow(PPoint(0, 0));
    EXPECT_STREQ(control.HelpText(),
                 "[b]Tempo[/b] is 97.25 BPM (using host tempo).\n\nClick on  '['morh']'  to "
                 "override the host tempo.\nWhen the host tempo is used, parts and lines cannot "
                 "override the tempo.");
}

// Hover highlights the text; a disabled control draws at half opacity.
TEST_F(TempoControl, DisabledTextIsDimmed)
{
    const uint32_t text = UIColorManager::Default()->GetRGBColor(0xB20000);
    for (bool enabled : {true, false})
    {
        SCOPED_TRACE(enabled);
        TempoWindow w;
        w.control->SetTempo(88);
        w.control->SetEnabled(enabled);
        // Starts at 0 and stays there if no pixel comes near the text colour. The lower bounds
        // below therefore also prove that the text was drawn at all, in both states. Glyph edges
        // are fainter than the strokes, hence the maximum.
        uint32_t opaque = 0;
        // The most opaque pixel drawn in the text colour.
        for (uint32_t c : musictest::ColoursIn(w, w.control->Frame()))
            if (musictest::Distance(c, text) <= 6)
                opaque = std::max(opaque, c >> 24);
        if (enabled)
        {
            EXPECT_GT(opaque, 0xC0u);
        }
        else
        {
            EXPECT_GT(opaque, 0x40u);
            EXPECT_LE(opaque, 0x80u);
        }
    }
}
