// The Markov model's 'MARK' record, its pitch and scale-step conversions,
// pattern formatting and its settings descriptors. Defaults, Reset, the
// pattern parser and copying are covered in MelodyStateTest.cpp.
#include "MarkovState.h"
#include "PBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Little-endian field writer for hand-laid records.
struct Record
{
    // Finished record. Tests compare it with the writer's output or hand it to Read.
    Bytes bytes;
    Record& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    // The multi-byte writers copy the value's own memory, so the fields come out little-endian on
    // a little-endian host. The address of the parameter may be taken because raw copies the bytes
    // before it returns.
    Record& i16(int16_t v) { return raw(&v, 2); }
    Record& i32(int32_t v) { return raw(&v, 4); }
    Record& f32(float v) { return raw(&v, 4); }
    Record& u64(uint64_t v) { return raw(&v, 8); }
    // The copied length includes the terminating zero, so an empty string still takes one byte in
    // the record.
    Record& str(const char* text) { return raw(text, std::strlen(text) + 1); }
    // Appends without padding or alignment and returns the record itself, so a chain of calls lays
    // the fields down in exactly the order it is written.
    Record& raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

// Serializes a model and copies out just the written part of the buffer, since the buffer dies
// with this call. The check is a non-fatal EXPECT because gtest's ASSERT macros need a void
// function.
Bytes Flat(const MarkovState& s)
{
    PBuffer buffer;
    EXPECT_EQ(s.Flatten(buffer), 0);
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Loads bytes into an existing model and passes on the reader's result: 0 when the record was
// taken, -1 when it was refused. What the model held before matters, as some sections of a record
// leave old values in place.
int Read(MarkovState& s, const Bytes& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return s.Unflatten(buffer);
}

// Compares the common part before the sizes, so a missing or widened field is reported by the
// offset where the layouts part and not just as a length mismatch. A failed ASSERT leaves this
// helper only; the calling test goes on.
void ExpectSameBytes(const Bytes& got, const Bytes& want)
{
    const size_t n = got.size() < want.size() ? got.size() : want.size();
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(got[i], want[i]) << "first difference at offset " << i;
    ASSERT_EQ(got.size(), want.size());
}

// Fills the six values that a sub-note stores. group_length, main_offset and sub_notes stay as the
// constructor set them, and a caller building a group sets those itself.
MarkovState::MarkovNote Note(int16_t note, int8_t adjust, int8_t velocity, int32_t length,
                             int32_t distance, int16_t learnt)
{
    MarkovState::MarkovNote n;
    n.note = note;
    n.adjust = adjust;
    n.velocity = velocity;
    n.length = length;
    n.distance = distance;
    n.learnt_pitch = learnt;
    return n;
}

// A learnt model with a group of two sub-notes, a group with an empty
// list, a plain note and a pentatonic scale.
MarkovState LearntModel()
{
    MarkovState s;
    s.longest_chain = 7;
    s.scale_option = 1;
    s.chord_notes_option = 0;
    s.drop_outside_notes = 1;
    s.expectedness = 0.35f;
    s.grouping_threshold = 40;
    // A negative lower bound and an upper bound of 300 show a reader or writer that loses the sign
    // or squeezes the range into one byte.
    s.lowest_note = -3;
    s.highest_note = 300;
    s.biggest_jump_allowed = 9;
    s.allow_repetition = 5;
    s.velocity_equalization = 0;
    s.velocity_rise = -20;
    s.velocity_fall = 17;
    s.matching_scale_note_priority = 0.9f;
    s.matching_rhythm_priority = 0.1f;
    s.matching_movement_priority = 0.6f;
    s.Reset();
    s.SetStructure("A:2 B:4 A:2 C:4");
    s.first_choice = 11;
    // Each byte of the two words is different, so swapped words, swapped bytes or a half-read word
    // would change the comparison.
    s.start_rnd = rnd_context{0x0102030405060708u, 0x1112131415161718u};
    s.source_name = "/songs/tune.mid";
    s.source_tracks = 6;
    s.source_status = -1;

    MarkovState::MarkovNote group = Note(3, -1, 90, 200, 256, 64);
    group.group_length = 120;
    group.main_offset = 16;
    // A non-null list makes the note a group. Its two entries are written inline after the group's
    // own fields, preceded by their count.
    group.sub_notes = new TArray<MarkovState::MarkovNote>();
    group.sub_notes->AddItem(Note(4, 0, -10, 100, 0, 68));
    group.sub_notes->AddItem(Note(-5, 1, 3, 120, 8, 59));
    s.notes.AddItem(group);
    MarkovState::MarkovNote empty = Note(-2, 0, 127, 64, 64, 57);
    // The list exists but holds nothing. In memory this differs from a null pointer, while the
    // record has just a count of 0 for both, so this note does not survive a round trip in the
    // same form.
    empty.sub_notes = new TArray<MarkovState::MarkovNote>();
    s.notes.AddItem(empty);
    // Values at or past the 8-bit limits: note 200 and learnt pitch 1000 need more than a signed
    // byte, and velocity -128 is the lowest a signed byte can hold.
    s.notes.AddItem(Note(200, 2, -128, 512, 512, 1000));
    s.base_note = 48;
    for (int16_t d : {0, 2, 4, 7, 9})
        s.scale.AddItem(d);
    return s;
}

// Equal bytes cover the stored fields. The checks that follow cover what bytes alone may not tell:
// the parsed pattern count, and whether a note has an empty list or none, since both are stored as
// count 0.
void ExpectSameModel(const MarkovState& a, const MarkovState& b)
{
    EXPECT_EQ(Flat(a), Flat(b));
    EXPECT_STREQ(a.structure_pattern_string.String(), b.structure_pattern_string.String());
    EXPECT_EQ(a.pattern_count, b.pattern_count);
    // The counts must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(a.notes.CountItems(), b.notes.CountItems());
    for (int i = 0; i < a.notes.CountItems(); i++)
        EXPECT_EQ(a.notes.ItemAt(i).sub_notes == nullptr, b.notes.ItemAt(i).sub_notes == nullptr)
            << i;
}

} // namespace

TEST(MarkovRecord, RoundTripKeepsEveryStoredField)
{
    const MarkovState original = LearntModel();
    const Bytes bytes = Flat(original);

    MarkovState read;
    // Leftovers from earlier use. The two generation fields must survive the read, while the
    // structure text "Z" must give way to the one in the record.
    read.decisions.AddItem(5);
    read.chain_count = 3;
    read.structure_pattern_string = "Z";
    ASSERT_EQ(Read(read, bytes), 0);
    EXPECT_EQ(read.longest_chain, 7);
    EXPECT_EQ(read.lowest_note, -3);
    EXPECT_EQ(read.highest_note, 300);
    EXPECT_EQ(read.velocity_rise, -20);
    EXPECT_EQ(read.biggest_jump_allowed, 9);
    EXPECT_EQ(read.allow_repetition, 5);
    EXPECT_EQ(read.same_step_weight, original.same_step_weight);
    EXPECT_STREQ(read.structure_pattern_string.String(), "A:2 B:4 A:2 C:4");
    EXPECT_EQ(read.pattern_count, 4);
    // Index 2 is the second "A:2" of the text, so the units were parsed again from the string and
    // repeated letters keep their own entries.
    EXPECT_EQ(read.pattern[2].numerator, 2);
    EXPECT_EQ(read.first_choice, 11);
    EXPECT_EQ(read.start_rnd.s1, 0x1112131415161718u);
    EXPECT_STREQ(read.source_name.String(), "/songs/tune.mid");
    EXPECT_EQ(read.source_status, -1);
    ASSERT_EQ(read.notes.CountItems(), 3);
    const MarkovState::MarkovNote& group = read.notes.ItemAt(0);
    EXPECT_EQ(group.adjust, -1);
    EXPECT_EQ(group.main_offset, 16);
    ASSERT_NE(group.sub_notes, nullptr);
    ASSERT_EQ(group.sub_notes->CountItems(), 2);
    EXPECT_EQ(group.sub_notes->ItemAt(1).note, -5);
    EXPECT_EQ(group.sub_notes->ItemAt(0).velocity, -10);
    // A group with an empty list is stored with count 0 and reads as plain.
    EXPECT_EQ(read.notes.ItemAt(1).sub_notes, nullptr);
    EXPECT_EQ(read.notes.ItemAt(2).sub_notes, nullptr);
    EXPECT_EQ(read.notes.ItemAt(2).velocity, -128);
    EXPECT_EQ(read.base_note, 48);
    EXPECT_EQ(read.scale.CountItems(), 5);
    EXPECT_EQ(read.scale.ItemAt(4), 9);
    // The generation state is left for the next Reset.
    EXPECT_EQ(read.decisions.CountItems(), 1);
    EXPECT_EQ(read.chain_count, 3);

    // Writing the model again gives the same bytes even though the empty group came back as a
    // plain note, because both forms write a sub-note count of 0.
    ExpectSameBytes(Flat(read), bytes);
}

// The layout field by field, for a small model: widths, order, widening of
// the 16-bit members and the sub-note fields.
TEST(MarkovRecord, WritesVersionTwoLayout)
{
    // Fields not set here are expected at their default values below, for example 4 for
    // longest_chain and 84 for highest_note. A changed default therefore fails this test just as a
    // changed layout does.
    MarkovState s;
    s.matching_scale_note_priority = 0.75f;
    s.Reset();
    s.SetStructure("A4");
    s.first_choice = -1;
    s.start_rnd = rnd_context{1, 2};
    s.lowest_note = -2;
    // Small negative values make the widening visible: note -1 must become four bytes of 0xFF,
    // whereas adjust -2 stays a single 0xFE.
    MarkovState::MarkovNote group = Note(-1, -2, 100, 10, 20, 61);
    group.group_length = 30;
    group.main_offset = 5;
    group.sub_notes = new TArray<MarkovState::MarkovNote>();
    // A sub-note takes 18 bytes: 4 for the note, 1 each for adjust and velocity, and 4 each for
    // length, distance and learnt pitch. It has no group fields and no count of its own, so groups
    // do not nest in the record.
    group.sub_notes->AddItem(Note(7, 0, -1, 40, 50, 68));
    s.notes.AddItem(group);
    s.base_note = 60;
    s.scale.AddItem(0);
    s.scale.AddItem(5);

    Record r;
    r.i32(0x4D41524B) // 'MARK', bytes "KRAM"
        .u8(2)        // version
        .i32(4)       // longest_chain
        .u8(2)        // scale_option
        .u8(1)        // chord_notes_option
        .u8(0)        // drop_outside_notes
        .f32(0.8f)    // expectedness
        .i32(32)      // grouping_threshold
        .i32(-2)      // lowest_note widened with sign
        .i32(84)      // highest_note
        .u8(1)        // velocity_equalization
        .u8(30)       // velocity_rise
        .u8(5)        // velocity_fall
        .f32(0.5f)    // same_step_weight (from priority 0.75)
        .f32(0.75f)   // matching_scale_note_priority
        .f32(0.75f)   // matching_rhythm_priority
        .f32(0.5f)    // matching_movement_priority
        .i16(12)      // biggest_jump_allowed
        .i16(0)       // allow_repetition
        .u8(1)        // structure flag
        .str("A4")    // structure_pattern_string
        .u8(1)        // source flag
        .i32(-1)      // first_choice
        .u64(1)       // start_rnd s0
        .u64(2)       // start_rnd s1
        .str("")      // source_name
        .i32(0)       // source_tracks
        .i32(0)       // source_status
        .i32(1)       // note count
        .i32(-1)      // note widened with sign
        .u8(0xFE)     // adjust -2
        .u8(100)      // velocity
        .i32(10)      // length
        .i32(20)      // distance
        .i32(61)      // learnt_pitch
        .i32(30)      // group_length
        .i32(5)       // main_offset
        .i32(1)       // sub-note count
        .i32(7)       // sub-note: note
        .u8(0)        // adjust
        .u8(0xFF)     // velocity -1
        .i32(40)      // length
        .i32(50)      // distance
        .i32(68)      // learnt_pitch
        .i16(60)      // base_note
        .i32(2)       // scale count
        .i16(0)
        .i16(5);
    ExpectSameBytes(Flat(s), r.bytes);
    // Spells out the byte order of the tag: the lowest byte, 0x4B or 'K', comes first in the file.
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.begin() + 4), "KRAM");
}

TEST(MarkovRecord, VersionOneAndOptionalSections)
{
    // Version 1 without fields 18 and 19, a structure flag of 0 and a source
    // flag of 0; then note and scale counts.
    Record r;
    // Tag and version, then the settings up to highest_note. The next line goes on with the
    // velocity settings 0, 10 and 20 and four floats, and there the version 1 settings end.
    r.i32(0x4D41524B).u8(1).i32(6).u8(0).u8(1).u8(1).f32(0.25f).i32(16).i32(30).i32(90);
    r.u8(0).u8(10).u8(20).f32(0.0f).f32(0.4f).f32(0.3f).f32(0.2f);
    r.u8(0);                 // structure flag: keep the model's text
    r.u8(0);                 // source flag: forget the source
    r.i32(0).i16(62).i32(0); // no notes, base note, no scale

    // Starting from a filled model tells three outcomes apart: values replaced by the record,
    // values kept, and values put back to a default.
    MarkovState s = LearntModel();
    // Neither value equals the expected default, so 12 and 0 below must have been set by the
    // reader for the two fields version 1 lacks, and cannot be leftovers.
    s.biggest_jump_allowed = 3;
    s.allow_repetition = 15;
    ASSERT_EQ(Read(s, r.bytes), 0);
    EXPECT_EQ(s.biggest_jump_allowed, 12);
    EXPECT_EQ(s.allow_repetition, 0);
    EXPECT_EQ(s.longest_chain, 6);
    EXPECT_EQ(s.grouping_threshold, 16);
    EXPECT_EQ(s.highest_note, 90);
    EXPECT_EQ(s.velocity_fall, 20);
    EXPECT_EQ(s.matching_movement_priority, 0.2f);
    EXPECT_STREQ(s.structure_pattern_string.String(), "A:2 B:4 A:2 C:4");
    EXPECT_EQ(s.pattern_count, 4);
    EXPECT_EQ(s.first_choice, -1);
    EXPECT_STREQ(s.source_name.String(), "");
    EXPECT_EQ(s.source_tracks, 0);
    EXPECT_EQ(s.source_status, 0);
    // Without a source section the start state is neither kept nor zeroed: it must be non-zero as
    // a whole, and its first word must differ from the one LearntModel set.
    EXPECT_NE(s.start_rnd.s0 | s.start_rnd.s1, 0u);
    EXPECT_NE(s.start_rnd.s0, 0x0102030405060708u);
    EXPECT_EQ(s.notes.CountItems(), 0);
    EXPECT_EQ(s.base_note, 62);
    EXPECT_EQ(s.scale.CountItems(), 0);
}

TEST(MarkovRecord, RefusesAndLeavesModelUnchanged)
{
    // The valid record from which most bad cases are made by changing one spot, so a refusal can
    // be traced to that spot.
    const Bytes good = Flat(LearntModel());
    Record header;
    header.i32(0x4D41524B);
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // The first five entries have a fixed order, because the version byte is patched afterwards by
    // index 3 and 4. Dropping the first byte of the good record shifts the tag, which then no
    // longer matches.
    std::vector<Case> cases = {
        {"empty", {}},
        {"tag only", header.bytes},
        {"other tag", Bytes(good.begin() + 1, good.end())},
        {"version 0", good},
        {"version 3", good},
    };
    // Offset 4 is the version byte, right after the four tag bytes. 0 and 3 lie just outside the
    // accepted versions 1 and 2.
    cases[3].bytes[4] = 0;
    cases[4].bytes[4] = 3;

    // Counts: the note count sits after the source section; corrupt it and
    // the sub-note and scale counts that follow.
    MarkovState probe = LearntModel();
    probe.notes.MakeEmpty();
    probe.scale.MakeEmpty();
    // With notes and scale emptied, the record ends in a 4-byte note count, a 2-byte base note and
    // a 4-byte scale count. Stepping back over these 10 bytes gives the offset of the note count,
    // which is the same in the full record because everything before it is unchanged.
    const size_t noteCountAt = Flat(probe).size() - 2 - 4 - 4;
    // Skips the note count and the 26 fixed bytes of the first note: 4 + 1 + 1 for note, adjust
    // and velocity, then five 4-byte fields from length to main_offset. The group's sub-note count
    // follows.
    const size_t subCountAt = noteCountAt + 4 + 26;
    // Counted from the end: five degrees of 2 bytes each, with their 4-byte count before them.
    const size_t scaleCountAt = good.size() - 5 * 2 - 4;
    // Returns a changed copy, so the cases do not build on each other. memcpy is used because
    // these offsets need not be aligned for an int32_t.
    const auto withInt = [&good](size_t at, int32_t v)
    {
        Bytes b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    cases.push_back({"negative note count", withInt(noteCountAt, -1)});
    // One more than the real 3. After the third note 16 bytes are left, and even a note without
    // sub-notes needs 30.
    cases.push_back({"note count past the end", withInt(noteCountAt, 4)});
    cases.push_back({"huge note count", withInt(noteCountAt, 0x7FFFFFFF)});
    cases.push_back({"negative sub-note count", withInt(subCountAt, -2)});
    // 1 << 28 sub-notes of 18 bytes come to more than 4 GB, so the size does not fit in 32 bits
    // and the count has to be checked without wrapping.
    cases.push_back({"huge sub-note count", withInt(subCountAt, 1 << 28)});
    // Six degrees need 12 bytes, but 10 are left.
    cases.push_back({"scale count past the end", withInt(scaleCountAt, 6)});
    cases.push_back({"negative scale count", withInt(scaleCountAt, -1)});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarkovState s = LearntModel();
        // The model otherwise equals the one the record was made from, so a reader that stored
        // fields before refusing would go unnoticed. The different source name makes such a
        // partial load visible.
        s.source_name = "kept";
        const MarkovState before = s;
        EXPECT_EQ(Read(s, c.bytes), -1);
        ExpectSameModel(s, before);
    }
    // The counts located above are the ones the writer put there.
    int32_t v = 0;
    // Guards the offset arithmetic. If the layout changed, the cases above could corrupt some
    // other field and still be refused, proving nothing about counts.
    std::memcpy(&v, &good[noteCountAt], 4);
    EXPECT_EQ(v, 3);
    std::memcpy(&v, &good[subCountAt], 4);
    EXPECT_EQ(v, 2);
    std::memcpy(&v, &good[scaleCountAt], 4);
    EXPECT_EQ(v, 5);
}

// Every prefix either reads (fields past the cut as 0) or is refused with
// the model unchanged; a cut inside the notes or the scale degrees is a
// count the bytes cannot hold.
TEST(MarkovRecord, CutAtEveryByte)
{
    const MarkovState original = LearntModel();
    const Bytes good = Flat(original);
    MarkovState probe = original;
    probe.notes.MakeEmpty();
    probe.scale.MakeEmpty();
    // First byte after the note count: the same 10-byte tail as in the previous test, plus 4 to
    // step over the count itself.
    const size_t notesAt = Flat(probe).size() - 2 - 4 - 4 + 4;
    // Offset of the base note, found by going back over five degrees, the scale count and the base
    // note. Between notesAt and here lie the bytes of the three notes.
    const size_t notesEnd = good.size() - 2 - 4 - 5 * 2;
    const size_t degreesAt = good.size() - 5 * 2;

    for (size_t cut = 0; cut < good.size(); cut++)
    {
        SCOPED_TRACE(cut);
        MarkovState s = original;
        s.source_name = "before";
        const MarkovState before = s;
        const int result = Read(s, Bytes(good.begin(), good.begin() + cut));
        // Three refused ranges: no complete tag and version, a note count of 3 without all its
        // notes, and a scale count of 5 without all its degrees. Cuts between these ranges fall in
        // plain fields or inside a count.
        const bool refused = cut < 5 || (cut >= notesAt && cut < notesEnd) || cut >= degreesAt;
        if (refused)
        {
            ASSERT_EQ(result, -1);
            ExpectSameModel(s, before);
            continue;
        }
        ASSERT_EQ(result, 0);
        // A count that is itself cut reads as 0 and not as its surviving low bytes, so a cut
        // before notesAt gives no notes. The scale is empty in each accepted case, because a
        // complete scale count would already demand its degrees.
        EXPECT_EQ(s.notes.CountItems(), cut < notesAt ? 0 : 3);
        EXPECT_EQ(s.scale.CountItems(), 0);
        // What was read writes and reads back the same.
        MarkovState again;
        // A fresh model is enough here, since the record written from the accepted model is
        // complete and no longer depends on what was loaded before.
        ASSERT_EQ(Read(again, Flat(s)), 0);
        EXPECT_EQ(Flat(again), Flat(s));
    }
    // A cut right after the version reads every field as 0.
    MarkovState zeros;
    ASSERT_EQ(Read(zeros, Bytes(good.begin(), good.begin() + 5)), 0);
    EXPECT_EQ(zeros.longest_chain, 0);
    EXPECT_EQ(zeros.lowest_note, 0);
    EXPECT_EQ(zeros.base_note, 0);
    // Not a stored zero: the missing source flag reads as 0, which forgets the source and puts
    // first_choice back to -1.
    EXPECT_EQ(zeros.first_choice, -1);
}

TEST(MarkovRecord, FlippedBytesNeverFault)
{
    const Bytes good = Flat(LearntModel());
    for (size_t i = 0; i < good.size(); i++)
    {
        // Three kinds of damage for each byte: all bits, the top bit, which turns a small count
        // negative or huge, and the lowest bit, which shifts a value by one.
        for (uint8_t flip : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}})
        {
            SCOPED_TRACE(i);
            Bytes bad = good;
            bad[i] ^= flip;
            MarkovState s;
            // A refusal is a fine outcome. Many flips merely change a value and are accepted, and
            // those go on to the checks below.
            if (Read(s, bad) != 0)
                continue;
            const Bytes once = Flat(s);
            MarkovState again;
            ASSERT_EQ(Read(again, once), 0);
            // The comparison is with the rewritten record and not with the damaged one, since the
            // reader may normalize what it accepts. After one pass the form must be stable.
            ExpectSameBytes(Flat(again), once);
        }
    }
}

TEST(MarkovState, ScaleStepConversions)
{
    MarkovState s;
    s.base_note = 48;
    for (int16_t d : {0, 2, 4, 5, 7, 9, 11})
        s.scale.AddItem(d);
    struct StepCase
    {
        int step;
        int adjust;
        int pitch;
    };
    // Steps split into octave and degree by rounding down, also below the base. Step -8 on seven
    // degrees is octave -2, degree 6: 48 - 24 + 11 = 35. Step 9 with adjust 1 is octave 1, degree
    // 2: 48 + 12 + 4 + 1 = 65.
    for (const StepCase& c : std::vector<StepCase>{
             {-1, 0, 47}, {7, 0, 60}, {0, 0, 48}, {-8, 0, 35}, {9, 1, 65}, {-7, -1, 35}})
    {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(s.GetAbsoluteNoteFromScaleNote(static_cast<int16_t>(c.step),
                                                 static_cast<int8_t>(c.adjust)),
                  c.pitch);
    }
    EXPECT_EQ(s.GetScaleNoteFromAbsoluteNote(47), -1);
    EXPECT_EQ(s.GetScaleNoteFromAbsoluteNote(60), 7);
    EXPECT_EQ(s.GetScaleNoteFromAbsoluteNote(35), -8);
    // 41 lies 7 below the base, which wraps to 5 within the octave, and 5 is the scale entry at
    // index 3. 61 wraps to 1, which the scale does not contain.
    EXPECT_EQ(s.GetScaleDegreeFromAbsoluteNote(36 + 5), 3);
    EXPECT_EQ(s.GetScaleDegreeFromAbsoluteNote(61), -1);
    // Outside the scale the degree counts as -1 within the octave.
    EXPECT_EQ(s.GetScaleNoteFromAbsoluteNote(61), 6);
    // The distance is the second pitch's step minus the first's, so it is signed: 7 - 0 = 7 going
    // up, and -1 - 7 = -8 going down.
    EXPECT_EQ(s.GetScaleNoteDistance(48, 60), 7);
    EXPECT_EQ(s.GetScaleNoteDistance(60, 47), -8);

    // Nearest scale pitch: the pitch itself, above, below, then a search
    // where the lower one wins only when strictly nearer.
    struct NearCase
    {
        std::vector<int16_t> scale;
        int pitch;
        int step;
        int adjust;
    };
    // The adjustment is the pitch minus the chosen scale pitch. For 61 the neighbour above is
    // tried first: 62 is step 8, and 61 - 62 = -1, although 60 is just as near. With the
    // single-note scale, 54 lies 6 from both 48 and 60, and the upper one gives step 1.
    const std::vector<NearCase> near = {
        {{0, 2, 4, 5, 7, 9, 11}, 60, 7, 0},
        {{0, 2, 4, 5, 7, 9, 11}, 61, 8, -1},
        {{0, 7}, 50, 0, 2},     // 48 is nearer than 55
        {{0, 4, 7}, 50, 1, -2}, // 48 and 52 equally near: the upper one
        {{0, 4, 7}, 49, 0, 1},  // 49 - 1 = 48 lies in the scale
        {{0, 7}, 52, 1, -3},    // 55 is nearer than 48
        {{0, 6}, 51, 1, -3},    // 48 and 54 equally near: the upper one
        {{0}, 54, 1, -6},
        {{}, 60, 0, 0}, // no scale pitch at all
    };
    for (const NearCase& c : near)
    {
        SCOPED_TRACE(c.pitch);
        MarkovState m;
        m.base_note = 48;
        for (int16_t d : c.scale)
            m.scale.AddItem(d);
        // 99 is not expected in any row, so the function has to write the adjustment itself, even
        // when the scale is empty and the answer is 0.
        int8_t adjust = 99;
        EXPECT_EQ(m.ConvertAbsoluteToMarkovScaleRelative(static_cast<int16_t>(c.pitch), &adjust),
                  c.step);
        EXPECT_EQ(adjust, c.adjust);
    }
}

TEST(MarkovState, StructureFormattingAndUnits)
{
    MarkovState::rep_pattern units[MarkovState::kUnitSlots];
    MarkovState::StringToStructure("A:2 B:4 A:2 C:4", units);
    EXPECT_STREQ(MarkovState::StructureToString(units).String(), "A:2/4 B:4/4 A:2/4 C:4/4");
    // The same array is parsed into again, so an empty text must also end the list and not leave
    // the four earlier units visible.
    MarkovState::StringToStructure("", units);
    EXPECT_STREQ(MarkovState::StructureToString(units).String(), "");

    MarkovState s;
    // Units are letter index, numerator and denominator, and a numerator of 0 ends the list. The
    // end marker is copied but not counted, so pattern_count is 2. A missing denominator in a
    // text, as in "A:2", counts as 4.
    const MarkovState::rep_pattern two[] = {{0, 4, 4}, {1, 3, 8}, {0, 0, 0}};
    s.SetStructure(two);
    EXPECT_EQ(s.pattern_count, 2);
    EXPECT_EQ(s.pattern[1].denominator, 8);
    EXPECT_EQ(s.pattern[2].numerator, 0);
    EXPECT_STREQ(MarkovState::StructureToString(s.pattern).String(), "A:4/4 B:3/8");

    // The comparison goes by start alone: 30 against -5 gives 1, the reverse gives -1, and equal
    // starts give 0.
    MarkovState::MarkovNote notes[3];
    notes[0].start = 30;
    notes[1].start = -5;
    notes[2].start = 30;
    EXPECT_EQ(markov_compare_function(&notes[0], &notes[1]), 1);
    EXPECT_EQ(markov_compare_function(&notes[1], &notes[0]), -1);
    EXPECT_EQ(markov_compare_function(&notes[0], &notes[2]), 0);
}

TEST(MarkovState, SettingsDescriptors)
{
    struct Case
    {
        // A reference suffices because each descriptor is built once and outlives the table.
        const UIspec& ui;
        uint8_t kind;
        const char* label;
        float divider;
        int items;
    };
    // In this table the four mutator descriptors have a divider of -1 and a short label, the
    // others -2. Only the menu kinds have items; for the rest the count must be 0.
    const Case cases[] = {
        {MarkovState::config_longest_chain_ui(), UIspec::kValueSelector,
         "Longest continuous chain:", -2.0f, 0},
        {MarkovState::config_scale_option_ui(), UIspec::kMenu, "Scale option:", -2.0f, 3},
        {MarkovState::config_chord_notes_option_ui(), UIspec::kMenu, "Chord notes:", -2.0f, 2},
        {MarkovState::config_expectedness_ui(), UIspec::kSlider, "Expectedness:", -2.0f, 0},
        {MarkovState::config_expectedness_mutator_ui(), UIspec::kValueSelector,
         "Expectedness:", -1.0f, 0},
        {MarkovState::config_lowest_note_ui(), UIspec::kMIDINoteRange, "Note range:", -2.0f, 0},
        {MarkovState::config_biggest_jump_allowed_ui(), UIspec::kValueSelector,
         "Biggest leap allowed:", -2.0f, 0},
        {MarkovState::config_allow_repetition_ui(), UIspec::kMenuMask,
         "Repetitions allowed:", -2.0f, 4},
        {MarkovState::config_velocity_equalization_ui(), UIspec::kCheckbox,
         "Velocity equalization:", -2.0f, 0},
        {MarkovState::config_matching_scale_note_priority_ui(), UIspec::kSlider,
         "Matching scale note priority:", -2.0f, 0},
        {MarkovState::config_matching_scale_note_priority_mutator_ui(), UIspec::kValueSelector,
         "Matching scale note:", -1.0f, 0},
        {MarkovState::config_matching_rhythm_priority_ui(), UIspec::kSlider,
         "Matching rhythm priority:", -2.0f, 0},
        {MarkovState::config_matching_rhythm_priority_mutator_ui(), UIspec::kValueSelector,
         "Matching rhythm:", -1.0f, 0},
        {MarkovState::config_matching_movement_priority_ui(), UIspec::kSlider,
         "Matching melody priority:", -2.0f, 0},
        {MarkovState::config_matching_movement_priority_mutator_ui(), UIspec::kValueSelector,
         "Matching melody:", -1.0f, 0},
        {MarkovState::config_structure_pattern_string_ui(), UIspec::kMenu, "Structure:", -2.0f, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.ui.kind, c.kind);
        EXPECT_STREQ(c.ui.label.String(), c.label);
        EXPECT_EQ(c.ui.divider, c.divider);
        EXPECT_EQ(c.ui.CountItems(), c.items);
        EXPECT_GT(c.ui.tooltip.Length(), 0);
    }
    // Built once: every call gives the same descriptor.
    EXPECT_EQ(&MarkovState::config_structure_pattern_string_ui(),
              &MarkovState::config_structure_pattern_string_ui());

    // Whole-number controls are checked through the integer member of numbers, the percentage ones
    // through real.
    const UIspec& chain = MarkovState::config_longest_chain_ui();
    EXPECT_STREQ(chain.format.String(), "%d");
    EXPECT_EQ(chain.numbers[0].integer, 1);
    EXPECT_EQ(chain.numbers[1].integer, 20);
    EXPECT_STREQ(chain.left_text.String(), "");
    EXPECT_STREQ(chain.tooltip.String(),
                 "Longest continuous chain of notes from the original sequence");

    const UIspec& slider = MarkovState::config_expectedness_ui();
    EXPECT_STREQ(slider.format.String(), "%0F %%");
    EXPECT_EQ(slider.numbers[1].real, 1.0);
    EXPECT_EQ(slider.numbers[2].real, 0.0);
    EXPECT_STREQ(slider.left_text.String(), "Low");
    EXPECT_STREQ(slider.right_text.String(), "High");
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix. The rest of the tooltip is left unchecked.
    EXPECT_EQ(
        std::string(slider.tooltip.String()).rfind("The expectedness of the Markov chain. \n0%", 0),
        0u);

    const UIspec& mutator = MarkovState::config_matching_rhythm_priority_mutator_ui();
    EXPECT_STREQ(mutator.format.String(), "%.0p");
    // The comparison is exact, so the literal has to be a float: 0.01f and the double 0.01 are
    // different values.
    EXPECT_EQ(mutator.numbers[2].real, 0.01f);
    EXPECT_STREQ(mutator.left_text.String(), "%");
    EXPECT_EQ(MarkovState::config_expectedness_mutator_ui().numbers[3].real, 0.1f);

    const UIspec& range = MarkovState::config_lowest_note_ui();
    EXPECT_EQ(range.numbers[0].integer, 0);
    EXPECT_EQ(range.numbers[1].integer, 127);
    EXPECT_EQ(range.numbers[2].integer, 12);
    EXPECT_STREQ(range.tooltip.String(), "Allowed note range to generate");

    const UIspec& jump = MarkovState::config_biggest_jump_allowed_ui();
    EXPECT_EQ(jump.numbers[0].integer, 4);
    EXPECT_EQ(jump.numbers[1].integer, 24);
    EXPECT_STREQ(jump.left_text.String(), "semitones");

    const UIspec& repetition = MarkovState::config_allow_repetition_ui();
    EXPECT_STREQ(repetition.items.ItemAt(3).label.String(), "Allow ABCAB > C");
    // The menu is a mask, and the item at index 3 carries the value of bit 3.
    EXPECT_EQ(repetition.items.ItemAt(3).value, 8);
    EXPECT_NE(std::string(repetition.tooltip.String()).find("can be enabled an disabled.\n"),
              std::string::npos);

    const UIspec& structure = MarkovState::config_structure_pattern_string_ui();
    // Labels and stored texts run in parallel by index, and the loop bound must match the item
    // count of 8 in the table above. "None" stores an empty pattern, and the last entry stores the
    // formula offered as a custom start.
    const char* const labels[] = {"None",
                                  "A:4/4...",
                                  "A:6/4...",
                                  "A:8/4...",
                                  "A:4/4 A:4/4 B:4/4 B:4/4...",
                                  "A:4/4 A:4/4 B:4/4 A:4/4...",
                                  "-",
                                  "!Custom formula|Custom formula (%s)|Enter formula:"};
    const char* const texts[] = {"",
                                 "A:4/4",
                                 "A:6/4",
                                 "A:8/4",
                                 "A:4/4 A:4/4 B:4/4 B:4/4",
                                 "A:4/4 A:4/4 B:4/4 A:4/4",
                                 "-",
                                 "A:2 B:4 A:2 C:4"};
    for (int i = 0; i < 8; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(structure.items.ItemAt(i).label.String(), labels[i]);
        EXPECT_EQ(structure.items.ItemAt(i).tag, UIspec::kTextItem);
        EXPECT_STREQ(structure.items.ItemAt(i).TextValue(), texts[i]);
    }
    EXPECT_EQ(std::string(structure.tooltip.String()).rfind("[m]Structure[/m]\n\n", 0), 0u);
}
