// PString against std::string: construction, copy, append, length and
// compare of short texts (up to 14 bytes, inline in both) and long ones (69
// bytes, on the heap in both). Each PString case sits beside its std::string
// baseline, so the ratio reads off one run; construction and append of short
// texts must be no slower than std::string. Long texts run up to half again
// slower when the heap happens to place them near the end of a page (the C
// library's string functions take a careful path there), so read their ratios
// from several interleaved repetitions:
//   --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// Short texts must allocate
// nothing: every benchmark reports "allocs", the heap allocations per
// iteration. PString allocates with malloc and std::string through operator
// new, which calls malloc, so this program counts at malloc itself (and
// forwards to the C library's allocator), plus a separate "news" count of
// operator new calls.
#include "PString.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);

namespace
{

// Plain loads and stores, no read-modify-write: the benchmarks run on one
// thread, and a locked add would tax every allocation that is measured.
std::atomic<uint64_t> g_mallocs{0};
std::atomic<uint64_t> g_news{0};

inline void Bump(std::atomic<uint64_t>& counter)
{
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

} // namespace

extern "C" void* malloc(size_t size) noexcept
{
    Bump(g_mallocs);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    Bump(g_mallocs);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) noexcept
{
    Bump(g_mallocs);
    return __libc_realloc(block, size);
}

extern "C" void free(void* block) noexcept
{
    __libc_free(block);
}

void* operator new(size_t size)
{
    Bump(g_news);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

namespace
{

const char* const kShort = "Cmaj7/G sus4"; // 12 bytes
const char* const kShort2 = "Cmaj7/G sus5";
const char* const kLong =
    "Library/Application Support/Cantivo/DB/Phrases/Factory Phrases.taPHRS"; // 69 bytes
const char* const kLong2 = "Library/Application Support/Cantivo/DB/Phrases/Factory Phrases.taPHRX";

// Counts allocations across the timed loop and reports them per iteration.
class AllocationCount
{
public:
    AllocationCount() : m_mallocs(g_mallocs.load()), m_news(g_news.load()) {}

    void Report(benchmark::State& state) const
    {
        state.counters["allocs"] = benchmark::Counter(
            static_cast<double>(g_mallocs.load() - m_mallocs), benchmark::Counter::kAvgIterations);
        state.counters["news"] = benchmark::Counter(static_cast<double>(g_news.load() - m_news),
                                                    benchmark::Counter::kAvgIterations);
    }

private:
    uint64_t m_mallocs;
    uint64_t m_news;
};

// Builds the string from a C text whose length the compiler cannot know.
template <class S> void Construct(benchmark::State& state, const char* text)
{
    AllocationCount count;
    for (auto _ : state)
    {
        const char* p = text;
        benchmark::DoNotOptimize(p);
        S s(p);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    count.Report(state);
}

int LengthOf(const PString& s)
{
    return s.Length();
}
int LengthOf(const std::string& s)
{
    return static_cast<int>(s.size());
}

template <class S> void Length(benchmark::State& state, const char* text)
{
    const S s(text);
    AllocationCount count;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&s);
        benchmark::ClobberMemory();
        int n = LengthOf(s);
        benchmark::DoNotOptimize(n);
    }
    count.Report(state);
}

template <class S> void Copy(benchmark::State& state, const char* text)
{
    const S source(text);
    AllocationCount count;
    for (auto _ : state)
    {
        S copy(source);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
    count.Report(state);
}

// Builds the text from pieces, as names and keys are built.
template <class S> void Append(benchmark::State& state, const char* text)
{
    const std::string whole(text);
    const std::string a = whole.substr(0, whole.size() / 3);
    const std::string b = whole.substr(a.size(), whole.size() / 3);
    const std::string c = whole.substr(a.size() + b.size());
    AllocationCount count;
    for (auto _ : state)
    {
        S s;
        s += a.c_str();
        s += b.c_str();
        s += c.c_str();
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    count.Report(state);
}

template <class S> void Compare(benchmark::State& state, const char* text, const char* other)
{
    const S a(text);
    const S same(text);
    const S differs(other);
    AllocationCount count;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&same);
        benchmark::DoNotOptimize(&differs);
        bool equal = a == same;
        bool unequal = a == differs;
        bool less = a < differs;
        benchmark::DoNotOptimize(equal);
        benchmark::DoNotOptimize(unequal);
        benchmark::DoNotOptimize(less);
    }
    count.Report(state);
}

void PStringConstructShort(benchmark::State& state)
{
    Construct<PString>(state, kShort);
}
void StdStringConstructShort(benchmark::State& state)
{
    Construct<std::string>(state, kShort);
}
void PStringConstructLong(benchmark::State& state)
{
    Construct<PString>(state, kLong);
}
void StdStringConstructLong(benchmark::State& state)
{
    Construct<std::string>(state, kLong);
}

void PStringLengthShort(benchmark::State& state)
{
    Length<PString>(state, kShort);
}
void StdStringLengthShort(benchmark::State& state)
{
    Length<std::string>(state, kShort);
}
void PStringLengthLong(benchmark::State& state)
{
    Length<PString>(state, kLong);
}
void StdStringLengthLong(benchmark::State& state)
{
    Length<std::string>(state, kLong);
}

void PStringCopyShort(benchmark::State& state)
{
    Copy<PString>(state, kShort);
}
void StdStringCopyShort(benchmark::State& state)
{
    Copy<std::string>(state, kShort);
}
void PStringCopyLong(benchmark::State& state)
{
    Copy<PString>(state, kLong);
}
void StdStringCopyLong(benchmark::State& state)
{
    Copy<std::string>(state, kLong);
}

void PStringAppendShort(benchmark::State& state)
{
    Append<PString>(state, kShort);
}
void StdStringAppendShort(benchmark::State& state)
{
    Append<std::string>(state, kShort);
}
void PStringAppendLong(benchmark::State& state)
{
    Append<PString>(state, kLong);
}
void StdStringAppendLong(benchmark::State& state)
{
    Append<std::string>(state, kLong);
}

void PStringCompareShort(benchmark::State& state)
{
    Compare<PString>(state, kShort, kShort2);
}
void StdStringCompareShort(benchmark::State& state)
{
    Compare<std::string>(state, kShort, kShort2);
}
void PStringCompareLong(benchmark::State& state)
{
    Compare<PString>(state, kLong, kLong2);
}
void StdStringCompareLong(benchmark::State& state)
{
    Compare<std::string>(state, kLong, kLong2);
}

} // namespace

BENCHMARK(PStringConstructShort);
BENCHMARK(StdStringConstructShort);
BENCHMARK(PStringConstructLong);
BENCHMARK(StdStringConstructLong);
BENCHMARK(PStringCopyShort);
BENCHMARK(StdStringCopyShort);
BENCHMARK(PStringCopyLong);
BENCHMARK(StdStringCopyLong);
BENCHMARK(PStringAppendShort);
BENCHMARK(StdStringAppendShort);
BENCHMARK(PStringAppendLong);
BENCHMARK(StdStringAppendLong);
BENCHMARK(PStringLengthShort);
BENCHMARK(StdStringLengthShort);
BENCHMARK(PStringLengthLong);
BENCHMARK(StdStringLengthLong);
BENCHMARK(PStringCompareShort);
BENCHMARK(StdStringCompareShort);
BENCHMARK(PStringCompareLong);
BENCHMARK(StdStringCompareLong);
