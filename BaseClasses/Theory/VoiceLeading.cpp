// BasicChord: voice leading. The distance between two chords is the movement
// of their voiced notes; the strategies below pick for a chord the octave and
// built-in voicing that move least from a previous chord or reach a target,
// and the chord magnet keeps the chord's own octave and voicing aside while
// it is on.
#include "BasicChord.h"

#include "Scale.h"
#include "TArray.h"

namespace
{

// Built-in voicing texts. Kind 5 has two texts: the strategies that follow
// the highest note (and the magnet) use the first, the bass strategy and
// SetInversion the second.
const char* const kFirstInversion = "1ST INV@1;0;0$1;0;0;0$1;0;0;0;0$1;0;0;0;0;0$1;0;0;0;0;0;0";
const char* const kSecondInversion = "2ND INV@1;1;0$1;1;0;0$1;1;0;0;0$1;1;0;0;0;0$1;1;0;0;0;0;0";
const char* const kThirdUp = "3RD UP@0;1;0$0;1;0;0$0;1;0;0;0$0;1;0;0;0;0$0;1;0;0;0;0;0";
const char* const kThirdInversion = "3RD INV@1;1;1$1;1;1;0$1;1;1;0;0$1;1;1;0;0;0$1;1;1;0;0;0;0";
const char* const kFourthInversionFirst = "4TH INV@1;1;1;1$1;1;1;1;0$1;1;1;1;0;0$1;1;1;1;0;0;0";
const char* const kFourthInversionSecond =
    "4TH INV@1;1;1$1;1;1;1$1;1;1;1;0$1;1;1;1;0;0$1;1;1;1;0;0;0";
const char* const kDropThird = "DROP 3RD@0;-1;0$0;-1;0;0$0;-1;0;0;0$0;-1;0;0;0;0$0;-1;0;0;0;0;0";
const char* const kFifthInversion = "5TH INV@1;1;1$1;1;1;1$1;1;1;1;1$1;1;1;1;1;0$1;1;1;1;1;0;0";

constexpr int kBestCostStart = 100000000;
constexpr int kHighestOctave = 7;
// Voicings are kept inside this range by the strategies that follow a
// previous chord.
constexpr int kRangeLow = 48;
constexpr int kRangeHigh = 72;

struct Candidate
{
    int kind;         // 0 no inversion, 30 the drop voicing, else the inversion number
    const char* text; // null for kind 0
    int minNotes;     // the candidate is tried only for chords with this many notes
};

enum class Cost
{
    HighestToTarget,
    BassMovement,
    HighestMovement,
    Distance,
};

struct SearchSpec
{
    const Candidate* candidates;
    int count;
    Cost cost;
    bool range;
    short target;         // HighestToTarget
    BasicChord* previous; // the movement costs
};

int Abs(int x)
{
    return x < 0 ? -x : x;
}

void ClearVoicing(BasicChord& chord)
{
    chord.ResetInversion();
}

// Runs the octave and candidate search; true with the best octave and
// candidate found, false when every candidate was skipped. The chord is left
// as the last candidate made it.
bool Search(BasicChord& chord, Scale* scale, const SearchSpec& plan, int& bestOctave,
            const Candidate*& best)
{
    ClearVoicing(chord);
    chord.octave = 0;
    int bestCost = kBestCostStart;
    bestOctave = -1;
    best = nullptr;
    for (int octave = 0; octave <= kHighestOctave; ++octave)
    {
        for (int i = 0; i < plan.count; ++i)
        {
            const Candidate& candidate = plan.candidates[i];
            if (chord.noteCount < candidate.minNotes)
                continue;
            chord.octave = octave;
            if (candidate.text == nullptr)
                ClearVoicing(chord);
            else
                chord.SetUniversalVoicingButRenderDuplicatedNotes(PString(candidate.text));
            chord.RenderNotes(scale);
            const int count = chord.voicedCount;
            // Without sounding notes there is no lowest or highest note to
            // measure; such a candidate cannot win.
            if (count <= 0 && plan.cost != Cost::Distance)
                continue;
            const int lowest = count > 0 ? chord.voicedNotes[0] : 0;
            const int highest = count > 0 ? chord.voicedNotes[count - 1] : 0;
            if (plan.range && (count <= 0 || lowest < kRangeLow || highest > kRangeHigh))
                continue;
            int cost = 0;
            switch (plan.cost)
            {
            case Cost::HighestToTarget:
                cost = Abs(highest - plan.target);
                break;
            case Cost::BassMovement:
                cost = Abs(plan.previous->voicedNotes[0] - lowest);
                break;
            case Cost::HighestMovement:
                cost = Abs(plan.previous->voicedNotes[plan.previous->voicedCount - 1] - highest);
                break;
            case Cost::Distance:
                cost = BasicChord::GetChordDistance(&chord, plan.previous, nullptr);
                break;
            }
            if (cost < bestCost)
            {
                bestCost = cost;
                bestOctave = octave;
                best = &candidate;
            }
        }
    }
    return best != nullptr;
}

// After a search: the best octave and candidate in their single form, or no
// octave and no inversion when nothing qualified. The chord is not rendered
// again; callers render it before using its notes.
void ApplyBest(BasicChord& chord, bool found, int bestOctave, const Candidate* best)
{
    if (!found)
    {
        chord.octave = -1;
        ClearVoicing(chord);
        return;
    }
    chord.octave = bestOctave;
    if (best->text == nullptr)
        ClearVoicing(chord);
    else
        chord.SetUniversalVoicing(PString(best->text));
}

// The best voicing of the plan, or no voicing (octave -1) when none fits.
void SearchAndApply(BasicChord& chord, Scale* scale, const SearchSpec& plan)
{
    int bestOctave;
    const Candidate* best;
    const bool found = Search(chord, scale, plan, bestOctave, best);
    ApplyBest(chord, found, bestOctave, best);
}

// The previous chord of the strategies must have sounding notes to measure.
bool HasVoicedNotes(const BasicChord* chord)
{
    return chord != nullptr && chord->voicedCount > 0;
}

const Candidate kHighestNoteCandidates[] = {
    {0, nullptr, 0},         {1, kFirstInversion, 0},       {2, kSecondInversion, 0},
    {4, kThirdInversion, 4}, {5, kFourthInversionFirst, 5},
};
const Candidate kBassCandidates[] = {
    {0, nullptr, 0},         {1, kFirstInversion, 0},        {2, kSecondInversion, 0},
    {4, kThirdInversion, 4}, {5, kFourthInversionSecond, 5},
};
const Candidate kDistanceCandidates[] = {
    {0, nullptr, 0},     {1, kFirstInversion, 0}, {2, kSecondInversion, 0},      {3, kThirdUp, 0},
    {30, kDropThird, 0}, {4, kThirdInversion, 4}, {5, kFourthInversionFirst, 5},
};

// Up to this many complete choices are measured for lists of unequal
// length. Real voicings finish far below it thanks to the bounds; the limit
// only stops pathological lists (many equal notes in 32 voices) from
// running for minutes, and then the best pair found so far stands.
constexpr long kMaxChoices = 4000000;

struct ChoiceSearch
{
    const short* shorter;
    int k;
    const short* longer;
    int m;
    int bestTotal;
    int bestSigned;
    long visited;
};

// Lexicographic walk over the choices of k positions out of m, with the
// replacement rule of the movement measure: a choice replaces the best only
// when its total is at most the best total and its |signed sum| is strictly
// below the best one. The best total never grows and the best |signed sum|
// shrinks with every replacement, so a subtree whose smallest possible total
// exceeds the best total, or whose signed sums cannot come closer to zero,
// holds no replacement and is skipped without changing the result.
void Walk(ChoiceSearch& s, int j, int from, int total, int signedSum)
{
    if (s.visited >= kMaxChoices)
        return;
    if (j == s.k)
    {
        ++s.visited;
        if (total <= s.bestTotal && Abs(signedSum) < Abs(s.bestSigned))
        {
            s.bestTotal = total;
            s.bestSigned = signedSum;
        }
        return;
    }
    const int last = s.m - (s.k - j); // the highest position left for index j
    // Bounds over the remaining indices j..k-1: each may take any position
    // from `from + (i - j)` to `m - (k - i)`.
    int minTotal = total;
    int minSigned = signedSum;
    int maxSigned = signedSum;
    for (int i = j; i < s.k; ++i)
    {
        int lo = 1 << 30;
        int sLo = 1 << 30;
        int sHi = -(1 << 30);
        for (int c = from + (i - j); c <= s.m - (s.k - i); ++c)
        {
            const int d = s.longer[c] - s.shorter[i];
            lo = Abs(d) < lo ? Abs(d) : lo;
            sLo = d < sLo ? d : sLo;
            sHi = d > sHi ? d : sHi;
        }
        minTotal += lo;
        minSigned += sLo;
        maxSigned += sHi;
    }
    if (minTotal > s.bestTotal)
        return;
    const int bound = Abs(s.bestSigned);
    if (minSigned >= bound || maxSigned <= -bound)
        return;
    for (int c = from; c <= last; ++c)
    {
        const int d = s.longer[c] - s.shorter[j];
        Walk(s, j + 1, c + 1, total + Abs(d), signedSum + d);
        if (s.bestSigned == 0)
            return; // nothing can replace a signed sum of 0
    }
}

} // namespace

int CalculateDifferenceBetweenLists(TArray<short>& a, TArray<short>& b, int* signedSum)
{
    const int countA = a.CountItems();
    const int countB = b.CountItems();
    if (countA == countB)
    {
        int total = 0;
        int sum = 0;
        for (int i = 0; i < countA; ++i)
        {
            const int d = b.Items()[i] - a.Items()[i];
            total += Abs(d);
            sum += d;
        }
        if (signedSum != nullptr)
            *signedSum = sum;
        return total;
    }
    const bool aShorter = countA < countB;
    ChoiceSearch s;
    s.shorter = aShorter ? a.Items() : b.Items();
    s.k = aShorter ? countA : countB;
    s.longer = aShorter ? b.Items() : a.Items();
    s.m = aShorter ? countB : countA;
    if (s.k == 0)
    {
        if (signedSum != nullptr)
            *signedSum = 0;
        return 0;
    }
    s.bestTotal = 1 << 30;
    s.bestSigned = 1 << 30;
    s.visited = 0;
    Walk(s, 0, 0, 0, 0);
    if (signedSum != nullptr)
        *signedSum = s.bestSigned;
    return s.bestTotal;
}

int BasicChord::GetChordDistance(BasicChord* x, BasicChord* y, int* signedSum)
{
    if (x == nullptr || y == nullptr)
    {
        if (signedSum != nullptr)
            *signedSum = 0;
        return 0;
    }
    TArray<short> a(x->voicedNotes, x->voicedCount > 0 ? x->voicedCount : 0);
    TArray<short> b(y->voicedNotes, y->voicedCount > 0 ? y->voicedCount : 0);
    return CalculateDifferenceBetweenLists(a, b, signedSum);
}

void BasicChord::ActivateMagnet(bool on, BasicChord* previous, Scale* scale)
{
    if (!on)
    {
        if (savedOctave > kMagnetOff)
        {
            octave = savedOctave;
            savedOctave = kMagnetOff;
            SetUniversalVoicing(savedVoicingText);
        }
        return;
    }
    // Already on, or nothing to follow: the chord keeps what it has.
    if (savedOctave > kMagnetOff || previous == nullptr)
        return;
    savedOctave = octave;
    savedVoicingText = voicingText;
    const SearchSpec plan{kDistanceCandidates,
                          static_cast<int>(sizeof(kDistanceCandidates) / sizeof(Candidate)),
                          Cost::Distance,
                          false,
                          0,
                          previous};
    int bestOctave;
    const Candidate* best;
    if (Search(*this, scale, plan, bestOctave, best))
    {
        ApplyBest(*this, true, bestOctave, best);
        return;
    }
    octave = savedOctave;
    savedOctave = kMagnetOff;
    SetUniversalVoicing(savedVoicingText);
}

void BasicChord::SetInversion(int number, Scale* scale)
{
    ResetInversion();
    octave = -1;
    const char* text = nullptr;
    switch (number)
    {
    case 1:
        text = kFirstInversion;
        break;
    case 2:
        text = kSecondInversion;
        break;
    case 3:
        text = kThirdInversion;
        break;
    case 4:
        text = kFourthInversionSecond;
        break;
    case 5:
        text = kFifthInversion;
        break;
    default:
        break;
    }
    if (text != nullptr)
        SetUniversalVoicingButRenderDuplicatedNotes(PString(text));
    RenderNotes(scale);
}

void BasicChord::SetInversionToHighestNote(short target, Scale* scale)
{
    const SearchSpec plan{kHighestNoteCandidates,
                          static_cast<int>(sizeof(kHighestNoteCandidates) / sizeof(Candidate)),
                          Cost::HighestToTarget,
                          false,
                          target,
                          nullptr};
    SearchAndApply(*this, scale, plan);
}

void BasicChord::SetInversionMinimizeBassMovement(BasicChord* previous, Scale* scale)
{
    if (previous == nullptr)
        return;
    previous->RenderNotes(scale);
    if (!HasVoicedNotes(previous))
        return;
    const SearchSpec plan{kBassCandidates,
                          static_cast<int>(sizeof(kBassCandidates) / sizeof(Candidate)),
                          Cost::BassMovement,
                          true,
                          0,
                          previous};
    SearchAndApply(*this, scale, plan);
}

void BasicChord::SetInversionMinimizeHighestNoteMovement(BasicChord* previous, Scale* scale)
{
    if (previous == nullptr)
        return;
    previous->RenderNotes(scale);
    if (!HasVoicedNotes(previous))
        return;
    const SearchSpec plan{kHighestNoteCandidates,
                          static_cast<int>(sizeof(kHighestNoteCandidates) / sizeof(Candidate)),
                          Cost::HighestMovement,
                          true,
                          0,
                          previous};
    SearchAndApply(*this, scale, plan);
}

void BasicChord::SetInversionMinimizeNoteDistances(BasicChord* previous, Scale* scale)
{
    if (previous == nullptr)
        return;
    previous->RenderNotes(scale);
    const SearchSpec plan{kDistanceCandidates,
                          static_cast<int>(sizeof(kDistanceCandidates) / sizeof(Candidate)),
                          Cost::Distance,
                          true,
                          0,
                          previous};
    SearchAndApply(*this, scale, plan);
}

void BasicChord::AutoSetBassNoteAfterVoicingChange(Scale* scale)
{
    if (use_slash_note_for_voicings == 0)
        return;
    GetUniversalVoicing(); // an inversion without text becomes "Custom@..."
    SetUniversalVoicingButRenderDuplicatedNotes(voicingText);
    RenderNotes(scale);
    if (voicedCount > 0)
    {
        int lowest = voicedNotes[0] % 12;
        if (lowest < 0)
            lowest += 12;
        if (!degreeForm)
        {
            bass = static_cast<int16_t>(lowest == root ? -1 : lowest);
            bassAlteration = 0;
        }
        else if (scale != nullptr)
        {
            int rootPc = scale->ConvertScaleDegreeToAbsoluteNote(root, rootAlteration, false) % 12;
            if (rootPc < 0)
                rootPc += 12;
            if (lowest == rootPc)
            {
                bass = -1;
                bassAlteration = 0;
            }
            else
            {
                signed char alteration = 0;
                bass = static_cast<int16_t>(
                    scale->GetDegreeOf(static_cast<short>(lowest), &alteration));
                bassAlteration = alteration;
            }
        }
    }
    GetUniversalVoicing();
    SetUniversalVoicing(voicingText);
    RenderNotes(scale);
}
