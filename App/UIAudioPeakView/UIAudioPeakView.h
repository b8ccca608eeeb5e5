#pragma once
// Level meters for a stereo signal.
// - UIAudioPeakView: two segment bars (left above, right below) with a
//   falling peak marker each, the captions "L", "R", "dB" and a scale from
//   "0" to "-inf" under the bars. The owner feeds linear peaks with SetMax
//   and repaints; every repaint lets the values fall back.
// - UIAudioLevelDisplay_Render: two horizontal strips with a green, yellow
//   and red ramp, for owners that draw the meter themselves.
//
// Threads: the owner's window thread (SetMax included).
#include "PRect.h"
#include "UIElement.h"

#include <cstdint>

class PBufferWindow;
class PFont;
class PText2;

// Attenuation in decibels below full scale: 1000 for a level below 0.0001
// (and for NaN), else 20 x log10(1 / level); 0 for an infinite level.
float pcmtodB(float level);

// The segment counts of a bar of n segments, clamped before the int
// conversion: lit in 1..n, the peak index in 1..n-1 (n-1 when it reaches n,
// so below 0 when n is 0: then it is not drawn).
int UIAudioPeakLitSegments(float level, int n);
int UIAudioPeakPeakSegment(float peak, int n);

class UIAudioPeakView : public UIElement
{
public:
    static constexpr int kScaleLabels = 11;

    // preferredWidth 0 or less means 16 length units.
    UIAudioPeakView(float preferredWidth, float secondValue);
    ~UIAudioPeakView() override;
    UIAudioPeakView(const UIAudioPeakView&) = delete;
    UIAudioPeakView& operator=(const UIAudioPeakView&) = delete;

    void FontSizeChanged() override;
    void Render(PBufferWindow* bitmap) override;
    void CalculatePreferredSize() override;

    // Levels and peaks only grow here: each takes the larger of its value
    // and the new one. NaN changes nothing; infinity counts as full scale.
    void SetMax(float left, float right);
    // The bar area: room for "L" and "R" at the left and the scale below.
    PRect DisplayFrame() const;

    float LeftLevel() const { return leftLevel; }
    float LeftPeak() const { return leftPeak; }
    float RightLevel() const { return rightLevel; }
    float RightPeak() const { return rightPeak; }
    float SecondValue() const { return secondValue; }

    uint32_t backgroundColour = 0xFF000000u;
    uint32_t segmentColour = 0xFF00B200u;
    uint32_t peakColour = 0x8032FF00u;
    uint32_t furtherColour = 0x80FF0000u;

private:
    void DrawBar(PBufferWindow* bitmap, int left, int top, int bottom, int n, int length,
                 float level, float peak) const;
    void SetMeterFont(PFont* font);

    float leftLevel = 0, leftPeak = 0, rightLevel = 0, rightPeak = 0;
    PText2* captionL = nullptr;
    PText2* captionR = nullptr;
    PText2* captionDB = nullptr;
    PText2* labels[kScaleLabels] = {};
    float captionWidth = 0, captionHeight = 0;
    float preferredWidth;
    float secondValue;
    PFont* meterFont = nullptr;
};

// Two strips in rect: the gains (linear) as decibels above lowestDB, the
// upper strip from gain1, the lower from gain2, black behind; with clipMark
// a 2-point red strip at the right edge.
void UIAudioLevelDisplay_Render(PBufferWindow* bitmap, PRect rect, bool clipMark, float lowestDB,
                                float highestDB, float gain1, float gain2);
