/*
 * Tests CSVFile as a reader and as a writer, on files in a temporary folder. A reader takes the
 * header line on opening, then hands out fields in order, converted to the type asked for, until
 * the caller moves to the next line. A writer gathers fields and lines and puts them on disk when
 * it is closed or destroyed. The two are not mirror images: the writer doubles quotation marks,
 * while the reader returns quoted text as it stands in the file. A Python script therefore serves
 * as an independent check of the written format.
 */
#include "CSVFile.h"

#include "ByteSupport.h"
#include "TestSupport.h"
#include "UtilityErrors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using cantivo_test::AsText;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::TextBytes;
using cantivo_test::WriteFileBytes;

namespace
{

// Builds an array of rows, each an array of strings, to pass the expected table to the Python
// script as one argument. A comma goes before each element except the first, so two rows "a" and
// "b" become [["a"],["b"]].
std::string Json(const std::vector<std::vector<std::string>>& rows)
{
    std::string out = "[";
    for (size_t r = 0; r < rows.size(); r++)
    {
        out += r ? ",[" : "[";
        for (size_t f = 0; f < rows[r].size(); f++)
        {
            out += f ? ",\"" : "\"";
            // Unsigned, so that UTF-8 bytes of 0x80 and above do not count as negative and fall
            // into the control character branch; they are copied unchanged.
            for (unsigned char c : rows[r][f])
            {
                if (c == '"' || c == '\\')
                {
                    out += '\\';
                    out += static_cast<char>(c);
                }
                else if (c < 0x20)
                {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                }
                else
                {
                    out += static_cast<char>(c);
                }
            }
            out += '"';
        }
        out += ']';
    }
    return out + "]";
}

} // namespace

TEST(CSVFileRead, FieldsOfEachKind)
{
    TempDir dir;
    std::string path = dir / "a.csv";
    ASSERT_TRUE(WriteFileBytes(path, TextBytes("id,value,name\n1,2.5,\"ab\"\n7\n")));
    CSVFile file(path.c_str(), false);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_EQ(file.Header(), "id,value,name");
    EXPECT_EQ(file.ReadInt32(), 1);
    EXPECT_EQ(file.ReadFloat(), 2.5f);
    EXPECT_EQ(file.ReadString(), "ab");
    // Reading the last field of a line does not move past the line's end. The skip is what leads
    // from "ab" to the line with 7; at the last line it returns false.
    EXPECT_TRUE(file.SkipToNextLine());
    EXPECT_EQ(file.ReadInt32(), 7);
    EXPECT_FALSE(file.SkipToNextLine());
    // Reading past the end is harmless and gives an empty string or 0, so only SkipToNextLine
    // tells a caller that the data is over.
    EXPECT_EQ(file.ReadString(), "");
    EXPECT_EQ(file.ReadInt32(), 0);
    EXPECT_EQ(file.ReadLine(), "");
}

TEST(CSVFileRead, QuotedAndEmptyFields)
{
    TempDir dir;
    std::string path = dir / "q.csv";
    // Each line holds one group of cases: an empty field, doubled quotation marks, backslash
    // escapes, blanks around quoted text, number formats, and a quotation mark that is still open
    // when the file ends.
    ASSERT_TRUE(WriteFileBytes(path, TextBytes("h\n"
                                               "a,,b\n"
                                               "\"a \"\"b\"\" c\" , 4\n"
                                               "\"say \\\"hi\\\"\",3\n"
                                               "  \"x,y\"\t,Caf\xC3\xA9\n"
                                               "n, -12 , +5,99999999999,abc,1e3\n"
                                               "\"never closed")));
    CSVFile file(path.c_str(), false);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_EQ(file.ReadString(), "a");
    EXPECT_EQ(file.ReadString(), "");
    EXPECT_EQ(file.ReadString(), "b");
    ASSERT_TRUE(file.SkipToNextLine());
    // Quoted fields come back as they stand between their quotation marks.
    EXPECT_EQ(file.ReadString(), "a \"\"b\"\" c");
    // The blanks between the closing quotation mark, the comma and the number are skipped, so " ,
    // 4" still gives 4.
    EXPECT_EQ(file.ReadInt32(), 4);
    ASSERT_TRUE(file.SkipToNextLine());
    EXPECT_EQ(file.ReadString(), "say \\\"hi\\\"");
    EXPECT_EQ(file.ReadInt32(), 3);
    ASSERT_TRUE(file.SkipToNextLine());
    EXPECT_EQ(file.ReadString(), "x,y");
    EXPECT_EQ(file.ReadString(), "Caf\xC3\xA9");
    ASSERT_TRUE(file.SkipToNextLine());
    EXPECT_EQ(file.ReadString(), "n");
    EXPECT_EQ(file.ReadInt32(), -12);
    EXPECT_EQ(file.ReadInt32(), 5);
    // 99999999999 is beyond the 32-bit range and is held at the maximum instead of wrapping round.
    // The next field, "abc", has no digits and gives 0.
    EXPECT_EQ(file.ReadInt32(), INT32_MAX);
    EXPECT_EQ(file.ReadInt32(), 0);
    EXPECT_EQ(file.ReadFloat(), 1000.0f);
    ASSERT_TRUE(file.SkipToNextLine());
    EXPECT_EQ(file.ReadString(), "never closed");
    EXPECT_FALSE(file.SkipToNextLine());
}

TEST(CSVFileRead, WindowsLineEndsAndBlankLinesReadTheSame)
{
    TempDir dir;
    // A lone carriage return ends a line too, runs of line ends count as one, and the last line
    // needs none. So all three texts amount to the header "h" and the lines "1,x" and "2,y".
    const std::string variants[] = {
        "h\n1,x\n2,y\n",
        "h\r\n\r\n1,x\r\n\r\n\r\n2,y\r\n",
        "h\r\r1,x\n\n2,y",
    };
    for (const std::string& text : variants)
    {
        SCOPED_TRACE(text);
        std::string path = dir / "v.csv";
        ASSERT_TRUE(WriteFileBytes(path, TextBytes(text)));
        CSVFile file(path.c_str(), false);
        EXPECT_EQ(file.Header(), "h");
        EXPECT_EQ(file.ReadLine(), "1,x");
        // No skip is needed before this, because ReadLine moves past the line's end, unlike the
        // calls that read single fields.
        EXPECT_EQ(file.ReadInt32(), 2);
        EXPECT_EQ(file.ReadString(), "y");
        EXPECT_FALSE(file.SkipToNextLine());
    }
}

TEST(CSVFileRead, FilesThatCannotBeRead)
{
    TempDir dir;
    std::string empty = dir / "empty.csv";
    ASSERT_TRUE(WriteFileBytes(empty, {}));
    CSVFile a(empty.c_str(), false);
    // An empty file and a missing one give different errors, so a caller can tell them apart.
    EXPECT_EQ(a.InitCheck(), -1);
    CSVFile b((dir / "missing.csv").c_str(), false);
    EXPECT_EQ(b.InitCheck(), P_FILE_NOT_OPEN);
    CSVFile c(dir.Path().c_str(), false);
    EXPECT_NE(c.InitCheck(), 0);
    // After a failed open the read calls still answer with empty or zero values, so the failure
    // shows only in InitCheck.
    EXPECT_EQ(c.ReadString(), "");
    EXPECT_EQ(c.ReadFloat(), 0.0f);
    EXPECT_EQ(c.ReadLine(), "");
    EXPECT_FALSE(c.SkipToNextLine());
}

TEST(CSVFileWrite, FieldsAndLines)
{
    TempDir dir;
    std::string path = dir / "w.csv";
    // The old content, 500 bytes, is longer than what gets written, so any remainder of it would
    // show up in the comparison at the end.
    ASSERT_TRUE(WriteFileBytes(path, TextBytes(std::string(500, 'o'))));
    {
        // Nothing here calls Close: leaving the block destroys the object, and that must write the
        // file before it is read below.
        CSVFile file(path.c_str(), true);
        file.AddString("text");
        file.AddInt32(5);
        file.AddFloat(0.5f);
        file.AddNewline();
        // WriteLine puts the text out as given, without quotation marks, and adds the line end.
        // The Add calls put a comma after each field, the last one included, so their lines end in
        // a comma.
        file.WriteLine(PString("raw,line"));
        file.AddString("say \"hi\"");
        file.AddString("");
        file.AddNewline();
        file.AddInt32(-3);
        file.AddString("last");
        file.AddNewline();
    }
    // A longer old file is replaced whole.
    EXPECT_EQ(AsText(ReadFileBytes(path)), "\"text\",5,0.500000,\r\n"
                                           "raw,line\r\n"
                                           "\"say \"\"hi\"\"\",\"\"\r\n"
                                           "-3,\"last\"\r\n");
}

TEST(CSVFileWrite, PythonReadsWhatWeWrite)
{
    TempDir dir;
    std::string path = dir / "py.csv";
    const std::vector<std::string> texts = {
        "plain",    "a \"quoted\" word", "comma, inside", "line\nbreak",
        "cr\r\nlf", "Caf\xC3\xA9",       "back\\slash",   "",
        " spaced ",
    };
    std::vector<std::vector<std::string>> expected;
    {
        CSVFile file(path.c_str(), true);
        file.WriteLine(PString("name,count,level,"));
        // The trailing comma on each line reads as one more, empty field in Python, so every
        // expected row ends with an empty string.
        expected.push_back({"name", "count", "level", ""});
        int count = 0;
        for (const std::string& text : texts)
        {
            file.AddString(text.c_str());
            file.AddInt32(count);
            file.AddFloat(count * 0.25f);
            file.AddNewline();
            char level[32];
            // Repeats the writer's six decimals: for a count of 3, 3 * 0.25 gives "0.750000".
            std::snprintf(level, sizeof(level), "%.6f", count * 0.25f);
            expected.push_back({text, std::to_string(count), level, ""});
            count++;
        }
        // The file has to be complete on disk before the script opens it.
        ASSERT_EQ(file.Close(), 0);
    }
    auto result =
        RunPython("BaseClasses/Foundation/data/csv_tool.py", {"check", path, Json(expected)});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // Our reader finds the same fields (quoted ones as they stand).
    CSVFile file(path.c_str(), false);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_EQ(file.ReadString(), "plain");
    EXPECT_EQ(file.ReadInt32(), 0);
    EXPECT_EQ(file.ReadFloat(), 0.0f);
    ASSERT_TRUE(file.SkipToNextLine());
    EXPECT_EQ(file.ReadString(), "a \"\"quoted\"\" word");
    EXPECT_EQ(file.ReadInt32(), 1);
    EXPECT_EQ(file.ReadFloat(), 0.25f);
}

// Our reader takes a backslash before a quotation mark as an escape: a text
// that puts one there must still end its field, or every later field shifts.
TEST(CSVFileWrite, BackslashBeforeAQuoteKeepsLaterFieldsInPlace)
{
    struct Case
    {
        const char* text;
        const char* readBack;
    };
    const Case cases[] = {
        {"end\\", "end\\"},               // written unquoted, reads back whole
        {"a\\\"b", "a\\\"b"},
        {"x,y\\", "x,y\\ "},              // needs quotes: a blank parts the two
        {"q\\\",z", "q\\ \"\",z"},
        {"\"\\", "\"\"\\ "},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string path = dir / "bs.csv";
        {
            CSVFile file(path.c_str(), true);
            file.WriteLine(PString("h"));
            file.AddString(c.text);
            // The 5 and "after" reveal a text field that ended too early or too late, and the 6 on
            // the next line reveals a line that was misjudged.
            file.AddInt32(5);
            file.AddString("after");
            file.AddNewline();
            file.AddInt32(6);
            file.AddNewline();
            ASSERT_EQ(file.Close(), 0);
        }
        CSVFile file(path.c_str(), false);
        ASSERT_EQ(file.InitCheck(), 0);
        EXPECT_EQ(file.Header(), "h");
        EXPECT_EQ(file.ReadString(), c.readBack);
        EXPECT_EQ(file.ReadInt32(), 5);
        EXPECT_EQ(file.ReadString(), "after");
        ASSERT_TRUE(file.SkipToNextLine());
        EXPECT_EQ(file.ReadInt32(), 6);
    }
}

TEST(CSVFileWrite, FailuresAreReportedAndKeepTheOldFile)
{
    TempDir dir;
    CSVFile missingFolder((dir / "no/such.csv").c_str(), true);
    missingFolder.AddInt32(1);
    // The missing folder is reported by Close, so a caller that ignores its result would not learn
    // that the data was lost. The failed data is not kept for another try: a second Close returns
    // 0.
    EXPECT_LT(missingFolder.Close(), 0);
    EXPECT_EQ(missingFolder.Close(), 0) << "nothing left to write";

    std::string folder = dir / "taken";
    std::filesystem::create_directory(folder);
    // A directory already has this name. Close must fail and leave it standing, not remove it to
    // make room for the file.
    CSVFile inTheWay(folder.c_str(), true);
    inTheWay.AddInt32(1);
    EXPECT_LT(inTheWay.Close(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    CSVFile noPath(nullptr, true);
    // Without a path, Close fails even though no field was added.
    EXPECT_LT(noPath.Close(), 0);

    CSVFile reader((dir / "missing.csv").c_str(), false);
    // A reader has nothing to write, so Close succeeds although the file could not be opened;
    // InitCheck is the call that reports that.
    EXPECT_EQ(reader.Close(), 0);
}
