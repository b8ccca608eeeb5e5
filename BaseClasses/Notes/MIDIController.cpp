/*
 * Describes MIDI controllers through fixed 128-entry tables and the look-ups on them, and converts
 * between pitch, frequency, gain, tempo and time units. Numbers from 128 up stand for sources such
 * as pitch bend and velocity, so the look-ups test for them before indexing a table. The pairing
 * table decides which controllers have 14 bits; range and off value build on it through GetLSBCC.
 * A second pair of tables maps controllers to the plug-in's parameter indexes and back. The
 * functions keep no state except the window table, which sinc_table builds on its first call and
 * SincFast then reads.
 */
#include "MIDIController.h"

#include <cmath>
#include <cstdlib>

#include "MIDICCCurve.h"
#include "PString.h"

// Display names: a leading "#" marks a controller that is not offered to the
// user or the host (CC 0, CC 6 and CC 96..127, as in usable_cc); the plug-in
// shell tests that character when it lists its parameters.
const char* const controller_names[128] = {
    "#CC 0: Bank Select (MSB)",
    "CC 1: Modulation",
    "CC 2: Breath controller",
    "CC 3: (Undefined)",
    "CC 4: Foot Pedal",
    "CC 5: Portamento Time",
    "#CC 6: Data Entry",
    "CC 7: Volume",
    "CC 8: Balance",
    "CC 9: (Undefined)",
    "CC 10: Pan position",
    "CC 11: Expression",
    "CC 12: Effect Control 1",
    "CC 13: Effect Control 2",
    "CC 14: (Undefined)",
    "CC 15: (Undefined)",
    "CC 16: General Purpose Controller #1",
    "CC 17: General Purpose Controller #2",
    "CC 18: General Purpose Controller #3",
    "CC 19: General Purpose Controller #4",
    "CC 20: (Undefined)",
    "CC 21: (Undefined)",
    "CC 22: (Undefined)",
    "CC 23: (Undefined)",
    "CC 24: (Undefined)",
    "CC 25: (Undefined)",
    "CC 26: (Undefined)",
    "CC 27: (Undefined)",
    "CC 28: (Undefined)",
    "CC 29: (Undefined)",
    "CC 30: (Undefined)",
    "CC 31: (Undefined)",
    "CC 32: LSB of CC 0",
    "CC 33: LSB of CC 1",
    "CC 34: LSB of CC 2",
    "CC 35: LSB of CC 3",
    "CC 36: LSB of CC 4",
    "CC 37: LSB of CC 5",
    "CC 38: LSB of CC 6",
    "CC 39: LSB of CC 7",
    "CC 40: LSB of CC 8",
    "CC 41: LSB of CC 9",
    "CC 42: LSB of CC 10",
    "CC 43: LSB of CC 11",
    "CC 44: LSB of CC 12",
    "CC 45: LSB of CC 13",
    "CC 46: LSB of CC 14",
    "CC 47: LSB of CC 15",
    "CC 48: LSB of CC 16",
    "CC 49: LSB of CC 17",
    "CC 50: LSB of CC 18",
    "CC 51: LSB of CC 19",
    "CC 52: LSB of CC 20",
    "CC 53: LSB of CC 21",
    "CC 54: LSB of CC 22",
    "CC 55: LSB of CC 23",
    "CC 56: LSB of CC 24",
    "CC 57: LSB of CC 25",
    "CC 58: LSB of CC 26",
    "CC 59: LSB of CC 27",
    "CC 60: LSB of CC 28",
    "CC 61: LSB of CC 29",
    "CC 62: LSB of CC 30",
    "CC 63: LSB of CC 31",
    "CC 64: Hold Pedal On/Off",
    "CC 65: Portamento On/Off",
    "CC 66: Sustenuto Pedal On/Off",
    "CC 67: Soft Pedal On/Off",
    "CC 68: Legato Pedal On/Off",
    "CC 69: Hold 2 Pedal On/Off",
    "CC 70: MPE Dimensions 1",
    "CC 71: MPE Dimensions 2",
    "CC 72: MPE Dimensions 3",
    "CC 73: MPE Dimensions 4",
    "CC 74: MPE Dimensions 5",
    "CC 75: MPE Dimensions 6",
    "CC 76: MPE Dimensions 7",
    "CC 77: MPE Dimensions 8",
    "CC 78: MPE Dimensions 9",
    "CC 79: MPE Dimensions 10",
    "CC 80: General Purpose Controller #5",
    "CC 81: General Purpose Controller #6",
    "CC 82: General Purpose Controller #7",
    "CC 83: General Purpose Controller #8",
    "CC 84: Portamento Control",
    "CC 85: Undefined",
    "CC 86: Undefined",
    "CC 87: Undefined",
    "CC 88: Undefined",
    "CC 89: Undefined",
    "CC 90: Undefined",
    "CC 91: Reverb Level",
    "CC 92: Tremolo Level",
    "CC 93: Chorus Level",
    "CC 94: Celeste Level or Detune",
    "CC 95: Phaser Level",
    "#Data Button Increment",
    "#Data Button Decrement",
    "#Non-registered Parameter (LSB)",
    "#Non-registered Parameter (MSB)",
    "#Registered Parameter (LSB)",
    "#Registered Parameter (MSB)",
    "#CC 102: Undefined",
    "#CC 103: Undefined",
    "#CC 104: Undefined",
    "#CC 105: Undefined",
    "#CC 106: Undefined",
    "#CC 107: Undefined",
    "#CC 108: Undefined",
    "#CC 109: Undefined",
    "#CC 110: Undefined",
    "#CC 111: Undefined",
    "#CC 112: Undefined",
    "#CC 113: Undefined",
    "#CC 114: Undefined",
    "#CC 115: Undefined",
    "#CC 116: Undefined",
    "#CC 117: Undefined",
    "#CC 118: Undefined",
    "#CC 119: Undefined",
    "#CC 120: All Sound Off",
    "#CC 121: All Controllers Off",
    "#CC 122: Local Keyboard On/Off",
    "#CC 123: All Notes Off",
    "#CC 124: Omni Mode Off",
    "#CC 125: Omni Mode On",
    "#CC 126: Mono Operation",
    "#CC 127: Poly Operation",
};

// Parallel to controller_names: the same index and the same entries marked with "#", so a change
// to one mark must be made in both tables. The texts are not unique, as CC 65 and CC 84 both read
// "Portamento", so they cannot serve as keys.
const char* const controller_names_short[128] = {
    "#Bank Select",
    "Modulation",
    "Breath Ctrl",
    "CC 3",
    "Foot Pedal",
    "Portamento Time",
    "#Data Entry",
    "Volume",
    "Balance",
    "CC 9",
    "Pan position",
    "Expression",
    "Effect Ctrl1",
    "Effect Ctrl2",
    "CC 14",
    "CC 15",
    "Gen. Purp. Ctrl #1",
    "Gen. Purp. Ctrl #2",
    "Gen. Purp. Ctrl #3",
    "Gen. Purp. Ctrl #4",
    "CC 20",
    "CC 21",
    "CC 22",
    "CC 23",
    "CC 24",
    "CC 25",
    "CC 26",
    "CC 27",
    "CC 28",
    "CC 29",
    "CC 30",
    "CC 31",
    "CC 32",
    "CC 33",
    "CC 34",
    "CC 35",
    "CC 36",
    "CC 37",
    "CC 38",
    "CC 39",
    "CC 40",
    "CC 41",
    "CC 42",
    "CC 43",
    "CC 44",
    "CC 45",
    "CC 46",
    "CC 47",
    "CC 48",
    "CC 49",
    "CC 50",
    "CC 51",
    "CC 52",
    "CC 53",
    "CC 54",
    "CC 55",
    "CC 56",
    "CC 57",
    "CC 58",
    "CC 59",
    "CC 60",
    "CC 61",
    "CC 62",
    "CC 63",
    "Hold Pedal",
    "Portamento",
    "Sustenuto Pedal",
    "Soft Pedal",
    "Legato Pedal",
    "Hold 2 Pedal",
    "MPE Dimensions 1",
    "MPE Dimensions 2",
    "MPE Dimensions 3",
    "MPE Dimensions 4",
    "MPE Dimensions 5",
    "MPE Dimensions 6",
    "MPE Dimensions 7",
    "MPE Dimensions 8",
    "MPE Dimensions 9",
    "MPE Dimensions 10",
    "Gen. Purp. Ctrl #5",
    "Gen. Purp. Ctrl #6",
    "Gen. Purp. Ctrl #7",
    "Gen. Purp. Ctrl #8",
    "Portamento",
    "CC 85",
    "CC 86",
    "CC 87",
    "CC 88",
    "CC 89",
    "CC 90",
    "Reverb Level",
    "Tremolo Level",
    "Chorus Level",
    "Detune Level",
    "Phaser Level",
    "#Data Button Increment",
    "#Data Button Decrement",
    "#Non-registered Parameter (LSB)",
    "#Non-registered Parameter (MSB)",
    "#Registered Parameter (LSB)",
    "#Registered Parameter (MSB)",
    "#CC 102",
    "#CC 103",
    "#CC 104",
    "#CC 105",
    "#CC 106",
    "#CC 107",
    "#CC 108",
    "#CC 109",
    "#CC 110",
    "#CC 111",
    "#CC 112",
    "#CC 113",
    "#CC 114",
    "#CC 115",
    "#CC 116",
    "#CC 117",
    "#CC 118",
    "#CC 119",
    "#All Sound Off",
    "#All Controllers Off",
    "#Local Keyboard On/Off",
    "#All Notes Off",
    "#Omni Mode Off",
    "#Omni Mode On",
    "#Mono Operation",
    "#Poly Operation",
};

// CC 70..79 (the MPE dimensions) pair with 102..111 like CC 0..31 with
// 32..63. 99 and 101 hold -1 where the others hold -128; only the sign is
// read.
const signed char fourteen_bit_controllers_LSB_offsets[128] = {
    32,   32,   32,   32,   32,   32,   32,   32,
    32,   32,   32,   32,   32,   32,   32,   32, // 0..15
    32,   32,   32,   32,   32,   32,   32,   32,
    32,   32,   32,   32,   32,   32,   32,   32, // 16..31
    -128, -128, -128, -128, -128, -128, -128, -128,
    -128, -128, -128, -128, -128, -128, -128, -128, // 32..47
    -128, -128, -128, -128, -128, -128, -128, -128,
    -128, -128, -128, -128, -128, -128, -128, -128, // 48..63
    0,    0,    0,    0,    0,    0,    32,   32,
    32,   32,   32,   32,   32,   32,   32,   32, // 64..79
    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0, // 80..95
    0,    0,    -128, -1,   -128, -1,   -128, -128,
    -128, -128, -128, -128, -128, -128, -128, -128, // 96..111
    -128, -128, -128, -128, -128, -128, -128, -128,
    -128, -128, -128, -128, -128, -128, -128, -128, // 112..127
};

// The position in this list is the parameter index. The order ascends and skips 0, 6 and
// everything above 95, so an entry inserted or removed shifts all later indexes and needs the same
// change in cc_to_index.
const uint8_t usable_cc[kUsableCCCount] = {
    1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, // 0..15
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, // 16..31
    34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, // 32..47
    50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, // 48..63
    66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, // 64..79
    82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,         // 80..93
};

// The inverse of usable_cc, with -1 for controllers that are not in it. CC 1..5 sit at index CC -
// 1; after the gap at 6, CC 7..95 sit at CC - 2, so CC 7 gives 5 and CC 95 gives 93.
const int32_t cc_to_index[128] = {
    -1, 0,  1,  2,  3,  4,  -1, 5,  6,  7,  8,  9,  10, 11, 12, 13, // 0..15
    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, // 16..31
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, // 32..47
    46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, // 48..63
    62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, // 64..79
    78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, // 80..95
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 96..111
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 112..127
};

// One instance for the whole program, so curve points placed here are visible to every user of the
// array. None of the functions below reads or changes it.
TArray<CurvePoint> global_curve_clipboard;

namespace
{

// Natural logarithm of 2: dividing a natural logarithm by it gives a base-2 logarithm, that is,
// octaves.
constexpr float kLn2 = 0.6931472f;

// The window's constants: 4.5 scales the argument; the offset is
// -sin(4.5)/4.5 and the factor 1 / (1 + offset), so that the window is 1 at
// 0 and 0 at -1 and +1 and rings in between.
constexpr float kSincScale = 4.5f;
// Both values below are derived from kSincScale and must be recomputed when it changes: sin(4.5) /
// 4.5 is about -0.2172, and 1 / 1.2172 is about 0.8215.
constexpr float kSincOffset = 0.21722892f;
constexpr float kSincFactor = 0.82153815f;

// Fills its table in the constructor, so that a single static instance is enough to have it
// computed once and complete before anyone reads it.
struct SincTableHolder
{
    // One entry more than the table size, because SincFast can reach the index for x = +1, which
    // lies just past the regular samples.
    float values[kSincTableSize + 1];
    SincTableHolder()
    {
        // The centre index: entry 0 stands for x = -1 and entry `half` for x = 0, where the window
        // is 1.
        const int half = kSincTableSize / 2;
        for (int i = 0; i < kSincTableSize; i++)
            values[i] = Sinc(static_cast<float>(i - half) / static_cast<float>(half));
        // The window is even, so the value for -1 also closes the table at +1.
        values[kSincTableSize] = values[0];
    }
};

// Guards the tables: they hold 128 entries, so a number for which this is true must not be used as
// an index into them.
bool IsPseudo(midicc controller)
{
    return controller >= 128;
}

} // namespace

// Returns static text that the caller must not free. Hidden controllers keep their leading "#", so
// code that shows the name has to deal with that character itself.
const char* GetControllerName(midicc controller)
{
    if (!IsPseudo(controller))
        return controller_names[controller];
    switch (controller)
    {
    case kCCPitchBend:
        return "Pitch Bend";
    case kCCNoteOnVelocity:
        return "Note On Velocity";
    case kCCNoteOffVelocity:
        return "Note Off Velocity";
    case kCCChannelAftertouch:
        return "Channel Aftertouch";
    case kCCKeyPressure:
        return "Key Pressure";
    case kCCNoteNumber:
        return "Note Number";
    case kCCAutomation:
        return "Automation";
    default:
        break;
    }
    // The whole range shares one text, so the name alone cannot tell its members apart.
    if (controller >= kCCGeneralFirst && controller <= kCCGeneralLast)
        return "General";
    return "Invalid CC";
}

const char* GetShortControllerName(midicc controller)
{
    if (!IsPseudo(controller))
        return controller_names_short[controller];
    switch (controller)
    {
    case kCCPitchBend:
        return "Pitch Bend";
    case kCCNoteOnVelocity:
        return "Note On Velocity";
    case kCCNoteOffVelocity:
        return "Note Off Velocity";
    case kCCChannelAftertouch:
        return "Ch Aftertouch";
    case kCCKeyPressure:
        return "Key Pressure";
    case kCCNoteNumber:
        return "Note Number";
    case kCCAutomation:
        return "Automation";
    default:
        // The general parameter curves have no short name.
        return "Invalid CC";
    }
}

int GetControllerKind(midicc controller)
{
    if (IsPseudo(controller))
        return -1;
    const signed char pairing = fourteen_bit_controllers_LSB_offsets[controller];
    if (pairing == 0)
        return 0;
    return pairing > 0 ? 1 : 2;
}

// Pitch bend counts as 14 bits although GetLSBCC has no partner for it: its message carries both
// halves, so no second controller is involved. Code must therefore not take a true result as a
// promise of a partner.
bool IsController14bits(midicc controller)
{
    if (IsPseudo(controller))
        return controller == kCCPitchBend;
    return fourteen_bit_controllers_LSB_offsets[controller] > 0;
}

// Adds the pairing offset to find the controller with the low 7 bits: CC 7 gives 39 and CC 74
// gives 106. The result is kCCNone when there is no such partner, also when the controller is
// itself an LSB.
midicc GetLSBCC(midicc controller)
{
    if (IsPseudo(controller))
        return kCCNone;
    const signed char pairing = fourteen_bit_controllers_LSB_offsets[controller];
    if (pairing <= 0)
        return kCCNone;
    return static_cast<midicc>(controller + pairing);
}

// A paired controller spans both halves as one value, 0..16383, and `lsb` names its partner: CC 7
// gives 16383 and 39, CC 64 gives 127 and 0. An `lsb` of 0 can mean "no partner" because the
// lowest partner is CC 32.
void GetControllerMinMaxValues(midicc controller, int& min, int& max, uint8_t& lsb)
{
    min = 0;
    lsb = 0;
    if (!IsPseudo(controller))
    {
        const midicc partner = GetLSBCC(controller);
        if (partner != kCCNone)
        {
            max = 16383;
            lsb = partner;
        }
        else
        {
            max = 127;
        }
        return;
    }
    // `lsb` stays 0 here, even for the 14-bit pitch bend.
    if (controller == kCCPitchBend)
        max = 16383;
    else if (controller == kCCAutomation)
        max = 1;
    else
        max = 127;
}

// The value is on the controller's own scale as given by GetControllerMinMaxValues. CC 7, 10 and
// 11 are paired, so their 7-bit value is shifted up by 7: 100 * 128 = 12800 and 127 * 128 = 16256.
void GetControllerOffValue(midicc controller, int& value, uint8_t& lsb)
{
    // Only `lsb` is wanted from the call; the range is fetched because it comes with it.
    int min = 0;
    int max = 0;
    GetControllerMinMaxValues(controller, min, max, lsb);
    switch (controller)
    {
    case 7:
        value = 12800; // 100 in the MSB
        break;
    case 10:
    case kCCPitchBend:
        value = 8192; // centre
        break;
    case 11:
        value = 16256; // 127 in the MSB
        break;
    default:
        value = 0;
        break;
    }
}

int GetUsableCCCount_Plugin()
{
    return kUsableCCCount;
}

// With 94 usable controllers, 0..93 read the list, 94 gives 128 and 95 gives 129. Any other index,
// negative ones included, falls back to CC 1, so the caller gets a usable number but cannot detect
// a bad index from it.
uint8_t GetCCFromUsableIndex_Plugin(int index)
{
    if (index >= 0 && index < kUsableCCCount)
        return usable_cc[index];
    // The two parameters after the controllers are the host's channel
    // pressure and pitch bend.
    if (index == kUsableCCCount)
        return 128;
    if (index == kUsableCCCount + 1)
        return 129;
    return 1;
}

// The reverse of GetCCFromUsableIndex_Plugin: CC 7 gives 5, 128 gives 94 and 129 gives 95. Numbers
// without a parameter give -1, which must be checked before the result is used as an index.
int GetUsableIndexFromCC_Plugin(int cc)
{
    // Only the low byte counts: hosts hand the number in a wider type.
    const int number = cc & 0xFF;
    if (number > 129)
        return -1;
    if (number == 129)
        return kUsableCCCount + 1;
    if (number == 128)
        return kUsableCCCount;
    // The tests above leave 0..127 here, which keeps the read inside the table.
    return cc_to_index[number];
}

// Shares the plug-in's numbering, so 128 and 129 yield the two indexes after the controllers here
// as well.
int GetUsableIndexFromCC(midicc controller)
{
    return GetUsableIndexFromCC_Plugin(controller);
}

const char* GetControllerName_Plugin(uint8_t controller)
{
    return GetControllerName(controller);
}

// Expects the status in the lowest byte, then the two data bytes. 0x403C90 has status 0x90, note
// 0x3C and velocity 0x40 and reads "Ch0 NOTE ON note 60  velo=64"; channels are counted from 0.
// Kinds without a case below end after their name, with no line break.
PString DumpMIDI(unsigned message)
{
    static const char* const kKinds[16] = {"ST0?",     "ST1?",          "ST2?",       "ST3?",
                                           "ST4?",     "ST5?",          "ST6?",       "ST7?",
                                           "NOTE OFF", "NOTE ON",       "AFTERTOUCH", "CC",
                                           "PRGCH",    "CH AFTERTOUCH", "PITCHWHEEL", "SYSEX"};
    const unsigned status = message & 0xFF;
    const unsigned data1 = (message >> 8) & 0x7F;
    const unsigned data2 = (message >> 16) & 0x7F;
    // The upper four bits of one byte, so 0..15, which fits the 16 names exactly.
    const unsigned kind = status >> 4;
    PString text = PStringF("Ch%u ", status & 0x0F);
    text += kKinds[kind];
    switch (kind)
    {
    case 8:
    case 9:
        text += PStringF(" note %u  velo=%u\n", data1, data2);
        break;
    case 11:
        text += PStringF(" %s value=%u\n", GetControllerName(static_cast<midicc>(data1)), data2);
        break;
    case 12:
        text += PStringF(" prg=%u\n", data1);
        break;
    case 14:
    {
        // The second data byte holds the high 7 bits. Bytes 0 and 64 make 8192, the centre, and
        // print 0.0000; the full 16383 prints 0.9999, since this dump divides by 8192 on both
        // sides, unlike ConvertPitchFloat.
        const int bend = static_cast<int>((data2 << 7) | data1) - 8192;
        text += PStringF(" value=%.4f\n", static_cast<double>(bend) / 8192.0);
        break;
    }
    case 10:
    case 13:
        text += PStringF(" value=%u\n", data1);
        break;
    default:
        break;
    }
    return text;
}

// Maps a 14-bit bend to -1..1: 0 gives -1, 8192 gives 0 and 16383 gives 1. Larger inputs are not
// clamped.
float ConvertPitchFloat(uint16_t value)
{
    const int16_t d = static_cast<int16_t>(value - 8192);
    // Asymmetric scale so that both 0 and 16383 reach full deflection.
    if (d < 0)
        return static_cast<float>(d) / 8192.0f;
    return static_cast<float>(d) / 8191.0f;
}

// Turns a 0..1 shape into an exponent factor that is symmetric around 1: 0.5 gives 1, 0 gives
// about 0.03 and 1 gives about 33.1, its reciprocal. Input outside 0..1 is held at these ends.
float ConvertShape0To1ToExponential(float s)
{
    float exponent = 7.0f * s - 3.5f;
    if (exponent < -3.5f)
        exponent = -3.5f;
    else if (exponent > 3.5f)
        exponent = 3.5f;
    return std::exp(exponent);
}

// Pitch in semitones with 440 Hz at 69, fractions kept: 880 Hz gives 81. Frequencies of 0 or less
// have no logarithm and give 0, which is also the pitch of about 8.18 Hz, so 0 Hz does not survive
// a round trip.
float LinearFrequencyToPitch(float hz)
{
    if (hz <= 0.0f)
        return 0.0f;
    return 69.0f + 12.0f * std::log(hz / 440.0f) / kLn2;
}

// Inverse of LinearFrequencyToPitch for frequencies above 0: pitch 57 is one octave below 69 and
// gives 220 Hz.
float PitchToLinearFrequency(float pitch)
{
    return 440.0f * std::pow(2.0f, (pitch - 69.0f) / 12.0f);
}

// Distance from the reference in octaves: 880 against 440 gives 1, 220 gives -1. Both arguments
// must be above 0; an hz of 0 gives minus infinity.
float LinearFrequencyToLogarithmic(float hz, float reference)
{
    return std::log(hz / reference) / kLn2;
}

// Inverse of LinearFrequencyToLogarithmic with the same reference. The power is computed in double
// and narrowed only at the end.
float LogarithmicFrequencyToLinear(float octaves, float reference)
{
    return static_cast<float>(reference * std::pow(2.0, static_cast<double>(octaves)));
}

float GainTodB(float gain, float floor)
{
    const float dB = 20.0f * std::log10(gain);
    // A gain of 0 gives minus infinity and a negative one gives not-a-number; the comparison is
    // false for both, so both end at the floor. Testing the other way round would let not-a-number
    // through.
    return dB > floor ? dB : floor;
}

float dBToGain(float dB, float floor)
{
    if (dB > floor)
        return std::pow(10.0f, dB * 0.05f);
    return 0.0f;
}

// One quarter at 120 bpm lasts 500 ms. A tempo of 0 or less gives 0 instead of a division by zero.
float QuarterNotesToMilliseconds(float quarters, float bpm)
{
    if (bpm <= 0.0f)
        return 0.0f;
    return quarters * 1000.0f * 60.0f / bpm;
}

// The rate whose period is the given number of ticks, at 256 ticks per quarter note: 256 ticks at
// 120 bpm last half a second and give 2 Hz.
float BeatToHz(int ticks, float bpm)
{
    // A period of no length has no rate.
    if (ticks <= 0)
        return 0.0f;
    return bpm / (static_cast<float>(ticks) / 256.0f * 60.0f);
}

// Inverse of BeatToHz, cut down to whole ticks: at 120 bpm, 2 Hz gives 256 and 3 Hz gives 170 from
// 170.67. A result of 0 means that there is no usable period, and BeatToHz turns it back into 0
// Hz.
int HzToBeat(float hz, float bpm)
{
    // Written as a negated test so that not-a-number is turned away along with 0 and negative
    // rates.
    if (!(hz > 0.0f))
        return 0;
    const float ticks = bpm / (hz * 60.0f) * 256.0f;
    // Out of int range (or not a number) cannot be a period.
    if (!(ticks > -2147483648.0f && ticks < 2147483648.0f))
        return 0;
    return static_cast<int>(ticks);
}

// Exact form of the window, used to fill the tables. At x = 0.5 the argument is 2.25, sin(2.25) /
// 2.25 is about 0.346, and offset and factor bring it to about 0.463.
float Sinc(float x)
{
    // Has to come first: the formula below would divide 0 by 0 at the centre.
    if (x == 0.0f)
        return 1.0f;
    if (x < -1.0f || x > 1.0f)
        return 0.0f;
    const float a = kSincScale * x;
    return (std::sin(a) / a + kSincOffset) * kSincFactor;
}

// The table belongs to this function and must not be freed. The first caller pays for computing
// every entry; later calls only return the pointer.
const float* sinc_table()
{
    // Built once on first use; the static's guard makes concurrent first
    // uses wait for one complete table instead of racing to fill two.
    static const SincTableHolder holder;
    return holder.values;
}

float SincFast(float x)
{
    // Outside -1..1 the window is 0; the table must not be read there.
    if (!(x >= -1.0f && x <= 1.0f))
        return 0.0f;
    const int half = kSincTableSize / 2;
    // Truncates to the sample at or below x, without interpolation. x = -1 reads entry 0, x = 0
    // reads entry `half`, and x = 1 reads entry 2 * half, at most the extra last one.
    return sinc_table()[static_cast<int>((x + 1.0f) * static_cast<float>(half))];
}

// Gives the caller a table of n + 1 values allocated with malloc, to be released with free.
// Whatever *out pointed to before is overwritten without being released. After a bad size or a
// failed allocation *out is null, so the caller has to test it.
void PrepareSincTable(float** out, int n)
{
    if (out == nullptr)
        return;
    *out = nullptr;
    if (n < 1)
        return;
    // The size is widened before 1 is added, so the largest int cannot overflow.
    auto* values = static_cast<float*>(std::malloc(sizeof(float) * (static_cast<size_t>(n) + 1)));
    if (values == nullptr)
        return;
    const int h = n / 2;
    // For n = 4 the half width is 2 and x runs through -1, -0.5, 0 and 0.5, giving about 0, 0.463,
    // 1 and 0.463; the closing entry then adds the 0 for +1.
    for (int i = 0; i < n; i++)
    {
        // A one-entry table has no half width: its only entry is the centre.
        values[i] = h > 0 ? Sinc(static_cast<float>(i - h) / static_cast<float>(h)) : 1.0f;
    }
    values[n] = values[0];
    *out = values;
}
