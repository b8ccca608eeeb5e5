/*
 * Checks the scanline fill, copy and blend kernels pixel by pixel against a plain model of their
 * arithmetic. The Ref functions turn a source or colour into a target pixel and a weight, and
 * StepPixel moves each destination channel toward that target. Most comparisons keep the old
 * destination, let the kernel write in place, and run the model on the kept pixels. Some tests
 * sweep whole value ranges, others vary start, length and alpha mix and check the neighbouring
 * pixels too. The last one switches the kernel set in use and turns the wide set back on when it
 * ends.
 */
#include "ScanlineRenderersSIMD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

// The blend step as the formula states it: d + floor((s - d) x f / 256).
int Step(int s, int d, double f)
{
    // Floor, not the truncation of an integer cast, decides the steps that go down: from 255
    // toward 0 at weight 128 the step is -127.5, floored to -128, which gives 127 where truncation
    // would give 128. Dividing by 256 is exact in a double, so nothing is rounded before the
    // floor.
    return d + static_cast<int>(std::floor((s - d) * f / 256.0));
}

// Channel 0 is the lowest byte, blue, and channel 3 is alpha in the top byte. The result is signed
// so that s - d can go negative in Step.
int Channel(uint32_t pixel, int i)
{
    return static_cast<int>((pixel >> (8 * i)) & 0xFF);
}

// Applies the step to all four channels, alpha included.
uint32_t StepPixel(uint32_t s, uint32_t d, double f)
{
    uint32_t out = 0;
    // The weights passed in are all below 256, so a step never passes its target and each channel
    // stays within 0 to 255. A value outside that range would spill into the neighbouring bytes,
    // as nothing masks it here.
    for (int i = 0; i < 4; i++)
        out |= static_cast<uint32_t>(Step(Channel(s, i), Channel(d, i), f)) << (8 * i);
    return out;
}

// The colour's alpha is only the weight; the alpha channel itself moves toward 255. Colour
// 0xFF000000 over alpha 0 gives floor(255 x 255 / 256) = 254, not 255.
uint32_t RefFillAlpha(uint32_t d, uint32_t colour)
{
    return StepPixel(colour | 0xFF000000u, d, colour >> 24);
}

// The source alpha is both the weight and the target of the alpha channel: alpha 128 over alpha 0
// leaves floor(128 x 128 / 256) = 64.
uint32_t RefBlend(uint32_t s, uint32_t d)
{
    return StepPixel(s, d, s >> 24);
}

uint32_t RefGlobal(uint32_t s, uint32_t d, int g)
{
    // The product is cut to 16 bits before it is halved. Alpha 255 with g = 300 gives 76500, which
    // wraps to 10964 and makes W 5482, a weight of about 42.8 out of 256.
    const uint32_t w = ((s >> 24) * static_cast<uint32_t>(g) % 65536u) >> 1;
    // floor((s - d) x W / 32768) is the step with f = W / 128.
    return StepPixel(s, d, w / 128.0);
}

uint32_t RefCoverage(uint8_t c, uint32_t d, uint32_t colour)
{
    const uint32_t a = colour >> 24;
    // With c = 255 and a = 128 the weight e is 32640 >> 8 = 127. The alpha target is a | e rather
    // than a, here 128 | 127 = 255. An opaque colour at full coverage only reaches weight 254, so
    // a trace of the destination remains.
    const uint32_t e = (c * a) >> 8;
    return StepPixel((colour & 0x00FFFFFFu) | ((a | e) << 24), d, e);
}

// Comparing these strings rather than the numbers makes a gtest failure show two hex digits per
// channel.
std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", v);
    return text;
}

// 256 destination pixels: every value in blue and alpha, the mirrored and a
// shuffled sequence in green and red.
void FillDestinations(uint32_t* row)
{
    // Since 29 is odd, i * 29 + 7 modulo 256 hits each value once, so every channel holds all 256
    // values. Only the first 256 pixels of a Row are written; the last eight stay as they were.
    for (uint32_t i = 0; i < 256; i++)
        row[i] = i | ((255 - i) << 8) | (((i * 29 + 7) & 255) << 16) | (i << 24);
}

// A 16-byte aligned scratch row with room for a shift.
struct alignas(16) Row
{
    // Index 0 lies on a 16-byte boundary, so a run shifted by one pixel starts 4 bytes past it.
    // The eight spare pixels keep a shifted run of 256 inside the array.
    uint32_t pixels[264];
};

} // namespace

TEST(ScanlineKernels, AlphaFillEqualsTheFormulaForEveryValue)
{
    Row row, start;
    FillDestinations(start.pixels);
    long mismatches = 0;
    for (uint32_t f = 0; f < 256; f++)
    {
        for (uint32_t s = 0; s < 256; s++)
        {
            // Each of the three colour channels takes all 256 values as s runs, yet no two are
            // equal in the same colour, so a kernel that swapped channels would show.
            const uint32_t colour = (f << 24) | ((s ^ 0xA5) << 16) | ((255 - s) << 8) | s;
            // Every other sweep starts on an odd pixel, through the single-pixel head.
            uint32_t* d = row.pixels + (s & 1);
            // The fill works in place, so each sweep needs a fresh copy. 1024 bytes are 256 pixels
            // of 4 bytes.
            std::memcpy(d, start.pixels, 1024);
            simd_fill_scanline_alpha(d, 256, colour);
            for (uint32_t i = 0; i < 256; i++)
            {
                // The counter moves only on a mismatch, because && skips it otherwise. The first
                // five are described and the rest just counted, which keeps a failing kernel from
                // flooding the log.
                if (d[i] != RefFillAlpha(start.pixels[i], colour) && mismatches++ < 5)
                    ADD_FAILURE() << Hex(colour) << " over " << Hex(start.pixels[i]) << " gave "
                                  << Hex(d[i]);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ScanlineKernels, BlendsEqualTheFormulaForEveryValue)
{
    Row src, dst, start;
    FillDestinations(start.pixels);
    long mismatches = 0;
    // The counter is shared by the three kernels below, so the limit of five messages holds for
    // the whole test. The d passed in must be the pixel from before the blend.
    auto check = [&](const char* kernel, uint32_t s, uint32_t d, uint32_t got, uint32_t want)
    {
        if (got != want && mismatches++ < 5)
            ADD_FAILURE() << kernel << ": " << Hex(s) << " over " << Hex(d) << " gave " << Hex(got)
                          << ", formula " << Hex(want);
    };
    // Per-pixel weight: every source alpha with every source and destination value.
    for (uint32_t a = 0; a < 256; a++)
    {
        for (uint32_t s = 0; s < 256; s++)
        {
            // Only the destination is shifted. The source stays on its 16-byte boundary, so in odd
            // sweeps the two are aligned differently.
            const int shift = static_cast<int>(s & 1);
            for (int i = 0; i < 256; i++)
                src.pixels[i] = (a << 24) | (((s * 3) & 255) << 16) | ((255 - s) << 8) | s;
            std::memcpy(dst.pixels + shift, start.pixels, 1024);
            simd_alpha_blend_scanline_alpha(src.pixels, dst.pixels + shift, 256);
            for (int i = 0; i < 256; i++)
                check("blend", src.pixels[i], start.pixels[i], dst.pixels[shift + i],
                      RefBlend(src.pixels[i], start.pixels[i]));
        }
    }
    // Global opacity: every source alpha with g up to 300 (past 256 the
    // product wraps, still by the formula); the source and destination
    // channels walk all pairs as alpha and g change.
    for (uint32_t a = 0; a < 256; a++)
    {
        for (int g = 0; g <= 300; g++)
        {
            const int shift = g & 1;
            for (uint32_t i = 0; i < 256; i++)
            {
                // The colours change along the row here while the alpha stays the same, so pixels
                // handled together need different results.
                src.pixels[i] = (a << 24) | (((i + g) & 255) << 16) | ((255 - i) << 8) | i;
                // Because 17 is odd, the index visits all 256 start pixels in a shuffled order.
                // Adding a + g slides that order, which pairs source i with a different
                // destination as the loops advance.
                dst.pixels[shift + i] = start.pixels[(i * 17 + a + g) & 255];
            }
            // The shuffled row exists nowhere else, so it is copied for the model before the
            // kernel overwrites it.
            std::vector<uint32_t> before(dst.pixels + shift, dst.pixels + shift + 256);
            simd_alpha_blend_scanline_alpha_global_alpha(src.pixels, dst.pixels + shift, 256, g);
            for (int i = 0; i < 256; i++)
                check("global", src.pixels[i], before[i], dst.pixels[shift + i],
                      RefGlobal(src.pixels[i], before[i], g));
        }
    }
    // Coverage: every colour alpha and coverage byte over every destination.
    uint8_t coverage[256];
    for (uint32_t a = 0; a < 256; a++)
    {
        for (uint32_t c = 0; c < 256; c++)
        {
            // Taking the parity of a ^ c gives each coverage byte both alignments as the alpha
            // runs; c alone would tie every value to one of them.
            const int shift = static_cast<int>((a ^ c) & 1);
            // For a fixed alpha each colour channel takes all 256 values as c runs.
            const uint32_t colour =
                (a << 24) | ((255 - c) << 16) | (((c + a) & 255) << 8) | (c ^ a);
            std::memset(coverage, static_cast<int>(c), sizeof(coverage));
            std::memcpy(dst.pixels + shift, start.pixels, 1024);
            simd_alpha_blend_pixelmap_scanline_alpha(coverage, dst.pixels + shift, 256, colour);
            for (int i = 0; i < 256; i++)
                check("coverage", colour, start.pixels[i], dst.pixels[shift + i],
                      RefCoverage(static_cast<uint8_t>(c), start.pixels[i], colour));
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// At g = 256 the product is alpha x 256, at most 65280, so nothing wraps. Halved it is alpha x
// 128, and over 32768 that equals alpha over 256, so both kernels must agree bit for bit and no
// model is needed.
TEST(ScanlineKernels, GlobalOpacityOf256IsThePerPixelBlend)
{
    Row src, a, b;
    for (uint32_t alpha = 0; alpha < 256; alpha++)
    {
        for (uint32_t s = 0; s < 256; s++)
        {
            for (uint32_t i = 0; i < 256; i++)
                src.pixels[i] = (alpha << 24) | (s << 16) | (s << 8) | ((s * 7) & 255);
            FillDestinations(a.pixels);
            FillDestinations(b.pixels);
            simd_alpha_blend_scanline_alpha(src.pixels, a.pixels, 256);
            simd_alpha_blend_scanline_alpha_global_alpha(src.pixels, b.pixels, 256, 256);
            // Only the 256 pixels set by FillDestinations are compared, as the last eight of each
            // Row are never initialised and may differ.
            ASSERT_EQ(std::memcmp(a.pixels, b.pixels, 1024), 0) << alpha << " " << s;
        }
    }
}

TEST(ScanlineKernels, NamedCases)
{
    struct Case
    {
        const char* what;
        // Runs one kernel on one pixel in place. The lambdas that capture by reference borrow the
        // locals of this test, so the table must not outlive it.
        std::function<void(uint32_t*)> run;
        uint32_t before, after;
    };
    const uint32_t red = 0xFFFF0000;
    const uint8_t none = 0, full = 255;
    // The expected pixels are literals, so a mistake shared by a kernel and its Ref function would
    // still show. In the first case weight 128 leaves red at 255 and takes green and blue to 255 -
    // 128 = 127. The cases that must change nothing start from 0x80102030, whose four channels all
    // differ.
    const Case cases[] = {
        {"half red on opaque white",
         [](uint32_t* p) { simd_fill_scanline_alpha(p, 1, 0x80FF0000); }, 0xFFFFFFFF, 0xFFFF7F7F},
        {"pixel form alike", [](uint32_t* p) { simd_fill_pixel_alpha(p, 0x80FF0000); }, 0xFFFFFFFF,
         0xFFFF7F7F},
        {"opaque black on transparent white: alpha 254",
         [](uint32_t* p) { simd_fill_scanline_alpha(p, 1, 0xFF000000); }, 0x00FFFFFF, 0xFE000000},
        {"full weight reaches 0 going down",
         [](uint32_t* p)
         {
             const uint32_t s = 0xFF000000;
             simd_alpha_blend_scanline_alpha(&s, p, 1);
         },
         0xFFFFFFFF, 0xFF000000},
        {"transparent source of any colour",
         [](uint32_t* p)
         {
             const uint32_t s = 0x00FFFFFF;
             simd_alpha_blend_scanline_alpha(&s, p, 1);
         },
         0x80102030, 0x80102030},
        {"global 0 leaves the pixel",
         [](uint32_t* p)
         {
             const uint32_t s = 0xFFFFFFFF;
             simd_alpha_blend_scanline_alpha_global_alpha(&s, p, 1, 0);
         },
         0x80102030, 0x80102030},
        {"coverage 0 leaves the pixel",
         [&](uint32_t* p) { simd_alpha_blend_pixelmap_scanline_alpha(&none, p, 1, red); },
         0x80102030, 0x80102030},
        {"alpha 0x80, coverage 255: weight 127, alpha target 0xFF",
         [&](uint32_t* p) { simd_alpha_blend_pixelmap_scanline_alpha(&full, p, 1, 0x80FFFFFF); },
         0x00000000, 0x7E7E7E7E},
        {"opaque colour at full coverage",
         [&](uint32_t* p) { simd_alpha_blend_pixelmap_scanline_alpha(&full, p, 1, 0xFF000000); },
         0x00FFFFFF, 0xFD010101},
        {"alpha only", [](uint32_t* p) { simd_fill_scanline_alpha_only(p, 1, 0x40FFFFFF); },
         0xFF123456, 0x40123456},
        {"opaque", [](uint32_t* p) { simd_fill_scanline_opaque(p, 1, 0x01020304); }, 0xFFFFFFFF,
         0x01020304},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        uint32_t pixel = c.before;
        c.run(&pixel);
        EXPECT_EQ(Hex(pixel), Hex(c.after));
    }
}

// Every kernel on random runs of 0 to 40 pixels at every start offset,
// against the formula, with guard pixels around the run left untouched.
TEST(ScanlineKernels, RandomRunsMatchTheFormulaAndStayInside)
{
    // A fixed seed repeats the same rounds on each run, so a failure can be reproduced.
    std::mt19937 random(2026);
    Row dst, src;
    uint8_t coverage[64];
    for (int round = 0; round < 4000; round++)
    {
        // Offsets repeat every 5 rounds and kernels every 8. These share no factor, so each of the
        // 40 pairings comes up 100 times in 4000 rounds.
        const int offset = round % 5;
        const int count = static_cast<int>(random() % 41);
        const uint32_t colour = random();
        // With g at most 256 the product stays below 65536; the wrapping range is left to the
        // sweep above.
        const int g = static_cast<int>(random() % 257);
        for (uint32_t& p : dst.pixels)
            p = random();
        for (uint32_t& p : src.pixels)
            p = random();
        for (uint8_t& c : coverage)
            c = static_cast<uint8_t>(random());
        const std::vector<uint32_t> before(std::begin(dst.pixels), std::end(dst.pixels));
        // At least eight guard pixels lie before the run, and the longest one ends at 8 + 4 + 40 =
        // 52 of 264.
        uint32_t* run = dst.pixels + 8 + offset;
        // The model works on a copy of the whole row, so pixels outside the run keep their old
        // values and the final comparison covers the guards as well.
        std::vector<uint32_t> want(before);
        uint32_t* w = want.data() + 8 + offset;
        const int kernel = round % 8;
        for (int i = 0; i < count; i++)
        {
            // This switch and the one below must give the same number to the same kernel, and the
            // modulus above must match their count of cases.
            switch (kernel)
            {
            case 0:
                w[i] = colour;
                break;
            case 1:
                w[i] = RefFillAlpha(w[i], colour);
                break;
            case 2:
                w[i] = (w[i] & 0x00FFFFFFu) | (colour & 0xFF000000u);
                break;
            case 3:
                w[i] = src.pixels[i];
                break;
            case 4:
                w[i] = RefBlend(src.pixels[i], w[i]);
                break;
            case 5:
                w[i] = RefGlobal(src.pixels[i], w[i], g);
                break;
            case 6:
                w[i] = RefCoverage(coverage[i], w[i], colour);
                break;
            // The model is that of case 1, since filling pixel by pixel has to give what the
            // scanline fill gives.
            case 7:
                w[i] = RefFillAlpha(w[i], colour);
                break;
            }
        }
        switch (kernel)
        {
        case 0:
            simd_fill_scanline_opaque(run, count, colour);
            break;
        case 1:
            simd_fill_scanline_alpha(run, count, colour);
            break;
        case 2:
            simd_fill_scanline_alpha_only(run, count, colour);
            break;
        case 3:
            simd_copy_scanline(src.pixels, run, count);
            break;
        case 4:
            simd_alpha_blend_scanline_alpha(src.pixels, run, count);
            break;
        case 5:
            simd_alpha_blend_scanline_alpha_global_alpha(src.pixels, run, count, g);
            break;
        case 6:
            simd_alpha_blend_pixelmap_scanline_alpha(coverage, run, count, colour);
            break;
        case 7:
            for (int i = 0; i < count; i++)
                simd_fill_pixel_alpha(run + i, colour);
            break;
        }
        // Walks all 264 pixels, not just count of them, so a write before or after the run fails
        // too.
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_EQ(Hex(dst.pixels[i]), Hex(want[i])) << "kernel " << kernel << " count " << count
                                                        << " offset " << offset << " pixel " << i;
    }
}

TEST(ScanlineKernels, UnalignedRunsEqualAlignedOnes)
{
    using Kernel = std::function<void(uint32_t*, int)>;
    alignas(16) uint32_t src[24];
    uint8_t coverage[24];
    for (int i = 0; i < 24; i++)
    {
        // Alpha climbs by 11 per pixel, to 253 at i = 23, and the other channels by 3, 5 and 7, to
        // 161 at most, so no channel carries into the next.
        src[i] =
            0x01000000u * static_cast<uint32_t>(i * 11) + 0x00030507u * static_cast<uint32_t>(i);
        coverage[i] = static_cast<uint8_t>(i * 15);
    }
    const Kernel kernels[] = {
        [](uint32_t* p, int n) { simd_fill_scanline_opaque(p, n, 0x11223344); },
        [](uint32_t* p, int n) { simd_fill_scanline_alpha(p, n, 0x9A5533CC); },
        [](uint32_t* p, int n) { simd_fill_scanline_alpha_only(p, n, 0x33000000); },
        [&](uint32_t* p, int n) { simd_copy_scanline(src, p, n); },
        [&](uint32_t* p, int n) { simd_alpha_blend_scanline_alpha(src, p, n); },
        [&](uint32_t* p, int n) { simd_alpha_blend_scanline_alpha_global_alpha(src, p, n, 200); },
        [&](uint32_t* p, int n)
        { simd_alpha_blend_pixelmap_scanline_alpha(coverage, p, n, 0xC0406080); },
    };
    for (int k = 0; k < 7; k++)
    {
        // Counts of 1 to 3 stay below one group of four pixels, and 17 leaves one pixel over after
        // four groups.
        for (int count : {1, 2, 3, 17})
        {
            SCOPED_TRACE("kernel " + std::to_string(k) + ", " + std::to_string(count) + " pixels");
            alignas(16) uint32_t aligned[24];
            // One pixel longer, because the run starts at index 1 and must still offer 24 pixels
            // to compare.
            alignas(16) uint32_t shifted[25];
            for (int i = 0; i < 24; i++)
                aligned[i] = shifted[i + 1] = 0x80F0E0D0u - 0x01030507u * static_cast<uint32_t>(i);
            // Address 4 modulo 8.
            uint32_t* odd = shifted + 1;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(odd) % 8, 4u);
            kernels[k](aligned, count);
            kernels[k](odd, count);
            // Compares all 24 pixels rather than count, so a write past the end in just one of the
            // two runs shows as well.
            EXPECT_EQ(std::memcmp(aligned, odd, sizeof(aligned)), 0);
        }
    }
}

TEST(ScanlineKernels, CountsOfZeroOrLessDoNothing)
{
    alignas(16) uint32_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t src[8] = {};
    const uint8_t coverage[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    // Negative counts matter because -1 taken as unsigned becomes 4294967295, a length that would
    // run far past these eight pixels.
    for (int count : {0, -1, -100})
    {
        simd_fill_scanline_opaque(pixels, count, 0xFFFFFFFF);
        simd_fill_scanline_alpha(pixels, count, 0xFFFFFFFF);
        simd_fill_scanline_alpha_only(pixels, count, 0xFFFFFFFF);
        simd_copy_scanline(src, pixels, count);
        simd_alpha_blend_scanline_alpha(src, pixels, count);
        simd_alpha_blend_scanline_alpha_global_alpha(src, pixels, count, 128);
        simd_alpha_blend_pixelmap_scanline_alpha(coverage, pixels, count, 0xFFFFFFFF);
        scalar_alpha_blend_pixelmap_scanline(coverage, pixels, count, 0xFFFFFFFF);
    }
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(pixels[i], i + 1);
}

// Unlike the SIMD coverage kernel, the weight here is c itself and the colour's alpha is a plain
// target. Colour 0x40FFFFFF at c = 255 over 0 gives alpha floor(64 x 255 / 256) = 63 and 254 in
// the other channels, where RefCoverage would use a weight of only 63.
TEST(ScanlineKernels, ScalarCoverageBlendWorksOnChannelPairs)
{
    struct Case
    {
        uint32_t before, colour;
        uint8_t c;
        uint32_t after;
    };
    // Weighted by coverage alone; the alpha moves toward the colour's alpha.
    const Case cases[] = {
        {0x00000000, 0xFF204080, 128, 0x7F102040},
        {0xFFFFFFFF, 0x00000000, 128, 0x7F7F7F7F},
        {0x80102030, 0xFFFFFFFF, 0, 0x80102030},
        {0x00000000, 0x40FFFFFF, 255, 0x3FFEFEFE},
    };
    for (const Case& c : cases)
    {
        uint32_t pixel = c.before;
        scalar_alpha_blend_pixelmap_scanline(&c.c, &pixel, 1, c.colour);
        EXPECT_EQ(Hex(pixel), Hex(c.after)) << Hex(c.before) << " " << int(c.c);
    }
    // Four at a time on separate runs; one at a time when the coverage bytes
    // lie inside the destination, each read after the pixels before it changed.
    alignas(16) uint32_t apart[9];
    alignas(16) uint32_t inside[9];
    uint8_t cover[9];
    for (int i = 0; i < 9; i++)
    {
        apart[i] = inside[i] = 0x11111111u * static_cast<uint32_t>(i + 3);
        // The cast wraps from i = 7 on: 280 becomes 24 and 320 becomes 64.
        cover[i] = static_cast<uint8_t>(40 * i);
    }
    std::vector<uint32_t> one(apart, apart + 9);
    // Nine calls of one pixel set the result that the single call must match; nine pixels make two
    // groups of four and one left over.
    for (int i = 0; i < 9; i++)
        scalar_alpha_blend_pixelmap_scanline(cover + i, &one[i], 1, 0xC0A08060);
    scalar_alpha_blend_pixelmap_scanline(cover, apart, 9, 0xC0A08060);
    EXPECT_EQ(std::vector<uint32_t>(apart, apart + 9), one);

    // Coverage byte i is byte 4 + i of the row, so these bytes lie in pixels 1 to 3. Pixel 2 takes
    // its coverage from byte 6, part of pixel 1, which has just been rewritten; loading four
    // coverage bytes up front would use the old value.
    const uint8_t* overlapping = reinterpret_cast<const uint8_t*>(inside) + 4;
    std::vector<uint32_t> serial(inside, inside + 9);
    // Each call reads its coverage from the row the earlier calls have already changed, which is
    // the order the single call has to reproduce.
    for (int i = 0; i < 9; i++)
        scalar_alpha_blend_pixelmap_scanline(
            reinterpret_cast<const uint8_t*>(serial.data()) + 4 + i, &serial[i], 1, 0xC0A08060);
    scalar_alpha_blend_pixelmap_scanline(overlapping, inside, 9, 0xC0A08060);
    EXPECT_EQ(std::vector<uint32_t>(inside, inside + 9), serial);
}

// The source-alpha and coverage blends have SSE2 and AVX2 versions, and an
// opaque shortcut for steps of four or eight pixels of alpha 255. Both sets
// must give the formula's pixels for every start, length and alpha mix.
TEST(ScanlineKernels, NarrowAndWideKernelsMatchTheFormula)
{
    // 254 sits next to the 255 that allows the opaque shortcut and must still be blended.
    const uint32_t alphas[] = {0, 1, 127, 254, 255};
    // The destructor also runs when an ASSERT returns early, so later tests don't inherit the
    // narrow set.
    struct Restore
    {
        ~Restore() { simd_use_wide_kernels(true); }
    } restore;
    std::vector<bool> levels = {false};
    // The wide level is added only if the call reports that the wide set is in use; elsewhere the
    // SSE2 level is tested alone.
    if (simd_use_wide_kernels(true))
        levels.push_back(true);
    for (bool wide : levels)
    {
        SCOPED_TRACE(wide ? "wide kernels" : "SSE2 kernels");
        ASSERT_EQ(simd_use_wide_kernels(wide), wide);
        Row start, dst;
        FillDestinations(start.pixels);
        // Every source value against every destination value at these alphas.
        long mismatches = 0;
        for (uint32_t a : alphas)
        {
            for (uint32_t s = 0; s < 256; s++)
            {
                alignas(16) uint32_t src[256];
                for (uint32_t i = 0; i < 256; i++)
                    src[i] = (a << 24) | (((s * 3) & 255) << 16) | ((255 - s) << 8) | s;
                std::memcpy(dst.pixels, start.pixels, 1024);
                simd_alpha_blend_scanline_alpha(src, dst.pixels, 256);
                uint8_t coverage[256];
                std::memset(coverage, static_cast<int>(a), sizeof(coverage));
                // s ^ a takes all 256 values as s runs, so each of the five coverages meets every
                // colour alpha.
                const uint32_t colour =
                    ((s ^ a) << 24) | (s << 16) | ((s * 7 & 255) << 8) | (255 - s);
                Row covered;
                std::memcpy(covered.pixels, start.pixels, 1024);
                simd_alpha_blend_pixelmap_scanline_alpha(coverage, covered.pixels, 256, colour);
                for (int i = 0; i < 256; i++)
                {
                    if (dst.pixels[i] != RefBlend(src[i], start.pixels[i]) && mismatches++ < 5)
                        ADD_FAILURE() << "blend " << Hex(src[i]) << " over " << Hex(start.pixels[i])
                                      << " gave " << Hex(dst.pixels[i]);
                    if (covered.pixels[i] != RefCoverage(coverage[i], start.pixels[i], colour) &&
                        mismatches++ < 5)
                        ADD_FAILURE() << "coverage " << int(a) << " of " << Hex(colour) << " over "
                                      << Hex(start.pixels[i]) << " gave " << Hex(covered.pixels[i]);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Runs of 0 to 40 pixels from eight starting pixels, the alphas and
        // coverages in random stretches, so that some steps are all 255,
        // some all 0 and some mixed; the pixels around the run stay as they were.
        std::mt19937 random(56);
        for (int round = 0; round < 3000; round++)
        {
            // Eight consecutive starts of 4 bytes cover each pixel position within 32 bytes, the
            // width of an AVX2 register.
            const int offset = round % 8;
            const int count = static_cast<int>(random() % 41);
            Row src;
            uint8_t coverage[48];
            uint32_t alpha = alphas[random() % 5];
            for (int i = 0; i < 48; i++)
            {
                if (random() % 6 == 0)
                    alpha = alphas[random() % 5];
                src.pixels[i] = (alpha << 24) | (random() & 0x00FFFFFFu);
                // With alpha 254 the first nine pixels take index 254 % 5 = 4, coverage 255, and
                // the next nine index 0, coverage 0. Nine is one more than a step of eight, so the
                // changes drift across the steps.
                coverage[i] = static_cast<uint8_t>(alphas[(alpha + i / 9) % 5]);
            }
            Row before;
            for (uint32_t& p : before.pixels)
                p = random();
            const uint32_t colour = (alphas[random() % 5] << 24) | (random() & 0x00FFFFFFu);
            Row blended = before, covered = before;
            simd_alpha_blend_scanline_alpha(src.pixels, blended.pixels + 8 + offset, count);
            simd_alpha_blend_pixelmap_scanline_alpha(coverage, covered.pixels + 8 + offset, count,
                                                     colour);
            for (int i = 0; i < 264; i++)
            {
                const int k = i - 8 - offset;
                // k is negative left of the run. The conditionals below read the source and
                // coverage only when inside holds.
                const bool inside = k >= 0 && k < count;
                const uint32_t d = before.pixels[i];
                ASSERT_EQ(Hex(blended.pixels[i]), Hex(inside ? RefBlend(src.pixels[k], d) : d))
                    << "blend, count " << count << " offset " << offset << " pixel " << i;
                ASSERT_EQ(Hex(covered.pixels[i]),
                          Hex(inside ? RefCoverage(coverage[k], d, colour) : d))
                    << "coverage, count " << count << " offset " << offset << " pixel " << i;
            }
        }
        // The image forms: 12 rows of 30 in a bitmap 40 wide, each row's span
        // and the column limits random; nothing outside them changes.
        for (int round = 0; round < 300; round++)
        {
            constexpr int kRows = 12, kWidth = 30, kStride = 40;
            std::vector<uint32_t> image(kRows * kWidth), before(kRows * kStride);
            std::vector<uint8_t> cover(kRows * kWidth);
            for (size_t i = 0; i < image.size(); i++)
            {
                image[i] = (alphas[random() % 5] << 24) | (random() & 0x00FFFFFFu);
                cover[i] = static_cast<uint8_t>(i % 7 == 0 ? 0 : alphas[random() % 5]);
            }
            for (uint32_t& p : before)
                p = random();
            int first[kRows], end[kRows];
            for (int y = 0; y < kRows; y++)
            {
                first[y] = static_cast<int>(random() % 20);
                // end lies between first - 2 and first + 11, so some spans are empty or end before
                // they start and must draw nothing. The largest end is 19 + 11 = 30, the image
                // width.
                end[y] = first[y] + static_cast<int>(random() % 14) - 2;
            }
            // high is at most 7 + 23 = 30 and sometimes equals low, which leaves no columns at
            // all.
            const int low = static_cast<int>(random() % 8),
                      high = low + static_cast<int>(random() % 24);
            const int columns = high - low;
            const uint32_t colour = (alphas[random() % 5] << 24) | (random() & 0x00FFFFFFu);
            std::vector<uint32_t> spans(before), rows(before);
            // The source pointer already stands at column low, while first, end, low and high stay
            // in image columns. Column low lands on bitmap column 3, and at most 23 columns reach
            // to column 25 of 40, which leaves guard pixels on both sides.
            simd_alpha_blend_spans(image.data() + low, kWidth, spans.data() + 3, kStride, kRows,
                                   first, end, low, high);
            simd_alpha_blend_pixelmap_rows(cover.data() + low, kWidth, rows.data() + 3, kStride,
                                           columns, kRows, colour);
            for (int y = 0; y < kRows; y++)
                for (int x = 0; x < kStride; x++)
                {
                    const size_t i = size_t(y) * kStride + size_t(x);
                    const int c = x - 3 + low; // the image column over this pixel
                    // The span is clipped to the limits: first 5, end 12, low 7 and high 20 draw
                    // image columns 7 to 11, which are bitmap columns 3 to 7.
                    const bool inSpan = c >= std::max(first[y], low) && c < std::min(end[y], high);
                    const bool inRows = c >= low && c < high;
                    // For a negative c this unsigned index wraps, so it may be used only where
                    // inSpan or inRows holds.
                    const size_t k = size_t(y) * kWidth + size_t(c);
                    ASSERT_EQ(Hex(spans[i]),
                              Hex(inSpan ? RefBlend(image[k], before[i]) : before[i]))
                        << "spans, round " << round << " row " << y << " column " << x;
                    ASSERT_EQ(Hex(rows[i]),
                              Hex(inRows ? RefCoverage(cover[k], before[i], colour) : before[i]))
                        << "coverage rows, round " << round << " row " << y << " column " << x;
                }
        }
    }
}
