#include "RankSort.h"

#include <bit>
#include <climits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first item from `from` on whose rank is at least p; one is known to
// lie before the array's end. SSE2 (the x86-64 baseline) tests four ranks a
// step: std::sort's partitions of a sorted list with copies appended scan
// long runs between swaps. Reads stay inside [begin, end).
uint32_t* ScanUp(uint32_t* from, const uint32_t* end, uint32_t p)
{
#if defined(__SSE2__)
    // Rank(x) < p is x < p << 16, compared signed after flipping the top bit.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i bound = _mm_set1_epi32(static_cast<int32_t>((p << 16) ^ 0x80000000u));
    while (end - from >= 4)
    {
        const __m128i v =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), flip);
        const unsigned below =
            static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(v, bound))));
        if (below != 0xF)
            return from + std::countr_one(below);
        from += 4;
    }
#else
    (void)end;
#endif
    while (Rank(*from) < p)
        ++from;
    return from;
}

// The last item at or before `from` whose rank is at most p; one is known to
// lie at or after begin.
uint32_t* ScanDown(uint32_t* from, const uint32_t* begin, uint32_t p)
{
#if defined(__SSE2__)
    // Rank(x) > p is x > (p << 16 | 0xFFFF).
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i bound = _mm_set1_epi32(static_cast<int32_t>(((p << 16) | 0xFFFFu) ^ 0x80000000u));
    while (from - begin >= 3)
    {
        const __m128i v =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from - 3)), flip);
        const unsigned above =
            static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, bound))));
        if (above != 0xF)
            return from - std::countl_one(above << 28);
        from -= 4;
    }
#else
    (void)begin;
#endif
    while (p < Rank(*from))
        --from;
    return from;
}

// Unguarded: the median of three stops both scans. begin and end bound the
// whole array, which the scans may read ahead in.
uint32_t* Partition(uint32_t* first, uint32_t* last, uint32_t pivot, const uint32_t* begin,
                    const uint32_t* end)
{
    const uint32_t p = Rank(pivot);
    for (;;)
    {
        first = ScanUp(first, end, p);
        last = ScanDown(last - 1, begin, p);
        if (!(first < last))
            return first;
        std::swap(*first, *last);
        ++first;
    }
}

// The library's sift-down to a leaf and sift-up, with the larger child
// picked without a branch (the right one unless it is less): the moves are
// the same. Two levels a step where both exist: the four grandchildren are
// read with the two children, so each level waits for a compare rather than
// a load.
void AdjustHeap(uint32_t* first, ptrdiff_t hole, ptrdiff_t len, uint32_t value)
{
    const ptrdiff_t top = hole;
    ptrdiff_t child = hole;
    const ptrdiff_t inner = (len - 1) / 2;
    while (2 * child + 2 < inner)
    {
        const ptrdiff_t right = 2 * (child + 1);
        const uint32_t a = first[right - 1];
        const uint32_t b = first[right];
        const uint32_t g0 = first[2 * right - 1];
        const uint32_t g1 = first[2 * right];
        const uint32_t g2 = first[2 * right + 1];
        const uint32_t g3 = first[2 * right + 2];
        // Selections by mask: a branch here would be mispredicted half the
        // time.
        const uint32_t left = static_cast<uint32_t>(Less(b, a));
        const uint32_t mask = 0u - left;
        child = right - static_cast<ptrdiff_t>(left);
        first[hole] = b ^ ((a ^ b) & mask);
        hole = child;
        const uint32_t gl = g2 ^ ((g0 ^ g2) & mask);
        const uint32_t gr = g3 ^ ((g1 ^ g3) & mask);
        const uint32_t left2 = static_cast<uint32_t>(Less(gr, gl));
        child = 2 * (child + 1) - static_cast<ptrdiff_t>(left2);
        first[hole] = gr ^ ((gl ^ gr) & (0u - left2));
        hole = child;
    }
    while (child < inner)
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

void IntroSortLoop(uint32_t* first, uint32_t* last, int depth, const uint32_t* begin,
                   const uint32_t* end)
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
        uint32_t* cut = Partition(first + 1, last, *first, begin, end);
        IntroSortLoop(cut, last, depth, begin, end);
        last = cut;
    }
}
} // namespace

void SortByRankAsStdSort(uint32_t* items, size_t count)
{
    if (count < 2)
        return;
    IntroSortLoop(items, items + count, 2 * (std::bit_width(count) - 1), items, items + count);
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
