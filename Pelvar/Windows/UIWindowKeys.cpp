// Kit key codes, modifiers and buttons in the framework's terms, and the
// names of framework key codes.
#include "UIWindowKeys.h"

#include "UIKitEvents.h"

#include <cstdio>

namespace
{

// X keysyms of the modifier keys (X11 protocol values).
constexpr uint32_t kXKShiftL = 0xFFE1, kXKShiftR = 0xFFE2;
constexpr uint32_t kXKControlL = 0xFFE3, kXKControlR = 0xFFE4;
constexpr uint32_t kXKMetaL = 0xFFE7, kXKMetaR = 0xFFE8;
constexpr uint32_t kXKAltL = 0xFFE9, kXKAltR = 0xFFEA;
constexpr uint32_t kXKSuperL = 0xFFEB, kXKSuperR = 0xFFEC;
// X state masks.
constexpr unsigned kXShiftMask = 0x1, kXControlMask = 0x4, kXMod1Mask = 0x8, kXMod4Mask = 0x40;

// UIModifierWordFromX11State and UIKitModifiersFromX11State pick rows by X mask, and
// UIIsForcedMoveModifierKey picks them by key code, so an edit to one row changes several
// translations at once. The four X masks are distinct bits, so one held X modifier selects one
// row.
constexpr UIModifierRow kRows[kModifierRowCount] = {
    {"Shift",
     0x181,
     kKitModShift,
     UIKitKey::kShiftLeft,
     UIKitKey::kShiftRight,
     kXShiftMask,
     {kXKShiftL, kXKShiftR, 0, 0}},
    {"Control",
     0x602,
     kKitModControl | kKitModMacControl,
     UIKitKey::kControlLeft,
     UIKitKey::kControlRight,
     kXMod4Mask,
     {kXKSuperL, kXKSuperR, 0, 0}},
    {"Option",
     0x1804,
     kKitModOption,
     UIKitKey::kOptionLeft,
     UIKitKey::kOptionRight,
     kXMod1Mask,
     {kXKAltL, kXKAltR, kXKMetaL, kXKMetaR}},
    {"Command",
     0x6008,
     kKitModCommand,
     UIKitKey::kCommandLeft,
     UIKitKey::kCommandRight,
     kXControlMask,
     {kXKControlL, kXKControlR, 0, 0}},
};

} // namespace

// The pointer leads to static storage with kModifierRowCount entries; the caller must not free it.
const UIModifierRow* UIModifierTable()
{
    return kRows;
}

// The tests run in order and the first match wins, so Return and the lower-case letters are picked
// out before the general rule for codes below 256. That rule also passes negative codes through
// unchanged.
void VisageToQUARNEKey(UIKitKeyCode code, int& key, int& character)
{
    int result = code;
    // Letters fold to upper case: 'a' is 97 and becomes 65, the code of 'A'.
    if (code >= 'a' && code <= 'z')
        result = code - 32;
    else if (code == UIKitKey::kReturn)
        result = 13;
    else if (code < 256)
        result = code;
    else if (code == UIKitKey::kCapsLock)
        result = 16;
    else if (code >= UIKitKey::kF1 && code <= UIKitKey::kF12)
        result = code - 0x3FFFF001;
    else
    {
        // These keys share no common offset, so they are mapped one by one. F13 to F15 must come
        // out as 4109 to 4111, the end of the range that p_get_key_name prints as F names.
        switch (code)
        {
        case UIKitKey::kPrintScreen:
            result = 8205;
            break;
        case UIKitKey::kScrollLock:
            result = 8206;
            break;
        case UIKitKey::kPause:
            result = 8207;
            break;
        case UIKitKey::kInsert:
            result = 5;
            break;
        case UIKitKey::kHome:
            result = 1;
            break;
        case UIKitKey::kPageUp:
            result = 11;
            break;
        case UIKitKey::kDelete:
            result = 127;
            break;
        case UIKitKey::kEnd:
            result = 4;
            break;
        case UIKitKey::kPageDown:
            result = 12;
            break;
        case UIKitKey::kRight:
            result = 29;
            break;
        case UIKitKey::kLeft:
            result = 28;
            break;
        case UIKitKey::kDown:
            result = 31;
            break;
        case UIKitKey::kUp:
            result = 30;
            break;
        case UIKitKey::kF13:
            result = 4109;
            break;
        case UIKitKey::kF14:
            result = 4110;
            break;
        case UIKitKey::kF15:
            result = 4111;
            break;
        default:
            break; // keypad, F16 and up, Command keys: the kit's own value
        }
    }
    key = result;
    character = result;
}

// The name table is searched first, then come printable characters, F keys and finally the bare
// number in brackets. So 65 gives "A", 4109 gives "F13", and 16, which has no row, gives "[16]". A
// null buffer is ignored.
void p_get_key_name(int code, char* buffer)
{
    if (buffer == nullptr)
        return;
    static const struct
    {
        int code;
        const char* name;
    } kNames[] = {
        {0, "Unknown"},  {1, "Home"},     {4, "End"},        {5, "Insert"},   {8, "Backspace"},
        {9, "Tab"},      {11, "Page Up"}, {12, "Page Down"}, {13, "Return"},  {26, "Substitute"},
        {27, "Escape"},  {28, "Left"},    {29, "Right"},     {30, "Up"},      {31, "Down"},
        {32, "Space"},   {127, "Delete"}, {186, ";"},        {187, "="},      {188, ","},
        {189, "-"},      {190, "."},      {191, "/"},        {192, "`"},      {219, "["},
        {220, "\\"},     {221, "]"},      {222, "'"},        {8205, "Print"}, {8206, "Scroll"},
        {8207, "Pause"},
    };
    for (const auto& entry : kNames)
    {
        if (entry.code == code)
        {
            std::snprintf(buffer, 14, "%s", entry.name);
            return;
        }
    }
    // Space (32) and Delete (127) lie just outside this range and have their names in the table.
    if (code >= 33 && code <= 126)
    {
        buffer[0] = static_cast<char>(code);
        buffer[1] = 0;
    }
    else if (code >= 4097 && code <= 4111)
        std::snprintf(buffer, 14, "F%d", code - 4096);
    else
        std::snprintf(buffer, 14, "[%d]", code);
}

int UIKitModifiersToEventBits(unsigned m)
{
    // Shift keeps its bit, either Control bit gives 2, and Option and Command move down one place.
    // For 21 (16 + 4 + 1) the parts are 1, 2 and 10 & 12 = 8, together 11. Higher bits are masked
    // off.
    return static_cast<int>((m & 1) | ((m & 6) != 0 ? 2u : 0u) | ((m >> 1) & 0xC));
}

// The left button wins over the others: 5 (left and right) gives 1, 6 (middle and right) gives 2.
int UIKitButtonsForMove(unsigned kitButtons)
{
    if ((kitButtons & kKitButtonLeft) != 0)
        return 1;
    if ((kitButtons & (kKitButtonRight | kKitButtonMiddle)) != 0)
        return 2;
    return 0;
}

// Lock is handled apart because it has no row in the table. State 0x5, Shift with X Control, gives
// 0x181 | 0x6008 = 0x6189. State bits without a row, such as those of held mouse buttons, add
// nothing.
uint32_t UIModifierWordFromX11State(unsigned state)
{
    uint32_t word = (state & kX11LockMask) != 0 ? kModifierWordCapsLock : 0;
    for (const UIModifierRow& row : kRows)
    {
        if ((state & row.x11Mask) != 0)
            word |= row.wordBits;
    }
    return word;
}

// Uses the same rows as UIModifierWordFromX11State, so both agree on which X modifier is which.
// State 0x5 gives the kit's Shift and Command flags.
unsigned UIKitModifiersFromX11State(unsigned state)
{
    unsigned flags = 0;
    for (const UIModifierRow& row : kRows)
    {
        // Control has two kit flags; X has one kind, the first.
        if ((state & row.x11Mask) != 0)
            flags |= row.kitFlags & ~unsigned(kKitModMacControl);
    }
    return flags;
}

bool UIIsForcedMoveModifierKey(UIKitKeyCode code)
{
    for (const UIModifierRow& row : kRows)
    {
        // The Command row is recognised by an exact match of its flags, not by its position. Rows
        // may be reordered, but a second flag in that row would end the match and let the Command
        // keys through.
        if (row.kitFlags == kKitModCommand)
            continue;
        if (code == row.leftKey || code == row.rightKey)
            return true;
    }
    return false;
}
