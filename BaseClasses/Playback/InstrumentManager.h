#pragma once
// InstrumentManager: the process-wide registry of hosted plug-ins. It keeps
// the plug-ins the user made available and the instances loaded for a
// context (a song), with their reference counts, and writes and reads the
// records songs and track templates carry for them: 'IMin' one instance,
// 'IMcx' all instances of a context, 'FXQu' an instance's effect queue and
// 'AvaI' the available plug-ins. It also reads the two lists of version 4
// and fills the effects menu.
//
// No plug-in is hosted in this product: asking for a new instance answers 0
// and the operations that would talk to a plug-in do nothing. A hosting
// layer registers the instances it creates with AddLoadedInstrument.
//
// Thread-safe: two re-entrant locks, one per list; whoever needs both takes
// the loaded lock first.
#include "Instrument.h"
#include "PString.h"
#include "TList.h"

#include <cstdint>
#include <memory>
#include <mutex>

class MenuModel;
class PBuffer;
class PMessage;

// One entry of an instance's effect queue; both values are kept, not
// interpreted here.
struct FXInformation
{
    int32_t value = 0;
    bool flag = false;
};

// The effect queue of an instance: owns its entries.
class FXQueue
{
public:
    TObjectList<FXInformation*> entries;

    // The 'FXQu' record of all entries.
    void Flatten(PBuffer& buffer) const;
    // 0, or -1 (entries unchanged) for a wrong tag or version or a count the
    // bytes left cannot hold.
    int Unflatten(PBuffer& buffer);
};

// The state file a plug-in preset names, inside the instrument database's
// folder; empty without a database or when the name is not a plain file name
// (preset records may come from anywhere).
PString PluginStateFilePath(const Instrument& preset);

class InstrumentManager
{
public:
    static constexpr int32_t kAvailableTag = 0x41766149; // 'AvaI'
    static constexpr int32_t kContextTag = 0x494D6378;   // 'IMcx'
    static constexpr int32_t kInstanceTag = 0x494D696E;  // 'IMin'
    static constexpr int32_t kFXQueueTag = 0x46585175;   // 'FXQu'
    static constexpr int32_t kOldVST3Tag = 0x56535433;   // 'VST3'
    static constexpr uint8_t kRecordVersion = 1;
    // Value of the disabled header items of the effects menu.
    static constexpr unsigned int kMenuHeaderValue = 4;

    struct AvailablePluginInfo
    {
        InstrumentKind kind = -1; // 1 VST, 4 VST3
        PString name;
        PString info;
        PString path;
        PString extra1; // kept and stored, not interpreted here
        PString extra2;
        bool isInstrument = true;
    };

    struct LoadedPluginInfo
    {
        instrument_id id = 0;
        PString path;
        int32_t references = 0;
        uint64_t context = 0;
        void* plugin = nullptr;
        std::unique_ptr<FXQueue> fxQueue; // kept for the instance
    };

    // The process-wide registry, created by the first call, which reads the
    // available plug-ins from list when it is not null; later calls ignore
    // the argument.
    static InstrumentManager* Default(PBuffer* list = nullptr);

    // A registry of its own (the process uses Default).
    InstrumentManager() = default;
    ~InstrumentManager() = default;
    InstrumentManager(const InstrumentManager&) = delete;
    InstrumentManager& operator=(const InstrumentManager&) = delete;

    // ---- Available plug-ins ----
    // Nothing when an entry's path or name equals path; else appends one.
    void AddAvailableInstrument(InstrumentKind kind, bool isInstrument, const char* path,
                                const char* name, const char* info, const char* extra1,
                                const char* extra2);
    // Removes the first entry whose path is path.
    void RemoveAvailableInstrument(const char* path, bool);
    int CountAvailableInstruments() const;
    // Null outside 0 .. count-1.
    AvailablePluginInfo* GetAvailableInstrument(int index) const;
    // The first entry whose path or name is text, else null.
    AvailablePluginInfo* GetAvailableInstrument(const char* text) const;
    // The path of the first entry whose path, or whose path's file name, is
    // text; null when none. Valid while the entry exists.
    const char* LookUpFullPath(const char* text) const;
    void FlattenAvailableInstruments(PBuffer& buffer) const;
    // 0, or -1 with the list unchanged for a wrong tag or version or an
    // entry the bytes left cannot hold.
    int UnflattenAvailableInstruments(PBuffer& buffer);
    // Append the entries of the version 4 lists; a list that cannot be
    // trusted adds nothing.
    void LoadOldV4VST3PluginInfos(PBuffer& buffer);
    void LoadOldV4VSTPluginInfos(PMessage* message);
    // Fills menu with the loaded effect instances (when asked) and the
    // available VST3 and VST effects, each group sorted by name.
    void BuildFXMenu(MenuModel* menu, bool withLoadedInstances);

    // ---- Loaded instances ----
    // Where a hosting layer registers an instance it created: one reference,
    // no plug-in object. Returns the entry.
    LoadedPluginInfo* AddLoadedInstrument(instrument_id id, const char* path, uint64_t context);
    int CountLoadedInstruments() const;
    // Adds one reference to the instance of that id (bits 0-7 ignored).
    void LoadInstrument(instrument_id id);
    // No instance is created: 0.
    instrument_id LoadInstrument(const char* path, uint64_t context, instrument_id id);
    // Bits 0-7 ignored; null when none.
    LoadedPluginInfo* GetLoadedInstrument(instrument_id id) const;
    // The plug-in object of the instance with exactly this id when bit 29 of
    // the id is set and bit 30 clear; else null.
    void* GetPluginObject(instrument_id id) const;
    // The file name of the path of the instance with exactly this id.
    PString GetInstrumentName(instrument_id id) const;
    void MoveInstrumentToNewContext(instrument_id id, uint64_t context);
    // 1-based position of the instance among the instances of the same path
    // (and context, when it is not 0); 0 when it is alone or not loaded.
    unsigned GetInstanceNumberFor(instrument_id id, uint64_t context) const;
    // The n-th effect (class 3) or instrument (class 2) instance, of the
    // context when it is not 0; null when there are fewer.
    LoadedPluginInfo* LoadedInstrumentAt(int n, uint64_t context, bool effects) const;
    // Takes the queue: the instance of that id (bits 0-7 ignored) keeps it;
    // without one it is deleted.
    void SetFXQueue(instrument_id id, FXQueue* queue);
    // The queue the instance of that id keeps, or null.
    FXQueue* GetFXQueue(instrument_id id) const;
    int32_t NextInstanceNumber() const;

    // ---- Records ----
    // The 'IMin' record of the instance (bits 0-7 ignored): 0, or -1 with
    // nothing written when none is loaded. Changes no reference count.
    int FlattenInstrument(instrument_id id, PBuffer& buffer) const;
    // Reads an 'IMin' record; always 0 (no instance), which keeps the
    // caller's id.
    instrument_id UnflattenInstrument(PBuffer& buffer, uint64_t context, bool keepState);
    // The 'IMcx' record of the instances of a context (the preview family's
    // base key writes the whole family). Changes no reference count.
    void FlattenContext(uint64_t context, PBuffer& buffer) const;
    // 0 (also for an empty buffer or a count below 1), -1 for a wrong tag
    // or version or an entry the bytes left cannot hold; a bad record
    // changes nothing.
    int UnflattenContext(PBuffer& buffer, bool keepState);

    // ---- Hosting, absent here ----
    PString GetPath(instrument_id) const { return PString(); }
    bool HasEditor(instrument_id) const { return false; }
    void* GetPluginObjectByAEffectPtr(void*) const { return nullptr; }
    bool AnyPluginsChangedInContext(uint64_t) const { return false; }
    void SetInstrumentStateSync(instrument_id, PBuffer&);
    void ClearEventListAndSetStartTime(int);
    void* GetRealtimeEventList(instrument_id);
    float GetInstrumentGain(instrument_id);
    // Adds one reference as LoadInstrument(id) does; the buffer stays empty.
    void GetInstrumentStateSync(instrument_id id, PBuffer& buffer);
    PString Dump() const { return PString(); }
    void OpenEditor(instrument_id) {}
    void ProcessEffect(instrument_id, float**, float**, int) {}
    void SetInstrumentGain(instrument_id, float) {}
    void StartStreaming() {}
    void StopStreaming() {}
    void AdjustVUMeterLevels() {}
    void UnloadInstrument(instrument_id) {}

private:
    LoadedPluginInfo* FindLoaded(instrument_id id, uint32_t mask) const;
    int FindAvailable(const char* text, bool byName) const;

    mutable std::recursive_mutex m_availableLock;
    mutable std::recursive_mutex m_loadedLock;
    TObjectList<AvailablePluginInfo*> m_available;
    TObjectList<LoadedPluginInfo*> m_loaded;
    int32_t m_nextInstanceNumber = 1;
};
