// The chord database: reading and writing chord library files, look-ups by
// name and mask, the note-list identifier with inversions and scoring, and
// the chords of a scale, on the factory library and on small files.
#include "../Theory/ChordTestSupport.h"
#include "BasicChord.h"
#include "ChordDB.h"
#include "PBuffer.h"
#include "Record2.h"
#include "Scale.h"
#include "TList.h"
#include "TagList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Adds nothing to its base but a suite name of its own; its tests work on the factory library that
// DB() returns.
class ChordDBTest : public chord_test::FactoryChordsTest
{
};

// A chord library file from record lines, with the CR LF line ends of the
// format.
void WriteLibrary(const std::string& path, const std::vector<std::string>& lines)
{
    // The comment line comes first, then one line per record. The stream closes on return, so the
    // file is complete before a database scans the folder.
    std::string text = "#Chord Database\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<short> NotesOf(const BasicChord& chord)
{
    // Copies the first noteCount entries; the rest of the fixed array is not part of the chord.
    return std::vector<short>(chord.notes, chord.notes + chord.noteCount);
}

// A library file as text: the database writes it packed in a 'TACD'
// container.
std::string ReadText(const std::string& path)
{
    // A result of 0 means success for both steps; a file that cannot be loaded or unpacked gives
    // an empty string.
    PBuffer file;
    if (file.Load(path.c_str()) != 0)
        return std::string();
    PBuffer text;
    if (text.Unzip(file) != 0)
        return std::string();
    // The length comes from the buffer's capacity, so the text needs no terminator.
    return std::string(reinterpret_cast<const char*>(text.Data()),
                       static_cast<size_t>(text.Capacity()));
}

// Owns the chords a look-up appends.
struct ChordList
{
    // The list holds bare pointers to chords made for the caller, so the destructor deletes them,
    // also when an ASSERT leaves the test early.
    TList<BasicChord*> list;
    ~ChordList()
    {
        for (int i = 0; i < list.CountItems(); i++)
            delete list.ItemAt(i);
    }
    // Name and root must both fit: a look-up can return the same chord type on several roots.
    bool Has(const char* name, int root) const
    {
        for (int i = 0; i < list.CountItems(); i++)
        {
            if (list.ItemAt(i)->name == name && list.ItemAt(i)->root == root)
                return true;
        }
        return false;
    }
};

} // namespace

// ---- Library files ----

TEST_F(ChordDBTest, FactoryLibraryLoadsInFileOrder)
{
    ASSERT_NE(nullptr, DB()->ChordAt(0));
    EXPECT_STREQ("Major", DB()->ChordAt(0)->name.String());
    // The leading comma makes the first short name empty, so a bare root such as "C" means the
    // major chord.
    EXPECT_STREQ(",M,Maj,maj", DB()->ChordAt(0)->shortNames.String());
    EXPECT_STREQ("Minor", DB()->ChordAt(1)->name.String());
    // An index below 0 or at the count gives null.
    EXPECT_EQ(nullptr, DB()->ChordAt(-1));
    EXPECT_EQ(nullptr, DB()->ChordAt(DB()->CountPhysicalRecords()));
    EXPECT_GE(DB()->CountPhysicalRecords(), 60);

    // Every record is a usable template: a name, notes from 0 ascending, and
    // short names of which only "Major" has an empty entry.
    for (int i = 0; i < DB()->CountPhysicalRecords(); i++)
    {
        // Chord and record share one index: ChordAt(i) is the object that belongs to
        // PhysicalRecordAt(i).
        const BasicChord* chord = DB()->ChordAt(i);
        SCOPED_TRACE(chord->name.String());
        EXPECT_TRUE(chord->IsValid());
        EXPECT_EQ(0, chord->notes[0]);
        for (int n = 1; n < chord->noteCount; n++)
            EXPECT_LT(chord->notes[n - 1], chord->notes[n]);
        // Compares two truth values, so it fails when Major lacks the empty short name and also
        // when another chord has it.
        EXPECT_EQ(chord->name == "Major", chord->HasShortName(""));
        const Record2* record = DB()->PhysicalRecordAt(i);
        EXPECT_STREQ(chord->name.String(), record->name.String());
        ASSERT_NE(nullptr, record->tags);
        EXPECT_TRUE(record->tags->HasTag("_harmony"));
    }
}

TEST_F(ChordDBTest, FindByName)
{
    BasicChord chord;
    // The look-up ignores case, and the chord gets the spelling of the record.
    ASSERT_EQ(0, DB()->FindChord("major 7th", &chord));
    EXPECT_STREQ("Major 7th", chord.name.String());
    EXPECT_EQ((std::vector<short>{0, 4, 7, 11}), NotesOf(chord));
    EXPECT_EQ(0, DB()->FindChord("13th", nullptr)); // a presence test
    // With a group as second argument the record must also lie in that group; the same name in
    // "Triads" is not found.
    EXPECT_EQ(0, DB()->FindChord("Dominant 7th", "Sevenths", &chord));
    EXPECT_EQ(-1, DB()->FindChord("Dominant 7th", "Triads", &chord));

    // Parsed to Minor on A (9). The two failing look-ups, an unknown name and a null one, must
    // leave it exactly so.
    BasicChord untouched("Am");
    EXPECT_EQ(-1, DB()->FindChord("No Such Chord", &untouched));
    EXPECT_EQ(-1, DB()->FindChord(static_cast<const char*>(nullptr), &untouched));
    EXPECT_STREQ("Minor", untouched.name.String());
    EXPECT_EQ(9, untouched.root);

    // Every name a control or the detection asks for is there.
    for (const char* name : {"Major", "Minor", "5th", "6th", "Minor 6th", "Major 7th",
                             "Dominant 7th", "Minor 7th", "Minor Major 7th", "Diminished",
                             "Augmented", "Sus 2", "Sus 4", "Flat 5th", "Minor Add 4th",
                             "Sus 2 b5", "Sus 4 b5", "13th"})
    {
        // No target is passed, so nothing but the presence of the record is tested.
        EXPECT_EQ(0, DB()->FindChord(name, nullptr)) << name;
    }
}

TEST(ChordDBFiles, RecordKeysAndRefusedRecords)
{
    cantivo_test::TempDir dir;
    WriteLibrary(dir / "Test.taCHRD",
                 {
                     "name=\"Old Major\"; shortname=\"om\"; notes1=1,5,8; ",
                     "name=\"Skips Zero\"; shortname=\"sz\"; notes1=1,0,4; ",
                     "name=\"Mixed\"; shortname=\"mx\"; notes=0,4; notes1=9,9,8; ",
                     "name=\"Guitar\"; shortname=\"g\"; kind=1; notes=0,7,12; mood=\"dark\"; ",
                     "name=\"Negative Kind\"; shortname=\"nk\"; kind=-1; notes=0,4,7; ",
                     "shortname=\"nameless\"; notes=0,4,7; ",
                     "name=\"No Short Name\"; notes=0,4,7; ",
                     "name=\"Wide\"; shortname=\"w\"; notes=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,"
                     "15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35; ",
                 });
    ChordDB db(dir.Path().c_str());
    // Eight lines, six records: the one without a name and the one without a short name are
    // refused, while the lines after them are still read.
    ASSERT_EQ(6, db.CountPhysicalRecords());
    BasicChord chord;
    ASSERT_EQ(0, db.FindChord("Old Major", &chord));
    // "notes1" counts from 1, so 1,5,8 becomes 0,4,7.
    EXPECT_EQ((std::vector<short>{0, 4, 7}), NotesOf(chord));
    // The line gives no harmony value; it is worked out from the notes on loading.
    EXPECT_NEAR(0.65f, chord.harmony, 1e-6);
    ASSERT_EQ(0, db.FindChord("Skips Zero", &chord));
    // A 0 in "notes1" is skipped instead of becoming -1, so 1,0,4 leaves 0 and 3.
    EXPECT_EQ((std::vector<short>{0, 3}), NotesOf(chord));
    // "notes1" is read from the position after the "notes" values.
    ASSERT_EQ(0, db.FindChord("Mixed", &chord));
    // "notes" fills the first two positions, so the two nines are passed over and the third value,
    // 8, becomes 7.
    EXPECT_EQ((std::vector<short>{0, 4, 7}), NotesOf(chord));
    ASSERT_EQ(0, db.FindChord("Guitar", &chord));
    EXPECT_EQ(1, chord.kind);
    // The writer leaves kinds of 0 and less out: a negative one reads as 0.
    ASSERT_EQ(0, db.FindChord("Negative Kind", &chord));
    EXPECT_EQ(0, chord.kind);
    ASSERT_EQ(0, db.FindChord("Wide", &chord));
    // The line lists 36 notes from 0 to 35. A chord holds 32, so the last one kept is 31.
    EXPECT_EQ(32, chord.noteCount);
    EXPECT_EQ(31, chord.notes[31]);
    EXPECT_EQ(-1, db.FindChord("No Short Name", nullptr));

    const Record2* record = db.FindRecordByNameAndGroup("Old Major", nullptr, nullptr);
    ASSERT_NE(nullptr, record);
    // The computed harmony is also placed on the record as a tag, as text with three decimals.
    EXPECT_STREQ("0.650", record->tags->TagValue("_harmony").String());
    EXPECT_EQ(db.ChordAt(0), db.GetRecordObject(const_cast<Record2*>(record)));
    // A record this database does not know, like a null one, gets the same empty chord instead of
    // null, so a caller may read the result without a test.
    Record2 stranger;
    BasicChord* empty = db.GetRecordObject(&stranger);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->noteCount);
    EXPECT_EQ(empty, db.GetRecordObject(nullptr));
}

TEST(ChordDBFiles, AddedChordsAreWrittenAndReadBack)
{
    cantivo_test::TempDir dir;
    {
        ChordDB db(dir.Path().c_str());
        // The chords are made with new and not deleted here: AddChord takes them over.
        auto* builtIn = new BasicChord();
        builtIn->SetTo("Built In", 0, 5, 7);
        Record2* record = db.AddChord(builtIn, "Extra", true);
        ASSERT_NE(nullptr, record);
        // The last argument of AddChord sets the built-in flag, and an added record counts as
        // changed from the start.
        EXPECT_EQ(kRecordBuiltIn | kRecordChanged, record->flags);

        auto* user = new BasicChord();
        user->SetTo("Stacked", 0, 5, 10);
        user->shortNames = "q,quartal";
        user->kind = 1;
        ASSERT_NE(nullptr, db.AddChord(user, "My Chords", false));
        // Record 1 is the user chord, after the built-in one. The changed flag is set by hand
        // after the tag has been added.
        db.PhysicalRecordAt(1)->tags->AddTag("mood", "open");
        db.PhysicalRecordAt(1)->flags |= kRecordChanged;
        db.WriteDatabase();
    }
    // Read after the block has ended, so the first database is gone. The file name is the one used
    // for added chords, whatever their group.
    const std::string text = ReadText(dir / "UserChords.taCHRD");
    EXPECT_EQ(0u, text.find("#Chord Database\r\n#format: name=<name>; shortname=<short name>; "
                            "[kind=0(keyboard chord, DEFAULT) or 1(guitar chord)]; notes=<list "
                            "of notes, lowest is 0>}\r\n"))
        << text;
    // The kind is written because it is above 0. The short names stay one comma list, and the
    // group is stored as "group2".
    EXPECT_NE(std::string::npos, text.find("name=\"Stacked\"; shortname=\"q,quartal\"; kind=1; "
                                           "notes=0,5,10; group2=\"My Chords\"; "))
        << text;
    EXPECT_NE(std::string::npos, text.find("mood=open")) << text;
    // Built-in records are left out of the file although they are marked as changed.
    EXPECT_EQ(std::string::npos, text.find("Built In"));
    // The harmony tag is not stored either, since loading works it out again.
    EXPECT_EQ(std::string::npos, text.find("_harmony"));

    ChordDB again(dir.Path().c_str());
    BasicChord chord;
    // Found by name and group, so the group has made the round trip too.
    ASSERT_EQ(0, again.FindChord("Stacked", "My Chords", &chord));
    EXPECT_STREQ("q,quartal", chord.shortNames.String());
    EXPECT_EQ(1, chord.kind);
    EXPECT_EQ((std::vector<short>{0, 5, 10}), NotesOf(chord));
}

// A chord read from the older "notes1" form is written as "notes" alone:
// the old key read again after the new one would add its offsets twice.
TEST(ChordDBFiles, OlderNoteFormIsRewrittenOnce)
{
    cantivo_test::TempDir dir;
    // Read as 4, 3 and 9: the values count from 1, the 0 is skipped, and the order is kept rather
    // than sorted.
    WriteLibrary(dir / "Old.taCHRD", {"name=\"Old\"; shortname=\"o\"; notes1=5,4,0,10; "});
    {
        ChordDB db(dir.Path().c_str());
        ASSERT_EQ(1, db.CountPhysicalRecords());
        // Nothing was edited, so the record has to be marked or its file would not be rewritten.
        db.PhysicalRecordAt(0)->flags |= kRecordChanged;
        db.WriteDatabase();
    }
    const std::string text = ReadText(dir / "Old.taCHRD");
    EXPECT_EQ(std::string::npos, text.find("notes1")) << text;
    ChordDB again(dir.Path().c_str());
    BasicChord chord;
    ASSERT_EQ(0, again.FindChord("Old", &chord));
    // Had "notes1" stayed beside "notes=4,3,9", its reading would go on at the fourth position and
    // append the 10 as another 9.
    EXPECT_EQ((std::vector<short>{4, 3, 9}), NotesOf(chord));
}

// ---- Masks ----

TEST_F(ChordDBTest, FindChordByMask)
{
    // A mask has one bit per pitch class, from C at 0x800 down to B at 0x001: pitch class p is
    // 0x800 >> p. C E G gives 0x800 + 0x080 + 0x010 = 0x890. A root of -1 stands for no
    // preference.
    struct Row
    {
        int mask;
        int root;
        const char* name;
        int foundRoot;
    };
    const Row rows[] = {
        {0x890, -1, "Major", 0},
        {0x091, -1, "Minor", 4},         // E G B
        {0x894, -1, "6th", 0},           // C E G A: the earlier record wins
        {0x894, 9, "Minor 7th", 9},      // the preferred root first
        {0x890, 5, "Major", 0},          // nothing at F: every root is searched
        {0x888, -1, "Augmented", 0},     // symmetric: the lowest root
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        BasicChord chord;
        ASSERT_EQ(0, DB()->FindChordByMask(row.mask, row.root, &chord));
        EXPECT_STREQ(row.name, chord.name.String());
        EXPECT_EQ(row.foundRoot, chord.root);
        // The match is exact: the chord found has these pitch classes, none missing and none
        // added.
        EXPECT_EQ(row.mask, chord.GetMask());
    }
    BasicChord untouched("Dm");
    // No record has all twelve pitch classes; a failed search leaves the target as it was.
    EXPECT_EQ(-1, DB()->FindChordByMask(0xFFF, -1, &untouched));
    EXPECT_STREQ("Minor", untouched.name.String());
    EXPECT_EQ(2, untouched.root);
}

TEST_F(ChordDBTest, FindAllChordsIncludingAMask)
{
    ChordList all;
    // This search accepts chords with further notes. Results come in record order and then by
    // root: C and E fit Major on C and then Minor on A.
    DB()->FindAllChordsByMaskIncludingNotes(0x880, &all.list, false); // C and E
    ASSERT_GE(all.list.CountItems(), 3);
    EXPECT_STREQ("Major", all.list.ItemAt(0)->name.String());
    EXPECT_STREQ("Minor", all.list.ItemAt(1)->name.String());
    EXPECT_EQ(9, all.list.ItemAt(1)->root);
    // The A of the chord is rendered as 60 + 9.
    EXPECT_EQ(69, all.list.ItemAt(1)->renderedNotes[0]); // rendered without a scale
    // The expression keeps the wanted bits the chord lacks, so 0 means that C and E are both in
    // it.
    for (int i = 0; i < all.list.CountItems(); i++)
        EXPECT_EQ(0, 0x880 & ~all.list.ItemAt(i)->GetMask());

    ChordList skipped;
    // With true the plain Major and Minor are left out. For C and E these are C major and A minor,
    // hence two fewer.
    DB()->FindAllChordsByMaskIncludingNotes(0x880, &skipped.list, true);
    EXPECT_EQ(all.list.CountItems() - 2, skipped.list.CountItems());
    // Now first. Its notes lie four semitones apart, so C, E and G# as root give the same three
    // pitch classes and the chord is returned three times.
    EXPECT_STREQ("Augmented", skipped.list.ItemAt(0)->name.String());
    EXPECT_EQ(0, skipped.list.ItemAt(0)->root);
    EXPECT_EQ(4, skipped.list.ItemAt(1)->root);
    EXPECT_EQ(8, skipped.list.ItemAt(2)->root);
    EXPECT_FALSE(skipped.Has("Major", 0));
}

TEST_F(ChordDBTest, FindSimplestChordIncludingAMask)
{
    // The mask may be a part of the chord here. The foundRoot column shows the order of choice: a
    // given root is respected, otherwise the lower root wins within a record.
    struct Row
    {
        int mask;
        int root;
        const char* name;
        int foundRoot;
    };
    const Row rows[] = {
        {0, -1, "Major", 0},     // every chord contains nothing: the simplest of all
        {0x800, -1, "Major", 0}, // C: at the same record the lower root wins
        {0x800, 5, "Major", 5},  // F major holds C
        {0x910, -1, "Minor", 0}, // C Eb G
        {0x810, -1, "Major", 0}, // C G: the triad's index 2 beats the power chord's 4
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mask);
        BasicChord chord;
        ASSERT_EQ(0, DB()->FindSimplestChordByMaskIncludingNotes(row.mask, row.root, &chord));
        EXPECT_STREQ(row.name, chord.name.String());
        EXPECT_EQ(row.foundRoot, chord.root);
    }
    BasicChord untouched("Dm");
    // A chord with all twelve pitch classes would be needed, so the target stays D minor.
    EXPECT_EQ(-1, DB()->FindSimplestChordByMaskIncludingNotes(0xFFF, -1, &untouched));
    EXPECT_STREQ("Minor", untouched.name.String());
}

// ---- The note-list identifier ----

TEST_F(ChordDBTest, ExactIntervalsFromTheLowestNote)
{
    // The notes match a record by their distances from the lowest one, which becomes the root: 57
    // is 4 * 12 + 9, so root 9. The octave 4 is reported when absolute is set; otherwise it is -1.
    struct Row
    {
        std::vector<unsigned char> notes;
        bool absolute;
        const char* name;
        int root;
        int octave;
    };
    const std::vector<Row> rows = {
        {{60, 64, 67}, false, "Major", 0, -1},
        {{60, 64, 67}, true, "Major", 0, 5},
        {{57, 60, 64, 67}, true, "Minor 7th", 9, 4},
        {{62, 66, 69, 73}, false, "Major 7th", 2, -1},
        {{43, 50}, false, "5th", 7, -1},
        {{60, 64, 67, 69, 74}, false, "6/9", 0, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        BasicChord chord;
        EXPECT_EQ(0, DB()->FindChord(row.notes.data(), static_cast<int>(row.notes.size()),
                                     &chord, true, row.absolute));
        EXPECT_STREQ(row.name, chord.name.String());
        EXPECT_EQ(row.root, chord.root);
        EXPECT_EQ(row.octave, chord.octave);
        // Inversions are allowed in this call, but an exact match needs no custom voicing.
        EXPECT_STREQ("", chord.voicingText.String());
    }
    // For wider elements the low byte alone counts: 0x13C is read as 0x3C, which is 60.
    const short wide[] = {0x13C, 0x140, 0x143}; // low bytes 60, 64, 67
    BasicChord chord;
    DB()->FindChord(wide, 3, &chord, false, false);
    EXPECT_STREQ("Major", chord.name.String());
}

TEST_F(ChordDBTest, InversionsGetACustomVoicing)
{
    // A C major triad with E at the bottom: 0, 3, 8 from its lowest note.
    const unsigned char eGC[] = {64, 67, 72};
    BasicChord plain;
    DB()->FindChord(eGC, 3, &plain, false, false);
    EXPECT_STREQ("(R-b3-#5)", plain.name.String()); // no record has 0, 3, 8

    BasicChord chord;
    // With inversions allowed, the pitch classes are matched instead and the root moves to C. The
    // octave is that of the lowest note, 64 / 12 = 5.
    DB()->FindChord(eGC, 3, &chord, true, true);
    EXPECT_STREQ("Major", chord.name.String());
    EXPECT_EQ(0, chord.root);
    EXPECT_EQ(5, chord.octave);
    EXPECT_STREQ("Custom@1;0;0", chord.voicingText.String());
    EXPECT_EQ(5.0f, chord.harmony); // the score stands in the harmony value
    // Rendering applies the voicing text and must return the very notes that were identified,
    // which proves that the text describes them.
    chord.RenderNotes(nullptr);
    EXPECT_EQ((std::vector<short>{64, 67, 72}),
              std::vector<short>(chord.voicedNotes, chord.voicedNotes + chord.voicedCount));

    // An augmented triad is rooted on C whatever its lowest note.
    const unsigned char augmented[] = {64, 68, 72, 76};
    // E G# C E has four notes against the three of the record. The octave is -1 because absolute
    // is false.
    DB()->FindChord(augmented, 4, &chord, true, false);
    EXPECT_STREQ("Augmented", chord.name.String());
    EXPECT_EQ(0, chord.root);
    EXPECT_EQ(-1, chord.octave);
    EXPECT_STREQ("Custom@1;0,1;0", chord.voicingText.String());
    EXPECT_EQ(-15.0f, chord.harmony); // 5, less 20 for the note count

    // The same through the 128-entry note array, made relative.
    unsigned char flags[128] = {};
    // The index is the note number, and an entry other than 0 means that the note sounds.
    flags[64] = flags[67] = flags[72] = 1;
    BasicChord fromArray;
    // The front ends take the inversion flag last, after the absolute flag; FindChord takes them
    // the other way round.
    DB()->FindChordByNoteArray128(flags, &fromArray, false, false, true);
    EXPECT_STREQ("Major", fromArray.name.String());
    EXPECT_EQ(-1, fromArray.octave);
    EXPECT_STREQ("Custom@1;0;0", fromArray.voicingText.String());
}

TEST_F(ChordDBTest, UnknownChordsAreNamedByTheirIntervals)
{
    // Without inversions: with them, C Db G is Sus 4 b5 on G.
    const unsigned char notes[] = {60, 61, 67};
    // Reused for the next call, which replaces the name it gets here.
    BasicChord chord;
    DB()->FindChord(notes, 3, &chord, false, true);
    EXPECT_STREQ("(R-b2-5)", chord.name.String());
    // The made-up name also serves as the short name, and the offsets 0, 1, 7 become the notes of
    // the chord.
    EXPECT_STREQ("(R-b2-5)", chord.shortNames.String());
    EXPECT_EQ((std::vector<short>{0, 1, 7}), NotesOf(chord));
    EXPECT_EQ(0, chord.root);
    EXPECT_EQ(5, chord.octave);

    const unsigned char wide[] = {60, 64, 67, 84};
    DB()->FindChord(wide, 4, &chord, false, false);
    // The distance 24 has no interval name, so the whole name changes to plain numbers, also for
    // the 4 and the 7, and the root is not mentioned.
    EXPECT_STREQ("(+4+7+24)", chord.name.String());

    for (bool inversions : {false, true})
    {
        // Starts as a real chord, so the checks show that an empty note list replaces it by "-"
        // with no notes instead of leaving it.
        BasicChord empty("Am7");
        DB()->FindChord(static_cast<const unsigned char*>(nullptr), 0, &empty, inversions, true);
        EXPECT_STREQ("-", empty.name.String());
        EXPECT_STREQ("-", empty.shortNames.String());
        EXPECT_EQ(0, empty.noteCount);
    }

    struct Row
    {
        std::vector<short> offsets;
        const char* name;
    };
    // Offsets are taken relative to the first one: 2, 6, 9 gives the same name as 0, 4, 7. The
    // highest distance named here is 22, while 23 falls back to a number; a note below the first
    // keeps its minus sign, so 5, 3 gives "+-2".
    const std::vector<Row> rows = {
        {{0, 4, 7}, "(R-3-5)"},
        {{2, 6, 9}, "(R-3-5)"},
        {{0, 22}, "(R-#13)"},
        {{0, 23}, "(+23)"},
        {{5, 3}, "(+-2)"},
        {{}, "-"},
    };
    for (const Row& row : rows)
    {
        EXPECT_STREQ(row.name, ChordDB::GetNameForUnknownChord(static_cast<int>(row.offsets.size()),
                                                               row.offsets.data())
                                   .String());
    }
}

TEST(ChordDBScoring, AFaultlessCandidateOutranksARicherFaultyOne)
{
    // E F G A Bb C D: the pitch classes of a thirteenth chord on C, in no
    // record's exact intervals.
    const unsigned char notes[] = {64, 65, 67, 69, 70, 72, 74};
    struct Case
    {
        const char* rich;
        const char* winner;
        float score;
    };
    // On C, both records reduce to the pitch classes 0, 2, 4, 5, 7, 9, 10 of the notes, so both
    // are candidates. The score alone decides, and Rich stands first in the file although it loses
    // the second case.
    const Case cases[] = {
        // Seven notes, no doubling: the thirteenth scores 13.
        {"notes=0,4,7,10,14,17,21; ", "Rich", 13.0f},
        // Eight notes with a doubled C: 13 - 20 - 30 < 7.
        {"notes=0,4,7,10,14,17,21,24; ", "Lean", 7.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.winner);
        cantivo_test::TempDir dir;
        WriteLibrary(dir / "Score.taCHRD",
                     {
                         std::string("name=\"Rich\"; shortname=\"r\"; ") + c.rich,
                         "name=\"Lean\"; shortname=\"l\"; notes=0,2,4,5,7,9,10; ",
                     });
        // Built in each round from a folder of its own, so just the two records compete.
        ChordDB db(dir.Path().c_str());
        BasicChord chord;
        db.FindChord(notes, 7, &chord, true, false);
        EXPECT_STREQ(c.winner, chord.name.String());
        // The winning score is left in the harmony value, which lets the test check the arithmetic
        // and not just the choice.
        EXPECT_EQ(c.score, chord.harmony);
        EXPECT_EQ(0, chord.root);
    }
}

TEST(ChordDBScoring, ADoubledPitchClassCostsThirtyOnce)
{
    // Records whose pitch classes fit the notes in some inversion; only the
    // doubled-pitch-class penalty separates them.
    struct Case
    {
        // Names the case in a failure message.
        const char* what;
        std::vector<unsigned char> notes;
        std::vector<std::string> records;
        const char* winner;
        float score;
    };
    // No record equals the distances from the lowest note, so inversions and scores are needed. In
    // both cases the loser stands first in the file, so the winner does not owe its place to the
    // record order.
    const Case cases[] = {
        // C E G C: "Doubled" (E G C E) has the note count and scores 5, less
        // 30 for E twice; the triad scores 5, less 20 for the count. Without
        // the penalty, or with one of 20 or less, "Doubled" would win.
        {"doubling decides",
         {60, 64, 67, 72},
         {"name=\"Doubled\"; shortname=\"d\"; notes=0,3,8,12; ",
          "name=\"Triad\"; shortname=\"t\"; notes=0,4,7; "},
         "Triad",
         -15.0f},
        // C E G C E: "Twice" doubles two pitch classes and still scores
        // 5 - 30; counted per pair (5 - 60) it would lose to "Once"
        // (5 - 20 - 30).
        {"counted once",
         {60, 64, 67, 72, 76},
         {"name=\"Once\"; shortname=\"o\"; notes=0,4,7,12; ",
          "name=\"Twice\"; shortname=\"w\"; notes=0,3,8,12,15; "},
         "Twice",
         -25.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        cantivo_test::TempDir dir;
        WriteLibrary(dir / "Score.taCHRD", c.records);
        ChordDB db(dir.Path().c_str());
        BasicChord chord;
        db.FindChord(c.notes.data(), static_cast<int>(c.notes.size()), &chord, true, false);
        EXPECT_STREQ(c.winner, chord.name.String());
        // Checks the size of the penalties: a different winner would show a wrong order, a
        // different score a wrong amount.
        EXPECT_EQ(c.score, chord.harmony);
    }
}

TEST_F(ChordDBTest, FrontEnds)
{
    BasicChord chord;
    chord.SetTo("Am");
    // Overwritten below: a result that is not absolute has the octave -1.
    chord.octave = 3;
    // Source and result are one chord, so its notes must have been taken out before the result is
    // written.
    DB()->FindChordByChordNotes(&chord, &chord, false, false, false); // same object
    EXPECT_STREQ("Minor", chord.name.String());
    EXPECT_EQ(9, chord.root);
    EXPECT_EQ(-1, chord.octave);

    // Root plus alteration plus offsets, as bytes.
    BasicChord sharp = chord;
    // Still the Minor found above, now on 1 raised by 1. The notes passed on are 2, 5 and 9, so
    // the root is 2, and the absolute octave is 2 / 12 = 0.
    sharp.root = 1;
    sharp.rootAlteration = 1;
    BasicChord result;
    DB()->FindChordByChordNotes(&sharp, &result, false, true, false);
    EXPECT_EQ(2, result.root);
    EXPECT_EQ(0, result.octave);

    const unsigned char notes[] = {62, 65, 69};
    // A list of notes works like the 128 entries but holds the note numbers themselves. D F A is D
    // minor, and 62 / 12 gives octave 5.
    DB()->FindChordByNoteArray(notes, 3, &result, true, true, false);
    EXPECT_STREQ("Minor", result.name.String());
    EXPECT_EQ(5, result.octave);

    // At most 32 notes are collected from the 128-entry array.
    unsigned char flags[128];
    // With each note sounding, more are offered than a chord can hold.
    for (unsigned char& f : flags)
        f = 1;
    DB()->FindChordByNoteArray128(flags, &result, false, false, false);
    // Collected from the bottom: notes 0 to 31, whose offsets from the lowest are the same
    // numbers.
    EXPECT_EQ(32, result.noteCount);
    EXPECT_EQ(31, result.notes[31]);
}

TEST_F(ChordDBTest, InversionLoopRecentresTheVoicing)
{
    const BasicChord* major = DB()->ChordAt(0);
    const unsigned char high[] = {76, 79, 84}; // E5 G5 C6
    BasicChord chord;
    // Tries the single given chord against the notes. 76 lies in octave 6 (76 / 12), and this is
    // the octave reported.
    ASSERT_EQ(0, DB()->FindChord_InversionLoop(major, high, 3, &chord, true));
    EXPECT_STREQ("Custom@1;0;0", chord.voicingText.String());
    EXPECT_EQ(0, chord.root);
    EXPECT_EQ(6, chord.octave);

    // The single step describes the same three notes by another voicing text, based one octave
    // lower than the result of the loop.
    ASSERT_EQ(0, DB()->FindChord_IsSuitableChordWithInversion(major, high, 3, &chord, true));
    EXPECT_STREQ("Custom@2;1;1", chord.voicingText.String());
    EXPECT_EQ(5, chord.octave);

    const unsigned char minor[] = {64, 67, 71};
    // E G B contains a B, which C major has not, and no other root of Major fits either.
    EXPECT_EQ(-1, DB()->FindChord_IsSuitableChordWithInversion(major, minor, 3, &chord, true));
    const unsigned char two[] = {60, 64};
    // C and E lie within C major, but its G is missing, so a part of the chord is not enough.
    EXPECT_EQ(-1, DB()->FindChord_IsSuitableChordWithInversion(major, two, 2, &chord, true));
}

// ---- Chords of a scale and tokens ----

TEST_F(ChordDBTest, ChordsOfAScale)
{
    // C major, so a chord fits when its notes are among C D E F G A B.
    Scale cMajor("Major", 0, nullptr);
    ChordList all;
    DB()->GetAllChordsForScale(&cMajor, &all.list);
    // Each of these lies on white keys alone; D major, checked below, would need F#.
    EXPECT_TRUE(all.Has("Major", 0));
    EXPECT_TRUE(all.Has("Major", 7));
    EXPECT_TRUE(all.Has("Minor", 2));
    EXPECT_TRUE(all.Has("Diminished", 11));
    EXPECT_FALSE(all.Has("Major", 2));
    // The other direction: nothing returned may leave the scale, whatever the library holds.
    for (int i = 0; i < all.list.CountItems(); i++)
        EXPECT_TRUE(cMajor.IncludesChord(all.list.ItemAt(i))) << i;

    ChordList onD;
    // Restricted to the root D, with the same test against the scale.
    DB()->GetAllChordsForScaleForBaseNote(&cMajor, 2, &onD.list);
    EXPECT_TRUE(onD.Has("Minor", 2));
    EXPECT_TRUE(onD.Has("Minor 7th", 2));
    EXPECT_FALSE(onD.Has("Major", 2));

    ChordList any;
    // Without a scale nothing is filtered, so each record gives exactly one chord on this root.
    DB()->GetAllChordsForScaleForBaseNote(nullptr, 2, &any.list);
    EXPECT_EQ(DB()->CountPhysicalRecords(), any.list.CountItems());

    ChordList highest;
    // C major in octave 5 is 60, 64, 67, so its top note is the 67 asked for; record order puts
    // Major first.
    DB()->GetAllChordsForScaleForHighestNote(&cMajor, 67, &highest.list);
    ASSERT_GT(highest.list.CountItems(), 0);
    EXPECT_STREQ("Major", highest.list.ItemAt(0)->name.String());
    EXPECT_EQ(0, highest.list.ItemAt(0)->root);
    EXPECT_EQ(5, highest.list.ItemAt(0)->octave);
}

TEST_F(ChordDBTest, Tokens)
{
    // "chordkind" gives one bit for the richest extension: 32 for a 13th, then 16, 8, 4 and 2 for
    // 11th, 9th, 7th and 6th, and 1 for a chord with none of them. The others give the note count,
    // the short names and the harmony with three decimals.
    struct Row
    {
        const char* chord;
        const char* token;
        const char* text;
    };
    const Row rows[] = {
        {"13th", "chordkind", "32"},        {"11th", "chordkind", "16"},
        {"9th", "chordkind", "8"},          {"Major 7th", "chordkind", "4"},
        {"6th", "chordkind", "2"},          {"Major", "chordkind", "1"},
        {"Major 7th", "notecount", "4"},    {"Minor", "aliases", "m,min,mi,-"},
        {"Major", "harmony", "0.650"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.chord);
        Record2* record = DB()->FindRecordByNameAndGroup(row.chord, nullptr, nullptr);
        ASSERT_NE(nullptr, record);
        // Cleared, so that a token that writes nothing cannot compare equal by chance.
        char out[64] = {};
        ASSERT_TRUE(DB()->SynthesizeToken(record, row.token, out, sizeof(out)));
        EXPECT_STREQ(row.text, out);
    }
    char out[8];
    // An unknown token gives false, and so does a known one for a record without a chord in this
    // database, as below.
    EXPECT_FALSE(DB()->SynthesizeToken(DB()->PhysicalRecordAt(0), "mood", out, sizeof(out)));
    Record2 stranger;
    EXPECT_FALSE(DB()->SynthesizeToken(&stranger, "notecount", out, sizeof(out)));
}

// ---- Menus ----

#include "MenuModel.h"
#include "PMessage.h"

namespace
{

// "label" per entry, "*" after a marked one, "!" after one without message,
// "{...}" for a submenu.
std::string Dump(const MenuModel& menu)
{
    // Calls itself for submenus, so a whole tree fits in one string. The mark is written before
    // "!" or the braces: "Minor*!" is marked and has no message.
    std::string out;
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* entry = menu.ItemAt(i);
        out += (i > 0 ? "," : "") + std::string(entry->Label().String());
        if (entry->IsMarked())
            out += "*";
        // A submenu is tested first, so an entry that opens one is not given "!" for its missing
        // message.
        if (entry->SubMenu() != nullptr)
            out += "{" + Dump(*entry->SubMenu()) + "}";
        else if (entry->Message() == nullptr)
            out += "!";
    }
    return out;
}

// Groups: none, "Jazz", "Jazz\Modal", "\Rock", in this record order.
void WriteGroupedChords(const cantivo_test::TempDir& dir)
{
    // A doubled backslash in the source is a single one in the file, where it separates group
    // levels. The record indexes are Minor 0, Sus 1, Major 2, Power 3 and Dim 4.
    WriteLibrary(dir / "Menu.taCHRD",
                 {
                     "name=\"Minor\"; shortname=\"m\"; notes=0,3,7; group2=\"Jazz\"; ",
                     "name=\"Sus\"; shortname=\"s\"; notes=0,5,7; group2=\"Jazz\\Modal\"; ",
                     "name=\"Major\"; shortname=\"M\"; notes=0,4,7; ",
                     "name=\"Power\"; shortname=\"5\"; notes=0,7; group2=\"\\Rock\"; ",
                     "name=\"Dim\"; shortname=\"d\"; notes=0,3,6; group2=\"Jazz\"; ",
                 });
}

} // namespace

TEST(ChordDBMenus, ModesOrderGroupsAndRecords)
{
    cantivo_test::TempDir dir;
    WriteGroupedChords(dir);
    ChordDB db(dir.Path().c_str());
    ASSERT_EQ(5, db.CountPhysicalRecords());
    struct Case
    {
        int mode;
        uint32_t what;
        const char* current;
        const char* expected;
    };
    // Mode 0 lists the records flat in file order. Mode 1 puts those without a group before the
    // groups, mode 2 after them, and mode 7 leaves them out. Within a group the subgroups come
    // first. With a code of 0, the flat list and the ungrouped entries of mode 2 have no message,
    // while the other entries shown still carry one.
    const Case cases[] = {
        {0, 0x63687264, "Dim", "Minor,Sus,Major,Power,Dim*"},
        // Nothing current: the first entry is marked; what 0 means no messages.
        {0, 0, nullptr, "Minor*!,Sus!,Major!,Power!,Dim!"},
        {1, 0, "Sus", "Major,Jazz{Modal{Sus*},Minor,Dim},Rock{Power}"},
        {2, 0, nullptr, "Jazz{Modal{Sus},Minor,Dim},Rock{Power},Major!"},
        {2, 0x63687264, "Major", "Jazz{Modal{Sus},Minor,Dim},Rock{Power},Major*"},
        {7, 0x63687264, "Minor", "Jazz{Modal{Sus},Minor*,Dim},Rock{Power}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        MenuModel menu;
        // The third argument names the current record. A match is marked at any depth, as Sus is
        // in Modal; without a current one the grouped modes mark nothing.
        db.PrepareMenuItems(&menu, c.what, c.current, c.mode, nullptr);
        EXPECT_EQ(Dump(menu), c.expected);
    }
}

TEST(ChordDBMenus, EntryMessagesCarryTheRecord)
{
    cantivo_test::TempDir dir;
    WriteGroupedChords(dir);
    ChordDB db(dir.Path().c_str());
    // Given as a pattern: the entries get copies with its code and its fields, so its code
    // replaces the one passed beside it.
    PMessage message(0x7069636B);
    message.AddInt32("slot", 3);
    MenuModel menu;
    db.PrepareMenuItems(&menu, 0x63687264, nullptr, 0, &message);
    ASSERT_EQ(menu.CountItems(), 5);
    const PMessage* sus = menu.ItemAt(1)->Message();
    ASSERT_NE(sus, nullptr);
    EXPECT_EQ(sus->what, uint32_t(0x7069636B));
    EXPECT_EQ(sus->FindInt32("slot"), 3);
    const char* name = nullptr;
    ASSERT_EQ(sus->FindString("name", &name), 0);
    EXPECT_STREQ(name, "Sus");
    void* object = nullptr;
    void* record = nullptr;
    ASSERT_EQ(sus->FindPointer("object", &object), 0);
    ASSERT_EQ(sus->FindPointer("record", &record), 0);
    // The pointers lead to the database's own record and chord, so they are good no longer than
    // the database is.
    EXPECT_EQ(record, db.PhysicalRecordAt(1));
    EXPECT_EQ(object, db.ChordAt(1));
    // One "name" each: the fields are replaced, not added.
    EXPECT_NE(sus->FindString("name", &name, 1), 0);

    // Below a group: its subgroups, then its own records.
    MenuModel jazz;
    // Starts at a named group and adds its content directly to the menu, without an entry for the
    // group itself. A group that no record has adds nothing.
    db.AddSubgroupsToPopup(&jazz, "Jazz", &message, "Dim");
    EXPECT_EQ(Dump(jazz), "Modal{Sus},Minor,Dim*");
    MenuModel none;
    db.AddSubgroupsToPopup(&none, "Nowhere", nullptr, nullptr);
    EXPECT_EQ(none.CountItems(), 0);
}

TEST(ChordDBMenus, WithinScaleFiltersOrFlagsChordsAtTheRoot)
{
    cantivo_test::TempDir dir;
    WriteGroupedChords(dir);
    ChordDB db(dir.Path().c_str());
    Scale cMajor("Major", 0, nullptr);
    // On D in C major: Minor, Sus and Power fit; Major and Dim do not.
    MenuModel fitting;
    // The empty name starts at the top level. D F A, D G A and D A lie in C major, while D F Ab
    // does not, so Dim is missing. Major has no group and is absent here, and "\Rock" keeps its
    // backslash, unlike in PrepareMenuItems.
    db.AddSubgroupsToPopupWithinScale(&fitting, "", nullptr, "Minor", &cMajor, 2, false);
    EXPECT_EQ(Dump(fitting), "Jazz{Modal{Sus},Minor*},\\Rock{Power}");
    MenuModel all;
    // With true, a chord that leaves the scale stays in the menu and gets " (!)" after its name.
    db.AddSubgroupsToPopupWithinScale(&all, "", nullptr, nullptr, &cMajor, 2, true);
    EXPECT_EQ(Dump(all), "Jazz{Modal{Sus},Minor,Dim (!)},\\Rock{Power}");
    MenuModel jazz;
    // Without a scale there is nothing to compare with, so Dim is listed and not flagged.
    db.AddSubgroupsToPopupWithinScale(&jazz, "Jazz", nullptr, nullptr, nullptr, 2, false);
    EXPECT_EQ(Dump(jazz), "Modal{Sus},Minor,Dim");
}

TEST(ChordDBMenus, EmptyDatabaseAndOddGroupsEnd)
{
    cantivo_test::TempDir dir;
    {
        ChordDB empty(dir.Path().c_str());
        MenuModel menu;
        // The flat list shows a marked placeholder without a message; the grouped mode below
        // leaves the menu empty.
        empty.PrepareMenuItems(&menu, 0x63687264, "x", 0, nullptr);
        EXPECT_EQ(Dump(menu), "<no items found>*!");
        MenuModel grouped;
        empty.PrepareMenuItems(&grouped, 0x63687264, "x", 1, nullptr);
        EXPECT_EQ(grouped.CountItems(), 0);
        // A null menu must simply be accepted.
        empty.PrepareMenuItems(nullptr, 0x63687264, "x", 0, nullptr);
    }
    // Empty levels, trailing and doubled separators, and a record named "-"
    // (an entry, not a separator).
    WriteLibrary(dir / "Odd.taCHRD",
                 {
                     "name=\"-\"; shortname=\"a\"; notes=0,4,7; group2=\"A\\\\\\B\\\"; ",
                     "name=\"Two\"; shortname=\"b\"; notes=0,4,7; group2=\"\\\"; ",
                 });
    ChordDB odd(dir.Path().c_str());
    // Both records are read although their group values end in a backslash right before the
    // closing quote.
    ASSERT_EQ(odd.CountPhysicalRecords(), 2);
    MenuModel menu;
    // The odd levels must neither keep the building of the tree from ending nor leave the menu
    // empty; the exact shape is left open.
    odd.PrepareMenuItems(&menu, 0x63687264, nullptr, 1, nullptr);
    ASSERT_GE(menu.CountItems(), 1);
    MenuModel flat;
    odd.PrepareMenuItems(&flat, 0x63687264, nullptr, 0, nullptr);
    ASSERT_EQ(flat.CountItems(), 2);
    // The label alone does not make a separator: the record "-" can be chosen like the others.
    EXPECT_FALSE(flat.ItemAt(0)->IsSeparator());
    EXPECT_STREQ(flat.ItemAt(0)->Label().String(), "-");
}
