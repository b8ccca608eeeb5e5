#pragma once
// UITempoController2: a compact text that shows a tempo ("120.00 BPM") and
// lets the user change it by vertical drag, mouse wheel, typed entry after a
// double-click, or tapping the beat with any button but the left one.
// Changes made by the user are reported through on_change only.
//
// Threads: the window's thread. A drag is a modal loop inside MouseDown;
// typed entry ends later and takes the view-hierarchy lock itself.
#include "PString.h"
#include "UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PText2;

class UITempoController2 : public UIElement
{
public:
    // A null format selects "%.2f BPM"; the format is in the language of
    // PString::FormatData and takes the tempo as its value.
    explicit UITempoController2(const char* format = nullptr);
    ~UITempoController2() override;
    UITempoController2(const UITempoController2&) = delete;
    UITempoController2& operator=(const UITempoController2&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

    // Clamped into 10..360 BPM (a NaN leaves the tempo as it is); does not
    // call on_change.
    void SetTempo(float bpm);
    float Tempo() const { return m_tempo; }
    PString TempoAsText() const;
    void SetHostMode(bool on) { m_hostMode = on; }
    bool IsHostMode() const { return m_hostMode; }
    // One tap of tap tempo; the arguments are those of the press, unused.
    void TapTempo(PPoint point, int buttons, int clicks, int modifiers);
    // The text as the next render draws it.
    const char* Text() const;
    bool IsHovered() const { return m_hover; }
    int TapCount() const { return m_tapCount; }

    // Taps more than this far apart start a new run (microseconds).
    static constexpr int64_t kTapTimeout = 3000000;

    // Called after every change the user makes; the owner assigns it.
    std::function<void(UITempoController2*)> on_change;

private:
    void StartTypedEntry();
    void Drag(PPoint point, int modifiers);
    // Calls on_change; false when the callback took the control out of its
    // window (it may be deleted: the caller must not touch it).
    bool Notify();
    PString Formatted(float tempo) const;
    // Into the range; a NaN gives the current tempo.
    float ClampTempo(float bpm) const;

    float m_minimumTempo = 10.0f;
    float m_maximumTempo = 360.0f;
    float m_tempo = 120.0f;
    int64_t m_tapTimes[5] = {0, 0, 0, 0, 0};
    int32_t m_tapCount = 0;
    std::unique_ptr<PText2> m_text;
    bool m_hover = false;
    bool m_hostMode = false;
    PString m_format;
};
