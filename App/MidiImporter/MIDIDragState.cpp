#include "MIDIDragState.h"

#include "MidiImportContext.h"
#include "Song.h"

#include <cstring>

MIDIDragState* MIDIDragState::GetInstance()
{
    // Never deleted: the phrase editor may ask during shutdown.
    static MIDIDragState* instance = new MIDIDragState();
    return instance;
}

Song* MIDIDragState::GetCurrentMIDIDragSong(const char* path, bool analysed)
{
    const bool sameFile =
        context != nullptr && (path == nullptr || std::strcmp(path, context->path.String()) == 0);
    if (!sameFile)
    {
        ResetMIDIDragContext();
        delete plain_song;
        plain_song = nullptr;
        delete analysed_song;
        analysed_song = nullptr;
        context = new MidiImportContext(nullptr);
        context->SetName("MIDI Drop Context");
        // A null path loads nothing and fails as a missing file would; the
        // new context stays held, so a later null-path request imports its
        // empty analysis.
        if (path == nullptr)
            return nullptr;
        PString warnings;
        if (context->LoadMIDIFile(path, warnings).Length() != 0)
            return nullptr;
    }
    Song*& song = analysed ? analysed_song : plain_song;
    if (song == nullptr)
        song = context->ImportMIDIToSong(analysed ? 1 : 0);
    return song;
}

void MIDIDragState::ResetMIDIDragContext()
{
    if (context != nullptr)
        context->Release();
    context = nullptr;
}

PString MIDIDragState::GetCurrentMIDIDragFile() const
{
    if (context == nullptr)
        return PString("");
    return context->path;
}
