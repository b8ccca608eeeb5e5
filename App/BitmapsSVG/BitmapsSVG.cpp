#include "BitmapsSVG.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PMessage.h"
#include "POptionalLibrary.h"
#include "TArray.h"

namespace
{

// Rendered icons are 96 dots per inch: a template's "px" lengths are pixels.
constexpr double kSVGDotsPerInch = 96.0;

struct svgcache
{
    uint32_t iconCode;
    int32_t width;
    int32_t height;
    uint32_t colour;
    PBufferWindow* bitmap;
    // Handed out by GetCachedSVGImage: kept for the life of the process, as
    // callers hold it. Others were only drawn and may be evicted.
    bool kept;
    // The cache's use count at the last hit: the smallest goes first.
    uint64_t lastUse;
    size_t bytes;
};

// Windows and plug-in instances ask for icons from several threads, so the
// cache has a lock of its own. It is made on first use and kept, with the
// bitmaps it hands out, until FreeSVGImageCache: never by a static
// destructor, as a plug-in instance may still draw while statics go away.
//
// Drawn-only records (icons inside texts, whose codes, sizes and colours a
// text from outside may choose freely) are bounded by count and bytes and
// evicted least recently used first; they are copied under the lock, so an
// eviction never frees a bitmap that is being drawn.
struct SVGCache
{
    std::mutex lock;
    TArray<svgcache> records;
    uint64_t uses = 0;
    int drawnRecords = 0;
    size_t drawnBytes = 0;
    int maxDrawnRecords = kMaxDrawnSVGImages;
    size_t maxDrawnBytes = kMaxDrawnSVGImageBytes;
};

std::atomic<SVGCache*> g_cache{nullptr};

SVGCache& Cache()
{
    SVGCache* cache = g_cache.load(std::memory_order_acquire);
    if (cache != nullptr)
        return *cache;
    auto* made = new SVGCache;
    if (g_cache.compare_exchange_strong(cache, made, std::memory_order_acq_rel))
        return *made;
    delete made; // another thread made it first
    return *cache;
}

svgcache* FindCached(SVGCache& cache, uint32_t code, int width, int height, uint32_t colour)
{
    for (svgcache& r : cache.records)
        if (r.iconCode == code && r.width == width && r.height == height && r.colour == colour)
        {
            r.lastUse = ++cache.uses;
            return &r;
        }
    return nullptr;
}

size_t BitmapBytes(const PBufferWindow* bitmap)
{
    if (bitmap == nullptr || bitmap->pixels == nullptr)
        return 0;
    return static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->height) * 4;
}

// Drops drawn-only records, least recently used first, until at most
// records of them with at most bytes in all are left. Caller holds the lock.
void EvictUntil(SVGCache& cache, int records, size_t bytes)
{
    while (cache.drawnRecords > 0 && (cache.drawnRecords > records || cache.drawnBytes > bytes))
    {
        int oldest = -1;
        for (int i = 0; i < cache.records.CountItems(); ++i)
        {
            const svgcache& r = cache.records.ItemAt(i);
            if (!r.kept && (oldest < 0 || r.lastUse < cache.records.ItemAt(oldest).lastUse))
                oldest = i;
        }
        if (oldest < 0)
            return;
        svgcache& victim = cache.records.ItemAt(oldest);
        cache.drawnRecords -= 1;
        cache.drawnBytes -= victim.bytes;
        delete victim.bitmap;
        cache.records.RemoveItem(oldest);
    }
}

// A drawn record handed out from now on is kept; it leaves the bound.
void Keep(SVGCache& cache, svgcache& record)
{
    if (record.kept)
        return;
    record.kept = true;
    cache.drawnRecords -= 1;
    cache.drawnBytes -= record.bytes;
}

void DrawAt(PBufferWindow& target, PBufferWindow& icon, PPoint topLeft)
{
    p_copy_image_fast(target, icon,
                      PRect(topLeft.x, topLeft.y, topLeft.x + static_cast<float>(icon.width),
                            topLeft.y + static_cast<float>(icon.height)),
                      1);
}

// The request as the cache keys it: the standard height for none, the
// theme's colour for a token, 'dbas' for 'xxxx', a square for width 0.
struct IconKey
{
    uint32_t code;
    uint32_t colour;
    int height;
    int width;
};

IconKey Normalised(unsigned iconCode, unsigned colour, int height, int width)
{
    if (height <= 0)
        height = static_cast<int>(PFontEngine::Default()->GetStandardButtonHeight());
    colour = ResolveColorToken(colour);
    if (iconCode == p_fourcc("xxxx"))
        iconCode = p_fourcc("dbas");
    if (width == 0)
        width = height;
    return IconKey{iconCode, colour, height, width};
}

const svg_icon_row* RowFor(uint32_t code)
{
    for (const svg_icon_row& r : kSVGIconTable)
        if (r.iconCode == code)
            return &r;
    return nullptr;
}

// The conversions an order passes, in sequence: 'X' a colour byte, 'd' a length.
const char* Conversions(SVGParameterOrder order)
{
    switch (order)
    {
    case kSVGColorHeightWidth:
        return "XXXdd";
    case kSVGHeightWidth:
    case kSVGWidthHeight:
        return "dd";
    case kSVGWidthHeightColor:
        return "ddXXX";
    case kSVGWidthHeightColorColor:
        return "ddXXXXXX";
    }
    return nullptr;
}

// Formats the template with printf's rules for the only conversions a
// checked template contains. False when the template does not match.
bool FormatTemplate(const char* svgTemplate, SVGParameterOrder order, int height, int width,
                    unsigned colour, std::string& text)
{
    if (!SVGTemplateMatchesOrder(svgTemplate, order))
        return false;
    const int red = (colour >> 16) & 0xFF;
    const int green = (colour >> 8) & 0xFF;
    const int blue = colour & 0xFF;
    int values[8] = {width, height, red, green, blue, red, green, blue};
    if (order == kSVGColorHeightWidth)
    {
        const int first[5] = {red, green, blue, height, width};
        std::copy(first, first + 5, values);
    }
    else if (order == kSVGHeightWidth)
        std::swap(values[0], values[1]);

    text.clear();
    int next = 0;
    char number[16];
    for (const char* p = svgTemplate; *p != '\0'; ++p)
    {
        if (*p != '%')
        {
            text += *p;
            continue;
        }
        if (p[1] == '%')
        {
            text += '%';
            p += 1;
        }
        else if (p[1] == 'd')
        {
            std::snprintf(number, sizeof number, "%d", values[next++]);
            text += number;
            p += 1;
        }
        else // "%02X", as the check made sure
        {
            std::snprintf(number, sizeof number, "%02X", static_cast<unsigned>(values[next++]));
            text += number;
            p += 3;
        }
    }
    return true;
}

// A bitmap of the requested size whose rendering failed: frame and clip set,
// no pixels, so drawing it copies nothing.
PBufferWindow* Failed(PBufferWindow* bitmap, PRect frame, const char* line)
{
    if (bitmap->ownsPixels)
        bitmap->SetTo(PRect(), 4); // frees them
    bitmap->SetTo(frame, frame, 4, nullptr);
    bitmap->ownsPixels = false;
    std::printf("%s\n", line);
    std::fflush(stdout);
    return bitmap;
}

// Cairo holds premultiplied colour in the same 0xAARRGGBB words as the
// bitmap; the bitmap wants straight colour, rounded as cairo's own PNG writer
// rounds it so that icons match what other cairo-based tools write.
void Unpremultiply(PBufferWindow& bitmap)
{
    auto* word = reinterpret_cast<uint32_t*>(bitmap.pixels);
    const size_t count = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height);
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t p = word[i];
        const uint32_t a = p >> 24;
        if (a == 0xFF)
            continue;
        if (a == 0)
        {
            word[i] = 0;
            continue;
        }
        const uint32_t r = (((p >> 16) & 0xFF) * 255 + a / 2) / a;
        const uint32_t g = (((p >> 8) & 0xFF) * 255 + a / 2) / a;
        const uint32_t b = ((p & 0xFF) * 255 + a / 2) / a;
        word[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

} // namespace

bool SVGTemplateMatchesOrder(char const* svgTemplate, SVGParameterOrder order)
{
    const char* expected = Conversions(order);
    if (svgTemplate == nullptr || expected == nullptr)
        return false;
    for (const char* p = svgTemplate; *p != '\0'; ++p)
    {
        if (*p != '%')
            continue;
        if (p[1] == '%')
        {
            p += 1;
            continue;
        }
        if (*expected == 'd' && p[1] == 'd')
            p += 1;
        else if (*expected == 'X' && std::strncmp(p + 1, "02X", 3) == 0)
            p += 3;
        else
            return false;
        ++expected;
    }
    return *expected == '\0';
}

// The SVG library and the cairo and GLib functions it brings, opened when
// the first icon is drawn: a host that only loads the module or plays never
// maps the twenty-odd libraries behind it. It stays loaded (GLib's type
// registry would abort on a second registration of its types).
namespace
{
struct SVGFunctions
{
    decltype(&::rsvg_handle_new_from_data) new_from_data = nullptr;
    decltype(&::rsvg_handle_set_dpi) set_dpi = nullptr;
    decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) intrinsic_size = nullptr;
    decltype(&::rsvg_handle_render_document) render_document = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
    decltype(&::cairo_format_stride_for_width) stride_for_width = nullptr;
    decltype(&::cairo_image_surface_create_for_data) surface_for_data = nullptr;
    decltype(&::cairo_surface_status) surface_status = nullptr;
    decltype(&::cairo_surface_finish) surface_finish = nullptr;
    decltype(&::cairo_surface_destroy) surface_destroy = nullptr;
    decltype(&::cairo_create) create = nullptr;
    decltype(&::cairo_status) status = nullptr;
    decltype(&::cairo_destroy) destroy = nullptr;
} SVG;

const POptionalSymbol kSVGSymbols[] = {
    {"rsvg_handle_new_from_data", reinterpret_cast<void**>(&SVG.new_from_data)},
    {"rsvg_handle_set_dpi", reinterpret_cast<void**>(&SVG.set_dpi)},
    {"rsvg_handle_get_intrinsic_size_in_pixels", reinterpret_cast<void**>(&SVG.intrinsic_size)},
    {"rsvg_handle_render_document", reinterpret_cast<void**>(&SVG.render_document)},
    {"g_object_unref", reinterpret_cast<void**>(&SVG.object_unref)},
    {"cairo_format_stride_for_width", reinterpret_cast<void**>(&SVG.stride_for_width)},
    {"cairo_image_surface_create_for_data", reinterpret_cast<void**>(&SVG.surface_for_data)},
    {"cairo_surface_status", reinterpret_cast<void**>(&SVG.surface_status)},
    {"cairo_surface_finish", reinterpret_cast<void**>(&SVG.surface_finish)},
    {"cairo_surface_destroy", reinterpret_cast<void**>(&SVG.surface_destroy)},
    {"cairo_create", reinterpret_cast<void**>(&SVG.create)},
    {"cairo_status", reinterpret_cast<void**>(&SVG.status)},
    {"cairo_destroy", reinterpret_cast<void**>(&SVG.destroy)},
};

POptionalLibrary& SVGLibrary()
{
    static POptionalLibrary library("librsvg-2.so.2", "SVG icons need librsvg 2", kSVGSymbols,
                                    sizeof(kSVGSymbols) / sizeof(kSVGSymbols[0]));
    return library;
}
} // namespace

const char* SVGLibraryError()
{
    SVGLibrary().Load();
    return SVGLibrary().Error();
}

PBufferWindow* RenderSVGImage(char const* svgTemplate, SVGParameterOrder order, int height,
                              int width, unsigned colour)
{
    auto* bitmap = new PBufferWindow;
    const PRect frame(0, 0, static_cast<float>(width), static_cast<float>(height));
    if (!SVGLibrary().Load())
        return Failed(bitmap, frame, SVGLibrary().Error());

    std::string text;
    if (!FormatTemplate(svgTemplate, order, height, width, colour, text))
        return Failed(bitmap, frame, "Could not open SVG image.");
    RsvgHandle* handle =
        SVG.new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
    if (handle == nullptr)
        return Failed(bitmap, frame, "Could not open SVG image.");
    SVG.set_dpi(handle, kSVGDotsPerInch);

    // The artwork is laid out at the document's own size, as a stand-alone
    // renderer would lay it out; the bitmap keeps the requested size, so a
    // template whose size differs is cropped or padded, never overrun.
    // A document without a size of its own fills the bitmap.
    gdouble docWidth = 0, docHeight = 0;
    if (!SVG.intrinsic_size(handle, &docWidth, &docHeight))
        docWidth = width, docHeight = height;
    const RsvgRectangle viewport = {0, 0, docWidth, docHeight};

    if (width > 0 && height > 0)
        bitmap->SetTo(frame, 4);
    if (bitmap->pixels == nullptr)
    {
        SVG.object_unref(handle);
        return Failed(bitmap, frame, "Could not alloc image buffer.");
    }

    // ARGB32 rows of a whole number of words need no padding, so cairo draws
    // straight into the bitmap's memory.
    cairo_surface_t* surface = nullptr;
    if (SVG.stride_for_width(CAIRO_FORMAT_ARGB32, width) == width * 4)
        surface =
            SVG.surface_for_data(bitmap->pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (surface == nullptr || SVG.surface_status(surface) != CAIRO_STATUS_SUCCESS)
    {
        if (surface != nullptr)
            SVG.surface_destroy(surface);
        SVG.object_unref(handle);
        return Failed(bitmap, frame, "Could not init rasterizer.");
    }
    cairo_t* context = SVG.create(surface);
    const bool drawn = SVG.status(context) == CAIRO_STATUS_SUCCESS &&
                       SVG.render_document(handle, context, &viewport, nullptr);
    SVG.destroy(context);
    SVG.surface_finish(surface);
    SVG.surface_destroy(surface);
    SVG.object_unref(handle);
    // A document that parsed but cannot be drawn is as unusable as one that
    // did not parse: no half-drawn icon.
    if (!drawn)
        return Failed(bitmap, frame, "Could not open SVG image.");
    Unpremultiply(*bitmap);
    return bitmap;
}

namespace
{
// The cached record of key, or else null with rendered set to a fresh
// rendering of it (null too for a code without an icon). The lock is held
// by guard on return when there is a record or a rendering.
//
// Rendered outside the lock so that other threads' cache hits do not wait
// for it. Two threads may render the same icon at once; the first record
// wins and the other rendering is dropped, so every caller of one
// combination gets the same bitmap.
svgcache* FindOrRender(SVGCache& cache, const IconKey& key, std::unique_lock<std::mutex>& guard,
                       PBufferWindow*& rendered)
{
    rendered = nullptr;
    guard = std::unique_lock<std::mutex>(cache.lock);
    if (svgcache* hit = FindCached(cache, key.code, key.width, key.height, key.colour))
        return hit;
    guard.unlock();
    const svg_icon_row* row = RowFor(key.code);
    if (row == nullptr)
        return nullptr;
    PBufferWindow* bitmap =
        RenderSVGImage(*row->svgTemplate, row->order, key.height, key.width, key.colour);
    guard.lock();
    if (svgcache* hit = FindCached(cache, key.code, key.width, key.height, key.colour))
    {
        delete bitmap;
        return hit;
    }
    rendered = bitmap;
    return nullptr;
}
} // namespace

PBufferWindow* GetCachedSVGImage(unsigned iconCode, unsigned colour, int height, int width)
{
    const IconKey key = Normalised(iconCode, colour, height, width);
    SVGCache& cache = Cache();
    std::unique_lock<std::mutex> guard;
    PBufferWindow* bitmap = nullptr;
    if (svgcache* hit = FindOrRender(cache, key, guard, bitmap))
    {
        Keep(cache, *hit);
        return hit->bitmap;
    }
    if (bitmap == nullptr)
        return nullptr;
    cache.records.AddItem(svgcache{key.code, key.width, key.height, key.colour, bitmap, true,
                                   ++cache.uses, BitmapBytes(bitmap)});
    return bitmap;
}

bool DrawCachedSVGImage(unsigned iconCode, unsigned colour, int height, int width,
                        PBufferWindow& target, PPoint topLeft)
{
    const IconKey key = Normalised(iconCode, colour, height, width);
    SVGCache& cache = Cache();
    std::unique_lock<std::mutex> guard;
    PBufferWindow* bitmap = nullptr;
    if (svgcache* hit = FindOrRender(cache, key, guard, bitmap))
    {
        DrawAt(target, *hit->bitmap, topLeft);
        return true;
    }
    if (bitmap == nullptr)
        return false;
    DrawAt(target, *bitmap, topLeft);
    const size_t bytes = BitmapBytes(bitmap);
    if (cache.maxDrawnRecords < 1 || bytes > cache.maxDrawnBytes)
    {
        // Larger than the whole bound: drawn once, not kept.
        delete bitmap;
        return true;
    }
    EvictUntil(cache, cache.maxDrawnRecords - 1, cache.maxDrawnBytes - bytes);
    cache.records.AddItem(
        svgcache{key.code, key.width, key.height, key.colour, bitmap, false, ++cache.uses, bytes});
    cache.drawnRecords += 1;
    cache.drawnBytes += bytes;
    return true;
}

int CountCachedSVGImages()
{
    SVGCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.records.CountItems();
}

SVGCacheUsage GetSVGCacheUsage()
{
    SVGCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return SVGCacheUsage{cache.records.CountItems(), cache.drawnRecords, cache.drawnBytes};
}

void SetSVGCacheBounds(int drawnRecords, size_t drawnBytes)
{
    SVGCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.maxDrawnRecords = drawnRecords > 0 ? drawnRecords : 0;
    cache.maxDrawnBytes = drawnBytes;
    EvictUntil(cache, cache.maxDrawnRecords, cache.maxDrawnBytes);
}

void FreeSVGImageCache()
{
    SVGCache* cache = g_cache.exchange(nullptr, std::memory_order_acq_rel);
    if (cache == nullptr)
        return;
    for (const svgcache& r : cache->records)
        delete r.bitmap;
    delete cache;
}

void InstallSVGIcons()
{
    SetIconImageProvider(GetCachedSVGImage);
    SetIconImageDrawer(DrawCachedSVGImage);
}
