// The counterpoint envelope drawn over the notes: parameter row 0 of a
// controller whose values are note numbers, on the element's note axis.
#include "PhraseEditorElement2.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PRasterFill.h"
#include "PRasterLines.h"
#include "PhraseController.h"
#include "Track.h"

#include <cmath>

namespace
{

// Both sizes are picked together from the row height by PenForRowHeight, so the line and its dots
// thicken in step as the rows grow.
struct EnvelopePen
{
    int lineWidth;
    float dotRadius;
};

// The steps are strict: a height of exactly 9 falls through to the next test and gives {4, 8}. A
// NaN height fails them all and gets the thinnest pen.
EnvelopePen PenForRowHeight(float h)
{
    if (h > 9)
        return {5, 10};
    if (h > 7)
        return {4, 8};
    if (h > 5)
        return {3, 6};
    if (h > 3)
        return {2, 5};
    return {1, 5};
}

} // namespace

void PhraseEditorElement2::RenderEnvelope(PBufferWindow* window, PhraseController* envelope)
{
    if (window == nullptr || envelope == nullptr)
        return;

    uint32_t lineColour = 0xFFCCCCCCu;
    uint32_t dotColour = 0xFFCCCCCCu;
    if (edit_mode == 10)
    {
        lineColour = 0xFF000000u;
        dotColour = 0xFF008FFFu;
    }
    else if (edit_mode == 11)
    {
        lineColour = 0xFF000000u;
        dotColour = 0xFF000000u;
        Track* first = track_list.CountItems() > 0 ? track_list.ItemAt(0) : nullptr;
        if (first != nullptr && first->localEnvelope)
            lineColour = SetSaturation(uint32_t(ui_hcl_color::HCLToRGB(first->Color())), 255);
    }
    const EnvelopePen pen = PenForRowHeight(one_note_height);

    float left = 0.0f, width = 0.0f;
    GetEditorFrame(left, width);
    auto yFor = [&](float value)
    {
        // The tick is a placeholder, since only y is asked for here; xFor below passes a
        // placeholder value in the same way.
        float y = 0.0f;
        ConvertControllerValueToXY(envelope, view_start, value, nullptr, &y, nullptr);
        return y;
    };
    auto xFor = [&](int tick)
    {
        float x = 0.0f;
        ConvertControllerValueToXY(envelope, tick, 0.0f, &x, nullptr, nullptr);
        return x;
    };

    // The shift turns ticks into whole beats of 256, and 64-bit operands keep the subtraction from
    // overflowing. A view of 0 to 1024 gives 4 beats, so at a beat width of 40 the curve ends 160
    // pixels past left plus both margins.
    int64_t beats = (int64_t(view_end) - int64_t(view_start)) >> 8;
    if (beats < 2)
        beats = 1;
    const PPoint start(left, yFor(envelope->FindValue(0, view_start, nullptr)));
    const PPoint end(left + 2 * margin + std::floor(float(beats) * one_beat_width + 0.5f),
                     yFor(envelope->FindValue(0, view_end, nullptr)));

    auto line = [&](PPoint a, PPoint b)
    { draw_antialiased_line_width(window, a.x, a.y, b.x, b.y, lineColour, pen.lineWidth, 1); };
    auto dot = [&](PPoint p)
    { render_filled_circle(window, p.x, p.y, pen.dotRadius, dotColour, true); };

    PPoint current = start;
    // True while the current point is only the value taken at the view's left edge, which gets a
    // line but no dot.
    bool isVirtual = true;
    int tick = 0;
    float value = 0.0f;
    for (int i = 0; envelope->ControlPointAt(0, i, &tick, &value) != -1; i++)
    {
        // Skipping here and breaking below both rely on control points coming in ascending tick
        // order.
        if (tick < view_start)
            continue;
        // A real point on the left edge replaces the computed start, so it gets its dot and no
        // zero-length segment is drawn.
        if (tick == view_start)
        {
            current = PPoint(left, yFor(value));
            isVirtual = false;
            continue;
        }
        if (tick > view_end)
            break;
        const PPoint next(xFor(tick), yFor(value));
        // The segment goes down before the dot of the point it leaves, so each dot covers the ends
        // of both lines that meet there.
        line(current, next);
        if (!isVirtual)
            dot(current);
        current = next;
        isVirtual = false;
        // A point at the view's end closes the curve: no last segment, no dot.
        if (tick == view_end)
            return;
    }
    // Runs when no control point lies exactly on the view's end. With no points in view at all,
    // this is one line from edge to edge without dots.
    line(current, end);
    if (!isVirtual)
        dot(current);
}
