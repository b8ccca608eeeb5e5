// The note-list transforms the editors run on a user's phrase, each on a
// list of 1,000 and of 4,000 notes. Bounds (Release build): every transform
// runs in under 1 ms on 1,000 notes, and its time grows at most 5x from
// 1,000 to 4,000 notes (so nothing grows with the square of the list).
//
// Each iteration copies the list first (the editors work on copies too); the
// "Copy" row is that cost alone, to subtract. Every transform gets an input
// it acts on, and the set-up applies it once and refuses to time it when the
// list comes out unchanged.
//
// The program's allocator runs with its own settings: copies of 4,000 notes
// may come from fresh pages in each iteration, as they do in the editors, so
// compare a transform against the "Copy" row of the same size.
#include "BasicChord.h"
#include "NoteList.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "rnd_context.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace
{

// Eighth notes with a three-note chord on every beat: the given number of
// notes, 3/4 as many onsets. Lengths of 120 to 136 ticks against steps of
// 128 or 137 leave small gaps after some notes and overlaps after others.
PhraseNoteList MakePhrase(int notes)
{
    PhraseNoteList list;
    int start = 0;
    int made = 0;
    for (int step = 0; made < notes; step++)
    {
        const int voices = (step % 2 == 0) ? 3 : 1;
        for (int v = 0; v < voices && made < notes; v++, made++)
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

// The phrase of half as many notes with every note cut in two halves that
// touch: joining puts them back together.
PhraseNoteList SplitNotes(int notes)
{
    const PhraseNoteList whole = MakePhrase(notes / 2);
    PhraseNoteList list(whole.phraseLength);
    for (const PhraseNoteEvent& note : whole.events)
    {
        PhraseNoteEvent head(note);
        head.length = 64;
        PhraseNoteEvent tail(note);
        tail.start = note.start + 64;
        tail.length = note.length - 64;
        list.AddEvent(head);
        list.AddEvent(tail);
    }
    list.SortEvents();
    return list;
}

// Three-note chords every eighth, each chord played twice in a row.
PhraseNoteList RepeatedChords(int notes)
{
    PhraseNoteList list;
    int start = 0;
    for (int step = 0; list.CountEvents() < notes; step++, start += 128)
    {
        const int root = 48 + ((step / 2) * 5) % 24;
        for (int v = 0; v < 3 && list.CountEvents() < notes; v++)
        {
            PhraseNoteEvent note(start, 120, static_cast<short>(root + v * 4), 90);
            note.renderedNote = static_cast<int16_t>(note.noteValue);
            list.AddEvent(note);
        }
    }
    list.phraseLength = start;
    return list;
}

// Long notes on three pitches, some struck twice at one start: most notes
// overlap the next one of their pitch.
PhraseNoteList OverlappingNotes(int notes)
{
    PhraseNoteList list;
    int start = 0;
    for (int i = 0; i < notes; i++)
    {
        const short pitch = static_cast<short>(60 + (i % 3) * 2);
        PhraseNoteEvent note(start, 300 + (i % 4) * 16, pitch, 90);
        note.renderedNote = pitch;
        list.AddEvent(note);
        if (i % 5 != 4)
            start += 96;
    }
    list.phraseLength = start + 512;
    return list;
}

// A rhythm of 96-tick notes with rests of 32, and of 160 after every fourth.
PhraseNoteList RestRhythm(int notes)
{
    PhraseNoteList rhythm;
    int start = 0;
    for (int i = 0; i < notes; i++)
    {
        rhythm.AddEvent(PhraseNoteEvent(start, 96, 60, -1));
        start += i % 4 == 3 ? 256 : 128;
    }
    rhythm.phraseLength = start;
    return rhythm;
}

// The phrase at half the notes, stretched to the full phrase's length: half
// as many onsets, so a shape made of it is fitted onto more rhythm events.
PhraseNoteList SparseShape(int notes)
{
    const PhraseNoteList full = MakePhrase(notes);
    PhraseNoteList shape = MakePhrase(notes / 2);
    shape.ApplyScaling(full.phraseLength, &shape);
    return shape;
}

Scale& CMajor()
{
    static const short offsets[] = {0, 2, 4, 5, 7, 9, 11};
    static Scale scale("Major", 7, offsets);
    return scale;
}

bool SameNotes(const PhraseNoteList& a, const PhraseNoteList& b)
{
    if (a.phraseLength != b.phraseLength || a.CountEvents() != b.CountEvents())
        return false;
    for (int i = 0; i < a.CountEvents(); i++)
    {
        const PhraseNoteEvent& x = a.EventAt(i);
        const PhraseNoteEvent& y = b.EventAt(i);
        if (x.start != y.start || x.length != y.length || x.noteValue != y.noteValue ||
            x.renderedNote != y.renderedNote || x.velocityLevel != y.velocityLevel ||
            x.flags != y.flags || x.expression != y.expression)
            return false;
    }
    return true;
}

using Transform = std::function<void(PhraseNoteList&, rnd_context&, int notes)>;
using Input = PhraseNoteList (*)(int notes);

const PhraseNoteList& Cached(Input input, int notes)
{
    static std::map<std::pair<Input, int>, PhraseNoteList> made;
    auto found = made.find({input, notes});
    if (found == made.end())
        found = made.emplace(std::make_pair(input, notes), input(notes)).first;
    return found->second;
}

rnd_context Seed()
{
    rnd_context random;
    random.s0 = 0x1969feb6c001da7eull;
    random.s1 = 0x758305720785445aull;
    return random;
}

void Run(benchmark::State& state, const Transform& transform, Input input, bool mustChange)
{
    const int notes = static_cast<int>(state.range(0));
    const PhraseNoteList& phrase = Cached(input, notes);
    if (mustChange)
    {
        PhraseNoteList probe(phrase);
        rnd_context random = Seed();
        transform(probe, random, notes);
        if (SameNotes(probe, phrase))
        {
            state.SkipWithError("the transform changes nothing on this input");
            return;
        }
    }
    rnd_context random = Seed();
    for (auto _ : state)
    {
        PhraseNoteList list(phrase);
        transform(list, random, notes);
        benchmark::DoNotOptimize(list.events.CountItems());
    }
    state.SetItemsProcessed(state.iterations() * notes);
}

struct Row
{
    const char* name;
    Transform transform;
    Input input = MakePhrase;
};

// Transforms that write into a list of their own hand it back in the
// transformed list, so that the set-up can see the change.
void TakeNotes(PhraseNoteList& list, PhraseNoteList& out)
{
    list.phraseLength = out.phraseLength;
    list.events = std::move(out.events);
}

const Row kRows[] = {
    {"Copy", [](PhraseNoteList&, rnd_context&, int) {}},
    {"ScaleRhythm",
     [](PhraseNoteList& l, rnd_context&, int) { l.ScaleRhythm(l.phraseLength * 2); }},
    {"SplitEvents",
     [](PhraseNoteList& l, rnd_context&, int) { l.SplitEvents(l.phraseLength / 2, false); }},
    {"RepeatBeginning", [](PhraseNoteList& l, rnd_context&, int) { l.RepeatBeginning(1024); }},
    {"RepeatBeginningVaried", [](PhraseNoteList& l, rnd_context& r, int)
     { l.RepeatBeginning(4096, l.phraseLength, 0x4C1D0302u, 0x2132u, &r); }},
    {"ShiftEvents",
     [](PhraseNoteList& l, rnd_context&, int) { l.ShiftEvents(100, l.phraseLength, 64); }},
    {"AdjustTiming", [](PhraseNoteList& l, rnd_context&, int) { l.AdjustTiming(2, 2, false); }},
    {"InsertConnectingNotes",
     [](PhraseNoteList& l, rnd_context& r, int) { l.InsertConnectingNotes(8, 0, 64, &r); }},
    {"ExtractRhythm",
     [](PhraseNoteList& l, rnd_context&, int)
     {
         PhraseNoteList out;
         l.ExtractRhythm(&out, 8, false, -1);
         TakeNotes(l, out);
     }},
    {"ApplyRhythm",
     [](PhraseNoteList& l, rnd_context&, int)
     {
         PhraseNoteList rhythm(2048, 96);
         l.ApplyRhythm(&rhythm, true, false, true);
     }},
    {"JoinAllNotes", [](PhraseNoteList& l, rnd_context&, int) { l.JoinAllNotes(false, 16); },
     SplitNotes},
    {"ApplyScaling",
     [](PhraseNoteList& l, rnd_context&, int)
     {
         const PhraseNoteList source(l);
         l.ApplyScaling(source.phraseLength / 2, const_cast<PhraseNoteList*>(&source));
     }},
    {"CheckOverlapping2",
     [](PhraseNoteList& l, rnd_context&, int) { l.CheckOverlappingNotesAndSetLengths2(); },
     OverlappingNotes},
    {"AdjustNotePositions", [](PhraseNoteList& l, rnd_context&, int)
     { l.PostProcessAbsolutePhrase_AdjustNotePositions(false); }},
    {"ConvertBPM",
     [](PhraseNoteList& l, rnd_context&, int) { l.PostProcessAbsolutePhrase_ConvertBPM(false); }},
    {"ApplyMelody",
     [](PhraseNoteList& l, rnd_context&, int)
     {
         PhraseNoteList melody(l);
         l.ApplyMelody(&melody, true, true, false);
     }},
    {"ApplyShape",
     [](PhraseNoteList& l, rnd_context&, int)
     {
         PhraseNoteList shape(l);
         l.ApplyShape(&shape, &l);
     }},
    {"ApplyShapeOntoMoreEvents",
     [](PhraseNoteList& l, rnd_context&, int notes)
     {
         PhraseNoteList shape(Cached(SparseShape, notes));
         l.ApplyShape(&shape, &l);
     }},
    {"RhythmizeEvents",
     [](PhraseNoteList& l, rnd_context& r, int)
     {
         PhraseNoteList out;
         l.RhythmizeEvents(out, 16, &r);
         TakeNotes(l, out);
     }},
    {"SliceEvents",
     [](PhraseNoteList& l, rnd_context& r, int)
     {
         PhraseNoteList out;
         TArray<int> formula;
         l.SliceEvents(16, 256, 8, 1, l.phraseLength, &r, &out, 0, formula, 0.2f, 0.1f);
         TakeNotes(l, out);
     }},
    {"Quantize", [](PhraseNoteList& l, rnd_context&, int)
     { l.Quantize(PhraseNoteList::kQuantizeEighthTriplets, 1.0f, 0, false); }},
    {"Humanize", [](PhraseNoteList& l, rnd_context& r, int) { l.Humanize(20, 20, 20, 0, &r); }},
    {"Swing", [](PhraseNoteList& l, rnd_context&, int) { l.ConvertToDottedNotes(0, 1.4f, 128); }},
    {"MakeMonophonic", [](PhraseNoteList& l, rnd_context& r, int) { l.MakeMonophonic(2, -1, &r); }},
    {"SetEventVelocities",
     [](PhraseNoteList& l, rnd_context&, int) { l.SetEventVelocities(false, 4, 110, 80, 8); }},
    {"StaccatoLegato",
     [](PhraseNoteList& l, rnd_context&, int) { l.StaccatoLegato(150.0f, false); }},
    {"UseRestsFromRhythm",
     [](PhraseNoteList& l, rnd_context& r, int notes)
     {
         PhraseNoteList out = l.UseRestsFromRhythm(Cached(RestRhythm, notes), &r);
         TakeNotes(l, out);
     }},
    {"InsertTime",
     [](PhraseNoteList& l, rnd_context&, int) { l.InsertTime(4096, 256, false, false); }},
    {"RemoveTime",
     [](PhraseNoteList& l, rnd_context&, int) { l.RemoveTime2(4096, 256, true, false); }},
    {"DuplicateSelected",
     [](PhraseNoteList& l, rnd_context&, int) { l.DuplicateSelectedEvents(); }},
    {"RemoveEmptySpace",
     [](PhraseNoteList& l, rnd_context&, int)
     {
         // Recorded material rarely starts on the first beat.
         l.OffsetEvents(0, 700);
         l.RemoveEmptySpaceFromBeginningAndEnd();
     }},
    {"ConvertToScaleRelative",
     [](PhraseNoteList& l, rnd_context&, int) { l.ConvertToScaleRelative(&CMajor()); }},
    {"MakeMonophonic2", [](PhraseNoteList& l, rnd_context&, int) { l.MakeMonophonic2(false, 8); }},
    {"InvertVertically", [](PhraseNoteList& l, rnd_context&, int) { l.InvertVertically(false); }},
    {"InvertHorizontally",
     [](PhraseNoteList& l, rnd_context&, int) { l.InvertHorizontally(false, false); }},
    {"TransposeNotes", [](PhraseNoteList& l, rnd_context&, int) { l.TransposeNotes(5); }},
    {"RandomEventPositions", [](PhraseNoteList& l, rnd_context& r, int)
     { l.ApplyRandomEventPositions(false, 2, 40.0f, 8, &r); }},
    {"RandomVelocities",
     [](PhraseNoteList& l, rnd_context& r, int) { l.ApplyRandomVelocities(false, 0.3f, &r); }},
    {"AddRandomNote", [](PhraseNoteList& l, rnd_context& r, int) { l.AddRandomNote(&r); }},
    {"FormNewChords", [](PhraseNoteList& l, rnd_context&, int) { l.FormNewChords(false, 64, 8); },
     RepeatedChords},
    {"RandomPitchOffset", [](PhraseNoteList& l, rnd_context& r, int)
     { l.ApplyRandomPitchOffset(false, 100, 0, 0x7, 0x7, &r); }},
    {"RandomNoteLengths",
     [](PhraseNoteList& l, rnd_context& r, int) { l.SetRandomNoteLengths(32, &r); }},
    {"PlainRhythmDisplacement",
     [](PhraseNoteList& l, rnd_context& r, int)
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
        const Input input = row.input;
        const bool mustChange = std::strcmp(row.name, "Copy") != 0;
        benchmark::RegisterBenchmark((std::string("NoteListTransform/") + row.name).c_str(),
                                     [transform, input, mustChange](benchmark::State& state)
                                     { Run(state, transform, input, mustChange); })
            ->Arg(1000)
            ->Arg(4000)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
