#pragma once
// DataItem: the framework's observable value. One typed value, either held by
// the item or bound to a variable that somebody else owns, plus a list of
// subscribers told when a setter changes the value. Widgets and models meet
// through it; an item also writes itself as a small 'Data' record.
//
// No lock: whoever shares an item between threads serialises the access.
// Setters notify synchronously, on the setter's thread, in subscription order.
#include <cstdint>
#include <functional>

#include "UtilityErrors.h"

class Context;
class DataItem;
class DataSubscriberList;
class PBuffer;
class PString;

using data_item_handler = void (*)(DataItem* item, void* cookie);

// One subscription: exactly one of function, handler or context is set (a
// subscription with none of them is skipped).
struct DataSubscription
{
    std::function<void(DataItem*)> function;
    data_item_handler handler = nullptr;
    void* cookie = nullptr;
    Context* context = nullptr;
    // Code of the message sent to the context.
    uint32_t what = 0;
};

// The name found in the last untagged record that was read. One process-wide
// value without a lock.
extern PString last_data_name;

class DataItem
{
public:
    // Type codes: four letters read as a big-endian number.
    static constexpr uint32_t kAny = 0x414E5954;     // 'ANYT' nothing
    static constexpr uint32_t kInt8 = 0x42595445;    // 'BYTE'
    static constexpr uint32_t kInt16 = 0x53485254;   // 'SHRT' only from records
    static constexpr uint32_t kInt32 = 0x4C4F4E47;   // 'LONG'
    static constexpr uint32_t kUInt32 = 0x554C4E47;  // 'ULNG'
    static constexpr uint32_t kInt64 = 0x4C4C4E47;   // 'LLNG'
    static constexpr uint32_t kUInt64 = 0x554C4C47;  // 'ULLG'
    static constexpr uint32_t kFloat = 0x464C4F54;   // 'FLOT'
    static constexpr uint32_t kPString = 0x50535452; // 'PSTR'
    static constexpr uint32_t kCString = 0x43484152; // 'CHAR' caller's text, always bound
    static constexpr uint32_t kPointer = 0x504E5452; // 'PNTR'
    static constexpr uint32_t kBlock = 0x53545255;   // 'STRU' owned bytes, always bound
    // Set on the type when the value slot holds a pointer to the value.
    static constexpr uint32_t kBoundFlag = 0x80000000u;
    // Record tag 'Data'; the bytes 61 74 61 44 in a file.
    static constexpr uint32_t kRecordTag = 0x44617461;
    // Unflatten's result for an untagged record that was read.
    static constexpr int32_t kUntaggedRecord = P_BAD_VALUE;

    // 'ANYT', value 0.
    DataItem();
    // Values of 8 bits are kept widened to 32 (sign- or zero-extended).
    DataItem(signed char value);
    DataItem(unsigned char value);
    DataItem(int value);
    DataItem(unsigned int value);
    DataItem(long long value);
    DataItem(unsigned long long value);
    DataItem(float value);
    // An owned copy of the text.
    DataItem(const PString& text);
    // The caller's text, not copied; it must outlive the item.
    DataItem(const char* text);
    DataItem(void* pointer);
    // An owned copy of size bytes ('STRU'); none for null data or size <= 0.
    DataItem(const void* data, int size);

    // Bound to a variable that must outlive the item.
    DataItem(signed char* variable);
    DataItem(unsigned char* variable);
    DataItem(int* variable);
    DataItem(unsigned int* variable);
    DataItem(long long* variable);
    DataItem(unsigned long long* variable);
    DataItem(float* variable);
    DataItem(PString* variable);
    DataItem(void** variable);

    // Copies take type and value (an owned string or block is duplicated, a
    // binding stays bound to the same variable) but never the subscribers.
    DataItem(const DataItem& other);
    DataItem& operator=(const DataItem& other);
    // Takes everything, subscribers included; the source becomes 'LONG' 0.
    DataItem(DataItem&& other) noexcept;
    DataItem& operator=(DataItem&& other) noexcept;
    ~DataItem();

    // The type code, with kBoundFlag when bound.
    uint32_t Type() const { return m_type; }
    bool IsBound() const { return (m_type & kBoundFlag) != 0; }
    // Bytes of an owned block; 0 for every other type.
    int32_t Size() const { return m_size; }
    int CountSubscribers() const;

    // ---- Numeric getters ----
    // Each reads its own width at the start of the value, whatever the type.
    // A bound variable narrower than the read gives only its own bytes (the
    // rest reads as zero); text and block items read 0.
    int GetInt8() const;
    unsigned int GetUInt8() const;
    void Get(signed char& value) const;
    void Get(unsigned char& value) const;
    int GetInt16() const;
    unsigned int GetUInt16() const;
    void Get(short& value) const;
    void Get(unsigned short& value) const;
    int GetInt32() const;
    unsigned int GetUInt32() const;
    void Get(int& value) const;
    void Get(unsigned int& value) const;
    long long GetInt64() const;
    unsigned long long GetUInt64() const;
    void Get(long long& value) const;
    void Get(unsigned long long& value) const;
    float GetFloat() const;
    void Get(float& value) const;
    // There is no double type: the 8 bytes of the value taken as a double.
    double GetDouble() const;
    void Get(double& value) const;

    // ---- Other getters ----
    // The text of a 'PSTR' or 'CHAR' item; null for every other item.
    const char* GetString() const;
    void Get(const char*& text) const;
    // A copy of that text; empty for every other item.
    PString GetPString() const;
    void Get(PString& text) const;
    // A bound 'PNTR' item's variable; otherwise the slot taken as a pointer.
    void* GetPointer() const;
    void Get(void*& pointer) const;
    // A 'STRU' item's bytes replace the buffer's content, cursor behind them.
    // Any other item leaves the buffer unchanged.
    void Get(PBuffer& buffer) const;

    // ---- Setters ----
    // Numeric and pointer setters write only when the value differs (as
    // floats for float and double; a NaN is always a change) and then
    // notify. They never write past a bound variable narrower than the value
    // (only its own bytes are compared and written), and do nothing on text
    // and block items.
    void Set(int value);
    void Set(unsigned int value);
    void Set(long long value);
    void Set(unsigned long long value);
    void Set(float value);
    void Set(double value);
    DataItem& SetInt32(int value);
    DataItem& SetUInt32(unsigned int value);
    DataItem& SetInt64(long long value);
    DataItem& SetUInt64(unsigned long long value);
    DataItem& SetFloat(float value);
    DataItem& SetDouble(double value);
    // Only on 'PSTR' items, owned or bound: assigns and notifies every time.
    void Set(const char* text);
    void Set(const PString& text);
    DataItem& SetString(const char* text);
    DataItem& SetString(const PString& text);
    // On a bound item the variable, on an inline 'PNTR' item the slot;
    // nothing on any other item.
    void Set(void* pointer);
    DataItem& SetPointer(void* pointer);

    // ---- Notification ----
    // Notifies every subscriber now. Code that changed a bound variable
    // directly may call it. A subscriber may subscribe, unsubscribe or even
    // destroy the item while it is notified: new subscriptions are reached in
    // the same pass, removed ones are not called again, and the pass ends
    // when the item goes away.
    void DataWasSet();
    void Subscribe(data_item_handler handler, void* cookie);
    // The context gets a message of code what, with the pointer item
    // "dataitem", through its SendMessage.
    void Subscribe(Context* context, unsigned int what);
    // Cannot be removed: it lives as long as the item.
    void Subscribe(std::function<void(DataItem*)> function);
    // Each removes the first matching subscription, if any.
    void Unsubscribe(data_item_handler handler, void* cookie);
    void Unsubscribe(Context* context, unsigned int what);

    // ---- Record ----
    // Appends the 'Data' record: tag, type without kBoundFlag, value.
    int Flatten(PBuffer& buffer) const;
    // Reads a record at the cursor: 0 for a tagged record, kUntaggedRecord
    // for an untagged one (its name goes to last_data_name), -1 for a record
    // that is cut short or whose type has no value format ('PNTR', 'CHAR',
    // 'STRU' and unknown codes). On -1 neither the item nor the cursor moves.
    // Keeps the subscribers and notifies nobody.
    int32_t Unflatten(PBuffer& buffer);

private:
    uint32_t Code() const { return m_type & ~kBoundFlag; }
    bool HoldsTextOrBlock() const;
    // Width of the variable a bound item points at, from its type code.
    int BoundWidth() const;
    void* SlotPointer() const;
    void SetSlotPointer(const void* pointer);
    PString* StringValue() const;
    // width bytes of the value into out, zero-filled beyond a bound variable.
    void ReadValue(void* out, int width) const;
    template <class T> void SetNumber(T value);
    void AssignText(const char* text);
    // Frees an owned string or block; the slot keeps its (stale) bytes.
    void ReleaseValue();
    void CopyValueFrom(const DataItem& other);
    void TakeFrom(DataItem& other);
    void DropSubscribers();
    DataSubscriberList* EnsureSubscribers();

    uint32_t m_type = kAny;
    int32_t m_size = 0;
    DataSubscriberList* m_subscribers = nullptr;
    // An inline value (32-bit values in the low four bytes) or a pointer.
    alignas(8) unsigned char m_value[8] = {};
};
