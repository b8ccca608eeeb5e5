#include "PURL.h"

#include <gtest/gtest.h>

#include <string>

#include "UtilityErrors.h"

namespace
{

// Null parts print as a marker, so that null and empty stay apart.
std::string Text(const char* part)
{
    return part != nullptr ? std::string(part) : std::string("<null>");
}

} // namespace

TEST(PURL, PartsOfURLs)
{
    struct Row
    {
        const char* url;
        const char* protocol;
        const char* login;
        const char* password;
        const char* host;
        const char* hostPort;
        int port;
        const char* path;
    };
    const Row rows[] = {
        {"http://user:secret@h:8080/a/b", "http", "user", "secret", "h", "8080", 8080, "/a/b"},
        {"https://example.org", "https", "", "", "example.org", "", 80, "/"},
        {"HTTP://example.org/x", "HTTP", "", "", "example.org", "", 80, "/x"},
        {"ftp://anon@files.net/pub", "ftp", "anon", "", "files.net", "", 21, "/pub"},
        {"file:///tmp/x.txt", "file", "", "", "", "", 3888, "/tmp/x.txt"},
        {"gopher://h:70", "gopher", "", "", "h", "70", 70, "/"},
        // No "://": no scheme, the whole text is host and path.
        {"example.org/a", "", "", "", "example.org", "", 3888, "/a"},
        {"example.org:99/a", "", "", "", "example.org", "99", 99, "/a"},
        {"mailto:someone@x.org", "", "mailto", "someone", "x.org", "", 3888, "/"},
        // The first ":" decides: this one is not followed by "//".
        {"a:b://c/d", "", "", "", "a", "b:", 0, "//c/d"},
        // An empty port text falls back to the scheme's port.
        {"http://h:/p", "http", "", "", "h", "", 80, "/p"},
        // The first "@" of the rest counts, even inside the path.
        {"http://h/x@y", "http", "h/x", "", "y", "", 80, "/x@y"},
        {"", "", "", "", "", "", 3888, "/"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.url);
        PURL url(row.url);
        EXPECT_EQ(Text(url.Protocol()), row.protocol);
        EXPECT_EQ(Text(url.Login()), row.login);
        EXPECT_EQ(Text(url.Password()), row.password);
        EXPECT_EQ(Text(url.HostName()), row.host);
        EXPECT_EQ(Text(url.HostName(true)), row.host);
        EXPECT_EQ(Text(url.HostPort()), row.hostPort);
        EXPECT_EQ(url.Port(), row.port);
        EXPECT_EQ(Text(url.AbsolutePath()), row.path);
    }
}

TEST(PURL, SchemeTests)
{
    struct Row
    {
        const char* url;
        bool http, ftp, file;
    };
    const Row rows[] = {
        {"http://h", true, false, false},  {"HttpS://h", true, false, false},
        {"ftp://h", false, true, false},   {"FTPS://h", false, true, false},
        {"file:///x", false, false, true}, {"htt://h", false, false, false},
        {"http:h", false, false, false},   {"", false, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.url);
        const PURL url(row.url);
        EXPECT_EQ(url.IsHttp(), row.http);
        EXPECT_EQ(url.IsFtp(), row.ftp);
        EXPECT_EQ(url.IsFile(), row.file);
    }
}

TEST(PURL, PathSegmentsHeadsAndTails)
{
    PURL url("http://user:secret@h:8080/a/b");
    struct Row
    {
        int n;
        const char* head;
        const char* tail;
        const char* name;
    };
    const Row rows[] = {
        {-1, "<null>", "<null>", "<null>"},
        {0, "http://user:secret@h:8080", "a/b", "a"},
        {1, "http://user:secret@h:8080/a", "b", "b"},
        {2, "<null>", "<null>", "<null>"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.n);
        EXPECT_EQ(Text(url.URLHead(row.n)), row.head);
        EXPECT_EQ(Text(url.URLTail(row.n)), row.tail);
        EXPECT_EQ(Text(url.NameAt(row.n)), row.name);
    }

    // Slashes are counted after the scheme; empty segments count too.
    PURL plain("x//y/");
    EXPECT_EQ(Text(plain.NameAt(0)), "");
    EXPECT_EQ(Text(plain.NameAt(1)), "y");
    EXPECT_EQ(Text(plain.NameAt(2)), "");
    EXPECT_EQ(Text(plain.URLHead(1)), "x/");
    EXPECT_EQ(Text(PURL("http://h").URLTail(0)), "<null>");

    // URLTail points into the URL text itself.
    const char* tail = url.URLTail(0);
    EXPECT_EQ(tail, url.String() + std::string(url.String()).find("a/b"));
}

TEST(PURL, ComposesAndAppends)
{
    PURL url;
    EXPECT_STREQ(url.String(), "");
    EXPECT_EQ(url.Set("ftp", "h", "dir", nullptr), P_OK);
    EXPECT_STREQ(url.String(), "ftp://h/dir");
    EXPECT_EQ(url.Append("//x"), P_OK);
    EXPECT_STREQ(url.String(), "ftp://h/dir/x");
    EXPECT_EQ(Text(url.NameAt(1)), "x");

    EXPECT_EQ(url.Set("http", "h", nullptr, nullptr), P_OK);
    EXPECT_STREQ(url.String(), "http://h");
    EXPECT_EQ(url.Set("http", "h", nullptr, "b"), P_OK);
    EXPECT_STREQ(url.String(), "http://h/b");
    EXPECT_EQ(url.Set("http", "h", "a", "b"), P_OK);
    EXPECT_STREQ(url.String(), "http://h/a/b");

    // A "/" is added even after a trailing one; empty and null parts add nothing.
    PURL slash("http://h/");
    slash.Append("p");
    EXPECT_STREQ(slash.String(), "http://h//p");
    slash.Append("");
    slash.Append(nullptr);
    slash.Append("/");
    EXPECT_STREQ(slash.String(), "http://h//p/");

    // Scheme and host are required; the old text stays.
    EXPECT_EQ(url.Set(nullptr, "h", nullptr, nullptr), P_BAD_VALUE);
    EXPECT_EQ(url.Set("http", nullptr, nullptr, nullptr), P_BAD_VALUE);
    EXPECT_STREQ(url.String(), "http://h/a/b");

    url.Set(static_cast<const char*>(nullptr));
    EXPECT_STREQ(url.String(), "");
}

TEST(PURL, ResultsLiveInTheWorkBufferUntilTheNextQuery)
{
    PURL url("http://h:81/first/second");
    const char* host = url.HostName();
    EXPECT_STREQ(host, "h");
    const char* name = url.NameAt(1);
    EXPECT_STREQ(name, "second");
    // A short part reuses the buffer; a longer one grows it.
    EXPECT_EQ(url.NameAt(0), name);
    EXPECT_TRUE(url.allocate_work(1000));
    const char* path = url.AbsolutePath();
    EXPECT_STREQ(path, "/first/second");

    // A part of the URL's own text may be set back into it.
    url.Set(url.URLTail(0));
    EXPECT_STREQ(url.String(), "first/second");
    url.Append(url.NameAt(0));
    EXPECT_STREQ(url.String(), "first/second/second");
    EXPECT_EQ(Text(url.Protocol()), "");
}

TEST(PURL, CopiesAreIndependent)
{
    PURL a("http://h/a");
    EXPECT_STREQ(a.HostName(), "h");
    PURL b(a);
    a.Set("ftp://other/x");
    EXPECT_STREQ(b.String(), "http://h/a");
    EXPECT_EQ(b.Port(), 80);

    b = a;
    EXPECT_STREQ(b.String(), "ftp://other/x");
    EXPECT_NE(b.String(), a.String());
    b = b;
    EXPECT_STREQ(b.String(), "ftp://other/x");
    EXPECT_STREQ(b.HostName(), "other");
    EXPECT_EQ(b.Port(), 21);
}
