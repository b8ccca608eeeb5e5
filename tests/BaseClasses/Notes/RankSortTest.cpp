#include "RankSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
bool ByRank(uint32_t a, uint32_t b)
{
    return (a >> 16) < (b >> 16);
}

// Items (rank << 16 | place) for the given ranks.
std::vector<uint32_t> Packed(const std::vector<uint32_t>& ranks)
{
    std::vector<uint32_t> items;
    for (size_t i = 0; i < ranks.size(); i++)
        items.push_back((ranks[i] << 16) | static_cast<uint32_t>(i));
    return items;
}

void ExpectStdSortOrder(const std::vector<uint32_t>& ranks)
{
    std::vector<uint32_t> expected = Packed(ranks);
    std::vector<uint32_t> items = expected;
    std::sort(expected.begin(), expected.end(), ByRank);
    SortByRankAsStdSort(items.data(), items.size());
    EXPECT_EQ(items, expected);
}

// McIlroy's adversary: ranks fixed only as std::sort's comparisons ask for
// them, so that its partitions come out as lopsided as they can and the
// depth limit hands the rest to the heap sort.
std::vector<uint32_t> AdversaryRanks(size_t n)
{
    const uint32_t gas = static_cast<uint32_t>(n);
    std::vector<uint32_t> value(n, gas);
    uint32_t solid = 0;
    size_t candidate = 0;
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y)
              {
                  if (value[x] == gas && value[y] == gas)
                      value[x == candidate ? x : y] = solid++;
                  if (value[x] == gas)
                      candidate = x;
                  else if (value[y] == gas)
                      candidate = y;
                  return value[x] < value[y];
              });
    return value;
}
} // namespace

// The order std::sort gives, ties included, over sizes around the insertion
// threshold and over shapes that lead it down every path: few and many
// distinct ranks, rising and falling runs, a sorted list with copies
// appended (where it falls back to the heap sort), and an adversary's ranks
// (ties made by halving them).
TEST(RankSort, SameOrderAsStdSort)
{
    uint32_t seed = 99;
    auto next = [&seed](uint32_t range)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    const std::vector<std::pair<std::string, std::function<uint32_t(size_t, size_t)>>> shapes = {
        {"one rank", [](size_t, size_t) { return 7u; }},
        {"two ranks", [&](size_t, size_t) { return next(2); }},
        {"five ranks", [&](size_t, size_t) { return next(5); }},
        {"fifty ranks", [&](size_t, size_t) { return next(50); }},
        {"many ranks", [&](size_t, size_t n) { return next(static_cast<uint32_t>(n)); }},
        {"rising", [](size_t i, size_t) { return static_cast<uint32_t>(i / 3); }},
        {"falling", [](size_t i, size_t n) { return static_cast<uint32_t>((n - i) / 3); }},
        {"organ pipe",
         [](size_t i, size_t n) { return static_cast<uint32_t>(std::min(i, n - i) / 2); }},
        {"saw", [](size_t i, size_t) { return static_cast<uint32_t>(i % 37); }},
        {"appended",
         [&](size_t i, size_t n)
         {
             // Originals on every twelfth rank, then eleven copies of each
             // on ranks near it.
             const size_t originals = n / 12;
             if (i < originals)
                 return static_cast<uint32_t>(i * 12 + 6);
             return static_cast<uint32_t>((i - originals) / 11 * 12 + next(12));
         }},
    };
    const size_t sizes[] = {0, 1, 2, 15, 16, 17, 18, 33, 64, 129, 1000, 12000, 65536};
    for (const auto& [name, rankAt] : shapes)
    {
        for (const size_t n : sizes)
        {
            SCOPED_TRACE(name + " " + std::to_string(n));
            std::vector<uint32_t> ranks;
            for (size_t i = 0; i < n; i++)
                ranks.push_back(std::min<uint32_t>(rankAt(i, n), 0xFFFF));
            ExpectStdSortOrder(ranks);
        }
    }
    for (const size_t n : {500, 4000, 30000})
    {
        SCOPED_TRACE("adversary " + std::to_string(n));
        std::vector<uint32_t> ranks = AdversaryRanks(n);
        for (uint32_t& r : ranks)
            r /= 2;
        ExpectStdSortOrder(ranks);
    }
}
