#include "PText2.h"

#include "PFont.h"
#include "PFontEngine.h"
#include "PLocker.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// Font sizes compare as equal when both are not numbers, so a text in such a
// font does not re-parse on every call.
bool SameFontSize(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

int16_t Saturate16(int value)
{
    return static_cast<int16_t>(value > 32767 ? 32767 : (value < -32768 ? -32768 : value));
}

// Byte offsets where characters start, after the first one, up to length:
// the places where a text may be cut without splitting a UTF-8 sequence.
int NextBoundary(const char* text, int position, int length)
{
    int next = position + 1;
    while (next < length && IsContinuationByte(text[next]))
        ++next;
    return next;
}

int MeasureBytes(PFontEngine* engine, const char* text, int length, PFont* font)
{
    int width = 0;
    engine->GetTextExtents(text, length, font, &width, nullptr);
    return width;
}

} // namespace

int StyleForRunFlags(uint8_t flags)
{
    int style = 0;
    if (flags & kRunBold)
        style |= kPFontBold;
    if (flags & kRunItalic)
        style |= kPFontItalic;
    if (flags & kRunUnderline)
        style |= kPFontUnderline;
    if (flags & kRunMedium)
        style |= kPFontMedium;
    if (flags & kRunLight)
        style |= kPFontLight;
    if (flags & kRunCondensed)
        style |= kPFontCondensed;
    if (flags & kRunBlack)
        style |= kPFontBlack;
    if (flags & kRunThin)
        style |= kPFontThin;
    return style;
}

PText2::PText2(char const* text, PFont* font, unsigned colour) : m_color(colour)
{
    m_font = font != nullptr ? font->Acquire() : PFontEngine::Default()->GetSystemFont();
    m_measuredFontSize = m_font != nullptr ? m_font->Size() : 0.0f;
    SetText(text);
}

PText2::PText2(PString const& text, PFont* font, unsigned colour)
    : PText2(text.String(), font, colour)
{
}

PText2::PText2(PText2 const& other) : m_color(other.m_color), m_plain(other.m_plain)
{
    m_font = other.m_font != nullptr ? other.m_font->Acquire() : nullptr;
    m_measuredFontSize = m_font != nullptr ? m_font->Size() : 0.0f;
    SetText(other.m_text);
}

PText2::~PText2()
{
    ReleaseRunFonts();
    if (m_font != nullptr)
        m_font->Release();
}

void PText2::ClearCaches()
{
    m_cachedWidth = -1;
    m_cachedHeight = -1;
    m_cachedFloat1 = -1;
    m_cachedFloat2 = -1;
    m_styledParseValid = false;
    m_plainParseValid = false;
}

void PText2::SetStyledFlag()
{
    const char* text = m_text.String();
    m_styled = !m_plain && std::strchr(text, '[') != nullptr && std::strchr(text, ']') != nullptr;
}

void PText2::ReleaseRunFonts()
{
    for (parse_info_styled& run : m_runs)
    {
        if (run.font != nullptr)
        {
            run.font->Release();
            run.font = nullptr;
        }
    }
}

void PText2::SetText(char const* text)
{
    if (text == nullptr)
        text = "";
    if (std::strcmp(text, m_text.String()) == 0)
        return;
    const char* own = m_text.String();
    if (text > own && text <= own + m_text.Length())
    {
        // A tail of our own text: copy it before the buffer changes.
        PString tail(text);
        m_text = tail;
    }
    else
    {
        m_text = text;
    }
    ClearCaches();
    SetStyledFlag();
}

void PText2::SetText(PString const& text)
{
    // The text may be our own.
    PString copy(text);
    m_text = copy;
    ClearCaches();
    SetStyledFlag();
}

void PText2::SetFont(PFont* font)
{
    ClearCaches();
    PFont* old = m_font;
    m_font = font != nullptr ? font->Acquire() : PFontEngine::Default()->GetSystemFont();
    m_measuredFontSize = m_font != nullptr ? m_font->Size() : 0.0f;
    if (old != nullptr)
        old->Release();
}

void PText2::SetColor(unsigned colour)
{
    m_color = colour;
}

void PText2::SetCode(int)
{
    ClearCaches();
}

void PText2::SetPlain(bool plain)
{
    if (plain == m_plain)
        return;
    m_plain = plain;
    ClearCaches();
    SetStyledFlag();
}

void PText2::SetWrapWidth(int width)
{
    const uint16_t value = static_cast<uint16_t>(width < 0 ? 0 : (width > 65535 ? 65535 : width));
    if (value == wrapWidth)
        return;
    wrapWidth = value;
    ClearCaches();
}

void PText2::ClearCachedFontSizes()
{
    ClearCaches();
}

void PText2::CheckForFontSizeChange()
{
    if (m_font == nullptr)
        return;
    const float size = m_font->Size();
    if (!SameFontSize(size, m_measuredFontSize))
    {
        ClearCaches();
        m_measuredFontSize = size;
    }
}

int PText2::Rotation() const
{
    return m_font != nullptr ? m_font->Rotation() : 0;
}

void PText2::GetExtents(int* width, int* height)
{
    CheckForFontSizeChange();
    if (m_cachedWidth <= 0)
    {
        const bool parsed = (m_styled || wrapWidth > 0) ? ParseStyledRuns() : ParsePlain();
        if (!parsed)
        {
            // Nothing could be measured now; nothing is cached either.
            if (width != nullptr)
                *width = 0;
            if (height != nullptr)
                *height = 0;
            return;
        }
        m_cachedWidth = m_parsedWidth;
        m_cachedHeight = m_parsedHeight;
    }
    if (width != nullptr)
        *width = m_cachedWidth;
    if (height != nullptr)
        *height = m_cachedHeight;
}

int PText2::Width()
{
    int width = 0;
    GetExtents(&width, nullptr);
    return width;
}

int PText2::Height()
{
    int height = 0;
    GetExtents(nullptr, &height);
    return height;
}

void PText2::GetTransformedExtents(int* width, int* height)
{
    if (m_styled)
    {
        CheckForFontSizeChange();
        const bool parsed = ParseStyledRuns();
        if (width != nullptr)
            *width = parsed ? m_parsedWidth : 0;
        if (height != nullptr)
            *height = parsed ? m_parsedHeight : 0;
        return;
    }
    int w = 0;
    int h = 0;
    GetExtents(&w, &h);
    const int rotation = Rotation();
    if (rotation == 90 || rotation == 270)
        std::swap(w, h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

void PText2::ParseText()
{
    if (m_styled || wrapWidth > 0)
        ParseStyledRuns();
    else
        ParsePlain();
}

bool PText2::BeginParse(PFontEngine* engine)
{
    if (engine->IsEngineLockReservedToOtherThread())
        return false;
    ReleaseRunFonts();
    m_runs.MakeEmpty();
    return true;
}

bool PText2::ParsePlain()
{
    if (m_plainParseValid)
        return true;
    PFontEngine* engine = PFontEngine::Default();
    if (!BeginParse(engine))
        return false;
    // Most plain texts are one line: a first place of its own spares every
    // text object the array's default block of 128 runs (a list of 10,000
    // text rows spent seconds building and touching them).
    if (m_runs.Capacity() == 0)
        m_runs.resize(1, false);

    int ascent = 0;
    int descent = 0;
    int gap = 0;
    if (m_font != nullptr)
        m_font->GetHeight(&ascent, &descent, &gap);
    const int advance = ascent - descent + gap;
    const bool turned = Rotation() == 90 || Rotation() == 270;

    const char* text = m_text.String();
    const int length = m_text.Length();
    int lines = 0;
    int widest = 0;
    int start = 0;
    int position = 0;
    // A run of CR and LF ends one line, so blank lines vanish; a run at the
    // very end starts no further line. The empty text is one empty line.
    for (;;)
    {
        while (position < length && !IsLineBreak(text[position]))
            ++position;
        parse_info_styled* line = m_runs.AddItemDirect();
        if (line == nullptr)
            break;
        line->y = lines * advance;
        line->textOffset = start;
        line->length = position - start;
        if (m_font != nullptr)
            engine->GetTextExtents(text + start, line->length, m_font, &line->width, &line->height);
        if (line->width > widest)
            widest = line->width;
        if (turned)
            std::swap(line->width, line->height);
        ++lines;
        while (position < length && IsLineBreak(text[position]))
            ++position;
        if (position >= length)
            break;
        start = position;
    }
    m_parsedWidth = Saturate16(widest);
    m_parsedHeight = Saturate16(lines * advance - gap);
    m_plainParseValid = true;
    return true;
}

parse_info_styled* PText2::GetParseInfoForOffset(int offset)
{
    if (m_runs.CountItems() == 0)
        return nullptr;
    for (parse_info_styled& run : m_runs)
    {
        if (offset >= run.textOffset && offset < run.textOffset + run.length)
            return &run;
    }
    return &m_runs.ItemAt(0);
}

const parse_info_styled* PText2::RunAt(int index) const
{
    if (index < 0 || index >= m_runs.CountItems())
        return nullptr;
    return &m_runs.ItemAt(index);
}

void PText2::Render(PBufferWindow* bitmap, PPoint point, int)
{
    CheckForFontSizeChange();
    if (m_styled)
    {
        RenderStyled(bitmap, point, 0);
        return;
    }
    if (bitmap == nullptr || m_font == nullptr)
        return;
    const bool parsed = wrapWidth > 0 ? ParseStyledRuns() : ParsePlain();
    if (!parsed)
        return;
    DrawRuns(bitmap, point, false);
}

void PText2::LimitStringWidth(int maxWidth, int fromStart, bool styled)
{
    if (maxWidth < 1 || m_text.Length() == 0)
        return;
    if (styled && m_styled)
    {
        LimitStringWidthStyled(maxWidth, fromStart);
        return;
    }
    PFontEngine* engine = PFontEngine::Default();
    if (engine->IsEngineLockReservedToOtherThread() || m_font == nullptr)
        return;
    int width = 0;
    GetExtents(&width, nullptr);
    if (width <= maxWidth)
        return;
    const int dotsWidth = MeasureBytes(engine, "...", 3, m_font);
    ClearCaches();

    PString64 source(m_text);
    const char* text = source.String();
    const int length = source.Length();
    // The characters' start offsets stand in for the bytes of a byte-wise
    // cut, so no UTF-8 sequence is split.
    // Character starts after the first character: the candidate cuts. Widths
    // grow with the kept part, so the cut is found by halving (a label of
    // thousands of characters would otherwise be measured thousands of
    // times).
    std::vector<int> cuts;
    const int first = NextBoundary(text, 0, length);
    for (int at = first; at < length; at = NextBoundary(text, at, length))
        cuts.push_back(at);
    PString64 result;
    if (fromStart == 0)
    {
        // The longest kept start that fits; at least the first character.
        int keep = first < length ? first : 0;
        int low = 1;
        int high = static_cast<int>(cuts.size()) - 1;
        while (low <= high)
        {
            const int mid = low + (high - low) / 2;
            if (MeasureBytes(engine, text, cuts[static_cast<size_t>(mid)], m_font) + dotsWidth <=
                maxWidth)
            {
                keep = cuts[static_cast<size_t>(mid)];
                low = mid + 1;
            }
            else
                high = mid - 1;
        }
        result.SetText(text, keep);
        result += "...";
    }
    else
    {
        // The longest kept end that fits; nothing when none does.
        int from = length;
        int low = 0;
        int high = static_cast<int>(cuts.size()) - 1;
        while (low <= high)
        {
            const int mid = low + (high - low) / 2;
            const int start = cuts[static_cast<size_t>(mid)];
            if (MeasureBytes(engine, text + start, length - start, m_font) + dotsWidth <= maxWidth)
            {
                from = start;
                high = mid - 1;
            }
            else
                low = mid + 1;
        }
        result = "...";
        result += text + from;
    }
    m_text = result;
    ClearCaches();
    SetStyledFlag();
}
