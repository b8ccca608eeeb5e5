#pragma once
// PropertyList: reader and writer of the line-oriented property-list text
// that library files, the SoundFont roster and sub-lists use. Every line is
// one record of properties name=value, each followed by "; "; lines end with
// CR LF; several values of one name are separated by commas.
//
// One object is both reader and writer: it holds the text, a cursor at the
// start of the current line and an optional end of the readable range.
// Reads look only at the current line; writes append at the end of the text
// that starts at the cursor. A list opened for writing a file writes it when
// Close() is called or, failing that, when it is destroyed.
//
// A list belongs to one thread at a time; it has no lock. Views (SetTo) do
// not own their text, which must outlive them.
#include "PString.h"
#include "TArray.h"
#include "TList.h"

#include <cstddef>
#include <cstdint>

class PropertyList
{
public:
    // One cached integer property: its name and its parsed values.
    struct Int32Info
    {
        PString name;
        TArray<int32_t> values;
    };

    // Initial storage of a list opened for writing a file and of a list in
    // memory; growth adds kGrowthRoom beyond the need.
    static constexpr int32_t kWriteCapacity = 200000;
    static constexpr int32_t kMemoryCapacity = 20000;
    static constexpr int32_t kGrowthRoom = 65536;
    // Files larger than this are not property lists we can hold.
    static constexpr int64_t kMaxFileSize = 256 * 1024 * 1024;
    // Bytes of a file's start that must look like text.
    static constexpr int32_t kPlainTextWindow = 32;
    // Exclusive-or value of scrambled texts. Its top bit is set so that a
    // scrambled ASCII text is recognised by its first byte, and it is chosen
    // so that scrambled ASCII does not pass for UTF-8: "#" becomes 0xC0,
    // which no UTF-8 text holds, letters and "_" become continuation bytes,
    // which cannot begin one, and CR LF becomes two lead bytes in a row.
    static constexpr uint8_t kScrambleByte = 0xE3;
    // Exclusive-or value of ProcessData (song data).
    static constexpr uint8_t kProcessDataByte = 0xA7;

    // An empty text in memory, never written to a file.
    PropertyList();
    // write false: reads the file (InitCheck() tells whether it is a usable
    // property list). write true: an empty text that Close() or the
    // destructor writes to path, packed when pack is set.
    PropertyList(const char* path, bool write, bool pack = false);
    // A whole text in caller-owned memory, as a library file already loaded:
    // a scrambled text is unscrambled in place, then leading comment and
    // empty lines are skipped. A null end means the text runs to its NUL.
    PropertyList(char* begin, char* end);
    // A view on the current line of another list (SetTo(other, copy)).
    PropertyList(PropertyList* other, bool copy);
    ~PropertyList();
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;

    // Views the caller's text between begin and end (null: to the NUL).
    // Only whole texts are unscrambled, at open: a view on a line or a
    // sub-list is read as it stands and never changes the caller's text.
    void SetTo(char* begin, char* end);
    // copy false: shares the other list's text, cursor and end. copy true:
    // copies the other list's current line into storage of its own.
    void SetTo(PropertyList* other, bool copy);
    int32_t InitCheck() const { return m_status; }
    // Empties the text and cancels the pending write; the integer cache stays.
    void Clear();
    // Writes a list opened for writing now, through a temporary file renamed
    // over the old one. 0, or a negative code with the old file intact. After
    // it the destructor writes nothing. 0 when there is nothing to write.
    int32_t Close();

    // Moves past the current line's break and any comment lines after it.
    // -1 when the line has no break (the cursor then stands at the end).
    int32_t SkipLine();
    char* GetLineStart() const { return m_cursor; }
    // The first CR or LF after the cursor, else the end of the text.
    char* GetLineEnd() const;
    // The start of the whole text (for writers that read back what they made).
    const char* Text() const { return m_text; }

    // Reading. index counts values from 0 (a negative index reads value 0);
    // 0 on success, -1 when the name or the value is not there, the output
    // then left untouched. Values of every property of the name on the line
    // form one list. A value that does not fit outSize bytes (with its NUL)
    // also gives -1. The sized forms take no default index, so that a call
    // (name, buffer, index) always reaches the array form and its size.
    int32_t GetString(const char* name, char* out, int32_t outSize, int index);
    template <size_t N> int32_t GetString(const char* name, char (&out)[N], int index = 0)
    {
        return GetString(name, out, static_cast<int32_t>(N), index);
    }
    // The same into a PString, which is emptied when nothing is found. A
    // quoted value that is never closed ends at the first ";".
    int32_t GetString(const char* name, PString& out, int index = 0);
    int32_t GetStringWithEscapeSequenceConversion(const char* name, char* out, int32_t outSize,
                                                  int index);
    template <size_t N>
    int32_t GetStringWithEscapeSequenceConversion(const char* name, char (&out)[N], int index = 0)
    {
        return GetStringWithEscapeSequenceConversion(name, out, static_cast<int32_t>(N), index);
    }
    int32_t GetStringWithEscapeSequenceConversion(const char* name, PString& out, int index = 0);
    // Integers come from the first property of the name only, parsed once
    // and cached until the next SetTo.
    int32_t GetInt32(const char* name, int* out, int index = 0);
    int32_t GetFloat(const char* name, float* out, int index = 0);
    // Hexadecimal bytes into a buffer that belongs to the list and stays
    // valid until the next GetData or SetTo.
    int32_t GetData(const char* name, void** out, int* length, int index = 0);
    // out becomes a view on the text between the braces of the index-th
    // sub-list value. out must not be this list.
    int32_t GetSubList(const char* name, PropertyList* out, int index = 0);

    // The scanning steps. LocateName returns the start of the property (its
    // "_" when stored as _name) or null; the others return the position they
    // stop at, or null when the property cannot be stepped over.
    char* LocateName(const char* name, int offset = 0);
    char* FindEndOfProperty(char* at);
    char* FindClosingBracket(char* at);
    char* FindEndOfTag(char* at);
    char* LookForNextChar(char* text, char c);

    // Writing: 0, or -1 for a null name or when the text cannot grow. A new
    // name is appended at the end of the text; a name already on the current
    // line receives the value as a further value.
    int32_t AddInt32(const char* name, int value);
    int32_t AddFloat(const char* name, float value);
    int32_t AddString(const char* name, const char* text);
    int32_t AddStringWithEscapeSequenceConversion(const char* name, const char* text);
    // type 0 date, 1 date and minutes, 2 date and seconds, 3 hours and
    // minutes, 4 hours to seconds; other types write type 2.
    int32_t AddDate(const char* name, int type);
    int32_t AddSubList(const char* name, PropertyList* other);
    int32_t AddData(const char* name, const void* bytes, int count);
    int32_t AddRawText(const char* text);
    int32_t AddNewline();
    int32_t AddComment(const char* text);
    int32_t RemoveName(const char* name);
    int32_t realloc_buffer(int32_t size);
    // Scrambles the whole text in place (up to its NUL).
    void Cypher();

    // Writes in to out with backslash escapes; returns the length written,
    // or -1 (out untouched) when outSize bytes are not enough.
    static int32_t AddEscapeSequences(const char* in, char* out, int32_t outSize);
    // Undoes AddEscapeSequences in place.
    static void RemoveEscapeSequences(char* text);
    // Folds a further string value in place: quotation marks become single
    // quotes and bytes of 0x80 and more plain letters.
    static void ConvertQuotationMarkToSingleQuote(char* text);
    static void ProcessData(char* data, int length);

private:
    struct ValueSpan
    {
        char* begin = nullptr;
        char* end = nullptr;
    };

    bool AtStop(const char* p) const { return (m_end != nullptr && p >= m_end) || *p == '\0'; }
    bool AtLineStop(const char* p) const { return AtStop(p) || *p == '\r' || *p == '\n'; }
    char* TextEnd() const;
    void Release();
    bool AllocateOwned(int64_t size);
    bool MakeRoom(int64_t extra);
    bool InsertAt(char* at, const char* text, size_t length);
    int32_t AddValue(const char* name, const char* first, size_t firstLength, const char* further,
                     size_t furtherLength, int64_t reserve);
    int32_t AddQuoted(const char* name, const char* firstText, const char* furtherText);
    char* LocateNameImpl(const char* name, char* from, bool allowUnderscore, char** value);
    char* SkipQuoted(char* p) const;
    bool ParseValue(char* p, bool semicolonEndsOpenQuote, ValueSpan& value, char** next) const;
    bool FindValue(const char* name, int index, bool semicolonEndsOpenQuote, ValueSpan& value);
    bool FindSimpleValue(const char* name, int index, ValueSpan& value);
    Int32Info* AddInt32Cache(const char* name);
    void OpenFile(const char* path);
    void SkipLeadingLines();

    bool m_writeBack = false;
    bool m_pack = false;
    char* m_text = nullptr;
    int32_t m_capacity = 0;
    bool m_ownsText = false;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    char* m_path = nullptr;
    int32_t m_status = -1;
    char* m_scratch = nullptr;
    int32_t m_scratchSize = 0;
    TObjectList<Int32Info*> m_intCache;
};
