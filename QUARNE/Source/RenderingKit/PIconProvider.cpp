/*
 * Holds two process-wide hooks in atomics and forwards icon requests to them; drawing uses the
 * drawer if one is set, else copies the provider's bitmap into the target.
 */
#include "PIconProvider.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"

#include <atomic>

namespace
{
std::atomic<PIconImageProvider> g_iconProvider{nullptr};
std::atomic<PIconImageDrawer> g_iconDrawer{nullptr};
} // namespace

void SetIconImageProvider(PIconImageProvider provider)
{
    g_iconProvider.store(provider);
}

void SetIconImageDrawer(PIconImageDrawer drawer)
{
    g_iconDrawer.store(drawer);
}

PBufferWindow* p_get_icon_image(unsigned iconCode, unsigned colour, int height, int width)
{
    // Loaded once into a local, so the pointer tested is the one called even if another thread
    // stores null meanwhile.
    if (PIconImageProvider provide = g_iconProvider.load())
        return provide(iconCode, colour, height, width);
    return nullptr;
}

bool p_draw_icon_image(unsigned iconCode, unsigned colour, int height, int width,
                       PBufferWindow& target, PPoint topLeft)
{
    // An installed drawer's answer is final: its false does not fall back to the provider.
    if (PIconImageDrawer draw = g_iconDrawer.load())
        return draw(iconCode, colour, height, width, target, topLeft);
    PBufferWindow* icon = p_get_icon_image(iconCode, colour, height, width);
    if (icon == nullptr)
        return false;
    p_copy_image_fast(
        target, *icon,
        PRect(topLeft.x, topLeft.y, topLeft.x + icon->width, topLeft.y + icon->height), 1);
    return true;
}
