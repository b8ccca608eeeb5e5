#pragma once
// A new object at a freed one's address, as undo, a preset or the host's
// state leave it when the allocator hands the freed block straight back.
#include <new>

// Destroys the object and makes a copy of it in the same storage: the same
// content and address, but another object (another section or letter).
template <class T> T* RenewInPlace(T* old)
{
    T copy(*old);
    old->~T();
    return new (old) T(copy);
}
