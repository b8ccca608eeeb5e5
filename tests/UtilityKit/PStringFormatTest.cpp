#include "PString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "CommaLocale.h"
#include "TestSupport.h"

namespace
{

// Calls _vscprintf and then formats the very same argument list, which only
// works when the measurement left the list unconsumed.
std::string MeasureThenFormat(int* measured, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    *measured = _vscprintf(format, args);
    char buffer[256];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Whether text has the shape, where 'd' stands for any digit.
bool HasShape(const char* text, const char* shape)
{
    for (; *shape != 0; ++shape, ++text)
    {
        const bool ok = *shape == 'd' ? (*text >= '0' && *text <= '9') : *text == *shape;
        if (!ok)
            return false;
    }
    return *text == 0;
}

} // namespace

TEST(PStringF, StorageFollowsLength)
{
    const PStringF inlineText("%s-%d", "abcdefghijkl", 7); // 14 bytes
    EXPECT_EQ(inlineText, "abcdefghijkl-7");
    EXPECT_FALSE(inlineText.IsHeap());

    const PStringF heapText("%s-%d", "abcdefghijklm", 7); // 15 bytes
    EXPECT_TRUE(heapText.IsHeap());
    EXPECT_EQ(heapText.BufferSize(), 16u);

    // Far past any fixed scratch buffer: the text is measured before it is written.
    const std::string big(5000, 'x');
    const PStringF bigText("<%s|%s>", big.c_str(), big.c_str());
    EXPECT_EQ(std::string(bigText.String()), "<" + big + "|" + big + ">");
}

TEST(PStringF, EmptyAndNullFormatsGiveEmptyText)
{
    const char* noFormat = nullptr;
    EXPECT_EQ(PStringF(noFormat), "");
    const wchar_t* noWideFormat = nullptr;
    EXPECT_EQ(PStringF(noWideFormat), "");
    EXPECT_EQ(PStringF("%s", ""), "");
}

TEST(PStringF, WideFormatIsConvertedToUtf8)
{
    // U+00E9 and U+1D11E (a clef) need two and four UTF-8 bytes.
    EXPECT_EQ(PStringF(L"%d \u00e9 \U0001D11E %s", 5, "x"), "5 \xC3\xA9 \xF0\x9D\x84\x9E x");
    // A leading byte-order mark is dropped, in either byte order.
    EXPECT_EQ(PStringF(L"\uFEFFa%d", 1), "a1");
    EXPECT_EQ(PStringF(L"\uFFFEa%d", 2), "a2");
}

TEST(PStringF, VscprintfMeasuresWithoutConsuming)
{
    int measured = -1;
    const std::string text = MeasureThenFormat(&measured, "%s=%d", "width", 1234);
    EXPECT_EQ(text, "width=1234");
    EXPECT_EQ(measured, 10);
}

TEST(PStringFormatData, Templates)
{
    struct Case
    {
        const char* format;
        float value;
        float value2;
        const char* expected;
    };
    const Case cases[] = {
        // Automatic precision: bounds are exclusive.
        {"%.Af", 99.5f, 0, "99.50"},
        {"%.Af", -99.99f, 0, "-99.99"},
        {"%.Af", 100, 0, "100.0"},
        {"%.Af", -999.9f, 0, "-999.9"},
        {"%.Af", 1000, 0, "1000"},
        {"%.Af", -1000, 0, "-1000"},
        {"%.ALf Hz", 5, 0, "5.00 Hz"},
        {"%.AMf", 250, 0, "250.0"},
        {"%.ANf", 12345, 0, "12345"},
        // Every occurrence gets the precision of the first value.
        {"%.Af .. %.Af", 5, 600, "5.00 .. 600.00"},
        // Three-decimal markers.
        {"%.3Lf", 1.5f, 0, "1.500"},
        {"%.3Mf", 2, 0, "2.000"},
        {"%.3Nf s", 0.25f, 0, "0.250 s"},
        // Percent markers scale by 100.
        {"%.0p %%", 0.25f, 0, "25 %"},
        {"%.1p%%", 0.125f, 0, "12.5%"},
        {"%.2p", 0.5f, 0, "50.00"},
        {"%.3p", 1, 0, "100.000"},
        // Recognised integer conversions truncate toward zero.
        {"%+d", 3.7f, 0, "+3"},
        {"%+d", -3.7f, 0, "-3"},
        {"%d", 0.99f, 0, "0"},
        {"%u", 42.9f, 0, "42"},
        {"%u", -3, 0, "4294967293"},
        {"%ld st", 7, 0, "7 st"},
        {"%lld", 1e10f, 0, "10000000000"},
        {"%+llu", 5, 0, "5"},
        {"%d .. %d", 1.9f, -2.9f, "1 .. -2"},
        {"%d:%lld", 3, 1e10f, "3:10000000000"},
        // Two floating conversions take both values; one ignores the second.
        {"%.1f .. %.1f", 1, 2, "1.0 .. 2.0"},
        {"%.2f", 1.005f, 9, "1.00"},
        {"plain", 1, 2, "plain"},
        {"", 1, 2, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.format) + " / " + std::to_string(c.value));
        EXPECT_EQ(PString(c.format).FormatData(c.value, c.value2), c.expected);
    }
}

TEST(PStringFormatData, NotANumber)
{
    const float nan = std::nanf("");
    EXPECT_EQ(PString("%.Af").FormatData(nan), "nan");
    EXPECT_EQ(PString("%.Af").FormatData(-nan), "-nan");
    EXPECT_EQ(PString("%d").FormatData(nan), "0");
}

// A template may come from a stored record, so conversions that would read a
// pointer or a missing argument must not reach the C library with our values.
TEST(PStringFormatData, UnsafeConversionsWriteNothing)
{
    struct Case
    {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"[%s]", "[]"},
        {"[%n]", "[]"},
        {"[%p]", "[]"},
        {"[%*d]", "[]"},
        {"[%1$d]", "[]"},
        // A third conversion has no value of its own.
        {"%.1f %.1f %.1f", "1.5 2.5 0.0"},
        {"%d %d %d", "1 2 0"},
        // Not recognised as integers: they see the value, never garbage.
        {"%5d", "    1"},
        {"%02d", "01"},
        // Unknown conversions stay as written, a trailing '%' disappears.
        {"%y 50%", "%y 50"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(PString(c.format).FormatData(1.5f, 2.5f), c.expected);
    }
}

TEST(PStringFormatData, GetFormattedData)
{
    EXPECT_FLOAT_EQ(PString("%.1p").GetFormattedData("12.5"), 0.125f);
    EXPECT_FLOAT_EQ(PString("%.0p %%").GetFormattedData("25"), 0.25f);
    EXPECT_EQ(PString("%.2f").GetFormattedData("12.5"), 12.5f);
    EXPECT_EQ(PString("%.2f").GetFormattedData("abc"), 0.0f);
    EXPECT_EQ(PString("%.2f").GetFormattedData(nullptr), 0.0f);
    EXPECT_EQ(PString("%d").GetFormattedData("  -7.5e1 dB"), -75.0f);
    // Scaled in double and narrowed, as a float *= 0.01 does.
    EXPECT_EQ(PString("%.3p").GetFormattedData("33.3"), static_cast<float>(33.3f * 0.01));
}

TEST(PStringFormatData, NumbersIgnoreTheProcessLocale)
{
    cantivo_test::CommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no locale with a decimal comma could be made";
    char check[16];
    std::snprintf(check, sizeof(check), "%.1f", 1.5);
    ASSERT_STREQ(check, "1,5"); // the C library itself now writes commas

    EXPECT_EQ(PStringF("%.2f", 0.5), "0.50");
    EXPECT_EQ(PString("%.Af").FormatData(1.5f), "1.50");
    EXPECT_EQ(PString("%.1f").GetFormattedData("2.5"), 2.5f);
    PString text("1.25 rest");
    EXPECT_EQ(text.ReadFloat(), 1.25f);
    EXPECT_EQ(text, " rest");
}

TEST(PStringDate, LocalDateAndTime)
{
    const auto localText = [](const char* format)
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[80];
        std::strftime(buffer, sizeof(buffer), format, &local);
        return std::string(buffer);
    };
    // The clock may pass midnight between the two readings.
    const std::string before = localText("%Y-%m-%d");
    const std::string date = PString::Date().String();
    const std::string after = localText("%Y-%m-%d");
    EXPECT_TRUE(date == before || date == after) << date;

    EXPECT_TRUE(HasShape(PString::Time().String(), "dd:dd:dd"));
    EXPECT_TRUE(HasShape(PString::DateTime().String(), "dddd-dd-dd dd:dd:dd"));
}
