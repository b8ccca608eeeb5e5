#pragma once
// Object: the base of every class whose member variables are settings (the
// editor object, every context). An owner declares a `Preference` member next
// to each such variable; constructing it registers a binding with the owner.
// ReadPreferences then fills the bound variables from a settings message by
// name, with the defaults for missing items, and WritePreferences stores them
// back. An Object also lists its settings rows (PreferenceCollectionItem), from
// which the settings panel is built.
//
// No lock: bindings are registered in the owner's constructor; reading and
// writing run on the caller's thread, which serialises them with any other use
// of the message and of the variables.
#include <cstdint>

#include "TList.h"

class PBuffer;
class PMessage;
class PPoint;
class PRect;
class PString;
class PreferenceCollectionItem;

// Binding codes (four-character codes, first character in the top byte).
inline constexpr uint32_t kBindInt8 = 0x42595445;    // 'BYTE'
inline constexpr uint32_t kBindUInt8 = 0x55425954;   // 'UBYT'
inline constexpr uint32_t kBindInt16 = 0x53485254;   // 'SHRT'
inline constexpr uint32_t kBindInt32 = 0x4C4F4E47;   // 'LONG'
inline constexpr uint32_t kBindInt64 = 0x4C4C4E47;   // 'LLNG'
inline constexpr uint32_t kBindFloat = 0x464C4F54;   // 'FLOT'
inline constexpr uint32_t kBindDouble = 0x44424C45;  // 'DBLE'
inline constexpr uint32_t kBindCString = 0x43535452; // 'CSTR' heap text (char**)
inline constexpr uint32_t kBindCArray = 0x43415252;  // 'CARR' char array of size bytes
inline constexpr uint32_t kBindPString = 0x50535452; // 'PSTR'
inline constexpr uint32_t kBindObject = 0x4F424A43;  // 'OBJC'
inline constexpr uint32_t kBindRect = 0x52454354;    // 'RECT'
inline constexpr uint32_t kBindPoint = 0x42504E54;   // 'BPNT'
inline constexpr uint32_t kBindBuffer = 0x50425546;  // 'PBUF'

// One binding: where the variable lives, how large it is, its name and its
// default in the variable's own form.
struct vardata
{
    static constexpr int kNameCapacity = 32;     // 31 characters and the zero
    static constexpr int kDefaultCapacity = 128; // texts: 127 characters and the zero

    uint32_t type = 0;
    void* variable = nullptr;
    // Declared size of the variable in bytes; every write into the variable
    // stays within it. 0 for object bindings.
    int32_t size = 0;
    uint32_t hash = 0;
    char name[kNameCapacity] = {};
    // A number, PRect or PPoint at the start; a NUL-terminated text for the
    // text bindings; a PBuffer pointer (not owned) for buffer bindings.
    alignas(8) unsigned char defaultValue[kDefaultCapacity] = {};
    // The text a 'CSTR' binding last stored in its variable. It belongs to
    // the binding (freed when replaced and with the owner), never to the
    // variable's owner.
    char* ownedText = nullptr;
};

// The settings rows of one owner, in registration order. Holds pointers only:
// the rows belong to whoever declared them.
class PreferenceCollection : public TList<PreferenceCollectionItem*>
{
public:
    using TList<PreferenceCollectionItem*>::ItemAt;
    // The index-th row (from 0) among those whose group equals category
    // exactly; null when there are fewer, or for a negative index or a null
    // category.
    PreferenceCollectionItem* ItemAt(int index, const char* category) const;
};

// Rows declared without an owner land here.
extern PreferenceCollection preference_collection;

class Object
{
public:
    Object() = default;
    // Deletes the bindings and both lists, not the rows.
    virtual ~Object();
    // Bindings hold the addresses of this object's own members: a copy would
    // point at the original's variables.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The record operations of objects stored through object bindings. The
    // base writes nothing, reads nothing and returns 0.
    virtual int Flatten(PBuffer& buffer);
    virtual int Unflatten(PBuffer& buffer);

    // Fills every bound variable from the message, in registration order.
    void ReadPreferences(PMessage* message);
    // Stores every bound variable into the message, replacing earlier items
    // of the same names; the bound names end up last, in registration order.
    void WritePreferences(PMessage* message);

    // Called by Preference's constructors; the object takes the record.
    void AddBinding(vardata* binding);
    int CountBindings() const;
    // Null outside 0..count-1.
    const vardata* BindingAt(int index) const;

    // Appends a settings row to this object's collection, creating it on
    // first use.
    void AddPreferenceCollectionItem(PreferenceCollectionItem* item);
    // Null until the first row registers.
    PreferenceCollection* GetPreferenceCollection() const { return m_collection; }
    // The owner's collection, or preference_collection for a null owner.
    static void RegisterPreferenceCollectionItem(Object* owner, PreferenceCollectionItem* item);

private:
    TObjectList<vardata*>* m_bindings = nullptr;
    PreferenceCollection* m_collection = nullptr;
};

// A handle without state: each constructor registers one binding with the
// owner (size in bytes, name of at most 31 characters, default). It does not
// touch the variable. A null owner registers nothing.
class Preference
{
public:
    Preference(Object* owner, signed char* variable, int size, const char* name,
               signed char defaultValue);
    Preference(Object* owner, unsigned char* variable, int size, const char* name,
               unsigned char defaultValue);
    Preference(Object* owner, short* variable, int size, const char* name, short defaultValue);
    Preference(Object* owner, int* variable, int size, const char* name, int defaultValue);
    Preference(Object* owner, unsigned int* variable, int size, const char* name,
               unsigned int defaultValue);
    Preference(Object* owner, long long* variable, int size, const char* name,
               long long defaultValue);
    Preference(Object* owner, float* variable, int size, const char* name, float defaultValue);
    Preference(Object* owner, double* variable, int size, const char* name, double defaultValue);
    // A pointer to a heap text; the texts stored by reading belong to the
    // binding.
    Preference(Object* owner, char** variable, int size, const char* name,
               const char* defaultValue);
    // A character array of size bytes (at least 1).
    Preference(Object* owner, char* variable, int size, const char* name, const char* defaultValue);
    Preference(Object* owner, PString* variable, int size, const char* name,
               const char* defaultValue);
    Preference(Object* owner, PRect* variable, int size, const char* name,
               const PRect& defaultValue);
    Preference(Object* owner, PPoint* variable, int size, const char* name,
               const PPoint& defaultValue);
    // The default buffer is not owned.
    Preference(Object* owner, PBuffer* variable, int size, const char* name, PBuffer* defaultValue);
    // An object stored in its flattened form.
    Preference(Object* owner, Object* child, const char* name);
};

// The sum over the text's bytes of byte i shifted left by 8 * (i mod 3),
// modulo 2^24. Stored with every binding.
uint32_t hash_string_3bytes(const char* text);
