/*
 * Performs one bounded GET through libcurl functions looked up at run time. PHttpGet checks the
 * address, loads the library, initialises it once, and then runs a request on a handle of its own,
 * while Write gathers the reply in the caller's string. The function table and the outcome of the
 * initialisation are shared by the whole process. The table is null until the library has loaded,
 * so Load must succeed before a call goes through it.
 */
#include "PHttpClient.h"

#include "POptionalLibrary.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <strings.h>

namespace
{
// libcurl is opened on the first request (it brings TLS, Kerberos and
// LDAP with it) and stays loaded: its exit handlers and those of the TLS
// library must find it after the plug-in is unloaded.
struct CurlFunctions
{
    // decltype takes the exact type from curl's header without evaluating its operand, so the
    // module needs no link to libcurl.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
};
CurlFunctions Curl;
// Load writes through these addresses into Curl, so a function added to the struct needs a row
// here too, or its pointer stays null.
const POptionalSymbol kCurlSymbols[] = {
    {"curl_global_init", reinterpret_cast<void**>(&Curl.global_init)},
    {"curl_easy_init", reinterpret_cast<void**>(&Curl.easy_init)},
    {"curl_easy_setopt", reinterpret_cast<void**>(&Curl.easy_setopt)},
    {"curl_easy_perform", reinterpret_cast<void**>(&Curl.easy_perform)},
    {"curl_easy_getinfo", reinterpret_cast<void**>(&Curl.easy_getinfo)},
    {"curl_easy_cleanup", reinterpret_cast<void**>(&Curl.easy_cleanup)},
};

POptionalLibrary& CurlLibrary()
{
    static POptionalLibrary library("libcurl.so.4", "The version check needs libcurl 4",
                                    kCurlSymbols, sizeof(kCurlSymbols) / sizeof(kCurlSymbols[0]));
    return library;
}

// Once per process and never cleaned up: other instances in the process
// may be in a request, and libcurl's cleanup is not safe while they are.
bool GlobalInit()
{
    // Threads arriving together wait for the first one. A failure is remembered as well and not
    // tried again.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = CurlLibrary().Load() && Curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ok;
}

// Lives on PHttpGet's stack and reaches Write as a plain pointer, which is enough because
// easy_perform returns after the last callback.
struct Sink
{
    std::string* body;
    size_t maxBody;
    bool tooLarge;
};

size_t Write(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    // The body starts empty and grows by accepted chunks alone, so its size stays within maxBody
    // and the subtraction cannot wrap. With a limit of 65536 and 65000 bytes held, 536 more fit
    // and 537 do not.
    if (bytes > sink->maxBody - sink->body->size())
    {
        sink->tooLarge = true;
        return 0; // ends the transfer
    }
    sink->body->append(data, bytes);
    return bytes;
}

// The host is a slice of the address without a terminator. Comparing lengths first keeps a longer
// name that merely begins with "localhost" from matching.
bool IsLoopbackHost(const char* host, size_t length)
{
    static const char* const kHosts[] = {"127.0.0.1", "[::1]", "localhost"};
    for (const char* name : kHosts)
        if (length == std::strlen(name) && strncasecmp(host, name, length) == 0)
            return true;
    return false;
}
} // namespace

const char* PHttpLibraryError()
{
    // Error() gives its text before the first Load too, so the library has to be tried first.
    CurlLibrary().Load();
    return CurlLibrary().Error();
}

bool PHttpAddressAllowed(const char* address)
{
    if (address == nullptr)
        return false;
    // Looks at no more than 2049 bytes; a result of 2049 means the address is too long.
    const size_t length = strnlen(address, kHttpMaxAddressLength + 1);
    if (length == 0 || length > kHttpMaxAddressLength)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test for blanks
        // below.
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (c <= 0x20 || c == 0x7F || c == '\\')
            return false;
    }
    bool secure = false;
    const char* rest = nullptr;
    if (strncasecmp(address, "https://", 8) == 0)
        secure = true, rest = address + 8;
    else if (strncasecmp(address, "http://", 7) == 0)
        rest = address + 7;
    else
        return false;
    const size_t authority = std::strcspn(rest, "/?#");
    // In "localhost:1@other" the host is "other"; refusing "@" keeps the loopback test below on
    // the real host. An "@" in the path is allowed.
    if (authority == 0 || std::memchr(rest, '@', authority) != nullptr)
        return false;
    if (secure)
        return true;
    // The host ends at the port's colon (after the bracket for [::1]).
    size_t host = authority;
    // The colons inside the brackets are not the port's. For "[::1]:8080/x" authority is 10, the
    // bracket closes at 4, host becomes 5, and rest[5] is the port's colon.
    if (rest[0] == '[')
    {
        const char* close = static_cast<const char*>(std::memchr(rest, ']', authority));
        if (close == nullptr)
            return false;
        host = static_cast<size_t>(close - rest) + 1;
    }
    else if (const char* colon = static_cast<const char*>(std::memchr(rest, ':', authority)))
    {
        host = static_cast<size_t>(colon - rest);
    }
    // Refuses text between the bracket and the port, as in "[::1]x".
    if (host != authority && rest[host] != ':')
        return false;
    return IsLoopbackHost(rest, host);
}

PHttpResult PHttpGet(const char* address, const char* query, std::string& body, const PHttpLimits& limits)
{
    body.clear();
    if (!PHttpAddressAllowed(address))
        return kHttpRefusedAddress;
    if (!CurlLibrary().Load())
        return kHttpUnavailable;
    if (!GlobalInit())
        return kHttpTransportFailed;
    std::string url = address;
    if (query != nullptr && query[0] != 0)
        url.append(std::strchr(address, '?') != nullptr ? "&" : "?").append(query);

    CURL* curl = Curl.easy_init();
    if (curl == nullptr)
        return kHttpTransportFailed;
    Sink sink{&body, limits.maxBody, false};
    Curl.easy_setopt(curl, CURLOPT_URL, url.c_str());
    Curl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect would lead to an address that PHttpAddressAllowed has not seen. Its 3xx status
    // comes back as kHttpBadStatus instead. The option call is variadic, so numbers must be passed
    // as long, hence the L.
    Curl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    Curl.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host asked for.
    Curl.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    Curl.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs);
    Curl.easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalMs);
    // Signals are not ours to take in a host; time-outs then rely on the
    // threaded resolver, which Debian's libcurl uses.
    Curl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Stops early when the reply announces its length; Write's own count covers replies that do
    // not.
    Curl.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBody));
    // Loopback requests never go through a proxy.
    Curl.easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,::1,localhost");
    Curl.easy_setopt(curl, CURLOPT_USERAGENT, "Cantivo");
    Curl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
    Curl.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = Curl.easy_perform(curl);
    long status = 0;
    // The status belongs to the handle, so it is read before the cleanup.
    Curl.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    Curl.easy_cleanup(curl);

    PHttpResult result = kHttpOK;
    // Tested first, because Write's refusal also makes code an error, which would otherwise pass
    // for a failed transfer.
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        result = kHttpBodyTooLarge;
    else if (code != CURLE_OK)
        result = kHttpTransportFailed;
    else if (status != 200)
        result = kHttpBadStatus;
    // Drops a partial body or the text of an error page.
    if (result != kHttpOK)
        body.clear();
    return result;
}
