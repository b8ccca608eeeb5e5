#include "GenericPresetDB.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using cantivo_test::ReadFileBytes;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{
const char* kType = "taCNTV";

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A buffer as an owner fills it: written bytes up to the cursor, with room
// beyond them.
PBuffer Written(const std::string& text)
{
    PBuffer buffer;
    buffer += text.c_str();
    // Drop the NUL the string append writes; the cursor marks the end.
    buffer.SetCursor(static_cast<int>(text.size()));
    return buffer;
}

std::vector<unsigned char> PresetBytes(const GenericPreset* preset)
{
    const unsigned char* data = preset->data.Data();
    return std::vector<unsigned char>(data, data + preset->data.Capacity());
}

std::vector<std::string> Names(const TList<GenericPreset*>& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.CountItems(); i++)
        names.push_back(list.ItemAt(i)->name.String());
    return names;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A preset folder from outside bytes, written under dir: a flag byte (1: a
// flat folder, 3: one with category folders), then entries of a length
// byte, the relative path, a 16-bit little-endian length and the content.
// Returns the paths written, empty when the bytes end early.
std::vector<std::string> UnpackFolder(const char* fixture, const TempDir& dir, int flag)
{
    const std::vector<unsigned char> folder = ReadFileBytes(
        cantivo_test::DataPath(std::string("BaseClasses/Databases/data/outside-bytes/") + fixture));
    std::vector<std::string> written;
    if (folder.empty() || folder[0] != flag)
        return written;
    for (size_t at = 1; at < folder.size();)
    {
        const size_t pathLength = folder[at++];
        if (at + pathLength + 2 > folder.size())
            return {};
        const std::string path(folder.begin() + long(at), folder.begin() + long(at + pathLength));
        at += pathLength;
        const size_t length = folder[at] | (folder[at + 1] << 8);
        at += 2;
        if (at + length > folder.size())
            return {};
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(dir / path).parent_path(), error);
        if (!WriteFileBytes(dir / path,
                            std::vector<unsigned char>(folder.begin() + long(at),
                                                       folder.begin() + long(at + length))))
            return {};
        at += length;
        written.push_back(path);
    }
    return written;
}
} // namespace

// Characters that file systems refuse become look-alikes on disk and come
// back on reading; other control characters come back as '_'.
TEST(GenericPresetDB, NamesRoundTripThroughFileNames)
{
    TempDir dir;
    const std::string base = dir / "MelodyPresets";
    {
        GenericPresetDB db(base.c_str(), kType, false);
        EXPECT_EQ(db.CountPresets(""), 0);
        PBuffer data = Written("Melo-bytes");
        ASSERT_EQ(db.AddPreset("", "Intro A/B", &data), 0);
        PBuffer tab = Written("t");
        ASSERT_EQ(db.AddPreset("", "Tab\there", &tab), 0);
        PBuffer all = Written("all");
        ASSERT_EQ(db.AddPreset("", "1/2\\3*4:5\"6|7?8<9>0`", &all), 0);
    }
    EXPECT_EQ(ReadFileBytes(base + "/Intro A\xE2\xA7\xB8"
                                   "B.taCNTV"),
              Bytes("Melo-bytes"));
    EXPECT_EQ(ReadFileBytes(base + "/Tab_here.taCNTV"), Bytes("t"));
    EXPECT_TRUE(std::filesystem::exists(base + "/1\xE2\xA7\xB8"
                                               "2\xE2\xA7\xB9"
                                               "3\xE2\x81\x8E"
                                               "4\xEA\x9E\x89"
                                               "5\xE2\x80\x9D"
                                               "6\xC7\x80"
                                               "7\xE2\x81\x87"
                                               "8\xEF\xBC\x9C"
                                               "9\xEF\xBC\x9E"
                                               "0\xEF\xBD\x80.taCNTV"));

    GenericPresetDB reread(base.c_str(), kType, false);
    EXPECT_EQ(reread.CountPresets(""), 3);
    const GenericPreset* intro = reread.GetPreset("", "Intro A/B");
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(PresetBytes(intro), Bytes("Melo-bytes"));
    EXPECT_EQ(intro->data.Cursor(), 0);
    EXPECT_NE(reread.GetPreset("", "Tab_here"), nullptr);
    EXPECT_EQ(reread.GetPreset("", "Tab\there"), nullptr);
    EXPECT_NE(reread.GetPreset("", "1/2\\3*4:5\"6|7?8<9>0`"), nullptr);
}

// Saving again under the same name replaces the bytes, also by fewer ones,
// and rewrites the same file.
TEST(GenericPresetDB, SavingAgainReplacesBytesAndFile)
{
    TempDir dir;
    GenericPresetDB db(dir.Path().c_str(), kType, false);
    PBuffer first = Written("a long first version");
    PBuffer second = Written("short");
    ASSERT_EQ(db.AddPreset("", "Verse", &first), 0);
    ASSERT_EQ(db.AddPreset("", "Verse", &second), 0);
    EXPECT_EQ(db.CountPresets(""), 1);
    EXPECT_EQ(PresetBytes(db.GetPreset("", "Verse")), Bytes("short"));
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"Verse.taCNTV"});
    EXPECT_EQ(ReadFileBytes(dir / "Verse.taCNTV"), Bytes("short"));

    // AddLoadedPreset changes the list only.
    PBuffer loaded = Written("memory only");
    db.AddLoadedPreset("", "Verse", &loaded);
    EXPECT_EQ(PresetBytes(db.GetPreset("", "Verse")), Bytes("memory only"));
    EXPECT_EQ(ReadFileBytes(dir / "Verse.taCNTV"), Bytes("short"));
}

TEST(GenericPresetDB, CategoryListsMergeSortAndCount)
{
    TempDir dir;
    GenericPresetDB db(dir.Path().c_str(), kType, true);
    const char* rows[][2] = {{"Drums", "alpha"}, {"", "Zeta"}, {"Bass", "beta"},
                             {"Drums", "Same"},  {"", "Same"}, {"", "gamma"}};
    for (const auto& row : rows)
        db.AddLoadedPreset(row[0], row[1], nullptr);

    EXPECT_EQ(db.CountPresets("Drums"), 2);
    EXPECT_EQ(db.CountPresets(""), 3);
    EXPECT_EQ(Names(db.GetPresets("Drums")), (std::vector<std::string>{"alpha", "Same"}));

    // Byte-wise order (upper case first); equal names keep list order.
    TList<GenericPreset*> out;
    out.AddItem(db.GetPreset("Bass", "beta"));
    db.GetPresets("Drums", out);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"Same", "Same", "Zeta", "alpha", "gamma"}));
    EXPECT_EQ(out.ItemAt(0)->category, PString("Drums"));
    EXPECT_EQ(out.ItemAt(1)->category, PString(""));
}

// With category folders only sub-folders are read; hidden entries, other
// types and files lying in the base folder are not.
TEST(GenericPresetDB, ReadsCategoryFolders)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "Drums");
    std::filesystem::create_directories(dir / ".hidden");
    std::filesystem::create_directories(dir / "Bass");
    ASSERT_TRUE(WriteFileBytes(dir / "Drums/Groove.taCNTV", Bytes("g")));
    ASSERT_TRUE(WriteFileBytes(dir / "Drums/.Secret.taCNTV", Bytes("s")));
    ASSERT_TRUE(WriteFileBytes(dir / "Drums/Notes.txt", Bytes("n")));
    ASSERT_TRUE(WriteFileBytes(dir / "Bass/Empty.taCNTV", {}));
    ASSERT_TRUE(WriteFileBytes(dir / ".hidden/Ghost.taCNTV", Bytes("h")));
    ASSERT_TRUE(WriteFileBytes(dir / "Top.taCNTV", Bytes("t")));

    GenericPresetDB db(dir.Path().c_str(), kType, true);
    EXPECT_EQ(db.CountPresets("Drums"), 1);
    EXPECT_EQ(PresetBytes(db.GetPreset("Drums", "Groove")), Bytes("g"));
    // A file that cannot be loaded whole (here: empty) is a preset without data.
    const GenericPreset* empty = db.GetPreset("Bass", "Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data.Capacity(), 0);
    EXPECT_EQ(db.GetPreset("", "Top"), nullptr);
    EXPECT_EQ(db.CountPresets(".hidden"), 0);

    // Without category folders the same tree gives only the top file.
    GenericPresetDB flat(dir.Path().c_str(), kType, false);
    EXPECT_EQ(Names(flat.GetPresets("")), std::vector<std::string>{"Top"});

    // Saving into a new category creates its folder.
    PBuffer data = Written("k");
    ASSERT_EQ(db.AddPreset("Keys", "Pad", &data), 0);
    EXPECT_EQ(ReadFileBytes(dir / "Keys/Pad.taCNTV"), Bytes("k"));
}

TEST(GenericPresetDB, DeleteRemovesListEntryAndFile)
{
    TempDir dir;
    GenericPresetDB db(dir.Path().c_str(), kType, false);
    PBuffer data = Written("x");
    ASSERT_EQ(db.AddPreset("", "Gone", &data), 0);
    GenericPreset* kept = db.GetPreset("", "Gone");
    db.DeletePreset("", "Gone");
    EXPECT_EQ(db.GetPreset("", "Gone"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "Gone.taCNTV"));
    // A preset handed out earlier stays readable while the store lives.
    EXPECT_EQ(kept->name, PString("Gone"));

    // A file that only exists on disk is deleted too; a missing one is no
    // error.
    ASSERT_TRUE(WriteFileBytes(dir / "Disk only.taCNTV", Bytes("d")));
    db.DeletePreset("", "Disk only");
    EXPECT_FALSE(std::filesystem::exists(dir / "Disk only.taCNTV"));
    db.DeletePreset("", "Never there");

}

// A preset keeps the file it was read from, whatever look-alike its name
// would give: saving again writes that file and no second one, deleting
// removes it (and any other file reading as the same name), so that a
// fresh read no longer holds it. The folder comes from outside bytes.
TEST(GenericPresetDB, PresetsKeepTheFileTheyWereReadFrom)
{
    TempDir dir;
    const std::vector<std::string> written = UnpackFolder("preset-file-name-with-colon", dir, 1);
    ASSERT_EQ(written, std::vector<std::string>{"A:B.taCNTV"});

    // The same with the look-alike file beside a plain one: both read as
    // "C:D" (the later one's bytes win), and a delete takes both.
    ASSERT_TRUE(WriteFileBytes(dir / "C:D.taCNTV", Bytes("plain")));
    ASSERT_TRUE(WriteFileBytes(dir / "C\xEA\x9E\x89" "D.taCNTV", Bytes("look-alike")));
    {
        GenericPresetDB db(dir.Path().c_str(), kType, false);
        ASSERT_NE(db.GetPreset("", "A:B"), nullptr);
        EXPECT_EQ(PresetBytes(db.GetPreset("", "A:B")), Bytes("xyz"));
        PBuffer changed = Written("changed");
        ASSERT_EQ(db.AddPreset("", "A:B", &changed), 0);
        EXPECT_EQ(FilesIn(dir.Path()),
                  (std::vector<std::string>{"A:B.taCNTV", "C:D.taCNTV", "C\xEA\x9E\x89" "D.taCNTV"}));
        EXPECT_EQ(ReadFileBytes(dir / "A:B.taCNTV"), Bytes("changed"));
    }
    {
        GenericPresetDB db(dir.Path().c_str(), kType, false);
        EXPECT_EQ(db.CountPresets(""), 2);
        EXPECT_EQ(PresetBytes(db.GetPreset("", "A:B")), Bytes("changed"));
        db.DeletePreset("", "A:B");
        db.DeletePreset("", "C:D");
        EXPECT_EQ(db.CountPresets(""), 0);
    }
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    GenericPresetDB reread(dir.Path().c_str(), kType, false);
    EXPECT_EQ(reread.CountPresets(""), 0);
}

// Names that would become hidden files, which no later reading finds, are
// refused before anything changes.
TEST(GenericPresetDB, NamesThatCannotBeReadBackAreRefused)
{
    TempDir dir;
    GenericPresetDB db(dir.Path().c_str(), kType, false);
    PBuffer data = Written("x");
    for (const char* name : {"", ".hidden", ".", ".."})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(db.AddPreset("", name, &data), -1);
        EXPECT_EQ(db.GetPreset("", name), nullptr);
    }
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(db.AddPreset("", "a.b", &data), 0);
}

// Only regular files of at most 16 MiB are read: a FIFO never hangs the
// start, a link to a device or a folder and a huge file read as empty.
TEST(GenericPresetDB, SpecialAndHugeFilesReadAsEmpty)
{
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "Plain.taCNTV", Bytes("p")));
    ASSERT_EQ(mkfifo((dir / "Fifo.taCNTV").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "Zero.taCNTV");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "folder", dir / "Folder.taCNTV");
    ASSERT_TRUE(WriteFileBytes(dir / "Huge.taCNTV", Bytes("h")));
    std::filesystem::resize_file(dir / "Huge.taCNTV", GenericPresetDB::kMaxPresetFileSize + 1);
    ASSERT_TRUE(WriteFileBytes(dir / "Edge.taCNTV", Bytes("e")));
    std::filesystem::resize_file(dir / "Edge.taCNTV", GenericPresetDB::kMaxPresetFileSize);

    GenericPresetDB db(dir.Path().c_str(), kType, false);
    ASSERT_NE(db.GetPreset("", "Plain"), nullptr);
    EXPECT_EQ(PresetBytes(db.GetPreset("", "Plain")), Bytes("p"));
    ASSERT_NE(db.GetPreset("", "Edge"), nullptr);
    EXPECT_EQ(db.GetPreset("", "Edge")->data.Capacity(), GenericPresetDB::kMaxPresetFileSize);
    for (const char* name : {"Fifo", "Zero", "Huge", "Folder"})
    {
        SCOPED_TRACE(name);
        const GenericPreset* preset = db.GetPreset("", name);
        if (preset != nullptr)
        {
            EXPECT_EQ(preset->data.Capacity(), 0);
        }
    }
}

// Neither names nor categories reach outside the base folder.
TEST(GenericPresetDB, NamesAndCategoriesStayInTheBaseFolder)
{
    TempDir dir;
    const std::string base = dir / "base";
    ASSERT_TRUE(WriteFileBytes(dir / "victim.taCNTV", Bytes("keep")));
    GenericPresetDB db(base.c_str(), kType, true);
    PBuffer data = Written("evil");

    for (const char* name : {"a/../victim", "x/../../x"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(db.AddPreset("", name, &data), 0);
    }
    const std::vector<std::string> written = {"a\xE2\xA7\xB8..\xE2\xA7\xB8victim.taCNTV",
                                              "x\xE2\xA7\xB8..\xE2\xA7\xB8..\xE2\xA7\xB8x.taCNTV"};
    EXPECT_EQ(FilesIn(base), written);

    for (const char* category : {"..", ".", "a/b", "../..", "x\\y"})
    {
        SCOPED_TRACE(category);
        EXPECT_EQ(db.AddPreset(category, "victim", &data), -1);
        db.DeletePreset(category, "victim");
    }
    db.DeletePreset("", "../victim");
    EXPECT_EQ(ReadFileBytes(dir / "victim.taCNTV"), Bytes("keep"));
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"base", "victim.taCNTV"}));
    EXPECT_EQ(FilesIn(base), written);
}

// Listing and deleting take the same rule for a category folder: one whose
// name the store refuses to build a path from (here a\b, from outside
// bytes) is not listed, so no preset is shown that could not be deleted;
// one it accepts is listed, and a delete takes its file for good.
TEST(GenericPresetDB, CategoriesListedAreCategoriesDeleted)
{
    TempDir dir;
    ASSERT_EQ(UnpackFolder("preset-category-with-backslash-not-deleted", dir, 3),
              std::vector<std::string>{"a\\b/A.taCNTV"});
    std::filesystem::create_directories(dir / "ab");
    ASSERT_TRUE(WriteFileBytes(dir / "ab/A.taCNTV", Bytes("y")));
    {
        GenericPresetDB db(dir.Path().c_str(), kType, true);
        EXPECT_EQ(db.GetPreset("a\\b", "A"), nullptr);
        EXPECT_EQ(db.CountPresets("a\\b"), 0);
        ASSERT_NE(db.GetPreset("ab", "A"), nullptr);
        EXPECT_EQ(PresetBytes(db.GetPreset("ab", "A")), Bytes("y"));
        db.DeletePreset("a\\b", "A");
        db.DeletePreset("ab", "A");
        EXPECT_EQ(db.CountPresets("ab"), 0);
    }
    GenericPresetDB reread(dir.Path().c_str(), kType, true);
    EXPECT_EQ(reread.GetPreset("a\\b", "A"), nullptr);
    EXPECT_EQ(reread.GetPreset("ab", "A"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "ab/A.taCNTV"));
    // The refused folder is never reached through a path built from its name.
    EXPECT_EQ(ReadFileBytes(dir / "a\\b/A.taCNTV"), Bytes("x"));
}

// A write that fails is reported; the preset keeps its new bytes in the list.
TEST(GenericPresetDB, FailedWriteIsReported)
{
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "notafolder", Bytes("f")));
    GenericPresetDB db((dir / "notafolder").c_str(), kType, false);
    EXPECT_EQ(db.CountPresets(""), 0);
    PBuffer data = Written("new");
    EXPECT_EQ(db.AddPreset("", "P", &data), -1);
    ASSERT_NE(db.GetPreset("", "P"), nullptr);
    EXPECT_EQ(PresetBytes(db.GetPreset("", "P")), Bytes("new"));
    EXPECT_EQ(ReadFileBytes(dir / "notafolder"), Bytes("f"));
}
