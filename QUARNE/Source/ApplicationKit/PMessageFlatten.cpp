// The flattened form of a PMessage and hash_string.
//
// Block: int32 'PMSG', uint32 total size, uint32 what, the items, uint32 0.
// Item: uint32 L (payload length; for 'MSGG' the nested block's size),
// uint32 type, uint32 N (name field: name + NUL rounded up to 4), the name
// padded to N, then L payload bytes padded to 4. Words are written in our
// byte order (little-endian); blocks in the other order are read too.
//
// Blocks come from files (settings, shortcut files), so the reader checks
// every word against the bytes it has before using it, and builds into a
// scratch message that replaces the target only when the whole block read.
#include "PMessage.h"

#include <bit>
#include <cstring>
#include <new>

static_assert(std::endian::native == std::endian::little,
              "blocks and hashes are written as little-endian words");

namespace
{

constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kItemHeaderSize = 12;
constexpr uint32_t kEmptyBlockSize = 16;
constexpr uint32_t kMaxName = data_item::kMaxNameLength;
// The size word that read 'MSGG' items record; it carries no meaning.
constexpr uint32_t kReadMessageSize = 1000;

enum ReadResult
{
    kReadOK = 0,
    kReadDamaged = -1,
    // No 'PMSG' in either byte order: a nested block like that only drops
    // its own item.
    kReadForeignTag = -2,
};

constexpr uint64_t Pad4(uint64_t n)
{
    return (n + 3) & ~uint64_t{3};
}

uint32_t NameFieldSize(const data_item& item)
{
    return static_cast<uint32_t>(Pad4(strnlen(item.name, data_item::kMaxNameLength) + 1));
}

void Store32(unsigned char* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof(value));
}

uint32_t Load32(const unsigned char* at, bool swapped)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return swapped ? __builtin_bswap32(value) : value;
}

void Reverse(unsigned char* bytes, uint32_t width)
{
    for (uint32_t i = 0; i < width / 2; i++)
    {
        const unsigned char t = bytes[i];
        bytes[i] = bytes[width - 1 - i];
        bytes[width - 1 - i] = t;
    }
}

// Turns the numbers of a payload from the other byte order: each 16-bit or
// 32-bit value of the integer and float types, the two or four floats of a
// point or rectangle, the one 64-bit value of the 64-bit types. Every other
// type (texts, bytes, colours, pointers, buffers) is kept as it is.
void TurnPayload(uint32_t type, unsigned char* bytes, uint32_t size)
{
    uint32_t width = 0;
    uint32_t count = 0;
    if (type == kTypeInt16 || type == kTypeUInt16)
    {
        width = 2;
        count = size / 2;
    }
    else if (type == kTypeInt32 || type == kTypeUInt32 || type == kTypeFloat)
    {
        width = 4;
        count = size / 4;
    }
    else if (type == kTypePoint || type == kTypeRect)
    {
        width = 4;
        count = type == kTypePoint ? 2 : 4;
        if (count > size / 4)
            count = size / 4;
    }
    else if (type == kTypeInt64 || type == kTypeUInt64 || type == kTypeOffset ||
             type == kTypeDouble)
    {
        width = 8;
        count = size >= 8 ? 1 : 0;
    }
    for (uint32_t i = 0; i < count; i++)
        Reverse(bytes + i * width, width);
}

// A 0 where an item's L belongs ends the list, unless an item with an
// empty payload stands there: its type, a name field of at least 4 bytes
// that fits and holds the name's NUL. Our writer fills what follows the end
// word with zeros, so the end is never taken for an item.
bool IsEndWord(const unsigned char* block, uint32_t position, uint32_t end, bool swapped)
{
    if (end - position < kItemHeaderSize)
        return true;
    const uint32_t nameSize = Load32(block + position + 8, swapped) & ~3u;
    if (nameSize < 4 || nameSize > end - position - kItemHeaderSize)
        return true;
    return std::memchr(block + position + kItemHeaderSize, 0, nameSize) == nullptr;
}

// Reads the block at data, of at most limit bytes, into out (an empty
// message). depth counts the messages around this one.
int ReadBlock(const unsigned char* data, uint32_t limit, int depth, PMessage& out)
{
    if (limit < 4)
        return kReadDamaged;
    bool swapped;
    if (Load32(data, false) == kFlatMessageTag)
        swapped = false;
    else if (Load32(data, true) == kFlatMessageTag)
        swapped = true;
    else
        return kReadForeignTag;
    if (limit < kEmptyBlockSize)
        return kReadDamaged;
    // The total-size word bounds the block: a block cut short claims more
    // than it has.
    const uint32_t end = Load32(data + 4, swapped);
    if (end < kEmptyBlockSize || end > limit)
        return kReadDamaged;
    out.what = Load32(data + 8, swapped);

    uint32_t position = kHeaderSize;
    // Every item takes at least 16 bytes, so the walk ends.
    for (;;)
    {
        if (end - position < 4)
            return kReadDamaged;
        const uint32_t size = Load32(data + position, swapped);
        if (size == 0 && IsEndWord(data, position, end, swapped))
            return kReadOK;
        if (end - position < kItemHeaderSize)
            return kReadDamaged;
        const uint32_t type = Load32(data + position + 4, swapped);
        const uint32_t nameSize = Load32(data + position + 8, swapped) & ~3u;
        const uint32_t nameStart = position + kItemHeaderSize;
        // A name field of 0 would put the name in the payload.
        if (nameSize == 0 || nameSize > end - nameStart)
            return kReadDamaged;
        const uint32_t payloadStart = nameStart + nameSize;
        if (size > end - payloadStart)
            return kReadDamaged;
        const uint64_t next = payloadStart + Pad4(size);
        if (next > end)
            return kReadDamaged;

        char name[data_item::kMaxNameLength + 1];
        const size_t nameLength = strnlen(reinterpret_cast<const char*>(data + nameStart),
                                          nameSize < kMaxName ? nameSize : kMaxName);
        std::memcpy(name, data + nameStart, nameLength);
        name[nameLength] = '\0';

        const unsigned char* payload = data + payloadStart;
        if (type == kTypeMessage)
        {
            if (depth + 1 > kMaxMessageNesting)
                return kReadDamaged;
            PMessage* nested = new (std::nothrow) PMessage();
            if (nested == nullptr)
                return kReadDamaged;
            const int result = ReadBlock(payload, size, depth + 1, *nested);
            if (result == kReadOK)
                PMessage::InsertDataItem(&out, name, kTypeMessage, -1, kReadMessageSize, nested);
            else
                delete nested;
            if (result == kReadDamaged)
                return kReadDamaged;
        }
        else if (type == kTypePointer)
        {
            // A pointer from another process (or a damaged file) never
            // becomes a live pointer: the item is left out.
        }
        else
        {
            data_item* item = PMessage::InsertDataItem(&out, name, type, -1, size, payload);
            if (item != nullptr && swapped)
            {
                unsigned char* bytes = item->pointer != nullptr
                                           ? static_cast<unsigned char*>(item->pointer)
                                           : item->payload;
                TurnPayload(type, bytes, size);
            }
        }
        position = static_cast<uint32_t>(next);
    }
}

} // namespace

uint64_t PMessage::FlatSize() const
{
    uint64_t total = kEmptyBlockSize;
    for (const data_item& item : m_items)
    {
        const uint64_t payload = item.type == kTypeMessage ? item.Message()->FlatSize() : item.size;
        total += kItemHeaderSize + NameFieldSize(item) + Pad4(payload);
    }
    return total;
}

unsigned int PMessage::FlattenedSize() const
{
    const uint64_t size = FlatSize();
    return size > UINT32_MAX ? UINT32_MAX : static_cast<unsigned int>(size);
}

int PMessage::FlattenAt(unsigned char* block, uint32_t size, int depth) const
{
    if (depth > kMaxMessageNesting)
        return -1;
    Store32(block, kFlatMessageTag);
    Store32(block + 4, size);
    Store32(block + 8, what);
    uint32_t position = kHeaderSize;
    for (const data_item& item : m_items)
    {
        const uint32_t nameSize = NameFieldSize(item);
        const uint32_t payloadSize = item.type == kTypeMessage
                                         ? static_cast<uint32_t>(item.Message()->FlatSize())
                                         : item.size;
        Store32(block + position, payloadSize);
        Store32(block + position + 4, item.type);
        Store32(block + position + 8, nameSize);
        position += kItemHeaderSize;
        std::memset(block + position, 0, nameSize);
        std::memcpy(block + position, item.name, strnlen(item.name, data_item::kMaxNameLength));
        position += nameSize;
        if (item.type == kTypeMessage)
        {
            if (item.Message()->FlattenAt(block + position, payloadSize, depth + 1) != 0)
                return -1;
        }
        else if (payloadSize > 0)
        {
            std::memcpy(block + position, item.Data(), payloadSize);
        }
        const uint32_t padded = static_cast<uint32_t>(Pad4(payloadSize));
        std::memset(block + position + payloadSize, 0, padded - payloadSize);
        position += padded;
    }
    Store32(block + position, 0);
    return 0;
}

int PMessage::Flatten(void* buffer, unsigned int size) const
{
    if (buffer == nullptr || (size & ~3u) < kHeaderSize)
        return -1;
    // Never write past size: a buffer smaller than the block is refused
    // before anything is written.
    const uint64_t need = FlatSize();
    if (need > (size & ~3u))
        return -1;
    auto* block = static_cast<unsigned char*>(buffer);
    if (FlattenAt(block, size, 0) != 0)
        return -1;
    // Zeros after the end word, so that a reader bounded by size does not
    // take leftovers for items.
    std::memset(block + need, 0, size - need);
    return 0;
}

int PMessage::Unflatten(const void* data, unsigned int size)
{
    if (data == nullptr)
        return -1;
    PMessage scratch;
    if (ReadBlock(static_cast<const unsigned char*>(data), size, 0, scratch) != kReadOK)
        return -1;
    what = scratch.what;
    ReleaseItems();
    m_items = std::move(scratch.m_items);
    return 0;
}

int PMessage::Unflatten(const void* data)
{
    if (data == nullptr)
        return -1;
    const auto* block = static_cast<const unsigned char*>(data);
    bool swapped;
    if (Load32(block, false) == kFlatMessageTag)
        swapped = false;
    else if (Load32(block, true) == kFlatMessageTag)
        swapped = true;
    else
        return -1;
    return Unflatten(data, Load32(block + 4, swapped));
}

int32_t hash_string(const char* text)
{
    if (text == nullptr)
        return 0;
    const size_t length = std::strlen(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
        sum += Load32(bytes + i, false);
    uint32_t tail = 0;
    for (size_t k = 0; i + k < length; k++)
        tail |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
    sum += tail;
    return static_cast<int32_t>(sum);
}

int32_t hash_string(const PString& text)
{
    return hash_string(text.String());
}
