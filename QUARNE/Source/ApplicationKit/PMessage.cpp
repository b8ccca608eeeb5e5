/*
 * Keeps a message's data as an ordered list of named, typed items and adds, finds, replaces,
 * removes, copies and prints them. A payload sits inside the item when small, in a malloc block
 * when larger, and a nested message is a heap PMessage that the item owns. Typed adds and
 * replacements end in InsertDataItem or ReplaceDataItem, and lookups by name, type and index go
 * through IndexOf. List records do not free what they own, so ReleasePayload must run before a
 * record is dropped or overwritten. Texts, data and nested messages that lookups hand out by
 * pointer still belong to the item, so a change to the message can end them.
 */
#include "PMessage.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PBuffer.h"

namespace
{

// Room for 8 items on the first item (not at construction: many messages
// are made only to receive a copy), then growth by the larger of 16 and one
// and a half times the capacity.
constexpr int kFirstItemRoom = 8;
constexpr int kItemGrowthStep = 16;
// The meaningless size word of 'MSGG' items made by adding, setting and
// reading, and by replacing.
constexpr uint32_t kAddedMessageSize = 1000;
constexpr uint32_t kReplacedMessageSize = 0;

// Lets a null name or text stand for the empty one, so strlen and strnlen never meet null. A null
// name therefore matches items stored with an empty name.
const char* NonNull(const char* text)
{
    return text != nullptr ? text : "";
}

// A private copy of a looked-up name for operations that remove items: the
// caller's name may be the stored name of one of them. 32 bytes are kept so
// that a name too long to match any item still matches none.
struct NameCopy
{
    explicit NameCopy(const char* name)
    {
        name = NonNull(name);
        // Reads at most 32 bytes of the name. A 40-byte name is cut to 32, which Key still finds
        // too long, so the cut name cannot match an item that shares its first 31 bytes.
        const size_t n = strnlen(name, sizeof(text) - 1);
        std::memcpy(text, name, n);
        text[n] = '\0';
    }
    char text[data_item::kMaxNameLength + 2];
};

// Copies the item's payload into out: at most n bytes, and zeros where an
// item read from outside is shorter than its type.
void CopyPayload(const data_item& item, void* out, size_t n)
{
    // Zeroing first makes a short payload well defined: a 4-byte int read from a 2-byte item gets
    // those 2 bytes and then two zero bytes. A longer payload is cut at n. A message item yields
    // no data and so leaves all zeros.
    std::memset(out, 0, n);
    const void* data = item.Data();
    if (data != nullptr)
        std::memcpy(out, data, item.size < n ? item.size : n);
}

// A looked-up name with its length, measured once per walk over the items.
// A name longer than 31 bytes can match no stored name.
struct Key
{
    explicit Key(const char* name)
        : text(name != nullptr ? name : ""), length(strnlen(text, data_item::kMaxNameLength + 1))
    {
    }
    // The length was measured up to 32 bytes at most, so 32 here means "too long", whatever the
    // real length is.
    bool CanMatch() const { return length <= static_cast<size_t>(data_item::kMaxNameLength); }
    // Declared before length because members are initialised in this order and length is measured
    // from text.
    const char* text;
    size_t length;
};

// Compares the name and its NUL; stored names are 32 bytes, so the compare
// never runs past the item.
bool NameMatches(const data_item& item, const Key& key)
{
    // The caller must have checked CanMatch first: then length + 1 is at most 32. Including the
    // NUL makes the match exact: for "ab" three bytes are compared, so a stored "abc" differs. The
    // first-byte test spares most other names the memcmp.
    return item.name[0] == key.text[0] && std::memcmp(item.name, key.text, key.length + 1) == 0;
}

// The wildcard works on the asked type; the item's own type has to be equal otherwise.
bool TypeMatches(const data_item& item, uint32_t type)
{
    return type == kTypeAny || item.type == type;
}

void ReleasePayload(data_item& item)
{
    // The type decides who frees the pointer: a nested message came from new, other blocks from
    // malloc. An inline payload has a null pointer, which free accepts. Changing an item's type
    // while it holds a pointer would pick the wrong release here.
    if (item.type == kTypeMessage)
        delete static_cast<PMessage*>(item.pointer);
    else
        std::free(item.pointer);
    item.pointer = nullptr;
}

// Fills item's payload with a copy of size bytes of data (zeros for null
// data). False when the heap block cannot be had; item is then unchanged.
bool StorePayload(data_item& item, uint32_t size, const void* data)
{
    // A null pointer is the mark that the bytes are inline, and Data relies on it. An old pointer
    // in item is overwritten, not freed, so the caller must still hold it elsewhere or have
    // cleared it. data must not point into this same record's payload, which is zeroed before the
    // copy.
    if (size <= data_item::kInlineSize)
    {
        std::memset(item.payload, 0, sizeof(item.payload));
        if (data != nullptr && size > 0)
            std::memcpy(item.payload, data, size);
        item.pointer = nullptr;
        item.size = size;
        return true;
    }
    // The block is taken before item is touched, which is what keeps item unchanged on failure.
    void* block = std::malloc(size);
    if (block == nullptr)
        return false;
    if (data != nullptr)
        std::memcpy(block, data, size);
    else
        std::memset(block, 0, size);
    std::memset(item.payload, 0, sizeof(item.payload));
    item.pointer = block;
    item.size = size;
    return true;
}

// The stored text of a 'CSTR' item, or null when its payload holds no NUL
// (an item read from outside or added as raw data): such a text would run
// past its payload.
const char* ItemText(const data_item& item)
{
    // The search stops at the payload's size, so a text with no end is noticed without reading
    // past it. A 4-byte payload 'a', 'b', NUL, 'c' gives "ab".
    const void* data = item.Data();
    if (item.size == 0 || data == nullptr || std::memchr(data, 0, item.size) == nullptr)
        return nullptr;
    return static_cast<const char*>(data);
}

// The format attribute has the compiler check the arguments against the format; format is argument
// 2 and the values start at 3.
void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

void AppendFormat(std::string& text, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length without the NUL. With 256 bytes of room, 255 characters fit,
    // while 256 would lose the last one and take the longer way below.
    if (static_cast<size_t>(n) < sizeof(line))
    {
        text.append(line, static_cast<size_t>(n));
        return;
    }
    // One byte more than the text for the NUL that vsnprintf writes; that byte is left out of the
    // append.
    std::string longer(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up args, so the list has to be started again before the second
    // pass.
    va_start(args, format);
    std::vsnprintf(longer.data(), longer.size(), format, args);
    va_end(args);
    text.append(longer.data(), static_cast<size_t>(n));
}

std::string FirstLine(const PMessage& message)
{
    char code[4];
    for (int i = 0; i < 4; i++)
    {
        // Takes the bytes of what from the highest down, with shifts of 24, 16, 8 and 0. Control
        // bytes become '-', so 0x41420001 prints as 'AB--' and cannot break the line.
        const auto byte = static_cast<unsigned char>(message.what >> (24 - 8 * i));
        code[i] = byte < 32 ? '-' : static_cast<char>(byte);
    }
    std::string text;
    AppendFormat(text, "PMessage(0x%p): what=0x%X ('%c%c%c%c'), %d data items:\n",
                 static_cast<const void*>(&message), message.what, code[0], code[1], code[2],
                 code[3], message.CountItems());
    return text;
}

// One item's line; a nested message's text follows "data=" directly.
std::string ItemLine(const data_item& item, int level)
{
    // Three spaces for each nesting level; a negative level counts as 0, since the string's length
    // is unsigned and would become huge.
    std::string text(static_cast<size_t>(level > 0 ? level : 0) * 3, ' ');
    AppendFormat(text, "  \"%s\", type=%s, size=%d, data=", item.name, "",
                 static_cast<int>(item.size));
    // The nested dump begins with its own first line and ends in a newline, so a newline is added
    // here for plain items only. Going one level deeper indents the nested items by three more
    // spaces.
    if (item.type == kTypeMessage)
        text += item.Message()->Dump(level + 1).String();
    else
        text += "\n";
    return text;
}

} // namespace

// ---- data_item ----

const void* data_item::Data() const
{
    // A message item has no bytes to show: its pointer leads to a PMessage object, which must not
    // be read or copied as raw data.
    if (type == kTypeMessage)
        return nullptr;
    // An inline payload is part of the item, so its address holds only while the item stays where
    // it is in the list. An item of size 0 still gives a non-null address.
    return pointer != nullptr ? pointer : static_cast<const void*>(payload);
}

// Lends the nested message; the item stays its owner and deletes it when released.
PMessage* data_item::Message() const
{
    return type == kTypeMessage ? static_cast<PMessage*>(pointer) : nullptr;
}

// ---- Construction ----

PMessage::PMessage(const PMessage& other)
    : what(other.what), m_replyHandler(other.m_replyHandler), m_callback(other.m_callback),
      m_cookie(other.m_cookie), m_target(other.m_target)
{
    // The items are copied deeply, so the two messages share no payload and can be changed or
    // destroyed independently.
    CopyItemsFrom(other);
}

PMessage& PMessage::operator=(const PMessage& other)
{
    if (this == &other)
        return *this;
    // Copy before releasing: other may be one of this message's own nested
    // messages.
    PMessage copy(other);
    *this = std::move(copy);
    return *this;
}

// The items change owner without being copied. The array's move must leave other's list empty,
// because both destructors release what their list still holds.
PMessage::PMessage(PMessage&& other) noexcept
    : what(other.what), m_replyHandler(std::move(other.m_replyHandler)),
      m_callback(other.m_callback), m_cookie(other.m_cookie), m_target(other.m_target),
      m_items(std::move(other.m_items))
{
}

PMessage& PMessage::operator=(PMessage&& other) noexcept
{
    if (this == &other)
        return *this;
    // Take the items first: other may live inside one of this message's items.
    TArray<data_item> items(std::move(other.m_items));
    // The handler and the plain fields are read before ReleaseItems too, for the same reason: if
    // other is nested in this message, that call deletes it.
    message_reply_handler handler(std::move(other.m_replyHandler));
    what = other.what;
    m_callback = other.m_callback;
    m_cookie = other.m_cookie;
    m_target = other.m_target;
    ReleaseItems();
    m_items = std::move(items);
    m_replyHandler = std::move(handler);
    return *this;
}

PMessage::~PMessage()
{
    ReleaseItems();
}

void PMessage::ReleaseItems()
{
    // Payloads go first, while the records that point to them still exist; emptying the list alone
    // would lose the heap blocks and nested messages.
    for (data_item& item : m_items)
        ReleasePayload(item);
    m_items.MakeEmpty();
}

void PMessage::CopyItemsFrom(const PMessage& other)
{
    const int count = other.m_items.CountItems();
    if (count == 0)
        return;
    // Makes room for the whole list at once, so the loop need not grow it step by step.
    m_items.resize(count, false);
    for (const data_item& source : other.m_items)
    {
        // This plain copy still shares source's pointer, so both branches below replace it before
        // item is stored or released; otherwise two messages would free the same block. An inline
        // payload has a null pointer and is complete with this line.
        data_item item = source;
        if (source.type == kTypeMessage)
        {
            // The copy constructor comes back here for the nested message's own items, so the
            // whole tree is copied. If the object cannot be had, this item is left out and the
            // copying goes on with the next.
            item.pointer = new (std::nothrow) PMessage(*source.Message());
            if (item.pointer == nullptr)
                continue;
        }
        else if (source.pointer != nullptr)
        {
            // Cleared first because StorePayload leaves item unchanged when it fails, and the copy
            // must not keep source's block.
            item.pointer = nullptr;
            if (!StorePayload(item, source.size, source.pointer))
                continue;
        }
        if (!Reserve())
        {
            // item is not in the list yet, so nobody else would free the payload just copied.
            ReleasePayload(item);
            continue;
        }
        m_items.AddItem(item, -1);
    }
}

// Makes sure there is room for one more item. The capacity runs 0, 8, 24, 60: from 8 it grows by
// 16, since 8 + 4 is less, and from 24 by 24 + 12 = 36.
bool PMessage::Reserve()
{
    const int capacity = m_items.Capacity();
    const int count = m_items.CountItems();
    if (count < capacity)
        return true;
    // The new capacity can be two and a half times the old one, so beyond a third of INT_MAX
    // growth is refused before the sum can overflow.
    if (capacity > INT_MAX / 3)
        return false;
    const int growth = capacity == 0
                           ? kFirstItemRoom
                           : (capacity + capacity / 2 > kItemGrowthStep ? capacity + capacity / 2
                                                                        : kItemGrowthStep);
    m_items.resize(capacity + growth, false);
    // Whether the resize worked is read from the capacity; false tells the caller to drop its
    // payload and leave the list as it is.
    return m_items.Capacity() > count;
}

// ---- Whole message ----

PMessage& PMessage::MakeEmpty()
{
    // Just the items go; what, the reply handler, the callback, the cookie and the target stay as
    // they were.
    ReleaseItems();
    return *this;
}

// Null outside the list, so a caller may walk until null. The item is lent and may move when items
// are added or removed.
const data_item* PMessage::ItemAt(int position) const
{
    if (position < 0 || position >= m_items.CountItems())
        return nullptr;
    return &m_items.ItemAt(position);
}

int PMessage::CountNames(const char* name) const
{
    const Key key(name);
    if (!key.CanMatch())
        return 0;
    // Counts items of the name whatever their type, so the result can be larger than the number of
    // indexes a typed lookup will find.
    int count = 0;
    for (const data_item& item : m_items)
    {
        if (NameMatches(item, key))
            count++;
    }
    return count;
}

PString PMessage::Dump(int level) const
{
    std::string text = FirstLine(*this);
    for (const data_item& item : m_items)
        text += ItemLine(item, level);
    return PString(text);
}

void PMessage::DumpAll(int level) const
{
    // Writes the same lines as Dump, but one item at a time, without first joining them into one
    // text.
    std::fputs(FirstLine(*this).c_str(), stdout);
    for (const data_item& item : m_items)
        std::fputs(ItemLine(item, level).c_str(), stdout);
    std::fflush(stdout);
}

// ---- Item engine ----

int PMessage::IndexOf(const char* name, uint32_t type, int index) const
{
    const Key key(name);
    if (index < 0 || !key.CanMatch())
        return -1;
    const data_item* items = m_items.Items();
    const int count = m_items.CountItems();
    // index counts matching items, not places in the list. With a:int32, b:int32, a:float,
    // a:int32, index 1 of "a" as int32 is position 3, while with kTypeAny it is position 2.
    int seen = 0;
    for (int i = 0; i < count; i++)
    {
        if (NameMatches(items[i], key) && TypeMatches(items[i], type))
        {
            if (seen == index)
                return i;
            seen++;
        }
    }
    return -1;
}

const data_item* PMessage::Find(const char* name, uint32_t type, int index) const
{
    const int position = IndexOf(name, type, index);
    return position < 0 ? nullptr : &m_items.ItemAt(position);
}

// Like Find, but gives the list's own item for changing. A caller that swaps the pointer or type
// takes over the duty to free the old payload.
data_item* PMessage::FindDataItem(PMessage* message, const char* name, unsigned int type, int index)
{
    if (message == nullptr)
        return nullptr;
    const int position = message->IndexOf(name, type, index);
    return position < 0 ? nullptr : &message->m_items.ItemAt(position);
}

int PMessage::FindDataItemIndex(PMessage* message, const char* name, unsigned int type, int index)
{
    return message == nullptr ? -1 : message->IndexOf(name, type, index);
}

// For kTypeMessage data must be a PMessage made with new that no item owns; it is adopted, and
// deleted here if it cannot be stored. Other data is copied and stays the caller's. Null means
// nothing was added.
data_item* PMessage::InsertDataItem(PMessage* message, const char* name, unsigned int type,
                                    int index, unsigned int size, const void* data)
{
    if (message == nullptr)
    {
        if (type == kTypeMessage)
            delete static_cast<const PMessage*>(data);
        return nullptr;
    }
    name = NonNull(name);
    data_item item;
    // Zeroing the whole record fills the name with NULs, so the copy of at most 31 bytes below
    // always ends in one. It also starts the pointer at null, as StorePayload needs.
    std::memset(&item, 0, sizeof(item));
    item.type = type;
    std::memcpy(item.name, name, strnlen(name, data_item::kMaxNameLength));
    // The payload is copied before the list may move, so data may point into
    // one of this message's own items.
    if (type == kTypeMessage)
    {
        if (data == nullptr)
            return nullptr;
        // Adopted without a copy, which is why AddMessage and its like pass a fresh one. The size
        // is kept as given and is no byte count.
        item.pointer = const_cast<void*>(data);
        item.size = size;
    }
    else if (!StorePayload(item, size, data))
    {
        return nullptr;
    }
    // The new item goes in front of the index-th one of its name and type: with x, y, x of one
    // type, adding x at index 1 puts it at position 2. A negative index or too few matches append
    // it. The lookup comes before Reserve because name may be a stored name inside the list.
    int position = index < 0 ? -1 : message->IndexOf(name, type, index);
    if (!message->Reserve())
    {
        ReleasePayload(item);
        return nullptr;
    }
    if (position < 0)
        position = message->m_items.CountItems();
    message->m_items.AddItem(item, position);
    return &message->m_items.ItemAt(position);
}

// Changes the payload of the index-th match and keeps its name, type and place. Ownership of data
// is as in InsertDataItem.
data_item* PMessage::ReplaceDataItem(PMessage* message, const char* name, unsigned int type,
                                     int index, unsigned int size, void* data)
{
    if (message == nullptr)
    {
        if (type == kTypeMessage)
            delete static_cast<PMessage*>(data);
        return nullptr;
    }
    const int position = message->IndexOf(name, type, index);
    // With no such item the new one goes to the end, whatever index was asked for: replacing index
    // 5 of two items makes a third.
    if (position < 0)
        return InsertDataItem(message, name, type, -1, size, data);
    data_item& item = message->m_items.ItemAt(position);
    // The change is built in a copy of the record, so the old item stays whole until the new
    // payload is ready; when that fails, the unchanged item is returned.
    data_item updated = item;
    if (type == kTypeMessage)
    {
        if (data == nullptr)
            return &item;
        updated.pointer = data;
        updated.size = size;
    }
    else
    {
        // Cleared in the copy alone; item still holds the old block, which is released below.
        updated.pointer = nullptr;
        // The new payload is stored before the old one goes: data may point
        // into it.
        if (!StorePayload(updated, size, data))
            return &item;
    }
    ReleasePayload(item);
    item = updated;
    return &item;
}

int PMessage::FindHierarchicMessage(const char* name, PMessage** message, char** leaf, bool)
{
    // A name is not split into parts here: the message handed back is this one and the leaf is the
    // caller's own name pointer, not a copy.
    if (message != nullptr)
        *message = this;
    if (leaf != nullptr)
        *leaf = const_cast<char*>(name);
    return 0;
}

data_item* PMessage::FindHierarchicDataItem(const char* name, unsigned int type, int index,
                                            PMessage** message, char** leaf)
{
    FindHierarchicMessage(name, message, leaf, false);
    return FindDataItem(this, name, type, index);
}

void PMessage::RemoveAt(int position)
{
    // Position -1 from a failed IndexOf ends here quietly, so callers can pass its result straight
    // on.
    if (position < 0 || position >= m_items.CountItems())
        return;
    ReleasePayload(m_items.ItemAt(position));
    m_items.RemoveItem(position);
}

// ---- Adding ----

PMessage& PMessage::AddInt8(const char* name, int8_t value, int index)
{
    // The stored size is that of the value's type. As in the other typed adds, index picks the
    // place among items of the same name and type, and a failed insert leaves the message
    // unchanged without telling the caller.
    InsertDataItem(this, name, kTypeInt8, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::AddUInt8(const char* name, uint8_t value, int index)
{
    InsertDataItem(this, name, kTypeUInt8, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::AddInt16(const char* name, short value, int index)
{
    InsertDataItem(this, name, kTypeInt16, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::AddInt32(const char* name, int value, int index)
{
    InsertDataItem(this, name, kTypeInt32, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::AddInt64(const char* name, long long value, int index)
{
    InsertDataItem(this, name, kTypeInt64, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::AddBool(const char* name, bool value, int index)
{
    // Stored as one byte of 0 or 1, so the format does not depend on the size of bool.
    const uint8_t byte = value ? 1 : 0;
    InsertDataItem(this, name, kTypeBool, index, sizeof(byte), &byte);
    return *this;
}

PMessage& PMessage::AddFloat(const char* name, float value, int index)
{
    InsertDataItem(this, name, kTypeFloat, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::AddDouble(const char* name, double value, int index)
{
    InsertDataItem(this, name, kTypeDouble, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::AddString(const char* name, const char* text, int index)
{
    text = NonNull(text);
    // The NUL is counted and stored, since ItemText refuses a text without one: "abc" takes 4
    // bytes and an empty text 1.
    InsertDataItem(this, name, kTypeString, index, static_cast<unsigned int>(std::strlen(text) + 1),
                   text);
    return *this;
}

PMessage& PMessage::AddString(const char* name, const PString& text, int index)
{
    return AddString(name, text.String(), index);
}

PMessage& PMessage::AddPointer(const char* name, const void* pointer, int index)
{
    // Stores the address itself, not what it points to. The message neither owns nor frees the
    // target.
    InsertDataItem(this, name, kTypePointer, index, sizeof(pointer), &pointer);
    return *this;
}

PMessage& PMessage::AddPoint(const char* name, PPoint point, int index)
{
    const float values[2] = {point.x, point.y};
    InsertDataItem(this, name, kTypePoint, index, sizeof(values), values);
    return *this;
}

PMessage& PMessage::AddRect(const char* name, PRect rect, int index)
{
    // Written as left, top, right, bottom; FindRect reads the four floats back in the same order.
    const float values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    InsertDataItem(this, name, kTypeRect, index, sizeof(values), values);
    return *this;
}

PMessage& PMessage::AddColor(const char* name, unsigned int colour, int index)
{
    InsertDataItem(this, name, kTypeColor, index, sizeof(colour), &colour);
    return *this;
}

PMessage& PMessage::AddMessage(const char* name, const PMessage* message, int index)
{
    if (message == nullptr)
        return *this;
    // The caller keeps its message, and the item gets a copy of its own. The copy is finished
    // before the list changes, so a message can even be added to itself.
    PMessage* copy = new (std::nothrow) PMessage(*message);
    if (copy != nullptr)
        InsertDataItem(this, name, kTypeMessage, index, kAddedMessageSize, copy);
    return *this;
}

void PMessage::AddBuffer(const char* name, PBuffer& buffer, int index)
{
    // Copies the written part of the buffer, so later changes to the buffer do not reach the item.
    InsertDataItem(this, name, kTypeBuffer, index, static_cast<unsigned int>(buffer.WrittenSize()),
                   buffer.Data());
}

PMessage& PMessage::AddData(const char* name, unsigned int type, const void* data,
                            unsigned int size, int index)
{
    // The engine would adopt data as a PMessage: raw bytes must never be.
    if (type != kTypeMessage)
        InsertDataItem(this, name, type, index, size, data);
    return *this;
}

// ---- Finding ----

template <class T> int PMessage::FindValue(const char* name, uint32_t type, T* out, int index) const
{
    // Returns 0 when found and -1 when not, and then leaves out untouched, so a caller can preset
    // a default. A null out merely tests for the item.
    const data_item* item = Find(name, type, index);
    if (item == nullptr)
        return -1;
    T value;
    // T must be a plain type that can be filled byte by byte. CopyPayload evens out an item whose
    // size differs from T's.
    CopyPayload(*item, &value, sizeof(value));
    if (out != nullptr)
        *out = value;
    return 0;
}

int PMessage::FindInt8(const char* name, int8_t* out, int index) const
{
    return FindValue(name, kTypeInt8, out, index);
}

int PMessage::FindUInt8(const char* name, uint8_t* out, int index) const
{
    return FindValue(name, kTypeUInt8, out, index);
}

int PMessage::FindInt16(const char* name, short* out, int index) const
{
    return FindValue(name, kTypeInt16, out, index);
}

int PMessage::FindInt32(const char* name, int* out, int index) const
{
    return FindValue(name, kTypeInt32, out, index);
}

int PMessage::FindInt64(const char* name, long long* out, int index) const
{
    return FindValue(name, kTypeInt64, out, index);
}

int PMessage::FindBool(const char* name, bool* out, int index) const
{
    // Read as a byte: a block from outside may hold any value there.
    uint8_t byte = 0;
    if (FindValue(name, kTypeBool, &byte, index) != 0)
        return -1;
    if (out != nullptr)
        *out = byte != 0;
    return 0;
}

int PMessage::FindFloat(const char* name, float* out, int index) const
{
    return FindValue(name, kTypeFloat, out, index);
}

int PMessage::FindDouble(const char* name, double* out, int index) const
{
    return FindValue(name, kTypeDouble, out, index);
}

int PMessage::FindPointer(const char* name, void** out, int index) const
{
    return FindValue(name, kTypePointer, out, index);
}

int PMessage::FindPoint(const char* name, PPoint* out, int index) const
{
    const data_item* item = Find(name, kTypePoint, index);
    if (item == nullptr)
        return -1;
    // Read as floats first and then turned into a PPoint, so the stored layout does not depend on
    // how PPoint is laid out.
    float values[2];
    CopyPayload(*item, values, sizeof(values));
    if (out != nullptr)
        *out = PPoint(values[0], values[1]);
    return 0;
}

int PMessage::FindRect(const char* name, PRect* out, int index) const
{
    const data_item* item = Find(name, kTypeRect, index);
    if (item == nullptr)
        return -1;
    float values[4];
    CopyPayload(*item, values, sizeof(values));
    if (out != nullptr)
        *out = PRect(values[0], values[1], values[2], values[3]);
    return 0;
}

int PMessage::FindColor(const char* name, unsigned int* out, int index) const
{
    return FindValue(name, kTypeColor, out, index);
}

int PMessage::FindString(const char* name, const char** out, int index) const
{
    const data_item* item = Find(name, kTypeString, index);
    // A text without an end counts as not found, so callers may use the result as an ordinary C
    // string. It points into the item and must be copied to outlast a change of the message.
    const char* text = item != nullptr ? ItemText(*item) : nullptr;
    if (text == nullptr)
        return -1;
    if (out != nullptr)
        *out = text;
    return 0;
}

// This form and the ones below return the value and give zero when there is no such item. To tell
// a missing item from a stored zero, use the form with out and check its result.
int8_t PMessage::FindInt8(const char* name, int index) const
{
    int8_t value = 0;
    FindInt8(name, &value, index);
    return value;
}

short PMessage::FindInt16(const char* name, int index) const
{
    short value = 0;
    FindInt16(name, &value, index);
    return value;
}

int PMessage::FindInt32(const char* name, int index) const
{
    int value = 0;
    FindInt32(name, &value, index);
    return value;
}

long long PMessage::FindInt64(const char* name, int index) const
{
    long long value = 0;
    FindInt64(name, &value, index);
    return value;
}

bool PMessage::FindBool(const char* name, int index) const
{
    bool value = false;
    FindBool(name, &value, index);
    return value;
}

float PMessage::FindFloat(const char* name, int index) const
{
    float value = 0.0f;
    FindFloat(name, &value, index);
    return value;
}

double PMessage::FindDouble(const char* name, int index) const
{
    double value = 0.0;
    FindDouble(name, &value, index);
    return value;
}

const char* PMessage::FindString(const char* name, int index) const
{
    // Null, not an empty text, stands for a missing item here, so callers must test before use.
    const char* text = nullptr;
    FindString(name, &text, index);
    return text;
}

void* PMessage::FindPointer(const char* name, int index) const
{
    void* pointer = nullptr;
    FindPointer(name, &pointer, index);
    return pointer;
}

PPoint PMessage::FindPoint(const char* name, int index) const
{
    PPoint point(0, 0);
    FindPoint(name, &point, index);
    return point;
}

PRect PMessage::FindRect(const char* name, int index) const
{
    PRect rect(0, 0, 0, 0);
    FindRect(name, &rect, index);
    return rect;
}

int PMessage::FindMessage(const char* name, PMessage* out, int index) const
{
    const data_item* item = Find(name, kTypeMessage, index);
    if (item == nullptr)
        return -1;
    // The assignment copies the nested message deeply and throws away what out held before; the
    // result is the caller's own.
    if (out != nullptr)
        *out = *item->Message();
    return 0;
}

// Lends the nested message instead of copying it: changes to it change this message, and the
// caller must not delete it.
PMessage* PMessage::FindMessage(const char* name, int index) const
{
    const data_item* item = Find(name, kTypeMessage, index);
    return item != nullptr ? item->Message() : nullptr;
}

int PMessage::FindBuffer(const char* name, PBuffer& out, int index) const
{
    const data_item* item = Find(name, kTypeBuffer, index);
    if (item == nullptr)
        return -1;
    // The buffer takes its sizes as int, and a larger size would turn negative in the cast.
    if (item->size > static_cast<uint32_t>(INT_MAX))
        return -1;
    const int size = static_cast<int>(item->size);
    // SetTo keeps a larger storage and grows a smaller one to exactly size.
    out.SetTo(static_cast<const unsigned char*>(item->Data()), size, size);
    return 0;
}

int PMessage::FindData(const char* name, unsigned int type, const void** data, unsigned int* size,
                       int index) const
{
    const data_item* item = Find(name, type, index);
    if (item == nullptr)
        return -1;
    // Tests the found item's type, not the asked one, because a lookup with kTypeAny can also end
    // at a nested message.
    if (item->type == kTypeMessage)
    {
        // Its size word is no byte count: nobody may read 1000 bytes there.
        if (data != nullptr)
            *data = item->Message();
        if (size != nullptr)
            *size = 0;
        return 0;
    }
    if (data != nullptr)
        *data = item->Data();
    if (size != nullptr)
        *size = item->size;
    return 0;
}

int PMessage::GetData(const char* name, void** data, int* size) const
{
    // Looks at the first raw item of the name, the kind SetData stores.
    const data_item* item = Find(name, kTypeRaw, 0);
    if (item == nullptr)
        return -1;
    // These are the item's own bytes, not a copy: writing through the pointer changes the message,
    // and freeing it would break the item.
    if (data != nullptr)
        *data = const_cast<void*>(item->Data());
    if (size != nullptr)
        *size = static_cast<int>(item->size);
    return 0;
}

// ---- Replacing ----

PMessage& PMessage::ReplaceInt8(const char* name, int8_t value, int index)
{
    // As in the other typed replacements, a missing item is added at the end, so this can also be
    // used to set a value for the first time.
    ReplaceDataItem(this, name, kTypeInt8, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::ReplaceUInt8(const char* name, uint8_t value, int index)
{
    ReplaceDataItem(this, name, kTypeUInt8, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::ReplaceInt16(const char* name, short value, int index)
{
    ReplaceDataItem(this, name, kTypeInt16, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::ReplaceInt32(const char* name, int value, int index)
{
    ReplaceDataItem(this, name, kTypeInt32, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::ReplaceInt64(const char* name, long long value, int index)
{
    ReplaceDataItem(this, name, kTypeInt64, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::ReplaceBool(const char* name, bool value, int index)
{
    uint8_t byte = value ? 1 : 0;
    ReplaceDataItem(this, name, kTypeBool, index, sizeof(byte), &byte);
    return *this;
}

PMessage& PMessage::ReplaceFloat(const char* name, float value, int index)
{
    ReplaceDataItem(this, name, kTypeFloat, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::ReplaceDouble(const char* name, double value, int index)
{
    ReplaceDataItem(this, name, kTypeDouble, index, sizeof(value), &value);
    return *this;
}

PMessage& PMessage::ReplaceString(const char* name, const char* text, int index)
{
    text = NonNull(text);
    // The cast just fits the engine's parameter: bytes of this type are copied and not written to.
    // text may be the very text being replaced.
    ReplaceDataItem(this, name, kTypeString, index,
                    static_cast<unsigned int>(std::strlen(text) + 1), const_cast<char*>(text));
    return *this;
}

PMessage& PMessage::ReplacePointer(const char* name, const void* pointer, int index)
{
    ReplaceDataItem(this, name, kTypePointer, index, sizeof(pointer), &pointer);
    return *this;
}

PMessage& PMessage::ReplacePoint(const char* name, PPoint point, int index)
{
    float values[2] = {point.x, point.y};
    ReplaceDataItem(this, name, kTypePoint, index, sizeof(values), values);
    return *this;
}

PMessage& PMessage::ReplaceRect(const char* name, PRect rect, int index)
{
    float values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    ReplaceDataItem(this, name, kTypeRect, index, sizeof(values), values);
    return *this;
}

PMessage& PMessage::ReplaceColor(const char* name, unsigned int colour, int index)
{
    ReplaceDataItem(this, name, kTypeColor, index, sizeof(colour), &colour);
    return *this;
}

PMessage& PMessage::ReplaceMessage(const char* name, const PMessage* message, int index)
{
    if (message == nullptr)
        return *this;
    // Copied before the old item is released, since message may be the nested one that is being
    // replaced.
    PMessage* copy = new (std::nothrow) PMessage(*message);
    if (copy != nullptr)
        ReplaceDataItem(this, name, kTypeMessage, index, kReplacedMessageSize, copy);
    return *this;
}

PMessage& PMessage::ReplaceData(const char* name, unsigned int type, const void* data,
                                unsigned int size, int index)
{
    // A message type is ignored, because the engine would take the caller's bytes for a PMessage
    // and later delete them.
    if (type != kTypeMessage)
        ReplaceDataItem(this, name, type, index, size, const_cast<void*>(data));
    return *this;
}

// ---- Setting ----
// The new item is appended before the old ones go, so a value that points
// into one of them is still whole when it is copied.

void PMessage::RemoveNameBefore(const char* name, int end)
{
    const Key key(name);
    if (!key.CanMatch())
        return;
    // Walks backwards so that removing an item does not shift those still to be checked. With a,
    // b, a, new a and end 3, positions 2 and 0 go, leaving b and the new a. name must not lie in
    // an item removed here, hence the NameCopy in the callers.
    for (int i = end - 1; i >= 0; i--)
    {
        if (NameMatches(m_items.ItemAt(i), key))
            RemoveAt(i);
    }
}

PMessage& PMessage::SetString(const char* name, const char* text)
{
    const NameCopy key(name);
    // Marks where the old items end: the new one is added at this position and stays out of the
    // removal below.
    const int end = CountItems();
    AddString(key.text, text, -1);
    // If the text could not be added, the old items stay, so a failed set loses nothing. Otherwise
    // the old ones of this name go, whatever their type.
    if (CountItems() > end)
        RemoveNameBefore(key.text, end);
    return *this;
}

PMessage& PMessage::SetInt32(const char* name, int value)
{
    const NameCopy key(name);
    // A number is passed by value and cannot lie in a removed item, so the old items may go first;
    // the name can, and is therefore copied above.
    RemoveName(key.text);
    return AddInt32(key.text, value, -1);
}

PMessage& PMessage::SetInt64(const char* name, long long value)
{
    const NameCopy key(name);
    RemoveName(key.text);
    return AddInt64(key.text, value, -1);
}

PMessage& PMessage::SetFloat(const char* name, float value)
{
    const NameCopy key(name);
    RemoveName(key.text);
    return AddFloat(key.text, value, -1);
}

PMessage& PMessage::SetMessage(const char* name, const PMessage* message)
{
    const NameCopy key(name);
    if (message == nullptr)
    {
        // Setting null removes the name, unlike AddMessage and ReplaceMessage, where null changes
        // nothing.
        RemoveName(key.text);
        return *this;
    }
    // message may be one of the nested messages about to be removed.
    PMessage* copy = new (std::nothrow) PMessage(*message);
    RemoveName(key.text);
    if (copy != nullptr)
        InsertDataItem(this, key.text, kTypeMessage, -1, kAddedMessageSize, copy);
    return *this;
}

PMessage& PMessage::SetBuffer(const char* name, PBuffer& buffer)
{
    const NameCopy key(name);
    // Clears items of the name of all types, so one buffer item is left under it after a
    // successful add.
    RemoveName(key.text);
    AddBuffer(key.text, buffer, -1);
    return *this;
}

PMessage& PMessage::SetData(const char* name, void* data, int size)
{
    const NameCopy key(name);
    const int end = CountItems();
    // A negative size counts as 0 and stores an empty item; the conversion to unsigned would
    // otherwise ask for a huge block. Null data with a positive size stores that many zero bytes.
    InsertDataItem(this, key.text, kTypeRaw, -1, size > 0 ? static_cast<unsigned int>(size) : 0,
                   data);
    if (CountItems() > end)
        RemoveNameBefore(key.text, end);
    return *this;
}

const char* PMessage::GetString(const char* name, const char* fallback)
{
    const char* text = nullptr;
    if (FindString(name, &text, 0) == 0)
        return text;
    // Without a fallback a missing text leaves the message as it is.
    if (fallback == nullptr)
        return nullptr;
    // A missing text is written into the message, so later lookups find it. The caller gets back
    // its own fallback pointer, not the stored copy, so the two results differ in how long they
    // last.
    SetString(name, fallback);
    return fallback;
}

int PMessage::GetInt32(const char* name, int fallback)
{
    int value = 0;
    if (FindInt32(name, &value, 0) == 0)
        return value;
    // Asking can change the message: if "n" holds a float, GetInt32("n", 5) finds no int32,
    // removes the float and stores 5 as int32. The other numeric getters with a fallback work
    // alike.
    SetInt32(name, fallback);
    return fallback;
}

long long PMessage::GetInt64(const char* name, long long fallback)
{
    long long value = 0;
    if (FindInt64(name, &value, 0) == 0)
        return value;
    SetInt64(name, fallback);
    return fallback;
}

float PMessage::GetFloat(const char* name, float fallback)
{
    float value = 0.0f;
    if (FindFloat(name, &value, 0) == 0)
        return value;
    SetFloat(name, fallback);
    return fallback;
}

// ---- Removing ----

int PMessage::RemoveData(const char* name, unsigned int type, int index)
{
    // Removes one item, the index-th of this name and type; later items of the name then move down
    // by one index. Nothing happens if there is none.
    RemoveAt(IndexOf(name, type, index));
    return -1;
}

int PMessage::RemoveName(const char* name)
{
    // Copied here as well, since a caller may pass the stored name of an item that is about to go.
    const NameCopy key(name);
    RemoveNameBefore(key.text, m_items.CountItems());
    return -1;
}
