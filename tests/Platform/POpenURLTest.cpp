#include "POpenURL.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Records what would have been opened, and restores xdg-open afterwards.
struct OpenRecorder
{
    std::vector<std::string> opened;
    int answer = 0;
    OpenRecorder()
    {
        PSetOpenURLHandler(
            [this](const char* address)
            {
                opened.push_back(address);
                return answer;
            });
    }
    ~OpenRecorder() { PSetOpenURLHandler(nullptr); }
};
} // namespace

TEST(POpenURL, MailLinkEscaping)
{
    struct Row
    {
        const char* address;
        const char* subject;
        const char* body;
        const char* link;
    };
    const Row rows[] = {
        {"help@cantivo.example", nullptr, nullptr, "mailto:help@cantivo.example?subject=&body="},
        {"a@b.c", "Bug, Report", nullptr, "mailto:a@b.c?subject=Bug%2C%20Report&body="},
        {"a@b.c", nullptr, "Time: 5", "mailto:a@b.c?subject=&body=Time%3A%205"},
        {"a@b.c", "it's a=b", nullptr, "mailto:a@b.c?subject=it%27s%20a%3Db&body="},
        // The text already written decides: a body ending in "body" keeps
        // its equals sign, as does one ending in "subject".
        {"a@b.c", nullptr, "somebody=x", "mailto:a@b.c?subject=&body=somebody=x"},
        {"a@b.c", "subject=", nullptr, "mailto:a@b.c?subject=subject=&body="},
        // In the values '?', '&', '%' and '#' are encoded, so that they
        // cannot end a value; bytes outside ASCII stay.
        {"a@b.c", "q?&\xC3\xA9", nullptr, "mailto:a@b.c?subject=q%3F%26\xC3\xA9&body="},
        {"a@b.c", "100%", "#1 &body=x", "mailto:a@b.c?subject=100%25&body=%231%20%26body=x"},
        {"a@b.c", nullptr, "mailto:x", "mailto:a@b.c?subject=&body=mailto:x"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.link);
        EXPECT_EQ(PComposeMailLink(row.address, row.subject, row.body), row.link);
    }
}

TEST(POpenURL, OpensThroughTheInstalledOpener)
{
    OpenRecorder recorder;
    EXPECT_EQ(POpenURL("https://cantivo.example/forum"), 0);
    EXPECT_EQ(POpenURL("file:///tmp/TAShortcuts.html"), 0);
    EXPECT_EQ(POpenEMail("a@b.c", "Cantivo v1.6.0 (x64) Bug Report", "macOS 6.1"), 0);
    EXPECT_EQ(POpenURL(nullptr), -1);
    EXPECT_EQ(POpenURL(""), -1);
    const std::vector<std::string> expected = {
        "https://cantivo.example/forum", "file:///tmp/TAShortcuts.html",
        "mailto:a@b.c?subject=Cantivo%20v1.6.0%20(x64)%20Bug%20Report&body=macOS%206.1"};
    EXPECT_EQ(recorder.opened, expected);

    // A failing opener is reported.
    recorder.answer = 5;
    EXPECT_EQ(POpenURL("https://x.example"), -1);
}

// Only web, mail and local file addresses reach the opener; xdg-open would
// run any other handler, and take a leading '-' as an option.
TEST(POpenURL, OtherSchemesAreRefused)
{
    OpenRecorder recorder;
    for (const char* address : {"javascript:alert(1)", "smb://host/share", "-h", "www.example.org",
                                "file:relative", "ftp://example.org", "http"})
    {
        SCOPED_TRACE(address);
        EXPECT_EQ(POpenURL(address), -1);
    }
    EXPECT_TRUE(recorder.opened.empty());
    EXPECT_EQ(POpenURL("HTTPS://example.org"), 0);
    EXPECT_EQ(POpenURL("MailTo:a@b.c"), 0);
    EXPECT_EQ(recorder.opened.size(), 2u);
    EXPECT_TRUE(PIsWebOrMailAddress("http://x"));
    EXPECT_FALSE(PIsWebOrMailAddress("file:///tmp/x"));
    EXPECT_FALSE(PIsWebOrMailAddress(nullptr));
}

// A link that would not fit the mail program's limit is neither cut nor
// opened.
TEST(POpenURL, OverLongMailLinkIsRefused)
{
    OpenRecorder recorder;
    const std::string prefix = "mailto:a@b.c?subject=&body=";
    const std::string fits(kMaxMailLinkLength - prefix.size(), 'x');
    EXPECT_EQ(PComposeMailLink("a@b.c", nullptr, fits.c_str()).size(), kMaxMailLinkLength);
    // Escaping grows the text past the limit.
    const std::string spaces(kMaxMailLinkLength - prefix.size(), ' ');
    EXPECT_EQ(PComposeMailLink("a@b.c", nullptr, spaces.c_str()), "");
    EXPECT_EQ(POpenEMail("a@b.c", nullptr, spaces.c_str()), -1);
    const std::string huge(kMaxMailLinkLength, 'y');
    EXPECT_EQ(POpenEMail(huge.c_str(), nullptr, nullptr), -1);
    EXPECT_TRUE(recorder.opened.empty());
}

namespace
{
// Puts folder in front of PATH for the test's lifetime.
struct PathFront
{
    std::string old;
    explicit PathFront(const std::string& folder)
    {
        const char* path = std::getenv("PATH");
        old = path != nullptr ? path : "";
        setenv("PATH", (folder + ":" + old).c_str(), 1);
    }
    ~PathFront() { setenv("PATH", old.c_str(), 1); }
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST(POpenURL, TheSystemOpenerReturnsWhileXdgOpenRunsAndTakesTheAddressAsIs)
{
    cantivo_test::TempDir dir;
    // An xdg-open that stays, as one does while the browser it started runs:
    // it notes its argument and waits until the test lets it go.
    const std::string fake = dir / "xdg-open";
    {
        std::ofstream script(fake);
        script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir / "opened.tmp") << "'\n"
               << "mv '" << (dir / "opened.tmp") << "' '" << (dir / "opened") << "'\n"
               << "while [ ! -e '" << (dir / "release") << "' ]; do sleep 0.01; done\n"
               << "touch '" << (dir / "ended") << "'\n";
    }
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    PathFront front(dir.Path());
    PSetOpenURLHandler(nullptr);

    const std::string address = "https://x.example/?q=$(touch " + (dir / "pwned") + ")';\"";
    ASSERT_EQ(POpenURL(address.c_str()), 0);
    // Returned while xdg-open still waits.
    EXPECT_FALSE(access((dir / "ended").c_str(), F_OK) == 0);
    for (int i = 0; i < 1000 && access((dir / "opened").c_str(), F_OK) != 0; i++)
        usleep(5000);
    EXPECT_EQ(ReadAll(dir / "opened"), address);
    EXPECT_NE(access((dir / "pwned").c_str(), F_OK), 0);
    std::ofstream(dir / "release").put('x');
    for (int i = 0; i < 1000 && access((dir / "ended").c_str(), F_OK) != 0; i++)
        usleep(5000);
    EXPECT_EQ(access((dir / "ended").c_str(), F_OK), 0);
}

TEST(POpenURL, WithoutXdgOpenTheSystemOpenerFails)
{
    cantivo_test::TempDir dir;
    const char* path = std::getenv("PATH");
    const std::string old = path != nullptr ? path : "";
    setenv("PATH", dir.Path().c_str(), 1);
    PSetOpenURLHandler(nullptr);
    EXPECT_EQ(POpenURL("https://x.example"), -1);
    setenv("PATH", old.c_str(), 1);
}
