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
#include "PhraseDefDatabase.h"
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

class PhraseDB : public PhraseDefDatabase
{
public:
    static constexpr DatabaseFlags kFlags = kDBBinaryRecords;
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
    // "phrasekind", "namewithlength", "lengthbeats" and "length"; false for
    // other tokens or a record without definition.
    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override;

    // Stores def under its name in group (leading backslashes skipped); the
    // database owns def from now on, also when it refuses the record (def
    // is then deleted). A record of that name already in the group takes
    // def and frees the definition it held. Built-in records get no file;
    // others get a file of their own, and with save the database is
    // written. 0, or the database's error.
    int32_t AddPhrase(bool builtIn, PhraseDef* def, const char* group, bool save);
    // ReplaceDefinition with group levels after leading backslashes.
    int32_t ReplacePhrase(PhraseDef* def, const char* group, const char* oldName)
    {
        return ReplaceDefinition(def, group, oldName, '\\');
    }

    // ---- Phrase folders ----
    void SetDefaultCustomPhrasesFolder(const char* folder) { SetCustomFolder(folder); }
    const PString& CustomPhrasesFolder() const { return CustomFolder(); }
    // Reads every "*.taPHRS" below folder; nothing for a null or empty text.
    void LoadFactoryPhrases(const char* folder);
    void LoadCustomPhrases(const char* folder) { LoadCustom(folder, "*.taPHRS"); }
    int32_t SaveAndRemoveCustomPhrases() { return SaveAndRemoveCustom(); }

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
};

// The process-wide phrase database; null until the start-up (or a test)
// sets it.
extern PhraseDB* phrase_database;
