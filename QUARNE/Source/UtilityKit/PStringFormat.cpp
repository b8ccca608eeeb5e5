// Formatted strings (PStringF), the value templates of the value controls
// (FormatData, GetFormattedData) and the local date and time as text.
//
// Numbers are always written and read in the "C" locale, so a host that sets
// a comma as decimal mark changes neither labels nor stored texts.
#include "PString.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale.h>
#include <string>

namespace
{

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The C library's atof, read in the "C" locale.
double ReadDouble(const char* text)
{
    const locale_t c = CLocale();
    return c != nullptr ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

// Switches the calling thread to the "C" locale for the scope; other threads
// keep theirs.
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

// Measures, then writes: there is no length limit. Short texts are written
// straight into a stack buffer, which the measuring pass would fill anyway.
void FormatInto(PString& target, const char* format, va_list args)
{
    target = "";
    if (format == nullptr || format[0] == 0)
        return;
    CLocaleScope cLocale;
    char small[256];
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(small, sizeof(small), format, measure);
    va_end(measure);
    if (length <= 0)
        return;
    if (static_cast<size_t>(length) < sizeof(small))
    {
        target.SetText(small, -1);
        return;
    }
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 16));
    if (buffer == nullptr)
        return;
    va_list write;
    va_copy(write, args);
    std::vsnprintf(buffer, static_cast<size_t>(length) + 16, format, write);
    va_end(write);
    target.SetText(buffer, -1);
    std::free(buffer);
}

// Wide text to UTF-8, explicitly: the C locale would refuse every character
// above 127.
std::string WideToUtf8(const wchar_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        p_append_utf8(out, static_cast<uint32_t>(*text));
    return out;
}

// The integer conversions that switch FormatData to integer values. A width,
// a precision or a flag other than '+' is not recognised on purpose.
constexpr const char* kIntegerConversions[] = {"%d",  "%u",  "%ld",  "%lu",  "%lld",  "%llu",
                                               "%+d", "%+u", "%+ld", "%+lu", "%+lld", "%+llu"};

constexpr const char* kPercentMarkers[] = {"%.3p", "%.2p", "%.1p", "%.0p"};

bool HasPercentMarker(const PString& text)
{
    for (const char* marker : kPercentMarkers)
    {
        if (std::strstr(text.String(), marker) != nullptr)
            return true;
    }
    return false;
}

int64_t TruncateToInt64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t SaturateToInt32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// One value handed to a template's conversion: the integer or the floating
// form, whichever the template's mode chose.
struct TemplateValue
{
    bool integer = false;
    int64_t i = 0;
    double d = 0;
};

void AppendFormatted(std::string& out, const char* piece, ...)
{
    va_list args;
    va_start(args, piece);
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, piece, measure);
    va_end(measure);
    if (n > 0)
    {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, piece, args);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(args);
}

// Formats one conversion of a value template. The printf family would read
// a value of whatever type the conversion names; here every conversion gets
// one of the two values converted to its own type, and conversions that would
// read a pointer (%s, %p, %n) or an extra argument ('*', '$') write nothing, so
// a template from a record can never crash or write memory.
void FormatConversion(std::string& out, const std::string& modifiers, const std::string& length,
                      char conversion, const TemplateValue& v)
{
    const double asDouble = v.integer ? static_cast<double>(v.i) : v.d;
    const int64_t asInteger = v.integer ? v.i : TruncateToInt64(v.d);
    std::string piece = "%" + modifiers;
    switch (conversion)
    {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    {
        const bool isSigned = conversion == 'd' || conversion == 'i';
        piece += "ll";
        piece += conversion;
        if (length.empty() || length == "h" || length == "hh")
        {
            // 32-bit conversions see the value as the int the caller passes.
            const int32_t narrow = SaturateToInt32(asInteger);
            long long s = narrow;
            unsigned long long u = static_cast<uint32_t>(narrow);
            if (length == "h")
            {
                s = static_cast<short>(narrow);
                u = static_cast<unsigned short>(narrow);
            }
            else if (length == "hh")
            {
                s = static_cast<signed char>(narrow);
                u = static_cast<unsigned char>(narrow);
            }
            if (isSigned)
                AppendFormatted(out, piece.c_str(), s);
            else
                AppendFormatted(out, piece.c_str(), u);
        }
        else if (isSigned)
            AppendFormatted(out, piece.c_str(), static_cast<long long>(asInteger));
        else
            AppendFormatted(out, piece.c_str(), static_cast<unsigned long long>(asInteger));
        return;
    }
    case 'c':
        piece += 'c';
        AppendFormatted(out, piece.c_str(), static_cast<int>(SaturateToInt32(asInteger)));
        return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (length == "L")
        {
            piece += 'L';
            piece += conversion;
            AppendFormatted(out, piece.c_str(), static_cast<long double>(asDouble));
        }
        else
        {
            piece += conversion;
            AppendFormatted(out, piece.c_str(), asDouble);
        }
        return;
    default:
        return;
    }
}

// Walks a value template as printf would, handing the first conversion the
// first value and the second the second; any further conversion gets zero.
std::string FormatTemplate(const char* t, const TemplateValue& first, const TemplateValue& second)
{
    std::string out;
    int index = 0;
    const TemplateValue zero{first.integer, 0, 0};
    while (*t != 0)
    {
        if (*t != '%')
        {
            out += *t++;
            continue;
        }
        const char* conversionStart = t++;
        bool unsafe = false;
        // Flags, width and precision, copied into the single conversion.
        std::string modifiers;
        while (*t != 0 && std::strchr("-+ #0'", *t) != nullptr)
            modifiers += *t++;
        while (*t != 0 && (std::isdigit(static_cast<unsigned char>(*t)) || *t == '*' || *t == '.' ||
                           *t == '$'))
        {
            if (*t == '*' || *t == '$')
                unsafe = true;
            modifiers += *t++;
        }
        std::string length;
        while (*t != 0 && std::strchr("hlLqjzt", *t) != nullptr)
            length += *t++;
        if (*t == 0)
            break; // an unfinished conversion at the end writes nothing
        const char conversion = *t++;
        if (conversion == '%')
        {
            out += '%';
            continue;
        }
        if (std::strchr("diouxXcfFeEgGaAspnmSC", conversion) == nullptr)
        {
            // An unknown conversion stands as written, as printf leaves it.
            out.append(conversionStart, static_cast<size_t>(t - conversionStart));
            continue;
        }
        const TemplateValue& value = index == 0 ? first : index == 1 ? second : zero;
        ++index;
        if (!unsafe)
            FormatConversion(out, modifiers, length, conversion, value);
    }
    return out;
}

} // namespace

PStringF::PStringF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatInto(*this, format, args);
    va_end(args);
}

PStringF::PStringF(const wchar_t* format, ...)
{
    if (format == nullptr)
        return;
    if ((format[0] & 0xFFFF) == 0xFEFF || (format[0] & 0xFFFF) == 0xFFFE)
        ++format;
    const std::string narrow = WideToUtf8(format);
    va_list args;
    va_start(args, format);
    FormatInto(*this, narrow.c_str(), args);
    va_end(args);
}

int _vscprintf(const char* format, va_list args)
{
    if (format == nullptr)
        return 0;
    CLocaleScope cLocale;
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    return length;
}

PString PString::FormatData(float value, float value2) const
{
    PString work(*this);
    // Automatic precision follows the unscaled value; the bounds are
    // exclusive and a NaN gets no decimals.
    const char* automatic = (value > -100 && value < 100)     ? "%.2f"
                            : (value > -1000 && value < 1000) ? "%.1f"
                                                              : "%.0f";
    for (const char* marker : {"%.Af", "%.ALf", "%.AMf", "%.ANf"})
    {
        if (std::strstr(work.String(), marker) != nullptr)
            work = work.Replace(marker, automatic);
    }
    for (const char* marker : {"%.3Lf", "%.3Mf", "%.3Nf"})
    {
        if (std::strstr(work.String(), marker) != nullptr)
            work = work.Replace(marker, "%.3f");
    }
    float scale = 1;
    static const char* const kPercentReplacements[] = {"%.3f", "%.2f", "%.1f", "%.0f"};
    for (int i = 0; i < 4; ++i)
    {
        if (std::strstr(work.String(), kPercentMarkers[i]) != nullptr)
        {
            work = work.Replace(kPercentMarkers[i], kPercentReplacements[i]);
            scale = 100;
        }
    }
    bool integer = false;
    for (const char* conversion : kIntegerConversions)
    {
        if (std::strstr(work.String(), conversion) != nullptr)
        {
            integer = true;
            break;
        }
    }
    // The scale is applied in single precision, as the labels always were.
    const float scaled = value * scale;
    const float scaled2 = value2 * scale;
    TemplateValue first;
    TemplateValue second;
    first.integer = second.integer = integer;
    if (integer)
    {
        first.i = TruncateToInt64(scaled);
        second.i = TruncateToInt64(scaled2);
    }
    else
    {
        first.d = scaled;
        second.d = scaled2;
    }
    CLocaleScope cLocale;
    const std::string text = FormatTemplate(work.String(), first, second);
    return PString(text.c_str());
}

float PString::GetFormattedData(const char* text) const
{
    float value = text != nullptr ? static_cast<float>(ReadDouble(text)) : 0;
    if (HasPercentMarker(*this))
        value *= 0.01;
    return value;
}

namespace
{

PString LocalTimeText(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return PString();
    char buffer[80];
    // "%X" in the "C" locale reads HH:MM:SS on every machine.
    CLocaleScope cLocale;
    const size_t n = std::strftime(buffer, sizeof(buffer), format, &local);
    return PString(buffer, static_cast<int>(n));
}

} // namespace

PString PString::Date()
{
    return LocalTimeText("%Y-%m-%d");
}

PString PString::Time()
{
    return LocalTimeText("%X");
}

PString PString::DateTime()
{
    return LocalTimeText("%Y-%m-%d %X");
}

void p_append_utf8(std::string& out, uint32_t c)
{
    // Surrogates and values past U+10FFFF have no UTF-8 form.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
