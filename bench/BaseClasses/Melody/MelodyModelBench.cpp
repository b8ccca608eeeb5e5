// The 'Melo' record of a model with eight letters and 64 sections, written
// and read back, next to a plain copy of the same bytes for scale.
#include "MelodyEditorSettings.h"
#include "PBuffer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

// Appends to whatever the model holds, so each caller passes a newly built one to get exactly
// eight letters and 64 sections.
void FillRecordModel(MelodyEditorSettings& model)
{
    for (int i = 0; i < 8; i++)
    {
        // The letter is handed to the model and never freed here. Its length of 1024 is filled
        // exactly by eight notes of 128.
        auto* letter = new NoteListWithOptions(new NoteList(1024));
        for (int k = 0; k < 8; k++)
        {
            BasicNote note;
            note.position = 128 * k;
            note.length = 128;
            // Each letter shifts the same pattern by its index, modulo 7: letter 0 runs 0, 3, 6,
            // 2, 5, 1, 4, 0, and letter 7 comes out equal to it.
            note.note = (k * 3 + i) % 7;
            note.velocity = 1.0f;
            letter->notes->notes.AddItem(note);
        }
        model.letters.AddItem(letter);
    }
    for (int i = 0; i < 64; i++)
    {
        auto* section = new MelodyEditorSettings::MelodySegment();
        // Letter numbers start at 1 here. The rhythm runs three letters ahead of the motive, so
        // the two always differ: section 5 takes motive 6 and rhythm 1.
        section->motive = i % 8 + 1;
        section->rhythm = (i + 3) % 8 + 1;
        section->transpose = i % 3;
        section->AddNewVariation(MelodyEditorSettings::kLeadInNotes, 1, 128, 0, 0.0f, 0.0f);
        section->AddNewVariation(MelodyEditorSettings::kTransposeNotes, 1, 1, 1, 0.0f, 0.0f);
        model.sections.AddItem(section);
    }
}

void BM_MeloWrite(benchmark::State& state)
{
    MelodyEditorSettings model;
    FillRecordModel(model);
    for (auto _ : state)
    {
        // A new buffer in each pass makes every write start from empty, and its set-up counts in
        // the time.
        PBuffer buffer;
        model.Flatten(buffer);
        benchmark::DoNotOptimize(buffer.Data());
    }
}
BENCHMARK(BM_MeloWrite)->Unit(benchmark::kMicrosecond);

void BM_MeloRead(benchmark::State& state)
{
    MelodyEditorSettings model;
    FillRecordModel(model);
    PBuffer record;
    model.Flatten(record);
    // One target serves all passes, so every read after the first goes into a model that has
    // already been read into.
    MelodyEditorSettings target;
    for (auto _ : state)
    {
        // Wrapping the bytes anew gives each pass an unread buffer; reusing one would carry over
        // the position where the last read ended.
        PBuffer buffer(record.Data(), record.WrittenSize());
        benchmark::DoNotOptimize(target.Unflatten(buffer));
    }
    state.counters["bytes"] = record.WrittenSize();
}
BENCHMARK(BM_MeloRead)->Unit(benchmark::kMicrosecond);

void BM_MeloBytesMemcpy(benchmark::State& state)
{
    MelodyEditorSettings model;
    FillRecordModel(model);
    PBuffer record;
    model.Flatten(record);
    std::vector<unsigned char> copy(static_cast<size_t>(record.WrittenSize()));
    for (auto _ : state)
    {
        std::memcpy(copy.data(), record.Data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        // Together with the escaped pointer above, this makes the compiler treat the copied bytes
        // as observed, so it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MeloBytesMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

// ---- generation benches
// "Generate Melody" over 64 bars of 4/4 with eight letters and eight
// rhythms: drawing the sections and letters, then rendering them. Each must
// stay under 10 ms.
#include "MelodyEditorSettings.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int kGenerationBars = 64;

// The scale must be set before the note range is worked out from it. The fixed seed makes runs
// repeatable, but it is set once per benchmark, not per pass.
void PrepareGeneration(MelodyEditorSettings& model, Scale& major)
{
    major.SetToCMajor();
    model.signature = Signature(4, 4);
    model.RecalculateNoteRange(&major);
    model.generation = rnd_context{0x1234, 0x5678};
}

void BM_MelodyGenerateRandomSegments(benchmark::State& state)
{
    MelodyEditorSettings model;
    Scale major;
    PrepareGeneration(model, major);
    for (auto _ : state)
    {
        model.GenerateRandomSegments(kGenerationBars * 1024, 8, 8, &major);
        benchmark::DoNotOptimize(model.CountSections());
    }
    state.counters["sections"] = model.CountSections();
    state.counters["letters"] = model.CountLetters();
}
BENCHMARK(BM_MelodyGenerateRandomSegments)->Unit(benchmark::kMillisecond);

void BM_MelodyGenerateMelody(benchmark::State& state)
{
    MelodyEditorSettings model;
    Scale major;
    PrepareGeneration(model, major);
    // Drawn once, outside the loop, so that only the rendering is timed.
    model.GenerateRandomSegments(kGenerationBars * 1024, 8, 8, &major);
    TArray<PhraseNoteEvent> events;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(model.GenerateMelody(events, -1));
        benchmark::DoNotOptimize(events.CountItems());
    }
    state.counters["notes"] = events.CountItems();
}
BENCHMARK(BM_MelodyGenerateMelody)->Unit(benchmark::kMillisecond);

// Mapping a whole edited phrase of 64 bars back into the letters, as the
// editor does after an edit: within one 16 ms frame.
void BM_MelodyRecalculateAllNotesInSections(benchmark::State& state)
{
    MelodyEditorSettings model;
    Scale major;
    PrepareGeneration(model, major);
    model.GenerateRandomSegments(kGenerationBars * 1024, 8, 8, &major);
    TArray<PhraseNoteEvent> events;
    model.GenerateMelody(events, -1);
    PhraseNoteList phrase(kGenerationBars * 1024);
    for (int i = 0; i < events.CountItems(); i++)
    {
        const PhraseNoteEvent& generated = events.ItemAt(i);
        // Keeps the generated timing but replaces the pitch. Steps of 5 modulo 12 go through all
        // twelve pitches from 60 to 71 (60, 65, 70, 63 and so on), so notes outside C major occur
        // too.
        const short pitch = static_cast<short>(60 + (i * 5) % 12);
        PhraseNoteEvent note(generated.start, generated.length, pitch, 100);
        note.renderedNote = pitch;
        phrase.AddEvent(note);
    }
    for (auto _ : state)
    {
        // The model isn't restored between passes: each one maps the same phrase into the letters
        // the previous pass left.
        model.RecalculateAllNotesInSections(phrase, major);
        benchmark::DoNotOptimize(model.CountLetters());
    }
    state.counters["notes"] = phrase.CountEvents();
}
BENCHMARK(BM_MelodyRecalculateAllNotesInSections)->Unit(benchmark::kMillisecond);

} // namespace
