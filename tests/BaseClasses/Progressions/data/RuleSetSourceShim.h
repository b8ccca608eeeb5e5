// Test-only stand-ins for the two rule-set types: just enough to compile the
// builder text that ChordProgressionRule::GenerateSourceCode writes, run it
// and print the rows it builds, so a test can compare them with the set that
// wrote the text. Never part of the product.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct cprule
{
    cprule(const char* thisChord, const char* nextChord, double w)
        : this_chord(thisChord), next_chord(nextChord), weight(w)
    {
    }
    std::string this_chord;
    std::string next_chord;
    double weight;
};

struct RuleList
{
    ~RuleList()
    {
        for (cprule* rule : items)
            delete rule;
    }
    void AddItem(cprule* rule) { items.push_back(rule); }
    std::vector<cprule*> items;
};

struct ChordProgressionRule
{
    char name[256] = {};
    RuleList start_rules;
    RuleList rules;
    RuleList end_rules;
};

// One line for the name, then one per row: list letter, this chord, next
// chord and the weight with three decimals, tab-separated.
inline void PrintRuleSet(const ChordProgressionRule* set)
{
    std::printf("%s\n", set->name);
    const struct
    {
        char letter;
        const RuleList* list;
    } lists[] = {{'S', &set->start_rules}, {'R', &set->rules}, {'E', &set->end_rules}};
    for (const auto& entry : lists)
    {
        for (const cprule* rule : entry.list->items)
            std::printf("%c\t%s\t%s\t%.3f\n", entry.letter, rule->this_chord.c_str(),
                        rule->next_chord.c_str(), rule->weight);
    }
}
