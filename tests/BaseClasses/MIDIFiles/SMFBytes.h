#pragma once
// Standard MIDI File bytes built by hand in the tests: chunks with their
// 32-bit big-endian lengths, and the header chunk.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace smf_test
{

using Bytes = std::vector<unsigned char>;

inline Bytes Chunk(const char* tag, const Bytes& body)
{
    Bytes out(tag, tag + 4);
    const auto n = static_cast<uint32_t>(body.size());
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<unsigned char>(n >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes Header(int format, int tracks, int division)
{
    return Chunk("MThd",
                 {static_cast<unsigned char>(format >> 8), static_cast<unsigned char>(format),
                  static_cast<unsigned char>(tracks >> 8), static_cast<unsigned char>(tracks),
                  static_cast<unsigned char>(division >> 8), static_cast<unsigned char>(division)});
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Appends a delta time as a variable-length quantity.
inline void AppendDelta(Bytes& out, uint32_t ticks)
{
    unsigned char bytes[5];
    int n = 0;
    bytes[n++] = ticks & 0x7F;
    while ((ticks >>= 7) != 0)
        bytes[n++] = static_cast<unsigned char>(0x80 | (ticks & 0x7F));
    while (n > 0)
        out.push_back(bytes[--n]);
}

// A meta event at delta 0 with a text.
inline Bytes TextMeta(int type, const char* text)
{
    Bytes out = {0x00, 0xFF, static_cast<unsigned char>(type)};
    Bytes body;
    for (const char* p = text; *p; ++p)
        body.push_back(static_cast<unsigned char>(*p));
    out.push_back(static_cast<unsigned char>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace smf_test
