// Path helpers, file-system-safe names and accent folding of PString.
// Everything here works on bytes and leaves the string unchanged.
#include "PString.h"

#include <cstring>
#include <string>
#include <utility>

namespace
{

bool IsAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The ten characters that file systems refuse, with the look-alike characters
// that stand in for them in names. Stored names rely on these exact bytes.
struct Substitute
{
    char character;
    const char* utf8;
};

constexpr Substitute kSubstitutes[] = {
    {'/', "\xE2\xA7\xB8"},  // U+29F8 big solidus
    {'\\', "\xE2\xA7\xB9"}, // U+29F9 big reverse solidus
    {'"', "\xE2\x80\x9D"},  // U+201D right double quotation mark
    {'*', "\xE2\x81\x8E"},  // U+204E low asterisk
    {':', "\xEA\x9E\x89"},  // U+A789 modifier letter colon
    {'<', "\xEF\xBC\x9C"},  // U+FF1C fullwidth less-than sign
    {'>', "\xEF\xBC\x9E"},  // U+FF1E fullwidth greater-than sign
    {'?', "\xE2\x81\x87"},  // U+2047 double question mark
    {'`', "\xEF\xBD\x80"},  // U+FF40 fullwidth grave accent
    {'|', "\xC7\x80"},      // U+01C0 latin letter dental click
};

const Substitute* FindSubstitute(char c)
{
    for (const Substitute& s : kSubstitutes)
    {
        if (s.character == c)
            return &s;
    }
    return nullptr;
}

enum class Unsafe
{
    Substitute,               // the ten characters become their look-alikes
    SubstituteKeepSeparators, // as above, but '/' and '\' stay for whole paths
    Underscore,               // the ten characters become '_'
};

PString ReplaceUnsafe(const PString& text, Unsafe mode)
{
    const char* p = text.String();
    std::string out;
    out.reserve(static_cast<size_t>(text.Length()) + 16);
    for (; *p != 0; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32)
        {
            out += '_';
            continue;
        }
        const Substitute* s = FindSubstitute(*p);
        if (s == nullptr || (mode == Unsafe::SubstituteKeepSeparators && (c == '/' || c == '\\')))
            out += *p;
        else if (mode == Unsafe::Underscore)
            out += '_';
        else
            out += s->utf8;
    }
    return PString(out.c_str(), static_cast<int>(out.size()));
}

// Lists the characters found as "'a', 'b'" in the order given. Built aside,
// so a caller may pass the tested string itself as `found`.
bool ListUnsafe(const PString& text, const char* characters, PString& found)
{
    PString list;
    for (const char* c = characters; *c != 0; ++c)
    {
        if (std::strchr(text.String(), *c) == nullptr)
            continue;
        if (list.Length() > 0)
            list += ", ";
        const char quoted[4] = {'\'', *c, '\'', 0};
        list += quoted;
    }
    found = std::move(list);
    return found.Length() > 0;
}

// The ASCII letter that a two-byte UTF-8 accented Latin letter folds to, or 0
// when the pair is not in the table.
char FoldedLetter(unsigned char lead, unsigned char second)
{
    if (lead == 0xC3)
    {
        if (second >= 0x80 && second <= 0x85)
            return 'A';
        if (second >= 0x88 && second <= 0x8B)
            return 'E';
        if (second >= 0x8C && second <= 0x8F)
            return 'I';
        if (second >= 0x92 && second <= 0x96)
            return 'O';
        if (second >= 0x99 && second <= 0x9C)
            return 'U';
        if (second >= 0xA0 && second <= 0xA5)
            return 'a';
        if (second >= 0xA8 && second <= 0xAB)
            return 'e';
        if (second >= 0xAC && second <= 0xAF)
            return 'i';
        if (second >= 0xB2 && second <= 0xB6)
            return 'o';
        if (second >= 0xB9 && second <= 0xBC)
            return 'u';
    }
    else if (lead == 0xC5)
    {
        switch (second)
        {
        case 0x90:
            return 'O';
        case 0x91:
            return 'o';
        case 0xB0:
            return 'U';
        case 0xB1:
            return 'u';
        default:
            break;
        }
    }
    return 0;
}

// Takes one folded step from text: an accented pair becomes its letter and
// consumes both bytes, any other byte is taken as it is.
unsigned char NextFolded(const unsigned char*& text, bool& raw)
{
    const char folded = text[0] != 0 ? FoldedLetter(text[0], text[1]) : 0;
    if (folded != 0)
    {
        text += 2;
        raw = false;
        return static_cast<unsigned char>(folded);
    }
    raw = text[0] < 128;
    return *text++;
}

int CompareFolded(const char* a, const char* b, bool caseSensitive)
{
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
    for (;;)
    {
        if (*pa == 0)
            return *pb == 0 ? 0 : -1;
        if (*pb == 0)
            return 1;
        bool rawA = false;
        bool rawB = false;
        unsigned char ca = NextFolded(pa, rawA);
        unsigned char cb = NextFolded(pb, rawB);
        // Folded letters compare as the table gives them, so "é" never meets "E".
        if (!caseSensitive && rawA && rawB)
        {
            if (ca >= 'a' && ca <= 'z')
                ca = static_cast<unsigned char>(ca - 'a' + 'A');
            if (cb >= 'a' && cb <= 'z')
                cb = static_cast<unsigned char>(cb - 'a' + 'A');
        }
        if (ca != cb)
            return ca > cb ? 1 : -1;
    }
}

bool IsDriveName(const char* t, int length)
{
    return length == 2 && t[1] == ':';
}

bool IsTwoBackslashes(const char* t, int length)
{
    return length == 2 && t[0] == '\\' && t[1] == '\\';
}

} // namespace

PString PString::FileSlash()
{
    return PString("/");
}

PString PString::Path() const
{
    const char* t = String();
    const int length = Length();
    const char* cut = std::strrchr(t, '/');
    if (cut == nullptr)
        cut = std::strrchr(t, '\\');
    if (cut != nullptr)
        return PString(t, static_cast<int>(cut - t));
    if (IsDriveName(t, length) || IsTwoBackslashes(t, length))
        return *this;
    return PString();
}

PString PString::Filename() const
{
    const char* t = String();
    const int length = Length();
    const char* cut = std::strrchr(t, '/');
    if (cut == nullptr)
        cut = std::strrchr(t, '\\');
    if (cut != nullptr)
        return PString(cut + 1);
    if (IsDriveName(t, length) || IsTwoBackslashes(t, length))
        return PString();
    return *this;
}

PString PString::Drive() const
{
    const char* t = String();
    if (IsAsciiLetter(static_cast<unsigned char>(t[0])))
    {
        if (t[1] == ':')
            return PString(t, 2);
        return PString("C:");
    }
    if (t[0] == '\\' && t[1] == '\\')
    {
        const char* next = std::strchr(t + 2, '\\');
        if (next == nullptr)
            return *this;
        return PString(t, static_cast<int>(next - t));
    }
    return PString("C:");
}

bool PString::IsAbsolutePath() const
{
    const char c = String()[0];
    return c == '/' || c == '\\';
}

bool PString::IsRootPath() const
{
    const char* t = String();
    if (t[0] == '/' && t[1] == 0)
        return true;
    return IsDriveRoot();
}

bool PString::IsDriveRoot() const
{
    const char* t = String();
    if (!IsAsciiLetter(static_cast<unsigned char>(t[0])) || t[1] != ':')
        return false;
    if (t[2] == 0)
        return true;
    return (t[2] == '/' || t[2] == '\\') && t[3] == 0;
}

bool PString::IsNetworkFolder() const
{
    const char* t = String();
    return (t[0] == '/' && t[1] == '/') || (t[0] == '\\' && t[1] == '\\');
}

bool PString::IsLocalFolder() const
{
    return !IsNetworkFolder();
}

PString PString::ConvertInvalidFileSystemCharactersToUTF8() const
{
    return ReplaceUnsafe(*this, Unsafe::Substitute);
}

PString PString::ConvertInvalidFileSystemCharactersToUTF8ExceptBackslash() const
{
    return ReplaceUnsafe(*this, Unsafe::SubstituteKeepSeparators);
}

PString PString::ConvertUTF8ToInvalidFileSystemCharacters() const
{
    const char* p = String();
    std::string out;
    out.reserve(static_cast<size_t>(Length()));
    while (*p != 0)
    {
        const Substitute* hit = nullptr;
        for (const Substitute& s : kSubstitutes)
        {
            if (std::strncmp(p, s.utf8, std::strlen(s.utf8)) == 0)
            {
                hit = &s;
                break;
            }
        }
        if (hit != nullptr)
        {
            out += hit->character;
            p += std::strlen(hit->utf8);
        }
        else
            out += *p++;
    }
    return PString(out.c_str(), static_cast<int>(out.size()));
}

PString PString::RemoveInvalidFileSystemCharacters() const
{
    return ReplaceUnsafe(*this, Unsafe::Underscore);
}

bool PString::IncludesInvalidFileSystemCharacters(PString& found) const
{
    return ListUnsafe(*this, "/\\:*?\"|<>`", found);
}

bool PString::IncludesInvalidFileSystemCharactersAllowFullPath(PString& found) const
{
    return ListUnsafe(*this, "*?\"|<>`", found);
}

PString PString::RemoveAccents() const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(String());
    std::string out;
    out.reserve(static_cast<size_t>(Length()));
    while (*p != 0)
    {
        bool raw = false;
        out += static_cast<char>(NextFolded(p, raw));
    }
    return PString(out.c_str(), static_cast<int>(out.size()));
}

int PString::FastCompareAccentedCaseSensitive(const char* a, const char* b)
{
    return CompareFolded(a, b, true);
}

int PString::FastCompareAccentedCaseInsensitive(const char* a, const char* b)
{
    return CompareFolded(a, b, false);
}
