// Rhythm post-processing settings: the '!rhy' block, the pass with its
// defaults, the accent, swing and humanize steps, and damaged blocks.
#include "NewRhythmProcessing.h"
#include "PBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Serialises the settings and returns what lies before the write cursor. The tests use the result
// to compare whole settings, so a field that Flatten leaves out, such as rg_accent_other_value,
// needs a check of its own.
std::vector<unsigned char> Bytes(const NewRhythmProcessing& s)
{
    PBuffer buffer;
    s.Flatten(buffer);
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.Cursor());
}

// Reads a block from exactly these bytes (no spare capacity behind them).
int Read(NewRhythmProcessing& s, const std::vector<unsigned char>& bytes)
{
    PBuffer buffer(static_cast<int>(bytes.size()));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    // Reading has to start at the first byte of the block.
    buffer.SetCursor(0);
    return s.Unflatten(buffer);
}

// Builds the number from its highest byte down, so the byte at offset ends up lowest: A0 FF FF FF
// gives 0xFFFFFFA0. Nothing is sign-extended, and a range past the end throws through at() instead
// of reading stray memory. Sizes up to 8 fit the result.
uint64_t LittleEndian(const std::vector<unsigned char>& bytes, int offset, int size)
{
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; i--)
        value = (value << 8) | bytes.at(static_cast<size_t>(offset + i));
    return value;
}

// Gives the bit pattern of a float, so that the offset table can hold floats and integers in one
// column. Copying the bytes avoids reading the float through a pointer of another type.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Every field at a value of its own, so that each offset is told apart.
NewRhythmProcessing Distinct()
{
    NewRhythmProcessing s;
    s.note_start_options = 2;
    s.note_start_keep_gap_before_note = true;
    s.note_start_apply_to_first_note = true;
    // The reserved bytes get non-zero values too, because the block must carry them through
    // unchanged.
    s.reserved_a = 7;
    s.note_start_offset_to_random_direction_number_of_notes_percent = 0.25f;
    s.note_start_offset_to_random_direction_number_of_notes_rnd = {0x1101, 0x1102};
    s.note_start_offset_to_random_direction = -96;
    s.note_start_set_direction = 2;
    s.note_start_snap_option = 48;
    s.note_start_apply_random_offset_number_of_notes_percent = 0.5f;
    s.note_start_apply_random_offset_number_of_notes_rnd = {0x2201, 0x2202};
    s.note_start_selection_bits_left = 0x8001;
    s.note_start_selection_bits_right = 0x40;
    s.note_end_keep_rests = false;
    s.reserved_b = 9;
    s.note_end_offset_number_of_notes_percent = 0.75f;
    s.note_end_offset_number_of_notes_rnd = {0x3301, 0x3302};
    s.note_end_offset = -128;
    s.note_end_offset_snap_option = 96;
    s.note_end_set_mode = 3;
    s.note_gap_adjust_mode = false;
    s.reserved_c = 5;
    s.note_gap_offset_number_of_notes_percent = 0.125f;
    s.note_gap_offset_number_of_notes_rnd = {0x4401, 0x4402};
    s.note_gap_offset = 160;
    s.note_gap_offset_snap_option = 16;
    s.note_gap_set_mode = 2;
    s.note_gap_set_gaps_number_of_notes_percent = 0.375f;
    s.note_gap_set_gaps_number_of_notes_rnd = {0x5501, 0x5502};
    s.note_gap_set_gaps_bits = 0x1234;
    s.note_split_number_of_notes_percent = 0.625f;
    s.note_split_number_of_notes_rnd = {0x6601, 0x6602};
    s.note_split_division_option = 85;
    s.note_split_mode = 1;
    s.note_join_number_of_notes_percent = 0.875f;
    s.note_join_number_of_notes_rnd = {0x7701, 0x7702};
    s.note_join_mode = 1;
    s.swing_dotted_notes = 1.25f;
    s.swing_division = 170;
    s.rg_accent_4th_value = 1.5f;
    s.rg_accent_8th_value = 0.5f;
    s.rg_accent_16th_value = 2.0f;
    s.rg_accent_other_value = 0.3f;
    s.rg_humanize_pos_value = 0.1f;
    s.rg_humanize_len_value = 0.2f;
    s.rg_humanize_velo_value = 0.3f;
    s.rg_humanize_rnd = {0x8801, 0x8802};
    return s;
}

// Every step switched on with ordinary grids.
NewRhythmProcessing AllOn()
{
    NewRhythmProcessing s;
    // A share of 1.0 selects all notes, so the step has work to do on whatever rhythm it is given.
    s.note_start_offset_to_random_direction_number_of_notes_percent = 1.0f;
    s.note_start_set_direction = NewRhythmProcessing::kDirectionRandom;
    s.note_start_apply_random_offset_number_of_notes_percent = 1.0f;
    s.note_end_offset_number_of_notes_percent = 1.0f;
    s.note_end_set_mode = NewRhythmProcessing::kEndRandomize;
    s.note_gap_offset_number_of_notes_percent = 1.0f;
    s.note_gap_set_mode = NewRhythmProcessing::kGapRandomize;
    s.note_gap_set_gaps_number_of_notes_percent = 1.0f;
    s.note_split_number_of_notes_percent = 1.0f;
    s.note_join_number_of_notes_percent = 1.0f;
    s.swing_dotted_notes = 1.5f;
    s.swing_division = 128;
    s.rg_accent_4th_value = 1.2f;
    s.rg_accent_8th_value = 0.9f;
    s.rg_accent_16th_value = 0.7f;
    s.rg_humanize_pos_value = 0.5f;
    s.rg_humanize_len_value = 0.5f;
    s.rg_humanize_velo_value = 0.5f;
    return s;
}

// Twelve notes without gaps in 2048 ticks: each lasts until the next start, as 256 to 320 gives
// 64, and the last runs from 1792 to the end. Eleven carry negative accent levels and one the
// plain velocity 90, so both kinds pass through the accent step.
PhraseNoteList Rhythm()
{
    PhraseNoteList list(2048);
    const int starts[] = {0, 128, 256, 320, 512, 768, 896, 1024, 1280, 1408, 1536, 1792};
    const signed char levels[] = {-1, -3, -2, -3, -1, -2, -3, -1, -2, -3, 90, -2};
    for (int i = 0; i < 12; i++)
    {
        const int next = i + 1 < 12 ? starts[i + 1] : 2048;
        list.AddEvent(PhraseNoteEvent(starts[i], next - starts[i], 60, levels[i]));
    }
    return list;
}

// Writes one line per note, so two lists can be compared as text and a failure shows the notes
// that differ. Only start, length, velocity and expression count, and expression is rounded to the
// six decimals of std::to_string.
std::string Describe(const PhraseNoteList& list)
{
    std::string out;
    for (const PhraseNoteEvent& n : list.events)
    {
        out += std::to_string(n.start) + " " + std::to_string(n.length) + " " +
               std::to_string(n.velocityLevel) + " " + std::to_string(n.expression) + "\n";
    }
    return out;
}

} // namespace

TEST(RhythmProcessingBlock, FieldsLieAtTheirOffsets)
{
    const std::vector<unsigned char> b = Bytes(Distinct());
    // This stops the test before the table is read if the block has another size.
    ASSERT_EQ(b.size(), 251u);
    struct At
    {
        int offset;
        int size;
        uint64_t value;
    };
    // The entries follow each other without padding: the one-byte direction at 36 is followed
    // directly by a four-byte value at 37, and the last entry ends at 249 + 2 = 251. Negative
    // numbers are cast to 32 bits because LittleEndian does not extend the sign. The sixteenth
    // accent at 217 is followed at 221 by the humanize position, which leaves no place for the
    // "other" accent.
    const At table[] = {
        {0, 4, 0x21726879},
        {4, 4, 0},
        {8, 1, 2},
        {9, 1, 1},
        {10, 1, 1},
        {11, 1, 7},
        {12, 4, Bits(0.25f)},
        {16, 8, 0x1101},
        {24, 8, 0x1102},
        {32, 4, static_cast<uint32_t>(-96)},
        {36, 1, 2},
        {37, 4, 48},
        {41, 4, Bits(0.5f)},
        {45, 8, 0x2201},
        {53, 8, 0x2202},
        {61, 4, 0x8001},
        {65, 4, 0x40},
        {69, 1, 0},
        {70, 1, 9},
        {71, 4, Bits(0.75f)},
        {75, 8, 0x3301},
        {83, 8, 0x3302},
        {91, 4, static_cast<uint32_t>(-128)},
        {95, 4, 96},
        {99, 1, 3},
        {100, 1, 0},
        {101, 1, 5},
        {102, 4, Bits(0.125f)},
        {106, 8, 0x4401},
        {114, 8, 0x4402},
        {122, 4, 160},
        {126, 4, 16},
        {130, 1, 2},
        {131, 4, Bits(0.375f)},
        {135, 8, 0x5501},
        {143, 8, 0x5502},
        {151, 4, 0x1234},
        {155, 4, Bits(0.625f)},
        {159, 8, 0x6601},
        {167, 8, 0x6602},
        {175, 4, 85},
        {179, 1, 1},
        {180, 4, Bits(0.875f)},
        {184, 8, 0x7701},
        {192, 8, 0x7702},
        {200, 1, 1},
        {201, 4, Bits(1.25f)},
        {205, 4, 170},
        {209, 4, Bits(1.5f)},
        {213, 4, Bits(0.5f)},
        {217, 4, Bits(2.0f)},
        {221, 4, Bits(0.1f)},
        {225, 4, Bits(0.2f)},
        {229, 4, Bits(0.3f)},
        {233, 8, 0x8801},
        {241, 8, 0x8802},
        {249, 2, 0},
    };
    for (const At& at : table)
    {
        SCOPED_TRACE(at.offset);
        EXPECT_EQ(LittleEndian(b, at.offset, at.size), at.value);
    }
    // The tag's bytes as they stand in a file.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "yhr!");
}

// Reading restores every stored field; the "other" accent factor is not in
// the block and keeps the reader's value.
TEST(RhythmProcessingBlock, RoundTripsAllButTheOtherAccent)
{
    const NewRhythmProcessing source = Distinct();
    NewRhythmProcessing target;
    // 1.75 differs from both the source's 0.3 and the default 1.0, so either a copied or a reset
    // factor would show up.
    target.rg_accent_other_value = 1.75f;
    PBuffer buffer;
    source.Flatten(buffer);
    buffer.SetCursor(0);
    ASSERT_EQ(target.Unflatten(buffer), 0);
    // The cursor must stop right behind the block, so that data following it could be read next.
    EXPECT_EQ(buffer.Cursor(), 251);
    EXPECT_EQ(target.rg_accent_other_value, 1.75f);
    // Comparing the bytes covers all stored fields at once, including the reserved ones and the
    // random states.
    EXPECT_EQ(Bytes(target), Bytes(source));
}

// Foreign tags, other versions and truncated blocks are refused with the
// settings unchanged.
TEST(RhythmProcessingBlock, RefusesDamagedBlocks)
{
    const std::vector<unsigned char> good = Bytes(Distinct());
    const std::vector<unsigned char> before = Bytes(NewRhythmProcessing());
    // Expects -1 and a target that still flattens like fresh defaults. Unflatten therefore may not
    // leave some fields assigned when it finds the damage later in the block.
    auto refused = [&](const std::vector<unsigned char>& bytes)
    {
        NewRhythmProcessing s;
        const int result = Read(s, bytes);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(Bytes(s), before);
    };
    {
        SCOPED_TRACE("version 1");
        std::vector<unsigned char> bytes = good;
        // The version is the four-byte number at offset 4, low byte first, so this turns 0 into 1.
        bytes[4] = 1;
        refused(bytes);
    }
    {
        SCOPED_TRACE("foreign tag");
        std::vector<unsigned char> bytes = good;
        bytes[0] = 'x';
        refused(bytes);
    }
    // Runs through lengths 0 to 250. Even a block that lacks just the last of its two closing zero
    // bytes must be refused.
    for (size_t size = 0; size < good.size(); size++)
    {
        SCOPED_TRACE("truncated to " + std::to_string(size));
        refused(std::vector<unsigned char>(good.begin(), good.begin() + size));
    }
    {
        SCOPED_TRACE("a share that is no number");
        std::vector<unsigned char> bytes = good;
        // Bytes 12 to 15 hold the first share, with the sign and exponent in the highest byte.
        // Setting 15 and 14 to 7F and C0 turns 0.25 into 0x7FC00000, a NaN.
        bytes[15] = 0x7F;
        bytes[14] = 0xC0;
        refused(bytes);
    }
    // The undamaged block must still be accepted; otherwise the refusals above would prove
    // nothing.
    NewRhythmProcessing s;
    EXPECT_EQ(Read(s, good), 0);
}

// Flipped bytes either are refused (settings unchanged) or give settings the
// pass copes with: it ends (and the sanitizer build sees no fault).
TEST(RhythmProcessingBlock, FlippedBytesNeverBreakThePass)
{
    const std::vector<unsigned char> good = Bytes(AllOn());
    const PhraseNoteList rhythm = Rhythm();
    for (size_t offset = 0; offset < good.size(); offset++)
    {
        // 0x80 flips the top bit of a byte and 0xFF inverts all of it. At offset 15, the high byte
        // of a share of 1.0, the first gives -1.0 and the second -4.0, so out-of-range shares are
        // tried as well.
        for (unsigned char mask : {0x80, 0xFF})
        {
            SCOPED_TRACE("offset " + std::to_string(offset) + " mask " + std::to_string(mask));
            std::vector<unsigned char> bytes = good;
            bytes[offset] ^= mask;
            NewRhythmProcessing s;
            const std::vector<unsigned char> before = Bytes(s);
            if (Read(s, bytes) != 0)
            {
                EXPECT_EQ(Bytes(s), before);
                // A refused block leaves only defaults in s, so there is no damaged setting to
                // run.
                continue;
            }
            // Apply changes the list in place, so each trial needs its own copy of the rhythm.
            PhraseNoteList list = rhythm;
            // One changed byte touches only one field and so at most one of the three grid accent
            // factors. The other two stay non-zero, which keeps the accent step on and makes the
            // check below valid.
            s.Apply(list);
            // The accent step always leaves plain velocities.
            for (const PhraseNoteEvent& n : list.events)
                EXPECT_GE(n.velocityLevel, 0);
        }
    }
}

TEST(RhythmProcessing, ResetAndResetNoteCounts)
{
    NewRhythmProcessing s = Distinct();
    s.ResetNoteCounts();
    EXPECT_EQ(s.note_start_offset_to_random_direction_number_of_notes_percent, 0.0f);
    EXPECT_EQ(s.note_start_apply_random_offset_number_of_notes_percent, 0.0f);
    EXPECT_EQ(s.note_end_offset_number_of_notes_percent, 0.0f);
    EXPECT_EQ(s.note_gap_offset_number_of_notes_percent, 0.0f);
    EXPECT_EQ(s.note_gap_set_gaps_number_of_notes_percent, 0.0f);
    EXPECT_EQ(s.note_split_number_of_notes_percent, 0.0f);
    EXPECT_EQ(s.note_join_number_of_notes_percent, 0.0f);
    NewRhythmProcessing expected = Distinct();
    expected.ResetNoteCounts();
    EXPECT_EQ(Bytes(s), Bytes(expected));
    // 85 is not the default grid but the value from Distinct, so a full reset in place of the
    // seven shares would fail here.
    EXPECT_EQ(s.note_split_division_option, 85); // the rest untouched

    s.Reset();
    EXPECT_EQ(Bytes(s), Bytes(NewRhythmProcessing()));
    // The block lacks this factor, so the byte comparison above can't show whether Reset restored
    // it.
    EXPECT_EQ(s.rg_accent_other_value, 1.0f);
}

// With the defaults only the accent step acts: levels become velocities and
// every expression factor 1.0; times stay.
TEST(RhythmProcessing, DefaultsOnlyTurnLevelsIntoVelocities)
{
    PhraseNoteList list(1024);
    const signed char levels[] = {-1, -2, -3, 90, 0, -7};
    for (int i = 0; i < 6; i++)
    {
        // Starts lie 40 ticks off the 128 grid, so a snap or swing that is wrongly active would
        // move them.
        PhraseNoteEvent note(i * 128 + 40, 100, static_cast<short>(60 + i), levels[i]);
        note.expression = 0.5f;
        list.AddEvent(note);
    }
    NewRhythmProcessing().Apply(list);
    // Levels -1, -2 and -3 become 127, 100 and 76, and another negative level such as -7 is
    // treated like -2. Values from 0 up, here 90 and 0, are already velocities and stay.
    const int velocities[] = {127, 100, 76, 90, 0, 100};
    ASSERT_EQ(list.CountEvents(), 6);
    for (int i = 0; i < 6; i++)
    {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& n = list.EventAt(i);
        EXPECT_EQ(n.start, i * 128 + 40);
        EXPECT_EQ(n.length, 100);
        EXPECT_EQ(n.velocityLevel, velocities[i]);
        EXPECT_EQ(n.expression, 1.0f);
    }
}

// Covers the choice of factor by position, the limits of the resulting velocity and the condition
// that switches the step off.
TEST(RhythmProcessing, AccentFactorsByMetricPosition)
{
    NewRhythmProcessing s;
    s.rg_accent_4th_value = 1.2f;
    s.rg_accent_8th_value = 0.9f;
    s.rg_accent_16th_value = 0.6f;
    s.rg_accent_other_value = 0.3f;
    struct Row
    {
        int start;
        int velocity;
    };
    // The position is the start modulo 256, the length of a quarter: 1160 gives 136. Level -2
    // stands for velocity 100, so each expected value is the factor times 100, as 1.2 gives 120.
    // Notes slightly off a grid point still count for it, even just before the next quarter, as
    // 248 shows.
    const Row rows[] = {
        {1032, 120}, // position 8: quarter
        {1016, 120}, // 248: quarter
        {1144, 90},  // 120: eighth
        {1160, 60},  // 136, 136 mod 64 = 8: sixteenth
        {1344, 60},  // 64: sixteenth
        {1312, 30},  // 32: other
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.start);
        PhraseNoteList list(4096);
        list.AddEvent(PhraseNoteEvent(row.start, 16, 60, -2));
        s.NoteAccents(list);
        EXPECT_EQ(list.EventAt(0).velocityLevel, row.velocity);
    }

    struct Factor
    {
        float factor;
        int velocity;
    };
    // Start 0 is a quarter position, so only the quarter factor applies to velocity 100. The
    // product 200 is limited to 127 and -100 to 0; a negative result left in place would read as
    // an accent level again.
    for (const Factor& f : {Factor{2.0f, 127}, Factor{0.5f, 50}, Factor{-1.0f, 0}})
    {
        SCOPED_TRACE(f.factor);
        NewRhythmProcessing one;
        one.rg_accent_4th_value = f.factor;
        PhraseNoteList list(1024);
        list.AddEvent(PhraseNoteEvent(0, 64, 60, 100));
        one.NoteAccents(list);
        EXPECT_EQ(list.EventAt(0).velocityLevel, f.velocity);
    }

    // The three grid factors at 0 switch the step off, whatever "other" is.
    NewRhythmProcessing off;
    // The note at 32 would fall to the "other" factor. With the step off, even the change from
    // level to velocity and the reset of the expression must not happen.
    off.rg_accent_4th_value = off.rg_accent_8th_value = off.rg_accent_16th_value = 0.0f;
    off.rg_accent_other_value = 2.0f;
    PhraseNoteList list(1024);
    PhraseNoteEvent note(32, 64, 60, -3);
    note.expression = 0.25f;
    list.AddEvent(note);
    off.NoteAccents(list);
    EXPECT_EQ(list.EventAt(0).velocityLevel, -3);
    EXPECT_EQ(list.EventAt(0).expression, 0.25f);
}

// A factor of 1.5 on eighths makes dotted pairs: the off-beat eighth moves
// to three sixteenths; straight (1.0) moves nothing.
TEST(RhythmProcessing, SwingMakesDottedPairs)
{
    NewRhythmProcessing s;
    s.swing_division = 128;
    PhraseNoteList straight(1024);
    for (int i = 0; i < 8; i++)
        straight.AddEvent(PhraseNoteEvent(i * 128, 64, 60, 100));
    // The original list stays as the reference, because NoteSwing works in place.
    PhraseNoteList list = straight;
    // swing_dotted_notes still has its default here, so a chosen division alone must not move a
    // note.
    s.NoteSwing(list);
    EXPECT_EQ(Describe(list), Describe(straight));
    s.swing_dotted_notes = 1.5f;
    // The whole pass is run this time; with the other settings at their defaults, swing is the
    // only step that moves starts.
    s.Apply(list);
    // The first note of each pair stays, and the second moves from 128 to 128 * 1.5 = 192 ticks
    // after it, which is 64 later. The note at 384 thus goes to 448.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(list.EventAt(i).start, i % 2 == 0 ? i * 128 : i * 128 + 64) << i;
}

// Humanize draws from a copy of its stored state: the settings never
// change, the same settings repeat the same notes, a new seed gives others.
TEST(RhythmProcessing, PassRepeatsAndLeavesSettingsAlone)
{
    const NewRhythmProcessing s = AllOn();
    const std::vector<unsigned char> settings = Bytes(s);
    PhraseNoteList first = Rhythm();
    PhraseNoteList second = Rhythm();
    s.Apply(first);
    s.Apply(second);
    EXPECT_EQ(Bytes(s), settings);
    EXPECT_EQ(Describe(first), Describe(second));
    // Two empty lists would also compare equal, so the repeat check needs notes that survived the
    // pass.
    EXPECT_FALSE(first.IsEmpty());

    // Only position and velocity are humanized here. Splitting and joining stay off, so the notes
    // can later be matched to the source by index.
    NewRhythmProcessing humanize;
    humanize.rg_humanize_pos_value = 1.0f;
    humanize.rg_humanize_velo_value = 1.0f;
    PhraseNoteList a = Rhythm();
    humanize.Apply(a);
    // Only the random state changes between the two runs, so a difference in the notes must come
    // from the seed.
    humanize.rg_humanize_rnd = {0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};
    PhraseNoteList b = Rhythm();
    humanize.Apply(b);
    EXPECT_NE(Describe(a), Describe(b));
    const PhraseNoteList source = Rhythm();
    // The loop pairs notes by index, which makes sense only if the pass neither added nor dropped
    // one.
    ASSERT_EQ(a.CountEvents(), source.CountEvents());
    for (int i = 0; i < a.CountEvents(); i++)
    {
        // 100 % moves by at most 1/32 either way and velocities by half.
        EXPECT_LE(std::abs(a.EventAt(i).start - source.EventAt(i).start), 39);
        EXPECT_GE(a.EventAt(i).velocityLevel, 0);
    }
}
