// The progress bar: its size from the unit, and which part of the frame the
// bar covers for progress values in and out of range.
#include "UIProgressBar.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

TEST(UIProgressBar, SizeFollowsTheUnit)
{
    UIProgressBar bar(0xF10000);
    bar.CalculatePreferredSize();
    const float u = UIElement::Unit(0.7f);
    float pw = 0;
    float ph = 0;
    bar.GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, UIElement::Unit(10));
    EXPECT_EQ(ph, u);
    EXPECT_EQ(bar.CornerRadius(), int(std::floor(0.5f * u)));
    float minW, maxW, minH, maxH;
    bar.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, 16.0f);
    EXPECT_EQ(maxW, 64000.0f);
    EXPECT_EQ(minH, u);
    EXPECT_EQ(maxH, u);
    // At the base unit of 12: 8 high, radius 4, 120 wide.
    if (UIElement::Unit(1) == 12.0f)
    {
        EXPECT_EQ(ph, 8.0f);
        EXPECT_EQ(bar.CornerRadius(), 4);
        EXPECT_EQ(pw, 120.0f);
    }
}

// Draws a 100 x 10 bar at (10, 5) in a flat green over black.
std::vector<uint32_t> Draw(float progress)
{
    PBufferWindow bitmap(PRect(0, 0, 120, 20), 4);
    p_bufferfill_rectangle(&bitmap, PRect(0, 0, 120, 20), 0, 0xFF000000);
    UIProgressBar bar(0xFF00FF00);
    bar.SetFrame(PRect(10, 5, 110, 15));
    bar.SetProgress(progress);
    bar.Render(&bitmap);
    EXPECT_EQ(bitmap.clip, PRect(0, 0, 120, 20)); // the clip comes back
    std::vector<uint32_t> pixels(size_t(bitmap.width) * bitmap.height);
    std::memcpy(pixels.data(), bitmap.pixels, pixels.size() * 4);
    return pixels;
}

// The green channel of a column in the bar's middle row.
int Green(const std::vector<uint32_t>& pixels, int x)
{
    return int((pixels[size_t(10) * 120 + size_t(x)] >> 8) & 0xFF);
}

TEST(UIProgressBar, TheBarCoversTheFilledFraction)
{
    UIColorManager::Default()->SetRGBColor(0xB00000, 0xFF505050);
    const std::vector<uint32_t> empty = Draw(0.0f);
    const std::vector<uint32_t> half = Draw(0.5f);
    const std::vector<uint32_t> full = Draw(1.0f);
    // Half: floor(100 x 0.5 + 0.5) = 50 columns of bar, the rest is track.
    for (int x = 12; x < 60; x++)
        EXPECT_GT(Green(half, x), Green(empty, x) + 40) << x;
    for (int x = 60; x < 110; x++)
        EXPECT_EQ(half[size_t(10) * 120 + size_t(x)], empty[size_t(10) * 120 + size_t(x)]) << x;
    for (int x = 60; x < 108; x++)
        EXPECT_EQ(full[size_t(10) * 120 + size_t(x)], half[size_t(10) * 120 + size_t(12)]) << x;
    // Out of range: above 1 fills all, below 0 and NaN show only the track.
    EXPECT_EQ(Draw(7.0f), full);
    EXPECT_EQ(Draw(-0.5f), empty);
    EXPECT_EQ(Draw(std::numeric_limits<float>::quiet_NaN()), empty);
    // Nothing outside the frame.
    for (int x = 0; x < 10; x++)
        EXPECT_EQ(full[size_t(10) * 120 + size_t(x)], 0xFF000000u);
}

} // namespace
