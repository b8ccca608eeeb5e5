#pragma once
// Scanline kernels: the innermost loops of all drawing. Each fills, blends
// or copies one run of 32-bit 0xAARRGGBB pixels (bytes blue, green, red,
// alpha) starting at the given pixel; a count of 0 or less does nothing.
// Any thread may call; they allocate nothing and take no lock.
//
// Blending moves every channel, alpha included, by
//     d + floor((s - d) * f / 256)
// for an 8-bit weight f, so full weight 255 stops one short going up
// (255 over 0 gives 254) and reaches 0 going down. The alpha channel moves
// toward the source's alpha value; it is not Porter-Duff "over".
#include <cstdint>

// Every pixel becomes colour, alpha included.
void simd_fill_scanline_opaque(uint32_t* row, int count, uint32_t colour);
// Blends (colour's blue, green, red, 255) in with the colour's alpha as weight.
void simd_fill_scanline_alpha(uint32_t* row, int count, uint32_t colour);
void simd_fill_pixel_alpha(uint32_t* pixel, uint32_t colour);
// Sets only the alpha byte to colour >> 24.
void simd_fill_scanline_alpha_only(uint32_t* row, int count, uint32_t colour);
// count x 4 bytes; source first.
void simd_copy_scanline(const uint32_t* source, uint32_t* destination, int count);
// Each source pixel over its destination pixel, weighted by its own alpha.
void simd_alpha_blend_scanline_alpha(const uint32_t* source, uint32_t* destination, int count);
// As above with weight (((A x global) mod 65536) >> 1) / 32768; global 256
// equals the plain blend, callers pass 0..255.
void simd_alpha_blend_scanline_alpha_global_alpha(const uint32_t* source, uint32_t* destination,
                                                  int count, int global);
// For each coverage byte c: e = (c x A) >> 8 with A the colour's alpha;
// blends (blue, green, red, A | e) in with weight e.
void simd_alpha_blend_pixelmap_scanline_alpha(const uint8_t* coverage, uint32_t* destination,
                                              int count, uint32_t colour);
// Row y (0 <= y < rows) blends, as simd_alpha_blend_scanline_alpha, the
// columns [max(first[y], low), min(end[y], high)) of source row y onto the
// same columns of destination row y. Both pointers are at column low of
// row 0; strides are in pixels.
void simd_alpha_blend_spans(const uint32_t* source, int sourceStride, uint32_t* destination,
                            int destinationStride, int rows, const int* first, const int* end,
                            int low, int high);
// simd_alpha_blend_pixelmap_scanline_alpha over rows of columns pixels;
// strides in bytes of coverage and in pixels.
void simd_alpha_blend_pixelmap_rows(const uint8_t* coverage, int coverageStride,
                                    uint32_t* destination, int destinationStride, int columns,
                                    int rows, uint32_t colour);
// For tests: false runs the SSE2 kernels; true the widest this processor
// has, the default. Returns whether the wide ones now run.
bool simd_use_wide_kernels(bool wide);
// Scalar coverage blend on channel pairs, weighted by the coverage alone;
// moves the destination alpha toward the colour's alpha. Not used by the
// drawing paths.
void scalar_alpha_blend_pixelmap_scanline(const uint8_t* coverage, uint32_t* destination, int count,
                                          uint32_t colour);
