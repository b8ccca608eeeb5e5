#pragma once
// The new-version check: asks the update server (the settings string
// "updchkurl"; nothing is asked while it is empty) for its latest version
// and compares the answer with the built-in 1.6.0 build 1. The query names
// no computer ("a=0&b=0"); the request is bounded (see PHttpClient.h) and
// runs on the calling thread.
#include <cstdint>

class PString;

namespace OA
{
// Six bytes: digits accumulate modulo 256.
struct Version
{
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint8_t build = 0;
    uint8_t beta = 0;
    uint8_t betaNumber = 0;

    void parse(const char* text);
    // Whether this version is newer than base, by the reply's rules.
    bool IsNewerThan(const Version& base) const;
};
} // namespace OA

// The longest version text shown or handed back.
inline constexpr int kMaxVersionTextLength = 32;

// 1 newer (newer receives the version text), 0 not newer, -1 without the
// marker "atest version: " or without a version after it (empty, or not
// starting with a digit). Only the leading run of digits, '.', 'b', 'B',
// 'e', 't', 'a' (at most 32 characters) is used and handed back, so the
// reply can put no markup into the About page. reply need not end in NUL.
int compare_version_in_buffer(const char* reply, int length, PString& newer);
// The same over a NUL-terminated reply.
int compare_beta_version_in_buffer(const char* reply, PString& newer);

// The release query; -1 when the request fails (no address included).
int check_for_new_release(PString& newer);
// The beta query, compared with compare_beta_version_in_buffer.
int check_for_new_beta(PString& newer);
// The third query: 1 when the reply holds "atest version: 7", 0 when not,
// -1 when the request fails.
int check_latest_version_7();
// -1 without a request when *lastCheck + interval (wrapping) is after now;
// otherwise *lastCheck becomes now and the release query runs.
int check_for_new_release_when_due(PString& newer, uint32_t* lastCheck, uint32_t interval);

// The server's address for every query, from the settings string
// "updchkurl"; null or empty turns the check off. Process-wide.
void SetVersionCheckAddress(const char* address);
PString VersionCheckAddress();
// The download page opened once a newer version was found.
const char* VersionDownloadAddress();

// The query strings, for tests.
inline constexpr const char* kReleaseQuery = "a=0&b=0";
inline constexpr const char* kBetaQuery = "a=0&b=0&beta=1";
