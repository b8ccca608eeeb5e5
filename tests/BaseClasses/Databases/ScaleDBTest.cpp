// The scale database: the factory library, record reading and writing,
// look-ups, scales of chords and progressions, and best fit for histograms.
#include "ScaleDB.h"
#include "BasicChord.h"
#include "ChordDB.h"
#include "PropertyList.h"
#include "Record2.h"
#include "Scale.h"
#include "TagList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using cantivo_test::TempDir;

namespace
{
// The factory chord and scale libraries, read from the source tree and made
// the process-wide databases while the object lives; nothing is written.
class FactoryDatabases
{
public:
    // The old pointers are saved before the body overwrites the globals. Members initialise in
    // declaration order, so both old values are read before the two databases are built.
    FactoryDatabases()
        : m_oldChords(chord_database), m_oldScales(scale_database), m_chords(Folder().c_str()),
          m_scales(Folder().c_str())
    {
        chord_database = &m_chords;
        scale_database = &m_scales;
    }
    // This body runs before the members are destroyed, so the globals are off m_chords and
    // m_scales before those two die. Nested objects would unwind in the right order, each
    // restoring what it found.
    ~FactoryDatabases()
    {
        chord_database = m_oldChords;
        scale_database = m_oldScales;
    }
    // The reference is good only while this object lives, so each test keeps its FactoryDatabases
    // as a local for the whole test.
    ScaleDB& Scales() { return m_scales; }

private:
    // Static because the initialiser list calls it before the object is complete. The returned
    // string is a temporary that dies once its member is initialised, so the c_str() pointer
    // serves the constructor call only.
    static std::string Folder() { return cantivo_test::DataPath("../App/Resources/DB"); }
    ChordDB* m_oldChords;
    ScaleDB* m_oldScales;
    ChordDB m_chords;
    ScaleDB m_scales;
};

// Copies just the first noteCount slots, so whatever the unused slots of the fixed array hold
// can't make a comparison fail.
std::vector<short> NotesOf(const Scale& scale)
{
    return std::vector<short>(scale.notes, scale.notes + scale.noteCount);
}

// Semitones above the root, with the root itself but not the octave. Some tests also pass data()
// with a smaller count to use only its first notes.
const std::vector<short> kMajor = {0, 2, 4, 5, 7, 9, 11};

// A fatal assertion needs a function returning void, and it leaves only this helper. The calling
// test runs on after a failed write and then fails on its record count.
void WriteText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(
        cantivo_test::WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end())));
}

// name and root of every scale of a list, in order.
std::vector<std::pair<std::string, int>> Entries(const TList<Scale*>& list)
{
    // Root and name are compared together and in list order, so an expected vector also fixes the
    // order in which the database delivers its scales.
    std::vector<std::pair<std::string, int>> entries;
    for (const Scale* scale : list)
        entries.emplace_back(scale->name.String(), scale->baseNote);
    return entries;
}

// For lists whose scales the test must free itself. Emptying afterwards matters because several
// tests fill the same list again, and a stale pointer would then be read or deleted twice.
void DeleteAll(TList<Scale*>& list)
{
    for (Scale* scale : list)
        delete scale;
    list.MakeEmpty();
}

// Third and fifth are distances from the root, not pitches: MakeTriad(2, 4, 7) sounds 2, 6 and 9,
// which is D major. The chord is built on 0 and then moved by setting its root.
BasicChord MakeTriad(short root, short third, short fifth)
{
    BasicChord chord;
    chord.SetTo("Chord", 0, third, fifth);
    chord.root = root;
    return chord;
}

using Entry = std::pair<std::string, int>;
} // namespace

// ---- The factory library ----

TEST(ScaleFactoryLibrary, HoldsTheScalesThePartsName)
{
    FactoryDatabases databases;
    ScaleDB& db = databases.Scales();
    // Fatal, because the lines below dereference ScaleAt() without a check, and that returns null
    // for an index out of range.
    ASSERT_GT(db.CountPhysicalRecords(), 40);
    // Major and Minor lead, so that detection and the progression tools find
    // them first; Chromatic and None close the list.
    EXPECT_STREQ("Major", db.ScaleAt(0)->name.String());
    EXPECT_STREQ("Minor", db.ScaleAt(1)->name.String());
    EXPECT_STREQ("None", db.ScaleAt(db.CountPhysicalRecords() - 1)->name.String());

    std::set<std::string> names;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        const Scale* scale = db.ScaleAt(i);
        SCOPED_TRACE(scale->name.String());
        // insert() reports false in second when the name is already there. Other tests rely on
        // unique names when they find a record by comparing names.
        EXPECT_TRUE(names.insert(scale->name.String()).second) << "duplicate";
        EXPECT_TRUE(scale->IsValid());
        // Together with the next two checks this pins the form of a stored scale: it starts at 0,
        // rises strictly and ends below 12. So no note repeats and there can be at most twelve.
        EXPECT_EQ(0, scale->notes[0]);
        for (int n = 1; n < scale->noteCount; n++)
            EXPECT_LT(scale->notes[n - 1], scale->notes[n]);
        EXPECT_LT(scale->notes[scale->noteCount - 1], 12);
        EXPECT_EQ(0, scale->baseNote);
    }
    // The set compares case exactly, while FindScale does not, so this also fixes the spelling of
    // the names.
    for (const char* name : {"Major",
                             "Minor",
                             "Harmonic Major",
                             "Harmonic Minor",
                             "Melodic Major",
                             "Melodic Minor",
                             "Ionian",
                             "Dorian",
                             "Phrygian",
                             "Lydian",
                             "Mixolydian",
                             "Aeolian",
                             "Locrian",
                             "Major Pentatonic",
                             "Minor Pentatonic",
                             "Blues",
                             "Whole Tone",
                             "Whole-Half Diminished",
                             "Half-Whole Diminished",
                             "Chromatic",
                             "None",
                             "Bebop Major",
                             "Hungarian Minor",
                             "Double Harmonic",
                             "Hirajoshi"})
        EXPECT_EQ(1u, names.count(name)) << name;

    // Every candidate of the automatic scale is there with its pattern.
    for (const char* name : {"Dorian", "Harmonic Major", "Melodic Major"})
    {
        // FindScale fills this copy, so the stored scale is not touched by the check.
        Scale copy;
        ASSERT_EQ(0, db.FindScale(name, &copy)) << name;
        EXPECT_TRUE(Scale::IsScaleFitsScaleKind(&copy, 15)) << name;
    }
}

TEST(ScaleFactoryLibrary, NamingDegreesOfPentatonicScales)
{
    FactoryDatabases databases;
    Scale pentatonic;
    // Note 69 is A, 9 semitones above C. In the pentatonic notes 0,2,4,7,9 it is the fifth entry,
    // in the major scale 0,2,4,5,7,9,11 the sixth, and the label follows the latter.
    ASSERT_EQ(0, databases.Scales().FindScale("Major Pentatonic", &pentatonic));
    // Named after the major scale: A is the sixth degree, not the fifth.
    EXPECT_STREQ("VI", pentatonic.GetDegreeLabel(69).String());
    Scale blues;
    ASSERT_EQ(0, databases.Scales().FindScale("Blues", &blues));
    EXPECT_EQ(1, blues.noChordBaseCount);
    // The entry is a semitone offset like those in notes, not a degree number.
    EXPECT_EQ(6, blues.noChordBase[0]);
}

// ---- Reading and writing records ----

TEST(ScaleDBRecords, ReadingKeys)
{
    TempDir dir;
    // Ten records under one header line. "Named" spans two string literals but is a single record,
    // since only \r\n ends one.
    WriteText(dir / "Test.taSCAL",
              "#Scale Database\r\n"
              "name=\"ByNotes\"; notes=0,2,4,5,7,9,11; \r\n"
              "name=\"ByIntervals\"; intervals=2,2,1,2,2,2,1; \r\n"
              "name=\"ShortIntervals\"; intervals=2,2,1,2,2,2; \r\n"
              "name=\"ManyIntervals\"; intervals=1,1,1,1,1,1,1,1,1,1,1,1,1,1; \r\n"
              "name=\"NotesWin\"; notes=0,7; intervals=1,1; \r\n"
              "name=\"TooMany\"; notes=0,1,2,3,4,5,6,7,8,9,10,11,0,1,2,3,4; \r\n"
              "name=\"Named\"; notes=0,2,4,7,9; nameaccordingto=0,2,4,5,7,9,11; nochordbase=2; "
              "additionalnotes=5; @mood=bright; \r\n"
              "notes=0,1,2; \r\n"
              "name=\"NoNotes\"; nochordbase=1; \r\n"
              "name=\"Grouped\"; notes=0,3,7; group2=\"Triads\"; \r\n");
    ScaleDB db(dir.Path().c_str());
    // Of the ten, the record without a name and "NoNotes", which has neither notes nor intervals,
    // are left out. Fatal, since a wrong count would make the look-ups below misleading.
    ASSERT_EQ(8, db.CountPhysicalRecords()); // two records refused

    Scale scale;
    ASSERT_EQ(0, db.FindScale("ByNotes", &scale));
    // A copy, because every later FindScale overwrites the same scale object.
    const Scale byNotes = scale;
    ASSERT_EQ(0, db.FindScale("ByIntervals", &scale));
    // Intervals are summed from 0: 2,2,1,2,2,2 lead to 2,4,5,7,9,11, and the last 1 only closes
    // the octave at 12 and adds no note.
    EXPECT_EQ(kMajor, NotesOf(scale));
    EXPECT_EQ(NotesOf(byNotes), NotesOf(scale));
    ASSERT_EQ(0, db.FindScale("ShortIntervals", &scale));
    // As many notes come out as intervals go in. The sixth interval would lead to 11, but as the
    // last one it is taken as the closing step, so the scale ends at 9.
    EXPECT_EQ((std::vector<short>{0, 2, 4, 5, 7, 9}), NotesOf(scale));
    ASSERT_EQ(0, db.FindScale("ManyIntervals", &scale));
    // Fourteen steps of 1 would give the notes 0 to 13; the list stops when the twelve slots are
    // full, so the last note is 11.
    EXPECT_EQ(12, scale.noteCount);
    EXPECT_EQ(11, scale.notes[11]);
    ASSERT_EQ(0, db.FindScale("NotesWin", &scale));
    // The intervals 1,1 would have given 0,1, so this result shows that notes takes precedence
    // when a record has both keys.
    EXPECT_EQ((std::vector<short>{0, 7}), NotesOf(scale));
    ASSERT_EQ(0, db.FindScale("TooMany", &scale));
    // Seventeen values are listed. The first twelve are taken as they stand, and the repeated 0 to
    // 4 behind them is dropped.
    EXPECT_EQ(12, scale.noteCount); // kept to the twelve slots
    EXPECT_EQ(11, scale.notes[11]);

    // Lower case on purpose: the look-up ignores case. This overload returns the stored scale
    // itself, so the prepared degree map can be inspected.
    const Scale* named = db.FindScale("named", false);
    ASSERT_NE(nullptr, named);
    EXPECT_EQ(7, named->nameAccordingToCount);
    EXPECT_EQ(1, named->noChordBaseCount);
    EXPECT_EQ(2, named->noChordBase[0]);
    // Offset 9 stands at index 5, counted from 0, of the naming notes 0,2,4,5,7,9,11. Mapped on
    // the scale's own notes 0,2,4,7,9 it would be 4.
    EXPECT_EQ(5, named->degreeMap[9].degree); // mapping prepared on the naming degrees
    EXPECT_EQ(-1, db.FindScale("NoNotes", &scale));

    // The group2 key sets the record's group, and a look-up with a group must match both name and
    // group.
    Record2* grouped = db.FindRecordByNameAndGroup("Grouped", "Triads", nullptr);
    ASSERT_NE(nullptr, grouped);
    EXPECT_EQ(0, db.FindScale("Grouped", "Triads", &scale));
    EXPECT_EQ(-1, db.FindScale("Grouped", "Other", &scale));
}

TEST(ScaleDBRecords, WriterKeysAndHeader)
{
    TempDir dir;
    ScaleDB db(dir.Path().c_str());
    // The vector is a temporary that is gone after this statement, so this works only because the
    // constructor copies the notes.
    auto* scale = new Scale("Pentatonic", 5, std::vector<short>{0, 2, 4, 7, 9}.data());
    scale->nameAccordingToCount = 2;
    scale->nameAccordingTo[0] = 0;
    scale->nameAccordingTo[1] = 4;
    scale->noChordBaseCount = 1;
    scale->noChordBase[0] = 2;
    // The last argument marks the record as built in, which keeps it out of the user file when the
    // database is destroyed.
    Record2* record = db.AddScale(scale, "Five", true);
    ASSERT_NE(nullptr, record);
    // A key given twice must not come back from the tags either: a second
    // group tag would move the record to another group on the next read.
    ASSERT_EQ(0, record->tags->SetTo("group2=\"Elsewhere\"; group2=\"Again\"; "));
    // Two keys the writer must not pass on, followed by one it must: @mood is unknown to it and
    // has to survive as a plain tag.
    record->tags->AddTag("additionalnotes", "3");
    record->tags->AddTag("intervals", "2,2");
    record->tags->AddTag("@mood", "open");

    PropertyList list;
    // The order is fixed: name, notes, the optional lists, the group, then the remaining tags. The
    // group comes from the record, so "Five" is written and neither "Elsewhere" nor "Again"
    // appears.
    EXPECT_EQ(0, db.WriteRecord(record, &list));
    EXPECT_STREQ("name=\"Pentatonic\"; notes=0,2,4,7,9; nameaccordingto=0,4; nochordbase=2; "
                 "group2=\"Five\"; @mood=open; ",
                 list.Text());
    // Writing changes the record too: the dropped key is gone from its tags in memory, not merely
    // left out of the text.
    EXPECT_FALSE(record->tags->HasTag("additionalnotes"));

    PropertyList header;
    db.WriteHeaderComments(&header);
    // The header is compared character for character, so any change to its wording has to be made
    // here as well.
    EXPECT_STREQ("#Scale Database\r\n"
                 "##format: name=<scale name>; notes=<list of notes 0..11]; "
                 "[additionalnotes=<list of additional notes dispayed as relative to notes "
                 "degree>;] [nochordbase=<list of notes that won't be displayed as chord root "
                 "notes>;]\r\n",
                 header.Text());
}

TEST(ScaleDBRecords, RewrittenFileLosesIntervalsAndAdditionalNotes)
{
    TempDir dir;
    // The first record uses the two keys that a rewrite drops; the second is plain and shows what
    // happens to a neighbour in the same file.
    WriteText(dir / "Old.taSCAL", "name=\"A\"; intervals=2,2,1,2,2,2,1; additionalnotes=1,3; \r\n"
                                  "name=\"B\"; notes=0,3,7; \r\n");
    {
        ScaleDB db(dir.Path().c_str());
        ASSERT_EQ(2, db.CountPhysicalRecords());
        // Only the first record is marked as changed, but the whole file is written again, so the
        // second must come through with its notes intact.
        db.ChangeRecord(db.PhysicalRecordAt(0));
        // The destructor saves the changed file.
    }
    // A fresh database is needed to see what reached the disk. The inner scope has to close first,
    // because saving happens in the destructor.
    ScaleDB reread(dir.Path().c_str());
    ASSERT_EQ(2, reread.CountPhysicalRecords());
    Record2* a = reread.PhysicalRecordAt(0);
    // The notes once given as intervals are now stored under notes, so the scale is the same
    // although its intervals key is gone.
    EXPECT_EQ(kMajor, NotesOf(*reread.GetRecordObject(a)));
    EXPECT_FALSE(a->tags->HasTag("intervals"));
    EXPECT_FALSE(a->tags->HasTag("additionalnotes"));
    EXPECT_TRUE(a->tags->HasTag("notes"));
    EXPECT_EQ((std::vector<short>{0, 3, 7}), NotesOf(*reread.ScaleAt(1)));
}

TEST(ScaleDBRecords, AddScaleSavesUserFile)
{
    TempDir dir;
    {
        ScaleDB db(dir.Path().c_str());
        // A null scale is refused with a null record, and nothing is added.
        EXPECT_EQ(nullptr, db.AddScale(nullptr, nullptr, false));
        // No notes are passed here, yet the scale read back below has the seven notes of major.
        ASSERT_NE(nullptr, db.AddScale(new Scale("Major", 0, nullptr), nullptr, false));
        // The count of 3 limits what is taken from kMajor to 0, 2 and 4.
        ASSERT_NE(nullptr, db.AddScale(new Scale("Built In", 3, kMajor.data()), nullptr, true));
    }
    ScaleDB reread(dir.Path().c_str());
    Scale scale;
    EXPECT_EQ(0, reread.FindScale("Major", &scale));
    EXPECT_EQ(kMajor, NotesOf(scale));
    EXPECT_EQ(-1, reread.FindScale("Built In", &scale)); // built-in records are not stored
    EXPECT_FALSE(cantivo_test::ReadFileBytes(dir / ScaleDB::kUserFileName).empty());
}

// ---- Look-ups ----

TEST(ScaleDBLookups, ByNameAndIndex)
{
    FactoryDatabases databases;
    ScaleDB& db = databases.Scales();
    // Starts with another name, other notes and root 4, so the checks below show that a successful
    // look-up replaces all of it, the root included.
    Scale scale("Lydian", 7, std::vector<short>{0, 2, 4, 6, 7, 9, 11}.data());
    scale.SetBaseNote(4);
    EXPECT_EQ(0, db.FindScale("dorian", &scale));
    EXPECT_STREQ("Dorian", scale.name.String());
    EXPECT_EQ(0, scale.baseNote);
    // A failed look-up leaves the caller's scale as it was, here still Dorian from the call
    // before.
    EXPECT_EQ(-1, db.FindScale("No Such Scale", &scale));
    EXPECT_STREQ("Dorian", scale.name.String());
    EXPECT_EQ(-1, db.FindScale(nullptr, &scale));
    EXPECT_EQ(0, db.FindScale("Minor", static_cast<Scale*>(nullptr))); // presence test

    // The overload with a bool hands out the stored scale and not a copy, so a caller that wants
    // to change the root must copy it first.
    EXPECT_EQ(db.ScaleAt(1), db.FindScale("Minor", false));
    EXPECT_EQ(nullptr, db.FindScale("No Such Scale", false));
    // With true a miss gives an empty scale instead of null. It is one shared object, the same
    // that GetRecordObject returns below, so callers must neither change nor delete it.
    const Scale* empty = db.FindScale("No Such Scale", true);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->noteCount);

    EXPECT_EQ(nullptr, db.ScaleAt(-1));
    EXPECT_EQ(nullptr, db.ScaleAt(db.CountPhysicalRecords()));
    EXPECT_EQ(db.ScaleAt(0), db.GetRecordObject(db.PhysicalRecordAt(0)));
    // A record that was never added and holds no scale; it and a null record both give the shared
    // empty scale.
    Record2 foreign;
    EXPECT_EQ(empty, db.GetRecordObject(&foreign));
    EXPECT_EQ(empty, db.GetRecordObject(nullptr));
}

TEST(ScaleDBLookups, Tokens)
{
    FactoryDatabases databases;
    ScaleDB& db = databases.Scales();
    struct Row
    {
        const char* scale;
        const char* token;
        const char* text;
    };
    // The kinds are bits that add up. Bebop Major gives 3, the bits of Major (1) and Harmonic
    // Major (2), and Chromatic gives 63 = 1+2+4+8+16+32, the six kinds listed before it. Whole
    // Tone has none of these and gets 64.
    const Row rows[] = {
        {"Major", "notecount", "7"},           {"Hirajoshi", "notecount", "5"},
        {"Major", "scalekind", "1"},           {"Harmonic Major", "scalekind", "2"},
        {"Melodic Major", "scalekind", "4"},   {"Minor", "scalekind", "8"},
        {"Harmonic Minor", "scalekind", "16"}, {"Melodic Minor", "scalekind", "32"},
        {"Bebop Major", "scalekind", "3"},     {"Whole Tone", "scalekind", "64"},
        {"Chromatic", "scalekind", "63"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.scale) + " " + row.token);
        Record2* record = db.FindRecordByNameAndGroup(row.scale, nullptr, nullptr);
        ASSERT_NE(nullptr, record);
        char out[16] = "";
        EXPECT_TRUE(db.SynthesizeToken(record, row.token, out, sizeof(out)));
        EXPECT_STREQ(row.text, out);
    }
    char out[16] = "";
    // An unknown token returns false, as does a known token on a record without a scale.
    EXPECT_FALSE(db.SynthesizeToken(db.PhysicalRecordAt(0), "harmony", out, sizeof(out)));
    Record2 foreign;
    EXPECT_FALSE(db.SynthesizeToken(&foreign, "notecount", out, sizeof(out)));
}

// ---- Scales of chords and progressions ----

TEST(ScaleDBChords, MajorAndMinorOnly)
{
    FactoryDatabases databases;
    BasicChord cMajor = MakeTriad(0, 4, 7);
    TList<Scale*> list;
    // The third argument limits the search to Major and Minor on all roots. The triad 0,4,7 lies
    // in the majors on 0, 5 and 7 and in the minors on 2, 4 and 9; F major, for one, holds
    // 5,7,9,10,0,2,4.
    databases.Scales().GetAllScalesForChord(&cMajor, &list, true, false);
    EXPECT_EQ(
        (std::vector<Entry>{
            {"Major", 0}, {"Major", 5}, {"Major", 7}, {"Minor", 2}, {"Minor", 4}, {"Minor", 9}}),
        Entries(list));
    // Not emptied first: a second call appends.
    databases.Scales().GetAllScalesForChord(&cMajor, &list, true, false);
    // Six entries from each call.
    EXPECT_EQ(12, list.CountItems());
    DeleteAll(list);
    // Stored scales keep their roots.
    EXPECT_EQ(0, databases.Scales().FindScale("Minor", false)->baseNote);
}

TEST(ScaleDBChords, AllScalesSkipChromaticAndSupersets)
{
    FactoryDatabases databases;
    BasicChord cMajor = MakeTriad(0, 4, 7);
    TList<Scale*> list;
    databases.Scales().GetAllScalesForChord(&cMajor, &list, false, false);
    ASSERT_GT(list.CountItems(), 20);
    int lastRecord = -1;
    for (const Scale* scale : list)
    {
        SCOPED_TRACE(scale->name.String());
        EXPECT_NE(scale->name, PString("Chromatic"));
        EXPECT_NE(scale->name, PString("None"));
        EXPECT_TRUE(scale->IncludesChord(cMajor));
        // Record order, then root order.
        int record = -1;
        // Finds the record a listed scale came from. The list holds moved copies, so the name is
        // the only link back, which works because factory names are unique.
        for (int i = 0; i < databases.Scales().CountPhysicalRecords(); i++)
        {
            if (databases.Scales().ScaleAt(i)->name == scale->name)
                record = i;
        }
        // Equal is allowed, since one record can appear on several roots in a row.
        EXPECT_GE(record, lastRecord);
        lastRecord = record;
    }
    EXPECT_EQ(Entry("Major", 0), Entries(list)[0]);
    DeleteAll(list);

    // A cluster no scale but the chromatic ones holds: None when asked for.
    BasicChord cluster;
    // Seven neighbouring semitones, 0 to 6.
    cluster.SetTo("Cluster", 0, 1, 2, 3, 4, 5, 6);
    databases.Scales().GetAllScalesForChord(&cluster, &list, false, false);
    EXPECT_EQ(0, list.CountItems());
    // The last argument asks for the None scale on root 0 as a fallback, used only when no other
    // scale holds the chord.
    databases.Scales().GetAllScalesForChord(&cluster, &list, false, true);
    EXPECT_EQ((std::vector<Entry>{{"None", 0}}), Entries(list));
    DeleteAll(list);
}

TEST(ScaleDBChords, Progressions)
{
    FactoryDatabases databases;
    BasicChord cMajor = MakeTriad(0, 4, 7);
    // D major, sounding 2, 6 and 9.
    BasicChord dMajor = MakeTriad(2, 4, 7);
    BasicChord cluster;
    cluster.SetTo("Cluster", 0, 1, 2, 3, 4, 5, 6);

    // One chord: the list of GetAllScalesForChord.
    TList<BasicChord*> one;
    // The progression lists point at chords on the stack, so they must not be handed to anything
    // that deletes their items.
    one.AddItem(&cMajor);
    TObjectList<Scale*> scales;
    databases.Scales().GetAllScalesForChordProgression(&one, &scales, false, false);
    TList<Scale*> single;
    databases.Scales().GetAllScalesForChord(&cMajor, &single, false, false);
    EXPECT_EQ(Entries(single), Entries(scales));
    DeleteAll(single);

    TList<BasicChord*> two;
    two.AddItem(&cMajor);
    two.AddItem(&dMajor);
    TObjectList<Scale*> both;
    databases.Scales().GetAllScalesForChordProgression(&two, &both, true, false);
    // Only scales holding every chord remain. C major allows Major on 0,5,7 and Minor on 2,4,9; D
    // major allows Major on 2,7,9 and Minor on 4,6,11. Common to both are Major on 7 and Minor on
    // 4.
    EXPECT_EQ((std::vector<Entry>{{"Major", 7}, {"Minor", 4}}), Entries(both));

    TList<BasicChord*> impossible;
    impossible.AddItem(&cMajor);
    impossible.AddItem(&cluster);
    TObjectList<Scale*> none;
    databases.Scales().GetAllScalesForChordProgression(&impossible, &none, false, true);
    // The cluster alone rules out every scale C major would allow, so the fallback applies to a
    // progression as it does to one chord.
    EXPECT_EQ((std::vector<Entry>{{"None", 0}}), Entries(none));

    TList<BasicChord*> empty;
    TObjectList<Scale*> untouched;
    // Without any chord nothing is added, not even the fallback that the last argument asks for.
    databases.Scales().GetAllScalesForChordProgression(&empty, &untouched, false, true);
    databases.Scales().GetAllScalesForChordProgression(nullptr, &untouched, false, true);
    EXPECT_EQ(0, untouched.CountItems());
}

// ---- Best fit ----

TEST(ScaleDBBestFit, EmptyHistogramFitsEverything)
{
    FactoryDatabases databases;
    const long long counts[12] = {};
    TList<Scale*> list;
    // Here kind 1 admits both Major and Minor, unlike the scalekind token, where Minor is 8. With
    // no notes counted nothing is missed, so both fit on all twelve roots: 24 entries, Major at 0
    // to 11 and Minor from 12 on.
    databases.Scales().GetBestScalesForNoteList64(counts, &list, 1, nullptr);
    ASSERT_EQ(24, list.CountItems());
    EXPECT_EQ(Entry("Major", 0), Entries(list)[0]);
    EXPECT_EQ(Entry("Major", 11), Entries(list)[11]);
    EXPECT_EQ(Entry("Minor", 0), Entries(list)[12]);
    DeleteAll(list);

    // Without weights the last of equals wins; with weights the first of the
    // greatest weight.
    Scale best;
    databases.Scales().GetBestScaleForNoteList64(counts, &best, 1, nullptr);
    EXPECT_STREQ("Minor", best.name.String());
    EXPECT_EQ(11, best.baseNote);
    int32_t weights[12] = {};
    // Weights are indexed by root. Roots 4 and 9 tie at 5, and Major on 4 comes first in the list
    // order, ahead of Major on 9 and both minors.
    weights[9] = 5;
    weights[4] = 5;
    databases.Scales().GetBestScaleForNoteList64(counts, &best, 1, weights);
    EXPECT_STREQ("Major", best.name.String());
    EXPECT_EQ(4, best.baseNote);
}

TEST(ScaleDBBestFit, CMajorTriadHistogram)
{
    FactoryDatabases databases;
    // Indexed by pitch class. The scales that fit are those that miss none of the counted notes,
    // so the result equals that of the C major triad above.
    long long counts[12] = {};
    counts[0] = 10; // C
    counts[4] = 6;  // E
    counts[7] = 8;  // G
    TList<Scale*> list;
    databases.Scales().GetBestScalesForNoteList64(counts, &list, 1, nullptr);
    EXPECT_EQ(
        (std::vector<Entry>{
            {"Major", 0}, {"Major", 5}, {"Major", 7}, {"Minor", 2}, {"Minor", 4}, {"Minor", 9}}),
        Entries(list));
    DeleteAll(list);

    // With F# as well, the kinds 7 bring the harmonic and melodic scales in.
    counts[6] = 1;
    // The counted notes are now 0,4,6,7. Major on 0 and 5 drop out for want of 6, while Major on 7
    // holds it. Melodic Major on 2, for example, has 2,4,6,7,9,10,0.
    databases.Scales().GetBestScalesForNoteList64(counts, &list, 7, nullptr);
    EXPECT_EQ((std::vector<Entry>{{"Major", 7},
                                  {"Minor", 4},
                                  {"Harmonic Minor", 4},
                                  {"Melodic Major", 2},
                                  {"Melodic Minor", 7}}),
              Entries(list));
    DeleteAll(list);
    Scale best;
    int32_t weights[12] = {};
    // With kind 1 the candidates are Major on 7 with weight 0 and Minor on 4 with weight 1, so the
    // weight decides against the list order.
    weights[4] = 1;
    databases.Scales().GetBestScaleForNoteList64(counts, &best, 1, weights);
    EXPECT_STREQ("Minor", best.name.String());
    EXPECT_EQ(4, best.baseNote);
}

TEST(ScaleDBBestFit, NothingFits)
{
    FactoryDatabases databases;
    long long counts[12];
    // All twelve notes are counted, so a scale lacking even one has misses. One count fits a
    // signed 64-bit value, but two add up to 2^63, just past its maximum.
    for (long long& count : counts)
        count = 1LL << 62; // misses past the ceiling, and sums that would overflow
    TList<Scale*> list;
    // If the null entry stayed in the list, the loop below would dereference it.
    list.AddItem(nullptr); // the caller's former entries are dropped, not deleted
    databases.Scales().GetBestScalesForNoteList64(counts, &list, 255, nullptr);
    // Only the twelve-note scales miss nothing.
    for (const Scale* scale : list)
        EXPECT_EQ(12, scale->noteCount);
    // Two twelve-note scales on twelve roots each.
    EXPECT_EQ(24, list.CountItems());
    DeleteAll(list);

    // Major and Minor have seven notes, so each misses five of the counted ones on any root, and
    // the list ends up empty.
    databases.Scales().GetBestScalesForNoteList64(counts, &list, 1, nullptr);
    EXPECT_EQ(0, list.CountItems());
    // Given a name beforehand, so the checks below show that a search without a result clears the
    // caller's scale instead of leaving it.
    Scale best("Major", 0, nullptr);
    databases.Scales().GetBestScaleForNoteList64(counts, &best, 1, nullptr);
    EXPECT_EQ(0, best.noteCount);
    EXPECT_STREQ("", best.name.String());
    const long long zero[12] = {};
    // Fills the scale again so that the next reset is visible. Kinds 0 admit no scale, so even an
    // empty histogram, which anything would fit, yields no result.
    best.SetTo(3, false);
    databases.Scales().GetBestScaleForNoteList64(zero, &best, 0, nullptr);
    EXPECT_EQ(0, best.noteCount);
}

// ---- Menus ----

#include "MenuModel.h"
#include "PMessage.h"

TEST(ScaleDBMenus, ModesPutUngroupedScalesBeforeOrAfterTheGroups)
{
    TempDir dir;
    // One scale in a group, one without, and one in a nested group: the doubled backslash is a
    // single one in the file and separates the group levels.
    WriteText(dir / "Menu.taSCAL",
              "#Scale Database\r\n"
              "name=\"Dorian\"; notes=0,2,3,5,7,9,10; group2=\"Modes\"; \r\n"
              "name=\"Ionian\"; notes=0,2,4,5,7,9,11; \r\n"
              "name=\"Blues\"; notes=0,3,5,6,7,10; group2=\"Modes\\Old\"; \r\n");
    ScaleDB db(dir.Path().c_str());
    ASSERT_EQ(3, db.CountPhysicalRecords());
    // Turns a menu level into one line: labels joined by commas, "*" for a marked item and ">" for
    // one with a submenu. Submenus are not followed, so they are dumped separately.
    auto dump = [](const MenuModel& menu)
    {
        std::string out;
        for (int i = 0; i < menu.CountItems(); i++)
        {
            const MenuEntry* entry = menu.ItemAt(i);
            // The label must be wrapped in std::string, as two plain character pointers can't be
            // joined with +.
            out += (i > 0 ? "," : "") + std::string(entry->Label().String()) +
                   (entry->IsMarked() ? "*" : "") + (entry->SubMenu() ? ">" : "");
        }
        return out;
    };
    MenuModel flat;
    // Mode 0 ignores groups and lists the scales in record order. "Nothing" matches no scale, so
    // the mark falls on the first item.
    db.PrepareMenuItems(&flat, 0x7363616C, "Nothing", 0, nullptr);
    EXPECT_EQ(dump(flat), "Dorian*,Ionian,Blues");
    MenuModel before;
    // Mode 1 puts ungrouped scales before the groups. Only the item for Blues itself is marked,
    // two levels down, and not the groups that lead to it.
    db.PrepareMenuItems(&before, 0x7363616C, "Blues", 1, nullptr);
    EXPECT_EQ(dump(before), "Ionian,Modes>");
    MenuModel* modes = before.ItemAt(1)->SubMenu();
    // Inside a group the nested group comes first, even in mode 1, where the top level puts its
    // scales ahead.
    EXPECT_EQ(dump(*modes), "Old>,Dorian");
    EXPECT_EQ(dump(*modes->ItemAt(0)->SubMenu()), "Blues*");
    MenuModel after;
    // Mode 2 puts the groups first. A null name marks nothing, unlike a name that isn't found.
    db.PrepareMenuItems(&after, 0x7363616C, nullptr, 2, nullptr);
    EXPECT_EQ(dump(after), "Modes>,Ionian");

    // The scale itself rides in the message.
    const PMessage* message = flat.ItemAt(1)->Message();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->what, uint32_t(0x7363616C));
    void* object = nullptr;
    ASSERT_EQ(message->FindPointer("object", &object), 0);
    // The message carries the address of the stored scale, not a copy, so it is usable only as
    // long as the database keeps that record.
    EXPECT_EQ(object, db.ScaleAt(1));

    // The folder was never created, so there are no records. The menu still gets one marked
    // placeholder item, even with a null name.
    ScaleDB empty((dir / "none").c_str());
    MenuModel nothing;
    empty.PrepareMenuItems(&nothing, 0x7363616C, nullptr, 0, nullptr);
    EXPECT_EQ(dump(nothing), "<no items found>*");
}
