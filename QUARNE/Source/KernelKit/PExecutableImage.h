#pragma once
// PExecutableImage: a loadable code image (a shared library) whose exported
// functions are looked up by name. One object holds at most one image; it
// belongs to one thread at a time.
#include <cstdint>

class PExecutableImage
{
public:
    PExecutableImage() = default;
    // Loads the image at path; check IsLoaded().
    explicit PExecutableImage(const char* path);
    ~PExecutableImage();
    PExecutableImage(const PExecutableImage&) = delete;
    PExecutableImage& operator=(const PExecutableImage&) = delete;

    // Loads the shared library at a UTF-8 path (a name without "/" is looked
    // up along the system's library path), first unloading any image held.
    // Returns 0, or -1 for a null or empty path or a file that is not a
    // loadable library of this process's kind.
    int32_t Load(const char* path);
    // Address of the exported symbol, or null (also without an image).
    void* FindSymbol(const char* name) const;
    bool IsLoaded() const { return m_handle != nullptr; }
    // Releases the image. Pointers found in it may be invalid afterwards.
    void Unload();

private:
    void* m_handle = nullptr;
    // When set, the destructor leaves the image loaded, so that functions
    // handed out stay callable. Nothing sets it yet.
    int32_t m_keepLoaded = 0;
};
