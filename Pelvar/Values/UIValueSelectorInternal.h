#pragma once
// Conversions shared by the value selector's model and its gestures;
// included only by the selector's own sources.
#include "PString.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace uivalueselector
{

// An integer value of T nearest to v: results past the type's ends stick to
// the end instead of wrapping round to the other one.
template <typename T> T SaturateTo(int64_t v)
{
    static_assert(std::is_integral_v<T>);
    if (v < int64_t(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v > int64_t(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// A number truncated toward zero into T; NaN gives 0. Converting a float
// outside the integer's range directly would be undefined.
template <typename T> T TruncateTo(double v)
{
    if constexpr (std::is_floating_point_v<T>)
    {
        return static_cast<T>(v);
    }
    else
    {
        if (std::isnan(v))
            return 0;
        if (v <= double(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (v >= double(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    }
}

// a + b (or a - b) without overflow for the integer instances.
template <typename T> T StepBy(T a, T b, bool down)
{
    if constexpr (std::is_floating_point_v<T>)
        return down ? a - b : a + b;
    else
        return SaturateTo<T>(down ? int64_t(a) - int64_t(b) : int64_t(a) + int64_t(b));
}

// Whether the format shows a percentage ("%.0p" to "%.3p").
inline bool HasPercentFormat(const PString& format)
{
    for (const char* marker : {"%.3p", "%.2p", "%.1p", "%.0p"})
    {
        if (std::strstr(format.String(), marker) != nullptr)
            return true;
    }
    return false;
}

} // namespace uivalueselector
