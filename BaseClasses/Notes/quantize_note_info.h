#pragma once
// One note moved by the quantize modificator, handed in note order to the
// curve remapping so controller points follow their notes.
#include <cstdint>

struct quantize_note_info
{
    int32_t startBefore = 0; // ticks, before quantizing
    int32_t startAfter = 0;  // ticks, after quantizing (before a negative start is clamped)
    int32_t length = 0;      // ticks; the curves do not read it
};
