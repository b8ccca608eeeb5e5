/*
 * Keeps a mutex-guarded list of address and kind pairs against which a number is checked before it
 * becomes a pointer. Registration, removal and lookup scan it under the lock, comparing addresses
 * as integers without dereferencing them. The lock is released before a pointer is returned, so
 * the object must outlive the caller's use of it.
 */
#include "PLiveObjects.h"

#include <mutex>
#include <vector>

namespace
{

struct LiveEntry
{
    uintptr_t address;
    PLiveObjectKind kind;
};

// Few objects are named in texts at a time (a help text's bitmaps, a
// label's inline controls), so a short list searched linearly serves.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<LiveEntry>& Registry()
{
    // Built on first use, so registering during another file's static initialisation works.
    static std::vector<LiveEntry> entries;
    return entries;
}

int Register(void const* address, PLiveObjectKind kind)
{
    if (address == nullptr)
        return -1;
    const uintptr_t key = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> guard(RegistryMutex());
    std::vector<LiveEntry>& entries = Registry();
    for (LiveEntry& entry : entries)
    {
        if (entry.address == key)
        {
            // The address may now hold an object of the other kind; the latest registration wins.
            entry.kind = kind;
            return 0;
        }
    }
    // A failed growth must not throw out of the registry.
    if (entries.size() == entries.capacity())
    {
        try
        {
            // Reserving first leaves push_back nothing to allocate; the sizes requested run 8, 24,
            // 56.
            entries.reserve(entries.size() * 2 + 8);
        }
        catch (...)
        {
            return -1;
        }
    }
    entries.push_back(LiveEntry{key, kind});
    return 0;
}

bool IsRegistered(uintptr_t address, PLiveObjectKind kind)
{
    if (address == 0)
        return false;
    std::lock_guard<std::mutex> guard(RegistryMutex());
    for (const LiveEntry& entry : Registry())
    {
        // Register keeps addresses unique, so the first match decides, even when its kind is
        // wrong.
        if (entry.address == address)
            return entry.kind == kind;
    }
    return false;
}

} // namespace

int p_register_live_bitmap(PBufferWindow* bitmap)
{
    return Register(bitmap, PLiveObjectKind::bitmap);
}

int p_register_live_inline_object(PInlineObject* object)
{
    return Register(object, PLiveObjectKind::inlineObject);
}

void p_unregister_live_object(void const* address)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> guard(RegistryMutex());
    std::vector<LiveEntry>& entries = Registry();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].address == key)
        {
            // Order has no meaning here, so the last entry fills the gap and nothing is shifted.
            entries[i] = entries.back();
            entries.pop_back();
            return;
        }
    }
}

PBufferWindow* p_find_live_bitmap(uintptr_t address)
{
    return IsRegistered(address, PLiveObjectKind::bitmap)
               ? reinterpret_cast<PBufferWindow*>(address)
               : nullptr;
}

PInlineObject* p_find_live_inline_object(uintptr_t address)
{
    return IsRegistered(address, PLiveObjectKind::inlineObject)
               ? reinterpret_cast<PInlineObject*>(address)
               : nullptr;
}
