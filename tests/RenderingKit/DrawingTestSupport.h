#pragma once
// Fixtures shared by the drawing tests: the seeded background pattern every
// pixel starts from, and the golden-scene runner that the gradient fills'
// tests define.
#include "PBufferWindow.h"

#include <cstdint>
#include <string>

namespace drawing_golden
{
using ExtraOperation = bool (*)(PBufferWindow& bitmap, const std::string& op, const char* args);
// Runs a scene script here and in a Python reference and compares them pixel
// by pixel.
void ExpectSceneEqualsReference(const std::string& script, const std::string& name,
                                const std::string& reference, ExtraOperation extra);
} // namespace drawing_golden

namespace cantivo_test
{

// Every channel, alpha included, varies from pixel to pixel.
inline uint32_t Pattern(int x, int y)
{
    const uint32_t a = (x * 37 + y * 11) & 0xFF;
    return (a << 24) | (((x * 5) & 0xFFu) << 16) | (((y * 9) & 0xFFu) << 8) | ((x * y) & 0xFFu);
}

inline void Paint(PBufferWindow& bitmap)
{
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            bitmap.SetPixel(x, y, Pattern(x, y));
}

} // namespace cantivo_test
