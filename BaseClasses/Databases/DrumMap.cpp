/*
 * Keeps drum maps, which are named lists of percussion entries with a note and a show flag, and
 * the database that loads them from text files and offers them in menus. Copies of a map share
 * their entry objects through one counted store, while each copy has its own list of pointers,
 * name and lookup cache. Reading a file or a binary record fills the store and the list together.
 * The cache turns a note into an entry's index and must be rebuilt or marked stale whenever
 * entries or their show flags change, which the menu actions do by calling BuildCache.
 */
#include "DrumMap.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "BasicChord.h"
#include "DataItem.h"
#include "DatabaseErrors.h"
#include "DatabaseSetup.h"
#include "MenuModel.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "PropertyList.h"
#include "Record2.h"

// The entry objects of a drum map and of all its copies. Each copy holds one
// reference; the entries go with the last reference, so however a map is
// copied, emptied or read over, every entry is deleted exactly once.
struct drummap::Store
{
    // Starts at one for the map that creates the store, so taking over a fresh store needs no
    // extra increment.
    std::atomic<int> refs{1};
    // Owns the entries: removing an item or destroying the list deletes them. The entries list of
    // a map only points at them.
    TObjectList<drumpreset*> items;
};

namespace
{

// Fills the whole field: at most kNameSize - 1 bytes of text, then zeros to the end. "Kick" with
// length 4 copies four bytes and zeroes the rest, so the result is terminated and holds no
// leftovers of a longer earlier name.
void CopyCut(char (&target)[drummap::kNameSize], const char* text, size_t length)
{
    if (length > drummap::kNameSize - 1)
        length = drummap::kNameSize - 1;
    if (length > 0)
        std::memcpy(target, text, length);
    std::memset(target + length, 0, drummap::kNameSize - length);
}

// Reads the stored record's fields straight from the bytes between the
// cursor and the buffer's end. A field the end cuts off reads as missing
// (0 or an empty name) and the reader stands at the end from then on.
struct RecordReader
{
    // Borrowed from the buffer. The position and the end are offsets into it, and the position
    // must not pass the end, since ReadName turns the difference into an unsigned length.
    const unsigned char* data;
    int64_t position;
    int64_t end;

    int64_t Left() const { return end - position; }

    // Four bytes, lowest first, taken as a signed number: 2C 01 00 00 gives 300 and FF FF FF FF
    // gives -1.
    int32_t ReadInt()
    {
        if (Left() < 4)
        {
            position = end;
            return 0;
        }
        // Each byte is widened to unsigned before the shift, because shifting a high byte into the
        // sign bit of an int would not be well defined.
        uint32_t bits = static_cast<uint32_t>(data[position]) |
                        static_cast<uint32_t>(data[position + 1]) << 8 |
                        static_cast<uint32_t>(data[position + 2]) << 16 |
                        static_cast<uint32_t>(data[position + 3]) << 24;
        position += 4;
        return static_cast<int32_t>(bits);
    }

    // A NUL-terminated text, cut to 63 bytes; one the end cuts off before
    // its NUL ends there.
    void ReadName(char (&target)[drummap::kNameSize])
    {
        const auto left = static_cast<size_t>(Left());
        const void* nul = std::memchr(data + position, 0, left);
        const size_t length =
            nul != nullptr
                ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - (data + position))
                : left;
        CopyCut(target, reinterpret_cast<const char*>(data + position), length);
        // Steps over the whole stored text and its NUL, even when the copy was cut, so that the
        // next field starts in the right place. "Kick" with its NUL advances five bytes; without
        // one, four.
        position += static_cast<int64_t>(nul != nullptr ? length + 1 : length);
    }
};

} // namespace

drummap::drummap() = default;

// Copies the pointers, not the entries: a note or show flag changed through one copy is seen by
// the others, while the name and the cache belong to each copy alone.
drummap::drummap(const drummap& other)
    : entries(other.entries), shownCount(other.shownCount), m_store(other.m_store)
{
    std::memcpy(name, other.name, sizeof(name));
    std::memcpy(shownNotes, other.shownNotes, sizeof(shownNotes));
    std::memcpy(shownIndices, other.shownIndices, sizeof(shownIndices));
    // Relaxed order is enough here: the source map holds a reference during the copy, so the count
    // cannot reach zero meanwhile.
    if (m_store != nullptr)
        m_store->refs.fetch_add(1, std::memory_order_relaxed);
}

drummap& drummap::operator=(const drummap& other)
{
    if (this == &other)
        return *this;
    // Take the new share before dropping the old one: both may be the same
    // store.
    if (other.m_store != nullptr)
        other.m_store->refs.fetch_add(1, std::memory_order_relaxed);
    // This may delete the old entries while the list still points at them. Nothing may look into
    // the list until it is replaced below.
    Release();
    m_store = other.m_store;
    std::memcpy(name, other.name, sizeof(name));
    entries = other.entries;
    shownCount = other.shownCount;
    std::memcpy(shownNotes, other.shownNotes, sizeof(shownNotes));
    std::memcpy(shownIndices, other.shownIndices, sizeof(shownIndices));
    return *this;
}

drummap::~drummap()
{
    entries.MakeEmpty();
    Release();
}

// Gives up this map's share. The count before the subtraction is what comes back, so 1 means this
// was the last holder. The acquire-release order makes changes other threads made before dropping
// their shares visible to the one that deletes. Clearing the pointer makes a second call do
// nothing.
void drummap::Release()
{
    if (m_store != nullptr && m_store->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_store;
    m_store = nullptr;
}

void drummap::SetName(const char* text)
{
    if (text == nullptr)
        text = "";
    CopyCut(name, text, std::strlen(text));
}

// Empties this map only; copies keep the entries through their own references. The name stays as
// it is.
void drummap::MakeEmpty()
{
    entries.MakeEmpty();
    Release();
    // -1 means the cache is not built and the next lookup builds it; 0 would mean it is built and
    // no entry is shown.
    shownCount = -1;
    std::memset(shownNotes, 0, sizeof(shownNotes));
    std::memset(shownIndices, 0, sizeof(shownIndices));
}

// Returns the new entry, which the store still owns, or null when the map is full or memory runs
// out. On failure the list is unchanged. If copies share the store, the entry goes into it but
// appears only in this map's list.
drumpreset* drummap::AddEntry(const char* entryName, int16_t note, int16_t shown)
{
    // The same limit UnflattenBinary puts on a stored count, so a map filled here can be read
    // back.
    if (entries.CountItems() >= kMaxEntries)
        return nullptr;
    if (m_store == nullptr)
    {
        m_store = new (std::nothrow) Store;
        if (m_store == nullptr)
            return nullptr;
    }
    drumpreset* entry = new (std::nothrow) drumpreset;
    if (entry == nullptr)
        return nullptr;
    if (entryName == nullptr)
        entryName = "";
    CopyCut(entry->name, entryName, std::strlen(entryName));
    entry->note = note;
    entry->shown = shown;

    // Success is read from the item count: if it has not grown, the store did not take the entry
    // and it must be deleted here.
    int stored = m_store->items.CountItems();
    m_store->items.AddItem(entry);
    if (m_store->items.CountItems() == stored)
    {
        delete entry;
        return nullptr;
    }
    int listed = entries.CountItems();
    entries.AddItem(entry);
    if (entries.CountItems() == listed)
    {
        m_store->items.RemoveItem(stored); // deletes the entry
        return nullptr;
    }
    shownCount = -1;
    return entry;
}

// Writes the tag, the map name and the entry count, then note, show flag and name for each entry.
// UnflattenBinary reads the same order, so the two must change together. The result is 0 even for
// a null buffer.
int drummap::FlattenBinary(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return 0;
    char text[kNameSize];
    CopyCut(text, name, strnlen(name, kNameSize));
    *buffer += kTag;
    buffer->AddString(text);
    // Empty slots are skipped below, so they must not be counted either; otherwise the reader
    // would expect more entries than were written.
    int32_t count = 0;
    for (int i = 0; i < entries.CountItems(); i++)
    {
        if (entries.ItemAtFast(i) != nullptr)
            count++;
    }
    *buffer += count;
    for (int i = 0; i < entries.CountItems(); i++)
    {
        const drumpreset* entry = entries.ItemAtFast(i);
        if (entry == nullptr)
            continue;
        // Widened with their sign, as stored maps always were.
        *buffer += static_cast<int32_t>(entry->note);
        *buffer += static_cast<int32_t>(entry->shown);
        CopyCut(text, entry->name, strnlen(entry->name, kNameSize));
        buffer->AddString(text);
    }
    return 0;
}

// Reads everything into local objects and touches the map only once all of it has succeeded, so a
// failure (-1) leaves the old contents in place. The cursor then stands just after the tag, or has
// not moved if there was nothing to read.
int drummap::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr || buffer->storage == nullptr || buffer->cursor < 0 ||
        buffer->cursor >= buffer->capacity)
        return -1;
    RecordReader reader{buffer->storage, buffer->cursor, buffer->capacity};
    const int32_t tag = reader.ReadInt();
    // The tag stays consumed whatever follows, as callers expect.
    buffer->cursor = static_cast<int>(reader.position);
    if (tag != kTag)
        return -1;

    // A record that ends right after its tag is accepted as an unnamed map without entries. A
    // negative count also skips the loop and gives an empty map.
    char readName[kNameSize] = {};
    int32_t count = 0;
    if (reader.Left() > 0)
        reader.ReadName(readName);
    if (reader.Left() > 0)
        count = reader.ReadInt();
    // A damaged count must not make us allocate without bound; a modest
    // over-claim reads its missing entries as empty ones.
    if (count > kMaxEntries)
        return -1;

    Store* store = nullptr;
    TList<drumpreset*> readEntries;
    if (count > 0)
    {
        store = new (std::nothrow) Store;
        if (store == nullptr)
            return -1;
    }
    for (int32_t i = 0; i < count; i++)
    {
        const int32_t note = reader.ReadInt();
        const int32_t shown = reader.ReadInt();
        char entryName[kNameSize] = {};
        if (reader.Left() > 0)
            reader.ReadName(entryName);
        drumpreset* entry = new (std::nothrow) drumpreset;
        if (entry != nullptr)
        {
            std::memcpy(entry->name, entryName, sizeof(entryName));
            // Undoes the widening done when writing: a note of -1 is stored as a 32-bit -1 and
            // comes back as -1.
            entry->note = static_cast<int16_t>(note);
            entry->shown = static_cast<int16_t>(shown);
            store->items.AddItem(entry);
            if (store->items.CountItems() != i + 1)
            {
                delete entry;
                entry = nullptr;
            }
        }
        if (entry != nullptr)
            readEntries.AddItem(entry);
        if (entry == nullptr || readEntries.CountItems() != i + 1)
        {
            // The temporary list holds bare pointers, so deleting the store is enough, also when
            // the last entry reached the store but not the list.
            delete store; // and the entries read so far
            return -1;
        }
    }

    // The whole record was read: this map now shares nothing with the
    // copies it had, which keep the old entries alive as long as they need.
    Release();
    // The store's initial reference becomes this map's share.
    m_store = store;
    std::memcpy(name, readName, sizeof(name));
    entries = readEntries;
    BuildCache();
    buffer->cursor = static_cast<int>(reader.position);
    return 0;
}

// Collects the entries with a non-zero show flag in list order, up to kCacheRows of them. With
// notes 36 (shown), 38 (hidden) and 42 (shown), the rows become 36 with index 0 and 42 with index
// 2, and shownCount is 2.
void drummap::BuildCache()
{
    shownCount = 0;
    const int count = entries.CountItems();
    for (int i = 0; i < count && shownCount < kCacheRows; i++)
    {
        const drumpreset* entry = entries.ItemAtFast(i);
        if (entry == nullptr || entry->shown == 0)
            continue;
        // The first slot holding this very entry, as the menus index it.
        const int index = entries.IndexOf(entry);
        // Only the low byte is kept, to match the unsigned char that lookups pass; a note of -1 is
        // cached as 255.
        shownNotes[shownCount] = static_cast<uint8_t>(entry->note & 0xFF);
        shownIndices[shownCount] = index < 0 ? kNoIndex : static_cast<uint16_t>(index);
        shownCount++;
    }
}

// Returns the index in the full entry list, not the row among the shown ones: in the example at
// BuildCache, note 42 gives 2. A hidden or unknown note gives -1, and of several shown entries
// with one note the first wins. Builds the cache when it is stale, so even a lookup can write to
// the map.
int drummap::NoteToShownIndex(unsigned char note)
{
    if (shownCount < 0)
        BuildCache();
    const int rows = shownCount < kCacheRows ? shownCount : kCacheRows;
    for (int row = 0; row < rows; row++)
    {
        if (shownNotes[row] == note)
            return shownIndices[row] == kNoIndex ? -1 : shownIndices[row];
    }
    return -1;
}

// ---- The database ----

const char* const gmfrom35[kGMPercussionNameCount] = {
    "Bass Drum 2",   "Bass Drum 1",     "Side Stick",      "Snare Drum 1",    "Hand Clap",
    "Snare Drum 2",  "Low Tom 2",       "Closed Hi-hat",   "Low Tom 1",       "Pedal Hi-hat",
    "Mid Tom 2",     "Open Hi-hat",     "Mid Tom 1",       "High Tom 2",      "Crash Cymbal 1",
    "High Tom 1",    "Ride Cymbal 1",   "Chinese Cymbal",  "Ride Bell",       "Tambourine",
    "Splash Cymbal", "Cowbell",         "Crash Cymbal 2",  "Vibra Slap",      "Ride Cymbal 2",
    "High Bongo",    "Low Bongo",       "Mute High Conga", "Open High Conga", "Low Conga",
    "High Timbale",  "Low Timbale",     "High Agogo",      "Low Agogo",       "Cabasa",
    "Maracas",       "Short Whistle",   "Long Whistle",    "Short Guiro",     "Long Guiro",
    "Claves",        "High Wood Block", "Low Wood Block",  "Mute Cuica",      "Open Cuica",
    "Mute Triangle", "Open Triangle",
};

namespace
{

// Percussion rows take these negative notes as chord notes and bass notes.
struct ChordNoteItem
{
    const char* label;
    int16_t value;
};
constexpr ChordNoteItem kChordNoteItems[] = {
    {"Chord Root", -1},
    {"Chord 3rd", -2},
    {"Chord 5th", -3},
    {"Chord 7th", -4},
    {"Chord 9th", -5},
    {"Chord 11th", -6},
    {"Chord 13th", -7},
    {"Bass Note -1 Octave", -10},
    {"Bass Note -2 Octaves", -11},
    {"Bass Note -3 Octaves", -12},
    {"Bass Note -4 Octaves", -13},
};

// Passes the chosen item on to its menu after the item's own action has run, so the menu's
// handling sees the change already made.
void HandOn(MenuEntry* item)
{
    if (item != nullptr && item->Menu() != nullptr)
        item->Menu()->HandOn(item);
}

// An entry whose action sets the row's note.
MenuEntry* AddNoteItem(MenuModel* menu, const char* label, PercussionTrackInfo* row, int16_t note)
{
    MenuEntry* item = menu->AddItem(new (std::nothrow) MenuEntry(label));
    if (item == nullptr)
        return nullptr;
    // The mark reflects the row at the time the menu is built; choosing an item does not move it.
    item->SetMarked(row != nullptr && row->note == note);
    // The action keeps the row's address, so the row must outlive the menu. With a null row,
    // choosing an item only hands it on.
    item->SetAction(
        [row, note](MenuEntry* chosen)
        {
            if (row != nullptr)
                row->note = note;
            HandOn(chosen);
        });
    return item;
}

MenuEntry* AddDisabledItem(MenuModel* menu, const char* label)
{
    MenuEntry* item = menu->AddItem(new (std::nothrow) MenuEntry(label));
    if (item != nullptr)
        item->SetEnabled(false);
    return item;
}

// Rebuilds the cache once, after the last flag is set, so lookups agree with the new flags.
void SetAllShown(drummap* map, int16_t shown)
{
    if (map == nullptr)
        return;
    for (int i = 0; i < map->entries.CountItems(); i++)
    {
        if (drumpreset* entry = map->entries.ItemAt(i))
            entry->shown = shown;
    }
    map->BuildCache();
}

} // namespace

DrumMapDB::DrumMapDB(const char* folder) : Database2(kFlags)
{
    SetDefaultBasePathForNewRecords(folder, false);
    SetDefaultFileExtensionForNewRecords("taDRUM");
    ScanDBFiles(folder, "*.taDRUM", kFlags);
}

// Changed records are written before the removal below, which destroys the maps they refer to.
DrumMapDB::~DrumMapDB()
{
    WriteDatabase();
    // Here, not in the base destructor, so that DeleteRecordObject is ours.
    RemoveAllRecords();
    // Cleared only when it names this object, so destroying another drum map database leaves the
    // shared one in place.
    if (drummap_database == this)
        drummap_database = nullptr;
}

// Builds a map from the record's text file, one entry per line that has a name. Returns 0 when
// loaded, DB_SKIP_RECORD when the file cannot be found or opened or memory runs out, and
// DB_STOP_READING when no entry results. In the failing cases the record keeps the object it had.
int DrumMapDB::ReadRecord(Record2* record, PropertyList* /*ignored*/)
{
    if (record == nullptr)
        return DB_SKIP_RECORD;
    const char* path = FindFileOrFolder(record->fil);
    if (path == nullptr || path[0] == 0)
        return DB_SKIP_RECORD;
    PropertyList list(path, false);
    if (list.InitCheck() != 0)
        return DB_SKIP_RECORD;

    auto* map = new (std::nothrow) drummap;
    if (map == nullptr)
        return DB_SKIP_RECORD;
    for (;;)
    {
        const char* line = list.GetLineStart();
        if (line == nullptr || line[0] == 0)
            break;
        // Lines starting with '#' and blank lines carry no entry.
        if (line[0] != '#' && line[0] != '\n' && line[0] != '\r')
        {
            // A view per line: integers are cached per list, not per line.
            PropertyList view(&list, false);
            PString entryName;
            if (view.GetString("name", entryName) == 0)
            {
                // Lines are expected to carry both; without "show" an entry
                // is shown, without "note" it plays note 0.
                int shown = 1;
                int note = 0;
                view.GetInt32("show", &shown);
                view.GetInt32("note", &note);
                map->AddEntry(entryName.String(), static_cast<int16_t>(note),
                              static_cast<int16_t>(shown));
            }
        }
        if (list.SkipLine() != 0)
            break;
    }
    // The map is named after its record; the file's lines name only the entries.
    map->SetName(record->name.String());
    if (map->entries.CountItems() == 0)
    {
        delete map;
        return DB_STOP_READING;
    }
    // Frees the map of an earlier read only now that its replacement is ready. Pointers handed out
    // to the old map are invalid from here on.
    DeleteRecordObject(record);
    record->object = map;
    return 0;
}

// The record holds its object as an untyped pointer, so the cast is needed for the drum map's
// destructor to run and drop its share of the entries.
void DrumMapDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    delete static_cast<drummap*>(record->object);
    record->object = nullptr;
}

// Never returns null: a null record, one without an object or one this database does not hold
// gives the shared empty map. That is a single object for all such calls, so callers must not fill
// it.
drummap* DrumMapDB::GetRecordObject(Record2* record) const
{
    if (record != nullptr && record->object != nullptr && HoldsRecord(record))
        return static_cast<drummap*>(record->object);
    // Callers draw from it without testing for null; a static, so the
    // module's unloading destroys it.
    static drummap empty;
    return &empty;
}

// Counts in physical record order. When n is negative, past the end or without a loaded map, the
// result is null and the name stays unchanged.
drummap* DrumMapDB::GetNthDrumMap(int n, PString& name) const
{
    Record2* record = n >= 0 ? PhysicalRecordAt(n) : nullptr;
    if (record == nullptr || record->object == nullptr)
        return nullptr;
    auto* map = static_cast<drummap*>(record->object);
    name = map->name;
    return map;
}

// Null both when no record has the name and when the record has no map loaded.
drummap* DrumMapDB::GetDrumMap(const PString& name) const
{
    Record2* record = FindRecordByNameAndGroup(name.String(), nullptr, nullptr);
    return record != nullptr ? static_cast<drummap*>(record->object) : nullptr;
}

// Lists the maps in record order up to the first number without a loaded one. Each item carries
// the map's address as its data, so the menu must not be used after the map is gone.
void DrumMapDB::PrepareDrumMapMenu(MenuModel* menu, unsigned int /*code*/, drummap* current) const
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    int added = 0;
    for (int n = 0;; n++)
    {
        Record2* record = PhysicalRecordAt(n);
        if (record == nullptr || record->object == nullptr)
            break;
        auto* map = static_cast<drummap*>(record->object);
        MenuEntry* item = menu->AddItem(
            new (std::nothrow) MenuEntry(map->name, DataItem(static_cast<void*>(map))));
        if (item == nullptr)
            continue;
        added++;
        // Compares names rather than addresses, so a copy of a database map still marks its
        // original.
        item->SetMarked(current != nullptr &&
                        std::strncmp(map->name, current->name, drummap::kNameSize) == 0);
    }
    if (added == 0)
    {
        if (MenuEntry* none = AddDisabledItem(menu, "None found"))
            none->SetMarked(true);
    }
}

// Builds a menu in which choosing an entry toggles its show flag. The actions keep the addresses
// of the map and its entries, so both must outlive the menu. A null map gives at most the "Show
// All" and "Hide All" items, which then change nothing.
void DrumMapDB::PrepareDrumPresetMenu(MenuModel* menu, drummap* map, bool showAllHideAll)
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    if (showAllHideAll)
    {
        for (int16_t shown : {int16_t{1}, int16_t{0}})
        {
            MenuEntry* item =
                menu->AddItem(new (std::nothrow) MenuEntry(shown != 0 ? "Show All" : "Hide All"));
            if (item == nullptr)
                continue;
            item->SetAction(
                [map, shown](MenuEntry* chosen)
                {
                    SetAllShown(map, shown);
                    HandOn(chosen);
                });
        }
        menu->AddSeparatorItem();
    }
    if (map == nullptr)
        return;
    for (int i = 0; i < map->entries.CountItems(); i++)
    {
        drumpreset* entry = map->entries.ItemAt(i);
        if (entry == nullptr)
            continue;
        char label[drummap::kNameSize];
        CopyCut(label, entry->name, strnlen(entry->name, drummap::kNameSize));
        MenuEntry* item = menu->AddItem(
            new (std::nothrow) MenuEntry(label, DataItem(static_cast<int>(entry->note))));
        if (item == nullptr)
            continue;
        item->SetMarked(entry->shown != 0);
        item->SetAction(
            [map, entry](MenuEntry* chosen)
            {
                // Any non-zero flag counts as shown and becomes 0; 0 becomes 1. The cache is
                // rebuilt before the item is handed on, so the menu's handler already gets lookups
                // that match the new flag.
                entry->shown = entry->shown == 0 ? 1 : 0;
                map->BuildCache();
                HandOn(chosen);
            });
    }
}

// Offers notes for one percussion row: the entries of the map, hidden ones included, or all 128
// MIDI notes when there is no map or it is empty. The chord notes follow on request in both cases.
// Choosing an item writes its note into the row.
void DrumMapDB::PrepareDrumPresetMenuForPercussionGenerator(MenuModel* menu, drummap* map,
                                                            PercussionTrackInfo* row,
                                                            bool chordNotes, bool noteNumbers)
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    char label[160];
    if (map != nullptr && map->entries.CountItems() > 0)
    {
        for (int i = 0; i < map->entries.CountItems(); i++)
        {
            const drumpreset* entry = map->entries.ItemAt(i);
            if (entry == nullptr)
                continue;
            // The precision in "%.*s" limits the print to this many bytes, so the name is never
            // read beyond its field.
            const int nameLength = static_cast<int>(strnlen(entry->name, drummap::kNameSize));
            if (noteNumbers)
            {
                const PString noteName = BasicChord::GetNoteName(entry->note, true, nullptr, false);
                std::snprintf(label, sizeof(label), "Note %d/%s (%.*s)", entry->note,
                              noteName.String(), nameLength, entry->name);
            }
            else
            {
                std::snprintf(label, sizeof(label), "%.*s", nameLength, entry->name);
            }
            AddNoteItem(menu, label, row, entry->note);
        }
    }
    else
    {
        AddDisabledItem(menu, "Please set a drum map in the track!");
        for (int note = 0; note < 128; note++)
        {
            const PString noteName =
                BasicChord::GetNoteName(static_cast<short>(note), true, nullptr, false);
            // Slot in the percussion name table: kGMPercussionFirstNote itself gives 0. Notes
            // below it or past the table's end get a label with just number and note name.
            const int gm = note - kGMPercussionFirstNote;
            if (gm >= 0 && gm < kGMPercussionNameCount)
                std::snprintf(label, sizeof(label), "Note %d/%s (%s)", note, noteName.String(),
                              gmfrom35[gm]);
            else
                std::snprintf(label, sizeof(label), "Note %d/%s", note, noteName.String());
            AddNoteItem(menu, label, row, static_cast<int16_t>(note));
        }
    }
    if (chordNotes)
    {
        // These items store negative values, which cannot collide with the MIDI notes 0 to 127:
        // choosing "Chord 5th" sets the row's note to -3.
        menu->AddSeparatorItem();
        AddDisabledItem(menu, "Chord Notes (Advanced Use):");
        for (const ChordNoteItem& chordNote : kChordNoteItems)
            AddNoteItem(menu, chordNote.label, row, chordNote.value);
    }
}
