// File handles on real files and folders in temporary folders: binding,
// file operations, whole-file loads, path questions, name patterns, unique
// names, listings, creation, removal, renaming, copying and safe saves.
#include "PFile.h"
#include "PString.h"
#include "TList.h"
#include "TestSupport.h"
#include "UtilityErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace cantivo_test;
namespace fs = std::filesystem;

namespace
{

// Built from the iterators, so the byte count is the string's own size and a zero byte inside the
// text would be kept.
std::vector<unsigned char> Text(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The assertion is fatal only inside this helper: when a write fails, Touch returns and the
// calling test runs on with the failure recorded. Calling it on an existing path replaces the
// content, which the copy test relies on.
void Touch(const std::string& path, const std::string& content = "")
{
    ASSERT_TRUE(WriteFileBytes(path, Text(content))) << path;
}

// Copies the characters out, so the result stays valid after DeleteAll has freed the PStrings.
std::vector<std::string> Names(TList<PString*>& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.CountItems(); i++)
        names.push_back(list.ItemAt(i)->String());
    return names;
}

// The strings in a plain TList belong to the caller. They are deleted before MakeEmpty, since
// emptying first would lose the only pointers to them. The list can be filled again afterwards.
void DeleteAll(TList<PString*>& list)
{
    for (int i = 0; i < list.CountItems(); i++)
        delete list.ItemAt(i);
    list.MakeEmpty();
}

// Everything FindFirst/FindNext hand out, in order.
std::vector<std::string> Listing(PFile& folder, const char* pattern)
{
    std::vector<std::string> names;
    // Both calls write into this one buffer, so each name is copied into a std::string before
    // FindNext overwrites it.
    char name[PFile::kMaxListedName];
    bool isFolder = false;
    // A nonzero result ends the loop, so an error and the end of the listing look alike here: a
    // folder that cannot be listed gives an empty vector.
    for (int32_t ret = folder.FindFirst(name, pattern, &isFolder); ret == 0;
         ret = folder.FindNext(name, &isFolder))
        names.push_back(std::string(name) + (isFolder ? "/" : ""));
    return names;
}

// Permission bits do not hold back the superuser, so expectations about read-only files have to be
// skipped when this is true.
bool RunningAsRoot()
{
    return geteuid() == 0;
}

} // namespace

// Checks what a handle reports after binding to each sort of path, then the other ways to
// construct one. A failed bind still keeps its path, and a handle has distinct codes for "never
// bound" (-1) and "open failed" (P_FILE_NOT_OPEN).
TEST(PFile, BindingTable)
{
    TempDir dir;
    Touch(dir / "file.txt", "0123456789");
    fs::create_directory(dir / "folder");
    struct Case
    {
        const char* what;
        std::string path;
        int flags;
        int32_t status;
        bool exists;
        // Failed binds are expected to have the file kind, so IsFile() being true does not prove
        // that anything exists; DoesExist() or InitCheck() has to be asked as well.
        int kind;
    };
    // Folders must bind with O_RDWR too, although a plain open() of a directory for writing fails.
    // O_CREAT makes the last path component only: "new" appears, while "no/new" fails because its
    // parent is absent.
    const Case cases[] = {
        {"file read", dir / "file.txt", O_RDONLY, 0, true, PFile::kKindFile},
        {"file read-write", dir / "file.txt", O_RDWR, 0, true, PFile::kKindFile},
        {"folder read", dir / "folder", O_RDONLY, 0, true, PFile::kKindFolder},
        {"folder read-write", dir / "folder", O_RDWR, 0, true, PFile::kKindFolder},
        {"missing", dir / "missing", O_RDONLY, P_FILE_NOT_OPEN, false, PFile::kKindFile},
        {"created", dir / "new", O_RDWR | O_CREAT, 0, true, PFile::kKindFile},
        {"inside a missing folder", dir / "no/new", O_RDWR | O_CREAT, P_FILE_NOT_OPEN, false,
         PFile::kKindFile},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PFile file(c.path.c_str(), c.flags);
        EXPECT_EQ(c.status, file.InitCheck());
        EXPECT_EQ(c.exists, file.DoesExist());
        EXPECT_EQ(c.kind == PFile::kKindFile, file.IsFile());
        EXPECT_EQ(c.kind == PFile::kKindFolder, file.IsDirectory());
        EXPECT_STREQ(c.path.c_str(), file.Path());
    }

    PFile unbound;
    EXPECT_EQ(-1, unbound.InitCheck());
    // The cast gives the null a definite pointer type, so this is the call with a null path. It
    // leaves the same -1 as a handle that was never bound.
    EXPECT_EQ(-1, unbound.SetTo(static_cast<const char*>(nullptr), O_RDONLY));
    // The two-part constructor joins folder and leaf. With a null leaf, as in folderOnly below,
    // the handle is bound to the folder itself.
    PFile joined(dir.Path().c_str(), "file.txt", O_RDONLY);
    EXPECT_EQ(0, joined.InitCheck());
    EXPECT_STREQ("file.txt", joined.Leaf());
    PFile folderOnly(dir.Path().c_str(), nullptr, O_RDONLY);
    EXPECT_TRUE(folderOnly.IsDirectory());
    PFile fromString(PString((dir / "file.txt").c_str()), O_RDONLY);
    EXPECT_EQ(0, fromString.InitCheck());
    // With no slash in the path, the whole path is the leaf. Only the name is checked, so it does
    // not matter whether such a file exists in the current folder.
    PFile bare("plain", O_RDONLY);
    EXPECT_STREQ("plain", bare.Leaf());

    // Unset returns the handle to the unbound state. Path() is then an empty string and not null,
    // as EXPECT_STREQ would tell the two apart.
    joined.Unset();
    EXPECT_EQ(-1, joined.InitCheck());
    EXPECT_STREQ("", joined.Path());
}

// Each data operation on a handle that has no open file must return the code for the handle's
// state, so a caller can tell a folder, a failed open and an unbound handle apart from the result
// alone.
TEST(PFile, FileOperationsRefuseOtherHandles)
{
    TempDir dir;
    PFile folder(dir.Path().c_str(), O_RDONLY);
    PFile failed((dir / "missing").c_str(), O_RDONLY);
    PFile unbound;
    struct Case
    {
        const char* what;
        PFile* handle;
        int32_t code;
    };
    const Case cases[] = {
        {"folder", &folder, P_FILE_NOT_A_FILE},
        {"failed", &failed, P_FILE_NOT_OPEN},
        {"unbound", &unbound, -1},
    };
    char byte = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.code, c.handle->Read(&byte, 1));
        EXPECT_EQ(c.code, c.handle->ReadAt(0, &byte, 1));
        EXPECT_EQ(c.code, c.handle->Write(&byte, 1));
        EXPECT_EQ(c.code, c.handle->WriteAt(0, &byte, 1));
        // Seek, Position and Size are compared as long long, so the negative codes are widened
        // with their sign before the comparison.
        EXPECT_EQ(static_cast<long long>(c.code), c.handle->Seek(0, SEEK_SET));
        EXPECT_EQ(static_cast<long long>(c.code), c.handle->Position());
        EXPECT_EQ(static_cast<long long>(c.code), c.handle->Size());
        c.handle->Truncate(); // does nothing
    }

    // A handle whose file was removed has no descriptor left.
    Touch(dir / "f", "abc");
    // Renaming first shows that the handle follows its file: Remove has to delete "g", not the "f"
    // it was opened with.
    PFile file((dir / "f").c_str(), O_RDWR);
    ASSERT_EQ(0, file.Rename("g"));
    ASSERT_EQ(0, file.InitCheck());
    EXPECT_EQ(0, file.Remove());
    // After Remove the code is that of a failed open, not the -1 of an unbound handle.
    EXPECT_EQ(P_FILE_NOT_OPEN, file.Read(&byte, 1));
}

// Follows one file through a chain of calls in which each expected value depends on the position
// left by the calls before it, so the order of the steps matters.
TEST(PFile, ReadWriteAndPosition)
{
    TempDir dir;
    PFile file((dir / "data").c_str(), O_RDWR | O_CREAT);
    ASSERT_EQ(0, file.InitCheck());
    EXPECT_EQ(10, file.Write("0123456789", 10));
    EXPECT_EQ(10, file.Position());
    EXPECT_EQ(10, file.Size());
    EXPECT_EQ(2, file.Seek(2, SEEK_SET));
    // Zero-filled, so the three bytes read next are followed by a terminator and can be compared
    // as a string.
    char got[8] = {};
    EXPECT_EQ(3, file.Read(got, 3));
    EXPECT_STREQ("234", got);
    EXPECT_EQ(5, file.Position());

    // Positioned calls leave the position alone.
    EXPECT_EQ(2, file.WriteAt(8, "XY", 2));
    // WriteAt turned the content into "01234567XY", so four bytes from offset 6 are "67XY". The
    // position is still the 5 reached by seeking to 2 and reading 3.
    EXPECT_EQ(4, file.ReadAt(6, got, 4));
    EXPECT_EQ(0, std::memcmp(got, "67XY", 4));
    EXPECT_EQ(5, file.Position());
    // A zero count is a valid read of nothing, while a negative count or offset is an error. None
    // of these calls, nor the refused Seek, may move the position, because the Truncate below
    // depends on it.
    EXPECT_EQ(0, file.Read(got, 0));
    EXPECT_EQ(-1, file.Read(got, -1));
    EXPECT_EQ(-1, file.ReadAt(-1, got, 1));
    EXPECT_EQ(-1, file.Seek(-100, SEEK_SET));

    // Truncate takes no length: it cuts the file at the current position. That is 5, so "567XY"
    // goes and "01234" stays.
    file.Truncate();
    EXPECT_EQ(5, file.Size());
    EXPECT_EQ(Text("01234"), ReadFileBytes(dir / "data"));

    PFile readOnly((dir / "data").c_str(), O_RDONLY);
    EXPECT_EQ(-1, readOnly.Write("z", 1));
}

// Load and LoadZ hand back a block that the caller releases with free(), so each successful load
// here is paired with one.
TEST(PFile, WholeFileLoads)
{
    TempDir dir;
    Touch(dir / "empty");
    Touch(dir / "ten", "0123456789");
    void* block = nullptr;
    long long length = -5;

    PFile empty((dir / "empty").c_str(), O_RDONLY);
    // An empty file counts as a failed load, and no block is handed out that would need freeing.
    EXPECT_EQ(-1, empty.Load(&block, &length));
    EXPECT_EQ(nullptr, block);

    PFile ten((dir / "ten").c_str(), O_RDONLY);
    // The check must not use up the file: the next Load on the same handle still has to deliver
    // all ten bytes.
    EXPECT_EQ(0, ten.Load(nullptr, nullptr)); // only checks
    ASSERT_EQ(0, ten.Load(&block, &length));
    EXPECT_EQ(10, length);
    EXPECT_EQ(0, std::memcmp(block, "0123456789", 10));
    std::free(block);

    // A new handle starts at position 0, wherever the loads above left the old one.
    PFile tenAgain((dir / "ten").c_str(), O_RDONLY);
    ASSERT_EQ(0, tenAgain.LoadZ(&block, &length));
    EXPECT_EQ(10, length);
    // LoadZ puts two zero bytes after the data without counting them in the length: 10 bytes of
    // content, 12 compared.
    EXPECT_EQ(0, std::memcmp(block, "0123456789\0\0", 12));
    std::free(block);

    // From the current position: the count read is what is left.
    PFile moved((dir / "ten").c_str(), O_RDONLY);
    // Four of the ten bytes are skipped, so the length must be 6 and not the file size. The
    // terminator is what allows the string comparison below.
    moved.Seek(4, SEEK_SET);
    ASSERT_EQ(0, moved.LoadZ(&block, &length));
    EXPECT_EQ(6, length);
    EXPECT_STREQ("456789", static_cast<char*>(block));
    std::free(block);

    PFile folder(dir.Path().c_str(), O_RDONLY);
    EXPECT_EQ(P_FILE_NOT_A_FILE, folder.Load(&block, &length));
}

// Asks the static questions about a file, a folder, a link to a folder and a missing path. They
// work on paths alone, without a handle.
TEST(PFile, PathQuestions)
{
    TempDir dir;
    Touch(dir / "file", "12345");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "folderLink");
    struct Case
    {
        std::string path;
        bool fileExists;
        bool pathExists;
        bool writable;
        bool isDirectory;
    };
    // FileExists and PathExists do not overlap: a file answers false to PathExists, and a folder
    // false to FileExists. A link to a folder is followed and gives the same answers as the
    // folder.
    const Case cases[] = {
        {dir / "file", true, false, true, false},
        {dir / "folder", false, true, false, true},
        {dir / "folderLink", false, true, false, true},
        {dir / "missing", false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.fileExists, PFile::FileExists(c.path.c_str()));
        EXPECT_EQ(c.pathExists, PFile::PathExists(c.path.c_str()));
        EXPECT_EQ(c.writable, PFile::FileCanBeOpenedForWriting(c.path.c_str()));
        EXPECT_EQ(c.isDirectory, PFile::IsDirectory(c.path.c_str()));
    }
    EXPECT_FALSE(PFile::FileExists(nullptr));

    // Starts outside the possible answers 0 and 1, so an output that was never written would show
    // up.
    int isFolder = -1;
    long long size = -1;
    unsigned int changed = 0, modified = 0;
    ASSERT_TRUE(PFile::GetFileInfo((dir / "file").c_str(), &isFolder, &size, &changed, &modified));
    EXPECT_EQ(0, isFolder);
    EXPECT_EQ(5, size);
    // The minute of tolerance allows for a slow run and coarse file times. The change time may
    // equal the modification time of a freshly written file but not lie before it.
    EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(modified), 60);
    EXPECT_GE(changed, modified);
    // Each output pointer may be null when the caller does not want that value.
    ASSERT_TRUE(PFile::GetFileInfo((dir / "folder").c_str(), &isFolder, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, isFolder);
    EXPECT_FALSE(PFile::GetFileInfo((dir / "missing").c_str(), &isFolder, &size, nullptr, nullptr));
    EXPECT_FALSE(PFile::GetFileInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
}

// The pattern has to cover the whole name, letter case is ignored, and a star may stand for
// nothing at all.
TEST(PFile, WildcardMatch)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A question mark takes exactly one character but not a dot, hence "a?c" against "a.c" fails.
    // "a*c" against "abcbc" needs a retry: stopping the star at the first c leaves "bc" over, so
    // it has to stretch to the last c. "x*y" against "xay_y" tests the same.
    const Case cases[] = {
        {"*.?id", "take.mid", true},
        {"a?c", "a.c", false},
        {"a?c", "abc", true},
        {"AB*", "abxyz", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"a*", "a", true},
        {"*b", "ab", true},
        {"*b", "abc", false},
        {"*.mid", "song.MID", true},
        {"*.mid", "song.mid.bak", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abc", true},
        {"a*c", "abcbc", true},
        {"a**", "abc", true},
        {"a?", "a", false},
        {"x*y", "xay_y", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(c.match, PFile::WildcardMatch(c.pattern, c.name));
    }
    EXPECT_FALSE(PFile::WildcardMatch(nullptr, "a"));
}

// This matcher is looser than WildcardMatch and takes the name first, then the pattern.
TEST(PFile, ListingPattern)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        bool match;
    };
    // The pattern works as an ending here: "xmid" passes "*.mid" without a dot, and "mid" passes
    // without a star. "song.midi" fails because the ending differs, "id" because it is shorter
    // than "mid". An empty pattern accepts the name.
    const Case cases[] = {
        {"song.MID", "*.mid", true}, {"xmid", "*.mid", true}, {"song.mid", "mid", true},
        {"anything", "*", true},     {"id", "*.mid", false},  {"song.midi", "*.mid", false},
        {"a.txt", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(c.match, PFile::FilespecIsValidForFilename(c.name, c.pattern));
    }
}

// A taken name gets a number in brackets before its last extension, counting from 1 to the first
// free one. A free name comes back unchanged.
TEST(PFile, UniqueFilenames)
{
    TempDir dir;
    Touch(dir / "take.mid");
    Touch(dir / "take(1).mid");
    Touch(dir / "notes");
    Touch(dir / "a.b.c");
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "x.y");
    // The link's target does not exist, so a check that follows links would call this name free
    // although the entry is there.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    Touch(dir / "readonly.txt");
    ASSERT_EQ(0, chmod((dir / "readonly.txt").c_str(), 0444));
    struct Case
    {
        std::string path;
        std::string expected;
    };
    // For "take.mid", (1) is already taken, so (2) is expected. In "a.b.c" only the last dot
    // starts the extension, which gives "a.b(1).c".
    const Case cases[] = {
        {dir / "take.mid", dir / "take(2).mid"},
        {dir / "missing.mid", dir / "missing.mid"},
        {dir / "notes", dir / "notes(1)"},
        {dir / "a.b.c", dir / "a.b(1).c"},
        {dir / "folder", dir / "folder(1)"},
        // The dot of a folder name is no extension of the file name.
        {dir / "x.y/../notes", dir / "x.y/../notes(1)"},
        // Names that exist without opening for writing are taken too.
        {dir / "dangling", dir / "dangling(1)"},
        {dir / "readonly.txt", dir / "readonly(1).txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // The path is both input and output: MakeUniqueFilename rewrites this string in place.
        PString path(c.path.c_str());
        EXPECT_EQ(0, PFile::MakeUniqueFilename(path));
        EXPECT_EQ(c.expected, std::string(path.String()));
    }

    // Past the old limit of 300 the numbering goes on instead of handing
    // back an existing name.
    Touch(dir / "busy");
    // Together with "busy" itself this takes the numbers 1 to 305, so the first free one is 306.
    for (int n = 1; n <= 305; n++)
        Touch(dir / ("busy(" + std::to_string(n) + ")"));
    PString busy((dir / "busy").c_str());
    EXPECT_EQ(0, PFile::MakeUniqueFilename(busy));
    EXPECT_EQ(dir / "busy(306)", std::string(busy.String()));
}

// Creates all missing levels of a path. An existing folder is a success, so callers may repeat the
// call without checking first.
TEST(PFile, CreateFullPath)
{
    TempDir dir;
    std::string deep = dir / "a/b/c";
    EXPECT_EQ(0, PFile::CreateFullPath(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(0, PFile::CreateFullPath(deep.c_str())); // already there
    // A trailing slash must not produce an empty last component or an error.
    EXPECT_EQ(0, PFile::CreateFullPath((dir / "t/u/").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "t/u"));

    Touch(dir / "file");
    // A regular file in the way is an error both as a parent and as the last component; only an
    // existing folder passes as already there.
    EXPECT_EQ(-1, PFile::CreateFullPath((dir / "file/sub").c_str()));
    EXPECT_EQ(-1, PFile::CreateFullPath((dir / "file").c_str()));
    EXPECT_EQ(-1, PFile::CreateFullPath(nullptr));
    // ".." inside a full path means what it says.
    EXPECT_EQ(0, PFile::CreateFullPath((dir / "new/../other").c_str()));
    // "new" has to exist as well, because the step back through ".." can only be resolved once
    // that folder is there.
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    EXPECT_TRUE(fs::is_directory(dir / "other"));
}

// Compares the raw FindFirst/FindNext listing with the GetFiles and GetFolders lists built for the
// same folder, which leave out more entries.
TEST(PFile, ListingsAreSortedByteByByte)
{
    TempDir dir;
    // The last name starts with a byte above 0x7F. It must sort after the ASCII names, which holds
    // only if bytes are compared as unsigned; as signed values it would come first. Capital "B"
    // sorts before "a" for the same bytewise reason.
    for (const char* name :
         {"b.txt", "a.TXT", "B", ".hidden.txt", "b.txt.bak", "..dots", "\xC3\xA9t\xC3\xA9"})
        Touch(dir / name);
    fs::create_directory(dir / "c.txt");
    fs::create_directory(dir / ".config");
    fs::create_directory(dir / "sub");

    PFile folder(dir.Path().c_str(), O_RDONLY);
    // "." and names beginning with ".." never appear; single-dot names do.
    EXPECT_EQ((std::vector<std::string>{".config/", ".hidden.txt", "B", "a.TXT", "b.txt",
                                        "b.txt.bak", "c.txt/", "sub/", "\xC3\xA9t\xC3\xA9"}),
              Listing(folder, nullptr));
    // The pattern filters folders as well as files, so "c.txt/" stays in, and "a.TXT" matches
    // regardless of case.
    EXPECT_EQ((std::vector<std::string>{".hidden.txt", "a.TXT", "b.txt", "c.txt/"}),
              Listing(folder, "*.txt"));

    TList<PString*> files;
    // GetFiles drops folders and dot names, so "c.txt" and ".hidden.txt", both in the raw listing,
    // are absent. The last argument chooses between bare names (false) and full paths (true).
    folder.GetFiles(files, PString("*.txt"), false);
    EXPECT_EQ((std::vector<std::string>{"a.TXT", "b.txt"}), Names(files));
    DeleteAll(files);
    folder.GetFiles(files, PString("*"), true);
    EXPECT_EQ(dir / "B", Names(files).front());
    // Five remain: "B", "a.TXT", "b.txt", "b.txt.bak" and the non-ASCII name. The two files with a
    // leading dot are not counted.
    EXPECT_EQ(5, files.CountItems());
    DeleteAll(files);

    TList<PString*> folders;
    folder.GetFolders(folders, false);
    EXPECT_EQ((std::vector<std::string>{"c.txt", "sub"}), Names(folders));
    DeleteAll(folders);

    // This form returns a TObjectList instead of filling the caller's list, and the test does not
    // delete its strings by hand.
    TObjectList<PString*> owned = folder.GetFolders(true);
    ASSERT_EQ(2, owned.CountItems());
    EXPECT_EQ(dir / "sub", std::string(owned.ItemAt(1)->String()));
    TObjectList<PString*> txt = folder.GetFiles(PString("*.txt"), false);
    EXPECT_EQ(2, txt.CountItems());

    EXPECT_TRUE(folder.IncludesFolders());
    PFile sub((dir / "sub").c_str(), O_RDONLY);
    EXPECT_FALSE(sub.IncludesFolders());
    char name[PFile::kMaxListedName];
    // An empty folder fails on the first call, so the buffer must not be read. Null is accepted
    // for both the pattern and the folder flag.
    EXPECT_EQ(-1, sub.FindFirst(name, nullptr, nullptr));
    // FindNext without FindFirst starts a listing of its own.
    PFile fresh(dir.Path().c_str(), O_RDONLY);
    ASSERT_EQ(0, fresh.FindNext(name, nullptr));
    EXPECT_STREQ(".config", name);

    PFile file((dir / "b.txt").c_str(), O_RDONLY);
    EXPECT_EQ(-1, file.FindFirst(name, nullptr, nullptr));
    EXPECT_FALSE(file.IncludesFolders());
}

// Creates files, folders and links by bare name inside a bound folder. The optional last argument
// receives a handle to the new entry, and null skips that.
TEST(PFile, CreationInsideAFolder)
{
    TempDir dir;
    PFile folder(dir.Path().c_str(), O_RDONLY);

    PFile created;
    ASSERT_EQ(0, folder.CreateFile("new.txt", &created));
    EXPECT_TRUE(created.IsFile());
    // The handle that comes back is open for writing, without a separate bind.
    EXPECT_EQ(3, created.Write("abc", 3));
    // An existing file is opened, not emptied.
    ASSERT_EQ(0, folder.CreateFile("new.txt", nullptr));
    EXPECT_EQ(Text("abc"), ReadFileBytes(dir / "new.txt"));

    PFile sub;
    ASSERT_EQ(0, folder.CreateDir("sub", &sub));
    EXPECT_TRUE(sub.IsDirectory());
    // Unlike CreateFile, CreateDir fails when the name is already there.
    EXPECT_EQ(-1, folder.CreateDir("sub", nullptr));
    ASSERT_EQ(0, sub.CreateDir("inner", nullptr));
    EXPECT_TRUE(fs::is_directory(dir / "sub/inner"));

    PFile link;
    ASSERT_EQ(0, folder.CreateLink("link", &created, &link));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    // The link stores the full path of the target handle, not a path relative to the folder.
    EXPECT_EQ(dir / "new.txt", fs::read_symlink(dir / "link").string());
    EXPECT_EQ(-1, folder.CreateLink("other", nullptr, nullptr));

    // Names that would leave the folder are refused and nothing is made.
    for (const char* bad : {"", ".", "..", "../escape", "a/b", "a\\b", "/abs"})
    {
        SCOPED_TRACE(bad);
        // Both kinds of slash are refused, even though a backslash is an ordinary character in a
        // POSIX file name. The code differs from the -1 for a null target, so a bad name can be
        // told from other failures.
        EXPECT_EQ(P_BAD_VALUE, folder.CreateFile(bad, nullptr));
        EXPECT_EQ(P_BAD_VALUE, folder.CreateDir(bad, nullptr));
        EXPECT_EQ(P_BAD_VALUE, folder.CreateLink(bad, &created, nullptr));
    }
    EXPECT_EQ(P_BAD_VALUE, folder.CreateFile(nullptr, nullptr));
    EXPECT_FALSE(fs::exists(dir.Path() + "/../escape"));
    // Would exist if "a/b" had been carried out with its parent created on the way.
    EXPECT_FALSE(fs::exists(dir / "a"));

    PFile failed((dir / "missing").c_str(), O_RDONLY);
    // The state of the handle decides the code: a failed bind reports P_FILE_NOT_OPEN, a bound
    // file P_FILE_NOT_A_FOLDER.
    EXPECT_EQ(P_FILE_NOT_OPEN, failed.CreateFile("x", nullptr));
    EXPECT_EQ(P_FILE_NOT_A_FOLDER, created.CreateFile("x", nullptr));
    EXPECT_EQ(P_FILE_NOT_A_FOLDER, created.CreateDir("x", nullptr));
    EXPECT_EQ(P_FILE_NOT_A_FOLDER, created.CreateLink("x", &folder, nullptr));
}

// A handle stays bound to its entry through Rename and MoveTo, with Path() updated each time,
// until Remove ends it.
TEST(PFile, RemoveRenameAndMove)
{
    TempDir dir;
    Touch(dir / "file", "content");
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "full");
    Touch(dir / "full/inside");
    fs::create_directory(dir / "target");

    PFile file((dir / "file").c_str(), O_RDWR);
    ASSERT_EQ(0, file.Rename("renamed"));
    EXPECT_STREQ((dir / "renamed").c_str(), file.Path());
    EXPECT_TRUE(file.IsFile());
    // "content" is 7 bytes, so the renamed handle still reaches the same data.
    EXPECT_EQ(7, file.Size());
    EXPECT_FALSE(fs::exists(dir / "file"));
    for (const char* bad : {"", ".", "..", "../up", "x/y"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(P_BAD_VALUE, file.Rename(bad));
    }
    EXPECT_EQ(7, file.Size()); // a refused rename leaves the handle working

    // The trailing slash must not be doubled when the leaf is appended, as the exact path
    // comparison below shows.
    ASSERT_EQ(0, file.MoveTo((dir / "target/").c_str()));
    EXPECT_STREQ((dir / "target/renamed").c_str(), file.Path());
    EXPECT_TRUE(fs::exists(dir / "target/renamed"));
    // A failed move must leave the handle usable, because the Remove below still has to delete the
    // file in "target".
    EXPECT_EQ(-1, file.MoveTo((dir / "missing").c_str()));
    EXPECT_EQ(P_BAD_VALUE, file.MoveTo(nullptr));
    ASSERT_EQ(0, file.Remove());
    EXPECT_FALSE(file.DoesExist());
    EXPECT_FALSE(fs::exists(dir / "target/renamed"));

    PFile folder((dir / "folder").c_str(), O_RDONLY);
    ASSERT_EQ(0, folder.Rename("folder2"));
    EXPECT_TRUE(folder.IsDirectory());
    EXPECT_EQ(0, folder.Remove());
    EXPECT_FALSE(fs::exists(dir / "folder2"));

    PFile full((dir / "full").c_str(), O_RDONLY);
    // Remove does not recurse; a folder has to be emptied first, for instance with
    // RemoveAllEntries.
    EXPECT_EQ(-1, full.Remove()); // not empty
    EXPECT_TRUE(fs::exists(dir / "full/inside"));

    PFile failed((dir / "missing").c_str(), O_RDONLY);
    EXPECT_EQ(P_FILE_NOT_OPEN, failed.Remove());
    EXPECT_EQ(P_FILE_NOT_OPEN, failed.Rename("x"));
    EXPECT_EQ(P_FILE_NOT_OPEN, failed.MoveTo(dir.Path().c_str()));
}

// A path without a slash has no folder part to put before the new name, so the result must be
// plain "there" with nothing in front.
TEST(PFile, RenameOfAPathWithoutFolder)
{
    TempDir dir;
    Touch(dir / "here", "1");
    std::string previous = fs::current_path().string();
    ASSERT_EQ(0, chdir(dir.Path().c_str()));
    PFile file("here", O_RDWR);
    // The current folder belongs to the whole process. Results are therefore only stored here and
    // checked after changing back, so no failed assertion in between can leave later tests in the
    // temporary folder.
    int32_t result = file.Rename("there");
    std::string path = file.Path();
    ASSERT_EQ(0, chdir(previous.c_str()));
    EXPECT_EQ(0, result);
    EXPECT_EQ("there", path);
    EXPECT_TRUE(fs::exists(dir / "there"));
    EXPECT_FALSE(fs::exists(dir / "here"));
}

// Empties a tree that holds links to files and folders outside it. The links themselves must go,
// while everything they point to stays.
TEST(PFile, RemoveAllEntriesNeverFollowsLinks)
{
    TempDir dir;
    fs::create_directories(dir / "outside/keep");
    Touch(dir / "outside/precious", "do not delete");
    Touch(dir / "outside/keep/also");

    std::string victim = dir / "victim";
    fs::create_directories(victim + "/a/b/c");
    Touch(victim + "/a/b/c/deep");
    Touch(victim + "/top");
    Touch(victim + "/.hidden");
    fs::create_directory_symlink(dir / "outside", victim + "/folderLink");
    // A second link lies below the top level, so the recursion has to treat links with the same
    // care as the first pass.
    fs::create_directory_symlink(dir / "outside", victim + "/a/innerLink");
    fs::create_symlink(dir / "outside/precious", victim + "/fileLink");
    fs::create_symlink(dir / "nowhere", victim + "/dangling");

    PFile folder(victim.c_str(), O_RDONLY);
    EXPECT_EQ(0, folder.RemoveAllEntries());
    // The folder itself remains and is empty, so the hidden file and the dangling link were
    // removed too.
    EXPECT_TRUE(fs::is_empty(victim));
    EXPECT_TRUE(fs::exists(dir / "outside/precious"));
    EXPECT_TRUE(fs::exists(dir / "outside/keep/also"));
    EXPECT_EQ(Text("do not delete"), ReadFileBytes(dir / "outside/precious"));

    PFile file((dir / "outside/precious").c_str(), O_RDONLY);
    EXPECT_EQ(-1, file.RemoveAllEntries());
    // A handle passed as argument replaces the object's own folder as the target. It is a file
    // here, so the call fails although "folder" itself would be valid.
    EXPECT_EQ(-1, folder.RemoveAllEntries(&file));

    // Through another handle's folder, and a read-only file stays.
    fs::create_directory(victim + "/again");
    Touch(victim + "/again/readonly");
    // On POSIX, deleting depends on the permissions of the folder, not of the file. A read-only
    // file therefore stays only because RemoveAllEntries spares it, and the call still returns 0.
    chmod((victim + "/again/readonly").c_str(), 0444);
    Touch(victim + "/again/writable");
    PFile again((victim + "/again").c_str(), O_RDONLY);
    EXPECT_EQ(0, file.RemoveAllEntries(&again));
    EXPECT_FALSE(fs::exists(victim + "/again/writable"));
    if (!RunningAsRoot())
    {
        EXPECT_TRUE(fs::exists(victim + "/again/readonly"));
    }
}

// Copies go into an existing destination folder under the source's own name, and existing files
// are left alone.
TEST(PFile, CopyOneFileAndFolder)
{
    TempDir dir;
    fs::create_directories(dir / "src/sub");
    Touch(dir / "src/a.txt", "alpha");
    Touch(dir / "src/sub/deep.txt", "deep");
    // An unusual mode, so that finding it on the copy shows it was carried over and not a default.
    ASSERT_EQ(0, chmod((dir / "src/a.txt").c_str(), 0640));
    fs::create_directory(dir / "dest");

    EXPECT_TRUE(PFile::CopyOneFile((dir / "src/a.txt").c_str(), (dir / "dest").c_str()));
    EXPECT_EQ(Text("alpha"), ReadFileBytes(dir / "dest/a.txt"));
    struct stat st;
    ASSERT_EQ(0, stat((dir / "dest/a.txt").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    // An existing file is never replaced.
    Touch(dir / "src/a.txt", "changed");
    EXPECT_FALSE(PFile::CopyOneFile((dir / "src/a.txt").c_str(), (dir / "dest").c_str()));
    EXPECT_EQ(Text("alpha"), ReadFileBytes(dir / "dest/a.txt"));
    EXPECT_FALSE(PFile::CopyOneFile((dir / "src/missing").c_str(), (dir / "dest").c_str()));
    // A folder as source and a missing destination folder are both refused; CopyOneFile does not
    // create the destination.
    EXPECT_FALSE(PFile::CopyOneFile((dir / "src").c_str(), (dir / "dest").c_str()));
    EXPECT_FALSE(PFile::CopyOneFile((dir / "src/a.txt").c_str(), (dir / "nowhere").c_str()));
    // A link is not followed to the file it names.
    fs::create_symlink(dir / "src/sub/deep.txt", dir / "src/link.txt");
    EXPECT_FALSE(PFile::CopyOneFile((dir / "src/link.txt").c_str(), (dir / "dest").c_str()));
    // Still only "a.txt": the refused copies left no partial files behind.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir / "dest"), fs::directory_iterator()));

    // The trailing slash must not hide the folder's name, since the copy has to land in
    // "dest/src". Only the files directly inside are copied, so "sub" is absent.
    EXPECT_TRUE(PFile::CopyOneFolder((dir / "src/").c_str(), (dir / "dest").c_str()));
    EXPECT_EQ(Text("changed"), ReadFileBytes(dir / "dest/src/a.txt"));
    EXPECT_FALSE(fs::exists(dir / "dest/src/sub"));
    EXPECT_FALSE(PFile::CopyOneFolder((dir / "missing").c_str(), (dir / "dest").c_str()));
}

// Each save replaces the complete content, and a refused save returns -1.
TEST(PFile, SaveFileReplacesWhole)
{
    TempDir dir;
    EXPECT_EQ(0, PFile::SaveFile((dir / "f").c_str(), "hello", 5));
    // The shorter text must leave nothing of the longer one: "hi", not "hillo".
    EXPECT_EQ(0, PFile::SaveFile((dir / "f").c_str(), "hi", 2));
    EXPECT_EQ(Text("hi"), ReadFileBytes(dir / "f"));
    // Null data is accepted only with length 0, which empties the file; with length 3 the call is
    // refused.
    EXPECT_EQ(0, PFile::SaveFile((dir / "f").c_str(), nullptr, 0));
    EXPECT_TRUE(ReadFileBytes(dir / "f").empty());
    EXPECT_EQ(-1, PFile::SaveFile((dir / "f").c_str(), nullptr, 3));
    EXPECT_EQ(-1, PFile::SaveFile((dir / "f").c_str(), "x", -1));
    EXPECT_EQ(-1, PFile::SaveFile(dir.Path().c_str(), "x", 1));
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // A link without a target is refused rather than having its target created.
    EXPECT_EQ(-1, PFile::SaveFile((dir / "dangling").c_str(), "x", 1));
    // The two entries are "f" and the link itself. A leftover temporary file or a newly made
    // "nowhere" would raise the count.
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
}
