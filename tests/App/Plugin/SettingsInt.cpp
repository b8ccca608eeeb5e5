// cantivo-settings-int: sets one integer of the plug-in's settings file (the
// flattened message the plug-in loads at start), as a user's earlier choice
// left it; the file is made when it is missing. The host run uses it for
// preferences that only take effect when the editor opens.
//
// Usage: cantivo-settings-int FILE NAME VALUE
// Exit 0 when written, 1 when the file could not be read or written, 2 on
// bad arguments.
#include "PMessage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: cantivo-settings-int FILE NAME VALUE\n");
        return 2;
    }
    char* end = nullptr;
    const long value = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != 0)
        return 2;
    PMessage settings;
    std::ifstream in(argv[1], std::ios::binary);
    if (in.good())
    {
        const std::vector<char> data((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
        if (!data.empty() && settings.Unflatten(data.data(), static_cast<unsigned>(data.size())) != 0)
        {
            std::fprintf(stderr, "%s: not a settings file\n", argv[1]);
            return 1;
        }
    }
    settings.RemoveName(argv[2]);
    settings.AddInt32(argv[2], static_cast<int32_t>(value));
    std::vector<char> out(settings.FlattenedSize());
    if (out.empty() || settings.Flatten(out.data(), static_cast<unsigned>(out.size())) != 0)
        return 1;
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return file.good() ? 0 : 1;
}
