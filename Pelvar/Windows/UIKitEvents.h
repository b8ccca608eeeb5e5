#pragma once
// The kit's input vocabulary: what a platform backend (X11 or headless)
// produces from its own events and hands to the window's
// CustomVisageApplicationWindow on the main thread. Positions are in points
// relative to the window's content unless a field says otherwise; buttons,
// modifiers and key codes carry the kit's values, which the kit window
// converts into the framework's (UIWindowKeys.h).
#include <cstdint>
#include <string>
#include <vector>

// Kit mouse buttons (a bit each; X buttons 1/2/3 become 1/2/4).
inline constexpr unsigned kKitButtonLeft = 1;
inline constexpr unsigned kKitButtonMiddle = 2;
inline constexpr unsigned kKitButtonRight = 4;

// Kit modifier flags of an event. The kit knows two kinds of Control (2 and
// 4); on X both mean the Super key. X Control is the kit's Command, Alt (and
// Meta) is Option.
inline constexpr unsigned kKitModShift = 1;
inline constexpr unsigned kKitModControl = 2;
inline constexpr unsigned kKitModMacControl = 4;
inline constexpr unsigned kKitModOption = 8;
inline constexpr unsigned kKitModCommand = 16;

// Kit key codes. Printable keys are their character code (letters as typed,
// so 'a' and 'A' both occur); special keys have bit 30 set.
namespace UIKitKey
{
inline constexpr int32_t kBackspace = 8;
inline constexpr int32_t kTab = 9;
inline constexpr int32_t kReturn = 10;
inline constexpr int32_t kEscape = 27;
inline constexpr int32_t kSpace = 32;
inline constexpr int32_t kSpecial = 0x40000000;
inline constexpr int32_t kCapsLock = 0x40000001;
// F1 to F12 are kF1 + n - 1.
inline constexpr int32_t kF1 = 0x40000002;
inline constexpr int32_t kF12 = 0x4000000D;
inline constexpr int32_t kPrintScreen = 0x4000000E;
inline constexpr int32_t kScrollLock = 0x4000000F;
inline constexpr int32_t kPause = 0x40000010;
inline constexpr int32_t kInsert = 0x40000011;
inline constexpr int32_t kHome = 0x40000012;
inline constexpr int32_t kPageUp = 0x40000013;
inline constexpr int32_t kDelete = 0x40000014;
inline constexpr int32_t kEnd = 0x40000015;
inline constexpr int32_t kPageDown = 0x40000016;
inline constexpr int32_t kRight = 0x40000017;
inline constexpr int32_t kLeft = 0x40000018;
inline constexpr int32_t kDown = 0x40000019;
inline constexpr int32_t kUp = 0x4000001A;
inline constexpr int32_t kNumLock = 0x4000001B;
inline constexpr int32_t kKeypadDivide = 0x4000001C;
inline constexpr int32_t kKeypadMultiply = 0x4000001D;
inline constexpr int32_t kKeypadMinus = 0x4000001E;
inline constexpr int32_t kKeypadPlus = 0x4000001F;
inline constexpr int32_t kKeypadEnter = 0x40000020;
// Keypad 1 to 9 are kKeypad1 + n - 1; keypad 0 comes after 9.
inline constexpr int32_t kKeypad1 = 0x40000021;
inline constexpr int32_t kKeypad0 = 0x4000002A;
inline constexpr int32_t kKeypadPeriod = 0x4000002B;
inline constexpr int32_t kKeypadEquals = 0x4000002C;
inline constexpr int32_t kF13 = 0x40000030;
inline constexpr int32_t kF14 = 0x40000031;
inline constexpr int32_t kF15 = 0x40000032;
// Modifier keys, left then right. On X: Super is Control, Alt is Option,
// the X Control key is Command.
inline constexpr int32_t kControlLeft = 0x4000009B;
inline constexpr int32_t kShiftLeft = 0x4000009C;
inline constexpr int32_t kOptionLeft = 0x4000009D;
inline constexpr int32_t kCommandLeft = 0x4000009E;
inline constexpr int32_t kControlRight = 0x4000009F;
inline constexpr int32_t kShiftRight = 0x400000A0;
inline constexpr int32_t kOptionRight = 0x400000A1;
inline constexpr int32_t kCommandRight = 0x400000A2;
} // namespace UIKitKey

// A press, release, move or drag. For a press or release `button` is the
// one button (kKitButton*); for a move or drag it is every button held.
struct UIKitMouseEvent
{
    float x = 0.0f;
    float y = 0.0f;
    unsigned button = 0;
    // Repeat-click count of a press (1 single, 2 double, ...).
    int clicks = 1;
    unsigned modifiers = 0;
};

// A wheel or trackpad scroll. `precise` marks deltas from a device that
// scrolls in fractions (a trackpad); core X wheel buttons give whole steps
// with precise false, and only a precise horizontal delta can switch the
// process into trackpad mode.
struct UIKitWheelEvent
{
    float x = 0.0f;
    float y = 0.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    bool precise = false;
    unsigned modifiers = 0;
};

// A key going down or up. `text` is the UTF-8 text the key types (may be
// empty); `repeat` marks an auto-repeated press.
struct UIKitKeyEvent
{
    int32_t code = 0;
    unsigned modifiers = 0;
    std::string text;
    bool repeat = false;
};

// Paths of a file drag from the platform, in the platform's order
// (file-system paths, already decoded).
using UIKitPathList = std::vector<std::string>;
