// Token replacement in track names and phrase texts: "{name}" becomes the
// registered text. The input's first line registers tokens ("a=b;c=d"), the
// rest is the text converted.
#include "FuzzSupport.h"
#include "PString.h"
#include "TokenHandler.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    const size_t newline = text.find('\n');
    const std::string tokens = text.substr(0, newline);
    const std::string body = newline == std::string::npos ? std::string() : text.substr(newline + 1);

    TokenHandler handler;
    handler.ReplaceToken("name", "{name}");
    handler.ReplaceToken("track", "Track {");
    size_t start = 0;
    while (start < tokens.size())
    {
        size_t end = tokens.find(';', start);
        if (end == std::string::npos)
            end = tokens.size();
        const std::string pair = tokens.substr(start, end - start);
        const size_t equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        handler.ReplaceToken(name.c_str(), equals == std::string::npos ? nullptr : value.c_str());
        const char* found = handler.FindToken(name.c_str());
        fuzz::Require(found != nullptr && value == found, "a registered token reads back changed");
        start = end + 1;
    }
    PString out;
    handler.ConvertString(body.c_str(), out);
    // Replacements are not scanned again, so converting a text without
    // braces changes nothing.
    if (body.find('{') == std::string::npos)
        fuzz::Require(out == body.c_str(), "a text without tokens changes");
    return 0;
}
