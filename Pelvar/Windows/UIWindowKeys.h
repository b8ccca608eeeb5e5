#pragma once
// Keys and modifiers: the kit's key codes, modifier flags and buttons
// become the framework's key codes and handler bits; framework key codes get
// printable names. Pure functions, any thread.
//
// Framework key codes: printable characters are their code (letters upper
// case), 1 Home, 4 End, 5 Insert, 8 Backspace, 9 Tab, 11 Page Up,
// 12 Page Down, 13 Return, 16 Caps Lock, 27 Escape, 28 Left, 29 Right,
// 30 Up, 31 Down, 32 Space, 127 Delete, F1-F15 4097-4111, 8205 Print,
// 8206 Scroll Lock, 8207 Pause; other kit codes from 256 up pass unchanged.
#include <cstdint>

using UIKitKeyCode = int32_t;

// Writes the framework code of a kit key code to both outputs (they are
// always equal).
void VisageToQUARNEKey(UIKitKeyCode code, int& key, int& character);

// Writes the name of a framework key code, zero-terminated. The buffer must
// hold 14 bytes: the longest name is "[-2147483648]".
void p_get_key_name(int code, char* buffer);

// The kit's event modifiers (1 Shift, 2 and 4 Control, 8 Option,
// 16 Command) as handler bits (1 Shift, 2 Control, 4 Option, 8 Command).
int UIKitModifiersToEventBits(unsigned kitModifiers);

// The kit's held buttons (1 left, 2 middle, 4 right) as the button value of
// a move or drag: 1 with the left button, else 2 with another, else 0.
int UIKitButtonsForMove(unsigned kitButtons);

// The one modifier table. Each row is a modifier of the framework with the
// bits it sets in the modifier word (p_modifiers), its kit event flags, its
// kit key codes and what it is on X11: the state mask and keysyms (X
// protocol values, so no X header is needed here). X Control is Command,
// Super is Control, Alt and Meta are Option.
struct UIModifierRow
{
    const char* name;
    uint32_t wordBits;
    unsigned kitFlags;
    UIKitKeyCode leftKey;
    UIKitKeyCode rightKey;
    unsigned x11Mask;
    uint32_t x11Keysyms[4]; // 0 = unused slot
};

inline constexpr int kModifierRowCount = 4;
const UIModifierRow* UIModifierTable();

// Framework modifier-word bits of Caps Lock and of a numeric-pad key; the
// second never occurs on X (no such state bit).
inline constexpr uint32_t kModifierWordCapsLock = 0x10;
inline constexpr uint32_t kModifierWordNumericPad = 0x40;
// X's Lock state bit.
inline constexpr unsigned kX11LockMask = 0x2;

// The modifier word of an X state mask (Shift, Lock, Control, Mod1, Mod4).
uint32_t UIModifierWordFromX11State(unsigned state);
// The kit event flags of an X state mask (Lock not included).
unsigned UIKitModifiersFromX11State(unsigned state);

// Whether a kit key code is a modifier key whose press and release only
// move the mouse again (Shift, Control, Option, left or right). The Command
// keys are not among them: they post their key like any other.
bool UIIsForcedMoveModifierKey(UIKitKeyCode code);
