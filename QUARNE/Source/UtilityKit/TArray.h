#pragma once
// TArray<T>: an ordered array of values.
//
// Items lie in one malloc block, 32-byte aligned so numeric arrays can be
// processed with vector instructions. Byte-copyable items (numbers,
// pointers, plain records) are moved with memcpy/memmove; other items
// (strings, records that hold strings or nested arrays) are constructed in
// place and moved by move assignment. Every place of the storage holds an
// item, also past the count.
//
// Single-threaded. Index access clamps into the valid range; removals with a
// bad index do nothing. When storage cannot be had, the array keeps its old
// storage and the operation that needed room does nothing.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "rnd_context.h"

class PString;

template <class T> class TArray
{
public:
    // Chosen at compile time: anything that may be copied byte for byte, even
    // with a default constructor of its own. A function rather than a constant
    // so that an array of a type still incomplete may be declared (a record
    // holding an array of its own kind).
    static constexpr bool ByteCopyable() { return std::is_trivially_copyable_v<T>; }
    static constexpr int kDefaultStep = 128;
    static constexpr size_t kAlignment = 32;

    TArray() = default;

    explicit TArray(int n)
    {
        if (n > 0 && Allocate(n))
            m_count = n;
    }

    // A null items pointer gives n default items.
    TArray(const T* items, int n)
    {
        if (!Allocate(n > 1 ? n : 1))
            return;
        m_count = n > 0 ? n : 0;
        if (items != nullptr)
            CopyItems(m_data, items, m_count);
    }

    TArray(const TArray& other) : m_step(other.m_step)
    {
        if (!Allocate(other.m_count > 1 ? other.m_count : 1))
            return;
        m_count = other.m_count;
        CopyItems(m_data, other.m_data, m_count);
    }

    TArray(TArray&& other) noexcept { TakeFrom(other); }

    ~TArray() { Release(); }

    TArray& operator=(const TArray& other)
    {
        if (this == &other)
            return *this;
        m_step = other.m_step;
        int n = other.m_count > 1 ? other.m_count : 1;
        setsize(n);
        if (m_capacity < other.m_count)
        {
            // No storage could be had: stay empty rather than overrun.
            m_count = 0;
            return *this;
        }
        m_count = other.m_count > 0 ? other.m_count : 0;
        CopyItems(m_data, other.m_data, m_count);
        return *this;
    }

    TArray& operator=(TArray&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            TakeFrom(other);
        }
        return *this;
    }

    int CountItems() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Clamped into 0..count-1. An empty array has no item: callers test the
    // count first; they get a default item rather than a stray reference.
    T& ItemAt(int index)
    {
        if (m_count <= 0)
            return EmptyItem();
        if (index < 0)
            index = 0;
        else if (index >= m_count)
            index = m_count - 1;
        return m_data[index];
    }

    const T& ItemAt(int index) const { return const_cast<TArray*>(this)->ItemAt(index); }

    T* Items() { return m_data; }
    const T* Items() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Number of item places in the storage; 0 when the array owns none.
    int Capacity() const { return m_capacity; }
    int Step() const { return m_step; }

    // Keeps the storage.
    void MakeEmpty() { m_count = 0; }

    // A negative index (or one past the end) appends; otherwise the items from
    // index on move up by one. The item arrives by value, so an item of this
    // array may be added.
    void AddItem(T item, int index = -1)
    {
        T* place = OpenPlace(index);
        if (place != nullptr)
            *place = std::move(item);
    }

    // As AddItem with a default item; returns the new item in place for the
    // caller to fill, or null when no room could be had.
    T* AddItemDirect(int index = -1)
    {
        T* place = OpenPlace(index);
        if (place != nullptr)
            *place = T();
        return place;
    }

    void Add(T item) { AddItem(std::move(item), -1); }
    void Add(T item, int index) { AddItem(std::move(item), index); }

    TArray& operator+=(T item)
    {
        AddItem(std::move(item), -1);
        return *this;
    }

    void RemoveItem(int index)
    {
        if (index < 0 || index >= m_count)
            return;
        if constexpr (ByteCopyable())
        {
            std::memmove(static_cast<void*>(m_data + index), m_data + index + 1,
                         sizeof(T) * static_cast<size_t>(m_count - index - 1));
        }
        else
        {
            for (int i = index; i < m_count - 1; i++)
                m_data[i] = std::move(m_data[i + 1]);
            // Release what the last place holds now (the removed item when it
            // was the last, else an already moved-from value).
            if constexpr (std::is_move_constructible_v<T>)
            {
                T released(std::move(m_data[m_count - 1]));
            }
            else
            {
                m_data[m_count - 1] = T();
            }
        }
        m_count--;
    }

    void RemoveLast() { RemoveItem(m_count - 1); }

    // Ensures room for n more items. False when the storage could not grow.
    bool check_if_resizing_is_needed_and_resize(int n)
    {
        if (n <= 0)
            return true;
        const int64_t needed = static_cast<int64_t>(m_count) + n;
        if (needed > INT_MAX)
            return false;
        int64_t newCapacity;
        if (m_capacity == 0)
        {
            const int64_t step = m_step > 1 ? m_step : 1;
            newCapacity = n > step ? n : step;
        }
        else
        {
            if (needed <= m_capacity)
                return true;
            int64_t increment = m_capacity + m_capacity / 2;
            if (increment < m_step)
                increment = m_step;
            if (m_capacity + increment < needed)
                increment = needed - m_capacity;
            newCapacity = m_capacity + increment;
        }
        if (newCapacity > INT_MAX)
            newCapacity = INT_MAX;
        return Reallocate(static_cast<int>(newCapacity));
    }

    // Grows (or with force, reshapes) the storage to n places keeping the
    // items; resize(count, true) shrinks the storage to the count.
    void resize(int n, bool force)
    {
        if (!force && m_capacity >= n)
            return;
        // Never fewer places than items.
        const int places = n > m_count ? n : m_count;
        if (places <= 0)
        {
            Release();
            return;
        }
        Reallocate(places);
    }

    // Fresh storage of n default items, discarding the old items, unless n is
    // the capacity or n is smaller than a capacity of 128 or less. The count is
    // left for the caller to set, but never left above the new capacity.
    void setsize(int n)
    {
        if (n == m_capacity || (n < m_capacity && m_capacity <= kDefaultStep))
            return;
        const int places = n > 0 ? n : 1;
        const int count = m_count;
        Release();
        if (Allocate(places))
            m_count = count < places ? count : places;
    }

    // Grows the storage to exactly n places when it is smaller, keeping the
    // items, then sets the count to n.
    void SetSize(int n)
    {
        if (n > m_capacity)
            Reallocate(n);
        m_count = ClampCount(n);
    }

    // setsize(n), then count n. Items are default only where new storage was
    // made.
    void MakeEmptyAndSetSize(int n)
    {
        setsize(n);
        m_count = ClampCount(n);
    }

    void freemem() { Release(); }

    // Replaces the items with n new ones, each made once where it lies rather
    // than defaulted first and overwritten: build(places) constructs every
    // one of the n places exactly once (placement new, in any order) and may
    // read the old items, which go after it. n of 0 or less leaves the array
    // empty without storage. False, with nothing changed and build not
    // called, when no storage could be had.
    template <class Build> bool BuildInPlace(int n, Build build)
    {
        if (n <= 0)
        {
            Release();
            return true;
        }
        T* data = nullptr;
        void* block = nullptr;
        if (!MakeRawStorage(n, data, block))
            return false;
        build(data);
        Release();
        m_data = data;
        m_block = block;
        m_capacity = n;
        m_count = n;
        return true;
    }

    // Keeps the first of each run of equal items, in order; returns how many
    // were removed.
    int RemoveDuplicateItems()
    {
        if (m_count < 2)
            return 0;
        int removed = 0;
        for (int i = 0; i < m_count; i++)
        {
            int j = i + 1;
            while (j < m_count)
            {
                if (ItemsEqual(m_data[j], m_data[i]))
                {
                    RemoveItem(j);
                    removed++;
                }
                else
                {
                    j++;
                }
            }
        }
        return removed;
    }

    bool operator==(const TArray& other) const
    {
        if (m_count != other.m_count)
            return false;
        for (int i = 0; i < m_count; i++)
        {
            if (!ItemsEqual(m_data[i], other.m_data[i]))
                return false;
        }
        return true;
    }

    bool operator!=(const TArray& other) const { return !(*this == other); }

    // For arrays of signed char: a title line, then one line per item. The
    // result type is a template parameter only so that this header does not
    // need PString's; callers include PString.h.
    template <class S = PString> S Dump(const char* title = nullptr) const
    {
        std::string text = TitleLine(title);
        text += ":\n";
        char line[64];
        for (int i = 0; i < m_count; i++)
        {
            std::snprintf(line, sizeof(line), " [%d]: %ld\n", i, static_cast<long>(m_data[i]));
            text += line;
        }
        return S(text.c_str(), static_cast<int>(text.size()));
    }

    // For arrays of int: the whole array on one line, "title (2 items): {1, 2}".
    template <class S = PString> S DumpAsLine(const char* title = nullptr) const
    {
        std::string text = TitleLine(title);
        text += ": {";
        char value[32];
        for (int i = 0; i < m_count; i++)
        {
            std::snprintf(value, sizeof(value), "%ld, ", static_cast<long>(m_data[i]));
            text += value;
        }
        // An empty array gets a separator too, so that the cut leaves the brace.
        if (m_count == 0)
            text += ", ";
        text.resize(text.size() - 2);
        text += "}\n";
        return S(text.c_str(), static_cast<int>(text.size()));
    }

    // Moves n randomly chosen items out of this array into out (n of count or
    // more copies the whole array into out instead).
    void GetRandomSubset(int n, TArray& out, rnd_context* ctx)
    {
        if (n <= 0)
            return;
        if (n >= m_count)
        {
            if (&out != this)
                out = *this;
            return;
        }
        // With out being this array the chosen items gather in a separate
        // array first, so the draws still run over this array's items.
        TArray chosen;
        TArray& target = &out == this ? chosen : out;
        target.setsize(n);
        target.m_count = 0;
        for (int k = 0; k < n; k++)
        {
            const int index = RandomIndex(m_count, ctx);
            target.AddItem(m_data[index]);
            RemoveItem(index);
        }
        if (&out == this)
            *this = std::move(chosen);
    }

    // For arrays of int: every position swaps with a randomly drawn one.
    void Permute(rnd_context* ctx)
    {
        if (m_count < 2)
            return;
        if (m_count == 2)
        {
            std::swap(m_data[0], m_data[1]);
            return;
        }
        for (int i = 0; i < m_count; i++)
        {
            int j = RandomIndex(m_count, ctx);
            if (j == i)
                j = i == m_count - 1 ? i - 1 : i + 1;
            if (j >= 0 && j < m_count && j != i)
                std::swap(m_data[i], m_data[j]);
        }
    }

    // For arrays of signed char: exactly n items hold on, the rest off
    // (everything on when n exceeds the count).
    void RandomPlacement(int n, signed char on, signed char off, rnd_context* ctx)
    {
        if (n <= 0 || on == off)
        {
            Fill(n > 0 ? on : off);
            return;
        }
        if (n == m_count)
        {
            Fill(on);
            return;
        }
        if (n < m_count / 2)
        {
            Fill(off);
            PlaceRandomly(n, on, ctx);
        }
        else
        {
            Fill(on);
            if (n < m_count)
                PlaceRandomly(m_count - n, off, ctx);
        }
    }

    // The index draw of the random operations: the context's float draw, or
    // without a context 15 bits of the global generator.
    static int RandomIndex(int count, rnd_context* ctx)
    {
        const float r = ctx != nullptr ? rndflt_local(ctx)
                                       : static_cast<float>(rnd32bit() & 0x7FFFu) / 32768.0f;
        if (r < 0)
            return 0;
        if (r > 0.999)
            return count - 1;
        return static_cast<int>(r * static_cast<float>(count));
    }

private:
    static T& EmptyItem()
    {
        thread_local T empty{};
        empty = T();
        return empty;
    }

    static bool ItemsEqual(const T& a, const T& b)
    {
        if constexpr (requires { a == b; })
            return a == b;
        else
            return std::memcmp(&a, &b, sizeof(T)) == 0;
    }

    static void CopyItems(T* to, const T* from, int n)
    {
        if (n <= 0)
            return;
        if constexpr (ByteCopyable())
        {
            std::memcpy(static_cast<void*>(to), from, sizeof(T) * static_cast<size_t>(n));
        }
        else
        {
            for (int i = 0; i < n; i++)
                to[i] = from[i];
        }
    }

    int ClampCount(int n) const
    {
        if (n < 0)
            return 0;
        return n < m_capacity ? n : m_capacity;
    }

    std::string TitleLine(const char* title) const
    {
        std::string text = title != nullptr ? title : "TArray";
        char counted[32];
        std::snprintf(counted, sizeof(counted), " (%d items)", m_count);
        return text + counted;
    }

    // Room for one item at index (appending for a negative index or one past
    // the end); the place holds an unspecified item for the caller to fill.
    T* OpenPlace(int index)
    {
        if (!check_if_resizing_is_needed_and_resize(1))
            return nullptr;
        if (index < 0 || index > m_count)
            index = m_count;
        if constexpr (ByteCopyable())
        {
            std::memmove(static_cast<void*>(m_data + index + 1), m_data + index,
                         sizeof(T) * static_cast<size_t>(m_count - index));
        }
        else
        {
            for (int i = m_count; i > index; i--)
                m_data[i] = std::move(m_data[i - 1]);
        }
        m_count++;
        return m_data + index;
    }

    void Fill(const T& value)
    {
        for (int i = 0; i < m_count; i++)
            m_data[i] = value;
    }

    // Switches `wanted` distinct items to value; a draw that hits an item that
    // already holds it is repeated. A generator stuck on one value (the
    // all-zero state) would repeat for ever, so after many misses in a row
    // the next free item upward is taken instead.
    void PlaceRandomly(int wanted, signed char value, rnd_context* ctx)
    {
        const int64_t maxMisses = 1000 + 16 * static_cast<int64_t>(m_count);
        int64_t misses = 0;
        int placed = 0;
        while (placed < wanted)
        {
            int index = RandomIndex(m_count, ctx);
            if (m_data[index] == value)
            {
                if (++misses < maxMisses)
                    continue;
                while (m_data[index] == value)
                    index = (index + 1) % m_count;
            }
            misses = 0;
            m_data[index] = value;
            placed++;
        }
    }

    // Fresh storage of n default places (n > 0) for an array that has none.
    bool Allocate(int n)
    {
        T* data = nullptr;
        void* block = nullptr;
        if (!MakeStorage(n, data, block))
            return false;
        m_data = data;
        m_block = block;
        m_capacity = n;
        return true;
    }

    // Moves the items into fresh storage of n places (n >= count). On failure
    // the old storage stays.
    bool Reallocate(int n)
    {
        T* data = nullptr;
        void* block = nullptr;
        if (!MakeStorage(n, data, block))
            return false;
        if constexpr (ByteCopyable())
        {
            if (m_count > 0)
                std::memcpy(static_cast<void*>(data), m_data,
                            sizeof(T) * static_cast<size_t>(m_count));
        }
        else
        {
            for (int i = 0; i < m_count; i++)
                data[i] = std::move(m_data[i]);
        }
        const int count = m_count;
        Release();
        m_data = data;
        m_block = block;
        m_capacity = n;
        m_count = count;
        return true;
    }

    // n places (n > 0) of which none holds an item yet.
    static bool MakeRawStorage(int n, T*& data, void*& block)
    {
        static_assert(alignof(T) <= kAlignment, "items need more than 32-byte alignment");
        if (n <= 0 || static_cast<size_t>(n) > (SIZE_MAX - (kAlignment - 1)) / sizeof(T))
            return false;
        block = std::malloc(static_cast<size_t>(n) * sizeof(T) + (kAlignment - 1));
        if (block == nullptr)
            return false;
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        data = reinterpret_cast<T*>((address + (kAlignment - 1)) & ~(uintptr_t)(kAlignment - 1));
        return true;
    }

    static bool MakeStorage(int n, T*& data, void*& block)
    {
        if (!MakeRawStorage(n, data, block))
            return false;
        if constexpr (ByteCopyable() && std::is_trivially_default_constructible_v<T>)
        {
            std::memset(static_cast<void*>(data), 0, static_cast<size_t>(n) * sizeof(T));
        }
        else if constexpr (ByteCopyable())
        {
            for (int i = 0; i < n; i++)
                new (data + i) T();
        }
        else
        {
            // Default-initialised, as new T[n] made them.
            for (int i = 0; i < n; i++)
                new (data + i) T;
        }
        return true;
    }

    void Release()
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
        {
            // Last to first, as delete[] would.
            for (int i = m_capacity; i-- > 0;)
                m_data[i].~T();
        }
        std::free(m_block);
        m_data = nullptr;
        m_block = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    void TakeFrom(TArray& other)
    {
        m_data = other.m_data;
        m_block = other.m_block;
        m_count = other.m_count;
        m_capacity = other.m_capacity;
        m_step = other.m_step;
        other.m_data = nullptr;
        other.m_block = nullptr;
        other.m_count = 0;
        other.m_capacity = 0;
    }

    T* m_data = nullptr;
    void* m_block = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_step = kDefaultStep;
};
