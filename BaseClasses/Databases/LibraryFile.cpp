// The library files of a Database2: reading a folder tree of text, packed
// and binary library files and single-record files into records and groups,
// writing changed records back, and the path helpers shared by the concrete
// databases.
#include "Database2.h"

#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "PFile.h"
#include "PLocker.h"
#include "PropertyList.h"
#include "TagList.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <unordered_set>

namespace
{

// Four-byte markers as they stand in the files.
constexpr char kContainerMarker[] = "TACD";
constexpr char kRecordMarker[] = "TABN";
constexpr char kRecordMarkerReversed[] = "NBAT";

// Library files larger than this are not read: the whole file is held in
// memory, and a packed file unpacks to no more than this either.
constexpr long long kMaxLibraryFileSize = PBuffer::kMaxUnpackedSize;

bool MarkerAt(const PBuffer& buffer, const char* marker)
{
    const int at = buffer.Cursor();
    return at >= 0 && buffer.Data() != nullptr && buffer.Capacity() - at >= 4 &&
           std::memcmp(buffer.Data() + at, marker, 4) == 0;
}

bool RecordMarkerAt(const PBuffer& buffer)
{
    return MarkerAt(buffer, kRecordMarker) || MarkerAt(buffer, kRecordMarkerReversed);
}

// The text after base and its separator, when path lies below base. A base
// that ends with '/' and a path that merely begins with the same letters
// ("/db2" under "/db") are handled, so the cut never eats into a name.
bool RelativeToBase(const char* base, const char* path, std::string& relative)
{
    if (base == nullptr || path == nullptr)
        return false;
    size_t length = std::strlen(base);
    while (length > 1 && base[length - 1] == '/')
        length--;
    if (length == 0 || std::strncmp(path, base, length) != 0)
        return false;
    if (path[length] != '/' || path[length + 1] == 0)
        return false;
    relative = path + length + 1;
    return true;
}

// The folder part of a path relative to the base folder, as a group: each
// folder level becomes a group level ('/' becomes a backslash, '^' a '/').
std::string FolderGroup(const std::string& relative, bool lookAlikes)
{
    const size_t slash = relative.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    std::string group = relative.substr(0, slash);
    for (char& c : group)
    {
        if (c == '/')
            c = '\\';
        else if (c == '^')
            c = '/';
    }
    if (lookAlikes)
    {
        PString converted = PString(group).ConvertUTF8ToInvalidFileSystemCharacters();
        group = converted.String();
    }
    return group;
}

// Folders of time signatures were named with '-' or '~' in place of the
// slash that a folder name cannot hold.
void CleanUpTimeSignatures(std::string& group)
{
    static const char* const kSignatures[] = {"1-2",  "1-8", "2-4", "3-4", "3-8",
                                              "3-16", "4-4", "5-4", "6-8"};
    auto replaceAll = [&](const std::string& from, const std::string& to)
    {
        size_t at = 0;
        while ((at = group.find(from, at)) != std::string::npos)
        {
            group.replace(at, from.size(), to);
            at += to.size();
        }
    };
    for (const char* signature : kSignatures)
    {
        std::string dashed = signature;
        std::string slashed = dashed;
        std::string tilde = dashed;
        slashed[slashed.find('-')] = '/';
        tilde[tilde.find('-')] = '~';
        replaceAll("(" + dashed + ")", "(" + slashed + ")");
        replaceAll(dashed, slashed);
        replaceAll(tilde, slashed);
    }
}

const char* FileNameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

// The text after the last '.' of a file name, or null.
const char* ExtensionOf(const char* fileName)
{
    const char* dot = std::strrchr(fileName, '.');
    return dot != nullptr ? dot + 1 : nullptr;
}

bool AtEnd(const PropertyList& list)
{
    const char* p = list.GetLineStart();
    return p == nullptr || *p == 0;
}

// Comment and empty lines are never records.
void SkipNonRecordLines(PropertyList& list)
{
    while (!AtEnd(list))
    {
        const char c = *list.GetLineStart();
        if (c != '#' && c != '\n' && c != '\r')
            return;
        if (list.SkipLine() != 0)
            return;
    }
}

// Records of a text library, counted up to limit (only none, one or more
// matter to the scanner). The list's own position is left alone.
int CountTextRecords(PropertyList& list, int limit)
{
    PropertyList view(&list, false);
    int count = 0;
    while (count < limit)
    {
        SkipNonRecordLines(view);
        if (AtEnd(view))
            break;
        count++;
        if (view.SkipLine() != 0)
            break;
    }
    return count;
}

// What a property list opening a file refuses too: control bytes 1 to 8
// among the first 32 bytes mark a file that is no text.
bool LooksLikeText(const char* text, size_t length)
{
    for (size_t i = 0; i < length && i < 32; i++)
    {
        if (text[i] >= 1 && text[i] <= 8)
            return false;
    }
    return true;
}

int16_t ClampPosition(int counter)
{
    return static_cast<int16_t>(counter < kMaxRecordPosition ? counter : kMaxRecordPosition);
}

bool FileTooLarge(const char* path)
{
    long long size = 0;
    int isFolder = 0;
    return !PFile::GetFileInfo(path, &isFolder, &size, nullptr, nullptr) || isFolder != 0 ||
           size < 0 || size > kMaxLibraryFileSize;
}

// The first record of each group and exact name, for the duplicate test of
// the multiple-record readers. Built on first use from the records already
// there, then kept up to date with the records the reader adds. A name can be
// as long as its file, so the index keeps the records rather than copies of
// their names, in a table that grows without throwing; a table that cannot
// grow is dropped and look-ups walk the records, with the same answers.
class DuplicateIndex
{
public:
    explicit DuplicateIndex(const Database2& db) : m_db(db) {}

    Record2* FindFirst(const Record2* record)
    {
        Build();
        if (m_slots == nullptr)
            return WalkFirst(record);
        for (size_t i = Hash(record) & (m_size - 1); m_slots[i] != nullptr;
             i = (i + 1) & (m_size - 1))
        {
            if (Same(m_slots[i], record))
                return m_slots[i];
        }
        return nullptr;
    }

    void Added(Record2* record)
    {
        if (m_built)
            Insert(record);
    }

private:
    static bool Same(const Record2* a, const Record2* b)
    {
        return a->phgrp == b->phgrp && a->name == b->name;
    }

    static size_t Hash(const Record2* record)
    {
        uint64_t hash = 0xCBF29CE484222325u ^ static_cast<uint16_t>(record->phgrp);
        for (const char* p = record->name.String(); *p != 0; p++)
            hash = (hash ^ static_cast<unsigned char>(*p)) * 0x100000001B3u;
        return static_cast<size_t>(hash ^ (hash >> 29));
    }

    Record2* WalkFirst(const Record2* record) const
    {
        for (int i = 0; i < m_db.CountPhysicalRecords(); i++)
        {
            Record2* candidate = m_db.PhysicalRecordAt(i);
            if (candidate != nullptr && Same(candidate, record))
                return candidate;
        }
        return nullptr;
    }

    // Keeps the first record of each group and name.
    void Insert(Record2* record)
    {
        if (m_slots == nullptr || record == nullptr)
            return;
        if ((m_count + 1) * 2 > m_size && !Grow())
        {
            m_slots.reset();
            return;
        }
        size_t i = Hash(record) & (m_size - 1);
        for (; m_slots[i] != nullptr; i = (i + 1) & (m_size - 1))
        {
            if (Same(m_slots[i], record))
                return;
        }
        m_slots[i] = record;
        m_count++;
    }

    bool Grow()
    {
        const size_t size = m_size == 0 ? 64 : m_size * 2;
        std::unique_ptr<Record2*[]> slots(new (std::nothrow) Record2*[size]());
        if (slots == nullptr)
            return false;
        for (size_t k = 0; k < m_size; k++)
        {
            Record2* record = m_slots[k];
            if (record == nullptr)
                continue;
            size_t i = Hash(record) & (size - 1);
            while (slots[i] != nullptr)
                i = (i + 1) & (size - 1);
            slots[i] = record;
        }
        m_slots = std::move(slots);
        m_size = size;
        return true;
    }

    void Build()
    {
        if (m_built)
            return;
        m_built = true;
        if (!Grow())
            return;
        for (int i = 0; i < m_db.CountPhysicalRecords(); i++)
            Insert(m_db.PhysicalRecordAt(i));
    }

    const Database2& m_db;
    bool m_built = false;
    std::unique_ptr<Record2*[]> m_slots;
    size_t m_size = 0;
    size_t m_count = 0;
};

} // namespace

// ---- Record hook: the base writer ----

int Database2::WriteRecord(Record2* record, PropertyList* list)
{
    if (record == nullptr || record->tags == nullptr || list == nullptr)
        return DB_NO_RECORD_WRITER;
    // A "group" tag in file form is written without its leading '/'. Only
    // that tag: a user tag whose name ends in "group" keeps its value.
    TagList tags(*record->tags);
    PString name, value;
    for (int i = 0; tags.TagAt(i, name, value); i++)
    {
        if (name == "group" && value.String()[0] == '/')
        {
            tags.ReplaceTagAt(i, nullptr, value.String() + 1);
            break;
        }
    }
    list->AddRawText(tags.TagsToText().String());
    return DB_NO_RECORD_WRITER;
}

// ---- Reading ----

bool Database2::ApplyGroupTags(Record2* record, PString& group) const
{
    if (record->tags == nullptr)
        return false;
    record->tags->Consolidate();
    // Exact names: a prefix look-up would take "group" from "group2" or from
    // a user tag such as "@groupie", and rename that tag.
    int index = record->tags->FindExactTagIndex("group2");
    PString name, value;
    if (index >= 0)
    {
        record->tags->TagAt(index, name, value);
        group = value;
        return true;
    }
    index = record->tags->FindExactTagIndex("group");
    if (index < 0)
        return false;
    record->tags->TagAt(index, name, value);
    // The value's length comes from the file: a refused copy is taken as no
    // group tag, with the tags left as they are, rather than thrown.
    const int length = value.Length();
    std::unique_ptr<char[]> converted(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (converted == nullptr)
        return false;
    for (int i = 0; i <= length; i++)
    {
        const char c = value.String()[i];
        converted[i] = c == '/' ? '\\' : c == '^' ? '/' : c;
    }
    record->tags->ReplaceTagAt(index, "group2", converted.get());
    group = PString(converted.get(), length);
    return true;
}

void Database2::DiscardRecord(Record2* record)
{
    if (record->object != nullptr)
        DeleteRecordObject(record);
    delete record;
}

int32_t Database2::AddDBFile_SingleRecord(const char* basePath, const char* path,
                                          DatabaseFlags flags)
{
    // Another thread reserved the lock to tear the database down: reading
    // on unlocked would add records under its feet.
    if (m_lock != nullptr && m_lock->IsReservedToOtherThread())
        return DB_LOCK_RESERVED;
    AutoLock lock(m_lock);
    if (flags & kDBBinaryRecords)
        m_binaryRecords = true;
    if (path == nullptr || !PFile::FileExists(path))
        return -1;
    const char* base = basePath;
    if (base == nullptr)
        base = m_defaultBasePath.String();
    else if (m_defaultBasePath.Length() == 0)
        SetDefaultBasePathForNewRecords(basePath, false);
    const std::string baseText = base;

    const char* fileName = FileNameOf(path);
    if (std::strncmp(fileName, "MIDI_", 5) == 0)
        fileName += 5;
    if (const char* extension = ExtensionOf(fileName))
        SetDefaultFileExtensionForNewRecords(extension);

    auto* record = new (std::nothrow) Record2();
    if (record == nullptr)
        return -1;
    record->fil = AddFileOrFolder(path);
    m_fileBeingRead = FindFileOrFolder(record->fil);
    record->position = -1;
    std::string group;
    std::string relative;
    if (!(flags & kDBNoFolderGroups) && RelativeToBase(baseText.c_str(), path, relative))
        group = FolderGroup(relative, true);
    record->phgrp = AddPhysicalOrVirtualGroup(group.c_str());
    const char* dot = std::strrchr(fileName, '.');
    record->name = dot != nullptr ? PString(fileName, static_cast<int>(dot - fileName)) : PString();

    int result = 0;
    if (flags & kDBReadsOwnFiles)
    {
        result = ReadRecord(record, nullptr);
    }
    else if (!(flags & kDBUnreadRecordFiles))
    {
        PBuffer data;
        PBuffer unpacked;
        PBuffer* content = &data;
        if (FileTooLarge(path) || data.Load(path) != 0)
        {
            result = -1;
        }
        else if (MarkerAt(data, kContainerMarker))
        {
            data.SetCursor(4);
            if (unpacked.Unzip(data, true) != 0)
                result = -1;
            content = &unpacked;
        }
        if (result == 0 && RecordMarkerAt(*content))
        {
            content->SetCursor(content->Cursor() + 4);
            result = ReadBinaryRecord(record, content);
        }
        else if (result == 0)
        {
            static char empty[1] = {0};
            char* text = content->Capacity() > 0 && content->Data() != nullptr
                             ? reinterpret_cast<char*>(content->Data())
                             : empty;
            const size_t length = strnlen(text, static_cast<size_t>(content->Capacity()));
            if (!LooksLikeText(text, length))
            {
                result = -1;
            }
            else
            {
                // Opening skips leading comment lines, as the scanner that
                // counted this file's one record did.
                PropertyList list(text, text + length);
                result = ReadRecord(record, &list);
            }
        }
    }
    if (result != 0)
    {
        DiscardRecord(record);
        return -1;
    }

    if (record->tags != nullptr)
        record->tags->Consolidate();
    if (flags & kDBNoFolderGroups)
    {
        PString tagGroup;
        ApplyGroupTags(record, tagGroup);
        record->phgrp = AddPhysicalOrVirtualGroup(tagGroup.String());
    }
    AddRecord(record);
    return 0;
}

void Database2::SetDefaultBasePathFromReader(const char* basePath, const char* path)
{
    if (basePath != nullptr && m_defaultBasePath.Length() == 0)
        SetDefaultBasePathForNewRecords(path, true);
}

int32_t Database2::AddDBFile_MultipleRecords(const char* basePath, const char* path,
                                             DatabaseFlags flags)
{
    if (flags & kDBBinaryRecords)
        m_binaryRecords = true;
    if (path == nullptr || !PFile::FileExists(path))
        return -1;
    PropertyList list(path, false);
    return ReadTextLibrary(list, basePath, path, flags);
}

int32_t Database2::ReadTextLibrary(PropertyList& list, const char* basePath, const char* path,
                                   DatabaseFlags flags)
{
    SetDefaultBasePathFromReader(basePath, path);
    const std::string base = basePath != nullptr ? basePath : m_defaultBasePath.String();
    const char* fileName = FileNameOf(path);
    if (const char* extension = ExtensionOf(fileName))
        SetDefaultFileExtensionForNewRecords(extension);
    const bool midi = std::strncmp(fileName, "MIDI_", 5) == 0;
    const fil_id file = AddFileOrFolder(path);
    m_fileBeingRead = FindFileOrFolder(file);
    if (list.InitCheck() != 0)
        return -1;

    // Records without group tags take the folder the file lies in; a
    // "MIDI_" file puts them into a subgroup "MIDI" of it.
    std::string folderGroup;
    bool belowBase = false;
    std::string relative;
    if (RelativeToBase(base.c_str(), path, relative))
    {
        belowBase = true;
        if (!(flags & kDBNoFolderGroups))
        {
            folderGroup = FolderGroup(relative, false);
            if (midi)
                folderGroup += folderGroup.empty() ? "MIDI" : "\\MIDI";
        }
    }
    return ReadTextRecords(list, file, belowBase, folderGroup.c_str());
}

int32_t Database2::ReadTextRecords(PropertyList& list, fil_id file, bool useFolderGroup,
                                   const char* folderGroup)
{
    const char* filePath = FindFileOrFolder(file);
    DuplicateIndex duplicates(*this);
    int counter = 0;
    for (;;)
    {
        SkipNonRecordLines(list);
        if (AtEnd(list))
            break;
        PropertyList view(&list, false);
        auto* record = new (std::nothrow) Record2();
        if (record == nullptr)
            return -1;
        record->fil = file;
        record->position = ClampPosition(counter);
        const int result = ReadRecord(record, &view);
        counter++;
        if (result == DB_STOP_READING)
        {
            DiscardRecord(record);
            return -1;
        }
        if (result != 0)
        {
            DiscardRecord(record);
            if (list.SkipLine() != 0)
                break;
            continue;
        }

        PString group;
        if (!ApplyGroupTags(record, group) && useFolderGroup)
            group = folderGroup;
        record->phgrp = AddPhysicalOrVirtualGroup(group.String());

        // Of two equal records in one file only the first is kept; equal
        // records of different files are both kept.
        Record2* first = duplicates.FindFirst(record);
        if (first != nullptr && std::strcmp(FindFileOrFolder(first->fil), filePath) == 0)
        {
            DiscardRecord(record);
        }
        else
        {
            AddRecord(record);
            duplicates.Added(record);
        }
        if (list.SkipLine() != 0)
            break;
    }
    SortUserTags();
    return 0;
}

int32_t Database2::AddDBFile_MultipleRecords_FromMemory(char* text, const char* fileName,
                                                        DatabaseFlags flags)
{
    if (flags & kDBBinaryRecords)
        m_binaryRecords = true;
    if (text == nullptr)
        return -1;
    const fil_id file = AddFileOrFolder(fileName != nullptr ? fileName : "internalfile");
    // The view unscrambles a scrambled text in place.
    PropertyList list(text, text + std::strlen(text));
    if (list.InitCheck() != 0)
        return -1;
    return ReadTextRecords(list, file, false, "");
}

int32_t Database2::AddDBFile_MultipleRecordsV5(const char* basePath, const char* path,
                                               DatabaseFlags flags)
{
    if (flags & kDBBinaryRecords)
        m_binaryRecords = true;
    if (path == nullptr || !PFile::FileExists(path))
        return -1;
    SetDefaultBasePathFromReader(basePath, path);
    const std::string base = basePath != nullptr ? basePath : m_defaultBasePath.String();
    if (const char* extension = ExtensionOf(FileNameOf(path)))
        SetDefaultFileExtensionForNewRecords(extension);
    const fil_id file = AddFileOrFolder(path);
    m_fileBeingRead = FindFileOrFolder(file);
    const char* filePath = m_fileBeingRead;

    std::string folderGroup;
    std::string relative;
    if (RelativeToBase(base.c_str(), path, relative))
    {
        folderGroup = FolderGroup(relative, true);
        CleanUpTimeSignatures(folderGroup);
        if (flags & kDBNoFolderGroups)
            folderGroup.clear();
    }

    PBuffer data;
    if (FileTooLarge(path) || data.Load(path) != 0)
        return -1;
    if (!MarkerAt(data, kContainerMarker) && !RecordMarkerAt(data))
        return AddDBFile_SingleRecord(basePath, path, flags);

    // Records follow each other without lengths, so each must move the read
    // position on; a reader that stands still ends the file rather than loop.
    PBuffer whole;
    PBuffer* buffer = &data;
    DuplicateIndex duplicates(*this);
    int counter = 0;
    int32_t status = 0;
    while (buffer->Cursor() < buffer->Capacity())
    {
        const PBuffer* startBuffer = buffer;
        const int startCursor = buffer->Cursor();
        const bool container = MarkerAt(*buffer, kContainerMarker);
        if (container || RecordMarkerAt(*buffer))
            buffer->SetCursor(startCursor + 4);

        PBuffer one;
        PBuffer* source = buffer;
        if (container)
        {
            // A container that does not unpack to its stated size ends the
            // file: nothing after it can be found again.
            if (one.Unzip(*buffer, true) != 0)
            {
                status = -1;
                break;
            }
            if (RecordMarkerAt(one))
                one.SetCursor(4);
            if (buffer->Cursor() >= buffer->Capacity())
            {
                whole = std::move(one);
                buffer = &whole;
                source = buffer;
            }
            else
            {
                source = &one;
            }
        }

        if (source->Cursor() < source->Capacity())
        {
            auto* record = new (std::nothrow) Record2();
            if (record == nullptr)
                return -1;
            record->fil = file;
            record->position = ClampPosition(counter);
            const int result = ReadBinaryRecord(record, source);
            counter++;
            if (result == DB_STOP_READING)
            {
                DiscardRecord(record);
                status = -1;
                break;
            }
            if (result != 0)
            {
                DiscardRecord(record);
            }
            else
            {
                PString group;
                if (!ApplyGroupTags(record, group))
                    group = folderGroup.c_str();
                record->phgrp = AddPhysicalOrVirtualGroup(group.String());
                Record2* first = duplicates.FindFirst(record);
                if (first != nullptr && std::strcmp(FindFileOrFolder(first->fil), filePath) == 0)
                {
                    DiscardRecord(record);
                }
                else
                {
                    AddRecord(record);
                    duplicates.Added(record);
                }
            }
        }
        if (buffer == startBuffer && buffer->Cursor() <= startCursor)
            break;
    }
    SortUserTags();
    return status;
}

void Database2::ScanDBFiles(const char* folder, const char* pattern, DatabaseFlags flags)
{
    ScanDBFiles_recursor(folder, folder, pattern, flags, 0, kMaxScanDepth);
    SortUserTags();
}

void Database2::ScanDBFiles_recursor(const char* basePath, const char* folder, const char* pattern,
                                     DatabaseFlags flags, int depth, int maxDepth)
{
    if (!m_scanningEnabled || folder == nullptr)
        return;
    PFile directory(folder, PFile::kReadOnly);
    if (directory.InitCheck() != 0 || !directory.IsDirectory())
        return;
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';

    // Files first, then subfolders; both listings are sorted by name byte
    // by byte, so the order never depends on the file system.
    char name[PFile::kMaxListedName];
    bool isFolder = false;
    for (int32_t found = directory.FindFirst(name, pattern, &isFolder);
         found == 0 && m_scanningEnabled; found = directory.FindNext(name, &isFolder))
    {
        if (isFolder || name[0] == '.')
            continue;
        const std::string path = prefix + name;
        if (flags & kDBBinaryRecords)
        {
            if (flags & kDBUnreadRecordFiles)
                AddDBFile_SingleRecord(basePath, path.c_str(), flags);
            else
                AddDBFile_MultipleRecordsV5(basePath, path.c_str(), flags);
        }
        else if (flags & (kDBSingleRecordFiles | kDBUnreadRecordFiles))
        {
            AddDBFile_SingleRecord(basePath, path.c_str(), flags);
        }
        else
        {
            PropertyList list(path.c_str(), false);
            if (list.InitCheck() != 0)
                continue;
            const int count = CountTextRecords(list, 2);
            if (count == 1)
                AddDBFile_SingleRecord(basePath, path.c_str(), flags);
            else if (count > 1)
                ReadTextLibrary(list, basePath, path.c_str(), flags);
        }
    }

    if (depth >= maxDepth)
        return;
    for (int32_t found = directory.FindFirst(name, "*", &isFolder); found == 0 && m_scanningEnabled;
         found = directory.FindNext(name, &isFolder))
    {
        if (!isFolder || name[0] == '.')
            continue;
        const std::string path = prefix + name;
        ScanDBFiles_recursor(basePath, path.c_str(), pattern, flags, depth + 1, maxDepth);
    }
}

// ---- Writing ----

int32_t Database2::WriteFile(const char* path, bool packedText, bool ignoreWriterResult)
{
    TList<Record2*> records;
    CollectRecordsInTheSameFile(&records, path);
    TList<Record2*> written;
    if (CreateDirectoriesForPath(path) != 0)
        return DB_WRITE_FAILED;

    if (m_binaryRecords)
    {
        PBuffer buffer(4096);
        for (int i = 0; i < 4; i++)
            buffer += kRecordMarker[i];
        for (Record2* record : records)
        {
            if (record->IsBuiltIn())
                continue;
            WriteBinaryRecord(record, &buffer);
            written.AddItem(record);
        }
        PBuffer packed;
        if (buffer.Zip(packed, static_cast<unsigned>(PBuffer::kZipMagicLibrary)) != 0 ||
            packed.Save(path) != 0)
            return DB_WRITE_FAILED;
    }
    else
    {
        PropertyList list(path, true, packedText);
        if (list.InitCheck() != 0)
            return DB_WRITE_FAILED;
        WriteHeaderComments(&list);
        m_perFileFlag = false;
        for (Record2* record : records)
        {
            if (record->IsBuiltIn())
                continue;
            const int result = WriteRecord(record, &list);
            if (result == DB_NO_RECORD_WRITER && !ignoreWriterResult)
            {
                list.Clear();
                return DB_NO_RECORD_WRITER;
            }
            list.AddNewline();
            written.AddItem(record);
        }
        if (list.Close() != 0)
            return DB_WRITE_FAILED;
    }

    // Only a file that reached the disk clears its records' change marks and
    // lets the files they replaced become backups.
    for (Record2* record : written)
    {
        record->flags &= static_cast<uint8_t>(~kRecordChanged);
        RunPendingBackups(record);
    }
    return 0;
}

int32_t Database2::WriteDatabase()
{
    int32_t status = 0;
    std::unordered_set<std::string> done;
    for (int i = 0; i < m_records.CountItems(); i++)
    {
        Record2* record = m_records.ItemAt(i);
        if (!record->IsChanged() || record->IsBuiltIn())
            continue;
        const char* path = FindFileOrFolder(record->fil);
        if (path == nullptr || path[0] == 0 || !done.insert(path).second)
            continue;
        const int32_t result = WriteFile(path, true, false);
        if (result == DB_NO_RECORD_WRITER)
            return result;
        if (result != 0)
            status = result;
    }
    return status;
}

int32_t Database2::WriteRecordsAndDeleteFromDB(TList<Record2*>* records)
{
    if (records == nullptr)
        return 0;
    int32_t status = 0;
    for (Record2* record : *records)
    {
        if (record == nullptr || m_records.IndexOf(record) < 0)
            continue;
        if (record->IsChanged() && !record->IsBuiltIn())
        {
            const char* path = FindFileOrFolder(record->fil);
            if (path != nullptr && path[0] != 0)
            {
                const PString keep(path);
                if (WriteFile(keep.String(), false, true) != 0)
                {
                    // Removing it now would lose what could not be saved.
                    status = DB_WRITE_FAILED;
                    continue;
                }
            }
        }
        RemoveRecordFromDB(record);
    }
    return status;
}

// ---- Path helpers ----

namespace
{

int CopyPath(const PString& path, char* out, int outSize)
{
    if (out == nullptr || outSize <= 0)
        return -1;
    const int length = path.Length();
    if (length + 1 > outSize)
    {
        out[0] = 0;
        return -1;
    }
    std::memcpy(out, path.String(), static_cast<size_t>(length) + 1);
    return length;
}

} // namespace

PString Database2::GetRecordPathAndFilename(const Record2* record) const
{
    if (record == nullptr)
        return PString();
    const char* path = FindFileOrFolder(record->fil);
    return PString(path != nullptr ? path : "");
}

int Database2::GetRecordPathAndFilename(const Record2* record, char* out, int outSize) const
{
    return CopyPath(GetRecordPathAndFilename(record), out, outSize);
}

PString Database2::GetRecordPath(const Record2* record) const
{
    const PString path = GetRecordPathAndFilename(record);
    const int slash = path.LocateLastChar('/');
    return slash < 0 ? PString() : PString(path.String(), slash);
}

int Database2::GetRecordPath(const Record2* record, char* out, int outSize) const
{
    return CopyPath(GetRecordPath(record), out, outSize);
}

PString Database2::GetRecordBasePath(const Record2* record) const
{
    if (record == nullptr || record->fil < 0 || record->fil >= m_paths.CountItems())
        return PString();
    std::string base = GetRecordPath(record).String();
    if (record->position == -1)
    {
        // A file of its own lies in its group's folders below the base.
        const char* groupText = RecordPhysicalOrVirtualGroup(record);
        std::string group = groupText != nullptr ? groupText : "";
        for (char& c : group)
        {
            if (c == '/')
                c = '^';
            else if (c == '\\')
                c = '/';
        }
        if (!group.empty() && group.size() < base.size() &&
            base.compare(base.size() - group.size(), group.size(), group) == 0)
        {
            base.resize(base.size() - group.size());
            if (!base.empty() && base.back() == '/')
                base.pop_back();
        }
    }
    return PString(base);
}

int Database2::GetRecordBasePath(const Record2* record, char* out, int outSize) const
{
    return CopyPath(GetRecordBasePath(record), out, outSize);
}

void Database2::CollectRecordsInTheSameFile(TList<Record2*>* out, const char* path) const
{
    if (out == nullptr)
        return;
    out->MakeEmpty();
    if (path == nullptr)
        return;
    for (Record2* record : m_records)
    {
        const char* recordPath = FindFileOrFolder(record->fil);
        if (recordPath != nullptr && std::strcmp(recordPath, path) == 0)
            out->AddItem(record);
    }
}

int Database2::CountRecordsInTheSameFile(const char* path) const
{
    if (path == nullptr)
        return 0;
    return m_records.Count(
        [&](Record2* record)
        {
            const char* recordPath = FindFileOrFolder(record->fil);
            return recordPath != nullptr && std::strcmp(recordPath, path) == 0;
        });
}

void Database2::CollectRecordsWithBasePath(TList<Record2*>* out, const char* basePath) const
{
    if (out == nullptr)
        return;
    out->MakeEmpty();
    if (basePath == nullptr)
        return;
    for (Record2* record : m_records)
    {
        if (GetRecordBasePath(record) == basePath)
            out->AddItem(record);
    }
}

void Database2::ConvertFileSlashesToGroupSlashes(char* text)
{
    for (char* p = text; p != nullptr && *p != 0; p++)
    {
        if (*p == '/')
            *p = '\\';
        else if (*p == '^')
            *p = '/';
    }
}

void Database2::ConvertGroupSlashesToFileSlashes(char* text)
{
    for (char* p = text; p != nullptr && *p != 0; p++)
    {
        if (*p == '/')
            *p = '^';
        else if (*p == '\\')
            *p = '/';
    }
}

int Database2::ReplaceInvalidFileSystemChars(char* text, int size)
{
    if (text == nullptr)
        return -1;
    const std::string converted = PString(text).ConvertInvalidFileSystemCharactersToUTF8().String();
    if (converted.size() + 1 > static_cast<size_t>(size))
        return -1;
    std::memcpy(text, converted.c_str(), converted.size() + 1);
    return static_cast<int>(converted.size());
}

int32_t Database2::CreateDirectoriesForPath(const char* path)
{
    if (path == nullptr)
        return -1;
    const char* cut = std::strrchr(path, '/');
    if (cut == nullptr)
        cut = std::strrchr(path, '\\');
    if (cut == nullptr)
        return -1;
    if (cut == path)
        return 0;
    const std::string folder(path, static_cast<size_t>(cut - path));
    return PFile::CreateFullPath(folder.c_str()) == 0 ? 0 : -1;
}
