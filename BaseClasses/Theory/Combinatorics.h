#pragma once
// Counting, ranking and random choice of orderings and subsets, for the
// generators that reorder or pick musical material.
//
// The rank functions are the lexicographic ones of Kreher and Stinson with
// 1-based arrays: element 0 of a permutation or subset array is not data
// (some functions write 0 there as a sentinel), so arrays hold one more
// element than the items. Ranks start at 0.
//
// Everything here is process-wide state without a lock: the factorial table,
// its work array and the k-subset parameters belong to whichever thread is
// composing. The random functions draw from the global generator.
#include <cstdint>
#include <vector>

// Factorial table: f[i] = i! in wrapping 32-bit arithmetic. It always holds
// at least 13 entries and is only read at min(i, 12), since 12! is the
// largest factorial that fits. Made by PermInit, or on first use.
extern int32_t* f;
// Work array for ranking permutations, grown as the ranked size needs.
extern int32_t* rho;
// Subset size and ground set {1..n} of the k-subset functions.
extern int32_t k;
extern int32_t n;

// a to the power n with 32-bit wrap-around; 1 for n = 0, 0 for n < 0.
int powint(int a, int n);
// count base-3 digits, digits[i] of weight 3^i; the last digit takes the whole
// remaining quotient, so values of 3^count or more do not lose their top.
void ConvertToBase3(int value, unsigned char* digits, int count);
// C(n, k) in 32-bit arithmetic (wraps when it does not fit); 0 when k < 0 or
// n < k.
int BinCoef(int n, int k);

// A new factorial table f[0..max(n, 12)] and work array rho of the same size.
void PermInit(int n);
// f[min(i, 12)]; 1 for negative i.
int PermFactorialOf(int i);
// Rank of p[1..n] among the permutations of 1..n; 0 for n <= 0.
int PermLexRank(int n, const int* p);
// The permutation of rank r into p[1..n].
void PermLexUnrank(int n, int r, int* p);
// p[1..n] becomes the next permutation; *ok = 0 when p was the last one (p is
// then unchanged), else 1. Sets p[0] = 0. ok may be null.
void PermLexSuccessor(int n, int* p, int* ok);
// The permutation of rank r of 1..n into p[0..n-1] (0-based, unlike the
// functions above). Does nothing for a null p, n <= 0 or r <= 0, so rank 0
// leaves p as it was.
void permute_list(int* p, int n, int r);
// The same with r = trunc(n! * min(1, x)) in double precision; x = 1 gives
// rank n!, which wraps round to the identity.
void permute_list(int* p, int n, float x);

// Sets the globals k and n for the functions below.
void kSubsetInit(int k, int n);
// Rank of the k-subset t[1..k] of {1..n} into *r (when r is given); sets
// t[0] = 0.
void kSubsetLexRank(int* t, int* r);
// The k-subset of rank r into t[1..k]. A rank beyond the last gives the last
// subset rather than running off the ground set.
void kSubsetLexUnrank(int r, int* t);
// The next k-subset; *ok = 0 when t was the last one (t unchanged), else 1.
void kSubsetLexSuccessor(int* t, int* ok);

// The smallest of v[0..count-1] (starting from 1000000000, so larger values
// never count), all indices holding it in ascending order into where (when
// given), their number as the result and into *found. min and found may be
// null.
int find_minimum_values(const int* v, int count, int* min, int* where, int* found);

// Picks a random k-subset of list[0..n-1] (the numbers 0..n-1 for a null
// list): one step of the global generator chooses the subset's rank, the
// items go to out[0..k-1] in list order and out[k] becomes 0xFFFF. With
// permute set, a second step puts the chosen items in a random order. out
// holds k + 1 integers. Sets the globals k and n. The first step is always
// drawn; the result is k, or -1 (out untouched) for a null out, k < 0 or
// k > n.
int select_n_from_list_and_permute(const int* list, int n, int k, int* out, bool permute);
// A random k-subset, in list order, of the items of list[0..n-1] (the numbers
// 0..n-1 for a null list) that do not occur in exclude[0..excludeCount-1].
// k is clamped to the number of candidates; outK (when given) and the result
// receive the k used, -1 for a null out. out holds k + 1 integers.
int select_n_from_list(int k, const int* list, int n, int* out, int* outK, const int* exclude,
                       int excludeCount);

// Prints "[p1,p2,...,pn]" without a line end on standard output.
void PrintPerm(int n, const int* p);

// Every ordering of up to ten items, measured by how far it jumps (the step
// sum of its positions) and how often an item repeats the one before, sorted
// by those measures and handed out by measure level. Used by one thread at a
// time; the random selections draw from the global generator.
class Permutation
{
public:
    static constexpr int kMaxItems = 10;

    // One stored ordering.
    struct Record
    {
        // Classes of the ordering's items, 4 bits each, first position in
        // the highest used nibble.
        uint64_t key;
        // Lexicographic rank among the permutations of 1..N.
        int32_t rank;
        // p[N] - p[1].
        int16_t signedStepSum;
        // Sum of |p[l] - p[l-1]|.
        int16_t stepSum;
        // Places whose item value equals the one before.
        int16_t repetitions;
    };

    Permutation();
    ~Permutation();

    // N items 1..N. -1 (object unchanged) for N outside 0..10, else 0; the
    // stored orderings are cleared.
    int SetN(int count);
    // N items copied from values. -1 (object unchanged) for N outside 0..10
    // or a missing list, else 0; the stored orderings are cleared.
    int SetAsList(int count, const int* values);

    // Visits all N! orderings, stores one per distinct item sequence and
    // sorts them: signed step sum >= 0 first by step sum ascending, then the
    // others by step sum descending, ties by rank. With growing set only
    // orderings in which every item is at most one above all before it are
    // stored. Allocates: up to 10! records.
    void GenerateAndSort(bool growing);

    int CountPermutations() const { return static_cast<int>(m_order.size()); }
    // The ordering at a sorted index as N item values into out; nothing for
    // an index out of range.
    void Select(int index, int* out) const;

    int CountKValues() const { return m_maxStepSum - m_minStepSum + 1; }
    int CountForK(int level) const;
    void SelectForK(int level, int index, int* out) const;
    void SelectForKRandomly(int level, int* out) const;

    int CountRepetitionValues() const { return m_maxRepetitions - m_minRepetitions + 1; }
    int CountForRepetition(int level) const;
    void SelectForRepetion(int level, int index, int* out) const;
    // The level is clamped to the largest repetition level first.
    void SelectForRepetitionRandomly(int level, int* out) const;

    int Count() const { return m_count; }
    int Total() const { return m_total; }
    bool HasEqualValues() const { return m_hasEqualValues != 0; }
    const Record* RecordAt(int index) const;

private:
    void Clear();
    // Sorted index of the index-th record whose field equals the level.
    int FindAtLevel(bool byStepSum, int64_t value, int index) const;
    int CountAtLevel(bool byStepSum, int64_t value) const;

    int32_t m_count = 0;
    int32_t m_total = 0;
    int32_t m_minStepSum = 0;
    int32_t m_maxStepSum = 0;
    int32_t m_minRepetitions = 0;
    int32_t m_maxRepetitions = 0;
    int32_t m_values[16] = {};
    int32_t m_classes[16] = {};
    uint8_t m_hasEqualValues = 0;
    std::vector<Record> m_records;
    // Indices into m_records in sorted order.
    std::vector<uint32_t> m_order;
};
