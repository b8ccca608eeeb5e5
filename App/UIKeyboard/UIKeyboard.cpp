/*
 * Draws a piano keyboard and lets the user switch notes on and off by clicking. One array of 128
 * values, indexed by note number, holds the state: the setters fill it, a click changes one entry,
 * and drawing turns the entries into key colours and texts. All key sizes follow from the height,
 * and the width follows from the height and the octaves shown, so a new height or note range must
 * pass through the frame update. Drawing and hit testing both count from the start of the lowest
 * octave and must keep the same geometry. Several setters do not invalidate, so their callers ask
 * for the redraw.
 */
#include "UIKeyboard.h"

#include "BasicChord.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PGradientFill.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "Scale.h"
#include "TArray.h"
#include "UIPopUp.h"
#include "UIStandardPanels.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

// These limits and the step are multiples of UIElement::Unit(1), not pixels; MouseWheel reads them
// at each step.
float UIKeyboard::minimum_height_in_units = 4.0f;
float UIKeyboard::maximum_height_in_units = 12.0f;
float UIKeyboard::delta_height_in_units = 0.33f;

namespace
{

constexpr int kWhiteOffsets[7] = {0, 2, 4, 5, 7, 9, 11};
// The black keys of an octave: pitch class and the white-key boundary
// (counted in key widths from the octave's left edge) it sits on.
constexpr int kBlackNotes[5] = {1, 3, 6, 8, 10};
// Boundary 3 is absent because E and F have no black key between them: F# (6) sits on boundary 4,
// the right edge of the fourth white key.
constexpr int kBlackBoundaries[5] = {1, 2, 4, 5, 6};
constexpr uint32_t kKeyLine = 0xFFAAAAAAu;
constexpr uint32_t kBelowTextToken = 0xFF0000;
constexpr int kMinimumHeight = 4;

bool IsBlack(int note)
{
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

bool ValidNote(int note)
{
    return note >= 0 && note <= 127;
}

// Colours may be stored as tokens, so they are turned into real channel values before arithmetic
// or filling.
uint32_t Resolve(uint32_t colour)
{
    return ResolveColorToken(colour);
}

// A disabled keyboard draws every channel halfway to white, opaque.
uint32_t Disabled(uint32_t colour)
{
    // The average with 255 rounds down: a channel of 0 becomes 127 and 255 stays 255, so black
    // keys turn grey and white keys stay white.
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16})
        out |= ((((colour >> shift) & 0xFF) + 255) / 2) << shift;
    return out;
}

// The font size is fixed when the text is created, so callers discard the text and make a new one
// when a key width or the scale changes. Without a font engine the text gets a null font.
std::unique_ptr<PText2> MakeText(float size, uint32_t colour)
{
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine != nullptr ? engine->GetFont(nullptr, 0, size) : nullptr;
    auto text = std::make_unique<PText2>("", font, colour);
    // The text holds a reference of its own.
    if (font != nullptr)
        font->Release();
    return text;
}

} // namespace

UIKeyboard::UIKeyboard(int minNote, int maxNote, int height, bool isEditable,
                       PMessage* changeMessage)
    : UIElement(PRect(0, 0, 20, 20), "UIKeyboard", 0x40, 32, 64000, 20, 400, -2, 0),
      editable(isEditable)
{
    SetFlags(UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    if (changeMessage != nullptr)
        m_message = std::make_unique<PMessage>(*changeMessage);
    // The range must be set before SetHeight, which computes the frame width from it.
    m_minNote = std::clamp(minNote, 0, 127);
    m_maxNote = std::clamp(maxNote, 0, 127);
    SetHeight(height);
    // Only the odd labels 1, 3, ... 13 get a colour here, each with a hue shift 6 larger than the
    // one before; the even entries are left as they were.
    for (int k = 0; k < 7; k++)
        m_labelColours[2 * k + 1] = ChangeHueHSV(0xFFA040FFu, 6 * k);
}

UIKeyboard::~UIKeyboard() = default;

uint32_t UIKeyboard::LabelColour(int label) const
{
    return label >= 0 && label < 14 ? m_labelColours[label] : 0;
}

// Derives every key measure from the height with integer division. A height of 60 gives white keys
// 15 wide, black keys 11 wide and 40 long. The lower limit of 4 keeps the white width at 1 or
// more, which the divisions in GetNoteUnderPoint rely on.
void UIKeyboard::SetHeight(int height)
{
    m_height = std::max(height, kMinimumHeight);
    m_whiteWidth = m_height >> 2;
    m_blackWidth = (3 * m_whiteWidth) / 4;
    m_blackLength = (2 * m_height) / 3;
    // The key texts were made for the old widths; Render creates them again on the next draw.
    m_whiteText.reset();
    m_blackText.reset();
    UpdateFrameWidth();
    Invalidate(false);
}

// Only the right edge moves; the left edge and the frame's height stay as they are. The width must
// be recomputed first, since it comes from the preferred size.
void UIKeyboard::UpdateFrameWidth()
{
    CalculatePreferredSize();
    PRect frame = m_frame;
    frame.right = frame.left + m_preferredWidth;
    m_frame = frame;
}

void UIKeyboard::CalculatePreferredSize()
{
    // Whole octaves are counted, whatever notes the range begins and ends on: 50 to 83 covers
    // octaves 4 to 6, so 3 octaves and 21 white keys. A reversed range gives 0 rather than a
    // negative width.
    const int octaves = std::max(0, m_maxNote / 12 - m_minNote / 12 + 1);
    int width = 7 * m_whiteWidth * octaves;
    // Two top notes get a shortened last octave: 16 is an E, so only C, D and E remain and 4 of 7
    // keys are taken off; 17 is an F, so 3 are. Any other top note keeps the full octave's width.
    if (m_maxNote == 16)
        width -= 4 * m_whiteWidth;
    else if (m_maxNote == 17)
        width -= 3 * m_whiteWidth;
    float height = float(m_height);
    // Reserves one text line under the keys for the octave names that Render draws there.
    if (m_notesBelow)
    {
        PFontEngine* engine = PFontEngine::Default();
        if (engine != nullptr)
            height += engine->GetStandardStringHeight();
    }
    m_preferredWidth = float(std::max(width, 0));
    m_preferredHeight = height;
    m_minHeight = height;
    ApplyLayoutPostProcessing();
}

// Clears the values, colours and texts of all notes. Labels, the base note and the bass note
// survive.
void UIKeyboard::Reset()
{
    std::memset(m_values, 0, sizeof m_values);
    std::memset(m_colours, 0, sizeof m_colours);
    std::memset(m_texts, 0, sizeof m_texts);
    Invalidate(false);
}

// The selection colour for white keys is stored as given and resolved at drawing time, while the
// black, base and bass colours are computed now from its present value. Black keys use half of
// each channel: 0xFFA04060 becomes 0xFF502030.
void UIKeyboard::SetSelectionColor(ui_color colour)
{
    m_selectionWhite = colour;
    const uint32_t c = Resolve(colour);
    uint32_t black = c & 0xFF000000u;
    for (int shift : {0, 8, 16})
        black |= (((c >> shift) & 0xFF) / 2) << shift;
    m_selectionBlack = black;
    m_baseWhite = m_baseBlack = ui_color(c).ChangeHueRGB(-16);
    m_bassWhite = m_bassBlack = ui_color(c).ChangeHueRGB(-80);
}

void UIKeyboard::SetMinMaxNote(int minimum, int maximum)
{
    m_minNote = std::clamp(minimum, 0, 127);
    m_maxNote = std::clamp(maximum, 0, 127);
    // A top note in the lowest octave is raised to 11, so that octave is shown whole.
    if (m_maxNote < 12)
        m_maxNote = 11;
    UpdateFrameWidth();
}

// Keeps the current range as the fixed starting point for the popup. Offsets are applied to this
// copy and not to the range on show, so repeated choices do not add up.
void UIKeyboard::SetOctavePopupForRightClick(int lowestOffset, int highestOffset)
{
    m_octavePopup = true;
    m_popupMin = m_minNote;
    m_popupMax = m_maxNote;
    m_lowestOffset = lowestOffset;
    m_highestOffset = highestOffset;
}

// Marks the scale in entries 0 to 11 only, adding to what is already set. The base note keeps its
// octave, though.
UIKeyboard* UIKeyboard::SetNotes(Scale* scale)
{
    if (scale == nullptr)
        return this;
    const int root = scale->BaseNote();
    const int count = std::clamp(int(scale->noteCount), 0, Scale::kMaxNotes);
    for (int i = 0; i < count; i++)
    {
        // The second modulo brings negative sums into range: -1 gives 11. Root 62 with step 11 is
        // 73, which folds to 1.
        const int note = ((root + scale->notes[i]) % 12 + 12) % 12;
        m_values[note] = 1;
    }
    m_baseNote = ValidNote(root) ? uint8_t(root) : 255;
    Invalidate(false);
    return this;
}

// Adds the chord's rendered notes at their real pitch without clearing earlier ones; notes outside
// 0 to 127 are skipped.
UIKeyboard* UIKeyboard::SetNotes(BasicChord* chord)
{
    if (chord == nullptr)
        return this;
    const int count = std::clamp(int(chord->renderedCount), 0, BasicChord::kMaxRenderedNotes);
    for (int i = 0; i < count; i++)
        if (ValidNote(chord->renderedNotes[i]))
            m_values[chord->renderedNotes[i]] = 1;
    Invalidate(false);
    return this;
}

// Replaces all 128 values, so the array must hold that many. Negative entries count as off.
UIKeyboard* UIKeyboard::SetNotes(const signed char* values)
{
    if (values == nullptr)
        return this;
    for (int i = 0; i < 128; i++)
        m_values[i] = uint8_t(std::max<int>(values[i], 0));
    Invalidate(false);
    return this;
}

// Bit k stands for the note k semitones above the lowest note: with a lowest note of 48, mask 0x91
// (bits 0, 4 and 7) marks 48, 52 and 55. Everything else is cleared first. GetNotes reads the same
// twelve notes back.
UIKeyboard* UIKeyboard::SetNotes(short mask)
{
    Reset();
    for (int k = 0; k < 12; k++)
    {
        const int note = m_minNote + k;
        if (!ValidNote(note))
            break;
        m_values[note] = uint8_t((mask >> k) & 1);
        m_colours[note] = 0;
        m_texts[note][0] = 0;
        Invalidate(false);
    }
    return this;
}

short UIKeyboard::GetNotes() const
{
    short mask = 0;
    for (int k = 0; k < 12; k++)
    {
        const int note = m_minNote + k;
        if (ValidNote(note) && m_values[note] != 0)
            mask = short(mask | (1 << k));
    }
    return mask;
}

void UIKeyboard::SetNote(int note, bool on, bool invalidate, ui_color colour, const char* text)
{
    if (!ValidNote(note))
        return;
    m_values[note] = on ? 1 : 0;
    m_colours[note] = colour;
    if (text != nullptr && on)
    {
        // At most 7 bytes, never ending inside a UTF-8 character.
        size_t length = strnlen(text, 7);
        // Here the text goes on past the seventh byte. While the first dropped byte is a
        // continuation byte, the cut moves back to the start of that character: six ASCII letters
        // and a two-byte letter give length 6, not 7.
        if (length == 7 && text[7] != 0)
            while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80)
                length--;
        std::memcpy(m_texts[note], text, length);
        m_texts[note][length] = 0;
    }
    else
    {
        // Text and colour are cleared together when the note is off or the text is null. An empty
        // string, by contrast, keeps the colour.
        m_texts[note][0] = 0;
        m_colours[note] = 0;
    }
    if (invalidate)
        Invalidate(false);
}

void UIKeyboard::SetBaseNote(int note, bool on)
{
    // 255 means no base note; as it lies above 127, the drawing code's comparison with a note
    // number never matches it.
    m_baseNote = on && ValidNote(note) ? uint8_t(note) : 255;
}

void UIKeyboard::SetBassNote(int note, bool on)
{
    m_bassNote = on && ValidNote(note) ? uint8_t(note) : 255;
}

void UIKeyboard::TurnOffNoteInAllOctaves(int note)
{
    if (!ValidNote(note))
        return;
    // Starting at the pitch class reaches every octave: note 64 clears 4, 16, 28 and so on up to
    // 124. Colours and texts are kept.
    for (int n = note % 12; n < 128; n += 12)
        m_values[n] = 0;
}

void UIKeyboard::SetNoteLabel(int note, uint8_t label, bool allOctaves)
{
    if (!ValidNote(note))
        return;
    if (allOctaves)
        for (int n = note % 12; n < 128; n += 12)
            m_labels[n] = label;
    else
        m_labels[note] = label;
    // Counts calls and not labelled notes: labelling one note twice adds 2.
    m_labelCount++;
}

void UIKeyboard::ClearNoteLabels()
{
    std::memset(m_labels, 0, sizeof m_labels);
    m_labelCount = 0;
}

int UIKeyboard::GetNoteVelocity(int note) const
{
    return ValidNote(note) ? m_values[note] : 0;
}

uint8_t UIKeyboard::GetNoteLabel(int note) const
{
    return ValidNote(note) ? m_labels[note] : 0;
}

int UIKeyboard::CountSelectedNotes() const
{
    int count = 0;
    for (uint8_t value : m_values)
        if (value != 0)
            count++;
    return count;
}

// Appends in ascending order without clearing the list. GetLabelsForListOfNotesPressed walks the
// same way, so if both lists start empty and no value changes in between, equal indexes belong to
// the same note.
void UIKeyboard::GetListOfNotesPressed(TArray<uint8_t>& notes) const
{
    for (int n = 0; n < 128; n++)
        if (m_values[n] != 0)
            notes.AddItem(uint8_t(n));
}

void UIKeyboard::GetLabelsForListOfNotesPressed(TArray<uint8_t>& labels) const
{
    for (int n = 0; n < 128; n++)
        if (m_values[n] != 0)
            labels.AddItem(m_labels[n]);
}

// Marks the major scale on C in the lowest octave only and clears all other values; colours and
// texts stay.
void UIKeyboard::ResetToMajor()
{
    std::memset(m_values, 0, sizeof m_values);
    for (int n : {0, 2, 4, 5, 7, 9, 11})
        m_values[n] = 1;
    Invalidate(false);
}

void UIKeyboard::ResetToMinor()
{
    std::memset(m_values, 0, sizeof m_values);
    for (int n : {0, 2, 3, 5, 7, 8, 10})
        m_values[n] = 1;
    Invalidate(false);
}

// Maps a point relative to the frame to a note, or 255 for none. It finds the white key first,
// then moves to a black neighbour if the point is high enough and near that edge. With white keys
// 15 wide, black keys 11 wide and a lowest note of 48, x = 32 is 2 pixels into E (52): at y = 10
// the result is 51, at y = 50 it is 52.
uint8_t UIKeyboard::GetNoteUnderPoint(float x, float y) const
{
    const int w = m_whiteWidth;
    // Rejects values that do not fit an int before the conversion below, where they would be
    // undefined behaviour.
    if (w <= 0 || !std::isfinite(x) || !std::isfinite(y) || x < 0 || x >= 2.0e9f)
        return 255;
    const int xi = int(x);
    const int k = xi / (7 * w);
    const int xo = xi - 7 * w * k;
    const int i = std::min(xo / w, 6);
    const int d = xo % w;
    // The sum is 64-bit because a far-off x gives an octave index whose product with 12 can exceed
    // an int. Counting begins at the octave of the lowest note, so keys of that octave below the
    // lowest note can be hit too.
    const long long t = 12LL * (m_minNote / 12 + k) + kWhiteOffsets[i];
    const long long end = 12LL * (m_maxNote / 12 + 1);
    const int half = m_blackWidth >> 1;
    long long note = t;
    if (y < float(m_blackLength))
    {
        const int pc = int(t % 12);
        // C and F have no black key on their left, E and B none on their right; there the white
        // key keeps the whole width. At the top note the right edge also stays on the white key,
        // so no note above the range comes back.
        if (d < half)
            note = (pc == 0 || pc == 5) ? t : t - 1;
        else if (d >= w - half)
            note = (pc == 4 || pc == 11) ? t : (t < m_maxNote ? t + 1 : t);
    }
    if (note <= m_maxNote && note < end && note >= 0)
        return uint8_t(note);
    return 255;
}

void UIKeyboard::OpenOctavePopup(PPoint point)
{
    // Kept by the choice's closure until the menu closed.
    auto owned = std::make_shared<UIPopUp>();
    UIPopUp& menu = *owned;
    for (int i = m_lowestOffset; i <= m_highestOffset; i++)
    {
        char low[16];
        char high[16];
        BasicChord::GetNoteName(short(m_popupMin + 12 * i), low, nullptr, false);
        BasicChord::GetNoteName(short(m_popupMax + 12 * i), high, nullptr, false);
        char title[64];
        std::snprintf(title, sizeof title, "Display %s To %s", low, high);
        UIMenuItem* item = menu.AddItem(new UIMenuItem(title, uint32_t(0)));
        if (item == nullptr)
            continue;
        item->SetData(DataItem(i));
        // The mark goes to the offset whose low note is the one now shown.
        item->SetMarked(m_popupMin + 12 * i == m_minNote);
    }
    const UIElementRef self = WeakRef();
    UIWindowBase* window = Window();
    menu.Go2Async(point, window, this,
                  [this, owned, window, self](UIMenuItem* chosen)
                  {
                      // The choice arrives later, when the keyboard may have left the window. The
                      // weak reference is checked before any member is used; a null choice means
                      // nothing was picked.
                      if (chosen == nullptr || (window != nullptr && !window->HasElement(self)))
                          return;
                      const int i = chosen->Data().GetInt32();
                      SetMinMaxNote(m_popupMin + 12 * i, m_popupMax + 12 * i);
                      Invalidate(false);
                  });
}

// The order matters: a secondary click goes to the octave popup, then to its callback, and both
// work on a locked keyboard too. With neither set, it is handled like a primary click.
void UIKeyboard::MouseDown(PPoint point, int buttons, int, int)
{
    if (buttons >= 2 && m_octavePopup)
    {
        OpenOctavePopup(point);
        return;
    }
    if (buttons >= 2 && on_secondary_click)
    {
        // The callback is copied before the call, so it may replace or clear the member while it
        // runs.
        auto callback = on_secondary_click;
        callback(this);
        return;
    }
    if (!editable)
    {
        if (on_locked_click)
        {
            auto callback = on_locked_click;
            callback(this);
        }
        return;
    }
    const uint8_t note = GetNoteUnderPoint(point.x - m_frame.left, point.y - m_frame.top);
    if (note == 255)
        return;
    // Velocity grows with the distance from the top of the key, measured on that key's own length.
    // At y = 30 a white key 60 long gives 63 and a black key 40 long gives 95. Values under 21
    // become 20, so a click never stores 0, which would mean off.
    const float span = float(IsBlack(note) ? m_blackLength : m_height);
    int v = span > 0 ? int((point.y - m_frame.top) * 127.0f / span) : 127;
    if (v < 21)
        v = 20;
    // In the labelled modes only keys with a label from 1 to 13 react.
    if ((display_mode == 3 || display_mode == 4) && (m_labels[note] < 1 || m_labels[note] > 13))
        return;
    // With exactly two notes on, switching one of them off is refused and a hint is shown instead.
    if (m_atLeastTwo && CountSelectedNotes() == 2 && m_values[note] != 0)
    {
        if (m_window != nullptr)
            m_window->OpenStandardHelpLayer(PPoint(point.x, m_frame.top), UI_SIDE_ABOVE,
                                            PString("Please select at least 2 notes!"), nullptr, 0,
                                            nullptr);
        return;
    }
    m_values[note] = m_values[note] != 0 ? 0 : uint8_t(std::min(v, 127));
    Invalidate(false);
    // The window and weak reference are taken before the callback, since members may not be read
    // afterwards until the keyboard is known to be still there.
    UIWindowBase* window = Window();
    const UIElementRef self = WeakRef();
    if (on_change)
    {
        auto callback = on_change;
        callback(this);
        // The callback may have taken the keyboard out of its window.
        if (window != nullptr && !window->HasElement(self))
            return;
    }
    if (m_message != nullptr && m_window != nullptr)
    {
        // A copy is posted, so the stored message stays as the pattern for later clicks.
        PMessage copy(*m_message);
        m_window->PostMessage(&copy, GetContext());
    }
}

void UIKeyboard::MouseWheel(PPoint, float delta, int)
{
    if (!m_wheelZoom)
        return;
    const float unit = UIElement::Unit(1);
    if (unit <= 0)
        return;
    const float u = float(m_height) / unit;
    if (delta > 0)
    {
        // A step that would pass the limit is dropped, not shortened: at 11.8 units a step of 0.33
        // would give 12.13, so the height stays at 11.8.
        if (u + delta_height_in_units > maximum_height_in_units)
            return;
        SetHeight(int(UIElement::Unit(u + delta_height_in_units)));
    }
    else
    {
        if (u - delta_height_in_units < minimum_height_in_units)
            return;
        SetHeight(int(UIElement::Unit(u - delta_height_in_units)));
    }
    InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
}

// Later rules override earlier ones: selection, base note, bass note, then label colour in modes 3
// and 4. A colour set for the note itself keeps the base and bass colours away, but not the
// label's. Dimming comes last and so applies to whichever won.
uint32_t UIKeyboard::WhiteKeyColour(int note) const
{
    uint32_t colour = 0xFFFFFFFFu;
    const bool selected = m_values[note] != 0;
    if (selected)
        colour = m_colours[note] != 0 ? m_colours[note] : Resolve(m_selectionWhite);
    if (note == m_baseNote && m_colours[note] == 0)
        colour = Resolve(m_baseWhite);
    if (note == m_bassNote && m_colours[note] == 0)
        colour = Resolve(m_bassWhite);
    if ((display_mode == 3 || display_mode == 4) && m_labels[note] >= 1 && m_labels[note] <= 13)
    {
        colour = m_labelColours[m_labels[note]];
        if (selected)
            colour = SaturateColor(colour, 128);
    }
    if (!IsEnabled())
        colour = Disabled(colour);
    return colour;
}

// Returns the body colour and, through the pointers, the two ends of the gradient and the colour
// of the thin line beside it. All three pointers must be valid.
uint32_t UIKeyboard::BlackKeyColour(int note, uint32_t* h1, uint32_t* h2, uint32_t* edge) const
{
    uint32_t colour = 0xFF000000u;
    const bool selected = m_values[note] != 0;
    if (selected)
        colour = m_colours[note] != 0 ? m_colours[note] : Resolve(m_selectionBlack);
    if (note == m_baseNote && m_colours[note] == 0)
        colour = Resolve(m_baseBlack);
    if (note == m_bassNote && m_colours[note] == 0)
        colour = Resolve(m_bassBlack);
    if (!IsEnabled())
        colour = Disabled(colour);
    *h1 = OverlayColor(colour, 0x80FFFFFFu);
    *h2 = OverlayColor(colour, 0x30FFFFFFu);
    *edge = *h1;
    if (display_mode == 3 || display_mode == 4)
    {
        if (m_labels[note] >= 1 && m_labels[note] <= 13)
        {
            colour = m_labelColours[m_labels[note]];
            if (selected)
                colour = SaturateColor(colour, 128);
        }
        else
            colour = kKeyLine;
        *h1 = OverlayColor(colour, 0x80FFFFFFu);
        *h2 = OverlayColor(colour, 0x30FFFFFFu);
        *edge = *h1;
    }
    // Equal gradient ends make the inner area flat, and the line takes the former second colour.
    // For a note that is both base and bass, the next block runs on these results: the line ends
    // in the base colour, the inner area in the bass colour.
    if (note == m_baseNote)
    {
        *edge = *h2;
        *h1 = *h2 = Resolve(m_baseBlack);
    }
    if (note == m_bassNote)
    {
        *edge = *h2;
        *h1 = *h2 = Resolve(m_bassBlack);
    }
    return colour;
}

void UIKeyboard::RenderKeyText(PBufferWindow* bitmap, int note, bool black, float left, float width,
                               float bottom, PText2& text)
{
    const bool selected = m_values[note] != 0;
    const uint8_t label = m_labels[note];
    // The buffer is declared outside the switch because the shown pointer may refer to it until
    // SetText.
    char buffer[16];
    const char* shown = nullptr;
    uint32_t colour = 0xFF000000u;
    switch (display_mode)
    {
    case 0:
        if (m_texts[note][0] != 0)
            shown = m_texts[note];
        break;
    case 3:
    case 4:
        if (label >= 1 && label <= 13)
        {
            if (display_mode == 3)
                std::snprintf(buffer, sizeof buffer, "%d", label);
            else
                BasicChord::GetNoteNameWithoutOctave(short(note), buffer, nullptr, false);
            shown = buffer;
            colour = selected ? 0xFFFFFFFFu : 0xFF000000u;
        }
        break;
    case 5:
        if (selected)
        {
            const TArray<const char*>& numerals = Scale::RomanNumbers();
            const int s = note % 12;
            int c = 0;
            // The numeral is the note's position in the scale, found by counting the marked pitch
            // classes below it in entries 0 to 11, so the scale must be marked there. With C
            // major, note 67 has pitch class 7 and 0, 2, 4 and 5 below it, so it takes the entry
            // at index 4.
            for (int n = 0; n < s; n++)
                if (m_values[n] != 0)
                    c++;
            const int last = numerals.CountItems() - 1;
            c = last < 0 ? 0 : std::min(c, last);
            shown = last < 0 ? "" : numerals.ItemAt(c);
            colour = 0xFFFFFFFFu;
        }
        break;
    default:
        break;
    }
    if (shown == nullptr || shown[0] == 0)
        return;
    (void)black;
    text.SetText(shown);
    text.SetColor(colour);
    // Centres the text; one wider than the key starts at its left edge and runs over to the right.
    const float x = left + std::max(0.0f, std::floor((width - float(text.Width())) * 0.5f));
    text.Render(bitmap, PPoint(x, bottom - float(text.Height())));
}

void UIKeyboard::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr || m_minNote / 12 > m_maxNote / 12 || m_whiteWidth <= 0)
        return;
    const int w = m_whiteWidth;
    const int b = m_blackWidth;
    const float textScale = display_mode == 0 ? 1.0f : 0.7f;
    // The label size follows the display mode, which the owner may change.
    if (textScale != m_textScale)
    {
        m_whiteText.reset();
        m_blackText.reset();
        m_textScale = textScale;
    }
    if (m_whiteText == nullptr)
        m_whiteText = MakeText(float(w) * textScale, 0xFF000000u);
    if (m_blackText == nullptr)
        m_blackText = MakeText(float(b) * textScale, 0xFF000000u);
    const float top = m_frame.top;
    const float bottom = top + float(m_height);
    const float blackBottom = top + std::floor(0.66f * float(m_height));
    const int firstOctave = m_minNote / 12;
    const int lastOctave = m_maxNote / 12;
    // Within each octave the white keys come first, because the black ones overlap them. The last
    // black key ends inside its own octave, so the next octave does not paint over it.
    for (int octave = firstOctave; octave <= lastOctave; octave++)
    {
        const float x0 = m_frame.left + float(7 * w * (octave - firstOctave));
        for (int i = 0; i < 7; i++)
        {
            const int note = 12 * octave + kWhiteOffsets[i];
            if (note > m_maxNote)
                break;
            const float x = x0 + float(w * i);
            const uint32_t colour = WhiteKeyColour(note) | 0xFF000000u;
            p_bufferfill_rectangle(bitmap, PRect(x, top, x + w, bottom), 0, colour);
            p_bufferfill_rectangle(bitmap, PRect(x, top, x + 1, bottom), 0, kKeyLine);
            if (note % 12 == 0 && (display_mode == 1 || m_notesBelow))
            {
                char name[16];
                // Octave 5 is named 4, so note 60 reads C4.
                std::snprintf(name, sizeof name, "C%d", octave - 1);
                if (display_mode == 1)
                {
                    m_whiteText->SetText(name);
                    m_whiteText->SetColor(0xFF000000u);
                    const float tx =
                        x +
                        std::max(0.0f, std::floor((w - float(m_whiteText->Width())) * 0.5f + 0.5f));
                    m_whiteText->Render(bitmap, PPoint(tx, bottom - float(m_whiteText->Height())));
                }
                if (m_notesBelow)
                {
                    // This text uses the system font, whose size does not depend on the keys, so
                    // it is made once and survives a change of height.
                    if (m_belowText == nullptr)
                    {
                        PFontEngine* engine = PFontEngine::Default();
                        PFont* font = engine != nullptr ? engine->GetSystemFont() : nullptr;
                        m_belowText = std::make_unique<PText2>("", font);
                        if (font != nullptr)
                            font->Release();
                    }
                    const uint32_t resolved = Resolve(kBelowTextToken);
                    // A token that comes back unchanged was not resolved; black is used then.
                    m_belowText->SetColor(resolved == kBelowTextToken ? 0xFF000000u : resolved);
                    m_belowText->SetText(name);
                    const float tx =
                        x +
                        std::max(0.0f, std::floor((w - float(m_belowText->Width())) * 0.5f + 0.5f));
                    m_belowText->Render(bitmap, PPoint(tx, bottom + 3));
                }
            }
            RenderKeyText(bitmap, note, false, x, float(w), bottom, *m_whiteText);
        }
        for (int j = 0; j < 5; j++)
        {
            const int note = 12 * octave + kBlackNotes[j];
            if (note > m_maxNote)
                break;
            const float boundary = x0 + float(w * kBlackBoundaries[j]);
            const float l = boundary - float(b >> 1);
            const float r = boundary + float(b >> 1) + 1;
            uint32_t h1 = 0;
            uint32_t h2 = 0;
            uint32_t edge = 0;
            const uint32_t colour = BlackKeyColour(note, &h1, &h2, &edge) | 0xFF000000u;
            p_bufferfill_rectangle(bitmap, PRect(l, top, r, blackBottom), 0, colour);
            // Narrower keys stay plain, since the inset, a quarter of the width, would be 0. At
            // width 11 the inset is 2: the line is one pixel wide at 2, and the gradient runs from
            // 3 to 9.
            if (b >= 4)
            {
                const int q = b >> 2;
                const float y1 = top + std::floor(0.5f * float(q));
                const float y2 = blackBottom - float(2 * q);
                p_bufferfill_rectangle(bitmap, PRect(l + q, y1, l + q + 1, y2), 0, edge);
                p_fill_gradient_rectangle_all_channels(*bitmap, PRect(l + 1 + q, y1, r - q, y2),
                                                       PPoint(l, top), h1, PPoint(l, y2), h2);
            }
            RenderKeyText(bitmap, note, true, l, float(b), blackBottom, *m_blackText);
        }
    }
}
