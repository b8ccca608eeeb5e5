/*
 * Pins the results of the controller naming, pairing, indexing, message dumping, unit conversion
 * and sinc functions to fixed expected values. The controller tests are mostly table driven: a
 * loop feeds rows of literal inputs to the functions, and a scoped trace names the failing row.
 * Expected numbers are written out or cross-checked between two functions or tables, so changing a
 * name, an index or a rounding rule means changing the matching row here. Exact comparison is used
 * where the result must be bit-identical, and a tolerance where logarithms, powers or sines round.
 */
#include "MIDIController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "PString.h"

namespace
{

// Copying into a std::string makes EXPECT_EQ compare characters, where two raw char pointers would
// be compared by address.
std::string Text(const PString& text)
{
    return std::string(text.String());
}

} // namespace

// Numbers above 127 are pseudo controllers, such as 128 for pitch bend. The long and short lookups
// can disagree on validity: 248 and 253 are "General" in long form but "Invalid CC" in short form.
// The plug-in variant must return the same text as the long form.
TEST(MIDIControllerNames, DisplayAndShortNames)
{
    struct Case
    {
        int controller;
        const char* name;
        const char* shortName;
    };
    const Case cases[] = {
        {0, "#CC 0: Bank Select (MSB)", "#Bank Select"},
        {2, "CC 2: Breath controller", "Breath Ctrl"},
        {6, "#CC 6: Data Entry", "#Data Entry"},
        {16, "CC 16: General Purpose Controller #1", "Gen. Purp. Ctrl #1"},
        {25, "CC 25: (Undefined)", "CC 25"},
        {32, "CC 32: LSB of CC 0", "CC 32"},
        {63, "CC 63: LSB of CC 31", "CC 63"},
        {66, "CC 66: Sustenuto Pedal On/Off", "Sustenuto Pedal"},
        {70, "CC 70: MPE Dimensions 1", "MPE Dimensions 1"},
        {79, "CC 79: MPE Dimensions 10", "MPE Dimensions 10"},
        {83, "CC 83: General Purpose Controller #8", "Gen. Purp. Ctrl #8"},
        {84, "CC 84: Portamento Control", "Portamento"},
        {85, "CC 85: Undefined", "CC 85"},
        {94, "CC 94: Celeste Level or Detune", "Detune Level"},
        {98, "#Non-registered Parameter (LSB)", "#Non-registered Parameter (LSB)"},
        {119, "#CC 119: Undefined", "#CC 119"},
        {122, "#CC 122: Local Keyboard On/Off", "#Local Keyboard On/Off"},
        {127, "#CC 127: Poly Operation", "#Poly Operation"},
        {128, "Pitch Bend", "Pitch Bend"},
        {131, "Channel Aftertouch", "Ch Aftertouch"},
        {133, "Note Number", "Note Number"},
        {134, "Invalid CC", "Invalid CC"},
        {248, "General", "Invalid CC"},
        {253, "General", "Invalid CC"},
        {254, "Automation", "Automation"},
        {255, "Invalid CC", "Invalid CC"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.controller);
        EXPECT_STREQ(GetControllerName(static_cast<midicc>(c.controller)), c.name);
        EXPECT_STREQ(GetShortControllerName(static_cast<midicc>(c.controller)), c.shortName);
        EXPECT_STREQ(GetControllerName_Plugin(static_cast<uint8_t>(c.controller)), c.name);
    }
}

// The plug-in shell lists host parameters by the "#" mark; it must agree
// with usable_cc for every controller.
TEST(MIDIControllerNames, HashMarkAgreesWithUsableTable)
{
    for (int n = 0; n < 128; n++)
    {
        SCOPED_TRACE(n);
        // A negative entry in cc_to_index means the controller is not offered to the host, and
        // both names must then start with "#". For an offered one, usable_cc has to be the exact
        // inverse of cc_to_index.
        const bool offered = cc_to_index[n] >= 0;
        EXPECT_EQ(controller_names[n][0] != '#', offered);
        EXPECT_EQ(controller_names_short[n][0] != '#', offered);
        if (offered)
        {
            EXPECT_EQ(usable_cc[cc_to_index[n]], n);
        }
    }
}

// In the rows of kind 1 the low-order partner is the controller number plus 32, for example 7 with
// 39 and 70 with 102. Fourteen-bit values are MSB * 128 + LSB, so the maximum is 127 * 128 + 127 =
// 16383, and the off value of controller 7 is 100 * 128 = 12800. Pitch bend (128) is 14-bit
// without a partner controller.
TEST(MIDIControllerPairing, KindsPartnersAndRanges)
{
    struct Case
    {
        int controller;
        int kind;
        bool fourteen;
        int lsb;
        int max;
        // Differs from the field lsb when there is no partner: GetLSBCC answers 255, while the
        // range and off-value functions write 0.
        int rangeLsb;
        int off;
    };
    const Case cases[] = {
        {0, 1, true, 32, 16383, 32, 0},       {7, 1, true, 39, 16383, 39, 12800},
        {8, 1, true, 40, 16383, 40, 0},       {10, 1, true, 42, 16383, 42, 8192},
        {11, 1, true, 43, 16383, 43, 16256},  {31, 1, true, 63, 16383, 63, 0},
        {32, 2, false, 255, 127, 0, 0},       {64, 0, false, 255, 127, 0, 0},
        {70, 1, true, 102, 16383, 102, 0},    {74, 1, true, 106, 16383, 106, 0},
        {97, 0, false, 255, 127, 0, 0},       {99, 2, false, 255, 127, 0, 0},
        {101, 2, false, 255, 127, 0, 0},      {127, 2, false, 255, 127, 0, 0},
        {128, -1, true, 255, 16383, 0, 8192}, {129, -1, false, 255, 127, 0, 0},
        {132, -1, false, 255, 127, 0, 0},     {250, -1, false, 255, 127, 0, 0},
        {254, -1, false, 255, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.controller);
        const auto cc = static_cast<midicc>(c.controller);
        EXPECT_EQ(GetControllerKind(cc), c.kind);
        EXPECT_EQ(IsController14bits(cc), c.fourteen);
        EXPECT_EQ(GetLSBCC(cc), c.lsb);
        // The outputs start at values no row expects, so a function that leaves one unwritten
        // fails the test.
        int min = -1;
        int max = -1;
        uint8_t lsb = 99;
        GetControllerMinMaxValues(cc, min, max, lsb);
        EXPECT_EQ(min, 0);
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(lsb, c.rangeLsb);
        int off = -1;
        lsb = 99;
        GetControllerOffValue(cc, off, lsb);
        EXPECT_EQ(off, c.off);
        EXPECT_EQ(lsb, c.rangeLsb);
    }
}

// Indexes 0 to 93 are the 94 usable controllers, followed by 94 for 128 and 95 for 129. The
// sequence skips unusable controllers, so index 4 is CC 5 but index 5 is CC 7. An index outside 0
// to 95 falls back to CC 1.
TEST(MIDIControllerPlugin, IndexMappingBothWays)
{
    EXPECT_EQ(GetUsableCCCount_Plugin(), 94);
    const std::pair<int, int> fromIndex[] = {{0, 1},    {4, 5},    {5, 7},  {93, 95},
                                             {94, 128}, {95, 129}, {96, 1}, {-1, 1}};
    for (const auto& [index, cc] : fromIndex)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(GetCCFromUsableIndex_Plugin(index), cc);
    }
    // Unusable controllers give -1. The input is reduced to 8 bits first: 257 and -255 both become
    // 1, which has index 0.
    const std::pair<int, int> fromCC[] = {{6, -1},   {0, -1},  {7, 5},    {1, 0},
                                          {95, 93},  {96, -1}, {128, 94}, {129, 95},
                                          {130, -1}, {257, 0}, {-255, 0}};
    for (const auto& [cc, index] : fromCC)
    {
        SCOPED_TRACE(cc);
        EXPECT_EQ(GetUsableIndexFromCC_Plugin(cc), index);
    }
    EXPECT_EQ(GetUsableIndexFromCC(static_cast<midicc>(129)), 95);
    // Every index maps back to itself.
    for (int index = 0; index < 96; index++)
        EXPECT_EQ(GetUsableIndexFromCC_Plugin(GetCCFromUsableIndex_Plugin(index)), index);
}

// The status byte is the lowest byte, with the channel in its low four bits, followed by the two
// data bytes. For 0x2000E1 the bend is 0x20 * 128 + 0 = 4096, and (4096 - 8192) / 8192 = -0.5.
TEST(MIDIControllerDump, MessageTexts)
{
    struct Case
    {
        unsigned message;
        const char* text;
    };
    const Case cases[] = {
        {0x7F4090u, "Ch0 NOTE ON note 64  velo=127\n"},
        {0x002081u, "Ch1 NOTE OFF note 32  velo=0\n"},
        {0x2000E1u, "Ch1 PITCHWHEEL value=-0.5000\n"},
        {0x4000E0u, "Ch0 PITCHWHEEL value=0.0000\n"},
        {0x000AC2u, "Ch2 PRGCH prg=10\n"},
        {0x6407B3u, "Ch3 CC CC 7: Volume value=100\n"},
        {0x0030D4u, "Ch4 CH AFTERTOUCH value=48\n"},
        {0x1030A5u, "Ch5 AFTERTOUCH value=48\n"},
        {0x0000F8u, "Ch8 SYSEX"},
        {0x000012u, "Ch2 ST1?"},
        // Data bytes are masked to 7 bits.
        {0xFFC090u, "Ch0 NOTE ON note 64  velo=127\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Text(DumpMIDI(c.message)), c.text);
    }
}

TEST(MIDIControllerUnits, Conversions)
{
    EXPECT_EQ(ConvertPitchFloat(0), -1.0f);
    EXPECT_EQ(ConvertPitchFloat(8192), 0.0f);
    // Dividing by 8192 on both sides of the centre would give 0.99988 here, so the exact 1
    // requires the top end to be handled separately.
    EXPECT_EQ(ConvertPitchFloat(16383), 1.0f);
    EXPECT_EQ(ConvertShape0To1ToExponential(0.5f), 1.0f);
    EXPECT_NEAR(ConvertShape0To1ToExponential(0.0f), 0.0302f, 1e-4f);
    EXPECT_NEAR(ConvertShape0To1ToExponential(1.0f), 33.115f, 1e-2f);
    // Input above 1 is clamped to 1.
    EXPECT_EQ(ConvertShape0To1ToExponential(5.0f), ConvertShape0To1ToExponential(1.0f));
    EXPECT_EQ(LinearFrequencyToPitch(0.0f), 0.0f);
    EXPECT_EQ(LinearFrequencyToPitch(-5.0f), 0.0f);
    // 440 Hz is pitch 69, so one octave up is 69 + 12 = 81.
    EXPECT_NEAR(LinearFrequencyToPitch(880.0f), 81.0f, 1e-4f);
    EXPECT_NEAR(PitchToLinearFrequency(57.0f), 220.0f, 1e-3f);
    EXPECT_NEAR(LinearFrequencyToLogarithmic(1760.0f, 440.0f), 2.0f, 1e-5f);
    EXPECT_EQ(LogarithmicFrequencyToLinear(-1.0f, 440.0f), 220.0f);
    EXPECT_EQ(GainTodB(0.0f, -96.0f), -96.0f);
    EXPECT_NEAR(GainTodB(0.5f, -96.0f), -6.0206f, 1e-4f);
    // The floor maps to exactly zero gain, whereas the plain formula would give 10^(-96/20), about
    // 0.000016.
    EXPECT_EQ(dBToGain(-96.0f, -96.0f), 0.0f);
    EXPECT_NEAR(dBToGain(-6.0206f, -96.0f), 0.5f, 1e-5f);
    EXPECT_EQ(QuarterNotesToMilliseconds(2.0f, 120.0f), 1000.0f);
    // A beat value of 256 is one quarter note: 120 per minute is 2 per second.
    EXPECT_EQ(BeatToHz(256, 120.0f), 2.0f);
    EXPECT_EQ(HzToBeat(2.0f, 120.0f), 256);
}

// Zero and negative periods, tempos and rates give 0 rather than a division
// by zero or an undefined conversion.
TEST(MIDIControllerUnits, DegenerateArgumentsGiveZero)
{
    EXPECT_EQ(BeatToHz(0, 120.0f), 0.0f);
    EXPECT_EQ(BeatToHz(-256, 120.0f), 0.0f);
    EXPECT_EQ(HzToBeat(0.0f, 120.0f), 0);
    EXPECT_EQ(HzToBeat(-1.0f, 120.0f), 0);
    // The quotient 2 / 1e-30 * 256 is about 5e32, too large for an integer, so it must be caught
    // before the conversion. NaN needs its own handling because it compares false against any
    // limit.
    EXPECT_EQ(HzToBeat(1e-30f, 120.0f), 0);
    EXPECT_EQ(HzToBeat(NAN, 120.0f), 0);
    EXPECT_EQ(QuarterNotesToMilliseconds(1.0f, 0.0f), 0.0f);
}

// The table spans -1 to 1 in 16384 steps, so x sits at index (x + 1) * 8192: 0 at 8192 and -0.5 at
// 4096. Index 16384 is a real entry, needed for x = 1.
TEST(MIDIControllerSinc, WindowAndTable)
{
    EXPECT_EQ(Sinc(0.0f), 1.0f);
    EXPECT_NEAR(Sinc(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(Sinc(-1.0f), 0.0f, 1e-6f);
    EXPECT_EQ(Sinc(1.5f), 0.0f);
    EXPECT_EQ(Sinc(-1.01f), 0.0f);
    const float* table = sinc_table();
    EXPECT_EQ(table[8192], 1.0f);
    EXPECT_EQ(table[16384], table[0]);
    EXPECT_EQ(table[4096], Sinc(-0.5f));
    // The fast form reads the table without interpolation, a step of 1/8192.
    EXPECT_EQ(SincFast(0.0f), 1.0f);
    EXPECT_EQ(SincFast(-0.5f), table[4096]);
    EXPECT_EQ(SincFast(1.0f), table[16384]);
    // Half a step past 0.25 gives position 10240.5, which must truncate to 10240.
    EXPECT_EQ(SincFast(0.25f + 0.5f / 8192.0f), table[10240]);
    EXPECT_EQ(SincFast(2.0f), 0.0f);
    EXPECT_EQ(SincFast(NAN), 0.0f);
}

// Concurrent first uses must all see one complete table.
TEST(MIDIControllerSinc, ConcurrentFirstUseSeesCompleteTable)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element without a lock and the
    // storage never moves. The results are read only after the joins.
    std::vector<float> seen(8, -1.0f);
    for (int i = 0; i < 8; i++)
        threads.emplace_back([i, &seen] { seen[i] = SincFast(0.0f) + SincFast(-1.0f); });
    for (std::thread& thread : threads)
        thread.join();
    for (float value : seen)
        EXPECT_EQ(value, 1.0f + sinc_table()[0]);
}

// A table of n steps has n + 1 entries with the centre at n / 2, so 8 steps put -0.5 at index 2.
// The caller owns the memory and releases it with std::free, so it must come from the malloc
// family.
TEST(MIDIControllerSinc, PrepareSincTable)
{
    float* table = nullptr;
    PrepareSincTable(&table, 8);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[4], 1.0f);
    EXPECT_EQ(table[2], Sinc(-0.5f));
    EXPECT_EQ(table[8], table[0]);
    std::free(table);

    // No step count, no table; one step is just the centre.
    table = reinterpret_cast<float*>(&table);
    // The pointer holds a non-null dummy at this point, so a null result proves the function
    // stored it. The dummy must never be freed.
    PrepareSincTable(&table, 0);
    EXPECT_EQ(table, nullptr);
    PrepareSincTable(&table, -3);
    EXPECT_EQ(table, nullptr);
    PrepareSincTable(&table, 1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 1.0f);
    EXPECT_EQ(table[1], 1.0f);
    std::free(table);
    // A null destination has to be tolerated; the check is simply that the call returns.
    PrepareSincTable(nullptr, 8);
}
