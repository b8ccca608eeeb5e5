/*
 * Shows a scale as two header texts and turns clicks, wheel steps and menu choices into a new
 * Scale value. Edits made here end in SetScale, which copies the scale, refreshes both texts and
 * then runs the owner's callback. A click builds a selector and opens it as a modal layer whose id
 * stays in m_bubble. The selector's choices go through ChooseAndClose, which sets the scale first
 * and removes the layer second. Painting and hit testing use the same text widths, so they stay
 * aligned.
 */
#include "UIScaleController2.h"

#include "BasicChord.h"
#include "MusicControlSupport.h"
#include "PText2.h"
#include "ScaleDB.h"
#include "UIBorder.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UIKeyboard.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIStandardPanels.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <cstdio>

using namespace musiccontrol;

namespace
{

constexpr uint32_t kHoverBackground = 0xA30000;
constexpr uint32_t kNormalTextToken = 0xF30000;
constexpr uint32_t kScaleKeyboardColour = 0xFF0094FFu;

// The index is clamped, so in a 12-entry table -1 reads entry 0 and 14 reads entry 11. An empty
// table or a null entry gives an empty string, never null.
const char* TableName(const TArray<const char*>& table, int index)
{
    const int count = table.CountItems();
    if (count <= 0)
        return "";
    const char* name = table.ItemAt(std::clamp(index, 0, count - 1));
    return name != nullptr ? name : "";
}

int PitchClass(int note)
{
    // The C++ remainder keeps the sign, so -1 % 12 is -1; adding 12 gives 11, and the second
    // remainder folds sums of 12 or more back.
    return ((note % 12) + 12) % 12;
}

// Every occurrence of from replaced by to.
PString ReplaceAll(const PString& text, const char* from, const char* to)
{
    std::string s(text.String());
    const std::string f(from);
    const std::string t(to);
    // The search resumes behind the inserted text, so a replacement containing the searched word
    // is not matched again. The searched word must not be empty.
    for (size_t at = s.find(f); at != std::string::npos; at = s.find(f, at + t.size()))
        s.replace(at, f.size(), t);
    return PString(s.c_str());
}

UIElement* Row(float distance = -1.0f)
{
    auto* row = new UIElement(HORIZONTAL, nullptr, 1, 0);
    if (distance >= 0)
        row->SetMinimumViewDistance(distance);
    return row;
}

} // namespace

// Reads chord_notation on each call: 1 picks sharps, 0 the combined names, any other value flats.
// A label already set keeps its spelling until SetScale accepts a different scale.
const char* UIScaleController2::RootName(int root)
{
    if (chord_notation == 1)
        return TableName(Scale::NotesWithSharpUTF8(), root);
    if (chord_notation == 0)
        return TableName(Scale::NotesWithSharpAndFlatUTF8(), root);
    return TableName(Scale::NotesWithFlatUTF8(), root);
}

UIScaleController2::UIScaleController2(bool rootOnly, bool readOnly)
    : UIElement(kControlFlags, 1, 64000, 1, 64000, -2, 0), m_rootOnly(rootOnly),
      m_readOnly(readOnly)
{
    // The text holds a single blank first so that the gap between the names can be measured in the
    // header font.
    m_noteText = MakeHeaderText(" ");
    m_spaceWidth = TextWidth(*m_noteText);
    m_noteText->SetText("C#/Db");
    m_scaleText = MakeHeaderText("Major");
    AddLayoutRule_NoResize();
}

UIScaleController2::~UIScaleController2() = default;

void UIScaleController2::DetachedFromWindow()
{
    // The bubble's buttons call back into this control: it goes first.
    UIWindowBase* window = m_window;
    // The id is cleared before the removal, so code that runs during it already finds no open
    // bubble.
    const int32_t bubble = m_bubble;
    m_bubble = 0;
    if (window != nullptr && bubble != 0)
        window->RemoveLayer(bubble, true, false);
    UIElement::DetachedFromWindow();
}

const char* UIScaleController2::NoteText() const
{
    return m_noteText->Text();
}

const char* UIScaleController2::ScaleText() const
{
    return m_scaleText->Text();
}

void UIScaleController2::SetScale(Scale* newScale, bool notify)
{
    if (newScale == nullptr || scale.SameAs(newScale))
        return;
    scale = *newScale;
    // The texts change before the callback runs, so an owner reading them there sees the new
    // scale.
    m_noteText->SetText(RootName(scale.BaseNote()));
    m_scaleText->SetText(scale.name);
    Invalidate(false);
    InvalidateLayout();
    if (notify && on_scale_changed)
    {
        // The local copy keeps the function alive if it replaces on_scale_changed or deletes the
        // control; no member is touched after the call.
        auto callback = on_scale_changed;
        callback(this);
    }
}

PRect UIScaleController2::NoteRect()
{
    // With the frame at 100, a note text 30 wide and a blank of 5, this area covers 100 to 130 and
    // ScaleRect starts at 135; the blank belongs to neither.
    PRect rect = m_frame;
    rect.right = rect.left + TextWidth(*m_noteText);
    return rect;
}

PRect UIScaleController2::ScaleRect()
{
    if (m_rootOnly)
        return PRect(0, 0, -1, -1);
    PRect rect = m_frame;
    rect.left = m_frame.left + TextWidth(*m_noteText) + m_spaceWidth;
    return rect;
}

void UIScaleController2::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const bool disabled = !IsEnabled();
    m_noteText->SetColor(TextColour(m_hoverNote, disabled));
    m_noteText->Render(bitmap, DrawingPoint(*this, m_frame.left, m_frame.top), 1);
    if (m_rootOnly)
        return;
    m_scaleText->SetColor(TextColour(m_hoverScale, disabled));
    // Must stay the same sum as in ScaleRect, or clicks and hovering would miss the drawn name.
    const float x = m_frame.left + TextWidth(*m_noteText) + m_spaceWidth;
    m_scaleText->Render(bitmap, DrawingPoint(*this, x, m_frame.top), 1);
}

void UIScaleController2::CalculatePreferredSize()
{
    m_preferredWidth =
        TextWidth(*m_noteText) + (m_rootOnly ? 0.0f : TextWidth(*m_scaleText)) + m_spaceWidth;
    m_preferredHeight = StandardButtonHeight();
    ApplyLayoutPostProcessing();
}

void UIScaleController2::MouseDown(PPoint point, int, int, int)
{
    if (!IsEnabled() || m_readOnly)
        return;
    if (NoteRect().Contains(point))
        OpenSelector(NoteRect(), PrepareNoteSelector());
    else if (!m_rootOnly && ScaleRect().Contains(point))
        OpenSelector(ScaleRect(), PrepareScaleSelector());
}

void UIScaleController2::OpenSelector(PRect area, UIElement* selector)
{
    // This method has to dispose of the selector when there is no window to open it in.
    if (m_window == nullptr)
    {
        delete selector;
        return;
    }
    m_bubble = m_window->OpenStandardModalLayer(area, UI_SIDE_BELOW, selector, nullptr,
                                                UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr, true,
                                                false, false, false, -1, -1, nullptr, nullptr);
}

// Runs inside a handler of an element in the bubble, so the bubble is removed last. Window, layer
// id and a weak reference are copied first, because the owner's callback may delete this control;
// after it, m_bubble is written only if the window still has the element. A null scale makes
// SetScale return at once, which leaves just the closing.
void UIScaleController2::ChooseAndClose(Scale* chosen)
{
    UIWindowBase* window = m_window;
    const int32_t bubble = m_bubble;
    const UIElementRef self = WeakRef();
    SetScale(chosen, true);
    if (window == nullptr)
        return;
    // The callback may have taken the control (and with it the bubble) away.
    if (window->HasElement(self))
        m_bubble = 0;
    if (bubble != 0)
        window->RemoveLayer(bubble, true, true);
}

void UIScaleController2::ChooseNamedAndClose(const char* name)
{
    Scale found;
    // FindScale reports success with 0. The name may belong to an element of the bubble, so it is
    // not used once ChooseAndClose has run.
    if (scale_database != nullptr && name != nullptr && scale_database->FindScale(name, &found) == 0)
    {
        // Picking Dorian while the root is 2 keeps 2, whatever root the database entry carries.
        found.SetBaseNote(scale.BaseNote());
        ChooseAndClose(&found);
        return;
    }
    ChooseAndClose(nullptr);
}

void UIScaleController2::AddFollowCheckBox(UIElement* group)
{
    if (chords_follow_scale == nullptr)
        return;
    group->AddElement(new UIBorder(BORDER_SEPARATOR_HORIZONTAL, 1, 64000));
    // The handler captures the pointer rather than the control, so the integer must outlive the
    // check box.
    int* target = chords_follow_scale;
    auto* box = new UICheckBox("Chords follow scale changes",
                               [target](UIButton* b) { *target = b->State(); });
    box->SetState(*target);
    group->AddElement(box);
}

UIElement* UIScaleController2::PrepareNoteSelector()
{
    auto* group = new UIElement(VERTICAL, nullptr, 1, 0);
    UIElement* row = Row(0);
    const float radius = StandardButtonHeight() / 2;
    for (int i = 0; i < 12; i++)
    {
        auto* button = new UIButton(RootName(i),
                                    [this, i](UIButton*)
                                    {
                                        // SetScale compares with the member, so editing that in
                                        // place would look like no change and skip the callback.
                                        // The copy is taken at the click and starts from the scale
                                        // current then.
                                        Scale copy = scale;
                                        copy.SetBaseNote(short(i));
                                        ChooseAndClose(&copy);
                                    });
        button->MakeHoverBackground(kHoverBackground, int(radius), false);
        row->AddElement(button);
    }
    group->AddElement(row);
    AddFollowCheckBox(group);
    return group;
}

UIElement* UIScaleController2::PrepareScaleSelector()
{
    // Unfilled places in the shorter rows are null, which ends the inner loop early; the row of
    // seven ends with the array.
    static const char* const kRows[4][7] = {
        {"Major", "Harmonic Major", "Melodic Major"},
        {"Minor", "Harmonic Minor", "Melodic Minor"},
        {"Ionian", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Aeolian", "Locrian"},
        {"Major Set", "Minor Set", "Major+Minor Set"},
    };
    auto* group = new UIElement(VERTICAL, nullptr, 1, 0);
    for (int r = 0; r < 4; r++)
    {
        UIElement* row = Row(r >= 2 ? 0.0f : -1.0f);
        for (const char* name : kRows[r])
        {
            if (name == nullptr)
                break;
            const char* label = name;
            // Only the caption differs; the button still looks up Major or Minor. Comparing
            // pointers works because name is read from this same table.
            if (r == 0 && name == kRows[0][0])
                label = "Natural Major";
            else if (r == 1 && name == kRows[1][0])
                label = "Natural Minor";
            const PString scaleName(name);
            auto* button = new UIButton(
                label, [this, scaleName](UIButton*) { ChooseNamedAndClose(scaleName.String()); });
            button->MakeHoverBackground(kHoverBackground, -1, true);
            row->AddElement(button);
        }
        group->AddElement(row);
    }
    auto* field = new UIMenuField(nullptr, "Select Other...", -1, nullptr, 0,
                                  [this](UIMenuField*, UIMenuItem* item)
                                  {
                                      // The item's label serves as the database key, so menu
                                      // labels have to be names FindScale knows.
                                      if (item != nullptr)
                                          ChooseNamedAndClose(item->Label());
                                  });
    field->SetSizeLimits(10, 300, 10, 50, -2, 0);
    field->SetHelpText("Select a scale from the menu");
    if (scale_database != nullptr)
        scale_database->PrepareMenuItems(field->Menu()->Model(), p_fourcc("scal"), nullptr, 1,
                                         nullptr);
    UIElement* row = Row();
    row->AddElement(field);
    group->AddElement(row);
    AddFollowCheckBox(group);
    return group;
}

void UIScaleController2::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    if (!IsEnabled() || transit == 0 || m_readOnly)
        return;
    if (transit == UI_TRANSIT_EXITED)
    {
        m_hoverNote = false;
        m_hoverScale = false;
        if (message == nullptr)
            UICursor::SetTo(kCursorArrow, m_window);
        Invalidate(false);
        return;
    }
    const bool note = NoteRect().Contains(point);
    const bool name = !m_rootOnly && ScaleRect().Contains(point);
    if (note != m_hoverNote || name != m_hoverScale)
    {
        m_hoverNote = note;
        m_hoverScale = name;
        Invalidate(false);
    }
}

void UIScaleController2::MouseWheel(PPoint point, float delta, int)
{
    if (!IsEnabled() || m_readOnly)
        return;
    if (NoteRect().Contains(point))
    {
        Scale copy = scale;
        const int root = scale.BaseNote();
        // One step per event whatever the size of delta. The ends wrap: down from 0 gives 0 + 11 =
        // 11, up from 11 gives 11 - 11 = 0.
        int next = delta < 0 ? root - 1 : root + 1;
        if (delta < 0 && next < 0)
            next = root + 11;
        else if (delta >= 0 && next >= 12)
            next = root - 11;
        copy.SetBaseNote(short(next));
        SetScale(&copy, true);
        return;
    }
    // Outside the note area the direction does not matter: Harmonic Major becomes Harmonic Minor
    // and back. A name with neither word stays as it is.
    const std::string name(scale.name.String());
    PString wanted;
    if (name.find("Major") != std::string::npos)
        wanted = ReplaceAll(scale.name, "Major", "Minor");
    else if (name.find("Minor") != std::string::npos)
        wanted = ReplaceAll(scale.name, "Minor", "Major");
    else
        return;
    // The lookup fills a separate object, so a name the database lacks leaves the current scale
    // untouched.
    Scale found;
    if (scale_database == nullptr || scale_database->FindScale(wanted.String(), &found) != 0)
        return;
    found.SetBaseNote(scale.BaseNote());
    SetScale(&found, true);
}

void UIScaleController2::HelpWillShow(PPoint)
{
    char text[512];
    if (m_rootOnly)
    {
        const char* root = TableName(Scale::NotesWithSharpAndFlatUTF8(), PitchClass(scale.BaseNote()));
        std::snprintf(text, sizeof text,
                      m_readOnly ? "[b]Root note[/b] is %s"
                                 : "[b]Root note[/b] is %s\n\nClick on the root note set it, or "
                                   "use the mouse wheel",
                      root);
    }
    else
    {
        const PString name = scale.GetLongName();
        std::snprintf(text, sizeof text,
                      m_readOnly ? "[b]Scale[/b] is %s"
                                 : "[b]Scale[/b] is %s\n\nClick on the root note or scale name to "
                                   "set them",
                      name.String());
    }
    auto* group = new UIElement(VERTICAL, nullptr, 1, 0);
    const float margin = UIElement::Unit(0.8f);
    group->SetInsideMargins(margin, margin, margin, margin);
    group->AddElement(new UIString(text, nullptr, kNormalTextToken, true));
    auto* keyboard = new UIKeyboard(0, 11, int(UIElement::Unit(3)), false, nullptr);
    keyboard->SetSelectionColor(kScaleKeyboardColour);
    keyboard->SetName("scalekb");
    keyboard->Reset();
    const int root = scale.BaseNote();
    const int count = std::clamp(int(scale.noteCount), 0, Scale::kMaxNotes);
    // Each entry of notes is taken as a step above the root and folded onto keys 0 to 11: a step
    // of 4 on root 9 is 13 and lights key 1.
    for (int i = 0; i < count; i++)
        keyboard->SetNote(PitchClass(scale.notes[i] + root), true, true, 0, nullptr);
    keyboard->SetBaseNote(root, true);
    keyboard->SetSizeLimits(-1, -1, -1, -1, -10, 0.5f);
    group->AddElement(keyboard);
    SetHelpElement(group);
    SetHelpText(static_cast<const char*>(nullptr));
}
