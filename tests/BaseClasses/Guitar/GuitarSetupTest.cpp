// guitar_tuning and guitar_setup: look-ups, dumps, the built-in tunings and
// the 'GUIT' record.
#include "GuitarSetup.h"
#include "BasicChord.h"
#include "PBuffer.h"
#include "TestSupport.h"
#include "UIspec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using cantivo_test::ProcessResult;
using cantivo_test::RunPython;

namespace
{

using Bytes = std::vector<unsigned char>;

// Returns a copy of just the bytes Flatten wrote, so the result outlives the local buffer and its
// size is the exact record length.
Bytes Flat(const guitar_setup& setup)
{
    PBuffer buffer;
    setup.Flatten(buffer);
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Hands back Unflatten's result unchanged, and through cursor, when one is given, where reading
// stopped. The position is reported for failed reads too, which is how MalformedRecords tells one
// rejection from another.
int Read(guitar_setup& setup, const Bytes& bytes, int* cursor = nullptr)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int result = setup.Unflatten(buffer);
    if (cursor != nullptr)
        *cursor = buffer.Cursor();
    return result;
}

// Every byte the record stores, plus the unstored name and sorting.
bool SameSetup(const guitar_setup& a, const guitar_setup& b)
{
    // memcmp covers the whole notes array, so entries beyond string_count must match too. Tests
    // that read a shorter record have to bring those entries into line before comparing.
    return a.name == b.name && a.string_count == b.string_count &&
           std::memcmp(a.notes, b.notes, sizeof(a.notes)) == 0 && a.capo == b.capo &&
           a.from_fret == b.from_fret && a.to_fret == b.to_fret &&
           a.max_frets_strech == b.max_frets_strech &&
           a.max_fingers_needed == b.max_fingers_needed && a.sorting == b.sorting &&
           a.minimum_note_count == b.minimum_note_count &&
           a.minimum_interval == b.minimum_interval &&
           a.ui_update_master_track == b.ui_update_master_track;
}

// The byte positions matter, because MalformedRecords edits and cuts this record by index: the
// version is at 4, the count at 5, the notes at 6 to 11, the capo at 12 and the reserved bytes at
// 20 to 25, 26 bytes in all.
const Bytes kDefaultRecord = {
    0x54, 0x49, 0x55, 0x47,             // tag 'GUIT', little-endian
    0x01,                               // version
    0x06,                               // string count
    40,   45,   50,   55,   59,   64,   // open strings
    0x00,                               // capo
    0x00,                               // from fret
    24,                                 // to fret
    3,                                  // max frets stretch
    4,                                  // max fingers needed
    3,                                  // minimum note count
    2,                                  // minimum interval
    1,                                  // update master track
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // reserved
};

// Each number stored here differs from the one in kDefaultRecord, so a field that a read or copy
// forgets shows up as a mismatch. A new field in guitar_setup needs such a value here and a line
// in SameSetup.
guitar_setup Other()
{
    guitar_setup s;
    s.name = "Mine";
    s.sorting = static_cast<guitar_fingering_sorting>(3);
    s.string_count = 4;
    // Fills the entries beyond the four strings in use as well: notes[4] is 24 and notes[11] is
    // 31. Those marks reveal a read that writes past the record's string count.
    for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
        s.notes[i] = static_cast<signed char>(20 + i);
    s.capo = 2;
    s.from_fret = 5;
    s.to_fret = 12;
    s.max_frets_strech = 5;
    s.max_fingers_needed = 2;
    s.minimum_note_count = 4;
    s.minimum_interval = 1;
    s.ui_update_master_track = 0;
    return s;
}

} // namespace

TEST(GuitarSetup, DefaultsWriteTheStandardRecordAndReadBack)
{
    const guitar_setup defaults;
    EXPECT_TRUE(defaults.name.Length() == 0);
    EXPECT_EQ(sort_by_lowest_fret, defaults.sorting);
    // Holds only while no earlier test in the same process has changed the global set-up.
    EXPECT_TRUE(SameSetup(defaults, global_guitar_setup));
    ASSERT_EQ(kDefaultRecord, Flat(defaults));

    // Starting from values unlike the defaults proves that the numbers compared below came from
    // the record and were not there already.
    guitar_setup s = Other();
    int cursor = 0;
    ASSERT_EQ(0, Read(s, kDefaultRecord, &cursor));
    // The six reserved bytes are consumed as well, which leaves the cursor at the end of the
    // record.
    EXPECT_EQ(26, cursor);
    guitar_setup expected = defaults;
    expected.name = "Mine"; // not stored: kept
    expected.sorting = static_cast<guitar_fingering_sorting>(3);
    for (int i = 6; i < guitar_tuning::kMaxStrings; i++)
        expected.notes[i] = static_cast<signed char>(20 + i); // beyond the count: untouched
    EXPECT_TRUE(SameSetup(expected, s));
}

TEST(GuitarSetup, RoundTripsEveryStringCount)
{
    // The cases cover a negative count, no strings, part of the array and the full array. For -3
    // the count byte itself must survive the trip although no notes go with it.
    for (int n : {-3, 0, 1, 4, 12})
    {
        SCOPED_TRACE(n);
        guitar_setup written = Other();
        written.string_count = static_cast<signed char>(n);
        const Bytes record = Flat(written);
        // The fixed part is 20 bytes: 4 for the tag, 1 for the version, 1 for the count, 8 for the
        // settings and 6 reserved. Four strings make 24, while 0 and -3 both give 20.
        EXPECT_EQ(20u + (n > 0 ? n : 0), record.size());
        guitar_setup read;
        // Name and sorting are not in the record, so they are set by hand to let SameSetup look at
        // the stored fields.
        read.name = "Mine";
        read.sorting = written.sorting;
        ASSERT_EQ(0, Read(read, record));
        // The tail is copied from the written set-up because the fresh one holds other values
        // there. With n = 4, eight entries from index 4 are copied; with 0 or -3, the whole array.
        if (n < 12) // entries beyond the count are not stored
            std::memcpy(read.notes + (n > 0 ? n : 0), written.notes + (n > 0 ? n : 0),
                        guitar_tuning::kMaxStrings - (n > 0 ? n : 0));
        EXPECT_TRUE(SameSetup(written, read));
    }
}

TEST(GuitarSetup, CopiesAreIndependent)
{
    // Covers both the copy constructor and assignment. Changing the copy's name and first note
    // must leave the original at "Mine" and 20, so neither member may be shared between set-ups.
    guitar_setup a = Other();
    guitar_setup b = a;
    b.name += " copy";
    b.notes[0] = 99;
    guitar_setup c;
    c = b;
    EXPECT_STREQ("Mine", a.name.String());
    EXPECT_EQ(20, a.notes[0]);
    EXPECT_TRUE(SameSetup(b, c));
}

TEST(GuitarSetup, MalformedRecords)
{
    // Builds a variant of the default record. Edits are made before the resize, so their positions
    // must lie within the 26 bytes even when the result is shorter.
    auto with = [](std::initializer_list<std::pair<int, unsigned char>> edits, size_t size = 26)
    {
        Bytes b = kDefaultRecord;
        for (auto [at, value] : edits)
            b[at] = value;
        b.resize(size);
        return b;
    };
    // The expected cursor shows which check turned the record down: 4 means the tag, 5 the version
    // and 6 the string count.
    struct Case
    {
        const char* what;
        Bytes bytes;
        int result;
        int cursor;
    };
    // A missing tail is not an error, but missing notes are. Cut to 9 bytes, the record has 3 left
    // after the count for 6 strings and fails at 6; cut to 12 it has all its notes and reads.
    // Three bytes cannot fill the tag, so the cursor stays at 0.
    const Case cases[] = {
        {"empty", {}, -1, 0},
        {"three bytes", with({}, 3), -1, 0},
        {"tag only", with({}, 4), -1, 4},
        {"wrong tag", with({{0, 'X'}}), -1, 4},
        {"version 0", with({{4, 0}}), -1, 5},
        {"version 2", with({{4, 2}}), -1, 5},
        {"thirteen strings", with({{5, 13}}), -1, 6},
        {"count past the end", with({}, 9), -1, 6},
        {"count 127", with({{5, 127}}), -1, 6},
        {"cut after the version", with({}, 5), 0, 5},
        {"cut after the notes", with({}, 12), 0, 12},
        {"cut in the reserved bytes", with({}, 23), 0, 23},
        {"well formed", kDefaultRecord, 0, 26},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        guitar_setup s = Other();
        int cursor = -1;
        EXPECT_EQ(c.result, Read(s, c.bytes, &cursor));
        EXPECT_EQ(c.cursor, cursor);
        // A failed read must be all or nothing: the target keeps its old values, including those
        // of fields that come before the bad byte.
        if (c.result != 0)
        {
            EXPECT_TRUE(SameSetup(Other(), s));
        }
    }

    // A record cut after the version still reads: every field 0.
    guitar_setup s = Other();
    // Other() has 4 strings and a last fret of 12, so the zeros show that absent fields are
    // overwritten and neither keep their old value nor fall back to the defaults.
    ASSERT_EQ(0, Read(s, with({}, 5)));
    EXPECT_EQ(0, s.string_count);
    EXPECT_EQ(0, s.to_fret);
    EXPECT_EQ(0, s.ui_update_master_track);
    EXPECT_STREQ("Mine", s.name.String());
}

// Every truncation and every single-byte change of a 12-string record either
// fails leaving the set-up as it was or reads a set-up within the model;
// the sanitizer build proves no read strays.
TEST(GuitarSetup, TruncationsAndByteFlipsStayInBounds)
{
    // With all twelve strings in use the record is 32 bytes, and no note entry is left out of the
    // changes below.
    guitar_setup big = Other();
    big.string_count = 12;
    const Bytes record = Flat(big);
    // Shared by both loops: whatever the bytes, the cursor stays within them, the result is 0 or
    // -1, and a failure changes nothing.
    auto check = [](const Bytes& bytes)
    {
        guitar_setup s = Other();
        int cursor = 0;
        const int result = Read(s, bytes, &cursor);
        EXPECT_LE(cursor, static_cast<int>(bytes.size()));
        if (result != 0)
        {
            EXPECT_EQ(-1, result);
            EXPECT_TRUE(SameSetup(Other(), s));
        }
        else
        {
            // Only the upper bound is checked, since a count may be negative: flipping the top bit
            // of 12 gives 140, which is -116 as a signed byte. Flipping the lowest bit gives 13,
            // which is over the limit.
            EXPECT_LE(s.string_count, guitar_tuning::kMaxStrings);
            EXPECT_STREQ("Mine", s.name.String());
        }
    };
    // The upper bound is inclusive, so the last pass reads the complete record.
    for (size_t size = 0; size <= record.size(); size++)
    {
        SCOPED_TRACE(size);
        check(Bytes(record.begin(), record.begin() + static_cast<long>(size)));
    }
    for (size_t at = 0; at < record.size(); at++)
    {
        // The three masks change the lowest bit, the sign bit and all bits of a byte, which gives
        // a neighbouring value, a change of sign and the complement.
        for (unsigned char flip : {0x01, 0x80, 0xFF})
        {
            SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int(flip));
            Bytes bytes = record;
            bytes[at] ^= flip;
            check(bytes);
        }
    }
}

TEST(GuitarSetup, DumpListsTheTuningAndLimits)
{
    // The capo is set because the dump mentions it only when it is not 0; NotesAndFrets covers the
    // form without it.
    guitar_setup s;
    s.capo = 2;
    EXPECT_STREQ("Guitar setup: Tuning: 6 strings: 40 45 50 55 59 64   Capo: 2\n"
                 "From fret: 0\nTo fret: 24\nMax frets strech: 3\nMax fingers needed: 4\n"
                 "Minimum note count: 3\nMinimum interval: 2\n",
                 s.Dump().String());
}

TEST(GuitarTuning, NotesAndFrets)
{
    const guitar_setup standard;
    const guitar_tuning& t = standard;          // a set-up serves as a tuning
    // The fret is the note minus the open string, and -1 stands for a note that cannot be played.
    // On string 0, open at 40, note 63 gives fret 23 and 39 would give a negative one.
    EXPECT_EQ(-1, t.GetFretForNote(0, 39, 24)); // below the open string
    EXPECT_EQ(-1, t.GetFretForNote(0, 64, 24)); // fret 24 is not below the limit
    EXPECT_EQ(23, t.GetFretForNote(0, 63, 24));
    EXPECT_EQ(0, t.GetFretForNote(5, 64, 24));
    EXPECT_EQ(45, t.GetNote(guitar_note{1, -1, -1, 0})); // muted sounds open
    EXPECT_EQ(48, t.GetNote(guitar_note{1, 3, -1, 0}));
    EXPECT_EQ(67, t.GetNote(5, 3));
    EXPECT_EQ(-106, t.GetNote(5, 86)); // 150 in 8 bits, as stored
    // Strings outside the twelve read no neighbouring memory.
    EXPECT_EQ(3, t.GetNote(40, 3));
    // Such a string counts as having an open note of 0, so the result is the fret alone.
    EXPECT_EQ(3, t.GetNote(guitar_note{-1, 3, -1, 0}));

    // Copying into a guitar_tuning keeps just the tuning part of the set-up, so Dump gives the
    // tuning line without the fret limits.
    guitar_tuning capo = standard;
    EXPECT_STREQ("Tuning: 6 strings: 40 45 50 55 59 64 ", capo.Dump().String());
    capo.capo = 3;
    EXPECT_EQ(40, capo.GetNote(0, 0)); // the capo is the searches' business
    EXPECT_STREQ("Tuning: 6 strings: 40 45 50 55 59 64   Capo: 3", capo.Dump().String());
}

TEST(GuitarTuning, BuiltInList)
{
    const TArray<guitar_tuning>& list = guitar_tuning::GetTunings();
    // The total includes the headings: 47 tunings and 4 entries without strings. The fixed indexes
    // below depend on the order, so inserting an entry means adjusting them as well.
    ASSERT_EQ(51, list.CountItems());
    EXPECT_EQ(&list, &guitar_tuning::GetTunings()); // built once, names extended once

    // The expected name is built with BasicChord's own note names, so the test does not depend on
    // how they are spelled. Note 64 occurs once, at the end, and therefore can decide where the
    // bracket closes.
    std::string standard = "Standard Tuning (";
    for (int note : {40, 45, 50, 55, 59, 64})
        standard += std::string(BasicChord::GetNoteName(note, true, nullptr, false).String()) +
                    (note == 64 ? ")" : " ");
    EXPECT_EQ(standard, list.ItemAt(0).name.String());
    EXPECT_STREQ("-6-string tunings:", list.ItemAt(14).name.String());
    EXPECT_STREQ("-", list.ItemAt(44).name.String());

    int headings = 0;
    for (const guitar_tuning& t : list)
    {
        SCOPED_TRACE(t.name.String());
        EXPECT_EQ(0, t.capo);
        // An entry with no strings is a heading or separator, marked by a leading dash. It must be
        // skipped here, because the code below would otherwise index notes at -1.
        if (t.string_count == 0)
        {
            headings++;
            EXPECT_EQ('-', t.name.String()[0]);
            continue;
        }
        // Named notes match the open strings, one per string.
        const std::string name = t.name.String();
        const std::string last =
            BasicChord::GetNoteName(t.notes[t.string_count - 1], true, nullptr, false).String();
        // Compares the end of the name, from the space before the last note to the closing
        // bracket. A one-letter note takes the final three characters, hence the note's size plus
        // 2.
        EXPECT_EQ(" " + last + ")", name.substr(name.size() - last.size() - 2));
        for (int i = t.string_count; i < guitar_tuning::kMaxStrings; i++)
            EXPECT_EQ(0, t.notes[i]);
    }
    EXPECT_EQ(4, headings);
    const guitar_tuning& steel = list.ItemAt(12);
    EXPECT_EQ(12, steel.string_count);
    EXPECT_EQ(62, steel.notes[11]);
    const guitar_tuning& bass = list.ItemAt(50);
    EXPECT_EQ(4, bass.string_count);
    EXPECT_EQ(45, bass.notes[3]);
}

namespace
{

// Gives two lowercase digits per byte with no separators, the form passed to the Python script. A
// note of -5 is stored as 0xfb and becomes "fb".
std::string Hex(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes)
    {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

} // namespace

// An independent reading of the field table decodes what we write.
TEST(GuitarSetup, PythonCodecDecodesOurRecords)
{
    guitar_setup s = Other();
    s.string_count = 12;
    // A negative note checks that both sides treat the notes as signed bytes; read as unsigned it
    // would come out as 251.
    s.notes[11] = -5;
    ProcessResult result =
        RunPython("BaseClasses/Guitar/data/guit_record.py", {"decode", Hex(Flat(s))});
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ("string_count=12\nnotes=20,21,22,23,24,25,26,27,28,29,30,-5\n"
              "capo=2\nfrom_fret=5\nto_fret=12\nmax_frets_strech=5\nmax_fingers_needed=2\n"
              "minimum_note_count=4\nminimum_interval=1\nui_update_master_track=0\n",
              result.output);
}

TEST(GuitarSetup, ReadsPythonWrittenRecords)
{
    // No string count is passed: the script has to derive it from the four notes.
    ProcessResult result =
        RunPython("BaseClasses/Guitar/data/guit_record.py",
                  {"encode", "notes=28,33,38,43", "capo=1", "from_fret=2", "to_fret=15",
                   "max_frets_strech=4", "max_fingers_needed=3", "minimum_note_count=5",
                   "minimum_interval=3", "ui_update_master_track=1"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    Bytes bytes;
    // Takes two digits at a time and stops at the line end. The i + 1 test keeps a single leftover
    // digit from being parsed as a byte.
    for (size_t i = 0; i + 1 < result.output.size() && result.output[i] != '\n'; i += 2)
        bytes.push_back(
            static_cast<unsigned char>(std::stoi(result.output.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(24u, bytes.size());

    guitar_setup s = Other();
    ASSERT_EQ(0, Read(s, bytes));
    // Starting from Other() as well carries over what the record does not hold: the name, the
    // sorting and the notes from index 4 on.
    guitar_setup expected = Other();
    expected.string_count = 4;
    const signed char bass[] = {28, 33, 38, 43};
    std::memcpy(expected.notes, bass, 4);
    expected.capo = 1;
    expected.from_fret = 2;
    expected.to_fret = 15;
    expected.max_frets_strech = 4;
    expected.max_fingers_needed = 3;
    expected.minimum_note_count = 5;
    expected.minimum_interval = 3;
    expected.ui_update_master_track = 1;
    EXPECT_TRUE(SameSetup(expected, s));
    // Writing the set-up again must give the script's bytes exactly, which also compares the
    // reserved bytes that SameSetup cannot see.
    EXPECT_EQ(bytes, Flat(s));
}

TEST(GuitarSetup, SettingsDescriptors)
{
    struct Case
    {
        const UIspec& desc;
        const char* label;
        int minimum;
        int maximum;
    };
    // The ranges must admit the default set-up. Some defaults sit right on a limit: the last fret
    // 24 is a maximum and the note count 3 a minimum.
    const Case selectors[] = {
        {guitar_tuning::capo_ui, "Capo:", 0, 20},
        {guitar_setup::from_fret_ui, "From fret:", 0, 20},
        {guitar_setup::to_fret_ui, "To fret:", 4, 24},
        {guitar_setup::max_frets_strech_ui, "Max. spread:", 0, 5},
        {guitar_setup::max_fingers_needed_ui, "Max. fingers:", 0, 5},
        {guitar_setup::minimum_note_count_ui, "Min. notes:", 3, 6},
        {guitar_setup::minimum_interval_ui, "Min. interval:", 0, 4},
    };
    for (const Case& c : selectors)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(UIspec::kValueSelector, c.desc.kind);
        EXPECT_STREQ(c.label, c.desc.label.String());
        EXPECT_EQ(-2.0f, c.desc.divider);
        EXPECT_STREQ("%d", c.desc.format.String());
        // The first two numbers are the ends of the range; the other two are 1 for every selector.
        EXPECT_EQ(c.minimum, c.desc.numbers[0].integer);
        EXPECT_EQ(c.maximum, c.desc.numbers[1].integer);
        EXPECT_EQ(1, c.desc.numbers[2].integer);
        EXPECT_EQ(1, c.desc.numbers[3].integer);
        EXPECT_EQ(0, c.desc.left_text.Length());
    }
    EXPECT_STREQ("Chords are looked up to this fret.\nMake sure that there are at least 4-5 "
                 "frets between 'from' and 'to' frets.",
                 guitar_setup::to_fret_ui.tooltip.String());
    // The check box is tested apart from the table because it has another kind and no range.
    const UIspec& box = guitar_setup::ui_update_master_track_ui;
    EXPECT_EQ(UIspec::kCheckboxOld, box.kind);
    EXPECT_STREQ("Update fingerings in all chords", box.label.String());
    EXPECT_STREQ("Update fingerings in all master track chords", box.tooltip.String());
}
