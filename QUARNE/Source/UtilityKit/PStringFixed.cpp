// Fixed-capacity strings (PString32/64/128), borrowed strings and the C-style
// case helpers.
#include "PString.h"

#include <cstdlib>
#include <utility>

// Every constructor and assignment writes the class before storing a text:
// an operation of the base type may have cleared it (SetText on a borrowed
// text does), and after storing it again, since the class only ever grants
// inline room that this object really has.

template <int kClass>
PStringFixed<kClass>::PStringFixed(const char* text, int count) : PString(), m_more{}
{
    m_data[0] = kClass;
    SetText(text, count);
    SetCapacityClass(kClass);
}

template <int kClass>
PStringFixed<kClass>::PStringFixed(const std::string& text) : PString(), m_more{}
{
    m_data[0] = kClass;
    SetText(text.c_str(), -1);
}

template <int kClass>
PStringFixed<kClass>::PStringFixed(const PString& other, int offset) : PString(), m_more{}
{
    m_data[0] = kClass;
    // Offsets are in bytes. A negative one means the whole text, and one at or past the end leaves
    // the new string empty.
    if (offset < 0)
        offset = 0;
    if (offset < other.Length())
        SetText(other.String() + offset, -1);
}

template <int kClass> PStringFixed<kClass>::PStringFixed(const PString& other) : PString(), m_more{}
{
    m_data[0] = kClass;
    SetText(other.String(), -1);
}

template <int kClass>
PStringFixed<kClass>::PStringFixed(const PStringFixed& other) : PString(), m_more{}
{
    m_data[0] = kClass;
    const uint8_t f = other.Flags();
    if ((f & kHeap) && other.HeapSize() != 0)
    {
        // Same buffer size, same bytes (wide text keeps its wide bit).
        const uint32_t size = other.HeapSize();
        // A copy needs its own buffer, because each string owns its heap text. If the allocation
        // fails, this string stays empty.
        char* p = static_cast<char*>(std::malloc(size));
        if (!p)
            return;
        std::memcpy(p, other.HeapText(), size);
        // Ownership of p passes to this string here. Wide text is handed over with an unknown
        // length instead of the other's stored one.
        AdoptHeap(p, size, (f & kWide) ? kLengthUnknown : other.HeapLength(), f & kWide);
        return;
    }
    if (f & kBorrowed)
    {
        SetText(other.String(), -1);
        SetCapacityClass(kClass);
        return;
    }
    // Inline: the text is shorter than the other's capacity, which is never
    // more than ours.
    const char* text = other.InlineText();
    // The extra byte is the terminator.
    std::memcpy(InlineText(), text, std::strlen(text) + 1);
}

template <int kClass>
PStringFixed<kClass>::PStringFixed(PString&& other) noexcept : PString(), m_more{}
{
    m_data[0] = kClass;
    PString& from = other;
    const uint8_t f = from.m_data[0];
    if ((f & kHeap) && from.HeapSize() != 0)
    {
        // Takes over the buffer without copying. The size and length are read from the other
        // string before the lines below reset them.
        AdoptHeap(from.HeapText(), from.HeapSize(),
                  (f & kWide) ? kLengthUnknown : from.HeapLength(), f & kWide);
        // The other string must let go of the pointer, or both would own the same buffer.
        from.SetHeapText(nullptr);
        from.SetHeapSize(0);
        // Only the capacity class and the reserved bits survive, so the other string no longer
        // counts as heap or wide.
        from.m_data[0] = f & (kClassMask | kReserved);
        from.m_data[1] = from.m_data[2] = from.m_data[3] = 0;
        return;
    }
    if (f & (kBorrowed | kHeap))
    {
        // A borrowed text is copied; the other keeps borrowing it.
        SetText(other.String(), -1);
        return;
    }
    const char* text = from.InlineText();
    const size_t n = std::strlen(text);
    // A source of a larger class may hold more inline text than fits here, so its text goes to the
    // heap whatever its actual length. Moving class 7 into class 1 takes this path.
    if ((f & kClassMask) > kClass)
    {
        char* p = static_cast<char*>(std::malloc(n + 1));
        if (!p)
            return;
        std::memcpy(p, text, n + 1);
        AdoptHeap(p, static_cast<uint32_t>(n + 1), n);
        return;
    }
    std::memcpy(InlineText(), text, n + 1);
}

// The cast selects the constructor for PString&&; without it this constructor would delegate to
// itself. Both classes are equal here, so the branch for larger sources is not taken.
template <int kClass>
PStringFixed<kClass>::PStringFixed(PStringFixed&& other) noexcept
    : PStringFixed(static_cast<PString&&>(other))
{
}

template <int kClass>
PStringFixed<kClass>::PStringFixed(const wchar_t* text, int count) : PString(), m_more{}
{
    m_data[0] = kClass;
    PString wide(text, count);
    if (wide.IsHeap())
    {
        // The converted text sits in a temporary, and its buffer is moved rather than copied. The
        // class is then set again because the base assignment does not know this type's room.
        PString::operator=(std::move(wide));
        SetCapacityClass(kClass);
    }
    else
    {
        // Without a heap buffer no text is taken over: the string stays empty and is only marked
        // as wide.
        m_data[0] = static_cast<uint8_t>(kClass | kWide);
    }
}

template <int kClass> PStringFixed<kClass>& PStringFixed<kClass>::operator=(const PString& other)
{
    // Set ahead of the self-assignment test, so the class is restored even when nothing is copied.
    SetCapacityClass(kClass);
    if (&other == this)
        return *this;
    SetText(other.String(), -1);
    SetCapacityClass(kClass);
    return *this;
}

template <int kClass>
PStringFixed<kClass>& PStringFixed<kClass>::operator=(PString&& other) noexcept
{
    SetCapacityClass(kClass);
    PString::operator=(std::move(other));
    SetCapacityClass(kClass);
    return *this;
}

template <int kClass> PStringFixed<kClass>& PStringFixed<kClass>::operator=(const char* text)
{
    SetCapacityClass(kClass);
    SetText(text, -1);
    SetCapacityClass(kClass);
    return *this;
}

// The template members are defined in this source file, so other files can link only against the
// classes instantiated here. A new capacity needs its own line.
template class PStringFixed<1>;
template class PStringFixed<3>;
template class PStringFixed<7>;

PStringTemp::PStringTemp(const char* text) : PString()
{
    if (!text)
        return;
    // Marks the pointer as borrowed and not as heap text. Nothing is copied, so the caller's text
    // must outlive this object. The const_cast only fits the pointer into the shared slot and
    // grants no right to write through it.
    m_data[0] = kBorrowed;
    SetHeapText(const_cast<char*>(text));
}

PStringTemp::PStringTemp(const wchar_t* text) : PString()
{
    if (!text)
        return;
    // The wide bit records that the stored char pointer really leads to wchar_t units.
    m_data[0] = kBorrowed | kWide;
    SetHeapText(reinterpret_cast<char*>(const_cast<wchar_t*>(text)));
}

// Converts in place and returns the same pointer, null included. The range test touches only 'A'
// to 'Z', so the locale has no influence and UTF-8 bytes stay as they are.
char* _strlwr(char* text)
{
    if (!text)
        return text;
    for (char* p = text; *p; ++p)
    {
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p + ('a' - 'A'));
    }
    return text;
}

char* _strupr(char* text)
{
    if (!text)
        return text;
    for (char* p = text; *p; ++p)
    {
        // The reverse step: 'a' is 97 and becomes 97 - 32 = 65, 'A'.
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - ('a' - 'A'));
    }
    return text;
}
