#pragma once
// Sorting of packed (rank << 16 | place) items by rank alone into exactly
// the order std::sort gives them, ties included, so that equal notes keep
// the order they always had; faster than std::sort where it falls back to
// its heap sort, as it does on a sorted list with many equal copies
// appended.
#include <cstddef>
#include <cstdint>

// The result of std::sort(items, items + count) comparing ranks, with the
// standard library this project builds with: introsort (median of three,
// unguarded partition, heap sort past twice the binary logarithm of the
// count in depth), then insertion sort.
void SortByRankAsStdSort(uint32_t* items, size_t count);
