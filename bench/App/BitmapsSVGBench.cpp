// An icon's first rendering (template formatted, parsed, rasterised and
// un-premultiplied) against a cache hit, which widgets pay on every draw.
// A 24-pixel icon is the common case; a hit must cost far less than a frame.
#include "BitmapsSVG.h"
#include "PBufferWindow.h"
#include "PMessage.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// Stands in while the table's artwork for 'gear' is still missing.
const char kFallback[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' viewBox='0 0 24 24' "
    "fill='#%02X%02X%02X'><path d='M12 2l2 4 4-1-1 4 4 3-4 2 1 4-4-1-2 4-2-4-4 1 1-4-4-2 "
    "4-3-1-4 4 1z'/><circle cx='12' cy='12' r='3' fill='#FFFFFF'/></svg>";

const svg_icon_row& GearRow()
{
    for (const svg_icon_row& r : kSVGIconTable)
        if (r.iconCode == p_fourcc("gear"))
            return r;
    return kSVGIconTable[0];
}

void BM_IconFirstRendering(benchmark::State& state)
{
    const svg_icon_row& row = GearRow();
    const char* text = *row.svgTemplate != nullptr ? *row.svgTemplate : kFallback;
    const SVGParameterOrder order = *row.svgTemplate != nullptr ? row.order : kSVGWidthHeightColor;
    const int side = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::unique_ptr<PBufferWindow> icon(RenderSVGImage(text, order, side, side, 0xFF336699));
        benchmark::DoNotOptimize(icon->pixels);
    }
}
BENCHMARK(BM_IconFirstRendering)->Arg(16)->Arg(24)->Arg(64);

void BM_IconCacheHit(benchmark::State& state)
{
    // A cache as full as a running editor's: 300 other records searched first.
    for (int i = 0; i < 300; ++i)
        GetCachedSVGImage(p_fourcc("info"), 0xFF000000 + static_cast<unsigned>(i), 24, 24);
    GetCachedSVGImage(p_fourcc("gear"), 0xFF336699, 24, 24);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetCachedSVGImage(p_fourcc("gear"), 0xFF336699, 24, 24));
}
BENCHMARK(BM_IconCacheHit);

} // namespace
