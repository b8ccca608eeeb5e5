// The value text codes against an independent Python reference written from
// the code table, the documented examples with their literal texts, and
// formats and typed texts that must never read or write memory they do not
// own.
#include "ValueTextCodes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Turns text into one token with no spaces, so formats and typed texts that hold spaces can sit as
// fields in a space-separated case line. The byte 0xE2 becomes "e2".
std::string Hex(const std::string& text)
{
    // Empty text still needs a visible token, or its field would vanish from the line.
    if (text.empty())
        return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned because, where char is signed, a UTF-8 byte such as 0xE2
    // would be negative and index before the digit table.
    for (unsigned char c : text)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Passes a float as its exact bit pattern, 1.0f as "3f800000", so no decimal rounding enters the
// comparison and 0 and -0 stay distinct.
std::string Bits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // Eight hex digits plus the terminator.
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", bits);
    return text;
}

// Renders one value into a buffer of kValueTextBufferSize chars, the size expected when no size
// argument is passed, and returns the text up to its terminator.
std::string One(const char* format, float value)
{
    char out[kValueTextBufferSize];
    // Filled with non-zero bytes so that the end of the text can only be a terminator the renderer
    // wrote, not a leftover zero.
    std::memset(out, 'x', sizeof(out));
    RenderOneValue(out, format, value);
    return out;
}

std::string Two(const char* format, float a, float b)
{
    char out[kValueTextBufferSize];
    std::memset(out, 'x', sizeof(out));
    RenderTwoValues(out, format, a, b);
    return out;
}

// One comparison: what the reference is asked, what our code answered, and a readable label for
// failures. The line must hold no newline, since answers are matched to cases by line number.
struct Case
{
    std::string line;  // the reference's input
    std::string ours;  // our answer, in the reference's output form
    std::string trace; // for people
};

// Runs every case through the reference in one call.
void ExpectReferenceAgrees(const std::vector<Case>& cases)
{
    // Holds both the case file and the answer file of this run.
    cantivo_test::TempDir dir;
    {
        // The inner scope closes the stream, which flushes the cases to disk before the reference
        // process opens them.
        std::ofstream in(dir / "cases.txt");
        for (const Case& c : cases)
            in << c.line << "\n";
    }
    const cantivo_test::ProcessResult run = cantivo_test::RunPython(
        "App/UISliderControl/value_text_reference.py", {dir / "cases.txt", dir / "answers.txt"});
    // Stops this function when the script fails, as there would be no answers worth comparing. The
    // script's output is shown as the reason.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream answers(dir / "answers.txt");
    std::string line;
    size_t i = 0;
    // Answers are paired with cases by position, so the reference has to write one line per case
    // in the same order.
    for (; std::getline(answers, line) && i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].trace);
        EXPECT_EQ(cases[i].ours, line);
    }
    // If the answers run out early, the loop ends with i below the number of cases, and this check
    // reports it.
    EXPECT_EQ(i, cases.size());
}

} // namespace

// Builds one list of cases from four families, "one", "two", "parse" and "beat", mostly as full
// cross products of formats and inputs. Our answer is computed while the list is built, and the
// reference is run once at the end, so a new format or value only has to be added to its table.
TEST(ValueTextCodes, EveryCodeAgreesWithTheReference)
{
    const std::vector<std::string> oneFormats = {
        "Note %s", "%8s",    "Len: %8S", "%16S",      "%32S",    "%+16S", "%+32S", "%4B beats",
        "%0F %%",  "%1F %%", "%0R %%",   "Vel: %.0f", "%0dB dB", "%.2f",  "x=%g",  "%d"};
    // Chosen around the edges of the codes: halves for rounding, 188 beyond the 0 to 127 note
    // range, -60 and -59.94 on either side of the decibel floor, and large values.
    const std::vector<float> values = {0.0f,    0.25f,   0.5f,   2.5f,     -2.5f,   1.0f,   6.0f,
                                       12.0f,   -1.0f,   63.5f,  64.0f,    188.0f,  256.0f, -60.0f,
                                       -59.94f, -200.0f, 0.125f, 70000.0f, -0.004f, 1e9f};
    std::vector<Case> cases;
    for (const std::string& format : oneFormats)
    {
        for (float v : values)
            cases.push_back({"one " + Hex(format) + " " + Bits(v), Hex(One(format.c_str(), v)),
                             format + " / " + std::to_string(v)});
    }
    const std::vector<std::string> twoFormats = {
        "%s-%s",      "%8s-%8s",   "%8S-%8S",     "%4B-%4B", "%0F-%0F %%", "%.0f-%.0f",
        "%.2f..%.2f", "%16S-%16S", "%+32S-%+32S", "%1F-%1F", "%0R-%0R %%", "%0dB-%0dB dB"};
    const std::vector<std::pair<float, float>> pairs = {{0.1f, 0.9f},    {12.0f, -1.0f},
                                                        {-61.0f, -3.0f}, {2.5f, 3.5f},
                                                        {64.0f, 128.0f}, {-70.0f, -80.0f}};
    for (const std::string& format : twoFormats)
    {
        for (const auto& pair : pairs)
            cases.push_back(
                {"two " + Hex(format) + " " + Bits(pair.first) + " " + Bits(pair.second),
                 Hex(Two(format.c_str(), pair.first, pair.second)),
                 format + " / " + std::to_string(pair.first) + ", " + std::to_string(pair.second)});
    }
    const std::vector<std::string> parseFormats = {"%s",  "%8s", "%8S",  "%4B",     "%0F", "%.2p",
                                                   "%1F", "%0R", "%.0f", "%0dB dB", "%.3f"};
    // The texts mix note names, fractions, infinities, hex and exponent forms, and numbers with
    // trailing letters. Each is tried under every parse format, including those it does not suit.
    const std::vector<std::string> texts = {"db4", "C#4",    "h7",   "1 1/2", "-3",
                                            "50",  "12.5",   "-inf", "inf",   "",
                                            "abc", "  7e2x", "0x10", "nan",   "-\xE2\x88\x9E dB",
                                            ".5",  "1e"};
    for (const std::string& format : parseFormats)
    {
        for (const std::string& text : texts)
            cases.push_back({"parse " + Hex(text) + " " + Hex(format),
                             Bits(ValueForString(text.c_str(), format.c_str())),
                             "parse '" + text + "' under " + format});
    }
    // A null format is sent as the word "null", which cannot be mistaken for an encoded format
    // because Hex yields only hex digits or "-".
    for (const std::string& text : texts)
        cases.push_back({"parse " + Hex(text) + " null",
                         Bits(ValueForString(text.c_str(), nullptr)),
                         "parse '" + text + "' without format"});
    // Covers zero, whole beats (8, 16), fractions, negatives and both ends of the 16-bit range.
    for (int n : {0, 1, 2, 4, 7, 8, 9, 12, 16, 23, -1, -8, -9, 32767, -32768})
    {
        // The two low bits of variant pick the flags: bit 0 adds the unit, and bit 1, when set,
        // selects the unsigned converter. Variant 2 is therefore unsigned without a unit.
        for (int variant = 0; variant < 4; variant++)
        {
            const bool unit = (variant & 1) != 0;
            const bool isSigned = (variant & 2) == 0;
            const std::string ours = isSigned ? ConvertEightsBeatsToString(n, unit)
                                              : ConvertEightsBeatsToString2(n, unit);
            cases.push_back(
                {"beat " + std::to_string(n) + (unit ? " 1" : " 0") + (isSigned ? " 1" : " 0"),
                 Hex(ours), "beat " + std::to_string(n)});
        }
    }
    ExpectReferenceAgrees(cases);
}

// The documented examples, as literal texts.
TEST(ValueTextCodes, DocumentedExamples)
{
    const struct
    {
        const char* format;
        float value;
        const char* text;
    } kOne[] = {
        {"%0F %%", 0.25f, "25 %"},
        {"%0R %%", 0.25f, "75 %"},
        {"%.0f", 2.5f, "3"},
        {"%.0f", -2.5f, "-2"},
        {"%4B", 6.0f, "1.50"},
        {"%16S", 256.0f, "4/16"},
        {"%+32S", 64.0f, "+2/32"},
        {"%8s", 12.0f, "1 1/2 beats"},
        {"%8S", 4.0f, " 1/2"},
        {"%0dB dB", -60.0f, "-\xE2\x88\x9E dB"},
        {"%0dB dB", -59.94f, "-59.9 dB"},
        {"%s", 60.0f, "C4"},
        {"%s", 188.0f, "C4"},
        {"%s", 127.0f, "G9"},
        {"%s", 0.0f, "C-1"},
    };
    // What the rows fix: "%.0f" sends halves upward (2.5 to 3, -2.5 to -2), unlike printf's usual
    // ties to even. "%8s" counts eighths of a beat, so 12 is 1 1/2. "%16S" takes 64 per sixteenth,
    // so 256 is 4/16. Note numbers wrap at 128, so 188 gives the same C4 as 60.
    for (const auto& row : kOne)
    {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(One(row.format, row.value), row.text);
    }
    EXPECT_EQ(Two("%0F-%0F %%", 0.1f, 0.9f), "10-90 %");
    EXPECT_EQ(std::string(ConvertEightsBeatsToString(8, true)), "1 beat");
    EXPECT_EQ(std::string(ConvertEightsBeatsToString(0, true)), "0 beats");
    EXPECT_EQ(std::string(ConvertEightsBeatsToString(2, true)), " 1/4 beat");
    // Negative lengths round the whole part down and add a positive fraction: -1 + 7/8 is -1/8 of
    // a beat.
    EXPECT_EQ(std::string(ConvertEightsBeatsToString(-1, true)), "-1 7/8 beat");
    // -8 eighths is -1 beat, which the unsigned variant prints as a 32-bit unsigned number, 2^32 -
    // 1.
    EXPECT_EQ(std::string(ConvertEightsBeatsToString2(-8, false)), "4294967295");

    // C4 is 60 and D flat is one semitone higher; the letter case does not matter here.
    EXPECT_EQ(ValueForString("db4", "%s"), 61.0f);
    EXPECT_EQ(ValueForString("H7", "%s"), 0.0f);
    EXPECT_EQ(ValueForString("-inf", "%0dB"), -100.0f);
    EXPECT_FLOAT_EQ(ValueForString("50", "%0F"), 0.5f);
    EXPECT_EQ(ValueForString("50", "%1F"), 50.0f);
    // Only the leading whole number of a typed beat text counts: 1 times 8, with the 1/2 ignored.
    EXPECT_EQ(ValueForString("1 1/2", "%8s"), 8.0f);

    EXPECT_EQ(UIGainTodB(0, -60), -60.0f);
    EXPECT_EQ(UIGainTodB(1, -60), 0.0f);
    // The floor itself already means silence, so the gain is exactly 0 rather than the 0.001 that
    // -60 dB would compute to.
    EXPECT_EQ(UIdBToGain(-60, -60), 0.0f);
    EXPECT_NEAR(UIdBToGain(-6, -60), 0.501f, 0.001f);
}

// The result is the character count on the note-name, "%.0f" and no-code
// paths, 0 on the others.
TEST(ValueTextCodes, ResultCountsOnlyOnThePlainPaths)
{
    char out[kValueTextBufferSize];
    EXPECT_EQ(RenderOneValue(out, "%s", 60), 2);
    // "v 12" has four characters, so the literal text around the number is counted too.
    EXPECT_EQ(RenderOneValue(out, "v %.0f", 12.2f), 4);
    EXPECT_EQ(RenderOneValue(out, "%.2f", 1), 4);
    EXPECT_EQ(RenderOneValue(out, "%0F", 0.5f), 0);
    EXPECT_EQ(RenderOneValue(out, "%8s", 8), 0);
    EXPECT_EQ(RenderTwoValues(out, "%.1f-%.1f", 1, 2), 7);
    EXPECT_EQ(RenderTwoValues(out, "%4B-%4B", 4, 8), 0);
}

TEST(ValueTextCodes, GainHelpersAtTheirEdges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(UIGainTodB(-1, -60), -60.0f);
    EXPECT_EQ(UIGainTodB(nan, -60), -60.0f);
    EXPECT_EQ(UIGainTodB(1e-9f, -60), -60.0f); // below the floor
    // 20 * log10(2); gains above 1 are not capped at 0 dB.
    EXPECT_NEAR(UIGainTodB(2, -60), 6.0206f, 1e-4);
    EXPECT_EQ(UIGainTodB(inf, -60), inf);
    EXPECT_EQ(UIdBToGain(nan, -60), 0.0f);
    EXPECT_EQ(UIdBToGain(-70, -60), 0.0f);
    EXPECT_FLOAT_EQ(UIdBToGain(0, -60), 1.0f);
    // The round trip holds because 0.3 is about -10.5 dB, well above the -100 floor; a gain under
    // the floor would come back as 0.
    EXPECT_NEAR(UIdBToGain(UIGainTodB(0.3f, -100), -100), 0.3f, 1e-6);
}

// Formats of any length, several codes, stray or dangerous conversions, and
// values that are not numbers: the text stays inside its buffer, always ends,
// and no conversion reads an argument of another kind.
TEST(ValueTextCodes, HostileFormatsStayInsideTheBuffer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Puts the code 300 characters in, so it has to be found far into the format.
    std::string longFormat(300, 'a');
    longFormat += "%0F";
    std::string longCode;
    for (int i = 0; i < 100; i++)
        longCode += "%0dB";
    // Includes conversions that printf would feed from extra arguments ("%*d", "%.*f"), from
    // pointers ("%n", "%ls") or from wider types ("%lld", "%Lf"), as well as huge widths and
    // precisions and a lone '%' at the end.
    const std::vector<std::string> formats = {std::string(255, 'b'),
                                              std::string(256, 'c') + "%.0f",
                                              longFormat,
                                              longCode,
                                              "%n%n%n",
                                              "%s %s %s %s",
                                              "%8s %n %p %S",
                                              "%0F %s",
                                              "%16S %s %d %d",
                                              "%*d %.*f",
                                              "%1$d",
                                              "%999999999999d",
                                              "%.999999f",
                                              "%-9999s",
                                              "%",
                                              "50% done %",
                                              "%ls",
                                              "%hhd %hd %ld %lld %zu",
                                              "%c",
                                              "%0dB %0dB %0dB",
                                              "%lc %C",
                                              "%Lf %q"};
    // 1e30, NaN and the infinities fit no integer type, and C++ leaves such a conversion
    // undefined, so the integer codes must deal with them before converting.
    const std::vector<float> values = {0, -1, 1e30f, -1e30f, nan, inf, -inf, 123456.789f};
    for (const std::string& format : formats)
    {
        for (float v : values)
        {
            SCOPED_TRACE(format.substr(0, 40));
            // The eight extra bytes are a guard zone. The renderer is not told of them, and the
            // first one must still hold 'z' afterwards.
            char out[kValueTextBufferSize + 8];
            std::memset(out, 'z', sizeof(out));
            RenderOneValue(out, format.c_str(), v);
            EXPECT_LT(std::strlen(out), size_t(kValueTextBufferSize));
            EXPECT_EQ(out[kValueTextBufferSize], 'z');
            // Refilled so that the terminator from the first call cannot pass for one written by
            // the second.
            std::memset(out, 'z', sizeof(out));
            RenderTwoValues(out, format.c_str(), v, -v);
            EXPECT_LT(std::strlen(out), size_t(kValueTextBufferSize));
            EXPECT_EQ(out[kValueTextBufferSize], 'z');
            (void)ValueForString(format.c_str(), format.c_str());
        }
    }
    // Rewrites reach past the 256-byte scratch copy the old code had.
    EXPECT_EQ(One(longFormat.c_str(), 0.5f).substr(0, 4), "aaaa");
    // Uses the form that takes the size explicitly. The 200 letters, "50" and the unescaped '%'
    // come to 203 characters, which fit.
    char big[256];
    RenderOneValue(big, sizeof(big), (std::string(200, 'd') + "%0F%%").c_str(), 0.5f);
    EXPECT_EQ(std::string(big), std::string(200, 'd') + "50%");
    // A conversion without its argument writes nothing; "%%" stays one '%'.
    EXPECT_EQ(One("%.1f and %.1f", 2), "2.0 and ");
    // "%n" takes its argument as printf would, and writes nothing.
    EXPECT_EQ(One("100%% %n%s", 60), "100% ");
    // "%s" has used the only value, so nothing is left for "%n"; the literal space before it
    // remains.
    EXPECT_EQ(One("%s %n", 60), "C4 ");
    // "%s" decides; the number-reading "%0F" is not given the note name.
    EXPECT_EQ(One("%0F %s", 60), " ");
    // The fraction is cut off, not rounded; "%.0f" would give 8.
    EXPECT_EQ(One("%d", 7.9f), "7");
    EXPECT_EQ(One("%0F", nan), "nan");
    // An escaped '%' followed by a code's letters is plain text, not a code.
    EXPECT_EQ(One("100%%s left %.0f", 2.5f), "100%s left 3");
    // Pairs of '%' are consumed from the left: in "%%%0F" the first two make one '%', and the
    // remaining "%0F" is a real code that turns 0.5 into 50.
    EXPECT_EQ(One("%%0F %%%0F", 0.5f), "%0F %50");
    EXPECT_EQ(Two("%%8s %.1f-%.1f", 1, 2), "%8s 1.0-2.0");
    // If the escaped "%%s" counted as the note code, "C4" would read as 60. As a plain number it
    // has no leading digits, hence 0.
    EXPECT_EQ(ValueForString("C4", "%%s %.0f"), 0.0f);
    // Null and tiny outputs.
    EXPECT_EQ(RenderOneValue(nullptr, "%.0f", 1), 0);
    EXPECT_EQ(One(nullptr, 1), "");
    // With room for one char only the terminator fits, and the preset 'q' shows that it was really
    // written.
    char one[1] = {'q'};
    RenderOneValue(one, sizeof(one), "%.0f", 12345);
    EXPECT_EQ(one[0], 0);
}

// Fixes what typed text yields when it is not a clean number: the leading decimal part if there is
// one, otherwise 0, and never NaN. "0x1p4" stops at the 'x' and gives 0, while "  +3" under "%4B"
// gives 3 * 4 = 12.
TEST(ValueTextCodes, TypedTextsThatAreNotNumbers)
{
    // Far beyond the float range, so it must read as infinity. Both strings have to outlive the
    // table below, which keeps only pointers into them.
    const std::string huge(100000, '9');
    const std::string negativeHuge = "-" + huge;
    const struct
    {
        const char* text;
        const char* format;
        // For the twenty nines under "%8s" the whole number saturates at the largest signed 64-bit
        // value before it is multiplied by 8.
        float expected;
    } kRows[] = {
        {"", "%.0f", 0},
        {nullptr, "%.0f", 0},
        {"nan", "%.0f", 0},
        {"NaN", nullptr, 0},
        {"infinity", "%0F", 0},
        {"0x1p4", "%.2f", 0},
        {"-12.5kg", "%.2f", -12.5f},
        {"  +3", "%4B", 12},
        {"99999999999999999999", "%8s", 9223372036854775807.0f * 8},
        {huge.c_str(), "%.0f", std::numeric_limits<float>::infinity()},
        {negativeHuge.c_str(), "%0F", -std::numeric_limits<float>::infinity()},
        {"-\xE2\x88\x9E dB", "%0dB dB", -100},
        {"INF", "%0dB", 0}, // "inf" is searched as written
    };
    for (const auto& row : kRows)
    {
        // A std::string cannot be built from a null pointer, so the null row gets its own label.
        // The cut at 20 characters keeps the 100000-digit rows out of the log.
        SCOPED_TRACE(row.text != nullptr ? std::string(row.text).substr(0, 20) : "null");
        const float v = ValueForString(row.text, row.format);
        EXPECT_FALSE(std::isnan(v));
        // Exact comparison also works for the infinite rows, since equal infinities compare equal.
        EXPECT_EQ(v, row.expected);
    }
}
