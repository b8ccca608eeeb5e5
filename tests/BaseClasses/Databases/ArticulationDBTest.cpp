// The articulation database: controller sets, articulation sets counted by
// runs, the value word, writing back, the three menus and reloading.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ArticulationDB.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "PropertyList.h"
#include "Record2.h"
#include "TestSupport.h"

namespace
{

using cantivo_test::TempDir;

// Passed as the message code to the menu calls below; the messages of the entries are expected to
// carry it in their `what`.
constexpr unsigned int kCode = 0x41727469; // 'Arti'

// Controller sets, articulation sets and articulations are keyed by this hash of their name, so a
// test derives the key it expects from the text. The cast brings the result to the unsigned type
// of those keys.
unsigned int Hash(const char* text)
{
    return static_cast<unsigned int>(hash_string(text));
}

void WriteText(const std::string& path, const std::string& text)
{
    // Binary mode keeps the CR LF pairs as written. The temporary stream closes at the end of the
    // statement, so the file is complete before a database opens it.
    std::ofstream(path, std::ios::binary) << text;
}

// The database writes its files packed; the property-list reader unpacks.
std::string ReadText(const std::string& path)
{
    PropertyList list(path.c_str(), false);
    // The text is copied into the returned string while the list still exists. A null text must
    // not reach std::string; a file that fails to load gives an empty string instead.
    return list.InitCheck() == 0 && list.Text() != nullptr ? list.Text() : "";
}

std::vector<std::string> Lines(const std::string& text)
{
    // Splits at LF, drops CR wherever it stands and skips empty lines, so an index counts lines
    // with content: "a\r\n\r\nb" gives "a" and "b".
    std::vector<std::string> lines;
    std::string line;
    for (char c : text)
    {
        // The comma puts both calls under the condition. An LF that follows an empty line fails
        // this test and the next one too, so it adds nothing.
        if (c == '\n' && !line.empty())
            lines.push_back(line), line.clear();
        else if (c != '\r' && c != '\n')
            line += c;
    }
    // A last line without an LF has not been stored by the loop.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

struct Item
{
    // Copied out of the entry, so an Item stays usable after its menu has been refilled.
    std::string label;
    bool marked;
    bool enabled;
};

std::vector<Item> Items(const MenuModel& menu)
{
    std::vector<Item> items;
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* e = menu.ItemAt(i);
        items.push_back({e->Label().String(), e->IsMarked(), e->IsEnabled()});
    }
    return items;
}

// A separator counts as an entry here and shows up as "-".
std::vector<std::string> Labels(const MenuModel& menu)
{
    std::vector<std::string> labels;
    for (const Item& item : Items(menu))
        labels.push_back(item.label);
    return labels;
}

// Returns a list rather than a single label, so a comparison also fails when no entry or more than
// one is marked.
std::vector<std::string> Marked(const MenuModel& menu)
{
    std::vector<std::string> labels;
    for (const Item& item : Items(menu))
    {
        if (item.marked)
            labels.push_back(item.label);
    }
    return labels;
}

// Files are read in byte order of their names: Broken, General MIDI,
// Strings, Zed. Zed has no "controllerset" line, so it continues Strings.
class ArticulationDBTest : public ::testing::Test
{
protected:
    // Runs before the test body builds its database. The files yield six records, in this physical
    // order: Good (0), Pizzicato (1), Long (2), Soft (3), Short (4) and Only ctrl (5).
    void SetUp() override
    {
        // The "controller=" line makes no record and does not end the reading either: Short, which
        // stands after it, is expected to be found.
        WriteText(m_dir / "Strings.taCTRL", "# strings library\r\n"
                                            "controllerset=Strings; \r\n"
                                            "group=Legato; articulation=Long; keyswitch=C1; "
                                            "keyvelocity=200; \r\n"
                                            "group=Legato; articulation=Soft; keyswitch=24; "
                                            "keyvelocity=64; @user=kept; \r\n"
                                            "controller={cc=1; name=Mod; }; \r\n"
                                            "group=Staccato; articulation=Short; ctrl=32; "
                                            "ctrlval=5; \r\n");
        // Here "ctrl" comes without "ctrlval", and the second line has no group, so this file
        // contributes a single record.
        WriteText(m_dir / "Zed.taCTRL", "group=Legato; articulation=Only ctrl; ctrl=7; \r\n"
                                        "name=no group; \r\n");
        WriteText(m_dir / "General MIDI.taCTRL", "controllerset=General MIDI; \r\n"
                                                 "group=Basic; articulation=Pizzicato; "
                                                 "keyswitch=F#2; keyvelocity=0; \r\n");
        WriteText(m_dir / "Broken.taCTRL", "controllerset=Broken; \r\n"
                                           "group=X; articulation=Good; \r\n"
                                           "group=Y; \r\n"
                                           "group=X; articulation=Lost; \r\n");
    }

    // gtest builds a new fixture for each test, so the files one test rewrites are not seen by the
    // next.
    TempDir m_dir;
    const unsigned int m_strings = Hash("Strings");
    const unsigned int m_legato = Hash("Legato");
    const unsigned int m_staccato = Hash("Staccato");
};

TEST_F(ArticulationDBTest, SetsAndValueWords)
{
    ArticulationDB db(m_dir.Path().c_str());
    // One from Broken, one from General MIDI, three from Strings and one from Zed.
    EXPECT_EQ(db.CountPhysicalRecords(), 6);
    // "General MIDI" is not listed.
    PString name;
    unsigned int key = 0;
    // Three files name a controller set, yet the count is 2, and the indexes below run over the
    // listed sets without a gap.
    ASSERT_EQ(db.CountControllerSets(), 2);
    ASSERT_TRUE(db.GetNthControllerSet(0, name, &key));
    EXPECT_EQ(name, "Broken");
    EXPECT_EQ(key, Hash("Broken"));
    ASSERT_TRUE(db.GetNthControllerSet(1, name, &key));
    EXPECT_EQ(name, "Strings");
    EXPECT_EQ(key, m_strings);
    // An index past either end is refused with false.
    EXPECT_FALSE(db.GetNthControllerSet(2, name, &key));
    EXPECT_FALSE(db.GetNthControllerSet(-1, name, &key));
    // Y stays although its line ended the reading of Broken before "Lost".
    EXPECT_EQ(db.CountArticulationSets(), 5);

    // Strings' records run Legato, Staccato, Legato (from Zed): three sets.
    const char* const runs[] = {"Legato", "Staccato", "Legato"};
    // The records of Strings are Long, Soft, Short, Only ctrl. A new set starts wherever the group
    // differs from the record before, so Legato is offered twice under the same key.
    for (int n = 0; n < 3; n++)
    {
        SCOPED_TRACE(n);
        ASSERT_TRUE(db.GetNthArticulationSet(n, m_strings, name, &key));
        EXPECT_EQ(name, runs[n]);
        EXPECT_EQ(key, Hash(runs[n]));
    }
    // The fourth run does not exist, and an unknown controller set has no runs at all.
    EXPECT_FALSE(db.GetNthArticulationSet(3, m_strings, name, &key));
    EXPECT_FALSE(db.GetNthArticulationSet(0, Hash("Nothing"), name, &key));

    struct Case
    {
        // The value word holds, from the top byte down, key switch, velocity, controller and
        // controller value. Soft has note 24 (0x18), velocity 64 (0x40) and no controller, hence
        // 0x1840FFFF. Short has no key switch (FF), the velocity 100 (0x64) used when none is
        // given, controller 32 (0x20) and value 5, hence 0xFF642005.
        unsigned int controllerSet, articulationSet;
        int n;
        const char* name;
        unsigned int value;
    } const cases[] = {
        // "C1" and 24 are one note; a velocity of 200 becomes 100.
        {m_strings, m_legato, 0, "Long", 0x1864FFFF},
        {m_strings, m_legato, 1, "Soft", 0x1840FFFF},
        {m_strings, m_legato, 2, "Only ctrl", 0xFF64FFFF},
        {m_strings, m_staccato, 0, "Short", 0xFF642005},
        // Keyed with the hash of "General MIDI"; F#2 is note 42.
        {Hash("General MIDI"), Hash("Basic"), 0, "Pizzicato", 0x2A00FFFF},
        {Hash("Broken"), Hash("X"), 0, "Good", 0xFF64FFFF},
    };
    // The index counts the articulations of a key across its runs: Only ctrl, from the second
    // Legato run, is number 2 after Long and Soft. The returned hash is then turned back into the
    // name, which checks both directions against each other.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        unsigned int hash = 0, value = 0;
        ASSERT_TRUE(
            db.GetNthArticulation(c.n, c.controllerSet, c.articulationSet, name, &hash, &value));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(hash, Hash(c.name));
        EXPECT_EQ(value, c.value);
        EXPECT_STREQ(db.GetArticulationName(c.controllerSet, c.articulationSet, hash), c.name);
    }
    // Legato has three articulations, so index 3 is the first one past the end.
    EXPECT_FALSE(db.GetNthArticulation(3, m_strings, m_legato, name, nullptr, nullptr));
    // The name look-up respects the set: Soft exists, but in Legato, not in Staccato.
    EXPECT_EQ(db.GetArticulationName(m_strings, m_staccato, Hash("Soft")), nullptr);
    EXPECT_EQ(db.GetArticulationName(Hash("Broken"), Hash("X"), Hash("Lost")), nullptr);
}

TEST_F(ArticulationDBTest, WritingBack)
{
    const std::string strings = m_dir / "Strings.taCTRL";
    const std::string zed = m_dir / "Zed.taCTRL";
    {
        ArticulationDB db(m_dir.Path().c_str());
        // Marking the records as changed makes the write cover the four files, not just the one
        // edited below.
        for (int i = 0; i < db.CountPhysicalRecords(); i++)
            db.PhysicalRecordAt(i)->flags |= kRecordChanged;
        // An unknown set is written as "<unknown>": Broken's record.
        articulation* good = ArticulationDB::ArticulationOf(db.PhysicalRecordAt(0));
        ASSERT_EQ(good->name, "Good");
        // Neither number is the key of a known set, so no name can be found for the record when it
        // is written.
        good->controllerSet = 1234;
        good->articulationSet = 5678;
        ASSERT_EQ(db.WriteDatabase(), 0);
    } // and the destructor writes nothing more

    const std::vector<std::string> broken = Lines(ReadText(m_dir / "Broken.taCTRL"));
    // The comment line, the controller set and Good. The lines of Y and Lost are not written back,
    // since neither became a record.
    ASSERT_EQ(broken.size(), 3u);
    EXPECT_EQ(broken[0], "# Controller and articulation definitions");
    // rfind with position 0 can match at the start only, so a result of 0 means "begins with".
    EXPECT_EQ(broken[1].rfind("controllerset=\"<unknown>\";", 0), 0u) << broken[1];
    EXPECT_EQ(broken[2].rfind("group=\"<unknown>\"; articulation=\"Good\";", 0), 0u) << broken[2];

    // One controller set per file, that of its first record: Zed gains one.
    const std::vector<std::string> zedLines = Lines(ReadText(zed));
    // The comment line, the controller set and Only ctrl; the line without a group is gone.
    ASSERT_EQ(zedLines.size(), 3u);
    EXPECT_EQ(zedLines[1].rfind("controllerset=\"Strings\";", 0), 0u) << zedLines[1];
    // No controller without "ctrlval" is written; the line's own keys follow.
    EXPECT_EQ(zedLines[2].find("ctrlval"), std::string::npos) << zedLines[2];
    // The key is kept as text although it gave the record no controller.
    EXPECT_NE(zedLines[2].find("ctrl=7"), std::string::npos) << zedLines[2];

    const std::string stringsText = ReadText(strings);
    // The values are written in the form they were read into: "C1" comes back as note 24 and the
    // velocity of 200 as 100.
    EXPECT_NE(stringsText.find("articulation=\"Long\"; keyswitch=\"24\"; keyvelocity=100;"),
              std::string::npos)
        << stringsText;
    // Without a key switch, neither "keyswitch" nor "keyvelocity" stands between the name and the
    // controller.
    EXPECT_NE(stringsText.find("articulation=\"Short\"; ctrl=32; ctrlval=5;"), std::string::npos);
    // A key the database has no use for survives the rewrite.
    EXPECT_NE(stringsText.find("@user=kept"), std::string::npos);
    // General MIDI's articulations come back under their own name.
    EXPECT_EQ(Lines(ReadText(m_dir / "General MIDI.taCTRL"))[1].rfind(
                  "controllerset=\"General MIDI\";", 0),
              0u);

    // Read back and written again: same values, and no line gains a second
    // copy of the keys written for it.
    for (int round = 0; round < 2; round++)
    {
        // The first round reads the files written above, the second those written by the first, so
        // a change that builds up with each write would show.
        SCOPED_TRACE(round);
        ArticulationDB db(m_dir.Path().c_str());
        PString name;
        unsigned int hash = 0, value = 0;
        ASSERT_TRUE(db.GetNthArticulation(0, m_strings, m_legato, name, &hash, &value));
        EXPECT_EQ(name, "Long");
        EXPECT_EQ(value, 0x1864FFFFu);
        // Zed now names Strings itself and is still read after it, so Only ctrl keeps its place as
        // the third Legato articulation.
        ASSERT_TRUE(db.GetNthArticulation(2, m_strings, m_legato, name, &hash, &value));
        EXPECT_EQ(name, "Only ctrl");
        EXPECT_EQ(value, 0xFF64FFFFu);
        ASSERT_TRUE(
            db.GetNthArticulation(0, Hash("General MIDI"), Hash("Basic"), name, &hash, &value));
        EXPECT_EQ(value, 0x2A00FFFFu);
        // Freshly read records are marked by hand again, so that this round rewrites the files
        // too.
        for (int i = 0; i < db.CountPhysicalRecords(); i++)
            db.PhysicalRecordAt(i)->flags |= kRecordChanged;
        ASSERT_EQ(db.WriteDatabase(), 0);
    }
    for (const std::string& line : Lines(ReadText(strings)))
    {
        // The inner find locates the first key and the outer one searches behind it. On a line
        // without the key the inner result is npos, and npos + 1 wraps to 0, so the whole line is
        // searched and passes.
        EXPECT_EQ(line.find("articulation=", line.find("articulation=") + 1), std::string::npos)
            << line;
    }
}

TEST_F(ArticulationDBTest, ControllerSetMenuAndReload)
{
    ArticulationDB db(m_dir.Path().c_str());
    MenuModel menu;
    // Must be gone after the call: the menu is emptied before it is filled.
    menu.AddItem(new MenuEntry("stale"));
    db.PrepareControllerSetMenu(&menu, kCode, m_strings);
    EXPECT_EQ(Labels(menu), (std::vector<std::string>{"None", "Broken", "Strings", "-",
                                                      "Reload all articulations"}));
    EXPECT_EQ(Marked(menu), std::vector<std::string>{"Strings"});
    // Entry 2 is Strings, after "None" and "Broken".
    const PMessage* message = menu.ItemAt(2)->Message();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->what, kCode);
    // The message stores a signed 32-bit value; the cast gives back the unsigned key, also for
    // hashes with the top bit set.
    EXPECT_EQ(static_cast<unsigned int>(message->FindInt32("controllerset")), m_strings);
    EXPECT_EQ(menu.ItemAt(0)->Message()->FindInt32("controllerset"), 0);
    // None of these is the key of a listed set, so the mark falls back to "None".
    for (unsigned int current : {0u, 0xFFFFFFFFu, 77u})
    {
        db.PrepareControllerSetMenu(&menu, kCode, current);
        EXPECT_EQ(Marked(menu), std::vector<std::string>{"None"}) << current;
    }

    // A new file appears; "Reload all articulations" reads the folder again
    // and refills the same menu with the same code and current value.
    WriteText(m_dir / "Brass.taCTRL", "controllerset=Brass; \r\n"
                                      "group=Sustain; articulation=Tutti; \r\n");
    // The file is on disk, but the database has not read it yet, so its key is still unknown here.
    db.PrepareControllerSetMenu(&menu, kCode, Hash("Brass"));
    EXPECT_EQ(Marked(menu), std::vector<std::string>{"None"});
    ASSERT_TRUE(menu.FindItem("Reload all articulations")->Invoke());
    EXPECT_EQ(Labels(menu), (std::vector<std::string>{"None", "Brass", "Broken", "Strings", "-",
                                                      "Reload all articulations"}));
    // The value passed before the reload is remembered and now finds its entry.
    EXPECT_EQ(Marked(menu), std::vector<std::string>{"Brass"});
    // The six records of the fixture and Tutti.
    EXPECT_EQ(db.CountPhysicalRecords(), 7);
    EXPECT_EQ(db.CountControllerSets(), 3);

    TempDir empty;
    ArticulationDB none(empty.Path().c_str());
    none.PrepareControllerSetMenu(&menu, kCode, 0);
    // With no sets, a disabled placeholder follows "None", and both are marked.
    const std::vector<Item> items = Items(menu);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].label, "None found");
    EXPECT_FALSE(items[1].enabled);
    EXPECT_TRUE(items[1].marked);
    EXPECT_TRUE(items[0].marked);
}

TEST_F(ArticulationDBTest, ArticulationSetAndArticulationMenus)
{
    ArticulationDB db(m_dir.Path().c_str());
    MenuModel menu;
    db.PrepareArticulationSetMenu(m_strings, &menu, kCode, m_staccato);
    // The menu shows the runs as they come, so Legato appears twice; unlike the controller set
    // menu it has no reload entry.
    EXPECT_EQ(Labels(menu), (std::vector<std::string>{"None", "Legato", "Staccato", "Legato"}));
    EXPECT_EQ(Marked(menu), std::vector<std::string>{"Staccato"});
    const PMessage* message = menu.ItemAt(2)->Message();
    EXPECT_EQ(static_cast<unsigned int>(message->FindInt32("controllerset")), m_strings);
    EXPECT_EQ(static_cast<unsigned int>(message->FindInt32("articulationset")), m_staccato);
    EXPECT_EQ(menu.ItemAt(0)->Message()->FindInt32("controllerset"), 0);
    db.PrepareArticulationSetMenu(m_strings, &menu, kCode, 12345);
    EXPECT_EQ(Marked(menu), std::vector<std::string>{"None"});

    // The current articulation is given by the hash of its name, not by its value word.
    db.PrepareArticulationMenu(m_strings, m_legato, &menu, kCode, Hash("Soft"));
    EXPECT_EQ(Labels(menu), (std::vector<std::string>{"None", "Long", "Soft", "Only ctrl"}));
    EXPECT_EQ(Marked(menu), std::vector<std::string>{"Soft"});
    message = menu.ItemAt(1)->Message();
    EXPECT_EQ(message->what, kCode);
    // An entry carries both forms: the value word under "articulation" and the name's hash under
    // "artihash".
    EXPECT_EQ(static_cast<unsigned int>(message->FindInt32("articulation")), 0x1864FFFFu);
    EXPECT_EQ(static_cast<unsigned int>(message->FindInt32("artihash")), Hash("Long"));
    EXPECT_EQ(static_cast<unsigned int>(message->FindInt32("controllerset")), m_strings);
    EXPECT_EQ(static_cast<unsigned int>(message->FindInt32("articulationset")), m_legato);
    // As an unsigned word -1 is 0xFFFFFFFF, which differs from the 0xFF64FFFF of an articulation
    // without key switch and controller.
    EXPECT_EQ(menu.ItemAt(0)->Message()->FindInt32("articulation"), -1);
    db.PrepareArticulationMenu(m_strings, m_legato, &menu, kCode, 0);
    EXPECT_EQ(Marked(menu), std::vector<std::string>{"None"});

    // Nothing to offer: only the disabled, marked "N/A".
    db.PrepareArticulationSetMenu(Hash("Nothing"), &menu, kCode, 0);
    std::vector<Item> items = Items(menu);
    // The usual "None" is missing as well, so there is nothing to choose.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "N/A");
    EXPECT_FALSE(items[0].enabled);
    EXPECT_TRUE(items[0].marked);
    // Y is a known set, but no record belongs to it.
    db.PrepareArticulationMenu(m_strings, Hash("Y"), &menu, kCode, 0);
    EXPECT_EQ(Labels(menu), std::vector<std::string>{"N/A"});

    // A set whose name is not in the list shows as "<not found>".
    ArticulationDB::ArticulationOf(db.PhysicalRecordAt(0))->articulationSet = 99;
    // Record 0 is Good, the one record of Broken, so its run now has the key 99. The entry stays,
    // and the key is still returned unchanged with the placeholder name.
    db.PrepareArticulationSetMenu(Hash("Broken"), &menu, kCode, 0);
    EXPECT_EQ(Labels(menu), (std::vector<std::string>{"None", "<not found>"}));
    PString name;
    unsigned int key = 0;
    ASSERT_TRUE(db.GetNthArticulationSet(0, Hash("Broken"), name, &key));
    EXPECT_EQ(name, "<not found>");
    EXPECT_EQ(key, 99u);
}

// Lines before a scan's first "controllerset" belong to the set named last,
// also by the previous scan: Reload keeps the name.
TEST(ArticulationDBReloadTest, ReloadKeepsTheCurrentControllerSet)
{
    TempDir dir;
    // This file is read first and names no controller set, so its record depends on the name left
    // by an earlier scan.
    WriteText(dir / "A.taCTRL", "group=G; articulation=Early; \r\n");
    WriteText(dir / "B.taCTRL", "controllerset=Winds; \r\ngroup=G; articulation=Late; \r\n");
    ArticulationDB db(dir.Path().c_str());
    // Called without an object: the name is shared by the databases of the process. The first scan
    // may thus start with a name left by another test, which is why the sets are checked after the
    // reload.
    EXPECT_EQ(ArticulationDB::CurrentControllerSetName(), "Winds");
    PString name;
    db.Reload();
    EXPECT_EQ(db.CountControllerSets(), 1);
    // Early now belongs to Winds and comes first, since A is read before B. The hash and value
    // pointers may be null when just the name is wanted.
    ASSERT_TRUE(db.GetNthArticulation(0, Hash("Winds"), Hash("G"), name, nullptr, nullptr));
    EXPECT_EQ(name, "Early");
    ASSERT_TRUE(db.GetNthArticulation(1, Hash("Winds"), Hash("G"), name, nullptr, nullptr));
    EXPECT_EQ(name, "Late");
    // Empties records and sets but leaves the shared name alone.
    db.Cleanup();
    EXPECT_EQ(db.CountPhysicalRecords(), 0);
    EXPECT_EQ(db.CountArticulationSets(), 0);
    EXPECT_EQ(ArticulationDB::CurrentControllerSetName(), "Winds");
}

// Long values, binary bytes and lines without the keys a record needs: the
// file's good lines stay, other files are unaffected (and the sanitizer
// build sees no bad access).
TEST(ArticulationDBBadInputTest, HostileLibraries)
{
    TempDir dir;
    const std::string longName(2000, 'n');
    // A line with three oversized values is followed by an ordinary one whose "Zz" is no note
    // name; that record must still be found.
    WriteText(dir / "Long.taCTRL", "controllerset=" + longName + "; \r\n" +
                                       "group=" + std::string(2000, 'g') +
                                       "; articulation=" + std::string(2000, 'a') +
                                       "; keyswitch=" + std::string(2000, '9') + "; \r\n" +
                                       "group=Short; articulation=Fine; keyswitch=Zz; \r\n");
    const char binary[] = "\x00\xff\xfe group=\x01\x80; articulation=\xff\r\n"
                          "controllerset=\x00 x";
    // The length is passed explicitly because the array contains zero bytes, at which a plain
    // conversion would stop; the 1 taken off is the closing terminator.
    WriteText(dir / "Binary.taCTRL", std::string(binary, sizeof(binary) - 1));
    // Binary bytes past the start that the reader checks for text.
    const char binaryLater[] = "controllerset=Bin; \r\ngroup=Plain; articulation=Plain one; \r\n"
                               "group=\x01\x80\xfe; articulation=\xff\x01; "
                               "keyswitch=\x80; ctrl=\xff; ctrlval=1; \r\n";
    WriteText(dir / "Z binary.taCTRL", std::string(binaryLater, sizeof(binaryLater) - 1));
    WriteText(dir / "Keys.taCTRL", "name=no group; \r\nname=again; \r\n");
    WriteText(dir / "Ok.taCTRL", "controllerset=Ok; \r\ngroup=G; articulation=A; \r\n");
    ArticulationDB db(dir.Path().c_str());

    PString name;
    unsigned int key = 0;
    // The long name, Ok and Bin. Neither Binary nor Keys adds a set.
    EXPECT_EQ(db.CountControllerSets(), 3);
    ASSERT_TRUE(db.GetNthControllerSet(0, name, &key));
    // The 2000 characters come back uncut, and the key is the hash of the whole name.
    EXPECT_EQ(name, longName.c_str());
    EXPECT_EQ(key, Hash(longName.c_str()));
    ASSERT_TRUE(
        db.GetNthArticulation(0, Hash(longName.c_str()), Hash("Short"), name, nullptr, nullptr));
    EXPECT_EQ(name, "Fine");
    ASSERT_TRUE(db.GetNthArticulation(0, Hash("Ok"), Hash("G"), name, nullptr, nullptr));
    EXPECT_EQ(name, "A");
    ASSERT_TRUE(db.GetNthArticulation(0, Hash("Bin"), Hash("Plain"), name, nullptr, nullptr));
    EXPECT_EQ(name, "Plain one");
    MenuModel menu;
    db.PrepareControllerSetMenu(&menu, kCode, 0);
    db.PrepareArticulationSetMenu(Hash(longName.c_str()), &menu, kCode, 0);
    // "None" and at least the group Short; the bound leaves open how the oversized group is
    // listed.
    EXPECT_GE(menu.CountItems(), 2);
}

} // namespace
