#pragma once
// Two small concrete databases for the tests: each record's object is a
// text. TextDB stores records as text lines (keys "name" and "text" besides
// the tags), BinDB as binary records:
//   "TREC", int32 version 1, name, text and tag text, each zero-terminated.
// Both count the objects they delete, so tests can see the hooks run.
#include "Database2.h"
#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "PropertyList.h"
#include "TagList.h"
#include "ThreadSupport.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace cantivo_test
{

inline std::string* TextOf(const Record2* record)
{
    return static_cast<std::string*>(record->object);
}

class TextDB : public Database2
{
public:
    explicit TextDB(DatabaseFlags flags = 0) : Database2(flags)
    {
        SetDefaultFileExtensionForNewRecords("taTEST");
    }
    ~TextDB() override { RemoveAllRecords(); }

    // A line needs a "text" key; a "name" key names the record (a
    // single-record file keeps its file name otherwise).
    int ReadRecord(Record2* record, PropertyList* list) override
    {
        const int result = Database2::ReadRecord(record, list);
        if (result != 0)
            return result;
        if (record->tags->FindExactTagIndex("text") < 0)
            return DB_SKIP_RECORD;
        if (record->tags->FindExactTagIndex("name") >= 0)
            record->name = record->tags->TagValue("name");
        record->object = new std::string(record->tags->TagValue("text").String());
        record->tags->RemoveTag("name");
        record->tags->RemoveTag("text");
        return 0;
    }

    int WriteRecord(Record2* record, PropertyList* list) override
    {
        if (!m_hasWriter)
            return Database2::WriteRecord(record, list);
        list->AddString("name", record->name.String());
        list->AddString("text", record->object != nullptr ? TextOf(record)->c_str() : "");
        Database2::WriteRecord(record, list);
        return 0;
    }

    void DeleteRecordObject(Record2* record) override
    {
        if (record->object != nullptr)
            m_deletedObjects++;
        delete TextOf(record);
        record->object = nullptr;
    }

    // A new record with a text object and no tags.
    static Record2* Make(const char* name, const char* text)
    {
        auto* record = new Record2();
        record->name = name;
        record->object = new std::string(text);
        return record;
    }

    // Without a writer the base hooks run: no text file is written.
    void SetHasWriter(bool hasWriter) { m_hasWriter = hasWriter; }
    int DeletedObjects() const { return m_deletedObjects; }

private:
    bool m_hasWriter = true;
    int m_deletedObjects = 0;
};

class BinDB : public Database2
{
public:
    explicit BinDB(DatabaseFlags flags = kDBBinaryRecords) : Database2(flags)
    {
        SetDefaultFileExtensionForNewRecords("taTBIN");
    }
    ~BinDB() override { RemoveAllRecords(); }

    // Like the phrase database, a record it cannot read is skipped (-2),
    // without telling how far it got.
    int ReadBinaryRecord(Record2* record, PBuffer* buffer) override
    {
        const int start = buffer->Cursor();
        if (buffer->Capacity() - start < 8 || std::memcmp(buffer->Data() + start, "TREC", 4) != 0)
            return DB_SKIP_RECORD;
        buffer->SetCursor(start + 4);
        int version = 0;
        *buffer -= version;
        if (version != 1)
        {
            buffer->SetCursor(start);
            return DB_SKIP_RECORD;
        }
        PString name, text, tags;
        buffer->GetString(name);
        buffer->GetString(text);
        buffer->GetString(tags);
        record->name = name;
        record->object = new std::string(text.String());
        if (tags.Length() > 0)
            record->tags = new TagList(tags.String());
        return 0;
    }

    void WriteBinaryRecord(Record2* record, PBuffer* buffer) override
    {
        for (char c : {'T', 'R', 'E', 'C'})
            *buffer += c;
        *buffer += 1;
        buffer->AddString(record->name);
        buffer->AddString(record->object != nullptr ? TextOf(record)->c_str() : "");
        buffer->AddString(record->tags != nullptr ? record->tags->TagsToText() : PString());
    }

    // A single-record file of plain text needs a "text" key.
    int ReadRecord(Record2* record, PropertyList* list) override
    {
        const int result = Database2::ReadRecord(record, list);
        if (result != 0)
            return result;
        if (record->tags->FindExactTagIndex("text") < 0)
            return DB_SKIP_RECORD;
        record->object = new std::string(record->tags->TagValue("text").String());
        record->tags->RemoveTag("text");
        return 0;
    }

    void DeleteRecordObject(Record2* record) override
    {
        delete TextOf(record);
        record->object = nullptr;
    }
};

// One record as the tests compare it: name, group, text, position.
struct RecordView
{
    std::string name;
    std::string group;
    std::string text;
    int position;
    bool operator==(const RecordView&) const = default;
};

inline std::vector<RecordView> Records(const Database2& db)
{
    std::vector<RecordView> out;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        const Record2* record = db.PhysicalRecordAt(i);
        const char* group = db.RecordPhysicalOrVirtualGroup(record);
        out.push_back({record->name.String(), group != nullptr ? group : "<virtual>",
                       record->object != nullptr ? *TextOf(record) : "<none>", record->position});
    }
    return out;
}

inline void PrintTo(const RecordView& r, std::ostream* os)
{
    *os << "{" << r.name << ", " << r.group << ", " << r.text << ", " << r.position << "}";
}

} // namespace cantivo_test
