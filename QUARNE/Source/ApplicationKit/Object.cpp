/*
 * Ties named entries of a PMessage to an object's variables, so that settings can be loaded from a
 * message and saved into one. A Preference constructor describes one variable, and Register or
 * RegisterText turns that into a vardata record which the owner keeps through AddBinding.
 * ReadPreferences and WritePreferences later walk those records and let ReadBinding or
 * WriteBinding pick the message call by type code. Registration does not touch the variable; a
 * default reaches it only when ReadPreferences finds no matching entry. Separately,
 * PreferenceCollectionItem rows are gathered per owner, or in the process-wide
 * preference_collection when there is no owner.
 */
#include "Object.h"

#include "PreferenceCollectionItem.h"

#include "PBuffer.h"
#include "PMessage.h"
#include "PPoint.h"
#include "PRect.h"
#include "PString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// Constant-initialised, so rows declared as globals in any file may register
// before dynamic initialisation reaches this one.
constinit PreferenceCollection preference_collection;

// Finds the index-th row among those of one group, counting from 0; null when there are fewer.
PreferenceCollectionItem* PreferenceCollection::ItemAt(int index, const char* category) const
{
    if (index < 0 || category == nullptr)
        return nullptr;
    for (int i = 0; i < CountItems(); ++i)
    {
        // The order of the conditions matters: index is decremented only for a row whose group
        // matches. With index 1 and groups A, B, A, asking for A lowers index to 0 at the first
        // row, leaves it alone at B and returns the third row.
        PreferenceCollectionItem* row = ItemAt(i);
        if (row != nullptr && std::strcmp(row->Group().String(), category) == 0 && index-- == 0)
            return row;
    }
    return nullptr;
}

namespace
{

// Copies a value into the variable, never more bytes than the binding
// declared: a 'LONG' binding over a narrower variable must not write past it.
template <class T> void StoreBounded(const vardata& binding, const T& value)
{
    // Must come before the cast below, which would turn a negative size into a huge count.
    if (binding.variable == nullptr || binding.size <= 0)
        return;
    const size_t count = std::min(sizeof(T), static_cast<size_t>(binding.size));
    std::memcpy(binding.variable, &value, count);
}

// The variable's (first) value, read within the declared size; the bytes
// beyond a narrower variable read as zero.
template <class T> T LoadBounded(const vardata& binding)
{
    // Missing bytes are filled with zeros, not with the sign. On a little-endian machine a
    // one-byte variable holding -1 that is bound as a 32-bit integer therefore reads as 255.
    T value{};
    if (binding.variable == nullptr || binding.size <= 0)
        return value;
    // Start from all-zero bytes so that a partial copy leaves no garbage.
    unsigned char bytes[sizeof(T)] = {};
    const size_t count = std::min(sizeof(T), static_cast<size_t>(binding.size));
    std::memcpy(bytes, binding.variable, count);
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// T must be as wide as the type whose bytes Register stored, so the type code and the T chosen in
// ReadBinding have to agree. The bytes are copied out because the storage is raw and need not be
// aligned for T.
template <class T> T DefaultOf(const vardata& binding)
{
    T value;
    std::memcpy(&value, binding.defaultValue, sizeof(T));
    return value;
}

// Valid only for records made by RegisterText, which stores a terminated string.
const char* DefaultText(const vardata& binding)
{
    return reinterpret_cast<const char*>(binding.defaultValue);
}

// The single value's size of the codes that have an array form, else 0.
size_t ElementSize(uint32_t type)
{
    // Types that return 0 here, such as 64-bit integers, doubles and texts, are handled as single
    // values whatever size was declared.
    switch (type)
    {
    case kBindInt8:
    case kBindUInt8:
        return 1;
    case kBindInt16:
        return 2;
    case kBindInt32:
    case kBindFloat:
        return 4;
    case kBindRect:
        return sizeof(PRect);
    case kBindPoint:
        return sizeof(PPoint);
    default:
        return 0;
    }
}

// An array needs room for at least two elements. For a 32-bit integer, size 4 is a single value,
// size 8 is an array, and size 6 still counts as single because 6 is less than 2 * 4.
bool IsArrayBinding(const vardata& binding)
{
    const size_t element = ElementSize(binding.type);
    return element != 0 && binding.size >= 0 && static_cast<size_t>(binding.size) >= 2 * element;
}

// The finder of the item type that matches the binding, then the default.
template <class T, class Finder>
void ReadSingle(const vardata& binding, const PMessage* message, Finder find)
{
    // A result of 0 from the finder means found. Only the first entry of the name, index 0, is
    // looked at.
    T value{};
    if ((message->*find)(binding.name, &value, 0) == 0)
        StoreBounded(binding, value);
    else
        StoreBounded(binding, DefaultOf<T>(binding));
}

// An array has no default: if the entry is missing, the variable keeps its present content.
// Shorter data replaces only the front, so 8 stored bytes for a 16-byte array change the first 8
// and leave the rest.
void ReadArray(const vardata& binding, const PMessage* message)
{
    const void* data = nullptr;
    unsigned int size = 0;
    if (message->FindData(binding.name, kTypeBuffer, &data, &size, 0) != 0 || data == nullptr)
        return;
    const size_t count = std::min(static_cast<size_t>(size), static_cast<size_t>(binding.size));
    if (binding.variable != nullptr && count > 0)
        std::memcpy(binding.variable, data, count);
}

// The text of a character array, never read beyond its declared size.
std::string ArrayText(const vardata& binding)
{
    // An array filled to its last byte has no terminator, and then all size characters are the
    // text: four bytes holding a, b, c, d give a string of length 4.
    if (binding.variable == nullptr || binding.size <= 0)
        return std::string();
    const char* text = static_cast<const char*>(binding.variable);
    const void* end = std::memchr(text, 0, static_cast<size_t>(binding.size));
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text)
                                         : static_cast<size_t>(binding.size);
    return std::string(text, length);
}

// Allocates with malloc because the copy ends up in ownedText, which is released with free.
// Returns null when memory runs out.
char* CopyText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Returns false when the reading has to stop (an object binding without its
// item).
bool ReadBinding(vardata& binding, PMessage* message)
{
    // Has to precede the switch, whose numeric cases would handle an array's type code as a single
    // value.
    if (IsArrayBinding(binding))
    {
        ReadArray(binding, message);
        return true;
    }
    switch (binding.type)
    {
    case kBindInt8:
        // The cast names one exact signature, since the Finder parameter cannot be deduced from
        // the name of an overloaded method.
        ReadSingle<int8_t>(
            binding, message,
            static_cast<int (PMessage::*)(const char*, int8_t*, int) const>(&PMessage::FindInt8));
        break;
    case kBindUInt8:
        ReadSingle<uint8_t>(binding, message, &PMessage::FindUInt8);
        break;
    case kBindInt16:
        ReadSingle<short>(
            binding, message,
            static_cast<int (PMessage::*)(const char*, short*, int) const>(&PMessage::FindInt16));
        break;
    case kBindInt32:
        ReadSingle<int>(
            binding, message,
            static_cast<int (PMessage::*)(const char*, int*, int) const>(&PMessage::FindInt32));
        break;
    case kBindFloat:
        ReadSingle<float>(
            binding, message,
            static_cast<int (PMessage::*)(const char*, float*, int) const>(&PMessage::FindFloat));
        break;
    case kBindRect:
        ReadSingle<PRect>(
            binding, message,
            static_cast<int (PMessage::*)(const char*, PRect*, int) const>(&PMessage::FindRect));
        break;
    case kBindPoint:
        ReadSingle<PPoint>(
            binding, message,
            static_cast<int (PMessage::*)(const char*, PPoint*, int) const>(&PMessage::FindPoint));
        break;
    case kBindInt64:
        ReadSingle<long long>(binding, message,
                              static_cast<int (PMessage::*)(const char*, long long*, int) const>(
                                  &PMessage::FindInt64));
        break;
    case kBindDouble:
        ReadSingle<double>(
            binding, message,
            static_cast<int (PMessage::*)(const char*, double*, int) const>(&PMessage::FindDouble));
        break;
    case kBindPString:
    {
        if (binding.variable == nullptr)
            break;
        const char* text = nullptr;
        if (message->FindString(binding.name, &text, 0) != 0 || text == nullptr)
            text = DefaultText(binding);
        *static_cast<PString*>(binding.variable) = text;
        break;
    }
    case kBindCArray:
    {
        // At least one byte is needed for the terminator written at size - 1.
        if (binding.variable == nullptr || binding.size < 1)
            break;
        const char* text = nullptr;
        if (message->FindString(binding.name, &text, 0) != 0 || text == nullptr)
            text = DefaultText(binding);
        char* array = static_cast<char*>(binding.variable);
        // Cuts the text to leave room for the terminator and fills unused space with zeros. With
        // size 8, a ten-letter text keeps its first seven letters.
        std::strncpy(array, text, static_cast<size_t>(binding.size - 1));
        array[binding.size - 1] = 0;
        break;
    }
    case kBindCString:
    {
        if (binding.variable == nullptr)
            break;
        const char* text = nullptr;
        if (message->FindString(binding.name, &text, 0) != 0 || text == nullptr)
            text = DefaultText(binding);
        // The new copy is made before the old one is freed, so a failed allocation leaves the
        // variable pointing at text that still exists.
        char* copy = CopyText(text);
        if (copy == nullptr)
            break;
        // The previous copy was ours; the variable's first text never was.
        std::free(binding.ownedText);
        // Frees through the record, not through the variable, because the program may have pointed
        // the variable elsewhere since. Any pointer kept to the previously loaded text is dead
        // from here on.
        binding.ownedText = copy;
        *static_cast<char**>(binding.variable) = copy;
        break;
    }
    case kBindBuffer:
    {
        if (binding.variable == nullptr)
            break;
        // FindData serves only as a test that the entry exists; without it the bound buffer keeps
        // its content.
        const void* data = nullptr;
        if (message->FindData(binding.name, kTypeBuffer, &data, nullptr, 0) == 0)
            message->FindBuffer(binding.name, *static_cast<PBuffer*>(binding.variable), 0);
        break;
    }
    case kBindObject:
    {
        // The record holds a void pointer made from an Object pointer, so it must be cast back to
        // exactly that type. A null child is skipped and the reading goes on.
        auto* child = static_cast<Object*>(binding.variable);
        if (child == nullptr)
            break;
        const void* data = nullptr;
        unsigned int size = 0;
        // A missing entry for an existing child ends the whole pass, so the bindings after it
        // receive neither values nor defaults.
        if (message->FindData(binding.name, kTypeBuffer, &data, &size, 0) != 0)
            return false;
        PBuffer buffer;
        // SetTo takes an int, hence the upper limit. Empty or larger data leaves the buffer empty,
        // and the child's Unflatten is still called with it.
        if (data != nullptr && size > 0 && size <= static_cast<unsigned int>(INT32_MAX))
            buffer.SetTo(static_cast<const unsigned char*>(data), static_cast<int>(size), 0);
        // The child reads from the cursor, so it has to stand at the start of the data.
        buffer.SetCursor(0);
        child->Unflatten(buffer);
        break;
    }
    default:
        break;
    }
    return true;
}

void WriteBinding(const vardata& binding, PMessage* message)
{
    // Clears the name first, so that saving twice into one message does not leave an old value at
    // index 0, where ReadBinding looks.
    message->RemoveName(binding.name);
    switch (binding.type)
    {
    // For the numeric, rectangle and point cases, a null variable is saved as a zero value, since
    // LoadBounded returns one.
    case kBindInt8:
        message->AddInt8(binding.name, LoadBounded<int8_t>(binding));
        break;
    case kBindUInt8:
        message->AddUInt8(binding.name, LoadBounded<uint8_t>(binding));
        break;
    case kBindInt16:
        message->AddInt16(binding.name, LoadBounded<short>(binding));
        break;
    case kBindInt32:
        message->AddInt32(binding.name, LoadBounded<int>(binding));
        break;
    case kBindFloat:
        message->AddFloat(binding.name, LoadBounded<float>(binding));
        break;
    case kBindRect:
        message->AddRect(binding.name, LoadBounded<PRect>(binding));
        break;
    case kBindPoint:
        message->AddPoint(binding.name, LoadBounded<PPoint>(binding));
        break;
    case kBindInt64:
        message->AddInt64(binding.name, LoadBounded<long long>(binding));
        break;
    case kBindDouble:
        message->AddDouble(binding.name, LoadBounded<double>(binding));
        break;
    case kBindPString:
        // With a null variable nothing is added, and because the name was already removed, the
        // message ends up without the entry.
        if (binding.variable != nullptr)
            message->AddString(binding.name, *static_cast<const PString*>(binding.variable));
        break;
    case kBindCArray:
        message->AddString(binding.name, ArrayText(binding).c_str());
        break;
    case kBindCString:
    {
        // Either the variable's address or the pointer it holds may be null; both are saved as
        // empty text, so a null text is not told apart from an empty one.
        const char* text =
            binding.variable != nullptr ? *static_cast<char* const*>(binding.variable) : nullptr;
        message->AddString(binding.name, text != nullptr ? text : "");
        break;
    }
    case kBindBuffer:
        if (binding.variable != nullptr)
            message->AddBuffer(binding.name, *static_cast<PBuffer*>(binding.variable));
        break;
    case kBindObject:
    {
        // The entry is added even for a null child, then with a buffer nothing was written to.
        PBuffer buffer(1024);
        if (binding.variable != nullptr)
            static_cast<Object*>(binding.variable)->Flatten(buffer);
        message->AddBuffer(binding.name, buffer);
        break;
    }
    default:
        break;
    }
}

// Longer names are cut to kNameCapacity - 1 characters, so two names that differ only after that
// point share one message entry.
void CopyName(vardata* binding, const char* name)
{
    if (name != nullptr)
        std::strncpy(binding->name, name, vardata::kNameCapacity - 1);
    binding->name[vardata::kNameCapacity - 1] = 0;
}

void Register(Object* owner, uint32_t type, void* variable, int size, const char* name,
              const void* defaultValue, size_t defaultSize)
{
    // Without an owner there is nobody to keep the record, and the variable is neither loaded nor
    // saved.
    if (owner == nullptr)
        return;
    auto* binding = new vardata;
    binding->type = type;
    binding->variable = variable;
    binding->size = size;
    CopyName(binding, name);
    // Hashes the stored name, after any cut, not the caller's text.
    binding->hash = hash_string_3bytes(binding->name);
    // The caller must keep defaultSize within the record's default storage. The bytes are copied,
    // so the source may be a local or a parameter.
    if (defaultValue != nullptr && defaultSize > 0)
        std::memcpy(binding->defaultValue, defaultValue, defaultSize);
    // The owner takes the record here and may already have deleted it on return, so it must not be
    // used afterwards.
    owner->AddBinding(binding);
}

void RegisterText(Object* owner, uint32_t type, void* variable, int size, const char* name,
                  const char* defaultValue)
{
    // Zero-filled and copied one byte short, so the text stays terminated even when a long default
    // is cut. A null default becomes empty text.
    char text[vardata::kDefaultCapacity] = {};
    if (defaultValue != nullptr)
        std::strncpy(text, defaultValue, sizeof(text) - 1);
    Register(owner, type, variable, size, name, text, sizeof(text));
}

} // namespace

// ---- Object ----

Object::~Object()
{
    // The texts come from malloc and are freed here while the list can still be walked. A char
    // pointer variable loaded by ReadBinding points into such a text and must not be used after
    // its owner is gone.
    if (m_bindings != nullptr)
    {
        for (vardata* binding : *m_bindings)
        {
            if (binding != nullptr)
                std::free(binding->ownedText);
        }
        delete m_bindings;
    }
    delete m_collection;
}

// The base version leaves the buffer alone. Object bindings ignore the result of both this and
// Unflatten, so a child cannot report an error to its parent through it.
int Object::Flatten(PBuffer&)
{
    return 0;
}

int Object::Unflatten(PBuffer&)
{
    return 0;
}

// Applies the bindings in list order. When ReadBinding asks to stop, values already stored stay in
// place, which makes the position of an object binding among the others significant.
void Object::ReadPreferences(PMessage* message)
{
    if (message == nullptr || m_bindings == nullptr)
        return;
    for (vardata* binding : *m_bindings)
    {
        if (!ReadBinding(*binding, message))
            return;
    }
}

// Has no early stop. If two bindings share a name, the later one removes what the earlier one
// added.
void Object::WritePreferences(PMessage* message)
{
    if (message == nullptr || m_bindings == nullptr)
        return;
    for (const vardata* binding : *m_bindings)
        WriteBinding(*binding, message);
}

// Takes ownership of the record whether or not it can be stored. Null is refused here, which lets
// ReadPreferences and WritePreferences dereference each entry without a test.
void Object::AddBinding(vardata* binding)
{
    if (binding == nullptr)
        return;
    if (m_bindings == nullptr)
        m_bindings = new TObjectList<vardata*>;
    // Whether the record was stored is judged by comparing the count before and after the call.
    const int before = m_bindings->CountItems();
    m_bindings->AddItem(binding);
    // A list that cannot grow leaves the record with nobody: free it here.
    if (m_bindings->CountItems() == before)
        delete binding;
}

int Object::CountBindings() const
{
    return m_bindings != nullptr ? m_bindings->CountItems() : 0;
}

const vardata* Object::BindingAt(int index) const
{
    return m_bindings != nullptr ? m_bindings->ItemAt(index) : nullptr;
}

void Object::AddPreferenceCollectionItem(PreferenceCollectionItem* item)
{
    if (item == nullptr)
        return;
    // The collection is created on the first row, so an object without rows carries only a null
    // pointer.
    if (m_collection == nullptr)
        m_collection = new PreferenceCollection;
    m_collection->AddItem(item);
}

// A null owner selects the process-wide collection. A null item is ignored on both paths, here or
// inside AddPreferenceCollectionItem.
void Object::RegisterPreferenceCollectionItem(Object* owner, PreferenceCollectionItem* item)
{
    if (owner != nullptr)
        owner->AddPreferenceCollectionItem(item);
    else if (item != nullptr)
        preference_collection.AddItem(item);
}

// ---- Preference ----

Preference::Preference(Object* owner, signed char* variable, int size, const char* name,
                       signed char defaultValue)
{
    // As in the constructors below, only the variable's address is recorded, so the variable must
    // stay valid for as long as the owner loads or saves. The default is copied before the call
    // returns.
    Register(owner, kBindInt8, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, unsigned char* variable, int size, const char* name,
                       unsigned char defaultValue)
{
    Register(owner, kBindUInt8, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, short* variable, int size, const char* name,
                       short defaultValue)
{
    Register(owner, kBindInt16, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, int* variable, int size, const char* name, int defaultValue)
{
    Register(owner, kBindInt32, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, unsigned int* variable, int size, const char* name,
                       unsigned int defaultValue)
{
    // Shares the signed type code, so the bits pass through int: 4294967295 is put into the
    // message as -1 and has the same bits again once loaded.
    Register(owner, kBindInt32, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, long long* variable, int size, const char* name,
                       long long defaultValue)
{
    Register(owner, kBindInt64, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, float* variable, int size, const char* name,
                       float defaultValue)
{
    Register(owner, kBindFloat, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, double* variable, int size, const char* name,
                       double defaultValue)
{
    Register(owner, kBindDouble, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, char** variable, int size, const char* name,
                       const char* defaultValue)
{
    // Reading replaces the pointer itself with a copy owned by the record, and the size is not
    // consulted. The text the variable pointed at before the first load is never freed here.
    RegisterText(owner, kBindCString, variable, size, name, defaultValue);
}

Preference::Preference(Object* owner, char* variable, int size, const char* name,
                       const char* defaultValue)
{
    // Here size is the full capacity of the array, terminator included.
    RegisterText(owner, kBindCArray, variable, size, name, defaultValue);
}

Preference::Preference(Object* owner, PString* variable, int size, const char* name,
                       const char* defaultValue)
{
    RegisterText(owner, kBindPString, variable, size, name, defaultValue);
}

Preference::Preference(Object* owner, PRect* variable, int size, const char* name,
                       const PRect& defaultValue)
{
    // The rectangle moves as raw bytes into the record and through StoreBounded and LoadBounded,
    // so PRect has to remain trivially copyable. The same holds for PPoint below.
    Register(owner, kBindRect, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, PPoint* variable, int size, const char* name,
                       const PPoint& defaultValue)
{
    Register(owner, kBindPoint, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, PBuffer* variable, int size, const char* name,
                       PBuffer* defaultValue)
{
    Register(owner, kBindBuffer, variable, size, name, &defaultValue, sizeof(defaultValue));
}

Preference::Preference(Object* owner, Object* child, const char* name)
{
    // The parameter type matters: a derived pointer is converted to Object* before it becomes
    // void*, which the casts in ReadBinding and WriteBinding rely on. No default is given, because
    // a missing entry stops the reading instead.
    Register(owner, kBindObject, child, 0, name, nullptr, 0);
}

// Adds the characters into three byte lanes in turn. For "abcd" the sum is 0x61 + 0x6200 +
// 0x630000 + 0x64 = 0x6362C5. Different texts can collide, as "dbca" does with this one, so equal
// hashes do not prove equal names. Null and empty text both give 0.
uint32_t hash_string_3bytes(const char* text)
{
    uint32_t sum = 0;
    if (text == nullptr)
        return 0;
    // Going through unsigned char keeps characters above 127 from being sign-extended into the
    // higher lanes.
    for (size_t i = 0; text[i] != 0; i++)
        sum += static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * (i % 3));
    // Drops the carries out of the third lane. Wrapping of the 32-bit sum on long texts does not
    // affect these low 24 bits.
    return sum & 0xFFFFFFu;
}
