#pragma once
// What the file tests share: four-character values as the classes take
// them ('INAM'), byte readers for checking layouts, and the outside audio
// programs (sox, sndfile-info, sndfile-metadata-get) that check our files.
#include "TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace audio_test
{

using Bytes = std::vector<unsigned char>;

// The value of a multi-character constant such as 'INAM'.
constexpr uint32_t Tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

inline uint32_t LE32(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
inline uint16_t LE16(const Bytes& b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}
inline uint32_t BE32(const Bytes& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
inline uint16_t BE16(const Bytes& b, size_t at)
{
    return uint16_t((b[at] << 8) | b[at + 1]);
}
inline std::string Text(const Bytes& b, size_t at, size_t length)
{
    return std::string(reinterpret_cast<const char*>(b.data()) + at, length);
}

inline void PutLE32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutBE32(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutText(Bytes& b, const char* text)
{
    for (const char* p = text; *p; p++)
        b.push_back(uint8_t(*p));
}

// Reproducible noise bytes; each suite keeps its own sequence by its salt.
inline Bytes Pattern(size_t bytes, unsigned seed, uint32_t salt)
{
    Bytes out(bytes);
    uint32_t x = seed * 2654435761u + salt;
    for (auto& b : out)
    {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return out;
}

inline void PutSize(Bytes& b, uint32_t v, bool bigEndian)
{
    if (bigEndian)
        PutBE32(b, v);
    else
        PutLE32(b, v);
}

// A chunk in the file's byte order, an odd body followed by its pad byte.
inline void PutChunk(Bytes& out, const char* id, const Bytes& body, bool bigEndian)
{
    PutText(out, id);
    PutSize(out, uint32_t(body.size()), bigEndian);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
}

// A whole file: the form list of that id and type around the chunks.
inline Bytes FormFile(const char* id, const char* type, const Bytes& chunks, bool bigEndian)
{
    Bytes out;
    PutText(out, id);
    PutSize(out, uint32_t(chunks.size() + 4), bigEndian);
    PutText(out, type);
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// Whether a program is on PATH.
inline bool HaveProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= rest.size())
    {
        size_t end = rest.find(':', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string candidate = rest.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

inline cantivo_test::ProcessResult Run(const std::string& program,
                                       const std::vector<std::string>& args)
{
    return cantivo_test::RunProgram(program, args);
}

// The samples sox decodes from a file, as raw bytes in the file's own
// encoding and width (host byte order).
inline Bytes SoxRaw(const std::string& path, const std::string& folder)
{
    const std::string raw = folder + "/sox-out.raw";
    const auto result = Run("sox", {path, "-t", "raw", raw});
    if (result.exitCode != 0)
        return Bytes{0xDE, 0xAD};
    return cantivo_test::ReadFileBytes(raw);
}

} // namespace audio_test

#define REQUIRE_AUDIO_TOOLS()                                                                      \
    do                                                                                             \
    {                                                                                              \
        if (!audio_test::HaveProgram("sox") || !audio_test::HaveProgram("sndfile-info"))           \
            GTEST_SKIP() << "sox or sndfile-info is not installed";                                \
    } while (0)
