#pragma once
// The chunk directory that the WAV and AIFF file classes share: one
// RIFFDirEntry per chunk, kept in tree order (each list followed by its
// children and their subtrees), with the positions and sizes recomputed
// whenever the tree changes. Entry 0 is a root pseudo-chunk "FILE" whose
// size is the length of the whole file. Single-threaded: the owner guards it.
#include "TList.h"

#include <cstdint>

struct RIFFDirEntry
{
    // Data kinds of loaded buffers.
    static constexpr int32_t kKindWaveFormat = 5;
    static constexpr int32_t kKindCOMM = 50;
    static constexpr int32_t kKindFVER = 51;
    static constexpr int32_t kKindSSND = 52;

    RIFFDirEntry() = default;
    RIFFDirEntry(unsigned id, unsigned type, unsigned size, long long offset, RIFFDirEntry* parent);
    RIFFDirEntry(unsigned id, unsigned type, unsigned size, long long offset, RIFFDirEntry* parent,
                 int kind, void* data);

    uint32_t id = 0;
    uint32_t listType = 0; // form or list type; 0 for a plain chunk
    uint32_t size = 0;     // a list's size counts its type word and children
    int64_t offset = 0;    // just after the 8-byte header
    RIFFDirEntry* parent = nullptr;
    bool headerDirty = false;
    int32_t depth = 0;
    bool dataDirty = false;
    int32_t dataKind = 0;
    void* data = nullptr; // malloc'd, owned by the file object
    // A list read from a file whose children were not followed (nested too
    // deep): its size stays as read and it moves as one block.
    bool sealed = false;
};

// What WAVFile and AIFFFile have in common: the descriptor, the mode, the
// status and the directory with its upkeep. Not used on its own.
class RIFFChunkFile
{
public:
    static constexpr int kModeRead = 0;
    static constexpr int kModeWrite = 1;  // create or truncate, then write
    static constexpr int kModeUpdate = 2; // read and write an existing file

    // Lists nested deeper than this are kept as one opaque chunk.
    static constexpr int kMaxListDepth = 16;
    // The longest info text (its chunk size is kept in 16 bits by others).
    static constexpr int kMaxInfoText = 65533;

    RIFFChunkFile(const RIFFChunkFile&) = delete;
    RIFFChunkFile& operator=(const RIFFChunkFile&) = delete;

    int32_t InitCheck() const { return m_status; }

    // The root's size; 0 for an empty directory.
    int64_t GetFileSize() const;
    RIFFDirEntry* GetDirectoryEntry(int index) const;
    // Index of the first entry with that id, or -1.
    int FindDirectoryEntry(unsigned id) const;
    // Reads the entry's size in bytes from its offset; the bytes read, or -1.
    int ReadChunk(int index, void* buffer);
    // Writes id, size and size bytes of data at the entry's place (not the
    // list type); the data bytes written, or -1.
    int WriteChunk(int index, const void* data);
    // Adds an entry (taking the data buffer, malloc'd) as the last child of
    // parent, or before `before` when that is met first; recomputes all
    // positions. Null when the directory cannot grow (data is then freed).
    RIFFDirEntry* AddDirectoryEntry(unsigned id, unsigned type, int size, RIFFDirEntry* parent,
                                    int kind, void* data, RIFFDirEntry* before);
    // Lays the children of parent out from its offset + 12 and returns
    // their total bytes, pad bytes of odd chunks included.
    int64_t CalculateDirectoryEntrySize(RIFFDirEntry* parent);
    void RecalculateOffsets();
    // Writes every dirty header and loaded buffer; 0, or -1 when a write failed.
    int WriteRIFF();
    // Sets the next frame ReadFrames reads; unchecked.
    int SeekToFrame(int frame)
    {
        m_currentFrame = frame;
        return 0;
    }

protected:
    explicit RIFFChunkFile(bool bigEndian) : m_bigEndian(bigEndian) {}
    virtual ~RIFFChunkFile();

    // Opens the path; 0 or -1. Mode 1 creates or truncates it.
    int32_t OpenFile(const char* path, int mode);
    void CloseFile();
    void ReleaseDirectory();

    // Reads the file's chunk tree; 0, or -2 when no form of ours is found.
    int32_t Parse();
    // Whether a top-level list is the file's form; the class records it.
    virtual bool AcceptForm(RIFFDirEntry* list) = 0;
    // Whether a plain chunk's contents are loaded into memory.
    virtual bool LoadsChunk(uint32_t id, bool inInfo) const = 0;
    // Remembers the chunks the class refers to.
    virtual void NoteChunk(RIFFDirEntry* entry) = 0;

    bool IsList(const RIFFDirEntry* entry) const;
    uint32_t FileSize32(uint32_t value) const;
    bool ReadAt(int64_t offset, void* buffer, int64_t bytes, int64_t* done = nullptr) const;
    bool WriteAt(int64_t offset, const void* data, int64_t bytes) const;
    bool WriteZeros(int64_t offset, int64_t bytes) const;
    // Whether nothing follows the entry in its parent (it may grow in place).
    bool IsLastInFile(const RIFFDirEntry* entry) const;
    RIFFDirEntry* AppendParsed(uint32_t id, uint32_t type, uint32_t size, int64_t offset,
                               RIFFDirEntry* parent);

    // Adds the root pseudo-chunk and the file's form list to an empty
    // directory; the form, or null.
    RIFFDirEntry* CreateForm(uint32_t id, uint32_t type);
    // Where WriteFrames puts `bytes` bytes of the sample data starting at
    // dataStart in `chunk`: in write mode after what was written (the header
    // place is zeroed before the first frames), in update mode at the
    // current frame, within `room` bytes, or `growLimit` when the chunk is
    // last in the file. The offset into the sample data, or -1.
    int64_t FrameWritePosition(const RIFFDirEntry* chunk, int64_t dataStart, int32_t frameSize,
                               int64_t bytes, int64_t room, int64_t growLimit);
    // Counts frames written at `at`; update mode moves the current frame on.
    void CountFramesWritten(int64_t at, int64_t bytes, int count);
    // Whether any entry past the root has a header or data to write.
    bool AnyEntryDirty() const;
    // Adds a text chunk under parent, zero-ended and of even size, marked
    // for writing; 0, or -1 when it cannot be added.
    int32_t AddTextEntry(uint32_t id, const char* text, size_t length, RIFFDirEntry* parent);
    // The index-th child of parent whose id `accept` takes (every child for
    // null) with its id in host order; the text it holds, or null.
    char* TextChildAt(const RIFFDirEntry* parent, int index, int* id,
                      bool (*accept)(uint32_t id)) const;
    // Whether the file's first 100 bytes read, into head.
    static bool ReadHead(const char* path, unsigned char (&head)[100]);

    int64_t m_writtenEnd = -1; // update mode: the end of the frames written

    int m_fd = -1;
    int32_t m_mode = kModeRead;
    int32_t m_status = 0;
    TList<RIFFDirEntry*> m_directory;
    bool m_bigEndian = false;
    bool m_headerWritten = false;
    int32_t m_currentFrame = 0;
    int64_t m_framesWritten = 0;
    int64_t m_bytesWritten = 0;
    RIFFDirEntry* m_root = nullptr;
    RIFFDirEntry* m_infoList = nullptr;

private:
    bool ParseList(RIFFDirEntry* parent, int64_t& position, int64_t end, bool inInfo);
    bool ParseChunk(RIFFDirEntry* parent, int64_t& position, int64_t end, bool inInfo);
    int64_t m_fileLength = 0;
    RIFFDirEntry* m_parsedForm = nullptr;
};
