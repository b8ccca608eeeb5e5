// Tag lists, as every library-file record line and the tag editor give
// them: a parsed list must read back from its own text as the same tags,
// and so must a list whose first value is replaced by the raw input, which
// may hold quotes, semicolons, backslashes and blanks anywhere.
#include "FuzzSupport.h"
#include "PString.h"
#include "TagList.h"

#include <string>
#include <utility>
#include <vector>

namespace
{

using Tags = std::vector<std::pair<std::string, std::string>>;

Tags Collect(const TagList& list)
{
    Tags tags;
    PString name, value;
    for (int i = 0; list.TagAt(i, name, value); i++)
        tags.emplace_back(name.String(), value.String());
    return tags;
}

void RequireReadsBack(const TagList& list, const char* what)
{
    const PString text = list.TagsToText();
    fuzz::Require(list.GetSize() == text.Length(), "GetSize differs from the text's length");
    TagList again;
    fuzz::Require(again.SetTo(text.String()) == 0, what);
    fuzz::Require(Collect(again) == Collect(list), what);
}

// What a value becomes in the text: control bytes are written as blanks.
std::string Visible(std::string value)
{
    for (char& c : value)
    {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    const char* raw = text.c_str();
    TagList::CheckEnteredTagForSyntaxErrors(raw);
    char name[32];
    char value[64];
    TagList::DivideTag(raw, name, value);

    TagList list;
    if (list.SetTo(text.data(), static_cast<int>(text.size())) != 0)
        return 0;
    const Tags tags = Collect(list);
    RequireReadsBack(list, "a parsed tag list does not read back from its text");

    for (const auto& tag : tags)
    {
        list.FindTagIndex(tag.first.c_str());
        list.TagHasValue(tag.first.c_str(), tag.second.c_str());
        list.TagEqualsValue(tag.first.c_str(), tag.second.c_str());
    }
    char small[24];
    list.TagsToText(small, static_cast<int>(sizeof(small)));
    list.TagsToTextNoInternal(small, static_cast<int>(sizeof(small)));
    list.TagsToTextUserOnly(small, static_cast<int>(sizeof(small)));
    list.Dump();

    TagList consolidated(list);
    fuzz::Require(consolidated.Consolidate() == 0 && Collect(consolidated) == tags,
                  "consolidating changes the tags");

    if (tags.empty() || text.size() > 512)
        return 0;
    // A typed value: the whole input, whatever it holds.
    const std::string hostile = std::string(raw);
    TagList replaced(list);
    if (!replaced.ReplaceTagAt(0, nullptr, hostile.c_str()))
        return 0;
    Tags expected = tags;
    expected[0].second = Visible(hostile);
    fuzz::Require(Collect(replaced)[0].second == hostile, "a replaced value is not stored as given");
    const PString written = replaced.TagsToText();
    TagList again;
    fuzz::Require(again.SetTo(written.String()) == 0, "a tag list with a typed value is refused");
    fuzz::Require(Collect(again) == expected, "a typed value does not read back as written");
    return 0;
}
