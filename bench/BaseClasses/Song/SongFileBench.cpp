// The song file with 1,000 chord fragments (ten parts of ten lines of ten
// chords, no tracks): Write (consolidate, flatten, pack, save through a
// temporary file) and SetTo (load, unpack, read, consolidate), against raw
// zlib packing and unpacking of the same record bytes in memory.
//
// Figures of the development machine are in the report of the change that
// added this file; the ratios are what to watch: a song file that costs many
// times its zlib work has picked up work of its own.
#include "PBuffer.h"
#include "Song.h"
#include "SongFragment.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// 10 * 10 * 10 = 1,000 chords; with 100 lines and 10 parts the tree holds 1,110 fragments below
// the top one.
constexpr int kParts = 10;
constexpr int kLinesPerPart = 10;
constexpr int kChordsPerLine = 10;

// A constant in place of the real clock, so the date cannot make the record differ between runs.
// Only these two fields are written; the others keep what the caller put there.
void FixedDate(struct tm* out)
{
    out->tm_year = 126;
    out->tm_mday = 1;
}

// All fragments are attached first and the structure is consolidated once at the end, not after
// each insertion. Nothing here deletes the fragments; they are left to the tree.
void BuildSong(Song& song)
{
    song.saveDateClock = FixedDate;
    for (int p = 0; p < kParts; ++p)
    {
        auto* part = new SongFragment();
        part->SetName(("Part " + std::to_string(p + 1)).c_str());
        song.TopFragment()->AddChild(part);
        for (int l = 0; l < kLinesPerPart; ++l)
        {
            auto* line = new SongFragment();
            line->SetName(("Line " + std::to_string(l + 1)).c_str());
            part->AddChild(line);
            for (int c = 0; c < kChordsPerLine; ++c)
            {
                auto* chord = new SongFragment();
                chord->SetName("AA");
                chord->length = 512;
                // Even chords are major (0, 4, 7), odd ones minor (0, 3, 7).
                chord->chord.SetTo(c % 2 == 0 ? "Major" : "Minor", 0, c % 2 == 0 ? 4 : 3, 7);
                // Steps of 5 modulo 12 give ten different base notes: 0, 5, 10, 3, 8, 1, 6, 11, 4,
                // 9. Every line repeats the same ten chords, which leaves zlib much repetition to
                // pack.
                chord->chord.SetBaseNote(static_cast<short>((c * 5) % 12));
                line->AddChild(chord);
            }
        }
    }
    song.MakeStructureDirty();
    song.Consolidate();
}

// The process id keeps simultaneous runs apart. Both file benchmarks of one process get the same
// path, so each removes the file when it is done.
std::string TempPath()
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/song_file_bench_" +
           std::to_string(getpid()) + ".sng";
}

// The unpacked bytes of the song, cut to what was written rather than to the buffer's capacity.
// Their number is the basis of every throughput figure here.
std::vector<unsigned char> Record(Song& song)
{
    PBuffer buffer;
    song.FlattenBinary(buffer);
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

void BM_SongWrite(benchmark::State& state)
{
    Song song;
    BuildSong(song);
    const std::string path = TempPath();
    const size_t size = Record(song).size();
    for (auto _ : state)
        benchmark::DoNotOptimize(song.Write(path.c_str()));
    unlink(path.c_str());
    state.counters["record_bytes"] = static_cast<double>(size);
    // Counts record bytes, not the smaller packed file, so this rate compares directly with the
    // raw zlib ones.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_SongSetTo(benchmark::State& state)
{
    const std::string path = TempPath();
    size_t size = 0;
    {
        // The writing song is gone before reading starts; the timed one gets its content from the
        // file alone.
        Song song;
        BuildSong(song);
        size = Record(song).size();
        song.Write(path.c_str());
    }
    // Reused by all iterations: from the second on, SetTo meets a song that already holds the
    // 1,000 chords.
    Song song;
    for (auto _ : state)
    {
        if (song.SetTo(path.c_str()) != 0)
        {
            state.SkipWithError("the song did not read back");
            break;
        }
    }
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_SongFlattenBinary(benchmark::State& state)
{
    Song song;
    BuildSong(song);
    const size_t size = Record(song).size();
    PBuffer buffer(static_cast<int>(size) + 1024);
    for (auto _ : state)
    {
        // Rewinds so that each pass overwrites the last one; otherwise the records would be
        // appended and the buffer would keep growing.
        buffer.SetCursor(0);
        benchmark::DoNotOptimize(song.FlattenBinary(buffer));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_RawZlibCompress(benchmark::State& state)
{
    Song song;
    BuildSong(song);
    const std::vector<unsigned char> record = Record(song);
    // compressBound gives the worst-case packed size, so compress2 cannot fail for lack of room.
    std::vector<unsigned char> packed(compressBound(record.size()));
    for (auto _ : state)
    {
        // In and out value: the capacity before the call, the packed length after it. It has to be
        // set anew each time, or the next call would be offered only the previous length.
        uLongf size = packed.size();
        benchmark::DoNotOptimize(
            compress2(packed.data(), &size, record.data(), record.size(), Z_DEFAULT_COMPRESSION));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(record.size()));
}

void BM_RawZlibUncompress(benchmark::State& state)
{
    Song song;
    BuildSong(song);
    const std::vector<unsigned char> record = Record(song);
    std::vector<unsigned char> packed(compressBound(record.size()));
    uLongf packedSize = packed.size();
    // Packed once outside the timing; packedSize now holds the real length, which uncompress needs
    // as its input size.
    compress2(packed.data(), &packedSize, record.data(), record.size(), Z_DEFAULT_COMPRESSION);
    // zlib's uncompress does not report the room it needs beforehand, so the output is sized from
    // the known record.
    std::vector<unsigned char> out(record.size());
    for (auto _ : state)
    {
        uLongf size = out.size();
        benchmark::DoNotOptimize(uncompress(out.data(), &size, packed.data(), packedSize));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(record.size()));
}

} // namespace

// All five report in microseconds, so the ratios between song and zlib work can be read straight
// off the table.
BENCHMARK(BM_SongWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SongSetTo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SongFlattenBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawZlibCompress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawZlibUncompress)->Unit(benchmark::kMicrosecond);
