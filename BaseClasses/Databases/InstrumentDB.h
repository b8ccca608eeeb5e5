#pragma once
// InstrumentDB: the instrument presets tracks can use, one Instrument per
// record, grouped by the library file they come from (the top-level group):
// "GeneralMIDI", the group of one SoundFont such as "General GS.sf2", and
// the built-in "Plug-in Host" with its one instrument "Host". It answers the
// preset look-ups of tracks and instrument slots.
//
// One instance per process, reached through instrument_database. Look-ups
// take no lock; they run on the thread that changes the database.
#include "Database2.h"
#include "PString.h"

#include <atomic>

class Instrument;

class InstrumentDB : public Database2
{
public:
    static constexpr const char* kExtension = "taINST";
    static constexpr const char* kHostGroup = "Plug-in Host";
    static constexpr const char* kHostName = "Host";

    // No file is read; folder (may be null) is where new records and
    // plug-in state files live. The built-in "Host" record is added.
    explicit InstrumentDB(const char* folder);
    // Deletes every record and its instrument.
    ~InstrumentDB() override;

    int ReadRecord(Record2* record, PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;

    // Reads the records of one instrument library file: 0, or -1 when the
    // file cannot be read (records read before a failure stay).
    int32_t LoadInstrument(const char* path);

    // The database's folder for new records and state files.
    const char* InstrumentPath() const { return DefaultBasePathForNewRecords(); }
    // The record's instrument, or one shared empty instrument for a record
    // that is not ours; never null.
    Instrument* GetRecordObject(Record2* record) const;

    // The library file or folder name of a record, without path and
    // extension; empty for a null record.
    PString TopLevelGroupName(const Record2* record) const;
    // The instrument of that name in that top-level group. With a null name
    // the group's first instrument that names no state file (else its last),
    // with a null group the first of that name, with neither the first
    // record's. Null when none.
    Instrument* FindInstrumentInGroup(const char* group, const char* name) const;
    // "Host" in plug-in mode; else "Piano" of "RODeror.uv2", else "Acoustic
    // Piano" of "GeneralMIDI", else the first record's. Null only for an
    // empty database.
    Instrument* GetDefaultInstrument() const;
    // 1 for a preset without a position in a file, else the number of
    // records of its file; 0 for an instrument that is not ours.
    int CountSoundFontPresets(const Instrument* instrument) const;

private:
    Instrument* StoredInstrument(const Record2* record) const;
};

// The process-wide instrument database; null until the databases start.
extern InstrumentDB* instrument_database;

// Set by the plug-in shell while the system runs as a plug-in; read from
// any thread.
extern std::atomic<bool> vst_mode;

// The file name of a path: the text after the last '\', else after the last
// '/', else the whole path.
const char* GetFileNamePtr(const char* path);
