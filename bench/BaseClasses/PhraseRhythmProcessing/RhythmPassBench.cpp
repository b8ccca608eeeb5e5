// The rhythm post-processing pass as the editor runs it on every
// regeneration: every step at a share of 1.0 (the join at 0.25, so that the
// later steps still find most notes) on a rhythm of 1,000 notes. It
// must stay far below one 16 ms editor frame. Each step is also measured on
// its own, to see which one a slow pass spends its time in.
#include "NewRhythmProcessing.h"
#include "../../FreshPages.h"

#include <benchmark/benchmark.h>

namespace
{

// count notes of eighths, sixteenths and dotted quarters with some chords,
// as a rhythm generator would leave them.
PhraseNoteList RhythmNotes(int count)
{
    const int lengths[] = {128, 64, 64, 384, 128, 256, 64, 192};
    int64_t total = 0;
    for (int i = 0; i < count; i++)
        total += lengths[i % 8];
    PhraseNoteList list(static_cast<int>(total));
    int at = 0;
    for (int i = 0; i < count; i++)
    {
        const int length = lengths[i % 8];
        const signed char level = static_cast<signed char>(i % 4 == 0 ? -1 : -2);
        // Every seventh note is a two-note chord: counted as one more note.
        list.AddEvent(PhraseNoteEvent(at, length, 60, level));
        if (i % 7 == 0 && ++i < count)
            list.AddEvent(PhraseNoteEvent(at, length / 2, 64, level));
        at += length;
    }
    return list;
}

PhraseNoteList ThousandNotes()
{
    return RhythmNotes(1000);
}

NewRhythmProcessing EveryStep()
{
    NewRhythmProcessing s;
    s.note_start_offset_to_random_direction_number_of_notes_percent = 1.0f;
    s.note_start_set_direction = NewRhythmProcessing::kDirectionRandom;
    s.note_start_apply_random_offset_number_of_notes_percent = 1.0f;
    s.note_end_offset_number_of_notes_percent = 1.0f;
    s.note_end_set_mode = NewRhythmProcessing::kEndRandomize;
    s.note_gap_offset_number_of_notes_percent = 1.0f;
    s.note_gap_set_mode = NewRhythmProcessing::kGapRandomize;
    s.note_gap_set_gaps_number_of_notes_percent = 1.0f;
    s.note_split_number_of_notes_percent = 1.0f;
    // Joining every pair would leave one note for the steps after it.
    s.note_join_number_of_notes_percent = 0.25f;
    s.swing_dotted_notes = 1.5f;
    s.swing_division = 128;
    s.rg_accent_4th_value = 1.2f;
    s.rg_accent_8th_value = 0.9f;
    s.rg_accent_16th_value = 0.7f;
    s.rg_humanize_pos_value = 0.5f;
    s.rg_humanize_len_value = 0.5f;
    s.rg_humanize_velo_value = 0.5f;
    return s;
}

void BM_RhythmPassEveryStep(benchmark::State& state)
{
    const NewRhythmProcessing settings = EveryStep();
    const PhraseNoteList source = ThousandNotes();
    int notes = 0;
    for (auto _ : state)
    {
        PhraseNoteList list = source;
        settings.Apply(list);
        notes = list.CountEvents();
        benchmark::DoNotOptimize(list.events.Items());
    }
    state.counters["notes_in"] = source.CountEvents();
    state.counters["notes_out"] = notes;
    // Accents, swing and humanize have work only when the joins left notes.
    if (notes < source.CountEvents() / 2)
        state.SkipWithError("the group steps left too few notes for the later steps");
}

// Step k alone (1-7 the group steps, 8 accents, 9 swing, 10 humanize).
void BM_RhythmPassOneStep(benchmark::State& state)
{
    const NewRhythmProcessing settings = EveryStep();
    const PhraseNoteList source = ThousandNotes();
    using Step = void (NewRhythmProcessing::*)(PhraseNoteList&) const;
    const Step steps[] = {&NewRhythmProcessing::NoteStartDoOffsetToRandomDirection,
                          &NewRhythmProcessing::NoteStartDoRandomizeBySelection,
                          &NewRhythmProcessing::NoteEndDoRandomizeBySelection,
                          &NewRhythmProcessing::NoteGapDoSetGaps,
                          &NewRhythmProcessing::NoteGapDoSetGapsBySelection,
                          &NewRhythmProcessing::NoteSplit,
                          &NewRhythmProcessing::NoteJoin,
                          &NewRhythmProcessing::NoteAccents,
                          &NewRhythmProcessing::NoteSwing,
                          &NewRhythmProcessing::Humanize};
    const Step step = steps[state.range(0) - 1];
    for (auto _ : state)
    {
        PhraseNoteList list = source;
        (settings.*step)(list);
        benchmark::DoNotOptimize(list.events.Items());
    }
}

// The copy of the source list that every iteration above makes.
void BM_RhythmPassCopyOnly(benchmark::State& state)
{
    const PhraseNoteList source = ThousandNotes();
    for (auto _ : state)
    {
        PhraseNoteList list = source;
        benchmark::DoNotOptimize(list.events.Items());
    }
}

// The split step in both modes on 1,000 and 4,000 notes: its time should
// grow about four-fold. Arguments: mode, notes.
void BM_RhythmPassSplit(benchmark::State& state)
{
    NewRhythmProcessing settings = EveryStep();
    settings.note_split_mode = static_cast<uint8_t>(state.range(0));
    const PhraseNoteList source = RhythmNotes(static_cast<int>(state.range(1)));
    int notes = 0;
    long pages = 0;
    for (auto _ : state)
    {
        PhraseNoteList list = source;
        const long before = bench_pages::MinorFaults();
        settings.NoteSplit(list);
        pages += bench_pages::MinorFaults() - before;
        notes = list.CountEvents();
        benchmark::DoNotOptimize(list.events.Items());
    }
    state.counters["notes_out"] = notes;
    // The split step's own, not the copy's.
    bench_pages::Report(state, pages);
}

} // namespace

BENCHMARK(BM_RhythmPassSplit)
    ->Args({0, 1000})
    ->Args({0, 4000})
    ->Args({1, 1000})
    ->Args({1, 4000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RhythmPassEveryStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RhythmPassOneStep)->DenseRange(1, 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RhythmPassCopyOnly)->Unit(benchmark::kMicrosecond);
