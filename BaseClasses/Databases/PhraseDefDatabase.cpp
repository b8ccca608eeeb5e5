#include "PhraseDefDatabase.h"

#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "PFile.h"
#include "PhraseDef.h"
#include "Record2.h"
#include "TList.h"
#include "TagList.h"
#include "UtilityErrors.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace
{

// One group level or a record name as a file or folder name: '/' becomes
// '^', characters file names cannot hold become look-alikes; names that
// would leave the folder or hide from the scanner (a leading dot) fail.
bool EntryName(const char* text, size_t length, std::string& out)
{
    if (length == 0 || text[0] == '.')
        return false;
    const PString name = PString(text, static_cast<int>(length))
                             .ReplaceChar('/', '^')
                             .ConvertInvalidFileSystemCharactersToUTF8();
    if (name.Length() == 0 || name.String()[0] == '.' || !PFile::IsValidEntryName(name.String()))
        return false;
    out = name.String();
    return true;
}

// base/group levels/name.extension, each group level (split at backslashes)
// one folder; false when a part cannot become a file name.
bool BuildRecordPath(const char* base, const char* group, const char* name, const char* extension,
                     std::string& out)
{
    std::string path = base != nullptr ? base : "";
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || name == nullptr || std::strchr(name, '\\') != nullptr ||
        std::strpbrk(extension, "/\\") != nullptr)
        return false;
    for (const char* level = group != nullptr ? group : ""; *level != 0;)
    {
        const char* end = std::strchr(level, '\\');
        const size_t length =
            end != nullptr ? static_cast<size_t>(end - level) : std::strlen(level);
        if (length > 0)
        {
            std::string folder;
            if (!EntryName(level, length, folder))
                return false;
            path += '/';
            path += folder;
        }
        level += length;
        if (*level == '\\')
            level++;
    }
    std::string file;
    if (!EntryName(name, std::strlen(name), file))
        return false;
    path += '/';
    path += file;
    path += '.';
    path += extension;
    out = path;
    return true;
}

} // namespace

PhraseDefDatabase::PhraseDefDatabase(DatabaseFlags flags, const char* folder,
                                     const char* fileName, const char* defaultExtension)
    : Database2(flags)
{
    SetDefaultBasePathForNewRecords(folder != nullptr ? folder : "", false);
    const char* dot = fileName != nullptr ? std::strchr(fileName, '.') : nullptr;
    SetDefaultFileExtensionForNewRecords(dot != nullptr ? dot + 1 : defaultExtension);
}

void PhraseDefDatabase::StartDefinition(PhraseDef*) const {}

PhraseDef* PhraseDefDatabase::ReadDefinition(PBuffer& buffer) const
{
    auto def = std::unique_ptr<PhraseDef>(new (std::nothrow) PhraseDef());
    if (!def)
        return nullptr;
    StartDefinition(def.get());
    if (def->UnflattenBinary(&buffer) != 0)
        return nullptr;
    return def.release();
}

void PhraseDefDatabase::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    if ((record->flags & (kRecordFlattened | kRecordPacked)) != 0)
        delete static_cast<PBuffer*>(record->object);
    else
        delete static_cast<PhraseDef*>(record->object);
    record->object = nullptr;
    record->flags &= static_cast<uint8_t>(~(kRecordFlattened | kRecordPacked));
}

PhraseDef* PhraseDefDatabase::ParseStored(Record2* record)
{
    if ((record->flags & (kRecordFlattened | kRecordPacked)) == 0 || record->object == nullptr)
        return static_cast<PhraseDef*>(record->object);
    PBuffer* stored = static_cast<PBuffer*>(record->object);
    stored->SetCursor(0);
    PhraseDef* def = nullptr;
    if ((record->flags & kRecordFlattened) != 0)
    {
        def = ReadDefinition(*stored);
    }
    else
    {
        PBuffer unpacked;
        if (unpacked.Unzip(*stored) == 0)
        {
            // A packed record may still begin with its "TABN" marker,
            // written in either byte order.
            unpacked.SetCursor(0);
            if (unpacked.Capacity() >= 4)
            {
                int32_t marker = 0;
                unpacked -= marker;
                if (marker != 0x5441424E && marker != 0x4E424154)
                    unpacked.SetCursor(0);
            }
            def = ReadDefinition(unpacked);
        }
    }
    delete stored;
    record->flags &= static_cast<uint8_t>(~(kRecordFlattened | kRecordPacked));
    // Bytes that do not read leave an empty definition rather than a buffer
    // taken for one.
    if (def == nullptr)
    {
        def = new (std::nothrow) PhraseDef();
        if (def != nullptr)
            StartDefinition(def);
    }
    record->object = def;
    return def;
}

PhraseDef* PhraseDefDatabase::GetRecordObject(Record2* record)
{
    // Callers use the result without testing it. The module's unloading
    // destroys it with the other statics.
    static PhraseDef kEmpty;
    if (record == nullptr || !HoldsRecord(record))
        return &kEmpty;
    PhraseDef* def = ParseStored(record);
    return def != nullptr ? def : &kEmpty;
}

PhraseDef* PhraseDefDatabase::PhraseAt(int index)
{
    if (index < 0 || index >= CountPhysicalRecords())
        return nullptr;
    return GetRecordObject(PhysicalRecordAt(index));
}

int PhraseDefDatabase::FindPhrase(const char* name, const char* group, PhraseDef* out)
{
    if (name == nullptr)
        return -1;
    if (std::strcmp(name, "LineGen") == 0)
        name = "Line";
    Record2* record = FindRecordByNameAndGroup(name, group, nullptr);
    if (record == nullptr)
        return -1;
    if (out != nullptr)
    {
        PhraseDef* def = GetRecordObject(record);
        if (def != out)
            *out = *def;
    }
    return 0;
}

void PhraseDefDatabase::TakeDefinition(Record2* record, PhraseDef* def)
{
    DeleteRecordObject(record);
    record->object = def;
    record->name = def->name;
    delete record->tags;
    record->tags = nullptr;
    if (def->tagsText.Length() > 0)
    {
        auto* tags = new (std::nothrow) TagList();
        if (tags != nullptr)
        {
            tags->SetTo(def->tagsText.String());
            tags->RemoveTag("group");
            tags->RemoveTag("group2");
            record->tags = tags;
        }
    }
}

bool PhraseDefDatabase::LengthToken(const PhraseDef* def, const char* token, char* out,
                                    int outSize)
{
    const bool lengthless = (def->flags & kPDefGenerated) != 0 && def->length == 0;
    const size_t size = static_cast<size_t>(outSize);
    if (std::strcmp(token, "namewithlength") == 0)
    {
        if (lengthless)
            std::snprintf(out, size, "%s", def->name.String());
        else
            std::snprintf(out, size, "%s  [c:00340000](%s)", def->name.String(),
                          GetLengthString(def->length).String());
        return true;
    }
    if (std::strcmp(token, "lengthbeats") == 0)
    {
        std::snprintf(out, size, "%s", lengthless ? "" : GetLengthString(def->length).String());
        return true;
    }
    if (std::strcmp(token, "length") == 0)
    {
        if (lengthless)
            out[0] = 0;
        else
            std::snprintf(out, size, "%d", def->length >> 8);
        return true;
    }
    return false;
}

int32_t PhraseDefDatabase::StoreDefinition(bool builtIn, PhraseDef* def, Record2* record,
                                           const char* group, bool save, bool hidden)
{
    if (record != nullptr)
    {
        // The record owns exactly one definition: the one it held goes.
        if (record->object != def)
        {
            DeleteRecordObject(record);
            record->object = def;
        }
        def->group = group != nullptr ? group : "";
        record->flags |= kRecordChanged;
        if (save && !record->IsBuiltIn())
            return WriteDatabase();
        return 0;
    }

    auto* newRecord = new (std::nothrow) Record2();
    auto* tags = new (std::nothrow) TagList();
    if (newRecord == nullptr || tags == nullptr)
    {
        delete newRecord;
        delete tags;
        delete def;
        return DB_NO_MEMORY;
    }
    record = newRecord;
    record->flags = kRecordChanged | (builtIn ? kRecordBuiltIn : 0) | (hidden ? kRecordHidden : 0);
    record->position = -1;
    record->phgrp = AddPhysicalOrVirtualGroup(group);
    record->fil = -1;
    record->object = def;
    record->name = def->name;
    record->tags = tags;
    def->group = group != nullptr ? group : "";

    if (builtIn)
    {
        AddRecord(record);
        return 0;
    }
    // AddNewRecord gives the record its own file below the default base
    // path; a refused record is still ours to delete.
    const int32_t status = AddNewRecord(record, group, nullptr, false, save);
    if (status != 0 && !HoldsRecord(record))
    {
        DeleteRecordObject(record);
        delete record;
        return status;
    }
    if (save)
        return WriteDatabase();
    return status;
}

int32_t PhraseDefDatabase::ReplaceDefinition(PhraseDef* def, const char* group,
                                             const char* oldName, char groupLead)
{
    if (def == nullptr)
        return P_BAD_VALUE;
    Record2* record =
        oldName != nullptr ? FindRecordByNameAndGroup(oldName, group, nullptr) : nullptr;
    const char* level = group != nullptr ? group : "";
    while (level[0] == groupLead && groupLead != 0)
        level++;
    std::string newPath;
    if (record == nullptr ||
        !BuildRecordPath(DefaultBasePathForNewRecords(), level, def->name.String(),
                         DefaultFileExtensionForNewRecords(), newPath))
    {
        if (record == nullptr || record->object != def)
            delete def;
        return record == nullptr ? -1 : DB_BAD_NAME;
    }

    const PString oldPath = GetRecordPathAndFilename(record);
    if (record->object != def)
    {
        DeleteRecordObject(record);
        record->object = def;
    }
    record->name = def->name;
    record->phgrp = AddPhysicalOrVirtualGroup(level);
    def->group = level;
    record->fil = AddFileOrFolder(newPath.c_str());
    record->position = -1;
    ChangeRecord(record);
    // The new file is written first: a failed write keeps the old one.
    const int32_t status = WriteDatabase();
    if (status != 0 || oldPath.Length() == 0 || oldPath == newPath.c_str())
        return status;
    if (CountRecordsInTheSameFile(oldPath.String()) == 0)
    {
        PFile old(oldPath.String(), PFile::kReadOnly);
        old.Remove();
        return 0;
    }
    // The old file is a library with other records: it is rewritten
    // without this one rather than deleted with them.
    TList<Record2*> others;
    CollectRecordsInTheSameFile(&others, oldPath.String());
    for (Record2* other : others)
        other->flags |= kRecordChanged;
    return WriteDatabase();
}

void PhraseDefDatabase::SetCustomFolder(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    // The folder as an opened file reports it, or the text when it cannot
    // be opened yet.
    PFile file(folder, PFile::kReadOnly);
    m_customFolder = file.InitCheck() == 0 ? PString(file.Path()) : PString(folder);
    SetDefaultBasePathForNewRecords(m_customFolder.String(), false);
}

void PhraseDefDatabase::LoadCustom(const char* folder, const char* pattern)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    SetCustomFolder(folder);
    ScanDBFiles(m_customFolder.String(), pattern, Flags());
}

int32_t PhraseDefDatabase::SaveAndRemoveCustom()
{
    if (m_customFolder.Length() == 0)
        return 0;
    // Every record whose file lies below the custom folder: a record read
    // back from a file of its own in a group folder has that group folder
    // as its base path, so collecting by base path would keep it.
    std::string prefix = m_customFolder.String();
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    prefix += '/';
    TList<Record2*> records;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        Record2* record = PhysicalRecordAt(i);
        const char* path = record != nullptr ? FindFileOrFolder(record->fil) : nullptr;
        if (path != nullptr && std::strncmp(path, prefix.c_str(), prefix.size()) == 0)
            records.AddItem(record);
    }
    return WriteRecordsAndDeleteFromDB(&records);
}
