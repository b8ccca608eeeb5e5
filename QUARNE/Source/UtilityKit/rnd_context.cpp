#include "rnd_context.h"

#include "PBuffer.h"
#include "PSystemTime.h"

#include <mutex>

constinit rnd_context global_rnd_context = {0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};
constinit thread_local rnd_context* rnd_thread_generator = nullptr;

namespace
{
// Guards the copies of the global state made here: the editor saves and puts
// back the state on one thread while a song built for the host does it on
// another, and a half-copied state would repeat draws.
std::mutex g_globalLock;
} // namespace

void rnd_context::SetRandomSeed()
{
    // The clock only mixes into this context; the global generator just
    // advances by two steps, so contexts seeded in one microsecond differ.
    const uint64_t t = static_cast<uint64_t>(p_system_time());
    const uint64_t reversed = __builtin_bswap64(t);
    // Objects that seed themselves are made on any thread (a melody song is
    // built on a worker while the editor makes tracks).
    uint64_t o1, o2;
    if (rnd_context* own = rnd_thread_generator)
    {
        o1 = own->GetUInt64();
        o2 = own->GetUInt64();
    }
    else
    {
        std::lock_guard<std::mutex> guard(g_globalLock);
        o1 = global_rnd_context.GetUInt64();
        o2 = global_rnd_context.GetUInt64();
    }
    s0 = t + reversed + o1;
    s1 = reversed + o2 + s0;
}

void rnd_getseed_global(rnd_context* ctx)
{
    if (ctx == nullptr)
        return;
    if (const rnd_context* own = rnd_thread_generator)
    {
        *ctx = *own;
        return;
    }
    std::lock_guard<std::mutex> guard(g_globalLock);
    *ctx = global_rnd_context;
}

void rnd_setseed_global(rnd_context* ctx)
{
    if (ctx == nullptr)
        return;
    if (rnd_context* own = rnd_thread_generator)
    {
        *own = *ctx;
        return;
    }
    std::lock_guard<std::mutex> guard(g_globalLock);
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
