#include "PhraseDB.h"

#include "DatabaseErrors.h"
#include "GeneratorRegistry.h"
#include "PBuffer.h"
#include "PhraseDef.h"
#include "Record2.h"
#include "TList.h"
#include "TagList.h"
#include "UtilityErrors.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

PhraseDB* phrase_database = nullptr;
int32_t show_markov_melody = 0;
int32_t show_random_note_generator = 0;

namespace
{

// Older files wrote fractions with '-' or '~' where names now have '/'.
// Applied in order, each to every occurrence.
constexpr const char* kNameFixes[][2] = {
    {"(1-2)", "(1/2)"}, {"1-2", "1/2"},     {"1~2", "1/2"},     {"(1-8)", "(1/8)"},
    {"1-8", "1/8"},     {"1~8", "1/8"},     {"(2-4)", "(2/4)"}, {"2-4", "2/4"},
    {"2~4", "2/4"},     {"(3-4)", "(3/4)"}, {"3-4", "3/4"},     {"3~4", "3/4"},
    {"(3-8)", "(3/8)"}, {"3-8", "3/8"},     {"3~8", "3/8"},     {"(3-16)", "(3/16)"},
    {"3-16", "3/16"},   {"3~16", "3/16"},   {"(4-4)", "(4/4)"}, {"4-4", "4/4"},
    {"4~4", "4/4"},     {"(5-4)", "(5/4)"}, {"5-4", "5/4"},     {"5~4", "5/4"},
    {"(6-8)", "(6/8)"}, {"6-8", "6/8"},     {"6~8", "6/8"},
};

// Built-in entries the list panel does not show.
bool IsHiddenGenerator(const PString& name)
{
    if (name == "Freehand" || name == "Line" || name == "Rhythm Mapper")
        return true;
    if (name == "Markov Melody Generator")
        return show_markov_melody == 0;
    if (name == "Random Note Generator")
        return show_random_note_generator == 0;
    return false;
}

std::string ReplaceAll(std::string text, const char* from, const char* to)
{
    const size_t fromLength = std::strlen(from);
    const size_t toLength = std::strlen(to);
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toLength))
        text.replace(at, fromLength, to);
    return text;
}

// A definition read from buffer's cursor; null when it cannot be read.
PhraseDef* ReadDefinition(PBuffer& buffer)
{
    auto def = std::unique_ptr<PhraseDef>(new (std::nothrow) PhraseDef());
    if (!def || def->UnflattenBinary(&buffer) != 0)
        return nullptr;
    return def.release();
}

} // namespace

PhraseDB::PhraseDB(const char* folder, const char* fileName) : Database2(kFlags)
{
    SetDefaultBasePathForNewRecords(folder != nullptr ? folder : "", false);
    const char* dot = fileName != nullptr ? std::strchr(fileName, '.') : nullptr;
    SetDefaultFileExtensionForNewRecords(dot != nullptr ? dot + 1 : "taPHRS");
    AddPhraseGeneratorsToDB(this);
}

PhraseDB::~PhraseDB()
{
    WriteDatabase();
    RemoveAllRecords();
    if (phrase_database == this)
        phrase_database = nullptr;
}

int PhraseDB::ReadBinaryRecord(Record2* record, PBuffer* buffer)
{
    if (record == nullptr || buffer == nullptr)
        return DB_SKIP_RECORD;
    PhraseDef* def = ReadDefinition(*buffer);
    if (def == nullptr)
        return DB_SKIP_RECORD;

    std::string name = def->name.String();
    for (const auto& fix : kNameFixes)
        name = ReplaceAll(name, fix[0], fix[1]);
    def->name = name.c_str();

    DeleteRecordObject(record);
    record->object = def;
    record->name = def->name;
    delete record->tags;
    record->tags = nullptr;
    if (name.rfind("FingerPicking", 0) == 0 && name.size() == 15)
        def->RemoveIgnoreNoteFlagFromAllNotes();
    if (def->tagsText.Length() > 0)
    {
        record->tags = new TagList();
        record->tags->SetTo(def->tagsText.String());
        record->tags->RemoveTag("group");
        record->tags->RemoveTag("group2");
        record->tags->RemoveTag("group2");
    }
    return 0;
}

void PhraseDB::WriteBinaryRecord(Record2* record, PBuffer* buffer)
{
    if (record == nullptr || buffer == nullptr || record->object == nullptr)
        return;
    if ((record->flags & kRecordFlattened) != 0)
    {
        const PBuffer* stored = static_cast<const PBuffer*>(record->object);
        PBuffer written(stored->Data(), stored->WrittenSize());
        written.SetCursor(stored->WrittenSize());
        *buffer += written;
        return;
    }
    if ((record->flags & kRecordPacked) != 0)
    {
        PBuffer* stored = static_cast<PBuffer*>(record->object);
        stored->SetCursor(0);
        PBuffer unpacked;
        if (unpacked.Unzip(*stored) == 0)
        {
            unpacked.SetCursor(unpacked.Capacity());
            *buffer += unpacked;
        }
        return;
    }
    PhraseDef* def = static_cast<PhraseDef*>(record->object);
    if (record->tags != nullptr)
        def->tagsText = record->tags->TagsToText();
    def->FlattenBinary(buffer);
}

void PhraseDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    if ((record->flags & (kRecordFlattened | kRecordPacked)) != 0)
        delete static_cast<PBuffer*>(record->object);
    else
        delete static_cast<PhraseDef*>(record->object);
    record->object = nullptr;
    record->flags &= ~(kRecordFlattened | kRecordPacked);
}

PhraseDef* PhraseDB::GetRecordObject(Record2* record)
{
    // Callers use the result without testing it.
    static PhraseDef* const kEmpty = new PhraseDef();
    if (record == nullptr || !HoldsRecord(record))
        return kEmpty;
    if ((record->flags & (kRecordFlattened | kRecordPacked)) != 0 && record->object != nullptr)
    {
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
                int32_t marker = 0;
                unpacked -= marker;
                if (marker != 0x5441424E && marker != 0x4E424154)
                    unpacked.SetCursor(0);
                def = ReadDefinition(unpacked);
            }
        }
        delete stored;
        record->flags &= ~(kRecordFlattened | kRecordPacked);
        // A stored form that does not read leaves an empty definition
        // rather than a buffer taken for one.
        record->object = def != nullptr ? def : new PhraseDef();
    }
    if (record->object == nullptr)
        return kEmpty;
    return static_cast<PhraseDef*>(record->object);
}

PhraseDef* PhraseDB::PhraseAt(int index)
{
    if (index < 0 || index >= CountPhysicalRecords())
        return nullptr;
    return GetRecordObject(PhysicalRecordAt(index));
}

int PhraseDB::FindPhrase(const char* name, const char* group, PhraseDef* out)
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

int32_t PhraseDB::AddPhrase(bool builtIn, PhraseDef* def, const char* group, bool save)
{
    if (def == nullptr)
        return P_BAD_VALUE;
    Record2* record = FindRecordByNameAndGroup(def->name.String(), group, nullptr);
    while (group != nullptr && group[0] == '\\')
        group++;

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

    record = new Record2();
    record->flags = kRecordChanged | (builtIn ? kRecordBuiltIn : 0);
    record->position = -1;
    record->phgrp = AddPhysicalOrVirtualGroup(group);
    record->fil = -1;
    if (builtIn && IsHiddenGenerator(def->name))
        record->flags |= kRecordHidden;
    record->object = def;
    record->name = def->name;
    record->tags = new TagList();
    def->group = group != nullptr ? group : "";

    if (builtIn)
    {
        AddRecord(record);
        return 0;
    }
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

// ---- Generator search ----

int PhraseDB::FindPhraseGenerators(TList<PhraseDef*>* out)
{
    if (out == nullptr)
        return -1;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        const Record2* record = PhysicalRecordAt(i);
        // Stored forms never arise for generators (the registry adds parsed
        // definitions); they are passed over rather than parsed here.
        if (record == nullptr || record->object == nullptr ||
            (record->flags & (kRecordFlattened | kRecordPacked)) != 0)
            continue;
        auto* def = static_cast<PhraseDef*>(record->object);
        if ((def->flags & kPDefGenerated) != 0)
            out->AddItem(def, -1);
    }
    return out->CountItems() > 0 ? 0 : -1;
}

// ---- End of generator search ----
