/*
 * Builds the rows of controls that sit over the sections of a melody and keeps them lined up with
 * the beat grid below. Regenerate turns the model into child elements and records them by section
 * index in parallel arrays; LayoutTopHeaders, run from Render, reads those arrays to set the
 * frames. User actions leave through the callbacks wired in Regenerate, either as messages posted
 * to the window or as direct calls on the editor context. A rebuild deletes the children, so
 * pointers taken from the arrays must not be kept across one.
 */
#include "UIMelodyEditorHeader.h"

#include "MelodyEditorContext.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "UIABCDSwitch.h"
#include "UIActionBar.h"
#include "UIButton.h"
#include "UICaesuraOptions.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UITransformOptions.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr int kTicksPerBeat = 256;
// Sizes the label list, the widget list in Regenerate and the row loop in LayoutTopHeaders, which
// have to agree row by row.
constexpr int kRows = 5;
constexpr uint32_t kLabelColourToken = 0xF50000; // "Text on inactive selection"
constexpr const char* kLabels[kRows] = {
    "ACTIONS:", "MOTIVE:", "RHYTHM:", "VARIATION:", "[c:0094FF]REST[/c]/[c:00DD94]HOLD[/c]:"};
// The longest label as it reads without its colour tags; the label font is fitted to this so that
// the tags do not count as width.
constexpr const char* kLabelFitText = "REST/HOLD:";
constexpr const char* kAddHelp = "Add melody section of one bar";

float FontHeight(PFont* font)
{
    return font != nullptr ? static_cast<float>(font->GetHeight(nullptr, nullptr, nullptr)) : 0.0f;
}

// Where a tick lies on the grid of beat width w, rounded to a whole point.
double GridX(int64_t tick, double w)
{
    // Adding a half before floor rounds halves upward: tick 384 at 33 points a beat is 49.5, which
    // becomes 50.
    return std::floor(static_cast<double>(tick) * w / kTicksPerBeat + 0.5);
}
} // namespace

UIMelodyEditorHeader::UIMelodyEditorHeader(PhraseDef* phraseDefinition, float labelWidth,
                                           MelodyEditorContext* context)
    : UIElement(HORIZONTAL, nullptr, 0.0f, 0.0f), m_phraseDefinition(phraseDefinition),
      m_context(context), m_labelWidth(labelWidth)
{
    SetGroupKind(HORIZONTAL);
    SetFlags(static_cast<UIFlags>(Flags() | UI_WILL_DRAW | UI_SHOW_HELP_TEXT));
    SetMinimumViewDistance(0.0f);
    // Without a font engine the row font stays null, and FontHeight then counts it as height 0.
    if (PFontEngine* engine = PFontEngine::Default())
        m_rowFont =
            engine->GetFont("system", 0, static_cast<float>(engine->GetSystemFontHeight() + 2));
    m_rowHeight = FontHeight(m_rowFont) - 2.0f;
    // Has to come last, since the children are built with the row font and the row height set
    // above.
    Regenerate();
}

UIMelodyEditorHeader::~UIMelodyEditorHeader()
{
    // The children draw with the row font but take no reference of their
    // own; they are deleted after this body and use no font when they go.
    if (m_labelFont != nullptr)
        m_labelFont->Release();
    if (m_rowFont != nullptr)
        m_rowFont->Release();
}

// Looks the melody up afresh at each call, so a melody swapped in the controller is picked up
// without telling this class. The result is null without a phrase, a controller or a melody, and
// callers test for that.
MelodyEditorSettings* UIMelodyEditorHeader::Model() const
{
    if (m_phraseDefinition == nullptr || m_phraseDefinition->controller == nullptr)
        return nullptr;
    return m_phraseDefinition->controller->melody.get();
}

// The context handed to the constructor wins; otherwise the element's own context is used if it is
// a MelodyEditorContext, and null comes back if it is not.
MelodyEditorContext* UIMelodyEditorHeader::FindContext() const
{
    if (m_context != nullptr)
        return m_context;
    return dynamic_cast<MelodyEditorContext*>(GetContext());
}

// Without a window the message is dropped silently. The section travels as a bare pointer, so it
// must still exist when the receiver reads "seg".
void UIMelodyEditorHeader::Post(uint32_t code, Section* section)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    PMessage message(code);
    if (section != nullptr)
        message.AddPointer("seg", section);
    window->PostMessage(&message);
}

// Asks the pressed widget for its context rather than using FindContext, and opens nothing when
// that context or the window is absent.
void UIMelodyEditorHeader::ShowContextMenu(UIElement* widget, Section* section, PPoint point)
{
    auto* context = dynamic_cast<MelodyEditorContext*>(widget->GetContext());
    UIWindowBase* window = Window();
    if (context == nullptr || window == nullptr)
        return;
    std::shared_ptr<UIPopUp> menu(context->BuildContextMenuForSegment(section));
    // A chosen entry may rebuild these headers (and delete the widget
    // pressed): nothing of either is touched after the menu. The menu lives
    // until it closed.
    if (menu != nullptr)
        menu->Go2Async(point, window, this, [menu](UIMenuItem*) {});
}

void UIMelodyEditorHeader::AddSection()
{
    // The refresh deletes the "+seg" button that called this; the context
    // does the rest (the rest section, the rebuilt headers, the zoom when
    // "me_zoom_out_auto" asks for it on adding).
    MelodyEditorContext* context = FindContext();
    if (context != nullptr)
        context->AddSegmentAtTheEnd();
}

void UIMelodyEditorHeader::Regenerate()
{
    AutoLockAndDisableUpdates lock(Window(), true);
    // The arrays and the button pointer are cleared before the children are deleted, so that they
    // do not hold dangling pointers during the rebuild.
    m_actionBars.MakeEmpty();
    m_motiveSwitches.MakeEmpty();
    m_rhythmSwitches.MakeEmpty();
    m_variationControls.MakeEmpty();
    m_restHoldStrips.MakeEmpty();
    m_addButton = nullptr;
    RemoveAllChildElements(false, true);

    const float h = m_rowHeight;
    // Fitted once and kept over later rebuilds: the label width and row height it depends on are
    // set in the constructor and do not change afterwards. If no font was obtained, the next
    // rebuild tries again.
    if (m_labelFont == nullptr)
    {
        if (PFontEngine* engine = PFontEngine::Default())
            m_labelFont = engine->GetFontForWidthAndHeight(
                kLabelFitText, static_cast<int>(m_labelWidth), static_cast<int>(h), "system", 0);
    }

    auto* labels = new UIElement(VERTICAL, nullptr, -10.0f, -1.0f);
    labels->SetMinimumViewDistance(0.0f);
    labels->AddLayoutRuleForceWidth(m_labelWidth);
    // The same height per row as LayoutTopHeaders gives the widgets, which keeps a label level
    // with its row.
    labels->AddLayoutRuleForceHeight(kRows * h);
    for (const char* text : kLabels)
    {
        auto* label = new UIString(text, m_labelFont, kLabelColourToken, false);
        label->AddLayoutRuleForceWidth(m_labelWidth);
        label->AddLayoutRuleForceHeight(h);
        labels->AddElement(label);
    }
    AddElement(labels);

    MelodyEditorSettings* model = Model();
    // Without a model both counts are 0, which leaves the labels and the "+seg" button.
    const int sections = model != nullptr ? model->CountSections() : 0;
    const int letters = model != nullptr ? model->CountLetters() : 0;
    for (int i = 0; i < sections; ++i)
    {
        Section* section = model->sections.ItemAt(i);
        auto* bar = new UIActionBar(section, letters, false, m_rowFont);
        bar->singleSection = sections <= 1;
        auto* motive = new UIABCDSwitch(section, letters, false, m_rowFont);
        // The two switches differ in the third argument: true makes this one the rhythm row, false
        // above the motive row.
        auto* rhythm = new UIABCDSwitch(section, letters, true, m_rowFont);
        auto* variation = new UITransformOptions(section, m_rowFont, i == 0);
        auto* strip = new UICaesuraOptions(section, m_rowFont);

        // The callbacks hold plain pointers to this header, which works because the widgets are
        // its children and go with it. A plain change posts "Upda" without a section; requests
        // aimed at one section send it along as "seg".
        bar->OnChanged = [this](Section*) { Post(p_fourcc("Upda"), nullptr); };
        bar->OnAdd = [this](Section* s) { Post(p_fourcc("+Seg"), s); };
        bar->OnClone = [this](Section* s) { Post(p_fourcc("Clon"), s); };
        bar->OnDelete = [this](Section* s) { Post(p_fourcc("Dele"), s); };
        // The lambda captures the bar itself because ShowContextMenu takes the context from the
        // widget that was pressed.
        bar->OnContextMenu = [this, bar](Section* s, PPoint p) { ShowContextMenu(bar, s, p); };
        motive->OnChanged = [this](Section*) { Post(p_fourcc("Upda"), nullptr); };
        motive->OnReselectMotive = [this](Section* s) { Post(p_fourcc("RegS"), s); };
        motive->OnContextMenu = [this, motive](Section* s, PPoint p)
        { ShowContextMenu(motive, s, p); };
        rhythm->OnChanged = [this](Section*) { Post(p_fourcc("Upda"), nullptr); };
        rhythm->OnReselectRhythm = [this](Section* s) { Post(p_fourcc("RegR"), s); };
        rhythm->OnContextMenu = [this, rhythm](Section* s, PPoint p)
        { ShowContextMenu(rhythm, s, p); };
        // Variation and rest/hold changes skip the message and call the context at once, so a drag
        // in the variation row reaches it step by step.
        variation->OnChanged = [this](Section*)
        {
            if (MelodyEditorContext* context = FindContext())
                context->UpdateUIForNewMelody(false, true);
        };
        // This writes the model and nothing more; the widget calls OnChanged afterwards, and that
        // refreshes the editor. The model is fetched when the callback runs, not when it is wired.
        variation->OnApplyToAll = [this](int kind, float value)
        { UITransformOptions::ApplyToAll(Model(), kind, value); };
        strip->OnChanged = [this](Section*)
        {
            if (MelodyEditorContext* context = FindContext())
                context->UpdateUIForNewMelody(false, true);
        };

        auto* column = new UIElement(VERTICAL, nullptr, -10.0f, -1.0f);
        column->SetMinimumViewDistance(0.0f);
        // The order is that of kLabels and of the row cases in LayoutTopHeaders; a change here has
        // to be made in those places too.
        UIElement* widgets[kRows] = {bar, motive, rhythm, variation, strip};
        for (UIElement* widget : widgets)
        {
            widget->AddLayoutRuleForceHeight(h);
            column->AddElement(widget);
        }
        // One entry goes into each of the five arrays per section, so index i means section i in
        // all of them. LayoutTopHeaders relies on this, as it takes its count from the action bars
        // alone.
        m_actionBars.AddItem(bar);
        m_motiveSwitches.AddItem(motive);
        m_rhythmSwitches.AddItem(rhythm);
        m_variationControls.AddItem(variation);
        m_restHoldStrips.AddItem(strip);
        AddElement(column);
    }

    auto* add = new UIButton("+seg", [this](UIButton*) { AddSection(); });
    const unsigned icon = p_fourcc("[+]f");
    add->MakeToolButton(icon, icon, true, kAddHelp, static_cast<int>(h), 1.0f, 0, 0);
    m_addButton = add;
    AddElement(add);
}

void UIMelodyEditorHeader::LayoutTopHeaders()
{
    MelodyEditorSettings* model = Model();
    UIElement* parent = Parent();
    // The grandparent is the scrolled view; its data rectangle gives the width to share out and
    // its data position the scroll offset.
    UIElement* view = parent != nullptr ? parent->Parent() : nullptr;
    if (model == nullptr || view == nullptr)
        return;
    const int letters = model->CountLetters();
    const float h = m_rowHeight;
    // A melody shorter than a beat (or without sections) still divides by
    // one beat.
    const int beats = std::max(model->GetLength() / kTicksPerBeat, 1);
    const float unit6 = UIElement::Unit(6.0f);
    // With a data width of 812, Unit(6) giving 6 and a melody of 4096 ticks there are 16 beats, so
    // a beat is (812 - 12) / 16 = 50 points wide.
    double w = static_cast<double>(view->DataRectangle().Width() - unit6 - 6.0f) / beats;
    // At least a point a beat; a width that is not a number counts as none.
    if (!(w >= 1.0))
        w = 1.0;
    const PRect frame = Frame();
    // Subtracting the scroll position moves the columns left as the view scrolls right.
    const double x0 = frame.left + m_labelWidth - view->DataPosition().x;
    const float top = frame.top;

    // Widgets built for another model than the one shown are not placed.
    const int count = std::min(model->CountSections(), m_actionBars.CountItems());
    double x = x0;
    for (int r = 0; r < kRows; ++r)
    {
        const float rowTop = top + static_cast<float>(r) * h;
        // Each row starts again at the left edge, so the five rows share the same section borders.
        // After the loops x is the end of the last section, or x0 when there are none.
        x = x0;
        int64_t start = 0;
        for (int i = 0; i < count; ++i)
        {
            const Section* section = model->sections.ItemAt(i);
            const int64_t end = start + (section != nullptr ? section->length : 0);
            // The width is the difference of two rounded grid positions, so rounding errors do not
            // add up. Three sections of one beat at 33.3 points end at 33, 67 and 100 and are 33,
            // 34 and 33 wide. A null section takes no width.
            const double d = GridX(end, w) - GridX(start, w);
            const float left = static_cast<float>(std::floor(x + 0.5));
            const float right = static_cast<float>(std::floor(x + d + 0.5));
            UIElement* widget = nullptr;
            switch (r)
            {
            case 0:
            {
                UIActionBar* bar = m_actionBars.ItemAt(i);
                // The letter count is refreshed at each layout, so the widgets follow a change of
                // it without a rebuild.
                bar->motives = letters;
                widget = bar;
                // The column is placed once, during the first row, and spans the height of all
                // five.
                if (UIElement* column = bar->Parent())
                    column->SetFrame(PRect(left, top, right, top + kRows * h));
                break;
            }
            case 1:
                m_motiveSwitches.ItemAt(i)->count = letters;
                widget = m_motiveSwitches.ItemAt(i);
                break;
            case 2:
                m_rhythmSwitches.ItemAt(i)->count = letters;
                widget = m_rhythmSwitches.ItemAt(i);
                break;
            case 3:
                widget = m_variationControls.ItemAt(i);
                break;
            default:
                widget = m_restHoldStrips.ItemAt(i);
                break;
            }
            widget->SetFrame(PRect(left, rowTop, right, rowTop + h));
            x += d;
            start = end;
        }
    }
    if (parent != nullptr)
        SetFrame(PRect(frame.left, frame.top, parent->Frame().right, frame.bottom));
    if (m_addButton != nullptr)
    {
        float pw = -1.0f, ph = -1.0f;
        m_addButton->GetPreferredSize(&pw, &ph);
        // A negative preferred size means that none has been worked out yet, so it is calculated
        // and read again.
        if (pw < 0.0f || ph < 0.0f)
        {
            m_addButton->CalculatePreferredSize();
            m_addButton->GetPreferredSize(&pw, &ph);
        }
        // The button follows directly after the last section and scrolls along with it.
        const float left = static_cast<float>(std::floor(x + 0.5));
        m_addButton->SetFrame(
            PRect(left, top, left + std::max(pw, 0.0f), top + std::max(ph, 0.0f)));
    }
}

PRect UIMelodyEditorHeader::GetHeaderRectangle(const Section* section) const
{
    // A null section matches nothing and gets the square at the top-left. The frame returned is
    // the one set by the latest layout.
    for (int i = 0; i < m_motiveSwitches.CountItems(); ++i)
    {
        UIABCDSwitch* motive = m_motiveSwitches.ItemAt(i);
        if (section != nullptr && motive->section == section)
            return motive->Frame();
    }
    const PRect frame = Frame();
    return PRect(frame.left, frame.top, frame.left + 40.0f, frame.top + 40.0f);
}

void UIMelodyEditorHeader::Render(PBufferWindow* bitmap)
{
    (void)bitmap;
    // Placing the widgets while drawing lets them follow scrolling, zooming and changed section
    // lengths with no extra call from whoever caused the change.
    LayoutTopHeaders();
}

void UIMelodyEditorHeader::HelpWillShow(PPoint point)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    UIElement* element = window->FindElement(point, false, false);
    if (element == nullptr || element == this)
    {
        // Nothing of ours under the mouse: no widget's earlier text.
        SetHelpText("");
        return;
    }
    // The element sets its own help text first; the header then copies it, because the header is
    // the one being asked for help.
    element->HelpWillShow(point);
    const char* text = element->HelpText();
    SetHelpText(text != nullptr ? text : "");
}
