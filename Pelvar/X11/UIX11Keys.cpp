// X keysyms and state masks in the kit's terms.
#include "UIX11Keys.h"

#include "PLog.h"
#include "PModifiers.h"
#include "UIWindowKeys.h"
#include "UIX11Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>

namespace
{

// Turns X keyboard input into the kit's key codes, text and modifier flags. A key event goes
// through XLookupString to a keysym, which is matched to a kit code by table, range, modifier row
// or character in that order; the same keysym then supplies the text. State masks are converted by
// helpers shared with other code, whether they come from an event or from a live pointer query.
// The functions here keep no state of their own, and a result of 0 means no code, no character or
// no modifiers held.
struct KeysymRow
{
    uint32_t keysym;
    int32_t kit;
};

// Keys whose kit code is not their character. Keypad keys keep their own
// codes (also with Num Lock off, where X names them after the navigation
// key they double as), so they never read as digits or arrows.
constexpr KeysymRow kSpecialKeys[] = {
    {XK_Return, UIKitKey::kReturn},
    {XK_BackSpace, UIKitKey::kBackspace},
    {XK_Tab, UIKitKey::kTab},
    {XK_ISO_Left_Tab, UIKitKey::kTab},
    {XK_Escape, UIKitKey::kEscape},
    {XK_Delete, UIKitKey::kDelete},
    {XK_Caps_Lock, UIKitKey::kCapsLock},
    {XK_Print, UIKitKey::kPrintScreen},
    {XK_Scroll_Lock, UIKitKey::kScrollLock},
    {XK_Pause, UIKitKey::kPause},
    {XK_Insert, UIKitKey::kInsert},
    {XK_Home, UIKitKey::kHome},
    {XK_Prior, UIKitKey::kPageUp},
    {XK_End, UIKitKey::kEnd},
    {XK_Next, UIKitKey::kPageDown},
    {XK_Right, UIKitKey::kRight},
    {XK_Left, UIKitKey::kLeft},
    {XK_Down, UIKitKey::kDown},
    {XK_Up, UIKitKey::kUp},
    {XK_Num_Lock, UIKitKey::kNumLock},
    {XK_F13, UIKitKey::kF13},
    {XK_F14, UIKitKey::kF14},
    {XK_F15, UIKitKey::kF15},
    {XK_KP_Enter, UIKitKey::kKeypadEnter},
    {XK_KP_Divide, UIKitKey::kKeypadDivide},
    {XK_KP_Multiply, UIKitKey::kKeypadMultiply},
    {XK_KP_Subtract, UIKitKey::kKeypadMinus},
    {XK_KP_Add, UIKitKey::kKeypadPlus},
    {XK_KP_Decimal, UIKitKey::kKeypadPeriod},
    {XK_KP_Separator, UIKitKey::kKeypadPeriod},
    {XK_KP_Delete, UIKitKey::kKeypadPeriod},
    {XK_KP_Equal, UIKitKey::kKeypadEquals},
    {XK_KP_Space, UIKitKey::kSpace},
    {XK_KP_Tab, UIKitKey::kTab},
    {XK_KP_End, UIKitKey::kKeypad1},
    {XK_KP_Down, UIKitKey::kKeypad1 + 1},
    {XK_KP_Next, UIKitKey::kKeypad1 + 2},
    {XK_KP_Left, UIKitKey::kKeypad1 + 3},
    {XK_KP_Begin, UIKitKey::kKeypad1 + 4},
    {XK_KP_Right, UIKitKey::kKeypad1 + 5},
    {XK_KP_Home, UIKitKey::kKeypad1 + 6},
    {XK_KP_Up, UIKitKey::kKeypad1 + 7},
    {XK_KP_Prior, UIKitKey::kKeypad1 + 8},
    {XK_KP_Insert, UIKitKey::kKeypad0},
};

uint32_t HeldModifiers()
{
    UIX11Display* display = UIX11Display::Default();
    // Without a display, or when the query fails, the answer is the same as for no keys held, so a
    // caller can't tell these cases apart.
    if (display == nullptr)
        return 0;
    int wx = 0, wy = 0, rx = 0, ry = 0;
    unsigned mask = 0;
    if (!display->QueryPointer(0, &wx, &wy, &rx, &ry, &mask))
        return 0;
    return UIX11Keys::ModifierWord(mask);
}

// Encodes one code point as one to four bytes: a lead byte holding the length and top bits, then
// six bits per following byte. For example 0x20AC becomes E2 82 AC. Values of 0x110000 and above
// append nothing.
void AppendUTF8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800)
    {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x110000)
    {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The character a keysym types, or 0: Latin-1 keysyms are their code,
// keysyms 0x01000000 + n are Unicode n.
uint32_t KeysymCharacter(uint32_t keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return keysym;
    // Starts at n = 0x100 because lower characters have their own Latin-1 keysyms. For example
    // 0x010020AC gives 0x20AC.
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF)
        return keysym - 0x01000000;
    return 0;
}

} // namespace

int32_t UIX11Keys::KitKeyFromKeysym(uint32_t keysym)
{
    // The table is searched first, so a keysym listed there keeps that code even if a later test
    // would also accept it.
    for (const KeysymRow& row : kSpecialKeys)
    {
        if (row.keysym == keysym)
            return row.kit;
    }
    if (keysym >= XK_F1 && keysym <= XK_F12)
        return UIKitKey::kF1 + int32_t(keysym - XK_F1);
    // Gives the same codes as the navigation names in the table: XK_KP_7 is kKeypad1 + 6, just
    // like XK_KP_Home.
    if (keysym >= XK_KP_1 && keysym <= XK_KP_9)
        return UIKitKey::kKeypad1 + int32_t(keysym - XK_KP_1);
    if (keysym == XK_KP_0)
        return UIKitKey::kKeypad0;
    const UIModifierRow* rows = UIModifierTable();
    for (int i = 0; i < kModifierRowCount; i++)
    {
        // Left keysyms sit in even slots, right ones in odd slots.
        for (int slot = 0; slot < 4; slot++)
        {
            // Empty slots hold 0, which is also NoSymbol; without the first test an unmapped key
            // would match one and pass for a modifier.
            if (rows[i].x11Keysyms[slot] != 0 && rows[i].x11Keysyms[slot] == keysym)
                return (slot & 1) == 0 ? rows[i].leftKey : rows[i].rightKey;
        }
    }
    // Printable keys use their character as the code, so Shift matters: the A key gives 0x61 alone
    // and 0x41 with Shift.
    return int32_t(KeysymCharacter(keysym));
}

bool UIX11Keys::TranslateKeyEvent(_XEvent* event, UIKitKeyEvent* out)
{
    if (event == nullptr || out == nullptr)
        return false;
    XEvent* xevent = reinterpret_cast<XEvent*>(event);
    if (xevent->type != KeyPress && xevent->type != KeyRelease)
        return false;
    XKeyEvent key = xevent->xkey;
    char latin1[32];
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&key, latin1, int(sizeof latin1) - 1, &keysym, nullptr);
    const int32_t code = KitKeyFromKeysym(uint32_t(keysym));
    if (code == 0)
    {
        const char* name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "Ignored key without a kit code: %s (0x%lX)",
                               name != nullptr ? name : "?", static_cast<unsigned long>(keysym));
        return false;
    }
    // Filled locally and moved out at the end, so *out is left untouched whenever the function
    // returns false.
    UIKitKeyEvent result;
    result.code = code;
    // X reports the state from just before the event: pressing Shift alone doesn't show Shift as
    // held, while releasing it does.
    result.modifiers = KitModifiers(key.state);
    // The keysym is preferred over XLookupString's bytes because Control turns those into control
    // codes: Control with A still yields the text "a", not byte 0x01.
    const uint32_t character = KeysymCharacter(uint32_t(keysym));
    if (character != 0)
        AppendUTF8(result.text, character);
    else if (length == 1 && uint8_t(latin1[0]) >= 0x20 && latin1[0] != 0x7F)
        AppendUTF8(result.text, uint8_t(latin1[0]));
    *out = std::move(result);
    return true;
}

unsigned UIX11Keys::KitModifiers(unsigned state)
{
    return UIKitModifiersFromX11State(state);
}

uint32_t UIX11Keys::ModifierWord(unsigned state)
{
    return UIModifierWordFromX11State(state);
}

void UIX11Keys::InstallModifierReader()
{
    // Only the function pointer is handed over; the display is looked up on each read.
    p_set_modifiers_reader(&HeldModifiers);
}
