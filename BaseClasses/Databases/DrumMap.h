#pragma once
// Drum maps: the named drum sounds of a percussion instrument, an ordered
// list of entries with the MIDI note that plays each sound and whether the
// entry is shown. Percussion tracks carry one each and store it in their
// track record as a 'drm0' record.
//
// A drum map is a value: copies share the entry objects with their source,
// so a shown flag changed through one copy is seen by all. The entries
// belong to a store that every copy holds a share of; the last copy to go
// deletes them. One thread at a time.
//
// DrumMapDB loads the drum maps of a folder's "*.taDRUM" files and fills the
// menus that pick a drum map, show and hide its entries and set a percussion
// generator row's note. drummap_database (DatabaseSetup.h) may be null:
// callers test it and do without a drum map.
#include <cstdint>

#include "Database2.h"
#include "PString.h"
#include "TList.h"

class MenuModel;
class PBuffer;
class PropertyList;
class Record2;
struct PercussionTrackInfo;

// One entry of a drum map.
struct drumpreset
{
    char name[64] = {}; // NUL-terminated, at most 63 bytes
    int16_t note = 0;   // lookups use the low 8 bits
    int16_t shown = 0;  // 0 = hidden, anything else = shown
};

class drummap
{
public:
    // 'drm0' as an int32; the buffer holds the bytes "0mrd".
    static constexpr int32_t kTag = 0x64726D30;
    static constexpr int kNameSize = 64;
    // No map holds more entries: a stored count above it is refused rather
    // than allocated, and files add no entries beyond it. The cache has a
    // row for each, so every shown entry can be found.
    static constexpr int kMaxEntries = 1024;
    static constexpr int kCacheRows = kMaxEntries;
    // Cache index of an entry that is not in the list.
    static constexpr uint16_t kNoIndex = 0xFFFF;

    // Empty name, no entries, stale cache.
    drummap();
    drummap(const drummap& other);
    drummap& operator=(const drummap& other);
    // Releases the list storage and this copy's share of the entries.
    ~drummap();

    // Appends the 'drm0' record; returns 0.
    int FlattenBinary(PBuffer* buffer) const;
    // Reads a 'drm0' record at the buffer's cursor and rebuilds the cache.
    // 0, or -1 when the buffer is exhausted, the tag is wrong (the cursor
    // then stays 4 bytes further) or the count is above kMaxEntries; on -1
    // this drum map is unchanged. Fields cut off by the buffer's end read as
    // empty names and zero notes and flags: a record that ends right after
    // its name is a map without entries, and a count that claims more
    // entries than the bytes hold gives the missing ones empty.
    int UnflattenBinary(PBuffer* buffer);

    // Rebuilds the cache rows from the shown entries, in list order.
    void BuildCache();
    // Index in the entry list of the first shown entry whose note has the
    // low 8 bits `note`; -1 when none. Rebuilds a stale cache first.
    int NoteToShownIndex(unsigned char note);

    // Appends a new entry owned by this map's store (shared with its copies);
    // the name is cut to 63 bytes. Marks the cache stale. Null when the map
    // is full or memory cannot be had (nothing is added).
    drumpreset* AddEntry(const char* entryName, int16_t note, int16_t shown);
    // No entries (this copy drops its share of them), stale cache; the name
    // stays.
    void MakeEmpty();
    // Copies the text, cut to 63 bytes.
    void SetName(const char* text);

    char name[kNameSize] = {};
    // Display order; the list does not own the entries (see above).
    TList<drumpreset*> entries;
    // Valid cache rows, or -1 when the cache is stale.
    int32_t shownCount = -1;
    // Per cache row: the low 8 bits of the shown entry's note ...
    uint8_t shownNotes[kCacheRows] = {};
    // ... and that entry's index in the list (kNoIndex when not found).
    uint16_t shownIndices[kCacheRows] = {};

private:
    struct Store;
    void Release();

    Store* m_store = nullptr;
};

// The General MIDI percussion names of notes 35 to 81; the note menu shows
// them when no drum map is set.
inline constexpr int kGMPercussionFirstNote = 35;
inline constexpr int kGMPercussionNameCount = 47;
extern const char* const gmfrom35[kGMPercussionNameCount];

// The drum maps of one folder, one "*.taDRUM" file each, read once when the
// database is made; each record owns its drum map. Drum map files are only
// read, never written. Runs on the thread that owns the databases.
class DrumMapDB : public Database2
{
public:
    // One record per file, and the database reads each file itself.
    static constexpr DatabaseFlags kFlags = kDBSingleRecordFiles | kDBReadsOwnFiles;

    // Scans folder for "*.taDRUM"; new records would go there.
    explicit DrumMapDB(const char* folder);
    ~DrumMapDB() override;

    // Loads the record's file as a drum map named after the record. 0; -2
    // when the file is unknown or cannot be opened; -1 when it holds no
    // entry (no object then). The list is not used.
    int ReadRecord(Record2* record, PropertyList* ignored) override;
    void DeleteRecordObject(Record2* record) override;

    // The record's drum map when the record is one of ours, else a shared
    // empty drum map that lives until the process ends. Never null.
    drummap* GetRecordObject(Record2* record) const;
    // The drum map of the n-th record, its name into name; null (name
    // unchanged) when there is none.
    drummap* GetNthDrumMap(int n, PString& name) const;
    // The drum map named name (ignoring case); null when none.
    drummap* GetDrumMap(const PString& name) const;

    // Fills menu with the drum maps, each entry's data the drum map pointer;
    // the one named exactly as current is marked. "None found" (disabled,
    // marked) when there are none. code is not used.
    void PrepareDrumMapMenu(MenuModel* menu, unsigned int code, drummap* current) const;
    // Fills menu with map's entries (data: the note), marked when shown;
    // choosing one toggles it. With showAllHideAll "Show All" and "Hide All"
    // come first. Each action ends by handing its entry to the menu's
    // callback. map must outlive the menu.
    static void PrepareDrumPresetMenu(MenuModel* menu, drummap* map, bool showAllHideAll);
    // Fills menu with the notes a percussion generator row can take: map's
    // entries, or all 128 notes (with the General MIDI names) when map has
    // none; with chordNotes also the chord-note values. Choosing one sets
    // row's note and hands the entry on. map and row must outlive the menu.
    static void PrepareDrumPresetMenuForPercussionGenerator(MenuModel* menu, drummap* map,
                                                            PercussionTrackInfo* row,
                                                            bool chordNotes, bool noteNumbers);
};
