#include "rnd_context.h"

#include "PBuffer.h"
#include "PSystemTime.h"

#include <mutex>

constinit rnd_context global_rnd_context = {0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};

void rnd_context::SetRandomSeed()
{
    // The clock only mixes into this context; the global generator just
    // advances by two steps, so contexts seeded in one microsecond differ.
    const uint64_t t = static_cast<uint64_t>(p_system_time());
    const uint64_t reversed = __builtin_bswap64(t);
    // Objects that seed themselves are made on any thread (a melody song is
    // built on a worker while the editor makes tracks).
    uint64_t o1, o2;
    {
        static std::mutex lock;
        std::lock_guard<std::mutex> guard(lock);
        o1 = global_rnd_context.GetUInt64();
        o2 = global_rnd_context.GetUInt64();
    }
    s0 = t + reversed + o1;
    s1 = reversed + o2 + s0;
}

void rnd_getseed_global(rnd_context* ctx)
{
    if (ctx != nullptr)
        *ctx = global_rnd_context;
}

void rnd_setseed_global(rnd_context* ctx)
{
    if (ctx != nullptr)
        global_rnd_context = *ctx;
}

void rnd_setseed_local(rnd_context* dst, const rnd_context* src)
{
    if (dst != nullptr && src != nullptr)
        *dst = *src;
}

void rnd_context::Flatten(PBuffer& buffer) const
{
    buffer += static_cast<unsigned long long>(s0);
    buffer += static_cast<unsigned long long>(s1);
}

void rnd_context::Unflatten(PBuffer& buffer)
{
    // A word past the end reads as 0, so a missing record gives the all-zero
    // state, as stored files expect.
    unsigned long long word0 = 0;
    unsigned long long word1 = 0;
    buffer -= word0;
    buffer -= word1;
    s0 = word0;
    s1 = word1;
}
