#pragma once
// Byte-level Standard MIDI File reader and writer: plain functions around
// process-wide callback slots. The reader pulls bytes through Mf_getc and
// reports the header, each track chunk and every event through the slots
// below; the writer pushes bytes through Mf_putc and asks Mf_writetrack for
// the events of each track chunk. It knows nothing of songs, tracks or notes.
//
// Everything here is process-wide: one read or write at a time, and no
// callback may start another read or write. Every reader and writer holds
// MfReaderLock from setting the slots until mfread or mfwrite returns, so
// reads and writes on several threads wait for each other. Slots keep their
// values until a caller changes them, so every user sets the slots it needs
// first.
#include <cstdio>

// Error route shared with the reader: every error text goes here; when unset
// the text is printed on the standard output.
extern int (*Mf_error)(const char* text);

// Reader slots. Every callback's result is ignored; channels are 0..15; data
// handed over is not NUL-terminated, its length is passed.
extern int (*Mf_getc)();         // next byte as 0..255, or -1 at the end
extern long (*Mf_getfilesize)(); // total bytes; chunk lengths are checked against it
extern int (*Mf_header)(int format, int tracks, int division);
extern int (*Mf_trackstart)();
extern int (*Mf_trackend)();
extern int (*Mf_noteon)(int channel, int note, int velocity); // velocity 0 passed unchanged
extern int (*Mf_noteoff)(int channel, int note, int velocity);
extern int (*Mf_pressure)(int channel, int note, int pressure);
extern int (*Mf_parameter)(int channel, int controller, int value);
extern int (*Mf_pitchbend)(int channel, int first, int second); // LSB, MSB as in the file
extern int (*Mf_program)(int channel, int program);
extern int (*Mf_chanpressure)(int channel, int pressure);
extern int (*Mf_sysex)(int length, char* data);     // data starts with 0xF0
extern int (*Mf_arbitrary)(int length, char* data); // an 0xF7 packet with no sysex held
extern int (*Mf_seqnum)(int number);
extern int (*Mf_text)(int type, int length, char* text); // meta 0x01..0x0F
extern int (*Mf_eot)();
extern int (*Mf_tempo)(long microsecondsPerQuarter);
extern int (*Mf_smpte)(char hours, char minutes, char seconds, char frames, char fractions);
extern int (*Mf_timesig)(char numerator, char denominatorPower, char clocksPerClick,
                         char thirtySecondsPerQuarter);
extern int (*Mf_keysig)(char sharpsOrFlats, char minor);
extern int (*Mf_seqspecific)(int length, char* data);
extern int (*Mf_metamisc)(int type, int length, char* data); // other meta types

// Non-zero: a sysex without a closing 0xF7 is held and merged with the
// following 0xF7 packets. 0 by default: every 0xF0 message is reported at once.
extern int Mf_nomerge;
// Tick time of the current event: the sum of the delta times since the start
// of the current track chunk (held at LONG_MAX rather than overflowing).
extern long Mf_currtime;
// Bytes left in the current chunk.
extern long Mf_toberead;
// Data of the current sysex or meta event: capacity and fill. The buffer
// grows in steps of 128 bytes, never shrinks and lives for the process.
extern char* Msgbuff;
extern long Msgsize;
extern long Msgindex;

// Reads the whole data through Mf_getc and reports through the slots; errors
// go to Mf_error only. Lengths of sysex and meta events are checked against
// the data left: one that runs past the end stops the reading ("premature
// EOF", then "corrupted MIDI file?") instead of inventing bytes. A delta or
// length of more than four bytes is a damaged file: "corrupted MIDI file?",
// and the reading stops.
void mfread();
// Inside a chunk: a 32-bit big-endian value (0..0xFFFFFFFF; failed bytes read
// as 0xFF), and a variable-length quantity (0..2^28 - 1; -1 at the end of
// the data or when longer than the format's four bytes).
long read32bit();
long readvarinum();

// The one process-wide lock over the reader's and the writer's slots and
// buffers (a plain mutex, not recursive; not for the audio thread). Hold it
// from setting the slots until mfread or mfwrite returns.
class MfReaderLock
{
public:
    MfReaderLock();
    ~MfReaderLock();
    MfReaderLock(const MfReaderLock&) = delete;
    MfReaderLock& operator=(const MfReaderLock&) = delete;
};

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
