// The section context menu and the section's generation settings panel.
// Entries and buttons keep the section and its letter numbers, never the
// letters' records: undo, a preset or the host's state may replace the melody
// while they are open, so each action looks the section up first.
#include "MelodyEditorContext.h"

#include "MelodyEditorPanelPort.h"
#include "MenuModel.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PModifiers.h"
#include "UIButton.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UITextControl.h"

#include <cstdio>
#include <memory>

namespace
{

constexpr uint32_t kRemoveSelectedNotes = 0x72656D6F; // 'remo'
constexpr uint32_t kGenerateIcon = 0x666C7368;        // 'flsh'
constexpr uint32_t kMutateIcon = 0x64696365;          // 'dice'
constexpr unsigned kNormalTextToken = 0xF30000;
constexpr unsigned kToolHoverToken = 0xA30000;
// The generation settings layer opens to the right of the section's header.
constexpr int kOptionsLayerSide = 0;
constexpr float kRowsIndent = 20.0f;
// A right-button press draws every option anew; a left press moves them.
constexpr float kRandomMutation = 1.0f;
constexpr float kGentleMutation = 0.3f;
constexpr int kRightButton = 2;

// "'A'" for letter 1; '?' for a letter outside A..H.
const char* LetterText(char (&out)[8], int letter)
{
    // Numbers 1 to 26 map to 'A' to 'Z', so 2 gives 'B'. Letter 0, which marks a muted section,
    // gives '?', as does 27. The quoted text needs four bytes with its terminator and fits the
    // array of eight.
    const char c = letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
    std::snprintf(out, sizeof out, "'%c'", c);
    return out;
}

} // namespace

// Takes ownership of content: the element is deleted before the call returns, so the caller must
// not touch the panel or its controls afterwards.
void MelodyEditorPanelPort::OpenAnchoredModalLayer(UIElement* content, const PRect& anchor,
                                                   int side)
{
    delete content;
    Note("OpenAnchoredModalLayer", static_cast<int64_t>(anchor.left),
         static_cast<int64_t>(anchor.top), nullptr);
    (void)side;
}

PRect MelodyEditorContext::GetHeaderRectangleForSegment(Section* section)
{
    return m_port != nullptr ? m_port->HeaderRectangle(section) : PRect(0, 0, 40, 40);
}

// Builds the menu for the section as it stands now: its letters decide which entries appear and
// which letter the labels name. What an entry does is decided when it is chosen, through the check
// wrapped around each action by add. A section that is not in the melody gets an empty pop-up
// rather than null.
UIPopUp* MelodyEditorContext::BuildContextMenuForSegment(Section* section)
{
    auto menu = std::make_unique<MenuModel>();
    if (!HasSection(section))
        return new UIPopUp(std::move(menu));
    MelodyEditorSettings* model = Model();
    // A new section may take the address once this one is freed.
    const uint64_t serial = section->serial;
    // Copied for the labels and the tests below. The actions receive the section and read its
    // letters again, since these may have changed while the menu was open.
    const int motive = section->motive;
    const int rhythm = section->rhythm;
    char motiveText[8];
    char rhythmText[8];
    LetterText(motiveText, motive);
    LetterText(rhythmText, rhythm);

    // Every action runs only while the section is still in the melody.
    auto add = [&](const PString& label, std::function<void(Section*)> action)
    {
        MenuEntry* entry = menu->AddItem(new MenuEntry(label.String()));
        if (entry == nullptr)
            return;
        // The closure holds copies of the pointer, the serial and the action, because add's
        // parameters are gone by the time the entry is chosen. The section is passed on only when
        // address and serial both match.
        entry->SetAction(
            [this, section, serial, action](MenuEntry*)
            {
                if (HasSection(section, serial))
                    action(section);
            });
    };
    auto labelled = [](const char* head, const char* letter)
    {
        PString text(head);
        text += letter;
        return text;
    };

    // Motive 0 means muted, as set by "Mute Section" below. Such a section has no letter to
    // generate for, so the settings and generation entries are left out.
    if (motive > 0)
    {
        add(PString("Generation Settings..."),
            [this](Section* s)
            {
                if (m_port == nullptr)
                    return;
                // The panel and its anchor are worked out on choosing the entry, so they follow
                // edits made after the menu was built.
                m_port->OpenAnchoredModalLayer(PrepareSegmentOptionsMenu(s),
                                               GetHeaderRectangleForSegment(s), kOptionsLayerSide);
            });
        // With one letter for both parts, for example 2 and 2, all three entries name 'B'. With
        // motive 1 and rhythm 3 the labels name 'A' and 'C', and the combined entry is dropped
        // because no single letter covers both parts.
        if (motive == rhythm)
        {
            add(labelled("Generate New Motive For ", motiveText),
                [this](Section* s) { RegenerateShapeOnly(s); });
            add(labelled("Generate New Rhythm For ", motiveText),
                [this](Section* s) { RegenerateRhythmOnlyForSegment_ForceUsingSameNoteCount(s); });
            add(labelled("Generate New Motive And Rhythm For ", motiveText),
                [this](Section* s) { RegenerateShapeAndRhythm(s); });
        }
        else
        {
            add(labelled("Generate New Motive For ", motiveText),
                [this](Section* s) { RegenerateShapeOnly(s); });
            add(labelled("Generate New Rhythm For ", rhythmText),
                [this](Section* s) { RegenerateRhythmOnlyForSegment_ForceUsingSameNoteCount(s); });
        }
    }
    add(PString("Reset Variations"), [this](Section* s) { ResetTransformations(s); });
    // Muting sets both numbers to 0, so a muted section passes this test too and gets these two
    // entries.
    if (motive == rhythm)
    {
        add(PString("Render Motive With Variations"),
            [this](Section* s) { RenderMotiveWithVariations(s); });
        add(PString("Remove Unused Motives"), [this](Section* s) { RemoveUnusedMotives(s); });
    }
    menu->AddSeparatorItem();
    add(PString("Remove Selected Notes"),
        [this](Section*) { SendMessage(kRemoveSelectedNotes, false, 0); });
    add(PString("Remove Section"), [this](Section* s) { DeleteSegment(s); });
    if (motive > 0)
    {
        add(PString("Mute Section"),
            [this](Section* s)
            {
                // Both letters are cleared together, which keeps motive and rhythm equal for the
                // test above. The letters' own notes and options are not touched here, so other
                // sections naming them keep them.
                s->motive = 0;
                s->rhythm = 0;
                UpdateUIForNewMelody(true, true);
            });
        add(PString("Clone Motive"), [this](Section* s) { CloneSegment(s); });
    }
    add(PString("Duplicate Section"), [this](Section* s) { AddSegment(s, false); });
    add(PString("Duplicate Melody"), [this](Section*) { DuplicateMelody(); });
    add(PString("Split Section At Playback Position"),
        [this](Section* s)
        {
            // The position is read on choosing the entry, and the difference is taken in 64 bits
            // so that it cannot overflow. A section at 1024 with length 2048 and a pointer at 1536
            // gives offset 512, measured from the section's own start.
            const int pointer = m_port != nullptr ? m_port->TimelinePosition() : 0;
            const int64_t offset =
                static_cast<int64_t>(pointer) - Model()->SegmentPosition(s);
            // A pointer at or outside the section's edges splits nothing.
            if (offset <= 0 || offset >= s->length)
                return;
            SplitSegment(s, static_cast<int>(offset));
        });
    // The last section has nothing after it to glue: of four sections, those at index 0 to 2 get
    // the entry.
    if (model->IndexOfSegment(section) < model->CountSections() - 1)
        add(PString("Glue Section With Next"), [this](Section* s) { GlueSegment(s); });
    // Ownership of the model moves to the pop-up. The add helper refers to the local menu, so it
    // must not be called after this.
    return new UIPopUp(std::move(menu));
}

namespace
{

// A header button: a tool button with its label, a hover background and
// right presses reaching the action, which asks which button pressed it.
class SegmentHeaderButton : public UIButton
{
public:
    SegmentHeaderButton(const char* label, std::function<void(UIButton*)> action)
        : UIButton(label, std::move(action))
    {
    }
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override
    {
        // Stored before the base class handles the press, so the value is already in place if the
        // action runs during that call.
        pressedButtons = buttons;
        UIButton::MouseDown(point, buttons, clicks, modifiers);
    }
    // 1 for a press from code.
    int pressedButtons = 1;
};

int PressedButtons(UIButton* button)
{
    // A button of another type counts as a left press, so the mutate actions then take the gentle
    // amount.
    auto* header = dynamic_cast<SegmentHeaderButton*>(button);
    return header != nullptr ? header->pressedButtons : 1;
}

UIButton* HeaderButton(const char* label, uint32_t icon, const char* help, int side,
                       std::function<void(UIButton*)> action)
{
    auto* button = new SegmentHeaderButton(label, std::move(action));
    button->MakeToolButton(icon, icon, true, help, side, 0.8f, 0, 0);
    button->MakeHoverBackground(kToolHoverToken, side / 2, false);
    button->SetBehaviour(button->Behaviour() | kButtonRightButtonIgnored);
    return button;
}

UIElement* HeaderRow(PFont* font, const char* title, UIButton* generate, UIButton* mutate)
{
    auto* row = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    row->AddElement(new UIString(title, font, kNormalTextToken, true));
    row->AddElement(new UIElement(0, 10.0f, 10.0f, 1.0f, 1.0f, 0.0f, 0.0f));
    row->AddElement(generate);
    row->AddElement(mutate);
    return row;
}

} // namespace

// Builds a rhythm half and a motive half, each a header with two buttons above the rows for its
// letter's options. The rows come from GetRhythmOptionsUI and GetMelodyOptionsUI, which also keep
// pointers to their controls so that the header buttons can refresh them. An unknown section gives
// an empty panel, not null.
UIElement* MelodyEditorContext::PrepareSegmentOptionsMenu(Section* section)
{
    auto* panel = new UIElement(VERTICAL, "segmentoptions", 1.0f, 0.0f);
    if (!HasSection(section))
        return panel;
    PFont* font = PFontEngine::Default()->GetSystemHeaderFont();
    const int s = font != nullptr ? font->Ascent() + font->Descent() : 16;
    // The mutate buttons keep these numbers and ask the model for the options on each press,
    // because the options record may have been replaced since the panel was built.
    const int rhythmLetter = section->rhythm;
    const int motiveLetter = section->motive;
    const uint64_t serial = section->serial;

    // The section may go while the panel is open (a new one may take its
    // address): then the panel closes.
    auto live = [this, section, serial]()
    {
        if (HasSection(section, serial))
            return true;
        // Callers return at once on false, as the section they hold is no longer the one the panel
        // was opened for.
        if (m_port != nullptr)
            m_port->CloseTopModalLayer();
        return false;
    };

    char title[32];
    char letter[8];
    std::snprintf(title, sizeof title, "Rhythm %s", LetterText(letter, rhythmLetter));
    UIButton* generateRhythm = HeaderButton(
        "Generate Rhythm", kGenerateIcon,
        "Generate rhythm in this section\nSuper+click to regenerate motive and rhythm.", s,
        [this, section, live](UIButton*)
        {
            if (!live())
                return;
            // The two branches may work on different letters: a plain press renews the section's
            // rhythm letter, while a press with the modifier renews its motive letter, both notes
            // and rhythm. With motive 'A' and rhythm 'C' the first changes 'C' and the second 'A'.
            if ((p_modifiers() & kModifierControl) != 0)
                RegenerateShapeAndRhythm(section);
            else
                RegenerateRhythmOnlyForSegment(section);
        });
    UIButton* mutateRhythm = HeaderButton(
        "Mutate Rhythm", kMutateIcon,
        "Mutate rhythm parameters in this section\n\nRight click to set parameters randomly", s,
        [this, rhythmLetter, live](UIButton* button)
        {
            if (!live())
                return;
            if (NoteListWithOptions* options = Model()->GetOptions(rhythmLetter))
            {
                options->rhythm_options.Mutate(PressedButtons(button) == kRightButton
                                                   ? kRandomMutation
                                                   : kGentleMutation);
                // Mutate changes the stored options alone; without this call the rows would go on
                // showing the old values.
                UpdateRhythmOptionsUI(&options->rhythm_options);
            }
        });
    panel->AddElement(HeaderRow(font, title, generateRhythm, mutateRhythm));
    auto* rhythmRows = new UIElement(VERTICAL, "rhythmrows", 1.0f, 0.0f);
    rhythmRows->SetInsideMargins(kRowsIndent, 0.0f, 0.0f, 0.0f);
    if (NoteListWithOptions* options = Model()->GetOptions(rhythmLetter))
        if (UIElement* rows = GetRhythmOptionsUI(&options->rhythm_options))
            rhythmRows->AddElement(rows);
    panel->AddElement(rhythmRows);

    std::snprintf(title, sizeof title, "Motive %s", LetterText(letter, motiveLetter));
    UIButton* generateMelody = HeaderButton(
        "Generate Melody", kGenerateIcon,
        "Generate melody in this section\nSuper+click to regenerate motive and rhythm.", s,
        [this, section, motiveLetter, live](UIButton*)
        {
            if (!live())
                return;
            if ((p_modifiers() & kModifierControl) != 0)
                RegenerateShapeAndRhythm(section);
            else
                RegenerateShapeOnly(section);
            // The formula field shows the letter's new formula.
            NoteListWithOptions* options = Model()->GetOptions(motiveLetter);
            // The options are looked up again after the regeneration, which may have replaced the
            // record. The field is null once its rows have been destroyed, so both need a test.
            if (options != nullptr && formulaField != nullptr)
            {
                PanelLock lock(this);
                formulaField->SetText(options->melody_options.formula.String());
            }
        });
    UIButton* mutateMelody = HeaderButton(
        "Mutate Melody", kMutateIcon,
        "Mutate melody parameters in this section\n\nRight click to set parameters randomly", s,
        [this, motiveLetter, live](UIButton* button)
        {
            if (!live())
                return;
            if (NoteListWithOptions* options = Model()->GetOptions(motiveLetter))
            {
                options->melody_options.Mutate(PressedButtons(button) == kRightButton
                                                   ? kRandomMutation
                                                   : kGentleMutation);
                UpdateMelodyOptionsUI(&options->melody_options);
            }
        });
    panel->AddElement(HeaderRow(font, title, generateMelody, mutateMelody));
    auto* melodyRows = new UIElement(VERTICAL, "melodyrows", 1.0f, 0.0f);
    melodyRows->SetInsideMargins(kRowsIndent, 0.0f, 0.0f, 0.0f);
    if (NoteListWithOptions* options = Model()->GetOptions(motiveLetter))
        if (UIElement* rows = GetMelodyOptionsUI(&options->melody_options, section))
            melodyRows->AddElement(rows);
    panel->AddElement(melodyRows);
    // The font is released after the second header row, the last use of it here.
    if (font != nullptr)
        font->Release();
    return panel;
}
