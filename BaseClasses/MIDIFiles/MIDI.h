#pragma once
// Export of Standard MIDI Files (format 1, 96 ticks per quarter note): owns
// the file and the first track chunk (title, time signature, tempo); the
// events of every other chunk come from the caller's track writer.
//
// One export at a time: the export context below and the writer slots of
// midifile.h are process-wide and keep the last export's values.
#include <cstdint>
#include <cstdio>

class Song;

extern FILE* savemf_fp;
extern long global_midi_tempo; // whole beats per minute
extern int (*ClientMIDIWriteTrack)(int index, void* cookie);
extern void* ClientCookie;
extern Song* ClientSong;
extern const char* SongTitle;
extern int SignatureNumerator;
extern int SignatureDenominator;

// When on, track 0 of a song export carries one Marker event (the chord's
// short name) per chord fragment in the export range. Default off; the editor
// preferences load and store it.
extern bool pref_export_chords_as_midi_markers;

// One change event of track 0, collected from the song before writing.
struct ta_meta_event
{
    int32_t time;   // file ticks from the export start
    int32_t type;   // 0x51 tempo, 0x58 time signature, 0x06 marker
    int32_t length; // data bytes used
    char data[128]; // a marker's text is NUL-terminated within them
};

// Results of savemidi besides 0. Both leave whatever the path held before.
constexpr int kSaveMIDICannotCreate = -1;
// Writing, a seek or the final rename failed (reported through the error
// route of midifile.h).
constexpr int kSaveMIDIWriteFailed = -1;

// Writes path through a temporary file in the same folder that is renamed
// into place only when every byte was written. writeTrack(i, cookie) writes
// the events of caller track i (file ticks, 96 per quarter) with
// mf_write_midi_event / mf_write_meta_event and returns the delta before its
// End-of-Track. mask (one byte per caller track) selects tracks; selected is
// its count of non-zero bytes. reserved and comment are not used; a tempo
// below 1 is taken as 1. With a song, track 0 also carries the tempo and
// signature changes (and, with the preference on, chord markers) of the
// chord fragments in the song's export range (exportStart to exportEnd, in
// ticks of 256 per quarter), which the song sets before the call.
int savemidi(const char* path, int reserved, int ntracks, int tempo, int (*writeTrack)(int, void*),
             void* cookie, Song* song, const char* title, const char* comment, int numerator,
             int denominator, int selected, unsigned char* mask);

// Mf_writetrack of every export: chunk 0 is the tempo track, chunk i >= 1 is
// the caller's track i - 1.
long mywritetracklist(int chunk);
// Mf_putc of every export: writes to savemf_fp.
int myputc(char byte);
