// The level meters: segment counts and decibels as a table (the 79-of-100
// case, silence, full scale and the bad levels), SetMax and the fall-back,
// the preferred size with the adjust flags, and both painters pixel for
// pixel against the independent Python reference in data/level_meter.py
// (glyphs aside), over widths down to 0.
#include "MusicControlTestSupport.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "TestSupport.h"
#include "UIAudioPeakView.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using musictest::ControlTest;
using musictest::ControlWindow;
using namespace cantivo_test;

namespace
{

// Checks the level meter's arithmetic and painting against fixed tables and against pixel rows
// computed by a Python script. Reference() runs the script with its arguments as text and turns
// the hexadecimal words it prints into rows of pixels. The painting tests render the meter in a
// test window, or call the strip painter on a bitmap, and compare GetPixel() with those rows. A
// repaint also lowers the meter's levels, so the number of Render() calls before a check is part
// of the expected value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<std::vector<uint32_t>> Reference(const std::vector<std::string>& args)
{
    // A failed run is recorded with the script's output but does not stop the test here. The
    // callers compare the row count first, so missing output ends the test before a row is indexed
    // out of range.
    const ProcessResult run = RunPython("App/UIAudioPeakView/data/level_meter.py", args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::vector<uint32_t>> rows;
    for (const std::string& line : SplitLines(run.output))
    {
        // A blank line must not become an empty row, because the callers compare the number of
        // rows.
        if (line.empty())
            continue;
        std::istringstream in(line);
        std::vector<uint32_t> row;
        std::string word;
        while (in >> word)
            row.push_back(uint32_t(std::stoul(word, nullptr, 16)));
        rows.push_back(row);
    }
    return rows;
}

std::string Num(float v)
{
    std::ostringstream out;
    // Nine significant digits restore a finite float exactly, so the script computes with the same
    // value as the painter.
    out.precision(9);
    out << v;
    return out.str();
}

TEST(LevelMeterCounts, DecibelsAndSegmentCounts)
{
    // Decibels count downwards from full scale: 0.5 gives 20 * log10(2) = 6.0206. Silence gives
    // 1000, and so do 0.00009, a negative level and NaN, while infinity counts as full scale.
    EXPECT_EQ(pcmtodB(1.0f), 0.0f);
    EXPECT_EQ(pcmtodB(0.0f), 1000.0f);
    EXPECT_EQ(pcmtodB(0.00009f), 1000.0f);
    EXPECT_EQ(pcmtodB(-1.0f), 1000.0f);
    EXPECT_EQ(pcmtodB(kNaN), 1000.0f);
    EXPECT_EQ(pcmtodB(kInf), 0.0f);
    EXPECT_NEAR(pcmtodB(0.5f), 6.0206f, 1e-4);

    struct Case
    {
        float level;
        // lit is a count and peak an index, so full scale on 100 segments gives 100 and 99. The
        // rows fit a range of 30 dB: 0.5 lies 6.02 dB down, and (30 - 6.02) / 30 * 100 = 79.9 is
        // cut to 79. Below the range one segment stays lit, as for 0.01 at 40 dB down. Without
        // segments the results are 0 and -1.
        int n, lit, peak;
    } cases[] = {
        {0.5f, 100, 79, 79},   {0.0f, 100, 1, 1},    {1.0f, 100, 100, 99}, {2.0f, 100, 100, 99},
        {kNaN, 100, 1, 1},     {kInf, 100, 100, 99}, {-kInf, 100, 1, 1},   {1e30f, 100, 100, 99},
        {1.0f, 1, 1, 0},       {0.0f, 1, 1, 0},      {1.0f, 0, 0, -1},     {0.5f, -3, 0, -1},
        {0.01f, 30, 1, 1},     {0.1f, 30, 10, 10},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(UIAudioPeakLitSegments(c.level, c.n), c.lit) << c.level << " of " << c.n;
        EXPECT_EQ(UIAudioPeakPeakSegment(c.level, c.n), c.peak) << c.level << " of " << c.n;
    }
}

class LevelMeter : public ControlTest
{
};

TEST_F(LevelMeter, LevelsOnlyGrowAndFallBackPerRepaint)
{
    auto* meter = new UIAudioPeakView(200, 7);
    ControlWindow w(meter);
    meter->SetMax(1.0f, 0.5f);
    meter->SetMax(0.25f, kNaN); // smaller and NaN change nothing
    EXPECT_EQ(meter->LeftLevel(), 1.0f);
    EXPECT_EQ(meter->RightPeak(), 0.5f);
    EXPECT_EQ(meter->SecondValue(), 7.0f);
    // Each repaint multiplies a level by 0.6 and a peak by 0.9. Two repaints turn the left pair
    // 1.0 and 1.0 into 0.36 and 0.81, and the right level 0.5 into 0.18.
    for (int i = 0; i < 2; ++i)
    {
        w.window->Invalidate();
        ASSERT_TRUE(w.window->LockViewHierarchy());
        w.window->Render(w.window->Bounds());
        w.window->UnlockViewHierarchy();
    }
    EXPECT_FLOAT_EQ(meter->LeftLevel(), 0.36f);
    EXPECT_FLOAT_EQ(meter->LeftPeak(), 0.81f);
    EXPECT_FLOAT_EQ(meter->RightLevel(), 0.18f);
    meter->SetMax(kInf, -kInf); // infinity is full scale
    EXPECT_EQ(meter->LeftLevel(), 1.0f);
    EXPECT_FLOAT_EQ(meter->RightLevel(), 0.18f);
}

TEST_F(LevelMeter, PreferredSizeAndAdjustFlags)
{
    UIAudioPeakView plain(0, 0);
    plain.CalculatePreferredSize();
    float pw = 0, ph = 0;
    plain.GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, PFontEngine::Unit(16));
    EXPECT_EQ(ph, PFontEngine::Unit(3));

    UIAudioPeakView adjusted(2000, 0);
    // With the adjust flags, CalculatePreferredSize() also sets the size limits, which are read
    // back below. The 2000 passed to the constructor lies above the upper width limit on purpose.
    adjusted.SetFlags(adjusted.Flags() | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT |
                      UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT);
    adjusted.CalculatePreferredSize();
    float minW = 0, maxW = 0, minH = 0, maxH = 0;
    adjusted.GetSavedSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, 64);
    EXPECT_EQ(maxW, 1024);
    EXPECT_EQ(minH, 10);
    EXPECT_EQ(maxH, 32);
    adjusted.GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, 1024); // clamped into the limits
}

// Bar rows of the rendered window against the reference, for bar areas
// from 0 to 6 points wide and wider ones.
TEST_F(LevelMeter, BarsMatchTheReferenceAtEveryWidth)
{
    struct Case
    {
        // W and H are the size of the bar area alone; the room for captions and labels is added
        // below.
        int W, H;
        float l, r;
    } cases[] = {
        {0, 20, 1, 1},     {1, 20, 1, 1},        {4, 20, 0.5f, 0},    {5, 20, 0.5f, 0},
        {6, 20, 1, 0.1f},  {101, 24, 0.5f, 0.01f}, {203, 13, 0.03f, kNaN}, {203, 13, kInf, 1},
        {57, 3, 1, 1},     {57, 4, 0.2f, 0.4f},
    };
    const float captionRoom = PFontEngine::Unit(1.3f);
    const float labelRoom = PFontEngine::Unit(1.1f);
    for (const Case& c : cases)
    {
        auto* meter = new UIAudioPeakView(0, 0);
        const float width = captionRoom + float(c.W), height = labelRoom + float(c.H);
        // Equal minimum and maximum fix the meter's size, so the bar area comes out at exactly W
        // by H. The two assertions on DisplayFrame() confirm this before pixels are compared.
        meter->SetSizeLimits(width, width, height, height);
        ControlWindow w(meter);
        const PRect area = meter->DisplayFrame();
        ASSERT_EQ(int(area.Width()), c.W);
        ASSERT_EQ(int(area.Height()), c.H);
        meter->SetMax(c.l, c.r);
        // The second repaint shows levels and peaks apart after one fall-back.
        for (int i = 0; i < 2; ++i)
        {
            w.window->Invalidate();
            ASSERT_TRUE(w.window->LockViewHierarchy());
            w.window->Render(w.window->Bounds());
            w.window->UnlockViewHierarchy();
        }
        // Mirrors how SetMax() treats the bad levels in the table: NaN leaves the level at 0,
        // infinity becomes full scale.
        auto sane = [](float v) { return std::isnan(v) ? 0.0f : std::isinf(v) ? 1.0f : v; };
        const float l = sane(c.l), r = sane(c.r);
        // A repaint paints first and lowers the values afterwards. The second picture therefore
        // shows the levels times 0.6 and the peaks times 0.9, not the squares of these factors.
        const auto expected = Reference({"bars", std::to_string(c.W), std::to_string(c.H), Num(l * 0.6f),
                                          Num(l * 0.9f), Num(r * 0.6f), Num(r * 0.9f)});
        const PBufferWindow* bitmap = w.window->BufferWindow();
        // h is the height unit of the two bars. For H = 20 it is 8: rows 0 to 8 belong to the
        // first bar and rows 10 to 17 to the second, 17 rows in all. Row 9 and the rows from 18 on
        // are not compared. H = 3 gives h = 0 and leaves row 0 alone.
        const int h = c.H >= 3 ? (c.H - 3) / 2 : 0;
        std::vector<int> rows;
        for (int y = 0; y < h + 1 && c.H >= 3 && c.W >= 1; ++y)
            rows.push_back(y);
        for (int y = h + 2; y < 2 * h + 2 && c.W >= 1; ++y)
            rows.push_back(y);
        ASSERT_EQ(rows.size(), expected.size()) << "W " << c.W << " H " << c.H;
        for (size_t i = 0; i < rows.size(); ++i)
            for (size_t x = 0; x < expected[i].size(); ++x)
                ASSERT_EQ(bitmap->GetPixel(int(area.left) + int(x), int(area.top) + rows[i]), expected[i][x])
                    << "W " << c.W << " H " << c.H << " row " << rows[i] << " column " << x;
    }
}

TEST(LevelStrip, MatchesTheReference)
{
    struct Case
    {
        int w, h;
        bool clip;
        // The gains are linear, the limits are decibels. The rows include NaN and infinity, a gain
        // above the highest level, and a range whose two ends are equal.
        float lowest, highest, g1, g2;
    } cases[] = {
        {120, 9, false, -60, 6, 0.5f, 0.05f},  {120, 9, true, -60, 6, 10.0f, 0.0f},
        {37, 4, true, -30, 0, 1.0f, 0.7f},    {1, 3, false, -60, 6, 1.0f, 1.0f},
        {80, 2, false, -60, 6, 1.0f, 1.0f},   {50, 7, false, -60, 6, kNaN, kInf},
        {50, 7, true, 0, 0, 1.0f, 1.0f},      {64, 11, false, -20, 12, 0.3f, 3.0f},
    };
    for (const Case& c : cases)
    {
        // The bitmap leaves a margin of two pixels around the strip. These pixels must stay 0,
        // which catches painting outside the rectangle.
        PBufferWindow bitmap(PRect(0, 0, float(c.w + 4), float(c.h + 4)), 4);
        UIAudioLevelDisplay_Render(&bitmap, PRect(2, 2, 2 + float(c.w), 2 + float(c.h)), c.clip, c.lowest,
                                   c.highest, c.g1, c.g2);
        const auto expected = Reference({"strip", std::to_string(c.w), std::to_string(c.h), c.clip ? "1" : "0",
                                          Num(c.lowest), Num(c.highest), Num(c.g1), Num(c.g2)});
        ASSERT_EQ(expected.size(), size_t(c.h));
        for (int y = 0; y < c.h + 4; ++y)
            for (int x = 0; x < c.w + 4; ++x)
            {
                const bool inside = x >= 2 && y >= 2 && x < c.w + 2 && y < c.h + 2;
                const uint32_t want = inside ? expected[size_t(y - 2)][size_t(x - 2)] : 0u;
                ASSERT_EQ(bitmap.GetPixel(x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
    // A gain at or above the highest fills the whole strip, the last columns red.
    PBufferWindow full(PRect(0, 0, 100, 5), 4);
    // A gain of 4 is about 12 dB, above the highest level of 6.
    UIAudioLevelDisplay_Render(&full, PRect(0, 0, 100, 5), false, -60, 6, 4.0f, 0.0f);
    EXPECT_EQ(full.GetPixel(99, 0), 0xFFFF0000u);
    EXPECT_EQ(full.GetPixel(0, 0), 0xFF00FF00u);
    // Null bitmaps and empty rectangles are ignored.
    UIAudioLevelDisplay_Render(nullptr, PRect(0, 0, 10, 10), true, -60, 6, 1, 1);
    UIAudioLevelDisplay_Render(&full, PRect(0, 0, kNaN, 5), true, -60, 6, 1, 1);
}

} // namespace
