#include "PColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "PBuffer.h"
#include "PString.h"
#include "PTextStyleCodes.h"

namespace
{

struct Rgb
{
    uint8_t r, g, b;
};

struct HsvCase
{
    Rgb rgb;
    uint8_t h, s, v;
};

TEST(PColorSpace, RgbToHsvBytes)
{
    // Hue wraps by 255 (not 256) and red is tested first on ties.
    const HsvCase cases[] = {
        {{255, 0, 255}, 212, 255, 255}, // magenta: -42.5 + 255
        {{0, 0, 255}, 170, 255, 255},
        {{255, 255, 0}, 42, 255, 255}, // red and green tie: taken as red
        {{0, 255, 0}, 85, 255, 255},
        {{128, 128, 128}, 0, 0, 128}, // grey
        {{0, 0, 0}, 0, 0, 0},
        {{255, 127, 0}, 21, 255, 255},  // 42.5 * 127/255 = 21.17
        {{200, 100, 50}, 14, 191, 200}, // s = 150*255/200 = 191.25
    };
    for (const HsvCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b));
        uint8_t h = 99, s = 99, v = 99;
        RGBtoHSV(c.rgb.r, c.rgb.g, c.rgb.b, &h, &s, &v);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(v, c.v);
    }
}

TEST(PColorSpace, HsvToRgbBytes)
{
    uint8_t r, g, b;
    HSVtoRGB(255, 255, 255, &r, &g, &b); // sector 6 is red again
    EXPECT_EQ((Rgb{r, g, b}).r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    for (int h : {0, 100, 255})
    {
        HSVtoRGB(static_cast<uint8_t>(h), 0, 77, &r, &g, &b);
        EXPECT_EQ(r, 77);
        EXPECT_EQ(g, 77);
        EXPECT_EQ(b, 77);
    }
    HSVtoRGB(170, 255, 255, &r, &g, &b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
    HSVtoRGB(85, 255, 255, &r, &g, &b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
}

TEST(PColorSpace, PackedHsvKeepsAlphaAndRoundTrips)
{
    EXPECT_EQ(ConvertRGBToHSV(0x80FF00FFu), 0x80D4FFFFu);
    // Hue 212 stands for 212.5: sector 4, f = 0.98823547 in float, red 252.
    EXPECT_EQ(ConvertHSVToRGB(0x80D4FFFFu), 0x80FC00FFu);
    EXPECT_EQ(RGBtoHSV_uint32(0x12000000u), 0x12000000u);
    // Pure hues of the six sectors survive the round trip.
    for (uint32_t c : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u})
    {
        SCOPED_TRACE(c);
        EXPECT_EQ(ConvertHSVToRGB(ConvertRGBToHSV(c)), c);
    }
}

TEST(PColorSpace, HlsConversions)
{
    uint8_t h, l, s;
    RGBtoHLS(255, 0, 0, &h, &l, &s);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(l, 127);
    EXPECT_EQ(s, 255);
    RGBtoHLS(90, 90, 90, &h, &l, &s);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(l, 90);
    EXPECT_EQ(s, 0);
    // Light colours use the 511 - sum branch: (255, 128, 128): sum 383,
    // d 127, s = 255*127/128.
    RGBtoHLS(255, 128, 128, &h, &l, &s);
    EXPECT_EQ(l, 191);
    EXPECT_EQ(s, 253);

    uint8_t r, g, b;
    HLStoRGB(33, 90, 0, &r, &g, &b);
    EXPECT_EQ(r, 90);
    EXPECT_EQ(g, 90);
    EXPECT_EQ(b, 90);
    // Round trips of saturated colours stay within the truncation error.
    for (Rgb c : {Rgb{255, 0, 0}, Rgb{0, 200, 0}, Rgb{20, 40, 220}, Rgb{255, 128, 128}})
    {
        RGBtoHLS(c.r, c.g, c.b, &h, &l, &s);
        HLStoRGB(h, l, s, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 3);
        EXPECT_NEAR(g, c.g, 3);
        EXPECT_NEAR(b, c.b, 3);
    }
    // HLSValue wraps hues outside 0..255 once.
    EXPECT_EQ(HLSValue(0.0f, 1.0f, 300.0f), HLSValue(0.0f, 1.0f, 45.0f));
    EXPECT_EQ(HLSValue(0.0f, 1.0f, -40.0f), HLSValue(0.0f, 1.0f, 215.0f));
    EXPECT_EQ(HLSValue(0.2f, 1.0f, 200.0f), 51); // m1 beyond 170
}

TEST(PColorSpace, OverlayAndAlpha)
{
    EXPECT_EQ(OverlayColor(0xFF000000u, 0x80FFFFFFu), 0xFF7F7F7Fu);
    EXPECT_EQ(OverlayColor(0x40123456u, 0x00FFFFFFu), 0x40123456u); // alpha 0: base channels
    // Alpha 255 is not a full replacement: base weighs 1/256.
    EXPECT_EQ(OverlayColor(0xFFFFFFFFu, 0xFF000000u), 0xFF000000u);
    EXPECT_EQ(OverlayColor(0xFF000000u, 0xFFFFFFFFu), 0xFFFEFEFEu);
    EXPECT_EQ(OverlayColorAndSetAlpha(0xFF000000u, 0x80FFFFFFu, 0x40u), 0x407F7F7Fu);
    EXPECT_EQ(OverlayColorAndSetAlpha(0x33000000u, 0x80FFFFFFu, 0xFFFFFFFFu), 0x337F7F7Fu);

    EXPECT_EQ(MultiplyAlpha(0xFF123456u, 0x80u), 0x80123456u);
    EXPECT_EQ(MultiplyAlpha(0x80123456u, 0x80u), 0x40123456u);

    EXPECT_EQ(ColorDistance(0xFF102030u, 0x00201008u), 0x10u + 0x10u + 0x28u);
    EXPECT_EQ(ColorDistance(0xFFFFFFFFu, 0xFF000000u), 765u);
    EXPECT_EQ(ConvertToGreyscale(0xFFFFFFFFu), 255u);
    EXPECT_EQ(ConvertToGreyscale(0xFF8C8C8Cu), 140u);
}

TEST(PColorSpace, SaturationAndValueHelpers)
{
    // 0xFFC86432 is h 14, s 191, v 200.
    const uint32_t c = 0xFFC86432u;
    EXPECT_EQ(ConvertRGBToHSV(SaturateColor(c, 100)) & 0x00FF00u, 0x00FF00u);
    EXPECT_EQ(ConvertRGBToHSV(DesaturateColor(c, 500)) & 0x00FF00u, 0u);
    EXPECT_EQ(DesaturateColor(c, 500), 0xFFC8C8C8u); // grey at the value
    EXPECT_EQ(SetSaturation(c, 0x100), 0xFFC8C8C8u); // low byte only
    EXPECT_EQ(SetColorValue(c, 0), 0xFF000000u);
    EXPECT_EQ(ConvertRGBToHSV(AddColorValue(c, 100)) & 0xFFu, 0xFFu);
    // Amounts are unsigned: a "negative" one is huge and saturates fully.
    EXPECT_EQ(ConvertRGBToHSV(SaturateColor(c, static_cast<uint32_t>(-5))) & 0xFF00u, 0xFF00u);
    EXPECT_EQ(SaturateColor(0x80C86432u, 0) >> 24, 0x80u); // alpha kept

    const uint32_t hsv = 0xFF00FFFFu; // red
    EXPECT_EQ(SaturateColorHSV(hsv, 10), 0xFFFF0000u);
    EXPECT_EQ(DesaturateColorHSV(hsv, 255), 0xFFFFFFFFu);
    EXPECT_EQ(SetSaturationHSV(hsv, 0), 0xFFFFFFFFu);
    EXPECT_EQ(MaximizeSaturationHSV(0xFF000080u, 200), ConvertHSVToRGB(0xFF000080u));
    EXPECT_EQ(MaximizeSaturationHSV(hsv, 0), 0xFFFFFFFFu);
    EXPECT_EQ(ChangeHueHSV(hsv, 170), 0xFF0000FFu);
    EXPECT_EQ(ChangeHueHSV(0xFFAAFFFFu, 86), 0xFFFF0000u); // 170 + 86 wraps to 0
    EXPECT_EQ(ui_color(0xFFFF0000u).ChangeHueRGB(-86), ui_color(ConvertHSVToRGB(0xFFAAFFFFu)));
}

uint32_t FakeResolver(uint32_t value)
{
    return value == 0xF00000u ? 0xFFFFFFFFu : value;
}

TEST(PColorSpace, AutoColorForBackground)
{
    EXPECT_EQ(GetAutoColorForBackground(0xFF8C8C8Cu), 0xFF000000u); // exactly 0x8C00
    EXPECT_EQ(GetAutoColorForBackground(0xFF8B8B8Bu), 0xFFFFFFFFu);
    // A token without a colour manager is read as a dark colour.
    EXPECT_EQ(GetAutoColorForBackground(0xF00000u), 0xFFFFFFFFu);
    SetColorTokenResolver(&FakeResolver);
    EXPECT_EQ(GetAutoColorForBackground(0xF00000u), 0xFF000000u);
    SetColorTokenResolver(nullptr);
}

TEST(PColorSpace, AutoBrightness)
{
    uint8_t r = 0, g = 0, b = 0;
    SetAutoBrightness(r, g, b, 200);
    EXPECT_EQ(r + g + b, 0);

    // Grey 100 scaled to luminance 200: factor 2.
    r = g = b = 100;
    SetAutoBrightness(r, g, b, 200);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 200);
    EXPECT_EQ(b, 200);

    // factor = 128 * 256 / 23200; each channel floored.
    r = 50, g = 100, b = 150;
    SetAutoBrightness(r, g, b, 128);
    EXPECT_EQ(r, 70);
    EXPECT_EQ(g, 141);
    EXPECT_EQ(b, 211);

    // Pure blue would need a factor far above 300/255: the channels are
    // lifted by 20 at a time until it fits; blue then clamps at 255.
    r = 0, g = 0, b = 255;
    SetAutoBrightness(r, g, b, 128);
    EXPECT_EQ(b, 255);
    EXPECT_GT(r, 0);
    EXPECT_EQ(r, g);
    EXPECT_LT(76 * r + 152 * g + 28 * b, 128 * 256);
}

TEST(PColorSpace, SrgbTransferFunctions)
{
    EXPECT_EQ(SRGB_8BIT_TO_LINEAR_DOUBLE[0], 0.0);
    EXPECT_EQ(SRGB_8BIT_TO_LINEAR_DOUBLE[255], 1.0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(SRGB_8BIT_TO_LINEAR_DOUBLE[i], srgb_to_linear_double(i / 255.0)) << i;
    for (int i = 1; i < 256; ++i)
        ASSERT_LT(SRGB_8BIT_TO_LINEAR_DOUBLE[i - 1], SRGB_8BIT_TO_LINEAR_DOUBLE[i]);

    EXPECT_EQ(linear_to_srgb_8bit(0.5), 188);
    EXPECT_EQ(linear_to_srgb_8bit(-1.0), 0);
    EXPECT_EQ(linear_to_srgb_8bit(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(linear_to_srgb_8bit(1.0), 255);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(linear_to_srgb_8bit(SRGB_8BIT_TO_LINEAR_DOUBLE[i]), i);
    // Exactly between two codes: the lower one.
    for (int i : {1, 100, 254})
    {
        const double mid = (SRGB_8BIT_TO_LINEAR_DOUBLE[i] + SRGB_8BIT_TO_LINEAR_DOUBLE[i + 1]) / 2;
        if (SRGB_8BIT_TO_LINEAR_DOUBLE[i + 1] - mid == mid - SRGB_8BIT_TO_LINEAR_DOUBLE[i])
        {
            EXPECT_EQ(linear_to_srgb_8bit(mid), i);
        }
    }

    // Thresholds and clamping of the float and double forms.
    EXPECT_EQ(srgb_to_linear_float(0.04f), 0.04f / 12.92f);
    EXPECT_EQ(srgb_to_linear_float(2.0f), 1.0f);
    EXPECT_EQ(linear_to_srgb_float(-0.5f), 0.0f);
    EXPECT_EQ(linear_to_srgb_float(0.003f), 12.92f * 0.003f);
    EXPECT_EQ(linear_to_srgb_double(0.003), 12.92 * 0.003);
    EXPECT_NEAR(linear_to_srgb_double(srgb_to_linear_double(0.7)), 0.7, 1e-12);
    EXPECT_NEAR(linear_to_srgb_float(srgb_to_linear_float(0.3f)), 0.3f, 1e-6f);
}

TEST(PColorSpace, OklabMatchesPublishedValues)
{
    // Published OKLab coordinates of the sRGB primaries and white.
    struct Case
    {
        float r, g, b, L, a, bb;
    };
    const Case cases[] = {
        {1, 1, 1, 1.0f, 0.0f, 0.0f},
        {1, 0, 0, 0.627955f, 0.224863f, 0.125846f},
        {0, 1, 0, 0.866440f, -0.233888f, 0.179498f},
        {0, 0, 1, 0.452014f, -0.032457f, -0.311528f},
    };
    for (const Case& c : cases)
    {
        float L, a, b;
        linear_srgb_to_oklab(c.r, c.g, c.b, &L, &a, &b);
        EXPECT_NEAR(L, c.L, 2e-4f);
        EXPECT_NEAR(a, c.a, 2e-4f);
        EXPECT_NEAR(b, c.bb, 2e-4f);
        float r, g, bl;
        oklab_to_linear_srgb(L, a, b, &r, &g, &bl);
        EXPECT_NEAR(r, c.r, 1e-4f);
        EXPECT_NEAR(g, c.g, 1e-4f);
        EXPECT_NEAR(bl, c.b, 1e-4f);
    }
}

TEST(PColorSpace, HclColour)
{
    const ui_hcl_color red(ui_color(0xFFFF0000u));
    EXPECT_NEAR(red.hue, 29.23f, 0.05f);
    EXPECT_NEAR(red.chroma, 0.2577f, 5e-4f);
    EXPECT_NEAR(red.luminance, 0.62796f, 2e-4f);
    EXPECT_EQ(red.alpha, 1.0f);
    const ui_hcl_color blue = ui_hcl_color::RGBToHCL(ui_color(0x800000FFu));
    EXPECT_GT(blue.hue, 180.0f); // atan2 negative: 360 added
    EXPECT_EQ(blue.alpha, 128.0f / 255.0f);

    // Round trips may lose one step to truncation, never more.
    for (uint32_t c : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF336699u, 0xFFFFFFFFu, 0xFF000000u,
                       0x80C08040u})
    {
        SCOPED_TRACE(c);
        const uint32_t back = ui_hcl_color::HCLToRGB(ui_hcl_color(ui_color(c)));
        EXPECT_EQ(back >> 24, c >> 24);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((back >> shift) & 0xFF), int((c >> shift) & 0xFF), 1);
    }
    // Out-of-gamut values clamp instead of wrapping.
    EXPECT_EQ(uint32_t(ui_hcl_color::HCLToRGB(0.0f, 0.0f, 2.0f, 1.0f)), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(ui_hcl_color::HCLToRGB(0.0f, 0.0f, -1.0f, 0.0f)), 0x00000000u);

    ui_hcl_color fromHsv;
    fromHsv.alpha = 0.25f;
    fromHsv.SetHSV(0, 255, 255);
    EXPECT_EQ(fromHsv.hue, red.hue);
    EXPECT_EQ(fromHsv.alpha, 1.0f);
}

TEST(PColorSpace, HclStoredForm)
{
    ui_hcl_color c;
    c.hue = 1.5f;
    c.chroma = 0.25f;
    c.luminance = 0.75f;
    c.alpha = 0.5f;
    PBuffer out;
    c.Flatten(out);
    ASSERT_EQ(out.WrittenSize(), 12);
    const unsigned char expected[12] = {
        0x00, 0x00, 0xC0, 0x3F, // hue 1.5, little-endian float
        0x00, 0x00, 0x80, 0x3E, // chroma 0.25
        0x00, 0x00, 0x40, 0x3F, // luminance 0.75; alpha is not stored
    };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], expected[i]) << "offset " << i;

    PBuffer in(expected, 12);
    ui_hcl_color back;
    back.alpha = 0.3f;
    back.Unflatten(in);
    EXPECT_EQ(back.hue, 1.5f);
    EXPECT_EQ(back.chroma, 0.25f);
    EXPECT_EQ(back.luminance, 0.75f);
    EXPECT_EQ(back.alpha, 0.3f);

    // Eight bytes: the luminance is past the end and reads as 0.
    PBuffer shortIn(expected, 8);
    ui_hcl_color partial;
    partial.luminance = 9.0f;
    partial.alpha = 0.7f;
    partial.Unflatten(shortIn);
    EXPECT_EQ(partial.hue, 1.5f);
    EXPECT_EQ(partial.chroma, 0.25f);
    EXPECT_EQ(partial.luminance, 0.0f);
    EXPECT_EQ(partial.alpha, 0.7f);
    EXPECT_EQ(shortIn.Cursor(), 8);
}

TEST(PTextStyleCodes, CodesInFixedOrder)
{
    struct Case
    {
        int style;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {0, "", ""},
        {1, "[b]", "[/b]"},
        {32, "[n]", "[/n]"},
        {35, "[b][i][n]", "[/b][/i][/n]"},
        // Every bit: the order is not the bits' numeric order.
        {0x7A7, "[b][i][m][k][l][n][u][t]", "[/b][/i][/m][/k][/l][/n][/u][/t]"},
        {0x808 | 0x10 | 0x40, "", ""}, // bits without a code
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.style);
        PString start = "stale", end = "stale";
        GetCodesForStyle(c.style, start, end);
        EXPECT_STREQ(start.String(), c.start);
        EXPECT_STREQ(end.String(), c.end);
    }
}

} // namespace
