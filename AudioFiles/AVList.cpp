/*
 * Keeps an array of pointer-sized slots and uses it either as untyped pointers or as 32-bit
 * integers packed from its first byte. The adding methods pass through MakeRoomForOne, which hands
 * growth to resize, so capacity, count and storage change together. The list owns the slot array
 * alone: pointers are stored, moved and dropped without being freed or dereferenced, except that
 * HasString reads them as text.
 */
#include "AVList.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

// Folds only A to Z, independent of the locale; bytes above 127 come back unchanged.
int AsciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

} // namespace

AVList::AVList(int32_t capacity)
{
    if (capacity <= 0)
        capacity = kDefaultCapacity;
    m_items = new (std::nothrow) void*[static_cast<size_t>(capacity)];
    // After a failed allocation the capacity is 0, so the first add tries again to get slots
    // instead of writing through null.
    m_capacity = m_items != nullptr ? capacity : 0;
}

// Copies the slots, not what they point to, so both lists then refer to the same objects. If
// allocation fails the copy is an empty list.
AVList::AVList(const AVList& other)
{
    int32_t count = other.m_items != nullptr ? other.m_count : 0;
    if (count < 0)
        count = 0;
    // Leaves 20 spare slots, so 5 items give 25 slots, unless the sum would pass the int32_t
    // range.
    int32_t capacity = count <= INT32_MAX - kDefaultCapacity ? count + kDefaultCapacity : count;
    m_items = new (std::nothrow) void*[static_cast<size_t>(capacity)];
    if (m_items == nullptr)
        return;
    m_capacity = capacity;
    if (count > 0)
        std::memcpy(m_items, other.m_items, sizeof(void*) * static_cast<size_t>(count));
    m_count = count;
}

AVList::~AVList()
{
    delete[] m_items;
}

// A capacity at or below the present one, negative values included, succeeds without doing
// anything.
bool AVList::resize(int32_t capacity)
{
    if (capacity <= m_capacity)
        return true;
    void** items = new (std::nothrow) void*[static_cast<size_t>(capacity)];
    if (items == nullptr)
        return false;
    if (m_count > 0)
        std::memcpy(items, m_items, sizeof(void*) * static_cast<size_t>(m_count));
    delete[] m_items;
    m_items = items;
    m_capacity = capacity;
    return true;
}

// Called before each insertion. A full list of 20 slots grows to 532, and near INT32_MAX it
// refuses rather than overflow.
bool AVList::MakeRoomForOne()
{
    if (m_count < m_capacity)
        return true;
    if (m_capacity > INT32_MAX - kGrowth)
        return false;
    return resize(m_capacity + kGrowth);
}

int32_t AVList::AddItem(void* item)
{
    if (!MakeRoomForOne())
        return -1;
    m_items[m_count++] = item;
    return m_count;
}

int32_t AVList::AddItem(void* item, int32_t index)
{
    if (!MakeRoomForOne())
        return -1;
    if (index < 0 || index > m_count)
        index = m_count;
    // The regions overlap, so this has to be memmove. Inserting at index 1 of 3 items shifts two
    // slots up; appending shifts none.
    std::memmove(m_items + index + 1, m_items + index,
                 sizeof(void*) * static_cast<size_t>(m_count - index));
    m_items[index] = item;
    m_count++;
    return index;
}

int32_t AVList::AddIntItem(int32_t value)
{
    if (!MakeRoomForOne())
        return -1;
    // Integers are packed four bytes apart from the start of the slots, so
    // an integer list uses only half of its room.
    std::memcpy(reinterpret_cast<unsigned char*>(m_items) + 4 * static_cast<size_t>(m_count),
                &value, 4);
    return m_count++;
}

// Removes the first match only; later duplicates stay.
bool AVList::RemoveItem(void* item)
{
    int32_t index = IndexOf(item);
    if (index < 0)
        return false;
    RemoveItem(index);
    return true;
}

// Closes the gap, so order is kept and later indexes drop by one. Null means a bad index or a
// stored null.
void* AVList::RemoveItem(int32_t index)
{
    if (index < 0 || index >= m_count)
        return nullptr;
    void* item = m_items[index];
    std::memmove(m_items + index, m_items + index + 1,
                 sizeof(void*) * static_cast<size_t>(m_count - index - 1));
    m_count--;
    return item;
}

int32_t AVList::IndexOf(const void* item) const
{
    for (int32_t i = 0; i < m_count; i++)
    {
        if (m_items[i] == item)
            return i;
    }
    return -1;
}

bool AVList::HasIntItem(int32_t value) const
{
    for (int32_t i = 0; i < m_count; i++)
    {
        if (IntItemAt(i) == value)
            return true;
    }
    return false;
}

bool AVList::HasString(const char* text) const
{
    if (text == nullptr)
        return false;
    size_t length = std::strlen(text);
    for (int32_t i = 0; i < m_count; i++)
    {
        const char* item = static_cast<const char*>(m_items[i]);
        if (item == nullptr)
            continue;
        // Texts of different lengths can never be equal, so the quick test
        // only looks at items as long as the text; that keeps it inside both.
        // A text shorter than six bytes has no character six places before
        // its end and is compared whole.
        if (std::strlen(item) != length)
            continue;
        if (length > 0 && item[length - 1] != text[length - 1])
            continue;
        if (length >= 6 && item[length - 6] != text[length - 6])
            continue;
        size_t k = 0;
        while (k < length && AsciiLower(static_cast<unsigned char>(item[k])) ==
                                 AsciiLower(static_cast<unsigned char>(text[k])))
            k++;
        if (k == length)
            return true;
    }
    return false;
}

void* AVList::ItemAt(int32_t index) const
{
    if (index < 0 || index >= m_count)
        return nullptr;
    return m_items[index];
}

// An index out of range gives 0, which a stored 0 also gives.
int32_t AVList::IntItemAt(int32_t index) const
{
    if (index < 0 || index >= m_count)
        return 0;
    int32_t value;
    std::memcpy(&value,
                reinterpret_cast<const unsigned char*>(m_items) + 4 * static_cast<size_t>(index),
                4);
    return value;
}

// Exchanges the arrays themselves, so no item is copied and nothing can fail.
void AVList::SwapLists(AVList* other)
{
    if (other == nullptr || other == this)
        return;
    void** items = m_items;
    int32_t capacity = m_capacity;
    int32_t count = m_count;
    m_items = other->m_items;
    m_capacity = other->m_capacity;
    m_count = other->m_count;
    other->m_items = items;
    other->m_capacity = capacity;
    other->m_count = count;
}

// The comparator gets the addresses of slots, so it must dereference once to reach the stored
// pointer. qsort does not promise to keep equal items in order.
void AVList::Sort(int (*compare)(const void*, const void*))
{
    if (compare == nullptr || m_count < 2)
        return;
    std::qsort(m_items, static_cast<size_t>(m_count), sizeof(void*), compare);
}
