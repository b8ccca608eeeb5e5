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
#include <cstdint>

#include "TList.h"

class PBuffer;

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
    static constexpr int kCacheRows = 128;
    // Cache index of an entry that is not in the list (or cannot be stored
    // in a byte).
    static constexpr uint8_t kNoIndex = 255;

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
    // then stays 4 bytes further) or the record is cut off or claims more
    // entries than the bytes left can hold; on -1 this drum map is unchanged.
    // A record that ends right after its name reads as a map without entries.
    int UnflattenBinary(PBuffer* buffer);

    // Rebuilds the cache rows from the shown entries, in list order. Only
    // the first 128 shown entries get a row, and only entries whose index
    // fits a byte below kNoIndex.
    void BuildCache();
    // Index in the entry list of the first shown entry whose note has the
    // low 8 bits `note`; -1 when none. Rebuilds a stale cache first.
    int NoteToShownIndex(unsigned char note);

    // Appends a new entry owned by this map's store (shared with its copies);
    // the name is cut to 63 bytes. Marks the cache stale. Null when memory
    // cannot be had (nothing is added).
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
    uint8_t shownIndices[kCacheRows] = {};

private:
    struct Store;
    void Release();

    Store* m_store = nullptr;
};
