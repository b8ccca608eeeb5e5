/*
 * Reads articulation definitions from the files of a folder into records, writes them back and
 * fills menus from them. ReadRecord turns a line into an articulation and ties it by hash to a
 * controller set and an articulation set, whose names sit in two lists of namehash. The look-ups
 * and menus walk the records and compare those hashes. A controller set line acts on the lines
 * after it and the articulation sets are found as runs of records, so the order of lines and
 * records matters throughout.
 */
#include "ArticulationDB.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "BasicChord.h"
#include "DatabaseErrors.h"
#include "DatabaseSetup.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "PropertyList.h"
#include "Record2.h"
#include "TagList.h"

namespace
{

// The controller set in force while lines are read. Lines before the first
// "controllerset" of a file (or of a whole scan) belong to the set named
// last, in whichever database read it, so it outlives files and reloads.
PString& CurrentSet()
{
    // Local to the function, so it is built on first use, even by a database made while other
    // statics are still being set up.
    static PString name;
    return name;
}

uint32_t HashOf(const PString& text)
{
    // The look-ups match sets and articulations by this key alone, so two names with the same hash
    // count as one there.
    return static_cast<uint32_t>(hash_string(text));
}

const char* const kUnknown = "<unknown>";
const char* const kNotFound = "<not found>";

// "keyswitch": a note number, or a note name such as "C1" or "F#2".
int KeySwitchNote(const PString& text)
{
    const char* p = text.String();
    if (std::isdigit(static_cast<unsigned char>(p[0])))
        return static_cast<int>(std::strtol(p, nullptr, 10));
    return BasicChord::GetNote(p);
}

MenuEntry* AddEntry(MenuModel* menu, const char* label, const PMessage& message)
{
    return menu->AddItem(new (std::nothrow) MenuEntry(label, &message));
}

void AddNotAvailable(MenuModel* menu)
{
    // This drops the "None" entry too, so a caller must not touch its pointer to that entry
    // afterwards.
    menu->RemoveAllItems();
    MenuEntry* item = menu->AddItem(new (std::nothrow) MenuEntry("N/A"));
    if (item != nullptr)
        item->SetEnabled(false).SetMarked(true);
}

} // namespace

ArticulationDB::ArticulationDB(const char* folder) : Database2(kFlags)
{
    ScanDBFiles(folder, kPattern, kFlags);
    // Set after the scan, which may change the default path itself. Reload later scans whatever
    // path is set then.
    SetDefaultBasePathForNewRecords(folder, false);
    SetDefaultFileExtensionForNewRecords(kExtension);
}

ArticulationDB::~ArticulationDB()
{
    // Saving needs the records and both name lists, so it comes before Cleanup. It must also
    // happen here: in the base destructor WriteRecord would no longer be this class's.
    WriteDatabase();
    Cleanup();
    if (articulation_database == this)
        articulation_database = nullptr;
}

const PString& ArticulationDB::CurrentControllerSetName()
{
    return CurrentSet();
}

articulation* ArticulationDB::ArticulationOf(const Record2* record)
{
    // The object is untyped; the cast holds because ReadRecord stores nothing but an articulation
    // there. Callers need only one null test, for the record and its object together.
    return record != nullptr ? static_cast<articulation*>(record->object) : nullptr;
}

void ArticulationDB::Cleanup()
{
    RemoveAllRecords();
    m_controllerSets.MakeEmpty();
    m_articulationSets.MakeEmpty();
}

void ArticulationDB::Reload()
{
    // Nothing is saved first, so changes not yet written give way to what the files hold.
    Cleanup();
    // A copy: the scan may set the default path it is reading.
    const PString folder(DefaultBasePathForNewRecords());
    ScanDBFiles(folder.String(), kPattern, kFlags);
}

// ---- Record hooks ----

int ArticulationDB::ReadRecord(Record2* record, PropertyList* list)
{
    const int status = Database2::ReadRecord(record, list);
    if (status != 0)
        return status;

    PString text;
    if (list->GetString("controllerset", text) == 0)
    {
        // Such a line makes no record. It sets the name that the articulation lines after it are
        // filed under.
        CurrentSet() = text;
        // General MIDI is kept out of the list and so out of the menu; WriteRecord knows it by its
        // hash.
        if (text != kGeneralMIDI)
        {
            auto* set = new (std::nothrow) namehash;
            if (set != nullptr)
            {
                set->name = text;
                set->hash = HashOf(text);
                m_controllerSets.AddItem(set); // deletes it when the list cannot grow
            }
        }
        return DB_SKIP_RECORD;
    }
    PropertyList sub;
    if (list->GetSubList("controller", &sub) == 0)
        return DB_SKIP_RECORD;
    PString group;
    if (list->GetString("group", group) != 0)
        return DB_SKIP_RECORD;

    const namehash* set = nullptr;
    for (const namehash* candidate : m_articulationSets)
    {
        if (candidate != nullptr && candidate->name == group)
        {
            set = candidate;
            break;
        }
    }
    if (set == nullptr)
    {
        auto* added = new (std::nothrow) namehash;
        if (added == nullptr)
            return DB_SKIP_RECORD;
        added->name = group;
        added->hash = HashOf(group);
        const int before = m_articulationSets.CountItems();
        m_articulationSets.AddItem(added);
        // An unchanged count means that AddItem could not store the entry and has deleted it, so
        // added must not be used.
        if (m_articulationSets.CountItems() == before)
            return DB_SKIP_RECORD;
        set = added;
    }

    PString name;
    if (list->GetString("articulation", name) != 0)
        return DB_STOP_READING;
    auto* art = new (std::nothrow) articulation;
    if (art == nullptr)
        return DB_SKIP_RECORD;
    art->name = name;
    art->controllerSet = HashOf(CurrentSet());
    art->articulationSet = set->hash;
    // Four bytes from the top: key switch, key velocity, controller, controller value. Key switch
    // 36, velocity 100, controller 32 and value 5 give 0x24642005. All bits set stands for nothing
    // assigned, which WriteRecord tests by kNoKeySwitchBit and kNoControllerBit.
    art->value = 0xFFFFFFFFu;

    if (list->GetString("keyswitch", text) == 0)
    {
        // The mask keeps a negative note out of the other bytes; -1 becomes 0xFF, the same as no
        // key switch.
        const auto note = static_cast<uint32_t>(KeySwitchNote(text)) & 0xFF;
        art->value = (art->value & 0x00FFFFFFu) | note << articulation::kKeySwitchShift;
    }
    int velocity = -1;
    // A missing velocity, or one outside 0 to 127, falls back to the default. The byte is filled
    // even when the line has no key switch.
    if (list->GetInt32("keyvelocity", &velocity) != 0 || velocity < 0 || velocity > 127)
        velocity = articulation::kDefaultKeyVelocity;
    art->value = (art->value & 0xFF00FFFFu) | static_cast<uint32_t>(velocity)
                                                  << articulation::kKeyVelocityShift;
    int controller = 0;
    int controllerValue = 0;
    // Both keys are needed; with one alone the two low bytes stay 0xFF.
    if (list->GetInt32("ctrl", &controller) == 0 &&
        list->GetInt32("ctrlval", &controllerValue) == 0)
    {
        // Each is a byte; larger values keep their low byte rather than
        // spill into the key velocity.
        art->value = (art->value & 0xFFFF0000u) |
                     (static_cast<uint32_t>(controller) & 0xFF) << articulation::kControllerShift |
                     (static_cast<uint32_t>(controllerValue) & 0xFF);
    }

    // The record may already hold an articulation from an earlier read, which would leak if it
    // were just replaced.
    DeleteRecordObject(record);
    record->object = art;
    record->name = art->name;
    return 0;
}

int ArticulationDB::WriteRecord(Record2* record, PropertyList* list)
{
    const articulation* art = ArticulationOf(record);
    if (art == nullptr || list == nullptr)
        return DB_NO_RECORD_WRITER;
    // A file holds one controller set, that of its first record.
    if (!PerFileFlag())
    {
        // The set line goes ahead of the file's records because ReadRecord applies it to the lines
        // after it.
        const namehash* set = FindControllerSet(art->controllerSet);
        const char* setName = set != nullptr ? set->name.String() : kUnknown;
        // Never listed, but its articulations must come back under it.
        if (set == nullptr && art->controllerSet == HashOf(PString(kGeneralMIDI)))
            setName = kGeneralMIDI;
        list->AddString("controllerset", setName);
        list->AddNewline();
        SetPerFileFlag(true);
    }
    const namehash* group = FindArticulationSet(art->articulationSet);
    list->AddString("group", group != nullptr ? group->name.String() : kUnknown);
    list->AddString("articulation", art->name.String());
    TList<const char*> written;
    written.AddItem("group");
    written.AddItem("articulation");
    if ((art->value & articulation::kNoKeySwitchBit) == 0)
    {
        char note[16];
        // A note read as a name, such as "C1", goes out as a number, which KeySwitchNote
        // recognises by its first digit.
        std::snprintf(note, sizeof(note), "%u", art->value >> articulation::kKeySwitchShift);
        list->AddString("keyswitch", note);
        list->AddInt32("keyvelocity",
                       static_cast<int>(art->value >> articulation::kKeyVelocityShift & 0xFF));
        written.AddItem("keyswitch");
        written.AddItem("keyvelocity");
    }
    if ((art->value & articulation::kNoControllerBit) == 0)
    {
        list->AddInt32("ctrl",
                       static_cast<int>(art->value >> articulation::kControllerShift & 0xFF));
        list->AddInt32("ctrlval", static_cast<int>(art->value & 0xFF));
        written.AddItem("ctrl");
        written.AddItem("ctrlval");
    }
    // The rest of the line as it was read follows. The keys just written
    // are left out of it, so that a line does not grow by a copy of them on
    // every save until it no longer reads.
    if (record->tags != nullptr)
    {
        for (const char* key : written)
        {
            // Repeated, as a line can hold a key more than once. The tags are taken from the
            // record itself, not from a copy.
            while (record->tags->FindExactTagIndex(key) >= 0)
                record->tags->RemoveTag(key);
        }
    }
    Database2::WriteRecord(record, list);
    return 0;
}

void ArticulationDB::WriteHeaderComments(PropertyList* list)
{
    if (list != nullptr)
        list->AddComment(" Controller and articulation definitions");
}

void ArticulationDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    // Deleted through its real type so that the destructor runs and frees the name, which a void
    // pointer could not do. Clearing the pointer makes a second call do nothing.
    delete ArticulationOf(record);
    record->object = nullptr;
}

// ---- Look-ups ----

const namehash* ArticulationDB::FindControllerSet(uint32_t hash) const
{
    // The first entry with the hash wins. General MIDI gives null, since ReadRecord does not list
    // it.
    for (const namehash* set : m_controllerSets)
    {
        if (set != nullptr && set->hash == hash)
            return set;
    }
    return nullptr;
}

const namehash* ArticulationDB::FindArticulationSet(uint32_t hash) const
{
    for (const namehash* set : m_articulationSets)
    {
        if (set != nullptr && set->hash == hash)
            return set;
    }
    return nullptr;
}

bool ArticulationDB::GetNthControllerSet(int n, PString& name, unsigned int* key) const
{
    const namehash* set = n >= 0 ? m_controllerSets.ItemAt(n) : nullptr;
    if (set == nullptr)
        return false;
    name = set->name;
    if (key != nullptr)
        *key = set->hash;
    return true;
}

// The articulation sets of a controller set are the runs of its records (in
// record order) with one articulation set key; a set that comes back after
// another counts again. The first run starts against key 0.
bool ArticulationDB::NthArticulationSetKey(int n, unsigned int controllerSet, uint32_t* key) const
{
    if (n < 0)
        return false;
    uint32_t previous = 0;
    int run = -1;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        const articulation* art = ArticulationOf(PhysicalRecordAt(i));
        if (art == nullptr || art->controllerSet != controllerSet)
            continue;
        // With the keys 7, 7, 9, 7 the runs start at the first, third and fourth record, so n = 2
        // gives 7 again. Records of other controller sets in between do not end a run.
        if (art->articulationSet != previous)
        {
            previous = art->articulationSet;
            if (++run == n)
            {
                *key = previous;
                return true;
            }
        }
    }
    return false;
}

bool ArticulationDB::GetNthArticulationSet(int n, unsigned int controllerSet, PString& name,
                                           unsigned int* key) const
{
    uint32_t found = 0;
    if (!NthArticulationSetKey(n, controllerSet, &found))
        return false;
    const namehash* set = FindArticulationSet(found);
    // A key without a listed name still counts as found, so that the numbering agrees with the
    // runs.
    name = set != nullptr ? set->name.String() : kNotFound;
    if (key != nullptr)
        *key = found;
    return true;
}

bool ArticulationDB::GetNthArticulation(int n, unsigned int controllerSet,
                                        unsigned int articulationSet, PString& name,
                                        unsigned int* hash, unsigned int* value) const
{
    if (n < 0)
        return false;
    int seen = 0;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        const articulation* art = ArticulationOf(PhysicalRecordAt(i));
        if (art == nullptr || art->controllerSet != controllerSet ||
            art->articulationSet != articulationSet)
            continue;
        if (seen++ < n)
            continue;
        name = art->name;
        if (hash != nullptr)
            *hash = HashOf(art->name);
        if (value != nullptr)
            *value = art->value;
        return true;
    }
    return false;
}

const char* ArticulationDB::GetArticulationName(unsigned int controllerSet,
                                                unsigned int articulationSet,
                                                unsigned int hash) const
{
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        const Record2* record = PhysicalRecordAt(i);
        const articulation* art = ArticulationOf(record);
        // The hash is the one that GetNthArticulation and the "artihash" of the menu give. The
        // text returned belongs to the articulation and goes with it, for instance in Reload.
        if (art != nullptr && art->controllerSet == controllerSet &&
            art->articulationSet == articulationSet && HashOf(record->name) == hash)
            return art->name.String();
    }
    return nullptr;
}

// ---- Menus ----

void ArticulationDB::PrepareControllerSetMenu(MenuModel* menu, unsigned int code,
                                              unsigned int current)
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    PMessage message(code);
    message.AddInt32("controllerset", 0);
    MenuEntry* none = AddEntry(menu, "None", message);
    bool marked = current == 0 || current == 0xFFFFFFFFu;
    if (none != nullptr)
        none->SetMarked(marked);
    // From here on it tells whether a listed set matched current; if none did, "None" is marked
    // after the loop.
    marked = false;
    int listed = 0;
    for (const namehash* set : m_controllerSets)
    {
        if (set == nullptr)
            break;
        listed++;
        // The message holds signed integers, so a hash of 0x80000000 or more travels as a negative
        // number and has to be cast back.
        message.ReplaceInt32("controllerset", static_cast<int>(set->hash));
        MenuEntry* item = AddEntry(menu, set->name.String(), message);
        if (item != nullptr && set->hash == current)
        {
            item->SetMarked(true);
            marked = true;
        }
    }
    if (!marked && none != nullptr)
        none->SetMarked(true);
    if (listed == 0)
    {
        MenuEntry* item = menu->AddItem(new (std::nothrow) MenuEntry("None found"));
        if (item != nullptr)
            item->SetEnabled(false).SetMarked(true);
    }
    menu->AddSeparatorItem();
    MenuEntry* reload = menu->AddItem(new (std::nothrow) MenuEntry("Reload all articulations"));
    if (reload != nullptr)
    {
        // The action runs after this call has returned, so it holds its values by copy. It also
        // holds the database's address, so the database must outlive the menu entry.
        reload->SetAction(
            [this, code, current](MenuEntry* chosen)
            {
                // Refilling deletes the chosen entry: take its menu first.
                MenuModel* owner = chosen->Menu();
                Reload();
                PrepareControllerSetMenu(owner, code, current);
            });
    }
}

void ArticulationDB::PrepareArticulationSetMenu(unsigned int controllerSet, MenuModel* menu,
                                                unsigned int code, unsigned int current) const
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    PMessage message(code);
    // "None" carries 0 for both keys; the controller set is put in only for the entries after it.
    message.AddInt32("controllerset", 0);
    message.AddInt32("articulationset", 0);
    MenuEntry* none = AddEntry(menu, "None", message);
    if (none != nullptr)
        none->SetMarked(current == 0 || current == 0xFFFFFFFFu);
    message.ReplaceInt32("controllerset", static_cast<int>(controllerSet));
    bool marked = false;
    int count = 0;
    uint32_t key = 0;
    // Each step walks the records again from the first. The loop ends when there is no run with
    // the number count, which is then the number of runs.
    for (; NthArticulationSetKey(count, controllerSet, &key); count++)
    {
        const namehash* set = FindArticulationSet(key);
        message.ReplaceInt32("articulationset", static_cast<int>(key));
        MenuEntry* item = AddEntry(menu, set != nullptr ? set->name.String() : kNotFound, message);
        if (item != nullptr && key == current)
        {
            item->SetMarked(true);
            marked = true;
        }
    }
    // AddNotAvailable throws "None" out, so none is used only in the other branch.
    if (count == 0)
        AddNotAvailable(menu);
    else if (!marked && none != nullptr)
        none->SetMarked(true);
}

void ArticulationDB::PrepareArticulationMenu(unsigned int controllerSet,
                                             unsigned int articulationSet, MenuModel* menu,
                                             unsigned int code, unsigned int current) const
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    PMessage message(code);
    message.AddInt32("controllerset", 0);
    message.AddInt32("articulationset", 0);
    // -1 is the value with all bits set: no key switch and no controller.
    message.AddInt32("articulation", -1);
    MenuEntry* none = AddEntry(menu, "None", message);
    if (none != nullptr)
        none->SetMarked(current == 0);
    bool marked = false;
    int count = 0;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        const articulation* art = ArticulationOf(PhysicalRecordAt(i));
        if (art == nullptr || art->controllerSet != controllerSet ||
            art->articulationSet != articulationSet)
            continue;
        count++;
        // The choice is compared by the hash of the name, not by the value, which two
        // articulations may share.
        const uint32_t hash = HashOf(art->name);
        PMessage itemMessage(code);
        itemMessage.AddInt32("articulation", static_cast<int>(art->value));
        itemMessage.AddInt32("artihash", static_cast<int>(hash));
        itemMessage.AddInt32("controllerset", static_cast<int>(controllerSet));
        itemMessage.AddInt32("articulationset", static_cast<int>(articulationSet));
        MenuEntry* item = AddEntry(menu, art->name.String(), itemMessage);
        if (item != nullptr && hash == current)
        {
            item->SetMarked(true);
            marked = true;
        }
    }
    if (count == 0)
        AddNotAvailable(menu);
    else if (!marked && none != nullptr)
        none->SetMarked(true);
}
