/*
 * Draws a two-channel peak meter as rows of segments with a decibel scale, and separately a pair
 * of colour-ramp strips for callers that hold their own levels. In the view, SetMax raises the
 * stored levels and peaks, and Render paints them and then scales them down, so the fall speed
 * follows the number of repaints and not a clock. Render works out the bar geometry once and
 * DrawBar turns a level into segment positions through the clamped conversion that starts at
 * pcmtodB. The strips keep no state between calls.
 */
#include "UIAudioPeakView.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "ValueTextCodes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t kWindowBackgroundToken = 0xF00000;
constexpr uint32_t kNormalTextToken = 0xF30000;
constexpr float kLabelFractions[UIAudioPeakView::kScaleLabels] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f,
                                                                  0.4f, 0.3f, 0.2f, 0.1f, 0.0f};
// Each tenth of the bar stands for 3 dB, which agrees with the 0.0333 per dB in Segments (3 x
// 0.0333 is about 0.1). Changing one without the other would move the scale away from the bars.
constexpr const char* kLabelTexts[UIAudioPeakView::kScaleLabels] = {
    "0", "-3", "-6", "-9", "-12", "-15", "-18", "-21", "-24", "-27", "-\xE2\x88\x9E"};

// (1 - 0.0333 x dB) x n, clamped into [lo, hi] before it becomes an int.
int Segments(float level, int n, int lo, int hi)
{
    // pcmtodB gives a positive attenuation, so the bar is empty from about 30 dB down. A level of
    // 0.1 is 20 dB: 1 - 0.666 = 0.334, which with n = 50 gives 16.7 and so 16 segments.
    const double value = (1.0 - 0.0333 * double(pcmtodB(level))) * double(n);
    if (!(value >= double(lo)))
        return lo;
    if (value >= double(hi))
        return hi;
    return static_cast<int>(value);
}

void Fill(PBufferWindow* bitmap, int left, int top, int right, int bottom, int mode, uint32_t colour)
{
    if (right > left && bottom > top)
        p_bufferfill_rectangle(bitmap, PRect(float(left), float(top), float(right), float(bottom)),
                               mode, colour);
}

float Grow(float current, float value)
{
    if (std::isnan(value))
        return current;
    // An infinite value would survive the multiplications in Render and never fall, so it is
    // stored as full scale, and negative infinity as 0.
    if (std::isinf(value))
        value = value > 0 ? 1.0f : 0.0f;
    return std::max(current, value);
}
} // namespace

float pcmtodB(float level)
{
    // The negated comparison also takes zero and negative levels, so the division and the
    // logarithm below see only positive values.
    if (!(level >= 0.0001f))
        return 1000.0f;
    if (std::isinf(level))
        return 0.0f;
    // 0.5 gives about 6; a level above 1 gives a negative result, which Segments then clamps to a
    // full bar.
    return 20.0f * std::log10(1.0f / level);
}

int UIAudioPeakLitSegments(float level, int n)
{
    if (n < 1)
        return 0;
    // The lower bound of 1 keeps the first segment lit even in silence.
    return Segments(level, n, 1, n);
}

int UIAudioPeakPeakSegment(float peak, int n)
{
    if (n < 1)
        return -1;
    // The count is used directly as an index, so the marker sits just past a lit run of the same
    // value: 16 lit segments are 0 to 15 and the peak is at 16. A full bar would give n, which is
    // pulled back to the last segment.
    const int index = Segments(peak, n, 1, n);
    return index >= n ? n - 1 : index;
}

UIAudioPeakView::UIAudioPeakView(float preferredWidth_, float secondValue_)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_WILL_DRAW, 1, 64000, 1, 64000, -2, 0),
      preferredWidth(preferredWidth_), secondValue(secondValue_)
{
    meterFont = PFontEngine::Default()->GetFont("system", 0, PFontEngine::Unit(0.7f));
    captionL = new PText2("L", meterFont, 0xFF000000u);
    captionR = new PText2("R", meterFont, 0xFF000000u);
    captionDB = new PText2("dB", meterFont, 0xFF000000u);
    for (int i = 0; i < kScaleLabels; ++i)
        labels[i] = new PText2(kLabelTexts[i], meterFont, 0xFF000000u);
    int w = 0, h = 0;
    captionL->GetExtents(&w, &h);
    captionWidth = float(w);
    captionHeight = float(h);
}

UIAudioPeakView::~UIAudioPeakView()
{
    // The texts go before the font, while this view still holds its reference to it.
    delete captionL;
    delete captionR;
    delete captionDB;
    for (PText2* label : labels)
        delete label;
    if (meterFont != nullptr)
        meterFont->Release();
}

void UIAudioPeakView::SetMeterFont(PFont* font)
{
    captionL->SetFont(font);
    captionR->SetFont(font);
    captionDB->SetFont(font);
    for (PText2* label : labels)
        label->SetFont(font);
}

void UIAudioPeakView::FontSizeChanged()
{
    if (meterFont != nullptr && meterFont->Size() == 9.0f)
        return;
    if (meterFont != nullptr)
        meterFont->Release();
    meterFont = PFontEngine::Default()->GetFont("system", 0, 9.0f);
    SetMeterFont(meterFont);
}

void UIAudioPeakView::CalculatePreferredSize()
{
    const float width = preferredWidth > 0 ? preferredWidth : PFontEngine::Unit(16.0f);
    SetPreferredSize(width, PFontEngine::Unit(3.0f));
    const UIFlags flags = Flags();
    if (flags & UI_ADJUST_MINIMUM_WIDTH)
        SetSizeLimits(64, -1, -1, -1);
    if (flags & UI_ADJUST_MINIMUM_HEIGHT)
        SetSizeLimits(-1, -1, 10, -1);
    if (flags & UI_ADJUST_MAXIMUM_WIDTH)
        SetSizeLimits(-1, 1024, -1, -1);
    if (flags & UI_ADJUST_MAXIMUM_HEIGHT)
        SetSizeLimits(-1, -1, -1, 32);
    ApplyLayoutPostProcessing();
}

void UIAudioPeakView::SetMax(float left, float right)
{
    // Level and peak take the same input; they part only through the different decay factors in
    // Render.
    leftLevel = Grow(leftLevel, left);
    leftPeak = Grow(leftPeak, left);
    rightLevel = Grow(rightLevel, right);
    rightPeak = Grow(rightPeak, right);
}

PRect UIAudioPeakView::DisplayFrame() const
{
    // Only the left and bottom edges move in, so a very small frame can leave no room for bars;
    // Render clamps the size at 0 for that case.
    PRect area = Frame();
    area.left += PFontEngine::Unit(1.3f);
    area.bottom -= PFontEngine::Unit(1.1f);
    return area;
}

// Segments are opaque and copied; the translucent peak is blended over them.
void UIAudioPeakView::DrawBar(PBufferWindow* bitmap, int left, int top, int bottom, int n, int length,
                              float level, float peak) const
{
    // The whole bar is cleared first, which removes the segments of the previous repaint.
    Fill(bitmap, left, top, left + length + 1, bottom, 0, backgroundColour);
    const int width = length + 1;
    if (n >= 1 && width >= 5)
    {
        const int lit = UIAudioPeakLitSegments(level, n);
        // Segments have a pitch of 4: three columns of colour, then one of background as the gap.
        for (int k = 0; k < lit; ++k)
            Fill(bitmap, left + 4 * k, top, left + 4 * k + 3, bottom, 0, segmentColour);
    }
    const int p = UIAudioPeakPeakSegment(peak, n);
    if (p >= 0)
        Fill(bitmap, left + 4 * p, top, left + 4 * p + 3, bottom, 1, peakColour);
}

void UIAudioPeakView::Render(PBufferWindow* bitmap)
{
    // A hidden view returns before the decay below, so its values hold until it is painted again.
    if (bitmap == nullptr || IsNotVisible())
        return;
    const PRect frame = Frame();
    const PRect area = DisplayFrame();
    const int left = int(std::floor(area.left));
    const int top = int(std::floor(area.top));
    const int W = std::max(0, int(area.Width()));
    const int H = std::max(0, int(area.Height()));
    // With W = 203 and H = 43: n = 50, length = 200, h = 20 and E = 40. The upper bar covers rows
    // 0 to 20, row 21 separates, and the lower bar covers rows 22 to 41.
    const int n = W >= 1 ? (W - 1) / 4 : 0;
    const int length = W >= 1 ? ((W - 1) / 4) * 4 : 0;
    const int h = H >= 3 ? (H - 3) / 2 : 0;
    const int E = H >= 3 ? ((H - 3) / 2) * 2 : 0;

    if (W >= 1 && H >= 3)
    {
        DrawBar(bitmap, left, top, top + h + 1, n, length, leftLevel, leftPeak);
        DrawBar(bitmap, left, top + h + 2, top + E + 2, n, length, rightLevel, rightPeak);
        Fill(bitmap, left, top + h + 1, left + length + 1, top + h + 2, 1, backgroundColour);
        Fill(bitmap, left, top + E + 2, left + length + 1, top + E + 3, 1, backgroundColour);
    }
    // The decay comes after drawing, so a new maximum is shown once at its full value. From 1.0,
    // three repaints leave the level at 0.216 and the peak at 0.729.
    leftLevel *= 0.6f;
    leftPeak *= 0.9f;
    rightLevel *= 0.6f;
    rightPeak *= 0.9f;

    const uint32_t background = ResolveColorToken(kWindowBackgroundToken);
    p_bufferfill_rectangle(bitmap, PRect(frame.left, frame.top, area.left, frame.bottom), 0, background);
    // Starting at the end of the lower bar and not at area.bottom also covers the row left over
    // when H - 3 is odd.
    p_bufferfill_rectangle(bitmap, PRect(area.left, float(top + E + 2), frame.right, frame.bottom), 0,
                           background);

    const uint32_t text = ResolveColorToken(kNormalTextToken);
    const float middle = std::floor((float(h) - captionHeight) / 2);
    captionL->SetColor(text);
    captionL->Render(bitmap, PPoint(frame.left + 1, area.top + 2 + middle));
    captionR->SetColor(text);
    captionR->Render(bitmap, PPoint(frame.left + 1, area.top + 3 + float(h) + middle));
    captionDB->SetColor(text);
    captionDB->Render(bitmap, PPoint(frame.left + 1, area.bottom + 1));
    for (int i = 0; i < kScaleLabels; ++i)
    {
        labels[i]->SetColor(text);
        // The caption width is taken off so that the rightmost label stays inside the bar. With a
        // width of 200 and a caption of 6, "-15" starts at floor(0.5 x 194) = 97.
        labels[i]->Render(bitmap, PPoint(area.left + std::floor(kLabelFractions[i] * (area.Width() - captionWidth)),
                                         area.bottom + 1));
    }
}

namespace
{
uint32_t RampColour(float dB)
{
    if (dB < -12.0f)
        return 0xFF00FF00u;
    // The factor 42.4 spreads 6 dB over an alpha of 0 to 254, which fits the top byte. At -9 dB it
    // is 127, about half yellow over green.
    if (dB < -6.0f)
        return OverlayColor(0xFF00FF00u, uint32_t((dB + 12.0f) * 42.4f) << 24 | 0xFFFF00u);
    if (dB < 0.0f)
        return OverlayColor(0xFFFFFF00u, uint32_t((dB + 6.0f) * 42.4f) << 24 | 0xFF0000u);
    return 0xFFFF0000u;
}
} // namespace

void UIAudioLevelDisplay_Render(PBufferWindow* bitmap, PRect rect, bool clipMark, float lowestDB,
                                float highestDB, float gain1, float gain2)
{
    if (bitmap == nullptr || !rect.IsValidAndNotEmpty() || !std::isfinite(rect.left) ||
        !std::isfinite(rect.top) || !std::isfinite(rect.right) || !std::isfinite(rect.bottom))
        return;
    p_bufferfill_rectangle(bitmap, rect, 0, 0xFF000000u);
    if (clipMark)
        p_bufferfill_rectangle(bitmap, PRect(rect.right - 2, rect.top, rect.right, rect.bottom), 0,
                               0xFFFF0000u);
    const float range = highestDB - lowestDB;
    const int width = int(rect.Width());
    const int height = int(rect.Height());
    // The range is a divisor below. The black ground and the clip mark are already drawn when it
    // is unusable.
    if (!(range > 0) || !std::isfinite(range) || width < 1)
        return;
    // A height of 21 gives half = 10: two strips of 10 rows with one black row between them.
    const int half = (height - 1) / 2;
    auto columns = [&](float gain) {
        float dB = UIGainTodB(gain, lowestDB);
        if (std::isnan(dB))
            dB = lowestDB;
        // Clamping to the range and rounding to the nearest column: for -60 to 0 dB and a width of
        // 100, -15 dB fills 75 columns.
        const double count =
            std::floor(double(width) * (std::min(highestDB, std::max(lowestDB, dB)) - lowestDB) / range + 0.5);
        return int(std::clamp(count, 0.0, double(width)));
    };
    auto strip = [&](int count, float top, float bottom) {
        if (!(bottom > top))
            return;
        for (int x = 0; x < count; ++x)
        {
            // The colour depends on the column and not on the gain, so a louder signal uncovers
            // more of a fixed ramp.
            const float dB = lowestDB + float(x) * range / float(width);
            p_bufferfill_rectangle(bitmap, PRect(rect.left + float(x), top, rect.left + float(x) + 1, bottom),
                                   0, RampColour(dB));
        }
    };
    strip(columns(gain1), rect.top, rect.top + float(half));
    strip(columns(gain2), rect.top + float(half + 1), rect.top + float(1 + 2 * half));
}
