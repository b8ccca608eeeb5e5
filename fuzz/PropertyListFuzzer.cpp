// Property-list text, the form of every library file line, the SoundFont
// roster and sub-lists: every line is read through the list's getters by
// the names it holds, and what reads as an escaped text, integers or hex
// data is written into a new list and must read back the same.
#include "FuzzSupport.h"
#include "PString.h"
#include "PropertyList.h"

#include <cstring>
#include <set>
#include <string>

namespace
{

constexpr int kMaxLines = 64;
constexpr int kMaxNames = 8;
constexpr int kMaxValues = 4;

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The names written before a '=' on the current line.
std::set<std::string> NamesOnLine(const PropertyList& list)
{
    std::set<std::string> names;
    const char* begin = list.GetLineStart();
    const char* end = list.GetLineEnd();
    for (const char* p = begin; p < end && static_cast<int>(names.size()) < kMaxNames; p++)
    {
        if (*p != '=')
            continue;
        const char* q = p;
        while (q > begin && IsNameChar(q[-1]))
            q--;
        if (q < p)
            names.insert(std::string(q, p));
    }
    return names;
}

void CheckEscapedText(const PString& value)
{
    PropertyList out;
    fuzz::Require(out.AddStringWithEscapeSequenceConversion("k", value.String()) == 0,
                  "an escaped text cannot be added");
    PString back;
    fuzz::Require(out.GetStringWithEscapeSequenceConversion("k", back, 0) == 0,
                  "an escaped text written does not read");
    // Control bytes other than line breaks would end the database's tag
    // line: the writer puts blanks in their place.
    std::string expected = value.String();
    for (char& c : expected)
    {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n')
            c = ' ';
    }
    fuzz::Require(std::string(back.String()) == expected, "an escaped text reads back changed");
}

void CheckInteger(int value)
{
    PropertyList out;
    fuzz::Require(out.AddInt32("k", value) == 0, "an integer cannot be added");
    int back = 0;
    fuzz::Require(out.GetInt32("k", &back, 0) == 0 && back == value,
                  "an integer reads back changed");
}

void CheckData(const void* bytes, int length)
{
    PropertyList out;
    fuzz::Require(out.AddData("k", bytes, length) == 0, "data cannot be added");
    void* back = nullptr;
    int backLength = -1;
    fuzz::Require(out.GetData("k", &back, &backLength, 0) == 0 && backLength == length &&
                      (length == 0 || std::memcmp(back, bytes, static_cast<size_t>(length)) == 0),
                  "data reads back changed");
}

void ReadLine(PropertyList& list, int depth)
{
    for (const std::string& name : NamesOnLine(list))
    {
        const char* n = name.c_str();
        list.LocateName(n);
        for (int i = 0; i < kMaxValues; i++)
        {
            PString text;
            if (list.GetString(n, text, i) != 0)
                break;
            char small[16];
            list.GetString(n, small, static_cast<int32_t>(sizeof(small)), i);
            float number = 0.0f;
            list.GetFloat(n, &number, i);
            if (list.GetStringWithEscapeSequenceConversion(n, text, i) == 0 && i == 0)
                CheckEscapedText(text);
            int integer = 0;
            if (list.GetInt32(n, &integer, i) == 0)
                CheckInteger(integer);
            void* data = nullptr;
            int length = 0;
            if (list.GetData(n, &data, &length, i) == 0)
            {
                const std::string copy(static_cast<const char*>(data), static_cast<size_t>(length));
                CheckData(copy.data(), length);
            }
            PropertyList sub;
            if (depth < 2 && list.GetSubList(n, &sub, i) == 0)
            {
                ReadLine(sub, depth + 1);
                PropertyList out;
                fuzz::Require(out.AddSubList("k", &sub) == 0, "a sub-list cannot be added");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The list unscrambles a scrambled text in place: it gets a copy.
    std::string text = fuzz::Text(data, size);
    PropertyList list(text.data(), text.data() + text.size());
    if (list.InitCheck() != 0)
        return 0;
    for (int line = 0; line < kMaxLines; line++)
    {
        PropertyList view(&list, false);
        ReadLine(view, 0);
        PropertyList copy(&list, true);
        ReadLine(copy, 0);
        if (list.SkipLine() != 0)
            break;
    }
    return 0;
}
