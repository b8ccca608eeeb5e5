#include "UITempoController2.h"

#include "MusicControlSupport.h"
#include "PSystemTime.h"
#include "PText2.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <cmath>

using namespace musiccontrol;

namespace
{

constexpr const char* kDefaultFormat = "%.2f BPM";
// Tap runs longer than this keep counting from here (the count only needs
// to tell "four taps or more").
constexpr int32_t kTapCountCap = 1000000;

} // namespace

UITempoController2::UITempoController2(const char* format)
    : UIElement(kControlFlags, 1, 64000, 1, 64000, -2, 0),
      m_format(format != nullptr ? format : kDefaultFormat)
{
    m_text = MakeHeaderText(Formatted(0.0f).String());
    AddLayoutRule_NoResize();
}

UITempoController2::~UITempoController2() = default;

PString UITempoController2::Formatted(float tempo) const
{
    // The format language of FormatData: any format, codes or stray '%'
    // included, gives a text and never reads a missing argument.
    return m_format.FormatData(tempo, 0.0f);
}

const char* UITempoController2::Text() const
{
    return m_text->Text();
}

float UITempoController2::ClampTempo(float bpm) const
{
    if (std::isnan(bpm))
        return m_tempo;
    const float low = std::min(m_minimumTempo, m_maximumTempo);
    const float high = std::max(m_minimumTempo, m_maximumTempo);
    return std::clamp(bpm, low, high);
}

void UITempoController2::SetTempo(float bpm)
{
    m_tempo = ClampTempo(bpm);
    m_text->SetText(Formatted(m_tempo));
    Invalidate(false);
}

PString UITempoController2::TempoAsText() const
{
    return Formatted(m_tempo);
}

bool UITempoController2::Notify()
{
    if (!on_change)
        return true;
    UIWindowBase* window = Window();
    const UIElementRef self = WeakRef();
    // A copy: the callback may replace on_change or delete the control.
    auto callback = on_change;
    callback(this);
    return window == nullptr || window->HasElement(self);
}

void UITempoController2::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    m_text->SetColor(TextColour(m_hover, !IsEnabled()));
    m_text->Render(bitmap, DrawingPoint(*this, m_frame.left, m_frame.top));
}

void UITempoController2::CalculatePreferredSize()
{
    // The width of 200 BPM, whatever the tempo now is.
    const PString current(m_text->Text());
    m_text->SetText(Formatted(200.0f));
    const float width = TextWidth(*m_text);
    m_text->SetText(current);
    m_preferredWidth = width;
    m_preferredHeight = StandardButtonHeight();
    ApplyLayoutPostProcessing();
}

void UITempoController2::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    if (!IsEnabled())
        return;
    if (buttons == 1 && clicks >= 2)
        StartTypedEntry();
    else if (buttons == 1)
        Drag(point, modifiers);
    else
        TapTempo(point, buttons, clicks, modifiers);
}

namespace
{

// The end of a typed entry: the tempo is set under the window's lock, the
// owner told after it.
void TempoEntryEnded(UIWindowBase* window, UIElementRef self, const PString& text, bool accepted)
{
    auto* control =
        static_cast<UITempoController2*>(LockTypedEntryTarget(window, self, text, accepted));
    if (control == nullptr)
        return;
    control->SetTempo(text.ToFloat());
    window->UnlockViewHierarchy();
    if (control->on_change)
    {
        auto callback = control->on_change;
        callback(control);
    }
    if (window->HasElement(self))
        control->Invalidate(false);
}

} // namespace

void UITempoController2::StartTypedEntry()
{
    PString text = Formatted(m_tempo);
    if (text.EndsWith(PString(" BPM")))
        text = text - 4;
    PRect area = m_frame;
    area.InsetBy(2.0f, 2.0f);
    musiccontrol::StartTypedEntry(this, area, text, "Tempo", TempoEntryEnded);
}

void UITempoController2::Drag(PPoint point, int modifiers)
{
    const float start = m_tempo;
    const bool fine = (modifiers & 1) != 0;
    RunDrag(this, point,
            [&](float dy)
            {
                const float tempo = fine ? start + dy * 0.05f : std::floor(start + dy * 0.25f);
                // Compared after clamping: at an end of the range further
                // moves change nothing and report nothing.
                if (ClampTempo(tempo) == m_tempo)
                    return true;
                SetTempo(tempo);
                return Notify();
            });
}

void UITempoController2::TapTempo(PPoint, int, int, int)
{
    UIWindowBase* window = Window();
    // The window's clock, which a headless window may run virtually.
    const int64_t now = window != nullptr ? window->PlatformTime() : p_system_time();
    if (now - m_tapTimes[0] > kTapTimeout)
        m_tapCount = 0;
    const int32_t before = m_tapCount;
    m_tapCount = std::min(m_tapCount + 1, kTapCountCap);
    for (int i = 4; i > 0; i--)
        m_tapTimes[i] = m_tapTimes[i - 1];
    m_tapTimes[0] = now;
    if (before < 4)
        return;
    // The average of the last four intervals, in whole microseconds.
    const int64_t interval = (now - m_tapTimes[4]) >> 2;
    if (interval <= 0)
        return;
    SetTempo(static_cast<float>(60000000.0 / static_cast<double>(interval)));
    Notify();
}

void UITempoController2::MouseWheel(PPoint, float delta, int)
{
    if (!IsEnabled())
        return;
    const float whole = std::floor(m_tempo);
    SetTempo(delta >= 0.0f ? whole + 1.0f : whole - 1.0f);
    Notify();
}

void UITempoController2::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    if (!IsEnabled() || transit == 0)
        return;
    if (transit == UI_TRANSIT_EXITED)
    {
        m_hover = false;
        if (message == nullptr)
            UICursor::SetTo(kCursorArrow, Window());
        Invalidate(false);
        return;
    }
    const bool over = m_frame.Contains(point);
    if (over != m_hover)
    {
        m_hover = over;
        Invalidate(false);
    }
}

void UITempoController2::HelpWillShow(PPoint point)
{
    // An owner's help callback still runs.
    UIElement::HelpWillShow(point);
    const double tempo = m_tempo;
    if (m_hostMode)
        SetHelpText(PStringF("[b]Tempo[/b] is %.2f BPM (using host tempo).\n\nClick on  "
                             "'['morh']'  to override the host tempo.\nWhen the host tempo is "
                             "used, parts and lines cannot override the tempo.",
                             tempo));
    else
        SetHelpText(PStringF("[b]Tempo[/b] is %.2f BPM.\n\nUse the mouse wheel or drag/Shift-drag "
                             "for setting the tempo.\nDouble-click to enter a value, right-click "
                             "to set the tempo by tapping.",
                             tempo));
}
