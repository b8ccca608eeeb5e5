#include "VariationDB.h"

#include "LengthVariations.h"
#include "PhraseController.h"
#include "Record2.h"
#include "TagList.h"
#include "VariationCatalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

VariationDB* variation_database = nullptr;

namespace
{
// Names that older songs store, and the catalogue entries they became.
struct renamed_variation
{
    const char* stored;
    const char* current;
};
constexpr const char* kAdjustNoteLengths = "Adjust Note Lengths";
constexpr size_t kPathCapacity = 1024;

constexpr renamed_variation kRenamedVariations[] = {
    {"Drum Accents 8ths&16ths", "Accents 4ths/8ths/16ths"},
    {"Rhythm Mapper From Track", "Follow Track Rhythm"},
};
} // namespace

VariationDB::VariationDB(const char* folder) : Database2(kFlags)
{
    if (folder == nullptr)
        folder = "";
    AddPhraseModificatorsToDB(this);
    // The reader opens exactly the file it is given, so this reads a file
    // literally named "*.lua" and nothing else; its records get no
    // controller. A folder too long for the path is not read at all.
    char path[kPathCapacity];
    const int written = std::snprintf(path, sizeof(path), "%s/*.lua", folder);
    if (written > 0 && static_cast<size_t>(written) < sizeof(path))
        AddDBFile_MultipleRecords(folder, path, kFlags);
    SetDefaultBasePathForNewRecords(folder, false);
    SetDefaultFileExtensionForNewRecords(kExtension);
    SortByName();
}

VariationDB::~VariationDB()
{
    // Built-in records have no file, so this writes nothing unless records
    // were read from a file and changed.
    WriteDatabase();
    RemoveAllRecords();
    if (variation_database == this)
        variation_database = nullptr;
}

int VariationDB::ReadRecord(Record2* /*record*/, PropertyList* /*list*/)
{
    return 0;
}

void VariationDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    delete static_cast<PhraseController*>(record->object);
    record->object = nullptr;
}

void VariationDB::AddVariation(PhraseController* controller)
{
    if (controller == nullptr)
        return;
    Record2* record = new Record2();
    record->name = controller->name;
    record->object = controller;
    record->tags = new TagList();
    record->phgrp = -1;
    record->fil = -1;
    record->position = -1;
    record->flags = kRecordBuiltIn;
    AddRecord(record);
}

void VariationDB::SortByName()
{
    SortRecords([](const Record2* a, const Record2* b)
                { return strcasecmp(a->name.String(), b->name.String()) < 0; });
}

int VariationDB::FindVariation(const char* name, PhraseController** out) const
{
    if (name == nullptr)
        return -1;
    // Songs naming the first form of Adjust Note Lengths get a controller of
    // their own, never the catalogue's.
    if (std::strcmp(name, kAdjustNoteLengths) == 0)
    {
        auto* c = new (std::nothrow) PhraseController();
        if (c == nullptr)
            return -1;
        InitAdjustNoteLengthsController(c);
        if (out != nullptr)
            *out = c;
        else
            delete c;
        return 0;
    }
    for (const renamed_variation& renamed : kRenamedVariations)
    {
        if (std::strcmp(name, renamed.stored) == 0)
        {
            name = renamed.current;
            break;
        }
    }
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        const Record2* record = PhysicalRecordAt(i);
        if (record == nullptr || record->object == nullptr ||
            std::strcmp(record->name.String(), name) != 0)
            continue;
        if (out != nullptr)
            *out = static_cast<PhraseController*>(record->object);
        return 0;
    }
    return -1;
}

void VariationDB::FindVariations(TList<PhraseController*>* list) const
{
    if (list == nullptr)
        return;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        const Record2* record = PhysicalRecordAt(i);
        if (record != nullptr && record->object != nullptr)
            list->AddItem(static_cast<PhraseController*>(record->object));
    }
}

TArray<PhraseController*> VariationDB::CollectByCategory(int32_t category, bool sort,
                                                         uint32_t excluded) const
{
    TArray<PhraseController*> out;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        const Record2* record = PhysicalRecordAt(i);
        auto* c = record != nullptr ? static_cast<PhraseController*>(record->object) : nullptr;
        if (c != nullptr && (c->flags & excluded) == 0 && c->category == category)
            out.AddItem(c);
    }
    if (sort)
        std::sort(out.begin(), out.end(),
                  [](const PhraseController* a, const PhraseController* b)
                  { return std::strcmp(a->name.String(), b->name.String()) < 0; });
    return out;
}

PhraseController* VariationDB::GetRecordObject(Record2* record) const
{
    // Callers use the result without testing it: anything that is not one
    // of our controllers gives one shared empty controller (a static: the
    // module's unloading destroys it).
    static PhraseController kEmpty;
    if (record == nullptr || record->object == nullptr || !HoldsRecord(record))
        return &kEmpty;
    return static_cast<PhraseController*>(record->object);
}
