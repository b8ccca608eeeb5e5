// The players' audio pass and the MIDI-only slices allocate and free
// nothing once a song is handed over: thousands of blocks of many sizes
// with loop ends, stops and starts, and slices with loop restarts. Part of
// the allocation-counting program (see CurveRenderAllocationTest.cpp, which
// replaces the allocation functions).
#include "AllocationCounting.h"
#include "AudioEngine.h"
#include "ExpressionControllers.h"
#include "InstrumentDB.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "../Phrases/TrackRenderSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

using cantivo_test::AllocationScope;
using track_render_test::RenderSong;

namespace
{
// Holds the global vst_mode at a chosen value for one test. The destructor puts the earlier value
// back even when an assertion leaves the test early. Both tests declare it first, so it is
// destroyed last, after the song and the handler.
class Mode
{
public:
    explicit Mode(bool plugin) : m_old(vst_mode.load()) { vst_mode = plugin; }
    ~Mode() { vst_mode = m_old; }

private:
    bool m_old;
};

void AddClipTrack(RenderSong& s, int tick, int frames, bool envelope)
{
    Track* track = s.AddTrack(kTrackAudio);
    std::vector<float> clip(static_cast<size_t>(frames) * 2);
    // Two floats per frame, so 96000 frames give 192000 values. They climb from -0.5 to about 0.49
    // and repeat every 97 values, so the clip is not silent.
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    auto* phrase = new PhraseInstance(nullptr);
    ASSERT_EQ(0, phrase->def.CacheAudioFromExternalBuffer(clip.data(), frames, 120.0f));
    phrase->SetLength(phrase->def.length);
    ASSERT_TRUE(track->AddPhrase(phrase, tick));
    if (envelope)
    {
        PhraseController* gain = CreateAudioVolumeController();
        gain->rows.ItemAt(0).EnableEnvelope(true);
        gain->AddControlPoint(0, 0, 0.5f);
        gain->AddControlPoint(0, 2048, 1.5f);
        track->AddVariation(gain, 0);
    }
}
} // namespace

TEST(AudioPathAllocation, AudioPassOverLoopsStopsAndStarts)
{
    Mode mode(true);
    RenderSong s(4, 1);
    RTAudioEngine engine;
    RTSongRendererHandler handler;
    handler.SetAudioEngine(&engine);
    AddClipTrack(s, 0, 96000, true);
    AddClipTrack(s, 512, 72000, false);
    auto* player = new RTSongRenderer(&s.song, false, false, false);
    handler.AddSongRenderer(player, &s);
    player->Start(0, 0, 1024, true);
    engine.SetMasterGain(0.7f);
    std::vector<float> left(4096);
    std::vector<float> right(4096);
    // The largest size equals the length of left and right; a larger one needs longer buffers. One
    // pass over the ten sizes is 8462 frames, so 1000 blocks render 846200.
    const int sizes[] = {32, 4096, 100, 256, 1000, 33, 512, 2048, 257, 128};

    long allocations = 0;
    long releases = 0;
    int64_t position = 0;
    for (int round = 0; round < 4; ++round)
    {
        {
            // The scope surrounds rendering alone. Stop and Start stay outside it and may
            // allocate, and the checks wait until after the loops so that their own work is not
            // counted.
            AllocationScope scope;
            for (int block = 0; block < 1000; ++block)
            {
                const int frames = sizes[block % std::size(sizes)];
                // The first argument is false for blocks 0, 3, 6 and so on, so both of its values
                // are exercised with changing block sizes.
                handler.RenderAllRenderersAudio(block % 3 != 0, position, 0, frames, left.data(),
                                                right.data());
                position += frames;
            }
            allocations += scope.Count();
            releases += scope.Releases();
        }
        // Control side: a stop, whose fade-out the next round plays, and a
        // start again.
        player->Stop(false);
        {
            AllocationScope scope;
            handler.RenderAllRenderersAudio(true, position, 0, 512, left.data(), right.data());
            allocations += scope.Count();
        }
        // Starts at 0, 256, 512 and 768 in turn, each below 1024.
        player->Start(round * 256, 0, 1024, true);
    }
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(0, releases);
    // A peak above zero shows that sound was rendered, so the zero counts do not come from an idle
    // pass.
    EXPECT_GT(engine.leftPeak, 0.0f);
}

TEST(AudioPathAllocation, MIDIOnlySlicesWithLoopRestarts)
{
    Mode mode(false);
    RenderSong s(4, 1);
    Track* track = s.AddTrack();
    PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 0, 4096);
    // Notes lie 64 apart, the last at 4032, inside the phrase's 4096.
    for (int n = 0; n < 64; ++n)
        phrase->def.noteList.AddEvent(PhraseNoteEvent(n * 64, 48, static_cast<short>(48 + n % 24), 100));
    RenderSong::Settle(track);
    RTSongRendererHandler handler;
    handler.Sequencer()->UseTimerCallback(false);
    auto* player = new RTSongRenderer(&s.song, false, false, false);
    handler.AddSongRenderer(player, &s);
    player->StartMIDIOnlyRendering(0, 0, 900, true, true);

    long allocations = 0;
    {
        AllocationScope scope;
        for (int slice = 0; slice < 200; ++slice)
        {
            // The loop stands in for the timer: it renders the slice at nextSliceTime and then
            // moves that time on by one slice itself.
            player->RenderNextSliceMIDI(player->nextSliceTime, RTSongRenderer::kSliceMicroseconds);
            player->nextSliceTime += RTSongRenderer::kSliceMicroseconds;
            // Runs after slices 19, 39 and so on up to 199, ten times in all. It is inside the
            // counted scope, so Reset must not allocate or free either.
            if (slice % 20 == 19)
                handler.Sequencer()->Reset();
        }
        allocations = scope.Count() + scope.Releases();
    }
    EXPECT_EQ(0, allocations);
    EXPECT_GT(player->nextSliceTime, 0);
    player->StopWithoutCallback();
}
