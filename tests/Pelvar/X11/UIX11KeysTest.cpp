// X keys in the kit's terms: the keysym table, key events of the real
// keymap, the modifier table and p_modifiers read through XQueryPointer.
#include "UIX11Keys.h"
#include "PModifiers.h"
#include "UIKitEvents.h"
#include "UIWindowKeys.h"

#include "X11TestSupport.h"

#include <X11/keysym.h>

#include <cstring>

namespace
{

// A key event of our main connection with the keycode of a keysym; false
// when the server's keymap has no such key.
bool MakeKey(KeySym keysym, unsigned state, XEvent* event)
{
    Display* dpy = UIX11Display::Default()->Display();
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    if (code == 0)
        return false;
    std::memset(event, 0, sizeof *event);
    event->xkey.type = KeyPress;
    event->xkey.display = dpy;
    event->xkey.window = DefaultRootWindow(dpy);
    event->xkey.root = DefaultRootWindow(dpy);
    event->xkey.keycode = code;
    event->xkey.state = state;
    event->xkey.same_screen = True;
    return true;
}

} // namespace

TEST(UIX11Keys, KeysymsBecomeKitCodes)
{
    const struct
    {
        uint32_t keysym;
        int32_t kit;
    } kRows[] = {
        {XK_Return, 10},
        {XK_KP_Enter, 0x40000020},
        {XK_KP_1, 0x40000021},
        {XK_KP_9, 0x40000029},
        {XK_KP_0, 0x4000002A},
        {XK_KP_End, 0x40000021}, // keypad 1 with Num Lock off
        {XK_KP_Insert, 0x4000002A},
        {XK_BackSpace, 8},
        {XK_Delete, UIKitKey::kDelete},
        {XK_Tab, 9},
        {XK_ISO_Left_Tab, 9},
        {XK_Escape, 27},
        {XK_space, 32},
        {XK_a, 'a'},
        {XK_A, 'A'},
        {XK_plus, '+'},
        {XK_udiaeresis, 0xFC},
        {0x010020AC, 0x20AC}, // Unicode keysym: the euro sign
        {XK_F1, UIKitKey::kF1},
        {XK_F12, UIKitKey::kF12},
        {XK_F13, UIKitKey::kF13},
        {XK_F15, UIKitKey::kF15},
        {XK_Home, UIKitKey::kHome},
        {XK_End, UIKitKey::kEnd},
        {XK_Prior, UIKitKey::kPageUp},
        {XK_Next, UIKitKey::kPageDown},
        {XK_Left, UIKitKey::kLeft},
        {XK_Right, UIKitKey::kRight},
        {XK_Up, UIKitKey::kUp},
        {XK_Down, UIKitKey::kDown},
        {XK_Insert, UIKitKey::kInsert},
        {XK_Caps_Lock, UIKitKey::kCapsLock},
        {XK_Print, UIKitKey::kPrintScreen},
        {XK_Scroll_Lock, UIKitKey::kScrollLock},
        {XK_Pause, UIKitKey::kPause},
        // The one modifier table: X Control is Command, Super is Control,
        // Alt and Meta are Option.
        {XK_Control_L, UIKitKey::kCommandLeft},
        {XK_Control_R, UIKitKey::kCommandRight},
        {XK_Super_L, UIKitKey::kControlLeft},
        {XK_Super_R, UIKitKey::kControlRight},
        {XK_Alt_L, UIKitKey::kOptionLeft},
        {XK_Alt_R, UIKitKey::kOptionRight},
        {XK_Meta_L, UIKitKey::kOptionLeft},
        {XK_Shift_L, UIKitKey::kShiftLeft},
        {XK_Shift_R, UIKitKey::kShiftRight},
        // No kit code.
        {0x1008FF12, 0}, // a volume key
        {XK_Hyper_L, 0},
        {0, 0},
    };
    for (const auto& row : kRows)
        EXPECT_EQ(UIX11Keys::KitKeyFromKeysym(row.keysym), row.kit) << std::hex << row.keysym;

    // Through the framework: keypad digits keep their kit codes.
    int key = 0, character = 0;
    VisageToQUARNEKey(UIX11Keys::KitKeyFromKeysym(XK_KP_5), key, character);
    EXPECT_EQ(key, 0x40000025);
    VisageToQUARNEKey(UIX11Keys::KitKeyFromKeysym(XK_Return), key, character);
    EXPECT_EQ(key, 13);
    VisageToQUARNEKey(UIX11Keys::KitKeyFromKeysym(XK_BackSpace), key, character);
    EXPECT_EQ(key, 8);
    VisageToQUARNEKey(UIX11Keys::KitKeyFromKeysym(XK_Delete), key, character);
    EXPECT_EQ(key, 127);
}

TEST(UIX11Keys, KeyEventsOfTheServersKeymap)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    const struct
    {
        KeySym keysym;
        unsigned state;
        int32_t code;
        unsigned modifiers;
        const char* text;
    } kRows[] = {
        {XK_a, 0, 'a', 0, "a"},
        {XK_a, ShiftMask, 'A', kKitModShift, "A"},
        {XK_a, ControlMask, 'a', kKitModCommand, "a"},
        {XK_Return, Mod1Mask, 10, kKitModOption, ""},
        {XK_KP_Enter, 0, 0x40000020, 0, ""},
        {XK_Escape, Mod4Mask, 27, kKitModControl, ""},
        {XK_Control_L, 0, UIKitKey::kCommandLeft, 0, ""},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(XKeysymToString(row.keysym));
        XEvent event;
        if (!MakeKey(row.keysym, row.state, &event))
            continue;
        UIKitKeyEvent out;
        ASSERT_TRUE(UIX11Keys::TranslateKeyEvent(reinterpret_cast<_XEvent*>(&event), &out));
        EXPECT_EQ(out.code, row.code);
        EXPECT_EQ(out.modifiers, row.modifiers);
        EXPECT_EQ(out.text, row.text);
    }
    // Keypad 1 with Num Lock on (Mod2) is the keypad's own code, not '1'.
    XEvent event;
    if (MakeKey(XK_KP_1, Mod2Mask, &event) || MakeKey(XK_KP_End, Mod2Mask, &event))
    {
        UIKitKeyEvent out;
        ASSERT_TRUE(UIX11Keys::TranslateKeyEvent(reinterpret_cast<_XEvent*>(&event), &out));
        EXPECT_EQ(out.code, 0x40000021);
    }
    // Not a key event, or no event: nothing.
    UIKitKeyEvent out;
    event.type = ButtonPress;
    EXPECT_FALSE(UIX11Keys::TranslateKeyEvent(reinterpret_cast<_XEvent*>(&event), &out));
    EXPECT_FALSE(UIX11Keys::TranslateKeyEvent(nullptr, &out));
}

TEST(UIX11Keys, ModifiersHeldOnTheServer)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    x11test::TestConnection test;
    ASSERT_TRUE(test.IsOpen());
    const uint32_t saved = p_set_modifiers(0);
    UIX11Keys::InstallModifierReader();
    EXPECT_EQ(p_modifiers() & 0xFFFFFFEFu, 0u); // Caps Lock may be on

    const KeyCode shift = XKeysymToKeycode(test.display, XK_Shift_L);
    const KeyCode control = XKeysymToKeycode(test.display, XK_Control_L);
    ASSERT_NE(shift, 0);
    ASSERT_NE(control, 0);
    XTestFakeKeyEvent(test.display, shift, True, CurrentTime);
    XTestFakeKeyEvent(test.display, control, True, CurrentTime);
    XSync(test.display, False);
    // Shift and X Control (Command).
    EXPECT_EQ(p_modifiers() & 0xFFFFFFEFu, 0x6189u);
    XTestFakeKeyEvent(test.display, control, False, CurrentTime);
    XTestFakeKeyEvent(test.display, shift, False, CurrentTime);
    XSync(test.display, False);
    EXPECT_EQ(p_modifiers() & 0xFFFFFFEFu, 0u);

    p_set_modifiers_reader(nullptr);
    p_set_modifiers(saved);
}
