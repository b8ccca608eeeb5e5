// The structure outline's row: construction, the length texts, rendering,
// clicks, the rename, the colour and length callbacks, hover across rows and
// the help text.
#include "UIStructureView.h"

#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "UIButton.h"
#include "UIColorControl.h"
#include "UIString.h"
#include "UIValueSelector.h"
#include "UIWindowBase.h"

#include <cmath>
#include <cstdio>

namespace
{

constexpr UIFlags kViewFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                               UI_SHOW_HELP_TEXT | UI_WILL_DRAW;
// These are tokens for ResolveColorToken, not RGB values.
constexpr uint32_t kNormalTextToken = 0xF30000;
constexpr uint32_t kSelectionToken = 0xF10000;
constexpr uint32_t kHoverButtonToken = 0xA30000;
constexpr int kEditorOptions = 1539;
// The transits the views send each other.
constexpr int kTransitUnhover = -2;
// Drops only the shared pointer and leaves the buttons as they are, whereas kTransitUnhover hides
// the receiver's buttons too.
constexpr int kTransitForget = -1;

// Packs four characters with the first in the highest byte: "menu" becomes 0x6D656E75. The array
// of five includes the terminator, so a literal of another length does not compile. The uint8_t
// casts keep characters above 127 from spreading their sign bit.
constexpr uint32_t Code(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

// The one view whose tool buttons show; cleared by that view's destructor.
UIStructureView* active_highlighted = nullptr;

// Replaces whatever alpha the resolved colour has; 0x80 is about half opaque.
uint32_t WithAlpha(uint32_t token, uint32_t alpha)
{
    return (ResolveColorToken(token) & 0x00FFFFFFu) | (alpha << 24);
}

// Serves as the size of the row's icons and colour control, so they follow the font. It is 0
// without a font engine.
int TextHeightOfA()
{
    int width = 0;
    int height = 0;
    if (PFontEngine* engine = PFontEngine::Default())
        engine->GetTextSize("A", &width, &height, nullptr);
    return height;
}

UIButton* ToolButton(unsigned icon, bool toggle, const char* help, int size, float scale,
                     unsigned secondColour, std::function<void(UIButton*)> press)
{
    auto* button = new UIButton("X", std::move(press));
    button->MakeToolButton(icon, icon, toggle, help, size, scale, 0, secondColour);
    button->MakeHoverBackground(kHoverButtonToken, int(float(size) * 0.5f), false);
    button->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.0f);
    return button;
}

// The format must hold exactly one floating-point conversion. Output beyond 63 characters is cut.
std::string Printf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

UIStructureView* UIStructureView::HighlightedView()
{
    return active_highlighted;
}

// Builds one of three rows by the fragment's level: the root has name, length text and actions; a
// line has a colour and an editable length; the levels between have a colour and a length text.
// The fragment must not be null. It and the selection variable are kept as raw pointers, so both
// have to outlive the view; a null selected only leaves the text colours alone.
UIStructureView::UIStructureView(SongFragment* fragment, SongFragment** selected)
    : UIElement(kViewFlags, 1, 64000, 1, 64000, 0, 0), m_fragment(fragment), m_selected(selected)
{
    SetGroupKind(VERTICAL);
    SetUserData(fragment);
    SetMinimumViewDistance(0);
    AddLayoutRule_NoResizeVertically();
    SetInsideMargins(10, 5, 0, IsLine() ? 5 : 0);
    const int h = TextHeightOfA();

    PFontEngine* engine = PFontEngine::Default();
    PFont* font = nullptr;
    if (engine != nullptr)
        font = IsLine() ? engine->GetSystemMediumFont() : engine->GetSystemBoldFont();
    m_nameLabel = new UIString(m_fragment->Name(), font, kNormalTextToken, false);
    if (font != nullptr)
        font->Release();
    // Names come from the user and from song files: never markup.
    m_nameLabel->SetPlain(true);
    m_nameLabel->SetFlags(m_nameLabel->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    // The label handles its own clicks, so they are forwarded here to the same on_click that
    // MouseDown calls for the rest of the row.
    m_nameLabel->singleClickCallback = [this](UIString*, bool other)
    {
        if (on_click)
            on_click(m_fragment, this, other);
    };
    // A double-click on the name renames, while one elsewhere on the row goes to on_double_click.
    m_nameLabel->doubleClickCallback = [this](UIString*, bool other)
    {
        if (CanRename())
            StartRename(other);
    };

    auto* row = new UIElement(HORIZONTAL, nullptr, 0, 0);
    row->AddElement(m_nameLabel);
    // Used for rows without a length selector. The label has to exist before LengthChanged is
    // called, which otherwise returns without setting a text. Once hidden, it gives its room in
    // the layout to the tool buttons.
    auto makeBarsBeats = [this]
    {
        m_barsBeatsLabel = new UIString("", nullptr, WithAlpha(kNormalTextToken, 0x80), false);
        m_barsBeatsLabel->SetFlags(m_barsBeatsLabel->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        LengthChanged();
    };
    // The callback is looked up at the press, so the owner may set on_actions after construction.
    // The point passed is the button's lower left corner.
    m_actionsButton = ToolButton(
        Code("menu"), false, "Actions", h, 0.9f, 0,
        [this](UIButton* button)
        {
            if (on_actions)
                on_actions(m_fragment, this, PPoint(button->Frame().left, button->Frame().bottom));
        });
    m_actionsButton->SetBehaviour(m_actionsButton->Behaviour() | 0x40);

    if (IsRoot())
    {
        makeBarsBeats();
        row->AddElement(m_barsBeatsLabel);
        row->AddElement(m_actionsButton);
        AddElement(row);
        // Matches the initial m_hover of false: SetHover returns early when nothing changes and
        // would not hide the button by itself.
        m_actionsButton->Hide();
    }
    else
    {
        m_colorControl =
            new UIColorControl(nullptr, 0, float(h), false, false, false, nullptr, -1.0f);
        m_colorControl->hclMode = true;
        m_colorControl->hueOnly = true;
        m_colorControl->fixedChroma = FRAGMENT_HCL_COLOR_CHROMA;
        m_colorControl->fixedLuminance = FRAGMENT_HCL_COLOR_LUMI;
        // Set before onChange is assigned, so the initial colour cannot run ColorChanged. The
        // alpha is forced to opaque.
        m_colorControl->SetColor(m_fragment->colour | 0xFF000000u, false);
        m_colorControl->CalculatePreferredSize();
        m_colorControl->onChange = [this](UIColorControl*) { ColorChanged(); };
        row->AddElement(m_colorControl);
        if (IsLine())
        {
            m_lengthSelector = new UIValueSelector<int>(UIVS_MODERN | UIVS_SYSTEM_FONT);
            m_lengthSelector->minimum = 1;
            m_lengthSelector->maximum = 999;
            m_lengthSelector->step = 1;
            m_lengthSelector->increment = 1;
            m_lengthSelector->format = "%d";
            m_lengthSelector->unit = "";
            m_lengthSelector->SetSizeLimits(1, 64000, -1, -1);
            // Lengths are in ticks, 256 to a quarter note, so 1024 shows as 4. As with the colour,
            // the value is set before on_change is assigned.
            m_lengthSelector->SetValue(m_fragment->length >> 8);
            m_lengthSelector->CalculatePreferredSize();
            m_lengthSelector->SetHelpText("Set length in quarter notes.\nUse the mouse-wheel or "
                                          "drag vertically.\nType the length for a double-click.");
            m_lengthSelector->on_change = [this](UIValueSelector<int>*) { LengthSelected(); };
            row->AddElement(m_lengthSelector);
        }
        else
        {
            makeBarsBeats();
            row->AddElement(m_barsBeatsLabel);
        }
        // Takes the address of a callback member rather than its value, so a callback that the
        // owner assigns later is still found at the press. The inner lambda copies that pointer,
        // because the parameter is gone by then.
        auto pressed = [this](std::function<void(SongFragment*, UIStructureView*)>* callback)
        {
            return [this, callback](UIButton*)
            {
                if (*callback)
                    (*callback)(m_fragment, this);
            };
        };
        m_removeButton =
            ToolButton(Code("dele"), true, "Remove", h, 1.2f, 0xFFFF4040u, pressed(&on_remove));
        m_addEmptyButton =
            ToolButton(Code("add+"), true, "Add empty", h, 1.2f, 0, pressed(&on_add_empty));
        m_duplicateButton = ToolButton(Code("cln2"), true, "Duplicate with content", h, 0.8f, 0,
                                       pressed(&on_duplicate));
        m_selectButton = ToolButton(Code("size"), true, "Select on timeline", h, 0.8f, 0,
                                    pressed(&on_select_on_timeline));
        for (UIButton* button :
             {m_removeButton, m_addEmptyButton, m_duplicateButton, m_selectButton, m_actionsButton})
            row->AddElement(button);
        row->AddElement(new UIElement(UI_FLAGS_NONE, 24, 24, 1, 1, 0, 0));
        row->SetMinimumViewDistance(4);
        AddElement(row);
        for (UIButton* button :
             {m_removeButton, m_addEmptyButton, m_duplicateButton, m_selectButton, m_actionsButton})
            button->Hide();
    }

    // Read once, at construction. A fragment with no settings of its own gets no second line, so
    // m_infoLabel can stay null and its users have to check.
    const PString info = InfoText();
    if (info.Length() > 0)
    {
        m_infoLabel =
            new UIString(info.String(), nullptr, WithAlpha(kNormalTextToken, 0xA0), false);
        // The chord rules are free text from the song, so they are kept out of markup like the
        // name.
        m_infoLabel->SetPlain(true);
        AddElement(m_infoLabel);
    }
}

UIStructureView::~UIStructureView()
{
    // Otherwise the next row the pointer enters would follow a pointer to a deleted view.
    if (active_highlighted == this)
        active_highlighted = nullptr;
    // The callback holds this view, so a colour change during teardown must not reach
    // ColorChanged.
    if (m_colorControl != nullptr)
        m_colorControl->onChange = nullptr;
}

bool UIStructureView::IsRoot() const
{
    return m_fragment->level <= SongFragment::kLevelRoot;
}

bool UIStructureView::IsLine() const
{
    return m_fragment->level >= SongFragment::kLevelLine;
}

// The root and the levels between can be renamed at any time; lines need the switch.
bool UIStructureView::CanRename() const
{
    return !IsLine() || lines_can_be_renamed;
}

PString UIStructureView::GetBarsBeatsLabel(int length, Signature signature, bool beatsOnly)
{
    // Without a usable signature the bar count means nothing: count 4/4.
    if (!signature.IsValid())
        signature = Signature(4, 4);
    // Ticks per beat: 256 for a denominator of 4, 128 for 8. In 4/4, 2304 ticks are 9 beats, so
    // "(2 bars 1 beat)"; in 6/8, 1024 ticks are 8 beats, so "(1 bar 2 beats)". A started beat is
    // dropped, and a negative length counts as 0.
    const int beat = 1024 / signature.denominator;
    const int beats = (length > 0 ? length : 0) / beat;
    char text[64];
    if (beatsOnly)
    {
        if (beats == 1)
            return "(1 beat)";
        std::snprintf(text, sizeof text, "(%d beats)", beats);
        return text;
    }
    const int bars = beats / signature.numerator;
    const int rest = beats % signature.numerator;
    if (rest == 0)
    {
        if (bars == 1)
            return "(1 bar)";
        std::snprintf(text, sizeof text, "(%d bars)", bars);
    }
    else if (bars == 1)
    {
        if (rest == 1)
            return "(1 bar 1 beat)";
        std::snprintf(text, sizeof text, "(1 bar %d beats)", rest);
    }
    else if (rest == 1)
        std::snprintf(text, sizeof text, "(%d bars 1 beat)", bars);
    else
        std::snprintf(text, sizeof text, "(%d bars %d beats)", bars, rest);
    return text;
}

// Brings the row in line with the fragment's length. A line has the selector, the other rows have
// the label, and a row never fills both.
void UIStructureView::LengthChanged()
{
    if (m_lengthSelector != nullptr)
    {
        m_lengthSelector->SetValue(m_fragment->length >> 8);
        return;
    }
    if (m_barsBeatsLabel == nullptr)
        return;
    // The signature in effect may come from further up the song. When a child has its own
    // signature, bars have no single size within this fragment, so only beats are counted.
    const Signature signature = m_fragment->FindSignature(SongFragment::kMasterTrackDefault);
    m_barsBeatsLabel->SetText(GetBarsBeatsLabel(m_fragment->length, signature,
                                                m_fragment->HasSignatureOverrideInChildren())
                                  .String());
}

void UIStructureView::NameChanged()
{
    m_nameLabel->SetText(m_fragment->Name());
}

// Lists only what is set on this fragment itself, unlike HelpWillShow, which also looks up
// inherited values. An unset scale, tempo or signature is left out, so the text can be empty.
PString UIStructureView::InfoText() const
{
    SongFragment* f = m_fragment;
    std::string text;
    auto add = [&text](const std::string& part)
    {
        if (!text.empty())
            text += ", ";
        text += part;
    };
    if (f->scale.IsValid())
        add(f->scale.GetLongName().String());
    if (f->tempo > 0.0f)
    {
        const double tempo = f->tempo;
        // Decimals appear only when needed: 120 gives "120 BPM" and 120.5 gives "120.50 BPM".
        add(Printf(tempo != std::floor(tempo) ? "%.2f BPM" : "%.0f BPM", tempo));
    }
    if (f->signature.IsValid())
        add(f->signature.AsString().String());
    if (f->chordRules.Length() > 0)
    {
        // The chord rules start on a line of their own instead of joining the comma list.
        if (!text.empty())
            text += "\n";
        text += f->chordRules.String();
    }
    return text.c_str();
}

void UIStructureView::Render(PBufferWindow* bitmap)
{
    // Colours are fetched from the fragment at each drawing, because another row can change them:
    // a part's new colour also recolours its lines.
    if (m_colorControl != nullptr)
        m_colorControl->SetColor(m_fragment->colour | 0xFF000000u, false);
    if (m_selected != nullptr)
    {
        // m_selected points to the owner's selection variable, so a new selection needs only a
        // repaint. The setters without invalidation are used because this already runs inside a
        // repaint.
        const uint32_t token = *m_selected == m_fragment ? kSelectionToken : kNormalTextToken;
        m_nameLabel->SetColorNoInvalidate(ResolveColorToken(token));
        if (m_infoLabel != nullptr)
            m_infoLabel->SetColorNoInvalidate(WithAlpha(token, 0xA0));
    }
    if (m_hover)
        p_bufferfill_border(bitmap, Frame(), 1, WithAlpha(kSelectionToken, 0xA0));
}

// Receives clicks outside the name and the controls. A click count of 2 or more goes to
// on_double_click and does not reach on_click again. The last argument of on_click is true for any
// button state other than 1.
void UIStructureView::MouseDown(PPoint, int buttons, int clicks, int)
{
    if (clicks < 2)
    {
        if (on_click)
            on_click(m_fragment, this, buttons != 1);
    }
    else if (on_double_click)
        on_double_click(m_fragment);
}

void UIStructureView::StartRename(bool otherButton)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // The edit box covers the name with 48 more to the right for a longer one, and is 2 higher at
    // the top and 4 taller than a standard line.
    PRect rect = m_nameLabel->Frame();
    rect.right += 48;
    rect.top -= 2;
    PFontEngine* engine = PFontEngine::Default();
    rect.bottom = rect.top + (engine != nullptr ? engine->GetStandardStringHeight() : 0.0f) + 4;
    // The edit may end after the row was rebuilt or removed: the view is
    // reached only while the window still holds it.
    const UIElementRef self = WeakRef();
    window->StartEditing(
        rect, m_fragment->Name(), "Name",
        [window, self](PString const& text, bool accepted)
        {
            // A cancelled or empty entry keeps the old name. The window check has to come before
            // self.element is used, since the reference may name a deleted view.
            if (!accepted || text.Length() == 0 || !window->HasElement(self))
                return;
            static_cast<UIStructureView*>(self.element)->RenameEnded(text.String());
        },
        nullptr, false, nullptr, false, kEditorOptions, this);
    // A rename also counts as a click, so the owner hears of the row being edited. It comes last
    // because the owner may rebuild the rows in response.
    if (on_click)
        on_click(m_fragment, this, otherButton);
}

void UIStructureView::RenameEnded(const char* text)
{
    {
        Song* song = m_fragment->song;
        // The inner block ends the lock before the label and on_rename, so the owner's callback
        // does not run under it. If the lock is not obtained, the name stays and nothing is
        // reported.
        SongLockHolder lock(song);
        if (!lock.Held())
            return;
        m_fragment->SetName(text);
        // The root's name doubles as the song's title, so both change under one lock.
        if (IsRoot() && song != nullptr)
            song->SetTitle(text);
    }
    // Reads the name back from the fragment instead of using the typed text, so the row shows what
    // was stored.
    m_nameLabel->SetText(m_fragment->Name());
    if (on_rename)
        on_rename(m_fragment);
}

void UIStructureView::ColorChanged()
{
    const ui_hcl_color hcl = m_colorControl->GetHCLColor();
    {
        SongLockHolder lock(m_fragment->song);
        if (!lock.Held())
            return;
        m_fragment->colour = ui_hcl_color::HCLToRGB(hcl).value | 0xFF000000u;
        // Only a part passes its colour on. The children's colours are cleared first and
        // SetFragmentColors then runs on the part, all under the same lock; for other levels just
        // this fragment changes.
        if (m_fragment->level == SongFragment::kLevelPart)
        {
            // The lines take their shades of the new colour.
            for (int i = 0; i < m_fragment->CountChildren(); ++i)
                m_fragment->ChildAt(i)->colour = 0;
            m_fragment->SetFragmentColors(nullptr, false);
        }
    }
    Invalidate();
}

void UIStructureView::LengthSelected()
{
    const int v = m_lengthSelector->StartValue();
    const int old = m_fragment->length;
    // Replaces the whole quarter notes and keeps the ticks below one quarter: an old length of 320
    // (1 quarter and 64 ticks) with 3 selected gives 3 * 256 + 64 = 832.
    const int length = int((uint32_t(old) & 0xFFu) | (uint32_t(v) << 8));
    // A length of zero is refused: the selector goes back to 1 and the owner is not called.
    if (length == 0)
    {
        m_lengthSelector->SetValue(1);
        return;
    }
    // Stops here when the selector merely repeats the fragment's length. A real change is not
    // written to the fragment in this method but left to on_length_change.
    if (length == old)
        return;
    if (on_length_change)
        on_length_change(m_fragment, length);
}

// Swaps the length text for the tool buttons and back. It does not touch active_highlighted;
// MouseMoved keeps that in step.
void UIStructureView::SetHover(bool hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    for (UIButton* button :
         {m_removeButton, m_addEmptyButton, m_duplicateButton, m_selectButton, m_actionsButton})
    {
        // The root row has only the actions button; the other members are null there.
        if (button == nullptr)
            continue;
        if (hover)
            button->Show();
        else
            button->Hide();
    }
    if (m_barsBeatsLabel != nullptr)
    {
        if (hover)
            m_barsBeatsLabel->Hide();
        else
            m_barsBeatsLabel->Show();
    }
    // Showing and hiding changes which elements take up room, so a repaint alone would not do.
    InvalidateLayout();
    Invalidate();
}

void UIStructureView::MouseMoved(PPoint point, UITransitMode transit, PMessage*)
{
    // Switched as an int because the two private transits are not values of the enumeration.
    switch (int(transit))
    {
    case UI_TRANSIT_ENTERED:
        if (active_highlighted != nullptr && active_highlighted != this)
        {
            UIStructureView* other = active_highlighted;
            // Cleared before the other view is called. That view is reached only if this window
            // still holds it; its handler clears the pointer again, which is why this view
            // registers itself afterwards.
            active_highlighted = nullptr;
            if (Window() != nullptr && Window()->HasElement(other))
                other->MouseMoved(PPoint(-1000, 0), UITransitMode(kTransitUnhover), nullptr);
        }
        if (!m_hover)
        {
            SetHover(true);
            active_highlighted = this;
        }
        break;
    case UI_TRANSIT_EXITED:
    {
        // Over another element of the window the buttons stay.
        UIElement* root = FindRoot();
        // So a row keeps its buttons until another row is entered or the pointer leaves the root
        // element's frame. Without a root the buttons are hidden at once.
        if (root != nullptr && root->Frame().Contains(point))
            break;
        if (m_hover)
        {
            SetHover(false);
            active_highlighted = nullptr;
        }
        break;
    }
    case kTransitUnhover:
        SetHover(false);
        active_highlighted = nullptr;
        break;
    case kTransitForget:
        active_highlighted = nullptr;
        break;
    default:
        break;
    }
}

void UIStructureView::HelpWillShow(PPoint point)
{
    SongFragment* f = m_fragment;
    std::string text = "[b]Name[/b]: ";
    text += f->Name();
    // Names the fragment a value comes from, but only if the look-up reported one other than this
    // fragment.
    auto inherited = [&text, f](SongFragment* source)
    {
        if (source != nullptr && source != f)
        {
            text += " (inherited from ";
            text += source->Name();
            text += ")";
        }
    };
    char number[64];
    // Whole quarter notes only: 1100 ticks show as 4.
    std::snprintf(number, sizeof number, "%d quarter notes", f->length >> 8);
    text += "\n[b]Length[/b]: ";
    text += number;

    // Reset to null before each look-up, so a look-up that reports no source cannot repeat the
    // previous one's.
    SongFragment* source = nullptr;
    Scale* scale = f->FindScale(SongFragment::kMasterTrackDefault, &source);
    text += "\n[b]Scale[/b]: ";
    // Without a scale in effect the line keeps its heading and stays empty.
    if (scale != nullptr)
        text += scale->GetName().String();
    inherited(source);

    source = nullptr;
    const float tempo = f->FindTempo(SongFragment::kMasterTrackDefault, &source);
    text += "\n[b]Tempo[/b]: ";
    text += Printf("%.2f BPM", tempo);
    inherited(source);

    source = nullptr;
    const Signature signature = f->FindSignature(SongFragment::kMasterTrackDefault, &source);
    text += "\n[b]Signature[/b]: ";
    text += signature.AsString().String();
    inherited(source);

    source = nullptr;
    const PString rules = f->FindChordRules(&source);
    text += "\n[b]Chord Rules[/b]: ";
    text += rules.String();
    inherited(source);

    SetHelpText(text.c_str());
    UIElement::HelpWillShow(point);
}
