#include "CSVFile.h"

#include "PFile.h"
#include "UtilityErrors.h"

#include <charconv>
#include <climits>
#include <cstdlib>

namespace
{

// Control bytes end a line. Bytes of 0x80 and more are UTF-8 text like any
// other: cutting lines there would split names with accents.
bool IsLineText(char c)
{
    return static_cast<unsigned char>(c) >= 32;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

} // namespace

CSVFile::CSVFile(const char* path, bool write) : m_writeMode(write ? 1 : 0), m_path(path)
{
    if (write)
        return;
    PFile file(path, PFile::kReadOnly);
    if (file.InitCheck() != 0)
    {
        m_status = file.InitCheck();
        return;
    }
    void* block = nullptr;
    long long length = 0;
    int32_t result = file.Load(&block, &length);
    if (result != 0)
    {
        // Load refuses empty files (-1) and folders.
        m_status = result;
        return;
    }
    // The loaded block is read where it lies: a copy would be a second
    // allocation of the file's size, and one that throws when refused.
    m_loaded.reset(static_cast<char*>(block));
    m_read = std::string_view(m_loaded.get(), static_cast<size_t>(length));
    m_status = 0;
    m_header = ReadLine();
}

CSVFile::~CSVFile()
{
    // Close() is how a caller learns the result; here the write can only be
    // attempted.
    Close();
}

int32_t CSVFile::Close()
{
    if (m_writeMode == 0)
        return 0;
    m_writeMode = 0;
    if (m_path.Length() == 0)
        return P_BAD_VALUE;
    return PFile::SaveFile(m_path.String(), m_text.data(), static_cast<long long>(m_text.size())) ==
                   0
               ? 0
               : P_ERROR;
}

PString CSVFile::ReadLine()
{
    if (m_cursor >= m_read.size())
        return PString();
    size_t start = m_cursor;
    while (m_cursor < m_read.size() && IsLineText(m_read[m_cursor]))
        m_cursor++;
    PString line(m_read.data() + start, static_cast<int>(m_cursor - start));
    while (m_cursor < m_read.size() && !IsLineText(m_read[m_cursor]))
        m_cursor++;
    return line;
}

bool CSVFile::SkipToNextLine()
{
    if (m_cursor >= m_read.size())
        return false;
    while (m_cursor < m_read.size() && IsLineText(m_read[m_cursor]))
        m_cursor++;
    while (m_cursor < m_read.size() && !IsLineText(m_read[m_cursor]))
        m_cursor++;
    return m_cursor < m_read.size();
}

void CSVFile::SkipBlanks()
{
    while (m_cursor < m_read.size() && (m_read[m_cursor] == ' ' || m_read[m_cursor] == '\t'))
        m_cursor++;
}

size_t CSVFile::FieldEnd() const
{
    size_t end = m_cursor;
    while (end < m_read.size() && m_read[end] != ',' && m_read[end] != '\n' && m_read[end] != '\r')
        end++;
    return end;
}

int32_t CSVFile::ReadInt32()
{
    SkipBlanks();
    size_t end = FieldEnd();
    // As atol reads it, within the field: white space, a sign, digits.
    const char* p = m_read.data() + m_cursor;
    const char* stop = m_read.data() + end;
    while (p < stop && IsSpace(*p))
        p++;
    if (p < stop && *p == '+')
        p++;
    long long value = 0;
    auto result = std::from_chars(p, stop, value);
    if (result.ec == std::errc::result_out_of_range)
        value = (p < stop && *p == '-') ? INT32_MIN : INT32_MAX;
    else if (result.ec != std::errc())
        value = 0;
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    m_cursor = end;
    if (m_cursor < m_read.size() && m_read[m_cursor] == ',')
        m_cursor++;
    return static_cast<int32_t>(value);
}

float CSVFile::ReadFloat()
{
    SkipBlanks();
    size_t end = FieldEnd();
    // As atof reads it, but with a decimal point whatever the locale.
    const char* p = m_read.data() + m_cursor;
    const char* stop = m_read.data() + end;
    while (p < stop && IsSpace(*p))
        p++;
    if (p < stop && *p == '+')
        p++;
    double value = 0.0;
    auto result = std::from_chars(p, stop, value);
    if (result.ec != std::errc())
        value = 0.0;
    m_cursor = end;
    if (m_cursor < m_read.size() && m_read[m_cursor] == ',')
        m_cursor++;
    return static_cast<float>(value);
}

PString CSVFile::ReadString()
{
    SkipBlanks();
    if (m_cursor >= m_read.size())
        return PString();
    if (m_read[m_cursor] != '"')
    {
        size_t end = FieldEnd();
        PString field(m_read.data() + m_cursor, static_cast<int>(end - m_cursor));
        m_cursor = end;
        if (m_cursor < m_read.size() && m_read[m_cursor] == ',')
            m_cursor++;
        return field;
    }
    size_t start = m_cursor + 1;
    size_t p = start;
    while (p < m_read.size())
    {
        if (m_read[p] == '"')
        {
            // Files of other programs protect quotation marks with a
            // backslash; standard CSV doubles them.
            if (p > start && m_read[p - 1] == '\\')
            {
                p++;
                continue;
            }
            if (p + 1 < m_read.size() && m_read[p + 1] == '"')
            {
                p += 2;
                continue;
            }
            break;
        }
        p++;
    }
    PString field(m_read.data() + start, static_cast<int>(p - start));
    m_cursor = p < m_read.size() ? p + 1 : p;
    SkipBlanks();
    if (m_cursor < m_read.size() && m_read[m_cursor] == ',')
        m_cursor++;
    return field;
}

void CSVFile::StartField()
{
    if (m_afterString)
        m_text += ',';
    m_afterString = false;
}

void CSVFile::WriteLine(const PString& line)
{
    m_text += line.String();
    m_text += "\r\n";
    m_afterString = false;
}

void CSVFile::AddNewline()
{
    m_text += "\r\n";
    m_afterString = false;
}

void CSVFile::AddInt32(int value)
{
    StartField();
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    m_text.append(buffer, result.ptr);
    m_text += ',';
}

void CSVFile::AddFloat(float value)
{
    StartField();
    // "%.6f" as in the C locale, whatever locale the host process has set.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                std::chars_format::fixed, 6);
    if (result.ec == std::errc())
        m_text.append(buffer, result.ptr);
    else
        m_text += '0';
    m_text += ',';
}

namespace
{

// The reader takes a backslash before a quotation mark as an escape, so a
// quoted field whose text puts a backslash before a quotation mark the writer
// emits (a doubled one, or the closing one) would run on into later fields.
bool HasBackslashBeforeQuote(const char* text)
{
    for (const char* p = text; *p != 0; p++)
    {
        if (*p == '\\' && (p[1] == '"' || p[1] == 0))
            return true;
    }
    return false;
}

// An unquoted field runs to the next comma or line break; leading blanks and
// a leading quotation mark would be read differently.
bool ReadsBackUnquoted(const char* text)
{
    if (*text == ' ' || *text == '\t' || *text == '"')
        return false;
    for (const char* p = text; *p != 0; p++)
    {
        if (*p == ',' || *p == '\n' || *p == '\r')
            return false;
    }
    return true;
}

} // namespace

void CSVFile::AddString(const char* text)
{
    StartField();
    const char* source = text != nullptr ? text : "";
    const bool hazard = HasBackslashBeforeQuote(source);
    if (hazard && ReadsBackUnquoted(source))
    {
        m_text += source;
        m_afterString = true;
        return;
    }
    m_text += '"';
    for (const char* p = source; *p != 0; p++)
    {
        if (*p == '"')
            m_text += '"';
        m_text += *p;
        // No other form keeps the field closed: a blank parts the backslash
        // from the quotation mark that follows it.
        if (*p == '\\' && (p[1] == '"' || p[1] == 0))
            m_text += ' ';
    }
    m_text += '"';
    m_afterString = true;
}
