/*
 * Keeps the process-wide registry of plug-ins as two lists, the available plug-in files and the
 * loaded instances, each behind its own recursive lock, and saves and restores both as tagged,
 * versioned records in a PBuffer. The public operations take the lock and then search through
 * FindAvailable or FindLoaded, which take none themselves and count on the caller holding it.
 * Reading parses and checks a whole record into locals first and changes the lists afterwards, so
 * a damaged record leaves them as they were. Where both locks are needed, the loaded lock is taken
 * before the available one; new code must keep that order or two threads can block each other. No
 * plug-in is hosted here: the hosting calls at the end answer with empty results.
 */
#include "InstrumentManager.h"

#include "DataItem.h"
#include "MenuModel.h"
#include "PBuffer.h"
#include "PMessage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <strings.h>
#include <vector>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

// Masking these bits off makes two ids equal when they differ in nothing but the MIDI channel.
constexpr uint32_t kChannelBits = 0xFFu;
constexpr int64_t kPreviewFamilyBase = -61440;

// Readers that refuse what the bytes left cannot hold: each answers false
// and leaves the value as it was when the buffer is too short.
template <class T> bool Read(PBuffer& buffer, T& value)
{
    // The size is tested before the cursor moves, so a refused value costs no bytes; values read
    // before it in the same record stay consumed.
    if (buffer.BytesLeft() < static_cast<int>(sizeof(T)))
        return false;
    buffer -= value;
    return true;
}

// A text must end with its NUL inside the buffer.
bool ReadText(PBuffer& buffer, PString& text)
{
    // The test for left <= 0 comes first because memchr takes an unsigned length, and a negative
    // one would turn into a huge range.
    const int left = buffer.BytesLeft();
    if (left <= 0 || std::memchr(buffer.Data() + buffer.Cursor(), 0, left) == nullptr)
        return false;
    buffer.GetString(text);
    return true;
}

// The && chain stops at the first mismatch, so a wrong tag leaves the version byte unread while
// the tag's four bytes are already consumed. Callers give up on false and do not rewind.
bool ReadTagAndVersion(PBuffer& buffer, int32_t tag, uint8_t version)
{
    int32_t readTag = 0;
    uint8_t readVersion = 0;
    return Read(buffer, readTag) && readTag == tag && Read(buffer, readVersion) &&
           readVersion == version;
}

// A count of entries that each take at least entrySize bytes, checked
// against the bytes left.
bool CountFits(PBuffer& buffer, int64_t count, int entrySize)
{
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 52 bytes
    // left and entries of at least 10 bytes, a count of 5 passes and 6 is refused. It is a lower
    // bound on size only: entries with texts may still run out and need their own checks.
    return count >= 0 && count <= buffer.BytesLeft() / entrySize;
}

// Clearing the low 8 bits maps the keys -61440 to -61185 onto the base. For example -61439 becomes
// -61440 and belongs, while -61441 becomes -61696 and does not. The signed cast is needed because
// keys travel as unsigned 64-bit values.
bool InPreviewFamily(uint64_t context)
{
    return (static_cast<int64_t>(context) & ~static_cast<int64_t>(0xFF)) == kPreviewFamilyBase;
}

// Points into the given path, so the result lives no longer than that text. "/a/b.vst3" gives
// "b.vst3", a text without a slash comes back whole, and one ending in a slash gives an empty
// name. The path must not be null.
const char* FileNameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

using AvailableList = TObjectList<InstrumentManager::AvailablePluginInfo*>;

// One 'AvaI' entry (kind, is instrument, five texts).
bool ReadAvailableEntry(PBuffer& buffer, InstrumentManager::AvailablePluginInfo& entry)
{
    // The flag is read as a byte and then compared with 0, so any non-zero byte counts as true.
    // The order of the fields must stay that of FlattenAvailableInstruments. On failure the entry
    // may be half filled, so the caller has to discard it.
    int32_t kind = 0;
    uint8_t isInstrument = 0;
    if (!Read(buffer, kind) || !Read(buffer, isInstrument))
        return false;
    entry.kind = kind;
    entry.isInstrument = isInstrument != 0;
    return ReadText(buffer, entry.name) && ReadText(buffer, entry.path) &&
           ReadText(buffer, entry.info) && ReadText(buffer, entry.extra1) &&
           ReadText(buffer, entry.extra2);
}

// The header is disabled so that it serves as a caption and cannot be chosen. Null comes back when
// the menu did not hand back an item.
MenuEntry* AddHeader(MenuModel* menu, const char* text)
{
    MenuEntry* header =
        menu->AddItem(new MenuEntry(text, nullptr, 0, InstrumentManager::kMenuHeaderValue));
    if (header != nullptr)
        header->SetEnabled(false);
    return header;
}

// One parsed 'IMcx' entry, applied only when the whole record is sound.
struct ContextEntry
{
    // The queue is held by unique_ptr, so entries already parsed free their queues by themselves
    // when a later entry turns out to be damaged.
    uint64_t context = 0;
    int32_t references = 0;
    instrument_id id = 0;
    PString path;
    PBuffer state;
    std::unique_ptr<FXQueue> queue;
};

// The body of an 'IMin' record after its tag and version.
bool ReadInstanceBody(PBuffer& buffer, instrument_id& id, PString& path, PBuffer& state,
                      std::unique_ptr<FXQueue>& queue)
{
    // The outputs may be partly filled when this answers false; both callers keep them in locals
    // and drop them. A queue flag of 0 ends the record, and any other value means a full queue
    // record with its own tag and version follows.
    uint8_t queueFollows = 0;
    // GetBuffer itself takes a cut length word for 0.
    if (!Read(buffer, id) || !ReadText(buffer, path) || buffer.BytesLeft() < 4 ||
        buffer.GetBuffer(state) != 0 || !Read(buffer, queueFollows))
        return false;
    if (queueFollows == 0)
        return true;
    queue = std::make_unique<FXQueue>();
    return queue->Unflatten(buffer) == 0;
}
} // namespace

// ---- FXQueue ----

void FXQueue::Flatten(PBuffer& buffer) const
{
    // Each entry is written as its value and one flag byte. Unflatten reckons with 5 bytes for an
    // entry, so a change to this layout must change that number too.
    buffer += InstrumentManager::kFXQueueTag;
    buffer += InstrumentManager::kRecordVersion;
    buffer += static_cast<int32_t>(entries.CountItems());
    for (int i = 0; i < entries.CountItems(); ++i)
    {
        const FXInformation* entry = entries.ItemAt(i);
        buffer += entry->value;
        buffer += static_cast<uint8_t>(entry->flag ? 1 : 0);
    }
}

int FXQueue::Unflatten(PBuffer& buffer)
{
    // A bad header or count returns before MakeEmpty, so the old entries survive a failure. After
    // CountFits has shown that count times 5 bytes are there, the loop can read without testing
    // each value.
    int32_t count = 0;
    if (!ReadTagAndVersion(buffer, InstrumentManager::kFXQueueTag,
                           InstrumentManager::kRecordVersion) ||
        !Read(buffer, count) || !CountFits(buffer, count, 5))
        return -1;
    entries.MakeEmpty();
    for (int32_t i = 0; i < count; ++i)
    {
        auto* entry = new FXInformation;
        uint8_t flag = 0;
        buffer -= entry->value;
        buffer -= flag;
        entry->flag = flag != 0;
        entries.AddItem(entry);
    }
    return 0;
}

// ---- Registry ----

InstrumentManager* InstrumentManager::Default(PBuffer* list)
{
    // Shared by every plug-in instance of the process and never replaced.
    static InstrumentManager* manager = [list]
    {
        // Runs once, on the first call to Default; a list passed by a later call is ignored. The
        // language makes simultaneous first calls wait for this initialisation. The result of the
        // unflatten is not looked at: a damaged list just adds no plug-ins.
        auto* created = new InstrumentManager();
        if (list != nullptr)
            created->UnflattenAvailableInstruments(*list);
        return created;
    }();
    return manager;
}

// ---- Available plug-ins ----

int InstrumentManager::FindAvailable(const char* text, bool byName) const
{
    // Gives the first match in list order, so with byName an entry whose name fits wins over a
    // later one whose path fits. The caller must hold m_availableLock, and the index holds only as
    // long as that lock does. Callers pass -1 straight on to ItemAt and treat the null they expect
    // from it as "not found".
    if (text == nullptr)
        return -1;
    for (int i = 0; i < m_available.CountItems(); ++i)
    {
        const AvailablePluginInfo* entry = m_available.ItemAt(i);
        if (entry->path == text || (byName && entry->name == text))
            return i;
    }
    return -1;
}

void InstrumentManager::AddAvailableInstrument(InstrumentKind kind, bool isInstrument,
                                               const char* path, const char* name, const char* info,
                                               const char* extra1, const char* extra2)
{
    Lock guard(m_availableLock);
    // The new path is compared with the names as well as the paths already listed, and a match
    // with either drops the new entry silently. A null path is looked up as an empty text, the
    // same form in which it would be stored.
    if (FindAvailable(path != nullptr ? path : "", true) >= 0)
        return;
    auto* entry = new AvailablePluginInfo;
    entry->kind = kind;
    entry->isInstrument = isInstrument;
    entry->path = path != nullptr ? path : "";
    entry->name = name != nullptr ? name : "";
    entry->info = info != nullptr ? info : "";
    entry->extra1 = extra1 != nullptr ? extra1 : "";
    entry->extra2 = extra2 != nullptr ? extra2 : "";
    m_available.AddItem(entry);
}

void InstrumentManager::RemoveAvailableInstrument(const char* path, bool)
{
    Lock guard(m_availableLock);
    // Matched by path alone, so passing a plug-in's display name removes nothing. An unknown or
    // null path gives -1 and is ignored.
    const int index = FindAvailable(path, false);
    if (index >= 0)
        m_available.RemoveItem(index);
}

int InstrumentManager::CountAvailableInstruments() const
{
    Lock guard(m_availableLock);
    return m_available.CountItems();
}

InstrumentManager::AvailablePluginInfo* InstrumentManager::GetAvailableInstrument(int index) const
{
    // The lock covers the lookup and not the use of the result, which is the list's own entry.
    // Callers must not keep the pointer past a removal or a replacement of the list.
    Lock guard(m_availableLock);
    return m_available.ItemAt(index);
}

InstrumentManager::AvailablePluginInfo*
InstrumentManager::GetAvailableInstrument(const char* text) const
{
    Lock guard(m_availableLock);
    return m_available.ItemAt(FindAvailable(text, true));
}

// Accepts either the full path or its last component: "b.vst3" finds "/a/b.vst3". The display name
// is not considered, unlike in GetAvailableInstrument. When two folders hold the same file name,
// the entry listed first wins. The text returned belongs to that entry.
const char* InstrumentManager::LookUpFullPath(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    Lock guard(m_availableLock);
    for (int i = 0; i < m_available.CountItems(); ++i)
    {
        const PString& path = m_available.ItemAt(i)->path;
        if (path == text || std::strcmp(FileNameOf(path.String()), text) == 0)
            return path.String();
    }
    return nullptr;
}

void InstrumentManager::FlattenAvailableInstruments(PBuffer& buffer) const
{
    // Held from the count to the last entry, so the count written matches the entries that follow
    // it.
    Lock guard(m_availableLock);
    buffer += kAvailableTag;
    buffer += kRecordVersion;
    buffer += static_cast<int32_t>(m_available.CountItems());
    for (int i = 0; i < m_available.CountItems(); ++i)
    {
        const AvailablePluginInfo* entry = m_available.ItemAt(i);
        buffer += static_cast<int32_t>(entry->kind);
        buffer += static_cast<uint8_t>(entry->isInstrument ? 1 : 0);
        buffer.AddString(entry->name);
        buffer.AddString(entry->path);
        buffer.AddString(entry->info);
        buffer.AddString(entry->extra1);
        buffer.AddString(entry->extra2);
    }
}

int InstrumentManager::UnflattenAvailableInstruments(PBuffer& buffer)
{
    // The smallest record is 9 bytes: a tag of 4, a version of 1 and a count of 4. An empty list
    // is therefore valid and replaces the current one with nothing.
    int32_t count = 0;
    // An entry takes at least 10 bytes: kind, flag and five empty texts.
    if (buffer.BytesLeft() < 9 || !ReadTagAndVersion(buffer, kAvailableTag, kRecordVersion) ||
        !Read(buffer, count) || !CountFits(buffer, count, 10))
        return -1;
    // The entries gather in a local list without the lock, so other threads can go on using the
    // old list during parsing. Only a complete read reaches the move below, which replaces the old
    // list and does not merge with it.
    AvailableList read;
    for (int32_t i = 0; i < count; ++i)
    {
        auto* entry = new AvailablePluginInfo;
        read.AddItem(entry);
        if (!ReadAvailableEntry(buffer, *entry))
            return -1;
    }
    Lock guard(m_availableLock);
    m_available = std::move(read);
    return 0;
}

// Reads an older layout with a 16-bit count and no kind, so every entry becomes VST3. Version 1
// has five texts, at least 5 bytes; version 2 adds a flag byte, which makes 6. In version 1 the
// flag keeps its preset 1, so those entries count as instruments.
void InstrumentManager::LoadOldV4VST3PluginInfos(PBuffer& buffer)
{
    int32_t tag = 0;
    uint8_t version = 0;
    int16_t count = 0;
    if (!Read(buffer, tag) || tag != kOldVST3Tag || !Read(buffer, version) ||
        (version != 1 && version != 2) || !Read(buffer, count) || count <= 0 ||
        !CountFits(buffer, count, version == 1 ? 5 : 6))
        return;
    // Holding the entries here until all are read means that one damaged entry adds none of them,
    // and unique_ptr frees those already built.
    std::vector<std::unique_ptr<AvailablePluginInfo>> read;
    for (int i = 0; i < count; ++i)
    {
        auto entry = std::make_unique<AvailablePluginInfo>();
        entry->kind = kInstrumentVST3;
        uint8_t isInstrument = 1;
        if (!ReadText(buffer, entry->name) || !ReadText(buffer, entry->path) ||
            !ReadText(buffer, entry->info) || !ReadText(buffer, entry->extra1) ||
            !ReadText(buffer, entry->extra2) || (version == 2 && !Read(buffer, isInstrument)))
            return;
        entry->isInstrument = isInstrument != 0;
        read.push_back(std::move(entry));
    }
    Lock guard(m_availableLock);
    // Appended as they are: no check for duplicates.
    for (auto& entry : read)
        m_available.AddItem(entry.release());
}

void InstrumentManager::LoadOldV4VSTPluginInfos(PMessage* message)
{
    if (message == nullptr)
        return;
    Lock guard(m_availableLock);
    // The first index without a path ends the loop, so the paths alone decide how many entries
    // there are. A missing name or info at an index gets a placeholder and does not stop the
    // import.
    for (int i = 0;; ++i)
    {
        const char* path = message->FindString("path", i);
        if (path == nullptr)
            break;
        const char* name = message->FindString("name", i);
        const char* info = message->FindString("info", i);
        auto* entry = new AvailablePluginInfo;
        entry->kind = kInstrumentVSTi;
        entry->isInstrument = true;
        entry->path = path;
        entry->name = name != nullptr ? name : "<unnamed>";
        entry->info = info != nullptr ? info : "<no info>";
        m_available.AddItem(entry);
    }
}

// Rebuilds the menu from scratch. Two kinds of value end up in it: entries for loaded instances
// carry the numeric id, entries for available effects carry the path as text, and a handler can
// tell them apart by that type.
void InstrumentManager::BuildFXMenu(MenuModel* menu, bool withLoadedInstances)
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();

    if (withLoadedInstances)
    {
        Lock loaded(m_loadedLock);
        bool header = false;
        for (int i = 0; i < m_loaded.CountItems(); ++i)
        {
            const LoadedPluginInfo* instance = m_loaded.ItemAt(i);
            if ((instance->id & 0x80000000u) == 0)
                continue;
            PString label;
            {
                // The label is copied inside this scope, because the entry it comes from may be
                // used only while the available lock is held.
                Lock available(m_availableLock);
                const AvailablePluginInfo* plugin =
                    m_available.ItemAt(FindAvailable(instance->path.String(), true));
                // An instance whose plug-in is no longer listed shows its path.
                label = plugin != nullptr ? plugin->name : instance->path;
            }
            // The header waits for the first instance that qualifies, so a menu without any shows
            // neither an empty section nor the separator below.
            if (!header)
                header = AddHeader(menu, "Loaded instances") != nullptr;
            menu->AddItem(
                new MenuEntry(label.String(), DataItem(static_cast<unsigned>(instance->id))));
        }
        if (header)
            menu->AddSeparatorItem();
    }

    Lock available(m_availableLock);
    // Instruments and plug-ins of any other kind than these two are left out. The pointers stay
    // valid because the available lock is held until the function returns.
    std::vector<const AvailablePluginInfo*> vst3;
    std::vector<const AvailablePluginInfo*> vst;
    for (int i = 0; i < m_available.CountItems(); ++i)
    {
        const AvailablePluginInfo* entry = m_available.ItemAt(i);
        if (entry->isInstrument)
            continue;
        if (entry->kind == kInstrumentVST3)
            vst3.push_back(entry);
        else if (entry->kind == kInstrumentVSTi)
            vst.push_back(entry);
    }
    // The comparison ignores case, so "Echo" and "echo" count as equal, and the stable sort then
    // keeps them in list order.
    const auto byName = [](const AvailablePluginInfo* a, const AvailablePluginInfo* b)
    { return strcasecmp(a->name.String(), b->name.String()) < 0; };
    std::stable_sort(vst3.begin(), vst3.end(), byName);
    std::stable_sort(vst.begin(), vst.end(), byName);

    if (vst3.empty() && vst.empty())
    {
        AddHeader(menu, "(no VST or VST3 effects added)");
        return;
    }
    // The value is a copy of the path: the menu may outlive the entry.
    const auto addEffects = [menu](const std::vector<const AvailablePluginInfo*>& effects)
    {
        for (const AvailablePluginInfo* effect : effects)
            menu->AddItem(new MenuEntry(effect->name.String(), DataItem(effect->path)));
    };
    if (!vst3.empty())
    {
        AddHeader(menu, "VST3 effects");
        addEffects(vst3);
    }
    if (!vst.empty())
    {
        if (!vst3.empty())
            menu->AddSeparatorItem();
        AddHeader(menu, "VST effects");
        addEffects(vst);
    }
}

// ---- Loaded instances ----

InstrumentManager::LoadedPluginInfo* InstrumentManager::FindLoaded(instrument_id id,
                                                                   uint32_t mask) const
{
    // The mask decides what counts as the same instance. With ~kChannelBits, id 0x20000503 finds
    // an instance stored as 0x20000501, since both reduce to 0x20000500; with ~0u it does not. The
    // first match in list order is returned, and the caller must hold m_loadedLock.
    for (int i = 0; i < m_loaded.CountItems(); ++i)
    {
        LoadedPluginInfo* instance = m_loaded.ItemAt(i);
        if ((instance->id & mask) == (id & mask))
            return instance;
    }
    return nullptr;
}

InstrumentManager::LoadedPluginInfo*
InstrumentManager::AddLoadedInstrument(instrument_id id, const char* path, uint64_t context)
{
    // Adds without looking for an existing instance of the same id, and the new one starts with
    // the reference of whoever added it. A null path is stored as empty.
    auto* instance = new LoadedPluginInfo;
    instance->id = id;
    instance->path = path != nullptr ? path : "";
    instance->references = 1;
    instance->context = context;
    Lock guard(m_loadedLock);
    // Keeps the next number above every number seen so far. Id 0x20000503 has instance number 5 in
    // bits 8 to 26, so the next number becomes at least 6; a smaller id never lowers it.
    const int32_t number = static_cast<int32_t>((id >> 8) & 0x7FFFF) + 1;
    m_nextInstanceNumber = std::max(m_nextInstanceNumber, number);
    m_loaded.AddItem(instance);
    return instance;
}

int InstrumentManager::CountLoadedInstruments() const
{
    Lock guard(m_loadedLock);
    return m_loaded.CountItems();
}

// Adds one reference to an instance already held, whatever channel the id carries. An unknown id
// is ignored, and a count at the 32-bit maximum stays there because going past it would be signed
// overflow.
void InstrumentManager::LoadInstrument(instrument_id id)
{
    Lock guard(m_loadedLock);
    if (LoadedPluginInfo* instance = FindLoaded(id, ~kChannelBits))
        if (instance->references < std::numeric_limits<int32_t>::max())
            instance->references++;
}

instrument_id InstrumentManager::LoadInstrument(const char*, uint64_t, instrument_id)
{
    // 0 is the id for "no instance", and the loaded list is not touched.
    return 0;
}

InstrumentManager::LoadedPluginInfo* InstrumentManager::GetLoadedInstrument(instrument_id id) const
{
    Lock guard(m_loadedLock);
    return FindLoaded(id, ~kChannelBits);
}

void* InstrumentManager::GetPluginObject(instrument_id id) const
{
    // Bit 29 must be set and bit 30 clear. Classes 2 and 3 pass, as 0x20000503 shifted right by 29
    // gives 1; class 1 gives 0 and class 4 gives 2, and both are refused without taking the lock.
    // The lookup below then needs the exact id, channel included.
    if (((id >> 29) & 3u) != 1u)
        return nullptr;
    Lock guard(m_loadedLock);
    const LoadedPluginInfo* instance = FindLoaded(id, ~0u);
    return instance != nullptr ? instance->plugin : nullptr;
}

PString InstrumentManager::GetInstrumentName(instrument_id id) const
{
    Lock guard(m_loadedLock);
    const LoadedPluginInfo* instance = FindLoaded(id, ~0u);
    return instance != nullptr ? PString(FileNameOf(instance->path.String())) : PString();
}

void InstrumentManager::MoveInstrumentToNewContext(instrument_id id, uint64_t context)
{
    // Changes the key and nothing else: the references, queue and path stay. FlattenContext will
    // save the instance under the new key from then on.
    Lock guard(m_loadedLock);
    if (LoadedPluginInfo* instance = FindLoaded(id, ~0u))
        instance->context = context;
}

// Numbers instances of the same plug-in from 1 in list order, so that they can be told apart. With
// paths A, B, A the two A's get 1 and 2, and B gets 0 because it needs no number. A context of 0
// counts across all contexts. With any other, a wanted instance outside that context is never
// reached and also gets 0.
unsigned InstrumentManager::GetInstanceNumberFor(instrument_id id, uint64_t context) const
{
    Lock guard(m_loadedLock);
    const LoadedPluginInfo* wanted = FindLoaded(id, ~0u);
    if (wanted == nullptr)
        return 0;
    unsigned count = 0;
    unsigned position = 0;
    for (int i = 0; i < m_loaded.CountItems(); ++i)
    {
        const LoadedPluginInfo* instance = m_loaded.ItemAt(i);
        if (instance->path != wanted->path || (context != 0 && instance->context != context))
            continue;
        ++count;
        if (instance == wanted)
            position = count;
    }
    return count < 2 ? 0 : position;
}

InstrumentManager::LoadedPluginInfo* InstrumentManager::LoadedInstrumentAt(int n, uint64_t context,
                                                                           bool effects) const
{
    // Compared with the whole class in bits 28 to 31. n counts only the instances that pass the
    // class and context tests, so n = 1 is the second match; a negative n, or one past the last
    // match, gives null.
    const uint32_t wantedClass = effects ? 3u : 2u;
    Lock guard(m_loadedLock);
    for (int i = 0; i < m_loaded.CountItems(); ++i)
    {
        LoadedPluginInfo* instance = m_loaded.ItemAt(i);
        if ((instance->id >> 28) != wantedClass || (context != 0 && instance->context != context))
            continue;
        if (n-- == 0)
            return instance;
    }
    return nullptr;
}

void InstrumentManager::SetFXQueue(instrument_id id, FXQueue* queue)
{
    // Takes ownership at once, so the queue is freed when no instance matches. A null queue
    // returns early and leaves the instance's present queue in place. As the guard is declared
    // later it is released first, and an unclaimed queue is freed outside the lock.
    std::unique_ptr<FXQueue> owned(queue);
    if (owned == nullptr)
        return;
    Lock guard(m_loadedLock);
    if (LoadedPluginInfo* instance = FindLoaded(id, ~kChannelBits))
        instance->fxQueue = std::move(owned);
}

FXQueue* InstrumentManager::GetFXQueue(instrument_id id) const
{
    // The queue still belongs to the instance, and the next SetFXQueue for it destroys the object
    // behind this pointer.
    Lock guard(m_loadedLock);
    const LoadedPluginInfo* instance = FindLoaded(id, ~kChannelBits);
    return instance != nullptr ? instance->fxQueue.get() : nullptr;
}

int32_t InstrumentManager::NextInstanceNumber() const
{
    // Reads the number without reserving it: two calls in a row give the same one until an
    // instance is added or a context is restored.
    Lock guard(m_loadedLock);
    return m_nextInstanceNumber;
}

// ---- Records ----

int InstrumentManager::FlattenInstrument(instrument_id id, PBuffer& buffer) const
{
    // An unknown id returns -1 before anything is written, so the buffer holds no partial record.
    // The shortest record takes 15 bytes: tag 4, version 1, id 4, empty path 1, state length 4 and
    // queue flag 1.
    Lock guard(m_loadedLock);
    const LoadedPluginInfo* instance = FindLoaded(id, ~kChannelBits);
    if (instance == nullptr)
        return -1;
    buffer += kInstanceTag;
    buffer += kRecordVersion;
    // The channel belongs to the slot using the instance, so the saved id carries 0 in its place.
    buffer += static_cast<uint32_t>(id & ~kChannelBits);
    buffer.AddString(instance->path);
    // No state without hosting; fetching it must not add a reference.
    buffer.AddBuffer(PBuffer());
    if (instance->fxQueue != nullptr)
    {
        buffer += static_cast<uint8_t>(1);
        instance->fxQueue->Flatten(buffer);
    }
    else
    {
        buffer += static_cast<uint8_t>(0);
    }
    return 0;
}

instrument_id InstrumentManager::UnflattenInstrument(PBuffer& buffer, uint64_t, bool keepState)
{
    // Tag and version are consumed even when wrong.
    int32_t tag = 0;
    // The answer is 0 on every path, so it does not tell a good record from a bad one. A good
    // record is consumed to its end, which leaves the buffer at whatever follows it.
    uint8_t version = 0;
    if (!Read(buffer, tag))
        return 0;
    const bool haveVersion = Read(buffer, version);
    if (tag != kInstanceTag || !haveVersion || version != kRecordVersion)
        return 0;
    instrument_id id = 0;
    PString path;
    PBuffer state;
    std::unique_ptr<FXQueue> queue;
    if (!ReadInstanceBody(buffer, id, path, state, queue))
        return 0;
    if (!keepState && state.WrittenSize() > 0)
        SetInstrumentStateSync(0, state);
    SetFXQueue(0, queue.release());
    return 0;
}

void InstrumentManager::FlattenContext(uint64_t context, PBuffer& buffer) const
{
    // The base key stands for the whole preview family, while any other key, even one inside the
    // family, selects exact matches alone. Each record is written with its instance's own key, so
    // a family saved together keeps its separate contexts.
    const bool family = static_cast<int64_t>(context) == kPreviewFamilyBase;
    const auto belongs = [&](const LoadedPluginInfo* instance)
    { return instance->context == context || (family && InPreviewFamily(instance->context)); };
    buffer += kContextTag;
    buffer += kRecordVersion;
    // One hold across counting and writing, so the count matches the records.
    Lock guard(m_loadedLock);
    int32_t count = 0;
    for (int i = 0; i < m_loaded.CountItems(); ++i)
        count += belongs(m_loaded.ItemAt(i)) ? 1 : 0;
    buffer += count;
    for (int i = 0; i < m_loaded.CountItems(); ++i)
    {
        const LoadedPluginInfo* instance = m_loaded.ItemAt(i);
        if (!belongs(instance))
            continue;
        buffer += instance->context;
        buffer += instance->references;
        // Takes the same lock again, which works because it is recursive. The result can be
        // ignored: the instance is in the list and cannot leave it while the lock is held.
        FlattenInstrument(instance->id, buffer);
    }
}

int InstrumentManager::UnflattenContext(PBuffer& buffer, bool keepState)
{
    // No data, a header with nothing after it and a count below 1 all mean an empty context and
    // succeed with 0. A wrong tag or version, a cut count or a damaged entry gives -1.
    if (buffer.BytesLeft() <= 0)
        return 0;
    if (!ReadTagAndVersion(buffer, kContextTag, kRecordVersion))
        return -1;
    if (buffer.BytesLeft() == 0)
        return 0;
    // The minimum of 27 bytes for each entry is a key of 8 and a reference count of 4 plus the 15
    // of an empty instance record.
    int32_t count = 0;
    if (!Read(buffer, count))
        return -1;
    if (count < 1)
        return 0;
    // Key, count, tag, version, id, empty path, state length, queue flag.
    if (!CountFits(buffer, count, 27))
        return -1;

    // Sized only after the check above, so a false count cannot ask for more entries than the
    // buffer could hold.
    std::vector<ContextEntry> entries(static_cast<size_t>(count));
    for (ContextEntry& entry : entries)
    {
        if (!Read(buffer, entry.context) || !Read(buffer, entry.references) ||
            entry.references < 0 || !ReadTagAndVersion(buffer, kInstanceTag, kRecordVersion) ||
            !ReadInstanceBody(buffer, entry.id, entry.path, entry.state, entry.queue))
            return -1;
    }

    // One hold over all entries lets other threads see the context before or after the restore,
    // not midway. The calls below lock again and rely on the recursive mutex.
    Lock guard(m_loadedLock);
    for (ContextEntry& entry : entries)
    {
        // Raised even when no loaded instance matches the entry, so that numbers handed out later
        // stay clear of ids in the saved data.
        const int32_t number = static_cast<int32_t>((entry.id >> 8) & 0x7FFFF) + 1;
        m_nextInstanceNumber = std::max(m_nextInstanceNumber, number);
        LoadedPluginInfo* same = nullptr;
        for (int i = 0; i < m_loaded.CountItems() && same == nullptr; ++i)
        {
            LoadedPluginInfo* instance = m_loaded.ItemAt(i);
            if (instance->id == entry.id && instance->context == entry.context &&
                instance->path == entry.path)
                same = instance;
        }
        if (same != nullptr)
        {
            // Added in 64 bits and then clamped, since the sum of two 32-bit counts can overflow.
            // References of 2 and 3 become 5; anything above 2147483647 stays at that value.
            const int64_t grown = static_cast<int64_t>(same->references) + entry.references;
            same->references =
                static_cast<int32_t>(std::min<int64_t>(grown, std::numeric_limits<int32_t>::max()));
        }
        else if (LoadedPluginInfo* instance = FindLoaded(entry.id, ~kChannelBits))
        {
            // Here the saved count replaces the present one instead of being added. When this
            // search finds nothing either, no instance is created.
            instance->references = entry.references;
        }
        if (!keepState && entry.state.WrittenSize() > 0)
            SetInstrumentStateSync(entry.id, entry.state);
        // Ownership passes with release(). An entry without a queue passes null, which leaves the
        // present queue alone.
        SetFXQueue(entry.id, entry.queue.release());
    }
    return 0;
}

// ---- Hosting, absent here ----

void InstrumentManager::SetInstrumentStateSync(instrument_id, PBuffer&)
{
    // The state is not used; the call just waits its turn for the lock.
    Lock guard(m_loadedLock);
}

void InstrumentManager::ClearEventListAndSetStartTime(int)
{
    Lock guard(m_loadedLock);
}

void* InstrumentManager::GetRealtimeEventList(instrument_id)
{
    Lock guard(m_loadedLock);
    return nullptr;
}

float InstrumentManager::GetInstrumentGain(instrument_id)
{
    Lock guard(m_loadedLock);
    return 0.0f;
}

void InstrumentManager::GetInstrumentStateSync(instrument_id id, PBuffer&)
{
    // Adds a reference to the instance and leaves the buffer untouched, so callers cannot use it
    // as a plain read.
    LoadInstrument(id);
}
