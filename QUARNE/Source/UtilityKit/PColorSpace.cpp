/*
 * Does colour arithmetic on packed ARGB words, single bytes and floats. Most HSV operations follow
 * one path: unpack the word, convert it to byte HSV, replace one component and convert back, with
 * the alpha bits carried along untouched. The perceptual colours go from sRGB bytes to linear
 * floats, then to OKLab and its polar form, and return through the same steps reversed. Float
 * results become bytes by truncation, so a round trip can lose a step in a channel. The one piece
 * of mutable shared state is the atomic token resolver; the remaining functions depend on their
 * arguments and constant data.
 */
#include "PColorSpace.h"

#include "PBuffer.h"

#include <atomic>
#include <cmath>

namespace
{

// The resolver of colour tokens, installed by the colour manager.
std::atomic<ColorTokenResolver> g_tokenResolver{nullptr};

// pi as a float constant; the hue conversions are specified with it.
constexpr float kPi = 3.1415927f;

uint8_t Red(uint32_t c)
{
    // The shift leaves alpha above red, and the cast to a byte drops it.
    return static_cast<uint8_t>(c >> 16);
}
uint8_t Green(uint32_t c)
{
    return static_cast<uint8_t>(c >> 8);
}
uint8_t Blue(uint32_t c)
{
    return static_cast<uint8_t>(c);
}
// Alpha stays in bits 24-31 instead of being moved down to 0-255. Pack ORs it in as it is, so a
// caller holding a 0-255 alpha must shift it left by 24 first.
uint32_t Alpha(uint32_t c)
{
    return c & 0xFF000000u;
}

uint32_t Pack(uint32_t alpha, uint8_t x, uint8_t y, uint8_t z)
{
    return alpha | (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) << 8) | z;
}

// Float to byte by truncation toward zero; values the arithmetic cannot
// produce (NaN, out of range) are clamped rather than left undefined.
uint8_t TruncByte(float x)
{
    // The negated test also catches NaN, which x <= 0 would let through to the integer cast below,
    // where the result is undefined.
    if (!(x > 0.0f))
        return 0;
    if (x >= 255.0f)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(x));
}

// Byte hue from the max channel, shared by the HSV and HLS conversions. The
// red channel is tested first, so a tie between red and another channel is
// taken as red.
uint8_t ByteHue(uint8_t r, uint8_t g, uint8_t b, uint8_t max, uint8_t min)
{
    // Callers must have ruled out max == min, since d is the divisor below.
    const float d = static_cast<float>(max - min);
    float h;
    if (max == r)
        h = static_cast<float>(g - b) / d;
    else if (max == g)
        h = static_cast<float>(b - r) / d + 2.0f;
    else
        h = static_cast<float>(r - g) / d + 4.0f;
    // One sixth of the circle is 42.5. Magenta (255, 0, 255) counts as red-dominant and gives -1,
    // so -42.5, which wraps to 212.5 and is stored as 212. Pure blue gives 4, so 170.
    h = 42.5f * h;
    if (h < 0.0f)
        h += 255.0f;
    if (h > 255.0f)
        h -= 255.0f;
    return TruncByte(h);
}

// A saturating add whose amount is compared as an unsigned 32-bit value.
uint8_t AddClamped(uint8_t x, uint32_t n)
{
    // Comparing with the remaining headroom before adding avoids any wrap-around. With x = 200, an
    // n of 55 or more gives 255, and so does -10 passed as unsigned.
    if (n >= 255u - x)
        return 255;
    return static_cast<uint8_t>(x + n);
}

// Counterpart of AddClamped that stops at 0. The test comes before the subtraction because a huge
// n would otherwise wrap.
uint8_t SubClamped(uint8_t x, uint32_t n)
{
    if (x < n)
        return 0;
    return static_cast<uint8_t>(x - n);
}

// Index 0 is hue, 1 saturation and 2 value, giving shifts of 16, 8 and 0. Only that byte is
// cleared and refilled, so alpha and the other two components survive.
uint32_t HsvWith(uint32_t hsv, int index, uint8_t value)
{
    const int shift = 16 - 8 * index;
    return (hsv & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

uint8_t HsvPart(uint32_t hsv, int index)
{
    return static_cast<uint8_t>(hsv >> (16 - 8 * index));
}

} // namespace

// Goes through byte HSV and back, so even a delta of 0 can change a channel by truncation: (100,
// 50, 25) becomes hue 14, saturation 191, value 100, and its green returns as 49.
ui_color ui_color::ChangeHueRGB(signed char delta) const
{
    const uint32_t hsv = ConvertRGBToHSV(value);
    return ui_color(ChangeHueHSV(hsv, delta));
}

// Value is the largest channel and saturation the spread relative to it: (200, 100, 100) gives
// value 200 and 100 * 255 / 200 = 127.5, stored as 127. Saturation is 0 exactly when all channels
// are equal, because a spread of 1 still yields at least 1; testing it therefore also protects
// ByteHue from dividing by zero.
void RGBtoHSV(uint8_t r, uint8_t g, uint8_t b, uint8_t* h, uint8_t* s, uint8_t* v)
{
    uint8_t max = r > g ? r : g;
    max = max > b ? max : b;
    uint8_t min = r < g ? r : g;
    min = min < b ? min : b;
    // Black has to leave here, since max is the divisor of the saturation.
    if (max == 0)
    {
        *h = *s = *v = 0;
        return;
    }
    *v = max;
    *s = TruncByte(static_cast<float>(max - min) * 255.0f / static_cast<float>(max));
    *h = *s == 0 ? 0 : ByteHue(r, g, b, max, min);
}

void HSVtoRGB(uint8_t h, uint8_t s, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b)
{
    // Without saturation the hue has no influence, and returning v directly keeps greys exact
    // instead of passing them through float truncation.
    if (s == 0)
    {
        *r = *g = *b = v;
        return;
    }
    // Scales the hue to 0-6: the integer part picks the sixth of the circle and f is the position
    // inside it. Hue 85 gives exactly 2 with f = 0, so at full saturation and value p and t are 0
    // and the result is pure green.
    const float hh = static_cast<float>(h) * 6.0f / 255.0f;
    const int i = static_cast<int>(hh);
    const float f = hh - static_cast<float>(i);
    const float S = static_cast<float>(s) / 255.0f;
    const float V = static_cast<float>(v) / 255.0f;
    // p is the level of the weakest channel, q falls from V to p across a sixth and t rises from p
    // to V. Each case below hands V, p and one of the two ramps to the channels.
    const float p = V * (1.0f - S);
    const float q = V * (1.0f - S * f);
    const float t = V * (1.0f - S * (1.0f - f));
    float rf, gf, bf;
    switch (i)
    {
    case 1:
        rf = q, gf = V, bf = p;
        break;
    case 2:
        rf = p, gf = V, bf = t;
        break;
    case 3:
        rf = p, gf = q, bf = V;
        break;
    case 4:
        rf = t, gf = p, bf = V;
        break;
    case 5:
        rf = V, gf = p, bf = q;
        break;
    // At hue 255 the fraction f is 0, so t equals p and the colour is the same red as at hue 0.
    default: // 0, and 6 for h = 255
        rf = V, gf = t, bf = p;
        break;
    }
    *r = TruncByte(rf * 255.0f);
    *g = TruncByte(gf * 255.0f);
    *b = TruncByte(bf * 255.0f);
}

uint32_t RGBtoHSV_uint32(uint32_t argb)
{
    uint8_t h, s, v;
    RGBtoHSV(Red(argb), Green(argb), Blue(argb), &h, &s, &v);
    return Pack(Alpha(argb), h, s, v);
}

uint32_t HSVtoRGB_uint32(uint32_t hsv)
{
    uint8_t r, g, b;
    HSVtoRGB(HsvPart(hsv, 0), HsvPart(hsv, 1), HsvPart(hsv, 2), &r, &g, &b);
    return Pack(Alpha(hsv), r, g, b);
}

void RGBtoHLS(uint8_t r, uint8_t g, uint8_t b, uint8_t* h, uint8_t* l, uint8_t* s)
{
    uint8_t max = r > g ? r : g;
    max = max > b ? max : b;
    uint8_t min = r < g ? r : g;
    min = min < b ? min : b;
    const int sum = max + min;
    const float lf = static_cast<float>(sum) / 2.0f;
    *l = TruncByte(lf);
    // Greys end here, which keeps ByteHue and the divisions below away from a zero spread.
    if (max == min)
    {
        *h = *s = 0;
        return;
    }
    const float d = static_cast<float>(max - min);
    // The divisor cannot be 0: unequal channels make sum at least 1 and at most 509, leaving 511 -
    // sum at 2 or more. Pure red has sum 255 and lf 127.5, so it takes the first branch and gets
    // lightness 127 and saturation 255.
    if (lf < 128.0f)
        *s = TruncByte(255.0f * d / static_cast<float>(sum));
    else
        *s = TruncByte(255.0f * d / static_cast<float>(511 - sum));
    *h = ByteHue(r, g, b, max, min);
}

// Traces one channel around the circle: it climbs from m1 to m2 over the first sixth, stays at m2
// until 127.5, falls back by 170 and rests at m1 for the last third.
uint8_t HLSValue(float m1, float m2, float hue)
{
    // HLStoRGB passes a byte hue shifted by at most 85 either way, so a single wrap brings it back
    // into 0-255.
    if (hue > 255.0f)
        hue -= 255.0f;
    if (hue < 0.0f)
        hue += 255.0f;
    float value;
    if (hue < 42.5f)
        value = m1 + (m2 - m1) * hue / 42.5f;
    else if (hue < 127.5f)
        value = m2;
    else if (hue < 170.0f)
        value = m1 + (m2 - m1) * (170.0f - hue) / 42.5f;
    else
        value = m1;
    return TruncByte(value * 255.0f);
}

// m2 is the highest channel level and m1 the lowest, both as fractions, placed evenly around the
// lightness. The three channels read the same curve a third of a circle (85) apart. For hue 0,
// lightness 127, saturation 255, m2 is about 0.996 and m1 about 0; red samples at 85 and gets m2,
// while green at 0 and blue at 170 get m1.
void HLStoRGB(uint8_t h, uint8_t l, uint8_t s, uint8_t* r, uint8_t* g, uint8_t* b)
{
    if (s == 0)
    {
        *r = *g = *b = l;
        return;
    }
    const float L = static_cast<float>(l);
    const float S = static_cast<float>(s);
    float m2;
    // 65025 is 255 * 255, which brings the product of two byte-scaled factors down to a fraction.
    if (l < 128)
        m2 = L * (255.0f + S) / 65025.0f;
    else
        m2 = (L + S - L * S / 255.0f) / 255.0f;
    const float m1 = L / 127.5f - m2;
    const float H = static_cast<float>(h);
    *r = HLSValue(m1, m2, H + 85.0f);
    *g = HLSValue(m1, m2, H);
    *b = HLSValue(m1, m2, H - 85.0f);
}

uint32_t OverlayColor(uint32_t base, uint32_t over)
{
    return OverlayColorAndSetAlpha(base, over, 0xFFFFFFFFu);
}

uint32_t OverlayColorAndSetAlpha(uint32_t base, uint32_t over, uint32_t alpha)
{
    const uint32_t a = over >> 24;
    // The weights a and 256 - a add up to 256, so the shift replaces a division and the result
    // fits a byte. Overlay alpha 0 returns the base exactly; at 255 the base keeps a weight of 1,
    // so 200 over 0 gives 51000 >> 8 = 199.
    auto mix = [a](uint8_t under, uint8_t top) -> uint8_t
    { return static_cast<uint8_t>((top * a + under * (256u - a)) >> 8); };
    // Only the full 32-bit value 0xFFFFFFFF means "keep"; 0xFF is an ordinary alpha that makes the
    // result opaque.
    const uint32_t outAlpha = alpha == 0xFFFFFFFFu ? Alpha(base) : (alpha & 0xFFu) << 24;
    return Pack(outAlpha, mix(Red(base), Red(over)), mix(Green(base), Green(over)),
                mix(Blue(base), Blue(over)));
}

// Sum of the absolute channel differences, from 0 to 765 (black against white). Alpha is ignored.
uint32_t ColorDistance(uint32_t a, uint32_t b)
{
    // Subtracting the smaller from the larger keeps the difference from going negative and
    // wrapping in the unsigned result.
    auto diff = [](uint8_t x, uint8_t y) -> uint32_t { return x > y ? x - y : y - x; };
    return diff(Red(a), Red(b)) + diff(Green(a), Green(b)) + diff(Blue(a), Blue(b));
}

uint32_t MultiplyAlpha(uint32_t color, uint32_t m)
{
    const uint32_t a = color >> 24;
    // An opaque colour takes m unchanged, because 255 * 255 >> 8 would give 254. Otherwise the two
    // are multiplied: 128 with 128 gives 64. Only the low byte of m counts, so 256 acts as 0.
    const uint32_t outAlpha = a == 255 ? (m & 0xFFu) : (((m & 0xFFu) * a) >> 8);
    return (color & 0x00FFFFFFu) | (outAlpha << 24);
}

uint32_t ConvertToGreyscale(uint32_t color)
{
    // The weights add up to 256, so white gives exactly 255 and any grey maps to its own level.
    // Pure green gives 152 * 255 >> 8 = 151.
    return (76u * Red(color) + 152u * Green(color) + 28u * Blue(color)) >> 8;
}

// The functions ending in HSV expect packed HSV and return ARGB, so the conversion is done once
// here and their result must not be converted again.
uint32_t SaturateColor(uint32_t color, uint32_t n)
{
    return SaturateColorHSV(ConvertRGBToHSV(color), n);
}

uint32_t DesaturateColor(uint32_t color, uint32_t n)
{
    return DesaturateColorHSV(ConvertRGBToHSV(color), n);
}

uint32_t SetSaturation(uint32_t color, uint32_t n)
{
    return SetSaturationHSV(ConvertRGBToHSV(color), n);
}

// Black has hue and saturation 0, so raising its value gives greys: 0xFF000000 with n = 64 becomes
// 0xFF404040.
uint32_t AddColorValue(uint32_t color, uint32_t n)
{
    const uint32_t hsv = ConvertRGBToHSV(color);
    return ConvertHSVToRGB(HsvWith(hsv, 2, AddClamped(HsvPart(hsv, 2), n)));
}

uint32_t SetColorValue(uint32_t color, uint32_t n)
{
    const uint32_t hsv = ConvertRGBToHSV(color);
    // The cast keeps the low byte without clamping, so 256 sets the value to 0, unlike
    // AddColorValue, which saturates.
    return ConvertHSVToRGB(HsvWith(hsv, 2, static_cast<uint8_t>(n)));
}

uint32_t ConvertRGBToHSV(uint32_t argb)
{
    return RGBtoHSV_uint32(argb);
}

uint32_t ConvertHSVToRGB(uint32_t hsv)
{
    return HSVtoRGB_uint32(hsv);
}

// A grey carries hue 0, so adding saturation to it turns it towards red.
uint32_t SaturateColorHSV(uint32_t hsv, uint32_t n)
{
    return ConvertHSVToRGB(HsvWith(hsv, 1, AddClamped(HsvPart(hsv, 1), n)));
}

uint32_t DesaturateColorHSV(uint32_t hsv, uint32_t n)
{
    return ConvertHSVToRGB(HsvWith(hsv, 1, SubClamped(HsvPart(hsv, 1), n)));
}

uint32_t SetSaturationHSV(uint32_t hsv, uint32_t n)
{
    // Takes the low byte of n, with no clamping.
    return ConvertHSVToRGB(HsvWith(hsv, 1, static_cast<uint8_t>(n)));
}

// n is a ceiling: a saturation of 200 with n = 100 drops to 100, while one of 50 stays at 50. The
// cast loses nothing, as n is below a byte value when it is chosen.
uint32_t MaximizeSaturationHSV(uint32_t hsv, uint32_t n)
{
    const uint8_t s = HsvPart(hsv, 1);
    return ConvertHSVToRGB(HsvWith(hsv, 1, n < s ? static_cast<uint8_t>(n) : s));
}

uint32_t ChangeHueHSV(uint32_t hsv, int n)
{
    // The mask wraps in both directions: hue 10 moved by -20 is -10, which becomes 246.
    const uint8_t h = static_cast<uint8_t>((HsvPart(hsv, 0) + n) & 0xFF);
    return ConvertHSVToRGB(HsvWith(hsv, 0, h));
}

void SetColorTokenResolver(ColorTokenResolver resolver)
{
    g_tokenResolver.store(resolver);
}

uint32_t ResolveColorToken(uint32_t color)
{
    // The pointer is loaded once and both tested and called through the local, so a resolver
    // cleared by another thread in between cannot lead to a call through null.
    if (ColorTokenResolver resolve = g_tokenResolver.load())
        return resolve(color);
    return color;
}

uint32_t GetAutoColorForBackground(uint32_t color)
{
    // Must come before the luminance, since the bits of a token are not the channels of the colour
    // it stands for.
    color = ResolveColorToken(color);
    const uint32_t luminance = 76u * Red(color) + 152u * Green(color) + 28u * Blue(color);
    // The sum is not shifted down, so the threshold 0x8C00 is 140 * 256: a grey of 139 still gets
    // white and one of 140 gets black. The background's alpha plays no part.
    return luminance < 0x8C00u ? 0xFFFFFFFFu : 0xFF000000u;
}

// Multiplies the channels by target over the current luminance, using the ConvertToGreyscale
// weights. Where that would push a channel past 300, the colour is first mixed towards white. Blue
// (0, 0, 255) with target 200 needs a factor of about 7.2, so red and green climb in steps of 20
// to 160; the factor is then about 1.17 and the result (187, 187, 255).
void SetAutoBrightness(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t target)
{
    float R = r, G = g, B = b;
    // Black would make the divisor below zero.
    if (R == 0.0f && G == 0.0f && B == 0.0f)
        return;
    float factor;
    for (;;)
    {
        factor = static_cast<float>(target) * 256.0f / (76.0f * R + 152.0f * G + 28.0f * B);
        if (!(R * factor > 300.0f || G * factor > 300.0f || B * factor > 300.0f))
            break;
        // Raising every channel brightens the colour until no channel needs
        // more than a factor of 300/255; at white the factor is at most 1.
        R = R + 20.0f > 255.0f ? 255.0f : R + 20.0f;
        G = G + 20.0f > 255.0f ? 255.0f : G + 20.0f;
        B = B + 20.0f > 255.0f ? 255.0f : B + 20.0f;
    }
    // Products between 255 and 300 pass the loop's test and are cut to 255 by TruncByte.
    r = TruncByte(std::floor(R * factor));
    g = TruncByte(std::floor(G * factor));
    b = TruncByte(std::floor(B * factor));
}

// Linear near zero and a power curve above: 0.5 decodes to about 0.214. The early returns clamp
// the input, so pow sees only a positive base; a NaN passes all the tests and comes back as NaN.
float srgb_to_linear_float(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    if (x >= 1.0f)
        return 1.0f;
    if (x < 0.04045f)
        return x / 12.92f;
    return std::pow((x + 0.055f) / 1.055f, 2.4f);
}

double srgb_to_linear_double(double x)
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    if (x < 0.04045)
        return x / 12.92;
    return std::pow((x + 0.055) / 1.055, 2.4);
}

// Inverse of srgb_to_linear_float; its threshold 0.0031308 is 0.04045 / 12.92, the same joint seen
// from the linear side. HCLToRGB relies on the clamping here for colours outside the sRGB range.
float linear_to_srgb_float(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    if (x >= 1.0f)
        return 1.0f;
    if (x < 0.0031308f)
        return 12.92f * x;
    return 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

double linear_to_srgb_double(double x)
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    if (x < 0.0031308)
        return 12.92 * x;
    return 1.055 * std::pow(x, 0.4166666666666667) - 0.055;
}

uint8_t linear_to_srgb_8bit(double x)
{
    // Written negated so that NaN gives 0 as well.
    if (!(x > 0.0))
        return 0;
    if (x >= 1.0)
        return 255;
    const double* table = SRGB_8BIT_TO_LINEAR_DOUBLE;
    int i = 0;
    // Binary search for the largest i with table[i] <= x, which needs the table to ascend. That
    // condition holds at the start because table[0] is 0, and the steps add up to 255, so i + step
    // stays inside the table. For x = 0.001 only steps 2 and 1 are accepted, giving i = 3; entry 4
    // (about 0.00121) is farther away than entry 3 (about 0.00091), so the result is 3.
    for (int step = 128; step >= 1; step /= 2)
    {
        if (table[i + step] <= x)
            i += step;
    }
    // table[255] is 1 and x is below it, so i + 1 is a valid entry.
    if (table[i + 1] - x < x - table[i])
        return static_cast<uint8_t>(i + 1);
    return static_cast<uint8_t>(i);
}

// Mixes the channels into three cone-like responses, compresses them with a cube root and mixes
// again. Each row of the first matrix adds up to about 1, so white gives L of about 1 with a and b
// near 0.
void linear_srgb_to_oklab(float r, float g, float b, float* L, float* a, float* bOut)
{
    const float l = 0.41222146f * r + 0.53633255f * g + 0.051445995f * b;
    const float m = 0.2119035f * r + 0.6806995f * g + 0.10739696f * b;
    const float s = 0.08830246f * r + 0.28171885f * g + 0.6299787f * b;
    // cbrt keeps the sign of a negative input, where pow with a fractional exponent would give
    // NaN.
    const float l_ = std::cbrt(l);
    const float m_ = std::cbrt(m);
    const float s_ = std::cbrt(s);
    *L = 0.21045426f * l_ + 0.7936178f * m_ - 0.004072047f * s_;
    *a = 1.9779985f * l_ - 2.4285922f * m_ + 0.4505937f * s_;
    *bOut = 0.025904037f * l_ + 0.78277177f * m_ - 0.80867577f * s_;
}

// Undoes linear_srgb_to_oklab in reverse order, with cubes in place of the cube roots. The results
// are not clamped: an L, a, b outside the sRGB range gives channels below 0 or above 1.
void oklab_to_linear_srgb(float L, float a, float b, float* r, float* g, float* bOut)
{
    const float l_ = L + 0.39633778f * a + 0.21580376f * b;
    const float m_ = L - 0.105561346f * a - 0.06385417f * b;
    const float s_ = L - 0.08948418f * a - 1.2914855f * b;
    const float l = l_ * l_ * l_;
    const float m = m_ * m_ * m_;
    const float s = s_ * s_ * s_;
    *r = 4.0767417f * l - 3.3077116f * m + 0.23096994f * s;
    *g = -1.268438f * l + 2.6097574f * m - 0.34131938f * s;
    *bOut = -0.0041960864f * l - 0.7034186f * m + 1.7076147f * s;
}

ui_hcl_color::ui_hcl_color(ui_color color)
{
    RGBToHCL(color, &hue, &chroma, &luminance, &alpha);
}

void ui_hcl_color::RGBToHCL(ui_color color, float* hue, float* chroma, float* luminance,
                            float* alpha)
{
    const uint32_t c = color.value;
    const float r = srgb_to_linear_float(static_cast<float>(Red(c)) / 255.0f);
    const float g = srgb_to_linear_float(static_cast<float>(Green(c)) / 255.0f);
    const float b = srgb_to_linear_float(static_cast<float>(Blue(c)) / 255.0f);
    float L, A, B;
    linear_srgb_to_oklab(r, g, b, &L, &A, &B);
    // atan2 returns -180 to 180 degrees, and the negative half is moved up by 360. For greys A and
    // B are only rounding residue, so their hue carries no meaning.
    float h = std::atan2(B, A) * 180.0f / kPi;
    if (h < 0.0f)
        h += 360.0f;
    // Each output pointer may be null, for callers that want only some of the parts.
    if (hue)
        *hue = h;
    if (chroma)
        *chroma = std::sqrt(A * A + B * B);
    if (luminance)
        *luminance = L;
    if (alpha)
        *alpha = static_cast<float>(c >> 24) / 255.0f;
}

ui_hcl_color ui_hcl_color::RGBToHCL(ui_color color)
{
    return ui_hcl_color(color);
}

// Turns hue and chroma back into the a and b axes. A colour that sRGB cannot show is clipped
// channel by channel, which can alter its hue. Bytes are truncated, not rounded: alpha 0.5 gives
// 127.
ui_color ui_hcl_color::HCLToRGB(float hue, float chroma, float luminance, float alpha)
{
    const float radians = hue * kPi / 180.0f;
    const float a = chroma * std::cos(radians);
    const float b = chroma * std::sin(radians);
    float r, g, bl;
    oklab_to_linear_srgb(luminance, a, b, &r, &g, &bl);
    const uint8_t R = TruncByte(linear_to_srgb_float(r) * 255.0f);
    const uint8_t G = TruncByte(linear_to_srgb_float(g) * 255.0f);
    const uint8_t B = TruncByte(linear_to_srgb_float(bl) * 255.0f);
    const uint32_t A = TruncByte(alpha * 255.0f);
    return ui_color(Pack(A << 24, R, G, B));
}

ui_color ui_hcl_color::HCLToRGB(ui_hcl_color color)
{
    return HCLToRGB(color.hue, color.chroma, color.luminance, color.alpha);
}

// Replaces all four fields, so an alpha set earlier is lost.
void ui_hcl_color::SetHSV(uint8_t h, uint8_t s, uint8_t v)
{
    uint8_t r, g, b;
    HSVtoRGB(h, s, v, &r, &g, &b);
    RGBToHCL(ui_color(Pack(0xFF000000u, r, g, b)), &hue, &chroma, &luminance, &alpha);
}

// Unflatten reads in this same order; changing it in either place makes data already stored come
// back with the components swapped.
void ui_hcl_color::Flatten(PBuffer& buffer) const
{
    buffer += hue;
    buffer += chroma;
    buffer += luminance;
}

void ui_hcl_color::Unflatten(PBuffer& buffer)
{
    // The byte buffer yields 0 for a value that does not lie wholly before
    // its end and leaves the cursor there.
    buffer -= hue;
    buffer -= chroma;
    buffer -= luminance;
}

// sRGB decoding of i / 255 for every 8-bit code, written out as exact hex
// floats so that the table is constant data (no start-up computation).
const double SRGB_8BIT_TO_LINEAR_DOUBLE[256] = {
    0x0p+0,
    0x1.3e45677c176f7p-12,
    0x1.3e45677c176f7p-11,
    0x1.dd681b3a23272p-11,
    0x1.3e45677c176f7p-10,
    0x1.8dd6c15b1d4b4p-10,
    0x1.dd681b3a23272p-10,
    0x1.167cba8c94818p-9,
    0x1.3e45677c176f7p-9,
    0x1.660e146b9a5d5p-9,
    0x1.8dd6c15b1d4b4p-9,
    0x1.b6a31b5259c99p-9,
    0x1.e1e31d70c99ddp-9,
    0x1.07c38bf8583a9p-8,
    0x1.1fcc2beed6421p-8,
    0x1.390ffaf95e279p-8,
    0x1.53936cc7bc928p-8,
    0x1.6f5addb50c915p-8,
    0x1.8c6a94031b561p-8,
    0x1.aac6c0fb97351p-8,
    0x1.ca7381f9f602bp-8,
    0x1.eb74e160978dp-8,
    0x1.06e76bbda92b8p-7,
    0x1.18c2a5a8a8044p-7,
    0x1.2b4e09b3f0ae3p-7,
    0x1.3e8b7b3bde965p-7,
    0x1.527cd60af8b85p-7,
    0x1.6723eea8d3709p-7,
    0x1.7c8292a3db6b3p-7,
    0x1.929a88d67b521p-7,
    0x1.a96d91a8016bdp-7,
    0x1.c0fd67499fab6p-7,
    0x1.d94bbdefd740ep-7,
    0x1.f25a44089883fp-7,
    0x1.061551372c694p-6,
    0x1.135f3e4c2cce2p-6,
    0x1.210bb8642b172p-6,
    0x1.2f1b8c1ae46bdp-6,
    0x1.3d8f839b79c0bp-6,
    0x1.4c6866b3e9fa4p-6,
    0x1.5ba6fae794313p-6,
    0x1.6b4c0380d2deep-6,
    0x1.7b5841a1bf3acp-6,
    0x1.8bcc74542addbp-6,
    0x1.9ca95898dc8b5p-6,
    0x1.adefa9761c02p-6,
    0x1.bfa0200597bd9p-6,
    0x1.d1bb7381aec1fp-6,
    0x1.e442595227bcap-6,
    0x1.f73585185e1b5p-6,
    0x1.054ad45d76878p-5,
    0x1.0f31ba386ff26p-5,
    0x1.194fcb663747bp-5,
    0x1.23a55e62a662ap-5,
    0x1.2e32c8e148d11p-5,
    0x1.38f85fd21eacfp-5,
    0x1.43f67766310ffp-5,
    0x1.4f2d6313fa8dp-5,
    0x1.5a9d759ba5edp-5,
    0x1.6647010b254eep-5,
    0x1.722a56c2239eep-5,
    0x1.7e47c775d2427p-5,
    0x1.8a9fa33494b07p-5,
    0x1.973239698b9ccp-5,
    0x1.a3ffd8e001389p-5,
    0x1.b108cfc6b7fbcp-5,
    0x1.be4d6bb31d522p-5,
    0x1.cbcdf9a4616f2p-5,
    0x1.d98ac60675833p-5,
    0x1.e7841cb4f16dfp-5,
    0x1.f5ba48fde2048p-5,
    0x1.0216cad240765p-4,
    0x1.096f2671eb815p-4,
    0x1.10e65c38a5192p-4,
    0x1.187c90bf8bce2p-4,
    0x1.2031e85f5d6dap-4,
    0x1.28068731a1952p-4,
    0x1.2ffa9111cb94bp-4,
    0x1.380e299e53f92p-4,
    0x1.40417439ca10fp-4,
    0x1.4894940bddbfbp-4,
    0x1.5107ac0261e59p-4,
    0x1.599aded247aacp-4,
    0x1.624e4ef892ed4p-4,
    0x1.6b221ebb4817ep-4,
    0x1.7416702a539d1p-4,
    0x1.7d2b65206b527p-4,
    0x1.86611f43e9e6ap-4,
    0x1.8fb7c007a4a7p-4,
    0x1.992f68abbbc89p-4,
    0x1.a2c83a3e6566dp-4,
    0x1.ac82559cb3644p-4,
    0x1.b65ddb7354604p-4,
    0x1.c05aec3f4fe5ep-4,
    0x1.ca79a84ebe03p-4,
    0x1.d4ba2fc17a6a5p-4,
    0x1.df1ca289d34b8p-4,
    0x1.e9a1206d34003p-4,
    0x1.f447c904cbb4ep-4,
    0x1.ff10bbbe302c2p-4,
    0x1.04fe0bedfe5f1p-3,
    0x1.0a84fe3b36d8fp-3,
    0x1.101d443dfc06fp-3,
    0x1.15c6ed58eefdfp-3,
    0x1.1b8208da5fefp-3,
    0x1.214ea5fc9514ap-3,
    0x1.272cd3e610123p-3,
    0x1.2d1ca1a9d1cfbp-3,
    0x1.331e1e479cdf5p-3,
    0x1.393158ac3674ep-3,
    0x1.3f565fb1a5fd5p-3,
    0x1.458d421f735dfp-3,
    0x1.4bd60eaae3e73p-3,
    0x1.5230d3f736034p-3,
    0x1.589da095dbaa1p-3,
    0x1.5f1c8306b3a3cp-3,
    0x1.65ad89b841a2bp-3,
    0x1.6c50c307e53bfp-3,
    0x1.73063d420fc8p-3,
    0x1.79ce06a279303p-3,
    0x1.80a82d5453b5dp-3,
    0x1.8794bf727eb3fp-3,
    0x1.8e93cb07b8679p-3,
    0x1.95a55e0ecec0bp-3,
    0x1.9cc98672cf47ep-3,
    0x1.a400520f3619cp-3,
    0x1.ab49ceb01c003p-3,
    0x1.b2a60a1263b0ap-3,
    0x1.ba1511e3e632dp-3,
    0x1.c196f3c39e76fp-3,
    0x1.c92bbd41d41fep-3,
    0x1.d0d37be045851p-3,
    0x1.d88e3d1250f68p-3,
    0x1.e05c0e3d1d3ep-3,
    0x1.e83cfcb7c16fp-3,
    0x1.f03115cb6bfd3p-3,
    0x1.f83866b38924dp-3,
    0x1.00297e4ef4553p-2,
    0x1.044072557177ap-2,
    0x1.086115f6beb3ap-2,
    0x1.0c8b6fb5c735ep-2,
    0x1.10bf860ef039ap-2,
    0x1.14fd5f782a5a6p-2,
    0x1.1945026102997p-2,
    0x1.1d967532b31b1p-2,
    0x1.21f1be50339e7p-2,
    0x1.2656e41649ae3p-2,
    0x1.2ac5ecdb988f8p-2,
    0x1.2f3edef0b0ed8p-2,
    0x1.33c1c0a020438p-2,
    0x1.384e982e800b1p-2,
    0x1.3ce56bda84a81p-2,
    0x1.418641dd0c1bcp-2,
    0x1.463120692c7afp-2,
    0x1.4ae60dac4229dp-2,
    0x1.4fa50fcdfde15p-2,
    0x1.546e2cf0727a9p-2,
    0x1.59416b3022858p-2,
    0x1.5e1ed0a40daabp-2,
    0x1.6306635dbdd7bp-2,
    0x1.67f82969543a2p-2,
    0x1.6cf428cd96079p-2,
    0x1.71fa678bf915dp-2,
    0x1.770aeba0b042ap-2,
    0x1.7c25bb02b7ac5p-2,
    0x1.814adba3e0bd9p-2,
    0x1.867a5370de0b1p-2,
    0x1.8bb428514f067p-2,
    0x1.90f86027cb84ep-2,
    0x1.964700d1ef1b1p-2,
    0x1.9ba0102864521p-2,
    0x1.a10393feefafdp-2,
    0x1.a67192247a9bep-2,
    0x1.abea10631e195p-2,
    0x1.b16d14802d5cap-2,
    0x1.b6faa43c403bbp-2,
    0x1.bc92c5533d785p-2,
    0x1.c2357d7c64e5dp-2,
    0x1.c7e2d26a596dep-2,
    0x1.cd9ac9cb2aef2p-2,
    0x1.d35d69485ffc5p-2,
    0x1.d92ab686ff782p-2,
    0x1.df02b7279a10dp-2,
    0x1.e4e570c6539c5p-2,
    0x1.ead2e8faec526p-2,
    0x1.f0cb2558c9ea4p-2,
    0x1.f6ce2b6f00983p-2,
    0x1.fcdc00c85bec2p-2,
    0x1.017a5575b3cb2p-1,
    0x1.048c17ad3c04bp-1,
    0x1.07a349c9d9837p-1,
    0x1.0abfee888c05p-1,
    0x1.0de208a4444c8p-1,
    0x1.11099ad5e83ebp-1,
    0x1.1436a7d456eefp-1,
    0x1.176932546ca12p-1,
    0x1.1aa13d0906bdap-1,
    0x1.1ddecaa307b85p-1,
    0x1.2121ddd15aecep-1,
    0x1.246a7940f86d1p-1,
    0x1.27b89f9ce8c4bp-1,
    0x1.2b0c538e48b07p-1,
    0x1.2e6597bc4ccap-1,
    0x1.31c46ecc4528dp-1,
    0x1.3528db61a0f73p-1,
    0x1.3892e01df1fccp-1,
    0x1.3c027fa0f01ebp-1,
    0x1.3f77bc887cd3bp-1,
    0x1.42f29970a68f8p-1,
    0x1.467318f3ac22dp-1,
    0x1.49f93daa00113p-1,
    0x1.4d850a2a4bde1p-1,
    0x1.51168109734e5p-1,
    0x1.54ada4da97a1bp-1,
    0x1.584a782f1ac23p-1,
    0x1.5becfd96a2698p-1,
    0x1.5f95379f1b3edp-1,
    0x1.634328d4bbe97p-1,
    0x1.66f6d3c2081cfp-1,
    0x1.6ab03aefd39aap-1,
    0x1.6e6f60e5452b1p-1,
    0x1.72344827d98f6p-1,
    0x1.75fef33b6669bp-1,
    0x1.79cf64a21d1e2p-1,
    0x1.7da59edc8dabp-1,
    0x1.8181a469a9787p-1,
    0x1.856377c6c6224p-1,
    0x1.894b1b6fa0377p-1,
    0x1.8d3891de5df49p-1,
    0x1.912bdd8b91f45p-1,
    0x1.952500ee3dda5p-1,
    0x1.9923fe7bd4f67p-1,
    0x1.9d28d8a83edfcp-1,
    0x1.a13391e5da09fp-1,
    0x1.a5442ca57e52ep-1,
    0x1.a95aab567f88fp-1,
    0x1.ad771066afec2p-1,
    0x1.b1995e4262a69p-1,
    0x1.b5c197546e3f8p-1,
    0x1.b9efbe062f086p-1,
    0x1.be23d4bf8981bp-1,
    0x1.c25ddde6ecbbbp-1,
    0x1.c69ddbe154af1p-1,
    0x1.cae3d1124c90bp-1,
    0x1.cf2fbfdbf11f1p-1,
    0x1.d381aa9ef2e82p-1,
    0x1.d7d993ba988d4p-1,
    0x1.dc377d8cc0fd5p-1,
    0x1.e09b6a71e5aa6p-1,
    0x1.e5055cc51cbb4p-1,
    0x1.e97556e01b351p-1,
    0x1.edeb5b1b37216p-1,
    0x1.f2676bcd69adep-1,
    0x1.f6e98b4c51466p-1,
    0x1.fb71bbec33ab2p-1,
    0x1p+0,
};
