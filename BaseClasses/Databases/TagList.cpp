/*
 * Parses a tag text such as a=1; @b=two; into names and values, edits the result and writes it
 * back as text. A list is one text buffer plus an array of entries holding 16-bit offsets into it.
 * An edit appends the new bytes at the end of the buffer and points the entry at them, so replaced
 * or removed bytes stay there and count against kMaxTextLength until Consolidate writes the list
 * out and parses it again. Quoting and escaping on the way out mirror what the parser undoes on
 * the way in, so both sides have to change together. At the end, a free function merges the tags
 * of several records into one list.
 */
#include "TagList.h"

#include "DatabaseErrors.h"
#include "Record2.h"
#include "TList.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

namespace
{

// A tab is also a stop byte for IsStop. It is skipped where blanks are tested first, but inside a
// value it ends the value, and as the first byte of a text it ends the parse at once.
bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

// The zero byte is not in this set, so a scan over name characters ends by itself at the end of
// the text. The prefixes '@' and '_' count as part of the name, and the text filters test for
// them.
bool IsTagNameChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '@' || c == '_';
}

// The parse stops at control bytes. Bytes above 0x7F are taken like any
// other character, so that UTF-8 values survive a rewrite.
bool IsStop(unsigned char c)
{
    return c < 0x20;
}

// Collects the text form: it only counts when it has no buffer, so that the
// size is known before anything is allocated.
class TextSink
{
public:
    TextSink(char* out, size_t room) : m_out(out), m_room(room) {}
    void Put(char c)
    {
        // A byte beyond the room is dropped but still counted, so Length gives the full size
        // needed even when the room is 0 or too small.
        if (m_length < m_room)
            m_out[m_length] = c;
        m_length++;
    }
    void Put(const char* text)
    {
        while (*text != 0)
            Put(*text++);
    }
    size_t Length() const { return m_length; }

private:
    char* m_out;
    size_t m_room;
    size_t m_length = 0;
};

// One byte in, one byte out: a line break or tab becomes a space, because the parser would
// otherwise stop there. The replacement keeps the measured size and the written size equal.
char Visible(char c)
{
    return IsStop(static_cast<unsigned char>(c)) ? ' ' : c;
}

// Writes name or value bytes so that they cannot break the line they stand on.
void PutVisible(TextSink& out, const char* p, int length)
{
    for (int i = 0; i < length; i++)
        out.Put(Visible(p[i]));
}

// A value is written as it stands unless reading it back would change it:
// a ';' would end it and leading blanks would be skipped, so such a value is
// put in double quotes. A quote inside would open or close a quoted stretch,
// and a backslash before the closing quote would keep it from closing, so
// those values are escaped as well: \" for a quote and \\ for a backslash.
// Values without a quote keep their backslashes as they are, as files
// written before escaping did.
void PutValue(TextSink& out, const char* p, int length)
{
    // The first byte is tested after Visible, since a leading tab is written as a space and would
    // then be skipped as a blank on reading.
    const bool quote = length > 0 && (Visible(p[0]) == ' ' ||
                                      std::memchr(p, ';', static_cast<size_t>(length)) != nullptr);
    const bool hasQuote = std::memchr(p, '"', static_cast<size_t>(length)) != nullptr;
    const bool escape = hasQuote || (quote && p[length - 1] == '\\');
    if (!quote && !escape)
    {
        PutVisible(out, p, length);
        return;
    }
    // An escaped value gets the outer quotes even without a ';' or leading blank, because the
    // reader undoes escapes only in a value that starts with a quote: say "hi" becomes "say
    // \"hi\"".
    out.Put('"');
    for (int i = 0; i < length; i++)
    {
        if (escape && (p[i] == '"' || p[i] == '\\'))
            out.Put('\\');
        out.Put(Visible(p[i]));
    }
    out.Put('"');
}

// An escaped value: the quoted stretch that opens at `open` (a quote), read
// with \" and \\ taken as one byte each, must close with a quote that only
// blanks separate from ';' or the end of the tag text. On success close is
// that quote and length the value's length once its escapes are undone.
bool ScanEscapedValue(const unsigned char* s, int n, int open, int& close, int& length)
{
    // Counts the bytes left after unescaping. For "a\"b" with open at 0, the scan counts a, the
    // escaped quote and b, so length is 3 and close is 5.
    int count = 0;
    int i = open + 1;
    while (i < n && !IsStop(s[i]))
    {
        // A backslash before any other byte is an ordinary byte and is counted as such.
        if (s[i] == '\\' && i + 1 < n && (s[i + 1] == '"' || s[i + 1] == '\\'))
        {
            i += 2;
            count++;
            continue;
        }
        if (s[i] == '"')
        {
            int after = i + 1;
            while (after < n && IsBlank(s[after]))
                after++;
            // Something other than a blank, ';' or the end follows the quote, so the text was not
            // written in the escaped form. The caller then keeps its first reading.
            if (after < n && !IsStop(s[after]) && s[after] != ';')
                return false;
            close = i;
            length = count;
            return true;
        }
        i++;
        count++;
    }
    return false;
}

// Undoes the escapes of the value between open + 1 and close in place: the
// value only shrinks, so it stays where its offsets point.
void UnescapeValue(char* text, int open, int close)
{
    // The write position cannot pass the read position, so no byte is overwritten before it is
    // read. For "a\"b" the bytes 1 to 3 become a, quote, b; what remains before close is left over
    // and lies outside the value's offsets.
    int to = open + 1;
    for (int from = open + 1; from < close; from++)
    {
        if (text[from] == '\\' && from + 1 < close &&
            (text[from + 1] == '"' || text[from + 1] == '\\'))
            from++;
        text[to++] = text[from];
    }
}

// A text on the stack when it is short, else on the heap without throwing;
// Data() is null when the heap refused.
class ScratchBuffer
{
public:
    // Members are initialised in the order of their declaration, so m_heap has to stay declared
    // before m_data, which reads it here. Sizes up to 256 use the local array. The bytes start
    // uninitialised.
    explicit ScratchBuffer(size_t size)
        : m_heap(size > sizeof(m_local) ? new (std::nothrow) char[size] : nullptr),
          m_data(size > sizeof(m_local) ? m_heap.get() : m_local)
    {
    }
    char* Data() { return m_data; }

private:
    char m_local[256];
    std::unique_ptr<char[]> m_heap;
    // Points into the object itself when the text is short, so the object has to stay where it was
    // built.
    char* m_data;
};

int CompareNames(const char* a, const char* b, size_t length, bool caseSensitive)
{
    // With a length of 0 both functions report a match, so callers must decide what an empty name
    // means.
    return caseSensitive ? std::strncmp(a, b, length) : strncasecmp(a, b, length);
}

} // namespace

TagList::TagList(const char* text)
{
    m_entries.resize(kFirstCapacity, false);
    // The result is dropped: a null or refused text leaves the list as constructed, without
    // telling the caller.
    SetTo(text);
}

// Entries hold offsets and not pointers, so copying them with the text is enough for them to be
// valid in the copy. Bytes that no tag uses any more are copied too.
TagList::TagList(const TagList& other)
    : m_caseSensitive(other.m_caseSensitive), m_text(other.m_text), m_entries(other.m_entries)
{
}

TagList& TagList::operator=(const TagList& other)
{
    if (this != &other)
    {
        m_caseSensitive = other.m_caseSensitive;
        m_text = other.m_text;
        m_entries = other.m_entries;
    }
    return *this;
}

TagList::~TagList() = default;

int32_t TagList::SetTo(const char* text)
{
    // A null text counts as success and keeps the present tags, while an empty text empties the
    // list.
    if (text == nullptr)
        return 0;
    const size_t length = std::strlen(text);
    // Checked before the cast to int, which a very long text would not survive.
    if (length > static_cast<size_t>(kMaxTextLength))
        return DB_TAGS_TOO_LONG;
    return SetTo(text, static_cast<int>(length));
}

int32_t TagList::SetTo(const char* text, int length)
{
    if (text == nullptr)
        return 0;
    if (length < 0 || length > kMaxTextLength)
        return DB_TAGS_TOO_LONG;

    // Parse into locals; the list changes only when the copy could be made.
    PString128 copy(text, length);
    const auto* s = reinterpret_cast<const unsigned char*>(copy.String());
    const int n = copy.Length();
    // The copy is expected to reach the first zero byte or length, whichever comes first. Any
    // other length is taken as a failed allocation.
    if (n != static_cast<int>(strnlen(text, static_cast<size_t>(length))))
        return DB_NO_MEMORY;
    TArray<TagOffsets> entries;
    entries.resize(kFirstCapacity, false);
    // Escaped values, undone once the whole text is parsed: the opening
    // quote and the closing quote of each.
    struct Escaped
    {
        int open;
        int close;
    };
    TArray<Escaped> escaped;
    // Past the end this gives 0, which is a stop byte and neither a blank nor a name character, so
    // the scans below end there without bounds checks of their own.
    auto at = [&](int i) -> unsigned char { return i < n ? s[i] : 0; };

    int i = 0;
    if (!IsStop(at(0)))
    {
        while (IsBlank(at(i)))
            i++;
        while (i < n)
        {
            TagOffsets e{};
            // The casts to 16 bits lose nothing as long as kMaxTextLength fits in uint16_t. Keep
            // that in mind when raising the limit.
            e.nameStart = static_cast<uint16_t>(i);
            while (IsTagNameChar(at(i)))
                i++;
            e.nameEnd = static_cast<uint16_t>(i);
            while (IsBlank(at(i)))
                i++;
            // The end of the text counts as a stop byte too, so a bare name needs a separator
            // after it: abc; gives a tag, abc alone gives none. This is why the text form ends its
            // last tag with a separator as well.
            if (IsStop(at(i)))
                break;
            // After a separator, a byte that starts neither a name nor a value
            // ends the parse without a tag: a tag with neither says nothing, and
            // its text form ("; ") would read back as part of the separator.
            if (e.nameEnd == e.nameStart && at(i) != '=' && entries.CountItems() > 0)
                break;
            // Sets a tag without a value apart from one with an empty value: a; keeps this mark,
            // while a=; gets a start and an end that are equal.
            e.valueStart = kNoValue;
            e.valueEnd = 0;
            if (at(i) == '=')
            {
                i++;
                while (IsBlank(at(i)))
                    i++;
                // When nothing follows the '=', the parse ends and the tag is not added.
                if (i >= n)
                    break;
                // Remembers where the value began, since valueStart may move past an opening quote
                // and the second reading has to start at that quote.
                const int rawStart = i;
                int valueStart = i;
                bool quoted = false;
                while (i < n && !IsStop(at(i)))
                {
                    const unsigned char c = at(i);
                    // An escaped quote inside a quoted stretch must not toggle the state, or a ';'
                    // after it would be taken for the end of the value.
                    if (c == '\\' && quoted && at(i + 1) == '"')
                    {
                        i += 2;
                        continue;
                    }
                    if (c == '"')
                        quoted = !quoted;
                    else if (c == ';' && !quoted)
                        break;
                    // Blanks before the ';' are part of an unquoted value: a=1 ;b=2; gives a the
                    // value 1 followed by a space.
                    i++;
                }
                int valueEnd = i;
                // The two quotes are stripped independently, so a value that has just one of them
                // loses that one.
                if (at(valueStart) == '"')
                    valueStart++;
                if (valueEnd > valueStart && at(valueEnd - 1) == '"')
                    valueEnd--;
                if (valueEnd < valueStart)
                    valueEnd = valueStart;
                // The reading above is the one older files were written for.
                // A quoted value it leaves holding a quote is read again as an
                // escaped value (\" and \\ standing for one byte each) when it
                // is one, so a value without a quote reads as it always did.
                int close = 0;
                int length = 0;
                // Covers more than escapes: in a="1" ; the blank hides the closing quote from the
                // test above, the first reading leaves 1" with a blank, and the second reading
                // gives the value 1.
                if (at(rawStart) == '"' &&
                    std::memchr(s + valueStart, '"', static_cast<size_t>(valueEnd - valueStart)) !=
                        nullptr &&
                    ScanEscapedValue(s, n, rawStart, close, length))
                {
                    const int before = escaped.CountItems();
                    escaped.AddItem(Escaped{rawStart, close});
                    // An unchanged count is how a failed AddItem shows. The entries at the end of
                    // the loop body are checked the same way.
                    if (escaped.CountItems() == before)
                        return DB_NO_MEMORY;
                    valueStart = rawStart + 1;
                    // The end is already that of the unescaped value, although the bytes are still
                    // escaped here. They fall into place when UnescapeValue runs after the loop.
                    valueEnd = valueStart + length;
                    // The first reading may have run past the closing quote into the following
                    // tags, so the position goes back to just behind that quote.
                    i = close + 1;
                }
                e.valueStart = static_cast<uint16_t>(valueStart);
                e.valueEnd = static_cast<uint16_t>(valueEnd);
            }
            const int before = entries.CountItems();
            entries.AddItem(e);
            if (entries.CountItems() == before)
                return DB_NO_MEMORY;
            while (IsBlank(at(i)))
                i++;
            // Anything but a separator ends the parse with the tags found so far: abc def; gives
            // the tag abc and ignores the rest.
            if (at(i) != ';')
                break;
            // A run of separators and blanks counts as one, so a=1;; b=2 gives two tags.
            while (at(i) == ';' || IsBlank(at(i)))
                i++;
            if (i >= n || IsStop(at(i)))
                break;
        }
    }
    if (escaped.CountItems() > 0)
    {
        // The escapes are undone in a second buffer, which then replaces the copy at the same
        // length n. Since no value moves, the offsets of the other tags stay correct.
        ScratchBuffer buffer(static_cast<size_t>(n) + 1);
        char* unescaped = buffer.Data();
        if (unescaped == nullptr)
            return DB_NO_MEMORY;
        std::memcpy(unescaped, copy.String(), static_cast<size_t>(n) + 1);
        for (const Escaped& value : escaped)
            UnescapeValue(unescaped, value.open, value.close);
        copy.SetText(unescaped, n);
        if (copy.Length() != n)
            return DB_NO_MEMORY;
    }
    // Text and entries are replaced together, as offsets mean nothing without the text they were
    // parsed from. The failing returns above come before this point and leave the list untouched.
    m_text = std::move(copy);
    m_entries = std::move(entries);
    return 0;
}

void TagList::Clear()
{
    // The text keeps its bytes, and they still count against kMaxTextLength until SetTo or
    // Consolidate replaces it.
    m_entries.MakeEmpty();
}

int32_t TagList::Consolidate()
{
    // The text form can be longer than the stored text, because it adds separators, quotes and
    // escapes. If it passes the limit, the list stays as it is.
    const size_t size = BuildText(nullptr, 0, TextFilter::All);
    if (size > static_cast<size_t>(kMaxTextLength))
        return DB_TAGS_TOO_LONG;
    // The text is built in a separate buffer because BuildText reads from m_text, which SetTo then
    // replaces.
    ScratchBuffer buffer(size + 1);
    char* text = buffer.Data();
    if (text == nullptr)
        return DB_NO_MEMORY;
    BuildText(text, size + 1, TextFilter::All);
    text[size] = 0;
    return SetTo(text, static_cast<int>(size));
}

// Callers run this twice, first with no room to measure and then to write, so the list and the
// filter must be the same in both runs. It writes no terminating zero; the caller adds one where
// needed.
size_t TagList::BuildText(char* out, size_t room, TextFilter filter) const
{
    TextSink sink(out, room);
    const char* text = Text();
    for (const TagOffsets& e : m_entries)
    {
        const char* name = text + e.nameStart;
        const int nameLength = NameLength(e);
        if (filter == TextFilter::NoInternal)
        {
            // Names in the text are not zero-terminated, hence the length tests before the
            // comparisons. They also keep names such as "names" from being dropped. Case matters
            // here whatever m_caseSensitive says.
            if ((nameLength > 0 && name[0] == '_') ||
                (nameLength == 4 && std::strncmp(name, "name", 4) == 0) ||
                (nameLength == 5 && std::strncmp(name, "group", 5) == 0))
                continue;
        }
        else if (filter == TextFilter::UserOnly)
        {
            if (nameLength == 0 || name[0] != '@')
                continue;
        }
        PutVisible(sink, name, nameLength);
        if (HasValue(e))
        {
            sink.Put('=');
            PutValue(sink, text + e.valueStart, e.valueEnd - e.valueStart);
        }
        // Written after the last tag as well: SetTo drops a bare name that has no separator behind
        // it, so without this a last tag without a value would be lost.
        sink.Put("; ");
    }
    return sink.Length();
}

int TagList::CopyText(char* out, int size, TextFilter filter) const
{
    if (out == nullptr || size <= 0)
        return -1;
    const size_t length = BuildText(nullptr, 0, filter);
    // All or nothing: a buffer that is too small gets an empty string, not a shortened text. The
    // tag a=1 takes 5 characters with its separator and so needs 6 bytes.
    if (length + 1 > static_cast<size_t>(size))
    {
        out[0] = 0;
        return -1;
    }
    BuildText(out, length, filter);
    out[length] = 0;
    return static_cast<int>(length);
}

PString TagList::TagsToText() const
{
    const size_t length = BuildText(nullptr, 0, TextFilter::All);
    if (length > static_cast<size_t>(INT_MAX))
        return PString();
    ScratchBuffer buffer(length + 1);
    char* text = buffer.Data();
    // An empty string is also the result for an empty list, so a caller can't tell a lack of
    // memory from a list without tags.
    if (text == nullptr)
        return PString();
    BuildText(text, length, TextFilter::All);
    return PString(text, static_cast<int>(length));
}

int TagList::TagsToText(char* out, int size) const
{
    return CopyText(out, size, TextFilter::All);
}

int TagList::TagsToTextNoInternal(char* out, int size) const
{
    return CopyText(out, size, TextFilter::NoInternal);
}

int TagList::TagsToTextUserOnly(char* out, int size) const
{
    return CopyText(out, size, TextFilter::UserOnly);
}

// Counts no terminating zero, so a buffer for TagsToText needs one byte more.
int TagList::GetSize() const
{
    return static_cast<int>(BuildText(nullptr, 0, TextFilter::All));
}

PString TagList::Dump() const
{
    // The raw text comes first and shows bytes that no tag uses any more, which helps to see how
    // far edits have grown the buffer.
    std::string out = "TagList for ";
    out += Text();
    out += ":\n";
    const char* text = Text();
    for (const TagOffsets& e : m_entries)
    {
        out += "    ";
        out.append(text + e.nameStart, static_cast<size_t>(NameLength(e)));
        if (HasValue(e))
        {
            out += " = ";
            out.append(text + e.valueStart, static_cast<size_t>(e.valueEnd - e.valueStart));
            out += "\n";
        }
    }
    out += "To text: ";
    out += TagsToText().String();
    out += "\n";
    return PString(out.c_str(), static_cast<int>(out.size()));
}

bool TagList::TagAt(int index, PString& name, PString& value) const
{
    // False just means that the index is out of range, so a loop can count up until it gets false.
    // name and value are left alone in that case.
    if (index < 0 || index >= m_entries.CountItems())
        return false;
    const TagOffsets& e = m_entries.ItemAt(index);
    name = PString(Text() + e.nameStart, NameLength(e));
    if (HasValue(e))
        value = PString(Text() + e.valueStart, e.valueEnd - e.valueStart);
    else
        value = "";
    return true;
}

// The first match in list order wins, even when a later tag has exactly this name: "col" finds
// "@color" if that comes before "col". An empty name matches the first tag. Use FindExactTagIndex
// where this matters.
int TagList::FindTagIndex(const char* name) const
{
    if (name == nullptr)
        return -1;
    const size_t length = std::strlen(name);
    const char* text = Text();
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        const TagOffsets& e = m_entries.ItemAt(i);
        const char* stored = text + e.nameStart;
        size_t storedLength = static_cast<size_t>(NameLength(e));
        if (storedLength > 0 && stored[0] == '@' && name[0] != '@')
        {
            stored++;
            storedLength--;
        }
        // The comparison covers the length of the name looked for, so a
        // longer stored name that begins with it matches. It never reaches
        // past the stored name into text appended after it.
        if (storedLength >= length && CompareNames(stored, name, length, m_caseSensitive) == 0)
            return i;
    }
    return -1;
}

// Here an '@' has to be given to be matched, and a longer stored name does not count. Case still
// follows m_caseSensitive.
int TagList::FindExactTagIndex(const char* name) const
{
    if (name == nullptr)
        return -1;
    const size_t length = std::strlen(name);
    const char* text = Text();
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        const TagOffsets& e = m_entries.ItemAt(i);
        if (static_cast<size_t>(NameLength(e)) == length &&
            CompareNames(text + e.nameStart, name, length, m_caseSensitive) == 0)
            return i;
    }
    return -1;
}

const TagOffsets* TagList::FindTag(const char* name) const
{
    const int index = FindTagIndex(name);
    // Points into the entry array, so use it before the list is changed again.
    return index < 0 ? nullptr : &m_entries.ItemAt(index);
}

bool TagList::TagHasAnyValue(const char* name) const
{
    const TagOffsets* e = FindTag(name);
    return e != nullptr && HasValue(*e);
}

bool TagList::TagHasValue(const char* name, const char* word) const
{
    const TagOffsets* e = FindTag(name);
    if (e == nullptr || !HasValue(*e) || word == nullptr)
        return false;
    const char* value = Text() + e->valueStart;
    const int valueLength = e->valueEnd - e->valueStart;
    const int wordLength = static_cast<int>(std::strlen(word));
    auto isDelimiter = [](char c) { return c == ' ' || c == '"' || c == ','; };
    // Finds whole words, with case mattering. In red,blue the word blu matches at 4 after the
    // comma, but the byte at 7 is e, no delimiter, so the search goes on and fails; blue ends at
    // the value's end and is found.
    for (int at = 0; at + wordLength <= valueLength; at++)
    {
        if (std::memcmp(value + at, word, static_cast<size_t>(wordLength)) != 0)
            continue;
        const bool startOk = at == 0 || isDelimiter(value[at - 1]);
        const int after = at + wordLength;
        const bool endOk = after == valueLength || isDelimiter(value[after]);
        if (startOk && endOk)
            return true;
    }
    return false;
}

PString TagList::TagValue(const char* name) const
{
    const TagOffsets* e = FindTag(name);
    // A missing tag, a tag without a value and an empty value look the same to the caller;
    // TagHasAnyValue tells whether a value is there.
    if (e == nullptr || !HasValue(*e))
        return PString();
    return PString(Text() + e->valueStart, e->valueEnd - e->valueStart);
}

bool TagList::TagEqualsValue(const char* name, const char* value) const
{
    if (value == nullptr)
        return false;
    const PString stored = TagValue(name);
    const int length = stored.Length();
    // An empty stored value equals nothing, not even an empty string.
    if (length == 0)
        return false;
    const char* s = stored.String();
    if (s[0] != '"')
        return strcasecmp(s, value) == 0;
    if (s[length - 1] != '"')
        return false;
    return strncasecmp(s + 1, value, std::strlen(value)) == 0;
}

int TagList::AppendText(const char* bytes, int length)
{
    const int offset = m_text.Length();
    // Nothing to add still gives a usable offset, the end of the text, so an empty name or value
    // becomes an empty range there.
    if (length <= 0)
        return offset;
    if (offset + length > kMaxTextLength)
        return -1;
    m_text.Append(bytes, length);
    // An append that could not get memory leaves the text as it was.
    if (m_text.Length() != offset + length)
        return -1;
    return offset;
}

int32_t TagList::AppendTag(const char* name, const char* value)
{
    // Does not look for an existing tag, so the same name can end up in the list twice; AddTag is
    // the one that replaces. A null or empty value gives a tag without a value.
    if (name == nullptr)
        return P_BAD_VALUE;
    // Counting stops one past the limit, which is enough to be refused below and keeps the sum of
    // the lengths small.
    const int nameLength = static_cast<int>(strnlen(name, kMaxTextLength + 1));
    const int valueLength =
        value != nullptr ? static_cast<int>(strnlen(value, kMaxTextLength + 1)) : 0;
    if (m_text.Length() + nameLength + valueLength > kMaxTextLength)
        return DB_TAGS_TOO_LONG;
    const int nameStart = AppendText(name, nameLength);
    if (nameStart < 0)
        return DB_NO_MEMORY;
    TagOffsets e{};
    e.nameStart = static_cast<uint16_t>(nameStart);
    e.nameEnd = static_cast<uint16_t>(nameStart + nameLength);
    e.valueStart = kNoValue;
    e.valueEnd = 0;
    if (valueLength > 0)
    {
        const int valueStart = AppendText(value, valueLength);
        // The name's bytes are already in the text here, but no entry refers to them, so the list
        // reads as before.
        if (valueStart < 0)
            return DB_NO_MEMORY;
        e.valueStart = static_cast<uint16_t>(valueStart);
        e.valueEnd = static_cast<uint16_t>(valueStart + valueLength);
    }
    const int before = m_entries.CountItems();
    m_entries.AddItem(e);
    return m_entries.CountItems() == before ? DB_NO_MEMORY : 0;
}

int32_t TagList::AddTag(const char* name, const char* value)
{
    if (name == nullptr)
        return P_BAD_VALUE;
    // Goes by FindTagIndex, so a longer name that begins with this one is taken as the tag to
    // replace. Passing the name twice makes the stored name stay.
    if (FindTagIndex(name) >= 0)
        return ReplaceTag(name, name, value) ? 0 : DB_TAGS_TOO_LONG;
    return AppendTag(name, value);
}

bool TagList::ReplaceTag(const char* name, const char* newName, const char* value)
{
    if (name == nullptr || newName == nullptr)
        return false;
    if (value == nullptr)
        value = "";
    const int index = FindTagIndex(name);
    // A missing tag is created when there is a value to give it, and with no value the result is
    // false. AddTag may come back here if newName exists, but then the look-up succeeds, so the
    // recursion ends.
    if (index < 0)
        return value[0] != 0 && AddTag(newName, value) == 0;
    // The tag keeps its name when newName equals the name looked for, even
    // when the stored name differs from it in case or by an '@'.
    if (std::strcmp(newName, name) == 0)
        newName = nullptr;
    return ReplaceTagAt(index, newName, value);
}

bool TagList::ReplaceTagAt(int index, const char* newName, const char* value)
{
    if (index < 0 || index >= m_entries.CountItems())
        return false;
    if (value == nullptr)
        value = "";
    // The changes go into a copy of the entry that is stored at the very end, so a failed append
    // leaves the tag with its former name and value.
    TagOffsets e = m_entries.ItemAt(index);
    const bool rename = newName != nullptr &&
                        (NameLength(e) != static_cast<int>(std::strlen(newName)) ||
                         std::strncmp(Text() + e.nameStart, newName, std::strlen(newName)) != 0);
    const int newNameLength = rename ? static_cast<int>(strnlen(newName, kMaxTextLength + 1)) : 0;
    const int valueLength = static_cast<int>(strnlen(value, kMaxTextLength + 1));
    // An unchanged value or name is not appended again, so setting the same value repeatedly does
    // not use up the text.
    const bool sameValue =
        HasValue(e) && e.valueEnd - e.valueStart == valueLength &&
        std::memcmp(Text() + e.valueStart, value, static_cast<size_t>(valueLength)) == 0;
    // Check the room for both appends first, so that a refusal changes nothing.
    const int need = newNameLength + (sameValue ? 0 : valueLength);
    if (m_text.Length() + need > kMaxTextLength)
        return false;
    if (rename)
    {
        const int start = AppendText(newName, newNameLength);
        if (start < 0)
            return false;
        e.nameStart = static_cast<uint16_t>(start);
        e.nameEnd = static_cast<uint16_t>(start + newNameLength);
    }
    if (!sameValue)
    {
        // An empty value is stored as an empty range, so the tag then reads a=; whereas AppendTag
        // would leave it without a value.
        const int start = AppendText(value, valueLength);
        if (start < 0)
            return false;
        e.valueStart = static_cast<uint16_t>(start);
        e.valueEnd = static_cast<uint16_t>(start + valueLength);
    }
    m_entries.ItemAt(index) = e;
    return true;
}

int32_t TagList::AddInt32(const char* name, int value)
{
    // Room for the longest 32-bit number: -2147483648 has 11 characters plus the zero.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return AddTag(name, text);
}

void TagList::RemoveTag(const char* name)
{
    // Removes one tag, the first that FindTagIndex finds, which may have a longer name. Its bytes
    // stay in the text.
    const int index = FindTagIndex(name);
    if (index >= 0)
        m_entries.RemoveItem(index);
}

void TagList::RemoveAllUserTags()
{
    int i = 0;
    while (i < m_entries.CountItems())
    {
        const TagOffsets& e = m_entries.ItemAt(i);
        // After a removal the next tag moves to this index, so i advances just when the tag is
        // kept.
        if (NameLength(e) > 0 && Text()[e.nameStart] == '@')
            m_entries.RemoveItem(i);
        else
            i++;
    }
}

const char* TagList::CheckEnteredTagForSyntaxErrors(const char* text)
{
    static constexpr char kForbidden[] = ";,:<>/*+-&|";
    static constexpr char kForbiddenInValue[] = "=;,:<>/*+-&|";
    // A message that names a character stays valid until the same thread calls this again, so copy
    // it to keep it. Null means that no error was found.
    thread_local char message[96];
    if (text == nullptr)
        return nullptr;

    // Splits at the first '='. Without one the whole text is checked as a name.
    const char* equals = std::strchr(text, '=');
    const size_t nameLength =
        equals != nullptr ? static_cast<size_t>(equals - text) : std::strlen(text);
    if (std::memchr(text, ' ', nameLength) != nullptr)
        return "Invalid tag: space character not allowed.";
    for (const char* f = kForbidden; *f != 0; f++)
    {
        if (std::memchr(text, *f, nameLength) != nullptr)
        {
            std::snprintf(message, sizeof(message), "Invalid tag: character '%c' not allowed.", *f);
            return message;
        }
    }
    if (equals == nullptr)
        return nullptr;

    const char* value = equals + 1;
    if (value[0] == '"')
    {
        // The last quote has to be the last character. What stands between the quotes is not
        // checked, so x="a;b" passes although ';' is forbidden in a plain value.
        const char* last = std::strrchr(value + 1, '"');
        if (last == nullptr)
            return "Invalid tag: missing closing '\"'.";
        if (last[1] != 0)
            return "Invalid tag: unexpected character after closing '\"'.";
        return nullptr;
    }
    // A second '=' is refused here too, so a=b=c is an error while a="b=c" is not.
    for (const char* f = kForbiddenInValue; *f != 0; f++)
    {
        if (std::strchr(value, *f) != nullptr)
        {
            std::snprintf(message, sizeof(message),
                          "Invalid tag: character '%c' not allowed in value.", *f);
            return message;
        }
    }
    return nullptr;
}

void TagList::DivideTag(const char* text, char* name, int nameSize, char* value, int valueSize)
{
    auto copy = [](char* out, int size, const char* from, size_t length)
    {
        if (out == nullptr || size <= 0)
            return;
        // Cuts to the buffer and leaves room for the zero: with size 4, abcdef becomes abc.
        const size_t n =
            length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
        std::memcpy(out, from, n);
        out[n] = 0;
    };
    if (text == nullptr)
        text = "";
    const char* equals = std::strchr(text, '=');
    if (equals == nullptr)
    {
        copy(name, nameSize, text, std::strlen(text));
        copy(value, valueSize, "", 0);
        return;
    }
    copy(name, nameSize, text, static_cast<size_t>(equals - text));
    // Quotes and blanks go into the value as they were entered; nothing is trimmed or unescaped.
    copy(value, valueSize, equals + 1, std::strlen(equals + 1));
}

void PrepareCommonTags(TList<Record2*>* records, TagList* out)
{
    if (out == nullptr)
        return;
    // Emptied before the records are read, so the early returns leave an empty list. For the same
    // reason out must not be the tag list of one of the records.
    out->SetTo("");
    if (records == nullptr || records->CountItems() == 0)
        return;
    Record2* first = records->ItemAt(0);
    if (first == nullptr || first->tags == nullptr)
        return;
    if (records->CountItems() == 1)
    {
        *out = *first->tags;
        return;
    }

    // The value of the first tag named exactly `name`; false when none.
    auto exactValue = [](const TagList* tags, const PString& name, PString& value)
    {
        if (tags == nullptr)
            return false;
        // Walks the tags by index because FindTag would also accept a longer name and so treat
        // "@color" as the tag "col".
        PString n, v;
        for (int i = 0; tags->TagAt(i, n, v); i++)
        {
            if (n == name)
            {
                value = v;
                return true;
            }
        }
        return false;
    };

    PString name, value;
    for (int t = 0; first->tags->TagAt(t, name, value); t++)
    {
        bool common = true;
        bool differ = false;
        // Tells a tag without a value in all the records from one where just some lack it. The
        // former is added without a value; the latter differs, so values calm, calm and empty give
        // "<multiple values>".
        bool anyValue = value.Length() > 0;
        for (int r = 1; r < records->CountItems() && common; r++)
        {
            Record2* other = records->ItemAt(r);
            PString otherValue;
            if (other == nullptr || !exactValue(other->tags, name, otherValue))
            {
                common = false;
                break;
            }
            if (otherValue.Length() > 0)
                anyValue = true;
            if (otherValue != value)
                differ = true;
        }
        if (!common)
            continue;
        // AppendTag and not AddTag: with "color" already in the list, AddTag would find it when
        // adding "col" and overwrite its value.
        if (!anyValue)
            out->AppendTag(name.String(), nullptr);
        else
            out->AppendTag(name.String(), differ ? "<multiple values>" : value.String());
    }
}
