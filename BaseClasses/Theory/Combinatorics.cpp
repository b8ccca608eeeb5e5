#include "Combinatorics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rnd_context.h"

int32_t* f = nullptr;
int32_t* rho = nullptr;
int32_t k = 0;
int32_t n = 0;

namespace
{

// 12! = 479001600 is the largest factorial of 32 bits; every reader clamps
// there, so the table never holds fewer entries.
constexpr int kLargestFactorial = 12;
// Marks the end of a random selection.
constexpr int kEndMark = 0xFFFF;

// Owners of the tables that f and rho point into.
std::vector<int32_t> gFactorials;
std::vector<int32_t> gWork;

void MakeTables(int size)
{
    const int count = std::max(size, kLargestFactorial) + 1;
    gFactorials.assign(static_cast<size_t>(count), 1);
    uint32_t value = 1;
    for (int i = 1; i < count; i++)
    {
        // Past 12! the products wrap, as 32-bit tables did; nobody reads them.
        value *= static_cast<uint32_t>(i);
        gFactorials[static_cast<size_t>(i)] = static_cast<int32_t>(value);
    }
    gWork.assign(static_cast<size_t>(count), 0);
    f = gFactorials.data();
    rho = gWork.data();
}

// The factorial table must exist before any rank function runs; a caller that
// forgot PermInit gets the table for 12 items rather than a null read.
void EnsureTables()
{
    if (f == nullptr)
        MakeTables(kLargestFactorial);
}

void EnsureWork(int size)
{
    EnsureTables();
    if (gWork.size() < static_cast<size_t>(size) + 1)
    {
        gWork.resize(static_cast<size_t>(size) + 1, 0);
        rho = gWork.data();
    }
}

int32_t Fact(int i)
{
    EnsureTables();
    return f[std::clamp(i, 0, kLargestFactorial)];
}

// Wrapping 32-bit arithmetic, as the stored results were computed.
int32_t WrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Unrank over 1..count into out[0..count-1].
void UnrankInto(int count, int r, int* out)
{
    out[count - 1] = 1;
    for (int j = 1; j <= count - 1; j++)
    {
        const int32_t fj = Fact(j);
        const int d = (r % Fact(j + 1)) / fj;
        r -= d * fj;
        out[count - 1 - j] = d + 1;
        for (int i = count - j; i <= count - 1; i++)
        {
            if (out[i] > d)
                out[i]++;
        }
    }
}

// Bits 32..47 of one step of the global generator.
uint32_t Draw16()
{
    return static_cast<uint32_t>(rnd64bit() >> 32) & 0xFFFFu;
}

// Open-addressing set of ordering keys. Keys of lists with equal values are
// never 0 (every class is a position from 1), so 0 marks a free slot.
class KeySet
{
public:
    explicit KeySet(size_t expected)
    {
        size_t size = 16;
        while (size < expected * 2)
            size <<= 1;
        m_slots.assign(size, 0);
        m_mask = size - 1;
    }

    // True when the key was new.
    bool Insert(uint64_t key)
    {
        size_t i = Hash(key) & m_mask;
        while (m_slots[i] != 0)
        {
            if (m_slots[i] == key)
                return false;
            i = (i + 1) & m_mask;
        }
        m_slots[i] = key;
        if (++m_used * 2 > m_slots.size())
            Grow();
        return true;
    }

private:
    static size_t Hash(uint64_t key)
    {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return static_cast<size_t>(key);
    }

    void Grow()
    {
        std::vector<uint64_t> old;
        old.swap(m_slots);
        m_slots.assign(old.size() * 2, 0);
        m_mask = m_slots.size() - 1;
        for (uint64_t key : old)
        {
            if (key == 0)
                continue;
            size_t i = Hash(key) & m_mask;
            while (m_slots[i] != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = key;
        }
    }

    std::vector<uint64_t> m_slots;
    size_t m_mask = 0;
    size_t m_used = 0;
};

} // namespace

int powint(int a, int exponent)
{
    if (exponent < 0)
        return 0;
    // Squaring gives the same result modulo 2^32 as repeated products.
    uint32_t result = 1;
    uint32_t base = static_cast<uint32_t>(a);
    while (exponent > 0)
    {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return static_cast<int>(result);
}

void ConvertToBase3(int value, unsigned char* digits, int count)
{
    if (digits == nullptr || count <= 0)
        return;
    for (int i = 0; i < count - 1; i++)
    {
        digits[i] = static_cast<unsigned char>(value % 3);
        value /= 3;
    }
    digits[count - 1] = static_cast<unsigned char>(value);
}

int BinCoef(int nn, int kk)
{
    if (kk < 0 || nn < kk)
        return 0;
    const int c = std::min(kk, nn - kk);
    if (c <= 0)
        return 1;
    // Two factors per round keep each division exact; the products wrap in
    // 32 bits and are then divided as signed values, as stored tables were.
    int32_t result = 1;
    int i = 0;
    int d = nn;
    for (; i + 1 < c; i += 2, d -= 2)
    {
        result = WrapMul(result, d) / (i + 1);
        result = WrapMul(result, d - 1) / (i + 2);
    }
    if (c & 1)
        result = WrapMul(result, nn - i) / (i + 1);
    return result;
}

void PermInit(int size)
{
    MakeTables(size);
}

int PermFactorialOf(int i)
{
    return Fact(i);
}

int PermLexRank(int count, const int* p)
{
    if (count <= 0 || p == nullptr)
        return 0;
    EnsureWork(count);
    std::memcpy(rho, p, sizeof(int32_t) * (static_cast<size_t>(count) + 1));
    int32_t r = 0;
    for (int j = 1; j <= count; j++)
    {
        r = WrapAdd(r, WrapMul(rho[j] - 1, Fact(count - j)));
        for (int i = j + 1; i <= count; i++)
        {
            if (rho[i] > rho[j])
                rho[i]--;
        }
    }
    return r;
}

void PermLexUnrank(int count, int r, int* p)
{
    if (count <= 0 || p == nullptr)
        return;
    UnrankInto(count, r, p + 1);
}

void PermLexSuccessor(int count, int* p, int* ok)
{
    if (p == nullptr)
        return;
    p[0] = 0;
    // Bounded by index 1 too, so items of 0 or below cannot walk off the
    // front of the array.
    int i = count - 1;
    while (i >= 1 && !(p[i] < p[i + 1]))
        i--;
    if (i < 1)
    {
        if (ok != nullptr)
            *ok = 0;
        return;
    }
    int j = count;
    while (j > i && !(p[j] > p[i]))
        j--;
    std::swap(p[i], p[j]);
    std::reverse(p + i + 1, p + count + 1);
    if (ok != nullptr)
        *ok = 1;
}

void permute_list(int* p, int count, int r)
{
    if (p == nullptr || count <= 0 || r <= 0)
        return;
    UnrankInto(count, r, p);
}

void permute_list(int* p, int count, float x)
{
    // A NaN counts as no fraction at all.
    if (p == nullptr || count <= 0 || !(x > 0.0f))
        return;
    const double fraction = std::min(1.0, static_cast<double>(x));
    const int r = static_cast<int>(static_cast<double>(Fact(count)) * fraction);
    if (r <= 0)
        return;
    UnrankInto(count, r, p);
}

void kSubsetInit(int kk, int nn)
{
    k = kk;
    n = nn;
}

void kSubsetLexRank(int* t, int* r)
{
    if (t == nullptr)
        return;
    t[0] = 0;
    int32_t rank = 0;
    for (int i = 1; i <= k; i++)
    {
        // Terms beyond n are C(negative, .) = 0; stopping at n keeps a stray
        // huge item from looping for seconds.
        const int last = std::min(t[i] - 1, n);
        for (int j = t[i - 1] + 1; j <= last; j++)
            rank = WrapAdd(rank, BinCoef(n - j, k - i));
    }
    if (r != nullptr)
        *r = rank;
}

void kSubsetLexUnrank(int r, int* t)
{
    if (t == nullptr)
        return;
    int x = 1;
    for (int i = 1; i <= k; i++)
    {
        // A valid rank never moves x past n - k + i; an invalid one would
        // otherwise count on for ever once the coefficients become 0.
        while (x < static_cast<int64_t>(n) - k + i && BinCoef(n - x, k - i) <= r)
        {
            r -= BinCoef(n - x, k - i);
            x++;
        }
        t[i] = x;
        x++;
    }
}

void kSubsetLexSuccessor(int* t, int* ok)
{
    if (t == nullptr)
        return;
    int i = k;
    while (i >= 1 && t[i] == n - k + i)
        i--;
    if (i < 1)
    {
        if (ok != nullptr)
            *ok = 0;
        return;
    }
    const int first = t[i];
    for (int j = i; j <= k; j++)
        t[j] = first + 1 + j - i;
    if (ok != nullptr)
        *ok = 1;
}

int find_minimum_values(const int* v, int count, int* min, int* where, int* found)
{
    int smallest = 1000000000;
    int hits = 0;
    if (v != nullptr)
    {
        for (int i = 0; i < count; i++)
            smallest = std::min(smallest, v[i]);
        for (int i = 0; i < count; i++)
        {
            if (v[i] != smallest)
                continue;
            if (where != nullptr)
                where[hits] = i;
            hits++;
        }
    }
    if (min != nullptr)
        *min = smallest;
    if (found != nullptr)
        *found = hits;
    return hits;
}

int select_n_from_list_and_permute(const int* list, int nn, int kk, int* out, bool permute)
{
    kSubsetInit(kk, nn);
    const int32_t total = BinCoef(nn, kk);
    // Drawn even when the selection is refused, so the generator advances
    // the same way for every call.
    const uint32_t u = Draw16();
    if (out == nullptr || kk < 0 || kk > nn)
        return -1;
    const int r = static_cast<int>((static_cast<int64_t>(total) * u) >> 16);
    kSubsetLexUnrank(r, out);
    if (permute && kk > 1)
    {
        // The order is a permutation of the chosen subset, unranked with the
        // shared factorials so the table stays valid for everyone else.
        const uint32_t u2 = Draw16();
        const int pr = static_cast<int>((static_cast<int64_t>(Fact(kk)) * u2) >> 16);
        std::vector<int> order(static_cast<size_t>(kk));
        UnrankInto(kk, pr, order.data());
        std::vector<int> chosen(out + 1, out + kk + 1);
        for (int j = 0; j < kk; j++)
            out[j + 1] = chosen[static_cast<size_t>(order[static_cast<size_t>(j)] - 1)];
    }
    for (int j = 0; j < kk; j++)
        out[j] = list != nullptr ? list[out[j + 1] - 1] : out[j + 1] - 1;
    out[kk] = kEndMark;
    return kk;
}

int select_n_from_list(int kk, const int* list, int nn, int* out, int* outK, const int* exclude,
                       int excludeCount)
{
    if (out == nullptr)
        return -1;
    std::vector<int> excluded;
    if (exclude != nullptr && excludeCount > 0)
    {
        excluded.assign(exclude, exclude + excludeCount);
        std::sort(excluded.begin(), excluded.end());
    }
    std::vector<int> candidates;
    candidates.reserve(static_cast<size_t>(std::max(nn, 0)));
    for (int i = 0; i < nn; i++)
    {
        const int item = list != nullptr ? list[i] : i;
        if (!std::binary_search(excluded.begin(), excluded.end(), item))
            candidates.push_back(item);
    }
    // Asking for more than is left takes everything that is left.
    const int count = static_cast<int>(candidates.size());
    const int take = std::clamp(kk, 0, count);
    select_n_from_list_and_permute(candidates.data(), count, take, out, false);
    if (outK != nullptr)
        *outK = take;
    return take;
}

void PrintPerm(int count, const int* p)
{
    if (p == nullptr || count <= 0)
    {
        std::printf("[]");
        return;
    }
    std::printf("[%d", p[1]);
    for (int i = 2; i <= count; i++)
        std::printf(",%d", p[i]);
    std::printf("]");
}

Permutation::Permutation()
{
    PermInit(kLargestFactorial);
}

Permutation::~Permutation() = default;

void Permutation::Clear()
{
    m_total = 0;
    m_minStepSum = m_maxStepSum = 0;
    m_minRepetitions = m_maxRepetitions = 0;
    m_records.clear();
    m_records.shrink_to_fit();
    m_order.clear();
    m_order.shrink_to_fit();
}

int Permutation::SetN(int count)
{
    if (count < 0 || count > kMaxItems)
        return -1;
    Clear();
    m_count = count;
    std::memset(m_values, 0, sizeof(m_values));
    std::memset(m_classes, 0, sizeof(m_classes));
    for (int i = 0; i < count; i++)
        m_values[i] = i + 1;
    m_hasEqualValues = 0;
    return 0;
}

int Permutation::SetAsList(int count, const int* values)
{
    if (count < 0 || count > kMaxItems || (values == nullptr && count > 0))
        return -1;
    Clear();
    m_count = count;
    std::memset(m_values, 0, sizeof(m_values));
    std::memset(m_classes, 0, sizeof(m_classes));
    std::copy(values, values + count, m_values);
    m_hasEqualValues = 0;
    for (int i = 0; i < count && !m_hasEqualValues; i++)
        for (int j = i + 1; j < count; j++)
            if (m_values[i] == m_values[j])
            {
                m_hasEqualValues = 1;
                break;
            }
    if (m_hasEqualValues)
    {
        for (int i = 0; i < count; i++)
        {
            int first = 0;
            while (m_values[first] != m_values[i])
                first++;
            m_classes[i] = first + 1;
        }
    }
    return 0;
}

void Permutation::GenerateAndSort(bool growing)
{
    const int count = m_count;
    Clear();
    m_total = Fact(count);
    m_minStepSum = 1000000;
    m_minRepetitions = 1000000;
    m_maxStepSum = 0;
    m_maxRepetitions = 0;

    // Distinct item sequences: N! divided by the factorial of each class's
    // size; the hash set is sized for them.
    size_t distinct = static_cast<size_t>(Fact(count));
    if (m_hasEqualValues)
    {
        int sizes[16] = {};
        for (int i = 0; i < count; i++)
            sizes[m_classes[i] - 1]++;
        for (int c = 0; c < count; c++)
            distinct /= static_cast<size_t>(Fact(sizes[c]));
    }
    if (!growing)
        m_records.reserve(distinct);
    KeySet seen(m_hasEqualValues ? distinct : 0);

    // Depth-first over the positions in ascending order visits the orderings
    // in lexicographic order, so the first of equal item sequences is the
    // one the full enumeration keeps. With growing set a branch whose item
    // exceeds the running maximum + 1 is cut at once instead of visiting
    // all its N! leaves.
    int p[16] = {};
    bool used[16] = {};
    struct Walker
    {
        Permutation& self;
        int count;
        bool growing;
        int* p;
        bool* used;
        KeySet& seen;

        void Leaf(int32_t rank)
        {
            uint64_t key = 0;
            int stepSum = 0;
            int repetitions = 0;
            for (int l = 1; l <= count; l++)
            {
                key = (key << 4) | static_cast<uint64_t>(self.m_classes[p[l] - 1] & 0xF);
                if (l >= 2)
                {
                    stepSum += std::abs(p[l] - p[l - 1]);
                    if (self.m_values[p[l] - 1] == self.m_values[p[l - 1] - 1])
                        repetitions++;
                }
            }
            if (self.m_hasEqualValues && !seen.Insert(key))
                return;
            Record record;
            record.key = key;
            record.rank = rank;
            record.signedStepSum = static_cast<int16_t>(count > 0 ? p[count] - p[1] : 0);
            record.stepSum = static_cast<int16_t>(stepSum);
            record.repetitions = static_cast<int16_t>(repetitions);
            self.m_records.push_back(record);
            self.m_minStepSum = std::min(self.m_minStepSum, stepSum);
            self.m_maxStepSum = std::max(self.m_maxStepSum, stepSum);
            self.m_minRepetitions = std::min(self.m_minRepetitions, repetitions);
            self.m_maxRepetitions = std::max(self.m_maxRepetitions, repetitions);
        }

        void Visit(int l, int32_t rank, int runningMax)
        {
            if (l > count)
            {
                Leaf(rank);
                return;
            }
            const int32_t weight = Fact(count - l);
            int smaller = 0;
            for (int q = 1; q <= count; q++)
            {
                if (used[q])
                    continue;
                const int value = self.m_values[q - 1];
                if (!growing || value <= runningMax + 1)
                {
                    used[q] = true;
                    p[l] = q;
                    Visit(l + 1, rank + smaller * weight, std::max(runningMax, value));
                    used[q] = false;
                }
                smaller++;
            }
        }
    };
    Walker walker{*this, count, growing, p, used, seen};
    walker.Visit(1, 0, 0);

    // Sorted order: signed step sum >= 0 first by step sum ascending, then
    // the others by step sum descending, ties by rank. The records were made
    // in rank order, so a stable counting sort on the step-sum bucket gives
    // that order in one pass (step sums lie in 0..N*N/2).
    const int span = m_records.empty() ? 0 : m_maxStepSum + 1;
    std::vector<uint32_t> start(static_cast<size_t>(2 * span) + 1, 0);
    auto bucket = [this](const Record& record)
    {
        if (record.signedStepSum >= 0)
            return static_cast<size_t>(record.stepSum);
        return static_cast<size_t>(m_maxStepSum + 1 + (m_maxStepSum - record.stepSum));
    };
    for (const Record& record : m_records)
        start[bucket(record) + 1]++;
    for (size_t b = 1; b < start.size(); b++)
        start[b] += start[b - 1];
    m_order.resize(m_records.size());
    for (size_t i = 0; i < m_records.size(); i++)
        m_order[start[bucket(m_records[i])]++] = static_cast<uint32_t>(i);
}

const Permutation::Record* Permutation::RecordAt(int index) const
{
    if (index < 0 || index >= CountPermutations())
        return nullptr;
    return &m_records[m_order[static_cast<size_t>(index)]];
}

void Permutation::Select(int index, int* out) const
{
    const Record* record = RecordAt(index);
    if (record == nullptr || out == nullptr)
        return;
    int positions[16];
    for (int i = 0; i < 16; i++)
        positions[i] = i + 1;
    permute_list(positions, m_count, static_cast<int>(record->rank));
    for (int i = 0; i < m_count; i++)
        out[i] = m_values[positions[i] - 1];
}

int Permutation::CountAtLevel(bool byStepSum, int64_t value) const
{
    int hits = 0;
    for (const Record& record : m_records)
        if ((byStepSum ? record.stepSum : record.repetitions) == value)
            hits++;
    return hits;
}

int Permutation::FindAtLevel(bool byStepSum, int64_t value, int index) const
{
    if (index < 0)
        return -1;
    for (size_t i = 0; i < m_order.size(); i++)
    {
        const Record& record = m_records[m_order[i]];
        if ((byStepSum ? record.stepSum : record.repetitions) != value)
            continue;
        if (index-- == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int Permutation::CountForK(int level) const
{
    return CountAtLevel(true, static_cast<int64_t>(m_minStepSum) + level);
}

void Permutation::SelectForK(int level, int index, int* out) const
{
    const int at = FindAtLevel(true, static_cast<int64_t>(m_minStepSum) + level, index);
    if (at >= 0)
        Select(at, out);
}

void Permutation::SelectForKRandomly(int level, int* out) const
{
    const float x = rndflt();
    const int c = CountForK(level);
    if (c == 0)
        return;
    // The float draw can reach 1.0, hence the last index for the top.
    int index = static_cast<int>(x * static_cast<float>(c));
    if (index >= c)
        index = c - 1;
    SelectForK(level, index, out);
}

int Permutation::CountForRepetition(int level) const
{
    return CountAtLevel(false, static_cast<int64_t>(m_minRepetitions) + level);
}

void Permutation::SelectForRepetion(int level, int index, int* out) const
{
    const int at = FindAtLevel(false, static_cast<int64_t>(m_minRepetitions) + level, index);
    if (at >= 0)
        Select(at, out);
}

void Permutation::SelectForRepetitionRandomly(int level, int* out) const
{
    const float x = rndflt();
    const int clamped = std::min(level, m_maxRepetitions - m_minRepetitions);
    const int c = CountForRepetition(clamped);
    int index = static_cast<int>(x * static_cast<float>(c));
    if (index >= c)
        index = c - 1;
    SelectForRepetion(clamped, index, out);
}
