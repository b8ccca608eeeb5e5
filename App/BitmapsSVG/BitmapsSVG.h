#pragma once
// The icon set: every icon of the interface is an SVG template compiled into
// the program, known by a four-character code, rendered on demand at any size
// and colour and kept in a process-wide cache. The same unit holds a small
// run-length codec.
#include "PPoint.h"

#include <cstddef>
#include <cstdint>

class PBuffer;
class PBufferWindow;

// Which values fill a template's printf placeholders, in which order.
enum SVGParameterOrder : int
{
    kSVGColorHeightWidth = 0,      // red, green, blue, height, width
    kSVGHeightWidth = 1,           // height, width
    kSVGWidthHeight = 2,           // width, height
    kSVGWidthHeightColor = 3,      // width, height, red, green, blue
    kSVGWidthHeightColorColor = 4, // width, height, then the colour twice (fill, stroke)
};

struct svg_icon_row
{
    uint32_t iconCode;
    // Points into one of the artwork tables (constant-initialised, so the
    // table is usable from any static constructor).
    const char* const* svgTemplate;
    SVGParameterOrder order;
};

constexpr int kSVGIconCount = 333;
extern const svg_icon_row kSVGIconTable[kSVGIconCount];
// The artwork: rows 0 to 166 and 167 to 332 of the table.
extern const char* const kSVGIconArtA[167];
extern const char* const kSVGIconArtB[166];

// The icon as a bitmap of width x height pixels (a width of 0 takes the
// height), or null for a code not in the table. The bitmap belongs to the
// cache and lives until FreeSVGImageCache; callers never delete or change it.
PBufferWindow* GetCachedSVGImage(unsigned iconCode, unsigned colour, int height, int width);

// The same icon drawn alpha-blended into target at the point; false for a
// code not in the table. Icons only drawn this way are kept in the bounded
// part of the cache (the bounds below), least recently used going first, so
// texts that name icons at many sizes and colours cannot grow the cache.
// An icon larger than the whole bound is drawn and not kept.
bool DrawCachedSVGImage(unsigned iconCode, unsigned colour, int height, int width,
                        PBufferWindow& target, PPoint topLeft);
constexpr int kMaxDrawnSVGImages = 512;
constexpr size_t kMaxDrawnSVGImageBytes = size_t(16) << 20;

// Deletes the cache with every bitmap it handed out; the next request starts
// a new one. Only when nothing draws or holds an icon any more: the plug-in
// calls it from the module's last exit.
void FreeSVGImageCache();

// Formats and rasterises one template into a new bitmap owned by the caller.
// Without the SVG library the bitmap has no pixels and SVGLibraryError says
// what is missing.
PBufferWindow* RenderSVGImage(char const* svgTemplate, SVGParameterOrder order, int height,
                              int width, unsigned colour);
// Null once the SVG library is loaded (this loads it), else what it needs.
const char* SVGLibraryError();

// Install the icon set as the kits' icon provider and drawer (see
// PIconProvider.h).
void InstallSVGIcons();

// Whether a template's printf conversions are exactly those its order passes
// ("%02X" for each colour byte, "%d" for each length, in the order's
// sequence; "%%" may appear anywhere). RenderSVGImage refuses any other
// template, so formatting never reads a value the order does not pass.
bool SVGTemplateMatchesOrder(char const* svgTemplate, SVGParameterOrder order);

// How many records the icon cache holds (any thread may ask).
int CountCachedSVGImages();

struct SVGCacheUsage
{
    // All records, the kept ones included.
    int records = 0;
    // The drawn-only records and their pixel bytes: within the bounds.
    int drawnRecords = 0;
    size_t drawnBytes = 0;
};
SVGCacheUsage GetSVGCacheUsage();
// Replaces the bounds of the drawn-only records (tests, tight hosts) and
// evicts down to them at once.
void SetSVGCacheBounds(int drawnRecords, size_t drawnBytes);

// Empty the buffer, then append the encoded or decoded bytes; a length of 0
// or less leaves the buffer empty.
void RLECompress(unsigned char* data, int length, PBuffer& out);
void RLEDecompress(unsigned char* data, int length, PBuffer& out);
