#pragma once
// VariationDB: the catalogue of variations and modificators. Every record is
// built in, has no file and owns one PhraseController, the object behind
// every phrase transform. Stored songs name their variations; FindVariation
// turns such a name back into the catalogue's controller, which the caller
// copies.
//
// Filled once at start-up on the main thread and read-only afterwards.
#include "Database2.h"
#include "TArray.h"

#include <cstdint>

class PhraseController;
class PropertyList;
class Record2;

class VariationDB : public Database2
{
public:
    static constexpr DatabaseFlags kFlags = 3;
    static constexpr const char* kExtension = "lua";

    // The built-in catalogue, then the records of a file literally named
    // "*.lua" in folder (they get no controller); new records would go into
    // folder with the extension "lua". Sorted by name ignoring case.
    explicit VariationDB(const char* folder);
    // Writes changed records, then deletes every record and its controller.
    ~VariationDB() override;

    // Reads nothing and makes no object: user variation files are not read.
    int ReadRecord(Record2* record, PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;

    // A built-in record named after the controller, without group or file;
    // the database owns the controller from now on (also when it is null,
    // then nothing is added).
    void AddVariation(PhraseController* controller);
    // Sorts the records by name ignoring case.
    void SortByName();

    // The controller of the record named exactly name (case-sensitive),
    // stored in *out with result 0; the two old names are looked up as their
    // new ones. -1 with *out unchanged when no record (with a controller)
    // has the name. The database keeps the controller, except for
    // "Adjust Note Lengths": a new first-form controller the caller owns.
    int FindVariation(const char* name, PhraseController** out) const;
    // Appends the controller of every record that has one, in record order.
    void FindVariations(TList<PhraseController*>* list) const;
    // The controllers of the category that share no flag with excluded, in
    // record order, or with sort by name (case-sensitive). The database
    // keeps them.
    TArray<PhraseController*> CollectByCategory(int32_t category, bool sort,
                                                uint32_t excluded) const;
    // The record's controller when the record is ours and has one;
    // otherwise one shared empty controller (never null). Do not change it.
    PhraseController* GetRecordObject(Record2* record) const;
    const char* TemplatePath() const { return DefaultBasePathForNewRecords(); }
};

// The process-wide catalogue; null until the start-up (or a test) sets it.
extern VariationDB* variation_database;
