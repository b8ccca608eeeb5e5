// ExportMIDI of a song with 16 tracks and 10,000 notes (each track re-rendered,
// then written byte by byte through the writer into a temporary file that is
// synced and renamed into place), against plain buffered writes of the same
// byte count: fwrite alone, and fwrite with the same sync and rename.
//
// The ratios are what to watch: the export costs its rendering and the
// per-byte writer on top of the file work.
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kTracks = 16;
constexpr int kPhrasesPerTrack = 25;
constexpr int kNotesPerPhrase = 25; // 16 x 25 x 25 = 10,000 notes
// Holds a whole phrase: the last of 25 notes starts at 24 x 40 = 960 and lasts 32 ticks, so it
// ends at 992, before the next phrase begins at 1024.
constexpr int kPhraseLength = 1024;

// Builds the fragment tree first (root, part, line, then 25 chords) and the tracks after it. There
// are as many chords as phrases per track and both last 1024 ticks, so the two cover the same
// 25,600 ticks.
void BuildSong(Song& song)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    for (int i = 0; i < kPhrasesPerTrack; i++)
    {
        auto* chord = new SongFragment();
        chord->length = kPhraseLength;
        chord->chord.SetTo("Major", 0, 4, 7);
        line->AddChild(chord);
    }
    // Comes after the last AddChild, so the whole tree is in place when it is consolidated, and
    // before the first track is added.
    song.MakeStructureDirty();
    song.Consolidate();
    song.SetTitle("Bench");

    for (int t = 0; t < kTracks; t++)
    {
        Instrument instrument;
        auto* track = new Track(kTrackInstrument, 0, &instrument, &song, false);
        song.AddTrack(track);
        for (int p = 0; p < kPhrasesPerTrack; p++)
        {
            auto* instance = new PhraseInstance(nullptr);
            instance->length = kPhraseLength;
            instance->def.length = kPhraseLength;
            // Pitches stay within 48 to 71 and shift by one step per track: note 24 of track 15
            // gets 48 + 39 % 24 = 63.
            for (int n = 0; n < kNotesPerPhrase; n++)
                instance->def.noteList.AddEvent(
                    PhraseNoteEvent(n * 40, 32, static_cast<short>(48 + (n + t) % 24), 100));
            track->AddPhrase(instance, p * kPhraseLength);
        }
    }
}

// The process id keeps two simultaneous runs from writing the same file. Without TMPDIR, process
// 42 gets /tmp/song_midi_size_42.mid for "song_midi_size".
std::string TempPath(const char* name)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/" + name + "_" +
           std::to_string(getpid()) + ".mid";
}

// A failed stat counts as 0 bytes, which PlainWrite takes as a failed export.
long long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// The byte count of one export of the bench song.
long long ExportSize()
{
    Song song;
    BuildSong(song);
    const std::string path = TempPath("song_midi_size");
    song.ExportMIDI(path.c_str(), 0, 0, false, false);
    const long long size = FileSize(path);
    unlink(path.c_str());
    return size;
}

void BM_SongExportMIDI(benchmark::State& state)
{
    Song song;
    BuildSong(song);
    const std::string path = TempPath("song_midi_export");
    for (auto _ : state)
    {
        if (song.ExportMIDI(path.c_str(), 0, 0, false, false) != 0)
        {
            state.SkipWithError("the export failed");
            // SkipWithError does not leave the loop by itself, hence the break.
            break;
        }
    }
    // Read once after the loop, so the stat is not timed; the byte total assumes that each
    // iteration wrote this same size.
    const long long size = FileSize(path);
    unlink(path.c_str());
    state.counters["file_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void PlainWrite(benchmark::State& state, bool syncAndRename)
{
    // Builds and exports a complete song, but before the timed loop, so only the plain writes are
    // measured.
    const long long size = ExportSize();
    if (size <= 0)
    {
        state.SkipWithError("the export failed");
        return;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size), 0x5A);
    const std::string path = TempPath("song_midi_plain");
    // In the same folder as the final path, because rename cannot move a file across file systems.
    const std::string temp = path + ".tmp";
    for (auto _ : state)
    {
        FILE* file = std::fopen(syncAndRename ? temp.c_str() : path.c_str(), "wb");
        if (file == nullptr)
        {
            state.SkipWithError("cannot create the file");
            break;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Hands the stdio buffer to the kernel before fsync, which syncs only what the descriptor
        // has received. Otherwise the buffered tail would be written by fclose, after the sync.
        std::fflush(file);
        if (syncAndRename)
            fsync(fileno(file));
        std::fclose(file);
        if (syncAndRename)
            std::rename(temp.c_str(), path.c_str());
    }
    // Each successful rename has already consumed the temporary name, so only the final path is
    // left to remove.
    unlink(path.c_str());
    state.counters["file_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_PlainBufferedWrite(benchmark::State& state)
{
    PlainWrite(state, false);
}

void BM_PlainBufferedWriteSyncRename(benchmark::State& state)
{
    PlainWrite(state, true);
}

} // namespace

BENCHMARK(BM_SongExportMIDI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBufferedWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBufferedWriteSyncRename)->Unit(benchmark::kMillisecond);
