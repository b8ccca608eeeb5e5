#include "ScanlineRenderersSIMD.h"

#include <emmintrin.h>

#include <cstring>

// SSE2 only: it is the x86-64 baseline, so there is no run-time dispatch.
//
// Every blend works on 16-bit lanes, two pixels per register. With
// diff = s - d (in -255..255) and a weight term w = f x 128 (at most 32640),
// the upper half of the signed product 2 x diff x w is
// (diff x f x 256) >> 16 = floor(diff x f / 256), exactly the blend step,
// with no division and no branch per pixel.

namespace
{

uintptr_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Two pixels (or one in the low half) from a 64-bit load, bytes to words.
__m128i Widen(__m128i packed, __m128i zero)
{
    return _mm_unpacklo_epi8(packed, zero);
}

// d + floor((s - d) x weight / 65536 x 2), packed back to bytes with unsigned
// saturation. weight holds f x 128 for an 8-bit f, or W for the global blend.
__m128i Moved(__m128i s, __m128i d, __m128i weight)
{
    __m128i diff = _mm_sub_epi16(s, d);
    diff = _mm_add_epi16(diff, diff);
    return _mm_add_epi16(d, _mm_mulhi_epi16(diff, weight));
}

__m128i Blend(__m128i s, __m128i d, __m128i weight, __m128i zero)
{
    return _mm_packus_epi16(Moved(s, d, weight), zero);
}

uint32_t LoadPixel(const uint32_t* p)
{
    return *p;
}

__m128i LoadOne(const uint32_t* p)
{
    return _mm_cvtsi32_si128(static_cast<int>(LoadPixel(p)));
}

void StoreOne(uint32_t* p, __m128i v)
{
    *p = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

__m128i LoadTwo(const uint32_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

void StoreTwo(uint32_t* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Each pixel's alpha word copied into its four lanes.
__m128i BroadcastAlpha(__m128i wide)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, 0xFF), 0xFF);
}

// The per-pixel blend on one register of one or two pixels.
__m128i BlendBySourceAlpha(__m128i src, __m128i dst, __m128i zero)
{
    const __m128i s = Widen(src, zero);
    const __m128i weight = _mm_slli_epi16(BroadcastAlpha(s), 7);
    return Blend(s, Widen(dst, zero), weight, zero);
}

// The same blend on four pixels from 128-bit loads, two in each half.
__m128i BlendFourBySourceAlpha(__m128i src, __m128i dst, __m128i zero)
{
    const __m128i sLow = _mm_unpacklo_epi8(src, zero);
    const __m128i sHigh = _mm_unpackhi_epi8(src, zero);
    const __m128i low = Moved(sLow, _mm_unpacklo_epi8(dst, zero),
                              _mm_slli_epi16(BroadcastAlpha(sLow), 7));
    const __m128i high = Moved(sHigh, _mm_unpackhi_epi8(dst, zero),
                               _mm_slli_epi16(BroadcastAlpha(sHigh), 7));
    return _mm_packus_epi16(low, high);
}

// Weight term ((A x g) mod 65536) >> 1: the low half of the 16-bit product,
// shifted without sign.
__m128i BlendByGlobal(__m128i src, __m128i dst, __m128i global, __m128i zero)
{
    const __m128i s = Widen(src, zero);
    const __m128i weight = _mm_srli_epi16(_mm_mullo_epi16(BroadcastAlpha(s), global), 1);
    return Blend(s, Widen(dst, zero), weight, zero);
}

// Coverage blend of one or two pixels; cover holds the coverage bytes c0
// (and c1) in its low 16-bit lanes. colour16 is the colour in words with
// its alpha A in the alpha lanes, alpha16 is A in every lane and alphaLanes
// masks the alpha lanes.
// The blended words, before packing; dst16 is the destination in words.
__m128i CoverageMoved(__m128i cover, __m128i dst16, __m128i colour16, __m128i alpha16,
                      __m128i alphaLanes)
{
    cover = _mm_unpacklo_epi16(cover, cover);
    cover = _mm_unpacklo_epi32(cover, cover);
    // c x A is at most 65025, so the unsigned shift gives (c x A) >> 8.
    const __m128i e = _mm_srli_epi16(_mm_mullo_epi16(cover, alpha16), 8);
    const __m128i s = _mm_or_si128(colour16, _mm_and_si128(e, alphaLanes));
    return Moved(s, dst16, _mm_slli_epi16(e, 7));
}

__m128i BlendCoverage(__m128i cover, __m128i dst, __m128i colour16, __m128i alpha16,
                      __m128i alphaLanes, __m128i zero)
{
    return _mm_packus_epi16(CoverageMoved(cover, Widen(dst, zero), colour16, alpha16, alphaLanes),
                            zero);
}

} // namespace

void simd_fill_scanline_opaque(uint32_t* row, int count, uint32_t colour)
{
    if (count <= 0)
        return;
    while (count > 0 && (Address(row) & 15) != 0)
    {
        *row++ = colour;
        count--;
    }
    const __m128i v = _mm_set1_epi32(static_cast<int>(colour));
    while (count >= 16)
    {
        __m128i* p = reinterpret_cast<__m128i*>(row);
        _mm_store_si128(p, v);
        _mm_store_si128(p + 1, v);
        _mm_store_si128(p + 2, v);
        _mm_store_si128(p + 3, v);
        row += 16;
        count -= 16;
    }
    while (count >= 4)
    {
        _mm_store_si128(reinterpret_cast<__m128i*>(row), v);
        row += 4;
        count -= 4;
    }
    while (count > 0)
    {
        *row++ = colour;
        count--;
    }
}

void simd_fill_pixel_alpha(uint32_t* pixel, uint32_t colour)
{
    simd_fill_scanline_alpha(pixel, 1, colour);
}

void simd_fill_scanline_alpha(uint32_t* row, int count, uint32_t colour)
{
    if (count <= 0)
        return;
    static const __m128i zero = _mm_setzero_si128();
    static const __m128i alphaFull = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Source (blue, green, red, 255) twice, in words; weight = colour alpha.
    const __m128i src =
        Widen(_mm_or_si128(_mm_set1_epi32(static_cast<int>(colour)), alphaFull), zero);
    const __m128i weight = _mm_set1_epi16(static_cast<short>((colour >> 24) << 7));
    if (count == 1)
    {
        StoreOne(row, Blend(src, Widen(LoadOne(row), zero), weight, zero));
        return;
    }
    if ((Address(row) & 7) != 0)
    {
        StoreOne(row, Blend(src, Widen(LoadOne(row), zero), weight, zero));
        row++;
        count--;
    }
    while (count >= 2)
    {
        StoreTwo(row, Blend(src, Widen(LoadTwo(row), zero), weight, zero));
        row += 2;
        count -= 2;
    }
    if (count > 0)
        StoreOne(row, Blend(src, Widen(LoadOne(row), zero), weight, zero));
}

void simd_fill_scanline_alpha_only(uint32_t* row, int count, uint32_t colour)
{
    if (count <= 0)
        return;
    const uint8_t alpha = static_cast<uint8_t>(colour >> 24);
    uint8_t* p = reinterpret_cast<uint8_t*>(row) + 3;
    for (int i = count % 8; i > 0; i--, p += 4)
        *p = alpha;
    for (int i = count / 8; i > 0; i--, p += 32)
    {
        p[0] = alpha;
        p[4] = alpha;
        p[8] = alpha;
        p[12] = alpha;
        p[16] = alpha;
        p[20] = alpha;
        p[24] = alpha;
        p[28] = alpha;
    }
}

void simd_copy_scanline(const uint32_t* source, uint32_t* destination, int count)
{
    if (count <= 0)
        return;
    // Scrolling copies within one bitmap, so the runs may overlap.
    std::memmove(destination, source, static_cast<size_t>(count) * 4);
}

void simd_alpha_blend_scanline_alpha(const uint32_t* source, uint32_t* destination, int count)
{
    if (count <= 0)
        return;
    const __m128i zero = _mm_setzero_si128();
    if ((Address(destination) & 7) != 0)
    {
        StoreOne(destination, BlendBySourceAlpha(LoadOne(source), LoadOne(destination), zero));
        source++;
        destination++;
        count--;
    }
    for (; count >= 4; source += 4, destination += 4, count -= 4)
    {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination),
                         BlendFourBySourceAlpha(src, dst, zero));
    }
    while (count >= 2)
    {
        StoreTwo(destination, BlendBySourceAlpha(LoadTwo(source), LoadTwo(destination), zero));
        source += 2;
        destination += 2;
        count -= 2;
    }
    if (count > 0)
        StoreOne(destination, BlendBySourceAlpha(LoadOne(source), LoadOne(destination), zero));
}

void simd_alpha_blend_scanline_alpha_global_alpha(const uint32_t* source, uint32_t* destination,
                                                  int count, int global)
{
    if (count <= 0)
        return;
    const __m128i zero = _mm_setzero_si128();
    // Only the low 16 bits of g reach (A x g) mod 65536.
    const __m128i g = _mm_set1_epi16(static_cast<short>(static_cast<uint32_t>(global) & 0xFFFF));
    if ((Address(destination) & 7) != 0)
    {
        StoreOne(destination, BlendByGlobal(LoadOne(source), LoadOne(destination), g, zero));
        source++;
        destination++;
        count--;
    }
    while (count >= 2)
    {
        StoreTwo(destination, BlendByGlobal(LoadTwo(source), LoadTwo(destination), g, zero));
        source += 2;
        destination += 2;
        count -= 2;
    }
    if (count > 0)
        StoreOne(destination, BlendByGlobal(LoadOne(source), LoadOne(destination), g, zero));
}

void simd_alpha_blend_pixelmap_scanline_alpha(const uint8_t* coverage, uint32_t* destination,
                                              int count, uint32_t colour)
{
    if (count <= 0)
        return;
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour16 = Widen(_mm_set1_epi32(static_cast<int>(colour)), zero);
    const __m128i alpha16 = _mm_set1_epi16(static_cast<short>(colour >> 24));
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    if ((Address(destination) & 7) != 0)
    {
        StoreOne(destination, BlendCoverage(_mm_cvtsi32_si128(coverage[0]), LoadOne(destination),
                                            colour16, alpha16, alphaLanes, zero));
        coverage++;
        destination++;
        count--;
    }
    // Four pixels per step; a coverage of 0 leaves a pixel as it was, so
    // four of them (the margins of most glyphs) are skipped.
    for (; count >= 4; coverage += 4, destination += 4, count -= 4)
    {
        uint32_t four;
        std::memcpy(&four, coverage, 4);
        if (four == 0)
            continue;
        // c0..c3 in the low four words; c2 and c3 shifted down for the upper pair.
        const __m128i cover = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination));
        const __m128i low = CoverageMoved(cover, _mm_unpacklo_epi8(dst, zero), colour16, alpha16,
                                          alphaLanes);
        const __m128i high = CoverageMoved(_mm_srli_si128(cover, 4), _mm_unpackhi_epi8(dst, zero),
                                           colour16, alpha16, alphaLanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_packus_epi16(low, high));
    }
    while (count >= 2)
    {
        const int pair = coverage[0] | (coverage[1] << 16);
        StoreTwo(destination, BlendCoverage(_mm_cvtsi32_si128(pair), LoadTwo(destination), colour16,
                                            alpha16, alphaLanes, zero));
        coverage += 2;
        destination += 2;
        count -= 2;
    }
    if (count > 0)
        StoreOne(destination, BlendCoverage(_mm_cvtsi32_si128(coverage[0]), LoadOne(destination),
                                            colour16, alpha16, alphaLanes, zero));
}

namespace
{

// Blue/red and green/alpha as pairs of 16-bit halves; the unsigned wrap of
// the subtraction is undone by the masks.
uint32_t CoveragePixel(uint32_t pixel, uint32_t c, uint32_t colour)
{
    const uint32_t pair1 = pixel & 0x00FF00FF;
    const uint32_t pair2 = (pixel >> 8) & 0x00FF00FF;
    const uint32_t new1 = (pair1 + ((((colour & 0x00FF00FF) - pair1) * c) >> 8)) & 0x00FF00FF;
    const uint32_t new2 = (c * (((colour >> 8) & 0x00FF00FF) - pair2) + pair2 * 256) & 0xFF00FF00;
    return new1 | new2;
}

} // namespace

void scalar_alpha_blend_pixelmap_scanline(const uint8_t* coverage, uint32_t* destination, int count,
                                          uint32_t colour)
{
    if (count <= 0)
        return;
    const uintptr_t coverStart = Address(coverage);
    const uintptr_t coverEnd = coverStart + static_cast<uintptr_t>(count);
    const uintptr_t destStart = Address(destination);
    const uintptr_t destEnd = destStart + static_cast<uintptr_t>(count) * 4;
    const bool apart = coverEnd <= destStart || destEnd <= coverStart;
    int i = 0;
    if (apart)
    {
        for (; i + 4 <= count; i += 4)
        {
            const uint32_t c0 = coverage[i], c1 = coverage[i + 1];
            const uint32_t c2 = coverage[i + 2], c3 = coverage[i + 3];
            destination[i] = CoveragePixel(destination[i], c0, colour);
            destination[i + 1] = CoveragePixel(destination[i + 1], c1, colour);
            destination[i + 2] = CoveragePixel(destination[i + 2], c2, colour);
            destination[i + 3] = CoveragePixel(destination[i + 3], c3, colour);
        }
    }
    for (; i < count; i++)
        destination[i] = CoveragePixel(destination[i], coverage[i], colour);
}
