// Song::RenderMIDI on the audio thread allocates nothing once the song is
// prepared (phrases rendered, event lists reserved): neither a slice asked
// for again nor a new slice. Part of the allocation-counting program (see
// CurveRenderAllocationTest.cpp, which replaces the allocation functions).
#include "AllocationCounting.h"
#include "AudioEngine.h"
#include "PhraseInstance.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"
#include "TAMIDIEventList.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using cantivo_test::AllocationScope;

// 8 tracks, one phrase of 8 notes per bar over 8 bars.
void Prepare(Song& song)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    for (int bar = 0; bar < 8; ++bar)
    {
        auto* chord = new SongFragment();
        chord->length = 1024;
        line->AddChild(chord);
    }
    song.MakeStructureDirty();
    song.Consolidate();
    for (int t = 0; t < 8; ++t)
    {
        Instrument instrument;
        instrument.kind = kInstrumentMIDI;
        auto* track = new Track(kTrackInstrument, 0, &instrument, &song, false);
        song.AddTrack(track);
        for (int bar = 0; bar < 8; ++bar)
        {
            auto* phrase = new PhraseInstance(nullptr);
            phrase->length = 1024;
            phrase->def.length = 1024;
            for (int n = 0; n < 8; ++n)
                phrase->def.noteList.AddEvent(
                    PhraseNoteEvent(n * 128, 120, static_cast<short>(48 + n), -1));
            track->AddPhrase(phrase, bar * 1024);
        }
        ASSERT_EQ(0, track->eventLists[0].Reserve(1024));
        ASSERT_EQ(0, track->eventLists[1].Reserve(1024));
    }
    song.RenderPhrases();
}
} // namespace

TEST(SongRenderAllocation, CachedAndNewSlicesAllocateNothing)
{
    Song song;
    Prepare(song);
    long allocations = 0;
    int events = 0;
    int cached = 0;
    {
        AllocationScope scope;
        for (int slice = 0; slice < 32; ++slice)
        {
            events += song.RenderMIDI(slice * 256, (slice + 1) * 256, 0, true);
            cached += song.RenderMIDI(slice * 256, (slice + 1) * 256, 0, true);
        }
        allocations = scope.Count();
    }
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(8 * 8 * 8 * 2, events); // every note-on and note-off once
    EXPECT_EQ(32, cached);            // each repeat answered from the set
}

// The host block: a host-synchronised player over the prepared song, note
// previews on the sequencer, a host stop and a jump back, over 2,000 blocks.
TEST(PlayerBlockAllocation, HostBlocksAllocateNothing)
{
    Song song;
    Prepare(song);
    song.CalculateTempoMapSamples(nullptr, 48000);
    RTAudioEngine engine;
    RTSongRendererHandler handler;
    handler.Sequencer()->SetVSTMode(true);
    handler.SetAudioEngine(&engine);
    handler.AddSongRenderer(new RTSongRenderer(&song, false, false, true), &song);
    std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
    int count = 0;
    int sent = 0;
    long allocations = 0;
    int64_t position = 0;
    for (int block = 0; block < 2000; ++block)
    {
        // Previews come from a control thread between blocks.
        if (block % 50 == 0)
            handler.Sequencer()->AddEvent(static_cast<uint64_t>(handler.RunningPosition() + 100),
                                          true, nullptr, nullptr, 0x90, 1, 64, 100, 0);
        const bool playing = block % 400 < 390; // a host stop now and then
        if (block % 400 == 0)
            position = 0; // the host jumps back to the start
        AllocationScope scope;
        handler.RenderAllRenderersMIDI(playing, position, 0, 512, &count, events.data());
        allocations += scope.Count();
        sent += count;
        if (playing)
            position += 512;
    }
    EXPECT_EQ(0, allocations);
    EXPECT_GT(sent, 0);
}
