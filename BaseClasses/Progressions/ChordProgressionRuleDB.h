#pragma once
// ChordProgressionRuleDB: the named rule sets that steer chord progressions.
// Until the rule records are loaded no database is open
// (chord_progression_rule_database stays null); an instance answers as an
// empty database.
#include "PString.h"

class ChordProgressionRule;

class ChordProgressionRuleDB
{
public:
    ChordProgressionRuleDB() = default;
    virtual ~ChordProgressionRuleDB() = default;

    // The rule set of exactly that name; null when none (or for null).
    virtual ChordProgressionRule* FindChordProgressionRule(const char* name);
    // "major" and "minor" name the default sets; otherwise the first set
    // whose name contains the text, ignoring case; empty when none.
    virtual PString FindMatchingChordProgressionRule(const char* text);
};

extern ChordProgressionRuleDB* chord_progression_rule_database;
