/*
 * Builds the chord track's row, a label followed by boxes for the chords, and places the boxes on
 * the timeline. Regenerate discards the children and makes new ones from the progression;
 * LayoutTopHeaders then runs at each Render and derives the frames from the view's data width and
 * scroll position. The box list serves lookups only: the boxes belong to the element tree, so the
 * list has to be emptied whenever they are deleted. Edits made in a box reach the context through
 * its callbacks.
 */
#include "UIChordsHeader.h"

#include "ChordProgression.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorSettings.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PhraseEditorElement2.h"
#include "UIChordBox.h"
#include "UIString.h"
#include "UITimelineView.h"
#include "UIWindowBase.h"

#include <cmath>

namespace
{
constexpr UIFlags kTrackFlags =
    UI_SHOW_HELP_TEXT | UI_WILL_DRAW | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN;
constexpr uint32_t kInactiveSelectionTextToken = 0xF50000;
constexpr int kTicksPerBeat = 256;
// The label's font is the one in which the longest label of the section
// headers fits, so both label columns match.
constexpr const char* kFittingText = "VARIATION:";

// Adds child to parent, deleting it when the parent refuses it (its window's
// lock could not be had); false then.
bool Append(UIElement* parent, UIElement* child)
{
    if (parent->AddElement(child) != nullptr)
        return true;
    delete child;
    return false;
}
} // namespace

UIChordsHeader::UIChordsHeader(ChordProgression* progression, float labelWidth,
                               MelodyEditorContext* context)
    : UIElement(HORIZONTAL, nullptr, 0.0f, 0.0f), m_progression(progression), m_context(context),
      m_labelWidth(labelWidth)
{
    SetFlags(Flags() | kTrackFlags);
    SetMinimumViewDistance(0.0f);
    if (PFontEngine* engine = PFontEngine::Default())
    {
        if (PFont* font = engine->GetSystemHeaderFont())
        {
            m_headerHeight = static_cast<float>(font->GetHeight(nullptr, nullptr, nullptr));
            font->Release();
        }
    }
    Regenerate();
}

UIChordsHeader::~UIChordsHeader() = default;

UIChordBox* UIChordsHeader::BoxAt(int index) const
{
    // The boxes ask for neighbours by index; null tells them there is none, and ResizeHorizontally
    // then does nothing.
    if (index < 0 || index >= m_boxes.CountItems())
        return nullptr;
    return m_boxes.ItemAt(index);
}

float UIChordsHeader::BeatWidth() const
{
    // The timeline view is expected two levels up. If it or its editor is missing the result is 0,
    // which the boxes take as a reason not to convert points to ticks.
    const UIElement* parent = Parent();
    const auto* view =
        dynamic_cast<const UITimelineView*>(parent != nullptr ? parent->Parent() : nullptr);
    const PhraseEditorElement2* editor = view != nullptr ? view->Editor() : nullptr;
    return editor != nullptr ? editor->one_beat_width : 0.0f;
}

int UIChordsHeader::Snap() const
{
    return m_context != nullptr ? m_context->snap : 0;
}

void UIChordsHeader::Regenerate()
{
    AutoLockAndDisableUpdates lock(Window(), true);
    // Emptied before the children are deleted, so the list never holds deleted boxes. Both steps
    // come before the test below, which leaves a switched-off track empty.
    m_boxes.MakeEmpty();
    RemoveAllChildElements(true, true);
    if (m_context == nullptr || m_progression == nullptr || m_context->chordsTrackOn == 0)
        return;

    PFontEngine* engine = PFontEngine::Default();
    PFont* font =
        engine != nullptr
            ? engine->GetFontForWidthAndHeight(kFittingText, static_cast<int>(m_labelWidth),
                                               static_cast<int>(m_headerHeight), nullptr, 0)
            : nullptr;
    Append(this, new UIElement(UI_FLAGS_NONE, 1.0f, 1.0f, 2.0f, 2.0f, -2.0f, 0.0f));
    auto* label = new UIString("CHORDS:", font, kInactiveSelectionTextToken, true);
    // The label's text holds a reference of its own.
    if (font != nullptr)
        font->Release();
    label->AddLayoutRuleForceWidth(m_labelWidth);
    label->AddLayoutRuleForceHeight(m_headerHeight);
    Append(this, label);

    // Done before the loop counts the chords, so the boxes are made from the progression already
    // fitted to the melody.
    if (MelodyEditorSettings* model = m_context->Model())
        m_progression->SetLength(model->GetLength());
    // Not a group: LayoutTopHeaders places the boxes.
    auto* boxes = new UIElement(UI_NOT_GROUP, nullptr, 1.0f, 0.0f);
    Scale* scale = const_cast<Scale*>(&m_context->CurrentScale());
    MelodyEditorContext* context = m_context;
    for (int i = 0; i < m_progression->CountChords(); ++i)
    {
        auto* box = new UIChordBox(m_progression, i, scale, m_context->shortChordNames);
        box->SetTrack(this);
        // Both callbacks capture the context and not the track, so reaching it does not depend on
        // a track that the rebuild may replace.
        box->OnChordChanged = [context](int) { context->UpdateChordAndScaleRegions(); };
        box->OnProgressionChanged = [context]() { context->UpdateUIForNewMelody(true, true); };
        // A refused box has already been deleted by Append and must not enter the list.
        if (Append(boxes, box))
            m_boxes.AddItem(box);
    }
    boxes->AddLayoutRuleForceHeight(m_headerHeight);
    // Deleting the refused parent takes the boxes with it, so the list is cleared again.
    if (!Append(this, boxes))
        m_boxes.MakeEmpty();
}

void UIChordsHeader::LayoutTopHeaders()
{
    const UIElement* parent = Parent();
    UIElement* view = parent != nullptr ? parent->Parent() : nullptr;
    if (view == nullptr || m_progression == nullptr)
        return;
    MelodyEditorSettings* model = m_context != nullptr ? m_context->Model() : nullptr;
    const int beats = model != nullptr ? model->GetLength() / kTicksPerBeat : 0;
    // A melody shorter than one beat (or without sections) is one beat wide
    // here: the width must not be divided by zero.
    float w = (view->DataRectangle().Width() - UIElement::Unit(6.0f) - 6.0f) /
              static_cast<float>(beats < 1 ? 1 : beats);
    // A view without data (no editor attached yet) has no grid to follow.
    if (!(w > 0.0f) || !std::isfinite(w))
        w = 0.0f;
    const PRect frame = Frame();
    // Starts behind the label and moves left with scrolling: with the frame at 0, a label of 100
    // and a scroll of 50 the first box begins at 50, partly in the label's column.
    float x = frame.left + m_labelWidth - view->DataPosition().x;
    const int count = m_boxes.CountItems();
    for (int i = 0; i < count; ++i)
    {
        UIChordBox* box = m_boxes.ItemAt(i);
        // Looked up by the box's own index, as a refused box would make list positions differ from
        // chord numbers.
        const BasicChord* chord = m_progression->ChordAt(box->Index());
        const float beatsLong = chord != nullptr ? chord->length / 256.0f : 0.0f;
        // Only the edges are rounded while x keeps its fraction, so neighbours meet without gaps
        // and errors do not add up. One-beat chords at w = 33.3 from x = 0 have their right edges
        // at 33, 67 and 100.
        box->SetFrame(PRect(std::floor(x + 0.5f), frame.top, std::floor(x + beatsLong * w + 0.5f),
                            frame.top + m_headerHeight));
        x += beatsLong * w;
        // Follows SetFrame because the control's frame is derived from the box's new one.
        box->AdjustChildFrame();
    }
    PRect own = frame;
    // The row reaches to the parent's right edge, however far the boxes go.
    own.right = parent->Frame().right;
    SetFrame(own);
}

void UIChordsHeader::Render(PBufferWindow* bitmap)
{
    (void)bitmap;
    // Laying out at each paint lets the boxes follow scrolling, resizing and changed lengths.
    LayoutTopHeaders();
}

void UIChordsHeader::HelpWillShow(PPoint point)
{
    UIWindowBase* window = Window();
    UIElement* element = window != nullptr ? window->FindElement(point, false, false) : nullptr;
    // Finding the row itself must stop here, or the call below would recurse without end.
    if (element == nullptr || element == this)
        return;
    element->HelpWillShow(point);
    // The text is read only after the child's HelpWillShow, which is where a box sets it; null
    // becomes an empty text.
    const char* text = element->HelpText();
    SetHelpText(text != nullptr ? text : "");
}
