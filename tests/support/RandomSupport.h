#pragma once
// Comparing generator states, for the test programs that link UtilityKit.
#include "rnd_context.h"

namespace cantivo_test
{

// Whether two generators are at the same point of their sequence.
inline bool SameState(const rnd_context& a, const rnd_context& b)
{
    return a.s0 == b.s0 && a.s1 == b.s1;
}

} // namespace cantivo_test
