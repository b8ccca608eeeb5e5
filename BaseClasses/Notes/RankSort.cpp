#include "RankSort.h"

#include <bit>
#include <utility>

namespace
{
constexpr ptrdiff_t kThreshold = 16; // std::sort's insertion-sort threshold

inline uint32_t Rank(uint32_t item)
{
    return item >> 16;
}

inline bool Less(uint32_t a, uint32_t b)
{
    return Rank(a) < Rank(b);
}

void MoveMedianToFirst(uint32_t* result, uint32_t* a, uint32_t* b, uint32_t* c)
{
    if (Less(*a, *b))
    {
        if (Less(*b, *c))
            std::swap(*result, *b);
        else if (Less(*a, *c))
            std::swap(*result, *c);
        else
            std::swap(*result, *a);
    }
    else if (Less(*a, *c))
        std::swap(*result, *a);
    else if (Less(*b, *c))
        std::swap(*result, *c);
    else
        std::swap(*result, *b);
}

// Unguarded: the median of three stops both scans.
uint32_t* Partition(uint32_t* first, uint32_t* last, uint32_t pivot)
{
    const uint32_t p = Rank(pivot);
    for (;;)
    {
        while (Rank(*first) < p)
            ++first;
        --last;
        while (p < Rank(*last))
            --last;
        if (!(first < last))
            return first;
        std::swap(*first, *last);
        ++first;
    }
}

// The library's sift-down to a leaf and sift-up, with the larger child
// picked without a branch: the moves are the same.
void AdjustHeap(uint32_t* first, ptrdiff_t hole, ptrdiff_t len, uint32_t value)
{
    const ptrdiff_t top = hole;
    ptrdiff_t child = hole;
    while (child < (len - 1) / 2)
    {
        child = 2 * (child + 1);
        child -= static_cast<ptrdiff_t>(Less(first[child], first[child - 1]));
        first[hole] = first[child];
        hole = child;
    }
    if ((len & 1) == 0 && child == (len - 2) / 2)
    {
        child = 2 * (child + 1);
        first[hole] = first[child - 1];
        hole = child - 1;
    }
    ptrdiff_t parent = (hole - 1) / 2;
    while (hole > top && Less(first[parent], value))
    {
        first[hole] = first[parent];
        hole = parent;
        parent = (hole - 1) / 2;
    }
    first[hole] = value;
}

// std::make_heap, then std::sort_heap.
void HeapSort(uint32_t* first, uint32_t* last)
{
    const ptrdiff_t len = last - first;
    if (len < 2)
        return;
    for (ptrdiff_t parent = (len - 2) / 2;; parent--)
    {
        AdjustHeap(first, parent, len, first[parent]);
        if (parent == 0)
            break;
    }
    while (last - first > 1)
    {
        --last;
        const uint32_t value = *last;
        *last = *first;
        AdjustHeap(first, 0, last - first, value);
    }
}

void IntroSortLoop(uint32_t* first, uint32_t* last, int depth)
{
    while (last - first > kThreshold)
    {
        if (depth == 0)
        {
            HeapSort(first, last);
            return;
        }
        --depth;
        MoveMedianToFirst(first, first + 1, first + (last - first) / 2, last - 1);
        uint32_t* cut = Partition(first + 1, last, *first);
        IntroSortLoop(cut, last, depth);
        last = cut;
    }
}
} // namespace

void SortByRankAsStdSort(uint32_t* items, size_t count)
{
    if (count < 2)
        return;
    IntroSortLoop(items, items + count, 2 * (std::bit_width(count) - 1));
    // Insertion moves an item past greater ones only, so ties stay as the
    // partitions left them, as in std::sort's final pass (whose unguarded
    // part stops where this does).
    for (size_t i = 1; i < count; i++)
    {
        const uint32_t item = items[i];
        size_t j = i;
        while (j > 0 && Less(item, items[j - 1]))
        {
            items[j] = items[j - 1];
            j--;
        }
        items[j] = item;
    }
}
