#include "ScanlineRenderersSIMD.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

// SSE2 is the x86-64 baseline. The two blends the drawing spends most time
// in also have AVX2 versions, eight pixels per step, picked at run time.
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
    const __m128i low =
        Moved(sLow, _mm_unpacklo_epi8(dst, zero), _mm_slli_epi16(BroadcastAlpha(sLow), 7));
    const __m128i high =
        Moved(sHigh, _mm_unpackhi_epi8(dst, zero), _mm_slli_epi16(BroadcastAlpha(sHigh), 7));
    return _mm_packus_epi16(low, high);
}

// The last one to three pixels of a source-alpha blend: two, then one.
void BlendLastBySourceAlpha(const uint32_t* source, uint32_t* destination, int count, __m128i zero)
{
    if (count >= 2)
    {
        StoreTwo(destination, BlendBySourceAlpha(LoadTwo(source), LoadTwo(destination), zero));
        source += 2;
        destination += 2;
        count -= 2;
    }
    if (count > 0)
        StoreOne(destination, BlendBySourceAlpha(LoadOne(source), LoadOne(destination), zero));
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

// The blend with full weight 255 is s - 1 where s > d and s elsewhere, per
// byte: floor((s - d) x 255 / 256) is s - d - 1 for s > d and s - d for
// s <= d. So min(s, max(d, s - 1)), with s - 1 saturating at 0.
__m128i Opaque(__m128i src, __m128i dst, __m128i one)
{
    return _mm_min_epu8(src, _mm_max_epu8(dst, _mm_subs_epu8(src, one)));
}

#define AVX2_KERNEL __attribute__((target("avx2")))

AVX2_KERNEL __m256i MovedAvx2(__m256i s, __m256i d, __m256i weight)
{
    __m256i diff = _mm256_sub_epi16(s, d);
    diff = _mm256_add_epi16(diff, diff);
    return _mm256_add_epi16(d, _mm256_mulhi_epi16(diff, weight));
}

AVX2_KERNEL __m256i BroadcastAlphaAvx2(__m256i wide)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(wide, 0xFF), 0xFF);
}

// Eight pixels; the unpacks and the pack work within each 128-bit half, so
// the pixels come back in order.
AVX2_KERNEL __m256i BlendEightBySourceAlpha(__m256i src, __m256i dst)
{
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    if (_mm256_testz_si256(src, alphaBytes))
        return dst;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(src, alphaBytes), alphaBytes)) ==
        -1)
        return _mm256_min_epu8(src,
                               _mm256_max_epu8(dst, _mm256_subs_epu8(src, _mm256_set1_epi8(1))));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sLow = _mm256_unpacklo_epi8(src, zero);
    const __m256i sHigh = _mm256_unpackhi_epi8(src, zero);
    const __m256i low = MovedAvx2(sLow, _mm256_unpacklo_epi8(dst, zero),
                                  _mm256_slli_epi16(BroadcastAlphaAvx2(sLow), 7));
    const __m256i high = MovedAvx2(sHigh, _mm256_unpackhi_epi8(dst, zero),
                                   _mm256_slli_epi16(BroadcastAlphaAvx2(sHigh), 7));
    return _mm256_packus_epi16(low, high);
}

AVX2_KERNEL inline void BlendBySourceAlphaAvx2(const uint32_t* source, uint32_t* destination,
                                               int count)
{
    for (; count >= 8; source += 8, destination += 8, count -= 8)
    {
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination),
                            BlendEightBySourceAlpha(src, dst));
    }
    // The last 1 to 7 pixels four, two and one at a time: a masked store
    // costs more than these on some processors.
    const __m128i zero = _mm_setzero_si128();
    if (count >= 4)
    {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination),
                         BlendFourBySourceAlpha(src, dst, zero));
        source += 4;
        destination += 4;
        count -= 4;
    }
    BlendLastBySourceAlpha(source, destination, count, zero);
}

// The coverage blend of four pixels in words; cover holds each pixel's
// coverage in its four lanes.
AVX2_KERNEL __m256i CoverageMovedAvx2(__m256i cover, __m256i dst16, __m256i colour16,
                                      __m256i alpha16, __m256i alphaLanes)
{
    const __m256i e = _mm256_srli_epi16(_mm256_mullo_epi16(cover, alpha16), 8);
    const __m256i s = _mm256_or_si256(colour16, _mm256_and_si256(e, alphaLanes));
    return MovedAvx2(s, dst16, _mm256_slli_epi16(e, 7));
}

AVX2_KERNEL inline void CoverageAvx2(const uint8_t* coverage, uint32_t* destination, int count,
                                     uint32_t colour)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i colour16 =
        _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(colour)), zero);
    const __m256i alpha16 = _mm256_set1_epi16(static_cast<short>(colour >> 24));
    const __m256i alphaLanes = _mm256_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    // Coverage bytes spread to the words of the unpacked pixels: pixels 0, 1
    // and 4, 5 for the low unpack, 2, 3 and 6, 7 for the high one (-1 makes 0).
    const __m256i lowPick =
        _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 4, -1, 4, -1, 4,
                         -1, 4, -1, 5, -1, 5, -1, 5, -1, 5, -1);
    const __m256i highPick =
        _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1, 6, -1, 6, -1, 6,
                         -1, 6, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    for (; count >= 8; coverage += 8, destination += 8, count -= 8)
    {
        uint64_t eight;
        std::memcpy(&eight, coverage, 8);
        // A coverage of 0 leaves a pixel as it was: the margins of most glyphs.
        if (eight == 0)
            continue;
        const __m256i cover = _mm256_set1_epi64x(static_cast<long long>(eight));
        const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination));
        const __m256i low =
            CoverageMovedAvx2(_mm256_shuffle_epi8(cover, lowPick), _mm256_unpacklo_epi8(dst, zero),
                              colour16, alpha16, alphaLanes);
        const __m256i high =
            CoverageMovedAvx2(_mm256_shuffle_epi8(cover, highPick), _mm256_unpackhi_epi8(dst, zero),
                              colour16, alpha16, alphaLanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination),
                            _mm256_packus_epi16(low, high));
    }
    if (count <= 0)
        return;
    // The last 1 to 7 pixels four, two and one at a time: a masked store
    // costs more than these on some processors.
    const __m128i zero4 = _mm_setzero_si128();
    const __m128i colour4 = _mm256_castsi256_si128(colour16);
    const __m128i alpha4 = _mm256_castsi256_si128(alpha16);
    const __m128i lanes4 = _mm256_castsi256_si128(alphaLanes);
    if (count >= 4)
    {
        uint32_t four;
        std::memcpy(&four, coverage, 4);
        if (four != 0)
        {
            const __m128i cover =
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero4);
            const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination));
            const __m128i low =
                CoverageMoved(cover, _mm_unpacklo_epi8(dst, zero4), colour4, alpha4, lanes4);
            const __m128i high = CoverageMoved(
                _mm_srli_si128(cover, 4), _mm_unpackhi_epi8(dst, zero4), colour4, alpha4, lanes4);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_packus_epi16(low, high));
        }
        coverage += 4;
        destination += 4;
        count -= 4;
    }
    if (count >= 2)
    {
        const int pair = coverage[0] | (coverage[1] << 16);
        if (pair != 0)
            StoreTwo(destination, BlendCoverage(_mm_cvtsi32_si128(pair), LoadTwo(destination),
                                                colour4, alpha4, lanes4, zero4));
        coverage += 2;
        destination += 2;
        count -= 2;
    }
    if (count > 0 && coverage[0] != 0)
        StoreOne(destination, BlendCoverage(_mm_cvtsi32_si128(coverage[0]), LoadOne(destination),
                                            colour4, alpha4, lanes4, zero4));
}

// One call per image: the constants and the processor check once.
AVX2_KERNEL void BlendSpansAvx2(const uint32_t* source, int sourceStride, uint32_t* destination,
                                int destinationStride, int rows, const int* first, const int* end,
                                int low, int high)
{
    for (int y = 0; y < rows; y++)
    {
        const int a = std::max(first[y], low), e = std::min(end[y], high);
        if (e > a)
            BlendBySourceAlphaAvx2(source + ptrdiff_t(y) * sourceStride + (a - low),
                                   destination + ptrdiff_t(y) * destinationStride + (a - low),
                                   e - a);
    }
}

AVX2_KERNEL void CoverageRowsAvx2(const uint8_t* coverage, int coverageStride,
                                  uint32_t* destination, int destinationStride, int columns,
                                  int rows, uint32_t colour)
{
    for (int y = 0; y < rows; y++)
        CoverageAvx2(coverage + ptrdiff_t(y) * coverageStride,
                     destination + ptrdiff_t(y) * destinationStride, columns, colour);
}

// -1 until the first kernel call asks the processor.
std::atomic<int> wideKernels{-1};

bool ProcessorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

bool WideKernels()
{
    int wide = wideKernels.load(std::memory_order_relaxed);
    if (wide < 0)
    {
        wide = ProcessorHasAvx2() ? 1 : 0;
        wideKernels.store(wide, std::memory_order_relaxed);
    }
    return wide == 1;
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

namespace
{

void BlendBySourceAlphaSse2(const uint32_t* source, uint32_t* destination, int count)
{
    const __m128i zero = _mm_setzero_si128();
    if ((Address(destination) & 7) != 0)
    {
        StoreOne(destination, BlendBySourceAlpha(LoadOne(source), LoadOne(destination), zero));
        source++;
        destination++;
        count--;
    }
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i one = _mm_set1_epi8(1);
    for (; count >= 4; source += 4, destination += 4, count -= 4)
    {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination));
        const __m128i alpha = _mm_and_si128(src, alphaBytes);
        __m128i out;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaBytes)) == 0xFFFF)
            out = Opaque(src, dst, one);
        else
            out = BlendFourBySourceAlpha(src, dst, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), out);
    }
    BlendLastBySourceAlpha(source, destination, count, zero);
}

} // namespace

void simd_alpha_blend_scanline_alpha(const uint32_t* source, uint32_t* destination, int count)
{
    if (count <= 0)
        return;
    if (WideKernels())
        BlendBySourceAlphaAvx2(source, destination, count);
    else
        BlendBySourceAlphaSse2(source, destination, count);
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

namespace
{

void CoverageSse2(const uint8_t* coverage, uint32_t* destination, int count, uint32_t colour)
{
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
        const __m128i low =
            CoverageMoved(cover, _mm_unpacklo_epi8(dst, zero), colour16, alpha16, alphaLanes);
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

} // namespace

void simd_alpha_blend_pixelmap_scanline_alpha(const uint8_t* coverage, uint32_t* destination,
                                              int count, uint32_t colour)
{
    if (count <= 0)
        return;
    if (WideKernels())
        CoverageAvx2(coverage, destination, count, colour);
    else
        CoverageSse2(coverage, destination, count, colour);
}

void simd_alpha_blend_spans(const uint32_t* source, int sourceStride, uint32_t* destination,
                            int destinationStride, int rows, const int* first, const int* end,
                            int low, int high)
{
    if (WideKernels())
        BlendSpansAvx2(source, sourceStride, destination, destinationStride, rows, first, end, low,
                       high);
    else
        for (int y = 0; y < rows; y++)
        {
            const int a = std::max(first[y], low), e = std::min(end[y], high);
            if (e > a)
                BlendBySourceAlphaSse2(source + ptrdiff_t(y) * sourceStride + (a - low),
                                       destination + ptrdiff_t(y) * destinationStride + (a - low),
                                       e - a);
        }
}

void simd_alpha_blend_pixelmap_rows(const uint8_t* coverage, int coverageStride,
                                    uint32_t* destination, int destinationStride, int columns,
                                    int rows, uint32_t colour)
{
    if (columns <= 0)
        return;
    if (WideKernels())
        CoverageRowsAvx2(coverage, coverageStride, destination, destinationStride, columns, rows,
                         colour);
    else
        for (int y = 0; y < rows; y++)
            CoverageSse2(coverage + ptrdiff_t(y) * coverageStride,
                         destination + ptrdiff_t(y) * destinationStride, columns, colour);
}

bool simd_use_wide_kernels(bool wide)
{
    const bool on = wide && ProcessorHasAvx2();
    wideKernels.store(on ? 1 : 0, std::memory_order_relaxed);
    return on;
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
