/*
 * Tests the log functions, the stop watch and the logging of alerts by comparing exact text. The
 * fixture points the user's state folder into a temporary home, so a log file given by a bare name
 * lands there and can be read back, while console output is captured and returned as a string.
 * Timed lines count from a start time shared between calls, so the tests that expect a zero prefix
 * reset it first. Log files are appended to, so tests that reuse a name in a loop delete the file
 * between rounds.
 */
#include "PLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PSimpleAlert.h"
#include "PSystemTime.h"
#include "TestSupport.h"
#include "UtilityErrors.h"

using cantivo_test::ReadFileBytes;
using cantivo_test::TempDir;
using cantivo_test::TempHome;
using cantivo_test::WriteFileBytes;

namespace
{

// Keeps the bytes as they are, so tests can tell "\n", "\r" and "\r\n" apart.
std::string FileText(const std::string& path)
{
    const std::vector<unsigned char> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Uses lstat, which looks at the link itself; stat would follow it and report on the target.
bool IsSymlink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// With lstat a dangling link counts as existing, so a false result means that nothing of that name
// is there.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A temporary HOME whose state folder is XDG_STATE_HOME (or, when a test
// unsets that, ~/.local/state).
class PLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The old value is copied before setenv, which may make the pointer from getenv invalid.
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            m_oldState = old;
        // A separate flag is needed because an empty string could mean either an unset variable or
        // one set to nothing.
        m_hadState = std::getenv("XDG_STATE_HOME") != nullptr;
        m_state = m_home.Path() + "/state";
        setenv("XDG_STATE_HOME", m_state.c_str(), 1);
        // Only the name is formed here. The folder is left for the log to make on the first write.
        m_logFolder = m_state + "/Cantivo";
    }
    void TearDown() override
    {
        if (m_hadState)
            setenv("XDG_STATE_HOME", m_oldState.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }

    TempHome m_home;
    std::string m_state;
    std::string m_logFolder;
    std::string m_oldState;
    bool m_hadState = false;
};

// Whether text is `before`, decimal digits (with at most one full stop when
// `point` is set), then `after`; the number goes to value.
bool NumberBetween(const std::string& text, const std::string& before, const std::string& after,
                   double* value, bool point = false)
{
    // The length check comes first and leaves at least one character for the number. "Import took
    // 2000 usec" has 21 characters against 12 + 5 for the two ends, so four remain. Without it
    // substr could get a wrapped length, and front and back could meet an empty string.
    if (text.size() <= before.size() + after.size() ||
        text.compare(0, before.size(), before) != 0 ||
        text.compare(text.size() - after.size(), after.size(), after) != 0)
        return false;
    const std::string number =
        text.substr(before.size(), text.size() - before.size() - after.size());
    // Searching from both ends finds the same position when there is no full stop or just one, so
    // "1.2.3" is refused. A full stop at either end is refused too, which leaves std::stod a plain
    // decimal number.
    if (number.find_first_not_of(point ? "0123456789." : "0123456789") != std::string::npos ||
        number.find('.') != number.rfind('.') || number.front() == '.' || number.back() == '.')
        return false;
    *value = std::stod(number);
    return true;
}

// Runs a log call with standard output captured; returns what it printed.
template <class F> std::string Printed(F&& call)
{
    // GoogleTest allows one capture of standard output at a time, so the call must not start
    // another.
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST_F(PLogTest, LinesEndInExactlyOneNewline)
{
    struct Row
    {
        const char* format;
        const char* arg;
        const char* line;
    };
    // A newline is added unless the format ends in "\n" or "\r". A lone "\r" is therefore left
    // without one, and an empty text still gives a line.
    const Row rows[] = {
        {"x=%s", "5", "x=5\n"},
        {"x=%s\n", "5", "x=5\n"},
        {"x=%s\r", "5", "x=5\r"},
        {"x=%s\r\n", "5", "x=5\r\n"},
        {"%s", "", "\n"},
        // The format decides, not the filled-in text.
        {"%s", "a\n", "a\n\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(
            Printed([&]
                    { print_log_message_full(kLogToConsole, nullptr, 0, row.format, row.arg); }),
            row.line);
    }
    // With a target that does not include the file, a null file name is accepted. The next check
    // shows that a null format gives an empty line.
    EXPECT_EQ(Printed([] { print_log_message_full(0, nullptr, 0, "x=%d", 5); }), "x=5\n");
    EXPECT_EQ(Printed([] { print_log_message_full(0, nullptr, 0, nullptr); }), "\n");
}

TEST_F(PLogTest, TargetsChooseFileConsoleOrBoth)
{
    struct Row
    {
        int target;
        bool file;
        bool console;
    };
    // Zero and below mean the console, 1 the file alone, and both 2 and 3 write to the two
    // together.
    const Row rows[] = {
        {-1, false, true}, {0, false, true}, {1, true, false}, {2, true, true}, {3, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.target);
        // Removes the file of the previous row, or Exists below would report that one.
        delete_log_file("targets.txt");
        // A value that is not expected from the call, so the check also shows that the status was
        // really assigned.
        int32_t status = -99;
        const std::string printed = Printed(
            [&]
            { status = print_log_message_full(row.target, "targets.txt", 0, "t%d", row.target); });
        EXPECT_EQ(status, P_OK);
        const std::string line = "t" + std::to_string(row.target).append("\n");
        EXPECT_EQ(printed, row.console ? line : "");
        EXPECT_EQ(Exists(m_logFolder + "/targets.txt"), row.file);
        if (row.file)
        {
            EXPECT_EQ(FileText(m_logFolder + "/targets.txt"), line);
        }
    }
}

TEST_F(PLogTest, BareNamesGoToTheUsersStateFolder)
{
    EXPECT_EQ(log_file_path("a.log"), PString((m_logFolder + "/a.log").c_str()));
    ASSERT_EQ(print_log_message_full(kLogToFile, "a.log", 0, "one"), P_OK);
    // A second write to the same name must append, so the file holds both lines in order.
    ASSERT_EQ(print_log_message_full(kLogToFile, "a.log", 0, "two"), P_OK);
    EXPECT_EQ(FileText(m_logFolder + "/a.log"), "one\ntwo\n");
    struct stat st;
    ASSERT_EQ(stat(m_logFolder.c_str(), &st), 0);
    // The log makes the folder itself, open to its owner alone. The mask drops the file type bits
    // before comparing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without XDG_STATE_HOME, or with a relative one, ~/.local/state.
    const std::string fallback = m_home.Path() + "/.local/state/Cantivo";
    // The cast gives both list entries the same type; a bare nullptr next to a literal would not
    // compile here.
    for (const char* state : {static_cast<const char*>(nullptr), "relative/state"})
    {
        SCOPED_TRACE(state ? state : "unset");
        if (state)
            setenv("XDG_STATE_HOME", state, 1);
        else
            unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(log_file_path("b.log"), PString((fallback + "/b.log").c_str()));
        EXPECT_EQ(print_log_message_full(kLogToFile, "b.log", 0, "b"), P_OK);
        EXPECT_EQ(FileText(fallback + "/b.log"), "b\n");
        // Both rounds use the same fallback file. Without this the second would read "b\nb\n".
        EXPECT_EQ(delete_log_file("b.log"), P_OK);
    }

    // A name with a folder part is used as it is; its folder is not made.
    TempDir dir;
    const std::string full = dir / "c.log";
    EXPECT_EQ(log_file_path(full.c_str()), PString(full.c_str()));
    EXPECT_EQ(print_log_message_full(kLogToFile, full.c_str(), 0, "c"), P_OK);
    EXPECT_EQ(FileText(full), "c\n");
    // The parent folder is missing, and unlike the state folder it must not be created, so the
    // write fails.
    const std::string deeper = dir / "missing/d.log";
    EXPECT_EQ(print_log_message_full(kLogToFile, deeper.c_str(), 0, "d"), P_FILE_NOT_OPEN);
    EXPECT_FALSE(Exists(dir / "missing"));

    // None of these names a file, so the path comes back empty and both writing and deleting
    // report a bad value.
    for (const char* bad : {static_cast<const char*>(nullptr), "", ".", ".."})
    {
        SCOPED_TRACE(bad ? bad : "null");
        EXPECT_EQ(log_file_path(bad), PString());
        EXPECT_EQ(print_log_message_full(kLogToFile, bad, 0, "x"), P_BAD_VALUE);
        EXPECT_EQ(delete_log_file(bad), P_BAD_VALUE);
    }
}

TEST_F(PLogTest, NewLogFilesAreNotWorldWritable)
{
    // With no umask the file shows exactly the mode that was asked for. Under a common umask of
    // 022 a request for 0666 would also end as 0644 and go unnoticed.
    const mode_t old = umask(0);
    const int32_t status = print_log_message_full(kLogToFile, "mode.log", 0, "m");
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(old);
    ASSERT_EQ(status, P_OK);
    struct stat st;
    ASSERT_EQ(stat((m_logFolder + "/mode.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(PLogTest, RefusesWhatIsNotARegularFile)
{
    // The links, the folder and the FIFO below are placed in the log folder, which must exist
    // first.
    ASSERT_EQ(print_log_message_full(kLogToFile, "x.log", 0, "make the folder"), P_OK);
    TempDir elsewhere;
    const std::string victim = elsewhere / "victim";
    ASSERT_TRUE(WriteFileBytes(victim, {'k', 'e', 'e', 'p'}));

    // A link to an existing file, and a dangling one through which an
    // ordinary create would make a new file.
    const std::string linked = m_logFolder + "/linked.log";
    const std::string dangling = m_logFolder + "/dangling.log";
    ASSERT_EQ(symlink(victim.c_str(), linked.c_str()), 0);
    ASSERT_EQ(symlink((elsewhere / "created").c_str(), dangling.c_str()), 0);
    // The console still gets the line that the file refused.
    int32_t status = P_OK;
    EXPECT_EQ(Printed(
                  [&] {
                      status =
                          print_log_message_full(kLogToFileAndConsole, "linked.log", 0, "evil");
                  }),
              "evil\n");
    // The status reports the refused file even though the console part succeeded.
    EXPECT_EQ(status, P_FILE_NOT_OPEN);
    EXPECT_EQ(print_log_message_full(kLogToFile, "dangling.log", 0, "evil"), P_FILE_NOT_OPEN);
    // Unchanged content shows that nothing was written through the link, and the next check that
    // nothing was created through the dangling one.
    EXPECT_EQ(FileText(victim), "keep");
    EXPECT_FALSE(Exists(elsewhere / "created"));
    EXPECT_TRUE(IsSymlink(linked));

    // A folder and a FIFO: refused, and the FIFO does not block.
    ASSERT_EQ(mkdir((m_logFolder + "/folder.log").c_str(), 0700), 0);
    // A plain open of a FIFO for writing waits for a reader. There is none here, so a blocking
    // open would hang the test.
    ASSERT_EQ(mkfifo((m_logFolder + "/fifo.log").c_str(), 0600), 0);
    EXPECT_EQ(print_log_message_full(kLogToFile, "folder.log", 0, "x"), P_FILE_NOT_OPEN);
    EXPECT_EQ(print_log_message_full(kLogToFile, "fifo.log", 0, "x"), P_FILE_NOT_OPEN);

    // Deleting removes the link, never its target.
    EXPECT_EQ(delete_log_file("linked.log"), P_OK);
    EXPECT_FALSE(Exists(linked));
    EXPECT_EQ(FileText(victim), "keep");
    // Deleting a file that is already gone counts as success, whereas a folder is an error.
    EXPECT_EQ(delete_log_file("linked.log"), P_OK);
    EXPECT_EQ(delete_log_file("folder.log"), P_ERROR);
}

TEST_F(PLogTest, TimedLinesCountFromTheFirstTimedLine)
{
    // After a reset the next timed line becomes the start, which is why its prefix is exactly
    // zero.
    reset_log_start_time();
    EXPECT_EQ(Printed([] { print_log_message_full(0, nullptr, 1, "x=%d", 5); }), "0.0000 x=5\n");
    // The time is in microseconds, so the next timed lines must show at least 0.02 seconds or
    // 20000 microseconds.
    p_snooze(20000);
    // An untimed line has no prefix and does not move the start.
    EXPECT_EQ(Printed([] { print_log_message_full(0, nullptr, 0, "plain"); }), "plain\n");

    const std::string seconds = Printed([] { print_log_message_full(0, nullptr, 1, "s"); });
    double value = 0;
    ASSERT_TRUE(NumberBetween(seconds, "", " s\n", &value, true)) << seconds;
    // Counted from the end: the full stop, four decimals, a space, "s" and the newline make eight.
    // In "0.0201 s\n" the size is 9 and the full stop is at 1.
    EXPECT_EQ(seconds.find('.'), seconds.size() - 8) << "four decimals";
    EXPECT_GE(value, 0.02);

    const std::string micros = Printed([] { print_log_message_full(0, nullptr, 2, "u"); });
    ASSERT_TRUE(NumberBetween(micros, "", " u\n", &value)) << micros;
    EXPECT_GE(value, 20000);
    // The upper bound of a minute would catch a prefix that shows the clock itself instead of the
    // time since the start.
    EXPECT_LT(value, 60000000);

    reset_log_start_time();
    EXPECT_EQ(Printed([] { print_log_message_full(0, nullptr, 2, "again"); }), "0 again\n");
}

TEST_F(PLogTest, LongMessagesAreCutAndStillEndTheLine)
{
    const std::string huge(200000, 'a');
    for (const char* format : {"%s", "%s\n"})
    {
        for (signed char timeMode : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << format << " time " << int(timeMode));
            // The file must hold a single line for the size check, and the reset makes the prefix
            // of a timed line predictable.
            delete_log_file("long.log");
            reset_log_start_time();
            ASSERT_EQ(
                print_log_message_full(kLogToFile, "long.log", timeMode, format, huge.c_str()),
                P_OK);
            const std::string text = FileText(m_logFolder + "/long.log");
            // The limit covers the whole line: prefix, text and newline together come to one less
            // than kLogLineSize.
            ASSERT_EQ(text.size(), size_t(kLogLineSize - 1));
            EXPECT_EQ(text.back(), '\n');
            // The first newline is also the last character, so the cut text is still one line,
            // even when the format's own newline was cut away.
            EXPECT_EQ(text.find('\n'), text.size() - 1);
            // The prefix "0.0000 " has seven characters. It must survive the cut, which shortens
            // the message from its end.
            EXPECT_EQ(text.compare(0, timeMode ? 7 : 1, timeMode ? "0.0000 " : "a"), 0);
        }
    }
}

TEST_F(PLogTest, LinesOfThreadsDoNotMix)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t]
            {
                // Each thread repeats its own letter at its own length: thread 0 writes 100 times
                // "a", thread 3 writes 250 times "d". A piece of another thread's line therefore
                // shows up.
                for (int i = 0; i < kLines; ++i)
                    print_log_message_full(kLogToFile, "threads.log", 0, "thread %d line %d %s", t,
                                           i, std::string(100 + t * 50, char('a' + t)).c_str());
            });
    for (std::thread& thread : threads)
        thread.join();

    const std::string text = FileText(m_logFolder + "/threads.log");
    // Holds the line number expected next from each thread. Threads may take turns in any order,
    // but the lines of one thread must stay in sequence.
    std::vector<int> next(kThreads, 0);
    size_t start = 0;
    int count = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string one = text.substr(start, end - start);
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(one.c_str(), "thread %d line %d", &t, &i), 2) << one.substr(0, 80);
        // Checked before t is used as an index into next.
        ASSERT_TRUE(t >= 0 && t < kThreads) << one.substr(0, 80);
        EXPECT_EQ(i, next[t]++);
        EXPECT_EQ(one, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                           std::string(100 + t * 50, char('a' + t)));
        start = end + 1;
        ++count;
    }
    // 4 threads with 200 lines each give 800. This catches lines lost at the end, which leave no
    // gap in the numbering.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(StopWatch, ReportsTheElapsedMicroseconds)
{
    std::string printed;
    {
        testing::internal::CaptureStdout();
        // The watches live in an inner block, so their destructors print while the capture is
        // still active.
        StopWatch watch(" took %llu usec");
        StopWatch named(PString("Import took %llu usec"));
        p_snooze(2000);
        EXPECT_GE(watch.GetDuration(), 2000);
        const std::string text = named.GetDurationString().String();
        double value = 0;
        ASSERT_TRUE(NumberBetween(text, "Import took ", " usec", &value)) << text;
        EXPECT_GE(value, 2000);
    }
    printed = testing::internal::GetCapturedStdout();
    // Destroyed in reverse order, each without a newline.
    const size_t second = printed.find(" took ", printed.find("usec"));
    // The first output, "Import took ... usec", contains " took " as well, so the search starts at
    // its "usec" and finds the beginning of the second.
    ASSERT_NE(second, std::string::npos) << printed;
    double value = 0;
    EXPECT_TRUE(NumberBetween(printed.substr(0, second), "Import took ", " usec", &value))
        << printed;
    EXPECT_TRUE(NumberBetween(printed.substr(second), " took ", " usec", &value)) << printed;
}

TEST(StopWatch, FormatsWithOtherConversionsAreShownAsTheyAre)
{
    struct Row
    {
        const char* format;
        // The filled text is before, a number, after; null: shown as it is.
        const char* before;
        const char* after;
    };
    // A format is filled in when it has exactly one conversion and that is an unsigned or jd
    // integer of a suitable length. Flags and width are allowed, and "%%" gives a plain percent
    // sign.
    const Row rows[] = {
        {"%llu", "", ""},
        {"t=%lu", "t=", ""},
        {"t=%08llu|", "t=", "|"},
        {"t=%jd", "t=", ""},
        {"t=%zu", "t=", ""},
        {"100%% done in %llu", "100% done in ", ""},
        // No conversion at all is fine too, and shows as it is.
        {"no number", nullptr, nullptr},
        // A stray "%" in a name, a text or a second number would read
        // arguments that are not there.
        {"100% took %llu usec", nullptr, nullptr},
        {"%s took %llu", nullptr, nullptr},
        {"%llu and %llu", nullptr, nullptr},
        {"%d usec", nullptr, nullptr},
        {"%n", nullptr, nullptr},
        {"ends in %", nullptr, nullptr},
        {"ends in %ll", nullptr, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.format);
        std::string text;
        testing::internal::CaptureStdout();
        {
            StopWatch watch(row.format);
            text = watch.GetDurationString().String();
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        // The destructor prints the same form, without a newline.
        double value = 0;
        // A null before means that the format must come out unchanged, with no number filled in.
        if (row.before != nullptr)
        {
            EXPECT_TRUE(NumberBetween(text, row.before, row.after, &value)) << text;
            // Time passes between the string and the destructor, so the two numbers may differ.
            // Both are checked for their form and not against each other.
            EXPECT_TRUE(NumberBetween(printed, row.before, row.after, &value)) << printed;
        }
        else
        {
            EXPECT_EQ(text, row.format);
            EXPECT_EQ(printed, row.format);
        }
    }
}

TEST_F(PLogTest, AlertsGoToTheLogAndStandardErrorUnlessSomebodyListens)
{
    // A handler left in place would be kept by log_alerts_to_file, and the alert would not reach
    // the log.
    PSetAlertHandler(nullptr);
    log_alerts_to_file("alerts.log");
    testing::internal::CaptureStderr();
    PSimpleAlert("File Write Error", "disk full");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Alert: File Write Error\ndisk full\n");
    const std::string logged = FileText(m_logFolder + "/alerts.log");
    // The log joins title and text on one line with a colon, whereas standard error shows them on
    // two.
    EXPECT_EQ(logged, "Alert: File Write Error: disk full\n");

    // A handler installed before is kept.
    std::string captured;
    PSetAlertHandler([&](const char* title, const char*) { captured = title; });
    // Called again with a handler present, it must leave that handler in charge; the captured
    // title proves it.
    log_alerts_to_file("alerts.log");
    PSimpleAlert("Kept", "x");
    EXPECT_EQ(captured, "Kept");
    // The handler refers to the local string by reference, so it is removed before that string
    // goes away.
    PSetAlertHandler(nullptr);
}
