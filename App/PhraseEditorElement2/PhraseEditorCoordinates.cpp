// Coordinates of the phrase editor: ticks to x and notes to y and back, the
// note area inside the frame, row height and beat width, the shown note
// range, snap and grid steps and the label fonts.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "GuitarSetup.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PModifiers.h"
#include "PText2.h"
#include "PhraseInstance.h"
#include "TickSnapping.h"
#include "Track.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Float to integer conversions saturate: stored values and extreme zooms
// can put positions far outside the int range.
int SatInt(double value)
{
    // NaN fails both range tests below and its conversion to int is undefined, so it has to be
    // caught first.
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    // The cast cuts toward zero, so 2.9 gives 2 and -0.5 gives 0. GetNoteForY relies on this to
    // map a whole row to one note.
    return int(value);
}

// Takes long long so that callers can add and subtract without wrapping before the result is cut
// to the 16-bit note range, as 40000 becomes 32767.
int16_t Sat16(long long value)
{
    return int16_t(std::clamp<long long>(value, INT16_MIN, INT16_MAX));
}

// Row heights are 0.2, 0.25, 0.5 or whole pixels.
float QuantiseRowHeight(float h)
{
    // Heights round down to the next step, so 0.3 gives 0.25, 0.9 gives 0.5 and 7.8 gives 7. Below
    // 0.25, zero and negatives included, the result is 0.2, which keeps the height usable as a
    // divisor.
    if (h < 0.25f)
        return 0.2f;
    if (h < 0.5f)
        return 0.25f;
    if (h < 1.0f)
        return 0.5f;
    return std::floor(h);
}

// One of these bits set in p_modifiers() is enough to make GetSnap() return 1.
constexpr uint32_t kShiftMask = 0x181;
} // namespace

// ---- Frames ----

void PhraseEditorElement2::GetEditorFrame(float& left, float& width)
{
    const PRect frame = Frame();
    left = frame.left + margin;
    // The keys and the inset below move left and shrink width by the same amount, so the right
    // edge stays one margin inside the frame. Nothing stops the width from going negative in a
    // very narrow frame.
    width = frame.right - frame.left - 2 * margin;
    if (edit_flags & PE_SHOW_KEYBOARD)
    {
        const float keys = (edit_flags & PE_SINGLE_ROW) ? 14.0f : keyboard_column_width;
        left += keys;
        width -= keys;
    }
    if (edit_flags & PE_LEFT_INSET)
    {
        left += 6;
        width -= 6;
    }
}

PRect PhraseEditorElement2::GetEditorFrame()
{
    float left, width;
    GetEditorFrame(left, width);
    const PRect frame = Frame();
    return PRect(left, frame.top + margin, left + width, frame.bottom - margin);
}

PRect PhraseEditorElement2::GetKeyboardFrame()
{
    // A right edge left of the left edge marks an empty rectangle, so nothing lies inside it.
    // GetTimeLineRect() answers the same way.
    if (!(edit_flags & PE_SHOW_KEYBOARD) || (edit_flags & PE_SINGLE_ROW))
        return PRect(0, 0, -1, -1);
    const PRect frame = Frame();
    float left = frame.left;
    if (edit_flags & PE_STICKY_KEYBOARD)
    {
        // The parent's horizontal data position is added to the left edge so the column moves with
        // it. An element without a parent counts as not scrolled.
        const float scroll = Parent() != nullptr ? Parent()->DataPosition().x : 0.0f;
        left += scroll + 1;
        if (edit_flags & PE_LEFT_INSET)
            left -= 6;
    }
    return PRect(left, frame.top, left + keyboard_column_width, frame.bottom);
}

PRect PhraseEditorElement2::GetTimeLineRect()
{
    if (!(edit_flags & PE_SHOW_TIME_POINTER))
        return PRect(0, 0, -1, -1);
    float h;
    if (wanted_height > 0)
        h = wanted_height - 2 * margin;
    else
    {
        // Both ends of the range count, so 48 to 72 is 25 rows. The cast gives std::max two
        // arguments of one type.
        const int16_t rows = int16_t(highest_note - lowest_note + 1);
        h = float(std::max(rows, minimum_height_in_notes)) * one_note_height;
    }
    float left, width;
    GetEditorFrame(left, width);
    // A beat is 256 ticks. With a beat width of 40, position 384 is 1.5 beats and lands 60 pixels
    // from the left edge, and the bar covers one pixel on each side.
    const float x = float(
        left + std::floor(double(one_beat_width) * double(time_pointer_pos) / 256.0 + 0.5));
    const float top = Frame().top + margin;
    return PRect(x - 1, top, x + 1, top + h);
}

// ---- Ticks and x ----

float PhraseEditorElement2::GetXForPosition(int ticks)
{
    float left, width;
    GetEditorFrame(left, width);
    // Subtracting as doubles avoids int overflow when the two ticks lie far apart. Adding 0.5
    // before floor rounds to the nearest pixel, for negative offsets too: with view_start 256 and
    // beat width 40, tick 640 gives 60.
    const double offset =
        std::floor((double(ticks) - double(view_start)) * one_beat_width / 256.0 + 0.5);
    return float(std::floor(offset + left));
}

// Gives the tick under x, snapped when snap is above 0: down to the grid line with floor set,
// otherwise through Snap(). An x before the note area yields view_start and a tick past the end
// yields view_end, and both report true in *outside.
int PhraseEditorElement2::GetPositionForX(float x, int snap, bool floor, bool* outside)
{
    float left, width;
    UIWindowBase* window = ParentWindow();
    // The lock covers only the reading of the frame. If there is no window or the lock fails, the
    // frame is read all the same, and the unlock below is skipped.
    const bool locked = window != nullptr && window->LockViewHierarchy();
    GetEditorFrame(left, width);
    if (locked)
        window->UnlockViewHierarchy();

    bool out = false;
    int result;
    if (left + margin > x)
    {
        out = true;
        result = view_start;
    }
    else
    {
        // Sixty pixels into the area at beat width 40 give 15360 here, and dividing by 40 on the
        // next line gives 384 ticks. Both steps saturate, since a tiny beat width can push the
        // quotient past int.
        const int t = SatInt((double(x) - left - margin) * 256.0);
        int p = SatInt(double(t) / one_beat_width + view_start);
        if (snap > 0)
        {
            // Keep the snapped grid line inside the int range.
            p = std::clamp(p, INT_MIN + 4096, INT_MAX - 4096);
            p = floor ? SnapFloor(p, snap) : Snap(p, snap);
        }
        // Tested after snapping, so a tick inside the view that snaps up past its end also counts
        // as outside.
        if (p > view_end)
        {
            out = true;
            result = view_end;
        }
        else
            result = p;
    }
    if (outside != nullptr)
        *outside = out;
    return result;
}

// ---- Notes and y ----

float PhraseEditorElement2::RowEdge(int note) const
{
    // The bottom edge of a row: y grows downwards while notes grow upwards. The top edge is
    // RowEdge(note + 1), and since both use the same rounding, neighbouring rows meet without
    // gaps.
    return float(double(Frame().bottom) - margin -
                 std::floor((double(note) - lowest_note) * one_note_height + note_area_offset));
}

float PhraseEditorElement2::GetYForNoteAsFloat(float note)
{
    const float bottom = Frame().bottom;
    // Accepts fractions of a note and rounds to a whole pixel. If the frame bottom less margin is
    // 200, with no offset, lowest note 48 and height 10, note 50 gives 180.
    return float(std::floor(double(bottom) - margin - note_area_offset -
                            (double(note) - lowest_note) * one_note_height + 0.5));
}

float PhraseEditorElement2::GetNoteForYAsFloat(float y, bool check)
{
    const PRect frame = Frame();
    if (check && (y < frame.top + margin || y > frame.bottom - margin))
        return -1.0f;
    return lowest_note + (frame.bottom - margin - note_area_offset - y) / one_note_height;
}

int PhraseEditorElement2::GetNoteForY(float y, bool check)
{
    return GetNoteForY(y, check, lowest_note, one_note_height, float(note_area_offset));
}

// The geometry is passed in, so a caller can ask with a lowest note, row height and offset other
// than the current ones. With check set, a y outside the margins gives -1.
int PhraseEditorElement2::GetNoteForY(float y, bool check, short lowest, float rowHeight,
                                      float offset)
{
    const PRect frame = Frame();
    if (check && (y < frame.top + margin || y > frame.bottom - margin))
        return -1;
    // Counts rows up from the bottom edge. 2.7 rows is cut to 2, so every y within a row gives the
    // same note.
    const double rows = (double(frame.bottom) - margin - offset - y) / rowHeight;
    return SatInt(double(lowest) + double(SatInt(rows)));
}

int PhraseEditorElement2::GetStringForY(float y, bool clamp)
{
    const guitar_setup* setup = GetGuitarSetup();
    const int n = setup != nullptr ? setup->string_count : 0;
    if (n <= 0)
        return -1;
    const float s = guitar_string_spacing;
    const float top = Frame().top + guitar_top_offset;
    for (int i = 0; i < n; i++)
    {
        // String 0 is the lowest line and string n - 1 the top one. With six strings 10 apart,
        // string 5 lies at top and string 0 at top + 50.
        const float line = top + float(n - 1 - i) * s;
        // Each line owns half a spacing on either side. A y exactly midway belongs to the lower
        // string number, because the loop meets it first.
        if (std::fabs(y - line) <= s / 2)
            return i;
    }
    if (!clamp)
        return -1;
    // The bands touch, so a y that missed them all lies above the top line or below the bottom
    // one, and the nearest outer string is taken.
    return y <= top ? n - 1 : 0;
}

// ---- Controller values ----

void PhraseEditorElement2::ConvertControllerValueToXY(PhraseController*, int ticks, float value,
                                                      float* x, float* y, float* third)
{
    if (x != nullptr)
        *x = GetXForPosition(ticks);
    // Controller values share the vertical scale of the notes, with the same rounding as
    // GetYForNoteAsFloat().
    if (y != nullptr)
        *y = float(std::floor(double(Frame().bottom) - margin - note_area_offset -
                              (double(value) - lowest_note) * one_note_height + 0.5));
    if (third != nullptr)
        *third = 0;
}

void PhraseEditorElement2::ConvertControllerXYToValue(PhraseController*, float x, float y,
                                                      int* ticks, float* value)
{
    if (ticks != nullptr)
        *ticks = GetPositionForX(x, 1, false, nullptr);
    // Not rounded and not limited to the shown range, so a y between two rows gives a fractional
    // value.
    if (value != nullptr)
        *value = (Frame().bottom - margin - note_area_offset - y) / one_note_height + lowest_note;
}

// ---- Zoom and size ----

void PhraseEditorElement2::SetOneNoteHeight(float height)
{
    if (std::isnan(height))
        return;
    // A single row takes its height from the font unit and ignores the argument. The note range
    // and note_area_offset stay as they are.
    if (edit_flags & PE_SINGLE_ROW)
    {
        one_note_height = std::trunc(PFontEngine::Unit(1.3f));
        return;
    }
    // The limit is at least 1, otherwise a maximum of 0 would give a zero row height and break the
    // divisions below.
    one_note_height = std::min(QuantiseRowHeight(height), float(std::max(1, max_note_height_px)));

    // Starts again from the target range on each call, so the widening below does not add up over
    // repeated calls.
    highest_note = target_highest_note;
    lowest_note = target_lowest_note;
    int rows = highest_note - lowest_note + 1;
    const int H = SatInt(wanted_height);
    if (rows < minimum_height_in_notes && minimum_height_in_notes > H / one_note_height)
        rows = minimum_height_in_notes;

    if (edit_flags & PE_CENTER_VERTICALLY)
    {
        const int spare = SatInt(double(H) - double(rows) * one_note_height);
        int offset = int(std::floor(spare / 2.0));
        // Spare space of a row or more per side becomes extra rows. With H 200, notes 60 to 69 and
        // height 12, spare is 80 and offset 40, so three rows are added at each end, giving 57 to
        // 72, and 4 pixels remain. Heights below 1 are excluded because k would be 0.
        if (one_note_height >= 1 && offset >= int(one_note_height))
        {
            const int k = int(one_note_height);
            lowest_note = Sat16(lowest_note - offset / k);
            highest_note = Sat16(target_highest_note + offset / k);
            offset %= k;
        }
        note_area_offset = offset;
    }
    else if (rows == 0 || one_note_height != std::floor(float(H) / float(rows)))
    {
        // Half of the rows that still fit go below: H 200 at height 10 holds 20 rows, so a range
        // of 12 has 8 extra and the lowest note drops by 4. The highest note is not moved.
        const int extra = SatInt(H / one_note_height) - rows;
        lowest_note = Sat16(lowest_note - int(std::floor(extra / 2.0)));
    }
}

void PhraseEditorElement2::SetOneBeatWidth2(float width)
{
    if (std::isnan(width))
        return;
    // The lower bound matters because GetPositionForX() divides by the beat width. The next line
    // applies the same floor to the maximum, so a maximum of 0 cannot undo it.
    one_beat_width = std::min(std::max(width, 0.0001f), 1024.0f);
    one_beat_width = std::min(one_beat_width, std::max(float(max_one_beat_width), 0.0001f));
}

void PhraseEditorElement2::SetPreferredWidth(float width)
{
    if (std::isnan(width))
        return;
    wanted_width = width;
    // At least one beat, so an empty or reversed view cannot divide by zero. A view of 1024 ticks
    // is 4 beats, and each gets a quarter of the width inside the margins.
    const double beats = std::max(1.0, (double(view_end) - double(view_start)) / 256.0);
    const double w = (double(width) - 2.0 * margin) / beats;
    one_beat_width = float(std::min(std::max(w, 0.0001), 1024.0));
    one_beat_width = std::min(one_beat_width, std::max(float(max_one_beat_width), 0.0001f));
}

void PhraseEditorElement2::AutoCalculateOneBeatWidth(float width)
{
    if (std::isnan(width))
        return;
    // Counts whole beats only, so 1100 ticks count as 4. With fewer than two, one beat gets the
    // full width.
    const long long beats = (static_cast<long long>(view_end) - view_start) >> 8;
    double w = beats >= 2 ? double(width) / double(beats) : double(width);
    w = std::min(w, double(max_one_beat_width));
    // A beat width of 0 or less would divide by zero in every x conversion.
    one_beat_width = float(std::clamp(w, 0.0001, 1024.0));
}

void PhraseEditorElement2::CalculateHighestLowestNote()
{
    // 255 in both means that no phrase has reported a note yet.
    short lo = 255, hi = 255;
    const bool editing = edit_mode == 2 || edit_mode == 4;
    auto visit = [&](PhraseInstance* phrase) {
        if (phrase == nullptr)
            return;
        const long long position = phrase->Position();
        const long long end = position + phrase->Length();
        // Only phrases overlapping the view count. One that ends exactly at view_start or begins
        // at view_end is left out.
        if (position < view_end && end > view_start)
            phrase->GetLowestAndHighestNote(editing, &lo, &hi);
    };
    if (!track_list.IsEmpty())
    {
        for (Track* track : track_list)
            if (track != nullptr)
                for (int i = 0; i < track->CountPhrases(); i++)
                    visit(track->PhraseAt(i));
    }
    else
    {
        for (PhraseInstance* phrase : phrase_list)
            visit(phrase);
    }

    if ((lo == 255 && hi == 255) || hi < lo)
    {
        lowest_note = target_lowest_note = 48;
        highest_note = target_highest_note = 72;
    }
    else
    {
        lowest_note = target_lowest_note = lo;
        highest_note = target_highest_note = hi;
        if (lo < -12)
            lowest_note = target_lowest_note = -12;
        else if (hi > 140)
            highest_note = target_highest_note = 140;
        else if (hi < -12 || lo > 140)
        {
            lowest_note = target_lowest_note = 60;
            highest_note = target_highest_note = 72;
        }
    }

    long long targetLow = static_cast<long long>(lowest_note) - additional_notes_to_show;
    long long targetHigh = static_cast<long long>(highest_note) + additional_notes_to_show;

    if (zoom_lowest_note >= 0)
    {
        // Moves the range to start at zoom_lowest_note and keeps its span: 46 to 74 with a zoom
        // note of 40 becomes 40 to 68. A negative zoom note leaves the range alone.
        targetHigh = targetHigh - targetLow + zoom_lowest_note;
        targetLow = zoom_lowest_note;
        highest_note = Sat16(targetHigh);
        lowest_note = Sat16(targetLow);
    }

    const long long deficit = static_cast<long long>(minimum_height_in_notes) -
                              (targetHigh - targetLow + 1);
    if (deficit > 0)
    {
        // Rounded up so the range never ends up short: 10 rows with a minimum of 13 lack 3, so 2
        // are added at each end, giving 14.
        const long long steps = (deficit + 1) / 2;
        targetHigh += steps;
        targetLow -= steps;
    }
    target_highest_note = Sat16(targetHigh);
    target_lowest_note = Sat16(targetLow);

    float stored = zoom_note_height;
    // A stored height is used directly, without the rounding and range fitting that
    // SetOneNoteHeight() does.
    if (stored > 0 && std::isfinite(stored))
        one_note_height = std::min(stored, kMaxStoredNoteHeight);
    else
    {
        const int rows = target_highest_note - target_lowest_note + 1;
        SetOneNoteHeight((wanted_height - 2 * margin) / float(rows));
    }
}

// ---- Label fonts ----

namespace
{
void FillLabelFonts(TList<PFont*>& fonts, const char* family)
{
    if (!fonts.IsEmpty())
        return;
    // Three null entries make the index equal the font height, so item 12 is the font for height
    // 12 and the last item is 47.
    for (int i = 0; i < 3; i++)
        fonts.AddItem(nullptr);
    PFontEngine* engine = PFontEngine::Default();
    for (int height = 3; height <= 47; height++)
        fonts.AddItem(engine->GetFontForHeight(height, family, 0));
}
} // namespace

static void GiveLabelFont(PText2*& text, TList<PFont*>& fonts, float rowHeight)
{
    if (std::isnan(rowHeight) || rowHeight < 0)
        return;
    // A row height of 12.7 picks item 12 and one of 60 picks item 47. Rows under 3 pixels get the
    // null entries.
    const int index = std::min(SatInt(rowHeight), fonts.CountItems() - 1);
    PFont* font = fonts.ItemAt(index);
    if (text == nullptr)
        text = new PText2("C", font, 0xFF000000u);
    else
        text->SetFont(font);
}

void PhraseEditorElement2::InitLabelTextFontForCurrentNoteHeight()
{
    FillLabelFonts(label_fonts, nullptr);
    GiveLabelFont(note_label_text, label_fonts, one_note_height);
}

void PhraseEditorElement2::InitLabelTextFontForCurrentNoteHeightForPianoNotes()
{
    // This family needs a list of its own, since FillLabelFonts() does not refill a list that has
    // items. Both methods set the same note_label_text, so the last one called decides its font.
    FillLabelFonts(bold_label_fonts, "systembold");
    GiveLabelFont(note_label_text, bold_label_fonts, one_note_height);
}

// ---- Snap and grid ----

int PhraseEditorElement2::GetSnap()
{
    if (p_modifiers() & kShiftMask)
        return 1;
    return GetSnap_NoShiftCheck();
}

int PhraseEditorElement2::GetSnap_NoShiftCheck()
{
    if (CantivoEditor::FromWindow(ParentWindow()) == nullptr)
        return 256;
    if (snap_step > 0)
        return snap_step;
    // A positive step is the element's own, 0 selects app_pe_snap and a negative step selects
    // app_snap.
    return snap_step == 0 ? app_pe_snap : app_snap;
}

int PhraseEditorElement2::GetGrid()
{
    if (CantivoEditor::FromWindow(ParentWindow()) == nullptr)
        return 256;
    if (grid_step > 0)
        return grid_step;
    // GetGrid() chooses its source by the same rule as the snap, but a grid setting of 0 falls
    // back to the matching snap setting.
    if (grid_step == 0)
        return app_pe_grid != 0 ? app_pe_grid : app_pe_snap;
    return app_grid != 0 ? app_grid : app_snap;
}
