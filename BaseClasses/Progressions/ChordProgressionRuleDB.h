#pragma once
// ChordProgressionRuleDB: the named chord-progression rule sets. Every record
// owns one ChordProgressionRule whose name is the record's name, and every
// set lives in a text library file of its own ("<set name>.taCPRL") in the
// database's folder. Creating the database reads the folder and adds each of
// the thirteen built-in sets it does not hold yet; destroying it writes every
// changed set back.
//
// The start-up creates no instance (chord_progression_rule_database stays
// null unless a caller sets it). Used from the thread that owns the database;
// no lock beyond the base class's.
#include "Database2.h"
#include "PString.h"

#include <cstdint>

class ChordProgressionRule;
class MenuModel;
class PMessage;
class PropertyList;
class Scale;

class ChordProgressionRuleDB : public Database2
{
public:
    static constexpr DatabaseFlags kFlags = kDBSingleRecordFiles | kDBNoFolderGroups;
    static constexpr const char* kExtension = "taCPRL";
    static constexpr const char* kPattern = "*.taCPRL";

    // Reads every "*.taCPRL" file below the folder, adds the missing built-in
    // sets (marked changed), sorts every set's lists and the records by name.
    explicit ChordProgressionRuleDB(const char* folder);
    // Writes the changed sets, then deletes every record and its set.
    ~ChordProgressionRuleDB() override;

    int ReadRecord(Record2* record, PropertyList* list) override;
    int WriteRecord(Record2* record, PropertyList* list) override;
    void WriteHeaderComments(PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;

    // Stores a set. Over an existing name the stored set takes a copy of the
    // given one (the caller keeps it) and the copy is returned; otherwise the
    // database takes the set over and returns it. Null when the set cannot
    // be stored (a name that would leave the folder, or none); the caller
    // then keeps the set.
    ChordProgressionRule* AddRule(ChordProgressionRule* set);
    // Removes the record named oldName (the set survives when it is the given
    // one), then AddRule(set).
    ChordProgressionRule* ReplaceRule(ChordProgressionRule* set, const char* oldName);
    // Removes the record of that name with its set; nothing when there is none.
    void RemoveRule(const char* name);

    // The set of exactly that name (ignoring case, as record names compare);
    // null when none or for null.
    ChordProgressionRule* FindChordProgressionRule(const char* name) const;
    // Copies the named set into out (when given): 0, or -1 when none.
    int FindChordProgressionRule(const char* name, ChordProgressionRule* out) const;
    // The default set for the scale's name ("Major", "Minor", "Harmonic
    // Minor", else the default major set) copied into out: 0, or -1.
    int FindChordProgressionRule(const Scale* scale, ChordProgressionRule* out) const;
    // "major" and "minor" name the default sets; otherwise the first set in
    // name order whose name contains the text, ignoring case; empty when none.
    PString FindMatchingChordProgressionRule(const PString& scaleName) const;
    int CountRules() const { return CountPhysicalRecords(); }

    // Fills the menu model with one entry per set, "%s (%d Rules)", each with
    // its own copy of message carrying "ruleix" and "rulename" and the value
    // 4; the entry named current is marked. With clear the menu is emptied
    // first. True when an entry was marked.
    bool PrepareMenu(MenuModel* menu, PMessage& message, const PString& current, bool clear) const;

    // The record's set; for a record that is not ours one shared empty set.
    ChordProgressionRule* GetRecordObject(Record2* record) const;
    // Marks the record holding the set changed and returns it; null when none.
    Record2* MakeCurrentlyEditedRecordDirty(ChordProgressionRule* set);

private:
    // AddRule; writeNow false leaves a new set to the next WriteDatabase.
    ChordProgressionRule* StoreRule(ChordProgressionRule* set, bool writeNow);
    static ChordProgressionRule* SetOf(const Record2* record);
    void SortRecordsByName();
    // Removes the record with its set; its file goes aside only when it lies
    // inside the database's folder.
    void RemoveRecordAndFile(Record2* record);
};

// Sorts record pointers (qsort style) by their sets' names, byte by byte.
int compare_chord_progrule_names(const void* a, const void* b);

extern ChordProgressionRuleDB* chord_progression_rule_database;
