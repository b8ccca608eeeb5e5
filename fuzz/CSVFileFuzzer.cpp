// CSV files: each line is read as text, integer and float fields in turn,
// written back with the CSV writer and read again. Integers must come back
// as they were, and texts too where the reader returns them unchanged
// (without quotation marks or backslashes, which it leaves as written).
#include "CSVFile.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kMaxLines = 64;
constexpr int kFieldsPerLine = 6;

struct Row
{
    std::vector<PString> texts;
    std::vector<int32_t> integers;
    std::vector<float> floats;
};

std::vector<Row> ReadRows(CSVFile& file)
{
    std::vector<Row> rows;
    for (int line = 0; line < kMaxLines; line++)
    {
        Row row;
        for (int k = 0; k < kFieldsPerLine; k += 3)
        {
            row.texts.push_back(file.ReadString());
            row.integers.push_back(file.ReadInt32());
            row.floats.push_back(file.ReadFloat());
        }
        rows.push_back(row);
        if (!file.SkipToNextLine())
            break;
    }
    return rows;
}

bool ReadsBackAsWritten(const PString& text)
{
    for (const char* p = text.String(); *p != 0; p++)
    {
        if (*p == '"' || *p == '\\')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A NUL byte ends a text our reader hands on as a C string: what follows
    // it in the field (line breaks included) cannot be written back.
    if (std::memchr(data, 0, size) != nullptr)
        return 0;
    const std::string folder = fuzz::FreshFolder("csv");
    const std::string path = folder + "/in.csv";
    if (!fuzz::WriteFile(path, data, size))
        return 0;
    std::vector<Row> rows;
    {
        CSVFile in(path.c_str(), false);
        if (in.InitCheck() != 0)
            return 0;
        in.Header();
        rows = ReadRows(in);
    }
    const std::string outPath = folder + "/out.csv";
    {
        CSVFile out(outPath.c_str(), true);
        out.WriteLine("header");
        for (const Row& row : rows)
        {
            for (size_t k = 0; k < row.texts.size(); k++)
            {
                out.AddString(row.texts[k].String());
                out.AddInt32(row.integers[k]);
                out.AddFloat(row.floats[k]);
            }
            out.AddNewline();
        }
        fuzz::Require(out.Close() == 0, "the CSV file cannot be written");
    }
    CSVFile again(outPath.c_str(), false);
    fuzz::Require(again.InitCheck() == 0, "the written CSV file does not open");
    const std::vector<Row> back = ReadRows(again);
    // The reader returns quoted texts as they stand (doubled quotation marks
    // and line breaks included), so such a text does not read back as itself
    // once written again, and the lines after it may be cut elsewhere:
    // compare the lines before the first one.
    size_t comparable = 0;
    for (; comparable < rows.size(); comparable++)
    {
        bool raw = false;
        for (const PString& text : rows[comparable].texts)
        {
            for (const char* p = text.String(); *p != 0; p++)
                raw = raw || *p == '"' || *p == '\r' || *p == '\n';
        }
        if (raw)
            break;
    }
    fuzz::Require(back.size() >= comparable, "the written CSV file has fewer lines");
    for (size_t i = 0; i < comparable; i++)
    {
        for (size_t k = 0; k < rows[i].texts.size(); k++)
        {
            fuzz::Require(back[i].integers[k] == rows[i].integers[k], "a CSV integer reads back changed");
            if (ReadsBackAsWritten(rows[i].texts[k]) && !(back[i].texts[k] == rows[i].texts[k]))
            {
                std::fprintf(stderr, "line %zu field %zu: \"%s\" (%d bytes) -> \"%s\" (%d bytes)\n", i, k,
                             rows[i].texts[k].String(), rows[i].texts[k].Length(),
                             back[i].texts[k].String(), back[i].texts[k].Length());
                fuzz::Fail("a CSV text reads back changed");
            }
        }
    }
    return 0;
}
