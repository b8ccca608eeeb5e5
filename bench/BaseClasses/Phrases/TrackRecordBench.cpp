// The track record 'trak' of 1,000 phrases of 64 notes each (a long song
// track, about 5.3 MB), read and written, against memcpy of the same bytes.
//
// Read the ratios off one run. On the development machine the read takes
// about 22 ms, some 135 times the memcpy (0.16 ms), and the write 17 ms:
// PBuffer's one-value-at-a-time parsing of 64,000 note records and the
// 1,000 instances built. That is about the bytes per second of
// BM_PhraseRecordRead: the track adds nothing per phrase beyond the phrase
// record. A track read clearly slower per byte than its phrase records has
// picked up work of its own (a list insertion per phrase that is not
// constant time, say).
#include "PBuffer.h"
#include "PhraseInstance.h"
#include "Track.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr int kPhrases = 1000;
constexpr int kNotes = 64;

// Plain phrases of absolute notes, 1024 ticks apart; no variations, so the
// record reads without a variation catalogue.
std::unique_ptr<Track> LongTrack()
{
    auto track = std::make_unique<Track>(kTrackInstrument, 1, nullptr, nullptr, false);
    for (int i = 0; i < track->variations.CountItems(); i++)
        delete track->variations.ItemAt(i);
    track->variations.MakeEmpty();
    for (int p = 0; p < kPhrases; p++)
    {
        auto* instance = new PhraseInstance(nullptr);
        instance->id = p + 1;
        instance->position = p * 1024;
        instance->length = 1024;
        instance->def.length = 1024;
        instance->def.noteList.phraseLength = 1024;
        for (int n = 0; n < kNotes; n++)
            instance->def.noteList.AddEvent(
                PhraseNoteEvent(n * 16, 16, static_cast<short>(48 + (n * 7) % 24), 100));
        track->phrases.AddItem(instance);
    }
    return track;
}

const std::vector<unsigned char>& Record()
{
    static const std::vector<unsigned char> bytes = []
    {
        PBuffer out;
        LongTrack()->FlattenBinary(&out);
        return std::vector<unsigned char>(out.Data(), out.Data() + out.WrittenSize());
    }();
    return bytes;
}

void BM_TrackRecordRead(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = Record();
    Track target(kTrackInstrument, 0, nullptr, nullptr, false);
    for (auto _ : state)
    {
        PBuffer in(bytes.data(), static_cast<int>(bytes.size()));
        // Each read replaces the phrases of the one before.
        const int result = target.UnflattenBinary(&in);
        benchmark::DoNotOptimize(result);
    }
    state.counters["phrases"] = target.CountPhrases();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_TrackRecordRead)->Unit(benchmark::kMillisecond);

void BM_TrackRecordWrite(benchmark::State& state)
{
    const std::unique_ptr<Track> track = LongTrack();
    const size_t size = Record().size();
    PBuffer out(static_cast<int>(size) + 1024);
    for (auto _ : state)
    {
        out.SetCursor(0);
        track->FlattenBinary(&out);
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_TrackRecordWrite)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheTrackRecordSize(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = Record();
    std::vector<unsigned char> target(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpyOfTheTrackRecordSize)->Unit(benchmark::kMillisecond);

} // namespace
