#include "PModifiers.h"

#include <atomic>

namespace
{
// Written by the event thread, read by whoever handles a drop or a click;
// nothing else is ordered against it.
std::atomic<uint32_t> g_modifiers{0};
std::atomic<p_modifiers_reader> g_reader{nullptr};
} // namespace

uint32_t p_modifiers()
{
    const uint32_t set = g_modifiers.load(std::memory_order_relaxed);
    const p_modifiers_reader reader = g_reader.load(std::memory_order_acquire);
    return reader != nullptr ? (reader() | set) : set;
}

void p_set_modifiers_reader(p_modifiers_reader reader)
{
    g_reader.store(reader, std::memory_order_release);
}

uint32_t p_set_modifiers(uint32_t bits)
{
    return g_modifiers.exchange(bits & kModifierMask, std::memory_order_relaxed);
}
