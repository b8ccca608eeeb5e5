// The MusicXML tablature document of a 10,000-note track against a plain
// buffered write of the same bytes. The track is rendered and fingered once
// before timing; each document then renders nothing (the track is clean).
#include "MusicXMLExport.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

constexpr int kNotes = 10000;

struct TabSong
{
    TabSong()
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        root->signature = Signature(4, 4);
        auto* part = new SongFragment();
        root->AddChild(part);
        auto* line = new SongFragment();
        part->AddChild(line);
        // Eighth notes with a held chord note every bar: 2,500 bars.
        const int length = kNotes / 4 * 1024;
        auto* chord = new SongFragment();
        chord->length = length;
        chord->chord.SetTo("Major", 0, 4, 7);
        line->AddChild(chord);
        song.MakeStructureDirty();
        song.Consolidate();
        track = new Track(kTrackGuitar, 1, nullptr, &song, false);
        song.AddTrack(track);
        auto* phrase = new PhraseInstance(nullptr);
        phrase->length = length;
        phrase->def.length = length;
        const short melody[] = {64, 67, 69, 71, 72, 71, 69, 67};
        for (int i = 0; i < kNotes; i++)
        {
            if (i % 4 == 0)
                phrase->def.noteList.AddEvent(PhraseNoteEvent(i / 4 * 1024, 1024, 45, 90));
            else
                phrase->def.noteList.AddEvent(PhraseNoteEvent(i * 256, 128, melody[i % 8], 100));
        }
        track->AddPhrase(phrase, 0);
        track->RenderPhrases();
    }

    Song song;
    Track* track = nullptr;
};

TabSong& Shared()
{
    static TabSong* tab = new TabSong();
    return *tab;
}

void BM_TabDocument(benchmark::State& state)
{
    TabSong& tab = Shared();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const PString document = ConvertGuitarTrackToMusicXML(tab.track);
        bytes = static_cast<size_t>(document.Length());
        benchmark::DoNotOptimize(document.String());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TabDocument)->Unit(benchmark::kMillisecond);

// The same bytes through stdio into a file, as a floor for the export.
void BM_PlainBufferedWrite(benchmark::State& state)
{
    const std::string document = ConvertGuitarTrackToMusicXML(Shared().track).String();
    char path[] = "/tmp/cantivo-musicxml-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    for (auto _ : state)
    {
        FILE* file = std::fopen(path, "wb");
        if (file == nullptr)
        {
            state.SkipWithError("cannot write a temporary file");
            break;
        }
        std::fwrite(document.data(), 1, document.size(), file);
        std::fclose(file);
    }
    unlink(path);
}
BENCHMARK(BM_PlainBufferedWrite)->Unit(benchmark::kMillisecond);

} // namespace
