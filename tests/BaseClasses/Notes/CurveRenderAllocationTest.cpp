// Rendering prepared controller curves into a reserved event list allocates
// nothing. A program of its own: it replaces the global operator new and,
// through the linker's --wrap, the malloc family, counting every call made
// on a thread while that thread's counting scope is open.
#include "AllocationCounting.h"
#include "MIDICCCurveList.h"
#include "TAMIDIEventList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

extern "C"
{
    void* __real_malloc(size_t size);
    void* __real_calloc(size_t count, size_t size);
    void* __real_realloc(void* pointer, size_t size);
    void* __real_aligned_alloc(size_t alignment, size_t size);
    int __real_posix_memalign(void** out, size_t alignment, size_t size);
}

namespace
{

// The counters are shared with the other sources of this program.
using cantivo_test::AllocationScope;

void Count()
{
    cantivo_test::CountAllocation();
}

void* Allocate(size_t size)
{
    Count();
    void* pointer = __real_malloc(size == 0 ? 1 : size);
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

void* AllocateAligned(size_t size, std::align_val_t alignment)
{
    Count();
    void* pointer = nullptr;
    const size_t align = static_cast<size_t>(alignment);
    if (__real_posix_memalign(&pointer, align < sizeof(void*) ? sizeof(void*) : align,
                              size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return pointer;
}

// Deleting counts as a release; free() itself is not wrapped.
void Release(void* pointer)
{
    if (pointer != nullptr)
        cantivo_test::CountRelease();
    std::free(pointer);
}

} // namespace

extern "C"
{
    void* __wrap_malloc(size_t size)
    {
        Count();
        return __real_malloc(size);
    }
    void* __wrap_calloc(size_t count, size_t size)
    {
        Count();
        return __real_calloc(count, size);
    }
    void* __wrap_realloc(void* pointer, size_t size)
    {
        Count();
        return __real_realloc(pointer, size);
    }
    void* __wrap_aligned_alloc(size_t alignment, size_t size)
    {
        Count();
        return __real_aligned_alloc(alignment, size);
    }
    int __wrap_posix_memalign(void** out, size_t alignment, size_t size)
    {
        Count();
        return __real_posix_memalign(out, alignment, size);
    }
}

void* operator new(size_t size)
{
    return Allocate(size);
}
void* operator new[](size_t size)
{
    return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    Count();
    return __real_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    Count();
    return __real_malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
void operator delete(void* pointer) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    Release(pointer);
}
void operator delete(void* pointer, size_t) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer, size_t) noexcept
{
    Release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    Release(pointer);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept
{
    Release(pointer);
}

namespace
{

// The counting reaches what the engine allocates: operator new, and the
// malloc behind the event list's storage.
TEST(AllocationCounting, SeesNewAndTheEventListsGrowth)
{
    long counted = 0;
    {
        AllocationScope scope;
        delete new int(1);
        counted = scope.Count();
    }
    EXPECT_EQ(counted, 1);
    TAMIDIEventList list;
    const NoteExtraInfo plain(NoteOnOffEvent::kNoExtraInfo);
    for (int i = 0; i < list.Capacity(); i++)
        list.AddEvent(i, 0, 0xB0, 0, 7, plain, 0);
    {
        AllocationScope scope;
        list.AddEvent(list.Capacity(), 0, 0xB0, 0, 7, plain, 0);
        counted = scope.Count();
    }
    EXPECT_GE(counted, 1);
}

void AddRamp(MIDICCCurve* curve, int start, int length)
{
    curve->AddPoint(start, 0.0f, 1.0f, kCurveExponential, false);
    curve->AddPoint(start + length / 3, 1.0f, 2.5f, kCurveSincRise, false);
    curve->AddPoint(start + length / 2, 0.2f, 0.4f, kCurveExponentialConnected, false);
    curve->AddPoint(start + length, 0.9f, 1.0f, kCurveSincFall, false);
}

// Curves of every kind of encoding and sampling, prepared on the control
// side; renders of many ranges, offsets (grid caches depend on them), dirty
// marks and mute requests, also right after the curves changed: nothing
// allocates once the event list is reserved.
TEST(CurveRenderAllocation, PreparedCurvesRenderWithoutAllocating)
{
    MIDICCCurveList curves;
    AddRamp(curves.AddCC(7, 1, false, -1), 0, 4096); // 14-bit, automatic
    MIDICCCurve* bend = curves.AddCC(kCCPitchBend, 1, false, -1);
    bend->SetDensity(3); // 8-tick grid
    AddRamp(bend, 100, 3000);
    MIDICCCurve* pressure = curves.AddCC(kCCChannelAftertouch, 1, false, -1);
    pressure->SetDensity(kDensityEvents);
    AddRamp(pressure, 0, 2048);
    MIDICCCurve* keys = curves.AddCC(kCCKeyPressure, 1, false, -1);
    keys->SetDensity(kDensityAutomaticHigh);
    AddRamp(keys, 512, 8192);
    curves.AddCC(91, 1, false, -1)->SetFlags(MIDICCCurve::kConstant);
    MIDICCCurve* velocity = curves.AddCC(kCCNoteOnVelocity, 1, false, -1);
    AddRamp(velocity, 0, 1024);
    MIDICCCurve* muted = curves.AddCC(11, 1, false, -1);
    AddRamp(muted, 0, 4096);

    TAMIDIEventList events;
    ASSERT_EQ(events.Reserve(100000), 0);
    long allocations = 0;
    long rendered = 0;
    for (int round = 0; round < 50; round++)
    {
        // Control side: a change to the curves between rounds.
        AddRamp(curves.CurveAt(0), 4096 + round * 512, 400);
        bend->SetDensity(static_cast<EventDensity>(round % 6));
        if (round % 5 == 0)
            muted->SetFlags(MIDICCCurve::kMuteRequested);
        if (round % 5 == 2)
            muted->ClearFlags(MIDICCCurve::kMuted);
        {
            AllocationScope scope;
            for (int block = 0; block < 40; block++)
            {
                const int from = (block * 257 + round * 31) % 30000 - 512;
                if (block % 7 == 0)
                    keys->SetFlags(MIDICCCurve::kDirty);
                events.Clear();
                curves.RenderMIDI(block * 3, from, from + 1024, &events);
                events.Lock(); // the renderers' way: under the list's lock
                curves.RenderMIDI(block * 3 + 1, from + 1024, from + 2048, &events);
                events.Unlock();
                rendered += events.CountEvents();
            }
            allocations += scope.Count();
        }
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(rendered, 10000);
}

} // namespace
