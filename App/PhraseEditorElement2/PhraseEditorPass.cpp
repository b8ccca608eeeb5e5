// The element's drawing pass: layout refit, background, keyboard column,
// row shading, grid, region band, time pointer, envelope, rubber box, drop
// hatch, the phrases, border, second cursor and caption, in that order.
// Runs on the thread that paints the window, under its view-hierarchy lock;
// each track's phrases are read under the track's song lock.
#include "PhraseEditorElement2.h"

#include "internal/PhraseEditorRows.h"

#include "PhraseDef.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "PText2.h"
#include "ScanlineRenderersSIMD.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "Track.h"
#include "UIColorManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

// Tokens, not colours: Token() looks them up again in each pass, so nothing here holds a theme's
// colour.
constexpr uint32_t kWorkspaceToken = 0x200000;
constexpr uint32_t kGridToken = 0x210000;
constexpr uint32_t kGridBeatToken = 0x220000;
constexpr uint32_t kShadedKeyToken = 0x230000;
constexpr uint32_t kSelectedNoteLabelToken = 0x240000;
constexpr uint32_t kChordNoteToken = 0x250000;
constexpr uint32_t kChordRootToken = 0x260000;
constexpr uint32_t kChordNoteTransposedToken = 0x270000;
constexpr uint32_t kChordRootTransposedToken = 0x280000;
constexpr uint32_t kRubberBoxToken = 0x290000;
constexpr uint32_t kTimePointerToken = 0x1C0000;
constexpr uint32_t kSecondCursorToken = 0xF10000;
// Drum names lie on the workspace, whose colour follows the window
// background: "Normal text" is the theme's text for that ground (the
// application removes 0xF0000, which would leave them near black).
constexpr uint32_t kKeyboardTextToken = 0xF30000;
constexpr uint32_t kSelectedNoteToken = 0xD0000;

// The border and the marker dashes use these fixed ARGB values and do not follow the theme.
constexpr uint32_t kBorderDark = 0xFF808080u;
constexpr uint32_t kBorderLight = 0xFFAAAAAAu;
constexpr uint32_t kMarkerRed = 0xFFFF5555u;
constexpr uint32_t kMarkerWhite = 0xFFFFFFFFu;

constexpr int kInlineDeferred = 64;

uint32_t Token(uint32_t token)
{
    return UIColorManager::Default()->GetRGBColor(token);
}

// Undoes the sRGB curve for each channel and weights the results, giving 0 for black and 1 for
// white. The mask in the lambda drops the higher bits after each shift, so alpha plays no part.
double RelativeLuminance(uint32_t rgb)
{
    auto linear = [](uint32_t c) {
        const double v = double(c & 0xFF) / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb >> 16) + 0.7152 * linear(rgb >> 8) + 0.0722 * linear(rgb);
}

// The lighter colour goes on top, so the order of the arguments does not matter. The result runs
// from 1 for equal colours to 21 for black and white (1.05 / 0.05); the added 0.05 also keeps the
// divisor above zero.
double ContrastRatio(uint32_t a, uint32_t b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The theme's text where it reads on the ground (4.5:1), else black or
// white, whichever reads better: a theme may give the workspace a colour
// of its own that its text was not chosen for.
uint32_t LegibleOn(uint32_t text, uint32_t ground)
{
    if (ContrastRatio(text, ground) >= 4.5)
        return text;
    // On a mid grey 0x808080, with a luminance of about 0.216, black reaches about 5.3 and white
    // about 3.9, so black is taken. A tie also goes to black.
    return ContrastRatio(0xFF000000u, ground) >= ContrastRatio(0xFFFFFFFFu, ground) ? 0xFF000000u
                                                                                  : 0xFFFFFFFFu;
}

// Float to int32 that saturates and takes NaN as 0: coordinates come from
// stored zoom values and outside tick counts.
int32_t SaturateToInt32(double value)
{
    // NaN is the one value unequal to itself. It has to be caught first: both range tests below
    // would be false for it, and casting it to an integer is undefined.
    if (!(value == value))
        return 0;
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// A pixel coordinate from ticks, kept in the float range the raster
// functions take; floor(v + 0.5) as the drawing rules say.
float TickX(double ticks, double beatWidth, double left)
{
    // One beat is 256 ticks. With 384 ticks, a beat width of 20 and left at 10, the offset is 30
    // and the result 40. The left edge is added after rounding, so every position made from the
    // same left shares its fraction.
    const double x = std::floor(ticks * beatWidth / 256.0 + 0.5) + left;
    return float(std::clamp(x, -1.0e9, 1.0e9));
}

// Rectangles that do not meet give an inverted result, not an empty one at some fixed place.
// Render therefore tests its narrowed clip with IsValidAndNotEmpty before it draws the content.
PRect Intersect(PRect a, PRect b)
{
    return PRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom));
}

// A grid line blended (mode 1) over what lies beneath it. The rows below
// come in bands of one colour, so a pixel equal to the one above takes that
// one's result: the same pixels as p_bufferfill_rectangle, whose blend is a
// function of the pixel and the colour alone.
void BlendGridLine(PBufferWindow* window, PRect rect, uint32_t colour)
{
    // The loop below reads and writes whole 32-bit pixels, so other pixel sizes are left alone, as
    // are coordinates that are not finite.
    if (window->pixels == nullptr || window->bytesPerPixel != 4 || !std::isfinite(rect.left) ||
        !std::isfinite(rect.top) || !std::isfinite(rect.right) || !std::isfinite(rect.bottom))
        return;
    PRect covered;
    void* first = nullptr;
    window->PointerAndStepFast(rect, covered, &first, nullptr);
    if (!covered.IsValidAndNotEmpty() || first == nullptr)
        return;
    const int columns = int(covered.right - covered.left);
    const int rows = int(covered.bottom - covered.top);
    for (int c = 0; c < columns; ++c)
    {
        // Columns form the outer loop because equal pixels lie above one another in the row bands.
        // The step of window->width counts pixels, as p points to 32-bit values.
        uint32_t* p = static_cast<uint32_t*>(first) + c;
        uint32_t below = 0;
        uint32_t blended = 0;
        for (int r = 0; r < rows; ++r, p += window->width)
        {
            // The first row must blend whatever it holds, since below starts at 0 and a real pixel
            // may be 0 too. The comparison uses the pixel as it was before blending: a column of
            // A, A, B blends twice and copies once.
            if (r == 0 || *p != below)
            {
                below = *p;
                simd_fill_pixel_alpha(p, colour);
                blended = *p;
            }
            else
            {
                *p = blended;
            }
        }
    }
}

// Phrases handed to the deferral list: a small inline store, and only a
// pass with more selected phrases than that allocates.
class DeferredPhrases
{
public:
    // Stores the bare pointer and takes no ownership, so the phrase has to outlive the pass. The
    // first 64 go to the inline array and later ones to the vector, which DrawAll visits in that
    // same order.
    void Add(PhraseInstance* phrase)
    {
        if (m_count < kInlineDeferred)
            m_inline[m_count++] = phrase;
        else
            m_overflow.push_back(phrase);
    }
    template <class Draw> void DrawAll(Draw&& draw)
    {
        for (int i = 0; i < m_count; ++i)
            draw(m_inline[i]);
        for (PhraseInstance* phrase : m_overflow)
            draw(phrase);
    }

private:
    PhraseInstance* m_inline[kInlineDeferred] = {};
    // Counts the inline entries alone and stops at 64; the vector keeps its own size.
    int m_count = 0;
    std::vector<PhraseInstance*> m_overflow;
};

// Takes the song lock of every track, in list order; false (nothing held)
// when one is refused.
bool LockTracks(TList<Track*>& tracks)
{
    // All or nothing: if the third track refuses, the second and first are unlocked again, in that
    // order. Null entries are skipped here and in UnlockTracks alike, so the two stay paired.
    const int count = tracks.CountItems();
    for (int i = 0; i < count; ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track != nullptr && !track->Lock())
        {
            for (int j = i - 1; j >= 0; --j)
                if (tracks.ItemAt(j) != nullptr)
                    tracks.ItemAt(j)->Unlock();
            return false;
        }
    }
    return true;
}

// Call it after LockTracks has returned true, with the same tracks still in the list; it releases
// them in reverse order.
void UnlockTracks(TList<Track*>& tracks)
{
    for (int i = tracks.CountItems() - 1; i >= 0; --i)
        if (tracks.ItemAt(i) != nullptr)
            tracks.ItemAt(i)->Unlock();
}

// Scale and chord rows: each region paints the rows its pitch-class table
// marks, over its own time span.
template <class Colour>
void RenderRegionRows(PhraseEditorElement2& e, PBufferWindow* window, TList<chord_region*>& regions,
                      float L, float y0, Colour&& colourFor)
{
    // The regions follow each other without gaps: from the one holding
    // e.view_start on, each paints its span until e.view_end.
    const int count = regions.CountItems();
    // A region holds its start tick but not its end tick: with regions 0 to 1024 and 1024 to 2048,
    // a view_start of 1024 picks the second. The sum is made in 64 bits so that a long region
    // cannot overflow. If no region holds view_start, nothing is painted.
    int first = -1;
    for (int i = 0; i < count; ++i)
    {
        const chord_region* region = regions.ItemAt(i);
        if (region != nullptr && region->region_start <= e.view_start &&
            int64_t(e.view_start) < int64_t(region->region_start) + region->region_length)
        {
            first = i;
            break;
        }
    }
    if (first < 0)
        return;
    const double bw = e.one_beat_width;
    const double h = e.one_note_height;
    // The same base as rowBase in Render, so that these rows line up with the key shading.
    const double base = double(e.Frame().bottom) - double(e.margin);
    const PRect clip = window->ClippingRectangle();
    int64_t p = e.view_start;
    for (int i = first; i < count; ++i)
    {
        const chord_region* region = regions.ItemAt(i);
        if (region == nullptr)
            continue;
        // p is where the previous span ended. With view_start at 512 and regions 0 to 1024 and
        // 1024 to 2048, the first covers ticks 0 to 512 of the view and the second goes on from
        // 512. Both edges come from the same TickX sum, so neighbours share a pixel edge without
        // gap or overlap.
        const int64_t end =
            std::min<int64_t>(int64_t(region->region_start) + region->region_length, e.view_end);
        const float left = TickX(double(p - e.view_start), bw, L + 1.0);
        const float right = TickX(double(end - e.view_start), bw, L + 1.0);
        if (right > clip.left && left < clip.right && right > left)
        {
            pe_rows::ForEachRow(base, h, e.note_area_offset, e.lowest_note, y0, clip,
                                [&](int64_t note, float top, float bottom) {
                                    // A colour of 0 means that the row is left as it is. The row
                                    // is painted one pixel short at its top and bottom.
                                    const uint32_t colour = colourFor(region, note);
                                    if (colour != 0)
                                        p_bufferfill_rectangle(
                                            window, PRect(left, top + 1.0f, right, bottom - 1.0f),
                                            0, colour);
                                });
        }
        p = end;
        // Later regions start at or beyond this one's end, so the walk can stop at the end of the
        // view or once a span begins right of the clip.
        if (end >= e.view_end || left >= clip.right)
            break;
    }
}

} // namespace

void PhraseEditorElement2::RenderBackgroundAndGrid(PBufferWindow* window, PRect rect,
                                                   float beat_width, int grid, bool)
{
    if (window == nullptr || !rect.IsValid() || !std::isfinite(rect.left) ||
        !std::isfinite(rect.right) || !(beat_width > 0.0f) || !std::isfinite(beat_width))
        return;
    // A step of 0 or less has no lines of its own: one per beat.
    const int g = grid > 0 ? grid : 256;
    // k is the number of lines in one pattern, and every k-th line takes the beat colour. A step
    // of a beat or more gives 1, so each of its lines counts as a beat line.
    const int perBeat = g >= 256 ? 1 : 256 / g;
    const double bw = beat_width;
    double d;
    int k;
    // 42, 85 and 170 are whole-tick roundings of a sixth, a third and two thirds of a beat.
    // Spacing them by the exact fraction keeps the lines from drifting: six steps of 42 ticks make
    // 252, four short of a beat. For 170, three steps span two beats.
    if (g == 42)
    {
        d = bw / 6.0;
        k = 6;
    }
    else if (g == 85)
    {
        d = bw / 3.0;
        k = 3;
    }
    else if (g == 170)
    {
        d = bw * 2.0 / 3.0;
        k = 3;
    }
    else
    {
        d = double(g) / 256.0 * bw;
        k = perBeat;
    }
    // The widening loop depends on this test, as a spacing of 0 would stay 0 however often it is
    // doubled.
    if (!(d > 0.0) || !std::isfinite(d))
        return;
    // Widens the spacing to at least 8 pixels while beat lines stay on beats. With a beat width of
    // 20 and a step of 64, d = 5 and k = 4 become d = 10 and k = 2. Patterns of 3 or 6 cannot be
    // halved evenly and jump to the whole pattern: step 85 goes from 6.67 to 20 with k = 1.
    while (d < 8.0)
    {
        if (k == 3 || k == 6)
        {
            d *= k;
            k = 1;
        }
        else
        {
            d *= 2.0;
            if (k >= 2)
                k /= 2;
        }
    }
    double o = 0.0;
    if (rect.left < 0.0f)
    {
        double period = k * d;
        if (g == 42 || g == 85)
            period = 256.0 * bw;
        else if (g == 170)
            period = 512.0 * bw;
        o = std::floor(-double(rect.left) / period) * period;
    }
    const uint32_t beatColour = Token(kGridBeatToken);
    const uint32_t gridColour = Token(kGridToken);
    const double width = double(rect.right) - double(rect.left);
    const PRect clip = window->ClippingRectangle();
    int64_t i = 0;
    // Lines left of the clip are skipped a whole beat period at a time, so
    // that the pattern of beat lines stays and a wide element costs only the
    // columns shown.
    const double skip = std::floor((double(clip.left) - double(rect.left) - o) / (k * d)) - 1.0;
    // The count i has to grow by k for each pattern skipped, or the beat colour would land on
    // other lines. With d = 10, k = 2, rect.left at 0 and the clip starting at 100, skip is 4, o
    // starts at 80 and i at 8. The one pattern held back leaves room for rounding.
    if (skip > 0.0 && std::isfinite(skip))
    {
        o += skip * k * d;
        i += int64_t(skip) * k;
    }
    for (; o <= width; ++i, o += d)
    {
        const double x = std::floor(o + 0.5) + rect.left;
        if (x >= clip.right)
            break;
        BlendGridLine(window, PRect(float(x), rect.top, float(x + 1.0), rect.bottom),
                      i % k == 0 ? beatColour : gridColour);
    }
}

void PhraseEditorElement2::RenderBars(PBufferWindow* window, PRect rect)
{
    // The pattern starts with a beat line at rect.left, which is why Render hands over a rectangle
    // that starts at L.
    RenderBackgroundAndGrid(window, rect, one_beat_width, GetGrid(), false);
}

// A null window is allowed and does the layout alone. Once the clip has been narrowed, each way
// out has to put savedClip back, because the window goes on being used after this element. The
// song locks are taken step by step and not held across the whole pass.
void PhraseEditorElement2::Render(PBufferWindow* window)
{
    const PRect frame = Frame();
    const float x0 = frame.left;
    const float y0 = frame.top;
    const float y1 = frame.bottom;
    const float m = margin;
    float L = 0.0f;
    float W = 0.0f;
    GetEditorFrame(L, W);
    const float inset = (edit_flags & PE_LEFT_INSET) != 0 ? 6.0f : 0.0f;

    // 1. Layout refit.
    if (frame != last_frame || recalc_layout)
    {
        if ((edit_flags & PE_FIT_WIDTH) != 0)
        {
            // Whole beats in view, by dividing ticks by 256: 0 to 2048 gives 8, so a width of 400
            // makes 50 pixels a beat. Less than two beats counts as one, which also keeps the
            // divisor from being zero or negative.
            int beats = int((int64_t(view_end) - int64_t(view_start)) >> 8);
            if (beats < 2)
                beats = 1;
            one_beat_width = W / float(beats);
            if (one_beat_width > float(max_one_beat_width))
                one_beat_width = float(max_one_beat_width);
        }
        if ((edit_flags & PE_FIT_HEIGHT) != 0)
        {
            wanted_height = frame.Height();
            // A negative zoom_note_height asks for rows that fill the height with the target
            // range. A height of 130 with a margin of 1 and notes 48 to 63 gives 128 / 16 = 8
            // pixels a row. Otherwise the row height is left alone.
            if (zoom_note_height < 0.0f)
                SetOneNoteHeight((frame.Height() - 2.0f * m) /
                                 float(int(target_highest_note) - int(target_lowest_note) + 1));
        }
        // Remembering the frame keeps the refit from running again until the frame changes or
        // recalc_layout is set.
        last_frame = frame;
        recalc_layout = false;
    }

    // 2. Content size.
    const double bw = one_beat_width;
    // Row height and beat width are read after the refit, which may just have changed them.
    const double h = one_note_height;
    // The content is at least one beat wide, even for an empty or reversed view range.
    const double span = std::max<double>(256.0, double(view_end) - double(view_start));
    const float contentWidth = float(std::min(std::floor(span * bw / 256.0 + 0.5), 1.0e9));
    float contentHeight;
    if (wanted_height > 0.0f)
    {
        contentHeight = wanted_height - 2.0f * m;
    }
    else
    {
        // Notes 48 to 59 make 12 rows; with minimum_height_in_notes at 24 and 8 pixels a row, the
        // height is still 192.
        const int16_t rows = int16_t(int(highest_note) - int(lowest_note) + 1);
        contentHeight = float(std::min(
            std::ceil(double(std::max<int16_t>(rows, minimum_height_in_notes)) * h), 1.0e9));
    }
    // A highest_note of 0 asks for the range to be worked out. If a track refuses its lock, the
    // value stays 0 and the next pass tries again.
    if (highest_note == 0)
    {
        if (track_list.CountItems() == 0 || LockTracks(track_list))
        {
            CalculateHighestLowestNote();
            if (track_list.CountItems() != 0)
                UnlockTracks(track_list);
        }
    }
    // Stored before the early return below, so that a call without a window still leaves the
    // measured size behind.
    content_width = contentWidth;
    content_height = contentHeight;

    // 3. Only the layout without a bitmap or a height.
    if (window == nullptr || !(frame.Height() > 0.0f))
        return;

    // 4. Colours of the pass.
    const uint32_t workspace = Token(kWorkspaceToken);
    selected_note_label_color = Token(kSelectedNoteLabelToken);
    selected_note_color = Token(kSelectedNoteToken);

    // 5. Background.
    if (back_color >= 0x01000000u)
        p_bufferfill_rectangle(
            window, PRect(x0, y0, L + contentWidth + 2.0f * m, y0 + contentHeight + 2.0f * m), 0,
            workspace);

    // 6. Clipping.
    const PRect savedClip = window->clip;
    // Starts from the caller's clip, so the element can narrow the drawing area but not widen it.
    PRect clip = Intersect(savedClip, frame);
    window->clip = clip;
    {
        // A beat width of 0 would divide by zero in the tick conversion.
        const double safeBw = bw > 0.0 ? bw : 1.0;
        // Turns the clip back into ticks: with view_start at 0, a beat width of 20 and the clip
        // 100 pixels right of L, visible_start is 1280, and a clip 400 wide ends at 6400.
        // RenderPhrasePass picks its phrases by these two values, so they must be set before it
        // runs.
        const double first =
            double(view_start) + std::trunc(std::trunc((double(clip.left) - L) * 256.0) / safeBw);
        visible_start = SaturateToInt32(first);
        visible_end = SaturateToInt32(double(visible_start) +
                                      std::trunc(std::trunc(double(clip.Width()) * 256.0) / safeBw));
    }

    // 7. Keyboard column.
    if ((edit_flags & PE_SHOW_KEYBOARD) != 0 &&
        (edit_flags & (PE_SINGLE_ROW | PE_NOTES_FIXED)) == 0)
    {
        const uint32_t keyText = LegibleOn(Token(kKeyboardTextToken), workspace);
        if ((edit_flags & PE_STICKY_KEYBOARD) != 0 && Parent() != nullptr)
        {
            // The sticky column stands at the parent's left edge, wherever this element's own
            // frame begins. The clip then starts at the column's right side, which keeps the grid
            // and notes drawn later from covering the keys.
            const float X = Parent()->Frame().left + keyboard_column_width;
            RenderVerticalPianoRoll(window, X, y0, keyboard_column_width, keyText);
            if (clip.left < X)
                clip.left = X;
            window->clip = clip;
        }
        else
        {
            RenderVerticalPianoRoll(window, L - inset, y0, keyboard_column_width, keyText);
        }
    }

    // 8. Overlap lanes, read with every track's phrases locked.
    if ((edit_flags & (PE_SINGLE_ROW | PE_DRUM_MAP)) == 0)
    {
        // The call returns at once unless the slot is dirty, so most of the cost falls after an
        // edit. If a lock is refused, the dirty flag stays set and a later pass does the work.
        // Without tracks there is nothing to lock.
        if (track_list.CountItems() == 0)
        {
            RecalcOverlappingNotesList();
        }
        else if (LockTracks(track_list))
        {
            RecalcOverlappingNotesList();
            UnlockTracks(track_list);
        }
    }

    // 9. The content's clip.
    clip = Intersect(clip, PRect(L - inset, y0, L + contentWidth + 2.0f * m,
                                 y0 + contentHeight + 2.0f * m));
    // Nothing of the content can show, so the rest of the pass is left out, border and caption
    // included.
    if (!clip.IsValidAndNotEmpty())
    {
        window->clip = savedClip;
        return;
    }
    window->clip = clip;

    // 10. The tablature modes.
    if (edit_mode == 100 || edit_mode == 101)
    {
        // These modes end here with bars, tablature and rubber box; phrases, border, cursor and
        // caption are not drawn. The box comes after the clip is restored, so the content's edges
        // do not cut it.
        RenderBars(window, PRect(L, y0, L + W, y1));
        RenderGuitarTab(window);
        window->clip = savedClip;
        RenderRubberBox(window);
        return;
    }

    // 11. Label font.
    InitLabelTextFontForCurrentNoteHeight();

    // 12.-15. Row shading.
    const bool noShadingFlags = (edit_flags & (PE_SINGLE_ROW | PE_NOTES_FIXED | PE_DRUM_MAP)) == 0;
    const double rowBase = double(y1) - double(m);
    // Mode 1 goes without row shading, row lines and chord rows when daw_view_on is set or the
    // rows are at most one pixel high.
    if (!(edit_mode == 1 && (daw_view_on || h <= 1.0)))
    {
        const uint32_t shaded = Token(kShadedKeyToken);
        const float rowRight = L + contentWidth + 2.0f * m;
        // RenderRegionRows takes a pixel off the top and bottom of a row, so about 3 pixels are
        // needed for one to remain.
        if (scale_shading_mode != 0 && h >= 3.0 && noShadingFlags)
        {
            RenderRegionRows(*this, window, scale_regions, L, y0, [&](const chord_region* region,
                                                               int64_t note) -> uint32_t {
                const bool inScale = region->pitch_class_marks[pe_rows::PitchClass(note)] != 0;
                // Mode 1 shades the notes the scale contains, and the other nonzero modes shade
                // those it lacks.
                const bool shade = scale_shading_mode == 1 ? inScale : !inScale;
                return shade ? shaded : 0u;
            });
        }
        else if (h >= 4.0)
        {
            // The drum map shades every second row and takes no notice of the key flags, because
            // noShadingFlags is false whenever PE_DRUM_MAP is set. With scale shading switched on
            // this branch can still run, since the test above also needs noShadingFlags and the
            // row height.
            const bool drum = (edit_flags & PE_DRUM_MAP) != 0;
            const bool black = noShadingFlags && (edit_flags & PE_SHADE_BLACK_KEYS) != 0;
            const bool white = noShadingFlags && (edit_flags & PE_SHADE_WHITE_KEYS) != 0;
            if (drum || black || white)
            {
                pe_rows::ForEachRow(rowBase, h, note_area_offset, lowest_note, y0, clip,
                                    [&](int64_t note, float top, float bottom) {
                                        bool shade;
                                        if (drum)
                                            shade = (note & 1) != 0;
                                        else if (pe_rows::IsBlackPitchClass(pe_rows::PitchClass(note)))
                                            shade = black;
                                        else
                                            shade = white;
                                        if (shade)
                                            p_bufferfill_rectangle(
                                                window, PRect(L + 1.0f, top, rowRight, bottom), 0,
                                                shaded);
                                    });
            }
        }
        // Row lines: along the top edge of each row whose upper neighbour is
        // a white key, so that no line runs below a black key.
        if ((edit_flags & PE_WHITE_KEY_LINES) != 0 &&
            (edit_flags & (PE_SINGLE_ROW | PE_NOTES_FIXED)) == 0 && h >= 4.0 &&
            scale_shading_mode == 0)
        {
            pe_rows::ForEachRow(rowBase, h, note_area_offset, lowest_note, y0, clip,
                                [&](int64_t note, float top, float) {
                                    if (note < lowest_note || top < y0)
                                        return;
                                    // C gets no line, as C sharp lies above it, while E gets one
                                    // because F does. The tests before this skip rows under
                                    // lowest_note and rows whose top lies above the element.
                                    if (!pe_rows::IsBlackPitchClass(pe_rows::PitchClass(note + 1)))
                                        p_bufferfill_rectangle(
                                            window, PRect(L + 1.0f, top, rowRight, top + 1.0f), 0,
                                            shaded);
                                });
        }
        if (chord_coloring_mode != 0 && h >= 3.0 && noShadingFlags)
        {
            const uint32_t chordNote = Token(kChordNoteToken);
            const uint32_t chordRoot = Token(kChordRootToken);
            const uint32_t chordNoteTransposed = Token(kChordNoteTransposedToken);
            const uint32_t chordRootTransposed = Token(kChordRootTransposedToken);
            RenderRegionRows(*this, window, chord_regions, L, y0,
                             [&](const chord_region* region, int64_t note) -> uint32_t {
                                 // The order of the tests sets the colour. With first_chord_note
                                 // 60 and region notes 60, 64 and 67, note 60 is the root, 64 a
                                 // chord note, 72 the root in another octave and 76 a chord note
                                 // in another octave. The root goes first because the list may
                                 // contain it too.
                                 if (region->pitch_class_marks[pe_rows::PitchClass(note)] == 0)
                                     return 0u;
                                 const int64_t f = region->first_chord_note;
                                 if (note == f)
                                     return chordRoot;
                                 // Holds the stored count between 0 and 7 before it is used to
                                 // index region_notes.
                                 const int count = std::clamp<int>(region->pitch_count, 0, 7);
                                 for (int i = 0; i < count; ++i)
                                     if (note == region->region_notes[i])
                                         return chordNote;
                                 if (pe_rows::PitchClass(note) == pe_rows::PitchClass(f))
                                     return chordRootTransposed;
                                 return chordNoteTransposed;
                             });
        }
    }

    // 16. Bars.
    if ((edit_flags & PE_SHOW_BARS) != 0)
        RenderBars(window, PRect(L, y0, L + W, y1));

    // 17. Current-region band.
    if (h >= 3.0 && (edit_flags & (PE_REGION_CLICK_SELECT | PE_REGION_HOVER_SELECT)) != 0 &&
        current_region >= 0 && generic_regions.CountItems() > 0)
    {
        // An index beyond the list falls back to the last region, so a current_region left over
        // from a longer list still finds an entry.
        const int index = std::min(current_region, int(generic_regions.CountItems()) - 1);
        const generic_region& region = generic_regions.ItemAt(index);
        const double s = region.region_start;
        const double e = s + double(region.region_length);
        // The band is cut to the view before the conversion: a region from 0 to 1024 with
        // view_start at 512 begins right at L + 1.
        const float left = TickX(std::max<double>(s, view_start) - view_start, bw, L + 1.0);
        const float right = TickX(std::min<double>(e, view_end) - view_start, bw, L + 1.0);
        p_bufferfill_rectangle(window, PRect(left, y0 + 1.0f, right, y1 - 1.0f), 1,
                               region_highlight);
    }

    // 18. Time pointer, measured from tick 0.
    if ((edit_flags & PE_SHOW_TIME_POINTER) != 0)
    {
        const uint32_t c = Token(kTimePointerToken);
        const float x = TickX(time_pointer_pos, bw, L);
        const float top = y0 + m;
        const float bottom = y0 + m + contentHeight;
        p_bufferfill_rectangle(window, PRect(x, top, x + 1.0f, bottom), 0, c);
        // Keeps the pointer's colour and sets its alpha to about half, for a soft column on either
        // side of the solid one.
        const uint32_t faint = (c & 0xFFFFFFu) | 0x80000000u;
        p_bufferfill_rectangle(window, PRect(x - 1.0f, top, x, bottom), 1, faint);
        p_bufferfill_rectangle(window, PRect(x + 1.0f, top, x + 2.0f, bottom), 1, faint);
    }

    // 19. Counterpoint envelope over the notes.
    if ((edit_mode == 1 || edit_mode == 4) && show_counterpoint_envelope)
        RenderCounterpointEnvelope(window, false);

    // 20. Rubber box, drop hatch.
    RenderRubberBox(window);
    // The hatch needs both flags and a nonzero drop_indicator: 1 takes the accepting colour and
    // other values the rejecting one.
    if ((edit_flags & PE_DROP_INDICATOR) != 0 && (edit_flags & PE_SINGLE_ROW) != 0 &&
        drop_indicator != 0)
    {
        p_bufferfill_hatch(window, frame.InsetByTmp(1.0f, 1.0f), 1,
                           drop_indicator == 1 ? drop_accept_color : drop_reject_color,
                           PFontEngine::Unit(1) > 22.0f);
    }

    // 21. Phrases.
    RenderPhrasePass(window);

    // 22. The envelope lane of modes 10 and 11.
    window->clip = savedClip;
    // Drawn after savedClip is back, so the lane is not confined to the content's clip as the
    // envelope of modes 1 and 4 is.
    if (edit_mode == 10 || edit_mode == 11)
        RenderCounterpointEnvelope(window, true);

    // 23. Border.
    if ((edit_flags & PE_BORDER) != 0)
    {
        // The right edge is summed from margins, content and keyboard column, plus the extra
        // widths that go with two flag settings. The same sums have to hold wherever the element's
        // width is worked out, or the border will not meet the content.
        float r = x0 + 2.0f * m + contentWidth + keyboard_column_width;
        if ((edit_flags & PE_SHOW_KEYBOARD) != 0 && (edit_flags & PE_SINGLE_ROW) != 0)
            r += 14.0f;
        if ((edit_flags & PE_LEFT_INSET) != 0)
            r += 6.0f;
        const float b = y0 + 2.0f * m + contentHeight;
        // The order decides the corners: the left strip covers the bottom one and the right strip
        // covers the top one, so bottom left ends dark and top right light.
        p_bufferfill_rectangle(window, PRect(x0, y0, r, y0 + m), 0, kBorderDark);
        p_bufferfill_rectangle(window, PRect(x0, y0 + m + contentHeight, r, b), 0, kBorderLight);
        p_bufferfill_rectangle(window, PRect(x0, y0, x0 + m, b), 0, kBorderDark);
        p_bufferfill_rectangle(window, PRect(r - m, y0, r, b), 0, kBorderLight);
    }

    // 24. The Edited mark of a single hand-edited phrase.
    bool edited = false;
    // The mark needs exactly one phrase and no tracks; a null entry in the list counts as not
    // edited.
    if (edit_mode != 3 && track_list.CountItems() == 0 && phrase_list.CountItems() == 1 &&
        (edit_flags & PE_NO_EDITED_MARK) == 0)
    {
        PhraseInstance* only = phrase_list.ItemAt(0);
        edited = only != nullptr && (only->def.flags & kPDefEditedByHand) != 0;
    }

    // 25. Second cursor.
    if (second_cursor_top != 0.0f && second_cursor_bottom != 0.0f &&
        second_cursor_top < second_cursor_bottom)
    {
        const float X = second_cursor_left;
        if (second_cursor_is_marker)
        {
            // Dashes of 4 pixels, red first; the walk stops at the clip.
            const float top = second_cursor_top;
            const float bottom = std::min(second_cursor_bottom, window->clip.bottom + 4.0f);
            float y = top;
            // Skips ahead in steps of 8, one red and one white dash, so the walk still starts on
            // red and the pattern does not shift while scrolling. With the top at 100 and the clip
            // at 350, y becomes 348.
            if (window->clip.top > y + 8.0f)
                y += std::floor((window->clip.top - y) / 8.0f) * 8.0f;
            for (bool red = true; y < bottom; y += 4.0f, red = !red)
                p_bufferfill_rectangle(window,
                                       PRect(X - 1.0f, y, X + 1.0f,
                                             std::min(y + 4.0f, second_cursor_bottom)),
                                       0, red ? kMarkerRed : kMarkerWhite);
        }
        else
        {
            const uint32_t c = Token(kSecondCursorToken);
            p_bufferfill_rectangle(window,
                                   PRect(X - 1.0f, second_cursor_top, X + 1.0f, second_cursor_bottom),
                                   0, c);
            // The area from the cursor line to second_cursor_right is tinted in the same colour at
            // a low alpha.
            p_bufferfill_rectangle(
                window, PRect(X, second_cursor_top, second_cursor_right, second_cursor_bottom), 1,
                (c & 0xFFFFFFu) | 0x50000000u);
        }
    }

    // 26. Caption.
    if (has_overlay_text || edited)
    {
        // A dark workspace gets white text on a faint white box, a light one black on faint black.
        // Below, has_overlay_text wins over the Edited mark when both apply.
        const bool dark = (ConvertToGreyscale(workspace) & 0xFF) < 120;
        PString markup("[m]");
        markup += has_overlay_text ? overlay_text.String() : "Edited";
        markup += "[/m]";
        PText2 caption(markup, nullptr, dark ? 0xC0FFFFFFu : 0xC0000000u);
        int w = 0;
        int th = 0;
        caption.GetExtents(&w, &th);
        const float left = L + 8.0f;
        const float top = y0 + 8.0f;
        // The box is wider than the text by the text's height, half on each side: 60 by 16 gives a
        // width of 76 with the text 8 pixels in. The corner radius of half the box height rounds
        // its ends fully.
        const PRect box(left, top, left + float(w) + float(th),
                        top + PFontEngine::Default()->GetStandardButtonHeight());
        ui_render_rounded_rectangle(window, box, 0, 0, uint32_t(int(box.Height()) / 2),
                                    dark ? 0x30FFFFFFu : 0x30000000u, 0, false, false, 3);
        caption.Render(window, PPoint(left + std::floor((box.Width() - float(w)) / 2.0f),
                                      top + std::floor((box.Height() - float(th)) / 2.0f)));
    }
    window->clip = savedClip;
}

void PhraseEditorElement2::RenderRubberBox(PBufferWindow* window)
{
    // A negative anchor means that no box is being drawn. Written as a negation, the test also
    // turns away NaN.
    if (!(rubber_box_anchor_x >= 0.0f))
        return;
    const float x0 = Frame().left;
    // The x values are relative to the element's left edge, while the y values are used as they
    // stand. Taking the smaller and larger ends allows a drag in either direction: with the frame
    // at 100, anchor 50 and current 20 give 120 to 150.
    PRect box(x0 + std::min(rubber_box_anchor_x, rubber_box_current_x),
              std::min(rubber_box_anchor_y, rubber_box_current_y),
              x0 + std::max(rubber_box_anchor_x, rubber_box_current_x),
              std::max(rubber_box_anchor_y, rubber_box_current_y));
    p_bufferfill_rectangle(window, box, 1, Token(kRubberBoxToken));
}

void PhraseEditorElement2::RenderCounterpointEnvelope(PBufferWindow* window, bool lane)
{
    // The first track alone supplies the envelope; an empty list or an audio track draws nothing.
    Track* track = track_list.CountItems() > 0 ? track_list.ItemAt(0) : nullptr;
    if (track == nullptr || track->GetTrackType() == kTrackAudio)
        return;
    // The copy writes the track's envelope: only under the song lock, and
    // not at all while another thread owns the song.
    if (!track->Lock())
        return;
    Song* song = track->GetSong();
    PhraseController* envelope = nullptr;
    if (!lane)
    {
        if (track->localEnvelope)
        {
            envelope = &track->phraseEnvelope;
        }
        else
        {
            // A track without an envelope of its own takes over the song's first, and then the
            // song's envelope itself is drawn.
            track->CopyGlobalCounterPointEnvelope();
            envelope = song != nullptr ? &song->globalEnvelope : nullptr;
        }
    }
    else
    {
        // Refreshes the track's envelope before the choice below, so that mode 11 does not draw a
        // stale copy when the track follows the song.
        if (!track->localEnvelope)
            track->CopyGlobalCounterPointEnvelope();
        if (edit_mode == 10)
            envelope = song != nullptr ? &song->globalEnvelope : nullptr;
        else
            envelope = &track->phraseEnvelope;
    }
    // Without a song the global envelope is null and nothing is drawn. The code still has to reach
    // the Unlock below, so no return may be put between the two.
    if (envelope != nullptr)
        RenderEnvelope(window, envelope);
    track->Unlock();
}

void PhraseEditorElement2::RenderPhrasePass(PBufferWindow* window)
{
    DeferredPhrases deferred;
    // In display mode 0 selected phrases wait until the others are painted, so they end up on top.
    // In the other modes phrases are drawn in list order.
    const bool deferSelected = overlap_display_mode == 0;
    bool havePrevious = false;
    int previousPosition = 0;
    int previousIndex = 0;
    // The stacking index counts the phrases handled just before at the same
    // position, across tracks.
    auto stack = [&](PhraseInstance* phrase) {
        const int position = phrase->Position();
        // Positions 0, 0, 256 give the indices 0, 1, 0. The index is written into the phrase, so
        // the track walks call this while they hold the lock.
        const int index = havePrevious && previousPosition == position ? previousIndex + 1 : 0;
        phrase->editorStackIndex = index;
        havePrevious = true;
        previousPosition = position;
        previousIndex = index;
    };
    auto visible = [&](PhraseInstance* phrase) {
        const int64_t position = phrase->Position();
        // Both comparisons are strict, so a phrase that merely touches the edge of the visible
        // range is left out. The temporary offset and length are used so that a changed extent
        // counts before it is stored.
        return position + phrase->TemporaryPositionOffset() < visible_end &&
               position + phrase->TemporaryLength() > visible_start;
    };
    auto pastEnd = [&](PhraseInstance* phrase) { return phrase->Position() >= visible_end; };
    auto drawOrDefer = [&](PhraseInstance* phrase) {
        if (deferSelected && phrase->selected)
            deferred.Add(phrase);
        else
            RenderOnePhrase(window, phrase);
    };

    if (track_list.CountItems() == 0)
    {
        for (int i = 0; i < phrase_list.CountItems(); ++i)
        {
            PhraseInstance* phrase = phrase_list.ItemAt(i);
            if (phrase == nullptr)
                continue;
            // Leaving the loop here relies on the list being in position order: after one phrase
            // past the visible end, the later ones are past it too.
            if (pastEnd(phrase))
                break;
            if (!visible(phrase))
                continue;
            stack(phrase);
            drawOrDefer(phrase);
        }
    }
    else
    {
        for (int t = 0; t < track_list.CountItems(); ++t)
        {
            Track* track = track_list.ItemAt(t);
            // The value 2 drops the track altogether. Below, a value other than 0 leaves out the
            // PE_DRAW_STATE walk but not the second one.
            if (track == nullptr || track->IsHiddenInEditor() == 2)
                continue;
            // The caller must hold the track's lock, as the walk reads the phrase list and the
            // handlers draw from it.
            auto walk = [&](auto&& handle) {
                for (int i = 0; i < track->CountPhrases(); ++i)
                {
                    PhraseInstance* phrase = track->PhraseAt(i);
                    if (phrase == nullptr)
                        continue;
                    if (pastEnd(phrase))
                        break;
                    if (visible(phrase))
                        handle(phrase);
                }
            };
            if (track->GetTrackType() == kTrackRhythm && (edit_flags & PE_SINGLE_ROW) != 0)
            {
                if (track->Lock())
                {
                    // The rhythm phrase is a member of the track and is not reached through
                    // PhraseAt, so the walk below would miss it.
                    RenderOnePhrase(window, &track->rhythmPhrase);
                    track->Unlock();
                }
            }
            if ((edit_flags & PE_RESIZE_ALL_PHRASES) == 0)
            {
                // A refused lock leaves this track out of the pass and goes on with the next one.
                if (!track->Lock())
                    continue;
                walk([&](PhraseInstance* phrase) {
                    stack(phrase);
                    drawOrDefer(phrase);
                });
                track->Unlock();
                continue;
            }
            Song* song = track->GetSong();
            const bool envelopeOff = song == nullptr || song->CounterpointEnvelopeMode() == 0;
            if (track->IsHiddenInEditor() == 0 && envelopeOff && track->Lock())
            {
                // First of two walks: phrases are drawn with PE_DRAW_STATE set, and the second
                // walk then draws the unselected ones over them with the flag cleared.
                edit_flags |= PE_DRAW_STATE;
                walk([&](PhraseInstance* phrase) {
                    stack(phrase);
                    drawOrDefer(phrase);
                });
                track->Unlock();
            }
            if (track->Lock())
            {
                // Selected phrases are deferred here just when the envelope is on. With it off,
                // the walk above is the one that defers them, and adding them again would draw
                // them twice.
                walk([&](PhraseInstance* phrase) {
                    if (!deferSelected || !phrase->selected)
                    {
                        edit_flags &= ~(PE_DRAW_STATE | PE_RESIZE_ALL_PHRASES);
                        RenderOnePhrase(window, phrase);
                    }
                    else if (!envelopeOff)
                    {
                        deferred.Add(phrase);
                    }
                });
                track->Unlock();
            }
            // The handler above clears this flag, and the next track tests it to choose its way of
            // drawing, so it has to be set again after each track.
            edit_flags |= PE_RESIZE_ALL_PHRASES;
        }
    }

    if (deferSelected)
    {
        // Deferred phrases of tracks are read under their track's lock.
        deferred.DrawAll([&](PhraseInstance* phrase) {
            // The walks have released their locks by now, so each phrase locks its own track
            // again. A phrase without a track is drawn unlocked, and one whose track refuses is
            // missing from this pass.
            Track* track = phrase->GetTrack();
            if (track != nullptr && !track->Lock())
                return;
            RenderOnePhrase(window, phrase);
            if (track != nullptr)
                track->Unlock();
        });
    }
}
