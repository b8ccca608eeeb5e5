/*
 * Runs a drop-down button whose text follows the marks in a pop-up menu that the field owns. A
 * click goes through MouseDown, which opens the menu and returns; the choice arrives later in
 * AfterChoice, which lets ApplyChoice change marks and text under the view lock and reports only
 * after releasing it. Hooks and menu callbacks may delete the field in between, so a weak
 * reference is checked before members are used again. The text helpers measure and cut by whole
 * UTF-8 characters, so that shortened labels stay well formed.
 */
#include "UIMenuField.h"

#include "PFontEngine.h"
#include "PMessage.h"
#include "PText2.h"
#include "UIPopUp.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr const char* kSelect = "Select";
// The joined list of marked entries never grows past this many bytes.
constexpr size_t kMaxJoined = 4095;
// Listing the leading entries stops once the text is longer than this.
constexpr size_t kLeadingListLimit = 200;

// The length of the well-formed UTF-8 character at p, 0 when none starts
// there.
int UTF8SequenceLength(const unsigned char* p)
{
    const unsigned c = p[0];
    if (c < 0x80)
        return 1;
    int more = 0;
    uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF)
        more = 1, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        more = 2, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        more = 3, code = c & 0x07;
    else
        return 0;
    for (int i = 1; i <= more; i++)
    {
        // The terminating zero fails this test too, so a sequence cut off by the end of the string
        // gives 0 without reading past it.
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Example: E2 82 AC starts with 0x02, becomes 0x82, then 0x20AC, and the result is 3.
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above 0x10FFFF. Two-byte forms need no test,
    // as lead bytes below 0xC2 were refused above.
    if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (more == 3 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    return more + 1;
}

// The start of the character holding byte offset n (n itself when it starts
// one): continuation bytes are stepped over backwards.
size_t CharacterStart(const char* text, size_t n)
{
    // In the bytes 61 C3 A9, offset 2 falls on a continuation byte and moves back to 1, so a cut
    // there drops the whole character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n--;
    return n;
}

// Cuts text to at most limit bytes, between characters.
void CutAt(std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return;
    text.resize(CharacterStart(text.c_str(), limit));
}

// Blanks before the parenthesis stay: "Bold (B)" gives "Bold ".
std::string BeforeParenthesis(const char* label)
{
    const char* open = std::strchr(label, '(');
    return open != nullptr ? std::string(label, open - label) : std::string(label);
}

int WidthOf(const char* text, size_t length, PFont* font)
{
    int width = 0;
    PFontEngine::Default()->GetTextExtents(text, static_cast<int>(length), font, &width, nullptr);
    return width;
}

// Copies bytes into out of size outSize (terminator included), cutting
// between characters.
size_t CopyBounded(char* out, size_t outSize, const char* text, size_t length)
{
    // Needs outSize of at least 1, or the subtraction wraps. Example: the bytes 61 62 C3 A9 with
    // outSize 4 would be cut at 3, inside a character, so only "ab" is copied.
    if (length + 1 > outSize)
        length = CharacterStart(text, outSize - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
    return length;
}

} // namespace

PString ConvertMenuSymbols(const char* label)
{
    if (label == nullptr)
        return PString("");
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(label);
    while (*p != 0)
    {
        // A sequence that is already valid is copied whole, so its second byte is not taken for a
        // lone sign and prefixed twice.
        const int n = UTF8SequenceLength(p);
        if (n > 0)
        {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            continue;
        }
        // A lone Latin-1 sign; any other stray byte stays as it is.
        if (*p == 0xAE || *p == 0xB2 || *p == 0xA9)
            out += '\xC2';
        out += static_cast<char>(*p);
        p++;
    }
    return PString(out.c_str());
}

bool LimitStringWidth(PText2* text, const char* string, char* out, int outSize, int maxWidth,
                      int fromEnd)
{
    if (out == nullptr || outSize <= 0)
        return true;
    if (string == nullptr)
        string = "";
    const size_t size = static_cast<size_t>(outSize);
    PFont* font = text != nullptr ? text->Font() : nullptr;
    const size_t length = std::strlen(string);
    // The width fits, but out may still be too small; the text is then cut without dots.
    if (WidthOf(string, length, font) <= maxWidth)
    {
        CopyBounded(out, size, string, length);
        return true;
    }
    const int dots = WidthOf("...", 3, font);
    if (fromEnd == 0)
    {
        // The longest head (whole characters) that still fits with "...".
        size_t kept = 0;
        size_t k = 0;
        while (k < length)
        {
            const int n = UTF8SequenceLength(reinterpret_cast<const unsigned char*>(string + k));
            const size_t next = std::min(length, k + static_cast<size_t>(n > 0 ? n : 1));
            // With characters 10 wide, dots 30 wide and maxWidth 70, "abcdefghij" keeps four
            // characters: 40 + 30 fits, 50 + 30 does not. Reaching the end also stops the loop,
            // since the whole string is known to be too wide.
            if (WidthOf(string, next, font) + dots > maxWidth || next == length)
                break;
            kept = next;
            k = next;
        }
        // The head with its terminator gets size - 3 bytes, so it holds at most size - 4 and the
        // four bytes of "..." with terminator still fit.
        if (size > 3)
        {
            const size_t head = CopyBounded(out, size - 3, string, kept);
            std::memcpy(out + head, "...", 4);
        }
        else
            CopyBounded(out, size, "...", 3);
        return true;
    }
    // The longest tail (whole characters) that still fits behind "...".
    size_t tailStart = length;
    while (tailStart > 0)
    {
        // Steps back one whole character at a time; with the widths above, "ghij" is kept.
        const size_t start = CharacterStart(string, tailStart - 1);
        if (WidthOf(string + start, length - start, font) + dots > maxWidth)
            break;
        tailStart = start;
    }
    if (size <= 3)
    {
        CopyBounded(out, size, "...", 3);
        return true;
    }
    // A tail too long for out loses characters at its front.
    size_t tail = length - tailStart;
    // The 4 counts the dots and the terminator. With size 6, "ghij" loses "g" and "h", and "...ij"
    // fills the buffer exactly.
    while (tail + 4 > size)
    {
        const int n =
            UTF8SequenceLength(reinterpret_cast<const unsigned char*>(string + tailStart));
        tailStart += static_cast<size_t>(n > 0 ? n : 1);
        tail = length - tailStart;
    }
    std::memcpy(out, "...", 3);
    std::memcpy(out + 3, string + tailStart, tail);
    out[3 + tail] = 0;
    return true;
}

UIMenuField::UIMenuField(const char* caption, const char* menuLabel, float divider, UIPopUp* menu,
                         int flags, Callback callbackIn)
    : UIButton(menuLabel, 0u, nullptr), callback(std::move(callbackIn))
{
    // Must come first: it clears the layout rules, which would wipe the one added below, and it
    // sets the menu and flags that ShowMarkedAtStart reads.
    Init(menu, flags);
    SetSelectedLabel(caption);
    SetDivider(divider);
    if (flags & kMenuFieldNoMinimumWidth)
        m_flags &= ~UI_ADJUST_MINIMUM_WIDTH;
    if (flags & kMenuFieldListMarked)
        AddLayoutRule(UI_SET_PREFW, 100.0f);
    SetSizeLimits(-1, 64000, -1, -1);
    ShowMarkedAtStart();
}

UIMenuField::UIMenuField(UIPopUp* menu, int flags) : UIButton("", 0u, nullptr)
{
    Init(menu, flags);
    ShowMarkedAtStart();
}

UIMenuField::UIMenuField(int flags, Callback callbackIn)
    : UIButton("", 0u, nullptr), callback(std::move(callbackIn))
{
    Init(nullptr, flags);
}

UIMenuField::~UIMenuField()
{
    delete m_menu;
}

void UIMenuField::Init(UIPopUp* menu, int flags)
{
    ClearLayoutRules();
    // m_flags of the element and the field's own flags differ: the field's
    // are kept apart.
    m_menuFlags = static_cast<uint32_t>(flags);
    SetBehaviour(0x200 | ((flags & kMenuFieldButtonBehaviour400) ? 0x400 : 0));
    SetLayout(39);
    UIElement::SetFlags(Flags() | UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE);
    // The field shows entry labels, plain as the menu shows them.
    SetPlainLabel(true);
    m_menu = menu != nullptr ? menu : new UIPopUp();
}

// Without a marked entry the constructor's label stays, whereas UpdateMenuLabel would show
// "Select". The call names UIButton because the field's own SetLabel changes the caption.
void UIMenuField::ShowMarkedAtStart()
{
    if ((m_menuFlags & (kMenuFieldMarkChoice | kMenuFieldShowChoice)) == 0)
        return;
    if (UIMenuItem* marked = m_menu->FindMarked())
        UIButton::SetLabel(ShownLabelOf(marked), true);
}

const char* UIMenuField::Label() const
{
    return SelectedLabel().String();
}

UIMenuField* UIMenuField::SetLabel(const char* caption)
{
    SetSelectedLabel(caption);
    return this;
}

const char* UIMenuField::MenuLabel() const
{
    return UIButton::Label().String();
}

UIMenuField* UIMenuField::SetMenuLabel(const char* text)
{
    UIButton::SetLabel(text != nullptr ? text : "", true);
    return this;
}

void UIMenuField::SetMenu(UIPopUp* menu)
{
    // Setting the current menu again must not delete it. The shown text is left alone, so a caller
    // who wants it to match the new menu calls UpdateMenuLabel.
    if (menu == m_menu)
        return;
    delete m_menu;
    m_menu = menu != nullptr ? menu : new UIPopUp();
}

PString UIMenuField::ShownLabelOf(UIMenuItem* item) const
{
    PString label = ConvertMenuSymbols(item->Label());
    const uint32_t cut = kMenuFieldMarkChoice | kMenuFieldShowChoice | kMenuFieldCutAtParenthesis;
    if ((m_menuFlags & cut) == cut)
        return PString(BeforeParenthesis(label.String()).c_str());
    return label;
}

void UIMenuField::UpdateMenuLabel()
{
    UIWindowBase* window = Window();
    const bool locked = window != nullptr && window->LockViewHierarchy();
    // The three blocks run in turn and each overwrites the label, so with several flags set the
    // last matching block wins.
    if (m_menuFlags & (kMenuFieldMarkChoice | kMenuFieldShowChoice))
    {
        UIMenuItem* marked = m_menu->FindMarked();
        UIButton::SetLabel(marked != nullptr ? ShownLabelOf(marked) : PString(kSelect), true);
    }
    if (m_menuFlags & kMenuFieldListMarked)
    {
        std::string joined;
        bool any = false;
        for (int i = 0; i < m_menu->CountItems() && joined.size() <= kMaxJoined; i++)
        {
            UIMenuItem* item = m_menu->ItemAt(i);
            if (!item->IsMarked())
                continue;
            if (any)
                joined += ", ";
            joined += ConvertMenuSymbols(item->Label()).String();
            any = true;
        }
        CutAt(joined, kMaxJoined);
        UIButton::SetLabel(any ? joined.c_str() : kSelect, true);
    }
    if (m_menuFlags & kMenuFieldListLeading)
    {
        int n = 0;
        // With the labels "A", "B", "-", "C", n is 2 and the counted form reads "(2) A, B".
        while (n < m_menu->CountItems() && m_menu->ItemAt(n)->Label()[0] != '-')
            n++;
        std::string text;
        if (m_menuFlags & kMenuFieldCountPrefix)
        {
            char prefix[24];
            std::snprintf(prefix, sizeof(prefix), "(%d) ", n);
            text = n == 0 ? "<none>" : prefix;
        }
        // The length is tested before an entry is added, so the text may pass the limit by one
        // entry but is not cut inside it.
        for (int i = 0; i < n && text.size() <= kLeadingListLimit; i++)
        {
            if (i > 0)
                text += ", ";
            text += m_menu->ItemAt(i)->Label();
        }
        UIButton::SetLabel(text.c_str(), true);
    }
    if (locked)
        window->UnlockViewHierarchy();
}

// The order matters: the toggle comes first, so with 0x1 or 0x8000 also in effect the chosen entry
// still ends up marked. The text is rebuilt after the marks, because it is read from them.
bool UIMenuField::ApplyChoice(UIMenuItem* item)
{
    if (m_menuFlags & kMenuFieldToggleMark)
        item->SetMarked(!item->IsMarked());
    if (m_menuFlags & kMenuFieldMarkChoice)
    {
        m_menu->UnmarkAllItems();
        item->SetMarked(true);
    }
    if ((m_menuFlags & kMenuFieldMarkInSubmenu) && item->Menu() != nullptr)
    {
        UIPopUp* holder = item->Menu();
        for (int i = 0; i < holder->CountItems(); i++)
        {
            UIMenuItem* other = holder->ItemAt(i);
            // Entries that open a submenu keep their marks.
            if (other->SubMenu() == nullptr)
                other->SetMarked(false);
        }
        item->SetMarked(true);
    }
    const uint32_t show = kMenuFieldMarkChoice | kMenuFieldShowChoice;
    if ((m_menuFlags & show) == show)
        UIButton::SetLabel(ShownLabelOf(item), true);
    if (m_menuFlags & kMenuFieldListMarked)
        UpdateMenuLabel();
    return true;
}

void UIMenuField::MouseDown(PPoint point, int, int, int)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    window->DisableHelpUntilNextClick(true);
    // Taken before the hook runs, because the hook may delete this field.
    const UIElementRef self = WeakRef();
    if (prepare_menu)
    {
        prepare_menu(m_menu);
        if (!window->HasElement(self))
            return;
    }
    float x = 0, y = 0, w = 0, h = 0;
    GetBoxXYWH(&x, &y, &w, &h);
    const PRect box(m_frame.left + x, m_frame.top + y, m_frame.left + x + w, m_frame.top + y + h);
    if ((m_menuFlags & kMenuFieldClickAnywhere) == 0 &&
        !(point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom))
        return;
    PPoint where(box.left, box.top);
    const uint32_t show = kMenuFieldMarkChoice | kMenuFieldShowChoice;
    // Shifts the menu up so that the marked entry lies over the box: box top 100 and entry top 40
    // give y 60. With box top 30 the result would be -10 and is raised to 1.
    if ((m_menuFlags & show) == show && m_menu->Parent() == nullptr)
        if (UIMenuItem* marked = m_menu->FindMarked())
            where.y -= marked->Frame().top;
    where.y = std::max(where.y, 1.0f);

    // The choice comes once the menu closed, from the main thread's loop;
    // the click returns meanwhile.
    UIPopUp* menu = m_menu;
    menu->Go2Async(where, window, this,
                   [this, window, self, menu](UIMenuItem* item)
                   {
                       // The menu's callbacks are foreign code: the field may
                       // be gone.
                       if (!window->HasElement(self))
                           return;
                       AfterChoice(window, self, menu, item);
                   });
}

void UIMenuField::AfterChoice(UIWindowBase* window, const UIElementRef& self, UIPopUp* menu,
                              UIMenuItem* item)
{
    // Precedes the test for a choice, so closing the menu without one also lifts the block set in
    // MouseDown.
    window->DisableHelpUntilNextClick(false);
    if (item == nullptr || item->ignore_choice || m_menu != menu)
        return;

    bool applied = false;
    const bool locked = window->LockViewHierarchy();
    // Checked again now that the lock has been requested; if the field is gone, applied stays
    // false and no member is touched afterwards.
    if (window->HasElement(self))
        applied = ApplyChoice(item);
    if (locked)
        window->UnlockViewHierarchy();
    if (!applied)
        return;

    // A callback replaces both messages. Nothing may follow it here, since the field can be gone.
    if (callback)
    {
        // Run a copy: the callback may delete this field and with it `callback`.
        const Callback run = callback;
        run(this, item);
        return;
    }
    // The field's message and the entry's are independent, so one choice can post both.
    if (m_message != nullptr && m_message->Callback() == nullptr)
        window->PostMessage(m_message, GetContext());
    if (item->Message() != nullptr)
        window->PostMessage(item->Message(), GetContext());
}
