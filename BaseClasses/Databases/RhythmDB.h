#pragma once
// RhythmDB: the database of rhythms, the phrase database's twin without
// built-in entries. Every record's object is one PhraseDef it owns, stored in
// files as the definition's binary form; a record may still hold it in stored
// form (a flattened or packed PBuffer, record flags 0x01 and 0x02) until
// GetRecordObject parses it. Every definition it stores becomes a plain
// rhythm: its generator is removed.
//
// rhythm_database is meant for the one instance, but the start-up leaves it
// null. Records are added and read on the thread that changes the database.
#include "PhraseDefDatabase.h"
#include "PString.h"

#include <cstdint>

class PBuffer;
class PhraseDef;
class Record2;

class RhythmDB : public PhraseDefDatabase
{
public:
    static constexpr DatabaseFlags kFlags = kDBBinaryRecords;
    static constexpr const char* kPattern = "*.taRHYT";
    // The factory library; "rhythmkind" tells its rhythms from the others.
    static constexpr const char* kFactoryFileName = "Rhythms.taRHYT";

    // New records get files of their own under folder, with the extension
    // after the first '.' of fileName. Reads nothing.
    RhythmDB(const char* folder, const char* fileName);
    // Writes changed records, then deletes every record and definition.
    ~RhythmDB() override;

    // A stored definition (starting from the flags value 1): 0, or
    // DB_SKIP_RECORD when it cannot be read. The name is kept as stored.
    int ReadBinaryRecord(Record2* record, PBuffer* buffer) override;
    void WriteBinaryRecord(Record2* record, PBuffer* buffer) override;
    // "rhythmkind", "namewithlength", "lengthbeats" and "length"; false for
    // any other token and for a record without object.
    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override;

    // Stores def as a plain rhythm under its name in group (leading '/'
    // skipped); the database owns def from now on, also when it refuses the
    // record (def is then deleted). A record of that name already in the
    // group takes def and frees the definition it held. Built-in records get
    // no file; others a file of their own, and with save the database is
    // written. 0, or the database's error.
    int32_t AddPhrase(bool builtIn, PhraseDef* def, const char* group, bool save);
    // ReplaceDefinition with group levels after leading '/'.
    int32_t ReplaceRhythm(PhraseDef* def, const char* group, const char* oldName)
    {
        return ReplaceDefinition(def, group, oldName, '/');
    }

    // The folder of the user's rhythms; new records go there.
    void SetDefaultCustomRhythmsFolder(const char* folder) { SetCustomFolder(folder); }
    void LoadCustomRhythms(const char* folder) { LoadCustom(folder, kPattern); }
    // Writes the records below the custom folder and removes them.
    int32_t SaveAndRemoveCustomPhrases() { return SaveAndRemoveCustom(); }
    void LoadFactoryRhythms(const char* folder);
    const char* CustomRhythmsFolder() const { return CustomFolder().String(); }

protected:
    // Stored rhythms start from the plain-rhythm flags.
    void StartDefinition(PhraseDef* def) const override;
};

// Meant for the one rhythm database; the start-up leaves it null.
extern RhythmDB* rhythm_database;
