#include "DrumMap.h"

#include <atomic>
#include <cstring>
#include <new>

#include "PBuffer.h"

// The entry objects of a drum map and of all its copies. Each copy holds one
// reference; the entries go with the last reference, so however a map is
// copied, emptied or read over, every entry is deleted exactly once.
struct drummap::Store
{
    std::atomic<int> refs{1};
    TObjectList<drumpreset*> items;
};

namespace
{

// The smallest stored entry: note, shown flag and an empty name's NUL.
constexpr int64_t kMinStoredEntrySize = 4 + 4 + 1;

void CopyCut(char (&target)[drummap::kNameSize], const char* text, size_t length)
{
    if (length > drummap::kNameSize - 1)
        length = drummap::kNameSize - 1;
    if (length > 0)
        std::memcpy(target, text, length);
    std::memset(target + length, 0, drummap::kNameSize - length);
}

// Reads the stored record's fields straight from the bytes between the
// cursor and the buffer's end, so that every field is known to be whole.
struct RecordReader
{
    const unsigned char* data;
    int64_t position;
    int64_t end;

    int64_t Left() const { return end - position; }

    bool ReadInt(int32_t& value)
    {
        if (Left() < 4)
            return false;
        uint32_t bits = static_cast<uint32_t>(data[position]) |
                        static_cast<uint32_t>(data[position + 1]) << 8 |
                        static_cast<uint32_t>(data[position + 2]) << 16 |
                        static_cast<uint32_t>(data[position + 3]) << 24;
        value = static_cast<int32_t>(bits);
        position += 4;
        return true;
    }

    // A NUL-terminated text, cut to 63 bytes; false when the NUL is missing.
    bool ReadName(char (&target)[drummap::kNameSize])
    {
        const void* nul = std::memchr(data + position, 0, static_cast<size_t>(Left()));
        if (nul == nullptr)
            return false;
        size_t length =
            static_cast<size_t>(static_cast<const unsigned char*>(nul) - (data + position));
        CopyCut(target, reinterpret_cast<const char*>(data + position), length);
        position += static_cast<int64_t>(length) + 1;
        return true;
    }
};

} // namespace

drummap::drummap() = default;

drummap::drummap(const drummap& other)
    : entries(other.entries), shownCount(other.shownCount), m_store(other.m_store)
{
    std::memcpy(name, other.name, sizeof(name));
    std::memcpy(shownNotes, other.shownNotes, sizeof(shownNotes));
    std::memcpy(shownIndices, other.shownIndices, sizeof(shownIndices));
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

void drummap::MakeEmpty()
{
    entries.MakeEmpty();
    Release();
    shownCount = -1;
    std::memset(shownNotes, 0, sizeof(shownNotes));
    std::memset(shownIndices, 0, sizeof(shownIndices));
}

drumpreset* drummap::AddEntry(const char* entryName, int16_t note, int16_t shown)
{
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

int drummap::FlattenBinary(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return 0;
    char text[kNameSize];
    CopyCut(text, name, strnlen(name, kNameSize));
    *buffer += kTag;
    buffer->AddString(text);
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

int drummap::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr || buffer->cursor < 0 || buffer->cursor >= buffer->capacity ||
        buffer->storage == nullptr)
        return -1;
    int32_t tag = 0;
    *buffer -= tag;
    if (tag != kTag)
        return -1; // the tag stays consumed, as callers expect

    RecordReader reader{buffer->storage, buffer->cursor, buffer->capacity};
    char readName[kNameSize] = {};
    Store* store = nullptr;
    TList<drumpreset*> readEntries;

    // A record may end after the tag or after the name: a map without
    // entries, as older writers left it.
    if (reader.Left() > 0 && !reader.ReadName(readName))
        return -1;
    if (reader.Left() > 0)
    {
        int32_t count = 0;
        if (!reader.ReadInt(count))
            return -1;
        // A damaged count must not make us invent entries or allocate
        // beyond what the bytes left could describe.
        if (count > 0 && count > reader.Left() / kMinStoredEntrySize)
            return -1;
        if (count > 0)
        {
            store = new (std::nothrow) Store;
            if (store == nullptr)
                return -1;
        }
        for (int32_t i = 0; i < count; i++)
        {
            int32_t note = 0;
            int32_t shown = 0;
            char entryName[kNameSize] = {};
            drumpreset* entry = nullptr;
            bool whole =
                reader.ReadInt(note) && reader.ReadInt(shown) && reader.ReadName(entryName);
            if (whole)
                entry = new (std::nothrow) drumpreset;
            if (entry != nullptr)
            {
                std::memcpy(entry->name, entryName, sizeof(entryName));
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
                delete store; // and the entries read so far
                return -1;
            }
        }
    }

    // The whole record was good: this map now shares nothing with the
    // copies it had, which keep the old entries alive as long as they need.
    Release();
    m_store = store;
    std::memcpy(name, readName, sizeof(name));
    entries = readEntries;
    BuildCache();
    buffer->cursor = static_cast<int>(reader.position);
    return 0;
}

void drummap::BuildCache()
{
    shownCount = 0;
    int count = entries.CountItems();
    for (int i = 0; i < count && shownCount < kCacheRows; i++)
    {
        const drumpreset* entry = entries.ItemAtFast(i);
        if (entry == nullptr || entry->shown == 0)
            continue;
        // The first slot holding this very entry, as the menus index it.
        int index = entries.IndexOf(entry);
        if (index >= kNoIndex)
            continue; // an index a byte cannot hold could name another entry
        shownNotes[shownCount] = static_cast<uint8_t>(entry->note & 0xFF);
        shownIndices[shownCount] = index < 0 ? kNoIndex : static_cast<uint8_t>(index);
        shownCount++;
    }
}

int drummap::NoteToShownIndex(unsigned char note)
{
    if (shownCount < 0)
        BuildCache();
    int rows = shownCount < kCacheRows ? shownCount : kCacheRows;
    for (int row = 0; row < rows; row++)
    {
        if (shownNotes[row] == note)
            return shownIndices[row];
    }
    return -1;
}
