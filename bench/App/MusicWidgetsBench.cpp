// The music widgets: the keyboard's Render of notes 24..83 at height 54
// against a plain fill of the same strip (goal: under 0.2 ms), its hit test
// (goal: under 100 ns), and the scale control's selector built with the
// factory library's menu (goal: under 3 ms).
#include <benchmark/benchmark.h>

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "Scale.h"
#include "ScaleDB.h"
#include "UIKeyboard.h"
#include "UIScaleController2.h"

#include <memory>
#include <vector>

namespace
{

// Holds the font engine for one benchmark. It is declared first there, so it is destroyed last,
// after the widgets built under it.
struct TextEngine
{
    TextEngine()
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    }
    ~TextEngine() { PFontEngine::Release(); }
};

// The pixels must stay declared above the bitmap: members are built in declaration order, and the
// bitmap is constructed over pixels.data().
struct Strip
{
    Strip() : pixels(size_t(width) * height), bitmap(PRect(0, 0, width, height), 4, pixels.data())
    {
    }
    static constexpr int width = 500;
    static constexpr int height = 60;
    std::vector<uint32_t> pixels;
    PBufferWindow bitmap;
};

std::unique_ptr<UIKeyboard> LabelledKeyboard()
{
    auto k = std::make_unique<UIKeyboard>(24, 83, 54, true, nullptr);
    for (int note : {36, 40, 43, 47, 50, 60, 64, 67})
        k->SetNote(note, true, false, 0, nullptr);
    // The step of 7 modulo 24 scatters the labels over two octaves: notes 60, 67, 74, 81, 64, 71
    // and 78 get the values 1, 3, 5 and so on up to 13.
    for (int i = 0; i < 7; i++)
        k->SetNoteLabel(60 + (i * 7) % 24, uint8_t(2 * i + 1), true);
    k->SetBaseNote(60, true);
    return k;
}

void BM_KeyboardRender(benchmark::State& state)
{
    TextEngine engine;
    Strip strip;
    auto k = LabelledKeyboard();
    k->display_mode = int(state.range(0));
    for (auto _ : state)
    {
        k->Render(&strip.bitmap);
        // Makes the compiler treat the pixels as read, so the drawing cannot be dropped as dead
        // stores.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KeyboardRender)->Arg(0)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_KeyboardStripFill(benchmark::State& state)
{
    Strip strip;
    for (auto _ : state)
    {
        p_bufferfill_rectangle(&strip.bitmap, PRect(0, 0, 455, 54), 0, 0xFFFFFFFFu);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KeyboardStripFill)->Unit(benchmark::kMicrosecond);

void BM_KeyboardNoteUnderPoint(benchmark::State& state)
{
    UIKeyboard k(24, 83, 54, true, nullptr);
    float x = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(k.GetNoteUnderPoint(x, 20));
        // The uneven step moves the point along the keys, so calls do not repeat one position.
        // After 62 steps x is about 452.6; the next gives 459.9, which wraps to 4.9.
        x += 7.3f;
        if (x > 455)
            x -= 455;
    }
}
BENCHMARK(BM_KeyboardNoteUnderPoint);

void BM_ScaleSelectorWithMenu(benchmark::State& state)
{
    TextEngine engine;
    ScaleDB db(CANTIVO_FACTORY_DB);
    ScaleDB* saved = scale_database;
    // The global points at a local database from here on, so it has to be put back before this
    // function returns.
    scale_database = &db;
    UIScaleController2 control(false, false);
    Scale major("Major", 0, nullptr);
    control.SetScale(&major, false);
    for (auto _ : state)
    {
        UIElement* selector = control.PrepareScaleSelector();
        benchmark::DoNotOptimize(selector);
        // Each pass frees its own selector, so the measured time covers teardown as well as
        // building.
        delete selector;
    }
    scale_database = saved;
}
BENCHMARK(BM_ScaleSelectorWithMenu)->Unit(benchmark::kMillisecond);

} // namespace
