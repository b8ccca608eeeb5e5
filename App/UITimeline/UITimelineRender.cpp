// Drawing of the ruler: the two painters and the time-pointer marker.
#include "UITimeline.h"

#include "CantivoEditor.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PGradientFill.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "PhraseEditorElement2.h"
#include "Song.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// A token serves as its own colour while no manager is set, so painting also works then. The
// acquire load makes whatever was written before a matching release store visible here.
uint32_t Resolve(uint32_t token)
{
    const UIColorManager* manager = ui_color_manager.load(std::memory_order_acquire);
    return manager != nullptr ? manager->GetRGBColor(token) : token;
}

// A signature the painters can step through; anything else draws as 4/4, so
// no step is 0 ticks long.
Signature Drawable(Signature s)
{
    return s.IsValid() ? s : Signature(4, 4);
}

// C++ gives a remainder the sign of a, so a negative one is moved up by n: -1 with n 4 becomes 3.
// Steps before a bar offset have negative numbers and still need a place in their bar. n must be
// positive.
int PositiveMod(int a, int n)
{
    const int r = a % n;
    return r < 0 ? r + n : r;
}

// Fills a column one pixel wide. A span without height is skipped, which callers rely on when a
// low frame lets top pass bottom.
void Column(PBufferWindow* w, int x, float top, float bottom, uint32_t colour)
{
    if (bottom > top)
        p_bufferfill_rectangle(w, PRect(float(x), top, float(x + 1), bottom), 0, colour);
}

struct RulerColours
{
    uint32_t background, range, normalText, selectedText, grid, selectedGrid;
};

// The range colour depends on whether the editor object's focus group is the time ruler; without
// an editor object the inactive colour is used.
RulerColours Colours(CantivoEditor* editorObject)
{
    RulerColours c;
    c.background = Resolve(UITimeline::kBackgroundToken);
    const bool active =
        editorObject != nullptr && editorObject->CurrentFocusGroup() == UITimeline::kTimeFocus;
    c.range = Resolve(active ? UITimeline::kRangeActiveToken : UITimeline::kRangeInactiveToken);
    c.normalText = Resolve(UITimeline::kNormalTextToken);
    c.selectedText = Resolve(UITimeline::kSelectedTextToken);
    c.grid = Resolve(UITimeline::kGridToken);
    c.selectedGrid = Resolve(UITimeline::kSelectedGridToken);
    return c;
}

// The range rectangle; false when nothing is drawn.
bool DrawRange(PBufferWindow* w, PRect frame, float zeroX, float scrollX, int start, int length,
               float beatWidth, int rangeStart, int rangeEnd, uint32_t colour)
{
    // Ticks become pixels at 256 per beat, and the distance is rounded to a whole pixel before the
    // origin is added. With start 0 and a beat width of 20, tick 512 lands 40 pixels from the
    // origin. Subtracting in double keeps the difference from overflowing int.
    const auto xOf = [&](int p)
    {
        return frame.left + scrollX + zeroX +
               float(std::floor((double(p) - start) * beatWidth / 256.0 + 0.5));
    };
    const long long spanEnd = (long long)start + length;
    // A range that reaches the end of the span runs on to the right edge of the scrolled frame,
    // even where the last tick lies further left.
    const float rightEdge =
        rangeEnd >= spanEnd ? frame.left + scrollX + frame.Width() : xOf(rangeEnd);
    float left;
    // With start 1024 and length 1024, a range of 1200 to 1500 begins at its own pixel, one of 512
    // to 1500 is cut to the first tick of the span, and one of 100 to 500 or from 2048 on is left
    // out.
    if (rangeStart >= start && rangeStart < spanEnd)
        left = xOf(rangeStart);
    else if (rangeStart < start && rangeEnd >= start)
        left = frame.left + scrollX + zeroX;
    else
        return false;
    // Only the upper half is filled; DrawGrid switches the colour of a selected bar line one pixel
    // below this height.
    const float yMid = std::floor(frame.Height() * 0.5f) + frame.top;
    const PRect r(left, frame.top, rightEdge, yMid);
    if (r.IsValidAndNotEmpty())
        p_fill_gradient_rectangle_all_channels(*w, r, PPoint(left, frame.top),
                                               OverlayColor(colour, 0x43FFFFFF), PPoint(left, yMid),
                                               colour);
    return true;
}

// Draws a tapering tab from the right edge of the scrolled frame: a black column, then filled
// columns with a black pixel at each end, then a closing black column.
void DrawEndMarker(PBufferWindow* w, PRect frame, float scrollX, int columns, uint32_t background)
{
    const int c = int(std::floor(frame.left + scrollX + frame.Width()));
    const uint32_t fill = OverlayColor(background, 0x40FFFFFF);
    const float top = frame.top, bottom = frame.bottom;
    Column(w, c, top, bottom, 0xFF000000);
    float t = top, b = bottom;
    for (int i = 1; i <= columns; i++)
    {
        // The first two columns keep the full height and later ones lose a pixel at each end. With
        // 8 columns that makes six steps, so the closing edge is 12 pixels shorter than the first.
        if (i > 2)
            t += 1.0f, b -= 1.0f;
        // A low frame runs out of height before all columns are drawn.
        if (b - t < 1.0f)
            break;
        Column(w, c + i, t, t + 1, 0xFF000000);
        Column(w, c + i, t + 1, b - 1, fill);
        Column(w, c + i, b - 1, b, 0xFF000000);
    }
    Column(w, c + columns + 1, t, b, 0xFF000000);
}

// A bar line starts 4 pixels below the top; any other step gets a tick in the lowest quarter, and
// none at 2 pixels a step or less, where ticks would merge. At a height of 20 the bar line covers
// rows 4 to 19 and the tick rows 15 to 19.
void DrawGrid(PBufferWindow* w, int xi, PRect frame, bool barLine, bool inside, float stepWidth,
              const RulerColours& c)
{
    const int h = frame.IntegerHeight();
    const float y0 = frame.top;
    if (barLine)
    {
        if (inside)
        {
            Column(w, xi, y0 + 4, y0 + float(h / 2 + 1), c.selectedGrid);
            Column(w, xi, y0 + float(h / 2 + 1), y0 + float(h), c.grid);
        }
        else
            Column(w, xi, y0 + 4, y0 + float(h), c.grid);
    }
    else if (stepWidth > 2.0f)
        Column(w, xi, y0 + float(h - h / 4), y0 + float(h), c.grid);
}
} // namespace

// Decides whether step k gets a label at p pixels a step and writes it to out. n is the number of
// steps in a bar and b the step number counted from the bar origin. On false, out is left
// untouched, so callers must not use it.
bool UITimeline::StepLabel(int k, int n, int b, float p, int labelStyle, int barLabelsOnly,
                           char* out, int outSize)
{
    const bool barStyle = labelStyle == 2 || labelStyle == 3 || labelStyle == 4 || labelStyle == 21;
    bool show = false;
    if (barStyle)
    {
        const int bn = PositiveMod(b, n);
        // Labels thin out as steps narrow. At 30 pixels each step may have one, at 10 each bar
        // start, at 3 every second bar, at 1.5 every sixteenth bar, and below 1 pixel none.
        if (p > 24.0f)
            show = barLabelsOnly == 0 || bn == 0;
        else if (p > 5.0f)
            show = bn == 0;
        else if (p > 2.0f)
            show = PositiveMod(b, 2 * n) == 0;
        else if (p >= 1.0f)
            show = PositiveMod(b, 16 * n) == 0;
        if (!show)
            return false;
        const long long bar = k >= 0 ? k / n + 1 : ((long long)k + 1000LL * n) / n - 1000 + 1;
        // The beat is added only at widths where each step is labelled: k 5 with n 4 reads "2.2",
        // and at 24 pixels or less just "2".
        if (barLabelsOnly == 0 && p > 24.0f)
            std::snprintf(out, size_t(outSize), "%lld.%d", bar, PositiveMod(k, n) + 1);
        else
            std::snprintf(out, size_t(outSize), "%lld", bar);
        return true;
    }
    // These styles number steps, not bars, and numbers of three digits need more room. Between 16
    // and 22 pixels each label up to 99 is shown, and from there on only the even ones: 100, 102,
    // 104.
    if (p > 16.0f)
        show = p > 22.0f || k < 99 || (k & 1);
    else if (p > 8.0f)
        show = (k & 1) == 0 && (p > 10.0f || k < 99 || PositiveMod(k, 4) == 0);
    else if (p > 4.0f)
        show = PositiveMod(k, 4) == 0;
    else if (p > 2.0f)
        show = PositiveMod(k, 8) == 0;
    else if (p >= 1.0f)
        show = PositiveMod(k, 20) == 0;
    if (!show)
        return false;
    // Widened before adding, since k + 1 could overflow int.
    std::snprintf(out, size_t(outSize), "%lld", (long long)k + 1);
    return true;
}

// Draws the ruler for one signature throughout. Step number and x advance together from start, and
// barOffset, in ticks, moves the bar lines. The clip is put back before returning.
void UITimeline::RenderTimeline(CantivoEditor* editorObject, PBufferWindow* w, PRect frame,
                                float zeroX, float scrollX, int start, int length, float beatWidth,
                                bool showRange, int rangeStart, int rangeEnd, PText2* text,
                                int labelStyle, int barLabelsOnly, bool endMarker,
                                Signature signature, int barOffset)
{
    // The negated comparison also catches NaN. A width of 0 would make p 0, and p is a divisor
    // below.
    if (w == nullptr || !(beatWidth > 0.0f) || !std::isfinite(beatWidth))
        return;
    const PRect savedClip = w->clip;
    const Signature sig = Drawable(signature);
    // A whole note has 1024 ticks, so a step of 6/8 is 128 ticks; at a beat width of 40 it is 20
    // pixels wide, with six steps to the bar.
    const int t = 1024 / sig.denominator;
    const int n = sig.numerator;
    const float p = beatWidth * 4.0f / float(sig.denominator);
    const RulerColours c = Colours(editorObject);
    p_bufferfill_rectangle(w, frame, 0, c.background);

    bool rangeDrawn = false;
    if (showRange && rangeStart < rangeEnd)
        rangeDrawn = DrawRange(w, frame, zeroX, scrollX, start, length, beatWidth, rangeStart,
                               rangeEnd, c.range);

    const PRect clip = w->clip;
    const int k0 = start / t;
    const int count = length > 0 ? length / t : 0;
    // With a barOffset of 512 in 4/4 the shift is 2 steps, so bar lines fall on steps 2, 6 and 10.
    const int barShift = barOffset / t;
    double x = frame.left + scrollX + zeroX;
    int visited = 0;
    // Steps far left of the clip draw nothing: jump over them at once.
    if (x < clip.left - 64.0)
    {
        // The 64 pixels leave room for a label that starts left of the clip and reaches into it.
        // With the clip at 0, x at -10000 and p 20, 496 steps are skipped and x becomes -80. The
        // comparison with count is made in double, because the quotient may not fit an int.
        const double skip = std::floor((clip.left - 64.0 - x) / p);
        if (skip >= count)
            visited = count;
        else if (skip > 0)
        {
            visited = int(skip);
            x += skip * p;
        }
    }
    char label[32];
    for (; visited < count && x < clip.right && frame.top < clip.bottom; visited++, x += p)
    {
        if (x < clip.left - 64.0)
            continue;
        const int k = k0 + visited;
        const int xi = int(std::floor(x + 0.5));
        const long long tick = (long long)k * t;
        // The range is half-open: the step at rangeEnd keeps its normal colours. When DrawRange
        // drew nothing, no step counts as selected.
        const bool inside = rangeDrawn && rangeStart <= tick && tick < rangeEnd;
        const int b = k - barShift;
        if (text != nullptr &&
            StepLabel(k, n, b, p, labelStyle, barLabelsOnly, label, int(sizeof label)))
        {
            text->SetText(label);
            text->SetColor(inside ? c.selectedText : c.normalText);
            text->Render(w, PPoint(float(xi + 3), frame.top + 1));
        }
        DrawGrid(w, xi, frame, PositiveMod(b, n) == 0, inside, p, c);
    }
    if (endMarker)
        DrawEndMarker(w, frame, scrollX, 8, c.background);
    w->clip = savedClip;
}

// Like RenderTimeline, but asks the song for the signature at each step, so step length and width
// can change on the way. Steps left of the clip are walked one by one, because their signatures
// decide where later steps fall.
void UITimeline::RenderTimelineWithTempoMap(CantivoEditor* editorObject, PBufferWindow* w,
                                            PRect frame, Song* song, int start, int length,
                                            float zeroX, float scrollX, float beatWidth,
                                            bool showRange, int rangeStart, int rangeEnd,
                                            PText2* text, int labelStyle, int barLabelsOnly,
                                            bool endMarker)
{
    if (w == nullptr || song == nullptr || !(beatWidth > 0.0f) || !std::isfinite(beatWidth))
        return;
    const PRect savedClip = w->clip;
    const RulerColours c = Colours(editorObject);
    p_bufferfill_rectangle(w, frame, 0, c.background);
    bool rangeDrawn = false;
    if (showRange && rangeStart < rangeEnd)
        rangeDrawn = DrawRange(w, frame, zeroX, scrollX, start, length, beatWidth, rangeStart,
                               rangeEnd, c.range);
    const PRect clip = w->clip;
    const long long end = (long long)start + std::max(0, length);
    long long pos = start;
    double x = frame.left + scrollX + zeroX;
    char label[32];
    while (pos < end && x < clip.right && frame.top < clip.bottom)
    {
        int32_t bar = 0, beat = 0, sigStart = 0;
        Signature s(4, 4);
        song->GetBarAndBeat(int32_t(pos), &bar, &beat, &s, &sigStart);
        s = Drawable(s);
        const int t = 1024 / s.denominator;
        const int n = s.numerator;
        const float p = beatWidth * 4.0f / float(s.denominator);
        if (x >= clip.left - 64.0)
        {
            const int xi = int(std::floor(x + 0.5));
            // Counted from sigStart, so bars begin anew there. With sigStart 3072 in 6/8, tick
            // 3456 is step 3 and the next bar line comes at step 6.
            const int b = int((pos - sigStart) / t);
            const bool inside = rangeDrawn && rangeStart <= pos && pos < rangeEnd;
            // Counted from tick 0 in the current step length, so the number depends on the
            // signature: tick 1024 is step 4 in quarters and step 8 in eighths.
            const int k = int(pos / t);
            bool show = false;
            // Must list the same styles as StepLabel. Its answer is used only for whether to show
            // a label; the text is replaced with the song's own bar and beat, as b starts again at
            // each sigStart. The test for 24 pixels must match StepLabel's too.
            if (labelStyle == 2 || labelStyle == 3 || labelStyle == 4 || labelStyle == 21)
            {
                show = StepLabel(b, n, b, p, labelStyle, barLabelsOnly, label, int(sizeof label));
                if (show)
                {
                    if (barLabelsOnly == 0 && p > 24.0f)
                        std::snprintf(label, sizeof label, "%d.%d", bar + 1, beat + 1);
                    else
                        std::snprintf(label, sizeof label, "%d", bar + 1);
                }
            }
            else
                show = StepLabel(k, n, k, p, labelStyle, barLabelsOnly, label, int(sizeof label));
            if (show && text != nullptr)
            {
                text->SetText(label);
                text->SetColor(inside ? c.selectedText : c.normalText);
                text->Render(w, PPoint(float(xi + 3), frame.top + 1));
            }
            DrawGrid(w, xi, frame, PositiveMod(b, n) == 0, inside, p, c);
        }
        // Both advance by one step and keep the ratio of beatWidth to 256 ticks, whatever the
        // denominator, so x stays on pos.
        pos += t;
        x += p;
    }
    if (endMarker)
        DrawEndMarker(w, frame, scrollX, std::max(1, int(UIElement::Unit(0.5f))), c.background);
    w->clip = savedClip;
}

// Draws the ruler and then the time pointer over it, so the pointer covers labels and grid.
void UITimeline::Render(PBufferWindow* w)
{
    if (w == nullptr)
        return;
    const PRect savedClip = w->clip;
    // Keeps the drawing out of the column at the left, whose edge follows the scroll position of
    // the editor's parent. The clip is only ever narrowed.
    if (clip_inset > 0.0f && m_editor != nullptr)
    {
        const UIElement* parent = m_editor->Parent();
        const float x =
            Frame().left + (parent != nullptr ? parent->DataPosition().x : 0.0f) + clip_inset;
        if (x > w->clip.left)
            w->clip.left = x;
    }
    CantivoEditor* object = EditorObject();
    Signature sig(4, 4);
    if (object != nullptr && object->CurrentSignature().IsValid())
        sig = object->CurrentSignature();
    // The ruler's own signature wins over the editor object's, and 4/4 is used when neither is
    // valid.
    if (signature.IsValid())
        sig = signature;
    if (m_editor != nullptr)
    {
        const bool showRange = (flags & 0x4) && range_active != nullptr && *range_active;
        RenderTimeline(object, w, Frame(), TimelineZeroOffset(), EditorDataX(),
                       m_editor->view_start, m_editor->view_end - m_editor->view_start,
                       m_editor->one_beat_width, showRange,
                       range_start != nullptr ? *range_start : 0,
                       range_end != nullptr ? *range_end : 0, m_labelText, 2, 0, false, sig, 0);
    }
    if ((flags & 0x1) && m_editor != nullptr && m_editor->view_start <= m_timePosition &&
        m_timePosition <= m_editor->view_end)
    {
        const PRect r = GetTimeLineRect();
        const int m = marker_size;
        const int px = int(r.left) + m;
        const int bottom = int(Frame().bottom);
        const uint32_t playhead = Resolve(kPlayheadToken);
        // Rows run from the bottom up and form a marker that points down. With m 5, rows 0 to 4
        // widen from 1 to 9 pixels, rows 5 to 8 stay at 9, and row 9 is a black line of 11 pixels
        // that closes the outline.
        for (int i = 0; i < 2 * m; i++)
        {
            const float y = float(bottom - 1 - i);
            const int k = std::min(i, m - 1);
            if (i == 2 * m - 1)
            {
                p_bufferfill_rectangle(w, PRect(float(px - m), y, float(px + m + 1), y + 1), 1,
                                       0xFF000000);
                continue;
            }
            p_bufferfill_rectangle(w, PRect(float(px - 1 - k), y, float(px - k), y + 1), 1,
                                   0xFF000000);
            p_bufferfill_rectangle(w, PRect(float(px + 1 + k), y, float(px + 2 + k), y + 1), 1,
                                   0xFF000000);
            p_bufferfill_rectangle(w, PRect(float(px - k), y, float(px + k + 1), y + 1), 1,
                                   playhead);
        }
    }
    w->clip = savedClip;
}
