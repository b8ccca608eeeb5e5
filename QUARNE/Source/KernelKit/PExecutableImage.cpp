#include "PExecutableImage.h"

#include <dlfcn.h>

PExecutableImage::PExecutableImage(const char* path)
{
    Load(path);
}

PExecutableImage::~PExecutableImage()
{
    if (m_keepLoaded == 0)
        Unload();
}

int32_t PExecutableImage::Load(const char* path)
{
    Unload();
    // dlopen(nullptr) would hand out the main program itself.
    if (path == nullptr || *path == '\0')
        return -1;
    // Lazy binding loads the code now, as a failed load must show here, and
    // resolves functions on their first call. Local, so that the image's
    // symbols do not satisfy later loads by accident.
    m_handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    return m_handle != nullptr ? 0 : -1;
}

void* PExecutableImage::FindSymbol(const char* name) const
{
    if (m_handle == nullptr || name == nullptr)
        return nullptr;
    return dlsym(m_handle, name);
}

void PExecutableImage::Unload()
{
    if (m_handle == nullptr)
        return;
    dlclose(m_handle);
    m_handle = nullptr;
}
