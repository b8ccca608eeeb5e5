// A track's RenderMIDI on the audio thread allocates nothing once its
// phrases are rendered and its event lists reserved: program change,
// articulation, track curves and the phrases' notes and curves of every
// block. Part of the allocation-counting program (see
// CurveRenderAllocationTest.cpp, which replaces the allocation functions).
#include "AllocationCounting.h"
#include "InstrumentDB.h"
#include "MIDICCCurveList.h"
#include "TAMIDIEventList.h"
#include "TrackRenderSupport.h"

#include <gtest/gtest.h>

using cantivo_test::AllocationScope;
using track_render_test::RenderSong;

TEST(TrackRenderAllocation, CleanTracksRenderBlocksWithoutAllocating)
{
    const bool oldMode = vst_mode.load();
    vst_mode = true; // the program change is rendered too
    RenderSong s;
    for (int t = 0; t < 4; ++t)
    {
        Track* track = s.AddTrack();
        track->program = 5;
        track->articulationWord = (36 << 24) | (100 << 16) | (21 << 8) | 64;
        track->curves = new MIDICCCurveList();
        MIDICCCurve* volume = track->curves->AddCC(7, 1, false, -1);
        volume->AddPoint(0, 0.2f, 1.0f, kCurveExponential, false);
        volume->AddPoint(4096, 0.9f, 1.0f, kCurveExponential, false);
        for (int p = 0; p < 4; ++p)
        {
            PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, p * 1024, 1024);
            for (int n = 0; n < 16; ++n)
                phrase->def.noteList.AddEvent(
                    PhraseNoteEvent(n * 64, 48, static_cast<short>(48 + n), 100));
            phrase->def.ccCurves = new MIDICCCurveList();
            MIDICCCurve* bend = phrase->def.ccCurves->AddCC(kCCPitchBend, 1, false, -1);
            bend->AddPoint(0, 0.5f, 1.0f, kCurveExponential, false);
            bend->AddPoint(1000, 0.8f, 1.0f, kCurveExponential, false);
            MIDICCCurve* pan = phrase->def.ccCurves->AddCC(10, 1, false, -1);
            pan->AddPoint(0, 0.1f, 1.0f, kCurveExponential, false);
            pan->AddPoint(1000, 0.9f, 1.0f, kCurveExponential, false);
        }
        ASSERT_EQ(0, track->eventLists[0].Reserve(8192));
        // Rendering the phrases and a first pass over the song happen on the
        // control side; they fill the curves' caches.
        RenderSong::Settle(track);
        track->RenderMIDI(0, 4096, &track->eventLists[0], true);
        ASSERT_FALSE(track->dirty);
    }

    long allocations = 0;
    long events = 0;
    {
        AllocationScope scope;
        for (int block = 0; block < 64; ++block)
        {
            for (int t = 0; t < s.song.CountTracks(); ++t)
            {
                Track* track = s.song.TrackAt(t);
                track->RenderMIDI(block * 64, (block + 1) * 64, &track->eventLists[0], true);
                events += track->eventLists[0].CountEvents();
            }
        }
        allocations = scope.Count();
    }
    vst_mode = oldMode;
    EXPECT_EQ(0, allocations);
    // Notes, key switch, program change and curve values all came through.
    EXPECT_GT(events, 4 * (4 * 16 * 2 + 4));
}
