#pragma once
// MIDIDragState: the MIDI file being dragged over the phrase editor, loaded
// once and offered as a plain (mode 0) and an analysed (mode 1) song. One
// instance for the process, used from the editor's thread.
#include "PString.h"

class MidiImportContext;
class Song;

class MIDIDragState
{
public:
    static MIDIDragState* GetInstance();

    // The plain or analysed song of the file at path, or of the current file
    // when path is null; null when the file cannot be loaded. The song stays
    // owned by the drag state.
    Song* GetCurrentMIDIDragSong(const char* path, bool analysed);
    // Releases the context and forgets it; the two songs stay.
    void ResetMIDIDragContext();
    PString GetCurrentMIDIDragFile() const;

    MidiImportContext* context = nullptr; // one reference held
    Song* plain_song = nullptr;           // owned
    Song* analysed_song = nullptr;        // owned
    bool drop_flag = false;               // read and cleared by the phrase editor
};
