// Chord text: note names, roman numerals and degree numbers, chord suffixes
// looked up among the chord database's short names, slash bass, octave digit
// and bracketed voicing.
//
// The parser works on its own copy of the text and compares suffixes with
// the database's short-name lists by length, so it never writes into the
// database's chords; it still reads them, and the database's look-ups set
// their scratch roots, so parsing must not overlap a database search.
#include "BasicChord.h"

#include "ChordDB.h"
#include "Scale.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{

const char kMinorString[] = "m";

// Roman numerals in the order they are tried: longer numerals first where a
// shorter one is their prefix. Lower case then upper case.
struct RomanNumeral
{
    const char* lower;
    const char* upper;
    int degree;
    int length;
};

constexpr RomanNumeral kRomanNumerals[12] = {
    {"iii", "III", 2, 3},  {"xii", "XII", 11, 3}, {"viii", "VIII", 7, 4}, {"vii", "VII", 6, 3},
    {"xi", "XI", 10, 2},   {"vi", "VI", 5, 2},    {"iv", "IV", 3, 2},     {"ix", "IX", 8, 2},
    {"ii", "II", 1, 2},    {"i", "I", 0, 1},      {"v", "V", 4, 1},       {"x", "X", 9, 1},
};

inline bool IsNoteLetter(char c)
{
    return (c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h');
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The short-name case rule: A-Z lowered except M, so "MAJ7" reads Maj7.
inline char LowerExceptM(char c)
{
    return (c >= 'A' && c <= 'Z' && c != 'M') ? static_cast<char>(c + 32) : c;
}

int NoteLetterPitch(char c)
{
    switch (c)
    {
    case 'A':
    case 'a':
        return 9;
    case 'B':
    case 'b':
    case 'H':
    case 'h':
        return 11;
    case 'C':
    case 'c':
        return 0;
    case 'D':
    case 'd':
        return 2;
    case 'E':
    case 'e':
        return 4;
    case 'F':
    case 'f':
        return 5;
    default: // 'G', 'g'
        return 7;
    }
}

// A decimal integer with an optional sign at text, as atoi reads it; values
// are capped so that hostile digit runs cannot overflow the arithmetic.
int ReadDecimal(const char* text)
{
    int sign = 1;
    if (*text == '-' || *text == '+')
    {
        if (*text == '-')
            sign = -1;
        text++;
    }
    int value = 0;
    while (IsDigit(*text))
    {
        if (value < 100000)
            value = value * 10 + (*text - '0');
        text++;
    }
    return sign * value;
}

// Whether the suffix s (len bytes, lowered by the short-name rule) equals one
// entry of a comma-separated short-name list: the first entry as it stands,
// later entries after the blanks that follow their comma.
bool ListHasShortName(const char* list, const char* s, int len)
{
    const char* entry = list;
    for (;;)
    {
        const char* end = entry;
        while (*end != 0 && *end != ',')
            end++;
        if (end - entry == len)
        {
            int k = 0;
            while (k < len && entry[k] == LowerExceptM(s[k]))
                k++;
            if (k == len)
                return true;
        }
        if (*end == 0)
            return false;
        entry = end + 1;
        while (*entry == ' ')
            entry++;
    }
}

// Outcome of a suffix look-up in the chord database.
enum class Found
{
    None,
    ByShortName,
    ByMajorName, // an empty suffix that only the record's name "Major" matched
};

// Copies the first database chord that lists the suffix as a short name (or,
// for an empty suffix, is named "Major") whole into chord.
Found LookUpSuffix(BasicChord& chord, const char* s, int len)
{
    if (chord_database == nullptr)
        return Found::None;
    for (int i = 0;; i++)
    {
        const BasicChord* candidate = chord_database->ChordAt(i);
        if (candidate == nullptr)
            return Found::None;
        if (ListHasShortName(candidate->shortNames.String(), s, len))
        {
            chord = *candidate;
            return Found::ByShortName;
        }
        if (len == 0 && candidate->name == "Major")
        {
            chord = *candidate;
            return Found::ByMajorName;
        }
    }
}

// Matches a numeral at text; with anyCase the case of the letters does not
// matter (bass numerals). Returns its table entry or null; minor tells
// whether the lower-case form matched.
const RomanNumeral* MatchNumeral(const char* text, bool anyCase, bool* minor)
{
    for (const RomanNumeral& r : kRomanNumerals)
    {
        if (std::strncmp(text, r.lower, static_cast<size_t>(r.length)) == 0)
        {
            if (minor != nullptr)
                *minor = true;
            return &r;
        }
        if (std::strncmp(text, r.upper, static_cast<size_t>(r.length)) == 0)
        {
            if (minor != nullptr)
                *minor = false;
            return &r;
        }
        if (anyCase)
        {
            int k = 0;
            while (k < r.length && text[k] != 0 && (text[k] | 0x20) == r.lower[k])
                k++;
            if (k == r.length)
            {
                if (minor != nullptr)
                    *minor = false;
                return &r;
            }
        }
    }
    return nullptr;
}

inline bool IsSuffixEnd(char c)
{
    return c == 0 || c == ';' || c == '/' || c == '&' || c == '\r' || c == '\n' || c == '\t' ||
           c == '[' || c == ' ';
}

// End of a suffix starting at p. In the note and keep-root forms a "/" ends
// it only before a note letter, so "6/9" stays one suffix.
const char* FindSuffixEnd(const char* p, bool slashNeedsNote)
{
    while (!IsSuffixEnd(*p) || (*p == '/' && slashNeedsNote && !IsNoteLetter(p[1])))
        p++;
    return p;
}

// The voicing in "[...]" at p, if any, applied to the chord.
void ApplyBracketVoicing(BasicChord& chord, const char* p)
{
    if (*p != '[')
        return;
    const char* start = p + 1;
    const char* end = start;
    while (*end != 0 && *end != ']')
        end++;
    chord.SetUniversalVoicing(PString(start, static_cast<int>(end - start)));
}

// Normalised copy of a chord text: blanks (when there are any) and
// parentheses removed, Unicode sharp and flat signs turned into '#' and 'b',
// then leading control, blank and non-ASCII bytes skipped. Owns its bytes.
class NormalisedText
{
public:
    NormalisedText(const char* text, int length)
    {
        // Two spare zero bytes after the end: the parser looks up to two
        // bytes ahead, also when nothing is left of the text.
        char* out = m_local;
        if (length + 3 > static_cast<int>(sizeof(m_local)))
        {
            m_heap.reset(new (std::nothrow) char[static_cast<size_t>(length) + 3]);
            out = m_heap.get();
            if (out == nullptr)
                return;
        }
        m_text = out;
        const bool hasBlank = std::memchr(text, ' ', static_cast<size_t>(length)) != nullptr;
        int n = 0;
        for (int i = 0; i < length; i++)
        {
            const char c = text[i];
            if ((c == ' ' && hasBlank) || c == '(' || c == ')')
                continue;
            // U+266F and U+266D are E2 99 AF and E2 99 AD in UTF-8.
            if (c == '\xE2' && i + 2 < length && text[i + 1] == '\x99' &&
                (text[i + 2] == '\xAF' || text[i + 2] == '\xAD'))
            {
                out[n++] = text[i + 2] == '\xAF' ? '#' : 'b';
                i += 2;
                continue;
            }
            out[n++] = c;
        }
        out[n] = 0;
        out[n + 1] = 0;
        out[n + 2] = 0;
        while (*m_text != 0 && !(static_cast<unsigned char>(*m_text) >= 33 &&
                                 static_cast<unsigned char>(*m_text) <= 127))
            m_text++;
    }
    // Null when memory for a long text could not be had.
    const char* Text() const { return m_text; }

private:
    char m_local[256];
    std::unique_ptr<char[]> m_heap;
    const char* m_text = nullptr;
};

} // namespace

bool IsNumberChar(char c)
{
    return IsDigit(c);
}

bool IsRomanNumberChar(char c)
{
    return c == 'I' || c == 'V' || c == 'X' || c == 'i' || c == 'v' || c == 'x';
}

bool IsValidNoteNameChar(char c)
{
    return IsNoteLetter(c);
}

BasicChord::BasicChord(const char* text)
{
    ClearArrays();
    if (text != nullptr && std::strcmp(text, "tmp") == 0)
        SetToCMajor();
    else
        SetTo(text);
    fingering.Reset();
    ComputeHarmony();
}

void BasicChord::SetTo(const char* text)
{
    // A text that does not parse is shortened, at its last blank when it has
    // one, else by its last byte, and parsed again. This loop stands in for
    // one level of recursion per byte, so hostile long texts cannot exhaust
    // the stack; the first text that parses wins, and none gives C major.
    if (text == nullptr)
    {
        SetToCMajor();
        return;
    }
    int length = static_cast<int>(std::strlen(text));
    while (length > 0)
    {
        if (ParseOnce(text, length))
        {
            fingering.Reset();
            absoluteNotes = 0;
            ComputeHarmony();
            return;
        }
        int cut = length - 1;
        while (cut >= 0 && text[cut] != ' ')
            cut--;
        length = cut >= 0 ? cut : length - 1;
    }
    SetToCMajor();
}

bool BasicChord::ParseOnce(const char* source, int sourceLength)
{
    NormalisedText normalised(source, sourceLength);
    const char* p = normalised.Text();
    if (p == nullptr)
    {
        SetToCMajor();
        return true;
    }

    const int rememberedRoot = root;
    noteCount = 0;
    bass = -1;
    rootAlteration = 0;
    bassAlteration = 0;

    // Prefix accidental; only the numeral and degree-number forms use it.
    int prefix = 0;
    const char c = p[0];
    const char n = p[1];
    if (c == '#')
    {
        if (n == '#' && (IsRomanNumberChar(p[2]) || IsDigit(p[2]) || IsNoteLetter(p[2])))
        {
            p += 2;
            prefix = 2;
        }
        else if (n == '#')
        {
            p += 1;
            prefix = 1;
        }
        else if (IsRomanNumberChar(n) || IsNoteLetter(n) || IsDigit(n))
        {
            p += 1;
            prefix = 1;
        }
    }
    else if (c == 'b')
    {
        if (n == 'b' && (IsRomanNumberChar(p[2]) || IsDigit(p[2]) || IsNoteLetter(p[2])))
        {
            p += 2;
            prefix = -2;
        }
        else if (n == 'b')
        {
            p += 1;
            prefix = -1;
        }
        else if (IsRomanNumberChar(n) || IsDigit(n) || IsNoteLetter(n))
        {
            p += 1;
            prefix = -1;
        }
    }

    const char first = *p;
    if (IsRomanNumberChar(first))
    {
        bool minor = false;
        const RomanNumeral* numeral = MatchNumeral(p, false, &minor);
        p += numeral->length;
        const char* suffixEnd = FindSuffixEnd(p, false);
        const char* suffix = p;
        int suffixLength = static_cast<int>(suffixEnd - p);
        if (minor && suffixLength == 0)
        {
            suffix = kMinorString;
            suffixLength = 1;
        }
        if (LookUpSuffix(*this, suffix, suffixLength) != Found::None)
        {
            degreeForm = 1;
            root = static_cast<int16_t>(numeral->degree);
            rootAlteration = static_cast<int8_t>(prefix);
        }
        p = suffixEnd;
        if (*p == '/')
        {
            p++;
            int sign = 0;
            if (*p == '#')
                sign = 1, p++;
            else if (*p == 'b')
                sign = -1, p++;
            bassAlteration = static_cast<int8_t>(sign);
            if (const RomanNumeral* b = MatchNumeral(p, true, nullptr))
            {
                bass = static_cast<int16_t>(b->degree);
                p += b->length;
            }
        }
        ApplyBracketVoicing(*this, p);
    }
    else if (IsDigit(first))
    {
        int number = first - '0';
        int digits = 1;
        if (first == '1' && (p[1] == '0' || p[1] == '1' || p[1] == '2'))
        {
            number = 10 + (p[1] - '0');
            digits = 2;
        }
        p += digits;
        const char* suffixEnd = FindSuffixEnd(p, false);
        if (LookUpSuffix(*this, p, static_cast<int>(suffixEnd - p)) != Found::None)
        {
            degreeForm = 1;
            root = static_cast<int16_t>(number - 1);
            rootAlteration = static_cast<int8_t>(prefix);
        }
        p = suffixEnd;
        if (*p == '/')
        {
            p++;
            int sign = 0;
            if (*p == '#')
                sign = 1, p++;
            else if (*p == 'b')
                sign = -1, p++;
            bassAlteration = static_cast<int8_t>(sign);
            if (p[0] == '1' && (p[1] == '0' || p[1] == '1' || p[1] == '2'))
            {
                bass = static_cast<int16_t>(9 + (p[1] - '0'));
                p += 2;
            }
            else if (IsDigit(*p))
            {
                // Only digits name a degree: any other byte would give a
                // degree far outside every scale.
                bass = static_cast<int16_t>(*p - '1');
                p++;
            }
        }
        ApplyBracketVoicing(*this, p);
    }
    else
    {
        // Note form, or keep-root form (the whole text is the suffix and the
        // root stays) when the text starts with no note letter.
        const bool noteForm = IsNoteLetter(first);
        const char* rootStart = p;
        int r = rememberedRoot;
        int octaveDigit = -1;
        if (noteForm)
        {
            r = NoteLetterPitch(first);
            p++;
            if (*p == '#')
                r++, p++;
            else if (*p == 'b')
                r--, p++;
            if (*p == '2' || *p == '3' || *p == '4')
            {
                octaveDigit = *p - '0';
                p++;
            }
        }
        const char* suffixEnd = FindSuffixEnd(p, true);
        Found found = LookUpSuffix(*this, p, static_cast<int>(suffixEnd - p));
        if (found == Found::None || found == Found::ByMajorName)
        {
            const Found again =
                LookUpSuffix(*this, rootStart, static_cast<int>(suffixEnd - rootStart));
            if (again != Found::None)
                found = again;
        }
        if (found != Found::ByMajorName)
            root = 0;
        if (r > 0)
            SetBaseNote(static_cast<short>(r));
        if (octaveDigit >= 0)
            octave = octaveDigit - base_octave;
        p = suffixEnd;
        if (*p == '/' && IsNoteLetter(p[1]))
        {
            p++;
            int b = NoteLetterPitch(*p);
            p++;
            if (*p == '#')
                b++, p++;
            else if (*p == 'b')
                b--, p++;
            bass = static_cast<int16_t>(b);
        }
        ApplyBracketVoicing(*this, p);
    }
    return IsValid();
}

bool BasicChord::HasShortName(const char* suffix) const
{
    const char* s = suffix != nullptr ? suffix : "";
    return ListHasShortName(shortNames.String(), s, static_cast<int>(std::strlen(s)));
}

PString BasicChord::ConvertShortNameToLowercase(const char* text)
{
    PString result(text != nullptr ? text : "");
    const int length = result.Length();
    for (int i = 0; i < length; i++)
        result[i] = LowerExceptM(result[i]);
    return result;
}

short BasicChord::ParseRomanNumeral(const char* text)
{
    if (text == nullptr || !IsRomanNumberChar(text[0]))
        return 0;
    // The longest numeral of the table has five letters; a run longer than
    // 31 letters is no numeral at all.
    char run[32];
    int n = 0;
    while (IsRomanNumberChar(text[n]))
    {
        if (n == 31)
            return 0;
        const char c = text[n];
        run[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        n++;
    }
    run[n] = 0;
    const TArray<const char*>& table = Scale::RomanNumbers();
    for (int i = 0; i < table.CountItems(); i++)
    {
        if (std::strcmp(table.ItemAt(i), run) == 0)
            return static_cast<short>(i + 1);
    }
    return 0;
}

short BasicChord::ParseAbsoluteNote(const char* text)
{
    if (text == nullptr)
        return 60;
    char letter = text[0];
    if (letter >= 'a' && letter <= 'g')
        letter = static_cast<char>(letter - 32);
    if (letter < 'A' || letter > 'G')
        return 60;
    int note = NoteLetterPitch(letter);
    const char* p = text + 1;
    if (*p == '#')
        note++, p++;
    else if (*p == 'b')
        note--, p++;
    note += 12 * (ReadDecimal(p) - base_octave);
    return static_cast<short>(note);
}

bool BasicChord::IsValidMIDINote(const char* text)
{
    if (text == nullptr)
        return false;
    int note;
    switch (text[0])
    {
    case 'C':
    case 'c':
        note = 0;
        break;
    case 'D':
    case 'd':
        note = 2;
        break;
    case 'E':
    case 'e':
        note = 4;
        break;
    case 'F':
    case 'f':
        note = 5;
        break;
    case 'G':
    case 'g':
        note = 7;
        break;
    case 'A':
    case 'a':
        note = 9;
        break;
    case 'B':
    case 'b':
    case 'H':
    case 'h':
        note = 11;
        break;
    default:
        return false;
    }
    const char* p = text + 1;
    if (*p == 'b')
        note--, p++;
    else if (*p == '#')
        note++, p++;
    note += 12 + 12 * ReadDecimal(p);
    return static_cast<uint16_t>(note) < 128;
}

short BasicChord::GetNote(const char* text, signed char* octaveOut)
{
    if (text == nullptr || text[0] == 0)
    {
        if (octaveOut != nullptr)
            *octaveOut = 0;
        return 12;
    }
    int pitch = 0;
    switch (text[0])
    {
    case 'D':
    case 'd':
        pitch = 2;
        break;
    case 'E':
    case 'e':
        pitch = 4;
        break;
    case 'F':
    case 'f':
        pitch = 5;
        break;
    case 'G':
    case 'g':
        pitch = 7;
        break;
    case 'A':
    case 'a':
        pitch = 9;
        break;
    case 'B':
    case 'b':
        pitch = 11;
        break;
    default:
        pitch = 0;
        break;
    }
    const char* p = text + 1;
    if (*p == 'b')
        pitch--, p++;
    else if (*p == '#')
        pitch++, p++;
    const int octaveNumber = ReadDecimal(p);
    if (octaveOut != nullptr)
        *octaveOut = static_cast<signed char>(octaveNumber);
    return static_cast<short>(12 * octaveNumber + pitch + 12);
}
