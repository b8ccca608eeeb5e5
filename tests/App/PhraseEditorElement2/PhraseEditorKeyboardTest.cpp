// The keyboard column and the drum-map column: key bands against the Python
// reference, note names, scale-degree badges with the fallback font, drum
// names and the widths other parts read.
#include "PhraseEditorElement2.h"
#include "PhraseEditorPassTestSupport.h"

#include "DrumMap.h"
#include "PText2.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

constexpr uint32_t kBackground = 0xFF202020u;

struct KeyCase
{
    const char* what;
    float rowHeight;
    float width;
    int lowest;
    int offset;
    float expectedWidth;
};

// The column's right edge at x = 80 (margin 0), rows up from the bottom of a
// 100 x 120 frame.
TEST(PhraseEditorKeyboard, KeyBandsMatchTheReference)
{
    petest::UseFontsAndColours();
    const KeyCase cases[] = {
        {"keys 60 wide, rows below note 0 tinted", 10, 100, -2, 0, 60},
        {"keys as wide as the column", 10, 40, 60, 3, 40},
        {"rows above note 127 tinted", 10, 100, 122, 0, 60},
        {"plain bands at 2 pixels", 2, 100, 50, 1, 12},
        {"nothing below 1 pixel", 0.5f, 100, 50, 0, 0},
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhraseEditorElement2 element(nullptr, PE_SHOW_KEYBOARD, 1);
        element.SetFrame(PRect(0, 0, 100, 120));
        element.one_note_height = c.rowHeight;
        element.lowest_note = int16_t(c.lowest);
        element.note_area_offset = c.offset;
        element.keyboard_label_width = -1;
        auto bitmap = petest::Canvas(100, 120, kBackground);
        element.RenderVerticalPianoRoll(bitmap.get(), 80, 0, c.width, 0);
        EXPECT_EQ(element.keyboard_label_width, c.expectedWidth);
        const petest::Reference reference = petest::RunReference(
            {"keys", "100", "120", petest::Hex(kBackground), "80", "0", "120", "0",
             std::to_string(c.rowHeight), std::to_string(c.lowest), std::to_string(c.offset),
             std::to_string(c.width)});
        // Names are right-aligned: the left half of a C row is key body.
        EXPECT_EQ(petest::FirstDifference(*bitmap, reference, 80 - int(c.expectedWidth) / 2), "");
    }
}

// Rows are walked only where the clip is: a clip on one row paints that row
// alone, and a drawing with the column wholly clipped away paints nothing.
TEST(PhraseEditorKeyboard, OnlyRowsInsideTheClipArePainted)
{
    petest::UseFontsAndColours();
    PhraseEditorElement2 element(nullptr, PE_SHOW_KEYBOARD, 1);
    element.SetFrame(PRect(0, 0, 100, 120));
    element.one_note_height = 10;
    element.lowest_note = 40;
    auto bitmap = petest::Canvas(100, 120, kBackground);
    bitmap->clip = PRect(0, 50, 100, 60);
    element.RenderVerticalPianoRoll(bitmap.get(), 80, 0, 100, 0);
    EXPECT_EQ(petest::CountOther(*bitmap, 0, 0, 100, 50, kBackground), 0);
    EXPECT_EQ(petest::CountOther(*bitmap, 0, 60, 100, 120, kBackground), 0);
    EXPECT_GT(petest::CountOther(*bitmap, 20, 50, 80, 60, kBackground), 0);
}

// Pixels of the row's right part that are neither the body nor the
// separator: the note name.
int NamePixels(const PBufferWindow& bitmap, int top, int bottom, uint32_t body)
{
    int count = 0;
    for (int y = top; y < bottom - 1; ++y)
        for (int x = 40; x < 80; ++x)
            count += bitmap.GetPixel(x, y) != body ? 1 : 0;
    return count;
}

TEST(PhraseEditorKeyboard, OnlyCRowsAreNamedUnlessAllNamesAreShown)
{
    petest::UseFontsAndColours();
    for (int showAll : {0, 1})
    {
        SCOPED_TRACE(showAll);
        PhraseEditorElement2 element(nullptr, PE_SHOW_KEYBOARD, 1);
        element.SetFrame(PRect(0, 0, 100, 120));
        element.one_note_height = 12;
        element.lowest_note = 60;
        element.show_note_names = showAll;
        auto bitmap = petest::Canvas(100, 120, kBackground);
        element.RenderVerticalPianoRoll(bitmap.get(), 80, 0, 100, 0);
        // Note 60 (C) spans rows 108 to 120, note 62 (D) 84 to 96.
        EXPECT_GT(NamePixels(*bitmap, 108, 120, 0xFFFFFFFFu), 0);
        if (showAll != 0)
        {
            EXPECT_GT(NamePixels(*bitmap, 84, 96, 0xFFFFFFFFu), 0);
        }
        else
        {
            EXPECT_EQ(NamePixels(*bitmap, 84, 96, 0xFFFFFFFFu), 0);
        }
    }
}

// C minor in traditional notation (degrees of the major scale): B flat is
// the flat seventh degree, wider than "VII", so it gets the bold fallback
// font, and the label text has its own font back after.
TEST(PhraseEditorKeyboard, WideDegreeLabelUsesTheFallbackFontOnce)
{
    petest::UseFontsAndColours();
    PhraseEditorElement2 element(nullptr, PE_SHOW_KEYBOARD, 1);
    element.SetFrame(PRect(0, 0, 100, 160));
    element.one_note_height = 14;
    element.lowest_note = 58;
    element.show_scale_degrees = 1;
    const int traditional = use_traditional_notation;
    use_traditional_notation = 1;
    element.current_scale.SetTo(0, true);
    use_traditional_notation = traditional;
    signed char accidental = 0;
    ASSERT_EQ(element.current_scale.GetDegreeOf(10, &accidental), 6);
    ASSERT_EQ(accidental, -1);
    auto bitmap = petest::Canvas(100, 160, kBackground);
    element.RenderVerticalPianoRoll(bitmap.get(), 90, 0, 100, 0);
    ASSERT_NE(element.note_label_text, nullptr);
    // The bold label font of the row height, as the label-font step chose it.
    ASSERT_GT(element.bold_label_fonts.CountItems(), 14);
    EXPECT_EQ(element.note_label_text->Font(), element.bold_label_fonts.ItemAt(14));
    // The badges of note 58 (B flat, top 146) and 60 (C, top 118) start 1
    // pixel in from the keys' left edge; B (top 132) is outside the scale.
    const int a = int(90 - element.keyboard_label_width);
    auto badgePixels = [&](int top) {
        int count = 0;
        for (int y = top; y < top + 14; ++y)
            for (int x = a; x < a + 20; ++x)
                count += bitmap->GetPixel(x, y) == 0xFF84C1FFu ? 1 : 0;
        return count;
    };
    EXPECT_GT(badgePixels(146), 20);
    EXPECT_GT(badgePixels(118), 20);
    EXPECT_EQ(badgePixels(132), 0);
    EXPECT_EQ(bitmap->GetPixel(a, 146 + 6), 0xFF111111u);
}

TEST(PhraseEditorKeyboard, DrumColumnWidthAndSmallRows)
{
    petest::UseFontsAndColours();
    struct Case
    {
        float rowHeight;
        float width;
        float expected;
        bool painted;
    } cases[] = {{10, 100, 48, true}, {10, 30, 30, true}, {4, 100, 24, false}, {0.5f, 100, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rowHeight);
        PhraseEditorElement2 element(nullptr, PE_SHOW_KEYBOARD | PE_DRUM_MAP, 1);
        element.SetFrame(PRect(0, 0, 100, 120));
        element.one_note_height = c.rowHeight;
        element.lowest_note = 30;
        element.show_note_names = 1;
        auto bitmap = petest::Canvas(100, 120, kBackground);
        // The piano roll hands over with a width of 48 whatever it is given;
        // the drum column itself takes the caller's.
        if (c.width == 100)
            element.RenderVerticalPianoRoll(bitmap.get(), 90, 0, c.width, 0xFF0F0000u);
        else
            element.RenderVerticalDrumMapRoll(bitmap.get(), 90, 0, c.width, 0xFF0F0000u);
        EXPECT_EQ(element.keyboard_label_width, c.expected);
        EXPECT_EQ(petest::CountOther(*bitmap, 0, 0, 100, 120, kBackground) > 0, c.painted);
    }
}

// Names come from the map's shown entries; rows without one and without
// note names stay empty; nothing is drawn right of the column's edge. A map
// of 1,024 entries with names of the full 63 bytes and markup characters
// draws as plain text.
TEST(PhraseEditorKeyboard, DrumNamesFromShownEntries)
{
    petest::UseFontsAndColours();
    PhraseEditorElement2 element(nullptr, PE_SHOW_KEYBOARD | PE_DRUM_MAP, 1);
    element.SetFrame(PRect(0, 0, 200, 120));
    element.one_note_height = 12;
    element.lowest_note = 36;
    drummap map;
    map.AddEntry("Kick", 36, 1);
    map.AddEntry("Snare", 38, 0);
    element.SetDrumMapForEditor(&map);
    ASSERT_EQ(element.DrumMap()->entries.CountItems(), 2);
    auto bitmap = petest::Canvas(200, 120, kBackground);
    element.RenderVerticalDrumMapRoll(bitmap.get(), 150, 0, 48, 0xFF0F0000u);
    // Note 36 (rows 108 to 120) is named; 37 and the hidden 38 are not.
    EXPECT_GT(petest::CountOther(*bitmap, 0, 108, 150, 120, kBackground), 0);
    EXPECT_EQ(petest::CountOther(*bitmap, 0, 84, 200, 108, kBackground), 0);
    EXPECT_EQ(petest::CountOther(*bitmap, 150, 0, 200, 120, kBackground), 0);

    drummap big;
    const std::string longName = "[b]" + std::string(60, 'x');
    for (int i = 0; i < drummap::kMaxEntries; ++i)
        ASSERT_NE(big.AddEntry(longName.c_str(), int16_t(i % 128), 1), nullptr);
    element.SetDrumMapForEditor(&big);
    element.show_note_names = 1;
    auto wide = petest::Canvas(200, 120, kBackground);
    element.RenderVerticalDrumMapRoll(wide.get(), 150, 0, 48, 0xFF0F0000u);
    EXPECT_GT(petest::CountOther(*wide, 0, 0, 150, 120, kBackground), 0);
    EXPECT_FALSE(element.note_label_text->IsPlain());
}

// WCAG contrast of two opaque colours.
double Luminance(uint32_t colour)
{
    auto channel = [](uint32_t c)
    {
        const double v = double(c & 0xFFu) / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour >> 16) + 0.7152 * channel(colour >> 8) +
           0.0722 * channel(colour);
}

double Contrast(uint32_t a, uint32_t b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The drum column in the drawing pass, coloured as the editor sets the
// tokens up (workspace on the window background, 0xF0000 removed): every
// name starts inside the column, a name too long for it keeps its start,
// and the names stand out from the column's fill on a dark and a light
// window background, and on a workspace of its own that the theme's text
// does not suit (two shipped themes: light yellow under white text).
TEST(PhraseEditorKeyboard, DrumNamesStartInsideTheColumnAndContrastWithIt)
{
    petest::UseFontsAndColours();
    UIColorManager* colours = UIColorManager::Default();
    colours->RegisterRGBColor(0x200000, 0x00F00000u, "Workspace");
    colours->SetRGBColor(0x200000, 0x00F00000u);
    colours->RemoveRGBColors(0xE0000, 0xF0000);
    const uint32_t savedWindow = colours->GetRGBColor(0xF00000);
    const uint32_t savedText = colours->GetRGBColor(0xF30000);

    struct Theme
    {
        const char* what;
        uint32_t window; // 0: the manager's own
        uint32_t text;
        uint32_t workspace; // 0: the window background
    } themes[] = {{"dark", 0, 0, 0},
                  {"light", 0xFFE7E4D8u, 0xFF000000u, 0},
                  {"yellow workspace", 0xFF2F2F2Fu, 0xFFFFFFFFu, 0xFFF0FF19u}};
    struct Row
    {
        int note;
        const char* name;
    } rows[] = {{36, "Kick"},
                {38, "Open Hat"},
                {40, "Closed Hat"},
                {42, "Electric Snare With A Very Long Name"}};
    constexpr float kColumn = 60.0f;
    constexpr float kRowHeight = 14.0f;
    for (const Theme& theme : themes)
    {
        SCOPED_TRACE(theme.what);
        if (theme.window != 0)
        {
            colours->SetRGBColor(0xF00000, theme.window);
            colours->SetRGBColor(0xF30000, theme.text);
        }
        colours->SetRGBColor(0x200000, theme.workspace != 0 ? theme.workspace : 0x00F00000u);
        PhraseEditorElement2 element(nullptr, PE_SHOW_KEYBOARD | PE_DRUM_MAP, 1);
        element.SetFrame(PRect(0, 0, 300, 112));
        element.SetKeyboardWidth(kColumn);
        element.view_start = 0;
        element.view_end = 4096;
        element.one_beat_width = 20;
        element.one_note_height = kRowHeight;
        element.lowest_note = 36;
        element.highest_note = 43;
        drummap map;
        for (const Row& row : rows)
            ASSERT_NE(map.AddEntry(row.name, int16_t(row.note), 1), nullptr);
        element.SetDrumMapForEditor(&map);
        auto bitmap = petest::Canvas(300, 112, 0xFFFF00FFu);
        element.Render(bitmap.get());

        const uint32_t fill = petest::Token(0x200000) | 0xFF000000u;
        // The column: right edge at the note area's left plus the margin.
        const int right = int(element.margin * 2 + kColumn);
        const int left = right - int(kColumn);
        ASSERT_EQ(bitmap->GetPixel(left + 1, 1), fill);
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.name);
            const int top = int(112 - kRowHeight * float(row.note - 36 + 1));
            int first = 300;
            int last = -1;
            double best = 1.0;
            for (int y = top; y < top + int(kRowHeight); ++y)
                for (int x = 0; x < right + 20; ++x)
                {
                    const uint32_t pixel = bitmap->GetPixel(x, y);
                    if (x >= right || pixel == fill)
                        continue;
                    first = std::min(first, x);
                    last = std::max(last, x);
                    best = std::max(best, Contrast(pixel, fill));
                }
            ASSERT_GE(last, 0) << "no name drawn";
            EXPECT_GE(first, left + 2) << "the name's first glyph is cut at the column's edge";
            EXPECT_GE(best, 4.5) << "name pixels against " << petest::Hex(fill);
        }
    }
    colours->SetRGBColor(0xF00000, savedWindow);
    colours->SetRGBColor(0xF30000, savedText);
    colours->SetRGBColor(0x200000, 0x00F00000u);
}

} // namespace
