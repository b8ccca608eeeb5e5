#pragma once
// PMessage: a 32-bit code (`what`) plus an ordered list of named, typed data
// items; the unit of events, requests, settings and drag data. It also
// carries how its reply is delivered (reply handler, callback with cookie,
// target context), which the looper uses when it dispatches the message.
//
// No lock: one thread works on a message at a time; a message crosses
// threads only as a copy made when it is posted.
#include <cstdint>
#include <functional>
#include <utility>

#include "PPoint.h"
#include "PRect.h"
#include "PString.h"
#include "TArray.h"

class Context;
class PBuffer;
class PMessage;

// The value of a four-character code, first character in the top byte, so
// p_fourcc("PMSG") == 0x504D5347. Written little-endian, the bytes appear
// reversed in files.
constexpr uint32_t p_fourcc(const char (&code)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// Item type codes.
inline constexpr uint32_t kTypeInt8 = p_fourcc("BYTE");
inline constexpr uint32_t kTypeUInt8 = p_fourcc("UBYT");
inline constexpr uint32_t kTypeInt16 = p_fourcc("SHRT");
inline constexpr uint32_t kTypeUInt16 = p_fourcc("USHT");
inline constexpr uint32_t kTypeInt32 = p_fourcc("LONG");
inline constexpr uint32_t kTypeUInt32 = p_fourcc("ULNG");
inline constexpr uint32_t kTypeInt64 = p_fourcc("LLNG");
inline constexpr uint32_t kTypeUInt64 = p_fourcc("ULLG");
inline constexpr uint32_t kTypeOffset = p_fourcc("OFFT");
inline constexpr uint32_t kTypeBool = p_fourcc("BOOL");
inline constexpr uint32_t kTypeFloat = p_fourcc("FLOT");
inline constexpr uint32_t kTypeDouble = p_fourcc("DBLE");
inline constexpr uint32_t kTypeString = p_fourcc("CSTR");
inline constexpr uint32_t kTypePoint = p_fourcc("BPNT");
inline constexpr uint32_t kTypeRect = p_fourcc("RECT");
inline constexpr uint32_t kTypePointer = p_fourcc("PNTR");
inline constexpr uint32_t kTypeColor = p_fourcc("RGB8");
inline constexpr uint32_t kTypeBuffer = p_fourcc("PBUF");
inline constexpr uint32_t kTypeRaw = p_fourcc("RAWT");
inline constexpr uint32_t kTypeMessage = p_fourcc("MSGG");
// Never stored: matches every type when finding or removing.
inline constexpr uint32_t kTypeAny = p_fourcc("ANYT");

// The tag that starts a flattened message block.
inline constexpr uint32_t kFlatMessageTag = p_fourcc("PMSG");
// Nested messages deeper than this are neither written nor read, so a
// damaged or hostile block cannot exhaust the stack.
inline constexpr int kMaxMessageNesting = 64;

// One item of a message. Plain bytes: the message that holds the item owns
// its heap payload or nested message and releases it explicitly.
struct data_item
{
    static constexpr uint32_t kInlineSize = 16;
    static constexpr int kMaxNameLength = 31;

    uint32_t type;
    // Payload bytes. For 'MSGG' the word has no meaning (1000 or 0).
    uint32_t size;
    // The heap payload when size is above 16, the nested PMessage for
    // 'MSGG', else null.
    void* pointer;
    unsigned char payload[kInlineSize];
    char name[kMaxNameLength + 1];

    // The stored bytes, wherever they are held; null for 'MSGG'.
    const void* Data() const;
    PMessage* Message() const;
};

// Plain callback of a message: (cookie, message), true when it consumed it.
using message_callback = bool (*)(void* cookie, PMessage* message);
using message_reply_handler = std::function<bool(PMessage*, void*)>;

class PMessage
{
public:
    PMessage() = default;
    explicit PMessage(unsigned int code) : what(code) {}
    PMessage(const PMessage& other);
    PMessage& operator=(const PMessage& other);
    // Moves take the items and the delivery fields; the other message is left
    // without items.
    PMessage(PMessage&& other) noexcept;
    PMessage& operator=(PMessage&& other) noexcept;
    ~PMessage();

    // ---- Delivery (not part of the flattened form) ----
    void SetReplyHandler(message_reply_handler handler) { m_replyHandler = std::move(handler); }
    const message_reply_handler& ReplyHandler() const { return m_replyHandler; }
    void SetCallback(message_callback callback) { m_callback = callback; }
    message_callback Callback() const { return m_callback; }
    void SetCookie(void* cookie) { m_cookie = cookie; }
    void* Cookie() const { return m_cookie; }
    void SetTarget(Context* target) { m_target = target; }
    Context* Target() const { return m_target; }

    // ---- Whole message ----
    // Releases every item; the what, handlers and target stay.
    PMessage& MakeEmpty();
    bool IsEmpty() const { return m_items.CountItems() == 0; }
    int CountItems() const { return m_items.CountItems(); }
    // The item at a list position, or null.
    const data_item* ItemAt(int position) const;
    int CountNames(const char* name) const;
    PString Dump(int level = 0) const;
    void DumpAll(int level = 0) const;

    // ---- Flattened form ----
    unsigned int FlattenedSize() const;
    // Writes the block into buffer; size is written as the total-size word.
    // 0, or -1 when it does not fit or the message nests too deeply.
    int Flatten(void* buffer, unsigned int size) const;
    // Reads a block of at most size bytes (either byte order). On any damage
    // returns -1 and leaves the message as it was.
    int Unflatten(const void* data, unsigned int size);
    // The same, bounded only by the block's own total-size word: for blocks
    // that our own process wrote. Outside data goes through the sized form.
    int Unflatten(const void* data);

    // ---- Adding: a negative index appends, otherwise the item goes before
    // the index-th item of the same name and type ----
    PMessage& AddInt8(const char* name, int8_t value, int index = -1);
    PMessage& AddUInt8(const char* name, uint8_t value, int index = -1);
    PMessage& AddInt16(const char* name, short value, int index = -1);
    PMessage& AddInt32(const char* name, int value, int index = -1);
    PMessage& AddInt64(const char* name, long long value, int index = -1);
    PMessage& AddBool(const char* name, bool value, int index = -1);
    PMessage& AddFloat(const char* name, float value, int index = -1);
    PMessage& AddDouble(const char* name, double value, int index = -1);
    PMessage& AddString(const char* name, const char* text, int index = -1);
    PMessage& AddString(const char* name, const PString& text, int index = -1);
    PMessage& AddPointer(const char* name, const void* pointer, int index = -1);
    PMessage& AddPoint(const char* name, PPoint point, int index = -1);
    PMessage& AddRect(const char* name, PRect rect, int index = -1);
    PMessage& AddColor(const char* name, unsigned int colour, int index = -1);
    PMessage& AddMessage(const char* name, const PMessage* message, int index = -1);
    void AddBuffer(const char* name, PBuffer& buffer, int index = -1);
    // Any type but 'MSGG', whose items hold a message and come from
    // AddMessage only; such a call adds nothing.
    PMessage& AddData(const char* name, unsigned int type, const void* data, unsigned int size,
                      int index = -1);

    // ---- Finding with an out parameter: 0, or -1 with out untouched ----
    int FindInt8(const char* name, int8_t* out, int index = 0) const;
    int FindUInt8(const char* name, uint8_t* out, int index = 0) const;
    int FindInt16(const char* name, short* out, int index = 0) const;
    int FindInt32(const char* name, int* out, int index = 0) const;
    int FindInt64(const char* name, long long* out, int index = 0) const;
    int FindBool(const char* name, bool* out, int index = 0) const;
    int FindFloat(const char* name, float* out, int index = 0) const;
    int FindDouble(const char* name, double* out, int index = 0) const;
    int FindPointer(const char* name, void** out, int index = 0) const;
    int FindPoint(const char* name, PPoint* out, int index = 0) const;
    int FindRect(const char* name, PRect* out, int index = 0) const;
    int FindColor(const char* name, unsigned int* out, int index = 0) const;
    // The stored text, valid while the item lives.
    int FindString(const char* name, const char** out, int index = 0) const;

    // ---- Finding the value: the neutral value when absent ----
    int8_t FindInt8(const char* name, int index = 0) const;
    short FindInt16(const char* name, int index = 0) const;
    int FindInt32(const char* name, int index = 0) const;
    long long FindInt64(const char* name, int index = 0) const;
    bool FindBool(const char* name, int index = 0) const;
    float FindFloat(const char* name, int index = 0) const;
    double FindDouble(const char* name, int index = 0) const;
    const char* FindString(const char* name, int index = 0) const;
    void* FindPointer(const char* name, int index = 0) const;
    PPoint FindPoint(const char* name, int index = 0) const;
    // (0, 0, 0, 0) when absent.
    PRect FindRect(const char* name, int index = 0) const;

    short GetInt16(const char* name) const { return FindInt16(name, 0); }
    int GetInt32(const char* name) const { return FindInt32(name, 0); }
    long long GetInt64(const char* name) const { return FindInt64(name, 0); }
    bool GetBool(const char* name) const { return FindBool(name, 0); }
    float GetFloat(const char* name) const { return FindFloat(name, 0); }
    double GetDouble(const char* name) const { return FindDouble(name, 0); }
    const char* GetString(const char* name) const { return FindString(name, 0); }
    void* GetPointer(const char* name) const { return FindPointer(name, 0); }
    PPoint GetPoint(const char* name) const { return FindPoint(name, 0); }
    PRect GetRect(const char* name) const { return FindRect(name, 0); }

    // A copy of the nested message assigned to out: 0, or -1.
    int FindMessage(const char* name, PMessage* out, int index = 0) const;
    int GetMessage2(const char* name, PMessage* out) const { return FindMessage(name, out, 0); }
    // The nested message itself, owned by this message, or null.
    PMessage* FindMessage(const char* name, int index = 0) const;
    // The item's bytes copied into out, its cursor at their end: 0, or -1.
    int FindBuffer(const char* name, PBuffer& out, int index = 0) const;
    // The stored payload and its size ('ANYT' matches any type): 0, or -1.
    // A nested message answers its PMessage with size 0.
    int FindData(const char* name, unsigned int type, const void** data, unsigned int* size,
                 int index = 0) const;
    // The first 'RAWT' item of that name.
    int GetData(const char* name, void** data, int* size) const;

    // ---- Replacing: the index-th item of that name and type gets the value;
    // without one a new item is appended ----
    PMessage& ReplaceInt8(const char* name, int8_t value, int index = 0);
    PMessage& ReplaceUInt8(const char* name, uint8_t value, int index = 0);
    PMessage& ReplaceInt16(const char* name, short value, int index = 0);
    PMessage& ReplaceInt32(const char* name, int value, int index = 0);
    PMessage& ReplaceInt64(const char* name, long long value, int index = 0);
    PMessage& ReplaceBool(const char* name, bool value, int index = 0);
    PMessage& ReplaceFloat(const char* name, float value, int index = 0);
    PMessage& ReplaceDouble(const char* name, double value, int index = 0);
    PMessage& ReplaceString(const char* name, const char* text, int index = 0);
    PMessage& ReplacePointer(const char* name, const void* pointer, int index = 0);
    PMessage& ReplacePoint(const char* name, PPoint point, int index = 0);
    PMessage& ReplaceRect(const char* name, PRect rect, int index = 0);
    PMessage& ReplaceColor(const char* name, unsigned int colour, int index = 0);
    PMessage& ReplaceMessage(const char* name, const PMessage* message, int index = 0);
    // Any type but 'MSGG' (see AddData).
    PMessage& ReplaceData(const char* name, unsigned int type, const void* data, unsigned int size,
                          int index = 0);

    // ---- Setting: every item of that name, of any type, is removed, then
    // one item is appended ----
    PMessage& SetString(const char* name, const char* text);
    PMessage& SetInt32(const char* name, int value);
    PMessage& SetInt64(const char* name, long long value);
    PMessage& SetFloat(const char* name, float value);
    PMessage& SetMessage(const char* name, const PMessage* message);
    PMessage& SetBuffer(const char* name, PBuffer& buffer);
    // 'RAWT'; a negative size counts as 0.
    PMessage& SetData(const char* name, void* data, int size);

    // ---- Getting with a fallback that is stored when the item is absent ----
    // When absent: null for a null fallback, else SetString(name, fallback)
    // and fallback itself.
    const char* GetString(const char* name, const char* fallback);
    int GetInt32(const char* name, int fallback);
    long long GetInt64(const char* name, long long fallback);
    float GetFloat(const char* name, float fallback);

    // ---- Removing; both answer -1, which callers ignore ----
    int RemoveData(const char* name, unsigned int type, int index = 0);
    int RemoveName(const char* name);

    // ---- Item engine. Names have no hierarchy: the message looked up is
    // always the one passed in ----
    static data_item* FindDataItem(PMessage* message, const char* name, unsigned int type,
                                   int index);
    static int FindDataItemIndex(PMessage* message, const char* name, unsigned int type, int index);
    // Builds an item (name cut to 31 bytes, payload copied inline or to the
    // heap) and inserts it by the index rule. For 'MSGG', data is a heap
    // PMessage that the message adopts.
    static data_item* InsertDataItem(PMessage* message, const char* name, unsigned int type,
                                     int index, unsigned int size, const void* data);
    // The replace rule; a 'MSGG' data pointer is adopted.
    static data_item* ReplaceDataItem(PMessage* message, const char* name, unsigned int type,
                                      int index, unsigned int size, void* data);
    int FindHierarchicMessage(const char* name, PMessage** message, char** leaf, bool create);
    data_item* FindHierarchicDataItem(const char* name, unsigned int type, int index,
                                      PMessage** message, char** leaf);

    // The message code, read and written directly.
    uint32_t what = 0;

private:
    // Position of the index-th item of that name and type, or -1.
    int IndexOf(const char* name, uint32_t type, int index) const;
    const data_item* Find(const char* name, uint32_t type, int index) const;
    // Copies size bytes of an item of that type at index-th place.
    template <class T> int FindValue(const char* name, uint32_t type, T* out, int index) const;
    // Releases the payload or nested message of the item at position and
    // drops it from the list.
    void RemoveAt(int position);
    // Removes the items of that name among the first end ones.
    void RemoveNameBefore(const char* name, int end);
    void ReleaseItems();
    void CopyItemsFrom(const PMessage& other);
    // Makes room for one more item with the message's own growth rule.
    bool Reserve();

    // Flattened form, in PMessageFlatten.cpp.
    uint64_t FlatSize() const;
    int FlattenAt(unsigned char* buffer, uint32_t size, int depth) const;

    message_reply_handler m_replyHandler;
    message_callback m_callback = nullptr;
    void* m_cookie = nullptr;
    Context* m_target = nullptr;
    TArray<data_item> m_items;
};

// The additive hash of a text: the sum, modulo 2^32, of its little-endian
// 32-bit words, the last 1 to 3 bytes counted as one short number. Stored in
// records as articulation keys, so it never changes.
int32_t hash_string(const char* text);
int32_t hash_string(const PString& text);
