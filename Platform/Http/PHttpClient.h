#pragma once
// The HTTP client: one GET request on the calling thread, on libcurl. It
// sends only what the caller gives (no cookies, no identifying headers),
// follows no redirect, verifies certificates and bounds connecting, the
// whole request and the body, so a slow or hostile server can neither hang
// the caller nor fill its memory. Any thread may call it. libcurl is opened
// on the first request.
#include <cstddef>
#include <string>

struct PHttpLimits
{
    long connectMs = 3000;
    long totalMs = 5000;
    size_t maxBody = 64 * 1024;
};

enum PHttpResult
{
    kHttpOK = 0,
    kHttpRefusedAddress = -1, // empty, not https, or http to a host that is not loopback
    kHttpTransportFailed = -2, // connection, time-out, truncated body, TLS
    kHttpBadStatus = -3,       // any status but 200 (redirects included)
    kHttpBodyTooLarge = -4,
    kHttpUnavailable = -5, // libcurl is missing: PHttpLibraryError() says so
};

// Opens libcurl when not yet open: null when it is there, else the text
// that says what the version check needs.
const char* PHttpLibraryError();

// The longest address accepted.
inline constexpr size_t kHttpMaxAddressLength = 2048;

// Whether a request may go to the address: "https://host..." or
// "http://" to 127.0.0.1, [::1] or localhost (any port), with no user part,
// no blanks or control characters, at most kHttpMaxAddressLength bytes.
bool PHttpAddressAllowed(const char* address);

// GET address with the query appended ("?query", or "&query" when the
// address has one already; null or empty adds nothing). On kHttpOK body
// holds the reply's body; on failure it is empty.
PHttpResult PHttpGet(const char* address, const char* query, std::string& body,
                     const PHttpLimits& limits = PHttpLimits());
