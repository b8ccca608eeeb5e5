/*
 * Checks the alert function and the platform's folder lookups by calling them as a program would
 * and comparing what comes back. The alert tests swap a handler that is shared by the whole
 * process, so each one that installs a handler puts the default back before it ends. The folder
 * tests steer the lookups from outside, through environment variables and small files written
 * under a temporary home, and the lookups must follow a change made between two calls.
 */
#include "PSimpleAlert.h"
#include "PlatformFolders.h"
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using cantivo_test::TempDir;
using cantivo_test::TempHome;

namespace
{

// Restores the default alert sink when a test ends, whatever it installed.
struct AlertCapture
{
    // Held for each append, because one test raises alerts from four threads at once. The tests
    // read the list without it, so they must join their threads first.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> alerts;

    // The handler keeps a pointer to this object, so the capture must stay alive until its
    // destructor has taken the handler out again.
    AlertCapture()
    {
        PSetAlertHandler(
            [this](const char* title, const char* text)
            {
                std::lock_guard<std::mutex> guard(mutex);
                // Builds owned strings from the two pointers, which is why a null argument has to
                // arrive here as an empty text.
                alerts.emplace_back(title, text);
            });
    }
    // Also runs when a failed ASSERT leaves the test early. It installs the default sink, not the
    // handler that was there before, so captures do not nest.
    ~AlertCapture() { PSetAlertHandler(nullptr); }
};

void WriteText(const std::string& path, const std::string& text)
{
    // Creates the missing parent folders first, as an output stream makes the file but not its
    // folder. The unnamed stream closes at the end of its statement, so the text is on file before
    // the lookup reads it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(PSimpleAlertTest, DefaultSinkWritesTitleAndTextToStandardError)
{
    testing::internal::CaptureStderr();
    PSimpleAlert("File Write Error", "Cannot save settings file into\n/x/settings");
    // Two null pointers must simply be survived; what gets printed for them is not checked.
    PSimpleAlert(nullptr, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("File Write Error"), std::string::npos);
    EXPECT_NE(err.find("Cannot save settings file into\n/x/settings"), std::string::npos);
}

TEST(PSimpleAlertTest, HandlerReceivesCopiesAndNullCountsAsEmpty)
{
    AlertCapture capture;
    {
        // Both strings are destroyed before the checks run, so the comparison rests on the copies
        // in the capture.
        std::string title = "Title";
        std::string text = "Text";
        PSimpleAlert(title.c_str(), text.c_str());
    }
    PSimpleAlert(nullptr, "only text");
    ASSERT_EQ(capture.alerts.size(), 2u);
    EXPECT_EQ(capture.alerts[0], std::make_pair(std::string("Title"), std::string("Text")));
    EXPECT_EQ(capture.alerts[1], std::make_pair(std::string(), std::string("only text")));
}

TEST(PSimpleAlertTest, InstallingReturnsThePreviousHandlerAndEmptyRestoresTheDefault)
{
    int firstCalls = 0;
    PSetAlertHandler([&](const char*, const char*) { firstCalls++; });
    PAlertHandler previous = PSetAlertHandler([](const char*, const char*) {});
    // Stops the test if the handler is empty, because the next line calls it.
    ASSERT_TRUE(previous);
    previous("a", "b");
    EXPECT_EQ(firstCalls, 1);
    PSimpleAlert("x", "y"); // goes to the second handler only
    EXPECT_EQ(firstCalls, 1);

    PSetAlertHandler(nullptr);
    testing::internal::CaptureStderr();
    PSimpleAlert("back to", "standard error");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("back to"), std::string::npos);
}

TEST(PSimpleAlertTest, AlertsFromManyThreadsAllArrive)
{
    AlertCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
    {
        // The thread number is captured by value, since the loop changes it while earlier threads
        // are running. Four threads with 200 alerts each give the 800 expected below.
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 200; i++)
                    PSimpleAlert("thread", std::to_string(t * 1000 + i).c_str());
            });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(capture.alerts.size(), 800u);
}

TEST(PlatformFoldersTest, DocumentsFolderFromUserDirsOrFallback)
{
    struct Case
    {
        const char* name;
        const char* userDirs; // null: no user-dirs.dirs file
        std::string expected; // "~" stands for the temporary HOME
    };
    const Case cases[] = {
        {"no file", nullptr, "~/Documents"},
        {"home relative", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "~/Dokumente"},
        {"absolute with trailing slash", "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/data/docs"},
        {"comments and other keys",
         "# XDG_DOCUMENTS_DIR=\"$HOME/no\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
         "  XDG_DOCUMENTS_DIR=\"$HOME/yes\"  # trailing\n",
         "~/yes"},
        {"escaped quote and CRLF", "XDG_DOCUMENTS_DIR=\"$HOME/a \\\"b\\\"\"\r\n", "~/a \"b\""},
        {"last assignment wins",
         "XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/second\"\n", "~/second"},
        {"relative value ignored", "XDG_DOCUMENTS_DIR=\"Documents2\"\n", "~/Documents"},
        {"$HOMEX is no expansion", "XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", "~/Documents"},
        {"unterminated quote ignored", "XDG_DOCUMENTS_DIR=\"$HOME/open\n", "~/Documents"},
        {"unquoted value ignored", "XDG_DOCUMENTS_DIR=$HOME/bare\n", "~/Documents"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempHome home;
        if (c.userDirs != nullptr)
            WriteText(home.Path() + "/.config/user-dirs.dirs", c.userDirs);
        std::string expected = c.expected;
        // The home path is known only at run time: "~/yes" loses its first character and becomes
        // the home path plus "/yes".
        if (expected[0] == '~')
            expected = home.Path() + expected.substr(1);
        EXPECT_EQ(PlatformDocumentsFolder(), expected);
    }
}

TEST(PlatformFoldersTest, DocumentsFolderHonoursXdgConfigHome)
{
    TempHome home;
    TempDir config;
    WriteText(home.Path() + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/default\"\n");
    WriteText(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/elsewhere\"\n");
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    EXPECT_EQ(PlatformDocumentsFolder(), home.Path() + "/elsewhere");
    // An unset XDG_CONFIG_HOME falls back to ~/.config.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PlatformDocumentsFolder(), home.Path() + "/default");
}

TEST(PlatformFoldersTest, OversizedUserDirsFileIsIgnored)
{
    TempHome home;
    // The assignment at the top is valid, so a reader that took just the first part of the file
    // would answer with "big". The fallback shows that the file is refused as a whole.
    std::string text = "XDG_DOCUMENTS_DIR=\"$HOME/big\"\n";
    text += std::string(100 * 1024, '#');
    WriteText(home.Path() + "/.config/user-dirs.dirs", text);
    EXPECT_EQ(PlatformDocumentsFolder(), home.Path() + "/Documents");
}

TEST(PlatformFoldersTest, TemporaryFolderFromTmpdirOrSlashTmp)
{
    const char* old = getenv("TMPDIR");
    // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards the
    // old pointer is only compared with null.
    std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", "/var/tmp/x/", 1);
    EXPECT_EQ(PlatformTemporaryFolder(), "/var/tmp/x");
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(PlatformTemporaryFolder(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(PlatformTemporaryFolder(), "/tmp");
    if (old != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
}

// Linked into this test program, the lookup names the program itself.
TEST(PlatformFoldersTest, ModuleFileIsTheObjectHoldingTheCode)
{
    const std::string module = PlatformModuleFile();
    ASSERT_FALSE(module.empty());
    std::error_code ec;
    // Compares file identity, not spelling, so a path through a symbolic link also matches. With
    // the error code argument a failed lookup gives false instead of an exception.
    EXPECT_TRUE(std::filesystem::equivalent(module, "/proc/self/exe", ec)) << module;
}

TEST(PlatformFoldersTest, BundleResourcesFolderOfAModule)
{
    // A match needs a bundle folder, then a component named exactly Contents, one folder and a
    // file name. The last two parts are then replaced by Resources; an empty result means no
    // bundle.
    const std::pair<const char*, const char*> cases[] = {
        {"/h/.vst3/Cantivo.vst3/Contents/x86_64-linux/Cantivo.so",
         "/h/.vst3/Cantivo.vst3/Contents/Resources"},
        {"rel/C.vst3/Contents/aarch64-linux/C.so", "rel/C.vst3/Contents/Resources"},
        // Not inside a bundle's Contents folder.
        {"/usr/lib/libx.so", ""},
        {"/a/Contents/libx.so", ""},
        {"/Contents/x86_64-linux/C.so", ""},
        {"/a/XContents/x86_64-linux/C.so", ""},
        {"/a/Contents/../C.so", ""},
        {"/a/Contents/x86_64-linux/", ""},
        {"C.so", ""},
        {"", ""},
    };
    for (const auto& [module, expected] : cases)
    {
        SCOPED_TRACE(module);
        EXPECT_EQ(PlatformBundleResourcesFolder(module), expected);
    }
}
