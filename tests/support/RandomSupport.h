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

// The process-wide generator at a fixed point for a scope, as it was after:
// a test whose checks hold for one generated melody, not for every one (a
// melody may begin with a rest, or a variation may already have moved the
// note a test edits), sees the same melody every run.
class ScopedGlobalSeed
{
public:
    ScopedGlobalSeed(uint64_t s0, uint64_t s1)
    {
        rnd_getseed_global(&m_saved);
        rnd_context seed{s0, s1};
        rnd_setseed_global(&seed);
    }
    ~ScopedGlobalSeed() { rnd_setseed_global(&m_saved); }
    ScopedGlobalSeed(const ScopedGlobalSeed&) = delete;
    ScopedGlobalSeed& operator=(const ScopedGlobalSeed&) = delete;

private:
    rnd_context m_saved{};
};

} // namespace cantivo_test
