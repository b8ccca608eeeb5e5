/*
 * Holds a URL as one owned heap string and finds its parts on demand by scanning for separators,
 * with nothing parsed ahead except where the text after "://" begins. Both forms of Set and Append
 * build a complete new string and hand it to ReplaceText, which takes ownership and recomputes
 * m_rest. The queries scan from m_rest, and those that return a part pass its bounds to Copy,
 * which writes it into the one shared work buffer. Code that needs two parts at once must
 * therefore save the first before asking for the second.
 */
#include "PURL.h"

#include "UtilityErrors.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

// Stands in for the text when memory ran out, so that m_url is never null.
// Never written and never freed.
char gEmptyText[1] = {'\0'};

char* CopyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// End of the text that starts at p when no stop character comes first.
const char* FindAny(const char* p, const char* stops)
{
    return p + std::strcspn(p, stops);
}

} // namespace

PURL::PURL(const char* url) : m_url(gEmptyText)
{
    // m_rest must point into valid text before Set runs, because Set leaves both pointers
    // untouched when allocation fails and the queries scan from m_rest without a null check.
    m_rest = m_url;
    Set(url);
}

PURL::PURL(const PURL& other) : m_url(gEmptyText)
{
    m_rest = m_url;
    Set(other.m_url);
}

PURL& PURL::operator=(const PURL& other)
{
    if (this != &other)
        Set(other.m_url);
    return *this;
}

PURL::~PURL()
{
    if (m_url != gEmptyText)
        std::free(m_url);
    std::free(m_work);
}

// Takes ownership of a malloc'd text. Null stands for a failed allocation and leaves the old text
// in place.
bool PURL::ReplaceText(char* text)
{
    if (text == nullptr)
        return false;
    // The new text is complete before the old one goes, so a caller may pass
    // a part of this URL.
    if (m_url != gEmptyText)
        std::free(m_url);
    m_url = text;
    ComputeRest();
    return true;
}

void PURL::ComputeRest()
{
    const char* colon = std::strchr(m_url, ':');
    if (colon != nullptr && colon[1] == '/' && colon[2] == '/')
        m_rest = colon + 3;
    else
        m_rest = m_url;
}

int32_t PURL::Set(const char* url)
{
    if (url == nullptr)
        url = "";
    return ReplaceText(CopyText(url, std::strlen(url))) ? P_OK : P_ERROR;
}

int32_t PURL::Set(const char* scheme, const char* host, const char* part1, const char* part2)
{
    if (scheme == nullptr || host == nullptr)
        return P_BAD_VALUE;
    const char* slash1 = part1 != nullptr ? "/" : "";
    const char* slash2 = part2 != nullptr ? "/" : "";
    if (part1 == nullptr)
        part1 = "";
    if (part2 == nullptr)
        part2 = "";
    const int length =
        std::snprintf(nullptr, 0, "%s://%s%s%s%s%s", scheme, host, slash1, part1, slash2, part2);
    if (length < 0)
        return P_ERROR;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr)
        return P_ERROR;
    std::snprintf(text, static_cast<size_t>(length) + 1, "%s://%s%s%s%s%s", scheme, host, slash1,
                  part1, slash2, part2);
    ReplaceText(text);
    return P_OK;
}

int32_t PURL::Append(const char* part)
{
    if (part == nullptr || *part == '\0')
        return P_OK;
    while (*part == '/')
        ++part;
    const size_t oldLength = std::strlen(m_url);
    const size_t partLength = std::strlen(part);
    // The two extra bytes are for the joining slash and the terminator.
    char* text = static_cast<char*>(std::malloc(oldLength + partLength + 2));
    if (text == nullptr)
        return P_ERROR;
    std::memcpy(text, m_url, oldLength);
    text[oldLength] = '/';
    std::memcpy(text + oldLength + 1, part, partLength + 1);
    ReplaceText(text);
    return P_OK;
}

bool PURL::allocate_work(int length)
{
    if (length < 0)
        length = 0;
    const int32_t needed = length + 1;
    if (m_work != nullptr && m_workCapacity >= needed)
        return true;
    // The old contents are dropped, not carried over, so pointers returned by earlier queries die
    // here. After a failure the capacity is 0 and the next call tries again.
    std::free(m_work);
    m_work = static_cast<char*>(std::malloc(static_cast<size_t>(needed)));
    m_workCapacity = m_work != nullptr ? needed : 0;
    return m_work != nullptr;
}

const char* PURL::Copy(const char* start, int length)
{
    if (!allocate_work(length))
        return gEmptyText;
    std::memcpy(m_work, start, static_cast<size_t>(length));
    m_work[length] = '\0';
    return m_work;
}

PURL::Span PURL::SchemeSpan() const
{
    // A rest that is not the start means the text has "scheme://".
    if (m_rest == m_url)
        return {m_url, 0};
    return {m_url, static_cast<int>(m_rest - 3 - m_url)};
}

const char* PURL::HostStart() const
{
    const char* at = std::strchr(m_rest, '@');
    return at != nullptr ? at + 1 : m_rest;
}

const char* PURL::SlashAt(int n) const
{
    if (n < 0)
        return nullptr;
    const char* p = std::strchr(m_rest, '/');
    for (; p != nullptr && n > 0; --n)
        p = std::strchr(p + 1, '/');
    return p;
}

bool PURL::SchemeBeginsWith(const char* prefix) const
{
    const Span scheme = SchemeSpan();
    const size_t length = std::strlen(prefix);
    // The length test keeps the comparison from running past the scheme into "://". Case is
    // ignored and longer schemes match too, so "HTTPS" begins with "http".
    return static_cast<size_t>(scheme.length) >= length &&
           strncasecmp(scheme.start, prefix, length) == 0;
}

const char* PURL::Protocol()
{
    const Span scheme = SchemeSpan();
    return Copy(scheme.start, scheme.length);
}

const char* PURL::Login()
{
    const char* at = std::strchr(m_rest, '@');
    if (at == nullptr)
        return Copy(m_rest, 0);
    const char* colon = std::strchr(m_rest, ':');
    // A colon after the "@" introduces the port, so in "user@h:80" the login ends at the "@".
    const char* end = colon != nullptr && colon < at ? colon : at;
    return Copy(m_rest, static_cast<int>(end - m_rest));
}

const char* PURL::Password()
{
    const char* at = std::strchr(m_rest, '@');
    const char* colon = std::strchr(m_rest, ':');
    if (at == nullptr || colon == nullptr || colon > at)
        return Copy(m_rest, 0);
    return Copy(colon + 1, static_cast<int>(at - colon - 1));
}

const char* PURL::HostName(bool)
{
    const char* host = HostStart();
    return Copy(host, static_cast<int>(FindAny(host, ":/") - host));
}

const char* PURL::HostPort()
{
    const char* afterHost = FindAny(HostStart(), ":/");
    if (*afterHost != ':')
        return Copy(afterHost, 0);
    const char* port = afterHost + 1;
    return Copy(port, static_cast<int>(FindAny(port, "/") - port));
}

int32_t PURL::Port()
{
    const char* afterHost = FindAny(HostStart(), ":/");
    if (*afterHost == ':' && afterHost[1] != '\0' && afterHost[1] != '/')
    {
        // strtol stops at the "/" of the path by itself.
        const long port = std::strtol(afterHost + 1, nullptr, 10);
        if (port > INT32_MAX)
            return INT32_MAX;
        if (port < INT32_MIN)
            return INT32_MIN;
        return static_cast<int32_t>(port);
    }
    if (IsHttp())
        return 80;
    if (IsFtp())
        return 21;
    return 3888;
}

bool PURL::IsHttp() const
{
    return SchemeBeginsWith("http");
}

bool PURL::IsFtp() const
{
    return SchemeBeginsWith("ftp");
}

bool PURL::IsFile() const
{
    return SchemeBeginsWith("file");
}

const char* PURL::AbsolutePath()
{
    const char* slash = std::strchr(m_rest, '/');
    if (slash == nullptr)
        return Copy("/", 1);
    return Copy(slash, static_cast<int>(std::strlen(slash)));
}

const char* PURL::URLHead(int n)
{
    const char* slash = SlashAt(n);
    if (slash == nullptr)
        return nullptr;
    return Copy(m_url, static_cast<int>(slash - m_url));
}

// The result points into m_url, so it outlives later queries but not the next change of the text.
const char* PURL::URLTail(int n) const
{
    const char* slash = SlashAt(n);
    return slash != nullptr ? slash + 1 : nullptr;
}

const char* PURL::NameAt(int n)
{
    const char* slash = SlashAt(n);
    if (slash == nullptr)
        return nullptr;
    const char* name = slash + 1;
    return Copy(name, static_cast<int>(FindAny(name, "/") - name));
}
