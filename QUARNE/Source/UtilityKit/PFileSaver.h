#pragma once
// PFileSaver: a file saved as PFile::SaveFile saves one (a temporary file
// beside it, flushed and moved over the old one at the end; a link saves
// into the file it points to; an existing file keeps its permissions), but
// written in pieces as they are made, so that a large document never has
// to be whole in memory. Nothing is left behind when it is not committed.
#include <cstddef>
#include <cstdint>
#include <memory>

class PFileSaver
{
public:
    explicit PFileSaver(const char* path);
    ~PFileSaver();
    PFileSaver(const PFileSaver&) = delete;
    PFileSaver& operator=(const PFileSaver&) = delete;

    // Appends bytes; false once any write (or the opening) failed.
    bool Write(const void* data, size_t size);
    bool Failed() const { return m_failed; }
    // Moves the file into place: 0, or -1 with the old file intact.
    int32_t Commit();

private:
    struct Target;
    std::unique_ptr<Target> m_target;
    bool m_failed = false;
};
