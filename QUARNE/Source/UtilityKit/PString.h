#pragma once
// PString: the text type of the whole system. A value type holding
// zero-terminated bytes (UTF-8 by convention, but every operation counts,
// compares and cuts bytes). Texts of up to 14 bytes live inside the 16-byte
// object; longer ones in a malloc'd buffer the string owns; a third state
// borrows a caller's text (PStringTemp) until the first change. A narrow
// heap text keeps its length in spare bytes of the object, so Length and
// appends do not walk it.
//
// No locking: distinct strings may be used on different threads, one string
// must not be changed while another thread uses it. Strings never fail: null
// C texts count as empty, positions are clamped, searches return -1.
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <string>

template <class T>
class TArray;
template <class P>
class TObjectList;

// Character classes for PString::Validate, combined as a bit set.
using PStringFormat = uint32_t;
inline constexpr PStringFormat kPStringLowerCase = 1; // a-z
inline constexpr PStringFormat kPStringUpperCase = 2; // A-Z
inline constexpr PStringFormat kPStringDigits = 4;    // 0-9
inline constexpr PStringFormat kPStringSpace = 8;     // ' '

class PString
{
public:
    // Flag byte (the object's first byte).
    static constexpr uint8_t kHeap = 0x80;     // text in an owned malloc'd buffer
    static constexpr uint8_t kWide = 0x40;     // text is 32-bit wide characters
    static constexpr uint8_t kBorrowed = 0x20; // text owned by someone else
    static constexpr uint8_t kReserved = 0x10; // never set, kept with the class
    static constexpr uint8_t kClassMask = 0x0F;

    // Construction and destruction.
    PString() noexcept : m_data{} {}
    PString(const char* text, int count = -1)
    {
        // Whole texts, the common case, are measured once and a short one is
        // stored without a call.
        if (text && count < 0)
        {
            const size_t n = std::strlen(text);
            if (n < kShortCapacity)
                StoreShort(text, n);
            else
                ConstructHeap(text, n, n);
        }
        else
        {
            std::memset(m_data, 0, sizeof(m_data));
            SetText(text, count);
        }
    }
    PString(const std::string& text) : PString(text.c_str()) {}
    PString(const PString& other)
    {
        // The common case, a short narrow text inline, is a plain 16-byte copy;
        // a long one with a known length is copied without being measured.
        const uint32_t known = other.KnownLength();
        if (other.m_data[0] == 0)
            std::memcpy(m_data, other.m_data, sizeof(m_data));
        else if (known > kShortCapacity)
            ConstructHeap(other.HeapText(), known - 1, known - 1);
        else
            CopyConstruct(other);
    }
    PString(const PString& other, int offset);
    // A heap buffer of count + 1 bytes, even for short counts.
    PString(int count, const char* text);
    PString(PString&& other) noexcept
    {
        if (other.m_data[0] == 0)
            std::memcpy(m_data, other.m_data, sizeof(m_data));
        else
            MoveConstruct(other);
    }
    PString(const wchar_t* text, int count = -1);
    ~PString()
    {
        // Nothing is cleared: the object is gone.
        if ((m_data[0] & kHeap) && HeapSize() != 0)
            std::free(HeapText());
    }

    // Text access.
    // The text's address: the owned or borrowed buffer, else the inline bytes.
    // A wide string answers its raw buffer; read it through WideText().
    const char* String() const
    {
        return (m_data[0] & (kHeap | kBorrowed)) ? HeapText() : InlineText();
    }
    int Length() const
    {
        if (m_data[0] == 0)
            return ShortLength();
        const uint32_t known = KnownLength();
        return known != 0 ? static_cast<int>(known - 1) : static_cast<int>(std::strlen(String()));
    }
    // The narrow text; a wide string is converted to UTF-8 first.
    const char* UTF8Text();
    // The text as wide characters; a narrow string is decoded from UTF-8 first.
    const wchar_t* WideText();
    // Writable byte at a clamped index. The terminator's place is handed out
    // as a scratch zero byte, so a write there cannot unterminate the text.
    char& operator[](int index);
    char operator[](int index) const;

    // Assignment.
    // The core setter: at most count bytes (all for a negative count).
    void SetText(const char* text, int count = -1);
    PString& operator=(const char* text)
    {
        SetText(text, -1);
        return *this;
    }
    PString& operator=(const PString& other)
    {
        if (m_data[0] == 0 && other.m_data[0] == 0)
            std::memcpy(m_data, other.m_data, sizeof(m_data));
        else if (this != &other)
            SetText(other.String(), -1);
        return *this;
    }
    PString& operator=(PString&& other) noexcept;
    PString& operator=(const wchar_t* text);
    PString& operator=(const std::string& text) { return *this = PString(text); }
    void MakeLocalCopyFromExternalString();

    // Appending and joining.
    PString& operator+=(const char* text)
    {
        if (!text)
            return *this;
        const size_t add = std::strlen(text);
        if (m_data[0] == 0 && add < kShortCapacity && ShortAppend(text, add))
            return *this;
        return AppendText(text, add);
    }
    PString& operator+=(const PString& other);
    PString& operator+=(char c)
    {
        const char text[2] = {c, 0};
        if (m_data[0] == 0 && c != 0 && ShortAppend(text, 1))
            return *this;
        return AppendChar(c);
    }
    PString& Append(const char* text, int count = -1);
    PString operator+(const PString& other) const;
    PString operator+(const char* text) const;

    // Comparison.
    bool operator==(const PString& other) const
    {
        if ((m_data[0] | other.m_data[0]) == 0)
            return ShortCompare(other, false) == 0;
        // Known lengths that differ decide without reading the texts.
        const uint32_t known = KnownLength();
        const uint32_t otherKnown = other.KnownLength();
        if (known != otherKnown && known != 0 && otherKnown != 0)
            return false;
        return std::strcmp(String(), other.String()) == 0;
    }
    bool operator!=(const PString& other) const { return !(*this == other); }
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const;
    bool operator<(const PString& other) const
    {
        if ((m_data[0] | other.m_data[0]) == 0)
            return ShortCompare(other, true) < 0;
        return std::strcmp(String(), other.String()) < 0;
    }
    int Compare(const PString& other, bool caseSensitive = true) const;
    int CompareCaseInsensitive(const PString& other) const;
    bool LessThanCaseInsensitive(const PString& other) const;
    bool SameAsCaseInsensitive(const PString& other) const;

    // Containment, prefix and suffix.
    bool operator/(const PString& part) const;
    bool operator/(const char* part) const;
    bool operator/(char c) const;
    bool Contains(const PString& part, bool caseSensitive = true) const;
    bool Contains(char c, bool caseSensitive = true) const;
    bool operator<<(const PString& prefix) const;
    bool operator<<(const char* prefix) const;
    bool BeginsWith(const PString& prefix, bool caseSensitive = true) const;
    bool operator>>(const PString& suffix) const;
    bool operator>>(const char* suffix) const;
    bool EndsWith(const PString& suffix, bool caseSensitive = true) const;
    PString& MakeEnding(const char* ending);

    // Searching: byte offsets, -1 when not found.
    int Find(const PString& part) const;
    int LocateBeginning(const PString& part) const;
    int LocateEnd(const PString& part) const;
    int LocateChar(char c) const;
    int LocateLastChar(char c) const;
    int Count(char c) const;
    int MatchingCharacters(const PString& other, bool caseSensitive = true) const;
    char LastChar() const;

    // Cutting: new strings, except the in-place operators.
    PString UntilChar(char c, bool include = false, bool emptyIfMissing = false) const;
    PString UntilLastChar(char c, bool include = false, bool emptyIfMissing = false) const;
    PString FromChar(char c, bool include = false, bool emptyIfMissing = false) const;
    PString FromLastChar(char c, bool include = false, bool emptyIfMissing = false) const;
    PString UntilString(const PString& part, bool wholeIfMissing = true) const;
    PString FromString(const PString& part, bool wholeIfMissing = true) const;
    PString operator-(int n) const;
    PString TrimBeginning(int n) const;
    PString ShortenTo(int n, bool firstLineOnly = false, bool ellipsis = false) const;
    PString ShortenBeginning(int n, bool ellipsis = false) const;
    PString& operator-=(int n);
    PString& operator-=(const char* text);
    PString& operator--();

    // Case conversion (ASCII letters only).
    PString& ToLower();
    PString& ToUpper();
    PString LowerCase() const;
    PString UpperCase() const;
    PString Capitalize() const;

    // Number conversion and validation.
    long ToLong() const;
    int64_t ToInt64() const;
    float ToFloat() const;
    double ToDouble() const;
    bool IsValidInt() const;
    bool IsValidDouble() const;
    bool Validate(PStringFormat format) const;

    // Formatting of values (value templates of the value controls).
    PString FormatData(float value, float value2 = 0.0f) const;
    float GetFormattedData(const char* text) const;
    static PString Date();
    static PString Time();
    static PString DateTime();

    // Tokens, joining and brackets.
    void Tokenize(TArray<PString>& tokens, char separator) const;
    TArray<PString> Tokenize(char separator) const;
    TArray<PString> Tokenize(const char* separator) const;
    TArray<PString> Tokenize(const TArray<char>& separators) const;
    void Tokenize(TObjectList<PString*>* list, char separator) const;
    void Tokenize(TObjectList<PString*>* list, char first, char second) const;
    void BreakUpPath(TObjectList<PString*>* list, char separator) const;
    PString& SetTo(const TArray<PString>& items, const PString& separator);
    void ParseStringsInBrackets(TArray<PString>& parts, char open) const;
    TArray<PString> ParseStringsInBrackets(char open) const;
    bool HasWordsInBrackets(char open, int* start = nullptr, int* end = nullptr,
                            bool nested = false) const;
    PString ReplaceWordsInBrackets(char open, const char* before, const char* after) const;
    PString LocateFormat(const PString& pattern) const;

    // Replacing and editing.
    PString Replace(const PString& find, const PString& with) const;
    PString& ReplaceInPlace(const char* find, const char* with);
    PString ReplaceChar(char c, char with) const;
    PString ReplaceChar(char c, const PString& with) const;
    PString Remove(const PString& part) const;
    PString Remove(int start, int count) const;
    PString RemoveChar(char c) const;
    PString RemoveFirstChar(char c) const;
    PString RemoveQuotes() const;
    PString Insert(const char* text, int position) const;

    // Trimming, skipping and reading.
    PString RemoveLeadingWhiteSpace() const;
    PString RemoveTrailingWhiteSpace() const;
    PString SkipWhiteSpaces(bool all = false) const;
    PString SkipUntilAlphaOrDigit() const;
    PString SkipUntilEOL() const;
    PString SkipUntilChar(const TArray<char>& stops, int* count = nullptr) const;
    PString SkipWhileChar(const TArray<char>& skip) const;
    int32_t ReadLong();
    float ReadFloat();
    PString ReadString(bool unescape = false, bool unquoted = false);

    // Paths (both '/' and '\' separate folders).
    static PString FileSlash();
    PString Path() const;
    PString Filename() const;
    PString Drive() const;
    bool IsAbsolutePath() const;
    bool IsRootPath() const;
    bool IsDriveRoot() const;
    bool IsNetworkFolder() const;
    bool IsLocalFolder() const;

    // File-system-safe names and accents.
    PString ConvertInvalidFileSystemCharactersToUTF8() const;
    PString ConvertInvalidFileSystemCharactersToUTF8ExceptBackslash() const;
    PString ConvertUTF8ToInvalidFileSystemCharacters() const;
    PString RemoveInvalidFileSystemCharacters() const;
    bool IncludesInvalidFileSystemCharacters(PString& found) const;
    bool IncludesInvalidFileSystemCharactersAllowFullPath(PString& found) const;
    PString RemoveAccents() const;
    static int FastCompareAccentedCaseSensitive(const char* a, const char* b);
    static int FastCompareAccentedCaseInsensitive(const char* a, const char* b);

    // Storage introspection (tests, diagnostics).
    uint8_t Flags() const { return m_data[0]; }
    bool IsHeap() const { return (m_data[0] & kHeap) != 0; }
    bool IsBorrowed() const { return (m_data[0] & kBorrowed) != 0; }
    bool IsWide() const { return (m_data[0] & kWide) != 0; }
    // Usable bytes of the owned heap buffer; 0 when there is none.
    uint32_t BufferSize() const { return IsHeap() ? HeapSize() : 0; }
    // Inline bytes including the terminating zero: 15, 31, 63 or 127.
    int InlineCapacity() const { return ((m_data[0] & kClassMask) + 1) * 16 - 1; }

protected:
    // Heap and borrowed states keep a 32-bit buffer size at offset 4 and the
    // text pointer at offset 8; inline text starts at offset 1 and, in the
    // larger capacity classes, runs on into the bytes after these 16.
    static constexpr int kSizeOffset = 4;
    static constexpr int kPointerOffset = 8;

    char* InlineText() { return reinterpret_cast<char*>(this) + 1; }
    const char* InlineText() const { return reinterpret_cast<const char*>(this) + 1; }
    char* HeapText() const
    {
        char* p;
        std::memcpy(&p, m_data + kPointerOffset, sizeof(p));
        return p;
    }
    uint32_t HeapSize() const
    {
        uint32_t s;
        std::memcpy(&s, m_data + kSizeOffset, sizeof(s));
        return s;
    }
    void SetHeapText(char* p) { std::memcpy(m_data + kPointerOffset, &p, sizeof(p)); }
    void SetHeapSize(uint32_t s) { std::memcpy(m_data + kSizeOffset, &s, sizeof(s)); }
    uint8_t CapacityClass() const { return m_data[0] & kClassMask; }
    // Writes the capacity class, keeping the upper four flag bits.
    void SetCapacityClass(uint8_t capacityClass)
    {
        m_data[0] = static_cast<uint8_t>((m_data[0] & 0xF0) | (capacityClass & kClassMask));
    }
    // Makes the string safe to write to: a borrowed text is copied, a wide
    // text converted to UTF-8.
    void PrepareForChange();
    // Leaves the string inline and empty with its capacity class (and the
    // reserved bit); any heap buffer is freed, a borrowed text dropped.
    void ResetToInline();
    // Takes over a malloc'd buffer of `size` bytes holding a terminated text
    // of `length` bytes (kLengthUnknown when not counted; wide text is never
    // counted).
    void AdoptHeap(char* buffer, uint32_t size, size_t length, uint8_t extraFlags = 0);

    // A narrow heap text keeps length + 1 in the three bytes after the flag
    // byte, which no other state of a heap string uses. Zero there means
    // "count it": wide text, texts of 16 MiB or more, and a text that
    // operator[] handed out a writable byte of (a zero may be written there).
    static constexpr size_t kLengthUnknown = ~size_t{0};
    static constexpr size_t kMaxKnownLength = 0xFFFFFE;
    // length + 1 of a narrow heap text, 0 when not known or not on the heap.
    uint32_t KnownLength() const
    {
        uint32_t head;
        std::memcpy(&head, m_data, sizeof(head));
        return (head & (kHeap | kWide)) == kHeap ? head >> 8 : 0;
    }
    static uint32_t KnownLengthField(size_t length)
    {
        return length <= kMaxKnownLength ? static_cast<uint32_t>(length + 1) : 0;
    }
    // Only for a string that owns a narrow heap text.
    void SetKnownLength(size_t length)
    {
        const uint32_t head = m_data[0] | (KnownLengthField(length) << 8);
        std::memcpy(m_data, &head, sizeof(head));
    }
    // All 16 bytes of a heap string in two word stores: flags, known length,
    // buffer size, pointer.
    void SetHeapState(uint8_t flags, size_t length, uint32_t size, char* buffer)
    {
        const uint32_t field = (flags & kWide) ? 0 : KnownLengthField(length);
        const uint64_t head = flags | (uint64_t{field} << 8) | (uint64_t{size} << 32);
        std::memcpy(m_data, &head, sizeof(head));
        SetHeapText(buffer);
    }
    // The length of an owned heap text, counted when it is not known.
    size_t HeapLength() const
    {
        const uint32_t known = KnownLength();
        return known != 0 ? known - 1 : std::strlen(HeapText());
    }

    alignas(8) unsigned char m_data[16];

private:
    static constexpr size_t kShortCapacity = 15; // inline bytes of class 0, with the zero

    template <int kClass>
    friend class PStringFixed;

    // Short narrow inline text (flag byte 0) is read and written in whole
    // words: a read that follows a write of the same string is then forwarded
    // from the store instead of stalling on a mix of narrow stores. Bytes
    // after the terminator may hold anything, so every helper stops at the
    // first zero byte of the text (the flag byte never counts as one).
    static constexpr uint64_t kLowBits = 0x0101010101010101ull;
    static constexpr uint64_t kHighBits = 0x8080808080808080ull;
    // High bit of every zero byte from the lowest one on; the lowest is exact.
    static uint64_t ZeroBytes(uint64_t w) { return (w - kLowBits) & ~w & kHighBits; }
    // Byte index of the terminator, 1..15 (16 when there is none).
    static int ShortEnd(const uint64_t w[2])
    {
        const uint64_t z0 = ZeroBytes(w[0] | 0xFF);
        if (z0)
            return __builtin_ctzll(z0) >> 3;
        const uint64_t z1 = ZeroBytes(w[1]);
        return z1 ? 8 + (__builtin_ctzll(z1) >> 3) : 16;
    }
    int ShortLength() const
    {
        uint64_t w[2];
        std::memcpy(w, m_data, sizeof(w));
        return ShortEnd(w) - 1;
    }
    // strcmp of two short inline texts, a word at a time: the first byte
    // where the texts differ or this text ends decides. Without `order` only
    // zero or non-zero is meaningful.
    int ShortCompare(const PString& other, bool order) const
    {
        for (int i = 0; i < 2; ++i)
        {
            uint64_t a;
            uint64_t b;
            std::memcpy(&a, m_data + 8 * i, sizeof(a));
            std::memcpy(&b, other.m_data + 8 * i, sizeof(b));
            const uint64_t stop = (a ^ b) | ZeroBytes(i == 0 ? (a | 0xFF) : a);
            if (stop != 0)
            {
                const int shift = __builtin_ctzll(stop) & ~7;
                const int x = static_cast<int>((a >> shift) & 0xFF);
                const int y = static_cast<int>((b >> shift) & 0xFF);
                return order ? x - y : x != y;
            }
        }
        return 0;
    }
    // Up to 8 bytes as a little-endian value, read with loads that never
    // reach past the last byte (overlapping halves carry the same bytes).
    static uint64_t LoadUpTo8(const char* p, size_t n)
    {
        if (n >= 8)
        {
            uint64_t x;
            std::memcpy(&x, p, 8);
            return x;
        }
        if (n >= 4)
        {
            uint32_t x;
            uint32_t y;
            std::memcpy(&x, p, 4);
            std::memcpy(&y, p + n - 4, 4);
            return x | (static_cast<uint64_t>(y) << (8 * (n - 4)));
        }
        if (n >= 2)
        {
            uint16_t x;
            uint16_t y;
            std::memcpy(&x, p, 2);
            std::memcpy(&y, p + n - 2, 2);
            return x | (static_cast<uint64_t>(y) << (8 * (n - 2)));
        }
        return n ? static_cast<unsigned char>(p[0]) : 0;
    }
    // Makes this the class-0 inline text of n (< 15) bytes, in two word
    // stores; the bytes after the terminator become zero.
    void StoreShort(const char* text, size_t n)
    {
        const uint64_t lo = LoadUpTo8(text, n < 8 ? n : 8);
        const uint64_t hi = n > 8 ? LoadUpTo8(text + 8, n - 8) : 0;
        const uint64_t w[2] = {lo << 8, (lo >> 56) | (hi << 8)};
        std::memcpy(m_data, w, sizeof(w));
    }
    // Construction of a text of n bytes (no zero among them) in a heap
    // buffer of wanted + 1 bytes; wanted >= n.
    void ConstructHeap(const char* text, size_t n, size_t wanted);
    // Appends `add` bytes of text when the result stays inline in class 0;
    // false leaves the string untouched. Inline: short appends are the most
    // common change of a string, and a call costs as much as the work.
    bool ShortAppend(const char* text, size_t add)
    {
        uint64_t w[2];
        std::memcpy(w, m_data, sizeof(w));
        const size_t end = static_cast<size_t>(ShortEnd(w));
        if (end + add >= 16)
            return false;
        // The text is read before anything is stored, so it may be our own.
        const uint64_t lo = LoadUpTo8(text, add < 8 ? add : 8);
        const int shift = static_cast<int>(8 * (end & 7));
        const uint64_t keep = (uint64_t{1} << shift) - 1;
        if (end < 8)
        {
            // shift is 8..56 here; bytes past the text become the terminator.
            const uint64_t hi = add > 8 ? LoadUpTo8(text + 8, add - 8) : 0;
            w[0] = (w[0] & keep) | (lo << shift);
            w[1] = (lo >> (64 - shift)) | (hi << shift);
        }
        else
        {
            // At most 7 bytes remain, all in the second word.
            w[1] = (w[1] & keep) | (lo << shift);
        }
        std::memcpy(m_data, w, sizeof(w));
        return true;
    }
    PString& AppendText(const char* text, size_t add);
    PString& AppendChar(char c);

    void CopyConstruct(const PString& other);
    void MoveConstruct(PString& other);
    void FreeHeap();
};

static_assert(sizeof(PString) == 16, "PString must stay a 16-byte object");
static_assert(std::endian::native == std::endian::little,
              "inline texts and the known length are read in little-endian words");

// Lets GoogleTest and diagnostics print strings as their text.
void PrintTo(const PString& text, std::ostream* os);

// A PString made from a printf-style format and its arguments.
class PStringF : public PString
{
public:
    PStringF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    PStringF(const wchar_t* format, ...);
};

// Bytes the formatted text needs, without the terminating zero; args is not
// consumed.
int _vscprintf(const char* format, va_list args);

// A PString whose inline buffer spans the whole object of kSize bytes:
// capacity class kClass = kSize / 16 - 1, up to kSize - 2 text bytes inline.
template <int kClass>
class PStringFixed : public PString
{
public:
    static constexpr int kObjectSize = (kClass + 1) * 16;

    PStringFixed() noexcept : PString(), m_more{} { m_data[0] = kClass; }
    PStringFixed(const char* text, int count = -1);
    PStringFixed(const std::string& text);
    PStringFixed(const PString& other, int offset);
    PStringFixed(const PString& other);
    PStringFixed(const PStringFixed& other);
    PStringFixed(PString&& other) noexcept;
    PStringFixed(PStringFixed&& other) noexcept;
    PStringFixed(const wchar_t* text, int count = -1);

    PStringFixed& operator=(const PString& other);
    PStringFixed& operator=(const PStringFixed& other)
    {
        return *this = static_cast<const PString&>(other);
    }
    PStringFixed& operator=(PString&& other) noexcept;
    PStringFixed& operator=(PStringFixed&& other) noexcept
    {
        return *this = static_cast<PString&&>(other);
    }
    PStringFixed& operator=(const char* text);

private:
    unsigned char m_more[kObjectSize - 16];
};

extern template class PStringFixed<1>;
extern template class PStringFixed<3>;
extern template class PStringFixed<7>;

// Chord and scale names, note names and other bounded labels: no allocation
// up to 30, 62 or 126 bytes.
class PString32 : public PStringFixed<1>
{
public:
    using PStringFixed<1>::PStringFixed;
    using PStringFixed<1>::operator=;
};
class PString64 : public PStringFixed<3>
{
public:
    using PStringFixed<3>::PStringFixed;
    using PStringFixed<3>::operator=;
};
class PString128 : public PStringFixed<7>
{
public:
    using PStringFixed<7>::PStringFixed;
    using PStringFixed<7>::operator=;
};

static_assert(sizeof(PString32) == 32 && sizeof(PString64) == 64 && sizeof(PString128) == 128,
              "fixed-capacity strings must fill their whole object");

// Borrows a caller's zero-terminated text without copying it; the first
// change makes a private copy. The text must outlive the PStringTemp and
// every string that still borrows it.
class PStringTemp : public PString
{
public:
    PStringTemp(const char* text);
    PStringTemp(const wchar_t* text);
    using PString::operator=;
};

// Convert every ASCII letter of a C text in place; return the text.
char* _strlwr(char* text);
char* _strupr(char* text);

// Appends the UTF-8 form of a code point; surrogates and values past
// U+10FFFF become U+FFFD.
void p_append_utf8(std::string& out, uint32_t codePoint);
