#pragma once
// Counts the calling thread's heap allocations and releases through the
// sanitizer runtime's hooks, so a test program keeps the ordinary allocation
// functions. Without a sanitizer nothing can be counted: Available() is false
// and the test skips.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CANTIVO_SANITIZER_COUNTS_ALLOCATIONS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace cantivo_test
{

struct ThreadAllocations
{
    bool counting = false;
    long allocations = 0;
    long releases = 0;
};

inline thread_local ThreadAllocations tThreadAllocations;

// Installs the hooks once; false when this build cannot count.
inline bool SanitizerAllocationCountingAvailable()
{
#ifdef CANTIVO_SANITIZER_COUNTS_ALLOCATIONS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(
                                      [](const volatile void*, size_t)
                                      {
                                          if (tThreadAllocations.counting)
                                              ++tThreadAllocations.allocations;
                                      },
                                      [](const volatile void*)
                                      {
                                          if (tThreadAllocations.counting)
                                              ++tThreadAllocations.releases;
                                      }) != 0;
    return installed;
#else
    return false;
#endif
}

// Counts on the calling thread for its scope.
class ThreadAllocationScope
{
public:
    ThreadAllocationScope()
    {
        tThreadAllocations = ThreadAllocations();
        tThreadAllocations.counting = true;
    }
    ~ThreadAllocationScope() { tThreadAllocations.counting = false; }
    ThreadAllocationScope(const ThreadAllocationScope&) = delete;
    ThreadAllocationScope& operator=(const ThreadAllocationScope&) = delete;
    long Allocations() const { return tThreadAllocations.allocations; }
    long Releases() const { return tThreadAllocations.releases; }
};

} // namespace cantivo_test
