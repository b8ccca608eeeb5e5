// The update server's reply and version texts: the comparison reads only
// the bytes it was given (an exact-size copy, no NUL), answers -1, 0 or 1,
// and hands back at most 32 characters of digits, '.', 'b', 'B', 'e', 't',
// 'a' that start with a digit. Version parsing and the address rules take
// any NUL-terminated text.
#include "FuzzSupport.h"
#include "PHttpClient.h"
#include "PString.h"
#include "VersionCheck.h"

#include <cstring>
#include <strings.h>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    // An exact-size heap copy, so a read past the length is caught.
    std::unique_ptr<char[]> reply(new char[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy(reply.get(), data, size);
    for (int length : {static_cast<int>(size), static_cast<int>(size / 2)})
    {
        PString newer("none");
        const int result = compare_version_in_buffer(size > 0 ? reply.get() : nullptr, length, newer);
        fuzz::Require(result >= -1 && result <= 1, "a comparison result out of range");
        if (result != 1)
        {
            fuzz::Require(newer == "none", "a version handed back without a newer one");
            continue;
        }
        const char* text = newer.String();
        const size_t n = std::strlen(text);
        fuzz::Require(n >= 1 && n <= size_t(kMaxVersionTextLength), "a version text of a bad length");
        fuzz::Require(text[0] >= '0' && text[0] <= '9', "a version text not starting with a digit");
        fuzz::Require(std::strspn(text, "0123456789.bBeta") == n, "a version text with other characters");
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    OA::Version version;
    version.parse(text.c_str());
    PString beta;
    const int result = compare_beta_version_in_buffer(text.c_str(), beta);
    fuzz::Require(result >= -1 && result <= 1, "a beta comparison result out of range");
    if (PHttpAddressAllowed(text.c_str()))
        fuzz::Require(text.size() <= kHttpMaxAddressLength &&
                          (strncasecmp(text.c_str(), "https://", 8) == 0 ||
                           strncasecmp(text.c_str(), "http://", 7) == 0),
                      "an address allowed that is neither https nor http");
    return 0;
}
