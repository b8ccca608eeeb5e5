#pragma once
// Counting of heap allocations per thread, for the one test program that
// replaces the global allocation functions (CurveRenderAllocationTests):
// each replacement calls CountAllocation(), and an AllocationScope counts
// what its thread allocates while it lives. Plain thread-locals, so reading
// them allocates nothing.
namespace cantivo_test
{

inline thread_local bool tCountingAllocations = false;
inline thread_local long tAllocationCount = 0;
inline thread_local long tReleaseCount = 0;

inline void CountAllocation()
{
    if (tCountingAllocations)
        tAllocationCount++;
}

// Called by the replaced operator delete for a non-null pointer: the audio
// thread must not free either.
inline void CountRelease()
{
    if (tCountingAllocations)
        tReleaseCount++;
}

class AllocationScope
{
public:
    AllocationScope()
    {
        tAllocationCount = 0;
        tReleaseCount = 0;
        tCountingAllocations = true;
    }
    ~AllocationScope() { tCountingAllocations = false; }
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
    long Count() const { return tAllocationCount; }
    // Objects deleted through operator delete while the scope lives.
    long Releases() const { return tReleaseCount; }
};

} // namespace cantivo_test
