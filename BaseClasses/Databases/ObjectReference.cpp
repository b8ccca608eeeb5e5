#include "ObjectReference.h"

#include <cstdio>
#include <cstring>

namespace
{

// Indexed by kind and reference number; 0 is the word for an unknown one.
constexpr const char* kKindWords[] = {"unknown", "scale", "chord", "phrase"};
constexpr const char* kRefWords[] = {"unknown", "ref", "gen", "import"};
constexpr int kWordCount = 4;

// The first of words 1..3 whose leading n characters equal part (strncmp
// semantics: a part longer than the word differs at the word's end).
int MatchWord(const char* part, size_t n, const char* const* words)
{
    for (int i = 1; i < kWordCount; i++)
    {
        if (std::strncmp(part, words[i], n) == 0)
            return i;
    }
    return 0;
}

} // namespace

int BuildURL(char* out, int kind, int ref, const char* description, int outSize)
{
    if (out == nullptr || outSize <= 0)
        return -1;
    out[0] = 0;
    if (kind < 0 || kind >= kWordCount || ref < 0 || ref >= kWordCount)
        return -1;
    const int length =
        std::snprintf(out, static_cast<size_t>(outSize), "%s:%s/%s", kKindWords[kind],
                      kRefWords[ref], description != nullptr ? description : "");
    // A cut reference would name another object: give nothing instead.
    if (length < 0 || length >= outSize)
    {
        out[0] = 0;
        return -1;
    }
    return length;
}

int GetKind(const char* text)
{
    if (text == nullptr)
        return kObjectKindUnknown;
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr)
        return kObjectKindUnknown;
    return MatchWord(text, static_cast<size_t>(colon - text), kKindWords);
}

int GetRef(const char* text)
{
    if (text == nullptr)
        return kObjectRefUnknown;
    const char* colon = std::strchr(text, ':');
    const char* slash = std::strchr(text, '/');
    // A '/' before the ':' would give a negative length.
    if (colon == nullptr || slash == nullptr || slash < colon)
        return kObjectRefUnknown;
    return MatchWord(colon + 1, static_cast<size_t>(slash - colon - 1), kRefWords);
}

const char* GetDescription(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const char* slash = std::strchr(text, '/');
    return slash != nullptr ? slash + 1 : nullptr;
}

char* GetDescription(char* text)
{
    return const_cast<char*>(GetDescription(static_cast<const char*>(text)));
}
