// Object reference texts ("chord:ref/Cmaj7") from drags and stored
// references: kind, reference and description are read, built into a new
// text and must read back the same.
#include "FuzzSupport.h"
#include "ObjectReference.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text = fuzz::Text(data, size);
    const int kind = GetKind(text.c_str());
    const int ref = GetRef(text.c_str());
    const char* description = GetDescription(text.c_str());
    GetDescription(text.data());
    const std::string described = description != nullptr ? description : "";

    // Exactly as large as needed, then one byte too small.
    const int needed = static_cast<int>(std::strlen("unknown:unknown/") + described.size() + 1);
    std::vector<char> out(static_cast<size_t>(needed));
    const int length = BuildURL(out.data(), kind, ref, described.c_str(), needed);
    fuzz::Require(length >= 0 && length < needed, "a reference does not fit its buffer");
    fuzz::Require(GetKind(out.data()) == kind && GetRef(out.data()) == ref,
                  "a built reference names another object");
    fuzz::Require(GetDescription(out.data()) != nullptr && described == GetDescription(out.data()),
                  "a built reference has another description");
    std::vector<char> tight(static_cast<size_t>(length));
    if (length > 0)
        fuzz::Require(BuildURL(tight.data(), kind, ref, described.c_str(), length) == -1 &&
                          tight[0] == 0,
                      "a reference cut short is not refused");
    return 0;
}
