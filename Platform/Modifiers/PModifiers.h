#pragma once
// The keyboard modifier keys held at the moment, as the X11 layer last saw
// them in its key and pointer events (its one key table maps Super to
// Control, the X Control key to Command, Alt to Option). Tests set the state
// themselves. Any thread may read or set it.
#include <cstdint>

inline constexpr uint32_t kModifierShift = 0x1;
inline constexpr uint32_t kModifierControl = 0x2;
inline constexpr uint32_t kModifierOption = 0x4;
inline constexpr uint32_t kModifierCommand = 0x8;
inline constexpr uint32_t kModifierMask = 0xF;

// The modifier bits held now: the low four are kModifier*. With a reader
// installed (the display layer's), the framework modifier word it answers
// (Shift 0x181, Control 0x602, Option 0x1804, Command 0x6008, Caps Lock
// 0x10) with the bits set here OR-ed in; else only the bits set here.
uint32_t p_modifiers();

// The platform's query of the keys held right now, callable from any
// thread. Null removes it.
using p_modifiers_reader = uint32_t (*)();
void p_set_modifiers_reader(p_modifiers_reader reader);

// Replaces the held modifier bits; bits outside kModifierMask are dropped.
// Returns the previous bits.
uint32_t p_set_modifiers(uint32_t bits);
