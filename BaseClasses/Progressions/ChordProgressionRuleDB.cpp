#include "ChordProgressionRuleDB.h"

ChordProgressionRuleDB* chord_progression_rule_database = nullptr;

ChordProgressionRule* ChordProgressionRuleDB::FindChordProgressionRule(const char*)
{
    return nullptr;
}

PString ChordProgressionRuleDB::FindMatchingChordProgressionRule(const char*)
{
    return PString();
}
