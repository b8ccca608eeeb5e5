#include "Combinatorics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "rnd_context.h"

namespace
{

using Seq = std::vector<int>;

std::string Text(const Seq& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++)
    {
        if (i > 0)
            out += ' ';
        out += std::to_string(s[i]);
    }
    return out;
}

// The 1-based form the rank functions take: element 0 is not data.
Seq OneBased(const Seq& s)
{
    Seq out(s.size() + 1, 0);
    std::copy(s.begin(), s.end(), out.begin() + 1);
    return out;
}

Seq Tail(const Seq& s)
{
    return Seq(s.begin() + 1, s.end());
}

// What itertools says, requested once for the whole program.
struct Reference
{
    int exitCode = -1;
    std::string output;
    std::vector<std::pair<int, Seq>> perms[8];             // by n: (rank, permutation)
    std::map<std::pair<int, int>, std::vector<Seq>> combs; // (n, k) -> subsets by rank
    std::map<std::pair<int, int>, long long> binoms;
    struct Distinct
    {
        int rank;
        bool growing;
    };
    std::map<std::string, std::map<Seq, Distinct>> distinct; // list -> sequence -> first rank
};

const char* const kDistinctLists[] = {"1,1,2",         "1,2,2,3,3,3", "3,1,3,1,2",
                                      "5,5,5,5",       "2,1,2,1,2,1", "1,1,1,2,2,3,4",
                                      "1,2,3,4,5,6,7", "4,3,2,1",     "1,1,2,2,3,3,4,4"};

const Reference& Ref()
{
    static const Reference ref = []
    {
        Reference r;
        std::vector<std::string> args = {"perm", "7", "comb", "10", "binom", "29"};
        for (const char* list : kDistinctLists)
            args.insert(args.end(), {"distinct", list});
        cantivo_test::ProcessResult run =
            cantivo_test::RunPython("BaseClasses/Theory/data/combinatorics_ref.py", args);
        r.exitCode = run.exitCode;
        r.output = run.output;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
        {
            std::istringstream fields(line);
            std::string kind;
            fields >> kind;
            if (kind == "perm")
            {
                int n, rank;
                fields >> n >> rank;
                Seq p(static_cast<size_t>(n));
                for (int& v : p)
                    fields >> v;
                r.perms[n].push_back({rank, p});
            }
            else if (kind == "comb")
            {
                int n, k, rank;
                fields >> n >> k >> rank;
                Seq t(static_cast<size_t>(k));
                for (int& v : t)
                    fields >> v;
                r.combs[{n, k}].push_back(t);
            }
            else if (kind == "binom")
            {
                int n, k;
                long long value;
                fields >> n >> k >> value;
                r.binoms[{n, k}] = value;
            }
            else if (kind == "distinct")
            {
                std::string list;
                int rank, growing;
                fields >> list >> rank >> growing;
                Seq s;
                for (int v; fields >> v;)
                    s.push_back(v);
                r.distinct[list][s] = {rank, growing != 0};
            }
        }
        return r;
    }();
    return ref;
}

Seq ParseList(const std::string& list)
{
    Seq out;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        out.push_back(std::stoi(item));
    return out;
}

// Saves the global generator for one test and puts it back afterwards.
class RandomCombinatorics : public ::testing::Test
{
protected:
    void SetUp() override { rnd_getseed_global(&m_saved); }
    void TearDown() override { rnd_setseed_global(&m_saved); }

    // The next step of the global generator outputs `out`.
    static void NextOutputIs(uint64_t out)
    {
        rnd_context ctx = {out, 0};
        rnd_setseed_global(&ctx);
    }
    static rnd_context Global()
    {
        rnd_context ctx;
        rnd_getseed_global(&ctx);
        return ctx;
    }

    rnd_context m_saved;
};

Seq SelectAt(const Permutation& perm, int index)
{
    Seq out(static_cast<size_t>(perm.Count()), -1);
    perm.Select(index, out.data());
    return out;
}

std::vector<Seq> AllSorted(const Permutation& perm)
{
    std::vector<Seq> out;
    for (int i = 0; i < perm.CountPermutations(); i++)
        out.push_back(SelectAt(perm, i));
    return out;
}

// The enumeration as first written: every permutation through the successor
// function, the growing test on each, and a backward linear search through
// the stored keys for duplicates. The fast path must give the same records.
struct OldResult
{
    std::vector<Permutation::Record> sorted;
    int minStep = 1000000, maxStep = 0, minRep = 1000000, maxRep = 0;
};

OldResult OldGenerateAndSort(const Seq& values, bool growing)
{
    const int count = static_cast<int>(values.size());
    bool equal = false;
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            equal = equal || values[i] == values[j];
    Seq classes(values.size(), 0);
    if (equal)
        for (int i = 0; i < count; i++)
            classes[i] = static_cast<int>(std::find(values.begin(), values.end(), values[i]) -
                                          values.begin()) +
                         1;
    OldResult r;
    std::vector<Permutation::Record> stored;
    Seq p(values.size() + 1);
    for (int i = 0; i <= count; i++)
        p[i] = i;
    int total = 1;
    for (int i = 2; i <= count; i++)
        total *= i;
    for (int rank = 0; rank < total; rank++)
    {
        if (rank > 0)
        {
            int ok = -1;
            PermLexSuccessor(count, p.data(), &ok);
            EXPECT_EQ(ok, 1);
        }
        if (growing)
        {
            int m = 0;
            bool skip = false;
            for (int l = 1; l <= count && !skip; l++)
            {
                const int v = values[p[l] - 1];
                skip = v > m + 1;
                m = std::max(m, v);
            }
            if (skip)
                continue;
        }
        uint64_t key = 0;
        for (int l = 1; l <= count; l++)
            key = (key << 4) | static_cast<uint64_t>(classes[p[l] - 1]);
        if (equal)
        {
            bool seen = false;
            for (size_t s = stored.size(); s-- > 0 && !seen;)
                seen = stored[s].key == key;
            if (seen)
                continue;
        }
        int stepSum = 0, reps = 0;
        for (int l = 2; l <= count; l++)
        {
            stepSum += std::abs(p[l] - p[l - 1]);
            reps += values[p[l] - 1] == values[p[l - 1] - 1];
        }
        Permutation::Record rec;
        rec.key = key;
        rec.rank = rank;
        rec.signedStepSum = static_cast<int16_t>(count ? p[count] - p[1] : 0);
        rec.stepSum = static_cast<int16_t>(stepSum);
        rec.repetitions = static_cast<int16_t>(reps);
        stored.push_back(rec);
        r.minStep = std::min(r.minStep, stepSum);
        r.maxStep = std::max(r.maxStep, stepSum);
        r.minRep = std::min(r.minRep, reps);
        r.maxRep = std::max(r.maxRep, reps);
    }
    std::stable_sort(stored.begin(), stored.end(),
                     [](const Permutation::Record& a, const Permutation::Record& b)
                     {
                         const bool ra = a.signedStepSum >= 0, rb = b.signedStepSum >= 0;
                         if (ra != rb)
                             return ra;
                         if (a.stepSum != b.stepSum)
                             return ra ? a.stepSum < b.stepSum : a.stepSum > b.stepSum;
                         return a.rank < b.rank;
                     });
    r.sorted = stored;
    return r;
}

} // namespace

TEST(Combinatorics, SmallArithmetic)
{
    EXPECT_EQ(powint(2, 10), 1024);
    EXPECT_EQ(powint(7, -1), 0);
    EXPECT_EQ(powint(-3, 3), -27);
    EXPECT_EQ(powint(0, 0), 1);
    EXPECT_EQ(powint(2, 31), std::numeric_limits<int>::min()); // wraps
    EXPECT_EQ(powint(2, 32), 0);
    EXPECT_EQ(powint(3, 1000000007), powint(3, 1000000007 % (1 << 30)));
    // (3 has the order 2^30 modulo 2^32.)

    struct Base3
    {
        int value, count;
        std::vector<int> digits;
    };
    const Base3 cases[] = {
        {5, 3, {2, 1, 0}},  {26, 3, {2, 2, 2}},
        {27, 3, {0, 0, 3}}, // the top digit keeps the whole quotient
        {100, 1, {100}},    {0, 4, {0, 0, 0, 0}},
    };
    for (const Base3& c : cases)
    {
        unsigned char digits[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        ConvertToBase3(c.value, digits, c.count);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(digits[i], i < c.count ? c.digits[i] : 9) << c.value << " digit " << i;
    }
    unsigned char untouched = 7;
    ConvertToBase3(5, &untouched, 0);
    EXPECT_EQ(untouched, 7);

    EXPECT_EQ(PermFactorialOf(0), 1);
    EXPECT_EQ(PermFactorialOf(5), 120);
    EXPECT_EQ(PermFactorialOf(12), 479001600);
    EXPECT_EQ(PermFactorialOf(20), 479001600); // read at 12 at most
    EXPECT_EQ(PermFactorialOf(-3), 1);

    int where[8] = {};
    int min = 0, found = 0;
    const int values[] = {4, 2, 7, 2};
    EXPECT_EQ(find_minimum_values(values, 4, &min, where, &found), 2);
    EXPECT_EQ(min, 2);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(where[0], 1);
    EXPECT_EQ(where[1], 3);
    // Values above the starting minimum never count.
    const int big[] = {2000000000, 1500000000};
    EXPECT_EQ(find_minimum_values(big, 2, &min, where, nullptr), 0);
    EXPECT_EQ(min, 1000000000);
    EXPECT_EQ(find_minimum_values(values, 4, nullptr, nullptr, nullptr), 2);
}

TEST(Combinatorics, BinomialsMatchPython)
{
    const Reference& ref = Ref();
    ASSERT_EQ(ref.exitCode, 0) << ref.output;
    ASSERT_FALSE(ref.binoms.empty());
    // Up to n = 29 every intermediate product fits in 32 bits, so the two
    // factors per round give the exact value.
    for (const auto& [nk, value] : ref.binoms)
        EXPECT_EQ(BinCoef(nk.first, nk.second), value)
            << "C(" << nk.first << "," << nk.second << ")";
    EXPECT_EQ(BinCoef(5, 6), 0);
    EXPECT_EQ(BinCoef(5, -1), 0);
    EXPECT_EQ(BinCoef(-2, -3), 0);
}

TEST(Combinatorics, PermutationRanksMatchItertools)
{
    const Reference& ref = Ref();
    ASSERT_EQ(ref.exitCode, 0) << ref.output;
    PermInit(12);
    for (int n = 1; n <= 7; n++)
    {
        SCOPED_TRACE("n = " + std::to_string(n));
        const auto& perms = ref.perms[n];
        ASSERT_EQ(static_cast<int>(perms.size()), PermFactorialOf(n));
        Seq walk = OneBased(perms[0].second);
        for (const auto& [rank, p] : perms)
        {
            SCOPED_TRACE("rank " + std::to_string(rank) + ": " + Text(p));
            Seq one = OneBased(p);
            EXPECT_EQ(PermLexRank(n, one.data()), rank);
            EXPECT_EQ(Tail(one), p) << "ranking must not change its input";

            Seq unranked(static_cast<size_t>(n) + 1, -1);
            PermLexUnrank(n, rank, unranked.data());
            EXPECT_EQ(Tail(unranked), p);

            // The 0-based list form; rank 0 leaves the list alone.
            Seq list(static_cast<size_t>(n), -7);
            permute_list(list.data(), n, rank);
            EXPECT_EQ(list, rank == 0 ? Seq(static_cast<size_t>(n), -7) : p);

            if (rank > 0)
            {
                int ok = -1;
                PermLexSuccessor(n, walk.data(), &ok);
                EXPECT_EQ(ok, 1);
                EXPECT_EQ(walk[0], 0);
                EXPECT_EQ(Tail(walk), p);
            }
        }
        // The last permutation has no successor and stays as it is.
        int ok = -1;
        const Seq last = walk;
        PermLexSuccessor(n, walk.data(), &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(walk, last);
    }
}

TEST(Combinatorics, PermutationExamples)
{
    PermInit(12);
    int p[4] = {0, 1, 2, 3};
    EXPECT_EQ(PermLexRank(3, p), 0);
    int q[4] = {0, 3, 2, 1};
    EXPECT_EQ(PermLexRank(3, q), 5);
    EXPECT_EQ(PermLexRank(0, q), 0);
    int u[4] = {};
    PermLexUnrank(3, 3, u);
    EXPECT_EQ(Seq(u + 1, u + 4), (Seq{2, 3, 1}));
    int ok = -1;
    PermLexSuccessor(3, q, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Seq(q + 1, q + 4), (Seq{3, 2, 1}));

    // Items that are not a permutation still end the search inside the array.
    int odd[4] = {5, -1, -2, -3};
    PermLexSuccessor(3, odd, &ok);
    EXPECT_EQ(ok, 0);

    // Ranking more items than the work array was made for grows it.
    PermInit(3);
    Seq big = OneBased({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 13});
    EXPECT_EQ(PermLexRank(14, big.data()), 1);
    EXPECT_EQ(PermFactorialOf(12), 479001600);
    PermInit(12);
}

TEST(Combinatorics, PermuteListByFraction)
{
    struct Case
    {
        float x;
        Seq expected;
    };
    const Seq untouched = {-1, -1, -1};
    const Case cases[] = {
        {0.0f, untouched},
        {-0.5f, untouched},
        {std::numeric_limits<float>::quiet_NaN(), untouched},
        {0.1f, untouched},  // trunc(0.6) = rank 0: nothing is written
        {0.2f, {1, 3, 2}},  // rank 1
        {0.5f, {2, 3, 1}},  // rank 3
        {0.99f, {3, 2, 1}}, // rank 5
        {1.0f, {1, 2, 3}},  // rank 6 = 3! wraps round to the identity
        {7.0f, {1, 2, 3}},  // clamped to 1
    };
    for (const Case& c : cases)
    {
        Seq p = untouched;
        permute_list(p.data(), 3, c.x);
        EXPECT_EQ(p, c.expected) << c.x;
    }
    Seq p = untouched;
    permute_list(p.data(), 3, 1);
    EXPECT_EQ(p, (Seq{1, 3, 2}));
    permute_list(nullptr, 3, 2);
    permute_list(p.data(), 0, 2);
    EXPECT_EQ(p, (Seq{1, 3, 2}));
}

TEST(Combinatorics, SubsetRanksMatchItertools)
{
    const Reference& ref = Ref();
    ASSERT_EQ(ref.exitCode, 0) << ref.output;
    ASSERT_FALSE(ref.combs.empty());
    for (const auto& [nk, subsets] : ref.combs)
    {
        const auto [n0, k0] = nk;
        SCOPED_TRACE("n = " + std::to_string(n0) + ", k = " + std::to_string(k0));
        kSubsetInit(k0, n0);
        EXPECT_EQ(k, k0);
        EXPECT_EQ(n, n0);
        EXPECT_EQ(static_cast<int>(subsets.size()), BinCoef(n0, k0));
        Seq walk = OneBased(subsets[0]);
        for (size_t rank = 0; rank < subsets.size(); rank++)
        {
            const Seq& t = subsets[rank];
            SCOPED_TRACE("rank " + std::to_string(rank) + ": " + Text(t));
            Seq one = OneBased(t);
            one[0] = 99;
            int r = -1;
            kSubsetLexRank(one.data(), &r);
            EXPECT_EQ(r, static_cast<int>(rank));
            EXPECT_EQ(one[0], 0);

            Seq unranked(t.size() + 1, -1);
            kSubsetLexUnrank(static_cast<int>(rank), unranked.data());
            EXPECT_EQ(Tail(unranked), t);

            if (rank > 0)
            {
                int ok = -1;
                kSubsetLexSuccessor(walk.data(), &ok);
                EXPECT_EQ(ok, 1);
                EXPECT_EQ(Tail(walk), t);
            }
        }
        int ok = -1;
        const Seq last = walk;
        kSubsetLexSuccessor(walk.data(), &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(walk, last);
    }
}

TEST(Combinatorics, SubsetExamplesAndBounds)
{
    kSubsetInit(3, 5);
    int t[4] = {0, 1, 2, 3};
    int r = -1;
    kSubsetLexRank(t, &r);
    EXPECT_EQ(r, 0);
    int last[4] = {0, 3, 4, 5};
    kSubsetLexRank(last, &r);
    EXPECT_EQ(r, 9);
    int u[4] = {};
    kSubsetLexUnrank(9, u);
    EXPECT_EQ(Seq(u + 1, u + 4), (Seq{3, 4, 5}));
    int s[4] = {0, 1, 4, 5};
    int ok = -1;
    kSubsetLexSuccessor(s, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(Seq(s + 1, s + 4), (Seq{2, 3, 4}));
    kSubsetLexSuccessor(last, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Seq(last + 1, last + 4), (Seq{3, 4, 5}));

    // Ranks outside 0..C(n, k) - 1 end inside the ground set instead of
    // counting on for ever.
    const int ranks[] = {10, 11, 1000, std::numeric_limits<int>::max()};
    for (int bad : ranks)
    {
        int v[4] = {};
        kSubsetLexUnrank(bad, v);
        EXPECT_EQ(Seq(v + 1, v + 4), (Seq{3, 4, 5})) << bad;
    }
    int v[4] = {};
    kSubsetLexUnrank(-4, v);
    EXPECT_EQ(Seq(v + 1, v + 4), (Seq{1, 2, 3}));

    // A stray huge item ranks like the largest the ground set has.
    int huge[4] = {0, 1, 2, std::numeric_limits<int>::max()};
    kSubsetLexRank(huge, &r);
    int edge[4] = {0, 1, 2, 6};
    int r2 = -1;
    kSubsetLexRank(edge, &r2);
    EXPECT_EQ(r, r2);

    // Successors of subsets larger than eleven items.
    kSubsetInit(14, 16);
    Seq big = OneBased({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16});
    kSubsetLexSuccessor(big.data(), &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(Tail(big), (Seq{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}));
    int rank = -1;
    kSubsetLexRank(big.data(), &rank);
    Seq back(15, 0);
    kSubsetLexUnrank(rank, back.data());
    EXPECT_EQ(back, big);
}

TEST_F(RandomCombinatorics, RandomSubsetFromAControlledDraw)
{
    // Bits 32..47 of the output are 0x8000, so the rank is C(5, 2) / 2 = 5:
    // the subset {2, 4} of 12 13 14 15 23 24 ..., as list items 20 and 40.
    const int list[] = {10, 20, 30, 40, 50};
    NextOutputIs(0x8000ull << 32);
    rnd_context expectedAfter = {0x8000ull << 32, 0};
    expectedAfter.GetUInt64();
    int out[3] = {-1, -1, -1};
    EXPECT_EQ(select_n_from_list_and_permute(list, 5, 2, out, false), 2);
    EXPECT_EQ(Seq(out, out + 3), (Seq{20, 40, 0xFFFF}));
    EXPECT_EQ(k, 2);
    EXPECT_EQ(n, 5);
    const rnd_context after = Global();
    EXPECT_EQ(after.s0, expectedAfter.s0);
    EXPECT_EQ(after.s1, expectedAfter.s1);

    // The highest draw gives the last subset; the lowest, the first.
    NextOutputIs(0xFFFFull << 32);
    select_n_from_list_and_permute(list, 5, 2, out, false);
    EXPECT_EQ(Seq(out, out + 3), (Seq{40, 50, 0xFFFF}));
    NextOutputIs(0);
    select_n_from_list_and_permute(list, 5, 2, out, false);
    EXPECT_EQ(Seq(out, out + 3), (Seq{10, 20, 0xFFFF}));

    // Without a list the items are the indices.
    NextOutputIs(0x8000ull << 32);
    select_n_from_list_and_permute(nullptr, 5, 2, out, false);
    EXPECT_EQ(Seq(out, out + 3), (Seq{1, 3, 0xFFFF}));

    // k = 0 and k = n.
    NextOutputIs(0x1234ull << 32);
    EXPECT_EQ(select_n_from_list_and_permute(list, 5, 0, out, false), 0);
    EXPECT_EQ(out[0], 0xFFFF);
    int all[6];
    select_n_from_list_and_permute(list, 5, 5, all, false);
    EXPECT_EQ(Seq(all, all + 6), (Seq{10, 20, 30, 40, 50, 0xFFFF}));

    // More than there are: refused with out untouched, and the step is still
    // taken so the generator's stream does not depend on the outcome.
    NextOutputIs(0x8000ull << 32);
    int refused[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(select_n_from_list_and_permute(list, 5, 7, refused, false), -1);
    EXPECT_EQ(Seq(refused, refused + 8), Seq(8, -1));
    EXPECT_EQ(Global().s0, expectedAfter.s0);
    EXPECT_EQ(select_n_from_list_and_permute(list, 5, -1, refused, false), -1);
    EXPECT_EQ(select_n_from_list_and_permute(list, 5, 2, nullptr, false), -1);
}

TEST_F(RandomCombinatorics, RandomSubsetsCoverEverySubsetAndPermuteKeepsTheChoice)
{
    rnd_context seed = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    rnd_setseed_global(&seed);
    const int list[] = {3, 1, 4, 6, 5, 9};
    std::set<Seq> seen;
    for (int i = 0; i < 400; i++)
    {
        int out[4];
        ASSERT_EQ(select_n_from_list_and_permute(list, 6, 3, out, false), 3);
        ASSERT_EQ(out[3], 0xFFFF);
        seen.insert(Seq(out, out + 3));
    }
    EXPECT_EQ(static_cast<int>(seen.size()), BinCoef(6, 3));

    // With permute the same first draw picks the same items, now in some
    // order; over many draws every order of them appears.
    std::set<Seq> orders;
    for (int i = 0; i < 300; i++)
    {
        rnd_context now = Global();
        int plain[5];
        select_n_from_list_and_permute(list, 6, 4, plain, false);
        rnd_setseed_global(&now);
        int mixed[5];
        ASSERT_EQ(select_n_from_list_and_permute(list, 6, 4, mixed, true), 4);
        EXPECT_EQ(mixed[4], 0xFFFF);
        Seq a(plain, plain + 4), b(mixed, mixed + 4);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b) << "permuting must keep the chosen items";
        if (Seq(plain, plain + 4) == Seq{3, 1, 4, 6})
            orders.insert(Seq(mixed, mixed + 4));
    }
    EXPECT_GT(orders.size(), 1u);
    // The shared table is still good for twelve items.
    EXPECT_EQ(PermFactorialOf(12), 479001600);
}

TEST_F(RandomCombinatorics, SelectFromListWithExclusions)
{
    struct Case
    {
        const char* what;
        int k;
        Seq list; // empty: no list, the numbers 0..n-1
        int n;
        Seq exclude;
        int expectedK;
        Seq expected; // with the draw 0: the first expectedK candidates
    };
    const Case cases[] = {
        {"plain", 2, {7, 8, 9, 10}, 4, {}, 2, {7, 8}},
        {"excluded first", 2, {7, 8, 9, 10}, 4, {7, 9}, 2, {8, 10}},
        {"numbers", 3, {}, 6, {0, 2}, 3, {1, 3, 4}},
        {"more than left", 5, {7, 8, 9, 10}, 4, {8}, 3, {7, 9, 10}},
        {"all excluded", 1, {7, 8}, 2, {8, 7}, 0, {}},
        {"negative k", -2, {7, 8}, 2, {}, 0, {}},
        {"equal items excluded together", 2, {1, 2, 1, 3}, 4, {1}, 2, {2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NextOutputIs(0);
        std::vector<int> out(8, -1);
        int outK = -1;
        const int got = select_n_from_list(
            c.k, c.list.empty() ? nullptr : c.list.data(), c.n, out.data(), &outK,
            c.exclude.empty() ? nullptr : c.exclude.data(), static_cast<int>(c.exclude.size()));
        EXPECT_EQ(got, c.expectedK);
        EXPECT_EQ(outK, c.expectedK);
        Seq picked(out.begin(), out.begin() + c.expectedK);
        EXPECT_EQ(picked, c.expected);
        EXPECT_EQ(out[static_cast<size_t>(c.expectedK)], 0xFFFF);
    }
    // The exclusion count is ignored without a list of exclusions, and
    // vice versa.
    NextOutputIs(0);
    int out[3];
    const int list[] = {4, 5};
    EXPECT_EQ(select_n_from_list(2, list, 2, out, nullptr, nullptr, 5), 2);
    EXPECT_EQ(Seq(out, out + 2), (Seq{4, 5}));
    EXPECT_EQ(select_n_from_list(2, list, 2, out, nullptr, list, 0), 2);
    EXPECT_EQ(select_n_from_list(2, list, 2, nullptr, nullptr, nullptr, 0), -1);
}

TEST(Combinatorics, PrintPerm)
{
    const int p[] = {0, 3, 1, 2};
    testing::internal::CaptureStdout();
    PrintPerm(3, p);
    PrintPerm(1, p);
    PrintPerm(0, p);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[3,1,2][3][]");
}

TEST(Permutation, SortsThreeItemsByStepSum)
{
    Permutation perm;
    ASSERT_EQ(perm.SetN(3), 0);
    perm.GenerateAndSort(false);
    EXPECT_EQ(perm.Total(), 6);
    const std::vector<Seq> expected = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3},
                                       {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    EXPECT_EQ(AllSorted(perm), expected);
    const int steps[] = {2, 3, 3, 3, 3, 2};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(perm.RecordAt(i)->stepSum, steps[i]) << i;
    EXPECT_EQ(perm.RecordAt(6), nullptr);

    // Step sums 2 and 3: two levels.
    EXPECT_EQ(perm.CountKValues(), 2);
    EXPECT_EQ(perm.CountForK(0), 2);
    EXPECT_EQ(perm.CountForK(1), 4);
    EXPECT_EQ(perm.CountForK(2), 0);
    EXPECT_EQ(perm.CountForK(-1), 0);
    EXPECT_EQ(perm.CountForK(std::numeric_limits<int>::max()), 0);
    Seq out(3, -1);
    perm.SelectForK(0, 1, out.data());
    EXPECT_EQ(out, (Seq{3, 2, 1}));
    perm.SelectForK(1, 0, out.data());
    EXPECT_EQ(out, (Seq{1, 3, 2}));
    out.assign(3, -1);
    perm.SelectForK(1, 4, out.data());
    perm.SelectForK(5, 0, out.data());
    perm.Select(6, out.data());
    perm.Select(-1, out.data());
    EXPECT_EQ(out, Seq(3, -1)) << "no ordering there: nothing written";

    // Distinct items never repeat.
    EXPECT_EQ(perm.CountRepetitionValues(), 1);
    EXPECT_EQ(perm.CountForRepetition(0), 6);
}

TEST(Permutation, EqualItemsAreStoredOnce)
{
    Permutation perm;
    const int items[] = {1, 1, 2};
    ASSERT_EQ(perm.SetAsList(3, items), 0);
    EXPECT_TRUE(perm.HasEqualValues());
    perm.GenerateAndSort(false);
    EXPECT_EQ(AllSorted(perm), (std::vector<Seq>{{1, 1, 2}, {1, 2, 1}, {2, 1, 1}}));
    EXPECT_EQ(perm.CountRepetitionValues(), 2);
    EXPECT_EQ(perm.CountForRepetition(0), 1);
    EXPECT_EQ(perm.CountForRepetition(1), 2);
    Seq out(3, -1);
    perm.SelectForRepetion(1, 1, out.data());
    EXPECT_EQ(out, (Seq{2, 1, 1}));

    perm.GenerateAndSort(true);
    EXPECT_EQ(AllSorted(perm), (std::vector<Seq>{{1, 1, 2}, {1, 2, 1}}));

    // Other items: the values come back, not their positions.
    const int notes[] = {60, 64, 60};
    perm.SetAsList(3, notes);
    perm.GenerateAndSort(false);
    EXPECT_EQ(AllSorted(perm), (std::vector<Seq>{{60, 64, 60}, {60, 60, 64}, {64, 60, 60}}));
}

TEST(Permutation, RefusesMoreThanTenItems)
{
    Permutation perm;
    ASSERT_EQ(perm.SetN(3), 0);
    perm.GenerateAndSort(false);
    const int eleven[11] = {};
    EXPECT_EQ(perm.SetN(11), -1);
    EXPECT_EQ(perm.SetN(-1), -1);
    EXPECT_EQ(perm.SetAsList(11, eleven), -1);
    EXPECT_EQ(perm.SetAsList(2, nullptr), -1);
    EXPECT_EQ(perm.Count(), 3);
    EXPECT_EQ(perm.CountPermutations(), 6);

    // A new item list drops the orderings of the old one.
    ASSERT_EQ(perm.SetN(2), 0);
    EXPECT_EQ(perm.CountPermutations(), 0);
    Seq out(2, -1);
    perm.Select(0, out.data());
    EXPECT_EQ(out, Seq(2, -1));
}

TEST_F(RandomCombinatorics, RandomSelectionsByLevel)
{
    Permutation perm;
    perm.SetN(3);
    perm.GenerateAndSort(false);
    // Level 1 holds 1 3 2, 2 1 3, 2 3 1, 3 1 2.
    struct Case
    {
        uint32_t u; // the 31-bit value behind the float draw
        Seq expected;
    };
    const Case cases[] = {
        {0, {1, 3, 2}},
        {0x40000000u, {2, 3, 1}}, // 0.5 * 4 = index 2
        {0x7FFFFFFFu, {3, 1, 2}}, // the draw rounds to 1.0: the last, not past it
    };
    for (const Case& c : cases)
    {
        NextOutputIs(static_cast<uint64_t>(c.u) << 32);
        Seq out(3, -1);
        perm.SelectForKRandomly(1, out.data());
        EXPECT_EQ(out, c.expected) << std::hex << c.u;
    }
    // An empty level draws and writes nothing.
    NextOutputIs(5ull << 32);
    rnd_context expected = Global();
    expected.GetUInt64();
    Seq out(3, -1);
    perm.SelectForKRandomly(7, out.data());
    EXPECT_EQ(out, Seq(3, -1));
    EXPECT_EQ(Global().s0, expected.s0);

    // Repetition levels above the largest are clamped to it.
    const int items[] = {1, 1, 2};
    perm.SetAsList(3, items);
    perm.GenerateAndSort(false);
    NextOutputIs(0x7FFFFFFFull << 32);
    perm.SelectForRepetitionRandomly(5, out.data());
    EXPECT_EQ(out, (Seq{2, 1, 1}));
    NextOutputIs(0);
    perm.SelectForRepetitionRandomly(0, out.data());
    EXPECT_EQ(out, (Seq{1, 2, 1}));
}

// The hash set and the pruned search of the growing orderings against the
// enumeration as first written, on a table of item lists.
TEST(Permutation, FastPathAgreesWithTheFullEnumeration)
{
    const std::vector<Seq> lists = {
        {},
        {7},
        {1, 2},
        {1, 2, 3, 4, 5},
        {1, 2, 3, 4, 5, 6, 7},
        {1, 1, 2},
        {1, 1, 2, 2},
        {3, 1, 3, 1, 2},
        {5, 5, 5, 5},
        {1, 2, 2, 3, 3, 3},
        {1, 1, 1, 2, 2, 3, 4},
        {2, 1, 2, 1, 2, 1, 2, 1},
        {1, 2, 1, 3, 1, 2, 4},
        {4, 3, 2, 1, 1},
        {0, 1, 0, 2},
        {-1, 1, 2, 2},
    };
    for (const Seq& list : lists)
        for (bool growing : {false, true})
        {
            SCOPED_TRACE("items " + Text(list) + (growing ? ", growing" : ""));
            Permutation perm;
            ASSERT_EQ(perm.SetAsList(static_cast<int>(list.size()), list.data()), 0);
            perm.GenerateAndSort(growing);
            const OldResult old = OldGenerateAndSort(list, growing);
            ASSERT_EQ(perm.CountPermutations(), static_cast<int>(old.sorted.size()));
            for (size_t i = 0; i < old.sorted.size(); i++)
            {
                const Permutation::Record* got = perm.RecordAt(static_cast<int>(i));
                const Permutation::Record& want = old.sorted[i];
                ASSERT_EQ(got->rank, want.rank) << "sorted index " << i;
                EXPECT_EQ(got->key, want.key);
                EXPECT_EQ(got->signedStepSum, want.signedStepSum);
                EXPECT_EQ(got->stepSum, want.stepSum);
                EXPECT_EQ(got->repetitions, want.repetitions);
            }
            if (!old.sorted.empty())
            {
                EXPECT_EQ(perm.CountKValues(), old.maxStep - old.minStep + 1);
                EXPECT_EQ(perm.CountRepetitionValues(), old.maxRep - old.minRep + 1);
            }
        }
}

TEST(Permutation, DistinctSequencesMatchItertools)
{
    const Reference& ref = Ref();
    ASSERT_EQ(ref.exitCode, 0) << ref.output;
    for (const char* list : kDistinctLists)
    {
        SCOPED_TRACE(list);
        const Seq items = ParseList(list);
        const auto& expected = ref.distinct.at(list);
        Permutation perm;
        ASSERT_EQ(perm.SetAsList(static_cast<int>(items.size()), items.data()), 0);
        for (bool growing : {false, true})
        {
            perm.GenerateAndSort(growing);
            size_t wanted = 0;
            for (const auto& [seq, info] : expected)
                wanted += !growing || info.growing;
            ASSERT_EQ(static_cast<size_t>(perm.CountPermutations()), wanted);
            std::set<Seq> seen;
            for (int i = 0; i < perm.CountPermutations(); i++)
            {
                const Seq seq = SelectAt(perm, i);
                auto it = expected.find(seq);
                ASSERT_NE(it, expected.end()) << Text(seq);
                EXPECT_EQ(perm.RecordAt(i)->rank, it->second.rank) << Text(seq);
                EXPECT_TRUE(!growing || it->second.growing) << Text(seq);
                EXPECT_TRUE(seen.insert(seq).second) << "stored twice: " << Text(seq);
            }
        }
    }
}

TEST(Permutation, TenItems)
{
    Permutation perm;
    ASSERT_EQ(perm.SetN(10), 0);
    perm.GenerateAndSort(false);
    EXPECT_EQ(perm.CountPermutations(), 3628800);
    // The monotonic orderings have the smallest step sum, 9; the largest a
    // permutation of 1..10 reaches is 10 * 10 / 2 - 1 = 49.
    EXPECT_EQ(perm.CountKValues(), 49 - 9 + 1);
    EXPECT_EQ(perm.CountForK(0), 2);
    EXPECT_EQ(SelectAt(perm, 0), (Seq{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(SelectAt(perm, 3628799), (Seq{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

    // Five pairs: 10! / 2^5 distinct sequences; growing ones start 1 1 or 1 2
    // and are far fewer than the orderings the pruned search skips.
    const int pairs[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    ASSERT_EQ(perm.SetAsList(10, pairs), 0);
    perm.GenerateAndSort(false);
    EXPECT_EQ(perm.CountPermutations(), 113400);
    perm.GenerateAndSort(true);
    const int growing = perm.CountPermutations();
    EXPECT_GT(growing, 0);
    EXPECT_LT(growing, 113400);
    for (int i = 0; i < growing; i += 97)
    {
        const Seq seq = SelectAt(perm, i);
        int top = 0;
        for (int v : seq)
        {
            ASSERT_LE(v, top + 1) << Text(seq);
            top = std::max(top, v);
        }
    }
}
