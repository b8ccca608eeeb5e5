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
#include "PString.h"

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
    // registered rhythm generators), then gives "Phrase Container" its two
    // sample phrases and "Percussion Generator" its three drum rows.
    PhraseDB(const char* folder, const char* fileName);
    // Writes changed records, then deletes every record and definition.
    ~PhraseDB() override;

    // A stored definition: 0, or DB_SKIP_RECORD when it cannot be read.
    int ReadBinaryRecord(Record2* record, PBuffer* buffer) override;
    void WriteBinaryRecord(Record2* record, PBuffer* buffer) override;
    void DeleteRecordObject(Record2* record) override;
    // "phrasekind", "namewithlength", "lengthbeats" and "length"; false for
    // other tokens or a record without definition.
    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override;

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
    // Gives the record named oldName in group the definition def (owned
    // from now on), def's name and a file of its own; the new file is
    // written before the old one is deleted (a library file that holds
    // other records is rewritten without it instead). -1 (def deleted) when
    // there is no such record; DB_BAD_NAME (def deleted, record unchanged)
    // for a name or group that cannot become a path; else 0 or the write's
    // error.
    int32_t ReplacePhrase(PhraseDef* def, const char* group, const char* oldName);

    // ---- Phrase folders ----
    // The folder new user phrases go to; nothing for a null or empty text.
    void SetDefaultCustomPhrasesFolder(const char* folder);
    const PString& CustomPhrasesFolder() const { return m_customFolder; }
    // Reads every "*.taPHRS" below folder; nothing for a null or empty text.
    void LoadFactoryPhrases(const char* folder);
    // Makes folder the custom folder and reads its phrases.
    void LoadCustomPhrases(const char* folder);
    // Writes the records whose base path is the custom folder and removes
    // them. 0, or DB_WRITE_FAILED (records not written stay).
    int32_t SaveAndRemoveCustomPhrases();

    // ---- Generator search (used by the generator menus) ----
    // Appends, in record order, the definition of every generator record
    // (definition flag 0x100), hidden ones included; records still in stored
    // form are parsed first. 0 when out then holds at least one definition,
    // -1 when it is empty (or null).
    int FindPhraseGenerators(TList<PhraseDef*>* out);
    // ---- End of generator search ----

private:
    // The sample phrases of the "Phrase Container" entry and the rows of
    // the "Percussion Generator" entry.
    void SetUpContainerSamples();
    void SetUpPercussionRows();

    PString m_customFolder;
};

// A length in ticks (256 per beat) as the list shows it: "---" below 0,
// "0", "n/4", "n/8" or "n/16".
PString GetLengthString(int ticks);

// The process-wide phrase database; null until the start-up (or a test)
// sets it.
extern PhraseDB* phrase_database;
