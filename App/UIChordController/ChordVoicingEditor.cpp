/*
 * Edits a chord voicing on a piano keyboard, either for one concrete chord or as a universal text
 * tried out on reference chords of three to seven notes. The constructor builds one of two element
 * trees around a shared menu row. Refresh renders the stored voicing onto the keyboard, and
 * KeyboardChanged goes the other way, turning pressed keys and their labels into an inversion
 * written to the owner's chord or string. Changes reported to the owner go through Notify, whose
 * callback may delete the editor, so no member may be used after it unless it returned true.
 */
#include "ChordVoicingEditor.h"

#include "ChordVoicingDB.h"
#include "MenuModel.h"
#include "PFontEngine.h"
#include "Scale.h"
#include "TArray.h"
#include "UIButton.h"
#include "UIKeyboard.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UITextControl.h"
#include "UIURLString.h"
#include "UIUniversalController.h"
#include "UIWindowBase.h"
#include "VoicingEditorText.h"

#include <algorithm>

using namespace voicing_text;

namespace
{

constexpr uint32_t kLabelColourToken = 0xFF0000;
// These values, the behaviours, the labels and m_extraButtons share one index i, and the matching
// reference note is kReferenceOffsets[i + 3], since the first three offsets belong to the triad.
constexpr int kExtensions[4] = {7, 9, 11, 13};
constexpr long long kExtraBehaviours[4] = {0x20001, 0x40001, 0x40001, 0x80001};
constexpr const char* kExtraLabels[4] = {"Add 7th", "Add 9th", "Add 11th", "Add 13th"};
constexpr const char* kUniversalHelp =
    "For universal voicing you need to define the voicing for chords\ncontaining 3, 4, 5, 6, 7 "
    "notes.\nThis is more general than editing voicing for a concrete chord.\nE.g. a 'Drop 2' "
    "voicing which means tranposing the second highest \nchord note down by an octave looks "
    "different for a Major or 7th chord.";

int ExtensionIndex(int extension)
{
    for (int i = 0; i < 4; i++)
        if (kExtensions[i] == extension)
            return i;
    return -1;
}

UIElement* Spacer(float maxWidth)
{
    return new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, maxWidth, 1, 1, 1, 0);
}

void ShowName(UIMenuField* field, const PString& text)
{
    if (field != nullptr)
        field->SetMenuLabel(BasicChord::GetInversionName(text).String());
}

} // namespace

// The chord, scale and voicing are kept as plain pointers, written through and not deleted here,
// so they must outlive the editor. The concrete mode works on the chord and the universal mode on
// the voicing string; handlers return early when the one they need is null.
ChordVoicingEditor::ChordVoicingEditor(bool concrete, BasicChord* chord, Scale* scale,
                                       PString* voicing, ChangeCallback onChange)
    : UIElement(VERTICAL, "ChordVoicingEditor", 1, 0), m_concrete(concrete), m_chord(chord),
      m_scale(scale), m_voicing(voicing), m_onChange(std::move(onChange))
{
    if (m_concrete)
        BuildConcrete();
    else
        BuildUniversal();
}

// A record on the stack of each running Notify call. It lets the call learn that the editor was
// destroyed without reading a member of it.
struct ChordVoicingEditor::NotifyFrame
{
    // Links to the frame of an enclosing Notify, because a callback can cause another notification
    // before it returns.
    NotifyFrame* outer = nullptr;
    bool deleted = false;
};

ChordVoicingEditor::~ChordVoicingEditor()
{
    // Every frame is marked, not just the innermost, as each enclosing Notify will also resume
    // after the editor is gone.
    for (NotifyFrame* frame = m_notifyFrames; frame != nullptr; frame = frame->outer)
        frame->deleted = true;
}

UIButton* ChordVoicingEditor::ExtraNoteButton(int extension) const
{
    const int i = ExtensionIndex(extension);
    return i >= 0 ? m_extraButtons[i] : nullptr;
}

// The number of tones above a triad, so callers add 3 to get a note count. Without the selector it
// comes from the chord: four notes give 1.
int ChordVoicingEditor::ShowValue() const
{
    if (m_show != nullptr)
        return std::clamp(m_show->GetValue(), 0, 4);
    return m_chord != nullptr ? m_chord->noteCount - 3 : 0;
}

// Returns false when the callback deleted the editor; the caller must then leave without touching
// any member. A missing callback counts as success.
bool ChordVoicingEditor::Notify(const PString& text)
{
    if (!m_onChange)
        return true;
    NotifyFrame frame;
    frame.outer = m_notifyFrames;
    // The frame is unlinked below, or the editor is gone when it returns
    // early; the optimiser cannot see the latter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    m_notifyFrames = &frame;
#pragma GCC diagnostic pop
    // A copy: the owner may replace the callback or delete the editor.
    auto callback = m_onChange;
    callback(text);
    // Reads the local frame and not a member, since the object may no longer exist at this point.
    if (frame.deleted)
        return false;
    m_notifyFrames = frame.outer;
    return true;
}

// Creates the menu field, and in universal mode also the Save button and the selector, so it has
// to run before FillMenu and before code that uses those controls.
UIElement* ChordVoicingEditor::BuildMenuRow()
{
    auto* row = new UIElement(HORIZONTAL, nullptr, 1, 0);
    m_menuField = new UIMenuField(new UIPopUp(), 3);
    m_menuField->callback = [this](UIMenuField*, UIMenuItem* item)
    {
        if (item != nullptr)
            VoicingChosen(item->Data().GetPString());
    };
    row->AddElement(m_menuField);
    if (!m_concrete)
    {
        m_saveButton = new UIButton("Save...", [this](UIButton*) { OpenSaveDialog(); });
        m_saveButton->AddLayoutRule_NoResize();
        row->AddElement(m_saveButton);
    }
    m_resetButton = new UIButton("Reset", [this](UIButton*) { ResetVoicing(); });
    m_resetButton->AddLayoutRule_NoResize();
    row->AddElement(m_resetButton);
    if (!m_concrete)
    {
        row->AddElement(Spacer(300));
        m_show = new UIUniversalController(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
        // The state values follow the ShowValue convention of note count minus 3: "+9th" is 2 and
        // stands for five notes.
        m_show->AddState("Triad", 0)
            ->AddState("+7th", 1)
            ->AddState("+9th", 2)
            ->AddState("+11th", 3)
            ->AddState("+13th", 4)
            ->SetLabel("Show:");
        m_show->SetHelpText("Edit voicing for more complex chords");
        m_show->AddLayoutRule_NoResize();
        m_show->on_change = [this](UIUniversalController* c, ui_action)
        { ShowChanged(c->GetValue()); };
        row->AddElement(m_show);
    }
    return row;
}

// The old items are removed first, so SaveAs can call this again after adding a voicing without
// doubling the list. Callers then look for a marked item and set the label themselves if there is
// none.
void ChordVoicingEditor::FillMenu(const char* current)
{
    UIPopUp* menu = m_menuField->Menu();
    menu->RemoveAllItems();
    if (chord_voicing_database != nullptr)
    {
        // A concrete chord passes its own note count to the database; the universal text is not
        // tied to one size and passes -1.
        const int count = m_concrete && m_chord != nullptr ? m_chord->noteCount : -1;
        chord_voicing_database->PrepareChordVoicingMenu(menu->Model(), count, current);
    }
    m_menuField->UpdateMenuLabel();
}

void ChordVoicingEditor::BuildConcrete()
{
    const PString name =
        m_chord != nullptr ? m_chord->GetShortNameUTF8(0, m_scale, false, false) : PString();
    AddElement(new UIString(PStringF("Edit Chord Voicing/Inversion For %s", name.String()).String(),
                            nullptr, kLabelColourToken, true));
    AddElement(BuildMenuRow());
    m_keyboard = new UIKeyboard(24, 83, int(UIElement::Unit(4.5f)), true, nullptr);
    m_keyboard->SetOctavePopupForRightClick(-2, 2);
    m_keyboard->DisplayNotesBelowKeyboard();
    m_keyboard->AllowMinimum2SelectedNotes();
    m_keyboard->on_change = [this](UIKeyboard*) { KeyboardChanged(); };
    m_keyboard->display_mode = 4;
    AddElement(m_keyboard);
    const PString text = m_chord != nullptr ? m_chord->GetUniversalVoicing() : PString();
    const PString current = BasicChord::GetInversionName(text);
    FillMenu(current.String());
    // An empty text is the closed position. A voicing with no marked menu item shows its own name,
    // or "Custom" when it has none; otherwise the label set by FillMenu stands.
    if (text.Length() == 0)
        m_menuField->SetMenuLabel("Closed");
    else if (m_menuField->Menu()->FindMarked() == nullptr)
        m_menuField->SetMenuLabel(current.Length() > 0 ? current.String() : "Custom");
    Refresh();
}

void ChordVoicingEditor::BuildUniversal()
{
    // The owner's string is filled in place, so opening the editor on an empty text already
    // changes it.
    if (m_voicing != nullptr && m_voicing->Length() == 0)
        *m_voicing = kNewUniversal;
    auto* title = new UIElement(HORIZONTAL, nullptr, 1, 0);
    title->AddElement(
        new UIString("Edit Chord Voicing/Inversion", nullptr, kLabelColourToken, true));
    auto* link = new UIURLString("(Universal)", true);
    // The link supplies its own window and frame, so this callback captures nothing of the editor.
    link->click_callback = [](UIURLString* l)
    {
        UIWindowBase* window = l->Window();
        if (window == nullptr)
            return;
        const PRect f = l->Frame();
        window->OpenStandardHelpLayer(PPoint((f.left + f.right) / 2, f.bottom), UI_SIDE_BELOW,
                                      PString(kUniversalHelp), nullptr, 0, nullptr);
    };
    title->AddElement(link);
    AddElement(title);
    AddElement(BuildMenuRow());
    m_keyboard = new UIKeyboard(24, 83, int(UIElement::Unit(4.5f)), true, nullptr);
    m_keyboard->SetOctavePopupForRightClick(-2, 2);
    m_keyboard->DisplayNotesBelowKeyboard();
    m_keyboard->AllowMinimum2SelectedNotes();
    m_keyboard->on_change = [this](UIKeyboard*) { KeyboardChanged(); };
    m_keyboard->display_mode = 3;
    AddElement(m_keyboard);

    auto* extra = new UIElement(HORIZONTAL, nullptr, 1, 0);
    extra->SetMinimumViewDistance(0);
    extra->AddElement(Spacer(64000));
    extra->AddElement(new UIString("Add Extra Note:", true));
    extra->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 10, 10, 1, 1, 0, 0));
    PString text = m_voicing != nullptr ? *m_voicing : PString();
    for (int i = 0; i < 4; i++)
    {
        const int extension = kExtensions[i];
        // The extension is captured by value because the callback runs long after the loop
        // variable is gone.
        auto* button = new UIButton(kExtraLabels[i],
                                    [this, extension](UIButton*) { ExtraNoteToggled(extension); });
        button->SetBehaviour(kExtraBehaviours[i]);
        button->AddLayoutRule_NoResize();
        button->SetHelpText(PString(kExtraLabels[i]) +
                            " note even if the chord does not include that note.");
        button->GetDataItem() = DataItem(extension);
        button->SetState(BasicChord::InversionIncludesExtraNote(text, extension) ? 1 : 0);
        m_extraButtons[i] = button;
        extra->AddElement(button);
    }
    AddElement(extra);

    const PString name = BasicChord::GetInversionName(text);
    FillMenu(name.String());
    if (m_menuField->Menu()->FindMarked() == nullptr)
        m_menuField->SetMenuLabel(name.String());
    // A leading '*' marks a voicing edited on the keyboard; only such a text can be saved when the
    // editor opens.
    m_saveButton->SetEnabled(text.String()[0] == '*');
    // The selector is set before the refresh, which reads it to choose the size of the reference
    // chord.
    m_show->SetValue(InitialShowValue(text));
    Refresh();
}

// Builds a chord on note 60 from the reference offsets and applies the universal text to it. With
// duplicated set, the voicing is applied again in the form that renders doubled notes. The result
// is a separate chord, so callers can clear its voicing without changing the stored text.
BasicChord ChordVoicingEditor::ReferenceChord(int noteCount, bool duplicated) const
{
    // The upper bound is the size of the notes array.
    noteCount = std::clamp(noteCount, 1, 7);
    short notes[7];
    for (int i = 0; i < noteCount; i++)
        notes[i] = short(60 + kReferenceOffsets[i]);
    BasicChord chord(nullptr, noteCount, notes, 0, -1, 1);
    chord.MakeAbsolute();
    const PString text = m_voicing != nullptr ? *m_voicing : PString();
    chord.SetUniversalVoicing(text);
    if (duplicated)
        chord.SetUniversalVoicingButRenderDuplicatedNotes(chord.GetUniversalVoicing());
    return chord;
}

// Takes the labels from the closed chord and the pressed keys from the voiced one. The labels are
// more than decoration: KeyboardChanged reads them back together with the keys to build the
// inversion.
void ChordVoicingEditor::ShowChord(BasicChord& voiced, const BasicChord& closed)
{
    m_keyboard->Reset();
    m_keyboard->ClearNoteLabels();
    const int tones = std::min<int>(closed.renderedCount, 7);
    for (int i = 0; i < tones; i++)
        m_keyboard->SetNoteLabel(closed.renderedNotes[i], uint8_t(2 * i + 1), true);
    // A switched-on extra note is not among the tones of the closed chord, so its key gets its
    // label here. For the 9th, i is 1 and the offset index is 4.
    if (!m_concrete)
        for (int i = 0; i < 4; i++)
            if (m_extraButtons[i] != nullptr && m_extraButtons[i]->State() != 0)
                m_keyboard->SetNoteLabel(60 + kReferenceOffsets[i + 3], uint8_t(kExtensions[i]),
                                         true);
    // The voiced notes: every sounding copy the voicing asks for.
    voiced.RenderNotes(m_scale);
    // The bound keeps the loop inside the voicedNotes array.
    const int count = std::clamp<int>(voiced.voicedCount, 0, BasicChord::kMaxVoicedNotes);
    for (int i = 0; i < count; i++)
        m_keyboard->SetNote(voiced.voicedNotes[i], true, true, 0, nullptr);
}

void ChordVoicingEditor::Refresh()
{
    if (m_concrete)
    {
        if (m_chord == nullptr)
            return;
        // The owner's chord itself is set to render doubled notes, so that each copy appears on
        // the keyboard.
        m_chord->SetUniversalVoicingButRenderDuplicatedNotes(m_chord->GetUniversalVoicing());
        // Clearing the voicing on a copy gives the closed position for the labels and leaves the
        // owner's voicing in place.
        BasicChord closed(*m_chord);
        closed.SetUniversalVoicing(PString());
        closed.RenderNotes(m_scale);
        ShowChord(*m_chord, closed);
        return;
    }
    const int n = ShowValue() + 3;
    BasicChord voiced = ReferenceChord(n, true);
    BasicChord closed = ReferenceChord(n, false);
    closed.SetUniversalVoicing(PString());
    closed.RenderNotes(m_scale);
    ShowChord(voiced, closed);
}

void ChordVoicingEditor::KeyboardChanged()
{
    TArray<uint8_t> notes;
    TArray<uint8_t> labels;
    m_keyboard->GetListOfNotesPressed(notes);
    m_keyboard->GetLabelsForListOfNotesPressed(labels);
    PressedKey keys[128];
    // Notes and labels are read as parallel lists, and the bound matches the size of keys.
    const int count = std::min(notes.CountItems(), 128);
    for (int i = 0; i < count; i++)
        keys[i] = PressedKey{notes.ItemAt(i), labels.ItemAt(i)};
    int bases[7];
    int tones = 7;
    if (m_concrete)
    {
        if (m_chord == nullptr)
            return;
        BasicChord closed(*m_chord);
        closed.SetUniversalVoicing(PString());
        closed.RenderNotes(m_scale);
        tones = std::clamp<int>(m_chord->noteCount, 0, 7);
        // All seven bases are filled even for a smaller chord by repeating its last note: closed
        // notes 60, 64, 67 give 60, 64, 67, 67, 67, 67, 67. A chord that renders nothing falls
        // back to 60.
        for (int t = 0; t < 7; t++)
            bases[t] = closed.renderedCount > 0
                           ? closed.renderedNotes[std::min(t, int(closed.renderedCount) - 1)]
                           : 60;
    }
    else
        for (int t = 0; t < 7; t++)
            bases[t] = 60 + kReferenceOffsets[t];
    const int show =
        m_show != nullptr ? ShowValue() : (m_chord != nullptr ? m_chord->noteCount - 3 : 0);
    PString inversion = BuildInversion(keys, count, bases, tones, show);
    if (m_concrete)
    {
        // The new inversion is merged into a copy of the text, which is renamed before it goes
        // back to the chord. The bass note is set after that, as it depends on the new voicing. No
        // refresh follows, because the keyboard already shows what the user pressed.
        PString text = m_chord->GetUniversalVoicing();
        BasicChord::ReplaceInversionInUniversalInv(text, inversion);
        text = RenameCustom(text);
        m_chord->SetUniversalVoicing(text);
        m_chord->AutoSetBassNoteAfterVoicingChange(m_scale);
        m_menuField->SetMenuLabel("Custom");
        (void)Notify(text);
        return;
    }
    if (m_voicing == nullptr)
        return;
    BasicChord::ReplaceInversionInUniversalInv(*m_voicing, inversion);
    // The mark is added only once, so further key presses do not pile up asterisks; the menu label
    // changes along with it.
    if (m_voicing->String()[0] != '*')
    {
        *m_voicing = PString("*") + *m_voicing;
        ShowName(m_menuField, *m_voicing);
    }
    // Set before the notification, after which the button may no longer exist.
    m_saveButton->SetEnabled(true);
    (void)Notify(*m_voicing);
}

void ChordVoicingEditor::VoicingChosen(const PString& text)
{
    if (m_concrete)
    {
        if (m_chord == nullptr)
            return;
        m_chord->SetUniversalVoicing(text);
        m_chord->AutoSetBassNoteAfterVoicingChange(m_scale);
    }
    else
    {
        if (m_voicing == nullptr)
            return;
        *m_voicing = text;
        // A text picked from the menu starts again at the triad, and there is no edit to save yet.
        m_show->SetValue(0);
        m_saveButton->SetEnabled(false);
    }
    // The refresh uses members, so it runs only if the editor outlived the callback.
    if (Notify(text))
        Refresh();
}

void ChordVoicingEditor::ResetVoicing()
{
    if (m_concrete)
    {
        if (m_chord == nullptr)
            return;
        // An empty voicing means the closed position. The refresh comes before the notification
        // here, so the result of Notify can be ignored.
        m_chord->SetUniversalVoicing(PString());
        m_chord->AutoSetBassNoteAfterVoicingChange(m_scale);
        m_menuField->Menu()->UnmarkAllItems();
        m_menuField->SetMenuLabel("Closed");
        Refresh();
        (void)Notify(m_chord->GetUniversalVoicing());
        return;
    }
    if (m_voicing == nullptr)
        return;
    *m_voicing = kNewUniversal;
    m_menuField->Menu()->UnmarkAllItems();
    ShowName(m_menuField, *m_voicing);
    // "Triad" before the refresh, so that the keyboard shows the triad.
    m_show->SetValue(0);
    Refresh();
    (void)Notify(*m_voicing);
}

// Changes the size of the reference chord on view and not the voicing: the extended inversion is
// local and serves only to set the buttons.
void ChordVoicingEditor::ShowChanged(int value)
{
    if (m_concrete || m_voicing == nullptr)
        return;
    value = std::clamp(value, 0, 4);
    const int n = value + 3;
    const PString inversion = ExtendForNoteCount(*m_voicing, n);
    for (int i = 0; i < 4; i++)
    {
        // An extension the shown chord already contains cannot be added. At "+9th" the value is 2,
        // so the 7th and 9th are disabled and the 11th and 13th stay available.
        const bool enabled = value < i + 1;
        m_extraButtons[i]->SetEnabled(enabled);
        // Disabled buttons are also switched off. This has to happen before ShowChord, which
        // labels a key for each button that is on.
        m_extraButtons[i]->SetState(
            enabled && BasicChord::InversionIncludesExtraNote(inversion, kExtensions[i]) ? 1 : 0);
    }
    // Every sounding copy, as the refresh shows them: without the doubled
    // notes the next key would write the inversion without them.
    BasicChord voiced = ReferenceChord(n, true);
    BasicChord closed = ReferenceChord(n, false);
    closed.SetUniversalVoicing(PString());
    closed.RenderNotes(m_scale);
    ShowChord(voiced, closed);
}

// Switching a note on leaves the text as it is: the refresh only labels the key, and the note
// enters the voicing when the user presses it. Switching it off takes it out of both the keyboard
// and the text.
void ChordVoicingEditor::ExtraNoteToggled(int extension)
{
    const int i = ExtensionIndex(extension);
    if (m_concrete || m_voicing == nullptr || i < 0)
        return;
    if (m_extraButtons[i]->State() == 0)
    {
        // The offset is reduced to its pitch class, so an offset of 14 would clear note 2 in each
        // octave.
        m_keyboard->TurnOffNoteInAllOctaves(kReferenceOffsets[i + 3] % 12);
        m_keyboard->Invalidate(false);
        // Passes the note count now on view along with the extension, so the removal refers to the
        // chord size the user sees.
        BasicChord::RemoveExtraNoteFromInversionInUniversalInv(*m_voicing, extension,
                                                               ShowValue() + 3);
    }
    Refresh();
}

void ChordVoicingEditor::OpenSaveDialog()
{
    UIWindowBase* window = Window();
    if (m_concrete || m_voicing == nullptr || window == nullptr)
        return;
    auto* group = new UIElement(VERTICAL, nullptr, 1, 0);
    auto* field = new UITextControl("Name:", -1, 0x4E3);
    field->SetText(ProposedSaveName(*m_voicing).String(), "Voicing");
    group->AddElement(field);
    // The dialog may outlive the editor: it checks that the editor is still
    // in the window before saving.
    const UIElementRef self = WeakRef();
    window->OpenStandardModalLayer(
        m_saveButton->Frame(), UI_SIDE_BELOW, group, "Save voicing",
        UIWindowBase::ModalButtons(UIWindowBase::MODAL_BUTTON_OK |
                                   UIWindowBase::MODAL_BUTTON_CANCEL),
        0,
        [window, self, field]()
        {
            if (!window->HasElement(self))
                return;
            // The reference was taken from this editor, so its element can be cast back to this
            // class.
            static_cast<ChordVoicingEditor*>(self.element)->SaveAs(field->Text());
        },
        true, false, false, false, -1, -1, nullptr, nullptr);
}

void ChordVoicingEditor::SaveAs(const char* typedName)
{
    if (m_concrete || m_voicing == nullptr)
        return;
    *m_voicing = SavedText(typedName, *m_voicing);
    const PString name = BasicChord::GetInversionName(*m_voicing);
    // The database receives its own copy, so later edits of the owner's string do not change the
    // saved entry.
    if (chord_voicing_database != nullptr)
        chord_voicing_database->AddVoicing(new PString(*m_voicing), "");
    // Refilled after the voicing was added, so that the new entry can be found and marked under
    // its name. Without a database the menu is empty and the label is set by hand.
    FillMenu(name.String());
    if (m_menuField->Menu()->FindMarked() == nullptr)
        m_menuField->SetMenuLabel(name.String());
}

UIElement* BuildChordVoicingEditorElement(bool concrete, BasicChord* chord, Scale* scale,
                                          PString* voicing,
                                          std::function<void(PString const&)> on_change)
{
    return new ChordVoicingEditor(concrete, chord, scale, voicing, std::move(on_change));
}

void OpenChordVoicingEditorLayer(UIWindowBase* window, bool concrete, BasicChord* chord,
                                 Scale* scale, PString* voicing, PPoint at, UISide side,
                                 std::function<void()> on_close,
                                 std::function<void(PString const&)> on_change)
{
    if (window == nullptr)
        return;
    UIElement* editor = BuildChordVoicingEditorElement(concrete, chord, scale, voicing, on_change);
    // The layer is anchored to a rectangle of no size at the given point and has no buttons of its
    // own; changes reach the owner while the editor is open.
    const layer_id id = window->OpenStandardModalLayer(
        PRect(at.x, at.y, at.x, at.y), side, editor, nullptr, UIWindowBase::MODAL_BUTTON_NONE, 0,
        nullptr, true, false, false, false, -1, -1, nullptr, nullptr);
    if (id == 0 || !on_close)
        return;
    // The layer record may be changed only while the view hierarchy is locked, so the close
    // callback is attached between lock and unlock.
    if (!window->LockViewHierarchy())
        return;
    // Looked up again by its id, because the layer may have closed before the lock was taken. The
    // callback holds a copy of on_close, as it runs after this function has returned.
    if (layer_info* layer = window->LayerByID(id))
        layer->closeCallback = [on_close](layer_id) { on_close(); };
    window->UnlockViewHierarchy();
}
