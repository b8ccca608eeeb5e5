#pragma once
// Articulations instruments understand, read from the "*.taCTRL" text
// library files of one folder. A controller set (an instrument or library)
// holds articulation sets (a line's "group"), which hold the articulations
// with an optional key switch and an optional MIDI controller. Notes refer to
// an articulation by three hashes: its controller set's name, its
// articulation set's name and its own name.
//
// articulation_database (DatabaseSetup.h) may be null: callers test it. Runs
// on the thread that owns the databases.
#include <cstdint>

#include "Database2.h"
#include "PString.h"
#include "TList.h"

class MenuModel;
class PropertyList;
class Record2;

// A named key of the database's set lists.
struct namehash
{
    PString64 name;
    uint32_t hash = 0; // hash_string(name)
};

// One articulation: the object of a record.
struct articulation
{
    // Bits of the value word.
    static constexpr uint32_t kKeySwitchShift = 24; // 0xFF = no key switch
    static constexpr uint32_t kKeyVelocityShift = 16;
    static constexpr uint32_t kControllerShift = 8; // 0xFF = no controller
    static constexpr uint32_t kNoKeySwitchBit = 0x80000000u;
    static constexpr uint32_t kNoControllerBit = 0x00008000u;
    static constexpr int kDefaultKeyVelocity = 100;

    PString64 name;
    uint32_t controllerSet = 0;   // hash of the controller set in force
    uint32_t articulationSet = 0; // hash of the line's "group"
    // Bits 24-31 key-switch note, 16-23 key velocity, 8-15 controller
    // number, 0-7 controller value.
    uint32_t value = 0xFFFFFFFFu;
};

class ArticulationDB : public Database2
{
public:
    static constexpr DatabaseFlags kFlags = 32;
    static constexpr const char* kPattern = "*.taCTRL";
    static constexpr const char* kExtension = "taCTRL";
    // Not listed as a controller set, though its articulations carry its hash.
    static constexpr const char* kGeneralMIDI = "General MIDI";

    // Scans folder for "*.taCTRL"; new records go there.
    explicit ArticulationDB(const char* folder);
    // Writes changed records first.
    ~ArticulationDB() override;

    // Removes every record and every entry of both set lists. The current
    // controller set name stays.
    void Cleanup();
    // Cleanup, then the folder is read again.
    void Reload();

    int ReadRecord(Record2* record, PropertyList* list) override;
    int WriteRecord(Record2* record, PropertyList* list) override;
    void WriteHeaderComments(PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;

    // The n-th controller set: its name and hash. False when there is none.
    bool GetNthControllerSet(int n, PString& name, unsigned int* key) const;
    // The n-th articulation set of controllerSet, counted by runs of records
    // (see the .cpp): its key and name ("<not found>" for an unknown hash).
    bool GetNthArticulationSet(int n, unsigned int controllerSet, PString& name,
                               unsigned int* key) const;
    // The n-th record with both keys: name, name hash and value word.
    bool GetNthArticulation(int n, unsigned int controllerSet, unsigned int articulationSet,
                            PString& name, unsigned int* hash, unsigned int* value) const;
    // The name of the first articulation with the three keys; null when none.
    const char* GetArticulationName(unsigned int controllerSet, unsigned int articulationSet,
                                    unsigned int hash) const;

    // Menus whose entries carry a message with the code `code`; the entry
    // whose key is current is marked ("None" when none is).
    void PrepareControllerSetMenu(MenuModel* menu, unsigned int code, unsigned int current);
    void PrepareArticulationSetMenu(unsigned int controllerSet, MenuModel* menu, unsigned int code,
                                    unsigned int current) const;
    void PrepareArticulationMenu(unsigned int controllerSet, unsigned int articulationSet,
                                 MenuModel* menu, unsigned int code, unsigned int current) const;

    int CountControllerSets() const { return m_controllerSets.CountItems(); }
    int CountArticulationSets() const { return m_articulationSets.CountItems(); }
    // The controller set in force for the next line read, shared by every
    // database of the process and kept across files and reloads.
    static const PString& CurrentControllerSetName();

    static articulation* ArticulationOf(const Record2* record);

private:
    const namehash* FindControllerSet(uint32_t hash) const;
    const namehash* FindArticulationSet(uint32_t hash) const;
    // The key of the n-th run of controllerSet's records; false when none.
    bool NthArticulationSetKey(int n, unsigned int controllerSet, uint32_t* key) const;

    TObjectList<namehash*> m_controllerSets;
    TObjectList<namehash*> m_articulationSets;
};
