#pragma once
// InstrumentManager: the process-wide registry of hosted plug-in instances.
// No plug-in is hosted in this product, so no instance is ever loaded: new
// instances answer 0 and references to existing ones find nothing. The
// context reader still walks its records so that what follows it in a song
// record stays readable. Any thread may call it.
#include "Instrument.h"

#include <cstdint>
#include <mutex>

class PBuffer;

class InstrumentManager
{
public:
    static constexpr int32_t kContextTag = 0x494D6378;  // 'IMcx'
    static constexpr int32_t kInstanceTag = 0x494D696E; // 'IMin'
    static constexpr int32_t kFXQueueTag = 0x46585175;  // 'FXQu'
    static constexpr uint8_t kRecordVersion = 1;

    // Created by the first call and kept for the life of the process; the
    // list of available plug-ins is not read here (everyone passes null).
    static InstrumentManager* Default(PBuffer* list = nullptr);

    // Adds a reference to the loaded instance of that id (bits 0-7 ignored);
    // nothing when none is loaded.
    void LoadInstrument(instrument_id id);
    // No instance is created: 0.
    instrument_id LoadInstrument(const char* path, uint64_t context, instrument_id id);
    // Reads an 'IMcx' record: 0 (also for an empty buffer or a count below
    // 1), -1 for a wrong tag or version or an instance record cut short.
    int UnflattenContext(PBuffer& buffer, bool keepState);

    int CountLoadedInstruments() const { return 0; }
    int32_t NextInstanceNumber() const { return m_nextInstanceNumber; }

private:
    InstrumentManager() = default;
    // One 'FXQu' record, read and dropped (no instance takes it).
    static int SkipFXQueue(PBuffer& buffer);

    std::recursive_mutex m_loadedLock;
    int32_t m_nextInstanceNumber = 1;
};
