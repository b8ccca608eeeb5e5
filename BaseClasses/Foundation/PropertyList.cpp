#include "PropertyList.h"

#include "PBuffer.h"
#include "PFile.h"
#include "UtilityErrors.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

namespace
{

// Lists whose storage could not be allocated read this empty text. Nothing
// writes into it: every write first moves a list to storage of its own.
char g_emptyText[1] = {0};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0. Overlong
// forms, surrogates and values above U+10FFFF are not well formed.
int Utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c == 0xE0)
        length = 3, low = 0xA0;
    else if (c == 0xED)
        length = 3, high = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF)
        length = 3;
    else if (c == 0xF0)
        length = 4, low = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        length = 4;
    else if (c == 0xF4)
        length = 4, high = 0x8F;
    else
        return 0;
    if (end - p < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; i++)
    {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

// Whether the first kPlainTextWindow bytes of a text (fewer when a NUL or
// the end comes first) are well-formed UTF-8. A sequence that begins inside
// the window is checked whole, with the bytes after the window.
bool StartIsUtf8(const char* begin, const char* stop)
{
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* end = reinterpret_cast<const unsigned char*>(stop);
    const unsigned char* window = p + std::min<ptrdiff_t>(PropertyList::kPlainTextWindow, end - p);
    while (p < window && *p != 0)
    {
        int length = Utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

// Which texts count as scrambled: those whose first byte has its top bit
// set and whose first kPlainTextWindow bytes are not well-formed UTF-8.
// A text that begins with a set top bit but is well-formed UTF-8 there (a
// byte order mark, an accented letter) is plain text: unscrambling it would
// turn a readable file into garbage. Scrambled files were made from ASCII,
// so every byte of theirs has the top bit set, and our scramble byte keeps
// them from passing for UTF-8 at their very start: a scrambled "#" is 0xC0,
// which no UTF-8 text holds, a scrambled letter or "_" is a continuation
// byte, which cannot begin one, and a scrambled CR LF is two lead bytes in
// a row. Those are the characters every line of a property list starts with.
bool IsScrambled(const char* begin, const char* end)
{
    return end > begin && (static_cast<unsigned char>(begin[0]) & 0x80) != 0 &&
           !StartIsUtf8(begin, end);
}

// The first bytes of a file must look like text: tabs, line breaks and
// printable ASCII, and well-formed UTF-8 for everything above 0x7F. Bytes 1
// to 8 and bytes that are not UTF-8 mark a file that is no property list.
bool PassesPlainTextTest(const char* begin, const char* end)
{
    for (const char* p = begin; p < end && p < begin + PropertyList::kPlainTextWindow && *p != 0;
         p++)
    {
        if (*p >= 1 && *p <= 8)
            return false;
    }
    return StartIsUtf8(begin, end);
}

void XorBytes(char* data, size_t length, uint8_t value)
{
    for (size_t i = 0; i < length; i++)
        data[i] = static_cast<char>(static_cast<uint8_t>(data[i]) ^ value);
}

char FoldByte(unsigned char c)
{
    if (c == '"')
        return '\'';
    if (c < 0x80)
        return static_cast<char>(c);
    if ((c >= 0xF9 && c <= 0xFC) || c == 0xB5)
        return 'u';
    if (c >= 0xE0 && c <= 0xE6)
        return 'a';
    if (c >= 0xE8 && c <= 0xEB)
        return 'e';
    if (c >= 0xEC && c <= 0xEF)
        return 'i';
    if (c >= 0xF2 && c <= 0xF6)
        return 'o';
    if (c >= 0xC0 && c <= 0xC6)
        return 'A';
    if (c >= 0xC8 && c <= 0xCB)
        return 'E';
    if (c >= 0xCC && c <= 0xCF)
        return 'I';
    if (c >= 0xD2 && c <= 0xD6)
        return 'O';
    if (c >= 0xD9 && c <= 0xDC)
        return 'U';
    return '?';
}

// The text of a quoted value that cannot break its record: a quotation mark
// would end the value early and let the rest of the text pose as further
// properties, a CR or LF would start a new record, and any other control
// byte (a tab too) ends the record's tag line for the database, losing the
// tags after it; so they become a single quote and blanks. A backslash
// directly before the closing quotation mark would protect it from the tag
// reader, which pairs no backslashes, so a value ending in one gets a blank
// after it. Further values are folded as well.
std::string QuotedValueText(const char* text, bool fold)
{
    std::string value(text != nullptr ? text : "");
    if (fold)
        PropertyList::ConvertQuotationMarkToSingleQuote(value.data());
    for (char& c : value)
    {
        if (c == '"')
            c = '\'';
        else if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    if (!value.empty() && value.back() == '\\')
        value += ' ';
    return value;
}

std::string EscapedText(const char* text)
{
    std::string value;
    if (text == nullptr)
        return value;
    value.reserve(std::strlen(text) + 8);
    for (const char* p = text; *p != 0; p++)
    {
        // Our files have always written LF as backslash-r and CR as
        // backslash-n; the reader maps them back the same way round.
        switch (*p)
        {
        case '\n':
            value += "\\r";
            break;
        case '\r':
            value += "\\n";
            break;
        case '"':
            value += "\\\"";
            break;
        case '\\':
            value += "\\\\";
            break;
        default:
            // Other control bytes would end the database's tag line.
            value += static_cast<unsigned char>(*p) < 0x20 ? ' ' : *p;
            break;
        }
    }
    return value;
}

std::string FormatInt(int value)
{
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// Fixed-point text as printf's "%.Nf" gives it in the C locale, whatever
// locale the host process has set (a decimal comma would split the value).
std::string FormatFixed(double value, int precision)
{
    char buffer[400];
    auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
    if (result.ec != std::errc())
        return "0";
    return std::string(buffer, result.ptr);
}

// Leading blanks, an optional sign and digits; anything else ends the
// number, and a text without digits gives 0. Values beyond the 32-bit range
// are clamped.
int ParseInt(const char* p, const char* end)
{
    while (p < end && IsBlank(*p))
        p++;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    int64_t value = 0;
    while (p < end && *p >= '0' && *p <= '9')
    {
        value = value * 10 + (*p++ - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int>(value);
}

float ParseFloat(const char* p, const char* end)
{
    while (p < end && IsBlank(*p))
        p++;
    if (p < end && *p == '+')
        p++;
    float value = 0.0f;
    auto result = std::from_chars(p, end, value);
    if (result.ec != std::errc())
        return 0.0f;
    return value;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// ---- Construction and binding ----

PropertyList::PropertyList()
{
    if (AllocateOwned(kMemoryCapacity))
        m_status = 0;
}

PropertyList::PropertyList(const char* path, bool write, bool pack)
{
    if (!write)
    {
        OpenFile(path);
        return;
    }
    if (!AllocateOwned(kWriteCapacity))
        return;
    m_status = 0;
    m_pack = pack;
    if (path != nullptr)
    {
        m_path = strdup(path);
        m_writeBack = m_path != nullptr;
    }
}

PropertyList::PropertyList(char* begin, char* end)
{
    SetTo(begin, end);
    if (begin != nullptr && end != nullptr && IsScrambled(begin, end))
        XorBytes(begin, static_cast<size_t>(end - begin), kScrambleByte);
    SkipLeadingLines();
}

PropertyList::PropertyList(PropertyList* other, bool copy)
{
    SetTo(other, copy);
}

PropertyList::~PropertyList()
{
    // Close() is how a caller learns the result; here the write can only be
    // attempted.
    if (m_writeBack)
        Close();
    Release();
    std::free(m_path);
    std::free(m_scratch);
}

void PropertyList::Release()
{
    if (m_ownsText)
        delete[] m_text;
    m_text = g_emptyText;
    m_cursor = g_emptyText;
    m_end = nullptr;
    m_capacity = 0;
    m_ownsText = false;
}

bool PropertyList::AllocateOwned(int64_t size)
{
    Release();
    if (size < 1 || size > INT32_MAX)
        return false;
    char* text = new (std::nothrow) char[static_cast<size_t>(size)];
    if (text == nullptr)
        return false;
    text[0] = 0;
    m_text = text;
    m_cursor = text;
    m_capacity = static_cast<int32_t>(size);
    m_ownsText = true;
    return true;
}

void PropertyList::SetTo(char* begin, char* end)
{
    Release();
    std::free(m_path);
    m_path = nullptr;
    std::free(m_scratch);
    m_scratch = nullptr;
    m_scratchSize = 0;
    m_intCache.MakeEmpty();
    m_writeBack = false;
    m_pack = false;
    m_status = 0;
    if (begin == nullptr)
        return;
    m_text = begin;
    m_cursor = begin;
    m_end = end == nullptr ? nullptr : (end < begin ? begin : end);
}

void PropertyList::SetTo(PropertyList* other, bool copy)
{
    if (other == nullptr)
    {
        SetTo(nullptr, nullptr);
        return;
    }
    if (!copy)
    {
        if (other == this)
            return;
        SetTo(other->m_cursor, other->m_end);
        m_text = other->m_text;
        return;
    }
    // Copy first: other may be this list.
    char* from = other->m_cursor;
    char* to = other->m_end != nullptr ? other->m_end : other->GetLineEnd();
    size_t length = static_cast<size_t>(to - from);
    char* line = new (std::nothrow) char[length + 128];
    if (line != nullptr)
    {
        std::memcpy(line, from, length);
        line[length] = 0;
    }
    SetTo(nullptr, nullptr);
    if (line == nullptr)
    {
        m_status = P_ERROR;
        return;
    }
    m_text = line;
    m_cursor = line;
    m_capacity = static_cast<int32_t>(length + 128);
    m_ownsText = true;
}

void PropertyList::Clear()
{
    std::free(m_path);
    m_path = nullptr;
    std::free(m_scratch);
    m_scratch = nullptr;
    m_scratchSize = 0;
    if (m_ownsText)
    {
        m_text[0] = 0;
        m_cursor = m_text;
        m_end = nullptr;
    }
    else
    {
        // Never write into a text we only view.
        AllocateOwned(1);
    }
    m_writeBack = false;
    m_status = 0;
}

int32_t PropertyList::Close()
{
    if (!m_writeBack)
        return 0;
    m_writeBack = false;
    if (m_path == nullptr)
        return 0;
    size_t length = static_cast<size_t>(TextEnd() - m_text);
    if (!m_pack)
        return PFile::SaveFile(m_path, m_text, static_cast<long long>(length)) == 0 ? 0 : P_ERROR;

    // The packed form holds the text with its terminating NUL (a list with a
    // pending write owns its text, which always ends with one).
    if (length + 1 > static_cast<size_t>(INT32_MAX))
        return P_ERROR;
    PBuffer plain(m_text, static_cast<int>(length + 1));
    plain.SetCursor(static_cast<int>(length + 1));
    PBuffer packed;
    if (plain.Zip(packed, static_cast<unsigned int>(PBuffer::kZipMagicLibrary)) != 0)
        return P_ERROR;
    return packed.Save(m_path) == 0 ? 0 : P_ERROR;
}

void PropertyList::OpenFile(const char* path)
{
    Release();
    m_status = P_ERROR;
    if (path == nullptr)
        return;
    m_path = strdup(path);
    PFile file(path, PFile::kReadOnly);
    if (file.InitCheck() != 0 || !file.IsFile())
        return;
    long long size = file.Size();
    if (size < 0 || size > kMaxFileSize)
        return;
    if (!AllocateOwned(size + 1))
        return;
    long long got = 0;
    while (got < size)
    {
        int32_t n = file.Read(m_text + got, static_cast<int>(size - got));
        if (n <= 0)
            break;
        got += n;
    }
    // A file that shrank while we read it is taken as far as it was read.
    m_text[got] = 0;
    size_t length = static_cast<size_t>(got);

    if (length >= 4 && std::memcmp(m_text, "TACD", 4) == 0)
    {
        PBuffer source(m_text, static_cast<int>(length));
        source.SetCursor(4);
        PBuffer unpacked;
        if (unpacked.Unzip(source, true) != 0)
        {
            m_text[0] = 0;
            return;
        }
        int32_t unpackedSize = unpacked.Capacity();
        char* text = new (std::nothrow) char[static_cast<size_t>(unpackedSize) + 1];
        if (text == nullptr)
        {
            m_text[0] = 0;
            return;
        }
        if (unpackedSize > 0)
            std::memcpy(text, unpacked.Data(), static_cast<size_t>(unpackedSize));
        // The packed text ends with its NUL; one of our own ends it whatever
        // the file holds.
        text[unpackedSize] = 0;
        delete[] m_text;
        m_text = text;
        m_cursor = text;
        m_capacity = unpackedSize + 1;
        length = static_cast<size_t>(unpackedSize);
    }

    // Scrambled texts hold no NUL, so the text up to its first NUL is all
    // there is to unscramble.
    length = strnlen(m_text, length);
    if (IsScrambled(m_text, m_text + length))
        XorBytes(m_text, length, kScrambleByte);
    if (!PassesPlainTextTest(m_text, m_text + length))
    {
        m_text[0] = 0;
        return;
    }
    // Editors may put a UTF-8 byte order mark before the first line.
    if (length >= 3 && std::memcmp(m_text, "\xEF\xBB\xBF", 3) == 0)
        m_cursor = m_text + 3;
    m_status = 0;
    SkipLeadingLines();
}

void PropertyList::SkipLeadingLines()
{
    while (!AtStop(m_cursor) && (*m_cursor == '#' || *m_cursor == '\r' || *m_cursor == '\n'))
    {
        if (SkipLine() != 0)
            break;
    }
}

// ---- Moving through the text ----

char* PropertyList::TextEnd() const
{
    if (m_end != nullptr)
        return m_end;
    return m_cursor + std::strlen(m_cursor);
}

int32_t PropertyList::SkipLine()
{
    char* p = GetLineEnd();
    if (AtStop(p))
    {
        m_cursor = p;
        return -1;
    }
    // CR, LF, CR LF and LF CR are each one break.
    for (;;)
    {
        char first = *p++;
        if (!AtStop(p) && (*p == '\r' || *p == '\n') && *p != first)
            p++;
        if (AtStop(p) || *p != '#')
            break;
        while (!AtLineStop(p))
            p++;
        if (AtStop(p))
            break;
    }
    m_cursor = p;
    return 0;
}

char* PropertyList::GetLineEnd() const
{
    char* p = m_cursor;
    while (!AtLineStop(p))
        p++;
    return p;
}

// ---- Scanning ----

char* PropertyList::LocateName(const char* name, int offset)
{
    char* p = m_cursor;
    for (int i = 0; i < offset && !AtStop(p); i++)
        p++;
    char* value = nullptr;
    return LocateNameImpl(name, p, true, &value);
}

char* PropertyList::LocateNameImpl(const char* name, char* from, bool allowUnderscore, char** value)
{
    if (name == nullptr || *name == 0)
        return nullptr;
    size_t length = std::strlen(name);
    auto matches = [&](char* at)
    {
        for (size_t i = 0; i < length; i++)
        {
            if (AtStop(at + i) || at[i] != name[i])
                return false;
        }
        return !AtStop(at + length) && at[length] == '=';
    };

    char* p = from;
    for (;;)
    {
        if (AtLineStop(p))
            return nullptr;
        while (!AtStop(p) && IsBlank(*p))
            p++;
        if (AtLineStop(p))
            return nullptr;
        auto before = p == m_cursor ? 0 : static_cast<unsigned char>(p[-1]);
        if (p == m_cursor || before == '_' || before == ';' || before < '!' || before >= 0x80)
        {
            if (matches(p))
            {
                *value = p + length + 1;
                return p;
            }
            if (allowUnderscore && *p == '_' && matches(p + 1))
            {
                *value = p + length + 2;
                return p;
            }
        }
        char* end = FindEndOfProperty(p);
        if (end == nullptr || AtStop(end) || *end != ';')
            return nullptr;
        p = end + 1;
    }
}

char* PropertyList::SkipQuoted(char* p) const
{
    // A backslash makes the next character part of the string. A string
    // never runs past its line: our writers keep line breaks out of values.
    char* q = p + 1;
    while (!AtLineStop(q) && *q != '"')
    {
        if (*q == '\\' && !AtLineStop(q + 1))
            q += 2;
        else
            q++;
    }
    return q;
}

char* PropertyList::FindEndOfProperty(char* at)
{
    if (at == nullptr)
        return nullptr;
    char* p = at;
    while (!AtStop(p) && IsNameChar(*p))
        p++;
    if (AtStop(p) || *p == ';')
        return p;
    while (!AtStop(p) && IsBlank(*p))
        p++;
    if (AtStop(p) || *p == ';')
        return p;
    if (*p != '=')
        return nullptr;
    p++;
    for (;;)
    {
        if (AtStop(p) || *p == ';')
            return p;
        if (IsBlank(*p))
        {
            p++;
            continue;
        }
        if (*p == '"' || *p == '{')
        {
            p = *p == '"' ? SkipQuoted(p) : FindClosingBracket(p);
            if (AtLineStop(p))
                return p;
            p++;
            while (!AtStop(p) && IsBlank(*p))
                p++;
            if (AtLineStop(p) || *p == ';')
                return p;
            p++; // the separator before the next value
            continue;
        }
        while (!AtLineStop(p) && *p != ';')
            p++;
        return p;
    }
}

char* PropertyList::FindEndOfTag(char* at)
{
    if (at == nullptr)
        return nullptr;
    char* p = at;
    while (!AtStop(p) && IsNameChar(*p))
        p++;
    if (AtStop(p) || *p == ';')
        return p;
    while (!AtStop(p) && IsBlank(*p))
        p++;
    if (AtStop(p) || *p == ';')
        return p;
    if (*p != '=')
        return nullptr;
    p++;
    while (!AtStop(p) && IsBlank(*p))
        p++;
    if (AtStop(p) || *p == ';')
        return p;
    if (*p == '"' || *p == '{')
    {
        p = *p == '"' ? SkipQuoted(p) : FindClosingBracket(p);
        if (AtLineStop(p))
            return p;
        p++;
        while (!AtStop(p) && IsBlank(*p))
            p++;
        return p;
    }
    while (!AtLineStop(p) && *p != ';')
        p++;
    return p;
}

char* PropertyList::FindClosingBracket(char* at)
{
    if (at == nullptr)
        return nullptr;
    char* p = at;
    if (!AtStop(p) && *p == '{')
        p++;
    int depth = 1;
    while (!AtLineStop(p))
    {
        if (*p == '"')
        {
            p = SkipQuoted(p);
            if (AtLineStop(p))
                return p;
        }
        else if (*p == '{')
        {
            depth++;
        }
        else if (*p == '}' && --depth == 0)
        {
            return p;
        }
        p++;
    }
    return p;
}

char* PropertyList::LookForNextChar(char* text, char c)
{
    if (text == nullptr)
        return nullptr;
    char* p = text;
    while (!AtStop(p) && *p != c)
    {
        if (*p == '"')
        {
            char* q = SkipQuoted(p);
            if (AtStop(q))
                return q;
            p = *q == '"' ? q + 1 : q;
            continue;
        }
        p++;
    }
    return p;
}

// ---- Reading ----

bool PropertyList::ParseValue(char* p, bool semicolonEndsOpenQuote, ValueSpan& value,
                              char** next) const
{
    *next = nullptr;
    if (AtLineStop(p))
    {
        value.begin = value.end = p;
        return true;
    }
    if (*p == '"')
    {
        char* close = SkipQuoted(p);
        value.begin = p + 1;
        if (AtLineStop(close))
        {
            // Never closed: the value runs to the end of the line, or for
            // the PString reader to the first ";".
            value.end = close;
            if (semicolonEndsOpenQuote)
            {
                for (char* q = value.begin; q < close; q++)
                {
                    if (*q == ';')
                    {
                        value.end = q;
                        break;
                    }
                }
            }
            return true;
        }
        value.end = close;
        char* s = close + 1;
        while (!AtLineStop(s) && *s != ',' && *s != ';')
        {
            if (*s == '"')
            {
                s = SkipQuoted(s);
                if (AtLineStop(s))
                    break;
            }
            s++;
        }
        if (!AtLineStop(s) && *s == ',')
            *next = s + 1;
        return true;
    }
    char* q = p;
    while (!AtLineStop(q) && *q != ',' && *q != ';')
        q++;
    value.begin = p;
    value.end = q;
    if (!AtLineStop(q) && *q == ',')
        *next = q + 1;
    return true;
}

bool PropertyList::FindValue(const char* name, int index, bool semicolonEndsOpenQuote,
                             ValueSpan& value)
{
    if (index < 0)
        index = 0;
    char* from = m_cursor;
    for (;;)
    {
        char* start = nullptr;
        char* property = LocateNameImpl(name, from, true, &start);
        if (property == nullptr)
            return false;
        char* p = start;
        for (;;)
        {
            char* next = nullptr;
            ParseValue(p, semicolonEndsOpenQuote, value, &next);
            if (index == 0)
                return true;
            index--;
            if (next == nullptr)
                break;
            p = next;
        }
        // The list goes on with the next property of the same name.
        char* end = FindEndOfProperty(property);
        if (end == nullptr || AtStop(end) || *end != ';')
            return false;
        from = end + 1;
    }
}

bool PropertyList::FindSimpleValue(const char* name, int index, ValueSpan& value)
{
    char* p = nullptr;
    if (LocateNameImpl(name, m_cursor, true, &p) == nullptr)
        return false;
    if (index < 0)
        index = 0;
    for (int i = 0;; i++)
    {
        char* q = p;
        while (!AtLineStop(q) && *q != ',' && *q != ';')
            q++;
        if (i == index)
        {
            value.begin = p;
            value.end = q;
            return true;
        }
        if (AtLineStop(q) || *q != ',')
            return false;
        p = q + 1;
    }
}

int32_t PropertyList::GetString(const char* name, char* out, int32_t outSize, int index)
{
    if (out == nullptr || outSize <= 0)
        return P_ERROR;
    ValueSpan value;
    if (!FindValue(name, index, false, value))
        return P_ERROR;
    size_t length = static_cast<size_t>(value.end - value.begin);
    if (length + 1 > static_cast<size_t>(outSize))
        return P_ERROR;
    std::memcpy(out, value.begin, length);
    out[length] = 0;
    return 0;
}

int32_t PropertyList::GetString(const char* name, PString& out, int index)
{
    ValueSpan value;
    if (!FindValue(name, index, true, value))
    {
        out = "";
        return P_ERROR;
    }
    out.SetText(value.begin, static_cast<int>(value.end - value.begin));
    return 0;
}

namespace
{

// A value's bytes with their escape sequences undone, in a buffer of their
// own: the value's length comes from the file, so a refusal is reported
// (null) rather than thrown.
std::unique_ptr<char[]> UnescapedCopy(const char* begin, const char* end)
{
    const size_t length = static_cast<size_t>(end - begin);
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (text == nullptr)
        return nullptr;
    std::memcpy(text.get(), begin, length);
    text[length] = 0;
    PropertyList::RemoveEscapeSequences(text.get());
    return text;
}

} // namespace

int32_t PropertyList::GetStringWithEscapeSequenceConversion(const char* name, char* out,
                                                            int32_t outSize, int index)
{
    if (out == nullptr || outSize <= 0)
        return P_ERROR;
    ValueSpan value;
    if (!FindValue(name, index, false, value))
        return P_ERROR;
    const std::unique_ptr<char[]> text = UnescapedCopy(value.begin, value.end);
    if (text == nullptr)
        return P_ERROR;
    size_t length = std::strlen(text.get());
    if (length + 1 > static_cast<size_t>(outSize))
        return P_ERROR;
    std::memcpy(out, text.get(), length + 1);
    return 0;
}

int32_t PropertyList::GetStringWithEscapeSequenceConversion(const char* name, PString& out,
                                                            int index)
{
    ValueSpan value;
    if (!FindValue(name, index, false, value))
    {
        out = "";
        return P_ERROR;
    }
    const std::unique_ptr<char[]> text = UnescapedCopy(value.begin, value.end);
    if (text == nullptr)
        return P_ERROR;
    out = text.get();
    return 0;
}

PropertyList::Int32Info* PropertyList::AddInt32Cache(const char* name)
{
    char* p = nullptr;
    if (LocateNameImpl(name, m_cursor, true, &p) == nullptr)
        return nullptr;
    auto* info = new (std::nothrow) Int32Info;
    if (info == nullptr)
        return nullptr;
    info->name = name;
    for (;;)
    {
        char* q = p;
        while (!AtLineStop(q) && *q != ',' && *q != ';')
            q++;
        info->values.AddItem(ParseInt(p, q));
        if (AtLineStop(q) || *q != ',')
            break;
        p = q + 1;
    }
    m_intCache.AddItem(info);
    return info;
}

int32_t PropertyList::GetInt32(const char* name, int* out, int index)
{
    if (name == nullptr || out == nullptr)
        return P_ERROR;
    Int32Info* info = nullptr;
    for (int i = 0; i < m_intCache.CountItems(); i++)
    {
        Int32Info* entry = m_intCache.ItemAtFast(i);
        if (std::strcmp(entry->name.String(), name) == 0)
        {
            info = entry;
            break;
        }
    }
    if (info == nullptr)
        info = AddInt32Cache(name);
    if (info == nullptr || index >= info->values.CountItems())
        return P_ERROR;
    *out = info->values.ItemAt(index < 0 ? 0 : index);
    return 0;
}

int32_t PropertyList::GetFloat(const char* name, float* out, int index)
{
    if (out == nullptr)
        return P_ERROR;
    ValueSpan value;
    if (!FindSimpleValue(name, index, value))
        return P_ERROR;
    *out = ParseFloat(value.begin, value.end);
    return 0;
}

int32_t PropertyList::GetData(const char* name, void** out, int* length, int index)
{
    if (out == nullptr)
        return P_ERROR;
    ValueSpan value;
    if (!FindSimpleValue(name, index, value))
        return P_ERROR;
    char* begin = value.begin;
    char* end = value.end;
    if (begin < end && *begin == '"')
    {
        begin++;
        for (char* q = begin; q < end; q++)
        {
            if (*q == '"')
            {
                end = q;
                break;
            }
        }
    }
    size_t digits = static_cast<size_t>(end - begin);
    if (digits % 2 != 0)
        return P_ERROR;
    size_t count = digits / 2;
    if (count + 1 > static_cast<size_t>(m_scratchSize))
    {
        auto* scratch = static_cast<char*>(std::malloc(count + 1));
        if (scratch == nullptr)
            return P_ERROR;
        std::free(m_scratch);
        m_scratch = scratch;
        m_scratchSize = static_cast<int32_t>(count + 1);
    }
    // Decode in a first pass that only checks, so that a bad digit leaves the
    // previous contents alone.
    for (size_t i = 0; i < digits; i++)
    {
        if (HexDigit(begin[i]) < 0)
            return P_ERROR;
    }
    for (size_t i = 0; i < count; i++)
        m_scratch[i] = static_cast<char>(HexDigit(begin[2 * i]) * 16 + HexDigit(begin[2 * i + 1]));
    m_scratch[count] = 0;
    *out = m_scratch;
    if (length != nullptr)
        *length = static_cast<int>(count);
    return 0;
}

int32_t PropertyList::GetSubList(const char* name, PropertyList* out, int index)
{
    if (out == nullptr || out == this)
        return P_ERROR;
    char* p = nullptr;
    if (LocateNameImpl(name, m_cursor, false, &p) == nullptr)
        return P_ERROR;
    if (index < 0)
        index = 0;
    for (int i = 0;; i++)
    {
        while (!AtStop(p) && IsBlank(*p))
            p++;
        if (AtStop(p) || *p != '{')
            return P_ERROR;
        char* close = FindClosingBracket(p);
        if (close == nullptr || AtLineStop(close))
            return P_ERROR;
        if (i == index)
        {
            out->SetTo(p + 1, close);
            return 0;
        }
        p = close + 1;
        while (!AtStop(p) && IsBlank(*p))
            p++;
        if (AtStop(p) || *p != ',')
            return P_ERROR;
        p++;
    }
}

// ---- Writing ----

bool PropertyList::MakeRoom(int64_t extra)
{
    char* end = TextEnd();
    int64_t used = end - m_text;
    int64_t need = used + extra + 1;
    if (m_ownsText && m_end == nullptr && m_capacity >= need)
        return true;
    if (need > static_cast<int64_t>(INT32_MAX) - kGrowthRoom)
        return false;
    int64_t size = need + kGrowthRoom;
    char* text = new (std::nothrow) char[static_cast<size_t>(size)];
    if (text == nullptr)
        return false;
    std::memcpy(text, m_text, static_cast<size_t>(used));
    text[used] = 0;
    ptrdiff_t cursor = m_cursor - m_text;
    if (m_ownsText)
        delete[] m_text;
    m_text = text;
    m_cursor = text + cursor;
    m_end = nullptr;
    m_capacity = static_cast<int32_t>(size);
    m_ownsText = true;
    return true;
}

int32_t PropertyList::realloc_buffer(int32_t size)
{
    int64_t used = TextEnd() - m_text;
    int64_t extra = size - used - 1;
    if (m_ownsText && m_end == nullptr && m_capacity >= size)
        return 0;
    return MakeRoom(extra > 0 ? extra : 0) ? 0 : P_ERROR;
}

bool PropertyList::InsertAt(char* at, const char* text, size_t length)
{
    std::memmove(at + length, at, std::strlen(at) + 1);
    std::memcpy(at, text, length);
    return true;
}

int32_t PropertyList::AddValue(const char* nameText, const char* first, size_t firstLength,
                               const char* further, size_t furtherLength, int64_t reserve)
{
    if (nameText == nullptr || *nameText == 0)
        return P_ERROR;
    // The name may lie in this list's own text, which MakeRoom can move.
    std::string nameCopy(nameText);
    const char* name = nameCopy.c_str();
    size_t nameLength = nameCopy.size();
    size_t valueLength = firstLength > furtherLength ? firstLength : furtherLength;
    if (!MakeRoom(static_cast<int64_t>(nameLength + valueLength) + reserve))
        return P_ERROR;
    char* start = nullptr;
    char* property = LocateNameImpl(name, m_cursor, true, &start);
    if (property != nullptr)
    {
        char* end = FindEndOfProperty(property);
        if (end != nullptr)
        {
            InsertAt(end, further, furtherLength);
            return 0;
        }
    }
    char* end = TextEnd();
    std::memcpy(end, name, nameLength);
    end += nameLength;
    *end++ = '=';
    std::memcpy(end, first, firstLength);
    end += firstLength;
    *end++ = ';';
    *end++ = ' ';
    *end = 0;
    return 0;
}

int32_t PropertyList::AddQuoted(const char* name, const char* firstText, const char* furtherText)
{
    std::string first = std::string("\"") + firstText + "\"";
    std::string further = std::string(",\"") + furtherText + "\"";
    return AddValue(name, first.data(), first.size(), further.data(), further.size(), 32);
}

int32_t PropertyList::AddInt32(const char* name, int value)
{
    std::string text = FormatInt(value);
    std::string further = "," + text;
    return AddValue(name, text.data(), text.size(), further.data(), further.size(), 32);
}

int32_t PropertyList::AddFloat(const char* name, float value)
{
    std::string text = FormatFixed(value, 3);
    std::string further = "," + text;
    return AddValue(name, text.data(), text.size(), further.data(), further.size(), 32);
}

int32_t PropertyList::AddString(const char* name, const char* text)
{
    return AddQuoted(name, QuotedValueText(text, false).c_str(),
                     QuotedValueText(text, true).c_str());
}

int32_t PropertyList::AddStringWithEscapeSequenceConversion(const char* name, const char* text)
{
    std::string escaped = EscapedText(text);
    std::string folded = escaped;
    ConvertQuotationMarkToSingleQuote(folded.data());
    return AddQuoted(name, escaped.c_str(), folded.c_str());
}

int32_t PropertyList::AddDate(const char* name, int type)
{
    time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    char text[64];
    int year = local.tm_year + 1900;
    int month = local.tm_mon + 1;
    switch (type)
    {
    case 0:
        snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, local.tm_mday);
        break;
    case 1:
        snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d", year, month, local.tm_mday,
                 local.tm_hour, local.tm_min);
        break;
    case 3:
        snprintf(text, sizeof(text), "%02d:%02d", local.tm_hour, local.tm_min);
        break;
    case 4:
        snprintf(text, sizeof(text), "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        break;
    default:
        snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", year, month, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec);
        break;
    }
    return AddQuoted(name, text, text);
}

int32_t PropertyList::AddSubList(const char* name, PropertyList* other)
{
    if (other == nullptr)
        return P_ERROR;
    // Only the other list's current line: a line break inside the braces
    // would split this record in two.
    std::string text(other->m_cursor, other->GetLineEnd());
    std::string first = "{" + text + "}";
    std::string further = ",{" + text + "}";
    return AddValue(name, first.data(), first.size(), further.data(), further.size(), 32);
}

int32_t PropertyList::AddData(const char* name, const void* bytes, int count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (bytes != nullptr && count > 0)
    {
        text.reserve(static_cast<size_t>(count) * 2);
        const auto* data = static_cast<const unsigned char*>(bytes);
        for (int i = 0; i < count; i++)
        {
            text += kDigits[data[i] >> 4];
            text += kDigits[data[i] & 15];
        }
    }
    std::string further = "," + text;
    return AddValue(name, text.data(), text.size(), further.data(), further.size(), 8);
}

int32_t PropertyList::AddRawText(const char* text)
{
    if (text == nullptr)
        return 0;
    std::string copy(text); // text may lie in the storage that MakeRoom moves
    if (!MakeRoom(static_cast<int64_t>(copy.size())))
        return P_ERROR;
    std::memcpy(TextEnd(), copy.c_str(), copy.size() + 1);
    return 0;
}

int32_t PropertyList::AddNewline()
{
    if (!MakeRoom(2))
        return P_ERROR;
    char* end = TextEnd();
    std::memcpy(end, "\r\n", 3);
    m_cursor = end + 2;
    return 0;
}

int32_t PropertyList::AddComment(const char* text)
{
    // A line break in the text would turn the rest of it into a record.
    std::string line = "#";
    line += text != nullptr ? text : "";
    for (size_t i = 1; i < line.size(); i++)
    {
        if (line[i] == '\r' || line[i] == '\n')
            line[i] = ' ';
    }
    line += "\r\n";
    if (!MakeRoom(static_cast<int64_t>(line.size())))
        return P_ERROR;
    // Properties already on the current line stay on it, after the comment.
    InsertAt(m_cursor, line.data(), line.size());
    m_cursor += line.size();
    return 0;
}

int32_t PropertyList::RemoveName(const char* name)
{
    if (!MakeRoom(0))
        return P_ERROR;
    char* value = nullptr;
    char* property = LocateNameImpl(name, m_cursor, true, &value);
    if (property == nullptr)
        return P_ERROR;
    char* end = FindEndOfProperty(property);
    if (end == nullptr)
        return P_ERROR;
    if (!AtStop(end) && *end == ';')
        end++;
    char* start = property;
    while (start > m_cursor && IsBlank(start[-1]))
        start--;
    std::memmove(start, end, std::strlen(end) + 1);
    return 0;
}

void PropertyList::Cypher()
{
    for (char* p = m_text; !AtStop(p); p++)
        *p = static_cast<char>(static_cast<uint8_t>(*p) ^ kScrambleByte);
}

int32_t PropertyList::AddEscapeSequences(const char* in, char* out, int32_t outSize)
{
    if (out == nullptr || outSize <= 0)
        return P_ERROR;
    std::string escaped = EscapedText(in);
    if (escaped.size() + 1 > static_cast<size_t>(outSize))
        return P_ERROR;
    std::memcpy(out, escaped.c_str(), escaped.size() + 1);
    return static_cast<int32_t>(escaped.size());
}

void PropertyList::RemoveEscapeSequences(char* text)
{
    if (text == nullptr)
        return;
    char* r = text;
    char* w = text;
    while (*r != 0)
    {
        if (*r != '\\' || r[1] == 0)
        {
            *w++ = *r++;
            continue;
        }
        switch (r[1])
        {
        case '"':
        case '\\':
        // Further values are folded after escaping, which turns an escaped
        // quotation mark into backslash and single quote.
        case '\'':
            *w++ = r[1];
            r += 2;
            break;
        case 'r':
            *w++ = '\n';
            r += 2;
            break;
        case 'n':
            *w++ = '\r';
            r += 2;
            break;
        default:
            *w++ = *r++;
            break;
        }
    }
    *w = 0;
}

void PropertyList::ConvertQuotationMarkToSingleQuote(char* text)
{
    if (text == nullptr)
        return;
    for (char* p = text; *p != 0; p++)
    {
        // A backslash and the character after it go together; the character
        // is folded all the same.
        if (*p == '\\')
        {
            p++;
            if (*p == 0)
                break;
        }
        *p = FoldByte(static_cast<unsigned char>(*p));
    }
}

void PropertyList::ProcessData(char* data, int length)
{
    if (data == nullptr || length <= 0)
        return;
    XorBytes(data, static_cast<size_t>(length), kProcessDataByte);
}
