#pragma once
// PBuffer: the byte buffer every record writer and reader goes through.
// Values are raw little-endian without tags, strings end with a NUL and carry
// no length, and one cursor serves both appending and reading. Reads never
// fail loudly: at or past the end they yield 0 or the empty text and leave
// the cursor. Whole files load into and save from a buffer, and Zip/Unzip
// pack and unpack zlib records.
//
// A buffer belongs to one thread at a time; it has no lock.
#include <cstdint>

class PString;
class PRect;

class PBuffer
{
public:
    // Packed-record magics. Four-character codes are int32 values whose
    // big-endian reading spells the code, so they are stored reversed.
    static constexpr int32_t kZipMagicDefault = 0x656E6330; // 'enc0': scrambled stream start
    static constexpr int32_t kZipMagicLibrary = 0x44434154; // bytes "TACD" in a file
    static constexpr int32_t kZipMagicSong = 0x536E6735;    // 'Sng5'
    static constexpr int32_t kFlattenTag = 0x50427566;      // 'PBuf'
    // The largest unpacked size Zip writes and Unzip accepts. Packed sizes
    // come from files, so a hostile header must not make us allocate
    // gigabytes.
    static constexpr int32_t kMaxUnpackedSize = 256 * 1024 * 1024;
    // Room added beyond the need when an append has to move the buffer.
    static constexpr int32_t kGrowthRoom = 16384;

    // size 0: a one-byte block with capacity 0; size > 0: exactly size
    // bytes; size < 0: capacity 1.
    explicit PBuffer(int size = 0);
    // Reads someone else's bytes without copying them. The buffer never
    // writes into or releases that block: the first write copies it.
    PBuffer(const void* data, int size);
    // Over a text, with the cursor at its end, to Save it without copying.
    // The text must outlive the buffer.
    explicit PBuffer(const PString& text);
    PBuffer(const PBuffer& other);
    PBuffer(PBuffer&& other) noexcept;
    virtual ~PBuffer();

    // Copies size bytes into own storage and sets the cursor. Null data or
    // a size of 0 or less empties the buffer.
    void SetTo(const unsigned char* data, int size, int cursor);

    int Cursor() const { return cursor; }
    int Capacity() const { return capacity; }
    // Bytes between the cursor and the end; 0 when the cursor lies outside
    // the storage. Readers bound counts taken from a record by this.
    int BytesLeft() const
    {
        return storage == nullptr || cursor < 0 || cursor >= capacity ? 0 : capacity - cursor;
    }
    unsigned char* Data() const { return storage; }
    void SetCursor(int position) { cursor = position; }
    // Bytes written so far: the first cursor bytes, never more than the
    // storage holds.
    int WrittenSize() const;

    // Writing: each appends at the cursor and returns the buffer.
    PBuffer& operator+=(char value);
    PBuffer& operator+=(signed char value);
    PBuffer& operator+=(unsigned char value);
    PBuffer& operator+=(short value);
    PBuffer& operator+=(unsigned short value);
    PBuffer& operator+=(int value);
    PBuffer& operator+=(unsigned int value);
    PBuffer& operator+=(long value);
    PBuffer& operator+=(unsigned long value);
    PBuffer& operator+=(long long value);
    PBuffer& operator+=(unsigned long long value);
    PBuffer& operator+=(float value);
    PBuffer& operator+=(double value);
    PBuffer& operator+=(const char* text);
    PBuffer& operator+=(const PString& text);
    PBuffer& AddString(const char* text);
    PBuffer& AddString(const PString& text);
    PBuffer& AddRect(const PRect& rect);
    PBuffer& operator+=(const PRect& rect);
    // int32 count, then other's written bytes.
    PBuffer& AddBuffer(const PBuffer& other);
    // Other's written bytes without a count.
    PBuffer& operator+=(const PBuffer& other);
    // A 4-aligned atom: int32 size + 8, four tag characters in text order,
    // then size bytes of data (room only, when data is null).
    PBuffer& AddAtom_(const char* tag, const void* data, int size);

    // Reading: a value at the cursor, 0 when it does not lie wholly before
    // the capacity (the cursor then stays). A null pointer reads and drops.
    PBuffer& operator-=(char& value);
    PBuffer& operator-=(signed char& value);
    PBuffer& operator-=(unsigned char& value);
    PBuffer& operator-=(short& value);
    PBuffer& operator-=(unsigned short& value);
    PBuffer& operator-=(int& value);
    PBuffer& operator-=(unsigned int& value);
    PBuffer& operator-=(long& value);
    PBuffer& operator-=(unsigned long& value);
    PBuffer& operator-=(long long& value);
    PBuffer& operator-=(unsigned long long& value);
    PBuffer& operator-=(float& value);
    PBuffer& operator-=(double& value);
    PBuffer& operator-=(signed char* value);
    PBuffer& operator-=(unsigned char* value);
    PBuffer& operator-=(short* value);
    PBuffer& operator-=(unsigned short* value);
    PBuffer& operator-=(int* value);
    PBuffer& operator-=(unsigned int* value);
    PBuffer& operator-=(long* value);
    PBuffer& operator-=(unsigned long* value);
    PBuffer& operator-=(long long* value);
    PBuffer& operator-=(unsigned long long* value);
    PBuffer& operator-=(float* value);
    PBuffer& operator-=(double* value);
    // A NUL-terminated text; one that meets the capacity first ends there.
    PBuffer& operator-=(PString& text);
    PBuffer& operator-=(PString* text);
    PBuffer& GetString(PString& text);
    PString GetString();
    PBuffer& operator-=(PRect* rect);
    // int32 n, then n bytes appended to target. -1 (target untouched) when
    // n is negative or more than the bytes that remain.
    int GetBuffer(PBuffer& target);
    // Up to n bytes appended to target; returns the count moved.
    int GetBuffer(PBuffer& target, int n);
    // Everything from the cursor up to the capacity, appended to target.
    PBuffer& operator-=(PBuffer& target);
    // Moves the cursor onto the next little-endian occurrence of code;
    // true when one was found.
    bool SkipUntil(unsigned int code);
    // The byte at index clamped into the capacity; 0 without storage.
    unsigned char operator[](int index) const;

    PBuffer& operator=(const PBuffer& other);
    PBuffer& operator=(PBuffer&& other) noexcept;
    PBuffer operator+(const PBuffer& other) const;
    // Compare the whole capacity, not just the written bytes.
    bool operator==(const PBuffer& other) const;
    bool operator!=(const PBuffer& other) const { return !(*this == other); }
    bool operator<(const PBuffer& other) const;

    // Reads a whole file, with a NUL after the data when addNul is set.
    // 0, or -1 (buffer unchanged) when the file cannot be opened or read
    // completely.
    int Load(const char* path, bool addNul = false);
    // Writes the written bytes as the file's whole content, through a
    // temporary file renamed over the old one. 0 or -1; on failure the old
    // file is left as it was.
    int Save(const char* path) const;

    // The 'PBuf' record: tag, capacity, cursor n, foreign flag, n bytes.
    virtual int Flatten(PBuffer& target);
    // 0, or -1 for a cursor at the end, a wrong tag or a byte count that
    // the source does not hold (this buffer is then unchanged).
    virtual int Unflatten(PBuffer& source);

    // Packs the written bytes into target from offset 0: magic (0 means
    // 'enc0'), unpacked size, packed size, zlib stream. 0, or -1 when the
    // data is too large or compression failed (target left empty).
    int Zip(PBuffer& target, unsigned int magic = 0) const;
    // Unpacks the record at source's cursor into this buffer, cursor 0.
    // -1 for a negative or oversized size, a packed size beyond the source's
    // end, or a stream that does not inflate to exactly the stated size;
    // this buffer is then unchanged. Source's bytes are never modified.
    int Unzip(PBuffer& source, bool magicConsumed = false);
    PBuffer Zipped() const;
    // Unpacks from this buffer's cursor; empty on failure.
    PBuffer Unzipped();

    // Prints the written bytes as a C array declaration on standard output.
    void DumpAsCArray(const char* name, int perLine) const;
    void Dump(int) const {}

    // Public so that a writer can fill the storage directly and then set
    // the cursor, as the settings flattener does.
    unsigned char* storage = nullptr;
    // Bytes in the storage block; also the read limit.
    int capacity = 0;
    // Where the next append writes and the next read reads.
    int cursor = 0;
    // Non-zero while the storage belongs to someone else.
    int foreign = 0;

private:
    // Makes the first need bytes own, writable storage. When the buffer has
    // to move, the new block holds need + extra bytes; bytes beyond the old
    // contents are zero. False when the memory cannot be had.
    bool Reserve(int64_t need, int64_t extra);
    // Copies size bytes at the cursor and advances it.
    PBuffer& Put(const void* data, int size);
    // Reads size bytes at the cursor into out (zeros past the end).
    bool Get(void* out, int size);
    void ReleaseStorage();
    // Takes a block of exactly size bytes (capacity size, cursor 0) in place
    // of the current storage, or copies into own storage that is already
    // large enough, so that the buffer never shrinks.
    void Adopt(unsigned char* block, int size);
};
