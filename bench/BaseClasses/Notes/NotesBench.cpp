// Writing and reading a 64-note 'nlst' record, the shape of a phrase that
// songs, presets and the undo history store over and over. A few notes
// carry a controller curve so the nested records are part of the cost.
#include "MIDICCCurveList.h"
#include "PBuffer.h"
#include "PhraseNoteList.h"

#include <benchmark/benchmark.h>

namespace
{
PhraseNoteList SamplePhrase()
{
    PhraseNoteList list(64 * 128);
    for (int i = 0; i < 64; i++)
    {
        PhraseNoteEvent note;
        note.InitAsChordNote(i * 128, 120, i % 4, (i % 3) - 1, 0, i % 2);
        note.velocityLevel = static_cast<signed char>(-1 - i % 3);
        if (i % 16 == 0)
        {
            auto* curves = new MIDICCCurveList();
            MIDICCCurve* curve = curves->AddCC(1, 1, false, -1);
            curve->AddPoint(0, 0.0f, 1.0f, kCurveExponential, false);
            curve->AddPoint(120, 1.0f, 1.0f, kCurveExponential, false);
            note.SetCurves(curves);
        }
        list.AddEvent(note);
    }
    return list;
}

void BM_NoteListFlatten64(benchmark::State& state)
{
    const PhraseNoteList list = SamplePhrase();
    for (auto _ : state)
    {
        PBuffer buffer;
        list.FlattenBinary(buffer);
        benchmark::DoNotOptimize(buffer.Data());
    }
}
BENCHMARK(BM_NoteListFlatten64);

void BM_NoteListUnflatten64(benchmark::State& state)
{
    PBuffer written;
    SamplePhrase().FlattenBinary(written);
    for (auto _ : state)
    {
        PBuffer buffer(written.Data(), written.WrittenSize());
        PhraseNoteList list;
        benchmark::DoNotOptimize(list.UnflattenBinary(buffer));
    }
}
BENCHMARK(BM_NoteListUnflatten64);
} // namespace
