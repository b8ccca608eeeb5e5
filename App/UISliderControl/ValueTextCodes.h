#pragma once
// Value texts of the sliders: a float value rendered through a printf-style
// format that may hold one value text code ("%0F" a fraction as percent,
// "%8s" eighths of a beat as beats, "%s" a note name, ...), and typed text
// parsed back into a value under the same format. The gain helpers convert
// between linear gain and decibels.
//
// Threads: nothing here locks. The two beat-text buffers are shared statics,
// so the beat converters and the render functions run on one thread at a
// time (the sliders call them on their window's thread).
#include <cstddef>

// Size of the sliders' label buffers: a rendered text is cut to 127 bytes.
inline constexpr int kValueTextBufferSize = 128;
// Size of each beat-text buffer.
inline constexpr int kBeatTextBufferSize = 64;

// 20 * log10(gain), never below floor; a gain of 0 or less gives floor.
float UIGainTodB(float gain, float floor);
// 10 ^ (0.05 * dB) when dB is above floor, else 0 (also for NaN).
float UIdBToGain(float dB, float floor);

// Beat text of a count of eighths of a beat ("1 1/2 beats", " 1/4 beat",
// "0"), in a static buffer of its own that the next call overwrites. The
// first prints the whole part signed, the second unsigned.
const char* ConvertEightsBeatsToString(int eighths, bool withUnit);
const char* ConvertEightsBeatsToString2(int eighths, bool withUnit);

// Writes the text of one value under format into out, which holds
// kValueTextBufferSize bytes (the text is cut to fit and always ends with a
// zero). A format of any length is safe: each conversion is checked against
// the argument it would read, and one that does not match writes nothing. Returns the character
// count on the note-name, "%.0f" and no-code paths, 0 on the others; callers ignore it.
int RenderOneValue(char* out, const char* format, float value);
// The same for a pair (a range); a two-value format holds its code twice.
int RenderTwoValues(char* out, const char* format, float value1, float value2);
// As above, for an output of outSize bytes (the light-weight slider renders
// into 256 bytes).
int RenderOneValue(char* out, size_t outSize, const char* format, float value);
int RenderTwoValues(char* out, size_t outSize, const char* format, float value1, float value2);

// The value that typed text stands for under format; a null format reads
// the text as a plain number. A null text reads as the empty text.
float ValueForString(const char* text, const char* format);
