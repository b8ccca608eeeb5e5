#pragma once
// UIChordController2: a one-line chord label edited in place. It shows the
// root (optionally with its octave), the chord name, an optional slash bass
// and an optional voicing name; a click on one of these opens its selector in
// a bubble below it, the wheel steps root or bass or switches Major and
// Minor. Every edit goes through SetChord(copy, true), which rebuilds the
// label and tells the owner through on_chord_changed.
//
// The selectors are built anew each time they open (UIChordSelectors.cpp),
// the interval builder of the chord-type selector in UIChordBuilder.cpp.
//
// Threads: the window's thread only; the control takes no locks except the
// window's while it refills the interval builder.
#include "BasicChord.h"
#include "Scale.h"
#include "UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PText2;
class UIButton;

// Option bits of the chord control.
using ChordControllerFlag = uint32_t;
inline constexpr ChordControllerFlag CHORD_CONTROLLER_OCTAVE = 0x1;
inline constexpr ChordControllerFlag CHORD_CONTROLLER_VOICING = 0x2;
inline constexpr ChordControllerFlag CHORD_CONTROLLER_ALWAYS_SHOW_VOICING = 0x4;
inline constexpr ChordControllerFlag CHORD_CONTROLLER_BASS = 0x8;
inline constexpr ChordControllerFlag CHORD_CONTROLLER_SPLIT_JOIN_HELP = 0x10;
inline constexpr ChordControllerFlag CHORD_CONTROLLER_SHORT_NAME = 0x20;
inline constexpr ChordControllerFlag CHORD_CONTROLLER_HIDE_MAJOR = 0x40;
inline constexpr ChordControllerFlag CHORD_CONTROLLER_DROP_HELP = 0x80;
inline constexpr ChordControllerFlag CHORD_CONTROLLER_MARK_OUT_OF_SCALE = 0x100;

// Colour token of the label of a chord outside the current scale.
inline constexpr uint32_t kChordOutOfScaleToken = 0x410000;

class UIChordController2 : public UIElement
{
public:
    explicit UIChordController2(ChordControllerFlag flags);
    ~UIChordController2() override;
    UIChordController2(const UIChordController2&) = delete;
    UIChordController2& operator=(const UIChordController2&) = delete;

    // Closes a selector bubble of this control that is still open: its
    // handlers point at the control and its chord.
    void DetachedFromWindow() override;
    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    // False while Alt is held, so that the element below gets the click.
    bool AcceptsMouseDown(PPoint point) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

    // Copies the chord and rebuilds the label; with notify calls
    // on_chord_changed (which may delete the control). Null is ignored.
    void SetChord(BasicChord* chord, bool notify);
    BasicChord* GetChord() { return &chord; }
    // The chord itself when absolute, else a copy made absolute (octave 5)
    // that lives until the next call.
    BasicChord* GetAbsoluteChord();
    // The external scale while it is in use, else the control's own.
    Scale* GetScale();
    void SetScale(Scale* newScale, bool notify);
    // The scale stays owned by the caller and must outlive its use here.
    void SetScaleExternal(Scale* newScale);
    void SetChordsHeight(float factor);

    // The four label areas in window coordinates; the voicing area is the
    // invalid rectangle without CHORD_CONTROLLER_VOICING.
    PRect NoteRect();
    PRect ChordRect();
    PRect BassRect();
    PRect VoicingRect();

    // The label texts as shown.
    const char* NoteText() const;
    const char* ChordText() const;
    const char* BassText() const;
    const char* VoicingText() const;
    bool IsOutOfScale() const { return out_of_scale; }
    ChordControllerFlag ControllerFlags() const { return flags; }
    float SpaceWidth() const { return space_width; }

    // Selectors, each a new group the caller owns (normally handed to the
    // bubble layer).
    UIElement* PrepareNoteSelector();
    UIElement* PrepareChordSelector();
    UIElement* PrepareBassSelector();
    UIElement* PrepareVoicingSelector();
    UIElement* PrepareOctaveSelector();
    // Empties group and fills it with the interval builder for the current
    // chord and scale.
    void RegenerateChordBuilder(UIElement* group);
    // The builder group of the chord-type selector built last (null before).
    UIElement* ChordBuilder() const { return chord_builder; }
    // The bubble opened last by a click, 0 when none.
    int32_t OpenBubble() const { return m_bubble; }

    // Owner callbacks, assigned directly.
    std::function<void(UIChordController2*)> on_chord_changed;
    std::function<void(UIChordController2*)> on_other_button;
    std::function<void(UIChordController2*)> on_double_click;
    std::function<void(UIChordController2*, PPoint, unsigned)> on_click;

    // Colours of the selectors (ARGB).
    uint32_t out_of_scale_hover = 0x40FF8080;
    uint32_t out_of_scale_text = 0xFFFF6666;
    uint32_t other_hover = 0x5080BBFF;

private:
    // Opens selector in a bubble below area and remembers the bubble.
    void OpenSelector(UIElement* selector, PRect area);
    void CloseOwnBubble();
    // Applies the chord named name from the chord database, keeping root,
    // bass, alterations, form, octave, place and voicing; false when the
    // name is unknown.
    bool ApplyChordType(const char* name);
    // Note and accidental buttons of the selectors.
    UIButton* MakeNoteButton(int value, bool bass);
    void AddAccidentalButtons(UIElement* group, bool bass);
    void StyleButton(UIButton* button, int style);
    PString RootLabel(int value, int alteration);

    BasicChord chord;
    Scale scale;
    Scale* external_scale = nullptr;
    bool use_external_scale = false;
    ChordControllerFlag flags = 3;
    std::unique_ptr<PText2> note_text;
    std::unique_ptr<PText2> chord_text;
    std::unique_ptr<PText2> bass_text;
    std::unique_ptr<PText2> voicing_text;
    bool hover_note = false;
    bool hover_chord = false;
    bool hover_voicing = false;
    bool hover_bass = false;
    float space_width = 0.0f;
    float chords_height = 1.0f;
    bool out_of_scale = false;
    BasicChord absolute_chord;
    UIElement* chord_builder = nullptr;
    // The bubble of the last click and its window.
    UIWindowBase* m_bubbleWindow = nullptr;
    int32_t m_bubble = 0;
};
