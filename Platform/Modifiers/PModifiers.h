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

// The modifier bits held now (kModifier*); 0 before any event was seen.
uint32_t p_modifiers();

// Replaces the held modifier bits; bits outside kModifierMask are dropped.
// Returns the previous bits.
uint32_t p_set_modifiers(uint32_t bits);
