#include "PModifiers.h"

#include <atomic>

namespace
{
// Written by the event thread, read by whoever handles a drop or a click;
// nothing else is ordered against it.
std::atomic<uint32_t> g_modifiers{0};
} // namespace

uint32_t p_modifiers()
{
    return g_modifiers.load(std::memory_order_relaxed);
}

uint32_t p_set_modifiers(uint32_t bits)
{
    return g_modifiers.exchange(bits & kModifierMask, std::memory_order_relaxed);
}
