#include "rnd_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PBuffer.h"
#include "PSystemTime.h"
#include "RandomSupport.h"
#include "TArray.h"
#include "TestSupport.h"

using cantivo_test::RunPython;

namespace
{

const rnd_context kGlobalStart = {0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};

uint32_t Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// A context whose next 64-bit output is out.
rnd_context Giving(uint64_t out)
{
    return rnd_context{out, 0};
}

// A context whose next float draw uses the 31-bit value u.
rnd_context GivingU(uint32_t u)
{
    return Giving(static_cast<uint64_t>(u) << 32);
}

using cantivo_test::SameState;

// Sets the global generator for one test and puts it back afterwards.
class GlobalGenerator : public ::testing::Test
{
protected:
    void SetUp() override { rnd_getseed_global(&m_saved); }
    void TearDown() override { rnd_setseed_global(&m_saved); }
    rnd_context m_saved;
};

std::string Hex(uint64_t v, int digits)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%0*llx", digits, static_cast<unsigned long long>(v));
    return text;
}

} // namespace

TEST(Random, KnownOutputsOfASmallState)
{
    rnd_context ctx = {1, 2};
    EXPECT_EQ(ctx.GetUInt64(), 3u);
    EXPECT_EQ(ctx.s0, 0x1030003u);
    EXPECT_EQ(ctx.s1, 0x6000000000u);
    EXPECT_EQ(rnd64bit_local(&ctx), 0x6001030003u);
    EXPECT_EQ(ctx.GetUInt64(), 0x20C102C302000C03u);
}

TEST_F(GlobalGenerator, StartStateAndNullContexts)
{
    // The process may have drawn already; start from the documented state.
    rnd_context start = kGlobalStart;
    rnd_setseed_global(&start);
    EXPECT_EQ(rnd64bit(), 0x396BDD73C16B6AECu);
    EXPECT_EQ(rnd64bit_local(nullptr), 0xA5D7EF9A15CB79B9u);
    EXPECT_EQ(rnd64bit(), 0x80E773E093280263u);

    rnd_setseed_global(&start);
    EXPECT_EQ(rndflt(), 0.4486042857170105f);

    // Every spelling with a null context draws from the global generator.
    rnd_setseed_global(&start);
    rnd_context copy = start;
    EXPECT_EQ(rnd32bit(), copy.GetUInt32());
    EXPECT_EQ(rnd32bit_local(nullptr), copy.GetUInt32());
    EXPECT_EQ(rndflt_local(nullptr), copy.GetFloat());
    EXPECT_EQ(GetRandomValueBetween(3, 90, nullptr), copy.GetRandomValueBetween(3, 90));
    EXPECT_EQ(GetRandomValueBetween(-1.5f, 8.0f, nullptr), copy.GetRandomValueBetween(-1.5f, 8.0f));
    EXPECT_EQ(MutateValueBetween(0.4f, 0.3f, 0.0f, 1.0f, nullptr),
              copy.MutateValueBetween(0.4f, 0.3f, 0.0f, 1.0f));
    rnd_context now;
    rnd_getseed_global(&now);
    EXPECT_TRUE(SameState(now, copy));
}

// The same outputs as an independent reference written in Python, for every
// form of draw, on several seeds.
TEST(Random, MatchesTheIndependentReference)
{
    const std::vector<std::pair<uint64_t, uint64_t>> seeds = {
        {1, 2},
        {kGlobalStart.s0, kGlobalStart.s1},
        {0x7FFFFFC000000000ull, 0},
        {0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull},
        {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull},
    };
    struct IntOp
    {
        int a, b;
    };
    struct FloatOp
    {
        float a, b;
    };
    struct MutateOp
    {
        float v, amount, lo, hi;
    };
    const std::vector<IntOp> intOps = {{0, 10},       {-5, 5},      {100, -100},
                                       {0, 16777216}, {0, INT_MAX}, {INT_MIN, INT_MAX},
                                       {-1000000, 7}};
    const std::vector<FloatOp> floatOps = {{0.0f, 1.0f}, {2.5f, -1.25f}, {-300.7f, 12345.6f}};
    const std::vector<MutateOp> mutateOps = {
        {0.5f, 0.3f, 0.0f, 1.0f}, {10.0f, 1.0f, 20.0f, 0.0f}, {64.0f, 0.25f, 0.0f, 127.0f}};
    const int steps = 200;

    std::vector<std::string> args;
    for (const IntOp& op : intOps)
        args.insert(args.end(), {"--int", std::to_string(op.a), std::to_string(op.b)});
    auto floatText = [](float f)
    {
        char text[40];
        std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(f));
        return std::string(text);
    };
    for (const FloatOp& op : floatOps)
        args.insert(args.end(), {"--float", floatText(op.a), floatText(op.b)});
    for (const MutateOp& op : mutateOps)
        args.insert(args.end(), {"--mutate", floatText(op.v), floatText(op.amount),
                                 floatText(op.lo), floatText(op.hi)});

    std::vector<std::string> all = {std::to_string(steps)};
    for (const auto& [s0, s1] : seeds)
        all.insert(all.end(), {"--seed", "0x" + Hex(s0, 16), "0x" + Hex(s1, 16)});
    all.insert(all.end(), args.begin(), args.end());
    cantivo_test::ProcessResult ref = RunPython("UtilityKit/data/xoroshiro_ref.py", all);
    ASSERT_EQ(ref.exitCode, 0) << ref.output;
    std::istringstream lines(ref.output);

    for (const auto& [s0, s1] : seeds)
    {
        SCOPED_TRACE(Hex(s0, 16) + " " + Hex(s1, 16));
        // One context per form, all from the same seed: each draws one step.
        const rnd_context seed = {s0, s1};
        rnd_context words = seed;
        rnd_context upper = seed;
        rnd_context floats = seed;
        std::vector<rnd_context> ints(intOps.size(), seed);
        std::vector<rnd_context> betweens(floatOps.size(), seed);
        std::vector<rnd_context> mutates(mutateOps.size(), seed);

        std::string line;
        for (int step = 0; step < steps; step++)
        {
            ASSERT_TRUE(std::getline(lines, line));
            SCOPED_TRACE("step " + std::to_string(step) + ": " + line);
            std::vector<std::string> expected;
            std::istringstream fields(line);
            for (std::string field; fields >> field;)
                expected.push_back(field);
            ASSERT_EQ(expected.size(), 3 + intOps.size() + floatOps.size() + mutateOps.size());

            size_t k = 0;
            EXPECT_EQ(Hex(words.GetUInt64(), 16), expected[k++]);
            EXPECT_EQ(Hex(rnd32bit_local(&upper), 8), expected[k++]);
            EXPECT_EQ(Hex(Bits(floats.GetFloat()), 8), expected[k++]);
            for (size_t i = 0; i < intOps.size(); i++)
            {
                // Alternate the member and the free spelling.
                int32_t value = step % 2
                                    ? ints[i].GetRandomValueBetween(intOps[i].a, intOps[i].b)
                                    : GetRandomValueBetween(intOps[i].a, intOps[i].b, &ints[i]);
                EXPECT_EQ(std::to_string(value), expected[k++])
                    << intOps[i].a << ".." << intOps[i].b;
            }
            for (size_t i = 0; i < floatOps.size(); i++)
            {
                float value = GetRandomValueBetween(floatOps[i].a, floatOps[i].b, &betweens[i]);
                EXPECT_EQ(Hex(Bits(value), 8), expected[k++]);
            }
            for (size_t i = 0; i < mutateOps.size(); i++)
            {
                const MutateOp& op = mutateOps[i];
                float value = MutateValueBetween(op.v, op.amount, op.lo, op.hi, &mutates[i]);
                EXPECT_EQ(Hex(Bits(value), 8), expected[k++]);
            }
        }
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "state " + Hex(words.s0, 16) + " " + Hex(words.s1, 16));
    }
}

TEST(Random, FloatDrawReachesOneAndIntegerDrawItsUpperBound)
{
    struct Row
    {
        uint32_t u;
        float expected;
    };
    const Row rows[] = {
        {0, 0.0f},           {0x40000000u, 0.5f}, {2147483583u, 0.99999994f},
        {2147483584u, 1.0f}, {0x7FFFFFFFu, 1.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.u);
        rnd_context ctx = GivingU(row.u);
        EXPECT_EQ(ctx.GetFloat(), row.expected);
    }
    // Bit 63 of the output is not part of the float draw.
    rnd_context high = Giving(0x8000000000000000ull);
    EXPECT_EQ(high.GetFloat(), 0.0f);

    rnd_context top = GivingU(2147483584u);
    EXPECT_EQ(top.GetRandomValueBetween(0, 12), 12);
    top = GivingU(2147483584u);
    EXPECT_EQ(top.GetRandomValueBetween(-7, 5), 5);
    top = GivingU(2147483584u);
    EXPECT_EQ(top.GetRandomValueBetween(2.0f, 9.5f), 9.5f);
    top = GivingU(2147483583u);
    EXPECT_EQ(top.GetRandomValueBetween(0, 12), 11);
    // Downwards: for b < a the draw runs from a toward b.
    rnd_context down = GivingU(0);
    EXPECT_EQ(down.GetRandomValueBetween(10, 0), 10);
    down = GivingU(0x40000000u);
    EXPECT_EQ(down.GetRandomValueBetween(10, 0), 5);
}

TEST(Random, AllZeroStateIsAFixedPoint)
{
    rnd_context zero = {0, 0};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(zero.GetUInt64(), 0u);
        EXPECT_EQ(zero.GetFloat(), 0.0f);
        EXPECT_EQ(zero.GetRandomValueBetween(-4, 9), -4);
        EXPECT_EQ(zero.GetRandomValueBetween(1.25f, 3.0f), 1.25f);
    }
    EXPECT_EQ(zero.s0, 0u);
    EXPECT_EQ(zero.s1, 0u);
}

TEST(Random, MutateValueBetween)
{
    // Amount 0: the value clamped, and still one step drawn.
    struct Row
    {
        float v, lo, hi, expected;
    };
    const Row rows[] = {{0.5f, 0.0f, 1.0f, 0.5f},
                        {-3.0f, 0.0f, 1.0f, 0.0f},
                        {7.0f, 0.0f, 1.0f, 1.0f},
                        {0.5f, 2.0f, 1.0f, 1.0f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.v);
        rnd_context ctx = {11, 22};
        rnd_context expectedState = ctx;
        expectedState.GetUInt64();
        EXPECT_EQ(ctx.MutateValueBetween(row.v, 0.0f, row.lo, row.hi), row.expected);
        EXPECT_TRUE(SameState(ctx, expectedState));
    }
    // lo above hi gives hi whatever the draw.
    rnd_context ctx = {5, 6};
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(ctx.MutateValueBetween(0.5f, 1.0f, 2.0f, 1.0f), 1.0f);
    // The largest draw moves the value up by half the amount of the span.
    rnd_context top = GivingU(0x7FFFFFFFu);
    EXPECT_EQ(top.MutateValueBetween(0.5f, 0.5f, 0.0f, 1.0f), 0.75f);
}

TEST_F(GlobalGenerator, SetRandomSeedMixesClockAndTwoGlobalSteps)
{
    rnd_context before;
    rnd_getseed_global(&before);
    rnd_context expectedGlobal = before;
    const uint64_t o1 = expectedGlobal.GetUInt64();
    const uint64_t o2 = expectedGlobal.GetUInt64();

    const int64_t t0 = p_system_time();
    rnd_context seeded;
    seeded.SetRandomSeed();
    const int64_t t1 = p_system_time();

    rnd_context after;
    rnd_getseed_global(&after);
    EXPECT_TRUE(SameState(after, expectedGlobal));

    // Some clock reading in [t0, t1] explains both words.
    bool explained = false;
    for (int64_t t = t0; t <= t1 && !explained; t++)
    {
        const uint64_t clock = static_cast<uint64_t>(t);
        const uint64_t reversed = __builtin_bswap64(clock);
        const uint64_t s0 = clock + reversed + o1;
        explained = seeded.s0 == s0 && seeded.s1 == reversed + o2 + s0;
    }
    EXPECT_TRUE(explained);

    // Back to back, even within one microsecond, two seeds differ.
    rnd_context a, b;
    a.SetRandomSeed();
    b.SetRandomSeed();
    EXPECT_FALSE(SameState(a, b));
}

TEST_F(GlobalGenerator, Copies)
{
    rnd_context start = {100, 200};
    rnd_setseed_global(&start);

    rnd_context copy = {1, 1};
    rnd_getseed_global(&copy);
    EXPECT_TRUE(SameState(copy, start));
    copy.GetUInt64();
    copy.GetFloat();
    rnd_context global;
    rnd_getseed_global(&global);
    EXPECT_TRUE(SameState(global, start));

    rnd_context local = {7, 8};
    rnd_setseed_local(&local, &copy);
    EXPECT_TRUE(SameState(local, copy));

    // A null first argument does nothing; so does a null source.
    rnd_getseed_global(nullptr);
    rnd_setseed_global(nullptr);
    rnd_setseed_local(nullptr, &copy);
    rnd_setseed_local(&local, nullptr);
    EXPECT_TRUE(SameState(local, copy));
    rnd_getseed_global(&global);
    EXPECT_TRUE(SameState(global, start));
}

// The editor saves and puts back the global state on its thread while a song
// built for the host does the same on another: every copy is whole (its two
// words from one state), and the sanitizer build sees no race.
TEST_F(GlobalGenerator, CopiesOnTwoThreadsAreWhole)
{
    const rnd_context states[2] = {{1, 2}, {0xA0A0A0A0A0A0A0A0ull, 0xB0B0B0B0B0B0B0B0ull}};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread setter(
        [&]
        {
            for (int i = 0; i < 20000; i++)
            {
                rnd_context state = states[i & 1];
                rnd_setseed_global(&state);
            }
            done.store(true);
        });
    while (!done.load())
    {
        rnd_context seen;
        rnd_getseed_global(&seen);
        if (!SameState(seen, states[0]) && !SameState(seen, states[1]) &&
            !SameState(seen, m_saved))
            torn.fetch_add(1);
    }
    setter.join();
    EXPECT_EQ(torn.load(), 0);
}

// Every way of drawing from the global generator without a context, each
// with how many steps it takes. SetRandomSeed's own words depend on the
// clock, so it gives none of them.
struct GlobalDraw
{
    const char* name;
    int steps;
    uint64_t (*draw)();
};

const GlobalDraw kGlobalDraws[] = {
    {"rnd64bit", 1, [] { return rnd64bit(); }},
    {"rnd64bit_local", 1, [] { return rnd64bit_local(nullptr); }},
    {"rnd32bit", 1, [] { return static_cast<uint64_t>(rnd32bit()); }},
    {"rnd32bit_local", 1, [] { return static_cast<uint64_t>(rnd32bit_local(nullptr)); }},
    {"rndflt", 1, [] { return static_cast<uint64_t>(Bits(rndflt())); }},
    {"rndflt_local", 1, [] { return static_cast<uint64_t>(Bits(rndflt_local(nullptr))); }},
    {"int between", 1,
     [] { return static_cast<uint64_t>(static_cast<uint32_t>(GetRandomValueBetween(-7, 90))); }},
    {"float between", 1,
     [] { return static_cast<uint64_t>(Bits(GetRandomValueBetween(-1.5f, 8.0f))); }},
    {"mutate", 1,
     [] { return static_cast<uint64_t>(Bits(MutateValueBetween(0.4f, 0.3f, 0.0f, 1.0f))); }},
    {"random index", 1,
     [] { return static_cast<uint64_t>(TArray<int>::RandomIndex(1000, nullptr)); }},
    {"SetRandomSeed", 2,
     []
     {
         rnd_context seeded;
         seeded.SetRandomSeed();
         return uint64_t{0};
     }},
};

// Every draw without a context honours this thread's generator: the same
// value as from the process-wide one in the same state, the same steps, and
// the process-wide state is neither read nor written.
TEST_F(GlobalGenerator, AThreadsGeneratorTakesEveryGlobalDraw)
{
    const rnd_context start = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    const rnd_context elsewhere = {0x5555, 0xAAAA};
    for (const GlobalDraw& row : kGlobalDraws)
    {
        SCOPED_TRACE(row.name);
        rnd_context state = start;
        rnd_setseed_global(&state);
        const uint64_t expected = row.draw();
        rnd_context expectedAfter;
        rnd_getseed_global(&expectedAfter);
        rnd_context stepped = start;
        for (int i = 0; i < row.steps; i++)
            stepped.GetUInt64();
        EXPECT_TRUE(SameState(expectedAfter, stepped));

        state = elsewhere;
        rnd_setseed_global(&state);
        rnd_context own = start;
        {
            ScopedThreadGenerator scope(&own);
            EXPECT_EQ(row.draw(), expected);
        }
        EXPECT_TRUE(SameState(own, expectedAfter));
        rnd_context global;
        rnd_getseed_global(&global);
        EXPECT_TRUE(SameState(global, elsewhere));
        EXPECT_TRUE(SameState(global_rnd_context, elsewhere));
    }
}

// The copies of the global state read and write this thread's generator;
// scopes nest and each restores the one before; a null generator selects
// the process-wide one again.
TEST_F(GlobalGenerator, ThreadGeneratorsNestAndCopyTheirOwnState)
{
    rnd_context process = {1, 2};
    rnd_setseed_global(&process);
    rnd_context outer = {10, 20};
    rnd_context inner = {30, 40};
    rnd_context expectProcess = process, expectOuter = outer, expectInner = inner;
    {
        ScopedThreadGenerator a(&outer);
        EXPECT_EQ(rnd64bit(), expectOuter.GetUInt64());
        {
            ScopedThreadGenerator b(&inner);
            EXPECT_EQ(rnd64bit(), expectInner.GetUInt64());
            {
                ScopedThreadGenerator c(nullptr);
                EXPECT_EQ(rnd64bit(), expectProcess.GetUInt64());
                EXPECT_EQ(rnd_global(), &global_rnd_context);
            }
            EXPECT_EQ(rnd_global(), &inner);
            rnd_context copy = {0, 0};
            rnd_getseed_global(&copy);
            EXPECT_TRUE(SameState(copy, expectInner));
            rnd_context put = {77, 88};
            rnd_setseed_global(&put);
            EXPECT_TRUE(SameState(inner, put));
            expectInner = put;
        }
        EXPECT_EQ(rnd64bit(), expectOuter.GetUInt64());
    }
    EXPECT_EQ(rnd_thread_generator, nullptr);
    EXPECT_TRUE(SameState(outer, expectOuter));
    EXPECT_TRUE(SameState(inner, expectInner));
    EXPECT_TRUE(SameState(global_rnd_context, expectProcess));
    EXPECT_EQ(rnd64bit(), expectProcess.GetUInt64());
}

// Thread A works with a generator of its own while thread B draws from the
// process-wide one: both get exactly what each gets running alone, however
// the two interleave (the thread sanitizer sees no shared access).
TEST_F(GlobalGenerator, AThreadsGeneratorIsUntouchedByAnotherThreadsDraws)
{
    constexpr int kDraws = 200000;
    const rnd_context aStart = {0x0BADC0FFEE0DDF00ull, 0x5EED5EED12345678ull};
    const rnd_context bStart = {0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};
    auto workA = [&](std::vector<uint64_t>& out, rnd_context& own)
    {
        ScopedThreadGenerator scope(&own);
        for (int i = 0; i < kDraws; i++)
        {
            const GlobalDraw& row = kGlobalDraws[i % std::size(kGlobalDraws)];
            out.push_back(row.draw());
        }
    };
    auto workB = [&](std::vector<uint64_t>& out)
    {
        for (int i = 0; i < kDraws; i++)
            out.push_back(rnd64bit());
    };

    std::vector<uint64_t> aAlone, bAlone, aTogether, bTogether;
    rnd_context aOwnAlone = aStart, aOwnTogether = aStart;
    rnd_context state = bStart;
    rnd_setseed_global(&state);
    workA(aAlone, aOwnAlone);
    rnd_context untouched;
    rnd_getseed_global(&untouched);
    EXPECT_TRUE(SameState(untouched, bStart));
    workB(bAlone);

    state = bStart;
    rnd_setseed_global(&state);
    std::atomic<int> ready{0};
    auto together = [&](auto&& work)
    {
        ready.fetch_add(1);
        while (ready.load() < 2)
        {
        }
        work();
    };
    std::thread a([&] { together([&] { workA(aTogether, aOwnTogether); }); });
    std::thread b([&] { together([&] { workB(bTogether); }); });
    a.join();
    b.join();
    EXPECT_TRUE(aTogether == aAlone);
    EXPECT_TRUE(SameState(aOwnTogether, aOwnAlone));
    EXPECT_TRUE(bTogether == bAlone);
}

TEST(Random, RecordIsSixteenLittleEndianBytes)
{
    rnd_context ctx = {0x0807060504030201ull, 0x100F0E0D0C0B0A09ull};
    PBuffer buffer;
    ctx.Flatten(buffer);
    ASSERT_EQ(buffer.Cursor(), 16);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(buffer.Data()[i], i + 1) << i;

    buffer.SetCursor(0);
    rnd_context read = {1, 1};
    read.Unflatten(buffer);
    EXPECT_TRUE(SameState(read, ctx));
    EXPECT_EQ(buffer.Cursor(), 16);

    // A record that is missing, or cut after its first word, reads as zeros.
    PBuffer empty;
    read.Unflatten(empty);
    EXPECT_EQ(read.s0, 0u);
    EXPECT_EQ(read.s1, 0u);
    PBuffer half(buffer.Data(), 8);
    read.Unflatten(half);
    EXPECT_EQ(read.s0, ctx.s0);
    EXPECT_EQ(read.s1, 0u);
}

// Random operations on arrays.

TEST(RandomArrays, GetRandomSubsetMovesTheChosenItems)
{
    TArray<int> array;
    for (int i = 0; i < 10; i++)
        array += i;
    TArray<int> out;
    rnd_context ctx = {0x1234, 0x5678};
    array.GetRandomSubset(3, out, &ctx);
    ASSERT_EQ(array.CountItems(), 7);
    ASSERT_EQ(out.CountItems(), 3);
    std::vector<int> all(array.begin(), array.end());
    all.insert(all.end(), out.begin(), out.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // A stuck generator always draws index 0: the first items leave in order.
    TArray<int> fixed;
    for (int i = 0; i < 10; i++)
        fixed += i;
    rnd_context zero = {0, 0};
    fixed.GetRandomSubset(3, out, &zero);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(fixed.ItemAt(0), 3);

    // The largest draw gives the last index, never one past it.
    rnd_context top = GivingU(0x7FFFFFFFu);
    fixed.GetRandomSubset(1, out, &top);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{9}));

    // n of the count or more: out becomes a copy, the array stays.
    for (int n : {6, 10})
    {
        TArray<int> whole;
        fixed.GetRandomSubset(n, whole, &ctx);
        EXPECT_EQ(std::vector<int>(whole.begin(), whole.end()),
                  std::vector<int>(fixed.begin(), fixed.end()));
        EXPECT_EQ(fixed.CountItems(), 6);
    }
    fixed.GetRandomSubset(0, out, &ctx);
    EXPECT_EQ(fixed.CountItems(), 6);

    // Into the array itself: the array ends up holding the chosen items.
    fixed.GetRandomSubset(2, fixed, &zero);
    EXPECT_EQ(std::vector<int>(fixed.begin(), fixed.end()), (std::vector<int>{3, 4}));
}

TEST_F(GlobalGenerator, RandomIndexWithoutContextUsesFifteenBits)
{
    // Low 15 bits of the upper half: 0x4000 / 32768 = 0.5.
    rnd_context state = Giving(0xFFFF4000ull << 32);
    rnd_setseed_global(&state);
    EXPECT_EQ(TArray<int>::RandomIndex(10, nullptr), 5);
    // 0x7FFF / 32768 is above 0.999: the last index.
    state = Giving(0x00007FFFull << 32);
    rnd_setseed_global(&state);
    EXPECT_EQ(TArray<int>::RandomIndex(10, nullptr), 9);
    // With a context the whole float draw counts.
    rnd_context ctx = GivingU(0x40000000u);
    EXPECT_EQ(TArray<int>::RandomIndex(10, &ctx), 5);
}

TEST(RandomArrays, Permute)
{
    // A stuck generator: j is always 0, so position 0 swaps with 1 and every
    // later position swaps with 0.
    TArray<int> fixed;
    for (int v : {10, 11, 12, 13})
        fixed += v;
    rnd_context zero = {0, 0};
    fixed.Permute(&zero);
    EXPECT_EQ(std::vector<int>(fixed.begin(), fixed.end()), (std::vector<int>{13, 11, 10, 12}));

    TArray<int> two;
    two += 1;
    two += 2;
    two.Permute(&zero);
    EXPECT_EQ(std::vector<int>(two.begin(), two.end()), (std::vector<int>{2, 1}));

    TArray<int> many;
    for (int i = 0; i < 50; i++)
        many += i;
    rnd_context ctx = {42, 43};
    many.Permute(&ctx);
    std::vector<int> values(many.begin(), many.end());
    std::vector<int> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NE(values, sorted);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(sorted[i], i);
}

TEST(RandomArrays, RandomPlacement)
{
    struct Row
    {
        int count, n, expectedOn;
    };
    const Row rows[] = {
        {8, 2, 2}, {8, 6, 6}, {8, 0, 0}, {8, 8, 8}, {8, 10, 8}, {8, 4, 4}, {9, 3, 3}, {0, 3, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.n) + " of " + std::to_string(row.count));
        for (uint64_t seed = 1; seed <= 20; seed++)
        {
            TArray<signed char> pattern(row.count);
            rnd_context ctx = {seed, seed * 7919};
            pattern.RandomPlacement(row.n, 1, 0, &ctx);
            EXPECT_EQ(std::count(pattern.begin(), pattern.end(), 1), row.expectedOn);
            EXPECT_EQ(std::count(pattern.begin(), pattern.end(), 0), row.count - row.expectedOn);
        }
    }

    // A stuck generator hits the same item again and again; the placement
    // still ends with the number asked for.
    TArray<signed char> stuck(8);
    rnd_context zero = {0, 0};
    stuck.RandomPlacement(2, 1, 0, &zero);
    EXPECT_EQ(std::count(stuck.begin(), stuck.end(), 1), 2);
    stuck.RandomPlacement(6, 1, 0, &zero);
    EXPECT_EQ(std::count(stuck.begin(), stuck.end(), 0), 2);

    // Equal on and off values cannot be told apart: everything takes the value.
    TArray<signed char> same(8);
    same.RandomPlacement(3, 5, 5, &zero);
    EXPECT_EQ(std::count(same.begin(), same.end(), 5), 8);
}
