#pragma once
// Controller numbering shared by every curve, the renderers and the plug-in
// shell: the names and 14-bit pairing of the 128 MIDI control changes, the
// pseudo controllers above them, the host-parameter index mapping, and a few
// unit conversions kept beside them.
//
// Everything here is a pure function of constant tables and may be called
// from any thread, the audio thread included; nothing allocates except
// DumpMIDI and PrepareSincTable.
#include <cstdint>

class PString;

// 8-bit controller number of a curve: 0..127 control changes, then the
// pseudo controllers below.
using midicc = uint8_t;

inline constexpr midicc kCCPitchBend = 128;
inline constexpr midicc kCCNoteOnVelocity = 129;
inline constexpr midicc kCCNoteOffVelocity = 130;
inline constexpr midicc kCCChannelAftertouch = 131;
inline constexpr midicc kCCKeyPressure = 132;
inline constexpr midicc kCCNoteNumber = 133;
inline constexpr midicc kCCGeneralFirst = 248;
inline constexpr midicc kCCGeneralLast = 253;
inline constexpr midicc kCCAutomation = 254;
// Returned where no controller applies (no LSB partner, no curve left).
inline constexpr midicc kCCNone = 255;

inline constexpr int kUsableCCCount = 94;

// Read-only after load; indexed directly by a CC number below 128.
extern const char* const controller_names[128];
extern const char* const controller_names_short[128];
// Positive: MSB of a 14-bit pair whose LSB is n + value; 0: plain 7-bit;
// negative: never an MSB. Only the sign is tested.
extern const signed char fourteen_bit_controllers_LSB_offsets[128];
// The controllers offered to the user and the host, ascending.
extern const uint8_t usable_cc[kUsableCCCount];
// Position of a CC in usable_cc, -1 when it is not offered.
extern const int32_t cc_to_index[128];

const char* GetControllerName(midicc controller);
const char* GetShortControllerName(midicc controller);
// -1 pseudo controller, 0 plain 7-bit, 1 14-bit MSB, 2 never an MSB.
int GetControllerKind(midicc controller);
bool IsController14bits(midicc controller);
// The LSB partner of a 14-bit MSB, else kCCNone.
midicc GetLSBCC(midicc controller);
// min is 0; lsb is the LSB partner of a 14-bit MSB, else 0.
void GetControllerMinMaxValues(midicc controller, int& min, int& max, uint8_t& lsb);
// The reset value of a muted controller on the 14-bit scale 0..16383.
void GetControllerOffValue(midicc controller, int& value, uint8_t& lsb);

// Host parameters per channel: one per usable CC, then channel pressure
// (index count, reported as 128) and pitch bend (count + 1, reported as 129).
int GetUsableCCCount_Plugin();
uint8_t GetCCFromUsableIndex_Plugin(int index);
int GetUsableIndexFromCC_Plugin(int cc);
int GetUsableIndexFromCC(midicc controller);
const char* GetControllerName_Plugin(uint8_t controller);

// Status byte in the low byte, then data 1 and data 2. Allocates.
PString DumpMIDI(unsigned message);

// Unit helpers.
float ConvertPitchFloat(uint16_t value);
float ConvertShape0To1ToExponential(float s);
float LinearFrequencyToPitch(float hz);
float PitchToLinearFrequency(float pitch);
float LinearFrequencyToLogarithmic(float hz, float reference);
float LogarithmicFrequencyToLinear(float octaves, float reference);
float GainTodB(float gain, float floor);
float dBToGain(float dB, float floor);
float QuarterNotesToMilliseconds(float quarters, float bpm);
float BeatToHz(int ticks, float bpm);
int HzToBeat(float hz, float bpm);

// Normalised sinc window: 1 at 0, 0 at -1, +1 and outside.
float Sinc(float x);
// The window read from the shared 16385-entry table; x must lie in -1..1.
float SincFast(float x);
// The shared table: built on first use, never freed, safe from any thread.
const float* sinc_table();
inline constexpr int kSincTableSize = 16384;
// Allocates n + 1 floats with malloc (the caller frees them) holding the
// window over n steps; *out is null when n < 1 or memory is short.
void PrepareSincTable(float** out, int n);
