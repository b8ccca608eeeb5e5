// Fitting a registered rhythm generator to a note count. Families whose
// count follows from their rows get their settings computed; the others are
// searched by running a copy of the registered generator (registered
// defaults, not the target's rows) on one trial instance, keeping the
// earliest trial that reaches the count with the fewest extra notes.
#include "PhraseController.h"

#include "PSystemTime.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "SuperRhythm.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{

constexpr float kBeat = 256.0f;

// Simple Divisions: ticks by menu index. The triplet entries are not tried
// and the bar entries after the table never are.
constexpr int kSimpleIntervals[19] = {1024, 768, 680, 512, 384, 340, 256, 192, 170, 128,
                                      96,   85,  64,  48,  42,  32,  24,  21,  16};
constexpr bool IsTripletIndex(int index)
{
    return index == 2 || index == 5 || index == 8 || index == 11 || index == 14 || index == 17;
}

// Schillinger's Interference, family by family: the three durations and how
// many phases each pulse counts through. Phases count like digits, phase1
// slowest; 72 groups in all.
struct SchillingerFamily
{
    int duration[3];
    int phases[3];
};
constexpr SchillingerFamily kSchillingerFamilies[] = {
    {{3, 2, 0}, {3, 2, 1}}, {{4, 3, 0}, {4, 3, 1}}, {{4, 3, 2}, {4, 3, 2}}, {{5, 2, 0}, {5, 2, 1}},
    {{5, 3, 0}, {5, 3, 1}}, {{5, 3, 2}, {1, 1, 1}}, {{5, 4, 0}, {1, 1, 1}}, {{5, 4, 2}, {1, 1, 1}},
    {{5, 4, 3}, {1, 1, 1}}, {{7, 2, 0}, {1, 1, 1}},
};
// Pulse widths 1/4 .. 1/64; the triplet widths are not tried.
constexpr int kSchillingerWidths = 5;

constexpr int kPolyDivisions[19][3] = {
    {3, 2, 1}, {4, 3, 1}, {5, 2, 1}, {5, 3, 1}, {5, 4, 1}, {5, 4, 3}, {6, 4, 1},
    {6, 4, 5}, {8, 3, 1}, {8, 5, 1}, {8, 6, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1},
    {4, 1, 1}, {5, 1, 1}, {6, 1, 1}, {7, 1, 1}, {8, 1, 1},
};
constexpr int kPolyBeats[16] = {4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Smooth Rhythm (shortest, longest) menu pairs.
constexpr int kSmoothPairs[10][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3},
                                     {3, 4}, {4, 4}, {4, 5}, {5, 5}, {0, 1}};
constexpr int kSmoothTrialsPerPair = 1000;
constexpr uint64_t kLow48Bits = (uint64_t{1} << 48) - 1;

// Euclidean Rhythm: rows, and the searched step counts 1..kEuclidMaxSteps.
constexpr int kEuclidSteps = 0;
constexpr int kEuclidDensity = 1;
constexpr int kEuclidDivision = 4;
constexpr int kEuclidMaxSteps = 31;

// The earliest trial with the fewest notes beyond the wanted count.
struct BestFit
{
    explicit BestFit(int n) : wanted(n) {}

    // true when this trial became the best; a later trial must do strictly
    // better to replace an earlier one.
    bool Offer(int count)
    {
        if (count < wanted)
            return false;
        const int fit = count - wanted;
        if (found && fit >= best)
            return false;
        best = fit;
        found = true;
        return true;
    }

    int wanted;
    int best = 0;
    bool found = false;
};

// Row k of c := v, as a constant; a target without that row (a damaged
// record) is not written at a clamped index instead.
void SetRow(PhraseController* c, int k, float v)
{
    if (k >= 0 && k < c->CountRows())
        c->rows.ItemAt(k).value = v;
}

// The trial generator and instance of one fit, reused by every trial.
class TrialRunner
{
public:
    TrialRunner(const PString& name, int length, controller_parameters* bag)
        : m_generator(PhraseController::CreateRhythmGenerator(name.String())), m_instance(nullptr),
          m_bag(bag)
    {
        m_instance.SetLength(length);
        // An unregistered name comes back as a manual generator, which has
        // none of the rows searched.
        m_usable =
            m_generator != nullptr && m_generator->name == name && m_generator->CountRows() > 0;
    }

    bool Usable() const { return m_usable; }
    void Set(int k, float v) { SetRow(m_generator.get(), k, v); }
    phrase_control& Row(int k) { return m_generator->rows.ItemAt(k); }

    // One generator run; the count of events in the instance's rhythm.
    int Run()
    {
        m_generator->Apply2(&m_instance, m_bag);
        return m_instance.def.rhythmList.CountEvents();
    }

private:
    std::unique_ptr<PhraseController> m_generator;
    PhraseInstance m_instance;
    controller_parameters* m_bag;
    bool m_usable = false;
};

void FitSimpleDivisions(PhraseController* target, int length, int n, controller_parameters*)
{
    BestFit best(n);
    int bestIndex = 0;
    for (int index = 0; index < 19; index++)
    {
        if (!IsTripletIndex(index) && best.Offer(length / kSimpleIntervals[index]))
            bestIndex = index;
    }
    SetRow(target, 0, static_cast<float>(bestIndex));
}

void FitToggleDivisions(PhraseController* target, int length, int n, controller_parameters* bag)
{
    TrialRunner trial(target->name, length, bag);
    if (!trial.Usable())
        return;
    BestFit best(n);
    int bestMask = 0;
    for (int mask = 1; mask <= 255; mask++)
    {
        trial.Set(0, static_cast<float>(mask));
        if (best.Offer(trial.Run()))
            bestMask = mask;
    }
    if (best.found)
        SetRow(target, 0, static_cast<float>(bestMask));
}

void FitSchillinger(PhraseController* target, int length, int n, controller_parameters* bag)
{
    TrialRunner trial(target->name, length, bag);
    if (!trial.Usable())
        return;
    BestFit best(n);
    int bestGroup[6] = {};
    int bestWidth = 0;
    for (const SchillingerFamily& family : kSchillingerFamilies)
    {
        for (int p1 = 0; p1 < family.phases[0]; p1++)
            for (int p2 = 0; p2 < family.phases[1]; p2++)
                for (int p3 = 0; p3 < family.phases[2]; p3++)
                {
                    const int group[6] = {family.duration[0], p1, family.duration[1], p2,
                                          family.duration[2], p3};
                    for (int k = 0; k < 6; k++)
                        trial.Set(k, static_cast<float>(group[k]));
                    for (int width = 0; width < kSchillingerWidths; width++)
                    {
                        trial.Set(6, static_cast<float>(width));
                        if (!best.Offer(trial.Run()))
                            continue;
                        std::memcpy(bestGroup, group, sizeof group);
                        bestWidth = width;
                    }
                }
    }
    if (!best.found)
        return;
    for (int k = 0; k < 6; k++)
        SetRow(target, k, static_cast<float>(bestGroup[k]));
    SetRow(target, 6, static_cast<float>(bestWidth));
}

void FitPolyrhythm(PhraseController* target, int length, int n, controller_parameters* bag)
{
    TrialRunner trial(target->name, length, bag);
    if (!trial.Usable())
        return;
    BestFit best(n);
    int bestTriple = 0;
    int bestBeats = 0;
    for (int t = 0; t < 19; t++)
    {
        for (int k = 0; k < 3; k++)
            trial.Set(k, static_cast<float>(kPolyDivisions[t][k]));
        for (int b = 0; b < 16; b++)
        {
            trial.Set(3, static_cast<float>(kPolyBeats[b]));
            if (!best.Offer(trial.Run()))
                continue;
            bestTriple = t;
            bestBeats = b;
        }
    }
    if (!best.found)
        return;
    for (int k = 0; k < 3; k++)
        SetRow(target, k, static_cast<float>(kPolyDivisions[bestTriple][k]));
    SetRow(target, 3, static_cast<float>(kPolyBeats[bestBeats]));
}

// Notes per beat over length, in single precision as the rows hold it.
float NotesPerBeat(int n, int length)
{
    return static_cast<float>(n) / (static_cast<float>(length) / kBeat);
}

void FitGenericRhythm(PhraseController* target, int length, int n, controller_parameters*)
{
    // No notes fit into nothing; the rows would get an infinite density.
    if (length <= 0)
        return;
    const float x = NotesPerBeat(n, length);
    const float placement = x < 0.5f ? 0.0f : (x < 1.5f ? 1.0f : (x < 2.5f ? 2.0f : 3.0f));
    SetRow(target, 0, x);
    SetRow(target, 1, placement);
}

void FitProbabilisticRhythm(PhraseController* target, int length, int n, controller_parameters*)
{
    if (length <= 0)
        return;
    const float c = NotesPerBeat(n, length);
    float division = 0.0f;
    float density = 1.0f;
    if (c < 0.25f)
    {
        // Sparse: widen the slots until a slot is taken often enough.
        const float c2 = 2.0f * c;
        const float c4 = 2.0f * c2;
        if (c2 > 0.25f)
        {
            division = 3.0f;
            density = c2;
        }
        else if (c4 > 0.25f)
        {
            division = 5.0f;
            density = c4;
        }
        else
        {
            division = 7.0f;
            density = 2.0f * c4;
        }
    }
    else if (c < 0.75f)
    {
        division = 2.0f;
        density = c;
    }
    else
    {
        const float h = c / 2.0f;
        if (h < 0.75f)
        {
            division = 1.0f;
            density = h;
        }
        else
        {
            division = 0.0f;
            density = h / 2.0f < 0.75f ? h / 2.0f : 1.0f;
        }
    }
    SetRow(target, 0, division);
    SetRow(target, 1, density);
}

void SetEuclidean(PhraseController* target, int steps, int density, int division)
{
    SetRow(target, kEuclidDivision, static_cast<float>(division));
    SetRow(target, kEuclidSteps, static_cast<float>(steps));
    SetRow(target, kEuclidDensity, static_cast<float>(density));
}

void FitEuclidean(PhraseController* target, int length, int n, controller_parameters* bag)
{
    TrialRunner trial(target->name, length, bag);
    if (!trial.Usable())
        return;
    // The first guess: one step per wanted note on the coarsest grid that
    // has enough steps; taken only when it gives exactly n notes.
    const int q = length / 256;
    int steps = 0;
    int division = -1;
    for (int d = 0; d <= 2 && division < 0; d++)
    {
        if (n < q * (1 << d))
        {
            steps = q * (1 << d);
            division = d;
        }
    }
    if (division >= 0)
    {
        trial.Set(kEuclidDivision, static_cast<float>(division));
        trial.Set(kEuclidSteps, static_cast<float>(steps));
        trial.Set(kEuclidDensity, static_cast<float>(n));
        if (trial.Run() == n)
        {
            SetEuclidean(target, steps, n, division);
            return;
        }
    }

    BestFit best(n);
    int bestSteps = 0;
    int bestDensity = 0;
    int bestDivision = 0;
    for (int d = 0; d <= 2; d++)
    {
        trial.Set(kEuclidDivision, static_cast<float>(d));
        for (int i = 1; i <= kEuclidMaxSteps; i++)
        {
            trial.Set(kEuclidSteps, static_cast<float>(i));
            for (int m = 1; m < i; m++)
            {
                trial.Set(kEuclidDensity, static_cast<float>(m));
                if (!best.Offer(trial.Run()))
                    continue;
                bestSteps = i;
                bestDensity = m;
                bestDivision = d;
            }
        }
    }
    if (best.found)
        SetEuclidean(target, bestSteps, bestDensity, bestDivision);
}

// One seed word: a draw of the global generator plus the clock's low 48 bits.
uint64_t SmoothSeedWord()
{
    const uint64_t draw = rnd64bit();
    return draw + (static_cast<uint64_t>(p_system_time()) & kLow48Bits);
}

void FitSmoothRhythm(PhraseController* target, int length, int n, controller_parameters* bag)
{
    TrialRunner trial(target->name, length, bag);
    if (!trial.Usable())
        return;
    BestFit best(n);
    int bestPair = 0;
    int bestAllow = 0;
    rnd_context bestSeed{0, 0};
    for (int allow = 0; allow <= 1; allow++)
    {
        trial.Set(2, static_cast<float>(allow));
        for (int pair = 0; pair < 10; pair++)
        {
            trial.Set(0, static_cast<float>(kSmoothPairs[pair][0]));
            trial.Set(1, static_cast<float>(kSmoothPairs[pair][1]));
            for (int k = 0; k < kSmoothTrialsPerPair; k++)
            {
                rnd_context seed;
                seed.s0 = SmoothSeedWord();
                seed.s1 = SmoothSeedWord();
                trial.Row(0).rnd = seed;
                if (!best.Offer(trial.Run()))
                    continue;
                bestPair = pair;
                bestAllow = allow;
                // Read back after the run: a first word of 0 is reseeded
                // from the clock by the work function, and the target must
                // get the seed that made this rhythm.
                bestSeed = trial.Row(0).rnd;
            }
        }
    }
    if (!best.found)
        return;
    SetRow(target, 0, static_cast<float>(kSmoothPairs[bestPair][0]));
    SetRow(target, 1, static_cast<float>(kSmoothPairs[bestPair][1]));
    SetRow(target, 2, static_cast<float>(bestAllow));
    target->rows.ItemAt(0).rnd = bestSeed;
}

void FitSubdivision(PhraseController* target, int, int n, controller_parameters*)
{
    SetRow(target, 1, static_cast<float>(n - 1));
}

void FitRhythmLab(PhraseController* target, int length, int n, controller_parameters*)
{
    if (!target->super_rhythm)
    {
        target->super_rhythm = std::make_unique<SuperRhythm>();
        target->super_rhythm->SetLength(length);
    }
    target->super_rhythm->noteLimit = n;
}

// The families the fit knows, with the rows it writes (or reads back from
// the trial generator): a target lacking them, such as one read from a
// damaged record, is left alone rather than written at clamped indexes.
struct FitFamily
{
    const char* name;
    int rows;
    void (*fit)(PhraseController* target, int length, int n, controller_parameters* bag);
};
constexpr FitFamily kFitFamilies[] = {
    {"Subdivision", 2, FitSubdivision},
    {"Simple Divisions", 1, FitSimpleDivisions},
    {"Toggle Divisions", 1, FitToggleDivisions},
    {"Schillinger's Interference", 7, FitSchillinger},
    {"Polyrhythm", 4, FitPolyrhythm},
    {"Generic Rhythm", 2, FitGenericRhythm},
    {"Probabilistic Rhythm", 2, FitProbabilisticRhythm},
    {"Euclidean Rhythm", 5, FitEuclidean},
    {"Smooth Rhythm", 3, FitSmoothRhythm},
    {"Rhythm Lab", 0, FitRhythmLab},
};

} // namespace

void PhraseController::SetUpRhythmGeneratorForNoteCount(PhraseController* generator, int length,
                                                        int noteCount)
{
    if (generator == nullptr || generator->name == "Manual Editing")
        return;
    const int n = noteCount >= 2 ? noteCount : 1;
    controller_parameters bag;
    bag.SetupAsDefault();
    for (const FitFamily& family : kFitFamilies)
    {
        // Names compare exactly: "subdivision" is not fitted.
        if (generator->name == family.name)
        {
            if (generator->CountRows() >= family.rows)
                family.fit(generator, length, n, &bag);
            return;
        }
    }
}

void PhraseController::SetUpRhythmGeneratorForNoteCountWithRepetition(PhraseController* generator,
                                                                      int length, int noteCount,
                                                                      int repeatLength)
{
    if (generator == nullptr)
        return;
    if (length <= 256)
        length = 256;
    // A negative repeat would land in rhythm_length as a count of bars.
    if (repeatLength <= 0 || length < repeatLength)
    {
        SetUpRhythmGeneratorForNoteCount(generator, length, noteCount);
        return;
    }
    // Notes per repeat, rounded up; at least one.
    const double x = (repeatLength / 256.0) * noteCount / (length / 256.0);
    const double whole = std::floor(x);
    int d = static_cast<int>(x == whole ? whole : whole + 1.0);
    if (d == 0)
        d = 1;
    SetUpRhythmGeneratorForNoteCount(generator, repeatLength, d);
    generator->rhythm_length = repeatLength;
}
