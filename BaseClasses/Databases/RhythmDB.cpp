/*
 * Keeps rhythms as phrase definitions and brings them to one plain form on the way in and out.
 * Reading starts a definition from the plain flags word; adding strips its controller, and both
 * adding and writing set the flags again where there is no rhythm generator. Parsing, storing and
 * file scanning are left to the base class, which takes over each definition handed to it.
 */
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

} // namespace

RhythmDB::RhythmDB(const char* folder, const char* fileName)
    : PhraseDefDatabase(kFlags, folder, fileName, "taRHYT")
{
}

RhythmDB::~RhythmDB()
{
    // Writing must come before the removal, which takes away the records to be written. Both run
    // here rather than in a base destructor, while virtual calls still reach this class's
    // WriteBinaryRecord.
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
    TakeDefinition(record, def);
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
    // Brings the text in the definition up to date with the record's tags before flattening;
    // without a tag list the old text stays.
    if (record->tags != nullptr)
        def->tagsText = record->tags->TagsToText();
    if (def->rhythmGenerator == nullptr)
        def->flags = kPlainRhythmFlags;
    def->FlattenBinary(buffer);
}

bool RhythmDB::SynthesizeToken(Record2* record, const char* token, char* out, int outSize)
{
    if (record == nullptr || token == nullptr || out == nullptr || outSize <= 0 ||
        record->object == nullptr)
        return false;
    const PhraseDef* def = ParseStored(record);
    if (def == nullptr)
        return false;
    if (std::strcmp(token, "rhythmkind") != 0)
        return LengthToken(def, token, out, outSize);
    const PString path = GetRecordPathAndFilename(record);
    // The test looks for the factory file name in the record's whole path: "1" when it occurs, "2"
    // otherwise.
    std::snprintf(out, static_cast<size_t>(outSize), "%s",
                  std::strstr(path.String(), kFactoryFileName) != nullptr ? "1" : "2");
    return true;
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
        // Matters for a definition with a rhythm generator: its other flags survive, while without
        // one the whole word is replaced below.
        def->flags &= ~kPDefGenerated;
    }
    if (def->rhythmGenerator == nullptr)
        def->flags = kPlainRhythmFlags;
    return StoreDefinition(builtIn, def, record, group, save, false);
}

void RhythmDB::LoadFactoryRhythms(const char* folder)
{
    if (folder == nullptr || folder[0] == 0)
        return;
    ScanDBFiles(folder, kPattern, kFlags);
}

void RhythmDB::StartDefinition(PhraseDef* def) const
{
    def->flags = kPlainRhythmFlags;
}
