// UIElement: callbacks, event dispatch and forwarding, tree-wide
// notifications and the text dump of a subtree.
#include "UIElement.h"

#include "UIDataRect.h"
#include "UILayout.h"
#include "UIWindowBase.h"

#include <cstring>
#include <string>

namespace
{

// Allocates the callback record on first use, so an element with no callbacks keeps a null
// pointer. The pointer comes in by reference because the new record has to land in the element's
// own m_callbacks. That is why the setters can store through the result directly, while the code
// that runs callbacks must test m_callbacks before looking at a slot.
ui_callbacks* EnsureCallbacks(ui_callbacks*& record)
{
    if (!record)
        record = new ui_callbacks();
    return record;
}

// Pairs a mask with its printed name. Each name carries its own trailing "|", so Dump can append
// matches without tracking separators and trim once at the end.
struct FlagName
{
    UIFlags bit;
    const char* name;
};

// The dump's order, which is not the order of the bits; 0x800 is printed
// under both of its names, and 0x8000, 0x400000, 0x20000000 and 0x40000000
// are never printed.
constexpr FlagName kFlagNames[] = {
    {UI_REQUIRES_MOUSE_MOVED_EVENTS, "UI_REQUIRES_MOUSE_MOVED_EVENTS|"},
    {UI_REQUIRES_MOUSE_DOWN_EVENTS, "UI_REQUIRES_MOUSE_DOWN_EVENTS|"},
    {UI_SHOW_HELP_TEXT, "UI_SHOW_HELP_TEXT|"},
    {UI_WILL_DRAW, "UI_WILL_DRAW|"},
    {UI_RESTRICT_CHILDREN_CLIPPING_RECT, "UI_RESTRICT_CHILDREN_CLIPPING_RECT|"},
    {UI_ALLOW_H_RESIZE, "UI_ALLOW_H_RESIZE|"},
    {UI_ALLOW_V_RESIZE, "UI_ALLOW_V_RESIZE|"},
    {_UI_MAXIMUM_SIZE_IS_PREFERRED, "_UI_MAXIMUM_SIZE_IS_PREFERRED|"},
    {_UI_CURRENT_SIZE_IS_PREFERRED, "_UI_CURRENT_SIZE_IS_PREFERRED|"},
    {UI_ADJUST_MINIMUM_WIDTH, "UI_ADJUST_MINIMUM_WIDTH|"},
    {UI_ADJUST_MINIMUM_HEIGHT, "UI_ADJUST_MINIMUM_HEIGHT|"},
    {UI_ADJUST_MAXIMUM_WIDTH, "UI_ADJUST_MAXIMUM_WIDTH|"},
    {UI_ADJUST_MAXIMUM_HEIGHT, "UI_ADJUST_MAXIMUM_HEIGHT|"},
    {UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS, "UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS|"},
    {UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS, "UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS|"},
    {UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, "UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN|"},
    {UI_STOP_MOUSE_DOWN_SEARCH, "UI_STOP_MOUSE_DOWN_SEARCH|"},
    {UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY, "UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY|"},
    {UI_SET_PREFERRED_WIDTH_TO_MINIMUM, "UI_SET_PREFERRED_WIDTH_TO_MINIMUM|"},
    {UI_FORWARD_MOUSE_WHEEL_TO_PARENT, "UI_FORWARD_MOUSE_WHEEL_TO_PARENT|"},
    {UI_RADIO_BUTTON, "UI_RADIO_BUTTON|"},
    {UI_RADIO_BUTTON_IN_PARENT, "UI_RADIO_BUTTON_IN_PARENT|"},
    {UI_RADIO_BUTTON_CHECK_FIRST_CHILD, "UI_RADIO_BUTTON_CHECK_FIRST_CHILD|"},
    {UI_USE_PARENTS_DATAPOSITION, "UI_USE_PARENTS_DATAPOSITION|"},
    {UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM, "UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM|"},
    {UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT, "UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT|"},
    {UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT, "UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT|"},
    {UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING, "UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING|"},
};

// Rule targets in the dump's order (heights first).
constexpr FlagName kRuleTargets[] = {
    {0x1000, "UI_SET_MINH|"}, {0x2000, "UI_SET_MAXH|"}, {0x200, "UI_SET_PREFH|"},
    {0x400, "UI_SET_MINW|"},  {0x800, "UI_SET_MAXW|"},  {0x100, "UI_SET_PREFW|"},
};

// Takes the source field of a layout rule, already shifted down to 0..15. Values outside 1..6 give
// an empty string, so the rule prints with its targets alone.
const char* RuleSourceName(int source)
{
    switch (source)
    {
    case 1:
        return "UI_TO_PREFW|";
    case 2:
        return "UI_TO_PREFH|";
    case 3:
        return "UI_TO_MINW|";
    case 4:
        return "UI_TO_MAXW|";
    case 5:
        return "UI_TO_MINH|";
    case 6:
        return "UI_TO_MAXH|";
    default:
        return "";
    }
}

// Takes the low four bits of a rule code. The texts bring their own spaces and no "|", so they
// must be appended after the trailing bar has been trimmed.
const char* RuleOperatorText(int op)
{
    switch (op)
    {
    case 2:
        return " + ";
    case 3:
        return " * ";
    case 4:
        return " MIN ";
    case 5:
        return " MAX ";
    case 6:
        return " MINSELF ";
    case 7:
        return " MAXSELF ";
    default:
        return "";
    }
}

const char* GroupKindName(int kind)
{
    switch (kind)
    {
    case UI_NOT_GROUP:
        return "Not Group";
    case HORIZONTAL:
        return "HORIZONTAL";
    case VERTICAL:
        return "VERTICAL";
    case VERTICAL_MATRIX:
        return "VERTICAL_MATRIX";
    case LABEL_GROUP:
        return "LABEL_GROUP";
    case AUTO_GROUP:
        return "AUTO_GROUP";
    default:
        return "unknown";
    }
}

// Drops the last byte (the trailing "|").
PString WithoutLastCharacter(const PString& text)
{
    // An empty text is returned as it is, which keeps the length passed on from becoming -1. Dump
    // depends on this when the set flags have no printable name.
    const int n = text.Length();
    return n > 0 ? PString(text.String(), n - 1) : text;
}

// One pass from left to right taking out [b], [/b], [n] and [/n].
PString WithoutStyleCodes(const PString& text)
{
    // No code is a prefix of another, so at most one can match at a given position and their order
    // here does not matter.
    static const char* const kCodes[] = {"[b]", "[/b]", "[n]", "[/n]"};
    const char* p = text.String();
    std::string out;
    out.reserve(std::strlen(p));
    while (*p)
    {
        // Zero means that no code starts here and the character is copied. Removed text is not
        // rescanned: "[[b]b]" copies the first "[", skips "[b]", then copies "b]", which leaves
        // "[b]" in the result.
        size_t skip = 0;
        if (*p == '[')
            for (const char* code : kCodes)
                if (std::strncmp(p, code, std::strlen(code)) == 0)
                    skip = std::strlen(code);
        if (skip)
        {
            p += skip;
            continue;
        }
        out += *p++;
    }
    return PString(out.c_str(), static_cast<int>(out.size()));
}

} // namespace

// ---- Callback setters ----

void UIElement::OnDrop(std::function<void(UIElement*, PMessage*)> callback)
{
    // As with the other setters, a new callback replaces the previous one. Storing an empty
    // function switches the callback off, because the slot is tested before each call.
    EnsureCallbacks(m_callbacks)->drop = std::move(callback);
}

void UIElement::OnMouseWheel(std::function<void(UIElement*, float, int)> callback)
{
    EnsureCallbacks(m_callbacks)->mouseWheel = std::move(callback);
    // The wheel callback shares the flag used for mouse buttons. The setters only ever add flags,
    // so storing an empty callback later leaves this bit set.
    m_flags |= UI_REQUIRES_MOUSE_DOWN_EVENTS;
}

void UIElement::OnMouseDown(std::function<void(UIElement*, PPoint, int, int, int)> callback)
{
    EnsureCallbacks(m_callbacks)->mouseDown = std::move(callback);
    m_flags |= UI_REQUIRES_MOUSE_DOWN_EVENTS;
}

void UIElement::OnMouseUp(std::function<void(UIElement*, PPoint)> callback)
{
    EnsureCallbacks(m_callbacks)->mouseUp = std::move(callback);
    m_flags |= UI_REQUIRES_MOUSE_DOWN_EVENTS;
}

void UIElement::OnHelpWillShow(std::function<void(UIElement*, PPoint)> callback)
{
    EnsureCallbacks(m_callbacks)->helpWillShow = std::move(callback);
    m_flags |= UI_SHOW_HELP_TEXT;
}

void UIElement::OnAttachToWindow(std::function<void(UIElement*)> callback)
{
    EnsureCallbacks(m_callbacks)->attachToWindow = std::move(callback);
}

void UIElement::OnDetachFromWindow(std::function<void(UIElement*)> callback)
{
    EnsureCallbacks(m_callbacks)->detachFromWindow = std::move(callback);
}

void UIElement::OnFontSizeChanged(std::function<void(UIElement*)> callback)
{
    EnsureCallbacks(m_callbacks)->fontSizeChanged = std::move(callback);
}

// ---- Base behaviour of the virtual operations ----

void UIElement::AttachedToWindow()
{
    // Two tests are needed: the record may not exist, and when it does, it may have been created
    // for some other callback while this slot is empty.
    if (m_callbacks && m_callbacks->attachToWindow)
        m_callbacks->attachToWindow(this);
}

void UIElement::DetachedFromWindow()
{
    if (m_callbacks && m_callbacks->detachFromWindow)
        m_callbacks->detachFromWindow(this);
}

void UIElement::FontSizeChanged()
{
    // The preferred size is recalculated before the callback runs, so the callback sees the new
    // value. Groups skip this step but still get their callback.
    if (m_groupKind == UI_NOT_GROUP)
        CalculatePreferredSize();
    if (m_callbacks && m_callbacks->fontSizeChanged)
        m_callbacks->fontSizeChanged(this);
}

// Passes the move up only when the forwarding flag is set and there is a parent. The point goes up
// unchanged, so it must be in the same coordinates as the parent's m_frame.
void UIElement::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    if (!(m_flags & UI_FORWARD_MOUSE_MOVED_TO_PARENT) || !m_parent)
        return;
    // Leaving this element for a spot still inside the parent is a move
    // inside the parent.
    UITransitMode forwarded = transit;
    // Only an exit is rewritten. With a parent frame of 0,0 to 100,100, an exit at 50,50 is
    // forwarded as inside, while an exit at 150,50 stays an exit.
    if (transit == UI_TRANSIT_EXITED && m_parent->m_frame.Contains(point))
        forwarded = UI_TRANSIT_INSIDE;
    m_parent->MouseMoved(point, forwarded, message);
}

void UIElement::MouseWheel(PPoint point, float delta, int modifiers)
{
    // The base version does nothing with the wheel itself and hands it to the parent with the same
    // arguments; at an element without a parent the event is dropped.
    if (m_parent)
        m_parent->MouseWheel(point, delta, modifiers);
}

void UIElement::MessageDropped(PPoint, PMessage* message)
{
    if (m_callbacks && m_callbacks->drop)
        m_callbacks->drop(this, message);
}

void UIElement::HelpWillShow(PPoint point)
{
    if (m_callbacks && m_callbacks->helpWillShow)
        m_callbacks->helpWillShow(this, point);
}

// ---- Dispatch ----

void UIElement::DispatchMouseDown(PPoint point, int button, int clicks, int modifiers)
{
    // A callback takes the place of the virtual MouseDown rather than running in addition to it.
    // The window test covers only the virtual call, so a callback also runs on an element that has
    // no window.
    if (m_callbacks && m_callbacks->mouseDown)
        m_callbacks->mouseDown(this, point, button, clicks, modifiers);
    else if (m_window)
        MouseDown(point, button, clicks, modifiers);
}

void UIElement::DispatchMouseUp(PPoint point)
{
    // The callback again replaces the virtual method, but here the fallback runs without a window
    // test.
    if (m_callbacks && m_callbacks->mouseUp)
        m_callbacks->mouseUp(this, point);
    else
        MouseUp(point);
}

void UIElement::DispatchMouseWheel(PPoint point, float delta, int modifiers)
{
    // The callback receives no point, only the delta and modifiers. Having one also stops the base
    // MouseWheel from passing the event to the parent.
    if (m_callbacks && m_callbacks->mouseWheel)
        m_callbacks->mouseWheel(this, delta, modifiers);
    else
        MouseWheel(point, delta, modifiers);
}

void UIElement::DispatchTrackpad(PPoint point, float dx, float dy, int modifiers)
{
    Trackpad(point, dx, dy, modifiers);
}

void UIElement::DispatchMouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    MouseMoved(point, transit, message);
}

// ---- Tree-wide notifications ----

void UIElement::SendEventToElementAndChildren(int code)
{
    // The element handles the event before its children do. The child count is read afterwards, so
    // children added or removed by this handler are taken into account. During the loop the count
    // is fixed, so handlers further down must not shorten this list.
    EventOccured(code);
    const int n = CountChildren();
    for (int i = 0; i < n; i++)
        m_children->ItemAtFast(i)->SendEventToElementAndChildren(code);
}

void UIElement::CallFontSizeChanged()
{
    // Runs in the opposite order to SendEventToElementAndChildren: children finish first, so by
    // the time a group's FontSizeChanged runs, its descendants have already been notified.
    const int n = CountChildren();
    for (int i = 0; i < n; i++)
        m_children->ItemAtFast(i)->CallFontSizeChanged();
    FontSizeChanged();
}

// ---- Dump ----

PString UIElement::Dump(int level, bool markup, int firstChild)
{
    // Four spaces per level, so level 2 indents by eight. The raw pointer taken from this string
    // is used down to the end of the function, so the string must not be changed after the loop.
    PString indent;
    for (int i = 0; i < level; i++)
        indent += "    ";
    const char* I = indent.String();
    PString out;

    out += PStringF("%s[b]UIElement*[/b]=%p  [b]name[/b]=", I, static_cast<void*>(this));
    out += "\"";
    out += m_name ? m_name : "";
    out += "\" \n";

    PString flags;
    // The "none" name is written only when no bit at all is set. If only unlisted bits are set,
    // the flags text stays empty.
    if (m_flags == 0)
        flags += "UI_FLAGS_NONE|";
    for (const FlagName& flag : kFlagNames)
        if (m_flags & flag.bit)
            flags += flag.name;
    out += PStringF("%s [b]Flags:[/b] [n]%s[/n]\n", I, WithoutLastCharacter(flags).String());

    out += PStringF("%s [b]Frame[/b]: %.2f %.2f %.2f %.2f  (w=%.2f, h=%.2f)  [b]Margin[/b]: "
                    "%.2f %.2f %.2f %.2f  [b]Ortho[/b]=%.3f\n",
                    I, m_frame.left, m_frame.top, m_frame.right, m_frame.bottom, m_frame.Width(),
                    m_frame.Height(), m_marginLeft, m_marginTop, m_marginRight, m_marginBottom,
                    m_ortho);

    out += PStringF("%s [b]Group[/b]:%d (%s)  ", I, static_cast<int>(m_groupKind),
                    GroupKindName(m_groupKind));
    // These are exact comparisons: -2.0 prints "(NO_RESIZE)", while a weight such as 1.5 prints
    // just its number.
    const char* weightText = m_weight == 0.0f    ? "(PROPORTIONAL_RESIZE)"
                             : m_weight == -2.0f ? "(NO_RESIZE)"
                                                 : "";
    // An element without a parent is shown as #-1, with a null parent pointer and an empty parent
    // name.
    const int index = m_parent ? m_parent->IndexOfChild(this) : -1;
    const char* parentName = m_parent && m_parent->m_name ? m_parent->m_name : "";
    out += PStringF("%s[b]Weight[/b]=%.2f %s   #%d in PARENT %p (name=%s)\n", I, m_weight,
                    weightText, index, static_cast<void*>(m_parent), parentName);

    out += PStringF("%s [b]Limits[/b]: minW=%.2f maxW=%.2f minH=%.2f maxH=%.2f prefW=%.2f "
                    "prefH=%.2f\n",
                    I, m_minWidth, m_maxWidth, m_minHeight, m_maxHeight, m_preferredWidth,
                    m_preferredHeight);

    const PRect data = DataRectangle(nullptr, nullptr);
    out += PStringF("%s [b]Data Rect[/b]: x=%.2f y=%.2f w=%.2f h=%.2f\n", I, data.left, data.top,
                    data.Width(), data.Height());

    out += PStringF("%s [b]Layout rules:[/b] ", I);
    bool anyRule = false;
    for (const ui_layout_rule_slot& rule : m_layoutRules)
    {
        // A zero code marks an unused slot. It is skipped rather than ending the loop, so rules
        // stored after a gap are still printed.
        if (rule.code == 0)
            continue;
        anyRule = true;
        PString text;
        for (const FlagName& target : kRuleTargets)
            if (rule.code & target.bit)
                text += target.name;
        // Bits 0 to 3 hold the operator, bits 4 to 7 the source, and the bits above them the
        // targets. Code 0x1012 gives target 0x1000, source 1 and operator 2, printed as
        // "UI_SET_MINH|UI_TO_PREFW + " followed by the operand.
        text += RuleSourceName((rule.code >> 4) & 0xF);
        // Trimming has to come before the operator is added, or it would remove the operator's
        // last space instead of the bar. With source 0 it removes the bar left by the last target.
        text = WithoutLastCharacter(text);
        text += RuleOperatorText(rule.code & 0xF);
        out += PStringF("\n%s  %s  %.3f", I, text.String(), rule.operand);
    }
    if (!anyRule)
        out += "none";
    out += "\n";

    const int n = CountChildren();
    out += PStringF("%s %d children:\n", I, n);
    // The starting index applies to this element only, since children are dumped from 0. With five
    // children and firstChild 2, the line above still says 5, but only indexes 2, 3 and 4 follow.
    // A negative value means start at 0.
    for (int i = firstChild < 0 ? 0 : firstChild; i < n; i++)
        out += m_children->ItemAtFast(i)->Dump(level + 1, markup, 0);

    // The text is always built with style codes and stripped at the end. Stripping covers the
    // whole text, so codes that occur inside element names go too.
    return markup ? out : WithoutStyleCodes(out);
}
