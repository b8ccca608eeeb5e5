/*
 * Turns a 4-byte-per-pixel bitmap into a complete PNG in memory and, on request, puts it on disk.
 * EncodePNG reorders the pixels into filtered rows, deflates them in one call and wraps the result
 * in three chunks through PutChunk. WritePNG encodes before it opens a file, so a bitmap that
 * cannot be encoded leaves the disk untouched.
 */
#include "PPNGWriter.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <zlib.h>

#include "PBufferWindow.h"

namespace
{

void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A chunk: length, type, data, then the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size)
{
    // The length field counts the data alone, while the CRC below also covers the four type bytes,
    // hence the remembered offset typeAt.
    PutBE32(out, static_cast<uint32_t>(size));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0)
        out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + size));
    PutBE32(out, static_cast<uint32_t>(crc));
}

} // namespace

bool EncodePNG(const PBufferWindow& bitmap, std::vector<uint8_t>& out)
{
    if (bitmap.bytesPerPixel != 4 || bitmap.pixels == nullptr || bitmap.width <= 0 ||
        bitmap.height <= 0 || bitmap.BufferSize() <= 0)
        return false;
    const size_t w = static_cast<size_t>(bitmap.width);
    const size_t h = static_cast<size_t>(bitmap.height);

    // Filter byte 0 before each row, then R, G, B, A from the B, G, R, A bytes.
    std::vector<uint8_t> raw;
    raw.reserve((w * 4 + 1) * h);
    for (size_t y = 0; y < h; ++y)
    {
        raw.push_back(0);
        // Rows are taken as tightly packed: the stride is exactly width * 4 bytes.
        const uint8_t* p = bitmap.pixels + y * w * 4;
        for (size_t x = 0; x < w; ++x, p += 4)
        {
            raw.push_back(p[2]);
            raw.push_back(p[1]);
            raw.push_back(p[0]);
            raw.push_back(p[3]);
        }
    }

    // packedSize goes in as the room available and comes back as the bytes really written, so the
    // IDAT chunk uses it rather than packed.size().
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;

    std::vector<uint8_t> png;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.insert(png.end(), kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutBE32(header, static_cast<uint32_t>(w));
    PutBE32(header, static_cast<uint32_t>(h));
    header.push_back(8); // bit depth
    header.push_back(6); // colour type: RGBA
    header.push_back(0); // compression: deflate
    header.push_back(0); // filter method 0
    header.push_back(0); // no interlace
    PutChunk(png, "IHDR", header.data(), header.size());
    PutChunk(png, "IDAT", packed.data(), packedSize);
    PutChunk(png, "IEND", nullptr, 0);
    // Swapping only at the end keeps the caller's vector unchanged on the earlier failure returns.
    out.swap(png);
    return true;
}

bool WritePNG(const PBufferWindow& bitmap, const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    std::vector<uint8_t> png;
    if (!EncodePNG(bitmap, png))
        return false;

    const std::string target(path);
    // Process id and a counter keep writers in other processes and threads
    // off each other's temporary files.
    static std::atomic<unsigned> counter{0};
    // For "a.png", process 123 and counter 0 this gives "a.png.tmp123-0", in the target's own
    // folder, so the rename stays within one directory.
    const std::string temp = target + ".tmp" + std::to_string(static_cast<long>(getpid())) + "-" +
                             std::to_string(counter.fetch_add(1));
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose flushes buffered bytes and can fail even after a full fwrite. It stands first in the
    // expression so that the file is closed after a short write too.
    ok = (std::fclose(f) == 0) && ok;
    if (ok)
        ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}
