/*
 * Builds one element tree that puts the toolkit's widgets side by side, with a helper for each
 * section. Row, Column and Caption supply the layout frames; the section helpers fill them, store
 * the widgets a caller needs later in the WidgetsGallery struct and append widgets to its drawn
 * list. BuildWidgetsGallery creates a fixed-size vertical root and calls the helpers from top to
 * bottom, so drawn follows that order too. The struct has to be fresh: the toggle is stored only
 * while its pointer is null, and drawn is appended to without being cleared.
 */
#include "WidgetsGallery.h"

#include "ButtonList.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "TArray.h"
#include "UIBackground.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UIMenuField.h"
#include "UIMenuSelector.h"
#include "UIMenuWithTextEntry.h"
#include "UIPopUp.h"
#include "UIProgressBar.h"
#include "UIString.h"
#include "UITextControl.h"
#include "UIURLString.h"

#include <cstdio>
#include <functional>

namespace
{

constexpr unsigned kBackground = 0xFF262A30;
constexpr unsigned kCaptionColour = 0xFFB8C0CC;
constexpr float kCaptionWidth = 120;

// Spacing is the gap between neighbours; 0 makes them touch, which the radio segments use to read
// as one control.
UIElement* Row(float spacing = 10)
{
    UIElement* row = new UIElement(HORIZONTAL, "row", 0, 0);
    row->SetMinimumViewDistance(spacing);
    return row;
}

UIElement* Column(float spacing = 6)
{
    UIElement* column = new UIElement(VERTICAL, "column", 0, 0);
    column->SetMinimumViewDistance(spacing);
    return column;
}

// A row's caption, in a fixed column so the rows line up.
UIElement* Caption(const char* text)
{
    auto* caption = new UIString(text, nullptr, kCaptionColour, true);
    caption->SetInitialSize(int(kCaptionWidth), 0);
    return caption;
}

// Who the user is told about a press in the live gallery.
void Report(UIButton* button)
{
    std::printf("pressed %s (state %d)\n", button->Label().String(), button->State());
}

// One button style: the caption of its row and a factory. LookRow calls the factory once per
// state, because each cell needs a widget of its own.
struct Look
{
    const char* caption;
    // The common result type is UIButton, so a factory may return a derived widget such as
    // UICheckBox.
    std::function<UIButton*(const char* label)> make;
};

// One button of a look in each state: off, on, disabled, disabled and on.
UIElement* LookRow(WidgetsGallery* gallery, const Look& look, UIButton** first)
{
    // A null first means the caller wants no button back. Otherwise it points to a slot that takes
    // the row's first button, here the one labelled "Off", and later buttons leave the filled slot
    // alone.
    UIElement* row = Row();
    row->AddElement(Caption(look.caption));
    // The order matters: the first entry is the button handed out through first, so it must stay
    // off and enabled for the gallery's toggle to start off.
    const struct
    {
        const char* label;
        bool on;
        bool enabled;
    } states[] = {
        {"Off", false, true},
        {"On", true, true},
        {"Disabled", false, false},
        {"Disabled on", true, false},
    };
    for (const auto& state : states)
    {
        UIButton* button = look.make(state.label);
        if (state.on)
            button->SetState(1);
        if (!state.enabled)
            button->SetEnabled(false);
        row->AddElement(button);
        // Each look adds its four states, so the five looks put 20 entries on the list before the
        // tool buttons follow.
        gallery->drawn.push_back(button);
        if (first != nullptr && *first == nullptr)
            *first = button;
    }
    return row;
}

UIElement* Buttons(WidgetsGallery* gallery)
{
    // The Hover and Operations factories return the result of the chained Make call, so those
    // calls have to hand back the button.
    const Look looks[] = {
        {"Push", [](const char* label) { return new UIButton(label, Report); }},
        {"Toggle",
         [](const char* label)
         {
             auto* button = new UIButton(label, Report);
             button->SetBehaviour(kButtonToggle);
             return button;
         }},
        {"Hover", [](const char* label)
         { return (new UIButton(label, Report))->MakeHoverBackground(2, -1, false); }},
        {"Operations", [](const char* label)
         { return (new UIButton(label, Report))->MakeOperationsButton("An operation"); }},
        {"Check box", [](const char* label) { return new UICheckBox(label, Report); }},
    };
    UIElement* column = Column();
    for (const Look& look : looks)
    {
        // The toggle row is found by the first letter of its caption, which no other look shares.
        // A look with another T caption placed ahead of it would claim gallery->toggle, since the
        // slot keeps the first button it gets.
        const bool isToggle = look.caption[0] == 'T';
        column->AddElement(LookRow(gallery, look, isToggle ? &gallery->toggle : nullptr));
    }

    // Tool buttons show icons only: a label names nothing.
    UIElement* tools = Row();
    tools->AddElement(Caption("Tool"));
    const uint32_t icons[] = {p_fourcc("play"), p_fourcc("gear"), p_fourcc("add!"),
                              p_fourcc("clea")};
    // The two tests below turn the index into the states of a LookRow, in the same order: 0 is
    // off, 1 on, 2 disabled, 3 disabled and on. The bound must match the number of icons.
    for (int i = 0; i < 4; i++)
    {
        auto* tool = new UIButton(icons[i], i == 0, "A tool");
        if (i % 2 == 1)
            tool->SetState(1);
        if (i >= 2)
            tool->SetEnabled(false);
        tools->AddElement(tool);
        gallery->drawn.push_back(tool);
    }
    column->AddElement(tools);

    // Radio groups: segments of one row, and circular marks. Each group
    // sits in a row of its own so that the rows do not switch each other.
    UIElement* radios = Row();
    radios->AddElement(Caption("Radio"));
    UIElement* segments = Row(0);
    const char* names[] = {"Major", "Minor", "Dorian"};
    // i<2 holds when another segment follows and i>0 when one comes before: Major gets true and
    // false, Minor true and true, Dorian false and true. Minor is the one that starts switched on.
    for (int i = 0; i < 3; i++)
        segments->AddElement(
            (new UIButton(names[i], Report))->MakeRadioButton(i == 1 ? 1 : 0, "A mode", i<2, i> 0));
    radios->AddElement(segments);
    UIElement* marks = Row();
    const char* speeds[] = {"Half", "Normal", "Double"};
    // As with the segments, only the middle mark starts on, so the group opens with exactly one
    // choice.
    for (int i = 0; i < 3; i++)
    {
        auto* mark = new UICheckBox(speeds[i], Report, true);
        mark->SetState(i == 1 ? 1 : 0);
        marks->AddElement(mark);
    }
    // This check box gets no press handler, so unlike the marks beside it Report prints nothing
    // for it.
    marks->AddElement(new UICheckBox(110, "Swing", 0u));
    radios->AddElement(marks);
    column->AddElement(radios);
    return column;
}

// Paints a ButtonList into its frame; the list is too long for it, so its
// last visible button stands for the rest.
class ButtonListView : public UIElement
{
public:
    // Frame, minimum and maximum agree on 150 by 94, so layout cannot stretch the view. With more
    // height the whole list could fit and the button that stands for the rest would not be needed.
    ButtonListView()
        : UIElement(PRect(0, 0, 150, 94), "button list", UI_WILL_DRAW, 150, 150, 94, 94, 0, 0),
          m_list(150, 20, 4)
    {
        // The list keeps the texts' pointers: they are static.
        static char names[][16] = {"Melody", "Bass", "Chords", "Drums", "Pad", "Strings"};
        // Each of the two flags is set on one entry: the first on Bass (1), the second on Chords
        // (2). The other four have neither.
        for (int i = 0; i < 6; i++)
            m_list.AddItem(names[i], nullptr, 0xFF3C5A78u, i == 1, i == 2);
    }
    void Render(PBufferWindow* bitmap) override
    {
        // The frame is read at each paint, so the list follows the view wherever layout puts it.
        // Its height tells the list how much room there is before it has to cut off.
        const PRect frame = Frame();
        m_list.Render(bitmap, PPoint(frame.left, frame.top), frame.Height());
    }

private:
    ButtonList m_list;
};

UIElement* ProgressAndList(WidgetsGallery* gallery)
{
    UIElement* row = Row(16);
    row->AddElement(Caption("Progress"));
    gallery->progress = new UIProgressBar(0xF10000);
    gallery->progress->SetProgress(0.6f);
    row->AddElement(gallery->progress);
    gallery->drawn.push_back(gallery->progress);
    // Keeps its initial progress as a contrast to the 0.6 of the first bar. It is neither stored
    // in the gallery nor put on the drawn list.
    auto* empty = new UIProgressBar(0xF10000);
    row->AddElement(empty);
    row->AddElement(Caption("Button list"));
    auto* list = new ButtonListView;
    row->AddElement(list);
    gallery->drawn.push_back(list);
    return row;
}

UIElement* TextFields(WidgetsGallery* gallery, Context* settings)
{
    UIElement* row = Row(16);
    row->AddElement(Caption("Text fields"));
    UIElement* left = Column();
    gallery->textField = new UITextControl(260, "Name", 60, 0x43);
    // The text is null and only the second argument is given, so the field starts empty as the
    // header promises.
    gallery->textField->SetText(nullptr, "Type a name");
    // The name keeps this field's recent entries apart from those of the comment field below,
    // which uses the same settings with another name.
    gallery->textField->AddRecentsMenu("gallery-names", settings, nullptr);
    left->AddElement(gallery->textField);
    auto* filled = new UITextControl(260, "Title", 60, 0x43);
    filled->SetText("Evening Song");
    left->AddElement(filled);
    // The base flags match the other fields, so the blocked clicks are the only difference in
    // behaviour to look at.
    auto* blocked = new UITextControl(260, "Fixed", 60, 0x43 | kTextFieldNoClicks);
    blocked->SetText("Read only");
    left->AddElement(blocked);
    row->AddElement(left);
    gallery->textFieldAbove =
        new UITextControl(260, "Comment (label above)", -1, 0x43 | kTextFieldLabelAbove);
    gallery->textFieldAbove->SetText("Two verses and a bridge");
    gallery->textFieldAbove->AddRecentsMenu("gallery-comments", settings, nullptr);
    row->AddElement(gallery->textFieldAbove);
    // Only the two fields stored in the gallery go on the list; the filled and the blocked one are
    // just for show.
    gallery->drawn.push_back(gallery->textField);
    gallery->drawn.push_back(gallery->textFieldAbove);
    return row;
}

// The shadow kinds in a row; on a light background when light, where the
// contrast and drop shadows show.
UIElement* ShadowRow(bool light)
{
    // Dark text goes on the light background and light text on the dark one.
    const unsigned text = light ? 0xFF283038 : 0xFFE0E4EA;
    // Contrast and Drop shadow change their text colour with the background, because their effect
    // depends on it; Outline and Thick outline bring the same pair of colours to both rows.
    const struct
    {
        const char* text;
        UIShadowType shadow;
        unsigned colour;
        unsigned shadowColour;
    } kinds[] = {
        {"Plain", UI_SHADOW_NONE, text, 0},
        {"Contrast", UI_SHADOW_CONTRAST, light ? 0xFF787878 : text, 0xFF000000},
        {"Outline", UI_SHADOW_OUTLINE, 0xFFFFE08A, 0xFF000000},
        {"Drop shadow", UI_SHADOW_DROP, light ? 0xFFFFFFFF : text, 0xFF000000},
        {"Thick outline", UI_SHADOW_THICK_OUTLINE, 0xFF8AD0FF, 0xFF102030},
    };
    // The light row is a background element rather than a Row, so direction and spacing have to be
    // set by hand below. The 14 there repeats the spacing of the dark row, which keeps the two
    // comparable.
    UIElement* row = light ? new UIBackground(0xFFD0D5DC) : Row(14);
    if (light)
    {
        row->SetGroupKind(HORIZONTAL);
        row->SetMinimumViewDistance(14);
        row->SetInsideMargins(6, 3, 6, 3);
    }
    for (const auto& kind : kinds)
        row->AddElement(new UIString(kind.text, kind.colour, kind.shadow, kind.shadowColour,
                                     nullptr, 0, 0xC3000));
    // The weight changes inside a single text here, through the tags in the string.
    row->AddElement(new UIString("[b]Bold[/b] and plain", nullptr, text, false));
    return row;
}

UIElement* StaticTexts()
{
    UIElement* column = Column(4);
    UIElement* shadows = Row(14);
    shadows->AddElement(Caption("Static text"));
    shadows->AddElement(ShadowRow(false));
    shadows->AddElement(ShadowRow(true));
    column->AddElement(shadows);

    UIElement* alignments = Row(14);
    alignments->AddElement(Caption(""));
    const char* names[] = {"Left", "Centred", "Right"};
    // The loop index is itself the alignment value passed on, so the names must stay in the order
    // 0 left, 1 centred, 2 right.
    for (int alignment = 0; alignment < 3; alignment++)
    {
        auto* text = new UIString(names[alignment], nullptr, 0xFFE0E4EA, true);
        // The width exceeds that of the words and the background makes it visible; in a box as
        // narrow as its text the three alignments would look the same.
        text->SetInitialSize(160, 0);
        text->SetBackgroundColor(0xFF3A414A);
        text->SetAlignment(alignment);
        alignments->AddElement(text);
    }
    column->AddElement(alignments);
    return column;
}

UIElement* Links()
{
    // One link for each way to make one: a text with a separate target and explicit colours, a
    // single string that serves as both, and a callback in place of a target.
    UIElement* row = Row(18);
    row->AddElement(Caption("Links"));
    row->AddElement(new UIURLString("Cantivo home page", "https://cantivo.example", nullptr,
                                    UIURLString::kDefaultTextColor, UIURLString::kDefaultHoverColor,
                                    true));
    row->AddElement(new UIURLString("help@cantivo.example", true));
    row->AddElement(new UIURLString(
        "Show the tutorial", [](UIURLString*) { std::printf("tutorial\n"); }, true));
    return row;
}

UIElement* Menus(WidgetsGallery* gallery)
{
    UIElement* row = Row(16);
    row->AddElement(Caption("Menus"));
    UIElement* fields = Column();

    auto* instruments = new UIPopUp();
    // The string is split at the bars, so item 0 is Piano.
    instruments->AddItems("Piano|Guitar|Strings");
    instruments->ItemAt(0)->SetMarked(true);
    gallery->menuField = new UIMenuField(
        "Instrument", "", 80, instruments, kMenuFieldMarkChoice | kMenuFieldShowChoice,
        [](UIMenuField*, UIMenuItem* item) { std::printf("instrument %s\n", item->Label()); });
    fields->AddElement(gallery->menuField);
    gallery->drawn.push_back(gallery->menuField);

    // A submenu, a disabled entry and a separator.
    auto* styles = new UIPopUp();
    // A lone dash is the separator, while a dash in front of a name makes that entry disabled.
    // Index 1, marked below, is therefore Jazz.
    styles->AddItems("Pop|Jazz|-|-Classical (soon)");
    auto* more = new UIPopUp();
    more->AddItems("Bossa nova|Tango");
    styles->AddSubMenu("Latin", more);
    styles->ItemAt(1)->SetMarked(true);
    fields->AddElement(
        new UIMenuField("Style", "", 80, styles,
                        kMenuFieldMarkChoice | kMenuFieldShowChoice | kMenuFieldMarkInSubmenu));

    // Lists every marked entry.
    auto* parts = new UIPopUp();
    // Items 0 and 2 are marked below, so the list to show is Melody and Drums without Bass.
    parts->AddItems("Melody|Bass|Drums");
    parts->ItemAt(0)->SetMarked(true);
    parts->ItemAt(2)->SetMarked(true);
    auto* marked =
        new UIMenuField("Parts", "", 80, parts, kMenuFieldToggleMark | kMenuFieldListMarked);
    // The field was made with no choice text, so its label is brought in line with the marks here.
    marked->UpdateMenuLabel();
    // Its preferred width is fixed and narrow: room for the list.
    marked->SetSizeLimits(240, 240, -1, -1);
    fields->AddElement(marked);
    auto* disabled = new UIPopUp();
    disabled->AddItems("Off");
    // No choice flags are passed, so the shown "Off" comes from the constructor argument and not
    // from a marked entry.
    auto* off = new UIMenuField("Disabled", "Off", 80, disabled, 0);
    off->SetEnabled(false);
    fields->AddElement(off);
    row->AddElement(fields);

    UIElement* others = Column();
    gallery->selector =
        new UIMenuSelector("Tempo", "Tempo", nullptr, kSelectorArrows | kSelectorClickOpensMenu,
                           [](UIMenuSelector* s) { std::printf("tempo %d\n", s->GetInt()); });
    // Each pair ties a name to a number. They are in place before SetInt(100) below, which thus
    // selects Medium.
    gallery->selector->AssignStringValuePair("Slow", 60);
    gallery->selector->AssignStringValuePair("Medium", 100);
    gallery->selector->AssignStringValuePair("Fast", 140);
    gallery->selector->SetInt(100);
    others->AddElement(gallery->selector);
    gallery->drawn.push_back(gallery->selector);
    auto* transpose =
        new UIMenuSelector("Transpose", "Transpose", nullptr,
                           kSelectorArrows | kSelectorDoubleClickEdits, [](UIMenuSelector*) {});
    // The range runs from -12 to 12 in steps of 1 and is set before the value 3, which lies inside
    // it.
    transpose->SetIntRange(-12, 12, 1, true);
    transpose->SetInt(3);
    others->AddElement(transpose);

    TArray<const char*> metres;
    metres.Add("4/4");
    metres.Add("3/4");
    metres.Add("6/8");
    gallery->menuWithText = new UIMenuWithTextEntry(metres, "3/4", "5/4", "");
    others->AddElement(gallery->menuWithText);
    // The value passed below, F# dorian, is neither of these keys, whereas 3/4 above is one of the
    // metres. That difference is what the second menu is there to show.
    TArray<const char*> keys;
    keys.Add("C major");
    keys.Add("A minor");
    // Not a proposal: the text field shows beside the menu.
    others->AddElement(new UIMenuWithTextEntry(keys, "F# dorian", "F# dorian", "Custom..."));
    row->AddElement(others);
    return row;
}

} // namespace

UIElement* BuildWidgetsGallery(WidgetsGallery* gallery, Context* settings)
{
    auto* root = new UIBackground(kBackground);
    root->SetGroupKind(VERTICAL);
    root->SetInsideMargins(16, 16, 16, 16);
    root->SetMinimumViewDistance(14);
    // Minimum equals maximum in both directions, so the root cannot be resized. The margins of 16
    // leave 1008 by 688 for the sections.
    root->SetSizeLimits(kWidgetsGalleryWidth, kWidgetsGalleryWidth, kWidgetsGalleryHeight,
                        kWidgetsGalleryHeight);
    root->AddElement(Buttons(gallery));
    root->AddElement(ProgressAndList(gallery));
    root->AddElement(TextFields(gallery, settings));
    root->AddElement(StaticTexts());
    root->AddElement(Links());
    root->AddElement(Menus(gallery));
    // Its upper limit of 64000 lets it take the height left over, so the sections above stay
    // together at the top.
    root->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0)); // filler
    gallery->root = root;
    return root;
}
