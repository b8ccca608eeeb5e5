#pragma once
// The icon set lives above the kits (with the application); drawing code and
// widgets below it reach its icons through this hook, which the icon set
// installs when the program sets up its interface.
#include <cstdint>

class PBufferWindow;

// Returns the cached icon for a four-character code as a bitmap of
// width x height pixels in the given colour (a colour token is resolved
// first), or null for an unknown code. The bitmap belongs to the icon set.
using PIconImageProvider = PBufferWindow* (*)(unsigned iconCode, unsigned colour, int height,
                                              int width);

// Installs the icon set's provider; null removes it.
void SetIconImageProvider(PIconImageProvider provider);

// The icon through the installed provider; null while none is installed or
// when the code is unknown.
PBufferWindow* p_get_icon_image(unsigned iconCode, unsigned colour, int height, int width);
