#include "DisplayMetrics.h"

#include <atomic>
#include <cmath>

namespace
{
// Written by the interface thread, read by whoever lays out tracks.
std::atomic<float> g_unit{DisplayMetrics::kDefaultUnit};
std::atomic<float> g_textHeight{DisplayMetrics::kDefaultStandardTextHeight};
} // namespace

namespace DisplayMetrics
{
float Unit(float units)
{
    return std::floor(g_unit.load(std::memory_order_relaxed) * units + 0.5f);
}

float StandardTextHeight()
{
    return g_textHeight.load(std::memory_order_relaxed);
}

void SetUnit(float unit)
{
    // A unit that cannot size anything keeps the one in force.
    if (std::isfinite(unit) && unit > 0.0f)
        g_unit.store(unit, std::memory_order_relaxed);
}

void SetStandardTextHeight(float height)
{
    if (std::isfinite(height) && height > 0.0f)
        g_textHeight.store(height, std::memory_order_relaxed);
}

void ResetToDefaults()
{
    g_unit.store(kDefaultUnit, std::memory_order_relaxed);
    g_textHeight.store(kDefaultStandardTextHeight, std::memory_order_relaxed);
}
} // namespace DisplayMetrics
