// The styled half of PText2: reading the markup into runs, giving each run a
// font, measuring and placing the runs on lines (wrapping, tab stops),
// drawing them, and shortening styled text without cutting its codes.
#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PInlineObject.h"
#include "PLiveObjects.h"
#include "PLocker.h"
#include "PRasterFill.h"
#include "PText2.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Sizes asked for by [*…] and [=…] stay within these pixels: a text may come
// from anywhere, and each size costs a font and its glyphs.
constexpr float kMinMarkupPixels = 1.0f;
constexpr float kMaxMarkupPixels = 1000.0f;
// Icons wider than this many times their height are not icons.
constexpr float kMaxIconAspect = 64.0f;
// Distinct (size, style, family) fonts one text asks the engine for; runs
// beyond that use the text's own font.
constexpr size_t kMaxFontsPerText = 256;
constexpr int kFamilyBytes = 31;

struct FamilyName
{
    char name[32] = {};
};

struct MarkupCode
{
    enum Op : uint8_t
    {
        opStyleOpen,
        opStyleClose,
        opColourOpen,
        opColourClose,
        opFamilyOpen,
        opFamilyClose,
        opSizeOpen,
        opSizeClose,
        opIcon,
        opBitmap,
        opElement,
        opTabStop,
        opTab,
    };
    Op op = opStyleOpen;
    // Bytes of the whole code, brackets included.
    int length = 0;
    uint8_t flag = 0;
    int flagIndex = 0;
    uint32_t colour = 0;
    // Size factor (negative: absolute pixels), icon aspect or tab-stop value.
    float number = 0;
    int tabIndex = 0;
    uint32_t iconCode = 0;
    FamilyName family;
    PBufferWindow* bitmap = nullptr;
    PInlineObject* element = nullptr;
    float alignment = -1.0f;
};

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = LowerAscii(c);
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

// The style flag of a style letter, with its counter index; 0 for others.
uint8_t StyleFlagForLetter(char c, int* index)
{
    static constexpr char kLetters[] = "biumlnkt";
    static constexpr uint8_t kFlags[] = {kRunBold,  kRunItalic,    kRunUnderline, kRunMedium,
                                         kRunLight, kRunCondensed, kRunBlack,     kRunThin};
    const char lower = LowerAscii(c);
    for (int i = 0; i < 8; ++i)
    {
        if (kLetters[i] == lower)
        {
            *index = i;
            return kFlags[i];
        }
    }
    return 0;
}

// A decimal number read like atof: leading blanks and a '+' allowed, reading
// stops at the first character that does not fit; nothing readable, a value
// out of range or "nan" give 0.
float ReadNumber(const char* begin, const char* end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    float value = 0.0f;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || std::isnan(value))
        return 0.0f;
    return value;
}

float ClampMarkupPixels(float pixels)
{
    if (!(pixels >= kMinMarkupPixels))
        return kMinMarkupPixels; // also not a number
    return pixels > kMaxMarkupPixels ? kMaxMarkupPixels : pixels;
}

// An address written as hexadecimal digits filling [begin, end) exactly
// (an optional "0x" in front); 0 when it is anything else.
uintptr_t ReadAddress(const char* begin, const char* end)
{
    if (end - begin > 2 && begin[0] == '0' && LowerAscii(begin[1]) == 'x')
        begin += 2;
    if (begin >= end || end - begin > static_cast<long>(2 * sizeof(uintptr_t)))
        return 0;
    uintptr_t value = 0;
    for (const char* p = begin; p < end; ++p)
    {
        const int digit = HexValue(*p);
        if (digit < 0)
            return 0;
        value = (value << 4) | static_cast<uintptr_t>(digit);
    }
    return value;
}

// Whether a markup code starts at text[position] (a '['), and which. The
// code runs to the first ']' after it; closeHint caches where that is, so a
// left-to-right scan finds every ']' once.
bool MatchCode(const char* text, int position, int length, int& closeHint, MarkupCode& code)
{
    if (closeHint <= position)
    {
        const void* found =
            std::memchr(text + position + 1, ']', static_cast<size_t>(length - position - 1));
        closeHint =
            found != nullptr ? static_cast<int>(static_cast<const char*>(found) - text) : length;
    }
    if (closeHint >= length)
        return false;
    const char* body = text + position + 1;
    const char* end = text + closeHint;
    const int n = static_cast<int>(end - body);
    code.length = n + 2;
    if (n <= 0)
        return false;

    const char first = body[0];
    // Codes of one character are style codes or an empty size; reading
    // body[1] below is safe: it is at most the closing ']'.
    if (n == 1)
    {
        code.flag = StyleFlagForLetter(first, &code.flagIndex);
        code.op = MarkupCode::opStyleOpen;
        if (code.flag != 0)
            return true;
    }
    if (first == '/' && n == 2)
    {
        const char what = body[1];
        if (what == 'f')
        {
            code.op = MarkupCode::opFamilyClose;
            return true;
        }
        if (LowerAscii(what) == 'c')
        {
            code.op = MarkupCode::opColourClose;
            return true;
        }
        if (what == '*' || what == '=')
        {
            code.op = MarkupCode::opSizeClose;
            return true;
        }
        code.flag = StyleFlagForLetter(what, &code.flagIndex);
        code.op = MarkupCode::opStyleClose;
        return code.flag != 0;
    }
    const char lower = LowerAscii(first);
    if (lower == 'c' && body[1] == ':')
    {
        // The hexadecimal digits before the first other character; up to six
        // mean an opaque colour, more carry their own alpha (00 = a token).
        uint32_t value = 0;
        int digits = 0;
        for (const char* p = body + 2; p < end && digits < 8; ++p, ++digits)
        {
            const int digit = HexValue(*p);
            if (digit < 0)
                break;
            value = (value << 4) | static_cast<uint32_t>(digit);
        }
        if (digits <= 6)
            code.colour = value | 0xFF000000u;
        else if ((value >> 24) == 0)
            code.colour = ResolveColorToken(value);
        else
            code.colour = value;
        code.op = MarkupCode::opColourOpen;
        return true;
    }
    if (lower == 'f' && body[1] == ':')
    {
        // Longer names are cut at a character boundary to fit the record.
        int count = n - 2;
        if (count > kFamilyBytes)
        {
            count = kFamilyBytes;
            while (count > 0 && IsContinuationByte(body[2 + count]))
                --count;
        }
        code.family = FamilyName();
        std::memcpy(code.family.name, body + 2, static_cast<size_t>(count));
        code.op = MarkupCode::opFamilyOpen;
        return true;
    }
    if (first == '*')
    {
        const float factor = ReadNumber(body + 1, end);
        // A negative factor is an absolute size, as the record stores it.
        code.number = factor < 0.0f ? -ClampMarkupPixels(-factor) : factor;
        code.op = MarkupCode::opSizeOpen;
        return true;
    }
    if (first == '=')
    {
        code.number = -ClampMarkupPixels(ReadNumber(body + 1, end));
        code.op = MarkupCode::opSizeOpen;
        return true;
    }
    if (first == '\'')
    {
        if (n < 6 || body[5] != '\'')
            return false;
        code.iconCode = (static_cast<uint32_t>(static_cast<unsigned char>(body[1])) << 24) |
                        (static_cast<uint32_t>(static_cast<unsigned char>(body[2])) << 16) |
                        (static_cast<uint32_t>(static_cast<unsigned char>(body[3])) << 8) |
                        static_cast<uint32_t>(static_cast<unsigned char>(body[4]));
        code.number = 1.0f;
        if (n > 6)
        {
            if (body[6] != ':')
                return false;
            const float aspect = ReadNumber(body + 7, end);
            code.number =
                aspect < 0.0f ? 0.0f : (aspect > kMaxIconAspect ? kMaxIconAspect : aspect);
        }
        code.op = MarkupCode::opIcon;
        return true;
    }
    if (first == '0' && LowerAscii(body[1]) == 'x')
    {
        // Only bitmaps this process registered; any other number is text.
        code.bitmap = p_find_live_bitmap(ReadAddress(body, end));
        code.op = MarkupCode::opBitmap;
        return code.bitmap != nullptr;
    }
    if (first == 'u' && (body[1] == 'i' || body[1] == 'c'))
    {
        code.element = p_find_live_inline_object(ReadAddress(body + 2, end));
        code.alignment = body[1] == 'i' ? -1.0f : 0.5f;
        code.op = MarkupCode::opElement;
        return code.element != nullptr;
    }
    if ((lower == 'd' || lower == 't') && body[1] >= '0' && body[1] <= '9')
    {
        code.tabIndex = body[1] - '0';
        if (lower == 't')
        {
            code.op = MarkupCode::opTab;
            return n == 2;
        }
        code.op = MarkupCode::opTabStop;
        code.number = 0.0f;
        if (n == 2)
            return true;
        if (body[2] != ':')
            return false;
        code.number = ReadNumber(body + 3, end);
        return true;
    }
    return false;
}

struct CodeSpan
{
    int start;
    int end;
};

// Where the codes of a text lie, in order.
void ScanCodeSpans(const char* text, int length, std::vector<CodeSpan>& spans)
{
    spans.clear();
    int closeHint = -1;
    MarkupCode code;
    for (int i = 0; i < length;)
    {
        if (text[i] == '[' && MatchCode(text, i, length, closeHint, code))
        {
            spans.push_back(CodeSpan{i, i + code.length});
            i += code.length;
        }
        else
        {
            ++i;
        }
    }
}

int CodeEndingAt(const std::vector<CodeSpan>& spans, int end)
{
    for (const CodeSpan& span : spans)
    {
        if (span.end == end)
            return span.start;
    }
    return -1;
}

int CodeStartingAt(const std::vector<CodeSpan>& spans, int start)
{
    for (const CodeSpan& span : spans)
    {
        if (span.start == start)
            return span.end;
    }
    return -1;
}

// Cuts the markup into runs of equal style (records without fonts yet). A
// text read without markup is cut at line breaks (and spaces when wrapping)
// only.
void CollectRuns(const char* text, int length, bool wrap, bool markup,
                 TArray<parse_info_styled>& runs)
{
    parse_info_styled state;
    int counters[8] = {};
    std::vector<uint32_t> colours{0u};
    std::vector<float> sizes{1.0f};
    std::vector<FamilyName> families(1);
    bool startsLine = false;
    bool recordedSinceBreak = false;
    bool anythingBefore = false;
    int runStart = 0;
    int closeHint = -1;

    auto add = [&](int offset, int count, uint8_t kind) -> parse_info_styled*
    {
        parse_info_styled* run = runs.AddItemDirect();
        if (run == nullptr)
            return nullptr;
        *run = state;
        run->textOffset = offset;
        run->length = count;
        run->kind = kind;
        run->startsLine = startsLine ? 1 : 0;
        startsLine = false;
        recordedSinceBreak = true;
        anythingBefore = true;
        return run;
    };

    MarkupCode code;
    int i = 0;
    while (i < length)
    {
        const char c = text[i];
        if (c == '\r' || c == '\n')
        {
            // CR LF and LF CR are one break each.
            const char next = i + 1 < length ? text[i + 1] : 0;
            const int breakLength = ((next == '\r' || next == '\n') && next != c) ? 2 : 1;
            if (i > runStart)
                add(runStart, i - runStart, kRunText);
            else if (!recordedSinceBreak && anythingBefore)
                add(i, 0, kRunText); // an empty line keeps its height
            startsLine = true;
            recordedSinceBreak = false;
            anythingBefore = true;
            i += breakLength;
            runStart = i;
            continue;
        }
        if (wrap && c == ' ')
        {
            if (parse_info_styled* run = add(runStart, i - runStart, kRunText))
                run->spaceFollows = 1;
            while (i < length && text[i] == ' ')
                ++i;
            runStart = i;
            continue;
        }
        if (c != '[' || !markup || !MatchCode(text, i, length, closeHint, code))
        {
            ++i;
            continue;
        }
        if (i > runStart)
            add(runStart, i - runStart, kRunText);
        switch (code.op)
        {
        case MarkupCode::opStyleOpen:
            state.styleFlags |= code.flag;
            ++counters[code.flagIndex];
            break;
        case MarkupCode::opStyleClose:
            // Nested pairs keep the style until the outer end.
            if (counters[code.flagIndex] <= 1)
                state.styleFlags &= static_cast<uint8_t>(~code.flag);
            --counters[code.flagIndex];
            break;
        case MarkupCode::opColourOpen:
            colours.push_back(code.colour);
            state.color = code.colour;
            break;
        case MarkupCode::opColourClose:
            if (colours.size() > 1)
                colours.pop_back();
            state.color = colours.back();
            break;
        case MarkupCode::opFamilyOpen:
            families.push_back(code.family);
            std::memcpy(state.family, code.family.name, sizeof(state.family));
            break;
        case MarkupCode::opFamilyClose:
            if (families.size() > 1)
                families.pop_back();
            std::memcpy(state.family, families.back().name, sizeof(state.family));
            break;
        case MarkupCode::opSizeOpen:
            sizes.push_back(code.number);
            state.sizeFactor = code.number;
            break;
        case MarkupCode::opSizeClose:
            if (sizes.size() > 1)
                sizes.pop_back();
            state.sizeFactor = sizes.back();
            break;
        case MarkupCode::opIcon:
            if (parse_info_styled* run = add(i, 0, kRunIcon))
            {
                run->iconCode = code.iconCode;
                run->iconAspect = code.number;
            }
            break;
        case MarkupCode::opBitmap:
            if (parse_info_styled* run = add(i, 0, kRunBitmap))
                run->bitmap = code.bitmap;
            break;
        case MarkupCode::opElement:
            if (parse_info_styled* run = add(i, 0, kRunElement))
            {
                run->element = code.element;
                run->elementAlignment = code.alignment;
            }
            break;
        case MarkupCode::opTabStop:
            if (parse_info_styled* run = add(i, 0, kRunTabStop))
            {
                run->y = code.tabIndex;
                run->iconAspect = code.number;
            }
            break;
        case MarkupCode::opTab:
            if (parse_info_styled* run = add(i, 0, kRunTab))
                run->y = code.tabIndex;
            break;
        }
        i += code.length;
        runStart = i;
    }
    if (length > runStart)
        add(runStart, length - runStart, kRunText);
}

struct FontKey
{
    float factor;
    uint8_t flags;
    const char* family;
    PFont* font;
};

float FiniteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Gives each run a font: runs of equal size factor, style and family share
// the first one's font, so a long text asks the engine once per style.
void AssignFonts(TArray<parse_info_styled>& runs, PFont* textFont, PFontEngine* engine)
{
    std::vector<FontKey> keys;
    const float systemHeight = static_cast<float>(engine->GetSystemFontHeight());
    const float textSize =
        textFont != nullptr ? FiniteOr(textFont->Size(), systemHeight) : systemHeight;
    const float base = textSize != 0.0f ? textSize : systemHeight;
    for (parse_info_styled& run : runs)
    {
        const FontKey* found = nullptr;
        for (const FontKey& key : keys)
        {
            if (key.factor == run.sizeFactor && key.flags == run.styleFlags &&
                std::strcmp(key.family, run.family) == 0)
            {
                found = &key;
                break;
            }
        }
        if (found != nullptr)
        {
            run.font = found->font != nullptr ? found->font->Acquire() : nullptr;
            continue;
        }
        const bool plain = run.sizeFactor == 1.0f && run.styleFlags == 0 && run.family[0] == 0;
        if (plain || keys.size() >= kMaxFontsPerText)
        {
            run.font = textFont != nullptr ? textFont->Acquire() : nullptr;
        }
        else
        {
            float size;
            if (run.sizeFactor < 0.0f)
                size = -run.sizeFactor;
            else if (run.sizeFactor == 1.0f)
                size = textSize;
            else
            {
                // Relative sizes keep the sign of the base (negative asks the
                // engine for a real height) and stay within the markup bounds.
                const float scaled = run.sizeFactor * base;
                const float magnitude = ClampMarkupPixels(std::fabs(scaled));
                size = base < 0.0f ? -magnitude : magnitude;
            }
            const char* family =
                run.family[0] != 0 ? run.family
                                   : (textFont != nullptr ? textFont->Family().String() : nullptr);
            run.font = engine->GetFont(family, StyleForRunFlags(run.styleFlags), size, 0);
        }
        keys.push_back(FontKey{run.sizeFactor, run.styleFlags, run.family, run.font});
    }
}

// The side of a markup icon in a font: as high as the font, up to the bound.
int IconSide(int ascent, int descent)
{
    const int side = ascent - descent;
    return side > kMaxMarkupIconPixels ? kMaxMarkupIconPixels : side;
}

int TruncatedLength(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 32767.0f ? 32767 : static_cast<int>(value);
}

void MeasureRuns(TArray<parse_info_styled>& runs, const char* text, PFontEngine* engine)
{
    for (parse_info_styled& run : runs)
    {
        int ascent = 0;
        int descent = 0;
        int gap = 0;
        if (run.font != nullptr)
            run.font->GetHeight(&ascent, &descent, &gap);
        run.ascent = ascent;
        run.descent = descent;
        run.lineGap = gap;
        run.width = 0;
        run.height = 0;
        switch (run.kind)
        {
        case kRunIcon:
            run.height = IconSide(ascent, descent);
            run.width = TruncatedLength(static_cast<float>(run.height) * run.iconAspect);
            break;
        case kRunBitmap:
            run.width = run.bitmap->width > 0 ? run.bitmap->width : 0;
            run.height = run.bitmap->height > 0 ? run.bitmap->height : 0;
            break;
        case kRunElement:
        {
            const PRect frame = run.element->InlineFrame();
            run.width = TruncatedLength(frame.Width());
            run.height = TruncatedLength(frame.Height());
            break;
        }
        case kRunText:
            if (run.length > 0 && run.font != nullptr)
                engine->GetTextExtents(text + run.textOffset, run.length, run.font, &run.width,
                                       &run.height);
            break;
        default:
            break;
        }
    }
}

struct Extent
{
    int above;
    int below;
    int gap;
};

Extent VerticalExtent(const parse_info_styled& run)
{
    const int a = run.ascent;
    const int d = -run.descent;
    const int h = run.height;
    Extent extent{a, d, run.lineGap};
    if (run.kind == kRunBitmap)
        extent = Extent{h, 0, 0};
    else if (run.kind == kRunElement && run.elementAlignment < 0.0f)
        extent = Extent{h - d, d, 0};
    else if (run.kind == kRunElement)
    {
        const int e = (h - d - a) >> 1;
        extent = Extent{a + e, e + d, 0};
    }
    extent.above = extent.above > 0 ? extent.above : 0;
    extent.below = extent.below > 0 ? extent.below : 0;
    extent.gap = extent.gap > 0 ? extent.gap : 0;
    return extent;
}

int Advance(const parse_info_styled& run)
{
    int advance = run.width;
    if (run.spaceFollows)
        advance += static_cast<int>(std::floor(0.35 * run.ascent));
    return advance;
}

// Places the runs on lines; returns the width and the height of the layout.
void LayOutRuns(TArray<parse_info_styled>& runs, int wrapWidth, int* width, int* height)
{
    int tabStops[10] = {};
    // Which line each run is on is kept in its baseline until the second
    // pass, which gives the runs their line's top and baseline.
    long x = 0;
    long widest = 0;
    int line = 0;
    const int count = runs.CountItems();
    for (int i = 0; i < count; ++i)
    {
        parse_info_styled& run = runs.ItemAt(i);
        if (i > 0 && (run.startsLine || (wrapWidth > 0 && x >= 1 && x + run.width > wrapWidth)))
        {
            ++line;
            x = 0;
        }
        run.baseline = line;
        if (run.kind == kRunTabStop)
            tabStops[run.y] = static_cast<int>(x);
        else if (run.kind == kRunTab)
        {
            if (tabStops[run.y] > x)
                x = tabStops[run.y];
        }
        else
        {
            run.x = static_cast<int>(x);
            x += Advance(run);
            // Lines longer than any bitmap stop growing.
            if (x > 0x3FFFFFFF)
                x = 0x3FFFFFFF;
        }
        if (x > widest)
            widest = x;
    }

    long top = 0;
    int lastGap = 0;
    for (int first = 0; first < count;)
    {
        const int lineIndex = runs.ItemAt(first).baseline;
        int last = first;
        Extent lineExtent{0, 0, 0};
        while (last < count && runs.ItemAt(last).baseline == lineIndex)
        {
            const Extent extent = VerticalExtent(runs.ItemAt(last));
            lineExtent.above = extent.above > lineExtent.above ? extent.above : lineExtent.above;
            lineExtent.below = extent.below > lineExtent.below ? extent.below : lineExtent.below;
            lineExtent.gap = extent.gap > lineExtent.gap ? extent.gap : lineExtent.gap;
            ++last;
        }
        for (int i = first; i < last; ++i)
        {
            parse_info_styled& run = runs.ItemAt(i);
            if (run.kind != kRunTabStop && run.kind != kRunTab)
                run.y = static_cast<int>(top);
            run.baseline = lineExtent.above;
        }
        top += lineExtent.above + lineExtent.below + lineExtent.gap;
        if (top > 0x3FFFFFFF)
            top = 0x3FFFFFFF;
        lastGap = lineExtent.gap;
        first = last;
    }
    *width = static_cast<int>(widest);
    *height = count > 0 ? static_cast<int>(top - lastGap) : 0;
}

int16_t Saturate16(int value)
{
    return static_cast<int16_t>(value > 32767 ? 32767 : (value < -32768 ? -32768 : value));
}

// Bitmap coordinates beyond this are not drawn (they would not fit an int).
bool IsDrawablePoint(PPoint point)
{
    return std::fabs(point.x) < 1.0e8f && std::fabs(point.y) < 1.0e8f;
}

} // namespace

void PText2::ParseTextStyled()
{
    CheckForFontSizeChange();
    ParseStyledRuns();
}

bool PText2::ParseStyledRuns()
{
    if (m_styledParseValid)
        return true;
    PFontEngine* engine = PFontEngine::Default();
    if (!BeginParse(engine))
        return false;
    const char* text = m_text.String();
    CollectRuns(text, m_text.Length(), wrapWidth > 0, !m_plain, m_runs);
    AssignFonts(m_runs, m_font, engine);
    MeasureRuns(m_runs, text, engine);
    int width = 0;
    int height = 0;
    LayOutRuns(m_runs, wrapWidth, &width, &height);
    m_parsedWidth = Saturate16(width);
    m_parsedHeight = Saturate16(height);
    m_styledParseValid = true;
    return true;
}

void PText2::RenderStyled(PBufferWindow* bitmap, PPoint point, int)
{
    CheckForFontSizeChange();
    if (bitmap == nullptr || !ParseStyledRuns())
        return;
    DrawRuns(bitmap, point, true);
}

void PText2::DrawRuns(PBufferWindow* bitmap, PPoint point, bool styled)
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine->IsEngineLockReservedToOtherThread() || !IsDrawablePoint(point))
        return;
    // One hold of the engine lock for the whole text.
    AutoLock lock(engine->EngineLock());
    if (!lock.IsLocked())
        return;
    const char* text = m_text.String();
    const int px = static_cast<int>(point.x);
    const int py = static_cast<int>(point.y);
    for (const parse_info_styled& run : m_runs)
    {
        const int a = run.ascent;
        const int d = -run.descent;
        const uint32_t colour = (styled && run.color != 0) ? run.color : m_color;
        PFont* font = styled ? run.font : m_font;
        switch (run.kind)
        {
        case kRunBitmap:
        {
            // The bitmap may have gone since the text was laid out.
            PBufferWindow* image = p_find_live_bitmap(reinterpret_cast<uintptr_t>(run.bitmap));
            if (image != nullptr)
                p_copy_image_fast(*bitmap, *image,
                                  PRect(point.x + run.x, point.y + run.y,
                                        point.x + run.x + image->width,
                                        point.y + run.y + image->height),
                                  1);
            break;
        }
        case kRunElement:
        {
            PInlineObject* element =
                p_find_live_inline_object(reinterpret_cast<uintptr_t>(run.element));
            if (element == nullptr)
                break;
            const int h = run.height;
            float top;
            if (run.elementAlignment < 0.0f)
                top = point.y + static_cast<float>(run.y + run.baseline - (h - d));
            else
                top = point.y +
                      static_cast<float>(run.y + run.baseline - a + ((a + d) >> 1) - (h >> 1));
            element->InlineMoveTo(PPoint(point.x + static_cast<float>(run.x), top));
            break;
        }
        case kRunIcon:
        {
            const int side = IconSide(run.ascent, run.descent);
            if (side <= 0)
                break;
            // A clamped icon sits in the middle of its font's box.
            const float left = point.x + static_cast<float>(run.x);
            const float top =
                point.y + static_cast<float>(run.y + run.baseline - a + (a + d - side) / 2);
            p_draw_icon_image(run.iconCode, colour, side, 0, *bitmap, PPoint(left, top));
            break;
        }
        case kRunTabStop:
        case kRunTab:
            break;
        default:
        {
            if (run.length <= 0 || font == nullptr)
                break;
            const int x = px + run.x;
            const int y = py + run.y + (styled ? run.baseline - a : 0);
            engine->RenderTextUsingFont(text + run.textOffset, run.length, font, run.width,
                                        run.height, colour, bitmap, x, y);
            // The engine draws glyphs only; underlining is ours.
            if ((font->Style() & kPFontUnderline) != 0 && run.width > 0)
            {
                const int baseline = styled ? y + a : y + font->Ascent();
                const int thickness = (a + d) >= 28 ? (a + d) / 14 : 1;
                p_bufferfill_rectangle(bitmap,
                                       PRect(static_cast<float>(x),
                                             static_cast<float>(baseline + 1),
                                             static_cast<float>(x + run.width),
                                             static_cast<float>(baseline + 1 + thickness)),
                                       1, colour);
            }
            break;
        }
        }
    }
}

int PText2::ParsedStyledWidth()
{
    return ParseStyledRuns() ? m_parsedWidth : 0;
}

void PText2::LimitStringWidthStyled(int maxWidth, int fromStart)
{
    if (maxWidth < 1 || !m_styled)
        return;
    if (PFontEngine::Default()->IsEngineLockReservedToOtherThread())
        return;
    CheckForFontSizeChange();
    if (ParsedStyledWidth() <= maxWidth)
        return;
    if (fromStart == 0)
        LimitStyledAtEnd(maxWidth);
    else
        LimitStyledAtStart(maxWidth);
}

void PText2::LimitStyledAtEnd(int maxWidth)
{
    std::string text(m_text.String());
    const int originalLength = static_cast<int>(text.size());
    std::vector<CodeSpan> spans;
    ScanCodeSpans(text.data(), static_cast<int>(text.size()), spans);
    // The last visible character, stepping back over the codes at the end;
    // it and everything after it (those codes too) make way for the dots.
    int end = static_cast<int>(text.size());
    for (int start = CodeEndingAt(spans, end); start >= 0; start = CodeEndingAt(spans, end))
        end = start;
    if (end <= 0)
        return;
    int e = end - 1;
    while (e > 0 && IsContinuationByte(text[e]))
        --e;
    text.resize(static_cast<size_t>(e));
    text += "...";

    auto apply = [&]()
    {
        m_text = text.c_str();
        ClearCaches();
        SetStyledFlag();
        return ParsedStyledWidth() <= maxWidth;
    };
    if (apply())
        return;
    // Each removal takes one from the original length; the loop ends there.
    for (int remaining = originalLength; remaining >= 3; --remaining)
    {
        ScanCodeSpans(text.data(), static_cast<int>(text.size()), spans);
        // One character back from the dots, over any codes that end there.
        int position = e;
        for (int start = CodeEndingAt(spans, position); start >= 0;
             start = CodeEndingAt(spans, position))
            position = start;
        if (position <= 0)
            return;
        int character = position - 1;
        while (character > 0 && IsContinuationByte(text[character]))
            --character;
        if (character <= 0)
            return;
        text.erase(static_cast<size_t>(character), static_cast<size_t>(position - character));
        e = character + (e - position);
        if (apply())
            return;
    }
}

void PText2::LimitStyledAtStart(int maxWidth)
{
    std::string text(m_text.String());
    std::vector<CodeSpan> spans;
    ScanCodeSpans(text.data(), static_cast<int>(text.size()), spans);
    // The dots take the place of the first visible character, after the
    // leading codes.
    int first = 0;
    for (int end = CodeStartingAt(spans, first); end >= 0; end = CodeStartingAt(spans, first))
        first = end;
    const int size = static_cast<int>(text.size());
    if (first >= size)
        return;
    int next = first + 1;
    while (next < size && IsContinuationByte(text[next]))
        ++next;
    text.replace(static_cast<size_t>(first), static_cast<size_t>(next - first), "...");

    auto apply = [&]()
    {
        m_text = text.c_str();
        ClearCaches();
        SetStyledFlag();
        return ParsedStyledWidth() <= maxWidth;
    };
    if (apply())
        return;
    // Then visible characters after the dots go one at a time.
    int position = first + 3;
    while (position < static_cast<int>(text.size()))
    {
        ScanCodeSpans(text.data(), static_cast<int>(text.size()), spans);
        for (int end = CodeStartingAt(spans, position); end >= 0;
             end = CodeStartingAt(spans, position))
            position = end;
        const int length = static_cast<int>(text.size());
        if (position >= length)
            return;
        int after = position + 1;
        while (after < length && IsContinuationByte(text[after]))
            ++after;
        text.erase(static_cast<size_t>(position), static_cast<size_t>(after - position));
        if (apply())
            return;
    }
}
