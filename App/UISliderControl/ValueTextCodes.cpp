#include "ValueTextCodes.h"

#include "NoteNameTables.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <strings.h>

namespace
{

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Numbers are written in the "C" locale whatever the host set, so a comma
// locale never changes a label.
class CLocaleScope
{
public:
    CLocaleScope() : m_old(CLocale() != nullptr ? uselocale(CLocale()) : nullptr) {}
    ~CLocaleScope()
    {
        if (m_old != nullptr)
            uselocale(m_old);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_old;
};

// Truncation toward zero that saturates instead of overflowing (NaN is 0).
int32_t TruncateToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The truncated value reduced to its low 16 bits, read as signed.
int16_t Truncate16(float v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt32(v))));
}

// One argument of a formatting call.
struct FormatArg
{
    enum Kind : uint8_t
    {
        kInt,
        kDouble,
        kString,
    };
    Kind kind = kDouble;
    int32_t i = 0;
    double d = 0;
    const char* s = nullptr;
};

FormatArg IntArg(int32_t v)
{
    FormatArg a;
    a.kind = FormatArg::kInt;
    a.i = v;
    return a;
}
FormatArg DoubleArg(double v)
{
    FormatArg a;
    a.kind = FormatArg::kDouble;
    a.d = v;
    return a;
}
FormatArg StringArg(const char* v)
{
    FormatArg a;
    a.kind = FormatArg::kString;
    a.s = v != nullptr ? v : "";
    return a;
}

// The format as the rewriting made it: the caller's text with up to two code
// occurrences replaced, read piece by piece, so no scratch copy limits the
// length of a format.
class FormatReader
{
public:
    explicit FormatReader(const char* format) { Add(format, std::strlen(format)); }

    // Replaces the code at offset (of the caller's text, given in increasing
    // order) by replacement.
    void Replace(size_t offset, size_t length, const char* replacement)
    {
        Piece& last = m_pieces[m_count - 1];
        const char* base = last.text;
        const size_t rest = last.length;
        const size_t at = offset - static_cast<size_t>(base - m_origin);
        if (at + length > rest)
            return;
        last.length = at;
        Add(replacement, std::strlen(replacement));
        Add(base + at + length, rest - at - length);
    }

    bool AtEnd()
    {
        Skip();
        return m_index >= m_count;
    }
    char Peek()
    {
        Skip();
        return m_index < m_count ? m_pieces[m_index].text[m_offset] : 0;
    }
    void Next()
    {
        Skip();
        if (m_index < m_count)
            ++m_offset;
    }

private:
    struct Piece
    {
        const char* text;
        size_t length;
    };
    void Add(const char* text, size_t length)
    {
        if (m_count == 0)
            m_origin = text;
        if (m_count < kMaxPieces)
            m_pieces[m_count++] = Piece{text, length};
    }
    void Skip()
    {
        while (m_index < m_count && m_offset >= m_pieces[m_index].length)
        {
            ++m_index;
            m_offset = 0;
        }
    }

    static constexpr int kMaxPieces = 5;
    Piece m_pieces[kMaxPieces] = {};
    int m_count = 0;
    int m_index = 0;
    size_t m_offset = 0;
    const char* m_origin = nullptr;
};

// Output bounded by its size; always zero-terminated.
class Output
{
public:
    Output(char* out, size_t size) : m_out(out), m_size(size)
    {
        if (m_size > 0)
            m_out[0] = 0;
    }
    void Put(char c)
    {
        if (m_length + 1 < m_size)
        {
            m_out[m_length++] = c;
            m_out[m_length] = 0;
        }
    }
    // Room for snprintf: the pointer and the size left, terminator included.
    char* Tail() { return m_out + m_length; }
    size_t Room() const { return m_size > m_length ? m_size - m_length : 0; }
    void Advance(int written)
    {
        if (written <= 0)
            return;
        const size_t room = Room();
        m_length += room == 0 ? 0 : (static_cast<size_t>(written) < room ? written : room - 1);
    }
    int Length() const { return static_cast<int>(m_length); }

private:
    char* m_out;
    size_t m_size;
    size_t m_length = 0;
};

// Caps width and precision digits: a label never needs more, and a huge
// number would make snprintf fail or allocate.
constexpr int kMaxFieldWidth = 512;

// Formats like snprintf, but every conversion is checked against the
// argument it would read: numbers are converted to the conversion's type,
// a conversion without an argument or one that would read a pointer of
// another kind (%s given a number, %S, %p, %n) writes nothing, and '*' or
// '$' in a conversion writes nothing. So no format can read or write memory
// it does not own.
void SafeFormat(Output& out, FormatReader& format, const FormatArg* args, int argCount)
{
    int next = 0;
    while (!format.AtEnd())
    {
        const char c = format.Peek();
        format.Next();
        if (c != '%')
        {
            out.Put(c);
            continue;
        }
        // The conversion is rebuilt in piece: flags, width, precision,
        // length, conversion.
        char piece[48];
        int n = 0;
        piece[n++] = '%';
        bool unsafe = false;
        while (!format.AtEnd() && std::strchr("-+ #0'", format.Peek()) != nullptr)
        {
            if (n < 8)
                piece[n++] = format.Peek();
            format.Next();
        }
        long width = -1;
        long precision = -1;
        bool dot = false;
        while (!format.AtEnd())
        {
            const char d = format.Peek();
            if (d >= '0' && d <= '9')
            {
                long& field = dot ? precision : width;
                field = field < 0 ? 0 : field;
                if (field <= kMaxFieldWidth)
                    field = field * 10 + (d - '0');
            }
            else if (d == '.')
                dot = true;
            else if (d == '*' || d == '$')
                unsafe = true;
            else
                break;
            format.Next();
        }
        if (width >= 0)
            n += std::snprintf(piece + n, sizeof(piece) - n, "%ld",
                               width > kMaxFieldWidth ? long(kMaxFieldWidth) : width);
        if (dot)
            n += std::snprintf(piece + n, sizeof(piece) - n, ".%ld",
                               precision > kMaxFieldWidth ? long(kMaxFieldWidth)
                                                          : (precision < 0 ? 0 : precision));
        char length[4] = {};
        int lengthCount = 0;
        while (!format.AtEnd() && std::strchr("hlLqjzt", format.Peek()) != nullptr)
        {
            if (lengthCount < 3)
                length[lengthCount++] = format.Peek();
            format.Next();
        }
        if (format.AtEnd())
            break; // an unfinished conversion at the end writes nothing
        const char conversion = format.Peek();
        format.Next();
        if (conversion == '%')
        {
            out.Put('%');
            continue;
        }
        if (std::strchr("diouxXcfFeEgGaAspnmSC", conversion) == nullptr)
        {
            // An unknown conversion stands as written (flags and digits as
            // rebuilt), as printf leaves it.
            for (int i = 0; i < n; i++)
                out.Put(piece[i]);
            for (int i = 0; i < lengthCount; i++)
                out.Put(length[i]);
            out.Put(conversion);
            continue;
        }
        if (conversion == 'm')
            continue; // reads no argument
        const FormatArg* arg = next < argCount ? &args[next] : nullptr;
        ++next;
        if (arg == nullptr || unsafe)
            continue;
        const bool longLength = length[0] == 'l' || length[0] == 'q' || length[0] == 'j' ||
                                length[0] == 'z' || length[0] == 't';
        switch (conversion)
        {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        {
            if (arg->kind == FormatArg::kString)
                break;
            const int32_t v = arg->kind == FormatArg::kInt ? arg->i : TruncateToInt32(arg->d);
            const bool isSigned = conversion == 'd' || conversion == 'i';
            long long s = v;
            unsigned long long u = static_cast<uint32_t>(v);
            if (!longLength && length[0] == 'h' && length[1] == 'h')
            {
                s = static_cast<signed char>(v);
                u = static_cast<unsigned char>(v);
            }
            else if (!longLength && length[0] == 'h')
            {
                s = static_cast<short>(v);
                u = static_cast<unsigned short>(v);
            }
            else if (longLength)
                u = static_cast<unsigned long long>(static_cast<long long>(v));
            piece[n] = 'l';
            piece[n + 1] = 'l';
            piece[n + 2] = conversion;
            piece[n + 3] = 0;
            if (isSigned)
                out.Advance(std::snprintf(out.Tail(), out.Room(), piece, s));
            else
                out.Advance(std::snprintf(out.Tail(), out.Room(), piece, u));
            break;
        }
        case 'c':
        {
            if (arg->kind == FormatArg::kString)
                break;
            const int32_t v = arg->kind == FormatArg::kInt ? arg->i : TruncateToInt32(arg->d);
            // A zero byte would end the text early.
            if ((v & 0xFF) == 0)
                break;
            piece[n] = 'c';
            piece[n + 1] = 0;
            out.Advance(std::snprintf(out.Tail(), out.Room(), piece, v));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
        {
            if (arg->kind == FormatArg::kString)
                break;
            const double v = arg->kind == FormatArg::kInt ? double(arg->i) : arg->d;
            piece[n] = conversion;
            piece[n + 1] = 0;
            out.Advance(std::snprintf(out.Tail(), out.Room(), piece, v));
            break;
        }
        case 's':
            if (arg->kind != FormatArg::kString || longLength)
                break;
            piece[n] = 's';
            piece[n + 1] = 0;
            out.Advance(std::snprintf(out.Tail(), out.Room(), piece, arg->s));
            break;
        default:
            break; // %S, %C, %p, %n: never
        }
    }
}

int Format(char* out, size_t size, FormatReader& format, const FormatArg* args, int count)
{
    Output o(out, size);
    CLocaleScope cLocale;
    SafeFormat(o, format, args, count);
    return o.Length();
}

// Offset of the first occurrence of code in text, or -1. A code's '%'
// that follows an odd run of '%' is an escaped percent sign followed by
// plain text ("%%s" prints "%s"), so it is no code: slider names reach the
// formats with their '%' doubled.
long Find(const char* text, const char* code, size_t from = 0)
{
    const char* at = std::strstr(text + from, code);
    while (at != nullptr && code[0] == '%')
    {
        const size_t position = static_cast<size_t>(at - text);
        size_t run = 0;
        while (run < position && text[position - 1 - run] == '%')
            run++;
        if (run % 2 == 0)
            break;
        at = std::strstr(at + 1, code);
    }
    return at != nullptr ? at - text : -1;
}

bool Contains(const char* text, const char* code)
{
    return Find(text, code) >= 0;
}

// Replaces the first (and with two, also the second) occurrence of code.
void ReplaceOccurrences(FormatReader& reader, const char* format, const char* code,
                        const char* replacement, int count)
{
    const size_t codeLength = std::strlen(code);
    size_t from = 0;
    for (int i = 0; i < count; i++)
    {
        const long at = Find(format, code, from);
        if (at < 0)
            return;
        reader.Replace(static_cast<size_t>(at), codeLength, replacement);
        from = static_cast<size_t>(at) + codeLength;
    }
}

const char* NoteName(float value)
{
    return MIDINoteToString[TruncateToInt32(value) & 0x7F];
}

// The minus sign and the infinity sign U+221E.
constexpr const char* kMinusInfinity = "-\xE2\x88\x9E";

bool IsSilentDecibels(float value)
{
    return value <= -60.0f;
}

// The codes whose one-value rule is a rewrite and one argument; the
// two-value form applies the same rule to each occurrence.
struct SimpleCode
{
    const char* code;
    const char* replacement;
};

FormatArg SimpleArgument(const char* code, float value)
{
    if (std::strcmp(code, "%16S") == 0 || std::strcmp(code, "%+16S") == 0)
        return IntArg(TruncateToInt32(value) >> 6);
    if (std::strcmp(code, "%32S") == 0 || std::strcmp(code, "%+32S") == 0)
        return IntArg(TruncateToInt32(value) >> 5);
    if (std::strcmp(code, "%4B") == 0)
        return DoubleArg(Truncate16(value) * 0.25);
    if (std::strcmp(code, "%0F") == 0 || std::strcmp(code, "%1F") == 0)
        return DoubleArg(value * 100.0f);
    if (std::strcmp(code, "%0R") == 0)
        return DoubleArg((1.0f - value) * 100.0f);
    return DoubleArg(value);
}

constexpr SimpleCode kSimpleCodes[] = {
    {"%16S", "%d/16"}, {"%32S", "%d/32"}, {"%+16S", "%+d/16"}, {"%+32S", "%+d/32"},
    {"%4B", "%.2f"},   {"%0F", "%.0f"},   {"%1F", "%.1f"},     {"%0R", "%.0f"},
};

// Writes a beat text into a 64-byte buffer.
const char* BeatText(char* buffer, int eighths, bool withUnit, bool unsignedWhole)
{
    static const char* const kFractions[8] = {"",     " 1/8", " 1/4", " 3/8",
                                              " 1/2", " 5/8", " 3/4", " 7/8"};
    Output out(buffer, kBeatTextBufferSize);
    if (eighths == 0)
        out.Put('0');
    else if (eighths >= 8 || eighths < 0)
    {
        const int whole = eighths >> 3;
        if (unsignedWhole)
            out.Advance(std::snprintf(out.Tail(), out.Room(), "%u", static_cast<unsigned>(whole)));
        else
            out.Advance(std::snprintf(out.Tail(), out.Room(), "%d", whole));
    }
    for (const char* p = kFractions[eighths & 7]; *p != 0; ++p)
        out.Put(*p);
    if (withUnit)
    {
        const char* unit = eighths <= 8 && eighths != 0 ? " beat" : " beats";
        for (const char* p = unit; *p != 0; ++p)
            out.Put(*p);
    }
    return buffer;
}

char g_beatText[kBeatTextBufferSize];
char g_beatText2[kBeatTextBufferSize];

// The leading decimal number of text, 0 when there is none. Only decimal
// numbers count: "inf", "nan" and hexadecimal texts read as 0 (or the "0"
// before the "x"), so typed text never yields NaN.
double LeadingNumber(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    if (!((*q >= '0' && *q <= '9') || *q == '.'))
        return 0;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X'))
        return 0;
    const locale_t c = CLocale();
    const double v = c != nullptr ? strtod_l(p, nullptr, c) : std::strtod(p, nullptr);
    return std::isnan(v) ? 0 : v;
}

// Leading integer of text (atol), saturated instead of overflowing.
double LeadingInteger(const char* text)
{
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<double>(v);
}

float ToFloat(double v)
{
    if (std::isnan(v))
        return 0;
    if (v > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

} // namespace

float UIGainTodB(float gain, float floor)
{
    if (!(gain > 0.0f))
        return floor;
    const float dB = 20.0f * std::log10(gain);
    return dB > floor ? dB : floor;
}

float UIdBToGain(float dB, float floor)
{
    if (!(dB > floor))
        return 0.0f;
    return std::pow(10.0f, 0.05f * dB);
}

const char* ConvertEightsBeatsToString(int eighths, bool withUnit)
{
    return BeatText(g_beatText, eighths, withUnit, false);
}

const char* ConvertEightsBeatsToString2(int eighths, bool withUnit)
{
    return BeatText(g_beatText2, eighths, withUnit, true);
}

int RenderOneValue(char* out, const char* format, float value)
{
    return RenderOneValue(out, kValueTextBufferSize, format, value);
}

int RenderTwoValues(char* out, const char* format, float value1, float value2)
{
    return RenderTwoValues(out, kValueTextBufferSize, format, value1, value2);
}

int RenderOneValue(char* out, size_t outSize, const char* format, float value)
{
    if (out == nullptr || outSize == 0)
        return 0;
    if (format == nullptr)
        format = "";
    FormatReader reader(format);
    if (Contains(format, "%s"))
    {
        const FormatArg arg = StringArg(NoteName(value));
        return Format(out, outSize, reader, &arg, 1);
    }
    const bool beats = Contains(format, "%8s");
    if (beats || Contains(format, "%8S"))
    {
        const char* code = beats ? "%8s" : "%8S";
        ReplaceOccurrences(reader, format, code, "%s", 1);
        const FormatArg arg = StringArg(ConvertEightsBeatsToString(Truncate16(value), beats));
        Format(out, outSize, reader, &arg, 1);
        return 0;
    }
    for (const SimpleCode& simple : kSimpleCodes)
    {
        if (!Contains(format, simple.code))
            continue;
        ReplaceOccurrences(reader, format, simple.code, simple.replacement, 1);
        const FormatArg arg = SimpleArgument(simple.code, value);
        Format(out, outSize, reader, &arg, 1);
        return 0;
    }
    if (Contains(format, "%.0f"))
    {
        const FormatArg arg = DoubleArg(std::floor(double(value) + 0.5));
        return Format(out, outSize, reader, &arg, 1);
    }
    if (Contains(format, "%0dB"))
    {
        if (IsSilentDecibels(value))
        {
            ReplaceOccurrences(reader, format, "%0dB", kMinusInfinity, 1);
            Format(out, outSize, reader, nullptr, 0);
        }
        else
        {
            ReplaceOccurrences(reader, format, "%0dB", "%.1f", 1);
            const FormatArg arg = DoubleArg(value);
            Format(out, outSize, reader, &arg, 1);
        }
        return 0;
    }
    const FormatArg arg = DoubleArg(value);
    return Format(out, outSize, reader, &arg, 1);
}

int RenderTwoValues(char* out, size_t outSize, const char* format, float value1, float value2)
{
    if (out == nullptr || outSize == 0)
        return 0;
    if (format == nullptr)
        format = "";
    FormatReader reader(format);
    if (Contains(format, "%s"))
    {
        const FormatArg args[2] = {StringArg(NoteName(value1)), StringArg(NoteName(value2))};
        return Format(out, outSize, reader, args, 2);
    }
    const bool beats = Contains(format, "%8s");
    if (beats || Contains(format, "%8S"))
    {
        ReplaceOccurrences(reader, format, beats ? "%8s" : "%8S", "%s", 2);
        const FormatArg args[2] = {
            StringArg(ConvertEightsBeatsToString(Truncate16(value1), beats)),
            StringArg(ConvertEightsBeatsToString2(Truncate16(value2), beats))};
        Format(out, outSize, reader, args, 2);
        return 0;
    }
    // Every code with a rewrite of its own applies it to both occurrences.
    // (The older rule passed the raw values to all but "%4B" and "%0F",
    // which made "%16S" read a pointer and "%0dB" an integer that was never
    // passed.)
    for (const SimpleCode& simple : kSimpleCodes)
    {
        if (!Contains(format, simple.code))
            continue;
        ReplaceOccurrences(reader, format, simple.code, simple.replacement, 2);
        const FormatArg args[2] = {SimpleArgument(simple.code, value1),
                                   SimpleArgument(simple.code, value2)};
        Format(out, outSize, reader, args, 2);
        return 0;
    }
    if (!Contains(format, "%.0f") && Contains(format, "%0dB"))
    {
        // Each occurrence shows its own value or the infinity text; the
        // arguments follow the occurrences that print.
        const long first = Find(format, "%0dB");
        const long second = Find(format, "%0dB", static_cast<size_t>(first) + 4);
        FormatArg args[2];
        int count = 0;
        reader.Replace(static_cast<size_t>(first), 4,
                       IsSilentDecibels(value1) ? kMinusInfinity : "%.1f");
        if (!IsSilentDecibels(value1))
            args[count++] = DoubleArg(value1);
        if (second >= 0)
        {
            reader.Replace(static_cast<size_t>(second), 4,
                           IsSilentDecibels(value2) ? kMinusInfinity : "%.1f");
            if (!IsSilentDecibels(value2))
                args[count++] = DoubleArg(value2);
        }
        Format(out, outSize, reader, args, count);
        return 0;
    }
    const FormatArg args[2] = {DoubleArg(value1), DoubleArg(value2)};
    return Format(out, outSize, reader, args, 2);
}

float ValueForString(const char* text, const char* format)
{
    if (text == nullptr)
        text = "";
    if (format == nullptr)
        return ToFloat(LeadingNumber(text));
    if (Contains(format, "%s"))
    {
        for (int note = 0; note < kMIDINoteCount; note++)
        {
            if (strcasecmp(text, MIDINoteToString[note]) == 0 ||
                strcasecmp(text, MIDINoteToStringb[note]) == 0)
                return static_cast<float>(note);
        }
        return 0;
    }
    if (Contains(format, "%8s") || Contains(format, "%8S"))
        return ToFloat(LeadingInteger(text) * 8);
    if (Contains(format, "%4B"))
        return ToFloat(LeadingNumber(text) * 4);
    if (Contains(format, "%0F") || Contains(format, "%.0p") || Contains(format, "%.1p") ||
        Contains(format, "%.2p") || Contains(format, "%.3p"))
        return ToFloat(LeadingNumber(text) * double(0.01f));
    if (Contains(format, "%0R"))
        return ToFloat(1.0 - LeadingNumber(text) * double(0.01f));
    if (Contains(format, "%.0f"))
        return ToFloat(LeadingNumber(text));
    // The editor shows silence as the infinity text; accepting it unchanged
    // keeps the silence instead of reading 0 dB.
    if (Contains(format, "%0dB") && (Contains(text, "inf") || Contains(text, "\xE2\x88\x9E")))
        return -100;
    return ToFloat(LeadingNumber(text));
}
