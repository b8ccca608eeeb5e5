#pragma once
// The icon set lives above the kits (with the application); drawing code and
// widgets below it reach its icons through these hooks, which the icon set
// installs when the program sets up its interface.
#include "PPoint.h"

#include <cstdint>

class PBufferWindow;

// Returns the cached icon for a four-character code as a bitmap of
// width x height pixels in the given colour (a colour token is resolved
// first), or null for an unknown code. The bitmap belongs to the icon set and
// is kept for the life of the process, so callers may hold it.
using PIconImageProvider = PBufferWindow* (*)(unsigned iconCode, unsigned colour, int height,
                                              int width);

// Draws the icon (as the provider would give it) alpha-blended into target
// with its top-left corner at the point; false for an unknown code. Nothing
// is handed out, so the icon set may forget the bitmap afterwards: texts
// whose icons come from outside use this.
using PIconImageDrawer = bool (*)(unsigned iconCode, unsigned colour, int height, int width,
                                  PBufferWindow& target, PPoint topLeft);

// Installs the icon set's provider; null removes it.
void SetIconImageProvider(PIconImageProvider provider);
// Installs the icon set's drawer; null removes it.
void SetIconImageDrawer(PIconImageDrawer drawer);

// The icon through the installed provider; null while none is installed or
// when the code is unknown.
PBufferWindow* p_get_icon_image(unsigned iconCode, unsigned colour, int height, int width);

// Draws the icon through the installed drawer, else through the provider;
// false when neither gives the icon.
bool p_draw_icon_image(unsigned iconCode, unsigned colour, int height, int width,
                       PBufferWindow& target, PPoint topLeft);
