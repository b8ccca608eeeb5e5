// Comparison, containment, searching, cutting, case and number conversion of
// PString. Everything works on bytes; case-insensitive forms fold ASCII
// letters only, whatever locale the host process has set.
#include "PString.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace
{

// Takes an unsigned byte, so values of 128 and more pass unchanged and UTF-8 sequences stay whole.
// 'A' is 65 and becomes 65 + 32 = 97, 'a'.
inline unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline bool SameByte(char a, char b, bool caseSensitive)
{
    if (caseSensitive)
        return a == b;
    return FoldAscii(static_cast<unsigned char>(a)) == FoldAscii(static_cast<unsigned char>(b));
}

// Byte-wise three-way comparison on unsigned bytes, ASCII case folded.
int CompareAsciiNoCase(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y)
    {
        // Unsigned bytes from 0 to 255 widen to int, so the difference cannot overflow and bytes
        // past ASCII sort after the letters.
        const int cx = FoldAscii(*x);
        const int cy = FoldAscii(*y);
        // The terminator takes part in the comparison: the shorter text ends with a 0 that differs
        // from the other's byte, so neither pointer runs past its end. "ab" against "ABC" gives 0
        // - 99 = -99.
        if (cx != cy || cx == 0)
            return cx - cy;
    }
}

// Index of the first occurrence of part in text (optionally ignoring ASCII
// case), -1 when absent. An empty part is found at 0.
int FindPart(const char* text, const char* part, bool caseSensitive)
{
    if (caseSensitive)
    {
        const char* at = std::strstr(text, part);
        return at ? static_cast<int>(at - text) : -1;
    }
    const size_t partLength = std::strlen(part);
    // The loop also visits the terminator, so an empty part in an empty text is still found at 0.
    // For "xAb" and "ab", k stays 0 at the first byte and reaches 2 at the second, which returns
    // 1.
    for (const char* p = text;; ++p)
    {
        size_t k = 0;
        // Testing p[k] stops the match at the end of the text, so nothing behind the terminator is
        // read when part is longer than what remains.
        while (k < partLength && p[k] && SameByte(p[k], part[k], false))
            ++k;
        if (k == partLength)
            return static_cast<int>(p - text);
        if (!*p)
            return -1;
    }
}

// Numbers read the same under any locale the host may have set.
locale_t CLocale()
{
    // Created once on the first call and kept for the life of the process. It is null when
    // newlocale fails, which callers have to check.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

double ParseDouble(const char* text)
{
    const locale_t c = CLocale();
    // Without a "C" locale object this falls back to the host's locale and its decimal mark.
    // Either way the longest leading number is read: "3.5dB" gives 3.5, and a text without a
    // number gives 0.
    return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

} // namespace

// Comparison.

bool PString::operator==(const char* text) const
{
    // A null pointer compares equal to an empty string. operator!= mirrors this, and the two must
    // be changed together.
    if (!text)
        return String()[0] == 0;
    return std::strcmp(String(), text) == 0;
}

bool PString::operator!=(const char* text) const
{
    if (!text)
        return String()[0] != 0;
    return std::strcmp(String(), text) != 0;
}

// Only the sign of the result is meaningful: strcmp promises no particular size, and the folded
// form returns a byte difference.
int PString::Compare(const PString& other, bool caseSensitive) const
{
    if (caseSensitive)
        return std::strcmp(String(), other.String());
    return CompareAsciiNoCase(String(), other.String());
}

int PString::CompareCaseInsensitive(const PString& other) const
{
    return CompareAsciiNoCase(String(), other.String());
}

bool PString::LessThanCaseInsensitive(const PString& other) const
{
    return CompareAsciiNoCase(String(), other.String()) < 0;
}

bool PString::SameAsCaseInsensitive(const PString& other) const
{
    return CompareAsciiNoCase(String(), other.String()) == 0;
}

// Containment, prefix and suffix.

bool PString::operator/(const PString& part) const
{
    // An empty part counts as contained in every text, because strstr finds it at once. The prefix
    // and suffix tests below treat an empty argument the other way and answer false.
    return std::strstr(String(), part.String()) != nullptr;
}

bool PString::operator/(const char* part) const
{
    return part && std::strstr(String(), part) != nullptr;
}

bool PString::operator/(char c) const
{
    // strchr would find the terminator when asked for 0, so without the first test every string
    // would contain that character.
    return c != 0 && std::strchr(String(), c) != nullptr;
}

bool PString::Contains(const PString& part, bool caseSensitive) const
{
    return FindPart(String(), part.String(), caseSensitive) >= 0;
}

bool PString::Contains(char c, bool caseSensitive) const
{
    if (c == 0)
        return false;
    for (const char* p = String(); *p; ++p)
    {
        if (SameByte(*p, c, caseSensitive))
            return true;
    }
    return false;
}

bool PString::operator<<(const PString& prefix) const
{
    return BeginsWith(prefix, true);
}

bool PString::operator<<(const char* prefix) const
{
    // PStringTemp borrows the pointer for the length of the call, so the prefix is not copied. The
    // null test comes first and makes a null prefix match nothing.
    return prefix && BeginsWith(PStringTemp(prefix), true);
}

bool PString::BeginsWith(const PString& prefix, bool caseSensitive) const
{
    const char* text = String();
    const char* p = prefix.String();
    const size_t n = std::strlen(p);
    // The length test also guards the loop below, which can then index text up to n - 1 without
    // looking for its end.
    if (n == 0 || n > std::strlen(text))
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        if (!SameByte(text[i], p[i], caseSensitive))
            return false;
    }
    return true;
}

bool PString::operator>>(const PString& suffix) const
{
    return EndsWith(suffix, true);
}

bool PString::operator>>(const char* suffix) const
{
    return suffix && EndsWith(PStringTemp(suffix), true);
}

bool PString::EndsWith(const PString& suffix, bool caseSensitive) const
{
    const char* text = String();
    const char* s = suffix.String();
    const size_t n = std::strlen(s);
    const size_t length = std::strlen(text);
    if (n == 0 || n > length)
        return false;
    // Start of the last n bytes: for "file.WAV" and ".wav" this is 8 - 4 = 4, so the loop compares
    // ".WAV" with ".wav".
    const char* tail = text + length - n;
    for (size_t i = 0; i < n; ++i)
    {
        if (!SameByte(tail[i], s[i], caseSensitive))
            return false;
    }
    return true;
}

// Appends the ending unless it is already there in any ASCII case: "Track" becomes "Track.wav",
// while "Track.WAV" keeps its spelling. A partial ending is not completed, so "Track." becomes
// "Track..wav".
PString& PString::MakeEnding(const char* ending)
{
    if (!ending || !*ending)
        return *this;
    if (!EndsWith(PStringTemp(ending), false))
        *this += ending;
    return *this;
}

// Searching.

int PString::Find(const PString& part) const
{
    return FindPart(String(), part.String(), true);
}

int PString::LocateBeginning(const PString& part) const
{
    return Find(part);
}

int PString::LocateEnd(const PString& part) const
{
    const int at = Find(part);
    // Index just behind the match, so "=" in "a=b" gives 1 + 1 = 2. A miss has to be caught first,
    // or -1 plus the length would look like a valid position.
    return at < 0 ? -1 : at + part.Length();
}

int PString::LocateChar(char c) const
{
    // A search for 0 would otherwise succeed at the terminator and return the length of the text
    // as an index.
    if (c == 0)
        return -1;
    const char* text = String();
    const char* at = std::strchr(text, c);
    return at ? static_cast<int>(at - text) : -1;
}

int PString::LocateLastChar(char c) const
{
    if (c == 0)
        return -1;
    const char* text = String();
    const char* at = std::strrchr(text, c);
    return at ? static_cast<int>(at - text) : -1;
}

int PString::Count(char c) const
{
    if (c == 0)
        return 0;
    int n = 0;
    for (const char* p = String(); *p; ++p)
        n += (*p == c);
    return n;
}

// Length of the common beginning, not a count of equal bytes elsewhere: "Gain1" and "Gain2" give
// 4. The loop stops at the first difference or at the end of either text.
int PString::MatchingCharacters(const PString& other, bool caseSensitive) const
{
    const char* a = String();
    const char* b = other.String();
    int n = 0;
    while (a[n] && b[n] && SameByte(a[n], b[n], caseSensitive))
        ++n;
    return n;
}

char PString::LastChar() const
{
    const char* text = String();
    const size_t length = std::strlen(text);
    return length ? text[length - 1] : 0;
}

// Cutting.

namespace
{

// Shared by the Until methods. The index is that of an existing character, or -1 for a miss. For
// "a.b" cut at 1, include keeps two bytes, "a.", and otherwise one, "a".
PString CutUntil(const PString& s, int at, bool include, bool emptyIfMissing)
{
    if (at < 0)
        return emptyIfMissing ? PString() : PString(s);
    return PString(s.String(), at + (include ? 1 : 0));
}

PString CutFrom(const PString& s, int at, bool include, bool emptyIfMissing)
{
    if (at < 0)
        return emptyIfMissing ? PString() : PString(s);
    // Skipping the found character leads at most to the terminator, since at points to a real
    // byte. "a.b" cut at 1 gives ".b" with include and "b" without.
    return PString(s.String() + at + (include ? 0 : 1), -1);
}

} // namespace

PString PString::UntilChar(char c, bool include, bool emptyIfMissing) const
{
    return CutUntil(*this, LocateChar(c), include, emptyIfMissing);
}

PString PString::UntilLastChar(char c, bool include, bool emptyIfMissing) const
{
    return CutUntil(*this, LocateLastChar(c), include, emptyIfMissing);
}

PString PString::FromChar(char c, bool include, bool emptyIfMissing) const
{
    return CutFrom(*this, LocateChar(c), include, emptyIfMissing);
}

PString PString::FromLastChar(char c, bool include, bool emptyIfMissing) const
{
    return CutFrom(*this, LocateLastChar(c), include, emptyIfMissing);
}

// The flag has the opposite sense of emptyIfMissing in the character versions: here true returns
// the whole text on a miss.
PString PString::UntilString(const PString& part, bool wholeIfMissing) const
{
    const int at = Find(part);
    if (at < 0)
        return wholeIfMissing ? PString(*this) : PString();
    return PString(String(), at);
}

PString PString::FromString(const PString& part, bool wholeIfMissing) const
{
    const int at = Find(part);
    if (at < 0)
        return wholeIfMissing ? PString(*this) : PString();
    return PString(String() + at + part.Length(), -1);
}

// Returns a copy without the last n bytes, while operator-= shortens the string itself. Bytes are
// counted, so a cut can fall inside a UTF-8 sequence.
PString PString::operator-(int n) const
{
    const int length = Length();
    if (n <= 0)
        return PString(*this);
    if (n >= length)
        return PString();
    return PString(String(), length - n);
}

PString PString::TrimBeginning(int n) const
{
    if (n <= 0)
        return PString(*this);
    if (n >= Length())
        return PString();
    return PString(String() + n, -1);
}

PString PString::ShortenTo(int n, bool firstLineOnly, bool ellipsis) const
{
    // Zero or less means no limit, and then the cut at the first line is skipped too.
    if (n <= 0)
        return PString(*this);
    const char* text = String();
    if (firstLineOnly)
    {
        const size_t lineEnd = std::strcspn(text, "\r\n");
        // A line break only ever lowers the limit. For "ab\ncd" and n = 4 the break is at 2, so n
        // becomes 2 and the result is "ab", or "ab..." with an ellipsis.
        if (text[lineEnd] && static_cast<int>(lineEnd) < n)
            n = static_cast<int>(lineEnd);
    }
    if (Length() <= n)
        return PString(*this);
    PString result(text, n);
    // The dots come on top of the limit, so the result can have n + 3 bytes.
    if (ellipsis)
        result += "...";
    return result;
}

PString PString::ShortenBeginning(int n, bool ellipsis) const
{
    if (n <= 0)
        return PString(*this);
    const int length = Length();
    if (length <= n)
        return PString(*this);
    PString result;
    if (ellipsis)
        result = "...";
    // Keeps the last n bytes: with length 10 and n = 4 the copy starts at offset 6.
    result += String() + (length - n);
    return result;
}

PString& PString::operator-=(int n)
{
    if (n <= 0)
        return *this;
    // This must come before the flag is read and the pointer taken. The code below knows only heap
    // and inline text, so it relies on the text being in one of them by now.
    PrepareForChange();
    const bool heap = (m_data[0] & kHeap) != 0;
    char* text = heap ? HeapText() : InlineText();
    const int length = Length();
    const int kept = n >= length ? 0 : length - n;
    text[kept] = 0;
    // Heap text carries a stored length, which would be stale after the new terminator is written.
    if (heap)
        SetKnownLength(static_cast<size_t>(kept));
    return *this;
}

PString& PString::operator-=(const char* text)
{
    if (!text)
        return *this;
    // Only the length counts: the removed bytes are not compared.
    return *this -= static_cast<int>(std::strlen(text));
}

PString& PString::operator--()
{
    if (String()[0] == 0)
        return *this;
    PrepareForChange();
    // The source points into this string's own text, so SetText must keep accepting an overlapping
    // source.
    SetText(String() + 1, -1);
    return *this;
}

// Case conversion.

PString& PString::ToLower()
{
    PrepareForChange();
    // Folding works in place and never changes the length, so no stored length needs updating.
    _strlwr((m_data[0] & kHeap) ? HeapText() : InlineText());
    return *this;
}

PString& PString::ToUpper()
{
    PrepareForChange();
    _strupr((m_data[0] & kHeap) ? HeapText() : InlineText());
    return *this;
}

PString PString::LowerCase() const
{
    PString copy(String());
    return copy.ToLower();
}

PString PString::UpperCase() const
{
    PString copy(String());
    return copy.ToUpper();
}

PString PString::Capitalize() const
{
    PString copy(String());
    char* text = (copy.m_data[0] & kHeap) ? copy.HeapText() : copy.InlineText();
    // Control bytes, the space and every byte of 128 or more (negative as a
    // signed char) start a new word, so a letter after a UTF-8 sequence does.
    bool wordStart = true;
    // "hELLO wORLD" becomes "Hello World". Digits and punctuation end the word start without
    // opening a new word, so "2nd" stays "2nd".
    for (char* p = text; *p; ++p)
    {
        const signed char c = static_cast<signed char>(*p);
        if (c < 33)
        {
            wordStart = true;
            continue;
        }
        if (wordStart && c >= 'a' && c <= 'z')
            *p = static_cast<char>(c - ('a' - 'A'));
        else if (!wordStart && c >= 'A' && c <= 'Z')
            *p = static_cast<char>(c + ('a' - 'A'));
        wordStart = false;
    }
    return copy;
}

// Numbers.

long PString::ToLong() const
{
    // Base 0 lets the prefix choose: "0x1F" reads as 31, "010" as octal 8 and "10" as ten. Text
    // without a number gives 0, and values out of range stop at the limits of long.
    return std::strtol(String(), nullptr, 0);
}

int64_t PString::ToInt64() const
{
    return static_cast<int64_t>(std::strtoll(String(), nullptr, 0));
}

float PString::ToFloat() const
{
    return static_cast<float>(ParseDouble(String()));
}

double PString::ToDouble() const
{
    return ParseDouble(String());
}

// Checks which characters occur, not their order, so an empty text passes and a sign may stand
// anywhere. Spaces and hex prefixes fail although ToLong reads them.
bool PString::IsValidInt() const
{
    for (const char* p = String(); *p; ++p)
    {
        if (!((*p >= '0' && *p <= '9') || *p == '+' || *p == '-'))
            return false;
    }
    return true;
}

bool PString::IsValidDouble() const
{
    int points = 0;
    for (const char* p = String(); *p; ++p)
    {
        if (*p == '.')
        {
            if (++points > 1)
                return false;
        }
        else if (!((*p >= '0' && *p <= '9') || *p == '+' || *p == '-'))
        {
            return false;
        }
    }
    return true;
}

bool PString::Validate(PStringFormat format) const
{
    for (const char* p = String(); *p; ++p)
    {
        const char c = *p;
        // The format bits combine, and a character passes when one of the enabled classes holds
        // it. An empty text passes with any format.
        const bool ok = ((format & kPStringLowerCase) && c >= 'a' && c <= 'z') ||
                        ((format & kPStringUpperCase) && c >= 'A' && c <= 'Z') ||
                        ((format & kPStringDigits) && c >= '0' && c <= '9') ||
                        ((format & kPStringSpace) && c == ' ');
        if (!ok)
            return false;
    }
    return true;
}
