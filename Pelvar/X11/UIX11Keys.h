#pragma once
// UIX11Keys: X key events and state masks in the kit's terms. Keysyms
// become kit key codes (UIKitEvents.h), X state masks become kit modifier
// flags and the framework's modifier word through the one modifier table
// of UIWindowKeys.h (X Control is Command, Super is Control, Alt is
// Option). Key translation runs on the main thread (it reads the main
// connection's keymap); the rest is pure.
//
// No Xlib header here: keysyms are uint32_t, events are only declared.
#include "UIKitEvents.h"

#include <cstdint>

union _XEvent;

class UIX11Keys
{
public:
    // The kit key code of a keysym, or 0 when it has none.
    static int32_t KitKeyFromKeysym(uint32_t keysym);
    // A KeyPress or KeyRelease as a kit key event. False (logged) for a
    // keysym with no kit code: the key is ignored.
    static bool TranslateKeyEvent(_XEvent* event, UIKitKeyEvent* out);
    static unsigned KitModifiers(unsigned state);
    static uint32_t ModifierWord(unsigned state);
    // Lets p_modifiers read the held keys with XQueryPointer on the
    // display's second connection (any thread). Idempotent.
    static void InstallModifierReader();
};
