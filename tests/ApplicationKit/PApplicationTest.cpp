/*
 * Tests an application object from construction to deletion, the settings file it loads and saves,
 * and two helpers that change letter case. The fixture supplies a temporary home folder and
 * records alerts under a mutex. Applications are created with new and end through Quit or an
 * accepted quit request, so the tests do not delete them and do not use them afterwards. The
 * settings tests share one sample message: it fills the application's settings, and its flattened
 * form serves as the expected file content or as a valid block to damage.
 */
#include "PApplication.h"

#include "PSimpleAlert.h"
#include "PlatformFolders.h"
#include "TestSupport.h"
#include "ThreadSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using cantivo_test::DataPath;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::TempHome;
using cantivo_test::WaitUntil;
using cantivo_test::WriteFileBytes;

namespace
{

// An application that reports its destruction.
class ProbeApplication : public PApplication
{
public:
    explicit ProbeApplication(std::atomic<bool>* destroyed)
        : PApplication(PApplication::kSignature, false), m_destroyed(destroyed)
    {
    }
    // This body runs before the base class destructor, so the flag marks the start of the
    // destruction, not its end.
    ~ProbeApplication() override { m_destroyed->store(true); }

private:
    // Not owned. The test keeps the flag on its stack, so it must see the application gone before
    // it returns.
    std::atomic<bool>* m_destroyed;
};

// A temporary HOME and a capture of every alert.
class PApplicationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The handler captures this and so must not outlive the fixture, which is why TearDown
        // takes it out again.
        PSetAlertHandler(
            [this](const char* title, const char* text)
            {
                // An alert arrives on whichever thread raises it, so the list is locked here and
                // in Alerts.
                std::lock_guard<std::mutex> guard(m_mutex);
                // Title and text are joined by "|" so that a test can compare an alert as one
                // string.
                m_alerts.push_back(std::string(title) + "|" + text);
            });
    }
    void TearDown() override { PSetAlertHandler(nullptr); }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> Alerts()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_alerts;
    }
    std::string SettingsPath() const
    {
        return m_home.Path() + "/Documents/Cantivo/Settings/settings";
    }

    // Settings as the editor writes them: plain values and a nested message
    // per context.
    static void FillSettings(PMessage* settings)
    {
        // The order of these calls matters: the dump test expects the items in this order, five at
        // the top level and two in the nested message.
        settings->SetString("theme", "Dark V5");
        settings->SetInt32("window_width", 1200);
        settings->SetFloat("zoom", 1.5f);
        settings->AddBool("follow_host_tempo", true);
        PMessage context;
        context.SetInt32("motive_count", 4);
        // These fractions, like 1.5 above, are exact in binary, so they come back and print
        // without rounding.
        context.AddRect("frame", PRect(1.0f, 2.0f, 30.5f, 40.25f));
        // The nested message is complete before it is handed over. It is a local that dies on
        // return, while the tests read its values later.
        settings->SetMessage("melodyeditor", &context);
    }

    TempHome m_home;
    std::mutex m_mutex;
    std::vector<std::string> m_alerts;
};

} // namespace

TEST_F(PApplicationTest, StartsWithItsSignatureAndTheUsersFolders)
{
    // The folder configuration has to exist before the application is constructed, because the
    // folder is expected right after construction.
    std::filesystem::create_directories(m_home.Path() + "/.config");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // "$HOME" is written literally, and the check below expects it expanded to the temporary home.
    std::ofstream(m_home.Path() + "/.config/user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    auto* app = new PApplication(PApplication::kSignature, false);
    EXPECT_STREQ(app->Name(), "x-vnd-Orvl-Cantivo");
    EXPECT_STREQ(app->Signature().String(), "x-vnd-Orvl-Cantivo");
    EXPECT_EQ(std::string(app->DocumentsFolder().String()), m_home.Path() + "/Dokumente");
    EXPECT_EQ(std::string(app->TemporaryFolder().String()), PlatformTemporaryFolder());
    // The thread that constructs the application counts as its main thread, even though no loop is
    // running yet.
    EXPECT_TRUE(pthread_equal(app->MainThread(), PThread::FindCurrent()));
    EXPECT_TRUE(app->Settings()->IsEmpty());
    EXPECT_EQ(app->Thread(), pthread_t{}) << "the loop does not run before Run";
    app->Quit();
}

TEST_F(PApplicationTest, OwnerHandlersDecideAndQuitRequestEndsTheApplication)
{
    std::atomic<bool> destroyed{false};
    auto* app = new ProbeApplication(&destroyed);
    // This shared record outlives the application, so the test can still ask about it after the
    // object is deleted.
    std::shared_ptr<const PApplicationLiveness> liveness = app->Liveness();
    struct Seen
    {
        // Both members are atomic because the handlers use them on the loop's thread while the
        // test reads and sets them here.
        std::atomic<int> messages{0};
        std::atomic<bool> refuseQuit{true};
    } seen;
    // As the plug-in does: its handler for every code, registered after the
    // application's own, runs first.
    app->AddMessageHandler(
        PLooper::kAnyCode,
        [](void* cookie, PMessage*)
        {
            static_cast<Seen*>(cookie)->messages++;
            return true;
        },
        &seen);
    app->AddMessageHandler(
        PLooper::kQuitRequest,
        [](void* cookie, PMessage*) { return !static_cast<Seen*>(cookie)->refuseQuit.load(); },
        &seen);
    EXPECT_EQ(app->Run(), pthread_t{});
    // Run's return value does not identify the loop's thread, so the test waits until Thread
    // reports one.
    ASSERT_TRUE(WaitUntil([&] { return app->Thread() != pthread_t{}; }));

    // No handler is registered for this code by name, so the count can only come from the handler
    // for any code.
    app->PostMessage(static_cast<int>(p_fourcc("GEN!")));
    app->PostMessage(static_cast<int>(PLooper::kQuitRequest)); // refused
    ASSERT_TRUE(WaitUntil([&] { return seen.messages.load() == 1; }));
    std::atomic<bool> stillRunning{false};
    // Posted behind the refused request: if it runs, the loop has survived the refusal.
    app->PostLambda([&] { stillRunning = true; });
    ASSERT_TRUE(WaitUntil([&] { return stillRunning.load(); }));
    EXPECT_TRUE(liveness->alive.load());

    // Cleared before the request is posted, since the handler reads the flag on the other thread
    // as soon as the request arrives.
    seen.refuseQuit = false;
    app->PostMessage(static_cast<int>(PLooper::kQuitRequest));
    // The probe's destructor runs before the application's, and Quit clears
    // the flag before either: the application is gone once it has dropped
    // its share of the liveness record, after its destructor has run.
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load() && liveness.use_count() == 1; }));
    EXPECT_FALSE(liveness->alive.load());
    // A holder of the record finds a null pointer here instead of the address of a deleted object.
    EXPECT_EQ(liveness->application, nullptr);
}

TEST_F(PApplicationTest, QuitFromAnotherThreadDeletesTheApplication)
{
    std::atomic<bool> destroyed{false};
    auto* app = new ProbeApplication(&destroyed);
    app->Run();
    std::atomic<bool> ran{false};
    app->PostLambda([&] { ran = true; });
    // Waiting for the lambda proves that the loop is running, so Quit is really called from
    // outside a live loop.
    ASSERT_TRUE(WaitUntil([&] { return ran.load(); }));
    app->Quit();
    // Checked without waiting: when Quit returns to another thread, the destruction must already
    // have begun.
    EXPECT_TRUE(destroyed.load());
}

TEST_F(PApplicationTest, MissingSettingsFileIsRememberedAndSavedWithItsFolders)
{
    auto* app = new PApplication(PApplication::kSignature, false);
    // The second argument asks for the path to be remembered. That happens even though the load
    // fails with -1, and SaveSettings later writes to it.
    EXPECT_EQ(app->LoadSettings(SettingsPath().c_str(), true), -1);
    EXPECT_TRUE(app->Settings()->IsEmpty());
    EXPECT_EQ(std::string(app->SettingsPath().String()), SettingsPath());
    FillSettings(app->Settings());
    EXPECT_EQ(app->SaveSettings(true), 0);
    // The argument of SaveSettings is kept and handed back by LastSaveFlag; the next test checks
    // the false case.
    EXPECT_TRUE(app->LastSaveFlag());
    EXPECT_TRUE(Alerts().empty());
    app->Quit();

    // The file is exactly the flattened message, and reads back whole.
    PMessage expected;
    // The application and its settings are gone after Quit, so the expected content is built again
    // from the same calls.
    FillSettings(&expected);
    std::vector<unsigned char> bytes = ReadFileBytes(SettingsPath());
    ASSERT_EQ(bytes.size(), expected.FlattenedSize());
    std::vector<unsigned char> flat(expected.FlattenedSize());
    // The buffer has exactly FlattenedSize bytes, and Flatten returns 0 when the message fits.
    ASSERT_EQ(expected.Flatten(flat.data(), static_cast<unsigned>(flat.size())), 0);
    EXPECT_EQ(bytes, flat);

    auto* again = new PApplication(PApplication::kSignature, false);
    ASSERT_EQ(again->LoadSettings(SettingsPath().c_str(), true), 0);
    EXPECT_STREQ(again->Settings()->FindString("theme"), "Dark V5");
    EXPECT_EQ(again->Settings()->FindInt32("window_width"), 1200);
    PMessage context;
    ASSERT_EQ(again->Settings()->FindMessage("melodyeditor", &context), 0);
    EXPECT_EQ(context.FindInt32("motive_count"), 4);
    // No temporary file is left beside the settings.
    int entries = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(m_home.Path() + "/Documents/Cantivo/Settings"))
    {
        (void)entry;
        entries++;
    }
    // The settings file itself is the one entry; a leftover temporary file would make it two.
    EXPECT_EQ(entries, 1);
    again->Quit();
}

TEST_F(PApplicationTest, SettingsFileReadsInTheIndependentReader)
{
    auto* app = new PApplication(PApplication::kSignature, false);
    // The file does not exist yet, so the result is ignored. The call is needed because it sets
    // the path for SaveSettings.
    app->LoadSettings(SettingsPath().c_str(), true);
    FillSettings(app->Settings());
    ASSERT_EQ(app->SaveSettings(false), 0);
    EXPECT_FALSE(app->LastSaveFlag());
    app->Quit();

    cantivo_test::ProcessResult result =
        RunPython("ApplicationKit/data/pmessage.py", {"dump", SettingsPath()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The whole dump is compared, so this fixes the byte order, the item order, the type codes and
    // the nesting at once.
    EXPECT_EQ(result.output, "order=little\n"
                             "what=0x00000000 items=5\n"
                             "  \"theme\" CSTR \"Dark V5\"\n"
                             "  \"window_width\" LONG 1200\n"
                             "  \"zoom\" FLOT 1.5\n"
                             "  \"follow_host_tempo\" BOOL 1\n"
                             "  \"melodyeditor\" MSGG:\n"
                             "    what=0x00000000 items=2\n"
                             "      \"motive_count\" LONG 4\n"
                             "      \"frame\" RECT (1.0, 2.0, 30.5, 40.25)\n");
}

TEST_F(PApplicationTest, SettingsWrittenInTheOppositeByteOrderLoad)
{
    TempDir dir;
    const std::string big = dir / "big";
    cantivo_test::ProcessResult result =
        RunPython("ApplicationKit/data/pmessage.py", {"write", big, "big"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    auto* app = new PApplication(PApplication::kSignature, false);
    ASSERT_EQ(app->LoadSettings(big.c_str(), false), 0);
    // The load succeeded, but with false as second argument the path stays empty, unlike in the
    // tests that save.
    EXPECT_EQ(app->SettingsPath().Length(), 0) << "not remembered";
    EXPECT_EQ(app->Settings()->FindInt32("i32"), -123456789);
    EXPECT_EQ(app->Settings()->FindFloat("f"), 1.5f);
    app->Quit();
}

TEST_F(PApplicationTest, SaveFailureShowsTheAlertAndReturnsAnError)
{
    TempDir dir;
    // A regular file where a folder must be created: no user, root included,
    // can create the folders.
    WriteFileBytes(dir / "blocker", {'x'});
    // The path goes through the regular file as if it were a folder, so creating "Settings" below
    // it must fail.
    const std::string path = dir / "blocker/Settings/settings";
    auto* app = new PApplication(PApplication::kSignature, false);
    // This load fails too, but it leaves the path remembered, so the save gets as far as the file
    // system.
    app->LoadSettings(path.c_str(), true);
    FillSettings(app->Settings());
    EXPECT_EQ(app->SaveSettings(true), -1);
    EXPECT_EQ(Alerts(), (std::vector<std::string>{
                            "File Write Error|Cannot save settings file into\n" + path}));
    EXPECT_EQ(app->Settings()->FindInt32("window_width"), 1200) << "kept in memory";

    // Without a remembered path there is nowhere to write either.
    auto* unnamed = new PApplication(PApplication::kSignature, false);
    EXPECT_EQ(unnamed->SaveSettings(true), -1);
    // The list still holds the alert of the first save, so the second failure brings it to two.
    EXPECT_EQ(Alerts().size(), 2u);
    unnamed->Quit();
    app->Quit();
}

TEST_F(PApplicationTest, SaveReplacesTheOldFileWhole)
{
    auto* app = new PApplication(PApplication::kSignature, false);
    app->LoadSettings(SettingsPath().c_str(), true);
    FillSettings(app->Settings());
    ASSERT_EQ(app->SaveSettings(true), 0);
    app->Settings()->MakeEmpty();
    app->Settings()->SetInt32("only", 1);
    ASSERT_EQ(app->SaveSettings(true), 0);
    // The second message is much smaller than the first. If the old file were overwritten in place
    // without being cut, its tail would make the size too large.
    EXPECT_EQ(ReadFileBytes(SettingsPath()).size(), app->Settings()->FlattenedSize());
    app->Quit();
}

TEST_F(PApplicationTest, DamagedSettingsFilesFailAndLeaveTheSettingsAlone)
{
    PMessage good;
    FillSettings(&good);
    std::vector<unsigned char> valid(good.FlattenedSize());
    ASSERT_EQ(good.Flatten(valid.data(), static_cast<unsigned>(valid.size())), 0);

    // Returns a copy of the valid block with one word replaced, lowest byte first: 0x7FFFFFF0 is
    // stored as F0 FF FF 7F. The other bytes stay intact, so each case has a single cause of
    // failure.
    auto withWord = [&](size_t offset, uint32_t value)
    {
        std::vector<unsigned char> bytes = valid;
        for (int i = 0; i < 4; i++)
            bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // The offsets follow the flattened layout: tag at 0, total size at 4, first item's length at
    // 12, its name's length at 20, and the end word in the last four bytes.
    std::vector<Case> cases = {
        {"empty", {}},
        {"tag only", std::vector<unsigned char>(valid.begin(), valid.begin() + 4)},
        {"header without end word", std::vector<unsigned char>(valid.begin(), valid.begin() + 12)},
        {"wrong tag", withWord(0, p_fourcc("PMSX"))},
        {"total size past the end", withWord(4, static_cast<uint32_t>(valid.size() + 100))},
        {"first item length past the end", withWord(12, 0x7FFFFFF0u)},
        {"first name length past the end", withWord(20, 0x7FFFFFF0u)},
        {"last half missing",
         std::vector<unsigned char>(valid.begin(), valid.begin() + valid.size() / 2)},
        {"end word missing", std::vector<unsigned char>(valid.begin(), valid.end() - 4)},
    };
    TempDir dir;
    const std::string path = dir / "settings";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        // A new application for each case keeps the result of one damaged file from hiding that of
        // the next.
        auto* app = new PApplication(PApplication::kSignature, false);
        app->Settings()->SetInt32("marker", 7);
        EXPECT_EQ(app->LoadSettings(path.c_str(), true), -1);
        // One item means that nothing read before the damage was found has leaked into the
        // settings.
        EXPECT_EQ(app->Settings()->CountItems(), 1);
        EXPECT_EQ(app->Settings()->FindInt32("marker"), 7);
        app->Quit();
    }
}

TEST_F(PApplicationTest, EveryTruncationAndByteFlipLoadsWholeOrNotAtAll)
{
    PMessage good;
    FillSettings(&good);
    std::vector<unsigned char> valid(good.FlattenedSize());
    ASSERT_EQ(good.Flatten(valid.data(), static_cast<unsigned>(valid.size())), 0);
    TempDir dir;
    const std::string path = dir / "settings";
    // One application serves all rounds, so the marker is set afresh before each load.
    auto* app = new PApplication(PApplication::kSignature, false);

    // Lengths run from 0 to one byte short of the whole block, and every one of them must be
    // refused.
    for (size_t length = 0; length < valid.size(); length++)
    {
        SCOPED_TRACE("truncated to " + std::to_string(length));
        WriteFileBytes(path, std::vector<unsigned char>(valid.begin(), valid.begin() + length));
        app->Settings()->MakeEmpty();
        app->Settings()->SetInt32("marker", 7);
        ASSERT_EQ(app->LoadSettings(path.c_str(), false), -1);
        ASSERT_EQ(app->Settings()->FindInt32("marker"), 7);
    }
    // A flipped byte either still reads (a changed value) or is refused
    // without touching the settings; the address sanitizer watches reads.
    for (size_t offset = 0; offset < valid.size(); offset++)
    {
        SCOPED_TRACE("flipped at " + std::to_string(offset));
        std::vector<unsigned char> bytes = valid;
        // XOR with 0xFF inverts all eight bits, so the byte is sure to change: 0x04 becomes 0xFB,
        // for example.
        bytes[offset] ^= 0xFF;
        WriteFileBytes(path, bytes);
        app->Settings()->MakeEmpty();
        app->Settings()->SetInt32("marker", 7);
        const int result = app->LoadSettings(path.c_str(), false);
        ASSERT_TRUE(result == 0 || result == -1);
        // Success must replace the settings, so the marker is gone; failure must keep it. A
        // mixture of old and new items would fail one of the two checks.
        if (result == -1)
            ASSERT_EQ(app->Settings()->FindInt32("marker"), 7);
        else
            ASSERT_EQ(app->Settings()->CountNames("marker"), 0);
    }
    app->Quit();
}

TEST_F(PApplicationTest, OversizedAndNonFileSettingsAreRefused)
{
    TempDir dir;
    PMessage good;
    FillSettings(&good);
    std::vector<unsigned char> bytes(good.FlattenedSize());
    ASSERT_EQ(good.Flatten(bytes.data(), static_cast<unsigned>(bytes.size())), 0);
    // A valid block padded past the size limit.
    bytes.resize(static_cast<size_t>(PApplication::kMaxSettingsFileSize) + 1, 0);
    const std::string big = dir / "big";
    ASSERT_TRUE(WriteFileBytes(big, bytes));
    auto* app = new PApplication(PApplication::kSignature, false);
    EXPECT_EQ(app->LoadSettings(big.c_str(), false), -1);
    EXPECT_EQ(app->LoadSettings(dir.Path().c_str(), false), -1) << "a folder";
    EXPECT_EQ(app->LoadSettings(nullptr, false), -1);
    EXPECT_TRUE(app->Settings()->IsEmpty());
    app->Quit();
}

TEST(PApplicationTextTest, StrlwrAndStruprChangeAsciiLettersOnly)
{
    const struct
    {
        const char* input;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"Mixed 123 ab-CD_ef!", "MIXED 123 AB-CD_EF!", "mixed 123 ab-cd_ef!"},
        {"", "", ""},
        {"\xC3\xA9t\xC3\x89 \xFF", "\xC3\xA9T\xC3\x89 \xFF", "\xC3\xA9t\xC3\x89 \xFF"},
        {"@[`{", "@[`{", "@[`{"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        // Both functions write into their argument, so they work on copies and not on the
        // literals.
        std::string upper = c.input;
        std::string lower = c.input;
        // The conversion happens in place and returns the pointer it was given.
        EXPECT_EQ(strupr(upper.data()), upper.data());
        strlwr(lower.data());
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(lower, c.lower);
    }
    EXPECT_EQ(strupr(nullptr), nullptr);
    EXPECT_EQ(strlwr(nullptr), nullptr);
}
