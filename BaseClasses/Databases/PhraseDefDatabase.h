#pragma once
// PhraseDefDatabase: what the phrase and rhythm databases share. Every
// record's object is one PhraseDef the database owns; a record may still hold
// it in stored form (a flattened or packed PBuffer, record flags 0x01 and
// 0x02) until it is first used. New user definitions go to a custom folder,
// each in a file of its own.
#include "Database2.h"
#include "PString.h"

#include <cstdint>

class PBuffer;
class PhraseDef;
class Record2;

class PhraseDefDatabase : public Database2
{
public:
    static constexpr uint8_t kRecordFlattened = kRecordOwnFlag1;
    static constexpr uint8_t kRecordPacked = kRecordOwnFlag2;

    void DeleteRecordObject(Record2* record) override;

    // The record's definition, parsed on first use; one shared empty
    // definition for a record that is not ours (never null).
    PhraseDef* GetRecordObject(Record2* record);
    // The definition of the physical record at index; null outside
    // 0..count-1.
    PhraseDef* PhraseAt(int index);
    // Finds the record named name (ignoring case; "LineGen" is looked up as
    // "Line") in group (null: any group) and copies its definition into
    // out, controllers included, when out is given. 0, or -1 with out
    // unchanged.
    int FindPhrase(const char* name, const char* group, PhraseDef* out);

    const PString& CustomFolder() const { return m_customFolder; }

protected:
    // New records get files of their own under folder, with the extension
    // after the first '.' of fileName (defaultExtension without one).
    PhraseDefDatabase(DatabaseFlags flags, const char* folder, const char* fileName,
                      const char* defaultExtension);

    // What a definition starts from before its stored bytes are read.
    virtual void StartDefinition(PhraseDef* def) const;
    // A definition from buffer's cursor; null when it cannot be read.
    PhraseDef* ReadDefinition(PBuffer& buffer) const;
    // Parses a record still in stored form (bytes that do not read leave an
    // empty definition); the record's object afterwards.
    PhraseDef* ParseStored(Record2* record);
    // Makes def (owned from now on) the record's object, with its name and
    // its tags without "group" and "group2".
    void TakeDefinition(Record2* record, PhraseDef* def);
    // "namewithlength", "lengthbeats" and "length"; false for other tokens.
    static bool LengthToken(const PhraseDef* def, const char* token, char* out, int outSize);

    // Stores def (owned from now on, deleted when refused) in record, the
    // record of its name in group found by the caller, or in a new record
    // (hidden when asked). Built-in records get no file; others a file of
    // their own, and with save the database is written. 0, or the
    // database's error.
    int32_t StoreDefinition(bool builtIn, PhraseDef* def, Record2* record, const char* group,
                            bool save, bool hidden);
    // Gives the record oldName of group (leading groupLead characters
    // skipped) the definition def (owned from now on), def's name and a
    // file of its own; the new file is written before the old one is
    // deleted, and a library file that holds other records is rewritten
    // without it instead. -1 (def deleted) when there is no such record;
    // DB_BAD_NAME (def deleted, record unchanged) for a name or group that
    // cannot become a path inside the folder; else 0 or the write's error.
    int32_t ReplaceDefinition(PhraseDef* def, const char* group, const char* oldName,
                              char groupLead);

    // The folder new user definitions go to; nothing for a null or empty text.
    void SetCustomFolder(const char* folder);
    // Makes folder the custom folder and reads the files matching pattern.
    void LoadCustom(const char* folder, const char* pattern);
    // Writes every record whose file lies below the custom folder and
    // removes it. 0, or DB_WRITE_FAILED (records not written stay).
    int32_t SaveAndRemoveCustom();

private:
    PString m_customFolder;
};

// A length in ticks (256 per beat) as the list shows it: "---" below 0,
// "0", "n/4", "n/8" or "n/16". Defined with the phrase database.
PString GetLengthString(int ticks);
