#include "PIconProvider.h"

#include <atomic>

namespace
{
std::atomic<PIconImageProvider> g_iconProvider{nullptr};
}

void SetIconImageProvider(PIconImageProvider provider)
{
    g_iconProvider.store(provider);
}

PBufferWindow* p_get_icon_image(unsigned iconCode, unsigned colour, int height, int width)
{
    if (PIconImageProvider provide = g_iconProvider.load())
        return provide(iconCode, colour, height, width);
    return nullptr;
}
