// The text readers of PString that record texts, typed values and paths go
// through: numbers and quoted texts read off the front, tokens, bracketed
// words, validation, typed values and file-system names.
#include "FuzzSupport.h"
#include "PString.h"
#include "TArray.h"
#include "TList.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string raw = fuzz::Text(data, size);
    const PString text(raw.c_str());

    PString rest(text);
    for (int i = 0; i < 16 && rest.Length() > 0; i++)
    {
        const int before = rest.Length();
        rest.ReadLong();
        rest.ReadFloat();
        rest.ReadString(true, false);
        rest = rest.SkipWhiteSpaces(true);
        rest.ReadString(false, true);
        if (rest.Length() == before)
            rest = rest.Remove(0, 1);
    }

    text.Tokenize(',');
    text.Tokenize(";, ");
    TObjectList<PString*> list;
    text.Tokenize(&list, '(', ')');
    TObjectList<PString*> path;
    text.BreakUpPath(&path, '/');
    text.ParseStringsInBrackets('{');
    int start = 0;
    int end = 0;
    text.HasWordsInBrackets('(', &start, &end, true);
    text.ReplaceWordsInBrackets('[', "<", ">");
    text.LocateFormat(PString("%d"));
    text.IsValidInt();
    text.IsValidDouble();
    text.Validate(0xFFFFFFFFu);
    // Value templates are our own ("%.2f dB"); what is typed into a value
    // field is read through one.
    PString("%.2f dB").GetFormattedData(raw.c_str());
    PString("%d%%").GetFormattedData(raw.c_str());
    text.RemoveQuotes();
    text.Path();
    text.Filename();
    text.IsAbsolutePath();
    const PString encoded = text.ConvertInvalidFileSystemCharactersToUTF8();
    encoded.ConvertUTF8ToInvalidFileSystemCharacters();
    text.RemoveInvalidFileSystemCharacters();
    return 0;
}
