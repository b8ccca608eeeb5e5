// Splitting, joining, bracket parsing, pattern search, replacement, trimming
// and step-by-step reading of PString texts. Every operation works on bytes.
//
// Splitting reads the string's text in place through indexes and never
// writes into it, so a string being split stays readable for other threads.
#include "PString.h"

#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <utility>

#include "TArray.h"
#include "TList.h"

namespace
{

// Index just past the quoted part that opens at `open`: the part ends at the
// next double quote not preceded by a backslash, or runs to the end.
int SkipQuoted(const char* t, int length, int open)
{
    // The byte before i always exists because the scan starts one past the opening quote, so an
    // empty pair of quotes ends at once. For "a\"b",c the quote at index 3 follows a backslash and
    // is passed over; the one at index 5 closes, and the result is 6.
    for (int i = open + 1; i < length; ++i)
    {
        if (t[i] == '"' && t[i - 1] != '\\')
            return i + 1;
    }
    return length;
}

// The single-byte and byte-set splitting rules. A token that begins with a
// double quote keeps its quoted part whole. With collapseRuns a run of
// separators counts as one; ',' alone keeps empty fields between commas.
template <class IsSeparator, class Emit>
void SplitBytes(const char* t, int length, IsSeparator isSeparator, bool collapseRuns, bool quotes,
                Emit emit)
{
    int start = 0;
    for (;;)
    {
        int from = start;
        // Only a quote that is the first byte of a token protects separators, so a quote in
        // mid-token is plain text. The search moves on to `from` while `start` stays put, which
        // keeps the quotes in the emitted token.
        if (quotes && start < length && t[start] == '"')
            from = SkipQuoted(t, length, start);
        int separator = -1;
        for (int i = from; i < length; ++i)
        {
            if (isSeparator(t[i]))
            {
                separator = i;
                break;
            }
        }
        if (separator < 0)
            break;
        // The length may be 0. A leading separator gives an empty first token even when runs
        // collapse, because the collapsing below happens only after a token has been emitted.
        emit(t + start, separator - start);
        start = separator + 1;
        if (collapseRuns)
        {
            while (start < length && isSeparator(t[start]))
                ++start;
        }
    }
    // Nothing is emitted for an empty remainder, so "a,b," gives two tokens and an empty text
    // gives none.
    if (start < length)
        emit(t + start, length - start);
}

bool InSet(const TArray<char>& set, char c)
{
    for (int i = 0; i < set.CountItems(); ++i)
    {
        if (set.ItemAt(i) == c)
            return true;
    }
    return false;
}

// Any opener outside the four pairs is closed by ']'.
char ClosingBracket(char open)
{
    switch (open)
    {
    case '(':
        return ')';
    case '[':
        return ']';
    case '{':
        return '}';
    case '<':
        return '>';
    default:
        return ']';
    }
}

// Returns -1 when `from` is at or past the end, so callers can pass the index after a hit without
// testing it first.
int IndexOf(const char* t, int length, char c, int from)
{
    if (from < 0)
        from = 0;
    for (int i = from; i < length; ++i)
    {
        if (t[i] == c)
            return i;
    }
    return -1;
}

// The class tests compare plain ASCII ranges, so they don't depend on the process locale and
// reject every byte of a multi-byte UTF-8 character.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// Zero is not white, which is what stops the pointer loops in the trimming methods at the
// terminator. The unsigned cast keeps bytes of 128 and above from counting as white.
bool IsWhite(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// Matches the pattern at text position `at`; returns the end of the match or
// -1. Elements take as much as they can and never give any back.
int MatchPatternAt(const char* t, int length, const char* pattern, int at)
{
    int i = at;
    for (const char* p = pattern; *p != 0; ++p)
    {
        // Past the end c is 0, which fails the digit, letter, sign and literal tests, so those
        // cases need no length check of their own. '?' takes any byte and therefore has to test
        // the length itself.
        const char c = i < length ? t[i] : 0;
        switch (*p)
        {
        case '?':
            if (i >= length)
                return -1;
            ++i;
            break;
        case '#':
            if (!IsDigit(c))
                return -1;
            ++i;
            break;
        case '$':
            if (!IsUpper(c) && !IsLower(c))
                return -1;
            ++i;
            break;
        case 'A':
            if (!IsUpper(c))
                return -1;
            ++i;
            break;
        case 'a':
            if (!IsLower(c))
                return -1;
            ++i;
            break;
        case '+':
            if (c != '+' && c != '-')
                return -1;
            ++i;
            break;
        // The sign is optional and falls through to the digits. c is out of date once the sign has
        // been taken, which is why the digit test reads t[i] again.
        case 'N':
            if (c == '+' || c == '-')
                ++i;
            [[fallthrough]];
        case 'n':
            if (i >= length || !IsDigit(t[i]))
                return -1;
            // Takes the whole run of digits, so the pattern "n5" cannot match "125": nothing is
            // left for the '5'.
            while (i < length && IsDigit(t[i]))
                ++i;
            break;
        // Zero blanks are enough, so this element cannot fail.
        case 'W':
            while (i < length && (t[i] == ' ' || t[i] == '\t'))
                ++i;
            break;
        // Makes the next pattern byte literal. This is the way to ask for a character that is
        // itself an element, such as '#', 'A' or 'n'.
        case '\\':
            ++p;
            // A pattern ending in a lone backslash never matches.
            if (*p == 0 || c != *p)
                return -1;
            ++i;
            break;
        default:
            if (c != *p)
                return -1;
            ++i;
            break;
        }
    }
    return i;
}

// The replacement walk shared by Replace and ReplaceInPlace. The search may
// resume inside text that a replacement wrote ("aa" -> "ba" turns "aaa" into
// "bba"); stored templates and callers rely on that.
std::string ReplaceAll(const char* text, const char* find, const char* with)
{
    std::string work(text != nullptr ? text : "");
    if (find == nullptr || find[0] == 0)
        return work;
    if (with == nullptr)
        with = "";
    const long findLength = static_cast<long>(std::strlen(find));
    const long withLength = static_cast<long>(std::strlen(with));
    const long d = withLength - findLength;
    size_t position = 0;
    for (;;)
    {
        const size_t at = work.find(find, position, static_cast<size_t>(findLength));
        if (at == std::string::npos)
            break;
        // Signed, because at + d + 1 can fall below zero: replacing three bytes by one at index 0
        // gives 0 - 2 + 1 = -1.
        long resume;
        if (d == 0)
        {
            work.replace(at, static_cast<size_t>(findLength), with);
            resume = static_cast<long>(at) + 1;
        }
        else if (withLength == 0)
        {
            // The search goes on where the removed text stood, so a match formed only by joining
            // with the text before it is missed: removing "ab" from "aabb" leaves "ab".
            work.erase(at, static_cast<size_t>(findLength));
            resume = static_cast<long>(at);
        }
        else
        {
            work.replace(at, static_cast<size_t>(findLength), with);
            // This is the find length less one byte before the end of the replacement. A match
            // starting here must take in at least one byte that follows the replacement, so
            // replacing "a" with "aa" does not feed on its own output.
            resume = static_cast<long>(at) + d + 1;
        }
        // A shorter replacement at the very start would resume before the
        // text; it resumes at the start instead. Each pass still shortens
        // what is left to search, so the walk ends.
        if (resume < 0)
            resume = 0;
        position = static_cast<size_t>(resume);
        if (position >= work.size())
            break;
    }
    return work;
}

PString FromStd(const std::string& s)
{
    return PString(s.c_str(), static_cast<int>(s.size()));
}

// Created once on first use and kept for the life of the process. It is null if newlocale fails,
// so callers must test it.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

// Adds to `tokens` without clearing it. Only ',' keeps empty fields: "a,,b" gives three tokens
// with ',', while "a;;b" gives two with ';'.
void PString::Tokenize(TArray<PString>& tokens, char separator) const
{
    SplitBytes(
        String(), Length(), [separator](char c) { return c == separator; }, separator != ',', true,
        [&tokens](const char* p, int n) { tokens.Add(PString(p, n)); });
}

TArray<PString> PString::Tokenize(char separator) const
{
    TArray<PString> tokens;
    Tokenize(tokens, separator);
    return tokens;
}

// Splits on a whole string instead of single bytes. Unlike the byte versions, it honours a quoted
// part anywhere in a token, not just at its start.
TArray<PString> PString::Tokenize(const char* separator) const
{
    TArray<PString> tokens;
    const char* t = String();
    const int length = Length();
    const int separatorLength = separator != nullptr ? static_cast<int>(std::strlen(separator)) : 0;
    if (separatorLength == 0)
    {
        // An empty separator would match everywhere without moving on.
        if (length > 0)
            tokens.Add(PString(t, length));
        return tokens;
    }
    // A separator of two equal bytes also swallows further copies of that byte. With "--", the
    // text "a---b" gives "a" and "b", not "a" and "-b".
    const bool doubled = separatorLength == 2 && separator[0] == separator[1];
    int start = 0;
    int scan = 0;
    while (scan < length)
    {
        if (t[scan] == '"')
        {
            scan = SkipQuoted(t, length, scan);
            continue;
        }
        // strncmp stops at the terminator, so a separator cut off by the end of the text does not
        // match.
        if (std::strncmp(t + scan, separator, static_cast<size_t>(separatorLength)) == 0)
        {
            tokens.Add(PString(t + start, scan - start));
            scan += separatorLength;
            if (doubled)
            {
                while (scan < length && t[scan] == separator[0])
                    ++scan;
            }
            start = scan;
            continue;
        }
        ++scan;
    }
    if (start < length)
        tokens.Add(PString(t + start, length - start));
    return tokens;
}

// With no separators the whole text comes back as one token, even when it is empty. With
// separators, an empty text gives no tokens.
TArray<PString> PString::Tokenize(const TArray<char>& separators) const
{
    TArray<PString> tokens;
    if (separators.CountItems() == 0)
    {
        tokens.Add(*this);
        return tokens;
    }
    SplitBytes(
        String(), Length(), [&separators](char c) { return InSet(separators, c); }, true, true,
        [&tokens](const char* p, int n) { tokens.Add(PString(p, n)); });
    return tokens;
}

// Each token is allocated with new and not released here, so its lifetime is up to the list and
// whoever owns it.
void PString::Tokenize(TObjectList<PString*>* list, char separator) const
{
    if (list == nullptr)
        return;
    SplitBytes(
        String(), Length(), [separator](char c) { return c == separator; }, separator != ',', true,
        [list](const char* p, int n) { list->AddItem(new PString(p, n), -1); });
}

// A run may mix both separators and still counts as one, and here that includes ',': "a, b" split
// on ',' and ' ' gives "a" and "b".
void PString::Tokenize(TObjectList<PString*>* list, char first, char second) const
{
    if (list == nullptr)
        return;
    SplitBytes(
        String(), Length(), [first, second](char c) { return c == first || c == second; }, true,
        true, [list](const char* p, int n) { list->AddItem(new PString(p, n), -1); });
}

// Quotes have no meaning here and runs of the separator always collapse. "/usr//lib/" split on '/'
// gives an empty item for the leading slash, then "usr" and "lib".
void PString::BreakUpPath(TObjectList<PString*>* list, char separator) const
{
    if (list == nullptr)
        return;
    SplitBytes(
        String(), Length(), [separator](char c) { return c == separator; }, true, false,
        [list](const char* p, int n) { list->AddItem(new PString(p, n), -1); });
}

// The separator follows every item, the last one too: "a" and "b" joined with "," become "a,b,".
// Splitting that on ',' gives the two items back, since an empty remainder is not emitted.
PString& PString::SetTo(const TArray<PString>& items, const PString& separator)
{
    // Built aside, so that a list or separator holding this very string joins
    // correctly.
    PString joined;
    for (int i = 0; i < items.CountItems(); ++i)
    {
        joined += items.ItemAt(i);
        joined += separator;
    }
    *this = std::move(joined);
    return *this;
}

// Pairs each opener with the next closer and ignores nesting, so "(a(b)c)" gives the single part
// "a(b". An empty pair gives an empty part. Parts are added without clearing the array.
void PString::ParseStringsInBrackets(TArray<PString>& parts, char open) const
{
    const char* t = String();
    const int length = Length();
    const char close = ClosingBracket(open);
    int position = 0;
    for (;;)
    {
        const int at = IndexOf(t, length, open, position);
        if (at < 0)
            return;
        const int end = IndexOf(t, length, close, at + 1);
        // An opener that is never closed yields the rest of the text as the last part.
        if (end < 0)
        {
            parts.Add(PString(t + at + 1, length - at - 1));
            return;
        }
        parts.Add(PString(t + at + 1, end - at - 1));
        position = end + 1;
    }
}

TArray<PString> PString::ParseStringsInBrackets(char open) const
{
    TArray<PString> parts;
    ParseStringsInBrackets(parts, open);
    return parts;
}

// Reports the positions of the first opener and its closer. `start` is written as soon as an
// opener is found, even if the result is then false; `end` is written only on success.
bool PString::HasWordsInBrackets(char open, int* start, int* end, bool nested) const
{
    const char* t = String();
    const int length = Length();
    const int first = IndexOf(t, length, open, 0);
    if (first < 0)
        return false;
    if (start != nullptr)
        *start = first;
    const char close = ClosingBracket(open);
    int match = -1;
    if (!nested)
        match = IndexOf(t, length, close, first + 1);
    else
    {
        // The first opener is already counted. In "(a(b)c)" the opener at 2 raises the depth to 2,
        // the closer at 4 lowers it to 1, and the closer at 6 is the match; without `nested` the
        // match would be 4.
        int depth = 1;
        int position = first + 1;
        // Every pass moves past one bracket, so the walk ends with the text.
        for (;;)
        {
            const int nextClose = IndexOf(t, length, close, position);
            if (nextClose < 0)
                break;
            const int nextOpen = IndexOf(t, length, open, position);
            if (nextOpen >= 0 && nextOpen < nextClose)
            {
                ++depth;
                position = nextOpen + 1;
                continue;
            }
            if (depth == 1)
            {
                match = nextClose;
                break;
            }
            --depth;
            position = nextClose + 1;
        }
    }
    if (match < 0)
        return false;
    if (end != nullptr)
        *end = match;
    return true;
}

// Puts `before` in place of each opener and `after` in place of its closer, keeping the words
// between them. With both null the brackets are just dropped; if only one is null it counts as
// empty. An opener without a closer ends the walk and stays.
PString PString::ReplaceWordsInBrackets(char open, const char* before, const char* after) const
{
    std::string work(String());
    const char close = ClosingBracket(open);
    const bool removeOnly = before == nullptr && after == nullptr;
    const std::string beforeText(before != nullptr ? before : "");
    const std::string afterText(after != nullptr ? after : "");
    size_t position = 0;
    for (;;)
    {
        const size_t at = work.find(open, position);
        if (at == std::string::npos)
            break;
        const size_t end = work.find(close, at + 1);
        if (end == std::string::npos)
            break;
        if (removeOnly)
        {
            // The closer is changed first, since changing the opener first would shift the index
            // held in `end`.
            work.erase(end, 1);
            work.erase(at, 1);
            position = end - 1;
        }
        else
        {
            work.replace(end, 1, afterText);
            work.replace(at, 1, beforeText);
            // The byte after the closer was at end + 1; two bracket bytes went and both texts came
            // in. For "a(b)c" with "[[" and "]]", end is 3 and the walk resumes at 3 - 1 + 2 + 2 =
            // 6, on the 'c'. Inserted text is thus never searched for brackets.
            position = end - 1 + beforeText.size() + afterText.size();
        }
    }
    return FromStd(work);
}

// Returns the text matched at the leftmost position that fits, or an empty string. The pattern "n"
// on "ID 42b" first fits at index 3, ends at 5 and gives "42".
PString PString::LocateFormat(const PString& pattern) const
{
    const char* t = String();
    const int length = Length();
    const int patternLength = pattern.Length();
    if (patternLength == 0 || patternLength > length)
        return PString();
    for (int at = 0; at <= length - patternLength; ++at)
    {
        const int end = MatchPatternAt(t, length, pattern.String(), at);
        if (end >= 0)
            return PString(t + at, end - at);
    }
    return PString();
}

PString PString::Replace(const PString& find, const PString& with) const
{
    return FromStd(ReplaceAll(String(), find.String(), with.String()));
}

PString& PString::ReplaceInPlace(const char* find, const char* with)
{
    // The result is complete before the text is set, so `find` and `with` may point into this
    // string. An empty or null `find` changes nothing, and a null `with` removes the matches.
    const std::string work = ReplaceAll(String(), find, with);
    SetText(work.c_str(), static_cast<int>(work.size()));
    return *this;
}

PString PString::ReplaceChar(char c, char with) const
{
    std::string work(String());
    if (c != 0)
    {
        for (char& b : work)
        {
            if (b == c)
                b = with;
        }
    }
    // The text is read again up to its first zero byte, so replacing with 0 cuts the string at the
    // first hit: "a-b" becomes "a".
    return PString(work.c_str());
}

PString PString::ReplaceChar(char c, const PString& with) const
{
    const char* t = String();
    std::string work;
    work.reserve(static_cast<size_t>(Length()));
    for (; *t != 0; ++t)
    {
        // Hits are looked for in the original text only, so `with` may contain c without being
        // expanded again.
        if (*t == c)
            work += with.String();
        else
            work += *t;
    }
    return FromStd(work);
}

// Walks the original text and copies what lies between matches. Text that only becomes a match
// once its neighbours are joined stays: "aabb" without "ab" is "ab".
PString PString::Remove(const PString& part) const
{
    const int partLength = part.Length();
    if (partLength == 0)
        return *this;
    std::string work;
    const char* t = String();
    for (;;)
    {
        const char* at = std::strstr(t, part.String());
        if (at == nullptr)
            break;
        work.append(t, static_cast<size_t>(at - t));
        t = at + partLength;
    }
    work += t;
    return FromStd(work);
}

PString PString::Remove(int start, int count) const
{
    const int length = Length();
    // A range that starts outside the text, or a count that is not positive, leaves the string
    // unchanged.
    if (start < 0 || count <= 0 || start >= length)
        return *this;
    const char* t = String();
    // Comparing with length - start, not adding start and count, avoids overflow for very large
    // counts, which simply mean "to the end".
    if (count >= length - start)
        return PString(t, start);
    std::string work(t, static_cast<size_t>(start));
    work += t + start + count;
    return FromStd(work);
}

PString PString::RemoveChar(char c) const
{
    std::string work;
    for (const char* t = String(); *t != 0; ++t)
    {
        if (*t != c)
            work += *t;
    }
    return FromStd(work);
}

PString PString::RemoveFirstChar(char c) const
{
    const char* t = String();
    // strchr finds the terminator when asked for 0, and the copy from at + 1 would then read past
    // the text.
    const char* at = c != 0 ? std::strchr(t, c) : nullptr;
    if (at == nullptr)
        return *this;
    std::string work(t, static_cast<size_t>(at - t));
    work += at + 1;
    return FromStd(work);
}

// Strips one pair, and only if the text both starts and ends with a quote; otherwise the text is
// returned as it is.
PString PString::RemoveQuotes() const
{
    const char* t = String();
    const int length = Length();
    if (length == 0 || t[0] != '"' || t[length - 1] != '"')
        return *this;
    // A lone quote both begins and ends the text and leaves nothing.
    if (length == 1)
        return PString();
    return PString(t + 1, length - 2);
}

// Positions outside the text are moved to the nearest end, so a negative one prepends and a large
// one appends.
PString PString::Insert(const char* text, int position) const
{
    if (text == nullptr || text[0] == 0)
        return *this;
    const int length = Length();
    if (position < 0)
        position = 0;
    if (position > length)
        position = length;
    std::string work(String(), static_cast<size_t>(position));
    work += text;
    work += String() + position;
    return FromStd(work);
}

PString PString::RemoveLeadingWhiteSpace() const
{
    const char* t = String();
    while (IsWhite(*t))
        ++t;
    return PString(t);
}

PString PString::RemoveTrailingWhiteSpace() const
{
    const char* t = String();
    int length = Length();
    while (length > 0 && IsWhite(t[length - 1]))
        --length;
    return PString(t, length);
}

// Without `all` only spaces and tabs are skipped, so line breaks stay at the front of the result.
PString PString::SkipWhiteSpaces(bool all) const
{
    const char* t = String();
    while (all ? IsWhite(*t) : (*t == ' ' || *t == '\t'))
        ++t;
    return PString(t);
}

PString PString::SkipUntilAlphaOrDigit() const
{
    const char* t = String();
    while (*t != 0 && !IsDigit(*t) && !IsUpper(*t) && !IsLower(*t))
        ++t;
    return PString(t);
}

// Returns what follows the first line end, or an empty string if there is none. Just one line end
// is taken: CR LF CR LF "b" leaves CR LF "b".
PString PString::SkipUntilEOL() const
{
    const char* t = String();
    while (*t != 0 && *t != '\n' && *t != '\r')
        ++t;
    if (*t == 0)
        return PString();
    // CR LF and LF CR both count as one line end.
    const char other = *t == '\n' ? '\r' : '\n';
    ++t;
    if (*t == other)
        ++t;
    return PString(t);
}

// Returns the text in front of the first stop character, not the text from it onwards. `count`
// receives the length of that text, which equals the full length when no stop occurs.
PString PString::SkipUntilChar(const TArray<char>& stops, int* count) const
{
    const char* t = String();
    const int length = Length();
    int n = 0;
    while (n < length && !InSet(stops, t[n]))
        ++n;
    if (count != nullptr)
        *count = n;
    return PString(t, n);
}

PString PString::SkipWhileChar(const TArray<char>& skip) const
{
    const char* t = String();
    // The zero test comes first so that a set containing 0 cannot carry the loop past the
    // terminator.
    while (*t != 0 && InSet(skip, *t))
        ++t;
    return PString(t);
}

// Takes a number off the front and keeps the rest as the string. Base 0 lets the prefix choose the
// base, so "010" reads as 8.
int32_t PString::ReadLong()
{
    const char* t = String();
    char* end = nullptr;
    int32_t value;
    if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        value = static_cast<int32_t>(std::strtoul(t, &end, 0));
    else
        value = static_cast<int32_t>(std::strtol(t, &end, 0));
    // Nothing was converted: the string stays as it was, which is how a caller can tell this 0
    // from a 0 that was read.
    if (end == nullptr || end == t)
        return 0;
    *this = PString(end);
    return value;
}

float PString::ReadFloat()
{
    const char* t = String();
    char* end = nullptr;
    // Stored texts always use '.', whatever locale the host process set.
    const locale_t c = CLocale();
    const float value = c != nullptr ? strtof_l(t, &end, c) : std::strtof(t, &end);
    if (end == nullptr || end == t)
        return 0;
    *this = PString(end);
    return value;
}

// Takes a value off the front, quoted or, if `unquoted` allows it, bare. If bare text is not
// allowed and there is no opening quote, the result is empty and the string is left unchanged.
PString PString::ReadString(bool unescape, bool unquoted)
{
    const char* t = String();
    const bool quoted = t[0] == '"';
    if (!quoted && !unquoted)
        return PString();
    const char* begin = quoted ? t + 1 : t;
    const char* p = begin;
    for (; *p != 0; ++p)
    {
        // A quote ends the value unless a backslash precedes it. The test for `begin` keeps the
        // look-back inside the value and lets an empty quoted value end at once.
        if (*p == '"' && (p == begin || p[-1] != '\\'))
            break;
        if (unquoted && static_cast<signed char>(*p) < 33)
            break;
    }
    // The value is copied out before the string is reassigned, because begin and p point into the
    // string's own text.
    std::string value;
    if (unescape)
    {
        for (const char* q = begin; q < p; ++q)
        {
            // Drops only a backslash that stands directly before a quote; other backslashes stay
            // in the value.
            if (*q == '\\' && q + 1 < p && q[1] == '"')
                continue;
            value += *q;
        }
    }
    else
        value.assign(begin, static_cast<size_t>(p - begin));
    // Only a closing quote is consumed. Any other byte that ended the value stays at the front of
    // the remaining text: reading "a b" in quotes followed by " c" leaves " c".
    const char* rest = *p == '"' ? p + 1 : p;
    *this = PString(rest);
    return FromStd(value);
}
