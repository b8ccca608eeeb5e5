/*
 * Fetches a short text reply over HTTP, finds the version behind a fixed marker and compares it
 * with the built-in one. The release and beta checks share one path: Request fills a body,
 * compare_version_in_buffer cuts out the version text, and Version parses and orders it. Failures
 * come back as -1, apart from the 0 and 1 of a completed comparison. The server address is the
 * only shared state and is guarded by a mutex.
 */
#include "VersionCheck.h"

#include "PHttpClient.h"
#include "PString.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace
{
// The first letter is left out so that both "Latest" and "latest" match the case-sensitive search.
constexpr char kMarker[] = "atest version: ";
constexpr int kMarkerLength = sizeof kMarker - 1;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the digits at text into value (modulo 256); returns the first
// character after them.
const char* ReadNumber(const char* text, uint8_t& value)
{
    // The cast after each digit wraps the value: "300" goes 3, 30, 300 - 256 = 44. Without digits
    // it stays 0.
    value = 0;
    for (; IsDigit(*text); ++text)
        value = static_cast<uint8_t>(value * 10 + (*text - '0'));
    return text;
}

bool IsVersionCharacter(char c)
{
    return IsDigit(c) || c == '.' || c == 'b' || c == 'B' || c == 'e' || c == 't' || c == 'a';
}

OA::Version BuiltInVersion()
{
    OA::Version version;
    version.parse("1.6.0");
    version.build = 1;
    return version;
}

std::mutex address_lock;
std::string address_text;

int Request(const char* query, std::string& body)
{
    // The address is fetched before the request, so the mutex is not held while the network is
    // waited for.
    const PString address = VersionCheckAddress();
    return PHttpGet(address.String(), query, body) == kHttpOK ? 0 : -1;
}
} // namespace

void OA::Version::parse(const char* text)
{
    *this = Version();
    if (text == nullptr)
        return;
    text = ReadNumber(text, major);
    uint8_t* const rest[] = {&minor, &patch, &build};
    for (uint8_t* field : rest)
    {
        // Parts that are absent stay 0: "1.7" gives 1, 7, 0, 0.
        if (*text != '.')
            break;
        text = ReadNumber(text + 1, *field);
    }
    // Looks for a beta mark after the numbers: "1.7.0b3" gives beta number 3, and "1.7.0Beta2"
    // skips the letters and gives 2.
    for (; *text != 0; ++text)
    {
        if (*text == 'b')
        {
            beta = 1;
            ReadNumber(text + 1, betaNumber);
            return;
        }
        if (*text == 'B' && (text[1] == 'e' || text[1] == 'E'))
        {
            beta = 1;
            const char* digits = text + 1;
            while (*digits != 0 && !IsDigit(*digits))
                ++digits;
            ReadNumber(digits, betaNumber);
            return;
        }
    }
}

bool OA::Version::IsNewerThan(const Version& base) const
{
    if (major != base.major)
        return major > base.major;
    if (minor != base.minor)
        return minor > base.minor;
    if (patch != base.patch)
        return patch > base.patch;
    // With equal numbers a release outranks a beta. Two betas differ by beta number alone, and
    // build counts only between releases.
    if ((beta != 0) != (base.beta != 0))
        return base.beta != 0;
    if (beta != 0)
        return betaNumber > base.betaNumber;
    return build > base.build;
}

int compare_version_in_buffer(const char* reply, int length, PString& newer)
{
    if (reply == nullptr || length < kMarkerLength)
        return -1;
    const void* found = memmem(reply, static_cast<size_t>(length), kMarker, kMarkerLength);
    if (found == nullptr)
        return -1;
    const char* start = static_cast<const char*>(found) + kMarkerLength;
    const char* end = reply + length;
    // The allowed run stops before a blank, a line end or '<' as well.
    char text[kMaxVersionTextLength + 1];
    int count = 0;
    // The end is tested before the character is read, and the count limit leaves room for the
    // final NUL.
    while (start + count < end && count < kMaxVersionTextLength && IsVersionCharacter(start[count]))
    {
        text[count] = start[count];
        ++count;
    }
    text[count] = 0;
    if (count == 0 || !IsDigit(text[0]))
        return -1;
    OA::Version version;
    version.parse(text);
    // newer is written only on the way to returning 1; otherwise the caller's text is untouched.
    if (!version.IsNewerThan(BuiltInVersion()))
        return 0;
    newer = text;
    return 1;
}

int compare_beta_version_in_buffer(const char* reply, PString& newer)
{
    if (reply == nullptr)
        return -1;
    const size_t length = std::strlen(reply);
    return compare_version_in_buffer(reply, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length), newer);
}

int check_for_new_release(PString& newer)
{
    std::string body;
    if (Request(kReleaseQuery, body) != 0)
        return -1;
    return compare_version_in_buffer(body.data(), static_cast<int>(body.size()), newer);
}

int check_for_new_beta(PString& newer)
{
    std::string body;
    if (Request(kBetaQuery, body) != 0)
        return -1;
    return compare_beta_version_in_buffer(body.c_str(), newer);
}

int check_latest_version_7()
{
    std::string body;
    if (Request(nullptr, body) != 0)
        return -1;
    static const char kSeven[] = "atest version: 7";
    // This is a prefix match, so a reply naming 7.2 gives 1 too.
    return memmem(body.data(), body.size(), kSeven, sizeof kSeven - 1) != nullptr ? 1 : 0;
}

int check_for_new_release_when_due(PString& newer, uint32_t* lastCheck, uint32_t interval)
{
    if (lastCheck == nullptr)
        return -1;
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    // With a last check at 1000 and an interval of 86400, the request runs from 87400 on.
    if (static_cast<uint32_t>(*lastCheck + interval) > now)
        return -1;
    *lastCheck = now;
    // The time is already stored, so a failed request also waits a full interval before the next.
    return check_for_new_release(newer);
}

void SetVersionCheckAddress(const char* address)
{
    std::lock_guard<std::mutex> hold(address_lock);
    address_text = address != nullptr ? address : "";
}

PString VersionCheckAddress()
{
    std::lock_guard<std::mutex> hold(address_lock);
    // The lock is held until the result is built, so a concurrent SetVersionCheckAddress cannot
    // change the text midway.
    return PString(address_text.c_str());
}

const char* VersionDownloadAddress()
{
    return "https://example.invalid/cantivo/download";
}
