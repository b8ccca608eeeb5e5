/*
 * Fills the phrase database with built-in generators and moves phrase definitions between their
 * stored bytes and PhraseDef objects. Construction registers the generators first, then looks some
 * of them up by name to give them sample phrases and drum rows. Reading parses the bytes, repairs
 * old names and hands the definition to the record. Writing copies a record still in stored form
 * without parsing it, while the list tokens and the generator search parse such a record on first
 * use. Each record owns its definition, so pointers handed out here last only until that
 * definition is replaced or removed.
 */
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

// The constructor does not set this pointer; whoever creates the database does. The destructor
// clears it only when it points to the database being destroyed, so a second instance can come and
// go without disturbing it.
PhraseDB* phrase_database = nullptr;
// Both switches are read when a built-in record is added, and the result is kept as a record flag.
// Changing one later does not show or hide a record that already exists.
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

// Each search resumes behind the text just inserted, so a replacement is never scanned again and
// the loop ends even if to contains from. The text in from must not be empty, because an empty one
// matches at every position.
std::string ReplaceAll(std::string text, const char* from, const char* to)
{
    const size_t fromLength = std::strlen(from);
    const size_t toLength = std::strlen(to);
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toLength))
        text.replace(at, fromLength, to);
    return text;
}

// The first definition among the names (any group, ignoring case).
PhraseDef* FirstFound(PhraseDB& db, std::initializer_list<const char*> names)
{
    // The order of the names is their priority: a later name is looked up only when the earlier
    // ones are missing. The result still belongs to the database.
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
    // In ticks, 256 to the beat: 128 puts the snare half a beat late.
    uint32_t offset;
    const char* generator;
    const char* preset; // "Rhythm Lab" rows only
    // This and the expectedness are applied only in rows with a preset; the Subdivision row leaves
    // them at zero, unused.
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
// Four beats, given to a sample copy whose definition has no length of its own.
constexpr int32_t kSampleLength = 1024;

} // namespace

PString GetLengthString(int ticks)
{
    char text[32];
    if (ticks < 0)
        return PString("---");
    // Zero needs its own case because it also passes the next test and would come out as "0/4".
    if (ticks == 0)
        return PString("0");
    // Whole beats are written in quarters, half beats in eighths and the rest in sixteenths,
    // rounded down. So 512 gives "2/4", 384 gives "3/8" (384 / 128), 320 gives "5/16", and 300,
    // which fits no step, gives "4/16". Positive lengths below 64 are shorter than a sixteenth and
    // show as "0".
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

PhraseDB::PhraseDB(const char* folder, const char* fileName)
    : PhraseDefDatabase(kFlags, folder, fileName, "taPHRS")
{
    // This must come first: the setup that follows finds its records by name and leaves out what
    // it cannot find.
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
                // Working on a copy keeps the length set below out of the database's own
                // definition. When both lookups end at "Generic Generator", the container gets two
                // separate copies.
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
    // The rows are collected in a new list that replaces the controller's list in one step at the
    // end, so running this again does not add the rows twice.
    auto rows = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    for (const PercussionRow& plan : kPercussionRows)
    {
        auto* row = new PercussionTrackInfo();
        row->muted = false;
        row->seed_locked = false;
        row->flag3 = false;
        row->note = plan.note;
        row->offset = plan.offset;
        // The row owns the generator. The names in the table must be ones the factory can create,
        // since the result is used directly below.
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
    // Writing comes before removal because it needs the records. Both run here rather than in a
    // base destructor, where virtual calls would no longer reach this class's WriteBinaryRecord.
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

    // The name is repaired before TakeDefinition, which copies it into the record; lookups by name
    // then see the new form. "Waltz 3-4" becomes "Waltz 3/4".
    std::string name = def->name.String();
    for (const auto& fix : kNameFixes)
        name = ReplaceAll(name, fix[0], fix[1]);
    def->name = name.c_str();
    // The rfind from position 0 is a prefix test. The prefix has 13 characters, so exactly two
    // more must follow, as in "FingerPicking01".
    if (name.rfind("FingerPicking", 0) == 0 && name.size() == 15)
        def->RemoveIgnoreNoteFlagFromAllNotes();
    TakeDefinition(record, def);
    return 0;
}

void PhraseDB::WriteBinaryRecord(Record2* record, PBuffer* buffer)
{
    if (record == nullptr || buffer == nullptr || record->object == nullptr)
        return;
    // The flags tell what object points to, so they must be tested before the cast to PhraseDef
    // below. Flattened is tested before packed, the same order as in ParseStored.
    if ((record->flags & kRecordFlattened) != 0)
    {
        const PBuffer* stored = static_cast<const PBuffer*>(record->object);
        // The bytes go through a copy so that the cursor of the stored buffer stays where it was.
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
        // Packed records are written unpacked. One that does not unzip adds nothing to the buffer.
        if (unpacked.Unzip(*stored) == 0)
        {
            unpacked.SetCursor(unpacked.Capacity());
            *buffer += unpacked;
        }
        return;
    }
    PhraseDef* def = static_cast<PhraseDef*>(record->object);
    // TakeDefinition moved the tags into the record's list, so the text is rebuilt from there to
    // include later edits. Without a list the definition keeps the text it has.
    if (record->tags != nullptr)
        def->tagsText = record->tags->TagsToText();
    def->FlattenBinary(buffer);
}

bool PhraseDB::SynthesizeToken(Record2* record, const char* token, char* out, int outSize)
{
    if (record == nullptr || token == nullptr || out == nullptr || outSize <= 0 ||
        record->object == nullptr)
        return false;
    // Unknown tokens are turned away before GetRecordObject, so asking for one does not cause a
    // stored record to be parsed.
    const bool known = std::strcmp(token, "phrasekind") == 0 ||
                       std::strcmp(token, "namewithlength") == 0 ||
                       std::strcmp(token, "lengthbeats") == 0 || std::strcmp(token, "length") == 0;
    if (!known)
        return false;
    // A record still in stored form is parsed first: its object is a buffer.
    const PhraseDef* def = GetRecordObject(record);
    if (std::strcmp(token, "phrasekind") != 0)
        return LengthToken(def, token, out, outSize);
    // The generated flag outranks the file: a generator stored in "Phrases.taPHRS" still reports
    // "1".
    const char* kind = "4";
    if ((def->flags & kPDefGenerated) != 0)
        kind = "1";
    else if (GetRecordPathAndFilename(record).Contains("Phrases.taPHRS"))
        kind = "2";
    std::snprintf(out, static_cast<size_t>(outSize), "%s", kind);
    return true;
}

int32_t PhraseDB::AddPhrase(bool builtIn, PhraseDef* def, const char* group, bool save)
{
    if (def == nullptr)
        return P_BAD_VALUE;
    // The lookup gets the group as the caller wrote it; only the group that is stored loses its
    // leading backslashes, so "\Bass" is stored as "Bass".
    Record2* record = FindRecordByNameAndGroup(def->name.String(), group, nullptr);
    while (group != nullptr && group[0] == '\\')
        group++;
    // Only a new built-in record can become hidden; one that already exists keeps its flags apart
    // from being marked changed.
    return StoreDefinition(builtIn, def, record, group, save,
                           builtIn && record == nullptr && IsHiddenGenerator(def->name));
}

void PhraseDB::LoadFactoryPhrases(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    // Unlike LoadCustomPhrases, this leaves the custom folder and the base path for new records
    // alone, so new phrases are not saved among the factory ones.
    ScanDBFiles(folder, "*.taPHRS", kFlags);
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
    // The count includes what the list held before the call: a list passed in with two items gives
    // 0 even when no generator was found.
    return out->CountItems() > 0 ? 0 : -1;
}

// ---- End of generator search ----
