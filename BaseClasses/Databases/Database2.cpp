#include "Database2.h"

#include "DatabaseErrors.h"
#include "PFile.h"
#include "PLocker.h"
#include "PMessage.h"
#include "PropertyList.h"
#include "TagList.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <strings.h>

// A file that a replacing record makes obsolete. It becomes a dot-named
// backup only once the replacing record has been written, so that a failed
// or never-made write leaves the old file where the next start finds it.
struct Database2::PendingBackup
{
    const Record2* by;
    PString path;
};

namespace
{

char* CopyText(const char* text)
{
    return text != nullptr ? strdup(text) : nullptr;
}

void FreeTexts(TList<char*>& list)
{
    for (char* text : list)
        std::free(text);
    list.MakeEmpty();
}

// One group level or a record name as a file or folder name: '/' becomes
// '^' and characters that file names cannot hold become look-alikes. Names
// that would leave the folder, and names beginning with a dot, which the
// scanner never reads back, are refused.
bool MakeEntryName(const char* text, PString& out)
{
    if (text == nullptr || text[0] == 0 || text[0] == '.')
        return false;
    PString name = PString(text).ReplaceChar('/', '^').ConvertInvalidFileSystemCharactersToUTF8();
    if (name.Length() == 0 || name.String()[0] == '.' || !PFile::IsValidEntryName(name.String()))
        return false;
    out = name;
    return true;
}

// Whether every part of path after base is a plain entry name, so that the
// path cannot lead out of base.
bool PathStaysUnder(const char* base, const char* path)
{
    const size_t baseLength = std::strlen(base);
    if (std::strncmp(path, base, baseLength) != 0 || path[baseLength] != '/')
        return false;
    const char* part = path + baseLength + 1;
    for (;;)
    {
        const char* end = std::strchr(part, '/');
        const std::string name =
            end != nullptr ? std::string(part, static_cast<size_t>(end - part)) : part;
        if (!PFile::IsValidEntryName(name.c_str()))
            return false;
        if (end == nullptr)
            return true;
        part = end + 1;
    }
}

// The first record of the file at path with that name (ignoring case) and
// group (one leading backslash skipped).
Record2* FindRecordInFile(const Database2& db, const char* name, const char* group,
                          const char* path)
{
    if (group[0] == '\\')
        group++;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        Record2* record = db.PhysicalRecordAt(i);
        const char* recordGroup = db.RecordPhysicalOrVirtualGroup(record);
        if (recordGroup != nullptr && std::strcmp(recordGroup, group) == 0 &&
            strcasecmp(record->name.String(), name) == 0)
        {
            const char* file = db.FindFileOrFolder(record->fil);
            if (file != nullptr && std::strcmp(file, path) == 0)
                return record;
        }
    }
    return nullptr;
}

} // namespace

int dbeditor_compare_strings(const void* a, const void* b)
{
    const char* left = *static_cast<const char* const*>(a);
    const char* right = *static_cast<const char* const*>(b);
    return strcasecmp(left != nullptr ? left : "", right != nullptr ? right : "");
}

Database2::Database2(DatabaseFlags flags) : m_flags(flags)
{
    m_binaryRecords = (flags & kDBBinaryRecords) != 0;
    m_lock = new (std::nothrow) PLocker();
    m_tagNames.AddItem(CopyText("name"));
}

Database2::~Database2()
{
    // A concrete database removes its records in its own destructor: from
    // here on only the base hooks are reachable.
    for (Record2* record : m_records)
    {
        DeleteRecordObject(record);
        record->object = nullptr;
        delete record;
    }
    m_records.MakeEmpty();
    FreeTexts(m_paths);
    FreeTexts(m_groupNames);
    FreeTexts(m_tagNames);
    ResetGroups();
    DeleteListPanel();
    for (event_subscriber2* subscriber : m_subscribers)
        delete subscriber;
    m_subscribers.MakeEmpty();
    for (PendingBackup* pending : m_pendingBackups)
        delete pending;
    m_pendingBackups.MakeEmpty();
    delete m_lock;
}

// ---- Record hooks: the base behaviour ----

int Database2::ReadRecord(Record2* record, PropertyList* list)
{
    if (list == nullptr || record == nullptr)
        return DB_SKIP_RECORD;
    const char* start = list->GetLineStart();
    const char* end = list->GetLineEnd();
    auto* tags = new (std::nothrow) TagList();
    if (tags == nullptr)
        return DB_SKIP_RECORD;
    // A line a tag list cannot index is skipped rather than cut.
    if (end - start > TagList::kMaxTextLength ||
        tags->SetTo(start, static_cast<int>(end - start)) != 0)
    {
        delete tags;
        return DB_SKIP_RECORD;
    }
    delete record->tags;
    record->tags = tags;
    return 0;
}

int Database2::ReadBinaryRecord(Record2*, PBuffer*)
{
    return DB_SKIP_RECORD;
}

void Database2::WriteBinaryRecord(Record2*, PBuffer*) {}

void Database2::WriteHeaderComments(PropertyList* list)
{
    if (list != nullptr)
        list->AddComment("This is a library file. Feel free to edit it in a text editor as long "
                         "as you know what you are doing.");
}

void Database2::DeleteRecordObject(Record2*) {}

bool Database2::SynthesizeToken(Record2*, const char*, char*, int)
{
    return false;
}

// ---- The list panel ----

namespace
{
std::atomic<const Database2::ListPanelHooks*> g_listPanelHooks{nullptr};
} // namespace

void Database2::SetListPanelHooks(const ListPanelHooks* hooks)
{
    g_listPanelHooks.store(hooks);
}

DatabaseUI* Database2::CreateUI(EditorOptionsFlags options, unsigned value, Context* ctx)
{
    const ListPanelHooks* hooks = g_listPanelHooks.load();
    if (m_ui == nullptr && hooks != nullptr && hooks->create != nullptr)
        m_ui = hooks->create(this, options, value, ctx);
    return m_ui;
}

void Database2::ReleaseListPanelList()
{
    const ListPanelHooks* hooks = g_listPanelHooks.load();
    if (m_ui != nullptr && hooks != nullptr && hooks->releaseList != nullptr)
        hooks->releaseList(m_ui);
}

void Database2::RefreshListPanel()
{
    const ListPanelHooks* hooks = g_listPanelHooks.load();
    if (m_ui != nullptr && hooks != nullptr && hooks->refresh != nullptr)
        hooks->refresh(m_ui);
}

void Database2::DeleteListPanel()
{
    const ListPanelHooks* hooks = g_listPanelHooks.load();
    if (m_ui != nullptr && hooks != nullptr && hooks->destroy != nullptr)
        hooks->destroy(m_ui);
    m_ui = nullptr;
}

void Database2::CollectExpandedPanelRows()
{
    // The "lua" database keeps the expanded top-level rows of its panel.
    const ListPanelHooks* hooks = g_listPanelHooks.load();
    if (m_ui != nullptr && hooks != nullptr && hooks->collectExpanded != nullptr)
        hooks->collectExpanded(m_ui, this);
}

void Database2::Dump() const
{
    std::printf("Database2(%p)  file extension=%s  defaultpath=%s\n\nrecord_list: %d records:\b",
                static_cast<const void*>(this), m_defaultExtension.String(),
                m_defaultBasePath.String(), m_records.CountItems());
    for (int i = 0; i < m_records.CountItems(); i++)
        std::printf("%d: ", i);
    std::fflush(stdout);
}

// ---- Records ----

void Database2::AddRecord(Record2* record)
{
    if (record == nullptr)
        return;
    m_records.AddItem(record);
    record->db = this;
    if (record->tags == nullptr)
        return;
    PString name, value;
    for (int i = 0; record->tags->TagAt(i, name, value); i++)
    {
        if (name.String()[0] != '_')
            AddUserTag(name.String());
    }
}

int32_t Database2::BuildOwnFilePath(const Record2* record, const char* group, bool noFolder,
                                    PString& out) const
{
    PString base = m_defaultBasePath;
    while (base.Length() > 1 && base.LastChar() == '/')
        base -= 1;
    if (base.Length() == 0)
        return DB_PATH_OUTSIDE;
    const char* extension = m_defaultExtension.String();
    if (std::strpbrk(extension, "/\\") != nullptr)
        return DB_BAD_NAME;
    // A backslash in a record name would open a folder of its own.
    PString name;
    if (std::strchr(record->name.String(), '\\') != nullptr ||
        !MakeEntryName(record->name.String(), name))
        return DB_BAD_NAME;

    std::string path = base.String();
    if (group != nullptr && group[0] != 0 && !noFolder)
    {
        // Each group level becomes a folder; empty levels (a leading
        // backslash) add none.
        const char* level = group;
        while (*level != 0)
        {
            const char* end = std::strchr(level, '\\');
            const size_t length =
                end != nullptr ? static_cast<size_t>(end - level) : std::strlen(level);
            if (length > 0)
            {
                PString folder;
                if (!MakeEntryName(std::string(level, length).c_str(), folder))
                    return DB_BAD_NAME;
                path += '/';
                path += folder.String();
            }
            level += length;
            if (*level == '\\')
                level++;
        }
    }
    path += '/';
    path += name.String();
    path += '.';
    path += extension;
    if (!PathStaysUnder(base.String(), path.c_str()))
        return DB_PATH_OUTSIDE;
    out = PString(path);
    return 0;
}

// New records go into one library file (basePath, or a default base path
// that names a file) at the next position, or into a file of their own:
// default base path / group levels as folders / name.extension. An older
// record of the same name and group is replaced; the record gets a creation
// date when it has none, subscribers hear event 0, and with writeNow the
// database is written.
int32_t Database2::AddNewRecord(Record2* record, const char* group, const char* basePath,
                                bool noFolder, bool writeNow)
{
    if (record == nullptr)
        return P_BAD_VALUE;
    const char* base = basePath != nullptr ? basePath : m_defaultBasePath.String();
    const bool intoLibrary = basePath != nullptr || m_basePathIsFile;

    PString path;
    if (intoLibrary)
    {
        path = base;
        if (path.Length() == 0)
            return DB_PATH_OUTSIDE;
    }
    else
    {
        const int32_t status = BuildOwnFilePath(record, group, noFolder, path);
        if (status != 0)
            return status;
    }

    // A record of the same name, group and base is replaced. A null group
    // means no group here, not any group. In a library file the record it
    // replaces is the one in that file: the reader keeps only the first of
    // two equal records of a file, which would be the old one.
    const char* wantedGroup = group != nullptr ? group : "";
    Record2* old = intoLibrary
                       ? FindRecordInFile(*this, record->name.String(), wantedGroup, path.String())
                       : FindRecordByNameAndGroup(record->name.String(), wantedGroup, base);
    if (old != nullptr && old != record)
    {
        const int32_t status = ReplaceDuplicate(old, path, record);
        if (status != 0)
            return status;
    }

    if (record->tags == nullptr)
    {
        record->tags = new (std::nothrow) TagList();
        if (record->tags == nullptr)
            return DB_NO_MEMORY;
    }
    if (!record->tags->HasTag("creationdate"))
    {
        char now[32] = "2014-11-16 10:00:00";
        const time_t seconds = std::time(nullptr);
        struct tm local;
        char formatted[32];
        if (localtime_r(&seconds, &local) != nullptr &&
            std::strftime(formatted, sizeof(formatted), "%Y-%m-%d %H:%M:%S", &local) > 0)
            std::memcpy(now, formatted, sizeof(now));
        char date[11];
        std::memcpy(date, now, 10);
        date[10] = 0;
        record->tags->AddTag("creationdate", date);
        record->tags->AddTag("creationdatetime", now);
    }

    record->phgrp = AddPhysicalOrVirtualGroup(group);
    record->fil = AddFileOrFolder(path.String());
    if (intoLibrary)
    {
        const int count = CountRecordsInTheSameFile(path.String());
        record->position =
            static_cast<int16_t>(count < kMaxRecordPosition ? count : kMaxRecordPosition);
    }
    else
    {
        record->position = -1;
    }
    AddRecord(record);
    Notify(kEventRecordAdded);
    if (writeNow)
        return WriteDatabase();
    return 0;
}

int32_t Database2::ReplaceDuplicate(Record2* old, const PString& newPath, const Record2* by)
{
    if (m_lock != nullptr && m_lock->IsReservedToOtherThread())
        return DB_LOCK_RESERVED;
    {
        AutoLock lock(m_lock);
        const PString oldPath = GetRecordPathAndFilename(old);
        bool backup = false;
        if (old->position >= 0)
        {
            TList<Record2*> same;
            CollectRecordsInTheSameFile(&same, oldPath.String());
            if (same.CountItems() > 1)
            {
                // The file keeps other records: rewriting it drops this one.
                Record2* other = same.ItemAt(0) == old ? same.ItemAt(1) : same.ItemAt(0);
                other->flags |= kRecordChanged;
            }
            else
            {
                backup = same.CountItems() == 1 && oldPath != newPath;
            }
        }
        else
        {
            backup = oldPath.Length() > 0 && oldPath != newPath;
        }
        // Files that the old record was itself waiting to replace now wait
        // for the new one.
        for (PendingBackup* pending : m_pendingBackups)
        {
            if (pending->by == old)
                pending->by = by;
        }
        if (backup)
        {
            auto* pending = new (std::nothrow) PendingBackup{by, oldPath};
            if (pending != nullptr)
                m_pendingBackups.AddItem(pending);
        }
        RemoveRecordFromDB(old);
    }
    Notify(kEventRecordRemoved);
    return 0;
}

void Database2::MakeBackup(const char* path)
{
    // The file becomes a dot-named backup beside it, which no scan reads; a
    // failure leaves it in place and is not reported.
    const char* slash = std::strrchr(path, '/');
    std::string backup =
        slash != nullptr ? std::string(path, static_cast<size_t>(slash - path + 1)) : "";
    backup += '.';
    backup += slash != nullptr ? slash + 1 : path;
    std::remove(backup.c_str());
    std::rename(path, backup.c_str());
}

void Database2::RunPendingBackups(const Record2* record)
{
    int i = 0;
    while (i < m_pendingBackups.CountItems())
    {
        PendingBackup* pending = m_pendingBackups.ItemAt(i);
        if (pending->by != record)
        {
            i++;
            continue;
        }
        // A file that a record lives in again is no longer obsolete.
        if (CountRecordsInTheSameFile(pending->path.String()) == 0)
            MakeBackup(pending->path.String());
        m_pendingBackups.RemoveItem(i);
        delete pending;
    }
}

void Database2::DropPendingBackups(const Record2* record)
{
    int i = 0;
    while (i < m_pendingBackups.CountItems())
    {
        PendingBackup* pending = m_pendingBackups.ItemAt(i);
        if (pending->by != record)
        {
            i++;
            continue;
        }
        m_pendingBackups.RemoveItem(i);
        delete pending;
    }
}

void Database2::RemoveRecord(Record2* record)
{
    if (record == nullptr)
        return;
    if (m_lock != nullptr && m_lock->IsReservedToOtherThread())
        return;
    {
        AutoLock lock(m_lock);
        const PString path = GetRecordPathAndFilename(record);
        bool backup = true;
        if (record->position >= 0)
        {
            TList<Record2*> same;
            CollectRecordsInTheSameFile(&same, path.String());
            if (same.CountItems() > 1)
            {
                Record2* other = same.ItemAt(0) == record ? same.ItemAt(1) : same.ItemAt(0);
                other->flags |= kRecordChanged;
            }
            backup = same.CountItems() == 1;
        }
        // Older files this record replaced go with it.
        RunPendingBackups(record);
        if (backup && path.Length() > 0)
            MakeBackup(path.String());
        RemoveRecordFromDB(record);
    }
    Notify(kEventRecordRemoved);
}

void Database2::DeleteRecord(Record2* record)
{
    DeleteRecordObject(record);
    DropPendingBackups(record);
    delete record;
}

void Database2::RemoveRecordFromDB(Record2* record)
{
    if (record == nullptr)
        return;
    if (m_lock != nullptr && m_lock->IsReservedToOtherThread())
        return;
    AutoLock lock(m_lock);
    // Only a record of this database is ours to delete.
    const int index = m_records.IndexOf(record);
    if (index < 0)
        return;
    m_records.RemoveItem(index);
    DeleteRecord(record);
}

void Database2::RemoveAllRecords()
{
    if (m_lock != nullptr && m_lock->IsReservedToOtherThread())
        return;
    AutoLock lock(m_lock);
    m_updatesEnabled = false;
    m_heldEvent = -1;
    for (Record2* record : m_records)
        DeleteRecord(record);
    m_records.MakeEmpty();
    m_heldEvent = -1;
    EnableUpdates(true);
}

void Database2::ChangeRecord(Record2* record)
{
    if (record != nullptr)
        record->flags |= kRecordChanged;
    Notify(kEventRecordChanged);
}

Record2* Database2::FindRecordByNameAndGroup(const char* name, const char* group,
                                             const char* basePath) const
{
    if (name == nullptr)
        return nullptr;
    if (group == nullptr)
    {
        for (Record2* record : m_records)
        {
            if (strcasecmp(record->name.String(), name) == 0)
                return record;
        }
        return nullptr;
    }
    char wanted[kPathBufferSize];
    std::snprintf(wanted, sizeof(wanted), "%s", group[0] == '\\' ? group + 1 : group);
    for (Record2* record : m_records)
    {
        const char* recordGroup = RecordPhysicalOrVirtualGroup(record);
        if (recordGroup == nullptr || std::strcmp(recordGroup, wanted) != 0 ||
            strcasecmp(record->name.String(), name) != 0)
            continue;
        if (basePath != nullptr && GetRecordBasePath(record) != basePath)
            continue;
        return record;
    }
    return nullptr;
}

Record2* Database2::FindRecordByNameAndGroupID(const char* name, phgrp_id group) const
{
    if (name == nullptr)
        return nullptr;
    for (Record2* record : m_records)
    {
        if (record->phgrp == group && record->name == name)
            return record;
    }
    return nullptr;
}

Record2* Database2::FindRecordByObject(const void* object) const
{
    for (Record2* record : m_records)
    {
        if (record->object == object)
            return record;
    }
    return nullptr;
}

// ---- Selection ----

void Database2::SetSelectionForAllRecords(bool selected)
{
    for (Record2* record : m_records)
    {
        if (selected)
            record->flags |= kRecordSelected;
        else
            record->flags &= static_cast<uint8_t>(~kRecordSelected);
    }
}

void Database2::GetSelectedRecords(TList<Record2*>* out) const
{
    if (out == nullptr)
        return;
    out->MakeEmpty();
    for (Record2* record : m_records)
    {
        if (record->IsSelected())
            out->AddItem(record);
    }
}

int Database2::CountSelectedRecords() const
{
    return m_records.Count([](Record2* record) { return record->IsSelected(); });
}

Record2* Database2::GetFirstSelectedRecord() const
{
    const int index = m_records.FindFirstIndex(
        [](Record2* record) { return record != nullptr && record->IsSelected(); });
    return m_records.ItemAt(index);
}

// ---- Subscribers and updates ----

void Database2::AddSubscriber(void* user_data, void (*callback)(Database2*, void*, int))
{
    auto* subscriber = new (std::nothrow) event_subscriber2{user_data, callback};
    if (subscriber != nullptr)
        m_subscribers.AddItem(subscriber);
}

void Database2::RemoveSubscriber(void* user_data)
{
    for (int i = 0; i < m_subscribers.CountItems(); i++)
    {
        event_subscriber2* subscriber = m_subscribers.ItemAt(i);
        if (subscriber->user_data == user_data)
        {
            m_subscribers.RemoveItem(i);
            delete subscriber;
            return;
        }
    }
}

void Database2::CallSubscribers(int event)
{
    // By index: a callback may add or remove subscribers.
    for (int i = 0; i < m_subscribers.CountItems(); i++)
    {
        event_subscriber2* subscriber = m_subscribers.ItemAt(i);
        if (subscriber->callback != nullptr)
            subscriber->callback(this, subscriber->user_data, event);
    }
}

void Database2::Notify(int event)
{
    if (m_updatesEnabled)
    {
        RefreshListPanel();
        CallSubscribers(event);
    }
    else if (m_heldEvent == -1)
    {
        m_heldEvent = event;
    }
}

// While suspended only the first event is remembered. The held event stays
// until the next suspension, so a repeated EnableUpdates(true) notifies
// again, and one right after construction notifies event 0.
void Database2::EnableUpdates(bool enable)
{
    if (!enable)
    {
        m_updatesEnabled = false;
        m_heldEvent = -1;
        return;
    }
    m_updatesEnabled = true;
    if (m_heldEvent >= kEventRecordAdded && m_heldEvent <= kEventRecordChanged)
    {
        RefreshListPanel();
        CallSubscribers(m_heldEvent);
    }
}

// ---- Display groups ----

grp_id Database2::AddGroup(const char* name)
{
    if (name == nullptr)
        return 0;
    for (group_desc* desc : m_groupDescs)
    {
        if (desc->name == name)
        {
            desc->useCount++;
            return desc->id;
        }
    }
    // Parents first, so every level has a descriptor before its child.
    if (const char* last = std::strrchr(name, '\\'))
        AddGroup(std::string(name, static_cast<size_t>(last - name)).c_str());
    // Ids are 16-bit: beyond them new groups stay ungrouped rather than wrap.
    if (m_nextGroupId >= INT16_MAX)
        return 0;
    auto* desc = new (std::nothrow) group_desc();
    if (desc == nullptr)
        return 0;
    desc->name = name;
    desc->useCount = 1;
    desc->id = ++m_nextGroupId;
    desc->expanded = LookUpGroupIsExpanded(name);
    m_groupDescs.AddItem(desc);
    return desc->id;
}

group_desc* Database2::FindGroupDesc(grp_id id) const
{
    for (group_desc* desc : m_groupDescs)
    {
        if (desc->id == id)
            return desc;
    }
    return nullptr;
}

const char* Database2::FindGroup(grp_id id) const
{
    group_desc* desc = FindGroupDesc(id);
    return desc != nullptr ? desc->name.String() : nullptr;
}

grp_id Database2::FindGroupID(const char* name, bool* expanded) const
{
    for (group_desc* desc : m_groupDescs)
    {
        if (name != nullptr && desc->name == name)
        {
            if (expanded != nullptr)
                *expanded = desc->expanded;
            return desc->id;
        }
    }
    if (expanded != nullptr)
        *expanded = true;
    return -1;
}

void Database2::ResetGroups()
{
    for (group_desc* desc : m_groupDescs)
        delete desc;
    m_groupDescs.MakeEmpty();
    m_nextGroupId = 1;
}

// ---- Group-name table and path table ----

phgrp_id Database2::AddPhysicalOrVirtualGroup(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return -1;
    for (int i = 0; i < m_groupNames.CountItems(); i++)
    {
        if (std::strcmp(m_groupNames.ItemAt(i), name) == 0)
            return static_cast<phgrp_id>(i);
    }
    // Group indices are 16-bit; a table that full gives no group.
    if (m_groupNames.CountItems() >= INT16_MAX)
        return -1;
    char* copy = CopyText(name);
    if (copy == nullptr)
        return -1;
    m_groupNames.AddItem(copy);
    return static_cast<phgrp_id>(m_groupNames.CountItems() - 1);
}

const char* Database2::FindPhysicalOrVirtualGroup(phgrp_id id) const
{
    if (id == -1 || id >= m_groupNames.CountItems())
        return "";
    if (id < 0)
        return nullptr;
    return m_groupNames.ItemAt(id);
}

const char* Database2::RecordPhysicalOrVirtualGroup(const Record2* record) const
{
    return record != nullptr ? FindPhysicalOrVirtualGroup(record->phgrp) : "";
}

fil_id Database2::AddFileOrFolder(const char* path)
{
    if (path == nullptr)
        return -1;
    // Records of one file come in a row: look at the last path first.
    const int count = m_paths.CountItems();
    if (count > 0 && std::strcmp(m_paths.ItemAt(count - 1), path) == 0)
        return count - 1;
    for (int i = 0; i < count; i++)
    {
        if (std::strcmp(m_paths.ItemAt(i), path) == 0)
            return i;
    }
    char* copy = CopyText(path);
    if (copy == nullptr)
        return -1;
    m_paths.AddItem(copy);
    return m_paths.CountItems() - 1;
}

const char* Database2::FindFileOrFolder(fil_id id) const
{
    if (id == -1 || id >= m_paths.CountItems())
        return "";
    if (id < 0)
        return nullptr;
    return m_paths.ItemAt(id);
}

// ---- Tag names ----

void Database2::AddUserTag(const char* name)
{
    if (name == nullptr)
        return;
    for (char* known : m_tagNames)
    {
        if (strcasecmp(known, name) == 0)
            return;
    }
    char* copy = CopyText(name);
    if (copy != nullptr)
        m_tagNames.AddItem(copy);
}

void Database2::SortUserTags()
{
    m_tagNames.Sort([](char* a, char* b) { return dbeditor_compare_strings(&a, &b) < 0; });
}

// ---- Defaults ----

void Database2::SetDefaultFileExtensionForNewRecords(const char* extension)
{
    m_defaultExtension = extension != nullptr ? extension : "";
}

void Database2::SetDefaultBasePathForNewRecords(const char* path, bool isFile)
{
    m_defaultBasePath = path != nullptr ? path : "";
    m_basePathIsFile = isFile;
}

// ---- Expand state ----

void Database2::ArchiveExpandedGroups(PMessage* msg)
{
    m_expandedGroups.MakeEmpty();
    if (msg != nullptr)
        msg->AddInt32("state", m_expandState);
    if (m_expandState != 0)
        return;
    if (m_defaultExtension == "lua")
    {
        CollectExpandedPanelRows();
    }
    else
    {
        for (group_desc* desc : m_groupDescs)
        {
            if (!desc->expanded)
                continue;
            auto* name = new (std::nothrow) PString(desc->name);
            if (name != nullptr)
                m_expandedGroups.AddItem(name);
        }
    }
    if (msg == nullptr)
        return;
    for (PString* name : m_expandedGroups)
        msg->AddString("grp", *name);
}

void Database2::UnarchiveExpandedGroups(PMessage* msg)
{
    if (msg == nullptr)
        return;
    m_expandState = msg->FindInt32("state", 0);
    if (m_expandState != 0)
        return;
    for (int i = 0;; i++)
    {
        const char* name = msg->FindString("grp", i);
        if (name == nullptr)
            break;
        auto* copy = new (std::nothrow) PString(name);
        if (copy != nullptr)
            m_expandedGroups.AddItem(copy);
    }
}

bool Database2::LookUpGroupIsExpanded(const char* name) const
{
    if (m_expandState == 1)
        return false;
    if (m_expandState == 2)
        return true;
    if (name == nullptr)
        return false;
    for (PString* expanded : m_expandedGroups)
    {
        if (*expanded == name)
            return true;
    }
    return false;
}

Record2* Database2::AdoptNewRecord(Record2* record, const char* group, bool builtIn)
{
    if (record == nullptr)
        return nullptr;
    record->flags = kRecordChanged;
    record->phgrp = AddPhysicalOrVirtualGroup(group);
    if (builtIn)
    {
        record->flags |= kRecordBuiltIn;
        record->fil = -1;
        record->position = -1;
        AddRecord(record);
        return record;
    }
    if (AddNewRecord(record, group, nullptr, true, true) != 0 && !HoldsRecord(record))
    {
        // Refused: the record is still ours, and so is the object it took.
        DeleteRecordObject(record);
        delete record;
        return nullptr;
    }
    WriteDatabase();
    return record;
}

bool Database2::HoldsRecord(const Record2* record) const
{
    for (int i = 0; record != nullptr && i < CountPhysicalRecords(); i++)
    {
        if (PhysicalRecordAt(i) == record)
            return true;
    }
    return false;
}

void Database2::OpenLibraryFolder(const char* folder, const char* userFileName,
                                  const char* extension, const char* pattern, DatabaseFlags flags)
{
    SetDefaultFileExtensionForNewRecords(extension);
    if (folder == nullptr || folder[0] == 0)
        return;
    PString path(folder);
    if (path.LastChar() != '/')
        path += "/";
    path += userFileName;
    SetDefaultBasePathForNewRecords(path.String(), true);
    ScanDBFiles(folder, pattern, flags);
}
