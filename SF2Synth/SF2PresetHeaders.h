#pragma once
// Our own walk of a SoundFont file's RIFF "sfbk" form to its preset headers
// ("pdta" list, "phdr" chunk): the library names presets whose header name is
// empty differently from us, so we read the headers ourselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SF2PresetHeader
{
    char name[21]; // the 20-byte field, always terminated
    int program;
    int bank;
};

// Calls visit for every preset header but the terminal one, in file order.
// Returns the number visited, or -1 when the bytes hold no readable preset
// header chunk (the walk never reads past the data or a chunk's bounds).
using SF2PresetVisitor = void (*)(const SF2PresetHeader& header, void* user);
int SF2ReadPresetHeaders(const uint8_t* data, size_t size, SF2PresetVisitor visit, void* user);
// The same walk on an open file, reading only the chunk headers and the
// preset header chunk.
int SF2ReadPresetHeaders(FILE* file, SF2PresetVisitor visit, void* user);
