#pragma once
// WAVFile reads and writes RIFF WAVE files: the chunks sit in a directory of
// RIFFDirEntry records; 'fmt ', 'smpl' and the texts of a 'LIST' 'INFO'
// chunk are loaded into memory; frames stream to and from the 'data' chunk
// unchanged, in the file's byte order. One thread at a time.
#include "AudioFormat.h"
#include "RIFFDirEntry.h"

#include <cstdint>

class WAVFile : public RIFFChunkFile
{
public:
    // Status codes of InitCheck.
    static constexpr int32_t kCannotOpen = -1;
    static constexpr int32_t kNotWave = -2;
    static constexpr int32_t kUnsupportedFormat = -3;

    WAVFile() : RIFFChunkFile(false) {}
    // Mode 0 reads, 1 creates and writes, 2 reads and updates in place.
    WAVFile(const char* path, int mode);
    ~WAVFile() override;

    int32_t SetTo(const char* path, int mode);
    // Sets up a new file's chunks, or rewrites an existing 'fmt ' chunk.
    int32_t Init(const AudioFormat* format);
    // The format of the 'fmt ' chunk, or null without one.
    AudioFormat* Format();

    // Appends count frames (mode 1), or writes them from the current frame
    // (mode 2; the 'data' chunk grows only when nothing follows it).
    int32_t WriteFrames(const void* frames, int count);
    // Reads up to *count frames from the current frame; *count becomes the
    // frames read. -1 with *count 0 at the end.
    int32_t ReadFrames(void* buffer, int* count);
    int64_t FindOffsetForFrame(int frame, int* frameSize);
    int32_t LengthInFrames();
    int32_t FrameSize();

    // Adds a text (id as a four-character value such as 'INAM') to the
    // 'LIST' 'INFO' chunk; -1 for a null or over-long text.
    int32_t AddInfo(unsigned id, const char* text);
    // The loaded buffer of the first entry with that id (texts end in a zero).
    char* GetInfo(int id);
    char* GetInfoAt(int index, int* id);

    // Brings the header of a written file up to date without closing it.
    int32_t WriteWAV();

    // RIFF 'WAVE' and at least 100 bytes.
    static bool Identify(const char* path);
    // One line about the file into text (room for 64 bytes).
    static bool GetInfo(const char* path, char* text);

protected:
    bool AcceptForm(RIFFDirEntry* list) override;
    bool LoadsChunk(uint32_t id, bool inInfo) const override;
    void NoteChunk(RIFFDirEntry* entry) override;

private:
    void Finish();
    void Forget();

    AudioFormat m_format;
    RIFFDirEntry* m_riff = nullptr;
    RIFFDirEntry* m_fmt = nullptr;
    RIFFDirEntry* m_data = nullptr;
    RIFFDirEntry* m_smpl = nullptr;
};

// The first sample loop of a WAV file's 'smpl' chunk; true when start < end.
bool ReadLoopInfoFromWAV(const char* path, unsigned long long& start, unsigned long long& end);
