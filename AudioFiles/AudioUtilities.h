#pragma once
// Small helpers the audio file classes share: four-character codes, byte
// order of single values and of sample buffers, whole-file load and save,
// file-name cleaning, 16-bit interleaving and saturating mixing. Stateless;
// any thread.
#include <cstdint>
#include <cstdio>

// The first four characters packed with the first in the low byte, so the
// value's bytes in memory are the characters in order (a chunk id on disk).
uint32_t make_fourcc(const char* text);

// Reverse the byte order of the low 32 or 16 bits (both directions).
uint32_t HostToBigEndian32(unsigned long value);
uint16_t HostToBigEndian16(unsigned short value);

// Little-endian reads; 0 where nothing was read. ReadLSB32 reads 8 bytes.
uint64_t ReadLSB32(int fd);
uint32_t ReadLSB16(int fd);
uint32_t ReadLSB8(int fd);
uint64_t ReadLSB32_(FILE* file);
uint32_t ReadLSB16_(FILE* file);
uint32_t ReadLSB8_(FILE* file);

// Source and destination may be the same buffer; count <= 0 does nothing.
void ConvertBufferEndianness16(void* src, void* dst, int count);
void ConvertBufferEndianness24(void* src, void* dst, int count);
void ConvertBufferEndianness32(void* src, void* dst, int count);
void ConvertUnsignedBigEndianBufferToPCM16(void* src, void* dst, int count);

// bytes is the size of the interleaved buffer.
void Interleave_stereo_16_bit(short* dst, int bytes, short* left, short* right);
// Either output may be null and is then skipped.
void Deinterleave_stereo_16_bit(short* src, int bytes, short* left, short* right);
void Interleave_quad_16_bit(short* dst, int bytes, short* c0, short* c1, short* c2, short* c3);
void Deinterleave_quad_16_bit(short* src, int bytes, short* c0, short* c1, short* c2, short* c3);

// dst[i] += src[i], clamped to -32767..32767.
void AddInt16Samples(short* dst, short* src, long count);

// Loads a regular file into a new malloc'd buffer (the caller frees it);
// the bytes read, or 0 with *buffer untouched. Allocates.
int BLoad(const char* path, void** buffer);
// Reads at most size bytes of a regular file; the bytes read or 0.
int BLoad(const char* path, void* buffer, int size);
// Writes the data as the file's whole content through a temporary file that
// is renamed over the old one; the bytes written, or 0 with the old file
// intact.
int BSave(const char* path, const void* data, int length);

// Replaces " * < > ? | with '_' in place; slashes and colons stay.
void ReplaceInvalidFilenameCharacters(char* text);

// The words of the files' one-line descriptions: "mono", "stereo",
// "3-channel", "4-channel", ">4-channel"; "PCM", "float", "u-law", "a-law",
// "ADPCM", "unknown" by AudioFormat kind.
const char* AudioChannelWord(int channels);
const char* AudioKindWord(uint32_t kind);
