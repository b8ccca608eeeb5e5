#pragma once
// InstrumentDB: the instrument presets tracks can use, one Instrument per
// record, grouped by the library file they come from (the top-level group):
// "GeneralMIDI", the group of one SoundFont such as "General GS.sf2", and
// the built-in "Plug-in Host" with its one instrument "Host". It answers the
// preset look-ups of tracks and instrument slots, keeps the settings lines
// of hosted plug-ins and loads SoundFont preset lists on demand.
//
// One instance per process, reached through instrument_database. Look-ups
// take no lock; they run on the thread that changes the database.
// FindInstrumentInGroup(group, n, ...) keeps a process-wide resume memory:
// one thread at a time.
#include "Database2.h"
#include "PString.h"
#include "TArray.h"
#include "TList.h"

#include <atomic>
#include <cstdint>

class Instrument;
class PropertyList;

// A hosted plug-in named by a "vstiplugin" line of a library file. The path
// is data only: nothing here loads code from it.
struct vsti_settings
{
    vsti_settings() = default;
    ~vsti_settings();
    vsti_settings(const vsti_settings&) = delete;
    vsti_settings& operator=(const vsti_settings&) = delete;

    PString fileName;                 // last path component, compared ignoring case
    PString fullPath;                 // the line's "vstiplugin" value
    PString libraryPath;              // the library file that named it
    PropertyList* settings = nullptr; // owned copy of the whole line
};

class InstrumentDB : public Database2
{
public:
    static constexpr const char* kExtension = "taINST";
    static constexpr const char* kHostGroup = "Plug-in Host";
    static constexpr const char* kHostName = "Host";

    // No file is read; folder (may be null) is where new records and
    // plug-in state files live. The built-in "Host" record is added.
    explicit InstrumentDB(const char* folder);
    // Saves changed records, then deletes every record and its instrument.
    ~InstrumentDB() override;

    int ReadRecord(Record2* record, PropertyList* list) override;
    int WriteRecord(Record2* record, PropertyList* list) override;
    void WriteHeaderComments(PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;
    // "instkind" only: the kind as the filters number it.
    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override;
    // Removes the keys this database writes itself from a tag list.
    virtual void RemoveInternalTags(TagList* tags);
    // Puts the instrument's written values into the record's tags, so that
    // filters and columns see them.
    virtual void UpdateInternalTags(Record2* record);

    // The database's folder for new records and state files.
    const char* InstrumentPath() const { return DefaultBasePathForNewRecords(); }
    // The record's instrument, or one shared empty instrument for a record
    // that is not ours; never null.
    Instrument* GetRecordObject(Record2* record) const;

    // ---- Top-level groups ----
    // The library file or folder name of a record, without path and
    // extension; empty for a null record.
    PString TopLevelGroupName(const Record2* record) const;
    // The number of distinct top-level groups, in first-use order.
    int CountTopLevelGroups();
    // The index-th top-level group; an index past the end names the last.
    // Empty for a negative index or when there are no groups.
    PString TopLevelGroupName(int index);
    // Records of a top-level group (exact name).
    int CountPresets(const char* group) const;

    // ---- Look-ups (instruments are the stored objects) ----
    // The instrument of that name in that top-level group. With a null name
    // the group's first instrument without a chunk text (else its last),
    // with a null group the first of that name, with neither the first
    // record's. Null when none.
    Instrument* FindInstrumentInGroup(const char* group, const char* name) const;
    // The n-th (from 0) instrument of a top-level group in record order,
    // and its record in outRecord when given; null (and null stored) when
    // there is none. Consecutive n of one group resume where the last call
    // stopped.
    Instrument* FindInstrumentInGroup(const char* group, int n, Record2** outRecord) const;
    // "Host" in plug-in mode; else "Piano" of "RODeror.uv2", else "Acoustic
    // Piano" of "GeneralMIDI", else the first record's. Null only for an
    // empty database.
    Instrument* GetDefaultInstrument() const;
    // Copies every field of the default instrument into instrument; nothing
    // is loaded.
    void SetupAsDefaultInstrument(Instrument* instrument) const;
    Instrument* GetGMInstrumentByProgram(int program) const;
    // No look-up: instrument becomes the MIDI preset of that program.
    void GetGMInstrumentByProgramFast(int program, Instrument* instrument) const;
    Instrument* GetGMPercussionInstrumentByNote(int note) const;
    Instrument* GetSF2InstrumentByProgram(int program, const char* group) const;
    Instrument* GetSF2PercussionInstrumentByProgram(const char* group) const;
    Instrument* GetVSTOutputInstrument(bool flag) const;
    // "General GS.sf2" when loaded, else the group of the first SoundFont
    // with at least 128 presets, else empty.
    PString SuggestGMSoundfont() const;
    // 1 for a preset without a position in a file, else the number of
    // records of its file; 0 for an instrument that is not ours.
    int CountSoundFontPresets(const Instrument* instrument) const;

    // ---- Loading ----
    // Reads the preset list of a SoundFont (path.taINST beside it, else in
    // the database's folder). False, with nothing changed, when the
    // SoundFont or its list is missing.
    bool LoadSoundfont(const char* path, bool regroup);
    // Reads one instrument library file: 0, or -1 when it cannot be read
    // or a record ended it (records read before stay).
    int32_t LoadInstrument(const char* path, bool regroup = false);
    // Whether one of LoadSoundfont's two library files exists.
    bool HasValidInstrumentFile(const char* path) const;
    // Removes the presets of that SoundFont path (files untouched); the
    // number of records left.
    int RemoveSoundfont(const char* path);

    // ---- Hosted plug-ins ----
    PropertyList* GetVSTiInfo(const char* name) const;
    const char* GetVSTiFullPath(const char* name) const;
    const char* GetVSTitaINST(const char* name) const;

private:
    Instrument* StoredInstrument(const Record2* record) const;
    vsti_settings* FindVSTi(const char* name) const;
    void Regroup(bool regroup);
    const char* ReaderBase() const;

    TList<vsti_settings*> m_vstiSettings;
    TArray<int32_t> m_groupCache; // file indices, in first-use order
    int m_groupCacheRecords = -1;
};

// The process-wide instrument database; null until the databases start.
extern InstrumentDB* instrument_database;

// Set by the plug-in shell while the system runs as a plug-in; read from
// any thread.
extern std::atomic<bool> vst_mode;

// The General MIDI name of a program 0..127, else "No PRG".
const char* GetGMInstrumentName(int program);

// The file name of a path: the text after the last '\', else after the last
// '/', else the whole path.
const char* GetFileNamePtr(const char* path);
// The same, but null for a path without either separator.
const char* GetFileNamePtrOrNULLIfRelativePath(const char* path);
