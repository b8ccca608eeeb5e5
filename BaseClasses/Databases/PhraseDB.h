#pragma once
// PhraseDB: the database of phrase definitions: the built-in generators (the
// group "Generators"), the factory phrases and the phrases users or imports
// add. Every record's object is one PhraseDef it owns; a record may still
// hold its definition in stored form (a flattened or packed PBuffer, record
// flags 0x01 and 0x02) until GetRecordObject parses it.
//
// One instance per process (phrase_database). Records are added while the
// databases are set up or on the editing thread; the 'PDef' readers look
// generators up from any thread that reads songs, which the start-up
// finishes filling before.
#include "Database2.h"

#include <cstdint>

class PBuffer;
class PhraseDef;
class Record2;
template <class P> class TList;

// Whether the built-in "Markov Melody Generator" and "Random Note
// Generator" entries are listed; nothing sets them.
extern int32_t show_markov_melody;
extern int32_t show_random_note_generator;

class PhraseDB : public Database2
{
public:
    static constexpr DatabaseFlags kFlags = kDBBinaryRecords;
    // Record flags of an object still in stored form.
    static constexpr uint8_t kRecordFlattened = kRecordOwnFlag1;
    static constexpr uint8_t kRecordPacked = kRecordOwnFlag2;
    static constexpr const char* kGeneratorGroup = "Generators";

    // A database whose new records get files of their own under folder,
    // with the extension after the first '.' of fileName ("taPHRS"). Reads
    // no file; starts with the built-in generator records, which the
    // generator registry creates (and, the first time in the process, the
    // registered rhythm generators).
    PhraseDB(const char* folder, const char* fileName);
    // Writes changed records, then deletes every record and definition.
    ~PhraseDB() override;

    // A stored definition: 0, or DB_SKIP_RECORD when it cannot be read.
    int ReadBinaryRecord(Record2* record, PBuffer* buffer) override;
    void WriteBinaryRecord(Record2* record, PBuffer* buffer) override;
    void DeleteRecordObject(Record2* record) override;

    // The record's definition, parsed on first use; one shared empty
    // definition for a record that is not ours (never null).
    PhraseDef* GetRecordObject(Record2* record);
    // Null outside 0..count-1.
    PhraseDef* PhraseAt(int index);

    // Finds the record named name (ignoring case; "LineGen" is looked up as
    // "Line") in group (null: any group) and copies its definition into
    // out, controllers included, when out is given. 0, or -1 with out
    // unchanged.
    int FindPhrase(const char* name, const char* group, PhraseDef* out);
    // Stores def under its name in group (leading backslashes skipped); the
    // database owns def from now on, also when it refuses the record (def
    // is then deleted). A record of that name already in the group takes
    // def and frees the definition it held. Built-in records get no file;
    // others get a file of their own, and with save the database is
    // written. 0, or the database's error.
    int32_t AddPhrase(bool builtIn, PhraseDef* def, const char* group, bool save);

    // ---- Generator search (used by the generator menus) ----
    // Appends, in record order, the definition of every generator record
    // (definition flag 0x100), hidden ones included; records still in stored
    // form are passed over. 0 when out then holds at least one definition,
    // -1 when it is empty (or null).
    int FindPhraseGenerators(TList<PhraseDef*>* out);
    // ---- End of generator search ----
};

// The process-wide phrase database; null until the start-up (or a test)
// sets it.
extern PhraseDB* phrase_database;
