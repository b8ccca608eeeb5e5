#pragma once
// The seeded random generator: xoroshiro128+ with the constants 24, 16, 37.
//
// Every random decision goes through a context owned by the object that makes
// it; the owner stores the two state words in its record, so a stored state
// repeats a generation exactly. For that reason every draw below keeps its
// floating-point operations in a fixed order and in single precision (we
// build with -ffp-contract=off so nothing is fused).
//
// A null context selects "the global generator": the process-wide
// `global_rnd_context`, or on a thread inside a ScopedThreadGenerator the
// context given to it. Draws do not lock: a context belongs to the thread
// working on its owner, and the process-wide generator must not be drawn from
// on two threads at once (a thread that builds while another may draw uses
// its own generator through ScopedThreadGenerator).
#include <cstdint>

class PBuffer;

// A plain value, copied byte for byte: no constructor, no virtual functions.
// The all-zero state is a fixed point (every draw gives 0); nothing guards it.
struct rnd_context
{
    uint64_t s0;
    uint64_t s1;

    // One step of the generator; every draw performs exactly one.
    uint64_t GetUInt64()
    {
        const uint64_t out = s0 + s1;
        const uint64_t t = s0 ^ s1;
        s0 = Rotl(s0, 24) ^ t ^ (t << 16);
        s1 = Rotl(t, 37);
        return out;
    }

    uint32_t GetUInt32() { return static_cast<uint32_t>(GetUInt64() >> 32); }

    // Bits 32..62 scaled by 2^-31 in double, then rounded to single. Reaches
    // exactly 1.0 for the top 64 values of the 31-bit integer.
    float GetFloat()
    {
        const uint32_t u = static_cast<uint32_t>(GetUInt64() >> 32) & 0x7FFFFFFFu;
        return static_cast<float>(static_cast<double>(u) * 0x1p-31);
    }

    // a + f * (b - a); for b < a the values run downwards from a.
    float GetRandomValueBetween(float a, float b)
    {
        const float d = b - a;
        const float f = GetFloat();
        return a + f * d;
    }

    // From a up to b - 1, and b itself when the float draw is 1.0: callers
    // that use the result as an index below b test for b.
    int32_t GetRandomValueBetween(int32_t a, int32_t b)
    {
        // The span wraps as a 32-bit difference, as stored seeds expect.
        const float d = static_cast<float>(
            static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a)));
        const float fa = static_cast<float>(a);
        const float f = GetFloat();
        const float r = f * d + fa;
        return TruncateToInt32(r);
    }

    // Moves v at random by up to amount / 2 of the range's span either way,
    // then clamps to [lo, hi] (to hi when lo > hi). Always draws once.
    float MutateValueBetween(float v, float amount, float lo, float hi)
    {
        const float h = (amount * 0.5f) * (hi - lo);
        const float low = v - h;
        const float high = h + v;
        const float w = high - low;
        const float f = GetFloat();
        const float r = f * w + low;
        const float m = lo > r ? lo : r;
        return hi < m ? hi : m;
    }

    // Seeds from the monotonic clock mixed with two outputs of the global
    // generator, so two contexts seeded in the same microsecond differ.
    void SetRandomSeed();

    // 16 bytes: s0 then s1, little-endian, no tag. Reading past the end of the
    // buffer gives 0 words, so an empty record yields the all-zero state.
    void Flatten(PBuffer& buffer) const;
    void Unflatten(PBuffer& buffer);

    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    // Truncation toward zero; values beyond the 32-bit range (only reachable
    // with wrapped spans) saturate rather than being undefined.
    static int32_t TruncateToInt32(float r)
    {
        if (r != r)
            return 0;
        if (r >= 2147483648.0f)
            return INT32_MAX;
        if (r < -2147483648.0f)
            return INT32_MIN;
        return static_cast<int32_t>(r);
    }
};

// Starts as s0 = 0x2001DEC171800ABC, s1 = 0x1969FEB24FEB6030; never seeded
// from the clock.
extern rnd_context global_rnd_context;

// This thread's stand-in for the process-wide generator; null when the
// thread draws from the process-wide one. Set only by ScopedThreadGenerator.
// constinit lets every use read the pointer without a TLS init call.
extern constinit thread_local rnd_context* rnd_thread_generator;

// What "the global generator" is on this thread.
inline rnd_context* rnd_global()
{
    rnd_context* own = rnd_thread_generator;
    return own != nullptr ? own : &global_rnd_context;
}

inline rnd_context* rnd_resolve(rnd_context* ctx)
{
    return ctx != nullptr ? ctx : rnd_global();
}

// For its lifetime every draw from the global generator on this thread, and
// rnd_getseed_global / rnd_setseed_global and SetRandomSeed, use `generator`
// instead; the process-wide state is neither read nor written. Restores the
// previous one on exit, so scopes nest; a null generator selects the
// process-wide one again. Destroy on the thread that made it, in reverse
// order of making.
class ScopedThreadGenerator
{
public:
    explicit ScopedThreadGenerator(rnd_context* generator) : m_previous(rnd_thread_generator)
    {
        rnd_thread_generator = generator;
    }
    ~ScopedThreadGenerator() { rnd_thread_generator = m_previous; }
    ScopedThreadGenerator(const ScopedThreadGenerator&) = delete;
    ScopedThreadGenerator& operator=(const ScopedThreadGenerator&) = delete;

private:
    rnd_context* m_previous;
};

inline uint64_t rnd64bit_local(rnd_context* ctx)
{
    return rnd_resolve(ctx)->GetUInt64();
}
inline uint32_t rnd32bit_local(rnd_context* ctx)
{
    return rnd_resolve(ctx)->GetUInt32();
}
inline float rndflt_local(rnd_context* ctx)
{
    return rnd_resolve(ctx)->GetFloat();
}
inline uint64_t rnd64bit()
{
    return rnd_global()->GetUInt64();
}
inline uint32_t rnd32bit()
{
    return rnd_global()->GetUInt32();
}
inline float rndflt()
{
    return rnd_global()->GetFloat();
}

inline float GetRandomValueBetween(float a, float b, rnd_context* ctx = nullptr)
{
    return rnd_resolve(ctx)->GetRandomValueBetween(a, b);
}

inline int32_t GetRandomValueBetween(int32_t a, int32_t b, rnd_context* ctx = nullptr)
{
    return rnd_resolve(ctx)->GetRandomValueBetween(a, b);
}

inline float MutateValueBetween(float v, float amount, float lo, float hi,
                                rnd_context* ctx = nullptr)
{
    return rnd_resolve(ctx)->MutateValueBetween(v, amount, lo, hi);
}

// Copies: each does nothing when its first argument is null. A null source
// is a caller's mistake; it leaves the destination unchanged. The global
// copies read and write this thread's generator when it has one.
void rnd_getseed_global(rnd_context* ctx);
void rnd_setseed_global(rnd_context* ctx);
void rnd_setseed_local(rnd_context* dst, const rnd_context* src);
