/*
 * Makes a WAV or an AIFF object in the constructor and hands each later call on to it. At most one
 * of m_wav and m_aiff is set, so the methods test them in turn, m_wav first. When neither is set,
 * the answer is kBadType for status, set-up and frame calls, null where a pointer is expected and
 * 0 from AddInfo.
 */
#include "SoundFile.h"
#include "AIFFFile.h"
#include "WAVFile.h"

#include <new>

SoundFile::SoundFile(const char* path, int type, int mode) : m_type(type)
{
    // With nothrow a failed allocation leaves both pointers null, so InitCheck then gives
    // kBadType, the same as for an unknown type.
    if (type == kTypeWAV)
        m_wav = new (std::nothrow) WAVFile(path, mode);
    else if (type == kTypeAIFF)
        m_aiff = new (std::nothrow) AIFFFile(path, mode);
}

SoundFile::~SoundFile()
{
    // At least one of the two is null, which delete ignores. Deleting a WAVFile also writes its
    // pending headers, through Finish.
    delete m_wav;
    delete m_aiff;
}

int32_t SoundFile::InitCheck() const
{
    if (m_wav != nullptr)
        return m_wav->InitCheck();
    if (m_aiff != nullptr)
        return m_aiff->InitCheck();
    return kBadType;
}

int32_t SoundFile::SetTo(const char* path, int type, int mode)
{
    // The object behind the front is made once, for the constructor's type.
    if ((type == kTypeWAV && m_wav != nullptr) || (type == kTypeAIFF && m_aiff != nullptr))
    {
        m_type = type;
        return m_wav != nullptr ? m_wav->SetTo(path, mode) : m_aiff->SetTo(path, mode);
    }
    return kBadType;
}

int32_t SoundFile::Init(const AudioFormat* format)
{
    if (m_wav != nullptr)
        return m_wav->Init(format);
    if (m_aiff != nullptr)
    {
        // The kind read below picks AIFF-C, so a null format has to stop here; WAVFile::Init tests
        // for null itself.
        if (format == nullptr)
            return -1;
        return m_aiff->Init(format, format->kind != kAudioKindPCM ? AIFFFile::kFlagAIFC : 0);
    }
    return kBadType;
}

AudioFormat* SoundFile::Format()
{
    if (m_wav != nullptr)
        return m_wav->Format();
    return m_aiff != nullptr ? m_aiff->Format() : nullptr;
}

int32_t SoundFile::AddInfo(unsigned id, const char* text)
{
    if (m_wav != nullptr)
        return m_wav->AddInfo(id, text);
    return m_aiff != nullptr ? m_aiff->AddInfo(id, text) : 0;
}

char* SoundFile::GetInfo(int id)
{
    if (m_wav != nullptr)
        return m_wav->GetInfo(id);
    return m_aiff != nullptr ? m_aiff->GetInfo(id) : nullptr;
}

char* SoundFile::GetInfoAt(int index, int* id)
{
    if (m_wav != nullptr)
        return m_wav->GetInfoAt(index, id);
    return m_aiff != nullptr ? m_aiff->GetInfoAt(index, id, nullptr) : nullptr;
}

int32_t SoundFile::SeekToFrame(int frame)
{
    if (m_wav != nullptr)
        return m_wav->SeekToFrame(frame);
    return m_aiff != nullptr ? m_aiff->SeekToFrame(frame) : kBadType;
}

int32_t SoundFile::ReadFrames(void* buffer, int* count)
{
    if (m_wav != nullptr)
        return m_wav->ReadFrames(buffer, count);
    return m_aiff != nullptr ? m_aiff->ReadFrames(buffer, count) : kBadType;
}

int32_t SoundFile::WriteFrames(const void* frames, int count)
{
    if (m_wav != nullptr)
        return m_wav->WriteFrames(frames, count);
    return m_aiff != nullptr ? m_aiff->WriteFrames(frames, count) : kBadType;
}
