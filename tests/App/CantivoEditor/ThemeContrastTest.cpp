// Every shipped theme, as the editor builds its table (defaults, "Dark V5",
// the theme applied over it, then the application's tokens): each text
// colour against the fill it is drawn on reaches WCAG's contrast ratio, 4.5
// for normal text and 3 for large or disabled text. The pairs are the ones
// the drawing code uses.
#include "CantivoEditor.h"

#include "PColorSpace.h"
#include "UIChordController2.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{

constexpr const char* kShippedThemes[] = {
    "Dark V5", "Dark",   "Dark V4",      "Dark With Orange", "Tovik.Default",
    "Quib.Default", "Desert", "Vorlinn Dark", "Windy 10",         "OS Y Light",
};

enum class Kind
{
    kNormal,
    kLarge,
    kDisabled,
};

struct TextPair
{
    uint32_t text;
    uint32_t background;
    // Laid over the background before the text (0: nothing).
    uint32_t overlay;
    Kind kind;
    const char* where;
};

// The ruler paints its range as a gradient from the range colour lightened
// by 0x43FFFFFF (top) to the range colour (middle); its labels start at the
// top and reach below the middle, onto the ruler's own background.
constexpr uint32_t kRangeTop = 0x43FFFFFF;
// The chord track's boxes lighten the window by these, alternately; the
// chord label draws no background of its own.
constexpr uint32_t kEvenChordBox = 0x10FFFFFF;
constexpr uint32_t kOddChordBox = 0x20FFFFFF;

constexpr TextPair kPairs[] = {
    {0x050000, 0x020000, 0, Kind::kNormal, "ruler bar and beat numbers"},
    {0x060000, 0x030000, 0, Kind::kNormal, "ruler numbers in the focused range, middle"},
    {0x060000, 0x030000, kRangeTop, Kind::kNormal, "ruler numbers in the focused range, top"},
    {0x060000, 0x040000, 0, Kind::kNormal, "ruler numbers in the unfocused range, middle"},
    {0x060000, 0x040000, kRangeTop, Kind::kNormal, "ruler numbers in the unfocused range, top"},
    {0x060000, 0x020000, 0, Kind::kNormal, "ruler numbers in a range, below the band"},
    {0xF30000, 0xF00000, 0, Kind::kNormal, "normal text on the window"},
    {0xFF0000, 0xF00000, 0, Kind::kNormal, "labels on the window"},
    {0xF50000, 0xF00000, 0, Kind::kNormal, "melody editor header labels"},
    {0xE60000, 0xF00000, 0, Kind::kNormal, "slider labels"},
    {0xE70000, 0xF00000, 0, Kind::kNormal, "slider minimum and maximum"},
    {0xF90000, 0xF60000, 0, Kind::kNormal, "list text"},
    {0xFA0000, 0xF70000, 0, Kind::kNormal, "list text on the selection"},
    {0xFE0000, 0xFD0000, 0, Kind::kNormal, "pop-up help"},
    {0xE20000, 0xE00000, 0, Kind::kNormal, "unselected tab"},
    {0xE30000, 0xE10000, 0, Kind::kNormal, "selected tab"},
    {0xEA0000, 0xE80000, 0, Kind::kNormal, "text field"},
    {0xB20000, 0xB00000, 0, Kind::kNormal, "button"},
    {0xC20000, 0xC00000, 0, Kind::kNormal, "selected button"},
    {0xF40000, 0xC00000, 0, Kind::kNormal, "selected button of a button group"},
    {kChordOutOfScaleToken, 0xF00000, 0, Kind::kNormal, "chord outside the scale on the window"},
    {kChordOutOfScaleToken, 0xF00000, kEvenChordBox, Kind::kNormal,
     "chord outside the scale in an even chord box"},
    {kChordOutOfScaleToken, 0xF00000, kOddChordBox, Kind::kNormal,
     "chord outside the scale in an odd chord box"},
};

double Linear(uint32_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(uint32_t rgb)
{
    return 0.2126 * Linear((rgb >> 16) & 0xFF) + 0.7152 * Linear((rgb >> 8) & 0xFF) +
           0.0722 * Linear(rgb & 0xFF);
}

// colour laid over an opaque base by its alpha.
uint32_t Over(uint32_t base, uint32_t colour)
{
    const uint32_t a = colour >> 24;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        const uint32_t top = (colour >> shift) & 0xFF;
        const uint32_t under = (base >> shift) & 0xFF;
        out |= ((top * a + under * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

double Ratio(uint32_t a, uint32_t b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double Required(Kind kind)
{
    return kind == Kind::kNormal ? 4.5 : 3.0;
}

// A fresh process-wide table for one theme: the plug-in starts it with
// "Dark V5", a chosen or imported theme goes over that, and the editor then
// registers its own tokens. The previous table comes back afterwards.
class ShippedTheme
{
public:
    explicit ShippedTheme(const char* name) : m_previous(ui_color_manager.exchange(nullptr))
    {
        m_manager = new UIColorManager(nullptr, "Dark V5");
        m_manager->SetTheme(name, false);
        ui_color_manager.store(m_manager);
        CantivoEditor::RegisterAppSpecificColors();
    }
    ~ShippedTheme()
    {
        ui_color_manager.store(m_previous);
        delete m_manager;
    }
    ShippedTheme(const ShippedTheme&) = delete;
    ShippedTheme& operator=(const ShippedTheme&) = delete;

    // The token's colour, made opaque over what lies under it.
    uint32_t Opaque(uint32_t token, uint32_t under) const
    {
        return Over(under, m_manager->GetRGBColor(token));
    }
    uint32_t Window() const { return Opaque(0xF00000, 0xFF000000u); }

private:
    UIColorManager* m_previous;
    UIColorManager* m_manager = nullptr;
};

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

} // namespace

TEST(ThemeContrastTest, EveryTextTokenIsLegibleOnItsFillInEveryShippedTheme)
{
    for (const char* name : kShippedThemes)
    {
        SCOPED_TRACE(name);
        const ShippedTheme theme(name);
        for (const TextPair& pair : kPairs)
        {
            uint32_t background = theme.Opaque(pair.background, theme.Window());
            if (pair.overlay != 0)
                background = OverlayColor(background, pair.overlay) | 0xFF000000u;
            const uint32_t text = theme.Opaque(pair.text, background);
            const double ratio = Ratio(text, background);
            EXPECT_GE(ratio, Required(pair.kind))
                << pair.where << ": token " << Hex(pair.text) << " " << Hex(text) << " on "
                << Hex(pair.background) << " " << Hex(background) << ", ratio " << ratio;
        }
    }
}

// The colour page drops entries without a name; the label must keep its
// colour after the user has opened it.
TEST(ThemeContrastTest, ChordOutsideTheScaleIsOpaqueInEveryShippedTheme)
{
    for (const char* name : kShippedThemes)
    {
        SCOPED_TRACE(name);
        const ShippedTheme theme(name);
        UIColorManager* manager = UIColorManager::Default();
        EXPECT_EQ(manager->GetRGBColor(kChordOutOfScaleToken) >> 24, 0xFFu);
        manager->RemoveInvalidColors();
        EXPECT_EQ(manager->GetRGBColor(kChordOutOfScaleToken) >> 24, 0xFFu);
    }
}

TEST(ThemeContrastTest, RatiosFollowTheWcagDefinition)
{
    // Black on white is 21; a colour on itself is 1; the scale is symmetric.
    EXPECT_NEAR(Ratio(0xFF000000u, 0xFFFFFFFFu), 21.0, 1e-9);
    EXPECT_NEAR(Ratio(0xFF777777u, 0xFF777777u), 1.0, 1e-9);
    EXPECT_NEAR(Ratio(0xFFFFFFFFu, 0xFF767676u), Ratio(0xFF767676u, 0xFFFFFFFFu), 1e-12);
    // 0x767676 on white is the well-known 4.54.
    EXPECT_NEAR(Ratio(0xFF767676u, 0xFFFFFFFFu), 4.54, 0.01);
    // Translucent text is laid over its fill first: half white on black.
    EXPECT_EQ(Over(0xFF000000u, 0x80FFFFFFu), 0xFF808080u);
}
