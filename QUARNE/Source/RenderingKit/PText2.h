#pragma once
// PText2: a string with a font, a colour and cached measurements, drawn into
// a bitmap at a point: every label, caption, value display and list row.
// Plain text is laid out as lines; a text holding both '[' and ']' (or one
// with a wrap width) is styled: its markup is parsed into runs of equal
// style, each with its own font, placed on lines with optional wrapping and
// tab stops (PText2Markup.cpp).
//
// The markup: [b] [i] [u] [m] [l] [n] [k] [t] and their closing forms;
// [c:RRGGBB] / [c:AARRGGBB] ... [/c] (alpha 00 = a colour token);
// [f:family] ... [/f]; [*factor] or [=pixels] ... [/*] or [/=]; icons
// ['abcd'] and ['abcd':aspect]; registered bitmaps [0xHEX] and inline
// objects [uiHEX] (baseline) and [ucHEX] (centred), see PLiveObjects.h; tab
// stops [dN] / [dN:value] and tabs [tN]. Anything else is plain text.
//
// A text marked plain (SetPlain) never reads markup: texts from outside the
// program (file, folder and record names, what the user typed) are shown
// byte for byte, as the markup has no escape. Icons drawn from markup are at
// most kMaxMarkupIconPixels high.
//
// No lock of its own: a text is used by the thread that lays out and renders
// its window. Measuring and drawing go through the font engine under its
// lock; while that lock is reserved to another thread nothing is drawn and
// nothing measured is cached. Drawing a text whose layout is cached
// allocates nothing.
#include "PPoint.h"
#include "PString.h"
#include "TArray.h"

#include <cstdint>

class PBufferWindow;
class PFont;
class PFontEngine;
class PInlineObject;

// The largest side, in pixels, of an icon placed by markup: a larger font
// (up to 1000 pixels) gets its icon at this size, centred on the font's box,
// so a text cannot make the icon cache render huge bitmaps.
constexpr int kMaxMarkupIconPixels = 128;

// Kinds of run record.
enum : uint8_t
{
    kRunText = 0,
    kRunTabStop = 1,
    kRunTab = 2,
    kRunIcon = 3,
    kRunBitmap = 4,
    kRunElement = 5,
};

// Style flags of a run record (their font style bits in brackets).
enum : uint8_t
{
    kRunBold = 0x01,      // 0x1
    kRunItalic = 0x02,    // 0x2
    kRunUnderline = 0x04, // 0x4
    kRunMedium = 0x08,    // 0x100
    kRunLight = 0x10,     // 0x200
    kRunCondensed = 0x20, // 0x20
    kRunBlack = 0x40,     // 0x80
    kRunThin = 0x80,      // 0x400
};

// One line of plain text, or one run of styled text. Positions are relative
// to the text's top-left corner.
struct parse_info_styled
{
    int32_t x = 0;
    // Top of the run's line; for tab records the tab number 0 to 9.
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Bytes of the run's text in the markup text.
    int32_t textOffset = 0;
    int32_t length = 0;
    // ARGB; 0 = the text object's colour.
    uint32_t color = 0;
    // 1 = the text's font size; above 0 a factor of it; below 0 minus an
    // absolute size in pixels.
    float sizeFactor = 1.0f;
    uint8_t styleFlags = 0;
    uint8_t kind = kRunText;
    uint8_t startsLine = 0;
    uint8_t spaceFollows = 0;
    uint32_t iconCode = 0;
    // Icon width / height; for a tab-stop definition the value after its
    // colon (kept, not used).
    float iconAspect = 1.0f;
    PBufferWindow* bitmap = nullptr;
    PInlineObject* element = nullptr;
    // -1 aligned to the baseline, 0.5 centred on the line's text.
    float elementAlignment = -1.0f;
    // Font family of the run; empty = the text font's family.
    char family[32] = {};
    // One reference held (styled runs only).
    PFont* font = nullptr;
    int32_t ascent = 0;
    // Negative, as PFont::GetHeight gives it.
    int32_t descent = 0;
    int32_t lineGap = 0;
    // From the line's top to its baseline.
    int32_t baseline = 0;
};

// Font style bits (PFontStyle) of a run's style flags.
int StyleForRunFlags(uint8_t flags);

class PText2
{
public:
    // A null font means the engine's system font.
    explicit PText2(char const* text = nullptr, PFont* font = nullptr,
                    unsigned colour = 0xFF000000u);
    PText2(PString const& text, PFont* font, unsigned colour = 0xFF000000u);
    // Copies text, colour and font; no runs, wrap width 0.
    PText2(PText2 const& other);
    PText2& operator=(PText2 const&) = delete;
    ~PText2();

    // Null is the empty text; an equal text changes nothing.
    void SetText(char const* text);
    void SetText(PString const& text);
    // Null means the system font.
    void SetFont(PFont* font);
    // Colour does not change measurements: the caches stay.
    void SetColor(unsigned colour);
    void SetCode(int);
    // Plain texts show markup codes as the characters they are; a copy
    // stays plain. Clears the caches when it changed.
    void SetPlain(bool plain);
    bool IsPlain() const { return m_plain; }
    // Stores the wrap width and clears the caches when it changed.
    void SetWrapWidth(int width);
    void ClearCachedFontSizes();
    // Clears the caches when the engine rescaled the font since the text was
    // last measured.
    void CheckForFontSizeChange();

    char const* Text() const { return m_text.String(); }
    PString TextAsString() const { return PString(m_text.String()); }
    PFont* Font() const { return m_font; }
    unsigned Color() const { return m_color; }
    int Rotation() const;
    bool IsStyled() const { return m_styled; }
    int WrapWidth() const { return wrapWidth; }

    // Extents of the text (not turned for rotation); pointers may be null.
    void GetExtents(int* width, int* height);
    void GetExtents(int& width, int& height) { GetExtents(&width, &height); }
    int Width();
    int Height();
    // As GetExtents, with width and height exchanged for plain text in a
    // font turned by 90 or 270 degrees.
    void GetTransformedExtents(int* width, int* height);

    // Lays the text out (plain lines, or the styled runs); cached.
    void ParseText();
    void ParseTextStyled();
    // The run holding the byte offset; the first run when none does; null
    // when the text has no runs.
    parse_info_styled* GetParseInfoForOffset(int offset);
    int CountRuns() const { return m_runs.CountItems(); }
    const parse_info_styled* RunAt(int index) const;

    // Draws the text with its top-left corner at the point; the int is not
    // read.
    void Render(PBufferWindow* bitmap, PPoint point, int = 0);
    void RenderStyled(PBufferWindow* bitmap, PPoint point, int = 0);

    // Shortens the text to maxWidth pixels with "..." at the end
    // (fromStart 0) or at the start. Cuts fall on character boundaries.
    void LimitStringWidth(int maxWidth, int fromStart, bool styled);
    // The same for styled text, never cutting markup codes.
    void LimitStringWidthStyled(int maxWidth, int fromStart);

    // 0 = no wrapping; else the width at which the layout breaks lines.
    // Widgets may write it directly and then call ClearCachedFontSizes.
    uint16_t wrapWidth = 0;

private:
    void ClearCaches();
    void SetStyledFlag();
    void ReleaseRunFonts();
    // Clears the runs for a new parse; false while another thread holds the
    // engine lock, leaving the runs as they were.
    bool BeginParse(PFontEngine* engine);
    // The layouts; false when the font engine could not measure now (its
    // lock is reserved to another thread), so nothing is cached.
    bool ParsePlain();
    bool ParseStyledRuns();
    void DrawRuns(PBufferWindow* bitmap, PPoint point, bool styled);
    // Shortening helpers for styled text (PText2Markup.cpp).
    void LimitStyledAtEnd(int maxWidth);
    void LimitStyledAtStart(int maxWidth);
    int ParsedStyledWidth();

    PString64 m_text;
    uint32_t m_color = 0xFF000000u;
    PFont* m_font = nullptr;
    float m_measuredFontSize = 0;
    bool m_styled = false;
    bool m_plain = false;
    bool m_styledParseValid = false;
    bool m_plainParseValid = false;
    TArray<parse_info_styled> m_runs;
    float m_cachedFloat1 = -1;
    float m_cachedFloat2 = -1;
    int16_t m_cachedWidth = -1;
    int16_t m_cachedHeight = -1;
    int16_t m_parsedWidth = 0;
    int16_t m_parsedHeight = 0;
};
