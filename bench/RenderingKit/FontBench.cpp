// Text drawing from the glyph cache against FreeType's own work, in glyphs
// per second (items/s):
// - a cached 40-character label drawn through the engine (one table lookup
//   and one coverage blend per glyph);
// - FreeType loading and rendering the same glyphs from the same embedded
//   face at the same size, which is what every glyph would cost uncached;
//   the cache should be at least ten times faster;
// - measuring the label with GetTextExtents: the first measure of a fresh
//   engine each run (the engine made outside the timing), and measuring
//   again once the label was measured and drawn (cached advances).
// That cached drawing allocates nothing is proved by the tests.
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace
{

constexpr int kSize = 13;
const char* const kLabel = "Generate melody from motive A, rhythm B."; // 40 characters

struct Engine
{
    PFontEngine* engine;
    PFont* font;

    Engine()
    {
        PFontEngine::Acquire();
        engine = PFontEngine::Default();
        engine->LoadAvailableFonts(PString());
        engine->AssignFontForFunction("system", PString("Roboto"));
        font = engine->GetFont("Roboto", 0, kSize, 0);
    }
    ~Engine()
    {
        font->Release();
        PFontEngine::Release();
    }
};

void BM_CachedGlyphDrawing(benchmark::State& state)
{
    Engine e;
    PBufferWindow bitmap(PRect(0, 0, 400, 30), 4);
    const int length = static_cast<int>(std::strlen(kLabel));
    int width = 0;
    int height = 0;
    e.engine->GetTextExtents(kLabel, length, e.font, &width, &height);
    AutoLock lock(e.engine->EngineLock());
    e.engine->RenderTextUsingFont(kLabel, length, e.font, width, height, 0xFF202020, &bitmap, 2, 2);
    for (auto _ : state)
    {
        e.engine->RenderTextUsingFont(kLabel, length, e.font, width, height, 0xFF202020, &bitmap, 2,
                                      2);
        benchmark::DoNotOptimize(bitmap.pixels);
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_CachedGlyphDrawing);

void BM_FreeTypeLoadAndRender(benchmark::State& state)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    long size = 0;
    const unsigned char* data = PFontEngine::EmbeddedFaceData(0, &size);
    if (FT_Init_FreeType(&library) != 0 || FT_New_Memory_Face(library, data, size, 0, &face) != 0)
    {
        state.SkipWithError("FreeType did not open the face");
        return;
    }
    FT_Set_Char_Size(face, 0, kSize * 64, 72, 72);
    const int length = static_cast<int>(std::strlen(kLabel));
    for (auto _ : state)
    {
        for (int i = 0; i < length; i++)
            benchmark::DoNotOptimize(
                FT_Load_Char(face, static_cast<unsigned char>(kLabel[i]), FT_LOAD_RENDER));
    }
    state.SetItemsProcessed(state.iterations() * length);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeLoadAndRender);

// The label measured again and again after one measure and one drawing.
void BM_GetTextExtentsCachedAdvances(benchmark::State& state)
{
    Engine e;
    PBufferWindow bitmap(PRect(0, 0, 400, 30), 4);
    const int length = static_cast<int>(std::strlen(kLabel));
    int width = 0;
    int height = 0;
    e.engine->GetTextExtents(kLabel, length, e.font, &width, &height);
    {
        AutoLock lock(e.engine->EngineLock());
        e.engine->RenderTextUsingFont(kLabel, length, e.font, width, height, 0xFF202020, &bitmap,
                                      0, 0);
    }
    for (auto _ : state)
    {
        e.engine->GetTextExtents(kLabel, length, e.font, &width, &height);
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_GetTextExtentsCachedAdvances);

// The first measure of the label by a fresh engine and font: every glyph
// loaded. Making and releasing the engine is outside the timing.
void BM_GetTextExtentsFirstMeasure(benchmark::State& state)
{
    const int length = static_cast<int>(std::strlen(kLabel));
    int width = 0;
    int height = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            Engine e;
            state.ResumeTiming();
            e.engine->GetTextExtents(kLabel, length, e.font, &width, &height);
            benchmark::DoNotOptimize(width);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    if (width <= 0)
        state.SkipWithError("the label measured no width");
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_GetTextExtentsFirstMeasure);

} // namespace
