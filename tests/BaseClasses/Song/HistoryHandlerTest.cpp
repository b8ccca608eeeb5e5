// The version history: recording, moving, branching, merging drags, the
// files on disk (checked by an independent struct reader), damaged indexes,
// crash detection across processes and the save alerts.
#include "HistoryHandler.h"

#include "PBuffer.h"
#include "PSimpleAlert.h"
#include "Song.h"
#include "SongCoreFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::SplitLines;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

// The time that FakeClock hands out. It is shared by all handlers given that clock and moves only
// when SetNow or DoText changes it, so time limits can be tested without waiting.
struct tm g_now;

void FakeClock(struct tm* out)
{
    *out = g_now;
}

// 2026-12-<day> hh:mm:ss local time.
void SetNow(int day, int hour, int minute, int second)
{
    // Clears the fields not set below, so nothing is left over from an earlier test. tm_year
    // counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
    std::memset(&g_now, 0, sizeof(g_now));
    g_now.tm_year = 126;
    g_now.tm_mon = 11;
    g_now.tm_mday = day;
    g_now.tm_hour = hour;
    g_now.tm_min = minute;
    g_now.tm_sec = second;
}

// Goes through c_str(), so text is taken up to its first NUL. The closing NUL is stored too: "4"
// ends up as the two bytes '4', 0 in a data file.
PBuffer Bytes(const std::string& text)
{
    PBuffer buffer;
    buffer += text.c_str();
    return buffer;
}

std::string Text(const PBuffer* buffer)
{
    // A missing or empty buffer reads as "", so a failed Undo or Jump shows up as a mismatch and
    // not as a crash. Anything else must contain a NUL, because the string below is read up to it.
    if (buffer == nullptr || buffer->Data() == nullptr || buffer->Capacity() <= 0)
        return "";
    return std::string(reinterpret_cast<const char*>(buffer->Data()));
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a link counts as present even if its target is missing.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

long long FileSize(const std::string& path)
{
    // A missing file gives -1, which keeps it apart from an empty one.
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Gives each test its own folder, a fake clock standing at 12:00:00 and a list that collects
// alerts as "title|text". The handler starts without a history, so a test first calls LoadHistory
// or UseMemoryHistory.
class HistoryHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetNow(16, 12, 0, 0);
        handler.SetClock(FakeClock);
        settings = dir / "Settings";
        mkdir(settings.c_str(), 0755);
        handler.SetSettingsFolder(settings.c_str());
        song = dir / "song.taCOMP";
        alerts.clear();
        PSetAlertHandler([this](const char* title, const char* text)
                         { alerts.push_back(std::string(title) + "|" + text); });
    }
    // The alert lambda captures this fixture, so it must be taken out before the fixture is
    // destroyed.
    void TearDown() override { PSetAlertHandler(nullptr); }

    // One change per call, each a second after the last.
    void DoText(const std::string& explanation, const std::string& data)
    {
        PBuffer buffer = Bytes(data);
        handler.Do(explanation.c_str(), buffer, false);
        // There is no carry into minutes, so a test must stay below 60 calls after a SetNow. The
        // one-second step also keeps a short run of changes inside the ten-second save interval,
        // which is why tests call SaveEverything or move the clock when they need files.
        g_now.tm_sec++;
    }
    std::string History() const { return song + ".history"; }
    std::string DataFile(int id) const { return History() + "/" + std::to_string(id); }

    // Members are destroyed in reverse order, so handler goes first, while dir still exists.
    TempDir dir;
    std::string settings;
    std::string song;
    std::vector<std::string> alerts;
    HistoryHandler handler;
};

TEST_F(HistoryHandlerTest, FreshHistoryOnDiskAndUnloadRemovesTheSessionMarker)
{
    EXPECT_EQ(handler.CurrentID(), 0);
    EXPECT_EQ(handler.LatestID(), 0);
    EXPECT_EQ(handler.CountVersions(), 0);
    EXPECT_EQ(handler.Undo(), empty_buffer);
    EXPECT_EQ(handler.Redo(), empty_buffer);

    handler.LoadHistory(song.c_str(), false);
    // An index is one 96-byte header plus 96 bytes for each version, so a history without versions
    // is the header alone. The size checks below all use this sum.
    EXPECT_EQ(FileSize(History() + "/index"), 96);
    const std::vector<unsigned char> marker = ReadFileBytes(settings + "/LastSession.txt");
    std::vector<unsigned char> expected(song.begin(), song.end());
    expected.push_back(0);
    EXPECT_EQ(marker, expected);
    // The marker exists as long as a history is loaded, so asking during a running session gives
    // the same answer as after a crash.
    EXPECT_STREQ(handler.DidAppCrashLastTime(), song.c_str());

    handler.UnloadHistory();
    EXPECT_FALSE(Exists(settings + "/LastSession.txt"));
    EXPECT_EQ(handler.DidAppCrashLastTime(), nullptr);
    EXPECT_EQ(handler.CountVersions(), 0);
    // After UnloadHistory there is no history to record into, so the change is dropped without an
    // error.
    DoText("ignored", "x");
    EXPECT_EQ(handler.CountVersions(), 0);
}

TEST_F(HistoryHandlerTest, UndoThenDoDiscardsTheLaterVersion)
{
    handler.LoadHistory(song.c_str(), false);
    DoText("one", "1");
    DoText("two", "2");
    DoText("three", "3");
    ASSERT_EQ(handler.CountVersions(), 3);
    for (int i = 0; i < 3; i++)
    {
        int id = 0, origin = -1;
        ASSERT_EQ(handler.VersionAt(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, &id, &origin),
                  0);
        EXPECT_EQ(id, i + 1);
        EXPECT_EQ(origin, 0);
    }
    EXPECT_EQ(Text(handler.Undo()), "2");
    EXPECT_EQ(handler.CurrentID(), 2);
    // Puts version 3 on disk, so that the next change can be seen to delete its file as well as
    // its record.
    handler.SaveEverything(true);
    ASSERT_TRUE(Exists(DataFile(3)));

    // The current version is 2, so this change replaces 3. The new version gets ID 4, as a
    // discarded ID is not handed out again, and its predecessor is 2 and not 3.
    DoText("four", "4");
    EXPECT_EQ(handler.IndexFromID(3), -1);
    EXPECT_FALSE(Exists(DataFile(3)));
    EXPECT_EQ(handler.CurrentID(), 4);
    EXPECT_EQ(handler.FindPreviousID(4), 2);
    EXPECT_EQ(handler.Redo(), empty_buffer);
    EXPECT_EQ(Text(handler.Undo()), "2");
    EXPECT_EQ(Text(handler.Undo()), "1");
    // Version 1 has no predecessor with a record.
    EXPECT_EQ(handler.Undo(), empty_buffer);
    // The failed Undo leaves the current version where it was.
    EXPECT_EQ(handler.CurrentID(), 1);
    EXPECT_EQ(Text(handler.Jump(4)), "4");
    EXPECT_EQ(handler.Jump(3), empty_buffer);
}

TEST_F(HistoryHandlerTest, BranchOptionKeepsLaterVersionsAndBranchesGoToDiskAtOnce)
{
    int32_t branching = 1;
    handler.SetBranchOption(&branching);
    handler.LoadHistory(song.c_str(), false);
    DoText("one", "1");
    DoText("two", "2");
    DoText("three", "3");
    handler.Undo();
    PBuffer data = Bytes("4");
    handler.Do("four", data, true);

    EXPECT_EQ(handler.CountVersions(), 4);
    EXPECT_EQ(handler.CurrentID(), 4);
    // 0x04 comes from the true passed to Do, and 0x01 marks the first version of a branch.
    EXPECT_EQ(handler.FlagsForID(4), 0x01 | 0x04);
    EXPECT_EQ(handler.FindPreviousID(4), 2);
    // Version 2 is followed by both 3 and the branch 4; the next ID stays on the main line.
    EXPECT_EQ(handler.FindNextID(2), 3);
    // The way back from 4 runs 4, 2, 1 and so misses 3.
    EXPECT_TRUE(handler.IsAncestor(4, 1));
    EXPECT_FALSE(handler.IsAncestor(4, 3));
    // No SaveEverything came before this: starting the branch wrote the data file and the index,
    // here a header and four records.
    EXPECT_EQ(ReadFileBytes(DataFile(4)), std::vector<unsigned char>({'4', 0}));
    EXPECT_EQ(FileSize(History() + "/index"), 5 * 96);
    EXPECT_EQ(handler.MakeBranch(99, "nowhere", data, false), -1);
    // The failed call used up an ID.
    EXPECT_EQ(handler.LatestID(), 5);

    // Removing after version 1 takes the main line and the branch leaving it.
    handler.RemoveAllChangesAfter(1, 0);
    EXPECT_EQ(handler.CountVersions(), 1);
    EXPECT_EQ(handler.CurrentID(), 1);
    EXPECT_FALSE(Exists(DataFile(4)));
}

TEST_F(HistoryHandlerTest, DragsMergeOnlyWithinTwoSecondsOfFullTime)
{
    struct Case
    {
        const char* first;
        const char* second;
        int days;    // between the two changes
        int seconds; // between the two changes
        int versions;
    };
    // Two changes merge when their explanations are equal, begin with '*' and lie zero or one
    // second apart, going forwards. Each other row breaks one of these conditions.
    const Case cases[] = {
        {"*Drag", "*Drag", 0, 1, 1},
        {"*Drag", "*Drag", 0, 0, 1},
        {"*Drag", "*Drag", 0, 2, 2},
        {"Drag", "Drag", 0, 1, 2},
        {"*Drag", "*Move", 0, 1, 2},
        // Yesterday's drag at a later clock time stays its own version.
        {"*Drag", "*Drag", 1, -1, 2},
        // A clock set back.
        {"*Drag", "*Drag", 0, -1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " " + c.second + " " + std::to_string(c.days) + "d " +
                     std::to_string(c.seconds) + "s");
        HistoryHandler memory;
        memory.SetClock(FakeClock);
        memory.LoadHistory(nullptr, true);
        // Second 30 leaves room on both sides: the offsets -1 to 2 give 29 to 32 and stay within
        // the minute.
        SetNow(16, 12, 0, 30);
        PBuffer a = Bytes("a");
        memory.Do(c.first, a, false);
        // The row with one day and -1 gives 12:00:29 on the 17th. Comparing clock times alone
        // would not show that almost a whole day has passed.
        SetNow(16 + c.days, 12, 0, 30 + c.seconds);
        PBuffer b = Bytes("b");
        memory.Do(c.second, b, false);
        EXPECT_EQ(memory.CountVersions(), c.versions);
        if (c.versions == 1)
        {
            // A merged version keeps ID 1 but takes the time and data of the later change: in the
            // first row second 31 and "b".
            uint8_t second = 0;
            memory.VersionAt(0, nullptr, nullptr, nullptr, nullptr, nullptr, &second, nullptr,
                             nullptr, nullptr);
            EXPECT_EQ(second, 30 + c.seconds);
            EXPECT_EQ(Text(memory.ReadDatafile(1)), "b");
        }
    }
}

TEST_F(HistoryHandlerTest, ExplanationsRenameAndRemove)
{
    handler.LoadHistory(song.c_str(), false);
    DoText(std::string(100, 'x'), "1");
    DoText("two", "2");
    handler.SaveEverything(true);
    // The explanation field has 64 bytes including the NUL, so 63 of the 100 characters remain.
    EXPECT_EQ(std::string(handler.ExplanationForID(1)), std::string(63, 'x'));
    handler.Rename(1, "renamed");
    EXPECT_STREQ(handler.ExplanationForID(1), "renamed");

    // The current version cannot be removed, so the count stays at 2. Version 1 is not current and
    // goes at once, together with its file and its index record.
    handler.Remove(handler.CurrentID());
    EXPECT_EQ(handler.CountVersions(), 2);
    handler.Remove(1);
    EXPECT_EQ(handler.CountVersions(), 1);
    EXPECT_FALSE(Exists(DataFile(1)));
    EXPECT_EQ(FileSize(History() + "/index"), 2 * 96);
    EXPECT_EQ(handler.ExplanationForID(1), nullptr);
}

TEST_F(HistoryHandlerTest, AutomaticSavesAtMostEveryTenSecondsAndPruning)
{
    handler.LoadHistory(song.c_str(), false);
    SetNow(16, 12, 0, 0);
    PBuffer data = Bytes("v");
    // The first change is saved straight away, which starts the ten-second interval at 12:00:00.
    handler.Do("a", data, false);
    EXPECT_EQ(FileSize(History() + "/index"), 2 * 96);
    SetNow(16, 12, 0, 9);
    handler.Do("b", data, false);
    EXPECT_EQ(FileSize(History() + "/index"), 2 * 96);
    EXPECT_FALSE(Exists(DataFile(2)));
    SetNow(16, 12, 0, 10);
    // Ten seconds after the last save is enough. This save also catches up on version 2, which had
    // been held in memory since 12:00:09, so the index grows from two blocks to four.
    handler.Do("c", data, false);
    EXPECT_EQ(FileSize(History() + "/index"), 4 * 96);
    EXPECT_TRUE(Exists(DataFile(2)));

    // 60 versions on one line: saving keeps ID 10 (current - 50) onward.
    for (int i = 4; i <= 60; i++)
    {
        // All of these share one time, so only v4, 50 seconds after the last save, is due for an
        // automatic one. The rest wait in memory for the call after the loop.
        SetNow(16, 12, 1, 0);
        handler.Do(("v" + std::to_string(i)).c_str(), data, false);
    }
    ASSERT_EQ(handler.CurrentID(), 60);
    handler.SaveEverything(false);
    // IDs 10 to 60 are 51 versions, and with the header the index has 52 blocks. IndexFromID
    // counts from 1, unlike VersionAt, so the oldest version left has index 1.
    EXPECT_EQ(handler.CountVersions(), 51);
    EXPECT_EQ(handler.IndexFromID(9), -1);
    EXPECT_EQ(handler.IndexFromID(10), 1);
    EXPECT_FALSE(Exists(DataFile(1)));
    EXPECT_FALSE(Exists(DataFile(3)));
    EXPECT_TRUE(Exists(DataFile(10)));
    EXPECT_EQ(FileSize(History() + "/index"), 52 * 96);
}

TEST_F(HistoryHandlerTest, PythonReadsOurIndexAndWritesOneWeLoad)
{
    handler.LoadHistory(song.c_str(), false);
    SetNow(16, 9, 8, 7);
    PBuffer data = Bytes("1");
    handler.Do("First", data, true);
    handler.Do("Second", data, false);
    handler.SaveEverything(true);
    cantivo_test::ProcessResult read =
        RunPython("BaseClasses/Song/data/history_index.py", {"read", History() + "/index"});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    // The header line shows the current ID and the next one to hand out. A version line starts
    // with ID, origin and flags; the 4 on the first comes from the true passed to Do.
    EXPECT_EQ(SplitLines(read.output), (std::vector<std::string>{
                                           "header 2 3",
                                           "1 0 4 2026-12-16 09:08:07 0 First",
                                           "2 0 0 2026-12-16 09:08:07 0 Second",
                                       }));

    // Python's records carry a pointer-like data link, which must be ignored.
    const std::string other = dir / "other.taCOMP";
    mkdir((other + ".history").c_str(), 0755);
    // After the path come the current ID 3 and the next ID 4, then the versions as
    // id:origin:flags:explanation. Version 3 is thus a branch that starts at 2, and undoing from
    // it leads to 2 and then 1.
    cantivo_test::ProcessResult wrote = RunPython(
        "BaseClasses/Song/data/history_index.py",
        {"write", other + ".history/index", "3", "4", "1:0:0:alpha", "2:0:4:beta", "3:2:1:gamma"});
    ASSERT_EQ(wrote.exitCode, 0) << wrote.output;
    for (int id = 1; id <= 3; id++)
        WriteFileBytes(other + ".history/" + std::to_string(id),
                       {static_cast<unsigned char>('0' + id), 0});
    HistoryHandler loaded;
    loaded.LoadHistory(other.c_str(), false);
    EXPECT_EQ(loaded.CountVersions(), 3);
    EXPECT_EQ(loaded.CurrentID(), 3);
    EXPECT_STREQ(loaded.ExplanationForID(2), "beta");
    EXPECT_EQ(loaded.FindPreviousID(3), 2);
    EXPECT_EQ(Text(loaded.Undo()), "2");
    EXPECT_EQ(Text(loaded.Undo()), "1");
    EXPECT_EQ(Text(loaded.Jump(3)), "3");
    loaded.UnloadHistory();
}

// Index bytes built by hand: a header, then records of (id, origin, flags,
// explanation without its NUL when noNul).
std::vector<unsigned char> IndexBytes(int current, int next,
                                      std::vector<std::vector<int>> records, bool noNul = false)
{
    // The layout is written out by hand so that it does not depend on the handler's own structs.
    // The header has the current ID at byte 0 and the next ID at 4. A record has its ID at 0,
    // origin at 4, data link at 16, flags at 24 and a 64-byte explanation at 31. The integers are
    // in the machine's byte order.
    std::vector<unsigned char> bytes(96 * (records.size() + 1), 0);
    std::memcpy(bytes.data(), &current, 4);
    std::memcpy(bytes.data() + 4, &next, 4);
    for (size_t i = 0; i < records.size(); i++)
    {
        unsigned char* record = bytes.data() + 96 * (i + 1);
        std::memcpy(record, &records[i][0], 4);
        std::memcpy(record + 4, &records[i][1], 4);
        std::memset(record + 16, 0x41, 8); // a data link that is no pointer
        record[24] = static_cast<unsigned char>(records[i][2]);
        // With noNul the whole field is filled, so a reader that trusts the text to be terminated
        // would run past it.
        std::memset(record + 31, noNul ? 'e' : 0, 64);
    }
    return bytes;
}

TEST_F(HistoryHandlerTest, DamagedIndexesAreMadeSafeOnLoad)
{
    const std::string index = History() + "/index";
    mkdir(History().c_str(), 0755);
    WriteFileBytes(DataFile(1), {'1', 0});
    WriteFileBytes(DataFile(2), {'2', 0});

    // Next ID at or below an existing ID: new data would overwrite version 2.
    WriteFileBytes(index, IndexBytes(2, 2, {{1, 0, 0}, {2, 0, 0}}));
    handler.LoadHistory(song.c_str(), false);
    // The stored next ID 2 is raised past the highest existing one, so the new change becomes 3
    // and the file of version 2 keeps its bytes.
    EXPECT_EQ(handler.LatestID(), 2);
    DoText("new", "3");
    EXPECT_EQ(handler.CurrentID(), 3);
    handler.SaveEverything(true);
    EXPECT_EQ(ReadFileBytes(DataFile(2)), std::vector<unsigned char>({'2', 0}));
    handler.UnloadHistory();

    // A current ID without a record (0 included, when versions exist) moves
    // to the last record; explanations end inside their field; a removal
    // mark read from the file is no mark.
    for (int current : {77, 0, -4})
    {
        SCOPED_TRACE(current);
        // Written anew for each round, because the removal at the end of a round changes the
        // history. Version 1 carries the removal mark 0x02 and must still survive that removal.
        WriteFileBytes(index, IndexBytes(current, 3, {{1, 0, 0x02}, {2, 0, 0}}, true));
        handler.LoadHistory(song.c_str(), false);
        EXPECT_EQ(handler.CurrentID(), 2);
        EXPECT_EQ(std::strlen(handler.ExplanationForID(1)), 63u);
        EXPECT_EQ(Text(handler.Undo()), "1");
        handler.RemoveAllChangesAfter(1, 0);
        EXPECT_EQ(handler.CountVersions(), 1);
        handler.UnloadHistory();
    }

    // Origin cycles: a branch start naming itself, two naming each other,
    // repeated and impossible IDs. Every walk ends.
    WriteFileBytes(index, IndexBytes(1, 9,
                                     {{1, 2, 0x01},
                                      {2, 1, 0x01},
                                      {3, 3, 0x01},
                                      {2, 0, 0},
                                      {-5, 0, 0},
                                      {2147483647, 0, 0}}));
    handler.LoadHistory(song.c_str(), false);
    // Of the six records 1, 2 and 3 stay. The second 2, the negative ID and the largest int are
    // dropped; no ID could follow that last one without overflow.
    EXPECT_EQ(handler.CountVersions(), 3);
    EXPECT_EQ(handler.FindPreviousID(1), 2);
    // There is no version 5, so a walk from 1 would go round between 1 and 2 for ever if nothing
    // stopped it.
    EXPECT_FALSE(handler.IsAncestor(1, 5));
    EXPECT_FALSE(handler.IsAncestor(3, 1));
    // The results of these two do not matter here, only that both calls return.
    handler.Undo();
    handler.Redo();
    EXPECT_EQ(handler.RemoveAllChangesBefore(2, 0), 0);
    handler.RemoveAllChangesAfter(handler.CurrentID(), 0);
    DoText("after", "x");
    handler.SaveEverything(false);
    EXPECT_EQ(FileSize(index) % 96, 0);
    handler.UnloadHistory();
}

TEST_F(HistoryHandlerTest, TornIndexReadsWholeRecordsAndIsWrittenWhole)
{
    const std::string index = History() + "/index";
    mkdir(History().c_str(), 0755);
    std::vector<unsigned char> bytes = IndexBytes(2, 3, {{1, 0, 0}, {2, 0, 0}});
    // Half a record at the end, as left by a write that was cut short: 288 whole bytes and 50
    // more.
    bytes.resize(bytes.size() + 50, 0x55);
    WriteFileBytes(index, bytes);
    handler.LoadHistory(song.c_str(), false);
    EXPECT_EQ(handler.CountVersions(), 2);
    SetNow(16, 13, 0, 0);
    DoText("third", "3");
    // The torn tail is gone: a header and three records make 384 bytes, where appending to the old
    // file would have left a size that is no multiple of 96.
    EXPECT_EQ(FileSize(index), 4 * 96);
    handler.UnloadHistory();
    handler.LoadHistory(song.c_str(), false);
    EXPECT_EQ(handler.CountVersions(), 3);
    EXPECT_STREQ(handler.ExplanationForID(3), "third");
    handler.UnloadHistory();
}

TEST_F(HistoryHandlerTest, FilesThatAreNoRegularFilesReadAsMissing)
{
    mkdir(History().c_str(), 0755);
    WriteFileBytes(History() + "/index", IndexBytes(2, 3, {{1, 0, 0}, {2, 0, 0}}));
    // Opening a FIFO for reading can block until a writer appears, and /dev/zero has no end. The
    // handler must therefore see that these are not regular files before it reads them.
    ASSERT_EQ(mkfifo(DataFile(1).c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", DataFile(2).c_str()), 0);
    handler.LoadHistory(song.c_str(), false);
    EXPECT_EQ(handler.Jump(1), empty_buffer);
    EXPECT_EQ(handler.Jump(2), empty_buffer);
    handler.UnloadHistory();

    // The marker as a FIFO: no hang, no crash report.
    ASSERT_EQ(mkfifo((settings + "/LastSession.txt").c_str(), 0644), 0);
    EXPECT_EQ(handler.DidAppCrashLastTime(), nullptr);

    // An index we cannot read is left alone and the history stays in memory.
    const std::string fifoSong = dir / "fifo.taCOMP";
    mkdir((fifoSong + ".history").c_str(), 0755);
    ASSERT_EQ(mkfifo((fifoSong + ".history/index").c_str(), 0644), 0);
    HistoryHandler other;
    other.LoadHistory(fifoSong.c_str(), false);
    EXPECT_TRUE(other.IsMemoryOnly());
    PBuffer data = Bytes("x");
    other.Do("x", data, false);
    other.SaveEverything(true);
    EXPECT_FALSE(Exists(fifoSong + ".history/1"));
}

TEST_F(HistoryHandlerTest, CrashDetectionAcrossProcesses)
{
    // Runs a session in a process of its own, and with unload false lets it end without
    // UnloadHistory, as a crash would. It returns true if the child exited normally with status 0.
    auto runChild = [&](bool unload)
    {
        const pid_t pid = fork();
        if (pid == 0)
        {
            HistoryHandler child;
            child.SetSettingsFolder(settings.c_str());
            child.LoadHistory(song.c_str(), false);
            if (unload)
                child.UnloadHistory();
            // _exit skips destructors and exit handlers, so neither child's destructor nor the
            // copied test runner can tidy up or print anything in the child.
            _exit(0);
        }
        int status = 0;
        // Waiting makes sure the marker has its final state before the parent looks at it.
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_TRUE(runChild(false));
    EXPECT_STREQ(handler.DidAppCrashLastTime(), song.c_str());
    ASSERT_TRUE(runChild(true));
    EXPECT_EQ(handler.DidAppCrashLastTime(), nullptr);
    // An empty marker (an untitled song's, or one cut short) still tells of
    // a session that did not end.
    ASSERT_TRUE(WriteFileBytes(settings + "/LastSession.txt", {}));
    // An empty string and nullptr are different answers: the first reports a crash without a known
    // song, the second no crash.
    EXPECT_STREQ(handler.DidAppCrashLastTime(), "");
}

TEST_F(HistoryHandlerTest, MemoryHistoryMovesToDiskWithSetHistoryFilename)
{
    handler.UseMemoryHistory(nullptr);
    ASSERT_TRUE(handler.IsMemoryHistory());
    DoText("one", "1");
    DoText("two", "2");
    EXPECT_FALSE(Exists(settings + "/LastSession.txt"));

    mkdir(History().c_str(), 0755);
    WriteFileBytes(History() + "/stale", {1});
    // UseMemoryHistory takes a pointer to writable characters, so it gets a copy and song stays as
    // it is for the checks.
    std::string name = song;
    // Given a name, the call moves the history to disk. It clears what was in the folder, then
    // both versions, the index and the session marker are there without a separate save.
    handler.UseMemoryHistory(name.data());
    EXPECT_FALSE(handler.IsMemoryOnly());
    EXPECT_FALSE(Exists(History() + "/stale"));
    EXPECT_EQ(ReadFileBytes(DataFile(1)), std::vector<unsigned char>({'1', 0}));
    EXPECT_EQ(ReadFileBytes(DataFile(2)), std::vector<unsigned char>({'2', 0}));
    EXPECT_EQ(FileSize(History() + "/index"), 3 * 96);
    EXPECT_STREQ(handler.DidAppCrashLastTime(), song.c_str());
    handler.UnloadHistory();
}

TEST_F(HistoryHandlerTest, SessionsAreDiscardedWhole)
{
    handler.LoadHistory(song.c_str(), false);
    DoText("kept", "1");
    handler.SaveEverything(true);
    handler.StartSession();
    // A second start does not nest: the single CloseSession below ends the session and goes back
    // to the state before the first start.
    handler.StartSession();
    // Two hours on, an automatic save would be due. That file 2 is still missing shows that a
    // session keeps its changes in memory.
    SetNow(16, 14, 0, 0);
    DoText("s1", "2");
    DoText("s2", "3");
    EXPECT_EQ(handler.CountVersions(), 3);
    EXPECT_FALSE(Exists(DataFile(2)));
    handler.CloseSession();
    EXPECT_EQ(handler.CountVersions(), 1);
    EXPECT_EQ(handler.CurrentID(), 1);
    // Back on disk after the session, even after a second StartSession.
    SetNow(16, 15, 0, 0);
    DoText("after", "4");
    // The session used up IDs 2 and 3, so this change is version 4.
    EXPECT_TRUE(Exists(DataFile(4)));

    // A session that replaced a saved version in memory: the index on disk
    // must not keep the old version in the new one's place.
    handler.Undo();
    handler.StartSession();
    // Recorded after an Undo to version 1, s3 takes ID 5 and pushes out version 4 in memory only,
    // while the index on disk still lists 4. "replacing" then becomes 6, and the reload has to
    // find just 1 and 6.
    DoText("s3", "5");
    handler.CloseSession();
    SetNow(16, 16, 0, 0);
    DoText("replacing", "6");
    handler.UnloadHistory();
    handler.LoadHistory(song.c_str(), false);
    EXPECT_EQ(handler.CountVersions(), 2);
    EXPECT_EQ(handler.CurrentID(), 6);
    EXPECT_EQ(handler.IndexFromID(4), -1);
    EXPECT_EQ(Text(handler.ReadDatafile(6)), "6");
    handler.UnloadHistory();

    // A session from the very start discards everything it recorded.
    HistoryHandler memory;
    memory.LoadHistory(nullptr, true);
    memory.StartSession();
    PBuffer data = Bytes("x");
    memory.Do("a", data, false);
    memory.CloseSession();
    EXPECT_EQ(memory.CountVersions(), 0);
    EXPECT_EQ(memory.CurrentID(), 0);
}

TEST_F(HistoryHandlerTest, UnwritableFolderRaisesAlertsAndKeepsTheVersions)
{
    handler.LoadHistory(song.c_str(), false);
    DoText("one", "1");
    // Drops earlier alerts, so that the first entry below belongs to the failed write.
    alerts.clear();
    // The history folder gives way to a plain file.
    const std::string folder = History();
    ASSERT_EQ(system(("rm -rf '" + folder + "' && touch '" + folder + "'").c_str()), 0);
    SetNow(16, 13, 0, 0);
    DoText("two", "2");
    handler.SaveEverything(true);
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0], "History Error|Could not create data file:\n" + DataFile(2));
    // Searched for and not expected at a fixed place, since both the automatic save in DoText and
    // the explicit one can raise alerts.
    EXPECT_NE(std::find(alerts.begin(), alerts.end(),
                        "History Error|Could not create index file:\n" + folder + "/index"),
              alerts.end());
    EXPECT_EQ(handler.CountVersions(), 2);
    // The version that could not be written is written once the folder is back.
    ASSERT_EQ(unlink(folder.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Version 2 was kept as unsaved after the failure, so this save writes it without a new
    // change.
    handler.SaveEverything(true);
    EXPECT_EQ(ReadFileBytes(DataFile(2)), std::vector<unsigned char>({'2', 0}));
    EXPECT_EQ(FileSize(folder + "/index"), 3 * 96);
    handler.UnloadHistory();
}

TEST_F(HistoryHandlerTest, SongVersionsReadBackAndKeepTheirBytes)
{
    handler.LoadHistory(nullptr, true);
    Song song1;
    songcore_test::BuildLine(song1, {1920});
    song1.TopFragment()->tempo = 100.0f;
    // Set beforehand so that the check after Do can see it being cleared.
    song1.historyFlag = true;
    handler.Do("tempo 100", &song1);
    EXPECT_FALSE(song1.historyFlag);
    song1.TopFragment()->tempo = 140.0f;
    handler.Do("tempo 140", &song1);
    // A copy of the bytes, to be compared at the end: reading a version back into a song must
    // leave the stored data unchanged.
    const std::vector<unsigned char> stored(handler.ReadDatafile(1)->Data(),
                                            handler.ReadDatafile(1)->Data() +
                                                handler.ReadDatafile(1)->Capacity());
    // Song data is kept scrambled, as in song files.
    ASSERT_FALSE(stored.empty());
    EXPECT_NE(stored[0] & 0x80, 0);

    // A separate song, so the tempos checked below can only come from the stored versions and not
    // from song1.
    Song target;
    EXPECT_EQ(handler.Undo(&target), 0);
    EXPECT_FLOAT_EQ(target.TopFragment()->tempo, 100.0f);
    EXPECT_EQ(handler.Redo(&target), 0);
    EXPECT_FLOAT_EQ(target.TopFragment()->tempo, 140.0f);
    EXPECT_EQ(handler.Jump(1, &target), 0);
    EXPECT_FLOAT_EQ(target.TopFragment()->tempo, 100.0f);
    EXPECT_EQ(std::vector<unsigned char>(handler.ReadDatafile(1)->Data(),
                                         handler.ReadDatafile(1)->Data() +
                                             handler.ReadDatafile(1)->Capacity()),
              stored);
    // With a target song the result is a status: 0 for success, and -1 here because nothing comes
    // before version 1.
    EXPECT_EQ(handler.Undo(&target), -1);
}

TEST_F(HistoryHandlerTest, DisabledUntitledAndDefault)
{
    handler.LoadHistory(song.c_str(), false);
    DoText("one", "1");
    handler.SetOptions(false);
    EXPECT_EQ(handler.CountVersions(), 0);
    PBuffer data = Bytes("x");
    // While switched off, the call returns 0 and not the -1 of an unknown origin, and adds
    // nothing: the count is 1 again once the history is switched back on. Switching off hides the
    // versions without deleting them.
    EXPECT_EQ(handler.MakeBranch(1, "b", data, false), 0);
    EXPECT_EQ(handler.Undo(), empty_buffer);
    handler.SetOptions(true);
    EXPECT_EQ(handler.CountVersions(), 1);
    handler.UnloadHistory();

    // This folder lies beside the settings folder, not inside it.
    const std::string untitled = dir / "Untitled.taCOMP.history";
    mkdir(untitled.c_str(), 0755);
    WriteFileBytes(untitled + "/index", {0});
    WriteFileBytes(untitled + "/1", {0});
    handler.DeleteUntitledHistory();
    EXPECT_FALSE(Exists(untitled + "/index"));
    EXPECT_FALSE(Exists(untitled + "/1"));
    EXPECT_EQ(HistoryHandler::Default(), HistoryHandler::Default());
}

} // namespace
