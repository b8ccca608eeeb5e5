// The note-list transforms the editors run on a user's phrase, each on a
// 1,000-note list: every one must stay far below a 16 ms editor frame. Each
// iteration copies the list first (the editors work on copies too); the
// "Copy" row is that cost alone, to subtract.
#include "BasicChord.h"
#include "NoteList.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "rnd_context.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{

constexpr int kNotes = 1000;

// Eighth notes with a three-note chord on every beat: 1,000 notes, 750 onsets.
PhraseNoteList MakePhrase()
{
    PhraseNoteList list;
    int start = 0;
    int made = 0;
    for (int step = 0; made < kNotes; step++)
    {
        const int voices = (step % 2 == 0) ? 3 : 1;
        for (int v = 0; v < voices && made < kNotes; v++, made++)
        {
            PhraseNoteEvent note(start, 120 + (step % 3) * 8,
                                 static_cast<short>(48 + (step * 5 + v * 4) % 36),
                                 static_cast<signed char>(60 + step % 60));
            note.renderedNote = static_cast<int16_t>(note.noteValue);
            if (step % 7 == 0)
                note.flags |= kNoteSelected;
            list.AddEvent(note);
        }
        start += 128 + ((step % 5 == 0) ? 9 : 0);
    }
    list.phraseLength = start;
    return list;
}

const PhraseNoteList& Phrase()
{
    static const PhraseNoteList phrase = MakePhrase();
    return phrase;
}

Scale& CMajor()
{
    static const short offsets[] = {0, 2, 4, 5, 7, 9, 11};
    static Scale scale("Major", 7, offsets);
    return scale;
}

using Transform = std::function<void(PhraseNoteList&, rnd_context&)>;

void Run(benchmark::State& state, const Transform& transform)
{
    rnd_context random;
    random.s0 = 0x1969feb6c001da7eull;
    random.s1 = 0x758305720785445aull;
    for (auto _ : state)
    {
        PhraseNoteList list(Phrase());
        transform(list, random);
        benchmark::DoNotOptimize(list.events.CountItems());
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}

struct Row
{
    const char* name;
    Transform transform;
};

const Row kRows[] = {
    {"Copy", [](PhraseNoteList&, rnd_context&) {}},
    {"ScaleRhythm", [](PhraseNoteList& l, rnd_context&) { l.ScaleRhythm(l.phraseLength * 2); }},
    {"SplitEvents",
     [](PhraseNoteList& l, rnd_context&) { l.SplitEvents(l.phraseLength / 2, false); }},
    {"RepeatBeginning", [](PhraseNoteList& l, rnd_context&) { l.RepeatBeginning(1024); }},
    {"RepeatBeginningVaried", [](PhraseNoteList& l, rnd_context& r)
     { l.RepeatBeginning(4096, l.phraseLength, 0x4C1D0302u, 0x2132u, &r); }},
    {"ShiftEvents",
     [](PhraseNoteList& l, rnd_context&) { l.ShiftEvents(100, l.phraseLength, 64); }},
    {"AdjustTiming", [](PhraseNoteList& l, rnd_context&) { l.AdjustTiming(2, 2, false); }},
    {"InsertConnectingNotes",
     [](PhraseNoteList& l, rnd_context& r) { l.InsertConnectingNotes(8, 0, 64, &r); }},
    {"ExtractRhythm",
     [](PhraseNoteList& l, rnd_context&)
     {
         PhraseNoteList out;
         l.ExtractRhythm(&out, 8, false, 60);
     }},
    {"ApplyRhythm",
     [](PhraseNoteList& l, rnd_context&)
     {
         PhraseNoteList rhythm(2048, 96);
         l.ApplyRhythm(&rhythm, true, false, true);
     }},
    {"JoinAllNotes", [](PhraseNoteList& l, rnd_context&) { l.JoinAllNotes(false, 16); }},
    {"ApplyScaling",
     [](PhraseNoteList& l, rnd_context&)
     {
         const PhraseNoteList source(l);
         l.ApplyScaling(source.phraseLength / 2, const_cast<PhraseNoteList*>(&source));
     }},
    {"CheckOverlapping2",
     [](PhraseNoteList& l, rnd_context&) { l.CheckOverlappingNotesAndSetLengths2(); }},
    {"AdjustNotePositions", [](PhraseNoteList& l, rnd_context&)
     { l.PostProcessAbsolutePhrase_AdjustNotePositions(false); }},
    {"ConvertBPM",
     [](PhraseNoteList& l, rnd_context&) { l.PostProcessAbsolutePhrase_ConvertBPM(false); }},
    {"ApplyMelody",
     [](PhraseNoteList& l, rnd_context&)
     {
         PhraseNoteList melody(l);
         l.ApplyMelody(&melody, true, true, false);
     }},
    {"ApplyShape",
     [](PhraseNoteList& l, rnd_context&)
     {
         PhraseNoteList shape(l);
         l.ApplyShape(&shape, &l);
     }},
    {"RhythmizeEvents",
     [](PhraseNoteList& l, rnd_context& r)
     {
         PhraseNoteList out;
         l.RhythmizeEvents(out, 16, &r);
     }},
    {"SliceEvents",
     [](PhraseNoteList& l, rnd_context& r)
     {
         PhraseNoteList out;
         TArray<int> formula;
         l.SliceEvents(16, 256, 8, 1, l.phraseLength, &r, &out, 0, formula, 0.2f, 0.1f);
     }},
    {"Quantize", [](PhraseNoteList& l, rnd_context&)
     { l.Quantize(PhraseNoteList::kQuantizeEighthTriplets, 1.0f, 0, false); }},
    {"Humanize", [](PhraseNoteList& l, rnd_context& r) { l.Humanize(20, 20, 20, 0, &r); }},
    {"Swing", [](PhraseNoteList& l, rnd_context&) { l.ConvertToDottedNotes(0, 1.4f, 128); }},
    {"MakeMonophonic", [](PhraseNoteList& l, rnd_context& r) { l.MakeMonophonic(2, -1, &r); }},
    {"SetEventVelocities",
     [](PhraseNoteList& l, rnd_context&) { l.SetEventVelocities(false, 4, 110, 80, 8); }},
    {"StaccatoLegato", [](PhraseNoteList& l, rnd_context&) { l.StaccatoLegato(150.0f, false); }},
    {"UseRestsFromRhythm",
     [](PhraseNoteList& l, rnd_context& r)
     {
         const PhraseNoteList rhythm(Phrase());
         benchmark::DoNotOptimize(l.UseRestsFromRhythm(rhythm, &r).CountEvents());
     }},
    {"InsertTime", [](PhraseNoteList& l, rnd_context&) { l.InsertTime(4096, 256, false, false); }},
    {"RemoveTime", [](PhraseNoteList& l, rnd_context&) { l.RemoveTime2(4096, 256, true, false); }},
    {"DuplicateSelected", [](PhraseNoteList& l, rnd_context&) { l.DuplicateSelectedEvents(); }},
    {"RemoveEmptySpace",
     [](PhraseNoteList& l, rnd_context&) { l.RemoveEmptySpaceFromBeginningAndEnd(); }},
    {"ConvertToScaleRelative",
     [](PhraseNoteList& l, rnd_context&) { l.ConvertToScaleRelative(&CMajor()); }},
    {"MakeMonophonic2", [](PhraseNoteList& l, rnd_context&) { l.MakeMonophonic2(false, 8); }},
    {"InvertVertically", [](PhraseNoteList& l, rnd_context&) { l.InvertVertically(false); }},
    {"InvertHorizontally",
     [](PhraseNoteList& l, rnd_context&) { l.InvertHorizontally(false, false); }},
    {"TransposeNotes", [](PhraseNoteList& l, rnd_context&) { l.TransposeNotes(5); }},
    {"RandomEventPositions",
     [](PhraseNoteList& l, rnd_context& r) { l.ApplyRandomEventPositions(false, 2, 0.3f, 8, &r); }},
    {"RandomVelocities",
     [](PhraseNoteList& l, rnd_context& r) { l.ApplyRandomVelocities(false, 0.3f, &r); }},
    {"AddRandomNote", [](PhraseNoteList& l, rnd_context& r) { l.AddRandomNote(&r); }},
    {"FormNewChords", [](PhraseNoteList& l, rnd_context&) { l.FormNewChords(false, 8, 8); }},
    {"RandomPitchOffset", [](PhraseNoteList& l, rnd_context& r)
     { l.ApplyRandomPitchOffset(false, 100, 0, 0x7, 0x7, &r); }},
    {"RandomNoteLengths",
     [](PhraseNoteList& l, rnd_context& r) { l.SetRandomNoteLengths(32, &r); }},
    {"PlainRhythmDisplacement",
     [](PhraseNoteList& l, rnd_context& r)
     {
         NoteList plain = l.AsNoteList();
         plain.DoRhythmDisplacement(1, 0, 0, &r);
         l.SetTo(plain);
     }},
};

const bool kRegistered = []
{
    for (const Row& row : kRows)
    {
        const Transform transform = row.transform;
        benchmark::RegisterBenchmark((std::string("NoteListTransform/") + row.name).c_str(),
                                     [transform](benchmark::State& state)
                                     { Run(state, transform); })
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
