/*
 * Exercises a record database against real files: reading folder trees and single libraries,
 * surviving damaged input, writing changed records back and converting between paths and groups.
 * The tests mostly build a fresh temporary folder, load it through a text or a binary test
 * database, and compare names, groups, texts and positions with lists written out by hand. Helpers
 * build packed or broken bytes and unpack written libraries, so that reader and writer can be
 * checked apart from each other. For the writing tests the order matters: a record must be marked
 * changed before the write, and a successful write clears the mark again.
 */
#include "Database2.h"

#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "PLocker.h"
#include "PropertyList.h"
#include "TagList.h"
#include "TestDatabases.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using cantivo_test::BinDB;
using cantivo_test::DataPath;
using cantivo_test::OtherThread;
using cantivo_test::ReadFileBytes;
using cantivo_test::RecordView;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::TextDB;
using cantivo_test::TextOf;
using cantivo_test::WriteFileBytes;

namespace fs = std::filesystem;

namespace
{

const std::string kTool = "BaseClasses/Databases/data/make_library.py";

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The ASSERT leaves this helper alone, not its caller. A caller that must stop on a failed tool
// run has to check for it, as the tests do by wrapping MakeLibrary in ASSERT_NO_FATAL_FAILURE.
void RunTool(const std::vector<std::string>& args)
{
    const auto result = RunPython(kTool, args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// The fixture tree copied into a temporary folder, with the files that
// Python makes: a packed library and a scrambled one.
void MakeLibrary(const TempDir& dir)
{
    // The tests write into this tree, so they work on a copy. Without the recursive option only
    // the files directly in the folder would be copied and the subfolders would be left out.
    fs::copy(DataPath("BaseClasses/Databases/data/library"), dir.Path(),
             fs::copy_options::recursive);
    // The tool is given full target paths inside these two folders, so they are made first;
    // create_directories accepts folders that exist already.
    fs::create_directories(dir / "Strings");
    fs::create_directories(dir / "Secret");
    RunTool({"pack", DataPath("BaseClasses/Databases/data/sources/Orchestral.txt"),
             dir / "Strings/Orchestral.taTEST"});
    RunTool({"scramble", DataPath("BaseClasses/Databases/data/sources/Code.txt"),
             dir / "Secret/Code.taTEST"});
}

// Twelve folder levels, with Deep as the first and L12 as the last. Group names separate levels
// with a backslash, whatever the file system uses.
const std::string kDeep = "Deep\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9\\L10\\L11\\L12";

// What the fixture tree reads into: files of a folder before its subfolders,
// both by name byte by byte; dot files and folders, other extensions and the
// thirteenth level are never read.
std::vector<RecordView> ExpectedLibrary()
{
    // Each row is name, group, text and position. The position is the place in the library as it
    // was read, and -1 marks a record that has a file to itself. Dropped duplicates still count:
    // in the Jazz library Blue is 0, the second Blue would be 1, so Autumn is 2.
    return {
        {"Alpha", "", "first", 0},
        {"Beta", "", "second", 1},
        {"Gamma", "", "third; with a semicolon", 2},
        {"Lone", "", "alone", -1}, // one record: named after its file
        {"S1", "A/B", "slash one", 0},
        {"S2", "A/B", "slash two", 1},
        {"D12a", kDeep, "twelve levels down", 0},
        {"D12b", kDeep, "still read", 1},
        {"Funk", "Drums\\MIDI", "f", 0},
        {"Rock", "Drums\\MIDI", "r", 1},
        {"Twin", "Dups", "from one", 0}, // equal records of two files both stay
        {"Solo1", "Dups", "s1", 1},
        {"Twin", "Dups", "from two", 0},
        {"Solo2", "Dups", "s2", 1},
        {"Ballad", "Jazz", "slow", -1},
        {"Blue", "Jazz", "first blue", 0}, // the second Blue of the file is dropped
        {"Autumn", "Pads\\Warm/Soft", "leaves", 2},
        {"Dorian", "Jazz\\Modern", "d", 0},
        {"Lydian", "Modes", "l", 1},
        {"Anthem", "Rock:Pop", "loud", -1}, // look-alike characters read back
        {"Cipher1", "Secret", "scrambled one", 0},
        {"Cipher2", "Secret", "scrambled two", 1},
        {"Violin", "Strings", "high", 0},
        {"Cello", "Strings", "low", 1},
    };
}

// Takes a snapshot of the folder as relative path to content. The map sorts its keys, so two
// snapshots compare equal whatever order the directory iterator delivers the files in.
std::map<std::string, Bytes> LibraryFiles(const TempDir& dir)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
    {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir.Path()).string()] = ReadFileBytes(entry.path());
    }
    return files;
}

// The text of a packed library file, without its terminating zero.
std::string UnpackedText(const std::string& path)
{
    // Failures come back as marker texts instead of assertions, so a failed comparison in the
    // caller shows which step went wrong.
    PBuffer file;
    if (file.Load(path.c_str()) != 0)
        return "<unreadable>";
    PBuffer text;
    if (text.Unzip(file) != 0)
        return "<not packed>";
    // The capacity after unpacking includes the last byte, which is the terminating zero for a
    // text library; one less is taken, and an empty buffer gives an empty string instead of a
    // negative length.
    return std::string(reinterpret_cast<const char*>(text.Data()),
                       static_cast<size_t>(text.Capacity() > 0 ? text.Capacity() - 1 : 0));
}

// Writing skips files whose records are all unchanged, so a test that wants a whole tree rewritten
// has to mark the records first.
void MarkAllChanged(Database2& db)
{
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
        db.PhysicalRecordAt(i)->flags |= kRecordChanged;
}

// Builds the packed form of a payload for the damage tests. The bytes are appended one at a time,
// so zeros inside the payload, as binary records have them, are kept.
Bytes Packed(const std::string& payload)
{
    PBuffer plain(static_cast<int>(payload.size()));
    for (char c : payload)
        plain += c;
    PBuffer packed;
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns Bytes.
    EXPECT_EQ(plain.Zip(packed, static_cast<unsigned>(PBuffer::kZipMagicLibrary)), 0);
    // After packing, the cursor marks the end of the bytes in use, and just these are copied out.
    return Bytes(packed.Data(), packed.Data() + packed.Cursor());
}

// Overwrites four bytes in the byte order of the machine. There is no range check: the caller must
// make sure that at + 4 lies within the bytes. memcpy also works where the position is not aligned
// for an int32_t.
void Put32(Bytes& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// The left side is taken by value and extended, so the operands of the caller stay as they are.
// This lets a test join two packed containers into one file.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lays out one binary record: the marker TREC, a four-byte version of 1, then name, text and tags,
// each closed by a zero. BinRecord("A", "a") gives 4 + 4 + 2 + 2 + 1 = 13 bytes, since empty tags
// still take their zero.
std::string BinRecord(const std::string& name, const std::string& text,
                      const std::string& tags = "")
{
    std::string record = "TREC";
    const int32_t version = 1;
    record.append(reinterpret_cast<const char*>(&version), 4);
    record += name;
    record += '\0';
    record += text;
    record += '\0';
    record += tags;
    record += '\0';
    return record;
}

// Keeps the order of the database, so comparing the result with a list checks the order of reading
// as well as the names.
std::vector<std::string> Names(const Database2& db)
{
    std::vector<std::string> names;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
        names.push_back(db.PhysicalRecordAt(i)->name.String());
    return names;
}

// A file of the given size that takes no room on disk.
void MakeSparseFile(const std::string& path, const std::string& start, long long size)
{
    ASSERT_TRUE(WriteFileBytes(path, ToBytes(start)));
    // Growing a file fills the new part with zero bytes, so the valid records at the start stay
    // intact in front of them.
    fs::resize_file(path, static_cast<uintmax_t>(size));
}

} // namespace

TEST(LibraryFileScan, FixtureTreeReadsIntoGroupsRecordsAndOrder)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeLibrary(dir));
    TextDB db;
    db.ScanDBFiles(dir.Path().c_str(), "*.taTEST", 0);
    // The comparison is between two vectors, so a record that is right but read at the wrong time
    // fails as well.
    EXPECT_EQ(cantivo_test::Records(db), ExpectedLibrary());

    std::vector<std::string> groups;
    for (int i = 0; i < db.CountPhysicalOrVirtualGroups(); i++)
        groups.push_back(db.FindPhysicalOrVirtualGroup(static_cast<phgrp_id>(i)));
    // Groups are listed in the order in which they first came up. Pads\Warm/Soft stands before
    // Jazz\Modern because Autumn, in a library directly in Jazz, is read before the subfolder
    // Modern. Records without a group add no entry here.
    EXPECT_EQ(groups, (std::vector<std::string>{"A/B", kDeep, "Drums\\MIDI", "Dups", "Jazz",
                                                "Pads\\Warm/Soft", "Jazz\\Modern", "Modes",
                                                "Rock:Pop", "Secret", "Strings"}));

    // A "group" key in file form becomes "group2" in group form.
    Record2* autumn = db.FindRecordByNameAndGroup("Autumn", nullptr, nullptr);
    ASSERT_NE(autumn, nullptr);
    EXPECT_EQ(autumn->tags->TagsToText(), "group2=Pads\\Warm/Soft; ");
    // The first library read becomes the home of new records.
    EXPECT_STREQ(db.DefaultBasePathForNewRecords(), (dir / "Basics.taTEST").c_str());
    EXPECT_TRUE(db.IsDefaultBasePathFilename());
    EXPECT_STREQ(db.DefaultFileExtensionForNewRecords(), "taTEST");
    // The name of the last file read remains available after the scan has ended; Strings is the
    // last folder by name.
    EXPECT_STREQ(db.FileBeingRead(), (dir / "Strings/Orchestral.taTEST").c_str());
    // Tag names in use, sorted ignoring case.
    std::vector<std::string> tags;
    for (int i = 0; i < db.CountUserTags(); i++)
        tags.push_back(db.UserTagAt(i));
    EXPECT_EQ(tags, (std::vector<std::string>{"@mood", "@section", "@tempo", "group2", "name"}));
}

TEST(LibraryFileScan, WritesBackAndReadsTheSame)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeLibrary(dir));
    // Taken before anything is written, as the reference for the files that must not change.
    const auto before = LibraryFiles(dir);
    TextDB db;
    db.ScanDBFiles(dir.Path().c_str(), "*.taTEST", 0);
    MarkAllChanged(db);
    // A write that succeeds clears the changed mark of the records, which the loop below checks
    // one by one.
    ASSERT_EQ(db.WriteDatabase(), 0);
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
        EXPECT_FALSE(db.PhysicalRecordAt(i)->IsChanged());

    // Every library is now packed with the header comment, one line per record.
    EXPECT_EQ(UnpackedText(dir / "Basics.taTEST"),
              "#This is a library file. Feel free to edit it in a text editor as long as you "
              "know what you are doing.\r\n"
              "name=\"Alpha\"; text=\"first\"; @mood=dark; \r\n"
              "name=\"Beta\"; text=\"second\"; \r\n"
              "name=\"Gamma\"; text=\"third; with a semicolon\"; @mood=light; \r\n");
    const auto written = LibraryFiles(dir);
    // Files that were not read are untouched.
    for (const char* untouched : {".Hidden.taTEST", ".cache/Inside.taTEST", "notes.txt",
                                  "Deep/L2/L3/L4/L5/L6/L7/L8/L9/L10/L11/L12/L13/Thirteen.taTEST"})
    {
        SCOPED_TRACE(untouched);
        EXPECT_EQ(written.at(untouched), before.at(untouched));
    }
    // An equal number of files shows that the write neither added a library nor left a temporary
    // file behind.
    EXPECT_EQ(written.size(), before.size());

    TextDB again;
    again.ScanDBFiles(dir.Path().c_str(), "*.taTEST", 0);
    // The expected list is taken over as it is, apart from Autumn: its library lost the second
    // Blue, so Autumn moves from position 2 to 1.
    auto expected = ExpectedLibrary();
    // The dropped duplicate is gone from its file, so Autumn moved up.
    for (RecordView& r : expected)
    {
        if (r.name == "Autumn")
            r.position = 1;
    }
    EXPECT_EQ(cantivo_test::Records(again), expected);

    // Writing what was read back gives the same bytes.
    MarkAllChanged(again);
    // Starts from a database that read the packed files, so it proves that the written form is
    // stable: a second round of reading and writing changes no byte in the tree.
    ASSERT_EQ(again.WriteDatabase(), 0);
    EXPECT_EQ(LibraryFiles(dir), written);
}

TEST(LibraryFileScan, DepthLimitAndDisabledScanning)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeLibrary(dir));
    TextDB shallow;
    // Calls the recursive step directly, starting at level 0 with a limit of 1. Blue lies in Jazz,
    // one level down, and is found; Dorian lies in Jazz\Modern, two levels down, and is not.
    shallow.ScanDBFiles_recursor(dir.Path().c_str(), dir.Path().c_str(), "*.taTEST", 0, 0, 1);
    // One level below the base is read, two are not.
    for (const char* read : {"Alpha", "Blue", "Funk", "Violin"})
        EXPECT_NE(shallow.FindRecordByNameAndGroup(read, nullptr, nullptr), nullptr) << read;
    for (const char* unread : {"Dorian", "D12a"})
        EXPECT_EQ(shallow.FindRecordByNameAndGroup(unread, nullptr, nullptr), nullptr) << unread;

    TextDB disabled;
    // The same tree gives 24 records when scanning is enabled, so a count of zero can only come
    // from the switch.
    disabled.SetScanningEnabled(false);
    disabled.ScanDBFiles(dir.Path().c_str(), "*.taTEST", 0);
    EXPECT_EQ(disabled.CountPhysicalRecords(), 0);
}

TEST(LibraryFileScan, BinaryLibrariesInEveryForm)
{
    TempDir dir;
    fs::create_directories(dir / "Grooves 3-4");
    fs::create_directories(dir / "Waltz (6~8)");
    fs::create_directories(dir / "Odd");
    // The tool takes records as name, text and tags with bars between them. This folder is written
    // 3-4 and the next one 6~8, because a slash cannot be part of a folder name; both must come
    // back as a slash in the group.
    RunTool({"binary", "packed", dir / "Grooves 3-4/Basic.taTBIN", "Shuffle|swing|@feel=loose; ",
             "Straight|even|"});
    RunTool({"binary", "plain", dir / "Waltz (6~8)/Slow.taTBIN", "Slow|s|"});
    RunTool({"binary", "reversed", dir / "Odd/Rev.taTBIN", "R1|r|"});
    RunTool({"binary", "containers", dir / "Odd/Multi.taTBIN", "M1|m1|", "M2|m2|"});
    RunTool({"binary", "packed", dir / "Grouped.taTBIN", "Tagged|t|group=Pads/Warm; "});
    // Neither marker nor container, just tags as text. It covers the case in which the binary
    // reader falls back to a single record named after the file.
    ASSERT_TRUE(WriteFileBytes(dir / "Plain.taTBIN", ToBytes("text=\"just text\"; @kind=plain; ")));

    BinDB db;
    db.ScanDBFiles(dir.Path().c_str(), "*.taTBIN", kDBBinaryRecords);
    // Files directly in the base folder come first, then the folders by name. Tagged takes its
    // group from its tag, with the slash turned into a backslash, while the others take it from
    // the folder they lie in.
    const std::vector<RecordView> expected = {
        {"Tagged", "Pads\\Warm", "t", 0},
        // Without a marker the file is one record named after the file.
        {"Plain", "", "just text", -1},
        // Time signatures in folder names were written with '-' or '~'.
        {"Shuffle", "Grooves 3/4", "swing", 0},
        {"Straight", "Grooves 3/4", "even", 1},
        {"M1", "Odd", "m1", 0},
        {"M2", "Odd", "m2", 1},
        {"R1", "Odd", "r", 0},
        {"Slow", "Waltz (6/8)", "s", 0},
    };
    EXPECT_EQ(cantivo_test::Records(db), expected);
    EXPECT_EQ(db.FindRecordByNameAndGroup("Shuffle", nullptr, nullptr)->tags->TagValue("feel"),
              "loose");

    MarkAllChanged(db);
    ASSERT_EQ(db.WriteDatabase(), 0);
    // This library was made of several containers. After the write it begins with the marker of a
    // packed file, and its content unpacks to the library marker followed by the first record.
    const Bytes written = ReadFileBytes(dir / "Odd/Multi.taTBIN");
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "TACD");
    EXPECT_EQ(UnpackedText(dir / "Odd/Multi.taTBIN").substr(0, 8), std::string("TABNTREC"));

    BinDB again;
    again.ScanDBFiles(dir.Path().c_str(), "*.taTBIN", kDBBinaryRecords);
    auto reread = expected;
    // Index 1 is Plain. Its position changes from -1 to 0 because the file now holds a binary
    // library, in which even a sole record has a place.
    reread[1].position = 0; // now a binary library of one record
    EXPECT_EQ(cantivo_test::Records(again), reread);
}

TEST(LibraryFileRead, SingleRecordFiles)
{
    TempDir dir;
    fs::create_directories(dir / "Kits/A^B");
    const std::string midi = dir / "Kits/A^B/MIDI_Groove.taTEST";
    // The blank line and the comment in front must be skipped. The group tag disagrees with the
    // folder on purpose, so that the checks below show which of the two wins.
    ASSERT_TRUE(WriteFileBytes(midi, ToBytes("\r\n#comment\r\ntext=\"g\"; group=X/Y; ")));
    TextDB db;
    ASSERT_EQ(db.AddDBFile_SingleRecord(dir.Path().c_str(), midi.c_str(), 0), 0);
    ASSERT_EQ(db.CountPhysicalRecords(), 1);
    Record2* record = db.PhysicalRecordAt(0);
    // The name comes from the file name without its extension and without the MIDI_ in front.
    EXPECT_EQ(record->name, "Groove");
    // Without flags the folder decides, not the tag X/Y. The path below the base, Kits/A^B, turns
    // into Kits\A/B: the separator becomes a backslash and the caret a slash.
    EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(record), "Kits\\A/B");
    EXPECT_EQ(record->position, -1);
    // A single-record file cannot take in further records, so the base folder becomes the default
    // place, and the path is not marked as a file name.
    EXPECT_STREQ(db.DefaultBasePathForNewRecords(), dir.Path().c_str());
    EXPECT_FALSE(db.IsDefaultBasePathFilename());

    // With 0x40 the group comes from the tags only.
    TextDB tagged(kDBNoFolderGroups);
    ASSERT_EQ(tagged.AddDBFile_SingleRecord(dir.Path().c_str(), midi.c_str(), kDBNoFolderGroups),
              0);
    EXPECT_STREQ(tagged.RecordPhysicalOrVirtualGroup(tagged.PhysicalRecordAt(0)), "X\\Y");

    // With 0x200 the content is not read at all.
    TextDB unread;
    ASSERT_EQ(unread.AddDBFile_SingleRecord(dir.Path().c_str(), midi.c_str(), kDBUnreadRecordFiles),
              0);
    // The record is still added, but without an object; code that uses such a database must expect
    // a null object here.
    EXPECT_EQ(unread.PhysicalRecordAt(0)->object, nullptr);

    // A missing file, a null path and a folder in place of a file are all refused with the same
    // result.
    EXPECT_EQ(db.AddDBFile_SingleRecord(dir.Path().c_str(), (dir / "missing.taTEST").c_str(), 0),
              -1);
    EXPECT_EQ(db.AddDBFile_SingleRecord(dir.Path().c_str(), nullptr, 0), -1);
    EXPECT_EQ(db.AddDBFile_SingleRecord(dir.Path().c_str(), (dir / "Kits").c_str(), 0), -1);
}

// The single-record reader locks the database; while another thread holds
// the reservation it reads nothing rather than go on unlocked.
TEST(LibraryFileRead, SingleRecordReaderRespectsTheReservation)
{
    TempDir dir;
    const std::string path = dir / "One.taTEST";
    ASSERT_TRUE(WriteFileBytes(path, ToBytes("text=\"x\"; ")));
    TextDB db;
    {
        OtherThread other;
        // The reservation goes to a thread other than the one running the test, so the locking
        // attempt of the reader below must be refused.
        db.Locker()->AllowLockingForOneThread(other.Id());
        // The refusal has a code of its own, so a caller can tell it from an unreadable file,
        // which gives -1.
        EXPECT_EQ(db.AddDBFile_SingleRecord(dir.Path().c_str(), path.c_str(), 0), DB_LOCK_RESERVED);
        EXPECT_EQ(db.CountPhysicalRecords(), 0);
        // Passing 0 lifts the reservation. Without it the second attempt below, which must succeed
        // with the same file, would be refused too.
        db.Locker()->AllowLockingForOneThread(0);
    }
    EXPECT_EQ(db.AddDBFile_SingleRecord(dir.Path().c_str(), path.c_str(), 0), 0);
    EXPECT_EQ(db.CountPhysicalRecords(), 1);
}

TEST(LibraryFileRead, TextLibraryFromMemory)
{
    TextDB db;
    // Set in advance to show that text from memory does not replace the default place for new
    // records, unlike the first library met by a folder scan.
    db.SetDefaultBasePathForNewRecords("/kept", false);
    std::string text =
        "#header\r\nname=\"A\"; text=\"a\"; group=G/H; \r\nname=\"B\"; text=\"b\"; \r\n";
    // No length is passed, so the text must end in a zero, and it must be writable because the
    // reader may change it in place. Without a file name the records are filed under internalfile.
    ASSERT_EQ(db.AddDBFile_MultipleRecords_FromMemory(text.data(), nullptr, 0), 0);
    EXPECT_EQ(cantivo_test::Records(db),
              (std::vector<RecordView>{{"A", "G\\H", "a", 0}, {"B", "", "b", 1}}));
    EXPECT_STREQ(db.FindFileOrFolder(db.PhysicalRecordAt(0)->fil), "internalfile");
    EXPECT_STREQ(db.DefaultBasePathForNewRecords(), "/kept");

    // A scrambled text is unscrambled in place.
    std::string scrambled = "name=\"C\"; text=\"c\"; \r\nname=\"D\"; text=\"d\"; \r\n";
    // XOR with the same byte a second time restores the text. The loop covers the characters but
    // not the terminating zero, so the scrambled text still has an end that can be found.
    for (char& c : scrambled)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ PropertyList::kScrambleByte);
    ASSERT_EQ(db.AddDBFile_MultipleRecords_FromMemory(scrambled.data(), "mem", 0), 0);
    // Further calls add to the same database: two records from the first text and two from this
    // one, so D is at index 3.
    EXPECT_EQ(db.CountPhysicalRecords(), 4);
    EXPECT_EQ(*TextOf(db.PhysicalRecordAt(3)), "d");
    EXPECT_EQ(db.AddDBFile_MultipleRecords_FromMemory(nullptr, "mem", 0), -1);

    // Only the tags named exactly "group2" or "group" give a group: a user
    // tag that merely begins with "group" stays as it is.
    std::string user = "name=\"E\"; text=\"e\"; @groupie=fans; \r\nname=\"F\"; text=\"f\"; \r\n";
    ASSERT_EQ(db.AddDBFile_MultipleRecords_FromMemory(user.data(), "user", 0), 0);
    // Four records were there before this call, so E is at index 4.
    Record2* e = db.PhysicalRecordAt(4);
    EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(e), "");
    EXPECT_EQ(e->tags->TagsToText(), "@groupie=fans; ");
}

// Of equal records (group and name) in one file only the first stays, however
// many records the file holds; the same name in another group is another
// record.
TEST(LibraryFileRead, LargeFileKeepsTheFirstOfEqualRecords)
{
    TextDB db;
    std::string text;
    // Each pass writes 150 names, once in group G and once without a group, which makes 600 lines
    // in all. The second pass repeats the first with another text, so 300 records remain and all
    // of them must say first.
    for (const char* which : {"first", "second"})
    {
        for (int k = 0; k < 150; k++)
        {
            const std::string name = "N" + std::to_string(k);
            text += "name=" + name + "; group=G; text=" + which + "; \r\n";
            text += "name=" + name + "; text=" + which + "; \r\n";
        }
    }
    ASSERT_EQ(db.AddDBFile_MultipleRecords_FromMemory(text.data(), "big", 0), 0);
    ASSERT_EQ(db.CountPhysicalRecords(), 300);
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        Record2* record = db.PhysicalRecordAt(i);
        SCOPED_TRACE(record->name.String());
        EXPECT_EQ(*TextOf(record), "first");
        // Positions match the index because the duplicates all come after the records that are
        // kept. A duplicate in between would leave a gap, as it does for Autumn in the fixture
        // tree.
        EXPECT_EQ(record->position, i);
    }
}

// Garbled, truncated and oversized files: what is valid is read, the rest is
// skipped, and nothing reads outside its buffer.
TEST(LibraryFileRead, DamagedTextLibraries)
{
    const std::string good = "name=\"A\"; text=\"a\"; \r\nname=\"B\"; text=\"b\"; \r\n";
    // The terminating zero is part of the packed payload, as in a written library, which is why
    // the unpacked size is one more than the text. The text has 44 characters, so the true size is
    // 45.
    Bytes packed = Packed(good + '\0');
    // Returns a copy of the well-formed file with both sizes in its header replaced: the unpacked
    // size at byte 4 and the packed size at byte 8. The shared original stays usable for the other
    // cases.
    auto withSizes = [&](int32_t unpacked, int32_t packedSize)
    {
        Bytes bytes = packed;
        Put32(bytes, 4, unpacked);
        Put32(bytes, 8, packedSize);
        return bytes;
    };
    const int32_t unpackedSize = static_cast<int32_t>(good.size() + 1);
    // The header takes 12 bytes: the marker and the two sizes, four bytes each. What follows is
    // the compressed stream.
    const int32_t packedSize = static_cast<int32_t>(packed.size() - 12);
    // An array, so that sizeof knows the full length; a string built from the pointer alone would
    // already stop at the zero inside.
    static const char kZeroInside[] = "name=\"A\"; text=\"a\"; \r\n\0name=\"B\"; text=\"b\";";
    // One damaged file with the return value expected and the names that must still be read from
    // it.
    struct Case
    {
        const char* what;
        Bytes bytes;
        int32_t result;
        std::vector<std::string> names;
    };
    // Two kinds of damage are told apart. A broken container or binary bytes refuse the whole file
    // with -1 and no records. A bad line in readable text costs just that line: the result is 0
    // and the records around it stay. An empty file counts as a library without records, and a
    // zero byte ends the text, so B behind it is not read.
    const std::vector<Case> cases = {
        {"well formed", ToBytes(good), 0, {"A", "B"}},
        {"well formed, packed", packed, 0, {"A", "B"}},
        {"empty", {}, 0, {}},
        {"magic only", ToBytes("TACD"), -1, {}},
        {"header only", Bytes(packed.begin(), packed.begin() + 12), -1, {}},
        {"unpacked size too large", withSizes(unpackedSize + 10, packedSize), -1, {}},
        {"unpacked size too small", withSizes(unpackedSize - 10, packedSize), -1, {}},
        {"packed size past the end", withSizes(unpackedSize, packedSize + 100), -1, {}},
        {"negative sizes", withSizes(-1, -1), -1, {}},
        {"huge unpacked size", withSizes(0x7FFFFFFF, packedSize), -1, {}},
        {"stream cut short", Bytes(packed.begin(), packed.end() - 5), -1, {}},
        {"stream cut short, header agrees",
         [&]
         {
             // Cuts five bytes off the stream and corrects the packed size to match. A comparison
             // of the header with the file length then finds nothing wrong, and the damage has to
             // show up in the unpacking itself.
             Bytes bytes(packed.begin(), packed.end() - 5);
             Put32(bytes, 8, packedSize - 5);
             return bytes;
         }(),
         -1,
         {}},
        {"binary bytes", Bytes{0x01, 0x02, 0x03, 'n', 'a', 'm', 'e', '='}, -1, {}},
        {"garbage line between records",
         ToBytes(
             "name=\"A\"; text=\"a\"; \r\n\x7f garbage ;;; = \"\r\nname=\"B\"; text=\"b\"; \r\n"),
         0,
         {"A", "B"}},
        {"line longer than a tag list holds",
         ToBytes("name=\"A\"; text=\"a\"; \r\nname=\"L\"; text=\"" + std::string(70000, 'x') +
                 "\"; \r\nname=\"B\"; text=\"b\"; \r\n"),
         0,
         {"A", "B"}},
        {"no line break at the end",
         ToBytes("name=\"A\"; text=\"a\"; \r\nname=\"B\"; text=\"b\";"),
         0,
         {"A", "B"}},
        {"zero byte inside", ToBytes(std::string(kZeroInside, sizeof(kZeroInside) - 1)), 0, {"A"}},
        {"only comments and blank lines", ToBytes("#a\r\n\r\n\n#b\r\n\r\n"), 0, {}},
        {"unclosed quote",
         ToBytes("name=\"A\"; text=\"a; \r\nname=\"B\"; text=\"b\"; \r\n"),
         0,
         {"A", "B"}},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "Damaged.taTEST";
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        TextDB db;
        EXPECT_EQ(db.AddDBFile_MultipleRecords(dir.Path().c_str(), path.c_str(), 0), c.result);
        EXPECT_EQ(Names(db), c.names);
        // The scanner takes the same files without harm.
        TextDB scanned;
        // The scan takes in the whole folder, where the file of the current case is the sole
        // library. The oversized file must therefore be made after this loop.
        scanned.ScanDBFiles(dir.Path().c_str(), "*.taTEST", 0);
        // An upper bound is enough here: no case holds more than two valid records, so a higher
        // count would mean that garbage was taken for records.
        EXPECT_LE(scanned.CountPhysicalRecords(), 2);
    }

    const std::string huge = dir / "Huge.taTEST";
    // The first two records are valid and the rest is zeros. A small file with a zero inside is
    // read up to that zero, so it is the size of 300 MB that makes the reader refuse this one.
    ASSERT_NO_FATAL_FAILURE(MakeSparseFile(huge, good, 300LL * 1024 * 1024));
    TextDB db;
    EXPECT_EQ(db.AddDBFile_MultipleRecords(dir.Path().c_str(), huge.c_str(), 0), -1);
    EXPECT_EQ(db.CountPhysicalRecords(), 0);
}

TEST(LibraryFileRead, DamagedBinaryLibraries)
{
    const std::string a = BinRecord("A", "a");
    const std::string b = BinRecord("B", "b");
    // Both records in one container, and below each record in a container of its own, so that a
    // file of two containers can be damaged in its second half alone.
    const Bytes packed = Packed("TABN" + a + b);
    const Bytes one = Packed("TABN" + a);
    const Bytes two = Packed("TABN" + b);
    auto withSize = [](Bytes bytes, size_t at, int32_t value)
    {
        Put32(bytes, at, value);
        return bytes;
    };
    struct Case
    {
        const char* what;
        Bytes bytes;
        int32_t result;
        std::vector<std::string> names;
    };
    // Bad data after a valid record ends the reading without an error, so the record before it
    // stays, while garbage directly after the marker leaves nothing to read. A broken container
    // gives -1, yet records from an intact container before it are kept. Two results differ from
    // what one might expect: an empty file is an error here, unlike for text libraries, and a last
    // string without its closing zero is accepted up to the end of the data.
    const std::vector<Case> cases = {
        {"well formed", packed, 0, {"A", "B"}},
        {"not packed", ToBytes("TABN" + a + b), 0, {"A", "B"}},
        {"reversed marker", ToBytes("NBAT" + a + b), 0, {"A", "B"}},
        {"one container per record", one + two, 0, {"A", "B"}},
        {"empty", {}, -1, {}},
        {"magic only", ToBytes("TACD"), -1, {}},
        {"marker only", ToBytes("TABN"), 0, {}},
        {"unpacked size differs",
         withSize(packed, 4, static_cast<int32_t>(a.size() + b.size() + 40)),
         -1,
         {}},
        {"packed size past the end", withSize(packed, 8, 1 << 20), -1, {}},
        {"truncated record", ToBytes("TABN" + a.substr(0, 6)), 0, {}},
        {"garbage after a record", ToBytes("TABN" + a + "garbage"), 0, {"A"}},
        {"garbage before a record", ToBytes("TABNgarbage" + a), 0, {}},
        {"second container truncated", one + Bytes(two.begin(), two.end() - 4), -1, {"A"}},
        {"second container's size differs", one + withSize(two, 4, 3), -1, {"A"}},
        {"unterminated strings",
         ToBytes("TABN" + a + "TREC" + std::string("\x01\0\0\0", 4) + "open"),
         0,
         {"A", "open"}},
        {"empty container", Packed(""), 0, {}},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "Damaged.taTBIN";
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        BinDB db;
        // The expected result and the names are checked separately, because -1 does not always
        // mean an empty database: with a broken second container the record A is still there.
        EXPECT_EQ(
            db.AddDBFile_MultipleRecordsV5(dir.Path().c_str(), path.c_str(), kDBBinaryRecords),
            c.result);
        EXPECT_EQ(Names(db), c.names);
    }

    const std::string huge = dir / "Huge.taTBIN";
    // Marker and first record are well formed, so here too the size alone is the reason for the
    // refusal.
    ASSERT_NO_FATAL_FAILURE(MakeSparseFile(huge, "TABN" + a, 300LL * 1024 * 1024));
    BinDB db;
    EXPECT_EQ(db.AddDBFile_MultipleRecordsV5(dir.Path().c_str(), huge.c_str(), kDBBinaryRecords),
              -1);
    EXPECT_EQ(db.CountPhysicalRecords(), 0);
}

TEST(LibraryFileWrite, GroupTagLosesItsSlashOnly)
{
    TempDir dir;
    TextDB db;
    // The second argument says that the path names a library file, not a folder, so a new record
    // without a file of its own goes into this library.
    db.SetDefaultBasePathForNewRecords((dir / "Lib.taTEST").c_str(), true);
    Record2* record = TextDB::Make("Pad", "p");
    // @subgroup stands before group and also holds a value with a leading slash. A plain search
    // for the text group= would hit it first and change the wrong tag.
    record->tags = new TagList("creationdate=2020-01-01; @subgroup=/keep; group=/Pads; ");
    record->flags |= kRecordChanged;
    // The last argument has the record written at once, which is why no WriteDatabase call follows
    // before the file is unpacked.
    ASSERT_EQ(db.AddNewRecord(record, "Pads", nullptr, false, true), 0);
    const std::string text = UnpackedText(dir / "Lib.taTEST");
    // The search begins with the line break that ends the header comment and closes with the one
    // after the record, so it matches a complete line and leaves no room for extra tags.
    EXPECT_NE(text.find("\r\nname=\"Pad\"; text=\"p\"; creationdate=2020-01-01; @subgroup=/keep; "
                        "group=Pads; \r\n"),
              std::string::npos)
        << text;
    // The record itself keeps its tag.
    EXPECT_EQ(record->tags->TagValue("group"), "/Pads");
}

// The per-file flag lets a concrete writer write something once per file.
TEST(LibraryFileWrite, PerFileFlagIsClearedForEachFile)
{
    // Puts an extra key in front of a record as long as the per-file flag is unset, then sets the
    // flag. The base class still writes the record itself, so the key ends up before the name.
    class OncePerFileDB : public TextDB
    {
    public:
        int WriteRecord(Record2* record, PropertyList* list) override
        {
            if (!PerFileFlag())
            {
                list->AddString("first", "yes");
                SetPerFileFlag(true);
            }
            return TextDB::WriteRecord(record, list);
        }
    };
    TempDir dir;
    OncePerFileDB db;
    // Two files with two records each: if the flag were not cleared between files, the second file
    // would lack the key.
    for (const char* file : {"One.taTEST", "Two.taTEST"})
    {
        for (const char* name : {"a", "b"})
        {
            Record2* record = TextDB::Make(name, name);
            record->flags |= kRecordChanged;
            ASSERT_EQ(db.AddNewRecord(record, nullptr, (dir / file).c_str(), false, false), 0);
        }
    }
    ASSERT_EQ(db.WriteDatabase(), 0);
    for (const char* file : {"One.taTEST", "Two.taTEST"})
    {
        SCOPED_TRACE(file);
        const std::string text = UnpackedText(dir / file);
        EXPECT_NE(text.find("\r\nfirst=\"yes\"; name=\"a\"; "), std::string::npos) << text;
        EXPECT_EQ(text.find("first", text.find("name=\"b\"")), std::string::npos) << text;
    }
}

TEST(LibraryFileWrite, WithoutARecordWriterNoTextFileIsWritten)
{
    TempDir dir;
    TextDB db;
    db.SetHasWriter(false);
    Record2* record = TextDB::Make("Pad", "p");
    record->flags |= kRecordChanged;
    ASSERT_EQ(db.AddNewRecord(record, nullptr, (dir / "Lib.taTEST").c_str(), false, false), 0);
    EXPECT_EQ(db.WriteDatabase(), DB_NO_RECORD_WRITER);
    EXPECT_FALSE(fs::exists(dir / "Lib.taTEST"));
    // The mark stays because nothing was saved, so the change is not lost for a later write.
    EXPECT_TRUE(record->IsChanged());
}

// A file that cannot be written is reported, keeps its records marked and
// leaves the old file; the other files are still written.
TEST(LibraryFileWrite, FailedWritesAreReported)
{
    TempDir dir;
    TextDB db;
    // A folder occupies the name of the library, so putting a file there must fail, whatever
    // rights the user running the test has.
    fs::create_directories(dir / "Blocked.taTEST");
    const std::string ok = dir / "Ok.taTEST";
    ASSERT_TRUE(WriteFileBytes(ok, ToBytes("old")));
    Record2* blocked = TextDB::Make("B", "b");
    Record2* fine = TextDB::Make("F", "f");
    blocked->flags |= kRecordChanged;
    fine->flags |= kRecordChanged;
    ASSERT_EQ(db.AddNewRecord(blocked, nullptr, (dir / "Blocked.taTEST").c_str(), false, false), 0);
    ASSERT_EQ(db.AddNewRecord(fine, nullptr, ok.c_str(), false, false), 0);
    EXPECT_EQ(db.WriteDatabase(), DB_WRITE_FAILED);
    EXPECT_TRUE(blocked->IsChanged());
    // The marks are handled per file: the failure of one library does not hold back the record of
    // the other.
    EXPECT_FALSE(fine->IsChanged());
    EXPECT_NE(UnpackedText(ok).find("name=\"F\""), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "Blocked.taTEST"));
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path()))
        entries++;
    // The two entries are the blocking folder and Ok.taTEST.
    EXPECT_EQ(entries, 2);
}

TEST(LibraryFileWrite, WriteRecordsAndDeleteFromDB)
{
    TempDir dir;
    TextDB db;
    // The folder Sub does not exist yet, so the write has to create it.
    const std::string lib = dir / "Sub/Lib.taTEST";
    const std::string other = dir / "Other.taTEST";
    Record2* r1 = TextDB::Make("r1", "one");
    Record2* r2 = TextDB::Make("r2", "two");
    Record2* r3 = TextDB::Make("r3", "three");
    ASSERT_EQ(db.AddNewRecord(r1, nullptr, lib.c_str(), false, false), 0);
    ASSERT_EQ(db.AddNewRecord(r2, nullptr, lib.c_str(), false, false), 0);
    ASSERT_EQ(db.AddNewRecord(r3, nullptr, other.c_str(), false, false), 0);
    // r3 is left unmarked on purpose: it is on the list below, but its file must not be written.
    r1->flags |= kRecordChanged;
    r2->flags |= kRecordChanged;

    TList<Record2*> list;
    list.AddItem(r1);
    list.AddItem(r3);
    // r2 is not on the list but shares the library of r1. A library is written as a whole, so r2
    // is saved along with r1 and loses its changed mark, yet it stays in the database. r1 and r3
    // are removed, r3 without its file ever being made.
    ASSERT_EQ(db.WriteRecordsAndDeleteFromDB(&list), 0);
    // Written plain, with every record of the file, then removed.
    const Bytes bytes = ReadFileBytes(lib);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.substr(0, 1), "#");
    EXPECT_NE(text.find("name=\"r1\""), std::string::npos);
    EXPECT_NE(text.find("name=\"r2\""), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_FALSE(fs::exists(other)); // r3 was not changed
    EXPECT_EQ(Names(db), std::vector<std::string>{"r2"});
    EXPECT_FALSE(r2->IsChanged());

    // A record whose file cannot be written stays in the database.
    fs::create_directories(dir / "Blocked.taTEST");
    Record2* blocked = TextDB::Make("b", "b");
    ASSERT_EQ(db.AddNewRecord(blocked, nullptr, (dir / "Blocked.taTEST").c_str(), false, false), 0);
    blocked->flags |= kRecordChanged;
    // The list is used again and must hold just the blocked record for the next call.
    list.MakeEmpty();
    list.AddItem(blocked);
    EXPECT_EQ(db.WriteRecordsAndDeleteFromDB(&list), DB_WRITE_FAILED);
    // Removing the record after a failed write would lose its content, so it has to be still
    // there, after r2.
    EXPECT_EQ(Names(db), (std::vector<std::string>{"r2", "b"}));
}

TEST(LibraryFilePaths, Helpers)
{
    TextDB db;
    Record2* own = TextDB::Make("Pad", "x");
    // The group has two levels that match the last two folders of the path. Taking them off the
    // end gives the base path: /db/Warm/Soft becomes /db.
    own->phgrp = db.AddPhysicalOrVirtualGroup("Warm\\Soft");
    own->fil = db.AddFileOrFolder("/db/Warm/Soft/Pad.taCHRD");
    db.AddRecord(own);
    Record2* slashed = TextDB::Make("S", "x");
    // The slash inside a group name stands for a caret in the folder name, so A/B must be matched
    // with A^B before the folder can be taken off.
    slashed->phgrp = db.AddPhysicalOrVirtualGroup("A/B");
    slashed->fil = db.AddFileOrFolder("/db/A^B/S.taCHRD");
    db.AddRecord(slashed);
    Record2* inLibrary = TextDB::Make("L", "x");
    inLibrary->phgrp = db.AddPhysicalOrVirtualGroup("Warm");
    inLibrary->fil = db.AddFileOrFolder("/db/Libs/Lib.taCHRD");
    // A position of 0 makes it a record of a library. Its group is then unrelated to the folder,
    // and the base path is simply the folder of the file, /db/Libs.
    inLibrary->position = 0;
    db.AddRecord(inLibrary);
    Record2* nowhere = TextDB::Make("N", "x");
    db.AddRecord(nowhere);

    EXPECT_EQ(db.GetRecordBasePath(own), "/db");
    EXPECT_EQ(db.GetRecordBasePath(slashed), "/db");
    EXPECT_EQ(db.GetRecordBasePath(inLibrary), "/db/Libs");
    EXPECT_EQ(db.GetRecordBasePath(nowhere), "");
    EXPECT_EQ(db.GetRecordBasePath(nullptr), "");
    EXPECT_EQ(db.GetRecordPath(own), "/db/Warm/Soft");
    EXPECT_EQ(db.GetRecordPathAndFilename(nowhere), "");

    char out[Database2::kPathBufferSize];
    // The version with a buffer returns the length without the terminating zero: 3 + 5 + 5 + 11 =
    // 24 characters.
    EXPECT_EQ(db.GetRecordPathAndFilename(own, out), 24);
    EXPECT_STREQ(out, "/db/Warm/Soft/Pad.taCHRD");
    char small[8];
    // The path /db/Libs has eight characters and needs nine bytes with its zero, one more than
    // there is. The result is -1 and an empty string, not a shortened path.
    EXPECT_EQ(db.GetRecordBasePath(inLibrary, small, sizeof(small)), -1);
    EXPECT_STREQ(small, "");

    TList<Record2*> list;
    db.CollectRecordsWithBasePath(&list, "/db");
    // These are own and slashed. The library record has /db/Libs as its base path and so does not
    // count, although that folder lies below /db.
    EXPECT_EQ(list.CountItems(), 2);
    db.CollectRecordsInTheSameFile(&list, "/db/Libs/Lib.taCHRD");
    // The list held two records before this call, so a count of 1 shows that collecting replaces
    // the old content.
    ASSERT_EQ(list.CountItems(), 1);
    EXPECT_EQ(list.ItemAt(0), inLibrary);
    EXPECT_EQ(db.CountRecordsInTheSameFile("/db/none"), 0);

    // A writable array, since both conversions work in place; they swap single characters and so
    // keep the length. They are the reverse of each other: slash and backslash mark the levels,
    // caret and slash the slash within a name.
    char group[] = "Pads/Warm^Soft";
    Database2::ConvertFileSlashesToGroupSlashes(group);
    EXPECT_STREQ(group, "Pads\\Warm/Soft");
    Database2::ConvertGroupSlashesToFileSlashes(group);
    EXPECT_STREQ(group, "Pads/Warm^Soft");

    char name[16] = "a:b";
    // The replacement for the colon takes three bytes, so the result has five and needs six with
    // its zero. With room for four the call fails and leaves the name untouched.
    EXPECT_EQ(Database2::ReplaceInvalidFileSystemChars(name, 4), -1);
    EXPECT_STREQ(name, "a:b");
    EXPECT_EQ(Database2::ReplaceInvalidFileSystemChars(name, sizeof(name)), 5);
    // The literal is split because the b would otherwise be read as a further hex digit of the
    // last escape.
    EXPECT_STREQ(name, "a\xEA\x9E\x89"
                       "b");

    TempDir dir;
    // Without a separator there is no folder part to create, which is reported as a failure.
    EXPECT_EQ(Database2::CreateDirectoriesForPath("no-separator"), -1);
    // Everything up to the last separator is created as folders; the last part is taken as a file
    // name and is not made.
    EXPECT_EQ(Database2::CreateDirectoriesForPath((dir / "a/b/c/file.taTEST").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_FALSE(fs::exists(dir / "a/b/c/file.taTEST"));
}
