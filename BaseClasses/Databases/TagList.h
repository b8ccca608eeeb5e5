#pragma once
// TagList: the ordered name=value tags of one database record, parsed from a
// line of a library file or typed by the user, and written back as text. It
// keeps one text and four 16-bit offsets per tag, so parsing and look-ups
// never copy names or values; added names and values are appended to the
// text, which is compacted only by SetTo and Consolidate.
//
// Names are compared ignoring letter case. A list belongs to one thread at a
// time (its record's database decides which); it has no lock.
#include "PString.h"
#include "TArray.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Record2;
class TagList;
template <class P> class TList;

// Offsets of one tag into its list's text.
struct TagOffsets
{
    uint16_t nameStart;
    uint16_t nameEnd;
    uint16_t valueStart; // TagList::kNoValue when the tag has no value
    uint16_t valueEnd;   // 0 when the tag has no value
};

class TagList
{
public:
    static constexpr uint16_t kNoValue = 0xFFFF;
    // The text must stay below the no-value mark so that every offset,
    // end offsets included, is unambiguous.
    static constexpr int kMaxTextLength = 0xFFFE;
    static constexpr int kFirstCapacity = 8;

    explicit TagList(const char* text = nullptr);
    TagList(const TagList& other);
    TagList& operator=(const TagList& other);
    ~TagList();

    // Replaces the whole list by the tags parsed from text. A null text
    // keeps the list; a text longer than kMaxTextLength is refused with
    // DB_TAGS_TOO_LONG and the list is unchanged. Parsing itself never fails:
    // it stops at the first byte it cannot take.
    int32_t SetTo(const char* text);
    // The same for the first length bytes of text (one line of a file).
    int32_t SetTo(const char* text, int length);
    // Removes every tag; the text stays until the next SetTo.
    void Clear();
    // SetTo(TagsToText()): compacts the text. DB_TAGS_TOO_LONG or
    // DB_NO_MEMORY, with the list unchanged, when the text form cannot be
    // taken in.
    int32_t Consolidate();

    // The text form: per tag the name, "=" and the value when it has one,
    // then "; ". A value that would not read back as it is (one holding ';'
    // or starting with a blank) is written in double quotes; one holding a
    // quote, or quoted and ending in a backslash, is escaped inside them (\"
    // and \\), so every written list reads back as the same tags. Bytes below
    // 0x20 are written as blanks so that a tag never breaks its line. ""
    // when memory for the text could not be had.
    PString TagsToText() const;
    // Into a caller buffer of at least GetSize() + 1 bytes. Returns the
    // length, or -1 (and "" when size allows) when the buffer is too small.
    int TagsToText(char* out, int size) const;
    // Without tags whose name begins with '_' and the tags "name" and "group".
    int TagsToTextNoInternal(char* out, int size) const;
    // Only the user tags (names beginning with '@').
    int TagsToTextUserOnly(char* out, int size) const;
    // Length of the text form without its terminating zero.
    int GetSize() const;
    PString Dump() const;

    int CountTags() const { return m_entries.CountItems(); }
    // False outside 0..count-1; else the name and the value ("" without one).
    bool TagAt(int index, PString& name, PString& value) const;
    // The first tag whose name begins with `name` (ignoring case); a stored
    // '@' is skipped when `name` has none, so "mood" finds "@mood", and
    // "group" finds "group2". -1 when none.
    int FindTagIndex(const char* name) const;
    // The first tag whose whole name equals `name` ignoring case; -1 if none.
    int FindExactTagIndex(const char* name) const;
    bool HasTag(const char* name) const { return FindTagIndex(name) >= 0; }
    const TagOffsets* FindTag(const char* name) const;
    // An empty value set by ReplaceTag counts as a value.
    bool TagHasAnyValue(const char* name) const;
    // Whether word stands in the tag's value as a whole item, delimited by
    // the value's ends, blanks, double quotes or commas (case-sensitive).
    bool TagHasValue(const char* name, const char* word) const;
    PString TagValue(const char* name) const;
    bool TagEqualsValue(const char* name, const char* value) const;

    // A tag of that name is replaced (ReplaceTag); else a new tag is appended,
    // without value for a null or empty value. 0, or DB_TAGS_TOO_LONG with the
    // list unchanged when the text would outgrow its offsets.
    int32_t AddTag(const char* name, const char* value);
    // Renames the tag found by FindTagIndex(name) to newName and gives it
    // value (an empty value stays a value). A missing tag is added when the
    // value is not empty. False when nothing was found and the value is
    // empty, or when the text would outgrow its offsets (list unchanged).
    bool ReplaceTag(const char* name, const char* newName, const char* value);
    // The same for the tag at index; false outside 0..count-1.
    bool ReplaceTagAt(int index, const char* newName, const char* value);
    int32_t AddString(const char* name, const char* value) { return AddTag(name, value); }
    int32_t AddInt32(const char* name, int value);
    void RemoveTag(const char* name);
    void RemoveAllUserTags();

    // Null when the text is a valid tag typed by the user, else a message
    // that stays valid until this thread's next call.
    static const char* CheckEnteredTagForSyntaxErrors(const char* text);
    // The part before the first '=' into name, the part after it into value
    // (value "" without '='); each cut to its buffer's size.
    static void DivideTag(const char* text, char* name, int nameSize, char* value, int valueSize);
    template <size_t N, size_t M>
    static void DivideTag(const char* text, char (&name)[N], char (&value)[M])
    {
        DivideTag(text, name, static_cast<int>(N), value, static_cast<int>(M));
    }

private:
    friend void PrepareCommonTags(TList<Record2*>* records, TagList* out);

    const char* Text() const { return m_text.String(); }
    int NameLength(const TagOffsets& e) const { return e.nameEnd - e.nameStart; }
    bool HasValue(const TagOffsets& e) const { return e.valueStart != kNoValue; }
    // Appends a new tag without looking for an existing one.
    int32_t AppendTag(const char* name, const char* value);
    // Appends bytes to the text and returns their offset, or -1 when the text
    // would outgrow its offsets.
    int AppendText(const char* bytes, int length);
    enum class TextFilter
    {
        All,
        NoInternal,
        UserOnly
    };
    // Writes the text form into out, at most room bytes and no terminator,
    // and returns its whole length; with no room it only measures.
    size_t BuildText(char* out, size_t room, TextFilter filter) const;
    int CopyText(char* out, int size, TextFilter filter) const;

    // Names are compared ignoring case unless this is set; nothing sets it.
    bool m_caseSensitive = false;
    PString128 m_text;
    TArray<TagOffsets> m_entries;
};

// The tags that all given records carry (exact names): a tag whose values
// differ gets the value "<multiple values>", one without values in every
// record none. One record gives a copy of its tags.
void PrepareCommonTags(TList<Record2*>* records, TagList* out);
