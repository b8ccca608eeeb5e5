#pragma once
// The registry of objects that styled text may name by address: bitmaps
// ([0x…]) and inline objects ([ui…], [uc…]). Markup texts can come from
// outside the process, so the parser never turns a number into a pointer
// unless the object behind it was registered here and not unregistered
// since. Whoever writes such an address into a text registers the object
// first and unregisters it before the object goes away; a text that is drawn
// after that skips the object. For [ui…] and [uc…] the address written is
// that of the PInlineObject (after any cast from a derived class). Any
// thread may call; the registry has its own lock.
#include <cstdint>

class PBufferWindow;
class PInlineObject;

enum class PLiveObjectKind : uint8_t
{
    bitmap = 1,
    inlineObject = 2,
};

// Registering an address twice keeps one entry; each call returns 0, or -1
// for a null address or when the entry cannot be stored.
int p_register_live_bitmap(PBufferWindow* bitmap);
int p_register_live_inline_object(PInlineObject* object);
// Forgets the address (of either kind); unknown addresses are ignored.
void p_unregister_live_object(void const* address);

// The registered object at the address, or null when no object of that kind
// is registered there.
PBufferWindow* p_find_live_bitmap(uintptr_t address);
PInlineObject* p_find_live_inline_object(uintptr_t address);
