#pragma once
// Colour arithmetic: byte HSV and HLS conversions, operations on packed
// 32-bit ARGB colours, the sRGB transfer functions, OKLab and the perceptual
// colour record ui_hcl_color. Everything here is pure arithmetic that any
// thread may call; the only shared state is the optional token resolver that
// the colour manager installs for GetAutoColorForBackground.
//
// Packed ARGB: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7. Packed
// HSV: 0xAAHHSSVV. The byte hue runs 0-255 around the circle, 42.5 per sixth
// (red 0, yellow 42.5, green 85, cyan 127.5, blue 170, magenta 212.5).
#include <cstdint>

class PBuffer;

// A 32-bit ARGB colour (or, from 256 to 16777215, a colour token of the
// colour manager).
struct ui_color
{
    uint32_t value = 0;

    constexpr ui_color() = default;
    constexpr ui_color(uint32_t argb) : value(argb) {}
    constexpr operator uint32_t() const { return value; }

    // The colour with its byte-HSV hue moved by delta modulo 256, alpha kept.
    ui_color ChangeHueRGB(signed char delta) const;

    static const ui_color white;
    static const ui_color black;
};
inline constexpr ui_color ui_color::white{0xFFFFFFFFu};
inline constexpr ui_color ui_color::black{0xFF000000u};

// Byte HSV and HLS conversions; results are written through the pointers.
void RGBtoHSV(uint8_t r, uint8_t g, uint8_t b, uint8_t* h, uint8_t* s, uint8_t* v);
void HSVtoRGB(uint8_t h, uint8_t s, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t RGBtoHSV_uint32(uint32_t argb);
uint32_t HSVtoRGB_uint32(uint32_t hsv);
void RGBtoHLS(uint8_t r, uint8_t g, uint8_t b, uint8_t* h, uint8_t* l, uint8_t* s);
void HLStoRGB(uint8_t h, uint8_t l, uint8_t s, uint8_t* r, uint8_t* g, uint8_t* b);
// One channel of HLStoRGB: m1 and m2 in 0-1, hue on the 0-255 scale.
uint8_t HLSValue(float m1, float m2, float hue);

// Operations on packed colours. "Alpha kept" means the first argument's.
uint32_t OverlayColor(uint32_t base, uint32_t over);
// alpha 0xFFFFFFFF keeps base's alpha; any other value gives its low byte.
uint32_t OverlayColorAndSetAlpha(uint32_t base, uint32_t over, uint32_t alpha);
uint32_t ColorDistance(uint32_t a, uint32_t b);
uint32_t MultiplyAlpha(uint32_t color, uint32_t m);
// A grey level 0-255, not a colour.
uint32_t ConvertToGreyscale(uint32_t color);
// The amounts of the saturation and value helpers are unsigned: a "negative"
// amount is a huge one and saturates fully rather than subtracting.
uint32_t SaturateColor(uint32_t color, uint32_t n);
uint32_t DesaturateColor(uint32_t color, uint32_t n);
uint32_t SetSaturation(uint32_t color, uint32_t n);
uint32_t AddColorValue(uint32_t color, uint32_t n);
uint32_t SetColorValue(uint32_t color, uint32_t n);
uint32_t ConvertRGBToHSV(uint32_t argb);
uint32_t ConvertHSVToRGB(uint32_t hsv);
// These take a packed HSV value and return ARGB.
uint32_t SaturateColorHSV(uint32_t hsv, uint32_t n);
uint32_t DesaturateColorHSV(uint32_t hsv, uint32_t n);
uint32_t SetSaturationHSV(uint32_t hsv, uint32_t n);
uint32_t MaximizeSaturationHSV(uint32_t hsv, uint32_t n);
uint32_t ChangeHueHSV(uint32_t hsv, int n);

// Opaque white on dark backgrounds, opaque black on light ones. A colour token
// is first resolved through the resolver the colour manager installed (left
// as it is when there is none).
uint32_t GetAutoColorForBackground(uint32_t color);
using ColorTokenResolver = uint32_t (*)(uint32_t color);
// Installed by the colour manager when it starts, cleared (null) when it goes.
// Call it from the thread that sets up the interface, before drawing starts.
void SetColorTokenResolver(ColorTokenResolver resolver);
// The colour a token stands for in the current theme, through the installed
// resolver; a plain colour, or any colour while no resolver is installed,
// comes back unchanged.
uint32_t ResolveColorToken(uint32_t color);

// Rescales the channels so that their luminance reaches target; black stays
// black.
void SetAutoBrightness(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t target);

// sRGB transfer functions (IEC 61966-2-1), clamped to 0-1.
float srgb_to_linear_float(float x);
double srgb_to_linear_double(double x);
float linear_to_srgb_float(float x);
double linear_to_srgb_double(double x);
// The 8-bit code whose linear value is nearest to x (the lower on a tie).
uint8_t linear_to_srgb_8bit(double x);
// Entry i is srgb_to_linear_double(i / 255.0).
extern const double SRGB_8BIT_TO_LINEAR_DOUBLE[256];

// OKLab in single precision with the published matrices.
void linear_srgb_to_oklab(float r, float g, float b, float* L, float* a, float* bOut);
void oklab_to_linear_srgb(float L, float a, float b, float* r, float* g, float* bOut);

// A colour in the polar form of OKLab: hue in degrees (0 up to 360), chroma,
// luminance (OKLab L, 0-1) and alpha (0-1).
struct ui_hcl_color
{
    float hue = 0.0f;
    float chroma = 0.0f;
    float luminance = 0.0f;
    float alpha = 1.0f;

    ui_hcl_color() = default;
    ui_hcl_color(ui_color color);

    static void RGBToHCL(ui_color color, float* hue, float* chroma, float* luminance, float* alpha);
    static ui_hcl_color RGBToHCL(ui_color color);
    static ui_color HCLToRGB(float hue, float chroma, float luminance, float alpha);
    static ui_color HCLToRGB(ui_hcl_color color);

    // From the opaque colour HSVtoRGB gives (alpha 1).
    void SetHSV(uint8_t h, uint8_t s, uint8_t v);

    // Stored form: hue, chroma, luminance as three little-endian floats, no
    // tag; alpha is not stored. A value past the end of the data reads as 0
    // and alpha keeps its value.
    void Flatten(PBuffer& buffer) const;
    void Unflatten(PBuffer& buffer);
};
