#pragma once
// UIKeyboard: a horizontal piano keyboard over MIDI notes 0..127 that shows
// which notes are selected, colours and labels single keys and, when
// editable, toggles notes under the mouse. The chord voicing editor draws
// voicings on it; the scale control's help shows a one-octave read-only one.
//
// Notes, labels and colours outside 0..127 are ignored by every setter; the
// shown range is kept inside 0..127 and the height at 4 pixels or more, so
// that no key is zero pixels wide and no loop runs past the arrays.
//
// Threads: the window's thread (the owner holds the view-hierarchy lock).
#include "PColorSpace.h"
#include "UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class BasicChord;
class PMessage;
class PText2;
class Scale;
template <class T>
class TArray;

class UIKeyboard : public UIElement
{
public:
    static float minimum_height_in_units;
    static float maximum_height_in_units;
    static float delta_height_in_units;

    UIKeyboard(int minNote, int maxNote, int height, bool editable, PMessage* changeMessage);
    ~UIKeyboard() override;
    UIKeyboard(const UIKeyboard&) = delete;
    UIKeyboard& operator=(const UIKeyboard&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseUp(PPoint) override {}
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;

    // Key width W = h >> 2, black key width (3W) / 4, black key length
    // (2h) / 3; heights below 4 count as 4.
    void SetHeight(int height);
    // Clears note values, colours and texts (labels stay).
    void Reset();
    void SetSelectionColor(ui_color colour);
    // Both clamped into 0..127; a maximum below 12 shows the first octave.
    void SetMinMaxNote(int minimum, int maximum);
    void SetOctavePopupForRightClick(int lowestOffset, int highestOffset);
    void DisplayNotesBelowKeyboard() { m_notesBelow = true; }
    void AllowMouseWheelZoom() { m_wheelZoom = true; }
    void AllowMinimum2SelectedNotes() { m_atLeastTwo = true; }

    UIKeyboard* SetNotes(Scale* scale);
    UIKeyboard* SetNotes(BasicChord* chord);
    // 128 values.
    UIKeyboard* SetNotes(const signed char* values);
    // Bit k selects note minimum + k.
    UIKeyboard* SetNotes(short mask);
    short GetNotes() const;
    void SetNote(int note, bool on, bool invalidate, ui_color colour, const char* text);
    void SetBaseNote(int note, bool on);
    void SetBassNote(int note, bool on);
    void TurnOffNoteInAllOctaves(int note);
    void SetNoteLabel(int note, uint8_t label, bool allOctaves);
    // Every label and the label count back to 0; no redraw.
    void ClearNoteLabels();
    int GetNoteLabelCount() const { return m_labelCount; }
    // 0 for notes outside 0..127.
    int GetNoteVelocity(int note) const;
    uint8_t GetNoteLabel(int note) const;
    int CountSelectedNotes() const;
    void GetListOfNotesPressed(TArray<uint8_t>& notes) const;
    void GetLabelsForListOfNotesPressed(TArray<uint8_t>& labels) const;
    void ResetToMajor();
    void ResetToMinor();
    // Relative to the keyboard's top-left corner; 255 for none.
    uint8_t GetNoteUnderPoint(float x, float y) const;
    PRect GetInvalidateRectForNote(uint8_t) const { return m_frame; }

    int MinimumNote() const { return m_minNote; }
    int MaximumNote() const { return m_maxNote; }
    int Height() const { return m_height; }
    int WhiteKeyWidth() const { return m_whiteWidth; }
    int BlackKeyWidth() const { return m_blackWidth; }
    int BlackKeyLength() const { return m_blackLength; }
    int BaseNote() const { return m_baseNote; }
    int BassNote() const { return m_bassNote; }
    uint32_t LabelColour(int label) const;

    // 0 per-note texts, 1 octave names in the C keys, 3 label numbers, 4 note
    // names of labelled keys, 5 roman numerals on selected keys; others draw
    // no texts. The owner writes it directly.
    int display_mode = 0;
    bool editable = false;

    // Each gets the keyboard; the change callback runs after every toggle.
    std::function<void(UIKeyboard*)> on_change;
    std::function<void(UIKeyboard*)> on_secondary_click;
    std::function<void(UIKeyboard*)> on_locked_click;

private:
    void UpdateFrameWidth();
    uint32_t WhiteKeyColour(int note) const;
    uint32_t BlackKeyColour(int note, uint32_t* h1, uint32_t* h2, uint32_t* edge) const;
    void RenderKeyText(PBufferWindow* bitmap, int note, bool black, float left, float width,
                       float bottom, PText2& text);
    void OpenOctavePopup(PPoint point);

    uint8_t m_values[128] = {};
    uint8_t m_labels[128] = {};
    uint32_t m_colours[128] = {};
    char m_texts[128][8] = {};
    int m_labelCount = 0;
    uint32_t m_labelColours[14] = {};
    uint8_t m_baseNote = 255;
    uint8_t m_bassNote = 255;
    int m_whiteWidth = 0;
    int m_blackWidth = 0;
    int m_blackLength = 0;
    uint32_t m_selectionWhite = 0xF10000;
    uint32_t m_selectionBlack = 0xF10280;
    uint32_t m_baseWhite = 0xF10BF0;
    uint32_t m_baseBlack = 0xF10BF0;
    uint32_t m_bassWhite = 0xF10BB0;
    uint32_t m_bassBlack = 0xF10BB0;
    int m_minNote = 0;
    int m_maxNote = 0;
    int m_height = 0;
    bool m_wheelZoom = false;
    bool m_octavePopup = false;
    bool m_notesBelow = false;
    bool m_atLeastTwo = false;
    int m_popupMin = 48;
    int m_popupMax = 96;
    int m_lowestOffset = -1;
    int m_highestOffset = 1;
    std::unique_ptr<PMessage> m_message;
    std::unique_ptr<PText2> m_whiteText;
    std::unique_ptr<PText2> m_blackText;
    std::unique_ptr<PText2> m_belowText;
};
