#include "InstrumentDB.h"

#include "DatabaseErrors.h"
#include "Instrument.h"
#include "PropertyList.h"
#include "Record2.h"
#include "TagList.h"

#include <cstring>
#include <new>

InstrumentDB* instrument_database = nullptr;
std::atomic<bool> vst_mode{false};

namespace
{
constexpr const char* kDefaultPianoGroup = "RODeror.uv2";
constexpr const char* kDefaultPianoName = "Piano";
constexpr const char* kGMGroup = "GeneralMIDI";
constexpr const char* kGMPianoName = "Acoustic Piano";
// Kind values longer than this are no kind word.
constexpr int kMaxKindLength = 15;

Instrument& SharedEmptyInstrument()
{
    static Instrument empty;
    return empty;
}

// The path's last component after either separator, for names read from
// files made on either system.
const char* AfterLastSeparator(const char* path)
{
    const char* backslash = std::strrchr(path, '\\');
    if (backslash != nullptr)
        return backslash + 1;
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}
} // namespace

const char* GetFileNamePtr(const char* path)
{
    if (path == nullptr)
        return nullptr;
    return AfterLastSeparator(path);
}

InstrumentDB::InstrumentDB(const char* folder) : Database2(0)
{
    if (folder != nullptr && folder[0] != '\0')
    {
        SetDefaultBasePathForNewRecords(folder, false);
        SetDefaultFileExtensionForNewRecords(kExtension);
    }
    // The built-in preset that sends MIDI to the plug-in's host; it has a
    // file entry of its own so that it forms the group "Plug-in Host".
    auto* host = new Instrument();
    host->name = kHostName;
    auto* record = new Record2();
    record->name = kHostName;
    record->object = host;
    record->flags = kRecordBuiltIn;
    record->position = 0;
    record->phgrp = -1;
    record->fil = AddFileOrFolder(kHostGroup);
    host->record = record;
    AddRecord(record);
}

InstrumentDB::~InstrumentDB()
{
    WriteDatabase();
    RemoveAllRecords();
    if (instrument_database == this)
        instrument_database = nullptr;
}

Instrument* InstrumentDB::StoredInstrument(const Record2* record) const
{
    return record != nullptr ? static_cast<Instrument*>(record->object) : nullptr;
}

int InstrumentDB::ReadRecord(Record2* record, PropertyList* list)
{
    if (record == nullptr || list == nullptr)
        return DB_SKIP_RECORD;
    PString value;
    // A hosted plug-in's settings line names no preset.
    if (list->GetString("vstiplugin", value) == 0)
        return DB_SKIP_RECORD;
    const int status = Database2::ReadRecord(record, list);
    if (status != 0)
        return status;

    // Parsed into a local; the record receives it only when the line is good.
    Instrument parsed;
    if (list->GetString("name", parsed.name) != 0)
        return DB_STOP_READING;

    char kindText[kMaxKindLength + 1] = "";
    if (list->GetString("kind", kindText, sizeof(kindText), 0) == 0)
    {
        // Hosted VST presets cannot be read: their file ends here.
        if (std::strcmp(kindText, "VSTI") == 0 || std::strcmp(kindText, "VSTICHUNK") == 0)
            return DB_STOP_READING;
        if (std::strcmp(kindText, "SF2") == 0)
        {
            PString fileValue;
            if (list->GetString("_file", fileValue) != 0)
                return DB_SKIP_RECORD;
            const char* text = fileValue.String();
            if (std::strchr(text, '\\') != nullptr || std::strchr(text, '/') != nullptr)
            {
                parsed.file = fileValue;
                parsed.soundFontFileName = AfterLastSeparator(text);
            }
            else
            {
                // A bare name: the SoundFont lies beside its library file,
                // which is named after it plus ".taINST".
                const char* library = FindFileOrFolder(record->fil);
                if (library == nullptr ||
                    (std::strchr(library, '/') == nullptr && std::strchr(library, '\\') == nullptr))
                    return DB_SKIP_RECORD;
                const int length = static_cast<int>(std::strlen(library));
                if (length <= 7)
                    return DB_SKIP_RECORD;
                parsed.file.SetText(library, length - 7);
                parsed.soundFontFileName = fileValue;
            }
            parsed.kind = kInstrumentSF2;
        }
    }

    int number = 0;
    parsed.bankSelectGiven = false;
    parsed.program = list->GetInt32("_program", &number) == 0 ? number : -1;
    if (list->GetInt32("_midibanklsb", &number) == 0)
    {
        parsed.bankLSB = number;
        parsed.bankSelectGiven = true;
    }
    parsed.bank = -1;
    if (list->GetInt32("_midibankmsb", &number) == 0)
    {
        parsed.bank = number;
        parsed.bankSelectGiven = true;
    }
    if (list->GetInt32("_bank", &number) == 0)
        parsed.bank = number;
    if (list->GetInt32("function", &number) == 0 && number >= 0)
    {
        parsed.function = number;
    }
    else
    {
        parsed.function = 0;
        if (record->tags != nullptr)
            record->tags->AddString("function", "0");
    }

    auto* instrument = new (std::nothrow) Instrument();
    if (instrument == nullptr)
        return DB_SKIP_RECORD;
    instrument->CopyAllSettings(parsed);
    instrument->channel = &channel_1_by_default;
    instrument->port = &default_midi_port;
    instrument->record = record;
    DeleteRecordObject(record);
    record->object = instrument;
    record->name = instrument->name;
    return 0;
}

void InstrumentDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    delete StoredInstrument(record);
    record->object = nullptr;
}

int32_t InstrumentDB::LoadInstrument(const char* path)
{
    return AddDBFile_MultipleRecords(InstrumentPath(), path, 0);
}

Instrument* InstrumentDB::GetRecordObject(Record2* record) const
{
    Instrument* instrument = HoldsRecord(record) ? StoredInstrument(record) : nullptr;
    return instrument != nullptr ? instrument : &SharedEmptyInstrument();
}

PString InstrumentDB::TopLevelGroupName(const Record2* record) const
{
    if (record == nullptr)
        return PString();
    const char* path = FindFileOrFolder(record->fil);
    if (path == nullptr)
        return PString();
    const char* slash = std::strrchr(path, '/');
    PString name(slash != nullptr ? slash + 1 : path);
    const int dot = name.LocateLastChar('.');
    if (dot >= 0)
        name.SetText(name.String(), dot);
    return name;
}

Instrument* InstrumentDB::FindInstrumentInGroup(const char* group, const char* name) const
{
    if (group != nullptr && name != nullptr)
    {
        if (Record2* record = FindRecordByNameAndGroup(name, group, nullptr))
            return StoredInstrument(record);
    }
    const int count = CountPhysicalRecords();
    Record2* lastOfGroup = nullptr;
    for (int i = 0; i < count; i++)
    {
        Record2* record = PhysicalRecordAt(i);
        if (group == nullptr)
        {
            if (name == nullptr || record->name == name)
                return StoredInstrument(record);
            continue;
        }
        if (TopLevelGroupName(record) != group)
            continue;
        if (name != nullptr)
        {
            if (record->name == name)
                return StoredInstrument(record);
            continue;
        }
        // A preset that names a plug-in state file is a poor first choice.
        const Instrument* instrument = StoredInstrument(record);
        if (instrument != nullptr && instrument->stateFile.Length() == 0)
            return StoredInstrument(record);
        lastOfGroup = record;
    }
    return StoredInstrument(lastOfGroup);
}

Instrument* InstrumentDB::GetDefaultInstrument() const
{
    Instrument* instrument = nullptr;
    if (vst_mode.load(std::memory_order_relaxed))
    {
        instrument = FindInstrumentInGroup(kHostGroup, nullptr);
    }
    else
    {
        instrument = FindInstrumentInGroup(kDefaultPianoGroup, kDefaultPianoName);
        if (instrument == nullptr)
            instrument = FindInstrumentInGroup(kGMGroup, kGMPianoName);
    }
    if (instrument == nullptr && CountPhysicalRecords() > 0)
        instrument = StoredInstrument(PhysicalRecordAt(0));
    return instrument;
}

int InstrumentDB::CountSoundFontPresets(const Instrument* instrument) const
{
    if (instrument == nullptr || !HoldsRecord(instrument->record))
        return 0;
    if (instrument->record->position < 0)
        return 1;
    return CountRecordsInTheSameFile(FindFileOrFolder(instrument->record->fil));
}
