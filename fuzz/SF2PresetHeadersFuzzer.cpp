// SoundFont files as a user brings them: our walk of the RIFF "sfbk" form to
// the preset header names, on the bytes in memory and on the same bytes as
// a file; both walks must agree, and every name is terminated.
#include "SF2PresetHeaders.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Seen
{
    std::vector<std::string> names;
    std::vector<int64_t> numbers;
};

void Collect(const SF2PresetHeader& header, void* user)
{
    Seen* seen = static_cast<Seen*>(user);
    if (std::memchr(header.name, 0, sizeof(header.name)) == nullptr)
        std::abort();
    seen->names.emplace_back(header.name);
    // Banks go up to 65,535: the product does not fit an int.
    seen->numbers.push_back(int64_t{header.bank} * 65536 + header.program);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Seen fromMemory, fromFile;
    const int inMemory = SF2ReadPresetHeaders(data, size, Collect, &fromMemory);
    FILE* file = tmpfile();
    if (file == nullptr)
        return 0;
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
    {
        std::fclose(file);
        return 0;
    }
    const int inFile = SF2ReadPresetHeaders(file, Collect, &fromFile);
    std::fclose(file);
    if (inMemory != inFile || fromMemory.names != fromFile.names ||
        fromMemory.numbers != fromFile.numbers)
        std::abort();
    if (inMemory >= 0 && static_cast<size_t>(inMemory) != fromMemory.names.size())
        std::abort();
    return 0;
}
