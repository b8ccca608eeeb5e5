#include "DataItem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "Context.h"
#include "PBuffer.h"
#include "PMessage.h"
#include "PString.h"
#include "TList.h"

PString last_data_name;

// The subscriptions of one item. Besides the list itself it remembers the
// notification passes running over it, so that a subscriber may unsubscribe
// or destroy the item in the middle of a pass: removed subscriptions are
// only emptied until the outermost pass ends, and a list the item let go of
// is deleted by that pass.
class DataSubscriberList : public TObjectList<DataSubscription*>
{
public:
    explicit DataSubscriberList(DataItem* item) : owner(item) {}

    // Deletes the subscriptions emptied during the passes.
    void PurgeRemoved()
    {
        for (int i = 0; i < removed.CountItems(); i++)
            RemoveItem(removed.ItemAt(i));
        removed.MakeEmpty();
    }

    // The item the list belongs to; null once the item dropped it.
    DataItem* owner;
    int passes = 0;
    TList<DataSubscription*> removed;
};

namespace
{

// Reads a record from raw bytes, never past the end.
struct RecordReader
{
    const unsigned char* data;
    size_t left;
    size_t used = 0;

    bool Bytes(void* out, size_t n)
    {
        if (n > left - used)
            return false;
        std::memcpy(out, data + used, n);
        used += n;
        return true;
    }

    bool Word(uint32_t& value) { return Bytes(&value, 4); }

    // A NUL-terminated text that ends before the record's bytes do.
    bool Text(PString& text)
    {
        const void* end = std::memchr(data + used, 0, left - used);
        if (end == nullptr)
            return false;
        size_t n = static_cast<const unsigned char*>(end) - (data + used);
        text.SetText(reinterpret_cast<const char*>(data + used), static_cast<int>(n));
        used += n + 1;
        return true;
    }
};

} // namespace

// ---- Construction ----

DataItem::DataItem() = default;

DataItem::DataItem(signed char value) : m_type(kInt8)
{
    int32_t widened = value;
    std::memcpy(m_value, &widened, 4);
}

DataItem::DataItem(unsigned char value) : m_type(kInt8)
{
    int32_t widened = value;
    std::memcpy(m_value, &widened, 4);
}

DataItem::DataItem(int value) : m_type(kInt32)
{
    std::memcpy(m_value, &value, 4);
}
DataItem::DataItem(unsigned int value) : m_type(kUInt32)
{
    std::memcpy(m_value, &value, 4);
}
DataItem::DataItem(long long value) : m_type(kInt64)
{
    std::memcpy(m_value, &value, 8);
}
DataItem::DataItem(unsigned long long value) : m_type(kUInt64)
{
    std::memcpy(m_value, &value, 8);
}
DataItem::DataItem(float value) : m_type(kFloat)
{
    std::memcpy(m_value, &value, 4);
}

DataItem::DataItem(const PString& text) : m_type(kPString)
{
    SetSlotPointer(new (std::nothrow) PString(text));
}

DataItem::DataItem(const char* text) : m_type(kCString | kBoundFlag)
{
    SetSlotPointer(text);
}
DataItem::DataItem(void* pointer) : m_type(kPointer)
{
    SetSlotPointer(pointer);
}

DataItem::DataItem(const void* data, int size) : m_type(kBlock | kBoundFlag)
{
    if (data == nullptr || size <= 0)
        return;
    void* block = std::malloc(static_cast<size_t>(size));
    if (block == nullptr)
        return;
    std::memcpy(block, data, static_cast<size_t>(size));
    SetSlotPointer(block);
    m_size = size;
}

DataItem::DataItem(signed char* variable) : m_type(kInt8 | kBoundFlag)
{
    SetSlotPointer(variable);
}
DataItem::DataItem(unsigned char* variable) : m_type(kInt8 | kBoundFlag)
{
    SetSlotPointer(variable);
}
DataItem::DataItem(int* variable) : m_type(kInt32 | kBoundFlag)
{
    SetSlotPointer(variable);
}
DataItem::DataItem(unsigned int* variable) : m_type(kUInt32 | kBoundFlag)
{
    SetSlotPointer(variable);
}
DataItem::DataItem(long long* variable) : m_type(kInt64 | kBoundFlag)
{
    SetSlotPointer(variable);
}
DataItem::DataItem(unsigned long long* variable) : m_type(kUInt64 | kBoundFlag)
{
    SetSlotPointer(variable);
}
DataItem::DataItem(float* variable) : m_type(kFloat | kBoundFlag)
{
    SetSlotPointer(variable);
}
DataItem::DataItem(PString* variable) : m_type(kPString | kBoundFlag)
{
    SetSlotPointer(variable);
}
DataItem::DataItem(void** variable) : m_type(kPointer | kBoundFlag)
{
    SetSlotPointer(variable);
}

DataItem::DataItem(const DataItem& other)
{
    CopyValueFrom(other);
}

DataItem& DataItem::operator=(const DataItem& other)
{
    if (this == &other)
        return *this;
    DataItem copy(other);
    ReleaseValue();
    DropSubscribers();
    m_type = copy.m_type;
    m_size = copy.m_size;
    std::memcpy(m_value, copy.m_value, sizeof(m_value));
    // The copy's string or block now belongs to this item.
    copy.m_type = kInt32;
    copy.m_size = 0;
    return *this;
}

DataItem::DataItem(DataItem&& other) noexcept
{
    TakeFrom(other);
}

DataItem& DataItem::operator=(DataItem&& other) noexcept
{
    if (this == &other)
        return *this;
    ReleaseValue();
    DropSubscribers();
    TakeFrom(other);
    return *this;
}

DataItem::~DataItem()
{
    ReleaseValue();
    DropSubscribers();
}

void DataItem::CopyValueFrom(const DataItem& other)
{
    m_type = other.m_type;
    m_size = 0;
    std::memset(m_value, 0, sizeof(m_value));
    if (m_type == kPString)
    {
        PString* text = other.StringValue();
        if (text != nullptr)
            SetSlotPointer(new (std::nothrow) PString(*text));
    }
    else if (Code() == kBlock)
    {
        const void* block = other.SlotPointer();
        if (block != nullptr && other.m_size > 0)
        {
            void* copy = std::malloc(static_cast<size_t>(other.m_size));
            if (copy != nullptr)
            {
                std::memcpy(copy, block, static_cast<size_t>(other.m_size));
                SetSlotPointer(copy);
                m_size = other.m_size;
            }
        }
    }
    else
    {
        std::memcpy(m_value, other.m_value, sizeof(m_value));
    }
}

void DataItem::TakeFrom(DataItem& other)
{
    m_type = other.m_type;
    m_size = other.m_size;
    std::memcpy(m_value, other.m_value, sizeof(m_value));
    m_subscribers = other.m_subscribers;
    if (m_subscribers != nullptr)
        m_subscribers->owner = this;
    other.m_type = kInt32;
    other.m_size = 0;
    std::memset(other.m_value, 0, sizeof(other.m_value));
    other.m_subscribers = nullptr;
}

void DataItem::ReleaseValue()
{
    if (m_type == kPString)
        delete StringValue();
    else if (Code() == kBlock)
        std::free(SlotPointer());
    m_size = 0;
}

void DataItem::DropSubscribers()
{
    DataSubscriberList* list = m_subscribers;
    if (list == nullptr)
        return;
    m_subscribers = nullptr;
    // A running pass still walks the list; it deletes it when it ends.
    if (list->passes > 0)
        list->owner = nullptr;
    else
        delete list;
}

DataSubscriberList* DataItem::EnsureSubscribers()
{
    if (m_subscribers == nullptr)
        m_subscribers = new (std::nothrow) DataSubscriberList(this);
    return m_subscribers;
}

int DataItem::CountSubscribers() const
{
    if (m_subscribers == nullptr)
        return 0;
    return m_subscribers->CountItems() - m_subscribers->removed.CountItems();
}

// ---- The value slot ----

bool DataItem::HoldsTextOrBlock() const
{
    uint32_t code = Code();
    return code == kPString || code == kCString || code == kBlock;
}

int DataItem::BoundWidth() const
{
    switch (Code())
    {
    case kInt8:
        return 1;
    case kInt16:
        return 2;
    case kInt32:
    case kUInt32:
    case kFloat:
        return 4;
    case kInt64:
    case kUInt64:
        return 8;
    case kPointer:
        return static_cast<int>(sizeof(void*));
    default:
        return 0;
    }
}

void* DataItem::SlotPointer() const
{
    void* pointer;
    std::memcpy(&pointer, m_value, sizeof(pointer));
    return pointer;
}

void DataItem::SetSlotPointer(const void* pointer)
{
    std::memcpy(m_value, &pointer, sizeof(pointer));
}

PString* DataItem::StringValue() const
{
    return Code() == kPString ? static_cast<PString*>(SlotPointer()) : nullptr;
}

void DataItem::ReadValue(void* out, int width) const
{
    std::memset(out, 0, static_cast<size_t>(width));
    if (HoldsTextOrBlock())
        return;
    if (IsBound())
    {
        const void* variable = SlotPointer();
        if (variable != nullptr)
            std::memcpy(out, variable, static_cast<size_t>(std::min(width, BoundWidth())));
    }
    else
    {
        std::memcpy(out, m_value, static_cast<size_t>(width));
    }
}

// ---- Getters ----

int DataItem::GetInt8() const
{
    signed char value;
    ReadValue(&value, 1);
    return value;
}

unsigned int DataItem::GetUInt8() const
{
    unsigned char value;
    ReadValue(&value, 1);
    return value;
}

void DataItem::Get(signed char& value) const
{
    ReadValue(&value, 1);
}
void DataItem::Get(unsigned char& value) const
{
    ReadValue(&value, 1);
}

int DataItem::GetInt16() const
{
    short value;
    ReadValue(&value, 2);
    return value;
}

unsigned int DataItem::GetUInt16() const
{
    unsigned short value;
    ReadValue(&value, 2);
    return value;
}

void DataItem::Get(short& value) const
{
    ReadValue(&value, 2);
}
void DataItem::Get(unsigned short& value) const
{
    ReadValue(&value, 2);
}

int DataItem::GetInt32() const
{
    int value;
    ReadValue(&value, 4);
    return value;
}

unsigned int DataItem::GetUInt32() const
{
    unsigned int value;
    ReadValue(&value, 4);
    return value;
}

void DataItem::Get(int& value) const
{
    ReadValue(&value, 4);
}
void DataItem::Get(unsigned int& value) const
{
    ReadValue(&value, 4);
}

long long DataItem::GetInt64() const
{
    long long value;
    ReadValue(&value, 8);
    return value;
}

unsigned long long DataItem::GetUInt64() const
{
    unsigned long long value;
    ReadValue(&value, 8);
    return value;
}

void DataItem::Get(long long& value) const
{
    ReadValue(&value, 8);
}
void DataItem::Get(unsigned long long& value) const
{
    ReadValue(&value, 8);
}

float DataItem::GetFloat() const
{
    float value;
    ReadValue(&value, 4);
    return value;
}

void DataItem::Get(float& value) const
{
    ReadValue(&value, 4);
}

double DataItem::GetDouble() const
{
    double value;
    ReadValue(&value, 8);
    return value;
}

void DataItem::Get(double& value) const
{
    ReadValue(&value, 8);
}

const char* DataItem::GetString() const
{
    switch (Code())
    {
    case kPString:
    {
        const PString* text = static_cast<const PString*>(SlotPointer());
        return text != nullptr ? text->String() : nullptr;
    }
    case kCString:
        return static_cast<const char*>(SlotPointer());
    default:
        return nullptr;
    }
}

void DataItem::Get(const char*& text) const
{
    text = GetString();
}

PString DataItem::GetPString() const
{
    return PString(GetString());
}

void DataItem::Get(PString& text) const
{
    text = GetString();
}

void* DataItem::GetPointer() const
{
    if (m_type == (kPointer | kBoundFlag))
    {
        void* const* variable = static_cast<void* const*>(SlotPointer());
        return variable != nullptr ? *variable : nullptr;
    }
    return SlotPointer();
}

void DataItem::Get(void*& pointer) const
{
    pointer = GetPointer();
}

void DataItem::Get(PBuffer& buffer) const
{
    const void* block = Code() == kBlock ? SlotPointer() : nullptr;
    if (block == nullptr || m_size <= 0)
        return;
    // Release first, so that the buffer gets a block of exactly these bytes.
    buffer.SetTo(nullptr, 0, 0);
    buffer.SetTo(static_cast<const unsigned char*>(block), m_size, m_size);
}

// ---- Setters ----

// Compares at the width written and writes only when the value differs. A
// bound variable narrower than T gets only its own bytes: the binding's type
// says how wide the variable is, and nothing may land beyond it.
template <class T> void DataItem::SetNumber(T value)
{
    // Writing would replace a string or block pointer, or land in a
    // caller's text.
    if (HoldsTextOrBlock())
        return;
    unsigned char* target = m_value;
    size_t width = sizeof(T);
    if (IsBound())
    {
        target = static_cast<unsigned char*>(SlotPointer());
        width = std::min(width, static_cast<size_t>(BoundWidth()));
        if (target == nullptr || width == 0)
            return;
    }
    bool changed;
    if (width == sizeof(T))
    {
        T old;
        std::memcpy(&old, target, sizeof(T));
        // As numbers: for floats a NaN on either side is unequal, so it
        // always counts as a change.
        changed = !(old == value);
    }
    else
    {
        changed = std::memcmp(target, &value, width) != 0;
        if constexpr (std::is_floating_point_v<T>)
            changed = changed || value != value;
    }
    if (!changed)
        return;
    std::memcpy(target, &value, width);
    DataWasSet();
}

void DataItem::Set(int value)
{
    SetNumber(value);
}
void DataItem::Set(unsigned int value)
{
    SetNumber(value);
}
void DataItem::Set(long long value)
{
    SetNumber(value);
}
void DataItem::Set(unsigned long long value)
{
    SetNumber(value);
}
void DataItem::Set(float value)
{
    SetNumber(value);
}
void DataItem::Set(double value)
{
    SetNumber(value);
}

DataItem& DataItem::SetInt32(int value)
{
    SetNumber(value);
    return *this;
}

DataItem& DataItem::SetUInt32(unsigned int value)
{
    SetNumber(value);
    return *this;
}

DataItem& DataItem::SetInt64(long long value)
{
    SetNumber(value);
    return *this;
}

DataItem& DataItem::SetUInt64(unsigned long long value)
{
    SetNumber(value);
    return *this;
}

DataItem& DataItem::SetFloat(float value)
{
    SetNumber(value);
    return *this;
}

DataItem& DataItem::SetDouble(double value)
{
    SetNumber(value);
    return *this;
}

void DataItem::AssignText(const char* text)
{
    if (Code() != kPString)
        return;
    PString* target = StringValue();
    if (target == nullptr && !IsBound())
    {
        // An owned string whose copy could not be made earlier.
        target = new (std::nothrow) PString;
        SetSlotPointer(target);
    }
    if (target == nullptr)
        return;
    target->SetText(text);
    DataWasSet();
}

void DataItem::Set(const char* text)
{
    AssignText(text);
}

void DataItem::Set(const PString& text)
{
    // Through a copy: the text may be the item's own string.
    PString copy(text);
    AssignText(copy.String());
}

DataItem& DataItem::SetString(const char* text)
{
    Set(text);
    return *this;
}

DataItem& DataItem::SetString(const PString& text)
{
    Set(text);
    return *this;
}

void DataItem::Set(void* pointer)
{
    if (!IsBound() && Code() != kPointer)
        return;
    SetNumber(reinterpret_cast<uintptr_t>(pointer));
}

DataItem& DataItem::SetPointer(void* pointer)
{
    Set(pointer);
    return *this;
}

// ---- Notification ----

void DataItem::DataWasSet()
{
    DataSubscriberList* list = m_subscribers;
    if (list == nullptr)
        return;
    DataItem* const self = this;
    list->passes++;
    // The count is read again before every step, so a subscription added
    // during the pass is reached in it. Once the list no longer belongs to
    // this item (destroyed, assigned or moved by a subscriber), the pass ends
    // without touching the item again.
    for (int i = 0; list->owner == self && i < list->CountItems(); i++)
    {
        DataSubscription* subscription = list->ItemAt(i);
        if (subscription == nullptr)
            continue;
        if (subscription->context != nullptr)
        {
            PMessage message(subscription->what);
            message.AddPointer("dataitem", self);
            subscription->context->SendMessage(&message, false, 0);
        }
        else if (subscription->handler != nullptr)
        {
            subscription->handler(self, subscription->cookie);
        }
        else if (subscription->function)
        {
            subscription->function(self);
        }
    }
    if (--list->passes == 0)
    {
        if (list->owner == nullptr)
            delete list;
        else
            list->PurgeRemoved();
    }
}

void DataItem::Subscribe(data_item_handler handler, void* cookie)
{
    DataSubscriberList* list = EnsureSubscribers();
    DataSubscription* subscription = new (std::nothrow) DataSubscription;
    if (list == nullptr || subscription == nullptr)
    {
        delete subscription;
        return;
    }
    subscription->handler = handler;
    subscription->cookie = cookie;
    list->AddItem(subscription);
}

void DataItem::Subscribe(Context* context, unsigned int what)
{
    DataSubscriberList* list = EnsureSubscribers();
    DataSubscription* subscription = new (std::nothrow) DataSubscription;
    if (list == nullptr || subscription == nullptr)
    {
        delete subscription;
        return;
    }
    subscription->context = context;
    subscription->what = what;
    list->AddItem(subscription);
}

void DataItem::Subscribe(std::function<void(DataItem*)> function)
{
    DataSubscriberList* list = EnsureSubscribers();
    DataSubscription* subscription = new (std::nothrow) DataSubscription;
    if (list == nullptr || subscription == nullptr)
    {
        delete subscription;
        return;
    }
    subscription->function = std::move(function);
    list->AddItem(subscription);
}

namespace
{

// During a pass the subscription is only emptied (a pass skips empty ones)
// and deleted when the outermost pass ends, so that none is destroyed while
// it is being called.
void RemoveSubscription(DataSubscriberList* list, int index)
{
    DataSubscription* subscription = list->ItemAt(index);
    if (list->passes == 0)
    {
        list->RemoveItem(index);
        return;
    }
    subscription->handler = nullptr;
    subscription->cookie = nullptr;
    subscription->context = nullptr;
    list->removed.AddItem(subscription);
}

} // namespace

void DataItem::Unsubscribe(data_item_handler handler, void* cookie)
{
    DataSubscriberList* list = m_subscribers;
    if (list == nullptr || handler == nullptr)
        return;
    int index = list->FindFirstIndex(
        [&](DataSubscription* s)
        { return s != nullptr && s->handler == handler && s->cookie == cookie; });
    if (index >= 0)
        RemoveSubscription(list, index);
}

void DataItem::Unsubscribe(Context* context, unsigned int what)
{
    DataSubscriberList* list = m_subscribers;
    if (list == nullptr || context == nullptr)
        return;
    int index =
        list->FindFirstIndex([&](DataSubscription* s)
                             { return s != nullptr && s->context == context && s->what == what; });
    if (index >= 0)
        RemoveSubscription(list, index);
}

// ---- Record ----

int DataItem::Flatten(PBuffer& buffer) const
{
    const uint32_t code = Code();
    buffer += kRecordTag;
    buffer += code;
    switch (code)
    {
    case kInt8:
    {
        unsigned char value;
        ReadValue(&value, 1);
        buffer += value;
        break;
    }
    case kInt16:
    {
        unsigned short value;
        ReadValue(&value, 2);
        buffer += value;
        break;
    }
    case kInt32:
    case kUInt32:
    case kFloat:
    {
        uint32_t value;
        ReadValue(&value, 4);
        buffer += value;
        break;
    }
    case kInt64:
    case kUInt64:
    {
        unsigned long long value;
        ReadValue(&value, 8);
        buffer += value;
        break;
    }
    case kPString:
    {
        const PString* text = static_cast<const PString*>(SlotPointer());
        buffer.AddString(text != nullptr ? text->String() : "");
        break;
    }
    default:
        // 'ANYT', 'PNTR', 'CHAR' and 'STRU' have no value in the record.
        break;
    }
    return 0;
}

int32_t DataItem::Unflatten(PBuffer& buffer)
{
    const int cursor = buffer.Cursor();
    const int capacity = buffer.Capacity();
    if (buffer.Data() == nullptr || cursor < 0 || cursor >= capacity)
        return -1;
    RecordReader reader{buffer.Data() + cursor, static_cast<size_t>(capacity - cursor)};

    uint32_t code;
    int32_t result = 0;
    PString name;
    if (!reader.Word(code))
        return -1;
    if (code == kRecordTag)
    {
        if (!reader.Word(code))
            return -1;
    }
    else
    {
        // Older data: type code and name, no tag.
        if (!reader.Text(name))
            return -1;
        result = kUntaggedRecord;
    }

    // The value slot as it will be. A read of 4 bytes keeps the high half of
    // an inline number; a slot that held a pointer starts from zero, so that
    // no stale address survives as a value.
    unsigned char value[8] = {};
    if (!IsBound() && !HoldsTextOrBlock())
        std::memcpy(value, m_value, sizeof(value));
    PString* text = nullptr;
    // A set kBoundFlag would turn the value into an address: writers never
    // set it, so such a record is not trusted, like every type without a
    // value format ('PNTR' among them: no pointer is ever read from a record).
    switch (code)
    {
    case kAny:
        break;
    case kInt8:
    {
        signed char byte;
        if (!reader.Bytes(&byte, 1))
            return -1;
        int32_t widened = byte;
        std::memcpy(value, &widened, 4);
        break;
    }
    case kInt16:
    {
        short half;
        if (!reader.Bytes(&half, 2))
            return -1;
        int32_t widened = half;
        std::memcpy(value, &widened, 4);
        break;
    }
    case kInt32:
    case kUInt32:
    case kFloat:
        if (!reader.Bytes(value, 4))
            return -1;
        break;
    case kInt64:
    case kUInt64:
        if (!reader.Bytes(value, 8))
            return -1;
        break;
    case kPString:
    {
        PString read;
        if (!reader.Text(read))
            return -1;
        text = new (std::nothrow) PString(std::move(read));
        if (text == nullptr)
            return -1;
        std::memcpy(value, &text, sizeof(text));
        break;
    }
    default:
        return -1;
    }

    ReleaseValue();
    m_type = code;
    m_size = 0;
    std::memcpy(m_value, value, sizeof(m_value));
    if (result == kUntaggedRecord)
        last_data_name = name;
    buffer.SetCursor(cursor + static_cast<int>(reader.used));
    return result;
}
