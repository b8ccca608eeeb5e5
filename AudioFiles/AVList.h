#pragma once
// AVList: a growable list of untyped pointers, or of packed 32-bit integers,
// used by the audio helpers. It keeps its own growth rule (512 slots at a
// time) apart from the container templates. A list holds either pointers or
// integers, never both. Single-threaded: the owner guards it.
#include <cstdint>

class AVList
{
public:
    static constexpr int32_t kDefaultCapacity = 20;
    static constexpr int32_t kGrowth = 512;

    explicit AVList(int32_t capacity = kDefaultCapacity);
    AVList(const AVList& other);
    AVList& operator=(const AVList&) = delete;
    virtual ~AVList();

    // Returns the new count, or -1 when the slots could not grow.
    int32_t AddItem(void* item);
    // Inserts before index; an index below 0 or above the count appends.
    // Returns the index used, or -1 when the slots could not grow.
    int32_t AddItem(void* item, int32_t index);
    // Returns the new value's index, or -1 when the slots could not grow.
    int32_t AddIntItem(int32_t value);

    bool RemoveItem(void* item);
    void* RemoveItem(int32_t index);

    int32_t IndexOf(const void* item) const;
    bool HasItem(const void* item) const { return IndexOf(item) >= 0; }
    bool HasIntItem(int32_t value) const;
    // Whether an item, read as a zero-terminated text, equals text ignoring
    // ASCII case. A cheap exact test of two characters comes first.
    bool HasString(const char* text) const;

    void* ItemAt(int32_t index) const;
    int32_t IntItemAt(int32_t index) const;
    // The caller guarantees 0 <= index < CountItems().
    void* ItemAtFast(int32_t index) const { return m_items[index]; }
    void* FirstItem() const { return ItemAt(0); }
    void* LastItem() const { return ItemAt(m_count - 1); }
    int32_t CountItems() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count <= 0; }
    void MakeEmpty() { m_count = 0; }

    // Grows the slots to exactly capacity; never shrinks. False when the
    // storage could not be allocated (the list is then unchanged).
    bool resize(int32_t capacity);
    void SwapLists(AVList* other);
    // qsort over the slots; the comparator receives pointers to two slots.
    void Sort(int (*compare)(const void*, const void*));

private:
    bool MakeRoomForOne();

    void** m_items = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};
