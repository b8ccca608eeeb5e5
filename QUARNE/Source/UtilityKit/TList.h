#pragma once
// TList<T*>: an ordered list of pointers that never owns what it points to.
// TObjectList<T*>: the same list, owning and deleting its items.
//
// Both are single-threaded: whoever holds a list guards it with its own lock.
// Out-of-range indexes never fail loudly: reads give null, removals do
// nothing and insertion appends.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

class PString;

template <class P> class TList
{
    static_assert(std::is_pointer_v<P>, "TList holds pointers: write TList<Item*>");

public:
    using Item = std::remove_pointer_t<P>;

    // Up to this many items live inside the object; the ninth moves the list
    // to the heap for good.
    static constexpr int kInlineSlots = 8;
    static constexpr int kFirstStep = 128;
    static constexpr int kMaxStep = 10000000;

    TList() = default;

    ~TList() { FreeHeap(); }

    // Copies the pointers (never the items) into storage of this list's own.
    TList(const TList& other) { CopyFrom(other); }

    TList& operator=(const TList& other)
    {
        if (this != &other)
        {
            MakeEmpty();
            CopyFrom(other);
        }
        return *this;
    }

    TList(TList&& other) noexcept { TakeFrom(other); }

    // Takes the other list's storage and step; the other list is left empty
    // on its inline storage.
    TList& operator=(TList&& other) noexcept
    {
        if (this != &other)
        {
            FreeHeap();
            TakeFrom(other);
        }
        return *this;
    }

    int CountItems() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    P ItemAt(int index) const
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        return m_items[index];
    }

    // The caller guarantees 0 <= index < CountItems().
    P ItemAtFast(int index) const { return m_items[index]; }

    P FirstItem() const { return ItemAt(0); }
    P LastItem() const { return ItemAt(m_count - 1); }

    int IndexOf(const Item* item) const
    {
        for (int i = 0; i < m_count; i++)
        {
            if (m_items[i] == item)
                return i;
        }
        return -1;
    }

    bool HasItem(const Item* item) const { return IndexOf(item) >= 0; }

    // Keeps the storage: a list that once grew stays on its heap array.
    void MakeEmpty() { m_count = 0; }

    // Inserts before the item at index; a negative index, or one of count or
    // more, appends. When the heap array cannot grow the item is not added.
    void AddItem(P item, int index = -1)
    {
        if (!MakeRoomForOne())
            return;
        if (index >= 0 && index < m_count)
        {
            std::memmove(m_items + index + 1, m_items + index,
                         sizeof(P) * static_cast<size_t>(m_count - index));
            m_items[index] = item;
        }
        else
        {
            m_items[m_count] = item;
        }
        m_count++;
    }

    // Returns the removed pointer, or null for an index outside 0..count-1.
    P RemoveItem(int index)
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        P item = m_items[index];
        std::memmove(m_items + index, m_items + index + 1,
                     sizeof(P) * static_cast<size_t>(m_count - index - 1));
        m_count--;
        return item;
    }

    // Removes the first slot holding item. True only when a slot was removed
    // and it held a non-null pointer.
    bool RemoveItem(const Item* item)
    {
        int index = IndexOf(item);
        if (index < 0)
            return false;
        return RemoveItem(index) != nullptr;
    }

    // Moving forward, the item ends up just before the item that was at `to`;
    // moving backward, at index `to`.
    void MoveItem(int from, int to)
    {
        if (from < 0 || from >= m_count || to < 0 || to >= m_count || from == to)
            return;
        P item = RemoveItem(from);
        AddItem(item, from < to ? to - 1 : to);
    }

    // Tests items from start upward; indexes below 0 present a null item.
    template <class Predicate> int FindFirstIndex(Predicate predicate, int start = 0) const
    {
        for (int i = start; i < m_count; i++)
        {
            P item = i < 0 ? nullptr : m_items[i];
            if (predicate(item))
                return i;
        }
        return -1;
    }

    template <class Predicate> int Count(Predicate predicate) const
    {
        int n = 0;
        for (int i = 0; i < m_count; i++)
        {
            if (predicate(m_items[i]))
                n++;
        }
        return n;
    }

    // Stable: items that compare equal keep their order. Merge sort on a
    // scratch copy, so no element's order depends on the library's sort.
    template <class Less> void Sort(Less less)
    {
        if (m_count < 2)
            return;
        P* scratch = static_cast<P*>(std::malloc(sizeof(P) * static_cast<size_t>(m_count)));
        if (scratch == nullptr)
        {
            InsertionSort(less);
            return;
        }
        MergeSort(m_items, scratch, m_count, less);
        std::free(scratch);
    }

    // A title line and one line per item with the formatter's text for it.
    // The result type is a template parameter only so that this header does
    // not need PString's; callers include PString.h.
    template <class Formatter, class S = PString>
    S Dump(Formatter formatter, const char* title = nullptr) const
    {
        std::string text;
        char line[64];
        text += title != nullptr ? title : "TList";
        std::snprintf(line, sizeof(line), " (%d items):\n", m_count);
        text += line;
        for (int i = 0; i < m_count; i++)
        {
            std::snprintf(line, sizeof(line), " [%d]: ", i);
            text += line;
            S itemText(formatter(m_items[i]));
            text += itemText.String();
            text += "\n";
        }
        return S(text.c_str(), static_cast<int>(text.size()));
    }

    P* begin() { return m_items; }
    P* end() { return m_items + m_count; }
    P const* begin() const { return m_items; }
    P const* end() const { return m_items + m_count; }

    // Number of heap slots; 0 while the inline storage is in use.
    int Capacity() const { return m_capacity; }
    // The next growth adds this many slots.
    int Step() const { return m_step; }

protected:
    // Growth rule: the ninth item moves the list to a heap array of step
    // slots; later each growth adds the step and multiplies the step by 1.5,
    // rounded down to even and capped.
    bool MakeRoomForOne()
    {
        if (m_capacity == 0)
        {
            if (m_count < kInlineSlots)
                return true;
            P* heap = static_cast<P*>(std::malloc(sizeof(P) * static_cast<size_t>(m_step)));
            if (heap == nullptr)
                return false;
            std::memcpy(heap, m_inline, sizeof(P) * static_cast<size_t>(m_count));
            m_items = heap;
            m_capacity = m_step;
            return true;
        }
        if (m_count < m_capacity)
            return true;
        if (m_capacity > INT_MAX - m_step)
            return false;
        int newCapacity = m_capacity + m_step;
        P* heap = static_cast<P*>(std::malloc(sizeof(P) * static_cast<size_t>(newCapacity)));
        if (heap == nullptr)
            return false;
        std::memcpy(heap, m_items, sizeof(P) * static_cast<size_t>(m_count));
        std::free(m_items);
        m_items = heap;
        m_capacity = newCapacity;
        int step = static_cast<int>(static_cast<long long>(m_step) * 3 / 2);
        step &= ~1;
        m_step = step > kMaxStep ? kMaxStep : step;
        return true;
    }

    void FreeHeap()
    {
        if (m_capacity > 0)
            std::free(m_items);
        m_items = m_inline;
        m_capacity = 0;
        m_count = 0;
    }

    // Precondition: this list is empty.
    void CopyFrom(const TList& other)
    {
        for (int i = 0; i < other.m_count; i++)
            AddItem(other.m_items[i]);
    }

    // Precondition: this list holds no heap array.
    void TakeFrom(TList& other)
    {
        m_step = other.m_step;
        m_count = other.m_count;
        if (other.m_capacity > 0)
        {
            m_items = other.m_items;
            m_capacity = other.m_capacity;
        }
        else
        {
            std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
            m_items = m_inline;
            m_capacity = 0;
        }
        std::memset(other.m_inline, 0, sizeof(other.m_inline));
        other.m_items = other.m_inline;
        other.m_capacity = 0;
        other.m_count = 0;
        other.m_step = kFirstStep;
    }

    template <class Less> static void MergeSort(P* items, P* scratch, int n, Less& less)
    {
        for (int width = 1; width < n; width *= 2)
        {
            for (int left = 0; left < n; left += 2 * width)
            {
                int mid = left + width < n ? left + width : n;
                int right = left + 2 * width < n ? left + 2 * width : n;
                int i = left, j = mid, k = left;
                while (i < mid && j < right)
                {
                    // Take from the right run only when strictly smaller.
                    if (less(items[j], items[i]))
                        scratch[k++] = items[j++];
                    else
                        scratch[k++] = items[i++];
                }
                while (i < mid)
                    scratch[k++] = items[i++];
                while (j < right)
                    scratch[k++] = items[j++];
            }
            std::memcpy(items, scratch, sizeof(P) * static_cast<size_t>(n));
        }
    }

    template <class Less> void InsertionSort(Less& less)
    {
        for (int i = 1; i < m_count; i++)
        {
            P item = m_items[i];
            int j = i;
            while (j > 0 && less(item, m_items[j - 1]))
            {
                m_items[j] = m_items[j - 1];
                j--;
            }
            m_items[j] = item;
        }
    }

    P m_inline[kInlineSlots] = {};
    P* m_items = m_inline;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_step = kFirstStep;
};

// The list owns its items while the ownership flag is set (from construction
// on): removing, replacing or emptying deletes them.
template <class P> class TObjectList : public TList<P>
{
    using Base = TList<P>;

public:
    using Item = typename Base::Item;

    TObjectList() = default;

    // A new copy of every item, owned by the new list. Null items stay null.
    TObjectList(const TObjectList& other) : Base()
    {
        for (int i = 0; i < other.m_count; i++)
        {
            P item = other.m_items[i];
            Base::AddItem(item != nullptr ? new Item(*item) : nullptr);
        }
    }

    TObjectList& operator=(const TObjectList&) = delete;

    TObjectList(TObjectList&& other) noexcept : Base(std::move(other)), m_owning(other.m_owning) {}

    TObjectList& operator=(TObjectList&& other) noexcept
    {
        if (this != &other)
        {
            MakeEmpty();
            Base::operator=(std::move(other));
            m_owning = other.m_owning;
        }
        return *this;
    }

    virtual ~TObjectList() { DeleteItems(); }

    virtual void MakeEmpty()
    {
        DeleteItems();
        this->m_count = 0;
    }

    // Deletes the item (when owning) and removes its slot. For an owning list
    // only a test of the result against null is meaningful.
    virtual P RemoveItem(int index)
    {
        if (index < 0 || index >= this->m_count)
            return nullptr;
        P item = Base::RemoveItem(index);
        // Only the value comes back (for an owning list callers just test it
        // against null); held as a number so that no compiler treats the
        // test as a use of the deleted item.
        volatile uintptr_t removed = reinterpret_cast<uintptr_t>(item);
        if (m_owning && item != nullptr)
            delete item;
        return reinterpret_cast<P>(removed);
    }

    virtual P RemoveItem(const Item* item) { return RemoveItem(this->IndexOf(item)); }

    // For an invalid index nothing is stored and the caller keeps the item.
    bool ReplaceItem(int index, P item)
    {
        if (index < 0 || index >= this->m_count)
            return false;
        P old = this->m_items[index];
        this->m_items[index] = item;
        if (m_owning && old != nullptr && old != item)
            delete old;
        return true;
    }

    // Hands the item back to the caller without deleting it.
    P DetachItem(int index) { return Base::RemoveItem(index); }

    bool IsOwning() const { return m_owning; }
    void SetOwning(bool owning) { m_owning = owning; }

private:
    void DeleteItems()
    {
        if (!m_owning)
            return;
        // Clear each slot before deleting, so that an item whose destructor
        // looks at the list does not find itself there.
        for (int i = 0; i < this->m_count; i++)
        {
            P item = this->m_items[i];
            this->m_items[i] = nullptr;
            delete item;
        }
    }

    bool m_owning = true;
};
