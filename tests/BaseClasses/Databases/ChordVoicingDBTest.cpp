#include "ChordVoicingDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BasicChord.h"
#include "DatabaseErrors.h"
#include "MenuModel.h"
#include "PropertyList.h"
#include "Record2.h"
#include "TagList.h"
#include "TestSupport.h"

namespace
{

namespace fs = std::filesystem;
using cantivo_test::TempDir;

// The product's voicing library, copied so that nothing a test does can
// write into the source tree.
std::string CopyFactoryLibrary(const TempDir& dir)
{
    const std::string source = cantivo_test::DataPath("../App/Resources/DB/Voicings.taVOIC");
    const std::string target = dir / "Voicings.taVOIC";
    std::error_code error;
    fs::copy_file(source, target, error);
    return error ? std::string() : target;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The voicing text of the record with that name, or "<missing>".
std::string TextNamed(ChordVoicingDB& db, const char* name)
{
    Record2* record = db.FindRecordByNameAndGroup(name, nullptr, nullptr);
    return record != nullptr ? std::string(db.GetRecordObject(record)->String())
                             : std::string("<missing>");
}

TEST(ChordVoicingDB, FactoryLibrary)
{
    TempDir dir;
    ASSERT_FALSE(CopyFactoryLibrary(dir).empty());
    ChordVoicingDB db(dir.Path().c_str());
    ASSERT_EQ(db.CountPhysicalRecords(), 19);
    // The library holds the voicings the voice-leading searches use.
    EXPECT_EQ(TextNamed(db, "2nd inv"),
              "2ND INV@1;1;0$1;1;0;0$1;1;0;0;0$1;1;0;0;0;0$1;1;0;0;0;0;0");
    EXPECT_EQ(TextNamed(db, "DROP 3RD"),
              "DROP 3RD@0;-1;0$0;-1;0;0$0;-1;0;0;0$0;-1;0;0;0;0$0;-1;0;0;0;0;0");
    EXPECT_EQ(TextNamed(db, "Shell"), "Shell@0;0;;0$0;0;;0;0$0;0;;0;0;0");

    // Every inversion of every record voices a chord of its size.
    for (int i = 0; i < db.CountPhysicalRecords(); ++i)
    {
        const PString text = *db.ChordVoicingAt(i);
        SCOPED_TRACE(text.String());
        int sizes = 0;
        for (int notes = 1; notes <= 7; ++notes)
        {
            if (BasicChord::GetInversionForNoteCount(text, notes).Length() == 0)
                continue;
            ++sizes;
            BasicChord chord;
            chord.SetToC13Major();
            chord.noteCount = notes;
            chord.SetUniversalVoicing(text);
            EXPECT_NE(chord.inversion[0], 0) << notes;
        }
        EXPECT_GT(sizes, 0);
    }
    EXPECT_EQ(db.ChordVoicingAt(-1), nullptr);
    EXPECT_EQ(db.ChordVoicingAt(db.CountPhysicalRecords()), nullptr);
}

TEST(ChordVoicingDB, VoicingMenu)
{
    TempDir dir;
    WriteText(dir / "Menu.taVOIC", "name=\"A\"; inv=\"1;0;0\",\"1;0;0;0\"; \r\n"
                                   "name=\"B\"; inv=\"0;1;0;0\"; \r\n"
                                   "name=\"C\"; inv=\"0;0;0;+7:-1\"; \r\n");
    ChordVoicingDB db(dir.Path().c_str());
    MenuModel menu;
    db.PrepareChordVoicingMenu(&menu, 3, "C");
    ASSERT_EQ(menu.CountItems(), 2); // the extension entry does not count
    const MenuEntry* first = menu.ItemAt(0);
    EXPECT_STREQ(first->Label().String(), "A");
    EXPECT_EQ(first->Message(), nullptr);
    EXPECT_EQ(first->Data().Type(), DataItem::kPString);
    EXPECT_EQ(first->Data().GetPString(), PString("A@1;0;0$1;0;0;0"));
    EXPECT_FALSE(first->IsMarked());
    EXPECT_STREQ(menu.ItemAt(1)->Label().String(), "C");
    EXPECT_TRUE(menu.ItemAt(1)->IsMarked());
    EXPECT_EQ(menu.FindMarked(), menu.ItemAt(1));

    // Each call starts from an empty menu.
    db.PrepareChordVoicingMenu(&menu, 4, nullptr);
    EXPECT_EQ(menu.CountItems(), 2);
    EXPECT_EQ(menu.FindMarked(), nullptr);
    db.PrepareChordVoicingMenu(&menu, 6, "A");
    EXPECT_EQ(menu.CountItems(), 0);
    db.PrepareChordVoicingMenu(&menu, -1, "B");
    ASSERT_EQ(menu.CountItems(), 3);
    EXPECT_TRUE(menu.ItemAt(1)->IsMarked());
    EXPECT_EQ(menu.FindMarked(), menu.ItemAt(1));

    ChordVoicingDB empty(nullptr);
    empty.PrepareChordVoicingMenu(&menu, 3, "A");
    EXPECT_EQ(menu.CountItems(), 0);
}

// Record lines from empty to well-formed: only lines that can be trusted
// become records, and the reader goes on after a refused one.
TEST(ChordVoicingDB, ReadingLadder)
{
    TempDir dir;
    const std::string longName(128, 'n');
    const std::string longInversion(256, '0');
    WriteText(dir / "Ladder.taVOIC",
              "#Chord Voicing/Inversion\r\n"
              "\r\n"
              "inv=\"1;0;0\"; \r\n" // no name
              "name=\"" +
                  longName +
                  "\"; inv=\"1;0;0\"; \r\n"               // name too long
                  "name=\"At@Sign\"; inv=\"1;0;0\"; \r\n" // would split the text
                  "name=\"Long\"; inv=\"" +
                  longInversion +
                  "\"; \r\n"                             // inversion too long
                  "name=\"Dollar\"; inv=\"1;0$0\"; \r\n" // would split the text
                  "name=\"Bare\"; \r\n"                  // name only
                  "name=\"Three\"; inv=\"1;0;0\",\"0,1;;0\",\"0;0;0;+7:-1\"; mood=calm; \r\n");
    ChordVoicingDB db(dir.Path().c_str());
    ASSERT_EQ(db.CountPhysicalRecords(), 2);
    EXPECT_EQ(TextNamed(db, "Bare"), "Bare@");
    EXPECT_EQ(TextNamed(db, "Three"), "Three@1;0;0$0,1;;0$0;0;0;+7:-1");
    Record2* three = db.FindRecordByNameAndGroup("Three", nullptr, nullptr);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->tags->TagValue("mood"), PString("calm"));

    // The longest name and inversion that are allowed still read.
    const std::string maxName(127, 'm');
    const std::string maxInversion(255, '1');
    WriteText(dir / "Limits.taVOIC",
              "name=\"" + maxName + "\"; inv=\"" + maxInversion + "\"; \r\n");
    ChordVoicingDB limits(dir.Path().c_str());
    EXPECT_EQ(TextNamed(limits, maxName.c_str()), maxName + "@" + maxInversion);
}

TEST(ChordVoicingDB, WritingRecords)
{
    ChordVoicingDB db(nullptr);
    Record2 record;
    record.object = new PString("T@1;0;0$0,1;;0$0;0;0;+7:-1");
    record.name = "T";
    // Stale copies of the own keys, a user tag whose name begins with "inv".
    record.tags = new TagList("name=old; inv=x; mood=calm; invert=yes; ");
    PropertyList list;
    EXPECT_EQ(db.WriteRecord(&record, &list), 0);
    EXPECT_STREQ(list.Text(), "name=\"T\"; "                               // the name part
                              "inv=\"1;0;0\",\"0,1;;0\",\"0;0;0;+7:-1\"; " // one value per piece
                              "mood=calm; invert=yes; ");                  // the other tags
    EXPECT_EQ(record.tags->CountTags(), 2);

    // Name only: no "inv" item at all.
    Record2 bare;
    bare.object = new PString("Bare@");
    bare.name = "Bare";
    bare.tags = new TagList();
    PropertyList bareList;
    EXPECT_EQ(db.WriteRecord(&bare, &bareList), 0);
    EXPECT_STREQ(bareList.Text(), "name=\"Bare\"; ");

    PropertyList header;
    db.WriteHeaderComments(&header);
    EXPECT_STREQ(header.Text(),
                 "#Chord Voicing/Inversion\r\n"
                 "#format: name=<name>; inv=<inversion>.... where <inversion>: list of octave "
                 "offsets for chord notes separated by ;\r\n");
    EXPECT_EQ(db.WriteRecord(nullptr, &list), DB_NO_RECORD_WRITER);

    db.DeleteRecordObject(&record);
    db.DeleteRecordObject(&bare);
    EXPECT_EQ(record.object, nullptr);
}

// What the writer stores must read back: a value at the reader's limit that
// ends in a backslash gets the writer's blank after it and would be one byte
// too long, and a longer name in memory would be refused whole.
TEST(ChordVoicingDB, ValuesAreCutToWhatTheReaderTakes)
{
    const struct
    {
        const char* what;
        std::string value;
        int limit;
        std::string cut;
    } cases[] = {
        {"short", "ab\\", 5, "ab\\"},
        {"at the limit", "abcde", 5, "abcde"},
        {"over the limit", "abcdefg", 5, "abcde"},
        {"backslash at the limit", "abcd\\", 5, "abcd"},
        {"backslash where cut", "abcd\\xy", 5, "abcd"},
        {"two backslashes at the limit", "abc\\\\", 5, "abc\\"},
        {"inside a UTF-8 letter", "abcd\xC3\xA9", 5, "abcd"},
        {"inside a 4-byte letter", "a\xF0\x9F\x8E\xB5", 4, "a"},
        {"after a UTF-8 letter", "abc\xC3\xA9z", 5, "abc\xC3\xA9"},
        {"empty", "", 5, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string(ChordVoicingDB::CutToStoredLength(PString(c.value.c_str()), c.limit)
                                  .String()),
                  c.cut);
    }

    // Found by fuzzing: a file whose one name is 126 letters and a backslash.
    TempDir dir;
    std::error_code error;
    fs::copy_file(cantivo_test::DataPath(
                      "BaseClasses/Databases/data/voicing_library/"
                      "name-127-bytes-trailing-backslash.taVOIC"),
                  dir / "In.taVOIC", error);
    ASSERT_FALSE(error);
    const std::string letters(126, 'x');
    {
        ChordVoicingDB db(dir.Path().c_str());
        ASSERT_EQ(db.CountPhysicalRecords(), 1);
        EXPECT_EQ(db.PhysicalRecordAt(0)->name, PString((letters + "\\").c_str()));
        db.PhysicalRecordAt(0)->flags |= kRecordChanged;
        // Names and inversions longer than the reader takes, made in memory.
        const std::string longName = std::string(126, 'a') + "\xC3\xA9z";
        const std::string longInversion = std::string(254, '0') + "\\1";
        EXPECT_EQ(db.AddVoicing(new PString((longName + "@" + longInversion).c_str()), ""), 0);
        ASSERT_EQ(db.WriteDatabase(), 0);
    }
    ChordVoicingDB again(dir.Path().c_str());
    ASSERT_EQ(again.CountPhysicalRecords(), 2);
    EXPECT_EQ(TextNamed(again, letters.c_str()), letters + "@");
    const std::string cutName(126, 'a');
    EXPECT_EQ(TextNamed(again, cutName.c_str()), cutName + "@" + std::string(254, '0'));
}

TEST(ChordVoicingDB, AddRoundTripAndRemove)
{
    TempDir dir;
    {
        ChordVoicingDB db(dir.Path().c_str());
        EXPECT_EQ(db.AddVoicing(new PString("Wide@-1;0;1$-1;0;0;1"), "Jazz\\Big"), 0);
        EXPECT_EQ(db.AddVoicing(new PString("Close@0;0;0"), ""), 0);
        EXPECT_TRUE(fs::exists(dir / "Jazz/Big/Wide.taVOIC"));
        EXPECT_TRUE(fs::exists(dir / "Close.taVOIC"));
        Record2* wide = db.FindRecordByNameAndGroup("Wide", "Jazz\\Big", nullptr);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(*db.GetRecordObject(wide), PString("Wide@-1;0;1$-1;0;0;1"));

        // A name that cannot become a file is refused and nothing is added.
        const int before = db.CountPhysicalRecords();
        EXPECT_EQ(db.AddVoicing(new PString("@1;0;0"), ""), DB_BAD_NAME);
        EXPECT_EQ(db.AddVoicing(new PString("..@1;0;0"), ""), DB_BAD_NAME);
        EXPECT_EQ(db.CountPhysicalRecords(), before);
        EXPECT_EQ(db.AddVoicing(nullptr, ""), P_BAD_VALUE);
    }
    {
        // Read back by a new database: the same texts in the same groups.
        ChordVoicingDB db(dir.Path().c_str());
        ASSERT_EQ(db.CountPhysicalRecords(), 2);
        Record2* wide = db.FindRecordByNameAndGroup("Wide", "Jazz\\Big", nullptr);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(*db.GetRecordObject(wide), PString("Wide@-1;0;1$-1;0;0;1"));
        EXPECT_EQ(TextNamed(db, "Close"), "Close@0;0;0");

        db.RemoveVoicing("close", "");
        EXPECT_EQ(db.CountPhysicalRecords(), 1);
        EXPECT_FALSE(fs::exists(dir / "Close.taVOIC"));
        EXPECT_TRUE(fs::exists(dir / ".Close.taVOIC")); // kept as a hidden backup
        db.RemoveVoicing("Wide", "Elsewhere");
        db.RemoveVoicing("Nothing", "");
        db.RemoveVoicing(nullptr, nullptr);
        EXPECT_EQ(db.CountPhysicalRecords(), 1);

        // A record of another database gets the shared empty text.
        Record2 foreign;
        EXPECT_EQ(*db.GetRecordObject(&foreign), PString(""));
        EXPECT_NE(db.GetRecordObject(nullptr), nullptr);
    }
}

} // namespace
