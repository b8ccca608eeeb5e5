#include "RhythmDB.h"

#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "PFile.h"
#include "PhraseController.h"
#include "PhraseDB.h"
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

RhythmDB* rhythm_database = nullptr;

namespace
{

// Every stored rhythm without a rhythm generator carries exactly this flags
// word, generator flag included.
constexpr uint32_t kPlainRhythmFlags = 1;

// A definition read from buffer's cursor, starting from the plain-rhythm
// flags; null when it cannot be read.
PhraseDef* ReadDefinition(PBuffer& buffer)
{
    auto def = std::unique_ptr<PhraseDef>(new (std::nothrow) PhraseDef());
    if (!def)
        return nullptr;
    def->flags = kPlainRhythmFlags;
    if (def->UnflattenBinary(&buffer) != 0)
        return nullptr;
    return def.release();
}

// Deletes an object as the record flags say it is held.
void DeleteObject(void* object, uint8_t flags)
{
    if ((flags & (RhythmDB::kRecordFlattened | RhythmDB::kRecordPacked)) != 0)
        delete static_cast<PBuffer*>(object);
    else
        delete static_cast<PhraseDef*>(object);
}

// One group level or a record name as a file or folder name: '/' becomes
// '^', characters file names cannot hold become look-alikes; names that
// would leave the folder or hide from the scanner (a leading dot) fail.
bool EntryName(const std::string& text, std::string& out)
{
    if (text.empty() || text[0] == '.')
        return false;
    const PString name =
        PString(text.c_str()).ReplaceChar('/', '^').ConvertInvalidFileSystemCharactersToUTF8();
    if (name.Length() == 0 || name.String()[0] == '.' || !PFile::IsValidEntryName(name.String()))
        return false;
    out = name.String();
    return true;
}

// base/group levels/name.extension, where a backslash in group separates
// levels (empty levels add nothing). false for a name or level that cannot
// stay inside base.
bool BuildRecordPath(const char* base, const char* group, const char* name, const char* extension,
                     std::string& out)
{
    std::string path = base != nullptr ? base : "";
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || std::strpbrk(extension, "/\\") != nullptr ||
        std::strchr(name, '\\') != nullptr)
        return false;
    for (const char* level = group != nullptr ? group : ""; *level != 0;)
    {
        const char* end = std::strchr(level, '\\');
        const size_t length =
            end != nullptr ? static_cast<size_t>(end - level) : std::strlen(level);
        if (length > 0)
        {
            std::string folder;
            if (!EntryName(std::string(level, length), folder))
                return false;
            path += '/';
            path += folder;
        }
        level += length;
        if (*level == '\\')
            level++;
    }
    std::string file;
    if (!EntryName(name, file))
        return false;
    path += '/';
    path += file;
    path += '.';
    path += extension;
    out = path;
    return true;
}

// The folder as an opened PFile reports it, or "" when it cannot be opened.
PString OpenedFolderPath(const char* folder)
{
    PFile file(folder, PFile::kReadOnly);
    if (file.InitCheck() != 0)
        return PString();
    return PString(file.Path());
}

} // namespace

RhythmDB::RhythmDB(const char* folder, const char* fileName) : Database2(kFlags)
{
    SetDefaultBasePathForNewRecords(folder != nullptr ? folder : "", false);
    const char* dot = fileName != nullptr ? std::strchr(fileName, '.') : nullptr;
    SetDefaultFileExtensionForNewRecords(dot != nullptr ? dot + 1 : "taRHYT");
}

RhythmDB::~RhythmDB()
{
    WriteDatabase();
    RemoveAllRecords();
    if (rhythm_database == this)
        rhythm_database = nullptr;
}

int RhythmDB::ReadBinaryRecord(Record2* record, PBuffer* buffer)
{
    if (record == nullptr || buffer == nullptr)
        return DB_SKIP_RECORD;
    PhraseDef* def = ReadDefinition(*buffer);
    if (def == nullptr)
        return DB_SKIP_RECORD;
    // Rhythm names keep their time-signature texts as stored.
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
    return 0;
}

void RhythmDB::WriteBinaryRecord(Record2* record, PBuffer* buffer)
{
    if (record == nullptr || buffer == nullptr || record->object == nullptr)
        return;
    // A stored form is parsed first: the flags rule below needs the
    // definition, and a buffer is never written as one.
    PhraseDef* def = ParseStored(record);
    if (def == nullptr)
        return;
    if (record->tags != nullptr)
        def->tagsText = record->tags->TagsToText();
    if (def->rhythmGenerator == nullptr)
        def->flags = kPlainRhythmFlags;
    def->FlattenBinary(buffer);
}

void RhythmDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    DeleteObject(record->object, record->flags);
    record->object = nullptr;
    record->flags &= static_cast<uint8_t>(~(kRecordFlattened | kRecordPacked));
}

PhraseDef* RhythmDB::ParseStored(Record2* record)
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
            // A packed record may begin with its "TABN" marker, written in
            // either byte order.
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
    // Bytes that do not read leave an empty plain rhythm rather than a
    // buffer taken for a definition.
    if (def == nullptr)
    {
        def = new (std::nothrow) PhraseDef();
        if (def != nullptr)
            def->flags = kPlainRhythmFlags;
    }
    record->object = def;
    return def;
}

PhraseDef* RhythmDB::GetRecordObject(Record2* record)
{
    // Callers use the result without testing it.
    static PhraseDef* const kEmpty = new PhraseDef();
    if (record == nullptr || !HoldsRecord(record))
        return kEmpty;
    PhraseDef* def = ParseStored(record);
    return def != nullptr ? def : kEmpty;
}

PhraseDef* RhythmDB::PhraseAt(int index)
{
    if (index < 0 || index >= CountPhysicalRecords())
        return nullptr;
    Record2* record = PhysicalRecordAt(index);
    return record != nullptr ? ParseStored(record) : nullptr;
}

int RhythmDB::FindPhrase(const char* name, const char* group, PhraseDef* out)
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

bool RhythmDB::SynthesizeToken(Record2* record, const char* token, char* out, int outSize)
{
    if (record == nullptr || token == nullptr || out == nullptr || outSize <= 0 ||
        record->object == nullptr)
        return false;
    const PhraseDef* def = ParseStored(record);
    if (def == nullptr)
        return false;
    const bool generatorWithoutLength = (def->flags & kPDefGenerated) != 0 && def->length == 0;
    if (std::strcmp(token, "rhythmkind") == 0)
    {
        const PString path = GetRecordPathAndFilename(record);
        std::snprintf(out, static_cast<size_t>(outSize), "%s",
                      std::strstr(path.String(), kFactoryFileName) != nullptr ? "1" : "2");
        return true;
    }
    if (std::strcmp(token, "namewithlength") == 0)
    {
        if (generatorWithoutLength)
            std::snprintf(out, static_cast<size_t>(outSize), "%s", def->name.String());
        else
            std::snprintf(out, static_cast<size_t>(outSize), "%s  [c:00340000](%s)",
                          def->name.String(), GetLengthString(def->length).String());
        return true;
    }
    if (std::strcmp(token, "lengthbeats") == 0)
    {
        std::snprintf(out, static_cast<size_t>(outSize), "%s",
                      generatorWithoutLength ? "" : GetLengthString(def->length).String());
        return true;
    }
    if (std::strcmp(token, "length") == 0)
    {
        if (generatorWithoutLength)
            out[0] = 0;
        else
            std::snprintf(out, static_cast<size_t>(outSize), "%d", def->length >> 8);
        return true;
    }
    return false;
}

int32_t RhythmDB::AddPhrase(bool builtIn, PhraseDef* def, const char* group, bool save)
{
    if (def == nullptr)
        return P_BAD_VALUE;
    Record2* record = FindRecordByNameAndGroup(def->name.String(), group, nullptr);
    while (group != nullptr && group[0] == '/')
        group++;

    // Whatever generated it, a stored rhythm is plain.
    if (def->controller != nullptr)
    {
        delete def->controller;
        def->controller = nullptr;
        def->flags &= ~kPDefGenerated;
    }
    if (def->rhythmGenerator == nullptr)
        def->flags = kPlainRhythmFlags;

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
    record->flags = kRecordChanged | (builtIn ? kRecordBuiltIn : 0);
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

int32_t RhythmDB::ReplaceRhythm(PhraseDef* def, const char* group, const char* oldName)
{
    if (def == nullptr)
        return P_BAD_VALUE;
    Record2* record =
        oldName != nullptr ? FindRecordByNameAndGroup(oldName, group, nullptr) : nullptr;
    std::string newPath;
    if (record == nullptr ||
        !BuildRecordPath(DefaultBasePathForNewRecords(), group, def->name.String(),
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
    record->phgrp = AddPhysicalOrVirtualGroup(group);
    record->fil = AddFileOrFolder(newPath.c_str());
    record->position = -1;
    // Rhythms left in the old file get it rewritten without this one.
    TList<Record2*> left;
    CollectRecordsInTheSameFile(&left, oldPath.String());
    if (left.CountItems() > 0)
        left.ItemAt(0)->flags |= kRecordChanged;
    ChangeRecord(record);

    // The old file goes only once the new one is on disk and nothing else
    // lives in it; a failed write leaves it where the next start finds it.
    const int32_t status = WriteDatabase();
    if (status != 0)
        return status;
    if (oldPath.Length() > 0 && oldPath != newPath.c_str() && left.CountItems() == 0)
        std::remove(oldPath.String());
    return 0;
}

void RhythmDB::SetDefaultCustomRhythmsFolder(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    const PString path = OpenedFolderPath(folder);
    m_customFolder = path.Length() > 0 ? path : PString(folder);
    SetDefaultBasePathForNewRecords(m_customFolder.String(), false);
}

void RhythmDB::LoadCustomRhythms(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    SetDefaultCustomRhythmsFolder(folder);
    ScanDBFiles(m_customFolder.String(), kPattern, kFlags);
}

int32_t RhythmDB::SaveAndRemoveCustomPhrases()
{
    if (m_customFolder.Length() == 0)
        return 0;
    // Every record whose file lies below the custom folder. The base path
    // of a record read back from a file of its own in a group folder names
    // that group folder, so the base-path collection would keep it.
    std::string prefix = m_customFolder.String();
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    prefix += '/';
    TList<Record2*> records;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        Record2* record = PhysicalRecordAt(i);
        const char* path = FindFileOrFolder(record->fil);
        if (path != nullptr && std::strncmp(path, prefix.c_str(), prefix.size()) == 0)
            records.AddItem(record);
    }
    return WriteRecordsAndDeleteFromDB(&records);
}

void RhythmDB::LoadFactoryRhythms(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    ScanDBFiles(folder, kPattern, kFlags);
}
