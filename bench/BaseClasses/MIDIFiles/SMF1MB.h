// The reader benchmarks' 1 MB format-1 file: 16 chunks of notes and a
// modulation sweep under running status, 480 ticks a quarter. The same bytes
// are made by bench/tools/mido_load_1mb.py, which times mido on them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace smf1mb
{

using Bytes = std::vector<unsigned char>;

inline void Put32(Bytes& out, uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// Events per chunk: four of 15 bytes in all per step.
constexpr int kSteps = 4400;

// A name, a program, then notes with a modulation sweep between them, all
// under one running status per kind.
inline Bytes Track(int channel, int events)
{
    Bytes body = {
        0x00, 0xFF, 0x03, 0x05, 'P', 'a', 'r', 't', static_cast<unsigned char>('A' + channel)};
    body.insert(body.end(), {0x00, static_cast<unsigned char>(0xC0 | channel), 5});
    for (int i = 0; i < events; ++i)
    {
        const auto pitch = static_cast<unsigned char>(36 + (i * 5 + channel) % 60);
        body.insert(body.end(), {0x00, static_cast<unsigned char>(0x90 | channel), pitch, 90});
        body.insert(body.end(), {0x10, static_cast<unsigned char>(0xB0 | channel), 1,
                                 static_cast<unsigned char>(i & 0x7F)});
        body.insert(body.end(), {0x10, 1, static_cast<unsigned char>((i + 1) & 0x7F)}); // running
        body.insert(body.end(), {0x40, static_cast<unsigned char>(0x90 | channel), pitch, 0});
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes chunk = {'M', 'T', 'r', 'k'};
    Put32(chunk, static_cast<uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

inline const Bytes& FileBytes()
{
    static Bytes file;
    if (file.empty())
    {
        file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 16, 0x01, 0xE0};
        for (int channel = 0; channel < 16; ++channel)
        {
            const Bytes t = Track(channel, kSteps);
            file.insert(file.end(), t.begin(), t.end());
        }
    }
    return file;
}

// Written once into a folder of this process, removed at exit. With
// CANTIVO_SMF1MB_OUT set, the bytes are also written there (for mido).
inline const std::string& FilePath()
{
    static std::string path;
    if (!path.empty())
        return path;
    static std::string folder = "/tmp/cantivo-midireadbench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    path = folder + "/1mb.mid";
    const Bytes& file = FileBytes();
    auto write = [&file](const char* to)
    {
        FILE* f = std::fopen(to, "wb");
        if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size())
            std::abort();
        std::fclose(f);
    };
    write(path.c_str());
    if (const char* out = std::getenv("CANTIVO_SMF1MB_OUT"); out != nullptr && *out != 0)
        write(out);
    std::atexit(
        []
        {
            unlink(path.c_str());
            rmdir(folder.c_str());
        });
    return path;
}

} // namespace smf1mb
