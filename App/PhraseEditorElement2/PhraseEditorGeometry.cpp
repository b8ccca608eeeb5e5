// Geometry of the phrase editor: the note list a mode shows, the box of each
// phrase with its icons and handles, and the rectangle of each note. Drawing
// and hit testing both use these, so a note is hit exactly where it is drawn.
#include "PhraseEditorElement2.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Track.h"

#include <algorithm>
#include <cmath>

namespace
{
// kEmpty has its right and bottom edges before its left and top ones, so no point lies between
// them, not even (0, 0). kNone is a zero-size box at the origin.
const PRect kEmpty(0, 0, -1, -1);
const PRect kNone(0, 0, 0, 0);

bool IsAudioPhrase(const PhraseInstance* phrase)
{
    return (phrase->def.flags & kPDefAudioClip) != 0;
}

// The generator's flag 0x100000 marks the rhythm ("Rest") generator.
bool IsRhythmPhrase(const PhraseInstance* phrase)
{
    return phrase->def.controller != nullptr && (phrase->def.controller->flags & PCF_REST) != 0;
}

bool IsTablatureMode(EditingMode2 mode)
{
    return mode == 100 || mode == 101;
}

// Pixels for a tick count at the beat width, rounded to whole pixels.
double TickPixels(double ticks, float beatWidth)
{
    // Adding 0.5 before floor rounds halves upward for negative values too, so a box keeps its
    // rounding when it scrolls past the left edge. At a beat width of 40, 384 ticks give 60
    // pixels.
    return std::floor(ticks * beatWidth / 256.0 + 0.5);
}

float SingleRowHeight()
{
    return std::trunc(PFontEngine::Unit(1.3f));
}

// Slots count from 1 and sit in a row on top of the box, starting at its left edge. For a box at
// left 100, top 50 and size 16, slot 2 spans 116 to 132 across and 34 to 50 down.
PRect Slot(const PRect& box, int slot, int size)
{
    return PRect(box.left + float((slot - 1) * size), box.top - float(size),
                 box.left + float(slot * size), box.top);
}
} // namespace

// Decides which of a phrase's note lists the current mode works on. The pointer stays owned by the
// phrase or its controller, and null means that the mode or the phrase has no notes to show.
PhraseNoteList* PhraseEditorElement2::GetNoteList(PhraseInstance* phrase)
{
    if (phrase == nullptr)
        return nullptr;
    switch (edit_mode)
    {
    case 2:
    case 4:
        return &phrase->editingNotes;
    case 3:
        return &phrase->def.noteList;
    // Here the notes belong to the phrase's controller; the result is null without a controller or
    // when it holds no rhythm.
    case 5:
        return phrase->def.controller != nullptr ? phrase->def.controller->rhythm.get() : nullptr;
    // The working notes are used only when the track has guitarNotes set; otherwise, or without a
    // track, the rendered notes are shown.
    case 101:
        return (phrase->track != nullptr && phrase->track->guitarNotes) ? &phrase->editingNotes
                                                                         : &phrase->renderedNotes;
    case 1:
    case 6:
    case 10:
    case 11:
    case 100:
        return &phrase->renderedNotes;
    default:
        return nullptr;
    }
}

// When there is no list, the length is left untouched, so callers set it beforehand.
TArray<PhraseNoteEvent>* PhraseEditorElement2::GetEvents(PhraseInstance* phrase, int* length)
{
    PhraseNoteList* list = GetNoteList(phrase);
    if (list == nullptr)
        return nullptr;
    // In mode 3 the definition's own length counts, not the one stored in its note list.
    if (length != nullptr)
        *length = edit_mode == 3 ? phrase->def.length : list->phraseLength;
    return &list->events;
}

PRect PhraseEditorElement2::PhrasePosition(PhraseInstance* phrase)
{
    if (phrase == nullptr)
        return kNone;
    if (IsTablatureMode(edit_mode))
        return PhrasePosition_GuitarTab(phrase);
    // Modes without a note list show no phrases (never used by the system).
    if ((edit_mode >= 7 && edit_mode <= 9) || GetNoteList(phrase) == nullptr)
        return kNone;

    float left, width;
    GetEditorFrame(left, width);
    const PRect frame = Frame();
    const float bw = one_beat_width;
    // Subtracting as doubles avoids integer overflow for phrases far from the view.
    const double start = double(phrase->Position()) - double(view_start);
    const bool compact = edit_mode == 1 && (daw_view_on || one_note_height <= 1.0f);

    // An audio phrase has no pitch range to enclose, so its box fills the frame's height between
    // the margins.
    if (IsAudioPhrase(phrase))
    {
        const float x0 = float(std::floor(TickPixels(start, bw) + left));
        const float x1 = x0 + float(TickPixels(phrase->Length(), bw));
        return PRect(x0, frame.top + margin, x1, frame.bottom - margin);
    }

    int T = 0;
    TArray<PhraseNoteEvent>* events = GetEvents(phrase, &T);

    auto singleRow = [&](float x0, float x1) {
        const float y0 = std::floor(frame.top + margin);
        return PRect(x0, y0, x1, y0 + SingleRowHeight() - 2);
    };

    if (IsRhythmPhrase(phrase))
    {
        const float x0 = float(std::floor(TickPixels(start, bw) + left));
        const float x1 = x0 + float(TickPixels(T, bw));
        if (edit_flags & PE_SINGLE_ROW)
            return singleRow(x0, x1);
        // A rhythm phrase gets a fixed band of five rows, 58 to 62, whatever its notes are.
        return PRect(x0, RowEdge(63), x1, RowEdge(58) - 1);
    }

    // Modes 2 and 4 take the width from the note list's length; the others use the phrase's
    // temporary length.
    const int widthTicks = (edit_mode == 2 || edit_mode == 4) ? T : phrase->TemporaryLength();
    // The starting values lie beyond any pitch that counts, so the first accepted note replaces
    // both.
    int lo = 1000, hi = 0;
    if (events == nullptr || events->IsEmpty())
    {
        // A phrase without notes still needs a box that can be seen and clicked, here the twelve
        // rows from 60 to 71.
        lo = 60;
        hi = 72;
    }
    else
    {
        for (const PhraseNoteEvent& note : *events)
        {
            if (note.renderedNote >= -64)
            {
                lo = std::min<int>(lo, note.renderedNote);
                hi = std::max<int>(hi, note.renderedNote);
            }
        }
        // A row's top edge is the edge of the note above it, as in NotePosition. Notes 60 and 67
        // make hi 68, and the box runs from edge 68 down to one pixel short of edge 60.
        hi = hi + 1;
    }

    const double shifted = start + phrase->TemporaryPositionOffset();
    const float x0 = float(std::floor(TickPixels(shifted, bw) + left + margin));
    const float x1 = x0 + float(TickPixels(widthTicks, bw));
    if (edit_flags & PE_SINGLE_ROW)
        return singleRow(x0, x1);
    // Rows are too small or not used in the compact view, so the pitch range found above is
    // dropped and the box takes the frame's height.
    if (compact)
        return PRect(x0, frame.top + margin, x1, frame.bottom - margin - 1);
    return PRect(x0, RowEdge(hi), x1, RowEdge(lo) - 1);
}

// Each step of the stack index moves the handle 8 pixels right, its own width, so phrases stacked
// at one position have handles side by side. The handle reaches from 9 pixels above the box to 3
// inside it; a negative index counts as 0.
PRect PhraseEditorElement2::PhraseHandlePosition(PhraseInstance* phrase)
{
    const PRect box = PhrasePosition(phrase);
    const int k = phrase != nullptr ? std::max(0, phrase->editorStackIndex) : 0;
    const float x = box.left + 8.0f * float(k);
    return PRect(x, box.top - 9, x + 8, box.top + 3);
}

// Must stay the same condition as `compact` in PhrasePosition, or icons would be placed for a box
// of the other kind.
bool PhraseEditorElement2::IsCompactTrackView() const
{
    return edit_mode == 1 && (daw_view_on || one_note_height <= 1.0f);
}

PRect PhraseEditorElement2::PhraseMagnetPosition(PhraseInstance* phrase)
{
    if (IsCompactTrackView() || IsTablatureMode(edit_mode))
        return kEmpty;
    return Slot(PhrasePosition(phrase), 1, icon_size);
}

PRect PhraseEditorElement2::PhraseLockPosition(PhraseInstance* phrase)
{
    if (IsCompactTrackView() || IsTablatureMode(edit_mode))
        return kEmpty;
    return Slot(PhrasePosition(phrase), (edit_flags & PE_DRUM_MAP) ? 1 : 2, icon_size);
}

PRect PhraseEditorElement2::PhraseMutePosition(PhraseInstance* phrase)
{
    const int s = icon_size;
    // Tablature has one icon slot in use, above the tablature box.
    if (IsTablatureMode(edit_mode))
        return Slot(PhrasePosition_GuitarTab(phrase), 1, s);
    if (edit_flags & PE_DRUM_MAP)
        return IsCompactTrackView() ? kEmpty : Slot(PhrasePosition(phrase), 1, s);
    if (IsCompactTrackView())
    {
        if (!phrase_editor_daw_display_mute)
            return kEmpty;
        const PRect box = PhrasePosition(phrase);
        // In the compact view the box fills the frame, so the icon goes inside its top-left corner
        // instead of above it.
        return PRect(box.left, box.top, box.left + float(s), box.top + float(s) + 1);
    }
    return Slot(PhrasePosition(phrase), 3, s);
}

PRect PhraseEditorElement2::PhraseAutoGeneratePosition(PhraseInstance* phrase)
{
    // These tests also rule out the cases in which PhraseMutePosition returns an empty box, so the
    // rectangle below can be hung on its right edge.
    if (IsCompactTrackView() || IsTablatureMode(edit_mode) || phrase == nullptr ||
        phrase->def.controller == nullptr)
        return kEmpty;
    const PRect mute = PhraseMutePosition(phrase);
    return PRect(mute.right, mute.top, mute.right + float(icon_size), mute.bottom);
}

PRect PhraseEditorElement2::PhraseNameRectangle(PhraseInstance* phrase)
{
    const PRect box = PhrasePosition(phrase);
    const float s = float(icon_size);
    // Leaves room for the icon slots to the left, plus a gap of 2: with 16-pixel icons the name
    // starts at 34, or at 18 in the drum map.
    const float indent = (edit_flags & PE_DRUM_MAP) ? s + 2 : 2 * s + 2;
    return PRect(box.left + indent, box.top - s, box.right, box.top);
}

// Supplies the numbers that the three history rectangles share. Both arrows take their size from
// the first image, and a missing image gives zero size.
void PhraseEditorElement2::HistoryGeometry(PhraseInstance* phrase, PRect& box, float& w, float& h,
                                           float& labelWidth)
{
    box = PhrasePosition(phrase);
    const PBufferWindow* arrow = history_arrow_images[0];
    w = arrow != nullptr ? float(arrow->BufferWidth()) : 0.0f;
    h = arrow != nullptr ? float(arrow->BufferHeight()) : 0.0f;
    labelWidth = phrase != nullptr ? phrase->editorHistoryLabelWidth : 0.0f;
}

PRect PhraseEditorElement2::PhraseHistoryRightArrowPosition(PhraseInstance* phrase)
{
    if (phrase == nullptr || phrase->ghostSource != nullptr)
        return kNone;
    PRect box;
    float w, h, L;
    HistoryGeometry(phrase, box, w, h, L);
    return PRect(box.right - w, box.top - h, box.right, box.top);
}

PRect PhraseEditorElement2::PhraseHistoryLeftArrowPosition(PhraseInstance* phrase)
{
    if (phrase == nullptr || phrase->ghostSource != nullptr)
        return kNone;
    PRect box;
    float w, h, L;
    HistoryGeometry(phrase, box, w, h, L);
    // The label width is measured back from the box's right edge and so takes in the right arrow.
    // With right edge 300, arrow width 10 and label width 80, the left arrow spans 210 to 220, the
    // right one 290 to 300, and the whole rectangle 210 to 300.
    return PRect(box.right - L - w, box.top - h, box.right - L, box.top);
}

PRect PhraseEditorElement2::PhraseHistoryRectangle(PhraseInstance* phrase)
{
    // A phrase linked to a ghost source shows no history, so the rectangle and both arrows
    // disappear together.
    if (phrase == nullptr || phrase->ghostSource != nullptr)
        return kNone;
    PRect box;
    float w, h, L;
    HistoryGeometry(phrase, box, w, h, L);
    return PRect(box.right - L - w, box.top - h, box.right, box.top);
}

PRect PhraseEditorElement2::PhraseResizeHandlePosition(PhraseInstance* phrase)
{
    if (phrase == nullptr || IsAudioPhrase(phrase))
        return kEmpty;
    const PRect box = PhrasePosition(phrase);
    // The handle lies within the box. On a box narrower than two handles it overlaps the front
    // handle, so the order in which callers test them matters.
    return PRect(box.right - resize_handle_width, box.top, box.right, box.bottom);
}

PRect PhraseEditorElement2::PhraseFrontResizeHandlePosition(PhraseInstance* phrase)
{
    if (phrase == nullptr || IsAudioPhrase(phrase))
        return kEmpty;
    const PRect box = PhrasePosition(phrase);
    return PRect(box.left, box.top, box.left + resize_handle_width, box.bottom);
}

// Fills only the outputs that are given; a null phrase or note leaves all of them as the caller
// set them.
void PhraseEditorElement2::NotePosition(PhraseInstance* phrase, PhraseNoteEvent* note, float* px0,
                                        float* py0, float* px1, float* py1)
{
    if (phrase == nullptr || note == nullptr)
        return;
    float left, width;
    GetEditorFrame(left, width);
    const PRect frame = Frame();
    const float bw = one_beat_width;
    const double start = double(phrase->Position()) + double(note->start) - double(view_start);
    float x0 = float(std::floor(TickPixels(start, bw) + left));
    float x1, y0, y1;

    if (edit_flags & PE_SINGLE_ROW)
    {
        // Pitch plays no part in a single row: all notes share its top and height, and without
        // PE_RHYTHM_NOTE_LENGTHS they have a fixed width of half the unit.
        const float unit = SingleRowHeight();
        x1 = (edit_flags & PE_RHYTHM_NOTE_LENGTHS) ? x0 + float(TickPixels(note->length, bw))
                                                   : x0 + std::floor(unit / 2);
        y0 = std::floor(frame.top + margin);
        y1 = y0 + unit - 2;
    }
    else
    {
        y0 = std::floor(RowEdge(note->renderedNote + 1));
        y1 = y0 + std::floor(one_note_height);
        // At row heights below one pixel the floor gives 0, so a note keeps at least one pixel
        // line.
        if (y1 == y0)
            y1 = y0 + 1;
        // Drum hits are drawn half a row height wide, independent of their length, and the overlap
        // lanes don't apply to them.
        if (edit_flags & PE_DRUM_MAP)
            x1 = x0 + std::floor(one_note_height * 0.5f);
        else
        {
            x1 = x0 + float(TickPixels(note->length, bw));
            const uint8_t overlap =
                (edit_flags & PE_ARRANGEMENT_VIEW) ? note->tabOverlapMarker : note->overlapMarker;
            // The high four bits hold the number of lanes and the low four this note's lane. With
            // 0x31 and a row height of 20, mode 1 gives lanes of 5 pixels and the note covers 5 to
            // 10 below the row's top.
            if (overlap != 0)
            {
                // A byte whose lane is not below its count (outside input)
                // stays inside its row.
                const int lanes = std::max(1, overlap >> 4);
                const int lane = std::min(overlap & 15, lanes - 1);
                if (overlap_display_mode == 1)
                {
                    const float h = std::floor(one_note_height * 0.75f / float(lanes));
                    y0 = y0 + float(lane) * h;
                    y1 = y0 + h;
                }
                else
                {
                    // In the other display modes the lane lowers only the top edge, so later lanes
                    // look like shorter notes with a common bottom. For 0x31 at height 20 the step
                    // is 3 pixels.
                    const float h = std::floor(one_note_height * 0.75f / float(lanes + 1));
                    y0 = y0 + float(lane) * h;
                }
            }
        }
    }
    // A very short note at a small zoom rounds to no width; one pixel keeps it visible.
    if (x1 == x0)
        x1 = x0 + 1;
    if (px0 != nullptr)
        *px0 = x0;
    if (py0 != nullptr)
        *py0 = y0;
    if (px1 != nullptr)
        *px1 = x1;
    if (py1 != nullptr)
        *py1 = y1;
}

// One pixel larger than the cursor on each side, so the cursor's outermost pixels fall within the
// frame.
PRect PhraseEditorElement2::SecondCursorFrame() const
{
    return PRect(second_cursor_left - 1, second_cursor_top - 1, second_cursor_right + 1,
                 second_cursor_bottom + 1);
}
