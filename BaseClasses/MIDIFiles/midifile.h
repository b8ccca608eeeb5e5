#pragma once
// Byte-level Standard MIDI File writer: plain functions around process-wide
// callback slots. The writer pushes bytes through Mf_putc and asks
// Mf_writetrack for the events of each track chunk; it knows nothing of
// songs, tracks or notes.
//
// Everything here is process-wide and unlocked: one write at a time, on one
// thread, and no callback may start another write. Slots keep their values
// until a caller changes them, so every user sets the slots it needs first.
#include <cstdio>

// Error route shared with the reader: every error text goes here; when unset
// the text is printed on the standard output.
extern int (*Mf_error)(const char* text);

// Writes one byte; returns it as 0..255, or -1 when writing failed.
extern int (*Mf_putc)(char byte);
// Writes all events of one track chunk through the event writers and returns
// the delta (ticks) placed before the chunk's End-of-Track, which it never
// writes itself.
extern long (*Mf_writetrack)(int track);
// Format 1 only: called after the header chunk; writes a whole chunk itself.
extern void (*Mf_writetempotrack)();
// Bytes written since the length field of the current track chunk.
extern long Mf_numbyteswritten;
// Bytes that could not be written (and failed seeks) since the last mfwrite
// started; lets callers that need a result learn that the file is not valid.
extern long Mf_writefailures;

// Writes a whole file: header chunk, then track 0 and every track whose mask
// byte (i - 1) is non-zero, or all ntracks without a mask. selected is the
// number of non-zero mask bytes, so the header counts selected + 1 chunks.
// The file must be seekable: each chunk's length is patched afterwards.
void mfwrite(int format, int ntracks, int division, FILE* file, int selected, unsigned char* mask);
void mf_write_track_chunk(int track, FILE* file);

// Event writers, called only from inside Mf_writetrack or Mf_writetempotrack.
// Every channel event carries its status byte: no running status is written.
// Both return -1, writing nothing, for a negative size or missing data.
int mf_write_midi_event(long delta, int type, int channel, char* data, int size);
// Returns size, or -1 as soon as a byte could not be written.
int mf_write_meta_event(long delta, int type, const char* data, int size);
// Set Tempo at delta 0 (microseconds per quarter note, 24 bits).
void mf_write_tempo(long tempo);

// Big-endian values through Mf_putc.
void write32bit(long data);
void write16bit(int data);

// Tempo in microseconds per quarter note; a division of 0 or below is SMPTE
// time (negated frames per second in the upper byte, ticks per frame below).
long mf_sec2ticks(float seconds, int division, long tempo);
float mf_ticks2sec(long ticks, int division, long tempo);

// An Mf_putc that writes nothing (for measuring).
int nullputc(char byte);
