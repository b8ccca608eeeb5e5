// Progression rule sets and weighted choice.
#include "ChordProgressionRule.h"

#include "BasicChord.h"
#include "GeneratorHelpers.h"
#include "rnd_context.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{

// Stripped copies of chord texts live in buffers of this size, one per call,
// so rule sets on different threads never share scratch space.
constexpr int kScratchSize = 64;
// Renamed and duplicated this chords are cut to this many characters.
constexpr int kRenamedChordChars = 11;

// The zero fill plus a copy of at most 63 characters leaves the scratch text terminated whatever
// its length; a null text gives an empty string. The buffer must hold kScratchSize bytes.
void CopyScratch(char* scratch, const char* text)
{
    std::memset(scratch, 0, kScratchSize);
    if (text != nullptr)
        std::strncpy(scratch, text, kScratchSize - 1);
}

// Exact, case-sensitive match, so "II" and "ii" belong to different groups. Neither pointer may be
// null; callers test or copy first.
bool SameChord(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

short DegreeOf(const char* chord)
{
    return BasicChord::ParseRomanNumeral(chord);
}

// Tickets for a weight: c = w - 2 * spread * (w - 0.5) clamped to [0, 1],
// then trunc(20 * c). The sum is taken in double so that a spread of 0.5
// gives exactly 10 tickets for any weight.
int TicketsFor(float weight, float spread)
{
    const double w = weight;
    // A spread of 0 keeps the weight, 0.5 levels all weights and 1 turns them round. Weight 0.8
    // with spread 0.25 gives 0.8 - 0.5 * 0.3 = 0.65, hence 13 tickets.
    double c = w - 2.0 * static_cast<double>(spread) * (w - 0.5);
    if (c < 0.0)
        c = 0.0;
    if (c > 1.0)
        c = 1.0;
    // Truncation can leave a light rule with nothing: weight 0.04 at spread 0 gives 0.8, so 0
    // tickets. Callers that want each rule to be drawable raise the result to 1 themselves.
    return static_cast<int>(20.0 * c);
}

// Grants every rule of a group; the group is list[first] and the later rules
// that `member` accepts. Returns nothing; the head keeps the sum.
template <class Member, class Grant>
void GrantGroup(TList<cprule*>& list, int first, Member member, Grant grant)
{
    cprule* head = list.ItemAtFast(first);
    double weightSum = 0.0;
    int passing = 0;
    int ticketSum = 0;
    for (int i = first; i < list.CountItems(); i++)
    {
        cprule* rule = list.ItemAtFast(i);
        // The rule at first belongs to the group by definition, so member is not asked about it.
        if (i != first && !member(rule))
            continue;
        const int t = grant(rule);
        // A negative grant marks a rule that fails the caller's filter: it gets no tickets and
        // stays out of the mean. A grant of 0 still counts as passing.
        if (t >= 0)
        {
            weightSum += rule->weight;
            passing++;
        }
        rule->tickets = t < 0 ? 0 : t;
        rule->tickets_left = rule->tickets;
        rule->reserved = -1;
        ticketSum += rule->tickets;
    }
    const float mean = passing > 0 ? static_cast<float>(weightSum / passing) : 0.0f;
    // The mean is known only after the first pass, hence a second one. Rules that failed the
    // filter receive it too.
    for (int i = first; i < list.CountItems(); i++)
    {
        cprule* rule = list.ItemAtFast(i);
        if (i == first || member(rule))
            rule->group_mean = mean;
    }
    // Only the head carries the group's sum, and draws, IgnoreRule and AreAllRulesUsed read it
    // there. It must stay equal to the tickets_left of the group added up, so code that changes
    // one has to change the other.
    head->group_tickets = ticketSum;
}

// True when rules[index] is the first rule of `rules` with its this chord.
bool IsGroupHead(TList<cprule*>& list, int index)
{
    const char* chord = list.ItemAtFast(index)->this_chord;
    // The rules of a group need not stand side by side, so all earlier rules are searched, not
    // just the neighbour.
    for (int i = 0; i < index; i++)
    {
        if (SameChord(list.ItemAtFast(i)->this_chord, chord))
            return false;
    }
    return true;
}

// The index found is also that of the group's head, which is where the ticket sum is kept. Gives
// -1 when no rule starts from the chord.
int FirstWithThisChord(TList<cprule*>& list, const char* chord)
{
    for (int i = 0; i < list.CountItems(); i++)
    {
        if (SameChord(list.ItemAtFast(i)->this_chord, chord))
            return i;
    }
    return -1;
}

// Scales the heaviest rule to 1 and keeps the ratios: 0.8 and 0.4 become 1 and 0.5. Rules before
// first are not looked at, so first has to be the head of the group and a valid index.
void DivideWeights(TList<cprule*>& list, int first, bool wholeList)
{
    const char* chord = list.ItemAtFast(first)->this_chord;
    float m = 0.0f;
    for (int i = first; i < list.CountItems(); i++)
    {
        cprule* rule = list.ItemAtFast(i);
        if ((wholeList || SameChord(rule->this_chord, chord)) && rule->weight > m)
            m = rule->weight;
    }
    // Nothing positive to scale by: the weights stay as they are.
    if (m <= 0.0f)
        return;
    for (int i = first; i < list.CountItems(); i++)
    {
        cprule* rule = list.ItemAtFast(i);
        if (wholeList || SameChord(rule->this_chord, chord))
            rule->weight = rule->weight / m;
    }
}

// The class of a chord kind for ordering rules of equal weight: plain
// triads before suspensions, diminished and augmented, then sixths,
// sevenths and upper extensions; minor forms just after their major form.
int KindClass(const char* chord)
{
    // A numeral must come before any shorter one that it begins with. With "V" ahead of "VI", the
    // chord "VI" would leave "I" as its kind. Case is ignored, so "ii" is cut off like "II".
    static const char* const kNumerals[] = {"VIII", "III", "VII", "XII", "VI", "IV",
                                            "IX",   "XI",  "II",  "X",   "V",  "I"};
    const char* kind = chord;
    for (const char* numeral : kNumerals)
    {
        const size_t n = std::strlen(numeral);
        if (strncasecmp(chord, numeral, n) == 0)
        {
            kind = chord + n;
            break;
        }
    }
    // No text after the numeral means a plain triad, the lowest class and so the first among equal
    // weights.
    if (kind[0] == 0)
        return 6;
    if (SameChord(kind, "m"))
        return 7;
    if (std::strncmp(kind, "sus", 3) == 0)
        return 8;
    if (SameChord(kind, "dim") || SameChord(kind, "aug"))
        return 9;
    // The first number found decides, so a kind with both a 6 and a 9 is classed with the sixths.
    // The steps of two leave the odd values free for the minor forms: "V7" is 14 and "Vm7" is 15.
    int cls = 10;
    if (std::strchr(kind, '6') != nullptr)
        cls = 12;
    else if (std::strchr(kind, '7') != nullptr)
        cls = 14;
    else if (std::strchr(kind, '9') != nullptr)
        cls = 16;
    else if (std::strstr(kind, "11") != nullptr)
        cls = 18;
    else if (std::strstr(kind, "13") != nullptr)
        cls = 20;
    return kind[0] == 'm' ? cls + 1 : cls;
}

// Value of a chord text in roman-numeral order (flats just below, sharps
// just above their numeral, "?" last) and the text after the numeral.
int NumeralValue(const char* text, const char** rest)
{
    struct Numeral
    {
        const char* text;
        int value;
    };
    // Here case matters: a lower-case numeral sorts 5 above its upper-case twin. As in KindClass,
    // longer numerals precede their own beginnings, or "iii" would be read as "i" with "ii" left
    // over.
    static const Numeral kNumerals[] = {
        {"viii", 85}, {"VIII", 80}, {"iii", 35},  {"III", 30}, {"vii", 75},
        {"VII", 70},  {"xii", 125}, {"XII", 120}, {"vi", 65},  {"VI", 60},
        {"xi", 115},  {"XI", 110},  {"ix", 95},   {"IX", 90},  {"iv", 45},
        {"IV", 40},   {"ii", 25},   {"II", 20},   {"I", 10},   {"V", 50},
        {"X", 100},   {"i", 15},    {"v", 55},    {"x", 105},  {"?", 500}};
    // An accidental shifts the value by one, less than the gap of 5 between entries. So "bVII" is
    // 69, after "vi" at 65 and before "VII" at 70.
    int sign = 0;
    if (text[0] == '#')
        sign = 1, text++;
    else if (text[0] == 'b')
        sign = -1, text++;
    if (text[0] != 0 && std::strchr("?IVXivx", text[0]) != nullptr)
    {
        for (const Numeral& numeral : kNumerals)
        {
            const size_t n = std::strlen(numeral.text);
            if (std::strncmp(text, numeral.text, n) == 0)
            {
                *rest = text + n;
                return numeral.value + sign;
            }
        }
    }
    *rest = text;
    // Text without a known numeral has value 0 and so sorts ahead of every numeral; the lowest of
    // those, "bI", is 9.
    return 0;
}

// The numeral decides first and the remaining text breaks ties: "V" and "V7" both have value 50,
// and the empty rest puts "V" in front.
int CompareChordTexts(const char* a, const char* b)
{
    const char* restA = nullptr;
    const char* restB = nullptr;
    const int valueA = NumeralValue(a, &restA);
    const int valueB = NumeralValue(b, &restB);
    if (valueA != valueB)
        return valueA - valueB;
    return std::strcmp(restA, restB);
}

template <int (*Compare)(const void*, const void*)> void SortList(TList<cprule*>& list)
{
    // The comparators follow the qsort convention and expect pointers to list elements, so the
    // addresses of the two parameters are passed. A negative result becomes "comes before".
    list.Sort([](cprule* a, cprule* b) { return Compare(&a, &b) < 0; });
}

} // namespace

// --- cprule ---

cprule::cprule()
    : context_chord2{}, context_chord1{}, this_chord{}, next_chord{}, weight(0.0f),
      group_mean(0.0f), tickets(0), group_tickets(0), tickets_left(0), reserved(0)
{
}

// Delegating to the default constructor leaves the context chords empty and the counters at zero;
// the rule has no tickets until a Reset grants some.
cprule::cprule(const char* thisChord, const char* nextChord, float w) : cprule()
{
    CopyChord(this_chord, thisChord);
    CopyChord(next_chord, nextChord);
    weight = w;
}

cprule::cprule(const cprule& other) : cprule()
{
    *this = other;
}

// Copies the chords, the weight and the running counts, but clears tickets, group_mean and
// reserved. Because refills read tickets, a copied rule needs a Reset before its group can be
// restarted.
cprule& cprule::operator=(const cprule& other)
{
    if (this == &other)
        return *this;
    std::memcpy(context_chord2, other.context_chord2, sizeof(context_chord2));
    std::memcpy(context_chord1, other.context_chord1, sizeof(context_chord1));
    std::memcpy(this_chord, other.this_chord, sizeof(this_chord));
    std::memcpy(next_chord, other.next_chord, sizeof(next_chord));
    weight = other.weight;
    group_mean = 0.0f;
    tickets = 0;
    group_tickets = other.group_tickets;
    tickets_left = other.tickets_left;
    reserved = 0;
    return *this;
}

// Always writes kMaxChordChars + 1 bytes, so field must be a full chord field of a rule. A null
// text empties it.
void cprule::CopyChord(char* field, const char* text, int maxChars)
{
    // Through a copy, so that text may point into field itself.
    char cut[kMaxChordChars + 1] = {};
    if (text != nullptr)
    {
        if (maxChars > kMaxChordChars)
            maxChars = kMaxChordChars;
        // A negative limit cast to size_t would become huge and let the copy run past cut.
        if (maxChars < 0)
            maxChars = 0;
        // strnlen looks at no more than maxChars characters, and the zeroed last byte of cut ends
        // the text even when it is cut at full length.
        std::memcpy(cut, text, strnlen(text, static_cast<size_t>(maxChars)));
    }
    std::memcpy(field, cut, sizeof(cut));
}

// --- ChordProgressionRule: lifetime ---

ChordProgressionRule::ChordProgressionRule() = default;

ChordProgressionRule::ChordProgressionRule(const ChordProgressionRule& other)
{
    *this = other;
}

ChordProgressionRule& ChordProgressionRule::operator=(const ChordProgressionRule& other)
{
    // Without this test, assigning a set to itself would empty the lists before they are read.
    if (this == &other)
        return *this;
    name = other.name;
    start_rules.MakeEmpty();
    rules.MakeEmpty();
    end_rules.MakeEmpty();
    // Every rule is cloned, so the two sets share no cprule and tickets drawn from one do not
    // change the other.
    for (cprule* rule : other.start_rules)
        start_rules.AddItem(new cprule(*rule));
    for (cprule* rule : other.rules)
        rules.AddItem(new cprule(*rule));
    for (cprule* rule : other.end_rules)
        end_rules.AddItem(new cprule(*rule));
    return *this;
}

ChordProgressionRule::~ChordProgressionRule() = default;

// --- Weights and counters ---

void ChordProgressionRule::BalanceWeights()
{
    // Start rules compete with each other as one group whatever their this chord, and so do the
    // end rules. The test for an empty list is needed because DivideWeights reads the item at
    // first.
    if (!start_rules.IsEmpty())
        DivideWeights(start_rules, 0, true);
    if (!end_rules.IsEmpty())
        DivideWeights(end_rules, 0, true);
    for (int i = 0; i < rules.CountItems(); i++)
    {
        // Scaling has to begin at the head. After 0.8 and 0.4 have become 1 and 0.5, a second run
        // from the later rule would see only 0.5 and raise it to 1, losing the ratio.
        if (IsGroupHead(rules, i))
            DivideWeights(rules, i, false);
    }
}

// Tickets for the start rules and every group of rules by grant, for the
// end rules by grantEnd.
template <class Grant, class GrantEnd>
static void GrantAllGroups(ChordProgressionRule& set, Grant grant, GrantEnd grantEnd)
{
    auto all = [](cprule*) { return true; };
    if (!set.start_rules.IsEmpty())
        GrantGroup(set.start_rules, 0, all, grant);
    if (!set.end_rules.IsEmpty())
        GrantGroup(set.end_rules, 0, all, grantEnd);
    for (int i = 0; i < set.rules.CountItems(); i++)
    {
        if (!IsGroupHead(set.rules, i))
            continue;
        // The pointer goes into the head's own text. It holds through the walk because the grants
        // change counters and not chords.
        const char* chord = set.rules.ItemAtFast(i)->this_chord;
        GrantGroup(
            set.rules, i, [chord](cprule* rule) { return SameChord(rule->this_chord, chord); },
            grant);
    }
}

// Begins a new round for all groups and must run before the first draw. The floor of one ticket
// keeps even the lightest rule drawable: weight 0.02 at spread 0 would otherwise get 0.
void ChordProgressionRule::Reset(float spread)
{
    auto grant = [spread](cprule* rule)
    {
        const int t = TicketsFor(rule->weight, spread);
        return t <= 1 ? 1 : t;
    };
    GrantAllGroups(*this, grant, grant);
}

// Like Reset, but start rules and connecting rules get tickets only if their next chord has the
// given degree. They have no floor of one ticket, and a group in which no rule passes ends with a
// sum of 0. End rules are not filtered.
void ChordProgressionRule::Reset2(float spread, short degree)
{
    // A failing rule reports -1 so that it stays out of the group's mean.
    auto grant = [spread, degree](cprule* rule)
    { return DegreeOf(rule->next_chord) == degree ? TicketsFor(rule->weight, spread) : -1; };
    auto grantEnd = [spread](cprule* rule)
    {
        const int t = TicketsFor(rule->weight, spread);
        return t <= 1 ? 1 : t;
    };
    GrantAllGroups(*this, grant, grantEnd);
}

void ChordProgressionRule::RestartRule(TList<cprule*>* list, const char* chord)
{
    RestartRule2(list, chord, -1);
}

// Refills a group from the tickets of the last Reset without working them out again. With 10
// tickets for a rule of degree 5 and 4 for one of degree 1, a restart for degree 5 leaves 10 and 0
// and a sum of 10.
void ChordProgressionRule::RestartRule2(TList<cprule*>* list, const char* chord, short degree)
{
    if (list == nullptr)
        return;
    if (chord == nullptr)
        chord = "";
    // Negative degree: no filter (RestartRule).
    cprule* head = nullptr;
    for (cprule* rule : *list)
    {
        if (!SameChord(rule->this_chord, chord))
            continue;
        const bool passes = degree < 0 || DegreeOf(rule->next_chord) == degree;
        rule->tickets_left = passes ? rule->tickets : 0;
        if (head == nullptr)
        {
            // The first match overwrites the old sum and later ones add to it, so nothing from the
            // previous round is carried over.
            head = rule;
            head->group_tickets = rule->tickets_left;
        }
        else
        {
            head->group_tickets += rule->tickets_left;
        }
    }
}

namespace
{

// The head of the group that holds rule, looked up as IgnoreRule does: the
// first rule of the holding list with the same this chord.
cprule* HeadOfHolder(ChordProgressionRule& set, cprule* rule)
{
    // The rule is found by address, not by text, so an equal copy from another set gives null.
    // Once a list holds it, the text search cannot fail, as the rule matches itself.
    TList<cprule*>* lists[] = {&set.rules, &set.start_rules, &set.end_rules};
    for (TList<cprule*>* list : lists)
    {
        if (list->HasItem(rule))
        {
            const int first = FirstWithThisChord(*list, rule->this_chord);
            return list->ItemAtFast(first);
        }
    }
    return nullptr;
}

} // namespace

// Takes a rule out of the draws for this round; a restart or Reset brings it back. To undo it with
// UnignoreRule, the caller has to note tickets_left beforehand.
void ChordProgressionRule::IgnoreRule(cprule* rule)
{
    if (rule == nullptr)
        return;
    cprule* head = HeadOfHolder(*this, rule);
    if (head == nullptr)
        return;
    // The sum must be lowered before tickets_left is cleared, since that count is the amount to
    // take off: a sum of 14 with 4 left on the rule becomes 10.
    head->group_tickets -= rule->tickets_left;
    rule->tickets_left = 0;
}

// Reverses IgnoreRule. The count is added to the sum but replaces tickets_left, so the two agree
// only if the rule had 0 left.
void ChordProgressionRule::UnignoreRule(cprule* rule, int tickets)
{
    if (rule == nullptr)
        return;
    cprule* head = HeadOfHolder(*this, rule);
    if (head == nullptr)
        return;
    head->group_tickets += tickets;
    rule->tickets_left = tickets;
}

// A null chord, an empty list and a chord without rules all count as used up, since nothing is
// left to draw.
bool ChordProgressionRule::AreAllRulesUsed(TList<cprule*>* list, const char* chord)
{
    if (chord == nullptr || list == nullptr || list->IsEmpty())
        return true;
    const int first = FirstWithThisChord(*list, chord);
    if (first < 0)
        return true;
    return list->ItemAtFast(first)->group_tickets == 0;
}

// --- Draws ---

namespace
{

// Steps 4 to 6 of a draw: g from the head's group tickets, then a walk over
// the candidates in list order, the head when the walk does not choose.
template <class Candidates>
cprule* WalkGroup(cprule* head, cprule* first, Candidates next, bool consume)
{
    // With 3, 0 and 5 tickets left and g = 3, the running sums are 3, 3 and 8, so the third rule
    // is chosen. A rule without tickets does not raise the sum, so the walk passes over it.
    const int g = index_by_percent(head->group_tickets, rndflt());
    cprule* chosen = nullptr;
    int sum = 0;
    for (cprule* rule = first; rule != nullptr; rule = next(rule))
    {
        sum += rule->tickets_left;
        if (g < sum)
        {
            chosen = rule;
            break;
        }
    }
    // Reached when the candidates hold no more than g tickets together, for instance when none of
    // them has any left.
    if (chosen == nullptr)
        chosen = head;
    // Rule and head are lowered together to keep the sum true. When the chosen rule is the head,
    // both of its counters drop. Without consume the odds stay as they were.
    if (consume)
    {
        chosen->tickets_left--;
        head->group_tickets--;
    }
    return chosen;
}

// Walks a group of `rules` (or the whole start list) from its head.
cprule* DrawFromGroup(TList<cprule*>& list, int headIndex, bool wholeList, bool consume)
{
    cprule* head = list.ItemAtFast(headIndex);
    int index = headIndex;
    // The position lives in index, captured by reference, and the argument is ignored. The walk
    // receives the head first, so next starts one place after it.
    auto next = [&list, &index, head, wholeList](cprule*) -> cprule*
    {
        for (index++; index < list.CountItems(); index++)
        {
            cprule* rule = list.ItemAtFast(index);
            if (wholeList || SameChord(rule->this_chord, head->this_chord))
                return rule;
        }
        return nullptr;
    };
    return WalkGroup(head, head, next, consume);
}

} // namespace

// Each draw that consumes makes its rule less likely until the group is used up, and then the next
// draw refills it. A null chord asks for an opening rule.
cprule* ChordProgressionRule::GetNextRule(const char* chord, bool consume)
{
    if (chord == nullptr)
    {
        if (start_rules.IsEmpty())
            return nullptr;
        cprule* head = start_rules.ItemAtFast(0);
        // The refill goes by this chord while the draw walks the whole list, so the start rules
        // are taken to share one this chord.
        if (head->group_tickets == 0)
            RestartRule(&start_rules, head->this_chord);
        return DrawFromGroup(start_rules, 0, true, consume);
    }
    char scratch[kScratchSize];
    CopyScratch(scratch, chord);
    int first = FirstWithThisChord(rules, scratch);
    // Falls back to simpler chords until some rule starts from one: "Vm7", then "Vm", then "V". It
    // ends because each successful strip shortens the text.
    while (first < 0)
    {
        if (!StripChordName(scratch))
            return nullptr;
        first = FirstWithThisChord(rules, scratch);
    }
    cprule* head = rules.ItemAtFast(first);
    if (head->group_tickets == 0)
        RestartRule(&rules, head->this_chord);
    return DrawFromGroup(rules, first, false, consume);
}

// As GetNextRule, but steered towards next chords of one degree. For a given chord the filter acts
// when the group is refilled; tickets still left from before are drawn as they are.
cprule* ChordProgressionRule::GetNextRule2(const char* chord, bool consume, short degree)
{
    if (chord != nullptr)
    {
        const int first = FirstWithThisChord(rules, chord);
        if (first < 0)
        {
            char scratch[kScratchSize];
            CopyScratch(scratch, chord);
            // One suffix is removed here, and GetNextRule strips further if it has to.
            if (!StripChordName(scratch))
                return nullptr;
            // The fallback draws without the degree filter.
            return GetNextRule(scratch, consume);
        }
        cprule* head = rules.ItemAtFast(first);
        if (head->group_tickets == 0)
            RestartRule2(&rules, head->this_chord, degree);
        return DrawFromGroup(rules, first, false, consume);
    }

    TList<cprule*> candidates;
    for (cprule* rule : start_rules)
    {
        if (DegreeOf(rule->next_chord) == degree)
            candidates.AddItem(rule);
    }
    if (candidates.IsEmpty())
        return nullptr;
    // The sum sits on the first start rule even if that rule is not a candidate itself, so the
    // refill, the draw and the fallback all use it.
    cprule* head = start_rules.ItemAtFast(0);
    if (head->group_tickets == 0)
        RestartRule2(&start_rules, head->this_chord, degree);
    int index = 0;
    // Item 0 is handed to the walk as its first rule, hence the increment before reading. The walk
    // relies on ItemAt giving null past the end.
    auto next = [&candidates, &index](cprule*) { return candidates.ItemAt(++index); };
    return WalkGroup(head, candidates.ItemAtFast(0), next, consume);
}

// --- Editing ---

bool ChordProgressionRule::RemoveRule(cprule* rule)
{
    TObjectList<cprule*>* lists[] = {&rules, &start_rules, &end_rules};
    for (TObjectList<cprule*>* list : lists)
    {
        const int index = list->IndexOf(rule);
        if (index >= 0)
        {
            list->DetachItem(index);
            return true;
        }
    }
    return false;
}

void ChordProgressionRule::RemoveallRulesWithPreviousChord(const char* chord)
{
    if (chord == nullptr)
        return;
    // Going backwards keeps the indexes still to be visited valid, since a removal shifts only the
    // items behind it.
    for (int i = rules.CountItems() - 1; i >= 0; i--)
    {
        if (SameChord(rules.ItemAtFast(i)->this_chord, chord))
            rules.RemoveItem(i);
    }
}

void ChordProgressionRule::RenameAllRulesWithPreviousChord(const char* chord, const char* newChord)
{
    if (chord == nullptr)
        return;
    // Copy first: chord may point into a rule that is renamed.
    char old[kScratchSize];
    CopyScratch(old, chord);
    for (cprule* rule : rules)
    {
        // Only the this chord changes. Rules that lead to the old chord keep it as their next
        // chord, so callers who want the link kept must update those as well.
        if (SameChord(rule->this_chord, old))
            cprule::CopyChord(rule->this_chord, newChord, kRenamedChordChars);
    }
}

void ChordProgressionRule::DuplicateAllRulesWithPreviousChord(const char* chord)
{
    if (chord == nullptr)
        return;
    char old[kScratchSize];
    CopyScratch(old, chord);
    // Only the rules present now: a long chord cut back to 11 characters
    // could otherwise match its own copies.
    const int count = rules.CountItems();
    for (int i = 0; i < count; i++)
    {
        cprule* rule = rules.ItemAtFast(i);
        if (!SameChord(rule->this_chord, old))
            continue;
        char marked[kScratchSize];
        // The mark sets the copies apart as a group of their own: the rules from "V" are repeated
        // as rules from "V?", with the same next chords and weights.
        std::snprintf(marked, sizeof(marked), "%s?", rule->this_chord);
        auto* copy = new cprule(*rule);
        cprule::CopyChord(copy->this_chord, marked, kRenamedChordChars);
        rules.AddItem(copy);
    }
}

// Brings the rules of a group together, in roman-numeral order. Another rule may become the head,
// and the ticket sum does not move with it, so call a Reset before drawing again.
void ChordProgressionRule::SortRules()
{
    SortList<compare_rule_names_and_weights>(start_rules);
    SortList<compare_rule_names_and_weights>(rules);
    SortList<compare_rule_names_and_weights>(end_rules);
}

// --- Look-ups ---

void ChordProgressionRule::CollectRules(const char* chord, TList<cprule*>* out, bool sort)
{
    if (out == nullptr)
        return;
    // Cleared before the chord is checked, so a null chord gives an empty result. The list
    // receives the set's own rules, not copies, and must not be one of the set's lists.
    out->MakeEmpty();
    if (chord == nullptr)
        return;
    for (cprule* rule : rules)
    {
        if (SameChord(rule->this_chord, chord))
            out->AddItem(rule);
    }
    if (sort)
        SortList<compare_rule_weights>(*out);
}

void ChordProgressionRule::CollectStartRules(TList<cprule*>* out, bool sort)
{
    if (out == nullptr)
        return;
    out->MakeEmpty();
    for (cprule* rule : start_rules)
        out->AddItem(rule);
    if (sort)
        SortList<compare_rule_weights>(*out);
}

void ChordProgressionRule::FindConnectingChordFromPrevToNext(TList<cprule*>* out, bool sort,
                                                             const char* prev, const char* next)
{
    if (out == nullptr)
        return;
    out->MakeEmpty();
    if (prev == nullptr || next == nullptr)
        return;
    // A rule from prev to next counts once for every rule that continues
    // from next, so chords that lead on are preferred.
    for (cprule* rule : rules)
    {
        if (!SameChord(rule->this_chord, prev) || !SameChord(rule->next_chord, next))
            continue;
        // If three rules start from next, the connecting rule is listed three times; if none does,
        // it is left out altogether.
        for (cprule* onward : rules)
        {
            if (SameChord(onward->this_chord, rule->next_chord))
                out->AddItem(rule);
        }
    }
    if (sort)
        SortList<compare_rule_weights>(*out);
}

bool ChordProgressionRule::IsAmongStartChords(const char* chord, cprule** out)
{
    cprule* found = nullptr;
    if (chord != nullptr)
    {
        for (cprule* rule : start_rules)
        {
            // An opening chord is stored as the next chord of a start rule, while
            // IsAmongFinalChords looks for a closing chord in the this chord of an end rule.
            if (SameChord(rule->next_chord, chord))
            {
                found = rule;
                break;
            }
        }
    }
    if (out != nullptr)
        *out = found;
    return found != nullptr;
}

bool ChordProgressionRule::IsAmongFinalChords(const char* chord, cprule** out)
{
    cprule* found = nullptr;
    if (chord != nullptr)
    {
        for (cprule* rule : end_rules)
        {
            if (SameChord(rule->this_chord, chord))
            {
                found = rule;
                break;
            }
        }
    }
    if (out != nullptr)
        *out = found;
    return found != nullptr;
}

bool ChordProgressionRule::IsAmongPreviousChords(const char* chord, bool lenient)
{
    if (chord == nullptr)
        return false;
    char stripped[kScratchSize];
    CopyScratch(stripped, chord);
    // One suffix is dropped from the chord asked for, not from the rules: a lenient search for
    // "V7" also accepts a rule from "V". If nothing can be stripped, the lenient test adds
    // nothing.
    StripChordName(stripped);
    for (cprule* rule : rules)
    {
        if (SameChord(rule->this_chord, chord))
            return true;
        if (lenient && SameChord(rule->this_chord, stripped))
            return true;
    }
    return false;
}

bool ChordProgressionRule::IsAmongConnectingChordsTo(const char* from, const char* to, cprule** out,
                                                     bool lenient)
{
    // Set first, so that the caller sees null also when from or to is null.
    if (out != nullptr)
        *out = nullptr;
    if (from == nullptr || to == nullptr)
        return false;
    char strippedFrom[kScratchSize];
    char strippedTo[kScratchSize];
    CopyScratch(strippedFrom, from);
    CopyScratch(strippedTo, to);
    StripChordName(strippedFrom);
    StripChordName(strippedTo);
    cprule* fromStripped = nullptr;
    cprule* toStripped = nullptr;
    cprule* bothStripped = nullptr;
    for (cprule* rule : rules)
    {
        if (SameChord(rule->this_chord, from) && SameChord(rule->next_chord, to))
        {
            if (out != nullptr)
                *out = rule;
            return true;
        }
        // An exact match returns at once, but a lenient one is only remembered, because an exact
        // rule may still follow. Among equally good lenient matches the last in the list wins.
        if (!lenient)
            continue;
        const bool thisFrom = SameChord(rule->this_chord, from);
        const bool thisFromStripped = SameChord(rule->this_chord, strippedFrom);
        const bool nextTo = SameChord(rule->next_chord, to);
        const bool nextToStripped = SameChord(rule->next_chord, strippedTo);
        if (thisFromStripped && nextTo)
            fromStripped = rule;
        if (thisFrom && nextToStripped)
            toStripped = rule;
        if (thisFromStripped && nextToStripped)
            bothStripped = rule;
    }
    // For "IIm7" to "V7" the order of preference is "IIm" to "V7", then "IIm7" to "V", then "IIm"
    // to "V".
    cprule* found = fromStripped != nullptr ? fromStripped
                    : toStripped != nullptr ? toStripped
                                            : bothStripped;
    if (out != nullptr)
        *out = found;
    return found != nullptr;
}

bool ChordProgressionRule::AreAnyRulesConnectingTo(const char* chord)
{
    if (chord == nullptr)
        return false;
    for (cprule* rule : rules)
    {
        if (SameChord(rule->next_chord, chord))
            return true;
    }
    // The stripped form is accepted without a lenient flag, so "V7" counts as reachable when a
    // rule leads to "V".
    char stripped[kScratchSize];
    CopyScratch(stripped, chord);
    StripChordName(stripped);
    for (cprule* rule : rules)
    {
        if (SameChord(rule->next_chord, stripped))
            return true;
    }
    return false;
}

// Reads the chord that each kind of rule really uses: both for connecting rules, next for start
// rules, this for end rules. The result is 0 when no chord has a degree above zero.
int ChordProgressionRule::FindBiggestDegree()
{
    int biggest = 0;
    auto take = [&biggest](const char* chord)
    {
        const int d = DegreeOf(chord);
        if (d > biggest)
            biggest = d;
    };
    for (cprule* rule : rules)
    {
        take(rule->this_chord);
        take(rule->next_chord);
    }
    for (cprule* rule : start_rules)
        take(rule->next_chord);
    for (cprule* rule : end_rules)
        take(rule->this_chord);
    return biggest;
}

// --- Free functions ---

bool StripChordName(char* chord)
{
    if (chord == nullptr)
        return false;
    const size_t n = std::strlen(chord);
    auto endsWith = [chord, n](const char* suffix)
    {
        const size_t k = std::strlen(suffix);
        return n >= k && std::strcmp(chord + n - k, suffix) == 0;
    };
    // Has to come before the single-character case, which would turn "Imaj7" into "Imaj" and then
    // get no further. Five characters are required so that something remains in front of the
    // suffix.
    if (n >= 5 && endsWith("maj7"))
    {
        chord[n - 4] = 0;
        return true;
    }
    if (n >= 2)
    {
        // "m7" loses only its 7: one suffix per call.
        if (chord[n - 1] == '7' || chord[n - 1] == 'm')
        {
            chord[n - 1] = 0;
            return true;
        }
        return false;
    }
    // A lone "m" is reduced to an empty text, while a lone "7" is kept.
    if (n == 1 && chord[0] == 'm')
    {
        chord[0] = 0;
        return true;
    }
    return false;
}

// Heaviest first; equal weights are ordered by the kind of the next chord, plain triads in front.
// Both arguments point to list elements, which are themselves pointers to rules.
int compare_rule_weights(const void* a, const void* b)
{
    const cprule* ra = *static_cast<cprule* const*>(a);
    const cprule* rb = *static_cast<cprule* const*>(b);
    if (ra->weight > rb->weight)
        return -1;
    if (ra->weight < rb->weight)
        return 1;
    return KindClass(ra->next_chord) - KindClass(rb->next_chord);
}

// Weights play no part here: rules are ordered by this chord and, within a group, by next chord.
int compare_rule_names_and_weights(const void* a, const void* b)
{
    const cprule* ra = *static_cast<cprule* const*>(a);
    const cprule* rb = *static_cast<cprule* const*>(b);
    if (!SameChord(ra->this_chord, rb->this_chord))
        return CompareChordTexts(ra->this_chord, rb->this_chord);
    return CompareChordTexts(ra->next_chord, rb->next_chord);
}
