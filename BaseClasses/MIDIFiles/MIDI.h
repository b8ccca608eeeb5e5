#pragma once
// Export of Standard MIDI Files (format 1, 96 ticks per quarter note): owns
// the file and the first track chunk (title, time signature, tempo); the
// events of every other chunk come from the caller's track writer.
//
// One export at a time: the export context below and the writer slots of
// midifile.h are process-wide and keep the last export's values.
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

// Results of savemidi besides 0.
constexpr int kSaveMIDICannotCreate = -1;
// Writing failed (reported through the error route); the target path keeps
// whatever it held before.
constexpr int kSaveMIDIWriteFailed = -2;

// Writes path through a temporary file in the same folder that is renamed
// into place only when every byte was written. writeTrack(i, cookie) writes
// the events of caller track i (file ticks, 96 per quarter) with
// mf_write_midi_event / mf_write_meta_event and returns the delta before its
// End-of-Track. mask (one byte per caller track) selects tracks; selected is
// its count of non-zero bytes. reserved and comment are not used; tempo must
// be 1 or more. A song's tempo, signature and chord changes are not written
// yet: song is stored in the context only.
int savemidi(const char* path, int reserved, int ntracks, int tempo, int (*writeTrack)(int, void*),
             void* cookie, Song* song, const char* title, const char* comment, int numerator,
             int denominator, int selected, unsigned char* mask);

// Mf_writetrack of every export: chunk 0 is the tempo track, chunk i >= 1 is
// the caller's track i - 1.
long mywritetracklist(int chunk);
// Mf_putc of every export: writes to savemf_fp.
int myputc(char byte);
