/*
 * Keeps the instrument presets as database records, each holding an Instrument object, and turns
 * them to and from the text lines of library files. The constructor adds one built-in preset, and
 * loading then hands library files to the base reader, which calls back into ReadRecord; the
 * destructor writes everything out before it frees anything. A preset's top-level group is never
 * stored: it is cut from the path of the file its record names, so each group query compares path
 * text. Plug-in settings lines are kept apart from the records and written back ahead of the
 * presets that need them. Look-ups by program or default fall back step by step, ending at the
 * first record, while one by group and index resumes from a shared scan position.
 */
#include "InstrumentDB.h"

#include "DatabaseErrors.h"
#include "Instrument.h"
#include "PFile.h"
#include "PropertyList.h"
#include "Record2.h"
#include "TagList.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

// The destructor sets this back to null when it points at the database being destroyed, so test it
// before use during shutdown.
InstrumentDB* instrument_database = nullptr;
// Decides which presets GetDefaultInstrument tries first. It is read with relaxed order, so
// setting it publishes no other data to the reading thread.
std::atomic<bool> vst_mode{false};

namespace
{
// Group names that look like file names keep their inner extension, because only the last one is
// cut: a library "RODeror.uv2.taINST" forms the group "RODeror.uv2".
constexpr const char* kDefaultPianoGroup = "RODeror.uv2";
constexpr const char* kDefaultPianoName = "Piano";
constexpr const char* kGMGroup = "GeneralMIDI";
constexpr const char* kGMPercussionGroup = "GeneralMIDIPercussion";
constexpr const char* kGMPianoName = "Acoustic Piano";
constexpr const char* kGMPercussionName = "Side Stick";
constexpr const char* kVSTOutputGroup = "VST Output";
constexpr const char* kGMSoundFontGroup = "General GS.sf2";
constexpr const char* kLibrarySuffix = ".taINST";
// Must equal the length of kLibrarySuffix. ReadRecord cuts this many characters from a library
// path to get the SoundFont's path.
constexpr int kLibrarySuffixLength = 7;
// A SoundFont with this many presets covers General MIDI's programs.
constexpr int kGMPresetCount = 128;
// Flags the instrument readers pass; the base gives them no meaning.
constexpr DatabaseFlags kInstrumentReadFlags = 3;

// clang-format off
const char* const kGMProgramNames[128] = {
    "Acoustic Piano", "Bright Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi", "Celesta", "Glockenspiel",
    "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bell", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church organ", "Reed organ", "Accordion",
    "Harmonica", "Tango Accordion", "Nylon Guitar", "Steel Guitar", "Jazz Guitar",
    "Clean Guitar", "Muted Guitar", "Overdriven Guitar", "Distortion Guitar",
    "Guitar harmonics", "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)",
    "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin",
    "Viola", "Cello", "Double bass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp",
    "Timpani", "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2",
    "Voice Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit", "Trumpet", "Trombone", "Tuba",
    "Muted Trumpet", "French horn", "Brass Section", "Synth Brass 1", "Synth Brass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon",
    "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi",
    "Whistle", "Ocarina", "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)",
    "Lead 4 (chiff)", "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)",
    "Lead 8 (bass + lead)", "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)",
    "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar", "Banjo",
    "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo Bells",
    "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring",
    "Helicopter", "Applause", "Gunshot"};
// clang-format on

// The keys the writer writes itself; every other key of a line stays in the
// record's tags and is written back after them.
const char* const kInternalTags[] = {"name",         "kind",         "_program",    "category",
                                     "function",     "_chord",       "_lowestnote", "_highestnote",
                                     "_polyphony",   "_bending",     "_wave",       "_envlength",
                                     "_file",        "_chunk",       "_chunkchn",   "_bank",
                                     "_midibankmsb", "_midibanklsb", "_note"};

// What GetRecordObject returns when it has no instrument to give. There is a single object for all
// callers, so a change made through it shows up in later results.
Instrument& SharedEmptyInstrument()
{
    static Instrument empty;
    return empty;
}

// The path's last component after either separator, for names read from
// files made on either system.
const char* AfterLastSeparator(const char* path)
{
    // A backslash decides first, wherever it stands: "/x/a\b" gives "b". Only a path without one
    // is split at its last '/'. The result points into the argument and lives as long as it does.
    const char* backslash = std::strrchr(path, '\\');
    if (backslash != nullptr)
        return backslash + 1;
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Tells a path from a bare file name. ReadRecord uses it to choose between a SoundFont path taken
// as written and one derived from the library file.
bool HasSeparator(const char* path)
{
    return std::strchr(path, '\\') != nullptr || std::strchr(path, '/') != nullptr;
}

// The top-level group of a library path: the text after its last '/', up to
// its last '.'. Returns the start and sets length; no copy, since the group
// scans compare it once per record.
const char* GroupOfPath(const char* path, size_t& length)
{
    // A null path counts as an empty group name, so records whose file is unknown match a search
    // for "".
    if (path == nullptr)
    {
        length = 0;
        return "";
    }
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    // "/lib/General GS.sf2.taINST" gives the start of "General GS.sf2" and the length 14. The text
    // runs on after that length, so callers must compare or copy by length and not treat it as a
    // whole string. A name without a dot is taken whole.
    length = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    return name;
}

// The words written as a preset's kind. A plug-in preset with a state file gets the CHUNK form,
// and every kind without a case of its own, audio included, is written as "MIDI".
const char* KindName(const Instrument& instrument)
{
    const bool chunk = instrument.stateFile.Length() > 0;
    switch (instrument.kind)
    {
    case kInstrumentVSTi:
        return chunk ? "VSTICHUNK" : "VSTI";
    case kInstrumentSF2:
        return "SF2";
    case kInstrumentVST3:
        return chunk ? "VST3CHUNK" : "VST3";
    default:
        return "MIDI";
    }
}

// The memory that lets FindInstrumentInGroup(group, n + 1) go on where the
// call for n stopped. The database and its record count are part of it, so
// that another database, or one that gained or lost records, is scanned
// from the start.
struct GroupScanMemory
{
    const InstrumentDB* db = nullptr;
    int recordCount = -1;
    PString group;
    int n = -1;
    // Physical index of the record found last. Its -1 is what marks the memory as empty: a request
    // for n = 0 would otherwise match the initial n of -1 plus one.
    int index = -1;
};

// One memory serves all instrument databases, so even the const look-up by index changes shared
// state. Such look-ups need to run one at a time.
GroupScanMemory& ScanMemory()
{
    static GroupScanMemory memory;
    return memory;
}
} // namespace

const char* GetGMInstrumentName(int program)
{
    // Programs count from 0, so 0 is "Acoustic Piano" and 127 is "Gunshot". The -1 that ReadRecord
    // stores for a preset without a program ends here as "No PRG".
    if (program < 0 || program > 127)
        return "No PRG";
    return kGMProgramNames[program];
}

const char* GetFileNamePtr(const char* path)
{
    if (path == nullptr)
        return nullptr;
    return AfterLastSeparator(path);
}

const char* GetFileNamePtrOrNULLIfRelativePath(const char* path)
{
    // Unlike GetFileNamePtr, a bare name is refused: "a.sf2" gives null here and "a.sf2" there,
    // while "x/a.sf2" gives "a.sf2" from both.
    if (path == nullptr || !HasSeparator(path))
        return nullptr;
    return AfterLastSeparator(path);
}

vsti_settings::~vsti_settings()
{
    // The entry owns its property list. ReadRecord sets the pointer only after the list took the
    // text, and GetVSTiInfo hands it out without giving up ownership.
    delete settings;
}

InstrumentDB::InstrumentDB(const char* folder) : Database2(0)
{
    // Without a folder neither default is set, and ReaderBase then passes null to the reader in
    // place of a base path.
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
    // The flag makes WriteRecord pass over this preset, so it is made afresh by each constructor
    // and does not end up in a library file.
    record->flags = kRecordBuiltIn;
    record->position = 0;
    record->phgrp = -1;
    record->fil = AddFileOrFolder(kHostGroup);
    // Record and instrument point at each other. The record's side owns: DeleteRecordObject
    // deletes the instrument.
    host->record = record;
    AddRecord(record);
}

InstrumentDB::~InstrumentDB()
{
    // Writing comes first because WriteRecord needs both the records and the plug-in settings
    // freed below. Both calls must also stay in this body, since virtual calls made once the base
    // destructor runs no longer reach this class's overrides.
    WriteDatabase();
    RemoveAllRecords();
    for (vsti_settings* settings : m_vstiSettings)
        delete settings;
    m_vstiSettings.MakeEmpty();
    // A later database could be created at the same address with the same record count, and would
    // then pass the checks of a remembered scan that belonged to this one.
    ScanMemory() = GroupScanMemory();
    if (instrument_database == this)
        instrument_database = nullptr;
}

Instrument* InstrumentDB::StoredInstrument(const Record2* record) const
{
    // The cast is unchecked: any object stored in a record of this database has to be an
    // Instrument. A null record or an empty one gives null.
    return record != nullptr ? static_cast<Instrument*>(record->object) : nullptr;
}

// ---- Records ----

int InstrumentDB::ReadRecord(Record2* record, PropertyList* list)
{
    if (record == nullptr || list == nullptr)
        return DB_SKIP_RECORD;
    PString value;
    // A hosted plug-in's settings line names no preset. The first line per
    // plug-in file name is kept; its path is data, never loaded from here.
    if (list->GetString("vstiplugin", value) == 0)
    {
        const char* fileName = AfterLastSeparator(value.String());
        // The comparison ignores case, so a second line for "Synth.dll" is dropped when
        // "synth.dll" is already known.
        if (FindVSTi(fileName) == nullptr)
        {
            auto* settings = new (std::nothrow) vsti_settings();
            auto* line = new (std::nothrow) PropertyList();
            if (settings != nullptr && line != nullptr)
            {
                // The line's raw text is copied, not its parsed values, so WriteRecord can put it
                // back with every key it had, including those this class does not know.
                const char* start = list->GetLineStart();
                const char* end = list->GetLineEnd();
                settings->fileName = fileName;
                settings->fullPath = value;
                const char* library = FindFileOrFolder(record->fil);
                settings->libraryPath = library != nullptr ? library : "";
                if (line->AddRawText(PString(start, static_cast<int>(end - start)).String()) == 0)
                {
                    // Ownership moves in two steps, and each local is cleared as it is handed on.
                    // The deletes below then free only what was not kept: nothing on success, both
                    // objects after a failed allocation or parse.
                    settings->settings = line;
                    line = nullptr;
                    m_vstiSettings.AddItem(settings);
                    settings = nullptr;
                }
            }
            delete line;
            delete settings;
        }
        return DB_SKIP_RECORD;
    }
    // The base reads its part before the instrument is parsed, and any status other than 0 from it
    // is passed on with the record's object untouched.
    const int status = Database2::ReadRecord(record, list);
    if (status != 0)
        return status;

    // Parsed into a local; the record receives it only when the line is good.
    Instrument parsed;
    // A line without a name ends the reading of the file, whereas most incomplete SoundFont lines
    // further down cost only their own record.
    if (list->GetString("name", parsed.name) != 0)
        return DB_STOP_READING;

    PString kind;
    // Only the kinds tested here have an effect. Any other word, or no kind at all, leaves the
    // kind that a new Instrument starts with.
    if (list->GetString("kind", kind) == 0)
    {
        // Hosted VST presets cannot be read: their file ends here.
        if (kind == "VSTI" || kind == "VSTICHUNK")
            return DB_STOP_READING;
        if (kind == "SF2")
        {
            PString fileValue;
            if (list->GetString("_file", fileValue) != 0)
                return DB_SKIP_RECORD;
            const char* text = fileValue.String();
            if (HasSeparator(text))
            {
                parsed.file = fileValue;
                parsed.soundFontFileName = AfterLastSeparator(text);
            }
            else
            {
                // A bare name: the SoundFont lies beside its library file,
                // which is named after it plus ".taINST".
                const char* library = FindFileOrFolder(record->fil);
                if (library == nullptr || !HasSeparator(library))
                    return DB_SKIP_RECORD;
                const int length = static_cast<int>(std::strlen(library));
                // The path must be longer than the suffix, or the length passed to SetText would
                // be zero or negative. With "/lib/Foo.sf2.taINST", 19 characters less 7 leave the
                // first 12, "/lib/Foo.sf2".
                if (length <= kLibrarySuffixLength)
                    return DB_SKIP_RECORD;
                parsed.file.SetText(library, length - kLibrarySuffixLength);
                parsed.soundFontFileName = fileValue;
            }
            parsed.kind = kInstrumentSF2;
        }
    }

    int number = 0;
    // Set only by the two MIDI bank keys, not by "_bank". WriteRecord relies on it to write the
    // bank pair of a VSTi preset only when it was given.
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
    // Read last so that it wins over "_midibankmsb": a line with _midibankmsb=1 and _bank=128 ends
    // with bank 128, and bankSelectGiven stays true from the first key.
    if (list->GetInt32("_bank", &number) == 0)
        parsed.bank = number;
    if (list->GetInt32("function", &number) == 0 && number >= 0)
    {
        parsed.function = number;
    }
    else
    {
        // A missing or negative function becomes 0, and the tags receive that default too.
        // WriteRecord strips the tag again before saving, since it writes the field itself.
        parsed.function = 0;
        if (record->tags != nullptr)
            record->tags->AddString("function", "0");
    }

    auto* instrument = new (std::nothrow) Instrument();
    if (instrument == nullptr)
        return DB_SKIP_RECORD;
    // The pointers to the default channel and port and the link to the record are set after this
    // copy, so whatever the copy brings along cannot replace them.
    instrument->CopyAllSettings(parsed);
    instrument->channel = &channel_1_by_default;
    instrument->port = &default_midi_port;
    instrument->record = record;
    // The old instrument goes only once its replacement is complete, so a failed read leaves the
    // record usable. Pointers to the old instrument are invalid from here on.
    DeleteRecordObject(record);
    record->object = instrument;
    record->name = instrument->name;
    return 0;
}

int InstrumentDB::WriteRecord(Record2* record, PropertyList* list)
{
    if (record == nullptr || list == nullptr)
        return DB_NO_RECORD_WRITER;
    // Reports success with nothing written.
    if (record->IsBuiltIn())
        return 0;
    // A record without an instrument is still saved, with its name, group and tags, so that it is
    // not lost from the file.
    const Instrument* instrument = StoredInstrument(record);
    if (instrument == nullptr)
    {
        list->AddString("name", record->name.String());
    }
    else
    {
        const bool plugin =
            instrument->kind == kInstrumentVSTi || instrument->kind == kInstrumentVST3;
        // One settings line per file, before its first plug-in preset, so
        // that the reader meets the plug-in before the presets that use it.
        if (plugin && !PerFileFlag())
        {
            // Plug-in presets keep the plug-in's file name in soundFontFileName; that name is the
            // key into the settings list.
            const vsti_settings* settings = FindVSTi(instrument->soundFontFileName.String());
            if (settings != nullptr && settings->settings != nullptr)
            {
                list->AddRawText(settings->settings->Text());
                list->AddNewline();
                // Set only after a settings line was really written. A preset whose plug-in has no
                // stored settings leaves the flag clear, and the next plug-in preset of the file
                // tries again.
                SetPerFileFlag(true);
            }
        }
        list->AddString("name", instrument->name.String());
        if (instrument->kind == kInstrumentSF2)
            list->AddString("_file", instrument->file.String());
        list->AddString("kind", KindName(*instrument));
        if (plugin && instrument->stateFile.Length() > 0)
        {
            list->AddString("_chunk", instrument->stateFile.String());
            list->AddInt32("_chunkchn", instrument->stateChannel);
        }
        list->AddInt32("_program", instrument->program);
        // The two forms are not interchangeable when read back: "_bank" leaves bankSelectGiven
        // false, while the MIDI bank keys set it.
        if (instrument->kind == kInstrumentSF2)
        {
            list->AddInt32("_bank", instrument->bank);
        }
        else if (instrument->kind == kInstrumentVSTi && instrument->bankSelectGiven)
        {
            list->AddInt32("_midibankmsb", instrument->bank);
            list->AddInt32("_midibanklsb", instrument->bankLSB);
        }
        list->AddInt32("function", instrument->function);
    }
    if (record->tags != nullptr)
    {
        // This edits the record's own tags, not a copy, and has to happen before the base call at
        // the end. The keys written above would otherwise stand in the line a second time.
        RemoveInternalTags(record->tags);
        // The group is written from the record; a group tag left in the
        // tags would come back a second time on every save.
        for (const char* key : {"group2", "group"})
        {
            while (record->tags->FindExactTagIndex(key) >= 0)
                record->tags->RemoveTag(key);
        }
    }
    const char* group = RecordPhysicalOrVirtualGroup(record);
    if (group != nullptr && group[0] != '\0')
        list->AddString("group2", group);
    Database2::WriteRecord(record, list);
    return 0;
}

void InstrumentDB::WriteHeaderComments(PropertyList* list)
{
    if (list == nullptr)
        return;
    list->AddComment("Instrument Presets");
    list->AddComment("format: _name=<name>; kind=<MIDI|VSTI|VST3|SF2>; _program=<prg>; "
                     "category=<cat>; function=<fn>;");
}

void InstrumentDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    // Clearing the pointer afterwards makes a second call harmless. Every Instrument pointer
    // handed out for this record dangles from here.
    delete StoredInstrument(record);
    record->object = nullptr;
}

// Answers the token "instkind" with a number per kind: 1 for MIDI, 2 for SF2, 4 for VSTi, 8 for
// audio. They are distinct bits, so one mask can select several kinds; a kind without a case gives
// "0". True means the token was recognised, even when out is null or has no room.
bool InstrumentDB::SynthesizeToken(Record2* record, const char* token, char* out, int outSize)
{
    const Instrument* instrument = StoredInstrument(record);
    if (instrument == nullptr || token == nullptr || std::strcmp(token, "instkind") != 0)
        return false;
    const char* value = "0";
    switch (instrument->kind)
    {
    case kInstrumentMIDI:
        value = "1";
        break;
    case kInstrumentVSTi:
        value = "4";
        break;
    case kInstrumentSF2:
        value = "2";
        break;
    case kInstrumentAudio:
        value = "8";
        break;
    default:
        break;
    }
    if (out != nullptr && outSize > 0)
        std::snprintf(out, static_cast<size_t>(outSize), "%s", value);
    return true;
}

void InstrumentDB::RemoveInternalTags(TagList* tags)
{
    if (tags == nullptr)
        return;
    for (const char* key : kInternalTags)
    {
        // Repeated because a key can stand in the tags more than once and the index test only
        // tells whether one is left.
        while (tags->FindExactTagIndex(key) >= 0)
            tags->RemoveTag(key);
    }
}

// Puts the instrument's current values into the record's tags, with the same choice of keys as
// WriteRecord. A key added to one belongs in the other, and in kInternalTags as well, or it would
// be saved twice.
void InstrumentDB::UpdateInternalTags(Record2* record)
{
    const Instrument* instrument = StoredInstrument(record);
    if (instrument == nullptr)
        return;
    if (record->tags == nullptr)
    {
        record->tags = new (std::nothrow) TagList();
        if (record->tags == nullptr)
            return;
    }
    TagList* tags = record->tags;
    const bool plugin = instrument->kind == kInstrumentVSTi || instrument->kind == kInstrumentVST3;
    tags->AddString("name", instrument->name.String());
    if (instrument->kind == kInstrumentSF2)
        tags->AddString("_file", instrument->file.String());
    tags->AddString("kind", KindName(*instrument));
    if (plugin && instrument->stateFile.Length() > 0)
    {
        tags->AddString("_chunk", instrument->stateFile.String());
        tags->AddInt32("_chunkchn", instrument->stateChannel);
    }
    tags->AddInt32("_program", instrument->program);
    if (instrument->kind == kInstrumentSF2)
    {
        tags->AddInt32("_bank", instrument->bank);
    }
    else if (instrument->kind == kInstrumentVSTi && instrument->bankSelectGiven)
    {
        tags->AddInt32("_midibankmsb", instrument->bank);
        tags->AddInt32("_midibanklsb", instrument->bankLSB);
    }
    tags->AddInt32("function", instrument->function);
}

Instrument* InstrumentDB::GetRecordObject(Record2* record) const
{
    // Membership is asked before the record is read, so a null pointer or a record of another
    // database ends at the shared empty instrument.
    Instrument* instrument = HoldsRecord(record) ? StoredInstrument(record) : nullptr;
    return instrument != nullptr ? instrument : &SharedEmptyInstrument();
}

// ---- Top-level groups ----

namespace
{
bool InGroup(const Database2& db, const Record2* record, const char* group, size_t groupLength)
{
    size_t length = 0;
    const char* name = GroupOfPath(db.FindFileOrFolder(record->fil), length);
    // The comparison is exact and respects case. Testing the lengths first keeps "General" (7)
    // from matching "GeneralMIDI" (11) and keeps memcmp within both texts.
    return length == groupLength && std::memcmp(name, group, length) == 0;
}
} // namespace

PString InstrumentDB::TopLevelGroupName(const Record2* record) const
{
    if (record == nullptr)
        return PString();
    size_t length = 0;
    const char* name = GroupOfPath(FindFileOrFolder(record->fil), length);
    // Copied with its length because the group name inside the path is not terminated where it
    // ends.
    return PString(name, static_cast<int>(length));
}

int InstrumentDB::CountTopLevelGroups()
{
    const int count = CountPhysicalRecords();
    // The record count is the only sign of change that triggers a rebuild. The cache holds file
    // indices in order of first appearance: records with files 2, 2, 5, 2 give the groups 2 and 5.
    // Two files whose paths yield the same name count as two groups.
    if (count != m_groupCacheRecords)
    {
        m_groupCache.MakeEmpty();
        for (int i = 0; i < count; i++)
        {
            const int32_t file = PhysicalRecordAt(i)->fil;
            bool known = false;
            for (int32_t cached : m_groupCache)
            {
                if (cached == file)
                {
                    known = true;
                    break;
                }
            }
            if (!known)
                m_groupCache.AddItem(file);
        }
        m_groupCacheRecords = count;
    }
    return m_groupCache.CountItems();
}

PString InstrumentDB::TopLevelGroupName(int index)
{
    const int count = CountTopLevelGroups();
    if (index < 0 || count == 0)
        return PString();
    // An index past the end gives the last group: with 3 groups, index 7 reads group 2. Only a
    // negative index or an empty database gives an empty name.
    if (index >= count)
        index = count - 1;
    size_t length = 0;
    const char* name = GroupOfPath(FindFileOrFolder(m_groupCache.ItemAt(index)), length);
    return PString(name, static_cast<int>(length));
}

int InstrumentDB::CountPresets(const char* group) const
{
    if (group == nullptr)
        return 0;
    const size_t groupLength = std::strlen(group);
    int presets = 0;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        if (InGroup(*this, PhysicalRecordAt(i), group, groupLength))
            presets++;
    }
    return presets;
}

// ---- Look-ups ----

Instrument* InstrumentDB::FindInstrumentInGroup(const char* group, const char* name) const
{
    if (group != nullptr && name != nullptr)
    {
        // The base's own look-up goes first. The scan below catches presets whose group exists
        // only as part of their file's path.
        if (Record2* record = FindRecordByNameAndGroup(name, group, nullptr))
            return StoredInstrument(record);
    }
    const int count = CountPhysicalRecords();
    const size_t groupLength = group != nullptr ? std::strlen(group) : 0;
    Record2* lastOfGroup = nullptr;
    for (int i = 0; i < count; i++)
    {
        Record2* record = PhysicalRecordAt(i);
        // Without a group the first record of that name is taken, and without a name as well
        // simply the first record.
        if (group == nullptr)
        {
            if (name == nullptr || record->name == name)
                return StoredInstrument(record);
            continue;
        }
        if (!InGroup(*this, record, group, groupLength))
            continue;
        if (name != nullptr)
        {
            if (record->name == name)
                return StoredInstrument(record);
            continue;
        }
        // A preset that names a plug-in state is a poor first choice.
        const Instrument* instrument = StoredInstrument(record);
        if (instrument != nullptr && instrument->stateFile.Length() == 0)
            return StoredInstrument(record);
        // Reached only when no name was asked for. If all presets of the group carry a state file,
        // the last of them is returned; if the group has no records this stays null and so does
        // the result.
        lastOfGroup = record;
    }
    return StoredInstrument(lastOfGroup);
}

Instrument* InstrumentDB::FindInstrumentInGroup(const char* group, int n, Record2** outRecord) const
{
    GroupScanMemory& memory = ScanMemory();
    if (group == nullptr)
    {
        if (outRecord != nullptr)
            *outRecord = nullptr;
        return nullptr;
    }
    const int count = CountPhysicalRecords();
    const size_t groupLength = std::strlen(group);
    int start = 0;
    int counted = 0;
    // Asking for n = 0, 1, 2 and so on costs one pass over the records in total. If n = 4 was
    // found at index 20, a request for 5 starts at index 21 with 5 already counted. Any mismatch
    // falls back to a scan from the start.
    if (memory.db == this && memory.recordCount == count && n == memory.n + 1 &&
        memory.index >= 0 && memory.index < count && memory.group == group)
    {
        start = memory.index + 1;
        counted = n;
    }
    for (int i = start; i < count; i++)
    {
        Record2* record = PhysicalRecordAt(i);
        if (!InGroup(*this, record, group, groupLength))
            continue;
        // A negative n never equals the count, so it runs through to the miss below.
        if (counted == n)
        {
            memory.db = this;
            memory.recordCount = count;
            memory.group = group;
            memory.n = n;
            memory.index = i;
            if (outRecord != nullptr)
                *outRecord = record;
            return StoredInstrument(record);
        }
        counted++;
    }
    // A miss forgets the position, so the next request starts from the first record.
    memory = GroupScanMemory();
    if (outRecord != nullptr)
        *outRecord = nullptr;
    return nullptr;
}

Instrument* InstrumentDB::GetDefaultInstrument() const
{
    Instrument* instrument = nullptr;
    // In this mode the host preset is the default. Otherwise the named piano is preferred, then
    // the General MIDI one.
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
    // Last resort when the preferred groups are not loaded. The result can still be null, for an
    // empty database or a first record without an instrument.
    if (instrument == nullptr && CountPhysicalRecords() > 0)
        instrument = StoredInstrument(PhysicalRecordAt(0));
    return instrument;
}

void InstrumentDB::SetupAsDefaultInstrument(Instrument* instrument) const
{
    const Instrument* source = GetDefaultInstrument();
    // Copying an instrument onto itself is avoided. With no default available the target keeps its
    // settings.
    if (instrument == nullptr || source == nullptr || source == instrument)
        return;
    instrument->CopyAllSettings(*source);
}

namespace
{
// The first instrument of a group that passes the test, or null.
template <class Test> Instrument* FirstOfGroup(const InstrumentDB& db, const char* group, Test test)
{
    if (group == nullptr)
        return nullptr;
    const size_t groupLength = std::strlen(group);
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        Record2* record = db.PhysicalRecordAt(i);
        auto* instrument = static_cast<Instrument*>(record->object);
        // Records without an instrument are passed over, so the test can take a reference. The
        // null check has to stay ahead of it.
        if (instrument != nullptr && InGroup(db, record, group, groupLength) && test(*instrument))
            return instrument;
    }
    return nullptr;
}

// What every program look-up ends with: the first record's instrument, or
// null for an empty database.
Instrument* OrFirstRecord(const InstrumentDB& db, Instrument* found)
{
    if (found != nullptr || db.CountPhysicalRecords() == 0)
        return found;
    return static_cast<Instrument*>(db.PhysicalRecordAt(0)->object);
}
} // namespace

Instrument* InstrumentDB::GetGMInstrumentByProgram(int program) const
{
    // The exact program is tried first, then the group's piano, then the first record, so a caller
    // gets a substitute sound for a program the library lacks.
    Instrument* found = FirstOfGroup(*this, kGMGroup,
                                     [program](const Instrument& instrument)
                                     { return instrument.program == program; });
    if (found == nullptr)
        found = FindInstrumentInGroup(kGMGroup, kGMPianoName);
    return OrFirstRecord(*this, found);
}

void InstrumentDB::GetGMInstrumentByProgramFast(int program, Instrument* instrument) const
{
    if (instrument == nullptr)
        return;
    // No search takes place: the caller's object is filled from the name table. Fields not set
    // here, such as file and stateFile, keep their earlier values, so a reused object carries them
    // over.
    instrument->kind = kInstrumentMIDI;
    instrument->program = program;
    instrument->bank = -1;
    instrument->bankLSB = -1;
    instrument->name = GetGMInstrumentName(program);
}

Instrument* InstrumentDB::GetGMPercussionInstrumentByNote(int /*note*/) const
{
    // The note plays no part in the choice; all notes get the same preset.
    return OrFirstRecord(*this, FindInstrumentInGroup(kGMPercussionGroup, kGMPercussionName));
}

Instrument* InstrumentDB::GetSF2InstrumentByProgram(int program, const char* group) const
{
    Instrument* found = FirstOfGroup(*this, group,
                                     [program](const Instrument& instrument)
                                     { return instrument.program == program; });
    // If the program is missing, the first preset of the SoundFont is used. A null group finds
    // nothing in either search and ends at the first record.
    if (found == nullptr)
        found = FirstOfGroup(*this, group, [](const Instrument&) { return true; });
    return OrFirstRecord(*this, found);
}

Instrument* InstrumentDB::GetSF2PercussionInstrumentByProgram(const char* group) const
{
    // SoundFonts keep their percussion kits in bank 128. The low bank may be 0 or the -1 that
    // stands for not set; a higher one is turned down.
    Instrument* found = FirstOfGroup(*this, group,
                                     [](const Instrument& instrument)
                                     { return instrument.bank == 128 && instrument.bankLSB <= 0; });
    if (found == nullptr)
        found = FindInstrumentInGroup(kGMPercussionGroup, kGMPercussionName);
    return OrFirstRecord(*this, found);
}

Instrument* InstrumentDB::GetVSTOutputInstrument(bool /*flag*/) const
{
    return OrFirstRecord(
        *this, FirstOfGroup(*this, kVSTOutputGroup, [](const Instrument&) { return true; }));
}

PString InstrumentDB::SuggestGMSoundfont() const
{
    if (FindInstrumentInGroup(kGMSoundFontGroup, nullptr) != nullptr)
        return PString(kGMSoundFontGroup);
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        Record2* record = PhysicalRecordAt(i);
        const Instrument* instrument = StoredInstrument(record);
        // Positions count from 0, so a record at 127 shows that its library holds at least 128
        // presets. Whether they follow the General MIDI order is not examined.
        if (instrument != nullptr && instrument->kind == kInstrumentSF2 &&
            record->position == kGMPresetCount - 1)
            return TopLevelGroupName(record);
    }
    return PString();
}

int InstrumentDB::CountSoundFontPresets(const Instrument* instrument) const
{
    // The record link is checked against this database before it is followed, since an instrument
    // may have no record or one that belongs elsewhere.
    if (instrument == nullptr || !HoldsRecord(instrument->record))
        return 0;
    // A negative position is counted as a single preset, without asking how many records share its
    // file.
    if (instrument->record->position < 0)
        return 1;
    return CountRecordsInTheSameFile(FindFileOrFolder(instrument->record->fil));
}

// ---- Loading ----

namespace
{
// The preset list of a SoundFont: path.taINST beside it, else the file of
// that name in the database's folder. Empty when neither exists.
PString SoundFontLibrary(const char* path, const char* folder)
{
    if (path == nullptr || path[0] == '\0')
        return PString();
    // For "/sf/Foo.sf2" this tries "/sf/Foo.sf2.taINST" and then "Foo.sf2.taINST" in the
    // database's folder. The suffix is added to the full name, which ReadRecord relies on when it
    // cuts it off again.
    PString beside(path);
    beside += kLibrarySuffix;
    if (PFile::FileExists(beside.String()))
        return beside;
    if (folder == nullptr || folder[0] == '\0')
        return PString();
    PString inFolder(folder);
    inFolder += "/";
    inFolder += GetFileNamePtr(path);
    inFolder += kLibrarySuffix;
    return PFile::FileExists(inFolder.String()) ? inFolder : PString();
}
} // namespace

const char* InstrumentDB::ReaderBase() const
{
    // Without a folder the reader would make the first library file read
    // the place for new records.
    const char* folder = InstrumentPath();
    return folder[0] != '\0' ? folder : nullptr;
}

void InstrumentDB::Regroup(bool regroup)
{
    // Regrouping and rebuilding belong to the list panel, which does not
    // exist yet: without one there is nothing to do.
    if (!regroup || ListPanel() == nullptr)
        return;
}

bool InstrumentDB::LoadSoundfont(const char* path, bool regroup)
{
    // A SoundFont is a file, or a folder of samples.
    if (path == nullptr || (!PFile::FileExists(path) && !PFile::PathExists(path)))
        return false;
    const PString library = SoundFontLibrary(path, InstrumentPath());
    if (library.Length() == 0)
        return false;
    // The reader's result is not passed on: true means that a preset list was found and handed
    // over, not how many presets it gave. The SoundFont itself is not opened here.
    AddDBFile_MultipleRecords(ReaderBase(), library.String(), kInstrumentReadFlags);
    Regroup(regroup);
    return true;
}

int32_t InstrumentDB::LoadInstrument(const char* path, bool regroup)
{
    // The path is that of the library file itself, with no search beside it or in the folder, and
    // the caller receives the reader's own result.
    const int32_t result = AddDBFile_MultipleRecords(ReaderBase(), path, kInstrumentReadFlags);
    Regroup(regroup);
    return result;
}

bool InstrumentDB::HasValidInstrumentFile(const char* path) const
{
    return SoundFontLibrary(path, InstrumentPath()).Length() > 0;
}

int InstrumentDB::RemoveSoundfont(const char* path)
{
    if (path != nullptr)
    {
        // Runs backwards because a removal moves the later records down; going forwards would skip
        // the one after each removed record.
        for (int i = CountPhysicalRecords() - 1; i >= 0; i--)
        {
            Record2* record = PhysicalRecordAt(i);
            const Instrument* instrument = StoredInstrument(record);
            // The path must equal the stored one character for character, so another spelling of
            // the same file removes nothing. The count returned covers all records left, not those
            // removed.
            if (instrument != nullptr && instrument->kind == kInstrumentSF2 &&
                instrument->file == path)
                RemoveRecordFromDB(record);
        }
    }
    return CountPhysicalRecords();
}

// ---- Hosted plug-ins ----

vsti_settings* InstrumentDB::FindVSTi(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (vsti_settings* settings : m_vstiSettings)
    {
        // Ignores case, so a preset finds its plug-in even when the two lines spell the file name
        // differently.
        if (strcasecmp(settings->fileName.String(), name) == 0)
            return settings;
    }
    return nullptr;
}

PropertyList* InstrumentDB::GetVSTiInfo(const char* name) const
{
    const vsti_settings* settings = FindVSTi(name);
    // The list still belongs to the settings entry, and entries are deleted together with the
    // database. Callers must neither delete it nor keep it longer than that.
    return settings != nullptr ? settings->settings : nullptr;
}

const char* InstrumentDB::GetVSTiFullPath(const char* name) const
{
    const vsti_settings* settings = FindVSTi(name);
    return settings != nullptr ? settings->fullPath.String() : nullptr;
}

const char* InstrumentDB::GetVSTitaINST(const char* name) const
{
    const vsti_settings* settings = FindVSTi(name);
    // The path of the library file that held the settings line, or an empty string when that file
    // was unknown at reading time. Null means that the plug-in itself is not known.
    return settings != nullptr ? settings->libraryPath.String() : nullptr;
}
