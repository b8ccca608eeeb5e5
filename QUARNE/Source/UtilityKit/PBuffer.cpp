/*
 * Keeps a block of bytes with a single cursor that serves both writing and reading: appends go in
 * at the cursor, reads come out at it, and the same cursor marks how much counts as written. After
 * filling a buffer the cursor must therefore go back to the start of the data before reading.
 * Storage is either owned, from malloc, or foreign, borrowed from a caller; appends pass through
 * Reserve, which turns borrowed storage into a private copy. Load, SetTo and Unzip build a
 * separate block first and hand it to Adopt. Flatten and Zip write self-describing records that
 * Unflatten and Unzip check before taking over.
 */
#include "PBuffer.h"

#include "PFile.h"
#include "PRect.h"
#include "PString.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <zlib.h>

static_assert(std::endian::native == std::endian::little,
              "PBuffer copies values as they lie in memory: the records are little-endian");

namespace
{

// Combined with the first eight bytes of an 'enc0' stream, as one
// little-endian word. Stored files depend on it: never change it.
constexpr uint64_t kScrambleKey = 0x9E3779B97F4A7C15ull;

// Applies the scramble to up to eight bytes in place.
void Scramble(unsigned char* bytes, int count)
{
    // Byte i is XORed with byte i of the key, lowest first, so the same call scrambles and
    // restores: 0x78 at the start becomes 0x6D (0x78 ^ 0x15), and a second pass gives 0x78 again.
    // Streams under eight bytes use only part of the key.
    for (int i = 0; i < count && i < 8; i++)
        bytes[i] ^= static_cast<unsigned char>(kScrambleKey >> (8 * i));
}

void WriteWord(unsigned char* at, int32_t value)
{
    // The cursor can stand at an odd offset, so the word is copied bytewise rather than stored
    // through an int pointer.
    std::memcpy(at, &value, sizeof(value));
}

// A block for size bytes; an empty one still has its one byte, which reads
// as 0 through operator[].
unsigned char* NewBlock(int64_t size)
{
    // At least one byte is requested because malloc(0) may return null, which callers would take
    // for a failed allocation. The caller owns the block and must free it or pass it to Adopt.
    auto* block =
        static_cast<unsigned char*>(std::malloc(static_cast<size_t>(std::max<int64_t>(size, 1))));
    // Only the empty block is initialised; a larger one holds garbage until the caller has filled
    // all of it.
    if (block != nullptr && size <= 0)
        block[0] = 0;
    return block;
}

// Inflates count bytes of stream into exactly outSize bytes. The first
// headCount bytes come from head (an unscrambled copy of the stream start),
// the rest from rest, so the caller's bytes are never modified.
bool InflateExactly(const unsigned char* head, int headCount, const unsigned char* rest,
                    int restCount, unsigned char* out, int outSize)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(outSize);
    zs.next_in = const_cast<Bytef*>(head);
    zs.avail_in = static_cast<uInt>(headCount);
    bool onRest = false;
    bool ok = false;
    // Every Z_OK made progress through a finite input and output, so the
    // loop ends.
    for (;;)
    {
        // The switch comes before the inflate call, so a plain stream with headCount 0 goes
        // straight to rest and head is not read.
        if (zs.avail_in == 0 && !onRest)
        {
            onRest = true;
            zs.next_in = const_cast<Bytef*>(rest);
            zs.avail_in = static_cast<uInt>(restCount);
        }
        // With all input at hand, Z_FINISH spares inflate keeping a window copy.
        int ret = inflate(&zs, onRest ? Z_FINISH : Z_NO_FLUSH);
        if (ret == Z_STREAM_END)
        {
            // A stream that ends early fails here, which keeps the unfilled tail of out from being
            // taken as data.
            ok = zs.total_out == static_cast<uLong>(outSize);
            break;
        }
        if (ret == Z_OK)
            continue;
        // Running dry at the end of head is no error yet: the next round supplies rest.
        if (ret == Z_BUF_ERROR && zs.avail_in == 0 && !onRest)
            continue;
        // A stream that wants more input or more room than stated, or bad data.
        break;
    }
    inflateEnd(&zs);
    return ok;
}

} // namespace

PBuffer::PBuffer(int size)
{
    // One byte is allocated even for size 0, which keeps a capacity of 0 but leaves operator[] a
    // byte to read. A negative size gives a capacity of 1.
    int bytes = size > 0 ? size : 1;
    storage = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(bytes), 1));
    if (storage != nullptr)
        capacity = size > 0 ? size : (size < 0 ? 1 : 0);
}

PBuffer::PBuffer(const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return;
    // The bytes are borrowed, not copied, so they must outlive this buffer and whatever it is
    // moved into. Casting const away holds only because Reserve takes a private copy before an
    // append writes.
    storage = static_cast<unsigned char*>(const_cast<void*>(data));
    capacity = size;
    foreign = 1;
}

PBuffer::PBuffer(const PString& text)
{
    storage = reinterpret_cast<unsigned char*>(const_cast<char*>(text.String()));
    // The cursor stands on the NUL and the capacity takes it in: "abc" gives cursor 3 and capacity
    // 4, so the written size is the text without its NUL. The text is borrowed and must stay alive
    // and unchanged.
    cursor = text.Length();
    capacity = cursor + 1;
    foreign = 1;
}

PBuffer::PBuffer(const PBuffer& other)
{
    *this = other;
}

PBuffer::PBuffer(PBuffer&& other) noexcept
{
    *this = std::move(other);
}

PBuffer::~PBuffer()
{
    ReleaseStorage();
}

void PBuffer::ReleaseStorage()
{
    // Foreign bytes belong to the caller and are only forgotten, not freed.
    if (storage != nullptr && foreign == 0)
        std::free(storage);
    storage = nullptr;
    capacity = 0;
    cursor = 0;
    foreign = 0;
}

int PBuffer::WrittenSize() const
{
    // The cursor may lie outside the storage, since SetTo accepts any position; cursor 12 with
    // capacity 8 counts as 8 written bytes. Reading moves the cursor too, so a half-read buffer
    // counts only the part already read.
    if (storage == nullptr || capacity <= 0 || cursor <= 0)
        return 0;
    return std::min(cursor, capacity);
}

bool PBuffer::Reserve(int64_t need, int64_t extra)
{
    // Capacity is an int, so the limit applies to need and extra together, even when the present
    // storage would do. On false the buffer is unchanged. On true the storage may have moved, so
    // pointers into it taken earlier are stale.
    if (need < 0 || need + extra > INT32_MAX)
        return false;
    if (storage != nullptr && foreign == 0 && capacity >= need)
        return true;
    // Foreign storage is never written: a write within its capacity takes a
    // private copy of the same size.
    int64_t newCapacity = (storage != nullptr && capacity >= need) ? capacity : need + extra;
    size_t blockSize = static_cast<size_t>(std::max<int64_t>(newCapacity, 1));
    // The whole old capacity is kept, not just the part before the cursor, because a buffer may be
    // appended to with the cursor moved back.
    int64_t keep =
        (storage != nullptr && capacity > 0) ? std::min<int64_t>(capacity, newCapacity) : 0;
    unsigned char* block;
    if (foreign == 0 && storage != nullptr)
    {
        block = static_cast<unsigned char*>(std::realloc(storage, blockSize));
        // A failed realloc leaves the old block valid and still owned here.
        if (block == nullptr)
            return false;
    }
    else
    {
        block = static_cast<unsigned char*>(std::malloc(blockSize));
        if (block == nullptr)
            return false;
        if (keep > 0)
            std::memcpy(block, storage, static_cast<size_t>(keep));
    }
    // Room past the old contents reads as zeros, never as stale memory.
    std::memset(block + keep, 0, blockSize - static_cast<size_t>(keep));
    storage = block;
    capacity = static_cast<int>(newCapacity);
    foreign = 0;
    return true;
}

PBuffer& PBuffer::Put(const void* data, int size)
{
    if (cursor < 0)
        cursor = 0;
    // Data from this buffer's own storage must be found again after a move.
    const auto* bytes = static_cast<const unsigned char*>(data);
    // An append may quote the buffer's own bytes. Reserve can move them, so their position is
    // remembered as an offset and turned back into a pointer afterwards.
    bool inside =
        storage != nullptr && capacity > 0 && bytes >= storage && bytes < storage + capacity;
    ptrdiff_t offset = inside ? bytes - storage : 0;
    // A failed append leaves the cursor where it was and reports nothing; a caller who needs to
    // know must compare the cursor.
    if (size <= 0 || !Reserve(static_cast<int64_t>(cursor) + size, kGrowthRoom))
        return *this;
    if (inside)
        bytes = storage + offset;
    // Quoted bytes can overlap the place written to, which memcpy does not allow.
    std::memmove(storage + cursor, bytes, static_cast<size_t>(size));
    cursor += size;
    return *this;
}

bool PBuffer::Get(void* out, int size)
{
    // A value must lie wholly before the capacity; anything else reads as
    // past the end.
    if (storage == nullptr || cursor < 0 ||
        static_cast<int64_t>(cursor) + size > static_cast<int64_t>(capacity))
    {
        if (out != nullptr)
            std::memset(out, 0, static_cast<size_t>(size));
        return false;
    }
    // A null out skips the value: the cursor still moves on.
    if (out != nullptr)
        std::memcpy(out, storage + cursor, static_cast<size_t>(size));
    cursor += size;
    return true;
}

void PBuffer::Adopt(unsigned char* block, int size)
{
    // Takes over block, which must come from malloc and must not be used by the caller afterwards.
    // Owned storage that is large enough is reused, so its capacity stays: 10 bytes put into a
    // capacity of 64 leave it at 64. The capacity therefore does not tell how much was adopted.
    if (storage != nullptr && foreign == 0 && capacity >= size)
    {
        if (size > 0)
            std::memcpy(storage, block, static_cast<size_t>(size));
        std::free(block);
    }
    else
    {
        if (storage != nullptr && foreign == 0)
            std::free(storage);
        storage = block;
        capacity = size;
        foreign = 0;
    }
    cursor = 0;
}

void PBuffer::SetTo(const unsigned char* data, int size, int position)
{
    if (data == nullptr || size <= 0)
    {
        ReleaseStorage();
        return;
    }
    // The data may lie inside this buffer's own storage: copy it out first.
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (block == nullptr)
        return;
    std::memcpy(block, data, static_cast<size_t>(size));
    Adopt(block, size);
    // Adopt has rewound the cursor, so the position is set last. It is not clamped; Get, Put and
    // WrittenSize each cope with one outside the storage.
    cursor = position;
}

// ---- Writing ----

PBuffer& PBuffer::operator+=(char value)
{
    // Values go in as bare bytes, without type mark or padding, so they must be read back in the
    // same order and with the same widths.
    return Put(&value, 1);
}
PBuffer& PBuffer::operator+=(signed char value)
{
    return Put(&value, 1);
}
PBuffer& PBuffer::operator+=(unsigned char value)
{
    return Put(&value, 1);
}
PBuffer& PBuffer::operator+=(short value)
{
    return Put(&value, 2);
}
PBuffer& PBuffer::operator+=(unsigned short value)
{
    return Put(&value, 2);
}
PBuffer& PBuffer::operator+=(int value)
{
    return Put(&value, 4);
}
PBuffer& PBuffer::operator+=(unsigned int value)
{
    return Put(&value, 4);
}
PBuffer& PBuffer::operator+=(long value)
{
    // The width is fixed at 8, which needs a platform whose long is 64 bits.
    return Put(&value, 8);
}
PBuffer& PBuffer::operator+=(unsigned long value)
{
    return Put(&value, 8);
}
PBuffer& PBuffer::operator+=(long long value)
{
    return Put(&value, 8);
}
PBuffer& PBuffer::operator+=(unsigned long long value)
{
    return Put(&value, 8);
}
PBuffer& PBuffer::operator+=(float value)
{
    return Put(&value, 4);
}
PBuffer& PBuffer::operator+=(double value)
{
    return Put(&value, 8);
}

PBuffer& PBuffer::AddString(const char* text)
{
    // Null is stored as an empty text, a lone NUL, so the reader still finds a string in its
    // place.
    if (text == nullptr)
        text = "";
    size_t length = std::strlen(text);
    // Leaves room for the NUL: length + 1 must still fit an int.
    if (length >= static_cast<size_t>(INT32_MAX))
        return *this;
    return Put(text, static_cast<int>(length) + 1);
}

PBuffer& PBuffer::AddString(const PString& text)
{
    // Goes through the C string, so a text with a NUL inside is stored only up to it.
    return AddString(text.String());
}

PBuffer& PBuffer::operator+=(const char* text)
{
    return AddString(text);
}

PBuffer& PBuffer::operator+=(const PString& text)
{
    return AddString(text.String());
}

PBuffer& PBuffer::AddRect(const PRect& rect)
{
    // Sixteen bytes in this order; operator-=(PRect*) reads the edges back in the same one.
    float edges[4] = {rect.left, rect.top, rect.right, rect.bottom};
    return Put(edges, sizeof(edges));
}

PBuffer& PBuffer::operator+=(const PRect& rect)
{
    return AddRect(rect);
}

PBuffer& PBuffer::AddBuffer(const PBuffer& other)
{
    // Writes a four-byte count and then the bytes, so 10 written bytes take 14;
    // GetBuffer(PBuffer&) reads this form. The count is taken before the cursor moves, since that
    // would change it when other is this buffer.
    int n = other.WrittenSize();
    if (cursor < 0)
        cursor = 0;
    if (!Reserve(static_cast<int64_t>(cursor) + 4 + n, kGrowthRoom))
        return *this;
    // other may be this buffer: its bytes are read only after the move.
    WriteWord(storage + cursor, n);
    if (n > 0)
        std::memmove(storage + cursor + 4, other.storage, static_cast<size_t>(n));
    cursor += 4 + n;
    return *this;
}

PBuffer& PBuffer::operator+=(const PBuffer& other)
{
    // Unlike AddBuffer this stores no count, so a reader cannot tell where the added bytes end.
    int n = other.WrittenSize();
    if (n <= 0)
        return *this;
    if (cursor < 0)
        cursor = 0;
    if (!Reserve(static_cast<int64_t>(cursor) + n, 0))
        return *this;
    std::memmove(storage + cursor, other.storage, static_cast<size_t>(n));
    cursor += n;
    return *this;
}

PBuffer& PBuffer::AddAtom_(const char* tag, const void* data, int size)
{
    if (size < 0)
        size = 0;
    // Records start on a multiple of four and hold a size word that includes the eight header
    // bytes, a tag, and the data. From cursor 5, three bytes of data start a record at 8 with size
    // word 11 and leave the cursor at 19; the next record starts at 20.
    int64_t start = (static_cast<int64_t>(std::max(cursor, 0)) + 3) & ~int64_t(3);
    if (!Reserve(start + 8 + size, kGrowthRoom))
        return *this;
    // Reserve has shown that the end of the record fits an int, so this sum cannot overflow.
    WriteWord(storage + start, size + 8);
    // Tags shorter than four characters are padded with zero bytes.
    unsigned char tagBytes[4] = {0, 0, 0, 0};
    for (int i = 0; tag != nullptr && i < 4 && tag[i] != 0; i++)
        tagBytes[i] = static_cast<unsigned char>(tag[i]);
    std::memcpy(storage + start + 4, tagBytes, 4);
    if (data != nullptr && size > 0)
        std::memmove(storage + start + 8, data, static_cast<size_t>(size));
    cursor = static_cast<int>(start + 8 + size);
    return *this;
}

// ---- Reading ----

PBuffer& PBuffer::operator-=(char& value)
{
    // The result of Get is dropped here and in the operators below: a value past the end reads as
    // 0 and the chain carries on.
    Get(&value, 1);
    return *this;
}
PBuffer& PBuffer::operator-=(signed char& value)
{
    Get(&value, 1);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned char& value)
{
    Get(&value, 1);
    return *this;
}
PBuffer& PBuffer::operator-=(short& value)
{
    Get(&value, 2);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned short& value)
{
    Get(&value, 2);
    return *this;
}
PBuffer& PBuffer::operator-=(int& value)
{
    Get(&value, 4);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned int& value)
{
    Get(&value, 4);
    return *this;
}
PBuffer& PBuffer::operator-=(long& value)
{
    Get(&value, 8);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned long& value)
{
    Get(&value, 8);
    return *this;
}
PBuffer& PBuffer::operator-=(long long& value)
{
    Get(&value, 8);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned long long& value)
{
    Get(&value, 8);
    return *this;
}
PBuffer& PBuffer::operator-=(float& value)
{
    Get(&value, 4);
    return *this;
}
PBuffer& PBuffer::operator-=(double& value)
{
    Get(&value, 8);
    return *this;
}

PBuffer& PBuffer::operator-=(signed char* value)
{
    // The pointer forms accept null, which steps over a field without storing it.
    Get(value, 1);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned char* value)
{
    Get(value, 1);
    return *this;
}
PBuffer& PBuffer::operator-=(short* value)
{
    Get(value, 2);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned short* value)
{
    Get(value, 2);
    return *this;
}
PBuffer& PBuffer::operator-=(int* value)
{
    Get(value, 4);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned int* value)
{
    Get(value, 4);
    return *this;
}
PBuffer& PBuffer::operator-=(long* value)
{
    Get(value, 8);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned long* value)
{
    Get(value, 8);
    return *this;
}
PBuffer& PBuffer::operator-=(long long* value)
{
    Get(value, 8);
    return *this;
}
PBuffer& PBuffer::operator-=(unsigned long long* value)
{
    Get(value, 8);
    return *this;
}
PBuffer& PBuffer::operator-=(float* value)
{
    Get(value, 4);
    return *this;
}
PBuffer& PBuffer::operator-=(double* value)
{
    Get(value, 8);
    return *this;
}

PBuffer& PBuffer::GetString(PString& text)
{
    if (storage == nullptr || cursor < 0 || cursor >= capacity)
    {
        text = "";
        return *this;
    }
    const unsigned char* start = storage + cursor;
    size_t room = static_cast<size_t>(capacity - cursor);
    const void* nul = std::memchr(start, 0, room);
    // A text that meets the capacity before its NUL ends there.
    size_t length =
        nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - start) : room;
    text.SetText(reinterpret_cast<const char*>(start), static_cast<int>(length));
    // The NUL is consumed but not returned: "abc" at cursor 4 moves it to 8. Without a NUL the
    // cursor stops at the capacity.
    cursor += static_cast<int>(nul ? length + 1 : length);
    return *this;
}

PString PBuffer::GetString()
{
    PString text;
    GetString(text);
    return text;
}

PBuffer& PBuffer::operator-=(PString& text)
{
    return GetString(text);
}

PBuffer& PBuffer::operator-=(PString* text)
{
    if (text != nullptr)
        return GetString(*text);
    // The text is still read into a throwaway string, so that the cursor passes it.
    PString dropped;
    return GetString(dropped);
}

PBuffer& PBuffer::operator-=(PRect* rect)
{
    // Each edge reads on its own, so edges past the end are 0.
    float edges[4];
    for (float& edge : edges)
        Get(&edge, 4);
    if (rect != nullptr)
    {
        rect->left = edges[0];
        rect->top = edges[1];
        rect->right = edges[2];
        rect->bottom = edges[3];
    }
    return *this;
}

int PBuffer::GetBuffer(PBuffer& target)
{
    if (&target == this)
        return -1;
    int32_t n = 0;
    Get(&n, 4);
    // An empty record succeeds and leaves target alone. A count that could not be read is also 0
    // and ends here.
    if (n == 0)
        return 0;
    // The count comes from outside: it must fit in what remains.
    if (n < 0 || static_cast<int64_t>(cursor) + n > static_cast<int64_t>(capacity))
        return -1;
    // The count is known to fit, so a shortfall can only mean that target failed to grow.
    return GetBuffer(target, n) == n ? 0 : -1;
}

int PBuffer::GetBuffer(PBuffer& target, int n)
{
    if (&target == this || n <= 0 || storage == nullptr || cursor < 0 || cursor >= capacity)
        return 0;
    // Clips to what is left: with capacity 20 and cursor 15, a request for 10 moves 5. The bytes
    // land at target's cursor, and both cursors advance by the number returned.
    int moved = std::min(n, capacity - cursor);
    if (target.cursor < 0)
        target.cursor = 0;
    if (!target.Reserve(static_cast<int64_t>(target.cursor) + moved, 0))
        return 0;
    std::memcpy(target.storage + target.cursor, storage + cursor, static_cast<size_t>(moved));
    target.cursor += moved;
    cursor += moved;
    return moved;
}

PBuffer& PBuffer::operator-=(PBuffer& target)
{
    // Takes everything up to the capacity, which can include growth room past the last written
    // byte.
    if (storage != nullptr && cursor >= 0 && cursor < capacity)
        GetBuffer(target, capacity - cursor);
    return *this;
}

bool PBuffer::SkipUntil(unsigned int code)
{
    if (storage == nullptr || cursor < 0 || cursor >= capacity - 4)
        return false;
    unsigned char pattern[4];
    std::memcpy(pattern, &code, 4);
    // The last start tested is capacity - 5: a code in the final four bytes
    // is never found, and files written against this scan rely on it.
    for (int i = cursor; i <= capacity - 5; i++)
    {
        if (std::memcmp(storage + i, pattern, 4) == 0)
        {
            // The cursor stops on the code, not after it, so the caller reads the code again as
            // the next value.
            cursor = i;
            return true;
        }
    }
    // With capacity 20 the last start tested is 15 and a failed search leaves the cursor at 16.
    cursor = capacity - 4;
    return false;
}

unsigned char PBuffer::operator[](int index) const
{
    if (storage == nullptr)
        return 0;
    // A capacity of 0 can still come with storage; that block has its one byte, so reading it is
    // valid.
    if (capacity <= 0)
        return storage[0];
    return storage[std::clamp(index, 0, capacity - 1)];
}

// ---- Whole buffers ----

PBuffer& PBuffer::operator=(const PBuffer& other)
{
    if (&other == this)
        return *this;
    if (other.storage == nullptr || other.capacity <= 0)
    {
        ReleaseStorage();
        return *this;
    }
    // The copy is complete before the old block is freed: a failed allocation changes nothing, and
    // other may be a borrowed view of this very storage. The result is owned even when other was
    // foreign.
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(other.capacity)));
    if (block == nullptr)
        return *this;
    std::memcpy(block, other.storage, static_cast<size_t>(other.capacity));
    if (storage != nullptr && foreign == 0)
        std::free(storage);
    storage = block;
    capacity = other.capacity;
    cursor = other.cursor;
    foreign = 0;
    return *this;
}

PBuffer& PBuffer::operator=(PBuffer&& other) noexcept
{
    if (&other == this)
        return *this;
    ReleaseStorage();
    if (other.storage != nullptr && other.capacity > 0)
    {
        storage = other.storage;
        capacity = other.capacity;
        cursor = other.cursor;
        // Ownership travels with the pointer, so a borrowed block stays borrowed; clearing other
        // keeps the block from being freed twice.
        foreign = other.foreign;
        other.storage = nullptr;
        other.capacity = 0;
        other.cursor = 0;
        other.foreign = 0;
    }
    else
    {
        // A source of capacity 0 may still own its one-byte block, which is freed here.
        other.ReleaseStorage();
    }
    return *this;
}

PBuffer PBuffer::operator+(const PBuffer& other) const
{
    // The copy keeps this buffer's cursor, and other is written from there, over whatever lies
    // behind it.
    PBuffer sum(*this);
    sum += other;
    return sum;
}

bool PBuffer::operator==(const PBuffer& other) const
{
    bool empty = storage == nullptr || capacity <= 0;
    bool otherEmpty = other.storage == nullptr || other.capacity <= 0;
    if (empty || otherEmpty)
        return empty && otherEmpty;
    // Compares the full capacity, growth room included, and ignores the cursors; equal written
    // bytes in blocks of different capacity are not equal.
    return capacity == other.capacity &&
           std::memcmp(storage, other.storage, static_cast<size_t>(capacity)) == 0;
}

bool PBuffer::operator<(const PBuffer& other) const
{
    // Buffers without storage sort first, then smaller capacities, and the bytes decide only
    // between equal capacities.
    if (storage != nullptr && other.storage == nullptr)
        return false;
    if (storage == nullptr)
        return other.storage != nullptr;
    if (capacity == other.capacity)
        return capacity > 0 &&
               std::memcmp(storage, other.storage, static_cast<size_t>(capacity)) < 0;
    return capacity < other.capacity;
}

// ---- Files ----

int PBuffer::Load(const char* path, bool addNul)
{
    PFile file(path, O_RDONLY);
    if (file.InitCheck() != 0 || !file.IsFile())
        return -1;
    long long size = file.Size();
    int64_t need = addNul ? size + 1 : size;
    if (size < 0 || need > INT32_MAX)
        return -1;
    unsigned char* block = NewBlock(need);
    if (block == nullptr)
        return -1;
    // A file that shrinks under us or fails to read is reported, never
    // handed on with a stale tail.
    int64_t done = 0;
    // A read may return less than asked, so the loop goes on from done until the size is reached
    // or a read brings nothing.
    while (done < size)
    {
        int chunk = static_cast<int>(std::min<int64_t>(size - done, 1 << 30));
        int got = file.ReadAt(done, block + done, chunk);
        if (got <= 0)
            break;
        done += got;
    }
    if (done != size)
    {
        std::free(block);
        return -1;
    }
    if (addNul)
        block[size] = 0;
    // Only a complete file reaches this point, so a failed load leaves the old contents in place.
    // The added NUL counts in the capacity, and the cursor is at 0, ready for reading.
    Adopt(block, static_cast<int>(need));
    return 0;
}

int PBuffer::Save(const char* path) const
{
    // Writes only what lies before the cursor.
    return PFile::SaveFile(path, storage, WrittenSize());
}

// ---- Records ----

int PBuffer::Flatten(PBuffer& target)
{
    // The size is taken before target's cursor moves, since target may be this buffer. The record
    // is a 16-byte header and then the payload: 10 written bytes take 26.
    int n = WrittenSize();
    int header[4] = {kFlattenTag, capacity, n, foreign};
    if (target.cursor < 0)
        target.cursor = 0;
    if (!target.Reserve(static_cast<int64_t>(target.cursor) + 16, kGrowthRoom))
        return -1;
    std::memcpy(target.storage + target.cursor, header, 16);
    target.cursor += 16;
    if (n > 0)
    {
        // Exact growth for the payload; this buffer may be the target, and
        // its first n bytes survive the move.
        if (!target.Reserve(static_cast<int64_t>(target.cursor) + n, 0))
            return -1;
        std::memmove(target.storage + target.cursor, storage, static_cast<size_t>(n));
        target.cursor += n;
    }
    return 0;
}

int PBuffer::Unflatten(PBuffer& source)
{
    if (&source == this || source.storage == nullptr || source.cursor < 0 ||
        source.cursor >= source.capacity)
        return -1;
    int32_t tag = 0;
    source.Get(&tag, 4);
    if (tag != kFlattenTag)
        return -1;
    // The saved capacity and flag are read only to step over them. A buffer of capacity 100 with
    // 10 written bytes comes back with capacity 10, owned.
    int32_t savedCapacity = 0, n = 0, savedFlag = 0;
    source.Get(&savedCapacity, 4);
    source.Get(&n, 4);
    source.Get(&savedFlag, 4);
    if (n < 0 || static_cast<int64_t>(source.cursor) + n > static_cast<int64_t>(source.capacity))
        return -1;
    unsigned char* block = NewBlock(n);
    if (block == nullptr)
        return -1;
    if (n > 0)
        std::memcpy(block, source.storage + source.cursor, static_cast<size_t>(n));
    // The restored buffer owns exactly what it holds and stands at its end.
    if (storage != nullptr && foreign == 0)
        std::free(storage);
    storage = block;
    capacity = n;
    cursor = n;
    foreign = 0;
    // The source now stands behind the record, ready for the next one.
    source.cursor += n;
    return 0;
}

// ---- Packing ----

int PBuffer::Zip(PBuffer& target, unsigned int magic) const
{
    if (&target == this)
        return -1;
    // Target is overwritten from its start, not appended to.
    target.cursor = 0;
    int n = WrittenSize();
    // Zip must not write what Unzip refuses to read back.
    if (n > kMaxUnpackedSize)
        return -1;
    // compressBound gives the worst case for n bytes, so one Reserve is enough and the storage
    // does not move during compression.
    uLong bound = compressBound(static_cast<uLong>(n));
    if (!target.Reserve(static_cast<int64_t>(bound) + 12, 0))
        return -1;
    WriteWord(target.storage, magic != 0 ? static_cast<int32_t>(magic) : kZipMagicDefault);
    // Both sizes stay 0 until the stream is complete, so a failed compression leaves no sizes that
    // claim data.
    WriteWord(target.storage + 4, 0);
    WriteWord(target.storage + 8, 0);
    uLongf packed = bound;
    // An empty buffer may have no storage, and this gives compress2 a valid address for its zero
    // bytes.
    static const unsigned char kNothing = 0;
    int ret = compress2(target.storage + 12, &packed, n > 0 ? storage : &kNothing,
                        static_cast<uLong>(n), Z_DEFAULT_COMPRESSION);
    if (ret != Z_OK)
        return -1;
    WriteWord(target.storage + 4, n);
    WriteWord(target.storage + 8, static_cast<int32_t>(packed));
    // Unzip unscrambles every 'enc0' record, so one written with that magic
    // given explicitly is scrambled too.
    if (magic == 0 || static_cast<int32_t>(magic) == kZipMagicDefault)
        Scramble(target.storage + 12, static_cast<int>(packed));
    target.cursor = static_cast<int>(packed) + 12;
    return 0;
}

int PBuffer::Unzip(PBuffer& source, bool magicConsumed)
{
    if (&source == this)
        return -1;
    int32_t magic = 0, unpacked = 0, packed = 0;
    // When the caller has already read the magic, it stays 0 here and the stream is inflated as it
    // lies, without unscrambling.
    if (!magicConsumed)
        source.Get(&magic, 4);
    source.Get(&unpacked, 4);
    source.Get(&packed, 4);
    if (unpacked < 0 || packed < 0)
        return -1;
    // Both sizes come from a file: the stream must lie inside the source and
    // the result must stay within a sane size.
    if (unpacked > kMaxUnpackedSize || source.storage == nullptr || source.cursor < 0 ||
        static_cast<int64_t>(source.cursor) + packed > static_cast<int64_t>(source.capacity))
        return -1;
    // A deflate stream expands at most about 1032 to 1: a larger claim cannot
    // inflate to its size, and must not allocate it first.
    if (static_cast<int64_t>(unpacked) > static_cast<int64_t>(packed) * 1032 + 64)
        return -1;
    const unsigned char* stream = source.storage + source.cursor;
    unsigned char head[8];
    int headCount = 0;
    if (magic == kZipMagicDefault)
    {
        // A stream shorter than eight bytes lies wholly in head, and rest is then empty.
        headCount = std::min(packed, 8);
        std::memcpy(head, stream, static_cast<size_t>(headCount));
        Scramble(head, headCount);
    }
    unsigned char* block = NewBlock(unpacked);
    if (block == nullptr)
        return -1;
    bool ok =
        InflateExactly(head, headCount, stream + headCount, packed - headCount, block, unpacked);
    // The source moves past the stream even when inflating fails, so a following record can still
    // be read.
    source.cursor += packed;
    if (!ok)
    {
        std::free(block);
        return -1;
    }
    // This buffer changes only after a full success.
    Adopt(block, unpacked);
    return 0;
}

PBuffer PBuffer::Zipped() const
{
    PBuffer packed;
    // The result is not reported; after a failure the returned buffer has its cursor at 0 and so
    // counts as nothing written.
    Zip(packed, 0);
    return packed;
}

PBuffer PBuffer::Unzipped()
{
    PBuffer unpacked;
    // Reads from this buffer's cursor and moves it, so a freshly zipped buffer must be rewound
    // first. A failure returns an empty buffer.
    if (unpacked.Unzip(*this, false) != 0)
        unpacked.ReleaseStorage();
    return unpacked;
}

void PBuffer::DumpAsCArray(const char* name, int perLine) const
{
    // The outer loop advances by perLine, so 0 or less would keep it from ending.
    if (perLine < 1)
        perLine = 1;
    int n = WrittenSize();
    std::printf("uint8 %s[%d]={\n", name != nullptr ? name : "", n);
    for (int i = 0; i < n; i += perLine)
    {
        std::printf("\t");
        for (int j = i; j < n && j < i + perLine; j++)
            std::printf(j == n - 1 ? "0x%02X" : "0x%02X,", storage[j]);
        std::printf("\n");
    }
    std::printf("};\n");
}
