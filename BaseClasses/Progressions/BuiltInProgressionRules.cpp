// The thirteen built-in rule sets as one constant table, walked by one
// routine. Rows of a set are stored in the order they are appended: start
// rules, end rules, then the rules group by group. Whole-number weights are
// the classical, default and pop sets, balanced once their rows are in; the
// modal sets already hold balanced-scale values and are kept as stored (the
// Mixolydian rules from IIIdim and IIIm7b5 peak at 0.66 on purpose).
#include "BuiltInProgressionRules.h"

#include "ChordProgressionRule.h"

#include <cstddef>
#include <iterator>

namespace
{

// A start row has an empty this chord, an end row an empty next chord.
struct Row
{
    // Points at a string literal, as does nextChord, so the text lives for the whole run and a row
    // needs no cleanup. The chord is held as plain text and is not checked against a list of legal
    // names here, so a misspelt degree compiles and simply becomes another chord.
    const char* thisChord;
    const char* nextChord;
    // The scale depends on the set. In the sets flagged as balanced the stored values are whole
    // numbers from 1 to 103; in the modal sets they run from 0.1 to 1. A value is therefore
    // comparable only with others of its own set, and a row copied from one kind of set to the
    // other has to be rescaled by hand.
    float weight;
};

// Describes one set as a contiguous slice of kRows. The slice starts at first and is starts + ends
// + rules long, with the three kinds in that order, so no row needs a tag saying which kind it is.
// A row's position alone decides which list BuildSet puts it in, and these counts have to change
// together with the table.
struct SetDesc
{
    // Copied into the finished set by BuildSet. The same title is repeated as a comment above the
    // set's rows in kRows, where the compiler can't compare the two, so a rename has to be made in
    // both places.
    const char* name;
    // Zero-based, and equal to the sum of the three counts of all earlier sets. The first set
    // holds 6 + 5 + 22 = 33 rows, so the second starts at 33; that one holds 6 + 5 + 25 = 36, so
    // the third starts at 69. Although it could be derived, it is stored so that BuildSet can jump
    // straight to a set, and SetsCoverRows keeps it honest.
    int first; // index of the set's first row in kRows
    // Number of leading rows that go to start_rules. Zero would be accepted and give an empty
    // list, since the loop that reads it then does nothing.
    int starts;
    // Number of rows after the start rows that go to end_rules. Moving a row over the border
    // between starts and ends means lowering one count and raising the other; the total stays the
    // same, so the compile-time check won't notice if this is forgotten.
    int ends;
    // Number of chord-to-chord rows, counted over all groups of the set and not per group. The
    // line breaks and groups in kRows are for the reader only; BuildSet sees one flat run.
    int rules;
    // True when the stored weights are raw and BalanceWeights has to run on the built set. It must
    // agree with the scale of the rows: set on a modal set, it would send values that are already
    // final through balancing again; cleared on a whole-number set, it would leave weights such as
    // 52 or 94 as they stand.
    bool balanced;
};

// One line per group of rows, as the sets are read and reviewed.
// clang-format off
constexpr Row kRows[] = {
    // "Mozart Major Scale Rules"
    {"", "I", 20}, {"", "IIm", 2}, {"", "IV", 8}, {"", "V", 10}, {"", "VIIdim", 10},
    {"", "VIm", 12},
    {"V", "", 20}, {"IV", "", 16}, {"IVm", "", 12}, {"VIIdim", "", 8}, {"VIm", "", 20},
    {"I", "VIm", 5}, {"I", "IV", 15}, {"I", "IIm", 13}, {"I", "VIIdim", 5}, {"I", "V", 52},
    {"IIm", "VIIdim", 18}, {"IIm", "V", 77},
    {"IIIm", "I", 67}, {"IIIm", "VIm", 33},
    {"IV", "I", 50}, {"IV", "IIm", 19}, {"IV", "VIIdim", 10}, {"IV", "V", 21},
    {"V", "I", 94}, {"V", "VIm", 4},
    {"VIm", "I", 9}, {"VIm", "IV", 14}, {"VIm", "IIm", 52}, {"VIm", "VIIdim", 4}, {"VIm", "V", 21},
    {"VIIdim", "I", 82}, {"VIIdim", "V", 16},
    // "Bach Major Scale Rules"
    {"", "I", 20}, {"", "IIm", 2}, {"", "IV", 8}, {"", "V", 10}, {"", "VIIdim", 10},
    {"", "VIm", 12},
    {"V", "", 20}, {"IV", "", 16}, {"IVm", "", 12}, {"VIIdim", "", 8}, {"VIm", "", 20},
    {"I", "VIm", 9}, {"I", "IV", 28}, {"I", "IIm", 15}, {"I", "VIIdim", 6}, {"I", "V", 41},
    {"IIm", "VIIdim", 25}, {"IIm", "V", 71},
    {"IIIm", "VIm", 32}, {"IIIm", "IV", 52}, {"IIIm", "V", 6},
    {"IV", "I", 22}, {"IV", "IIm", 13}, {"IV", "VIIdim", 23}, {"IV", "V", 39},
    {"V", "I", 82}, {"V", "VIm", 9}, {"V", "IV", 7},
    {"VIm", "I", 12}, {"VIm", "IV", 11}, {"VIm", "IIm", 30}, {"VIm", "VIIdim", 9}, {"VIm", "V", 33},
    {"VIIdim", "I", 91}, {"VIIdim", "V", 4}, {"VIIdim", "VIm", 3},
    // "Mozart Harmonic Minor Scale Rules"
    {"", "Im", 20}, {"", "IIdim", 2}, {"", "IVm", 16}, {"", "V", 10},
    {"V", "", 20}, {"IVm", "", 20}, {"VIIdim", "", 8},
    {"Im", "VI", 5}, {"Im", "IVm", 8}, {"Im", "IIdim", 9}, {"Im", "VIIdim", 11}, {"Im", "V", 67},
    {"IIdim", "V", 71}, {"IIdim", "VIIdim", 27},
    {"III", "IVm", 100},
    {"IVm", "Im", 43}, {"IVm", "IIdim", 10}, {"IVm", "VIIdim", 9}, {"IVm", "V", 39},
    {"V", "Im", 81}, {"V", "VI", 8}, {"V", "IVm", 5}, {"V", "VIIdim", 5},
    {"VI", "IVm", 19}, {"VI", "IIdim", 58}, {"VI", "VIIdim", 13}, {"VI", "V", 6},
    {"VIIdim", "Im", 74}, {"VIIdim", "V", 25},
    // "Bach Harmonic Minor Scale Rules"
    {"", "Im", 20}, {"", "IIdim", 2}, {"", "IVm", 16}, {"", "V", 10},
    {"V", "", 20}, {"IVm", "", 20}, {"VIIdim", "", 8},
    {"Im", "VI", 9}, {"Im", "IVm", 20}, {"Im", "IIdim", 18}, {"Im", "VIIdim", 12}, {"Im", "V", 41},
    {"IIdim", "V", 89}, {"IIdim", "VIIdim", 7},
    {"III", "Im", 6}, {"III", "VI", 31}, {"III", "IVm", 25}, {"III", "IIdim", 6},
    {"III", "VIIdim", 13}, {"III", "V", 19},
    {"IVm", "Im", 22}, {"IVm", "IIdim", 14}, {"IVm", "VIIdim", 15}, {"IVm", "V", 48},
    {"V", "Im", 80}, {"V", "VI", 10}, {"V", "IVm", 6},
    {"VI", "IVm", 14}, {"VI", "IIdim", 54}, {"VI", "VIIdim", 8}, {"VI", "V", 19},
    {"VIIdim", "Im", 81}, {"VIIdim", "V", 15},
    // "Default Major Scale Rules"
    {"", "I", 10}, {"", "IIm", 1}, {"", "Imaj7", 3}, {"", "IV", 4}, {"", "IVmaj7", 3}, {"", "V", 5},
    {"", "V7", 5}, {"", "VIm", 6},
    {"V", "", 10}, {"IV", "", 8}, {"IVm", "", 6}, {"V7", "", 4}, {"VIm", "", 10},
    {"I", "IIm", 5}, {"I", "IIIm", 3}, {"I", "IV", 10}, {"I", "V", 10}, {"I", "VIm", 9},
    {"Imaj7", "IIm7", 5}, {"Imaj7", "IVmaj7", 5}, {"Imaj7", "VIm7", 6},
    {"IIm", "V", 10}, {"IIm", "IIIm", 5}, {"IIm", "IV", 5}, {"IIm", "V7", 6}, {"IIm", "VIIm7b5", 3},
    {"IIm7", "IV", 5}, {"IIm7", "IVmaj7", 5}, {"IIm7", "V7", 10},
    {"IIIm", "VIm", 10}, {"IIIm", "IV", 10}, {"IIIm", "IVmaj7", 5}, {"IIIm", "I", 1},
    {"IIIm7", "I", 3}, {"IIIm7", "IVmaj7", 5}, {"IIIm7", "VIm7", 10},
    {"IV", "IIm", 5}, {"IV", "V", 10}, {"IV", "I", 9}, {"IV", "V7", 8}, {"IV", "VIIm7b5", 3},
    {"IVmaj7", "IIIm7", 1}, {"IVmaj7", "V", 5}, {"IVmaj7", "V7", 5}, {"IVmaj7", "VIm7", 5},
    {"IVmaj7", "VIIm7b5", 10},
    {"V", "I", 10}, {"V", "IIIm", 1}, {"V", "IV", 8}, {"V", "VIm", 4},
    {"V7", "I", 10}, {"V7", "Imaj7", 5}, {"V7", "IIm7", 1}, {"V7", "IIIm7", 1},
    {"VIm", "IIIm", 2}, {"VIm", "IV", 10}, {"VIm", "V", 5}, {"VIm", "I", 8},
    {"VIm7", "IIm7", 8}, {"VIm7", "IVmaj7", 8},
    {"VIIdim", "I", 10},
    {"VIIm7b5", "I", 5}, {"VIIm7b5", "V7", 10},
    // "Default Minor Scale Rules"
    {"", "Im", 10}, {"", "IIdim", 1}, {"", "IVm", 8}, {"", "Vm", 5},
    {"Vm", "", 10}, {"IVm", "", 10}, {"VII", "", 4},
    {"Im", "IIdim", 1}, {"Im", "III", 10}, {"Im", "IVm", 10}, {"Im", "Vm", 10}, {"Im", "VI", 10},
    {"Im", "VII", 10},
    {"IIdim", "Vm", 10}, {"IIdim", "VII", 3},
    {"III", "IVm", 4}, {"III", "VI", 10},
    {"IVm", "Vm", 10}, {"IVm", "IIdim", 5}, {"IVm", "VII", 3}, {"IVm", "Im", 10},
    {"Vm", "Im", 10}, {"Vm", "VI", 4},
    {"VI", "IIdim", 10}, {"VI", "Vm", 4},
    {"VII", "Im", 10}, {"VII", "Vm", 4},
    // "Pop Major Scale Rules"
    {"", "I", 92}, {"", "I7", 3}, {"", "I9", 1}, {"", "Imaj7", 16}, {"", "Imaj9", 2},
    {"", "IIm", 3}, {"", "IIm7", 2}, {"", "IV", 3}, {"", "V", 3}, {"", "V7", 2}, {"", "VIm", 1},
    {"", "VIIm7b5", 1},
    {"I", "", 23}, {"I7", "", 1}, {"II", "", 1}, {"II7", "", 1}, {"II9", "", 1}, {"IIm", "", 3},
    {"IIm7", "", 2}, {"IImaj7", "", 1}, {"bIII", "", 2}, {"bIII7", "", 2}, {"bIIImaj7", "", 3},
    {"IIIm", "", 4}, {"IIIm7", "", 4}, {"IIIm9", "", 1}, {"IV", "", 11}, {"IV7", "", 1},
    {"IVmaj7", "", 3}, {"V", "", 18}, {"V13", "", 1}, {"V7", "", 23}, {"V9", "", 4}, {"VIm", "", 2},
    {"VIm7", "", 1}, {"VIIm", "", 2}, {"VIIm7b5", "", 14},
    {"I", "Imaj9", 2}, {"I", "bII", 1}, {"I", "bIIdim7", 1}, {"I", "II7", 2}, {"I", "IIm", 6},
    {"I", "IIm7", 5}, {"I", "IIm9", 1}, {"I", "bIII", 4}, {"I", "bIII7", 2}, {"I", "bIIImaj7", 1},
    {"I", "IIIm", 13}, {"I", "IIIm7", 10}, {"I", "IV", 16}, {"I", "IVadd9", 1}, {"I", "IVm", 1},
    {"I", "IVmaj7", 4}, {"I", "V", 6}, {"I", "V7", 3}, {"I", "VI7", 1}, {"I", "VIm", 6},
    {"I", "VIm7", 5}, {"I", "VIm9", 1}, {"I", "VImadd9", 1}, {"I", "VIIm7b5", 1},
    {"I7", "bII7", 1}, {"I7", "bIII7", 1}, {"I7", "IV7", 1},
    {"I9", "bII9", 1},
    {"Idim", "I7", 1},
    {"Imaj7", "bIImaj7", 1}, {"Imaj7", "IIm7", 2}, {"Imaj7", "IIIm7", 5}, {"Imaj7", "IIIm9", 1},
    {"Imaj7", "IV", 6}, {"Imaj7", "IVmaj7", 2}, {"Imaj7", "IVmaj9", 1}, {"Imaj7", "V7", 1},
    {"Imaj7", "VIm7", 2},
    {"Imaj9", "IIm7", 1}, {"Imaj9", "IIIm7", 2}, {"Imaj9", "VIm7", 1},
    {"bII", "II", 1},
    {"bII7", "II7", 1},
    {"bII9", "II9", 1},
    {"bIIdim7", "IIm", 1},
    {"bIImaj7", "IImaj7", 1},
    {"II7", "V", 1}, {"II7", "V7", 1},
    {"IIm", "I", 1}, {"IIm", "IIIm", 1}, {"IIm", "IV", 5}, {"IIm", "V", 6}, {"IIm", "V7", 3},
    {"IIm", "VIIm", 2}, {"IIm", "VIIm7b5", 4},
    {"IIm6", "V13", 1}, {"IIm6", "VIIm7b5", 2},
    {"IIm7", "I", 1}, {"IIm7", "IIIm7", 1}, {"IIm7", "IV", 2}, {"IIm7", "IVm7", 1},
    {"IIm7", "IVmaj7", 3}, {"IIm7", "V7", 5}, {"IIm7", "V9", 2}, {"IIm7", "VIIm", 1},
    {"IIm7", "VIIm7b5", 3},
    {"IIm9", "IIIm7", 1}, {"IIm9", "IVm7", 1}, {"IIm9", "IVmaj7", 1}, {"IIm9", "IVmaj9", 1},
    {"IIm9", "VIm7", 1}, {"IIm9", "VIIm7b5", 1},
    {"IImadd9", "V", 1},
    {"bIII", "I", 1}, {"bIII", "IV", 2}, {"bIII", "IVadd9", 1}, {"bIII", "V", 2}, {"bIII", "V7", 1},
    {"bIII7", "IV", 1}, {"bIII7", "IV7", 1}, {"bIII7", "V7", 1},
    {"IIIm", "IIm", 4}, {"IIIm", "IV", 2}, {"IIIm", "IVmaj7", 1}, {"IIIm", "V", 1},
    {"IIIm", "VIm", 5},
    {"IIIm7", "IIm", 1}, {"IIIm7", "IIm7", 3}, {"IIIm7", "IIm9", 2}, {"IIIm7", "IVmaj7", 1},
    {"IIIm7", "IVmaj9", 1}, {"IIIm7", "V7", 1}, {"IIIm7", "VIm7", 4}, {"IIIm7", "VIm9", 5},
    {"IIIm9", "IVmaj7", 1},
    {"IV", "I", 3}, {"IV", "IIm", 4}, {"IV", "IIm6", 1}, {"IV", "IIm7", 2}, {"IV", "IImadd9", 1},
    {"IV", "bIII", 4}, {"IV", "bIII7", 1}, {"IV", "IIIm", 1}, {"IV", "#IVdim7", 1}, {"IV", "V", 8},
    {"IV", "V7", 4}, {"IV", "VIIm", 1}, {"IV", "VIIm7b5", 5},
    {"IV7", "V7", 1},
    {"IVadd9", "IIm6", 1}, {"IVadd9", "bIII7", 1},
    {"IVm", "Idim", 1},
    {"IVm7", "IIm9", 1}, {"IVm7", "VIIm7b5", 2},
    {"IVmaj7", "I", 1}, {"IVmaj7", "bIII", 1}, {"IVmaj7", "bIIImaj7", 1}, {"IVmaj7", "IIIm7", 1},
    {"IVmaj7", "V7", 3}, {"IVmaj7", "V9", 1}, {"IVmaj7", "VIm7", 2}, {"IVmaj7", "VIIm7b5", 5},
    {"IVmaj9", "IIm9", 1}, {"IVmaj9", "V7", 2}, {"IVmaj9", "V9", 1},
    {"#IVdim7", "I", 1},
    {"V", "I", 3}, {"V", "IIm", 1}, {"V", "IIIm", 2}, {"V", "IIIm9", 1}, {"V", "IV", 4},
    {"V", "VIm", 1}, {"V", "VIIm", 1}, {"V", "VIIm7b5", 2},
    {"V7", "I", 8}, {"V7", "Imaj7", 2}, {"V7", "IIm7", 1}, {"V7", "bIIImaj7", 1},
    {"V7", "IIIm7", 2}, {"V7", "IV", 1},
    {"V9", "I", 1},
    {"VI7", "IIm", 1},
    {"VIm", "IIm", 4}, {"VIm", "IV", 4}, {"VIm", "V", 2}, {"VIm", "VIIm", 1},
    {"VIm7", "IIm7", 4}, {"VIm7", "IV", 1}, {"VIm7", "IVmaj7", 3}, {"VIm7", "IVmaj9", 1},
    {"VIm7", "V7", 2}, {"VIm7", "VIIm7b5", 2},
    {"VIm9", "IIm7", 1}, {"VIm9", "IIm9", 1}, {"VIm9", "IVm7", 1}, {"VIm9", "V", 1},
    {"VIm9", "V7", 1}, {"VIm9", "V9", 1},
    {"VImadd9", "IIm6", 1},
    {"VIIm", "I", 2}, {"VIIm", "Imaj7", 1}, {"VIIm", "V", 1},
    {"VIIm7b5", "I", 3}, {"VIIm7b5", "Imaj7", 2}, {"VIIm7b5", "V", 1}, {"VIIm7b5", "V7", 7},
    {"VIIm7b5", "VIm7", 1},
    // "Pop Minor Scale Rules"
    {"", "Im", 103}, {"", "Im7", 11}, {"", "IIm7b5", 5}, {"", "IVm", 4}, {"", "IVm7", 1},
    {"", "Vm", 2}, {"", "VIdim7", 1}, {"", "#VIIdim7", 2},
    {"I", "", 2}, {"Im", "", 16}, {"IIdim", "", 1}, {"IIm7b5", "", 8}, {"III", "", 3},
    {"IIImaj7", "", 2}, {"IVm", "", 4}, {"IVm7", "", 4}, {"V", "", 1}, {"V7", "", 24},
    {"V9", "", 1}, {"Vm", "", 14}, {"Vm7", "", 2}, {"VI", "", 2}, {"VImaj7", "", 3},
    {"VII", "", 16}, {"VII7", "", 7}, {"VIImaj7", "", 1}, {"#VIIdim7", "", 18},
    {"Im", "Im9", 1}, {"Im", "II7", 1}, {"Im", "IIdim", 1}, {"Im", "IIm7b5", 6}, {"Im", "III", 27},
    {"Im", "IIImaj7", 7}, {"Im", "IVm", 8}, {"Im", "IVm7", 6}, {"Im", "V", 1}, {"Im", "V7", 2},
    {"Im", "Vm", 3}, {"Im", "Vm7", 2}, {"Im", "VI", 21}, {"Im", "VIdim7", 1}, {"Im", "VImaj7", 4},
    {"Im", "VII", 8}, {"Im", "VII7", 2}, {"Im", "VII9", 1}, {"Im", "#VIIdim7", 1},
    {"Im7", "Im", 1}, {"Im7", "IIm7b5", 1}, {"Im7", "IIImaj7", 3}, {"Im7", "IIImaj9", 1},
    {"Im7", "IVm", 1}, {"Im7", "IVm7", 2}, {"Im7", "VII", 1}, {"Im7", "VII7", 2},
    {"Im9", "VII7", 1},
    {"II7", "Vm", 1},
    {"IIdim", "V7", 3}, {"IIdim", "Vm", 1}, {"IIdim", "VII", 3}, {"IIdim", "VII7", 1},
    {"IIdim", "#VIIdim7", 3},
    {"IIdim7", "Im", 1}, {"IIdim7", "IVdim7", 1},
    {"IIm7b5", "IVm", 1}, {"IIm7b5", "V7", 3}, {"IIm7b5", "Vm", 2}, {"IIm7b5", "Vm7", 2},
    {"IIm7b5", "VI", 1}, {"IIm7b5", "VImaj7", 2}, {"IIm7b5", "VII7", 2}, {"IIm7b5", "VIIm7b5", 1},
    {"IIm7b5", "#VIIdim7", 4},
    {"III", "IIm7b5", 3}, {"III", "IVm", 2}, {"III", "V7", 3}, {"III", "Vm", 10}, {"III", "VI", 5},
    {"III", "VII", 3}, {"III", "#VIIdim7", 4},
    {"IIImaj7", "IIm7b5", 2}, {"IIImaj7", "IVm7", 1}, {"IIImaj7", "Vm7", 6},
    {"IIImaj7", "VImaj7", 1}, {"IIImaj7", "VII7", 1}, {"IIImaj7", "VIImaj7", 1},
    {"IIImaj7", "#VIIdim7", 1},
    {"IIImaj9", "IVm7", 1},
    {"IVdim7", "Im", 1},
    {"IVm", "Im", 1}, {"IVm", "IIm7b5", 2}, {"IVm", "V7", 4}, {"IVm", "V9", 1}, {"IVm", "Vm", 3},
    {"IVm", "VI", 2}, {"IVm", "VII", 3}, {"IVm", "VII7", 3}, {"IVm", "#VIIdim7", 5},
    {"IVm7", "Im", 1}, {"IVm7", "IIm7b5", 2}, {"IVm7", "V7", 2}, {"IVm7", "Vm7", 1},
    {"IVm7", "VImaj7", 3}, {"IVm7", "VII7", 2},
    {"V7", "I", 1}, {"V7", "Im", 3}, {"V7", "IIm7b5", 1}, {"V7", "VII", 2}, {"V7", "#VIIdim7", 2},
    {"V9", "I", 1},
    {"Vm", "Im", 2}, {"Vm", "IIm7b5", 1}, {"Vm", "IVm", 2}, {"Vm", "IVm7", 1}, {"Vm", "VI", 6},
    {"Vm", "VII", 2}, {"Vm", "#VIIdim7", 2},
    {"Vm7", "IIm7b5", 1}, {"Vm7", "IVm7", 2}, {"Vm7", "VImaj7", 6},
    {"VI", "IIdim", 8}, {"VI", "III", 1}, {"VI", "IVm", 8}, {"VI", "V7", 6}, {"VI", "Vm", 5},
    {"VI", "VII", 6}, {"VI", "#VIIdim7", 2},
    {"VI7", "V7", 1},
    {"VI9", "V9", 1},
    {"VIdim7", "V7", 1}, {"VIdim7", "VImaj7", 1}, {"VIdim7", "#VIIdim7", 1},
    {"VImaj7", "IIdim", 3}, {"VImaj7", "IIm7b5", 2}, {"VImaj7", "III", 1}, {"VImaj7", "IIImaj7", 1},
    {"VImaj7", "IVm", 2}, {"VImaj7", "IVm7", 1}, {"VImaj7", "V7", 3}, {"VImaj7", "VIdim7", 1},
    {"VImaj7", "VII7", 1},
    {"VII", "III", 4}, {"VII", "IIImaj7", 1}, {"VII", "V7", 2}, {"VII", "Vm", 2}, {"VII", "VI", 3},
    {"VII7", "Im", 3}, {"VII7", "IIImaj7", 3}, {"VII7", "VI7", 1}, {"VII7", "VImaj7", 1},
    {"VII9", "VI9", 1},
    {"VIIm7b5", "Im7", 1},
    {"#VIIdim7", "Im", 3}, {"#VIIdim7", "IIdim7", 2}, {"#VIIdim7", "V7", 3}, {"#VIIdim7", "Vm", 1},
    // "Aeolian Minor Scale Rules v1"
    {"", "Im", 1}, {"", "Im7", 1}, {"", "III", 0.1f}, {"", "IIImaj7", 0.1f}, {"", "IVm", 0.4f},
    {"", "Vm", 0.2f}, {"", "VI", 0.33f}, {"", "VImaj7", 0.33f},
    {"Im", "", 1}, {"Im7", "", 0.75f}, {"III", "", 0.5f}, {"IVm", "", 0.5f}, {"IVm7", "", 0.5f},
    {"Vm", "", 0.33f}, {"Vm7", "", 0.33f}, {"VI", "", 0.5f}, {"VImaj7", "", 0.5f},
    {"VII", "", 0.1f}, {"VII7", "", 0.1f},
    {"Im", "Im7", 0.5f}, {"Im", "IIdim", 0.2f}, {"Im", "IIm7b5", 0.2f}, {"Im", "III", 0.5f},
    {"Im", "IIImaj7", 0.5f}, {"Im", "IVm", 1}, {"Im", "IVm7", 1}, {"Im", "Vm", 0.33f},
    {"Im", "Vm7", 0.33f}, {"Im", "VI", 0.8f}, {"Im", "VImaj7", 0.8f}, {"Im", "VII", 0.5f},
    {"Im", "VII7", 0.5f},
    {"Im7", "Im", 0.5f}, {"Im7", "IIdim", 0.2f}, {"Im7", "IIm7b5", 0.2f}, {"Im7", "III", 0.5f},
    {"Im7", "IIImaj7", 0.5f}, {"Im7", "IVm", 1}, {"Im7", "IVm7", 1}, {"Im7", "Vm7", 0.33f},
    {"Im7", "VI", 0.33f}, {"Im7", "VImaj7", 0.8f}, {"Im7", "VII", 0.8f}, {"Im7", "VII7", 0.5f},
    {"IIdim", "Im", 1}, {"IIdim", "Im7", 1}, {"IIdim", "IVm", 0.5f}, {"IIdim", "IVm7", 0.5f},
    {"IIdim", "VII", 0.66f}, {"IIdim", "VII7", 0.66f},
    {"IIm7b5", "Im", 1}, {"IIm7b5", "Im7", 1}, {"IIm7b5", "IVm", 0.5f}, {"IIm7b5", "IVm7", 0.5f},
    {"IIm7b5", "VII", 0.66f}, {"IIm7b5", "VII7", 0.66f},
    {"III", "Im", 0.8f}, {"III", "Im7", 0.8f}, {"III", "IVm", 1}, {"III", "IVm7", 1},
    {"III", "Vm", 0.33f}, {"III", "Vm7", 0.33f}, {"III", "VI", 1}, {"III", "VImaj7", 1},
    {"III", "VII", 0.33f}, {"III", "VII7", 0.33f},
    {"IIImaj7", "Im", 0.8f}, {"IIImaj7", "Im7", 0.8f}, {"IIImaj7", "IVm", 1},
    {"IIImaj7", "IVm7", 1}, {"IIImaj7", "Vm", 0.33f}, {"IIImaj7", "Vm7", 0.33f},
    {"IIImaj7", "VI", 1}, {"IIImaj7", "VImaj7", 1}, {"IIImaj7", "VII", 0.33f},
    {"IIImaj7", "VII7", 0.33f},
    {"IVm", "Im", 1}, {"IVm", "Im7", 1}, {"IVm", "IIdim", 0.33f}, {"IVm", "IIm7b5", 0.33f},
    {"IVm", "III", 0.33f}, {"IVm", "IIImaj7", 0.33f}, {"IVm", "Vm", 0.8f}, {"IVm", "Vm7", 0.8f},
    {"IVm", "VI", 0.66f}, {"IVm", "VImaj7", 0.66f}, {"IVm", "VII", 0.33f}, {"IVm", "VII7", 0.33f},
    {"IVm7", "Im", 1}, {"IVm7", "Im7", 1}, {"IVm7", "IIdim", 0.33f}, {"IVm7", "IIm7b5", 0.33f},
    {"IVm7", "III", 0.33f}, {"IVm7", "IIImaj7", 0.33f}, {"IVm7", "Vm", 0.8f}, {"IVm7", "Vm7", 0.8f},
    {"IVm7", "VI", 0.66f}, {"IVm7", "VImaj7", 0.66f}, {"IVm7", "VII", 0.33f},
    {"IVm7", "VII7", 0.33f},
    {"Vm", "Im", 1}, {"Vm", "Im7", 1}, {"Vm", "IIdim", 0.2f}, {"Vm", "IIm7b5", 0.2f},
    {"Vm", "IIImaj7", 0.33f}, {"Vm", "IVm", 1}, {"Vm", "IVm7", 1}, {"Vm", "VI", 1},
    {"Vm", "VImaj7", 1},
    {"Vm7", "Im", 1}, {"Vm7", "Im7", 1}, {"Vm7", "IIdim", 0.2f}, {"Vm7", "IIm7b5", 0.2f},
    {"Vm7", "IIImaj7", 0.33f}, {"Vm7", "IVm", 1}, {"Vm7", "IVm7", 1}, {"Vm7", "VI", 1},
    {"Vm7", "VImaj7", 1},
    {"VI", "Im", 1}, {"VI", "Im7", 1}, {"VI", "IIdim", 0.2f}, {"VI", "IIm7b5", 0.2f},
    {"VI", "III", 0.2f}, {"VI", "IIImaj7", 0.2f}, {"VI", "IVm", 1}, {"VI", "IVm7", 1},
    {"VI", "Vm", 1}, {"VI", "Vm7", 1}, {"VI", "VII", 0.33f}, {"VI", "VII7", 0.33f},
    {"VImaj7", "Im", 1}, {"VImaj7", "Im7", 1}, {"VImaj7", "IIdim", 0.2f},
    {"VImaj7", "IIm7b5", 0.2f}, {"VImaj7", "III", 0.2f}, {"VImaj7", "IIImaj7", 0.2f},
    {"VImaj7", "IVm", 1}, {"VImaj7", "IVm7", 1}, {"VImaj7", "Vm", 1}, {"VImaj7", "Vm7", 0.93f},
    {"VImaj7", "VII", 0.33f}, {"VImaj7", "VII7", 0.33f},
    {"VII", "Im", 1}, {"VII", "Im7", 1}, {"VII", "IIdim", 0.2f}, {"VII", "IIm7b5", 0.2f},
    {"VII", "IVm", 0.8f}, {"VII", "IVm7", 0.8f}, {"VII", "Vm", 0.5f}, {"VII", "Vm7", 0.5f},
    {"VII", "VI", 0.8f}, {"VII", "VImaj7", 0.8f},
    {"VII7", "Im", 1}, {"VII7", "Im7", 1}, {"VII7", "IIdim", 0.2f}, {"VII7", "IIm7b5", 0.2f},
    {"VII7", "IVm", 0.8f}, {"VII7", "IVm7", 0.8f}, {"VII7", "Vm", 0.5f}, {"VII7", "Vm7", 0.5f},
    {"VII7", "VI", 0.8f}, {"VII7", "VImaj7", 0.8f},
    // "Dorian Scale Rules v1"
    {"", "Im", 1}, {"", "Im7", 1}, {"", "III", 0.2f}, {"", "IIImaj7", 0.2f}, {"", "Vm", 0.33f},
    {"", "Vm7", 0.33f},
    {"Im", "", 1}, {"Im7", "", 0.75f}, {"IIm", "", 0.5f}, {"IIm7", "", 0.5f}, {"IV", "", 0.4f},
    {"IV7", "", 0.4f}, {"Vm", "", 0.25f}, {"Vm7", "", 0.25f}, {"VIImaj7", "", 0.15f},
    {"Im", "Im7", 0.5f}, {"Im", "IIm", 1}, {"Im", "IIm7", 1}, {"Im", "III", 0.5f},
    {"Im", "IIImaj7", 0.5f}, {"Im", "IV", 1}, {"Im", "IV7", 1}, {"Im", "Vm", 0.8f},
    {"Im", "Vm7", 0.8f}, {"Im", "VIdim", 0.33f}, {"Im", "VIm7b5", 0.33f}, {"Im", "VII", 0.66f},
    {"Im", "VIImaj7", 0.8f},
    {"Im7", "Im", 0.5f}, {"Im7", "IIm", 1}, {"Im7", "IIm7", 1}, {"Im7", "III", 0.5f},
    {"Im7", "IIImaj7", 0.5f}, {"Im7", "IV", 1}, {"Im7", "IV7", 1}, {"Im7", "Vm", 0.8f},
    {"Im7", "Vm7", 0.8f}, {"Im7", "VIdim", 0.33f}, {"Im7", "VIm7b5", 0.33f}, {"Im7", "VII", 0.66f},
    {"Im7", "VIImaj7", 0.8f},
    {"IIm", "Im", 1}, {"IIm", "Im7", 1}, {"IIm", "III", 0.2f}, {"IIm", "IIImaj7", 0.2f},
    {"IIm", "IV", 0.8f}, {"IIm", "IV7", 0.8f}, {"IIm", "Vm", 0.5f}, {"IIm", "Vm7", 0.5f},
    {"IIm", "VIdim", 0.33f}, {"IIm", "VIm7b5", 0.33f}, {"IIm", "VII", 0.8f},
    {"IIm", "VIImaj7", 0.8f},
    {"IIm7", "Im", 1}, {"IIm7", "Im7", 1}, {"IIm7", "III", 0.2f}, {"IIm7", "IIImaj7", 0.2f},
    {"IIm7", "IV", 0.8f}, {"IIm7", "IV7", 0.8f}, {"IIm7", "Vm", 0.5f}, {"IIm7", "Vm7", 0.5f},
    {"IIm7", "VIdim", 0.33f}, {"IIm7", "VIm7b5", 0.33f}, {"IIm7", "VII", 0.8f},
    {"IIm7", "VIImaj7", 0.8f},
    {"III", "Im", 1}, {"III", "Im7", 1}, {"III", "IIm", 1}, {"III", "IIm7", 1}, {"III", "IV", 1},
    {"III", "IV7", 1}, {"III", "Vm", 0.33f}, {"III", "Vm7", 0.33f}, {"III", "VII", 0.33f},
    {"III", "VIImaj7", 0.33f},
    {"IIImaj7", "Im", 1}, {"IIImaj7", "Im7", 1}, {"IIImaj7", "IIm", 1}, {"IIImaj7", "IIm7", 1},
    {"IIImaj7", "IV", 1}, {"IIImaj7", "IV7", 1}, {"IIImaj7", "Vm", 0.33f},
    {"IIImaj7", "Vm7", 0.33f}, {"IIImaj7", "VII", 0.33f}, {"IIImaj7", "VIImaj7", 0.33f},
    {"IV", "Im", 1}, {"IV", "Im7", 1}, {"IV", "IIm", 1}, {"IV", "IIm7", 1}, {"IV", "III", 0.33f},
    {"IV", "IIImaj7", 0.33f}, {"IV", "Vm", 1}, {"IV", "Vm7", 1}, {"IV", "VIdim", 0.5f},
    {"IV", "VIm7b5", 0.5f},
    {"IV7", "Im", 1}, {"IV7", "Im7", 1}, {"IV7", "IIm", 1}, {"IV7", "IIm7", 1},
    {"IV7", "III", 0.33f}, {"IV7", "IIImaj7", 0.33f}, {"IV7", "Vm", 1}, {"IV7", "Vm7", 1},
    {"IV7", "VIdim", 0.5f}, {"IV7", "VIm7b5", 0.5f},
    {"Vm", "Im", 0.5f}, {"Vm", "Im7", 0.5f}, {"Vm", "IIm", 1}, {"Vm", "IIm7", 1},
    {"Vm", "III", 0.5f}, {"Vm", "IIImaj7", 0.5f}, {"Vm", "IV", 1}, {"Vm", "IV7", 1},
    {"Vm", "VIdim", 0.66f}, {"Vm", "VIm7b5", 0.66f}, {"Vm", "VII", 0.33f}, {"Vm", "VIImaj7", 0.33f},
    {"Vm7", "Im", 0.5f}, {"Vm7", "Im7", 0.5f}, {"Vm7", "IIm", 1}, {"Vm7", "IIm7", 1},
    {"Vm7", "III", 0.5f}, {"Vm7", "IIImaj7", 0.5f}, {"Vm7", "IV", 1}, {"Vm7", "IV7", 1},
    {"Vm7", "VIdim", 0.66f}, {"Vm7", "VIm7b5", 0.66f}, {"Vm7", "VII", 0.33f},
    {"Vm7", "VIImaj7", 0.33f},
    {"VIdim", "Im", 1}, {"VIdim", "Im7", 1}, {"VIdim", "IIm", 1}, {"VIdim", "IIm7", 1},
    {"VIdim", "IV", 0.5f}, {"VIdim", "IV7", 0.5f}, {"VIdim", "Vm", 0.33f}, {"VIdim", "Vm7", 0.33f},
    {"VIm7b5", "Im", 1}, {"VIm7b5", "Im7", 1}, {"VIm7b5", "IIm", 1}, {"VIm7b5", "IIm7", 1},
    {"VIm7b5", "IV", 0.5f}, {"VIm7b5", "IV7", 0.5f}, {"VIm7b5", "Vm", 0.33f},
    {"VIm7b5", "Vm7", 0.33f},
    {"VII", "Im", 1}, {"VII", "Im7", 1}, {"VII", "IIm", 1}, {"VII", "IIm7", 1},
    {"VII", "III", 0.33f}, {"VII", "IIImaj7", 0.33f}, {"VII", "IV", 1}, {"VII", "IV7", 1},
    {"VII", "Vm", 0.5f}, {"VII", "Vm7", 0.5f}, {"VII", "VIdim", 0.66f}, {"VII", "VIm7b5", 0.66f},
    {"VIImaj7", "Im", 1}, {"VIImaj7", "Im7", 1}, {"VIImaj7", "IIm", 1}, {"VIImaj7", "IIm7", 1},
    {"VIImaj7", "III", 0.33f}, {"VIImaj7", "IIImaj7", 0.33f}, {"VIImaj7", "IV", 1},
    {"VIImaj7", "IV7", 1}, {"VIImaj7", "Vm", 0.5f}, {"VIImaj7", "Vm7", 0.5f},
    {"VIImaj7", "VIdim", 0.66f}, {"VIImaj7", "VIm7b5", 0.66f},
    // "Lydian Scale Rules v1"
    {"", "I", 1}, {"", "Imaj7", 1}, {"", "V", 0.33f}, {"", "Vmaj7", 0.33f},
    {"I", "", 1}, {"Imaj7", "", 0.75f}, {"II", "", 0.5f}, {"II7", "", 0.5f}, {"V", "", 0.5f},
    {"Vmaj7", "", 0.5f}, {"VIIm", "", 0.25f}, {"VIIm7", "", 0.25f},
    {"I", "II", 1}, {"I", "II7", 1}, {"I", "IIIm", 0.33f}, {"I", "IIIm7", 0.33f}, {"I", "V", 0.66f},
    {"I", "Vmaj7", 1}, {"I", "VIm", 0.33f}, {"I", "VIm7", 0.33f}, {"I", "VIIm", 1},
    {"I", "VIIm7", 1},
    {"Imaj7", "II", 1}, {"Imaj7", "II7", 1}, {"Imaj7", "IIIm", 0.33f}, {"Imaj7", "IIIm7", 0.33f},
    {"Imaj7", "V", 0.66f}, {"Imaj7", "Vmaj7", 1}, {"Imaj7", "VIm", 0.33f}, {"Imaj7", "VIm7", 0.33f},
    {"Imaj7", "VIIm", 1}, {"Imaj7", "VIIm7", 1},
    {"II", "I", 1}, {"II", "Imaj7", 1}, {"II", "IIIm", 0.5f}, {"II", "IIIm7", 0.5f},
    {"II", "IVdim", 0.1f}, {"II", "IVm7b5", 0.1f}, {"II", "VIm", 0.2f}, {"II", "VIm7", 0.2f},
    {"II", "VIIm", 0.66f}, {"II", "VIIm7", 0.66f},
    {"II7", "I", 1}, {"II7", "Imaj7", 1}, {"II7", "IIIm", 0.5f}, {"II7", "IIIm7", 0.5f},
    {"II7", "IVdim", 0.1f}, {"II7", "IVm7b5", 0.1f}, {"II7", "VIm", 0.2f}, {"II7", "VIm7", 0.2f},
    {"II7", "VIIm", 0.66f}, {"II7", "VIIm7", 0.66f},
    {"IIIm", "I", 0.66f}, {"IIIm", "Imaj7", 0.66f}, {"IIIm", "II", 1}, {"IIIm", "II7", 1},
    {"IIIm", "IVdim", 0.2f}, {"IIIm", "IVm7b5", 0.2f}, {"IIIm", "V", 1}, {"IIIm", "Vmaj7", 1},
    {"IIIm", "VIm", 0.33f}, {"IIIm", "VIm7", 0.33f}, {"IIIm", "VIIm", 1}, {"IIIm", "VIIm7", 1},
    {"IIIm7", "I", 0.66f}, {"IIIm7", "Imaj7", 0.66f}, {"IIIm7", "II", 1}, {"IIIm7", "II7", 1},
    {"IIIm7", "IVdim", 0.2f}, {"IIIm7", "IVm7b5", 0.2f}, {"IIIm7", "V", 1}, {"IIIm7", "Vmaj7", 1},
    {"IIIm7", "VIm", 0.33f}, {"IIIm7", "VIm7", 0.33f}, {"IIIm7", "VIIm", 1}, {"IIIm7", "VIIm7", 1},
    {"IVdim", "II", 1}, {"IVdim", "II7", 1}, {"IVdim", "IIIm", 0.5f}, {"IVdim", "IIIm7", 0.5f},
    {"IVm7b5", "II", 1}, {"IVm7b5", "II7", 1}, {"IVm7b5", "IIIm", 0.5f}, {"IVm7b5", "IIIm7", 0.5f},
    {"V", "I", 1}, {"V", "Imaj7", 1}, {"V", "II", 1}, {"V", "II7", 1}, {"V", "IIIm", 0.33f},
    {"V", "IIIm7", 0.33f}, {"V", "IVdim", 0.2f}, {"V", "IVm7b5", 0.2f}, {"V", "VIm", 0.5f},
    {"V", "VIm7", 0.5f}, {"V", "VIIm", 1}, {"V", "VIIm7", 1},
    {"Vmaj7", "I", 1}, {"Vmaj7", "Imaj7", 1}, {"Vmaj7", "II", 1}, {"Vmaj7", "II7", 1},
    {"Vmaj7", "IIIm", 0.33f}, {"Vmaj7", "IIIm7", 0.33f}, {"Vmaj7", "IVdim", 0.2f},
    {"Vmaj7", "IVm7b5", 0.2f}, {"Vmaj7", "VIm", 0.5f}, {"Vmaj7", "VIm7", 0.5f},
    {"Vmaj7", "VIIm", 1}, {"Vmaj7", "VIIm7", 1},
    {"VIm", "I", 1}, {"VIm", "Imaj7", 1}, {"VIm", "II", 0.33f}, {"VIm", "II7", 0.33f},
    {"VIm", "IIIm", 0.5f}, {"VIm", "IIIm7", 0.5f}, {"VIm", "IVdim", 0.2f}, {"VIm", "IVm7b5", 0.2f},
    {"VIm", "V", 1}, {"VIm", "Vmaj7", 1}, {"VIm", "VIIm", 1}, {"VIm", "VIIm7", 1},
    {"VIm7", "I", 1}, {"VIm7", "Imaj7", 1}, {"VIm7", "II", 0.33f}, {"VIm7", "II7", 0.33f},
    {"VIm7", "IIIm", 0.5f}, {"VIm7", "IIIm7", 0.5f}, {"VIm7", "IVdim", 0.2f},
    {"VIm7", "IVm7b5", 0.2f}, {"VIm7", "V", 1}, {"VIm7", "Vmaj7", 1}, {"VIm7", "VIIm", 1},
    {"VIm7", "VIIm7", 1},
    {"VIIm", "I", 1}, {"VIIm", "Imaj7", 1}, {"VIIm", "II", 1}, {"VIIm", "II7", 1},
    {"VIIm", "IIIm", 0.66f}, {"VIIm", "IIIm7", 0.66f}, {"VIIm", "V", 1}, {"VIIm", "Vmaj7", 1},
    {"VIIm", "VIm", 0.33f}, {"VIIm", "VIm7", 0.33f},
    {"VIIm7", "I", 1}, {"VIIm7", "Imaj7", 1}, {"VIIm7", "II", 1}, {"VIIm7", "II7", 1},
    {"VIIm7", "IIIm", 0.66f}, {"VIIm7", "IIIm7", 0.66f}, {"VIIm7", "V", 1}, {"VIIm7", "Vmaj7", 1},
    {"VIIm7", "VIm", 0.33f}, {"VIIm7", "VIm7", 0.33f},
    // "Mixolydian Scale Rules v1"
    {"", "I", 1}, {"", "I7", 1}, {"", "Vm", 0.38f}, {"", "Vm7", 0.37f},
    {"I", "", 1}, {"I7", "", 1}, {"IV", "", 0.15f}, {"IVmaj7", "", 0.15f}, {"Vm", "", 0.5f},
    {"Vm7", "", 0.5f}, {"VII", "", 0.33f}, {"VIImaj7", "", 0.33f},
    {"I", "IIm", 0.66f}, {"I", "IIm7", 0.66f}, {"I", "Vm", 1}, {"I", "Vm7", 1}, {"I", "VIm", 0.5f},
    {"I", "VIm7", 0.5f}, {"I", "VII", 1}, {"I", "VIImaj7", 1},
    {"I7", "IIm", 0.66f}, {"I7", "IIm7", 0.66f}, {"I7", "Vm", 1}, {"I7", "Vm7", 1},
    {"I7", "VIm", 0.5f}, {"I7", "VIm7", 0.5f}, {"I7", "VII", 1}, {"I7", "VIImaj7", 1},
    {"IIm", "I", 1}, {"IIm", "I7", 1}, {"IIm", "IIIdim", 0.33f}, {"IIm", "IIIm7b5", 0.33f},
    {"IIm", "IV", 0.33f}, {"IIm", "IVmaj7", 0.33f}, {"IIm", "Vm", 1}, {"IIm", "Vm7", 1},
    {"IIm", "VIm", 0.33f}, {"IIm", "VIm7", 0.33f}, {"IIm", "VII", 1}, {"IIm", "VIImaj7", 1},
    {"IIm7", "I", 1}, {"IIm7", "I7", 1}, {"IIm7", "IIIdim", 0.33f}, {"IIm7", "IIIm7b5", 0.33f},
    {"IIm7", "IV", 0.33f}, {"IIm7", "IVmaj7", 0.33f}, {"IIm7", "Vm", 1}, {"IIm7", "Vm7", 1},
    {"IIm7", "VIm", 0.33f}, {"IIm7", "VIm7", 0.33f}, {"IIm7", "VII", 1}, {"IIm7", "VIImaj7", 1},
    {"IIIdim", "Vm", 0.66f}, {"IIIdim", "Vm7", 0.66f},
    {"IIIm7b5", "Vm", 0.66f}, {"IIIm7b5", "Vm7", 0.66f},
    {"IV", "I", 1}, {"IV", "I7", 1}, {"IV", "IIm", 0.5f}, {"IV", "IIm7", 0.5f},
    {"IV", "IIIdim", 0.33f}, {"IV", "IIIm7b5", 0.33f}, {"IV", "Vm", 1}, {"IV", "Vm7", 1},
    {"IV", "VIm", 0.33f}, {"IV", "VIm7", 0.33f}, {"IV", "VII", 1}, {"IV", "VIImaj7", 1},
    {"IVmaj7", "I", 1}, {"IVmaj7", "I7", 1}, {"IVmaj7", "IIm", 0.5f}, {"IVmaj7", "IIm7", 0.5f},
    {"IVmaj7", "IIIdim", 0.33f}, {"IVmaj7", "IIIm7b5", 0.33f}, {"IVmaj7", "Vm", 1},
    {"IVmaj7", "Vm7", 1}, {"IVmaj7", "VIm", 0.33f}, {"IVmaj7", "VIm7", 0.33f}, {"IVmaj7", "VII", 1},
    {"IVmaj7", "VIImaj7", 1},
    {"Vm", "I", 1}, {"Vm", "I7", 1}, {"Vm", "IIm", 0.5f}, {"Vm", "IIm7", 0.5f},
    {"Vm", "IIIdim", 0.2f}, {"Vm", "IIIm7b5", 0.2f}, {"Vm", "IV", 0.33f}, {"Vm", "IVmaj7", 0.33f},
    {"Vm", "VIm", 0.66f}, {"Vm", "VIm7", 0.66f}, {"Vm", "VII", 1}, {"Vm", "VIImaj7", 1},
    {"Vm7", "I", 1}, {"Vm7", "I7", 1}, {"Vm7", "IIm", 0.5f}, {"Vm7", "IIm7", 0.5f},
    {"Vm7", "IIIdim", 0.2f}, {"Vm7", "IIIm7b5", 0.2f}, {"Vm7", "IV", 0.33f},
    {"Vm7", "IVmaj7", 0.33f}, {"Vm7", "VIm", 0.66f}, {"Vm7", "VIm7", 0.66f}, {"Vm7", "VII", 1},
    {"Vm7", "VIImaj7", 1},
    {"VIm", "I", 0.33f}, {"VIm", "I7", 0.33f}, {"VIm", "IIm", 0.33f}, {"VIm", "IIm7", 0.33f},
    {"VIm", "IV", 0.2f}, {"VIm", "IVmaj7", 0.2f}, {"VIm", "Vm", 1}, {"VIm", "Vm7", 1},
    {"VIm", "VII", 1}, {"VIm", "VIImaj7", 1},
    {"VIm7", "I", 0.33f}, {"VIm7", "I7", 0.33f}, {"VIm7", "IIm", 0.33f}, {"VIm7", "IIm7", 0.33f},
    {"VIm7", "IV", 0.2f}, {"VIm7", "IVmaj7", 0.2f}, {"VIm7", "Vm", 1}, {"VIm7", "Vm7", 1},
    {"VIm7", "VII", 1}, {"VIm7", "VIImaj7", 1},
    {"VII", "I", 1}, {"VII", "I7", 1}, {"VII", "IIm", 0.2f}, {"VII", "IIm7", 0.2f},
    {"VII", "IV", 0.5f}, {"VII", "IVmaj7", 0.5f}, {"VII", "Vm", 0.5f}, {"VII", "Vm7", 0.5f},
    {"VII", "VIm", 0.33f}, {"VII", "VIm7", 0.33f},
    {"VIImaj7", "I", 1}, {"VIImaj7", "I7", 1}, {"VIImaj7", "IIm", 0.2f}, {"VIImaj7", "IIm7", 0.2f},
    {"VIImaj7", "IV", 0.5f}, {"VIImaj7", "IVmaj7", 0.5f}, {"VIImaj7", "Vm", 0.5f},
    {"VIImaj7", "Vm7", 0.5f}, {"VIImaj7", "VIm", 0.33f}, {"VIImaj7", "VIm7", 0.33f},
    // "Phrygian Scale Rules v1"
    {"", "Im", 1}, {"", "Im7", 1},
    {"Im", "", 1}, {"Im7", "", 0.75f}, {"II", "", 0.5f}, {"IImaj7", "", 0.5f}, {"VIIm", "", 0.5f},
    {"VIIm7", "", 0.5f},
    {"Im", "II", 1}, {"Im", "IImaj7", 1}, {"Im", "III", 0.5f}, {"Im", "III7", 0.5f},
    {"Im", "IVm", 0.33f}, {"Im", "IVm7", 0.33f}, {"Im", "Vdim", 0.5f}, {"Im", "Vm7b5", 0.5f},
    {"Im", "VI", 0.33f}, {"Im", "VImaj7", 0.33f}, {"Im", "VIIm", 1}, {"Im", "VIIm7", 1},
    {"Im7", "II", 1}, {"Im7", "IImaj7", 1}, {"Im7", "III", 0.5f}, {"Im7", "III7", 0.5f},
    {"Im7", "IVm", 0.33f}, {"Im7", "IVm7", 0.33f}, {"Im7", "Vdim", 0.5f}, {"Im7", "Vm7b5", 0.5f},
    {"Im7", "VI", 0.33f}, {"Im7", "VImaj7", 0.33f}, {"Im7", "VIIm", 1}, {"Im7", "VIIm7", 1},
    {"II", "Im", 1}, {"II", "Im7", 1}, {"II", "III", 0.33f}, {"II", "III7", 0.33f},
    {"II", "IVm", 0.72f}, {"II", "IVm7", 0.77f}, {"II", "Vdim", 0.5f}, {"II", "Vm7b5", 0.5f},
    {"II", "VI", 0.33f}, {"II", "VImaj7", 0.33f}, {"II", "VIIm", 1}, {"II", "VIIm7", 1},
    {"IImaj7", "Im", 1}, {"IImaj7", "Im7", 1}, {"IImaj7", "III", 0.33f}, {"IImaj7", "III7", 0.33f},
    {"IImaj7", "IVm", 0.72f}, {"IImaj7", "IVm7", 0.73f}, {"IImaj7", "Vdim", 0.5f},
    {"IImaj7", "Vm7b5", 0.5f}, {"IImaj7", "VI", 0.33f}, {"IImaj7", "VImaj7", 0.33f},
    {"IImaj7", "VIIm", 1}, {"IImaj7", "VIIm7", 1},
    {"III", "Im", 0.33f}, {"III", "Im7", 0.33f}, {"III", "II", 1}, {"III", "IImaj7", 1},
    {"III", "IVm", 0.2f}, {"III", "IVm7", 0.2f}, {"III", "Vdim", 0.66f}, {"III", "Vm7b5", 0.66f},
    {"III", "VIIm", 1}, {"III", "VIIm7", 1},
    {"III7", "Im", 0.33f}, {"III7", "Im7", 0.33f}, {"III7", "II", 1}, {"III7", "IImaj7", 1},
    {"III7", "IVm", 0.2f}, {"III7", "IVm7", 0.2f}, {"III7", "Vdim", 0.66f},
    {"III7", "Vm7b5", 0.66f}, {"III7", "VIIm", 1}, {"III7", "VIIm7", 1},
    {"IVm", "Im", 1}, {"IVm", "Im7", 1}, {"IVm", "II", 1}, {"IVm", "IImaj7", 1},
    {"IVm", "III", 0.33f}, {"IVm", "III7", 0.33f}, {"IVm", "Vdim", 0.5f}, {"IVm", "Vm7b5", 0.5f},
    {"IVm", "VI", 0.33f}, {"IVm", "VImaj7", 0.33f}, {"IVm", "VIIm", 1}, {"IVm", "VIIm7", 1},
    {"IVm7", "Im", 1}, {"IVm7", "Im7", 1}, {"IVm7", "II", 1}, {"IVm7", "IImaj7", 1},
    {"IVm7", "III", 0.33f}, {"IVm7", "III7", 0.33f}, {"IVm7", "Vdim", 0.5f},
    {"IVm7", "Vm7b5", 0.5f}, {"IVm7", "VI", 0.33f}, {"IVm7", "VImaj7", 0.33f}, {"IVm7", "VIIm", 1},
    {"IVm7", "VIIm7", 1},
    {"Vdim", "Im", 1}, {"Vdim", "Im7", 1}, {"Vdim", "II", 1}, {"Vdim", "IImaj7", 1},
    {"Vdim", "III", 0.33f}, {"Vdim", "III7", 0.33f}, {"Vdim", "IVm", 0.5f}, {"Vdim", "IVm7", 0.5f},
    {"Vdim", "VIIm", 1}, {"Vdim", "VIIm7", 1},
    {"Vm7b5", "Im", 1}, {"Vm7b5", "Im7", 1}, {"Vm7b5", "II", 1}, {"Vm7b5", "IImaj7", 1},
    {"Vm7b5", "III", 0.33f}, {"Vm7b5", "III7", 0.33f}, {"Vm7b5", "IVm", 0.5f},
    {"Vm7b5", "IVm7", 0.5f}, {"Vm7b5", "VIIm", 1}, {"Vm7b5", "VIIm7", 1},
    {"VI", "Im", 1}, {"VI", "Im7", 1}, {"VI", "II", 1}, {"VI", "IImaj7", 1}, {"VI", "III", 0.33f},
    {"VI", "III7", 0.33f}, {"VI", "IVm", 0.2f}, {"VI", "IVm7", 0.2f}, {"VI", "Vdim", 0.5f},
    {"VI", "Vm7b5", 0.5f}, {"VI", "VIIm", 1}, {"VI", "VIIm7", 1},
    {"VImaj7", "Im", 1}, {"VImaj7", "Im7", 1}, {"VImaj7", "II", 1}, {"VImaj7", "IImaj7", 1},
    {"VImaj7", "III", 0.33f}, {"VImaj7", "III7", 0.33f}, {"VImaj7", "IVm", 0.2f},
    {"VImaj7", "IVm7", 0.2f}, {"VImaj7", "Vdim", 0.5f}, {"VImaj7", "Vm7b5", 0.5f},
    {"VImaj7", "VIIm", 1}, {"VImaj7", "VIIm7", 1},
    {"VIIm", "Im", 1}, {"VIIm", "Im7", 1}, {"VIIm", "II", 1}, {"VIIm", "IImaj7", 1},
    {"VIIm", "III", 0.33f}, {"VIIm", "III7", 0.33f}, {"VIIm", "IVm", 0.5f}, {"VIIm", "IVm7", 0.5f},
    {"VIIm", "Vdim", 0.2f}, {"VIIm", "Vm7b5", 0.2f},
    {"VIIm7", "Im", 1}, {"VIIm7", "Im7", 1}, {"VIIm7", "II", 1}, {"VIIm7", "IImaj7", 1},
    {"VIIm7", "III", 0.33f}, {"VIIm7", "III7", 0.33f}, {"VIIm7", "IVm", 0.5f},
    {"VIIm7", "IVm7", 0.5f}, {"VIIm7", "Vdim", 0.2f}, {"VIIm7", "Vm7b5", 0.2f},
};

// Entries stand in the same order as the SetIndex enumerators and as the slices in kRows. Adding
// one rule to the first set means raising its 22 to 23 and also raising first by one in every
// later entry: 33 becomes 34, 69 becomes 70, and so on to 1207, which becomes 1208. The last slice
// begins at 1207 and has 2 + 6 + 156 = 164 rows, so the table has 1371 rows in all.
constexpr SetDesc kSets[] = {
    {"Mozart Major Scale Rules", 0, 6, 5, 22, true},
    {"Bach Major Scale Rules", 33, 6, 5, 25, true},
    {"Mozart Harmonic Minor Scale Rules", 69, 4, 3, 22, true},
    {"Bach Harmonic Minor Scale Rules", 98, 4, 3, 26, true},
    {"Default Major Scale Rules", 131, 8, 5, 50, true},
    {"Default Minor Scale Rules", 194, 4, 3, 20, true},
    {"Pop Major Scale Rules", 221, 12, 25, 167, true},
    {"Pop Minor Scale Rules", 425, 8, 19, 128, true},
    {"Aeolian Minor Scale Rules v1", 580, 8, 11, 143, false},
    {"Dorian Scale Rules v1", 742, 6, 9, 154, false},
    {"Lydian Scale Rules v1", 911, 4, 8, 140, false},
    {"Mixolydian Scale Rules v1", 1063, 4, 8, 132, false},
    {"Phrygian Scale Rules v1", 1207, 2, 6, 156, false},
};
// clang-format on

enum SetIndex
{
    // The enumerators serve directly as subscripts into kSets, so they count up from zero without
    // explicit values. Reordering them without reordering kSets would still compile, but the
    // Create functions would hand out the wrong sets.
    kMozartMajor,
    // Slice 33 to 68. Its start and end rows are equal to those of kMozartMajor but are stored
    // again, because a slice can't share rows with another; a change meant for both has to be made
    // twice.
    kBachMajor,
    // Selects the harmonic minor table, in which the fifth degree is written V. That differs from
    // kDefaultMinor, whose rows use Vm.
    kMozartMinor,
    // Slice 98 to 130. As with the major pair, the start and end rows repeat those of the Mozart
    // minor set and only the chord-to-chord rules differ.
    kBachMinor,
    // Slice 131 to 193. Raw weights here stay between 1 and 10, far below those of the sets before
    // it, which does no harm because weights are never mixed between sets.
    kDefaultMajor,
    // Slice 194 to 220, the shortest one with 4 + 3 + 20 = 27 rows.
    kDefaultMinor,
    // Slice 221 to 424, the longest one with 12 + 25 + 167 = 204 rows.
    kPopMajor,
    // The last index whose set is flagged for balancing. The flag is read from the kSets entry and
    // not inferred from this position, so a new set of either kind can be placed anywhere as long
    // as all three orders agree.
    kPopMinor,
    // From here to kPhrygian the stored weights are final. Triads and their seventh chords are
    // separate spellings with separate groups, so changing the Im group leaves the Im7 group as it
    // was.
    kAeolian,
    // Slice 742 to 910, that is 6 + 9 + 154 = 169 rows.
    kDorian,
    // Slice 911 to 1062, that is 4 + 8 + 140 = 152 rows.
    kLydian,
    // Slice 1063 to 1206. It contains the two groups that stay below 1 at their highest, which is
    // one reason the balanced flag has to stay false here.
    kMixolydian,
    // Slice 1207 to 1370, the end of the table. Rows appended to kRows belong to this set unless a
    // new entry is added after it.
    kPhrygian,
    // Not a set but the number of them, 13, which holds only while it stays last. It must not be
    // passed to BuildSet, because kSets[13] lies past the end of the array. New enumerators go
    // above it.
    kSetCount
};

// Walks the descriptors and proves that their slices tile kRows with no gap, overlap or leftover
// row. It is constexpr so that the assertion below can run it during compilation, and it costs
// nothing at run time. Only starting points and totals are compared; the split into starts, ends
// and rules, and whether a row stands in the right set, still have to be checked by eye.
constexpr bool SetsCoverRows()
{
    // The row index at which the next slice has to begin. Starting from 0 also forces the first
    // set to begin at the top of the table.
    int next = 0;
    // The order of visiting matters: the slices are compared with a running total, so kSets has to
    // list them by ascending first.
    for (const SetDesc& set : kSets)
    {
        // Catches both directions of error. If the first set's rules were counted as 21, next
        // would be 32 when the second entry says 33, leaving a row that belongs to nobody; counted
        // as 23, next would be 34 and the two slices would overlap.
        if (set.first != next)
            return false;
        // Moves past the whole slice, for example 0 to 33 to 69 to 98 over the first three sets.
        next += set.starts + set.ends + set.rules;
    }
    // The loop can't see a mistake in the last set's counts, as no later entry contradicts them,
    // so the final total is compared with the real length of the table. The cast turns the
    // unsigned result of std::size into an int, which avoids comparing signed with unsigned.
    return next == static_cast<int>(std::size(kRows));
}
// Ties the enum to the descriptor table: adding a set to one and not to the other stops the build.
// It compares the numbers only, so the matching order of the two lists remains the editor's duty.
static_assert(std::size(kSets) == kSetCount);
// Turns a miscounted edit of kRows into a build error. Without it BuildSet would silently file
// rows under the wrong list or set, or read past the end of the table.
static_assert(SetsCoverRows(), "every row belongs to exactly one set, in order");

// Turns one slice of kRows into a new ChordProgressionRule in four steps: name, start rules, end
// rules, chord-to-chord rules, followed by balancing where the descriptor asks for it. Each call
// allocates a separate object and keeps no pointer to it, so the caller receives the sole handle
// returned here, and changing one result can't affect the constant tables or a later call. The
// index has to be below kSetCount; it is not tested at run time.
ChordProgressionRule* BuildSet(SetIndex index)
{
    // Bound by reference, so the descriptor is read in place. For kBachMajor this is the entry
    // {33, 6, 5, 25, true}, used as the example in the steps below.
    const SetDesc& desc = kSets[index];
    auto* set = new ChordProgressionRule();
    // The source is a string literal, so the text stays valid for as long as the set may need it.
    set->name = desc.name;
    // One cursor serves all three loops and is never reset; each loop picks up where the one
    // before stopped. This is why the loops must run in the stored order. For kBachMajor it starts
    // at row 33.
    const Row* row = kRows + desc.first;
    // Takes rows 33 to 38 in the example. The counter only limits the number of rows, while the
    // cursor selects them, so both have to advance in the same step. Each row becomes its own
    // cprule on the heap, handed over by pointer and not deleted here.
    for (int i = 0; i < desc.starts; ++i, ++row)
        set->start_rules.AddItem(new cprule(row->thisChord, row->nextChord, row->weight));
    // Takes rows 39 to 43 in the example. The constructor arguments are the same as for the other
    // two kinds; only the receiving list tells an end rule from the rest.
    for (int i = 0; i < desc.ends; ++i, ++row)
        set->end_rules.AddItem(new cprule(row->thisChord, row->nextChord, row->weight));
    // Takes rows 44 to 68 in the example and leaves the cursor at 69, the first row of the next
    // set. For the last set it ends one past the table, which is a valid pointer as long as it
    // isn't read.
    for (int i = 0; i < desc.rules; ++i, ++row)
        set->rules.AddItem(new cprule(row->thisChord, row->nextChord, row->weight));
    // Comes after all three loops so that balancing works on the full lists; a row added later
    // would keep its raw weight beside balanced ones. The weights change in the new object only,
    // since kRows is constant, so every build starts again from the raw numbers.
    if (desc.balanced)
        set->BalanceWeights();
    // Handed back as a raw pointer from new, so whoever calls a Create function has to arrange for
    // its release.
    return set;
}

} // namespace

ChordProgressionRule* CreateMajorMozartRules()
{
    return BuildSet(kMozartMajor);
}
// Differs from the Mozart major set only in its 25 chord-to-chord rules. V, for instance, may also
// go to IV here with weight 7, a step the other set has no row for.
ChordProgressionRule* CreateMajorBachRules()
{
    return BuildSet(kBachMajor);
}
// Builds 22 chord-to-chord rules over harmonic minor chords. III has a single successor, IVm, with
// weight 100.
ChordProgressionRule* CreateMinorMozartRules()
{
    return BuildSet(kMozartMinor);
}
// Holds 26 rules against the 22 of the Mozart minor set. The largest difference is III, which has
// six successors weighing 6 + 31 + 25 + 6 + 13 + 19 = 100 in place of one.
ChordProgressionRule* CreateMinorBachRules()
{
    return BuildSet(kBachMinor);
}
// Returns the default major set, even though the function name doesn't say which major set it is.
// Triads and seventh chords are distinct here: V and V7 each have their own start, end and
// following rows.
ChordProgressionRule* CreateMajorRules()
{
    return BuildSet(kDefaultMajor);
}
// Returns the default minor set, the counterpart of CreateMajorRules. Its chords are all triads,
// so a result from it offers no seventh chords.
ChordProgressionRule* CreateMinorRules()
{
    return BuildSet(kDefaultMinor);
}
ChordProgressionRule* CreateMajorScalePopRules()
{
    return BuildSet(kPopMajor);
}
// Has 155 rows, and its start weights also total 129, of which Im has 103, the highest raw weight
// in the table. Some degrees carry a sharp, as in #VIIdim7, and that sign is part of the chord
// text.
ChordProgressionRule* CreateMinorScalePopRules()
{
    return BuildSet(kPopMinor);
}
// The first of the sets returned with their stored weights untouched. A value such as 0.33 for Im
// to Vm reaches the caller's set as it is written in the table.
ChordProgressionRule* CreateAeolianMinorRules()
{
    return BuildSet(kAeolian);
}
// Builds 169 rules, again without balancing. The groups for Im and Im7 hold the same weights apart
// from the step between the two chords themselves, so an edit to one usually calls for the same
// edit to the other.
ChordProgressionRule* CreateDorianRules()
{
    return BuildSet(kDorian);
}
// Here too triad and seventh chord are kept in step by hand: the IIIm and IIIm7 groups each list
// the same twelve successors with the same weights.
ChordProgressionRule* CreateLydianRules()
{
    return BuildSet(kLydian);
}
// Skipping BalanceWeights matters most visibly in this set, because IIIdim and IIIm7b5 lead only
// to Vm and Vm7, and all four of those rows must keep their 0.66.
ChordProgressionRule* CreateMixolydianRules()
{
    return BuildSet(kMixolydian);
}
// Has just two start rows, Im and Im7, both with weight 1, so neither is favoured as an opening
// chord by the stored weights. Its slice closes the table, which makes it the one whose counts are
// checked by the final total in SetsCoverRows.
ChordProgressionRule* CreatePhrygianRules()
{
    return BuildSet(kPhrygian);
}
