/*
 * Finds the "phdr" chunk of a SoundFont by walking nested RIFF sizes and hands its records to a
 * visitor. The two public overloads wrap memory or an open file in a Source, and Walk does the
 * same bounded search on either. Chunk ends are computed in 64 bits and checked against the
 * enclosing list before anything inside is read, so a bad length ends the walk with -1.
 */
#include "SF2PresetHeaders.h"

#include <cstring>

namespace
{
constexpr size_t kHeaderSize = 38; // name[20], preset, bank, bag, library, genre, morphology

// Reads bytes at an offset from memory or a file; false when they are not all there.
struct Source
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    FILE* file = nullptr;

    bool Read(uint64_t offset, void* out, size_t count) const
    {
        if (file == nullptr)
        {
            // Testing the offset first keeps size - offset from wrapping; adding offset and count
            // instead could overflow.
            if (offset > size || count > size - offset)
                return false;
            std::memcpy(out, data + offset, count);
            return true;
        }
        if (offset > static_cast<uint64_t>(INT64_MAX) ||
            fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
            return false;
        return std::fread(out, 1, count, file) == count;
    }
};

uint32_t Le32(const uint8_t* p)
{
    // The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would
    // reach the sign bit of int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int Walk(const Source& source, SF2PresetVisitor visit, void* user)
{
    uint8_t head[12];
    if (!source.Read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "sfbk", 4) != 0)
        return -1;
    // The stored size leaves out the first 8 bytes: a form of 1000 bytes stores 992.
    const uint64_t formEnd = 8 + static_cast<uint64_t>(Le32(head + 4));
    // Top-level lists of the form, then the chunks of "pdta".
    for (uint64_t at = 12; at + 12 <= formEnd;)
    {
        if (!source.Read(at, head, 12))
            return -1;
        const uint64_t listEnd = at + 8 + Le32(head + 4);
        if (listEnd > formEnd)
            return -1;
        if (std::memcmp(head, "LIST", 4) == 0 && std::memcmp(head + 8, "pdta", 4) == 0)
        {
            for (uint64_t chunk = at + 12; chunk + 8 <= listEnd;)
            {
                if (!source.Read(chunk, head, 8))
                    return -1;
                const uint64_t length = Le32(head + 4);
                if (chunk + 8 + length > listEnd)
                    return -1;
                if (std::memcmp(head, "phdr", 4) == 0)
                {
                    // Bytes after the last whole record are ignored.
                    const uint64_t count = length / kHeaderSize;
                    if (count < 1)
                        return -1;
                    int visited = 0;
                    uint8_t record[kHeaderSize];
                    // The last record is the terminal one.
                    for (uint64_t i = 0; i + 1 < count; ++i)
                    {
                        if (!source.Read(chunk + 8 + i * kHeaderSize, record, kHeaderSize))
                            return -1;
                        SF2PresetHeader header;
                        std::memcpy(header.name, record, 20);
                        header.name[20] = '\0';
                        header.program = record[20] | (record[21] << 8);
                        header.bank = record[22] | (record[23] << 8);
                        // Visits happen as records are read, so a later failed read returns -1
                        // after some visits were already made.
                        if (visit != nullptr)
                            visit(header, user);
                        ++visited;
                    }
                    return visited;
                }
                // Chunks are padded to even length: one of 5 bytes occupies 6 after its header.
                chunk += 8 + length + (length & 1);
            }
            return -1;
        }
        at = listEnd + ((listEnd - at) & 1);
    }
    return -1;
}
} // namespace

int SF2ReadPresetHeaders(const uint8_t* data, size_t size, SF2PresetVisitor visit, void* user)
{
    Source source;
    source.data = data;
    // Null data counts as empty, so the first read fails and the result is -1.
    source.size = data != nullptr ? size : 0;
    return Walk(source, visit, user);
}

int SF2ReadPresetHeaders(FILE* file, SF2PresetVisitor visit, void* user)
{
    if (file == nullptr)
        return -1;
    Source source;
    source.file = file;
    return Walk(source, visit, user);
}
