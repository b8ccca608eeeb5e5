#pragma once
// SoundFile gives the WAV and AIFF classes one interface: it owns one of
// them, chosen by the file type (3 WAV, 4 AIFF), and forwards to it.
#include "AudioFormat.h"

#include <cstdint>

class WAVFile;
class AIFFFile;

class SoundFile
{
public:
    static constexpr int32_t kTypeWAV = 3;
    static constexpr int32_t kTypeAIFF = 4;
    static constexpr int32_t kBadType = -10;

    SoundFile(const char* path, int type, int mode);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    int32_t InitCheck() const;
    // Re-opens the object; a type other than the constructor's gives -10.
    int32_t SetTo(const char* path, int type, int mode);
    // AIFF files are written as AIFF-C unless the kind is PCM.
    int32_t Init(const AudioFormat* format);
    AudioFormat* Format();
    int32_t AddInfo(unsigned id, const char* text);
    char* GetInfo(int id);
    char* GetInfoAt(int index, int* id);
    int32_t SeekToFrame(int frame);
    int32_t ReadFrames(void* buffer, int* count);
    int32_t WriteFrames(const void* frames, int count);
    void PrintToStream() const {}

private:
    WAVFile* m_wav = nullptr;
    AIFFFile* m_aiff = nullptr;
    int32_t m_type = 0;
};
