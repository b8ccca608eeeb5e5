// Storage, life cycle, appending, character access and wide text of PString.
#include "PString.h"

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <ostream>

namespace
{

// The flag bits that survive when a text is dropped. The class bits describe the object's inline
// room, not its content, so losing them would change the capacity.
constexpr uint8_t kKeptOnReset = PString::kClassMask | PString::kReserved;

// Texts are capped well below the 32-bit size field and int lengths, so that
// "length + 129" and friends never overflow.
constexpr size_t kMaxText = INT_MAX - 256;

// Looks only at the low 16 bits and accepts the mark in either byte order. Callers skip the mark
// but do not swap the characters after it.
bool IsByteOrderMark(wchar_t c)
{
    const uint32_t low = static_cast<uint32_t>(c) & 0xFFFF;
    return low == 0xFEFF || low == 0xFFFE;
}

// Wide text is UTF-32 on this platform; conversions use UTF-8 explicitly,
// never the C locale. Invalid code points become U+FFFD.
size_t EncodeUtf8(const wchar_t* text, size_t count, char* out)
{
    // out needs up to four bytes per character plus the terminator. U+20AC, for example, takes the
    // three-byte branch and becomes E2 82 AC.
    size_t n = 0;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80)
        {
            out[n++] = static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            out[n++] = static_cast<char>(0xC0 | (c >> 6));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out[n++] = static_cast<char>(0xE0 | (c >> 12));
            out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out[n++] = static_cast<char>(0xF0 | (c >> 18));
            out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
    return n;
}

// Decodes UTF-8; each byte that does not start a valid sequence becomes
// U+FFFD, so the output never has more characters than the input has bytes.
size_t DecodeUtf8(const unsigned char* text, size_t length, wchar_t* out)
{
    // out needs length + 1 characters, the last for the terminator.
    size_t n = 0;
    size_t i = 0;
    while (i < length)
    {
        const unsigned char b = text[i];
        uint32_t c = 0xFFFD;
        size_t extra = 0;
        uint32_t minimum = 0;
        if (b < 0x80)
        {
            c = b;
        }
        else if (b >= 0xC2 && b <= 0xDF)
        {
            // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII;
            // they keep the replacement value and extra = 0.
            c = b & 0x1F;
            extra = 1;
            minimum = 0x80;
        }
        else if (b >= 0xE0 && b <= 0xEF)
        {
            c = b & 0x0F;
            extra = 2;
            minimum = 0x800;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            c = b & 0x07;
            extra = 3;
            minimum = 0x10000;
        }
        size_t used = 1;
        if (extra > 0)
        {
            bool ok = true;
            for (size_t k = 1; ok && k <= extra; ++k)
            {
                // The bounds test comes first, so a sequence cut off by the end of the text is
                // rejected without reading past it.
                if (i + k >= length || (text[i + k] & 0xC0) != 0x80)
                    ok = false;
                else
                    c = (c << 6) | (text[i + k] & 0x3F);
            }
            // The minimum rejects overlong forms. E0 80 80 decodes to 0, below 0x800, so only its
            // first byte is consumed; the two that follow are then replaced singly, giving three
            // U+FFFD.
            if (ok && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF))
                used = extra + 1;
            else
                c = 0xFFFD;
        }
        out[n++] = static_cast<wchar_t>(c);
        i += used;
    }
    out[n] = 0;
    return n;
}

// Stands in for an empty wide text and for a failed conversion, so WideText need not return null.
const wchar_t kEmptyWide[1] = {0};

} // namespace

// Internal helpers.

void PString::FreeHeap()
{
    // A size of zero means there is no buffer of our own to free.
    if (HeapSize() != 0)
        std::free(HeapText());
    SetHeapText(nullptr);
    SetHeapSize(0);
    m_data[0] &= static_cast<uint8_t>(~(kHeap | kWide));
    // The known length goes too; its first byte is the empty inline text.
    m_data[1] = m_data[2] = m_data[3] = 0;
}

void PString::ResetToInline()
{
    if (m_data[0] & kHeap)
        FreeHeap();
    // A borrowed text is only forgotten, not freed, since this object does not own it.
    if (m_data[0] & kBorrowed)
    {
        SetHeapText(nullptr);
        SetHeapSize(0);
    }
    m_data[0] &= kKeptOnReset;
    InlineText()[0] = 0;
}

// Takes ownership of a malloc'ed buffer without releasing the present one, so callers must have
// freed or handed over that buffer first. size is in bytes and includes the terminator, for wide
// text too.
void PString::AdoptHeap(char* buffer, uint32_t size, size_t length, uint8_t extraFlags)
{
    SetHeapState(static_cast<uint8_t>((m_data[0] & kKeptOnReset) | kHeap | extraFlags), length,
                 size, buffer);
}

void PString::PrepareForChange()
{
    // Wide is tested first because UTF8Text also replaces a borrowed wide text by a buffer of our
    // own. Narrow heap and inline texts can be changed as they are.
    if (m_data[0] & kWide)
        UTF8Text();
    else if (m_data[0] & kBorrowed)
        MakeLocalCopyFromExternalString();
}

// Construction.

void PString::ConstructHeap(const char* text, size_t n, size_t wanted)
{
    char* p = wanted <= kMaxText ? static_cast<char*>(std::malloc(wanted + 1)) : nullptr;
    if (!p)
    {
        std::memset(m_data, 0, sizeof(m_data));
        return;
    }
    // The text, then its zero: one copy of exactly n bytes and a byte store.
    std::memcpy(p, text, n);
    p[n] = 0;
    p[wanted] = 0;
    SetHeapState(kHeap, n, static_cast<uint32_t>(wanted + 1), p);
}

void PString::CopyConstruct(const PString& other)
{
    if (other.m_data[0] & kWide)
    {
        // Zeroed first, so a failed allocation below leaves a valid empty string.
        std::memset(m_data, 0, sizeof(m_data));
        // Keep the value: a wide text is copied as wide text.
        if (other.m_data[0] & (kHeap | kBorrowed))
        {
            const wchar_t* w = reinterpret_cast<const wchar_t*>(other.HeapText());
            const size_t n = std::wcslen(w);
            const size_t bytes = (n + 1) * sizeof(wchar_t);
            void* p = std::malloc(bytes);
            if (p)
            {
                std::memcpy(p, w, bytes);
                AdoptHeap(static_cast<char*>(p), static_cast<uint32_t>(bytes), kLengthUnknown,
                          kWide);
            }
        }
        else
        {
            // Wide without a heap or borrowed bit is how the empty wide string is stored.
            m_data[0] = kWide;
        }
        return;
    }
    const size_t n = static_cast<size_t>(other.Length());
    // Strictly less, because the terminator needs a place as well.
    if (n < kShortCapacity)
        StoreShort(other.String(), n);
    else
        ConstructHeap(other.String(), n, n);
}

PString::PString(const PString& other, int offset) : m_data{}
{
    // A negative offset counts as 0 and one at or past the end gives the empty string: "hello"
    // from 2 is "llo".
    if (offset < 0)
        offset = 0;
    const int length = other.Length();
    if (offset >= length)
        return;
    const char* text = other.String() + offset;
    const size_t n = static_cast<size_t>(length - offset);
    if (n < kShortCapacity)
        StoreShort(text, n);
    else
        ConstructHeap(text, n, n);
}

PString::PString(int count, const char* text) : m_data{}
{
    if (count <= 0 || static_cast<size_t>(count) > kMaxText)
        return;
    // Room for count characters is allocated even when the text is shorter: a count of 100 with
    // "abc" gives 101 bytes and length 3. A null text gives an empty string with that room.
    char* p = static_cast<char*>(std::malloc(static_cast<size_t>(count) + 1));
    if (!p)
        return;
    // strnlen reads at most count bytes, so the text need not be terminated within them.
    const size_t n = text ? strnlen(text, static_cast<size_t>(count)) : 0;
    std::memcpy(p, text ? text : "", n);
    p[n] = 0;
    p[count] = 0;
    AdoptHeap(p, static_cast<uint32_t>(count) + 1, n);
}

void PString::MoveConstruct(PString& other)
{
    // Zeroed first, so the early returns below leave an empty string.
    std::memset(m_data, 0, sizeof(m_data));
    const uint8_t f = other.m_data[0];
    if (f & kBorrowed)
    {
        // A borrowed text always has class 0; the mask only keeps a class
        // from ever growing past this 16-byte object.
        m_data[0] = f & static_cast<uint8_t>(~kClassMask);
        SetHeapText(other.HeapText());
        std::memset(other.m_data, 0, sizeof(other.m_data));
        return;
    }
    if ((f & kHeap) && other.HeapSize() != 0)
    {
        SetHeapText(other.HeapText());
        SetHeapSize(other.HeapSize());
        m_data[0] = static_cast<uint8_t>(kHeap | (f & (kWide | kReserved)));
        // The known length travels with the buffer (wide text has none).
        std::memcpy(m_data + 1, other.m_data + 1, 3);
        // Clearing the source hands the buffer over; otherwise both objects would hold and free
        // it.
        std::memset(other.m_data, 0, sizeof(other.m_data));
        return;
    }
    if (f & kHeap)
    {
        // A heap bit without a buffer reads as empty.
        return;
    }
    if ((f & kClassMask) != 0)
    {
        // Inline text of a larger class: an exact heap copy, even when short.
        const size_t n = std::strlen(other.InlineText());
        char* p = static_cast<char*>(std::malloc(n + 1));
        if (!p)
            return;
        std::memcpy(p, other.InlineText(), n + 1);
        AdoptHeap(p, static_cast<uint32_t>(n + 1), n);
        return;
    }
    // Plain inline text is copied with its flags, and the source keeps its value.
    std::memcpy(m_data, other.m_data, sizeof(m_data));
}

PString::PString(const wchar_t* text, int count) : m_data{}
{
    if (!text)
    {
        m_data[0] = kWide;
        return;
    }
    // The mark uses up one of a positive count, so the limit still ends at the same source
    // character.
    if (IsByteOrderMark(text[0]))
    {
        ++text;
        if (count > 0)
            --count;
    }
    size_t n = count < 0 ? std::wcslen(text) : wcsnlen(text, static_cast<size_t>(count));
    if (n > kMaxText / sizeof(wchar_t))
        n = 0;
    // A given count reserves its full room: count 10 with three characters allocates 11 * 4 = 44
    // bytes. A text that is too long, or a failed malloc, ends as the empty wide string.
    const size_t chars = count < 0 ? n : static_cast<size_t>(count);
    if (chars > kMaxText / sizeof(wchar_t))
    {
        m_data[0] = kWide;
        return;
    }
    const size_t bytes = (chars + 1) * sizeof(wchar_t);
    wchar_t* p = static_cast<wchar_t*>(std::malloc(bytes));
    if (!p)
    {
        m_data[0] = kWide;
        return;
    }
    std::memcpy(p, text, n * sizeof(wchar_t));
    p[n] = 0;
    p[chars] = 0;
    AdoptHeap(reinterpret_cast<char*>(p), static_cast<uint32_t>(bytes), kLengthUnknown, kWide);
}

// Text access.

const char* PString::UTF8Text()
{
    // Converts the object itself, not a copy: a wide text becomes UTF-8 and its wide buffer is
    // released, so pointers from an earlier WideText call stop being valid.
    if (!(m_data[0] & kWide))
        return String();
    if (!(m_data[0] & (kHeap | kBorrowed)))
    {
        // The empty wide string.
        m_data[0] &= static_cast<uint8_t>(~kWide);
        InlineText()[0] = 0;
        return String();
    }
    const wchar_t* w = reinterpret_cast<const wchar_t*>(HeapText());
    const size_t n = std::wcslen(w);
    // Four bytes is the longest encoding of one character, so this holds the worst case and the
    // terminator.
    char* p = static_cast<char*>(std::malloc(4 * n + 4));
    // The wide text is still intact here; only the conversion is given up.
    if (!p)
        return "";
    const size_t encoded = EncodeUtf8(w, n, p);
    // Must follow the encoding, because it frees the wide buffer that w points to.
    ResetToInline();
    AdoptHeap(p, static_cast<uint32_t>(4 * n + 4), encoded);
    return p;
}

const wchar_t* PString::WideText()
{
    // The counterpart of UTF8Text: the object stays wide afterwards, and the next UTF8Text
    // converts back. Alternating between the two allocates a buffer for each conversion of a text
    // that is not empty.
    if (m_data[0] & kWide)
    {
        if (m_data[0] & (kHeap | kBorrowed))
            return reinterpret_cast<const wchar_t*>(HeapText());
        return kEmptyWide;
    }
    const char* text = String();
    const size_t n = std::strlen(text);
    // One wide character per byte is the most DecodeUtf8 writes, plus the terminator.
    wchar_t* p = static_cast<wchar_t*>(std::malloc((n + 1) * sizeof(wchar_t)));
    if (!p)
        return kEmptyWide;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text), n, p);
    // text may be the inline bytes, which this call overwrites, so the decoding has to be
    // finished.
    ResetToInline();
    AdoptHeap(reinterpret_cast<char*>(p), static_cast<uint32_t>((n + 1) * sizeof(wchar_t)),
              kLengthUnknown, kWide);
    return p;
}

char& PString::operator[](int index)
{
    PrepareForChange();
    // The terminator's place is a per-thread scratch byte: reading it gives
    // zero as before, but writing through it can never leave the text
    // without its end.
    thread_local char scratch;
    scratch = 0;
    const bool heap = (m_data[0] & kHeap) != 0;
    char* text = heap ? HeapText() : InlineText();
    const int length = heap ? static_cast<int>(HeapLength()) : static_cast<int>(std::strlen(text));
    if (index < 0)
        index = 0;
    if (heap && length > 0)
    {
        // The caller may write a zero through the reference.
        SetKnownLength(kLengthUnknown);
    }
    if (index < length)
        return text[index];
    // Beyond the terminator the last character is returned: for "abc", index 3 gives the scratch
    // byte and index 7 the 'c'.
    if (index > length && length > 0)
        return text[length - 1];
    return scratch;
}

char PString::operator[](int index) const
{
    const char* text = String();
    const int length = Length();
    // Clamps like the writable operator, but returns a plain zero for the terminator and leaves
    // the stored length alone.
    if (index < 0)
        index = 0;
    if (index < length)
        return text[index];
    if (index > length && length > 0)
        return text[length - 1];
    return 0;
}

// Assignment.

void PString::SetText(const char* text, int count)
{
    // A negative count takes the whole text. Otherwise count both limits what is read and sets the
    // room to reserve, so "ab" with 500 gets a 501-byte buffer. The old storage is dealt with
    // first, and how depends on whether the text lies inside it.
    const uint8_t f = m_data[0];
    if (f & kBorrowed)
    {
        // Forget the borrowed text; it stays readable, so `text` may point
        // into it.
        SetHeapText(nullptr);
        SetHeapSize(0);
        m_data[0] = 0;
    }
    else if (f & kHeap)
    {
        char* buffer = HeapText();
        const uint32_t size = HeapSize();
        // Compared as integers because ordering pointers into unrelated objects is not defined by
        // the language.
        const uintptr_t at = reinterpret_cast<uintptr_t>(text);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
        if (size == 0)
        {
            // A heap bit without a buffer has nothing to free; dropping the bit is enough.
            m_data[0] &= static_cast<uint8_t>(~kHeap);
        }
        else if (text && at >= begin && at < begin + size)
        {
            // A part of our own buffer: keep the buffer and slide the part to
            // its start. Bounded by the buffer, whatever count says.
            const size_t room = size - (at - begin);
            size_t n = strnlen(text, room);
            if (count >= 0 && static_cast<size_t>(count) < n)
                n = static_cast<size_t>(count);
            // Leaves a byte for the terminator when no zero was found within the buffer.
            if (n >= size)
                n = size - 1;
            // memmove, because the part and its new place can overlap: passing the address of
            // "world" inside "hello world" leaves "world" in the same buffer.
            std::memmove(buffer, text, n);
            buffer[n] = 0;
            m_data[0] &= static_cast<uint8_t>(~kWide);
            SetKnownLength(n);
            return;
        }
        else
        {
            // Freed before the new text is read, which works only because the test above has ruled
            // out a text inside this buffer.
            std::free(buffer);
            SetHeapText(nullptr);
            SetHeapSize(0);
            m_data[0] &= static_cast<uint8_t>(~kHeap);
        }
    }
    m_data[0] &= kKeptOnReset;
    if (!text)
    {
        InlineText()[0] = 0;
        return;
    }
    // Measured before anything is written, so a text inside our own inline
    // bytes survives.
    const size_t n = count < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(count));
    const size_t wanted = count < 0 ? n : static_cast<size_t>(count);
    // Decided by the reserved room rather than the text's length, so a short text with a large
    // count still goes to the heap.
    if (wanted < static_cast<size_t>(InlineCapacity()))
    {
        std::memmove(InlineText(), text, n);
        InlineText()[n] = 0;
        return;
    }
    if (wanted > kMaxText)
    {
        InlineText()[0] = 0;
        return;
    }
    char* p = static_cast<char*>(std::malloc(wanted + 1));
    if (!p)
    {
        InlineText()[0] = 0;
        return;
    }
    std::memcpy(p, text, n);
    p[n] = 0;
    p[wanted] = 0;
    AdoptHeap(p, static_cast<uint32_t>(wanted + 1), n);
}

PString& PString::operator=(PString&& other) noexcept
{
    // Needed because our own buffer is freed before the other's state is read.
    if (this == &other)
        return *this;
    const uint8_t ownClass = m_data[0] & kKeptOnReset;
    if (m_data[0] & kHeap)
    {
        if (HeapText() && HeapSize() != 0)
            std::free(HeapText());
    }
    SetHeapText(nullptr);
    SetHeapSize(0);
    m_data[0] = ownClass;

    const uint8_t f = other.m_data[0];
    if (f & kBorrowed)
    {
        // The class stays our own, so the flag byte can never claim more
        // inline room than this object has.
        m_data[0] = static_cast<uint8_t>((f & ~kClassMask) | (ownClass & kClassMask));
        SetHeapText(other.HeapText());
        std::memset(other.m_data, 0, sizeof(other.m_data));
        return *this;
    }
    if ((f & kHeap) && other.HeapSize() != 0)
    {
        SetHeapText(other.HeapText());
        SetHeapSize(other.HeapSize());
        // The buffer changes hands, but the class bits do not: each object keeps its own inline
        // room. The source is left as an empty inline text.
        m_data[0] = static_cast<uint8_t>(ownClass | kHeap | (f & kWide));
        std::memcpy(m_data + 1, other.m_data + 1, 3);
        other.SetHeapText(nullptr);
        other.SetHeapSize(0);
        other.m_data[0] = f & kKeptOnReset;
        other.m_data[1] = other.m_data[2] = other.m_data[3] = 0;
        return *this;
    }
    const char* text = (f & kHeap) ? "" : other.String();
    const size_t n = std::strlen(text);
    // A text from inline room no larger than ours fits with its terminator, so no length check is
    // needed. A source with more room goes to an exact heap buffer, even when its text is short.
    if (other.InlineCapacity() <= InlineCapacity())
    {
        std::memcpy(InlineText(), text, n + 1);
        return *this;
    }
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (!p)
    {
        InlineText()[0] = 0;
        return *this;
    }
    std::memcpy(p, text, n + 1);
    AdoptHeap(p, static_cast<uint32_t>(n + 1), n);
    return *this;
}

// Stores the text as UTF-8, unlike the constructor from wide text, which keeps it wide.
PString& PString::operator=(const wchar_t* text)
{
    if (!text)
    {
        SetText(nullptr, -1);
        return *this;
    }
    if (IsByteOrderMark(text[0]))
        ++text;
    const size_t n = std::wcslen(text);
    // The division keeps 4 * n + 4 within the size limits. A text beyond it becomes the empty
    // string.
    if (n == 0 || n > kMaxText / 4)
    {
        ResetToInline();
        return *this;
    }
    // Converted before the old buffer goes, so the text may be our own.
    char* p = static_cast<char*>(std::malloc(4 * n + 4));
    // The old value is kept when memory runs out.
    if (!p)
        return *this;
    const size_t encoded = EncodeUtf8(text, n, p);
    ResetToInline();
    AdoptHeap(p, static_cast<uint32_t>(4 * n + 4), encoded);
    return *this;
}

void PString::MakeLocalCopyFromExternalString()
{
    if (!(m_data[0] & kBorrowed))
        return;
    // A wide text comes out as UTF-8 as well as local. For narrow text SetText drops the borrowed
    // pointer but can still read through it.
    if (m_data[0] & kWide)
        UTF8Text();
    else
        SetText(String(), -1);
}

// Appending.

PString& PString::AppendText(const char* text, size_t add)
{
    // text need not be terminated; exactly add bytes are taken.
    if (add == 0)
        return *this;
    if (m_data[0] & kWide)
    {
        // Converting frees the wide buffer, which `text` may point into.
        const std::string keep(text, add);
        UTF8Text();
        return AppendText(keep.c_str(), add);
    }
    if (m_data[0] & kBorrowed)
        MakeLocalCopyFromExternalString();
    const uint8_t flags = m_data[0];
    const bool heap = (flags & kHeap) != 0;
    char* own = heap ? HeapText() : InlineText();
    // The stored length spares a scan of a heap text. Inline text without flags has its own length
    // function; other inline text is measured.
    const size_t length = heap         ? HeapLength()
                          : flags == 0 ? static_cast<size_t>(ShortLength())
                                       : std::strlen(own);
    const size_t total = length + add;
    // Too long a result leaves the text unchanged, as a failed malloc does further down.
    if (total > kMaxText)
        return *this;
    const size_t capacity = heap ? HeapSize() : static_cast<size_t>(InlineCapacity());
    // Strictly less keeps a byte for the terminator. With 10 characters in a 16-byte buffer, 5
    // more are added in place, while 6 more need a new buffer of 17 bytes.
    if (total < capacity)
    {
        std::memmove(own + length, text, add);
        own[total] = 0;
        if (heap)
            SetKnownLength(total);
        return *this;
    }
    // Exactly what the result needs: no geometric growth.
    char* p = static_cast<char*>(std::malloc(total + 1));
    if (!p)
        return *this;
    if (length != 0)
        std::memcpy(p, own, length);
    std::memcpy(p + length, text, add);
    p[total] = 0;
    // Freed only after both copies, since text may point into the old buffer.
    if (heap)
        std::free(own);
    SetHeapState(static_cast<uint8_t>((flags & kKeptOnReset) | kHeap), total,
                 static_cast<uint32_t>(total + 1), p);
    return *this;
}

PString& PString::operator+=(const PString& other)
{
    if (&other == this)
    {
        // The copy gives the append a source that does not change while this text grows.
        const PString copy(other);
        return *this += copy;
    }
    const size_t add = static_cast<size_t>(other.Length());
    // A shortcut for plain inline text; when ShortAppend declines, the general path does the work.
    if (m_data[0] == 0 && add < kShortCapacity && ShortAppend(other.String(), add))
        return *this;
    return AppendText(other.String(), add);
}

PString& PString::AppendChar(char c)
{
    // A zero would only end the text where it already ends.
    if (c == 0)
        return *this;
    PrepareForChange();
    const bool heap = (m_data[0] & kHeap) != 0;
    char* own = heap ? HeapText() : InlineText();
    const size_t length = heap ? HeapLength() : std::strlen(own);
    // Tested with the spare room included, so the allocation below stays within the cap too.
    if (length + 129 > kMaxText)
        return *this;
    const size_t capacity = heap ? HeapSize() : static_cast<size_t>(InlineCapacity());
    if (length + 1 < capacity)
    {
        own[length] = c;
        own[length + 1] = 0;
        if (heap)
            SetKnownLength(length + 1);
        return *this;
    }
    // Single bytes usually come in runs: keep 128 bytes to spare.
    char* p = static_cast<char*>(std::malloc(length + 129));
    if (!p)
        return *this;
    std::memcpy(p, own, length);
    p[length] = c;
    p[length + 1] = 0;
    if (heap)
        std::free(own);
    AdoptHeap(p, static_cast<uint32_t>(length + 129), length + 1);
    return *this;
}

PString& PString::Append(const char* text, int count)
{
    if (count == 0 || !text)
        return *this;
    PrepareForChange();
    const char* own = String();
    const size_t length = static_cast<size_t>(Length());
    // Here count only limits what is read and reserves nothing, unlike in SetText.
    const size_t add = count < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(count));
    if (add == 0 || length + add > kMaxText)
        return *this;
    char stackArea[256];
    char* scratch = stackArea;
    // The stack area serves results of up to 254 characters; longer ones are put together on the
    // heap.
    if (length + add + 1 >= sizeof(stackArea))
    {
        scratch = static_cast<char*>(std::malloc(length + add + 1));
        if (!scratch)
            return *this;
    }
    std::memcpy(scratch, own, length);
    std::memcpy(scratch + length, text, add);
    scratch[length + add] = 0;
    // Sets the joined text anew, so an existing heap buffer is replaced even if it had room, and
    // spare room from AppendChar is lost.
    SetText(scratch, -1);
    if (scratch != stackArea)
        std::free(scratch);
    return *this;
}

PString PString::operator+(const PString& other) const
{
    return *this + other.String();
}

PString PString::operator+(const char* text) const
{
    const char* own = String();
    const size_t length = static_cast<size_t>(Length());
    const size_t add = text ? std::strlen(text) : 0;
    PString result;
    // An empty sum, one over the cap and a failed malloc all return the empty string.
    if (length + add == 0 || length + add > kMaxText)
        return result;
    char* p = static_cast<char*>(std::malloc(length + add + 1));
    if (!p)
        return result;
    std::memcpy(p, own, length);
    std::memcpy(p + length, text ? text : "", add);
    p[length + add] = 0;
    // The result owns an exact heap buffer even when the text would fit inline.
    result.AdoptHeap(p, static_cast<uint32_t>(length + add + 1), length + add);
    return result;
}

// The quotes make an empty text and blanks at either end visible; nothing inside is escaped.
void PrintTo(const PString& text, std::ostream* os)
{
    *os << '"' << text.String() << '"';
}
