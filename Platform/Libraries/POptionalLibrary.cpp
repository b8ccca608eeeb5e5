/*
 * Opens a shared library on first use and fills the caller's table of function pointers, all of
 * them or none. Load does the work once and publishes the outcome in m_loaded, which Error and
 * FindExtra consult.
 */
#include "POptionalLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

bool POptionalLibrary::ListedAsMissing(const char* name)
{
    const char* list = std::getenv("CANTIVO_WITHOUT_LIBRARIES");
    if (list == nullptr || name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    for (const char* at = list; *at != '\0';)
    {
        const size_t word = std::strcspn(at, ", ");
        // Whole names must match: "libcurl.so" in the list does not hide "libcurl.so.4".
        if (word == length && std::strncmp(at, name, length) == 0)
            return true;
        at += word;
        at += std::strspn(at, ", ");
    }
    return false;
}

bool POptionalLibrary::Load()
{
    // A failed attempt is final too: later calls return false without looking again.
    std::call_once(m_once,
                   [this]
                   {
                       if (ListedAsMissing(m_name))
                           return;
                       // Never unloaded: see the header.
                       void* handle = dlopen(m_name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
                       if (handle == nullptr)
                           return;
                       for (size_t i = 0; i < m_count; ++i)
                       {
                           void* address = dlsym(handle, m_symbols[i].name);
                           if (address == nullptr)
                           {
                               // Clears the pointers already filled, so that no half-filled table
                               // remains.
                               for (size_t j = 0; j < m_count; ++j)
                                   *m_symbols[j].address = nullptr;
                               return;
                           }
                           *m_symbols[i].address = address;
                       }
                       m_handle = handle;
                       // Stored last: a thread that sees true also sees m_handle and the filled
                       // pointers.
                       m_loaded.store(true, std::memory_order_release);
                   });
    return m_loaded.load(std::memory_order_acquire);
}

void* POptionalLibrary::FindExtra(const char* name) const
{
    if (!m_loaded.load(std::memory_order_acquire) || name == nullptr)
        return nullptr;
    return dlsym(m_handle, name);
}
