#pragma once
// AIFFFile reads and writes AIFF and AIFF-C files: big-endian PCM, and 32-bit
// float written as AIFF-C. The chunk directory is the WAV class's with
// big-endian sizes. ReadFrames_s16 delivers 16-bit host samples from any
// supported width. One thread at a time per object.
#include "AudioFormat.h"
#include "RIFFDirEntry.h"

#include <cstdint>

class AIFFFile : public RIFFChunkFile
{
public:
    static constexpr int32_t kCannotOpen = -1;
    static constexpr int32_t kNotAIFF = -2;
    static constexpr int32_t kUnsupportedFormat = -3;
    // Init flag: write AIFF-C.
    static constexpr unsigned kFlagAIFC = 1;

    AIFFFile() : RIFFChunkFile(true) {}
    AIFFFile(const char* path, int mode);
    ~AIFFFile() override;

    int32_t SetTo(const char* path, int mode);
    // 0, or -3 for a kind other than PCM and float.
    int32_t Init(const AudioFormat* format, unsigned flags);
    AudioFormat* Format();
    // The 'COMM' sample frames; 0 without a loaded 'COMM' chunk.
    int32_t GetFrameCount();

    int32_t WriteFrames(const void* frames, int count);
    // Frames in file order (big-endian); not cut at the end of 'SSND'.
    int32_t ReadFrames(void* buffer, int* count);
    // 16-bit host samples from 8, 16, 24 and 32-bit PCM and 32-bit float.
    int32_t ReadFrames_s16(short* buffer, int* count);
    int64_t FindOffsetForFrame(int frame, int* frameSize);

    int32_t WriteAIFF();

    // 'IART', 'ICMT', 'ICOP' and 'INAM' become 'AUTH', 'ANNO', '(c) ', 'NAME'.
    int32_t AddInfo(unsigned id, const char* text);
    char* GetInfo(int id);
    char* GetInfoAt(int index, int* id, int* extra);

    static bool Identify(const char* path);
    static bool GetInfo(const char* path, char* text);

protected:
    bool AcceptForm(RIFFDirEntry* list) override;
    bool LoadsChunk(uint32_t id, bool inInfo) const override;
    void NoteChunk(RIFFDirEntry* entry) override;

private:
    void Forget();
    int32_t FrameBytes();
    bool GrowBuffer(unsigned char*& buffer, int64_t& capacity, int64_t bytes);

    unsigned m_flags = 0;
    AudioFormat m_format;
    AudioFormat m_writerFormat;
    unsigned char* m_convert = nullptr;
    int64_t m_convertSize = 0;
    // Read scratch of ReadFrames_s16, this object's own.
    unsigned char* m_scratch = nullptr;
    int64_t m_scratchSize = 0;
    RIFFDirEntry* m_form = nullptr;
    RIFFDirEntry* m_comm = nullptr;
    RIFFDirEntry* m_ssnd = nullptr;
    RIFFDirEntry* m_fver = nullptr;
};

// The 80-bit IEEE extended format of the 'COMM' sample rate, big-endian.
void ConvertToIeeeExtended(double value, char* bytes);
double ConvertFromIeeeExtended(const unsigned char* bytes);
