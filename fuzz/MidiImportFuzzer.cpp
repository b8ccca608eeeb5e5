// Standard MIDI Files as a drop on the phrase editor brings them: the input
// is the whole file, loaded by an import context through the byte-level
// reader and imported as a plain song. A load either fails with a text or
// leaves groups whose notes are MIDI pitches at times that are not negative;
// the song has one track per selected group and notes that start inside it.
#include "FuzzSupport.h"
#include "MidiImportContext.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "Track.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::FreshFolder("midi_import") + "/in.mid";
    if (!fuzz::WriteFile(path, data, size))
        return 0;
    MidiImportContext context(nullptr);
    PString warnings;
    const PString error = context.LoadMIDIFile(path.c_str(), warnings);
    const MIDIFileInfo& info = context.file_info;
    int selected = 0;
    for (int i = 0; i < info.CountTracks(); ++i)
    {
        const MIDITrackInfo* group = info.TrackAt(i);
        fuzz::Require(group != nullptr && group->channel >= 0 && group->channel < 16,
                      "a group without a channel");
        for (const midi_event& n : group->notes)
            fuzz::Require(n.data1 < 128 && n.time >= 0 && n.length >= 0, "a note out of range");
    }
    if (error.Length() > 0)
    {
        fuzz::Require(error.LastChar() == '\n' || info.CountTracks() == 0 ||
                          error == "The requested MIDI file could not be opened.",
                      "a failed load without its reason");
        return 0;
    }
    fuzz::Require(info.CountTracks() > 0 && info.TrackAt(0)->notes.CountItems() > 0,
                  "a successful load without notes in its first group");

    std::unique_ptr<Song> song(context.ImportMIDIToSong(0));
    fuzz::Require(song != nullptr, "no song");
    for (int i = 0; i < info.CountTracks(); ++i)
        selected += info.TrackAt(i)->selected ? 1 : 0;
    fuzz::Require(song->CountTracks() <= selected, "more tracks than selected groups");
    for (int t = 0; t < song->CountTracks(); ++t)
    {
        Track* track = song->TrackAt(t);
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            const PhraseNoteList& notes = track->PhraseAt(p)->def.noteList;
            for (int k = 0; k < notes.CountEvents(); ++k)
                fuzz::Require(notes.EventAt(k).start >= 0 && notes.EventAt(k).length >= 0,
                              "a note before the phrase or of negative length");
        }
    }
    return 0;
}
