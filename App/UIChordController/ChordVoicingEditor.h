#pragma once
// The chord voicing editor: a keyboard on which the user draws in which
// octaves the tones of a chord sound. Concrete mode edits one chord's
// voicing in place; universal mode edits a caller's universal voicing text
// (3 to 7 notes at once) shown on the reference chord C E G B D F A above
// middle C, with "Show:", the extra-note buttons and "Save..." into the
// chord-voicing database (an empty menu and a save that stores nothing
// while there is none).
//
// The editor element holds its handlers' state; the chord, the scale and the
// voicing text stay the caller's and must outlive it. Window's thread only.
#include "BasicChord.h"
#include "PString.h"
#include "UIElement.h"
#include "UIStandardPanels.h"

#include <functional>

class Scale;
class UIButton;
class UIKeyboard;
class UIMenuField;
class UIMenuItem;
class UIUniversalController;
class UIWindowBase;

class ChordVoicingEditor : public UIElement
{
public:
    using ChangeCallback = std::function<void(PString const&)>;

    ChordVoicingEditor(bool concrete, BasicChord* chord, Scale* scale, PString* voicing,
                       ChangeCallback onChange);
    ~ChordVoicingEditor() override;

    // The handlers, as the controls call them.
    void KeyboardChanged();
    void VoicingChosen(const PString& text);
    void ResetVoicing();
    void ShowChanged(int value);
    // After the extension's button toggled itself.
    void ExtraNoteToggled(int extension);
    void OpenSaveDialog();
    // The dialog's OK.
    void SaveAs(const char* typedName);
    void Refresh();

    bool IsConcrete() const { return m_concrete; }
    UIKeyboard* Keyboard() const { return m_keyboard; }
    UIMenuField* MenuField() const { return m_menuField; }
    UIButton* SaveButton() const { return m_saveButton; }
    UIButton* ResetButton() const { return m_resetButton; }
    UIUniversalController* ShowSelector() const { return m_show; }
    // The button of extension 7, 9, 11 or 13; null in concrete mode.
    UIButton* ExtraNoteButton(int extension) const;
    int ShowValue() const;
    // The caller's universal text (null in concrete mode or without one).
    const PString* VoicingText() const { return m_voicing; }

private:
    void BuildConcrete();
    void BuildUniversal();
    UIElement* BuildMenuRow();
    void FillMenu(const char* current);
    // The reference chord of n notes with the universal text applied.
    BasicChord ReferenceChord(int noteCount, bool duplicated) const;
    // Keyboard reset and relabelled from a rendered chord; labels from the
    // closed chord's notes and, in universal mode, the extra notes.
    void ShowChord(BasicChord& voiced, const BasicChord& closed);
    // False when the owner deleted the editor from the callback: the caller
    // must then return without touching it.
    [[nodiscard]] bool Notify(const PString& text);

    // One frame per notification in progress, marked when the editor goes.
    struct NotifyFrame;
    NotifyFrame* m_notifyFrames = nullptr;

    bool m_concrete = true;
    BasicChord* m_chord = nullptr;
    Scale* m_scale = nullptr;
    PString* m_voicing = nullptr;
    ChangeCallback m_onChange;
    UIKeyboard* m_keyboard = nullptr;
    UIMenuField* m_menuField = nullptr;
    UIButton* m_saveButton = nullptr;
    UIButton* m_resetButton = nullptr;
    UIUniversalController* m_show = nullptr;
    UIButton* m_extraButtons[4] = {};
};

// The editor's element (the caller owns it). In universal mode an empty
// voicing text first becomes the default.
UIElement* BuildChordVoicingEditorElement(bool concrete, BasicChord* chord, Scale* scale,
                                          PString* voicing,
                                          std::function<void(PString const&)> on_change);

// Shows the editor in a bubble at a zero-size rectangle at `at` on the
// window; on_close runs when that bubble goes.
void OpenChordVoicingEditorLayer(UIWindowBase* window, bool concrete, BasicChord* chord,
                                 Scale* scale, PString* voicing, PPoint at, UISide side,
                                 std::function<void()> on_close,
                                 std::function<void(PString const&)> on_change);
