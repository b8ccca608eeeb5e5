#pragma once
// POptionalLibrary: an outside library that a feature opens on first use
// instead of linking it, so that a host loading the plug-in pays only for
// what the first block and the view need. The library is opened once per
// process by its versioned name and stays loaded (its exit handlers, and
// the names it hands other libraries such as GLib, must outlive the
// plug-in); its functions are looked up once. When the library or one of
// its functions is missing, the feature stays off and Error() says what it
// needs. Any thread may call Load().
//
// The environment variable CANTIVO_WITHOUT_LIBRARIES (names separated by
// commas or blanks) makes the listed names count as missing: how each
// feature is tried without its library.
#include <atomic>
#include <cstddef>
#include <mutex>

struct POptionalSymbol
{
    const char* name;
    void** address;
};

class POptionalLibrary
{
public:
    // name: the versioned file name ("libcurl.so.4"); error: the text shown
    // when it is missing. The symbols' addresses are filled by the first
    // Load; all must be found.
    POptionalLibrary(const char* name, const char* error, const POptionalSymbol* symbols,
                     size_t count)
        : m_name(name), m_error(error), m_symbols(symbols), m_count(count)
    {
    }
    POptionalLibrary(const POptionalLibrary&) = delete;
    POptionalLibrary& operator=(const POptionalLibrary&) = delete;

    // Whether the library and all its functions are there; only the first
    // call looks.
    bool Load();
    // Null once loaded, else the error text (also before the first Load).
    const char* Error() const { return m_loaded.load(std::memory_order_acquire) ? nullptr : m_error; }
    // A function of the loaded library or of the libraries it brought in
    // (null when absent or not loaded); for optional extras.
    void* FindExtra(const char* name) const;

    // Whether the environment lists name as missing.
    static bool ListedAsMissing(const char* name);

private:
    const char* m_name;
    const char* m_error;
    const POptionalSymbol* m_symbols;
    size_t m_count;
    std::once_flag m_once;
    std::atomic<bool> m_loaded{false};
    void* m_handle = nullptr;
};
