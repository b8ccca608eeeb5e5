#include "PhraseDB.h"

#include "DatabaseErrors.h"
#include "GeneratorRegistry.h"
#include "PBuffer.h"
#include "PFile.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "Record2.h"
#include "SuperRhythm.h"
#include "TList.h"
#include "TagList.h"
#include "UtilityErrors.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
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

// One part of a record path: '/' becomes '^' and characters the file
// system refuses are replaced; false for a part that would not stay inside
// its folder.
bool MakeFilePart(const char* text, size_t length, std::string& out)
{
    if (length == 0 || text[0] == '.')
        return false;
    const PString part = PString(text, static_cast<int>(length))
                             .ReplaceChar('/', '^')
                             .ConvertInvalidFileSystemCharactersToUTF8();
    if (part.Length() == 0 || part.String()[0] == '.' || !PFile::IsValidEntryName(part.String()))
        return false;
    out = part.String();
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
            if (!MakeFilePart(level, length, folder))
                return false;
            path += '/';
            path += folder;
        }
        level += length;
        if (*level == '\\')
            level++;
    }
    std::string file;
    if (!MakeFilePart(name, std::strlen(name), file))
        return false;
    path += '/';
    path += file;
    path += '.';
    path += extension;
    out = path;
    return true;
}

// The first definition among the names (any group, ignoring case).
PhraseDef* FirstFound(PhraseDB& db, std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        if (Record2* record = db.FindRecordByNameAndGroup(name, nullptr, nullptr))
            return db.GetRecordObject(record);
    }
    return nullptr;
}

struct PercussionRow
{
    int16_t note;
    uint32_t offset;
    const char* generator;
    const char* preset; // "Rhythm Lab" rows only
    int32_t noteLimit;
    float expectedness;
};

// Closed hi-hat, snare on the off-beat eighth, bass drum (General MIDI).
const PercussionRow kPercussionRows[] = {
    {42, 0, "Rhythm Lab", "1/4 and 1/8 and 1/16", 10, 0.8f},
    {38, 128, "Subdivision", nullptr, 0, 0.0f},
    {36, 0, "Rhythm Lab", "1/4 and 1/8", 4, 0.7f},
};

// Every row's rhythm repeats every four beats rather than stretching over
// the phrase.
constexpr int32_t kPercussionRhythmLength = 1024;
constexpr int32_t kSampleLength = 1024;

} // namespace

PString GetLengthString(int ticks)
{
    char text[32];
    if (ticks < 0)
        return PString("---");
    if (ticks == 0)
        return PString("0");
    if (ticks % 256 == 0)
        std::snprintf(text, sizeof(text), "%d/4", ticks / 256);
    else if (ticks % 256 == 64)
        std::snprintf(text, sizeof(text), "%d/16", ticks / 64);
    else if (ticks % 256 == 128)
        std::snprintf(text, sizeof(text), "%d/8", ticks / 128);
    else if (ticks <= 63)
        return PString("0");
    else
        std::snprintf(text, sizeof(text), "%d/16", ticks / 64);
    return PString(text);
}

PhraseDB::PhraseDB(const char* folder, const char* fileName) : Database2(kFlags)
{
    SetDefaultBasePathForNewRecords(folder != nullptr ? folder : "", false);
    const char* dot = fileName != nullptr ? std::strchr(fileName, '.') : nullptr;
    SetDefaultFileExtensionForNewRecords(dot != nullptr ? dot + 1 : "taPHRS");
    AddPhraseGeneratorsToDB(this);
    SetUpContainerSamples();
}

void PhraseDB::SetUpContainerSamples()
{
    Record2* container = FindRecordByNameAndGroup("Phrase Container", kGeneratorGroup, nullptr);
    if (container != nullptr)
    {
        PhraseController* c = GetRecordObject(container)->controller;
        const PhraseDef* first =
            FirstFound(*this, {"Sample1", "PianoBasic05", "Generic Generator"});
        if (first == nullptr)
            return;
        if (c != nullptr)
        {
            // The controller keeps both lists or neither.
            if (!c->subphrase_defs)
                c->subphrase_defs = std::make_unique<TObjectList<PhraseDef*>>();
            if (!c->subphrase_instances)
                c->subphrase_instances = std::make_unique<TObjectList<PhraseInstance*>>();
            const PhraseDef* second =
                FirstFound(*this, {"Sample2", "PianoBasic06", "Generic Generator"});
            for (const PhraseDef* sample : {first, second})
            {
                if (sample == nullptr)
                    continue;
                auto* copy = new PhraseDef(*sample);
                if (copy->length == 0)
                    copy->length = kSampleLength;
                c->subphrase_defs->AddItem(copy, -1);
            }
        }
    }
    SetUpPercussionRows();
}

void PhraseDB::SetUpPercussionRows()
{
    Record2* record = FindRecordByNameAndGroup("Percussion Generator", kGeneratorGroup, nullptr);
    if (record == nullptr)
        return;
    PhraseController* c = GetRecordObject(record)->controller;
    if (c == nullptr)
        return;
    auto rows = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    for (const PercussionRow& plan : kPercussionRows)
    {
        auto* row = new PercussionTrackInfo();
        row->muted = false;
        row->seed_locked = false;
        row->flag3 = false;
        row->note = plan.note;
        row->offset = plan.offset;
        row->controller.reset(PhraseController::CreateRhythmGenerator(plan.generator));
        PhraseController* generator = row->controller.get();
        if (plan.preset != nullptr)
        {
            if (generator->super_rhythm)
            {
                generator->super_rhythm->SetupRhythmFromPreset(0, plan.preset, 0);
                generator->super_rhythm->noteLimit = plan.noteLimit;
                generator->super_rhythm->expectedness = plan.expectedness;
            }
        }
        else
        {
            generator->SetValue("mode", 1.0f);
            generator->SetValue("numsub", 3.0f);
        }
        generator->rhythm_length = kPercussionRhythmLength;
        generator->scale_to_fit = false;
        rows->AddItem(row, -1);
    }
    c->percussion = std::move(rows);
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

bool PhraseDB::SynthesizeToken(Record2* record, const char* token, char* out, int outSize)
{
    if (record == nullptr || token == nullptr || out == nullptr || outSize <= 0 ||
        record->object == nullptr)
        return false;
    const bool known = std::strcmp(token, "phrasekind") == 0 ||
                       std::strcmp(token, "namewithlength") == 0 ||
                       std::strcmp(token, "lengthbeats") == 0 || std::strcmp(token, "length") == 0;
    if (!known)
        return false;
    // A record still in stored form is parsed first: its object is a buffer.
    const PhraseDef* def = GetRecordObject(record);
    const bool generator = (def->flags & kPDefGenerated) != 0;
    const bool lengthless = generator && def->length == 0;
    const size_t size = static_cast<size_t>(outSize);
    if (std::strcmp(token, "phrasekind") == 0)
    {
        const char* kind = "4";
        if (generator)
            kind = "1";
        else if (GetRecordPathAndFilename(record).Contains("Phrases.taPHRS"))
            kind = "2";
        std::snprintf(out, size, "%s", kind);
    }
    else if (std::strcmp(token, "namewithlength") == 0)
    {
        if (!generator || def->length > 0)
            std::snprintf(out, size, "%s  [c:00340000](%s)", def->name.String(),
                          GetLengthString(def->length).String());
        else
            std::snprintf(out, size, "%s", def->name.String());
    }
    else if (std::strcmp(token, "lengthbeats") == 0)
    {
        std::snprintf(out, size, "%s", lengthless ? "" : GetLengthString(def->length).String());
    }
    else if (lengthless)
    {
        out[0] = 0;
    }
    else
    {
        std::snprintf(out, size, "%d", def->length >> 8);
    }
    return true;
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

int32_t PhraseDB::ReplacePhrase(PhraseDef* def, const char* group, const char* oldName)
{
    if (def == nullptr)
        return P_BAD_VALUE;
    Record2* record = FindRecordByNameAndGroup(oldName, group, nullptr);
    const char* level = group != nullptr ? group : "";
    while (level[0] == '\\')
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

void PhraseDB::SetDefaultCustomPhrasesFolder(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    PFile file(folder, PFile::kReadOnly);
    m_customFolder = file.Path();
    SetDefaultBasePathForNewRecords(m_customFolder.String(), false);
}

void PhraseDB::LoadFactoryPhrases(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    ScanDBFiles(folder, "*.taPHRS", kFlags);
}

void PhraseDB::LoadCustomPhrases(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    SetDefaultCustomPhrasesFolder(folder);
    ScanDBFiles(m_customFolder.String(), "*.taPHRS", kFlags);
}

int32_t PhraseDB::SaveAndRemoveCustomPhrases()
{
    TList<Record2*> records;
    CollectRecordsWithBasePath(&records, m_customFolder.String());
    return WriteRecordsAndDeleteFromDB(&records);
}

// ---- Generator search ----

int PhraseDB::FindPhraseGenerators(TList<PhraseDef*>* out)
{
    if (out == nullptr)
        return -1;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        Record2* record = PhysicalRecordAt(i);
        if (record == nullptr || record->object == nullptr)
            continue;
        // A record still in stored form is parsed rather than read as one.
        const PhraseDef* def = GetRecordObject(record);
        if ((def->flags & kPDefGenerated) != 0)
            out->AddItem(const_cast<PhraseDef*>(def), -1);
    }
    return out->CountItems() > 0 ? 0 : -1;
}

// ---- End of generator search ----
