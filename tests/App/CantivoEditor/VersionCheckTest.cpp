// The new-version check: version parsing and reply comparison as tables,
// the address rules, and real requests to a loopback python3 server that
// logs what it received (started and stopped by pid).
#include "PHttpClient.h"
#include "PString.h"
#include "TestSupport.h"
#include "VersionCheck.h"
#include "VersionServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <string>
#include <unistd.h>

using namespace cantivo_test;

namespace
{

// Tests the version check from the text upwards: parsing a version, judging a reply, deciding
// which addresses may be asked, and whole requests to a local server. The comparison and the
// queries share one scale: 1 for a newer version, 0 for none and -1 for no usable answer, with the
// newer version's text handed back through a PString. Queries read the address last given to
// SetVersionCheckAddress, which is shared by the whole process, so it has to be set before a query
// and is cleared after each server test.
TEST(VersionCheck, ParseTable)
{
    struct Case
    {
        const char* text;
        int major, minor, patch, build, beta, betaNumber;
    } cases[] = {
        {"1.6.0", 1, 6, 0, 0, 0, 0},
        {"1.6.0.300", 1, 6, 0, 44, 0, 0}, // modulo 256
        {"1.6.0b3", 1, 6, 0, 0, 1, 3},
        {"1.7b", 1, 7, 0, 0, 1, 0},
        {"2.0 Beta 12", 2, 0, 0, 0, 1, 12},   // blanks skipped, digits anywhere after "Be"
        {"2.0BE", 2, 0, 0, 0, 1, 0},
        {"1.6.0B7", 1, 6, 0, 0, 0, 0},        // a 'B' without 'e' is skipped, so is the 7
        {"1.6.0xb9", 1, 6, 0, 0, 1, 9},
        {"99999999999999999999", 255, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
        {"beta", 0, 0, 0, 0, 1, 0},
        {"1..5", 1, 0, 5, 0, 0, 0},
        {"1.2.3.4.5", 1, 2, 3, 4, 0, 0},
    };
    // Numbers wrap at 256 and do not stop at a maximum: 300 gives 300 - 256 = 44. Twenty nines are
    // 10^20 - 1, and since 10^20 is a multiple of 256 the result is 255. An empty part counts as
    // 0, and a fifth number is dropped.
    for (const Case& c : cases)
    {
        OA::Version v;
        // Preset to a value that no case expects, so a parse that leaves the field alone is
        // noticed even for the empty text.
        v.major = 9;
        v.parse(c.text);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.build, c.build) << c.text;
        EXPECT_EQ(v.beta, c.beta) << c.text;
        EXPECT_EQ(v.betaNumber, c.betaNumber) << c.text;
    }
    OA::Version v;
    v.parse(nullptr);
    EXPECT_EQ(v.major, 0);
}

TEST(VersionCheck, ReplyComparisonTable)
{
    struct Case
    {
        std::string reply;
        int expected;
        const char* newer;
    } cases[] = {
        {"Latest version: 1.6.0", 0, ""},
        {"Latest version: 1.6.0.2", 1, "1.6.0.2"},
        {"Latest version: 1.6.0.1", 0, ""},
        {"Latest version: 1.7", 1, "1.7"},
        {"Latest version: 1.5.9", 0, ""},
        {"Latest version: 1.6.0b3", 0, ""},
        {"Latest version: 1.7b1", 1, "1.7b1"},
        {"Latest version: 2.0 beta 1", 1, "2.0"},
        {"<p>Latest version: 1.9</p>", 1, "1.9"},
        {"Latest version: 1.8\r\nmore", 1, "1.8"},
        {"Latest version: 1.8\tnext", 1, "1.8"},
        {"Latest version: 1.6.1\"onclick=x", 1, "1.6.1"},          // markup never reaches the page
        {"Latest version: 1.6.1<font color=red>", 1, "1.6.1"},
        {"Latest version: 3." + std::string(100, '1'), 1, nullptr}, // cut to 32 characters
        {"Latest version: ", -1, ""},                             // no version is no answer
        {"Latest version: \n1.9", -1, ""},
        {"Latest version: beta", -1, ""},
        {"Latest version: .9", -1, ""},
        {"Nothing here", -1, ""},
        {"", -1, ""},
        {"atest version: 1.7", 1, "1.7"},
        {"Latest version: 1.5\nLatest version: 1.9", 0, ""},     // the first marker counts
        {std::string("Latest version: 1.7\0", 20) + "junk", 1, "1.7"},
    };
    for (const Case& c : cases)
    {
        // The preset text shows that the output is written only when the result is 1; with 0 or -1
        // the caller's string must stay as it was.
        PString newer("untouched");
        EXPECT_EQ(compare_version_in_buffer(c.reply.data(), static_cast<int>(c.reply.size()), newer), c.expected)
            << c.reply;
        // A null newer marks the overlong reply, for which only the result and the length limit
        // are checked.
        if (c.expected == 1 && c.newer != nullptr)
        {
            EXPECT_STREQ(newer.String(), c.newer) << c.reply;
        }
        if (c.expected == 1)
        {
            EXPECT_LE(std::strlen(newer.String()), size_t(kMaxVersionTextLength));
        }
        else
        {
            EXPECT_STREQ(newer.String(), "untouched") << c.reply;
        }
        // The beta variant takes a plain C string without a length, so a reply with a zero byte
        // inside could not reach it whole.
        if (c.reply.find('\0') == std::string::npos)
        {
            PString beta;
            EXPECT_EQ(compare_beta_version_in_buffer(c.reply.c_str(), beta), c.expected) << c.reply;
        }
    }
    // The length bounds the search: a marker or digits past it are not read.
    const char reply[] = "Latest version: 9.79999";
    PString newer;
    // Length 10 ends inside the marker. Length 16 covers exactly the marker and no digit, so it
    // gives -1 too, while 17 adds the single digit 9, which is a newer version.
    EXPECT_EQ(compare_version_in_buffer(reply, 10, newer), -1);
    EXPECT_EQ(compare_version_in_buffer(reply, 17, newer), 1);
    EXPECT_STREQ(newer.String(), "9");
    EXPECT_EQ(compare_version_in_buffer(reply, 16, newer), -1);
    EXPECT_EQ(compare_version_in_buffer(reply, -5, newer), -1);
    EXPECT_EQ(compare_version_in_buffer(nullptr, 20, newer), -1);
    EXPECT_EQ(compare_beta_version_in_buffer(nullptr, newer), -1);
}

// Without libcurl (made to look missing, in a fresh child process) a
// request is not tried: the check fails as a failed request does and the
// client says what it needs.
TEST(VersionCheck, WithoutLibcurlTheCheckFailsWithAClearText)
{
    // This style runs the test binary again for the child, so the variable is set in a process
    // that has not loaded the library yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if both the direct request and the version check failed as
    // expected. Its message goes to stderr, where the pattern is matched. setenv runs in the child
    // alone, so later tests keep their environment.
    EXPECT_EXIT(
        {
            setenv("CANTIVO_WITHOUT_LIBRARIES", "libcurl.so.4", 1);
            std::string body = "old";
            const bool refused = PHttpGet("http://127.0.0.1:9/x", nullptr, body) == kHttpUnavailable &&
                                 body.empty();
            SetVersionCheckAddress("http://127.0.0.1:9/x");
            PString newer;
            const bool failed = check_for_new_release(newer) == -1 && newer.Length() == 0;
            const char* text = PHttpLibraryError();
            std::fprintf(stderr, "[%s]\n", text != nullptr ? text : "none");
            std::_Exit(refused && failed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "\\[The version check needs libcurl 4\\]");
}

TEST(VersionCheck, AddressRules)
{
    struct Case
    {
        std::string address;
        bool allowed;
    } cases[] = {
        {"https://updates.example.invalid/check", true},
        {"HTTPS://updates.example.invalid", true},
        {"http://127.0.0.1:8080/check", true},
        {"http://localhost/check", true},
        {"http://[::1]:9000/", true},
        {"http://127.0.0.1", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"ftp://updates.example.invalid/", false},
        {"http://updates.example.invalid/", false},
        {"http://127.0.0.1.example.invalid/", false},
        {"http://localhost@evil.example.invalid/", false},
        {"https://user@updates.example.invalid/", false},
        {"http://127.0.0.2/", false},
        {"http://[::1/", false},
        {"http:///", false},
        {"https://a b/", false},
        {"https://x/\n", false},
        {"https://x/" + std::string(10 * 1024, 'a'), false},
        {"gopher://127.0.0.1/", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(PHttpAddressAllowed(c.address.c_str()), c.allowed) << c.address.substr(0, 60);
        if (!c.allowed)
        {
            // Filled beforehand to show that a refused request empties the body, so a caller
            // cannot take old content for a reply.
            std::string body = "stale";
            EXPECT_EQ(PHttpGet(c.address.c_str(), kReleaseQuery, body), kHttpRefusedAddress);
            EXPECT_TRUE(body.empty());
        }
    }
    EXPECT_FALSE(PHttpAddressAllowed(nullptr));

    // Without an address every query fails at once.
    SetVersionCheckAddress(nullptr);
    PString newer;
    EXPECT_EQ(check_for_new_release(newer), -1);
    EXPECT_EQ(check_for_new_beta(newer), -1);
    EXPECT_EQ(check_latest_version_7(), -1);
    // A last time of 0 makes the check due; the interval of 604800 seconds is seven days.
    uint32_t last = 0;
    EXPECT_EQ(check_for_new_release_when_due(newer, &last, 604800), -1);
    EXPECT_NE(last, 0u); // due: stored even though the request failed
    EXPECT_EQ(check_for_new_release_when_due(newer, nullptr, 0), -1);
}

// ---- Against a loopback server ----

class VersionServer : public ::testing::Test
{
protected:
    // If the server is not up, googletest skips the test body but still calls TearDown.
    void SetUp() override { ASSERT_TRUE(server.Running()); }
    void TearDown() override { SetVersionCheckAddress(nullptr); }
    // The address stays set after the call, so queries that follow in the same test go to the same
    // path.
    int Check(const std::string& path, PString& newer)
    {
        SetVersionCheckAddress(server.Address(path).c_str());
        return check_for_new_release(newer);
    }
    // Each test gets its own fixture object and with it a new server, so a log holds only the
    // requests of that test.
    LoopbackServer server;
};

TEST_F(VersionServer, EveryReplyHasOneOutcome)
{
    struct Case
    {
        const char* path;
        int expected;
        const char* newer;
    } cases[] = {
        {"/reply/newer", 1, "1.7"},     {"/reply/same", 0, nullptr},    {"/reply/build", 1, "1.6.0.2"},
        {"/reply/older", 0, nullptr},   {"/reply/words", 1, "2.0"},     {"/reply/markup", 1, "1.9"},
        {"/reply/styled", 1, "1.8"},    {"/reply/empty", -1, nullptr},  {"/reply/letters", -1, nullptr},
        {"/reply/nomarker", -1, nullptr}, {"/big", -1, nullptr},        {"/truncated", -1, nullptr},
        {"/status/404", -1, nullptr},   {"/status/500", -1, nullptr},   {"/redirect", -1, nullptr},
    };
    for (const Case& c : cases)
    {
        PString newer;
        EXPECT_EQ(Check(c.path, newer), c.expected) << c.path;
        if (c.newer != nullptr)
        {
            EXPECT_STREQ(newer.String(), c.newer) << c.path;
        }
    }
    // The redirect was not followed: its target was never asked for.
    const std::string log = server.Log();
    // Equal first and last positions mean that the path occurs no more than once. The first case
    // asked for it, so a followed redirect would have added a second entry.
    EXPECT_EQ(log.find("\"/reply/newer?a=0&b=0\""), log.rfind("\"/reply/newer?a=0&b=0\""));
}

TEST_F(VersionServer, RequestsNameNoComputer)
{
    PString newer;
    ASSERT_EQ(Check("/reply/newer", newer), 1);
    ASSERT_EQ(Check("/reply/seven", newer), 1);
    // Asks the address left by the Check before it, and sends the path without the a and b
    // parameters, as the third log line shows.
    EXPECT_EQ(check_latest_version_7(), 1);
    SetVersionCheckAddress(server.Address("/reply/newer").c_str());
    EXPECT_EQ(check_latest_version_7(), 0);
    EXPECT_EQ(check_for_new_beta(newer), 1);

    const std::vector<std::string> lines = SplitLines(server.Log());
    // Fatal because the lines are indexed below; their order is the order of the five queries.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("\"path\": \"/reply/newer?a=0&b=0\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("\"path\": \"/reply/seven\""), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find("\"path\": \"/reply/newer?a=0&b=0&beta=1\""), std::string::npos) << lines[4];

    char host[256] = {};
    // One byte is held back and the array starts zeroed, so the name is terminated even if it is
    // cut.
    gethostname(host, sizeof host - 1);
    const passwd* user = getpwuid(getuid());
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.find("\"Cookie\""), std::string::npos) << line;
        // Names shorter than three characters are left out, since they could turn up in a log line
        // by chance.
        if (std::strlen(host) >= 3)
        {
            EXPECT_EQ(line.find(host), std::string::npos) << line;
        }
        if (user != nullptr && std::strlen(user->pw_name) >= 3)
        {
            EXPECT_EQ(line.find(std::string("\"") + user->pw_name), std::string::npos) << line;
        }
    }
}

TEST_F(VersionServer, ASlowServerIsGivenUpOnWithinTheBound)
{
    PString newer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Check("/slow", newer), -1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the client really waited for the reply and did not fail at once.
    EXPECT_GE(seconds, 4.5);
    EXPECT_LT(seconds, 8.0);
}

TEST_F(VersionServer, OnlyADueCheckAsksAndStoresItsTime)
{
    SetVersionCheckAddress(server.Address("/reply/newer").c_str());
    PString newer;
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    // Only one hour of the seven days has passed, so nothing is asked: the result is -1, the
    // stored time stays and the log is empty.
    uint32_t last = now - 3600;
    EXPECT_EQ(check_for_new_release_when_due(newer, &last, 604800), -1);
    EXPECT_EQ(last, now - 3600);
    EXPECT_EQ(server.Log(), "");

    last = 0;
    EXPECT_EQ(check_for_new_release_when_due(newer, &last, 604800), 1);
    EXPECT_GE(last, now);
    // The stored time is taken during the call, so a few seconds are allowed on top of the time
    // read earlier.
    EXPECT_LE(last, now + 5);
    EXPECT_STREQ(newer.String(), "1.7");
    EXPECT_EQ(SplitLines(server.Log()).size(), 1u);

    // last + interval wraps past 2^32: due again.
    last = 0xFFFFFFF0u;
    // 0xFFFFFFF0 + 0x20 leaves 0x10 in 32 bits, which lies far before the present.
    EXPECT_EQ(check_for_new_release_when_due(newer, &last, 0x20), 1);
}

} // namespace
