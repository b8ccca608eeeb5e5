#include "InstrumentManager.h"

#include "PBuffer.h"
#include "PString.h"

InstrumentManager* InstrumentManager::Default(PBuffer*)
{
    // Shared by every plug-in instance of the process and never replaced.
    static InstrumentManager* manager = new InstrumentManager();
    return manager;
}

void InstrumentManager::LoadInstrument(instrument_id)
{
    std::lock_guard<std::recursive_mutex> guard(m_loadedLock);
}

instrument_id InstrumentManager::LoadInstrument(const char*, uint64_t, instrument_id)
{
    return 0;
}

int InstrumentManager::SkipFXQueue(PBuffer& buffer)
{
    if (buffer.BytesLeft() < 5)
        return -1;
    int32_t tag = 0;
    uint8_t version = 0;
    buffer -= tag;
    buffer -= version;
    if (tag != kFXQueueTag || version != kRecordVersion)
        return -1;
    int32_t count = 0;
    buffer -= count;
    // Five bytes per entry: a count the bytes cannot hold is cut to them.
    for (int32_t i = 0; i < count && buffer.BytesLeft() > 0; ++i)
    {
        int32_t value = 0;
        uint8_t flag = 0;
        buffer -= value;
        buffer -= flag;
    }
    return 0;
}

int InstrumentManager::UnflattenContext(PBuffer& buffer, bool keepState)
{
    std::lock_guard<std::recursive_mutex> guard(m_loadedLock);
    if (buffer.Data() == nullptr || buffer.BytesLeft() <= 0)
        return 0;
    int32_t tag = 0;
    uint8_t version = 0;
    buffer -= tag;
    buffer -= version;
    if (tag != kContextTag || version != kRecordVersion)
        return -1;
    if (buffer.BytesLeft() <= 0)
        return 0;
    int32_t count = 0;
    buffer -= count;
    for (int32_t i = 0; i < count; ++i)
    {
        uint64_t key = 0;
        int32_t references = 0;
        buffer -= key;
        buffer -= references;
        if (buffer.BytesLeft() < 4)
            return -1;
        int32_t instanceTag = 0;
        uint8_t instanceVersion = 0;
        buffer -= instanceTag;
        buffer -= instanceVersion;
        if (instanceTag != kInstanceTag || instanceVersion != kRecordVersion)
            return -1;
        uint32_t id = 0;
        buffer -= id;
        PString path;
        buffer.GetString(path);
        PBuffer state;
        if (buffer.GetBuffer(state) != 0)
            return -1;
        const int32_t number = static_cast<int32_t>((id >> 8) & 0x7FFFF) + 1;
        if (number > m_nextInstanceNumber)
            m_nextInstanceNumber = number;
        // No instance is loaded, so none takes the references or the state.
        (void)keepState;
        uint8_t queueFollows = 0;
        buffer -= queueFollows;
        if (queueFollows != 0 && SkipFXQueue(buffer) != 0)
            return -1;
    }
    return 0;
}
