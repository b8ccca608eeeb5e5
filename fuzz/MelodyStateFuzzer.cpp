// The Melody Editor's state record 'MelX' (as a host project or a preset
// holds it), read by a fresh Melody Editor context and shown as the shell
// shows it: the refresh renders the model and gives the host player its song.
// A record that reads is written anew; that must read into another context,
// and from the next writing on the bytes must stay the same (the first
// refresh may still sort a letter's notes and number them anew).
#include "Context.h"
#include "FuzzSupport.h"
#include "MelodyEditorContext.h"
#include "RTSongRendererHandler.h"

#include <cstdio>

namespace
{
Context& Root()
{
    static Context* root = new Context(nullptr, "app");
    return *root;
}

RTSongRendererHandler& Players()
{
    static RTSongRendererHandler* players = new RTSongRendererHandler();
    return *players;
}

// Reads the bytes into a new context and refreshes it as the shell does;
// the record written afterwards, or nothing when the reader refused.
fuzz::Bytes LoadAndWrite(const fuzz::Bytes& bytes, bool mustRead)
{
    MelodyEditorContext context(&Root(), &Players());
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    const int result = context.UnflattenMelody(input);
    context.UpdateUIForNewMelody(true, true);
    if (result != 0)
    {
        fuzz::Require(!mustRead, "a Melody Editor record written anew does not read");
        return {};
    }
    PBuffer written;
    context.FlattenMelody(written);
    return fuzz::WrittenBytes(written);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Bytes once = LoadAndWrite(fuzz::Bytes(data, data + size), false);
    if (once.empty())
        return 0;
    const fuzz::Bytes twice = LoadAndWrite(once, true);
    const fuzz::Bytes thrice = LoadAndWrite(twice, true);
    if (thrice != twice)
    {
        size_t at = 0;
        while (at < twice.size() && at < thrice.size() && twice[at] == thrice[at])
            at++;
        std::fprintf(stderr, "written %zu bytes, then %zu; first difference at %zu\n",
                     twice.size(), thrice.size(), at);
        fuzz::Fail("a Melody Editor record reads back changed");
    }
    return 0;
}
