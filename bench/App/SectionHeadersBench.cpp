// The section headers' placing pass, run at every drawing of the panel:
// LayoutTopHeaders with 16 and 64 sections in the tree the panel builds
// (the headers inside the element over the timeline view's ruler).
#include "Context.h"
#include "MelodyEditorContext.h"
#include "NoteList.h"
#include "PFontEngine.h"
#include "PString.h"
#include "RTSongRendererHandler.h"
#include "UIMelodyEditorHeader.h"
#include "UITimelineView.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void LayoutTopHeaders(benchmark::State& state)
{
    // Fonts are loaded, and the tree is built and sized, before the loop, so only the placing pass
    // is timed.
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    Context app(nullptr, "app");
    RTSongRendererHandler players;
    MelodyEditorContext context(&app, &players);
    MelodyEditorSettings* model = context.Model();
    // Start from empty lists, so that the section count is exactly state.range(0), whatever the
    // context put there.
    model->sections.MakeEmpty();
    model->letters.MakeEmpty();
    for (int n = 0; n < 3; ++n)
        model->letters.AddItem(new NoteListWithOptions(new NoteList(1024)));
    const int sections = static_cast<int>(state.range(0));
    for (int i = 0; i < sections; ++i)
    {
        auto* s = new MelodyEditorSettings::MelodySegment();
        // Motive and rhythm cycle through 1 to 3, one value for each of the three letters added
        // above. Lengths cycle through 512, 768 and 1024, so 16 sections sum to 5 * 2304 + 512 =
        // 12032, or 47 beats of 256.
        s->motive = s->rhythm = 1 + i % 3;
        s->length = 512 + 256 * (i % 3);
        model->sections.AddItem(s);
    }
    // Declared after the context, so it is destroyed first; the headers are given a pointer to
    // that context.
    auto view = std::make_unique<UITimelineView>(0, 0);
    auto* over = new UIElement(VERTICAL, "over", -10.0f, -1.0f);
    auto* headers = new UIMelodyEditorHeader(context.MelodyPhrase(), 60.0f, &context);
    over->AddElement(headers);
    view->AssignElementOverTimeline(over);
    view->SetFrame(PRect(0, 0, 1200, 600));
    over->SetFrame(PRect(0, 0, 1200, 100));
    headers->SetFrame(PRect(0, 0, 1200, 100));
    const float beats = static_cast<float>(model->GetLength() / 256);
    view->SetDataRectangle(PRect(0, 0, 17.3f * beats + UIElement::Unit(6.0f) + 6.0f, 500), 1.0f,
                           1.0f, false);
    for (auto _ : state)
    {
        headers->LayoutTopHeaders();
        // Makes the compiler treat the pass's writes to memory as observed, so they cannot be
        // optimized away.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(LayoutTopHeaders)->Arg(16)->Arg(64);

} // namespace
