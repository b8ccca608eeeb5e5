// The column left of the note area that names the rows: piano keys in the
// piano-roll views, drum instrument names in the drum-map view. Drawn by the
// drawing pass and by the vertical keyboard widget, which passes its own x,
// top and width.
#include "PhraseEditorElement2.h"

#include "internal/PhraseEditorRows.h"

#include "BasicChord.h"
#include "DrumMap.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "Scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Draws the column that names the rows, with its right edge at x + margin. RenderVerticalPianoRoll
// hands over to RenderVerticalDrumMapRoll in the drum-map view; otherwise it fills the keys and
// adds note names and scale-degree badges where the rows are high enough. Both store
// keyboard_label_width before they check the window, so a call with a null window still updates
// the width. They share note_label_text, so a font or plain-text setting changed for one label has
// to be put back.
struct KeyColours
{
    uint32_t body;
    uint32_t outOfRangeBody;
    uint32_t separator;
    uint32_t text;
};

constexpr KeyColours kBlackKey{0xFF111111u, 0xFF884444u, 0xFF999999u, 0xFFFFFFFFu};
constexpr KeyColours kWhiteKey{0xFFFFFFFFu, 0xFFFFAAAAu, 0xFFBBBBBBu, 0xFF000000u};
constexpr uint32_t kBadgeColour = 0xFF84C1FFu;
constexpr uint32_t kBadgeTextColour = 0xFF000000u;
// Kept free left of a drum name and also taken off the width the name may fill.
constexpr float kDrumNameMargin = 3.0f;

// Negative notes are out of range too: the test is on the unsigned 16-bit
// value.
bool InMIDIRange(int64_t note)
{
    // A note of -1 becomes 65535 and fails the same comparison as 128.
    return uint16_t(int16_t(note)) <= 127;
}

// The label's top so that it is centred in the row, rounded half up.
float LabelTop(float top, float h, int textHeight)
{
    // The row's last point is left out, since the piano keys have their separator there. In a row
    // 14 high, text 10 high gives 1.5, which rounds to 2 points below the top.
    return top + std::floor((h - 1.0f - float(textHeight)) / 2.0f + 0.5f);
}

// Copies at most size - 1 bytes and terminates: the labels built while
// drawing never run past their buffer, whatever a drum map names.
void AppendText(char* buffer, size_t size, const char* text)
{
    const size_t used = std::strlen(buffer);
    // The buffer must already be terminated, because its current length is measured first. A null
    // text or a full buffer leaves it unchanged.
    if (used + 1 >= size || text == nullptr)
        return;
    // strncat writes its terminator beyond the count, hence the extra 1: with 30 of 32 bytes used,
    // one more byte fits.
    std::strncat(buffer, text, size - used - 1);
}

} // namespace

// The row height sets the detail: below 1 nothing is drawn, up to 2 only the key bodies, above
// that separators and labels too. The color is used only by the drum names.
void PhraseEditorElement2::RenderVerticalPianoRoll(PBufferWindow* window, float x, float y,
                                                   float width, unsigned int color)
{
    if ((edit_flags & PE_DRUM_MAP) != 0)
    {
        // Names use the whole column the caller gives, not just the 48
        // points the drum column reports.
        RenderVerticalDrumMapRoll(window, x, y, 48.0f, color, width);
        return;
    }
    const float h = one_note_height;
    // Written as a negation so that a NaN height ends here as well.
    if (!(h >= 1.0f))
    {
        keyboard_label_width = 0.0f;
        return;
    }
    // Keys are up to six row heights long, within the given width: with a width of 48, rows 5 high
    // give 30 and rows 10 high give 48.
    float d = std::min(width, 6.0f * h);
    if (!std::isfinite(d) || d < 0.0f)
        d = 0.0f;
    keyboard_label_width = d;
    if (window == nullptr)
        return;
    const float right = x + margin;
    // The keys are anchored on the right, so shorter ones leave the gap on the left.
    const float left = right - d;
    // Has to precede the measuring below, as the badge size and label extents depend on the font.
    InitLabelTextFontForCurrentNoteHeightForPianoNotes();

    const double base = double(y) + double(Frame().Height()) - double(margin);
    // Narrowed to the key column, so a redraw that touches only the note area ends at the check
    // below.
    const PRect clip = window->ClippingRectangle() & PRect(left, y, right, window->clip.bottom);
    if (!clip.IsValidAndNotEmpty())
        return;

    // A one-point separator would take half or more of such a row, so only the bodies are filled,
    // without a gap.
    if (h <= 2.0f)
    {
        pe_rows::ForEachRow(base, h, note_area_offset, lowest_note, y, clip,
                            [&](int64_t note, float top, float bottom) {
                                const bool black =
                                    pe_rows::IsBlackPitchClass(pe_rows::PitchClass(note));
                                const KeyColours& keys = black ? kBlackKey : kWhiteKey;
                                p_bufferfill_rectangle(
                                    window, PRect(left, top, right, bottom), 0,
                                    InMIDIRange(note) ? keys.body : keys.outOfRangeBody);
                            });
        return;
    }

    PText2* label = note_label_text;
    int badgeWidth = 0;
    int badgeHeight = 0;
    if (show_scale_degrees != 0 && label != nullptr)
    {
        // Measured once and used for each badge, so the badges are equally wide whatever their
        // numeral.
        label->SetText("VII");
        label->GetExtents(&badgeWidth, &badgeHeight);
    }
    const TArray<const char*>& romans = Scale::RomanNumbers();

    pe_rows::ForEachRow(
        base, h, note_area_offset, lowest_note, y, clip, [&](int64_t note, float top, float bottom) {
            const int pitchClass = pe_rows::PitchClass(note);
            const bool black = pe_rows::IsBlackPitchClass(pitchClass);
            const KeyColours& keys = black ? kBlackKey : kWhiteKey;
            // Stops one point short of the row's bottom, which the separator then fills.
            p_bufferfill_rectangle(window, PRect(left, top, right, bottom - 1.0f), 0,
                                   InMIDIRange(note) ? keys.body : keys.outOfRangeBody);
            p_bufferfill_rectangle(window, PRect(left, bottom - 1.0f, right, bottom), 0,
                                   keys.separator);
            if (label == nullptr)
                return;
            const float rowHeight = bottom - top;

            // Pitch class 0 is named even when note names are off, which leaves one label per
            // octave.
            if (pitchClass == 0 || show_note_names != 0)
            {
                char name[32] = {};
                BasicChord::GetNoteName(short(note), name, &current_scale, true);
                int tw = 0;
                int th = 0;
                label->SetText(name);
                label->SetColor(keys.text);
                label->GetExtents(&tw, &th);
                label->Render(window, PPoint(right - float(tw) - 1.0f, LabelTop(top, rowHeight, th)));
            }

            if (show_scale_degrees == 0 || !current_scale.IncludesNote(short(pitchClass)))
                return;
            signed char accidental = 0;
            const int degree = current_scale.GetDegreeOf(short(pitchClass), &accidental);
            // A degree outside 0 to 11 or an empty numeral list gives no badge; the note name
            // above has been drawn by then.
            if (degree < 0 || degree > 11 || romans.CountItems() == 0)
                return;
            char text[32] = {};
            if (accidental == -1)
                AppendText(text, sizeof(text), "\u266D");
            else if (accidental == 1)
                AppendText(text, sizeof(text), "\u266F");
            // The index is held to the last numeral: with a list of seven, degree 9 would show the
            // seventh.
            AppendText(text, sizeof(text), romans.ItemAt(std::min(degree, romans.CountItems() - 1)));

            // A box with cut corners at the keys' left side.
            const float a = left;
            const float bw = float(badgeWidth);
            // The middle part is one point wider on each side than the strips above and below it.
            // With left at 0 and a width of 20 it spans 1 to 21 and the strips 2 to 20.
            p_bufferfill_rectangle(window, PRect(a + 1, top + 2, a + 1 + bw, top + rowHeight - 3), 0,
                                   kBadgeColour);
            p_bufferfill_rectangle(window, PRect(a + 2, top + 1, a + bw, top + 2), 0, kBadgeColour);
            p_bufferfill_rectangle(window, PRect(a + 2, top + rowHeight - 3, a + bw, top + rowHeight - 2),
                                   0, kBadgeColour);

            label->SetText(text);
            label->SetColor(kBadgeTextColour);
            int tw = 0;
            int th = 0;
            label->GetExtents(&tw, &th);
            PFont* previous = nullptr;
            if (tw > badgeWidth)
            {
                // Only labels wider than "VII" (an accidental in front) look
                // for a smaller font; the normal one comes back afterwards.
                PFont* fitted = PFontEngine::Default()->GetFontForWidthAndHeight(
                    text, badgeWidth, badgeHeight, "systembold", PFontStyle(1));
                if (fitted != nullptr)
                {
                    previous = label->Font();
                    // The extra reference keeps the normal font alive while the label holds the
                    // fitted one; it is given up once the font is back.
                    if (previous != nullptr)
                        previous->Acquire();
                    label->SetFont(fitted);
                    fitted->Release();
                    label->GetExtents(&tw, &th);
                }
            }
            // Half the spare width, rounded down: a text 15 wide in a badge of 20 starts 2 points
            // in.
            label->Render(window, PPoint(a + 1 + float((badgeWidth - tw) >> 1),
                                         LabelTop(top, rowHeight, th)));
            // Restored within the same row, because the next row's note name is measured and drawn
            // with this label.
            if (previous != nullptr)
            {
                label->SetFont(previous);
                previous->Release();
            }
        });
}

// Draws text only, no row backgrounds. The width determines keyboard_label_width, while nameRoom,
// if positive and finite, sets how far the names may reach to the left.
void PhraseEditorElement2::RenderVerticalDrumMapRoll(PBufferWindow* window, float x, float y,
                                                     float width, unsigned int color,
                                                     float nameRoom)
{
    const float h = one_note_height;
    if (!(h >= 1.0f))
    {
        keyboard_label_width = 0.0f;
        return;
    }
    float d = std::min(width, 6.0f * h);
    if (!std::isfinite(d) || d < 0.0f)
        d = 0.0f;
    keyboard_label_width = d;
    const float right = x + margin;
    // Called before the label is checked for null and before any name is measured.
    InitLabelTextFontForCurrentNoteHeight();
    if (window == nullptr || h <= 4.0f || note_label_text == nullptr)
        return;
    // Keeps the caller's three colour bytes and replaces the top one: 0x12345678 becomes
    // 0xA0345678.
    const uint32_t textColour = (color & 0xFFFFFFu) | 0xA0000000u;
    // Names start inside the column's left edge; longer ones lose their end
    // to "..." rather than their start to the edge.
    const float room = nameRoom > 0.0f && std::isfinite(nameRoom) ? nameRoom : width;
    const float nameLeft = right - room + kDrumNameMargin;
    // The margin and the one point kept free on the right come off the room. With a room of 120
    // and right at 200, names start no further left than 83 and may be 116 wide, which ends them
    // at 199.
    const int maxNameWidth = int(std::floor(room - kDrumNameMargin - 1.0f));
    PText2* label = note_label_text;
    drummap* map = DrumMap();

    // Drum names come from files: shown as they are, never read as markup.
    const bool wasPlain = label->IsPlain();
    label->SetPlain(true);
    const double base = double(y) + double(Frame().Height()) - double(margin);
    pe_rows::ForEachRow(
        base, h, note_area_offset, lowest_note, y, window->ClippingRectangle(),
        [&](int64_t note, float top, float bottom) {
            // The extra bytes leave space for the separator and the note name after a full-length
            // drum name.
            char text[drummap::kNameSize + 24] = {};
            if (map != nullptr)
            {
                const int index = map->NoteToShownIndex(uint8_t(note));
                drumpreset* entry = index >= 0 ? map->entries.ItemAt(index) : nullptr;
                if (entry != nullptr)
                {
                    // One byte longer than the field and zeroed, so a name that fills the field
                    // without a terminator still ends.
                    char name[drummap::kNameSize + 1] = {};
                    std::memcpy(name, entry->name, drummap::kNameSize);
                    AppendText(text, sizeof(text), name);
                }
            }
            if (show_note_names != 0)
            {
                // The separator appears only after a drum name; a row without one shows the note
                // name alone.
                if (text[0] != 0)
                    AppendText(text, sizeof(text), ": ");
                char name[32] = {};
                BasicChord::GetNoteName(short(note), name, &current_scale, true);
                AppendText(text, sizeof(text), name);
            }
            if (text[0] == 0 || maxNameWidth < 1)
                return;
            label->SetText(text);
            label->SetColor(textColour);
            int tw = 0;
            int th = 0;
            label->GetExtents(&tw, &th);
            if (tw > maxNameWidth)
            {
                // Measured again afterwards, because the right alignment below needs the shortened
                // width.
                label->LimitStringWidth(maxNameWidth, 0, false);
                label->GetExtents(&tw, &th);
            }
            // Names are aligned to the right, but do not start left of the margin.
            const float left = std::max(nameLeft, right - float(tw) - 1.0f);
            label->Render(window, PPoint(left, LabelTop(top, bottom - top, th)));
        });
    // Put back because the piano keys draw with the same label.
    label->SetPlain(wasPlain);
}
