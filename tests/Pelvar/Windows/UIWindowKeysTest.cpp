// Keys and modifiers: kit key codes to framework codes, key names, the
// modifier conversions and the one modifier table.
#include "UIWindowKeys.h"
#include "PModifiers.h"
#include "UIKitEvents.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

namespace
{

// Checks the translations from kit key codes to framework codes, from codes to printable names and
// between the modifier formats, by comparing table rows with literal results. Convert and Name
// wrap the two calls that answer through caller storage, so that the tests can compare plain
// return values. X state is followed along two routes, straight to a modifier word and through kit
// bits to event bits, and a sweep ties both together. The last test changes modifier state held
// outside it and has to put it back.
int Convert(UIKitKeyCode code)
{
    // The two start values differ on purpose: if the conversion left both outputs unwritten, the
    // equality check below would fail.
    int key = -99;
    int character = -98;
    VisageToQUARNEKey(code, key, character);
    EXPECT_EQ(key, character) << "code " << code;
    return key;
}

std::string Name(int code)
{
    // The longest name, "[-2147483648]", has 13 characters, and the terminator makes 14.
    char buffer[14];
    // A non-zero fill means the string ends only where p_get_key_name wrote its own terminator; a
    // zeroed buffer would hide a missing one.
    std::memset(buffer, 0x7F, sizeof buffer);
    p_get_key_name(code, buffer);
    return buffer;
}

} // namespace

TEST(UIWindowKeys, KitCodesBecomeFrameworkCodes)
{
    // Several kit codes may share one result: 'a' and 'A' both give 65, and 10 and 13 both give
    // 13.
    const struct
    {
        UIKitKeyCode kit;
        int framework;
    } kRows[] = {
        {'a', 65},
        {'A', 65},
        {'z', 90},
        {'0', 48},
        {'9', 57},
        {10, 13}, // kit Return
        {13, 13},
        {8, 8},
        {9, 9},
        {27, 27},
        {32, 32},
        {'+', '+'},
        {255, 255},
        {UIKitKey::kCapsLock, 16},
        {UIKitKey::kF1, 4097},
        {UIKitKey::kF12, 4108},
        {UIKitKey::kPrintScreen, 8205},
        {UIKitKey::kScrollLock, 8206},
        {UIKitKey::kPause, 8207},
        {UIKitKey::kInsert, 5},
        {UIKitKey::kHome, 1},
        {UIKitKey::kPageUp, 11},
        {UIKitKey::kDelete, 127},
        {UIKitKey::kEnd, 4},
        {UIKitKey::kPageDown, 12},
        {UIKitKey::kRight, 29},
        {UIKitKey::kLeft, 28},
        {UIKitKey::kDown, 31},
        {UIKitKey::kUp, 30},
        {UIKitKey::kF13, 4109},
        {UIKitKey::kF14, 4110},
        {UIKitKey::kF15, 4111},
        // Keypad keys and Command keys keep the kit's value.
        {UIKitKey::kKeypadEnter, 0x40000020},
        {UIKitKey::kKeypad1, 0x40000021},
        {UIKitKey::kKeypad0, 0x4000002A},
        {UIKitKey::kCommandLeft, 0x4000009E},
        {0x40000033, 0x40000033},
        {256, 256},
    };
    for (const auto& row : kRows)
        EXPECT_EQ(Convert(row.kit), row.framework) << "kit code " << row.kit;
    // Relies on the kit numbering F1 to F12 consecutively. For n = 12 the result is 0x100C, the
    // 4108 of the table row.
    for (int n = 1; n <= 12; n++)
        EXPECT_EQ(Convert(UIKitKey::kF1 + n - 1), 0x1001 + n - 1);
}

TEST(UIWindowKeys, EveryKeyNameOfTheTable)
{
    // A code with no name comes out as its signed decimal value in brackets, so 0x40000021 reads
    // "[1073741857]".
    const struct
    {
        int code;
        const char* name;
    } kNames[] = {
        {0, "Unknown"},
        {1, "Home"},
        {4, "End"},
        {5, "Insert"},
        {8, "Backspace"},
        {9, "Tab"},
        {11, "Page Up"},
        {12, "Page Down"},
        {13, "Return"},
        {26, "Substitute"},
        {27, "Escape"},
        {28, "Left"},
        {29, "Right"},
        {30, "Up"},
        {31, "Down"},
        {32, "Space"},
        {127, "Delete"},
        {186, ";"},
        {187, "="},
        {188, ","},
        {189, "-"},
        {190, "."},
        {191, "/"},
        {192, "`"},
        {219, "["},
        {220, "\\"},
        {221, "]"},
        {222, "'"},
        {8205, "Print"},
        {8206, "Scroll"},
        {8207, "Pause"},
        // Codes without a name of their own.
        {16, "[16]"},
        {2, "[2]"},
        {3, "[3]"},
        {10, "[10]"},
        {128, "[128]"},
        {185, "[185]"},
        {193, "[193]"},
        {218, "[218]"},
        {223, "[223]"},
        {4096, "[4096]"},
        {4112, "[4112]"},
        {8204, "[8204]"},
        {8208, "[8208]"},
        {-1, "[-1]"},
        {0x40000021, "[1073741857]"},
        {INT_MIN, "[-2147483648]"},
    };
    // Collects the codes the table covers, so that a row added between 33 and 126 takes precedence
    // over the sweep below.
    std::set<int> named;
    for (const auto& row : kNames)
    {
        EXPECT_EQ(Name(row.code), row.name) << "code " << row.code;
        named.insert(row.code);
    }
    // The neighbours 32 and 127 have names of their own, "Space" and "Delete", so the
    // single-character range stops short of both.
    for (int code = 33; code <= 126; code++)
    {
        if (named.count(code) == 0)
        {
            EXPECT_EQ(Name(code), std::string(1, char(code))) << "code " << code;
        }
    }
    // Covers 4097 to 4111; the table rows 4096 and 4112 pin both ends of the range.
    for (int n = 1; n <= 15; n++)
        EXPECT_EQ(Name(4096 + n), "F" + std::to_string(n));
    // The longest name fills the buffer exactly.
    EXPECT_EQ(Name(INT_MIN).size(), 13u);
}

TEST(UIWindowKeys, KitModifiersBecomeEventBits)
{
    // Kit bits 2 and 4 fold into event bit 2, 8 becomes 4 and 16 becomes 8. So 12 = 4 + 8 gives 2
    // + 4 = 6, and bits from 32 up are dropped.
    const struct
    {
        unsigned kit;
        int bits;
    } kRows[] = {
        {0, 0},  {1, 1},  {2, 2},   {4, 2},   {6, 2},  {8, 4},           {12, 6},
        {16, 8}, {17, 9}, {24, 12}, {31, 15}, {32, 0}, {0xFFFFFFE0u, 0},
    };
    for (const auto& row : kRows)
        EXPECT_EQ(UIKitModifiersToEventBits(row.kit), row.bits) << "kit " << row.kit;
}

TEST(UIWindowKeys, HeldButtonsOfAMove)
{
    EXPECT_EQ(UIKitButtonsForMove(0), 0);
    EXPECT_EQ(UIKitButtonsForMove(kKitButtonLeft), 1);
    // Left wins over the other buttons; right or middle alone gives 2.
    EXPECT_EQ(UIKitButtonsForMove(kKitButtonLeft | kKitButtonRight), 1);
    EXPECT_EQ(UIKitButtonsForMove(kKitButtonRight), 2);
    EXPECT_EQ(UIKitButtonsForMove(kKitButtonMiddle), 2);
    EXPECT_EQ(UIKitButtonsForMove(8), 0);
}

TEST(UIWindowKeys, TheModifierTableOnX)
{
    // X state bits: Shift 1, Lock 2, Control 4, Mod1 (Alt) 8, Mod4 (Super)
    // 0x40; Mod2 (Num Lock, 0x10) means nothing here.
    EXPECT_EQ(UIModifierWordFromX11State(0x1 | 0x4), 0x6189u); // Shift + Command
    EXPECT_EQ(UIModifierWordFromX11State(0x40), 0x602u);       // Super is Control
    EXPECT_EQ(UIModifierWordFromX11State(0x8), 0x1804u);       // Alt is Option
    EXPECT_EQ(UIModifierWordFromX11State(0x2), 0x10u);         // Caps Lock
    EXPECT_EQ(UIModifierWordFromX11State(0x10 | 0x80), 0u);
    // Sets all eight state bits, so the result is the union of the single entries, with nothing
    // added for 0x10 and 0x80.
    const uint32_t all = UIModifierWordFromX11State(0xFF);
    EXPECT_EQ(all, 0x181u | 0x602u | 0x1804u | 0x6008u | 0x10u);
    EXPECT_EQ(all & kModifierWordNumericPad, 0u); // never on X
    // Its low four bits are the event bits.
    EXPECT_EQ(UIModifierWordFromX11State(0x4) & 0xF, uint32_t(kModifierCommand));
    EXPECT_EQ(UIModifierWordFromX11State(0x40) & 0xF, uint32_t(kModifierControl));

    EXPECT_EQ(UIKitModifiersFromX11State(0x4), kKitModCommand);
    EXPECT_EQ(UIKitModifiersFromX11State(0x40), kKitModControl);
    EXPECT_EQ(UIKitModifiersFromX11State(0x8 | 0x1), kKitModOption | kKitModShift);
    // Caps Lock has no kit bit. Its word bit 0x10 lies above the low four, so the comparison below
    // still holds for it.
    EXPECT_EQ(UIKitModifiersFromX11State(0x2), 0u);
    // Event path and word path agree on the low bits for every state.
    for (unsigned state = 0; state < 0x100; state++)
        EXPECT_EQ(uint32_t(UIKitModifiersToEventBits(UIKitModifiersFromX11State(state))),
                  UIModifierWordFromX11State(state) & 0xF)
            << "state " << state;
}

TEST(UIWindowKeys, OnlyShiftControlAndOptionKeysForceAMove)
{
    for (UIKitKeyCode code :
         {UIKitKey::kShiftLeft, UIKitKey::kShiftRight, UIKitKey::kControlLeft,
          UIKitKey::kControlRight, UIKitKey::kOptionLeft, UIKitKey::kOptionRight})
        EXPECT_TRUE(UIIsForcedMoveModifierKey(code)) << code;
    // The cast is needed because a braced list deduces one element type, and a bare char would
    // clash with the int 0.
    for (UIKitKeyCode code :
         {UIKitKey::kCommandLeft, UIKitKey::kCommandRight, UIKitKey::kCapsLock, int32_t('a'), 0})
        EXPECT_FALSE(UIIsForcedMoveModifierKey(code)) << code;
}

namespace
{
uint32_t ShiftAndCommandHeld()
{
    return UIModifierWordFromX11State(0x1 | 0x4);
}
} // namespace

TEST(UIWindowKeys, ModifiersReadThroughThePlatformReader)
{
    // Keeps the earlier word for the last line to restore. The checks between are EXPECTs, so a
    // failure does not skip that.
    const uint32_t saved = p_set_modifiers(0);
    p_set_modifiers_reader(&ShiftAndCommandHeld);
    EXPECT_EQ(p_modifiers(), 0x6189u);
    p_set_modifiers(kModifierOption);
    // The stored word and the reader's word are combined with OR; neither replaces the other.
    EXPECT_EQ(p_modifiers(), 0x6189u | kModifierOption);
    // Without a reader only the stored word is left, and later tests no longer see the fixed Shift
    // and Command.
    p_set_modifiers_reader(nullptr);
    EXPECT_EQ(p_modifiers(), uint32_t(kModifierOption));
    p_set_modifiers(saved);
}
